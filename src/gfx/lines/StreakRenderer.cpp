/*
 * Records the positions a moving transform passes through and draws a strip from its current
 * position back through them. A transform message sets a pending flag; the next UpdateBeforeRender
 * expires old points and may store a new one in a ring buffer addressed by m_Oldest, m_Newest and
 * m_Count. The preparation callback then snapshots that ring and the settings into jobs, which lay
 * the points out in order and build the vertices. Ring and settings are reference counted and
 * shared with the jobs, so writers here unshare them first.
 */
#include "gfx/lines/StreakRenderer.h"

#include "app/TimeManager.h"
#include "resources/objects/ObjectDestruction.h"
#include "core/containers/EventCallbackLists.h"
#include "gfx/camera/Camera.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/lines/StripGeometry.h"
#include "gfx/lines/StripJobs.h"
#include "gfx/lines/StripWidthBinding.h"
#include "gfx/view/RendererRegistry.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "gfx/renderers/base/RendererDrawNodes.h"
#include "scene/transform/Transform.h"

#include <algorithm>
#include <cstring>
#include <new>

GANNET_DEFINE_TRANSFER_ENTRIES(StreakRenderer)

namespace
{

StripWidthBinding* s_WidthBinding = nullptr;

// Without a time manager the time is 0, so callers need no check of their own.
double TimeManagerClock()
{
    TimeManager* time = GetTimeManager();
    return time ? time->GetTimeAsDouble() : 0.0;
}
StreakClock s_Clock = &TimeManagerClock;

// A snapshot of what one strip needs: the ring position, count and head position are copied, while
// the ring and settings are held by reference until the job has run.
struct StreakJob
{
    StripSettings* settings;
    Matrix4x4 view;
    Matrix4x4 cameraToWorld;
    int32_t n;
    int32_t oldest;
    StreakPointBuffer* points;
    Vector3 position;
};

using StreakJobList = StripJobList<StreakJob>;

// The cast relies on InitType registering this handler for the StreakRenderer type.
void HandleTransformChanged(SceneObject* component, int32_t, MessageData*)
{
    static_cast<StreakRenderer*>(component)->OnTransformMoved();
}

} // namespace

StreakRenderer::StreakRenderer(MemoryCategory category, int32_t creationMode)
    : Renderer(kStreakRenderableKind, category, creationMode)
{
    m_Points = StreakPointBuffer::Create(category);
    m_Settings = StripSettings::Create(category);
    m_RenderableFlags &= ~kStreakClearedRendererBits;
    ResetBox();
}

StreakRenderer::~StreakRenderer()
{
    ReleaseShared();
}

void StreakRenderer::ReleaseShared()
{
    if (m_Settings)
        m_Settings->Release();
    if (m_Points)
        m_Points->Release();
    m_Settings = nullptr;
    m_Points = nullptr;
}

// The box is inverted, with its minimum at the largest float and its maximum at the negative of
// it, so the first recorded point replaces both corners. UpdateTransformData recognises the empty
// box by these exact values.
void StreakRenderer::ResetBox()
{
    m_BoxMin = Vector3(kStreakEmptyBoxValue, kStreakEmptyBoxValue, kStreakEmptyBoxValue);
    m_BoxMax = Vector3(-kStreakEmptyBoxValue, -kStreakEmptyBoxValue, -kStreakEmptyBoxValue);
}

void StreakRenderer::Reset()
{
    Super::Reset();
    m_Lifetime = kStreakDefaultLifetime;
    m_MinVertexDistance = kStreakDefaultMinVertexDistance;
    // Makes the next update record the present position even if the transform does not move.
    m_PendingPoint = 1;
    if (StripSettings* settings = StripSettings::Unshare(m_Settings))
        settings->ResetToDefaults();
    Clear();
}

void StreakRenderer::Clear()
{
    // Unsharing first gives a prepared job the old ring to finish with, while this renderer goes
    // on with an emptied one.
    if (StreakPointBuffer* points = StreakPointBuffer::Unshare(m_Points))
        points->values.Free();
    m_Newest = m_Oldest = m_Count = 0;
    ResetBox();
}

void StreakRenderer::ValidateSettings()
{
    if (StripSettings* settings = StripSettings::Unshare(m_Settings))
        settings->Validate();
}

const StreakPoint& StreakRenderer::GetLivePoint(int32_t i) const
{
    const int32_t size = GetRingSize();
    // Wraps past the end of the ring: with size 4 and m_Oldest 3, point 2 is at (3 + 2) % 4 = 1.
    // The ring must not be empty, and i must be below m_Count for the point to be live.
    return m_Points->values[uint32_t((m_Oldest + i) % size)];
}

uint64_t StreakRenderer::ComputeVertexCount() const
{
    // One more than the recorded points, because the strip also starts at the transform's current
    // position.
    return ComputeStripVertexCount(uint64_t(m_Count) + 1, m_Settings->cornerVertices, m_Settings->endCapVertices);
}

void StreakRenderer::OnTransformMoved()
{
    Renderer::OnTransformChanged();
    m_PendingPoint = 1;
}

void StreakRenderer::UpdateBeforeRender()
{
    Renderer::RefreshRegistryEntry();
    const float now = float(s_Clock());
    const int32_t size = GetRingSize();
    // Points are stored in time order, so expiry can stop at the first one that is young enough.
    // With a lifetime of 5 and now = 12, a point from 6.5 goes and one from 7 stays.
    while (m_Count != 0 &&
           double(now) > double(m_Points->values[uint32_t(m_Oldest)].time) + double(m_Lifetime))
    {
        m_Oldest = (m_Oldest + 1) % size;
        --m_Count;
    }
    // A disabled renderer still expires points but records none.
    if (m_PendingPoint && GetEnabled())
    {
        GetWorldAABB();
        const Vector3 p = m_WorldMatrix.GetPosition();
        bool add = true;
        if (m_Count > 0)
        {
            const Vector3& last = m_Points->values[uint32_t(m_Newest)].position;
            const float dx = last.x - p.x;
            const float dy = last.y - p.y;
            const float dz = last.z - p.z;
            const float d2 = float(double(dx) * dx + double(dy) * dy + double(dz) * dz);
            // Compares squared distances, which avoids a square root. The test is strict, so even
            // with a minimum distance of 0 a transform that stands still adds no points; the first
            // point skips the test.
            add = d2 > m_MinVertexDistance * m_MinVertexDistance;
        }
        // Unshared only when a point will be added, so a rejected point costs no copy of the ring.
        StreakPointBuffer* points = add ? StreakPointBuffer::Unshare(m_Points) : nullptr;
        if (points)
        {
            DynamicArray<StreakPoint>& ring = points->values;
            bool stored = true;
            // With a free slot the new point simply follows m_Newest, wrapping at the end. This
            // also holds once all points have expired, as m_Oldest then already stands one past
            // m_Newest.
            if (uint32_t(m_Count) == ring.size())
            {
                // Full (or empty and without room): the live points go to the
                // front in age order and the ring grows by one.
                DynamicArray<StreakPoint> ordered(MemoryCategory::Temporary);
                if (ordered.ResizeUninitialized(uint32_t(m_Count)))
                {
                    for (int32_t i = 0; i < m_Count; ++i)
                        ordered[uint32_t(i)] = ring[uint32_t((m_Oldest + i) % int32_t(ring.size()))];
                    StreakPoint blank{};
                    ring.PushBack(blank);
                    // The size shows whether the ring really grew. If it did not, the point is
                    // dropped and the live points and their indices stay as they were.
                    if (ring.size() == uint32_t(m_Count) + 1)
                    {
                        // With 3 points and m_Oldest 1, slots 1, 2, 0 move to 0, 1, 2 and the new
                        // point takes slot 3. The detour through the temporary array keeps slots
                        // from being overwritten before they are read.
                        if (m_Count > 0)
                            std::memcpy(static_cast<void*>(ring.data()), ordered.data(),
                                        size_t(m_Count) * sizeof(StreakPoint));
                        m_Oldest = 0;
                        m_Newest = m_Count;
                    }
                    else
                        stored = false;
                }
                else
                    stored = false;
            }
            else
                m_Newest = (m_Newest + 1) % int32_t(ring.size());
            if (stored)
            {
                ++m_Count;
                ring[uint32_t(m_Newest)] = StreakPoint{p, now};
                // The box only grows here; expiring points does not shrink it, and Clear empties
                // it.
                m_BoxMin = Vector3(std::min(m_BoxMin.x, p.x), std::min(m_BoxMin.y, p.y), std::min(m_BoxMin.z, p.z));
                m_BoxMax = Vector3(std::max(m_BoxMax.x, p.x), std::max(m_BoxMax.y, p.y), std::max(m_BoxMax.z, p.z));
                MarkRegistryEntryDirty();
            }
        }
    }
    // Two live points must have existed once before autodestruct can act, otherwise a fresh streak
    // would destroy its entity before it had recorded anything.
    if (m_Count >= 2)
        m_HadSegment = 1;
    else if (m_Autodestruct && m_HadSegment && IsWorldRunning())
    {
        if (Entity* entity = GetEntity())
            DestroyObjectDelayed(entity, kStreakDestroyDelay);
    }
    SetInActiveList(true);
    m_PendingPoint = 0;
}

void StreakRenderer::UpdateTransformData()
{
    if (Transform* transform = GetDrawTransform())
    {
        transform->CopyWorldMatrix(m_WorldMatrix);
        m_WorldScaleClass = transform->GetWorldScaleClass();
    }
    // Exact float comparison works because ResetBox assigns these very constants and nothing is
    // computed from them before the first point.
    const bool empty = m_BoxMin.x == kStreakEmptyBoxValue && m_BoxMin.y == kStreakEmptyBoxValue &&
                       m_BoxMin.z == kStreakEmptyBoxValue && m_BoxMax.x == -kStreakEmptyBoxValue &&
                       m_BoxMax.y == -kStreakEmptyBoxValue && m_BoxMax.z == -kStreakEmptyBoxValue;
    if (empty)
        m_WorldAABB = AABB(Vector3(0, 0, 0), Vector3(0, 0, 0));
    else
        m_WorldAABB = AABB((m_BoxMin + m_BoxMax) * 0.5f, (m_BoxMax - m_BoxMin) * 0.5f);
    Matrix4x4 inverse;
    // A matrix that cannot be inverted leaves the local box equal to the world box.
    if (!m_WorldMatrix.InvertAffine(inverse))
        inverse.SetIdentity();
    TransformAABBByCorners(m_WorldAABB, inverse, m_LocalAABB);
}

int32_t StreakRenderer::FillDrawNode(DrawNodeQueue& queue, float lodFade)
{
    // True only with no recorded point, since a single one already forms a segment with the
    // current position.
    if (m_Count + 1 < 2)
        return -1;
    return FillStripDrawNode(queue, *this, lodFade, m_Cache, kStreakRenderableKind);
}

void StreakRenderer::FillDrawNodes(DrawNodeFillContext& context)
{
    FillDynamicChunkNodes<StreakRenderer>(context, kStreakRenderableKind);
}

void StreakRenderer::InitType()
{
    // Without this handler no movement would set the pending flag, and only Reset would cause a
    // point to be recorded.
    GetMessageRegistry().RegisterHandler(GetClassTypeInfo(), kTransformChangedMessage, &HandleTransformChanged,
                                         nullptr);
    InstallStripRendererKind(kStreakRenderableKind, &PrepareStreakGeometry, &StreakRenderer::FillDrawNodes, kStreakRendererClassId,
                             kStreakWidthBindingKind, s_WidthBinding);
}

void StreakRenderer::CleanupType()
{
    UninstallStripRendererKind(kStreakRenderableKind, &PrepareStreakGeometry, kStreakWidthBindingKind, s_WidthBinding);
}

void SetStreakClock(StreakClock clock)
{
    s_Clock = clock ? clock : &TimeManagerClock;
}

void ApplyOldStreakColors(StripSettings& settings, const uint32_t (&colors)[kStreakOldColorCount])
{
    GradientColourStop colorStops[kStreakOldColorCount];
    GradientAlphaStop alphaStops[kStreakOldColorCount];
    for (int32_t i = 0; i < kStreakOldColorCount; ++i)
    {
        const uint32_t word = colors[i];
        // Brings a byte to the range 0 to 1. The word 0x80FF0000 gives red 0, green 0, blue 1 and
        // alpha 128 / 255, about 0.5.
        const auto channel = [word](int shift) { return float((word >> shift) & 0xFFu) / 255.0f; };
        const float time = float(i) * kStreakOldColorStep;
        // Colour and alpha go into separate keys at the same times, 0, 0.25, 0.5, 0.75 and 1, so
        // the colour key itself keeps alpha 1.
        colorStops[i] = {Color(channel(0), channel(8), channel(16), 1.0f), time};
        alphaStops[i] = {channel(24), time};
    }
    settings.colorGradient.SetKeys(colorStops, kStreakOldColorCount, alphaStops, kStreakOldColorCount);
}

void FillStreakVerticesJob(void* header, uint32_t index)
{
    auto* list = static_cast<StreakJobList*>(header);
    const GeometryJobRecord& record = list->header.requests[index];
    StreakJob& job = list->jobs[index];
    if (record.vertexData)
    {
        const uint32_t bytes = uint32_t(job.n) * uint32_t(sizeof(Vector3));
        Vector3 stack[kStripStackScratchBytes / sizeof(Vector3)];
        // Short strips use the stack and longer ones a temporary block. If that allocation fails
        // the build is skipped, but the references below are still dropped.
        Vector3* positions = bytes <= sizeof(stack) ? stack
                                                    : static_cast<Vector3*>(AllocateTagged(
                                                          bytes, MemoryCategory::Temporary, 16, __FILE__, __LINE__));
        if (positions)
        {
            const DynamicArray<StreakPoint>& ring = job.points->values;
            const int32_t size = int32_t(ring.size());
            positions[0] = job.position;
            // Walks the ring from oldest to newest while filling from the back: with n = 4, k = 0,
            // 1, 2 fill slots 3, 2, 1. The strip so runs from the current position to the oldest
            // point.
            for (int32_t k = 0; k + 1 < job.n; ++k)
                positions[job.n - 1 - k] = ring[uint32_t((job.oldest + k) % size)].position;
            BuildStripGeometry(record.vertexData, *job.settings, job.view, job.cameraToWorld, positions, job.n);
            if (positions != stack)
                FreeTagged(positions, MemoryCategory::Temporary);
        }
    }
    // Balances the Retain calls made at preparation, whether or not a strip was built.
    job.points->Release();
    job.settings->Release();
}

void PrepareStreakGeometry(RenderableBase* const* renderables, int32_t count, Camera* camera,
                           const Matrix4x4* worldToView)
{
    if (camera && worldToView)
        PrepareStreakGeometryForView(renderables, count, *worldToView, camera->GetViewProjectionMatrix(),
                                     camera->GetCullingMask());
}

void PrepareStreakGeometryForView(RenderableBase* const* renderables, int32_t count, const Matrix4x4& w,
                                  const Matrix4x4& viewProjection, uint32_t layerMask)
{
    PrepareStripJobs<StreakRenderer, StreakJob>(
        renderables, count, w, viewProjection, layerMask, &FillStreakVerticesJob,
        [](StreakRenderer& streak) { return streak.GetPointCount() != 0; },
        [&w](StreakRenderer& streak, StreakJob& job, const Matrix4x4& cameraToWorld) {
            StripSettings* settings = streak.GetSharedSettings();
            StreakPointBuffer* points = streak.GetSharedPoints();
            // Retaining before the job runs makes a later update unshare the ring instead of
            // changing it under the job.
            settings->Retain();
            points->Retain();
            job.settings = settings;
            job.points = points;
            // The extra point is the head position copied below, which is not in the ring.
            job.n = streak.GetPointCount() + 1;
            job.oldest = streak.GetOldest();
            job.position = streak.GetWorldMatrix().GetPosition();
            // Recorded points are in world space, so unlike a local polyline neither case
            // multiplies the world matrix into the view.
            if (settings->alignment == kStripFacesCamera)
            {
                job.view = w;
                job.cameraToWorld = cameraToWorld;
            }
            else
                ComputeTransformFacingMatrices(streak.GetWorldMatrix(), job.view, job.cameraToWorld);
        });
}
