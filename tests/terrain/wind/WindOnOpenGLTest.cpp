// The wind of a wind source reaching a shader: a quad whose renderer carries a
// wind driver is drawn through the OpenGL device on llvmpipe by a program that
// offsets its vertices by the wind vector, and its pixels move with the wind.

#include "../TerrainSceneOnOpenGL.h"

#include "gfx/camera/CullCompletion.h"
#include "gfx/materials/Material.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/opengl/GLSLProgram.h"
#include "gfx/shaders/ParameterSheet.h"
#include "math/Color.h"
#include "object/MessageRegistry.h"
#include "terrain/wind/RendererWindDriver.h"
#include "terrain/wind/WindManager.h"
#include "terrain/wind/WindSource.h"

#include <cmath>
#include <string>

namespace
{

constexpr int32_t kSurface = kTerrainSceneSurface;

// Clip space straight from the mesh, shifted by the wind vector's x and y.
const char* const kWindProgram = "#version 330\n"
                                 "#ifdef VERTEX\n"
                                 "uniform vec4 _WindVector;\n"
                                 "in vec4 in_POSITION0;\n"
                                 "void main() {\n"
                                 "  gl_Position = vec4(in_POSITION0.xy + _WindVector.xy, 0.0, 1.0);\n"
                                 "}\n"
                                 "#endif\n"
                                 "#ifdef FRAGMENT\n"
                                 "out vec4 fragColor;\n"
                                 "void main() { fragColor = vec4(1.0); }\n"
                                 "#endif\n";

class WindOnOpenGLTest : public TerrainSceneOnOpenGLTest
{
protected:
    void SetUp() override
    {
        TerrainSceneOnOpenGLTest::SetUp();
        if (!device)
            return;
        // The driver's handler of the draw message, as the class hooks install it.
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        RendererWindDriver::InitClass();
        GetMessageRegistry().BuildHandlerBits();
        CreateWindManager();
    }
    void TearDown() override
    {
        if (device)
        {
            DestroyWindManager();
            ActiveWindSourceList::Destroy();
            GetMessageRegistry().Clear();
        }
        TerrainSceneOnOpenGLTest::TearDown();
    }

    // The renderer's node drawn with the wind program and read back. The OpenGL
    // device takes no per-draw sheet yet, so the renderer's sheet is packed
    // into the program's values directly, as a pass would pack its values.
    std::vector<uint8_t> Draw(RigidMeshRenderer& renderer)
    {
        EXPECT_GE(renderer.AddDrawNode(queue, 0.0f), 0);
        return DrawQueueWith(kWindProgram, renderer.GetPropertySheet());
    }
    // The lit columns of the middle row.
    static std::pair<int32_t, int32_t> LitColumns(const std::vector<uint8_t>& pixels)
    {
        int32_t first = -1, last = -1;
        const int32_t y = kSurface / 2;
        for (int32_t x = 0; x < kSurface; ++x)
            if (pixels[size_t(y * kSurface + x) * 4] > 128)
            {
                if (first < 0)
                    first = x;
                last = x;
            }
        return {first, last};
    }
};

TEST_F(WindOnOpenGLTest, TheWindOfASourceMovesTheVerticesOfAWindDrivenRenderer)
{
    // A quad of clip-space half width 0.25 around the origin: pixels 12 to 19.
    Mesh* quad = Make<Mesh>();
    const Vector3 corners[4] = {Vector3(-0.25f, -0.5f, 0), Vector3(0.25f, -0.5f, 0), Vector3(0.25f, 0.5f, 0),
                                Vector3(-0.25f, 0.5f, 0)};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    quad->SetVertices(corners, 4);
    quad->SetSectionIndicesFromUInt16(indices, 6, 0, kTopologyTriangles, true);
    Entity* tree = MakeEntity(Vector3());
    auto* holder = Make<MeshHolder>();
    tree->AddComponent(holder);
    auto* renderer = Make<RigidMeshRenderer>();
    tree->AddComponent(renderer);
    holder->SetMesh(quad);
    auto* material = Make<Material>();
    material->Reset();
    renderer->SetMaterialCount(1);
    renderer->SetMaterialNoNotify(material->GetInstanceId(), 0);
    auto* driver = Make<RendererWindDriver>();
    tree->AddComponent(driver);
    tree->Activate();

    MessageData data;
    renderer->SendMessageToEntity(kWillRenderObjectMessage, data);
    ASSERT_NE(renderer->GetPropertySheet(), nullptr);
    const std::pair<int32_t, int32_t> calm = LitColumns(Draw(*renderer));
    EXPECT_EQ(calm, (std::pair<int32_t, int32_t>{12, 19}));

    // Wind along world x (a source turned a quarter about y), half a clip unit strong.
    const float h = std::sqrt(0.5f);
    auto* source = Make<WindSource>();
    source->mainStrength = 0.5f;
    source->pulseMagnitude = 0.0f;
    Entity* fan = Make<Entity>();
    auto* fanTransform = Make<Transform>();
    fan->AddComponent(fanTransform);
    fanTransform->SetLocalRotation(Quaternion(0, h, 0, h));
    fan->AddComponent(source);
    fan->Activate();
    entities.push_back(fan);
    ASSERT_TRUE(source->IsListed());

    renderer->SendMessageToEntity(kWillRenderObjectMessage, data);
    const ParameterSheet* sheet = renderer->GetPropertySheet();
    const Vector4 wind = sheet->GetVector(sheet->FindPosition(kPropertyVector, GetWindVectorPropertyId()));
    EXPECT_NEAR(wind.x, 0.5f, 1e-6f);
    EXPECT_NEAR(wind.y, 0.0f, 1e-6f);
    const std::pair<int32_t, int32_t> windy = LitColumns(Draw(*renderer));
    EXPECT_EQ(windy, (std::pair<int32_t, int32_t>{20, 27}));
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
}

} // namespace
