/*
 * Checks how the bindings of several clips are merged into one set, with one entry for each
 * distinct path and property and the varying transforms ahead of the constant ones. The index
 * tables, default values, schema entries and layer masks all follow that merged order. A test
 * makes clips whose curve values are counted by hand, passes their instance ids to a builder and
 * compares the tables with the expected slot numbers. The fixture does not keep the sets, so each
 * test frees what it builds.
 */
#include "animation/binding/BindingConstants.h"
#include "animation/binding/ClipBindingSet.h"
#include "animation/clips/ClipAsset.h"
#include "animation/definitions/EvaluationRecords.h"
#include "animation/pose/BodyChannelNames.h"
#include "animation/pose/ClipData.h"
#include "animation/pose/ValueArray.h"
#include "animation/pose/ValueExchange.h"
#include "core/hash/Crc32.h"

#include "../../object/EntityTestSupport.h"
#include "../pose/PoseTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The custom kind matters for Euler keys: one made with 14 ends up with 4 in the order table
// further down.
BindingKey TransformKey(uint32_t path, uint32_t attribute, uint8_t customKind = 0)
{
    BindingKey key;
    key.classId = kBindingTransformClassId;
    key.pathHash = path;
    key.attribute = attribute;
    key.customKind = customKind;
    return key;
}
// The path hash keeps its default, so these keys differ by class and attribute alone.
BindingKey Float(uint16_t classId, uint32_t attribute)
{
    BindingKey key;
    key.classId = classId;
    key.attribute = attribute;
    return key;
}

class ClipBindingSetTest : public EntityFixture
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClipAssetBaseClass();
        RegisterClipAssetClass();
    }
    void SetUp() override
    {
        EntityFixture::SetUp();
        BuildCrc32Table();
        // The parameter test hashes a channel name, so the names have to be ready before it asks
        // for one.
        BodyChannelNames::Initialize();
    }
    // A clip with the keys, `sampled` leading dense curve values and the
    // constants after them.
    ClipAsset* Clip(std::vector<BindingKey> keys, uint32_t sampled, std::vector<float> constants,
                    std::vector<std::pair<int32_t, int32_t>> channels = {})
    {
        ClipAsset* clip = MakeLoose<ClipAsset>();
        for (const BindingKey& key : keys)
            clip->bindingConstants.genericBindings.PushBack(key);
        PagedBlobAllocator& arena = clip->GetArena();
        ClipData* data = new (arena.Allocate(sizeof(ClipData), 16)) ClipData();
        CurveData* curves = NewEmptyCurveData(arena, 16);
        curves->dense.curveCount = sampled;
        RelativeArrayRef<float>(curves->constants, &arena).Resize(uint32_t(constants.size()));
        for (size_t i = 0; i < constants.size(); ++i)
            curves->constants[uint32_t(i)] = constants[i];
        data->curves.Set(curves);
        // One range for each curve value, sampled and constant alike.
        RelativeArrayRef<FloatPair>(data->valueRange, &arena).Resize(uint32_t(sampled + constants.size()));
        // A pair such as {3, 9} makes channel 3 read curve value 9, which counts toward the values
        // the clip needs.
        for (auto [channel, index] : channels)
            data->channelIndices[channel] = index;
        // The 1024 given here comes back as the first count in the statistics test.
        clip->SetClipDataRecord(data, 1024);
        return clip;
    }
    ClipBindingSet* Build(std::vector<ClipAsset*> clips, const ControllerDef* controller = nullptr)
    {
        ids.clear();
        // A null clip becomes an id that no clip is meant to have, which is how a test asks for an
        // unresolved clip. The ids live in a member, so a test can pass them to a builder again
        // afterwards.
        for (ClipAsset* clip : clips)
            ids.push_back(clip ? clip->GetInstanceId() : 123456);
        return controller ? BuildClipBindingSet(ids.data(), uint32_t(ids.size()), controller, allocator)
                          : BuildClipBindingSetWithoutController(ids.data(), uint32_t(ids.size()), allocator);
    }
    // Index table of one clip for one kind of value; block 0 holds the positions. An element is
    // the first curve value of that binding in the clip, or -1 if the clip lacks it.
    static const int16_t* Block(const ClipBindingSet& set, uint32_t clip, uint32_t block)
    {
        return static_cast<const int16_t*>(set.valueTable->targets[clip].blocks[block]);
    }

    CountingBlobAllocator allocator;
    std::vector<InstanceId> ids;
};
} // namespace

TEST_F(ClipBindingSetTest, ConstantPositionsShareOneValueAfterTheVaryingOnes)
{
    // Clip A: a sampled position of path 5, then constant positions of paths 7 and 9.
    ClipAsset* a = Clip({TransformKey(5, 1), TransformKey(7, 1), TransformKey(9, 1)}, 3, {1, 2, 3, 4, 5, 6});
    // Clip B: path 7 constant with the same value, path 9 sampled.
    ClipAsset* b = Clip({TransformKey(9, 1), TransformKey(7, 1)}, 3, {1, 2, 3});
    ClipBindingSet* set = Build({a, b});
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->transformBindingCount, 3u);
    // Paths 5 and 9 vary. Path 9 is constant in A, but being sampled in B is enough to make it
    // varying for the whole set.
    EXPECT_EQ(set->varyingTransformCount, 2u);
    EXPECT_EQ(set->transformBindings[0].pathHash, 5u);
    EXPECT_EQ(set->transformBindings[1].pathHash, 9u);
    EXPECT_EQ(set->transformBindings[2].pathHash, 7u) << "the constant one after every varying position";
    // Three floats are one position: both clips hold 1, 2, 3 for path 7, and it is stored once.
    ASSERT_EQ(set->defaultValueCount, 3u);
    EXPECT_EQ(std::vector<float>(set->defaultValues, set->defaultValues + 3), (std::vector<float>{1, 2, 3}));
    // The index tables: A feeds all three, B paths 9 and 7.
    const int16_t* positionsA = Block(*set, 0, 0);
    const int16_t* positionsB = Block(*set, 1, 0);
    // The columns are paths 5, 9 and 7. In A these start at curve values 0, 6 and 3; B has no path
    // 5, samples path 9 at 0 and holds path 7 at 3.
    EXPECT_EQ(std::vector<int16_t>(positionsA, positionsA + 3), (std::vector<int16_t>{0, 6, 3}));
    EXPECT_EQ(std::vector<int16_t>(positionsB, positionsB + 3), (std::vector<int16_t>{-1, 0, 3}));
    // Needed curve values reach past the last value of a varying binding: in A
    // that is path 9, constant there but sampled in B.
    EXPECT_EQ(set->valueTable->targets[0].word, 9u);
    // In B only path 9 at values 0 to 2 is varying, so 3 values are enough; its constant for path
    // 7 is already among the defaults. In A path 9 ends at 6 + 3 = 9.
    EXPECT_EQ(set->valueTable->targets[1].word, 3u);
    ASSERT_NE(set->valueTable->schema, nullptr);
    EXPECT_EQ(set->valueTable->schema->entries.count, 3u);
    EXPECT_EQ(set->valueTable->schema->entries[2].id, 7u);
    EXPECT_EQ(set->valueTable->schema->entries[2].type, uint32_t(kValuePosition));
    FreeClipBindingSet(set, allocator);
    EXPECT_TRUE(allocator.live.empty());
}

TEST_F(ClipBindingSetTest, ConstantValuesThatDifferMakeTheValueVarying)
{
    // Neither clip has sampled values. The last component differs, 1 against 2, so there is no
    // common value to store and the default array stays null.
    ClipAsset* a = Clip({TransformKey(7, 3)}, 0, {1, 1, 1});
    ClipAsset* b = Clip({TransformKey(7, 3)}, 0, {1, 1, 2});
    ClipBindingSet* set = Build({a, b});
    EXPECT_EQ(set->varyingTransformCount, 1u);
    EXPECT_EQ(set->defaultValueCount, 0u);
    EXPECT_EQ(set->defaultValues, nullptr);
    FreeClipBindingSet(set, allocator);
}

TEST_F(ClipBindingSetTest, RotationAndEulerOfOnePathAreOneValue)
{
    ClipAsset* a = Clip({TransformKey(4, 2)}, 4, {});
    // The position takes values 0 to 2, so the Euler angles of path 4 start at 3, and 6 values are
    // needed in all.
    ClipAsset* b = Clip({TransformKey(1, 1), TransformKey(4, 4, 14)}, 6, {});
    ClipBindingSet* set = Build({a, b});
    // One position for path 1 and one rotation shared by both forms of path 4. Each clip fills the
    // index table of its own form and leaves -1 in the other.
    ASSERT_EQ(set->transformBindingCount, 2u);
    EXPECT_EQ(set->valueTable->schema->entries.count, 2u);
    enum { kPositions, kRotations, kEulers, kOrders };
    EXPECT_EQ(Block(*set, 0, kRotations)[0], 0);
    EXPECT_EQ(Block(*set, 0, kEulers)[0], -1);
    EXPECT_EQ(Block(*set, 1, kRotations)[0], -1);
    EXPECT_EQ(Block(*set, 1, kEulers)[0], 3);
    EXPECT_EQ(Block(*set, 1, kOrders)[0], 4);
    EXPECT_EQ(Block(*set, 0, kOrders)[0], 0);
    FreeClipBindingSet(set, allocator);
}

TEST_F(ClipBindingSetTest, ParametersSpecialChannelAndLayerMasks)
{
    // A controller of two layers, the second masking path 5 out, and two parameters.
    ValueArraySchema* parameters = ValueArraySchema::Create(kValueFloat, 2, allocator);
    parameters->entries[0].id = 900;
    parameters->entries[1].id = 901;
    LayerDef* open = LayerDef::Create(0, 0, allocator);
    LayerDef* masked = LayerDef::Create(0, 0, allocator);
    NodeMask* nodeMask = new (allocator.Allocate(sizeof(NodeMask), 4)) NodeMask();
    RelativeArrayRef<NodeMaskEntry>(nodeMask->entries, &allocator).Resize(2);
    nodeMask->entries[0] = {5, 0.0f};
    nodeMask->entries[1] = {6, 1.0f};
    masked->nodeMask.Set(nodeMask);
    const LayerDef* layers[2] = {open, masked};
    ControllerDef* controller = ControllerDef::Create(2, layers, 0, nullptr, parameters, nullptr, allocator);

    const uint32_t special = CRC32OfString(BodyChannelNames::GetName(43));
    // Two positions and three floats: 3 + 3 + 1 + 1 + 1 = 9 sampled values.
    ClipAsset* clip =
        Clip({TransformKey(5, 1), TransformKey(6, 1), Float(23, 77), Float(95, 901), Float(23, special)}, 9, {});
    ClipBindingSet* set = Build({clip}, controller);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->floatKeyCount, 3u);
    BoundValueTable& table = *set->valueTable;
    // Floats in key order: class 23 (attribute 77, then the special channel), class 95.
    EXPECT_EQ(table.indices[0], -1);
    EXPECT_EQ(table.indices[1], int32_t(2)) << "the parameter a class-95 float drives";
    // Keys of one class sort by attribute, so the channel's place depends on whether its name hash
    // is below 77.
    const int32_t specialIndex = special < 77u ? 0 : 1;
    EXPECT_EQ(table.pair[0], specialIndex);
    EXPECT_EQ(table.pair[1], 4);
    ASSERT_EQ(table.maskCount, 2u);
    // One mask for each layer. The first layer has no node mask and therefore writes everything.
    ValueArrayMask& all = *table.masks[0];
    ValueArrayMask& some = *table.masks[1];
    EXPECT_EQ(all.positions[0], 1);
    EXPECT_EQ(all.positions[1], 1);
    EXPECT_EQ(some.positions[0], 0) << "weight 0 excludes path 5";
    EXPECT_EQ(some.positions[1], 1);
    for (uint32_t f = 0; f < 3; ++f)
        EXPECT_EQ(some.floats[f], 1) << "floats are always written";
    FreeClipBindingSet(set, allocator);
    // The ids still hold the clip from above, so the null controller alone is the reason for the
    // null result.
    EXPECT_EQ(BuildClipBindingSet(ids.data(), 1, nullptr, allocator), nullptr) << "no runtime data, no set";
}

TEST_F(ClipBindingSetTest, FillLayerMaskTable)
{
    ValueArraySchema* schema = ValueArraySchema::Create(kValuePosition, 3, allocator);
    schema->entries[0] = {5, kValuePosition, 0};
    schema->entries[1] = {0, kValuePosition, 1};
    schema->entries[2] = {6, kValuePosition, 2};
    ValueArrayMask* mask = CreateValueArrayMask(*schema, allocator);
    NodeMask& list = *new (allocator.Allocate(sizeof(NodeMask), 4)) NodeMask();
    RelativeArrayRef<NodeMaskEntry>(list.entries, &allocator).Resize(1);
    // Only id 6 is listed, and 0.5 is enough to include it. Id 5 is excluded just by being absent
    // from the list.
    list.entries[0] = {6, 0.5f};
    FillLayerMask(*schema, &list, *mask);
    EXPECT_EQ(mask->positions[0], 0);
    EXPECT_EQ(mask->positions[1], 1) << "value id 0 matches any positive pair";
    EXPECT_EQ(mask->positions[2], 1);
    // The same mask is filled again, so element 0 has to go from 0 back to 1; old contents must
    // not survive.
    FillLayerMask(*schema, nullptr, *mask);
    EXPECT_EQ(mask->positions[0], 1) << "no list writes every value";
}

TEST_F(ClipBindingSetTest, UnresolvedAndRefusedClipsContributeNothing)
{
    // The keys use 3 + 1 = 4 values, but channel 3 points at value 9, so the clip needs 9 + 1 =
    // 10.
    ClipAsset* good = Clip({TransformKey(5, 1), Float(23, 1)}, 4, {}, {{3, 9}});
    // Its bindings take 4 curve values but it has 2.
    ClipAsset* short_ = Clip({TransformKey(5, 2)}, 2, {});
    LogCapture log;
    ClipBindingSet* set = Build({good, nullptr, short_});
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->valueTable->targets[0].target, good);
    EXPECT_EQ(set->valueTable->targets[0].word, 10u) << "the channel words count: channel index 9";
    // Both clips keep their places in the table with empty targets, so clip indices still match
    // the ids passed in.
    for (uint32_t i : {1u, 2u})
    {
        EXPECT_EQ(set->valueTable->targets[i].target, nullptr) << i;
        EXPECT_EQ(set->valueTable->targets[i].word, 0u) << i;
        for (void* block : set->valueTable->targets[i].blocks)
            EXPECT_EQ(block, nullptr) << i;
    }
    EXPECT_EQ(set->transformBindingCount, 1u);
    // One position and one float, both from the good clip; the rotation of the refused clip was
    // not merged in.
    EXPECT_EQ(set->valueTable->schema->entries.count, 2u);
    // Only the refused clip is reported. The id that resolves to nothing passes without a message.
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].context, short_);
    EXPECT_TRUE(LogCapture::Records()[0].mode & 1u);
    FreeClipBindingSet(set, allocator);

    // More curve values than a 16-bit index reaches.
    ClipAsset* huge = Clip({Float(23, 1)}, kMaxClipCurveValues + 1, {});
    ClipBindingSet* none = Build({huge});
    EXPECT_EQ(none->valueTable->targets[0].target, nullptr);
    EXPECT_EQ(none->floatKeyCount, 0u);
    FreeClipBindingSet(none, allocator);
    EXPECT_TRUE(allocator.live.empty());
}

TEST_F(ClipBindingSetTest, StatisticsCountEveryKind)
{
    BindingKey body = Float(95, 3);
    body.customKind = kBodyChannelCustomKind;
    BindingKey object = Float(23, 8);
    object.isObjectCurve = 1;
    // The keys need 3 + 4 + 3 + 3 + 1 + 1 + 1 = 16 values, which matches the 10 sampled and 6
    // constant ones.
    ClipAsset* clip = Clip({TransformKey(1, 1), TransformKey(1, 2), TransformKey(2, 4), TransformKey(3, 3), body, Float(23, 9),
                            object},
                           10, {0, 0, 0, 0, 0, 0});
    const ClipBindingStatistics stats = GetClipBindingStatistics(*clip);
    // After the size come seven ones, one for each kind of key in the clip, then 16 values in
    // total, 6 constant and 10 sampled.
    const std::vector<int32_t> expected = {1024, 1, 1, 1, 1, 1, 1, 1, 16, 6, 10, 0};
    EXPECT_EQ(std::vector<int32_t>(stats.counts, stats.counts + 12), expected);
    // This clip never received a data record, and its counts must all be 0, the size included.
    ClipAsset* empty = MakeLoose<ClipAsset>();
    const ClipBindingStatistics none = GetClipBindingStatistics(*empty);
    for (int32_t count : none.counts)
        EXPECT_EQ(count, 0);
}
