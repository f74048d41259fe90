#pragma once

// The physics layer's callbacks as the layer's tests need them: an allocator
// that counts live blocks, a reporter that keeps the codes, a dispatcher that
// runs each task at once on the caller's thread, and a filter that lets every
// pair collide.

#include "platform/physics/PhysicsLayer.h"

#include <atomic>
#include <cstdlib>
#include <vector>

class CountingAllocator final : public PhysicsLayerAllocator
{
public:
    void* Allocate(size_t size, const char*, const char*, int) override
    {
        ++live;
        ++total;
        return std::aligned_alloc(16, (size + 15) & ~size_t(15));
    }
    void Deallocate(void* block) override
    {
        --live;
        std::free(block);
    }
    std::atomic<int> live{0};
    std::atomic<int> total{0};
};

class RecordingReporter final : public PhysicsLayerErrorReporter
{
public:
    void Report(int32_t code, const char*, const char*, int) override { codes.push_back(code); }
    std::vector<int32_t> codes;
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
