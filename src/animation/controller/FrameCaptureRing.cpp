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
    frame.stateSnapshot = nullptr;
    frame.extraSnapshot = nullptr;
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

void FrameCaptureRing::CaptureFrame(float deltaTime, const ValueArray* stateSource,
                                    const ControllerRunData* extraSource)
{
    if (m_Capacity == -1)
    {
        LogMessage("Animator recording: frames can only be recorded after the recording was started.", 0, __FILE__,
                   __LINE__, 0x200);
        return;
    }
    CapturedFrame frame;
    frame.time = m_First == -1 ? 0.0f : float(double(m_Entries[size_t(m_Current)].time) + double(deltaTime));
    uint32_t size = 0;
    if (stateSource)
        frame.stateSnapshot = SnapshotOutputToBlock(*stateSource, m_Allocator, size);
    if (extraSource)
        frame.extraSnapshot = SnapshotToBlock(*extraSource, m_Allocator, size);

    m_Current = m_Capacity > 0 ? (m_Current + 1) % m_Capacity : m_Current + 1;
    if (m_First == m_Current || m_First == -1)
        m_First = m_Capacity > 0 ? (m_First + 1) % m_Capacity : m_First + 1;
    m_Last = m_Current;
    if (m_Capacity > 0)
    {
        FreeBlocks(m_Entries[size_t(m_Current)]);
        m_Entries[size_t(m_Current)] = frame;
    }
    else
        m_Entries.push_back(frame);
}
