// The tree database: adding, removing, snapping and validating instances, the
// prototype list, the script form of a prototype and the stored lists.

#include "../object/serialize/BinaryTestSupport.h"
#include "TreeTestSupport.h"

#include "object/Asset.h"
#include "object/serialize/ReferenceRemapper.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "support/LayoutTreeRead.h"

#include <algorithm>
#include <cmath>

namespace
{

using TerrainTreeDataTest = TreeTest;

// Returns one entry per captured record logged from the given source line, so the size of the
// result is the number of matches and an empty result means that line never logged.
std::vector<int> Lines(int line)
{
    std::vector<int> found;
    for (const LogCapture::Record& r : LogCapture::Records())
        if (r.line == line)
            found.push_back(line);
    return found;
}

// A refused add must leave both the list and the listeners untouched; an accepted one replaces the
// caller's height with the terrain's.
TEST_F(TerrainTreeDataTest, AddingChecksThePrototypeAndPutsTheTreeOnTheGround)
{
    Heightmap& map = asset->GetHeightmap();
    map.SetSize(Vector3(100, 40, 100));
    // A flat field of 0.25 makes the ground height the same wherever a tree stands, so the
    // expected result does not depend on interpolation between samples.
    std::vector<float> flat(33 * 33, 0.25f);
    map.SetHeights(0, 0, 33, 33, flat.data(), false);
    SetKinds(2);
    // Drops whatever the set-up calls above have recorded, so that the comparisons below see only
    // the notifications of the adds.
    Heard().clear();
    {
        LogCapture log;
        // With two prototypes the valid indices are 0 and 1, so 2 and -1 are the nearest bad
        // values on either side.
        EXPECT_FALSE(Trees().AddInstance(Tree(0.5f, 0.5f, 2)));
        EXPECT_FALSE(Trees().AddInstance(Tree(0.5f, 0.5f, -1)));
        // An assertion and not an expectation, because the next two checks index the records.
        ASSERT_EQ(LogCapture::Records().size(), 2u);
        EXPECT_NE(LogCapture::Records()[0].message.find('2'), std::string::npos);
        EXPECT_NE(LogCapture::Records()[1].message.find("-1"), std::string::npos);
    }
    EXPECT_TRUE(Trees().instances.empty());
    EXPECT_TRUE(Heard().empty());

    // The tree comes in at height 0.9 and must end at 0.25: stored heights are fractions of the
    // terrain height, here 10 / 40.
    EXPECT_TRUE(Trees().AddInstance(Tree(0.5f, 0.5f, 1, 0.9f)));
    ASSERT_EQ(Trees().instances.size(), 1u);
    // Height 10 of a terrain 40 high.
    EXPECT_NEAR(Trees().instances[0].position.y, 0.25f, 1e-4f);
    // Exactly one notification in total: the two refused adds before it sent none.
    EXPECT_EQ(Heard(), (std::vector<std::string>{"flags 2"}));
}

TEST_F(TerrainTreeDataTest, RemovalTakesTheRadiusInclusiveAndHonoursTheFilter)
{
    SetKinds(4);
    // 0.25 and 0.5 + 0.25 are exact in binary, so the first tree's distance equals the radius
    // without rounding and really tests the inclusive comparison.
    const float r = 0.25f;
    Trees().instances.PushBack(Tree(0.5f + r, 0.5f, 0));           // exactly on the circle
    Trees().instances.PushBack(Tree(0.5f + r + 0.0001f, 0.5f, 0)); // a hair beyond
    Trees().instances.PushBack(Tree(0.5f, 0.5f, 3));
    Trees().instances.PushBack(Tree(0.5f, 0.5f, 1));
    Heard().clear();
    // No tree lies near the corner, so the call returns 0 and must stay silent: listeners hear of
    // a removal only when something was removed.
    EXPECT_EQ(Trees().RemoveInstancesInRadius(0.0f, 0.0f, 0.01f, -1), 0);
    EXPECT_TRUE(Heard().empty());
    EXPECT_EQ(Trees().instances.size(), 4u);

    // Filter 3 leaves every other prototype, however near.
    EXPECT_EQ(Trees().RemoveInstancesInRadius(0.5f, 0.5f, r, 3), 1);
    ASSERT_EQ(Trees().instances.size(), 3u);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"flags 2"}));
    // A filter of -1 matches every prototype. It takes the tree on the circle at x 0.75 and the
    // prototype 1 tree at the centre that the filtered call had spared.
    EXPECT_EQ(Trees().RemoveInstancesInRadius(0.5f, 0.5f, r, -1), 2);
    ASSERT_EQ(Trees().instances.size(), 1u);
    // The survivor is the tree just outside the circle, which shows that the bound is not widened
    // by a tolerance as large as 0.0001.
    EXPECT_FLOAT_EQ(Trees().instances[0].position.x, 0.5f + r + 0.0001f);
}

// Validation repairs a bad position but removes a tree whose prototype does not exist, and reports
// each missing index a single time however many trees use it.
TEST_F(TerrainTreeDataTest, ValidationClampsAndDropsMissingKindsLoggingEachIndexOnce)
{
    SetKinds(2);
    // Only prototypes 0 and 1 exist. Tree a is out of range in x and y, b and d share the missing
    // index 7, e names the missing index 5, and c needs no change.
    PlacedTree a = Tree(-0.2f, 0.5f, 0, 1.4f), b = Tree(0.1f, 0.1f, 7), c = Tree(0.3f, 0.3f, 0),
               d = Tree(0.4f, 0.4f, 7), e = Tree(0.6f, 0.6f, 5);
    for (const PlacedTree& t : {a, b, c, d, e})
        Trees().instances.PushBack(t);
    LogCapture log;
    Trees().ValidateInstances();
    ASSERT_EQ(Trees().instances.size(), 2u);
    // The x of -0.2 is clamped to 0 and the height of 1.4 to 1, while the z of 0.5 stays. The
    // survivors a and c keep their order.
    EXPECT_EQ(Trees().instances[0].position, Vector3(0, 1, 0.5f));
    EXPECT_FLOAT_EQ(Trees().instances[1].position.x, 0.3f);
    // Three trees are dropped but only two indices are missing. The message for 5 comes first
    // although 7 appears earlier in the list, so the reports follow the index and not the list.
    ASSERT_EQ(LogCapture::Records().size(), 2u);
    EXPECT_NE(LogCapture::Records()[0].message.find('5'), std::string::npos);
    EXPECT_NE(LogCapture::Records()[1].message.find('7'), std::string::npos);
    for (const LogCapture::Record& r : LogCapture::Records())
        EXPECT_EQ(r.context, asset);
}

TEST_F(TerrainTreeDataTest, SnapSetAndNotifyTellTheUsers)
{
    Heightmap& map = asset->GetHeightmap();
    map.SetSize(Vector3(10, 20, 10));
    std::vector<float> flat(33 * 33, 0.5f);
    map.SetHeights(0, 0, 33, 33, flat.data(), false);
    SetKinds(1);
    // One tree starts above the ground level of 0.5 and one below it, so snapping has to move
    // trees both ways.
    Trees().instances.PushBack(Tree(0.2f, 0.2f, 0, 0.9f));
    Trees().instances.PushBack(Tree(0.7f, 0.1f, 0, 0.0f));
    Heard().clear();
    Trees().SnapInstancesToHeightmap();
    for (const PlacedTree& t : Trees().instances)
        EXPECT_NEAR(t.position.y, 0.5f, 1e-4f);
    // Works on a copy, so that the change reaches the list only through SetInstance and its
    // notification.
    PlacedTree wider = Trees().instances[1];
    wider.widthScale = 3.0f;
    Trees().SetInstance(1, wider);
    EXPECT_FLOAT_EQ(Trees().instances[1].widthScale, 3.0f);
    // An index past the list changes nothing and tells nobody.
    Trees().SetInstance(2, wider);
    // A negative index is ignored just like one past the end.
    Trees().SetInstance(-1, wider);
    // Written straight into the list, which tells nobody; only one prototype exists, so the
    // validation below must drop this tree.
    Trees().instances[0].prototypeIndex = 4;
    Trees().ValidateAndNotify();
    EXPECT_EQ(Trees().instances.size(), 1u);
    // One entry each for the snap, the valid SetInstance and the validation. Snapping two trees
    // gives a single notification, and the two bad indices add none.
    EXPECT_EQ(Heard(), (std::vector<std::string>{"flags 2", "tree 1", "flags 2"}));
}

// Shortening the prototype list can leave instances pointing past its end, so SetPrototypes has to
// validate them as well.
TEST_F(TerrainTreeDataTest, NewPrototypesValidateRefreshAndNotify)
{
    SetKinds(3);
    // With the new list of one prototype, index 2 no longer exists and this tree goes; the tree of
    // prototype 0 stays.
    Trees().instances.PushBack(Tree(0.2f, 0.2f, 2));
    Trees().instances.PushBack(Tree(0.2f, 0.2f, 0));
    DynamicArray<TreeKind> kinds(MemoryCategory::Default);
    kinds.PushBack(TreeKind{0, 0.5f});
    Heard().clear();
    LogCapture log;
    Trees().SetPrototypes(kinds);
    EXPECT_EQ(Trees().instances.size(), 1u);
    EXPECT_EQ(Trees().GetPrototypeData().size(), 1u);
    // Only the prototype change is announced; the instance dropped along the way brings no
    // separate "flags 2".
    EXPECT_EQ(Heard(), (std::vector<std::string>{"flags 8"}));
    EXPECT_FALSE(Lines(2004).empty());
}

TEST_F(TerrainTreeDataTest, IgnoredPrefabScaleCountsOnlyWhenFlaggedAndLoadable)
{
    Entity* scaled = MakePrefab("Scaled");
    // Off by 0.001 on a single axis, which is already enough to count as scaled.
    scaled->GetComponent<Transform>()->SetLocalScale(Vector3(1, 1.001f, 1));
    Entity* plain = MakePrefab("Plain");
    Entity* tiny = MakePrefab("Tiny");
    // Within the scale tolerance.
    tiny->GetComponent<Transform>()->SetLocalScale(Vector3(1.000001f, 1, 1));
    // None of these four entries may count: no prefab, an id that should belong to no loaded
    // object, an unscaled prefab, and one whose scale is within tolerance.
    Trees().prototypes.PushBack(TreeKind{0, 1});
    Trees().prototypes.PushBack(TreeKind{987654, 1});
    Trees().prototypes.PushBack(TreeKind{plain->GetInstanceId(), 1});
    Trees().prototypes.PushBack(TreeKind{tiny->GetInstanceId(), 1});
    EXPECT_FALSE(Trees().HasIgnoredPrefabScale());
    Trees().ignorePrefabScale = 1;
    // The flag alone is not enough: the answer stays false until a prototype with a scaled prefab
    // joins the list.
    EXPECT_FALSE(Trees().HasIgnoredPrefabScale());
    Trees().prototypes.PushBack(TreeKind{scaled->GetInstanceId(), 1});
    EXPECT_TRUE(Trees().HasIgnoredPrefabScale());
    Trees().ignorePrefabScale = 0;
    EXPECT_FALSE(Trees().HasIgnoredPrefabScale());
}

TEST_F(TerrainTreeDataTest, UnsupportedOperationLogsAndChangesNothing)
{
    SetKinds(1);
    Trees().instances.PushBack(Tree(0.2f, 0.2f, 0));
    LogCapture log;
    Trees().LogUnsupportedOperation();
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    // Tests the lowest mode bit only; the other bits may hold anything.
    EXPECT_EQ(LogCapture::Records()[0].mode & 1u, 1u);
    EXPECT_EQ(Trees().instances.size(), 1u);
}

TEST_F(TerrainTreeDataTest, ScriptFormWithoutARuntimeHasNoObjectAndKeepsTheBend)
{
    // No script runtime runs here: no prefab has a managed object, and a null
    // managed object gives prefab 0.
    Entity* prefab = MakePrefab("P");
    const ScriptTreeKind script = TreeKindToScript(TreeKind{prefab->GetInstanceId(), 0.75f});
    EXPECT_EQ(script.prefab, nullptr);
    EXPECT_FLOAT_EQ(script.bendFactor, 0.75f);
    const TreeKind back = TreeKindFromScript(ScriptTreeKind{nullptr, 0.25f});
    EXPECT_EQ(back.prefab, 0);
    EXPECT_FLOAT_EQ(back.bendFactor, 0.25f);
}

} // namespace

// ---- stored form ------------------------------------------------------------------------------------

namespace
{

// The bytes of one stored instance: 36, in field order, colours as four bytes.
std::vector<uint8_t> StoredInstance(const PlacedTree& t, bool swapped, bool swapColours = false)
{
    // Six floats take bytes 0 to 23, the two colours 24 to 31 and the prototype index 32 to 35.
    // The swaps below rely on these offsets.
    StoredBytes e;
    for (float f : {t.position.x, t.position.y, t.position.z, t.widthScale, t.heightScale, t.rotation})
        e.Put(f);
    for (const PackedColor& c : {t.color, t.secondaryColor})
        e.Put<uint8_t>(c.r).Put<uint8_t>(c.g).Put<uint8_t>(c.b).Put<uint8_t>(c.a);
    e.Put<int32_t>(t.prototypeIndex);
    // Reverses the six floats and the index but skips offsets 24 and 28, since the colours are
    // single bytes without a byte order.
    if (swapped)
        for (size_t at : {0, 4, 8, 12, 16, 20, 32})
            std::reverse(e.data.begin() + long(at), e.data.begin() + long(at) + 4);
    // Reverses each colour as if it were one 32-bit word, which turns r, g, b, a into a, b, g, r.
    if (swapColours)
        for (size_t at : {24, 28})
            std::reverse(e.data.begin() + long(at), e.data.begin() + long(at) + 4);
    return e.data;
}

bool Contains(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle)
{
    // A plain byte search: it finds the sequence at any offset and does not say where.
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

TEST_F(TerrainTreeDataTest, TheListsAreStoredInEveryPassWithColoursInStoredOrder)
{
    PlacedTree tree = Tree(0.25f, 0.5f, 1, 0.75f);
    tree.widthScale = 2.0f, tree.heightScale = 3.0f, tree.rotation = 0.5f;
    tree.color = PackedColor{1, 2, 3, 4};
    tree.secondaryColor = PackedColor{5, 6, 7, 8};
    // Working data that must not reach the file: each reader below has to come back with 0 and not
    // 99.
    tree.scratchDistance = 99.0f;
    Trees().instances.PushBack(tree);
    Trees().prototypes.PushBack(TreeKind{0, 0.25f});
    Trees().prototypes.PushBack(TreeKind{0, 0.5f});
    const std::vector<uint8_t> bytes = WriteWith([&](auto& w) { asset->TransferWrite(w); });
    // Each list is stored as a 32-bit count followed by its elements, and the prototypes come
    // directly after the instances.
    StoredBytes counted;
    counted.Put<uint32_t>(1);
    std::vector<uint8_t> expected = counted.data;
    const std::vector<uint8_t> element = StoredInstance(tree, false);
    expected.insert(expected.end(), element.begin(), element.end());
    StoredBytes kinds;
    // Each prototype takes 16 bytes: its prefab reference as a 32-bit and a 64-bit number, both 0
    // for no prefab, and then the bend factor.
    kinds.Put<uint32_t>(2).Put<int32_t>(0).Put<int64_t>(0).Put(0.25f).Put<int32_t>(0).Put<int64_t>(0).Put(
        0.5f);
    expected.insert(expected.end(), kinds.data.begin(), kinds.data.end());
    EXPECT_TRUE(Contains(bytes, expected));

    // A file of the other byte order: every 32-bit value swapped, but the
    // colours are four single bytes and keep their order. The mirrored writer
    // swaps the colour words too; they are put back in stored order.
    std::vector<uint8_t> swapped = WriteWith<MirroredWriter>([&](auto& w) { asset->Transfer(w); });
    const std::vector<uint8_t> mirrored = StoredInstance(tree, true, true);
    const auto at = std::search(swapped.begin(), swapped.end(), mirrored.begin(), mirrored.end());
    // Without a match the copy below would write past the end of the buffer.
    ASSERT_NE(at, swapped.end());
    const std::vector<uint8_t> stored = StoredInstance(tree, true);
    // Both forms are 36 bytes long, so the patch overwrites the instance in place and nothing
    // after it moves.
    std::copy(stored.begin(), stored.end(), at);
    // Pass 0 reads the native bytes, pass 1 the patched bytes of the other order, and pass 2 goes
    // through the layout tree; all three must give the same result.
    for (int pass = 0; pass < 3; ++pass)
    {
        TerrainAsset* again = Make<TerrainAsset>();
        if (pass == 0)
            ReadWith(bytes, [&](auto& r) { again->TransferRead(r); });
        else if (pass == 1)
            ReadWith<SwappedBinaryReader>(
                swapped, [&](auto& r) { again->TransferReadSwapped(r); }, kTransferSwapBytes);
        else
            ReadThroughLayoutTree(*asset, *again);
        TerrainTreeData& read = again->GetTreeData();
        ASSERT_EQ(read.instances.size(), 1u) << pass;
        const PlacedTree& back = read.instances[0];
        EXPECT_EQ(back.position, tree.position) << pass;
        // Had a reader swapped the colour as a word, r would be 4 and a would be 1.
        EXPECT_EQ(back.color.r, 1) << pass;
        EXPECT_EQ(back.color.a, 4) << pass;
        EXPECT_EQ(back.secondaryColor.g, 6) << pass;
        EXPECT_EQ(back.prototypeIndex, 1) << pass;
        EXPECT_EQ(back.scratchDistance, 0.0f) << pass;
        ASSERT_EQ(read.prototypes.size(), 2u) << pass;
        EXPECT_FLOAT_EQ(read.prototypes[1].bendFactor, 0.5f) << pass;
        // Current data never ask for the prefab scale to be ignored.
        EXPECT_EQ(read.ignorePrefabScale, 0) << pass;
        DestroySceneObject(again);
    }
}

TEST_F(TerrainTreeDataTest, TheRemapperWritesPrefabsBackOnlyWhenAsked)
{
    Trees().prototypes.PushBack(TreeKind{31, 1});
    // Moves each id by 100, so a remapped prefab of 31 is easily told from an untouched one.
    struct Shift : ReferenceRemapFunction
    {
        InstanceId Remap(InstanceId id, uint32_t) override { return id + 100; }
    } shift;
    // The second argument decides whether results are stored: with false the prefab stays 31 even
    // though the function returns 131.
    ReferenceRemapper reading(0, false);
    reading.SetFunction(&shift);
    asset->TransferReferences(reading);
    EXPECT_EQ(Trees().prototypes[0].prefab, 31);
    ReferenceRemapper writing(0, true);
    writing.SetFunction(&shift);
    asset->TransferReferences(writing);
    EXPECT_EQ(Trees().prototypes[0].prefab, 131);
}

} // namespace

// ---- a stored element layout of its own ------------------------------------------------------------

namespace
{

// Detail data whose tree instances carry fewer fields, in another order: the
// layout-tree reader goes field by field and leaves the missing ones at
// their defaults.
struct ShortTree
{
    Vector3 position{0, 0, 0};
    int32_t index = 0;
    float widthScale = 0;
};
// Uses the same field names for the detail data and its tree list as the real asset, since the
// reader matches the two layouts by name.
class ShortTreeAsset : public Asset
{
    GANNET_CLASS(ShortTreeAsset, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    using Asset::Asset;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.SetVersion(1);
        if (pass.BeginComposite("m_DetailDatabase", "DetailDatabase", this, 1))
        {
            // The final check of the test below depends on this version number.
            pass.SetVersion(2);
            TransferArray(pass, trees, "m_TreeInstances", 20, 0,
                          [](Pass& p, ShortTree& tree)
                          {
                              // An element that cannot be opened is skipped, and EndComposite is
                              // called only after a successful begin.
                              if (!p.BeginComposite(kArrayElementFieldName, "TreeInstance", &tree, 0))
                                  return;
                              // The index goes first here but last in the full layout, so a reader
                              // relying on position instead of name would mix up the values.
                              TransferField(p, tree.index, "index");
                              TransferVector3(p, tree.position, "position");
                              TransferField(p, tree.widthScale, "widthScale");
                              p.EndComposite();
                          });
            pass.EndComposite();
        }
    }
    DynamicArray<ShortTree> trees{MemoryCategory::Default};
};
GANNET_DEFINE_TRANSFER_ENTRIES(ShortTreeAsset)

TEST_F(TerrainTreeDataTest, AnotherElementLayoutIsReadFieldByField)
{
    // Registers the type only if its id is still unknown, so that running the test again in the
    // same process does not register it twice.
    if (!FindTypeById(9322))
        RegisterClass<ShortTreeAsset>({9322, "ShortTreeAsset"});
    auto* old = Make<ShortTreeAsset>();
    // The two trees differ in each field, so values carried over from the neighbouring element
    // would show.
    old->trees.PushBack(ShortTree{Vector3(0.25f, 0.5f, 0.75f), 3, 2.0f});
    old->trees.PushBack(ShortTree{Vector3(0.5f, 0.0f, 0.5f), 1, 4.0f});
    // The kinds the instances name, which the short layout does not store:
    // reading drops instances of missing kinds.
    for (int i = 0; i < 4; ++i)
        Trees().prototypes.PushBack(TreeKind());
    ReadThroughLayoutTree(*old, *asset);
    // Both trees survive because the four prototypes added above cover indices 3 and 1.
    ASSERT_EQ(Trees().instances.size(), 2u);
    EXPECT_EQ(Trees().instances[0].position, Vector3(0.25f, 0.5f, 0.75f));
    EXPECT_EQ(Trees().instances[0].prototypeIndex, 3);
    EXPECT_FLOAT_EQ(Trees().instances[0].widthScale, 2.0f);
    // The height scale and the colours are absent from the short layout, so they must read as 0.
    EXPECT_EQ(Trees().instances[0].heightScale, 0.0f);
    EXPECT_EQ(Trees().instances[1].color.a, 0);
    EXPECT_FLOAT_EQ(Trees().instances[1].widthScale, 4.0f);
    // Version 2 detail data keep the prefab scale.
    EXPECT_EQ(Trees().ignorePrefabScale, 0);
}

} // namespace
