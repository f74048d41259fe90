#pragma once

#include "core/containers/String.h"
#include "object/ManagerTable.h"

#include <cstdint>

// The project-wide settings that the build wrote into the global settings file.
// Only the fields that code reads so far are here.
class ApplicationSettings : public GlobalManager
{
    GANNET_CLASS(ApplicationSettings, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    explicit ApplicationSettings(MemoryCategory category = MemoryCategory::Default, int32_t creationMode = 0)
        : GlobalManager(category, creationMode)
    {
    }

    // Name the per-application folders.
    String companyName;
    String productName;
    // Two further texts that the script bindings and the usage-analytics client read.
    String textA;
    String textB;
    // 0 gamma, 1 linear.
    int32_t colorSpace = 0;
    // Stack-trace mode per log type, applied when the settings load.
    int32_t logDetailModes[6] = {};
    // Printed log lines go to the log file (standard output and standard error
    // are reopened on it) instead of the standard output.
    bool writeLogFile = false;
};

constexpr int32_t kApplicationSettingsClassId = 129;

// The settings in manager slot 0, or null before the global settings file has
// been loaded and after shutdown.
ApplicationSettings* GetApplicationSettings();
