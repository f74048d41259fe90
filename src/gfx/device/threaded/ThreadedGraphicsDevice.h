#pragma once

#include "core/threads/CommandRingBuffer.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/threaded/CommandList.h"
#include "gfx/device/threaded/ThreadedCommands.h"
#include "gfx/device/threaded/ThreadedResources.h"

#include <cstdint>
#include <tuple>
#include <type_traits>

class ThreadedDeviceWorker;

template <uint32_t Id> struct CommandTag
{
};

// The device the rest of the system sees while rendering is threaded. Each
// operation is answered from mirrored state, forwarded to the real device when
// the caller may use it, or written as one record for the render thread.
class ThreadedGraphicsDevice : public GraphicsDevice
{
public:
    ThreadedGraphicsDevice(bool threaded, uint32_t flags, uint32_t mainRingSize);
    ~ThreadedGraphicsDevice() override;

#define THREADED_DECLARE_COMMAND(Result, Name, Parameters) Result Name Parameters override;
#define THREADED_DECLARE_DIRECT(Result, Name, Parameters) Result Name Parameters override;
#define THREADED_DECLARE_LOCAL(Result, Name, Parameters)
#define THREADED_DECLARE_CUSTOM(Result, Name, Parameters)
#define THREADED_DECLARE_INHERIT(Result, Name, Parameters)
#define GRAPHICS_DEVICE_OPERATION(body, threading, command, Result, Name, Parameters, Arguments) \
    THREADED_DECLARE_##threading(Result, Name, Parameters)
#include "gfx/device/GraphicsDeviceOperations.h"
#undef GRAPHICS_DEVICE_OPERATION
#undef THREADED_DECLARE_COMMAND
#undef THREADED_DECLARE_DIRECT
#undef THREADED_DECLARE_LOCAL
#undef THREADED_DECLARE_CUSTOM
#undef THREADED_DECLARE_INHERIT

    // Answered locally.
    bool GetSRGBWrite() override { return m_RecordState->bytes[kCommandListStateSRGBWrite] != 0; }
    bool GetDeviceFlagD() override { return m_RecordState->bytes[kCommandListStateFlagD] != 0; }
    bool IsDeviceValid() override;
    void* LockBuffer(DeviceBuffer* buffer, int32_t offset, int32_t size) override;

    // Hand-written.
    DeviceProgram* CreateGpuProgram(int32_t kind, const uint8_t* bytes, int32_t size) override;
    // The back end's own creation, so that what it finds out about the
    // program (its parameters, its inputs) reaches the caller.
    DeviceProgram* CreateProgram(int32_t programType, const uint8_t* code, int32_t size,
                                 ProgramCreateOutput& output) override;
    void BeforeEndFrame() override;
    void BeginFrame() override;
    void Present(uint32_t flags) override;
    void AcquireThreadOwnership() override;
    void ReleaseThreadOwnership() override;
    void GetFrameStats(GraphicsFrameStats& out) override;
    DynamicVertexBuffer* CreateDynamicVertexBuffer() override;
    void ExecuteDeviceJobs(int32_t count, DeviceJobFunction function, DeviceJobItem* items, void* userData,
                           JobGroup dependency) override;
    int GetDeviceType() const override;

    // Records into a command list until EndCommandList, which answers the list
    // (false and none for an empty one) and hands it the argument. Playing a
    // list records it while the device records, else runs it at once; then
    // the list's end state becomes the device's when the list asks for it,
    // and the list's parameter block is selected.
    void BeginCommandList();
    bool EndCommandList(CommandList*& out, const CommandListEndArgument& argument = {});
    void PlayCommandList(CommandList* list, const CommandListParameterValues* values = nullptr);
    // While a list is recorded: the last count values of the kind written are
    // taken from the play's values, by source index or parameter id.
    void PatchRecordedValue(int kind, int32_t sourceIndex, int32_t parameterId, uint16_t count);

    // Frame fences: 0 means none, so numbering skips 0 on wrap. A fence is
    // passed when the render thread has run every record written before it;
    // the render thread passes it, so a wait needs nothing of this thread.
    int32_t InsertFence() override;
    int32_t NextFrameFence() const;
    void WaitForFence(int32_t fence) override;
    void PollFences() override {}

    // Attaches the back end: its type and base values, and the back buffer.
    void AttachRealDevice(GraphicsDevice* real);
    void SetWorker(ThreadedDeviceWorker* worker) { m_Worker = worker; }
    // Points the client's back-buffer surfaces at the real device's.
    void BindBackBufferSurfaces();
    // Borrows the worker (and so the real device) of the device it records for.
    void MakeAdditional(ThreadedDeviceWorker* worker);
    bool IsAdditional() const { return m_Additional; }
    ThreadedDeviceWorker* GetWorker() const { return m_Worker; }
    GraphicsDevice* GetRealDevice() const { return m_Real; }
    bool IsThreaded() const { return m_Threaded; }
    bool IsRecordingNow() const { return m_RecordingNow; }
    bool IsRecordingList() const { return m_RecordingList; }
    CommandRingBuffer& GetMainRing() { return *m_MainRing; }
    CommandRingBuffer& GetCurrentRing() { return *m_CurrentRing; }
    uint32_t GetCreationFlags() const { return m_Flags; }

private:
    // Hands a program creation to the render thread and waits for it.
    DeviceProgram* RequestProgram(int32_t kind, const uint8_t* bytes, int32_t size, ProgramCreateOutput* output);
    template <uint32_t Id, typename R, typename... A, typename Mirror, typename... Args>
    R Command(R (GraphicsDevice::*operation)(A...), Mirror&& mirror, Args&&... arguments);
    template <typename R, typename... A, typename... Args>
    R ForwardOwned(R (GraphicsDevice::*operation)(A...), Args&&... arguments);
    template <uint32_t Id, typename R, typename... A, typename... Args>
    R RecordReply(R (GraphicsDevice::*operation)(A...), Args&&... arguments);
    // False (and logged for a device job) when nobody would answer a reply
    // record now.
    bool CanWaitForReply(uint32_t id);
    template <typename... A> void Record(uint32_t id, const std::remove_reference_t<A>&... values);
    // Ends a record: publish and, for the reply records, wait for the render
    // thread to have executed it.
    void FinishRecord(uint32_t id);
    bool WaitsForReplies() const { return !m_Additional; }

    // Records with variable data or proxies.
    DeviceBuffer* Custom(CommandTag<10109>);
    DeviceBuffer* Custom(CommandTag<10110>);
    void Custom(CommandTag<10111>, DeviceBuffer* buffer);
    void Custom(CommandTag<10112>, DeviceBuffer* buffer, int32_t usage, int32_t offset, int32_t size,
                const void* bytes, int32_t flags);
    void Custom(CommandTag<10113>, DeviceBuffer* buffer, int32_t writtenSize);
    void Custom(CommandTag<10007>, bool invert);
    void Custom(CommandTag<10017>, bool value);
    void Custom(CommandTag<10107>, bool value);
    void Custom(CommandTag<10082>);
    bool Custom(CommandTag<10095>, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e);
    void Custom(CommandTag<10115>, DeviceBuffer* const* vertexBuffers, int32_t streamCount,
                const DeviceVertexStream* streams, int32_t rangeCount, const DeviceDrawRange* ranges,
                const VertexChannelLayout* layout, int32_t flags);
    void Custom(CommandTag<10032>, int32_t programKind, int32_t count, const DeviceTextureBinding* bindings);
    void Custom(CommandTag<10038>, int32_t slot, int32_t size, const uint8_t* bytes);
    DeviceSkinObject* Custom(CommandTag<10052>);
    void Custom(CommandTag<10053>, DeviceSkinObject* skin);
    void Custom(CommandTag<10054>, DeviceSkinObject* skin, const Matrix4x4* matrices, int32_t count);
    void Custom(CommandTag<10055>, const void* vertexFormat, DeviceBuffer* source, DeviceSkinObject* skin,
                DeviceBuffer* destination, int32_t a, int32_t b, int32_t c, int32_t d, uint8_t flag);
    void Custom(CommandTag<10260>, JobFunction function, SkinRequestRecord* records, int32_t count);
    void Custom(CommandTag<10069>, int32_t textureId, const TextureUploadParameters& parameters,
                const uint8_t* pixels);
    void Custom(CommandTag<10070>, int32_t textureId, const TextureUploadParameters& parameters,
                const uint8_t* pixels);
    void Custom(CommandTag<10071>, int32_t textureId, const uint8_t* pixels, int32_t totalBytes, int32_t faceBytes,
                int32_t width, int32_t format, int32_t mipCount, uint32_t flags, int32_t colorSpace);
    void Custom(CommandTag<10072>, int32_t textureId, const TextureUploadParameters& parameters,
                const uint8_t* pixels);
    void Custom(CommandTag<10073>, int32_t textureId, const TextureUploadParameters& parameters,
                const uint8_t* pixels);
    void Custom(CommandTag<10074>, int32_t textureId, const uint8_t* pixels, int32_t faceBytes, int32_t faceSize,
                int32_t cubeCount, int32_t format, int32_t mipCount, int32_t reserved, int32_t colorSpace);
    void Custom(CommandTag<10076>, float* result, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f);
    void Custom(CommandTag<10093>, int32_t primitive, const void* state);
    bool Custom(CommandTag<10096>, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f,
                intptr_t g);
    void Custom(CommandTag<10098>, int32_t value);
    void Custom(CommandTag<10040>);
    void Custom(CommandTag<10041>, uint32_t handle);
    void Custom(CommandTag<10042>, GeometryJobFunction function, GeometryJobRequest* requests, int32_t count);
    void Custom(CommandTag<10043>, JobIterationFunction function, JobFunction combine, DynamicGeometryJobData* data,
                int32_t count, int32_t topology, DynamicVertexChunk& outChunk);
    void Custom(CommandTag<10143>, int32_t slot, const uint8_t* bytes, int32_t size);
    void Custom(CommandTag<10157>, int32_t count, void* const* handles, uint32_t dirtyMask, int32_t totalSize,
                const uint8_t* data, const int32_t* byteSizes, const int32_t* offsets, const int32_t* slots);
    void Custom(CommandTag<10159>, const ComputeResourceTables& tables);
    void Custom(CommandTag<10195>, DeviceComputeProgram* program, const ComputeLooseParameter& parameter,
                int32_t byteCount, const void* data);
    int32_t Custom(CommandTag<10189>, DeviceBuffer* buffer);
    int32_t Custom(CommandTag<10190>, DeviceBuffer* buffer);
    int32_t Custom(CommandTag<10191>, int32_t value);
    void Custom(CommandTag<10034>, const DeviceParameterSheet* sheet);
    void Custom(CommandTag<10035>, const DeviceParameterSheet* sheet);
    void Custom(CommandTag<10036>, DeviceProgram* const* programs, const void* const* parameters,
                const uint8_t* const* constantData);
    void Custom(CommandTag<10077>, const TextureRegionUpdate& update, const uint8_t* data);
    void Custom(CommandTag<10193>, int32_t textureId, int32_t tileX, int32_t tileY, int32_t mip, const uint8_t* data,
                int32_t byteSize, int32_t rowPitch);
    void Custom(CommandTag<10198>, RenderSurface* surface, const char* name);
    void Custom(CommandTag<10202>, DeviceProgram* program, const char* name);
    void* Custom(CommandTag<10150>, void** result, const uint8_t* bytes, int32_t size);
    void Custom(CommandTag<10151>, void* handleBlock);
    void Custom(CommandTag<10153>, int32_t count, void* const* handles);
    void Custom(CommandTag<10154>, int32_t count, void* const* list);
    void Custom(CommandTag<10174>, int32_t textureId, const char* name);
    void Custom(CommandTag<10175>, DeviceBuffer* buffer, const char* name);
    void Custom(CommandTag<10176>, void* object, const char* name);
    void Custom(CommandTag<10177>, void* object, const char* name);
    template <typename R, typename... A, typename... Args>
    R CallReal(R (GraphicsDevice::*operation)(A...), Args&&... arguments);
    // The pieces, then one block of variable data; published, and for the
    // reply records waited for.
    template <typename... A>
    void RecordWithData(uint32_t id, const void* data, uint32_t size, bool byReference, bool alwaysStream,
                        const std::remove_reference_t<A>&... values);
    using TextureUpload = void (GraphicsDevice::*)(int32_t, const TextureUploadParameters&, const uint8_t*);
    void RecordUpload(uint32_t id, TextureUpload upload, int32_t textureId, const TextureUploadParameters& parameters,
                      const uint8_t* pixels);
    void RecordBindList(uint32_t id, int32_t count, void* const* list);
    // A name operation: the real call while not recording, else the record
    // of the object (or texture id) and the name.
    template <typename Object>
    void RecordName(uint32_t id, void (GraphicsDevice::*operation)(Object, const char*), Object object,
                    const char* name);
    bool FitsOneRecord(uint64_t size, const char* what);
    void RecordParameterSheet(uint32_t id, const DeviceParameterSheet* sheet);
    DeviceBlendState* Custom(CommandTag<10009>, const BlendStateDescription& description);
    DeviceDepthState* Custom(CommandTag<10010>, const DepthStateDescription& description);
    DeviceStencilState* Custom(CommandTag<10011>, const StencilStateDescription& description);
    DeviceRasterState* Custom(CommandTag<10012>, const RasterStateDescription& description);
    template <typename Handle, typename Description, typename Cache>
    Handle* CreateCachedState(Cache& cache, uint32_t id, const Description& description,
                              Handle* (GraphicsDevice::*create)(const Description&));
    bool Custom(CommandTag<10056>, RenderSurface* surface, int32_t format);
    bool Custom(CommandTag<10057>, RenderSurface* surface, int32_t depthFormat);
    bool RecordSurfaceCreation(uint32_t id, RenderSurface* surface, int32_t format);
    RenderSurface* Custom(CommandTag<10127>, bool color);
    void Custom(CommandTag<10128>, RenderSurface* destination, RenderSurface* source);
    void Custom(CommandTag<10129>, RenderSurface* surface);

    DeviceBuffer* NewBufferProxy(uint32_t id, int32_t kind);
    void RecordMirroredFlag(uint32_t stateByte, uint32_t id, void (GraphicsDevice::*operation)(bool), bool value);
    void WaitForPresent();
    ThreadedDeviceWorker* GetDirectPlayer();

    uint32_t m_Flags;
    ThreadedDeviceWorker* m_Worker = nullptr;
    ThreadedDeviceWorker* m_DirectPlayer = nullptr;
    GraphicsDevice* m_Real = nullptr;
    bool m_Threaded;
    bool m_RecordingNow;
    bool m_Additional = false;
    int32_t m_OwnershipDepth = 0;
    CommandRingBuffer* m_MainRing;
    CommandRingBuffer* m_ListRing;
    CommandRingBuffer* m_CurrentRing;
    bool m_RecordingList = false;
    DynamicArray<CommandListPatch> m_ListPatches{kGraphicsDeviceCategory};
    // The lists the list being recorded plays, each with the reference its
    // play record took.
    DynamicArray<CommandList*> m_ListChildren{kGraphicsDeviceCategory};
    // The state of the two recording records, the device's own and the list's;
    // the current one is the list's while a list is recorded.
    CommandListState m_RecordStates[2] = {};
    CommandListState* m_RecordState = &m_RecordStates[0];
    bool m_Mirroring = false;
    bool m_InFrame = false;
    bool m_PresentPending = false;
    int32_t m_PresentCount = 0;
    int32_t m_QueryB = 0;
    struct StateCaches;
    StateCaches* m_StateCaches = nullptr;
};

// The creator that device selection calls for every non-direct type.
GraphicsDevice* CreateThreadedGraphicsDevice(int32_t type, uint32_t flags);
// The pool of additional devices: taken for a job (a new one, flag 32, when
// the pool is empty), back in the pool once the render thread has played the
// job's ring, all destroyed before the main device.
ThreadedGraphicsDevice* AcquireAdditionalDevice(ThreadedGraphicsDevice& parent);
void ReleaseAdditionalDevice(GraphicsDevice* device);
uint32_t GetPooledAdditionalDeviceCount();
void DestroyAdditionalDevices();
// Fills the selection's threaded slot.
void InstallThreadedGraphicsDevice();
// Runs on the main thread just before a present is handed to the render
// thread, with the recording device and the real one: what the real device's
// present needs of main-thread objects is recorded (or taken) here. Null: none.
using ThreadedPresentHook = void (*)(GraphicsDevice& recording, GraphicsDevice& real);
void SetThreadedPresentHook(ThreadedPresentHook hook);
