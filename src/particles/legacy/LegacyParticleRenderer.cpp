/*
 * Turns an emitter's particles into textured quads and queues them for drawing. The tile settings
 * become texture rectangles, and the emitter found on the same entity supplies the particles and
 * the bounds. When a draw node is queued, AddToDrawQueue copies particles, rectangles, settings
 * and camera values into a LegacyParticleDrawData. DrawCallback later builds vertices from that
 * copy alone, without going back to the emitter, and FreeDrawCopy releases the particle copy.
 * InitType must have registered FillDrawNodes before the registry can reach any of this.
 */
#include "particles/legacy/LegacyParticleRenderer.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "gfx/camera/Camera.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/VertexFormat.h"
#include "gfx/renderers/base/RendererDrawNodes.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "gfx/vertex/VertexLayouts.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/DrawNode.h"
#include "gfx/view/RendererRegistry.h"
#include "math/AABB.h"
#include "object/Entity.h"
#include "scene/transform/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

GANNET_DEFINE_TRANSFER_ENTRIES(LegacyParticleRenderer)

namespace
{

// These channels must match what WriteVertex stores: position, normal, colour, then one texture
// coordinate pair.
constexpr uint32_t kLegacyVertexChannels = (1u << kVertexChannelPosition) | (1u << kVertexChannelNormal) |
                                           (1u << kVertexChannelColor) | (1u << kVertexChannelTexCoord0);

// Sorting these small pairs leaves the 48-byte particle records where they are; index leads back
// to the record.
struct SortKey
{
    float key;
    uint32_t index;
};

Vector3 Min3(const Vector3& a, const Vector3& b)
{
    return Vector3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
}

Vector3 Max3(const Vector3& a, const Vector3& b)
{
    return Vector3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
}

// How far a stretched quad reaches along the velocity, per unit of velocity.
float StretchFactor(const Vector3& v, float size, float lengthStretch, float velocityStretch)
{
    const float lengthSquared = v.SqrMagnitude();
    // Negating the comparison sends a NaN length to 0 too, so such a particle gets no stretch.
    if (!(lengthSquared > kLegacyStretchThreshold))
        return 0.0f;
    // Multiplied by v, this gives a reach of lengthStretch * size + velocityStretch * speed. With
    // size 0.5, lengthStretch 2, velocityStretch 0.1 and speed 10, the factor is 0.1 + 0.1 = 0.2
    // and the reach is 2.
    return lengthStretch * size / std::sqrt(lengthSquared) + velocityStretch;
}

// The x and y of cross(S, S - E), normalised in two dimensions.
void ProjectedPerpendicular(const Vector3& s, const Vector3& segment, float& outX, float& outY)
{
    // In view space the eye is the origin, so the cross product is perpendicular to the plane
    // through the eye and the segment. Offsetting along it widens the quad across the line of
    // sight.
    const Vector3 c = Cross(s, segment);
    const float lengthSquared = c.x * c.x + c.y * c.y;
    if (!(lengthSquared > kLegacyStretchThreshold))
    {
        // A segment that points at the eye has no usable perpendicular; a fixed upward one avoids
        // dividing by zero.
        outX = 0.0f;
        outY = 1.0f;
        return;
    }
    const float inverse = 1.0f / std::sqrt(lengthSquared);
    outX = c.x * inverse;
    outY = c.y * inverse;
}

// Builds the quad in view space, from the particle's position s to the stretched end e, then takes
// the corners back to world space. The corner order matches the texture corners in
// BuildLegacyParticleGeometry, so the left edge of the image sits at s and the right edge at e.
[[gnu::always_inline]] inline void StretchedQuad(const LegacyParticleDrawData& data, const Matrix4x4& m,
                                                 const Matrix4x4& inverseView, const LegacyParticle& p,
                                                 bool backward, LegacyQuad& quad)
{
    // Both velocities must be in the particles' own space here; FillLegacyDrawCamera has already
    // turned the camera's into it.
    const Vector3 v = p.velocity - data.cameraVelocity * data.cameraVelocityStretch;
    const float k = StretchFactor(v, p.size, data.lengthStretch, data.velocityStretch);
    const Vector3 s = m.MultiplyPoint3(p.position);
    const Vector3 e = m.MultiplyPoint3(backward ? p.position - v * k : p.position + v * k);
    // The largest width allowed at the depth of the stretched end. It caps the width only; the
    // length along the velocity is not limited.
    const float limit = data.depthFactor * e.z + data.depthOffset;
    const float h = std::min(p.size, limit) * 0.5f;
    float ox, oy;
    if (!backward)
    {
        float dx = e.x - s.x, dy = e.y - s.y;
        const float lengthSquared = dx * dx + dy * dy;
        // A particle moving straight along the view axis has no direction on screen, so the x axis
        // stands in and the width runs along y.
        if (lengthSquared < kLegacyStretchThreshold)
            dx = 1.0f, dy = 0.0f;
        else
        {
            const float inverse = 1.0f / std::sqrt(lengthSquared);
            dx *= inverse;
            dy *= inverse;
        }
        // The screen direction turned by a quarter, scaled to half the width: a direction of (1,
        // 0) gives the offset (0, h).
        ox = -dy * h;
        oy = dx * h;
    }
    else
    {
        ProjectedPerpendicular(s, s - e, ox, oy);
        ox *= h;
        oy *= h;
    }
    const Vector3 o(ox, oy, 0.0f);
    quad.corners[0] = inverseView.MultiplyPoint3(s + o);
    quad.corners[1] = inverseView.MultiplyPoint3(e + o);
    quad.corners[2] = inverseView.MultiplyPoint3(e - o);
    quad.corners[3] = inverseView.MultiplyPoint3(s - o);
}

// Builds a square in world space around the particle's centre from two axes shared by the whole
// draw. The corners go top left, top right, bottom right, bottom left, as the texture coordinates
// expect.
[[gnu::always_inline]] inline void FacingQuad(const LegacyParticleDrawData& data, const Matrix4x4& p2w,
                                              const Vector3& right, const Vector3& up, bool flat,
                                              const LegacyParticle& p, LegacyQuad& quad)
{
    const Vector3 c = data.worldSpace ? p.position : p2w.MultiplyPoint3(p.position);
    const Matrix4x4& v = data.worldToView;
    // Only the view-space z is needed for the size limit, so just the third row of the view matrix
    // is applied.
    float z = v.Get(2, 0) * c.x + v.Get(2, 1) * c.y + v.Get(2, 2) * c.z + v.Get(2, 3);
    if (flat && p.rotation == 0.0f)
        z -= p.size * kLegacyBoundsPadFactor;
    const float limit = data.depthFactor * z + data.depthOffset;
    const float h = std::min(p.size, limit) * 0.5f;
    Vector3 r, u;
    if (p.rotation != 0.0f)
    {
        // Turns both axes together within their plane, so the quad stays square. At a quarter turn
        // r becomes -up and u becomes right, which is clockwise when the axes are the camera's
        // right and up.
        const float cs = std::cos(p.rotation), sn = std::sin(p.rotation);
        r = (right * cs - up * sn) * h;
        u = (up * cs + right * sn) * h;
    }
    else
    {
        r = right * h;
        u = up * h;
    }
    quad.corners[0] = c - r + u;
    quad.corners[1] = c + r + u;
    quad.corners[2] = c + r - u;
    quad.corners[3] = c - r - u;
}

// The order the particles are drawn in: their own, or back to front by the
// third column of the view-from-particle matrix in mode 2.
template <class F> void ForEachInDrawOrder(const LegacyParticleDrawData& data, const Matrix4x4& m, F&& f)
{
    const uint32_t n = data.particleCount;
    if (data.renderMode != kLegacyRenderSortedBillboard || n < 2)
    {
        for (uint32_t i = 0; i < n; ++i)
            f(data.particles[i]);
        return;
    }
    const size_t bytes = sizeof(SortKey) * n;
    // Small counts sort in this fixed buffer; from kLegacySortStackBytes upwards the keys come
    // from the heap.
    SortKey stack[kLegacySortStackBytes / sizeof(SortKey)];
    SortKey* keys =
        bytes < kLegacySortStackBytes
            ? stack
            : static_cast<SortKey*>(AllocateTagged(bytes, MemoryCategory::Temporary, 16, __FILE__, __LINE__));
    // Without memory for the keys the particles are still all drawn, in their stored order.
    if (!keys)
    {
        for (uint32_t i = 0; i < n; ++i)
            f(data.particles[i]);
        return;
    }
    const Vector3 column = m.GetAxis(2);
    // A NaN key would break the sort's ordering (and the sort with it): such
    // a particle sorts as depth 0.
    for (uint32_t i = 0; i < n; ++i)
    {
        const float key = Dot(data.particles[i].position, column);
        keys[i] = SortKey{key == key ? key : 0.0f, i};
    }
    // The sort is not stable, so particles with equal keys may come out in any order.
    std::sort(keys, keys + n, [](const SortKey& a, const SortKey& b) { return a.key < b.key; });
    for (uint32_t i = 0; i < n; ++i)
        f(data.particles[keys[i].index]);
    // Only a heap buffer may be freed, and under the category it was allocated with.
    if (keys != stack)
        FreeTagged(keys, MemoryCategory::Temporary);
}

// Writes one vertex and moves the cursor to the next. Position and normal fill bytes 0 to 23, the
// colour 24 to 27 and the texture coordinates 28 to 35. Copying with memcpy puts no alignment
// demand on the output.
[[gnu::always_inline]] inline void WriteVertex(uint8_t*& out, const Vector3& position, const Vector3& normal,
                                               PackedColor color, float u, float v)
{
    float head[6] = {position.x, position.y, position.z, normal.x, normal.y, normal.z};
    std::memcpy(out, head, sizeof(head));
    std::memcpy(out + 24, &color, 4);
    const float uv[2] = {u, v};
    std::memcpy(out + 28, uv, sizeof(uv));
    out += kLegacyParticleVertexStride;
}

} // namespace

// Returns null while there is no format cache; DrawCallback then draws nothing.
VertexFormat* GetLegacyParticleVertexFormat()
{
    VertexFormatCache* cache = VertexFormatCache::Get();
    if (!cache)
        return nullptr;
    VertexChannelLayout layout{};
    BuildSingleStreamLayout(kLegacyVertexChannels, DefaultChannelFormats, layout);
    return cache->GetVertexFormat(layout);
}

// ---- the component ----------------------------------------------------------------------------------

LegacyParticleRenderer::LegacyParticleRenderer(MemoryCategory category, int32_t creationMode)
    : Renderer(kLegacyParticleRenderableKind, category, creationMode)
{
}

LegacyParticleRenderer::~LegacyParticleRenderer() = default;

// Restores the settings only. The rectangles in m_UVRects follow the tile counts when BuildUVRects
// next runs.
void LegacyParticleRenderer::Reset()
{
    Super::Reset();
    renderMode = kLegacyRenderBillboard;
    lengthStretch = kLegacyDefaultLengthStretch;
    velocityStretch = 0.0f;
    maxScreenSize = kLegacyDefaultMaxScreenSize;
    uvAnimation = UVAnimationSettings{};
    cameraVelocityStretch = 0.0f;
}

void LegacyParticleRenderer::Validate()
{
    Super::CheckConsistency();
    // Written so that a NaN from data becomes 0 as well.
    if (!(maxScreenSize >= 0.0f))
        maxScreenSize = 0.0f;
    // At least one tile each way, since the counts are used as divisors when the rectangles are
    // built.
    uvAnimation.xTiles = std::max(uvAnimation.xTiles, 1);
    uvAnimation.yTiles = std::max(uvAnimation.yTiles, 1);
    if (!(uvAnimation.cycles >= 0.0f))
        uvAnimation.cycles = 0.0f;
}

void LegacyParticleRenderer::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    // The rectangles are derived from the loaded tile counts, so they can only be built once the
    // load has filled those in.
    BuildUVRects();
}

// Rebuilds one rectangle per tile, replacing any given through SetUVRects. An empty array stands
// for the whole texture, and a single tile, an oversized grid and a failed allocation all end that
// way.
void LegacyParticleRenderer::BuildUVRects()
{
    uvAnimation.xTiles = std::max(uvAnimation.xTiles, 1);
    uvAnimation.yTiles = std::max(uvAnimation.yTiles, 1);
    // Multiplied in 64 bits, as two large tile counts would overflow 32 bits and could slip past
    // the limit below.
    const int64_t count = int64_t(uvAnimation.xTiles) * uvAnimation.yTiles;
    if (count > int64_t(kLegacyMaxUVRects))
    {
        // Only corrupt data asks for this many; it draws with the whole texture.
        LogMessage(
            "The particle renderer's texture grid has more tiles than it can animate; it uses the whole "
            "texture.",
            0, __FILE__, __LINE__, 1, this);
        m_UVRects.ResizeUninitialized(0);
        return;
    }
    if (count <= 1)
    {
        m_UVRects.ResizeUninitialized(0);
        return;
    }
    if (!m_UVRects.ResizeUninitialized(uint32_t(count)))
    {
        m_UVRects.ResizeUninitialized(0);
        return;
    }
    const float w = 1.0f / float(uvAnimation.xTiles);
    const float h = 1.0f / float(uvAnimation.yTiles);
    for (int64_t i = 0; i < count; ++i)
    {
        const int64_t column = i % uvAnimation.xTiles;
        const int64_t row = i / uvAnimation.xTiles;
        // Frames run left to right from the top row down, while v grows upwards. In a 4 by 2 grid
        // frame 0 starts at (0, 0.5), and frame 5 is column 1, row 1, starting at (0.25, 0).
        m_UVRects[uint32_t(i)] = Rect(float(column) * w, 1.0f - h - float(row) * h, w, h);
    }
}

void LegacyParticleRenderer::SetXTiles(int32_t tiles)
{
    // Clamped before the comparison, so asking for 0 when there is already one tile changes
    // nothing. An unchanged count also keeps rectangles set through SetUVRects.
    tiles = std::max(tiles, 1);
    if (tiles == uvAnimation.xTiles)
        return;
    uvAnimation.xTiles = tiles;
    BuildUVRects();
}

void LegacyParticleRenderer::SetYTiles(int32_t tiles)
{
    tiles = std::max(tiles, 1);
    if (tiles == uvAnimation.yTiles)
        return;
    uvAnimation.yTiles = tiles;
    BuildUVRects();
}

void LegacyParticleRenderer::SetAnimationCycles(float cycles)
{
    // The comparison is false for a NaN, which therefore becomes 0 just as a negative value does.
    uvAnimation.cycles = cycles >= 0.0f ? cycles : 0.0f;
}

// Replaces the rectangles with a copy of the caller's and leaves the tile counts alone. They last
// until BuildUVRects runs again, through a changed tile count or a load. Null, a zero count or a
// failed allocation returns to the whole texture.
void LegacyParticleRenderer::SetUVRects(const Rect* rects, uint32_t count)
{
    if (!rects || count == 0 || !m_UVRects.ResizeUninitialized(count))
    {
        m_UVRects.ResizeUninitialized(0);
        return;
    }
    std::memcpy(static_cast<void*>(m_UVRects.data()), rects, sizeof(Rect) * count);
}

// Looked up on each call and not cached, so an emitter added or removed later is noticed. The
// result is null without an entity or an emitter, and callers must test it.
LegacyParticleEmitter* LegacyParticleRenderer::FindEmitter() const
{
    Entity* entity = GetEntity();
    return entity ? entity->GetComponent<LegacyParticleEmitter>() : nullptr;
}

void LegacyParticleRenderer::RefreshRegistryEntry()
{
    LegacyParticleEmitter* emitter = FindEmitter();
    // With no emitter there is nothing to draw: the renderer leaves the active list and the base
    // refresh is skipped.
    if (!emitter)
    {
        SetInActiveList(false);
        return;
    }
    const bool hasParticles = !emitter->GetParticleArray().empty();
    UpdateSceneRegistration(hasParticles);
    if (hasParticles)
        MarkRegistryEntryDirty();
    Renderer::RefreshRegistryEntry();
}

// Refreshes the cached world matrix when the transform has changed, then computes the world and
// local boxes from the emitter's bounds. The boxes are recomputed on every call, because particles
// move even when the transform does not.
void LegacyParticleRenderer::UpdateTransformData()
{
    Transform* transform = GetDrawTransform();
    if (m_TransformChanged && transform)
    {
        m_WorldScaleClass = transform->GetWorldScaleClass();
        transform->CopyWorldMatrix(m_WorldMatrix);
    }
    LegacyParticleEmitter* emitter = FindEmitter();
    // Without particles the emitter's bounds are not read; both boxes collapse to a point at the
    // origin.
    if (!emitter || emitter->GetParticleArray().empty())
    {
        m_WorldAABB = AABB(Vector3(), Vector3());
        m_LocalAABB = AABB(Vector3(), Vector3());
        return;
    }
    const LegacyParticleUpdateData& data = emitter->GetUpdateData();
    Vector3 lo = data.boundsMin, hi = data.boundsMax;
    if (renderMode == kLegacyRenderStretchedBackward)
    {
        LegacyParticleArray& particles = emitter->GetParticleArray();
        for (uint32_t i = 0; i < particles.size(); ++i)
        {
            const LegacyParticle& p = particles[i];
            const float k = StretchFactor(p.velocity, p.size, lengthStretch, velocityStretch);
            // No stretch puts the tail at the position itself, which adds nothing new to the box.
            if (k == 0.0f)
                continue;
            const Vector3 tail = p.position - p.velocity * k;
            lo = Min3(lo, tail);
            hi = Max3(hi, tail);
        }
    }
    // The bounds follow points, but quads reach past their centres, so the box grows by a share of
    // the largest size on every side.
    const float pad = data.maxGrownSize * kLegacyBoundsPadFactor;
    // The box is built from its centre and half extents: a range of 0 to 4 with a pad of 1 gives
    // centre 2 and half extent 3, that is -1 to 5.
    const AABB box((lo + hi) * 0.5f, (hi - lo) * 0.5f + Vector3(pad, pad, pad));
    Vector3 position;
    Quaternion rotation(0, 0, 0, 1);
    if (transform)
        transform->GetWorldPose(position, rotation);
    // The emitter's bounds are in the space its particles live in. That box is taken as it is, and
    // the other is derived through the entity's position and rotation, without scale.
    if (emitter->worldSpace)
    {
        m_WorldAABB = box;
        InverseTransformAABBByTR(box, position, rotation, m_LocalAABB);
    }
    else
    {
        m_LocalAABB = box;
        TransformAABBByTR(box, position, rotation, m_WorldAABB);
    }
}

// ---- drawing ----------------------------------------------------------------------------------------

void FillLegacyDrawCamera(LegacyParticleDrawData& data, const Matrix4x4& worldToView,
                          const Quaternion& rotation, const Vector3& worldVelocity, bool orthographic,
                          float fieldOfViewDegrees, float orthographicSize, float farClip,
                          float maxScreenSize, const Quaternion& emitterRotation)
{
    data.worldToView = worldToView;
    data.cameraRotation = rotation;
    // data.worldSpace must be set before this call. For local particles the world velocity is
    // turned by the inverse emitter rotation, so that it can be subtracted from theirs.
    data.cameraVelocity =
        data.worldSpace ? worldVelocity : RotateVectorByQuaternion(Conjugate(emitterRotation), worldVelocity);
    if (orthographic)
    {
        data.depthFactor = 0.0f;
        // Without perspective the limit is the same at any depth: an orthographic size of 5 and a
        // maxScreenSize of 0.25 allow a size of 2.5.
        data.depthOffset = 2.0f * orthographicSize * maxScreenSize;
    }
    else
    {
        const float halfAngle = fieldOfViewDegrees * 0.5f * 3.14159265358979f / 180.0f;
        const float farHeight = 2.0f * farClip * std::tan(halfAngle);
        // View-space z is negative in front of the camera, so the minus sign makes the limit
        // positive. With a 90 degree view, far clip 100 and maxScreenSize 0.25 the factor is -(200
        // * 0.25) / 100 = -0.5. At z = -10 the limit is 5, a quarter of the 20 units visible
        // there.
        data.depthFactor = farClip > 0.0f ? -(farHeight * maxScreenSize) / farClip : 0.0f;
        data.depthOffset = 0.0f;
    }
}

namespace
{

// What every quad of one draw shares: the matrices and the axes of the mode.
struct LegacyQuadSetup
{
    // Computes once per draw what would otherwise be repeated for each particle. It keeps a
    // reference to the draw data, which must outlive it.
    explicit LegacyQuadSetup(const LegacyParticleDrawData& d) : data(d)
    {
        if (data.worldSpace)
            p2w.SetIdentity();
        else
            p2w = data.emitterPose;
        // A view matrix that cannot be inverted falls back to the identity, so the corners and
        // axes stay defined.
        if (!data.worldToView.InvertAffine(inverseView))
            inverseView.SetIdentity();
        // Takes a particle from its own space straight to view space; StretchedQuad and the sort
        // keys use it.
        m = data.worldToView * p2w;
        right = inverseView.GetAxis(0);
        up = inverseView.GetAxis(1);
        if (data.renderMode == kLegacyRenderHorizontal)
        {
            // The quad lies in the x-z plane of the particles' space, whichever way the camera
            // looks.
            right = p2w.GetAxis(0);
            up = p2w.GetAxis(2);
            flat = true;
        }
        else if (data.renderMode == kLegacyRenderVertical)
        {
            up = p2w.GetAxis(1);
            Matrix4x4 cameraAxes;
            QuaternionToMatrix4x4(data.cameraRotation, cameraAxes);
            const Vector3 forward = p2w.MultiplyVector3(cameraAxes.GetAxis(2));
            const Vector3 side = Cross(up, forward);
            const float length = side.Magnitude();
            // When the camera looks along the up axis the cross product vanishes. A zero right
            // axis then gives the quad no width, where dividing would give a NaN.
            right = length > std::sqrt(kLegacyStretchThreshold) ? side / length : Vector3();
            flat = true;
        }
    }
    void Build(const LegacyParticle& p, LegacyQuad& quad) const
    {
        if (data.renderMode == kLegacyRenderStretched || data.renderMode == kLegacyRenderStretchedBackward)
            StretchedQuad(data, m, inverseView, p, data.renderMode == kLegacyRenderStretchedBackward, quad);
        else
            FacingQuad(data, p2w, right, up, flat, p, quad);
    }

    const LegacyParticleDrawData& data;
    Matrix4x4 p2w, inverseView, m;
    Vector3 right, up;
    bool flat = false;
};

} // namespace

// The output must have room for data.particleCount quads; they are written in draw order, not in
// stored order.
void BuildLegacyQuads(const LegacyParticleDrawData& data, LegacyQuad* out)
{
    const LegacyQuadSetup setup(data);
    uint32_t i = 0;
    ForEachInDrawOrder(data, setup.m, [&](const LegacyParticle& p) { setup.Build(p, out[i++]); });
}

// Writes four vertices per particle, so the output needs particleCount * 4 *
// kLegacyParticleVertexStride bytes.
void BuildLegacyParticleGeometry(const LegacyParticleDrawData& data, uint8_t* out, bool swapRedBlue)
{
    const LegacyQuadSetup setup(data);
    // Every vertex faces the camera: the view's z axis in world space.
    const Vector3 normal = setup.inverseView.GetAxis(2);
    uint8_t* cursor = out;
    ForEachInDrawOrder(data, setup.m,
                       [&](const LegacyParticle& p)
                       {
                           // The whole texture, kept when there are no rectangles.
                           float left = 0.0f, bottom = 0.0f, right = 1.0f, top = 1.0f;
                           if (data.rectCount > 0)
                           {
                               float t = p.startEnergy != 0.0f ? p.energy / p.startEnergy : 0.0f;
                               t = t > 0.0f ? std::min(t, 1.0f) : 0.0f; // a NaN shows the first frame
                               // The frame advances as energy runs out, and the modulo below
                               // repeats the rectangles for each cycle. With energy 1 of 4, t is
                               // 0.25; of 8 frames that picks frame 6, which with 4 rectangles
                               // shows rectangle 2.
                               const int32_t frame = int32_t((1.0f - t) * float(data.frameCount));
                               const Rect& r = data.rects[uint32_t(std::max(frame, 0)) % data.rectCount];
                               left = r.x;
                               bottom = r.y;
                               right = r.x + r.width;
                               top = r.y + r.height;
                           }
                           PackedColor color = p.color;
                           // Swaps a local copy for devices that read blue first; the particle's
                           // own colour is untouched.
                           if (swapRedBlue)
                               std::swap(color.r, color.b);
                           LegacyQuad q;
                           setup.Build(p, q);
                           WriteVertex(cursor, q.corners[0], normal, color, left, top);
                           WriteVertex(cursor, q.corners[1], normal, color, right, top);
                           WriteVertex(cursor, q.corners[2], normal, color, right, bottom);
                           WriteVertex(cursor, q.corners[3], normal, color, left, bottom);
                       });
}

// Queues one node and returns its index, or -1 when there is nothing to draw or no node could be
// filled. The node carries copies, so the emitter may change its particles before the draw runs.
int32_t LegacyParticleRenderer::AddToDrawQueue(DrawNodeQueue& queue, float lodFade)
{
    LegacyParticleEmitter* emitter = FindEmitter();
    if (!emitter || emitter->GetParticleArray().empty())
        return -1;
    const int32_t index = ::FillDrawNode(queue, *this, lodFade);
    if (index < 0)
        return -1;
    DrawNode& node = queue.GetNode(uint32_t(index));
    auto* data =
        static_cast<LegacyParticleDrawData*>(queue.AllocateScratch(uint32_t(sizeof(LegacyParticleDrawData))));
    if (!data)
        return index;
    // Scratch memory arrives raw, so the defaults are constructed in place. They matter for the
    // early returns below, which leave the particle count as constructed.
    new (data) LegacyParticleDrawData();
    node.customData = data;
    node.drawCallback = &LegacyParticleRenderer::DrawCallback;
    node.customCallback = &LegacyParticleRenderer::DrawCallback;
    node.batchCallback = nullptr;
    // The particle copy is a heap allocation outside the queue's scratch memory, so the node needs
    // this callback to release it.
    node.cleanupCallback = &LegacyParticleRenderer::FreeDrawCopy;
    node.drawFlags |= kDrawNodeNotStaticBatched;
    data->format = GetLegacyParticleVertexFormat();

    const LegacyParticleArray& particles = emitter->GetParticleArray();
    const uint32_t count = particles.size();
    auto* copy = static_cast<LegacyParticle*>(
        AllocateTagged(sizeof(LegacyParticle) * count, kDrawNodeCategory, 16, __FILE__, __LINE__));
    // The node stays queued without particles, and DrawCallback skips it.
    if (!copy)
        return index;
    std::memcpy(static_cast<void*>(copy), particles.data(), sizeof(LegacyParticle) * count);
    data->particles = copy;
    data->particleCount = count;
    const uint32_t rectCount = m_UVRects.size();
    if (rectCount > 0)
    {
        data->rects = static_cast<Rect*>(queue.AllocateScratch(uint32_t(sizeof(Rect) * rectCount)));
        // If the scratch allocation fails, rectCount is not set and the quads show the whole
        // texture.
        if (data->rects)
        {
            std::memcpy(static_cast<void*>(data->rects), m_UVRects.data(), sizeof(Rect) * rectCount);
            data->rectCount = rectCount;
        }
    }
    data->worldSpace = emitter->worldSpace;
    Vector3 position;
    Quaternion rotation(0, 0, 0, 1);
    if (Entity* entity = GetEntity())
        if (auto* transform = static_cast<Transform*>(entity->GetTransform()))
            transform->GetWorldPose(position, rotation);
    // Position and rotation only: the entity's scale does not affect local particles.
    data->emitterPose.SetTR(position, rotation);
    data->cameraVelocityStretch = cameraVelocityStretch;
    data->velocityStretch = velocityStretch;
    data->lengthStretch = lengthStretch;
    data->renderMode = renderMode;
    // Cycles from data or scripts may be anything: the count stays an int.
    const float frames = uvAnimation.cycles * float(rectCount);
    // A NaN or negative product gives 0 frames. Two cycles over 4 rectangles give 8. The upper
    // bound stays well inside the int range even after rounding to float.
    data->frameCount = frames > 0.0f ? int32_t(std::min(frames, float(INT32_MAX / 2))) : 0;

    Matrix4x4 identity;
    identity.SetIdentity();
    auto* camera = dynamic_cast<Camera*>(GetCameraManager().ResolveCurrentCamera());
    if (!camera)
    {
        FillLegacyDrawCamera(*data, identity, Quaternion(0, 0, 0, 1), Vector3(), true, 60.0f, 1.0f, 1.0f,
                             maxScreenSize, rotation);
        return index;
    }
    Quaternion cameraRotation(0, 0, 0, 1);
    if (Entity* cameraEntity = camera->GetEntity())
        if (auto* cameraTransform = static_cast<Transform*>(cameraEntity->GetTransform()))
            cameraRotation = cameraTransform->GetWorldRotation();
    FillLegacyDrawCamera(*data, camera->GetWorldToViewMatrix(), cameraRotation, camera->GetVelocity(),
                         camera->GetOrthographic(), camera->GetFieldOfView(), camera->GetOrthographicSize(),
                         camera->GetFarClip(), maxScreenSize, rotation);
    return index;
}

void LegacyParticleRenderer::FillDrawNodes(DrawNodeFillContext& context)
{
    DrawNodeQueue& queue = *context.queue;
    // The loop variable is a reference into the context, so the caller sees where this run of
    // renderers ended.
    for (uint32_t& position = context.position; position < context.count; ++position)
    {
        RenderableBase* renderable = context.renderables[position];
        // Stops on the first renderable of another kind without stepping past it, which leaves it
        // for that kind's own filler.
        if (renderable->GetRenderableKind() != kLegacyParticleRenderableKind)
            break;
        // These particles cast no shadows; the entries are still stepped over so that the run is
        // consumed.
        if (context.shadowCastersOnly)
            continue;
        const float fade = context.lodFades ? context.lodFades[position] : 1.0f;
        static_cast<LegacyParticleRenderer*>(renderable)->AddToDrawQueue(queue, fade);
    }
}

// Builds the vertices from the node's copy into a dynamic chunk and draws them. If the data, the
// device's buffer, the format or the chunk is lacking, it returns without drawing.
void LegacyParticleRenderer::DrawCallback(const DrawNode* nodes, uint32_t nodeIndex, const uint32_t* binding,
                                          uint32_t)
{
    const DrawNode& node = nodes[nodeIndex];
    const auto* data = static_cast<const LegacyParticleDrawData*>(node.customData);
    GraphicsDevice* device = GetGraphicsDevice();
    DynamicVertexBuffer* buffer = device ? device->GetDynamicVertexBuffer() : nullptr;
    VertexFormat* format = data ? data->format : nullptr;
    if (!data || !data->particles || data->particleCount == 0 || !buffer || !format)
        return;
    const int32_t vertexCount = int32_t(data->particleCount * 4);
    DynamicVertexChunk chunk;
    if (!buffer->GetChunk(int32_t(kLegacyParticleVertexStride), vertexCount, 0, kPrimitiveQuads, chunk) ||
        !chunk.vertexData)
        return;
    BuildLegacyParticleGeometry(*data, static_cast<uint8_t*>(chunk.vertexData),
                                GetGraphicsCaps().vertexColorsBlueFirst);
    // The vertices must all be written before the chunk is released, and the chunk released before
    // it is drawn.
    buffer->ReleaseChunk(chunk, vertexCount, 0);
    Matrix4x4 identity;
    identity.SetIdentity();
    // The corners are already in world space, so any other world matrix would move them a second
    // time.
    device->SetWorldMatrixWithKind(identity, 0);
    if (auto* sheet = static_cast<ParameterSheet*>(const_cast<void*>(node.propertyBlock)))
        SendSheetForDraw(*device, *sheet);
    buffer->DrawChunk(chunk, format->GetAvailableChannels(), format->GetLayout(),
                      format->GetDeviceDeclaration(*device, binding ? *binding : 0), nullptr, 0);
}

// Frees only the particle copy, with the category AddToDrawQueue allocated it under; the draw data
// and rectangles are the queue's scratch memory. Clearing the pointer and count keeps a repeated
// call from freeing twice.
void LegacyParticleRenderer::FreeDrawCopy(DrawNodeQueue& queue, uint32_t nodeIndex)
{
    DrawNode& node = queue.GetNode(nodeIndex);
    if (auto* data = static_cast<LegacyParticleDrawData*>(node.customData))
    {
        if (data->particles)
            FreeTagged(data->particles, kDrawNodeCategory);
        data->particles = nullptr;
        data->particleCount = 0;
    }
}

// Registers the same filler in both slots; it tells shadow passes apart itself through
// shadowCastersOnly.
void LegacyParticleRenderer::InitType()
{
    GetRendererRegistry().RegisterNodeFillers(kLegacyParticleRenderableKind,
                                              &LegacyParticleRenderer::FillDrawNodes,
                                              &LegacyParticleRenderer::FillDrawNodes);
}

void LegacyParticleRenderer::CleanupType()
{
    // Clears both slots, so the registry keeps no pointer to the filler after cleanup.
    GetRendererRegistry().RegisterNodeFillers(kLegacyParticleRenderableKind, nullptr, nullptr);
}
