/*
 * The benchmarks share one generated file, kept both as bytes in memory and as a file in the
 * temporary directory, together with the object system and file services needed to read it.
 * Opening is timed on the memory copy through a block source, while loading goes through the path
 * on disk. The id table benchmarks need none of that: they send one fixed sequence of pairs
 * through a lookup, building their containers anew in each iteration. Peers report the same item
 * counts as the code they stand beside, so the rates can be compared directly.
 */
#include "files/BlockCache.h"
#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "object/serialize/ObjectStore.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/writer/SerializedFileWriter.h"
#include "object/types/TypeRegistry.h"
#include "support/PageBuffer.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

// Opening a file of 10^4 objects against copying its metadata block; loading all
// its objects through the store against reading the file with pread; the store's
// id table against standard maps of (file, path id) pairs.

namespace
{

constexpr int kObjectCount = 10000;
constexpr int32_t kBenchClassId = 300;

class BenchThing : public SceneObject
{
    GANNET_CLASS(BenchThing, SceneObject)
    GANNET_TRANSFER_ENTRIES()
public:
    using SceneObject::SceneObject;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferField(pass, a, "m_A");
        TransferField(pass, b, "m_B");
        TransferField(pass, c, "m_C");
        TransferObjectRef(pass, ref, "m_Ref", "PPtr<Object>", kMetaDependency);
    }
    int32_t a = 0;
    float b = 0;
    int32_t c = 0;
    InstanceId ref = 0;
};
GANNET_DEFINE_TRANSFER_ENTRIES(BenchThing)

struct World
{
    World()
    {
        // Shutting down first gives the registration below a freshly initialised system even if
        // one was already up. The class has to be registered before BuildIdTables numbers the
        // types.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterClass<BenchThing>({kBenchClassId, "BenchThing"});
        GetTypeRegistry()->BuildIdTables();
        CreateFileSystem();
        CreateFileReadService();
    }
    ~World()
    {
        // Teardown runs in the reverse order of the constructor, so the read service goes before
        // the file system and the object system goes last.
        DestroyFileReadService();
        DestroyFileSystem();
        ShutdownObjectSystem();
    }
};

// The bytes of a file of kObjectCount objects, and the same on disk.
struct BenchFile
{
    DynamicArray<uint8_t> bytes{MemoryCategory::Default};
    std::string path;
    uint32_t metadataSize = 0;

    BenchFile()
    {
        LayoutTree tree(MemoryCategory::Default);
        {
            // The prototype is needed just while the tree is built. The tree itself must live
            // until both writes below are done, since the type description holds a pointer to it.
            BenchThing prototype(MemoryCategory::Default, 0);
            BuildLayoutTree(prototype, tree, 0);
        }
        // Sized up front because the object descriptions keep raw pointers into these vectors. The
        // buffers must stay in place until both writes have run.
        std::vector<std::vector<uint8_t>> data(kObjectCount);
        SerializedFileDescription d;
        SerializedTypeDescription type;
        type.classId = kBenchClassId;
        type.tree = &tree;
        d.types.PushBack(type);
        for (int i = 0; i < kObjectCount; ++i)
        {
            // The object is laid out by hand in the order of BenchThing's Transfer: m_A, m_B, m_C,
            // then the reference as a 32-bit and a 64-bit value. That is 4 + 4 + 4 + 4 + 8 = 24
            // bytes. A field added to Transfer has to be added here too, or the data no longer
            // fits the layout tree.
            DynamicArray<uint8_t> object(MemoryCategory::Default);
            AppendStoredScalar(object, int32_t(i), false);
            AppendStoredScalar(object, float(i) * 0.5f, false);
            AppendStoredScalar(object, int32_t(-i), false);
            AppendStoredScalar(object, int32_t(0), false);
            // The remainder is i itself over this loop, so the stored path id equals the object's
            // own: object 0 stores 1 and has pathId 1.
            AppendStoredScalar(object, int64_t(i % kObjectCount + 1), false);
            data[size_t(i)].assign(object.begin(), object.end());
            SerializedObjectDescription o;
            o.pathId = i + 1;
            o.data = data[size_t(i)].data();
            o.size = uint32_t(data[size_t(i)].size());
            d.objects.PushBack(o);
        }
        SerializedFileWriter writer;
        writer.Write(d, bytes);
        // The first four bytes are read as a big-endian number, whatever the host's byte order: 00
        // 01 02 03 gives 0x00010203 = 66051.
        metadataSize =
            (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
        // The process id in the name keeps benchmark processes running side by side from
        // overwriting or removing each other's file.
        path =
            (std::filesystem::temp_directory_path() / ("gannet-objstore-bench-" + std::to_string(::getpid())))
                .string();
        writer.WriteToPath(d, path.c_str());
    }
    ~BenchFile() { std::filesystem::remove(path); }
};

BenchFile& GetBenchFile()
{
    // The world comes first because building the file constructs an object and a layout tree.
    // Statics are destroyed in reverse, so the file is removed before the systems shut down.
    static World world;
    static BenchFile file;
    return file;
}

// Serves an array already in memory as blocks without copying. It keeps a reference, so the array
// must outlive the source.
struct BytesSource : BlockSource
{
    explicit BytesSource(const DynamicArray<uint8_t>& b) : bytes(b) {}
    bool LockBlock(int32_t index, uint8_t*& start, uint8_t*& end) override
    {
        // Blocks are slices of 7168 bytes, the last one cut at the end of the data: for 10000
        // bytes, block 0 covers 0 to 7168 and block 1 covers 7168 to 10000. The index must name a
        // block that starts inside the data, because the remainder is computed unsigned.
        start = const_cast<uint8_t*>(bytes.data()) + size_t(index) * kBlock;
        end = start + std::min<size_t>(kBlock, bytes.size() - size_t(index) * kBlock);
        return true;
    }
    // Locking pins nothing, so there is nothing to give back.
    void UnlockBlock(int32_t) override {}
    uint32_t GetBlockSize() override { return kBlock; }
    void GetName(String& out) override { out = "bench"; }
    uint32_t GetSize() override { return bytes.size(); }
    static constexpr uint32_t kBlock = 7168;
    const DynamicArray<uint8_t>& bytes;
};

void BM_OpenObjectFile10k(benchmark::State& state)
{
    BenchFile& file = GetBenchFile();
    BytesSource source(file.bytes);
    for (auto _ : state)
    {
        // Creation and release are inside the timing along with the open, so each iteration parses
        // the metadata into a new object.
        ObjectFile* opened = CreateObjectFile();
        benchmark::DoNotOptimize(opened->OpenSource(&source, false, 0, 0, 0xFFFFFFFFu));
        opened->Release();
    }
    state.SetItemsProcessed(state.iterations() * kObjectCount);
}
BENCHMARK(BM_OpenObjectFile10k);

// Peer: the metadata block copied out and walked with fixed strides, no checks.
void BM_OpenObjectFile10k_PeerCopyAndWalk(benchmark::State& state)
{
    BenchFile& file = GetBenchFile();
    for (auto _ : state)
    {
        std::vector<uint8_t> metadata(file.bytes.begin() + 20, file.bytes.begin() + 20 + file.metadataSize);
        uint64_t sum = 0;
        // The bound keeps the last 8-byte read inside the copy: with 100 bytes the reads start at
        // 0, 28, 56 and 84. A step of 28 is not a multiple of 8, hence memcpy instead of a cast.
        // The sum gives the reads a result that the compiler must keep.
        for (size_t at = 0; at + 8 <= metadata.size(); at += 28)
        {
            uint64_t word;
            std::memcpy(&word, metadata.data() + at, 8);
            sum += word;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kObjectCount);
}
BENCHMARK(BM_OpenObjectFile10k_PeerCopyAndWalk);

void BM_LoadFileObjects10k(benchmark::State& state)
{
    BenchFile& file = GetBenchFile();
    DynamicArray<InstanceId> ids(MemoryCategory::Default);
    for (auto _ : state)
    {
        // A new store per iteration means that no object is known from the round before. The id
        // list is emptied for the same reason, though it lives outside the loop.
        CreateObjectStore();
        ids.ResizeUninitialized(0);
        GetObjectStore()->LoadFileObjects(file.path.c_str(), nullptr, -1, false, nullptr, &ids);
        {
            // The main lock is held across the awake step and released at the end of this block,
            // before the untimed cleanup.
            ScopedLock lock(GetObjectStore()->GetMainLock());
            GetObjectStore()->AwakeLoadedObjects();
        }
        state.PauseTiming();
        // The objects are destroyed through the ids the load returned, while the store still
        // exists. This cleanup is left out of the timing.
        for (InstanceId id : ids)
            DestroyObjectById(id);
        DestroyObjectStore();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kObjectCount);
    state.SetBytesProcessed(state.iterations() * int64_t(file.bytes.size()));
}
BENCHMARK(BM_LoadFileObjects10k)->Unit(benchmark::kMillisecond);

void BM_LoadFileObjects10k_PeerPread(benchmark::State& state)
{
    BenchFile& file = GetBenchFile();
    PageBuffer buffer(file.bytes.size());
    for (auto _ : state)
    {
        const int fd = ::open(file.path.c_str(), O_RDONLY);
        size_t done = 0;
        // pread may deliver less than asked, so the loop continues from the bytes already read. A
        // result of 0 or below ends it, so a file that is too short or a failing read cannot keep
        // it running.
        while (done < buffer.size)
        {
            const ssize_t got = ::pread(fd, buffer.data + done, buffer.size - done, off_t(done));
            if (got <= 0)
                break;
            done += size_t(got);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buffer.data);
    }
    state.SetItemsProcessed(state.iterations() * kObjectCount);
    state.SetBytesProcessed(state.iterations() * int64_t(file.bytes.size()));
}
BENCHMARK(BM_LoadFileObjects10k_PeerPread)->Unit(benchmark::kMillisecond);

constexpr int kPairCount = 100000;

// Pairs spread over 16 files, each asked for twice.
template <class Lookup> void RunPairs(Lookup&& lookup)
{
    // The path ids i * 7 + 1 are distinct, so the first round creates 100000 ids and the second
    // finds them again. Index 17, for example, asks for file 1 and path id 120 in both rounds.
    // This is why the item counts are doubled.
    for (int round = 0; round < 2; ++round)
    {
        for (int i = 0; i < kPairCount; ++i)
            benchmark::DoNotOptimize(lookup(i % 16, int64_t(i) * 7 + 1));
    }
}

void BM_GetOrCreateId100k(benchmark::State& state)
{
    for (auto _ : state)
    {
        InstanceIdTable table;
        RunPairs([&](int32_t file, int64_t pathId) { return table.GetOrCreateId(file, pathId); });
    }
    state.SetItemsProcessed(state.iterations() * kPairCount * 2);
}
BENCHMARK(BM_GetOrCreateId100k)->Unit(benchmark::kMillisecond);

void BM_GetOrCreateId100k_PeerStdMap(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::map<std::pair<int32_t, int64_t>, int32_t> keyToId;
        std::map<int32_t, std::pair<int32_t, int64_t>> idToKey;
        int32_t counter = 0;
        RunPairs(
            [&](int32_t file, int64_t pathId)
            {
                // One emplace serves as both search and insertion. The counter moves on just when
                // the pair was new: the first pair gets 2, the next gets 4, and asking for the
                // first again returns 2 and leaves the counter at 4.
                auto found = keyToId.emplace(std::make_pair(file, pathId), counter + 2);
                if (found.second)
                {
                    counter += 2;
                    idToKey.emplace(counter, std::make_pair(file, pathId));
                }
                return found.first->second;
            });
    }
    state.SetItemsProcessed(state.iterations() * kPairCount * 2);
}
BENCHMARK(BM_GetOrCreateId100k_PeerStdMap)->Unit(benchmark::kMillisecond);

struct PairHash
{
    size_t operator()(const std::pair<int32_t, int64_t>& p) const
    {
        // The file index adds at most 15 while successive path ids move the product by 7 * 31 =
        // 217, so no two pairs of RunPairs yield the same number here. Pair (1, 8) gives 8 * 31 +
        // 1 = 249.
        return std::hash<int64_t>()(p.second * 31 + p.first);
    }
};

void BM_GetOrCreateId100k_PeerUnorderedMap(benchmark::State& state)
{
    for (auto _ : state)
    {
        // Neither map reserves space, so growth and rehashing are part of the measured time, as is
        // the destruction of both maps.
        std::unordered_map<std::pair<int32_t, int64_t>, int32_t, PairHash> keyToId;
        std::unordered_map<int32_t, std::pair<int32_t, int64_t>> idToKey;
        int32_t counter = 0;
        RunPairs(
            [&](int32_t file, int64_t pathId)
            {
                auto found = keyToId.emplace(std::make_pair(file, pathId), counter + 2);
                if (found.second)
                {
                    counter += 2;
                    idToKey.emplace(counter, std::make_pair(file, pathId));
                }
                return found.first->second;
            });
    }
    state.SetItemsProcessed(state.iterations() * kPairCount * 2);
}
BENCHMARK(BM_GetOrCreateId100k_PeerUnorderedMap)->Unit(benchmark::kMillisecond);

} // namespace
