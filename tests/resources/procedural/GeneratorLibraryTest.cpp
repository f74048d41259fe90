/*
 * Tests the table of generator entry points, both as it is called and as it is loaded from a
 * shared library. The context test passes in a fake table that writes each call down as text,
 * while the others use the process-wide table, whose entries answer kGeneratorUnavailable when no
 * library is loaded. As that table is global, the tests that load a library unload it again before
 * they expect calls to fail.
 */
#include "resources/procedural/GeneratorLibrary.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// A generator table of the tests: records every call as text and answers
// the result scripted for its name (0 by default).
struct FakeGenerator
{
    // Static because the lambdas in the table capture nothing. The list outlives a test, so it is
    // cleared before each use.
    static std::vector<std::string>& Calls()
    {
        static std::vector<std::string> calls;
        return calls;
    }
    // Holds the beginning of a call's text, not the whole: "createContext" also fits
    // "createContext 65540". While it is empty no call fails.
    static std::string& FailingCall()
    {
        static std::string failing;
        return failing;
    }
    static int32_t Answer(const std::string& call)
    {
        Calls().push_back(call);
        // Searching backwards from position 0 can match only at the front, so this asks whether
        // the call starts with the prefix. An empty prefix would fit every call, hence the second
        // condition. A match answers 3, anything else 0.
        return call.rfind(FailingCall(), 0) == 0 && !FailingCall().empty() ? 3 : 0;
    }
    static GeneratorLibrary Table()
    {
        // Entries that are not replaced below keep what the unavailable table holds, and calls to
        // them are not recorded.
        GeneratorLibrary table = GetUnavailableGeneratorLibrary();
        // The handle is written before the answer is chosen, so a scripted failure still gives out
        // 11.
        table.createContext = [](GeneratorHandle* context, void*, uint32_t flags, uint32_t)
        {
            *context = 11;
            return Answer("createContext " + std::to_string(flags));
        };
        // Records only whether a function was given, since its address could not be written into
        // an expected text.
        table.setCallback = [](GeneratorHandle context, int32_t slot, void* function)
        {
            return Answer("setCallback " + std::to_string(context) + " " + std::to_string(slot) +
                          (function ? " set" : " null"));
        };
        return table;
    }
};

} // namespace

TEST(GeneratorLibraryTest, AContextIsMadeWithItsFlagsAndTheCallbacksInSlotOrder)
{
    FakeGenerator::Calls().clear();
    const GeneratorLibrary table = FakeGenerator::Table();
    GeneratorCallbacks callbacks;
    // The callbacks do nothing because the fake never calls them; they only have to be set.
    callbacks.allocate = [](uint32_t, uint32_t) -> void* { return nullptr; };
    callbacks.release = [](void*) {};
    callbacks.imageInput = [](void*, GeneratorHandle, uint32_t, void*, void*) {};
    callbacks.unused = [](void*, void*, void*, void*) {};
    callbacks.levelRaise = [](void*, void*) {};
    callbacks.outputReady = [](void*, void*, void*) {};
    EXPECT_EQ(OpenGeneratorContext(table, nullptr, callbacks), 11u);
    // 65540 is 0x10004, the flags for which the fake C library gives out its handle. The slots are
    // expected as 5, 6, 9, 10, 3, 2, which is not numeric order, so the list is compared as it
    // stands.
    EXPECT_EQ(FakeGenerator::Calls(),
              (std::vector<std::string>{"createContext 65540", "setCallback 11 5 set", "setCallback 11 6 set",
                                        "setCallback 11 9 set", "setCallback 11 10 set", "setCallback 11 3 set",
                                        "setCallback 11 2 set"}));

    // A failing creation is not tested: the callbacks still go to the handle it gave.
    FakeGenerator::Calls().clear();
    FakeGenerator::FailingCall() = "createContext";
    EXPECT_EQ(OpenGeneratorContext(table, nullptr, callbacks), 11u);
    // One creation and six callbacks, as many calls as without the failure.
    EXPECT_EQ(FakeGenerator::Calls().size(), 7u);
    // The prefix is static too and would make later createContext calls on the fake fail.
    FakeGenerator::FailingCall().clear();
}

TEST(GeneratorLibraryTest, WithoutALibraryEveryCallFails)
{
    SetGeneratorLibrary(nullptr);
    const GeneratorLibrary& library = GetGeneratorLibrary();
    // These values only have to fit the signatures, as nothing but the returned code is checked.
    GeneratorHandle handle = 5;
    uint32_t word = 0;
    const void* data = nullptr;
    GeneratedImage image;
    const int32_t values[4] = {};
    EXPECT_EQ(library.createContext(&handle, nullptr, kGeneratorContextFlags, 0), kGeneratorUnavailable);
    EXPECT_EQ(library.setCallback(handle, 2, nullptr), kGeneratorUnavailable);
    EXPECT_EQ(library.destroyContext(handle), kGeneratorUnavailable);
    EXPECT_EQ(library.createInstance(&handle, 0, nullptr, 0, 0), kGeneratorUnavailable);
    EXPECT_EQ(library.releaseInstance(handle), kGeneratorUnavailable);
    EXPECT_EQ(library.getInputDescriptor(handle, 0, &word), kGeneratorUnavailable);
    EXPECT_EQ(library.setInput(handle, 0, 0, 0, nullptr, 0), kGeneratorUnavailable);
    EXPECT_EQ(library.requestOutputs(handle, 2, &word, 1, 0), kGeneratorUnavailable);
    EXPECT_EQ(library.setOptions(handle, 0, nullptr, 0, 0), kGeneratorUnavailable);
    EXPECT_EQ(library.run(handle, 0), kGeneratorUnavailable);
    EXPECT_EQ(library.endRun(handle), kGeneratorUnavailable);
    EXPECT_EQ(library.getOutputInfo(nullptr, nullptr, &word), kGeneratorUnavailable);
    EXPECT_EQ(library.fetchOutput(handle, 2, 0, 1, &image), kGeneratorUnavailable);
    EXPECT_EQ(library.createLinkerContext(&handle, kGeneratorLinkerContextFlags, kGeneratorLinkerVersion),
              kGeneratorUnavailable);
    EXPECT_EQ(library.setLinkerCallback(handle, kGeneratorLinkerIdentifierSlot, nullptr), kGeneratorUnavailable);
    EXPECT_EQ(library.createLinker(&handle, 0), kGeneratorUnavailable);
    EXPECT_EQ(library.addPackage(handle, nullptr, 0), kGeneratorUnavailable);
    EXPECT_EQ(library.declareOutput(handle, &word, 0, 0, 2, nullptr), kGeneratorUnavailable);
    EXPECT_EQ(library.constantInput(handle, 0, values), kGeneratorUnavailable);
    EXPECT_EQ(library.select(handle, 2, 0), kGeneratorUnavailable);
    EXPECT_EQ(library.link(handle, &data, &word), kGeneratorUnavailable);
    EXPECT_EQ(library.releaseLinker(handle), kGeneratorUnavailable);
    EXPECT_EQ(library.releaseLinkerContext(handle), kGeneratorUnavailable);
}

TEST(GeneratorLibraryTest, TheLibraryIsLoadedFromItsFolderWithEveryEntryPoint)
{
    {
        LogCapture log;
        ASSERT_TRUE(LoadGeneratorLibrary(String(GANNET_TEST_GENERATOR_FOLDER)));
        EXPECT_TRUE(log.Records().empty());
    }
    GeneratorHandle context = 0;
    EXPECT_EQ(GetGeneratorLibrary().createContext(&context, nullptr, kGeneratorContextFlags, 0), 0);
    // The fake library writes 7 for flags 0x10004 and 0 for others, so this also shows that the
    // flags arrived intact.
    EXPECT_EQ(context, 7u);
    UnloadGeneratorLibrary();
    // The table is fetched anew after unloading, and its entry must no longer be the library's.
    EXPECT_EQ(GetGeneratorLibrary().createContext(&context, nullptr, kGeneratorContextFlags, 0),
              kGeneratorUnavailable);

    // A library without an entry point, or none at all: one warning, every call failing.
    for (const char* folder : {GANNET_TEST_INCOMPLETE_GENERATOR_FOLDER, "/nonexistent/generator/folder"})
    {
        // A capture for each folder keeps the counts apart.
        LogCapture log;
        EXPECT_FALSE(LoadGeneratorLibrary(String(folder)));
        ASSERT_EQ(log.Records().size(), 1u) << folder;
        EXPECT_EQ(log.Records()[0].mode, 0x200u);
        // The incomplete library does export a run function, yet it is not used: a library is
        // taken whole or not at all.
        EXPECT_EQ(GetGeneratorLibrary().run(0, 0), kGeneratorUnavailable);
    }
}

TEST(GeneratorLibraryTest, ThePlayersLoadTakesTheFirstFolderThatHoldsTheLibraryOrNamesEveryFolderItSearched)
{
    {
        LogCapture log;
        StringArray folders;
        folders.push_back(String("/nonexistent/beside/the/player"));
        folders.push_back(String(GANNET_TEST_GENERATOR_FOLDER));
        ASSERT_TRUE(LoadGeneratorLibraryFromFolders(folders));
        // Passing over the first folder must leave no message, since the second one holds the
        // library.
        EXPECT_TRUE(log.Records().empty());
        // Unloaded so that the search below starts without a library and the last check cannot
        // meet this one's run, which answers 0.
        UnloadGeneratorLibrary();
    }
    // Missing from all of them: one error line that names the library and
    // each folder, in the order they were searched.
    LogCapture log;
    StringArray folders;
    folders.push_back(String("/nonexistent/first"));
    folders.push_back(String("/nonexistent/second"));
    EXPECT_FALSE(LoadGeneratorLibraryFromFolders(folders));
    ASSERT_EQ(log.Records().size(), 1u);
    // The mode is 1 here, where a failed load from a single folder logs 0x200. The search reports
    // once and not once for each folder.
    EXPECT_EQ(log.Records()[0].mode, 1u);
    EXPECT_NE(log.Records()[0].message.find(std::string(kGeneratorLibraryFileName) +
                                            " was found neither beside the player nor in its run path (searched: "
                                            "/nonexistent/first, /nonexistent/second)"),
              std::string::npos)
        << log.Records()[0].message;
    EXPECT_EQ(GetGeneratorLibrary().run(0, 0), kGeneratorUnavailable);
}
