/*
 * Tracks how far the GPU has come and delays the release of objects it may still use. Signal
 * announces a value on the progress event and then queues it; CompletedValue turns the count of
 * event signals back into values, and WaitForValue sleeps between such reads until its deadline.
 * The release functions pass objects to the current device's deferred list or, without a device,
 * dispose of them directly. Program owners and the submission worker plug in through the
 * process-wide hooks kept here.
 */
#include "gfx/d3d12/D3D12Fence.h"

#include "app/FatalError.h"
#include "core/containers/RefCounted.h"
#include "core/log/LogMessage.h"
#include "gfx/d3d12/D3D12CommandContext.h"
#include "gfx/d3d12/D3D12DeviceCore.h"
#include "gfx/d3d12/D3D12Globals.h"

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>

namespace
{

// The default time-out handler: it puts the same text in the fatal-error report and in front of
// the user.
void EndRunAfterTimeout(uint64_t awaited, uint64_t completed)
{
    char message[256];
    std::snprintf(message, sizeof(message),
                  "The graphics device stopped making progress: it did not reach fence value %" PRIu64
                  " (it completed %" PRIu64 ").",
                  awaited, completed);
    // Passed as an argument, so the text is never read as a format.
    AppendFatalErrorText("%s", message);
    ShowFatalErrorAndExit(message);
}

// Atomic because it can be replaced while another thread is waiting; it is never null.
std::atomic<D3D12FenceTimeoutHandler> s_TimeoutHandler{EndRunAfterTimeout};
std::atomic<D3D12WorkerReleaseCommand> s_WorkerRelease{nullptr};
D3D12ProgramRelease s_ProgramRelease = nullptr;
D3D12ProgramRelease s_ComputeProgramRelease = nullptr;
D3D12ProgramBytecode s_ProgramBytecode = nullptr;
D3D12ProgramBytecode s_ComputeProgramBytecode = nullptr;

} // namespace

// The initial value counts as both announced and reached, so only higher values are announced
// later. Without a device or fence the members stay null and IsValid answers false.
D3D12Fence::D3D12Fence(uint64_t initialValue)
    : m_LastValue(initialValue), m_LastAnnounced(initialValue), m_Reached(initialValue)
{
    ID3D12Device* device = GetD3D12Device();
    if (!device)
        return;
    if (!D3D12Succeeded(device->CreateFence(initialValue, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence),
                                            reinterpret_cast<void**>(&m_Fence))))
        m_Fence = nullptr;
    if (m_Fence)
    {
        m_Event = CreateD3D12Event();
        m_Progress = CreateD3D12Event();
    }
}

D3D12Fence::~D3D12Fence()
{
    // The fence first: it may hold the events of a wait that timed out and
    // of announced values never reached.
    ReleaseD3D12Object(m_Fence);
    if (m_Event)
        CloseD3D12Event(m_Event);
    if (m_Progress)
        CloseD3D12Event(m_Progress);
}

uint64_t D3D12Fence::CompletedValue() const
{
    if (!m_Fence)
        return 0;
    uint64_t reached = 0;
    {
        std::lock_guard<std::mutex> hold(m_ProgressLock);
        const uint64_t signals = CountD3D12EventSignals(m_Progress);
        // Each signal stands for the lowest value still listed. With 5, 6 and 7 announced and two
        // new signals, 5 and 6 are taken off, m_Reached becomes 6 and 7 stays.
        while (m_SignalsSeen < signals && !m_Announced.empty())
        {
            m_Reached = m_Announced.front();
            m_Announced.pop_front();
            ++m_SignalsSeen;
        }
        reached = m_Reached;
    }
    const uint64_t stored = m_Fence->GetCompletedValue();
    // The fence may rightly be ahead, since values that were not announced show only there.
    if (stored >= reached)
        return stored;
    // Only a value the GPU has reached is stored again.
    m_Fence->Signal(reached);
    return reached;
}

void D3D12Fence::Signal(ID3D12CommandQueue* queue, uint64_t value)
{
    if (!queue || !m_Fence)
        return;
    {
        // Announced before the signal exists, so the event is set when the
        // value is first stored. A value not announced (a repeat, or no room
        // in vkd3d's list) is still signalled and read from the fence itself.
        std::lock_guard<std::mutex> hold(m_ProgressLock);
        // The lock covers both the call and the push: a value already reached can set the event at
        // once, and a reader counting that signal before the value is listed could not match it.
        // After 8 was announced, another 8 skips this step and 9 takes it.
        if (m_Progress && value > m_LastAnnounced &&
            D3D12Succeeded(m_Fence->SetEventOnCompletion(value, m_Progress)))
        {
            m_Announced.push_back(value);
            // Moves only on success, so a value whose announcement failed does not count as
            // announced.
            m_LastAnnounced = value;
        }
    }
    queue->Signal(m_Fence, value);
}

// Needs a valid fence for any value not yet completed, as both the fence and its event are used
// unchecked.
uint64_t D3D12Fence::WaitForValue(uint64_t value)
{
    uint64_t completed = CompletedValue();
    if (completed >= value)
        return completed;
    m_Fence->SetEventOnCompletion(value, m_Event);
    // The value may have been reached and forgotten by vkd3d just before
    // the event was entered, which then waits for a store that never comes:
    // the announcement saw it.
    completed = CompletedValue();
    if (completed >= value)
        return completed;
    using Clock = std::chrono::steady_clock;
    const uint32_t timeoutMs = GetD3D12FenceTimeoutMs();
    // One fixed deadline for the whole wait, so repeated early wake-ups cannot stretch it.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    uint32_t waitMs = timeoutMs;
    // The event may still be set by an entry of an earlier wait that ended
    // without it: such a wake-up waits again for the time left.
    while (GetD3D12LibrarySeam().waitForEvent(m_Event, waitMs))
    {
        completed = CompletedValue();
        if (completed >= value)
            return completed;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Also keeps a negative remainder from turning into a huge unsigned wait. With 3,000 ms
        // allowed, a stale wake-up after 1,200 ms waits 1,800 ms more.
        if (left <= 0)
            break;
        waitMs = uint32_t(left);
    }
    // The value may have arrived between the last read and the end of the wait; this spares the
    // run a false time-out.
    completed = CompletedValue();
    if (completed >= value)
        return completed;
    LogFormat("Direct3D 12: waiting for fence value %" PRIu64 " timed out after %u ms; the GPU completed %" PRIu64 "\n",
              value, timeoutMs, completed);
    // Under a handler that returns, the caller gets a value below the one it asked for and has to
    // compare.
    s_TimeoutHandler.load()(value, completed);
    return completed;
}

uint32_t GetD3D12FenceTimeoutMs()
{
    return IsD3D12SoftwareAdapter() ? kD3D12SoftwareFenceTimeoutMs : kD3D12FenceTimeoutMs;
}

void SetD3D12FenceTimeoutHandler(D3D12FenceTimeoutHandler handler)
{
    // Null is swapped for the default here, so WaitForValue can call the handler untested.
    s_TimeoutHandler = handler ? handler : EndRunAfterTimeout;
}

// Takes over the caller's reference: none is added, so the caller must not release the object
// again.
void ReleaseWhenGpuDone(IUnknown* object)
{
    if (!object)
        return;
    if (D3D12DeviceCore* device = GetCurrentD3D12Device())
        device->PushDeferredRelease(kDeferredReleaseComObject, object);
    else
        object->Release();
}

void ReleaseProgramWhenGpuDone(void* program)
{
    if (!program)
        return;
    // Without a device the program goes to its owner's hook immediately; with neither, nothing is
    // done with it.
    if (D3D12DeviceCore* device = GetCurrentD3D12Device())
        device->PushDeferredRelease(kDeferredReleaseProgram, program);
    else if (s_ProgramRelease)
        s_ProgramRelease(program);
}

void ReleaseComputeProgramWhenGpuDone(void*& program)
{
    if (!program)
        return;
    if (D3D12DeviceCore* device = GetCurrentD3D12Device())
        device->PushDeferredRelease(kDeferredReleaseComputeProgram, program);
    else if (s_ComputeProgramRelease)
        s_ComputeProgramRelease(program);
    // Cleared only after the pointer was handed on, and on every path, so a second call with the
    // same variable does nothing.
    program = nullptr;
}

void ReleaseSharedObject(RefCounted* object)
{
    if (!object)
        return;
    // Loaded once into a local, so the command tested is the one called even if another thread
    // clears it meanwhile.
    if (D3D12WorkerReleaseCommand command = s_WorkerRelease.load())
        command(object);
    else
        object->Release(kD3D12DeviceCategory);
}

void SetD3D12WorkerReleaseCommand(D3D12WorkerReleaseCommand command)
{
    s_WorkerRelease = command;
}

void SetD3D12ProgramReleaseHooks(D3D12ProgramRelease program, D3D12ProgramRelease computeProgram)
{
    s_ProgramRelease = program;
    s_ComputeProgramRelease = computeProgram;
}

// COM objects and unknown kinds answer null, as does a hook not yet set, so callers must test the
// result.
D3D12ProgramRelease GetD3D12ProgramReleaseHook(int kind)
{
    return kind == kDeferredReleaseProgram ? s_ProgramRelease
           : kind == kDeferredReleaseComputeProgram ? s_ComputeProgramRelease
                                                    : nullptr;
}

void SetD3D12ProgramBytecodeHooks(D3D12ProgramBytecode program, D3D12ProgramBytecode computeProgram)
{
    s_ProgramBytecode = program;
    s_ComputeProgramBytecode = computeProgram;
}

// Null when the kind has no hook. The program pointer is handed to the hook unchecked.
const void* GetD3D12ProgramBytecode(int kind, void* program)
{
    D3D12ProgramBytecode hook = kind == kDeferredReleaseProgram          ? s_ProgramBytecode
                                : kind == kDeferredReleaseComputeProgram ? s_ComputeProgramBytecode
                                                                         : nullptr;
    return hook ? hook(program) : nullptr;
}
