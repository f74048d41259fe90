/*
 * Compares services the lighting runtime provides for itself with the engine's own: processor
 * features, the performance counter and memory. The last test runs a whole cycle of starting the
 * integration, creating objects and stopping it, and expects the engine's allocator to end at the
 * size it began with.
 */
#include "app/ProcessorFeatures.h"
#include "core/system/SystemClock.h"
#include "lighting/integration/HeapLightingAllocator.h"
#include "lighting/integration/HostLightingSystem.h"
#include "lighting/integration/LightingWorkerPool.h"
#include "lighting/runtime/base/LightingThread.h"
#include "support/ActiveMemoryManager.h"

#include <gtest/gtest.h>

namespace
{
TEST(LightingRuntimeServicesTest, TheRuntimesProcessorFeaturesAgreeWithTheEnginesDetection)
{
    const ProcessorFeatures& engine = GetProcessorFeatures();
    // Until detection has run, the engine's flags would be no standard to compare with.
    ASSERT_TRUE(engine.detected);
    const uint32_t runtime = QueryProcessorFeatures();
    struct Pair
    {
        const char* name;
        uint32_t bit;
        uint8_t engineHas;
    };
    const Pair pairs[] = {
        {"SSE2", kLightingCpuSse2, engine.sse2},   {"SSE3", kLightingCpuSse3, engine.sse3},
        {"SSSE3", kLightingCpuSsse3, engine.ssse3}, {"SSE4.1", kLightingCpuSse41, engine.sse41},
        {"SSE4.2", kLightingCpuSse42, engine.sse42}, {"AVX", kLightingCpuAvx, engine.avx},
        {"F16C", kLightingCpuF16c, engine.f16c},    {"FMA3", kLightingCpuFma3, engine.fma},
    };
    // Both sides are reduced to a yes or no, because the runtime gives a mask bit and the engine a
    // byte.
    for (const Pair& pair : pairs)
        EXPECT_EQ((runtime & pair.bit) != 0, pair.engineHas != 0) << pair.name;
}

TEST(LightingRuntimeServicesTest, TheRuntimesCounterIsTheEnginesMonotonicClock)
{
    EXPECT_EQ(ReadPerformanceFrequency(), CounterFrequency());
    const uint64_t before = ReadHighResolutionCounter();
    // Taken between two engine readings, so it must lie in their range; equality is allowed
    // because the clock may not have advanced.
    const uint64_t reading = ReadPerformanceCounter();
    const uint64_t after = ReadHighResolutionCounter();
    EXPECT_LE(before, reading);
    EXPECT_LE(reading, after);
}

TEST(LightingRuntimeServicesTest, ARuntimeCycleOverTheIntegrationsAllocatorLeavesItsCategoryAsItWas)
{
    GANNET_REQUIRE_ACTIVE_MEMORY_MANAGER();
    BaseAllocator* allocator = GetMemoryManager()->GetAllocator(MemoryCategory(79));
    ASSERT_NE(allocator, nullptr);
    const uint32_t before = allocator->GetAllocatedMemorySize();
    StartLightingIntegration();
    ASSERT_NE(GetLightingRuntimeAllocator(), nullptr);
    HostLightingSystem* system = HostLightingSystem::Create();
    ASSERT_NE(system, nullptr);
    LightingWorkerPool* pool = CreateLightingWorkerPool(2);
    ASSERT_NE(pool, nullptr);
    pool->Start();
    // The pool and the system are given back before the stop, which takes the runtime's allocator
    // away.
    pool->Destroy();
    HostLightingSystem::Release(system);
    StopLightingIntegration();
    EXPECT_EQ(allocator->GetAllocatedMemorySize(), before);
    EXPECT_EQ(LightingRuntimeAllocate(16, 16, __FILE__, __LINE__, "test"), nullptr) << "no allocator left";
}
} // namespace
