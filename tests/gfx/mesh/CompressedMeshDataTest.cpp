/*
 * Checks that a mesh packed into a compressed record comes back within the quantisation, and that
 * a record whose arrays contradict one another is refused. Tests fill the fixture's mesh, compress
 * it, sometimes alter the record, and decompress into a second mesh whose sections must already be
 * set, because they limit the indices that are accepted. Tolerances come from the value range of a
 * channel divided by the steps its bits allow. Refusals are recognised by a false result and a
 * single logged error from a known line.
 */
#include "MeshTestSupport.h"
#include "RecordTransferSupport.h"
#include "support/LogCapture.h"

#include "gfx/mesh/CompressedMeshData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

constexpr uint32_t kCount = 4;

std::vector<Vector3> Positions()
{
    // All components together run from -2 to 3; this range of 5 is the numerator of the position
    // tolerances below.
    return {Vector3(0, 0, 0), Vector3(1, 0, -2), Vector3(0.5f, 3, 1), Vector3(-1, 1, 0.25f)};
}

std::vector<float> Floats(const Mesh& mesh, int channel, int dimension)
{
    // Channels may be interleaved, so the values are fetched by stride and copied with memcpy. The
    // channel must hold 32 bit floats with at least the asked dimension.
    const VertexData::StridedPointer p = mesh.GetVertexData().GetChannelPointer(channel);
    std::vector<float> out;
    for (uint32_t v = 0; v < mesh.GetVertexCount(); ++v)
        for (int c = 0; c < dimension; ++c)
        {
            float f;
            std::memcpy(&f, p.pointer + v * p.stride + c * 4, 4);
            out.push_back(f);
        }
    return out;
}

class CompressedMeshDataTest : public MeshOnRecordingDeviceTest
{
protected:
    void SetUp() override
    {
        MeshOnRecordingDeviceTest::SetUp();
        target = NewMesh("Target");
        GiveSections(*target);
    }
    void TearDown() override
    {
        // The second mesh goes before the base fixture, which set up what it was made with.
        DeleteMesh(target);
        MeshOnRecordingDeviceTest::TearDown();
    }

    // The sections of the meshes below, which a read gives a mesh before its
    // compressed arrays: decompressing keeps the indices they use.
    static void GiveSections(Mesh& m) { SetSections(m, {{kTopologyTriangles, {0, 1, 2, 2, 1, 3}}}); }
    void PositionsOnly(Mesh& m)
    {
        // Mask 0x01 is the position channel alone; later masks are compared against it.
        m.ResizeVertexDataWithFormats(kCount, 0x01, DefaultChannelFormats);
        SetPositions(m, Positions());
        SetSections(m, {{kTopologyTriangles, {0, 1, 2, 2, 1, 3}}});
    }
    void Everything(Mesh& m)
    {
        PositionsOnly(m);
        // Normals and the xyz of the tangents have unit length, as with 0.48, 0.6, 0.64. This
        // matters because z is not stored but rebuilt from x, y and a sign.
        const Vector3 normals[kCount] = {Vector3(0, 0, 1), Vector3(0.6f, 0, -0.8f), Vector3(0, 1, 0),
                                         Vector3(0.48f, 0.6f, 0.64f)};
        m.SetNormals(normals, kCount);
        const float tangents[kCount * 4] = {1, 0, 0, 1, 0, 0.6f, 0.8f, -1, 0, 0, -1, 1, 0.8f, 0, 0.6f, -1};
        m.SetTangents(tangents, kCount);
        const float uv0[kCount * 2] = {0, 0, 1, 0, 0.5f, 1, 0.25f, 0.75f};
        m.SetTexCoords(0, uv0, 2, kCount);
        // The values run from -6 to 11, a range of 17, which sets the wider tolerance for this
        // set.
        const float uv1[kCount * 3] = {0, 1, 2, 3, 4, 5, -6, 7, 8, 9, 10, 11};
        m.SetTexCoords(1, uv1, 3, kCount);
        const uint32_t colors[kCount] = {0xFF0000FFu, 0x80402010u, 0x00000000u, 0xFFFFFFFFu};
        m.SetColors32(colors, kCount);
        // The vertices use one, two, four and three bones, so each possible length of a weight
        // list occurs once.
        const BoneWeights4 skin[kCount] = {{{1, 0, 0, 0}, {3, 0, 0, 0}},
                                           {{0.5f, 0.5f, 0, 0}, {1, 2, 0, 0}},
                                           {{0.25f, 0.25f, 0.25f, 0.25f}, {4, 5, 6, 7}},
                                           {{0.7f, 0.2f, 0.1f, 0}, {8, 9, 10, 0}}};
        m.SetBoneWeights(skin, kCount);
    }

    Mesh* target = nullptr;
};

TEST_F(CompressedMeshDataTest, PositionsOnlyRoundTrip)
{
    PositionsOnly(*mesh);
    CompressedMeshData record;
    record.Compress(*mesh, GetMeshCompressionSettings(1));
    // Four vertices with three components each make 12 items.
    EXPECT_EQ(record.vertices.itemCount, 12u);
    EXPECT_EQ(record.vertices.bitSize, 20);
    for (const PackedFloatArray* a : {&record.normals, &record.tangents, &record.colors, &record.texCoords})
        EXPECT_EQ(a->itemCount, 0u);
    for (const PackedIntArray* a : {&record.boneWeights, &record.boneIndices, &record.normalSigns})
        EXPECT_EQ(a->itemCount, 0u);
    EXPECT_EQ(record.texCoordInfo, 0u);

    ASSERT_TRUE(record.Decompress(*target));
    EXPECT_EQ(target->GetChannelMask(), 0x01u);
    const std::vector<float> p = Floats(*target, kVertexChannelPosition, 3);
    const std::vector<Vector3> expected = Positions();
    for (uint32_t v = 0; v < kCount; ++v)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(p[v * 3 + c], expected[v][c], 5.0f / (1 << 20)) << v;
    EXPECT_EQ(AsIndices(std::vector<uint8_t>(target->GetSharedData()->indexData.begin(),
                                             target->GetSharedData()->indexData.end())),
              (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
}

TEST_F(CompressedMeshDataTest, SkinWeightsAreStoredInThirtyFirsts)
{
    Everything(*mesh);
    CompressedMeshData record;
    record.Compress(*mesh, GetMeshCompressionSettings(1));
    std::vector<uint32_t> weights(record.boneWeights.itemCount), indices(record.boneIndices.itemCount);
    record.boneWeights.UnpackUInt32(weights.data());
    record.boneIndices.UnpackUInt32(indices.data());
    // Weights are whole parts of 31 and a vertex ends once its sum reaches 31. One bone takes 31
    // alone; two halves become 15 and 16. For four bones only 7, 7, 7 are stored, as the fourth
    // must be 10. In the last vertex 0.7, 0.2, 0.1 become 21, 6, 4, where the final part takes up
    // the rounding.
    EXPECT_EQ(weights, (std::vector<uint32_t>{31, 15, 16, 7, 7, 7, 21, 6, 4}));
    // Every used bone keeps its index, also the fourth one whose weight is left out, so there are
    // 10 indices for 9 weights.
    EXPECT_EQ(indices, (std::vector<uint32_t>{3, 1, 2, 4, 5, 6, 7, 8, 9, 10}));

    ASSERT_TRUE(record.Decompress(*target));
    const DynamicArray<BoneWeights4>& skin = target->GetSharedData()->skin;
    ASSERT_EQ(skin.size(), kCount);
    EXPECT_EQ(skin[0].weights[0], 1.0f);
    EXPECT_FLOAT_EQ(skin[1].weights[0], 15.0f / 31);
    EXPECT_FLOAT_EQ(skin[1].weights[1], 16.0f / 31);
    // Slots past the end of a vertex's list are filled with zero weight and bone 0.
    EXPECT_EQ(skin[1].weights[2], 0.0f);
    EXPECT_EQ(skin[1].boneIndices[3], 0);
    // The weight that was not stored is rebuilt as 31 - 21 = 10 parts.
    EXPECT_FLOAT_EQ(skin[2].weights[3], 10.0f / 31);
    EXPECT_EQ(skin[2].boneIndices[3], 7);
    EXPECT_EQ(skin[3].boneIndices[2], 10);
}

TEST_F(CompressedMeshDataTest, EveryChannelRoundTripsWithinTheQuantisation)
{
    Everything(*mesh);
    CompressedMeshData record;
    record.Compress(*mesh, GetMeshCompressionSettings(2));
    // Each set takes four bits: the dimension less one, and 4 for being present. Two components
    // give 1 | 4 = 5, three give 2 | 4 = 6 shifted up by four.
    EXPECT_EQ(record.texCoordInfo, (1u | 4u) | ((2u | 4u) << 4));
    // Two components of the first set and three of the second make five per vertex.
    EXPECT_EQ(record.texCoords.itemCount, kCount * 5);
    // A tangent needs two signs, one for the rebuilt z and one for w.
    EXPECT_EQ(record.tangentSigns.itemCount, kCount * 2);

    // Through the stored form first.
    const std::vector<uint8_t> stored = WriteWith([&](auto& w) { record.Transfer(w, "m_CompressedMesh"); });
    CompressedMeshData read;
    ReadWith(stored, [&](auto& r) { read.Transfer(r, "m_CompressedMesh"); });
    ASSERT_TRUE(read.Decompress(*target));
    EXPECT_EQ(target->GetChannelMask(), mesh->GetChannelMask());

    auto expectNear = [&](int channel, int dimension, float tolerance)
    {
        const std::vector<float> a = Floats(*mesh, channel, dimension);
        const std::vector<float> b = Floats(*target, channel, dimension);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i)
            EXPECT_NEAR(b[i], a[i], tolerance) << channel << " " << i;
    };
    const MeshCompressionSettings& level = GetMeshCompressionSettings(2);
    expectNear(kVertexChannelPosition, 3, 5.0f / float(1 << level.vertexBits));
    // Normals: x, y in 6 bits over their range; z from the unit length.
    expectNear(kVertexChannelNormal, 3, 0.15f);
    expectNear(kVertexChannelTangent, 4, 0.15f);
    expectNear(kVertexChannelTexCoord0, 2, 1.0f / 1024);
    expectNear(kVertexChannelTexCoord1, 3, 17.0f / 1024);
    const std::vector<uint32_t> colors = RawColors(*mesh), back = RawColors(*target);
    for (uint32_t v = 0; v < kCount; ++v)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(int((back[v] >> (8 * c)) & 0xFF), int((colors[v] >> (8 * c)) & 0xFF), 3) << v;
    EXPECT_EQ(target->GetSharedData()->skin.size(), kCount);
}

TEST_F(CompressedMeshDataTest, NormalsRebuildZFromTheSign)
{
    PositionsOnly(*mesh);
    // (1, 0, 0): z is 0 with sign 0, so -0; (0.8, 0.8) is too long: scaled to unit, z 0.
    const Vector3 normals[kCount] = {Vector3(1, 0, 0), Vector3(0, 0, -1), Vector3(0.8f, 0.8f, 0.1f),
                                     Vector3(0, 0, 1)};
    mesh->SetNormals(normals, kCount);
    // The first two tangents pair z and w with opposite signs, so mixing up the two stored signs
    // would show in the checks below.
    const float tangents[kCount * 4] = {0, 0, 1, -1, 0, 0, -1, 1, 1, 0, 0, 1, 1, 0, 0, -1};
    mesh->SetTangents(tangents, kCount);
    CompressedMeshData record;
    // Explicit high bit counts keep the rounding small enough for tolerances down to 1e-4.
    record.Compress(*mesh, {32, 16, 16, 8});
    ASSERT_TRUE(record.Decompress(*target));
    const std::vector<float> n = Floats(*target, kVertexChannelNormal, 3);
    EXPECT_EQ(n[2], 0.0f);
    // -0 compares equal to 0, so the sign has to be tested separately.
    EXPECT_TRUE(std::signbit(n[2]));
    EXPECT_NEAR(n[5], -1.0f, 1e-4);
    // 0.8 and 0.8 have squares summing to 1.28, which leaves nothing for z. Both are divided by
    // the length 1.1314, giving 0.7071, and the original z of 0.1 is lost.
    EXPECT_NEAR(n[6], 0.70710678f, 1e-3);
    EXPECT_EQ(n[8], 0.0f);
    EXPECT_NEAR(n[11], 1.0f, 1e-4);
    const std::vector<float> t = Floats(*target, kVertexChannelTangent, 4);
    EXPECT_NEAR(t[2], 1.0f, 1e-4);
    EXPECT_EQ(t[3], -1.0f);
    EXPECT_NEAR(t[6], -1.0f, 1e-4);
    EXPECT_EQ(t[7], 1.0f);
}

TEST_F(CompressedMeshDataTest, ColoursOutsideTheUnitRangeStayFloats)
{
    PositionsOnly(*mesh);
    float colors[kCount * 4] = {};
    // One component above 1 is enough to keep the whole channel as floats.
    colors[0] = 1.5f;
    colors[7] = 1.0f;
    mesh->SetColorsFloat(colors, kCount);
    CompressedMeshData record;
    record.Compress(*mesh, GetMeshCompressionSettings(1));
    ASSERT_TRUE(record.Decompress(*target));
    EXPECT_EQ(target->GetVertexData().GetChannel(kVertexChannelColor).format, kVertexFormatFloat32);
    EXPECT_NEAR(Floats(*target, kVertexChannelColor, 4)[0], 1.5f, 0.01f);

    // Colours inside it become bytes in the device's order.
    device.ApplyCaps({false, false, true});
    const uint32_t bytes[kCount] = {0x000000FFu, 0xFF000000u, 0x00FF0000u, 0x0000FF00u};
    mesh->SetColors32(bytes, kCount);
    // The record is used again, so compressing must replace the float colours it held from before.
    record.Compress(*mesh, GetMeshCompressionSettings(1));
    Mesh* swapped = NewMesh("Swapped");
    GiveSections(*swapped);
    ASSERT_TRUE(record.Decompress(*swapped));
    EXPECT_EQ(swapped->GetVertexData().GetChannel(kVertexChannelColor).format, kVertexFormatUNorm8);
    EXPECT_NE(swapped->GetDirtyFlags() & kMeshColorsSwapped, 0u);
    EXPECT_EQ(RawColors(*swapped)[0], SwapRedBlue(0x000000FFu));
    // GetColors32 undoes the exchange, so callers see the order they once set, whatever the device
    // wants.
    uint32_t rgba[kCount];
    swapped->GetColors32(rgba);
    EXPECT_EQ(rgba[2], 0x00FF0000u);
    DeleteMesh(swapped);
}

TEST_F(CompressedMeshDataTest, TexCoordSetsWithoutTheInfoWord)
{
    PositionsOnly(*mesh);
    struct Case
    {
        uint32_t items;
        bool accepted;
        uint32_t mask;
    };
    // Without the info word each set has two components per vertex: 8 items are one set and 16 are
    // two. Twelve would be one and a half sets and are refused. Masks 0x09 and 0x19 are the
    // position bit plus one or two coordinate bits.
    for (const Case c : {Case{2 * kCount, true, 0x09}, Case{4 * kCount, true, 0x19}, Case{3 * kCount, false, 0}})
    {
        CompressedMeshData record;
        record.Compress(*mesh, GetMeshCompressionSettings(1));
        std::vector<float> uv(c.items);
        for (uint32_t i = 0; i < c.items; ++i)
            uv[i] = float(i) / 16;
        // The mesh has no coordinates, so compressing left the info word at 0; packing by hand
        // afterwards keeps it so.
        record.texCoords.Pack(uv.data(), c.items, 0, 1, 16, false);
        LogCapture log;
        EXPECT_EQ(record.Decompress(*target), c.accepted) << c.items;
        if (!c.accepted)
            continue;
        EXPECT_EQ(target->GetChannelMask(), c.mask);
        if (c.mask & 0x10)
        {
            // Sets lie one after the other, not interleaved: the second begins at item 8, so its
            // first v is item 9.
            EXPECT_NEAR(Floats(*target, kVertexChannelTexCoord1, 2)[1], uv[2 * kCount + 1], 1e-3);
        }
    }
}

// Records whose arrays do not fit one another are refused with the mesh unchanged.
TEST_F(CompressedMeshDataTest, RecordsThatDoNotFitLeaveTheMeshAlone)
{
    Everything(*mesh);
    struct Case
    {
        const char* what;
        void (*damage)(CompressedMeshData&);
    };
    const Case cases[] = {
        {"normal signs n - 1", [](CompressedMeshData& r) { const uint32_t s[3] = {1, 1, 1}; r.normalSigns.PackUInt32(s, 3); }},
        {"vertices not a multiple of 3", [](CompressedMeshData& r) { r.vertices.itemCount = 11; }},
        {"colours short", [](CompressedMeshData& r) { r.colors.itemCount = 8; }},
        {"weights for a fifth vertex",
         [](CompressedMeshData& r)
         {
             // A part of 31 completes a vertex by itself, so five of them describe five vertices
             // where the mesh has four.
             const uint32_t w[10] = {31, 31, 31, 31, 31};
             const uint32_t i[10] = {1, 2, 3, 4, 5};
             r.boneWeights.PackUInt32(w, 5);
             r.boneIndices.PackUInt32(i, 5);
         }},
        {"indices run out",
         [](CompressedMeshData& r)
         {
             // The fourth vertex reaches only 20 of 31 and so needs a further bone, but both
             // arrays have ended.
             const uint32_t w[4] = {31, 31, 31, 20};
             const uint32_t i[4] = {1, 2, 3, 4};
             r.boneWeights.PackUInt32(w, 4);
             r.boneIndices.PackUInt32(i, 4);
         }},
        {"weights for three vertices",
         [](CompressedMeshData& r)
         {
             // Three complete vertices leave the fourth without weights. The same array serves as
             // bone indices, since their values do not matter here.
             const uint32_t w[3] = {31, 31, 31};
             r.boneWeights.PackUInt32(w, 3);
             r.boneIndices.PackUInt32(w, 3);
         }},
        {"texture coordinates short", [](CompressedMeshData& r) { r.texCoords.itemCount -= 1; }},
    };
    // The target is filled beforehand, so that a refusal coming after part of the work was done
    // would show as a change.
    Everything(*target);
    const uint32_t before = target->GetChannelMask();
    const std::vector<float> positions = Floats(*target, kVertexChannelPosition, 3);
    for (const Case& c : cases)
    {
        CompressedMeshData record;
        record.Compress(*mesh, GetMeshCompressionSettings(3));
        c.damage(record);
        LogCapture log;
        EXPECT_FALSE(record.Decompress(*target)) << c.what;
        ASSERT_EQ(LogCapture::Records().size(), 1u) << c.what;
        EXPECT_EQ(LogCapture::Records()[0].line, kCompressedMeshBadCountsLine);
        EXPECT_EQ(target->GetChannelMask(), before);
        EXPECT_EQ(Floats(*target, kVertexChannelPosition, 3), positions);
        EXPECT_EQ(target->GetSharedData()->skin.size(), kCount);
    }
}

// Indices past what the sections use, and arrays of bit size 0 (no bytes for
// any count) holding more items than the record's bytes would at one bit each:
// refused before anything is allocated for them.
TEST_F(CompressedMeshDataTest, CountsPastTheSectionsOrTheStoredBytesAreRefused)
{
    PositionsOnly(*mesh);
    const struct
    {
        const char* what;
        void (*damage)(CompressedMeshData&);
        uint32_t sectionIndices;
        bool accepted;
    } cases[] = {
        {"as stored", [](CompressedMeshData&) {}, 6, true},
        {"indices past the sections", [](CompressedMeshData&) {}, 3, false},
        {"indices of bit size 0 past the bytes",
         [](CompressedMeshData& r)
         {
             r.triangles.Clear();
             // The section below is given the same huge count, so the limit from the sections is
             // met and the limit from the stored bytes has to refuse.
             r.triangles.itemCount = 738000000;
         },
         738000000, false},
        {"positions of bit size 0 past the bytes",
         [](CompressedMeshData& r)
         {
             r.vertices.bitSize = 0;
             r.vertices.bytes.Free();
             // A million vertices while indices and sections still agree on 6, so only the
             // position count is at fault.
             r.vertices.itemCount = 3 * 1000000;
         },
         6, false},
        {"a few zero indices of bit size 0",
         [](CompressedMeshData& r)
         {
             r.triangles.Clear();
             // Bit size 0 is valid in itself and means equal values; six items are few enough for
             // the size of the record.
             r.triangles.itemCount = 6;
         },
         6, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CompressedMeshData record;
        record.Compress(*mesh, GetMeshCompressionSettings(3));
        c.damage(record);
        Mesh* into = NewMesh("Into");
        MeshSection section;
        section.indexCount = c.sectionIndices;
        // Only indexCount is set, as this number is what the stored indices are held against.
        into->GetSharedData()->sections.PushBack(section);
        LogCapture log;
        EXPECT_EQ(record.Decompress(*into), c.accepted);
        if (c.accepted)
        {
            EXPECT_EQ(LogCapture::Records().size(), 0u);
            EXPECT_EQ(into->GetVertexCount(), kCount);
            // Six indices of two bytes each.
            EXPECT_EQ(into->GetSharedData()->indexData.size(), 12u);
        }
        else
        {
            ASSERT_EQ(LogCapture::Records().size(), 1u);
            EXPECT_EQ(LogCapture::Records()[0].line, kCompressedMeshBadCountsLine);
            EXPECT_EQ(into->GetVertexCount(), 0u);
            EXPECT_EQ(into->GetSharedData()->indexData.size(), 0u);
        }
        DeleteMesh(into);
    }
}

// A vertex count whose layout exceeds what vertex data can hold leaves a mesh
// without channels: the record is refused instead of decoded into nothing.
TEST_F(CompressedMeshDataTest, AVertexCountTooLargeForVertexDataIsRefused)
{
    PositionsOnly(*mesh);
    // Gives the target a position channel, so that its absence at the end is an effect of the
    // refused call.
    PositionsOnly(*target);
    CompressedMeshData record;
    record.Compress(*mesh, GetMeshCompressionSettings(3));
    // The product is 0xFF000000 and still fits 32 bits, so the item count stays a true multiple of
    // 3. At 12 bytes per position the vertices would need more than 32 bits can count.
    record.vertices.itemCount = 3 * 0x55000000u;
    LogCapture log;
    EXPECT_FALSE(record.Decompress(*target));
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kCompressedMeshBadCountsLine);
    // Unlike the refusals above, this one comes after the layout was changed, so the mesh does not
    // keep its old channels.
    EXPECT_EQ(target->GetChannelMask() & (1u << kVertexChannelPosition), 0u);
}

} // namespace
