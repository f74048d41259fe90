/*
 * Loads the generator's shared library and hands out its functions as a table behind one global
 * pointer. The pointer is never null: it starts at a table whose entries all fail, moves to the
 * loaded table once every export has been found, and goes back when the library is unloaded. A
 * load first unloads the library of an earlier load. The pointer is a plain global without a lock,
 * so tables may be switched only while no other thread calls through them.
 */
#include "resources/procedural/GeneratorLibrary.h"

#include "core/log/LogMessage.h"
#include "platform/windows/NativeFiles.h"
#include "platform/windows/NativeLibrary.h"

#include <string>

// Each entry with the name the library exports it under.
#define GANNET_GENERATOR_ENTRIES(X)                                                                           \
    X(createContext, "GannetGeneratorCreateContext")                                                         \
    X(setCallback, "GannetGeneratorSetCallback")                                                             \
    X(destroyContext, "GannetGeneratorDestroyContext")                                                       \
    X(createInstance, "GannetGeneratorCreateInstance")                                                       \
    X(releaseInstance, "GannetGeneratorReleaseInstance")                                                     \
    X(getInputDescriptor, "GannetGeneratorGetInputDescriptor")                                               \
    X(setInput, "GannetGeneratorSetInput")                                                                   \
    X(requestOutputs, "GannetGeneratorRequestOutputs")                                                       \
    X(setOptions, "GannetGeneratorSetOptions")                                                               \
    X(run, "GannetGeneratorRun")                                                                             \
    X(endRun, "GannetGeneratorEndRun")                                                                       \
    X(getOutputInfo, "GannetGeneratorGetOutputInfo")                                                         \
    X(fetchOutput, "GannetGeneratorFetchOutput")                                                             \
    X(createLinkerContext, "GannetGeneratorCreateLinkerContext")                                             \
    X(setLinkerCallback, "GannetGeneratorSetLinkerCallback")                                                 \
    X(createLinker, "GannetGeneratorCreateLinker")                                                           \
    X(addPackage, "GannetGeneratorAddPackage")                                                               \
    X(declareOutput, "GannetGeneratorDeclareOutput")                                                         \
    X(constantInput, "GannetGeneratorConstantInput")                                                         \
    X(select, "GannetGeneratorSelect")                                                                       \
    X(link, "GannetGeneratorLink")                                                                           \
    X(releaseLinker, "GannetGeneratorReleaseLinker")                                                         \
    X(releaseLinkerContext, "GannetGeneratorReleaseLinkerContext")

namespace
{

template <class Entry> struct UnavailableGeneratorEntry;
template <class... Arguments> struct UnavailableGeneratorEntry<int32_t (*)(Arguments...)>
{
    static int32_t Call(Arguments...) { return kGeneratorUnavailable; }
};

#define GANNET_GENERATOR_FAILING_ENTRY(member, name)                                                          \
    &UnavailableGeneratorEntry<decltype(GeneratorLibrary::member)>::Call,
// The initializers are matched to the members by position, so the entry list must keep the member
// order of GeneratorLibrary. A member added at the end of the struct but not to the list would be
// null here, and calling it would crash instead of answering kGeneratorUnavailable.
const GeneratorLibrary kUnavailableGeneratorLibrary = {GANNET_GENERATOR_ENTRIES(GANNET_GENERATOR_FAILING_ENTRY)};
#undef GANNET_GENERATOR_FAILING_ENTRY

const GeneratorLibrary* g_GeneratorLibrary = &kUnavailableGeneratorLibrary;
// Written in one assignment after a complete load; it keeps its old pointers after an unload, when
// nothing here refers to it any more.
GeneratorLibrary g_LoadedGeneratorLibrary;
void* g_GeneratorLibraryHandle = nullptr;

constexpr uint32_t kWarningMode = 0x200;
constexpr uint32_t kErrorMode = 1;

void WarnGeneratorLibraryMissing(const std::string& reason, uint32_t mode = kWarningMode)
{
    const std::string message = "The procedural material generator is not available (" + reason +
                                "): generated materials show their stored images";
    LogMessage(message.c_str(), 0, __FILE__, __LINE__, mode);
}

// "/opt/run" and "/opt/run/" both give "/opt/run/libgannet_generator.so". An empty folder gives
// the bare file name, without a leading slash that would turn it into a path at the root.
String LibraryPathIn(const String& folder)
{
    String path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += kGeneratorLibraryFileName;
    return path;
}

// The mode sets how a failure is logged. A failed load does not bring back the library that was
// loaded before, but a table installed through SetGeneratorLibrary stays in use; a successful load
// replaces it.
bool LoadGeneratorLibraryFile(const String& path, uint32_t mode)
{
    UnloadGeneratorLibrary();
    String error;
    void* library = LoadNativeLibrary(path.c_str(), error);
    if (!library)
    {
        WarnGeneratorLibraryMissing(std::string(path.c_str()) + ": " + error.c_str(), mode);
        return false;
    }
    // The exports are collected in a local table, so one that is only partly filled is never
    // reachable through the global pointer.
    GeneratorLibrary table = {};
#define GANNET_GENERATOR_LOAD_ENTRY(member, name)                                                             \
    table.member = reinterpret_cast<decltype(table.member)>(GetNativeLibraryExport(library, name));           \
    if (!table.member)                                                                                       \
    {                                                                                                        \
        FreeNativeLibrary(library);                                                                          \
        WarnGeneratorLibraryMissing(std::string(path.c_str()) + " has no " + name, mode);                    \
        return false;                                                                                        \
    }
    // Expands to one lookup for each entry. The first missing export frees the library again and
    // returns, so the lines after this one run with a complete table.
    GANNET_GENERATOR_ENTRIES(GANNET_GENERATOR_LOAD_ENTRY)
#undef GANNET_GENERATOR_LOAD_ENTRY
    g_LoadedGeneratorLibrary = table;
    g_GeneratorLibraryHandle = library;
    g_GeneratorLibrary = &g_LoadedGeneratorLibrary;
    return true;
}

} // namespace

const GeneratorLibrary& GetUnavailableGeneratorLibrary()
{
    return kUnavailableGeneratorLibrary;
}

const GeneratorLibrary& GetGeneratorLibrary()
{
    return *g_GeneratorLibrary;
}

void SetGeneratorLibrary(const GeneratorLibrary* library)
{
    // The table is not copied, so it must live as long as it is installed.
    g_GeneratorLibrary = library ? library : &kUnavailableGeneratorLibrary;
}

bool LoadGeneratorLibrary(const String& folder)
{
    return LoadGeneratorLibraryFile(LibraryPathIn(folder), kWarningMode);
}

bool LoadGeneratorLibraryFromFolders(const StringArray& folders)
{
    std::string searched;
    for (const String& folder : folders)
    {
        const String path = LibraryPathIn(folder);
        NativePathInfo info;
        // The first folder that holds a file of this name decides the result: when that file fails
        // to load, later folders are not tried. A directory of the same name does not count, and
        // its parent is listed as searched.
        if (NativeGetPathInfo(path.c_str(), info) && !info.isDirectory)
            return LoadGeneratorLibraryFile(path, kErrorMode);
        if (!searched.empty())
            searched += ", ";
        searched += folder.c_str();
    }
    const std::string message = std::string("The procedural material generator library ") + kGeneratorLibraryFileName +
                                " was found neither beside the player nor in its run path (searched: " +
                                (searched.empty() ? std::string("no folder") : searched) +
                                "): generated materials show their stored images";
    LogMessage(message.c_str(), 0, "", -1, kErrorMode);
    return false;
}

void UnloadGeneratorLibrary()
{
    if (!g_GeneratorLibraryHandle)
        return;
    // The pointer moves away before the library is freed, since its functions are gone afterwards.
    // A table installed by someone else is left in place.
    if (g_GeneratorLibrary == &g_LoadedGeneratorLibrary)
        g_GeneratorLibrary = &kUnavailableGeneratorLibrary;
    FreeNativeLibrary(g_GeneratorLibraryHandle);
    g_GeneratorLibraryHandle = nullptr;
}

GeneratorHandle OpenGeneratorContext(const GeneratorLibrary& library, void* userData,
                                     const GeneratorCallbacks& callbacks)
{
    // Stays 0 when the creation writes no handle, as with the unavailable table. The callback
    // calls then get handle 0 and their results are ignored too, so the caller has to test the
    // handle it gets.
    GeneratorHandle context = 0;
    library.createContext(&context, userData, kGeneratorContextFlags, 0);
    library.setCallback(context, kGeneratorAllocateSlot, reinterpret_cast<void*>(callbacks.allocate));
    library.setCallback(context, kGeneratorFreeSlot, reinterpret_cast<void*>(callbacks.release));
    library.setCallback(context, kGeneratorImageInputSlot, reinterpret_cast<void*>(callbacks.imageInput));
    library.setCallback(context, kGeneratorUnusedSlot, reinterpret_cast<void*>(callbacks.unused));
    library.setCallback(context, kGeneratorLevelRaiseSlot, reinterpret_cast<void*>(callbacks.levelRaise));
    library.setCallback(context, kGeneratorOutputReadySlot, reinterpret_cast<void*>(callbacks.outputReady));
    return context;
}
