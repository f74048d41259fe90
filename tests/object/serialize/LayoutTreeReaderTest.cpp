/*
 * Exercises LayoutTreeReader on small objects whose layout tree and bytes are made by hand with
 * StoredObject. A typical test declares fields, puts their bytes, calls Finish, opens the root
 * through StoredReader and asks for fields by name. It then checks the values together with the
 * reader's bookkeeping: open fields, open arrays and the error state. Open leaves the root record
 * open, so an open field count of 1 means that nothing else was left behind; the tests that go
 * through TransferLayoutTreeRead expect 0, since that entry closes the root itself.
 */
#include "LayoutTreeReaderFixtures.h"
#include "support/LogCapture.h"

#include "core/containers/String.h"
#include "object/serialize/FieldConverters.h"
#include "object/serialize/TransferEntries.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

class Creature : public SceneObject
{
    GANNET_CLASS(Creature, SceneObject)
    GANNET_TRANSFER_ENTRIES()
public:
    using SceneObject::SceneObject;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferField(pass, speed, "m_Speed");
        TransferField(pass, legs, "m_Legs");
    }
    // The tests store no -1, so a member that still holds it was not read.
    float speed = -1;
    int32_t legs = -1;
};
GANNET_DEFINE_TRANSFER_ENTRIES(Creature)

class Bird : public Creature
{
    // Adds no fields of its own: it reads through the Transfer inherited from Creature, which lets
    // the former-name test compare a class with its subclass on the same data.
    GANNET_CLASS(Bird, Creature)
    GANNET_TRANSFER_ENTRIES()
public:
    using Creature::Creature;
};
GANNET_DEFINE_TRANSFER_ENTRIES(Bird)

class LayoutTreeReaderTest : public ::testing::Test
{
protected:
    // Both classes are registered before the id tables are built from them. The former-name
    // registry starts empty; tests that need entries add their own.
    void SetUp() override
    {
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterClass<Creature>({410, "Creature"});
        RegisterClass<Bird>({411, "Bird"});
        GetTypeRegistry()->BuildIdTables();
        CreateFormerFieldNameRegistry();
    }
    void TearDown() override
    {
        DestroyFormerFieldNameRegistry();
        ClearFieldConverters();
        ShutdownObjectSystem();
    }
};

// Both the line and the mode must match, so another message from the same place with a different
// severity does not count. Needs a LogCapture set up before the code that logs.
bool Logged(int line, uint32_t mode)
{
    for (const LogCapture::Record& record : LogCapture::Records())
        if (record.line == line && record.mode == mode)
            return true;
    return false;
}

// Index of the node a record's next search starts at.
int32_t ScanChildOf(const LayoutTreeReader& reader)
{
    return reader.GetCurrentRecord()->scanChild.GetIndex();
}

TEST_F(LayoutTreeReaderTest, FieldsInStoredOrderAreFoundAtTheScanChildOrTheNextOne)
{
    // Takes 16 bytes: a at 0, b at 4, c at 8 with three bytes of padding, d at 12.
    StoredObject stored;
    stored.Scalar("a", int32_t(11))
        .Scalar("b", 2.5f)
        .Scalar<uint8_t>("c", 7)
        .Align()
        .Scalar("d", int32_t(-4));
    stored.Finish();
    StoredReader in(stored);
    LayoutTreeReader& reader = in.Open();

    int32_t a = 0, d = 0;
    float b = 0;
    uint8_t c = 0;
    // Nodes: root 0, a 1, b 2, c 3, d 4.
    reader.ReadNamedScalar(a, "a", kSInt32TypeName);
    // The scan child stays on the node just found rather than moving past it. The search for b
    // therefore looks at node 1 first, then at its next sibling, node 2.
    EXPECT_EQ(ScanChildOf(reader), 1);
    reader.ReadNamedScalar(b, "b", kFloatTypeName);
    EXPECT_EQ(ScanChildOf(reader), 2);
    reader.ReadNamedScalar(c, "c", kUInt8TypeName);
    EXPECT_EQ(ScanChildOf(reader), 3);
    reader.ReadNamedScalar(d, "d", kSInt32TypeName);
    EXPECT_EQ(ScanChildOf(reader), 4);
    EXPECT_EQ(a, 11);
    EXPECT_EQ(b, 2.5f);
    EXPECT_EQ(c, 7);
    EXPECT_EQ(d, -4);
    // Closes the root opened by Open, which is why the open field count drops to 0 here and stays
    // at 1 in tests that leave it open.
    reader.EndField();
    EXPECT_EQ(reader.GetOpenFieldCount(), 0);
    EXPECT_EQ(reader.GetOpenArrayCount(), 0);
    EXPECT_FALSE(reader.HasError());
}

TEST_F(LayoutTreeReaderTest, FieldsStoredInAnotherOrderAreFoundByTheSecondSearch)
{
    // The name takes 4 + 7 + 1 = 12 bytes, d 4, c 2 with 2 of padding, b 8 and a 4. With the
    // prefix of 252 the count of the name fills the last four bytes of the first 256-byte block,
    // and its characters begin in the second.
    StoredObject stored;
    stored.String("name", "kestrel").Scalar("d", int32_t(4)).Scalar("c", int16_t(3)).Align();
    stored.Scalar("b", int64_t(1) << 40).Scalar("a", 1.0f).Finish();
    // Across a block boundary, at a position that is not the stream's start.
    StoredReader in(stored, 0, 252);
    LayoutTreeReader& reader = in.Open();

    float a = 0;
    int64_t b = 0;
    int16_t c = 0;
    int32_t d = 0;
    String name;
    // The fields are asked for in exactly the reverse of their stored order. After a, the last
    // child, is found, each further field lies before the scan child, so looking there and onward
    // cannot find it.
    reader.ReadNamedScalar(a, "a", kFloatTypeName);
    reader.ReadNamedScalar(b, "b", kPathIdTypeName);
    reader.ReadNamedScalar(c, "c", kSInt16TypeName);
    reader.ReadNamedScalar(d, "d", kSInt32TypeName);
    reader.ReadNamedString(name, "name");
    EXPECT_EQ(a, 1.0f);
    EXPECT_EQ(b, int64_t(1) << 40);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(d, 4);
    EXPECT_EQ(std::string(name.c_str()), "kestrel");
    EXPECT_FALSE(reader.HasError());
}

TEST_F(LayoutTreeReaderTest, NewFieldsKeepTheirValueAndLaterFieldsAreStillRead)
{
    StoredObject stored;
    stored.Scalar("before", int32_t(1)).Scalar("after", int32_t(3)).Finish();
    StoredReader in(stored);
    LayoutTreeReader& reader = in.Open();

    int32_t before = 0, added = 77, after = 0;
    reader.ReadNamedScalar(before, "before", kSInt32TypeName);
    EXPECT_TRUE(reader.DidReadField());
    // No such node is stored. The read must leave 77 in place, and the scan position must remain
    // usable for the field after it.
    reader.ReadNamedScalar(added, "added", kSInt32TypeName);
    // DidReadField tells about the latest read only: it is false here and true again after the
    // next field.
    EXPECT_FALSE(reader.DidReadField());
    reader.ReadNamedScalar(after, "after", kSInt32TypeName);
    EXPECT_TRUE(reader.DidReadField());
    EXPECT_EQ(before, 1);
    EXPECT_EQ(added, 77);
    EXPECT_EQ(after, 3);
    // Only the root is open: the failed search for the added field left no record behind.
    EXPECT_EQ(reader.GetOpenFieldCount(), 1);
}

TEST_F(LayoutTreeReaderTest, RemovedStoredFieldsAreSkippedIncludingVariableArraysAndPadding)
{
    StoredObject stored;
    stored.StringArray("gone", {"a", "bcdef", ""});
    // A byte array followed by padding: 4 + 5 bytes, then 3 of padding.
    stored.ArrayOf<uint8_t>("bytes", {1, 2, 3, 4, 5}).Align();
    stored.Begin("block", "Block").Scalar<uint8_t>("flag", 1).Align().End();
    stored.Scalar("kept", int32_t(0x12345678)).Finish();
    // Node 1 is the string array. Its elements are padded and differ in length, so it cannot be
    // skipped as count times a fixed size; the reader has to walk the strings.
    EXPECT_NE(stored.tree.GetNode(1).metaFlags & kMetaContainsAlign, 0u);

    StoredReader in(stored);
    LayoutTreeReader& reader = in.Open();
    int32_t kept = 0;
    // The value sits at offset 44: 28 bytes of strings, 12 of byte array with padding, 4 of block.
    // A mistake in skipping any of the three would read other bytes.
    reader.ReadNamedScalar(kept, "kept", kSInt32TypeName);
    EXPECT_EQ(kept, 0x12345678);
    // The terms are the array count, then "a" as 4 + 1 + 3, "bcdef" as 4 + 5 + 3, and the empty
    // string, which has only its count. Starting from position 0, the end is also the length: 28.
    EXPECT_EQ(reader.SkipStoredField(LayoutTreeIterator(&stored.tree, 1), 0), 4u + 8 + 12 + 4);
    EXPECT_FALSE(reader.HasError());
}

TEST_F(LayoutTreeReaderTest, OtherByteOrderSwapsValuesAndTheCountsMetWhileSkipping)
{
    StoredObject stored("Stored", true);
    stored.ArrayOf<int32_t>("skipped", {1, 2, 3});
    stored.String("skippedText", "xyz");
    stored.ArrayOf<int32_t>("values", {0x01020304, -2});
    stored.Scalar("wide", int64_t(0x0102030405060708)).Scalar("half", int16_t(0x0A0B)).Finish();
    // The flag must agree with the swapped argument of the stored object, since the bytes
    // themselves do not tell their order.
    StoredReader in(stored, kTransferSwapBytes);
    LayoutTreeReader& reader = in.Open();

    int64_t wide = 0;
    int16_t half = 0;
    DynamicArray<int32_t> values(MemoryCategory::Default);
    // Asked for first so that the reader has to pass the arrays and the text before it. The count
    // 3 is stored as 00 00 00 03; taken unswapped it would be 0x03000000, and the skip would run
    // far off the object.
    reader.ReadNamedScalar(wide, "wide", kPathIdTypeName);
    reader.ReadNamedScalar(half, "half", kSInt16TypeName);
    reader.ReadInt32Array(values, "values");
    EXPECT_EQ(wide, int64_t(0x0102030405060708));
    EXPECT_EQ(half, 0x0A0B);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], 0x01020304);
    EXPECT_EQ(values[1], -2);
    EXPECT_FALSE(reader.HasError());
}

TEST_F(LayoutTreeReaderTest, VersionsAreComparedWithTheStoredNode)
{
    for (int16_t storedVersion : {1, 2})
    {
        StoredObject stored;
        stored.Begin("bits", "Bits").Version(storedVersion).Scalar("value", uint32_t(0x20)).End().Finish();
        StoredReader in(stored);
        LayoutTreeReader& reader = in.Open();
        ASSERT_NE(reader.BeginField("bits", "Bits", nullptr, true), kFieldMissing);
        // Gives the version the reading code is at; the stored one comes from the node of the open
        // field. For stored version 1 the three checks below give true, false, false, and for
        // version 2 the opposite.
        reader.SetVersion(2);
        EXPECT_EQ(reader.IsVersionAtMost(1), storedVersion == 1);
        EXPECT_EQ(reader.IsVersion(2), storedVersion == 2);
        EXPECT_EQ(reader.IsCurrentVersion(), storedVersion == 2);
        reader.EndField();
    }
}

TEST_F(LayoutTreeReaderTest, ArraysOfStringsAreReadElementByElementThroughTheCursorCache)
{
    StoredObject stored;
    // The strings take 8, 4, 12 and 12 bytes after the array count of 4, so the field behind them
    // starts at offset 40. It reads as 9 only if the padding of the elements was counted.
    stored.StringArray("names", {"one", "", "three", "four4"}).Scalar("after", int32_t(9)).Finish();
    StoredReader in(stored);
    LayoutTreeReader& reader = in.Open();

    std::vector<String> names;
    reader.ReadStringArray(names, "names");
    int32_t after = 0;
    reader.ReadNamedScalar(after, "after", kSInt32TypeName);
    ASSERT_EQ(names.size(), 4u);
    EXPECT_STREQ(names[0].c_str(), "one");
    EXPECT_STREQ(names[1].c_str(), "");
    EXPECT_STREQ(names[2].c_str(), "three");
    EXPECT_STREQ(names[3].c_str(), "four4");
    EXPECT_EQ(after, 9);

    // Element 2 again, by hand: the cache answers from element 1's position.
    uint32_t count = 0;
    ASSERT_TRUE(reader.BeginArray("names", kVectorTypeName, count));
    String text;
    // Asking for the same element name again moves on to the next element, so the third call reads
    // element 2. The strings begin at 4, 12 and 16; the length of each one decides where its
    // successor starts.
    for (int k = 0; k < 3; ++k)
        reader.ReadNamedString(text, kArrayElementFieldName);
    EXPECT_STREQ(text.c_str(), "three");
    reader.EndArray();
    EXPECT_FALSE(reader.HasError());
}

TEST_F(LayoutTreeReaderTest, StringWhoseCharactersAreNotFoundKeepsCodeOne)
{
    StoredObject stored;
    // The character node is called "letters" instead of the usual element name, so the reader
    // finds the string and its count but not its characters.
    stored.Begin("text", kStringTypeName);
    stored.builder.BeginArray(kArrayTypeName, kArrayTypeName, nullptr, 1);
    stored.Declare("letters", kCharTypeName, 1);
    stored.builder.EndArray();
    stored.Align().End().Scalar("after", int32_t(5)).Finish();
    // Put the bytes behind the declarations: count 3, "abc", one byte of padding.
    stored.bytes = {3, 0, 0, 0, 'a', 'b', 'c', 0, 5, 0, 0, 0};
    StoredReader in(stored);
    LayoutTreeReader& reader = in.Open();

    String text("x"); // grown to the stored count
    int32_t after = 0;
    reader.ReadNamedString(text, "text");
    reader.ReadNamedScalar(after, "after", kSInt32TypeName);
    // The stored count 3 still sets the length. The existing "x" is kept, and the two added
    // characters hold code 1 because no stored character replaced them.
    EXPECT_EQ(std::string(text.c_str(), text.size()), std::string("x\1\1"));
    // The next field is located from the stored layout, at offset 8, so the unread characters do
    // not shift it.
    EXPECT_EQ(after, 5);
    EXPECT_EQ(reader.GetOpenFieldCount(), 1);
    EXPECT_EQ(reader.GetOpenArrayCount(), 0);
}

TEST_F(LayoutTreeReaderTest, ArraysResizeTheirDestinationAndAMissingArrayKeepsIt)
{
    StoredObject stored;
    stored.ArrayOf<uint8_t>("bytes", {9, 8, 7}).Align().ArrayOf<int32_t>("ints", {5, 6, 7, 8}).Finish();
    StoredReader in(stored);
    LayoutTreeReader& reader = in.Open();

    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    // Starts longer than the stored array, so that the read has to shrink it from 10 to 3. The
    // unchanged capacity shows that shrinking keeps the buffer.
    bytes.ResizeInitialized(10);
    const uint32_t capacity = bytes.capacity();
    DynamicArray<int32_t> ints(MemoryCategory::Default);
    std::vector<int32_t> missing = {1, 2};
    reader.ReadByteArray(bytes, "bytes");
    reader.ReadInt32Array(ints, "ints");
    // An array that is not stored is different from one stored with count 0: the destination keeps
    // its elements instead of being emptied.
    reader.ReadNamedVector(missing, "missing", kVectorTypeName);
    ASSERT_EQ(bytes.size(), 3u);
    EXPECT_EQ(bytes.capacity(), capacity);
    EXPECT_EQ(bytes[2], 7);
    ASSERT_EQ(ints.size(), 4u);
    EXPECT_EQ(ints[3], 8);
    EXPECT_EQ(missing, (std::vector<int32_t>{1, 2}));
}

// The stored byte of a bool may be anything; what is read must be a valid bool
// (its byte 0 or 1), whether the field is read alone, in a bulk array or element
// by element.
TEST_F(LayoutTreeReaderTest, StoredBoolBytesOtherThanZeroOrOneReadAsTrue)
{
    // The three single bytes are followed by the array with no padding between them, so its count
    // begins at the unaligned offset 3 and its elements at 7.
    StoredObject stored;
    stored.Scalar<uint8_t>("two", 2, kBoolTypeName).Scalar<uint8_t>("all", 0xFF, kBoolTypeName);
    stored.Scalar<uint8_t>("zero", 0, kBoolTypeName).ArrayOf<uint8_t>("flags", {0, 2, 0x80, 1}, kBoolTypeName);
    stored.Align().Finish();
    StoredReader in(stored);
    LayoutTreeReader& reader = in.Open();

    // Each starts as the opposite of what is expected, so a read that does nothing fails the test.
    bool two = false, all = false, zero = true;
    reader.TransferBool(two, "two");
    reader.TransferBool(all, "all");
    reader.TransferBool(zero, "zero");
    DynamicArray<bool> flags(MemoryCategory::Default);
    reader.ReadNamedArray(flags, "flags", kVectorTypeName);
    EXPECT_FALSE(reader.HasError());

    // The bytes themselves, so that an invalid bool cannot hide behind the compiler's reading of it.
    auto byteOf = [](const bool& value)
    {
        uint8_t byte;
        std::memcpy(&byte, &value, 1);
        return byte;
    };
    EXPECT_EQ(byteOf(two), 1);
    EXPECT_EQ(byteOf(all), 1);
    EXPECT_EQ(byteOf(zero), 0);
    ASSERT_EQ(flags.size(), 4u);
    const uint8_t expected[] = {0, 1, 1, 1};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(byteOf(flags[i]), expected[i]) << "element " << i;
}

TEST_F(LayoutTreeReaderTest, RawDataBlocksAndObjectReferencesWithoutTheStoreFlag)
{
    StoredObject stored;
    stored.BeginArray("pixels", kStreamedBlockTypeName).Declare(kArrayElementFieldName, kUInt8TypeName, 1);
    stored.EndArray().Align();
    // The bytes follow the count directly: 4 + 5, then three of padding, which puts the count of
    // the next block at offset 12.
    stored.Put(uint32_t(5)).Put(uint8_t(1)).Put(uint8_t(2)).Put(uint8_t(3)).Put(uint8_t(4)).Put(uint8_t(5));
    stored.PadBytes();
    stored.BeginArray("empty", kStreamedBlockTypeName).Declare(kArrayElementFieldName, kUInt8TypeName, 1);
    stored.EndArray().Align().Put(uint32_t(0));
    stored.Begin("target", "PPtr<Object>").Scalar(kFileIdFieldName, int32_t(-42));
    stored.Scalar(kPathIdFieldName, int64_t(99)).End().Finish();
    StoredReader in(stored);
    LayoutTreeReader& reader = in.Open();

    uint32_t count = 0;
    // A raw block is read in two steps: this call gives the count, and ReadRawBytes then takes
    // that many bytes, into memory the caller provides.
    reader.ReadArraySize(count, "pixels");
    ASSERT_EQ(count, 5u);
    uint8_t pixels[5] = {};
    reader.ReadRawBytes(count, pixels);
    EXPECT_EQ(pixels[4], 5);
    uint32_t empty = 7;
    reader.ReadArraySize(empty, "empty");
    EXPECT_EQ(empty, 0u);
    // The second step is made for a stored block of length 0 too. The absent block below gets no
    // such call; its count is set to 0 rather than left at 7.
    reader.ReadRawBytes(empty, pixels);
    uint32_t absent = 7;
    reader.ReadArraySize(absent, "absent");
    EXPECT_EQ(absent, 0u);

    int32_t id = 0;
    // Without kTransferObjectRefs the stored file id is taken as the instance id itself, and the
    // path id 99 has no part in the result.
    TransferObjectRef(reader, id, "target", "PPtr<Object>");
    EXPECT_EQ(id, -42);
    EXPECT_FALSE(reader.HasError());
}

// Stored pairs go through the store's converter under flag 0x1; 0 stays 0.
TEST_F(LayoutTreeReaderTest, ObjectReferencesInTheirStoredFormGoThroughTheConverter)
{
    class FakeStore : public ObjectRefConverter
    {
    public:
        void ToStored(InstanceId, int32_t& fileId, int64_t& pathId) override { fileId = 0, pathId = 0; }
        InstanceId FromStored(int32_t fileId, int64_t pathId) override
        {
            // Mixes both parts so that a swapped or lost one shows: file id 2 and path id 6 give
            // 2006.
            return InstanceId(fileId * 1000 + pathId);
        }
    } store;
    StoredObject stored;
    for (const char* name : {"first", "none"})
    {
        const bool none = std::strcmp(name, "none") == 0;
        // The path id is stored ahead of the file id, so the two must be told apart by name and
        // not by position.
        stored.Begin(name, "PPtr<Object>").Scalar(kPathIdFieldName, int64_t(none ? 0 : 6));
        stored.Scalar(kFileIdFieldName, int32_t(none ? 0 : 2)).End();
    }
    stored.Finish();
    StoredReader in(stored, kTransferObjectRefs);
    // Set before the first reference is read, because under kTransferObjectRefs the ids are turned
    // into instance ids by this object.
    in.reader.SetObjectRefConverter(&store);
    LayoutTreeReader& reader = in.Open();
    // Both start at 5, so the 0 expected for the empty reference must have been written by the
    // read.
    InstanceId first = 5, none = 5;
    TransferObjectRef(reader, none, "none", "PPtr<Object>");
    TransferObjectRef(reader, first, "first", "PPtr<Object>");
    EXPECT_EQ(first, 2006);
    EXPECT_EQ(none, 0);
}

// A stored count larger than the bytes left must neither allocate for it nor read
// past the object: the range error is raised and the destination stays as it was.
TEST_F(LayoutTreeReaderTest, StoredCountsAreBoundedByTheBytesLeft)
{
    struct Case
    {
        uint32_t count;
        bool fits;
    };
    // Eight bytes follow the count. Two elements of 4 bytes fill them exactly, three would need
    // 12, and the largest count checks that a huge size is refused as well.
    for (Case c : {Case{2, true}, Case{3, false}, Case{0xFFFFFFFFu, false}})
    {
        StoredObject stored;
        stored.ArrayOf<int32_t>("ints", {1, 2}).Finish();
        // Changes only the stored count; the tree and the elements stay. It has to happen before
        // StoredReader is built, as that copies the bytes.
        std::memcpy(stored.bytes.data(), &c.count, 4);
        LogCapture log;
        StoredReader in(stored);
        LayoutTreeReader& reader = in.Open();
        DynamicArray<int32_t> ints(MemoryCategory::Default);
        ints.PushBack(77);
        reader.ReadInt32Array(ints, "ints");
        EXPECT_EQ(reader.HasError(), !c.fits) << c.count;
        if (c.fits)
            EXPECT_EQ(ints.size(), 2u);
        else
        {
            ASSERT_EQ(ints.size(), 1u);
            EXPECT_EQ(ints[0], 77);
            EXPECT_TRUE(Logged(BlockCacheReader::kLineBeyondRange, 0x8011));
        }
        // Holds for the refused counts too: a failed array read still closes the records it
        // opened.
        EXPECT_EQ(reader.GetOpenFieldCount(), 1);
        EXPECT_EQ(reader.GetOpenArrayCount(), 0);
    }
}

// A record array of fixed-size elements read with one element record moved from
// element to element: members are found by name inside each, in any order, and a
// move whose element lies past the object's bytes (also one whose offset wraps in
// 32 bits) fails the object instead of reading elsewhere.
TEST_F(LayoutTreeReaderTest, SeekElementMovesTheOpenElementAndFailsPastTheObjectsEnd)
{
    // Elements are 8 bytes and begin at offset 4. Element 3 would start at 28, just where the
    // object ends. For 0x20000000 the offset is 2^32, which wraps to 0 in 32 bits and would land
    // on element 0 again if it were not caught.
    for (uint32_t past : {3u, 0x20000000u})
    {
        StoredObject stored;
        stored.BeginArray("pairs").Begin(kArrayElementFieldName, "Pair");
        stored.Declare("a", kSInt32TypeName, 4).Declare("b", kFloatTypeName, 4).End().EndArray();
        stored.Put(uint32_t(3));
        for (int32_t i = 1; i <= 3; ++i)
            stored.Put(i).Put(float(i) / 2);
        stored.Finish();
        LogCapture log;
        StoredReader in(stored);
        LayoutTreeReader& reader = in.Open();
        uint32_t count = 0;
        ASSERT_TRUE(reader.BeginArray("pairs", kVectorTypeName, count));
        ASSERT_EQ(count, 3u);
        // Only an open element moves.
        EXPECT_FALSE(reader.SeekElement(0, 0));
        // The type asked for differs from the stored "Pair", yet the element opens and is reported
        // as fixed size: two 4-byte members with no padding or inner array.
        ASSERT_EQ(reader.BeginField(kArrayElementFieldName, "Other", nullptr, true), kFieldFixedSize);
        // Taken while element 0 is open. The seeks below count from this position, not from the
        // element last visited.
        const uint32_t zero = reader.GetFieldPosition();
        for (uint32_t i : {2u, 0u, 1u})
        {
            ASSERT_TRUE(reader.SeekElement(zero, i));
            float b = 0;
            int32_t a = 0;
            // b is asked for before a, against the stored order, so the search inside the element
            // must work afresh after a move. Element 2 holds a = 3 and b = 1.5.
            reader.ReadNamedFloat(b, "b");
            reader.ReadNamedInt32(a, "a");
            EXPECT_EQ(a, int32_t(i + 1));
            EXPECT_EQ(b, float(i + 1) / 2);
        }
        EXPECT_FALSE(reader.HasError());
        EXPECT_FALSE(reader.SeekElement(zero, past)) << past;
        EXPECT_TRUE(reader.HasError());
        EXPECT_TRUE(Logged(BlockCacheReader::kLineBeyondRange, 0x8011));
        // The failed seek leaves the element and its array open, so both are still closed here,
        // the inner one first.
        reader.EndField();
        reader.EndArray();
        EXPECT_EQ(reader.GetOpenFieldCount(), 1);
        EXPECT_EQ(reader.GetOpenArrayCount(), 0);
    }
}

TEST_F(LayoutTreeReaderTest, SkippingACountLargerThanTheBytesLeftFailsTheObject)
{
    StoredObject stored;
    stored.StringArray("gone", {"ab", "cd"}).Scalar("kept", int32_t(3)).Finish();
    // Even at 4 bytes for each string's count, this many strings need 2^32 bytes, which is 0 in
    // 32-bit arithmetic.
    const uint32_t huge = 0x40000000u;
    std::memcpy(stored.bytes.data(), &huge, 4);
    LogCapture log;
    StoredReader in(stored);
    LayoutTreeReader& reader = in.Open();
    // The failed skip gives the object's end, 4 + 8 + 8 + 4 = 24, as its result, so a caller that
    // goes on from there does not leave the object.
    EXPECT_EQ(reader.SkipStoredField(LayoutTreeIterator(&stored.tree, 1), 0), uint32_t(stored.bytes.size()));
    EXPECT_TRUE(reader.HasError());
    EXPECT_TRUE(Logged(BlockCacheReader::kLineBeyondRange, 0x8011));
    // From now on every read gives zeros.
    int32_t kept = 5;
    reader.ReadNamedScalar(kept, "kept", kSInt32TypeName);
    EXPECT_EQ(kept, 0);
}

TEST_F(LayoutTreeReaderTest, ClassEntriesReadFormerNamesForTheClassAndItsSubclasses)
{
    RegisterFormerFieldName("Creature", "m_Velocity", "m_Speed");
    // This form covers Creature itself as well as Bird, as the legs are expected for both types
    // below.
    RegisterFormerFieldNameForSubclasses("Creature", "m_LegCount", "m_Legs");
    // The same entry a second time must do no harm: the speed is still found through it.
    RegisterFormerFieldName("Creature", "m_Velocity", "m_Speed");

    StoredObject stored("Creature");
    stored.Scalar("m_LegCount", int32_t(2)).Scalar("m_Velocity", 3.5f).Finish();
    for (const char* type : {"Creature", "Bird"})
    {
        SceneObject* object = CreateObjectOfType(GetTypeRegistry()->FindByName(type, false), 0,
                                                 MemoryCategory::Default, kCreateRegisteredLocked);
        ASSERT_NE(object, nullptr);
        LogCapture log;
        StoredReader in(stored);
        // The class entry opens the root itself, so the reader is passed without calling Open. The
        // data has the root type Creature for both objects, and reading it into a Bird logs
        // nothing.
        object->TransferLayoutTreeRead(in.reader);
        Creature* creature = static_cast<Creature*>(object);
        EXPECT_EQ(creature->legs, 2) << type;
        // The speed's former name is registered for Creature alone.
        EXPECT_EQ(creature->speed, std::strcmp(type, "Creature") == 0 ? 3.5f : -1.0f) << type;
        EXPECT_EQ(in.reader.GetOpenFieldCount(), 0);
        EXPECT_TRUE(LogCapture::Records().empty());
        DestroySceneObject(object);
    }
}

TEST_F(LayoutTreeReaderTest, ARootOfAnotherNameIsLoggedAndStillReadFieldByField)
{
    StoredObject stored("Creature");
    stored.Scalar("m_Legs", int32_t(6)).Finish();
    // Changes only the field name of the root node; its type is still "Creature".
    stored.tree.SetFieldName(0, "Renamed");
    SceneObject* object =
        CreateObjectOfType(Creature::GetClassTypeInfo(), 0, MemoryCategory::Default, kCreateRegisteredLocked);
    LogCapture log;
    StoredReader in(stored);
    object->TransferLayoutTreeRead(in.reader);
    EXPECT_EQ(static_cast<Creature*>(object)->legs, 6);
    // Exactly one record: the absent m_Speed is not reported, only the root's name.
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kRootNameMismatchLine);
    DestroySceneObject(object);
}

TEST_F(LayoutTreeReaderTest, OwnFormerNameTableIsConsultedAndCopiesItsNames)
{
    FormerFieldNameRegistry own(true);
    {
        // These strings are gone before the table is used, so the lookup below works only if Add
        // made its own copies. The pair is also added twice, which must not disturb it.
        std::string type = "Stored", former = "oldName", current = "newName";
        own.Add(type.c_str(), former.c_str(), current.c_str());
        own.Add(type.c_str(), former.c_str(), current.c_str());
    }
    StoredObject stored;
    stored.Scalar("oldName", int32_t(8)).Finish();
    StoredReader in(stored);
    // Set before the field is asked for. The fixture's shared registry has no entry for "newName",
    // so only this table can lead to the stored "oldName".
    in.reader.SetFormerNameTable(&own);
    LayoutTreeReader& reader = in.Open();
    int32_t value = 0;
    reader.ReadNamedScalar(value, "newName", kSInt32TypeName);
    EXPECT_EQ(value, 8);
}

} // namespace
