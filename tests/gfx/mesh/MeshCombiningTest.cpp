/*
 * Checks how several meshes are joined into one: vertex channels, indices, skins and names, and
 * which inputs are skipped or refused. A helper makes source meshes with simple counted positions
 * and indices, so the expected result can be worked out by hand. The tests wrap these in entries,
 * combine them into the fixture's mesh and read its channels and sections back. Most go through
 * the single merge call; the last runs the vertex and index steps separately, vertices first,
 * because the indices must fit the vertices already there.
 */
#include "MeshTestSupport.h"
#include "gfx/mesh/MeshCombining.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{

// Mask bits for the vertex channels, joined with | to describe a layout.
constexpr uint32_t kPosition = 1u << kVertexChannelPosition;
constexpr uint32_t kNormal = 1u << kVertexChannelNormal;
constexpr uint32_t kTangent = 1u << kVertexChannelTangent;
constexpr uint32_t kColor = 1u << kVertexChannelColor;
constexpr uint32_t kUV0 = 1u << kVertexChannelTexCoord0;
constexpr uint32_t kUV1 = 1u << kVertexChannelTexCoord1;
constexpr uint32_t kUV2 = 1u << kVertexChannelTexCoord2;

class MeshCombiningTest : public MeshOnRecordingDeviceTest
{
protected:
    void TearDown() override
    {
        // The source meshes are deleted before the base fixture takes down what it set up for
        // them.
        for (Mesh* m : made)
            DeleteMesh(m);
        MeshOnRecordingDeviceTest::TearDown();
    }

    // n vertices at (i, 0, 0), 3 x triangles indices cycling over them.
    Mesh* Make(uint32_t n, uint32_t mask, uint32_t triangles, const uint16_t* formats = DefaultChannelFormats)
    {
        Mesh* m = NewMesh("Part");
        made.push_back(m);
        SetLayout(*m, n, mask, kStream0, formats);
        std::vector<Vector3> positions(n);
        for (uint32_t i = 0; i < n; ++i)
            positions[i] = Vector3(float(i), 0, 0);
        SetPositions(*m, positions);
        std::vector<uint16_t> indices(size_t(triangles) * 3);
        // Four vertices and two triangles give 0, 1, 2, 3, 0, 1. With no triangles the loop does
        // nothing and the section stays empty.
        for (size_t k = 0; k < indices.size(); ++k)
            indices[k] = uint16_t(k % n);
        SetSections(*m, {{kTopologyTriangles, indices}});
        return m;
    }
    // Has a cube's counts, 24 vertices and 36 indices, but not its shape: the vertices lie on a
    // line.
    Mesh* Cube() { return Make(24, kPosition | kNormal, 12); }

    // Copies raw elements by stride, without conversion, so T must match the stored format. The
    // dimension check reports a mismatch but does not stop the read.
    template <class T> std::vector<T> Channel(const Mesh& m, int channel, uint32_t dimension)
    {
        const VertexData::StridedPointer p = m.GetVertexData().GetChannelPointer(channel);
        std::vector<T> out(m.GetVertexCount());
        EXPECT_EQ(m.GetVertexData().GetChannel(channel).dimension, dimension);
        for (size_t i = 0; i < out.size(); ++i)
            std::memcpy(&out[i], p.pointer + i * p.stride, sizeof(T));
        return out;
    }
    std::vector<uint32_t> SectionIndices(Mesh& m, uint32_t section)
    {
        DynamicArray<uint32_t> out(kTestMeshCategory);
        m.GetSectionIndices(section, out);
        return {out.begin(), out.end()};
    }
    // Leaves the transform and the other fields at their defaults; tests overwrite the ones they
    // need.
    static MeshCombineEntry Entry(Mesh* mesh, int32_t submesh = 0)
    {
        MeshCombineEntry e;
        e.mesh = mesh;
        e.submesh = submesh;
        return e;
    }
    static Matrix4x4 Scale(const Vector3& s)
    {
        Matrix4x4 m;
        m.SetIdentity();
        // Elements 0, 5 and 10 are the diagonal, which holds the scale per axis.
        m[0] = s.x, m[5] = s.y, m[10] = s.z;
        return m;
    }

    std::vector<Mesh*> made;
};

TEST_F(MeshCombiningTest, TwoCubesMakeOneOrTwoSections)
{
    Mesh* a = Cube();
    Mesh* b = Cube();
    // Both modes write to the same target, so the second pass also shows that a merge replaces the
    // old content: 48 vertices again, not 96.
    for (bool merge : {true, false})
    {
        SCOPED_TRACE(merge);
        ASSERT_TRUE(MergeMeshes({Entry(a), Entry(b)}, *mesh, merge, true));
        EXPECT_EQ(mesh->GetVertexCount(), 48u);
        EXPECT_EQ(mesh->GetName(), std::string("Box"));
        std::vector<uint32_t> all;
        if (merge)
        {
            ASSERT_EQ(mesh->GetSectionCount(), 1u);
            all = SectionIndices(*mesh, 0);
            ASSERT_EQ(all.size(), 72u);
        }
        else
        {
            ASSERT_EQ(mesh->GetSectionCount(), 2u);
            EXPECT_EQ(mesh->GetSection(0).indexCount, 36u);
            EXPECT_EQ(mesh->GetSection(1).indexCount, 36u);
            all = SectionIndices(*mesh, 0);
            const std::vector<uint32_t> second = SectionIndices(*mesh, 1);
            all.insert(all.end(), second.begin(), second.end());
        }
        // Indices are raised by the vertices placed before them, in separate sections too. Entry k
        // = 30 is 6 in the first cube; k = 40 is the second cube's index 4 plus 24, so 28.
        for (size_t k = 0; k < 72; ++k)
            EXPECT_EQ(all[k], (k % 36) % 24 + (k < 36 ? 0 : 24)) << k;
    }
}

TEST_F(MeshCombiningTest, AMirroringTransformReversesTheEntrysIndices)
{
    Mesh* a = Make(4, kPosition, 2);
    Mesh* b = Make(4, kPosition, 2);
    MeshCombineEntry mirrored = Entry(b);
    mirrored.transform = Scale(Vector3(-1, 1, 1));
    ASSERT_TRUE(MergeMeshes({Entry(a), mirrored}, *mesh, true, true));
    // A negative determinant turns the triangles inside out, and reversing the index order turns
    // them back. The second entry's 0, 1, 2, 3, 0, 1 becomes 1, 0, 3, 2, 1, 0 and then gains 4 for
    // the vertices before it.
    EXPECT_EQ(SectionIndices(*mesh, 0), (std::vector<uint32_t>{0, 1, 2, 3, 0, 1, 5, 4, 7, 6, 5, 4}));
    EXPECT_EQ(Channel<Vector3>(*mesh, kVertexChannelPosition, 3)[7], Vector3(-3, 0, 0));
}

TEST_F(MeshCombiningTest, MissingChannelsGetDefaultsAndNormalsFollowTheScale)
{
    // Unit normals (0.6, 0.8, 0) and tangents (0.6, 0.8, 0, -1) beside an entry with neither.
    Mesh* full = Make(3, kPosition | kNormal | kTangent, 1);
    const std::vector<Vector3> normals(3, Vector3(0.6f, 0.8f, 0));
    full->SetNormals(normals.data(), 3);
    const std::vector<float> tangents = {0.6f, 0.8f, 0, -1, 0.6f, 0.8f, 0, -1, 0.6f, 0.8f, 0, -1};
    full->SetTangents(tangents.data(), 3);
    // Placed first in the merge, so vertices 0 to 2 show the defaults and 3 to 5 the real
    // directions.
    Mesh* bare = Make(3, kPosition, 1);

    struct Case
    {
        const char* name;
        Vector3 scale;
        Vector3 normal;
        float tangentW;
    } cases[] = {
        {"no scale", {1, 1, 1}, {0.6f, 0.8f, 0}, -1},
        // Uniform: unit length kept without renormalising.
        {"uniform 2", {2, 2, 2}, {0.6f, 0.8f, 0}, -1},
        // Non-uniform: the inverse transpose (0.3, 0.8) renormalised.
        {"non-uniform (2, 1, 1)", {2, 1, 1}, Vector3(0.3f, 0.8f, 0) / std::sqrt(0.73f), -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MeshCombineEntry first = Entry(bare);
        MeshCombineEntry second = Entry(full);
        second.transform = Scale(c.scale);
        ASSERT_TRUE(MergeMeshes({first, second}, *mesh, true, true));
        const std::vector<Vector3> n = Channel<Vector3>(*mesh, kVertexChannelNormal, 3);
        // The default normal is (0, 1, 0). The default tangent, checked below, is (1, 0, 0) with w
        // 1.
        EXPECT_EQ(n[0], Vector3(0, 1, 0));
        EXPECT_NEAR(n[4].x, c.normal.x, 1e-6f);
        EXPECT_NEAR(n[4].y, c.normal.y, 1e-6f);
        EXPECT_NEAR(Magnitude(n[4]), 1.0f, 1e-6f);
        const std::vector<Vector4> t = Channel<Vector4>(*mesh, kVertexChannelTangent, 4);
        EXPECT_EQ(t[1], Vector4(1, 0, 0, 1));
        // The scale changes the direction of a tangent but must leave the sign in w alone.
        EXPECT_EQ(t[5].w, c.tangentW);
    }
}

TEST_F(MeshCombiningTest, NormalsAndTangentsStoredInOtherWidthsAreKept)
{
    // Half-precision normals padded to four components, tangents of three: both
    // are the mesh's own directions, not missing channels.
    uint16_t formats[kVertexChannelCount];
    std::memcpy(formats, DefaultChannelFormats, sizeof formats);
    formats[kVertexChannelNormal] = MakeChannelFormat(kVertexFormatFloat16, 4);
    formats[kVertexChannelTangent] = MakeChannelFormat(kVertexFormatFloat32, 3);
    Mesh* source = Make(3, kPosition | kNormal | kTangent, 1, formats);
    const VertexData::StridedPointer n = source->GetVertexData().GetChannelPointer(kVertexChannelNormal);
    const VertexData::StridedPointer t = source->GetVertexData().GetChannelPointer(kVertexChannelTangent);
    const uint16_t half[4] = {FloatToHalfTruncated(1), FloatToHalfTruncated(0), FloatToHalfTruncated(0), 0};
    const float tangent[3] = {0, 0, 1};
    for (uint32_t i = 0; i < 3; ++i)
    {
        // Written straight into the vertex memory in the stored format, four half floats for a
        // normal and three floats for a tangent.
        std::memcpy(n.pointer + i * n.stride, half, sizeof half);
        std::memcpy(t.pointer + i * t.stride, tangent, sizeof tangent);
    }
    // With transforms off the data is copied, with them on it is transformed. Both ways have to
    // widen or narrow the stored format to the combined one.
    for (bool transforms : {false, true})
    {
        SCOPED_TRACE(transforms ? "transformed" : "copied");
        ASSERT_TRUE(MergeMeshes({Entry(source)}, *mesh, true, transforms));
        EXPECT_EQ(Channel<Vector3>(*mesh, kVertexChannelNormal, 3)[2], Vector3(1, 0, 0));
        const Vector4 combined = Channel<Vector4>(*mesh, kVertexChannelTangent, 4)[2];
        // Just the direction is compared, since the source has no fourth component to expect.
        EXPECT_EQ(Vector3(combined.x, combined.y, combined.z), Vector3(0, 0, 1));
    }
}

TEST_F(MeshCombiningTest, TextureCoordinatesScaleOffsetFallBackAndNeverShrinkInDimension)
{
    // Set 0 only, with a lightmap scale-offset: set 1 made from set 0.
    Mesh* plain = Make(2, kPosition | kUV0, 0);
    const float uv[4] = {0.2f, 0.4f, 1.0f, 0.8f};
    plain->SetTexCoords(0, uv, 2, 2);
    MeshCombineEntry lit = Entry(plain);
    lit.lightmapScaleOffset = Vector4(0.5f, 0.5f, 0.25f, 0);
    ASSERT_TRUE(MergeMeshes({lit}, *mesh, true, true));
    ASSERT_EQ(mesh->GetChannelMask() & (kUV0 | kUV1), kUV0 | kUV1);
    std::vector<float> set1(4);
    mesh->GetTexCoords(1, set1.data(), 2);
    // Set 1 is set 0 scaled and then offset: 0.2 x 0.5 + 0.25 = 0.35 and 0.4 x 0.5 + 0 = 0.2 for
    // the first vertex, 0.75 and 0.4 for the second.
    EXPECT_EQ(set1, (std::vector<float>{0.35f, 0.2f, 0.75f, 0.4f}));

    // Three components in set 0 of one entry, sets 0 and 2 of two in the other:
    // sets 1 and 2 take at least three; the first entry's set 2 falls back to its
    // set 0. Colours: RGBA of the one that has them, opaque white for the other.
    Mesh* deep = Make(1, kPosition | kUV0, 0);
    const float uvw[3] = {1, 2, 3};
    deep->SetTexCoords(0, uvw, 3, 1);
    Mesh* wide = Make(1, kPosition | kUV0 | kUV2 | kColor, 0);
    const float a[2] = {4, 5}, b[2] = {6, 7};
    wide->SetTexCoords(0, a, 2, 1);
    wide->SetTexCoords(2, b, 2, 1);
    const uint32_t red = 0xFF0000FFu;
    wide->SetColors32(&red, 1);
    ASSERT_TRUE(MergeMeshes({Entry(deep), Entry(wide)}, *mesh, true, true));
    EXPECT_EQ(mesh->GetVertexData().GetChannel(kVertexChannelTexCoord0).dimension, 3);
    // The first three values are the first entry's set 0, used in place of its missing set 2. The
    // last three are the other entry's pair (6, 7), padded with 0 to three components.
    const std::vector<float> set2 = {1, 2, 3, 6, 7, 0};
    std::vector<float> got(6);
    EXPECT_EQ(mesh->GetVertexData().GetChannel(kVertexChannelTexCoord2).dimension, 3);
    mesh->GetTexCoords(2, got.data(), 3);
    EXPECT_EQ(got, set2);
    std::vector<uint32_t> colors(2);
    mesh->GetColors32(colors.data());
    EXPECT_EQ(colors, (std::vector<uint32_t>{0xFFFFFFFFu, red}));
}

TEST_F(MeshCombiningTest, SkinsConcatenateWithRaisedBoneIndices)
{
    // Makes a two-vertex skinned mesh whose pose k scales x by k + 1 and whose hashes start at 100
    // times the root, so a value in the result shows where it came from.
    auto skinned = [&](uint32_t poses, uint32_t hashes, uint32_t root)
    {
        Mesh* m = Make(2, kPosition, 0);
        std::vector<Matrix4x4> bind(poses);
        for (uint32_t k = 0; k < poses; ++k)
            bind[k] = Scale(Vector3(float(k + 1), 1, 1));
        m->SetBindPoses(bind.data(), poses);
        const BoneWeights4 w[2] = {{{0.5f, 0.5f, 0, 0}, {0, 1, 0, 0}}, {{1, 0, 0, 0}, {1, 0, 0, 0}}};
        m->SetBoneWeights(w, 2);
        for (uint32_t k = 0; k < hashes; ++k)
            m->GetBoneNameHashes().PushBack(100 * root + k);
        m->SetRootBoneNameHash(root);
        return m;
    };
    Mesh* first = skinned(2, 2, 1);
    Mesh* second = skinned(3, 1, 2);
    ASSERT_TRUE(MergeMeshes({Entry(first), Entry(second)}, *mesh, true, true));
    const MeshSharedData& data = *mesh->GetSharedData();
    ASSERT_EQ(data.skin.size(), 4u);
    EXPECT_EQ(data.skin[1].boneIndices[0], 1);
    // The first mesh has two bind poses, so the second mesh's bone 1 becomes 3. Weights are copied
    // unchanged.
    EXPECT_EQ(data.skin[2].boneIndices[1], 3);
    EXPECT_EQ(data.skin[3].boneIndices[0], 3);
    EXPECT_EQ(data.skin[2].weights[0], 0.5f);
    ASSERT_EQ(data.bindPoses.size(), 5u);
    // The third pose of the second mesh, recognised by its x scale of 3.
    EXPECT_EQ(data.bindPoses[4][0], 3.0f);
    // The second mesh has one hash for three poses. As the counts differ, its hash 200 is not used
    // and its three places are filled with 0. The root hash comes from the first mesh.
    EXPECT_EQ(std::vector<uint32_t>(mesh->GetBoneNameHashes().begin(), mesh->GetBoneNameHashes().end()),
              (std::vector<uint32_t>{100, 101, 0, 0, 0}));
    EXPECT_EQ(mesh->GetRootBoneNameHash(), 1u);
}

TEST_F(MeshCombiningTest, InvalidEntriesAreSkippedAndBadTargetsLeftAlone)
{
    Mesh* good = Make(3, kPosition, 1);
    Mesh* twoSections = Make(3, kPosition, 1);
    SetSections(*twoSections, {{kTopologyTriangles, {0, 1, 2}}, {kTopologyTriangles, {2, 1, 0}}});
    Mesh* unreadable = Make(3, kPosition, 1);
    unreadable->SetReadable(false);
    Mesh* empty = NewMesh("Empty");
    made.push_back(empty);
    MeshCombineEntry streams = Entry(good);
    // Four vertices in the extra streams against three in the mesh, a mismatch that makes the
    // entry invalid.
    streams.additionalStreams = Make(4, kColor | kPosition, 0);
    {
        LogCapture log;
        ASSERT_TRUE(MergeMeshes({Entry(nullptr), Entry(twoSections, 3), Entry(unreadable), streams, Entry(empty),
                                 Entry(twoSections, 1)},
                                *mesh, true, true));
        // Five of the six entries are skipped and four of them log. The last one supplies the
        // whole result, section 1 with 2, 1, 0, which the refusals below must leave in place.
        EXPECT_EQ(LogCapture::Records().size(), 4u);
        EXPECT_EQ(mesh->GetVertexCount(), 3u);
        EXPECT_EQ(SectionIndices(*mesh, 0), (std::vector<uint32_t>{2, 1, 0}));
    }

    // Refusals: the target keeps what it had.
    Mesh* big = Make(40000, kPosition, 1);
    // Together with the other one this makes 70000 vertices, more than a 16-bit index can address,
    // although each mesh alone would fit.
    Mesh* big2 = Make(30000, kPosition, 1);
    struct Case
    {
        const char* name;
        std::vector<MeshCombineEntry> entries;
        bool unreadableTarget;
    } cases[] = {{"target among the entries", {Entry(good), Entry(mesh)}, false},
                 {"unreadable target", {Entry(good)}, true},
                 {"too many vertices", {Entry(big), Entry(big2)}, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set on each pass, so the target is readable again after the case that makes it
        // unreadable.
        mesh->SetReadable(!c.unreadableTarget);
        LogCapture log;
        EXPECT_FALSE(MergeMeshes(c.entries, *mesh, true, true));
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(mesh->GetVertexCount(), 3u);
        EXPECT_EQ(SectionIndices(*mesh, 0), (std::vector<uint32_t>{2, 1, 0}));
    }
}

TEST_F(MeshCombiningTest, StaticBatchingGivesTheVertexOffsets)
{
    Mesh* a = Make(3, kPosition, 1);
    Mesh* b = Make(3, kPosition, 1);
    std::vector<MeshCombineEntry> entries = {Entry(a), Entry(b)};
    // These offsets reach far past the six vertices but play no part in combining vertex data; the
    // index step below is where they count.
    entries[0].vertexOffset = 100;
    entries[1].vertexOffset = 7;
    CombineVertexData(entries, "Batch", *mesh, false);
    EXPECT_EQ(mesh->GetName(), std::string("Batch"));
    ASSERT_EQ(mesh->GetVertexCount(), 6u);
    // Indices reaching past the combined vertices are refused by the mesh;
    // the offsets here stay within them.
    entries[0].vertexOffset = 3;
    // Swapped against the natural 0 and 3, so the result shows that the given offsets are used and
    // not ones counted from the entries: the first section becomes 3, 4, 5 and the second stays 0,
    // 1, 2.
    entries[1].vertexOffset = 0;
    CombineIndexData(entries, *mesh, false, true);
    ASSERT_EQ(mesh->GetSectionCount(), 2u);
    EXPECT_EQ(SectionIndices(*mesh, 0), (std::vector<uint32_t>{3, 4, 5}));
    EXPECT_EQ(SectionIndices(*mesh, 1), (std::vector<uint32_t>{0, 1, 2}));
}

} // namespace
