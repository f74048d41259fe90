#pragma once

#include "platform/d3d12/D3D12Api.h"
#include "platform/d3d12/D3D12Library.h"

#include <cstdint>
#include <deque>
#include <mutex>

class RefCounted;

// GPU progress: a fence with the last value handed out and the event its
// blocking wait sleeps on.
//
// vkd3d can forget a value it has reached: when a signal is found done at
// once it stores its value on the signalling thread, while its fence thread
// may still store the value of an earlier signal afterwards, and the fence
// then reads, and waits, as if the later value had never come. Every value
// signalled through Signal is therefore announced on an event of its own
// first: vkd3d sets events in the order of their values at the moment a
// value is stored, so the number of times that event was set tells how many
// announced values the GPU has truly reached, whatever vkd3d stores later.
class D3D12Fence
{
public:
    // Created on the process-wide device; IsValid is false when the fence or
    // its events could not be had.
    explicit D3D12Fence(uint64_t initialValue);
    ~D3D12Fence();
    D3D12Fence(const D3D12Fence&) = delete;
    D3D12Fence& operator=(const D3D12Fence&) = delete;

    bool IsValid() const { return m_Fence && m_Event && m_Progress; }
    ID3D12Fence* Get() const { return m_Fence; }
    uint64_t LastValue() const { return m_LastValue; }
    // The highest value the GPU is known to have reached. Where vkd3d's own
    // fence reads lower, it is set to this value again, so that those who
    // read the fence itself (plug-ins, vkd3d's queue waits) agree.
    uint64_t CompletedValue() const;

    uint64_t NextValue() { return ++m_LastValue; }
    // Announces the value (once; values only grow) and has the queue signal it.
    void Signal(ID3D12CommandQueue* queue, uint64_t value);
    // Blocks until the fence has reached value and answers the completed
    // value. A GPU that does not get there within the time-out is reported
    // through the time-out handler (the fatal-error path): the memory the
    // GPU may still use can no longer be reused safely.
    uint64_t WaitForValue(uint64_t value);

private:
    ID3D12Fence* m_Fence = nullptr;
    uint64_t m_LastValue;
    D3D12EventHandle m_Event = nullptr;
    // Set once for each announced value the GPU reaches, in their order.
    D3D12EventHandle m_Progress = nullptr;
    // Signal runs on the submission thread, the reads on the device's.
    mutable std::mutex m_ProgressLock;
    // The announced values not yet known reached, lowest first.
    mutable std::deque<uint64_t> m_Announced;
    uint64_t m_LastAnnounced = 0;
    mutable uint64_t m_SignalsSeen = 0;
    mutable uint64_t m_Reached = 0;
};

// 3,000 ms on a hardware adapter; 60,000 ms on WARP and on any software
// adapter (lavapipe under vkd3d), which a loaded machine slows down.
constexpr uint32_t kD3D12FenceTimeoutMs = 3000;
constexpr uint32_t kD3D12SoftwareFenceTimeoutMs = 60000;
uint32_t GetD3D12FenceTimeoutMs();

// What happens after a wait timed out; the default ends the run through the
// fatal-error path. Tests put a recorder in (null restores the default).
using D3D12FenceTimeoutHandler = void (*)(uint64_t awaited, uint64_t completed);
void SetD3D12FenceTimeoutHandler(D3D12FenceTimeoutHandler handler);

// Deferred release: objects the GPU may still use go onto the current frame
// slot and are released once that frame's fence has passed.
enum DeferredReleaseKind : int
{
    kDeferredReleaseProgram = 0,
    kDeferredReleaseComObject = 1,
    kDeferredReleaseComputeProgram = 2,
};
struct DeferredReleaseRequest
{
    int kind;
    void* object;
};

void ReleaseWhenGpuDone(IUnknown* object);
void ReleaseProgramWhenGpuDone(void* program);
// Pushes the referenced program when there is one and clears the reference.
void ReleaseComputeProgramWhenGpuDone(void*& program);
// Through the submission worker's release command when the worker runs on
// its own thread (in order with submitted work), otherwise at once.
void ReleaseSharedObject(RefCounted* object);

// The submission worker's release command, set while the worker runs on its
// own thread; null releases at once.
using D3D12WorkerReleaseCommand = void (*)(RefCounted* object);
void SetD3D12WorkerReleaseCommand(D3D12WorkerReleaseCommand command);

// How a frame slot disposes of GPU programs once their fence has passed; the
// program objects' owners fill them in (until then the request is dropped).
using D3D12ProgramRelease = void (*)(void* program);
void SetD3D12ProgramReleaseHooks(D3D12ProgramRelease program, D3D12ProgramRelease computeProgram);
D3D12ProgramRelease GetD3D12ProgramReleaseHook(int kind);
// What the pipeline keys name a program by: a graphics program's shader
// bytecode descriptor (the D3D12_SHADER_BYTECODE the keys point at) or a
// compute program's bytecode pointer. Filled by the programs' owners; null
// answers purge nothing.
using D3D12ProgramBytecode = const void* (*)(void* program);
void SetD3D12ProgramBytecodeHooks(D3D12ProgramBytecode program, D3D12ProgramBytecode computeProgram);
const void* GetD3D12ProgramBytecode(int kind, void* program);
