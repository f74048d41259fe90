#include "lighting/kernels/TextureGather.h"

std::atomic<int32_t> g_TextureGatherFastCalls{0};

bool SolveTextureGatherFast(const TextureGatherTask* task, const void* data, LightingBuffer* const* inputs,
                            void* scratch, int32_t* texelsWritten)
{
    g_TextureGatherFastCalls.fetch_add(1, std::memory_order_relaxed);
    return SolveTextureGather(task, data, inputs, scratch, texelsWritten);
}
