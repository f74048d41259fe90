#include "lighting/kernels/CubemapGather.h"

std::atomic<int32_t> g_CubemapGatherFastCalls{0};

bool SolveCubemapGatherFast(const void* data, const CubemapGatherTask* task, void* scratch,
                            LightingBuffer* const* inputs, int32_t* texelCount)
{
    g_CubemapGatherFastCalls.fetch_add(1, std::memory_order_relaxed);
    return SolveCubemapGather(data, task, scratch, inputs, texelCount);
}
