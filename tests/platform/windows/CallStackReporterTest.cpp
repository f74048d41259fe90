/*
 * Checks how stack frames and modules become entries and text, and how version resources are read.
 * Most reporter tests replace the symbol library with the static functions of FakeSymbols,
 * installed through a process-wide pointer, and pass in addresses whose answers are known.
 * RecordingReporter keeps both the entries and the printed text, so a test can compare the two.
 * One test walks the real stack with the real symbol source, and the last ones read
 * FileVersionInfo with and without a substituted resource.
 */
#include "platform/windows/CallStackReporter.h"
#include "platform/windows/FileVersionInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Records what a reporter hands its handlers.
class RecordingReporter : public CallStackReporter
{
public:
    using CallStackReporter::CallStackReporter;

    // Holds strings rather than pointers, so what was seen stays valid after the callback returns.
    struct Seen
    {
        int kind;
        uint64_t address;
        std::string name;
        std::string fullName;
        std::string file;
        uint32_t line;
        std::string module;
    };

    // Records the entry before passing it on. The base method writes the text line that reaches
    // Output, so without the last call the checks on output would find nothing.
    void OnEntry(int kind, const CallStackEntry& entry) override
    {
        entries.push_back({kind, entry.address, entry.name, entry.fullUndecoratedName, entry.lineFileName,
                           entry.lineNumber, entry.moduleName});
        CallStackReporter::OnEntry(kind, entry);
    }
    void Output(const char* text) override { output += text; }

    std::vector<Seen> entries;
    std::string output;
};

// A symbol library whose answers the tests choose.
struct FakeSymbols
{
    // The entry points are plain functions without an object, so their settings and counters are
    // static and carry over between tests unless SetUp resets them.
    static inline int symbolLookups = 0;
    static inline std::vector<uint32_t> moduleRecordSizes;
    static inline bool refuseFullRecord = false;
    static inline uint64_t fileBase = 0x5000;

    static inline std::string searchPath;
    static bool Initialise(const char* path, bool)
    {
        // Stores a marker for a null path, so a test can tell it from an empty one.
        searchPath = path ? path : "(none)";
        return true;
    }
    static void Cleanup() {}
    static uint32_t GetOptions() { return 1; }
    static void SetOptions(uint32_t) {}
    // The address selects the answer: 0xBAD fails, 0x10000 gives a name of 3000 letters, and
    // others give their decimal value, so 0x20 becomes function_32.
    static bool SymbolFromAddress(uint64_t address, uint64_t& displacement, char* name, size_t size)
    {
        ++symbolLookups;
        if (address == 0xBAD)
            return false;
        const std::string text = address == 0x10000 ? std::string(3000, 'n') : "function_" + std::to_string(address);
        std::strncpy(name, text.c_str(), size - 1);
        // strncpy adds no zero when the text fills the buffer, as the long name does.
        name[size - 1] = 0;
        displacement = 4;
        return true;
    }
    static bool LineFromAddress(uint64_t address, uint32_t& offset, uint32_t& line, char* file, size_t size)
    {
        // Only 0x20 has a source line, which gives the tests one frame with a file and others
        // without.
        if (address != 0x20)
            return false;
        offset = 2;
        line = 77;
        std::strncpy(file, "source.cpp", size);
        return true;
    }
    static size_t Undecorate(const char*, char*, size_t, uint32_t) { return 0; }
    static uint64_t LoadModule(const char*, const char*, uint64_t base, uint32_t) { return base; }
    static bool ModuleInfo(uint64_t, uint32_t size, SymbolModuleRecord& record)
    {
        // Notes each requested size, including refused ones, so the order of attempts can be
        // checked.
        moduleRecordSizes.push_back(size);
        if (refuseFullRecord && size == kModuleRecordSize)
            return false;
        std::memset(&record, 0, sizeof(record));
        std::strcpy(record.moduleName, "fake.so");
        // This type is what the module line prints as '-exported-'.
        record.symbolType = 4;
        return true;
    }
    // No frames come from here, since the tests using this library pass their addresses in
    // directly.
    static int WalkStack(void**, int) { return 0; }
    static bool EnumerateModules(void (*visit)(void*, const char*, const char*, uint64_t, uint32_t), void* context)
    {
        visit(context, "/lib/fake.so", "fake.so", fileBase, 100);
        return true;
    }
};

// Filled by position, so the order has to follow the members of SymbolEntryPoints. The null entry
// is one the reporter can do without: addresses and modules still resolve.
const SymbolEntryPoints kFake = {
    FakeSymbols::Initialise,  FakeSymbols::Cleanup,    FakeSymbols::GetOptions, FakeSymbols::SetOptions,
    FakeSymbols::SymbolFromAddress, FakeSymbols::LineFromAddress, FakeSymbols::Undecorate,
    FakeSymbols::LoadModule,  FakeSymbols::ModuleInfo, FakeSymbols::WalkStack,  nullptr,
    FakeSymbols::EnumerateModules,
};

class CallStackReporterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetSymbolEntryPointSource(&kFake);
        FakeSymbols::symbolLookups = 0;
        FakeSymbols::moduleRecordSizes.clear();
        FakeSymbols::refuseFullRecord = false;
    }
    void TearDown() override
    {
        // The sources are process-wide, and one test installs a table that lives on its own stack.
        // Resetting them here keeps such a pointer from reaching the next test.
        SetSymbolEntryPointSource(nullptr);
        SetScriptFrameLookup(nullptr);
        SetVersionResourceSource(nullptr);
    }
};

TEST_F(CallStackReporterTest, EntriesComeFirstNextAndLastAndAZeroAddressEndsTheWalk)
{
    RecordingReporter reporter;
    const uint64_t three[] = {0x10, 0x20, 0x30};
    ASSERT_TRUE(reporter.ResolveAddresses(three, 3));
    // Three frames give four entries, because the last frame is handed over a second time with the
    // closing kind: kinds 0, 1, 1, 2.
    ASSERT_EQ(reporter.entries.size(), 4u);
    const int kinds[] = {0, 1, 1, 2};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(reporter.entries[i].kind, kinds[i]) << i;
    EXPECT_EQ(reporter.entries[3].address, 0x30u);
    EXPECT_EQ(reporter.entries[1].file, "source.cpp");
    EXPECT_EQ(reporter.entries[1].line, 77u);
    EXPECT_NE(reporter.output.find("0x0000000000000020 (fake.so) source.cpp (77): function_32\n"), std::string::npos)
        << reporter.output;
    // Without line information the file part is left out and the name follows the module directly.
    EXPECT_NE(reporter.output.find("0x0000000000000010 (fake.so) function_16\n"), std::string::npos);

    RecordingReporter cut;
    // The zero in second place ends the walk, so 0x30 is not reached. The one remaining frame,
    // 0x10, comes both as first and as last entry.
    const uint64_t stopped[] = {0x10, 0, 0x30};
    ASSERT_TRUE(cut.ResolveAddresses(stopped, 3));
    ASSERT_EQ(cut.entries.size(), 2u);
    EXPECT_EQ(cut.entries[0].kind, 0);
    EXPECT_EQ(cut.entries[1].kind, 2);
    EXPECT_EQ(cut.entries[1].address, 0x10u);

    RecordingReporter none;
    // A zero at the start still counts as success, but gives no entries, not even a closing one.
    const uint64_t empty[] = {0};
    ASSERT_TRUE(none.ResolveAddresses(empty, 1));
    EXPECT_TRUE(none.entries.empty());
}

TEST_F(CallStackReporterTest, ManagedFramesComeFromTheScriptRuntimeAndLongNamesAreCut)
{
    // Claims only 0x999. Returning false passes an address on to the symbol library.
    SetScriptFrameLookup([](uint64_t address, ScriptFrameInfo& info) {
        if (address != 0x999)
            return false;
        info.methodName = "Update";
        info.fullMethodName = "Game.Player:Update ()";
        info.sourceFile = "Player.cs";
        info.line = 12;
        return true;
    });
    RecordingReporter reporter;
    // One script frame, one with an overlong name and one whose look-up fails.
    const uint64_t addresses[] = {0x999, 0x10000, 0xBAD};
    ASSERT_TRUE(reporter.ResolveAddresses(addresses, 3));
    // Only the two native frames were looked up.
    EXPECT_EQ(FakeSymbols::symbolLookups, 2);
    ASSERT_GE(reporter.entries.size(), 3u);
    EXPECT_EQ(reporter.entries[0].name, "Update");
    EXPECT_EQ(reporter.entries[0].fullName, "Game.Player:Update ()");
    EXPECT_EQ(reporter.entries[0].file, "Player.cs");
    EXPECT_EQ(reporter.entries[0].line, 12u);
    // The symbol library was not asked about the script frame, so its module name cannot appear
    // there.
    EXPECT_NE(reporter.entries[0].module, "fake.so");
    // The 3000 letters are cut to 2047, which leaves room for the closing zero in 2048 bytes.
    EXPECT_EQ(reporter.entries[1].name, std::string(2047, 'n'));
    // A failed look-up is reported and the frame still listed, unnamed.
    EXPECT_NE(reporter.output.find("ERROR: SymGetSymFromAddr"), std::string::npos);
    EXPECT_NE(reporter.output.find("(function-name not available)"), std::string::npos);
}

TEST_F(CallStackReporterTest, ModuleLinesShowTheFileVersionOnlyWhenThereIsOne)
{
    // Asks for file versions while no version source is installed, so the module line must do
    // without that part.
    RecordingReporter plain(kCallStackReadFileVersions);
    ASSERT_TRUE(plain.LoadModules());
    EXPECT_NE(plain.output.find("/lib/fake.so:fake.so (0000000000005000), size: 100 (result: 0), SymType: '-exported-'"),
              std::string::npos)
        << plain.output;
    EXPECT_EQ(plain.output.find("fileVersion"), std::string::npos);

    // Each 32-bit value holds two parts, high half first: 0x00010002 and 0x00030004 read as
    // 1.2.3.4.
    static const FixedVersionRecord record = {0xFEEF04BD, 0, 0x00010002, 0x00030004, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    static const VersionResourceSource source = {
        [](const uint16_t*) { return 64u; }, [](const uint16_t*, uint32_t, void*) { return true; },
        [](const void*, const uint16_t* query, const void** value, uint32_t* length) {
            // Answers only the query for the root block, a single backslash, which yields the
            // fixed record.
            if (query[0] != '\\' || query[1] != 0)
                return false;
            *value = &record;
            *length = sizeof(record);
            return true;
        }};
    SetVersionResourceSource(&source);
    RecordingReporter versioned(kCallStackReadFileVersions);
    ASSERT_TRUE(versioned.LoadModules());
    EXPECT_NE(versioned.output.find("fileVersion: 1.2.3.4"), std::string::npos) << versioned.output;
}

TEST_F(CallStackReporterTest, ABuiltSearchPathStartsWithTheUsersAndTakesTheEnvironmentsFolders)
{
    setenv("GANNET_SYMBOL_PATH", "/symbols/one", 1);
    // Removed so that a value from the surrounding environment cannot change the built path.
    unsetenv("GANNET_SYMBOL_CACHE");
    RecordingReporter built(kCallStackBuildSearchPath | kCallStackSymbolServer, "/mine");
    ASSERT_TRUE(built.LoadModules());
    // rfind with position 0 can match only at the start, so this checks the prefix: the user's
    // folder first, then the current one.
    EXPECT_EQ(FakeSymbols::searchPath.rfind("/mine;.;", 0), 0u) << FakeSymbols::searchPath;
    EXPECT_NE(FakeSymbols::searchPath.find(";/symbols/one;"), std::string::npos) << FakeSymbols::searchPath;
    EXPECT_NE(FakeSymbols::searchPath.find("SRV*"), std::string::npos) << FakeSymbols::searchPath;
    // Environment variables last for the whole process and would otherwise reach later tests.
    unsetenv("GANNET_SYMBOL_PATH");

    // Without the build flag and without a path of its own, the reporter passes null to the
    // library.
    RecordingReporter plain;
    ASSERT_TRUE(plain.LoadModules());
    EXPECT_EQ(FakeSymbols::searchPath, "(none)");
}

TEST_F(CallStackReporterTest, ModuleInformationFallsBackToTheOldRecordOnce)
{
    FakeSymbols::refuseFullRecord = true;
    RecordingReporter reporter;
    const uint64_t addresses[] = {0x10, 0x20};
    ASSERT_TRUE(reporter.ResolveAddresses(addresses, 2));
    // Two addresses lead to at least three requests: the full size, refused, then the old size for
    // the same address, and the old size straight away for the next.
    ASSERT_GE(FakeSymbols::moduleRecordSizes.size(), 3u);
    EXPECT_EQ(FakeSymbols::moduleRecordSizes[0], kModuleRecordSize);
    for (size_t i = 1; i < FakeSymbols::moduleRecordSizes.size(); ++i)
        EXPECT_EQ(FakeSymbols::moduleRecordSizes[i], kOldModuleRecordSize) << i;
    EXPECT_EQ(reporter.entries[0].module, "fake.so");
}

TEST_F(CallStackReporterTest, AnIncompleteLibraryResolvesNothing)
{
    // A copy of the working table with one required function taken out, so nothing else can
    // explain the failure.
    SymbolEntryPoints missing = kFake;
    missing.symbolFromAddress = nullptr;
    SetSymbolEntryPointSource(&missing);
    RecordingReporter reporter;
    // Cleared first, so the code read below can only come from this call.
    SetCallStackLastError(0);
    const uint64_t addresses[] = {0x10};
    EXPECT_FALSE(reporter.ResolveAddresses(addresses, 1));
    EXPECT_EQ(GetCallStackLastError(), kCallStackLibraryFailed);
    EXPECT_TRUE(reporter.entries.empty());
    EXPECT_NE(reporter.output.find("ERROR:"), std::string::npos);
}

// Kept out of line so that it has a stack frame of its own, which the test below expects to find
// as the innermost one.
__attribute__((noinline)) bool ShowStackFromHere(RecordingReporter& reporter)
{
    const bool shown = reporter.ShowCallStack(16);
    asm volatile("" ::: "memory"); // keeps the call from becoming a tail call
    return shown;
}

// Uses no fixture, so the fake library is not installed and the names come from the real symbol
// source.
TEST(CallStackReporterSystemTest, TheRunningStackNamesItsFunctions)
{
    RecordingReporter reporter;
    ASSERT_TRUE(ShowStackFromHere(reporter)) << reporter.output;
    ASSERT_GE(reporter.entries.size(), 3u);
    // The innermost frame is the caller of ShowCallStack, by name and module.
    EXPECT_NE(reporter.entries[0].fullName.find("ShowStackFromHere"), std::string::npos)
        << reporter.entries[0].name << "\n"
        << reporter.output;
    EXPECT_NE(reporter.entries[0].module.find("test_platform_windows"), std::string::npos);
    EXPECT_EQ(reporter.entries.back().kind, kCallStackLastEntry);
    EXPECT_NE(reporter.output.find("SymInit: "), std::string::npos);
}

TEST(FileVersionInfoTest, FilesWithoutAResourceGiveZerosAndEmptyTexts)
{
    // A shell program carries no version resource. The path is given as 16-bit units with a
    // closing zero.
    const uint16_t path[] = {'/', 'b', 'i', 'n', '/', 's', 'h', 0};
    FileVersionInfo info(path);
    EXPECT_FALSE(info.IsValid());
    // Filled with nines, so zeros afterwards show that the call wrote all four parts. The OR below
    // is 0 only if each part is.
    uint16_t version[4] = {9, 9, 9, 9};
    info.GetFileVersion(version);
    EXPECT_EQ(version[0] | version[1] | version[2] | version[3], 0);
    info.GetProductVersion(version);
    EXPECT_EQ(version[0] | version[1] | version[2] | version[3], 0);
    // Starts as ones: even a failing call has to clear all eight units.
    uint16_t text[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(info.GetText1(text, 8), 0);
    for (uint16_t unit : text)
        EXPECT_EQ(unit, 0);
    EXPECT_EQ(info.GetText2(nullptr, 8), 0);
    // A null path is kept as an empty text, so GetPath can still be read.
    FileVersionInfo none(nullptr);
    EXPECT_EQ(none.GetPath()[0], 0);
}

TEST(FileVersionInfoTest, TextsAreCutToTheirBuffers)
{
    static std::u16string longText(600, u'x');
    static const FixedVersionRecord record = {0xFEEF04BD, 0, 0x00050006, 0x00070008, 0x00010000, 0, 0, 0, 4, 2, 0, 0, 0};
    // Language and code page; written as hex digits one after the other they form the 040904b0 in
    // the queries below.
    static const uint16_t translation[2] = {0x0409, 0x04B0};
    static const VersionResourceSource source = {
        [](const uint16_t*) { return 16u; }, [](const uint16_t*, uint32_t, void*) { return true; },
        [](const void*, const uint16_t* query, const void** value, uint32_t* length) {
            std::u16string q(reinterpret_cast<const char16_t*>(query));
            if (q == u"\\")
                *value = &record, *length = sizeof(record);
            else if (q == u"\\VarFileInfo\\Translation")
                *value = translation, *length = sizeof(translation);
            else if (q == u"\\StringFileInfo\\040904b0\\ProductName")
                *value = longText.c_str(), *length = uint32_t(longText.size());
            else if (q == u"\\StringFileInfo\\040904b0\\CompanyName")
                *value = u"Maker", *length = 5;
            else
                return false;
            return true;
        }};
    SetVersionResourceSource(&source);
    const uint16_t path[] = {'a', 0};
    FileVersionInfo info(path);
    // Removed right after construction, so the getters below have to answer from what the
    // constructor kept.
    SetVersionResourceSource(nullptr);
    ASSERT_TRUE(info.IsValid());
    uint16_t version[4];
    info.GetFileVersion(version);
    EXPECT_EQ(version[0], 5);
    EXPECT_EQ(version[3], 8);
    info.GetProductVersion(version);
    EXPECT_EQ(version[0], 1);
    EXPECT_EQ(info.GetFileType(), 2u);

    uint16_t big[600];
    EXPECT_EQ(info.GetText2(big, 600), 1);
    // The buffer has room for 600 units, but the kept text is limited to 519 and a closing zero,
    // so the cut does not come from the caller's size.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(big)).size(), 519u);
    // One unit has room for the closing zero only, and the call still succeeds.
    uint16_t one[1] = {7};
    EXPECT_EQ(info.GetText1(one, 1), 1);
    EXPECT_EQ(one[0], 0);
    uint16_t small[4];
    // Four units hold three letters and the zero, so "Maker" becomes "Mak".
    EXPECT_EQ(info.GetText1(small, 4), 1);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(small)), u"Mak");
    // A value the resource lacks is empty.
    EXPECT_EQ(info.GetText3(small, 4), 1);
    EXPECT_EQ(small[0], 0);
}

} // namespace
