// A terrain and a camera in a scene: the camera's cull runs the terrain pass,
// its fourth renderer list holds the patches, and they are drawn through the
// OpenGL device on llvmpipe and read back.

#include "TerrainSceneOnOpenGL.h"

#include "app/FatalError.h"
#include "app/SharedOperations.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/CameraCull.h"
#include "gfx/camera/culling/CullingParameters.h"
#include "gfx/opengl/GLSLProgram.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/view/CameraManager.h"
#include "math/Color.h"
#include "object/Entity.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/transform/Transform.h"
#include "support/FixedDisplay.h"
#include "support/OpenGLTestDevice.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainMaterialState.h"
#include "terrain/TerrainModule.h"

#include <string>

namespace
{

constexpr int32_t kSurface = kTerrainSceneSurface;

// The test material's program: a top view of the 32 x 32 terrain placed at
// (8, 0, 8), which fills the middle of the surface; white fragments.
const char* const kTopViewProgram =
    "#version 330\n"
    "#ifdef VERTEX\n"
    "in vec4 in_POSITION0;\n"
    "void main() {\n"
    "  vec3 p = in_POSITION0.xyz + vec3(8.0, 0.0, 8.0);\n"
    "  gl_Position = vec4((p.x - 24.0) / 32.0, (p.z - 24.0) / 32.0, 0.0, 1.0);\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "out vec4 fragColor;\n"
    "void main() { fragColor = vec4(1.0); }\n"
    "#endif\n";

// A side view of the same terrain: x across, heights 0 to 8 upwards from the
// middle of the surface.
const char* const kSideViewProgram =
    "#version 330\n"
    "#ifdef VERTEX\n"
    "in vec4 in_POSITION0;\n"
    "void main() {\n"
    "  vec3 p = in_POSITION0.xyz + vec3(8.0, 0.0, 8.0);\n"
    "  gl_Position = vec4((p.x - 24.0) / 32.0, p.y / 8.0 - 0.5, 0.5, 1.0);\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "out vec4 fragColor;\n"
    "void main() { fragColor = vec4(1.0); }\n"
    "#endif\n";

class TerrainModuleOnOpenGLTest : public TerrainSceneOnOpenGLTest
{
protected:
    void SetUp() override
    {
        TerrainSceneOnOpenGLTest::SetUp();
        TerrainMaterialState::GetTestPassMaterial() = 1;
    }
    void TearDown() override
    {
        TerrainMaterialState::GetTestPassMaterial() = 0;
        TerrainSceneOnOpenGLTest::TearDown();
    }

    // The camera's fourth renderer list as its cull sees it, drawn with the
    // test program and read back.
    std::vector<uint8_t> DrawCameraList(Camera* camera, const char* program = kTopViewProgram)
    {
        TransientRenderableList* list = GetCameraCullHooks().cameraTransientList(camera);
        EXPECT_NE(list, nullptr);
        if (!list)
            return std::vector<uint8_t>(size_t(kSurface) * kSurface * 4);
        for (uint32_t i = 0; i < list->GetCount(); ++i)
            EXPECT_GE(static_cast<TransientRenderable*>(list->GetEntry(i).renderable)->FillDrawNode(queue),
                      0);
        return DrawQueueWith(program);
    }

    static bool Lit(const std::vector<uint8_t>& pixels, int32_t x, int32_t y)
    {
        return pixels[size_t(y * kSurface + x) * 4] > 128;
    }
};

TEST_F(TerrainModuleOnOpenGLTest, ACamerasCullDrawsTheTerrainWhereItsSilhouetteIs)
{
    auto* data = static_cast<TerrainAsset*>(
        CreateObjectOfType(TerrainAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    Heightmap& map = data->GetHeightmap();
    map.SetResolution(33);
    map.SetSize(Vector3(32, 8, 32));
    Entity* ground = MakeEntity(Vector3(8, 0, 8));
    auto* terrain = Make<Terrain>();
    terrain->Reset();
    terrain->SetTerrainData(data->GetInstanceId());
    ground->AddComponent(terrain);
    auto* camera = Make<Camera>();
    camera->Reset();
    MakeEntity(Vector3(24, 40, 24))->AddComponent(camera);

    CullingParameters parameters;
    parameters.cullingMask = ~0u;
    GetTerrainModule()->CullAndRender(camera, parameters);
    const std::vector<uint8_t> pixels = DrawCameraList(camera);
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
    // The terrain covers pixels 8 to 23 of both axes; the clear colour is left elsewhere.
    int32_t inside = 0, outside = 0;
    for (int32_t y = 0; y < kSurface; ++y)
        for (int32_t x = 0; x < kSurface; ++x)
        {
            const bool within = x >= 9 && x <= 22 && y >= 9 && y <= 22;
            const bool beyond = x < 7 || x > 24 || y < 7 || y > 24;
            inside += within && Lit(pixels, x, y);
            outside += beyond && Lit(pixels, x, y);
        }
    EXPECT_EQ(inside, 14 * 14);
    EXPECT_EQ(outside, 0);

    // After the camera has drawn, its list is empty; the next cull fills it again.
    camera->ClearTransientRenderList(0);
    EXPECT_EQ(GetCameraCullHooks().cameraTransientList(camera)->GetCount(), 0u);
    GetTerrainModule()->CullAndRender(camera, parameters);
    EXPECT_GT(GetCameraCullHooks().cameraTransientList(camera)->GetCount(), 0u);
}

// Heights set with a delayed level-of-detail update show at the next draw,
// before their patch errors are recomputed.
TEST_F(TerrainModuleOnOpenGLTest, ADelayedHeightEditIsDrawnAtTheNextFrame)
{
    auto* data = static_cast<TerrainAsset*>(
        CreateObjectOfType(TerrainAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    Heightmap& map = data->GetHeightmap();
    map.SetResolution(33);
    map.SetSize(Vector3(32, 8, 32));
    Entity* ground = MakeEntity(Vector3(8, 0, 8));
    auto* terrain = Make<Terrain>();
    terrain->Reset();
    terrain->SetTerrainData(data->GetInstanceId());
    ground->AddComponent(terrain);
    auto* camera = Make<Camera>();
    camera->Reset();
    MakeEntity(Vector3(24, 40, 24))->AddComponent(camera);
    CullingParameters parameters;
    parameters.cullingMask = ~0u;
    // Lit pixels in the upper part of the side view: heights above 6.
    auto high = [](const std::vector<uint8_t>& pixels)
    {
        int32_t count = 0;
        for (int32_t y = kSurface * 5 / 8; y < kSurface; ++y)
            for (int32_t x = 0; x < kSurface; ++x)
                count += Lit(pixels, x, y);
        return count;
    };

    GetTerrainModule()->CullAndRender(camera, parameters);
    EXPECT_EQ(high(DrawCameraList(camera, kSideViewProgram)), 0);
    camera->ClearTransientRenderList(0);

    std::vector<float> top(8 * 8, 1.0f);
    map.SetHeights(12, 12, 8, 8, top.data(), true);
    GetTerrainModule()->CullAndRender(camera, parameters);
    EXPECT_GT(high(DrawCameraList(camera, kSideViewProgram)), 0);
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
}

} // namespace
