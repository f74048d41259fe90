/*
 * Writes values through the transfer functions, compares the stored bytes and reads them back in
 * native and swapped byte order. AllValues gathers the value types in one Transfer body, which
 * also yields the layout tree checked here, while Holder covers a pointer to another object.
 * WriteWith and ReadWith run a body against a writer or reader, so one generic lambda can often
 * serve both directions. References take an optional FakeConverter, used together with
 * kTransferObjectRefs. The fixture registers both classes before objects are made.
 */
#include "BinaryTestSupport.h"

#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

// One field of every value type.
class AllValues : public SceneObject
{
    GANNET_CLASS(AllValues, SceneObject)
    GANNET_TRANSFER_ENTRIES()
public:
    using SceneObject::SceneObject;
    // The order of these calls is the stored order, shared by the writers, the readers and the
    // layout. A new field also needs a value in Fill and a comparison in Equals, or the round trip
    // would not notice its loss.
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferField(pass, enabled, "m_Enabled");
        // The flag before it takes one byte; this pads the stream so that the string's length
        // starts aligned.
        pass.Align();
        TransferString(pass, name, "m_Name", 1);
        TransferHash128(pass, hash, "m_Hash");
        TransferColor(pass, color, "m_Color");
        TransferRect(pass, rect, "m_Rect");
        TransferVector2(pass, v2, "m_V2");
        TransferVector3(pass, v3, "m_V3");
        TransferFloat3(pass, f3, "m_F3");
        TransferVector4(pass, v4, "m_V4");
        TransferQuaternion(pass, rotation, "m_Rotation");
        TransferAABB(pass, bounds, "m_Bounds");
        TransferLayerBits(pass, layers, "m_Layers");
        TransferPackedColor(pass, packed, "m_Packed");
        static const char* const quadNames[] = {"a", "b", "c", "d"};
        TransferFourInts(pass, quad, "m_Quad", "Quad", quadNames);
        TransferByteArray(pass, bytes, "m_Bytes");
        TransferInt16Array(pass, shorts, "m_Shorts");
        TransferInt32Array(pass, ints, "m_Ints");
        TransferStringArray(pass, strings, "m_Strings");
        TransferObjectRef(pass, target, "m_Target", "PPtr<Object>", 0x40);
        TransferObjectRefArray(pass, targets, "m_Targets", "PPtr<Object>");
        TransferStreamedDataRecord(pass, streamed, "m_StreamData");
        TransferStreamedResourceRecord(pass, resource, "m_Resource");
        TransferField(pass, wide, "m_Wide");
        TransferLabeledString(pass, label, "m_Label");
        TransferRawDataSize(pass, rawCount, "m_Raw");
        // The count has been read by now, but raw has no room yet. Resizing must come before
        // raw.data() is passed below, and the elements may stay unset because the transfer
        // overwrites them.
        if constexpr (PassTraits<Pass>::kReads)
            raw.ResizeUninitialized(rawCount);
        TransferRawDataBytes(pass, rawCount, raw.data());
        // A single byte behind the raw block: if that block's padding went wrong in one direction,
        // this value would be read from the wrong place.
        TransferField(pass, last, "m_Last");
    }
    template <class Pass, class S> static void TransferLabeledString(Pass& pass, S& s, const char* n)
    {
        TransferString(pass, s, n);
    }

    // Meant for a newly made object. The arrays are appended to, so a second call would double
    // them, and raw would no longer match rawCount.
    void Fill()
    {
        enabled = 1;
        name = "hello";
        // Gives sixteen different bytes, 1, 17, 33 up to 241, so an exchanged pair would show.
        for (int i = 0; i < 16; ++i)
            hash.m_Bytes[i] = uint8_t(i * 16 + 1);
        color = Color(0.1f, 0.2f, 0.3f, 0.4f);
        rect = Rect(1, 2, 3, 4);
        v2 = Vector2(5, 6);
        v3 = Vector3(7, 8, 9);
        f3 = Vector3(-1, -2, -3);
        v4 = Vector4(10, 11, 12, 13);
        rotation = Quaternion(0.5f, 0.5f, 0.5f, 0.5f);
        bounds = AABB(Vector3(1, 1, 1), Vector3(2, 3, 4));
        layers = 0x80000021;
        packed = PackedColor(1, 2, 3, 4);
        quad[0] = -1;
        quad[3] = 0x7FFFFFFF;
        // Three bytes leave the stream one short of a 4-byte boundary, so the padding after the
        // array is exercised. The single 2-byte element of shorts does the same.
        for (uint8_t b : {1, 2, 3})
            bytes.PushBack(b);
        shorts.PushBack(-300);
        for (int32_t i : {-5, 0, 5, 1 << 30})
            ints.PushBack(i);
        // Lengths 0, 1 and 5 need different padding, and the empty string still stores its length.
        strings = {String(""), String("x"), String("three")};
        target = -42;
        targets.PushBack(-2);
        targets.PushBack(0);
        streamed.offset = 4096;
        streamed.size = 77;
        streamed.path = "archive:/data";
        resource.path = "sound";
        // Needs more than 32 bits: a transfer that kept just the lower half would return 0.
        resource.offset = 0x100000000ull;
        resource.size = 12345;
        wide = -0x123456789LL;
        label = "a label longer than fifteen";
        rawCount = 6;
        for (uint8_t b : {9, 8, 7, 6, 5, 4})
            raw.PushBack(b);
        last = 0xA5;
    }
    bool Equals(const AllValues& o) const
    {
        // Floats must match exactly, which holds because a round trip moves their bits and
        // computes nothing. The rotation and the four ints are compared as 16 raw bytes.
        return enabled == o.enabled && name == o.name && hash == o.hash && color == o.color &&
               rect == o.rect && v2 == o.v2 && v3 == o.v3 && f3 == o.f3 && v4 == o.v4 &&
               std::memcmp(&rotation, &o.rotation, 16) == 0 && bounds.m_Center == o.bounds.m_Center &&
               bounds.m_Extent == o.bounds.m_Extent && layers == o.layers && packed == o.packed &&
               std::memcmp(quad, o.quad, 16) == 0 && Same(bytes, o.bytes) && Same(shorts, o.shorts) &&
               Same(ints, o.ints) && strings == o.strings && target == o.target && Same(targets, o.targets) &&
               streamed.offset == o.streamed.offset && streamed.size == o.streamed.size &&
               streamed.path == o.streamed.path && StreamedResourceRecord::Equals(resource, o.resource) &&
               wide == o.wide && label == o.label && rawCount == o.rawCount && Same(raw, o.raw) &&
               last == o.last;
    }
    // The sizes are compared first, so memcmp never runs past the shorter array. Comparing bytes
    // suits element types without padding, such as the integers used here.
    template <class T> static bool Same(const DynamicArray<T>& a, const DynamicArray<T>& b)
    {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
    }

    uint8_t enabled = 0;
    String name;
    Hash128 hash = {};
    Color color;
    Rect rect;
    Vector2 v2;
    Vector3 v3;
    Vector3 f3;
    Vector4 v4;
    Quaternion rotation;
    AABB bounds;
    uint32_t layers = 0;
    PackedColor packed;
    int32_t quad[4] = {};
    DynamicArray<uint8_t> bytes{MemoryCategory::Default};
    DynamicArray<int16_t> shorts{MemoryCategory::Default};
    DynamicArray<int32_t> ints{MemoryCategory::Default};
    std::vector<String> strings;
    InstanceId target = 0;
    DynamicArray<InstanceId> targets{MemoryCategory::Default};
    StreamedDataRecord streamed;
    StreamedResourceRecord resource;
    int64_t wide = 0;
    LabeledString label;
    uint32_t rawCount = 0;
    DynamicArray<uint8_t> raw{MemoryCategory::Default};
    uint8_t last = 0;
};
GANNET_DEFINE_TRANSFER_ENTRIES(AllValues)

// A class that holds a pointer to another object.
class Holder : public SceneObject
{
    GANNET_CLASS(Holder, SceneObject)
    GANNET_TRANSFER_ENTRIES()
public:
    using SceneObject::SceneObject;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        // The field is a plain pointer in memory but is stored as the id of the object it points
        // to.
        TransferObjectPointer(pass, other, "m_Other", "PPtr<Object>");
    }
    SceneObject* other = nullptr;
};
GANNET_DEFINE_TRANSFER_ENTRIES(Holder)

// Stores id n as (file 7, path 1000 + n) and back.
class FakeConverter : public ObjectRefConverter
{
public:
    void ToStored(InstanceId id, int32_t& fileId, int64_t& pathId) override
    {
        // Id 24 becomes file 7, path 1024. Id 0 becomes (0, 0), which keeps an empty reference
        // apart from a real one.
        fileId = id ? 7 : 0;
        pathId = id ? 1000 + id : 0;
    }
    InstanceId FromStored(int32_t fileId, int64_t pathId) override
    {
        // The file number decides: a pair with another file than 7, such as (0, 0), gives id 0
        // whatever its path says.
        return fileId == 7 ? InstanceId(pathId - 1000) : 0;
    }
};

class ValueTransferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterClass<AllValues>({410, "AllValues"});
        RegisterClass<Holder>({411, "Holder"});
        // Follows both registrations, so the tables cover both classes.
        GetTypeRegistry()->BuildIdTables();
    }
    void TearDown() override { ShutdownObjectSystem(); }

    // The caller owns the result and destroys it before TearDown shuts the system down. The cast
    // holds because the type info passed in is that of T.
    template <class T> T* Make()
    {
        return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
};

template <class Writer = BinaryWriter> Bytes WriteObject(SceneObject& object, uint32_t flags = 0)
{
    return WriteWith<Writer>(
        [&](auto& pass)
        {
            // A BinaryWriter goes through TransferWrite, so the object may be of either class.
            // Another writer type calls the Transfer template directly, and then the object must
            // really be an AllValues.
            if constexpr (std::is_same_v<std::decay_t<decltype(pass)>, BinaryWriter>)
                object.TransferWrite(pass);
            else
                static_cast<AllValues&>(object).Transfer(pass);
        },
        flags);
}

TEST_F(ValueTransferTest, EveryValueTypeRoundTripsInBothByteOrders)
{
    AllValues* source = Make<AllValues>();
    source->Fill();
    const Bytes native = WriteObject(*source);
    const Bytes mirrored = WriteObject<MirroredWriter>(*source);
    // Byte order changes the contents but no lengths or padding.
    ASSERT_EQ(native.size(), mirrored.size());
    EXPECT_NE(native, mirrored);

    AllValues* plain = Make<AllValues>();
    // Besides the values, the number of bytes consumed must match, which shows that reader and
    // writer agree on the padding up to the end.
    EXPECT_EQ(ReadWith(native, [&](BinaryReader& r) { plain->TransferRead(r); }), native.size());
    EXPECT_TRUE(plain->Equals(*source));

    // The mirror image stores the packed colour as a reversed word: read through the
    // swapped reader it comes back reversed, and is the only field that differs.
    AllValues* swapped = Make<AllValues>();
    EXPECT_EQ(
        ReadWith<SwappedBinaryReader>(
            mirrored, [&](SwappedBinaryReader& r) { swapped->TransferReadSwapped(r); }, kTransferSwapBytes),
        mirrored.size());
    EXPECT_EQ(swapped->packed, PackedColor(4, 3, 2, 1));
    // With the known difference removed, Equals can test the remaining fields.
    swapped->packed = source->packed;
    EXPECT_TRUE(swapped->Equals(*source));

    DestroySceneObject(source);
    DestroySceneObject(plain);
    DestroySceneObject(swapped);
}

TEST_F(ValueTransferTest, LayoutNodesOfTheValueTypes)
{
    AllValues* object = Make<AllValues>();
    object->Fill();
    LayoutTree tree(kLayoutTreeCategory);
    BuildLayoutTree(*object, tree, 0);
    // Walks the nodes by index and returns the first one with the name. Field names that occur in
    // several records, such as path, would give whichever comes first, so those are reached
    // through their parent. A missing name records a failure and returns an empty iterator.
    auto find = [&](const char* name) -> LayoutTreeIterator
    {
        for (int32_t i = 0; i < tree.GetNodeCount(); ++i)
            if (std::string(LayoutTreeIterator(&tree, i).Name()) == name)
                return LayoutTreeIterator(&tree, i);
        ADD_FAILURE() << name;
        return LayoutTreeIterator();
    };
    struct Case
    {
        const char* name;
        const char* type;
        int32_t size;
        int16_t version;
        uint32_t meta;
        int children;
    };
    // A size of -1 marks types whose length depends on their contents. Fixed sizes are sums of
    // their parts: the AABB has two vectors of 12 bytes, 24 in all. kMetaAlignAfter sits on the
    // node that is followed by padding, kMetaContainsAlign on a node with such a node below it.
    // Hence m_Bytes and m_Shorts carry the first, m_Strings the second, and m_Ints, with elements
    // of 4 bytes, neither.
    const Case cases[] = {
        {"m_Name", "string", -1, 1, 1 | kMetaContainsAlign, 1},
        {"m_Hash", "Hash128", 16, 1, 0, 16},
        {"m_Color", "Color", 16, 1, kMetaFloatTuple, 4},
        {"m_Rect", "Rect", 16, 2, 0, 4},
        {"m_V2", "Vector2", 8, 1, kMetaFloatTuple, 2},
        {"m_V3", "Vector3", 12, 1, kMetaFloatTuple, 3},
        {"m_F3", "float3", 12, 1, kMetaFloatTuple, 3},
        {"m_V4", "Vector4", 16, 1, kMetaFloatTuple, 4},
        {"m_Rotation", "Quaternion", 16, 1, kMetaFloatTuple, 4},
        {"m_Bounds", "AABB", 24, 1, 0, 2},
        {"m_Layers", "LayerBits", 4, 2, 0, 1},
        {"m_Packed", "PackedColor", 4, 2, 0, 1},
        {"m_Quad", "Quad", 16, 1, 0, 4},
        {"m_Bytes", "vector", -1, 1, kMetaAlignAfter, 2},
        {"m_Shorts", "vector", -1, 1, kMetaAlignAfter, 2},
        {"m_Ints", "vector", -1, 1, 0, 2},
        {"m_Strings", "vector", -1, 1, kMetaContainsAlign, 2},
        {"m_Target", "PPtr<Object>", 12, 1, 0x40, 2},
        {"m_Targets", "vector", -1, 1, 0, 2},
        {"m_StreamData", "StreamedDataRecord", -1, 1, kMetaContainsAlign, 3},
        {"m_Resource", "StreamedResourceRecord", -1, 1, kMetaContainsAlign, 3},
        {"m_Raw", kStreamedBlockTypeName, -1, 1, kMetaAlignAfter, 2},
    };
    for (const Case& c : cases)
    {
        LayoutTreeIterator it = find(c.name);
        // The failure is already recorded by find; skipping lets the other cases run.
        if (!it)
            continue;
        EXPECT_STREQ(it.TypeName(), c.type) << c.name;
        EXPECT_EQ(it.GetNode().byteSize, c.size) << c.name;
        EXPECT_EQ(it.GetNode().version, c.version) << c.name;
        EXPECT_EQ(it.GetNode().metaFlags, c.meta) << c.name;
        // Counts direct children only, as NextSibling stays on one level.
        int children = 0;
        for (LayoutTreeIterator child = it.FirstChild(); child; child = child.NextSibling())
            ++children;
        EXPECT_EQ(children, c.children) << c.name;
    }
    // The string's array carries the padding, the reference's halves its meta flags.
    LayoutTreeIterator array = find("m_Name").FirstChild();
    EXPECT_STREQ(array.Name(), kArrayTypeName);
    // The 1 is the flag given to TransferString for this field; it reaches the array below the
    // string too.
    EXPECT_EQ(array.GetNode().metaFlags, 1 | kMetaAlignAfter);
    LayoutTreeIterator fileId = find("m_Target").FirstChild();
    EXPECT_STREQ(fileId.Name(), kFileIdFieldName);
    EXPECT_EQ(fileId.GetNode().byteSize, 4);
    // The 0x40 passed for the reference is joined by 0x1 on its parts.
    EXPECT_EQ(fileId.GetNode().metaFlags, 0x41u);
    // The second half takes 8 bytes, which with the first 4 makes the 12 of m_Target.
    EXPECT_EQ(fileId.NextSibling().GetNode().byteSize, 8);
    // The data record's path has no padding of its own: the record aligns after it.
    LayoutTreeIterator path = find("m_StreamData").FirstChild().NextSibling().NextSibling();
    EXPECT_STREQ(path.Name(), "path");
    EXPECT_EQ(path.GetNode().metaFlags, kMetaAlignAfter);
    EXPECT_EQ(path.FirstChild().GetNode().metaFlags & kMetaAlignAfter, 0u);
    DestroySceneObject(object);
}

TEST_F(ValueTransferTest, ObjectReferencesWithAndWithoutStoredForm)
{
    InstanceId id = -6;
    // Captures id by reference, so the same body stores it when writing and replaces it when
    // reading. That is why id is changed between the two steps.
    auto body = [&](auto& pass) { TransferObjectRef(pass, id, "m_Ref", "PPtr<Object>"); };
    const Bytes plain = WriteWith(body);
    // Without kTransferObjectRefs the id itself fills the 4-byte half and the other 8 bytes are
    // zero; -6 is 0xFFFFFFFA, lowest byte first.
    EXPECT_EQ(plain, (Bytes{0xFA, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
    id = 0;
    ReadWith(plain, body);
    EXPECT_EQ(id, -6);

    // With flag 0x1 a reference to nothing is 12 zero bytes and reads back as 0.
    FakeConverter converter;
    id = 0;
    EXPECT_EQ(WriteWith(body, kTransferObjectRefs, &converter), Bytes(12, 0));
    // A value other than 0, so the read has to overwrite it.
    id = 5;
    ReadWith(Bytes(12, 0), body, kTransferObjectRefs, &converter);
    EXPECT_EQ(id, 0);

    // Through the converter: file id and path id, and back.
    id = 24;
    const Bytes stored = WriteWith(body, kTransferObjectRefs, &converter);
    // The converter turns 24 into path 1000 + 24 = 1024, which is 0x400 and is stored as 0, 4 and
    // six zeros.
    EXPECT_EQ(stored, (Bytes{7, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0}));
    id = 0;
    ReadWith(stored, body, kTransferObjectRefs, &converter);
    EXPECT_EQ(id, 24);
    // Swapped: the path id comes back with its halves exchanged and reversed.
    Bytes reversed = {0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 4, 0};
    id = 0;
    // Read with the highest byte first, the last eight bytes are 0x400 again, and the converter
    // takes 1000 off to reach 24.
    ReadWith<SwappedBinaryReader>(reversed, body, kTransferObjectRefs | kTransferSwapBytes, &converter);
    EXPECT_EQ(id, 24);
}

TEST_F(ValueTransferTest, ObjectPointersResolveAfterReading)
{
    Holder* holder = Make<Holder>();
    SceneObject* other = Make<AllValues>();
    holder->other = other;
    const Bytes stored = WriteWith([&](BinaryWriter& w) { holder->TransferWrite(w); });
    // One reference and nothing else: the base class adds no bytes to this stream.
    ASSERT_EQ(stored.size(), 12u);
    holder->other = nullptr;
    // The stored id is turned back into a pointer to the living object, so other must not be
    // destroyed before this read.
    ReadWith(stored, [&](BinaryReader& r) { holder->TransferRead(r); });
    EXPECT_EQ(holder->other, other);
    // Null is id 0.
    holder->other = nullptr;
    EXPECT_EQ(WriteWith([&](BinaryWriter& w) { holder->TransferWrite(w); }), Bytes(12, 0));
    DestroySceneObject(holder);
    DestroySceneObject(other);
}

TEST(ValueTransfer, PackedColorBytesKeepTheirStoredOrderInEitherByteOrder)
{
    const Bytes stored = {1, 2, 3, 4};
    PackedColor color;
    auto body = [&](auto& pass) { TransferPackedColor(pass, color, "m_Color"); };
    // Unlike a 32-bit number, the four colour bytes are taken as they lie in the stream. This is
    // also why a colour written as a reversed word comes back reversed in the round trip above.
    ReadWith<SwappedBinaryReader>(stored, body, kTransferSwapBytes);
    EXPECT_EQ(color, PackedColor(1, 2, 3, 4));
    // Cleared so that the second read cannot pass on the result of the first.
    color = PackedColor();
    ReadWith(stored, body);
    EXPECT_EQ(color, PackedColor(1, 2, 3, 4));
    EXPECT_EQ(WriteWith(body), stored);
}

TEST(ValueTransfer, StreamedResourceRecordFormAndEquality)
{
    StreamedResourceRecord record;
    record.path = "sound";
    record.offset = 0x0102030405060708ull;
    record.size = 9;
    auto body = [&](auto& pass) { TransferStreamedResourceRecord(pass, record, "m_Resource"); };
    const Bytes stored = WriteWith(body);
    // The path takes 4 + 5 bytes and 3 of padding, then come 8 bytes of offset and 8 of size, 28
    // in all. The eight different bytes of the offset make its order visible.
    EXPECT_EQ(stored, (Bytes{5, 0, 0, 0, 's', 'o', 'u', 'n', 'd', 0, 0, 0, 8, 7,
                             6, 5, 4, 3, 2,   1,   9,   0,   0,   0, 0, 0, 0, 0}));
    StreamedResourceRecord back;
    auto readBody = [&](auto& pass) { TransferStreamedResourceRecord(pass, back, "m_Resource"); };
    EXPECT_EQ(ReadWith(stored, readBody), 28u);
    EXPECT_TRUE(StreamedResourceRecord::Equals(record, back));

    struct Case
    {
        std::string a, b;
        bool equal;
    };
    // The last two pairs hold a zero byte in the middle. They differ, or match, behind it, so a
    // comparison that stopped at the first zero would call "a\0b" and "a\0c" equal.
    const Case cases[] = {
        {"same", "same", true},
        {"same", "sam", false},
        {std::string("a\0b", 3), std::string("a\0c", 3), false},
        {std::string("a\0b", 3), std::string("a\0b", 3), true},
    };
    for (const Case& c : cases)
    {
        StreamedResourceRecord a, b;
        // The length is passed explicitly, since a String built from the bare pointer would end at
        // the embedded zero.
        a.path = String(c.a.data(), c.a.size());
        b.path = String(c.b.data(), c.b.size());
        EXPECT_EQ(StreamedResourceRecord::Equals(a, b), c.equal);
    }
    // Path and offset stay the same, so the size alone must make the records unequal.
    StreamedResourceRecord moved = record;
    moved.size = 10;
    EXPECT_FALSE(StreamedResourceRecord::Equals(record, moved));
}

TEST(ValueTransfer, LabeledStringIsLengthAndBytesInEitherByteOrder)
{
    LabeledString text("abcde");
    auto body = [&](auto& pass) { TransferString(pass, text, "m_Text"); };
    const Bytes native = WriteWith(body);
    // Length 5, five characters and three bytes of padding. In the mirrored form below just the
    // length word is reversed; characters have no byte order.
    EXPECT_EQ(native, (Bytes{5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0, 0, 0}));
    const Bytes mirrored = WriteWith<MirroredWriter>(body);
    EXPECT_EQ(mirrored, (Bytes{0, 0, 0, 5, 'a', 'b', 'c', 'd', 'e', 0, 0, 0}));

    for (bool swap : {false, true})
    {
        // Starts with a longer text in a category of its own: the read must leave nothing of the
        // old text behind and must keep the category.
        LabeledString back("previous text that is long", MemoryCategory::Temporary);
        auto readBody = [&](auto& pass) { TransferString(pass, back, "m_Text"); };
        if (swap)
            ReadWith<SwappedBinaryReader>(mirrored, readBody, kTransferSwapBytes);
        else
            ReadWith(native, readBody);
        EXPECT_EQ(back, LabeledString("abcde"));
        EXPECT_EQ(back.Category(), MemoryCategory::Temporary);
    }

    // Writing a borrowed text does not copy it.
    static const char kLongText[] = "a text that lives elsewhere";
    LabeledString borrowed;
    // The size of the array includes the closing zero, which is not part of the text. The array is
    // static, so it outlives the string that borrows it.
    borrowed.AssignExternal(kLongText, sizeof(kLongText) - 1);
    WriteWith([&](auto& pass) { TransferString(pass, borrowed, "m_Text"); });
    EXPECT_TRUE(borrowed.IsBorrowed());
}

TEST(ValueTransfer, SharedStringsAreStoredAsStrings)
{
    SharedString shared;
    shared.SetText("asset name", MemoryCategory::String);
    auto body = [&](auto& pass) { TransferSharedString(pass, shared, "m_Name"); };
    const Bytes stored = WriteWith(body);
    // 4 bytes of length, then 10 characters padded to 12.
    EXPECT_EQ(stored.size(), 4u + 12u);
    SharedString back;
    // Reads into a second string through a body of its own, so the text can only have come from
    // the stream.
    ReadWith(stored, [&](auto& pass) { TransferSharedString(pass, back, "m_Name"); });
    EXPECT_STREQ(back.CStr(), "asset name");
}

} // namespace
