/*
 * Turns a list of points into a strip and feeds it to the draw queue. The setters edit the points
 * or the style and mark the registry entry dirty; UpdateTransformData derives the local and world
 * boxes from the points. For each view the preparation callback fills geometry jobs, which build
 * the vertices, and FillDrawNode queues the result from the geometry cache. Points and style are
 * reference counted and shared with the jobs, so writers here go through Unshare first. InitType
 * installs the callbacks for this renderable kind and CleanupType takes them out again.
 */
#include "gfx/lines/PolylineRenderer.h"

#include "core/containers/EventCallbackLists.h"
#include "core/log/LogMessage.h"
#include "gfx/camera/Camera.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/lines/StripGeometry.h"
#include "gfx/lines/StripJobs.h"
#include "gfx/lines/StripWidthBinding.h"
#include "gfx/view/DrawNode.h"
#include "gfx/view/RendererRegistry.h"
#include "gfx/renderers/base/RendererDrawNodes.h"
#include "scene/transform/Transform.h"
#include "object/serialize/LayoutTreeReader.h"

#include <algorithm>
#include <cstring>
#include <new>

GANNET_DEFINE_TRANSFER_ENTRIES(PolylineRenderer)

namespace
{

// Starts null, is handed to the install and uninstall helpers, and is read from outside through
// GetPolylineWidthBinding.
StripWidthBinding* s_WidthBinding = nullptr;

// One job: the style and points it holds a reference on, its matrices and count.
struct PolylineGeometryJob
{
    // Both references are taken when the job is prepared and dropped when it runs, so the data
    // outlives a renderer destroyed in between.
    StripSettings* style;
    PolylinePoints* points;
    Matrix4x4 a;
    Matrix4x4 b;
    int32_t n;
};

using PolylineJobList = StripJobList<PolylineGeometryJob>;

AABB BoxOfPoints(const DynamicArray<Vector3>& points)
{
    // Without points there is no first value to start from, so the box collapses to the origin.
    if (points.empty())
        return AABB(Vector3(0, 0, 0), Vector3(0, 0, 0));
    Vector3 low = points[0];
    Vector3 high = points[0];
    for (const Vector3& p : points)
    {
        low = Vector3(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
        high = Vector3(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
    }
    // The box is stored as centre and half size: points (0, 0, 0) and (0, 0, 1) give centre (0, 0,
    // 0.5) and half size (0, 0, 0.5).
    return AABB((high + low) * 0.5f, (high - low) * 0.5f);
}

} // namespace

PolylineRenderer::PolylineRenderer(MemoryCategory category, int32_t creationMode)
    : Renderer(kPolylineRenderableKind, category, creationMode)
{
    m_Style = StripSettings::Create(category);
    m_Points = PolylinePoints::Create(category);
    // A new renderer has no points and so nothing to draw; Reset, WakeAfterLoad and SetPointCount
    // decide the registration again once points exist.
    UpdateSceneRegistration(false);
    m_RenderableFlags &= ~kPolylineClearedRendererBits;
}

PolylineRenderer::~PolylineRenderer()
{
    // Drops only this renderer's own references; a prepared job keeps its own until it has run.
    if (m_Style)
        m_Style->Release();
    if (m_Points)
        m_Points->Release();
    m_Style = nullptr;
    m_Points = nullptr;
}

void PolylineRenderer::Reset()
{
    Super::Reset();
    m_UseWorldSpace = 1;
    if (PolylinePoints* points = PolylinePoints::Unshare(m_Points))
    {
        points->values.ResizeUninitialized(0);
        points->values.PushBack(kPolylineDefaultPoint0);
        points->values.PushBack(kPolylineDefaultPoint1);
    }
    if (StripSettings* style = StripSettings::Unshare(m_Style))
        style->ResetToDefaults();
    UpdateSceneRegistration(true);
}

void PolylineRenderer::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    m_SortingKey = ComputeSortingKey(GetLayerOrderValue(), GetDrawOrder());
    // Loading may have replaced the points, so the registration is decided anew from their count.
    UpdateSceneRegistration(GetPointCount() >= 2);
    if (!(mode & 1))
        MarkRegistryEntryDirty();
}

void PolylineRenderer::SetPointCount(int32_t count)
{
    if (count < 0)
    {
        LogMessage("PolylineRenderer: the point count must not be negative", 0, __FILE__, __LINE__, 1, this);
        count = 0;
    }
    // Unsharing comes before the resize, because resizing may move or cut the storage that a
    // prepared job still has to read.
    PolylinePoints* points = PolylinePoints::Unshare(m_Points);
    SetInActiveList(true);
    if (points)
        points->values.ResizeInitialized(uint32_t(count));
    // A strip needs two points, so a change from 2 to 1 passes false here and a change back passes
    // true.
    UpdateSceneRegistration(GetPointCount() >= 2);
    MarkRegistryEntryDirty();
}

void PolylineRenderer::SetPoint(int32_t index, const Vector3& position)
{
    PolylinePoints* points = PolylinePoints::Unshare(m_Points);
    SetInActiveList(true);
    if (!points || index < 0 || index >= int32_t(points->values.size()))
    {
        LogMessage("PolylineRenderer: point index out of range", 0, __FILE__, __LINE__, 1, this);
        return;
    }
    points->values[uint32_t(index)] = position;
    MarkRegistryEntryDirty();
}

void PolylineRenderer::SetPoints(const Vector3* positions, int32_t n)
{
    PolylinePoints* points = PolylinePoints::Unshare(m_Points);
    SetInActiveList(true);
    if (points && positions && n > 0)
    {
        // Values past the current count are ignored: with 3 points and n = 5, three are copied. To
        // lengthen the line, call SetPointCount first.
        const uint32_t copied = std::min(uint32_t(n), points->values.size());
        std::memcpy(static_cast<void*>(points->values.data()), positions, size_t(copied) * sizeof(Vector3));
    }
    MarkRegistryEntryDirty();
}

Vector3 PolylineRenderer::GetPoint(int32_t index) const
{
    // A null point array counts as 0 points, so this test also keeps the access below away from a
    // null pointer.
    if (index < 0 || index >= GetPointCount())
    {
        LogMessage("PolylineRenderer: point index out of range", 0, __FILE__, __LINE__, 1, this);
        return Vector3(0, 0, 0);
    }
    return m_Points->values[uint32_t(index)];
}

int32_t PolylineRenderer::GetPoints(Vector3* out, int32_t n) const
{
    const int32_t count = GetPointCount();
    // A null output or a negative n means no room: if there are points, the error is logged and 0
    // is returned.
    const int32_t room = out ? std::max(n, 0) : 0;
    if (room < count)
        LogMessage("PolylineRenderer: the output holds fewer values than there are points", 0, __FILE__, __LINE__, 1,
                   this);
    const int32_t copied = std::min(count, room);
    if (copied > 0)
        std::memcpy(static_cast<void*>(out), m_Points->values.data(), size_t(copied) * sizeof(Vector3));
    return copied;
}

void PolylineRenderer::SetUseWorldSpace(bool on)
{
    m_UseWorldSpace = on ? 1 : 0;
    SetInActiveList(true);
    MarkRegistryEntryDirty();
}

void PolylineRenderer::ValidateStyle()
{
    if (StripSettings* style = StripSettings::Unshare(m_Style))
        style->Validate();
}

uint64_t PolylineRenderer::ComputeVertexCount() const
{
    return ComputeStripVertexCount(uint64_t(GetPointCount()), m_Style->cornerVertices, m_Style->endCapVertices);
}

void PolylineRenderer::RefreshRegistryEntry()
{
    Renderer::RefreshRegistryEntry();
    if (m_BoundsDirty)
        MarkRegistryEntryDirty();
}

void PolylineRenderer::UpdateTransformData()
{
    // The matrix is refreshed before the boxes, since both branches below convert between local
    // and world space with it.
    if (m_TransformChanged)
    {
        if (Transform* transform = GetDrawTransform())
        {
            m_WorldScaleClass = transform->GetWorldScaleClass();
            transform->CopyWorldMatrix(m_WorldMatrix);
        }
    }
    if (!m_BoundsDirty && !m_TransformChanged)
        return;
    const AABB box = m_Points ? BoxOfPoints(m_Points->values) : AABB(Vector3(0, 0, 0), Vector3(0, 0, 0));
    // World-space points give the world box directly and the local box through the inverse matrix;
    // local points give the local box directly and the world box through the matrix.
    if (m_UseWorldSpace)
    {
        m_WorldAABB = box;
        Matrix4x4 inverse;
        // A matrix without an inverse, such as one with a zero scale, falls back to identity,
        // which makes the local box equal to the world box.
        if (!m_WorldMatrix.InvertAffine(inverse))
            inverse.SetIdentity();
        TransformAABB(box, inverse, m_LocalAABB);
    }
    else
    {
        m_LocalAABB = box;
        TransformAABB(box, m_WorldMatrix, m_WorldAABB);
    }
}

int32_t PolylineRenderer::FillDrawNode(DrawNodeQueue& queue, float lodFade)
{
    if (GetPointCount() < 2)
        return -1;
    return FillStripDrawNode(queue, *this, lodFade, m_Cache, kPolylineRenderableKind);
}

void PolylineRenderer::FillDrawNodes(DrawNodeFillContext& context)
{
    FillDynamicChunkNodes<PolylineRenderer>(context, kPolylineRenderableKind);
}

void PolylineRenderer::InitType()
{
    // Lets data saved under the former field name still reach m_UseWorldSpace.
    RegisterFormerFieldName(kPolylineTypeName, kPolylineFormerWorldSpaceField, kPolylineWorldSpaceField);
    InstallStripRendererKind(kPolylineRenderableKind, &PreparePolylineGeometry, &PolylineRenderer::FillDrawNodes, kPolylineRendererClassId,
                             kPolylineWidthBindingKind, s_WidthBinding);
}

void PolylineRenderer::CleanupType()
{
    UninstallStripRendererKind(kPolylineRenderableKind, &PreparePolylineGeometry, kPolylineWidthBindingKind, s_WidthBinding);
}

StripWidthBinding* GetPolylineWidthBinding()
{
    return s_WidthBinding;
}

void RunPolylineGeometryJob(void* jobList, uint32_t index)
{
    auto* list = static_cast<PolylineJobList*>(jobList);
    const GeometryJobRecord& record = list->header.requests[index];
    // Request and job share one index, so the memory in the record belongs to this job's strip.
    PolylineGeometryJob& job = list->jobs[index];
    if (record.vertexData)
        BuildStripGeometry(record.vertexData, *job.style, job.a, job.b, job.points->values.data(), job.n);
    // These match the two Retain calls made at preparation and run even when no memory was given;
    // skipping them would leak the arrays and force a copy at every later Unshare.
    job.points->Release();
    job.style->Release();
}

void PreparePolylineGeometry(RenderableBase* const* renderables, int32_t count, Camera* camera,
                             const Matrix4x4* worldToView)
{
    if (camera && worldToView)
        PreparePolylineGeometryForView(renderables, count, *worldToView, camera->GetViewProjectionMatrix(),
                                       camera->GetCullingMask());
}

void PreparePolylineGeometryForView(RenderableBase* const* renderables, int32_t count, const Matrix4x4& w,
                                    const Matrix4x4& viewProjection, uint32_t cullingMask)
{
    PrepareStripJobs<PolylineRenderer, PolylineGeometryJob>(
        renderables, count, w, viewProjection, cullingMask, &RunPolylineGeometryJob,
        [](PolylineRenderer& renderer) { return renderer.GetPointCount() >= 2; },
        [&w](PolylineRenderer& renderer, PolylineGeometryJob& job, const Matrix4x4& inverseView) {
            StripSettings* style = renderer.GetSharedStyle();
            PolylinePoints* points = renderer.GetSharedPoints();
            // From here the count is above 1, so a setter called before the job has run writes
            // into a copy and leaves the job's data unchanged.
            style->Retain();
            points->Retain();
            job.style = style;
            job.points = points;
            // The count is taken together with the array, so the two still agree if the renderer
            // changes its points later.
            job.n = renderer.GetPointCount();
            if (style->alignment == kStripFacesTransform)
                ComputeTransformFacingMatrices(renderer.GetWorldMatrix(), job.a, job.b);
            else
            {
                job.a = w;
                job.b = inverseView;
            }
            // Local points need the world matrix applied first, then the facing matrix;
            // world-space points already are where the facing matrix expects them.
            if (!renderer.GetUseWorldSpace())
                job.a = job.a * renderer.GetWorldMatrix();
        });
}
