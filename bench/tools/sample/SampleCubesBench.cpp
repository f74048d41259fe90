#include "support/BenchDisplay.h"
#include "app/GlobalJobQueue.h"
#include "app/SharedOperations.h"
#include "app/FeatureSettingsManager.h"
#include "app/ShellServices.h"
#include "resources/objects/ObjectUnloading.h"
#include "app/settings/ApplicationSettings.h"
#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/CameraCull.h"
#include "gfx/camera/CameraRender.h"
#include "gfx/camera/CameraShadowMaps.h"
#include "gfx/camera/DrawLists.h"
#include "gfx/camera/culling/CameraRenderScope.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/threaded/ThreadedGraphicsDevice.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "gfx/vulkan/VulkanContext.h"
#include "images/ImageFill.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "images/Image.h"
#include "app/quality/QualityLevels.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/RendererRegistry.h"
#include "math/Quaternion.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "platform/gl/GLWindowSystem.h"
#include "registration/RegisterAllTypes.h"
#include "resources/Scene.h"
#include "resources/SceneManager.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/renderers/base/Renderer.h"
#include "scene/transform/Transform.h"
#include "object/serialize/ObjectStore.h"
#include "support/BenchScale.h"
#include "support/ForwardBenchScene.h"
#include "tools/sample/SampleProject.h"
#include "object/types/SceneObject.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

// The generated sample project's cube scene (its camera, its shadowed
// directional light, its ground and its grid of lit cubes) at two sizes,
// written by the sample generator and loaded by the scene manager as the
// player loads it, then rendered by the scene's camera for a fixed number of
// frames, on the null device, on OpenGL over surfaceless EGL (Mesa's
// llvmpipe, made as the window-less player makes it) and on Vulkan over
// Mesa's lavapipe (one real device per process), its cubes turning as
// the sample's script turns them: the main thread's cost per visible renderer
// per frame, so that the growth from 10^3 to 10^4 cubes shows. Beside it, as
// a lower bound rather than a peer, the same number of draws issued straight
// to the device.

namespace
{

namespace fs = std::filesystem;

constexpr int kFramesPerIteration = 10;
// The player's full-size view, which the OpenGL frames fill: llvmpipe's
// cost grows with the pixels it shades, not only with the draws.
constexpr int kViewWidth = 1280;
constexpr int kViewHeight = 720;
// The light's shadow map at this view on llvmpipe and lavapipe (the size rule
// of a device without video memory), the size of the plain target its cost is
// set against.
constexpr int kShadowMapSize = 2048;
// llvmpipe's rasteriser threads, fixed so that runs on machines of other
// sizes compare.
constexpr const char* kLlvmpipeThreads = "8";
// The sample's camera looks down at 36 degrees with a 50-degree field of view.
constexpr float kCameraPitchDegrees = 36.0f;
constexpr float kHalfFieldOfViewRadians = 25.0f * 3.14159265f / 180.0f;
// Its script turns each cube three degrees a frame.
constexpr float kTurnRadiansPerFrame = 3.0f * 3.14159265f / 180.0f;

enum class DeviceKind
{
    Null,
    OpenGL,
    Vulkan,
};

// Mesa's Vulkan driver on the processor, which a Vulkan row asks for unless
// the environment names a driver.
constexpr const char* kLavapipeIcd = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

struct Bench
{
    DrawCountingDevice device;
    // The OpenGL device, made on first use (null with the reason in
    // openGLFailure when it cannot be), and the device the frames go to.
    GraphicsDevice* openGL = nullptr;
    bool openGLTried = false;
    std::string openGLFailure;
    // The Vulkan device likewise; the capabilities are the process's, so a
    // process makes one of the two real devices only.
    GraphicsDevice* vulkan = nullptr;
    bool vulkanTried = false;
    std::string vulkanFailure;
    FeatureSettingsManager* features = nullptr;
    DeviceKind on = DeviceKind::Null;
    GraphicsDevice* active = nullptr;
    BenchDisplay display;
    ApplicationSettings settings;
    fs::path folder;
    QualityLevels* quality = nullptr;
    // The loaded scene's cube count (0 before the first load) and the device
    // its meshes and shaders were made on, its camera
    // and the world matrices of its renderers.
    int cubes = 0;
    DeviceKind loadedOn = DeviceKind::Null;
    // The project's batching switch the scene was loaded under (a project
    // setting: the player never changes it while a scene runs).
    bool batching = false;
    bool loadedBatching = false;
    // The quality levels' shadow modes as the project stores them; a frame
    // without shadows sets them to 0.
    std::vector<int32_t> shadowModes;
    Camera* camera = nullptr;
    // The full-size view the camera draws into on OpenGL.
    RenderTexture* view = nullptr;
    std::vector<Matrix4x4> worlds;
    // The cubes, which the sample's script turns every frame.
    std::vector<Transform*> turning;
    int visible = 0;
    std::string failure;
    // Where a frame's time goes, summed over the frames rendered: the turning,
    // the cull, the camera's render (shadow map and opaque pass) and the
    // frame's end, in nanoseconds.
    double phases[4] = {};
};

constexpr const char* kPhaseCounters[4] = {"turn_ns", "cull_ns", "render_ns", "finish_ns"};

// The null device as a GPU with depth textures: the light's shadow map is
// made and its casters drawn, as through OpenGL.
void ClaimDepthTextures()
{
    GetGraphicsCaps().renderTextureFormatSupported[kShadowFormatNative] = true;
    GetGraphicsCaps().nativeDepthRenderTexture = true;
}

Bench& GetBench()
{
    static Bench* bench = []
    {
        SetMainThreadId(CurrentThreadId());
        InitMemoryManager();
        auto* made = new Bench();
        made->active = &made->device;
        SetThreadGraphicsDevice(&made->device);
        SetMainGraphicsDevice(&made->device);
        SetDisplayManager(&made->display);
        InitObjectSystem();
        RegisterAllTypes();
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        StartCameraRenderWorld("sample cubes bench");
        CreateFileSystem();
        CreateFileReadService();
        CreateObjectStore();
        SetManager(kApplicationSettingsSlot, &made->settings);
        ClaimDepthTextures();
        // The project's quality levels as the generator stores them (their
        // defaults), the shadow distance reaching the whole grid so that
        // every cube casts into the light's map.
        made->quality = static_cast<QualityLevels*>(
            CreateObjectOfType(QualityLevels::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        made->quality->Reset();
        SetManager(kQualityLevelsSlot, made->quality);
        GetSceneServices().destroySceneObjectsForLoad = &DestroySceneEntities;
        CreateSceneManager();
        made->folder = fs::temp_directory_path() / ("gannet-sample-cubes-" + std::to_string(getpid()));
        std::atexit(
            []
            {
                std::error_code ignored;
                fs::remove_all(GetBench().folder, ignored);
            });
        return made;
    }();
    return *bench;
}

// The OpenGL core device as the window-less player makes it when asked for
// OpenGL and EGL can start: the project allowing it, through the engine's
// device creation, with the player's default threading (a render thread
// on a machine with more than one processor).
void MakeOpenGLDevice(Bench& bench)
{
    bench.openGLTried = true;
    // Read by llvmpipe when the driver loads; a value already set is kept.
    setenv("LP_NUM_THREADS", kLlvmpipeThreads, 0);
    const char* reason = nullptr;
    if (!IsEglAvailable(&reason))
    {
        bench.openGLFailure = std::string("EGL cannot be reached here: ") + (reason ? reason : "unknown reason");
        return;
    }
    InstallOpenGLDeviceCreators();
    InstallThreadedGraphicsDevice();
    bench.features = static_cast<FeatureSettingsManager*>(
        CreateObjectOfType(FeatureSettingsManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    bench.features->AddAllowedGraphicsInterface(kDeviceTypeOpenGLCore);
    SetManager(kFeatureSettingsSlot, bench.features);
    SetRequestedGraphicsDeviceType(kDeviceTypeOpenGLCore);
    String why;
    if (!CanDeviceBackendStart(kDeviceTypeOpenGLCore, why))
    {
        bench.openGLFailure = why.c_str();
        return;
    }
    bench.openGL = CreateGraphicsDevice(0);
    if (!bench.openGL)
        bench.openGLFailure = "the OpenGL device could not be created over surfaceless EGL";
}

// The Vulkan device as the window-less player makes it with -force-vulkan:
// through the engine's device creation, drawing into off-screen images.
void MakeVulkanDevice(Bench& bench)
{
    bench.vulkanTried = true;
    if (bench.openGL)
    {
        bench.vulkanFailure = "the OpenGL device owns this process's capabilities: run the Vulkan rows alone "
                              "(--benchmark_filter=Vulkan)";
        return;
    }
    if (!std::getenv("VK_ICD_FILENAMES") && fs::exists(kLavapipeIcd))
        setenv("VK_ICD_FILENAMES", kLavapipeIcd, 0);
    setenv("LP_NUM_THREADS", kLlvmpipeThreads, 0);
    InstallVulkanDeviceCreators();
    InstallThreadedGraphicsDevice();
    bench.features = static_cast<FeatureSettingsManager*>(
        CreateObjectOfType(FeatureSettingsManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    bench.features->AddAllowedGraphicsInterface(kDeviceTypeVulkan);
    SetManager(kFeatureSettingsSlot, bench.features);
    SetRequestedGraphicsDeviceType(kDeviceTypeVulkan);
    String why;
    if (!CanDeviceBackendStart(kDeviceTypeVulkan, why))
    {
        bench.vulkanFailure = why.c_str();
        return;
    }
    bench.vulkan = CreateGraphicsDevice(0);
    if (!bench.vulkan)
        bench.vulkanFailure = "the Vulkan device could not be created";
}

// Sends the frames to the device of the kind; false (the benchmark skipped
// with the reason) when it cannot be made.
bool UseDevice(Bench& bench, DeviceKind kind, benchmark::State& state)
{
    if (kind == DeviceKind::OpenGL && !bench.openGLTried && !bench.vulkan)
        MakeOpenGLDevice(bench);
    if (kind == DeviceKind::OpenGL && !bench.openGL)
    {
        state.SkipWithError(bench.vulkan ? "the Vulkan device owns this process's capabilities"
                                         : bench.openGLFailure.c_str());
        return false;
    }
    if (kind == DeviceKind::Vulkan && !bench.vulkanTried)
        MakeVulkanDevice(bench);
    if (kind == DeviceKind::Vulkan && !bench.vulkan)
    {
        state.SkipWithError(bench.vulkanFailure.c_str());
        return false;
    }
    if (bench.on == kind)
        return true;
    bench.on = kind;
    bench.active = kind == DeviceKind::OpenGL   ? bench.openGL
                   : kind == DeviceKind::Vulkan ? bench.vulkan
                                                : static_cast<GraphicsDevice*>(&bench.device);
    SetThreadGraphicsDevice(bench.active);
    SetMainGraphicsDevice(bench.active);
    if (kind == DeviceKind::Null)
        ClaimDepthTextures();
    return true;
}

// Writes the sample project with count cubes and loads its cube scene
// through the scene manager, replacing what was loaded; the camera is then
// pulled back along its view until the whole grid is inside its view.
bool LoadSampleScene(Bench& bench, int count)
{
    if (bench.cubes == count && bench.loadedOn == bench.on && bench.loadedBatching == bench.batching)
        return true;
    // A project of its own per size and device: the object store keeps the
    // files it read, and the objects made from them hold the device's buffers.
    const std::string device = std::string(bench.on == DeviceKind::OpenGL   ? "-gl"
                                           : bench.on == DeviceKind::Vulkan ? "-vk"
                                                                            : "") +
                               (bench.batching ? "-batched" : "");
    const fs::path folder = bench.folder / (std::to_string(count) + device + kDataFolderSuffix);
    SampleSceneOptions options;
    options.cubeCount = count;
    std::string error;
    if (!WriteSampleProject(folder.string(), GANNET_SCRIPT_RUNTIME_LIBRARY, SampleVariant::Complete, error,
                            std::string(), std::string(), options))
    {
        bench.failure = "the sample project could not be written: " + error;
        return false;
    }
    FileSystem* files = GetFileSystem();
    files->SetDataFolder(folder.string().c_str());
    files->SetCurrentDirectory(folder.string().c_str());
    Hash128 zero;
    zero.Clear();
    // By its full path: each size's file is a file of its own to the store.
    const std::string file = (folder / kSampleSecondSceneFile).string();
    // The path the project's build list gives the scene.
    const String path = NormalizeScenePath(kSampleSecondSceneName);
    Scene* scene =
        GetSceneManager()->LoadSceneNow(path.c_str(), file.c_str(), file.c_str(), zero, 1, kSceneLoadReplace);
    if (!scene)
    {
        bench.failure = "the scene manager did not load the sample's cube scene";
        return false;
    }

    // The scene's camera and mesh renderers: its roots and everything under them.
    bench.camera = nullptr;
    bench.worlds.clear();
    bench.turning.clear();
    float extent = 0.0f;
    std::vector<Transform*> pending;
    SceneRootList& roots = scene->GetRoots();
    for (ListNode* node = roots.head.next; node != &roots.head; node = node->next)
        pending.push_back(static_cast<SceneRootLink*>(node)->owner);
    while (!pending.empty())
    {
        Transform* transform = pending.back();
        pending.pop_back();
        for (int32_t i = 0; i < transform->GetChildCount(); ++i)
            pending.push_back(transform->GetChildTransform(i));
        Entity* entity = transform->GetEntity();
        if (Camera* camera = entity->GetComponent<Camera>())
            bench.camera = camera;
        // The cubes and the ground; the scene's particles are not what is
        // scaled, and their renderers are out of view until they emit.
        if (!entity->GetComponent<RigidMeshRenderer>())
            continue;
        if (transform->GetParentTransform())
            bench.turning.push_back(transform);
        bench.worlds.push_back(transform->GetWorldMatrix());
        const Matrix4x4& world = bench.worlds.back();
        extent = std::max({extent, std::fabs(world.Get(0, 3)) + 1.0f, std::fabs(world.Get(2, 3)) + 1.0f});
    }
    // The cubes and the ground.
    if (!bench.camera || int(bench.worlds.size()) < count + 1)
    {
        bench.failure = "the loaded scene has " + std::to_string(bench.worlds.size()) + " renderers and " +
                        (bench.camera ? "its" : "no") + " camera";
        return false;
    }
    // The sample's own view, only farther away: the grid's far corners stay
    // inside the view's half angle.
    const float distance = extent / std::tan(kHalfFieldOfViewRadians) * 1.5f;
    const float pitch = kCameraPitchDegrees * 3.14159265f / 180.0f;
    Transform* view = bench.camera->GetEntity()->GetComponent<Transform>();
    if (!view)
    {
        bench.failure = "the sample's camera has no transform";
        return false;
    }
    view->SetLocalPosition(Vector3(0.0f, distance * std::sin(pitch), -distance * std::cos(pitch)));
    bench.camera->SetFarClip(distance * 3.0f);
    bench.shadowModes.clear();
    for (QualityLevel& level : bench.quality->GetLevels())
    {
        level.shadowDistance = distance * 3.0f;
        bench.shadowModes.push_back(level.shadowMode);
    }
    // On a real device the camera fills a full-size view, as the player's main view.
    bench.view = nullptr;
    if (bench.on != DeviceKind::Null)
    {
        auto* target = static_cast<RenderTexture*>(
            CreateObjectOfType(RenderTexture::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        if (!target || !target->SetWidth(kViewWidth) || !target->SetHeight(kViewHeight) || !target->Create())
        {
            bench.failure = "the 1280 x 720 view could not be made on the device";
            return false;
        }
        bench.camera->SetTargetTexture(target);
        bench.view = target;
    }
    FlushActiveRenderers(true);
    bench.cubes = count;
    bench.loadedOn = bench.on;
    bench.loadedBatching = bench.batching;
    return true;
}

int CubeCount(benchmark::State& state)
{
    return BenchSize(int(state.range(0)), int(state.range(0)) / 50);
}

// The light's shadows on (the project's own modes) or off for the frames
// that follow.
void SetShadows(Bench& bench, bool on)
{
    std::vector<QualityLevel>& levels = bench.quality->GetLevels();
    for (size_t i = 0; i < levels.size() && i < bench.shadowModes.size(); ++i)
        levels[i].shadowMode = on ? bench.shadowModes[i] : 0;
}

// One frame of the sample: its cubes turned a little, as its script turns
// them, then the scene's camera: culling, the shadow map and the opaque pass.
// The renderers the cull found visible.
int RenderFrame(Bench& bench)
{
    using Clock = std::chrono::steady_clock;
    // A real device's frame is the player's: begun (waiting for the render
    // thread's last present, outside the phases) and presented.
    const bool presents = bench.on != DeviceKind::Null;
    if (presents)
        bench.active->BeginFrame();
    const Clock::time_point start = Clock::now();
    for (Transform* cube : bench.turning)
        cube->RotateInParentSpace(Vector3(0.0f, 1.0f, 0.0f), kTurnRadiansPerFrame);
    const Clock::time_point turned = Clock::now();
    CameraRenderScope scope;
    CameraRenderScope::Begin(scope);
    bench.camera->CullWithDefaults(scope, 0);
    const Clock::time_point culled = Clock::now();
    const PreparedRenderData* prepared = CameraRenderScope::GetPreparedRenderData(scope);
    const int visible = prepared ? int(prepared->nodes.GetNodeCount()) : 0;
    bench.camera->Render(scope, *GetShaderGlobalState(), nullptr, kRenderSetupTargets);
    const Clock::time_point rendered = Clock::now();
    bench.camera->ClearTransientRenderList(0);
    CameraRenderScope::End(scope);
    bench.active->EndFrame();
    if (presents)
        bench.active->Present(0);
    const Clock::time_point finished = Clock::now();
    const Clock::time_point marks[5] = {start, turned, culled, rendered, finished};
    for (int i = 0; i < 4; ++i)
        bench.phases[i] += double(std::chrono::duration_cast<std::chrono::nanoseconds>(marks[i + 1] - marks[i]).count());
    return visible;
}

bool Ready(Bench& bench, int count, benchmark::State& state, DeviceKind kind = DeviceKind::Null)
{
    if (!UseDevice(bench, kind, state))
        return false;
    if (!LoadSampleScene(bench, count))
    {
        state.SkipWithError(bench.failure.c_str());
        return false;
    }
    bench.visible = RenderFrame(bench);
    if (bench.visible < int(bench.worlds.size()))
    {
        bench.failure = std::to_string(bench.visible) + " of " + std::to_string(bench.worlds.size()) +
                        " renderers are in view";
        state.SkipWithError(bench.failure.c_str());
        return false;
    }
    return true;
}

// The cubes' orange, lit or in shadow: red above green, well above blue.
// The ground is grey-green and the clear colour blue.
bool IsCubePixel(const uint8_t* p)
{
    return p[0] > p[1] && p[0] > p[2] + 30;
}

// Reads the full-size view back and checks that it holds the grid: at the
// projected centres of cubes spread over the whole grid (every row and
// column of it, the far corners included) the picture shows a cube.
bool ViewHoldsGrid(Bench& bench, std::string& why)
{
    GraphicsDevice& device = *bench.active;
    std::vector<uint8_t> pixels(size_t(kViewWidth) * kViewHeight * 4);
    ImageRef image(kViewWidth, kViewHeight, kViewWidth * 4, kTexFormatR8G8B8A8, pixels.data());
    RenderTexture::BindAsTarget(bench.view, 0, -1, 0, 0);
    const bool read = device.ReadPixels(reinterpret_cast<intptr_t>(&image), 0, 0, kViewWidth, kViewHeight);
    // As the engine reads a target back: a back end whose render textures are
    // drawn with the projection flipped gives their rows the other way up.
    if (read && device.IsInvertProjectionMatrix())
        FlipImageVertically(image);
    RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 0);
    if (!read)
    {
        why = "the 1280 x 720 view could not be read back";
        return false;
    }
    int64_t cubePixels = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
        cubePixels += IsCubePixel(&pixels[i]);
    const Matrix4x4 worldToClip = bench.camera->GetProjectionMatrix() * bench.camera->GetWorldToViewMatrix();
    // About 400 cubes, the grid's last one among them.
    const size_t stride = std::max<size_t>(1, bench.turning.size() / 400);
    int sampled = 0;
    int found = 0;
    if (bench.turning.empty())
    {
        why = "the scene has no cubes to find in the view";
        return false;
    }
    const size_t last = bench.turning.size() - 1;
    for (size_t i = 0;; i = std::min(i + stride, last))
    {
        const Vector3 at = bench.turning[i]->GetWorldPosition();
        const Vector4 clip = worldToClip.Multiply(Vector4(at.x, at.y, at.z, 1.0f));
        ++sampled;
        if (clip.w <= 0.0f)
            continue;
        // Rows come back bottom first, as OpenGL's clip space has them.
        const int x = int(std::floor((clip.x / clip.w * 0.5f + 0.5f) * kViewWidth));
        const int y = int(std::floor((clip.y / clip.w * 0.5f + 0.5f) * kViewHeight));
        bool cube = false;
        for (int dy = -2; dy <= 2 && !cube; ++dy)
            for (int dx = -2; dx <= 2 && !cube; ++dx)
            {
                const int px = x + dx, py = y + dy;
                if (px >= 0 && px < kViewWidth && py >= 0 && py < kViewHeight)
                    cube = IsCubePixel(&pixels[(size_t(py) * kViewWidth + size_t(px)) * 4]);
            }
        found += cube;
        if (i == last)
            break;
    }
    // A cube in front may hide a neighbour's centre, but then with its own orange.
    if (found * 10 < sampled * 9)
    {
        why = "the view shows a cube at " + std::to_string(found) + " of " + std::to_string(sampled) +
              " cube centres (" + std::to_string(cubePixels) + " cube pixels)";
        return false;
    }
    return true;
}

// The draw calls the real device issues for one frame, counted by the
// device itself with its statistics on for that frame.
int64_t CountDeviceDraws(Bench& bench)
{
    GraphicsDevice* real = bench.active;
    if (auto* threaded = dynamic_cast<ThreadedGraphicsDevice*>(bench.active))
        real = threaded->GetRealDevice();
    // The render thread is idle while the flag and the counters are touched.
    bench.active->FinishAndWait();
    real->SetFrameStatsEnabled(true);
    bench.active->ResetFrameStats();
    RenderFrame(bench);
    bench.active->FinishAndWait();
    const int64_t draws = real->GetCurrentFrameStats().counterBlock[kStatsDrawCalls];
    real->SetFrameStatsEnabled(false);
    return draws;
}

// What the shadow pass is judged against: the same draws without shadows into
// a plain target of the shadow map's size (colour and depth, cleared as the
// view is), ms per frame; 0 when the target cannot be made. The camera draws
// into the view again afterwards.
double PlainMapSizeFrameMs(Bench& bench)
{
    using Clock = std::chrono::steady_clock;
    auto* plain = static_cast<RenderTexture*>(
        CreateObjectOfType(RenderTexture::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    if (!plain)
        return 0.0;
    if (!plain->SetWidth(kShadowMapSize) || !plain->SetHeight(kShadowMapSize) || !plain->Create())
    {
        DestroySceneObject(plain);
        return 0.0;
    }
    bench.camera->SetTargetTexture(plain);
    SetShadows(bench, false);
    RenderFrame(bench);
    bench.active->FinishAndWait();
    const auto begun = Clock::now();
    for (int frame = 0; frame < kFramesPerIteration; ++frame)
        RenderFrame(bench);
    bench.active->FinishAndWait();
    const double ms = std::chrono::duration<double>(Clock::now() - begun).count() * 1000.0 / kFramesPerIteration;
    bench.camera->SetTargetTexture(bench.view);
    SetShadows(bench, true);
    RenderFrame(bench);
    bench.active->FinishAndWait();
    DestroySceneObject(plain);
    // Its surfaces go on the render thread: after the last row the process
    // ends, and unloads the Vulkan library, once they are gone.
    bench.active->FinishAndWait();
    return ms;
}

void SetPerRendererFrame(benchmark::State& state, int visible)
{
    state.counters["visible_renderers"] = double(visible);
    state.counters["ns_per_renderer_frame"] =
        benchmark::Counter(double(visible) * kFramesPerIteration,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The sample's frames on the device of the kind, with the phase split and
// the draws per frame (on a real device counted by the device in one more
// frame, after its picture was checked). On a real device the frames with
// shadows alternate with frames without, ten each, so that the shadow pass's
// own time per frame is the difference of two figures measured side by side.
void RunSampleFrames(benchmark::State& state, DeviceKind kind)
{
    using Clock = std::chrono::steady_clock;
    Bench& bench = GetBench();
    const int count = CubeCount(state);
    SetShadows(bench, true);
    if (!Ready(bench, count, state, kind))
        return;
    const bool real = kind != DeviceKind::Null;
    const bool alternate = real;
    int64_t draws = 0;
    int64_t frames = 0;
    double frameSeconds = 0.0;
    double unshadowedSeconds = 0.0;
    for (double& phase : bench.phases)
        phase = 0.0;
    for (auto _ : state)
    {
        frames += kFramesPerIteration;
        const int64_t before = bench.device.draws;
        const auto begun = Clock::now();
        for (int frame = 0; frame < kFramesPerIteration; ++frame)
            RenderFrame(bench);
        if (real)
            bench.active->FinishAndWait();
        frameSeconds += std::chrono::duration<double>(Clock::now() - begun).count();
        draws = (bench.device.draws - before) / kFramesPerIteration;
        if (!alternate)
            continue;
        state.PauseTiming();
        // A frame to settle after the switch, then the timed ones; the
        // phases count the shadowed frames only.
        double phases[4];
        std::copy(std::begin(bench.phases), std::end(bench.phases), phases);
        SetShadows(bench, false);
        RenderFrame(bench);
        bench.active->FinishAndWait();
        const auto plain = Clock::now();
        for (int frame = 0; frame < kFramesPerIteration; ++frame)
            RenderFrame(bench);
        bench.active->FinishAndWait();
        unshadowedSeconds += std::chrono::duration<double>(Clock::now() - plain).count();
        SetShadows(bench, true);
        RenderFrame(bench);
        bench.active->FinishAndWait();
        std::copy(std::begin(phases), std::end(phases), std::begin(bench.phases));
        state.ResumeTiming();
    }
    // Each visible renderer once in the opaque pass, and each cube again
    // into the shadow map.
    if (!real)
        state.counters["draws_per_frame"] = double(draws);
    else
    {
        std::string why;
        if (!ViewHoldsGrid(bench, why))
        {
            state.SkipWithError(why.c_str());
            return;
        }
        state.counters["draws_per_frame"] = double(CountDeviceDraws(bench));
        const double shadowed = frames > 0 ? frameSeconds * 1000.0 / double(frames) : 0.0;
        state.counters["ms_per_frame"] = shadowed;
        if (alternate)
        {
            SetShadows(bench, false);
            RenderFrame(bench);
            state.counters["draws_unshadowed"] = double(CountDeviceDraws(bench));
            SetShadows(bench, true);
            RenderFrame(bench);
            bench.active->FinishAndWait();
            const double unshadowed = frames > 0 ? unshadowedSeconds * 1000.0 / double(frames) : 0.0;
            state.counters["ms_unshadowed"] = unshadowed;
            state.counters["shadow_ms"] = shadowed - unshadowed;
            const double plain = PlainMapSizeFrameMs(bench);
            if (plain > 0.0)
                state.counters["plain_map_ms"] = plain;
        }
    }
    // The split of the cost per renderer per frame, to show which part grows.
    for (int i = 0; i < 4; ++i)
        state.counters[kPhaseCounters[i]] =
            frames > 0 ? bench.phases[i] / double(frames) / double(std::max(bench.visible, 1)) : 0.0;
    SetPerRendererFrame(state, bench.visible);
}

void BM_Gannet_SampleCubesFrames(benchmark::State& state)
{
    RunSampleFrames(state, DeviceKind::Null);
}
// The OpenGL rows run first: the null device's rows, which claim depth
// textures in the shared capabilities, leave nothing the OpenGL device reads.
void BM_Gannet_SampleCubesFramesOpenGL(benchmark::State& state);
BENCHMARK(BM_Gannet_SampleCubesFramesOpenGL)
    ->ArgNames({"cubes", "batching"})
    ->Args({1024, 1})
    ->Args({10000, 1})
    ->Args({1024, 0})
    ->Args({10000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
void BM_Gannet_SampleCubesFramesVulkan(benchmark::State& state);
BENCHMARK(BM_Gannet_SampleCubesFramesVulkan)
    ->ArgNames({"cubes", "batching"})
    ->Args({1024, 1})
    ->Args({10000, 1})
    ->Args({1024, 0})
    ->Args({10000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Gannet_SampleCubesFrames)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A lower bound, not a peer: a world matrix and a draw per visible renderer
// per frame straight to the device, with no culling, sorting, shadow map or
// turning of the cubes.
void BM_Bound_SampleCubesDirectDraws(benchmark::State& state)
{
    Bench& bench = GetBench();
    const int count = CubeCount(state);
    if (!Ready(bench, count, state))
        return;
    DrawCountingDevice& device = bench.device;
    DeviceDrawRange range{};
    range.indexCount = 36;
    range.vertexCount = 24;
    for (auto _ : state)
        for (int frame = 0; frame < kFramesPerIteration; ++frame)
        {
            for (const Matrix4x4& world : bench.worlds)
            {
                device.SetWorldMatrix(world);
                device.DrawBuffers(nullptr, 0, nullptr, 1, &range, nullptr, 0);
            }
            device.EndFrame();
        }
    SetPerRendererFrame(state, bench.visible);
    state.SetLabel("bound");
}
BENCHMARK(BM_Bound_SampleCubesDirectDraws)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frames on OpenGL over surfaceless EGL (llvmpipe): the main
// thread's cost with a driver behind the device. Registered last, so that the
// null device's runs come first and the scene is loaded once per device.
// The second argument is the project's batching switch: with it, the cubes'
// shadow casters are combined into dynamic batches. Their opaque pass
// combines them with the switch on and off (no feature setting turns its
// combined draws off; only draws spread over parallel jobs do).
void BM_Gannet_SampleCubesFramesOpenGL(benchmark::State& state)
{
    Bench& bench = GetBench();
    if (!UseDevice(bench, DeviceKind::OpenGL, state))
        return;
    bench.batching = state.range(1) != 0;
    bench.features->SetSwitchByte(kDrawListBatchingSwitch, bench.batching ? 1 : 0);
    RunSampleFrames(state, DeviceKind::OpenGL);
}

// The same frames on Vulkan over lavapipe, in a process of their own.
void BM_Gannet_SampleCubesFramesVulkan(benchmark::State& state)
{
    Bench& bench = GetBench();
    if (!UseDevice(bench, DeviceKind::Vulkan, state))
        return;
    bench.batching = state.range(1) != 0;
    bench.features->SetSwitchByte(kDrawListBatchingSwitch, bench.batching ? 1 : 0);
    RunSampleFrames(state, DeviceKind::Vulkan);
}

} // namespace
