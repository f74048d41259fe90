/* The least script runtime the player starts with: it keeps what start-up
   hands it so that the bridge's loading can be checked, and runs no code. */
#include <stdio.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

static int g_Started;
static int g_SearchPathCount;
static char g_FirstSearchPath[1024];
static char g_LogPath[1024];

EXPORT int gannet_script_runtime_init(const char* const* searchPaths, int searchPathCount,
                                      const char* libraryFolder, const char* configFolder, const char* logPath,
                                      int flags)
{
    (void)libraryFolder;
    (void)configFolder;
    (void)flags;
    if (g_Started)
        return 1;
    g_SearchPathCount = searchPathCount;
    g_FirstSearchPath[0] = 0;
    if (searchPathCount > 0 && searchPaths && searchPaths[0])
        snprintf(g_FirstSearchPath, sizeof g_FirstSearchPath, "%s", searchPaths[0]);
    snprintf(g_LogPath, sizeof g_LogPath, "%s", logPath ? logPath : "");
    g_Started = 1;
    return 0;
}

EXPORT void gannet_script_runtime_shutdown(void)
{
    g_Started = 0;
}

/* What the runtime was started with, for tests. */
EXPORT int gannet_script_runtime_started(void)
{
    return g_Started;
}

EXPORT int gannet_script_runtime_search_path_count(void)
{
    return g_SearchPathCount;
}

EXPORT const char* gannet_script_runtime_first_search_path(void)
{
    return g_FirstSearchPath;
}

EXPORT const char* gannet_script_runtime_log_path(void)
{
    return g_LogPath;
}
