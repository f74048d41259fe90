#include "BinaryTestSupport.h"
#include "LayoutTreeReaderFixtures.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "object/serialize/VectorArrayTransfer.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

template <class V> std::vector<V> Elements(const DynamicArray<V>& array)
{
    return std::vector<V>(array.begin(), array.end());
}

// An array of Vector2 elements stored with the fields given, in that order, of one float each.
void StoreVector2Array(StoredObject& stored, const std::vector<const char*>& fields,
                       const std::vector<std::vector<float>>& values)
{
    stored.BeginArray("m_Points");
    stored.Begin(kArrayElementFieldName, kVector2TypeName);
    for (const char* field : fields)
        stored.Declare(field, kFloatTypeName, 4);
    stored.End();
    stored.EndArray();
    stored.Put(uint32_t(values.size()));
    for (const auto& element : values)
        for (float f : element)
            stored.Put(f);
    stored.Finish();
}

} // namespace

TEST(VectorArrayTransferTest, TheStoredFormIsTheCountThenTheFloatsInEitherByteOrder)
{
    DynamicArray<Vector4> rects(MemoryCategory::Default);
    rects.PushBack(Vector4(1, 2, 3, 4));
    rects.PushBack(Vector4(-5, 6.5f, 0, 8));
    DynamicArray<Vector2> points(MemoryCategory::Default);
    points.PushBack(Vector2(0.25f, -1));
    auto body = [&](auto& pass)
    {
        TransferVector4Array(pass, rects, "m_Rects");
        TransferVector2Array(pass, points, "m_Points");
    };
    const auto bytes = WriteWith(body);
    StoredBytes expected;
    expected.Put(uint32_t(2)).Put(1.0f).Put(2.0f).Put(3.0f).Put(4.0f).Put(-5.0f).Put(6.5f).Put(0.0f).Put(8.0f);
    expected.Put(uint32_t(1)).Put(0.25f).Put(-1.0f);
    EXPECT_EQ(bytes, expected.data);

    const auto mirrored = WriteWith<MirroredWriter>(body);
    ASSERT_EQ(mirrored.size(), bytes.size());
    EXPECT_NE(mirrored, bytes);
    for (bool swapped : {false, true})
    {
        DynamicArray<Vector4> readRects(MemoryCategory::Default);
        DynamicArray<Vector2> readPoints(MemoryCategory::Default);
        auto read = [&](auto& pass)
        {
            TransferVector4Array(pass, readRects, "m_Rects");
            TransferVector2Array(pass, readPoints, "m_Points");
        };
        if (swapped)
            ReadWith<SwappedBinaryReader>(mirrored, read, kTransferSwapBytes);
        else
            ReadWith(bytes, read);
        EXPECT_EQ(Elements(readRects), Elements(rects)) << swapped;
        EXPECT_EQ(Elements(readPoints), Elements(points)) << swapped;
    }
}

TEST(VectorArrayTransferTest, ResizingForReadZeroFillsGrownElementsAndShrinksToTheCount)
{
    DynamicArray<Vector2> points(MemoryCategory::Default);
    ASSERT_TRUE(ResizeVector2ArrayForRead(points, 1, MemoryCategory(37)));
    EXPECT_EQ(points.GetLabel(), MemoryCategory(37)) << "an array without storage takes the category";
    points[0] = Vector2(7, 8);
    ASSERT_TRUE(ResizeVector2ArrayForRead(points, 3, MemoryCategory(5)));
    EXPECT_EQ(points.GetLabel(), MemoryCategory(37));
    EXPECT_EQ(Elements(points), (std::vector<Vector2>{{7, 8}, {0, 0}, {0, 0}}));
    ASSERT_TRUE(ResizeVector2ArrayForRead(points, 0, MemoryCategory(5)));
    EXPECT_TRUE(points.empty());

    // A stored array longer or shorter than the current one leaves exactly the stored elements.
    DynamicArray<Vector4> stored(MemoryCategory::Default);
    stored.PushBack(Vector4(1, 1, 1, 1));
    stored.PushBack(Vector4(2, 2, 2, 2));
    const auto bytes = WriteWith([&](auto& w) { WriteVector4Array(w, stored, "m_Rects"); });
    for (uint32_t before : {0u, 1u, 5u})
    {
        DynamicArray<Vector4> read(MemoryCategory::Default);
        for (uint32_t i = 0; i < before; ++i)
            read.PushBack(Vector4(9, 9, 9, 9));
        ReadWith(bytes, [&](auto& r) { TransferVector4Array(r, read, "m_Rects"); });
        EXPECT_EQ(Elements(read), Elements(stored)) << before;
    }
}

TEST(VectorArrayTransferTest, ACountBeyondTheBytesLeftFailsTheReadWithoutGrowing)
{
    StoredBytes data;
    data.Put(uint32_t(100000)).Put(1.0f).Put(2.0f);
    DynamicArray<Vector2> points(MemoryCategory::Default);
    ReadWith(data.data, [&](auto& r) {
        TransferVector2Array(r, points, "m_Points");
        EXPECT_TRUE(r.HasError());
    });
    EXPECT_LE(points.size(), 1u);
}

TEST(VectorArrayTransferTest, ByNameFixedElementsReadInPlaceAndOtherLayoutsReadFieldByField)
{
    const struct
    {
        std::vector<const char*> fields;
        std::vector<std::vector<float>> values;
        std::vector<Vector2> expected;
        const char* what;
    } cases[] = {
        {{"x", "y"}, {{1, 2}, {3, 4}}, {{1, 2}, {3, 4}}, "the current layout"},
        {{"y", "extra", "x"}, {{1, 9, 2}, {3, 9, 4}}, {{2, 1}, {4, 3}}, "another layout: by name"},
        {{"x"}, {{5}, {6}}, {{5, -1}, {6, 0}}, "a missing component keeps its value, zero in a grown element"},
        {{"x", "y"}, {}, {}, "count 0"},
    };
    for (const auto& c : cases)
    {
        StoredObject stored;
        StoreVector2Array(stored, c.fields, c.values);
        StoredReader stream(stored);
        LayoutTreeReader& reader = stream.Open();
        DynamicArray<Vector2> points(MemoryCategory::Default);
        points.PushBack(Vector2(-1, -1));
        ReadVector2ArrayLayoutTree(reader, points, "m_Points");
        EXPECT_EQ(Elements(points), c.expected) << c.what;
        EXPECT_EQ(reader.GetOpenFieldCount(), 1) << c.what;
        EXPECT_EQ(reader.GetOpenArrayCount(), 0) << c.what;
        EXPECT_FALSE(reader.HasError()) << c.what;
        reader.EndField();
    }

    // A missing array leaves the elements; the named-field read finds the same array.
    StoredObject stored;
    StoreVector2Array(stored, {"x", "y"}, {{1, 2}});
    StoredReader stream(stored);
    LayoutTreeReader& reader = stream.Open();
    DynamicArray<Vector2> kept(MemoryCategory::Default);
    kept.PushBack(Vector2(7, 7));
    ReadVector2ArrayLayoutTree(reader, kept, "m_Other");
    EXPECT_EQ(Elements(kept), (std::vector<Vector2>{{7, 7}}));
    ReadNamedVector2ArrayLayoutTree(reader, kept, "m_Points");
    EXPECT_EQ(Elements(kept), (std::vector<Vector2>{{1, 2}}));
    reader.EndField();
}

TEST(VectorArrayTransferTest, TheLayoutDeclaresOneVectorElement)
{
    DynamicArray<Vector4> rects(MemoryCategory::Default);
    LayoutTree tree(MemoryCategory::Default);
    TypeLayoutBuilder builder(tree, 0, nullptr, 0);
    builder.BeginField(kTransferRootFieldName, "Root", nullptr, 0);
    TransferVector4Array(builder, rects, "m_Rects");
    builder.EndField();
    bool found = false;
    for (int32_t i = 0; i < tree.GetNodeCount(); ++i)
    {
        const LayoutTreeIterator node(&tree, i);
        if (std::strcmp(node.Name(), kArrayElementFieldName) == 0 && std::strcmp(node.TypeName(), kVector4TypeName) == 0)
        {
            found = true;
            EXPECT_EQ(node.GetNode().byteSize, 16);
        }
    }
    EXPECT_TRUE(found);
}
