#include "web/analytics/AnalyticsUploadSettings.h"

#include "app/FrameHooks.h"
#include "app/ModuleCallbacks.h"
#include "core/containers/CallbackList.h"
#include "object/types/TypeRegistry.h"

GANNET_DEFINE_TRANSFER_ENTRIES(AnalyticsUploadSettings)

AnalyticsUploadSettings::AnalyticsUploadSettings(MemoryCategory category, int32_t creationMode)
    : GlobalManager(category, creationMode)
{
    SetFrameHook(kUploadQueuesFrameHook, &AnalyticsUploadSettings::RunUploadQueuesFrame);
}

void AnalyticsUploadSettings::RunUploadQueuesFrame()
{
}

void RegisterAnalyticsUploadSettingsClass()
{
    RegisterClass<AnalyticsUploadSettings>({kAnalyticsUploadSettingsClassId, kAnalyticsUploadSettingsTypeName});
}

void RegisterModule_AnalyticsUploadSettings()
{
    RegisterAnalyticsUploadSettingsClass();
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    callbacks->registerBindings.Register(&DoNothing, nullptr);
    callbacks->createInterfaces.Register(&DoNothing, nullptr);
    callbacks->destroyInterfaces.Register(&DoNothing, nullptr);
}
