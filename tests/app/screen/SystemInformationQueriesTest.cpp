/*
 * Runs the system information queries against a made-up machine. FakeWorld holds its data,
 * kFakeSources answers from it, and FakeServices with FakeInstance play the management service by
 * looking rows up in FakeWorld::values. The sources have no captures and reach the data through
 * g_World, so the fixture sets that pointer before it installs them. Some answers are cached by
 * the queries; installing the sources again makes them ask afresh.
 */
#include "app/screen/SystemInformationQueries.h"
#include "platform/common/Sha1HexDigest.h"
#include "platform/windows/RegistryStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <utility>

namespace {

// A management service with one instance per entry of a table.
struct FakeWorld
{
    bool reachable = true;
    // (class, property) -> values of the instances, in enumeration order.
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> values;
    // Failed attempts count too, so an unchanged number means that the answer came from the cache.
    int connects = 0;
    bool adapterFound = false;
    AdapterMemorySizes adapter;
    bool hasComputerName = true;
};
FakeWorld* g_World = nullptr;

// Keeps the low byte of each unit, which is enough for the ASCII class and property names used as
// keys. The text must end in a zero unit.
std::string Narrow(const uint16_t* text)
{
    std::string out;
    for (; *text; ++text)
        out.push_back(char(*text));
    return out;
}

class FakeInstance : public WmiObject
{
public:
    FakeInstance(const std::string& className, size_t index) : m_Class(className), m_Index(index) {}
    bool GetProperty(const uint16_t* name, uint16_t& type, String& text) const override
    {
        auto found = g_World->values.find({m_Class, Narrow(name)});
        // An instance beyond the end of this property's list lacks the property and fails, whereas
        // an empty string in the list is a successful answer.
        if (found == g_World->values.end() || m_Index >= found->second.size())
            return false;
        type = kVariantString;
        text = found->second[m_Index].c_str();
        return true;
    }

private:
    std::string m_Class;
    size_t m_Index;
};

class FakeServices : public WmiServices
{
public:
    bool EnumerateInstances(const uint16_t* className, void (*visit)(void*, const WmiObject&),
                            void* context) const override
    {
        const std::string name = Narrow(className);
        // A class has as many instances as its longest property list. With one manufacturer and no
        // model there is one instance, and its Model lookup fails.
        size_t count = 0;
        for (const auto& [key, list] : g_World->values)
            if (key.first == name)
                count = std::max(count, list.size());
        // The instance is a temporary that ends with the visit call, so a visitor has to copy what
        // it wants to keep.
        for (size_t i = 0; i < count; ++i)
            visit(context, FakeInstance(name, i));
        // A class without rows is still a successful enumeration, just one without visits.
        return true;
    }
};

const SystemInformationSources kFakeSources = {
    [](WmiServices*& services) {
        // Static because the caller is handed a pointer that must outlive this call.
        static FakeServices s_Services;
        ++g_World->connects;
        services = g_World->reachable ? &s_Services : nullptr;
        return g_World->reachable;
    },
    [] { return String("Test CPU"); },
    [] { return uint32_t(2048); },
    [](String& name) {
        if (g_World->hasComputerName)
            name = "box";
        return g_World->hasComputerName;
    },
    [](uintptr_t, AdapterMemorySizes& sizes) {
        sizes = g_World->adapter;
        return g_World->adapterFound ? 0 : kAdapterMemoryNotFound;
    },
};

class SystemInformationQueriesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_World = &m_World;
        // The store moves into the test's own directory, so a GUID kept by one test cannot turn up
        // in another.
        SetRegistryStoreRoot(m_Dir.Path().c_str());
        SetSystemInformationSources(&kFakeSources);
    }
    void TearDown() override
    {
        SetSystemInformationSources(nullptr);
        SetRegistryStoreRoot("");
        // Cleared last, because the fake sources read it without a null check.
        g_World = nullptr;
    }
    TempDir m_Dir;
    FakeWorld m_World;
};

TEST_F(SystemInformationQueriesTest, IdentifierHashesTheSortedHardwareTextsOnceAndIsCached)
{
    m_World.values[{"Machine", "Identifier"}] = {"id1"};
    m_World.values[{"Processor", "Name"}] = {"cpu B", "", "cpu A"};
    m_World.values[{"Machine", "Model"}] = {"M"};
    // Texts are sorted within a property, not overall: the processors give "cpu A" then "cpu B",
    // between the identifier and the model, and the empty one adds nothing. The length is 3 + 5 +
    // 5 + 1 = 14.
    const String expected = Sha1HexDigest("id1cpu Acpu BM", 14);
    EXPECT_STREQ(GetMachineIdentifier().c_str(), expected.c_str());
    EXPECT_EQ(m_World.connects, 1);
    m_World.values.clear();
    EXPECT_STREQ(GetMachineIdentifier().c_str(), expected.c_str());
    EXPECT_EQ(m_World.connects, 1);
}

TEST_F(SystemInformationQueriesTest, WithoutHardwareTextsTheStoredGuidIsHashedAndKept)
{
    // Only the last source has a value: it is never read when the first four are empty.
    m_World.values[{"Machine", "Model"}] = {"M"};
    const String guid = GetOrCreateStoredGuid();
    // The text form of a GUID: 32 digits, 4 hyphens and 2 braces.
    ASSERT_EQ(guid.size(), 38u);
    EXPECT_EQ(guid[0], '{');
    EXPECT_EQ(guid[37], '}');
    EXPECT_STREQ(GetOrCreateStoredGuid().c_str(), guid.c_str());
    EXPECT_STREQ(GetMachineIdentifier().c_str(), Sha1HexDigest(guid.data(), guid.size()).c_str());

    // A store below a plain file can be neither read nor written: the fixed text.
    std::ofstream(m_Dir / "file") << "x";
    SetRegistryStoreRoot((m_Dir / "file/store").c_str());
    EXPECT_STREQ(GetOrCreateStoredGuid().c_str(), kFallbackMachineGuid);
}

TEST_F(SystemInformationQueriesTest, ModelAndComputerNameFallBackAndEmptyAnswersAreAskedAgain)
{
    struct Case
    {
        std::vector<std::string> maker, model;
        const char* expected;
    };
    const Case cases[] = {
        {{"Maker"}, {"Box 9"}, "Maker (Box 9)"},
        {{"Maker"}, {}, "Maker (Unknown)"},
        {{}, {"Box 9"}, "Box 9"},
        {{}, {}, "Test CPU 2048 MB"},
    };
    for (const Case& c : cases)
    {
        // Drops the model cached by the case before; without this each case would get the first
        // answer again.
        SetSystemInformationSources(&kFakeSources);
        m_World.values[{"Machine", "Manufacturer"}] = c.maker;
        m_World.values[{"Machine", "Model"}] = c.model;
        EXPECT_STREQ(GetMachineModel().c_str(), c.expected);
    }
    // An unreachable service must end in the same fallback as one that has no answers.
    m_World.reachable = false;
    SetSystemInformationSources(&kFakeSources);
    EXPECT_STREQ(GetMachineModel().c_str(), "Test CPU 2048 MB");

    m_World.hasComputerName = false;
    EXPECT_STREQ(GetComputerNameUtf8().c_str(), kUnknownComputerName);
    // The sources are not installed again here, so the real name shows up only if the fallback was
    // not cached.
    m_World.hasComputerName = true;
    EXPECT_STREQ(GetComputerNameUtf8().c_str(), "box");
}

TEST_F(SystemInformationQueriesTest, VideoMemoryFromTheAdapterOrTheFallback)
{
    struct Case
    {
        bool found;
        uint64_t video, system, shared;
        int32_t expected;
        const char* source;
    };
    const uint64_t MB = 1u << 20;
    // The rows fix the order: dedicated video memory, dedicated system memory, shared memory, then
    // 64 when all are zero or no adapter is found. The first row gives 256 + 1024 = 1280, so part
    // of the shared memory is added to a small dedicated amount, while 1024 in the second row
    // stays as it is.
    const Case cases[] = {
        {true, 256 * MB, 0, 2048 * MB, 1280, kVideoMemoryFromAdapter},
        {true, 1024 * MB, 0, 2048 * MB, 1024, kVideoMemoryFromAdapter},
        {true, 0, 128 * MB, 512 * MB, 128, kVideoMemoryFromAdapter},
        {true, 0, 0, 512 * MB, 512, kVideoMemoryFromAdapter},
        {true, 0, 0, 0, 64, kVideoMemoryFallback},
        {false, 0, 0, 0, 64, kVideoMemoryFallback},
    };
    for (const Case& c : cases)
    {
        m_World.adapterFound = c.found;
        m_World.adapter.dedicatedVideo = c.video;
        m_World.adapter.dedicatedSystem = c.system;
        m_World.adapter.sharedSystem = c.shared;
        String source;
        EXPECT_EQ(GetVideoMemorySizeMB(0, source), c.expected) << c.video << " " << c.shared;
        EXPECT_STREQ(source.c_str(), c.source);
    }
}

TEST_F(SystemInformationQueriesTest, VideoControllersAreCountedFromZeroAndTheirNamesCut)
{
    // Instance 1 is longer than the limit and gets cut. Instance 2 exists but is empty, which must
    // fail just like index 3, where there is no instance.
    m_World.values[{"VideoController", "Name"}] = {"First GPU", std::string(200, 'n'), ""};
    String text;
    EXPECT_TRUE(GetVideoControllerString(0, text));
    EXPECT_STREQ(text.c_str(), "First GPU");
    EXPECT_TRUE(GetVideoControllerString(1, text));
    EXPECT_EQ(text.size(), kVideoControllerTextLimit);
    EXPECT_FALSE(GetVideoControllerString(2, text));
    EXPECT_FALSE(GetVideoControllerString(3, text));
    EXPECT_FALSE(GetVideoControllerString(-1, text));
    // Index 0 worked a moment ago, so a failure now shows that the controllers are enumerated on
    // each call.
    m_World.reachable = false;
    EXPECT_FALSE(GetVideoControllerString(0, text));
}

TEST(SystemInformationVersionTest, LinuxIsNoNtSystem)
{
    EXPECT_EQ(GetWindowsVersionCode(), 0u);
}

} // namespace
