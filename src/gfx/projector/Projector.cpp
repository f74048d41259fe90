/*
 * Draws a material once more over the visible nodes that lie in a projector's volume.
 * CheckConsistency keeps the lens values usable, AttachToUpdater registers the projector under its
 * sort value, and AddExtraDrawNode works per camera: it computes the matrices, collects the nodes
 * the volume touches and appends one extra node carrying a ProjectorDrawBlock. DrawProjectorNode
 * later replays the collected nodes from that block, and ReleaseProjectorNode gives up what it
 * holds, so the release must come after the last draw.
 */
#include "gfx/projector/Projector.h"

#include "gfx/camera/Camera.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/MatrixStateScope.h"
#include "gfx/materials/Material.h"
#include "gfx/materials/MaterialState.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/DrawNode.h"
#include "gfx/view/RenderableBase.h"
#include "math/Frustum.h"
#include "object/Entity.h"
#include "scene/transform/Transform.h"
#include "object/serialize/LayoutTreeReader.h"

#include <algorithm>
#include <cmath>
#include <new>

GANNET_DEFINE_TRANSFER_ENTRIES(Projector)

namespace
{

// What the extra node of one projector and one camera carries: the matrices,
// the material's shader and its property state (one reference held), and the
// collected renderers' node indices.
struct ProjectorDrawBlock
{
    ProjectorMatrices matrices;
    MaterialState* state;
    Shader* shader;
    uint32_t count;
    // Positions in the queue's node array rather than pointers, looked up in the nodes handed to
    // DrawProjectorNode; the memory is the queue's scratch and is not freed with the block.
    const uint32_t* indices;
};

// Names and tag ids, made on the main thread before any draw reads them.
struct ProjectorNames
{
    ShaderPropertyName texture{kProjectorMatrixName};
    ShaderPropertyName distance{kProjectorDistanceMatrixName};
    ShaderPropertyName clip{kProjectorClipMatrixName};
    int32_t noProjectorTag = ShaderTagRegistry::Intern(kNoProjectorTag);
    int32_t noProjectorValue = ShaderTagRegistry::Intern(kNoProjectorTagValue);
};

const ProjectorNames& Names()
{
    static const ProjectorNames names;
    return names;
}

float KeepMagnitude(float value)
{
    if (std::fabs(value) >= kProjectorMinimumMagnitude)
        return value;
    // The sign bit is read instead of comparing with 0, so that -0.0 counts as negative: it
    // becomes -0.0001 while 0.0 becomes 0.0001.
    return std::signbit(value) ? -kProjectorReplacementMagnitude : kProjectorReplacementMagnitude;
}

Matrix4x4 ScaleMatrix(float x, float y, float z)
{
    Matrix4x4 m;
    m.SetScale(Vector3(x, y, z));
    return m;
}

Matrix4x4 TranslateMatrix(float x, float y, float z)
{
    Matrix4x4 m;
    m.SetTranslate(Vector3(x, y, z));
    return m;
}

// Whether the shader keeps projectors off the materials that use it.
bool RefusesProjectors(const Shader* shader)
{
    const RuntimeShader* runtime = shader ? shader->GetRuntimeShader() : nullptr;
    if (!runtime)
        return false;
    const ProjectorNames& names = Names();
    return names.noProjectorTag >= 0 && runtime->FindTagValue(names.noProjectorTag, true) == names.noProjectorValue;
}

const SubShader* FirstSubShader(const Shader* shader)
{
    const RuntimeShader* runtime = shader ? shader->GetRuntimeShader() : nullptr;
    return runtime && !runtime->GetSubShaders().empty() ? runtime->GetSubShaders().front() : nullptr;
}

} // namespace

void Projector::InitType()
{
    RegisterFormerFieldName("Projector", kProjectorOrthographicFormerField, kProjectorOrthographicField);
    RegisterFormerFieldName("Projector", kProjectorOrthographicSizeFormerField, kProjectorOrthographicSizeField);
}

void Projector::Reset()
{
    Super::Reset();
    nearClip = kDefaultProjectorNear;
    farClip = kDefaultProjectorFar;
    fieldOfView = kDefaultProjectorFieldOfView;
    aspectRatio = 1.0f;
    orthographic = false;
    orthographicSize = kDefaultProjectorOrthographicSize;
    ignoreLayers = 0;
    material = 0;
}

void Projector::CheckConsistency()
{
    Super::CheckConsistency();
    if (orthographic)
    {
        // An orthographic projector may have a negative near plane or a far plane before the near
        // one, so only a vanishing gap is widened, on its own side: with near 5, a far of 5
        // becomes 5.01 and a far of 4.995 becomes 4.99.
        const float gap = farClip - nearClip;
        if (std::fabs(gap) < kProjectorMinimumGap)
            farClip = nearClip + (std::signbit(gap) ? -kProjectorMinimumGap : kProjectorMinimumGap);
    }
    else
    {
        // Near is settled first because far is measured from it: 0 and 0 become 0.01 and 0.02.
        nearClip = std::max(nearClip, kProjectorMinimumNear);
        farClip = std::max(farClip, nearClip + kProjectorMinimumGap);
    }
    fieldOfView = KeepMagnitude(fieldOfView);
    aspectRatio = KeepMagnitude(aspectRatio);
    orthographicSize = KeepMagnitude(orthographicSize);
}

int32_t Projector::GetSortValue() const
{
    const auto* resolved = dynamic_cast<Material*>(ObjectRef::Get(material));
    if (!resolved)
        return kProjectorDefaultQueue;
    const int32_t queue = resolved->GetRenderQueue();
    // A queue of 3000 is kept, while 2000 sorts as 2501.
    return queue == kProjectorGeometryQueue ? kProjectorDefaultQueue : queue;
}

void Projector::AttachToUpdater()
{
    // Removed first, so that a changed material re-sorts the projector.
    CameraManager& manager = GetCameraManager();
    manager.UnregisterExtraDrawSource(this);
    // The manager is given the value at this moment, so a new render queue takes effect on the
    // next attach.
    manager.RegisterExtraDrawSource(this, GetSortValue());
    m_Registered = true;
}

void Projector::DetachFromUpdater()
{
    if (m_Registered)
        GetCameraManager().UnregisterExtraDrawSource(this);
    m_Registered = false;
}

// Fills the matrices even without a material; the result only tells whether there is one to draw
// with.
bool Projector::ComputeMatrices(ProjectorMatrices& out) const
{
    out.material = dynamic_cast<Material*>(ObjectRef::Get(material));
    out.reserved = 0;
    const SubShader* first = out.material ? FirstSubShader(out.material->GetShader()) : nullptr;
    out.passCount = first ? int32_t(first->passes.size()) : 0;

    Matrix4x4 projection;
    // The size is half the height: size 10 and aspect 2 give -20 to 20 across and -10 to 10 up.
    if (orthographic)
        projection.SetOrtho(-aspectRatio * orthographicSize, aspectRatio * orthographicSize, -orthographicSize,
                            orthographicSize, nearClip, farClip);
    else
        projection.SetPerspective(fieldOfView, aspectRatio, nearClip, farClip);
    const Matrix4x4 flip = ScaleMatrix(1.0f, 1.0f, kProjectorDepthFlip);

    Matrix4x4 worldToProjector;
    Entity* entity = GetEntity();
    TransformBase* base = entity ? entity->GetTransform() : nullptr;
    if (base)
    {
        const auto* transform = static_cast<Transform*>(base);
        // Position and rotation alone go in, so scaling the projector's transform does not resize
        // the projection.
        worldToProjector.SetTRInverse(transform->GetWorldPosition(), transform->GetWorldRotation());
    }
    else
        worldToProjector.SetIdentity();

    const Matrix4x4 bias = TranslateMatrix(0.5f, 0.5f, 0.0f);
    const Matrix4x4 halve = ScaleMatrix(0.5f, 0.5f, 1.0f);
    // x of the result is z of the input.
    Matrix4x4 zToX;
    zToX.SetIdentity();
    zToX.Get(0, 0) = 0.0f;
    zToX.Get(0, 2) = 1.0f;

    // Read from right to left. Halving x and y before the projection and adding 0.5 after it turns
    // the -1 to 1 range into 0 to 1: with an orthographic size of 10 and aspect 1, x = 10 becomes
    // 5, then 0.5, then 1. In perspective the 0.5 is multiplied by w and so survives the divide.
    out.texture = bias * projection * flip * halve * worldToProjector;
    // x runs from 0 at the projector to 1 at the far plane: z 25 with far 100 gives 0.25.
    out.distance = zToX * ScaleMatrix(1.0f / farClip, 1.0f / farClip, 1.0f / farClip) * worldToProjector;
    // Here x is 0 at near and 1 at far, so near 10, far 110 and z 35 give 0.25. CheckConsistency
    // keeps the two apart, which this division needs.
    const float range = 1.0f / (farClip - nearClip);
    out.clipRange = zToX * ScaleMatrix(range, range, range) * TranslateMatrix(0.0f, 0.0f, -nearClip) *
                    worldToProjector;
    // Has no halving or bias, since AddExtraDrawNode extracts the frustum planes from it and needs
    // the plain clip range.
    out.clip = projection * flip * worldToProjector;
    return out.material != nullptr;
}

uint32_t ProjectedSubmesh(const DrawNode& node, int32_t materialIndex)
{
    uint32_t subMesh = uint32_t(std::max(materialIndex, 0));
    // With first 4 and count 2, index 3 is held to 1 and gives sub-mesh 5.
    if (node.submeshCount != 0 && subMesh > uint32_t(node.submeshCount) - 1u)
        subMesh = uint32_t(node.submeshCount) - 1u;
    return subMesh + node.firstSubmesh;
}

bool ProjectorSkipsNode(const DrawNode& node)
{
    // A part of a combined mesh that owns no sub-mesh of it would draw some
    // other object's part.
    return (node.drawFlags & kDrawNodeNotStaticBatched) == 0 && node.submeshCount == 0;
}

bool Projector::AddExtraDrawNode(const CameraView& camera, DrawNodeQueue& queue, uint32_t visibleCount,
                                 int32_t renderQueue)
{
    // Called for its effect alone: the names then exist before DrawProjectorNode asks for them.
    Names();
    ProjectorMatrices matrices;
    if (!ComputeMatrices(matrices))
        return false;
    Entity* entity = GetEntity();
    const uint32_t layer = entity ? entity->GetLayer() : 0;
    if ((camera.visibleLayerMask & (1u << (layer & 31))) == 0)
        return false;
    if (const auto* component = dynamic_cast<const Camera*>(&camera))
    {
        if (ObjectRef::Get(component->projectorExclusion))
            return false;
    }
    FrustumPlanes planes;
    ExtractFrustumPlanes(matrices.clip, planes);

    // Nodes at or past visibleCount never become receivers, even when the queue holds them.
    const uint32_t count = std::min(visibleCount, queue.GetNodeCount());
    auto* indices = static_cast<uint32_t*>(queue.AllocateScratch(uint32_t(sizeof(uint32_t)) * std::max(count, 1u)));
    uint32_t collected = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const DrawNode& node = queue.nodes[i];
        const uint32_t nodeLayer = node.renderable ? uint32_t(node.renderable->GetLayer()) : 0u;
        if (ignoreLayers & (1u << (nodeLayer & 31)))
            continue;
        if (!AABBInsideFrustum(node.worldBounds, planes.planes))
            continue;
        indices[collected++] = i;
    }
    if (collected == 0)
        return false;

    auto* block = new (queue.AllocateChunkMemory(sizeof(ProjectorDrawBlock))) ProjectorDrawBlock();
    block->matrices = matrices;
    // Taken after the last early return, so that the reference acquired here has a node whose
    // cleanup callback releases it.
    block->state = matrices.material->AcquireProperties();
    block->shader = matrices.material->GetShader();
    block->count = collected;
    block->indices = indices;

    const uint32_t index = queue.AppendNode();
    DrawNode& node = queue.GetNode(index);
    node.extraQueue = renderQueue;
    node.extraKind = kDrawNodeExtraWithCallback;
    node.extraCallback = &DrawProjectorNode;
    node.cleanupCallback = &ReleaseProjectorNode;
    node.customData = block;
    ++queue.extraCount;
    return true;
}

void DrawProjectorNode(const DrawNode* nodes, int32_t, uint32_t nodeIndex, ShaderGlobalState& passContext)
{
    const auto* block = static_cast<const ProjectorDrawBlock*>(nodes[nodeIndex].customData);
    GraphicsDevice* device = GetGraphicsDevice();
    const SubShader* first = block ? FirstSubShader(block->shader) : nullptr;
    if (!device || !first || !block->state)
        return;
    const ProjectorNames& names = Names();
    ViewProjectionScope keep(*device);
    for (uint32_t r = 0; r < block->count; ++r)
    {
        const uint32_t receiverIndex = block->indices[r];
        const DrawNode& receiver = nodes[receiverIndex];
        if (ProjectorSkipsNode(receiver) || !receiver.drawCallback)
            continue;
        // The projector's matrices expect world positions, so each is multiplied by the receiver's
        // world matrix to take object-space vertices. They are set before the pass is applied, as
        // they differ for each receiver.
        passContext.sheet.SetMatrix(names.texture, block->matrices.texture * receiver.worldMatrix);
        passContext.sheet.SetMatrix(names.distance, block->matrices.distance * receiver.worldMatrix);
        passContext.sheet.SetMatrix(names.clip, block->matrices.clipRange * receiver.worldMatrix);
        SetDeviceWorldMatrix(*device, receiver);
        for (int32_t p = 0; p < int32_t(first->passes.size()); ++p)
        {
            ShaderPass* pass = first->passes[p];
            if (!pass)
                continue;
            // The state's keywords join the global ones for this pass only.
            const uint32_t* binding =
                block->state->ApplyPassWithKeywords(passContext, block->shader, *pass, p, true, nullptr, nullptr);
            if (!binding)
                continue;
            // Each pass covers each material slot, so two passes over three materials make up to
            // six draws. A slot without properties cannot refuse and is drawn.
            for (int32_t m = 0; m < receiver.materialCount; ++m)
            {
                const MaterialState* slot = receiver.materials ? receiver.materials[m].properties : nullptr;
                if (slot && RefusesProjectors(slot->shader))
                    continue;
                receiver.drawCallback(nodes, receiverIndex, binding, ProjectedSubmesh(receiver, m));
            }
        }
    }
}

void ReleaseProjectorNode(DrawNodeQueue& queue, uint32_t nodeIndex)
{
    DrawNode& node = queue.GetNode(nodeIndex);
    auto* block = static_cast<ProjectorDrawBlock*>(node.customData);
    if (!block)
        return;
    if (block->state)
        block->state->Release();
    block->state = nullptr;
    // The block was made by placement new in the queue's memory, so only its destructor runs.
    // Clearing customData afterwards makes a second call return early.
    block->~ProjectorDrawBlock();
    node.customData = nullptr;
}
