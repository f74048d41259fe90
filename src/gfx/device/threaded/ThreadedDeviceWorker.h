#pragma once

#include "core/memory/DynamicArray.h"
#include "core/sync/CriticalSection.h"
#include "core/sync/Semaphore.h"
#include "core/threads/CommandRingBuffer.h"
#include "core/threads/LockFreeQueue.h"
#include "core/threads/Thread.h"
#include "gfx/device/DeviceFences.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/threaded/CommandList.h"
#include "gfx/device/threaded/ThreadedResources.h"

#include <atomic>
#include <cstdint>

class CommandList;
class DeviceProgram;

// A program that a thread without the device asks the render thread to make;
// the asker sleeps on its own semaphore until the result is stored.
struct ProgramRequest
{
    int32_t kind;
    const uint8_t* bytes;
    int32_t size;
    // Set for a creation that reports what the back end found out.
    ProgramCreateOutput* output = nullptr;
    DeviceProgram* result;
    Semaphore done;
};

// Owns the real back end while the device runs threaded and executes the
// records of the client's rings, on the render thread or, without one, on the
// thread that plays a command list.
class ThreadedDeviceWorker
{
public:
    static constexpr int kSemaphorePresent = 0;
    static constexpr int kSemaphoreStarted = 1;
    static constexpr int kSemaphoreFrame = 2;
    static constexpr int kMaxListDepth = 4;

    explicit ThreadedDeviceWorker(CommandRingBuffer* mainRing);
    virtual ~ThreadedDeviceWorker();
    ThreadedDeviceWorker(const ThreadedDeviceWorker&) = delete;
    ThreadedDeviceWorker& operator=(const ThreadedDeviceWorker&) = delete;

    // No correct writer produces an unknown id, so the reader is out of step:
    // logged once, then the run ends through the fatal path.
    virtual void OnUnknownCommand(uint32_t previousId, uint32_t id, CommandRingBuffer& ring);
    virtual int32_t GetThreadPriority() { return Thread::kPriorityNormal; }
    // Executes records from the current ring until a quit record.
    virtual void Run();

    // Reads one record from the ring and executes it.
    void ExecuteCommand(CommandRingBuffer& ring);
    // Plays a recorded list on the calling thread, to its closing record.
    void RunNestedBuffer(CommandList* list);
    // A decoded record that needs the general reader: the current list's ring
    // is placed at its payload and the record executed from there, together
    // with any list it starts.
    bool ReplayThroughRing(const CommandListEntry& entry);

    void WaitForReply();
    void WaitForFrame(int32_t frame);
    void WaitForSignal(int index);
    // Linux has no thread message queue that a back end needs while it
    // presents, so this is the plain wait.
    void WaitForSignalPumpingMessages(int index);
    void Signal(int index);
    void SignalReply();
    void DrainProgramRequests(GraphicsDevice& device);
    // Thread-safe: any thread may ask for a program at any time.
    void PushProgramRequest(ProgramRequest* request);

    void CopyStatsSnapshot(GraphicsFrameStats& out);
    void SetRealDevice(GraphicsDevice* device) { m_RealDevice = device; }
    GraphicsDevice* GetRealDevice() const { return m_RealDevice; }
    CommandRingBuffer* GetMainRing() const { return m_MainRing; }
    CommandRingBuffer* GetCurrentRing() const { return m_CurrentRing; }
    Thread* GetRenderThread() const { return m_RenderThread; }
    void SetRenderThread(Thread* thread) { m_RenderThread = thread; }
    int32_t GetFrameCounter() const { return m_FrameCounter.load(std::memory_order_acquire); }
    // The frame fences: issued by the client, passed here, waited for anywhere.
    DeviceFences& GetFences() { return m_Fences; }
    int32_t GetPresentedCount() const { return m_PresentedCount.load(std::memory_order_acquire); }
    bool IsDeviceOwnedByRenderThread() const { return m_DeviceOwned.load(std::memory_order_acquire); }
    bool IsQuitSet() const { return m_Quit; }
    int32_t GetListDepth() const { return m_Depth; }
    uint32_t GetLastCommandId() const { return m_LastCommandId; }
    bool IsValid() const { return m_Valid; }

    // How many records Run executes before it publishes its read position.
    static constexpr int kCommandsPerPublish = 128;

private:
    void Wait(Semaphore& semaphore);
    void Desync(const char* what, uint32_t id);
    enum class SpecialResult
    {
        kNotSpecial,
        kDone,
        kFailed
    };
    // The records with their own layout or effect on the worker.
    SpecialResult ExecuteSpecial(uint32_t id, CommandRingBuffer& ring);
    template <typename... A, typename Call> SpecialResult ReadWithData(CommandRingBuffer& ring, Call&& call);
    SpecialResult ReadUpload(CommandRingBuffer& ring,
                             void (GraphicsDevice::*upload)(int32_t, const TextureUploadParameters&, const uint8_t*));
    template <typename Object, typename Handle, typename Description>
    SpecialResult CreateState(CommandRingBuffer& ring, GraphicsDevice* device,
                              Handle* (GraphicsDevice::*create)(const Description&));
    SpecialResult ReadConstantBufferUpdate(CommandRingBuffer& ring);
    SpecialResult ReadComputeResources(CommandRingBuffer& ring);
    SpecialResult ReadGpuPrograms(CommandRingBuffer& ring);
    // Executes the record whose id was just read; handled is false for an id
    // nobody executes.
    bool ExecuteRecord(uint32_t id, CommandRingBuffer& ring, bool& handled);
    // Makes the list current; a list decoded before is played at once, to its
    // closing record.
    bool PushList(CommandList* list);
    void PopList();
    void PlayDecoded(CommandList* list, const CommandListEntry* entries, uint32_t count);
    // Notes the record just executed from the list ring of the depth, for
    // the list's table.
    void LearnRecord(int32_t depth, uint32_t id, uint32_t offset, uint32_t end);

    DynamicArray<uint8_t> m_Scratch;
    DynamicArray<int32_t> m_Groups;
    DynamicArray<void*> m_Handles;
    // The real dynamic-buffer chunk of the last release, for the draw after it.
    DynamicVertexChunk m_DynamicChunk;
    bool m_DynamicChunkLocked = false;
    Semaphore m_Semaphores[4];
    Semaphore m_Reply;
    CriticalSection m_StatsLock;
    GraphicsFrameStats m_StatsSnapshot;
    uint32_t m_LastCommandId = 0;
    GraphicsDevice* m_RealDevice = nullptr;
    Thread* m_RenderThread = nullptr;
    CommandRingBuffer* m_CurrentRing = nullptr;
    CommandRingBuffer* m_MainRing = nullptr;
    CommandRingBuffer* m_NestedRings = nullptr;
    CommandList* m_NestedLists[kMaxListDepth] = {};
    // The ring each list was played from: a device job's ring as well as the
    // main one, so that the job's later records play after the list.
    CommandRingBuffer* m_ReturnRings[kMaxListDepth] = {};
    // While a list plays for the first time, its records as they are read.
    DynamicArray<CommandListEntry> m_Learned[kMaxListDepth] = {
        DynamicArray<CommandListEntry>(kThreadedScratchCategory), DynamicArray<CommandListEntry>(kThreadedScratchCategory),
        DynamicArray<CommandListEntry>(kThreadedScratchCategory), DynamicArray<CommandListEntry>(kThreadedScratchCategory)};
    bool m_Learning[kMaxListDepth] = {};
    int32_t m_Depth = 0;
    std::atomic<int32_t> m_FrameCounter{0};
    DeviceFences m_Fences;
    std::atomic<int32_t> m_PresentedCount{0};
    std::atomic<bool> m_DeviceOwned{true};
    bool m_Quit = false;
    bool m_Valid = false;
    LockFreeQueue* m_Requests = nullptr;
    double m_StallAtTimerStart = 0.0;
};

// Creates the back end of the type; with startThread, also the render thread
// that owns it from then on. Null (nothing changed) when the back end cannot
// be created.
GraphicsDevice* StartDeviceWorker(ThreadedDeviceWorker& worker, int32_t type, bool startThread, uint32_t backEndFlag);
// The bytes of a buffer proxy's staging into the real buffer; a range outside
// it is logged and skipped. Run by the thread that owns the device.
void CopyStagingToBuffer(GraphicsDevice& device, DeviceBuffer* real, int32_t offset, int32_t size, const void* data,
                         uint32_t dataSize);
// A compute program's real handle goes into the client's handle block; the
// delete passes the real handle on and frees the block. Run by the thread
// that owns the device.
void CreateComputeProgramInto(GraphicsDevice* device, void** block, const uint8_t* bytes, int32_t size);
void DeleteComputeProgramBlock(GraphicsDevice* device, void* block);
// The real surface behind a surface proxy is made from the proxy's
// description; a failure marks both. Run by the thread that owns the device.
bool CreateRealSurface(GraphicsDevice* device, bool color, RenderSurface* surface, int32_t format);
// Deletes the real surface (never the real back buffer) and frees the proxy.
void DeleteSurfaceProxy(GraphicsDevice* device, RenderSurface* surface);
// Copies the real device's back-buffer surfaces into the client's records of
// them; run by the thread that owns the real device.
void CopyBackBufferSurfaces(GraphicsDevice& real, RenderSurface* color, RenderSurface* depth);
// The render thread's body.
void* RenderThreadMain(void* worker);
