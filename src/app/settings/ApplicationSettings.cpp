#include "app/settings/ApplicationSettings.h"

GANNET_DEFINE_TRANSFER_ENTRIES(ApplicationSettings)

ApplicationSettings* GetApplicationSettings()
{
    return static_cast<ApplicationSettings*>(GetManager(kApplicationSettingsSlot));
}
