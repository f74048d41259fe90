/*
 * Writes definition records, checks the exact bytes and reads them back through a binary, a
 * swapped and a layout tree reader. The same transfer body serves writers, readers and layout
 * building, so a test hands one body to WriteBlob, ReadThrough and BuildLayout in turn. Older
 * versions are imitated by bodies that write the fields of their time, which the current transfer
 * then reads with the matching layout. The last tests damage bytes or indices and expect the read
 * or ValidateControllerDef to refuse them. Each read fills a new arena, apart from the one written
 * from.
 */
#include "../pose/StoredPassSupport.h"
#include "animation/controller/ControllerDefinitionTransfer.h"
#include "ControllerBlobFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

// Copies the bytes instead of casting the pointer, so alignment does not matter. The value is in
// host order, and at + 4 must not exceed the size.
uint32_t Word(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

template <class T, class Body> std::vector<uint8_t> WriteRecord(PagedBlobAllocator& arena, T& record, Body&& body)
{
    return WriteBlob(&arena, [&](auto& w) { body(w, record); });
}

// Every body stores the record as a link, as the blob holds it.
template <class T, class Body> struct LinkedRecord
{
    RelativePointer<T>* link;
    Body body;
    template <class Pass> void operator()(Pass& p) { controller_transfer::Link(p, *link, "r", body); }
};

TEST(ControllerDefinitionTransfer, EmptyRootStoresCountsAndSixEmptyValueArrays)
{
    PagedBlobAllocator arena;
    ControllerDef* root = NewRoot(arena);
    const std::vector<uint8_t> bytes =
        WriteBlob(&arena, [&](auto& w) { TransferControllerDef(w, *root, "m_ControllerDef"); });
    // layers, machines, parameter entries, then six value arrays; the bools align.
    ASSERT_EQ(bytes.size(), 4u * 9);
    for (size_t i = 0; i < bytes.size(); i += 4)
        EXPECT_EQ(Word(bytes, i), 0u) << i;
    // The writer completed the blob.
    EXPECT_FALSE(root->parameterTable.IsNull());
    EXPECT_FALSE(root->defaultValues.IsNull());

    for (ReadPass pass : {ReadPass::Binary, ReadPass::Swapped, ReadPass::LayoutTree})
    {
        PagedBlobAllocator target;
        ControllerDef* read = NewRoot(target);
        // The same bytes can serve as native and mirrored input here, because every word is zero
        // and reversing it changes nothing.
        const ReadOutcome outcome = ReadThrough(pass, bytes, bytes, &target,
                                                [&](auto& r) { TransferControllerDef(r, *read, "m_ControllerDef"); });
        EXPECT_FALSE(outcome.error) << PassName(pass);
        // Reaching the end exactly shows that the reader consumed what the writer produced, with
        // no word left over.
        EXPECT_EQ(outcome.end, bytes.size()) << PassName(pass);
        ASSERT_FALSE(read->parameterTable.IsNull()) << PassName(pass);
        ASSERT_FALSE(read->defaultValues.IsNull()) << PassName(pass);
        EXPECT_EQ(read->parameterTable->entries.count, 0u);
        EXPECT_EQ(read->defaultValues->booleans.count, 0u);
        EXPECT_EQ(read->layers.count + read->stateMachines.count, 0u);
    }
}

TEST(ControllerDefinitionTransfer, StoredSizesOfTheEmptyRecords)
{
    using namespace controller_transfer;
    PagedBlobAllocator arena;
    // Returns the number of bytes one new record takes when written by its body. The record comes
    // in as a pointer and is handed on by reference.
    auto size = [&](auto record, auto body)
    {
        return WriteBlob(&arena, [&](auto& w) { body(w, *record); }).size();
    };
    // With every array empty this is the least a transition can take, and the same 44 that
    // OlderState below passes to Records for its transitions.
    EXPECT_EQ(size(CreateTransitionDef(arena), [](auto& p, TransitionDef& t) { Transition(p, t); }), 44u);
    EXPECT_EQ(size(CreateRecord<LayerDef>(arena), [](auto& p, LayerDef& l) { Layer(p, l); }), 40u);
    EXPECT_EQ(size(CreateStateDef(arena), [](auto& p, StateDef& s) { State(p, s); }), 52u);
    EXPECT_EQ(size(CreateBlendNodeDef(arena), [](auto& p, BlendNodeDef& n) { BlendNode(p, n); }), 64u);
}

TEST(ControllerDefinitionTransfer, DirectNodeGetsEveryBlendRecord)
{
    using namespace controller_transfer;
    PagedBlobAllocator arena;
    // The blend records are not set by the test. The writer still stores all of them as empty, and
    // the reader has to create the three records in its own arena.
    BlendNodeDef* node = CreateBlendNodeDef(arena);
    node->blendType = kBlendPerChild;
    const std::vector<uint8_t> bytes = WriteBlob(&arena, [&](auto& w) { BlendNode(w, *node); });
    // The same 64 bytes as for the node in the test above, whose blend type was left alone: all
    // three blend records are stored there too.
    ASSERT_EQ(bytes.size(), 64u);
    // linear: one empty array; planar: five; direct: one and the aligned flag.
    EXPECT_EQ(Word(bytes, 16), 0u);
    // These are the words at 20, 24, 28, 32 and 36, one count for each planar array.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Word(bytes, 20 + 4 * i), 0u);
    for (ReadPass pass : {ReadPass::Binary, ReadPass::Swapped, ReadPass::LayoutTree})
    {
        PagedBlobAllocator target;
        BlendNodeDef* read = CreateBlendNodeDef(target);
        const std::vector<uint8_t> mirrored = WriteBlob<MirroredWriter>(&arena, [&](auto& w) { BlendNode(w, *node); });
        EXPECT_FALSE(ReadThrough(pass, bytes, mirrored, &target, [&](auto& r) { BlendNode(r, *read); }).error);
        EXPECT_EQ(read->blendType, uint32_t(kBlendPerChild)) << PassName(pass);
        // Joined into one condition, so a single missing record is enough to fail the check.
        EXPECT_FALSE(read->linearData.IsNull() || read->planarData.IsNull() || read->weightedData.IsNull())
            << PassName(pass);
    }
}

TEST(ControllerDefinitionTransfer, ValueSetStoresThreeFloatsPerVectorAndPadsTheBools)
{
    PagedBlobAllocator arena;
    ControllerDef* root = BuildValues(arena);
    // Makes a transfer body for a given root. The body holds a reference, so one factory serves
    // the root written and each root read, and the root must outlive the body.
    auto body = [&](ControllerDef& r) { return [&r](auto& p) { TransferControllerDef(p, r, "m_ControllerDef"); }; };
    const std::vector<uint8_t> bytes = WriteBlob(&arena, body(*root));
    const std::vector<uint8_t> mirrored = WriteBlob<MirroredWriter>(&arena, body(*root));
    // 12 header bytes, then positions 4+12, rotations 4+16, scales 4+12,
    // floats 4+8, ints 4+4, bools 4+3 and a pad of 1.
    ASSERT_EQ(bytes.size(), 12u + 16 + 20 + 16 + 12 + 8 + 8);
    float f;
    // Skips the 12 header bytes, the count and two floats, which leads to offset 24 and the z of
    // the first position.
    std::memcpy(&f, bytes.data() + 12 + 4 + 8, 4);
    EXPECT_EQ(f, 3.0f);
    EXPECT_EQ(Word(bytes, 28), 1u);  // the rotation count follows position z
    // Offset 80: the integer count stands at 76 and its one value follows.
    EXPECT_EQ(Word(bytes, 12 + 16 + 20 + 16 + 12 + 4), 0x01020304u);
    EXPECT_EQ(bytes[bytes.size() - 1], 0u);
    // The swapped form reverses every word, counts included.
    EXPECT_EQ(mirrored[12], 0);
    EXPECT_EQ(mirrored[15], 1);

    for (ReadPass pass : {ReadPass::Binary, ReadPass::Swapped, ReadPass::LayoutTree})
    {
        PagedBlobAllocator target;
        ControllerDef* read = NewRoot(target);
        const ReadOutcome outcome = ReadThrough(pass, bytes, mirrored, &target, body(*read));
        EXPECT_FALSE(outcome.error) << PassName(pass);
        const ValueArray& v = *read->defaultValues.Get();
        ASSERT_EQ(v.positions.count, 1u) << PassName(pass);
        EXPECT_EQ(v.positions[0].z, 3.0f) << PassName(pass);
        EXPECT_EQ(v.quaternions[0].w, 7.0f) << PassName(pass);
        EXPECT_EQ(v.scales[0].x, 8.0f) << PassName(pass);
        EXPECT_EQ(v.floats[1], 12.0f) << PassName(pass);
        EXPECT_EQ(v.integers[0], 0x01020304) << PassName(pass);
        ASSERT_EQ(v.booleans.count, 3u) << PassName(pass);
        // Packs the three flags into one number: 1 + 2 * 0 + 4 * 1 = 5, so any wrong flag changes
        // the sum.
        EXPECT_EQ(v.booleans[0] + 2 * v.booleans[1] + 4 * v.booleans[2], 5) << PassName(pass);
    }
}


// The returned body refers to the root and must not outlive it. Its parameter is generic, so the
// same call writes, reads or builds a layout depending on the pass it gets.
auto RootBody(ControllerDef& root)
{
    return [&root](auto& p) { TransferControllerDef(p, root, "m_ControllerDef"); };
}

TEST(ControllerDefinitionTransfer, EveryPassReadsBackWhatTheWriterStored)
{
    PagedBlobAllocator arena;
    ControllerDef* root = BuildController(arena);
    const std::vector<uint8_t> bytes = WriteBlob(&arena, RootBody(*root));
    const std::vector<uint8_t> mirrored = WriteBlob<MirroredWriter>(&arena, RootBody(*root));
    String problem;
    // The clip count is 2 because the leaves of the blob use clips 0 and 1.
    EXPECT_TRUE(ValidateControllerDef(*root, 2, problem)) << problem.c_str();
    for (ReadPass pass : {ReadPass::Binary, ReadPass::Swapped, ReadPass::LayoutTree})
    {
        PagedBlobAllocator target;
        ControllerDef* read = NewRoot(target);
        const ReadOutcome outcome = ReadThrough(pass, bytes, mirrored, &target, RootBody(*read));
        EXPECT_FALSE(outcome.error) << PassName(pass);
        // Written again, the blob read gives the same bytes.
        EXPECT_EQ(WriteBlob(&target, RootBody(*read)), bytes) << PassName(pass);
        const StateDef& state = *read->stateMachines[0]->states[0].Get();
        EXPECT_EQ(state.phaseOffset, 0.25f) << PassName(pass);
        // The deepest value in the blob, reached through links, an array of arrays and its second
        // row. It is lost if offsets of nested arrays are wrong.
        EXPECT_EQ(state.blendTrees[0]->nodes[0]->planarData->adjacency[1][2], 5u) << PassName(pass);
        EXPECT_EQ(state.transitions[0]->conditions[0]->threshold, 2.5f) << PassName(pass);
        EXPECT_TRUE(ValidateControllerDef(*read, 2, problem)) << problem.c_str();
    }
}

TEST(ControllerDefinitionTransfer, LayoutNamesVersionsAndFloatTuples)
{
    PagedBlobAllocator arena;
    ControllerDef* root = BuildController(arena);
    LayoutTree tree(MemoryCategory::Default);
    BuildLayout(tree, RootBody(*root));
    // In these paths \"Array.data\" is the element of an array, and a further \"data\" follows the
    // link an element holds. State machines and states are held by links, so each has both.
    const char* state = "m_ControllerDef.m_StateMachineArray.Array.data.data.m_StateConstantArray.Array.data.data";
    const LayoutTreeNode* stateNode = FindNode(tree, state);
    ASSERT_NE(stateNode, nullptr);
    EXPECT_EQ(stateNode->version, 3);
    const String node = String(state) + ".m_BlendTreeConstantArray.Array.data.data.m_NodeArray.Array.data.data";
    ASSERT_NE(FindNode(tree, node.c_str()), nullptr);
    EXPECT_EQ(FindNode(tree, node.c_str())->version, 2);
    // The points are stored in the array as plain values, so there is no second \"data\" at the
    // end. The one after m_Blend2dData is the link to the planar record.
    const String point = node + ".m_Blend2dData.data.m_ChildPositionArray.Array.data";
    ASSERT_NE(FindNode(tree, point.c_str()), nullptr);
    // The mask keeps the check to this one flag; the node may carry others.
    EXPECT_EQ(FindNode(tree, point.c_str())->metaFlags & kMetaFloatTuple, kMetaFloatTuple);
}

// A state as an older version stored it: the fields of its time, and before
// version 3 the clip-index table of its tracks.
struct OlderState
{
    int16_t version;
    StateDef* state;
    // Each pair is one stored record: its list of clip ids and the base that the position in that
    // list is added to.
    std::vector<std::pair<std::vector<uint32_t>, uint32_t>> table;
    PagedBlobAllocator* arena;

    // Runs once to build the layout and once to write the bytes, and each run makes the stored
    // table anew in the arena. Both runs must take the same path, or the layout would not describe
    // the bytes.
    template <class Pass> void operator()(Pass& p)
    {
        using namespace controller_transfer;
        if (!p.BeginComposite(kArrayElementFieldName, "StateDef", state, 0))
            return;
        // The version belongs to the composite just begun, so it is set before the fields. It is
        // what tells the current State transfer to convert.
        p.SetVersion(version);
        Records(p, state->transitions, "m_TransitionArray", 44, [](Pass& q, TransitionDef& t) { Transition(q, t); });
        Values(p, state->blendTreeOfTrack, "m_BlendTreeConstantIndexArray", kSInt32TypeName);
        Records(p, state->blendTrees, "m_BlendTreeConstantArray", 4, [](Pass& q, BlendTreeDef& t) { BlendTreeRecord(q, t); });
        p.TransferScalar(state->phaseOffset, "m_CycleOffset", kFloatTypeName, 0);
        auto* records = static_cast<RelativeArray<StoredMotionSetClipIndices>*>(arena->Allocate(8, 4));
        // Cleared memory is an empty array, and Resize has to start from one. The arena hands out
        // raw memory here, as no record constructor is involved.
        std::memset(static_cast<void*>(records), 0, 8);
        RelativeArrayRef<StoredMotionSetClipIndices>(*records, arena).Resize(uint32_t(table.size()));
        for (uint32_t k = 0; k < table.size(); ++k)
        {
            (*records)[k].base = table[k].second;
            RelativeArrayRef<uint32_t>((*records)[k].clipIds, arena).Resize(uint32_t(table[k].first.size()));
            for (uint32_t l = 0; l < table[k].first.size(); ++l)
                (*records)[k].clipIds[l] = table[k].first[l];
        }
        // From version 3 on the table is left out, so the table given in the first test case never
        // reaches the bytes and the clip indices stay 7 and 9.
        if (version <= 2)
            TransferRelativeRecords(p, RelativeArrayRef<StoredMotionSetClipIndices>(*records, arena),
                                    controller_names::kOldClipIndexField, 8,
                                    [](Pass& q, StoredMotionSetClipIndices& r, const char* n)
                                    {
                                        q.BeginComposite(n, controller_names::kOldClipIndexType, &r, 0);
                                        Values(q, r.clipIds, controller_names::kOldClipIds, kUInt32TypeName);
                                        q.TransferScalar(r.base, controller_names::kOldClipBase, kUInt32TypeName, 0);
                                        q.EndComposite();
                                    });
        p.EndComposite();
    }
};

TEST(ControllerDefinitionTransfer, OlderStatesRewriteClipIndicesAndPhase)
{
    struct Case
    {
        int16_t version;
        std::vector<std::pair<std::vector<uint32_t>, uint32_t>> table;
        uint32_t leafA, leafB;  // clip indices after reading (stored: 7 and 9)
        float phase;
        std::vector<int32_t> tracks;
    };
    // In the second case 9 stands at position 0 of the first record, whose base is 4, and becomes
    // 4 + 0 = 4. There 7 would give 4 + 1 = 5, but the second record has it at position 0 with
    // base 10, so it ends as 10. Two records also mean two tracks: the stored index list has one
    // entry, 0, and the second track gets -1. Version 1 does not keep its phase either: 0.25 is
    // stored and 0 comes back.
    const Case cases[] = {
        {3, {{{9, 7}, 4}}, 7, 9, 0.25f, {0}},
        // 7 is found at position 1 of the first record and 0 of the second: the last match wins.
        {2, {{{9, 7}, 4}, {{7}, 10}}, 10, 4, 0.25f, {0, -1}},
        // A value found nowhere keeps its index.
        {1, {{{9}, 2}}, 7, 2, 0.0f, {0}},
        // An empty table: the state has no motion track.
        {2, {}, 7, 9, 0.25f, {}},
    };
    for (const Case& c : cases)
    {
        PagedBlobAllocator arena;
        StateDef* state = CreateStateDef(arena);
        state->phaseOffset = 0.25f;
        Fill(state->blendTreeOfTrack, arena, {0});
        BlendTreeDef* tree = Add(state->blendTrees, arena);
        Add(tree->nodes, arena, 2);
        // 7 and 9 are ids to be looked up in the table for versions 1 and 2, and plain clip
        // indices for version 3.
        tree->nodes[0]->clipIndex = 7;
        tree->nodes[1]->clipIndex = 9;
        OlderState older{c.version, state, c.table, &arena};
        LayoutTree layout(MemoryCategory::Default);
        // The layout and the bytes come from the same body, so the reader sees the old version
        // number and the old fields together.
        BuildLayout(layout, older);
        const std::vector<uint8_t> bytes = WriteBlob(&arena, older);

        PagedBlobAllocator target;
        StateDef* current = CreateStateDef(target);
        // The current State body reads with the older layout. This is where the table is used and
        // dropped; the state has no field that keeps it.
        EXPECT_FALSE(ReadLayoutTree(layout, bytes, &target, [&](auto& r) { controller_transfer::State(r, *current); })
                         .error);
        ASSERT_EQ(current->blendTrees.count, 1u) << c.version;
        const BlendTreeDef& t = *current->blendTrees[0].Get();
        EXPECT_EQ(t.nodes[0]->clipIndex, c.leafA) << c.version;
        EXPECT_EQ(t.nodes[1]->clipIndex, c.leafB) << c.version;
        EXPECT_EQ(current->phaseOffset, c.phase) << c.version;
        // The length is checked first, since a conversion may add a track entry, as in the second
        // case, or remove all of them, as in the last.
        ASSERT_EQ(current->blendTreeOfTrack.count, c.tracks.size()) << c.version;
        for (uint32_t i = 0; i < c.tracks.size(); ++i)
            EXPECT_EQ(current->blendTreeOfTrack[i], c.tracks[i]) << c.version << " track " << i;
    }
}

// A version-1 node kept its thresholds itself; version 2 ignores such a field.
TEST(ControllerDefinitionTransfer, FirstNodeVersionMovesItsThresholds)
{
    for (int16_t version : {1, 2})
    {
        PagedBlobAllocator arena;
        auto* thresholds = static_cast<RelativeArray<float>*>(arena.Allocate(8, 4));
        // Zeroed so that Fill starts from an empty array.
        std::memset(static_cast<void*>(thresholds), 0, 8);
        Fill(*thresholds, arena, {0.5f, 1.5f});
        uint32_t clip = 3;
        auto older = [&](auto& p)
        {
            // Only two fields are written. All the others of a node are absent from this layout,
            // and the read must still finish without an error.
            p.BeginComposite(kArrayElementFieldName, "BlendNodeDef", thresholds, 0);
            p.SetVersion(version);
            p.TransferScalar(clip, "m_ClipID", kUInt32TypeName, 0);
            controller_transfer::Values(p, *thresholds, "m_ChildThresholdArray", kFloatTypeName);
            p.EndComposite();
        };
        LayoutTree layout(MemoryCategory::Default);
        BuildLayout(layout, older);
        const std::vector<uint8_t> bytes = WriteBlob(&arena, older);
        PagedBlobAllocator target;
        BlendNodeDef* node = CreateBlendNodeDef(target);
        EXPECT_FALSE(
            ReadLayoutTree(layout, bytes, &target, [&](auto& r) { controller_transfer::BlendNode(r, *node); }).error);
        EXPECT_EQ(node->clipIndex, 3u);
        // Version 1 gets a linear record made for it, holding the two thresholds. For version 2
        // the same field is passed over and the record stays null, so the version number alone
        // decides.
        if (version == 1)
        {
            ASSERT_FALSE(node->linearData.IsNull());
            ASSERT_EQ(node->linearData->thresholds.count, 2u);
            EXPECT_EQ(node->linearData->thresholds[1], 1.5f);
        }
        else
            EXPECT_TRUE(node->linearData.IsNull());
    }
}

TEST(ControllerDefinitionTransfer, DamagedCountsFailTheReadWithoutHugeAllocations)
{
    PagedBlobAllocator arena;
    ControllerDef* root = BuildController(arena);
    const std::vector<uint8_t> bytes = WriteBlob(&arena, RootBody(*root));
    // Every word in turn made huge, and the stream cut short: no read goes past
    // its input or makes arrays its input could not hold.
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4)
    {
        std::vector<uint8_t> damaged = bytes;
        // Large, yet still positive when taken as a signed 32-bit number, so a check for negative
        // counts would not catch it.
        const uint32_t huge = 0x7FFFFFF0u;
        std::memcpy(damaged.data() + at, &huge, 4);
        PagedBlobAllocator target;
        ControllerDef* read = NewRoot(target);
        const ReadOutcome outcome = ReadBinary<BinaryReader>(damaged, &target, RootBody(*read));
        // Not every damaged word is an error: in a plain value such as a threshold the number is
        // read as it is. Such a read must then end inside the input.
        EXPECT_TRUE(outcome.error || outcome.end <= damaged.size()) << at;
        // An element takes at least one byte of input, so a count above the input's size would
        // mean that an array was made from an unchecked number.
        EXPECT_LE(read->layers.count + read->stateMachines.count, damaged.size()) << at;
    }
    // The cuts fall inside the first count, in the middle, and two bytes before the end. The last
    // one takes away the pad and the third boolean, the final value of the blob.
    for (size_t cut : {size_t(3), bytes.size() / 2, bytes.size() - 2})
    {
        std::vector<uint8_t> shorter(bytes.begin(), bytes.begin() + long(cut));
        PagedBlobAllocator target;
        ControllerDef* read = NewRoot(target);
        EXPECT_TRUE(ReadBinary<BinaryReader>(shorter, &target, RootBody(*read)).error) << cut;
    }
}

TEST(ControllerDefinitionTransfer, ValidationRefusesIndicesOutOfRange)
{
    struct Case
    {
        const char* what;
        // A plain function pointer is enough, because the lambdas below capture nothing.
        void (*damage)(ControllerDef&);
    };
    // The damaged indices mostly lie just past the end: with one machine index 1 is refused, with
    // two states index 2, with three nodes child 3, with two clips clip 2, and with three booleans
    // value index 3. A child index of 0 in node 0 points at the node itself; wanting children
    // after their parent rules out loops in the tree.
    const Case cases[] = {
        {"layer machine", [](ControllerDef& r) { r.layers[0]->stateMachineIndex = 1; }},
        {"layer track", [](ControllerDef& r) { r.layers[0]->trackIndex = 1; }},
        {"initial state", [](ControllerDef& r) { r.stateMachines[0]->initialState = 2; }},
        {"destination", [](ControllerDef& r) { r.stateMachines[0]->states[0]->transitions[0]->targetStateIndex = 2; }},
        {"junction destination",
         [](ControllerDef& r) { r.stateMachines[0]->states[0]->transitions[0]->targetStateIndex = 30001; }},
        {"route", [](ControllerDef& r) { r.stateMachines[0]->junctions[0]->transitions[0]->destination = 5; }},
        {"track tree", [](ControllerDef& r) { r.stateMachines[0]->states[0]->blendTreeOfTrack[0] = 1; }},
        {"child after parent",
         [](ControllerDef& r) { r.stateMachines[0]->states[0]->blendTrees[0]->nodes[0]->childIndices[0] = 0; }},
        {"child range",
         [](ControllerDef& r) { r.stateMachines[0]->states[0]->blendTrees[0]->nodes[0]->childIndices[1] = 3; }},
        {"clip", [](ControllerDef& r) { r.stateMachines[0]->states[0]->blendTrees[0]->nodes[2]->clipIndex = 2; }},
        {"value index", [](ControllerDef& r) { r.parameterTable->entries[1].index = 3; }},
        {"value kind", [](ControllerDef& r) { r.parameterTable->entries[0].type = 5; }},
        {"missing state", [](ControllerDef& r) { r.stateMachines[0]->states[1].offset = 0; }},
    };
    for (const Case& c : cases)
    {
        PagedBlobAllocator arena;
        // Built anew for every case, so that one kind of damage cannot hide another.
        ControllerDef* root = BuildController(arena);
        String problem;
        // The blob has to pass before it is damaged, otherwise the refusal below would prove
        // nothing about the case.
        ASSERT_TRUE(ValidateControllerDef(*root, 2, problem)) << problem.c_str();
        c.damage(*root);
        EXPECT_FALSE(ValidateControllerDef(*root, 2, problem)) << c.what;
        // A refusal must come with a text, which is what a caller has to report.
        EXPECT_FALSE(problem.empty()) << c.what;
    }
    // -1 means none for a destination and a track.
    PagedBlobAllocator arena;
    ControllerDef* root = BuildController(arena);
    // Both values are set in the same blob, which must still pass as a whole.
    root->stateMachines[0]->states[0]->transitions[0]->targetStateIndex = -1;
    root->stateMachines[0]->states[0]->blendTreeOfTrack[0] = -1;
    String problem;
    EXPECT_TRUE(ValidateControllerDef(*root, 2, problem)) << problem.c_str();
}

} // namespace
