/*
 * Checks how the parts of a mesh are stored and read back: bind poses, bone weights, four-byte
 * arrays, vertex data and baked collision meshes. The array tests write a value once, then read it
 * straight, with swapped bytes, and by field name through a layout tree built by running the same
 * transfer function. Hand-built records supply fields of other types or leave fields out. Field
 * converters and the physics module are global, so a test that sets them clears them before it
 * ends.
 */
#include "RecordTransferSupport.h"
#include "object/serialize/LayoutTreeReaderFixtures.h"

#include "app/ModuleInterfaces.h"
#include "gfx/mesh/MeshRecords.h"
#include "object/serialize/FieldConverters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

// Views stored bytes as values of T, so that for four-byte types index n is byte 4n. Copying
// avoids reading through a misaligned pointer, and bytes at the end that do not fill a T are
// dropped.
template <class T> std::vector<T> WordsOf(const std::vector<uint8_t>& bytes)
{
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

TEST(MeshRecords, BindPosesAreStoredRowByRow)
{
    DynamicArray<Matrix4x4> poses(MemoryCategory::Default);
    poses.ResizeInitialized(2);
    poses[0].SetIdentity();
    poses[1].SetIdentity();
    // Only the last column of the second matrix is changed, with a different value in each row, so
    // a transposed write cannot pass.
    poses[1].Get(0, 3) = 1;
    poses[1].Get(1, 3) = 2;
    poses[1].Get(2, 3) = 3;
    const std::vector<uint8_t> stored = WriteWith([&](auto& w) { TransferBindPoseArray(w, poses, "m_BindPose"); });
    const std::vector<float> words = WordsOf<float>(stored);
    ASSERT_EQ(words.size(), 1u + 32u);
    const std::vector<float> identity(words.begin() + 1, words.begin() + 17);
    EXPECT_EQ(identity, (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    // Word 0 is the count and the first matrix takes words 1 to 16, so the second starts at 17.
    // Row r, column 3 is at 17 + 4r + 3: words 20, 24 and 28.
    EXPECT_EQ(words[17 + 3], 1.0f);
    EXPECT_EQ(words[17 + 7], 2.0f);
    EXPECT_EQ(words[17 + 11], 3.0f);

    auto expectSame = [&](const DynamicArray<Matrix4x4>& read)
    {
        ASSERT_EQ(read.size(), 2u);
        EXPECT_EQ(std::memcmp(read.data(), poses.data(), 2 * sizeof(Matrix4x4)), 0);
    };
    DynamicArray<Matrix4x4> read(MemoryCategory::Default);
    ReadWith(stored, [&](auto& r) { TransferBindPoseArray(r, read, "m_BindPose"); });
    expectSame(read);
    DynamicArray<Matrix4x4> swapped(MemoryCategory::Default);
    // The mirrored writer produces the bytes in the opposite order, and the swap flag has the
    // reader turn them back. The result must match the original matrices bit for bit.
    const std::vector<uint8_t> mirrored =
        WriteWith<MirroredWriter>([&](auto& w) { TransferBindPoseArray(w, poses, "m_BindPose"); });
    ReadWith<SwappedBinaryReader>(mirrored, [&](auto& r) { TransferBindPoseArray(r, swapped, "m_BindPose"); },
                                  kTransferSwapBytes);
    expectSame(swapped);
    DynamicArray<Matrix4x4> byName(MemoryCategory::Default);
    // The tree describes the fields that the transfer function visits, and the read then finds
    // them by name in the same stored bytes.
    const auto tree = BuildRecordLayout([&](auto& l) { TransferBindPoseArray(l, poses, "m_BindPose"); });
    ReadByLayout(*tree, stored, [&](auto& r) { TransferBindPoseArray(r, byName, "m_BindPose"); });
    expectSame(byName);
}

TEST(MeshRecords, MatrixFieldsByNameWithConvertersAndMissingFields)
{
    // Stored with e03 as a double and without e33: the converter reads the one,
    // the other keeps its value.
    RegisterBuiltinFieldConverters();
    StoredObject stored;
    stored.Begin("m", kMatrix4x4TypeName);
    // Element k is row k / 4, column k % 4, and holds k itself: (1, 0) is 4 and (3, 2) is 14.
    // Element 3 holds 5 instead, so a converted value cannot be taken for the plain pattern. The
    // loop ends at 14, which leaves e33 out.
    for (int k = 0; k < 15; ++k)
    {
        if (k == 3)
            stored.Scalar(kMatrix4x4ElementNames[k], 5.0, "double");
        else
            stored.Scalar(kMatrix4x4ElementNames[k], float(k));
    }
    stored.End().Finish();
    StoredReader reader(stored);
    Matrix4x4 m;
    // No stored element is -1, so one that still holds it afterwards was not written.
    for (float& f : m.m_Data)
        f = -1;
    TransferMatrix4x4(reader.Open(), m, "m");
    EXPECT_EQ(m.Get(0, 3), 5.0f);
    EXPECT_EQ(m.Get(1, 0), 4.0f);
    EXPECT_EQ(m.Get(3, 2), 14.0f);
    EXPECT_EQ(m.Get(3, 3), -1.0f);
    UnregisterBuiltinFieldConverters();
}

TEST(MeshRecords, BoneWeightsAndFourByteArraysInEveryPass)
{
    DynamicArray<BoneWeights4> skin(MemoryCategory::Default);
    // The weights are sums of powers of two, which floats hold exactly, so the later comparisons
    // need no tolerance.
    skin.PushBack({{0.5f, 0.25f, 0.25f, 0}, {1, 2, 3, 0}});
    skin.PushBack({{1, 0, 0, 0}, {7, 0, 0, 0}});
    DynamicArray<uint32_t> hashes(MemoryCategory::Default);
    hashes.PushBack(0x01020304u);
    hashes.PushBack(0xA0B0C0D0u);
    // One body serves the writer, both binary readers, the layout builder and the layout reader,
    // which keeps the order of the two arrays the same in all of them.
    auto body = [](auto& pass, DynamicArray<BoneWeights4>& s, DynamicArray<uint32_t>& h)
    {
        TransferBoneWeightsArray(pass, s, "m_Skin");
        TransferFourByteArray(pass, h, "m_BoneNameHashes");
    };
    const std::vector<uint8_t> stored = WriteWith([&](auto& w) { body(w, skin, hashes); });
    // A count, two elements of four floats and four ints at 32 bytes each, then a count and two
    // hashes: 80 bytes.
    ASSERT_EQ(stored.size(), 4u + 64u + 4u + 8u);
    EXPECT_EQ(WordsOf<float>(stored)[1], 0.5f);
    // Word 0 is the count and words 1 to 4 are the first element's weights, so word 5 is its first
    // bone index.
    EXPECT_EQ(WordsOf<int32_t>(stored)[5], 1);

    auto expectSame = [&](const DynamicArray<BoneWeights4>& s, const DynamicArray<uint32_t>& h)
    {
        ASSERT_EQ(s.size(), 2u);
        EXPECT_EQ(std::memcmp(s.data(), skin.data(), 64), 0);
        ASSERT_EQ(h.size(), 2u);
        EXPECT_EQ(h[0], 0x01020304u);
        EXPECT_EQ(h[1], 0xA0B0C0D0u);
    };
    {
        DynamicArray<BoneWeights4> s(MemoryCategory::Default);
        DynamicArray<uint32_t> h(MemoryCategory::Default);
        ReadWith(stored, [&](auto& r) { body(r, s, h); });
        expectSame(s, h);
    }
    {
        // The count and every element swapped once.
        std::vector<uint8_t> mirrored = stored;
        // This works because everything stored here is four bytes wide. A byte array or a double
        // in the body would need its own treatment.
        for (size_t i = 0; i + 4 <= mirrored.size(); i += 4)
            std::reverse(mirrored.begin() + long(i), mirrored.begin() + long(i) + 4);
        DynamicArray<BoneWeights4> s(MemoryCategory::Default);
        DynamicArray<uint32_t> h(MemoryCategory::Default);
        ReadWith<SwappedBinaryReader>(mirrored, [&](auto& r) { body(r, s, h); }, kTransferSwapBytes);
        expectSame(s, h);
    }
    {
        // The fixed-size fast path of the layout-tree reader.
        DynamicArray<BoneWeights4> s(MemoryCategory::Default);
        DynamicArray<uint32_t> h(MemoryCategory::Default);
        const auto tree = BuildRecordLayout([&](auto& l) { body(l, s, h); });
        // False is the result of a read that went through; the refused count in the next test
        // gives true.
        EXPECT_FALSE(ReadByLayout(*tree, stored, [&](auto& r) { body(r, s, h); }));
        expectSame(s, h);
    }
    {
        // Weights stored as doubles: field by field through the converter.
        RegisterBuiltinFieldConverters();
        StoredObject old;
        // The element's fields are declared first and the values put afterwards, in the declared
        // order: the count, four doubles, four ints. A value put out of order would be read as
        // another field.
        old.BeginArray("m_Skin");
        old.Begin(kArrayElementFieldName, kBoneWeights4TypeName);
        for (int i = 0; i < 4; ++i)
            old.Declare(kBoneWeightNames[i], "double", 8);
        for (int i = 0; i < 4; ++i)
            old.Declare(kBoneIndexNames[i], kSInt32TypeName, 4);
        old.End().EndArray();
        old.Put(uint32_t(1)).Put(0.75).Put(0.25).Put(0.0).Put(0.0);
        old.Put(int32_t(4)).Put(int32_t(5)).Put(int32_t(0)).Put(int32_t(0));
        old.Finish();
        StoredReader reader(old);
        DynamicArray<BoneWeights4> s(MemoryCategory::Default);
        TransferBoneWeightsArray(reader.Open(), s, "m_Skin");
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].weights[0], 0.75f);
        EXPECT_EQ(s[0].weights[1], 0.25f);
        EXPECT_EQ(s[0].boneIndices[1], 5);
        UnregisterBuiltinFieldConverters();
    }
}

// A stored count that the bytes left cannot hold is refused before anything is allocated.
TEST(MeshRecords, CountsBeyondTheBytesLeftAreRefused)
{
    // 0x40000000 elements of 32 bytes are 2^35 bytes, a product that wraps to 0 in 32 bits, so a
    // size check done in 32 bits would let it through. Only four bytes follow the count.
    StoredBytes stored;
    stored.Put(uint32_t(0x40000000u)).Put(uint32_t(1));
    DynamicArray<BoneWeights4> skin(MemoryCategory::Default);
    DynamicArray<Matrix4x4> poses(MemoryCategory::Default);
    ReadWith(stored.data, [&](auto& r) { TransferBoneWeightsArray(r, skin, "m_Skin"); });
    // Swapped, the same count reads as 0x40, or 64 matrices. That is a modest 4096 bytes, but
    // still more than the four that are left.
    ReadWith<SwappedBinaryReader>(stored.data, [&](auto& r) { TransferBindPoseArray(r, poses, "m_BindPose"); },
                                  kTransferSwapBytes);
    EXPECT_EQ(skin.size(), 0u);
    // A size of 0 could also follow an allocation that was then emptied; a capacity of 0 shows
    // that none was made.
    EXPECT_EQ(skin.capacity(), 0u);
    EXPECT_EQ(poses.capacity(), 0u);
    const auto tree = BuildRecordLayout([&](auto& l) { TransferBoneWeightsArray(l, skin, "m_Skin"); });
    EXPECT_TRUE(ReadByLayout(*tree, stored.data, [&](auto& r) { TransferBoneWeightsArray(r, skin, "m_Skin"); }));
    EXPECT_EQ(skin.capacity(), 0u);
}

TEST(MeshRecords, VertexDataFieldByNameOrThroughItsConverter)
{
    VertexData source;
    const uint32_t streams[4] = {0xFF, 0, 0, 0};
    source.ChangeLayout(2, 0x01, 0, streams, DefaultChannelFormats);
    // Numbered bytes make a shifted or partial copy show up in the comparison below.
    for (uint32_t i = 0; i < source.GetDataSize(); ++i)
        source.GetData()[i] = uint8_t(i);
    const std::vector<uint8_t> stored = WriteWith([&](auto& w) { source.Transfer(w, "m_VertexData"); });
    VertexData model;
    const auto tree = BuildRecordLayout([&](auto& l) { model.Transfer(l, "m_VertexData"); });
    VertexData read;
    ReadByLayout(*tree, stored, [&](LayoutTreeReader& r) { TransferVertexDataField(r, read, "m_VertexData"); });
    ASSERT_EQ(read.GetVertexCount(), 2u);
    EXPECT_EQ(std::memcmp(read.GetData(), source.GetData(), source.GetDataSize()), 0);

    // A stored field of another type goes through the registered converter.
    static int converted = 0;
    // A lambda without captures can still reach the static counter. It returns true but writes
    // nothing to its target, so the count shows that it ran and the untouched data shows that
    // nothing else filled the field.
    RegisterFieldConverter("OldVertexData", kVertexDataTypeName, [](void*, LayoutTreeReader&) { return ++converted > 0; });
    StoredObject old;
    old.Begin("m_VertexData", "OldVertexData").Scalar("m_Count", uint32_t(5)).End().Finish();
    StoredReader reader(old);
    VertexData untouched;
    TransferVertexDataField(reader.Open(), untouched, "m_VertexData");
    EXPECT_EQ(converted, 1);
    EXPECT_EQ(untouched.GetVertexCount(), 0u);
    // Missing fields leave the data alone.
    TransferVertexDataField(reader.reader, read, "m_Missing");
    EXPECT_EQ(read.GetVertexCount(), 2u);
    // Drops the test's own converter, which would otherwise stay registered for later tests.
    ClearFieldConverters();
}

// Plays the physics module and keeps a record of what it was asked to make and release. Every mesh
// of a kind gets the same handle, the address of handles[kind], so a pointer alone tells the kind
// but not which of several meshes it is.
class FakeBakingPhysics : public PhysicsModuleInterface
{
public:
    void* CreateMeshFromCookedData(bool triangleMesh, const void* bytes, uint32_t length) override
    {
        const int32_t kind = triangleMesh ? kPhysicsMeshTriangle : kPhysicsMeshConvex;
        // Copies the bytes so they can be compared after the read that passed them has ended.
        made.push_back({kind, std::vector<uint8_t>(static_cast<const uint8_t*>(bytes),
                                                   static_cast<const uint8_t*>(bytes) + length)});
        return &handles[kind];
    }
    // The distance from the start of handles is the kind again. This holds only for pointers that
    // CreateMeshFromCookedData returned.
    void ReleaseSdkObject(void* object) override { ++released[static_cast<int*>(object) - handles]; }

    struct Made
    {
        int32_t kind;
        std::vector<uint8_t> bytes;
    };
    std::vector<Made> made;
    int handles[2] = {};
    int released[2] = {};
};

TEST(MeshRecords, BakedCollisionDataBecomesEngineMeshes)
{
    FakeBakingPhysics physics;
    SetPhysicsModule(&physics);
    MeshCollisionShapes cache;

    // The writer stores two empty arrays, and reading them makes nothing.
    const std::vector<uint8_t> empty = WriteWith([&](auto& w) { TransferBakedCollisionData(w, cache); });
    // Two counts of zero, four bytes each.
    EXPECT_EQ(empty, (std::vector<uint8_t>(8, 0)));
    ReadWith(empty, [&](auto& r) { TransferBakedCollisionData(r, cache); });
    EXPECT_TRUE(physics.made.empty());
    EXPECT_EQ(cache.shapeKind1, nullptr);

    StoredBytes baked;
    // Each byte array is padded after its data so that what follows starts on a four-byte
    // boundary. The first array becomes the convex mesh in shapeKind1, the second the triangle
    // mesh in shapeKind0.
    baked.Put(uint32_t(3)).Put(uint8_t(1)).Put(uint8_t(2)).Put(uint8_t(3)).Pad();
    baked.Put(uint32_t(1)).Put(uint8_t(9)).Pad();
    ReadWith(baked.data, [&](auto& r) { TransferBakedCollisionData(r, cache); });
    ASSERT_EQ(physics.made.size(), 2u);
    EXPECT_EQ(physics.made[0].kind, kPhysicsMeshConvex);
    EXPECT_EQ(physics.made[0].bytes, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(physics.made[1].kind, kPhysicsMeshTriangle);
    EXPECT_EQ(cache.shapeKind1, &physics.handles[kPhysicsMeshConvex]);
    EXPECT_EQ(cache.shapeKind0, &physics.handles[kPhysicsMeshTriangle]);

    // By name, and a second read gives the older meshes back first.
    MeshCollisionShapes scratch;
    // The layout pass runs on a separate object, so the meshes held by cache are touched only by
    // the read.
    const auto tree = BuildRecordLayout([&](auto& l) { TransferBakedCollisionData(l, scratch); });
    ReadByLayout(*tree, baked.data, [&](auto& r) { TransferBakedCollisionData(r, cache); });
    // Two meshes from each read. The new handles equal the old ones, so it is the release counts
    // that show the older pair was given back, once each.
    EXPECT_EQ(physics.made.size(), 4u);
    EXPECT_EQ(physics.released[kPhysicsMeshConvex], 1);
    EXPECT_EQ(physics.released[kPhysicsMeshTriangle], 1);
    // The module is a local of this test, so the global pointer is cleared before it goes away.
    SetPhysicsModule(nullptr);
}

} // namespace
