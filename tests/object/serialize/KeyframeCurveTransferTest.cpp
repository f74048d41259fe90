/*
 * Puts animation curves through the layout builder, the binary writer and readers in both byte
 * orders, and the reader that matches stored fields by name. Two things besides the values are
 * followed: the memory category the key array ends up with, and the evaluation caches, which must
 * be emptied by a read because they were computed from the old keys. The helpers build a known
 * curve, fill its caches and read bytes into it. Counts larger than the data must set the reader's
 * error and leave no keys.
 */
#include "BinaryTestSupport.h"
#include "LayoutTreeReaderFixtures.h"
#include "math/curves/CurveTestSupport.h"

#include "object/serialize/FieldConverters.h"
#include "object/serialize/KeyframeCurveTransfer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

// Differs from the 68 expected of a curve that already has keys, so the label tells whose category
// was used.
constexpr MemoryCategory kReaderCategory = MemoryCategory(25);

// Two keys, pre-wrap Repeat, post-wrap PingPong, rotation order 3.
KeyframeCurve TwoKeyCurve()
{
    KeyframeCurve curve;
    curve.AddKey({0, 1, 2, 3});
    curve.AddKey({4, 5, 6, 7});
    // The setters take other numbers than the stored form: 2 is stored as 1 and 4 as 0, as the
    // byte-exact test below shows.
    curve.SetPreWrapMode(2);
    curve.SetPostWrapMode(4);
    curve.SetRotationOrder(3);
    return curve;
}

// Compares the keys bit by bit, so even special float values must match exactly. The counts are
// asserted first because the length of the comparison comes from the first curve; the key inside
// sizeof is not evaluated, so an empty curve is fine too.
template <class Curve> void ExpectSameCurve(const Curve& a, const Curve& b)
{
    ASSERT_EQ(a.GetKeyCount(), b.GetKeyCount());
    EXPECT_EQ(std::memcmp(a.GetKeys().data(), b.GetKeys().data(), a.GetKeyCount() * sizeof(a.GetKey(0))), 0);
    EXPECT_EQ(a.GetStoredPreWrapMode(), b.GetStoredPreWrapMode());
    EXPECT_EQ(a.GetStoredPostWrapMode(), b.GetStoredPostWrapMode());
    EXPECT_EQ(a.GetRotationOrder(), b.GetRotationOrder());
}

// Both caches filled, so that a read can be seen to empty them.
void FillCaches(FloatCurve& curve)
{
    curve.Evaluate(0.5f);
    curve.EvaluateClamped(0.5f);
    // A cache that begins at the step marker is empty. Checking this here keeps the later tests
    // from passing with caches that were never filled.
    ASSERT_NE(curve.m_Cache0.begin, kStepMarker);
    ASSERT_NE(curve.m_Cache1.begin, kStepMarker);
}

// Passes only if the read dropped both caches; otherwise an evaluation could still answer from the
// old keys.
void ExpectCachesEmpty(const FloatCurve& curve)
{
    EXPECT_EQ(curve.m_Cache0.begin, kStepMarker);
    EXPECT_EQ(curve.m_Cache1.begin, kStepMarker);
}

// Reads one curve with a reader that has its own memory category and answers 1 if the reader met
// an error, 0 otherwise. Flags must include the swap flag when the swapped reader is chosen.
template <class Reader = BinaryReader, class Curve>
uint32_t ReadCurve(const std::vector<uint8_t>& bytes, Curve& curve, uint32_t flags = 0)
{
    const DynamicArray<uint8_t> data = ToArray(bytes);
    ByteArrayBlockSource source(data);
    Reader reader(flags, kReaderCategory);
    reader.Init(&source, 0, data.size());
    curve.Transfer(reader, "m_Curve");
    // Taken before End, so the answer is the state that the curve's own transfer left.
    const bool error = reader.HasError();
    reader.End();
    return error ? 1u : 0u;
}

// Runs the builder over an empty curve and checks the resulting tree: names, types, versions,
// sizes and order. Stored data is matched against these, so a change here changes the format.
TEST(KeyframeCurveTransfer, LayoutOfTheStoredForm)
{
    KeyframeCurve curve;
    LayoutTree tree(MemoryCategory::Default);
    TypeLayoutBuilder builder(tree, 0, nullptr, 0);
    // The curve adds itself as a field of something else, so a root is opened first and closed
    // after it.
    builder.BeginField(kTransferRootFieldName, "Holder", nullptr, 0);
    curve.Transfer(builder, "m_Curve");
    builder.EndField();

    const LayoutTreeIterator root(&tree, 0);
    const LayoutTreeIterator node = LayoutTree::FindByPath(root, "m_Curve");
    ASSERT_TRUE(node);
    EXPECT_STREQ(node.TypeName(), "KeyframeCurve");
    EXPECT_EQ(node.GetNode().version, 2);

    const LayoutTreeIterator keys = node.FirstChild();
    EXPECT_STREQ(keys.Name(), kCurveKeysFieldName);
    EXPECT_EQ(keys.GetNode().metaFlags & 1u, 1u);
    EXPECT_EQ(keys.GetNode().isArray, 1);
    // An array node has two children, the size and then one element that describes all of them.
    // The element is present although the curve has no keys.
    const LayoutTreeIterator size = keys.FirstChild();
    EXPECT_STREQ(size.Name(), kArraySizeFieldName);
    const LayoutTreeIterator key = size.NextSibling();
    EXPECT_STREQ(key.TypeName(), "Keyframe");
    EXPECT_EQ(key.GetNode().version, 2);
    EXPECT_EQ(key.GetNode().byteSize, 16);
    const char* keyFields[] = {"time", "value", "inSlope", "outSlope"};
    LayoutTreeIterator field = key.FirstChild();
    for (const char* name : keyFields)
    {
        ASSERT_TRUE(field);
        EXPECT_STREQ(field.Name(), name);
        EXPECT_STREQ(field.TypeName(), kFloatTypeName);
        field = field.NextSibling();
    }

    const char* words[] = {kCurvePreWrapModeFieldName, kCurvePostWrapModeFieldName, kCurveRotationOrderFieldName};
    LayoutTreeIterator word = keys.NextSibling();
    for (const char* name : words)
    {
        ASSERT_TRUE(word);
        EXPECT_STREQ(word.Name(), name);
        EXPECT_STREQ(word.TypeName(), kSInt32TypeName);
        EXPECT_EQ(word.GetNode().byteSize, 4);
        EXPECT_EQ(word.GetNode().metaFlags, 1u);
        word = word.NextSibling();
    }
    // Nothing may follow the rotation order; an added field would show up here.
    EXPECT_FALSE(word);

    // The vector key stores its vectors as three floats each.
    VectorKeyframeCurve vectors;
    LayoutTree vectorTree(MemoryCategory::Default);
    TypeLayoutBuilder vectorBuilder(vectorTree, 0, nullptr, 0);
    vectorBuilder.BeginField(kTransferRootFieldName, "Holder", nullptr, 0);
    vectors.Transfer(vectorBuilder, "m_Curve");
    vectorBuilder.EndField();
    const LayoutTreeIterator vectorKey =
        LayoutTree::FindByPath(LayoutTreeIterator(&vectorTree, 0), "m_Curve.m_Keys.data");
    ASSERT_TRUE(vectorKey);
    EXPECT_STREQ(vectorKey.TypeName(), "VectorKeyframe");
    // One float for the time and three vectors of 12 bytes: 4 + 36 = 40.
    EXPECT_EQ(vectorKey.GetNode().byteSize, 40);
}

// The form is the count, four floats for each key and three 32-bit words, here 4 + 32 + 12 = 48
// bytes with no padding.
TEST(KeyframeCurveTransfer, BinaryWriteIsByteExact)
{
    KeyframeCurve curve = TwoKeyCurve();
    const std::vector<uint8_t> bytes = WriteWith([&](auto& pass) { curve.Transfer(pass, "m_Curve"); });
    StoredBytes expected;
    expected.Put(uint32_t(2));
    for (float f : {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f})
        expected.Put(f);
    // Wrap modes 2 and 4 were set, and 1 and 0 are stored; the rotation order is written
    // unchanged.
    expected.Put(int32_t(1)).Put(int32_t(0)).Put(int32_t(3));
    EXPECT_EQ(bytes, expected.data);
}

// A read replaces the keys and settings, but an array that already has storage stays in its
// category. The same checks are made for both byte orders.
TEST(KeyframeCurveTransfer, BinaryReadsTakeTheReadersCategoryAndEmptyTheCaches)
{
    KeyframeCurve source = TwoKeyCurve();
    const std::vector<uint8_t> bytes = WriteWith([&](auto& pass) { source.Transfer(pass, "m_Curve"); });

    KeyframeCurve fresh;
    EXPECT_EQ(ReadCurve(bytes, fresh), 0u);
    ExpectSameCurve(fresh, source);
    EXPECT_EQ(fresh.GetKeys().GetLabel(), kReaderCategory) << "no storage yet: the reader's category";

    // A curve with keys keeps its category; its caches are emptied.
    FloatCurve used = MakeFloatCurve({{0, 100}, {1, 200}});
    FillCaches(used);
    EXPECT_EQ(ReadCurve(bytes, used), 0u);
    EXPECT_EQ(used.GetKeys().GetLabel(), MemoryCategory(68));
    ExpectCachesEmpty(used);

    // The other byte order, field by field.
    const std::vector<uint8_t> mirrored =
        WriteWith<MirroredWriter>([&](auto& pass) { source.Transfer(pass, "m_Curve"); });
    EXPECT_NE(mirrored, bytes);
    FloatCurve swapped = MakeFloatCurve({{0, 100}, {1, 200}});
    FillCaches(swapped);
    EXPECT_EQ(ReadCurve<SwappedBinaryReader>(mirrored, swapped, kTransferSwapBytes), 0u);
    // The type is named because the two arguments have different types and could not be deduced as
    // one.
    ExpectSameCurve<KeyframeCurve>(swapped, source);
    ExpectCachesEmpty(swapped);

    QuaternionKeyframeCurve rotations;
    QuaternionKeyframe q;
    q.time = 0.5f;
    q.value = Quaternion(0.1f, 0.2f, 0.3f, 0.9f);
    q.inSlope = Quaternion(1, 2, 3, 4);
    // The marker has to come through the byte swap bit for bit, which the memcmp in the comparison
    // checks.
    q.outSlope = Quaternion(kStepMarker, 0, 0, 0);
    rotations.AddKey(q);
    const std::vector<uint8_t> rotationBytes =
        WriteWith<MirroredWriter>([&](auto& pass) { rotations.Transfer(pass, "m_Curve"); });
    // The count, one key of a time and three quaternions, 4 + 3 * 16 = 52, and the three words.
    EXPECT_EQ(rotationBytes.size(), 4u + 52u + 12u);
    QuaternionKeyframeCurve rotationsBack;
    EXPECT_EQ(ReadCurve<SwappedBinaryReader>(rotationBytes, rotationsBack, kTransferSwapBytes), 0u);
    ExpectSameCurve(rotationsBack, rotations);
}

// After the count 44 bytes remain. Three keys need 48, just too many. The larger counts test the
// multiplication: 0x10000000 keys of 16 bytes come to 2^32, which is 0 in 32 bits, so a check on a
// wrapped product would let them pass.
TEST(KeyframeCurveTransfer, ACountBeyondTheDataLeavesTheCurveEmpty)
{
    for (uint32_t count : {3u, 0x10000000u, 0xFFFFFFFFu})
    {
        StoredBytes stored;
        stored.Put(count);
        for (int i = 0; i < 8; ++i)
            stored.Put(float(i));
        stored.Put(int32_t(1)).Put(int32_t(1)).Put(int32_t(1));
        // The bytes are not mirrored for the swapped reader, so it sees other counts. 0x10000000
        // turns into 16 keys, or 256 bytes, which is still more than the data has.
        for (bool swap : {false, true})
        {
            // Starts with two keys, so a count of 0 afterwards means they were removed.
            KeyframeCurve curve = TwoKeyCurve();
            const uint32_t error = swap ? ReadCurve<SwappedBinaryReader>(stored.data, curve, kTransferSwapBytes)
                                        : ReadCurve(stored.data, curve);
            EXPECT_EQ(error, 1u) << count;
            EXPECT_EQ(curve.GetKeyCount(), 0u) << count;
            // An empty curve evaluates to 0, so the failed read leaves it usable.
            EXPECT_EQ(curve.Evaluate(1.0f), 0.0f);
        }
    }
}

// The stored curve of another version of the program: pre-wrap as a 16-bit
// integer, no rotation order.
void FillOlderCurve(StoredObject& stored, uint32_t keyCount)
{
    // The layout is declared in full and finished before any value is put, and the values must
    // then follow in the declared order.
    stored.Begin("m_Curve", "KeyframeCurve").Version(2);
    stored.BeginArray(kCurveKeysFieldName, kVectorTypeName, 1);
    stored.Begin(kArrayElementFieldName, "Keyframe").Version(2);
    for (const char* name : {"time", "value", "inSlope", "outSlope"})
        stored.Declare(name, kFloatTypeName, 4);
    stored.builder.SetByteSize(16);
    stored.End().EndArray();
    stored.Declare(kCurvePreWrapModeFieldName, kSInt16TypeName, 2, 1);
    stored.Declare(kCurvePostWrapModeFieldName, kSInt32TypeName, 4, 1);
    stored.End().Finish();
    // The count is the caller's, but two keys are always written, so a larger number makes a
    // corrupt object.
    stored.Put(keyCount);
    for (float f : {0.0f, 1.0f, 0.0f, 0.0f, 2.0f, 3.0f, 0.0f, 0.0f})
        stored.Put(f);
    // The 16-bit mode is followed directly by the 32-bit one, with no padding between them, as the
    // layout declares.
    stored.Put(int16_t(1)).Put(int32_t(0));
}

// Fields are found by name and converted where the type differs, so data with another layout still
// fills the curve.
TEST(KeyframeCurveTransfer, LayoutTreeReadsByName)
{
    // The 16-bit wrap mode reaches its 32-bit field only through a registered converter.
    RegisterBuiltinFieldConverters();
    for (bool swapped : {false, true})
    {
        StoredObject stored("Stored", swapped);
        FillOlderCurve(stored, 2);
        StoredReader in(stored, swapped ? kTransferSwapBytes : 0);
        LayoutTreeReader& reader = in.Open();
        FloatCurve curve = MakeFloatCurve({{0, 100}, {1, 200}});
        FillCaches(curve);
        // Differs from the 4 of a new curve, so a reset to the default would not pass as a kept
        // value.
        curve.SetRotationOrder(5);
        curve.Transfer(reader, "m_Curve");
        reader.EndField();
        EXPECT_FALSE(reader.HasError());
        ASSERT_EQ(curve.GetKeyCount(), 2u) << swapped;
        EXPECT_EQ(curve.GetKey(1).time, 2.0f);
        EXPECT_EQ(curve.GetKey(1).value, 3.0f);
        EXPECT_EQ(curve.GetStoredPreWrapMode(), int32_t(CurveWrapMode::Repeat)) << "through the converter";
        EXPECT_EQ(curve.GetStoredPostWrapMode(), int32_t(CurveWrapMode::PingPong));
        EXPECT_EQ(curve.GetRotationOrder(), 5) << "missing: kept";
        ExpectCachesEmpty(curve);
        // Time 3 lies past the last key at 2, so this goes through the wrap mode, and the refilled
        // cache must agree with the uncached result.
        EXPECT_FLOAT_EQ(curve.Evaluate(3.0f), curve.EvaluateUncached(3.0f));
    }

    StoredObject corrupt;
    // 0x20000000 keys of 16 bytes are 2^33 bytes, again 0 in 32 bits. The reader must report an
    // error and the curve must lose the two keys it had.
    FillOlderCurve(corrupt, 0x20000000);
    StoredReader in(corrupt);
    LayoutTreeReader& reader = in.Open();
    KeyframeCurve curve = TwoKeyCurve();
    curve.Transfer(reader, "m_Curve");
    reader.EndField();
    EXPECT_TRUE(reader.HasError());
    EXPECT_EQ(curve.GetKeyCount(), 0u);
    // The registry is global and this test has no fixture, so it removes the converters itself.
    UnregisterBuiltinFieldConverters();
}

} // namespace
