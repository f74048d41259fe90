#include "culling/runtime/SphereQuery.h"

int32_t CullSpheres(const SphereCullRequest& request, SphereCullRange& range)
{
    (void)request;
    return range.count;
}
