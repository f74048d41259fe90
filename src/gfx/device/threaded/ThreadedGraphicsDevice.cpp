#include "gfx/device/threaded/ThreadedGraphicsDevice.h"

#include "app/GlobalJobQueue.h"
#include "app/ModuleInterfaces.h"
#include "app/settings/ApplicationSettings.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/sync/CriticalSection.h"
#include "core/text/TextUtilities.h"
#include "core/threads/StartupCallbackTable.h"
#include "gfx/device/DeviceProgram.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/threaded/CommandList.h"
#include "gfx/device/threaded/ThreadedDeviceWorker.h"
#include "gfx/device/threaded/ThreadedDynamicVertexBuffer.h"

#include <cstring>
#include <map>
#include <string>
#include <string_view>

namespace {

constexpr int kUnissuedFenceLine = 1;
constexpr int kThreadingChoiceLine = 2;
constexpr int kUploadSizeLine = 3;
constexpr int kJobReplyLine = 4;
constexpr int kRecordSizeLine = 5;

#define THREADED_ARGUMENTS(...) __VA_OPT__(, ) __VA_ARGS__

// Rings keep each side's positions on cache lines of their own.
CommandRingBuffer* NewRing()
{
    void* block = AllocateTagged(sizeof(CommandRingBuffer), kThreadedProxyCategory, 64, __FILE__, __LINE__);
    return new (block) CommandRingBuffer();
}

void DeleteRing(CommandRingBuffer* ring)
{
    ring->~CommandRingBuffer();
    FreeTagged(ring, kThreadedProxyCategory);
}

bool IsMirroredCommand(uint32_t id)
{
    // Matrices, the viewport and the scissor are answered locally, so the
    // client keeps them; so are the light values and the ambient harmonics,
    // which the client packs into the programs' values by their built-in
    // names.
    return (id >= 10018 && id <= 10022) || id == 10027 || id == 10030 || id == 10031 || id == 10099 ||
           id == 10230 || id == 10231;
}

} // namespace

namespace {

// One cache per state kind, keyed by the description's bytes: equal
// descriptions share one object, so a repeated create costs a look-up.
template <typename Object> struct StateCache
{
    // Transparent comparison: a hit looks the bytes up without a copy.
    std::map<std::string, Object*, std::less<>> objects;

    ~StateCache()
    {
        for (auto& [key, object] : objects)
            FreeTagged(object, kGraphicsDeviceCategory);
    }
    // The cached object, or a new one (made is then true) with no real handle.
    template <typename Description> Object* Find(const Description& description, bool& made)
    {
        const std::string_view key(reinterpret_cast<const char*>(&description), sizeof(description));
        made = false;
        auto found = objects.find(key);
        if (found != objects.end())
            return found->second;
        auto* object = static_cast<Object*>(AllocateTagged(sizeof(Object), kGraphicsDeviceCategory, 16, __FILE__, __LINE__));
        if (!object)
            return nullptr;
        object->description = description;
        object->real = nullptr;
        objects.emplace(std::string(key), object);
        made = true;
        return object;
    }
};

} // namespace

struct ThreadedGraphicsDevice::StateCaches
{
    StateCache<BlendStateObject> blend;
    StateCache<DepthStateObject> depth;
    StateCache<StencilStateObject> stencil;
    StateCache<RasterStateObject> raster;
};

ThreadedGraphicsDevice::ThreadedGraphicsDevice(bool threaded, uint32_t flags, uint32_t mainRingSize)
    : m_Flags(flags), m_Threaded(threaded), m_RecordingNow(threaded)
{
    m_MainRing = NewRing();
    m_ListRing = NewRing();
    m_CurrentRing = m_MainRing;
    if (threaded)
        m_MainRing->Init(CommandRingBuffer::kModeRing, mainRingSize);
    m_ListRing->Init(CommandRingBuffer::kModeGrowing, kCommandListGrowthStep);
    m_ListRing->SetGrowthStep(kCommandListGrowthStep);
    m_StateCaches = NewTagged<StateCaches>(kGraphicsDeviceCategory);
    SetDeviceType(kDeviceTypeNull);
    // Parameter sheets change after a draw is recorded, so a pass's values are
    // taken flattened, at the moment of the draw.
    SetWantsFlattenedPrograms(true);
}

ThreadedGraphicsDevice::~ThreadedGraphicsDevice()
{
    ReleaseDefaultBuffers();
    ReleaseAllBuffers();
    if (m_Threaded && m_Real && !m_Additional && m_Worker)
    {
        Record(kCommandQuit);
        FinishRecord(kCommandQuit);
    }
    if (m_DirectPlayer)
    {
        // The real device belongs to the worker.
        m_DirectPlayer->SetRealDevice(nullptr);
        DeleteTagged(m_DirectPlayer, kGraphicsDeviceCategory);
    }
    // The worker goes first: its render thread still touches the main ring
    // after the quit reply, until it is joined.
    if (!m_Additional && m_Worker)
        DeleteTagged(m_Worker, kGraphicsDeviceCategory);
    DeleteRing(m_MainRing);
    DeleteRing(m_ListRing);
    DeleteTagged(m_StateCaches, kGraphicsDeviceCategory);
}

int ThreadedGraphicsDevice::GetDeviceType() const
{
    return m_Real ? m_Real->GetDeviceType() : kDeviceTypeNull;
}

void ThreadedGraphicsDevice::AttachRealDevice(GraphicsDevice* real)
{
    m_Real = real;
    SetDeviceType(real ? real->GetDeviceType() : kDeviceTypeNull);
    m_QueryB = real ? real->DeviceQueryB() : 0;
}

template <typename... A> void ThreadedGraphicsDevice::Record(uint32_t id, const std::remove_reference_t<A>&... values)
{
    WriteCommand<A...>(*m_CurrentRing, id, values...);
}

void ThreadedGraphicsDevice::FinishRecord(uint32_t id)
{
    const bool reply = IsReplyThreadedCommand(id);
    if (reply || IsPublishingThreadedCommand(id))
        m_CurrentRing->CommitWrite();
    if (reply && WaitsForReplies() && !m_RecordingList && m_Worker)
        m_Worker->WaitForReply();
}

template <typename R, typename... A, typename... Args>
R ThreadedGraphicsDevice::ForwardOwned(R (GraphicsDevice::*operation)(A...), Args&&... arguments)
{
    AcquireThreadOwnership();
    if constexpr (std::is_void_v<R>)
    {
        if (m_Real)
            (m_Real->*operation)(ResolveProxy(std::forward<Args>(arguments))...);
        ReleaseThreadOwnership();
    }
    else
    {
        R result = m_Real ? (m_Real->*operation)(ResolveProxy(std::forward<Args>(arguments))...) : R{};
        ReleaseThreadOwnership();
        return result;
    }
}

template <uint32_t Id> constexpr bool kUnrecordable = false;

// A recorded operation: the hand-written record when there is one, a reply
// record when the caller needs an answer or lends its memory, and otherwise
// the generic record of its pieces. Every operation of the list fits one of
// them, so none reaches the real device from the caller's thread.
template <uint32_t Id, typename R, typename... A, typename Mirror, typename... Args>
R ThreadedGraphicsDevice::Command(R (GraphicsDevice::*operation)(A...), Mirror&& mirror, Args&&... arguments)
{
    if constexpr (requires { this->Custom(CommandTag<Id>{}, std::forward<Args>(arguments)...); })
        return Custom(CommandTag<Id>{}, std::forward<Args>(arguments)...);
    else if constexpr (IsReplyThreadedCommand(Id) && (!std::is_void_v<R> || !kAllRecordable<A...>))
        return RecordReply<Id>(operation, std::forward<Args>(arguments)...);
    else if constexpr (std::is_void_v<R> && kAllRecordable<A...>)
    {
        // Inside a mirrored base body: the real device derives the same
        // values from the outer record itself.
        if (m_Mirroring)
        {
            if (IsMirroredCommand(Id))
                mirror();
            return;
        }
        // The client packs the programs' values itself, from its own copy of
        // this state, whether or not a render thread takes the records.
        if (IsMirroredCommand(Id))
        {
            m_Mirroring = true;
            mirror();
            m_Mirroring = false;
        }
        if (!m_RecordingNow)
        {
            if (m_Real)
                (m_Real->*operation)(ResolveProxy(std::forward<Args>(arguments))...);
            return;
        }
        Record<A...>(Id, arguments...);
        FinishRecord(Id);
    }
    else
        static_assert(kUnrecordable<Id>, "an operation without a record would run on the caller's thread");
}

bool ThreadedGraphicsDevice::CanWaitForReply(uint32_t id)
{
    if (m_Additional)
    {
        // A job's ring plays only when the main ring reaches it, after the
        // job has ended: nobody could answer in time.
        LogMessage(FormatString("Device command %u needs an answer and cannot be recorded by a device job.", id).c_str(),
                   0, __FILE__, kJobReplyLine, 1);
        return false;
    }
    return m_Worker && m_Worker->GetRenderThread();
}

// The arguments travel by value or as addresses, and the result comes back
// through its location: the caller waits for the render thread's answer. A
// command list being recorded cannot answer, so the question goes to the main
// ring, whose records the render thread is executing now.
template <uint32_t Id, typename R, typename... A, typename... Args>
R ThreadedGraphicsDevice::RecordReply(R (GraphicsDevice::*operation)(A...), Args&&... arguments)
{
    if (!m_RecordingNow || (m_Worker && !m_Worker->GetRenderThread()))
        return CallReal(operation, std::forward<Args>(arguments)...);
    if (!CanWaitForReply(Id))
        return R();
    CommandRingBuffer& ring = *m_MainRing;
    ring.Write(Id);
    WriteReplyPieces<A...>(ring, arguments...);
    if constexpr (std::is_void_v<R>)
    {
        ring.CommitWrite();
        m_Worker->WaitForReply();
    }
    else
    {
        R result{};
        WriteCommandPieces<void*>(ring, static_cast<void*>(&result));
        ring.CommitWrite();
        m_Worker->WaitForReply();
        return result;
    }
}

#define THREADED_DEFINE_COMMAND(command, Result, Name, Parameters, Arguments)                                  \
    Result ThreadedGraphicsDevice::Name Parameters                                                           \
    {                                                                                                        \
        return Command<command>(                                                                             \
            &GraphicsDevice::Name, [&]() -> decltype(auto) { return GraphicsDevice::Name Arguments; }        \
            THREADED_ARGUMENTS Arguments);                                                                   \
    }
#define THREADED_DEFINE_DIRECT(command, Result, Name, Parameters, Arguments)                                   \
    Result ThreadedGraphicsDevice::Name Parameters                                                           \
    {                                                                                                        \
        return m_Real ? m_Real->Name Arguments : GraphicsDevice::Name Arguments;                             \
    }
#define THREADED_DEFINE_LOCAL(command, Result, Name, Parameters, Arguments)
#define THREADED_DEFINE_CUSTOM(command, Result, Name, Parameters, Arguments)
#define THREADED_DEFINE_INHERIT(command, Result, Name, Parameters, Arguments)
#define GRAPHICS_DEVICE_OPERATION(body, threading, command, Result, Name, Parameters, Arguments) \
    THREADED_DEFINE_##threading(command, Result, Name, Parameters, Arguments)
#include "gfx/device/GraphicsDeviceOperations.h"
#undef GRAPHICS_DEVICE_OPERATION

bool ThreadedGraphicsDevice::IsDeviceValid()
{
    return m_Threaded || (m_Real && m_Real->IsDeviceValid());
}

// ---- Buffers: proxies handed out at once, filled and freed on the render thread.

DeviceBuffer* ThreadedGraphicsDevice::NewBufferProxy(uint32_t id, int32_t kind)
{
    ThreadedBufferProxy* proxy = NewTagged<ThreadedBufferProxy>(kThreadedProxyCategory);
    proxy->kind = kind;
    TrackResource(proxy);
    if (!m_RecordingNow)
    {
        if (m_Real)
            proxy->real = kind == kDeviceBufferIndex ? m_Real->CreateIndexBuffer() : m_Real->CreateVertexBuffer();
        return proxy;
    }
    Record<ThreadedBufferProxy*>(id, proxy);
    m_CurrentRing->CommitWrite();
    return proxy;
}

DeviceBuffer* ThreadedGraphicsDevice::Custom(CommandTag<10109>)
{
    return NewBufferProxy(10109, kDeviceBufferIndex);
}

DeviceBuffer* ThreadedGraphicsDevice::Custom(CommandTag<10110>)
{
    return NewBufferProxy(10110, kDeviceBufferVertex);
}

void ThreadedGraphicsDevice::Custom(CommandTag<10111>, DeviceBuffer* buffer)
{
    if (!buffer)
        return;
    auto* proxy = static_cast<ThreadedBufferProxy*>(buffer);
    UntrackResource(proxy);
    if (!m_RecordingNow)
    {
        if (m_Real && proxy->real)
            m_Real->DeleteBuffer(proxy->real);
        FreeTagged(proxy->staging, kThreadedProxyCategory);
        DeleteTagged(proxy, kThreadedProxyCategory);
        return;
    }
    Record<ThreadedBufferProxy*>(10111, proxy);
    m_CurrentRing->CommitWrite();
}

void ThreadedGraphicsDevice::Custom(CommandTag<10112>, DeviceBuffer* buffer, int32_t usage, int32_t offset,
                                    int32_t size, const void* bytes, int32_t flags)
{
    if (buffer)
    {
        buffer->usage = usage;
        buffer->size = std::max(buffer->size, offset + size);
    }
    if (!m_RecordingNow)
    {
        if (m_Real)
            m_Real->UpdateBuffer(ResolveBuffer(buffer), usage, offset, size, bytes, flags);
        return;
    }
    Record<DeviceBuffer*, int32_t, int32_t, int32_t, int32_t>(10112, buffer, usage, offset, flags, size);
    // Storage without contents (no bytes) travels as an empty block.
    if (size > 0)
        WriteVariableData(*m_CurrentRing, bytes, bytes ? uint32_t(size) : 0u, false, m_RecordingList);
    m_CurrentRing->CommitWrite();
}

void* ThreadedGraphicsDevice::LockBuffer(DeviceBuffer* buffer, int32_t offset, int32_t size)
{
    if (!buffer || offset < 0 || size < 0)
        return nullptr;
    auto* proxy = static_cast<ThreadedBufferProxy*>(buffer);
    if (!m_RecordingNow)
    {
        proxy->stagingLocked = false;
        return m_Real ? m_Real->LockBuffer(proxy->real, offset, size) : nullptr;
    }
    if (proxy->lockSize < size || !proxy->staging)
    {
        FreeTagged(proxy->staging, kThreadedProxyCategory);
        proxy->staging =
            static_cast<uint8_t*>(AllocateTagged(uint32_t(std::max(size, 1)), kThreadedProxyCategory, 16, __FILE__, __LINE__));
    }
    if (!proxy->staging)
        return nullptr;
    proxy->lockOffset = offset;
    proxy->lockSize = size;
    proxy->stagingLocked = true;
    return proxy->staging;
}

void ThreadedGraphicsDevice::Custom(CommandTag<10113>, DeviceBuffer* buffer, int32_t writtenSize)
{
    if (!buffer)
        return;
    auto* proxy = static_cast<ThreadedBufferProxy*>(buffer);
    // A lock and its unlock may fall on either side of an ownership change:
    // what counts is what the lock handed out.
    if (!proxy->stagingLocked)
    {
        if (!m_RecordingNow)
            CallReal(&GraphicsDevice::UnlockBuffer, buffer, writtenSize);
        else
            ForwardOwned(&GraphicsDevice::UnlockBuffer, buffer, writtenSize);
        return;
    }
    proxy->stagingLocked = false;
    const int32_t size = std::clamp(writtenSize, 0, proxy->lockSize);
    if (!m_RecordingNow)
    {
        if (m_Real)
            CopyStagingToBuffer(*m_Real, proxy->real, proxy->lockOffset, size, proxy->staging, uint32_t(size));
        return;
    }
    Record<DeviceBuffer*, int32_t, int32_t>(10113, buffer, proxy->lockOffset, size);
    WriteVariableData(*m_CurrentRing, proxy->staging, uint32_t(size), false, m_RecordingList);
    m_CurrentRing->CommitWrite();
}

// ---- Mirrored flags.

void ThreadedGraphicsDevice::Custom(CommandTag<10007>, bool invert)
{
    if (invert == IsInvertProjectionMatrix())
        return;
    m_Mirroring = true;
    GraphicsDevice::SetInvertProjectionMatrix(invert);
    m_Mirroring = false;
    if (!m_RecordingNow)
    {
        if (m_Real)
            m_Real->SetInvertProjectionMatrix(invert);
        return;
    }
    Record<bool>(10007, invert);
}

void ThreadedGraphicsDevice::RecordMirroredFlag(uint32_t stateByte, uint32_t id,
                                                void (GraphicsDevice::*operation)(bool), bool value)
{
    m_RecordState->bytes[stateByte] = value ? 1 : 0;
    if (!m_RecordingNow)
    {
        if (m_Real)
            (m_Real->*operation)(value);
        return;
    }
    Record<bool>(id, value);
}

void ThreadedGraphicsDevice::Custom(CommandTag<10017>, bool value)
{
    RecordMirroredFlag(kCommandListStateSRGBWrite, 10017, &GraphicsDevice::SetSRGBWrite, value);
}

void ThreadedGraphicsDevice::Custom(CommandTag<10107>, bool value)
{
    RecordMirroredFlag(kCommandListStateFlagD, 10107, &GraphicsDevice::SetDeviceFlagD, value);
}

// ---- Drawing, uploads, read-back.

void ThreadedGraphicsDevice::Custom(CommandTag<10115>, DeviceBuffer* const* vertexBuffers, int32_t streamCount,
                                    const DeviceVertexStream* streams, int32_t rangeCount,
                                    const DeviceDrawRange* ranges, const VertexChannelLayout* layout, int32_t flags)
{
    streamCount = std::clamp(streamCount, 0, 8);
    rangeCount = std::max(rangeCount, 0);
    if (!m_RecordingNow)
    {
        if (!m_Real)
            return;
        DeviceBuffer* real[8] = {};
        for (int32_t i = 0; i < streamCount; ++i)
            real[i] = vertexBuffers ? ResolveBuffer(vertexBuffers[i]) : nullptr;
        m_Real->DrawBuffers(real, streamCount, streams, rangeCount, ranges, layout, flags);
        return;
    }
    // The buffer set travels by value: the caller's array may be gone when
    // the render thread draws.
    Record<int32_t, int32_t, const VertexChannelLayout*, int32_t>(10115, streamCount, rangeCount, layout, flags);
    CommandRingBuffer& ring = *m_CurrentRing;
    for (int32_t i = 0; i < streamCount; ++i)
    {
        WriteCommandPieces<DeviceBuffer*, const DeviceVertexStream&>(ring, vertexBuffers[i], streams[i]);
    }
    if (rangeCount > 0)
    {
        void* place = ring.Reserve(uint32_t(rangeCount) * sizeof(DeviceDrawRange));
        if (place)
            std::memcpy(place, ranges, size_t(rangeCount) * sizeof(DeviceDrawRange));
    }
    ring.CommitWrite();
}

// ---- State objects: equal descriptions share one object and one record.

template <typename Handle, typename Description, typename Cache>
Handle* ThreadedGraphicsDevice::CreateCachedState(Cache& cache, uint32_t id, const Description& description,
                                                  Handle* (GraphicsDevice::*create)(const Description&))
{
    bool made = false;
    auto* object = cache.Find(description, made);
    if (object && made)
    {
        if (!m_RecordingNow)
            object->real = m_Real ? (m_Real->*create)(description) : nullptr;
        else
        {
            Record<decltype(object)>(id, object);
            m_CurrentRing->CommitWrite();
        }
    }
    return reinterpret_cast<Handle*>(object);
}

DeviceBlendState* ThreadedGraphicsDevice::Custom(CommandTag<10009>, const BlendStateDescription& description)
{
    return CreateCachedState(m_StateCaches->blend, 10009, description, &GraphicsDevice::CreateBlendState);
}

DeviceDepthState* ThreadedGraphicsDevice::Custom(CommandTag<10010>, const DepthStateDescription& description)
{
    return CreateCachedState(m_StateCaches->depth, 10010, description, &GraphicsDevice::CreateDepthState);
}

DeviceStencilState* ThreadedGraphicsDevice::Custom(CommandTag<10011>, const StencilStateDescription& description)
{
    return CreateCachedState(m_StateCaches->stencil, 10011, description, &GraphicsDevice::CreateStencilState);
}

DeviceRasterState* ThreadedGraphicsDevice::Custom(CommandTag<10012>, const RasterStateDescription& description)
{
    return CreateCachedState(m_StateCaches->raster, 10012, description, &GraphicsDevice::CreateRasterState);
}

// ---- Records that carry caller memory: the bytes travel with the record, so
// the caller may reuse its memory as soon as the call returns.

template <typename R, typename... A, typename... Args>
R ThreadedGraphicsDevice::CallReal(R (GraphicsDevice::*operation)(A...), Args&&... arguments)
{
    if constexpr (std::is_void_v<R>)
    {
        if (m_Real)
            (m_Real->*operation)(ResolveProxy(std::forward<Args>(arguments))...);
    }
    else
        return m_Real ? (m_Real->*operation)(ResolveProxy(std::forward<Args>(arguments))...) : R{};
}

template <typename... A>
void ThreadedGraphicsDevice::RecordWithData(uint32_t id, const void* data, uint32_t size, bool byReference,
                                            bool alwaysStream, const std::remove_reference_t<A>&... values)
{
    Record<A...>(id, values...);
    WriteVariableData(*m_CurrentRing, data, data ? size : 0, byReference, m_RecordingList, alwaysStream);
    m_CurrentRing->CommitWrite();
    FinishRecord(id);
}

void ThreadedGraphicsDevice::Custom(CommandTag<10032>, int32_t programKind, int32_t count,
                                    const DeviceTextureBinding* bindings)
{
    if (!m_RecordingNow)
        return CallReal(&GraphicsDevice::SetProgramTextures, programKind, count, bindings);
    count = bindings ? std::max(count, 0) : 0;
    Record<int32_t, int32_t>(10032, programKind, count);
    WriteArrayPiece(*m_CurrentRing, bindings, uint32_t(count) * sizeof(DeviceTextureBinding));
}

void ThreadedGraphicsDevice::Custom(CommandTag<10038>, int32_t slot, int32_t size, const uint8_t* bytes)
{
    if (!m_RecordingNow)
        return CallReal(&GraphicsDevice::UploadProgramData, slot, size, bytes);
    RecordWithData<int32_t, int32_t>(10038, bytes, uint32_t(std::max(size, 0)), false, false, slot, size);
}

// Skin objects, like buffers, are always proxies, so that one resolves the
// same way whoever made it.
DeviceSkinObject* ThreadedGraphicsDevice::Custom(CommandTag<10052>)
{
    auto* proxy = NewTagged<ThreadedSkinProxy>(kThreadedProxyCategory);
    if (!proxy)
        return nullptr;
    if (!m_RecordingNow)
        proxy->real = m_Real ? m_Real->CreateSkinObject() : nullptr;
    else
        Record<ThreadedSkinProxy*>(10052, proxy);
    return reinterpret_cast<DeviceSkinObject*>(proxy);
}

void ThreadedGraphicsDevice::Custom(CommandTag<10053>, DeviceSkinObject* skin)
{
    if (!skin)
        return;
    if (m_RecordingNow)
        return Record<DeviceSkinObject*>(10053, skin);
    auto* proxy = reinterpret_cast<ThreadedSkinProxy*>(skin);
    if (m_Real && proxy->real)
        m_Real->DeleteSkinObject(proxy->real);
    DeleteTagged(proxy, kThreadedProxyCategory);
}

void ThreadedGraphicsDevice::Custom(CommandTag<10054>, DeviceSkinObject* skin, const Matrix4x4* matrices, int32_t count)
{
    if (!m_RecordingNow)
        return CallReal(&GraphicsDevice::SetSkinBoneMatrices, skin, matrices, count);
    count = matrices ? std::max(count, 0) : 0;
    RecordWithData<DeviceSkinObject*, int32_t>(10054, matrices, uint32_t(count) * sizeof(Matrix4x4), false, false, skin,
                                               count);
}

void ThreadedGraphicsDevice::Custom(CommandTag<10055>, const void* vertexFormat, DeviceBuffer* source,
                                    DeviceSkinObject* skin, DeviceBuffer* destination, int32_t a, int32_t b, int32_t c,
                                    int32_t d, uint8_t flag)
{
    if (!m_RecordingNow)
        return CallReal(&GraphicsDevice::SkinOnGpu, vertexFormat, source, skin, destination, a, b, c, d, flag);
    // The vertex format is a long-lived object of the caller's, named like a
    // handle.
    Record<void*, DeviceBuffer*, DeviceSkinObject*, DeviceBuffer*, int32_t, int32_t, int32_t, int32_t, uint8_t>(
        10055, const_cast<void*>(vertexFormat), source, skin, destination, a, b, c, d, flag);
    FinishRecord(10055);
}

void ThreadedGraphicsDevice::Custom(CommandTag<10260>, JobFunction function, SkinRequestRecord* records,
                                    int32_t count)
{
    if (!function || !records || count <= 0)
        return;
    if (!m_RecordingNow)
    {
        if (!m_Real)
            return;
        // The records are the caller's scratch: their buffers become the real ones.
        for (int32_t i = 0; i < count; ++i)
            records[i].buffer = ResolveBuffer(records[i].buffer);
        m_Real->RunSkinRequests(function, records, count);
        return;
    }
    // The records live in the caller's scratch memory: the command carries a copy.
    RecordWithData<JobFunction, int32_t>(10260, records, uint32_t(count) * uint32_t(sizeof(SkinRequestRecord)), false,
                                         false, function, count);
}

void ThreadedGraphicsDevice::RecordUpload(uint32_t id, TextureUpload upload, int32_t textureId,
                                          const TextureUploadParameters& parameters, const uint8_t* pixels)
{
    if (!m_RecordingNow)
        return CallReal(upload, textureId, parameters, pixels);
    RecordWithData<int32_t, const TextureUploadParameters&>(
        id, pixels, parameters.dataSize, (parameters.uploadFlags & kTextureUploadPixelsByReference) != 0, false,
        textureId, parameters);
}

void ThreadedGraphicsDevice::Custom(CommandTag<10069>, int32_t textureId, const TextureUploadParameters& parameters,
                                    const uint8_t* pixels)
{
    RecordUpload(10069, &GraphicsDevice::UploadTexture2D, textureId, parameters, pixels);
}

void ThreadedGraphicsDevice::Custom(CommandTag<10070>, int32_t textureId, const TextureUploadParameters& parameters,
                                    const uint8_t* pixels)
{
    RecordUpload(10070, &GraphicsDevice::UploadTextureSubImage2D, textureId, parameters, pixels);
}

void ThreadedGraphicsDevice::Custom(CommandTag<10072>, int32_t textureId, const TextureUploadParameters& parameters,
                                    const uint8_t* pixels)
{
    RecordUpload(10072, &GraphicsDevice::UploadTexture3D, textureId, parameters, pixels);
}

void ThreadedGraphicsDevice::Custom(CommandTag<10073>, int32_t textureId, const TextureUploadParameters& parameters,
                                    const uint8_t* pixels)
{
    RecordUpload(10073, &GraphicsDevice::UploadTexture2DArray, textureId, parameters, pixels);
}

void ThreadedGraphicsDevice::Custom(CommandTag<10071>, int32_t textureId, const uint8_t* pixels, int32_t totalBytes,
                                    int32_t faceBytes, int32_t width, int32_t format, int32_t mipCount,
                                    uint32_t flags, int32_t colorSpace)
{
    if (!m_RecordingNow)
        return CallReal(&GraphicsDevice::UploadCubemap, textureId, pixels, totalBytes, faceBytes, width, format,
                        mipCount, flags, colorSpace);
    RecordWithData<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t>(
        10071, pixels, uint32_t(std::max(totalBytes, 0)), (flags & kTextureUploadPixelsByReference) != 0, false,
        textureId, totalBytes, faceBytes, width, format, mipCount, flags, colorSpace);
}

void ThreadedGraphicsDevice::Custom(CommandTag<10074>, int32_t textureId, const uint8_t* pixels, int32_t faceBytes,
                                    int32_t faceSize, int32_t cubeCount, int32_t format, int32_t mipCount,
                                    int32_t reserved, int32_t colorSpace)
{
    if (!m_RecordingNow)
        return CallReal(&GraphicsDevice::UploadCubemapArray, textureId, pixels, faceBytes, faceSize, cubeCount, format,
                        mipCount, reserved, colorSpace);
    // Six faces per cube; counted in 64 bits so that large counts cannot wrap
    // into a small block.
    const int64_t total = int64_t(std::max(faceBytes, 0)) * 6 * int64_t(std::max(cubeCount, 0));
    if (total > int64_t(UINT32_MAX))
    {
        LogMessage(FormatString("Cubemap array of %lld bytes is too large to upload.", static_cast<long long>(total))
                       .c_str(),
                   0, __FILE__, kUploadSizeLine, 1);
        return;
    }
    RecordWithData<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>(
        10074, pixels, uint32_t(total), false, false, textureId, faceBytes, faceSize, cubeCount, format, mipCount,
        reserved, colorSpace);
}

void ThreadedGraphicsDevice::Custom(CommandTag<10076>, float* result, int32_t a, int32_t b, int32_t c, int32_t d,
                                    int32_t e, int32_t f)
{
    if (!m_RecordingNow)
        return CallReal(&GraphicsDevice::ReadbackTexel, result, a, b, c, d, e, f);
    Record<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, void*>(10076, a, b, c, d, e, f, result);
    FinishRecord(10076);
}

void ThreadedGraphicsDevice::Custom(CommandTag<10093>, int32_t primitive, const void* state)
{
    if (!m_RecordingNow)
        return CallReal(&GraphicsDevice::ImmediateBegin, primitive, state);
    Record<int32_t, bool>(10093, primitive, state != nullptr);
    if (state)
        WriteArrayPiece(*m_CurrentRing, state, 4);
}

bool ThreadedGraphicsDevice::Custom(CommandTag<10095>, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e)
{
    if (!m_RecordingNow)
        return CallReal(&GraphicsDevice::ReadPixels, a, b, c, d, e);
    uint8_t result = 0;
    Record<intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, void*>(10095, a, b, c, d, e, &result);
    FinishRecord(10095);
    return result != 0;
}

bool ThreadedGraphicsDevice::Custom(CommandTag<10096>, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e,
                                    intptr_t f, intptr_t g)
{
    if (!m_RecordingNow)
        return CallReal(&GraphicsDevice::CaptureScreen, a, b, c, d, e, f, g);
    uint8_t result = 0;
    Record<intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, void*>(10096, a, b, c, d, e, f, g,
                                                                                        &result);
    FinishRecord(10096);
    return result != 0;
}

void ThreadedGraphicsDevice::Custom(CommandTag<10143>, int32_t slot, const uint8_t* bytes, int32_t size)
{
    if (!m_RecordingNow)
        return CallReal(&GraphicsDevice::ComputeUpload, slot, bytes, size);
    RecordWithData<int32_t, int32_t>(10143, bytes, uint32_t(std::max(size, 0)), false, true, slot, size);
}

// Compute programs are handle blocks of the client's: the real handle is
// written into the block on the render thread, and the block goes with the
// program.
void* ThreadedGraphicsDevice::Custom(CommandTag<10150>, void** result, const uint8_t* bytes, int32_t size)
{
    auto* block = static_cast<void**>(AllocateTagged(sizeof(void*), kThreadedProxyCategory, 16, __FILE__, __LINE__));
    if (!block)
        return nullptr;
    *block = nullptr;
    if (result)
        *result = block;
    if (!m_RecordingNow)
        CreateComputeProgramInto(m_Real, block, bytes, size);
    else
        RecordWithData<void*, int32_t>(10150, bytes, uint32_t(std::max(size, 0)), false, true, block, size);
    return block;
}

void ThreadedGraphicsDevice::Custom(CommandTag<10151>, void* handleBlock)
{
    if (!handleBlock)
        return;
    if (!m_RecordingNow)
        return DeleteComputeProgramBlock(m_Real, handleBlock);
    Record<void*>(10151, handleBlock);
}

void ThreadedGraphicsDevice::RecordBindList(uint32_t id, int32_t count, void* const* list)
{
    count = list ? std::max(count, 0) : 0;
    Record<int32_t>(id, count);
    WriteArrayPiece(*m_CurrentRing, list, uint32_t(count) * sizeof(void*));
    m_CurrentRing->CommitWrite();
}

void ThreadedGraphicsDevice::Custom(CommandTag<10153>, int32_t count, void* const* handles)
{
    if (!m_RecordingNow)
        return CallReal(&GraphicsDevice::DestroyComputeConstantBuffers, count, handles);
    RecordBindList(10153, count, handles);
}

void ThreadedGraphicsDevice::Custom(CommandTag<10154>, int32_t count, void* const* list)
{
    if (!m_RecordingNow)
        return CallReal(&GraphicsDevice::ComputeBindListB, count, list);
    RecordBindList(10154, count, list);
}

// Each constant buffer travels as one group {handle, size, offset, slot}; the
// shadow data streams behind the groups.
void ThreadedGraphicsDevice::Custom(CommandTag<10157>, int32_t count, void* const* handles, uint32_t dirtyMask,
                                    int32_t totalSize, const uint8_t* data, const int32_t* byteSizes,
                                    const int32_t* offsets, const int32_t* slots)
{
    if (!m_RecordingNow)
        return CallReal(&GraphicsDevice::UpdateComputeConstantBuffers, count, handles, dirtyMask, totalSize, data,
                        byteSizes, offsets, slots);
    count = handles && byteSizes && offsets && slots ? std::max(count, 0) : 0;
    Record<int32_t, uint32_t>(10157, count, dirtyMask);
    for (int32_t i = 0; i < count; ++i)
        WriteCommandPieces<void*, int32_t, int32_t, int32_t>(*m_CurrentRing, handles[i], byteSizes[i], offsets[i],
                                                             slots[i]);
    WriteVariableData(*m_CurrentRing, data, data ? uint32_t(std::max(totalSize, 0)) : 0, false, m_RecordingList,
                      true);
    m_CurrentRing->CommitWrite();
}

namespace {

template <typename T> void WriteTable(CommandRingBuffer& ring, const T* values, int32_t count)
{
    WriteArrayPiece(ring, values, uint32_t(count) * sizeof(T));
}

} // namespace

// Four counted tables; a table whose arrays are missing travels as zeros, so
// that the render thread always finds count entries.
void ThreadedGraphicsDevice::Custom(CommandTag<10159>, const ComputeResourceTables& tables)
{
    if (!m_RecordingNow)
        return CallReal(&GraphicsDevice::SetComputeResources, tables);
    CommandRingBuffer& ring = *m_CurrentRing;
    const int32_t textures = std::max(tables.textureCount, 0);
    const int32_t samplers = std::max(tables.samplerCount, 0);
    const int32_t buffers = std::max(tables.bufferCount, 0);
    const int32_t writes = std::max(tables.randomWriteCount, 0);
    Record<int32_t, int32_t, int32_t, int32_t>(10159, textures, samplers, buffers, writes);
    WriteTable(ring, tables.textureIds, textures);
    WriteTable(ring, tables.textureDimensions, textures);
    WriteTable(ring, tables.textureBindPoints, textures);
    WriteTable(ring, tables.samplers, samplers);
    WriteTable(ring, tables.bufferHandles, buffers);
    WriteTable(ring, tables.bufferBindPoints, buffers);
    WriteTable(ring, tables.bufferExtras, buffers);
    WriteTable(ring, tables.randomWriteBufferHandles, writes);
    WriteTable(ring, tables.randomWriteTextureIds, writes);
    WriteTable(ring, tables.randomWriteTextureDimensions, writes);
    WriteTable(ring, tables.randomWriteBindPoints, writes);
    WriteTable(ring, tables.randomWriteExtras, writes);
    ring.CommitWrite();
}

void ThreadedGraphicsDevice::Custom(CommandTag<10195>, DeviceComputeProgram* program,
                                    const ComputeLooseParameter& parameter, int32_t byteCount, const void* data)
{
    if (!m_RecordingNow)
        return CallReal(&GraphicsDevice::SetComputeProgramParameter, program, parameter, byteCount, data);
    RecordWithData<DeviceComputeProgram*, const ComputeLooseParameter&>(
        10195, data, uint32_t(std::max(byteCount, 0)), false, false, program, parameter);
}

// ---- Queries the client answers without a question when the answer is known.

int32_t ThreadedGraphicsDevice::Custom(CommandTag<10189>, DeviceBuffer* buffer)
{
    return buffer ? RecordReply<10189>(&GraphicsDevice::OwnedBufferQueryA, buffer) : 0;
}

int32_t ThreadedGraphicsDevice::Custom(CommandTag<10190>, DeviceBuffer* buffer)
{
    return buffer ? RecordReply<10190>(&GraphicsDevice::OwnedBufferQueryB, buffer) : 0;
}

int32_t ThreadedGraphicsDevice::Custom(CommandTag<10191>, int32_t value)
{
    return value ? RecordReply<10191>(&GraphicsDevice::OwnedQueryC, value) : 0;
}

// ---- Parameter sheets and the flattened programs of a pass.

// Data read in place by the render thread must lie in the ring whole: at most
// half of it, as for inline data, unless a command list (which grows) records.
bool ThreadedGraphicsDevice::FitsOneRecord(uint64_t size, const char* what)
{
    if (size <= m_CurrentRing->GetSize() / 2 || m_RecordingList)
        return true;
    LogMessage(FormatString("%s of %llu bytes: too large for one device record.", what,
                            static_cast<unsigned long long>(size))
                   .c_str(),
               0, __FILE__, kRecordSizeLine, 1);
    return false;
}

// A sheet travels serialised inside the record, head and values as one piece,
// so that the render thread reads it in place. The draw sheet travels the same
// way rather than as a counted copy: a command list plays its records again,
// and a copy dropped after the first play would be gone for the second.
void ThreadedGraphicsDevice::RecordParameterSheet(uint32_t id, const DeviceParameterSheet* sheet)
{
    const uint64_t size = sheet ? sizeof(DeviceParameterSheet) + uint64_t(sheet->byteSize) : 0;
    if (!FitsOneRecord(size, "A parameter sheet"))
        return;
    Record<uint32_t>(id, uint32_t(size));
    WriteArrayPiece(*m_CurrentRing, sheet, uint32_t(size));
}

void ThreadedGraphicsDevice::Custom(CommandTag<10034>, const DeviceParameterSheet* sheet)
{
    if (!m_RecordingNow)
        return CallReal(&GraphicsDevice::SetGlobalParameterSheet, sheet);
    RecordParameterSheet(10034, sheet);
}

void ThreadedGraphicsDevice::Custom(CommandTag<10035>, const DeviceParameterSheet* sheet)
{
    if (!m_RecordingNow)
        return CallReal(&GraphicsDevice::SetDrawParameterSheet, sheet);
    RecordParameterSheet(10035, sheet);
}

// Six programs and their parameter descriptions, then, for each stage with a
// program, its constant data as the pass laid it out (a size word and the
// bytes behind it): the size first, for the reader, then the block whole, so
// that the render thread hands it on in place.
void ThreadedGraphicsDevice::Custom(CommandTag<10036>, DeviceProgram* const* programs, const void* const* parameters,
                                    const uint8_t* const* constantData)
{
    if (!m_RecordingNow)
        return CallReal(&GraphicsDevice::SetGpuPrograms, programs, parameters, constantData);
    uint32_t sizes[kDeviceProgramStageCount] = {};
    uint64_t total = 0;
    for (int32_t stage = 0; stage < kDeviceProgramStageCount; ++stage)
    {
        const uint8_t* block = programs && programs[stage] && constantData ? constantData[stage] : nullptr;
        if (block)
            std::memcpy(&sizes[stage], block, 4);
        total += sizes[stage];
    }
    if (!FitsOneRecord(total, "Program constants"))
        return;
    CommandRingBuffer& ring = *m_CurrentRing;
    ring.Write(uint32_t(10036));
    for (int32_t stage = 0; stage < kDeviceProgramStageCount; ++stage)
        WriteCommandPieces<DeviceProgram*>(ring, programs ? programs[stage] : nullptr);
    for (int32_t stage = 0; stage < kDeviceProgramStageCount; ++stage)
        WriteCommandPieces<void*>(ring, parameters ? const_cast<void*>(parameters[stage]) : nullptr);
    for (int32_t stage = 0; stage < kDeviceProgramStageCount; ++stage)
    {
        if (!programs || !programs[stage])
            continue;
        ring.Write(sizes[stage]);
        if (sizes[stage] > 0)
            WriteArrayPiece(ring, constantData[stage], sizes[stage] + 4);
    }
}

// ---- Texture regions, sparse tiles and names of surfaces and programs.

void ThreadedGraphicsDevice::Custom(CommandTag<10077>, const TextureRegionUpdate& update, const uint8_t* data)
{
    if (!m_RecordingNow)
        return CallReal(&GraphicsDevice::UpdateTextureRegion, update, data);
    Record<const TextureRegionUpdate&>(10077, update);
    if (data && update.dataSize > 0)
        WriteVariableData(*m_CurrentRing, data, update.dataSize, false, m_RecordingList);
    m_CurrentRing->CommitWrite();
}

void ThreadedGraphicsDevice::Custom(CommandTag<10193>, int32_t textureId, int32_t tileX, int32_t tileY, int32_t mip,
                                    const uint8_t* data, int32_t byteSize, int32_t rowPitch)
{
    if (!m_RecordingNow)
        return CallReal(&GraphicsDevice::UpdateSparseTile, textureId, tileX, tileY, mip, data, byteSize, rowPitch);
    // A tile without data is dropped: size 0 says so.
    RecordWithData<int32_t, int32_t, int32_t, int32_t, int32_t>(10193, data, uint32_t(std::max(byteSize, 0)), false,
                                                                false, textureId, tileX, tileY, mip, rowPitch);
}

// Names travel with their terminator, so that the reader hands on a string.
template <typename Object>
void ThreadedGraphicsDevice::RecordName(uint32_t id, void (GraphicsDevice::*operation)(Object, const char*),
                                        Object object, const char* name)
{
    if (!m_RecordingNow)
        return CallReal(operation, object, name);
    const uint32_t size = name ? uint32_t(std::strlen(name) + 1) : 0;
    if constexpr (std::is_pointer_v<Object>)
        RecordWithData<void*>(id, name, size, false, false, static_cast<void*>(object));
    else
        RecordWithData<int32_t>(id, name, size, false, false, object);
}

void ThreadedGraphicsDevice::Custom(CommandTag<10198>, RenderSurface* surface, const char* name)
{
    RecordName(10198, &GraphicsDevice::SetSurfaceName, surface, name);
}

void ThreadedGraphicsDevice::Custom(CommandTag<10202>, DeviceProgram* program, const char* name)
{
    RecordName(10202, &GraphicsDevice::SetProgramName, program, name);
}

void ThreadedGraphicsDevice::Custom(CommandTag<10174>, int32_t textureId, const char* name)
{
    RecordName(10174, &GraphicsDevice::SetTextureName, textureId, name);
}

void ThreadedGraphicsDevice::Custom(CommandTag<10175>, DeviceBuffer* buffer, const char* name)
{
    RecordName(10175, &GraphicsDevice::SetBufferName, buffer, name);
}

void ThreadedGraphicsDevice::Custom(CommandTag<10176>, void* object, const char* name)
{
    RecordName(10176, &GraphicsDevice::SetObjectNameA, object, name);
}

void ThreadedGraphicsDevice::Custom(CommandTag<10177>, void* object, const char* name)
{
    RecordName(10177, &GraphicsDevice::SetObjectNameB, object, name);
}

// ---- Geometry jobs: the client's own registry and handle pool serve. Its jobs
// lock buffer proxies and chunks of the client's dynamic buffer, so they write
// staging memory only, and ending a job sends the bytes as unlock and
// dynamic-draw records, in order with everything else.

void ThreadedGraphicsDevice::Custom(CommandTag<10040>)
{
    GraphicsDevice::EndAllGeometryJobs();
}

void ThreadedGraphicsDevice::Custom(CommandTag<10041>, uint32_t handle)
{
    GraphicsDevice::EndGeometryJob(handle);
}

void ThreadedGraphicsDevice::Custom(CommandTag<10042>, GeometryJobFunction function, GeometryJobRequest* requests,
                                    int32_t count)
{
    GraphicsDevice::ScheduleGeometryJobs(function, requests, count);
}

void ThreadedGraphicsDevice::Custom(CommandTag<10043>, JobIterationFunction function, JobFunction combine,
                                    DynamicGeometryJobData* data, int32_t count, int32_t topology,
                                    DynamicVertexChunk& outChunk)
{
    GraphicsDevice::ScheduleDynamicGeometryJobs(function, combine, data, count, topology, outChunk);
}

// ---- The back buffer: the client's surfaces mirror the real device's.

void ThreadedGraphicsDevice::BindBackBufferSurfaces()
{
    RenderSurface* color = nullptr;
    RenderSurface* depth = nullptr;
    GetBackBufferColorSurface(color);
    GetBackBufferDepthSurface(depth);
    AcquireThreadOwnership();
    if (m_Real)
        CopyBackBufferSurfaces(*m_Real, color, depth);
    ReleaseThreadOwnership();
}

void ThreadedGraphicsDevice::Custom(CommandTag<10098>, int32_t value)
{
    RenderSurface* color = nullptr;
    RenderSurface* depth = nullptr;
    GetBackBufferColorSurface(color);
    GetBackBufferDepthSurface(depth);
    if (!m_RecordingNow)
    {
        if (m_Real)
        {
            m_Real->RecreateBackBuffer(value);
            CopyBackBufferSurfaces(*m_Real, color, depth);
        }
        return;
    }
    Record<int32_t, RenderSurface*, RenderSurface*>(10098, value, color, depth);
    FinishRecord(10098);
}

// ---- Render surfaces: always proxies; the render thread makes, fills and
// frees the real surfaces behind them.

RenderSurface* ThreadedGraphicsDevice::Custom(CommandTag<10127>, bool color)
{
    auto* proxy = static_cast<ThreadedSurfaceProxy*>(
        AllocateTagged(sizeof(ThreadedSurfaceProxy), kGraphicsDeviceCategory, 16, __FILE__, __LINE__));
    if (!proxy)
        return nullptr;
    std::memset(static_cast<void*>(proxy), 0, sizeof(ThreadedSurfaceProxy));
    proxy->kind = color ? kRenderSurfaceColor : kRenderSurfaceDepth;
    proxy->samples = 1;
    if (!m_RecordingNow)
        proxy->real = m_Real ? m_Real->CreateRenderSurfaceProxy(color) : nullptr;
    else
    {
        Record<ThreadedSurfaceProxy*, bool>(10127, proxy, color);
        m_CurrentRing->CommitWrite();
    }
    return proxy;
}

void ThreadedGraphicsDevice::Custom(CommandTag<10129>, RenderSurface* surface)
{
    if (!surface)
        return;
    if (m_RecordingNow)
    {
        Record<RenderSurface*>(10129, surface);
        m_CurrentRing->CommitWrite();
        return;
    }
    DeleteSurfaceProxy(m_Real, surface);
}

void ThreadedGraphicsDevice::Custom(CommandTag<10128>, RenderSurface* destination, RenderSurface* source)
{
    // The client's description follows the copy at once; the real copy
    // happens in order on the render thread.
    if (destination && source && destination != source)
        std::memcpy(static_cast<void*>(destination), source, sizeof(RenderSurface));
    if (!m_RecordingNow)
        return CallReal(&GraphicsDevice::ResolveSurface, destination, source);
    Record<RenderSurface*, RenderSurface*>(10128, destination, source);
    m_CurrentRing->CommitWrite();
}

bool ThreadedGraphicsDevice::RecordSurfaceCreation(uint32_t id, RenderSurface* surface, int32_t format)
{
    if (!surface)
        return false;
    if (!m_RecordingNow)
        return CreateRealSurface(m_Real, id == 10056, surface, format);
    Record<RenderSurface*, int32_t>(id, surface, format);
    m_CurrentRing->CommitWrite();
    return true;
}

bool ThreadedGraphicsDevice::Custom(CommandTag<10056>, RenderSurface* surface, int32_t format)
{
    return RecordSurfaceCreation(10056, surface, format);
}

bool ThreadedGraphicsDevice::Custom(CommandTag<10057>, RenderSurface* surface, int32_t depthFormat)
{
    return RecordSurfaceCreation(10057, surface, depthFormat);
}

// ---- Programs.

DeviceProgram* ThreadedGraphicsDevice::CreateGpuProgram(int32_t kind, const uint8_t* bytes, int32_t size)
{
    if (!m_Threaded || !m_Worker || CurrentThreadOwnsGraphicsDevice())
        return m_Real ? m_Real->CreateGpuProgram(kind, bytes, size) : nullptr;
    return RequestProgram(kind, bytes, size, nullptr);
}

DeviceProgram* ThreadedGraphicsDevice::CreateProgram(int32_t programType, const uint8_t* code, int32_t size,
                                                     ProgramCreateOutput& output)
{
    if (!m_Threaded || !m_Worker || CurrentThreadOwnsGraphicsDevice())
        return m_Real ? m_Real->CreateProgram(programType, code, size, output) : nullptr;
    return RequestProgram(programType, code, size, &output);
}

DeviceProgram* ThreadedGraphicsDevice::RequestProgram(int32_t kind, const uint8_t* bytes, int32_t size,
                                                      ProgramCreateOutput* output)
{
    ProgramRequest* request = NewTagged<ProgramRequest>(kProgramRequestCategory);
    if (!request->done.Create())
    {
        DeleteTagged(request, kProgramRequestCategory);
        return nullptr;
    }
    uint8_t* copy = nullptr;
    if (size > 0 && bytes)
    {
        copy = static_cast<uint8_t*>(AllocateTagged(uint32_t(size), kProgramRequestCategory, 16, __FILE__, __LINE__));
        std::memcpy(copy, bytes, size_t(size));
    }
    request->kind = kind;
    request->bytes = copy;
    request->size = size;
    request->output = output;
    request->result = nullptr;
    m_Worker->PushProgramRequest(request);
    // Always the main ring: a command-list ring may never be played.
    WriteCommand(*m_MainRing, kCommandDrainPrograms);
    m_MainRing->CommitWrite();
    request->done.Wait();
    DeviceProgram* program = request->result;
    FreeTagged(copy, kProgramRequestCategory);
    DeleteTagged(request, kProgramRequestCategory);
    return program;
}

// ---- Frames.

void ThreadedGraphicsDevice::WaitForPresent()
{
    if (!m_PresentPending || !m_Worker)
        return;
    const int32_t type = GetDeviceType();
    const ApplicationSettings* settings = GetApplicationSettings();
    if ((type == kDeviceTypeDirect3D11 || type == kDeviceTypeDirect3D12) && settings &&
        settings->fullScreenStyleD3D11 == 0)
        m_Worker->WaitForSignalPumpingMessages(ThreadedDeviceWorker::kSemaphorePresent);
    else
        m_Worker->WaitForSignal(ThreadedDeviceWorker::kSemaphorePresent);
    m_PresentPending = false;
}

void ThreadedGraphicsDevice::BeginFrame()
{
    m_InFrame = true;
    SetInsideFrame(true);
    if (m_RecordingNow)
    {
        VrModuleInterface* vr = GetVrModule();
        if (!(vr && vr->PresentsEachFrame()))
            WaitForPresent();
        Record(10081);
    }
    else if (m_Real)
    {
        m_Real->BeginFrame();
        // A back end may have resized its back buffer on the caller's thread
        // between frames (Vulkan's screen-mode change goes straight to it):
        // the client's surfaces show its size again, which the GUI and the
        // camera clears size their drawing by.
        RenderSurface* color = nullptr;
        RenderSurface* depth = nullptr;
        GetBackBufferColorSurface(color);
        GetBackBufferDepthSurface(depth);
        CopyBackBufferSurfaces(*m_Real, color, depth);
    }
    m_QueryB = m_Real ? m_Real->DeviceQueryB() : 0;
}

void ThreadedGraphicsDevice::Custom(CommandTag<10082>)
{
    if (!m_InFrame)
        return;
    m_InFrame = false;
    SetInsideFrame(false);
    if (m_RecordingNow)
        Record(10082);
    else if (m_Real)
        m_Real->EndFrame();
    const ApplicationSettings* settings = GetApplicationSettings();
    if (!(settings && settings->renderJobsEnabled))
        BeforeEndFrame();
}

void ThreadedGraphicsDevice::BeforeEndFrame()
{
    InsertFence();
}

namespace {
ThreadedPresentHook s_PresentHook = nullptr;
} // namespace

void SetThreadedPresentHook(ThreadedPresentHook hook)
{
    s_PresentHook = hook;
}

void ThreadedGraphicsDevice::Present(uint32_t flags)
{
    if (!m_RecordingNow)
    {
        if (m_Real)
            m_Real->Present(flags);
        return;
    }
    if (s_PresentHook && m_Real)
        s_PresentHook(*this, *m_Real);
    const uint32_t signal = m_PresentPending ? 0u : 1u;
    ++m_PresentCount;
    m_PresentPending = true;
    // The second byte says a present parameter follows.
    Record<uint32_t, int32_t, uint32_t>(10083, signal | 0x100u, m_PresentCount, flags);
    FinishRecord(10083);
}

int32_t ThreadedGraphicsDevice::InsertFence()
{
    if (!m_Threaded || !m_Worker)
        return 0;
    const int32_t fence = m_Worker->GetFences().Insert();
    WriteCommand(*m_MainRing, kCommandFrameFence);
    m_MainRing->CommitWrite();
    return fence;
}

int32_t ThreadedGraphicsDevice::NextFrameFence() const
{
    if (!m_Worker)
        return 1;
    const int32_t next = int32_t(uint32_t(m_Worker->GetFences().LastIssued()) + 1u);
    return next == 0 ? 1 : next;
}

void ThreadedGraphicsDevice::WaitForFence(int32_t fence)
{
    if (!m_Threaded || !m_Worker || fence == 0)
        return;
    DeviceFences& fences = m_Worker->GetFences();
    if (!fences.IsIssued(fence))
    {
        LogMessage("Waiting for a frame fence that was never inserted.", 0, __FILE__, kUnissuedFenceLine, 1);
        return;
    }
    // Other threads share no semaphore with this one: the frame semaphore
    // wakes one waiter only.
    if (fences.IsOwnerThread())
        m_Worker->WaitForFrame(fence);
    else
        fences.Wait(fence);
}

void ThreadedGraphicsDevice::GetFrameStats(GraphicsFrameStats& out)
{
    if (!m_Threaded || !m_Worker)
    {
        if (m_Real)
            m_Real->GetFrameStats(out);
        return;
    }
    m_Worker->CopyStatsSnapshot(out);
    Record(kCommandStatsSnapshot);
}

// ---- Ownership: only the outermost pair acts.

void ThreadedGraphicsDevice::AcquireThreadOwnership()
{
    if (!m_Threaded || m_OwnershipDepth++ != 0)
        return;
    if (m_Worker && m_Worker->GetRenderThread())
    {
        Record(kCommandReleaseDevice);
        FinishRecord(kCommandReleaseDevice);
    }
    if (m_Real)
        m_Real->AcquireThreadOwnership();
    RecordGraphicsDeviceThread();
    m_RecordingNow = false;
}

void ThreadedGraphicsDevice::ReleaseThreadOwnership()
{
    if (!m_Threaded || m_OwnershipDepth == 0 || --m_OwnershipDepth != 0)
        return;
    if (m_Real)
        m_Real->ReleaseThreadOwnership();
    m_RecordingNow = true;
    if (m_Worker && m_Worker->GetRenderThread())
    {
        Record(kCommandReacquireDevice);
        FinishRecord(kCommandReacquireDevice);
    }
}

DynamicVertexBuffer* ThreadedGraphicsDevice::CreateDynamicVertexBuffer()
{
    return NewTagged<ThreadedDynamicVertexBuffer>(kGraphicsDeviceCategory, *this);
}

// ---- Additional devices: worker threads record in parallel into rings of
// their own, which the render thread plays in submission order.

namespace {

CriticalSection s_PoolLock;
DynamicArray<ThreadedGraphicsDevice*> s_PooledDevices(kGraphicsDeviceCategory);
DynamicArray<ThreadedGraphicsDevice*> s_DevicesInUse(kGraphicsDeviceCategory);

struct DeviceJobRecord
{
    DeviceJobFunction function;
    DeviceJobItem* item;
    void* userData;
    ThreadedGraphicsDevice* device;
};

void RecordDeviceJob(void* data)
{
    auto* job = static_cast<DeviceJobRecord*>(data);
    GraphicsDevice* previous = GetGraphicsDevice();
    SetThreadGraphicsDevice(job->device);
    job->item->device = job->device;
    job->function(job->item, job->userData);
    if (job->item->complete)
        job->item->complete(job->item);
    CommandRingBuffer& ring = job->device->GetMainRing();
    WriteCommand<GraphicsDevice*>(ring, kCommandReturnRing, job->device);
    ring.CommitWrite();
    SetThreadGraphicsDevice(previous);
    DeleteTagged(job, kProgramRequestCategory);
}

ThreadedGraphicsDevice* NewAdditionalDevice(ThreadedGraphicsDevice& parent)
{
    auto* device = NewTagged<ThreadedGraphicsDevice>(kGraphicsDeviceCategory, true,
                                                     parent.GetCreationFlags() | kDeviceFlagAdditional,
                                                     kThreadedMainRingSize);
    device->MakeAdditional(parent.GetWorker());
    return device;
}

} // namespace

void ThreadedGraphicsDevice::MakeAdditional(ThreadedDeviceWorker* worker)
{
    m_Additional = true;
    m_Worker = worker;
    AttachRealDevice(worker ? worker->GetRealDevice() : nullptr);
}

ThreadedGraphicsDevice* AcquireAdditionalDevice(ThreadedGraphicsDevice& parent)
{
    ScopedLock lock(s_PoolLock);
    ThreadedGraphicsDevice* device = nullptr;
    if (s_PooledDevices.size() > 0)
    {
        device = s_PooledDevices[s_PooledDevices.size() - 1];
        s_PooledDevices.ResizeUninitialized(s_PooledDevices.size() - 1);
    }
    else
        device = NewAdditionalDevice(parent);
    // A job packs its programs' values on its own device: it starts from the
    // state the parent has when the job is handed out (lights, camera
    // vectors, matrices), not from what an earlier job left.
    device->CopyBaseState(parent);
    s_DevicesInUse.PushBack(device);
    return device;
}

void ReleaseAdditionalDevice(GraphicsDevice* device)
{
    ScopedLock lock(s_PoolLock);
    for (uint32_t i = 0; i < s_DevicesInUse.size(); ++i)
    {
        if (s_DevicesInUse[i] != device)
            continue;
        s_PooledDevices.PushBack(s_DevicesInUse[i]);
        for (uint32_t j = i + 1; j < s_DevicesInUse.size(); ++j)
            s_DevicesInUse[j - 1] = s_DevicesInUse[j];
        s_DevicesInUse.ResizeUninitialized(s_DevicesInUse.size() - 1);
        return;
    }
}

uint32_t GetPooledAdditionalDeviceCount()
{
    ScopedLock lock(s_PoolLock);
    return s_PooledDevices.size();
}

void DestroyAdditionalDevices()
{
    ScopedLock lock(s_PoolLock);
    for (ThreadedGraphicsDevice* device : s_PooledDevices)
        DeleteTagged(device, kGraphicsDeviceCategory);
    for (ThreadedGraphicsDevice* device : s_DevicesInUse)
        DeleteTagged(device, kGraphicsDeviceCategory);
    s_PooledDevices = DynamicArray<ThreadedGraphicsDevice*>(kGraphicsDeviceCategory);
    s_DevicesInUse = DynamicArray<ThreadedGraphicsDevice*>(kGraphicsDeviceCategory);
}

void ThreadedGraphicsDevice::ExecuteDeviceJobs(int32_t count, DeviceJobFunction function, DeviceJobItem* items,
                                               void* userData, JobGroup dependency)
{
    const ApplicationSettings* settings = GetApplicationSettings();
    if (!m_RecordingNow || !m_Worker || m_Additional || m_RecordingList || !IsJobQueueRunning() ||
        (settings && !settings->parallelDeviceRecording))
    {
        GraphicsDevice::ExecuteDeviceJobs(count, function, items, userData, dependency);
        return;
    }
    for (int32_t i = 0; i < count; ++i)
    {
        auto* job = NewTagged<DeviceJobRecord>(kProgramRequestCategory);
        job->function = function;
        job->item = &items[i];
        job->userData = userData;
        job->device = AcquireAdditionalDevice(*this);
        job->device->BindToParentDevice(this);
        // One marker per job, in submission order: the render thread plays
        // each job's ring when it gets there, whenever the job finished.
        Record<CommandRingBuffer*>(kCommandSwitchRing, &job->device->GetMainRing());
        ScheduleDeviceJob(RecordDeviceJob, job, dependency);
    }
    m_MainRing->CommitWrite();
    WaitForDeviceJobs();
}

// ---- Command lists.

void ThreadedGraphicsDevice::BeginCommandList()
{
    if (m_RecordingList)
        return;
    m_ListRing->ResetPositions();
    m_ListPatches.ResizeUninitialized(0);
    m_ListChildren.ResizeUninitialized(0);
    m_CurrentRing = m_ListRing;
    // The list's records run after whatever the device's own records set,
    // so the flags answered while recording start from the device's.
    m_RecordStates[1] = m_RecordStates[0];
    m_RecordState = &m_RecordStates[1];
    m_RecordingList = true;
    m_RecordingNow = true;
}

bool ThreadedGraphicsDevice::EndCommandList(CommandList*& out, const CommandListEndArgument& argument)
{
    out = nullptr;
    if (!m_RecordingList)
        return false;
    const uint32_t used = m_ListRing->GetUsedSize();
    if (used > 0)
    {
        WriteCommand(*m_ListRing, kCommandEndList);
        out = CommandList::Create(m_ListRing->GetBuffer(), m_ListRing->GetUsedSize(), m_ListPatches.data(),
                                  m_ListPatches.size(), m_ListChildren.data(), m_ListChildren.size());
    }
    // Without a list to own them, the references the play records took go.
    if (!out)
        for (CommandList* child : m_ListChildren)
            child->Release();
    if (out)
        out->SetEndState(*m_RecordState, argument);
    m_ListChildren.ResizeUninitialized(0);
    m_ListRing->ResetPositions();
    // Nothing recorded in the list has run yet: the device's own state is
    // the one it had before the list began.
    m_RecordStates[1] = CommandListState{};
    m_RecordState = &m_RecordStates[0];
    m_CurrentRing = m_MainRing;
    m_RecordingList = false;
    m_RecordingNow = m_Threaded && m_OwnershipDepth == 0;
    return out != nullptr;
}

void ThreadedGraphicsDevice::PatchRecordedValue(int kind, int32_t sourceIndex, int32_t parameterId, uint16_t count)
{
    if (!m_RecordingList || kind < 0 || kind >= kPatchKindCount)
        return;
    // The list's ring grows instead of wrapping, so the last bytes written
    // are the value's.
    const uint32_t bytes = uint32_t(count) * GetPatchValueSize(kind);
    const uint32_t end = m_ListRing->GetUsedSize();
    if (bytes > end)
        return;
    m_ListPatches.PushBack(CommandListPatch{kind, sourceIndex, parameterId, end - bytes, count});
}

void ThreadedGraphicsDevice::PlayCommandList(CommandList* list, const CommandListParameterValues* values)
{
    if (!list)
        return;
    if (m_RecordingNow)
    {
        list->AddReference();
        if (m_RecordingList)
            m_ListChildren.PushBack(list);
        Record<CommandList*>(kCommandPlayList, list);
        list->WritePatchValues(*m_CurrentRing, values);
        m_CurrentRing->CommitWrite();
    }
    else
    {
        list->ApplyPatchValues(values);
        if (ThreadedDeviceWorker* player = GetDirectPlayer())
            player->RunNestedBuffer(list);
    }
    if (list->GetApplyState())
        *m_RecordState = list->GetState();
    SetParameterBlock(list->GetParameterBlock());
}

// The render thread keeps its place in its own rings while the caller owns the
// device, so a list played then runs on a player of its own, with the same
// real device.
ThreadedDeviceWorker* ThreadedGraphicsDevice::GetDirectPlayer()
{
    if (!m_Worker || !m_Worker->GetRenderThread())
        return m_Worker;
    if (!m_DirectPlayer)
    {
        m_DirectPlayer = NewTagged<ThreadedDeviceWorker>(kGraphicsDeviceCategory, nullptr);
        m_DirectPlayer->SetRealDevice(m_Worker->GetRealDevice());
    }
    return m_DirectPlayer;
}

// ---- Creation.

GraphicsDevice* CreateThreadedGraphicsDevice(int32_t type, uint32_t flags)
{
    if (flags & kDeviceFlagAdditional)
    {
        auto* parent = dynamic_cast<ThreadedGraphicsDevice*>(GetGraphicsDeviceOrMain());
        return parent && parent->GetWorker() ? NewAdditionalDevice(*parent) : nullptr;
    }
    const bool renderThread = (flags & kDeviceFlagRenderThread) != 0 && !(flags & kDeviceFlagNoRenderThread);
    LogFormat("Graphics device threading: %s\n", renderThread ? "render thread" : "no render thread");
    (void)kThreadingChoiceLine;
    SetGraphicsThreadingMode(renderThread ? 1 : 2);
    // Without a render thread nobody would read the records: the calling
    // thread keeps the back end and every call goes straight to it. A device
    // that only records does nothing else.
    const bool threaded = renderThread || (flags & kDeviceFlagRecordOnly) != 0;
    auto* device = NewTagged<ThreadedGraphicsDevice>(kGraphicsDeviceCategory, threaded, flags, kThreadedMainRingSize);
    if (flags & kDeviceFlagRecordOnly)
        return device;
    auto* worker = NewTagged<ThreadedDeviceWorker>(kGraphicsDeviceCategory, &device->GetMainRing());
    device->SetWorker(worker);
    GraphicsDevice* real = worker->IsValid() ? StartDeviceWorker(*worker, type, renderThread, flags & kDeviceFlagBackEnd)
                                             : nullptr;
    if (!real)
    {
        SetGraphicsThreadingMode(0);
        DeleteTagged(device, kGraphicsDeviceCategory);
        return nullptr;
    }
    device->AttachRealDevice(real);
    device->AcquireThreadOwnership();
    real->SetRenderThreadOwned(false);
    device->ReleaseThreadOwnership();
    device->BindBackBufferSurfaces();
    return device;
}

void InstallThreadedGraphicsDevice()
{
    GetGraphicsDeviceCreators().threaded = CreateThreadedGraphicsDevice;
    GetGraphicsDeviceCreators().destroyAdditionalDevices = DestroyAdditionalDevices;
}

namespace {

void InstallAtStartup(void*)
{
    InstallThreadedGraphicsDevice();
}

struct StartupRegistration
{
    StartupRegistration() { RegisterStartupCallback(InstallAtStartup, nullptr, 0, nullptr); }
} s_StartupRegistration;

} // namespace
