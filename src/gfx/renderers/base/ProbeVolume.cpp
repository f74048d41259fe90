/*
 * Samples the baked light probes on a grid around a hierarchy and stores the result in volume
 * textures for shaders. ProbeVolumeManager::Update drives each volume in a fixed order: bounds,
 * then resolution, which needs the bounds, then textures of that size, then the fill, split into
 * jobs, and the upload. Fills alternate between two textures. Each volume appends one shader
 * record, and its index is that record's position, which FindRendererProbeVolume hands to
 * renderers. The dirty flag links the steps: changed bounds or resolution set it, a completed fill
 * clears it.
 */
#include "gfx/renderers/base/ProbeVolume.h"

#include "app/GlobalJobQueue.h"
#include "core/containers/EventCallbackLists.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/textures/VolumeTexture.h"
#include "gfx/view/RenderableBase.h"
#include "math/ScalarOps.h"
#include "object/Entity.h"
#include "gfx/renderers/base/Renderer.h"
#include "scene/transform/Transform.h"
#include "scene/transform/TransformTree.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>
#include <bit>
#include <cmath>

GANNET_DEFINE_TRANSFER_ENTRIES(ProbeVolume)

namespace
{

// Null before Create and after Destroy, so users of GetProbeVolumeManager test it.
ProbeVolumeManager* s_Manager = nullptr;


// One fill job's probes, in grid order.
struct ProbeFillItem
{
    Vector3 position;
    // One texel index for each colour channel; the three lie side by side along x.
    uint32_t texels[3];
};

// A job carries its own copy of the lighting and writes only the texels of its own probes, so jobs
// can run in parallel without locks. The texels pointer is borrowed from the texture and must
// outlive the job.
struct ProbeVolumeFillJob
{
    LightingSnapshot snapshot;
    int32_t hint;
    int32_t count;
    ProbeFillItem items[kProbesPerFillJob];
    Vector4* texels;
};

void RunProbeVolumeFillJob(ProbeVolumeFillJob& job)
{
    int32_t hint = job.hint;
    for (int32_t i = 0; i < job.count; ++i)
    {
        const ProbeFillItem& item = job.items[i];
        ProbeCellRecord cell;
        ComputeProbeCell(job.snapshot, item.position, hint, cell);
        // Probes follow each other in grid order, so the cell just found is a good starting point
        // for the next search.
        hint = cell.index;
        SphericalHarmonics9 sh;
        SampleProbeCell(job.snapshot, cell, sh);
        Vector4 packed[3];
        PackProbeSH(sh, packed);
        for (int c = 0; c < 3; ++c)
            job.texels[item.texels[c]] = packed[c];
    }
}

void FillJobIteration(void* data, uint32_t index)
{
    // The data pointer is the start of the job array and index picks one job.
    RunProbeVolumeFillJob(static_cast<ProbeVolumeFillJob*>(data)[index]);
}

// Visits the transforms of a subtree in depth-first order along the tree's
// chain, so that a deep hierarchy costs no stack.
template <class F> void ForEachInSubtree(const Transform& root, F&& visit)
{
    // The visitor returns false to end the walk early. A transform outside any tree is visited
    // alone.
    TransformTree* tree = root.GetTree();
    if (!tree)
    {
        visit(root);
        return;
    }
    const int32_t count = tree->subtreeSize[root.GetSlot()];
    int32_t slot = root.GetSlot();
    // The count includes the root, where the walk starts, and is what stops it before the chain
    // leaves the subtree.
    for (int32_t k = 0; k < count && slot >= 0; ++k, slot = tree->next[slot])
    {
        if (const Transform* transform = tree->transforms[slot])
        {
            if (!visit(*transform))
                return;
        }
    }
}

// The probe-volume users among the components of an active entity.
template <class F> bool ForEachProbeUser(const Transform& transform, F&& use)
{
    Entity* entity = transform.GetEntity();
    // An inactive entity is skipped, but the walk goes on, so true is returned.
    if (!entity || !entity->IsEffectivelyActive())
        return true;
    for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
    {
        Component* component = entity->GetComponentAtIndex(i);
        if (!component || !component->IsDerivedFrom(Renderer::GetClassTypeInfo()))
            continue;
        Renderer* renderer = static_cast<Renderer*>(component);
        // Value 2 is the probe usage that FindRendererProbeVolume also asks for, so a volume is
        // sized by the same kind of renderer that can sample it.
        if (renderer->GetProbeUsage() != 2)
            continue;
        // A false from the callback ends this loop and, handed on, the walk over the subtree.
        if (!use(*renderer))
            return false;
    }
    return true;
}

Matrix4x4 Translation(const Vector3& v)
{
    Matrix4x4 m;
    m.SetTranslate(v);
    return m;
}

bool IsEmpty(const BoxMinMax& box)
{
    // Both corners must still be at their starting infinities, meaning nothing was included.
    return !box.m_Min.NotEqual(Vector3::Infinity) && !box.m_Max.NotEqual(-Vector3::Infinity);
}

AABB BoxToAABB(const BoxMinMax& box)
{
    // The box must hold something: an empty one adds infinity to minus infinity and gets a NaN
    // center. UpdateBounds and AccumulateLocalBox put in a default box first.
    return AABB((box.m_Min + box.m_Max) * 0.5f, (box.m_Max - box.m_Min) * 0.5f);
}

// A texture of these sizes gets storage: every side a power of two of at most 2048.
bool IsStorableSize(const int32_t resolution[3])
{
    // The texture is four times as wide as the grid. A resolution of 8 gives a width of 32 and
    // passes; 3 gives 12, which is no power of two.
    const int32_t sides[3] = {4 * resolution[0], resolution[1], resolution[2]};
    for (int32_t side : sides)
    {
        if (side <= 0 || side > 2048 || !std::has_single_bit(uint32_t(side)))
            return false;
    }
    return true;
}

} // namespace

// ---- the component ---------------------------------------------------------------------------------

ProbeVolume::ProbeVolume(MemoryCategory category, int32_t creationMode) : Behaviour(category, creationMode) {}

ProbeVolume::~ProbeVolume()
{
    // The manager holds plain pointers to volumes, so this one must leave its list before it dies.
    // The two textures belong to the volume and go with it.
    RemoveFromScene();
    DestroyTextures();
}

void RegisterProbeVolumeClass()
{
    RegisterClass<ProbeVolume>({kProbeVolumeClassId, "ProbeVolume"});
}

void ProbeVolume::Reset()
{
    Super::Reset();
    boundsMode = kProbeBoundsLocal;
    gridSizing = kProbeGridAutomatic;
    updatePolicy = kProbeUpdateAutomatic;
    customResolution[0] = customResolution[1] = customResolution[2] = 2;
    cellsPerUnit = kProbeVolumeDefaultDensity;
    // Infinity marks a custom size not chosen yet; InitCustomSize replaces it on the first need.
    customSize = Vector3::Infinity;
    customCenter = Vector3::Zero;
    probePlacement = kProbePlacementOnFaces;
}

void ProbeVolume::CheckConsistency()
{
    Super::CheckConsistency();
    if (GetEntity())
        (void)GetIndexInEntity();
    for (uint32_t& r : customResolution)
        r = std::clamp(r, 1u, kProbeVolumeMaxCustomResolution);
    // Written as a negated comparison so that NaN also lands on the minimum.
    if (!(cellsPerUnit > kProbeVolumeDensityLowerBound))
        cellsPerUnit = kProbeVolumeMinDensity;
    cellsPerUnit = std::min(cellsPerUnit, kProbeVolumeMaxDensity);
    InitCustomSize();
}

void ProbeVolume::AddToScene()
{
    ProbeVolumeManager* manager = GetProbeVolumeManager();
    if (!manager)
        return;
    // A volume listed twice would be filled twice and get two records, so a repeated call changes
    // nothing.
    for (ProbeVolume* volume : manager->volumes)
    {
        if (volume == this)
            return;
    }
    manager->volumes.PushBack(this);
}

void ProbeVolume::RemoveFromScene()
{
    ProbeVolumeManager* manager = GetProbeVolumeManager();
    if (manager)
    {
        DynamicArray<ProbeVolume*>& volumes = manager->volumes;
        for (uint32_t i = 0; i < volumes.size(); ++i)
        {
            if (volumes[i] != this)
                continue;
            // The last volume fills the gap, which changes its place; the next Update numbers the
            // list afresh.
            volumes[i] = volumes[volumes.size() - 1];
            volumes.ResizeUninitialized(volumes.size() - 1);
            break;
        }
    }
    // With -1 a look-up that still reaches this volume finds no record.
    m_Index = -1;
}

VolumeTexture* ProbeVolume::ResolveTexture(int which) const
{
    // The textures are held by id and looked up each time, with the type checked before the cast.
    // Masking with 1 keeps the slot within the two.
    const InstanceId id = m_Textures[which & 1];
    SceneObject* object = id != 0 ? ObjectRef::Get(id) : nullptr;
    if (!object || !object->IsDerivedFrom(VolumeTexture::GetClassTypeInfo()))
        return nullptr;
    return static_cast<VolumeTexture*>(object);
}

void ProbeVolume::DestroyTextures()
{
    for (int which = 0; which < 2; ++which)
    {
        if (VolumeTexture* texture = ResolveTexture(which))
            DestroySceneObject(texture);
        // A zero id makes ResolveTexture report no texture, so EnsureTextures creates a new one.
        m_Textures[which] = 0;
    }
}

const Transform* ProbeVolume::GetTransformComponent() const
{
    Entity* entity = GetEntity();
    TransformBase* base = entity ? entity->GetTransform() : nullptr;
    return static_cast<const Transform*>(base);
}

// True means points have to be multiplied by the matrix; false means it is the identity and grid
// positions are already in world space.
bool ProbeVolume::GetLocalToWorldMatrix(Matrix4x4& out) const
{
    const Transform* transform = GetTransformComponent();
    if (boundsMode == kProbeBoundsWorld || !transform)
    {
        out.SetIdentity();
        return false;
    }
    out = transform->GetWorldMatrix();
    // The translation stands on the right and so applies first: customCenter is measured in the
    // transform's local space, and the volume's origin lands on it.
    if (boundsMode == kProbeBoundsCustom)
        out = out * Translation(customCenter);
    return true;
}

void ProbeVolume::GetWorldToVolumeMatrix(Matrix4x4& out) const
{
    const Transform* transform = GetTransformComponent();
    Matrix4x4 inverse;
    if (transform)
        inverse = transform->GetInverseWorldMatrix();
    else
        inverse.SetIdentity();
    // Inverting a product reverses its order, so the custom offset is taken away after the
    // transform's inverse. In world mode this is still the transform's inverse; GetShaderData sets
    // localSpace to 0 there.
    out = boundsMode == kProbeBoundsCustom ? Translation(-customCenter) * inverse : inverse;
}

AABB ProbeVolume::GetSamplingBounds() const
{
    AABB box = m_Bounds;
    if (probePlacement == kProbePlacementOnFaces)
    {
        // The outer probes sit on the faces: the grid's cells reach half a cell beyond.
        float* extents[3] = {&box.m_Extent.x, &box.m_Extent.y, &box.m_Extent.z};
        for (int axis = 0; axis < 3; ++axis)
        {
            const int32_t n = m_Resolution[axis];
            // With 4 probes and an extent of 3 the result is 3 * 4 / 3 = 4: cells 2 wide whose
            // centers lie at -3, -1, 1 and 3, the outer two on the original faces. A single probe
            // sits in the middle, and n - 1 would be zero.
            if (n > 1)
                *extents[axis] *= float(n) / float(n - 1);
        }
    }
    return box;
}

void ProbeVolume::GetShaderData(ProbeVolumeShaderData& out) const
{
    // After a skipped fill the current texture has no usable content, so the default record is
    // given even if a texture exists.
    const VolumeTexture* texture = m_FillSkipped ? nullptr : ResolveTexture(m_CurrentTexture);
    if (!texture)
    {
        out = ProbeVolumeShaderData();
        return;
    }
    out.textureId = texture->GetTextureId();
    const int32_t width = texture->GetDeviceWidth();
    // The width is that of the whole texture, four times the grid's: 8 probes along x give 32
    // texels and a texelWidth of 1/32.
    out.texelWidth = width > 0 ? 1.0f / float(width) : 1.0f;
    out.bounds = GetSamplingBounds();
    GetWorldToVolumeMatrix(out.worldToVolume);
    out.localSpace = boundsMode == kProbeBoundsLocal || boundsMode == kProbeBoundsCustom ? 1 : 0;
}

BoxMinMax ProbeVolume::AccumulateLocalBox() const
{
    BoxMinMax box = BoxMinMax::Empty();
    const Transform* transform = GetTransformComponent();
    if (transform)
    {
        // The box is built in the transform's own space, without customCenter, which
        // InitCustomSize derives from this very box.
        const Matrix4x4 volumeInverse = transform->GetInverseWorldMatrix();
        ForEachInSubtree(*transform, [&](const Transform& t) {
            return ForEachProbeUser(t, [&](Renderer& renderer) {
                RenderableBase& renderable = renderer;
                const AABB& world = renderable.GetWorldAABB();
                // Renderers of almost no size are left out.
                if (world.m_Extent.SqrMagnitude() > kProbeVolumeMinSquaredExtent)
                {
                    Vector3 corners[8];
                    // Taking the corners of the local box gives a tighter fit under rotation than
                    // boxing the world AABB a second time.
                    AABB::GetCorners(renderable.GetLocalAABB(), corners);
                    const Matrix4x4 toVolume = volumeInverse * renderable.GetWorldMatrix();
                    for (const Vector3& corner : corners)
                        BoxMinMax::Include(box, toVolume.MultiplyPoint3(corner));
                }
                return true;
            });
        });
    }
    // A hierarchy without users gets a cube around the origin, so callers always receive a finite
    // box.
    if (IsEmpty(box))
    {
        const Vector3 half(kProbeVolumeDefaultHalfSize, kProbeVolumeDefaultHalfSize, kProbeVolumeDefaultHalfSize);
        BoxMinMax::IncludeAABB(box, AABB(Vector3::Zero, half));
    }
    return box;
}

void ProbeVolume::InitCustomSize()
{
    // Runs once per custom volume: after the first fit the size is finite, and later changes of
    // the hierarchy do not alter it.
    if (boundsMode != kProbeBoundsCustom || customSize.NotEqual(Vector3::Infinity))
        return;
    const BoxMinMax box = AccumulateLocalBox();
    // A box from (-1, 0, 0) to (3, 2, 2) gives size (4, 2, 2) and center (1, 1, 1).
    customSize = box.m_Max - box.m_Min;
    customCenter = (box.m_Max + box.m_Min) * 0.5f;
}

void ProbeVolume::UpdateBounds()
{
    InitCustomSize();
    const Transform* transform = GetTransformComponent();
    if (boundsMode == kProbeBoundsLocal)
        m_Bounds = BoxToAABB(AccumulateLocalBox());
    else if (boundsMode == kProbeBoundsWorld)
    {
        BoxMinMax box = BoxMinMax::Empty();
        if (transform)
        {
            ForEachInSubtree(*transform, [&](const Transform& t) {
                return ForEachProbeUser(t, [&](Renderer& renderer) {
                    RenderableBase& renderable = renderer;
                    const AABB& world = renderable.GetWorldAABB();
                    if (world.m_Extent.SqrMagnitude() > kProbeVolumeMinSquaredExtent)
                        BoxMinMax::IncludeAABB(box, world);
                    return true;
                });
            });
        }
        if (IsEmpty(box))
        {
            // The fallback box follows the entity, since world-mode bounds are not moved by any
            // matrix later.
            const Vector3 center = transform ? transform->GetWorldPosition() : Vector3::Zero;
            const Vector3 half(kProbeVolumeWorldHalfSize, kProbeVolumeWorldHalfSize, kProbeVolumeWorldHalfSize);
            BoxMinMax::IncludeAABB(box, AABB(center, half));
        }
        m_Bounds = BoxToAABB(box);
    }
    else
        m_Bounds = AABB(Vector3::Zero, customSize * 0.5f);

    // A custom box is centered on the origin because GetLocalToWorldMatrix already adds
    // customCenter.
    Matrix4x4 localToWorld;
    GetLocalToWorldMatrix(localToWorld);
    AABB world;
    TransformAABBByCorners(m_Bounds, localToWorld, world);
    // The comparison is made in world space: moving the entity leaves local bounds as they were
    // but puts the probes elsewhere, so the lighting must be sampled again. Other policies do not
    // become due by this.
    if (updatePolicy == kProbeUpdateAutomatic &&
        (world.m_Center.NotEqual(m_WorldBounds.m_Center) || world.m_Extent.NotEqual(m_WorldBounds.m_Extent)))
        m_Dirty = 1;
    m_WorldBounds = world;
}

void ProbeVolume::UpdateResolution()
{
    Vector3 size = m_Bounds.m_Extent * 2.0f;
    if (boundsMode != kProbeBoundsWorld)
    {
        if (const Transform* transform = GetTransformComponent())
        {
            // The density counts cells per scaled unit, so local bounds are stretched by the
            // scale. The absolute value keeps a mirrored axis from giving a negative size.
            const Vector3 scale = transform->GetLocalScale();
            size = Vector3(size.x * std::fabs(scale.x), size.y * std::fabs(scale.y), size.z * std::fabs(scale.z));
        }
    }
    const float sizes[3] = {size.x, size.y, size.z};
    int32_t r[3];
    if (gridSizing != kProbeGridAutomatic)
    {
        for (int axis = 0; axis < 3; ++axis)
            r[axis] = int32_t(std::clamp(customResolution[axis], 1u, 0x7FFFFFFFu));
    }
    else
    {
        const float d = ClampFloat(cellsPerUnit, kProbeVolumeMinDensity, kProbeVolumeMaxDensity);
        for (int axis = 0; axis < 3; ++axis)
        {
            // Adding 0.5 before truncation rounds to the nearest count. NaN fails both comparisons
            // and becomes 0, which ends as one probe.
            const float exact = d * sizes[axis] + 0.5f;
            // Out-of-range sizes (infinite, NaN, huge) count as the largest grid.
            const uint32_t n = exact >= 0.0f && exact < 65536.0f ? uint32_t(exact) : (exact >= 65536.0f ? 65536u : 0u);
            // For a rounded count of 5 the candidates are 4 and 8; the distances 1 and 3 choose 4.
            // A count of 6 is 2 away from both and takes 8.
            const uint32_t p = NextPowerOfTwo(n);
            const uint32_t q = p / 2;
            // The nearer power of two; ties take the larger.
            const uint32_t chosen = n - q < p - n ? q : p;
            r[axis] = int32_t(std::max(chosen, 1u));
        }
    }
    if (updatePolicy == kProbeUpdateAutomatic &&
        (r[0] != m_Resolution[0] || r[1] != m_Resolution[1] || r[2] != m_Resolution[2]))
        m_Dirty = 1;
    for (int axis = 0; axis < 3; ++axis)
        m_Resolution[axis] = r[axis] >= 32 ? kProbeVolumeMaxResolution : r[axis];
}

InstanceId ProbeVolume::CreateVolumeTexture()
{
    SceneObject* object =
        CreateObjectOfType(VolumeTexture::GetClassTypeInfo(), 0, kProbeVolumeTextureCategory, kCreateRegisteredLocked);
    // A returned 0 reads as no texture, which FillTexture then handles as missing storage.
    if (!object)
        return 0;
    auto* texture = static_cast<VolumeTexture*>(object);
    texture->Reset();
    texture->WakeAfterLoad(4);
    texture->SetVisibilityFlags(kProbeVolumeTextureVisibility);
    // One texel row holds a block of grid width for each of the three colour channels; the factor
    // 4 instead of 3 lets a power-of-two grid keep a power-of-two width.
    texture->Create(4 * m_Resolution[0], m_Resolution[1], m_Resolution[2], kTexFormatA32R32G32B32F, false);
    // The pixels stay after upload: the next fill writes them again.
    texture->SetReadable(true);
    texture->SetName(kProbeVolumeTextureName);
    SamplerSettings& sampler = texture->GetSamplerSettings();
    sampler.filterMode = 1;
    sampler.anisoLevel = 0;
    sampler.wrapMode = 1;
    texture->ApplySettings();
    return texture->GetInstanceId();
}

void ProbeVolume::EnsureTextures()
{
    // Both textures are matched to the resolution, not just the one about to be written, so the
    // next flip finds the right size too.
    for (int which = 0; which < 2; ++which)
    {
        VolumeTexture* texture = ResolveTexture(which);
        if (texture && (texture->GetDeviceWidth() != 4 * m_Resolution[0] ||
                        texture->GetDeviceHeight() != m_Resolution[1] || texture->GetDepth() != m_Resolution[2]))
        {
            DestroySceneObject(texture);
            m_Textures[which] = 0;
            texture = nullptr;
        }
        if (!texture)
            m_Textures[which] = CreateVolumeTexture();
    }
}

void ProbeVolume::FillTexture()
{
    // Writing goes to the texture that was not current, and the flip makes it the one that
    // ApplyCurrentTexture and GetShaderData use afterwards.
    m_CurrentTexture ^= 1;
    VolumeTexture* texture = ResolveTexture(m_CurrentTexture);
    Vector4* texels = texture ? reinterpret_cast<Vector4*>(texture->GetPixelData()) : nullptr;
    const int32_t rx = m_Resolution[0], ry = m_Resolution[1], rz = m_Resolution[2];
    // The sizes are compared again before writing, since texel indices are computed from
    // m_Resolution and would run outside a smaller texture.
    if (!texels || !IsStorableSize(m_Resolution) || texture->GetDeviceWidth() != 4 * rx ||
        texture->GetDeviceHeight() != ry || texture->GetDepth() != rz)
    {
        // Nothing to write into (a custom size that is not a power of two): the
        // volume stays due and its shaders take the default record.
        m_FillSkipped = 1;
        m_Dirty = 1;
        // The volume is tried again on later updates, so the message is limited to one per volume.
        if (!m_NoStorageReported)
        {
            m_NoStorageReported = 1;
            LogMessage("The light probe volume's texture has no storage (its resolution is not a power of two); "
                       "the volume is not filled",
                       0, __FILE__, kProbeVolumeNoStorageLine, 1, this);
        }
        return;
    }
    m_FillSkipped = 0;

    const int32_t jobCount = GetFillJobCount(m_Resolution);
    LightingSnapshot snapshot;
    // Taken once and copied into every job, so all probes of a fill see the same lighting.
    FillLightingSnapshot(snapshot, GetBakedProbeSettings(), GetSceneAmbientLighting());

    int32_t hint = -1;
    if (const Transform* transform = GetTransformComponent())
    {
        ForEachInSubtree(*transform, [&](const Transform& t) {
            return ForEachProbeUser(t, [&](Renderer& renderer) {
                // The first user found lends its cached cell as the starting point for the search;
                // returning false ends the walk at once. Without a user the hint stays -1.
                hint = static_cast<RenderableBase&>(renderer).GetProbeCellHint();
                return false;
            });
        });
    }

    DynamicArray<ProbeVolumeFillJob> jobs(kProbeVolumeJobCategory);
    if (!jobs.ResizeUninitialized(uint32_t(jobCount)))
        return;
    // The array's storage is uninitialized, so each header field is set here; the items are
    // written by the grid loop, which relies on count starting at 0.
    for (ProbeVolumeFillJob& job : jobs)
    {
        job.snapshot = snapshot;
        job.hint = hint;
        job.count = 0;
        job.texels = texels;
    }

    const AABB box = GetSamplingBounds();
    const Vector3 min = box.m_Center - box.m_Extent;
    // Cells divide the enlarged sampling box evenly: an extent of 4 with 4 probes gives cells of
    // 2.
    const Vector3 cell(2.0f * box.m_Extent.x / float(rx), 2.0f * box.m_Extent.y / float(ry),
                       2.0f * box.m_Extent.z / float(rz));
    Matrix4x4 localToWorld;
    const bool local = GetLocalToWorldMatrix(localToWorld);
    const uint32_t rowWidth = uint32_t(4 * rx);
    uint32_t jobIndex = 0;
    for (int32_t z = 0; z < rz; ++z)
    {
        for (int32_t y = 0; y < ry; ++y)
        {
            // Texels run along x first, then y, then z.
            const uint32_t row = uint32_t(z * ry + y);
            for (int32_t x = 0; x < rx; ++x)
            {
                // Half a cell is added because probes sit at cell centers.
                Vector3 position(min.x + cell.x * (float(x) + 0.5f), min.y + cell.y * (float(y) + 0.5f),
                                 min.z + cell.z * (float(z) + 0.5f));
                if (local)
                    position = localToWorld.MultiplyPoint3(position);
                ProbeVolumeFillJob& job = jobs[jobIndex];
                ProbeFillItem& item = job.items[job.count++];
                item.position = position;
                // On a 4 by 4 by 4 grid rows are 16 texels wide. Probe (1, 2, 0) is in row 2, so
                // first is 16 * 2 + 1 = 33 and its channels go to 33, 37 and 41.
                const uint32_t first = rowWidth * row + uint32_t(x);
                item.texels[0] = first;
                item.texels[1] = first + uint32_t(rx);
                item.texels[2] = first + 2u * uint32_t(rx);
                // A full job hands over to the next one. After the very last probe the index may
                // equal the job count, but nothing reads it then.
                if (job.count == kProbesPerFillJob)
                    ++jobIndex;
            }
        }
    }

    if (IsJobQueueRunning() && jobCount > 1)
    {
        JobGroup fence;
        ScheduleParallelJob(fence, &FillJobIteration, jobs.data(), uint32_t(jobCount), nullptr, 0);
        // The wait is required: the job array is local to this function, and the texels must be
        // complete before the upload that follows.
        WaitForJobGroup(fence);
    }
    else
    {
        for (int32_t i = 0; i < jobCount; ++i)
            RunProbeVolumeFillJob(jobs[uint32_t(i)]);
    }
}

int32_t ProbeVolume::GetFillJobCount(const int32_t resolution[3])
{
    const int32_t probes = resolution[0] * resolution[1] * resolution[2];
    // Division rounding up, so a last, partly filled job is counted: one probe more than a full
    // job makes two.
    return (probes + kProbesPerFillJob - 1) / kProbesPerFillJob;
}

void ProbeVolume::ApplyCurrentTexture()
{
    if (VolumeTexture* texture = ResolveTexture(m_CurrentTexture))
        texture->Apply(false);
}

// ---- packing -----------------------------------------------------------------------------------------

void PackProbeSH(const SphericalHarmonics9& sh, Vector4 out[3])
{
    // The channel order depends on whether the float format is supported: constant last if it is,
    // constant first if not.
    const bool format6 = GetGraphicsCaps().textureFormatSupported[kTexFormatA32R32G32B32F];
    for (int c = 0; c < 3; ++c)
    {
        // Just four values per channel fit a texel. In the usual coefficient order 1, 2 and 3
        // belong to y, z and x, so 3, 1, 2 stores x, y, z. Coefficient 6 belongs to 3z² - 1, whose
        // constant part is folded in here while the other second-order terms are dropped.
        const float constant = sh.Get(c, 0) - sh.Get(c, 6);
        out[c] = format6 ? Vector4(sh.Get(c, 3), sh.Get(c, 1), sh.Get(c, 2), constant)
                         : Vector4(constant, sh.Get(c, 3), sh.Get(c, 1), sh.Get(c, 2));
    }
}

// ---- the manager ---------------------------------------------------------------------------------

ProbeVolumeManager* GetProbeVolumeManager()
{
    return s_Manager;
}

void ProbeVolumeManager::Create()
{
    // A second call must not register the callback twice.
    if (s_Manager)
        return;
    s_Manager = NewTagged<ProbeVolumeManager>(kProbeVolumeManagerCategory);
    GetEventCallbackLists().lists[kProbeVolumeDirtyEvent].Register(&ProbeVolumeManager::MarkAutomaticVolumesDirty,
                                                                     nullptr);
}

void ProbeVolumeManager::Destroy()
{
    if (!s_Manager)
        return;
    // The callback goes before the manager it works on.
    GetEventCallbackLists().lists[kProbeVolumeDirtyEvent].Unregister(&ProbeVolumeManager::MarkAutomaticVolumesDirty);
    // Volumes can outlive the manager; -1 keeps look-ups from using records that no longer exist.
    for (ProbeVolume* volume : s_Manager->volumes)
        volume->SetIndex(-1);
    DeleteTagged(s_Manager, kProbeVolumeManagerCategory);
    s_Manager = nullptr;
}

void ProbeVolumeManager::MarkAutomaticVolumesDirty()
{
    if (!s_Manager)
        return;
    // Volumes with another policy are passed over: changed lighting does not make them due.
    for (ProbeVolume* volume : s_Manager->volumes)
    {
        if (volume->updatePolicy == kProbeUpdateAutomatic)
            volume->SetDirty(true);
    }
}

void ProbeVolumeManager::Update()
{
    if (volumes.size() == 0)
        return;
    shaderData.Begin();
    for (uint32_t i = 0; i < volumes.size(); ++i)
    {
        ProbeVolume& volume = *volumes[i];
        // The index is the position at which this volume's record is appended below, so both must
        // follow the same loop.
        volume.SetIndex(int16_t(i));
        volume.UpdateBounds();
        volume.UpdateResolution();
        // An automatic volume is filled when something marked it dirty, an every-frame volume each
        // time.
        if (shaderData.enabled && (volume.updatePolicy == kProbeUpdateEveryFrame || volume.IsDirty()))
        {
            volume.EnsureTextures();
            volume.FillTexture();
            // The flag is cleared only once a texture was really filled; after a skipped fill the
            // volume stays dirty and is tried again in the next Update.
            if (volume.GetTextureId(volume.GetCurrentTexture()) != 0 && volume.IsFilled())
            {
                volume.ApplyCurrentTexture();
                volume.SetDirty(false);
            }
        }
        // Appended even for a volume without a texture, as a default record; leaving it out would
        // shift the indices of those behind it.
        ProbeVolumeShaderData record;
        volume.GetShaderData(record);
        shaderData.Append(record);
    }
}

// ---- look-up -------------------------------------------------------------------------------------

namespace
{

int32_t VolumeIndexOf(Entity* entity)
{
    if (!entity)
        return -1;
    ProbeVolume* volume = entity->GetComponent<ProbeVolume>();
    return volume ? int32_t(volume->GetIndex()) : -1;
}

} // namespace

int32_t FindRendererProbeVolume(const ProbeVolumeList& list, RenderableBase& renderer)
{
    const uint32_t flags = renderer.GetRenderableFlags();
    // The usage is a two-bit field within the flags, and only the value 2 asks for a volume.
    if (!list.enabled || ((flags >> kProbeUsageShift) & 3u) != 2)
        return -1;
    // The object is fetched only for kinds below this limit; others go straight to the override.
    if (renderer.GetRenderableKind() < kFirstNonComponentRenderableKind)
    {
        SceneObject* object = renderer.GetRenderableObject();
        if (object && object->IsDerivedFrom(Component::GetClassTypeInfo()))
        {
            Entity* entity = static_cast<Component*>(object)->GetEntity();
            // A volume on the renderer's own entity settles the matter, even if its index is still
            // -1, and the override is not consulted.
            if (entity && entity->GetComponent<ProbeVolume>())
                return VolumeIndexOf(entity);
        }
    }
    const InstanceId overrideId = renderer.GetProbeVolumeOverride();
    // Only a live object counts; an override that is not loaded gives no volume and is not loaded
    // here.
    SceneObject* named = overrideId != 0 ? FindLiveObject(overrideId) : nullptr;
    if (named && named->IsDerivedFrom(Entity::GetClassTypeInfo()))
    {
        Entity* entity = static_cast<Entity*>(named);
        if (entity->GetComponent<ProbeVolume>())
            return VolumeIndexOf(entity);
    }
    return -1;
}
