/*
 * Loads the script runtime library, binds its two entry points and keeps them in file-wide state
 * for as long as the runtime runs. LoadScriptRuntime goes through load, bind and init in that
 * order, and each failure leaves through Fail, which stores the reason, logs it and returns false.
 * UnloadScriptRuntime calls the bound shutdown and clears the table, after which a new load may
 * follow.
 */
#include "script/bridge/ScriptRuntimeLoader.h"

#include "core/log/LogMessage.h"
#include "core/memory/DynamicArray.h"
#include "core/text/PathUtilities.h"
#include "core/text/TextUtilities.h"
#include "platform/windows/NativeLibrary.h"

#include <cstring>

namespace {

ScriptRuntimeApi s_Api = {};
bool s_Loaded = false;
String s_Error;

template <class F> F Bind(void* library, const char* name)
{
    void* symbol = GetNativeLibraryExport(library, name);
    F function = nullptr;
    static_assert(sizeof function == sizeof symbol);
    // The bytes are copied because a data pointer has no portable cast to a function pointer. A
    // null symbol gives a null function, which the caller tests.
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}

bool Fail(const String& reason)
{
    s_Error = reason;
    LogMessage(reason.c_str(), 0, "", kScriptRuntimeLoadLine, 1);
    return false;
}

} // namespace

bool LoadScriptRuntime(const StringArray& searchPaths, const String& libraryFolder, const String& configFolder,
                       const char* logPath, int flags)
{
    // While the runtime is loaded, a further call succeeds and ignores its arguments.
    if (s_Loaded)
        return true;
    s_Error.clear();
    const String path = JoinPath(libraryFolder, String(kScriptRuntimeLibraryName));
    String error;
    void* library = LoadNativeLibrary(path.c_str(), error);
    if (!library)
        return Fail(FormatString("The script runtime %s could not be loaded: %s", path.c_str(), error.c_str()));
    ScriptRuntimeApi api;
    api.init = Bind<decltype(api.init)>(library, kScriptRuntimeInitEntry);
    api.shutdown = Bind<decltype(api.shutdown)>(library, kScriptRuntimeShutdownEntry);
    if (!api.init || !api.shutdown)
        return Fail(FormatString("The script runtime %s lacks its entry points.", path.c_str()));
    // Holds borrowed pointers into searchPaths, which are good for the init call below.
    DynamicArray<const char*> paths(MemoryCategory::Temporary);
    for (const String& searchPath : searchPaths)
        paths.PushBack(searchPath.c_str());
    const int status =
        api.init(paths.data(), int(paths.size()), libraryFolder.c_str(), configFolder.c_str(), logPath, flags);
    paths.Free();
    if (status != 0)
        return Fail(FormatString("The script runtime %s did not start (status %d).", path.c_str(), status));
    // Published only after init returned 0, so after a failed start GetScriptRuntimeApi still
    // returns null.
    s_Api = api;
    s_Loaded = true;
    return true;
}

void UnloadScriptRuntime()
{
    if (!s_Loaded)
        return;
    s_Api.shutdown();
    s_Api = {};
    s_Loaded = false;
}

bool IsScriptRuntimeLoaded()
{
    return s_Loaded;
}

const ScriptRuntimeApi* GetScriptRuntimeApi()
{
    return s_Loaded ? &s_Api : nullptr;
}

const char* GetScriptRuntimeLoadError()
{
    return s_Error.c_str();
}
