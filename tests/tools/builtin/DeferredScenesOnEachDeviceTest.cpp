// One scene on the light pre-pass and on the deferred shading path, culled and
// drawn by its camera (Camera::Render, with the camera layer's own hooks)
// through each device: OpenGL on llvmpipe, Vulkan on lavapipe and Direct3D 12
// on vkd3d, and read back. The project names no light shader, so each device
// lights with the built-in file's; the ground's shader has the geometry, base
// and final passes of both paths with programs for all three devices. Every
// device must light what OpenGL lights.

// The OpenGL headers before the Direct3D ones, whose COM macros (interface)
// would rewrite their parameter names.
#include "support/OpenGLTestDevice.h"

#include "BuiltinFileMount.h"
#include "../../gfx/d3d12/D3D12TestSupport.h"
#include "../../gfx/mesh/MeshTestSupport.h"
#include "../../gfx/shaders/ShaderFileFixture.h"
#include "../../text/fonts/FontTestSupport.h"

#include "../../gfx/shaders/RuntimeShaderFixture.h"

#include "app/GlobalJobQueue.h"
#include "app/SharedOperations.h"
#include "app/quality/QualityLevels.h"
#include "app/settings/ApplicationSettings.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/CameraCull.h"
#include "gfx/camera/CameraRender.h"
#include "gfx/camera/CameraRenderLoopHooks.h"
#include "gfx/camera/CameraShadowMaps.h"
#include "gfx/camera/culling/CameraRenderScope.h"
#include "gfx/camera/renderloop/DeferredLights.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/lights/Light.h"
#include "gfx/materials/Material.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/base/Renderer.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/textures/Texture.h"
#include "gfx/textures/Texture2D.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "gfx/view/CameraManager.h"
#include "gfx/vulkan/VulkanContext.h"
#include "gfx/vulkan/VulkanGraphicsDevice.h"
#include "images/TextureFormat.h"
#include "math/Quaternion.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "platform/vulkan/VulkanLoader.h"
#include "resources/BuiltinResources.h"
#include "resources/objects/ComponentCreation.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/effects/ShaderSettings.h"
#include "scene/transform/Transform.h"
#include "terrain/TerrainMaterialState.h"
#include "ui/imgui/GuiShaders.h"
#include "support/FixedDisplay.h"
#include "support/LogCapture.h"
#include "support/VulkanTestEnvironment.h"
#include "tools/builtin/BuiltinResourcesFile.h"
#include "tools/builtin/GLSLShaderFile.h"

#include "GroundBasePixel.inc"
#include "GroundFinalPixel.inc"
#include "GroundGeometryPixel.inc"
#include "GroundVertex.inc"

#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

// Renders one lit ground plane through a parameterised device and checks the colour of chosen
// ground points against thresholds shared by the three devices. The program tables come first:
// GLSL text, cached SPIR-V and compiled Direct3D bytes go into one shader with three passes. The
// fixture's SetUp starts the device, mounts the built-in resources, then makes the ground, cookie,
// target and camera; the test adds lights and calls RenderFrame, whose bytes Seen samples by world
// position. TearDown depends on the flags that SetUp and StartDevice leave behind, and frees what
// uses the device before the device goes.
constexpr int32_t kSceneSize = 32;

enum class SceneDevice
{
    OpenGL,
    Vulkan,
    D3D12,
};

const char* SceneDeviceName(SceneDevice kind)
{
    return kind == SceneDevice::OpenGL ? "OpenGL" : kind == SceneDevice::Vulkan ? "Vulkan" : "D3D12";
}

// The text closes the vertex block but leaves the FRAGMENT block open, so a program built on it
// must supply its fragment body and the final #endif itself.
#define SCENE_GROUND_VERTEX                                                                                            \
    "#version 330\n"                                                                                                   \
    "#ifdef VERTEX\n"                                                                                                  \
    "uniform mat4 _ProgramMVP;\n"                                                                                      \
    "in vec4 in_POSITION0;\n"                                                                                          \
    "void main() { gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0); }\n"                                       \
    "#endif\n"                                                                                                         \
    "#ifdef FRAGMENT\n"

// The OpenGL programs of the ground's passes; the Vulkan and Direct3D 12
// programs (shaders/ground*, programs/Ground*) write the same.
const char* const kSceneBaseProgram = SCENE_GROUND_VERTEX "out vec4 fragColor;\n"
                                                          "void main() { fragColor = vec4(0.5, 1.0, 0.5, 0.0); }\n"
                                                          "#endif\n";
// Light is decoded as -log2 of the buffer: a stored 1.0 gives 0 (dark) and 0.5 gives 1.0. The
// floor of 1/256 keeps the logarithm finite for a stored 0 and limits the result to 8. Only red
// and green carry light, which leaves blue free for the depth, so one picture shows both. The
// coordinates divide by the depth texture's size, so that texture must be as large as the surface
// drawn to.
const char* const kSceneFinalProgram =
    SCENE_GROUND_VERTEX "uniform sampler2D _CameraDepthTexture;\n"
                        "uniform sampler2D _LightBuffer;\n"
                        "out vec4 fragColor;\n"
                        "void main()\n"
                        "{\n"
                        "    vec2 uv = gl_FragCoord.xy / vec2(textureSize(_CameraDepthTexture, 0));\n"
                        "    vec2 light = -log2(max(texture(_LightBuffer, uv).rg, vec2(1.0 / 256.0)));\n"
                        "    fragColor = vec4(light, texture(_CameraDepthTexture, uv).r, 1.0);\n"
                        "}\n"
                        "#endif\n";
// White diffuse and no specular make the lit colour that of the light itself. The normal (0.5, 1,
// 0.5) is straight up, (0, 1, 0), packed as n * 0.5 + 0.5, the value the base pass writes too.
// Emission of 1.0 means no light in the -log2 form, since -log2(1) is 0; that is why unlit ground
// can be expected to read back dark.
const char* const kSceneGeometryProgram = SCENE_GROUND_VERTEX "layout(location = 0) out vec4 diffuse;\n"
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
#undef SCENE_GROUND_VERTEX

const std::vector<uint8_t>& SceneSpirv(const char* name)
{
    // A deque: the programs keep pointers into the bytes read before.
    static std::deque<std::pair<std::string, std::vector<uint8_t>>> read;
    // A linear search is enough for the handful of names used here. A hit returns the stored
    // vector itself, so repeated calls give the same data pointer for the life of the process.
    for (const auto& [file, bytes] : read)
        if (file == name)
            return bytes;
    // Binary mode and stream buffer iterators take the bytes as they are, with no newline
    // translation or whitespace skipping, either of which would damage SPIR-V words.
    std::ifstream in(std::string(GANNET_VULKAN_TEST_SHADER_DIR) + "/" + name + ".spv", std::ios::binary);
    read.emplace_back(name, std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    return read.back().second;
}

// The ground's Vulkan passes: one buffer with the program's matrix; the final
// pass samples the camera depth texture and the light buffer.
const VulkanPassPrograms& GroundVulkanPrograms(const char* fragment)
{
    // Addresses of these elements are stored in the static Direct3D 12 tables and in the shader's
    // pass list, so elements must not move when another is added. A deque keeps references valid
    // on emplace_back; a vector would not.
    static std::deque<std::pair<std::string, VulkanPassPrograms>> made;
    for (const auto& [name, programs] : made)
        if (name == fragment)
            return programs;
    // The vertex reference is still good after the next call adds the pixel bytes, again because
    // the cache behind it is a deque.
    const std::vector<uint8_t>& vertex = SceneSpirv("ground.vert");
    const std::vector<uint8_t>& pixel = SceneSpirv(fragment);
    std::vector<VulkanProgramTexture> textures;
    // Only the final pass reads textures. The names must match the samplers in kSceneFinalProgram,
    // so that the same global textures reach the Vulkan program.
    if (std::string(fragment) == "groundfinal.frag")
        textures = {{"_CameraDepthTexture", 1}, {"_LightBuffer", 2}};
    made.emplace_back(fragment, VulkanPassPrograms{vertex.data(), vertex.size(), pixel.data(), pixel.size(),
                                                   "GroundValues", 64, {{"_ProgramMVP", 0, true}}, textures});
    return made.back().second;
}

// Pass 0 is the base, 1 the final and any other number the geometry pass, the order in which SetUp
// lists them. The first call builds all three tables whichever pass is asked for, and so loads the
// SPIR-V too, because each table points at the Vulkan programs of the same pass.
const D3D12PassPrograms& GroundD3D12Programs(int32_t pass)
{
    static const D3D12PassPrograms base{kDxbcGroundVertex,      sizeof(kDxbcGroundVertex),
                                        kDxbcGroundBasePixel,   sizeof(kDxbcGroundBasePixel),
                                        false,                  &GroundVulkanPrograms("groundbase.frag")};
    static const D3D12PassPrograms final{kDxbcGroundVertex,     sizeof(kDxbcGroundVertex),
                                         kDxbcGroundFinalPixel, sizeof(kDxbcGroundFinalPixel),
                                         false,                 &GroundVulkanPrograms("groundfinal.frag")};
    static const D3D12PassPrograms geometry{kDxbcGroundVertex,         sizeof(kDxbcGroundVertex),
                                            kDxbcGroundGeometryPixel,  sizeof(kDxbcGroundGeometryPixel),
                                            false,                     &GroundVulkanPrograms("groundgeometry.frag")};
    return pass == 0 ? base : pass == 1 ? final : geometry;
}

// Starts Direct3D 12 on the tests' wrapped library seam and makes the device.
class SceneD3D12Starter final : public D3D12GraphicsDeviceTestBase
{
public:
    using D3D12GraphicsDeviceTestBase::device;
    using D3D12GraphicsDeviceTestBase::SetUp;
    using D3D12GraphicsDeviceTestBase::TearDown;

private:
    // GoogleTest's Test leaves TestBody pure virtual. The empty body lets this fixture be built as
    // an ordinary member of another fixture, which then calls SetUp and TearDown by hand.
    void TestBody() override {}
};

// Owns everything a scene needs and runs once per SceneDevice value. Objects are tracked by id in
// made, entities also by pointer, and shaders by id, because the three are released at different
// points of TearDown.
class DeferredScenesOnEachDeviceTest : public FontTest, public ::testing::WithParamInterface<SceneDevice>
{
protected:
    // Availability is checked before anything is created, so a skipped run leaves both started and
    // device unset and TearDown has almost nothing to undo. After that the order is device,
    // globals, built-in resources, render hooks and job queue, then the scene objects that rely on
    // them.
    void SetUp() override
    {
        kind = GetParam();
        if (kind == SceneDevice::OpenGL)
        {
            if (const std::string why = OpenGLUnavailableReason(); !why.empty())
                GTEST_SKIP() << why;
        }
        else if (!PinLavapipe())
            GTEST_SKIP() << "Mesa's lavapipe is not installed";
        FontTest::SetUp();
        Texture::InitType();
        CreateTextureIdMap();
        // Property names and shader tags belong to the process, not to this fixture, so they are
        // made only if an earlier test has not already done so.
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        if (!ShaderTagRegistry::Exists())
            InitShaderModule();
        SetManager(kApplicationSettingsSlot, &settings);
        VertexFormatCache::Destroy();
        // A skip or a fatal failure raised inside the Direct3D 12 starter returns only from the
        // starter's own function. Both must be asked for here, or set-up would carry on with a
        // device that is not ready.
        if (!StartDevice() || IsSkipped() || HasFatalFailure())
            return;
        SetMainGraphicsDevice(device);
        SetThreadGraphicsDevice(device);
        if (kind == SceneDevice::Vulkan)
            BindBackBufferAsTarget(*device);
        SetDisplayManager(&screen);
        DestroyCameraManager();
        CreateCameraManager();
        ShaderGlobalState::Create();
        std::string error;
        // The mount reports through ownsReadService whether this fixture has the file read service
        // to destroy; TearDown acts on that flag. It must come before the built-in resources are
        // built, as the light shaders are taken from the mounted file.
        ASSERT_TRUE(MountWrittenBuiltinResourcesFile(folder / kBuiltinResourcesDataFileName, ownsReadService, error))
            << error;
        BuildBuiltinResources();

        // What the device selection works out once the device is made: the
        // deferred paths need its render targets.
        savedPaths[0] = GetGraphicsCaps().renderingPath2Allowed;
        savedPaths[1] = GetGraphicsCaps().renderingPath3Allowed;
        GetGraphicsCaps().ComputeDerivedFlags();
        ASSERT_TRUE(GetGraphicsCaps().renderingPath2Allowed && GetGraphicsCaps().renderingPath3Allowed);
        // The registry is initialised first, the types' hooks run next, and the handler bits are
        // built last so that they take in what the hooks set up. TearDown goes the other way:
        // cleanup hooks, then Clear.
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        GetTypeRegistry()->CallInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        CreateBuiltinTextures();
        CreateRenderTexturePool();
        InstallCameraRenderLoopHooks();
        InstallShadowMapHooks();
        InstallCameraCullPassHook();
        // Light pass resources outlive a single camera, and the parameters run one after another
        // in one process. Forgetting them here and again in TearDown keeps a material made for one
        // device from being used on the next.
        ForgetLightPassResources();
        FlushActiveRenderers(true);
        StartBackgroundJobQueue("deferred scenes", "cull", 2);
        // Set only once the hooks, pool and job queue exist. TearDown undoes that group under this
        // flag, so a set-up that stopped earlier does not shut down a queue that was never
        // started.
        sceneStarted = true;

        quality = Make<QualityLevels>();
        if (quality->GetLevels().empty())
            quality->GetLevels().push_back(QualityLevel());
        // All levels get the same values, so the result does not depend on which one is current. A
        // shadow distance of 50 covers the whole ground: its farthest corner, (10, 0, 10), is
        // about 19.8 from the eye at (0, 6, -6).
        for (QualityLevel& level : quality->GetLevels())
        {
            level.shadowMode = 2;
            level.shadowDistance = 50.0f;
            level.lightLimit = 4;
            level.backBufferSamples = 0;
        }
        SetManager(kQualityLevelsSlot, quality);
        shaderSettings = Make<ShaderSettings>();
        shaderSettings->Reset();
        SetManager(kShaderSettingsSlot, shaderSettings);

        DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
        const uint32_t position = 1u << kVertexChannelPosition;
        // Each entry gives one light mode its program for all three devices, so the three must
        // describe the same pass; a wrong GroundD3D12Programs index would show up on one device
        // only. PrePassBase and PrePassFinal serve the light pre-pass path, Deferred the other.
        // The position mask matches the single vertex input of the programs.
        ASSERT_TRUE(WriteGLSLShaderBytes(bytes, "Test/DeferredGround",
                                         {{ShaderTagRegistry::Intern("PrePassBase"), kSceneBaseProgram, position,
                                           GLSLBlend::Opaque, &GroundVulkanPrograms("groundbase.frag"),
                                           &GroundD3D12Programs(0)},
                                          {ShaderTagRegistry::Intern("PrePassFinal"), kSceneFinalProgram, position,
                                           GLSLBlend::Opaque, &GroundVulkanPrograms("groundfinal.frag"),
                                           &GroundD3D12Programs(1)},
                                          {ShaderTagRegistry::Intern("Deferred"), kSceneGeometryProgram, position,
                                           GLSLBlend::Opaque, &GroundVulkanPrograms("groundgeometry.frag"),
                                           &GroundD3D12Programs(2)}},
                                         {}, true, error))
            << error;
        Shader* shader = MakeShader();
        shader->SetName("Test/DeferredGround");
        ReadShader(*shader, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        shader->EnsureBuilt();
        shaders.push_back(shader->GetInstanceId());
        Material* material = CreateMaterialForShader(shader, 0);
        // The corners run round the square in order, as AddQuad's index list expects. Its first
        // triangle (0, 2, 1) has edges (20, 0, 20) and (20, 0, 0), whose cross product (0, 400, 0)
        // points up towards the eye.
        AddQuad({Vector3(-10, 0, -10), Vector3(10, 0, -10), Vector3(10, 0, 10), Vector3(-10, 0, 10)}, *material);

        // Opaque alpha on the right half, none on the left.
        cookie = Make<Texture2D>();
        ASSERT_TRUE(cookie->Reinitialize(8, 8, kTexFormatR8G8B8A8, 0, 1, -1, nullptr));
        std::vector<PackedColor> halves(64);
        // The remainder by 8 is the column: texel 3 gets alpha 0, texel 12 is column 4 and gets
        // 255. Colour is white throughout, so only the alpha channel can shape the spot light.
        for (int32_t i = 0; i < 64; ++i)
            halves[size_t(i)] = i % 8 < 4 ? PackedColor(255, 255, 255, 0) : PackedColor(255, 255, 255, 255);
        cookie->SetPixels32(0, halves.data(), 64);
        cookie->Apply(false, false);

        target = Make<RenderTexture>();
        target->SetWidth(kSceneSize);
        target->SetHeight(kSceneSize);
        target->SetDepthFormat(2);
        ASSERT_TRUE(target->Create());
        // Above and behind the origin, looking down at it.
        Entity* eye = MakeEntity(Vector3(0, 6, -6));
        // The angle is 45 degrees in radians. From (0, 6, -6) the view line drops 6 while moving 6
        // forward, so it meets the ground at the origin, which lands in the middle of the picture.
        eye->GetComponent<Transform>()->SetLocalRotation(EulerToQuaternion(Vector3(0.7853982f, 0, 0)));
        camera = static_cast<Camera*>(CreateAndAttachComponent(nullptr, kCameraClassId, eye, nullptr));
        camera->Reset();
        camera->SetTargetTexture(target);
        camera->SetClearMode(2);
        // Pixels that no geometry covers stay black and cannot be mistaken for light.
        camera->SetClearColor(Color(0, 0, 0, 1));
        // Without high dynamic range the light buffer holds the logarithmic form that
        // kSceneFinalProgram decodes with -log2.
        camera->highDynamicRange = 0;
        FlushActiveRenderers(true);
    }
    // Works backwards through SetUp in three stages: what needs a device, what needs only
    // StartDevice to have been entered, and the Vulkan library choice. Work that needs the device
    // is finished before StopDevice.
    void TearDown() override
    {
        if (device)
        {
            // Entities go first, taking along the components attached to them, including cameras,
            // renderers and lights that were never recorded in made. The flush that follows then
            // runs without them, while the job queue is still up.
            for (Entity* entity : entities)
                DestroyEntityWithComponents(entity);
            entities.clear();
            if (sceneStarted)
            {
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
                GetTypeRegistry()->CallCleanupHooks();
                GetMessageRegistry().Clear();
                GetGraphicsCaps().renderingPath2Allowed = savedPaths[0];
                GetGraphicsCaps().renderingPath3Allowed = savedPaths[1];
            }
            // The shaders' programs go while the device lives.
            if (ObjectStore* store = GetObjectStore())
                for (int64_t id : {kBuiltinDeferredLightShaderLocalId, kBuiltinPrePassLightShaderLocalId,
                                   kBuiltinLightingResolveShaderLocalId, kBuiltinStencilShaderLocalId,
                                   kBuiltinDepthNormalsShaderLocalId, kBuiltinBlitShaderLocalId})
                    shaders.push_back(store->GetInstanceId(kBuiltinResourcesFileName, id));
            if (ObjectStore* store = GetObjectStore())
            {
                // Built-in shaders were not made by this fixture, so their ids are looked up from
                // the file's local ids, here as consecutive ranges. They join the test's own
                // shaders so that the loop below removes the passes of both.
                for (int64_t i = 0; i < 3 * kTerrainShaderSetCount; ++i)
                    shaders.push_back(
                        store->GetInstanceId(kBuiltinResourcesFileName, kTerrainBuiltinShaderFirstLocalId + i));
                for (int64_t i = 0; i < kVegetationBuiltinShaderCount; ++i)
                    shaders.push_back(
                        store->GetInstanceId(kBuiltinResourcesFileName, kVegetationBuiltinShaderFirstLocalId + i));
                for (int64_t i = 0; i < kGuiBuiltinShaderCount; ++i)
                    shaders.push_back(store->GetInstanceId(kBuiltinResourcesFileName, kGuiBuiltinShaderFirstLocalId + i));
                shaders.push_back(store->GetInstanceId(kBuiltinResourcesFileName, kBuiltinTextShaderLocalId));
            }
            for (InstanceId id : shaders)
                RemoveShaderPasses(id);
            ReleaseDefaultRuntimeShader();
            if (BuiltinResourceTable* table = GetBuiltinResourceTable())
                table->DestroyResources();
            DestroyBuiltinResourceTable();
            // By id: the entities and their transforms went with the scene.
            for (InstanceId id : made)
                DestroyObjectById(id);
            made.clear();
            DestroyObjectStore();
            if (ownsReadService)
                DestroyFileReadService();
            ShaderGlobalState::Destroy();
            DestroyCameraManager();
            SetDisplayManager(nullptr);
            VertexFormatCache::Destroy();
            // The global device pointers are cleared before the device is deleted, so neither is
            // left pointing at freed memory.
            SetThreadGraphicsDevice(nullptr);
            SetMainGraphicsDevice(nullptr);
            StopDevice();
        }
        if (started)
        {
            DestroyTextureIdMap();
            Texture::CleanupType();
            SetManager(kApplicationSettingsSlot, nullptr);
            // The starter is torn down even when it produced no device, because its SetUp has run
            // by the time started is set and the skip checks are past.
            if (kind == SceneDevice::D3D12)
                d3d12.TearDown();
            FontTest::TearDown();
        }
        // Outside the started block because PinLavapipe runs before that flag can be set; the
        // library choice is reset after a skipped run too.
        if (kind == SceneDevice::Vulkan)
            SetVulkanLibraryName(nullptr);
    }

    // Sets started before trying anything, so a partial start is still cleaned up. A missing
    // device counts as a failure, except when the Direct3D 12 starter has skipped the test, which
    // returns false without one.
    bool StartDevice()
    {
        started = true;
        switch (kind)
        {
        case SceneDevice::OpenGL:
            BeginOpenGLDeviceTest();
            device = MakeOpenGLTestDevice();
            break;
        case SceneDevice::Vulkan:
            InstallVulkanDeviceCreators();
            device = CreateVulkanGraphicsDevice();
            break;
        case SceneDevice::D3D12:
            d3d12.SetUp();
            // Without vkd3d the starter skips the test.
            if (IsSkipped())
                return false;
            device = d3d12.device;
            break;
        }
        EXPECT_NE(device, nullptr);
        return device != nullptr;
    }
    void StopDevice()
    {
        switch (kind)
        {
        case SceneDevice::OpenGL:
        {
            auto* gl = static_cast<OpenGLDevice*>(device);
            DestroyOpenGLTestDevice(gl);
            EndOpenGLDeviceTest();
            break;
        }
        case SceneDevice::Vulkan:
            // The device is deleted before the Vulkan context is shut down, since it was created
            // on that context.
            DeleteTagged(device, kGraphicsDeviceCategory);
            ShutdownVulkanContext();
            break;
        case SceneDevice::D3D12:
            // The starter deletes its device.
            break;
        }
        device = nullptr;
    }

    // Records the new object's id so that TearDown can destroy it; callers never delete what they
    // get. Reset gives the object its default values before use.
    template <class T> T* Make()
    {
        auto* object = static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        object->Reset();
        made.push_back(object->GetInstanceId());
        return object;
    }
    // The transform is attached before the entity is activated. The entity ends up in both made
    // and entities, and TearDown destroys it through the latter.
    Entity* MakeEntity(const Vector3& position)
    {
        Entity* entity = Make<Entity>();
        auto* transform = Make<Transform>();
        entity->AddComponent(transform);
        transform->SetLocalPosition(position);
        entity->Activate();
        entities.push_back(entity);
        return entity;
    }
    // A quad (two triangles over four corners) drawn with the material by a
    // rigid mesh renderer of its own entity.
    void AddQuad(const std::vector<Vector3>& corners, Material& material)
    {
        const uint32_t channels = 1u << kVertexChannelPosition;
        Mesh* mesh = Make<Mesh>();
        SetLayout(*mesh, 4, channels, kStream0);
        SetPositions(*mesh, corners);
        SetSections(*mesh, {{kTopologyTriangles, {0, 2, 1, 0, 3, 2}}});
        // The section's vertex range and bounds are worked out before the bounds of the whole
        // mesh, which are rebuilt from them. Culling relies on the result: wrong bounds could drop
        // the ground from the picture.
        mesh->UpdateSectionVertexRange(0);
        mesh->ComputeSectionBounds(0);
        mesh->RebuildBoundsNoNotify();
        mesh->WakeAfterLoad(kMadeInCodeWakeMode);
        mesh->MarkModified(channels, true);
        Entity* holder = MakeEntity(Vector3(0, 0, 0));
        static_cast<MeshHolder*>(CreateAndAttachComponent(nullptr, kMeshHolderClassId, holder, nullptr))->SetMesh(mesh);
        auto* renderer = static_cast<RigidMeshRenderer*>(
            CreateAndAttachComponent(nullptr, kRigidMeshRendererClassId, holder, nullptr));
        // The slot count is set first so that slot 0 exists when the material is assigned; the
        // mesh has one section, so one slot is enough.
        renderer->SetMaterialCount(1);
        renderer->SetMaterialNoNotify(material.GetInstanceId(), 0);
    }
    // The turn is in radians while the cone angle is in degrees. The cone is set for point lights
    // as well, where it has no bearing. Reset comes before the setters because it would overwrite
    // them.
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
    // The target's pixels, the bottom row first.
    bool ReadTarget(std::vector<uint8_t>& pixels)
    {
        // Binds the colour surface alone and leaves it bound, so this must come after the camera
        // has finished drawing. The read function is not part of the common device interface used
        // here, hence one cast per kind.
        device->SetRenderTargets(target->GetColorSurface(), nullptr);
        switch (kind)
        {
        case SceneDevice::OpenGL:
            return static_cast<OpenGLDevice*>(device)->ReadPixelsRGBA8(0, 0, kSceneSize, kSceneSize, pixels.data());
        case SceneDevice::Vulkan:
            return static_cast<VulkanGraphicsDevice*>(device)->ReadPixelsToBytes(0, 0, kSceneSize, kSceneSize,
                                                                                pixels.data());
        case SceneDevice::D3D12:
            return static_cast<D3D12GraphicsDevice*>(device)->ReadPixelsRGBA(0, 0, kSceneSize, kSceneSize,
                                                                            pixels.data());
        }
        return false;
    }
    // The camera's frame: culled, rendered, its target read back.
    std::vector<uint8_t> RenderFrame()
    {
        device->BeginFrame();
        // The camera's viewport, as the camera manager leaves it before a camera draws.
        device->SetViewport(RectInt{0, 0, kSceneSize, kSceneSize});
        CameraRenderScope scope;
        CameraRenderScope::Begin(scope);
        camera->CullWithDefaults(scope, 0);
        EXPECT_TRUE(camera->Render(scope, *GetShaderGlobalState(), nullptr, 0));
        CameraRenderScope::End(scope);
        std::vector<uint8_t> pixels(size_t(kSceneSize) * kSceneSize * 4);
        EXPECT_TRUE(ReadTarget(pixels));
        device->EndFrame();
        return pixels;
    }
    // The read-back colour where the camera sees a ground point.
    std::vector<int> Seen(const std::vector<uint8_t>& pixels, const Vector3& point)
    {
        // Coordinates are cut to whole pixels and clamped, so a point just outside the view reads
        // the nearest edge pixel instead of memory beyond the buffer. Rows start at the bottom in
        // both the screen position and the bytes: x 16, y 16 begins at byte (16 * 32 + 16) * 4 =
        // 2112. Alpha is left out.
        const Vector3 screen = camera->WorldToScreenPoint(point);
        const int32_t x = std::clamp(int32_t(screen.x), 0, kSceneSize - 1);
        const int32_t y = std::clamp(int32_t(screen.y), 0, kSceneSize - 1);
        const uint8_t* p = &pixels[(size_t(y) * kSceneSize + size_t(x)) * 4];
        return {p[0], p[1], p[2]};
    }

    SceneDevice kind = SceneDevice::OpenGL;
    SceneD3D12Starter d3d12;
    bool started = false;
    bool sceneStarted = false;
    GraphicsDevice* device = nullptr;
    ApplicationSettings settings;
    FixedDisplay screen{kSceneSize, kSceneSize};
    bool ownsReadService = false;
    bool savedPaths[2] = {};
    std::vector<InstanceId> made;
    std::vector<Entity*> entities;
    std::vector<InstanceId> shaders;
    QualityLevels* quality = nullptr;
    ShaderSettings* shaderSettings = nullptr;
    Texture2D* cookie = nullptr;
    RenderTexture* target = nullptr;
    Camera* camera = nullptr;
};

// A red point light above (-2, 0, 0) and a green spot light 3 above (2, 0, 0)
// pointing down, its cookie open on one half: the point light's circle is red,
// the spot light's cone green where the cookie lets it through and dark
// elsewhere, nothing far off, on both paths. The pre-pass final also shows the
// camera depth texture the light passes read: the scene's depth, growing away
// from the eye.
TEST_P(DeferredScenesOnEachDeviceTest, BothPathsLightThePointAndSpotLightsRegionsAsOpenGLDoes)
{
    LogCapture log;
    // At height 1 with range 4 this light reaches a ground circle of radius sqrt(16 - 1), about
    // 3.87. The spot light, 3 up with a 60 degree cone, covers a radius of 3 * tan(30°), about
    // 1.73, around (2, 0, 0).
    AddLight(kLightPoint, Vector3(-2, 1, 0), Vector3(0, 0, 0), 4.0f, Color(1, 0, 0, 1), 2.0f);
    Light* spot = AddLight(kLightSpot, Vector3(2, 3, 0), Vector3(1.5707964f, 0, 0), 6.0f, Color(0, 1, 0, 1), 3.0f);
    spot->SetCookie(cookie->GetInstanceId());
    // The lights were added after SetUp's last flush, so another is needed before the camera
    // culls.
    FlushActiveRenderers(true);

    for (int32_t path : {kRenderPathLightPrePass, kRenderPathDeferredShading})
    {
        SCOPED_TRACE(path == kRenderPathLightPrePass ? "light pre-pass" : "deferred shading");
        camera->SetRenderPath(path);
        // Confirms that the camera really takes the requested path; a fallback would otherwise let
        // both rounds test the same one.
        ASSERT_EQ(camera->GetRenderPath(), path);
        // The second frame: from the first frame's end on, the device holds
        // the projection inverted for the camera's render texture.
        RenderFrame();
        const std::vector<uint8_t> pixels = RenderFrame();
        const std::vector<int> point = Seen(pixels, Vector3(-2, 0, 0));
        EXPECT_GT(point[0], 100);
        EXPECT_LT(point[1], 10);
        // This point and the next lie 0.5 and 0.6 either side of the spot's axis, well inside its
        // cone, so only the cookie can separate them. A device that mirrored the cookie would swap
        // the two results.
        EXPECT_GT(Seen(pixels, Vector3(1.5f, 0, 0))[1], 60);
        EXPECT_LT(Seen(pixels, Vector3(2.6f, 0, 0))[1], 10);
        EXPECT_LT(Seen(pixels, Vector3(-2, 0, 0.5f))[1], 10);
        // Near the edge of both lights' reach their falloff leaves little.
        const std::vector<int> edge = Seen(pixels, Vector3(0, 0, -2));
        EXPECT_LT(edge[0] + edge[1], 40);
        // Out of reach of both lights: about 6.4 from the point light, whose range is 4, and 7
        // from the spot light, whose range is 6.
        const std::vector<int> far = Seen(pixels, Vector3(0, 0, 6));
        EXPECT_LT(far[0] + far[1], 10);
        if (path == kRenderPathLightPrePass)
        {
            // Blue holds depth only in the pre-pass final program. The two points lie about 7.2
            // and 13.4 from the eye, so a depth texture that was really filled gives them
            // different values, while an empty one would give the same.
            EXPECT_NE(Seen(pixels, Vector3(0, 0, -2))[2], far[2]) << "the camera depth texture holds the scene";
        }
        // Checks by name that the light came from the built-in file's shader for this path and not
        // from a substitute that happened to pass the colour checks.
        Material* light = GetLightMaterial(path == kRenderPathLightPrePass);
        ASSERT_NE(light, nullptr);
        ASSERT_NE(light->GetShader(), nullptr);
        EXPECT_STREQ(light->GetShader()->GetName(), path == kRenderPathLightPrePass ? kBuiltinPrePassLightShaderName
                                                                                   : kBuiltinDeferredLightShaderName);
    }
    // Any message logged since the capture began fails the test, even when the pictures are right.
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
}

// GoogleTest needs parameter names that are unique and made of letters, digits or underscores; the
// device names meet that and show in the test list which device failed.
INSTANTIATE_TEST_SUITE_P(Devices, DeferredScenesOnEachDeviceTest,
                         ::testing::Values(SceneDevice::OpenGL, SceneDevice::Vulkan, SceneDevice::D3D12),
                         [](const ::testing::TestParamInfo<SceneDevice>& info)
                         { return std::string(SceneDeviceName(info.param)); });

} // namespace
