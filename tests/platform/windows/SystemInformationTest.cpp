/*
 * Exercises registry access, processor, memory and language queries, version detection and WMI
 * reads without depending on the machine's own data. The fixture points the registry store and the
 * processor table at files in a temporary directory and puts those process-wide paths back after
 * each test. Version detection gets stub functions whose state lives in statics, and the WMI tests
 * use a stub object and a small directory tree standing in for the system root. Paths and
 * environment variables are shared by the whole process, so a test that sets one has to undo it
 * before later tests run.
 */
#include "platform/windows/RegistryStore.h"
#include "platform/windows/RegistryValues.h"
#include "platform/windows/SystemInformation.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Views a u"" literal as the 16-bit units the registry functions take. Nothing is copied, so the
// result is valid as long as the text itself, which for a literal is the whole run.
const uint16_t* W(const char16_t* text)
{
    return reinterpret_cast<const uint16_t*>(text);
}

// Takes the length from the array instead of looking for a terminator, so zero units inside a
// value survive the comparison.
std::u16string ToU16(const Utf16Array& units)
{
    return std::u16string(reinterpret_cast<const char16_t*>(units.data()), units.size());
}

class SystemInformationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes before any write, so that every value a test stores lands in this test's own
        // directory. The framework builds a new fixture for each test, so no test sees another's
        // values.
        SetRegistryStoreRoot(m_Dir.Path().c_str());
        m_CpuInfo = m_Dir / "cpuinfo";
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before its path is handed on. The double space in the name and the fraction in
        // the clock rate matter to the expectations below.
        std::ofstream(m_CpuInfo) << "processor\t: 0\nmodel name\t: Test CPU  Model @ 3.00GHz\ncpu MHz\t\t: 2999.6\n";
        SetProcessorTablePath(m_CpuInfo.c_str());
    }
    void TearDown() override
    {
        // TearDown also runs after a failed ASSERT, so the redirected paths do not leak into the
        // next test. This covers tests that set another table path in their body too.
        SetRegistryStoreRoot("");
        SetProcessorTablePath(nullptr);
        SetMemoryTablePath(nullptr);
    }
    bool WriteRaw(const char* name, uint32_t type, const void* data, size_t size)
    {
        // Stores the bytes under the given type as they are, with no conversion and no added
        // terminator, which lets a test pair a type with a size that does not suit it.
        return WriteRegistryRawValue(kRegistryCurrentUser, "Software\\Test", name, type, data, size);
    }
    TempDir m_Dir;
    std::string m_CpuInfo;
};

TEST_F(SystemInformationTest, StringsWrittenComeBackUnchangedAndOnlyTheUserRootIsWritten)
{
    // The literal is split before the "e" because a hex escape takes every hex digit that follows:
    // "\x9Fe" would be read as one escape that is too large.
    const char* text = "Gr\xC3\xBC\xC3\x9F" "e, \xE6\x97\xA5\xE6\x9C\xAC \\ path/like";
    EXPECT_TRUE(SetRegistryString("Software\\Test", "Greeting", text, false));
    EXPECT_STREQ(GetRegistryString("Software\\Test", "Greeting", "default", false).c_str(), text);
    EXPECT_TRUE(SetRegistryString("Software\\Test", "Empty", "", true));
    EXPECT_STREQ(GetRegistryString("Software\\Test", "Empty", "default", true).c_str(), "");
    // An absent value yields the caller's default, and a null default is accepted as well.
    EXPECT_STREQ(GetRegistryString("Software\\Test", "Absent", "default", false).c_str(), "default");
    EXPECT_STREQ(GetRegistryString("Software\\Test", "Absent", nullptr, false).c_str(), "");

    // The machine and classes roots can be read but refuse writes, even for a key the user root
    // accepts.
    EXPECT_FALSE(WriteRegistryString(kRegistryLocalMachine, W(u"Software\\Test"), W(u"v"), W(u"x"), false));
    EXPECT_FALSE(WriteRegistryString(kRegistryClassesRoot, W(u"Software\\Test"), W(u"v"), W(u"x"), false));
    // A key with ".." parts is refused even under the user root.
    EXPECT_FALSE(SetRegistryString("Software\\..\\..\\Escape", "v", "x", false));
}

TEST_F(SystemInformationTest, OnlyFourByteBinaryOrNumberValuesReadAsNumbers)
{
    // Reads back as 16909060, which cannot be mistaken for the default of -5.
    const uint32_t four = 0x01020304;
    const uint64_t eight = 7;
    struct Case
    {
        // Type and size must both fit. "string" has the right four bytes under the wrong type,
        // "binary2" the right type with too few bytes, and the 8-byte cases fail although their
        // value 7 would fit an int.
        const char* name;
        uint32_t type;
        const void* data;
        size_t size;
        bool read;
    } cases[] = {
        {"binary4", kRegistryTypeBinary, &four, 4, true},   {"dword", kRegistryTypeDword, &four, 4, true},
        {"qword", kRegistryTypeQword, &eight, 8, false},    {"binary8", kRegistryTypeBinary, &eight, 8, false},
        {"binary2", kRegistryTypeBinary, &four, 2, false},  {"string", kRegistryTypeString, "abcd", 4, false},
    };
    for (const Case& c : cases)
    {
        // Has to stop the test on failure: a value that was not stored also reads as -5, so the
        // refused cases would pass for the wrong reason.
        ASSERT_TRUE(WriteRaw(c.name, c.type, c.data, c.size)) << c.name;
        EXPECT_EQ(GetRegistryInt("Software\\Test", c.name, -5, false), c.read ? int32_t(four) : -5) << c.name;
    }
}

TEST_F(SystemInformationTest, RootsAreTriedUserThenMachineThenClasses)
{
    // The machine root answers the processor description from the processor table.
    EXPECT_STREQ(GetRegistryString(kProcessorDescriptionKey, kProcessorNameValue, "", false).c_str(),
                 "Test CPU  Model @ 3.00GHz");
    // The table says 2999.6, so the rate is rounded; cutting off the fraction would give 2999.
    EXPECT_EQ(GetProcessorFrequencyMHz(), 3000);
    // A value of the user's own shadows it.
    ASSERT_TRUE(SetRegistryString(kProcessorDescriptionKey, kProcessorNameValue, "Mine", false));
    // The write went to the user root, which is tried first, so the processor table is unchanged
    // but no longer reached for this value.
    EXPECT_STREQ(GetRegistryString(kProcessorDescriptionKey, kProcessorNameValue, "", false).c_str(), "Mine");
    Utf16Array value(MemoryCategory::Temporary);
    EXPECT_FALSE(ReadRegistryString(kRegistryClassesRoot, W(u"Software\\Test"), W(u"v"), value, false));

    // No processor table: the name's default, the clock rate's 0.
    SetProcessorTablePath((m_Dir / "missing").c_str());
    // The name stored above has no bearing here: the clock rate is a separate value, and its table
    // is now gone.
    EXPECT_EQ(GetProcessorFrequencyMHz(), 0);
}

TEST_F(SystemInformationTest, ExpandableStringsAreExpandedWhenTheyFit)
{
    setenv("GANNET_TEST_FOLDER", "/opt/x", 1);
    // Covers three cases at once: a set variable is replaced, an unset one keeps its percent
    // signs, and a single "%" with no partner stays as text.
    const std::string raw = "%GANNET_TEST_FOLDER%/bin;%GANNET_NO_SUCH_VARIABLE%;100%";
    ASSERT_TRUE(WriteRaw("path", kRegistryTypeExpandableString, raw.data(), raw.size()));
    Utf16Array value(MemoryCategory::Temporary);
    ASSERT_TRUE(ReadRegistryString(kRegistryCurrentUser, W(u"Software\\Test"), W(u"path"), value, false));
    EXPECT_EQ(ToU16(value), u"/opt/x/bin;%GANNET_NO_SUCH_VARIABLE%;100%");

    // 2,046 units and the terminator fit the expansion buffer; one more does
    // not, and the raw text is given instead.
    for (size_t total : {size_t(2046), size_t(2047)})
    {
        // The variable supplies total - 6 characters and the raw text adds six more, so 2046 comes
        // from 2040 + 6. setenv copies the value, so the local string may go away afterwards.
        const std::string expanded(total - 6, 'a');
        setenv("GANNET_TEST_LONG", expanded.c_str(), 1);
        const std::string text = "%GANNET_TEST_LONG%" + std::string(6, 'b');
        ASSERT_TRUE(WriteRaw("long", kRegistryTypeExpandableString, text.data(), text.size()));
        ASSERT_TRUE(ReadRegistryString(kRegistryCurrentUser, W(u"Software\\Test"), W(u"long"), value, false));
        // When the expansion is too long the value is the raw text: 18 characters for the quoted
        // variable name and 6 for the tail, 24 units in all. The read still succeeds, so a caller
        // cannot tell from the result that expansion was skipped.
        EXPECT_EQ(value.size(), total == 2046 ? 2046u : uint32_t(text.size())) << total;
    }
    unsetenv("GANNET_TEST_FOLDER");
    unsetenv("GANNET_TEST_LONG");

    // A multi-string keeps the terminators of its parts.
    const char multi[] = {'a', 0, 'b', 0};
    // The array is built from single characters, so sizeof is exactly 4 and no extra terminator is
    // stored.
    ASSERT_TRUE(WriteRaw("multi", kRegistryTypeMultiString, multi, sizeof(multi)));
    ASSERT_TRUE(ReadRegistryString(kRegistryCurrentUser, W(u"Software\\Test"), W(u"multi"), value, false));
    // The explicit count of 4 is needed, because a string built from the pointer alone would end
    // at the first zero and hold just "a".
    EXPECT_EQ(ToU16(value), std::u16string(u"a\0b\0", 4));
    const String text = GetRegistryString("Software\\Test", "multi", "", false);
    // Compares by size for the same reason: c_str() would hide everything after the first part.
    EXPECT_EQ(std::string(text.data(), text.size()), std::string(multi, sizeof(multi)));
    // Values larger than the read buffer are refused.
    const std::string huge(3000, 'h');
    // Storing 3000 bytes works; it is the read that refuses them, and it reports failure instead
    // of returning a shortened text.
    ASSERT_TRUE(WriteRaw("huge", kRegistryTypeString, huge.data(), huge.size()));
    EXPECT_FALSE(ReadRegistryString(kRegistryCurrentUser, W(u"Software\\Test"), W(u"huge"), value, false));
}

TEST_F(SystemInformationTest, ProcessorNameWhiteSpaceIsCollapsed)
{
    struct Case
    {
        // Leading white space goes, and each later run shrinks to one character, its last: the
        // space and tab before "9" leave the tab. A run at the end also keeps one, so "A   "
        // becomes "A " and not "A".
        const char* stored;
        const char* name;
    } cases[] = {
        {"  Fast  Chip \t9 ", "Fast Chip\t9 "}, {"Plain", "Plain"}, {"   ", ""}, {"A   ", "A "}, {"  A", "A"},
    };
    for (const Case& c : cases)
    {
        // Written to the user root, which hides the name from the processor table, and overwritten
        // on each pass.
        ASSERT_TRUE(SetRegistryString(kProcessorDescriptionKey, kProcessorNameValue, c.stored, false));
        EXPECT_STREQ(GetProcessorName().c_str(), c.name) << '"' << c.stored << '"';
    }
}

TEST_F(SystemInformationTest, MemoryIsRoundedUpToWholeMebibytes)
{
    // The ull suffix is needed, since 4 << 30 does not fit a 32-bit int. 4 GiB is exactly 4096
    // MiB, and a single byte more already counts as another whole one.
    EXPECT_EQ(PhysicalMemoryMBOfBytes(4ull << 30), 4096u);
    EXPECT_EQ(PhysicalMemoryMBOfBytes((4ull << 30) + 1), 4097u);
    EXPECT_EQ(PhysicalMemoryMBOfBytes(0), 0u);
    const std::string table = m_Dir / "meminfo";
    // 4194305 kB is 4096 * 1024 + 1, one kilobyte past 4096 MiB, so the table path has to round up
    // to 4097 too.
    std::ofstream(table) << "MemTotal:        4194305 kB\nMemFree: 1 kB\n";
    SetMemoryTablePath(table.c_str());
    EXPECT_EQ(GetPhysicalMemoryMB(), 4097u);
    SetMemoryTablePath((m_Dir / "missing").c_str());
    EXPECT_EQ(GetPhysicalMemoryMB(), 0u);
    SetMemoryTablePath(nullptr);
    // With the path reset the figure comes from the running machine, so the test can ask no more
    // than that it is not zero.
    EXPECT_GT(GetPhysicalMemoryMB(), 0u);
}

TEST(SystemLanguageTest, PrimaryLanguagesMapToTheScriptNumbers)
{
    // Sub-language bits above the low ten are ignored.
    EXPECT_EQ(SystemLanguageOfPrimaryLanguage(0x0416), 28); // Portuguese (Brazil)
    EXPECT_EQ(SystemLanguageOfPrimaryLanguage(0x0439), 42); // Hindi
    EXPECT_EQ(SystemLanguageOfPrimaryLanguage(54), 0);
    // Number 0 shares its answer with Hindi, so a result of 42 does not by itself say which of
    // them was given.
    EXPECT_EQ(SystemLanguageOfPrimaryLanguage(0), 42);
    setenv("LANGUAGE", "pt_BR.UTF-8", 1);
    EXPECT_EQ(GetSystemLanguage(), 28);
    // A changed variable shows in the next call, so the language must not be cached between calls.
    setenv("LANGUAGE", "hi_IN", 1);
    EXPECT_EQ(GetSystemLanguage(), 42);
    unsetenv("LANGUAGE");
}

// Stub sources for the version code. The two functions get no context argument, so their settings
// and the call counter are statics, which keep their values until a test changes them.
struct FakeVersion
{
    static inline OSVersionRecord reported{};
    static inline bool answers = true;
    static inline uint32_t actualMajor = 10;
    static inline uint32_t actualMinor = 0;
    static inline int tests = 0;
    static bool Query(OSVersionRecord& record)
    {
        record = reported;
        return answers;
    }
    static bool IsAtLeast(uint32_t major, uint32_t minor, uint16_t)
    {
        ++tests;
        // The minor number counts only when the majors are equal. With 10.0 as the real version,
        // 6.3 is met because 10 > 6, while 10.1 is not because 0 < 1.
        return actualMajor != major ? actualMajor > major : actualMinor >= minor;
    }
};

TEST(OSVersionTest, SystemsReportingAnOlderVersionGetTheirRealOneOnce)
{
    const OSVersionSources sources = {FakeVersion::Query, FakeVersion::IsAtLeast};
    // Clears the static record first, so that no field is left from an earlier use.
    FakeVersion::reported = OSVersionRecord{};
    FakeVersion::reported.major = 6;
    FakeVersion::reported.minor = 2;
    FakeVersion::reported.build = 9200;
    FakeVersion::reported.platformId = kPlatformNT;
    FakeVersion::reported.servicePack[0] = 'X';
    OSVersionCache cache;
    OSVersionRecord record{};
    // A reported 6.2 is not taken at its word: the real version is found by asking IsAtLeast,
    // which here leads to 10.0.
    ASSERT_TRUE(ComputeOSVersionInfo(sources, cache, record));
    EXPECT_EQ(record.major, 10u);
    EXPECT_EQ(record.minor, 0u);
    // Build 9200 and the service pack text belonged to the reported version, so they are dropped
    // once it is replaced; the platform is kept.
    EXPECT_EQ(record.build, 0u);
    EXPECT_EQ(record.size, 0u);
    EXPECT_EQ(record.servicePack[0], 0);
    EXPECT_EQ(record.platformId, kPlatformNT);
    const int tests = FakeVersion::tests;
    ASSERT_TRUE(ComputeOSVersionInfo(sources, cache, record));
    // The second call with the same cache asks no further version questions.
    EXPECT_EQ(FakeVersion::tests, tests);
    EXPECT_STREQ(DescribeOperatingSystem(true, record, true).c_str(), "Windows 10  (10.0.0) 64bit");

    // Below 6.2 the reported version stands; an unknown newer one fails.
    FakeVersion::reported.minor = 1;
    // A new cache is needed, because the first one already holds the answer 10.0.
    OSVersionCache fresh;
    ASSERT_TRUE(ComputeOSVersionInfo(sources, fresh, record));
    EXPECT_EQ(record.build, 9200u);
    FakeVersion::reported.minor = 2;
    FakeVersion::actualMajor = 6;
    FakeVersion::actualMinor = 1;
    // The report says 6.2 but the stub is really 6.1, so IsAtLeast denies 6.2 and everything above
    // it, and no version can be settled on. The earlier 6.1 success left nothing in this cache
    // that would answer instead.
    EXPECT_FALSE(ComputeOSVersionInfo(sources, fresh, record));
    EXPECT_STREQ(DescribeOperatingSystem(false, record, false).c_str(), kUnknownSystemVersionText);

    // The running system: Linux under its own name.
    OSVersionRecord running;
    ASSERT_TRUE(GetOSVersionInfo(running));
    EXPECT_EQ(running.platformId, kPlatformLinux);
    // Searching backwards from position 0 can match at the very start alone, which makes this a
    // prefix test.
    EXPECT_EQ(GetOperatingSystemDescription().rfind("Linux ", 0), 0u) << GetOperatingSystemDescription().c_str();
}

// Answers by the first letter of the name: "N" succeeds with type 1 and leaves the text alone, "S"
// gives type 8 with a padded text, and any other letter fails.
class FakeWmiObject : public WmiObject
{
public:
    bool GetProperty(const uint16_t* name, uint16_t& type, String& text) const override
    {
        if (name[0] == 'N')
        {
            type = 1;
            return true;
        }
        if (name[0] != 'S')
            return false;
        type = 8;
        text = " \t Board 7\t ";
        return true;
    }
};

TEST(WmiTest, PropertiesAreTrimmedTexts)
{
    FakeWmiObject object;
    // Spaces and tabs go from both ends while the space inside stays.
    EXPECT_STREQ(GetWmiPropertyText(&object, W(u"SerialNumber")).c_str(), "Board 7");
    // This read succeeds but carries no text, whereas the next one fails outright and the last has
    // no object at all; all three must give the same result.
    EXPECT_STREQ(GetWmiPropertyText(&object, W(u"Null")).c_str(), "");
    EXPECT_STREQ(GetWmiPropertyText(&object, W(u"Missing")).c_str(), "");
    EXPECT_STREQ(GetWmiPropertyText(nullptr, W(u"SerialNumber")).c_str(), "");
}

TEST(WmiTest, TheMachineClassReadsTheHardwareDescriptionAndAdaptersTheirDriverFiles)
{
    TempDir root;
    // Lays out the parts of the system tree that are read. No file is written for the model, which
    // is why its text is expected to be missing further down.
    std::filesystem::create_directories(root.Path() / "etc");
    std::filesystem::create_directories(root.Path() / "sys/class/dmi/id");
    std::filesystem::create_directories(root.Path() / "sys/class/drm/card1/device");
    std::ofstream(root / "etc/machine-id") << "0123abcd\n";
    std::ofstream(root / "sys/class/dmi/id/sys_vendor") << "Maker\n";
    std::ofstream(root / "sys/class/drm/card1/device/mem_info_vram_total") << "268435456\n";
    SetHardwareDescriptionRoot(root.Path().c_str());

    WmiServices* services = nullptr;
    ASSERT_TRUE(ConnectWmi(services));
    std::vector<std::string> texts;
    // Captures nothing; the vector comes in through the context pointer, so both sides must agree
    // on its type.
    auto visit = [](void* context, const WmiObject& instance) {
        auto& out = *static_cast<std::vector<std::string>*>(context);
        // This order fixes the order of the expected texts.
        for (const char16_t* name : {u"Identifier", u"Manufacturer", u"Model"})
            out.push_back(GetWmiPropertyText(&instance, W(name)).c_str());
    };
    ASSERT_TRUE(services->EnumerateInstances(kWmiMachineClass, visit, &texts));
    EXPECT_EQ(texts, (std::vector<std::string>{"0123abcd", "Maker", ""}));
    EXPECT_FALSE(services->EnumerateInstances(W(u"NoSuchClass"), visit, &texts));

    AdapterMemorySizes sizes;
    EXPECT_EQ(QuerySystemAdapterMemory(0, sizes), 0);
    EXPECT_EQ(sizes.dedicatedVideo, 268435456u);
    // Removing the directory changes the very next answer, so the adapters must be looked up on
    // each query.
    std::filesystem::remove_all(root.Path() / "sys/class/drm");
    EXPECT_EQ(QuerySystemAdapterMemory(0, sizes), kAdapterMemoryNotFound);
    SetHardwareDescriptionRoot(nullptr);
}

} // namespace
