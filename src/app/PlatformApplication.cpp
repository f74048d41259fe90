/*
 * Fills a new record on every call; while the settings pointer is null, its default member values
 * are returned.
 */
#include "app/PlatformApplication.h"

#include "app/settings/ApplicationSettings.h"

PlatformApplication GetPlatformApplication()
{
    PlatformApplication application;
    if (const ApplicationSettings* settings = GetApplicationSettings())
    {
        application.identifier = settings->packageIdentifier;
        application.version = settings->versionText;
    }
    return application;
}
