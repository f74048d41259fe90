#include "D3D12BenchDevice.h"

#include "gfx/d3d12/D3D12DeviceCore.h"
#include "gfx/d3d12/D3D12Globals.h"
#include "gfx/d3d12/D3D12PipelineDescs.h"
#include "gfx/d3d12/D3D12StateApplication.h"
#include "gfx/d3d12/D3D12StateCaches.h"
#include "gfx/d3d12/D3D12SubmissionWorker.h"
#include "gfx/device/GraphicsCaps.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <random>
#include <unordered_map>
#include <vector>

// The back end's hot paths on vkd3d over lavapipe, each beside its peer: the
// per-draw resource-state check against a standard unordered map doing the
// same find-or-insert, descriptor allocate/free pairs against a vector free
// list, 256-byte upload blocks against a bump allocator over one buffer, and
// the steady-state draw (a state block equal to what the list last received)
// against a memcmp of the two blocks; building a pipeline description (once
// per new key) is measured alone. Then the pipeline caches' lock-free read
// from 8 threads against a map behind a shared mutex, the submission's
// reconcile of 64 resources against unordered-map look-ups, and the worker's
// ring round trip against a mutex-and-condition-variable queue.
// Skipped where lavapipe or vkd3d is missing.

namespace
{

// Null means that no device could be had; REQUIRE_DEVICE turns that into a skipped benchmark.
D3D12DeviceCore* BenchDevice()
{
    D3D12GraphicsDevice* device = BenchGraphicsDevice();
    return device ? &device->Core() : nullptr;
}

// Declares a variable with the given name and returns from the enclosing function when there is no
// device. It relies on a parameter called `state` and on a void return type, and has to come
// before anything that touches the device.
#define REQUIRE_DEVICE(device)                                                                                      \
    D3D12DeviceCore* device = BenchDevice();                                                                        \
    if (!device)                                                                                                    \
    {                                                                                                               \
        state.SkipWithError("lavapipe or vkd3d is not installed");                                                  \
        return;                                                                                                     \
    }

// The resources a frame's draws touch: separate heap blocks of mixed sizes,
// as resource objects are, visited in draw order rather than address order.
constexpr int kResources = 512;
// The pointers are plain byte blocks cast to the interface type: they serve as map keys only, and
// calling a method through one would be undefined. The static block list owns the memory, so
// addresses stay distinct and valid for the rest of the run. A call copies the first `count`
// entries, so 64 resources are a prefix of the 512. `count` must not exceed kResources, and the
// first call must not race with another, as the fill has no lock.
std::vector<ID3D12Resource*> FakeResources(int count)
{
    static std::vector<std::unique_ptr<uint8_t[]>> blocks;
    static std::vector<ID3D12Resource*> resources;
    if (resources.empty())
    {
        for (int i = 0; i < kResources; ++i)
        {
            // Sizes cycle through seven steps: i = 0 gives 160 bytes, i = 6 gives 448 and i = 7 is
            // back at 160. The addresses therefore have no single stride that would flatter a
            // hash.
            blocks.emplace_back(new uint8_t[160 + (i % 7) * 48]);
            resources.push_back(reinterpret_cast<ID3D12Resource*>(blocks.back().get()));
        }
        // A fixed seed gives the same visiting order on every run, which keeps results comparable.
        std::mt19937 order(227);
        std::shuffle(resources.begin(), resources.end(), order);
    }
    return std::vector<ID3D12Resource*>(resources.begin(), resources.begin() + count);
}

// Only the first pass over the resources can add entries. Later passes ask for the state already
// recorded, so a long run measures the repeated, unchanged case.
void BM_D3D12_SetResourceState(benchmark::State& state)
{
    REQUIRE_DEVICE(device);
    // A fresh context of its own, so that each size starts from an empty map.
    D3D12CommandContext context(*device);
    const std::vector<ID3D12Resource*> resources = FakeResources(int(state.range(0)));
    for (auto _ : state)
        for (ID3D12Resource* resource : resources)
            context.SetResourceState(resource, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    // Counts resources rather than passes, so the 64 and 512 sizes can be compared per item.
    state.SetItemsProcessed(state.iterations() * int64_t(resources.size()));
}
// A frame's usual handful of resources, and a large frame's.
BENCHMARK(BM_D3D12_SetResourceState)->Arg(64)->Arg(kResources);

// What a context remembers of one resource: the state it first needed, which is checked against
// the global table, and the state it leaves behind, which is written back there.
struct PeerEntry
{
    void* resource;
    uint16_t firstState;
    uint16_t currentState;
};

void BM_Peer_UnorderedMapResourceState(benchmark::State& state)
{
    std::unordered_map<void*, PeerEntry> map;
    const std::vector<ID3D12Resource*> resources = FakeResources(int(state.range(0)));
    // The flag's value is 0x80, so it fits the 16-bit fields without loss.
    const uint16_t wanted = D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
    for (auto _ : state)
        for (ID3D12Resource* resource : resources)
        {
            // Insertion happens only on the first pass. After that the look-up hits and the state
            // comparison finds nothing to change, the same steady case as in the benchmark above.
            auto found = map.find(resource);
            if (found == map.end())
                map.emplace(resource, PeerEntry{resource, wanted, wanted});
            else if (found->second.currentState != wanted)
                found->second.currentState = wanted;
            benchmark::DoNotOptimize(found);
        }
    state.SetItemsProcessed(state.iterations() * int64_t(resources.size()));
}
BENCHMARK(BM_Peer_UnorderedMapResourceState)->Arg(64)->Arg(kResources);

// With a million pairs in an iteration, a reported millisecond reads directly as one nanosecond
// per pair.
constexpr int kPairs = 1000000;

void BM_D3D12_DescriptorAllocateFree(benchmark::State& state)
{
    REQUIRE_DEVICE(device);
    D3D12DescriptorAllocator& allocator = device->GetDescriptorAllocator(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    for (auto _ : state)
        for (int i = 0; i < kPairs; ++i)
        {
            // The handle is freed before the next one is allocated, so this loop holds at most one
            // descriptor at a time and cannot exhaust the heap however long it runs.
            DescriptorHandle handle = allocator.Allocate();
            // The value a caller uses, as the peer's is used.
            benchmark::DoNotOptimize(handle.cpu.ptr);
            allocator.Free(handle);
        }
    state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_D3D12_DescriptorAllocateFree)->Unit(benchmark::kMillisecond);

// The peer's list lives in an allocator object, as ours does, not in
// registers of the loop.
struct PeerFreeList
{
    // Indices of the free slots, used as a stack: the slot freed last is handed out next.
    std::vector<uint32_t> free;
    // An invented base address. It is only used in arithmetic and never dereferenced.
    uintptr_t start = 0x10000;
};

void BM_Peer_VectorFreeList(benchmark::State& state)
{
    PeerFreeList peer;
    // Counts down from 255 to 0, testing before the decrement so that the unsigned index ends
    // cleanly. Slot 0 ends up at the back and is the first to be handed out.
    for (uint32_t i = 256; i-- > 0;)
        peer.free.push_back(i);
    PeerFreeList* list = &peer;
    // Letting the pointer escape makes the compiler assume that the list can be seen elsewhere, so
    // its size and contents have to be kept in memory.
    benchmark::DoNotOptimize(list);
    for (auto _ : state)
        for (int i = 0; i < kPairs; ++i)
        {
            // No check for an empty list is needed: each pop is matched by a push in the same
            // pass, so the list goes from 256 entries to 255 and back.
            const uint32_t index = list->free.back();
            list->free.pop_back();
            // Slots are 32 bytes apart. Index 3 becomes 0x10000 + 96 = 0x10060, and the push below
            // divides the 96 by 32 to get 3 again.
            uintptr_t handle = list->start + index * 32u;
            benchmark::DoNotOptimize(handle);
            list->free.push_back(uint32_t((handle - list->start) / 32u));
        }
    state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_Peer_VectorFreeList)->Unit(benchmark::kMillisecond);

// At 256 bytes a block, one iteration hands out 256,000,000 bytes between two submits.
constexpr int kBlocks = 1000000;

void BM_D3D12_AllocateUpload256(benchmark::State& state)
{
    REQUIRE_DEVICE(device);
    D3D12CommandContext& context = device->GetContext();
    // The first run makes the pages; later runs take them from the pool.
    for (int i = 0; i < kBlocks; ++i)
        context.AllocateUpload(256, 256);
    // Ends the warm-up before timing begins, so that the timed loop can draw on pages made above
    // instead of paying for their creation.
    device->Submit();
    for (auto _ : state)
    {
        for (int i = 0; i < kBlocks; ++i)
        {
            UploadAllocation block = context.AllocateUpload(256, 256);
            benchmark::DoNotOptimize(block.cpu);
        }
        // The submit is needed between iterations so that pages can go round again, but the peer
        // has no such step, so it is kept off the clock.
        state.PauseTiming();
        device->Submit();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_D3D12_AllocateUpload256)->Unit(benchmark::kMillisecond);

// One page-sized buffer that is reused without end. `used` is the end of the last block handed
// out.
struct PeerBuffer
{
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kUploadPageSize);
    uint64_t used = 0;
};

void BM_Peer_BumpAllocator256(benchmark::State& state)
{
    PeerBuffer peer;
    PeerBuffer* buffer = &peer;
    benchmark::DoNotOptimize(buffer);
    for (auto _ : state)
    {
        for (int i = 0; i < kBlocks; ++i)
        {
            // Rounds up to the next multiple of 256: 300 would become 512, while 256 stays as it
            // is. With blocks of 256 bytes the value is already aligned, but the rounding is still
            // paid for, as a general allocator would have to.
            uint64_t offset = (buffer->used + 255) & ~uint64_t(255);
            // When the next block would run past the end, start over at the front. Old blocks are
            // simply overwritten, which is fine here because nothing reads them.
            if (offset + 256 > buffer->bytes.size())
                offset = 0;
            buffer->used = offset + 256;
            uint8_t* block = buffer->bytes.data() + offset;
            benchmark::DoNotOptimize(block);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_Peer_BumpAllocator256)->Unit(benchmark::kMillisecond);

// Two matching state blocks over one real colour and one real depth texture. Both hold pointers to
// the `color` and `depth` members of this object, so it must stay where it was built; the
// benchmarks keep it in a static.
struct SteadyState
{
    D3D12SurfaceViews color = {};
    D3D12SurfaceViews depth = {};
    GraphicsStateBlock requested;
    GraphicsStateBlock copy;

    SteadyState()
    {
        color.resource = CreateCommittedTexture2D(DXGI_FORMAT_R8G8B8A8_UNORM, 64, 64, 1,
                                                  D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                                                  D3D12_RESOURCE_STATE_RENDER_TARGET);
        color.renderTargetView.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        color.renderTargetView.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
        color.linearFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
        color.srgbFormat = DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
        depth.resource = CreateCommittedTexture2D(DXGI_FORMAT_D32_FLOAT, 64, 64, 1,
                                                  D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL,
                                                  D3D12_RESOURCE_STATE_DEPTH_WRITE);
        depth.depthStencilView.Format = DXGI_FORMAT_D32_FLOAT;
        depth.depthStencilView.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2D;
        requested.targets.colors[0] = &color;
        requested.targets.depth = &depth;
        requested.targets.colorCount = 1;
        requested.targets.cubeFace = -1;
        requested.targets.depthSlice = -1;
        // Matches the 64 by 64 textures created above.
        requested.viewport[2] = requested.viewport[3] = 64;
        requested.scissor[2] = requested.scissor[3] = 64;
        requested.stencilReference = 0;
        // Must stay the last step. A field set on `requested` after this would make the blocks
        // differ, and the peer's memcmp could then stop early instead of running the full length.
        copy = requested;
    }
};

void BM_D3D12_ApplyUnchangedGraphicsState(benchmark::State& state)
{
    REQUIRE_DEVICE(device);
    // The device check comes first because the constructor creates committed textures. The static
    // keeps them for later calls, as the library may run this function several times while it
    // settles on an iteration count.
    static SteadyState steady;
    D3D12CommandContext& context = device->GetContext();
    // The first call outside the loop brings the context to this state, whatever an earlier
    // benchmark left in it. Without it the first timed call would include a real state change.
    context.ApplyGraphicsState(steady.requested, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(context.ApplyGraphicsState(steady.requested, nullptr));
}
BENCHMARK(BM_D3D12_ApplyUnchangedGraphicsState);

void BM_Peer_MemcmpGraphicsStateBlocks(benchmark::State& state)
{
    static SteadyState steady;
    GraphicsStateBlock* a = &steady.requested;
    GraphicsStateBlock* b = &steady.copy;
    for (auto _ : state)
    {
        // Passing both pointers through here on every pass makes the compiler treat them as
        // possibly changed. Otherwise it could do the comparison once and move it out of the loop.
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        benchmark::DoNotOptimize(std::memcmp(a, b, sizeof(GraphicsStateBlock)));
    }
}
BENCHMARK(BM_Peer_MemcmpGraphicsStateBlocks);

// The key stores pointers to the blend, raster, depth and program locals, so these must outlive
// every use of the key. The description is built and then dropped; no pipeline is created from it.
void BM_D3D12_BuildGraphicsPipelineDesc(benchmark::State& state)
{
    static GraphicsCaps caps;
    BlendStateDescription blend = {};
    for (auto& target : blend.targets)
        target = {5, 10, 1, 0, 0, 0, 0xf, 1};
    RasterStateDescription raster = {2, 1, 0.5f};
    DepthStateDescription depth = {1, 4, {}};
    // Placeholder bytes that give the program a valid pointer and a length of 16. They need not be
    // a compiled shader, as the finished description goes to no device here.
    const uint8_t code[16] = {};
    const D3D12_SHADER_BYTECODE program = {code, sizeof code};
    GraphicsPipelineKey key;
    // Clears padding as well as fields, so the slots not set below are null pointers or zero
    // formats.
    std::memset(&key, 0, sizeof key);
    key.programs[0] = key.programs[1] = &program;
    key.blendState = &blend;
    key.rasterState = &raster;
    key.depthState = &depth;
    key.renderTargetFormats[0] = DXGI_FORMAT_R8G8B8A8_UNORM;
    key.depthFormat = DXGI_FORMAT_D32_FLOAT;
    key.sampleCount = 1;
    key.cullOverride = kNoCullOverride;
    GraphicsPipelineKey* input = &key;
    for (auto _ : state)
    {
        // Hides the key's contents from the optimiser, so the description has to be built anew on
        // each pass.
        benchmark::DoNotOptimize(input);
        D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = BuildGraphicsPipelineDesc(*input, caps);
        benchmark::DoNotOptimize(desc);
    }
}
BENCHMARK(BM_D3D12_BuildGraphicsPipelineDesc);

// Pipeline-cache look-ups of published keys from 8 threads, against an
// unordered map behind a shared mutex holding the same keys.
constexpr uint32_t kCacheKeys = 1024;
// 26 words make 104 bytes with no padding, which is what allows the key to be hashed and compared
// as raw bytes.
struct BenchPipelineKey
{
    uint32_t words[26];
};
// Makes a recognisable value without allocating. Adding 1 keeps key 0 from yielding a null
// pointer: key 0 gives 1 and key 1023 gives 1024. The result must never be dereferenced.
void* CreateBenchValue(const BenchPipelineKey& key)
{
    return reinterpret_cast<void*>(uintptr_t(key.words[0]) + 1);
}
// Nothing to release, as the values are integers in pointer form.
void ReleaseBenchValue(void*) {}
// Word 0 alone makes each key unique, and word 5 varies with it: key 3 holds 3 and 21, with zeros
// elsewhere.
BenchPipelineKey BenchKey(uint32_t i)
{
    BenchPipelineKey key = {};
    key.words[0] = i;
    key.words[5] = i * 7u;
    return key;
}

// The initialiser of a local static runs once, and other threads arriving meanwhile wait for it,
// so all eight readers see a filled cache. It is deliberately left on the heap, so no destructor
// runs at exit.
D3D12StateCache<BenchPipelineKey, void*>& PublishedBenchCache()
{
    static D3D12StateCache<BenchPipelineKey, void*>* cache = [] {
        auto* made = new D3D12StateCache<BenchPipelineKey, void*>(&CreateBenchValue, &ReleaseBenchValue);
        for (uint32_t i = 0; i < kCacheKeys; ++i)
            made->Get(BenchKey(i));
        // Comes after the last key is added, so the timed reads look up keys that have been
        // published.
        made->Publish();
        return made;
    }();
    return *cache;
}

void BM_D3D12_StateCacheReadHit(benchmark::State& state)
{
    auto& cache = PublishedBenchCache();
    // Spreads the threads out: thread 0 starts at key 0, thread 1 at 131 and thread 7 at 917, so
    // they do not walk the same keys in step. The counter may wrap, because 1024 divides 2^32 and
    // the sequence of keys carries on unbroken.
    uint32_t i = uint32_t(state.thread_index()) * 131u;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(cache.Get(BenchKey(i % kCacheKeys)));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
// Wall-clock time is the right base here, since the threads run side by side and the rate is for
// all of them together.
BENCHMARK(BM_D3D12_StateCacheReadHit)->Threads(8)->UseRealTime();

// Hashes the whole key as bytes. This agrees with BenchKeyEqual, which compares the same bytes, so
// equal keys always land in the same bucket.
struct BenchKeyHash
{
    size_t operator()(const BenchPipelineKey& key) const
    {
        uint32_t hash = 0;
        MurmurHash3_x86_32(&key, uint32_t(sizeof key), kStateObjectHashSeed, &hash);
        return hash;
    }
};
struct BenchKeyEqual
{
    bool operator()(const BenchPipelineKey& a, const BenchPipelineKey& b) const
    {
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
};
struct PeerCache
{
    std::shared_mutex lock;
    std::unordered_map<BenchPipelineKey, void*, BenchKeyHash, BenchKeyEqual> map;
};
// The map is filled without taking the lock, because no other thread can get a reference until the
// static's initialiser has finished.
PeerCache& PeerBenchCache()
{
    static PeerCache* cache = [] {
        auto* made = new PeerCache;
        for (uint32_t i = 0; i < kCacheKeys; ++i)
            made->map.emplace(BenchKey(i), CreateBenchValue(BenchKey(i)));
        return made;
    }();
    return *cache;
}

void BM_Peer_SharedMutexMapReadHit(benchmark::State& state)
{
    PeerCache& cache = PeerBenchCache();
    uint32_t i = uint32_t(state.thread_index()) * 131u;
    for (auto _ : state)
    {
        // The lock is taken afresh for every look-up and held until the end of the pass, so its
        // cost under eight readers is part of the figure.
        std::shared_lock<std::shared_mutex> hold(cache.lock);
        // Dereferences the result without a check for a miss: the modulo keeps the index within 0
        // to 1023, and all of those keys were inserted.
        benchmark::DoNotOptimize(cache.map.find(BenchKey(i % kCacheKeys))->second);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Peer_SharedMutexMapReadHit)->Threads(8)->UseRealTime();

// The submission's reconcile of a context that touched 64 resources, all in
// the states the table expects (the common case: no barrier), with the
// threaded worker's lock; against unordered-map look-ups doing the same
// compare-and-set.
void BM_D3D12_Reconcile64(benchmark::State& state)
{
    REQUIRE_DEVICE(device);
    // The worker is never started in this benchmark; Reconcile is called directly on the
    // benchmark's own thread.
    D3D12SubmissionWorker worker(*device, true);
    D3D12CommandContext context(*device);
    const std::vector<ID3D12Resource*> resources = FakeResources(64);
    for (ID3D12Resource* resource : resources)
    {
        // The worker's table and the context must be given the same state, or the run would no
        // longer measure the case without barriers.
        worker.SetResourceState(resource, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
        context.SetResourceState(resource, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(worker.Reconcile(context, nullptr));
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_D3D12_Reconcile64);

// Since each entry's first and current states are equal, a pass leaves the table as it found it
// and every iteration does identical work.
void BM_Peer_UnorderedMapReconcile64(benchmark::State& state)
{
    std::unordered_map<void*, uint16_t> table;
    std::vector<PeerEntry> entries;
    const uint16_t wanted = D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
    for (ID3D12Resource* resource : FakeResources(64))
    {
        table.emplace(resource, wanted);
        entries.push_back({resource, wanted, wanted});
    }
    std::mutex lock;
    for (auto _ : state)
    {
        int barriers = 0;
        // Taken once for the whole batch of 64 and never contended, so it adds one lock and unlock
        // to each iteration.
        std::lock_guard<std::mutex> hold(lock);
        for (const PeerEntry& entry : entries)
        {
            auto found = table.find(entry.resource);
            if (found == table.end())
                continue;
            // The comparison has to come before the store below, which overwrites the state being
            // compared. It adds 1 for a mismatch and 0 otherwise, so the total here stays 0.
            barriers += found->second != entry.firstState;
            found->second = entry.currentState;
        }
        benchmark::DoNotOptimize(barriers);
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_Peer_UnorderedMapReconcile64);

// 100,000 small commands through the threaded worker's ring and back out on
// its thread, against a queue of the same 16-byte records behind a mutex and
// a condition variable.
constexpr uintptr_t kRingCommands = 100000;
// Lives at namespace scope because the handler that adds to it captures nothing. It is atomic
// because the worker's thread writes it and the benchmark's thread reads it.
std::atomic<uintptr_t> g_RingSum{0};

void BM_D3D12_WorkerRingRoundTrip(benchmark::State& state)
{
    REQUIRE_DEVICE(device);
    for (auto _ : state)
    {
        g_RingSum = 0;
        D3D12SubmissionWorker worker(*device, true);
        // The handler is installed before Start, so it is in place when the first command arrives.
        // A relaxed load and store are enough in place of an atomic add, as only the worker's
        // thread writes while commands are running.
        worker.SetCloneReturnHandler([](void* clone) {
            g_RingSum.store(g_RingSum.load(std::memory_order_relaxed) + reinterpret_cast<uintptr_t>(clone),
                            std::memory_order_relaxed);
        });
        worker.Start();
        // Starts at 1 so that no null pointer is sent. The numbers stand in for clones and are
        // only summed; 1 to 100,000 add up to 5,000,050,000, which needs a 64-bit uintptr_t.
        for (uintptr_t i = 1; i <= kRingCommands; ++i)
            worker.ReturnClone(reinterpret_cast<void*>(i));
        // Stopping comes before the sum is read and is part of the timed work, as are the worker's
        // creation and start. The peer likewise times its thread's start and join.
        worker.Stop();
        benchmark::DoNotOptimize(g_RingSum.load());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kRingCommands));
}
BENCHMARK(BM_D3D12_WorkerRingRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Peer_MutexQueueRoundTrip(benchmark::State& state)
{
    // On a 64-bit target the two 4-byte fields and the 8-byte value make 16 bytes.
    struct Record
    {
        uint32_t id;
        uint32_t pad;
        uintptr_t value;
    };
    for (auto _ : state)
    {
        std::mutex lock;
        std::condition_variable ready;
        std::deque<Record> queue;
        // A plain integer will do: only the reader adds to it, and this thread looks at it after
        // the join.
        uintptr_t sum = 0;
        std::thread reader([&] {
            for (;;)
            {
                std::unique_lock<std::mutex> hold(lock);
                // The predicate covers both a spurious wake-up and a record queued before the
                // reader began to wait, when the notification would have reached nobody.
                ready.wait(hold, [&] { return !queue.empty(); });
                const Record record = queue.front();
                queue.pop_front();
                // The record has been copied out, so the lock can go before it is handled and the
                // writer is not held up.
                hold.unlock();
                if (record.id == kD3D12WorkerQuit)
                    return;
                sum += record.value;
            }
        });
        for (uintptr_t i = 1; i <= kRingCommands; ++i)
        {
            {
                // The inner scope releases the lock before the notify, so a woken reader does not
                // run straight into a mutex that is still held.
                std::lock_guard<std::mutex> hold(lock);
                queue.push_back({kD3D12WorkerReturnClone, 0, i});
            }
            ready.notify_one();
        }
        {
            std::lock_guard<std::mutex> hold(lock);
            // The queue is first in, first out, so the reader meets this record after all the
            // values and leaves with the sum complete.
            queue.push_back({kD3D12WorkerQuit, 0, 0});
        }
        ready.notify_one();
        reader.join();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kRingCommands));
}
BENCHMARK(BM_Peer_MutexQueueRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
