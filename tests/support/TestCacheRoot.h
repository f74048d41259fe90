#pragma once

#include "support/TempDir.h"

#include <cstdlib>
#include <string>

// Points the per-user cache folder at a temporary folder of this test process. The cache
// root is looked up once per process, so call this before anything reaches the disk cache.
inline std::string UseTestCacheRoot()
{
    static TempDir folder;
    static const bool set = [] { return setenv("XDG_CACHE_HOME", folder.Path().c_str(), 1) == 0; }();
    (void)set;
    return folder.Path().string();
}
