/*
 * Compares the job queue and the deferred release thread with a mutex-based pool, OpenMP, oneTBB
 * and plain serial code. Each group times the same work on both sides, and a timed pass waits for
 * its jobs before the next one starts, except for deferred releases, where only the handover is
 * timed. The global queue and the mutex pool are created on first use and shared by later
 * benchmarks. Work structures own their input, output and ranges, and free functions cast the
 * jobs' void pointer back to them.
 */
#include "app/DeferredRelease.h"
#include "app/GlobalJobQueue.h"
#include "app/ParallelJobs.h"

#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "core/system/SystemInfo.h"
#include "support/BenchScale.h"

#include <benchmark/benchmark.h>
#include <omp.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

// Ours first, then the peer it is judged against, both with processors - 1 workers.

#if defined(__SANITIZE_THREAD__)
// libgomp's barriers and oneTBB's scheduler are not instrumented, so the
// sanitizer cannot see them order the OpenMP and oneTBB peers' threads (oneTBB's
// inline templates run in this binary on its threads); keep the peers from
// failing the sanitizer run.
extern "C" const char* __tsan_default_suppressions()
{
    // The sanitizer runtime finds this function by its exact C name and reads one suppression per
    // line.
    return "race:_omp_fn\ncalled_from_lib:libgomp.so.1\nrace:tbb::detail\nrace:_Tbb\n";
}
#endif

namespace {

int32_t WorkerCount()
{
    // EnsureGlobalQueue passes the same -1, so peers sized from this function match the queue they
    // are compared with.
    return ComputeBackgroundWorkerCount(-1, GetProcessorCount());
}

void EnsureGlobalQueue()
{
    // Only the first caller starts the queue; later benchmarks find it running, so its start is
    // never part of a timed loop.
    if (!GetJobQueue())
    {
        SetMainThreadId(CurrentThreadId());
        StartBackgroundJobQueue("bench", "bench worker", -1);
    }
}

// The peer pool: one locked deque of {function, data}, workers on a condition
// variable, a second condition variable for the waiter.
class MutexPool
{
public:
    // Threads start in the constructor's body, when every member they use has already been built.
    explicit MutexPool(int workers)
    {
        for (int i = 0; i < workers; ++i)
            m_Threads.emplace_back([this] { Run(); });
    }
    ~MutexPool()
    {
        {
            // The flag is set under the lock so that a worker which has just tested its condition
            // cannot go to sleep and miss the notification.
            std::lock_guard<std::mutex> guard(m_Lock);
            m_Quit = true;
        }
        m_Work.notify_all();
        // Joining also finishes the work: a worker returns only once the deque is empty, so tasks
        // still queued at this point are run first.
        for (auto& thread : m_Threads)
            thread.join();
    }
    void Submit(JobFunction function, void* data)
    {
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            m_Tasks.push_back({function, data});
            // Raised in the same critical section as the push, so no worker can finish the task
            // before it has been counted.
            ++m_Pending;
        }
        // Notified after the lock is released, so the woken worker does not run straight into a
        // mutex still held here.
        m_Work.notify_one();
    }
    // Waits for the whole pool, not for one caller's tasks: work submitted by another thread would
    // hold this up too.
    void WaitAll()
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        m_Done.wait(lock, [this] { return m_Pending == 0; });
    }

private:
    struct Task
    {
        JobFunction function;
        void* data;
    };
    void Run()
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        for (;;)
        {
            m_Work.wait(lock, [this] { return m_Quit || !m_Tasks.empty(); });
            // The wait ends on quit or on work, so an empty deque here means quit was requested
            // and nothing is left to run.
            if (m_Tasks.empty())
                return;
            // Copied out because the pop destroys the deque's element and the task runs after the
            // lock has been released.
            Task task = m_Tasks.front();
            m_Tasks.pop_front();
            // Running without the lock lets other workers take tasks meanwhile, and lets a task
            // call Submit without deadlocking.
            lock.unlock();
            task.function(task.data);
            lock.lock();
            // Lowered only after the function has returned, so WaitAll never returns while a task
            // is still running.
            if (--m_Pending == 0)
                m_Done.notify_all();
        }
    }

    std::mutex m_Lock;
    std::condition_variable m_Work;
    std::condition_variable m_Done;
    std::deque<Task> m_Tasks;
    // Tasks queued plus tasks running; an empty deque alone would not show that the work is done.
    int64_t m_Pending = 0;
    bool m_Quit = false;
    std::vector<std::thread> m_Threads;
};

MutexPool& Pool()
{
    // Built on the first call and joined at program exit, so both mutex pool benchmarks reuse the
    // same threads.
    static MutexPool pool(WorkerCount());
    return pool;
}

void Touch(void* data)
{
    benchmark::DoNotOptimize(data);
}

// --- one-job group: schedule and wait -------------------------------------

void BM_OneJobGroup_Ours(benchmark::State& state)
{
    EnsureGlobalQueue();
    int value = 0;
    for (auto _ : state)
    {
        // A fresh group for each pass, waited for before it goes out of scope.
        JobGroup fence;
        ScheduleJob(fence, Touch, &value, kJobModeImmediate);
        WaitForJobGroup(fence);
    }
}
BENCHMARK(BM_OneJobGroup_Ours)->UseRealTime();

void BM_OneJobGroup_MutexPool(benchmark::State& state)
{
    int value = 0;
    MutexPool& pool = Pool();
    for (auto _ : state)
    {
        pool.Submit(Touch, &value);
        pool.WaitAll();
    }
}
BENCHMARK(BM_OneJobGroup_MutexPool)->UseRealTime();

// --- 100,000 elements over 16 ranges ---------------------------------------

constexpr int32_t kElements = 100000;
// An even split of 100,000 elements gives 6,250 per range.
constexpr int32_t kRanges = 16;

// Input and output for the heavier loop. Ranges write separate parts of output, so they run side
// by side without locks.
struct ParallelWork
{
    std::vector<float> input;
    std::vector<float> output;
    JobRange ranges[kRanges];
    ParallelWork() : input(kElements), output(kElements)
    {
        for (int32_t i = 0; i < kElements; ++i)
            input[i] = float(i) * 0.001f;
        SplitJobRanges(ranges, kElements, kRanges);
    }
    void RunRange(int32_t index)
    {
        const JobRange& range = ranges[index];
        for (int32_t i = range.start; i < range.start + range.count; ++i)
            output[i] = std::sqrt(input[i]) * std::sin(input[i]);
    }
};

void RunParallelRange(void* data, uint32_t index)
{
    static_cast<ParallelWork*>(data)->RunRange(int32_t(index));
}

// Ours: one parallel job over the work's ranges, scheduled and waited for each time.
template <typename Work>
void RunParallelJobLoop(benchmark::State& state, JobIterationFunction function, uint32_t ranges, int64_t elements)
{
    EnsureGlobalQueue();
    // The function receives this object as a void pointer, so the Work argument must be the very
    // type that function casts to; the compiler cannot check the pairing.
    Work work;
    for (auto _ : state)
    {
        JobGroup fence;
        ScheduleParallelJob(fence, function, &work, ranges, nullptr, kJobModeImmediate);
        WaitForJobGroup(fence);
        benchmark::DoNotOptimize(work.output.data());
    }
    state.SetItemsProcessed(state.iterations() * elements);
}

void BM_ParallelJob100k_Ours(benchmark::State& state)
{
    RunParallelJobLoop<ParallelWork>(state, RunParallelRange, kRanges, kElements);
}
BENCHMARK(BM_ParallelJob100k_Ours)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ParallelJob100k_OpenMP(benchmark::State& state)
{
    ParallelWork work;
    // An OpenMP team includes the calling thread, hence one more than the number of workers.
    omp_set_num_threads(WorkerCount() + 1);
    for (auto _ : state)
    {
#pragma omp parallel for schedule(static)
        for (int32_t r = 0; r < kRanges; ++r)
            work.RunRange(r);
        benchmark::DoNotOptimize(work.output.data());
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_ParallelJob100k_OpenMP)->UseRealTime()->Unit(benchmark::kMicrosecond);

// --- an empty job: schedule and wait ------------------------------------------

void EmptyJob(void*)
{
}

void BM_EmptyJob_Ours(benchmark::State& state)
{
    EnsureGlobalQueue();
    for (auto _ : state)
    {
        JobGroup fence;
        // Scheduled with kJobModeQueued, where the one-job group above uses kJobModeImmediate, so
        // the two figures do not measure the same path.
        ScheduleJob(fence, EmptyJob, nullptr, kJobModeQueued);
        WaitForJobGroup(fence);
    }
}
BENCHMARK(BM_EmptyJob_Ours)->UseRealTime();

// The peer: oneTBB's arena with as many threads, the waiter spinning on the job's flag.
void BM_EmptyJob_TbbArenaEnqueue(benchmark::State& state)
{
    // An arena's concurrency includes a slot reserved for the application's thread, so one is
    // added to leave room for the same number of workers.
    static tbb::task_arena arena(WorkerCount() + 1);
    std::atomic<bool> done{false};
    for (auto _ : state)
    {
        done.store(false, std::memory_order_relaxed);
        arena.enqueue([&done] { done.store(true, std::memory_order_release); });
        // The job refers to the local flag, so each pass has to see it set before resetting the
        // flag or leaving the function.
        while (!done.load(std::memory_order_acquire))
            SpinPause();
    }
}
BENCHMARK(BM_EmptyJob_TbbArenaEnqueue)->UseRealTime();

// For reference: a task group, whose waiter may run the task itself.
void BM_EmptyJob_TbbTaskGroup(benchmark::State& state)
{
    tbb::task_group group;
    for (auto _ : state)
    {
        group.run([] {});
        group.wait();
    }
}
BENCHMARK(BM_EmptyJob_TbbTaskGroup)->UseRealTime();

// --- a parallel loop over 10^6 light elements ----------------------------------

const int32_t kLightElements = BenchSize(1000000, 10000);
// A million elements split evenly into 15,625 per range, but 10,000 do not divide by 64, so code
// must read each range's count rather than compute it.
constexpr int32_t kLightRanges = 64;

// Same shape as ParallelWork but with almost no arithmetic per element, so scheduling and memory
// traffic weigh more. Values stay below 2^24, where a float holds integers exactly: the last
// output of a million is 1,999,999.
struct LightWork
{
    std::vector<float> input;
    std::vector<float> output;
    JobRange ranges[kLightRanges];
    LightWork() : input(size_t(kLightElements)), output(size_t(kLightElements))
    {
        for (int32_t i = 0; i < kLightElements; ++i)
            input[size_t(i)] = float(i);
        SplitJobRanges(ranges, kLightElements, kLightRanges);
    }
    void Run(int32_t begin, int32_t end)
    {
        for (int32_t i = begin; i < end; ++i)
            output[size_t(i)] = input[size_t(i)] * 2.0f + 1.0f;
    }
};

void RunLightRange(void* data, uint32_t index)
{
    auto* work = static_cast<LightWork*>(data);
    const JobRange& range = work->ranges[index];
    work->Run(range.start, range.start + range.count);
}

void BM_ParallelFor1M_Ours(benchmark::State& state)
{
    RunParallelJobLoop<LightWork>(state, RunLightRange, kLightRanges, kLightElements);
}
BENCHMARK(BM_ParallelFor1M_Ours)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ParallelFor1M_TbbParallelFor(benchmark::State& state)
{
    LightWork work;
    for (auto _ : state)
    {
        // The range has no grain size, so oneTBB chooses the chunks itself instead of using the 64
        // ranges.
        tbb::parallel_for(tbb::blocked_range<int32_t>(0, kLightElements),
                          [&work](const tbb::blocked_range<int32_t>& range) { work.Run(range.begin(), range.end()); });
        benchmark::DoNotOptimize(work.output.data());
    }
    state.SetItemsProcessed(state.iterations() * kLightElements);
}
BENCHMARK(BM_ParallelFor1M_TbbParallelFor)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ParallelFor1M_Serial(benchmark::State& state)
{
    LightWork work;
    for (auto _ : state)
    {
        // One call over the whole array on this thread: the cost of the loop with no scheduling at
        // all.
        work.Run(0, kLightElements);
        benchmark::DoNotOptimize(work.output.data());
    }
    state.SetItemsProcessed(state.iterations() * kLightElements);
}
BENCHMARK(BM_ParallelFor1M_Serial)->UseRealTime()->Unit(benchmark::kMicrosecond);

// --- a million tiny jobs -----------------------------------------------------

const int32_t kTinyJobs = BenchSize(1000000, 10000);

void TinyJob(void* data)
{
    // A plain increment suffices because each job of a pass has its own slot and passes do not
    // overlap.
    auto* slot = static_cast<uint32_t*>(data);
    *slot += 1;
}

void BM_MillionTinyJobs_OursBatcher(benchmark::State& state)
{
    EnsureGlobalQueue();
    std::vector<uint32_t> slots(kTinyJobs);
    // One group per job, reused by every pass, so all of them must have been waited for before the
    // next pass adds to them.
    std::vector<JobGroup> fences(kTinyJobs);
    for (auto _ : state)
    {
        JobBatcher batcher(0, 64);
        for (int32_t i = 0; i < kTinyJobs; ++i)
            batcher.Add(fences[i], TinyJob, &slots[i]);
        // Kicked before the first wait, so that no wait depends on a job the batcher has yet to
        // hand over.
        batcher.Kick();
        // Counts down from kTinyJobs - 1 to 0, so the job added last is waited for first.
        for (int32_t i = kTinyJobs; i-- > 0;)
            WaitForJobGroup(fences[i]);
    }
    state.SetItemsProcessed(state.iterations() * kTinyJobs);
}
BENCHMARK(BM_MillionTinyJobs_OursBatcher)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MillionTinyJobs_MutexPool(benchmark::State& state)
{
    std::vector<uint32_t> slots(kTinyJobs);
    MutexPool& pool = Pool();
    for (auto _ : state)
    {
        for (int32_t i = 0; i < kTinyJobs; ++i)
            pool.Submit(TinyJob, &slots[i]);
        pool.WaitAll();
    }
    state.SetItemsProcessed(state.iterations() * kTinyJobs);
}
BENCHMARK(BM_MillionTinyJobs_MutexPool)->UseRealTime()->Unit(benchmark::kMillisecond);

// --- releasing 100,000 objects: the main thread's cost ------------------------

constexpr int32_t kReleasedObjects = 100000;
constexpr MemoryCategory kObjectCategory = MemoryCategory::Default;

struct BenchObject
{
    virtual ~BenchObject() = default;
    char payload[48];
};

std::vector<BenchObject*> MakeObjects()
{
    std::vector<BenchObject*> objects(kReleasedObjects);
    // Placement new over tagged memory: these objects must go back through DeleteObject with the
    // same category, never through delete.
    for (auto& object : objects)
        object = new (AllocateTagged(sizeof(BenchObject), kObjectCategory, 16, __FILE__, __LINE__)) BenchObject();
    return objects;
}

void DeleteObject(BenchObject* object)
{
    object->~BenchObject();
    FreeTagged(object, kObjectCategory);
}

void BM_Release100kObjects_OursDeferred(benchmark::State& state)
{
    // The release code sees BenchObjects disguised as SceneObjects. Only the delete operation
    // touches the pointer, and it casts back first; the others do nothing or return null, so no
    // real SceneObject member is reached through them.
    SetObjectReleaseOperations(ObjectReleaseOperations{
        [] {}, [] {}, [](SceneObject*) {},
        [](SceneObject* object) { DeleteObject(reinterpret_cast<BenchObject*>(object)); },
        [](int32_t) -> SceneObject* { return nullptr; }});
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<BenchObject*> objects = MakeObjects();
        // Creating the objects and starting the thread stay off the clock; what is timed is
        // filling and committing the batch on this thread.
        StartDeferredReleaseThread();
        state.ResumeTiming();
        ReleaseBatch batch;
        BeginReleaseBatch(batch, kReleasedObjects);
        for (BenchObject* object : objects)
            AddToReleaseBatch(batch, reinterpret_cast<SceneObject*>(object));
        CommitReleaseBatch(batch);
        state.PauseTiming();
        // Stopped with the timer paused, so the shutdown is not charged to the main thread's
        // figure.
        StopDeferredReleaseThread();
        // A pass has to end with the timer running, because the next one begins by pausing it.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kReleasedObjects);
}
BENCHMARK(BM_Release100kObjects_OursDeferred)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Release100kObjects_DeleteDirectly(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<BenchObject*> objects = MakeObjects();
        state.ResumeTiming();
        // Every destructor and free runs on the timed thread, which is the cost the deferred
        // version moves elsewhere.
        for (BenchObject* object : objects)
            DeleteObject(object);
    }
    state.SetItemsProcessed(state.iterations() * kReleasedObjects);
}
BENCHMARK(BM_Release100kObjects_DeleteDirectly)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
