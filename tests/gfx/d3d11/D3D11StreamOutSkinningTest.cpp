/*
 * Checks vertex skinning that runs in shaders and writes its results through stream output.
 * Vertices, bone weights and a skin object's matrices go into SkinOnGpu, and the output buffer is
 * copied to a staging buffer and compared with what SkinJob computes on the processor. Further
 * tests cover the output declarations and strides, the saving and restoring of device state across
 * a batch of passes, and the layout of the bone matrix buffer. Buffers made through the fixture go
 * back to the device before it is torn down.
 */
#include "D3D11DeviceFixture.h"

#include "gfx/d3d11/D3D11Buffers.h"
#include "gfx/d3d11/D3D11DeviceCreation.h"
#include "gfx/d3d11/D3D11StreamOutSkinning.h"
#include "gfx/mesh/BoneWeights.h"
#include "gfx/mesh/SkinJob.h"
#include "math/Quaternion.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// Five vertices over three bones: v % kBones gives 0, 1, 2, 0, 1, so each bone is some vertex's
// first bone and the indices wrap once.
constexpr int32_t kVertices = 5;
constexpr int32_t kBones = 3;

// Skinning on the fake runtime, which runs the built-in programs on every
// vertex of a stream-output draw: the results, read back through a staging
// buffer, are checked against the processor's skinning.
class D3D11StreamOutSkinningTest : public D3D11DeviceTest
{
protected:
    void TearDown() override
    {
        for (DeviceBuffer* buffer : m_Buffers)
            if (device)
                device->DeleteBuffer(buffer);
        m_Buffers.clear();
        D3D11DeviceTest::TearDown();
    }
    // Makes a buffer that the fixture deletes at teardown. The data may be null, as for the output
    // buffers, which need a size but no contents.
    D3D11Buffer* Buffer(int32_t mode, uint32_t bytes, const void* data)
    {
        auto* buffer = static_cast<D3D11Buffer*>(device->CreateVertexBuffer());
        device->UpdateBuffer(buffer, mode, 0, int32_t(bytes), data, 0);
        m_Buffers.push_back(buffer);
        return buffer;
    }
    // Copies a buffer into a readable one and returns its bytes. The result is empty if the copy
    // cannot be created or mapped, which the caller's size check then reports.
    static std::vector<uint8_t> ReadBack(ID3D11Buffer* buffer)
    {
        D3D11_BUFFER_DESC desc = {};
        buffer->GetDesc(&desc);
        desc.usage = D3D11_USAGE_STAGING;
        // D3D11 refuses bind flags on a staging buffer, so those of the source are cleared. The
        // byte width stays as it was, because CopyResource needs both buffers to be the same size.
        desc.bindFlags = 0;
        desc.cpuAccessFlags = D3D11_CPU_ACCESS_READ;
        ID3D11Buffer* staging = nullptr;
        EXPECT_EQ(GetD3D11Device()->CreateBuffer(&desc, nullptr, &staging), S_OK);
        if (!staging)
            return {};
        GetD3D11Context()->CopyResource(staging, buffer);
        D3D11_MAPPED_SUBRESOURCE mapped = {};
        std::vector<uint8_t> bytes;
        if (GetD3D11Context()->Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK)
        {
            const auto* from = static_cast<const uint8_t*>(mapped.data);
            bytes.assign(from, from + desc.byteWidth);
            GetD3D11Context()->Unmap(staging, 0);
        }
        staging->Release();
        return bytes;
    }
    // Gives each bone a different translation, rotation and scale, so a wrong bone index or
    // swapped weights change the result. Bone 1, for example, gets the translation (1, -2, 0.5)
    // and the scale (1.25, 1, 0.75).
    static void Matrices(Matrix4x4 (&bones)[kBones])
    {
        for (int32_t i = 0; i < kBones; ++i)
        {
            const Quaternion rotation = EulerToQuaternion(Vector3(0.4f + i, 0.3f * i, 1.0f - 0.2f * i));
            bones[i].SetTRS(Vector3(float(i), -2.0f * i, 0.5f), rotation, Vector3(1.0f + 0.25f * i, 1.0f, 0.75f));
        }
    }

    std::vector<DeviceBuffer*> m_Buffers;
};

TEST_F(D3D11StreamOutSkinningTest, SkinnedVerticesMatchTheProcessorSkinning)
{
    Matrix4x4 bones[kBones];
    Matrices(bones);
    DeviceSkinObject* skin = device->CreateSkinObject();
    ASSERT_NE(skin, nullptr);
    device->SetSkinBoneMatrices(skin, bones, kBones);

    // The mask says what a vertex holds besides its position: 2 adds a normal and 128 a tangent.
    // The strides are 12 bytes for mask 1, 24 for 3, 40 for 131 and 28 for 129.
    for (uint32_t mask : {1u, 3u, 131u, 129u})
        for (int32_t boneCount : {1, 2, 4})
        {
            SCOPED_TRACE("mask " + std::to_string(mask) + ", " + std::to_string(boneCount) + " bones");
            const bool normals = mask & 2;
            const bool tangents = mask & 128;
            const int32_t stride = 12 + (normals ? 12 : 0) + (tangents ? 16 : 0);
            std::vector<float> source(size_t(kVertices) * size_t(stride) / 4);
            for (size_t i = 0; i < source.size(); ++i)
                source[i] = 0.5f + std::sin(float(i) * 0.7f);
            // Tangent w stays a sign.
            if (tangents)
                for (int32_t v = 0; v < kVertices; ++v)
                    source[size_t(v) * stride / 4 + stride / 4 - 1] = v % 2 ? 1.0f : -1.0f;
            std::vector<uint8_t> weights;
            for (int32_t v = 0; v < kVertices; ++v)
            {
                if (boneCount == 1)
                {
                    // With one bone the stream holds only a four-byte index for each vertex; there
                    // is no weight to store, as the bone counts in full.
                    const uint32_t index = uint32_t(v % kBones);
                    weights.insert(weights.end(), reinterpret_cast<const uint8_t*>(&index),
                                   reinterpret_cast<const uint8_t*>(&index) + 4);
                }
                else if (boneCount == 2)
                {
                    const BoneWeights2 w = {{0.75f, 0.25f}, {v % kBones, (v + 1) % kBones}};
                    weights.insert(weights.end(), reinterpret_cast<const uint8_t*>(&w),
                                   reinterpret_cast<const uint8_t*>(&w) + sizeof w);
                }
                else
                {
                    // A bone may appear twice in one vertex. For v = 0 the indices are 0, 1, 2, 0,
                    // so bone 0 adds up to 0.4 + 0.1 = 0.5 and the weights still sum to 1.
                    const BoneWeights4 w = {{0.4f, 0.3f, 0.2f, 0.1f}, {v % kBones, (v + 1) % kBones, 2, 0}};
                    weights.insert(weights.end(), reinterpret_cast<const uint8_t*>(&w),
                                   reinterpret_cast<const uint8_t*>(&w) + sizeof w);
                }
            }
            // Ties the structures packed above to the stride the input layout uses: 4, 16 or 32
            // bytes a vertex. A mismatch would make the shader read weights from the wrong places.
            ASSERT_EQ(weights.size(), size_t(kVertices) * GetD3D11SkinWeightStride(boneCount));
            D3D11Buffer* vertices = Buffer(kD3D11BufferStatic, uint32_t(source.size() * 4), source.data());
            D3D11Buffer* skinWeights = Buffer(kD3D11BufferStatic, uint32_t(weights.size()), weights.data());
            D3D11Buffer* output = Buffer(kD3D11BufferStreamOut, uint32_t(kVertices * stride), nullptr);

            // The final 1 marks the last pass of a batch, so each combination is a batch of its
            // own and restores the state when it is done.
            device->SkinOnGpu(skinWeights, vertices, skin, output, kVertices, stride, boneCount, int32_t(mask), 1);
            // The message is built only when the check fails, so front() is not called on an empty
            // list.
            EXPECT_TRUE(FakeD3D11InvalidCalls().empty()) << FakeD3D11InvalidCalls().front();
            const std::vector<uint8_t> read = ReadBack(output->GetBuffer());
            ASSERT_EQ(read.size(), size_t(kVertices * stride));

            // The processor's skinning of the same vertices.
            SkinJob* job = SkinJob::Create(kBones, 0, false);
            // The matrices are copied into the job's own array, while the weights, source and
            // output are plain pointers into the local vectors, which have to outlive the job.
            std::copy(bones, bones + kBones, job->boneMatrices);
            std::vector<float> expected(source.size());
            job->bonesPerVertex = boneCount;
            job->influences = weights.data();
            job->boneCount = kBones;
            job->sourceVertices = reinterpret_cast<const uint8_t*>(source.data());
            job->outputVertices = reinterpret_cast<uint8_t*>(expected.data());
            job->sourceStride = job->outputStride = stride;
            job->normalOffset = 12;
            // Tangents follow whatever comes before them: at byte 24 after position and normal
            // (mask 131), at byte 12 after the position alone (mask 129).
            job->tangentOffset = normals ? 24 : 12;
            job->hasNormals = normals;
            job->hasTangents = tangents && normals;
            job->vertexCount = kVertices;
            SkinJob::Dispatch(job);
            SkinJob::Destroy(job);

            std::vector<float> skinned(source.size());
            // The bytes are copied into floats rather than read through a cast pointer, which
            // keeps alignment and aliasing rules.
            std::memcpy(skinned.data(), read.data(), read.size());
            for (int32_t v = 0; v < kVertices; ++v)
            {
                // Positions always; normals and tangents where the processor skins them
                // (it skins tangents only beside normals).
                const int32_t compared = normals ? (tangents ? 10 : 6) : 3;
                for (int32_t c = 0; c < compared; ++c)
                {
                    const size_t at = size_t(v) * stride / 4 + c;
                    EXPECT_NEAR(skinned[at], expected[at], 1e-4f) << "vertex " << v << " component " << c;
                }
                if (tangents)
                {
                    // Compared exactly and against the source, since the sign is passed through
                    // and not transformed. This also covers mask 129, where the processor leaves
                    // the tangent out.
                    EXPECT_EQ(skinned[size_t(v) * stride / 4 + stride / 4 - 1],
                              source[size_t(v) * stride / 4 + stride / 4 - 1])
                        << "the tangent's sign is kept";
                }
            }
        }
    // One skin object served all twelve combinations, four masks by three bone counts, with its
    // matrices set once.
    device->DeleteSkinObject(skin);
    EXPECT_EQ(FakeD3D11OverReleases(), 0);
}

TEST_F(D3D11StreamOutSkinningTest, DeclarationsStridesAndTheRasterizedStream)
{
    D3D11StreamOutSkinning& skinning = *device->GetStreamOutSkinning();
    struct Case
    {
        uint32_t mask;
        int32_t bones;
        std::vector<std::string> entries;
        UINT stride;
    };
    // The number after the plus is a count of floats, and the stride is their sum times four: 3 +
    // 3 + 4 = 10 floats give 40 bytes. TEXCOORD numbers go to what is present in order, so the
    // tangent is TEXCOORD1 after a normal but TEXCOORD0 without one.
    const Case cases[] = {
        {1, 1, {"POSITION0:0+3"}, 12},
        {3, 2, {"POSITION0:0+3", "TEXCOORD0:0+3"}, 24},
        {131, 4, {"POSITION0:0+3", "TEXCOORD0:0+3", "TEXCOORD1:0+4"}, 40},
        {129, 4, {"POSITION0:0+3", "TEXCOORD0:0+4"}, 28},
    };
    for (const Case& c : cases)
    {
        const D3D11SkinningShaders* shaders =
            skinning.GetD3D11SkinningShaders(device->GetInputLayoutCache(), c.mask, c.bones);
        ASSERT_NE(shaders, nullptr) << c.mask;
        std::vector<std::string> entries;
        UINT stride = 0, rasterized = 0;
        ASSERT_TRUE(FakeD3D11GetStreamOutput(shaders->geometry, entries, stride, rasterized));
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(stride, c.stride);
        EXPECT_EQ(rasterized, D3D11_SO_NO_RASTERIZED_STREAM);
        EXPECT_NE(shaders->layout, nullptr) << c.mask;
    }
    EXPECT_EQ(GetD3D11SkinWeightStride(1), 4u);
    EXPECT_EQ(GetD3D11SkinWeightStride(2), 16u);
    EXPECT_EQ(GetD3D11SkinWeightStride(4), 32u);
    // A bone count without a weight layout of its own gives 1, not 0.
    EXPECT_EQ(GetD3D11SkinWeightStride(3), 1u);
    // Masks and bone counts outside the table have no programs.
    EXPECT_EQ(skinning.GetD3D11SkinningShaders(device->GetInputLayoutCache(), 7, 2), nullptr);
    EXPECT_EQ(skinning.GetD3D11SkinningShaders(device->GetInputLayoutCache(), 3, 5), nullptr);
    EXPECT_EQ(skinning.GetD3D11SkinningShaders(device->GetInputLayoutCache(), 3, 0), nullptr);
    // Three bones take the four-bone program, whose weights the three-bone
    // stream cannot feed: no layout, so such a pass draws nothing.
    const D3D11SkinningShaders* three = skinning.GetD3D11SkinningShaders(device->GetInputLayoutCache(), 3, 3);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->layout, nullptr);

    // Level 10.0 keeps stream 0 rasterized.
    skinning.ReleasePrograms();
    GraphicsCaps& caps = GetGraphicsCaps();
    const int32_t level = caps.direct3D11.featureLevelIndex;
    caps.direct3D11.featureLevelIndex = 3;
    const D3D11SkinningShaders* shaders =
        skinning.GetD3D11SkinningShaders(device->GetInputLayoutCache(), 3, 2);
    // Put back before the assertion, because a failed ASSERT leaves the test at once and later
    // tests would see the lowered level.
    caps.direct3D11.featureLevelIndex = level;
    ASSERT_NE(shaders, nullptr);
    std::vector<std::string> entries;
    // Starts at 7 so that the 0 expected below can only have been written by the call.
    UINT stride = 0, rasterized = 7;
    ASSERT_TRUE(FakeD3D11GetStreamOutput(shaders->geometry, entries, stride, rasterized));
    EXPECT_EQ(rasterized, 0u);
}

TEST_F(D3D11StreamOutSkinningTest, ABatchSavesOnceBindsOnceAndRestoresAtItsEnd)
{
    Matrix4x4 bones[kBones];
    Matrices(bones);
    DeviceSkinObject* skin = device->CreateSkinObject();
    device->SetSkinBoneMatrices(skin, bones, kBones);
    // Only the calls matter here, so zeros serve as both vertices and weights. The 160 bytes cover
    // the larger need of 5 * 24 = 120.
    std::vector<uint8_t> zeros(size_t(kVertices) * 32, 0);
    D3D11Buffer* vertices = Buffer(kD3D11BufferStatic, kVertices * 24, zeros.data());
    D3D11Buffer* skinWeights = Buffer(kD3D11BufferStatic, kVertices * 16, zeros.data());
    D3D11Buffer* output = Buffer(kD3D11BufferStreamOut, kVertices * 24, nullptr);

    // What the draws had bound before the batch.
    ID3D11DeviceContext* context = GetD3D11Context();
    ID3D11DepthStencilState* before = nullptr;
    const D3D11_DEPTH_STENCIL_DESC depthDesc = {1, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS, 0, 0xFF, 0xFF,
                                                {1, 1, 1, 8}, {1, 1, 1, 8}};
    ASSERT_EQ(GetD3D11Device()->CreateDepthStencilState(&depthDesc, &before), S_OK);
    // A state object with stencil reference 5 and topology 4 differ from what skinning binds, so
    // their return can be seen in the calls.
    context->OMSetDepthStencilState(before, 5);
    context->IASetPrimitiveTopology(4);
    // The setup calls above are left out of what is examined next.
    Mark();

    // The final 0 says that more passes follow: the saved state is kept and the shaders stay
    // bound.
    device->SkinOnGpu(skinWeights, vertices, skin, output, kVertices, 24, 2, 3, 0);
    std::vector<std::string> first = SentStarting("context.");
    EXPECT_EQ(std::count(first.begin(), first.end(), "context.VSSetShader(shader,0)"), 1);
    EXPECT_EQ(std::count(first.begin(), first.end(), "context.PSSetShader(null,0)"), 1);
    // Vertices go to slot 0 with a stride of 24 and weights to slot 1 with 16, the stride for two
    // bones.
    EXPECT_EQ(std::count(first.begin(), first.end(), "context.IASetVertexBuffers(0,2," +
                                                         FakeD3D11ObjectName(vertices->GetBuffer()) + " 24 0," +
                                                         FakeD3D11ObjectName(skinWeights->GetBuffer()) + " 16 0)"),
              1);
    // The output is the first thing bound and the last thing unbound. D3D11 does not allow a
    // buffer to be a stream-output target and a vertex input at once, so it has to be released
    // before a later draw can read it.
    EXPECT_EQ(first.front(), "context.SOSetTargets(1," + FakeD3D11ObjectName(output->GetBuffer()) + ",0)");
    EXPECT_EQ(first.back(), "context.SOSetTargets(1,null,0)");
    // Topology 1 is the point list: each vertex passes through on its own, so Draw(5,0) writes
    // five vertices in the order they came.
    EXPECT_NE(std::find(first.begin(), first.end(), "context.IASetPrimitiveTopology(1)"), first.end());
    EXPECT_NE(std::find(first.begin(), first.end(), "context.Draw(5,0)"), first.end());
    // The depth state is put back after every pass.
    EXPECT_NE(std::find(first.begin(), first.end(),
                        "context.OMSetDepthStencilState(" + FakeD3D11ObjectName(before) + ",5)"),
              first.end());
    EXPECT_TRUE(device->GetStreamOutSkinning()->HasSavedState());

    // The same mask and bone count: no shader is bound again.
    device->SkinOnGpu(skinWeights, vertices, skin, output, kVertices, 24, 2, 3, 1);
    std::vector<std::string> last = Sent();
    EXPECT_EQ(std::count(last.begin(), last.end(), "context.GSSetShader(shader,0)"), 0);
    // The last pass restores what was bound: no geometry shader, topology 4.
    EXPECT_NE(std::find(last.begin(), last.end(), "context.GSSetShader(null,0)"), last.end());
    EXPECT_NE(std::find(last.begin(), last.end(), "context.IASetPrimitiveTopology(4)"), last.end());
    EXPECT_FALSE(device->GetStreamOutSkinning()->HasSavedState());
    // Both passes used mask 3 with two bones, so they share one cached entry.
    EXPECT_EQ(device->GetStreamOutSkinning()->CountCachedShaders(), 1u);

    // A mask without a program draws nothing, with one line for the first.
    LogCapture log;
    device->SkinOnGpu(skinWeights, vertices, skin, output, kVertices, 24, 2, 7, 1);
    device->SkinOnGpu(skinWeights, vertices, skin, output, kVertices, 24, 2, 7, 1);
    // This pass is refused for another reason, the missing layout for three bones, and it adds no
    // line either: three refused passes leave one record.
    device->SkinOnGpu(skinWeights, vertices, skin, output, kVertices, 24, 3, 3, 1);
    EXPECT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_TRUE(SentStarting("context.Draw").empty());

    device->DeleteSkinObject(skin);
    // The test holds its own reference from creating the state, separate from those of the context
    // and of the saved state.
    before->Release();
}

TEST_F(D3D11StreamOutSkinningTest, BoneMatricesAreTransposedRowsInABufferOfTheSameCount)
{
    Matrix4x4 bones[kBones];
    Matrices(bones);
    D3D11BoneMatrixBuffer buffer;
    buffer.Update(bones, kBones);
    ASSERT_NE(buffer.buffer, nullptr);
    EXPECT_EQ(buffer.count, kBones);
    D3D11_BUFFER_DESC desc = {};
    ASSERT_TRUE(FakeD3D11GetBufferDesc(buffer.buffer, desc));
    // A bone takes three rows of four floats, 3 * 4 * 4 = 48 bytes. The fourth row is not stored,
    // as it is always 0, 0, 0, 1 for a matrix made of translation, rotation and scale.
    EXPECT_EQ(desc.byteWidth, uint32_t(kBones * 48));
    EXPECT_EQ(desc.usage, D3D11_USAGE_DYNAMIC);
    const std::vector<uint8_t> bytes = FakeD3D11BufferContents(buffer.buffer);
    ASSERT_EQ(bytes.size(), size_t(kBones * 48));
    for (int32_t b = 0; b < kBones; ++b)
        for (int32_t row = 0; row < 3; ++row)
            for (int32_t column = 0; column < 4; ++column)
            {
                float value = 0.0f;
                // Rows lie one after the other: bone 1, row 2, column 3 is at 48 + 32 + 12 = 92,
                // which holds the z translation of that bone.
                std::memcpy(&value, bytes.data() + b * 48 + row * 16 + column * 4, 4);
                EXPECT_FLOAT_EQ(value, bones[b].Get(row, column));
            }
    ID3D11Buffer* made = buffer.buffer;
    buffer.Update(bones, kBones);
    EXPECT_EQ(buffer.buffer, made) << "the same count reuses the buffer";
    // A different count is taken over, here a smaller one, so count always tells how many matrices
    // the buffer was last filled with.
    buffer.Update(bones, 2);
    EXPECT_EQ(buffer.count, 2);

    // A buffer that cannot be made is not mapped, and leaves the count 0.
    D3D11BoneMatrixBuffer failing;
    FakeD3D11GetScript().failingCalls.insert("CreateBuffer");
    LogCapture log;
    failing.Update(bones, kBones);
    EXPECT_EQ(failing.buffer, nullptr);
    // After a failed creation both fields agree that there is nothing: a null buffer and no bones,
    // with one line in the log.
    EXPECT_EQ(failing.count, 0);
    EXPECT_EQ(LogCapture::Records().size(), 1u);
    FakeD3D11GetScript().failingCalls.clear();

    // Below level 10.0 there is no skinning on the GPU.
    GraphicsCaps& caps = GetGraphicsCaps();
    const int32_t level = caps.direct3D11.featureLevelIndex;
    // Index 3 is level 10.0, as used for the rasterized stream above, so 2 is the nearest level
    // below it. CreateSkinObject then returns null, which callers have to expect.
    caps.direct3D11.featureLevelIndex = 2;
    EXPECT_EQ(device->CreateSkinObject(), nullptr);
    caps.direct3D11.featureLevelIndex = level;
}

} // namespace
