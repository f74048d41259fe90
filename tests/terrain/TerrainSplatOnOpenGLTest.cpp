// A terrain with two splat layers drawn through the OpenGL device on llvmpipe
// with its own pass and base-map materials: near patches blend the layer
// textures by the alpha map, patches beyond the base-map distance show the
// generated base map.

#include "GLSLTestShaders.h"
#include "TerrainSceneOnOpenGL.h"

#include "app/SharedOperations.h"
#include "app/settings/ApplicationSettings.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/CameraCull.h"
#include "gfx/camera/culling/CullingParameters.h"
#include "gfx/materials/Material.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/textures/Texture.h"
#include "gfx/textures/Texture2D.h"
#include "gfx/view/CameraManager.h"
#include "images/TextureFormat.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/transform/Transform.h"
#include "support/FixedDisplay.h"
#include "support/LogCapture.h"
#include "support/OpenGLTestDevice.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainMaterialState.h"
#include "terrain/TerrainModule.h"

#include <string>

namespace
{

using namespace glsl_test;

// A top view of the 64 x 64 terrain filling the surface; uv runs over the terrain.
const char* const kVertexPart = "#version 330\n"
                                "#ifdef VERTEX\n"
                                "in vec4 in_POSITION0;\n"
                                "out vec2 uv;\n"
                                "void main() {\n"
                                "  uv = in_POSITION0.xz / 64.0;\n"
                                "  gl_Position = vec4(in_POSITION0.x / 32.0 - 1.0, in_POSITION0.z / 32.0 - 1.0, 0.0, 1.0);\n"
                                "}\n"
                                "#endif\n"
                                "#ifdef FRAGMENT\n"
                                "in vec2 uv;\n"
                                "out vec4 fragColor;\n";
// The layers weighted by the alpha texture's channels.
const char* const kPassFragment = "uniform sampler2D _Control;\n"
                                  "uniform sampler2D _Splat0;\n"
                                  "uniform sampler2D _Splat1;\n"
                                  "void main() {\n"
                                  "  vec4 c = texture(_Control, uv);\n"
                                  "  fragColor = vec4(c.r * texture(_Splat0, uv).rgb + c.g * texture(_Splat1, uv).rgb, 1.0);\n"
                                  "}\n"
                                  "#endif\n";
// The base map with full blue, so that its patches tell themselves apart.
const char* const kBaseFragment = "uniform sampler2D _MainTex;\n"
                                  "void main() { fragColor = vec4(texture(_MainTex, uv).rg, 1.0, 1.0); }\n"
                                  "#endif\n";

StoredProperty TextureProperty(const char* name)
{
    StoredProperty property;
    property.name = name;
    property.description = name;
    property.kind = 4;
    property.textureDefault.name = "white";
    property.textureDefault.dimension = 2;
    return property;
}

class TerrainSplatOnOpenGLTest : public TerrainSceneOnOpenGLTest
{
protected:
    Shader* Program(const char* name, const char* fragment, const std::vector<StoredProperty>& properties,
                    const std::vector<std::pair<const char*, Shader*>>& dependencies = {})
    {
        Shader* shader = BuildGLSLShader(name, std::string(kVertexPart) + fragment, properties, dependencies);
        shaders.push_back(shader->GetInstanceId());
        return shader;
    }
};

TEST_F(TerrainSplatOnOpenGLTest, NearPatchesBlendTheLayersAndFarOnesShowTheBaseMap)
{
    TerrainAsset* data = MakeTwoLayerData();

    std::vector<StoredProperty> passProperties;
    for (const char* name : {"_Control", "_Splat0", "_Splat1", "_Splat2", "_Splat3", "_MainTex"})
        passProperties.push_back(TextureProperty(name));
    Shader* add = Program("Test/Terrain-Add", kPassFragment, passProperties);
    Shader* base = Program("Test/Terrain-Base", kBaseFragment, {TextureProperty("_MainTex")});
    Shader* first = Program("Test/Terrain", kPassFragment, passProperties,
                            {{kTerrainAddPassDependency, add}, {kTerrainBaseMapDependency, base}});
    auto* custom = Make<Material>();
    custom->Reset();
    custom->SetShaderReference(first);

    LogCapture log;
    Camera* camera = nullptr;
    TerrainMaterialState* state = CullTerrainFromAbove(data, 3, custom->GetInstanceId(), camera);
    ASSERT_NE(state, nullptr);
    std::vector<InstanceId> used;
    const std::vector<uint8_t> pixels = DrawPatches(camera, used);
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;

    // Both materials were taken: the pass near the camera, the base map far from it.
    const InstanceId pass = state->GetPassMaterial(0)->GetInstanceId();
    const InstanceId baseMap = state->GetBaseMapMaterial()->GetInstanceId();
    EXPECT_NE(std::find(used.begin(), used.end(), pass), used.end());
    EXPECT_NE(std::find(used.begin(), used.end(), baseMap), used.end());
    for (InstanceId id : used)
        EXPECT_TRUE(id == pass || id == baseMap);

    // Pixel p covers world 2p to 2p + 2. Near quarter (x, z below 32): the
    // layers by the alpha map; the rest: the base map's colours with blue.
    EXPECT_EQ(At(pixels, 3, 3), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(At(pixels, 11, 5), (std::vector<int>{0, 255, 0}));
    const std::vector<int> farRed = At(pixels, 3, 24);
    EXPECT_GE(farRed[0], 250);
    EXPECT_EQ(farRed[1], 0);
    EXPECT_EQ(farRed[2], 255);
    const std::vector<int> farGreen = At(pixels, 24, 5);
    EXPECT_EQ(farGreen[0], 0);
    EXPECT_GE(farGreen[1], 250);
    EXPECT_EQ(farGreen[2], 255);
    EXPECT_EQ(At(pixels, 24, 24)[2], 255);
}

} // namespace
