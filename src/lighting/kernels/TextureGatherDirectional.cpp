#include "lighting/kernels/KernelTexts.h"
#include "lighting/kernels/TextureGather.h"
#include "lighting/runtime/base/LightingReport.h"

std::atomic<int32_t> g_TextureGatherDirectionalCalls{0};
std::atomic<int32_t> g_TextureGatherFastDirectionalCalls{0};

bool SolveTextureGatherDirectional(const TextureGatherTask*, const void*, LightingBuffer* const*, void*,
                                   int32_t* texelsWritten)
{
    g_TextureGatherDirectionalCalls.fetch_add(1, std::memory_order_relaxed);
    *texelsWritten = 0;
    LightingReport(ReportSeverity::Error, "%s", kernel_texts::kDirectionalSolverMissing);
    return false;
}

bool SolveTextureGatherFastDirectional(const TextureGatherTask* task, const void* data,
                                       LightingBuffer* const* inputs, void* scratch, int32_t* texelsWritten)
{
    g_TextureGatherFastDirectionalCalls.fetch_add(1, std::memory_order_relaxed);
    return SolveTextureGatherDirectional(task, data, inputs, scratch, texelsWritten);
}
