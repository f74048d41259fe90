/*
 * Measures four costs of the threaded device, each beside simpler peers: recording commands,
 * replaying a command list, waiting for the render thread, and finding an existing blend state.
 * The command benchmarks share MixInputs and RecordMix or PushMix, so the same four commands reach
 * a null device whether called directly, recorded or sent through a queue. Peers with a second
 * thread follow one pattern: hand over work, then signal a stop and join before the locals that
 * the thread refers to go away. Setup and shutdown lie outside the timed loops.
 */
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/device/StateObjectCache.h"
#include "gfx/device/threaded/ThreadedDeviceWorker.h"
#include "gfx/device/threaded/ThreadedGraphicsDevice.h"

#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>
#include <benchmark/benchmark.h>
#include <boost/lockfree/spsc_queue.hpp>
#include <readerwriterqueue/readerwriterqueue.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <semaphore>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

// The threaded device's hot paths beside their peers: recording the usual
// command mix while a render thread drains it into the null back end, reply
// round trips, streamed uploads and state-object cache hits.

namespace {

// The four calls of RecordMix: matrix, viewport, blend state and draw. Item counts are multiplied
// by this, so it has to change together with RecordMix, PushMix and the std::function list.
constexpr int kCommandsPerMix = 4;

struct MixInputs
{
    Matrix4x4 world;
    RectInt viewport{0, 0, 640, 480};
    DeviceVertexStream stream{0, 32};
    DeviceDrawRange ranges[2] = {};
    VertexChannelLayout layout = {};
    MixInputs()
    {
        world.SetIdentity();
        ranges[0].indexCount = 36;
        ranges[1].indexCount = 72;
    }
};

// A device with the buffer and blend state that the mix draws with.
struct MixDevice
{
    explicit MixDevice(GraphicsDevice* made) : device(made)
    {
        buffer = device->CreateVertexBuffer();
        BlendStateDescription description = {};
        blend = device->CreateBlendState(description);
    }
    // The buffer is deleted through the device, so it has to go first. A benchmark that runs its
    // own consumer thread joins it before this destructor runs, since that thread still draws with
    // both.
    ~MixDevice()
    {
        device->DeleteBuffer(buffer);
        DeleteTagged(device, kGraphicsDeviceCategory);
    }
    GraphicsDevice* device;
    DeviceBuffer* buffer;
    const DeviceBlendState* blend;
    MixInputs in;
};

ThreadedGraphicsDevice* MakeThreadedNullDevice()
{
    // Comes before the creation call, which is asked for a render thread; the cast below relies on
    // getting a ThreadedGraphicsDevice back.
    InstallThreadedGraphicsDevice();
    return static_cast<ThreadedGraphicsDevice*>(CreateGraphicsDeviceOfType(kDeviceTypeNull, kDeviceFlagRenderThread));
}

void RecordMix(GraphicsDevice& device, const MixInputs& in, DeviceBuffer* buffer, const DeviceBlendState* blend)
{
    device.SetWorldMatrix(in.world);
    device.SetViewport(in.viewport);
    device.SetBlendState(blend);
    device.DrawBuffers(&buffer, 1, &in.stream, 2, in.ranges, &in.layout, 0);
}

void BM_CommandMix_ThreadedDevice(benchmark::State& state)
{
    MixDevice mix(MakeThreadedNullDevice());
    for (auto _ : state)
        RecordMix(*mix.device, mix.in, mix.buffer, mix.blend);
    // The timer stops when the loop ends, so this wait is not in the figure. It lets the render
    // thread finish the recorded commands before mix deletes the buffer they draw with.
    mix.device->FinishAndWait();
    state.SetItemsProcessed(state.iterations() * kCommandsPerMix);
}
BENCHMARK(BM_CommandMix_ThreadedDevice);

void BM_CommandMix_DirectNullDevice(benchmark::State& state)
{
    MixDevice mix(CreateNullGraphicsDevice());
    for (auto _ : state)
        RecordMix(*mix.device, mix.in, mix.buffer, mix.blend);
    state.SetItemsProcessed(state.iterations() * kCommandsPerMix);
}
BENCHMARK(BM_CommandMix_DirectNullDevice);

// The peers carry one tagged struct per command, big enough for a matrix.
struct TaggedCommand
{
    uint32_t id;
    uint32_t count;
    const void* pointer;
    // One payload at a time, chosen by id: the matrix, the viewport or the two draw ranges. The
    // blend state and the buffer travel in pointer instead, and the queue does not own them.
    union {
        Matrix4x4 matrix;
        RectInt rect;
        DeviceDrawRange ranges[2];
    };
    // Starts the union with ranges as its active member, so a command that carries no payload,
    // such as the stop command, can still be copied through a queue.
    TaggedCommand() : id(0), count(0), pointer(nullptr), ranges{} {}
};

// Runs on the consumer thread. The stream and the layout are read from in, not from the command,
// so in must stay alive and unchanged until that thread is joined.
void ExecuteTagged(GraphicsDevice& device, const TaggedCommand& c, const MixInputs& in)
{
    switch (c.id)
    {
    case 10018:
        device.SetWorldMatrix(c.matrix);
        break;
    case 10027:
        device.SetViewport(c.rect);
        break;
    case 10013:
        device.SetBlendState(static_cast<const DeviceBlendState*>(c.pointer));
        break;
    case 10115: {
        // PushMix stores the buffer as a const void pointer; the const is cast away because
        // DrawBuffers is given the address of a pointer to a non-const buffer.
        DeviceBuffer* buffer = const_cast<DeviceBuffer*>(static_cast<const DeviceBuffer*>(c.pointer));
        device.DrawBuffers(&buffer, 1, &in.stream, 2, c.ranges, &in.layout, 0);
        break;
    }
    default:
        break;
    }
}

// Sends the commands of RecordMix in the same order, with ids that must match the cases in
// ExecuteTagged. One local command is reused for all four, so push has to copy it before
// returning. Fields not set again keep their old values: the draw command replaces the blend
// pointer with the buffer.
template <typename Push>
void PushMix(Push&& push, const MixInputs& in, DeviceBuffer* buffer, const DeviceBlendState* blend)
{
    TaggedCommand c;
    c.id = 10018;
    c.matrix = in.world;
    push(c);
    c.id = 10027;
    c.rect = in.viewport;
    push(c);
    c.id = 10013;
    c.pointer = blend;
    push(c);
    c.id = 10115;
    c.pointer = buffer;
    c.ranges[0] = in.ranges[0];
    c.ranges[1] = in.ranges[1];
    push(c);
}

// Differs from the four command ids and from the default id 0, so the consumers can test for it
// before they call ExecuteTagged.
constexpr uint32_t kStopId = 1;

void BM_CommandMix_ReaderWriterQueue(benchmark::State& state)
{
    MixDevice mix(CreateNullGraphicsDevice());
    GraphicsDevice* device = mix.device;
    const MixInputs& in = mix.in;
    DeviceBuffer* buffer = mix.buffer;
    const DeviceBlendState* blend = mix.blend;
    // The size is a starting capacity: enqueue allocates more room when the queue is full, so the
    // producer does not wait for a slow consumer. The queue allows one producer and one consumer,
    // here the benchmark thread and the thread below.
    moodycamel::BlockingReaderWriterQueue<TaggedCommand> queue(65536);
    std::thread consumer([&] {
        TaggedCommand c;
        for (;;)
        {
            queue.wait_dequeue(c);
            if (c.id == kStopId)
                return;
            ExecuteTagged(*device, c, in);
        }
    });
    for (auto _ : state)
        PushMix([&](const TaggedCommand& c) { queue.enqueue(c); }, in, buffer, blend);
    TaggedCommand stop;
    stop.id = kStopId;
    // The queue keeps its order, so the consumer executes all earlier commands before it meets the
    // stop and returns. Without it, join would wait forever on a thread blocked in wait_dequeue.
    queue.enqueue(stop);
    consumer.join();
    state.SetItemsProcessed(state.iterations() * kCommandsPerMix);
}
BENCHMARK(BM_CommandMix_ReaderWriterQueue);

void BM_CommandMix_BoostSpscQueue(benchmark::State& state)
{
    MixDevice mix(CreateNullGraphicsDevice());
    GraphicsDevice* device = mix.device;
    const MixInputs& in = mix.in;
    DeviceBuffer* buffer = mix.buffer;
    const DeviceBlendState* blend = mix.blend;
    // With a compile-time capacity the elements are stored inside the queue object. On a 64-bit
    // target the 16 bytes ahead of the union alone come to 1 MB for 65536 commands, so the queue
    // goes on the heap and not on the stack.
    auto* queue = new boost::lockfree::spsc_queue<TaggedCommand, boost::lockfree::capacity<65536>>();
    std::thread consumer([&] {
        TaggedCommand c;
        for (;;)
        {
            // pop does not block: it returns false on an empty queue, and the thread yields and
            // tries again.
            if (!queue->pop(c))
            {
                std::this_thread::yield();
                continue;
            }
            if (c.id == kStopId)
                return;
            ExecuteTagged(*device, c, in);
        }
    });
    auto push = [&](const TaggedCommand& c) {
        // This queue cannot grow. When it is full, push returns false and the producer yields
        // until the consumer has made room, so a slow consumer shows up in the recording time.
        while (!queue->push(c))
            std::this_thread::yield();
    };
    for (auto _ : state)
        PushMix(push, in, buffer, blend);
    TaggedCommand stop;
    stop.id = kStopId;
    push(stop);
    consumer.join();
    delete queue;
    state.SetItemsProcessed(state.iterations() * kCommandsPerMix);
}
BENCHMARK(BM_CommandMix_BoostSpscQueue);

// ---- Command-list replay: a recorded list of the mix, played on the render
// thread, beside the same calls kept as std::function objects and replayed on
// one thread. Per command.

constexpr int kListMixes = 1024;
// One iteration replays 8 * 1024 mixes, which is 32768 commands, so the single FinishAndWait at
// its end is spread over many commands.
constexpr int kPlaysPerRound = 8;

void BM_ListReplay_ThreadedDevice(benchmark::State& state)
{
    MixDevice mix(MakeThreadedNullDevice());
    auto* device = static_cast<ThreadedGraphicsDevice*>(mix.device);
    device->BeginCommandList();
    for (int i = 0; i < kListMixes; ++i)
        RecordMix(*device, mix.in, mix.buffer, mix.blend);
    CommandList* list = nullptr;
    // On failure there is no list to play or release; mix still deletes the buffer and the device
    // on return.
    if (!device->EndCommandList(list))
    {
        state.SkipWithError("the list could not be recorded");
        return;
    }
    // The first play decodes the list.
    device->PlayCommandList(list);
    // Waits for that first play, so its decoding is over before the timed loop starts.
    device->FinishAndWait();
    for (auto _ : state)
    {
        for (int play = 0; play < kPlaysPerRound; ++play)
            device->PlayCommandList(list);
        device->FinishAndWait();
    }
    // Released while the device still exists; mix deletes the device when the function returns.
    list->Release();
    state.SetItemsProcessed(state.iterations() * kPlaysPerRound * kListMixes * kCommandsPerMix);
}
BENCHMARK(BM_ListReplay_ThreadedDevice)->Unit(benchmark::kMicrosecond);

void BM_ListReplay_StdFunctionVector(benchmark::State& state)
{
    MixDevice mix(CreateNullGraphicsDevice());
    GraphicsDevice* device = mix.device;
    const MixInputs& in = mix.in;
    std::vector<std::function<void()>> list;
    list.reserve(size_t(kListMixes) * kCommandsPerMix);
    for (int i = 0; i < kListMixes; ++i)
    {
        // Each call keeps its own copy of its arguments, as a record does.
        list.emplace_back([device, world = in.world] { device->SetWorldMatrix(world); });
        list.emplace_back([device, rect = in.viewport] { device->SetViewport(rect); });
        list.emplace_back([device, blend = mix.blend] { device->SetBlendState(blend); });
        // mutable makes the captured buffer pointer non-const inside the call, so its address can
        // be passed as a DeviceBuffer**. The layout is captured by address and stays valid because
        // mix is declared before the list and so outlives it.
        list.emplace_back([device, buffer = mix.buffer, stream = in.stream, r0 = in.ranges[0], r1 = in.ranges[1],
                           layout = &in.layout]() mutable {
            const DeviceDrawRange ranges[2] = {r0, r1};
            device->DrawBuffers(&buffer, 1, &stream, 2, ranges, layout, 0);
        });
    }
    for (auto _ : state)
        for (int play = 0; play < kPlaysPerRound; ++play)
            for (const std::function<void()>& call : list)
                call();
    state.SetItemsProcessed(state.iterations() * kPlaysPerRound * kListMixes * kCommandsPerMix);
}
BENCHMARK(BM_ListReplay_StdFunctionVector)->Unit(benchmark::kMicrosecond);

// ---- Reply round trips.

void BM_Reply_FinishAndWait(benchmark::State& state)
{
    ThreadedGraphicsDevice* device = MakeThreadedNullDevice();
    for (auto _ : state)
        device->FinishAndWait();
    DeleteTagged(device, kGraphicsDeviceCategory);
}
BENCHMARK(BM_Reply_FinishAndWait);

void BM_Reply_ReadPixels(benchmark::State& state)
{
    ThreadedGraphicsDevice* device = MakeThreadedNullDevice();
    for (auto _ : state)
        benchmark::DoNotOptimize(device->ReadPixels(0, 0, 1, 1, 0));
    DeleteTagged(device, kGraphicsDeviceCategory);
}
BENCHMARK(BM_Reply_ReadPixels);

// One mutex and one condition variable carry both directions: turn 1 is a request and turn 0 its
// reply. Each iteration sets 1 and sleeps until the other thread has set 0 again, so two thread
// wake-ups are typical per round trip.
void BM_Reply_ConditionVariablePingPong(benchmark::State& state)
{
    std::mutex lock;
    std::condition_variable wake;
    int turn = 0;
    bool stop = false;
    std::thread other([&] {
        std::unique_lock<std::mutex> guard(lock);
        for (;;)
        {
            // The predicate is tested before sleeping, so a request made before this thread first
            // waits is not lost. Waiting also releases the mutex, which lets the benchmark thread
            // see the reply.
            wake.wait(guard, [&] { return turn == 1 || stop; });
            if (stop)
                return;
            turn = 0;
            wake.notify_all();
        }
    });
    for (auto _ : state)
    {
        std::unique_lock<std::mutex> guard(lock);
        turn = 1;
        wake.notify_all();
        wake.wait(guard, [&] { return turn == 0; });
    }
    {
        // stop is set under the mutex so that it cannot change between the other thread's
        // predicate test and its sleep. Otherwise the notify could fall into that gap and join
        // would never return.
        std::lock_guard<std::mutex> guard(lock);
        stop = true;
    }
    wake.notify_all();
    other.join();
}
BENCHMARK(BM_Reply_ConditionVariablePingPong);

// libstdc++'s semaphores wait on a futex.
void BM_Reply_FutexSemaphorePingPong(benchmark::State& state)
{
    std::binary_semaphore request(0), reply(0);
    std::atomic<bool> stop{false};
    std::thread other([&] {
        for (;;)
        {
            request.acquire();
            if (stop.load())
                return;
            reply.release();
        }
    });
    for (auto _ : state)
    {
        request.release();
        reply.acquire();
    }
    // The flag is set before the release that wakes the thread. In the other order the thread
    // could read false, send a reply and block again in acquire, and join would hang.
    stop.store(true);
    request.release();
    other.join();
}
BENCHMARK(BM_Reply_FutexSemaphorePingPong);

// ---- Streamed uploads through the ring.

// Ours: the pixels copied into the command ring and the wait until the render
// thread has taken them.
void BM_Upload_StreamedTexture(benchmark::State& state)
{
    ThreadedGraphicsDevice* device = MakeThreadedNullDevice();
    // The argument counts MiB: 64 << 20 is 67108864 bytes. A 32-bit count holds arguments up to
    // 4095.
    const uint32_t bytes = uint32_t(state.range(0)) << 20;
    std::vector<uint8_t> pixels(bytes, 7);
    TextureUploadParameters parameters = {};
    parameters.dataSize = bytes;
    for (auto _ : state)
    {
        device->UploadTexture2D(1, parameters, pixels.data());
        device->FinishAndWait();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    DeleteTagged(device, kGraphicsDeviceCategory);
}
BENCHMARK(BM_Upload_StreamedTexture)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

// The peer: the same bytes copied into a buffer another thread takes, and the
// same wait until that thread has taken them (a futex semaphore round trip).
void BM_Upload_MemcpyHandOff(benchmark::State& state)
{
    const size_t bytes = size_t(state.range(0)) << 20;
    std::vector<uint8_t> from(bytes, 7), to(bytes);
    std::binary_semaphore handed(0), taken(0);
    std::atomic<bool> stop{false};
    std::thread consumer([&] {
        for (;;)
        {
            handed.acquire();
            if (stop.load())
                return;
            // Touches just the last byte; the cost of moving the data is the memcpy on the
            // benchmark thread. The index needs a non-empty buffer, which arguments of 1 and more
            // give.
            benchmark::DoNotOptimize(to[bytes - 1]);
            taken.release();
        }
    });
    for (auto _ : state)
    {
        std::memcpy(to.data(), from.data(), bytes);
        handed.release();
        // The next memcpy writes the same buffer, so it must not start before the consumer has
        // finished reading.
        taken.acquire();
    }
    stop.store(true);
    handed.release();
    consumer.join();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_Upload_MemcpyHandOff)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

// A bound, not a peer: the copy alone, without the hand-off to another thread.
void BM_Upload_MemcpyBound(benchmark::State& state)
{
    const size_t bytes = size_t(state.range(0)) << 20;
    std::vector<uint8_t> from(bytes, 7), to(bytes);
    for (auto _ : state)
    {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_Upload_MemcpyBound)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

// ---- Blend-state cache hits, keyed by the description's bytes.

std::vector<BlendStateDescription> MakeDescriptions()
{
    std::vector<BlendStateDescription> descriptions(64);
    for (size_t i = 0; i < descriptions.size(); ++i)
    {
        std::memset(&descriptions[i], 0, sizeof(BlendStateDescription));
        // Makes the 64 descriptions differ: for i = 13, target 5 gets source colour 13 and target
        // 0 gets write mask 1. For i above 0, the one non-zero source colour is i itself.
        descriptions[i].targets[i % 8].sourceColor = uint8_t(i);
        descriptions[i].targets[0].writeMask = uint8_t(i / 8);
    }
    return descriptions;
}

void BM_BlendCacheHit_ThreadedDevice(benchmark::State& state)
{
    InstallThreadedGraphicsDevice();
    auto* device = static_cast<ThreadedGraphicsDevice*>(
        CreateGraphicsDeviceOfType(kDeviceTypeNull, kDeviceFlagRenderThread | kDeviceFlagRecordOnly));
    const std::vector<BlendStateDescription> descriptions = MakeDescriptions();
    // Creates all 64 states before timing, so the loop asks for descriptions the device has
    // already been given.
    for (const auto& d : descriptions)
        device->CreateBlendState(d);
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(device->CreateBlendState(descriptions[i++ & 63]));
    DeleteTagged(device, kGraphicsDeviceCategory);
}
BENCHMARK(BM_BlendCacheHit_ThreadedDevice);

// The peers key their maps by the description's bytes in a fixed-size key, as
// the cache does: the key is copied from the description per look-up, with no
// string made. The standard map hashes with the cache's own hasher, abseil's
// map with its own hash over the bytes.
using BlendKey = StateObjectKey<sizeof(BlendStateDescription)>;

BlendKey KeyOf(const BlendStateDescription& d)
{
    BlendKey key;
    std::memcpy(key.bytes, &d, sizeof(d));
    return key;
}

struct AbslBlendKeyHash
{
    size_t operator()(const BlendKey& key) const
    {
        // The view is given an explicit length because the key is binary and mostly zero bytes; a
        // length found by searching for a terminator would stop at the first zero. It refers to
        // the key's bytes without copying them.
        return absl::Hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(key.bytes), sizeof key.bytes));
    }
};

void BM_BlendCacheHit_UnorderedMap(benchmark::State& state)
{
    const std::vector<BlendStateDescription> descriptions = MakeDescriptions();
    std::unordered_map<BlendKey, int, StateObjectKeyHasher> map;
    for (size_t i = 0; i < descriptions.size(); ++i)
        map.emplace(KeyOf(descriptions[i]), int(i));
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(map.find(KeyOf(descriptions[i++ & 63])));
}
BENCHMARK(BM_BlendCacheHit_UnorderedMap);

void BM_BlendCacheHit_AbslFlatHashMap(benchmark::State& state)
{
    const std::vector<BlendStateDescription> descriptions = MakeDescriptions();
    absl::flat_hash_map<BlendKey, int, AbslBlendKeyHash> map;
    for (size_t i = 0; i < descriptions.size(); ++i)
        map.emplace(KeyOf(descriptions[i]), int(i));
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(map.find(KeyOf(descriptions[i++ & 63])));
}
BENCHMARK(BM_BlendCacheHit_AbslFlatHashMap);

} // namespace
