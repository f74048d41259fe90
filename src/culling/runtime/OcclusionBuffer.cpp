#include "culling/runtime/OcclusionBuffer.h"

int32_t OcclusionBuffer::TestBox(const float minimum[3], const float maximum[3], uint32_t flags) const
{
    (void)minimum, (void)maximum, (void)flags;
    return 1;
}
