#pragma once

#include "app/JobQueue.h"
#include "core/containers/ListNode.h"
#include "core/memory/DynamicArray.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/mesh/MeshDrawData.h"
#include "gfx/mesh/SkinJob.h"
#include "math/AABB.h"
#include "gfx/renderers/base/Renderer.h"

#include <cstdint>

class GraphicsDevice;
class JobBatcher;
class Transform;
struct DeviceSkinObject;
struct DrawNode;
struct DrawNodeFillContext;
struct DrawNodeQueue;
struct SkinRequestRecord;

constexpr int32_t kSkinnedRendererClassId = 137;
constexpr uint32_t kSkinnedRenderableKind = 2;
// The animator components the renderer binds to.
constexpr int32_t kAnimatorClassId = 95;
// The animator's event that invalidates a binding.
constexpr int32_t kAnimatorBindingInvalidatedEvent = 3;
// The renderer's arrays.
constexpr MemoryCategory kSkinnedRendererArrayCategory = MemoryCategory(68);
// The stored form's version.
constexpr int16_t kSkinnedRendererVersion = 2;

// Bits of PrepareSkinJob's argument.
constexpr uint32_t kSkinKeepOutputBuffer = 1;
constexpr uint32_t kSkinIntoProcessorOutput = 2;
constexpr uint32_t kSkinMainPass = 8;

// Bit of a draw node's flags: the node draws the previous frame's skin too.
constexpr uint32_t kDrawNodeKeepsPreviousSkin = 0x200;

// What the skinned renderer leaves to the implementer, in one table: the
// weight activity threshold, the default bounds, the stored and former field
// names and the error texts with their source lines.
struct SkinnedRendererNames
{
    static constexpr const char* kClassName = "SkinnedRenderer";
    static constexpr const char* kQuality = "m_Quality";
    static constexpr const char* kBoundsFromBones = "m_UpdateWhenOffscreen";
    static constexpr const char* kKeepPreviousSkin = "m_SkinnedMotionVectors";
    static constexpr const char* kMesh = "m_Mesh";
    static constexpr const char* kBones = "m_Bones";
    static constexpr const char* kBlendShapeWeights = "m_BlendShapeWeights";
    static constexpr const char* kSkeletonRoot = "m_RootBone";
    static constexpr const char* kLocalBounds = "m_AABB";
    static constexpr const char* kBoundsNeedUpdate = "m_DirtyAABB";
    // Former names: the mesh field, and the bounds-from-bones switch.
    static constexpr const char* kFormerMesh = "m_LodMesh";
    static constexpr const char* kFormerBoundsFromBones = "m_UpdateWhenOffScreen";
};
// Weights at or below it do not count as active.
constexpr double kBlendShapeActivityThreshold = 0.0001;
// The bounds used when they cannot be computed from the bones: the zero box.
inline AABB DefaultSkinnedBounds()
{
    return AABB(Vector3(0, 0, 0), Vector3(0, 0, 0));
}
constexpr int kSkinnedBlendShapeIndexLine = 4601;
constexpr int kSkinnedBoneHashCountLine = 4602;
constexpr int kSkinnedBadBoneIndexLine = 4603;

// A reference-counted device vertex buffer that receives skinned vertices; the
// last release deletes the device buffer and frees the object (category 16).
struct SharedVertexBuffer : DrawExtraBuffer
{
    ~SharedVertexBuffer() override;
    static SharedVertexBuffer* Create(DeviceBuffer* buffer);
    // The buffer itself when nobody else holds it, else a new one of the same
    // kind (the old one loses this holder's reference).
    static SharedVertexBuffer* MakeUnique(SharedVertexBuffer* buffer);
    static void Release(SharedVertexBuffer*& buffer);
};

class SkinnedRenderer;
// The renderer's link in SkinnedRendererList.
struct SkinListNode : ListNode
{
    SkinnedRenderer* owner = nullptr;
};
// The renderers skinned each frame, appended at the tail.
ListNode& GetSkinnedRendererList();

// What the animation module's pose function consumes: the bound animator, the
// renderer's bone indices and root index, the bone count, a retained mesh
// block or null, the immediate flag and the destination matrices.
struct AnimatorPoseJob
{
    Component* animator = nullptr;
    const uint16_t* boneIndices = nullptr;
    uint16_t rootBoneIndex = 0;
    int32_t boneCount = 0;
    MeshSharedData* retainedData = nullptr;
    uint8_t immediate = 0;
    Matrix4x4* destination = nullptr;
};
// Frees a pose job (and its retained block); pose functions call it when done
// with a job that is not immediate.
void DestroyAnimatorPoseJob(AnimatorPoseJob* job);

// The renderer of a mesh deformed every frame by bones and blend-shape weights.
class SkinnedRenderer : public Renderer
{
    GANNET_CLASS(SkinnedRenderer, Renderer)
    GANNET_TRANSFER_ENTRIES()
public:
    SkinnedRenderer(MemoryCategory category, int32_t creationMode);
    ~SkinnedRenderer() override;

    void AboutToDestroy() override;
    void WakeAfterLoad(int32_t mode) override;
    void Reset() override;
    void Deactivate(int32_t mode) override;
    void RefreshRegistryEntry() override;
    void UpdateTransformData() override;
    void StorePreviousTransform() override;

    // ---- references ----
    Mesh* GetMesh() const;
    void SetMesh(Mesh* mesh);
    Mesh* GetCachedMesh() const { return m_CachedMesh; }
    InstanceId GetMeshRef() const { return m_Mesh; }
    Transform* GetRootBone() const;
    void SetRootBone(Transform* transform);
    const DynamicArray<InstanceId>& GetBones() const { return m_Bones; }
    void SetBones(const DynamicArray<InstanceId>& bones);

    // ---- settings ----
    int32_t GetQuality() const { return m_Quality; }
    void SetQuality(int32_t quality) { m_Quality = quality; }
    bool GetBoundsFromBones() const { return m_BoundsFromBones != 0; }
    void SetBoundsFromBones(bool on);
    bool GetSkinnedMotionVectors() const { return m_KeepPreviousSkin != 0; }
    void SetSkinnedMotionVectors(bool on);
    bool GetBoundsNeedUpdate() const { return m_BoundsNeedUpdate != 0; }
    AABB GetLocalBounds();
    void SetLocalBounds(const AABB& box);
    const AABB& GetStoredLocalBounds() const { return m_LocalBounds; }

    // ---- blend shapes ----
    float GetBlendShapeWeight(int32_t index) const;
    void SetBlendShapeWeight(int32_t index, float value);
    int32_t GetActiveBlendShapeCount() const;
    int32_t GetBlendShapeCount() const { return m_BlendShapeCount; }
    const DynamicArray<float>& GetBlendShapeWeights() const { return m_BlendShapeWeights; }

    // ---- the animator ----
    const DynamicArray<uint16_t>& GetBoneIndices();
    const DynamicArray<uint16_t>& WaitAndGetBoneIndices();
    uint16_t GetRootBoneIndex() const { return m_RootBoneIndex; }
    Component* GetAnimator() const { return m_Animator; }
    bool UsesAnimatorPose() const;
    bool CanSkinOnDevice() const;
    Transform* GetSkinningRoot() const;
    void BindAnimator();
    void UnbindAnimator();
    void RefreshMesh();
    void UpdateSkinListMembership(bool entityActive);
    bool IsInSkinList() const { return m_SkinListNode.IsInList(); }
    JobGroup& GetPendingJob() { return m_PendingJob; }

    // ---- visibility ----
    void HandleBecameVisible();
    void HandleBecameInvisible();
    bool IsSeen() const { return m_Visible != 0; }
    void ApplySceneEntry();
    void OnMeshDestroyed();

    // ---- skinning ----
    static void UpdateAll(bool mainPass, DynamicArray<SkinnedRenderer*>* out);
    SkinJob* PrepareSkinJob(uint32_t flags, JobBatcher* batcher);
    void SubmitSkinJob(SkinJob* job, bool isLastDeviceJob, GraphicsDevice& device, SkinRequestRecord* records,
                       int32_t& recordCount);
    bool SkinNow();
    static void CopyClothResults(const DynamicArray<SkinnedRenderer*>& list);
    void SeedCloth();
    bool GetBoneWorldMatrices(Matrix4x4* out, int32_t n);
    bool GetBoneMatricesRelative(const Matrix4x4& m, Matrix4x4* out, int32_t n);
    bool GetSkinMatrices(const Matrix4x4& m, Matrix4x4* out, int32_t n);
    AnimatorPoseJob* MakeAnimatorPoseJob(Matrix4x4* out, int32_t n, bool retainMesh, bool immediate);
    SkinJob* PrepareSkinJobWithRoot(const Matrix4x4& rootMatrix);

    void* GetCloth() const { return m_Cloth; }
    void SetCloth(void* cloth) { m_Cloth = cloth; }
    DeviceSkinObject* GetDeviceSkinObject() const { return m_DeviceSkinObject; }
    SharedVertexBuffer* GetOutputBuffer() const { return m_OutputBuffer; }
    SharedVertexBuffer* GetPreviousOutputBuffer() const { return m_PreviousOutputBuffer; }
    const DynamicArray<uint8_t>& GetProcessorOutput() const { return m_ProcessorOutput; }
    uint32_t GetSkinRequest() const { return m_SkinRequest; }
    bool GetSkinBeforeDraw() const { return m_SkinBeforeDraw != 0; }
    uint32_t GetSkinnedChannels() const { return m_SkinnedChannels; }

    // ---- drawing, bounds, baking ----
    int32_t AddToDrawQueue(DrawNodeQueue& queue, float lodFade);
    static void DrawNode(const ::DrawNode* nodes, uint32_t nodeIndex, const uint32_t* binding, uint32_t subset);
    static void DrawNodeWithPreviousStream(const ::DrawNode* nodes, uint32_t nodeIndex, const uint32_t* binding,
                                           uint32_t subset);
    // The fillers of renderable kind 2: nodes on the main thread; on a job every
    // renderer is handed back (skinning at draw time belongs to the main thread).
    static void FillDrawNodes(DrawNodeFillContext& context);
    static void FillDrawNodesOnJob(DrawNodeFillContext& context);
    bool ComputeBoundsFromBones(const Matrix4x4* matrices, int32_t n, AABB& out);
    bool ComputeBoundsInOwnSpace(AABB& out);
    void BakeMesh(Mesh& target);

    static void InitClass();
    static void CleanupClass();
    static void InitType() { InitClass(); }
    static void CleanupType() { CleanupClass(); }

    template <class Pass> void Transfer(Pass& pass);

private:
    static void OnAnimatorEvent(void* userData, SceneObject* object, int32_t eventCode);
    void ReleaseOutputBuffers();
    bool EntityActive() const;
    bool FillSkinnedSource(SkinJob& job, Mesh& mesh) const;
    int32_t BonesPerVertex() const;

    JobGroup m_PendingJob;
    uint32_t m_SkinRequest = 0;
    InstanceId m_Mesh = 0;
    Mesh* m_CachedMesh = nullptr;
    DynamicArray<InstanceId> m_Bones{kSkinnedRendererArrayCategory};
    InstanceId m_SkeletonRoot = 0;
    DynamicArray<uint16_t> m_BoneIndices{kSkinnedRendererArrayCategory};
    uint16_t m_RootBoneIndex = 0;
    Component* m_Animator = nullptr;
    int32_t m_BlendShapeCount = 0;
    DynamicArray<float> m_BlendShapeWeights;
    AABB m_LocalBounds = DefaultSkinnedBounds();
    int32_t m_Quality = 0;
    uint8_t m_BoundsFromBones = 0;
    uint8_t m_KeepPreviousSkin = 1;
    uint8_t m_BoundsNeedUpdate = 1;
    uint8_t m_Visible = 0;
    SharedVertexBuffer* m_OutputBuffer = nullptr;
    SharedVertexBuffer* m_PreviousOutputBuffer = nullptr;
    DynamicArray<uint8_t> m_ProcessorOutput{kSkinnedRendererArrayCategory};
    uint32_t m_SkinnedChannels = 0;
    uint8_t m_SkinBeforeDraw = 0;
    void* m_Cloth = nullptr;
    DeviceSkinObject* m_DeviceSkinObject = nullptr;
    MeshUserNode m_MeshUser;
    SkinListNode m_SkinListNode;
};

void RegisterSkinnedRendererClass();

// The skinning step of frame hook 76 (the shell's mesh update calls it):
// skins the listed renderers when a device is ready to render.
void UpdateSkinnedRenderersStep();

template <class Pass> void SkinnedRenderer::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    pass.SetVersion(kSkinnedRendererVersion);
    using N = SkinnedRendererNames;
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        if constexpr (PassTraits<Pass>::kReadsByName)
        {
            pass.ReadNamedScalarWithoutConversion(m_Quality, N::kQuality, kSInt32TypeName);
            pass.ReadNamedScalarWithoutConversion(m_BoundsFromBones, N::kBoundsFromBones, kBoolTypeName);
            pass.ReadNamedScalarWithoutConversion(m_KeepPreviousSkin, N::kKeepPreviousSkin, kBoolTypeName);
        }
        else
        {
            pass.TransferScalar(m_Quality, N::kQuality, kSInt32TypeName, 0);
            pass.TransferScalar(m_BoundsFromBones, N::kBoundsFromBones, kBoolTypeName, 0);
            pass.TransferScalar(m_KeepPreviousSkin, N::kKeepPreviousSkin, kBoolTypeName, 0);
        }
        pass.Align();
    }
    TransferObjectRef(pass, m_Mesh, N::kMesh, "PPtr<Mesh>", 0);
    TransferObjectRefArray(pass, m_Bones, N::kBones, "PPtr<Transform>", 0x1);
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        pass.Align();
        TransferPlainArray(pass, m_BlendShapeWeights, N::kBlendShapeWeights, 0);
    }
    TransferObjectRef(pass, m_SkeletonRoot, N::kSkeletonRoot, "PPtr<Transform>", 0);
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        TransferAABB(pass, m_LocalBounds, N::kLocalBounds, 0);
        if constexpr (PassTraits<Pass>::kReadsByName)
            pass.ReadNamedScalarWithoutConversion(m_BoundsNeedUpdate, N::kBoundsNeedUpdate, kBoolTypeName);
        else
            pass.TransferScalar(m_BoundsNeedUpdate, N::kBoundsNeedUpdate, kBoolTypeName, 0x1);
        pass.Align();
    }
}
