// Runs of mesh nodes drawn instanced by the batch callback: on the recording
// device one draw per copy group, batches of the pass's per-instance room, and
// nodes whose own values cannot be merged drawn alone; on llvmpipe every copy
// of a run that changes section at each node where its matrix puts it.

#include "MeshTestSupport.h"
#include "OffscreenOpenGLTarget.h"

#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/InstancingBuffer.h"
#include "gfx/mesh/MeshDrawCallbacks.h"
#include "gfx/mesh/MeshDrawData.h"
#include "gfx/mesh/MeshInstancedDraw.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/InstancingLayout.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/opengl/GLSLProgram.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "gfx/view/DrawNode.h"
#include "support/OpenGLTestDevice.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Gives each test a square of two one-triangle sections, a draw record made from it, and a current
// pass with room for four copies. The capability flag and the current instancing layout outlive a
// test, so TearDown puts the first back and resets the second.
class MeshInstancedDrawTest : public MeshOnRecordingDeviceTest
{
protected:
    void SetUp() override
    {
        MeshOnRecordingDeviceTest::SetUp();
        // The names are shared by the whole process, so they are made only if no earlier test has
        // done so.
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        savedInstancing = GetGraphicsCaps().supportsInstancing;
        GetGraphicsCaps().supportsInstancing = true;
        // Runs after each change of the flag, here and in TearDown, so that the cached answer
        // follows it.
        CacheInstancingSupport();
        SetLayout(*mesh, 4, 1u << kVertexChannelPosition, kStream0);
        SetPositions(*mesh, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}});
        SetSections(*mesh, {{kTopologyTriangles, {0, 1, 2}}, {kTopologyTriangles, {0, 2, 3}}});
        mesh->UploadToGpu();
        MeshDrawData::Init(record, *mesh, nullptr, 0, nullptr, nullptr);
        // The pass reads four copies' matrices and tints per draw.
        const int32_t block = parameters.AddConstantBuffer(kPerInstanceBufferName, 320, 0, kConstantBufferPerInstance);
        // Four float matrices of 64 bytes take bytes 0 to 255. The tints therefore start at 256,
        // and four of 16 bytes end exactly at the block's 320.
        parameters.AddMatrixParam(kInstanceObjectToWorldName, 0, 4, kValueTypeFloat, 4, 4, block,
                                  kValueParameterMatrix, nullptr);
        parameters.AddVectorParam("_Tint", 256, 4, kValueTypeFloat, 4, block, nullptr);
        parameters.Finalize();
        // Slot 1 alone carries parameters. Noting the lists makes this pass's layout the current
        // one, which is where the batch callback's room of four comes from.
        const DeviceProgramParameters* lists[6] = {nullptr, &parameters, nullptr, nullptr, nullptr, nullptr};
        NoteCurrentPassPrograms(lists, nullptr);
        buffer.active = true;
    }
    void TearDown() override
    {
        // Released before the base fixture takes down what the record was made from.
        MeshDrawData::Release(record);
        ResetCurrentInstancingLayout();
        GetGraphicsCaps().supportsInstancing = savedInstancing;
        CacheInstancingSupport();
        MeshOnRecordingDeviceTest::TearDown();
    }
    // Makes nodes that can be merged: they share the record, callback and draw key and differ in
    // their translation along x. Each item pairs a node's index with the section that the callback
    // picks for it, by default section 0 for all of them.
    void MakeNodes(size_t count, uint32_t (*section)(size_t) = [](size_t) { return 0u; })
    {
        nodes.assign(count, DrawNode{});
        items.clear();
        for (size_t i = 0; i < count; ++i)
        {
            DrawNode& node = nodes[i];
            node.customData = &record;
            node.drawFlags = kDrawNodeCombinable | kDrawNodeNotStaticBatched;
            node.drawCallback = &MeshDrawCallback;
            node.meshDrawKey = int32_t(mesh->GetDrawKey());
            node.worldMatrix.SetTranslate(Vector3(float(i), 0, 0));
            items.push_back({uint32_t(i), section(i)});
        }
    }
    // Returns the draws of this call alone, since the recorded calls are cleared first. Without
    // the instancing buffer in the request the same nodes go through the path that is not
    // instanced.
    size_t Draw(bool instanced = true)
    {
        device.ClearCalls();
        uint32_t mask = 1u << kVertexChannelPosition;
        const BatchDrawRequest request = {items.data(), int32_t(items.size()), false, instanced ? &buffer : nullptr};
        MeshDrawBatchCallback(nodes.data(), request, &mask);
        return device.Count("DrawBuffers");
    }

    MeshDrawData record{};
    DeviceProgramParameters parameters;
    InstancingBuffer buffer;
    std::vector<DrawNode> nodes;
    std::vector<BatchItem> items;
    bool savedInstancing = false;
};

TEST_F(MeshInstancedDrawTest, ARunDrawsOneCallPerCopyGroupWithinBatchesOfThePassRoom)
{
    MakeNodes(10);
    EXPECT_EQ(Draw(), 3u) << "4, 4 and 2 copies";
    EXPECT_EQ(Draw(false), 10u) << "a pass that is not instanced draws each node";

    // Alternating sections: a draw per node, batches still of four.
    MakeNodes(6, [](size_t i) { return uint32_t(i % 2); });
    // A copy group needs neighbours with the same section. The order 0, 1, 0, 1, 0, 1 has none, so
    // every group holds one copy even though the nodes share batches.
    EXPECT_EQ(Draw(), 6u);

    // A node with a texture of its own is drawn alone; the others go instanced.
    MakeNodes(5);
    ParameterSheet own(MemoryCategory::Temporary);
    own.SetTexture(ShaderPropertyName("_MainTex"), 3, 2, 0);
    nodes[2].propertyBlock = &own;
    // Nodes 0, 1, 3 and 4 still fill one batch around the lone node 2. Were the run cut there, the
    // count would be 3: two copies, one node, two copies.
    EXPECT_EQ(Draw(), 2u) << "the alone node, then 4 copies in one batch";
}

// Sets up a real OpenGL device and a mesh whose two sections are told apart by where they leave
// pixels. A skip returns from SetUp early but TearDown still runs, so TearDown checks mesh and
// device before it touches them.
class MeshInstancedRunOnOpenGLTest : public ::testing::Test
{
protected:
    static constexpr int32_t kSize = 100;
    // 100 pixels over 10 cells gives cells of 10 by 10 pixels.
    static constexpr int32_t kGrid = 10;

    void SetUp() override
    {
        if (const std::string why = OpenGLUnavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        BeginOpenGLDeviceTest();
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        // Declarations cached in the formats belong to the device that made them, so none may
        // carry over from an earlier test.
        VertexFormatCache::Destroy();
        device = MakeOpenGLTestDevice();
        ASSERT_NE(device, nullptr);
        SetMainGraphicsDevice(device);
        SetThreadGraphicsDevice(device);
        CacheInstancingSupport();
        if (!GetGraphicsCaps().supportsInstancing)
            GTEST_SKIP() << "this context draws nothing instanced";
        // An 8-pixel square cut along its falling diagonal into two sections.
        mesh = NewMesh("Halves");
        // Clip space is 2 units wide over 100 pixels, so 0.08 is 4 pixels to each side of the
        // centre.
        const float h = 0.08f;
        SetLayout(*mesh, 4, 1u << kVertexChannelPosition, kStream0);
        SetPositions(*mesh, {{-h, -h, 0}, {-h, h, 0}, {h, h, 0}, {h, -h, 0}});
        SetSections(*mesh, {{kTopologyTriangles, {0, 1, 3}}, {kTopologyTriangles, {1, 2, 3}}});
        mesh->UploadToGpu();
        MeshDrawData::Init(record, *mesh, nullptr, 0, nullptr, nullptr);
    }
    void TearDown() override
    {
        // Null when SetUp skipped before making the mesh, in which case the record was not
        // initialised either. The record is released while its mesh still exists.
        if (mesh)
        {
            MeshDrawData::Release(record);
            DeleteMesh(mesh);
        }
        ResetCurrentInstancingLayout();
        if (device)
        {
            // Both device pointers are cleared before the device they name is destroyed.
            SetThreadGraphicsDevice(nullptr);
            SetMainGraphicsDevice(nullptr);
            DestroyOpenGLTestDevice(device);
            EndOpenGLDeviceTest();
        }
        VertexFormatCache::Destroy();
    }
    // Clip-space centre of a cell along either axis: cell 0 gives -0.9 and cell 9 gives 0.9, which
    // are pixels 5 and 95.
    static float CellCentre(int32_t cell) { return -1.0f + (2.0f / kGrid) * (float(cell) + 0.5f); }

    OpenGLDevice* device = nullptr;
    Mesh* mesh = nullptr;
    MeshDrawData record{};
};

// Twenty nodes alternating between the halves: twenty draws in one batch, each
// starting at its own copy, so each half lands in its node's cell.
TEST_F(MeshInstancedRunOnOpenGLTest, EachCopyOfARunOfAlternatingSectionsLandsInItsCell)
{
    // gl_InstanceID starts from 0 in every draw, so the offset has to say where a draw's copies
    // begin in the array. Without it all twenty one-copy draws would read matrix 0 and land in the
    // same cell.
    const char* source = "#version 330\n"
                         "#ifdef VERTEX\n"
                         "in vec4 in_POSITION0;\n"
                         "layout(std140) uniform BuiltinPerInstance { mat4 _InstanceMatrices[64]; };\n"
                         "uniform float _InstanceOffset;\n"
                         "void main() {\n"
                         "  gl_Position = _InstanceMatrices[int(_InstanceOffset) + gl_InstanceID] * in_POSITION0;\n"
                         "}\n"
                         "#endif\n"
                         "#ifdef FRAGMENT\n"
                         "out vec4 fragColor;\n"
                         "void main() { fragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n"
                         "#endif\n";
    GLSLPassInfo pass;
    GLSLProgram program(6, source, std::strlen(source), pass);
    ASSERT_TRUE(program.IsSupported());
    const DeviceProgramParameters* lists[6] = {nullptr, &program.GetParameters(), nullptr, nullptr, nullptr, nullptr};
    NoteCurrentPassPrograms(lists, nullptr);
    // The room follows the length of the matrix array in the shader. 64 is more than the twenty
    // nodes, so the run fits one batch and the offsets climb through it.
    ASSERT_EQ(GetCurrentInstancingLayout().maxInstances, 64u);

    constexpr int32_t kNodes = 20;
    std::vector<DrawNode> nodes(kNodes, DrawNode{});
    std::vector<BatchItem> items;
    for (int32_t i = 0; i < kNodes; ++i)
    {
        nodes[size_t(i)].customData = &record;
        nodes[size_t(i)].drawFlags = kDrawNodeCombinable | kDrawNodeNotStaticBatched;
        nodes[size_t(i)].drawCallback = &MeshDrawCallback;
        nodes[size_t(i)].meshDrawKey = int32_t(mesh->GetDrawKey());
        // Column is i % 10 and row is i / 10: node 13 goes to column 3, row 1, centred at (-0.3,
        // -0.7).
        nodes[size_t(i)].worldMatrix.SetTranslate(Vector3(CellCentre(i % kGrid), CellCentre(i / kGrid), 0));
        items.push_back({uint32_t(i), uint32_t(i % 2)});
    }
    std::vector<uint8_t> pixels;
    {
        OffscreenOpenGLTarget target(*device, kSize);
        device->SetProgram(&program);
        InstancingBuffer buffer;
        buffer.active = true;
        uint32_t mask = 1u << kVertexChannelPosition;
        MeshDrawBatchCallback(nodes.data(), BatchDrawRequest{items.data(), kNodes, false, &buffer}, &mask);
        pixels = target.Read();
        // The program is a local of this test, so the device lets go of it before it is destroyed.
        device->SetProgram(nullptr);
    }

    // Looks at the red byte of a pixel, four bytes to a pixel and kSize pixels to a row.
    const auto red = [&](int32_t x, int32_t y) { return pixels[(size_t(y) * kSize + size_t(x)) * 4] == 255; };
    for (int32_t i = 0; i < kNodes; ++i)
    {
        const int32_t x = (i % kGrid) * (kSize / kGrid), y = (i / kGrid) * (kSize / kGrid);
        // The lower left half is section 0's, the upper right section 1's.
        EXPECT_EQ(red(x + 2, y + 2), i % 2 == 0) << "copy " << i;
        // The square covers pixels 1 to 8 of its cell and its diagonal runs where x + y = 10. The
        // centre of pixel (2, 2) sums to 5 and that of (7, 7) to 15, so the two probes lie on
        // opposite sides. Checking both catches a wrong section as well as a misplaced copy.
        EXPECT_EQ(red(x + 7, y + 7), i % 2 == 1) << "copy " << i;
    }
}

} // namespace

