#pragma once

#include "core/containers/StringArray.h"

#include <cstdint>
#include <vector>

// Steps through a list of lighting entries while enabled, one at a time,
// switching on its own interval. The entries come from the lighting module
// afresh at each step.
class LightingPreviewController
{
public:
    struct Entry
    {
        // Empty: the entry has nothing to show.
        uintptr_t reference = 0;
        uint32_t key[4] = {};
    };
    using EntryList = std::vector<Entry, StandardAllocator<Entry, MemoryCategory::Temporary>>;

    virtual ~LightingPreviewController() = default;

    // On a change: index 0, the owned object destroyed and the state cleared;
    // enabling then sets the next switch time and selects the current entry.
    void SetEnabled(bool enabled);
    // index + (n mod count, with n's sign), wrapped and clamped; the entry there selected.
    void Step(int32_t steps);
    // One entry at a time in the direction's sign (wrapping) until an entry
    // whose key differs from the current key.
    void StepToDifferent(int32_t direction);
    void Clear();

    bool IsEnabled() const { return m_Enabled != 0; }
    bool IsPaused() const { return m_Paused != 0; }
    void SetPaused(bool paused) { m_Paused = paused ? 1 : 0; }
    int32_t GetIndex() const { return m_Index; }
    int32_t GetSetting() const { return m_Setting; }
    void SetSetting(int32_t value) { m_Setting = value; }
    double GetInterval() const { return m_Interval; }
    void SetInterval(double seconds) { m_Interval = seconds; }
    double GetNextSwitchTime() const { return m_NextSwitchTime; }
    const Entry& GetCurrent() const { return m_Current; }

protected:
    virtual void GatherEntries(EntryList& entries) = 0;
    virtual void DestroyOwnedObject() {}
    virtual double Now() const;

private:
    void Select(const Entry& entry);

    uint8_t m_Enabled = 0;
    uint8_t m_Paused = 0;
    int32_t m_Index = 0;
    int32_t m_Setting = 0;
    double m_Interval = 1.0;
    double m_NextSwitchTime = 0.0;
    Entry m_Current;
};

// Null while the lighting module has installed none.
LightingPreviewController* GetLightingPreviewController();
bool HasLightingPreviewController();
void SetLightingPreviewController(LightingPreviewController* controller);
