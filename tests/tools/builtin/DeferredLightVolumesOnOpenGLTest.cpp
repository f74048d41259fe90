// The deferred light passes drawn through the OpenGL device on llvmpipe with
// the built-in file's light volumes and the camera layer's own hooks: a
// ground plane marks the stencil as the geometry pass does, then a point light
// and a spot light with a cookie and a cached shadow map (a cube's) are drawn
// as sphere and cone volumes, into the pre-pass light buffer and onto the
// deferred target, and read back. The light shader here meets the eye ray
// with the ground (the scene is that plane) and adds the light's colour within
// its range, times its cookie and shadow for the spot light: where the picture
// is lit shows what the volume, its stencil mark, the cookie and the shadow
// map the pass binds let through.

#include "BuiltinFileOnOpenGL.h"

#include "app/quality/QualityLevels.h"
#include "gfx/camera/CameraRenderLoopHooks.h"
#include "gfx/camera/CameraShadowMaps.h"
#include "gfx/camera/renderloop/ForwardShadows.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/lights/Light.h"
#include "gfx/lights/LightCulling.h"
#include "gfx/mesh/ImmediateMeshDrawing.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/lighting/LightSettings.h"
#include "gfx/camera/renderloop/DeferredLights.h"
#include "gfx/camera/renderloop/RenderLoop.h"
#include "gfx/runtimeshaders/RuntimeShaderNames.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/materials/MaterialState.h"
#include "gfx/camera/renderloop/ObjectDrawState.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/view/DrawNode.h"
#include "math/Quaternion.h"
#include "scene/effects/ShaderSettings.h"
#include "support/LogCapture.h"
#include "tools/builtin/GLSLShaderFile.h"

#include "../../terrain/GLSLTestShaders.h"

#include <cmath>
#include <vector>

namespace
{

constexpr int32_t kSize = kTerrainSceneSurface;

const char* const kGroundProgram = "#version 330\n"
                                   "#ifdef VERTEX\n"
                                   "uniform mat4 _ProgramMVP;\n"
                                   "in vec4 in_POSITION0;\n"
                                   "void main() { gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0); }\n"
                                   "#endif\n"
                                   "#ifdef FRAGMENT\n"
                                   "out vec4 fragColor;\n"
                                   "void main() { fragColor = vec4(0.0, 0.0, 0.2, 1.0); }\n"
                                   "#endif\n";

// The ground point behind each fragment of the light's shape: the eye ray
// met with y = 0. Lit within the range (the light vector's w is 1 / range²),
// through the cookie by the light matrix and out of its shadow map's shadow
// when that matrix is a spot light's projection (a point light's is affine:
// its bottom row is (0, 0, 0, 1)). Only the spot light casts shadows here.
const char* const kLightProgram =
    "#version 330\n"
    "#ifdef VERTEX\n"
    "uniform mat4 _ProgramMVP;\n"
    "uniform mat4 _ProgramMV;\n"
    "uniform mat4 _InverseViewMatrix;\n"
    "in vec4 in_POSITION0;\n"
    "out vec3 v_World;\n"
    "void main()\n"
    "{\n"
    "    v_World = (_InverseViewMatrix * (_ProgramMV * vec4(in_POSITION0.xyz, 1.0))).xyz;\n"
    "    gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0);\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform mat4 _InverseViewMatrix;\n"
    "uniform mat4 _LightMatrix;\n"
    "uniform vec4 _LightPos;\n"
    "uniform vec4 _LightColor;\n"
    "uniform sampler2D _LightTexture0;\n"
    "uniform sampler2DShadow _ShadowMapTexture;\n"
    "uniform mat4 _WorldToShadow0;\n"
    "in vec3 v_World;\n"
    "out vec4 fragColor;\n"
    "void main()\n"
    "{\n"
    "    vec3 eye = _InverseViewMatrix[3].xyz;\n"
    "    vec3 p = eye + (v_World - eye) * (eye.y / (eye.y - v_World.y));\n"
    "    vec3 d = _LightPos.xyz - p;\n"
    "    float lit = step(dot(d, d) * _LightPos.w, 1.0);\n"
    "    vec3 bottom = vec3(_LightMatrix[0][3], _LightMatrix[1][3], _LightMatrix[2][3]);\n"
    "    if (length(bottom) > 0.5)\n"
    "    {\n"
    "        vec4 l = _LightMatrix * vec4(p, 1.0);\n"
    "        lit *= texture(_LightTexture0, l.xy / l.w).r;\n"
    "        vec4 s = _WorldToShadow0 * vec4(p, 1.0);\n"
    "        lit *= texture(_ShadowMapTexture, vec3(s.xy / s.w, s.z / s.w - 0.002));\n"
    "    }\n"
    "    fragColor = vec4(_LightColor.rgb * lit, 1.0);\n"
    "}\n"
    "#endif\n";

class DeferredLightVolumesOnOpenGLTest : public BuiltinFileOnOpenGLTest
{
protected:
    void SetUp() override
    {
        BuiltinFileOnOpenGLTest::SetUp();
        if (!device)
            return;
        CreateBuiltinTextures();
        CreateRenderTexturePool();
        // The camera layer's providers, as its class start-up installs them.
        InstallCameraRenderLoopHooks();
        InstallShadowMapHooks();
        ForgetLightPassResources();
        // A quality level with hard and soft shadows.
        quality = Make<QualityLevels>();
        if (quality->GetLevels().empty())
            quality->GetLevels().push_back(QualityLevel());
        for (QualityLevel& level : quality->GetLevels())
            level.shadowMode = 2;
        SetManager(kQualityLevelsSlot, quality);

        std::string error;
        DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
        const int32_t mode = ShaderTagRegistry::Intern("Always");
        // Pass 0 for LDR pre-pass cameras and deferred shading, pass 1 for
        // HDR pre-pass cameras: both add their light here.
        ASSERT_TRUE(WriteGLSLShaderBytes(bytes, "Test/LightVolumes",
                                         {{mode, kLightProgram, glsl_test::kPositionChannel, GLSLBlend::Additive},
                                          {mode, kLightProgram, glsl_test::kPositionChannel, GLSLBlend::Additive}},
                                         {}, true, error))
            << error;
        lightShader = MakeShader();
        lightShader->SetName("Test/LightVolumes");
        ReadShader(*lightShader, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        lightShader->EnsureBuilt();
        shaders.push_back(lightShader->GetInstanceId());
        groundShader = glsl_test::BuildGLSLShader("Test/Ground", kGroundProgram, {});
        shaders.push_back(groundShader->GetInstanceId());
        groundMaterial = CreateMaterialForShader(groundShader, 0);

        // The light materials come from the project's built-in shader entries.
        shaderSettings = Make<ShaderSettings>();
        shaderSettings->Reset();
        shaderSettings->GetBuiltinShader(kBuiltinShaderDeferredLight).shader = lightShader->GetInstanceId();
        shaderSettings->GetBuiltinShader(kBuiltinShaderPrePassLight).shader = lightShader->GetInstanceId();
        SetManager(kShaderSettingsSlot, shaderSettings);

        target = Make<RenderTexture>();
        target->SetWidth(kSize);
        target->SetHeight(kSize);
        target->SetDepthFormat(2);
        ASSERT_TRUE(target->Create());

        // Above and behind the origin, looking down at it.
        Entity* eye = MakeEntity(Vector3(0, 6, -6));
        eye->GetComponent<Transform>()->SetLocalRotation(EulerToQuaternion(Vector3(0.7853982f, 0, 0)));
        camera = Make<Camera>();
        camera->Reset();
        eye->AddComponent(camera);
        camera->SetTargetTexture(target);
        camera->highDynamicRange = 1;

        ground = Make<Mesh>();
        const Vector3 corners[4] = {Vector3(-10, 0, -10), Vector3(10, 0, -10), Vector3(10, 0, 10), Vector3(-10, 0, 10)};
        const uint16_t indices[6] = {0, 2, 1, 0, 3, 2};
        ground->SetVertices(corners, 4);
        ground->SetSectionIndicesFromUInt16(indices, 6, 0, kTopologyTriangles, true);

        // Black on the left half, white on the right.
        cookie = Make<Texture2D>();
        ASSERT_TRUE(cookie->Reinitialize(8, 8, kTexFormatR8G8B8A8, 0, 1, -1, nullptr));
        std::vector<PackedColor> halves(64);
        for (int32_t i = 0; i < 64; ++i)
            halves[size_t(i)] = i % 8 < 4 ? PackedColor(0, 0, 0, 255) : PackedColor(255, 255, 255, 255);
        cookie->SetPixels32(0, halves.data(), 64);
        cookie->Apply(false, false);

        loop = RenderLoop::Create(*camera, queue, nullptr, context);
        loop->target = target;
        loop->worldToView = camera->GetWorldToViewMatrix();
    }
    void TearDown() override
    {
        if (device)
        {
            RenderLoop::ReleaseForCamera(context);
            ForgetLightPassResources();
            UninstallShadowMapHooks();
            UninstallCameraRenderLoopHooks();
            SetManager(kShaderSettingsSlot, nullptr);
            SetManager(kQualityLevelsSlot, nullptr);
            if (RenderTexturePool* pool = GetRenderTexturePool())
            {
                pool->DestroyAll();
                DeleteRenderTexturePool();
            }
            if (target)
                target->Release();
            DestroyBuiltinTextures();
        }
        BuiltinFileOnOpenGLTest::TearDown();
    }

    Light* MakeLight(int32_t type, const Vector3& position, const Vector3& turn, float range, const Color& colour)
    {
        Entity* at = MakeEntity(position);
        at->GetComponent<Transform>()->SetLocalRotation(EulerToQuaternion(turn));
        auto* light = Make<Light>();
        light->Reset();
        at->AddComponent(light);
        light->SetType(type);
        light->SetRange(range);
        light->SetConeAngle(60.0f);
        light->SetColor(colour);
        light->SetIntensity(1.0f);
        return light;
    }
    static ActiveLight Entry(Light& light, float scissorHeight)
    {
        ActiveLight entry{};
        entry.settings = &light.GetSettings();
        entry.type = light.GetSettings().type;
        entry.range = light.GetRange();
        entry.cullingMask = ~0u;
        entry.scissor[0] = Rect(0, 0, 1, scissorHeight);
        entry.scissor[1] = entry.scissor[0];
        return entry;
    }

    // The ground drawn into the target, marking stencil bit 128 as the
    // geometry passes do, under the camera's matrices.
    void DrawGround()
    {
        device->BeginFrame();
        device->SetRenderTargets(target->GetColorSurface(), target->GetDepthSurface());
        device->SetViewport(RectInt{0, 0, kSize, kSize});
        device->Clear(kClearColor | kClearDepth | kClearStencil, Color(0, 0, 0, 0), 1.0f, 0);
        device->SetViewMatrix(camera->GetWorldToViewMatrix());
        device->SetProjectionMatrix(camera->GetProjectionMatrix());
        const uint32_t* pass = groundMaterial->ApplyPass(0, *GetShaderGlobalState(), 0, true);
        ASSERT_NE(pass, nullptr);
        const StencilStateDescription mark = {1, 0xFF, 0xEF, 0, {8, 2, 0, 0}, {8, 2, 0, 0}};
        device->SetStencilState(device->CreateStencilState(mark), 128);
        Matrix4x4 identity;
        identity.SetIdentity();
        DrawMeshImmediate(*pass, *ground, identity, -1, 0);
    }
    // The texture's pixels; the target is bound again (with its depth) after.
    std::vector<uint8_t> Read(RenderTexture* texture)
    {
        std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4);
        device->SetRenderTargets(texture->GetColorSurface(), nullptr);
        EXPECT_TRUE(device->ReadPixelsRGBA8(0, 0, kSize, kSize, pixels.data()));
        device->SetRenderTargets(target->GetColorSurface(), target->GetDepthSurface());
        return pixels;
    }
    // A 128 x 128 native shadow map of the spot light holding a cube of side
    // 0.5 at the centre, and the matrix from world space to its texels and
    // depth: the light's own space (+z forward) in a perspective over the
    // spot's cone, biased into [0, 1].
    RenderTexture* SpotShadowMap(Light& spot, const Vector3& centre, Matrix4x4& worldToShadow)
    {
        RenderTexture* map = GetRenderTexturePool()->Acquire(128, 128, kDepthBuffer24Stencil, kShadowFormatNative, 0,
                                                             kPoolReadWriteLinear, 0, 1);
        if (!map)
            return nullptr;
        device->BeginFrame();
        map->SetDepthSamplingMode(0);
        map->ApplySettings();
        map->Create();
        RenderTexture::BindAsTarget(map, 0, -1, 0, 0);
        device->SetViewport(RectInt{0, 0, 128, 128});
        device->Clear(kClearColor | kClearDepth | kClearStencil, Color(1, 1, 1, 1), 1.0f, 0);
        const LightSettings& light = spot.GetSettings();
        const float c = light.spotCotangent, n = 0.1f, f = light.GetRange();
        Matrix4x4 projection;
        projection.SetIdentity();
        projection.Get(0, 0) = c;
        projection.Get(1, 1) = c;
        projection.Get(2, 2) = (f + n) / (f - n);
        projection.Get(2, 3) = -2.0f * f * n / (f - n);
        projection.Get(3, 2) = 1.0f;
        projection.Get(3, 3) = 0.0f;
        device->SetViewMatrix(light.inverseWorldPose);
        device->SetProjectionMatrix(projection);
        const uint32_t* pass = groundMaterial->ApplyPass(0, *GetShaderGlobalState(), 0, true);
        Matrix4x4 place, size;
        place.SetTranslate(centre);
        size.SetScale(Vector3(0.5f, 0.5f, 0.5f));
        if (pass && GetLightMesh(3))
            DrawMeshImmediate(*pass, *static_cast<Mesh*>(GetLightMesh(3)), place * size, -1, 0);
        Matrix4x4 bias, half;
        bias.SetTranslate(Vector3(0.5f, 0.5f, 0.5f));
        half.SetScale(Vector3(0.5f, 0.5f, 0.5f));
        worldToShadow = bias * half * projection * light.inverseWorldPose;
        device->EndFrame();
        return map;
    }
    // The read-back colour where the camera sees a ground point.
    std::vector<int> Seen(const std::vector<uint8_t>& pixels, const Vector3& point)
    {
        const Vector3 screen = camera->WorldToScreenPoint(point);
        const int32_t x = int32_t(screen.x), y = int32_t(screen.y);
        EXPECT_TRUE(x >= 0 && x < kSize && y >= 0 && y < kSize) << point.x << " " << point.z;
        const uint8_t* p = &pixels[(size_t(std::clamp(y, 0, kSize - 1)) * kSize + size_t(std::clamp(x, 0, kSize - 1))) * 4];
        return {p[0], p[1], p[2]};
    }
    LightPassInputs Inputs()
    {
        LightPassInputs inputs;
        inputs.loop = loop;
        inputs.target = target;
        inputs.depthSurface = target->GetDepthSurface();
        inputs.fadeValues = Vector4(0, 0, 0, 0);
        inputs.passContext = GetShaderGlobalState();
        return inputs;
    }

    Shader* lightShader = nullptr;
    Shader* groundShader = nullptr;
    Material* groundMaterial = nullptr;
    ShaderSettings* shaderSettings = nullptr;
    QualityLevels* quality = nullptr;
    RenderTexture* target = nullptr;
    Camera* camera = nullptr;
    Mesh* ground = nullptr;
    Texture2D* cookie = nullptr;
    CameraRenderContext context;
    RenderLoop* loop = nullptr;
};

TEST_F(DeferredLightVolumesOnOpenGLTest, PointAndSpotVolumesLightTheGroundTheyReachThroughTheCookieAndShadow)
{
    LogCapture log;
    // A red point light just above the ground left of the origin: the ground
    // inside its sphere is a disc of radius 1.94 about (-2, 0, 0).
    Light* point = MakeLight(kLightPoint, Vector3(-2, 0.5f, 0), Vector3(0, 0, 0), 2.0f, Color(1, 0, 0, 1));
    // A green spot light 3 above (2, 0, 0) pointing down, 60 degrees wide:
    // its cone meets the ground in a disc of radius 1.73, which the cookie
    // halves; its range (6) reaches well beyond the cone.
    Light* spot = MakeLight(kLightSpot, Vector3(2, 3, 0), Vector3(1.5707964f, 0, 0), 6.0f, Color(0, 1, 0, 1));
    spot->SetCookie(cookie->GetInstanceId());
    ASSERT_NEAR(spot->GetSettings().worldPose.Get(1, 2), -1.0f, 1e-4f) << "the spot light points down";

    // Which side of the spot's disc the cookie lights (w = 1: +x).
    Matrix4x4 lightMatrix;
    ASSERT_TRUE(ComputeDeferredLightMatrix(spot->GetSettings(), lightMatrix));
    const Vector4 right = lightMatrix.Multiply(Vector4(2.9f, 0, 0, 1));
    const float w = right.x / right.w >= 0.5f ? 1.0f : -1.0f;
    // A cube halfway down from the spot light casts its shadow about
    // (2 + 0.9 w, 0, 0.8) on the lit side; (2 + 0.9 w, 0, -0.8) stays lit.
    ASSERT_TRUE(LoadLightMeshes());
    ShadowMapResult shadow;
    shadow.shadowMap = SpotShadowMap(*spot, Vector3(2 + 0.45f * w, 1.5f, 0.4f), shadow.worldToShadow[0]);
    ASSERT_NE(shadow.shadowMap, nullptr);
    const Vector3 shadowed(2 + 0.9f * w, 0, 0.8f), litBeside(2 + 0.9f * w, 0, -0.8f);

    // Both scissor heights: the point light is drawn with the large sphere, then the small one.
    for (float scissorHeight : {1.0f, 0.1f})
    {
        SCOPED_TRACE(scissorHeight);
        for (bool prePass : {true, false})
        {
            SCOPED_TRACE(prePass ? "light pre-pass" : "deferred shading");
            ActiveLight entries[2] = {Entry(*point, scissorHeight), Entry(*spot, scissorHeight)};
            LightPassList lights;
            // The spot light's shadow as the shadow cache holds it.
            lights.entries.PushBack(LightPassEntry{&entries[0], nullptr, nullptr});
            lights.entries.PushBack(LightPassEntry{&entries[1], nullptr, &shadow});
            ASSERT_NO_FATAL_FAILURE(DrawGround());
            const std::vector<uint8_t> ground = Read(target);
            RenderTexture* buffer = nullptr;
            if (prePass)
            {
                buffer = RenderLights(Inputs(), lights, nullptr);
                ASSERT_NE(buffer, nullptr);
                EXPECT_EQ(buffer->GetWidth(), kSize) << "the light buffer has the camera's size";
            }
            else
            {
                RenderTexture* const gbuffers[4] = {};
                RenderDeferredLights(Inputs(), lights, gbuffers, nullptr);
            }
            const std::vector<uint8_t> pixels = Read(prePass ? buffer : target);
            device->EndFrame();
            EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
            // The volume marks write no colour: on the target every pixel
            // keeps the ground's blue under the light added to it.
            for (int32_t i = 0; i < kSize * kSize && !prePass; ++i)
                ASSERT_EQ(pixels[size_t(i) * 4 + 2], ground[size_t(i) * 4 + 2]) << "pixel " << i % kSize << ", " << i / kSize;

            // The point light: its disc lit red, the ground beyond it dark.
            for (const Vector3& p : {Vector3(-2, 0, 0), Vector3(-2, 0, 1.3f), Vector3(-3.3f, 0, 0)})
            {
                const std::vector<int> c = Seen(pixels, p);
                EXPECT_GE(c[0], 200) << "lit by the point light at " << p.x << ", " << p.z;
                EXPECT_LE(c[1], 10);
            }
            for (const Vector3& p : {Vector3(-2, 0, 2.6f), Vector3(-4.6f, 0, 0), Vector3(-2, 0, -2.4f)})
                EXPECT_LE(Seen(pixels, p)[0], 10) << "beyond the point light at " << p.x << ", " << p.z;

            // The spot light: lit on the cookie's white side of its disc
            // outside the cube's shadow, nowhere outside its cone though
            // within its range.
            for (const Vector3& p : {Vector3(2 + 0.9f * w, 0, 0), litBeside})
            {
                const std::vector<int> c = Seen(pixels, p);
                EXPECT_GE(c[1], 200) << "the cookie's white side at " << p.x << ", " << p.z;
                EXPECT_LE(c[0], 10);
            }
            EXPECT_LE(Seen(pixels, Vector3(2 - 0.9f * w, 0, 0))[1], 10) << "the cookie's black side";
            EXPECT_LE(Seen(pixels, shadowed)[1], 10) << "in the cube's shadow";
            for (const Vector3& p : {Vector3(2 + 2.6f, 0, 0), Vector3(2 - 2.6f, 0, 0), Vector3(2, 0, 2.4f)})
                EXPECT_LE(Seen(pixels, p)[1], 10) << "outside the spot's cone at " << p.x << ", " << p.z;
        }
    }
    // Nothing logged: the materials made in code find the default shader.
    GetRenderTexturePool()->Release(shadow.shadowMap);
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
}

// ---- the depth-normals texture --------------------------------------------------------------------------

// The depth-normals replacement: a fixed pair where the normals would go and
// the fragment's depth after them, so that the picture shows both who drew
// and at what depth.
const char* const kDepthNormalsProgram = "#version 330\n"
                                         "#ifdef VERTEX\n"
                                         "uniform mat4 _ProgramMVP;\n"
                                         "in vec4 in_POSITION0;\n"
                                         "void main() { gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0); }\n"
                                         "#endif\n"
                                         "#ifdef FRAGMENT\n"
                                         "out vec4 fragColor;\n"
                                         "void main() { fragColor = vec4(0.25, 0.75, gl_FragCoord.z, 1.0); }\n"
                                         "#endif\n";

Mesh* s_DrawnMesh = nullptr;

using DepthTexturesOnOpenGLTest = DeferredLightVolumesOnOpenGLTest;

// The render loop's depth passes through the camera's own entries, as the
// loop calls them: after the depth pass has drawn into a depth-only texture,
// the ground drawn with the depth-normals shader's sub-shader of its
// "RenderType" fills the depth-normals texture with the ground's depth where
// the camera sees it.
TEST_F(DepthTexturesOnOpenGLTest, TheDepthNormalsPassDrawsTheSceneWithTheReplacementShader)
{
    LogCapture log;
    // The ground's own shader: a forward pass and the caster pass the depth texture uses.
    std::string error;
    DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
    ASSERT_TRUE(WriteGLSLShaderBytes(bytes, "Test/GroundWithCaster",
                                     {{ShaderTagRegistry::Intern("ForwardBase"), kGroundProgram, glsl_test::kPositionChannel},
                                      {ShaderTagRegistry::Intern("ShadowCaster"), kGroundProgram, glsl_test::kPositionChannel}},
                                     {}, true, error))
        << error;
    Shader* objectShader = MakeShader();
    ReadShader(*objectShader, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    objectShader->EnsureBuilt();
    shaders.push_back(objectShader->GetInstanceId());
    // The depth-normals shader of the project's built-in entries, one sub-shader for "Opaque".
    ShaderFile file;
    file.name = "Test/DepthNormals";
    ShaderTagMap tags;
    tags[ShaderTagRegistry::Intern(kDepthNormalsReplacementTag)] = ShaderTagRegistry::Intern("Opaque");
    file.parsed = StoredForm("Test/DepthNormals", {StoredSub({glsl_test::GLSLPass()}, 0, tags)});
    file.AddPlatform(kShaderPlatformOpenGL, MakeProgramBlob({glsl_test::ProgramEntry(kDepthNormalsProgram),
                                                             glsl_test::ProgramEntry(nullptr)}));
    Shader* depthNormals = MakeShader();
    depthNormals->SetName("Test/DepthNormals");
    ReadShader(*depthNormals, file.Write());
    depthNormals->EnsureBuilt();
    shaders.push_back(depthNormals->GetInstanceId());
    shaderSettings->GetBuiltinShader(kBuiltinShaderDepthNormals).shader = depthNormals->GetInstanceId();

    Material* material = CreateMaterialForShader(objectShader, 0);
    material->SetTagOverrideByName(kDepthNormalsReplacementTag, "Opaque");
    MaterialState* state = material->AcquireProperties();
    const uint32_t index = queue.AppendNode();
    DrawNode& node = queue.GetNode(index);
    node.worldBounds = AABB(Vector3(0, 0, 0), Vector3(10, 0.1f, 10));
    node.materialCount = 1;
    node.materials = static_cast<DrawNodeMaterialSlot*>(queue.AllocateChunkMemory(sizeof(DrawNodeMaterialSlot)));
    node.materials[0] = {state, 2000};
    node.worldMatrix.SetIdentity();
    node.previousWorldMatrix.SetIdentity();
    s_DrawnMesh = ground;
    node.drawCallback = [](const DrawNode*, uint32_t, const uint32_t* channels, uint32_t subset)
    { DrawMeshWithChannels(channels ? *channels : 1u, *s_DrawnMesh, int32_t(subset), nullptr); };
    DynamicArray<RenderItem> items(kRenderLoopCategory);
    RenderItem item{};
    item.shader = objectShader;
    item.nodeIndex = index;
    item.subShaderIndex = -1;
    items.PushBack(item);
    loop->nodes = queue.nodes.data();
    loop->nodeCount = queue.GetNodeCount();

    RenderTexturePool& pool = *GetRenderTexturePool();
    RenderTexture* depth = pool.Acquire(kSize, kSize, kDepthBuffer24Stencil, kRTFormatDepth, 0, kPoolReadWriteLinear, 0, 1);
    RenderTexture* normals = pool.Acquire(kSize, kSize, kDepthBuffer24Stencil, kRTFormatDefault, 0, kPoolReadWriteLinear, 0, 1);
    ASSERT_TRUE(depth && normals);
    ASSERT_TRUE(depth->Create() && normals->Create());
    device->BeginFrame();
    // Both cleared first, as the camera clears them before its passes.
    for (RenderTexture* texture : {depth, normals})
    {
        RenderTexture::BindAsTarget(texture, 0, -1, 0, 0);
        device->SetViewport(RectInt{0, 0, kSize, kSize});
        device->Clear(kClearColor | kClearDepth | kClearStencil, Color(0, 0, 0, 0), 1.0f, 0);
    }
    device->SetViewMatrix(camera->GetWorldToViewMatrix());
    device->SetProjectionMatrix(camera->GetProjectionMatrix());
    // The depth-normals texture keeps its own depth here: outside a camera's
    // render there is no camera target depth to share.
    const RenderLoopCameraHooks& hooks = GetRenderLoopCameraHooks();
    ASSERT_TRUE(hooks.bindDepthTarget && hooks.drawDepthPass && hooks.drawWithReplacementShader && hooks.builtinShader);
    hooks.bindDepthTarget(*camera, *depth, true);
    device->SetViewport(RectInt{0, 0, kSize, kSize});
    hooks.drawDepthPass(*loop, items, loop->noReplacement, GetShaderGlobalState());
    hooks.bindDepthTarget(*camera, *normals, true);
    device->SetViewport(RectInt{0, 0, kSize, kSize});
    hooks.drawWithReplacementShader(*loop, items, hooks.builtinShader(kBuiltinShaderDepthNormals),
                                    kDepthNormalsReplacementTag, GetShaderGlobalState());
    // Read where it was drawn.
    std::vector<uint8_t> drawn(size_t(kSize) * kSize * 4);
    EXPECT_TRUE(device->ReadPixelsRGBA8(0, 0, kSize, kSize, drawn.data()));
    device->EndFrame();
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);

    const Matrix4x4 clip = camera->GetProjectionMatrix() * camera->GetWorldToViewMatrix();
    float previous = 0.0f;
    for (const Vector3& p : {Vector3(0, 0, -2), Vector3(1, 0, 1), Vector3(-1, 0, 4)})
    {
        SCOPED_TRACE(p.z);
        const Vector4 c = clip.Multiply(Vector4(p.x, p.y, p.z, 1));
        const float expected = c.z / c.w * 0.5f + 0.5f;
        const std::vector<int> pair = Seen(drawn, p);
        EXPECT_NEAR(pair[0], 64, 2) << "the depth-normals pass drew the ground";
        EXPECT_NEAR(pair[1], 191, 2);
        const float stored = float(pair[2]) / 255.0f;
        EXPECT_NEAR(stored, expected, 0.01f) << "at the ground's depth";
        EXPECT_GT(stored, previous) << "farther ground lies deeper";
        previous = stored;
    }
    pool.Release(depth);
    pool.Release(normals);
    state->Release();
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
}

} // namespace
