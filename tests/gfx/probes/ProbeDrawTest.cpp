// The probes the render loop's draws receive from the probe manager on the
// recording device: per object in the forward draw job (inside one probe,
// where two overlap, outside every probe, with probes switched off), and the
// enabled probes drawn by the deferred reflections after the sky's default.
#include "../camera/BlitTestSupport.h"
#include "resources/objects/ComponentCreation.h"
#include "resources/objects/ObjectDestruction.h"
#include "core/memory/NewTagged.h"
#include "gfx/probes/EnvironmentProbe.h"
#include "gfx/probes/EnvironmentProbeManager.h"
#include "gfx/renderers/base/ProbeVolume.h"
#include "gfx/camera/renderloop/DeferredPaths.h"
#include "gfx/camera/renderloop/ForwardDrawJob.h"
#include "gfx/camera/renderloop/RenderLoop.h"
#include "gfx/camera/renderloop/RenderLoopUtilities.h"
#include "gfx/view/CameraView.h"
#include "gfx/view/DrawNode.h"
#include "gfx/view/RenderableBase.h"
#include "object/Behaviour.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "scene/transform/Transform.h"
#include "object/types/TypeRegistry.h"

#include <cstring>
#include <vector>

namespace
{

// What one object's draw saw of the two probes.
struct SeenProbes
{
    // Index of the node in the draw queue. Objects are appended in case order, so it also tells
    // which case a draw belongs to.
    uint32_t node;
    // Texture ids as the pass's property sheet held them, or -1 where the sheet had no such
    // property.
    int32_t cubes[2];
    // Four vectors per probe, as the checks below read them: 0 is the decode value, 1 the box
    // maximum with the box projection flag in w, 2 the box minimum, 3 the probe position with the
    // blend weight in w.
    Vector4 vectors[2][4];
};

std::vector<SeenProbes> g_Seen;
// Set by DrawForward just around the job's run. NoteDraw reads it without a null check, so a node
// that uses NoteDraw can be drawn only through DrawForward.
const ShaderGlobalState* g_PassContext = nullptr;

// Stands in for the mesh draw and copies what the shader would read at that moment. The copy has
// to be taken here, because the objects share one pass context and a later draw can replace its
// values.
void NoteDraw(const DrawNode*, uint32_t nodeIndex, const uint32_t*, uint32_t)
{
    const ParameterSheet& sheet = g_PassContext->sheet;
    SeenProbes seen{nodeIndex, {-1, -1}, {}};
    const int32_t cubeIds[2] = {kBuiltinReflectionCube0, kBuiltinReflectionCube1};
    for (int32_t probe = 0; probe < 2; ++probe)
    {
        const int32_t at = sheet.FindPosition(kPropertyTexture, cubeIds[probe]);
        seen.cubes[probe] = at >= 0 ? sheet.GetTextureEntry(at).slot.texture : -1;
        for (int32_t v = 0; v < 4; ++v)
        {
            // The eight vector ids run on without a gap: vector 2 of probe 1 is the first id plus
            // 1 * 4 + 2 = 6.
            const int32_t position = sheet.FindPosition(kPropertyVector, kBuiltinReflectionFirstVector + probe * 4 + v);
            // The -9 vector marks a property that was never set. No expected decode value,
            // position or weight equals it, so a missing vector fails the comparison instead of
            // passing as zero.
            seen.vectors[probe][v] = position >= 0 ? sheet.GetVector(position) : Vector4(-9, -9, -9, -9);
        }
    }
    g_Seen.push_back(seen);
}

// Translation of each box mesh the deferred reflections asked for, in call order, so both the
// number and the order of the draws can be compared.
std::vector<Vector3> g_BoxDraws;
// Global because the hook that hands it out is a lambda without captures. It stays null in the
// tests that do not draw deferred reflections, and TearDown allows for that.
Shader* g_ReflectionShader = nullptr;

} // namespace

// Builds a scene of two overlapping probes and a default sky cube. The forward test queues objects
// with AddObject and runs them with DrawForward, whose callback fills g_Seen; the deferred test
// creates its loop from the same context and fills g_BoxDraws.
class ProbeDrawTest : public BlitFixture
{
protected:
    static void RegisterProbeClasses()
    {
        RegisterMaterialClasses();
        RegisterTextureClass();
        RegisterRenderTextureClass();
        RegisterComponentClass();
        RegisterEntityClass();
        RegisterBehaviourClass();
        RegisterTransformClass();
        // The probe type brings its own init and cleanup functions. CallInitHooks and
        // CallCleanupHooks reach them through this entry, so the class must be registered before
        // SetUp runs the hooks.
        RegisterClass<EnvironmentProbe>({kEnvironmentProbeClassId, "ReflectionProbe", "", false, false,
                                         &EnvironmentProbe::InitType, nullptr, &EnvironmentProbe::CleanupType});
    }
    void SetUp() override
    {
        SetUpMaterialsWith(&RegisterProbeClasses);
        ShaderGlobalState::Create();
        SetMainGraphicsDevice(&device);
        SetThreadGraphicsDevice(&device);
        SurfaceOwnerRegistry::Create();
        CreateRenderTexturePool();
        SetCurrentCameraRectQuery(&CameraRect);
        // The caps are global state, so every format is marked as supported here, whatever an
        // earlier test left in them.
        for (bool& supported : GetGraphicsCaps().renderTextureFormatSupported)
            supported = true;
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        // The probe type's start-up creates the manager and fills the draws' hooks.
        GetTypeRegistry()->CallInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        manager = GetEnvironmentProbeManager();
        ASSERT_NE(manager, nullptr);
        // Both lists are globals and outlive a fixture. Without clearing them, the draws of an
        // earlier test would shift the indices that the checks rely on.
        g_Seen.clear();
        g_BoxDraws.clear();
        material = MaterialWithPasses(1, "Lit");
        // A borrowed pointer to the one pass of the material's first sub-shader. DrawForward puts
        // it into every entry, and the shader keeps it alive until TearDown removes the passes.
        pass = material->GetShader()->GetRuntimeShader()->GetSubShaders()[0]->passes[0];

        // Two baked probes whose boxes overlap around x = 0 in front of the
        // camera, and the sky's cube as the scene's default reflection.
        sky = MakeCubeTexture();
        manager->SetDefaultReflection(sky->GetInstanceId(), 1.0f);
        // The left box covers x from -3 - 4 = -7 to -3 + 4 = 1 and the right one from 3 - 3 = 0 to
        // 3 + 3 = 6, so they share only the strip from 0 to 1.
        left = MakeProbe(Vector3(-3, 0, -50), Vector3(8, 8, 8), MakeCubeTexture());
        right = MakeProbe(Vector3(3, 0, -50), Vector3(6, 6, 6), MakeCubeTexture());
        // Only the right probe projects onto its box, so the flag in the draws is checked both set
        // and clear. It is set before the rebuild below, which fills the records the draws use.
        right->boxProjection = 1;
        manager->RebuildShaderArrays();
    }
    void TearDown() override
    {
        // The loop belongs to the context and exists only if the test created one. It goes before
        // the queue is cleared, because it holds a raw pointer to the queue's nodes.
        if (context.loop)
            RenderLoop::ReleaseForCamera(context);
        queue.Clear();
        // The probes go with their entities while the probe type is still initialised; the cleanup
        // hooks run only afterwards.
        for (Entity* entity : entities)
            DestroyEntityWithComponents(entity);
        entities.clear();
        GetTypeRegistry()->CallCleanupHooks();
        GetMessageRegistry().Clear();
        // The passes' last references go with the fixture's, while the device
        // that compiled their programs is still there to take them back.
        for (Shader* shader : {material->GetShader(), g_ReflectionShader})
        {
            const RuntimeShader* runtime = shader ? shader->GetRuntimeShader() : nullptr;
            // A null runtime shader ends this loop at once, which covers g_ReflectionShader in
            // tests that never set it.
            for (int32_t s = 0; runtime && s < runtime->GetSubShaderCount(); ++s)
                while (!runtime->GetSubShaders()[size_t(s)]->passes.empty())
                    runtime->GetSubShaders()[size_t(s)]->RemovePassAt(0);
        }
        // The shader goes with the fixture, so the global must not carry its pointer into the next
        // test's TearDown.
        g_ReflectionShader = nullptr;
        BlitFixture::TearDown();
    }
    RenderTexture* MakeCubeTexture()
    {
        RenderTexture* texture = MakeTexture(16, 16);
        texture->SetDimension(kTexDimCube);
        return texture;
    }
    // Creates an entity with a transform, places it and then attaches the probe by class id. The
    // box is the full edge length, so 8 reaches 4 units to each side. Callers rebuild the
    // manager's shader arrays afterwards so that the arrays take in the new probe.
    EnvironmentProbe* MakeProbe(const Vector3& position, const Vector3& box, RenderTexture* cube)
    {
        Entity* entity = static_cast<Entity*>(
            CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        auto* transform = static_cast<Transform*>(
            CreateObjectOfType(Transform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        entity->AddComponent(transform);
        transform->SetLocalPosition(position);
        entity->Activate();
        entities.push_back(entity);
        auto* probe = static_cast<EnvironmentProbe*>(
            CreateAndAttachComponent(nullptr, kEnvironmentProbeClassId, entity, nullptr));
        probe->boxSize = box;
        probe->SetBakedTexture(cube->GetInstanceId());
        return probe;
    }
    // A unit object at the position drawn alone by the forward base pass; usage
    // is its reflection-probe mode.
    void AddObject(const Vector3& position, uint32_t usage)
    {
        const uint32_t index = queue.AppendNode();
        DrawNode& node = queue.GetNode(index);
        node.worldMatrix.SetTranslate(position);
        // The second argument is the half size, so the object is 1 unit wide. At x = 0 it covers
        // -0.5 to 0.5, wholly inside the left box and half inside the right one.
        node.worldBounds = AABB(position, Vector3(0.5f, 0.5f, 0.5f));
        // The mode is shifted to its place in the type word and leaves the other bits zero. Mode 0
        // is the case with the probes switched off.
        node.typeWord = usage << kBoxProbeShift;
        node.lightmapWord = 0xFFFFFFFFu;
        node.lightmapScaleOffsets[0] = node.lightmapScaleOffsets[1] = Vector4(1, 1, 0, 0);
        node.drawFlags = kDrawNodeNotStaticBatched;
        node.drawCallback = &NoteDraw;
        node.materialCount = 1;
        node.materials = static_cast<DrawNodeMaterialSlot*>(queue.AllocateChunkMemory(sizeof(DrawNodeMaterialSlot)));
        node.materials[0] = {material->GetState(), -1};
        node.probeVolumeIndices[0] = node.probeVolumeIndices[1] = -1;
    }
    // Draws every object once through one forward draw job.
    void DrawForward()
    {
        RenderLoop& loop = *RenderLoop::Create(view, queue, nullptr, context);
        // The loop reads the nodes through this raw pointer, so all objects must be in the queue
        // before DrawForward is called.
        loop.nodes = queue.nodes.data();
        loop.nodeCount = queue.GetNodeCount();
        auto* data = NewTagged<ForwardPassData>(kRenderLoopCategory);
        data->loop = &loop;
        for (uint32_t n = 0; n < queue.GetNodeCount(); ++n)
        {
            RenderItem item{};
            item.nodeIndex = n;
            item.queueIndex = 2000;
            data->items.PushBack(item);
            // The offset is noted before the list is appended, so it points at this item's own
            // list. The buffer counts bytes: item 2 starts at 2 * sizeof(ObjectLightList).
            data->lightListOffsets.PushBack(int32_t(data->lightLists.size()));
            const ObjectLightList list{};
            const uint32_t at = data->lightLists.size();
            data->lightLists.ResizeUninitialized(at + uint32_t(sizeof(list)));
            // The resize leaves the new bytes uninitialised. Copying in a default list gives every
            // object valid light data even though no light takes part.
            std::memcpy(data->lightLists.data() + at, &list, sizeof(list));
            data->entries.PushBack({pass, n, MakeForwardPassFlags(0, kForwardLightModeBase, true, false, false, false)});
        }
        ForwardDrawJobRange range;
        // One range holds all entries, so a single job draws the objects in queue order and g_Seen
        // comes out in that order too.
        range.endEntry = data->entries.size();
        range.callbackCursor = loop.nodeCount;
        range.isLast = true;
        ForwardDrawJob* job = NewTagged<ForwardDrawJob>(kRenderLoopCategory, loop, global, range, 0, 2501);
        g_PassContext = &job->passContext;
        ForwardDrawJob::Run(*job, *data);
        // The context is a member of the job released next, so the pointer is dropped first.
        g_PassContext = nullptr;
        job->Release(kRenderLoopCategory);
        data->Release(kRenderLoopCategory);
    }
    // The sheet stores texture ids, not the instance ids the probes were given, so the comparison
    // needs the id of the texture the probe really uses.
    int32_t CubeOf(const EnvironmentProbe* probe) const { return probe->GetTextureInUse()->GetTextureId(); }

    EnvironmentProbeManager* manager = nullptr;
    Material* material = nullptr;
    ShaderPass* pass = nullptr;
    RenderTexture* sky = nullptr;
    EnvironmentProbe* left = nullptr;
    EnvironmentProbe* right = nullptr;
    ShaderGlobalState global;
    CameraView view;
    DrawNodeQueue queue;
    CameraRenderContext context;
    std::vector<Entity*> entities;
};

TEST_F(ProbeDrawTest, EachForwardDrawGetsTheProbesAroundItOrTheSkysDefault)
{
    const int32_t skyCube = sky->GetTextureId();
    const Vector4 skyDecode = manager->GetDefaultProbeData().slots[0].decode;
    struct Case
    {
        const char* name;
        Vector3 position;
        uint32_t usage;
        const EnvironmentProbe* first;
        const EnvironmentProbe* second;
        // Weight of the first probe. The second slot gets the rest, so 0 with no probes means that
        // the second slot carries the full weight of 1.
        float firstWeight;
    };
    // Between the probes the object holds 1 of the left box and 0.5 of the
    // right one: the larger overlap comes first with 1 / 1.5 of the blend.
    const Case cases[] = {{"inside the left probe", Vector3(-5, 0, -50), 1, left, nullptr, 1.0f},
                          {"between both", Vector3(0, 0, -50), 1, left, right, 1.0f / 1.5f},
                          {"inside the right probe", Vector3(5, 0, -50), 1, right, nullptr, 1.0f},
                          {"outside every probe", Vector3(20, 0, -50), 1, nullptr, nullptr, 0.0f},
                          {"probes switched off", Vector3(-5, 0, -50), 0, nullptr, nullptr, 0.0f}};
    for (const Case& c : cases)
        AddObject(c.position, c.usage);
    DrawForward();

    // The loop below indexes g_Seen by case, so a wrong number of draws must stop the test here.
    ASSERT_EQ(g_Seen.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        const SeenProbes& seen = g_Seen[i];
        ASSERT_EQ(seen.node, uint32_t(i)) << c.name;
        const EnvironmentProbe* probes[2] = {c.first, c.second};
        for (int32_t slot = 0; slot < 2; ++slot)
        {
            const EnvironmentProbe* probe = probes[slot];
            // An unused slot still holds a cube, the sky's, so the shader has a texture to sample
            // in both slots.
            EXPECT_EQ(seen.cubes[slot], probe ? CubeOf(probe) : skyCube) << c.name << " slot " << slot;
            if (!probe)
            {
                EXPECT_EQ(seen.vectors[slot][0], skyDecode) << c.name << " slot " << slot;
                continue;
            }
            // The index points into the arrays built by the last RebuildShaderArrays, so the draw
            // is compared with the same record it was fed from.
            const ProbeCubeRecord& record = manager->GetShaderArrays().cubeRecords[uint32_t(probe->shaderDataIndex)];
            EXPECT_EQ(seen.vectors[slot][0], record.decode) << c.name << " slot " << slot;
            const Vector3 position = probe->GetWorldPosition();
            EXPECT_EQ(Vector3(seen.vectors[slot][3].x, seen.vectors[slot][3].y, seen.vectors[slot][3].z), position)
                << c.name << " slot " << slot;
            EXPECT_EQ(seen.vectors[slot][1].w, probe->boxProjection ? 1.0f : 0.0f) << c.name << " slot " << slot;
        }
        // The weights add up to 1: between both probes they are 1 / 1.5 = 0.667 and 0.333.
        EXPECT_NEAR(seen.vectors[0][3].w, c.firstWeight, 1e-5f) << c.name;
        EXPECT_NEAR(seen.vectors[1][3].w, 1.0f - c.firstWeight, 1e-5f) << c.name;
    }
    // The left probe's own box; the right one projects onto a box that
    // encloses the object as well.
    const Vector4 leftMax = g_Seen[0].vectors[0][1];
    const Vector4 leftMin = g_Seen[0].vectors[0][2];
    // Position plus and minus half the box size: -3 + 4 = 1, 0 + 4 = 4 and -50 + 4 = -46 for the
    // maximum, and -7, -4 and -54 for the minimum.
    EXPECT_EQ(Vector3(leftMax.x, leftMax.y, leftMax.z), Vector3(1, 4, -46));
    EXPECT_EQ(Vector3(leftMin.x, leftMin.y, leftMin.z), Vector3(-7, -4, -54));
    const Vector4 rightMin = g_Seen[1].vectors[1][2];
    // The right box itself starts at x = 0, but the object reaches to -0.5, so the minimum moves
    // out to -0.5. In y and z the object lies within the box, which keeps its own -3 and -53.
    EXPECT_EQ(Vector3(rightMin.x, rightMin.y, rightMin.z), Vector3(-0.5f, -3, -53));
}

// The forward draws read the probe volumes' records of the frame from the
// volume manager, and none while it does not exist.
TEST_F(ProbeDrawTest, TheForwardDrawsReadTheVolumeManagersRecords)
{
    const ForwardDrawHooks& hooks = GetForwardDrawHooks();
    ASSERT_NE(hooks.probeVolumes, nullptr);
    ProbeVolumeManager::Destroy();
    EXPECT_EQ(hooks.probeVolumes(), nullptr);
    ProbeVolumeManager::Create();
    // Compares addresses: the hook gives out the manager's own data and not a copy.
    EXPECT_EQ(hooks.probeVolumes(), &GetProbeVolumeManager()->shaderData);
    ProbeVolumeManager::Destroy();
}

TEST_F(ProbeDrawTest, TheDeferredReflectionsDrawEveryEnabledProbeAfterTheDefault)
{
    EnvironmentProbe* off = MakeProbe(Vector3(0, 10, -50), Vector3(2, 2, 2), MakeCubeTexture());
    off->SetEnabled(false);
    manager->RebuildShaderArrays();
    g_ReflectionShader = MaterialWithPasses(1, "Reflections")->GetShader();
    // The hooks are global, so copies are kept here and put back at the end, or later tests would
    // call this test's lambdas.
    RenderLoopCameraHooks savedCamera = GetRenderLoopCameraHooks();
    DeferredCameraHooks savedDeferred = GetDeferredCameraHooks();
    GetRenderLoopCameraHooks().builtinShader = [](int32_t kind) { return kind == 1 ? g_ReflectionShader : nullptr; };
    // Only the translation column of the box matrix is kept. It equals the probe's position and so
    // identifies the probe.
    GetDeferredCameraHooks().drawMeshWithPass = [](const uint32_t*, SceneObject*, const Matrix4x4& box, int32_t)
    { g_BoxDraws.push_back(Vector3(box.Get(0, 3), box.Get(1, 3), box.Get(2, 3))); };
    // The boxes reach down to z = -54, so a far plane at 100 leaves both in front of it.
    view.farClip = 100.0f;

    for (bool withSky : {true, false})
    {
        manager->SetDefaultReflection(withSky ? sky->GetInstanceId() : 0, 1.0f);
        g_BoxDraws.clear();
        device.ClearCalls();
        // The second round finds the loop of the first one in the context. It is released before a
        // new one is created for the same context.
        if (context.loop)
            RenderLoop::ReleaseForCamera(context);
        RenderLoop& loop = *RenderLoop::Create(view, queue, nullptr, context);
        loop.BeginCamera(false, false);
        ASSERT_NE(RenderDeferredReflections(loop, nullptr), nullptr);
        // The sky's default is a full-screen quad; each probe box lies between
        // the planes, so it is marked in stencil and then drawn: the larger
        // box first, the switched-off probe not at all.
        EXPECT_EQ(device.Count("ImmediateVertex"), withSky ? 4u : 0u);
        // Each probe appears twice, once for the stencil mark and once for the reflection. The
        // left box with edge 8 comes before the right one with edge 6, with or without the sky.
        EXPECT_EQ(g_BoxDraws, (std::vector<Vector3>{left->GetWorldPosition(), left->GetWorldPosition(),
                                                    right->GetWorldPosition(), right->GetWorldPosition()}));
    }
    ForgetReflectionMaterial();
    GetRenderLoopCameraHooks() = savedCamera;
    GetDeferredCameraHooks() = savedDeferred;
}
