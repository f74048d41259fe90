// A scene on the light pre-pass and on the deferred shading path, culled and
// drawn by its camera (Camera::Render, with the camera layer's own hooks)
// through the OpenGL device on llvmpipe, and read back. The project's shader
// settings name no light shader: the camera takes the built-in file's. The
// ground's shader has the geometry, base and final passes of both paths.

#include "BuiltinFileOnOpenGL.h"

#include "../../gfx/mesh/MeshTestSupport.h"

#include "app/GlobalJobQueue.h"
#include "app/quality/QualityLevels.h"
#include "gfx/camera/Blit.h"
#include "gfx/camera/CameraCull.h"
#include "gfx/camera/ImageEffectChain.h"
#include "gfx/camera/CameraRender.h"
#include "gfx/camera/CameraRenderLoopHooks.h"
#include "gfx/camera/CameraShadowMaps.h"
#include "gfx/camera/culling/CameraRenderScope.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/lights/Light.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/renderers/base/Renderer.h"
#include "gfx/camera/renderloop/DeferredLights.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/textures/BuiltinTextures.h"
#include "math/Quaternion.h"
#include "object/MessageRegistry.h"
#include "resources/objects/ComponentCreation.h"
#include "scene/effects/ShaderSettings.h"
#include "support/LogCapture.h"
#include "tools/builtin/GLSLShaderFile.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr int32_t kSize = kTerrainSceneSurface;

#define GROUND_VERTEX                                                                                                  \
    "#version 330\n"                                                                                                   \
    "#ifdef VERTEX\n"                                                                                                  \
    "uniform mat4 _ProgramMVP;\n"                                                                                      \
    "in vec4 in_POSITION0;\n"                                                                                          \
    "void main() { gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0); }\n"                                       \
    "#endif\n"                                                                                                         \
    "#ifdef FRAGMENT\n"

// The pre-pass base: the ground's upward normal, no specular power.
const char* const kBaseProgram = GROUND_VERTEX "out vec4 fragColor;\n"
                                               "void main() { fragColor = vec4(0.5, 1.0, 0.5, 0.0); }\n"
                                               "#endif\n";
// The pre-pass final: the light buffer's diffuse light (it holds exp2(-light))
// in red and green, the camera depth texture in blue (the light shaders find
// their lit points from it).
const char* const kFinalProgram =
    GROUND_VERTEX "uniform sampler2D _CameraDepthTexture;\n"
                  "uniform sampler2D _LightBuffer;\n"
                  "out vec4 fragColor;\n"
                  "void main()\n"
                  "{\n"
                  "    vec2 uv = gl_FragCoord.xy / vec2(textureSize(_CameraDepthTexture, 0));\n"
                  "    vec2 light = -log2(max(texture(_LightBuffer, uv).rg, vec2(1.0 / 256.0)));\n"
                  "    fragColor = vec4(light, texture(_CameraDepthTexture, uv).r, 1.0);\n"
                  "}\n"
                  "#endif\n";
// The caster's shadow pass: depth only.
const char* const kCasterProgram = GROUND_VERTEX "out vec4 fragColor;\n"
                                                 "void main() { fragColor = vec4(1.0); }\n"
                                                 "#endif\n";
// The geometry pass: white, no specular, upward normal, no emission (LDR: exp2(-0)).
const char* const kGeometryProgram = GROUND_VERTEX "layout(location = 0) out vec4 diffuse;\n"
                                                   "layout(location = 1) out vec4 specular;\n"
                                                   "layout(location = 2) out vec4 normal;\n"
                                                   "layout(location = 3) out vec4 emission;\n"
                                                   "void main()\n"
                                                   "{\n"
                                                   "    diffuse = vec4(1.0);\n"
                                                   "    specular = vec4(0.0);\n"
                                                   "    normal = vec4(0.5, 1.0, 0.5, 1.0);\n"
                                                   "    emission = vec4(1.0);\n"
                                                   "}\n"
                                                   "#endif\n";
// What a forward camera's two depth textures hold under each pixel: depth in
// red, the depth-normals' two depth bytes in green and blue, its normal's y in alpha.
const char* const kDepthReadingProgram =
    GROUND_VERTEX "uniform sampler2D _CameraDepthTexture;\n"
                  "uniform sampler2D _CameraDepthNormalsTexture;\n"
                  "out vec4 fragColor;\n"
                  "void main()\n"
                  "{\n"
                  "    vec2 uv = gl_FragCoord.xy / vec2(textureSize(_CameraDepthNormalsTexture, 0));\n"
                  "    vec4 dn = texture(_CameraDepthNormalsTexture, uv);\n"
                  "    fragColor = vec4(texture(_CameraDepthTexture, uv).r, dn.b, dn.a, dn.g);\n"
                  "}\n"
                  "#endif\n";
#undef GROUND_VERTEX

class DeferredScenesOnOpenGLTest : public BuiltinFileOnOpenGLTest
{
protected:
    void SetUp() override
    {
        BuiltinFileOnOpenGLTest::SetUp();
        if (!device)
            return;
        // What the device selection works out once the device is made: the
        // deferred paths need its render targets.
        savedPaths[0] = GetGraphicsCaps().renderingPath2Allowed;
        savedPaths[1] = GetGraphicsCaps().renderingPath3Allowed;
        GetGraphicsCaps().ComputeDerivedFlags();
        ASSERT_TRUE(GetGraphicsCaps().renderingPath2Allowed && GetGraphicsCaps().renderingPath3Allowed);
        // The classes' message handlers: the renderer learns its mesh from its holder.
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        GetTypeRegistry()->CallInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        CreateBuiltinTextures();
        CreateRenderTexturePool();
        InstallCameraRenderLoopHooks();
        InstallShadowMapHooks();
        InstallCameraCullPassHook();
        ForgetLightPassResources();
        FlushActiveRenderers(true);
        StartBackgroundJobQueue("deferred scenes", "cull", 2);

        quality = Make<QualityLevels>();
        if (quality->GetLevels().empty())
            quality->GetLevels().push_back(QualityLevel());
        for (QualityLevel& level : quality->GetLevels())
        {
            level.shadowMode = 2;
            level.shadowDistance = 50.0f;
            level.lightLimit = 4;
            level.backBufferSamples = 0;
        }
        SetManager(kQualityLevelsSlot, quality);
        // The project's settings name no light shader of either path.
        shaderSettings = Make<ShaderSettings>();
        shaderSettings->Reset();
        SetManager(kShaderSettingsSlot, shaderSettings);

        std::string error;
        DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
        ASSERT_TRUE(WriteGLSLShaderBytes(bytes, "Test/DeferredGround",
                                         {{ShaderTagRegistry::Intern("PrePassBase"), kBaseProgram, 1u},
                                          {ShaderTagRegistry::Intern("PrePassFinal"), kFinalProgram, 1u},
                                          {ShaderTagRegistry::Intern("Deferred"), kGeometryProgram, 1u}},
                                         {}, true, error))
            << error;
        Shader* shader = MakeShader();
        shader->SetName("Test/DeferredGround");
        ReadShader(*shader, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        shader->EnsureBuilt();
        shaders.push_back(shader->GetInstanceId());
        Material* material = CreateMaterialForShader(shader, 0);

        ground = AddQuad({Vector3(-10, 0, -10), Vector3(10, 0, -10), Vector3(10, 0, 10), Vector3(-10, 0, 10)},
                         *material, false);

        // Opaque alpha on the right half, none on the left.
        cookie = Make<Texture2D>();
        ASSERT_TRUE(cookie->Reinitialize(8, 8, kTexFormatR8G8B8A8, 0, 1, -1, nullptr));
        std::vector<PackedColor> halves(64);
        for (int32_t i = 0; i < 64; ++i)
            halves[size_t(i)] = i % 8 < 4 ? PackedColor(255, 255, 255, 0) : PackedColor(255, 255, 255, 255);
        cookie->SetPixels32(0, halves.data(), 64);
        cookie->Apply(false, false);

        target = Make<RenderTexture>();
        target->SetWidth(kSize);
        target->SetHeight(kSize);
        target->SetDepthFormat(2);
        ASSERT_TRUE(target->Create());
        // Above and behind the origin, looking down at it.
        Entity* eye = MakeEntity(Vector3(0, 6, -6));
        eye->GetComponent<Transform>()->SetLocalRotation(EulerToQuaternion(Vector3(0.7853982f, 0, 0)));
        camera = static_cast<Camera*>(CreateAndAttachComponent(nullptr, kCameraClassId, eye, nullptr));
        camera->Reset();
        camera->SetTargetTexture(target);
        camera->SetClearMode(2);
        camera->SetClearColor(Color(0, 0, 0, 1));
        camera->highDynamicRange = 0;
        FlushActiveRenderers(true);
    }
    void TearDown() override
    {
        if (device)
        {
            for (Entity* entity : entities)
                DestroyEntityWithComponents(entity);
            entities.clear();
            FlushActiveRenderers(true);
            ShutdownDefaultJobQueue();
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
            for (int64_t id : {kBuiltinDeferredLightShaderLocalId, kBuiltinPrePassLightShaderLocalId,
                               kBuiltinLightingResolveShaderLocalId, kBuiltinStencilShaderLocalId,
                               kBuiltinDepthNormalsShaderLocalId, kBuiltinBlitShaderLocalId})
                shaders.push_back(GetObjectStore()->GetInstanceId(kBuiltinResourcesFileName, id));
            GetTypeRegistry()->CallCleanupHooks();
            GetMessageRegistry().Clear();
            GetGraphicsCaps().renderingPath2Allowed = savedPaths[0];
            GetGraphicsCaps().renderingPath3Allowed = savedPaths[1];
        }
        BuiltinFileOnOpenGLTest::TearDown();
    }

    // A quad (two triangles over four corners) drawn with the material by a
    // rigid mesh renderer of its own entity; with upward normals when asked.
    Mesh* AddQuad(const std::vector<Vector3>& corners, Material& material, bool upwardNormals)
    {
        const uint32_t channels = (1u << kVertexChannelPosition) | (upwardNormals ? 1u << kVertexChannelNormal : 0u);
        Mesh* mesh = Make<Mesh>();
        SetLayout(*mesh, 4, channels, kStream0);
        SetPositions(*mesh, corners);
        if (upwardNormals)
        {
            const VertexData::StridedPointer normals = mesh->GetVertexData().GetChannelPointer(kVertexChannelNormal);
            const Vector3 up(0, 1, 0);
            for (uint32_t i = 0; i < 4; ++i)
                std::memcpy(normals.pointer + i * normals.stride, &up, sizeof(up));
        }
        SetSections(*mesh, {{kTopologyTriangles, {0, 2, 1, 0, 3, 2}}});
        mesh->UpdateSectionVertexRange(0);
        mesh->ComputeSectionBounds(0);
        mesh->RebuildBoundsNoNotify();
        mesh->WakeAfterLoad(kMadeInCodeWakeMode);
        mesh->MarkModified(channels, true);
        Entity* holder = MakeEntity(Vector3(0, 0, 0));
        static_cast<MeshHolder*>(CreateAndAttachComponent(nullptr, kMeshHolderClassId, holder, nullptr))->SetMesh(mesh);
        auto* renderer = static_cast<RigidMeshRenderer*>(
            CreateAndAttachComponent(nullptr, kRigidMeshRendererClassId, holder, nullptr));
        renderer->SetMaterialCount(1);
        renderer->SetMaterialNoNotify(material.GetInstanceId(), 0);
        return mesh;
    }
    Light* AddLight(int32_t type, const Vector3& position, const Vector3& turn, float range, const Color& colour,
                    float intensity)
    {
        Entity* at = MakeEntity(position);
        at->GetComponent<Transform>()->SetLocalRotation(EulerToQuaternion(turn));
        auto* light = static_cast<Light*>(CreateAndAttachComponent(nullptr, kLightClassId, at, nullptr));
        light->Reset();
        light->SetType(type);
        light->SetRange(range);
        light->SetConeAngle(60.0f);
        light->SetColor(colour);
        light->SetIntensity(intensity);
        return light;
    }
    // The camera's frame: culled, rendered, its target read back.
    std::vector<uint8_t> RenderFrame(uint32_t flags = 0)
    {
        device->BeginFrame();
        CameraRenderScope scope;
        CameraRenderScope::Begin(scope);
        camera->CullWithDefaults(scope, 0);
        EXPECT_TRUE(camera->Render(scope, *GetShaderGlobalState(), nullptr, flags));
        CameraRenderScope::End(scope);
        const int32_t size = target->GetWidth();
        std::vector<uint8_t> pixels(size_t(size) * size * 4);
        device->SetRenderTargets(target->GetColorSurface(), nullptr);
        EXPECT_TRUE(device->ReadPixelsRGBA8(0, 0, size, size, pixels.data()));
        device->EndFrame();
        EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
        return pixels;
    }
    // The read-back colour where the camera sees a ground point.
    std::vector<int> Seen(const std::vector<uint8_t>& pixels, const Vector3& point)
    {
        const Vector3 screen = camera->WorldToScreenPoint(point);
        return At(pixels, int32_t(screen.x), int32_t(screen.y));
    }
    // The read-back colour of a pixel of the target.
    std::vector<int> At(const std::vector<uint8_t>& pixels, int32_t x, int32_t y)
    {
        const int32_t size = target->GetWidth();
        x = std::clamp(x, 0, size - 1);
        y = std::clamp(y, 0, size - 1);
        const uint8_t* p = &pixels[(size_t(y) * size_t(size) + size_t(x)) * 4];
        return {p[0], p[1], p[2]};
    }

    bool savedPaths[2] = {};
    QualityLevels* quality = nullptr;
    ShaderSettings* shaderSettings = nullptr;
    Mesh* ground = nullptr;
    Texture2D* cookie = nullptr;
    RenderTexture* target = nullptr;
    Camera* camera = nullptr;
};

TEST_F(DeferredScenesOnOpenGLTest, BothPathsLightTheirRegionsWithTheBuiltinShadersWhenTheProjectNamesNone)
{
    LogCapture log;
    // A red point light above (-2, 0, 0) and a green spot light 3 above
    // (2, 0, 0) pointing down, with a cookie.
    AddLight(kLightPoint, Vector3(-2, 1, 0), Vector3(0, 0, 0), 4.0f, Color(1, 0, 0, 1), 2.0f);
    Light* spot = AddLight(kLightSpot, Vector3(2, 3, 0), Vector3(1.5707964f, 0, 0), 6.0f, Color(0, 1, 0, 1), 3.0f);
    spot->SetCookie(cookie->GetInstanceId());
    FlushActiveRenderers(true);

    for (int32_t path : {kRenderPathLightPrePass, kRenderPathDeferredShading})
    {
        SCOPED_TRACE(path == kRenderPathLightPrePass ? "light pre-pass" : "deferred shading");
        camera->SetRenderPath(path);
        ASSERT_EQ(camera->GetRenderPath(), path);
        const std::vector<uint8_t> pixels = RenderFrame();
        // The point light's circle is red; the spot light's cone green on the
        // half its cookie lets through, dark on the other; nothing far off.
        const std::vector<int> point = Seen(pixels, Vector3(-2, 0, 0));
        EXPECT_GT(point[0], 100);
        EXPECT_LT(point[1], 10);
        const std::vector<int> open = Seen(pixels, Vector3(1.5f, 0, 0));
        const std::vector<int> closed = Seen(pixels, Vector3(2.6f, 0, 0));
        EXPECT_GT(open[1], 60);
        EXPECT_LT(closed[1], 10);
        EXPECT_LT(Seen(pixels, Vector3(-2, 0, 0.5f))[1], 10);
        const std::vector<int> far = Seen(pixels, Vector3(0, 0, 6));
        EXPECT_LT(far[0] + far[1], 10);
        if (path == kRenderPathLightPrePass)
        {
            // The depth the final pass read: non-linear, growing away from the eye.
            EXPECT_GT(point[2], 200);
            EXPECT_GT(far[2], Seen(pixels, Vector3(0, 0, -2))[2]);
        }
        // The path lit with the built-in file's light shader.
        Material* light = GetLightMaterial(path == kRenderPathLightPrePass);
        ASSERT_NE(light, nullptr);
        ASSERT_NE(light->GetShader(), nullptr);
        EXPECT_STREQ(light->GetShader()->GetName(), path == kRenderPathLightPrePass ? kBuiltinPrePassLightShaderName
                                                                                   : kBuiltinDeferredLightShaderName);
    }
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
}

TEST_F(DeferredScenesOnOpenGLTest, BothPathsShadowTheSpotLightBehindACaster)
{
    // A small square 1.5 above the ground under the spot light's lit half: its
    // shadow falls on x 0.4..1.0 around z 0. Seen from the eye, the square
    // itself covers ground points far from there.
    std::string error;
    DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
    ASSERT_TRUE(WriteGLSLShaderBytes(bytes, "Test/DeferredCaster",
                                     {{ShaderTagRegistry::Intern("PrePassBase"), kBaseProgram, 1u},
                                      {ShaderTagRegistry::Intern("PrePassFinal"), kFinalProgram, 1u},
                                      {ShaderTagRegistry::Intern("Deferred"), kGeometryProgram, 1u},
                                      {ShaderTagRegistry::Intern("ShadowCaster"), kCasterProgram, 1u}},
                                     {}, true, error))
        << error;
    Shader* shader = MakeShader();
    shader->SetName("Test/DeferredCaster");
    ReadShader(*shader, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    shader->EnsureBuilt();
    shaders.push_back(shader->GetInstanceId());
    AddQuad({Vector3(1.2f, 1.5f, -0.25f), Vector3(1.5f, 1.5f, -0.25f), Vector3(1.5f, 1.5f, 0.25f),
             Vector3(1.2f, 1.5f, 0.25f)},
            *CreateMaterialForShader(shader, 0), false);

    Light* spot = AddLight(kLightSpot, Vector3(2, 3, 0), Vector3(1.5707964f, 0, 0), 6.0f, Color(0, 1, 0, 1), 3.0f);
    spot->SetCookie(cookie->GetInstanceId());
    spot->SetShadowKind(1);
    FlushActiveRenderers(true);

    for (int32_t path : {kRenderPathLightPrePass, kRenderPathDeferredShading})
    {
        SCOPED_TRACE(path == kRenderPathLightPrePass ? "light pre-pass" : "deferred shading");
        camera->SetRenderPath(path);
        const std::vector<uint8_t> pixels = RenderFrame();
        EXPECT_LT(Seen(pixels, Vector3(0.7f, 0, 0))[1], 20);
        EXPECT_GT(Seen(pixels, Vector3(1.5f, 0, 0))[1], 60);
        EXPECT_GT(Seen(pixels, Vector3(0.7f, 0, 1.0f))[1], 40);
    }
}

// A forward camera that asks for both depth textures: the depth texture from
// the caster passes and, with no depth-normals shader in the project's
// settings, the depth-normals texture from the built-in file's shader. The
// plane's forward pass writes what both hold under each pixel (depth in red,
// the depth-normals' two depth bytes in green and blue, its normal's y in
// alpha), so the read-back picture shows them.
TEST_F(DeferredScenesOnOpenGLTest, AForwardCameraFillsItsDepthTexturesWithTheSceneDepth)
{
    LogCapture log;
    constexpr float kHeight = 0.5f;
    std::string error;
    DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
    ShaderTagMap tags;
    tags[ShaderTagRegistry::Intern(kDepthNormalsReplacementTag)] = ShaderTagRegistry::Intern("Opaque");
    ASSERT_TRUE(WriteGLSLShaderBytes(bytes, "Test/DepthReading",
                                     {{ShaderTagRegistry::Intern("ForwardBase"), kDepthReadingProgram, 1u},
                                      {ShaderTagRegistry::Intern("ShadowCaster"), kCasterProgram, 1u}},
                                     {}, true, error, {}, nullptr, tags))
        << error;
    Shader* shader = MakeShader();
    shader->SetName("Test/DepthReading");
    ReadShader(*shader, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    shader->EnsureBuilt();
    shaders.push_back(shader->GetInstanceId());
    // A plane above the fixture's ground (which has no forward pass), facing up.
    AddQuad({Vector3(-10, kHeight, -10), Vector3(10, kHeight, -10), Vector3(10, kHeight, 10),
             Vector3(-10, kHeight, 10)},
            *CreateMaterialForShader(shader, 0), true);
    FlushActiveRenderers(true);

    camera->SetRenderPath(kRenderPathForward);
    camera->SetFarClip(20.0f);
    camera->SetDepthTextureMode(kDepthTextureModeDepth | kDepthTextureModeDepthNormals);
    // The forward path draws into the target the camera binds, as the camera manager asks.
    const std::vector<uint8_t> pixels = RenderFrame(kRenderSetupTargets);

    const Matrix4x4 view = camera->GetWorldToViewMatrix();
    const Matrix4x4 clip = camera->GetProjectionMatrix() * view;
    const float normalY = view.MultiplyVector3(Vector3(0, 1, 0)).y * 0.5f + 0.5f;
    float previous = 0.0f;
    for (const Vector3& p : {Vector3(0, kHeight, -2), Vector3(1, kHeight, 1), Vector3(-1, kHeight, 4)})
    {
        SCOPED_TRACE(p.z);
        const Vector3 screen = camera->WorldToScreenPoint(p);
        const uint8_t* seen = &pixels[(size_t(screen.y) * kSize + size_t(screen.x)) * 4];
        const Vector4 c = clip.Multiply(Vector4(p.x, p.y, p.z, 1));
        EXPECT_NEAR(seen[0] / 255.0f, c.z / c.w * 0.5f + 0.5f, 0.01f) << "the depth texture holds the plane's depth";
        const float linear = seen[1] / 255.0f + seen[2] / (255.0f * 255.0f);
        EXPECT_NEAR(linear, -view.MultiplyPoint3(p).z / 20.0f, 0.02f) << "the depth-normals' linear depth";
        EXPECT_GT(linear, previous) << "farther points lie deeper";
        previous = linear;
        EXPECT_NEAR(seen[3] / 255.0f, normalY, 0.02f) << "the depth-normals' view-space normal";
    }
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
}

// What an image effect saw: the size of its source and where it wrote.
struct SeenByEffect
{
    int32_t runs = 0;
    int32_t width = 0;
    int32_t height = 0;
    RenderTexture* destination = nullptr;
};
SeenByEffect s_SeenByEffect;

// A final-stage effect that hands its source on unchanged, as a script's copy would.
void CopyingEffect(Component*, RenderTexture* source, RenderTexture* destination)
{
    ++s_SeenByEffect.runs;
    s_SeenByEffect.width = source ? source->GetWidth() : 0;
    s_SeenByEffect.height = source ? source->GetHeight() : 0;
    s_SeenByEffect.destination = destination;
    BlitDefault(*GetShaderGlobalState(), source, destination);
}

// A camera drawing into the middle quarter of a larger target: both deferred
// paths draw into an intermediate target of the camera's own size, and the
// picture (through an image effect or the camera's own copy without one) lands
// in the camera's part of the target, the rest of the target untouched.
TEST_F(DeferredScenesOnOpenGLTest, ACameraInPartOfItsTargetDrawsThroughCameraSizedTexturesIntoThatPart)
{
    LogCapture log;
    AddLight(kLightPoint, Vector3(-2, 1, 0), Vector3(0, 0, 0), 4.0f, Color(1, 0, 0, 1), 2.0f);
    Light* spot = AddLight(kLightSpot, Vector3(2, 3, 0), Vector3(1.5707964f, 0, 0), 6.0f, Color(0, 1, 0, 1), 3.0f);
    spot->SetCookie(cookie->GetInstanceId());
    FlushActiveRenderers(true);

    // Twice the fixture's size, so that the camera's quarter has as many pixels as its whole target.
    constexpr int32_t kLarge = kSize * 2;
    RenderTexture* large = Make<RenderTexture>();
    large->SetWidth(kLarge);
    large->SetHeight(kLarge);
    large->SetDepthFormat(2);
    ASSERT_TRUE(large->Create());
    target->Release();
    target = large;
    camera->SetTargetTexture(target);
    camera->SetViewportFraction(Rect(0.25f, 0.25f, 0.5f, 0.5f));
    ImageEffectChain* chain = camera->GetRenderLoopState()->effects;
    ASSERT_NE(chain, nullptr);
    const ImageEffectEntry effect{nullptr, &CopyingEffect, 0, 0};

    for (int32_t path : {kRenderPathLightPrePass, kRenderPathDeferredShading})
        for (bool withEffect : {false, true})
        {
            SCOPED_TRACE(std::string(path == kRenderPathLightPrePass ? "light pre-pass" : "deferred shading") +
                         (withEffect ? " with an effect" : ""));
            camera->SetRenderPath(path);
            if (withEffect)
                chain->Add(effect);
            else
                chain->Remove(effect);
            s_SeenByEffect = {};
            // Blue over the whole target before the camera draws.
            device->BeginFrame();
            device->SetRenderTargets(target->GetColorSurface(), target->GetDepthSurface());
            device->Clear(kClearColor, Color(0, 0, 1, 1), 1.0f, 0);
            device->EndFrame();

            const std::vector<uint8_t> pixels = RenderFrame();
            if (withEffect)
            {
                EXPECT_EQ(s_SeenByEffect.runs, 1);
                EXPECT_EQ(s_SeenByEffect.width, kSize) << "the effect reads a texture of the camera's size";
                EXPECT_EQ(s_SeenByEffect.height, kSize);
                EXPECT_EQ(s_SeenByEffect.destination, target);
            }
            // The camera's picture, in its quarter.
            const std::vector<int> point = Seen(pixels, Vector3(-2, 0, 0));
            EXPECT_GT(point[0], 100);
            EXPECT_LT(point[1], 10);
            EXPECT_GT(Seen(pixels, Vector3(1.5f, 0, 0))[1], 60);
            EXPECT_LT(Seen(pixels, Vector3(2.6f, 0, 0))[1], 10);
            // The target's blue outside the camera's quarter.
            for (const auto& [x, y] : {std::pair{2, 2}, std::pair{kLarge - 3, kLarge - 3}, std::pair{kSize, kLarge - 3},
                                       std::pair{kSize / 2 - 2, kSize}})
            {
                const std::vector<int> outside = At(pixels, x, y);
                EXPECT_EQ(outside, (std::vector<int>{0, 0, 255})) << x << ", " << y;
            }
        }
    chain->Remove(effect);
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
}

} // namespace
