// A command list's instanced draw replayed through the OpenGL device on
// llvmpipe: the material's GLSL pass reads each copy's matrix from its
// per-instance block, the copies go to the device in batches of that block's
// size, and all hundred show in the picture.

#include "../materials/MaterialFixture.h"
#include "../mesh/MeshTestSupport.h"
#include "../mesh/OffscreenOpenGLTarget.h"
#include "../../terrain/GLSLTestShaders.h"

#include "gfx/camera/RenderCommandList.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "gfx/shaders/InstancingLayout.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "gfx/view/DrawNode.h"
#include "support/OpenGLTestDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

constexpr int32_t kSize = 100;
constexpr int32_t kGrid = 10;
// Smaller than the hundred copies on purpose, so that one draw has to be split.
constexpr int32_t kBlockCopies = 64;

// Both stages share one source and are told apart by the VERTEX and FRAGMENT defines. The array
// length is built from kBlockCopies, so the shader and the expected batch size cannot drift apart.
const std::string& InstancedProgram()
{
    static const std::string source =
        "#version 330\n"
        "#ifdef VERTEX\n"
        "in vec4 in_POSITION0;\n"
        "layout(std140) uniform BuiltinPerInstance { mat4 _InstanceMatrices[" +
        std::to_string(kBlockCopies) +
        "]; };\n"
        "void main() { gl_Position = _InstanceMatrices[gl_InstanceID] * vec4(in_POSITION0.xyz, 1.0); }\n"
        "#endif\n"
        "#ifdef FRAGMENT\n"
        "out vec4 fragColor;\n"
        "void main() { fragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n"
        "#endif\n";
    return source;
}

class InstancedCommandListOnOpenGLTest : public MaterialTest
{
protected:
    static void RegisterClassesWithMesh()
    {
        RegisterMaterialClasses();
        RegisterClass<Mesh>({43, "Mesh"});
    }
    void SetUp() override
    {
        // Skipping here leaves started false, so TearDown has nothing to undo.
        if (const std::string why = OpenGLUnavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        SetUpMaterialsWith(&RegisterClassesWithMesh);
        BeginOpenGLDeviceTest();
        // Set before the device is made: GoogleTest runs TearDown after a failed or skipped SetUp
        // too, and from here on there is state to undo.
        started = true;
        VertexFormatCache::Destroy();
        device = MakeOpenGLTestDevice();
        ASSERT_NE(device, nullptr);
        SetMainGraphicsDevice(device);
        SetThreadGraphicsDevice(device);
        ShaderGlobalState::Create();
        if (!GetGraphicsCaps().supportsInstancing)
            GTEST_SKIP() << "this context draws nothing instanced";
        CacheInstancingSupport();
        mesh = static_cast<Mesh*>(CreateObjectOfType(Mesh::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        // Clip space is 2 units over 100 pixels, so a side of 0.08 covers 4 pixels of each
        // 10-pixel cell.
        const float h = 0.04f;
        SetLayout(*mesh, 4, 1u << kVertexChannelPosition, kStream0);
        SetPositions(*mesh, {{-h, -h, 0}, {-h, h, 0}, {h, h, 0}, {h, -h, 0}});
        SetSections(*mesh, {{kTopologyTriangles, {0, 1, 2, 0, 2, 3}}});
        mesh->UpdateSectionVertexRange(0);
        mesh->UploadToGpu();
        shader = glsl_test::BuildGLSLShader("Instanced", InstancedProgram(), {});
        material = MakeMaterial(shader);
    }
    void TearDown() override
    {
        if (!started)
            return;
        // The list and the queue let go of what they recorded before the mesh, the shader passes
        // and the device are destroyed.
        list.ReleaseResources();
        queue.Clear();
        ResetCurrentInstancingLayout();
        // Shader and mesh are still null when SetUp stopped early.
        if (shader)
            RemoveShaderPasses(shader->GetInstanceId());
        if (mesh)
            DestroySceneObject(mesh);
        ShaderGlobalState::Destroy();
        // Both current-device pointers are cleared first, so neither is left pointing at a
        // destroyed device.
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
        DestroyOpenGLTestDevice(device);
        VertexFormatCache::Destroy();
        EndOpenGLDeviceTest();
        MaterialTest::TearDown();
    }

    // Centre of a cell in clip space: cell 0 gives -1 + 0.2 * 0.5 = -0.9, cell 9 gives 0.9.
    static float CellCentre(int32_t cell) { return -1.0f + (2.0f / kGrid) * (float(cell) + 0.5f); }
    // The same centre in pixels: cell 0 gives 5, cell 9 gives 95.
    static int32_t CellPixel(int32_t cell) { return cell * (kSize / kGrid) + kSize / kGrid / 2; }

    bool started = false;
    OpenGLDevice* device = nullptr;
    Mesh* mesh = nullptr;
    Shader* shader = nullptr;
    Material* material = nullptr;
    RenderCommandList list;
    DrawNodeQueue queue;
};

TEST_F(InstancedCommandListOnOpenGLTest, AHundredCopiesShowInTwoDrawCalls)
{
    std::vector<Matrix4x4> matrices(size_t(kGrid * kGrid));
    // The column is i % 10 and the row i / 10, so copy 64, the first of the second batch, sits in
    // column 4 of row 6.
    for (int32_t i = 0; i < kGrid * kGrid; ++i)
        matrices[size_t(i)].SetTranslate(Vector3(CellCentre(i % kGrid), CellCentre(i / kGrid), 0));
    list.AddDrawMeshInstanced(mesh, 0, material, 0, matrices.data(), int32_t(matrices.size()), nullptr);

    device->SetFrameStatsEnabled(true);
    OffscreenOpenGLTarget target(*device, kSize);
    // Zeroed after the target is set up and read before the pixels are fetched, so that only the
    // list's own draws count.
    device->GetCurrentFrameStats().counterBlock[kStatsDrawCalls] = 0;
    list.Prepare(*GetShaderGlobalState(), queue);
    list.Execute(*GetShaderGlobalState(), queue);
    const int32_t drawCalls = device->GetCurrentFrameStats().counterBlock[kStatsDrawCalls];
    const std::vector<uint8_t> pixels = target.Read();

    EXPECT_EQ(drawCalls, 2) << "64 copies, then 36";
    for (int32_t i = 0; i < kGrid * kGrid; ++i)
    {
        // Four bytes a pixel, row by row: copy 99 is sampled at pixel (95,95), byte (95 * 100 +
        // 95) * 4 = 38380.
        const uint8_t* p = &pixels[(size_t(CellPixel(i / kGrid)) * kSize + size_t(CellPixel(i % kGrid))) * 4];
        EXPECT_TRUE(p[0] == 255 && p[2] == 0) << "copy " << i << " is missing";
    }
    // Between the copies the clear colour stays.
    EXPECT_EQ(pixels[2], 255);
    // Pixel (0,0) lies outside the first quad, which covers pixels 3 to 6 both ways.
    EXPECT_EQ(pixels[0], 0);
}

} // namespace
