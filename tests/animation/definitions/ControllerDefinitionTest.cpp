/*
 * Checks the memory form of controller definitions: relative links, array resizing, record sizes
 * and offsets, creation defaults, value tables and name hashes, and finally a whole controller. A
 * bump allocator over dirty memory shows which bytes creation really writes. `BuildController`
 * assembles its records from the leaves up, linking each parent to children that already exist.
 * That controller is then queried for motions and timing, walked by a visitor that records each
 * block, and released either record by record or with the pages of an arena.
 */
#include "../pose/PoseTestSupport.h"
#include "animation/definitions/ControllerDefinition.h"
#include "animation/definitions/DefinitionConstants.h"
#include "animation/definitions/HashParameterName.h"
#include "animation/pose/AnimatorBlobAllocators.h"
#include "animation/pose/PagedBlobAllocator.h"
#include "core/hash/Crc32.h"
#include "core/memory/AnimationWindow.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

namespace
{

// Blocks cut from one buffer filled with 0xCD, so that zeroing shows; frees are counted.
class DirtyBlobAllocator final : public BlobAllocator
{
public:
    DirtyBlobAllocator() { std::memset(m_Buffer, 0xCD, sizeof(m_Buffer)); }
    void* Allocate(uint32_t size, uint32_t alignment) override
    {
        // Rounds the fill level up to the alignment, which must be a power of two: 5 with
        // alignment 4 becomes (5 + 3) & ~3 = 8. The buffer itself starts on a 16-byte boundary, so
        // aligned offsets give aligned addresses up to 16.
        m_Used = (m_Used + alignment - 1) & ~size_t(alignment - 1);
        void* block = m_Buffer + m_Used;
        m_Used += size;
        ++allocations;
        lastAlignment = alignment;
        // The fill level has already moved when the limit is checked. After one request that does
        // not fit, later ones fail as well, and the failed request is still counted.
        return m_Used <= sizeof(m_Buffer) ? block : nullptr;
    }
    // Memory is never reused, so a second allocation is certain to have a different address and
    // still holds the 0xCD fill.
    void Deallocate(void*) override { ++deallocations; }

    int allocations = 0;
    int deallocations = 0;
    uint32_t lastAlignment = 0;

private:
    alignas(16) unsigned char m_Buffer[4096];
    size_t m_Used = 0;
};


TEST(ControllerDefinitionLinks, ALinkStoresTheSignedDistanceFromItsOwnWord)
{
    // The links have a fixed size of 4 bytes and do not grow with the platform's pointers; an
    // array is a count plus one link.
    static_assert(sizeof(RelativePointer<int>) == 4);
    static_assert(sizeof(RelativeArray<int>) == 8);
    struct Block
    {
        int before = 0;
        RelativePointer<int> link;
        int after = 0;
    } block;
    EXPECT_TRUE(block.link.IsNull());
    EXPECT_EQ(block.link.Get(), nullptr);
    block.link.Set(&block.after);
    // The distance is counted in bytes from the link itself, so the int directly behind it is at 4
    // and the one before it at -4. It can stay valid only while link and target keep their
    // distance, as when the whole block moves together.
    EXPECT_EQ(block.link.offset, 4);
    EXPECT_EQ(block.link.Get(), &block.after);
    block.link.Set(&block.before);
    EXPECT_EQ(block.link.offset, -4);
    EXPECT_EQ(block.link.Get(), &block.before);
    block.link.Set(nullptr);
    // Offset 0 stands for null, which also means that a link cannot point to itself.
    EXPECT_EQ(block.link.offset, 0);

    RelativeArray<uint32_t> empty;
    EXPECT_EQ(empty.count, 0u);
    EXPECT_TRUE(empty.data.IsNull());
    EXPECT_EQ(empty.begin(), empty.end());
}

// Resize of one element kind: count 0 is null without a block; otherwise a
// block at the kind's alignment; zeroed kinds read 0; the old block stays.
template <class T> void CheckResize(const char* name, uint32_t alignment, bool zeroed)
{
    SCOPED_TRACE(name);
    DirtyBlobAllocator allocator;
    RelativeArray<T> array;
    RelativeArrayRef<T> ref(array, &allocator);
    // A size of zero must not touch the allocator, and it leaves the link null.
    ASSERT_TRUE(ref.Resize(0));
    EXPECT_EQ(array.count, 0u);
    EXPECT_TRUE(array.data.IsNull());
    EXPECT_EQ(allocator.allocations, 0);

    ASSERT_TRUE(ref.Resize(3));
    EXPECT_EQ(array.count, 3u);
    EXPECT_EQ(allocator.lastAlignment, alignment);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(array.data.Get()) % alignment, 0u);
    // Kinds passed with false carry no promise about their contents, so their users must write
    // every element before reading it.
    if (zeroed)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(array.data.Get());
        for (size_t i = 0; i < 3 * sizeof(T); ++i)
            ASSERT_EQ(bytes[i], 0) << "byte " << i;
    }
    const T* first = array.data.Get();
    // Even a smaller size takes a new block instead of reusing the old one. With an allocator that
    // tracks blocks the old one would stay live unreachable, so an array should be sized once or
    // its old block freed by the caller.
    ASSERT_TRUE(ref.Resize(2));
    EXPECT_NE(array.data.Get(), first);
    EXPECT_EQ(allocator.deallocations, 0);
}

TEST(ControllerDefinitionLinks, ResizeEveryElementKind)
{
    CheckResize<RelativePointer<StateDef>>("record slots", 4, true);
    CheckResize<uint32_t>("u32", 4, true);
    CheckResize<float>("f32", 4, true);
    CheckResize<uint8_t>("bytes", 4, true);
    CheckResize<Vector2>("Vector2", 4, false);
    CheckResize<NodeMaskEntry>("NodeMaskEntry", 4, true);
    CheckResize<RelativeArray<uint32_t>>("neighbour lists", 4, true);
    // The 16-byte vectors need their own alignment; the other kinds get by with 4.
    CheckResize<Float4>("16-byte vectors", 16, false);
    CheckResize<ValueSchemaEntry>("12-byte records", 4, false);
}

// Pins the layout of each record, so that a field added, widened or moved is reported by name.
// Padding is part of it: the last flag of `LayerDef` sits at 37, and the size is rounded up to 40
// to keep the record a multiple of 4.
TEST(ControllerDefinitionRecords, SizesAndFieldOffsets)
{
    struct Case
    {
        const char* field;
        size_t actual, expected;
    };
#define GANNET_SIZE(T, n) {#T, sizeof(T), n}
// The stringised names become the failure text, for example "LayerDef.trackIndex".
#define GANNET_AT(T, f, n) {#T "." #f, offsetof(T, f), n}
    const Case cases[] = {
        GANNET_SIZE(ControllerDef, 24),
        GANNET_AT(ControllerDef, stateMachines, 8),
        GANNET_AT(ControllerDef, parameterTable, 16),
        GANNET_AT(ControllerDef, defaultValues, 20),
        GANNET_SIZE(LayerDef, 40),
        GANNET_AT(LayerDef, trackIndex, 4),
        GANNET_AT(LayerDef, humanoidPartMask, 8),
        GANNET_AT(LayerDef, nodeMask, 20),
        GANNET_AT(LayerDef, nameId, 24),
        GANNET_AT(LayerDef, mixMode, 28),
        GANNET_AT(LayerDef, initialWeight, 32),
        GANNET_AT(LayerDef, limbGoalPass, 36),
        GANNET_AT(LayerDef, drivesTiming, 37),
        GANNET_SIZE(NodeMask, 8),
        GANNET_SIZE(NodeMaskEntry, 8),
        GANNET_AT(NodeMaskEntry, weight, 4),
        GANNET_SIZE(StateMachineDef, 32),
        GANNET_AT(StateMachineDef, globalTransitions, 8),
        GANNET_AT(StateMachineDef, junctions, 16),
        GANNET_AT(StateMachineDef, initialState, 24),
        GANNET_AT(StateMachineDef, trackCount, 28),
        GANNET_SIZE(StateDef, 64),
        GANNET_AT(StateDef, blendTreeOfTrack, 8),
        GANNET_AT(StateDef, blendTrees, 16),
        GANNET_AT(StateDef, nameId, 24),
        GANNET_AT(StateDef, pathId, 28),
        GANNET_AT(StateDef, fullPathId, 32),
        GANNET_AT(StateDef, tagId, 36),
        GANNET_AT(StateDef, speedScaleParameterId, 40),
        GANNET_AT(StateDef, mirrorSwitchParameterId, 44),
        GANNET_AT(StateDef, phaseParameterId, 48),
        GANNET_AT(StateDef, speed, 52),
        GANNET_AT(StateDef, phaseOffset, 56),
        GANNET_AT(StateDef, clipOutputFlag, 60),
        GANNET_AT(StateDef, keepUnanimatedValues, 61),
        GANNET_AT(StateDef, clipPlayerFlag, 62),
        GANNET_AT(StateDef, mirror, 63),
        GANNET_SIZE(TransitionDef, 48),
        GANNET_AT(TransitionDef, targetStateIndex, 8),
        GANNET_AT(TransitionDef, pathId, 12),
        GANNET_AT(TransitionDef, nameId, 16),
        GANNET_AT(TransitionDef, userId, 20),
        GANNET_AT(TransitionDef, duration, 24),
        GANNET_AT(TransitionDef, offset, 28),
        GANNET_AT(TransitionDef, leaveTime, 32),
        GANNET_AT(TransitionDef, usesLeaveTime, 36),
        GANNET_AT(TransitionDef, durationInSeconds, 37),
        GANNET_AT(TransitionDef, interruptSource, 40),
        GANNET_AT(TransitionDef, interruptInOrder, 44),
        GANNET_AT(TransitionDef, allowsSelfTarget, 45),
        GANNET_SIZE(ConditionDef, 16),
        GANNET_AT(ConditionDef, parameterId, 4),
        GANNET_AT(ConditionDef, threshold, 8),
        GANNET_AT(ConditionDef, leaveTime, 12),
        GANNET_SIZE(JunctionDef, 16),
        GANNET_AT(JunctionDef, fullPathId, 8),
        GANNET_AT(JunctionDef, atEntry, 12),
        GANNET_SIZE(JunctionRouteDef, 12),
        GANNET_AT(JunctionRouteDef, conditions, 4),
        GANNET_SIZE(BlendTreeDef, 8),
        GANNET_SIZE(BlendNodeDef, 48),
        GANNET_AT(BlendNodeDef, xParameterId, 4),
        GANNET_AT(BlendNodeDef, yParameterId, 8),
        GANNET_AT(BlendNodeDef, childIndices, 12),
        GANNET_AT(BlendNodeDef, linearData, 20),
        GANNET_AT(BlendNodeDef, planarData, 24),
        GANNET_AT(BlendNodeDef, weightedData, 28),
        GANNET_AT(BlendNodeDef, clipIndex, 32),
        GANNET_AT(BlendNodeDef, durationScale, 36),
        GANNET_AT(BlendNodeDef, phaseOffset, 40),
        GANNET_AT(BlendNodeDef, mirror, 44),
        GANNET_SIZE(LinearBlendDef, 8),
        GANNET_SIZE(PlanarBlendDef, 40),
        GANNET_AT(PlanarBlendDef, childLengths, 8),
        GANNET_AT(PlanarBlendDef, pairDirections, 16),
        GANNET_AT(PlanarBlendDef, pairFactors, 24),
        GANNET_AT(PlanarBlendDef, adjacency, 32),
        GANNET_SIZE(WeightedBlendDef, 12),
        GANNET_AT(WeightedBlendDef, normalize, 8),
        GANNET_SIZE(ValueArraySchema, 8),
        GANNET_SIZE(ValueSchemaEntry, 12),
        GANNET_AT(ValueSchemaEntry, type, 4),
        GANNET_AT(ValueSchemaEntry, index, 8),
        GANNET_SIZE(ValueArray, 48),
        GANNET_AT(ValueArray, quaternions, 8),
        GANNET_AT(ValueArray, scales, 16),
        GANNET_AT(ValueArray, floats, 24),
        GANNET_AT(ValueArray, integers, 32),
        GANNET_AT(ValueArray, booleans, 40),
    };
#undef GANNET_SIZE
#undef GANNET_AT
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.field;
}

TEST(ControllerDefinitionRecords, CreationDefaults)
{
    // The memory starts as 0xCD, so each default checked below must have been written by the
    // create function and cannot be a lucky zero.
    DirtyBlobAllocator allocator;
    LayerDef* layer = LayerDef::Create(2, 1, allocator);
    EXPECT_EQ(allocator.lastAlignment, 4u);
    // The arguments are the state machine first and the track second; the values 2 and 1 differ so
    // that a swap would show.
    EXPECT_EQ(layer->stateMachineIndex, 2u);
    EXPECT_EQ(layer->trackIndex, 1u);
    // A new layer covers no humanoid parts. Whoever builds one has to set the mask bits it needs.
    EXPECT_EQ(layer->humanoidPartMask[0] | layer->humanoidPartMask[1] | layer->humanoidPartMask[2], 0u);
    EXPECT_TRUE(layer->nodeMask.IsNull());
    EXPECT_EQ(layer->mixMode, 0);
    EXPECT_EQ(layer->limbGoalPass, 1);
    EXPECT_EQ(layer->drivesTiming, 0);

    StateDef* state = CreateStateDef(allocator);
    EXPECT_EQ(allocator.lastAlignment, 4u);
    // The speed starts at its named default and not at zero, so a state needs more than zeroed
    // memory.
    EXPECT_EQ(state->speed, kDefaultStateSpeed);
    EXPECT_EQ(state->phaseOffset, 0.0f);
    EXPECT_EQ(state->clipOutputFlag, 1);
    EXPECT_EQ(state->keepUnanimatedValues, 1);
    EXPECT_EQ(state->clipPlayerFlag, 0);
    EXPECT_EQ(state->mirror, 0);
    // The counts are unsigned, so one sum of zero covers the three arrays.
    EXPECT_EQ(state->transitions.count + state->blendTreeOfTrack.count + state->blendTrees.count, 0u);
    EXPECT_TRUE(state->transitions.data.IsNull() && state->blendTrees.data.IsNull());
    EXPECT_EQ(state->nameId | state->pathId | state->fullPathId | state->tagId | state->speedScaleParameterId, 0u);

    TransitionDef* transition = CreateTransitionDef(allocator);
    EXPECT_EQ(transition->duration, 0.0f);
    EXPECT_EQ(transition->offset, 0.0f);
    // The leave time has a default of its own although `usesLeaveTime` starts at 0; setting the
    // flag alone therefore does not give a leave time of 0.
    EXPECT_EQ(transition->leaveTime, kDefaultTransitionLeaveTime);
    EXPECT_EQ(transition->usesLeaveTime, 0);
    EXPECT_EQ(transition->durationInSeconds, 0);
    EXPECT_EQ(transition->interruptSource, 0);
    EXPECT_EQ(transition->interruptInOrder, 1);
    EXPECT_EQ(transition->allowsSelfTarget, 0);
    EXPECT_EQ(transition->targetStateIndex, 0);
    EXPECT_TRUE(transition->conditions.data.IsNull());

    BlendNodeDef* node = CreateBlendNodeDef(allocator);
    EXPECT_EQ(node->blendType, 0u);
    EXPECT_EQ(node->xParameterId, 0xFFFFFFFFu);
    EXPECT_EQ(node->yParameterId, 0xFFFFFFFFu);
    EXPECT_EQ(node->childIndices.count, 0u);
    EXPECT_TRUE(node->linearData.IsNull() && node->planarData.IsNull() && node->weightedData.IsNull());
    // Index 0 is a valid clip, so a fresh node carries all bits set instead of pointing to the
    // first clip by accident.
    EXPECT_EQ(node->clipIndex, 0xFFFFFFFFu);
    // The duration scale starts at 0, not 1, so code that makes a leaf has to set it, as the
    // `Leaf` helper below does.
    EXPECT_EQ(node->durationScale, 0.0f);
    EXPECT_EQ(node->phaseOffset, 0.0f);
    EXPECT_EQ(node->mirror, 0);

    ConditionDef* condition = CreateConditionDefForReading(allocator);
    // The mode starts at 1, which is why conditions have a create function of their own and are
    // absent from the zeroed records below.
    EXPECT_EQ(condition->mode, 1u);
    EXPECT_EQ(condition->parameterId, 0u);
    EXPECT_EQ(condition->threshold, 0.0f);
    EXPECT_EQ(condition->leaveTime, 0.0f);

    // Every other record: all bytes zero over the dirty memory.
    const auto allZero = [](const void* record, size_t size)
    {
        // Comparing raw bytes also covers padding and the words inside links, which a check field
        // by field could overlook.
        const auto* bytes = static_cast<const unsigned char*>(record);
        for (size_t i = 0; i < size; ++i)
            if (bytes[i] != 0)
                return false;
        return true;
    };
#define GANNET_ZEROED(T) EXPECT_TRUE(allZero(CreateZeroedDefinitionRecord<T>(allocator), sizeof(T))) << #T
    GANNET_ZEROED(PlanarBlendDef);
    GANNET_ZEROED(NodeMask);
    GANNET_ZEROED(LinearBlendDef);
    GANNET_ZEROED(WeightedBlendDef);
    GANNET_ZEROED(JunctionDef);
    GANNET_ZEROED(JunctionRouteDef);
    GANNET_ZEROED(StateMachineDef);
    GANNET_ZEROED(BlendTreeDef);
    GANNET_ZEROED(ControllerDef);
#undef GANNET_ZEROED
}

TEST(ControllerDefinitionRecords, ValueLayoutFindsTheFirstMatchAndAnEmptyTableGivesEmptyArrays)
{
    CountingBlobAllocator allocator;
    // A zeroed record is already a valid empty table, because count 0 and offset 0 mean no entries
    // and a null link.
    ValueArraySchema* empty = CreateZeroedDefinitionRecord<ValueArraySchema>(allocator);
    ValueArray* none = CreateValueArray(*empty, allocator);
    ASSERT_NE(none, nullptr);
    for (const RelativeArray<Float4>* a : {&none->positions, &none->quaternions, &none->scales})
        EXPECT_TRUE(a->count == 0 && a->data.IsNull());
    EXPECT_TRUE(none->floats.count == 0 && none->floats.data.IsNull());
    EXPECT_TRUE(none->integers.count == 0 && none->integers.data.IsNull());
    EXPECT_TRUE(none->booleans.count == 0 && none->booleans.data.IsNull());
    // The result is a position in the table, so "not found" has to be -1; 0 would be the first
    // entry.
    EXPECT_EQ(ValueArraySchema::FindById(empty, 5), -1);

    // One value of each type code; id 40 twice: the first wins.
    struct Slot
    {
        uint32_t id, type, index;
    };
    // The index is a place within the array that stores the value, not within this table. Bools
    // and triggers share one array, so they need different indexes there. The nine slots must turn
    // up again in the counts below: 2 + 1 + 2 + 2 + 1 + 1 = 9.
    const Slot slots[] = {{10, 1, 0}, {30, 3, 0}, {40, 4, 0}, {90, 9, 1}, {60, 6, 0},
                          {70, 7, 0}, {80, 8, 0}, {40, 1, 1}, {61, 6, 1}};
    ValueArraySchema* table = CreateZeroedDefinitionRecord<ValueArraySchema>(allocator);
    // Entries are not zeroed by the resize, so the loop below fills all three fields of each one.
    ASSERT_TRUE(RelativeArrayRef<ValueSchemaEntry>(table->entries, &allocator).Resize(std::size(slots)));
    for (uint32_t i = 0; i < std::size(slots); ++i)
        table->entries[i] = {slots[i].id, slots[i].type, slots[i].index};
    // Id 40 stands at positions 2 and 7, and the search returns the earlier.
    EXPECT_EQ(ValueArraySchema::FindById(table, 40), 2);
    EXPECT_EQ(ValueArraySchema::FindById(table, 90), 3);
    EXPECT_EQ(ValueArraySchema::FindById(table, 99), -1);

    ValueArray* values = CreateValueArray(*table, allocator);
    EXPECT_EQ(values->floats.count, 2u);
    EXPECT_EQ(values->integers.count, 1u);
    // A trigger is stored like a bool.
    EXPECT_EQ(values->booleans.count, 2u);
    EXPECT_EQ(values->positions.count, 2u);
    EXPECT_EQ(values->quaternions.count, 1u);
    EXPECT_EQ(values->scales.count, 1u);
    // Positions, quaternions and scales are 16-byte vectors, so their blocks must start on a
    // 16-byte boundary.
    for (const RelativeArray<Float4>* a : {&values->positions, &values->quaternions, &values->scales})
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a->data.Get()) % 16, 0u);
}

TEST(ControllerDefinitionRecords, HashParameterNameIsTheCrcOfTheNameWhicheverForm)
{
    // The lookup table has to exist before the first hash is taken.
    BuildCrc32Table();
    EXPECT_EQ(HashParameterName(static_cast<const char*>(nullptr)), 0u);
    // Null gives 0 even with a length of 3, so the length must not be used before the pointer is
    // checked.
    EXPECT_EQ(HashParameterName(static_cast<const char16_t*>(nullptr), 3), 0u);
    EXPECT_EQ(HashParameterName(u"", 0), 0u);
    // The standard CRC-32 check value.
    EXPECT_EQ(HashParameterName("123456789"), 0xCBF43926u);
    EXPECT_EQ(HashParameterName(u"123456789", 9), 0xCBF43926u);
    EXPECT_EQ(HashParameterName(u"Speed", 5), CRC32OfString("Speed"));
    // Beyond ASCII the UTF-8 bytes are hashed: "é" is C3 A9, U+1F600 is F0 9F 98 80.
    EXPECT_EQ(HashParameterName(u"caf\u00e9", 4), CRC32OfString("caf\xC3\xA9"));
    // The length counts UTF-16 units, so this single character has length 2. The two surrogates
    // must be joined before encoding; converted one by one they would give six bytes and a
    // different hash.
    EXPECT_EQ(HashParameterName(u"\U0001F600", 2), CRC32OfString("\xF0\x9F\x98\x80"));
}

// ---- a whole blob ---------------------------------------------------------------------------------

// Parameter ids of the built controller.
constexpr uint32_t kSpeedId = 101, kDirectionXId = 102, kDirectionYId = 103, kJumpId = 104, kWeightAId = 105;

template <class T> T* Record(BlobAllocator& allocator)
{
    return CreateZeroedDefinitionRecord<T>(allocator);
}

template <class T> void Link(RelativeArray<RelativePointer<T>>& array, BlobAllocator& allocator, std::vector<T*> items)
{
    // The array is sized before the links are set, because each link measures from its own slot in
    // the new block.
    ASSERT_TRUE(RelativeArrayRef<RelativePointer<T>>(array, &allocator).Resize(uint32_t(items.size())));
    for (uint32_t i = 0; i < items.size(); ++i)
        array[i].Set(items[i]);
}

template <class T> void Values(RelativeArray<T>& array, BlobAllocator& allocator, std::vector<T> values)
{
    ASSERT_TRUE(RelativeArrayRef<T>(array, &allocator).Resize(uint32_t(values.size())));
    for (uint32_t i = 0; i < values.size(); ++i)
        array[i] = values[i];
}

ConditionDef* Condition(BlobAllocator& allocator, uint32_t mode, uint32_t id, float threshold)
{
    // The leave time keeps the default of 0 from the create function; the other three fields are
    // overwritten.
    ConditionDef* condition = CreateConditionDefForReading(allocator);
    condition->mode = mode;
    condition->parameterId = id;
    condition->threshold = threshold;
    return condition;
}

BlendNodeDef* Leaf(BlobAllocator& allocator, uint32_t clip)
{
    // A new node already has no children and no parameters, so the clip and a duration scale of 1
    // make it a complete leaf.
    BlendNodeDef* leaf = CreateBlendNodeDef(allocator);
    leaf->clipIndex = clip;
    leaf->durationScale = 1.0f;
    return leaf;
}

// A tree of a root of the kind over three leaves.
BlendTreeDef* Tree(BlobAllocator& allocator, uint32_t kind)
{
    BlendTreeDef* tree = Record<BlendTreeDef>(allocator);
    BlendNodeDef* root = CreateBlendNodeDef(allocator);
    root->blendType = kind;
    // A per-child root takes its weights from its own id list and so has neither axis; a linear
    // one uses x alone; the planar kinds use both.
    root->xParameterId = kind == kBlendPerChild ? kNoBlendParameter : kDirectionXId;
    root->yParameterId = kind == kBlendLinear || kind == kBlendPerChild ? kNoBlendParameter : kDirectionYId;
    // The numbers are positions in the tree's node array. They hold because the link step at the
    // end puts the root at 0 and the leaves at 1 to 3.
    Values<uint32_t>(root->childIndices, allocator, {1, 2, 3});
    if (kind == kBlendLinear)
    {
        LinearBlendDef* linear = Record<LinearBlendDef>(allocator);
        Values<float>(linear->thresholds, allocator, {0.0f, 0.5f, 1.0f});
        root->linearData.Set(linear);
    }
    else if (kind == kBlendPerChild)
    {
        WeightedBlendDef* weighted = Record<WeightedBlendDef>(allocator);
        // Two children read named parameters and the third has none, so a list entry without a
        // parameter is part of the built data.
        Values<uint32_t>(weighted->parameterIds, allocator, {kWeightAId, kSpeedId, kNoBlendParameter});
        weighted->normalize = 1;
        root->weightedData.Set(weighted);
    }
    else
    {
        PlanarBlendDef* planar = Record<PlanarBlendDef>(allocator);
        Values<Vector2>(planar->childPoints, allocator, {{0, 0}, {1, 0}, {0, 1}});
        Values<float>(planar->childLengths, allocator, {0, 1, 1});
        // Three children make 3 * 3 = 9 pairs. The values are placeholders, because these trees
        // are built, walked and freed but not evaluated.
        Values<Vector2>(planar->pairDirections, allocator, std::vector<Vector2>(9));
        Values<float>(planar->pairFactors, allocator, std::vector<float>(9));
        EXPECT_TRUE(RelativeArrayRef<RelativeArray<uint32_t>>(planar->adjacency, &allocator).Resize(3));
        // Each child lists the other two: child 0 gets {1, 2}, child 1 gets {2, 0} and child 2
        // gets {0, 1}.
        for (uint32_t i = 0; i < 3; ++i)
            Values<uint32_t>(planar->adjacency[i], allocator, {(i + 1) % 3, (i + 2) % 3});
        root->planarData.Set(planar);
    }
    Link(tree->nodes, allocator, {root, Leaf(allocator, 0), Leaf(allocator, 1), Leaf(allocator, 2)});
    return tree;
}

// Two layers on one machine (tracks 0 and 1), three states (1D, 2D, direct on
// track 0; track 1 plays only in the first), a global transition and a junction.
ControllerDef* BuildController(BlobAllocator& allocator)
{
    BuildCrc32Table();
    ValueArraySchema* table = Record<ValueArraySchema>(allocator);
    // The four floats take the indexes 0 to 3. The trigger starts again at 0 because it is stored
    // in the bool array.
    Values<ValueSchemaEntry>(table->entries, allocator,
                             {{kSpeedId, kValueFloat, 0},
                              {kDirectionXId, kValueFloat, 1},
                              {kDirectionYId, kValueFloat, 2},
                              {kWeightAId, kValueFloat, 3},
                              {kJumpId, kValueTrigger, 0}});
    // The defaults are created after the table is filled, since the number of values of each type
    // is taken from its entries.
    ValueArray* defaults = CreateValueArray(*table, allocator);

    std::vector<StateDef*> states;
    for (uint32_t kind : {kBlendLinear, kBlendCartesianBands, kBlendPerChild})
    {
        StateDef* state = CreateStateDef(allocator);
        state->nameId = 1000 + kind;
        TransitionDef* next = CreateTransitionDef(allocator);
        // The list does not hold the current state yet, so size + 1 names the next one: the
        // targets are 1, 2 and then (2 + 1) % 3 = 0, a ring.
        next->targetStateIndex = int32_t((states.size() + 1) % 3);
        Link(next->conditions, allocator,
             {Condition(allocator, kConditionGreater, kSpeedId, 0.5f), Condition(allocator, kConditionIf, kJumpId, 0)});
        Link(state->transitions, allocator, {next});
        // The entry for a track is a position in `blendTrees`, and -1 means no motion. The first
        // state gets {0, 1} and the others {0, -1}.
        Values<int32_t>(state->blendTreeOfTrack, allocator, {0, states.empty() ? 1 : -1});
        if (states.empty())
            Link(state->blendTrees, allocator, {Tree(allocator, kind), Tree(allocator, kBlendLinear)});
        else
            Link(state->blendTrees, allocator, {Tree(allocator, kind)});
        // Appended last, because the checks for an empty list above are what mark the first state.
        states.push_back(state);
    }
    TransitionDef* global = CreateTransitionDef(allocator);
    global->targetStateIndex = kJunctionDestinationBase;
    Link(global->conditions, allocator, {Condition(allocator, kConditionIf, kJumpId, 0)});
    JunctionDef* junction = Record<JunctionDef>(allocator);
    junction->atEntry = 1;
    JunctionRouteDef* route = Record<JunctionRouteDef>(allocator);
    route->destination = 2;
    Link(route->conditions, allocator, {Condition(allocator, kConditionLess, kSpeedId, 0.1f)});
    Link(junction->transitions, allocator, {route});

    StateMachineDef* machine = Record<StateMachineDef>(allocator);
    // Two tracks match the two entries in each state's track table and the two layers below.
    machine->trackCount = 2;
    Link(machine->states, allocator, states);
    Link(machine->globalTransitions, allocator, {global});
    Link(machine->junctions, allocator, {junction});

    // Both layers name machine 0 and differ in their track, so one state can play a different tree
    // on each layer.
    LayerDef* base = LayerDef::Create(0, 0, allocator);
    LayerDef* upper = LayerDef::Create(0, 1, allocator);
    // Only the upper layer is marked as driving the timing; the timing test relies on this and
    // later switches it off.
    upper->drivesTiming = 1;
    NodeMask* mask = Record<NodeMask>(allocator);
    Values<NodeMaskEntry>(mask->entries, allocator, {{CRC32OfString("Hips/Spine"), 1.0f}, {7, 0.5f}});
    upper->nodeMask.Set(mask);

    ControllerDef* controller = Record<ControllerDef>(allocator);
    Link(controller->layers, allocator, {base, upper});
    Link(controller->stateMachines, allocator, {machine});
    // The controller holds links to the table and the defaults, so freeing the controller takes
    // them along.
    controller->parameterTable.Set(table);
    controller->defaultValues.Set(defaults);
    return controller;
}

// Remembers what the walk reports; every block once, each after all blocks inside it.
class CollectingVisitor final : public DefinitionVisitor
{
public:
    void Visit(DefinitionRecordKind kind, const void* block, uint32_t count) override
    {
        ++kinds[kind];
        // The position is taken before the block is appended, so it equals the block's index in
        // `order`. A second report of the same address fails to insert and is caught here.
        EXPECT_TRUE(seen.emplace(block, order.size()).second) << "reported twice";
        order.push_back(block);
        // The count is added up for array blocks and ignored for single records.
        elements += kind == DefinitionRecordKind::kArrayBlock ? count : 0;
    }
    std::map<DefinitionRecordKind, int> kinds;
    std::map<const void*, size_t> seen;
    std::vector<const void*> order;
    uint32_t elements = 0;
};

TEST(ControllerDefinitionBlob, ReadingMotionsAndTimingWeights)
{
    CountingBlobAllocator allocator;
    ControllerDef* controller = BuildController(allocator);
    const StateMachineDef& machine = *controller->stateMachines[0].Get();
    const StateDef& first = *machine.states[0].Get();
    const StateDef& second = *machine.states[1].Get();
    EXPECT_EQ(GetStateMotion(first, 0), first.blendTrees[0].Get());
    // Track 1 holds the value 1 in the first state's track table, which selects its second tree.
    EXPECT_EQ(GetStateMotion(first, 1), first.blendTrees[1].Get());
    // Track 1 has no motion in the second state; track 0 still plays.
    EXPECT_EQ(GetStateMotion(second, 1), nullptr);
    EXPECT_EQ(GetStateMotion(second, 0), second.blendTrees[0].Get());
    // The table has entries for the tracks 0 and 1, so track 2 is out of range and must give null
    // without reading past the end.
    EXPECT_EQ(GetStateMotion(second, 2), nullptr);

    const float weights[] = {0.8f, 0.3f};
    // Track 0 counts in full whatever its layer weight is; the 0.8 passed in is not used.
    EXPECT_EQ(GetMotionTrackTimingWeight(*controller, 0, 0, weights), 1.0f);
    // The upper layer drives the timing, so its weight of 0.3 is passed through.
    EXPECT_EQ(GetMotionTrackTimingWeight(*controller, 0, 1, weights), 0.3f);
    // Once the flag is off the same track adds nothing to the timing, although the layer's weight
    // is still 0.3.
    controller->layers[1]->drivesTiming = 0;
    EXPECT_EQ(GetMotionTrackTimingWeight(*controller, 0, 1, weights), 0.0f);
    // No layer plays on track 5, and that gives 0 as well.
    EXPECT_EQ(GetMotionTrackTimingWeight(*controller, 0, 5, weights), 0.0f);
    FreeControllerDef(controller, allocator);
    EXPECT_TRUE(allocator.live.empty());
}

TEST(ControllerDefinitionBlob, BuiltWalkedAndReleasedThroughEitherAllocator)
{
    // The window is shared by the whole process, so usage is compared with this starting value and
    // not with zero.
    const size_t windowAtStart = GetAnimationWindowUsedBytes();
    using K = DefinitionRecordKind;
    {
        // Record by record: the release frees exactly what was allocated.
        CountingBlobAllocator allocator;
        ControllerDef* controller = BuildController(allocator);
        CollectingVisitor visitor;
        WalkControllerDef(controller, visitor);
        // Equal counts, no block reported twice and every live block seen together prove that the
        // walk reaches exactly the allocated blocks.
        EXPECT_EQ(visitor.order.size(), allocator.live.size());
        for (const auto& [block, info] : allocator.live)
            EXPECT_TRUE(visitor.seen.count(block)) << "not reached by the walk";
        // The root comes last, so a release that follows this order still has the links it needs
        // while it frees what they point to.
        EXPECT_EQ(visitor.order.back(), controller);
        EXPECT_EQ(visitor.kinds[K::kLayer], 2);
        EXPECT_EQ(visitor.kinds[K::kNodeMask], 1);
        EXPECT_EQ(visitor.kinds[K::kStateMachine], 1);
        EXPECT_EQ(visitor.kinds[K::kState], 3);
        // Three states with one transition each, plus the global one.
        EXPECT_EQ(visitor.kinds[K::kTransition], 4);
        // Two conditions on each of the three state transitions, one on the global transition and
        // one on the junction's route: 6 + 1 + 1 = 8.
        EXPECT_EQ(visitor.kinds[K::kCondition], 8);
        EXPECT_EQ(visitor.kinds[K::kJunction], 1);
        EXPECT_EQ(visitor.kinds[K::kJunctionRoute], 1);
        EXPECT_EQ(visitor.kinds[K::kBlendTree], 4);
        // Four trees, two of them in the first state, with a root and three leaves each.
        EXPECT_EQ(visitor.kinds[K::kBlendNode], 16);
        // Both linear trees belong to the first state, one for each track.
        EXPECT_EQ(visitor.kinds[K::kLinearBlend], 2);
        EXPECT_EQ(visitor.kinds[K::kPlanarBlend], 1);
        EXPECT_EQ(visitor.kinds[K::kWeightedBlend], 1);
        EXPECT_EQ(visitor.kinds[K::kValueLayout], 1);
        EXPECT_EQ(visitor.kinds[K::kValueSet], 1);
        // A state is reported after its transitions and trees.
        const StateDef* state = controller->stateMachines[0]->states[0].Get();
        // A larger position means reported later. A visitor that frees as it goes could otherwise
        // lose the state before its transitions were read.
        EXPECT_GT(visitor.seen[state], visitor.seen[state->transitions[0].Get()]);
        EXPECT_GT(visitor.seen[state], visitor.seen[state->blendTrees[1].Get()]);

        FreeControllerDef(controller, allocator);
        EXPECT_TRUE(allocator.live.empty());
        // Catches a block freed twice or one that this allocator never handed out, which an empty
        // live list alone would not show.
        EXPECT_EQ(allocator.unknownDeallocations, 0);
        FreeControllerDef(nullptr, allocator);
    }
    EXPECT_EQ(GetAnimationWindowUsedBytes(), windowAtStart);
    {
        // The arena: the walk reaches the same records; its pages go back at once.
        PagedBlobAllocator arena(4096);
        // The same builder works with the arena because it uses nothing but the allocator
        // interface.
        ControllerDef* controller = BuildController(arena);
        CollectingVisitor visitor;
        WalkControllerDef(controller, visitor);
        EXPECT_EQ(visitor.kinds[K::kBlendNode], 16);
        EXPECT_EQ(visitor.kinds[K::kCondition], 8);
        // Shows that the arena's pages really come from the window; without this the return to the
        // starting value below would prove nothing.
        EXPECT_GT(GetAnimationWindowUsedBytes(), windowAtStart);
        // The controller is not freed record by record here. Its pages go back together, and the
        // pointer must not be used afterwards.
        arena.ReleasePages();
        EXPECT_EQ(GetAnimationWindowUsedBytes(), windowAtStart);
    }
    // The arena has been destroyed by now, and its destructor must not give the released pages
    // back a second time.
    EXPECT_EQ(GetAnimationWindowUsedBytes(), windowAtStart);
}

} // namespace
