#pragma once

#include "gfx/lines/DynamicChunkDraw.h"
#include "gfx/lines/SharedArray.h"
#include "gfx/lines/StripSettings.h"
#include "math/Vector3.h"
#include "gfx/renderers/base/Renderer.h"
#include "object/serialize/PointArrayTransfer.h"

#include <cstdint>

class Camera;
struct DrawNodeFillContext;
struct DrawNodeQueue;

constexpr int32_t kPolylineRendererClassId = 120;
constexpr uint32_t kPolylineRenderableKind = 6;
// The animation binding kind of the style's width multiplier.
constexpr int32_t kPolylineWidthBindingKind = 29;
// Bits of the renderer flags the polyline clears: motion vectors and both probe modes.
constexpr uint32_t kPolylineClearedRendererBits = 0x3CC00;
// The two points of a reset polyline.
constexpr Vector3 kPolylineDefaultPoint0(0.0f, 0.0f, 0.0f);
constexpr Vector3 kPolylineDefaultPoint1(0.0f, 0.0f, 1.0f);

inline constexpr const char* kPolylineTypeName = "PolylineRenderer";
inline constexpr const char* kPolylinePointsField = "m_Positions";
inline constexpr const char* kPolylineStyleField = "m_Parameters";
inline constexpr const char* kPolylineWorldSpaceField = "m_UseWorldSpace";
inline constexpr const char* kPolylineFormerWorldSpaceField = "m_WorldSpace";

using PolylinePoints = SharedArray<Vector3>;
using PolylineGeometryCache = DynamicChunkGeometryCache;

// A ribbon through a list of points, its width along the line from a curve,
// its colour from a gradient, facing the camera or its transform's plane. The
// points and the style are shared with the geometry jobs and copied before
// every change while a job holds them.
class PolylineRenderer : public Renderer
{
    GANNET_CLASS(PolylineRenderer, Renderer)
    GANNET_TRANSFER_ENTRIES()
public:
    PolylineRenderer(MemoryCategory category, int32_t creationMode);
    ~PolylineRenderer() override;

    void Reset() override;
    void WakeAfterLoad(int32_t mode) override;
    void CheckConsistency() override { ValidateStyle(); }
    void UpdateTransformData() override;
    void RefreshRegistryEntry() override;

    // ---- points ----
    // A negative count logs an error and becomes 0; new points are zero.
    void SetPointCount(int32_t count);
    int32_t GetPointCount() const { return m_Points ? int32_t(m_Points->values.size()) : 0; }
    // An index outside the points logs an error and changes nothing.
    void SetPoint(int32_t index, const Vector3& position);
    // Copies min(n, count) points; the count stays.
    void SetPoints(const Vector3* positions, int32_t n);
    // The zero vector (and an error) outside the points.
    Vector3 GetPoint(int32_t index) const;
    // Copies min(count, n) points, logging an error when n is the smaller.
    int32_t GetPoints(Vector3* out, int32_t n) const;
    void SetUseWorldSpace(bool on);
    bool GetUseWorldSpace() const { return m_UseWorldSpace != 0; }

    // ---- style ----
    const StripSettings& GetStyle() const { return *m_Style; }
    // The style to write into: unshared first.
    StripSettings& UnshareStyle() { return *StripSettings::Unshare(m_Style); }
    void ValidateStyle();

    // ---- what the geometry jobs and the draw node read ----
    PolylinePoints* GetSharedPoints() const { return m_Points; }
    StripSettings* GetSharedStyle() const { return m_Style; }
    PolylineGeometryCache& GetGeometryCache() { return m_Cache; }
    // The vertices the current points and style give.
    uint64_t ComputeVertexCount() const;

    // A node for the renderer; its index, or -1 with fewer than two points.
    int32_t FillDrawNode(DrawNodeQueue& queue, float lodFade);
    static void FillDrawNodes(DrawNodeFillContext& context);

    static void InitType();
    static void CleanupType();

    template <class Pass> void Transfer(Pass& pass);

private:
    uint8_t m_UseWorldSpace = 0;
    StripSettings* m_Style = nullptr;
    PolylinePoints* m_Points = nullptr;
    PolylineGeometryCache m_Cache;
};

// The kind-6 preparation callback: per visible polyline whose cached strip
// does not suit the camera, one geometry job writing into one shared chunk.
void PreparePolylineGeometry(RenderableBase* const* renderables, int32_t count, Camera* camera,
                             const Matrix4x4* worldToView);
// The same for a view given by its matrices and culling mask.
void PreparePolylineGeometryForView(RenderableBase* const* renderables, int32_t count, const Matrix4x4& worldToView,
                                    const Matrix4x4& viewProjection, uint32_t cullingMask);
// The job function: builds strip i when the device gave it memory, and
// always drops the job's references.
void RunPolylineGeometryJob(void* jobList, uint32_t index);

template <class Pass> void PolylineRenderer::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    else
    {
        if constexpr (PassTraits<Pass>::kReads)
        {
            PolylinePoints::Unshare(m_Points);
            StripSettings::Unshare(m_Style);
        }
        if (!m_Points || !m_Style)
            return;
        TransferPointArray(pass, m_Points->values, kPolylinePointsField);
        m_Style->Transfer(pass, kPolylineStyleField);
        pass.TransferScalar(m_UseWorldSpace, kPolylineWorldSpaceField, kBoolTypeName, 0);
    }
}
