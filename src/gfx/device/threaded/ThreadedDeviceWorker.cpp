/*
 * Runs the render thread's side of the threaded device: it takes command ids from the current
 * ring, decodes the pieces behind them and calls the real device. ExecuteCommand tries the
 * hand-made layouts in ExecuteSpecial first, then a switch generated from the operation list. A
 * play record lays a nested ring over a list's bytes; the first complete play leaves a table of
 * handlers in the list, and later plays run that table without decoding ids. Reader and writer
 * share nothing but the order and size of the pieces, so a record has to be read to its end even
 * when there is no device to call.
 */
#include "gfx/device/threaded/ThreadedDeviceWorker.h"

#include "app/FatalError.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/text/TextUtilities.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/DeviceProgram.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/threaded/CommandList.h"
#include "gfx/device/threaded/ThreadedCommands.h"
#include "gfx/device/threaded/ThreadedDynamicVertexBuffer.h"
#include "gfx/device/threaded/ThreadedGraphicsDevice.h"
#include "gfx/device/threaded/ThreadedResources.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <tuple>
#include <utility>

namespace {

// Given to LogMessage after __FILE__ in place of __LINE__, so the logged number does not move when
// the file is edited.
constexpr int kUnknownCommandLine = 1;
constexpr int kBufferRangeLine = 2;
constexpr int kRingDesyncLine = 3;
constexpr uint32_t kRenderThreadTempAllocatorSize = 0x40000;

// The records with a layout or an effect of their own (ExecuteSpecial); the
// test is a bit table, so that the common records skip that switch.
constexpr bool IsSpecialThreadedCommand(uint32_t id)
{
    // An id handled in ExecuteSpecial has to be listed here as well, because ExecuteRecord asks
    // this test first and would otherwise go straight to the generic switch. An id listed here
    // without a case there still works: ExecuteSpecial answers kNotSpecial and the generic switch
    // is tried. LearnRecord, however, does not look for a generic handler for a listed id.
    switch (id)
    {
    case 10109: case 10110: case 10111: case 10112: case 10113: case 10115: case 10032: case 10038:
    case 10052: case 10053: case 10054: case 10055: case 10069: case 10070: case 10072: case 10073: case 10071:
    case 10074: case 10076: case 10093: case 10095: case 10096: case 10143: case 10150: case 10151: case 10153:
    case 10154: case 10157: case 10159: case 10034: case 10035: case 10036: case 10077: case 10193: case 10195:
    case 10198: case 10202: case 10174: case 10175: case 10176: case 10177: case kCommandDynamicDraw:
    case kCommandDynamicDrawChunk: case 10098: case 10009: case 10010: case 10011: case 10012: case 10056:
    case 10057: case 10127: case 10129: case 10081: case 10082: case 10083: case kCommandFrameFence:
    case kCommandStatsSnapshot: case 10100: case 10101: case kCommandQuit: case kCommandReleaseDevice:
    case kCommandReacquireDevice: case kCommandSwitchRing: case kCommandReturnRing: case kCommandPlayList:
    case kCommandEndList: case kCommandDrainPrograms: case 10260:
        return true;
    default:
        return false;
    }
}

} // namespace

ThreadedDeviceWorker::ThreadedDeviceWorker(CommandRingBuffer* mainRing)
    : m_Scratch(kThreadedScratchCategory), m_Groups(kThreadedScratchCategory),
      m_Handles(kThreadedScratchCategory), m_CurrentRing(mainRing), m_MainRing(mainRing)
{
    // m_Valid gathers the outcome of the reply semaphore, the indexed semaphores and the request
    // queue; one failure leaves it false.
    m_Valid = m_Reply.Create();
    // Create() stands left of the && so that it runs for the remaining semaphores even after one
    // has failed.
    for (Semaphore& semaphore : m_Semaphores)
        m_Valid = semaphore.Create() && m_Valid;
    m_Requests = LockFreeQueue::Create();
    m_Valid = m_Valid && m_Requests;
    // Raw storage for kMaxListDepth rings, 64-byte aligned and filled by placement new below. The
    // destructor therefore runs the rings' destructors by hand before it frees the block.
    m_NestedRings = static_cast<CommandRingBuffer*>(
        AllocateTagged(sizeof(CommandRingBuffer) * kMaxListDepth, kThreadedProxyCategory, 64, __FILE__, __LINE__));
    for (int i = 0; i < kMaxListDepth; ++i)
        new (&m_NestedRings[i]) CommandRingBuffer();
    // Signalled at construction, before StartDeviceWorker can start a thread with this worker, and
    // only when everything above was created.
    if (m_Valid)
        m_Semaphores[kSemaphoreStarted].Signal();
}

ThreadedDeviceWorker::~ThreadedDeviceWorker()
{
    // The thread is joined before anything else goes, since Run uses the rings, the queue and the
    // device until it returns.
    if (m_RenderThread)
    {
        m_RenderThread->WaitForExit(true);
        DeleteTagged(m_RenderThread, kGraphicsDeviceCategory);
        m_RenderThread = nullptr;
    }
    if (m_RealDevice)
    {
        // Reached with or without a render thread. RenderThreadMain gives up ownership before it
        // returns, so the thread that runs this destructor records itself as the device's thread
        // and then destroys the device.
        RecordGraphicsDeviceThread();
        DestroyRenderThreadDevice();
        m_RealDevice = nullptr;
    }
    for (int i = 0; i < kMaxListDepth; ++i)
        m_NestedRings[i].~CommandRingBuffer();
    FreeTagged(m_NestedRings, kThreadedProxyCategory);
    if (m_Requests)
        LockFreeQueue::Destroy(m_Requests);
}

void ThreadedDeviceWorker::Desync(const char* what, uint32_t id)
{
    // Logged once: the run ends here, since whatever the reader would take next
    // as a command (pointers among it) is not one.
    LogMessage(FormatString("Render thread out of step with its command stream: %s (command %u).", what, id).c_str(), 0,
               __FILE__, kRingDesyncLine, 1);
    ShowFatalErrorAndExit("The render thread lost track of its commands.");
}

void ThreadedDeviceWorker::OnUnknownCommand(uint32_t previousId, uint32_t id, CommandRingBuffer&)
{
    // An id can be unknown because the record before it was read with the wrong length, so the
    // message names that record too.
    LogMessage(FormatString("Unknown render command %u after command %u.", id, previousId).c_str(), 0, __FILE__,
               kUnknownCommandLine, 1);
    ShowFatalErrorAndExit("The render thread received an unknown command.");
}

void ThreadedDeviceWorker::Wait(Semaphore& semaphore)
{
    // The semaphore itself repeats interrupted waits.
    semaphore.Wait();
}

void ThreadedDeviceWorker::WaitForReply()
{
    Wait(m_Reply);
}

void ThreadedDeviceWorker::WaitForFrame(int32_t frame)
{
    // The counter is tested again after each wake, because a fence signals once per frame: with
    // the counter at 7 and frame 9, the loop waits until fences have made it 9. A signal left from
    // an earlier fence only costs another turn, and a frame already reached returns without
    // waiting.
    while (GetFrameCounter() - frame < 0)
        Wait(m_Semaphores[kSemaphoreFrame]);
}

void ThreadedDeviceWorker::WaitForSignal(int index)
{
    Wait(m_Semaphores[index]);
}

void ThreadedDeviceWorker::WaitForSignalPumpingMessages(int index)
{
    Wait(m_Semaphores[index]);
}

void ThreadedDeviceWorker::Signal(int index)
{
    m_Semaphores[index].Signal();
}

void ThreadedDeviceWorker::SignalReply()
{
    m_Reply.Signal();
}

void ThreadedDeviceWorker::PushProgramRequest(ProgramRequest* request)
{
    // The node is allocated here and freed by DrainProgramRequests. Only the request's address
    // travels in it, so the request itself has to stay alive until its done semaphore is
    // signalled.
    auto* node = static_cast<LockFreeQueueNode*>(
        AllocateTagged(sizeof(LockFreeQueueNode), kQueueNodeCategory, 16, __FILE__, __LINE__));
    node->next = nullptr;
    LockFreeQueue::WritePayload(node, 0, reinterpret_cast<uintptr_t>(request));
    m_Requests->Enqueue(node);
}

void ThreadedDeviceWorker::DrainProgramRequests(GraphicsDevice& device)
{
    // Empties the queue rather than taking one request, so a later drain record may find nothing
    // to do.
    while (LockFreeQueueNode* node = m_Requests->Dequeue())
    {
        auto* request = reinterpret_cast<ProgramRequest*>(LockFreeQueue::ReadPayload(node, 0));
        FreeTagged(node, kQueueNodeCategory);
        // A request that names an output goes to CreateProgram, which gets that object by
        // reference; one without goes to CreateGpuProgram. Either answer lands in result.
        request->result = request->output
                              ? device.CreateProgram(request->kind, request->bytes, request->size, *request->output)
                              : device.CreateGpuProgram(request->kind, request->bytes, request->size);
        // This is the last touch of the request: once signalled, the waiter may destroy it, so the
        // result has to be stored before.
        request->done.Signal();
    }
}

void ThreadedDeviceWorker::CopyStatsSnapshot(GraphicsFrameStats& out)
{
    // The stats snapshot record holds the same lock while it fills m_StatsSnapshot, so the copy
    // cannot mix two snapshots.
    ScopedLock lock(m_StatsLock);
    out = m_StatsSnapshot;
}

void ThreadedDeviceWorker::Run()
{
    // Judged once, from the ring the worker starts on. A worker that starts on another kind of
    // ring leaves out the periodic publishing below.
    const bool owning = m_CurrentRing->GetMode() == CommandRingBuffer::kModeRing;
    int count = 0;
    while (!m_Quit)
    {
        // Looked up anew on each turn, because the command before may have switched rings, begun a
        // list or ended one.
        CommandRingBuffer& ring = *m_CurrentRing;
        ExecuteCommand(ring);
        // A list being played has no writer to give room back to.
        if (owning && ring.GetMode() != CommandRingBuffer::kModeExternal && ++count == kCommandsPerPublish)
        {
            // Publishes the read position for a batch of commands at once. Without it, a long run
            // of records that do not publish by themselves would keep the writer from reusing
            // their room.
            ring.CommitRead();
            count = 0;
        }
    }
}

namespace {

// Names what a piece becomes once loaded: a const T& argument is held as a T by value, a handle as
// the pointer itself.
template <typename T> struct StoredPiece
{
    using Type = typename CommandPiece<T>::Stored;
};

// Reads each piece in order (braced initialisation evaluates left to right)
// and calls the real operation with proxies resolved.
template <typename... A, size_t... I>
void CallWithPieces(GraphicsDevice& device, void (GraphicsDevice::*operation)(A...),
                    std::tuple<typename StoredPiece<A>::Type...>& values, std::index_sequence<I...>)
{
    (device.*operation)(ResolveProxy(std::get<I>(values))...);
}

// One piece of the given traits, in place; a default value once the ring fails.
template <typename Piece> typename Piece::Stored LoadPieceAs(CommandRingBuffer& ring, bool& ok)
{
    // One failed piece clears ok and later pieces do not set it back, so callers test it once,
    // after the whole tuple is built.
    const void* place = ring.Consume(Piece::kSize);
    if (!place)
    {
        ok = false;
        return typename Piece::Stored{};
    }
    return Piece::Load(place);
}

} // namespace

template <typename... A> bool ReadPieces(CommandRingBuffer& ring, std::tuple<typename StoredPiece<A>::Type...>& out)
{
    // The tuple is filled even on failure, with default values for the missing pieces, so the
    // caller has to look at the answer before it uses them.
    bool ok = true;
    out = std::tuple<typename StoredPiece<A>::Type...>{LoadPieceAs<CommandPiece<A>>(ring, ok)...};
    return ok;
}

template <typename R, typename... A, size_t... I>
void CallWithReplyPieces(GraphicsDevice& device, R (GraphicsDevice::*operation)(A...),
                         std::tuple<typename ReplyPiece<A>::Stored...>& values, void* result, std::index_sequence<I...>)
{
    // ResolveProxy works on the stored form, and PassReplyPiece then turns an address back into
    // the reference the operation takes: an int32_t& argument, for example, travels as an int32_t*
    // and is dereferenced here, so the operation writes into the waiting caller's variable.
    if constexpr (std::is_void_v<R>)
        (device.*operation)(PassReplyPiece<A>(ResolveProxy(std::get<I>(values)))...);
    else
    {
        R answer = (device.*operation)(PassReplyPiece<A>(ResolveProxy(std::get<I>(values)))...);
        // result points into the caller's memory. ExecuteCommand signals the reply only after this
        // copy, so the caller wakes to a finished answer.
        std::memcpy(result, &answer, sizeof(R));
    }
}

// The records that the client writes without a hand-made layout: the pieces
// by value, or for a reply record by value or address with the result
// location last.
template <uint32_t Id, typename R, typename... A>
static bool ExecuteGeneric(GraphicsDevice* device, R (GraphicsDevice::*operation)(A...), CommandRingBuffer& ring)
{
    // The layout is settled at compile time. A reply record with a result, or with arguments that
    // cannot travel by value, uses reply pieces. A void operation whose arguments all travel by
    // value uses plain pieces, whether or not its id is a reply. Anything else has no generic
    // layout and is refused.
    if constexpr (IsReplyThreadedCommand(Id) && (!std::is_void_v<R> || !kAllRecordable<A...>))
    {
        bool ok = true;
        std::tuple<typename ReplyPiece<A>::Stored...> values{LoadPieceAs<ReplyPiece<A>>(ring, ok)...};
        void* result = nullptr;
        // The result address follows the arguments. A null one counts as a broken record, since
        // the answer is copied through it.
        if constexpr (!std::is_void_v<R>)
            ok = ok && ring.Read(result) && result;
        if (!ok)
            return false;
        if (device)
            CallWithReplyPieces<R, A...>(*device, operation, values, result, std::index_sequence_for<A...>{});
        else if constexpr (!std::is_void_v<R>)
        {
            // Without a device the waiting caller still gets a defined answer, such as 0, false or
            // null.
            const R none{};
            std::memcpy(result, &none, sizeof(R));
        }
        return true;
    }
    else if constexpr (std::is_void_v<R> && kAllRecordable<A...>)
    {
        // Built in place, piece by piece in order (braced initialisation).
        bool ok = true;
        std::tuple<typename StoredPiece<A>::Type...> values{LoadPieceAs<CommandPiece<A>>(ring, ok)...};
        if (!ok)
            return false;
        // The pieces are already consumed at this point, so without a device the record is dropped
        // and the ring stays in step.
        if (device)
            CallWithPieces<A...>(*device, operation, values, std::index_sequence_for<A...>{});
        return true;
    }
    else
        return false;
}

// ---- Decoded command lists.
//
// A list's bytes never change between plays except for the patched values,
// which land on the same offsets each time, so after its first play the list
// keeps where each record's payload lies. A later play calls, for each
// record, a handler that reads the pieces straight from their offsets; a
// record with a layout of its own goes through the ring reader, placed at
// its payload.

namespace {

template <typename... A> struct PieceOffsets
{
    // The trailing zero keeps the array from being empty for an operation without arguments.
    static constexpr uint32_t kSizes[] = {CommandPiece<A>::kSize..., 0u};
    static constexpr uint32_t At(size_t index)
    {
        // Adds up the sizes of the pieces before the one asked for: for the arguments bool, void*
        // and float the offsets are 0, 4 and 12. That holds only while the pieces lie end to end,
        // which LearnRecord checks by comparing their total with the bytes the record really took.
        uint32_t offset = 0;
        for (size_t i = 0; i < index; ++i)
            offset += kSizes[i];
        return offset;
    }
};

// A record passed by reference is used where it lies when its alignment
// allows (the list's data is aligned and pieces sit at 4-byte offsets); the
// rest are copied out.
template <typename A> decltype(auto) PieceInPlace(const uint8_t* place)
{
    using Piece = CommandPiece<A>;
    // A record made of floats has an alignment of 4 and is used in place. One that holds a pointer
    // needs 8, which a piece at offset 4 would not meet, so Load copies it out.
    if constexpr (std::is_reference_v<A> && alignof(typename Piece::Stored) <= 4)
        return *std::launder(reinterpret_cast<const typename Piece::Stored*>(place));
    else
        return Piece::Load(place);
}

template <auto Operation, typename... A, size_t... I>
void CallFromPayload(GraphicsDevice& device, [[maybe_unused]] const uint8_t* payload, std::index_sequence<I...>)
{
    (device.*Operation)(ResolveProxy(PieceInPlace<A>(payload + PieceOffsets<A...>::At(I)))...);
}

template <auto Operation, typename... A>
bool ReplayGenericRecord(ThreadedDeviceWorker& worker, const CommandListEntry& entry, uint8_t* data)
{
    // No ring position moves here, so without a device there is nothing to skip.
    if (GraphicsDevice* device = worker.GetRealDevice())
        CallFromPayload<Operation, A...>(*device, data + entry.offset, std::index_sequence_for<A...>{});
    return true;
}

// The handler for the records that ExecuteGeneric reads as plain pieces;
// null for the others (replies with results or addresses).
template <auto Operation, typename R, typename... A>
CommandReplayHandler GenericReplayHandler(R (GraphicsDevice::*)(A...), uint32_t& size)
{
    if constexpr (std::is_void_v<R> && kAllRecordable<A...>)
    {
        // size is set only together with a handler; LearnRecord compares it with the recorded
        // payload before it uses the handler.
        size = kPayloadSize<A...>;
        return &ReplayGenericRecord<Operation, A...>;
    }
    else
        return nullptr;
}

// The two switches over the operations (this lookup and ExecuteRecord) each
// define THREADED_EXECUTE_COMMAND as their case for an operation the ring
// carries as a generic record; the other operations expand to nothing.
#define THREADED_EXECUTE_DIRECT(command, Name)
#define THREADED_EXECUTE_LOCAL(command, Name)
#define THREADED_EXECUTE_CUSTOM(command, Name)
#define THREADED_EXECUTE_INHERIT(command, Name)
// Pastes the operation's threading word onto the macro name, so COMMAND yields a case in the
// switch being built, while DIRECT, LOCAL, CUSTOM and INHERIT yield nothing.
#define GRAPHICS_DEVICE_OPERATION(body, threading, command, Result, Name, Parameters, Arguments) \
    THREADED_EXECUTE_##threading(command, Name)

CommandReplayHandler FindGenericReplayHandler(uint32_t id, uint32_t& size)
{
    // Expands the same operation list as the switch in ExecuteRecord, so both know the same ids.
    // An id missing there, or an operation that returns a value or takes arguments by address,
    // gives null, and LearnRecord then falls back to the ring reader.
    switch (id)
    {
#define THREADED_EXECUTE_COMMAND(command, Name) \
    case command:                              \
        return GenericReplayHandler<&GraphicsDevice::Name>(&GraphicsDevice::Name, size);
#include "gfx/device/GraphicsDeviceOperations.h"
#undef THREADED_EXECUTE_COMMAND
    default:
        return nullptr;
    }
}

bool ReplayRecordThroughRing(ThreadedDeviceWorker& worker, const CommandListEntry& entry, uint8_t*)
{
    // Fits the member function to the handler signature. The data pointer is not needed, because
    // the nested ring already spans the same bytes.
    return worker.ReplayThroughRing(entry);
}

// The draw of a buffer set, the commonest record with a layout of its own:
// counts, layout and flags, then per stream its buffer and description, then
// the ranges in place. The payload size the counts give.
constexpr uint32_t kDrawBuffersHead = 4 + 4 + 8 + 4;
// The head adds up to 20 bytes, so the first stream lies at payload + 20 and each further one
// kDrawBuffersStream bytes on.
constexpr uint32_t kDrawBuffersStream = 8 + sizeof(DeviceVertexStream);

// Needs at least the head to be present, since it reads the first two words. Both counts are
// limited as the ring reader for 10115 limits them: at most 8 streams, and a negative count as
// none. Two streams and three ranges give 20 + 2 * kDrawBuffersStream + 3 *
// sizeof(DeviceDrawRange).
uint32_t DrawBuffersPayloadSize(const uint8_t* payload)
{
    int32_t streamCount = 0, rangeCount = 0;
    std::memcpy(&streamCount, payload, 4);
    std::memcpy(&rangeCount, payload + 4, 4);
    return kDrawBuffersHead + uint32_t(std::clamp(streamCount, 0, 8)) * kDrawBuffersStream +
           uint32_t(std::max(rangeCount, 0)) * uint32_t(sizeof(DeviceDrawRange));
}

bool ReplayDrawBuffers(ThreadedDeviceWorker& worker, const CommandListEntry& entry, uint8_t* data)
{
    const uint8_t* payload = data + entry.offset;
    // Tested before anything is read by offset: a record whose counts do not add up to its
    // recorded size goes to the ring reader, which checks piece by piece. The head test comes
    // first because the size function reads from the head.
    if (entry.size < kDrawBuffersHead || DrawBuffersPayloadSize(payload) != entry.size)
        return worker.ReplayThroughRing(entry);
    GraphicsDevice* device = worker.GetRealDevice();
    if (!device)
        return true;
    int32_t streamCount = 0, rangeCount = 0, flags = 0;
    const VertexChannelLayout* layout = nullptr;
    std::memcpy(&streamCount, payload, 4);
    std::memcpy(&rangeCount, payload + 4, 4);
    // Copied out rather than dereferenced, because pieces are only 4-byte aligned while the
    // pointer needs 8.
    std::memcpy(&layout, payload + 8, 8);
    std::memcpy(&flags, payload + 16, 4);
    const uint8_t* place = payload + kDrawBuffersHead;
    DeviceBuffer* buffers[8] = {};
    DeviceVertexStream streams[8] = {};
    // The same limit as in DrawBuffersPayloadSize, so the loop leaves place exactly at the first
    // range.
    const int32_t streamsRead = std::clamp(streamCount, 0, 8);
    for (int32_t i = 0; i < streamsRead; ++i, place += kDrawBuffersStream)
    {
        DeviceBuffer* buffer = nullptr;
        std::memcpy(&buffer, place, 8);
        std::memcpy(&streams[i], place + 8, sizeof(DeviceVertexStream));
        // Resolved at play time: the proxy's real buffer is filled in on this thread by an earlier
        // creation record, which may not have run when the list was recorded.
        buffers[i] = ResolveBuffer(buffer);
    }
    // The ranges are used where they lie in the list's data, which the play's reference keeps
    // alive during the call.
    const auto* ranges = rangeCount > 0 ? reinterpret_cast<const DeviceDrawRange*>(place) : nullptr;
    device->DrawBuffers(buffers, streamCount, streams, rangeCount, ranges, layout, flags);
    return true;
}

} // namespace

// The render thread stores the real handle behind the client's description.
template <typename Object, typename Handle, typename Description>
ThreadedDeviceWorker::SpecialResult ThreadedDeviceWorker::CreateState(CommandRingBuffer& ring, GraphicsDevice* device,
                                                                      Handle* (GraphicsDevice::*create)(const Description&))
{
    // Only the address of the client's object travels, so the object has to stay alive until this
    // record has run. Without a device real becomes null.
    Object* object = nullptr;
    if (!ring.Read(object) || !object)
        return SpecialResult::kFailed;
    object->real = device ? (device->*create)(object->description) : nullptr;
    return SpecialResult::kDone;
}

// The pieces, then one block of variable data; the call gets the real
// device, the data and its size, and the pieces with proxies resolved.
template <typename... A, typename Call>
ThreadedDeviceWorker::SpecialResult ThreadedDeviceWorker::ReadWithData(CommandRingBuffer& ring, Call&& call)
{
    // The scalar pieces come first and are copied into the tuple, so they stay valid when the
    // block behind them is streamed into the scratch array.
    std::tuple<typename StoredPiece<A>::Type...> head;
    if (!ReadPieces<A...>(ring, head))
        return SpecialResult::kFailed;
    const void* data = nullptr;
    uint32_t size = 0;
    if (!ReadVariableData(ring, m_Scratch, data, size))
        return SpecialResult::kFailed;
    // Streamed data may give the scratch array's address even for size 0; the call gets null for
    // an empty block whatever form it came in.
    if (size == 0)
        data = nullptr;
    // Tested only after the whole record is read. The data pointer leads into the ring, the
    // scratch array or the caller's memory and is good for this call only, as the next record may
    // overwrite it.
    if (m_RealDevice)
        std::apply([&](auto&... values) { call(*m_RealDevice, data, size, ResolveProxy(values)...); }, head);
    return SpecialResult::kDone;
}

ThreadedDeviceWorker::SpecialResult ThreadedDeviceWorker::ReadUpload(
    CommandRingBuffer& ring,
    void (GraphicsDevice::*upload)(int32_t, const TextureUploadParameters&, const uint8_t*))
{
    // The uploads 10069, 10070, 10072 and 10073 share one layout (texture id, parameters, bytes)
    // and differ only in the member function called.
    return ReadWithData<int32_t, const TextureUploadParameters&>(
        ring, [upload](GraphicsDevice& real, const void* data, uint32_t, int32_t textureId,
                       const TextureUploadParameters& parameters) {
            (real.*upload)(textureId, parameters, static_cast<const uint8_t*>(data));
        });
}

ThreadedDeviceWorker::SpecialResult ThreadedDeviceWorker::ReadConstantBufferUpdate(CommandRingBuffer& ring)
{
    int32_t count = 0;
    uint32_t dirtyMask = 0;
    // A negative count would turn into a huge size in the casts below, so it is refused together
    // with a failed read.
    if (!ring.Read(count) || !ring.Read(dirtyMask) || count < 0)
        return SpecialResult::kFailed;
    // The groups are copied out first: the streamed data behind them lands in
    // the scratch array.
    if (!m_Handles.ResizeUninitialized(uint32_t(count)) || !m_Groups.ResizeUninitialized(uint32_t(count) * 3))
        return SpecialResult::kFailed;
    // One array cut in three: for a count of 4 the sizes take elements 0 to 3, the offsets 4 to 7
    // and the slots 8 to 11.
    int32_t* sizes = m_Groups.data();
    int32_t* offsets = sizes + count;
    int32_t* slots = offsets + count;
    // The ring holds handle, size, offset and slot together per buffer, while the device takes one
    // array of each, so the loop sorts them apart.
    for (int32_t i = 0; i < count; ++i)
        if (!ring.Read(m_Handles[uint32_t(i)]) || !ring.Read(sizes[i]) || !ring.Read(offsets[i]) || !ring.Read(slots[i]))
            return SpecialResult::kFailed;
    const void* data = nullptr;
    uint32_t size = 0;
    if (!ReadVariableData(ring, m_Scratch, data, size))
        return SpecialResult::kFailed;
    if (m_RealDevice)
        m_RealDevice->UpdateComputeConstantBuffers(count, m_Handles.data(), dirtyMask, int32_t(size),
                                                   static_cast<const uint8_t*>(data), sizes, offsets, slots);
    return SpecialResult::kDone;
}

ThreadedDeviceWorker::SpecialResult ThreadedDeviceWorker::ReadComputeResources(CommandRingBuffer& ring)
{
    int32_t textures = 0, samplers = 0, buffers = 0, writes = 0;
    if (!ring.Read(textures) || !ring.Read(samplers) || !ring.Read(buffers) || !ring.Read(writes) || textures < 0 ||
        samplers < 0 || buffers < 0 || writes < 0)
        return SpecialResult::kFailed;
    // Every table is read in place: all of them stay in the ring until the
    // record is done.
    bool ok = true;
    // The first argument is a null pointer passed for its type alone: it gives the element size
    // and the type of the answer. A count of 0 gives null without touching the ring, and a failed
    // piece clears ok for good.
    auto table = [&](auto* typed, int32_t count) {
        return static_cast<decltype(typed)>(ReadArrayPiece(ring, uint32_t(count) * sizeof(*typed), ok));
    };
    ComputeResourceTables tables{};
    tables.textureCount = textures;
    // The order of these calls is the layout of the record. Swapping two of them would read one
    // table's bytes as another's without any failure showing when their sizes agree.
    tables.textureIds = table(static_cast<const int32_t*>(nullptr), textures);
    tables.textureDimensions = table(static_cast<const int32_t*>(nullptr), textures);
    tables.textureBindPoints = table(static_cast<const int32_t*>(nullptr), textures);
    tables.samplerCount = samplers;
    tables.samplers = table(static_cast<const uint32_t*>(nullptr), samplers);
    tables.bufferCount = buffers;
    tables.bufferHandles = table(static_cast<const int32_t*>(nullptr), buffers);
    tables.bufferBindPoints = table(static_cast<const int32_t*>(nullptr), buffers);
    tables.bufferExtras = table(static_cast<const ComputeBindingExtra*>(nullptr), buffers);
    tables.randomWriteCount = writes;
    tables.randomWriteBufferHandles = table(static_cast<const int32_t*>(nullptr), writes);
    tables.randomWriteTextureIds = table(static_cast<const int32_t*>(nullptr), writes);
    tables.randomWriteTextureDimensions = table(static_cast<const int32_t*>(nullptr), writes);
    tables.randomWriteBindPoints = table(static_cast<const uint32_t*>(nullptr), writes);
    tables.randomWriteExtras = table(static_cast<const ComputeBindingExtra*>(nullptr), writes);
    if (!ok)
        return SpecialResult::kFailed;
    // The tables point into the ring. ExecuteCommand hands their room back only after this
    // returns, as 10159 is a publishing record.
    if (m_RealDevice)
        m_RealDevice->SetComputeResources(tables);
    return SpecialResult::kDone;
}

// Each stage's constant block is read in place, its leading size word with it.
ThreadedDeviceWorker::SpecialResult ThreadedDeviceWorker::ReadGpuPrograms(CommandRingBuffer& ring)
{
    DeviceProgram* programs[kDeviceProgramStageCount] = {};
    const void* parameters[kDeviceProgramStageCount] = {};
    const uint8_t* constants[kDeviceProgramStageCount] = {};
    // All program pointers come first, then all parameter pointers, then the constant blocks; the
    // programs have to be known before the blocks, because they tell which stages have one.
    for (DeviceProgram*& program : programs)
        if (!ring.Read(program))
            return SpecialResult::kFailed;
    for (const void*& parameter : parameters)
        if (!ring.Read(parameter))
            return SpecialResult::kFailed;
    bool ok = true;
    for (int32_t stage = 0; stage < kDeviceProgramStageCount; ++stage)
    {
        // A stage without a program has no constant block in the record, not even a size word.
        if (!programs[stage])
            continue;
        uint32_t size = 0;
        if (!ring.Read(size))
            return SpecialResult::kFailed;
        // A stage with a program always gets a block, as the pass hands it
        // over: an empty one is its size word alone.
        static constexpr uint32_t kEmptyBlock = 0;
        // For size 16 the word just read is followed by a 20-byte piece: the block's own size word
        // and its 16 bytes. The device gets the address of that inner size word. The empty block
        // is static so that its address outlives this loop turn.
        constants[stage] = size > 0 ? static_cast<const uint8_t*>(ReadArrayPiece(ring, size + 4, ok))
                                    : reinterpret_cast<const uint8_t*>(&kEmptyBlock);
    }
    if (!ok)
        return SpecialResult::kFailed;
    if (m_RealDevice)
        m_RealDevice->SetGpuPrograms(programs, parameters, constants);
    return SpecialResult::kDone;
}

ThreadedDeviceWorker::SpecialResult ThreadedDeviceWorker::ExecuteSpecial(uint32_t id, CommandRingBuffer& ring)
{
    // The cases below read their record before they look at the device, so a worker without one
    // stays in step. kFailed means that the ring could not give a piece or that a value was
    // impossible; ExecuteCommand treats that as a lost stream.
    GraphicsDevice* device = m_RealDevice;
    switch (id)
    {
    case 10109:
    case 10110: {
        ThreadedBufferProxy* proxy = nullptr;
        if (!ring.Read(proxy))
            return SpecialResult::kFailed;
        // The client already holds the proxy and may use its address in later records; they find
        // the real buffer through it, because the ring keeps creation ahead of use.
        if (device)
            proxy->real = id == 10109 ? device->CreateIndexBuffer() : device->CreateVertexBuffer();
        return SpecialResult::kDone;
    }
    case 10111: {
        ThreadedBufferProxy* proxy = nullptr;
        if (!ring.Read(proxy))
            return SpecialResult::kFailed;
        if (device && proxy->real)
            device->DeleteBuffer(proxy->real);
        // The proxy ends its life here, on the render thread, so that records queued earlier could
        // still use it. Its staging memory goes first, as the pointer to it lies in the proxy.
        // Both go even when there was no real buffer.
        FreeTagged(proxy->staging, kThreadedProxyCategory);
        DeleteTagged(proxy, kThreadedProxyCategory);
        return SpecialResult::kDone;
    }
    case 10112: {
        DeviceBuffer* buffer = nullptr;
        int32_t usage = 0, offset = 0, flags = 0, size = 0;
        if (!ring.Read(buffer) || !ring.Read(usage) || !ring.Read(offset) || !ring.Read(flags) || !ring.Read(size))
            return SpecialResult::kFailed;
        const void* data = nullptr;
        uint32_t dataSize = 0;
        // Variable data follows only for a positive size; reading a form word for size 0 would
        // take the next record's id. With size 256 and an empty block, the device gets 256 as the
        // size and null as the data.
        if (size > 0 && !ReadVariableData(ring, m_Scratch, data, dataSize))
            return SpecialResult::kFailed;
        // An empty block: the storage is made without contents.
        if (device)
            device->UpdateBuffer(ResolveBuffer(buffer), usage, offset, dataSize ? int32_t(dataSize) : std::max(size, 0),
                                 dataSize ? data : nullptr, flags);
        return SpecialResult::kDone;
    }
    case 10113: {
        DeviceBuffer* buffer = nullptr;
        int32_t offset = 0, size = 0;
        if (!ring.Read(buffer) || !ring.Read(offset) || !ring.Read(size))
            return SpecialResult::kFailed;
        const void* data = nullptr;
        uint32_t dataSize = 0;
        if (!ReadVariableData(ring, m_Scratch, data, dataSize))
            return SpecialResult::kFailed;
        if (device)
            CopyStagingToBuffer(*device, ResolveBuffer(buffer), offset, size, data, dataSize);
        return SpecialResult::kDone;
    }
    case 10115: {
        int32_t streamCount = 0, rangeCount = 0, flags = 0;
        const VertexChannelLayout* layout = nullptr;
        if (!ring.Read(streamCount) || !ring.Read(rangeCount) || !ring.Read(layout) || !ring.Read(flags))
            return SpecialResult::kFailed;
        DeviceBuffer* buffers[8] = {};
        DeviceVertexStream streams[8] = {};
        // The same fields in the same order as ReplayDrawBuffers reads by offset; a change to this
        // layout has to be made in both, and in DrawBuffersPayloadSize.
        for (int32_t i = 0; i < streamCount && i < 8; ++i)
        {
            DeviceBuffer* buffer = nullptr;
            if (!ring.Read(buffer) || !ring.Read(streams[i]))
                return SpecialResult::kFailed;
            buffers[i] = ResolveBuffer(buffer);
        }
        const DeviceDrawRange* ranges = nullptr;
        if (rangeCount > 0)
        {
            ranges = static_cast<const DeviceDrawRange*>(ring.Consume(uint32_t(rangeCount) * sizeof(DeviceDrawRange)));
            if (!ranges)
                return SpecialResult::kFailed;
        }
        if (device)
            device->DrawBuffers(buffers, streamCount, streams, rangeCount, ranges, layout, flags);
        return SpecialResult::kDone;
    }
    case 10032: {
        int32_t kind = 0, count = 0;
        if (!ring.Read(kind) || !ring.Read(count) || count < 0)
            return SpecialResult::kFailed;
        bool ok = true;
        // A count of 0 gives null bindings with ok still true, so it is a valid record.
        const void* bindings = ReadArrayPiece(ring, uint32_t(count) * sizeof(DeviceTextureBinding), ok);
        if (!ok)
            return SpecialResult::kFailed;
        if (device)
            device->SetProgramTextures(kind, count, static_cast<const DeviceTextureBinding*>(bindings));
        return SpecialResult::kDone;
    }
    case 10038:
        return ReadWithData<int32_t, int32_t>(ring, [](GraphicsDevice& real, const void* data, uint32_t, int32_t slot,
                                                       int32_t size) {
            real.UploadProgramData(slot, size, static_cast<const uint8_t*>(data));
        });
    case 10052: {
        ThreadedSkinProxy* proxy = nullptr;
        if (!ring.Read(proxy) || !proxy)
            return SpecialResult::kFailed;
        proxy->real = device ? device->CreateSkinObject() : nullptr;
        return SpecialResult::kDone;
    }
    case 10053: {
        ThreadedSkinProxy* proxy = nullptr;
        if (!ring.Read(proxy) || !proxy)
            return SpecialResult::kFailed;
        // real is null when the creation ran without a device. The proxy is deleted in either
        // case.
        if (device && proxy->real)
            device->DeleteSkinObject(proxy->real);
        DeleteTagged(proxy, kThreadedProxyCategory);
        return SpecialResult::kDone;
    }
    case 10054:
        return ReadWithData<DeviceSkinObject*, int32_t>(
            ring, [](GraphicsDevice& real, const void* data, uint32_t size, DeviceSkinObject* skin, int32_t count) {
                // Cut down to the whole matrices that arrived: with 64-byte matrices, 640 bytes of
                // data allow at most 10 whatever count says.
                count = std::min<int32_t>(count, int32_t(size / sizeof(Matrix4x4)));
                real.SetSkinBoneMatrices(skin, static_cast<const Matrix4x4*>(data), count);
            });
    case 10055: {
        std::tuple<void*, DeviceBuffer*, DeviceSkinObject*, DeviceBuffer*, int32_t, int32_t, int32_t, int32_t, uint8_t>
            pieces;
        if (!ReadPieces<void*, DeviceBuffer*, DeviceSkinObject*, DeviceBuffer*, int32_t, int32_t, int32_t, int32_t,
                        uint8_t>(ring, pieces))
            return SpecialResult::kFailed;
        if (device)
            std::apply([&](auto... p) { device->SkinOnGpu(ResolveProxy(p)...); }, pieces);
        return SpecialResult::kDone;
    }
    case 10260:
        return ReadWithData<JobFunction, int32_t>(
            ring, [](GraphicsDevice& real, const void* data, uint32_t size, JobFunction function, int32_t count) {
                // Limited to the whole records in the block, so that the copy below stays within
                // the data; a negative count becomes 0.
                count = std::clamp<int32_t>(count, 0, int32_t(size / sizeof(SkinRequestRecord)));
                if (count == 0)
                    return;
                // A copy whose buffers are the real ones: the command's records may sit in the ring.
                auto* records = static_cast<SkinRequestRecord*>(AllocateTagged(
                    uint32_t(count) * uint32_t(sizeof(SkinRequestRecord)), MemoryCategory::Temporary, 16, __FILE__,
                    __LINE__));
                std::memcpy(static_cast<void*>(records), data, size_t(count) * sizeof(SkinRequestRecord));
                // Proxies are resolved in the copy and the recorded bytes stay as they are: in a
                // command list the same bytes are played again, and the next play has to find the
                // proxies there.
                for (int32_t i = 0; i < count; ++i)
                    records[i].buffer = ResolveProxy(records[i].buffer);
                // The copy is freed right after this call, so RunSkinRequests has to be done with
                // the records when it returns.
                real.RunSkinRequests(function, records, count);
                FreeTagged(records, MemoryCategory::Temporary);
            });
    case 10069:
        return ReadUpload(ring, &GraphicsDevice::UploadTexture2D);
    case 10070:
        return ReadUpload(ring, &GraphicsDevice::UploadTextureSubImage2D);
    case 10072:
        return ReadUpload(ring, &GraphicsDevice::UploadTexture3D);
    case 10073:
        return ReadUpload(ring, &GraphicsDevice::UploadTexture2DArray);
    case 10071:
        return ReadWithData<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t>(
            ring, [](GraphicsDevice& real, const void* data, uint32_t, auto... words) {
                // The words arrive in record order. Giving them names allows the data pointer,
                // which comes last in the record, to go in as the second argument.
                auto [id, total, face, width, format, mips, flags, space] = std::make_tuple(words...);
                real.UploadCubemap(id, static_cast<const uint8_t*>(data), total, face, width, format, mips, flags,
                                   space);
            });
    case 10074:
        return ReadWithData<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>(
            ring, [](GraphicsDevice& real, const void* data, uint32_t, auto... words) {
                auto [id, faceBytes, faceSize, cubes, format, mips, reserved, space] = std::make_tuple(words...);
                real.UploadCubemapArray(id, static_cast<const uint8_t*>(data), faceBytes, faceSize, cubes, format,
                                        mips, reserved, space);
            });
    case 10076: {
        std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, void*> a;
        if (!ReadPieces<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, void*>(ring, a))
            return SpecialResult::kFailed;
        auto [x, y, z, w, u, v, result] = a;
        // result is the address of the caller's floats, valid because the caller waits for this
        // reply record. Without a device they are left as they were.
        if (device)
            device->ReadbackTexel(static_cast<float*>(result), x, y, z, w, u, v);
        return SpecialResult::kDone;
    }
    case 10093: {
        int32_t primitive = 0;
        std::tuple<bool> hasState;
        // The bool travels as a whole word, hence ReadPieces. The 4-byte state follows only when
        // it is set, so the flag has to be read before the state is asked for.
        if (!ring.Read(primitive) || !ReadPieces<bool>(ring, hasState))
            return SpecialResult::kFailed;
        bool ok = true;
        const void* state = std::get<0>(hasState) ? ReadArrayPiece(ring, 4, ok) : nullptr;
        if (!ok)
            return SpecialResult::kFailed;
        if (device)
            device->ImmediateBegin(primitive, state);
        return SpecialResult::kDone;
    }
    case 10095: {
        std::tuple<intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, void*> a;
        if (!ReadPieces<intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, void*>(ring, a))
            return SpecialResult::kFailed;
        // Without a device the answer below is 0, so the waiting caller reads a failure instead of
        // whatever its byte held before.
        auto [x, y, w, h, e, result] = a;
        *static_cast<uint8_t*>(result) = device && device->ReadPixels(x, y, w, h, e) ? 1 : 0;
        return SpecialResult::kDone;
    }
    case 10096: {
        std::tuple<intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, void*> a;
        if (!ReadPieces<intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, void*>(ring, a))
            return SpecialResult::kFailed;
        auto [p, q, r, s, t, u, v, result] = a;
        *static_cast<uint8_t*>(result) = device && device->CaptureScreen(p, q, r, s, t, u, v) ? 1 : 0;
        return SpecialResult::kDone;
    }
    case 10143:
        return ReadWithData<int32_t, int32_t>(ring, [](GraphicsDevice& real, const void* data, uint32_t size,
                                                       int32_t slot, int32_t) {
            real.ComputeUpload(slot, static_cast<const uint8_t*>(data), int32_t(size));
        });
    case 10150:
        return ReadWithData<void*, int32_t>(ring, [](GraphicsDevice& real, const void* data, uint32_t size, void* block,
                                                     int32_t) {
            // The int32_t piece is read only to stay in step; the size passed on is the one that
            // came with the data.
            CreateComputeProgramInto(&real, static_cast<void**>(block), static_cast<const uint8_t*>(data),
                                     int32_t(size));
        });
    case 10151: {
        void* block = nullptr;
        if (!ring.Read(block) || !block)
            return SpecialResult::kFailed;
        // Called without a device too, because the block itself has to be freed.
        DeleteComputeProgramBlock(device, block);
        return SpecialResult::kDone;
    }
    case 10153:
    case 10154: {
        int32_t count = 0;
        if (!ring.Read(count) || count < 0)
            return SpecialResult::kFailed;
        bool ok = true;
        auto* const* list = static_cast<void* const*>(ReadArrayPiece(ring, uint32_t(count) * sizeof(void*), ok));
        if (!ok)
            return SpecialResult::kFailed;
        if (device)
            id == 10153 ? device->DestroyComputeConstantBuffers(count, list) : device->ComputeBindListB(count, list);
        return SpecialResult::kDone;
    }
    case 10157:
        return ReadConstantBufferUpdate(ring);
    case 10159:
        return ReadComputeResources(ring);
    case 10034:
    case 10035: {
        uint32_t size = 0;
        // Size 0 means no sheet: ReadArrayPiece then gives null and the device gets a null sheet.
        // Any other size has to cover at least the sheet's head.
        if (!ring.Read(size) || (size != 0 && size < sizeof(DeviceParameterSheet)))
            return SpecialResult::kFailed;
        bool ok = true;
        const auto* sheet = static_cast<const DeviceParameterSheet*>(ReadArrayPiece(ring, size, ok));
        // The sheet states its own size without the head: with 48 bytes of values behind it, size
        // is sizeof(DeviceParameterSheet) + 48 and byteSize has to be 48.
        if (!ok || (sheet && sheet->byteSize != size - sizeof(DeviceParameterSheet)))
            return SpecialResult::kFailed;
        if (device)
            id == 10034 ? device->SetGlobalParameterSheet(sheet) : device->SetDrawParameterSheet(sheet);
        return SpecialResult::kDone;
    }
    case 10036:
        return ReadGpuPrograms(ring);
    case 10077: {
        std::tuple<TextureRegionUpdate> update;
        if (!ReadPieces<const TextureRegionUpdate&>(ring, update))
            return SpecialResult::kFailed;
        const void* data = nullptr;
        uint32_t size = 0;
        // An update without data has no block behind it, so nothing more may be read; the device
        // then gets null.
        if (std::get<0>(update).dataSize > 0 && !ReadVariableData(ring, m_Scratch, data, size))
            return SpecialResult::kFailed;
        if (device)
            device->UpdateTextureRegion(std::get<0>(update), static_cast<const uint8_t*>(data));
        return SpecialResult::kDone;
    }
    case 10193:
        return ReadWithData<int32_t, int32_t, int32_t, int32_t, int32_t>(
            ring, [](GraphicsDevice& real, const void* data, uint32_t size, int32_t textureId, int32_t x, int32_t y,
                     int32_t mip, int32_t rowPitch) {
                real.UpdateSparseTile(textureId, x, y, mip, static_cast<const uint8_t*>(data), int32_t(size),
                                      rowPitch);
            });
    case 10195:
        return ReadWithData<DeviceComputeProgram*, const ComputeLooseParameter&>(
            ring, [](GraphicsDevice& real, const void* data, uint32_t size, DeviceComputeProgram* program,
                     const ComputeLooseParameter& parameter) {
                real.SetComputeProgramParameter(program, parameter, int32_t(size), data);
            });
    case 10198:
        // Here and in the other naming records the bytes are passed on as a C string, so the
        // writer has to include the closing zero. An empty block arrives as null.
        return ReadWithData<void*>(ring, [](GraphicsDevice& real, const void* data, uint32_t, void* surface) {
            real.SetSurfaceName(ResolveRenderSurface(static_cast<RenderSurface*>(surface)),
                                static_cast<const char*>(data));
        });
    case 10202:
        return ReadWithData<void*>(ring, [](GraphicsDevice& real, const void* data, uint32_t, void* program) {
            real.SetProgramName(static_cast<DeviceProgram*>(program), static_cast<const char*>(data));
        });
    case 10174:
        return ReadWithData<int32_t>(ring, [](GraphicsDevice& real, const void* data, uint32_t, int32_t textureId) {
            real.SetTextureName(textureId, static_cast<const char*>(data));
        });
    case 10175:
        return ReadWithData<void*>(ring, [](GraphicsDevice& real, const void* data, uint32_t, void* buffer) {
            real.SetBufferName(ResolveBuffer(static_cast<DeviceBuffer*>(buffer)), static_cast<const char*>(data));
        });
    case 10176:
    case 10177:
        return ReadWithData<void*>(ring, [id](GraphicsDevice& real, const void* data, uint32_t, void* object) {
            const char* name = static_cast<const char*>(data);
            id == 10176 ? real.SetObjectNameA(object, name) : real.SetObjectNameB(object, name);
        });
    case kCommandDynamicDraw: {
        std::tuple<DynamicChunkReleaseHead> head;
        if (!ReadPieces<const DynamicChunkReleaseHead&>(ring, head))
            return SpecialResult::kFailed;
        const DynamicChunkReleaseHead& chunk = std::get<0>(head);
        // Without a locked chunk the data are still read, so that the ring
        // stays in step.
        DynamicVertexBuffer* buffer = device && device->IsReadyToRender() ? device->GetDynamicVertexBuffer() : nullptr;
        // The chunk and the flag are members because the draws come in records of their own
        // (kCommandDynamicDrawChunk) that use the chunk filled here.
        m_DynamicChunkLocked = buffer && buffer->GetChunk(chunk.stride, chunk.vertexCount, chunk.indexCount,
                                                          chunk.topology, m_DynamicChunk);
        // Multiplied in 64 bits so that a large stride and count cannot wrap. Indices take two
        // bytes: 600 of them give 1200 bytes.
        const uint64_t vertexBytes = uint64_t(chunk.stride) * uint64_t(std::max(chunk.vertexCount, 0));
        const uint64_t indexBytes = uint64_t(std::max(chunk.indexCount, 0)) * 2u;
        for (int block = 0; block < 2; ++block)
        {
            const void* data = nullptr;
            uint32_t size = 0;
            if (!ReadVariableData(ring, m_Scratch, data, size))
                return SpecialResult::kFailed;
            // Block 0 holds the vertices and block 1 the indices. A block larger than the room
            // asked for is read but not copied.
            void* target = block == 0 ? m_DynamicChunk.vertexData : m_DynamicChunk.indexData;
            if (m_DynamicChunkLocked && target && size > 0 && size <= (block == 0 ? vertexBytes : indexBytes))
                std::memcpy(target, data, size);
        }
        // Released even when a block was not copied, since the chunk was taken.
        // m_DynamicChunkLocked stays true afterwards and tells the following draw records that
        // there is a chunk to draw from.
        if (m_DynamicChunkLocked)
            buffer->ReleaseChunk(m_DynamicChunk, chunk.vertexCount, chunk.indexCount);
        return SpecialResult::kDone;
    }
    case kCommandDynamicDrawChunk: {
        std::tuple<uint32_t, VertexChannelLayout, DeviceVertexDeclaration*, int32_t> draw;
        if (!ReadPieces<uint32_t, const VertexChannelLayout&, DeviceVertexDeclaration*, int32_t>(ring, draw) ||
            std::get<3>(draw) < 0)
            return SpecialResult::kFailed;
        bool ok = true;
        const auto* ranges = static_cast<const DynamicDrawRange*>(
            ReadArrayPiece(ring, uint32_t(std::get<3>(draw)) * uint32_t(sizeof(DynamicDrawRange)), ok));
        if (!ok)
            return SpecialResult::kFailed;
        // Tested after the ranges are read: a draw that has no chunk is dropped without leaving
        // its bytes in the ring.
        if (m_DynamicChunkLocked && device && device->IsReadyToRender())
            if (DynamicVertexBuffer* buffer = device->GetDynamicVertexBuffer())
                buffer->DrawChunk(m_DynamicChunk, std::get<0>(draw), std::get<1>(draw), std::get<2>(draw), ranges,
                                  std::get<3>(draw));
        return SpecialResult::kDone;
    }
    case 10098: {
        int32_t value = 0;
        RenderSurface* color = nullptr;
        RenderSurface* depth = nullptr;
        if (!ring.Read(value) || !ring.Read(color) || !ring.Read(depth))
            return SpecialResult::kFailed;
        if (device)
        {
            // The surfaces are looked up after the recreation, because it may replace the ones
            // that the client's proxies pointed to.
            device->RecreateBackBuffer(value);
            CopyBackBufferSurfaces(*device, color, depth);
        }
        return SpecialResult::kDone;
    }
    case 10009:
        return CreateState<BlendStateObject>(ring, device, &GraphicsDevice::CreateBlendState);
    case 10010:
        return CreateState<DepthStateObject>(ring, device, &GraphicsDevice::CreateDepthState);
    case 10011:
        return CreateState<StencilStateObject>(ring, device, &GraphicsDevice::CreateStencilState);
    case 10012:
        return CreateState<RasterStateObject>(ring, device, &GraphicsDevice::CreateRasterState);
    case 10056:
    case 10057: {
        RenderSurface* surface = nullptr;
        int32_t format = 0;
        if (!ring.Read(surface) || !ring.Read(format) || !surface)
            return SpecialResult::kFailed;
        // A surface that cannot be made is not a broken stream, so the record still counts as
        // done; the client learns of it from the flag that CreateRealSurface sets on its surface.
        CreateRealSurface(device, id == 10056, surface, format);
        return SpecialResult::kDone;
    }
    case 10127: {
        ThreadedSurfaceProxy* proxy = nullptr;
        std::tuple<bool> color;
        if (!ring.Read(proxy) || !ReadPieces<bool>(ring, color) || !proxy)
            return SpecialResult::kFailed;
        proxy->real = device ? device->CreateRenderSurfaceProxy(std::get<0>(color)) : nullptr;
        return SpecialResult::kDone;
    }
    case 10129: {
        RenderSurface* surface = nullptr;
        if (!ring.Read(surface) || !surface)
            return SpecialResult::kFailed;
        DeleteSurfaceProxy(device, surface);
        return SpecialResult::kDone;
    }
    case 10081:
        if (device)
            device->BeginFrame();
        return SpecialResult::kDone;
    case 10082:
        if (device)
            device->EndFrame();
        return SpecialResult::kDone;
    case 10083: {
        uint32_t flags = 0;
        int32_t count = 0;
        if (!ring.Read(flags) || !ring.Read(count))
            return SpecialResult::kFailed;
        uint32_t parameter = 0;
        // flags holds two fields. Any bit of 8 to 15 means that a parameter word follows and that
        // Present is called; any bit of 0 to 7 asks for the present semaphore. So 0x0101 presents
        // and signals, while 0x0001 paints the window frame and signals.
        if ((flags & 0xFF00u) && !ring.Read(parameter))
            return SpecialResult::kFailed;
        if (device)
        {
            if (flags & 0xFF00u)
                device->Present(parameter);
            else
                device->PaintWindowFrame();
        }
        if (flags & 0xFFu)
            Signal(kSemaphorePresent);
        // Sequentially consistent: a full barrier before the count is published.
        m_PresentedCount.store(count, std::memory_order_seq_cst);
        return SpecialResult::kDone;
    }
    case kCommandFrameFence: {
        // Published before the counter moves, so that a client released by this fence finds the
        // room of the finished frame free.
        ring.CommitRead();
        // Counts in unsigned arithmetic, which wraps where a signed increment would overflow. The
        // value 0 is left out: after -1 comes 1.
        int32_t next = int32_t(uint32_t(GetFrameCounter()) + 1u);
        if (next == 0)
            next = 1;
        // Stored before the semaphore is signalled, because WaitForFrame reads the counter again
        // on waking; the other way round it could see the old value and go back to sleep.
        m_FrameCounter.store(next, std::memory_order_release);
        m_Fences.PassUpTo(next);
        Signal(kSemaphoreFrame);
        return SpecialResult::kDone;
    }
    case kCommandStatsSnapshot: {
        ScopedLock lock(m_StatsLock);
        if (device)
        {
            device->GetCurrentFrameStats().AddRenderThreadTime();
            device->GetFrameStats(m_StatsSnapshot);
        }
        return SpecialResult::kDone;
    }
    case 10100:
        if (device)
            device->BeginFrameTimer();
        // The ring's total waiting time so far. 10101 takes the growth off the frame time: 0.50
        // here and 0.70 there removes 0.20. The two records have to come from the same ring for
        // the difference to mean anything.
        m_StallAtTimerStart = ring.GetReaderWaitTime();
        return SpecialResult::kDone;
    case 10101:
        if (device)
        {
            device->EndFrameTimer();
            // Waiting for commands is not render time.
            const double stalled = ring.GetReaderWaitTime() - m_StallAtTimerStart;
            device->GetCurrentFrameStats().frameTime -= float(stalled);
        }
        return SpecialResult::kDone;
    case kCommandQuit:
        // Run leaves its loop after this command. The reply is sent here, and ExecuteCommand
        // leaves this id out of its own signalling, so exactly one signal goes out.
        m_Quit = true;
        ring.CommitRead();
        SignalReply();
        return SpecialResult::kDone;
    case kCommandReleaseDevice:
        if (device)
            device->ReleaseThreadOwnership();
        // Cleared after the device is given up and before the reply, so the waiting client finds
        // both done when it wakes.
        m_DeviceOwned.store(false, std::memory_order_release);
        SignalReply();
        return SpecialResult::kDone;
    case kCommandReacquireDevice:
        if (device)
            device->AcquireThreadOwnership();
        // This thread becomes the device's recorded thread again before the flag and the reply
        // tell the client so.
        RecordGraphicsDeviceThread();
        m_DeviceOwned.store(true, std::memory_order_release);
        SignalReply();
        return SpecialResult::kDone;
    case kCommandSwitchRing: {
        CommandRingBuffer* next = nullptr;
        if (!ring.Read(next))
            return SpecialResult::kFailed;
        // The old ring may not be read again for a while, so its position is published before the
        // switch. A null address leaves the current ring in place.
        ring.CommitRead();
        if (next)
            m_CurrentRing = next;
        return SpecialResult::kDone;
    }
    case kCommandReturnRing: {
        GraphicsDevice* additional = nullptr;
        if (!ring.Read(additional))
            return SpecialResult::kFailed;
        // The job's ring is done with: hand its room back before the device
        // can be taken for the next job.
        ring.CommitRead();
        ReleaseAdditionalDevice(additional);
        m_CurrentRing = m_MainRing;
        return SpecialResult::kDone;
    }
    case kCommandPlayList: {
        CommandList* list = nullptr;
        // The values to patch in follow the list's address in the ring. They have to be in the
        // list's data before PushList, which plays a decoded list to its end before it returns.
        if (!ring.Read(list) || !list || !list->ReadPatchValues(ring))
            return SpecialResult::kFailed;
        // A play recorded inside another list runs each time that list
        // plays, while its record's reference belongs to the outer list: each
        // run takes one of its own for the end of list to drop.
        if (ring.GetMode() == CommandRingBuffer::kModeExternal)
            list->AddReference();
        return PushList(list) ? SpecialResult::kDone : SpecialResult::kFailed;
    }
    case kCommandEndList:
        // A closing record outside any list means the stream is broken; PopList would take the
        // depth below zero.
        if (m_Depth == 0)
            return SpecialResult::kFailed;
        PopList();
        return SpecialResult::kDone;
    case kCommandDrainPrograms:
        // Without a device the requests stay queued.
        if (device)
            DrainProgramRequests(*device);
        return SpecialResult::kDone;
    default:
        return SpecialResult::kNotSpecial;
    }
}

bool ThreadedDeviceWorker::ExecuteRecord(uint32_t id, CommandRingBuffer& ring, bool& handled)
{
    // handled separates two failures that both return false: an id nobody knows, and a known
    // record that could not be read. ExecuteCommand reports them differently.
    handled = true;
    if (IsSpecialThreadedCommand(id))
    {
        const SpecialResult special = ExecuteSpecial(id, ring);
        if (special != SpecialResult::kNotSpecial)
            return special == SpecialResult::kDone;
    }
    switch (id)
    {
#define THREADED_EXECUTE_COMMAND(command, Name) \
    case command:                              \
        return ExecuteGeneric<command>(m_RealDevice, &GraphicsDevice::Name, ring);
#include "gfx/device/GraphicsDeviceOperations.h"
#undef THREADED_EXECUTE_COMMAND
    default:
        handled = false;
        return false;
    }
}

#undef GRAPHICS_DEVICE_OPERATION
#undef THREADED_EXECUTE_DIRECT
#undef THREADED_EXECUTE_LOCAL
#undef THREADED_EXECUTE_CUSTOM
#undef THREADED_EXECUTE_INHERIT

void ThreadedDeviceWorker::ExecuteCommand(CommandRingBuffer& ring)
{
    // Kept because a learned entry stores where the payload starts, 4 bytes past the id word.
    const uint32_t start = ring.GetReadOffset();
    uint32_t id = 0;
    if (!ring.Read(id))
    {
        Desync("no command to read", m_LastCommandId);
        return;
    }
    // Saved because the record may change m_Depth: a play record raises it and the closing record
    // lowers it. After the closing record PopList has already cleared m_Learning for this depth,
    // so the test further down does not learn that record twice.
    const int32_t depth = m_Depth;
    // Whether the record comes from the list that plays for the first time at
    // this depth (a record it starts may change the depth).
    const bool learning = depth > 0 && m_Learning[depth - 1] && &ring == &m_NestedRings[depth - 1];
    bool handled = true;
    const bool ok = ExecuteRecord(id, ring, handled);
    if (!handled || !ok)
    {
        // The first play is given up if its list is still on the stack. With learning off, PopList
        // stores no half-filled table, and the mark makes later plays read record by record.
        if (learning && depth <= m_Depth && m_Learning[depth - 1])
        {
            m_Learning[depth - 1] = false;
            m_NestedLists[depth - 1]->MarkUndecodable();
        }
        if (!handled)
            OnUnknownCommand(m_LastCommandId, id, ring);
        else
            Desync("a record could not be read", id);
        return;
    }
    // A list's ring has no writer to hand room back to and nobody waiting
    // for a reply.
    if (ring.GetMode() != CommandRingBuffer::kModeExternal)
    {
        // The read position is published before the reply is signalled, so the writer finds the
        // room free when it wakes.
        const bool reply = IsReplyThreadedCommand(id);
        if (reply || IsPublishingThreadedCommand(id))
            ring.CommitRead();
        // Only the main ring's writer waits: a reply record played from a
        // job's ring has nobody waiting, and a signal left over would release
        // the next real wait before its answer is there.
        if (reply && id != kCommandQuit && id != kCommandReleaseDevice && id != kCommandReacquireDevice &&
            &ring == m_MainRing)
            SignalReply();
    }
    else if (learning && m_Learning[depth - 1])
        LearnRecord(depth - 1, id, start + 4, ring.GetReadOffset());
    // Kept for the message about an unknown command that may follow.
    m_LastCommandId = id;
}

void ThreadedDeviceWorker::LearnRecord(int32_t depth, uint32_t id, uint32_t offset, uint32_t end)
{
    // With the id word at 100, the payload starts at 104; a read position of 124 after the record
    // gives a size of 20.
    const uint32_t size = end - offset;
    uint32_t fixed = 0;
    // Special records are not looked up, since their bytes need not follow the operation's
    // signature. For the others fixed receives the size that the signature gives.
    CommandReplayHandler handler = IsSpecialThreadedCommand(id) ? nullptr : FindGenericReplayHandler(id, fixed);
    // Pieces read straight from their offsets only where the record has
    // exactly the layout the operation gives.
    if (!handler || fixed != size)
        handler = &ReplayRecordThroughRing;
    // This record is special but has a handler of its own, used only when its counts explain
    // exactly the bytes that were read.
    if (id == 10115 && size >= kDrawBuffersHead && DrawBuffersPayloadSize(m_NestedLists[depth]->GetData() + offset) == size)
        handler = &ReplayDrawBuffers;
    m_Learned[depth].PushBack(CommandListEntry{handler, id, offset, size});
}

bool ThreadedDeviceWorker::ReplayThroughRing(const CommandListEntry& entry)
{
    const int32_t depth = m_Depth;
    // The ring of the list being played, whose play raised m_Depth; it spans the same bytes that
    // the entry's offset counts in.
    CommandRingBuffer& ring = m_NestedRings[depth - 1];
    // Handlers that read by offset do not move the ring, so its position is stale here and is set
    // to this record's payload, past the id.
    ring.SetReadOffset(entry.offset);
    bool handled = true;
    if (!ExecuteRecord(entry.id, ring, handled) || !handled)
        return false;
    // A list that the record started and that was not decoded yet plays
    // through the reader, to its closing record.
    while (m_Depth > depth)
        ExecuteCommand(*m_CurrentRing);
    return true;
}

void ThreadedDeviceWorker::PlayDecoded(CommandList* list, const CommandListEntry* entries, uint32_t count)
{
    // The data block stays put while the list plays, so its address is taken once; patched values
    // were written into it before PushList.
    uint8_t* data = list->GetData();
    // The last entry is the closing record.
    const uint32_t records = count - 1;
    // The handlers go past ExecuteCommand and so past its publishing and replies, which a list's
    // ring does not need.
    for (uint32_t i = 0; i < records; ++i)
    {
        const CommandListEntry& entry = entries[i];
        if (!entry.handler(*this, entry, data))
        {
            Desync("a record could not be read", entry.id);
            // Leaves the loop but still reaches PopList, so the depth, the current ring and the
            // list's reference stay balanced.
            break;
        }
        m_LastCommandId = entry.id;
    }
    // Set as if the closing record had been read, so a later message names the same previous
    // command as in an undecoded play.
    m_LastCommandId = kCommandEndList;
    PopList();
}

// The recorder never nests deeper than the nested rings go; a deeper list
// means the stream is broken.
bool ThreadedDeviceWorker::PushList(CommandList* list)
{
    // Nothing has changed yet at this point, so on false the list's reference is still the
    // caller's.
    if (m_Depth >= kMaxListDepth)
        return false;
    m_NestedLists[m_Depth] = list;
    // Remembered per depth, so that PopList goes back to the ring that held the play record, be it
    // the main ring, a job's ring or an outer list.
    m_ReturnRings[m_Depth] = m_CurrentRing;
    m_NestedRings[m_Depth].SetExternalBuffer(list->GetData(), list->GetSize());
    m_CurrentRing = &m_NestedRings[m_Depth];
    uint32_t count = 0;
    const CommandListEntry* entries = list->GetEntries(count);
    // Learns only when the list has no table yet and no earlier play failed to decode it.
    m_Learning[m_Depth] = !entries && !list->IsUndecodable();
    if (m_Learning[m_Depth])
        m_Learned[m_Depth].ResizeUninitialized(0);
    // Raised before PlayDecoded, because ReplayThroughRing looks for its ring at m_Depth - 1 and
    // PopList counts down again. With a table, the list is played and popped when this function
    // returns; without one, it is only made current and its records are read by whoever loops over
    // ExecuteCommand.
    ++m_Depth;
    if (entries)
        PlayDecoded(list, entries, count);
    return true;
}

void ThreadedDeviceWorker::PopList()
{
    // Undoes PushList: the slot just below the old depth holds the list, its ring and the ring to
    // go back to.
    --m_Depth;
    CommandList* list = m_NestedLists[m_Depth];
    if (m_Learning[m_Depth])
    {
        // The closing record was just read: the first play is complete.
        m_Learning[m_Depth] = false;
        DynamicArray<CommandListEntry>& learned = m_Learned[m_Depth];
        // The closing entry has no handler, and PlayDecoded stops before it. It also gives a list
        // without records a table of one entry, so that count - 1 is 0 there and does not wrap.
        learned.PushBack(CommandListEntry{nullptr, kCommandEndList, m_NestedRings[m_Depth].GetReadOffset(), 0});
        // The learned array belongs to the worker and is emptied for the next first play at this
        // depth.
        list->SetEntries(learned.data(), learned.size());
    }
    m_NestedLists[m_Depth] = nullptr;
    // Detached from the list's bytes before the release below, which may free them.
    m_NestedRings[m_Depth].Release();
    m_CurrentRing = m_ReturnRings[m_Depth];
    m_ReturnRings[m_Depth] = nullptr;
    // Drops the reference that this play held. It may be the last one, so nothing may touch the
    // list afterwards.
    list->Release();
}

void ThreadedDeviceWorker::RunNestedBuffer(CommandList* list)
{
    // PopList drops one reference at the end of a play, so this play brings its own and the caller
    // keeps the one it has.
    list->AddReference();
    const int32_t outer = m_Depth;
    if (!PushList(list))
    {
        // No play started, so PopList will not drop the reference taken above.
        list->Release();
        Desync("command lists nested too deeply", kCommandPlayList);
        return;
    }
    // Runs until the depth is back where it was, which also works inside another list: called at
    // depth 1, it stops at 1. A list with a table has already been played by PushList, and the
    // loop does not turn.
    while (m_Depth > outer)
        ExecuteCommand(*m_CurrentRing);
}

void CopyStagingToBuffer(GraphicsDevice& device, DeviceBuffer* real, int32_t offset, int32_t size, const void* data,
                         uint32_t dataSize)
{
    if (!real)
        return;
    // In 64 bits, so that a large offset plus size cannot wrap past the check.
    const int64_t capacity = std::max(real->size, real->capacity);
    // With a capacity of 1024, offset 1000 and size 100 reach 1100, so the copy is refused and
    // logged. The range is checked before the lock, and a refusal leaves the buffer unchanged.
    if (offset < 0 || size < 0 || offset > capacity || size > capacity || int64_t(offset) + int64_t(size) > capacity)
    {
        LogMessage(FormatString("Buffer unlock range %d + %d is outside the buffer of %lld bytes.", offset, size,
                                static_cast<long long>(capacity))
                       .c_str(),
                   0, __FILE__, kBufferRangeLine, 1);
        return;
    }
    if (void* target = device.LockBuffer(real, offset, size))
    {
        // Copies no more than both the range and the data hold: a size of 256 with 200 bytes of
        // data copies 200.
        std::memcpy(target, data, std::min<size_t>(size_t(size), dataSize));
        device.UnlockBuffer(real, size);
    }
}

void CreateComputeProgramInto(GraphicsDevice* device, void** block, const uint8_t* bytes, int32_t size)
{
    if (!device)
        return;
    void* handle = device->CreateComputeProgram(block, bytes, size);
    // The block's first pointer keeps the handle for DeleteComputeProgramBlock. A null answer
    // leaves the block as it was.
    if (handle)
        *block = handle;
}

void DeleteComputeProgramBlock(GraphicsDevice* device, void* block)
{
    // Read before the block is freed, since the handle lies in it. The block goes even when there
    // is no program or no device.
    void* handle = *static_cast<void**>(block);
    if (device && handle)
        device->DeleteComputeProgram(handle);
    FreeTagged(block, kThreadedProxyCategory);
}

bool CreateRealSurface(GraphicsDevice* device, bool color, RenderSurface* surface, int32_t format)
{
    RenderSurface* real = ResolveRenderSurface(surface);
    if (real)
    {
        // The description the client filled, into the real surface's head;
        // its own fields behind the head stay.
        const uint8_t backBuffer = real->backBuffer;
        std::memcpy(static_cast<void*>(real), surface, sizeof(RenderSurface));
        // The copy has just put the client's value here. DeleteSurfaceProxy goes by the real
        // surface's own flag when it decides whether to delete it, so the old value is put back.
        real->backBuffer = backBuffer;
    }
    const bool made = device && real &&
                      (color ? device->CreateColorSurface(real, format) : device->CreateDepthSurface(real, format));
    if (!made)
    {
        // Set on the client's surface, where the client can see it, and on the real one when there
        // is one. A missing device counts as a failure too.
        surface->flags |= kRenderSurfaceCreationFailed;
        if (real)
            real->flags |= kRenderSurfaceCreationFailed;
    }
    return made;
}

void DeleteSurfaceProxy(GraphicsDevice* device, RenderSurface* surface)
{
    RenderSurface* real = ResolveRenderSurface(surface);
    // A back buffer surface is left to the device. The client's proxy is freed in either case.
    if (device && real && !real->backBuffer)
        device->DeleteRenderSurface(real);
    FreeTagged(surface, kGraphicsDeviceCategory);
}

void CopyBackBufferSurfaces(GraphicsDevice& real, RenderSurface* color, RenderSurface* depth)
{
    RenderSurface* realSurfaces[2] = {};
    real.GetBackBufferColorSurface(realSurfaces[0]);
    real.GetBackBufferDepthSurface(realSurfaces[1]);
    RenderSurface* clientSurfaces[2] = {color, depth};
    for (int i = 0; i < 2; ++i)
    {
        RenderSurface* source = realSurfaces[i];
        RenderSurface* target = clientSurfaces[i];
        // Skips a surface that is missing on either side, and a target that is the real surface
        // itself and so has no proxy to update.
        if (!source || !target || source == target)
            continue;
        // The client's surface stands for the real one and shows its
        // description.
        auto* proxy = static_cast<ThreadedSurfaceProxy*>(target);
        // The surface the proxy was made with gives way to the back buffer.
        if (proxy->real && proxy->real != source)
            real.DeleteRenderSurface(proxy->real);
        // Only the RenderSurface part is copied; the proxy's own pointer lies outside it and is
        // set on the next line.
        std::memcpy(static_cast<void*>(target), source, sizeof(RenderSurface));
        proxy->real = source;
        target->backBuffer = 1;
    }
}

void* RenderThreadMain(void* data)
{
    // StartDeviceWorker passes the worker as data and sets its device before it starts the thread,
    // so the device can be used at once.
    auto* worker = static_cast<ThreadedDeviceWorker*>(data);
    GraphicsDevice* device = worker->GetRealDevice();
    // Comes first, as StartDeviceWorker gave up ownership on its own thread before the start and
    // the steps below and Run work on the device from here.
    device->AcquireThreadOwnership();
    RecordGraphicsDeviceThread();
    SetThreadGraphicsDevice(device);
    device->SetRenderThreadOwned(true);
    // Returns once a quit record has been executed.
    worker->Run();
    // The device is destroyed on the thread that joins this one: a context
    // still current here could not be made current there.
    device->ReleaseThreadOwnership();
    return nullptr;
}

GraphicsDevice* StartDeviceWorker(ThreadedDeviceWorker& worker, int32_t type, bool startThread, uint32_t backEndFlag)
{
    GraphicsDevice* device = CreateDeviceBackend(type, backEndFlag);
    // Nothing is registered or started yet, so a null answer leaves the worker without a device.
    if (!device)
        return nullptr;
    worker.SetRealDevice(device);
    RegisterRenderThreadDevice(device);
    // Without a thread the caller's thread keeps the ownership of the device and has to execute
    // the commands itself.
    if (!startThread)
        return device;
    Thread* thread = NewTagged<Thread>(kGraphicsDeviceCategory);
    thread->SetName("Render thread");
    thread->SetTempAllocatorSize(kRenderThreadTempAllocatorSize);
    // Given up before the start, because the new thread takes ownership as its first step.
    device->ReleaseThreadOwnership();
    // Handed over before the start; from then on the worker's destructor joins and deletes the
    // thread.
    worker.SetRenderThread(thread);
    thread->Start(RenderThreadMain, &worker, 0, 0);
    // Applied once the thread runs, as the platform only changes a live thread.
    thread->ChangePriority(worker.GetThreadPriority());
    return device;
}
