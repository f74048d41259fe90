/*
 * Runs the transfer functions of the stored animation records through writers, readers, the layout
 * builder and the reference remapper. Each record has one templated function that serves all of
 * these passes, so the tests write bytes or assemble them by hand, read them back and compare both
 * the values and the position where reading ended. Fixed arrays are tested by editing the count
 * inside a written body pose. Records with relative pointers or arrays are placed in blocks from
 * CountingBlobAllocator, whose counters show what a pass allocated.
 */
#include "../../object/serialize/LayoutTreeReaderFixtures.h"
#include "PoseTestSupport.h"
#include "StoredPassSupport.h"
#include "animation/pose/StoredAnimationRecords.h"
#include "object/serialize/ReferenceRemapper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

// T must be a 4-byte type. The word is copied out in the machine's own byte order, which also
// works at unaligned positions, and the caller must make sure that four bytes exist at that
// position.
template <class T> uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at)
{
    T value;
    std::memcpy(&value, bytes.data() + at, 4);
    return uint32_t(value);
}

// Lets a table of cases hold records of different types as void pointers, while the pass type
// stays a template parameter. The name must match the real type of the record because the cast is
// unchecked, and a name that is not listed is handled as a TRSTransform.
template <class Pass> void Record(Pass& p, const char* which, void* record)
{
    if (std::strcmp(which, "FloatPair") == 0)
        TransferFloatPair(p, *static_cast<FloatPair*>(record), "r");
    else if (std::strcmp(which, "ValueSchemaEntry") == 0)
        TransferValueSchemaEntry(p, *static_cast<ValueSchemaEntry*>(record), "r");
    else if (std::strcmp(which, "BindingKey") == 0)
        TransferBindingKey(p, *static_cast<BindingKey*>(record), "r");
    else if (std::strcmp(which, "VectorKeyframe") == 0)
        TransferKeyframe(p, *static_cast<VectorKeyframe*>(record), "r");
    else if (std::strcmp(which, "QuaternionKeyframe") == 0)
        TransferKeyframe(p, *static_cast<QuaternionKeyframe*>(record), "r");
    else if (std::strcmp(which, "ObjectKeyframe") == 0)
        TransferObjectKeyframe(p, *static_cast<ObjectKeyframe*>(record), "r");
    else
        TransferTRSTransform(p, *static_cast<TRSTransform*>(record), "r");
}

TEST(StoredAnimationRecords, StoredSizesVersionsAndVectorFlags)
{
    FloatPair pair;
    ValueSchemaEntry entry;
    BindingKey key;
    VectorKeyframe vectorKey;
    QuaternionKeyframe quaternionKey;
    ObjectKeyframe objectKey;
    TRSTransform transform;
    struct Case
    {
        const char* name;
        void* record;
        size_t bytes;
        int16_t version;
    };
    // The sizes are those of the stored fields, not of the structs in memory. A vector keyframe is
    // a time and three vectors, 4 + 3 * 12 = 40; with quaternions it is 4 + 3 * 16 = 52. A
    // transform is 12 + 16 + 12 = 40, as its two Float3 parts store three floats each. An object
    // keyframe is a 4-byte time and a 12-byte reference.
    const Case cases[] = {{"FloatPair", &pair, 8, 1},           {"ValueSchemaEntry", &entry, 12, 1},
                          {"BindingKey", &key, 24, 1},          {"VectorKeyframe", &vectorKey, 40, 2},
                          {"QuaternionKeyframe", &quaternionKey, 52, 2}, {"ObjectKeyframe", &objectKey, 16, 1},
                          {"TRSTransform", &transform, 40, 1}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(WriteWith([&](auto& w) { Record(w, c.name, c.record); }).size(), c.bytes) << c.name;
        LayoutTree tree(MemoryCategory::Default);
        BuildLayout(tree, [&](auto& b) { Record(b, c.name, c.record); });
        // Stops the test here on a missing node, since the next line dereferences it.
        ASSERT_NE(FindNode(tree, "r"), nullptr) << c.name;
        EXPECT_EQ(FindNode(tree, "r")->version, c.version) << c.name;
    }

    LayoutTree tree(MemoryCategory::Default);
    BuildLayout(tree, [&](auto& b) { TransferTRSTransform(b, transform, "r"); });
    for (const char* path : {"r.t", "r.q", "r.s"})
        EXPECT_EQ(FindNode(tree, path)->metaFlags & kMetaFloatTuple, kMetaFloatTuple) << path;

    // A Float3 read leaves the fourth float of its slot alone.
    TRSTransform target;
    target.translation.w = 7;
    target.scale.w = 9;
    const std::vector<uint8_t> stored = WriteWith([&](auto& w) { TransferTRSTransform(w, transform, "r"); });
    ReadBinary<BinaryReader>(stored, nullptr, [&](auto& r) { TransferTRSTransform(r, target, "r"); });
    EXPECT_EQ(target.translation.w, 7.0f);
    EXPECT_EQ(target.scale.w, 9.0f);
    EXPECT_EQ(target.scale.x, 1.0f);
}

// Byte positions of the fixed-array counts in a stored body pose, and its size.
constexpr size_t kGoalsCountAt = 40 + 12 + 16;
// Each array is stored as a 4-byte count followed by its elements, and each position builds on the
// one before, so a change to an early size moves all later ones. The goals count is at 68, and
// after 4 goals of 64 bytes and 40 more bytes this one is at 68 + 4 + 256 + 40 = 368.
constexpr size_t kFirstHandValuesCountAt = kGoalsCountAt + 4 + 4 * 64 + 40;
constexpr size_t kSecondHandValuesCountAt = kFirstHandValuesCountAt + 4 + 80 + 16 + 40;
constexpr size_t kValuesCountAt = kSecondHandValuesCountAt + 4 + 80 + 16;
constexpr size_t kVectorsCountAt = kValuesCountAt + 4 + 52 * 4;
// The chain goes on through 508, 608 and 820 to a total of 820 + 4 + 84 = 908 bytes.
constexpr size_t kBodyPoseBytes = kVectorsCountAt + 4 + 7 * 12;

// Gives the values and vectors contents that depend on their index, so an element read from the
// wrong place is noticed. The marks in goals[3] and further[3] do the same for nested arrays.
BodyPose MarkedPose()
{
    BodyPose pose;
    for (uint32_t i = 0; i < BodyPose::kValueCount; ++i)
        pose.values[i] = float(i) + 0.5f;
    // The fourth float is not stored. It is set to 0 here because the round trip compares whole
    // poses with memcmp, and a freshly built pose has to hold the same bits there.
    for (uint32_t i = 0; i < BodyPose::kVectorCount; ++i)
        pose.vectors[i] = Float3{float(i), -float(i), 2.0f * float(i), 0.0f};
    pose.goals[3].hintWeight = 0.25f;
    pose.secondExtremity.further[3] = 4;
    return pose;
}

TEST(StoredAnimationRecords, BodyPoseWritesTheCapacityOfEveryFixedArray)
{
    BodyPose pose = MarkedPose();
    const std::vector<uint8_t> bytes = WriteWith([&](auto& w) { TransferBodyPose(w, pose, "p"); });
    ASSERT_EQ(bytes.size(), kBodyPoseBytes);
    EXPECT_EQ(Get32<uint32_t>(bytes, kGoalsCountAt), 4u);
    EXPECT_EQ(Get32<uint32_t>(bytes, kFirstHandValuesCountAt), 20u);
    EXPECT_EQ(Get32<uint32_t>(bytes, kSecondHandValuesCountAt), 20u);
    EXPECT_EQ(Get32<uint32_t>(bytes, kValuesCountAt), 52u);
    EXPECT_EQ(Get32<uint32_t>(bytes, kVectorsCountAt), 7u);

    LayoutTree tree(MemoryCategory::Default);
    BuildLayout(tree, [&](auto& b) { TransferBodyPose(b, pose, "p"); });
    for (ReadPass pass : {ReadPass::Binary, ReadPass::Swapped, ReadPass::LayoutTree})
    {
        // The same pose in the opposite byte order, for the swapped pass.
        const std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>([&](auto& w) { TransferBodyPose(w, pose, "p"); });
        BodyPose back;
        const ReadOutcome outcome = ReadThrough(pass, bytes, mirrored, nullptr, [&](auto& r) { TransferBodyPose(r, back, "p"); });
        EXPECT_FALSE(outcome.error) << PassName(pass);
        // Reading must end exactly at the last byte; a pass that consumed too little or too much
        // could still have produced the right values.
        EXPECT_EQ(outcome.end, bytes.size()) << PassName(pass);
        EXPECT_EQ(std::memcmp(&back, &pose, sizeof(BodyPose)), 0) << PassName(pass);
    }
}

// A stored body pose whose 52-value array holds count values (excess values are 1000 + i).
std::vector<uint8_t> PoseWithValueCount(const BodyPose& pose, uint32_t count, bool swapped)
{
    // One transfer function serves both reading and writing and so takes a non-const pose, which
    // is why the cast is needed even for a writer.
    std::vector<uint8_t> bytes = swapped ? WriteWith<MirroredWriter>([&](auto& w) { TransferBodyPose(w, const_cast<BodyPose&>(pose), "p"); })
                                         : WriteWith([&](auto& w) { TransferBodyPose(w, const_cast<BodyPose&>(pose), "p"); });
    const auto put = [swapped](uint8_t* at, uint32_t word)
    {
        if (swapped)
            word = SwapBytes(word);
        std::memcpy(at, &word, 4);
    };
    // The count is patched first, then elements are removed or added behind it, so kValuesCountAt
    // stays valid throughout. A count of 0 removes 52 * 4 = 208 bytes and leaves 700; a count of
    // 60 adds 8 * 4 = 32 and gives 940. With 52 the inserted block is empty.
    put(bytes.data() + kValuesCountAt, count);
    const size_t valuesEnd = kValuesCountAt + 4 + 52 * 4;
    if (count < 52)
        bytes.erase(bytes.begin() + long(kValuesCountAt + 4 + count * 4), bytes.begin() + long(valuesEnd));
    else
    {
        std::vector<uint8_t> extra((count - 52) * 4);
        for (uint32_t i = 0; i < count - 52; ++i)
        {
            float f = 1000.0f + float(i);
            uint32_t word;
            // The float's bits are moved into an integer, so put can swap them like any other
            // word.
            std::memcpy(&word, &f, 4);
            put(extra.data() + i * 4, word);
        }
        bytes.insert(bytes.begin() + long(valuesEnd), extra.begin(), extra.end());
    }
    return bytes;
}

TEST(StoredAnimationRecords, FixedArraysTakeAtMostTheirCapacityAndSkipTheRest)
{
    const BodyPose pose = MarkedPose();
    for (bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped ? "swapped" : "binary");
        // 60 stored values: 52 read, the other 8 skipped, the vectors after them read right.
        const std::vector<uint8_t> longer = PoseWithValueCount(pose, 60, swapped);
        BodyPose back;
        // The two readers are different types, so the choice is made by calling one template or
        // the other. The swapped reader is also given the flag kTransferSwapBytes.
        const auto read = [&](const std::vector<uint8_t>& bytes, BodyPose& into)
        {
            return swapped ? ReadBinary<SwappedBinaryReader>(bytes, nullptr, [&](auto& r) { TransferBodyPose(r, into, "p"); },
                                                             kTransferSwapBytes)
                           : ReadBinary<BinaryReader>(bytes, nullptr, [&](auto& r) { TransferBodyPose(r, into, "p"); });
        };
        ReadOutcome outcome = read(longer, back);
        EXPECT_FALSE(outcome.error);
        EXPECT_EQ(outcome.end, longer.size());
        EXPECT_EQ(std::memcmp(back.values, pose.values, sizeof(pose.values)), 0);
        // This is where a wrong skip would show: if the 8 extra values were left unread, the bits
        // of 1000.0f would be taken for the count of the vectors.
        EXPECT_EQ(std::memcmp(back.vectors, pose.vectors, sizeof(pose.vectors)), 0);

        // A count of 0 keeps every in-memory value.
        const std::vector<uint8_t> empty = PoseWithValueCount(pose, 0, swapped);
        BodyPose kept;
        // The stored values run from 0.5 to 51.5, so -3 can be neither a value read by mistake nor
        // a cleared one.
        for (float& v : kept.values)
            v = -3;
        outcome = read(empty, kept);
        EXPECT_FALSE(outcome.error);
        for (float v : kept.values)
            EXPECT_EQ(v, -3.0f);
        EXPECT_EQ(std::memcmp(kept.vectors, pose.vectors, sizeof(pose.vectors)), 0);
    }
}

TEST(StoredAnimationRecords, TheSwappedReaderSwapsTheClassIdAsOneValueAndKeepsTheBytes)
{
    StoredBytes stored;
    stored.Put(SwapBytes(uint32_t(0x11223344))).Put(SwapBytes(uint32_t(2)));
    // The script reference takes 12 bytes, a 4-byte number and an 8-byte one. The second is zero,
    // which reads the same in either byte order and needs no swapping here.
    stored.Put(SwapBytes(int32_t(77))).Put(int64_t(0));
    // The first two bytes are a 16-bit class id with its high byte first, expected as 0x0102. The
    // other two are separate single-byte fields, 5 and 1. Swapping the four bytes as one 32-bit
    // word would mix the fields up.
    stored.data.insert(stored.data.end(), {0x01, 0x02, 0x05, 0x01});
    BindingKey key;
    ReadBinary<SwappedBinaryReader>(stored.data, nullptr, [&](auto& r) { TransferBindingKey(r, key, "k"); },
                                    kTransferSwapBytes);
    EXPECT_EQ(key.pathHash, 0x11223344u);
    EXPECT_EQ(key.attribute, 2u);
    EXPECT_EQ(key.script, 77);
    EXPECT_EQ(key.classId, 0x0102);
    EXPECT_EQ(key.customKind, 5);
    EXPECT_EQ(key.isObjectCurve, 1);
}

TEST(StoredAnimationRecords, AKeyframeOfVersionOneIsReadByName)
{
    // The fields of another order, found by name.
    StoredObject stored;
    // Version 1 differs from the version 2 that the layout builder records for this keyframe, and
    // the fields are declared in another order than the one expected from a plain binary read.
    stored.Begin("k", "VectorKeyframe").Version(1);
    for (const char* slope : {"outSlope", "value", "inSlope"})
    {
        stored.Begin(slope, "Vector3");
        for (const char* c : {"x", "y", "z"})
            stored.Declare(c, kFloatTypeName, 4);
        stored.End();
    }
    stored.Declare("time", kFloatTypeName, 4);
    stored.End().Finish();
    // The floats follow the order of declaration: outSlope is 7, 8, 9, value is 1, 2, 3, inSlope
    // is 4, 5, 6 and time is 0.5. Matching by position instead of by name would put 7 into the
    // time.
    for (float f : {7.0f, 8.0f, 9.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 0.5f})
        stored.Put(f);
    StoredReader in(stored);
    LayoutTreeReader& reader = in.Open();
    VectorKeyframe key;
    TransferKeyframe(reader, key, "k");
    reader.EndField();
    EXPECT_FALSE(reader.HasError());
    EXPECT_EQ(key.time, 0.5f);
    EXPECT_EQ(key.value.x, 1.0f);
    EXPECT_EQ(key.inSlope.z, 6.0f);
    EXPECT_EQ(key.outSlope.y, 8.0f);
}

// Records the ids in the order of the calls and shifts each by 1000, so a visited field shows both
// in the list and in its new value.
class OffsetRemap final : public ReferenceRemapFunction
{
public:
    InstanceId Remap(InstanceId id, uint32_t) override
    {
        seen.push_back(id);
        return id + 1000;
    }
    std::vector<InstanceId> seen;
};

TEST(StoredAnimationRecords, TheRemapperVisitsOnlyTheScriptOfAKeyAndTheValueOfAnObjectKey)
{
    BindingKey key;
    key.script = 5;
    key.pathHash = 6;
    ObjectKeyframe objectKey;
    objectKey.value = 9;
    objectKey.time = 3;
    BodyPose pose;
    // These numbers are not references. If the remapper took them for ids, 4 or 8 would appear in
    // the list of seen ids, as would the path hash 6 or the object key's time 3.
    FloatPair pair{4, 4};
    ValueSchemaEntry entry{8, 1, 8};
    OffsetRemap remap;
    ReferenceRemapper remapper(0, true);
    remapper.SetFunction(&remap);
    TransferBindingKey(remapper, key, "k");
    TransferBodyPose(remapper, pose, "p");
    TransferFloatPair(remapper, pair, "f");
    TransferValueSchemaEntry(remapper, entry, "e");
    TransferObjectKeyframe(remapper, objectKey, "o");
    EXPECT_EQ(remap.seen, (std::vector<InstanceId>{5, 9}));
    EXPECT_EQ(key.script, 1005);
    EXPECT_EQ(objectKey.value, 1009);
    EXPECT_EQ(key.pathHash, 6u);
    EXPECT_EQ(objectKey.time, 3.0f);
}

// A blob record with a link to a value description.
struct DescriptionLink
{
    RelativePointer<ValueArraySchema> description;
};

// The pointer's target is described by a callback for the same pass type, so whatever pass handles
// the link goes on into the target.
template <class Pass> void TransferDescriptionLink(Pass& pass, DescriptionLink& link)
{
    TransferRelativePointer(pass, link.description, "d", kValueArraySchemaTypeName,
                            [](Pass& p, ValueArraySchema& s, const char* n) { TransferValueArraySchema(p, s, n); });
}

TEST(StoredAnimationRecords, ANullLinkGetsAZeroFilledTargetFromThePassAndASetOneIsReadInPlace)
{
    CountingBlobAllocator allocator;
    // The record is built inside a block from the allocator, which releases the block at the end
    // of the test. The pass is handed the same allocator, so its own requests are counted too.
    DescriptionLink* link = new (allocator.Allocate(sizeof(DescriptionLink), 4)) DescriptionLink();
    // Written while null: an empty target, which the writer's allocator now holds.
    int before = allocator.allocations;
    EXPECT_EQ(WriteBlob(&allocator, [&](auto& w) { TransferDescriptionLink(w, *link); }),
              (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(allocator.allocations, before + 1);
    EXPECT_EQ(allocator.lastSize, sizeof(ValueArraySchema));
    EXPECT_EQ(allocator.lastAlignment, 4u);
    ASSERT_NE(link->description.Get(), nullptr);
    EXPECT_EQ(link->description->entries.count, 0u);

    // Two entries of three words each follow the count: 11, 6, 0 and 12, 7, 1, in the order id,
    // type, index.
    StoredBytes stored;
    stored.Put(uint32_t(2));
    for (uint32_t v : {11u, 6u, 0u, 12u, 7u, 1u})
        stored.Put(v);
    for (ReadPass pass : {ReadPass::Binary, ReadPass::LayoutTree})
    {
        DescriptionLink* fresh = new (allocator.Allocate(sizeof(DescriptionLink), 4)) DescriptionLink();
        before = allocator.allocations;
        // The mirrored bytes may stay empty because this loop has no swapped pass.
        ReadThrough(pass, stored.data, {}, &allocator, [&](auto& r) { TransferDescriptionLink(r, *fresh); });
        EXPECT_EQ(allocator.allocations, before + 2) << "the target, then its entries: " << PassName(pass);
        ASSERT_NE(fresh->description.Get(), nullptr);
        ASSERT_EQ(fresh->description->entries.count, 2u);
        EXPECT_EQ(fresh->description->entries[1].id, 12u);
        EXPECT_EQ(fresh->description->entries[1].index, 1u);

        ValueArraySchema* placed = fresh->description.Get();
        before = allocator.allocations;
        ReadThrough(pass, stored.data, {}, &allocator, [&](auto& r) { TransferDescriptionLink(r, *fresh); });
        EXPECT_EQ(fresh->description.Get(), placed) << "read in place";
        EXPECT_EQ(allocator.allocations, before + 1) << "only the entries";
    }
}

TEST(StoredAnimationRecords, NewElementsOfRelativeArraysStartWithTheirDefaults)
{
    // Stored elements that lack fields keep what a new element holds.
    StoredObject stored;
    stored.Begin("s", kValueArraySchemaTypeName);
    stored.Begin(kSchemaEntriesFieldName, kRelativeArrayTypeName).BeginArray(kArrayTypeName, kArrayTypeName);
    // Each stored entry holds just its id, 4 bytes instead of the usual 12, so type and index can
    // come only from the new element.
    stored.Begin(kArrayElementFieldName, kValueSchemaEntryTypeName).Declare(kIdFieldName, kUInt32TypeName, 4).End();
    stored.EndArray().End().End();
    stored.Begin("f", kRelativeArrayTypeName).BeginArray(kArrayTypeName, kArrayTypeName);
    stored.Begin(kArrayElementFieldName, kFloatPairTypeName).Declare(kFirstFieldName, kFloatTypeName, 4).End();
    stored.EndArray().End();
    stored.Finish();
    // In order: two entries with ids 41 and 42, then one pair whose first value is 0.75. The roots
    // s and f lie one after the other in the same data, so the transfers below must run in that
    // order.
    stored.Put(uint32_t(2)).Put(uint32_t(41)).Put(uint32_t(42)).Put(uint32_t(1)).Put(0.75f);

    CountingBlobAllocator allocator;
    struct Blob
    {
        ValueArraySchema schema;
        RelativeArray<FloatPair> pairs;
    };
    Blob* blob = new (allocator.Allocate(sizeof(Blob), 4)) Blob();
    StoredReader in(stored);
    LayoutTreeReader& reader = in.Open();
    // Must be set before the transfers, because the arrays get their memory while being read.
    reader.SetBlobAllocator(&allocator);
    TransferValueArraySchema(reader, blob->schema, "s");
    TransferFloatPairArray(reader, blob->pairs, "f");
    reader.EndField();
    EXPECT_FALSE(reader.HasError());
    ASSERT_EQ(blob->schema.entries.count, 2u);
    EXPECT_EQ(blob->schema.entries[1].id, 42u);
    EXPECT_EQ(blob->schema.entries[1].type, uint32_t(kValueBoundToNothing));
    EXPECT_EQ(blob->schema.entries[1].index, 0u);
    ASSERT_EQ(blob->pairs.count, 1u);
    EXPECT_EQ(blob->pairs[0].first, 0.75f);
    EXPECT_EQ(blob->pairs[0].second, 0.0f);
}

struct WordsAndTail
{
    // The scalar after the array shows whether a pass consumed the right number of array bytes.
    RelativeArray<uint32_t> words;
    uint32_t tail = 0;
};

template <class Pass> void TransferWordsAndTail(Pass& pass, WordsAndTail& record)
{
    TransferRelativeValueArray(pass, record.words, "w");
    pass.TransferScalar(record.tail, "tail", kUInt32TypeName, 0);
}

TEST(StoredAnimationRecords, RelativeArraysThatCannotBePlacedStayEmptyAndFailTheRead)
{
    CountingBlobAllocator allocator;
    StoredBytes good;
    good.Put(uint32_t(3)).Put(uint32_t(1)).Put(uint32_t(2)).Put(uint32_t(3)).Put(uint32_t(99));
    StoredBytes huge;
    // The count 0x40000000 times 4 bytes is 2^32, which wraps to 0 in 32 bits, so a size check in
    // 32-bit arithmetic would let it through. Just 8 bytes really follow.
    huge.Put(uint32_t(0x40000000)).Put(uint32_t(1)).Put(uint32_t(99));

    struct Case
    {
        const char* what;
        const std::vector<uint8_t>& bytes;
        bool refuse;
        uint32_t tail;
    };
    const Case cases[] = {{"the allocator gives no memory: skipped, the tail reads right", good.data, true, 99},
                          {"a count beyond the bytes left: never allocated", huge.data, false, 0}};
    for (const Case& c : cases)
    {
        for (ReadPass pass : {ReadPass::Binary, ReadPass::LayoutTree})
        {
            SCOPED_TRACE(std::string(c.what) + ", " + PassName(pass));
            WordsAndTail* record = new (allocator.Allocate(sizeof(WordsAndTail), 4)) WordsAndTail();
            const int before = allocator.allocations;
            // Refusal starts after the record has its block, since building it in a null block
            // would fail, and is lifted after the read so that the next round can allocate again.
            allocator.refuse = c.refuse;
            LayoutTree tree(MemoryCategory::Default);
            BuildLayout(tree, [&](auto& b) { TransferWordsAndTail(b, *record); });
            const ReadOutcome outcome =
                pass == ReadPass::Binary
                    ? ReadBinary<BinaryReader>(c.bytes, &allocator, [&](auto& r) { TransferWordsAndTail(r, *record); })
                    : ReadLayoutTree(tree, c.bytes, &allocator, [&](auto& r) { TransferWordsAndTail(r, *record); });
            allocator.refuse = false;
            EXPECT_TRUE(outcome.error);
            EXPECT_EQ(record->words.count, 0u);
            EXPECT_TRUE(record->words.data.IsNull());
            // In the second case the allocator is willing, so an unchanged count proves that the
            // reader gave up before asking for memory. In the first case it also holds, because
            // refused requests are not counted.
            EXPECT_EQ(allocator.allocations, before);
            if (pass == ReadPass::Binary)
            {
                EXPECT_EQ(record->tail, c.tail);
            }
        }
    }
}

TEST(StoredAnimationRecords, WordArraysMoveThroughEveryPass)
{
    CountingBlobAllocator allocator;
    WordsAndTail* source = new (allocator.Allocate(sizeof(WordsAndTail), 4)) WordsAndTail();
    // Resizing needs the allocator as well as the array, so it goes through a RelativeArrayRef
    // that joins the two.
    ASSERT_TRUE(RelativeArrayRef<uint32_t>(source->words, &allocator).Resize(3));
    source->words[0] = 0x01020304;
    source->words[2] = 7;
    source->tail = 5;
    const std::vector<uint8_t> native = WriteBlob(&allocator, [&](auto& w) { TransferWordsAndTail(w, *source); });
    const std::vector<uint8_t> mirrored =
        WriteBlob<MirroredWriter>(&allocator, [&](auto& w) { TransferWordsAndTail(w, *source); });
    // Bytes 0 to 3 are the count, so byte 4 is the first byte of words[0]. The native expectation,
    // low byte 0x04 first, assumes a little-endian machine; the mirrored one starts with the high
    // byte 0x01.
    EXPECT_EQ(native[4], 0x04);
    EXPECT_EQ(mirrored[4], 0x01);
    for (ReadPass pass : {ReadPass::Binary, ReadPass::Swapped, ReadPass::LayoutTree})
    {
        WordsAndTail* back = new (allocator.Allocate(sizeof(WordsAndTail), 4)) WordsAndTail();
        const ReadOutcome outcome =
            ReadThrough(pass, native, mirrored, &allocator, [&](auto& r) { TransferWordsAndTail(r, *back); });
        EXPECT_FALSE(outcome.error) << PassName(pass);
        ASSERT_EQ(back->words.count, 3u) << PassName(pass);
        EXPECT_EQ(back->words[0], 0x01020304u) << PassName(pass);
        EXPECT_EQ(back->words[2], 7u) << PassName(pass);
        EXPECT_EQ(back->tail, 5u) << PassName(pass);
    }
}

TEST(StoredAnimationRecords, AReadPastTheEndSetsTheErrorAndGivesZeros)
{
    WordsAndTail* record = new WordsAndTail();
    record->tail = 1234;
    // Four zero bytes make an empty array, which leaves 2 bytes where the tail needs 4. The tail
    // must become 0, neither keeping 1234 nor being pieced together from the bytes 1 and 2.
    const ReadOutcome outcome = ReadBinary<BinaryReader>({0, 0, 0, 0, 1, 2}, nullptr, [&](auto& r) {
        TransferWordsAndTail(r, *record);
    });
    EXPECT_TRUE(outcome.error);
    EXPECT_EQ(record->tail, 0u);
    delete record;
}

} // namespace
