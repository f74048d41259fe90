/*
 * Feeds reflection probe data to the forward and deferred draw paths through hook functions that
 * it installs in their hook tables. On the forward side, a selection made by the probe manager,
 * per draw node or the default one, is packed into a shader block of two weighted entries. On the
 * deferred side, the listed cube probes are gathered into one shared list, which exists only
 * between install and uninstall. The hooks look up the managers on each call, so they can run
 * while none exists.
 */
#include "gfx/probes/ProbeDrawHooks.h"

#include "core/memory/NewTagged.h"
#include "gfx/probes/EnvironmentProbe.h"
#include "gfx/probes/EnvironmentProbeManager.h"
#include "gfx/renderers/base/ProbeVolume.h"
#include "gfx/camera/renderloop/DeferredPaths.h"
#include "gfx/camera/renderloop/ForwardDrawJob.h"
#include "gfx/camera/renderloop/ObjectDrawState.h"
#include "gfx/textures/Texture.h"
#include "gfx/view/DrawNode.h"
#include "gfx/view/RenderableBase.h"

namespace
{

// Packs one slot into four vectors, using the spare w components: the box maximum carries the box
// projection value and the position carries the blend weight. The box minimum's w stays 0.
void WriteEntry(const RendererProbeSlot& slot, float weight, int32_t entry, ReflectionProbeBlock& out)
{
    const Vector3 lo = slot.box.GetMin();
    const Vector3 hi = slot.box.GetMax();
    out.cubeTextures[entry] = slot.textureId;
    out.vectors[entry][0] = slot.decode;
    out.vectors[entry][1] = Vector4(hi.x, hi.y, hi.z, slot.boxProjection);
    out.vectors[entry][2] = Vector4(lo.x, lo.y, lo.z, 0.0f);
    out.vectors[entry][3] = Vector4(slot.position.x, slot.position.y, slot.position.z, weight);
}

// Both entries are written whatever the weight, and their weights sum to 1: a weight of 0.75 gives
// entry 0 0.75 and entry 1 0.25.
void WriteBlock(const RendererProbeData& data, ReflectionProbeBlock& out)
{
    WriteEntry(data.slots[0], data.weight, 0, out);
    WriteEntry(data.slots[1], 1.0f - data.weight, 1, out);
}

// Every enabled cube probe with a shader slot, as the deferred reflections draw it.
void CollectDeferredReflectionProbes(const EnvironmentProbeManager& manager,
                                     DynamicArray<DeferredReflectionProbe>& out)
{
    // The list is reused between cameras, so it is emptied first; otherwise the previous camera's
    // probes would be drawn again.
    out.ResizeUninitialized(0);
    const ProbeShaderArrays& arrays = manager.GetShaderArrays();
    for (EnvironmentProbe* probe : manager.GetProbes())
    {
        const int32_t index = probe->shaderDataIndex;
        // The range is checked against cubeBoxes alone, yet the same index then reads cubeRecords,
        // so the two arrays must stay equally long. A probe whose index is negative or past the
        // end is left out.
        if (probe->type != kProbeTypeCube || index < 0 || uint32_t(index) >= arrays.cubeBoxes.size())
            continue;
        const AABB& box = arrays.cubeBoxes[uint32_t(index)];
        const ProbeCubeRecord& record = arrays.cubeRecords[uint32_t(index)];
        DeferredReflectionProbe drawn{};
        drawn.volume = {uint16_t(record.importance), probe->boxSize};
        drawn.centre = box.m_Center;
        drawn.extents = box.m_Extent;
        drawn.blendDistance = probe->blendDistance;
        drawn.cube = probe->GetTextureInUse();
        drawn.decode = record.decode;
        drawn.position = record.position;
        drawn.boxProjection = record.boxProjection != 0.0f;
        out.PushBack(drawn);
    }
}

// Filled by the deferred reflections once per camera on the main thread; the
// pointer handed out stays valid until the next camera asks.
DynamicArray<DeferredReflectionProbe>* s_DeferredProbes = nullptr;

// Without a manager the block is left as the caller passed it.
void DefaultReflectionProbes(ReflectionProbeBlock& out)
{
    if (const EnvironmentProbeManager* manager = GetEnvironmentProbeManager())
        SetDefaultReflectionBlock(*manager, out);
}

// Runs on the draw jobs' threads while the main thread waits for them: it only
// reads the shader arrays, which change on the main thread between frames.
void NodeReflectionProbes(const DrawNode& node, ReflectionProbeBlock& out)
{
    if (const EnvironmentProbeManager* manager = GetEnvironmentProbeManager())
        ComputeNodeReflectionProbes(*manager, node, out);
}

int32_t FrameReflectionProbes(const DeferredReflectionProbe*& probes)
{
    // Cleared before the early return, so a count of 0 for a missing manager or list comes with a
    // null pointer.
    probes = nullptr;
    const EnvironmentProbeManager* manager = GetEnvironmentProbeManager();
    if (!manager || !s_DeferredProbes)
        return 0;
    CollectDeferredReflectionProbes(*manager, *s_DeferredProbes);
    // Taken only after collecting, because adding probes can move the array's storage.
    probes = s_DeferredProbes->data();
    return int32_t(s_DeferredProbes->size());
}

bool DefaultReflection(SceneObject*& cube, Vector4& decode)
{
    const EnvironmentProbeManager* manager = GetEnvironmentProbeManager();
    // A missing manager yields id 0 and so a null texture, which makes the function return before
    // manager is dereferenced below. On that path cube and decode stay unchanged.
    const InstanceId id = manager ? manager->GetDefaultTexture() : 0;
    Texture* texture = id ? dynamic_cast<Texture*>(ObjectRef::Get(id)) : nullptr;
    if (!texture)
        return false;
    cube = texture;
    decode = manager->GetDefaultProbeData().slots[0].decode;
    return true;
}

} // namespace

void SetDefaultReflectionBlock(const EnvironmentProbeManager& manager, ReflectionProbeBlock& out)
{
    WriteBlock(manager.GetDefaultProbeData(), out);
}

void ComputeNodeReflectionProbes(const EnvironmentProbeManager& manager, const DrawNode& node,
                                 ReflectionProbeBlock& out)
{
    // The usage mode is a two-bit field of the type word, so the mask keeps it within 0 to 3:
    // shifted bits 110 give 2.
    const int32_t usage = int32_t((node.typeWord >> kBoxProbeShift) & 3u);
    RendererProbeData data;
    // WriteBlock reads both slots and the weight, so this call has to fill the whole structure.
    manager.GetProbeDataForRenderer(node.worldBounds, -1, 0, usage, data);
    WriteBlock(data, out);
}

namespace
{

// The volume records the render preparation published this frame.
const ProbeVolumeList* FrameProbeVolumes()
{
    const ProbeVolumeManager* manager = GetProbeVolumeManager();
    // Hands out the address of the manager's own list, not a copy, so the result must not outlive
    // the manager.
    return manager ? &manager->shaderData : nullptr;
}

} // namespace

void InstallProbeDrawHooks()
{
    // The check lets a repeated install keep the existing list instead of leaking it.
    if (!s_DeferredProbes)
        s_DeferredProbes = NewTagged<DynamicArray<DeferredReflectionProbe>>(kProbeListCategory, kProbeListCategory);
    ForwardDrawHooks& forward = GetForwardDrawHooks();
    forward.defaultReflectionProbes = &DefaultReflectionProbes;
    forward.nodeReflectionProbes = &NodeReflectionProbes;
    forward.probeVolumes = &FrameProbeVolumes;
    DeferredPathHooks& deferred = GetDeferredPathHooks();
    deferred.reflectionProbes = &FrameReflectionProbes;
    deferred.defaultReflection = &DefaultReflection;
}

void UninstallProbeDrawHooks()
{
    ForwardDrawHooks& forward = GetForwardDrawHooks();
    // Each hook is cleared only while it still points at this function, so a replacement installed
    // by other code survives.
    if (forward.defaultReflectionProbes == &DefaultReflectionProbes)
        forward.defaultReflectionProbes = nullptr;
    if (forward.nodeReflectionProbes == &NodeReflectionProbes)
        forward.nodeReflectionProbes = nullptr;
    if (forward.probeVolumes == &FrameProbeVolumes)
        forward.probeVolumes = nullptr;
    DeferredPathHooks& deferred = GetDeferredPathHooks();
    if (deferred.reflectionProbes == &FrameReflectionProbes)
        deferred.reflectionProbes = nullptr;
    if (deferred.defaultReflection == &DefaultReflection)
        deferred.defaultReflection = nullptr;
    // Freed under the same category it was allocated with. The null afterwards makes
    // FrameReflectionProbes report no probes and lets a later install allocate a new list.
    DeleteTagged(s_DeferredProbes, kProbeListCategory);
    s_DeferredProbes = nullptr;
}
