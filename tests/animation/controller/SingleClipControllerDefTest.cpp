/*
 * Builds a controller definition around one named clip and checks the records inside, then
 * releases it and checks the order in which the blocks come back. The first test hands in a value
 * table with defaults, the second passes null for both. The fixture's allocator counts live blocks
 * and lists freed ones, so a test can read the controller first, release it, and then compare the
 * remembered addresses with that list. Clips come from the fixture, which registers their class.
 */
#include "animation/controller/SingleClipControllerDef.h"
#include "animation/definitions/BlendTreeDefinitions.h"
#include "animation/definitions/DefinitionConstants.h"
#include "animation/definitions/StateMachineRecords.h"
#include "animation/pose/AnimatorBlobAllocators.h"
#include "animation/pose/ValueArray.h"
#include "core/hash/Crc32.h"

#include "../../object/EntityTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
class NamedThing : public Asset
{
    GANNET_CLASS(NamedThing, Asset)
public:
    using Asset::Asset;
};
constexpr int32_t kNamedThingId = 333;

// The heap allocator, with the order in which blocks come back.
class OrderedBlobAllocator final : public BlobAllocator
{
public:
    void* Allocate(uint32_t size, uint32_t alignment) override
    {
        void* block = GetHeapBlobAllocator().Allocate(size, alignment);
        // A failed allocation hands out no block, so it must not raise the count that the tests
        // expect to return to 0.
        if (block)
            ++live;
        return block;
    }
    void Deallocate(void* block) override
    {
        // Null is ignored before the bookkeeping; otherwise it would lower the count and enter the
        // list as a freed block.
        if (!block)
            return;
        --live;
        freed.push_back(block);
        GetHeapBlobAllocator().Deallocate(block);
    }
    size_t FreedAt(const void* block) const
    {
        // The result is the position in the order of release. A block that was never freed gives
        // `freed.size()`, which is larger than the position of a freed block.
        return size_t(std::find(freed.begin(), freed.end(), block) - freed.begin());
    }
    int live = 0;
    std::vector<void*> freed;
};

class SingleClipControllerDefTest : public EntityFixture
{
protected:
    void RegisterMoreClasses() override { RegisterClass<NamedThing>({kNamedThingId, "NamedThing"}); }
    NamedThing* Clip(const char* name)
    {
        NamedThing* clip = MakeLoose<NamedThing>();
        clip->SetName(name);
        return clip;
    }
    OrderedBlobAllocator allocator;
};
} // namespace

TEST_F(SingleClipControllerDefTest, OneLayerOneMachineOneStateOneLeaf)
{
    // The source table and defaults live in an allocator of their own, so `allocator.live` counts
    // just what the build under test took.
    OrderedBlobAllocator values;
    ValueArraySchema* table = ValueArraySchema::Create(kValueFloat, 2, values);
    table->entries[0].id = 11;
    table->entries[1].id = 12;
    ValueArray* defaults = CreateValueArray(*table, values);
    defaults->floats[1] = 0.25f;

    ControllerDef* root = BuildSingleClipControllerDef(*Clip("Walk"), table, defaults, allocator);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->layers.count, 1u);
    ASSERT_EQ(root->stateMachines.count, 1u);
    const LayerDef& layer = *root->layers[0].Get();
    EXPECT_EQ(layer.stateMachineIndex, 0u);
    EXPECT_EQ(layer.trackIndex, 0u);
    EXPECT_EQ(layer.humanoidPartMask[0], 0xFFFFFFFFu);
    EXPECT_EQ(layer.humanoidPartMask[1], 0xFFFFFFFFu);
    // Together the three words have 32 + 32 + 2 = 66 bits set, the low ones first.
    EXPECT_EQ(layer.humanoidPartMask[2], 0x3u);
    EXPECT_EQ(layer.nodeMask.Get(), nullptr);
    EXPECT_EQ(layer.nameId, 0u);
    EXPECT_EQ(layer.initialWeight, 1.0f);

    const StateMachineDef& machine = *root->stateMachines[0].Get();
    EXPECT_EQ(machine.initialState, 0);
    EXPECT_EQ(machine.trackCount, 1u);
    EXPECT_EQ(machine.globalTransitions.count, 0u);
    EXPECT_EQ(machine.junctions.count, 0u);
    ASSERT_EQ(machine.states.count, 1u);
    const StateDef& state = *machine.states[0].Get();
    // The state's name, path and full path all carry the hash of the bare clip name; no layer or
    // machine name is put in front.
    const uint32_t hash = CRC32OfString("Walk");
    EXPECT_EQ(state.nameId, hash);
    EXPECT_EQ(state.pathId, hash);
    EXPECT_EQ(state.fullPathId, hash);
    EXPECT_EQ(state.tagId, 0u);
    EXPECT_EQ(state.transitions.count, 0u);
    EXPECT_EQ(state.speed, kDefaultStateSpeed);
    EXPECT_EQ(state.clipOutputFlag, 1);
    EXPECT_EQ(state.clipPlayerFlag, 1);
    EXPECT_EQ(state.keepUnanimatedValues, 1);
    EXPECT_EQ(state.mirror, 0);

    const BlendTreeDef* tree = StateDef::GetBlendTree(state, 0);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->nodes.count, 1u);
    const BlendNodeDef& leaf = *tree->nodes[0].Get();
    EXPECT_EQ(leaf.blendType, 0u);
    EXPECT_EQ(leaf.xParameterId, kNoBlendParameter);
    EXPECT_EQ(leaf.yParameterId, kNoBlendParameter);
    EXPECT_EQ(leaf.childIndices.count, 0u);
    EXPECT_EQ(leaf.clipIndex, 0u);
    EXPECT_EQ(leaf.durationScale, kFullWeight);

    // The parameter table is a copy; the defaults are the clip's.
    const ValueArraySchema& parameters = *root->parameterTable.Get();
    ASSERT_NE(&parameters, table);
    ASSERT_EQ(parameters.entries.count, 2u);
    EXPECT_EQ(parameters.entries[1].id, 12u);
    const ValueArray& stored = *root->defaultValues.Get();
    ASSERT_EQ(stored.floats.count, 2u);
    EXPECT_EQ(stored.floats[1], 0.25f);

    // Released in the order blend tree, state, machine, layer, defaults, table, root.
    const void* order[] = {tree, &state, &machine, &layer, &stored, &parameters, root};
    ReleaseSingleClipControllerDef(root, allocator);
    // Seven addresses give six comparisons of neighbours. They are compared as addresses and never
    // read, because the blocks are gone by now.
    for (size_t i = 1; i < std::size(order); ++i)
        EXPECT_LT(allocator.FreedAt(order[i - 1]), allocator.FreedAt(order[i])) << i;
    // A root that was never freed would still pass the loop, since its position would be the
    // list's size and so larger than the others. This line rules that out.
    EXPECT_LT(allocator.FreedAt(root), allocator.freed.size());
    EXPECT_EQ(allocator.live, 0);
    // The release above left the caller's defaults and table alone, so the caller frees them here,
    // through the allocator they came from.
    FreeValueArray(defaults, values);
    ValueArraySchema::Destroy(table, values);
    EXPECT_EQ(values.live, 0);
}

TEST_F(SingleClipControllerDefTest, AClipWithoutAValueTableAndClipsOfOneName)
{
    ControllerDef* first = BuildSingleClipControllerDef(*Clip("Idle"), nullptr, nullptr, allocator);
    ControllerDef* second = BuildSingleClipControllerDef(*Clip("Idle"), nullptr, nullptr, allocator);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Without a source table the controller still links an empty table and an empty set of
    // defaults, so both can be dereferenced.
    EXPECT_EQ(first->parameterTable.Get()->entries.count, 0u);
    const ValueArray& defaults = *first->defaultValues.Get();
    EXPECT_EQ(defaults.positions.count + defaults.quaternions.count + defaults.scales.count + defaults.floats.count +
                  defaults.integers.count + defaults.booleans.count,
              0u);
    const StateDef& a = *first->stateMachines[0].Get()->states[0].Get();
    const StateDef& b = *second->stateMachines[0].Get()->states[0].Get();
    EXPECT_EQ(a.nameId, b.nameId);
    EXPECT_EQ(a.pathId, b.pathId);
    EXPECT_EQ(a.fullPathId, b.fullPathId);

    ReleaseSingleClipControllerDef(first, allocator);
    ReleaseSingleClipControllerDef(second, allocator);
    // Releasing null is allowed and must leave the live count at 0.
    ReleaseSingleClipControllerDef(nullptr, allocator);
    EXPECT_EQ(allocator.live, 0);
}
