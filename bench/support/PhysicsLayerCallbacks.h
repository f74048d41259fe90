#pragma once

// The physics layer's callbacks as the benchmarks give them: blocks straight
// from the C run time, errors dropped, each task run at once on the caller's
// thread, and a filter that lets every pair collide.

#include "platform/physics/PhysicsLayer.h"

#include <cstdlib>

class MallocAllocator final : public PhysicsLayerAllocator
{
public:
    void* Allocate(size_t size, const char*, const char*, int) override
    {
        return std::aligned_alloc(16, (size + 15) & ~size_t(15));
    }
    void Deallocate(void* block) override { std::free(block); }
};

class SilentReporter final : public PhysicsLayerErrorReporter
{
public:
    void Report(int32_t, const char*, const char*, int) override {}
};

class InlineDispatcher final : public PhysicsLayerDispatcher
{
public:
    void SubmitTask(PhysicsLayerTask& task) override
    {
        task.Run();
        task.Release();
    }
    uint32_t GetWorkerCount() const override { return 0; }
};

inline uint32_t CollideAll(uint32_t, const PhysicsFilterData&, uint32_t, const PhysicsFilterData&, uint32_t& flags)
{
    flags = 0;
    return 0;
}
