/*
 * Moves a selection through a list of entries gathered anew for each move, so the stored index can
 * be stale and is brought back into range before it is used. Enabling computes the next switch
 * time and selects at once; the clock is not compared with that time here, so the steps themselves
 * are driven from outside.
 */
#include "lighting/integration/LightingPreviewController.h"

#include "platform/windows/SystemServices.h"

#include <cstring>

namespace
{

LightingPreviewController* s_Controller = nullptr;

// Corrects by one count at most, so the index must lie from -count to 2 * count - 1: with count 5,
// 6 gives 1 and -2 gives 3.
int32_t Wrap(int32_t index, int32_t count)
{
    if (index >= count)
        index -= count;
    if (index < 0)
        index += count;
    return index;
}

} // namespace

double LightingPreviewController::Now() const
{
    return GetTimeSinceStartup();
}

void LightingPreviewController::Select(const Entry& entry)
{
    // A zero reference leaves the earlier selection in place, though the stepping methods have
    // already moved m_Index.
    if (entry.reference != 0)
        m_Current = entry;
}

void LightingPreviewController::Clear()
{
    DestroyOwnedObject();
    m_Current = Entry();
}

void LightingPreviewController::SetEnabled(bool enabled)
{
    if (uint8_t(enabled ? 1 : 0) != m_Enabled)
    {
        m_Index = 0;
        Clear();
    }
    m_Enabled = enabled ? 1 : 0;
    if (enabled)
    {
        m_NextSwitchTime = Now() + m_Interval;
        Step(0);
    }
}

void LightingPreviewController::Step(int32_t steps)
{
    EntryList entries;
    GatherEntries(entries);
    const int32_t count = int32_t(entries.size());
    if (count == 0)
        return;
    int32_t index = Wrap(m_Index + steps % count, count);
    if (index < 0)
        index = 0;
    // A list that shrank can leave m_Index beyond one wrap: index 9 with 3 entries gives 6,
    // clamped to 2.
    if (index > count - 1)
        index = count - 1;
    m_Index = index;
    Select(entries[size_t(index)]);
}

void LightingPreviewController::StepToDifferent(int32_t direction)
{
    EntryList entries;
    GatherEntries(entries);
    const int32_t count = int32_t(entries.size());
    if (count == 0 || direction == 0)
        return;
    const int32_t step = direction > 0 ? 1 : -1;
    int32_t index = m_Index < count ? m_Index : count - 1;
    for (int32_t moved = 0; moved < count; ++moved)
    {
        index = Wrap(index + step, count);
        // Compared with the selected key, not the neighbour's; if all entries match it, index and
        // selection stay.
        if (std::memcmp(entries[size_t(index)].key, m_Current.key, sizeof m_Current.key) != 0)
        {
            m_Index = index;
            Select(entries[size_t(index)]);
            return;
        }
    }
}

LightingPreviewController* GetLightingPreviewController()
{
    return s_Controller;
}

bool HasLightingPreviewController()
{
    return s_Controller != nullptr;
}

void SetLightingPreviewController(LightingPreviewController* controller)
{
    s_Controller = controller;
}
