/*
 * Tests reach the renderers through a fixture that installs the fake modules and the settings
 * first, then builds meshes, renderers and bones whose numbers are simple enough to work out
 * skinned results by hand. The usual path is MakeSkinnedMesh, MakeSkinned, a wake, SetBones with
 * MakeBones, a visibility call and SkinnedRenderer::UpdateAll; FloatsOf then reads back what
 * reached the device buffer. The fakes note their calls in public members, which a test can set
 * beforehand and check afterwards. Teardown destroys the renderers while the fakes are still
 * installed.
 */
#pragma once

// Skinned renderers on entities over meshes built in code, on the recording
// device, with fakes of the absent animation and cloth modules.
#include "../mesh/RigidMeshTestSupport.h"
#include "app/ModuleInterfaces.h"
#include "app/settings/ApplicationSettings.h"
#include "gfx/renderers/skinning/BlendShapeWeightBinder.h"
#include "gfx/renderers/skinning/SkinnedRenderer.h"
#include "object/ManagerTable.h"
#include "support/LogCapture.h"

#include <map>
#include <vector>

// The animator class the renderers look for.
class FakeAnimator : public Component
{
    GANNET_CLASS(FakeAnimator, Component)
public:
    using Component::Component;
};

inline Matrix4x4 TranslationMatrix(float x, float y, float z)
{
    // Elements 12 to 14 hold the translation, so a test can read a matrix back by index: (0, 100,
    // 0) differs from the identity only in m_Data[13].
    Matrix4x4 m;
    m.SetIdentity();
    m.m_Data[12] = x;
    m.m_Data[13] = y;
    m.m_Data[14] = z;
    return m;
}

// Maps bone-name hashes from a table, hands out one animator fence and writes
// skin matrix i = translation (i + 1, 0, 0) from its pose function.
class FakeAnimationModule : public AnimationModuleInterface
{
public:
    bool MapBoneHashes(Component* animator, const uint32_t* hashes, int32_t count, uint16_t* out) override
    {
        (void)animator;
        // Failed mappings count too, since the counter rises before the first lookup.
        ++mapCalls;
        for (int32_t i = 0; i < count; ++i)
        {
            // The first unknown hash ends the mapping with false, and the entries of out before it
            // are already written. A count of 0 succeeds.
            auto found = table.find(hashes[i]);
            if (found == table.end())
                return false;
            out[i] = found->second;
        }
        return true;
    }
    // Hands out the address of the member itself, so a renderer can put its own job group into it
    // and a test can see that in fence.
    JobGroup* GetAnimatorFence(Component*) override { return &fence; }
    JobFunction GetPoseFunction() override { return withPose ? &Pose : nullptr; }
    void RegisterBinding(int32_t classId, int32_t kind, AnimatedPropertyHook* handler) override
    {
        registered.push_back({classId, kind});
        lastHandler = handler;
    }
    void UnregisterBinding(int32_t classId, int32_t kind) override { unregistered.push_back({classId, kind}); }

    // Runs as a plain job function without an instance, which is why the run counter is static. A
    // job that is not immediate belongs to this function and is destroyed as its last step; an
    // immediate one stays with whoever started it.
    static void Pose(void* data)
    {
        auto* job = static_cast<AnimatorPoseJob*>(data);
        for (int32_t i = 0; i < job->boneCount; ++i)
            job->destination[i] = TranslationMatrix(float(i + 1), 0, 0);
        ++PoseRuns();
        if (!job->immediate)
            DestroyAnimatorPoseJob(job);
    }
    static int& PoseRuns()
    {
        static int runs = 0;
        return runs;
    }

    std::map<uint32_t, uint16_t> table;
    JobGroup fence;
    bool withPose = true;
    int mapCalls = 0;
    std::vector<std::pair<int32_t, int32_t>> registered;
    std::vector<std::pair<int32_t, int32_t>> unregistered;
    // Borrowed from the last registration; unregistering does not clear it.
    AnimatedPropertyHook* lastHandler = nullptr;
};

// Records every hand-over of skinned vertices.
class FakeClothModule : public ClothModuleInterface
{
public:
    struct Call
    {
        // The pointers are kept as passed, for comparing addresses. The contents are copied into
        // bytes, because the buffer behind them can change after the call.
        void* cloth;
        const void* vertices;
        const void* normals;
        const void* tangents;
        int32_t stride;
        bool reset;
        std::vector<uint8_t> bytes;
    };
    void UpdateFromSkinnedVertices(void* cloth, const void* vertices, const void* normals, const void* tangents,
                                   int32_t stride, bool reset) override
    {
        calls.push_back({cloth, vertices, normals, tangents, stride, reset, {}});
        // With copyBytes at 0 nothing is copied. A test that sets it must stay within the vertex
        // block, whose size is not passed here: three vertices of 24 bytes allow 72.
        if (vertices && copyBytes)
            calls.back().bytes.assign(static_cast<const uint8_t*>(vertices),
                                      static_cast<const uint8_t*>(vertices) + copyBytes);
    }
    AABB GetClothWorldBounds(void*) override { return worldBounds; }

    std::vector<Call> calls;
    size_t copyBytes = 0;
    AABB worldBounds{Vector3(1, 2, 3), Vector3(1, 1, 1)};
};

// Position and normal in stream 0; one bone per vertex unless given.
struct SkinnedMeshSpec
{
    uint32_t vertices = 3;
    uint32_t bones = 2;
    bool normals = true;
    bool tangents = false;
    bool skinWeights = true;
    uint32_t blendChannels = 0;
    // From 0 up, it replaces the first bone index of vertex 0; this needs skinWeights. With 5
    // bones, 5 is the first index out of range.
    int32_t badBoneIndex = -1;
};

class SkinnedFixture : public RigidMeshFixture
{
protected:
    void RegisterMoreClasses() override
    {
        // The fake is registered under the animator's class id, so a lookup by that id finds it.
        RigidMeshFixture::RegisterMoreClasses();
        RegisterSkinnedRendererClass();
        RegisterClass<FakeAnimator>({kAnimatorClassId, "Animator"});
    }
    void SetUp() override
    {
        // Read only here, so a derived fixture has to clear withAnimationModule before it calls
        // this SetUp.
        if (withAnimationModule)
            SetAnimationModule(&animation);
        SetClothModule(&cloth);
        settings.skinOnDevice = true;
        SetManager(kApplicationSettingsSlot, &settings);
        // The counter is static and would carry over from an earlier test.
        FakeAnimationModule::PoseRuns() = 0;
        RigidMeshFixture::SetUp();
    }
    void TearDown() override
    {
        // A test may have destroyed a renderer already, so the pointer serves only as a key and
        // for comparison until the live object with its noted id proves to be the same one.
        for (SkinnedRenderer* renderer : m_Skinned)
        {
            if (FindLiveObject(m_SkinnedIds[renderer]) == renderer)
                DestroySceneObject(renderer);
        }
        RigidMeshFixture::TearDown();
        SetManager(kApplicationSettingsSlot, nullptr);
        SetClothModule(nullptr);
        SetAnimationModule(nullptr);
    }

    Mesh* MakeSkinnedMesh(const SkinnedMeshSpec& spec = {})
    {
        Mesh* mesh = Make<Mesh>();
        m_Meshes.push_back(mesh);
        m_MeshIds[mesh] = mesh->GetInstanceId();
        uint32_t mask = 1u << kVertexChannelPosition;
        if (spec.normals)
            mask |= 1u << kVertexChannelNormal;
        if (spec.tangents)
            mask |= 1u << kVertexChannelTangent;
        SetLayout(*mesh, spec.vertices, mask, kStream0);
        std::vector<Vector3> positions;
        // Vertex v sits at (v, 1, 0); the expected positions in the tests start from this.
        for (uint32_t v = 0; v < spec.vertices; ++v)
            positions.push_back(Vector3(float(v), 1, 0));
        SetPositions(*mesh, positions);
        if (spec.normals)
        {
            std::vector<Vector3> normals(spec.vertices, Vector3(0, 1, 0));
            mesh->SetNormals(normals.data(), spec.vertices);
        }
        std::vector<uint16_t> indices;
        for (uint32_t v = 0; v < spec.vertices; ++v)
            indices.push_back(uint16_t(v));
        SetSections(*mesh, {{kTopologyTriangles, indices}});
        mesh->UpdateSectionVertexRange(0);
        mesh->ComputeSectionBounds(0);
        mesh->RebuildBoundsNoNotify();
        if (spec.bones)
        {
            // Identity bind poses let a bone's own transform act directly on the mesh's vertices.
            std::vector<Matrix4x4> poses(spec.bones, TranslationMatrix(0, 0, 0));
            mesh->SetBindPoses(poses.data(), spec.bones);
        }
        if (spec.skinWeights)
        {
            std::vector<BoneWeights4> skin;
            // Each vertex follows one bone with full weight: three vertices on two bones get 0, 1,
            // 0. The max keeps the modulo from dividing by zero in a mesh without bones.
            for (uint32_t v = 0; v < spec.vertices; ++v)
                skin.push_back({{1, 0, 0, 0}, {int32_t(v % std::max(spec.bones, 1u)), 0, 0, 0}});
            if (spec.badBoneIndex >= 0)
                skin[0].boneIndices[0] = spec.badBoneIndex;
            mesh->SetBoneWeights(skin.data(), spec.vertices);
        }
        for (uint32_t c = 0; c < spec.blendChannels; ++c)
        {
            std::vector<Vector3> deltas(spec.vertices, Vector3(0, 0, 1)), zeros(spec.vertices);
            const std::string name = "shape" + std::to_string(c);
            mesh->EditBlendShapeData().AddFrame(name.c_str(), 100.0f, deltas.data(), zeros.data(), nullptr,
                                               spec.vertices);
        }
        mesh->WakeAfterLoad(kMadeInCodeWakeMode);
        mesh->MarkModified(mask, true);
        return mesh;
    }

    SkinnedRenderer* MakeSkinned(Mesh* mesh, Entity* entity = nullptr)
    {
        // Callers still have to wake the renderer, give it bones and make it visible.
        if (!entity)
            entity = MakeNode();
        auto* renderer = static_cast<SkinnedRenderer*>(
            CreateAndAttachComponent(nullptr, kSkinnedRendererClassId, entity, nullptr));
        m_Skinned.push_back(renderer);
        m_SkinnedIds[renderer] = renderer->GetInstanceId();
        renderer->SetSingleMaterialSlot();
        renderer->SetMesh(mesh);
        if (!entity->IsEffectivelyActive())
            entity->Activate();
        return renderer;
    }

    // Bone transforms under a new root, one per bind pose of the mesh.
    DynamicArray<InstanceId> MakeBones(uint32_t n)
    {
        DynamicArray<InstanceId> bones(MemoryCategory::Default);
        for (uint32_t i = 0; i < n; ++i)
        {
            Entity* bone = MakeNode();
            // Bone i stands at x = 10 (i + 1), so two bones are at 10 and 20 and a skinned x tells
            // which bone moved the vertex.
            TransformOf(bone)->SetWorldPosition(Vector3(float(10 * (i + 1)), 0, 0));
            bones.PushBack(TransformOf(bone)->GetInstanceId());
        }
        return bones;
    }

    static std::vector<SkinnedRenderer*> SkinList()
    {
        std::vector<SkinnedRenderer*> out;
        // The list is circular with the head as sentinel, so an empty list ends the loop at once.
        // The head has no owner and must not be cast.
        ListNode& head = GetSkinnedRendererList();
        for (ListNode* node = head.next; node != &head; node = node->next)
            out.push_back(static_cast<SkinListNode*>(node)->owner);
        return out;
    }

    static std::vector<float> FloatsOf(const DeviceBuffer* buffer)
    {
        // The buffer must be the recording device's own; a proxy has to be unwrapped first. With
        // position and normal, vertex v starts at float 6 v.
        const auto* recorded = static_cast<const RecordingBuffer*>(buffer);
        std::vector<float> out(recorded->contents.size() / 4);
        if (!out.empty())
            std::memcpy(out.data(), recorded->contents.data(), out.size() * 4);
        return out;
    }

    bool withAnimationModule = true;
    FakeAnimationModule animation;
    FakeClothModule cloth;
    ApplicationSettings settings;
    std::vector<SkinnedRenderer*> m_Skinned;
    std::map<SkinnedRenderer*, InstanceId> m_SkinnedIds;
};
