/*
 * Checks the building blocks of mesh editing: how channels are split into streams, resized,
 * converted and filled, how section indices are packed, and how a transformed copy is made. Tests
 * lay out a mesh through the support helpers, make one change, then compare formats, raw bytes and
 * dirty flags. The capabilities applied to the recording device steer the stored formats and the
 * colour byte order, so they must be set before the call under test. The dirty flag for swapped
 * colours has to agree with the stored bytes, since the colour readers and converters rely on it.
 */
#include "MeshTestSupport.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "support/LogCapture.h"
#include "support/RecordingGraphicsDevice.h"

#include <gtest/gtest.h>

namespace
{

class MeshEditingTest : public MeshOnRecordingDeviceTest
{
protected:
    // Packs the stored format and dimension into one value, so that it compares directly with
    // MakeChannelFormat.
    uint16_t FormatOf(int channel) const
    {
        const VertexData::Channel& c = mesh->GetVertexData().GetChannel(channel);
        return MakeChannelFormat(c.format, c.dimension);
    }
    std::vector<uint16_t> Indices() const
    {
        const DynamicArray<uint8_t>& bytes = mesh->GetSharedData()->indexData;
        return AsIndices(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
};

TEST_F(MeshEditingTest, StreamLayoutIsTheFixedSplitOnlyForSkinnedOrBlendShapedMeshes)
{
    // Positions go to stream 0 and colours, bit 0x04, to stream 1.
    const uint32_t streams[4] = {0x01, 0x04, 0, 0};
    SetLayout(*mesh, 3, 0x0F, streams);
    uint32_t out[4];
    mesh->GetStreamLayout(out);
    // 0xFB is the low eight bits without 0x04: stream 0 also answers for channels that the mesh
    // does not hold.
    EXPECT_EQ(out[0], 0xFBu);
    EXPECT_EQ(out[1], 0x04u);
    // A single blend shape channel, even on a mesh without skin, is enough to switch to the fixed
    // split.
    mesh->EditBlendShapeData().channels.emplace_back().Init("smile", 0, 1);
    mesh->GetStreamLayout(out);
    EXPECT_EQ(std::vector<uint32_t>(out, out + 4),
              std::vector<uint32_t>(kDefaultStreamSplit, kDefaultStreamSplit + 4));
    // The channels are removed again so that the skin alone has to bring the fixed split back.
    mesh->EditBlendShapeData().channels.clear();
    mesh->GetSharedData()->skin.ResizeInitialized(3);
    mesh->GetStreamLayout(out);
    EXPECT_EQ(out[0], kDefaultStreamSplit[0]);
}

TEST_F(MeshEditingTest, ResizingKeepsSharedBlocksWhenNothingChangesAndResizesTheSkin)
{
    SetLayout(*mesh, 3, 0x01, kStream0);
    mesh->SetDirtyFlags(0);
    // The extra reference makes the block shared, so a real change has to move the mesh to a block
    // of its own. It is given back by ReleaseSharedBlock below.
    MeshSharedData* held = mesh->RetainSharedData();
    uint32_t streams[4];
    mesh->GetStreamLayout(streams);
    // Count, channels, formats and streams all match the present layout, so the mesh keeps the
    // shared block and no dirty flag is raised.
    mesh->ResizeVertexData(3, 0x01, 0, DefaultChannelFormats, streams);
    EXPECT_EQ(mesh->GetSharedData(), held);
    EXPECT_EQ(mesh->GetDirtyFlags(), 0u);

    mesh->GetSharedData()->skin.ResizeInitialized(3);
    mesh->GetSharedData()->skin[0].weights[0] = 1;
    mesh->ResizeVertexData(5, 0x01, 0, DefaultChannelFormats, streams);
    EXPECT_NE(mesh->GetSharedData(), held);
    // The holder of the old block must still see three vertices after the mesh has grown to five.
    EXPECT_EQ(held->vertexData.GetVertexCount(), 3u);
    // The skin grows along with the vertices: entry 0 is carried into the new block and entry 4
    // starts with zero weights.
    ASSERT_EQ(mesh->GetSharedData()->skin.size(), 5u);
    EXPECT_EQ(mesh->GetSharedData()->skin[0].weights[0], 1.0f);
    EXPECT_EQ(mesh->GetSharedData()->skin[4].weights[0], 0.0f);
    EXPECT_EQ(mesh->GetDirtyFlags(), kMeshVertexUploadPending);
    ReleaseSharedBlock(held);

    // Colours held in device order go back before they become floats.
    SetLayout(*mesh, 2, 0x05, kStream0);
    SetColors(*mesh, {0x11223344, 0x55667788});
    // Set by hand, so the bytes just written count as having red and blue exchanged.
    mesh->SetDirtyFlags(kMeshColorsSwapped);
    uint16_t formats[kVertexChannelCount];
    std::memcpy(formats, DefaultChannelFormats, sizeof(formats));
    formats[kVertexChannelColor] = MakeChannelFormat(kVertexFormatFloat32, 4);
    mesh->ResizeVertexDataWithFormats(2, 0x05, formats);
    EXPECT_EQ(mesh->GetDirtyFlags() & kMeshColorsSwapped, 0u);
    float colors[8];
    mesh->GetColorsFloat(colors);
    // Swapping 0x11223344 back gives 0x11443322. Red is the lowest byte, 0x22, and blue is 0x44;
    // without the swap these two would be reversed.
    EXPECT_NEAR(colors[0], 0x22 / 255.0f, 1e-6f);
    EXPECT_NEAR(colors[2], 0x44 / 255.0f, 1e-6f);
}

TEST_F(MeshEditingTest, AdaptedFormatsFollowTheDeviceCapabilities)
{
    // Holds the two capabilities that vary and the formats expected for them. Without signed
    // bytes, the four-component normal becomes three floats; without half floats, the texture
    // coordinate becomes two full floats.
    struct Case
    {
        bool half, signedBytes;
        uint16_t normal, uv;
    } cases[] = {
        {false, false, MakeChannelFormat(kVertexFormatFloat32, 3),
         MakeChannelFormat(kVertexFormatFloat32, 2)},
        {true, false, MakeChannelFormat(kVertexFormatFloat32, 3), MakeChannelFormat(kVertexFormatFloat16, 2)},
        {true, true, MakeChannelFormat(kVertexFormatSNorm8, 4), MakeChannelFormat(kVertexFormatFloat16, 2)},
    };
    for (const Case& c : cases)
    {
        uint16_t formats[kVertexChannelCount];
        std::memcpy(formats, DefaultChannelFormats, sizeof(formats));
        formats[kVertexChannelNormal] = MakeChannelFormat(kVertexFormatSNorm8, 4);
        formats[kVertexChannelTexCoord0] = MakeChannelFormat(kVertexFormatFloat16, 2);
        // Drops the vertex data whose formats the previous round adapted, so the layout is built
        // afresh from the compact formats.
        mesh->GetVertexData().Free();
        SetLayout(*mesh, 2, 0x0F, kStream0, formats);
        SetColors(*mesh, {0x11223344, 0x55667788});
        // The previous round left the swapped flag set, which would be wrong for the colours just
        // written.
        mesh->SetDirtyFlags(0);
        device.ApplyCaps({c.half, c.signedBytes, true});
        mesh->AdaptChannelFormats();
        EXPECT_EQ(FormatOf(kVertexChannelNormal), c.normal) << c.half << c.signedBytes;
        EXPECT_EQ(FormatOf(kVertexChannelTexCoord0), c.uv) << c.half << c.signedBytes;
        // The bytes are exchanged in place and the flag is raised with them; one without the other
        // would make later reads return red as blue.
        EXPECT_EQ(RawColors(*mesh)[0], SwapRedBlue(0x11223344));
        EXPECT_NE(mesh->GetDirtyFlags() & kMeshColorsSwapped, 0u);
    }
}

TEST_F(MeshEditingTest, ChannelSettersCheckTheCountAndStoreTheirForm)
{
    SetLayout(*mesh, 3, 0x01, kStream0);
    const Vector3 normals[3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
    {
        LogCapture log;
        mesh->SetDirtyFlags(0);
        // Two normals for three vertices. The count is checked before anything is touched, so the
        // channel is not even created and no dirty flag appears.
        mesh->SetNormals(normals, 2);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].line, kMeshChannelCountMismatchLine);
        EXPECT_EQ(LogCapture::Records()[0].context, mesh);
        EXPECT_FALSE(mesh->GetVertexData().HasChannel(kVertexChannelNormal));
        EXPECT_EQ(mesh->GetDirtyFlags(), 0u);
    }
    mesh->SetNormals(normals, 3);
    EXPECT_EQ(FormatOf(kVertexChannelNormal), MakeChannelFormat(kVertexFormatFloat32, 3));
    EXPECT_EQ(mesh->GetDirtyFlags(), kMeshVertexUploadPending);

    const float uv[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    mesh->SetTexCoords(2, uv, 3, 3);
    EXPECT_EQ(FormatOf(kVertexChannelTexCoord2), MakeChannelFormat(kVertexFormatFloat32, 3));
    float back[6] = {};
    mesh->GetTexCoords(2, back, 2);
    // Asking for two components of a three-component channel drops the third, so 3, 6 and 9 are
    // missing.
    EXPECT_EQ(std::vector<float>(back, back + 6), (std::vector<float>{1, 2, 4, 5, 7, 8}));
    float wide[12] = {};
    // The output advances by the four components asked for, so the second vertex starts at wide[4]
    // and the fourth component of the first reads 0.
    mesh->GetTexCoords(2, wide, 4);
    EXPECT_EQ(wide[2], 3.0f);
    EXPECT_EQ(wide[3], 0.0f);
    EXPECT_EQ(wide[4], 4.0f);
    const uint32_t before = mesh->GetChannelMask();
    {
        LogCapture log;
        // Texture set 4 and a size of five components are ignored without a log record, unlike a
        // wrong vertex count.
        mesh->SetTexCoords(4, uv, 2, 3);
        mesh->SetTexCoords(1, uv, 5, 3);
        EXPECT_TRUE(LogCapture::Records().empty());
    }
    EXPECT_EQ(mesh->GetChannelMask(), before);

    const uint32_t colors[3] = {0x11223344, 0x55667788, 0x99aabbcc};
    device.ApplyCaps({false, false, true});
    mesh->SetColors32(colors, 3);
    EXPECT_EQ(RawColors(*mesh)[1], SwapRedBlue(0x55667788));
    EXPECT_NE(mesh->GetDirtyFlags() & kMeshColorsSwapped, 0u);
    uint32_t rgba[3];
    mesh->GetColors32(rgba);
    // GetColors32 undoes the swap, so the caller gets back the value passed in, whatever order is
    // stored.
    EXPECT_EQ(rgba[2], 0x99aabbccu);
    const float floats[12] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1};
    mesh->SetColorsFloat(floats, 3);
    EXPECT_EQ(FormatOf(kVertexChannelColor), MakeChannelFormat(kVertexFormatFloat32, 4));
    // Float colours are stored unswapped, so the flag left by SetColors32 has to go.
    EXPECT_EQ(mesh->GetDirtyFlags() & kMeshColorsSwapped, 0u);

    // Positions read back as floats whatever they are stored as.
    uint16_t formats[kVertexChannelCount];
    std::memcpy(formats, DefaultChannelFormats, sizeof(formats));
    formats[kVertexChannelPosition] = MakeChannelFormat(kVertexFormatFloat16, 2);
    mesh->ResizeVertexDataWithFormats(3, 0x01, formats);
    // Fetched after the resize, because changing the format lays the vertex data out anew.
    const VertexData::StridedPointer p = mesh->GetVertexData().GetChannelPointer(kVertexChannelPosition);
    for (int v = 0; v < 3; ++v)
    {
        const uint16_t halves[2] = {FloatToHalfTruncated(float(v)), FloatToHalfTruncated(2.0f)};
        std::memcpy(p.pointer + v * p.stride, halves, 4);
    }
    Vector3 positions[3];
    mesh->GetPositions(positions);
    // Vertex 2 was written as the halves (2, 2); the third component, which the channel lacks,
    // reads as 0.
    EXPECT_EQ(positions[2], Vector3(2, 2, 0));
}

TEST_F(MeshEditingTest, BindPosesAndBoneWeights)
{
    SetLayout(*mesh, 2, 0x07, kStream0);
    Matrix4x4 poses[3];
    for (Matrix4x4& pose : poses)
        pose.SetIdentity();
    mesh->SetBindPoses(poses, 3);
    EXPECT_EQ(mesh->GetSharedData()->bindPoses.size(), 3u);
    // A shorter list replaces the old one and does not just overwrite its front.
    mesh->SetBindPoses(poses, 1);
    EXPECT_EQ(mesh->GetSharedData()->bindPoses.size(), 1u);

    const BoneWeights4 weights[2] = {{{1, 0, 0, 0}, {0, 0, 0, 0}}, {{1, 0, 0, 0}, {0, 0, 0, 0}}};
    // Runs before the refused call, which must leave the cached highest bone index at -1 even
    // though it stores no weights.
    mesh->GetBoneBounds();
    {
        LogCapture log;
        EXPECT_FALSE(mesh->SetBoneWeights(weights, 1));
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].line, kMeshBoneWeightsCountMismatchLine);
        EXPECT_EQ(LogCapture::Records()[0].context, mesh);
        EXPECT_EQ(mesh->GetCachedHighestBoneIndex(), -1);
    }
    EXPECT_TRUE(mesh->SetBoneWeights(weights, 2));
    EXPECT_EQ(mesh->GetSharedData()->skin.size(), 2u);
    // Getting a skin moves the channels to the fixed split, cut down to the three that this mesh
    // holds.
    EXPECT_EQ(mesh->GetVertexData().GetStream(0).channelMask, kDefaultStreamSplit[0] & 0x07);
    EXPECT_EQ(mesh->GetVertexData().GetStream(1).channelMask, kDefaultStreamSplit[1] & 0x07);
    // Zero weights are accepted although the mesh has two vertices: this is how a skin is removed.
    EXPECT_TRUE(mesh->SetBoneWeights(nullptr, 0));
    EXPECT_TRUE(mesh->GetSharedData()->skin.empty());
}

TEST_F(MeshEditingTest, SectionIndicesStayBackToBack)
{
    SetSections(*mesh, {{kTopologyTriangles, {1, 2, 3}}, {kTopologyTriangles, {7, 8, 9}}});
    const uint16_t six[6] = {10, 11, 12, 13, 14, 15};
    // Section 0 grows from three to six indices, so the three of section 1 must move from byte 6
    // to byte 12 before they are overwritten.
    mesh->WriteSectionIndices(0, 6, six, kTopologyTriangles, kSectionIndicesSixteenBit);
    EXPECT_EQ(Indices(), (std::vector<uint16_t>{10, 11, 12, 13, 14, 15, 7, 8, 9}));
    EXPECT_EQ(mesh->GetSection(1).firstIndexByte, 12u);

    // Without the sixteen-bit flag the source is 32-bit and only the low half is kept: 0x10005
    // becomes 5 and 0x20006 becomes 6.
    const uint32_t wide[2] = {0x10005, 0x20006};
    mesh->WriteSectionIndices(0, 2, wide, kTopologyLines, 0);
    EXPECT_EQ(Indices(), (std::vector<uint16_t>{5, 6, 7, 8, 9}));
    EXPECT_EQ(mesh->GetSection(0).topology, kTopologyLines);
    EXPECT_EQ(mesh->GetSection(1).firstIndexByte, 4u);

    // Resizing only needs no source: 7, 8 and 9 survive, and the added fourth index is zero.
    mesh->WriteSectionIndices(1, 4, nullptr, kTopologyQuads, kSectionIndicesResizeOnly);
    EXPECT_EQ(Indices(), (std::vector<uint16_t>{5, 6, 7, 8, 9, 0}));

    // Section counts.
    SetSections(*mesh, {{kTopologyTriangles, std::vector<uint16_t>(18, 1)}});
    mesh->SetSectionCount(3, false);
    ASSERT_EQ(mesh->GetSectionCount(), 3u);
    // Added sections are empty and start at the end of the buffer, 18 indices * 2 bytes = 36.
    EXPECT_EQ(mesh->GetSection(1).firstIndexByte, 36u);
    EXPECT_EQ(mesh->GetSection(2).firstIndexByte, 36u);
    EXPECT_EQ(mesh->GetSection(2).topology, kTopologyTriangles);
    SetSections(*mesh, {{kTopologyTriangles, {0, 1, 2}}, {kTopologyTriangles, {3, 4, 5}}});
    mesh->SetSectionCount(1, false);
    // Dropping a section also cuts its indices from the buffer.
    EXPECT_EQ(Indices(), (std::vector<uint16_t>{0, 1, 2}));
    mesh->SetSectionCount(0, false);
    EXPECT_EQ(mesh->GetSectionCount(), 0u);
    EXPECT_TRUE(mesh->GetSharedData()->indexData.empty());
}

TEST_F(MeshEditingTest, SectionRangesIndicesAndTriangleLists)
{
    SetSections(*mesh, {{kTopologyTriangles, {7, 3, 5}},
                        {kTopologyQuads, {0, 1, 2, 3}},
                        {kTopologyTriangles, {}},
                        {kTopologyLines, {0, 1}}});
    mesh->UpdateSectionVertexRange(0);
    EXPECT_EQ(mesh->GetSection(0).firstVertex, 3u);
    // The lowest index is 3 and the highest 7, so the range spans 7 - 3 + 1 = 5 vertices,
    // including 4 and 6, which no index names.
    EXPECT_EQ(mesh->GetSection(0).vertexCount, 5u);
    // A stale count planted in the empty section, so the update has to reset it and cannot pass by
    // doing nothing.
    mesh->GetSection(2).vertexCount = 9;
    mesh->UpdateSectionVertexRange(2);
    EXPECT_EQ(mesh->GetSection(2).vertexCount, 0u);

    DynamicArray<uint32_t> out(kTestMeshCategory);
    mesh->GetSectionTriangleList(out, 1);
    // The quad is split along the diagonal from its first corner, giving 0, 1, 2 and 0, 2, 3.
    EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.end()), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    mesh->GetSectionIndices(0, out);
    // The array still held the six quad indices, so this also shows that GetSectionIndices
    // replaces the contents.
    EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.end()), (std::vector<uint32_t>{7, 3, 5}));
    // Section 3 exists but holds lines, while 4 is past the last section; the two log different
    // messages.
    for (uint32_t bad : {3u, 4u})
    {
        LogCapture log;
        // Emptied first, so that leftovers from an earlier read cannot be taken for output.
        out.ResizeUninitialized(0);
        mesh->GetSectionTriangleList(out, bad);
        EXPECT_TRUE(out.empty());
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].line, bad == 3 ? kMeshNoTrianglesLine : kMeshBadSectionLine);
        EXPECT_EQ(LogCapture::Records()[0].context, mesh);
    }
    LogCapture log;
    mesh->GetSectionIndices(4, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(LogCapture::Records().size(), 1u);
}

TEST_F(MeshEditingTest, TransformedCopiesMoveGeometryAndKeepTheRest)
{
    Mesh* source = NewMesh("Source");
    SetLayout(*source, 2, 0x8F, kStream0);
    SetPositions(*source, {{1, 0, 0}, {0, 1, 0}});
    SetColors(*source, {0x11223344, 0x55667788});
    // The zero normal checks that normalizing copes with zero length.
    const Vector3 normals[2] = {{1, 0, 0}, {0, 0, 0}};
    source->SetNormals(normals, 2);
    const float tangents[8] = {0, 1, 0, -1, 0, 0, 1, 1};
    source->SetTangents(tangents, 2);
    SetSections(*source, {{kTopologyTriangles, {0, 1, 1}}});
    source->GetSharedData()->skin.ResizeInitialized(2);
    source->SetBoundsNoNotify({{1, 2, 3}, {1, 1, 1}});
    // The raw colours are copied as they are, so this flag must travel with them or the copy would
    // be read in the wrong order.
    source->SetDirtyFlags(kMeshColorsSwapped);

    Matrix4x4 m;
    m.SetIdentity();
    m.m_Data[0] = 2;  // x scaled by 2
    // The translation sits in elements 12 to 14, so the matrix is stored column by column.
    m.m_Data[12] = 5; // translated by 5 in x
    mesh->CopyTransformedFrom(*source, m);
    Vector3 positions[2];
    mesh->GetPositions(positions);
    // x becomes 1 * 2 + 5 = 7; the second point has x = 0 and gets the translation alone, 5.
    EXPECT_EQ(positions[0], Vector3(7, 0, 0));
    EXPECT_EQ(positions[1], Vector3(5, 1, 0));
    const VertexData::StridedPointer n = mesh->GetVertexData().GetChannelPointer(kVertexChannelNormal);
    Vector3 normal;
    std::memcpy(&normal, n.pointer, 12);
    // The normal is a direction: translation does not apply, and its length is brought back to 1
    // after the scale.
    EXPECT_NEAR(normal.x, 1.0f, 1e-6f);
    std::memcpy(&normal, n.pointer + n.stride, 12);
    EXPECT_EQ(normal, Vector3(0, 0, 0));
    const VertexData::StridedPointer t = mesh->GetVertexData().GetChannelPointer(kVertexChannelTangent);
    float tangent[4];
    std::memcpy(tangent, t.pointer, 16);
    EXPECT_EQ(tangent[1], 1.0f);
    // The fourth component is a sign and not part of the direction, so it passes through
    // unchanged, -1 here and 1 for the second vertex.
    EXPECT_EQ(tangent[3], -1.0f);
    std::memcpy(tangent, t.pointer + t.stride, 16);
    EXPECT_EQ(tangent[2], 1.0f);
    EXPECT_EQ(tangent[3], 1.0f);
    EXPECT_EQ(RawColors(*mesh), RawColors(*source));
    EXPECT_EQ(Indices(), (std::vector<uint16_t>{0, 1, 1}));
    EXPECT_EQ(mesh->GetSharedData()->skin.size(), 2u);
    // The bounds are taken over from the source as they are; transformed, the centre would be (7,
    // 2, 3).
    EXPECT_EQ(mesh->GetBounds().m_Center, Vector3(1, 2, 3));
    EXPECT_NE(mesh->GetDirtyFlags() & kMeshColorsSwapped, 0u);
    EXPECT_EQ(mesh->GetDirtyFlags() & 3u, 3u);
    DeleteMesh(source);
}

} // namespace
