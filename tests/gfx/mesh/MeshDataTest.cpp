/*
 * Checks the data side of a mesh: counted blocks that split on write, the vertex layout and its
 * typed accessors, sections and draw ranges, derived skin forms and colour byte order. A mesh
 * holds two counted blocks, one for its own data and one for its device buffers. Retaining hands
 * out the current block, and a later detach gives the mesh a copy while the holder keeps the old
 * one and has to release it. The mesh tests work on the fixture's mesh and recording device and
 * compare against numbers worked out by hand.
 */
#include "MeshTestSupport.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "support/RecordingGraphicsDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

using MeshDataTest = MeshOnRecordingDeviceTest;

// Counts mesh blocks freed, through the memory observer.
struct FreedBlockWatcher
{
    // Atomic because the destructor that raises it can run on whichever thread drops the last
    // reference. It is static, so each part of the test sets it back to 0 before counting.
    static inline std::atomic<int> destroyed{0};
};
struct WatchedBlock : SharedBlock
{
    ~WatchedBlock() override { ++FreedBlockWatcher::destroyed; }
};

TEST(SharedBlock, TheLastReleaseOnAnotherThreadDestroysTheBlock)
{
    auto* block = NewTagged<WatchedBlock>(kMeshBlockCategory);
    EXPECT_EQ(block->refCount.load(), 1);
    RetainSharedBlock(block);
    EXPECT_EQ(block->refCount.load(), 2);
    FreedBlockWatcher::destroyed = 0;
    ReleaseSharedBlock(block);
    // The count went from 2 to 1, so the block has to be alive still; the next release, on the
    // other thread, takes it to 0.
    EXPECT_EQ(FreedBlockWatcher::destroyed.load(), 0);
    std::thread other([block] { ReleaseSharedBlock(block); });
    other.join();
    EXPECT_EQ(FreedBlockWatcher::destroyed.load(), 1);

    // Many holders releasing at once destroy it exactly once.
    block = NewTagged<WatchedBlock>(kMeshBlockCategory);
    FreedBlockWatcher::destroyed = 0;
    // A new block starts at 1, so seven retains make 8, one for each of the eight threads below.
    // The two loop bounds have to keep this difference of one: fewer releases would leave the
    // block alive, more would touch it after it is freed.
    for (int i = 0; i < 7; ++i)
        RetainSharedBlock(block);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([block] { ReleaseSharedBlock(block); });
    for (std::thread& t : threads)
        t.join();
    // Read after every thread is joined, so a second destruction could not slip in after the
    // check.
    EXPECT_EQ(FreedBlockWatcher::destroyed.load(), 1);
}

TEST_F(MeshDataTest, DetachCopiesOnlyWhenSharedAndTheHolderKeepsTheOldData)
{
    MeshSharedData* own = mesh->GetSharedData();
    EXPECT_EQ(own->refCount.load(), 1);
    EXPECT_EQ(mesh->GetSectionCount(), 1u);
    // With a count of 1 nobody else can see the block, so detaching keeps it and the pointer stays
    // the same.
    mesh->DetachSharedData();
    EXPECT_EQ(mesh->GetSharedData(), own);

    // Mask 0x05 is bits 0 and 2, position and colour, for three vertices.
    SetLayout(*mesh, 3, 0x05, kStream0);
    SetPositions(*mesh, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    SetColors(*mesh, {0x11223344, 0x55667788, 0x99AABBCC});
    SetSections(*mesh, {{kTopologyTriangles, {0, 1, 2}}});
    own->bindPoses.PushBack(Matrix4x4{}).SetIdentity();
    own->skin.PushBack(BoneWeights4{{0.5f, 0.5f, 0, 0}, {0, 1, 0, 0}});
    own->skin.PushBack(BoneWeights4{{1, 0, 0, 0}, {1, 0, 0, 0}});
    own->skin.PushBack(BoneWeights4{{0, 0, 0, 0}, {0, 0, 0, 0}});
    // Asking for both forms here builds the two-bone and one-bone arrays before the detach. The
    // checks on the copy read those arrays directly, without GetSkin, and so show that the derived
    // arrays are copied too.
    ASSERT_NE(own->GetSkin(kSkinTwoBones), nullptr);
    ASSERT_NE(own->GetSkin(kSkinOneBone), nullptr);

    MeshSharedData* held = mesh->RetainSharedData();
    EXPECT_EQ(held, own);
    EXPECT_EQ(held->refCount.load(), 2);
    mesh->DetachSharedData();
    MeshSharedData* copy = mesh->GetSharedData();
    ASSERT_NE(copy, held);
    EXPECT_EQ(copy->refCount.load(), 1);
    // The detach also gave up the mesh's reference to the old block, 2 down to 1, which leaves the
    // test as its sole owner.
    EXPECT_EQ(held->refCount.load(), 1);
    EXPECT_EQ(copy->vertexData.GetChannelMask(), 0x05u);
    EXPECT_NE(copy->vertexData.GetData(), held->vertexData.GetData());
    EXPECT_EQ(
        std::memcmp(copy->vertexData.GetData(), held->vertexData.GetData(), held->vertexData.GetDataSize()),
        0);
    // The size is in bytes: three 16-bit indices take 6.
    EXPECT_EQ(copy->indexData.size(), 6u);
    EXPECT_EQ(copy->sections.size(), 1u);
    EXPECT_EQ(copy->bindPoses.size(), 1u);
    EXPECT_EQ(copy->skin.size(), 3u);
    EXPECT_EQ(copy->twoBoneSkin.size(), 3u);
    EXPECT_EQ(copy->oneBoneSkin.size(), 3u);
    EXPECT_EQ(copy->skin.GetLabel(), kTestMeshCategory);

    // A write to the copy is not seen by the holder.
    SetPositions(*mesh, {{-1, -1, -1}});
    Vector3 first;
    // Position is the first channel of stream 0, so the first vertex's position starts at byte 0
    // of the data.
    std::memcpy(&first, held->vertexData.GetData(), sizeof(first));
    EXPECT_EQ(first.x, 1.0f);
    ReleaseSharedBlock(held);
}

TEST_F(MeshDataTest, DetachingTheBufferRecordSharesTheDeviceBuffers)
{
    MeshGpuBuffers* own = mesh->GetGpuBuffers();
    mesh->DetachGpuBuffers();
    EXPECT_EQ(mesh->GetGpuBuffers(), own);
    own->CreateIndexBuffer();
    // A real device buffer with a stride of 12 gives the copy something to share in stream 0.
    own->GetStream(0) = {device.CreateVertexBuffer(), 12};
    MeshGpuBuffers* held = mesh->RetainGpuBuffers();
    mesh->DetachGpuBuffers();
    MeshGpuBuffers* copy = mesh->GetGpuBuffers();
    ASSERT_NE(copy, held);
    EXPECT_EQ(copy->refCount.load(), 1);
    // Only the record is duplicated. Both records now name the same index and vertex buffers on
    // the device, so a detach costs no upload.
    EXPECT_EQ(copy->GetIndexBuffer(), held->GetIndexBuffer());
    EXPECT_EQ(copy->GetStream(0).buffer, held->GetStream(0).buffer);
    EXPECT_EQ(copy->GetStream(0).stride, 12);
    ReleaseSharedBlock(held);
}

TEST(MeshLayout, StreamOffsetsAndTheAlignedTexCoordFlag)
{
    // Position in stream 0, two texture coordinates in stream 1.
    VertexData data;
    const uint32_t streams[4] = {0x01, 0x08, 0, 0};
    data.ChangeLayout(3, 0x09, 0, streams, DefaultChannelFormats);
    EXPECT_EQ(data.GetStream(0).offset, 0u);
    // Three positions of 12 bytes end at 36, yet stream 1 starts at 48, so the streams are not
    // packed tightly. Three texture coordinates of 8 bytes then bring the size to 48 + 24 = 72.
    EXPECT_EQ(data.GetStream(1).offset, 48u);
    EXPECT_EQ(data.GetDataSize(), 72u);
    // The allocation runs kVertexDataPadding bytes past GetDataSize, and the padding is zeroed
    // like the rest.
    for (uint32_t i = 0; i < data.GetDataSize() + kVertexDataPadding; ++i)
        ASSERT_EQ(data.GetData()[i], 0) << i;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data.GetData()) % kVertexDataAlignment, 0u);

    // The flag holds for a position of three floats with texture coordinates in whole 4-byte
    // words, as two halves are. One half is 2 bytes and fails; a position of four halves fails
    // even with float coordinates. Without the texture coordinate channel its format does not
    // count.
    struct Case
    {
        uint32_t mask;
        uint16_t positionFormat;
        uint16_t texCoordFormat;
        bool aligned;
    } cases[] = {
        {0x09, MakeChannelFormat(kVertexFormatFloat32, 3), MakeChannelFormat(kVertexFormatFloat16, 2), true},
        {0x09, MakeChannelFormat(kVertexFormatFloat32, 3), MakeChannelFormat(kVertexFormatFloat16, 1), false},
        {0x09, MakeChannelFormat(kVertexFormatFloat16, 4), MakeChannelFormat(kVertexFormatFloat32, 2), false},
        {0x01, MakeChannelFormat(kVertexFormatFloat32, 3), MakeChannelFormat(kVertexFormatFloat32, 2), true},
    };
    for (const Case& c : cases)
    {
        uint16_t formats[kVertexChannelCount];
        // The formats are changed in a local copy, since the default table is shared by other
        // layouts.
        std::memcpy(formats, DefaultChannelFormats, sizeof(formats));
        formats[0] = c.positionFormat;
        formats[3] = c.texCoordFormat;
        VertexData v;
        v.ChangeLayout(2, c.mask, 0, kStream0, formats);
        EXPECT_EQ(v.HasAlignedTexCoords(), c.aligned)
            << c.mask << " " << c.positionFormat << " " << c.texCoordFormat;
    }
}

TEST_F(MeshDataTest, TypedAccessorsCheckTheChannelForm)
{
    // No vertices: a present channel gives {null, 1}, Begin = End.
    SetLayout(*mesh, 0, 0x81, kStream0);
    for (const StridedPointer& p :
         {mesh->GetPositionBegin(), mesh->GetPositionEnd(), mesh->GetTangentBegin()})
    {
        EXPECT_EQ(p.pointer, nullptr);
        // Stride 1 tells a present but empty channel from an absent one, which has a null pointer
        // too but stride 0.
        EXPECT_EQ(p.stride, 1u);
    }

    uint16_t formats[kVertexChannelCount];
    std::memcpy(formats, DefaultChannelFormats, sizeof(formats));
    formats[kVertexChannelColor] = MakeChannelFormat(kVertexFormatUNorm8, 4);
    SetLayout(*mesh, 4, 0x87 | 0x08, kStream0, formats);
    const StridedPointer begin = mesh->GetPositionBegin();
    ASSERT_NE(begin.pointer, nullptr);
    EXPECT_EQ(begin.stride, mesh->GetVertexData().GetStream(0).stride);
    // The stride is in bytes and the pointer steps by bytes, so End lies one stride past the last
    // of the four vertices.
    EXPECT_EQ(mesh->GetPositionEnd().pointer, begin.pointer + 4 * begin.stride);
    EXPECT_NE(mesh->GetNormalBegin().pointer, nullptr);
    EXPECT_NE(mesh->GetColorBegin().pointer, nullptr);
    EXPECT_NE(mesh->GetTangentBegin().pointer, nullptr);
    EXPECT_NE(mesh->GetTexCoordBegin(0).pointer, nullptr);
    const StridedPointer absent = mesh->GetTexCoordBegin(1);
    EXPECT_EQ(absent.pointer, nullptr);
    EXPECT_EQ(absent.stride, 0u);

    // Forms the accessors do not read.
    formats[kVertexChannelPosition] = MakeChannelFormat(kVertexFormatFloat16, 4);
    formats[kVertexChannelColor] = MakeChannelFormat(kVertexFormatUNorm8, 3);
    Mesh* other = NewMesh();
    SetLayout(*other, 4, 0x05, kStream0, formats);
    // The channel is there, but as four halves. The accessor answers as for an absent channel, so
    // callers have to test the pointer before reading floats through it.
    EXPECT_EQ(other->GetPositionBegin().pointer, nullptr);
    EXPECT_EQ(other->GetPositionBegin().stride, 0u);
    EXPECT_EQ(other->GetColorEnd().stride, 0u);
    DeleteMesh(other);
}

TEST_F(MeshDataTest, SectionIndexPointersPrimitiveCountsAndDrawRanges)
{
    EXPECT_EQ(mesh->GetSectionIndexPointer(0), nullptr);
    SetSections(*mesh, {{kTopologyTriangles, {0, 1, 2}}, {kTopologyQuads, {0, 1, 2, 3}}});
    EXPECT_NE(mesh->GetSectionIndexPointer(1), nullptr);
    EXPECT_EQ(mesh->GetSectionIndexPointer(1)[0], 0);
    // Three and four indices of 2 bytes fill 14 bytes, so offset 14 is the very end and yields
    // null. The section's true start is 3 * 2 = 6, put back below for the later checks.
    mesh->GetSection(1).firstIndexByte = 14;
    EXPECT_EQ(mesh->GetSectionIndexPointer(1), nullptr);
    mesh->GetSection(1).firstIndexByte = 6;

    // Leftover indices are dropped: 7 triangle indices make 2, and 9 quad indices make two quads,
    // counted as 4 triangles. Strips give the count less two, line strips less one. A strip of 1
    // gives 0 instead of wrapping round, and topology 6 counts nothing.
    struct Case
    {
        uint32_t topology;
        uint32_t indices;
        uint32_t primitives;
    } cases[] = {{kTopologyTriangles, 7, 2},
                 {kTopologyTriangleStrip, 5, 3},
                 {kTopologyQuads, 9, 4},
                 {kTopologyLines, 5, 2},
                 {kTopologyLineStrip, 4, 3},
                 {kTopologyPoints, 3, 3},
                 {6, 9, 0},
                 {kTopologyTriangleStrip, 1, 0}};
    for (const Case& c : cases)
    {
        Mesh* one = NewMesh();
        SetSections(*one, {{c.topology, std::vector<uint16_t>(c.indices, 0)}});
        EXPECT_EQ(one->GetPrimitiveCount(), c.primitives) << c.topology;
        DeleteMesh(one);
    }

    MeshSection& quads = mesh->GetSection(1);
    // The triangle copy's range is written by hand, with an offset unlike the section's own 6, so
    // that each result shows which range was chosen.
    quads.triangulatedFirstByte = 20;
    quads.triangulatedIndexCount = 6;
    SectionDrawRange range = mesh->GetSectionDrawRange(1, false);
    EXPECT_EQ(range.topology, uint32_t(kTopologyTriangles));
    EXPECT_EQ(range.firstIndexByte, 20u);
    EXPECT_EQ(range.indexCount, 6u);
    range = mesh->GetSectionDrawRange(1, true);
    EXPECT_EQ(range.topology, uint32_t(kTopologyQuads));
    EXPECT_EQ(range.firstIndexByte, 6u);
    EXPECT_EQ(range.indexCount, 4u);
    // For a strip the flag works the other way round: false keeps the strip itself, true picks the
    // triangle copy at byte 20. For quads false gave the copy.
    quads.topology = kTopologyTriangleStrip;
    EXPECT_EQ(mesh->GetSectionDrawRange(1, false).topology, uint32_t(kTopologyTriangleStrip));
    EXPECT_EQ(mesh->GetSectionDrawRange(1, true).firstIndexByte, 20u);
}

TEST_F(MeshDataTest, SkinFormsAreBuiltOnceAndTheTwoBoneFormIsNormalised)
{
    MeshSharedData& data = *mesh->GetSharedData();
    for (int kind : {0, 1, 2, 3, 4, 5})
        EXPECT_EQ(data.GetSkin(kind), nullptr) << kind;
    // The two-bone form keeps the first two weights and scales them to a sum of 1: 0.3 / 0.4 =
    // 0.75 and 0.1 / 0.4 = 0.25. The 0.6 of the third slot is dropped.
    data.skin.PushBack(BoneWeights4{{0.3f, 0.1f, 0.6f, 0}, {2, 5, 1, 0}});
    // The first two weights add up to 0 and cannot be scaled, so the first becomes 1 and the
    // second 0, with bones 4 and 3 kept.
    data.skin.PushBack(BoneWeights4{{0, 0, 0.7f, 0.3f}, {4, 3, 2, 1}});
    const auto* two = static_cast<const BoneWeights2*>(data.GetSkin(kSkinTwoBones));
    ASSERT_NE(two, nullptr);
    // The same pointer comes back because the form is built once and kept. Code that changes the
    // skin has to call ClearSkinCaches, or later calls return the old array.
    EXPECT_EQ(data.GetSkin(kSkinTwoBones), two);
    EXPECT_FLOAT_EQ(two[0].weights[0], 0.75f);
    EXPECT_FLOAT_EQ(two[0].weights[1], 0.25f);
    EXPECT_EQ(two[0].boneIndices[1], 5);
    EXPECT_EQ(two[1].weights[0], 1.0f);
    EXPECT_EQ(two[1].weights[1], 0.0f);
    EXPECT_EQ(two[1].boneIndices[0], 4);
    EXPECT_EQ(two[1].boneIndices[1], 3);
    const auto* one = static_cast<const uint32_t*>(data.GetSkin(kSkinOneBone));
    // The one-bone form takes the first slot, not the heaviest: bone 2 with 0.3, although bone 1
    // has 0.6.
    EXPECT_EQ(one[0], 2u);
    EXPECT_EQ(one[1], 4u);
    // Four bones is the stored form, so the source array itself is returned.
    EXPECT_EQ(data.GetSkin(kSkinFourBones), data.skin.data());
    EXPECT_EQ(data.GetSkin(3), nullptr);
    data.ClearSkinCaches();
    EXPECT_EQ(data.twoBoneSkin.size(), 0u);
}

TEST_F(MeshDataTest, ColourByteOrderFollowsTheDeviceAndReadsAreRgba)
{
    for (bool deviceWantsSwap : {true, false})
    {
        RecordingDeviceCaps caps = RecordingGraphicsDevice::CurrentCaps();
        caps.swappedColorBytes = deviceWantsSwap;
        device.ApplyCaps(caps);
        Mesh* m = NewMesh();
        SetLayout(*m, 2, 0x05, kStream0);
        SetColors(*m, {0x44332211, 0x88776655});
        m->MatchColorByteOrder(true);
        // Red and blue are the lowest and third bytes, so 0x44332211 becomes 0x44112233; green and
        // alpha stay in place.
        const uint32_t swappedFirst = SwapRedBlue(0x44332211);
        EXPECT_EQ(RawColors(*m)[0], deviceWantsSwap ? swappedFirst : 0x44332211u);
        EXPECT_EQ((m->GetDirtyFlags() & kMeshColorsSwapped) != 0, deviceWantsSwap);
        // A second call must change nothing. The kMeshColorsSwapped bit records that the bytes are
        // already swapped, and swapping again would undo it.
        m->MatchColorByteOrder(true);
        EXPECT_EQ(RawColors(*m)[0], deviceWantsSwap ? swappedFirst : 0x44332211u);

        uint32_t rgba[2];
        // The stored bytes may be swapped at this point, but both readers return red first,
        // whatever the device wants.
        m->GetColors32(rgba);
        EXPECT_EQ(rgba[0], 0x44332211u);
        EXPECT_EQ(rgba[1], 0x88776655u);
        float floats[8];
        m->GetColorsFloat(floats);
        EXPECT_FLOAT_EQ(floats[0], 0x11 / 255.0f);
        EXPECT_FLOAT_EQ(floats[2], 0x33 / 255.0f);
        EXPECT_FLOAT_EQ(floats[7], 0x88 / 255.0f);

        m->RestoreColorByteOrder(true);
        EXPECT_EQ(RawColors(*m)[0], 0x44332211u);
        EXPECT_EQ(m->GetDirtyFlags() & kMeshColorsSwapped, 0u);
        DeleteMesh(m);
    }

    // A colour channel in another format clears the bit and converts on read.
    uint16_t formats[kVertexChannelCount];
    std::memcpy(formats, DefaultChannelFormats, sizeof(formats));
    formats[kVertexChannelColor] = MakeChannelFormat(kVertexFormatFloat32, 4);
    SetLayout(*mesh, 1, 0x05, kStream0, formats);
    const float color[4] = {1.0f, 0.0f, 0.2f, 1.0f};
    std::memcpy(mesh->GetVertexData().GetChannelPointer(kVertexChannelColor).pointer, color, sizeof(color));
    // The bit is set by hand, so that its clearing can be seen: four floats have no byte order to
    // swap.
    mesh->SetDirtyFlags(mesh->GetDirtyFlags() | kMeshColorsSwapped);
    mesh->MatchColorByteOrder(true);
    EXPECT_EQ(mesh->GetDirtyFlags() & kMeshColorsSwapped, 0u);
    uint32_t packed = 0;
    mesh->GetColors32(&packed);
    EXPECT_EQ(packed & 0xFF, 0xFFu);
    EXPECT_EQ((packed >> 8) & 0xFF, 0u);
    EXPECT_EQ(packed >> 24, 0xFFu);
    float back[4] = {};
    mesh->GetColorsFloat(back);
    EXPECT_FLOAT_EQ(back[2], 0.2f);
}

} // namespace
