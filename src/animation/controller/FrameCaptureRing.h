#pragma once

#include "animation/definitions/EvaluationRecords.h"
#include "animation/graph/NodeBlobAllocator.h"
#include "core/memory/Allocation.h"

#include <cstdint>
#include <vector>

// One recorded frame: a copy of the animator's frame output (where its root
// stood), an optional second snapshot (a controller workspace) and the
// seconds since the first recorded frame.
struct CapturedFrame
{
    void* stateSnapshot = nullptr;
    void* extraSnapshot = nullptr;
    float time = 0.0f;
    uint32_t stateSize = 0;
    uint32_t extraSize = 0;
};

// The frames an animator records. With a positive capacity the entries form a
// ring that overwrites its oldest frame; with capacity 0 they grow without
// bound; before the first SetCapacity nothing is recorded.
class FrameCaptureRing
{
public:
    static constexpr int32_t kMaxCapacity = 10000;
    static constexpr float kNoTime = -1.0f;

    explicit FrameCaptureRing(MemoryCategory category) : m_Allocator(category) {}
    virtual ~FrameCaptureRing();
    FrameCaptureRing(const FrameCaptureRing&) = delete;
    FrameCaptureRing& operator=(const FrameCaptureRing&) = delete;

    // Drops every frame; below 1 the ring becomes unbounded, above the maximum
    // it is logged and clamped.
    void SetCapacity(int32_t frameCount);
    void CaptureFrame(float deltaTime, const RigRootState* stateSource, const ControllerRunData* extraSource);
    // Frees every frame's blocks and empties the entries; capacity and indices stay.
    void Clear();
    // Makes current the last frame recorded at or before t (the first frame
    // when all are later) and hands out its snapshots and time; false for an
    // empty recording. The workspace snapshot's machine records are marked
    // restored.
    bool Seek(float t, const void*& stateSnapshot, const void*& extraSnapshot, float& frameTime);
    // The current, first and last frame's time; the negative no-time value
    // while there is no current frame.
    float GetCurrentTime() const;
    float GetStartTime() const;
    float GetStopTime() const;

    const std::vector<CapturedFrame>& GetEntries() const { return m_Entries; }
    int32_t GetCapacity() const { return m_Capacity; }
    int32_t GetFirst() const { return m_First; }
    int32_t GetLast() const { return m_Last; }
    int32_t GetCurrent() const { return m_Current; }
    NodeBlobAllocator& GetAllocator() { return m_Allocator; }

private:
    void FreeBlocks(CapturedFrame& frame);

    std::vector<CapturedFrame> m_Entries;
    int32_t m_Capacity = -1;
    int32_t m_First = -1;
    int32_t m_Last = -1;
    int32_t m_Current = -1;
    // Each block from the memory manager under the owner's category, freed by itself.
    NodeBlobAllocator m_Allocator;
};
