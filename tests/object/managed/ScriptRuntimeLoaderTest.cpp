/*
 * Loads real shared libraries through the script runtime loader and checks what is left after
 * success, refusal, unload and shutdown. The fixture installs hooks that record fatal texts and
 * count binding registrations, and unloads the runtime after each test. Two things are looked at
 * from outside: whether the function table is wholly null or wholly filled, and whether the
 * dynamic loader still has the library in memory. Tests that steer the runtime or read its
 * counters open it themselves before calling Load, and this handle of their own keeps the library
 * mapped, so those checking that it is gone must not hold one.
 */
#include "object/managed/ScriptRuntimeLoader.h"

#include "platform/common/CommandLine.h"
#include "core/script/ScriptRuntimeApi.h"
#include "object/managed/ScriptRuntimeStart.h"
#include "support/LogCapture.h"
#include "support/ScriptTestRuntime.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <cstring>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace
{

// Global, like the counter below, because the hooks are plain function pointers and their lambdas
// cannot capture anything.
std::vector<std::string> g_FatalTexts;
int g_BindingRegistrations = 0;
// The first hook collects fatal texts and the second counts registrations; the remaining ones stay
// null.
const ScriptRuntimeHostHooks kRecordingHooks = {
    [](const char* text) { g_FatalTexts.push_back(text); },
    [] { ++g_BindingRegistrations; },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

class ScriptRuntimeLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_FatalTexts.clear();
        g_BindingRegistrations = 0;
        // The hooks must be in place before a test calls Load, or its texts would go to the log.
        // The command line is emptied so that no test sees the arguments of another.
        SetScriptRuntimeHostHooks(&kRecordingHooks);
        StoreCommandLine(0, nullptr);
    }
    void TearDown() override
    {
        // Unloads while the recording hooks are still installed. Tests that have unloaded already,
        // or never loaded, can go through this too, since unloading again does nothing.
        UnloadScriptRuntime();
        SetScriptRuntimeHostHooks(nullptr);
        StoreCommandLine(0, nullptr);
    }

    // Asks the dynamic loader without loading anything: RTLD_NOLOAD gives a handle only for a
    // library already in memory. That handle counts as a reference, so it has to be closed or the
    // probe itself would keep the library mapped.
    static bool IsMapped(const char* path)
    {
        void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
        if (handle)
            dlclose(handle);
        return handle != nullptr;
    }
    static bool TableIsNull()
    {
        bool null = GetScriptRuntimeApi().module == nullptr;
// The roster header expands this macro once for each entry, so an entry added there is checked
// here without further changes.
#define SCRIPT_RUNTIME_ENTRY(result, name, parameters, arguments) null = null && !GetScriptRuntimeApi().name;
#include "core/script/ScriptRuntimeRoster.h"
#undef SCRIPT_RUNTIME_ENTRY
        return null;
    }
    // The counterpart of the check above. The two are not opposites: a table filled in part fails
    // both.
    static bool TableIsComplete()
    {
        bool complete = GetScriptRuntimeApi().module != nullptr;
#define SCRIPT_RUNTIME_ENTRY(result, name, parameters, arguments) complete = complete && GetScriptRuntimeApi().name;
#include "core/script/ScriptRuntimeRoster.h"
#undef SCRIPT_RUNTIME_ENTRY
        return complete;
    }
    // Uses two folders so that tests can tell the first folder from the joined search path, and a
    // configuration folder that differs from both.
    static bool Load(const char* path)
    {
        StringArray folders;
        folders.push_back(String("/data/a"));
        folders.push_back(String("/data/b"));
        return LoadScriptRuntime(folders, String("/data/b/etc"), String(path));
    }
};

TEST_F(ScriptRuntimeLoaderTest, TheRosterNamesEachCalledEntryOnceAndBothLibrariesExportIt)
{
    // A fixed number, so adding or removing a roster entry has to be repeated here on purpose.
    EXPECT_EQ(kScriptRuntimeEntryCount, 121);
    std::set<std::string> names;
    for (int32_t entry = 0; entry < kScriptRuntimeEntryCount; ++entry)
    {
        const std::string name = GetScriptRuntimeExportName(entry);
        EXPECT_EQ(name.rfind(kScriptRuntimeExportPrefix, 0), 0u) << name;
        names.insert(name);
    }
    // The set drops duplicates, so equal sizes mean that no name occurs twice.
    EXPECT_EQ(names.size(), size_t(kScriptRuntimeEntryCount));
    // One past the last entry gives null and not a stray name.
    EXPECT_EQ(GetScriptRuntimeExportName(kScriptRuntimeEntryCount), nullptr);

    ScriptTestRuntime runtime(GANNET_SCRIPT_RUNTIME_LIBRARY);
    String error;
    void* library = LoadNativeLibrary(GANNET_SCRIPT_RUNTIME_LIBRARY, error);
    for (const std::string& name : names)
        EXPECT_NE(GetNativeLibraryExport(library, name.c_str()), nullptr) << name;
    // Gives back only the handle opened above; the test runtime holds its own.
    FreeNativeLibrary(library);
}

TEST_F(ScriptRuntimeLoaderTest, ALibraryThatDoesNotOpenGivesOneTextWithThePathAndTheReason)
{
    const std::string path = "/nonexistent/Runtime/lib/" + std::string(kScriptRuntimeLibraryName);
    EXPECT_FALSE(Load(path.c_str()));
    ASSERT_EQ(g_FatalTexts.size(), 1u);
    EXPECT_NE(g_FatalTexts[0].find(path), std::string::npos) << g_FatalTexts[0];
    // The reason is the dynamic loader's own wording, passed on in the text.
    EXPECT_NE(g_FatalTexts[0].find("No such file"), std::string::npos) << g_FatalTexts[0];
    EXPECT_FALSE(IsScriptRuntimeLoaded());
    EXPECT_TRUE(TableIsNull());

    // Without a sink the text is logged as an error.
    SetScriptRuntimeHostHooks(nullptr);
    LogCapture log;
    EXPECT_FALSE(Load(path.c_str()));
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kScriptRuntimeLoadLine);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
}

TEST_F(ScriptRuntimeLoaderTest, ALibraryCutShortIsRefusedBeforeTheLoaderMapsIt)
{
    // The loader would map the missing tail and fault on it (SIGBUS); the
    // headers are checked first and the library refused with the reason.
    std::ifstream in(GANNET_SCRIPT_RUNTIME_LIBRARY, std::ios::binary);
    // Kept in memory in full, so that each cut below can be written from it and the library itself
    // stays untouched.
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(whole.size(), sizeof(Elf64_Ehdr));
    // Where the loadable segments end in the file: the debug sections after
    // them are never mapped, so a cut there is harmless.
    Elf64_Ehdr header;
    std::memcpy(&header, whole.data(), sizeof header);
    size_t loadedEnd = 0;
    for (uint32_t i = 0; i < header.e_phnum; ++i)
    {
        Elf64_Phdr segment;
        // Copied out because the bytes in the string need not be aligned for the structure.
        std::memcpy(&segment, whole.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        // Only loadable segments count. The greatest end is taken, so their order in the table
        // does not matter.
        if (segment.p_type == PT_LOAD)
            loadedEnd = std::max<size_t>(loadedEnd, segment.p_offset + segment.p_filesz);
    }
    // Keeps the cut at half this size beyond 4096 bytes, well past the headers, so that it fails
    // on a segment as the table below expects.
    ASSERT_GT(loadedEnd, 8192u);
    TempDir dir;
    struct Cut
    {
        size_t size;
        const char* reason;
    } cuts[] = {
        {loadedEnd - 1, "loadable segment"},
        {loadedEnd / 2, "loadable segment"},
        {100, "program headers"},
        {40, "ELF header"},
    };
    for (const Cut& cut : cuts)
    {
        g_FatalTexts.clear();
        const std::string path = dir / ("cut" + std::to_string(cut.size) + ".so");
        // The temporary stream is closed at the end of this statement, so the file is complete on
        // disk before it is loaded.
        std::ofstream(path, std::ios::binary).write(whole.data(), std::streamsize(cut.size));
        EXPECT_FALSE(Load(path.c_str())) << cut.size;
        ASSERT_EQ(g_FatalTexts.size(), 1u) << cut.size;
        EXPECT_NE(g_FatalTexts[0].find(path), std::string::npos) << g_FatalTexts[0];
        EXPECT_NE(g_FatalTexts[0].find("cut short"), std::string::npos) << g_FatalTexts[0];
        EXPECT_NE(g_FatalTexts[0].find(cut.reason), std::string::npos) << g_FatalTexts[0];
        EXPECT_FALSE(IsScriptRuntimeLoaded());
        // The refusal has to come without leaving the cut file in memory.
        EXPECT_FALSE(IsMapped(path.c_str()));
    }
    // The whole file passes the check.
    String error;
    void* library = LoadNativeLibrary(GANNET_SCRIPT_RUNTIME_LIBRARY, error);
    EXPECT_NE(library, nullptr) << error.c_str();
    FreeNativeLibrary(library);
}

TEST_F(ScriptRuntimeLoaderTest, MissingEntriesAreEachNamedAndNothingOfTheLibraryIsCalled)
{
    {
        // Opened by the test as well, so that the call counter can still be read after Load has
        // given up. The block ends this handle before the mapping is checked further down.
        ScriptTestRuntime lacking(GANNET_LACKING_SCRIPT_RUNTIME_LIBRARY);
        EXPECT_FALSE(Load(GANNET_LACKING_SCRIPT_RUNTIME_LIBRARY));
        EXPECT_EQ(lacking.Control().TotalCallCount(), 0u);
    }
    const std::vector<std::string> missing = {"gannet_script_FindField", "gannet_script_NewObject",
                                              "gannet_script_FreeHandle"};
    // One text per absent entry: the loader goes on after the first one, so a single run names
    // them all.
    ASSERT_EQ(g_FatalTexts.size(), 3u);
    for (size_t i = 0; i < missing.size(); ++i)
    {
        int named = 0;
        // The full stop after the name keeps a longer entry that begins the same way from being
        // counted.
        for (const std::string& text : g_FatalTexts)
            named += text.find(missing[i] + ".") != std::string::npos ? 1 : 0;
        EXPECT_EQ(named, 1) << missing[i];
    }
    EXPECT_TRUE(TableIsNull());
    EXPECT_EQ(g_BindingRegistrations, 0);

    // The library is freed: without a handle of the test's own it is gone.
    g_FatalTexts.clear();
    EXPECT_FALSE(Load(GANNET_LACKING_SCRIPT_RUNTIME_LIBRARY));
    EXPECT_EQ(g_FatalTexts.size(), 3u);
    EXPECT_FALSE(IsMapped(GANNET_LACKING_SCRIPT_RUNTIME_LIBRARY));
}

TEST_F(ScriptRuntimeLoaderTest, TheRuntimeStartsWithItsFoldersArgumentsAndMainThread)
{
    // The longest argument that fits, as the buffer also needs room for the terminator. One
    // character more is already too long.
    const std::string fits(kScriptArgumentBufferSize - 1, 'f');
    const std::string tooLong(kScriptArgumentBufferSize, 'l');
    const std::string muchTooLong(3000, 'm');
    // Seven arguments go in and six arrive: the empty one in front is not passed on. The two that
    // are too long arrive as empty strings, neither cut nor dropped, so the ones after them keep
    // their positions. The UTF-8 bytes come through unchanged.
    const char* arguments[] = {"", "/opt/game/player", "-batch", fits.c_str(), tooLong.c_str(), "caf\xC3\xA9",
                               muchTooLong.c_str()};
    StoreCommandLine(7, arguments);
    ScriptTestRuntime runtime(GANNET_SCRIPT_RUNTIME_LIBRARY);
    ASSERT_TRUE(Load(GANNET_SCRIPT_RUNTIME_LIBRARY));
    EXPECT_TRUE(g_FatalTexts.empty());
    EXPECT_TRUE(IsScriptRuntimeLoaded());
    EXPECT_TRUE(TableIsComplete());

    const TestScriptRuntimeControl& control = runtime.Control();
    EXPECT_STREQ(control.FirstSearchFolder(), "/data/a");
    EXPECT_STREQ(control.ConfigFolder(), "/data/b/etc");
    // Both folders appear in the order given, joined by the separator.
    EXPECT_EQ(std::string(control.AssemblySearchPath()), std::string("/data/a") + kScriptSearchPathSeparator + "/data/b");
    const std::vector<std::string> expected = {"/opt/game/player", "-batch", fits, "", "caf\xC3\xA9", ""};
    ASSERT_EQ(control.ArgumentCount(), int32_t(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(control.Argument(int32_t(i)), expected[i]) << i;
    EXPECT_TRUE(control.IsInitialized());
    EXPECT_NE(control.MainThread(), nullptr);
    // The thread that calls Load becomes the runtime's main thread.
    EXPECT_EQ(control.MainThread(), GetScriptRuntimeApi().GetCurrentThread());
    EXPECT_EQ(g_BindingRegistrations, 1) << "every native method is registered during the start";
    // The arguments come after initialisation is asked for only once.
    EXPECT_EQ(runtime.Calls(kScriptRuntimeEntry_SetCommandLineArguments), 1u);
    EXPECT_EQ(runtime.Calls(kScriptRuntimeEntry_InitializeRuntime), 1u);
}

TEST_F(ScriptRuntimeLoaderTest, UnloadingNullsEveryEntryThenFreesTheLibraryOnce)
{
    ASSERT_TRUE(Load(GANNET_SCRIPT_RUNTIME_LIBRARY));
    ASSERT_TRUE(IsMapped(GANNET_SCRIPT_RUNTIME_LIBRARY));
    UnloadScriptRuntime();
    EXPECT_TRUE(TableIsNull());
    EXPECT_FALSE(IsScriptRuntimeLoaded());
    // This test opened no handle of its own before, so the loader's single release is enough to
    // unmap the library.
    EXPECT_FALSE(IsMapped(GANNET_SCRIPT_RUNTIME_LIBRARY));
    // A second unload frees nothing, not even a load of someone else's.
    String error;
    // This handle is now the only one. Were the second unload to close the library again, it would
    // take this reference and the mapping would be gone.
    void* own = LoadNativeLibrary(GANNET_SCRIPT_RUNTIME_LIBRARY, error);
    UnloadScriptRuntime();
    EXPECT_TRUE(IsMapped(GANNET_SCRIPT_RUNTIME_LIBRARY));
    FreeNativeLibrary(own);
    EXPECT_FALSE(IsMapped(GANNET_SCRIPT_RUNTIME_LIBRARY));
}

TEST_F(ScriptRuntimeLoaderTest, ARefusedStartOrAForeignArrayLayoutIsOneTextAndFreesTheLibrary)
{
    // Holds the library in memory across the failed loads, so that the behaviour set through the
    // control is still there when Load opens it.
    ScriptTestRuntime runtime(GANNET_SCRIPT_RUNTIME_LIBRARY);
    runtime.Control().RefuseInitialize(1);
    EXPECT_FALSE(Load(GANNET_SCRIPT_RUNTIME_LIBRARY));
    ASSERT_EQ(g_FatalTexts.size(), 1u);
    EXPECT_NE(g_FatalTexts[0].find("did not start"), std::string::npos) << g_FatalTexts[0];
    EXPECT_TRUE(TableIsNull());
    // The start is refused before native methods are registered.
    EXPECT_EQ(g_BindingRegistrations, 0);

    // Clears the refusal, so that the next failure comes from the array layout alone.
    runtime.Control().Reset();
    runtime.Control().MisplaceArrayElements(1);
    g_FatalTexts.clear();
    EXPECT_FALSE(Load(GANNET_SCRIPT_RUNTIME_LIBRARY));
    ASSERT_EQ(g_FatalTexts.size(), 1u);
    EXPECT_NE(g_FatalTexts[0].find("arrays"), std::string::npos) << g_FatalTexts[0];
    EXPECT_TRUE(TableIsNull());

    runtime.Control().Reset();
    // After two failures a plain load succeeds, which shows that neither left something behind
    // that blocks a new start.
    EXPECT_TRUE(Load(GANNET_SCRIPT_RUNTIME_LIBRARY));
}

TEST_F(ScriptRuntimeLoaderTest, ShutdownCallsItsStepsInOrderOnce)
{
    ScriptTestRuntime runtime(GANNET_SCRIPT_RUNTIME_LIBRARY);
    ASSERT_TRUE(Load(GANNET_SCRIPT_RUNTIME_LIBRARY));
    // Leaves the calls made during the start out of the log compared below.
    runtime.Control().ResetCallCounts();
    ShutdownScriptRuntime();
    // The second call must add nothing, or the log would be longer than the expected list.
    ShutdownScriptRuntime();
    std::vector<int32_t> calls;
    for (int32_t i = 0; i < runtime.Control().CallLogSize(); ++i)
        calls.push_back(runtime.Control().CallLogEntry(i));
    // The comparison covers order as well as number: the four steps first, then the root domain is
    // fetched and cleaned up last.
    const std::vector<int32_t> expected = {kScriptRuntimeEntry_ShutdownStepOne, kScriptRuntimeEntry_ShutdownStepTwo,
                                           kScriptRuntimeEntry_ShutdownStepThree, kScriptRuntimeEntry_ShutdownStepFour,
                                           kScriptRuntimeEntry_GetRootDomain, kScriptRuntimeEntry_CleanupDomain};
    EXPECT_EQ(calls, expected);
}

} // namespace
