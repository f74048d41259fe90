/*
 * Measures the stages of loading a scene one at a time, then a whole load, each beside a simpler
 * peer doing comparable work. What the stages share is built lazily in function-local statics:
 * GetWorld brings up the object system, file services and object store, and GetSceneFile, which
 * calls GetWorld itself, writes one scene file that both the load and the raw read use. The
 * sorting and locating benchmarks draw their ids from SortIds, so they work on the same list.
 * Benchmarks that need this state ask for it before their timing loop, which keeps set-up out of
 * the results.
 */
#include "app/PackageRegistry.h"
#include "core/sync/ThreadIdentity.h"
#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "core/system/SystemClock.h"
#include "resources/PreloadOperation.h"
#include "resources/SceneLoadTask.h"
#include "resources/SceneManager.h"
#include "object/serialize/ObjectStore.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/writer/SerializedFileWriter.h"
#include "support/BenchScale.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

// The loader's hand-over queue against a locked deque (one producer, one consumer);
// one budgeted integration step against draining everything; the load-order sort
// against a plain sort of the same records; a whole scene load against read().

namespace
{
// Used both to register LoadThing and to label the objects in the written scene file; the two uses
// must agree for the loader to turn the stored objects into LoadThing instances.
constexpr int32_t kBenchClassId = 300;

// The smallest useful payload for a scene load: two four-byte fields, so the cost per object is
// mostly that of the loader and not of the data.
class LoadThing : public SceneObject
{
    GANNET_CLASS(LoadThing, SceneObject)
    GANNET_TRANSFER_ENTRIES()
public:
    using SceneObject::SceneObject;
    // The order of the fields here is the order of the stored bytes. SceneFile writes its objects
    // by hand as an integer and then a float, so a field added or moved here has to be changed
    // there as well.
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferField(pass, a, "m_A");
        TransferField(pass, b, "m_B");
    }
    int32_t a = 0;
    float b = 0;
};
GANNET_DEFINE_TRANSFER_ENTRIES(LoadThing)

struct World
{
    // The order matters: the object system is shut down and started again so that registration
    // begins afresh, the class is registered before the id tables are built from the registry, and
    // the services for files and stored objects come last.
    World()
    {
        SetMainThreadId(CurrentThreadId());
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterClass<LoadThing>({kBenchClassId, "LoadThing"});
        GetTypeRegistry()->BuildIdTables();
        CreateFileSystem();
        CreateFileReadService();
        CreateObjectStore();
    }
};

// The world is built once, on the first call, and is then shared; later calls just return it.
World& GetWorld()
{
    static World world;
    return world;
}

void BM_HandOverQueuesPushPop(benchmark::State& state)
{
    const int32_t count = BenchSize(1000000, 10000);
    for (auto _ : state)
    {
        HandOverQueues queues;
        ByteQueue& ready = queues.ReadyIds();
        // The producer is started and joined inside the timed loop, so the cost of a thread is
        // part of each iteration, here and in the locked peer alike. Spread over a large count it
        // weighs little per item.
        std::thread producer(
            [&]
            {
                for (int32_t id = 1; id <= count; ++id)
                    ready.PushId(id);
            });
        int64_t sum = 0;
        // The loop has no step of its own: got advances when an id has really been taken, so an
        // empty queue makes the consumer spin and try again.
        for (int32_t got = 0; got < count;)
        {
            const int32_t* id = ready.PopId();
            if (!id)
                continue;
            // PopId hands out a pointer to the id, and ConsumeId then moves past it, so the value
            // is read in between.
            sum += *id;
            ready.ConsumeId();
            ++got;
        }
        // The producer uses queues and count by reference, so it has to finish before the queue
        // goes out of scope at the end of the iteration.
        producer.join();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_HandOverQueuesPushPop)->Unit(benchmark::kMillisecond);

void BM_HandOverQueuesPushPop_PeerLockedDeque(benchmark::State& state)
{
    const int32_t count = BenchSize(1000000, 10000);
    for (auto _ : state)
    {
        std::deque<int32_t> queue;
        std::mutex lock;
        std::thread producer(
            [&]
            {
                for (int32_t id = 1; id <= count; ++id)
                {
                    std::lock_guard<std::mutex> hold(lock);
                    queue.push_back(id);
                }
            });
        int64_t sum = 0;
        for (int32_t got = 0; got < count;)
        {
            // One hold of the lock covers the empty check, the read and the pop. On an empty
            // queue, continue leaves the scope and releases the lock, which gives the producer its
            // chance to push.
            std::lock_guard<std::mutex> hold(lock);
            if (queue.empty())
                continue;
            sum += queue.front();
            queue.pop_front();
            ++got;
        }
        producer.join();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_HandOverQueuesPushPop_PeerLockedDeque)->Unit(benchmark::kMillisecond);

// One per-frame step over 10,000 small objects waiting in the queue: the step keeps its
// 2 ms budget (the counter reports how far past it the step ran) and takes what fits.
void BM_IntegrationBudget10k(benchmark::State& state)
{
    GetWorld();
    const int32_t count = BenchSize(10000, 1000);
    double overshoot = 0.0;
    int64_t taken = 0;
    for (auto _ : state)
    {
        // Filling the queue is not part of the step being measured, so the timer stands still
        // until all the ids are waiting.
        state.PauseTiming();
        HandOverQueues queues;
        for (int32_t id = 1; id <= count; ++id)
            queues.ReadyIds().PushId(id * 2);
        state.ResumeTiming();
        const uint64_t start = ReadHighResolutionCounter();
        queues.Drain(2);
        const double ms = double(CounterTicksToNanoseconds(ReadHighResolutionCounter() - start)) / 1e6;
        // Keeps the worst step of the run: one of 2.3 ms raises the figure to 0.3, while one that
        // ends early gives a negative difference and leaves it alone.
        overshoot = std::max(overshoot, ms - 2.0);
        // Each waiting id takes four bytes, so the bytes left over tell how many were not reached.
        // With 10,000 pushed and 4,000 bytes left, 1,000 ids remain and 9,000 were taken.
        taken += count - int64_t(queues.ReadyIds().GetByteCount() / 4);
    }
    state.counters["worst_ms_over_budget"] = std::max(0.0, overshoot);
    // Counts the ids really taken, since a step may stop at its budget with part of the queue
    // left; the unbounded peer can simply multiply by count.
    state.SetItemsProcessed(taken);
}
BENCHMARK(BM_IntegrationBudget10k);

// Peer: the same objects integrated without any budget.
void BM_IntegrationBudget10k_PeerUnbounded(benchmark::State& state)
{
    GetWorld();
    const int32_t count = BenchSize(10000, 1000);
    for (auto _ : state)
    {
        state.PauseTiming();
        HandOverQueues queues;
        for (int32_t id = 1; id <= count; ++id)
            queues.ReadyIds().PushId(id * 2);
        state.ResumeTiming();
        // The largest 32-bit signed value, read as milliseconds, is more than 24 days, so the
        // budget never ends the drain.
        queues.Drain(0x7fffffff);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_IntegrationBudget10k_PeerUnbounded);

// Makes a repeatable, shuffled list of ids spread over eight file names. The fixed seed gives
// every caller the same sequence of files and local ids, and the + 1 keeps local ids in the range
// 1 to 1,000,000, clear of zero. The same pair can be drawn twice.
std::vector<InstanceId> SortIds(int32_t count)
{
    GetWorld();
    ObjectStore* store = GetObjectStore();
    std::vector<InstanceId> ids;
    std::mt19937 random(7);
    for (int32_t i = 0; i < count; ++i)
    {
        const std::string file = "sort-file-" + std::to_string(random() % 8);
        ids.push_back(store->GetInstanceId(file.c_str(), int64_t(random() % 1000000) + 1));
    }
    return ids;
}

void BM_SortObjectsForLoading100k(benchmark::State& state)
{
    const std::vector<InstanceId> ids = SortIds(BenchSize(100000, 2000));
    DynamicArray<InstanceId> work(MemoryCategory::Default);
    const PackageNameList none;
    for (auto _ : state)
    {
        state.PauseTiming();
        // The sort works in place, so the list is emptied and refilled in its shuffled order
        // before each iteration; otherwise every pass after the first would be given sorted input.
        work.ResizeUninitialized(0);
        for (InstanceId id : ids)
            work.PushBack(id);
        state.ResumeTiming();
        GetPackageRegistry()->SortObjectsForLoading(nullptr, none, work, false);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(ids.size()));
}
BENCHMARK(BM_SortObjectsForLoading100k)->Unit(benchmark::kMillisecond);

// The part of the above that is not sorting: locating every id in the object
// store (its file and local id, and whether the file holds it), so that the
// sort peer below, whose records come located, is compared with the rest.
void BM_LocateObjectsForLoading100k(benchmark::State& state)
{
    const std::vector<InstanceId> ids = SortIds(BenchSize(100000, 2000));
    DynamicArray<TypeInfo*> classes(MemoryCategory::Temporary);
    DynamicArray<StoredIdentifier> identifiers(MemoryCategory::Temporary);
    for (auto _ : state)
    {
        GetObjectStore()->StoredClassesAndIdentifiersOfIds(ids.data(), int32_t(ids.size()), classes, identifiers);
        benchmark::DoNotOptimize(identifiers.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(ids.size()));
}
BENCHMARK(BM_LocateObjectsForLoading100k)->Unit(benchmark::kMillisecond);

// Peer: std::sort of records already located (file index, local id); compare
// it with BM_SortObjectsForLoading100k less BM_LocateObjectsForLoading100k.
void BM_SortObjectsForLoading100k_PeerStdSort(benchmark::State& state)
{
    struct Record
    {
        InstanceId id;
        int32_t file;
        int64_t local;
    };
    const std::vector<InstanceId> ids = SortIds(BenchSize(100000, 2000));
    std::vector<Record> source;
    // The same seed and the same order of draws as in SortIds, so each record gets the file number
    // and local id that its instance id was made from, less the 1 added there. Both sorts thus
    // face the same distribution of keys.
    std::mt19937 random(7);
    for (InstanceId id : ids)
        source.push_back({id, int32_t(random() % 8), int64_t(random() % 1000000)});
    for (auto _ : state)
    {
        // The copy restores the unsorted order for each pass and is timed along with the sort.
        std::vector<Record> records = source;
        // The file decides first and the local id breaks ties: file 1 with local id 900 comes
        // before file 2 with local id 5.
        std::sort(records.begin(), records.end(),
                  [](const Record& a, const Record& b)
                  { return a.file != b.file ? a.file < b.file : a.local < b.local; });
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(ids.size()));
}
BENCHMARK(BM_SortObjectsForLoading100k_PeerStdSort)->Unit(benchmark::kMillisecond);

// Writes a scene of count objects to a temporary file and removes it when the static is destroyed
// at exit. It keeps count so that both users of the file report the same number of items.
struct SceneFile
{
    std::string path;
    int32_t count;
    SceneFile() : count(BenchSize(50000, 1000))
    {
        GetWorld();
        LayoutTree tree(MemoryCategory::Default);
        {
            // The prototype exists just to have its layout recorded in the tree, and its scope
            // ends before any object data is made.
            LoadThing prototype(MemoryCategory::Default, 0);
            BuildLayoutTree(prototype, tree, 0);
        }
        // The description refers to these bytes and to the layout tree by pointer, so both must
        // stay alive and unmoved until the writer has finished. Sizing the outer vector up front
        // keeps it from reallocating in the loop.
        std::vector<std::vector<uint8_t>> data(static_cast<size_t>(count));
        SerializedFileDescription d;
        SerializedTypeDescription type;
        type.classId = kBenchClassId;
        type.tree = &tree;
        d.types.PushBack(type);
        for (int32_t i = 0; i < count; ++i)
        {
            DynamicArray<uint8_t> object(MemoryCategory::Default);
            // For i = 3 this stores the integer 3 and the float 1.5, under path id 4.
            AppendStoredScalar(object, int32_t(i), false);
            AppendStoredScalar(object, float(i) * 0.5f, false);
            data[size_t(i)].assign(object.begin(), object.end());
            SerializedObjectDescription o;
            o.pathId = i + 1;
            o.data = data[size_t(i)].data();
            o.size = uint32_t(data[size_t(i)].size());
            d.objects.PushBack(o);
        }
        path = (std::filesystem::temp_directory_path() / ("gannet-scene-bench-" + std::to_string(::getpid())))
                   .string();
        SerializedFileWriter writer;
        writer.WriteToPath(d, path.c_str());
    }
    ~SceneFile() { std::filesystem::remove(path); }
};

SceneFile& GetSceneFile()
{
    static SceneFile file;
    return file;
}

void BM_SceneLoad50k(benchmark::State& state)
{
    SceneFile& file = GetSceneFile();
    SceneManager* manager = GetSceneManager();
    Hash128 zero;
    zero.Clear();
    for (auto _ : state)
    {
        Scene* scene = manager->LoadSceneNow(file.path.c_str(), file.path.c_str(), "", zero, 0, kSceneLoadAdd);
        // Taking the scene down again is not timed. Without it, each load would add its objects to
        // those of the loads before, and later iterations would run in an ever fuller world.
        state.PauseTiming();
        DynamicArray<InstanceId> ids(MemoryCategory::Default);
        // The ids are gathered into a list first, so destroying objects does not disturb the
        // search that finds them.
        CollectInstanceIdsOfClass(LoadThing::GetClassTypeInfo(), ids, false);
        for (InstanceId id : ids)
            DestroyObjectById(id);
        manager->RemoveScene(scene);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * file.count);
}
BENCHMARK(BM_SceneLoad50k)->Unit(benchmark::kMillisecond);

void BM_SceneLoad50k_PeerRead(benchmark::State& state)
{
    SceneFile& file = GetSceneFile();
    // Sized and allocated once, before the loop, so the peer measures opening and reading the file
    // without any allocation.
    std::vector<char> buffer(size_t(std::filesystem::file_size(file.path)));
    for (auto _ : state)
    {
        const int fd = ::open(file.path.c_str(), O_RDONLY);
        size_t done = 0;
        // A read may return fewer bytes than asked for, so it is repeated from where the last one
        // ended until the buffer is full; end of file or an error ends the loop early.
        while (done < buffer.size())
        {
            const ssize_t got = ::read(fd, buffer.data() + done, buffer.size() - done);
            if (got <= 0)
                break;
            done += size_t(got);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buffer.data());
    }
    // Reports objects and not bytes, so that the figure stands directly beside that of the scene
    // load.
    state.SetItemsProcessed(state.iterations() * file.count);
}
BENCHMARK(BM_SceneLoad50k_PeerRead)->Unit(benchmark::kMillisecond);
} // namespace
