// A scene of two rooms parted by a solid wall, with precomputed visibility
// data for its static renderers, culled and drawn by its camera through the
// OpenGL device on llvmpipe and read back: the picture is the same with and
// without the camera's occlusion culling, and with it the renderer in the
// room behind the wall is neither drawn nor, under a sun, kept as a shadow
// caster.

#include "BuiltinFileOnOpenGL.h"

#include "../../gfx/mesh/MeshTestSupport.h"

#include "app/GlobalJobQueue.h"
#include "app/quality/QualityLevels.h"
#include "gfx/lights/Light.h"
#include "math/Quaternion.h"
#include "app/ModuleInterfaces.h"
#include "culling/module/CullingModule.h"
#include "gfx/camera/CameraCull.h"
#include "gfx/camera/CameraRender.h"
#include "gfx/camera/CameraRenderLoopHooks.h"
#include "gfx/camera/CameraShadowMaps.h"
#include "gfx/camera/culling/CameraRenderScope.h"
#include "gfx/camera/culling/CullingJobs.h"
#include "gfx/lighting/CullingData.h"
#include "gfx/lighting/SceneRenderData.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/view/RendererRegistry.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "object/serialize/ObjectStore.h"
#include "resources/objects/ComponentCreation.h"
#include "scene/effects/ShaderSettings.h"
#include "support/LogCapture.h"
#include "culling/writer/VisibilityDataBuilder.h"
#include "culling/writer/VisibilityRooms.h"
#include "tools/builtin/GLSLShaderFile.h"

#include <cstring>
#include <string>
#include <vector>

namespace visibilitygl
{

// The vertex stage and the opening of the fragment stage that the three flat colour programs
// share. Each use must add main and the closing #endif, as the text stops inside the FRAGMENT
// block; #version stands first because GLSL allows nothing but comments and white space before it.
#define VISIBILITY_GL_VERTEX                                                                                           \
    "#version 330\n"                                                                                                   \
    "#ifdef VERTEX\n"                                                                                                  \
    "uniform mat4 _ProgramMVP;\n"                                                                                      \
    "in vec4 in_POSITION0;\n"                                                                                          \
    "void main() { gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0); }\n"                                       \
    "#endif\n"                                                                                                         \
    "#ifdef FRAGMENT\n"                                                                                                \
    "out vec4 fragColor;\n"

// Pure colours let a single channel name the surface: red 255 is the quad in front, green 255 the
// wall, and blue belongs to the quad that must stay hidden.
const char* const kRedProgram = VISIBILITY_GL_VERTEX "void main() { fragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n#endif\n";
const char* const kGreenProgram = VISIBILITY_GL_VERTEX "void main() { fragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n#endif\n";
const char* const kBlueProgram = VISIBILITY_GL_VERTEX "void main() { fragColor = vec4(0.0, 0.0, 1.0, 1.0); }\n#endif\n";
#undef VISIBILITY_GL_VERTEX

// White under the directional light where its shadow map does not hide the
// point, a fifth of that in its shadow.
const char* const kShadowedProgram = R"(#version 330
#ifdef VERTEX
uniform mat4 _ProgramMVP;
uniform mat4 _ProgramMV;
uniform mat4 _InverseViewMatrix;
uniform mat4 _WorldToShadow0;
in vec4 in_POSITION0;
out vec4 v_ShadowCoord;
void main()
{
    vec4 worldPos = _InverseViewMatrix * (_ProgramMV * vec4(in_POSITION0.xyz, 1.0));
    v_ShadowCoord = _WorldToShadow0 * worldPos;
    gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0);
}
#endif
#ifdef FRAGMENT
uniform sampler2DShadow _ShadowMapTexture;
in vec4 v_ShadowCoord;
out vec4 fragColor;
void main()
{
    vec3 shadowCoord = v_ShadowCoord.xyz / max(v_ShadowCoord.w, 1e-6);
    float lit = 1.0;
    if (all(greaterThan(shadowCoord, vec3(0.0))) && all(lessThan(shadowCoord, vec3(1.0))))
        lit = texture(_ShadowMapTexture, vec3(shadowCoord.xy, shadowCoord.z - 0.002));
    fragColor = vec4(vec3(0.2 + 0.8 * lit), 1.0);
}
#endif
)";

// Appends the lowest byte first, whatever the machine's own order: 0x01020304 goes out as 04, 03,
// 02, 01.
void PutVisibilityWord(DynamicArray<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.PushBack(uint8_t(v >> (8 * i)));
}

// Draws the same scene with the camera's occlusion culling off and on. A test adds quads with
// AddWall and AddFloor, flushes the renderers, binds visibility data with BindCullingData and then
// calls RenderFrame, after which SeenLastFrame and the caster count tell what the culling kept.
// Without a device SetUp stops early, so tests have to check device first.
class VisibilityCullingOnOpenGLTest : public BuiltinFileOnOpenGLTest
{
protected:
    void SetUp() override
    {
        BuiltinFileOnOpenGLTest::SetUp();
        if (!device)
            return;
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        GetTypeRegistry()->CallInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        CreateBuiltinTextures();
        CreateRenderTexturePool();
        InstallCameraRenderLoopHooks();
        InstallShadowMapHooks();
        InstallCameraCullPassHook();
        FlushActiveRenderers(true);
        StartBackgroundJobQueue("visibility scene", "cull", 2);
        // The culling module may already be there when the test starts. ownsModule remembers
        // whether this test made it, so that TearDown destroys no module it did not create.
        if (!GetCullingModule())
        {
            CreateCullingModuleInterface();
            ownsModule = true;
        }
        ASSERT_NE(dynamic_cast<CullingModule*>(GetCullingModule()), nullptr);
        quality = Make<QualityLevels>();
        if (quality->GetLevels().empty())
            quality->GetLevels().push_back(QualityLevel());
        // Shadows are on at every level so that the second test gets its shadow map whichever
        // level is current. A distance of 50 reaches past the far room, which ends at z = 20, so
        // the square there is not dropped for its distance.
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

        target = Make<RenderTexture>();
        target->SetWidth(kTerrainSceneSurface);
        target->SetHeight(kTerrainSceneSurface);
        target->SetDepthFormat(2);
        ASSERT_TRUE(target->Create());
        // At the origin, looking along +z.
        eye = MakeEntity(Vector3(0, 0, 0));
        camera = static_cast<Camera*>(CreateAndAttachComponent(nullptr, kCameraClassId, eye, nullptr));
        camera->Reset();
        camera->SetTargetTexture(target);
        camera->SetClearMode(2);
        camera->SetClearColor(Color(0, 0, 0, 1));
        camera->SetRenderPath(kRenderPathForward);
        camera->SetFarClip(100.0f);
        camera->highDynamicRange = 0;
    }
    void TearDown() override
    {
        if (device)
        {
            // BindCullingData leaves the registry holding the runtime data of an asset in owned,
            // so the registry is reset and the scene slot emptied before that asset is destroyed.
            GetRendererRegistry().Reset();
            SetManager(kSceneRenderDataSlot, nullptr);
            for (Entity* entity : entities)
                DestroyEntityWithComponents(entity);
            entities.clear();
            for (SceneObject* object : owned)
                DestroySceneObject(object);
            FlushActiveRenderers(true);
            ShutdownDefaultJobQueue();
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
            if (ownsModule)
                DestroyCullingModuleInterface();
            GetTypeRegistry()->CallCleanupHooks();
            GetMessageRegistry().Clear();
        }
        BuiltinFileOnOpenGLTest::TearDown();
    }

    // A shader of one forward pass, and a depth-only caster pass when asked.
    Material* ColourMaterial(const char* name, const char* program, bool casts = false)
    {
        std::string error;
        DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
        std::vector<GLSLPassSpec> passes = {{ShaderTagRegistry::Intern("ForwardBase"), program, 1u}};
        // A material without the caster pass draws nothing into a shadow map, so the wall and the
        // floor of the second test, made without it, throw no shadow.
        if (casts)
            passes.push_back({ShaderTagRegistry::Intern("ShadowCaster"), kPositionOnlyGLSLProgram, 1u});
        EXPECT_TRUE(WriteGLSLShaderBytes(bytes, name, passes, {}, true, error)) << error;
        Shader* shader = MakeShader();
        shader->SetName(name);
        ReadShader(*shader, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        shader->EnsureBuilt();
        shaders.push_back(shader->GetInstanceId());
        return CreateMaterialForShader(shader, 0);
    }
    // A quad across x and y at depth z, facing the camera.
    RigidMeshRenderer* AddWall(float x0, float y0, float x1, float y1, float z, Material& material)
    {
        // The corners run round the edge from the lower left, the order AddQuad's index list
        // relies on; a crossed order would give a bow tie instead of a rectangle.
        return AddQuad({Vector3(x0, y0, z), Vector3(x1, y0, z), Vector3(x1, y1, z), Vector3(x0, y1, z)}, material);
    }
    // A level quad across x and z at height y.
    RigidMeshRenderer* AddFloor(float x0, float z0, float x1, float z1, float y, Material& material)
    {
        return AddQuad({Vector3(x0, y, z0), Vector3(x1, y, z0), Vector3(x1, y, z1), Vector3(x0, y, z1)}, material);
    }
    // Two-sided: both windings of the two triangles.
    RigidMeshRenderer* AddQuad(const std::vector<Vector3>& corners, Material& material)
    {
        Mesh* mesh = Make<Mesh>();
        const uint32_t channels = 1u << kVertexChannelPosition;
        SetLayout(*mesh, 4, channels, kStream0);
        SetPositions(*mesh, corners);
        // The four triangles are two pairs over the diagonal from corner 0 to corner 2, the second
        // pair wound the other way round. So a quad survives back-face culling from either side,
        // for the camera and the light alike.
        SetSections(*mesh, {{kTopologyTriangles, {0, 2, 1, 0, 3, 2, 0, 1, 2, 0, 2, 3}}});
        // The bounds build on one another: the section's vertex range first, then the section's
        // box from those vertices, then the mesh's box from its sections. Culling tests a renderer
        // by its box, so these must be right before a frame is drawn.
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
        return renderer;
    }
    // The scene's culling data: the visibility block and one scene record
    // naming the static renderers in data order.
    void BindCullingData(const std::vector<uint8_t>& block, const std::vector<InstanceId>& statics)
    {
        // Writes the bytes that ReadObjectFromMemory reads into a CullingData: a zero word, the
        // block's length, the block, padding, the number of scene records and one record. Renderer
        // i of statics is object i of the block, so the caller must list both in the same order.
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        PutVisibilityWord(bytes, 0);
        PutVisibilityWord(bytes, uint32_t(block.size()));
        for (uint8_t b : block)
            bytes.PushBack(b);
        // The words that follow start on a multiple of four. A block of 10 bytes ends at byte 18
        // after the two leading words, so two zero bytes are added.
        while (bytes.size() % 4)
            bytes.PushBack(0);
        PutVisibilityWord(bytes, 1);
        // The record gives the number of static renderers, statics.size(), and the scene's guid,
        // whose first word 77 has to equal the one set on the scene object below for the two to be
        // matched.
        for (uint32_t v : {0u, uint32_t(statics.size()), 0u, 0u, 77u, 0u, 0u, 0u})
            PutVisibilityWord(bytes, v);
        auto* asset = static_cast<CullingData*>(
            CreateObjectOfType(CullingData::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        owned.push_back(asset);
        ASSERT_TRUE(ReadObjectFromMemory(*asset, bytes, 0));
        ASSERT_NE(asset->GetRuntimeData(), nullptr);
        auto* scene = static_cast<SceneRenderData*>(
            CreateObjectOfType(SceneRenderData::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        owned.push_back(scene);
        scene->SetCullingDataId(asset->GetInstanceId());
        Guid guid;
        guid.words[0] = 77;
        scene->SetSceneGuid(guid);
        for (InstanceId id : statics)
            scene->GetStaticRenderers().PushBack(id);
        // The registry finds the scene through the manager slot when it rebuilds, so the slot is
        // set first. The check after it proves that the registry took up this asset's data.
        SetManager(kSceneRenderDataSlot, scene);
        GetRendererRegistry().Rebuild();
        ASSERT_EQ(GetRendererRegistry().GetStaticDataHandle(), asset->GetRuntimeData());
    }
    // The frame's pixels; casters, when given, counts the static renderers
    // the camera's directional lights kept as shadow casters.
    std::vector<uint8_t> RenderFrame(int32_t* casters = nullptr)
    {
        // A new frame: last frame's visibility moves to the previous-frame bit.
        GetRendererRegistry().NotifyBecameInvisible();
        device->BeginFrame();
        CameraRenderScope scope;
        CameraRenderScope::Begin(scope);
        camera->CullWithDefaults(scope, 0);
        EXPECT_TRUE(camera->Render(scope, *GetShaderGlobalState(), nullptr, kRenderSetupTargets));
        if (casters)
        {
            *casters = 0;
            for (const ShadowCasterRecord& record : scope.shadowRecords)
                *casters += record.casters[0].count;
        }
        CameraRenderScope::End(scope);
        const int32_t size = target->GetWidth();
        std::vector<uint8_t> pixels(size_t(size) * size * 4);
        device->SetRenderTargets(target->GetColorSurface(), nullptr);
        EXPECT_TRUE(device->ReadPixelsRGBA8(0, 0, size, size, pixels.data()));
        device->EndFrame();
        return pixels;
    }
    // Whether the registry counted the renderer visible in the last frame.
    static bool SeenLastFrame(RigidMeshRenderer* renderer)
    {
        // A negative handle means the renderer is not in the registry, and the test then stops
        // before asking for its state. The bit holds until the next RenderFrame moves it on, so
        // ask between two frames.
        const int32_t handle = renderer->GetRegistryHandle();
        return handle >= 0 && (GetRendererRegistry().GetVisibilityState(handle) & kVisibleThisFrame) != 0;
    }

    QualityLevels* quality = nullptr;
    ShaderSettings* shaderSettings = nullptr;
    RenderTexture* target = nullptr;
    Entity* eye = nullptr;
    Camera* camera = nullptr;
    std::vector<SceneObject*> owned;
    bool ownsModule = false;
};

TEST_F(VisibilityCullingOnOpenGLTest, TheSamePictureWithTheDataAndNoDrawFromBehindTheWall)
{
    if (!device)
        GTEST_SKIP() << "no OpenGL device";
    LogCapture log;
    Material* red = ColourMaterial("Test/VisibilityRed", kRedProgram);
    Material* green = ColourMaterial("Test/VisibilityGreen", kGreenProgram);
    Material* blue = ColourMaterial("Test/VisibilityBlue", kBlueProgram);
    // Room A (the camera's, up to z = 10) and room B behind a solid wall.
    RigidMeshRenderer* front = AddWall(-1, -1, 1, 1, 5, *red);
    // It is as large as the red quad and three times as far away, so from the origin it lies
    // wholly within the red quad's outline and yet inside the frustum.
    RigidMeshRenderer* behind = AddWall(-1, -1, 1, 1, 15, *blue);
    // The wall is not passed to BindCullingData, so the visibility data cannot hide it and it must
    // stay visible in both frames. Seen from the eye it reaches out to x / z = 0.8, against 0.2
    // for the red quad.
    RigidMeshRenderer* wall = AddWall(-8, -8, 8, 8, 10, *green);
    FlushActiveRenderers(true);

    VisibilityRooms rooms;
    const float lo[3] = {-8, -8, -8}, hi[3] = {8, 8, 20};
    std::copy(lo, lo + 3, rooms.tileLo);
    std::copy(hi, hi + 3, rooms.tileHi);
    std::copy(lo, lo + 3, rooms.dataLo);
    std::copy(hi, hi + 3, rooms.dataHi);
    // The rooms meet at z = 10, where the wall stands, and carry the cluster numbers 0 and 1;
    // clusterCount has to agree with them. The eye at the origin lies in the first room.
    rooms.rooms = {{{-8, -8, -8}, {8, 8, 10}, 0, {}}, {{-8, -8, 10}, {8, 8, 20}, 1, {}}};
    rooms.clusterCount = 2;
    // The quads are flat, so their boxes get 0.01 on either side in z: the quad at z = 5 runs from
    // 4.99 to 5.01.
    rooms.objects = {{{-1, -1, 4.99f}, {1, 1, 5.01f}, 0}, {{-1, -1, 14.99f}, {1, 1, 15.01f}, 1}};
    VisibilityDataDescription description = rooms.Describe();
    // The ids are positions in the list given to BindCullingData, 0 for front and 1 for behind;
    // swapped, the data would hide the wrong quad.
    description.userIds = {0, 1};
    BindCullingData(VisibilityDataBuilder::Build(description), {front->GetInstanceId(), behind->GetInstanceId()});

    camera->occlusionCulling = false;
    // The totals keep running from frame to frame, so the test compares differences from this
    // snapshot.
    const OcclusionCullTotals start = GetOcclusionCullTotals();
    const std::vector<uint8_t> plain = RenderFrame();
    EXPECT_TRUE(SeenLastFrame(front));
    EXPECT_TRUE(SeenLastFrame(behind)) << "the frustum alone keeps the renderer behind the wall";
    EXPECT_TRUE(SeenLastFrame(wall));
    EXPECT_EQ(GetOcclusionCullTotals().culls, start.culls) << "a cull without the data is not counted";

    camera->occlusionCulling = true;
    const std::vector<uint8_t> culled = RenderFrame();
    const OcclusionCullTotals end = GetOcclusionCullTotals();
    EXPECT_EQ(end.culls - start.culls, 1u);
    EXPECT_EQ(end.culledRenderers - start.culledRenderers, 1u) << "the renderer behind the wall, in the frustum";
    EXPECT_TRUE(SeenLastFrame(front));
    EXPECT_FALSE(SeenLastFrame(behind)) << "the data hides the room behind the wall";
    EXPECT_TRUE(SeenLastFrame(wall));

    EXPECT_EQ(plain, culled) << "culling changes no pixel";
    const int32_t middle = kTerrainSceneSurface / 2;
    const uint8_t* centre = &culled[(size_t(middle) * kTerrainSceneSurface + size_t(middle)) * 4];
    EXPECT_EQ(centre[0], 255) << "the red quad in front";
    const uint8_t* side = &culled[(size_t(middle) * kTerrainSceneSurface + 2) * 4];
    EXPECT_EQ(side[1], 255) << "the green wall beside it";
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
}

TEST_F(VisibilityCullingOnOpenGLTest, UnderASunThePictureIsTheSameWithFewerShadowCastersFromTheData)
{
    if (!device)
        GTEST_SKIP() << "no OpenGL device";
    LogCapture log;
    Material* red = ColourMaterial("Test/VisibilityCaster", kRedProgram, true);
    Material* green = ColourMaterial("Test/VisibilityWall", kGreenProgram);
    Material* floor = ColourMaterial("Test/VisibilityFloor", kShadowedProgram);
    // Room A's floor under a square in the air; room B, behind the solid wall
    // at z = 10, holds another square in the air, beyond the depth room A
    // reaches in the camera's view.
    RigidMeshRenderer* front = AddFloor(-1, 4, 1, 6, 0, *red);
    // Both squares hang at eye height and use the material with a caster pass. The far one has no
    // floor below it and stands behind the wall, so its shadow cannot change the picture.
    RigidMeshRenderer* behind = AddFloor(-1, 17, 1, 19, 0, *red);
    AddWall(-8, -8, 8, 8, 10, *green);
    AddFloor(-8, 0, 8, 10, -3, *floor);
    // Turned by 1.3 radians, the light falls along about (0, -0.96, 0.27). On the way from y = 0
    // down to the floor at y = -3 a shadow moves 3 * 0.27 / 0.96, about 0.83, along +z, so the
    // front square's shadow lies between z = 4.83 and 6.83.
    Entity* sun = MakeEntity(Vector3(0, 10, 0));
    // Shining down and a little along +z.
    sun->GetComponent<Transform>()->SetLocalRotation(EulerToQuaternion(Vector3(1.3f, 0, 0)));
    auto* light = static_cast<Light*>(CreateAndAttachComponent(nullptr, kLightClassId, sun, nullptr));
    light->Reset();
    light->SetType(kLightDirectional);
    light->SetColor(Color(1, 1, 1, 1));
    light->SetIntensity(1.0f);
    // A directional map is sized from the target: the 32-pixel target's
    // 32 texels span the whole slice the camera sees up to the shadow
    // distance, wider than a texel per square, and a square that covers no
    // texel centre casts no shadow. The light asks for a map of its own size.
    light->GetSettings().shadows.customMapResolution = 1024;
    light->SetShadowKind(1);
    FlushActiveRenderers(true);

    VisibilityRooms rooms;
    const float lo[3] = {-8, -8, -8}, hi[3] = {8, 8, 20};
    std::copy(lo, lo + 3, rooms.tileLo);
    std::copy(hi, hi + 3, rooms.tileHi);
    std::copy(lo, lo + 3, rooms.dataLo);
    std::copy(hi, hi + 3, rooms.dataHi);
    rooms.rooms = {{{-8, -8, -8}, {8, 8, 10}, 0, {}}, {{-8, -8, 10}, {8, 8, 20}, 1, {}}};
    rooms.clusterCount = 2;
    rooms.objects = {{{-1, -0.01f, 4}, {1, 0.01f, 6}, 0}, {{-1, -0.01f, 17}, {1, 0.01f, 19}, 1}};
    VisibilityDataDescription description = rooms.Describe();
    description.userIds = {0, 1};
    BindCullingData(VisibilityDataBuilder::Build(description), {front->GetInstanceId(), behind->GetInstanceId()});

    // The camera above room A's floor, looking down at it along +z.
    eye->GetComponent<Transform>()->SetLocalRotation(EulerToQuaternion(Vector3(0.5f, 0, 0)));
    camera->occlusionCulling = false;
    int32_t plainCasters = 0, culledCasters = 0;
    const std::vector<uint8_t> plain = RenderFrame(&plainCasters);
    camera->occlusionCulling = true;
    const std::vector<uint8_t> culled = RenderFrame(&culledCasters);
    EXPECT_EQ(plain, culled) << "culling changes no pixel";
    // The front square's shadow falls on room A's floor below it, seen in
    // the middle of the picture: darker than the lit floor around it.
    int32_t shadowed = 0, lit = 0;
    for (size_t i = 0; i < culled.size(); i += 4)
    {
        // kShadowedProgram writes 0.2 + 0.8 * lit to the three colour channels: 51 where the light
        // is blocked and 255 where it is not. The grey test leaves out the red square and the
        // green wall, and the black background is grey but falls outside both ranges.
        const bool grey = culled[i] == culled[i + 1] && culled[i + 1] == culled[i + 2];
        shadowed += grey && culled[i] > 40 && culled[i] < 60;
        lit += grey && culled[i] == 255;
    }
    EXPECT_GT(shadowed, 0) << "the square's shadow on the floor";
    EXPECT_GT(lit, shadowed) << "the lit floor around it";
    // The camera is tilted down by 0.5 radians, so its axis meets the floor at z = 3 / tan(0.5),
    // about 5.5, well inside the shadow from 4.83 to 6.83. The square itself is at eye height,
    // seen edge on, and hides nothing there.
    const int32_t middle = kTerrainSceneSurface / 2;
    const uint8_t* centre = &culled[(size_t(middle) * kTerrainSceneSurface + size_t(middle)) * 4];
    EXPECT_LT(centre[0], 60) << "the middle of the picture is the floor in the square's shadow";
    // With occlusion culling off both static squares count as casters. The wall and the floor were
    // not named as static renderers, so they do not show up in this number.
    EXPECT_EQ(plainCasters, 2);
    EXPECT_EQ(culledCasters, 1) << "the square behind the wall casts into nothing the camera sees";
    EXPECT_FALSE(SeenLastFrame(behind));

    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
}

} // namespace visibilitygl
