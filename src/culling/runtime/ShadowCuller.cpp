/*
 * Decides which objects can cast a shadow into what the camera sees. A build turns the camera's
 * occlusion buffer and a light direction into a plane volume for casters and a light-space map
 * holding the largest receiver depth per texel. The caster queries only read that state: they walk
 * the visibility data object by object, or test plain boxes, and write the indices that survive.
 * planeCount, mapValid, distanceLimited and objectBitsValid say which parts of the state count;
 * with all of them zero nothing is rejected. A build therefore has to start from a reset culler.
 */
#include "culling/runtime/ShadowCuller.h"

#include "core/memory/Allocation.h"
#include "culling/runtime/OcclusionBuffer.h"
#include "culling/runtime/QueryContext.h"
#include "culling/runtime/QueryWorkArea.h"
#include "culling/runtime/ShadowVolume.h"
#include "culling/runtime/TileData.h"
#include "culling/runtime/VisibilityData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <limits>
#include <new>

namespace
{

constexpr MemoryCategory kShadowCullerCategory = MemoryCategory::Temporary;
constexpr MemoryCategory kShadowWorkCategory = MemoryCategory::FrameTemporary;

void ShadowIdentityMatrix(float m[16])
{
    // Indices 0, 5, 10 and 15, the multiples of 5 below 16, are the diagonal of a 4 by 4 matrix.
    for (int32_t i = 0; i < 16; ++i)
        m[i] = (i % 5) == 0 ? 1.0f : 0.0f;
}

// v clamped to [low, high]; not-a-number gives fallback.
float ShadowClamp(float v, float low, float high, float fallback)
{
    if (!(v == v))
        return fallback;
    return std::min(std::max(v, low), high);
}

bool ShadowFinite3(const float v[3])
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

} // namespace

// ---- the culler object ---------------------------------------------------------------------------

void ShadowCuller::ResetMapPart()
{
    ShadowIdentityMatrix(lightClip);
    ShadowIdentityMatrix(lightClipTransposed);
    for (int32_t i = 0; i < 4; ++i)
    {
        // Half the size serves as both factor and offset in MapTest, taking clip -1 to 0, 0 to the
        // middle and 1 to the full size. MapTest loads mapScale and mapLimit as four lanes, hence
        // the four equal copies.
        mapScale[i] = float(kShadowMapSize / 2);
        mapLimit[i] = float(kShadowMapSize);
        depthScale[i] = 65535.0f;
    }
    // Zero marks a texel without a receiver. MapTest wants a caster depth strictly below the
    // stored one, so such a texel never keeps a caster, and RaiseTexels can only raise it from
    // here.
    std::memset(map, 0, sizeof(map));
}

// Brings the culler to the state that rejects nothing: without planes TestBox skips the volume,
// and without mapValid it skips the map. The light direction goes to zero too, so callers that
// want to keep it write it again afterwards.
void ShadowCuller::Reset()
{
    ResetMapPart();
    std::fill(farPlane, farPlane + 4, 0.0f);
    std::fill(farMasks, farMasks + 4, 0u);
    casterVolume.Reset();
    casterVolume.planeCount = 0;
    std::fill(cameraPosition, cameraPosition + 3, 0.0f);
    std::fill(lightDirection, lightDirection + 3, 0.0f);
    mapValid = distanceLimited = objectBitsValid = 0;
}

// Returns the raw block, not the object inside it. Callers hold on to this pointer, pass it
// through ShadowCullerOf to reach the culler and give it back to FreeShadowCuller. Null when the
// allocation fails.
void* CreateShadowCuller()
{
    void* block = AllocateTagged(kShadowCullerBlockBytes, kShadowCullerCategory, 16, __FILE__, __LINE__);
    if (block)
        new (ShadowCullerOf(block)) ShadowCuller();
    return block;
}

// Takes the pointer CreateShadowCuller returned, not the rounded one from ShadowCullerOf, and must
// use the same category as the allocation. Null is ignored.
void FreeShadowCuller(void* block)
{
    if (block)
        FreeTagged(block, kShadowCullerCategory);
}

// Rounds the block address up to the next multiple of 16, so 0x1008 gives 0x1010 and 0x1010 stays.
// MapTest reads the culler's arrays with aligned SSE loads, which fault on other addresses. The
// block needs room for the up to 15 bytes skipped.
ShadowCuller* ShadowCullerOf(void* block)
{
    if (!block)
        return nullptr;
    return reinterpret_cast<ShadowCuller*>((reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t(15));
}

// ---- the receiver map ----------------------------------------------------------------------------

void ShadowCuller::TransformBox(const float light[16], const float minimum[3], const float maximum[3],
                                float low[3], float high[3])
{
    // Each output axis is bounded on its own: for every input axis the smaller of the two products
    // goes to the low sum and the larger to the high sum, which equals testing all eight corners.
    // For row (1, -2, 0, 3) and a box from 0 to 1 this gives low 0 - 2 + 3 = 1 and high 1 + 0 + 3
    // = 4. The fourth row is not applied, so the matrix has to be affine.
    for (int32_t k = 0; k < 3; ++k)
    {
        const float* row = light + 4 * k;
        float lo = 0.0f, hi = 0.0f;
        for (int32_t i = 0; i < 3; ++i)
        {
            const float a = row[i] * minimum[i], b = row[i] * maximum[i];
            lo += std::min(a, b);
            hi += std::max(a, b);
        }
        low[k] = lo + row[3];
        high[k] = hi + row[3];
    }
}

// Turns light clip bounds into a half-open texel rectangle and a depth of 1 to 65535. False means
// the box covers no texel or lies wholly below depth 0, and then out must not be used.
bool ShadowCuller::BoxTexels(const float low[3], const float high[3], ShadowTexels& out)
{
    constexpr float kSize = float(kShadowMapSize);
    // Clamped in floating point before the truncation so that huge or
    // not-a-number coordinates cannot overflow; in range the texels are
    // those of the plain formula, and not-a-number covers the whole map.
    out.x0 = int32_t(ShadowClamp((low[0] + 1.0f) * 0.5f * kSize, 0.0f, kSize, 0.0f));
    out.y0 = int32_t(ShadowClamp((low[1] + 1.0f) * 0.5f * kSize, 0.0f, kSize, 0.0f));
    // Negating before the truncation and subtracting from 1 gives an exclusive end one past the
    // texel the high edge falls in: with high 0 the product is minus half the size, so the end is
    // half the size plus 1. A high edge a whole texel or more below the map clamps to 1, giving
    // end 0 and an empty rectangle.
    out.x1 = std::min(1 - int32_t(ShadowClamp((high[0] + 1.0f) * -0.5f * kSize, -kSize - 1.0f, 1.0f, -kSize)),
                      kShadowMapSize);
    out.y1 = std::min(1 - int32_t(ShadowClamp((high[1] + 1.0f) * -0.5f * kSize, -kSize - 1.0f, 1.0f, -kSize)),
                      kShadowMapSize);
    if (out.x0 >= out.x1 || out.y0 >= out.y1)
        return false;
    if (high[2] < 0.0f)
        return false;
    // The same negated truncation rounds the depth up: high 0.5 gives -32767.5, truncated to
    // -32767, so 32768. MapTest rounds its depth down, and the difference keeps a caster that
    // starts exactly at a receiver's farthest depth.
    const int32_t depth = 1 - int32_t(ShadowClamp(high[2] * -65535.0f, -65536.0f, 1.0f, -65536.0f));
    out.depth = uint32_t(std::min(depth, 65535));
    return true;
}

// Merges a box into the map by maximum, so receivers can arrive in any order and overlap freely,
// and each texel ends with the largest depth seen. The caller's map must have been cleared before
// the first box. False when BoxTexels finds nothing to cover.
bool ShadowCuller::RaiseTexels(uint16_t* map, const float low[3], const float high[3])
{
    ShadowTexels t;
    if (!BoxTexels(low, high, t))
        return false;
    const uint16_t depth = uint16_t(t.depth);
    for (int32_t y = t.y0; y < t.y1; ++y)
    {
        uint16_t* row = map + y * kShadowMapSize;
        for (int32_t x = t.x0; x < t.x1; ++x)
            row[x] = std::max(row[x], depth);
    }
    return true;
}

// Uses the lightClip that RasterizeReceivers stored, so it has to run after that call; before it
// the matrix is still the identity from the reset.
bool ShadowCuller::AddReceiverBox(const float minimum[3], const float maximum[3])
{
    float low[3], high[3];
    TransformBox(lightClip, minimum, maximum, low, high);
    return RaiseTexels(map, low, high);
}

// Fills the map from the visible part of the view frustum. The screen is cut into 16 by 16 cells,
// each reaching from the near plane to the largest depth the buffer holds for it, capped at zlim.
// Each such prism is cut into four slices whose light-space bounds are raised into the map. The
// map itself is not cleared here, while lightClip and its transpose are replaced for
// AddReceiverBox and MapTest.
void ShadowCuller::RasterizeReceivers(const float inverseCamera[16], const float light[16],
                                      const OcclusionBuffer& buffer, float zlim)
{
    float grid[256];
    buffer.CoarseMaxDepth(grid);
    std::memcpy(lightClip, light, sizeof(lightClip));
    RowMatrix::Transpose(lightClipTransposed, light);
    float base[3], right[3], up[3];
    // Three corners of the near plane at depth 0 are enough to reach every cell corner there: the
    // steps are a sixteenth of its two edges.
    RowMatrix::TransformPoint(inverseCamera, -1.0f, -1.0f, 0.0f, base);
    RowMatrix::TransformPoint(inverseCamera, 1.0f, -1.0f, 0.0f, right);
    RowMatrix::TransformPoint(inverseCamera, -1.0f, 1.0f, 0.0f, up);
    float stepX[3], stepY[3];
    for (int32_t i = 0; i < 3; ++i)
    {
        stepX[i] = (right[i] - base[i]) / 16.0f;
        stepY[i] = (up[i] - base[i]) / 16.0f;
    }
    constexpr float kHuge = std::numeric_limits<float>::max();
    for (int32_t r = 0; r < 16; ++r)
    {
        for (int32_t c = 0; c < 16; ++c)
        {
            const float d = std::min(grid[16 * r + c], zlim);
            // A cell whose largest depth is 0 has no extent beyond the near plane and adds no
            // receiver.
            if (d == 0.0f)
                continue;
            float p[3];
            for (int32_t i = 0; i < 3; ++i)
                p[i] = base[i] + float(c) * stepX[i] + float(r) * stepY[i];
            // Cell centre and half width in clip space, where one cell is 2 / 16 = 0.125 wide.
            // Cell 0 has its centre at -0.9375 and spans -1 to -0.875.
            const float cx = (float(c) + 0.5f) * 0.125f - 1.0f, cy = (float(r) + 0.5f) * 0.125f - 1.0f;
            const float x0 = cx - 0.0625f, x1 = cx + 0.0625f, y0 = cy - 0.0625f, y1 = cy + 0.0625f;
            float a[4][3], b[4][3];
            for (int32_t i = 0; i < 3; ++i)
            {
                // The near corners a and the far corners b must go round in the same order, since
                // a[k] and b[k] are joined as one edge of the prism below.
                a[0][i] = p[i];
                a[1][i] = p[i] + stepY[i];
                a[2][i] = p[i] + stepX[i] + stepY[i];
                a[3][i] = p[i] + stepX[i];
            }
            RowMatrix::TransformPoint(inverseCamera, x0, y0, d, b[0]);
            RowMatrix::TransformPoint(inverseCamera, x0, y1, d, b[1]);
            RowMatrix::TransformPoint(inverseCamera, x1, y1, d, b[2]);
            RowMatrix::TransformPoint(inverseCamera, x1, y0, d, b[3]);
            for (int32_t s = 0; s < 4; ++s)
            {
                // One box round a long slanted prism would cover many texels that the prism never
                // touches. Four shorter boxes follow it more closely, which leaves more of the map
                // low and lets MapTest drop more casters.
                const float t0 = float(s) * 0.25f, t1 = float(s + 1) * 0.25f;
                float low[3] = {kHuge, kHuge, kHuge}, high[3] = {-kHuge, -kHuge, -kHuge};
                for (int32_t k = 0; k < 4; ++k)
                {
                    for (const float t : {t0, t1})
                    {
                        float q[3];
                        for (int32_t i = 0; i < 3; ++i)
                            q[i] = a[k][i] + (b[k][i] - a[k][i]) * t;
                        for (int32_t row = 0; row < 3; ++row)
                        {
                            const float* m = light + 4 * row;
                            const float v = m[0] * q[0] + m[1] * q[1] + m[2] * q[2] + m[3];
                            low[row] = std::min(low[row], v);
                            high[row] = std::max(high[row], v);
                        }
                    }
                }
                RaiseTexels(map, low, high);
            }
        }
    }
}

// ---- the caster tests ----------------------------------------------------------------------------

bool ShadowCuller::PlaneTest(const float minimum[3], const float maximum[3], const PlaneList& planes) const
{
    // planes is the list PlanesCuttingBox made for the box of the whole block, so objects of one
    // block share it. An empty list passes the object before the bounds are even compared.
    if (planes.count == 0)
        return true;
    const ViewState& v = casterVolume;
    for (int32_t i = 0; i < 3; ++i)
        if (maximum[i] < v.frustumMin[i] || v.frustumMax[i] < minimum[i])
            return false;
    for (int32_t k = 0; k < planes.count; ++k)
    {
        const int32_t p = planes.indices[k];
        const float* plane = v.testPlanes[p];
        float dot = plane[3];
        // Only one corner is tried per plane, picked axis by axis through signMasks. A
        // not-a-number sum fails the comparison below and keeps the object.
        for (int32_t i = 0; i < 3; ++i)
            dot += plane[i] * (v.signMasks[p][i] ? maximum[i] : minimum[i]);
        if (dot < 0.0f)
            return false;
    }
    return true;
}

// Whether some texel under the box holds a receiver depth beyond the box's smallest depth, that
// is, whether the box could shade something there. It does the work of TransformBox and BoxTexels
// four lanes at a time, but takes the low depth where the receivers store the high one. The loads
// need the 16-byte alignment that ShadowCullerOf provides.
bool ShadowCuller::MapTest(const float minimum[3], const float maximum[3]) const
{
    // Light clip bounds from the transposed matrix's columns, four lanes (x, y, z, w).
    const __m128 k0 = _mm_load_ps(lightClipTransposed), k1 = _mm_load_ps(lightClipTransposed + 4),
                 k2 = _mm_load_ps(lightClipTransposed + 8), k3 = _mm_load_ps(lightClipTransposed + 12);
    const __m128 ax = _mm_mul_ps(_mm_set1_ps(minimum[0]), k0), bx = _mm_mul_ps(_mm_set1_ps(maximum[0]), k0);
    const __m128 ay = _mm_mul_ps(_mm_set1_ps(minimum[1]), k1), by = _mm_mul_ps(_mm_set1_ps(maximum[1]), k1);
    const __m128 az = _mm_mul_ps(_mm_set1_ps(minimum[2]), k2), bz = _mm_mul_ps(_mm_set1_ps(maximum[2]), k2);
    const __m128 low =
        _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_min_ps(ax, bx), _mm_min_ps(ay, by)), _mm_min_ps(az, bz)), k3);
    const __m128 high =
        _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_max_ps(ax, bx), _mm_max_ps(ay, by)), _mm_max_ps(az, bz)), k3);
    // (low.x, low.y, high.x, high.y) * scale + scale + (0, 0, 1, 1), clamped
    // to 0 .. limit before the truncation (not-a-number lands on 0).
    const __m128 scale = _mm_load_ps(mapScale);
    __m128 rect = _mm_shuffle_ps(low, high, _MM_SHUFFLE(1, 0, 1, 0));
    rect = _mm_add_ps(_mm_add_ps(_mm_mul_ps(rect, scale), scale), _mm_set_ps(1.0f, 1.0f, 0.0f, 0.0f));
    // The operand order matters: _mm_max_ps returns its second operand when either one is
    // not-a-number, so zero has to come second. The limit keeps the row and texel loops inside the
    // map, and a box off one side ends with equal start and end and runs no iteration.
    rect = _mm_min_ps(_mm_max_ps(rect, _mm_setzero_ps()), _mm_load_ps(mapLimit));
    alignas(16) int32_t r[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(r), _mm_cvttps_epi32(rect));
    const __m128 depth = _mm_min_ss(
        _mm_max_ss(_mm_mul_ss(_mm_shuffle_ps(low, low, 0xAA), _mm_load_ss(depthScale)), _mm_setzero_ps()),
        _mm_load_ss(depthScale));
    // Truncation rounds down, so low 0.5 gives 32767, below the 32768 a receiver at 0.5 stores. A
    // box starting at depth 1 or later gives 65535, which no texel can exceed, and is rejected.
    const uint16_t w = uint16_t(_mm_cvttss_si32(depth));
    for (int32_t y = r[1]; y < r[3]; ++y)
    {
        const uint16_t* row = map + y * kShadowMapSize;
        for (int32_t x = r[0]; x < r[2]; ++x)
            if (w < row[x])
                return true;
    }
    return false;
}

// The full test for a box that belongs to no visibility data. Each half is skipped when the build
// did not produce it, so a culler with planes but no map still rejects by volume, and a reset one
// accepts everything.
bool ShadowCuller::TestBox(const float minimum[3], const float maximum[3]) const
{
    if (casterVolume.planeCount > 0 && !casterVolume.BoxVisible(minimum, maximum))
        return false;
    if (!mapValid)
        return true;
    return MapTest(minimum, maximum);
}

// ---- the build -----------------------------------------------------------------------------------

const float* ShadowReceiverBoxes::Box(int32_t i) const
{
    // Null stands for an entry to skip, and callers check for it. With indices, entry i names a
    // box that must lie inside boxCount; without them entry i is box i. A box is six floats, the
    // minimum followed by the maximum.
    if (!boxes || i < 0 || i >= count)
        return nullptr;
    if (!indices)
        return boxes + 6 * int64_t(i);
    const int32_t at = indices[i];
    return at >= 0 && at < boxCount ? boxes + 6 * int64_t(at) : nullptr;
}

// Expects a culler fresh from Reset, because it only sets flags and only raises map texels. The
// order is planes, caster volume, receiver region, light matrix, map and last the camera's object
// bits. Ok does not promise a map: an empty region or empty light bounds end the build early with
// only the volume in force, so mapValid has to be checked.
QueryStatus RunShadowCullerBuild(QueryWorkArea& area, const VisibilityResult* result, ShadowCuller* culler,
                                 const float lightDirection[3], const ShadowReceiverBoxes& receivers)
{
    QueryContext context(area, 0);
    if (!area.data)
        return context.status = QueryStatus::NoData;
    if (!culler || !lightDirection)
        return context.status = QueryStatus::InvalidInput;
    ShadowCuller& c = *culler;
    std::copy(lightDirection, lightDirection + 3, c.lightDirection);
    const OcclusionBuffer* buffer = result ? result->occlusion : nullptr;
    if (!buffer || !buffer->valid || !buffer->depth)
        return context.status = QueryStatus::Unsupported;

    const float* m = buffer->view.matrix;
    const float* eye = buffer->view.eye;
    float inverse[16];
    // A zero or non-finite direction would make every plane not-a-number.
    const double lengthSquared = double(lightDirection[0]) * lightDirection[0] +
                                 double(lightDirection[1]) * lightDirection[1] +
                                 double(lightDirection[2]) * lightDirection[2];
    // The squared length was summed in double because the square of a large float, such as 1e30,
    // overflows float but not double. Inverse sits in this condition as well, so inverse is filled
    // only once the test has passed.
    if (!ShadowFinite3(lightDirection) || !(lengthSquared > 0.0) || !std::isfinite(lengthSquared) ||
        !RowMatrix::Inverse(inverse, m) || !ShadowFinite3(eye))
        return context.status = QueryStatus::InvalidInput;

    float farPoint[3];
    RowMatrix::TransformPoint(inverse, 0.0f, 0.0f, buffer->farValue, farPoint);
    const float distance = float(std::sqrt(double(farPoint[0] - eye[0]) * (farPoint[0] - eye[0]) +
                                           double(farPoint[1] - eye[1]) * (farPoint[1] - eye[1]) +
                                           double(farPoint[2] - eye[2]) * (farPoint[2] - eye[2])));
    const double inverseLength = 1.0 / std::sqrt(lengthSquared);
    const float lightUnit[3] = {float(lightDirection[0] * inverseLength),
                                float(lightDirection[1] * inverseLength),
                                float(lightDirection[2] * inverseLength)};
    float planes[6][4];
    uint8_t finiteFar = 0;
    ExtractFrustumPlanes(m, planes, finiteFar);
    float zlim = 1.0f;
    // The negated comparison also sends a not-a-number distance this way. The view then counts as
    // unbounded, and the far plane has to come from the matrix; without one there is nothing to
    // close the volume with.
    if (!(distance < kShadowUnboundedDistance))
    {
        if (!finiteFar)
            return context.status = QueryStatus::InvalidInput;
    }
    else
    {
        // A matrix without a finite far plane borrows the near plane's normal, reversed, so that
        // it points back at the camera. Its offset is set below.
        if (!finiteFar)
            for (int32_t i = 0; i < 4; ++i)
                planes[1][i] = -planes[0][i];
        const float* n1 = planes[1];
        double along = 0.0;
        for (int32_t i = 0; i < 3; ++i)
            along += double(n1[i]) * (double(eye[i]) - double(n1[i]) * distance);
        // Moves the far plane to the point distance ahead of the eye. With the eye at the origin,
        // normal (0, 0, -1) and distance 100 the point is (0, 0, 100), along is -100 and the
        // offset 100, so z up to 100 stays on the positive side.
        planes[1][3] = float(-along);
        // Tells the walk that the far plane was moved, so an object the camera saw may still lie
        // beyond it and needs the further tests.
        c.distanceLimited = 1;
        double n0[3] = {planes[0][0], planes[0][1], planes[0][2]};
        const float n0Squared = float(n0[0] * n0[0] + n0[1] * n0[1] + n0[2] * n0[2]);
        if (n0Squared != 0.0f)
        {
            const double scale = double(1.0f / std::sqrt(n0Squared));
            for (double& v : n0)
                v = double(float(v * scale));
        }
        const double q[3] = {eye[0] + n0[0] * distance, eye[1] + n0[1] * distance, eye[2] + n0[2] * distance};
        const double z = m[8] * q[0] + m[9] * q[1] + m[10] * q[2] + m[11];
        const double w = m[12] * q[0] + m[13] * q[1] + m[14] * q[2] + m[15];
        // The clip depth of a point distance ahead of the eye, from the matrix's third and fourth
        // rows. RasterizeReceivers caps its cells with it, so the receivers stop about where the
        // moved far plane does.
        zlim = float(z / w);
    }
    for (const auto& plane : planes)
        if (!std::isfinite(plane[0]) || !std::isfinite(plane[1]) || !std::isfinite(plane[2]) ||
            !std::isfinite(plane[3]))
        {
            // distanceLimited may already be set at this point, so the culler is cleared again
            // before failing and only the light direction is put back.
            c.Reset();
            std::copy(lightDirection, lightDirection + 3, c.lightDirection);
            return context.status = QueryStatus::InvalidInput;
        }

    float volume[kShadowVolumePlaneRoom][4];
    const int32_t volumeCount = BuildShadowVolumePlanes(lightUnit, planes, volume);
    c.casterVolume.SetPlanes(volume, volumeCount);
    std::copy(planes[1], planes[1] + 4, c.farPlane);
    // A set mask marks a positive component, for which the walk takes the box's maximum. That
    // picks the corner farthest along the normal; if even this corner is behind the plane, the
    // whole box is.
    for (int32_t i = 0; i < 4; ++i)
        c.farMasks[i] = c.farPlane[i] > 0.0f ? 0xFFFFFFFFu : 0u;
    std::copy(eye, eye + 3, c.cameraPosition);

    float region[6];
    VisibilityDataBounds(area.data, region);
    for (int32_t i = 0; i < receivers.count; ++i)
    {
        const float* box = receivers.Box(i);
        if (!box)
            continue;
        for (int32_t k = 0; k < 3; ++k)
        {
            // fmin and fmax return the other operand when one is not-a-number, so a damaged
            // receiver coordinate leaves the region as it was instead of spoiling it.
            region[k] = std::fmin(region[k], box[k]);
            region[3 + k] = std::fmax(region[3 + k], box[3 + k]);
        }
    }
    // The negated comparison catches not-a-number as well as an inverted region. Returning here
    // leaves mapValid and objectBitsValid at 0, so boxes are judged by the volume alone.
    for (int32_t k = 0; k < 3; ++k)
        if (!(region[3 + k] >= region[k]))
            return context.status = QueryStatus::Ok;

    float rotation[16], bounds[6];
    LightViewRotation(rotation, m, lightDirection);
    LightSpaceReceiverBounds(bounds, rotation, planes, region);
    for (int32_t k = 0; k < 3; ++k)
        if (!(bounds[k] < bounds[3 + k]))
            return context.status = QueryStatus::Ok;
    float ortho[16], lightClip[16];
    OrthoProjection(ortho, bounds, bounds + 3);
    RowMatrix::Multiply(lightClip, rotation, ortho);
    // Has to come before the receiver boxes, which are projected with the lightClip this call
    // stores.
    c.RasterizeReceivers(inverse, lightClip, *buffer, zlim);
    c.mapValid = 1;
    for (int32_t i = 0; i < receivers.count; ++i)
        if (const float* box = receivers.Box(i))
            c.AddReceiverBox(box, box + 3);

    const int32_t objects = std::max(0, GetVisibilityObjectCount(area.data));
    // One bit per object, rounded up to whole words: 33 objects need 2 words, or 8 bytes.
    const int32_t words = (objects + 31) / 32;
    if (result->objectBits)
    {
        // With more objects than the array can hold nothing is copied and the flag stays 0; a
        // partial copy would leave the later objects without a bit to read.
        c.objectBitsValid = objects <= kShadowObjectBitCapacity;
        if (c.objectBitsValid)
            std::memcpy(c.objectBits, result->objectBits, size_t(words) * 4);
    }
    else if (result->objects)
    {
        c.objectBitsValid = objects <= kShadowObjectBitCapacity;
        if (c.objectBitsValid)
        {
            std::memset(c.objectBits, 0, size_t(words) * 4);
            const VisibilityIndexList& list = *result->objects;
            for (int32_t k = 0; k < list.ValidCount(); ++k)
            {
                // The list form is turned into the same bit layout: index 37 sets bit 5 of word 1.
                // Indices outside the data are skipped because they would write past the words
                // cleared above.
                const int32_t i = list.items[k];
                if (i >= 0 && i < objects)
                    c.objectBits[i / 32] |= 1u << (i % 32);
            }
        }
    }
    return context.status = QueryStatus::Ok;
}

namespace
{

// The work area of one culler call over the camera's data, gates and
// listener; null without memory.
QueryWorkArea* OpenShadowWorkArea(const SceneCullInputs& parameters, void*& buffer)
{
    buffer = AllocateTagged(kQueryWorkBufferBytes, kShadowWorkCategory, 16, __FILE__, __LINE__);
    if (!buffer)
        return nullptr;
    QueryWorkArea* area = QueryWorkArea::Create(buffer, parameters.data);
    area->gates = parameters.gates;
    area->listener = parameters.listener;
    return area;
}

// The area was built inside buffer, so its destructor has to run before the memory goes back. Pass
// the same pair that OpenShadowWorkArea produced.
void CloseShadowWorkArea(QueryWorkArea* area, void* buffer)
{
    if (area)
        area->~QueryWorkArea();
    FreeTagged(buffer, kShadowWorkCategory);
}

} // namespace

// Prepares the culler, runs the build in a temporary work area and cleans up after a failure.
// Every failing path leaves a culler that rejects nothing. The light direction survives a missing
// result and most failed builds, but not a lack of work memory.
QueryStatus BuildShadowCuller(void* block, const VisibilityResult* result, const SceneCullInputs& parameters,
                              const float lightDirection[3], const ShadowReceiverBoxes& receivers)
{
    ShadowCuller* culler = ShadowCullerOf(block);
    if (culler)
        culler->Reset();
    if (!result)
    {
        if (culler && lightDirection)
            std::copy(lightDirection, lightDirection + 3, culler->lightDirection);
        return QueryStatus::Unsupported;
    }
    void* buffer = nullptr;
    QueryWorkArea* area = OpenShadowWorkArea(parameters, buffer);
    if (!area)
        return QueryStatus::OutOfSpace;
    QueryStatus status = RunShadowCullerBuild(*area, result, culler, lightDirection, receivers);
    // A build that failed keeps every box: nothing of it may narrow the casters.
    if (status != QueryStatus::Ok && culler)
    {
        // Reset clears the light direction along with the rest, so it is written back, except
        // after NoData, where it stays zero.
        culler->Reset();
        if (status != QueryStatus::NoData && lightDirection)
            std::copy(lightDirection, lightDirection + 3, culler->lightDirection);
    }
    CloseShadowWorkArea(area, buffer);
    return status;
}

// ---- the caster query ----------------------------------------------------------------------------

SplitPart SplitRange(int32_t a, int32_t n, int32_t j, int32_t d)
{
    // Share j of d items over n jobs, in groups of a, with the shares in order and without gaps.
    // Bad arguments, or a job with nothing to do, give a default SplitPart.
    SplitPart part;
    if (d <= 0 || n <= 0 || a <= 0 || j < 0 || j >= n)
        return part;
    const int32_t e = d % a;
    int32_t f = (d - e) / n;
    if (f % a != 0)
        f += a - f % a;
    const int32_t g = d - e - f * n;
    // The even case: the first g / a jobs take one group more, and the last job also takes the e
    // items that fill no group. For a = 2, n = 3, d = 9 the shares are 0 to 3, 4 to 5 and 6 to 8.
    if (g >= 0)
    {
        if (j < g / a)
            part = {j * (f + a), f + a};
        else
            part = {j * f + g, f};
        if (j == n - 1)
            part.count += e;
        return part;
    }
    // Rounding f up promised more groups than exist, so h is negative and that many jobs at the
    // end stay idle. The last busy job takes all that remains: a = 2, n = 3, d = 10 gives f = 4
    // and h = -1, so the shares are 0 to 3, 4 to 9 and none. With a = 1 this part is never
    // reached.
    const int32_t h = g / a;
    if (j > n - 1 + h)
        return part;
    part.first = j * f;
    part.count = j == n - 1 + h ? d - j * f : f;
    return part;
}

namespace
{

// The light's cell of the direction grid: face, and u, v along the two axes
// after the major one, cyclically.
struct ShadowDirectionCell
{
    int32_t face = 0, u = 0, v = 0;
};

constexpr float kShadowDirectionHalf = 8.0f;

// Cells run from 0 to 15. The value 16, from a direction on the cell grid's upper edge, joins cell
// 15, and negative or not-a-number values go to 0.
int32_t ShadowGridCell(float value)
{
    if (!(value >= 0.0f))
        return 0;
    return value < 15.0f ? int32_t(value) : 15;
}

// Uses the direction towards the light, the negated light vector. For light (0, -1, 0.5) that is
// (0, 1, -0.5): the major axis is y and positive, so the face is 3, u is -0.5 * 8 + 8 = 4 from z,
// and v is 8 from x. On a tie x wins over y and y over z. A zero vector gives face 0, cell 0, 0.
ShadowDirectionCell ShadowLightCell(const float light[3])
{
    const float t[3] = {-light[0], -light[1], -light[2]};
    const float ax = std::fabs(t[0]), ay = std::fabs(t[1]), az = std::fabs(t[2]);
    const int32_t m = ax >= ay && ax >= az ? 0 : ay >= az ? 1 : 2;
    const float major = std::fabs(t[m]);
    ShadowDirectionCell cell;
    if (!(major > 0.0f))
        return cell;
    cell.face = 2 * m + (std::signbit(t[m]) ? 0 : 1);
    const float scale = kShadowDirectionHalf / major;
    cell.u = ShadowGridCell(t[(m + 1) % 3] * scale + kShadowDirectionHalf);
    cell.v = ShadowGridCell(t[(m + 2) % 3] * scale + kShadowDirectionHalf);
    return cell;
}

// The largest float's upper half: nothing hides the object from that direction.
constexpr uint16_t kShadowOpenDistance = 0x7F7F;

// What the walk reads of one block.
struct ShadowBlockView
{
    const uint8_t* base = nullptr;
    uint64_t size = 0;
    int32_t objectCount = 0;
    uint32_t boxes = 0;
    uint32_t distances = 0;
    // 0 none, 1 coded, 2 bits.
    int32_t directionForm = 0;
    uint32_t records = 0, codes = 0, values = 0;
    int32_t slots = 0;
    uint64_t directionBase = 0;
    int32_t face = 0;
};

// Whether the block's direction data lets the light see object k; damaged
// entries keep the object.
bool ShadowDirectionOpen(const ShadowBlockView& b, int32_t k)
{
    if (b.directionForm == 2)
    {
        // In the bit form each cell has one bit per object, and directionBase already points at
        // the cell's first bit.
        const uint64_t bit = b.directionBase + uint64_t(k);
        const uint64_t at = uint64_t(b.codes) + bit / 8;
        return at >= b.size || ((b.base[at] >> (bit % 8)) & 1u) != 0;
    }
    const uint64_t recordAt = uint64_t(b.records) + 64 * uint64_t(k);
    if (recordAt + 64 > b.size)
        return true;
    int32_t pair[2];
    // Each 64-byte record holds one pair per face, 8 bytes apart: the slot of the object's code
    // and the start of its values. Negative entries are turned away before they are widened to
    // unsigned offsets.
    std::memcpy(pair, b.base + recordAt + 8 * uint64_t(b.face), sizeof(pair));
    if (pair[0] < 0 || pair[1] < 0)
        return true;
    // Codes are 4 bits wide and directionBase is a multiple of 4, so a code never straddles two
    // bytes. With base 0, slot 3 starts at bit 12, the upper half of byte 1. The code then selects
    // one of up to 16 values that start at pair[1].
    const uint64_t bit = b.directionBase + 4 * uint64_t(pair[0]);
    const uint64_t codeAt = uint64_t(b.codes) + bit / 8;
    if (codeAt >= b.size)
        return true;
    const uint32_t code = (b.base[codeAt] >> (bit % 8)) & 0xFu;
    const uint64_t valueAt = uint64_t(b.values) + 2 * (uint64_t(pair[1]) + code);
    if (valueAt + 2 > b.size)
        return true;
    uint16_t value;
    std::memcpy(&value, b.base + valueAt, 2);
    return value == kShadowOpenDistance;
}

// The job's objects first .. end - 1 of block, written by their index in
// the data (through remap when there is one); false once out is full.
struct ShadowWalkInputs
{
    const ShadowCuller* culler = nullptr;
    const ShadowDirectionCell* cell = nullptr;
    const float* point = nullptr;
    float scaleSquared = 1.0f;
    int32_t sharedCount = 0;
    uint32_t* seen = nullptr;
    // Only objects whose index in the data lies in [sharedFirst, sharedEnd).
    int32_t sharedFirst = 0, sharedEnd = std::numeric_limits<int32_t>::max();
};

// Tests the objects of one block, cheap rejections before costly ones, and appends those that
// pass. False only means the list overflowed and walking on is pointless; an empty range or a
// block outside the volume returns true. damaged is set, never cleared, so it adds up over several
// blocks.
bool ShadowWalkBlock(const ShadowWalkInputs& in, const VisibilityData* block, const uint32_t* remap,
                     bool whole, int32_t first, int32_t end, VisibilityIndexList& out, bool& damaged)
{
    const ShadowCuller& culler = *in.culler;
    ShadowBlockView b;
    b.base = reinterpret_cast<const uint8_t*>(block);
    b.size = GetVisibilityDataSize(block);
    b.objectCount = std::max(0, ReadVisibilityInt(block, VisibilityHeader::kObjectCount));
    b.boxes = ReadVisibilityWord(block, VisibilityHeader::kObjectBounds);
    b.distances = ReadVisibilityWord(block, VisibilityHeader::kObjectDistances);
    if (whole)
        first = 0, end = b.objectCount;
    // first is clamped before end because end uses it as its lower bound, and std::clamp needs the
    // lower bound not to exceed the upper.
    first = std::clamp(first, 0, b.objectCount);
    end = std::clamp(end, first, b.objectCount);
    if (first >= end)
        return true;
    float blockBox[6];
    VisibilityDataBounds(block, blockBox);
    if (culler.casterVolume.planeCount > 0 && !culler.casterVolume.BoxVisible(blockBox, blockBox + 3))
        return true;
    PlaneList planes;
    culler.casterVolume.PlanesCuttingBox(planes, nullptr, blockBox);
    const uint32_t flags = ReadVisibilityWord(block, VisibilityHeader::kFlags);
    const ShadowDirectionCell& cell = *in.cell;
    if ((flags & 3u) != 0 && b.size >= VisibilityHeader::kDirectionLength)
    {
        b.directionForm = (flags & 2u) ? 2 : 1;
        b.records = ReadVisibilityWord(block, VisibilityHeader::kDirectionRecords);
        b.codes = ReadVisibilityWord(block, VisibilityHeader::kDirectionCodes);
        b.values = ReadVisibilityWord(block, VisibilityHeader::kDirectionDistances);
        b.slots = ReadVisibilityInt(block, VisibilityHeader::kDirectionSlots);
        b.face = cell.face;
        // The bit form counts cells over all faces: face 3, v 8, u 4 is cell (3 * 16 + 8) * 16 + 4
        // = 900, so 100 objects put its first bit at 90000. The coded form leaves the face out, as
        // the record's pair already depends on it, and steps by 4 bits per slot.
        if (b.directionForm == 2)
            b.directionBase =
                (uint64_t(cell.face * 16 + cell.v) * 16 + uint64_t(cell.u)) * uint64_t(b.objectCount);
        else
            b.directionBase = (uint64_t(cell.v) * 16 + uint64_t(cell.u)) * uint64_t(std::max(b.slots, 0)) * 4;
        if (b.codes == 0 || (b.directionForm == 1 && (b.records == 0 || b.values == 0 || b.slots < 0)))
            b.directionForm = 0;
    }
    // The sums are made in 64 bits so that a large offset or count cannot wrap round and pass the
    // size check. A box is 6 floats and a distance record 8.
    const bool haveBoxes = b.boxes != 0 && uint64_t(b.boxes) + 24 * uint64_t(b.objectCount) <= b.size;
    const bool haveRecords =
        b.distances != 0 && uint64_t(b.distances) + 32 * uint64_t(b.objectCount) <= b.size;
    const uint32_t* visible = culler.ObjectBits();
    // A culler that was never built (or whose build failed) has no camera to
    // measure distances from: every object of the share stays a caster.
    // So does every object of data without object boxes: nothing can be tested.
    const bool built = (culler.casterVolume.planeCount > 0 || culler.mapValid) && haveBoxes;

    for (int32_t k = first; k < end; ++k)
    {
        int32_t i = k;
        if (remap)
        {
            if (remap[k] >= uint32_t(in.sharedCount))
            {
                damaged = true;
                continue;
            }
            // From here k indexes the block's own tables and i the whole data. The seen and
            // visible bits, the shared range and the output go by i; boxes, records and direction
            // data go by k.
            i = int32_t(remap[k]);
        }
        if (i < in.sharedFirst || i >= in.sharedEnd)
            continue;
        if (in.seen && (in.seen[i / 32] >> (i % 32)) & 1u)
            continue;
        if (built)
        {
            float box[6];
            std::memcpy(box, b.base + b.boxes + 24 * uint64_t(k), sizeof(box));
            bool volumeAndMap = true;
            if (visible && (visible[i / 32] >> (i % 32)) & 1u)
            {
                // Seen by the camera: only one beyond a moved far plane is tested further.
                volumeAndMap = false;
                if (culler.distanceLimited)
                {
                    float dot = culler.farPlane[3];
                    for (int32_t a = 0; a < 3; ++a)
                        dot += culler.farPlane[a] * (culler.farMasks[a] ? box[3 + a] : box[a]);
                    // An object the camera saw that reaches inside the far plane skips the volume
                    // and map tests, and it never takes the distance test. The direction test
                    // below still applies to it.
                    volumeAndMap = dot < 0.0f;
                }
            }
            else if (haveRecords)
            {
                float record[8];
                std::memcpy(record, b.base + b.distances + 32 * uint64_t(k), sizeof(record));
                float q = 0.0f;
                for (int32_t a = 0; a < 3; ++a)
                {
                    // The inner maximum keeps clamp's bounds in order even if the record's box is
                    // inverted. d is the gap between the point and the box along one axis, 0 when
                    // the point lies within it.
                    const float d =
                        std::clamp(in.point[a], record[a], std::max(record[a], record[4 + a])) - in.point[a];
                    q += d * d;
                }
                q *= in.scaleSquared;
                // q is a squared distance, so the limits in the record are compared as squares.
                // Gaps of 3 and 4 give 25, and scale 2 makes it 100; the object stays if record[3]
                // <= 100 < record[7].
                if (record[7] <= q || q < record[3])
                    continue;
            }
            if (volumeAndMap && !culler.PlaneTest(box, box + 3, planes))
                continue;
            if (b.directionForm != 0 && !ShadowDirectionOpen(b, k))
                continue;
            if (volumeAndMap && culler.mapValid && !culler.MapTest(box, box + 3))
                continue;
        }
        // Marked only after every test has passed, so an object rejected through one block can
        // still be accepted through another that holds it.
        if (in.seen)
            in.seen[i / 32] |= 1u << (i % 32);
        if (out.count < out.capacity)
        {
            out.items[out.count++] = i;
            continue;
        }
        // Going one past the capacity is the overflow signal ShadowCollect looks for; nothing is
        // written for this object.
        ++out.count;
        return false;
    }
    return true;
}

// Shared body of both static queries. With objectRange the job numbers are ignored and the range
// picks objects by their index in the data. The early failures leave out untouched; after them its
// count restarts at 0.
QueryStatus ShadowCollect(QueryWorkArea& area, const ShadowCuller& culler, VisibilityIndexList& out,
                          const ShadowCasterReference* reference, int32_t job, int32_t jobCount,
                          const SplitPart* objectRange)
{
    QueryContext context(area, 0);
    if (!area.data)
        return context.status = QueryStatus::NoData;
    if (!objectRange && (job < 0 || job >= jobCount))
        return context.status = QueryStatus::InvalidInput;
    out.count = 0;
    const VisibilityData* data = area.data;
    float point[3];
    std::copy(culler.cameraPosition, culler.cameraPosition + 3, point);
    if (reference && reference->usePoint)
        std::copy(reference->point, reference->point + 3, point);
    // A missing, zero, negative or not-a-number scale counts as 1.
    const float scale = reference && reference->scale > 0.0f ? reference->scale : 1.0f;
    const ShadowDirectionCell cell = ShadowLightCell(culler.lightDirection);
    ShadowWalkInputs in;
    in.culler = &culler;
    in.cell = &cell;
    in.point = point;
    in.scaleSquared = scale * scale;
    in.sharedCount = std::max(0, GetVisibilityObjectCount(data));
    bool damaged = false;

    const int32_t records = CombinedRecordCount(data);
    if (records > 0)
    {
        // Combined data: the job's share of the records (or every record for
        // a range of the data's objects), block by block; an object several
        // blocks hold is written once where memory allows.
        if (objectRange)
        {
            in.sharedFirst = std::max(objectRange->first, 0);
            in.sharedEnd = int32_t(std::clamp(int64_t(objectRange->first) + objectRange->count,
                                              int64_t(in.sharedFirst), int64_t(in.sharedCount)));
        }
        uint32_t* seen = nullptr;
        if (records > 1)
        {
            // These bits last for one call only. Two jobs walking different records can therefore
            // both write an object those records share, while separate object ranges cannot
            // overlap, since each range walks all records and filters by index.
            seen = context.arena.AllocateWords(uint32_t((int64_t(in.sharedCount) + 31) / 32));
            if (seen)
                std::memset(seen, 0, size_t((in.sharedCount + 31) / 32) * 4);
        }
        in.seen = seen;
        const SplitPart share = objectRange ? SplitPart{0, records} : SplitRange(1, jobCount, job, records);
        for (int32_t r = share.first; r < share.first + share.count; ++r)
        {
            TileView view;
            if (!BindCombinedRecord(data, r, view))
            {
                damaged = true;
                continue;
            }
            const int32_t objects =
                std::max(0, ReadVisibilityInt(view.block, VisibilityHeader::kObjectCount));
            // Without a remap the block's object numbers are used directly as indices in the data,
            // so a block with more objects than the data has would reach past the seen and visible
            // bits.
            if (objects > 0 && !view.objectRemap && objects > in.sharedCount)
            {
                damaged = true;
                continue;
            }
            // Leaves the loop instead of returning, so that the seen words are still released
            // below.
            if (!ShadowWalkBlock(in, view.block, view.objectRemap, true, 0, 0, out, damaged))
                break;
        }
        if (seen)
            context.arena.ReleaseWords(seen);
    }
    else
    {
        // Data of one block: its objects are the job's share.
        const int32_t objects = std::max(0, ReadVisibilityInt(data, VisibilityHeader::kObjectCount));
        const SplitPart share = objectRange ? *objectRange : SplitRange(2, jobCount, job, objects);
        const int32_t first = std::clamp(share.first, 0, objects);
        const int32_t end =
            int32_t(std::clamp(int64_t(share.first) + share.count, int64_t(first), int64_t(objects)));
        ShadowWalkBlock(in, data, nullptr, false, first, end, out, damaged);
    }
    // Overflow outranks damage in the status. InvalidInput from here still comes with a filled
    // list: damaged records and entries were passed over and the rest was tested.
    if (out.count > out.capacity)
        return context.status = QueryStatus::OutOfSpace;
    return context.status = damaged ? QueryStatus::InvalidInput : QueryStatus::Ok;
}

} // namespace

QueryStatus CollectStaticCasters(QueryWorkArea& area, const ShadowCuller& culler, VisibilityIndexList& out,
                                 const ShadowCasterReference* reference, int32_t job, int32_t jobCount)
{
    return ShadowCollect(area, culler, out, reference, job, jobCount, nullptr);
}

QueryStatus CollectStaticCastersInRange(QueryWorkArea& area, const ShadowCuller& culler,
                                        VisibilityIndexList& out, const ShadowCasterReference* reference,
                                        int32_t first, int32_t count)
{
    const SplitPart range{first, count};
    return ShadowCollect(area, culler, out, reference, 0, 1, &range);
}

// Writes the surviving indices of one job to job.output and returns how many there are. List 0
// goes through the visibility data with every test; other lists are plain boxes that go through
// TestBox alone. Missing inputs make it keep objects, not drop them, wherever their indices are
// known.
int32_t CullShadowCasters(const ShadowCasterJob& job, const ShadowCasterRange& range, int32_t jobIndex)
{
    const ShadowCuller* culler = ShadowCullerOf(job.culler);
    if (!job.output || range.count <= 0)
        return 0;
    VisibilityIndexList out{job.output, range.count, 0};
    if (job.listIndex == 0)
    {
        void* buffer = nullptr;
        QueryWorkArea* area = culler && job.parameters && job.parameters->data
                                  ? OpenShadowWorkArea(*job.parameters, buffer)
                                  : nullptr;
        if (!area || !area->data)
        {
            if (area)
                CloseShadowWorkArea(area, buffer);
            // Without a culler, data or work memory every object of the range
            // stays a caster.
            if (!range.objectsInRange)
                return 0;
            for (int32_t i = 0; i < range.count; ++i)
                job.output[i] = range.start + i;
            return range.count;
        }
        if (range.objectsInRange)
            CollectStaticCastersInRange(*area, *culler, out, nullptr, range.start, range.count);
        else
            CollectStaticCasters(*area, *culler, out, nullptr, jobIndex, range.jobCount);
        CloseShadowWorkArea(area, buffer);
        return out.ValidCount();
    }
    for (int32_t i = 0; i < range.count; ++i)
    {
        const int32_t entry = range.start + i;
        bool keep = true;
        if (culler && job.boxes)
        {
            // These boxes are stored as centre and half extent, unlike the minimum and maximum
            // used elsewhere: centre 10 with half extent 2 becomes 8 to 12.
            const float* b = job.boxes + 6 * int64_t(entry);
            const float minimum[3] = {float(double(b[0]) - b[3]), float(double(b[1]) - b[4]),
                                      float(double(b[2]) - b[5])};
            const float maximum[3] = {float(double(b[0]) + b[3]), float(double(b[1]) + b[4]),
                                      float(double(b[2]) + b[5])};
            keep = culler->TestBox(minimum, maximum);
        }
        if (keep)
            out.Append(entry);
    }
    return out.ValidCount();
}
