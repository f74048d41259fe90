/*
 * Measures what it costs a world to hand out jobs when the jobs themselves do nothing.
 * BenchCycleWorld creates a world whose per-object steps are empty and whose job runner is a small
 * pool of spinning threads, then fills its maps; the benchmarks call Update on it repeatedly. Each
 * has a oneTBB counterpart with the same number of items and the same limit on parallelism.
 * Objects are stored in the maps as raw pointers, so they have to outlive the world.
 */
#include "lighting/runtime/base/BenchLightingAllocator.h"
#include "lighting/runtime/objects/LightingInstance.h"
#include "lighting/runtime/objects/LightingProbeSet.h"
#include "lighting/runtime/world/RuntimeLightingWorld.h"

#include <benchmark/benchmark.h>

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include <atomic>
#include <thread>
#include <vector>

// One update cycle over 512 systems, 256 probe sets, 256 instances and 64
// volumes with empty solves, and claiming 10^6 empty items, both on 6
// workers, against oneTBB's parallel_for over the same items.

namespace
{
constexpr int32_t kBenchWorkers = 6;

// Six standing workers (the caller is worker 0) started once for the run;
// they spin between runs, as a host's job pool keeps its workers hot.
class PoolJobRunner : public LightingJobRunner
{
public:
    PoolJobRunner()
    {
        // Starts indices 1 to 5; index 0 belongs to the thread that calls Run. The threads are
        // launched in the constructor body, when all members, including those declared after
        // m_Threads, are already initialised.
        for (int32_t i = 1; i < kBenchWorkers; ++i)
            m_Threads.emplace_back([this, i] { Loop(i); });
    }
    ~PoolJobRunner() override
    {
        // Stop is set before the generation changes. In the other order a worker could wake, still
        // read false and run the previous job again.
        m_Stop.store(true);
        m_Generation.fetch_add(1);
        for (std::thread& thread : m_Threads)
            thread.join();
    }
    int32_t WorkerCount() override { return kBenchWorkers; }
    // Publishes one job, runs the caller's share as worker 0 and returns once the other five are
    // done. There is a single job slot, so calls must not overlap, and contexts needs
    // kBenchWorkers elements.
    void Run(LightingWorkerContext* contexts, const LightingJobDescription& job) override
    {
        m_Contexts = contexts;
        m_Job = job;
        // Set before the workers are woken: a fast worker could otherwise count down first, and
        // this store would overwrite its decrement and leave the wait below without an end.
        m_Pending.store(kBenchWorkers - 1);
        // The release pairs with the acquire load in Loop, which makes the plain writes to
        // m_Contexts and m_Job visible to the workers.
        m_Generation.fetch_add(1, std::memory_order_release);
        job.run(&contexts[0], job.user);
        // Reaching zero means that no worker still reads m_Job, so the next Run may overwrite it.
        // The acquire also makes the workers' results visible to the caller.
        while (m_Pending.load(std::memory_order_acquire) != 0)
            std::this_thread::yield();
    }

private:
    void Loop(int32_t index)
    {
        // Matches the initial m_Generation, so a thread that is slow to start still sees the first
        // job as new. No generation can be skipped, because Run waits for every worker before it
        // returns.
        uint64_t seen = 0;
        for (;;)
        {
            uint64_t generation;
            while ((generation = m_Generation.load(std::memory_order_acquire)) == seen)
                std::this_thread::yield();
            seen = generation;
            if (m_Stop.load())
                return;
            m_Job.run(&m_Contexts[index], m_Job.user);
            m_Pending.fetch_sub(1, std::memory_order_release);
        }
    }

    std::vector<std::thread> m_Threads;
    std::atomic<uint64_t> m_Generation{0};
    std::atomic<int32_t> m_Pending{0};
    std::atomic<bool> m_Stop{false};
    // Not atomic: the caller writes these two while the workers are idle, and the change of
    // m_Generation orders the accesses.
    LightingWorkerContext* m_Contexts = nullptr;
    LightingJobDescription m_Job{};
};

// The cycle's own overhead: every object's update does nothing (the volume
// items are not volumes).
class EmptyStepsWorld : public RuntimeLightingWorld
{
public:
    using RuntimeLightingWorld::RuntimeLightingWorld;
    void UpdateSystemLighting(LightingSystem*, LightingWorkerBlock*) override {}
    void SolveSystemInputs(LightingSystem*, int32_t) override {}
    void UpdateProbeSet(void*, int32_t) override {}
    void UpdateInstance(void*, LightingWorkerBlock*) override {}
    // The volume map holds addresses of plain ints, so this override has to stay empty and must
    // not pass its argument to the base class.
    void RunVolumeJob(void*) override {}
};

struct BenchCycleWorld
{
    // Zero selects the mixed scene of systems, probe sets, instances and 64 volumes; another value
    // fills the volume map alone with that many items.
    explicit BenchCycleWorld(int32_t volumeItems)
    {
        EnsureBenchLightingAllocator();
        LightingWorldCreation creation{};
        creation.jobRunner = CreateLightingObject<PoolJobRunner>(__FILE__, __LINE__, "bench");
        world = CreateLightingObject<EmptyStepsWorld>(__FILE__, __LINE__, "bench", creation);
        objects.resize(size_t(volumeItems));
        uint32_t id = 1;
        auto add = [&](int map, void* object) {
            world->Map(map).Insert(LightingObjectId::FromWords(id++, 0, 0, 0), object);
        };
        if (volumeItems == 0)
        {
            for (int i = 0; i < 512; ++i)
            {
                LightingSystem* system = LightingSystem::Create(0);
                // 1 << 30 is 1,073,741,824 pending updates, enough to last the whole run even if
                // every cycle used one up.
                system->LightTables().pendingUpdates = 1 << 30;
                owned.push_back(system);
                add(LightingWorld::kSystemMap, system);
            }
            for (int i = 0; i < 256; ++i)
            {
                LightingProbeSet* probeSet = LightingProbeSet::Create();
                probeSet->SetPendingUpdates(1 << 30);
                owned.push_back(probeSet);
                add(LightingWorld::kProbeSetMap, probeSet);
            }
            for (int i = 0; i < 256; ++i)
            {
                LightingInstance* instance = LightingInstance::Create();
                instance->LightTables().pendingUpdates = 1 << 30;
                owned.push_back(instance);
                add(LightingWorld::kInstanceMap, instance);
            }
            // The vector reaches its final size before the addresses of its elements go into the
            // map; a later resize could move them and leave the map with dangling pointers.
            objects.resize(64);
        }
        // Reserving both arrays up front avoids repeated growth during up to a million inserts.
        world->Map(LightingWorld::kVolumeMap).Keys().Reserve(int32_t(objects.size()));
        world->Map(LightingWorld::kVolumeMap).Values().Reserve(int32_t(objects.size()));
        for (int& object : objects)
            add(LightingWorld::kVolumeMap, &object);
    }
    ~BenchCycleWorld()
    {
        // The world goes first, while the objects its maps point to still exist. The volume ints
        // are not in owned and are freed with their vector.
        RuntimeLightingWorld::Destroy(world);
        for (LightingObject* object : owned)
            LightingObject::Release(object);
    }
    RuntimeLightingWorld* world;
    std::vector<LightingObject*> owned;
    std::vector<int> objects;
};

void BM_WorldUpdateCycle(benchmark::State& state)
{
    BenchCycleWorld bench(0);
    for (auto _ : state)
        bench.world->Update();
}
// Wall time is used because most of the work runs on other threads, which the calling thread's CPU
// time would leave out.
BENCHMARK(BM_WorldUpdateCycle)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same items as the cycle's phases (512 system jobs, 1,024 solver jobs,
// 64 volume jobs) as three parallel_for calls over empty bodies.
void BM_TbbUpdateCyclePeer(benchmark::State& state)
{
    // The limit counts the calling thread, so it matches the pool's five threads plus the caller.
    // It holds for the lifetime of this variable.
    tbb::global_control workers(tbb::global_control::max_allowed_parallelism, kBenchWorkers);
    std::vector<int> items(512 + 1024 + 64);
    // parallel_for returns when its range is finished, so items 0 to 511, 512 to 1535 and 1536 to
    // 1599 run as three successive phases. The 1,024 equals the systems, probe sets and instances
    // added together.
    for (auto _ : state)
        for (auto [begin, count] : {std::pair<size_t, size_t>{0, 512}, {512, 1024}, {1536, 64}})
            tbb::parallel_for(
                tbb::blocked_range<size_t>(begin, begin + count, 1),
                [&](const tbb::blocked_range<size_t>& range) {
                    for (size_t i = range.begin(); i != range.end(); ++i)
                        benchmark::DoNotOptimize(items[i]);
                },
                tbb::simple_partitioner());
}
BENCHMARK(BM_TbbUpdateCyclePeer)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_WorldClaimMillionItems(benchmark::State& state)
{
    // A non-zero count leaves the other maps empty, so the time goes into claiming volume items.
    // Filling the map happens before timing.
    BenchCycleWorld bench(1000000);
    for (auto _ : state)
        bench.world->Update();
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_WorldClaimMillionItems)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TbbClaimMillionItems(benchmark::State& state)
{
    tbb::global_control workers(tbb::global_control::max_allowed_parallelism, kBenchWorkers);
    std::vector<int> items(1000000);
    for (auto _ : state)
        tbb::parallel_for(
            tbb::blocked_range<size_t>(0, items.size(), 1),
            [&](const tbb::blocked_range<size_t>& range) {
                // Grain size 1 with simple_partitioner splits the range down to single items, so
                // this loop runs once per call and each item is scheduled separately.
                for (size_t i = range.begin(); i != range.end(); ++i)
                    benchmark::DoNotOptimize(items[i]);
            },
            tbb::simple_partitioner());
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_TbbClaimMillionItems)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
