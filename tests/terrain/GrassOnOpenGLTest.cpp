// Grass of a terrain culled by a camera's terrain pass and drawn through the
// OpenGL device on llvmpipe: the patches within the detail distance show their
// green and red blades (two kinds drawn from the one atlas), those beyond it
// nothing. The mode shaders are the project's
// own or, where the project has none, the built-in resources file's.

#include "BuiltinShadersMount.h"
#include "GLSLTestShaders.h"
#include "TerrainSceneOnOpenGL.h"

#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/view/DrawNode.h"
#include "support/LogCapture.h"
#include "terrain/DetailRenderer.h"
#include "terrain/DetailShaders.h"
#include "terrain/TerrainDetailData.h"

namespace
{

using namespace glsl_test;

constexpr const char* kGrassProgram = R"(#version 330
#ifdef VERTEX
uniform mat4 _ProgramMVP;
in vec4 in_POSITION0;
in vec2 in_TEXCOORD0;
out vec2 uv;
void main() { uv = in_TEXCOORD0; gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0); }
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
in vec2 uv;
out vec4 fragColor;
void main() { fragColor = vec4(textureLod(_MainTex, uv, 0.0).rgb, 1.0); }
#endif
)";

// The parameter: the mode shaders come from the built-in resources file.
class GrassOnOpenGLTest : public TerrainSceneOnOpenGLTest, public ::testing::WithParamInterface<bool>
{
protected:
    void TearDown() override
    {
        if (device)
        {
            for (Entity* entity : entities)
                DestroyEntityWithComponents(entity);
            entities.clear();
            SetManager(kGraphicsOptionsSlot, nullptr);
            builtin.CollectShaders(shaders);
        }
        TerrainSceneOnOpenGLTest::TearDown();
        builtin.Unmount();
    }
    BuiltinShadersMount builtin;
};

TEST_P(GrassOnOpenGLTest, BladesWithinTheDetailDistanceAreDrawnAndNoneBeyond)
{
    auto* options = Make<GraphicsOptions>();
    SetManager(kGraphicsOptionsSlot, options);
    StoredProperty mainTex;
    mainTex.name = kDetailAtlasProperty;
    mainTex.description = kDetailAtlasProperty;
    mainTex.kind = 4;
    mainTex.textureDefault.name = "white";
    mainTex.textureDefault.dimension = 2;
    if (GetParam())
        builtin.Mount();
    else
    {
        for (const char* name : kDetailShaderNames)
        {
            Shader* shader = BuildGLSLShader(name, kGrassProgram, {mainTex});
            shaders.push_back(shader->GetInstanceId());
            options->GetShaderTable().entries[shader->GetInstanceId()] = String(name);
        }
        options->GetShaderTable().RebuildNameIndex();
    }

    auto* data = Make<TerrainAsset>();
    data->GetHeightmap().SetResolution(33);
    data->GetHeightmap().SetSize(Vector3(64, 8, 64));
    TerrainDetailData& detail = data->GetDetailData();
    DetailKind kind;
    kind.texture = Solid(PackedColor(0, 255, 0, 255))->GetInstanceId();
    kind.renderMode = kDetailWavingGrass;
    kind.minWidth = kind.maxWidth = 4.0f;
    kind.minHeight = kind.maxHeight = 8.0f;
    detail.prototypes.PushBack(kind);
    // A second kind of the same mode with its own texture: the mode's one
    // material draws both from the atlas.
    kind.texture = Solid(PackedColor(255, 0, 0, 255))->GetInstanceId();
    detail.prototypes.PushBack(kind);
    // 4 x 4 patches of 16 units, two blades of each kind a sample.
    ASSERT_TRUE(detail.SetResolution(4, 4));
    const std::vector<int32_t> densities(16 * 16, 2);
    detail.SetDetailLayer(0, 0, 16, 16, 0, densities.data());
    detail.SetDetailLayer(0, 0, 16, 16, 1, densities.data());

    Entity* ground = MakeEntity(Vector3(0, 0, 0));
    auto* terrain = Make<Terrain>();
    terrain->Reset();
    terrain->drawFlags = kTerrainDrawDetails;
    terrain->detailObjectDistance = 40.0f;
    terrain->SetTerrainData(data->GetInstanceId());
    ground->AddComponent(terrain);
    auto* camera = Make<Camera>();
    camera->Reset();
    Entity* eye = MakeEntity(Vector3(0, 4, -10));
    eye->GetComponent<Transform>()->SetLocalEulerAngles(Vector3(0, 45, 0), kRotationZXY);
    eye->AddComponent(camera);

    LogCapture log;
    CullingParameters parameters;
    parameters.cullingMask = ~0u;
    GetTerrainModule()->CullAndRender(camera, parameters);
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
    TransientRenderableList* list = FindCameraTransientList(camera);
    ASSERT_NE(list, nullptr);
    ASSERT_GT(list->GetCount(), 0u);

    // A front view: x 0..64 across the surface, y 0..16 up it.
    BeginFrontView(0.0f, 64.0f, 16.0f);
    // The built-in programs tint by the vertex colour and cut at the detail
    // distance the renderer's sheet gives.
    const uint32_t channels = kDetailProgramChannels;
    for (uint32_t i = 0; i < list->GetCount(); ++i)
    {
        auto* grass = static_cast<TransientMeshRenderable*>(list->GetEntry(i).renderable);
        auto* material = static_cast<Material*>(FindLiveObject(grass->GetMaterialRef(0)));
        ASSERT_NE(material, nullptr);
        EXPECT_STREQ(material->GetShader()->GetShaderName().c_str(), kDetailShaderNames[kDetailWavingGrass]);
        const uint32_t node = queue.GetNodeCount();
        ASSERT_GE(grass->FillDrawNode(queue), 0);
        ASSERT_NE(material->ApplyPass(0, *GetShaderGlobalState(), 0, true), nullptr);
        if (const auto* sheet = static_cast<const ParameterSheet*>(queue.GetNode(node).propertyBlock))
            device->ApplyProgramValues(*sheet);
        device->SetWorldMatrix(queue.GetNode(node).worldMatrix);
        queue.GetNode(node).drawCallback(queue.nodes.data(), node, &channels, 0);
    }
    device->EndFrame();
    std::vector<uint8_t> pixels(size_t(kTerrainSceneSurface) * kTerrainSceneSurface * 4);
    ASSERT_TRUE(device->ReadPixelsRGBA8(0, 0, kTerrainSceneSurface, kTerrainSceneSurface, pixels.data()));
    queue.Clear();
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);

    // Pixel column c covers x 2c to 2c + 2, row r covers y r / 2.
    int nearGreen = 0, nearRed = 0, farGreen = 0;
    for (int32_t y = 0; y < 16; ++y)
    {
        for (int32_t x = 2; x <= 6; ++x)
        {
            // The built-in programs shade a blade's foot by its grey vertex colour.
            const std::vector<int> p = At(pixels, x, y);
            nearGreen += GetParam() ? p[0] == 0 && p[2] == 0 && p[1] >= 150 : p == std::vector<int>{0, 255, 0};
            nearRed += GetParam() ? p[1] == 0 && p[2] == 0 && p[0] >= 150 : p == std::vector<int>{255, 0, 0};
        }
        for (int32_t x = 28; x < 32; ++x)
            farGreen += At(pixels, x, y) != std::vector<int>{0, 0, 0};
    }
    EXPECT_GT(nearGreen, 10);
    EXPECT_GT(nearRed, 10);
    EXPECT_EQ(farGreen, 0);
    // Above the blades the clear colour stays.
    for (int32_t x = 0; x < 32; ++x)
        EXPECT_EQ(At(pixels, x, 24), (std::vector<int>{0, 0, 0})) << x;
}

INSTANTIATE_TEST_SUITE_P(ModeShaders, GrassOnOpenGLTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "FromBuiltinFile" : "FromProject"; });

} // namespace
