/*
 * Starts and stops the script runtime through its table of entry points and keeps the absolute
 * forms of the search folders. StartScriptRuntime prepares folders, abort line and arguments,
 * initialises the runtime, then registers bindings and announces services through the host hooks.
 * ShutdownScriptRuntime withdraws the hooks' parts before it runs the runtime's own shutdown
 * steps. A started flag ties the two together, and IsSearchFolder answers from the folder list
 * that the start filled.
 */
#include "object/managed/ScriptRuntimeStart.h"

#include "object/managed/ScriptFrameLookup.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/system/SystemClock.h"
#include "platform/windows/AbortSignal.h"
#include "platform/windows/NativeFiles.h"
#include "core/script/ScriptRuntimeApi.h"
#include "object/managed/ScriptRuntimeLoader.h"

#include <new>

namespace
{

// Set once InitializeRuntime has succeeded, so a shutdown after a refused start calls nothing in
// the runtime.
bool s_Started = false;
StringArray* s_AbsoluteSearchFolders = nullptr;

// Does nothing when the list exists. A failed allocation leaves it null, which the users of the
// list test for.
void CreateAbsoluteSearchFolders()
{
    if (s_AbsoluteSearchFolders)
        return;
    void* block = AllocateTaggedWithFlags(uint32_t(sizeof(StringArray)), 16,
                                          MemoryCategory(kAbsoluteSearchFoldersCategory), 0, __FILE__, __LINE__);
    if (block)
        s_AbsoluteSearchFolders = new (block) StringArray();
}

void DestroyAbsoluteSearchFolders()
{
    if (!s_AbsoluteSearchFolders)
        return;
    // The list was built by placement new in a tagged block, so it is destroyed by hand and the
    // block freed under the same category.
    s_AbsoluteSearchFolders->~StringArray();
    FreeTagged(s_AbsoluteSearchFolders, MemoryCategory(kAbsoluteSearchFoldersCategory));
    s_AbsoluteSearchFolders = nullptr;
}

// An empty result marks a folder that did not resolve; whatever the failed call left in the text
// is dropped.
String AbsoluteFolder(const String& folder)
{
    String absolute;
    if (!NativeAbsolutePath(folder.c_str(), absolute))
        absolute.clear();
    return absolute;
}

} // namespace

// Folders "a", "b" and "c" give "a:b:c"; a single folder gets no separator and an empty list gives
// an empty text.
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

void ConfigureScriptRuntimeFolders(const StringArray& searchFolders, const String& configFolder)
{
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    for (size_t i = 0; i < searchFolders.size(); ++i)
        LogFormat("Script search folder %d: %s\n", int(i), searchFolders[i].c_str());
    LogFormat("Script configuration folder: %s\n", configFolder.c_str());
    // Linux keeps '/' in the paths the runtime is given.
    api.SetRuntimeFolders(searchFolders.empty() ? "" : searchFolders[0].c_str(), configFolder.c_str());
    api.SetAssemblySearchPath(JoinSearchFolders(searchFolders).c_str());
    CreateAbsoluteSearchFolders();
    if (!s_AbsoluteSearchFolders)
        return;
    // An unresolved folder still adds its empty entry, so index i here matches index i of
    // searchFolders. Entries are appended, which is why the start empties the list beforehand.
    for (size_t i = 0; i < searchFolders.size(); ++i)
        s_AbsoluteSearchFolders->push_back(AbsoluteFolder(searchFolders[i]));
}

bool StartScriptRuntime(const StringArray& searchFolders, const String& configFolder, int32_t argumentCount,
                        char** arguments)
{
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    const ScriptRuntimeHostHooks* hooks = GetScriptRuntimeHostHooks();
    // Taken before the start-up prompt, so the time logged at the end includes any wait for the
    // user.
    const uint64_t started = ReadHighResolutionCounter();
    // Drops a list left by an earlier start; otherwise the new folders would be appended behind
    // the old ones.
    DestroyAbsoluteSearchFolders();
    CreateAbsoluteSearchFolders();
    if (hooks && hooks->showStartupPromptOnce)
        hooks->showStartupPromptOnce();
    ConfigureScriptRuntimeFolders(searchFolders, configFolder);

    api.ConfigureStartupA(0);
    // Prepared now and written with write(2) alone: the abort may come from
    // inside the allocator or with the log's lock held.
    InstallAbortLine(hooks && hooks->logFileDescriptor ? hooks->logFileDescriptor() : 2, kScriptAbortLine);
    api.ConfigureStartupB(1);
    api.ConfigureStartupC(0, api.GetStartupDefault(0), 0);

    // The runtime takes at least one text, even when there are no arguments.
    char empty[1] = {0};
    char* none[1] = {empty};
    api.SetCommandLineArguments(arguments ? argumentCount : 0, arguments ? arguments : none, 0);
    if (!api.InitializeRuntime(kScriptRootDomainName, kScriptRuntimeVersion))
        return false;
    api.SetMainThread(api.GetCurrentThread());
    api.SetHostNamespace(kEngineScriptNamespace);
    api.ConfigureStartupE(0);
    // From here on ShutdownScriptRuntime has work to do.
    s_Started = true;
    InstallScriptFrameLookup();
    if (hooks && hooks->registerAllBindings)
        hooks->registerAllBindings();
    if (hooks && hooks->runtimeServicesInstalled)
        hooks->runtimeServicesInstalled(true);
    LogFormat("The script runtime started in %f ms.\n",
              double(CounterTicksToMilliseconds(ReadHighResolutionCounter() - started)));
    return true;
}

void ShutdownScriptRuntime()
{
    if (!s_Started || !IsScriptRuntimeLoaded())
        return;
    // Cleared first, so a second call returns at the test above.
    s_Started = false;
    RemoveScriptFrameLookup();
    const ScriptRuntimeHostHooks* hooks = GetScriptRuntimeHostHooks();
    if (hooks && hooks->clearLogForwarding)
        hooks->clearLogForwarding();
    if (hooks && hooks->runtimeServicesInstalled)
        hooks->runtimeServicesInstalled(false);
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    api.ShutdownStepOne();
    api.ShutdownStepTwo();
    api.ShutdownStepThree();
    api.ShutdownStepFour();
    // The root domain is cleaned up last, after the four shutdown steps.
    api.CleanupDomain(api.GetRootDomain());
    DestroyAbsoluteSearchFolders();
}

const StringArray* GetAbsoluteSearchFolders()
{
    return s_AbsoluteSearchFolders;
}

bool IsSearchFolder(const String& folder)
{
    if (!s_AbsoluteSearchFolders)
        return false;
    // Both sides are compared in absolute form, so a relative spelling matches when it resolves to
    // the same text as a search folder.
    const String absolute = AbsoluteFolder(folder);
    // Without this test a folder that does not resolve would equal the empty entry of an
    // unresolved search folder.
    if (absolute.empty())
        return false;
    for (const String& entry : *s_AbsoluteSearchFolders)
    {
        if (entry == absolute)
            return true;
    }
    return false;
}
