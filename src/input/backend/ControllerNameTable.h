#pragma once

#include "core/containers/String.h"
#include "input/backend/PlatformInput.h"
#include "platform/windows/SystemServices.h"

#include <cstdint>

// Named controllers besides the physical ones (tracked hand controllers that
// scripts and the VR module register): each name keeps its place in
// registration order, and its controller index follows the physical
// controllers. Names compare exactly. Main thread only.
class ControllerNameTable
{
public:
    using Clock = double (*)();
    using PhysicalNames = bool (*)(StringList& names);

    // The physical controllers are those of the platform input back end.
    ControllerNameTable(Clock clock = GetTimeSinceStartup, PhysicalNames physical = ::GetControllerNames);

    // The controller index of a name, -1 for null or an unknown name (added
    // first when add is set).
    int32_t LookUp(const char* name, bool add);
    int32_t GetOrAddIndex(const char* name) { return LookUp(name, true); }
    int32_t FindIndex(const char* name) { return LookUp(name, false); }
    void SetActive(const char* name, bool active);
    // One entry per registered name, in order; an inactive name is empty text.
    void GetNames(StringList& names) const;

private:
    struct Entry
    {
        String name;
        int32_t active;
    };

    // So long ago that the first look-up refreshes the physical list.
    static constexpr double kNeverRefreshed = -1.0e9;
    static constexpr double kRefreshInterval = 1.0;

    double m_LastRefresh = kNeverRefreshed;
    StringList m_PhysicalNames;
    InputArray<Entry> m_Entries;
    Clock m_Clock;
    PhysicalNames m_Physical;
};

// The input manager's controller names, on one table made on first use.
int32_t GetOrAddControllerIndex(const char* name);
int32_t FindControllerIndex(const char* name);
void GetRegisteredControllerNames(StringList& names);
void SetControllerActive(const char* name, bool active);
void DestroyControllerNameTable();
