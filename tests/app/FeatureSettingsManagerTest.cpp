/*
 * Checks how the feature settings are stored, read back and used by other code. The fixture gives
 * a test one settings manager to fill; most of the storage tests serialize it and read the bytes
 * into a second manager, whose answers are compared with the first one's input. The remaining
 * tests cover defaults, scene lookup and path rules, then let the plugin callback and the module
 * callbacks find the manager through its slot in the global manager table. That table, the plugin
 * services and the module pointers are process-wide, so whatever a test installs there has to be
 * taken out before the objects behind it go away.
 */
#include "app/FeatureSettingsManager.h"
#include "app/ModuleCallbacks.h"
#include "app/ModuleInterfaces.h"
#include "core/containers/EventCallbackLists.h"
#include "core/log/LogRecord.h"
#include "object/ObjectTestSupport.h"
#include "object/serialize/BinaryTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

// The manager sits in an optional so that its life lies strictly between the base fixture's SetUp
// and TearDown, instead of following the construction of the fixture object.
class FeatureSettingsTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        RegisterProbeClasses();
        settings.emplace(MemoryCategory::Default, 0);
    }
    void TearDown() override
    {
        // Some tests put the manager into the table and some don't; unregistering here covers
        // both. It has to come before reset(), or the table would go on pointing at a destroyed
        // manager.
        UnregisterManager(&*settings);
        settings.reset();
        ObjectSystemTest::TearDown();
    }
    std::vector<uint8_t> Write(FeatureSettingsManager& manager)
    {
        return WriteWith([&](auto& pass) { manager.Transfer(pass); });
    }
    std::optional<FeatureSettingsManager> settings;
};

// Only bytes 0 and 15 can be non-zero. HashOf(9) and HashOf(9, 1) therefore differ in the last
// byte alone, which catches a lookup that compares just the front of a hash, and HashOf(0) is the
// all-zero hash expected for a missing entry.
Hash128 HashOf(uint8_t first, uint8_t last = 0)
{
    Hash128 hash;
    hash.Clear();
    hash.m_Bytes[0] = first;
    hash.m_Bytes[15] = last;
    return hash;
}

// Little-endian reads of the stored bytes.
struct Cursor
{
    // A reference, not a copy: the vector must outlive the cursor and must not be resized while it
    // is read.
    const std::vector<uint8_t>& bytes;
    size_t at = 0;
    uint32_t U32()
    {
        uint32_t value;
        // Copied rather than read through a cast pointer, since the bytes carry no alignment
        // guarantee for a uint32_t.
        std::memcpy(&value, bytes.data() + at, 4);
        at += 4;
        return value;
    }
    std::string Text()
    {
        const uint32_t length = U32();
        std::string text(reinterpret_cast<const char*>(bytes.data() + at), length);
        // Text is padded to a multiple of 4: the 17 characters of "Assets/Main.scene" take 20
        // bytes, the 6 of "native" take 8, and an empty text takes none beyond its length.
        at += (length + 3) & ~3u;
        return text;
    }
};

TEST_F(FeatureSettingsTest, StoredFormAndReadBack)
{
    FeatureSettingsManager& m = *settings;
    m.AddScenePath("Assets/Main.scene");
    m.AddPluginToPreload("native");
    // Each switch stores its own position, so the serialized bytes show directly in which order
    // the switches were written.
    for (int position = 1; position <= kFeatureSwitchCount; ++position)
        m.SetSwitchByte(position, uint8_t(position));
    m.SetDataVersion("1.2.3");
    // The child class is added before its parent's hash on purpose: the stored table is expected
    // the other way round, which shows that it is sorted and not kept in order of insertion.
    m.AddNativeTypeHash(ProbeChild::GetClassTypeInfo(), HashOf(2));
    m.AddNativeTypeHash(Probe::GetClassTypeInfo(), HashOf(1));
    m.AddScriptTypeHash(HashOf(9), HashOf(3));
    m.AddAllowedGraphicsInterface(21);

    const std::vector<uint8_t> bytes = Write(m);
    Cursor c{bytes};
    EXPECT_EQ(c.U32(), 1u);
    EXPECT_EQ(c.Text(), "Assets/Main.scene");
    EXPECT_EQ(c.U32(), 1u);
    EXPECT_EQ(c.Text(), "native");
    EXPECT_EQ(c.U32(), 0u); // no VR devices
    // The switch bytes in serialized order (each holds its memory position), padded to 4.
    const std::vector<uint8_t> switches(bytes.begin() + long(c.at), bytes.begin() + long(c.at) + 16);
    // Positions 2 and 3 come after 11 in the stored form, so the order in memory and the order in
    // the data are not interchangeable. Fourteen switches leave two bytes of padding.
    EXPECT_EQ(switches, (std::vector<uint8_t>{1, 4, 5, 6, 7, 8, 9, 10, 11, 2, 3, 12, 13, 14, 0, 0}));
    c.at += 16;
    EXPECT_EQ(c.Text(), "1.2.3");
    EXPECT_EQ(c.Text(), "");
    EXPECT_EQ(c.U32(), 2u);
    EXPECT_EQ(c.U32(), uint32_t(kProbeClassId)); // sorted by type
    // Steps over the 16 bytes of the hash; with the 4-byte class id before it, a native entry
    // takes 20 bytes.
    c.at += 16;
    EXPECT_EQ(c.U32(), uint32_t(kProbeChildClassId));
    c.at += 16;
    EXPECT_EQ(c.U32(), 1u);
    // A script entry is two hashes of 16 bytes, the key and its value.
    c.at += 32;
    EXPECT_EQ(c.U32(), 1u);
    EXPECT_EQ(c.U32(), 21u);
    // Reaching the exact end proves that no further field follows and that every length above was
    // right.
    EXPECT_EQ(c.at, bytes.size());

    // A stored table out of order, with a class this program does not have.
    std::vector<uint8_t> stored(bytes.begin(), bytes.end());
    // Counted back from the end: one graphics interface (4) and its count (4), one script pair
    // (32) and its count (4), then two native entries of 20. That is 84 bytes, which lands on the
    // class id of the first native entry.
    const size_t table = bytes.size() - 4 - 4 - 32 - 4 - 2 * 20;
    const int32_t unknown = 777;
    // Only the id is replaced. The hash behind it stays, so what was stored for Probe now belongs
    // to class 777.
    std::memcpy(stored.data() + table, &unknown, 4);
    FeatureSettingsManager read(MemoryCategory::Default, 0);
    ReadWith(stored, [&](auto& pass) { read.Transfer(pass); });
    EXPECT_EQ(read.GetScenePaths().size(), 1u);
    EXPECT_EQ(read.GetSwitchByte(2), 2);
    EXPECT_EQ(read.GetSwitchByte(14), 14);
    EXPECT_EQ(read.GetNativeTypeHash(ProbeChild::GetClassTypeInfo()), HashOf(2));
    // Probe's entry was renamed above, so the lookup finds nothing and gives the zero hash.
    EXPECT_EQ(read.GetNativeTypeHash(Probe::GetClassTypeInfo()), HashOf(0));
    // An entry of an unknown class is kept under a placeholder type for its id instead of being
    // dropped.
    EXPECT_EQ(read.GetNativeTypeHash(GetTypeRegistry()->GetPlaceholderType(unknown)), HashOf(1));
    EXPECT_EQ(read.GetScriptTypeHash(HashOf(9)), HashOf(3));
    EXPECT_EQ(read.GetScriptTypeHash(HashOf(9, 1)), HashOf(0));
    EXPECT_TRUE(read.AllowsGraphicsInterface(21));
    EXPECT_FALSE(read.AllowsGraphicsInterface(4));
    UnregisterManager(&read);
}

TEST_F(FeatureSettingsTest, LayoutVersionTwoReadsBackByName)
{
    settings->AddScenePath("Assets/Main.scene");
    settings->SetSwitchByte(kSwitchNetworking, 1);
    settings->AddNativeTypeHash(Probe::GetClassTypeInfo(), HashOf(5));
    settings->AddScriptTypeHash(HashOf(1), HashOf(2));
    settings->AddAllowedGraphicsInterface(17);
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    {
        // The inner scope ends the writer and its cache before the bytes are read; Finish has to
        // succeed first, or the array may not hold the whole output.
        ByteArrayBlockCache cache(bytes);
        BinaryWriter writer;
        writer.Init(&cache);
        settings->TransferWrite(writer);
        ASSERT_TRUE(writer.Finish());
    }
    LayoutTree tree(MemoryCategory::Default);
    // The tree describes the fields of the written object, and the reader below is led by it
    // rather than by a fixed field order.
    BuildLayoutTree(*settings, tree, 0);
    EXPECT_EQ(tree.GetNode(0).version, kFeatureSettingsVersion);

    FeatureSettingsManager read(MemoryCategory::Default, 0);
    ByteArrayBlockSource source(bytes);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
    reader.OpenStream(&source);
    read.TransferLayoutTreeRead(reader);
    EXPECT_FALSE(reader.HasError());
    EXPECT_EQ(read.FindSceneIndex("Main"), 0);
    // A read list names its scenes' data files: a load by build index finds its file.
    EXPECT_STREQ(read.GetSceneDataName(0), "level0");
    EXPECT_TRUE(read.IsNetworkingEnabled());
    EXPECT_EQ(read.GetNativeTypeHash(Probe::GetClassTypeInfo()), HashOf(5));
    EXPECT_EQ(read.GetScriptTypeHash(HashOf(1)), HashOf(2));
    EXPECT_TRUE(read.AllowsGraphicsInterface(17));
    UnregisterManager(&read);
}

TEST_F(FeatureSettingsTest, DefaultSwitchesAndDataNames)
{
    const int on[] = {3, 9, 10, 11, 12, 13};
    for (int position = 1; position <= kFeatureSwitchCount; ++position)
    {
        // Switches in the list default to 1 and the others to 0; the position is printed on
        // failure because the loop hides it.
        const bool expected = std::find(std::begin(on), std::end(on), position) != std::end(on);
        EXPECT_EQ(settings->GetSwitchByte(position), expected ? 1 : 0) << position;
    }
    EXPECT_FALSE(settings->IsNetworkingEnabled());
    EXPECT_EQ(settings->GetDataVersion(), kDefaultDataVersion);

    settings->AddScenePath("Assets/A.scene");
    settings->AddScenePath("Assets/B.scene");
    // Here the data names are built by an explicit call after the paths are added. Index 1 gives
    // "level1", while 2, one past the end, and -1 give an empty string instead of a null pointer.
    settings->BuildSceneDataNames();
    EXPECT_STREQ(settings->GetSceneDataName(1), "level1");
    EXPECT_STREQ(settings->GetSceneDataName(2), "");
    EXPECT_STREQ(settings->GetSceneDataName(-1), "");
}

TEST_F(FeatureSettingsTest, FindSceneIndex)
{
    // The order of adding fixes the build indices 0 to 3. Two file names occur twice in different
    // folders, so the table below can tell a first match from a later one: "menu" gives 1 and not
    // 3.
    for (const char* path : {"Assets/Levels/One.scene", "Assets/Menu.scene", "Other/Levels/One.scene",
                             "Assets/Extra/Menu.scene"})
        settings->AddScenePath(path);
    const struct
    {
        const char* name;
        int32_t index;
    } cases[] = {
        {"One", 0},                      // a bare name, whatever the folder; the first of two
        {"menu", 1},                     // case folded
        {"Levels/One", 0},               // folders without the scene folder and the extension
        {"Other/Levels/One.scene", 2},   // a full path
        {"Other/Levels/One", 2},
        {"Extra/Menu", 3},
        {"Assets/Levels/One.scene", 0},
        {"On", -1},
        {"Levels/Two", -1},
        {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settings->FindSceneIndex(c.name), c.index) << c.name;
}

TEST(ScenePaths, NormalizeAndFolderTest)
{
    // A missing "Assets/" prefix and a missing ".scene" extension are added independently of each
    // other: "Main" gets both, "Levels/One.scene" only the prefix. Either one counts as present in
    // any letter case and is then left as written.
    const struct
    {
        const char* name;
        const char* normalized;
    } normalize[] = {
        {"Main", "Assets/Main.scene"},
        {"assets/Main", "assets/Main.scene"},          // the prefix in other letter case stays alone
        {"Assets/Main.SCENE", "Assets/Main.SCENE"},
        {"Levels/One.scene", "Assets/Levels/One.scene"},
    };
    for (const auto& c : normalize)
        EXPECT_STREQ(NormalizeScenePath(c.name).c_str(), c.normalized) << c.name;

    // A folder matches only at the end of a path component, so "AssetsX/x" is not in "Assets",
    // while the folder itself is. Letter case and a slash at the end of the folder make no
    // difference, and the empty folder contains "x".
    const struct
    {
        const char* path;
        const char* folder;
        bool inside;
    } folders[] = {
        {"Assets/x", "Assets", true}, {"Assets", "Assets", true},     {"AssetsX/x", "Assets", false},
        {"ASSETS/x", "assets/", true}, {"x", "", true},               {"Ass", "Assets", false},
    };
    for (const auto& c : folders)
        EXPECT_EQ(PathStartsWithFolder(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
}

TEST_F(FeatureSettingsTest, DataOlderThanTheMinimumEndsTheProgram)
{
    settings->SetDataVersion("0.9.0");
    const std::vector<uint8_t> bytes = Write(*settings);
    // The block runs in a child process, so the log output it installs never reaches the other
    // tests. The record is printed to stderr because the pattern is matched against that stream;
    // the pattern pins the record's sourceLine and mode and has to follow when the logging
    // statement moves.
    EXPECT_EXIT(
        {
            SetLogRecordOutput([](const LogRecord& r) { std::fprintf(stderr, "line %d mode %u\n", r.sourceLine, r.mode); });
            FeatureSettingsManager read(MemoryCategory::Default, 0);
            ReadWith(bytes, [&](auto& pass) { read.Transfer(pass); });
        },
        ::testing::ExitedWithCode(1), "line 203 mode 1");
}

// The service functions capture nothing, so they can report only through a global; a test has to
// clear it before it counts calls.
std::vector<std::string> g_PluginCalls;

TEST_F(FeatureSettingsTest, ListedPluginsLoadWhenTheSettingsAreLoaded)
{
    // Static because its address is handed over and has to stay valid until the services are set
    // back to null.
    static const PluginLoadServices services = {
        [](const char* name) { g_PluginCalls.push_back(std::string("load ") + name); },
        [](void* device, int32_t kind, int32_t argument)
        {
            g_PluginCalls.push_back("notify " + std::to_string(kind) + " " + std::to_string(argument) +
                                    (device ? " device" : ""));
        },
    };
    SetPluginLoadServices(&services);
    settings->AddPluginToPreload("first");
    settings->AddPluginToPreload("second");
    g_PluginCalls.clear();
    GetEventCallbackLists().lists[10].Invoke(); // no manager in slot 10 yet
    EXPECT_TRUE(g_PluginCalls.empty());
    SetManager(kFeatureSettingsSlot, &*settings);
    GetEventCallbackLists().lists[10].Invoke();
    // Each plugin is notified right after its own load and before the next one loads, in the order
    // of the list and without a device.
    EXPECT_EQ(g_PluginCalls,
              (std::vector<std::string>{"load first", "notify 4 0", "load second", "notify 4 0"}));
    SetPluginLoadServices(nullptr);
}

// A module whose interface exists only when the settings enable networking.
NetworkModuleInterface g_Network;
TextModuleInterface g_Text;

TEST_F(FeatureSettingsTest, ModuleInterfacesAreNullOutsideTheModulesLife)
{
// Expanded once for each module in the list macro, so a module added there is checked here with no
// further edit.
#define GANNET_EXPECT_ABSENT(Name) EXPECT_EQ(Get##Name##Module(), nullptr) << #Name;
    GANNET_MODULE_INTERFACES(GANNET_EXPECT_ABSENT)

    ModuleCallbacks callbacks;
    // The switch is read when the callback runs, not when it is registered; that is why one
    // registration serves both rounds of the loop below.
    auto create = [] {
        const FeatureSettingsManager* features = GetFeatureSettingsManager();
        if (features && features->IsNetworkingEnabled())
            SetNetworkModule(&g_Network);
        SetTextModule(&g_Text);
    };
    // Clears both pointers whether or not the network one was set, so the same callback fits both
    // rounds.
    auto destroy = [] {
        SetNetworkModule(nullptr);
        SetTextModule(nullptr);
    };
    // The unary plus turns a lambda without captures into a plain function pointer.
    callbacks.createInterfaces.Register(+create, nullptr);
    callbacks.destroyInterfaces.Register(+destroy, nullptr);
    SetManager(kFeatureSettingsSlot, &*settings);
    for (uint8_t networking : {0, 1})
    {
        settings->SetSwitchByte(kSwitchNetworking, networking);
        callbacks.createInterfaces.Invoke();
        EXPECT_EQ(GetNetworkModule(), networking ? &g_Network : nullptr);
        EXPECT_NE(GetTextModule(), nullptr);
        // No callback here sets the VR module, so it stays null even while the others exist.
        EXPECT_EQ(GetVrModule(), nullptr);
        callbacks.destroyInterfaces.Invoke();
        GANNET_MODULE_INTERFACES(GANNET_EXPECT_ABSENT)
    }
#undef GANNET_EXPECT_ABSENT
}

} // namespace
