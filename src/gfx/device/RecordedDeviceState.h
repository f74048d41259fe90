#pragma once

#include "core/memory/MemoryManager.h"

#include <atomic>
#include <cstdint>

class ParameterSheet;

// Recorded objects live in this category.
constexpr MemoryCategory kRecordedDeviceStateCategory = MemoryCategory(23);

// The state changes a device recorded while a pass was applied, replayed in
// place of applying the pass again. Material pass caches on several threads
// share one, so the count is atomic. Devices allocate them with
// NewTagged in kRecordedDeviceStateCategory, with a count of 1.
class RecordedDeviceState
{
public:
    RecordedDeviceState() = default;
    virtual ~RecordedDeviceState() = default;
    RecordedDeviceState(const RecordedDeviceState&) = delete;
    RecordedDeviceState& operator=(const RecordedDeviceState&) = delete;

    void AddReference() { m_ReferenceCount.fetch_add(1, std::memory_order_relaxed); }
    // The last release destroys the object and frees its storage.
    void Release();
    int32_t GetReferenceCount() const { return m_ReferenceCount.load(std::memory_order_relaxed); }

    // Repeats the recorded state changes. Values are read again at their
    // places in the sheets, not kept from the recording: the global sheet
    // supplies those read from it, the material's sheet (the same sheet as
    // while recording, whose layout the caller keeps unchanged) those read
    // from it, so that a changed value is no reason to record again.
    virtual void Replay(const ParameterSheet& globalSheet, const ParameterSheet& materialSheet) = 0;

private:
    std::atomic<int32_t> m_ReferenceCount{1};
};
