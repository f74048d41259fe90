#pragma once

#include "core/containers/String.h"

#include <cstdint>

// What platform code is told about the running application: a mode number and
// a source text that this platform does not have (0 and empty), and the
// identifier and version texts of the project's settings.
struct PlatformApplication
{
    int32_t mode = 0;
    String sourceText;
    String identifier;
    String version;
};

// The record as the application settings stand now (empty texts before they
// are loaded).
PlatformApplication GetPlatformApplication();
