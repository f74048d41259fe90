#pragma once

#include "object/Manager.h"

#include <cstdint>

constexpr int32_t kAnalyticsUploadSettingsClassId = 301;
constexpr const char* kAnalyticsUploadSettingsTypeName = "AnalyticsUploadSettings";

// The frame hook that drives the live upload queues once per frame.
constexpr int kUploadQueuesFrameHook = 9;

// The global manager of slot 20. It stores no field of its own; its
// constructor installs the per-frame walk of the live upload queues.
class AnalyticsUploadSettings : public GlobalManager
{
    GANNET_CLASS(AnalyticsUploadSettings, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    AnalyticsUploadSettings(MemoryCategory category, int32_t creationMode);

    // Runs every live upload queue's frame step; there are none yet.
    static void RunUploadQueuesFrame();
};

// Parent GlobalManager, its factory, no init, post-init or clean-up hook.
void RegisterAnalyticsUploadSettingsClass();

// The module initialiser: registers the class, then appends one empty callback
// to the bindings, create and destroy lists (none to the modules-registered list).
void RegisterModule_AnalyticsUploadSettings();
