/*
 * Pins the stored form of a mesh byte for byte, then reads it back through the binary,
 * byte-swapping and layout-tree passes and compares the result with the mesh that was written.
 * Stream builds expected bytes by hand, while Write, ReadBinary, ReadSwapped and ReadTree drive
 * the mesh's own transfer code. SetUp fills the shared mesh that the hand-made Fixture mirrors, so
 * a change to Fill needs the same change in Fixture and ExpectSameAsFilled. The later tests damage
 * stored words or source fields, read the result and check the repaired mesh, the logged records
 * and often what it writes again. Offsets into the bytes are either summed from the field sizes or
 * found by searching for known words.
 */
#include "MeshTestSupport.h"
#include "RecordTransferSupport.h"

#include "gfx/mesh/CompressedMeshData.h"
#include "gfx/mesh/MeshRecords.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace
{

// Stored bytes in either byte order: words and halves reversed for the other.
struct Stream
{
    // Set before the first Put, since bytes already appended are not reversed later.
    bool swap = false;
    std::vector<uint8_t> data;

    // The argument's type decides the stored width: Put(3u) appends four bytes, Put(uint8_t(3))
    // one. A literal of the wrong type therefore shifts all that follows it. Reversal works on one
    // value at a time, so single bytes come out the same in both orders.
    template <class T> Stream& Put(T value)
    {
        uint8_t raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        if (swap)
            std::reverse(raw, raw + sizeof(T));
        data.insert(data.end(), raw, raw + sizeof(T));
        return *this;
    }
    Stream& Floats(std::initializer_list<float> values)
    {
        // Goes through Put value by value, so that each float is reversed on its own and not the
        // list as a whole.
        for (float f : values)
            Put(f);
        return *this;
    }
    Stream& Pad()
    {
        // Alignment counts from the start of the stream, not from the last field. After a 4-byte
        // length and one character the size is 5, so three zeros follow; a size that is already a
        // multiple of 4 gets none.
        while (data.size() % 4)
            data.push_back(0);
        return *this;
    }
    // The all-empty compressed record: five float arrays, five int arrays in
    // their stored order, then the info word.
    Stream& EmptyCompressed()
    {
        // Item count, range, start, byte count and bit size, padded to 20 bytes. The integer
        // arrays below have no range or start and take 12 bytes, so the whole empty record is 5 *
        // 20 + 5 * 12 + 4 = 164 bytes.
        auto floats = [&] { Put(0u).Put(0.0f).Put(0.0f).Put(0u).Put(uint8_t(0)).Pad(); };
        auto ints = [&] { Put(0u).Put(0u).Put(uint8_t(0)).Pad(); };
        floats(), floats(), floats(), floats(); // positions, texture coordinates, normals, tangents
        ints(), ints(), ints();                 // weights, normal signs, tangent signs
        floats();                               // colours
        ints(), ints();                         // bone indices, triangles
        return Put(0u);
    }
};

// The box around these points runs from (0, 0, 0) to (1, 2, 0). Its centre and half size are both
// (0.5, 1, 0), the value that Fill, Fixture and the checks repeat.
const std::vector<Vector3> kPositions = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}};

// Owns the meshes handed out by Fresh and holds the helpers that run one transfer pass each. The
// mesh filled in SetUp serves as the source and as the reference for comparisons.
class MeshSerializationTest : public MeshOnRecordingDeviceTest
{
protected:
    void SetUp() override
    {
        MeshOnRecordingDeviceTest::SetUp();
        mesh->SetName("M");
        Fill(*mesh);
    }
    void TearDown() override
    {
        for (Mesh* m : made)
            DeleteMesh(m);
        MeshOnRecordingDeviceTest::TearDown();
    }
    // The fixture keeps ownership, so tests must not delete the result. The name is left empty,
    // which makes a name of "M" after reading proof that it came from the bytes.
    Mesh* Fresh()
    {
        made.push_back(NewMesh(""));
        return made.back();
    }

    // Three positions, one triangle, a skin, one bind pose and two hashes.
    static void Fill(Mesh& m)
    {
        // The layout fixes the vertex count and channels first; the positions are then written
        // into it.
        SetLayout(m, 3, 1u << kVertexChannelPosition, kStream0);
        SetPositions(m, kPositions);
        SetSections(m, {{kTopologyTriangles, {0, 1, 2}}});
        m.GetSection(0).vertexCount = 3;
        m.GetSection(0).bounds = AABB{Vector3(0.5f, 1, 0), Vector3(0.5f, 1, 0)};
        Matrix4x4 identity;
        identity.SetIdentity();
        m.SetBindPoses(&identity, 1);
        // The weights are appended, not replaced, so Fill expects a mesh without a skin. A second
        // call on the same mesh would leave six entries for three vertices.
        for (int v = 0; v < 3; ++v)
            m.GetSharedData()->skin.PushBack(BoneWeights4{{1, 0, 0, 0}, {0, 0, 0, 0}});
        // Two hashes stand beside a single bind pose, so the two stored counts differ and cannot
        // be mistaken for one another in the bytes.
        m.GetBoneNameHashes().PushBack(0x11);
        m.GetBoneNameHashes().PushBack(0x22);
        m.SetRootBoneNameHash(0x33);
        m.SetKeepIndices(true);
        m.SetBoundsNoNotify(AABB{Vector3(0.5f, 1, 0), Vector3(0.5f, 1, 0)});
        m.SetCollisionUsage(kMeshCollisionUsageConvex);
    }

    // The mesh of Fill as stored, in either byte order.
    static std::vector<uint8_t> Fixture(bool swap)
    {
        Stream s{swap, {}};
        s.Put(1u).Put('M').Pad();
        // One section of 44 bytes: first index byte, index count, topology, first vertex, vertex
        // count, then the centre and half size of its bounds as six floats.
        s.Put(1u).Put(0u).Put(3u).Put(0).Put(0u).Put(3u).Floats({0.5f, 1, 0, 0.5f, 1, 0});
        s.Put(0u).Put(0u).Put(0u).Put(0u); // blend shapes
        s.Put(1u).Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
        s.Put(2u).Put(0x11u).Put(0x22u).Put(0x33u);
        // Compression level 0, readable, vertices not kept, indices kept. The values alternate, so
        // exchanging two neighbouring fields in the transfer code would change the bytes.
        s.Put(uint8_t(0)).Put(uint8_t(1)).Put(uint8_t(0)).Put(uint8_t(1)).Pad();
        // The count is in bytes, not indices: three 16-bit indices make 6, and two bytes of
        // padding follow. The loop variable's type matters, as plain int literals would be stored
        // as four bytes each.
        s.Put(6u);
        for (uint16_t i : {0, 1, 2})
            s.Put(i);
        s.Pad();
        s.Put(3u);
        // Each entry is 32 bytes, four float weights followed by four integer bone indices.
        for (int v = 0; v < 3; ++v)
            s.Floats({1, 0, 0, 0}).Put(0).Put(0).Put(0).Put(0);
        s.Put(1u).Put(3u).Put(8u); // vertex data: mask, count, the channel table
        // The position channel's entry consists of four single bytes, so it reads the same in both
        // byte orders. The seven unused channels after it are zero words.
        s.Put(uint8_t(0)).Put(uint8_t(0)).Put(uint8_t(kVertexFormatFloat32)).Put(uint8_t(3));
        for (int c = 1; c < 8; ++c)
            s.Put(0u);
        // Three vertices of three floats, 3 * 12 = 36 bytes.
        s.Put(36u);
        for (const Vector3& p : kPositions)
            s.Floats({p.x, p.y, p.z});
        s.Pad().EmptyCompressed();
        s.Floats({0.5f, 1, 0, 0.5f, 1, 0}).Put(kMeshCollisionUsageConvex);
        s.Put(0u).Put(0u); // baked collision data
        return s.data;
    }

    // Writes the mesh as it stands, even after a test has damaged its fields; several tests rely
    // on this to get faulty bytes.
    static std::vector<uint8_t> Write(Mesh& m, uint32_t flags = 0)
    {
        return WriteWith([&](BinaryWriter& w) { m.TransferWrite(w); }, flags);
    }
    // The result is compared with the size of the input, which shows that a read used up the whole
    // stream and did not stop early.
    static uint32_t ReadBinary(Mesh& m, const std::vector<uint8_t>& bytes, uint32_t flags = 0)
    {
        return ReadWith(bytes, [&](BinaryReader& r) { m.TransferRead(r); }, flags);
    }
    // Needs bytes in the opposite order, such as Fixture(true). The reader type and the flag go
    // together here, so callers cannot set one without the other.
    static uint32_t ReadSwapped(Mesh& m, const std::vector<uint8_t>& bytes)
    {
        return ReadWith<SwappedBinaryReader>(bytes, [&](SwappedBinaryReader& r) { m.TransferReadSwapped(r); },
                                             kTransferSwapBytes);
    }
    // The bytes of stored read by the layout of stored.
    static bool ReadByOwnLayout(Mesh& stored, Mesh& target)
    {
        // Bytes and layout come from the same mesh, so the tree describes exactly the fields and
        // versions that were written.
        const std::vector<uint8_t> bytes = Write(stored);
        LayoutTree tree(MemoryCategory::Default);
        BuildLayoutTree(stored, tree, 0);
        return ReadTree(tree, bytes, target);
    }
    // Takes the tree apart from the data, so a test can pair damaged bytes with the layout of a
    // sound mesh, or change the tree before reading.
    static bool ReadTree(const LayoutTree& tree, const std::vector<uint8_t>& data, Mesh& target)
    {
        // The source refers to this array and the reader to the source, so they are declared in
        // this order and destroyed in reverse.
        const DynamicArray<uint8_t> bytes = ToArray(data);
        ByteArrayBlockSource source(bytes);
        LayoutTreeReader reader;
        reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
        reader.OpenStream(&source);
        target.TransferLayoutTreeRead(reader);
        // The reader is ended before its error state is asked for, so the result covers the whole
        // read.
        reader.End();
        return !reader.HasError();
    }

    static std::vector<Vector3> Positions(const Mesh& m)
    {
        std::vector<Vector3> out(m.GetVertexCount());
        // A mesh without vertices gives an empty list, and GetPositions is not called with the
        // pointer of an empty vector.
        if (!out.empty())
            m.GetPositions(out.data());
        return out;
    }
    static std::vector<uint8_t> IndexBytes(const Mesh& m)
    {
        // Returns a copy, so the result stays usable if the mesh changes afterwards.
        const DynamicArray<uint8_t>& b = m.GetSharedData()->indexData;
        return {b.begin(), b.end()};
    }

    // Compares what the mesh holds rather than its bytes, so it also fits the object copy at
    // compression level 2; the level itself is not compared. A failed ASSERT leaves only this
    // helper and the calling test goes on, hence the trace names set by callers.
    void ExpectSameAsFilled(Mesh& read)
    {
        // The counts are asserted before the elements are used, as the accesses below would
        // otherwise run past an empty list.
        ASSERT_EQ(read.GetSectionCount(), 1u);
        const MeshSection& s = read.GetSection(0);
        EXPECT_EQ(std::make_tuple(s.firstIndexByte, s.indexCount, s.topology, s.firstVertex, s.vertexCount),
                  std::make_tuple(0u, 3u, uint32_t(kTopologyTriangles), 0u, 3u));
        EXPECT_EQ(s.bounds.m_Extent, Vector3(0.5f, 1, 0));
        EXPECT_EQ(IndexBytes(read), IndexBytes(*mesh));
        EXPECT_EQ(Positions(read), kPositions);
        ASSERT_EQ(read.GetSharedData()->skin.size(), 3u);
        EXPECT_EQ(read.GetSharedData()->skin[2].weights[0], 1.0f);
        ASSERT_EQ(read.GetSharedData()->bindPoses.size(), 1u);
        EXPECT_TRUE(read.GetSharedData()->bindPoses[0].IsIdentity(0.0f));
        ASSERT_EQ(read.GetBoneNameHashes().size(), 2u);
        EXPECT_EQ(read.GetBoneNameHashes()[1], 0x22u);
        EXPECT_EQ(read.GetRootBoneNameHash(), 0x33u);
        EXPECT_TRUE(read.IsReadable());
        EXPECT_FALSE(read.GetKeepVertices());
        EXPECT_TRUE(read.GetKeepIndices());
        EXPECT_EQ(read.GetBounds().m_Center, Vector3(0.5f, 1, 0));
        EXPECT_EQ(read.GetCollisionUsage(), kMeshCollisionUsageConvex);
        EXPECT_EQ(read.GetName(), std::string("M"));
    }

    std::vector<Mesh*> made;
};

TEST_F(MeshSerializationTest, TheStoredFormIsByteExactAndEveryReadPassRestoresIt)
{
    // The writer is checked against the handmade bytes first. If they differ, the test stops here,
    // since the layout-tree block below depends on what the writer gives.
    ASSERT_EQ(Write(*mesh), Fixture(false));
    {
        SCOPED_TRACE("binary");
        Mesh* read = Fresh();
        EXPECT_EQ(ReadBinary(*read, Fixture(false)), Fixture(false).size());
        ExpectSameAsFilled(*read);
    }
    {
        // Each 16-bit index swapped after reading, the float vertex data too.
        SCOPED_TRACE("swapped");
        Mesh* read = Fresh();
        EXPECT_EQ(ReadSwapped(*read, Fixture(true)), Fixture(true).size());
        ExpectSameAsFilled(*read);
    }
    {
        SCOPED_TRACE("layout tree");
        Mesh* read = Fresh();
        EXPECT_TRUE(ReadByOwnLayout(*mesh, *read));
        ExpectSameAsFilled(*read);
    }
}

TEST_F(MeshSerializationTest, CompressedMeshesStoreOnlyTheCompressedRecordExceptInObjectCopies)
{
    mesh->SetCompressionLevel(2);
    const std::vector<uint8_t> compressed = Write(*mesh);
    const std::vector<uint8_t> fixture = Fixture(false);
    // Everything up to the bools is as at level 0, with another level byte.
    const size_t header = 4 + 4 + 4 + 44 + 16 + 4 + 64 + 12 + 4 + 4;
    std::vector<uint8_t> expectedHeader(fixture.begin(), fixture.begin() + long(header));
    // The level is the first of the last four header bytes; the three bools behind it stay as they
    // were.
    expectedHeader[header - 4] = 2;
    // Asserted because the comparisons below build ranges that reach 16 bytes past the header.
    ASSERT_GT(compressed.size(), header + 16);
    EXPECT_EQ(std::vector<uint8_t>(compressed.begin(), compressed.begin() + long(header)), expectedHeader);
    Stream empties;
    // Only the first four of these words are compared: index byte count, skin count, then the
    // vertex data's mask and vertex count.
    empties.Put(0u).Put(0u).Put(0u).Put(0u).Put(0u); // no index bytes, no skin, an empty vertex data ...
    EXPECT_EQ(std::vector<uint8_t>(compressed.begin() + long(header), compressed.begin() + long(header) + 16),
              std::vector<uint8_t>(empties.data.begin(), empties.data.begin() + 16));
    // ... and a filled record: its position array holds nine items.
    uint32_t positionItems = 0;
    // Mask, vertex count, table length, eight 4-byte channel entries and the data size make 48
    // bytes. The record therefore starts at 160 + 8 + 48 = 216, and its first word is the number
    // of position items, three for each of the three vertices.
    const size_t emptyVertexData = 4 + 4 + 4 + 8 * 4 + 4;
    std::memcpy(&positionItems, compressed.data() + header + 8 + emptyVertexData, 4);
    EXPECT_EQ(positionItems, 9u);

    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass == 0 ? "binary" : "layout tree");
        Mesh* read = Fresh();
        if (pass == 0)
            ReadBinary(*read, compressed);
        else
        {
            // The layout comes from a second mesh filled in the same way, not from the mesh whose
            // bytes are read, so only the type description is shared.
            Mesh* model = Fresh();
            Fill(*model);
            model->SetCompressionLevel(2);
            LayoutTree tree(MemoryCategory::Default);
            BuildLayoutTree(*model, tree, 0);
            EXPECT_TRUE(ReadTree(tree, compressed, *read));
        }
        EXPECT_EQ(read->GetCompressionLevel(), 2);
        ASSERT_EQ(read->GetVertexCount(), 3u);
        const std::vector<Vector3> positions = Positions(*read);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_LT(Magnitude(positions[i] - kPositions[i]), 0.01f);
        EXPECT_EQ(IndexBytes(*read), IndexBytes(*mesh));
        EXPECT_EQ(read->GetSharedData()->skin.size(), 3u);
    }

    // An object-to-object copy: the data as it is and the empty record.
    const std::vector<uint8_t> copy = Write(*mesh, kTransferKeepOwner);
    std::vector<uint8_t> expectedCopy = fixture;
    // Even with the data stored uncompressed, the level is written as 2, so the copy remembers how
    // it is to be stored later.
    expectedCopy[header - 4] = 2;
    EXPECT_EQ(copy, expectedCopy);
    Mesh* read = Fresh();
    // The read gets the same flag as the write.
    ReadBinary(*read, copy, kTransferKeepOwner);
    ExpectSameAsFilled(*read);
}

TEST_F(MeshSerializationTest, ALayoutTreeWithoutTheCompressedFieldKeepsWhatTheOtherFieldsGave)
{
    // A tree of the compressed mesh with the record left out.
    Mesh* model = Fresh();
    Fill(*model);
    model->SetCompressionLevel(2);
    const std::vector<uint8_t> full = Write(*model);
    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*model, tree, 0);
    LayoutTreeIterator record = LayoutTree::FindByPath(LayoutTreeIterator(&tree, 0), "m_CompressedMesh");
    ASSERT_TRUE(bool(record));
    // Renamed, the field is missing for the reader.
    tree.SetFieldName(record.GetIndex(), "m_SomethingElse");
    Mesh* read = Fresh();
    // Sets a level other than the stored one, so that the 2 expected below can only come from the
    // bytes.
    read->SetCompressionLevel(0);
    LogCapture log;
    ReadTree(tree, full, *read);
    EXPECT_EQ(read->GetCompressionLevel(), 2);
    // The compressed mesh stored its ordinary vertex data empty, and without the record nothing
    // fills it.
    EXPECT_EQ(read->GetVertexCount(), 0u);
    EXPECT_EQ(read->GetSectionCount(), 1u);
    // The bounds are stored behind the record, so their right value shows that the renamed field
    // was skipped at its full length.
    EXPECT_EQ(read->GetBounds().m_Center, Vector3(0.5f, 1, 0));
}

TEST_F(MeshSerializationTest, ColoursInDeviceOrderAreStoredRedFirstAndStayInDeviceOrder)
{
    SetLayout(*mesh, 3, (1u << kVertexChannelPosition) | (1u << kVertexChannelColor), kStream0);
    SetPositions(*mesh, kPositions);
    // Held blue first.
    const std::vector<uint32_t> stored = {0x44332211u, 0x88776655u, 0xCCBBAA99u};
    std::vector<uint32_t> held;
    for (uint32_t c : stored)
        held.push_back(SwapRedBlue(c));
    SetColors(*mesh, held);
    // Tells the mesh that the colours it was just given have red and blue exchanged. The flag is
    // added to the ones already set, so other pending flags survive.
    mesh->SetDirtyFlags(mesh->GetDirtyFlags() | kMeshColorsSwapped);

    const std::vector<uint8_t> bytes = Write(*mesh);
    // Writing must not leave the mesh converted. Colours and flag are checked together, since
    // either one changing alone would make the next write exchange the channels wrongly.
    EXPECT_EQ(RawColors(*mesh), held);
    EXPECT_TRUE(mesh->GetDirtyFlags() & kMeshColorsSwapped);
    Mesh* read = Fresh();
    ReadBinary(*read, bytes);
    // The reading mesh holds the colours as stored, red first, and so must not carry the flag.
    EXPECT_EQ(RawColors(*read), stored);
    EXPECT_FALSE(read->GetDirtyFlags() & kMeshColorsSwapped);
}

// The older form: separate vertex arrays in a version-5 mesh, a version-1
// section with its strip flag.
template <class Pass> void TransferOldMesh(Pass& pass, const std::vector<Vector3>& positionsIn,
                                           const std::vector<Vector3>& normalsIn, const std::vector<Vector2>& uvIn)
{
    // Runs once with a layout builder and once with a writer. As both walk the same calls, the
    // tree and the bytes agree by construction; a field added or moved here changes both.
    pass.BeginComposite(kTransferRootFieldName, "Mesh", nullptr, 0);
    pass.SetVersion(5);
    SharedString name;
    TransferSharedString(pass, name, "m_Name", 1);
    // First index byte 0, four indices, first vertex 0, four vertices.
    uint32_t section[4] = {0, 4, 0, 4};
    int32_t strip = 1;
    // The element's value is ignored. The list exists only to make the array hold one entry, whose
    // fields the callback supplies from the variables above.
    std::vector<int> one = {0};
    // The element size of 44 is four words, a 24-byte box and the strip flag: 16 + 24 + 4.
    TransferArray(pass, one, "m_SubMeshes", 44, 1,
                  [&](Pass& p, int&)
                  {
                      p.BeginComposite(kArrayElementFieldName, "SubMesh", nullptr, 0);
                      p.SetVersion(1);
                      const char* names[] = {"firstByte", "indexCount", "firstVertex", "vertexCount"};
                      for (int k = 0; k < 4; ++k)
                          TransferField(p, section[k], names[k]);
                      AABB box{};
                      TransferAABB(p, box, "localAABB");
                      TransferField(p, strip, "isTriStrip");
                      p.EndComposite();
                  });
    BlendShapeData shapes;
    shapes.Transfer(pass, "m_Shapes", 1);
    DynamicArray<Matrix4x4> poses(MemoryCategory::Default);
    TransferBindPoseArray(pass, poses, "m_BindPose", 1);
    DynamicArray<uint32_t> hashes(MemoryCategory::Default);
    TransferFourByteArray(pass, hashes, "m_BoneNameHashes", 1);
    uint32_t root = 0;
    TransferField(pass, root, "m_RootBoneNameHash", 1);
    uint8_t level = 0, readable = 1, keep = 0;
    TransferField(pass, level, "m_MeshCompression", 1);
    // The flags are held as bytes but described under the bool type name. Together with the level
    // they fill four bytes before the alignment.
    pass.TransferScalar(readable, "m_IsReadable", kBoolTypeName, 1);
    pass.TransferScalar(keep, "m_KeepVertices", kBoolTypeName, 1);
    pass.TransferScalar(keep, "m_KeepIndices", kBoolTypeName, 1);
    pass.Align();
    DynamicArray<uint8_t> indices(MemoryCategory::Default);
    // The indices 0, 1, 2, 3 as 16-bit values, low byte first.
    for (uint8_t b : {0, 0, 1, 0, 2, 0, 3, 0})
        indices.PushBack(b);
    TransferByteArray(pass, indices, "m_IndexBuffer", 1);
    DynamicArray<BoneWeights4> skin(MemoryCategory::Default);
    TransferBoneWeightsArray(pass, skin, "m_Skin");
    auto vectors3 = [&](const std::vector<Vector3>& in, const char* n)
    {
        // The array transfer takes a list it may modify, so it works on a copy and the caller's
        // constant input stays unchanged.
        std::vector<Vector3> v = in;
        TransferArray(pass, v, n, 12, 0, [](Pass& p, Vector3& e) { TransferVector3(p, e, kArrayElementFieldName); });
    };
    vectors3(positionsIn, "m_Vertices");
    std::vector<Vector2> uv = uvIn;
    TransferArray(pass, uv, "m_UV", 8, 0, [](Pass& p, Vector2& e) { TransferVector2(p, e, kArrayElementFieldName); });
    // The second texture coordinates, the tangents and the colours are stored as empty arrays.
    // They are present in the layout, yet must not turn into channels of the mesh that is read.
    std::vector<Vector2> none2;
    TransferArray(pass, none2, "m_UV1", 8, 0,
                  [](Pass& p, Vector2& e) { TransferVector2(p, e, kArrayElementFieldName); });
    std::vector<Vector4> none4;
    TransferArray(pass, none4, "m_Tangents", 16, 0,
                  [](Pass& p, Vector4& e) { TransferVector4(p, e, kArrayElementFieldName); });
    vectors3(normalsIn, "m_Normals");
    DynamicArray<PackedColor> colors(MemoryCategory::Default);
    TransferPackedColorArray(pass, colors, "m_Colors");
    pass.Align();
    // An empty record, so the vertices can only come from the separate arrays.
    CompressedMeshData compressed;
    compressed.Transfer(pass, "m_CompressedMesh", 1);
    AABB bounds{Vector3(1, 1, 1), Vector3(1, 1, 1)};
    TransferAABB(pass, bounds, "m_LocalAABB", 1);
    int32_t usage = 0;
    TransferField(pass, usage, "m_MeshUsageFlags", 1);
    pass.EndComposite();
}

// Reads the old form through the layout tree, which carries the version numbers and the old field
// names along with the data.
TEST_F(MeshSerializationTest, VersionFiveVertexArraysAndVersionOneStripFlags)
{
    const std::vector<Vector3> positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::vector<Vector2> uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    struct Case
    {
        const char* name;
        std::vector<Vector3> normals;
        uint32_t normalsFilled;
    } cases[] = {{"all normals", {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, 4},
                 {"shorter normals", {{0, 0, 1}, {0, 0, 1}}, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LayoutTree tree(MemoryCategory::Default);
        {
            // The builder has a scope of its own, so it is gone before the tree is used for
            // reading.
            TypeLayoutBuilder builder(tree, 0, nullptr, 0);
            TransferOldMesh(builder, positions, c.normals, uv);
        }
        const std::vector<uint8_t> bytes =
            WriteWith([&](BinaryWriter& w) { TransferOldMesh(w, positions, c.normals, uv); });
        Mesh* read = Fresh();
        EXPECT_TRUE(ReadTree(tree, bytes, *read));
        // Exactly the arrays with content became channels. Two normals for four vertices are
        // enough to create the normal channel.
        EXPECT_EQ(read->GetChannelMask(), (1u << kVertexChannelPosition) | (1u << kVertexChannelNormal) |
                                              (1u << kVertexChannelTexCoord0));
        EXPECT_EQ(Positions(*read), positions);
        std::vector<Vector3> normals(4);
        const VertexData::StridedPointer n = read->GetVertexData().GetChannelPointer(kVertexChannelNormal);
        // Steps by the channel's stride, because the normals may lie interleaved with other
        // channels and not packed at 12 bytes.
        for (uint32_t i = 0; i < 4; ++i)
            std::memcpy(&normals[i], n.pointer + i * n.stride, 12);
        // Vertices beyond the end of a short array get zeros, not leftover memory: in the second
        // case vertices 2 and 3 have the normal (0, 0, 0).
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(normals[i], i < c.normalsFilled ? Vector3(0, 0, 1) : Vector3(0, 0, 0)) << i;
        std::vector<float> coordinates(8);
        read->GetTexCoords(0, coordinates.data(), 2);
        EXPECT_EQ(coordinates, (std::vector<float>{0, 0, 1, 0, 1, 1, 0, 1}));
        ASSERT_EQ(read->GetSectionCount(), 1u);
        // The set strip flag of the old section became a topology, with the four indices left as a
        // strip instead of being expanded into triangles.
        EXPECT_EQ(read->GetSection(0).topology, uint32_t(kTopologyTriangleStrip));
        EXPECT_EQ(read->GetSection(0).indexCount, 4u);
        EXPECT_EQ(read->GetSection(0).vertexCount, 4u);
        EXPECT_EQ(read->GetSharedData()->indexData.size(), 8u);
    }
}

TEST_F(MeshSerializationTest, LoadedDataThatDoesNotFitTogetherIsEmptiedWithOneError)
{
    struct Case
    {
        const char* name;
        // A plain function pointer, which the lambdas in the table convert to because they capture
        // nothing.
        void (*corrupt)(Mesh&);
        bool sectionEmptied;
        bool skinDropped;
    } cases[] = {
        {"well formed", [](Mesh&) {}, false, false},
        {"range past the index data", [](Mesh& m) { m.GetSection(1).indexCount = 13; }, true, false},
        {"odd first byte", [](Mesh& m) { m.GetSection(1).firstIndexByte = 7; }, true, false},
        {"unknown topology", [](Mesh& m) { m.GetSection(1).topology = 6; }, true, false},
        {"index at the vertex count", [](Mesh& m) { m.GetSharedData()->indexData[10] = 3; }, true, false},
        {"index at the end of a long run", [](Mesh& m) { m.GetSharedData()->indexData[28] = 3; }, true, false},
        {"index above 32767", [](Mesh& m) { m.GetSharedData()->indexData[13] = 0x80; }, true, false},
        {"skin of another count", [](Mesh& m) { m.GetSharedData()->skin.PushBack(BoneWeights4{}); }, false, true},
        {"negative bone index", [](Mesh& m) { m.GetSharedData()->skin[1].boneIndices[2] = -1; }, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mesh* source = Fresh();
        Fill(*source);
        // The second section long enough to be scanned in runs.
        SetSections(*source, {{kTopologyTriangles, {0, 1, 2}},
                              {kTopologyTriangles, {2, 1, 0, 0, 1, 2, 2, 1, 0, 0, 1, 2}}});
        // The first section takes index bytes 0 to 5 and the second bytes 6 to 29. A count of 13
        // would end at 6 + 26 = 32, past the 30 bytes. Byte 10 is the low byte of the second
        // section's third index and byte 28 that of its last. Byte 13 is a high byte, where 0x80
        // makes the index 32768.
        c.corrupt(*source);
        const std::vector<uint8_t> bytes = Write(*source);
        for (int pass = 0; pass < 2; ++pass)
        {
            // Records are counted for each pass, so the capture starts anew with each of them.
            LogCapture log;
            Mesh* read = Fresh();
            if (pass == 0)
                ReadBinary(*read, bytes);
            else
            {
                LayoutTree tree(MemoryCategory::Default);
                BuildLayoutTree(*source, tree, 0);
                ReadTree(tree, bytes, *read);
            }
            const bool anyFault = c.sectionEmptied || c.skinDropped;
            ASSERT_EQ(LogCapture::Records().size(), anyFault ? 1u : 0u) << pass;
            if (anyFault)
            {
                // The message names the mesh being read, not the source the bytes came from.
                EXPECT_EQ(LogCapture::Records()[0].context, read);
            }
            // A faulty section is emptied and not removed, so the section count and the numbering
            // of the others stay as stored.
            ASSERT_EQ(read->GetSectionCount(), 2u);
            EXPECT_EQ(read->GetSection(0).indexCount, 3u);
            const MeshSection& second = read->GetSection(1);
            EXPECT_EQ(second.indexCount, c.sectionEmptied ? 0u : 12u);
            if (c.sectionEmptied)
            {
                EXPECT_EQ(second.topology, uint32_t(kTopologyTriangles));
            }
            // An emptied section must still start inside the index data, or code that forms a
            // pointer before looking at the count would point past it.
            EXPECT_LE(second.firstIndexByte + 2 * second.indexCount, read->GetSharedData()->indexData.size());
            EXPECT_EQ(read->GetSharedData()->skin.size(), c.skinDropped ? 0u : 3u);
            // The consumers stay inside the arrays.
            DynamicArray<uint32_t> triangles(MemoryCategory::Default);
            read->GetTriangleIndices(triangles);
            // Three indices from the sound first section, plus twelve from the second when it was
            // kept. A dropped skin does not affect the triangles.
            EXPECT_EQ(triangles.size(), c.sectionEmptied ? 3u : 15u);
            read->RebuildBounds();
            read->RebuildNormals();
        }
    }
}

// The offset of the stored vertex data of Fill's mesh: mask 1, three vertices, eight entries.
size_t FindVertexData(const std::vector<uint8_t>& bytes)
{
    // Mask, vertex count and table length, in the machine's own byte order. The search steps by
    // four because the vertex data starts on a word boundary, at byte 272 for Fill's mesh. The
    // size of the bytes is returned when nothing matches, so callers check for that.
    const uint32_t head[3] = {1, 3, 8};
    for (size_t at = 0; at + sizeof head <= bytes.size(); at += 4)
        if (std::memcmp(bytes.data() + at, head, sizeof head) == 0)
            return at;
    return bytes.size();
}

// Overwrites four bytes in the machine's own order. The caller makes sure that at + 4 does not
// exceed the size.
void PutWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

// A stored vertex count is only kept as far as stored bytes back it; a damaged
// mesh, once read, writes what it holds and that reads back as itself.
TEST_F(MeshSerializationTest, StoredVertexCountsAreBoundByTheStoredBytes)
{
    const struct Case
    {
        const char* name;
        uint32_t mask, count;
        bool channelEntry;
        uint32_t vertices;
        int line;
    } cases[] = {
        // 36 position bytes stay behind the table: with no channel they back nothing.
        {"no channel", 0, 50000000, false, 0, kMeshInconsistentDataLine},
        {"a vast count over three positions", 1, 50000000, true, 3, kVertexDataShortDataLine},
    };
    const std::vector<uint8_t> sound = Write(*mesh);
    const size_t at = FindVertexData(sound);
    ASSERT_LT(at, sound.size());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> damaged = sound;
        PutWord(damaged, at, c.mask);
        PutWord(damaged, at + 4, c.count);
        if (!c.channelEntry)
            PutWord(damaged, at + 12, 0);
        for (int pass = 0; pass < 2; ++pass)
        {
            SCOPED_TRACE(pass);
            LogCapture log;
            Mesh* read = Fresh();
            if (pass == 0)
                ReadBinary(*read, damaged);
            else
            {
                LayoutTree tree(MemoryCategory::Default);
                // The undamaged mesh supplies the layout; the damage changes only values, so field
                // order and sizes still match.
                BuildLayoutTree(*mesh, tree, 0);
                ReadTree(tree, damaged, *read);
            }
            ASSERT_EQ(LogCapture::Records().size(), 1u);
            EXPECT_EQ(LogCapture::Records()[0].line, c.line);
            // Checked before anything walks the vertices: an unbounded count is gigabytes.
            ASSERT_EQ(read->GetVertexCount(), c.vertices);
            // Either 36 bytes for the three vertices that 36 / 12 allows, or none at all.
            EXPECT_EQ(read->GetVertexData().GetDataSize(), 12 * c.vertices);

            const std::vector<uint8_t> written = Write(*read);
            if (c.vertices == 3)
            {
                // The repaired mesh is the sound one again.
                EXPECT_EQ(Positions(*read), kPositions);
                EXPECT_EQ(written, sound);
            }
            Mesh* again = Fresh();
            ReadBinary(*again, written);
            EXPECT_EQ(Write(*again), written);
            // Still the one record from the first read: reading back what the repaired mesh wrote
            // adds no message.
            EXPECT_EQ(LogCapture::Records().size(), 1u);
            // What scripts reach walks only the vertices kept.
            read->RebuildNormals();
            EXPECT_EQ(read->GetVertexCount(), c.vertices);
        }
    }
}

// The first offset of three words in the bytes, searched from the end when asked.
size_t FindWords(const std::vector<uint8_t>& bytes, std::initializer_list<uint32_t> words, bool last = false)
{
    // The loop adds the size to the offset instead of subtracting it from the byte count, which
    // would wrap around when the bytes are shorter than the words sought. A result equal to the
    // byte count means not found.
    const size_t size = words.size() * 4;
    size_t found = bytes.size();
    for (size_t at = 0; at + size <= bytes.size(); at += 4)
        if (std::memcmp(bytes.data() + at, std::data(words), size) == 0)
        {
            found = at;
            if (!last)
                break;
        }
    return found;
}

// A stored compressed mesh whose three zero indices (bit size 0, no bytes)
// claim another count: more than its section uses, or vast with the section
// claiming as many. Refused at reading, nothing allocated for the count.
TEST_F(MeshSerializationTest, CompressedIndicesPastTheSectionsOrTheStoredBytesAreRefused)
{
    Mesh* source = Fresh();
    SetLayout(*source, 3, 1u << kVertexChannelPosition, kStream0);
    SetPositions(*source, kPositions);
    // Three equal indices need no bits, so the record holds a count with no bytes behind it. The
    // size of the stored data then puts no limit on the count, which has to be checked against the
    // sections.
    SetSections(*source, {{kTopologyTriangles, {0, 0, 0}}});
    source->SetCompressionLevel(2);
    const std::vector<uint8_t> sound = Write(*source);
    // The sections' list (one: first byte 0, three indices), and the triangles
    // (three items, no bytes, bit size 0) just before the last word.
    const size_t section = FindWords(sound, {1, 0, 3});
    // The fourth word is the info word that ends the record. The search takes the last match,
    // since small counts followed by zeros can also occur earlier in the bytes.
    const size_t triangles = FindWords(sound, {3, 0, 0, 0}, true);
    ASSERT_LT(section, sound.size());
    ASSERT_LT(triangles, sound.size());
    const struct
    {
        const char* what;
        uint32_t sectionIndices, indices;
    } cases[] = {{"as stored", 3, 3}, {"past the section", 3, 6}, {"vast, and the section as vast", 30000000, 30000000}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = sound;
        // The index count is the third word of the match, after the list length and the first
        // index byte.
        PutWord(bytes, section + 8, c.sectionIndices);
        PutWord(bytes, triangles, c.indices);
        LogCapture log;
        Mesh* read = Fresh();
        ReadBinary(*read, bytes);
        const bool refused = c.indices != 3;
        size_t refusals = 0;
        for (const LogCapture::Record& r : LogCapture::Records())
            refusals += r.line == kCompressedMeshBadCountsLine;
        EXPECT_EQ(refusals, refused ? 1u : 0u);
        EXPECT_EQ(read->GetSharedData()->indexData.size(), refused ? 0u : 6u);
        // A refusal drops the vertices as well as the indices, so the mesh is not left with half
        // of the record.
        EXPECT_EQ(read->GetVertexCount(), refused ? 0u : 3u);
    }
}

// Copies the bytes instead of casting the pointer, so the offset need not be aligned. The caller
// keeps at + 4 within the size.
uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// A stored compressed mesh whose codes span only half of its position range:
// read by either pass and written, it gives its stored bytes and vertices
// back, again and again. An edited mesh, or one given another level, is
// compressed again from what it holds.
TEST_F(MeshSerializationTest, AnUneditedCompressedMeshWritesItsRecordAsRead)
{
    mesh->SetCompressionLevel(2);
    std::vector<uint8_t> stored = Write(*mesh);
    // Fill's positions span [0, 2] from 0: nine items of 16 bits, the largest
    // code (item 7, the third vertex's y) the last level.
    const size_t positions = FindWords(stored, {9, std::bit_cast<uint32_t>(2.0f), 0});
    ASSERT_LT(positions, stored.size());
    ASSERT_EQ(WordAt(stored, positions + 12), 18u);
    const size_t lastCode = positions + 16 + 14;
    ASSERT_EQ(stored[lastCode] | stored[lastCode + 1] << 8, 0xFFFF);
    // A quarter of the range: the codes reach up to the second vertex's x, half of it.
    stored[lastCode] = 0x00;
    stored[lastCode + 1] = 0x40;
    std::vector<Vector3> expected = kPositions;
    expected[2].y = 0.5f;

    auto near = [](const std::vector<Vector3>& a, const std::vector<Vector3>& b)
    {
        // The sizes are compared first, and the loop does not start when they differ, so the
        // second list is not read past its end.
        bool same = a.size() == b.size();
        for (size_t i = 0; same && i < a.size(); ++i)
            same = Magnitude(a[i] - b[i]) < 1e-3f;
        return same;
    };
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass == 0 ? "binary" : "layout tree");
        LogCapture log;
        Mesh* read = Fresh();
        if (pass == 0)
            ReadBinary(*read, stored);
        else
        {
            LayoutTree tree(MemoryCategory::Default);
            BuildLayoutTree(*mesh, tree, 0);
            ReadTree(tree, stored, *read);
        }
        const std::vector<Vector3> decoded = Positions(*read);
        EXPECT_TRUE(near(decoded, expected));
        const std::vector<uint8_t> first = Write(*read);
        EXPECT_EQ(first, stored);
        Mesh* again = Fresh();
        ReadBinary(*again, first);
        // Compared exactly, not within a tolerance: the same codes must decode to the same floats,
        // so nothing drifts over repeated saves.
        EXPECT_EQ(Positions(*again), decoded);
        EXPECT_EQ(Write(*again), stored);
        EXPECT_TRUE(LogCapture::Records().empty());
    }
    {
        SCOPED_TRACE("a vertex moved");
        Mesh* read = Fresh();
        ReadBinary(*read, stored);
        std::vector<Vector3> moved = expected;
        // The new position lies outside the old extent, which was flat in z. Writing the record as
        // it was read would lose the move.
        moved[1] = Vector3(1, 1, 1);
        SetPositions(*read, moved);
        Mesh* back = Fresh();
        ReadBinary(*back, Write(*read));
        EXPECT_TRUE(near(Positions(*back), moved));
    }
    {
        SCOPED_TRACE("another level");
        Mesh* read = Fresh();
        ReadBinary(*read, stored);
        read->SetCompressionLevel(1);
        // The fields in front of the record keep their sizes, so the offset found earlier still
        // holds. Nine items of 20 bits are 180 bits, rounded up to 23 bytes.
        const std::vector<uint8_t> written = Write(*read);
        // Twenty bits per position item now.
        EXPECT_EQ(WordAt(written, positions + 12), 23u);
        Mesh* back = Fresh();
        ReadBinary(*back, written);
        EXPECT_TRUE(near(Positions(*back), expected));
    }
}

// A triangle section whose count is not a multiple of 3 keeps its whole
// triangles, with one line; other topologies keep their counts.
TEST_F(MeshSerializationTest, ATriangleSectionOfAPartialTriangleIsCutToWholeTriangles)
{
    Mesh* source = Fresh();
    Fill(*source);
    // With 16-bit indices the sections start at bytes 0, 10 and 20. The first and third have two
    // and one indices too many for whole triangles.
    SetSections(*source, {{kTopologyTriangles, {0, 1, 2, 2, 1}},
                          {kTopologyLines, {0, 1, 1, 2, 2}},
                          {kTopologyTriangles, {2, 1, 0, 0}}});
    const std::vector<uint8_t> bytes = Write(*source);
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass);
        LogCapture log;
        Mesh* read = Fresh();
        if (pass == 0)
            ReadBinary(*read, bytes);
        else
        {
            LayoutTree tree(MemoryCategory::Default);
            BuildLayoutTree(*source, tree, 0);
            ReadTree(tree, bytes, *read);
        }
        // Two sections are cut, yet the mesh reports them in a single record.
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].line, kMeshInconsistentDataLine);
        EXPECT_EQ(LogCapture::Records()[0].context, read);
        ASSERT_EQ(read->GetSectionCount(), 3u);
        EXPECT_EQ(read->GetSection(0).indexCount, 3u);
        // Five indices do not make whole lines either, but the cut applies to triangle lists
        // alone.
        EXPECT_EQ(read->GetSection(1).indexCount, 5u);
        EXPECT_EQ(read->GetSection(2).indexCount, 3u);
        // Only the count shrinks. The surplus indices stay in the data, so the start of later
        // sections does not move.
        EXPECT_EQ(read->GetSection(2).firstIndexByte, 20u);
        DynamicArray<uint32_t> triangles(MemoryCategory::Default);
        read->GetTriangleIndices(triangles);
        // Three indices from each of the two triangle sections; the lines contribute none.
        EXPECT_EQ(triangles.size(), 6u);
    }
}

// Blend shapes are checked with the rest of the loaded data: a channel whose
// frames lie past the frame list is dropped with the blend shapes' own error,
// and the repaired shapes are what is written back.
TEST_F(MeshSerializationTest, LoadedBlendShapesThatDoNotFitAreRepairedAndWrittenRepaired)
{
    const std::vector<Vector3> deltas = {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}};
    auto addChannels = [&](Mesh& m, int count)
    {
        BlendShapeData& shapes = m.EditBlendShapeData();
        const char* names[] = {"smile", "frown"};
        // Each channel gets one frame with position deltas only, one delta for each of the three
        // vertices. ASSERT_TRUE is allowed in the lambda because it returns nothing, and a failure
        // leaves only the lambda.
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(shapes.AddFrame(names[i], 100, deltas.data(), nullptr, nullptr, 3));
    };
    addChannels(*mesh, 2);
    // The reference for the repair: the same mesh as if the second channel had never been added.
    // The name is set too, since it is part of the bytes that are compared.
    Mesh* repaired = Fresh();
    repaired->SetName("M");
    Fill(*repaired);
    addChannels(*repaired, 1);

    {
        // Sound blend shapes are read without a message.
        LogCapture log;
        Mesh* read = Fresh();
        ReadBinary(*read, Write(*mesh));
        EXPECT_TRUE(LogCapture::Records().empty());
        EXPECT_EQ(read->GetBlendShapeData().GetChannelCount(), 2u);
    }
    // The two channels own one frame each, so index 5 lies past the list of two. The sound read
    // above has to come before this line, which changes the shared mesh.
    mesh->EditBlendShapeData().channels[1].firstFrame = 5;
    const std::vector<uint8_t> damaged = Write(*mesh);
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass);
        LogCapture log;
        Mesh* read = Fresh();
        if (pass == 0)
            ReadBinary(*read, damaged);
        else
        {
            LayoutTree tree(MemoryCategory::Default);
            BuildLayoutTree(*mesh, tree, 0);
            ReadTree(tree, damaged, *read);
        }
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].line, kBlendShapeDamagedLine);
        EXPECT_EQ(LogCapture::Records()[0].context, read);
        ASSERT_EQ(read->GetBlendShapeData().GetChannelCount(), 1u);
        EXPECT_STREQ(read->GetBlendShapeData().GetChannelName(0), "smile");
        const std::vector<uint8_t> written = Write(*read);
        // Equal bytes show that the dropped channel's frame and deltas went with it, not merely
        // its entry in the channel list.
        EXPECT_EQ(written, Write(*repaired));
        Mesh* again = Fresh();
        ReadBinary(*again, written);
        EXPECT_EQ(LogCapture::Records().size(), 1u);
    }
}

} // namespace
