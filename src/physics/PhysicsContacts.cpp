#include "physics/PhysicsContacts.h"

uint32_t PhysicsSystemFilter(const PhysicsFilterData& a, const PhysicsFilterData& b, uint32_t& pairFlags)
{
    (void)a;
    (void)b;
    pairFlags = 0;
    return 0;
}
