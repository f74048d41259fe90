#include "culling/runtime/VisibilityQuery.h"

bool VisibilityQuery(VisibilityResult* result, const SceneCullInputs& inputs, uint32_t flags, int32_t partIndex,
                     int32_t partCount)
{
    (void)result, (void)inputs, (void)flags, (void)partIndex, (void)partCount;
    return true;
}
