// A hundred copies of one quad drawn instanced through the OpenGL device on
// llvmpipe: an explicit instanced draw's renderable fills its node and its
// draw callback hands the copies to the device in batches of the per-instance
// block's size; every copy shows in the picture, one draw call per batch.

#include "../mesh/MeshTestSupport.h"
#include "../mesh/OffscreenOpenGLTarget.h"

#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/InstancingBuffer.h"
#include "gfx/opengl/GLSLProgram.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "gfx/transient/InstancedMeshRenderable.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/InstancingLayout.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "gfx/view/DrawNode.h"
#include "support/OpenGLTestDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr int32_t kSize = 100;
constexpr int32_t kGrid = 10;
constexpr int32_t kBlockCopies = 64;

// Copy i at the matrix of its cell, its colour from a per-copy array of the
// same block when the program reads one.
std::string InstancedProgram(bool tinted)
{
    return std::string("#version 330\n"
                       "#ifdef VERTEX\n"
                       "in vec4 in_POSITION0;\n"
                       "layout(std140) uniform BuiltinPerInstance { mat4 _InstanceMatrices[") +
           std::to_string(kBlockCopies) + "];" + (tinted ? " vec4 _Tint[" + std::to_string(kBlockCopies) + "];" : "") +
           " };\n"
           "out vec4 color;\n"
           "void main() {\n"
           "  gl_Position = _InstanceMatrices[gl_InstanceID] * in_POSITION0;\n" +
           (tinted ? "  color = _Tint[gl_InstanceID];\n" : "  color = vec4(1.0, 0.0, 0.0, 1.0);\n") +
           "}\n"
           "#endif\n"
           "#ifdef FRAGMENT\n"
           "in vec4 color;\n"
           "out vec4 fragColor;\n"
           "void main() { fragColor = color; }\n"
           "#endif\n";
}

class InstancedMeshOnOpenGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::string why = OpenGLUnavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        BeginOpenGLDeviceTest();
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        VertexFormatCache::Destroy();
        device = MakeOpenGLTestDevice();
        ASSERT_NE(device, nullptr);
        SetMainGraphicsDevice(device);
        SetThreadGraphicsDevice(device);
        if (!GetGraphicsCaps().supportsInstancing)
            GTEST_SKIP() << "this context draws nothing instanced";
        // A quad of 4 x 4 pixels about the origin.
        mesh = NewMesh("Quad");
        const float h = 0.04f;
        SetLayout(*mesh, 4, 1u << kVertexChannelPosition, kStream0);
        SetPositions(*mesh, {{-h, -h, 0}, {-h, h, 0}, {h, h, 0}, {h, -h, 0}});
        SetSections(*mesh, {{kTopologyTriangles, {0, 1, 2, 0, 2, 3}}});
        mesh->UpdateSectionVertexRange(0);
        mesh->ComputeSectionBounds(0);
        mesh->RebuildBoundsNoNotify();
        mesh->UploadToGpu();
        for (int32_t i = 0; i < kGrid * kGrid; ++i)
        {
            Matrix4x4 m;
            m.SetTranslate(Vector3(CellCentre(i % kGrid), CellCentre(i / kGrid), 0));
            matrices.push_back(m);
        }
    }
    void TearDown() override
    {
        queue.Clear();
        ResetCurrentInstancingLayout();
        GetSceneTransientList().Shrink(0);
        if (mesh)
            DeleteMesh(mesh);
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
        DestroyOpenGLTestDevice(device);
        VertexFormatCache::Destroy();
        EndOpenGLDeviceTest();
    }

    static float CellCentre(int32_t cell) { return -1.0f + (2.0f / kGrid) * (float(cell) + 0.5f); }

    // Draws the renderable's node with the program as the pass's; the pixels.
    // asRun: as a pass that draws instanced hands its nodes over, as a run.
    std::vector<uint8_t> Draw(GLSLProgram& program, InstancedMeshRenderable& renderable, bool asRun = false)
    {
        const DeviceProgramParameters* lists[6] = {nullptr, &program.GetParameters(), nullptr,
                                                    nullptr, nullptr, nullptr};
        NoteCurrentPassPrograms(lists, nullptr);
        const int32_t index = renderable.FillDrawNode(queue);
        EXPECT_GE(index, 0);
        device->SetFrameStatsEnabled(true);
        OffscreenOpenGLTarget target(*device, kSize);
        device->GetCurrentFrameStats().counterBlock[kStatsDrawCalls] = 0;
        device->SetProgram(&program);
        const uint32_t channels = 1u << kVertexChannelPosition;
        const DrawNode& node = queue.GetNode(uint32_t(index));
        if (asRun)
        {
            InstancingBuffer buffer;
            buffer.active = true;
            const BatchItem item = {uint32_t(index), 0};
            node.batchCallback(queue.nodes.data(), BatchDrawRequest{&item, 1, false, &buffer}, &channels);
        }
        else
            node.drawCallback(queue.nodes.data(), uint32_t(index), &channels, 0);
        drawCalls = device->GetCurrentFrameStats().counterBlock[kStatsDrawCalls];
        std::vector<uint8_t> pixels = target.Read();
        device->SetProgram(nullptr);
        return pixels;
    }
    static const uint8_t* Pixel(const std::vector<uint8_t>& pixels, int32_t x, int32_t y)
    {
        return &pixels[(size_t(y) * kSize + size_t(x)) * 4];
    }
    static int32_t CellPixel(int32_t cell) { return cell * (kSize / kGrid) + kSize / kGrid / 2; }

    InstancedMeshRenderable* Queue(ParameterSheet* sheet = nullptr)
    {
        DrawMeshInstanced(mesh, 0, 0, 0, false, 0, nullptr, matrices.data(), uint32_t(matrices.size()), sheet);
        TransientRenderableList& list = GetSceneTransientList();
        return static_cast<InstancedMeshRenderable*>(list.GetEntry(list.GetCount() - 1).renderable);
    }

    OpenGLDevice* device = nullptr;
    Mesh* mesh = nullptr;
    std::vector<Matrix4x4> matrices;
    DrawNodeQueue queue;
    int32_t drawCalls = 0;
};

TEST_F(InstancedMeshOnOpenGLTest, AHundredCopiesShowInTwoDrawCalls)
{
    const std::string source = InstancedProgram(false);
    GLSLPassInfo pass;
    GLSLProgram program(6, source.data(), source.size(), pass);
    ASSERT_TRUE(program.IsSupported());
    // The reflection knows the block holds per-copy values.
    ASSERT_EQ(program.GetParameters().GetConstantBuffers().size(), 1u);
    EXPECT_EQ(program.GetParameters().GetConstantBuffers()[0].kind, kConstantBufferPerInstance);

    InstancedMeshRenderable* renderable = Queue();
    ASSERT_NE(renderable, nullptr);
    EXPECT_EQ(GetSceneTransientList().GetCount(), 1u) << "one renderable for all copies";
    // Its bounds hold every copy.
    EXPECT_NEAR(renderable->GetWorldAABB().GetMax().x, CellCentre(kGrid - 1) + 0.04f, 1e-5f);
    EXPECT_NEAR(renderable->GetWorldAABB().GetMin().y, CellCentre(0) - 0.04f, 1e-5f);

    const std::vector<uint8_t> pixels = Draw(program, *renderable);
    EXPECT_EQ(drawCalls, 2) << "64 copies, then 36";
    int32_t shown = 0;
    for (int32_t i = 0; i < kGrid * kGrid; ++i)
    {
        const uint8_t* p = Pixel(pixels, CellPixel(i % kGrid), CellPixel(i / kGrid));
        if (p[0] == 255 && p[2] == 0)
            ++shown;
        else
            ADD_FAILURE() << "copy " << i << " is missing";
    }
    EXPECT_EQ(shown, kGrid * kGrid);
    // Between the copies the clear colour stays.
    const uint8_t* gap = Pixel(pixels, 0, 0);
    EXPECT_EQ(gap[0], 0);
    EXPECT_EQ(gap[2], 255);
}

// Drawn as a run of an instanced pass, as the render loop hands it over.
TEST_F(InstancedMeshOnOpenGLTest, PerCopyValuesOfTheCallersSheetReachEachCopy)
{
    const std::string source = InstancedProgram(true);
    GLSLPassInfo pass;
    GLSLProgram program(6, source.data(), source.size(), pass);
    ASSERT_TRUE(program.IsSupported());
    // Odd copies green, even ones white; the caller's later change is not seen.
    std::vector<Vector4> tints;
    for (int32_t i = 0; i < kGrid * kGrid; ++i)
        tints.push_back(i % 2 ? Vector4(0, 1, 0, 1) : Vector4(1, 1, 1, 1));
    ParameterSheet sheet(MemoryCategory::Temporary);
    sheet.SetArray(ShaderPropertyName("_Tint"), kPropertyVector, tints.data(), 16, uint32_t(tints.size()));
    InstancedMeshRenderable* renderable = Queue(&sheet);
    sheet.SetArray(ShaderPropertyName("_Tint"), kPropertyVector, nullptr, 16, uint32_t(tints.size()));

    const std::vector<uint8_t> pixels = Draw(program, *renderable, true);
    for (int32_t i : {0, 1, 63, 64, 65, 99})
    {
        const uint8_t* p = Pixel(pixels, CellPixel(i % kGrid), CellPixel(i / kGrid));
        EXPECT_EQ(p[0], i % 2 ? 0 : 255) << i;
        EXPECT_EQ(p[1], 255) << i;
    }
}

} // namespace
