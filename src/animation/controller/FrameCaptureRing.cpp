/*
 * Keeps an animator's frames as self-contained memory blocks and finds them again by time.
 * SetCapacity has to run first, because it chooses between a ring and an unbounded list;
 * CaptureFrame then advances the current index and writes both snapshots into that entry. Seek
 * moves the same index to the frame it finds. The entries hold raw blocks without a destructor, so
 * they are freed through Clear before the list is resized or destroyed.
 */
#include "animation/controller/FrameCaptureRing.h"

#include "animation/controller/WorkspaceSnapshot.h"
#include "core/log/LogMessage.h"

FrameCaptureRing::~FrameCaptureRing()
{
    Clear();
}

void FrameCaptureRing::FreeBlocks(CapturedFrame& frame)
{
    m_Allocator.Deallocate(frame.stateSnapshot);
    m_Allocator.Deallocate(frame.extraSnapshot);
    // Null pointers and zero sizes keep a later capture from reusing or freeing these blocks a
    // second time.
    frame = CapturedFrame();
}

void FrameCaptureRing::Clear()
{
    for (CapturedFrame& frame : m_Entries)
        FreeBlocks(frame);
    m_Entries.clear();
}

void FrameCaptureRing::SetCapacity(int32_t frameCount)
{
    Clear();
    if (frameCount < 1)
        m_Capacity = 0;
    else
    {
        if (frameCount > kMaxCapacity)
        {
            LogMessage("Animator recording: a recording holds at most 10000 frames; the frame count is clamped.", 0,
                       __FILE__, __LINE__, 0x200);
            frameCount = kMaxCapacity;
        }
        m_Entries.resize(size_t(frameCount));
        m_Capacity = int32_t(m_Entries.size());
    }
    m_First = -1;
    m_Last = -1;
    m_Current = -1;
}

void FrameCaptureRing::CaptureFrame(float deltaTime, const RigRootState* stateSource,
                                    const ControllerRunData* extraSource)
{
    if (m_Capacity == -1)
    {
        LogMessage("Animator recording: frames can only be recorded after the recording was started.", 0, __FILE__,
                   __LINE__, 0x200);
        return;
    }
    // Read before the index moves: with capacity 1 the previous frame's entry is the one
    // overwritten below. The first frame ignores deltaTime and starts at 0.
    const float time =
        m_First == -1 ? 0.0f : float(double(m_Entries[size_t(m_Current)].time) + double(deltaTime));
    m_Current = m_Capacity > 0 ? (m_Current + 1) % m_Capacity : m_Current + 1;
    // With capacity 3 the fourth frame lands on index 0, the oldest one, so m_First moves on to 1
    // while m_Last becomes 0.
    if (m_First == m_Current || m_First == -1)
        m_First = m_Capacity > 0 ? (m_First + 1) % m_Capacity : m_First + 1;
    m_Last = m_Current;
    if (m_Capacity == 0)
        m_Entries.push_back(CapturedFrame());
    // The overwritten frame's blocks go; one of the new snapshot's size is written over instead.
    CapturedFrame& frame = m_Entries[size_t(m_Current)];
    frame.time = time;
    // stateSize is passed by value as the old block's size and by reference as the result. A
    // failed allocation leaves a null pointer with size 0, the old block being freed already.
    if (stateSource)
        frame.stateSnapshot =
            SnapshotOutputIntoBlock(*stateSource, m_Allocator, frame.stateSnapshot, frame.stateSize, frame.stateSize);
    else
    {
        m_Allocator.Deallocate(frame.stateSnapshot);
        frame.stateSnapshot = nullptr;
        frame.stateSize = 0;
    }
    if (extraSource)
        frame.extraSnapshot =
            SnapshotIntoBlock(*extraSource, m_Allocator, frame.extraSnapshot, frame.extraSize, frame.extraSize);
    else
    {
        m_Allocator.Deallocate(frame.extraSnapshot);
        frame.extraSnapshot = nullptr;
        frame.extraSize = 0;
    }
}

bool FrameCaptureRing::Seek(float t, const void*& stateSnapshot, const void*& extraSnapshot, float& frameTime)
{
    // Clear leaves the indices standing, so m_First alone does not prove that entries exist.
    if (m_First == -1 || m_Entries.empty())
        return false;
    const int32_t count = int32_t(m_Entries.size());
    int32_t chosen = m_First;
    // From the first frame towards the last; the one before the first later frame.
    for (int32_t i = m_First;;)
    {
        // With frames at 0, 0.5 and 1, t = 0.7 chooses 0.5.
        if (m_Entries[size_t(i)].time > t)
            break;
        chosen = i;
        if (i == m_Last)
            break;
        i = m_Capacity > 0 ? (i + 1) % m_Capacity : i + 1;
        if (i >= count)
            break;
    }
    m_Current = chosen;
    const CapturedFrame& frame = m_Entries[size_t(chosen)];
    if (frame.extraSnapshot)
    {
        auto* workspace = static_cast<ControllerRunData*>(frame.extraSnapshot);
        for (const RelativePointer<StateMachineRunData>& machine : workspace->stateMachines)
            if (StateMachineRunData* run = machine.Get())
                run->restored = 1;
    }
    // The ring still owns both blocks; the pointers hold only until the frame is overwritten or
    // cleared.
    stateSnapshot = frame.stateSnapshot;
    extraSnapshot = frame.extraSnapshot;
    frameTime = frame.time;
    return true;
}

float FrameCaptureRing::GetCurrentTime() const
{
    return m_Current == -1 ? kNoTime : m_Entries[size_t(m_Current)].time;
}

float FrameCaptureRing::GetStartTime() const
{
    // Not 0 once the ring has wrapped: four frames 0.5 apart in capacity 3 start at 0.5.
    return m_Current == -1 || m_First == -1 ? kNoTime : m_Entries[size_t(m_First)].time;
}

float FrameCaptureRing::GetStopTime() const
{
    return m_Current == -1 || m_Last == -1 ? kNoTime : m_Entries[size_t(m_Last)].time;
}
