#pragma once

#include "object/Manager.h"

#include <cstdint>

constexpr int32_t kAnalyticsUploadSettingsClassId = 301;
constexpr const char* kAnalyticsUploadSettingsTypeName = "AnalyticsUploadSettings";

// The global manager of slot 20. It holds nothing yet: its class is registered
// so that settings files naming it load.
class AnalyticsUploadSettings : public GlobalManager
{
    GANNET_CLASS(AnalyticsUploadSettings, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    AnalyticsUploadSettings(MemoryCategory category, int32_t creationMode) : GlobalManager(category, creationMode) {}
};

// Parent GlobalManager, its factory, no init, post-init or clean-up hook.
void RegisterAnalyticsUploadSettingsClass();

// The module initialiser: registers the class, then appends one empty callback
// to the bindings, create and destroy lists (none to the modules-registered list).
void RegisterModule_AnalyticsUploadSettings();
