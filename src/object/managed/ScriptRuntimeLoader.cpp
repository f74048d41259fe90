/*
 * Loads the script runtime's native library, binds its exports into one global function table and
 * starts the runtime. LoadScriptRuntime fills a local table first and publishes it only when every
 * export was found; if the start or the array layout check then fails, the table is cleared and
 * the library freed again. The table's module field doubles as the mark that a runtime is loaded.
 * Export names and binding calls both expand from the same roster.
 */
#include "object/managed/ScriptRuntimeLoader.h"

#include "platform/common/CommandLine.h"
#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/text/TextUtilities.h"
#include "platform/windows/NativeLibrary.h"
#include "object/managed/ScriptArrays.h"
#include "core/script/ScriptRuntimeApi.h"
#include "object/managed/ScriptRuntimeStart.h"

#include <cstring>

ScriptRuntimeApi g_ScriptRuntimeApi = {};

namespace
{

// Only the pointer is kept, so the hooks must stay alive until they are replaced.
const ScriptRuntimeHostHooks* s_HostHooks = nullptr;

#define SCRIPT_RUNTIME_STRINGIFY_(text) #text
// Two levels are needed because # quotes its operand unexpanded: this macro lets
// SCRIPT_RUNTIME_EXPORT_NAME expand first, and the inner one then quotes the result.
#define SCRIPT_RUNTIME_STRINGIFY(text) SCRIPT_RUNTIME_STRINGIFY_(text)
const char* const kExportNames[] = {
#define SCRIPT_RUNTIME_ENTRY(result, name, parameters, arguments)                                                   \
    SCRIPT_RUNTIME_STRINGIFY(SCRIPT_RUNTIME_EXPORT_NAME(name)),
#include "core/script/ScriptRuntimeRoster.h"
#undef SCRIPT_RUNTIME_ENTRY
};
#undef SCRIPT_RUNTIME_STRINGIFY
#undef SCRIPT_RUNTIME_STRINGIFY_
// A roster and an entry count that disagree stop the build, before an entry number could run past
// the names.
static_assert(sizeof kExportNames / sizeof kExportNames[0] == kScriptRuntimeEntryCount);

void ReportFatal(const String& text)
{
    // The host's text replaces the log message rather than adding to it; the log is used when
    // either the hooks or this one hook are absent.
    if (s_HostHooks && s_HostHooks->appendFatalErrorText)
        s_HostHooks->appendFatalErrorText(text.c_str());
    else
        LogMessage(text.c_str(), 0, "", kScriptRuntimeLoadLine, 1);
}

// Stores the export of the entry, null included; a missing one is reported.
template <class Function>
void Bind(Function& slot, void* library, int32_t entry, bool& complete)
{
    void* symbol = GetNativeLibraryExport(library, kExportNames[entry]);
    static_assert(sizeof slot == sizeof symbol);
    // The bits are copied because C++ does not guarantee a cast from an object pointer to a
    // function pointer; the assertion above makes sure that the sizes agree.
    std::memcpy(&slot, &symbol, sizeof slot);
    if (!symbol)
    {
        ReportFatal(FormatString("The script runtime lacks the entry point %s.", kExportNames[entry]));
        // Bind only ever clears the flag, so one missing export fails the whole run of calls.
        complete = false;
    }
}

// The process's arguments as the runtime takes them: one heap copy each, an
// empty text for one that does not fit the conversion buffer.
class RuntimeArguments
{
public:
    RuntimeArguments()
    {
        int32_t count = GetCommandLineCount();
        const char* const* vector = GetCommandLineVector();
        // The stored list starts with an empty placeholder before the program's path.
        if (count > 0 && vector[0] && !vector[0][0])
        {
            // A stored list of the empty text, the program's path and one option thus goes on as
            // two arguments.
            ++vector;
            --count;
        }
        if (count <= 0)
            return;
        m_Texts = static_cast<char**>(
            AllocateTagged(uint32_t(count) * uint32_t(sizeof(char*)), MemoryCategory::Temporary, 16, __FILE__,
                           __LINE__));
        for (int32_t i = 0; i < count; ++i)
        {
            char buffer[kScriptArgumentBufferSize];
            buffer[0] = 0;
            const char* text = vector[i] ? vector[i] : "";
            const size_t length = std::strlen(text);
            // The terminator needs room as well, so a text of exactly kScriptArgumentBufferSize
            // characters is already too long. It stays in the list as an empty text, which keeps
            // the later arguments in their positions.
            if (length < kScriptArgumentBufferSize)
                std::memcpy(buffer, text, length + 1);
            m_Texts[i] = Duplicate(buffer);
        }
        m_Count = count;
    }
    ~RuntimeArguments()
    {
        for (int32_t i = 0; i < m_Count; ++i)
            FreeTagged(m_Texts[i], MemoryCategory::Temporary);
        FreeTagged(m_Texts, MemoryCategory::Temporary);
    }
    // A copy would share the texts, and both destructors would free them.
    RuntimeArguments(const RuntimeArguments&) = delete;
    RuntimeArguments& operator=(const RuntimeArguments&) = delete;

    int32_t Count() const { return m_Count; }
    char** Texts() const { return m_Texts; }

private:
    static char* Duplicate(const char* text)
    {
        const size_t size = std::strlen(text) + 1;
        char* copy = static_cast<char*>(
            AllocateTagged(uint32_t(size), MemoryCategory::Temporary, 16, __FILE__, __LINE__));
        std::memcpy(copy, text, size);
        return copy;
    }

    char** m_Texts = nullptr;
    int32_t m_Count = 0;
};

// Forgets the table and frees the library.
void Release()
{
    // The handle is saved before the table is wiped, and the table is wiped before the library
    // goes, so it does not keep pointers into unloaded code.
    void* module = g_ScriptRuntimeApi.module;
    g_ScriptRuntimeApi = ScriptRuntimeApi{};
    if (module)
        FreeNativeLibrary(module);
}

} // namespace

const char* GetScriptRuntimeExportName(int32_t entry)
{
    return entry >= 0 && entry < kScriptRuntimeEntryCount ? kExportNames[entry] : nullptr;
}

void SetScriptRuntimeHostHooks(const ScriptRuntimeHostHooks* hooks)
{
    s_HostHooks = hooks;
}

const ScriptRuntimeHostHooks* GetScriptRuntimeHostHooks()
{
    return s_HostHooks;
}

bool LoadScriptRuntime(const StringArray& searchFolders, const String& configFolder, const String& libraryPath)
{
    // A repeated load succeeds without doing anything, whatever folders or path it is given.
    if (IsScriptRuntimeLoaded())
        return true;
    String reason;
    void* library = LoadNativeLibrary(libraryPath.c_str(), reason);
    if (!library)
    {
        ReportFatal(FormatString("The script runtime library %s could not be loaded: %s", libraryPath.c_str(),
                                 reason.c_str()));
        return false;
    }
    // Every entry is looked up, so that every missing one is named; the table
    // is published only when complete.
    ScriptRuntimeApi api = {};
    bool complete = true;
#define SCRIPT_RUNTIME_ENTRY(result, name, parameters, arguments)                                                   \
    Bind(api.name, library, kScriptRuntimeEntry_##name, complete);
#include "core/script/ScriptRuntimeRoster.h"
#undef SCRIPT_RUNTIME_ENTRY
    if (!complete)
    {
        // The global table is still untouched here, so only the library has to be given back.
        FreeNativeLibrary(library);
        return false;
    }
    api.module = library;
    // From here on a failure has to go through Release, which clears the published table as well
    // as freeing the library.
    g_ScriptRuntimeApi = api;

    bool started;
    {
        // The copies are freed at the end of this block, so StartScriptRuntime must not leave
        // pointers to them behind.
        RuntimeArguments arguments;
        started = StartScriptRuntime(searchFolders, configFolder, arguments.Count(), arguments.Texts());
    }
    if (!started)
    {
        ReportFatal(FormatString("The script runtime %s did not start.", libraryPath.c_str()));
        Release();
        return false;
    }
    // With another layout, native reads of managed arrays would land on the wrong bytes, so a
    // runtime that has already started is still turned down.
    if (!ScriptArrayLayoutMatchesRuntime())
    {
        ReportFatal(FormatString("The script runtime %s lays managed arrays out otherwise than the player reads them.",
                                 libraryPath.c_str()));
        Release();
        return false;
    }
    return true;
}

void UnloadScriptRuntime()
{
    // Also fine when nothing is loaded: the table is already empty, and the null module skips the
    // free.
    Release();
}

bool IsScriptRuntimeLoaded()
{
    return g_ScriptRuntimeApi.module != nullptr;
}
