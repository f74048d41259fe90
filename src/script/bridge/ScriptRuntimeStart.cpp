#include "script/bridge/ScriptRuntimeStart.h"

#include "core/log/LogMessage.h"
#include "script/bridge/ScriptRuntimeApi.h"
#include "script/bridge/ScriptRuntimeLoader.h"

// So far the start passes what the runtime needs to run at all; the folder
// list of later assembly checks, the start-up settings and the abort handler
// come with the script manager.

namespace
{
bool s_Started = false;
}

String JoinSearchFolders(const StringArray& searchFolders)
{
    String joined;
    for (size_t i = 0; i < searchFolders.size(); ++i)
    {
        if (i)
            joined += kScriptSearchPathSeparator;
        joined += searchFolders[i];
    }
    return joined;
}

bool StartScriptRuntime(const StringArray& searchFolders, const String& configFolder, int32_t argumentCount,
                        char** arguments)
{
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    for (size_t i = 0; i < searchFolders.size(); ++i)
        LogFormat("Script search folder %d: %s\n", int(i), searchFolders[i].c_str());
    LogFormat("Script configuration folder: %s\n", configFolder.c_str());
    api.SetRuntimeFolders(searchFolders.empty() ? "" : searchFolders[0].c_str(), configFolder.c_str());
    api.SetAssemblySearchPath(JoinSearchFolders(searchFolders).c_str());

    // The runtime takes at least one text, even when there are no arguments.
    char empty[1] = {0};
    char* none[1] = {empty};
    api.SetCommandLineArguments(argumentCount, arguments ? arguments : none, 0);
    if (!api.InitializeRuntime(kScriptRootDomainName, kScriptRuntimeVersion))
        return false;
    api.SetMainThread(api.GetCurrentThread());
    s_Started = true;
    const ScriptRuntimeHostHooks* hooks = GetScriptRuntimeHostHooks();
    if (hooks && hooks->registerAllBindings)
        hooks->registerAllBindings();
    return true;
}

void ShutdownScriptRuntime()
{
    if (!s_Started || !IsScriptRuntimeLoaded())
        return;
    s_Started = false;
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    api.ShutdownStepOne();
    api.ShutdownStepTwo();
    api.ShutdownStepThree();
    api.ShutdownStepFour();
    api.CleanupDomain(api.GetRootDomain());
}
