#pragma once

#include "platform/d3d12/D3D12Api.h"
#include "platform/d3d12/D3D12Library.h"

#include <cstdint>

class RefCounted;

// GPU progress: a fence with the last value handed out and the event its
// blocking wait sleeps on.
class D3D12Fence
{
public:
    // Created on the process-wide device; IsValid is false when the fence or
    // its event could not be had.
    explicit D3D12Fence(uint64_t initialValue);
    ~D3D12Fence();
    D3D12Fence(const D3D12Fence&) = delete;
    D3D12Fence& operator=(const D3D12Fence&) = delete;

    bool IsValid() const { return m_Fence && m_Event; }
    ID3D12Fence* Get() const { return m_Fence; }
    uint64_t LastValue() const { return m_LastValue; }
    uint64_t CompletedValue() const;

    uint64_t NextValue() { return ++m_LastValue; }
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
