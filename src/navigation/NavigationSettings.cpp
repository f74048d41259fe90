/*
 * Holds the name and cost of each navigation area and resolves names to indices. Cost changes are
 * stored here and passed on to the navigation manager if there is one, while names stay in this
 * object. The former name of area 0 is still understood: RenameFormerAreaZero replaces it in the
 * stored names, and GetAreaFromName maps it to 0.
 */
#include "navigation/NavigationSettings.h"

#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "navigation/NavigationManager.h"

#include <cstring>

GANNET_DEFINE_TRANSFER_ENTRIES(NavigationSettings)

namespace
{

// Comparing lengths first keeps memcmp within both texts. other must not be null.
bool SameText(const String& text, const char* other)
{
    const size_t length = std::strlen(other);
    return text.size() == length && std::memcmp(text.c_str(), other, length) == 0;
}

void LogAreaIndex(int32_t index)
{
    LogMessage(FormatString("Navigation area index %d is outside 0..31.", index).c_str(), 0, __FILE__,
               kNavigationAreaIndexLine, 1);
}

} // namespace

NavigationSettings::NavigationSettings(MemoryCategory category, int32_t creationMode)
    : GlobalManager(category, creationMode)
{
}

void NavigationSettings::AboutToDestroy()
{
    UnregisterManager(this);
    Super::AboutToDestroy();
}

void NavigationSettings::Reset()
{
    Super::Reset();
    m_Areas[0].name = kNavigationAreaName0;
    m_Areas[1].name = kNavigationAreaName1;
    m_Areas[2].name = kNavigationAreaName2;
    for (int32_t i = 0; i < kNavigationAreaCount; ++i)
        m_Areas[i].cost = 1.0f;
    // Must follow the loop, which would otherwise set this cost back to 1. Names from index 3 up
    // are not touched here.
    m_Areas[2].cost = kNavigationAreaCost2;
}

// The index is not checked, so the caller must keep it within the area count. Index 2 gets its own
// cost; index 5, for example, gets an empty name and cost 1.
void NavigationSettings::SetBuiltInArea(int32_t index)
{
    static const char* const kNames[3] = {kNavigationAreaName0, kNavigationAreaName1, kNavigationAreaName2};
    m_Areas[index].name = index < 3 ? kNames[index] : "";
    m_Areas[index].cost = index == 2 ? kNavigationAreaCost2 : 1.0f;
}

void NavigationSettings::RenameFormerAreaZero()
{
    if (SameText(m_Areas[0].name, kNavigationFormerAreaName0))
        m_Areas[0].name = kNavigationAreaName0;
}

void NavigationSettings::SetAreaCost(int32_t index, float cost)
{
    // The unsigned comparison covers both ends: -1 becomes 4294967295 and fails like any index
    // that is too large.
    if (uint32_t(index) >= uint32_t(kNavigationAreaCount))
    {
        LogAreaIndex(index);
        return;
    }
    m_Areas[index].cost = cost;
    if (NavigationManager* manager = GetNavigationManager())
        manager->SetAreaCost(index, cost);
}

float NavigationSettings::GetAreaCost(int32_t index) const
{
    if (uint32_t(index) >= uint32_t(kNavigationAreaCount))
    {
        LogAreaIndex(index);
        return 0.0f;
    }
    return m_Areas[index].cost;
}

// Current names are searched first, so an area that really bears the former name wins over the
// fallback to 0. Among duplicates the lowest index is returned.
int32_t NavigationSettings::GetAreaFromName(const char* name) const
{
    if (!name)
        return -1;
    for (int32_t i = 0; i < kNavigationAreaCount; ++i)
        if (SameText(m_Areas[i].name, name))
            return i;
    if (std::strcmp(name, kNavigationFormerAreaName0) == 0)
    {
        LogMessage(FormatString("The navigation area name \"%s\" is outdated; use \"%s\".", name,
                                kNavigationAreaName0)
                       .c_str(),
                   0, __FILE__, kNavigationFormerAreaNameLine, 0x200);
        return 0;
    }
    return -1;
}

const char* NavigationSettings::GetAreaName(int32_t index) const
{
    // The pointer refers to the stored name, so it must not be kept across a change of that name.
    return uint32_t(index) < uint32_t(kNavigationAreaCount) ? m_Areas[index].name.c_str() : "";
}

void NavigationSettings::SetAreaName(int32_t index, const char* name)
{
    // A null name clears the entry. Unlike SetAreaCost, an index out of range is ignored without a
    // log message.
    if (uint32_t(index) < uint32_t(kNavigationAreaCount))
        m_Areas[index].name = name ? name : "";
}
