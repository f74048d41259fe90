/*
 * Checks the shader settings: finding an entry by kind, what Reset changes, the stored bytes,
 * reading older layouts and damaged counts, and the order in which a remapper visits references.
 * Built-in shaders have three orders, by kind, as held in memory and as stored, and most of the
 * tests guard the mapping between them. Filled, FilledBytes and ExpectFilled describe one and the
 * same set of values, as an object, as bytes and as checks, so a change to one needs the same
 * change in the others.
 */
#include "EffectsTestSupport.h"

#include "object/serialize/ReferenceRemapper.h"
#include "support/LogCapture.h"

namespace
{

// The settings' stored fields as a layout that had no tier records.
class SettingsWithoutTiers : public GlobalManager
{
    GANNET_CLASS(SettingsWithoutTiers, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    using GlobalManager::GlobalManager;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        // Entries are written by stored place, each under the field name for that place, so index
        // i here is neither a kind nor a held place.
        for (int32_t i = 0; i < kBuiltinShaderKindCount; ++i)
            entries[i].Transfer(pass, kBuiltinShaderFields[i]);
        // The lists and the material follow under the real names; after them nothing is written
        // for the tiers.
        TransferObjectRefArray(pass, kept, kKeptShadersField, kShaderReferenceTypeName);
        TransferObjectRefArray(pass, sets, kPrebuiltVariantSetsField, kVariantSetReferenceTypeName);
        TransferObjectRef(pass, material, kDefaultMaterialField, kMaterialReferenceTypeName);
    }
    BuiltinShaderEntry entries[kBuiltinShaderKindCount];
    ShaderSettings::ReferenceList kept;
    ShaderSettings::ReferenceList sets;
    InstanceId material = 0;
};
GANNET_DEFINE_TRANSFER_ENTRIES(SettingsWithoutTiers)

class ShaderSettingsTest : public EffectsFixture
{
protected:
    void RegisterMoreClasses() override
    {
        EffectsFixture::RegisterMoreClasses();
        RegisterClass<SettingsWithoutTiers>({343, "SettingsWithoutTiers"});
    }
    // Kind k: shader 200 + k, mode 10 + k; two kept shaders, one set, a
    // material and three distinct tiers.
    ShaderSettings* Filled()
    {
        auto* settings = MakeLoose<ShaderSettings>();
        for (int32_t kind = 0; kind < kBuiltinShaderKindCount; ++kind)
        {
            // Set by kind through the accessor, so these values do not depend on the order in
            // which the entries are held.
            settings->GetBuiltinShader(kind).shader = 200 + kind;
            settings->GetBuiltinShader(kind).mode = 10 + kind;
        }
        settings->keptShaders = {31, 32};
        settings->prebuiltVariantSets = {41};
        settings->defaultMaterial = 51;
        settings->tierDefaults[0] = {1, true};
        settings->tierDefaults[1] = {2, false};
        settings->tierDefaults[2] = {3, true};
        return settings;
    }
    // The stored form of Filled(), version 9.
    static std::vector<uint8_t> FilledBytes()
    {
        std::vector<uint8_t> out;
        // The stored order swaps kinds 2 and 3 only. The held order swaps 4 and 5 as well, so
        // copying the array straight out would give other bytes.
        for (int32_t kind : {0, 1, 3, 2, 4, 5, 6, 7})
        {
            // The mode comes before the shader reference: 4 + 12 = 16 bytes for each entry.
            AppendWord(out, uint32_t(10 + kind));
            AppendReference(out, 200 + kind);
        }
        AppendWord(out, 2);
        AppendReference(out, 31);
        AppendReference(out, 32);
        AppendWord(out, 1);
        AppendReference(out, 41);
        AppendReference(out, 51);
        for (auto [path, cascaded] : {std::pair{1u, 1}, std::pair{2u, 0}, std::pair{3u, 1}})
        {
            AppendWord(out, path);
            // The flag is one byte padded to four, which makes a tier 8 bytes long.
            out.insert(out.end(), {uint8_t(cascaded), 0, 0, 0});
        }
        return out;
    }
    static void ExpectFilled(const ShaderSettings& settings)
    {
        // Reads by kind as Filled writes by kind, so entries that were exchanged on the way show
        // up under their kind number.
        for (int32_t kind = 0; kind < kBuiltinShaderKindCount; ++kind)
        {
            EXPECT_EQ(settings.GetBuiltinShader(kind).shader, 200 + kind) << "kind " << kind;
            EXPECT_EQ(settings.GetBuiltinShader(kind).mode, 10 + kind) << "kind " << kind;
        }
        EXPECT_EQ(settings.keptShaders, (ShaderSettings::ReferenceList{31, 32}));
        EXPECT_EQ(settings.prebuiltVariantSets, (ShaderSettings::ReferenceList{41}));
        EXPECT_EQ(settings.defaultMaterial, 51);
        for (int32_t tier = 0; tier < kGraphicsTierCount; ++tier)
            EXPECT_EQ(settings.tierDefaults[tier].defaultRenderPath, tier + 1);
        EXPECT_TRUE(settings.tierDefaults[0].cascadedShadows);
        EXPECT_FALSE(settings.tierDefaults[1].cascadedShadows);
        EXPECT_TRUE(settings.tierDefaults[2].cascadedShadows);
    }
};

TEST_F(ShaderSettingsTest, KindsOneToSevenHaveTheirOwnEntryAndEveryOtherNumberGivesKindZeros)
{
    auto* settings = MakeLoose<ShaderSettings>();
    // Held order 0, 1, 3, 2, 5, 4, 6, 7.
    const struct
    {
        int32_t kind;
        int32_t held;
    } cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 2}, {4, 5}, {5, 4}, {6, 6}, {7, 7}, {8, 0}, {-1, 0}, {1000, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(&settings->GetBuiltinShader(c.kind), &settings->builtinShaders[c.held])
            << "kind " << c.kind;
}

TEST_F(ShaderSettingsTest, ConstructionAndResetGiveModeOneAndZeroTiersWhileResetKeepsTheReferences)
{
    auto* settings = Make<ShaderSettings>();
    m_Loose.push_back(settings);
    m_LooseIds[settings] = settings->GetInstanceId();
    for (const BuiltinShaderEntry& entry : settings->builtinShaders)
    {
        EXPECT_EQ(entry.shader, 0);
        EXPECT_EQ(entry.mode, 1);
    }
    EXPECT_TRUE(settings->keptShaders.empty());
    EXPECT_TRUE(settings->prebuiltVariantSets.empty());
    EXPECT_EQ(settings->defaultMaterial, 0);
    for (const TierDefaults& tier : settings->tierDefaults)
    {
        EXPECT_EQ(tier.defaultRenderPath, 0);
        EXPECT_FALSE(tier.cascadedShadows);
    }

    ShaderSettings* filled = Filled();
    // Reset puts the modes back to 1 and clears the tiers, but the shader ids, both lists and the
    // material stay as filled.
    filled->Reset();
    for (int32_t kind = 0; kind < kBuiltinShaderKindCount; ++kind)
    {
        EXPECT_EQ(filled->GetBuiltinShader(kind).mode, 1);
        EXPECT_EQ(filled->GetBuiltinShader(kind).shader, 200 + kind);
    }
    EXPECT_EQ(filled->keptShaders.size(), 2u);
    EXPECT_EQ(filled->prebuiltVariantSets.size(), 1u);
    EXPECT_EQ(filled->defaultMaterial, 51);
    for (const TierDefaults& tier : filled->tierDefaults)
    {
        EXPECT_EQ(tier.defaultRenderPath, 0);
        EXPECT_FALSE(tier.cascadedShadows);
    }
}

TEST_F(ShaderSettingsTest, TheDefaultMaterialReferenceIsThatOfVariantZeroOnly)
{
    ShaderSettings* settings = Filled();
    EXPECT_EQ(settings->GetDefaultMaterialReference(0), 51);
    // Numbers above and below zero both give no reference; only an exact zero gives 51.
    for (int32_t variant : {1, 2, -1})
        EXPECT_EQ(settings->GetDefaultMaterialReference(variant), 0) << variant;
}

// Kinds 4 and 5 are stored in kind order although they are held the other way round.
TEST_F(ShaderSettingsTest, TheStoredFormIsVersionNineAndKeepsKindsFourAndFiveApartInBothByteOrders)
{
    const std::vector<uint8_t> expected = FilledBytes();
    // Eight entries of 16 bytes, the kept list (4 + 2 * 12), the set list (4 + 12), the material
    // and three tiers of 8: 208 bytes.
    ASSERT_EQ(expected.size(), 128u + 28 + 16 + 12 + 24);
    EXPECT_EQ(Write(*Filled()), expected);

    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*Filled(), tree, 0);
    // Node 0 is the root of the tree, so this is the version of the settings as a whole.
    EXPECT_EQ(tree.GetNode(0).version, kShaderSettingsVersion);

    auto* plain = MakeLoose<ShaderSettings>();
    ASSERT_TRUE(Read(*plain, expected));
    ExpectFilled(*plain);
    EXPECT_EQ(plain->builtinShaders[4].shader, 205) << "held place 4 is kind 5";
    EXPECT_EQ(plain->builtinShaders[5].shader, 204);

    std::vector<std::pair<size_t, size_t>> spans;
    // In each 16-byte entry the mode, the reference's 4-byte part and its 8-byte part are reversed
    // separately.
    for (size_t at = 0; at < 128; at += 16)
        spans.insert(spans.end(), {{at, 4}, {at + 4, 4}, {at + 8, 8}});
    // The two list counts lie at 128 and, after the 28 bytes of the kept list, at 156.
    for (size_t at : {128u, 128u + 28u})
        spans.push_back({at, 4});
    // References start at 132 and 144 for the kept shaders, 160 for the set and 172 for the
    // material.
    for (size_t at : {132u, 144u, 160u, 172u})
        spans.insert(spans.end(), {{at, 4}, {at + 4, 8}});
    // Only the render path of each tier is reversed. The flag 4 bytes further on is a single byte
    // and keeps its place.
    for (size_t at : {184u, 192u, 200u})
        spans.push_back({at, 4});
    auto* other = MakeLoose<ShaderSettings>();
    EXPECT_EQ(ReadSwapped(*other, Reversed(expected, spans)), expected.size());
    ExpectFilled(*other);
}

TEST_F(ShaderSettingsTest, AStoredLayoutWithoutTheTierRecordsLeavesThemZeroAndReadsTheRestByName)
{
    auto* stored = MakeLoose<SettingsWithoutTiers>();
    // The table turns a stored place into its kind: place 2 holds kind 3 and so gets shader 303.
    // Mode 0 differs from the default of 1, so finding 0 later proves that the modes were read.
    for (int32_t i = 0; i < kBuiltinShaderKindCount; ++i)
        stored->entries[i] = {300 + kBuiltinShaderStoredKinds[i], 0};
    stored->kept = {61};
    stored->material = 62;

    auto* settings = MakeLoose<ShaderSettings>();
    ASSERT_TRUE(ReadWithLayoutOf(*stored, *settings));
    for (int32_t kind = 0; kind < kBuiltinShaderKindCount; ++kind)
    {
        EXPECT_EQ(settings->GetBuiltinShader(kind).shader, 300 + kind) << "kind " << kind;
        EXPECT_EQ(settings->GetBuiltinShader(kind).mode, 0) << "kind " << kind;
    }
    EXPECT_EQ(settings->keptShaders, (ShaderSettings::ReferenceList{61}));
    EXPECT_EQ(settings->defaultMaterial, 62);
    for (const TierDefaults& tier : settings->tierDefaults)
    {
        EXPECT_EQ(tier.defaultRenderPath, 0);
        EXPECT_FALSE(tier.cascadedShadows);
    }
}

TEST_F(ShaderSettingsTest, TheListsAreAllocatedInCategory52WithAlignment16)
{
    auto* settings = MakeLoose<ShaderSettings>();
    std::vector<uint8_t> bytes = FilledBytes();
    // Counting starts once the settings and the bytes exist, so only allocations made by the read
    // are seen.
    AllocationCounter counter;
    ASSERT_TRUE(Read(*settings, bytes));
    // One allocation for each list: both are brought to their full size in a single step, even the
    // one with two entries.
    EXPECT_EQ(counter[kShaderSettingsListCategory], 2);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(settings->keptShaders.data()) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(settings->prebuiltVariantSets.data()) % 16, 0u);
}

// A count read from a file is checked against the bytes left before the list grows.
TEST_F(ShaderSettingsTest, ACountBeyondTheStreamLeavesTheListEmptyAndTheReadFails)
{
    std::vector<uint8_t> bytes = FilledBytes();
    // The low byte comes first, so the count becomes 0x0FFFFFFF, more than 268 million references
    // of 12 bytes, while only 76 bytes follow it.
    bytes[128] = 0xFF;
    bytes[129] = 0xFF;
    bytes[130] = 0xFF;
    bytes[131] = 0x0F;
    auto* settings = MakeLoose<ShaderSettings>();
    // Filled beforehand, so the empty list after the read shows that the old entries were dropped
    // and not just left alone.
    settings->keptShaders = {5, 6, 7};
    LogCapture log;
    EXPECT_FALSE(Read(*settings, bytes));
    EXPECT_TRUE(settings->keptShaders.empty());
    // Kind 7 is the last entry before the count, so the seven ahead of it have been passed as
    // well.
    EXPECT_EQ(settings->GetBuiltinShader(7).shader, 207) << "what came before the count is read";
}

// Adds 1000 to each id, so a test can tell a reference that was written back from one that was
// only visited.
struct RecordingRemap : ReferenceRemapFunction
{
    InstanceId Remap(InstanceId id, uint32_t) override
    {
        seen.push_back(id);
        return id + 1000;
    }
    std::vector<InstanceId> seen;
};

TEST_F(ShaderSettingsTest, TheRemapperVisitsTheShadersInStoredOrderThenBothListsThenTheMaterial)
{
    ShaderSettings* settings = Filled();
    RecordingRemap remap;
    ReferenceRemapper remapper(0, true);
    remapper.SetFunction(&remap);
    settings->TransferReferences(remapper);
    // Shaders 203 and 202 appear in stored order, while 204 and 205 are in kind order although
    // they are held the other way round. Modes and tiers are no references and do not appear.
    EXPECT_EQ(remap.seen, (std::vector<InstanceId>{200, 201, 203, 202, 204, 205, 206, 207, 31, 32, 41, 51}));
    // Looked up by kind, 205 has become 1205: the new ids went back into the entries they came
    // from.
    EXPECT_EQ(settings->GetBuiltinShader(5).shader, 1205);
    EXPECT_EQ(settings->keptShaders[1], 1032);
    EXPECT_EQ(settings->defaultMaterial, 1051);
}

} // namespace
