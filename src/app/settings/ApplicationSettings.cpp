#include "app/settings/ApplicationSettings.h"

#include <atomic>

static std::atomic<ApplicationSettings*> s_Settings{nullptr};

ApplicationSettings* GetApplicationSettings()
{
    return s_Settings.load(std::memory_order_acquire);
}

void SetApplicationSettings(ApplicationSettings* settings)
{
    s_Settings.store(settings, std::memory_order_release);
}
