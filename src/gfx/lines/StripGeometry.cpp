// The strip builder: points into the build frame, side vectors and corner
// offsets per point, then vertex pairs across the ribbon (with rounded joins
// and caps) written straight into the mapped chunk through the output matrix.
#include "gfx/lines/StripGeometry.h"

#include "core/memory/Allocation.h"
#include "gfx/device/DeviceDynamicVertexBuffer.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/lines/StripSettings.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// Single-precision constants shared by the sine, the arc tangent, the joins and the caps.
constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;
constexpr float kHalfPi = 1.57079632679490f;

// 1 / x from the estimate and two Newton-Raphson steps; the estimate when the
// refinement is not a number (x zero or infinite).
float ReciprocalRefined(float x)
{
    const __m128 value = _mm_set_ss(x);
    const __m128 estimate = _mm_rcp_ss(value);
    const __m128 two = _mm_set_ss(2.0f);
    __m128 r = _mm_mul_ss(estimate, _mm_sub_ss(two, _mm_mul_ss(value, estimate)));
    // Each step roughly squares the relative error. A not-a-number from 0 x infinity passes
    // through both, which the check below relies on.
    r = _mm_mul_ss(r, _mm_sub_ss(two, _mm_mul_ss(value, r)));
    const float refined = _mm_cvtss_f32(r);
    return std::isnan(refined) ? _mm_cvtss_f32(estimate) : refined;
}

// The odd polynomial of the sine on [-pi/2, pi/2].
inline float SinPolynomial(float x)
{
    const float x2 = x * x;
    return x * (1.0f + x2 * (-1.6666667e-1f + x2 * (8.3333333e-3f + x2 * (-1.9841270e-4f +
                                                                          x2 * (2.7557319e-6f - x2 * 2.5052108e-8f)))));
}

// The angle into [-pi, pi], then folded into [-pi/2, pi/2] for the sine.
inline float SinReduced(float angle)
{
    // The nearest whole number of turns goes: 7 loses one and becomes 0.717.
    float a = angle - kTwoPi * std::nearbyint(angle * (1.0f / kTwoPi));
    // sin(a) equals sin(pi - a), so folding keeps the value: 3.0 becomes 0.1416, whose sine is
    // also 0.1411.
    if (a > kHalfPi)
        a = kPi - a;
    else if (a < -kHalfPi)
        a = -kPi - a;
    return SinPolynomial(a);
}

inline Vector2 Load2(const float* p)
{
    return Vector2(p[0], p[1]);
}

// What one build reads and writes.
struct StripBuild
{
    // The points in the build frame, first in the scratch block because they need its 16-byte
    // alignment.
    __m128* points;
    // lengths[i] is the distance from point i - 1 to point i; lengths[0] is 0.
    float* lengths;
    // sides[i] belongs to the segment arriving at point i; sides[0] borrows the first segment.
    Vector2* sides;
    // corners[k] belongs to point k + 1, as the two end points have none, so there are n - 2,
    // measured in half widths.
    Vector2* corners;
    int32_t cornerVertices;
    int32_t endCapVertices;
    int32_t n;
    int32_t alignment;
    __m128 out[4];
    // The next vertex to write, moved on by WriteStripVertex alone, so the emit order is the strip
    // order.
    StripVertex* cursor;
    bool swapRedBlue;
    // The angle of side[angleIndex], kept for the next join (which starts from it).
    int32_t angleIndex;
    float angle;
};

// The point's w counts as 1, so the translation column is added whole.
inline __m128 TransformPoint(const __m128 (&m)[4], float x, float y, float z)
{
    __m128 r = _mm_add_ps(_mm_mul_ps(m[0], _mm_set1_ps(x)), _mm_mul_ps(m[1], _mm_set1_ps(y)));
    r = _mm_add_ps(r, _mm_mul_ps(m[2], _mm_set1_ps(z)));
    return _mm_add_ps(r, m[3]);
}

inline void LoadColumns(const Matrix4x4& m, __m128 (&out)[4])
{
    for (int c = 0; c < 4; ++c)
        out[c] = _mm_loadu_ps(&m.m_Data[c * 4]);
}

inline float LengthSquared4(__m128 v)
{
    __m128 sq = _mm_mul_ps(v, v);
    // This leaves x + y and z + w in pairs; the next line adds the two halves. For two points
    // under an affine matrix the difference in w is 0 and adds nothing.
    sq = _mm_add_ps(sq, _mm_shuffle_ps(sq, sq, _MM_SHUFFLE(2, 3, 0, 1)));
    sq = _mm_add_ss(sq, _mm_shuffle_ps(sq, sq, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm_cvtss_f32(sq);
}

inline Vector4 ToVector4(__m128 v)
{
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return Vector4(f[0], f[1], f[2], f[3]);
}

inline void WriteStripVertex(StripBuild& build, float x, float y, float z, uint32_t color, float u, float v)
{
    const __m128 p = TransformPoint(build.out, x, y, z);
    StripVertex* vertex = build.cursor++;
    // x, y, z and the colour word are one 16-byte run.
    _mm_storeu_ps(&vertex->x, p);
    // This has to follow the 16-byte store, which leaves the transformed w in the colour field.
    vertex->color = color;
    vertex->u = u;
    vertex->v = v;
}

// Fills points first, then lengths and sides from them, then corners from sides, and returns the
// total length. It needs n of at least 2, since point 0 reads point 1.
float ComputeStripFrame(StripBuild& build, const Matrix4x4& a, const Vector3* points)
{
    __m128 m[4];
    LoadColumns(a, m);
    const int32_t n = build.n;
    for (int32_t i = 0; i < n; ++i)
        build.points[i] = TransformPoint(m, points[i].x, points[i].y, points[i].z);

    const bool facesTransform = build.alignment == kStripFacesTransform;
    __m128 lastDirection = _mm_loadu_ps(kStripDefaultDirection);
    bool haveLast = false;
    float total = 0.0f;
    for (int32_t i = 0; i < n; ++i)
    {
        // Point 0 has no segment before it and takes that of point 1. The difference runs
        // backwards along the line, from point j to point j - 1.
        const int32_t j = std::max(i, 1);
        __m128 d = _mm_sub_ps(build.points[j - 1], build.points[j]);
        const float lengthSq = LengthSquared4(d);
        const float length = std::sqrt(lengthSq);
        build.lengths[i] = i > 0 ? length : 0.0f;
        if (i > 0)
            total += length;
        // For coinciding points the direction comes from the next segment, then from the last
        // usable one, then from the default. With points A, A, B, points 0 and 1 both take the
        // direction between A and B.
        if (lengthSq < kStripDegenerateLengthSq)
        {
            bool found = false;
            if (j < n - 1)
            {
                d = _mm_sub_ps(build.points[j], build.points[j + 1]);
                found = LengthSquared4(d) >= kStripDegenerateLengthSq;
            }
            if (!found)
                d = haveLast ? lastDirection : _mm_loadu_ps(kStripDefaultDirection);
            else
            {
                lastDirection = d;
                haveLast = true;
            }
        }
        else
        {
            lastDirection = d;
            haveLast = true;
        }
        Vector4 v = ToVector4(build.points[i]);
        Vector4 t = ToVector4(d);
        // With a view depth of 1 and a flat direction the side becomes (-t.y, t.x) normalised: t =
        // (2, 0) gives (0, 1), wherever the point lies.
        if (facesTransform)
        {
            v.z = kStripPlaneDepth;
            v.w = 1.0f;
            t.z = 0.0f;
            t.w = 0.0f;
        }
        build.sides[i] = ComputeSideVector(v, t);
    }
    for (int32_t k = 0; k + 2 < n; ++k)
    {
        // Point k + 1 lies between the segments of sides k + 1 and k + 2. The sides are negated so
        // that a corner points to the v = 1 edge, as -side does at the end points.
        Vector2 corner = ComputeMiterOffset(-build.sides[k + 1], -build.sides[k + 2]);
        const float lengthSq = Dot(corner, corner);
        // A sharp turn puts the corner far out; one 6 half widths long is scaled back to 4 with
        // its direction kept.
        if (lengthSq > kStripMiterLimit * kStripMiterLimit)
            corner *= kStripMiterLimit / std::sqrt(lengthSq);
        build.corners[k] = corner;
    }
    return std::max(total, kStripMinTotalLength);
}

inline Vector2 PointXY(const StripBuild& build, int32_t i)
{
    alignas(16) float f[4];
    _mm_store_ps(f, build.points[i]);
    return Load2(f);
}

inline float PointZ(const StripBuild& build, int32_t i)
{
    return _mm_cvtss_f32(_mm_shuffle_ps(build.points[i], build.points[i], _MM_SHUFFLE(2, 2, 2, 2)));
}

// Replaces the single vertex pair of an inner point with a fan of cornerVertices + 1 pairs. It
// reads sides[i + 1] and corners[i - 1], so i must not be an end point.
void EmitStripRoundJoin(StripBuild& build, int32_t i, float h, float u, uint32_t color)
{
    const int32_t m = build.cornerVertices;
    const Vector2 side = build.sides[i];
    const Vector2 next = build.sides[i + 1];
    // Joins run in point order, so the previous join has usually left this angle behind; the first
    // one computes it.
    const float from = build.angleIndex == i ? build.angle : StripArcTangent(side.y, side.x);
    const float to = StripArcTangent(next.y, next.x);
    build.angleIndex = i + 1;
    build.angle = to;
    float d = to - from;
    // The turn goes the short way round: from 3.0 to -3.0 the difference is -6.0, which becomes
    // 0.283.
    if (d > kPi)
        d -= kTwoPi;
    else if (d < -kPi)
        d += kTwoPi;
    const float step = d / float(m);
    const Vector2 p = PointXY(build, i);
    const float z = PointZ(build, i);
    float s = (d < 0.0f ? -1.0f : 1.0f) * kStripJoinSign;
    if (z > kStripJoinDepth)
        s = -s;
    // The pivot stays on one edge of the ribbon while the rim sweeps round it at the full width,
    // hence the factor 2h below.
    const Vector2 pivot = p + build.corners[i - 1] * (s * h);
    const float rimScale = 2.0f * h * s;
    // Each step turns the rim by the same angle: one rotation, applied again
    // and again, stands for Rotate2D (side, k x step).
    const Vector2 turn = Rotate2D(Vector2(1.0f, 0.0f), step);
    Vector2 direction = side;
    for (int32_t k = 0; k <= m; ++k)
    {
        const Vector2 rim = pivot + direction * rimScale;
        // The turn comes after the rim is taken, so the first pair uses the side itself and the
        // last one has turned by all m steps.
        direction = Vector2(direction.x * turn.x - direction.y * turn.y, direction.x * turn.y + direction.y * turn.x);
        // A negative scale puts the rim on the -side edge, which is v = 1. The v = 1 vertex is
        // written first in both branches, like every pair outside the caps, so the strip does not
        // twist.
        if (rimScale < 0.0f)
        {
            WriteStripVertex(build, rim.x, rim.y, z, color, u, 1.0f);
            WriteStripVertex(build, pivot.x, pivot.y, z, color, u, 0.0f);
        }
        else
        {
            WriteStripVertex(build, pivot.x, pivot.y, z, color, u, 1.0f);
            WriteStripVertex(build, rim.x, rim.y, z, color, u, 0.0f);
        }
    }
}

void EmitStripCap(StripBuild& build, int32_t i, bool endCap, float h, float u, uint32_t color)
{
    // The half circle has one step more than endCapVertices: 3 gives four steps of 45 degrees and
    // five pairs, 10 vertices, matching the count reserved per cap.
    const int32_t e = build.endCapVertices + 1;
    const Vector2 p = PointXY(build, i);
    const float z = PointZ(build, i);
    // The two caps turn in opposite directions, and both flip for points beyond the join depth.
    // The order within a pair flips along with the direction.
    const bool rimFirst = z > kStripJoinDepth ? endCap : !endCap;
    const float step = rimFirst ? kPi / float(e) : -kPi / float(e);
    const Vector2 turn = Rotate2D(Vector2(1.0f, 0.0f), step);
    Vector2 direction = build.sides[i];
    for (int32_t k = 0; k <= e; ++k)
    {
        const Vector2 rim = p + direction * h;
        direction = Vector2(direction.x * turn.x - direction.y * turn.y, direction.x * turn.y + direction.y * turn.x);
        // The rim starts at +side with v = 0 and ends at -side with v = 1, in line with the edges
        // of the end pair.
        const float v = float(k) / float(e);
        if (rimFirst)
        {
            WriteStripVertex(build, rim.x, rim.y, z, color, u, v);
            WriteStripVertex(build, p.x, p.y, z, color, u, kStripCapCentreV);
        }
        else
        {
            WriteStripVertex(build, p.x, p.y, z, color, u, kStripCapCentreV);
            WriteStripVertex(build, rim.x, rim.y, z, color, u, v);
        }
    }
}

void EmitStripPoint(StripBuild& build, int32_t i, float width, float u, uint32_t color)
{
    const int32_t n = build.n;
    const float h = width * 0.5f;
    // Swaps the lowest and third bytes and keeps the other two: 0x44332211 becomes 0x44112233.
    // Joins and caps get the swapped word and must not swap again.
    if (build.swapRedBlue)
        color = (color & 0xFF00FF00u) | ((color & 0xFFu) << 16) | ((color >> 16) & 0xFFu);
    const Vector2 p = PointXY(build, i);
    const float z = PointZ(build, i);
    if (i > 0 && i < n - 1)
    {
        if (build.cornerVertices > 0)
        {
            EmitStripRoundJoin(build, i, h, u, color);
            return;
        }
        Vector2 c = build.corners[i - 1];
        // When a neighbour is closer than half a width, both points use the mean of their two
        // corners, which keeps the edges from crossing between them. The index tests keep out end
        // points, which have no corner.
        if (build.lengths[i + 1] < h && i < n - 2)
            c = (build.corners[i - 1] + build.corners[i]) * 0.5f;
        else if (build.lengths[i] < h && i > 1)
            c = (build.corners[i - 2] + build.corners[i - 1]) * 0.5f;
        WriteStripVertex(build, p.x + h * c.x, p.y + h * c.y, z, color, u, 1.0f);
        WriteStripVertex(build, p.x - h * c.x, p.y - h * c.y, z, color, u, 0.0f);
        return;
    }
    // The opening cap goes before the end pair and the closing cap after it, so the strip runs
    // from one tip to the other.
    if (i == 0 && build.endCapVertices > 0)
        EmitStripCap(build, i, false, h, u, color);
    // Point 0 uses the side of point 1 and the last point its own, so each end pair follows its
    // adjoining segment.
    const Vector2 s = build.sides[std::min(i + 1, n - 1)];
    WriteStripVertex(build, p.x - h * s.x, p.y - h * s.y, z, color, u, 1.0f);
    WriteStripVertex(build, p.x + h * s.x, p.y + h * s.y, z, color, u, 0.0f);
    if (i == n - 1 && build.endCapVertices > 0)
        EmitStripCap(build, i, true, h, u, color);
}

inline uint32_t ColorWord(PackedColor c)
{
    uint32_t word;
    std::memcpy(&word, &c, 4);
    return word;
}

} // namespace

uint64_t ComputeStripVertexCount(uint64_t pointCount, int32_t cornerVertices, int32_t endCapVertices)
{
    // This also keeps the unsigned pointCount - 2 from wrapping.
    if (pointCount < 2)
        return 0;
    // This must equal what the emit functions write. Three points with 2 corner and 3 cap vertices
    // give 6 + 4 + 20 = 30.
    uint64_t count = 2 * pointCount + 2 * (pointCount - 2) * uint64_t(std::max(cornerVertices, 0));
    if (endCapVertices > 0)
        count += 4 * uint64_t(endCapVertices) + 8;
    return count;
}

bool StripVertexCountFits(uint64_t vertexCount)
{
    // Dividing the limit, not multiplying the count, avoids overflow for huge counts.
    return vertexCount <= DeviceDynamicVertexBuffer::kMaxBufferBytes / uint64_t(kStripVertexStride);
}

Vector2 ComputeSideVector(const Vector4& v, const Vector4& t)
{
    // Keeps a line running straight along the view axis from losing its side: v = (0, 0, -5) and t
    // = (0, 0, 1) give (1e-6, -1e-6), normalised to about (0.707, -0.707).
    const auto atLeast = [](float value) { return std::copysign(std::max(std::fabs(value), kStripSideEpsilon), value); };
    const float vx = atLeast(v.x);
    const float vy = atLeast(v.y);
    const float vz = atLeast(v.z);
    const float sx = vy * t.z - vz * t.y;
    const float sy = vz * t.x - vx * t.z;
    const __m128 lengthSq = _mm_set_ss(sx * sx + sy * sy);
    __m128 r = _mm_rsqrt_ss(lengthSq);
    // One Newton-Raphson step: r (1.5 - 0.5 x r^2).
    r = _mm_mul_ss(r, _mm_sub_ss(_mm_set_ss(1.5f), _mm_mul_ss(_mm_mul_ss(_mm_set_ss(0.5f), lengthSq), _mm_mul_ss(r, r))));
    // minss answers its second operand for a not-a-number first one (a zero length).
    const float scale = _mm_cvtss_f32(_mm_min_ss(r, _mm_set_ss(kStripSideMaxScale)));
    // A zero direction has a zero cross product, so even the capped scale yields (0, 0).
    return Vector2(sx * scale, sy * scale);
}

Vector2 ComputeMiterOffset(const Vector2& a, const Vector2& b)
{
    const auto slope = [](float num, float den) {
        const float k = num / den;
        // A vertical line (zero denominator) or no vector at all.
        if (std::isnan(k))
            return kStripSlopeLimit;
        return std::clamp(k, -kStripSlopeLimit, kStripSlopeLimit);
    };
    // The slope of the line perpendicular to each vector. For a = (0, 1) and b = (-1, 0) they are
    // 0 and the limit 1e6, and the lines meet at about (-1, 1).
    const float ka = slope(a.x, -a.y);
    const float kb = slope(-b.x, b.y);
    // Parallel lines have no single meeting point and would divide by zero below.
    if (std::fabs(ka - kb) < 1e-6f)
        return a;
    const float ia = a.y - ka * a.x;
    const float ib = b.y - kb * b.x;
    const float x = (ib - ia) / (ka - kb);
    const float y = ia + ka * x;
    const Vector2 difference = a - b;
    const Vector2 sum = a + b;
    // The weight falls to 0 as a nears b or -b, where the meeting point is unstable; a squared
    // difference of 0.01 gives 0.08. From 0.125 up in both, the corner counts in full.
    const float f = std::min(std::clamp(kStripFlattenGain * Dot(difference, difference), 0.0f, 1.0f),
                             std::clamp(kStripFlattenGain * Dot(sum, sum), 0.0f, 1.0f));
    return a + (Vector2(x, y) - a) * f;
}

Vector2 Rotate2D(const Vector2& v, float angle)
{
    const float s = SinReduced(angle);
    const float c = SinReduced(angle + kHalfPi);
    return Vector2(v.x * c - v.y * s, v.x * s + v.y * c);
}

float StripArcTangent(float y, float x)
{
    const float ax = std::fabs(x);
    const float ay = std::fabs(y);
    // Without this, 0 / 0 below would give a not-a-number.
    if (ax == 0.0f && ay == 0.0f)
        return 0.0f;
    // The polynomial holds on [0, 1]; above it atan(z) = pi/2 - atan(1/z).
    const bool swapped = ay > ax;
    // For y = 2, x = -1 this is 0.5 with arc tangent 0.464; undoing the swap gives 1.107, and the
    // negative x makes it 2.034.
    const float z = swapped ? ax / ay : ay / ax;
    const float z2 = z * z;
    float a = z * (0.99997726f + z2 * (-0.33262347f + z2 * (0.19354346f + z2 * (-0.11643287f +
                                                                             z2 * (0.05265332f - z2 * 0.01172120f)))));
    if (swapped)
        a = kHalfPi - a;
    if (x < 0.0f)
        a = kPi - a;
    return y < 0.0f ? -a : a;
}

void ComputeTransformFacingMatrices(const Matrix4x4& world, Matrix4x4& a, Matrix4x4& b)
{
    b = world;
    b.m_Data[12] = world.m_Data[8];
    b.m_Data[13] = world.m_Data[9];
    b.m_Data[14] = world.m_Data[10];
    // A world matrix that cannot be inverted leaves A as the identity, while B keeps its value.
    if (!b.InvertAffine(a))
        a.SetIdentity();
}

void BuildStripGeometry(void* destination, const StripSettings& style, const Matrix4x4& a, const Matrix4x4& b,
                        const Vector3* points, int32_t n)
{
    if (!destination || !points || n < 2)
        return;
    const uint64_t vertexCount = ComputeStripVertexCount(uint64_t(n), style.cornerVertices, style.endCapVertices);
    const uint64_t n64 = uint64_t(n);
    // Each point takes 28 bytes and each inner point 8 more. For four points the arrays start at
    // 0, 64, 80 and 112.
    const uint64_t scratchBytes = n64 * 16 + n64 * 4 + n64 * 8 + (n64 - 2) * 8 + 16;
    void* scratch = scratchBytes <= 0xFFFFFFFFu
                        ? AllocateTagged(uint32_t(scratchBytes), MemoryCategory::Temporary, 16, __FILE__, __LINE__)
                        : nullptr;
    if (!scratch)
    {
        // Degenerate vertices draw nothing, which is better than what the
        // chunk held before.
        std::memset(destination, 0, size_t(vertexCount) * sizeof(StripVertex));
        return;
    }
    StripBuild build;
    auto* bytes = static_cast<uint8_t*>(scratch);
    build.points = reinterpret_cast<__m128*>(bytes);
    build.lengths = reinterpret_cast<float*>(bytes + n64 * 16);
    build.sides = reinterpret_cast<Vector2*>(bytes + n64 * 20);
    build.corners = reinterpret_cast<Vector2*>(bytes + n64 * 28);
    build.cornerVertices = style.cornerVertices;
    build.endCapVertices = style.endCapVertices;
    build.n = n;
    build.alignment = style.alignment;
    LoadColumns(b, build.out);
    build.cursor = static_cast<StripVertex*>(destination);
    build.swapRedBlue = GetGraphicsCaps().vertexColorsBlueFirst;
    // No point has index -1, so the first join cannot pick up an unset angle.
    build.angleIndex = -1;
    build.angle = 0.0f;

    // Fills the scratch arrays, so it must run before any point is emitted.
    const float total = ComputeStripFrame(build, a, points);
    const float inverseTotal = ReciprocalRefined(total);
    // Repeated textures get u in units of length: halfway along a line of length 5, u is 2.5
    // instead of 0.5.
    const float uScale = style.textureMode == kStripTextureRepeated ? total : 1.0f;
    const bool stepped = style.colorGradient.mode != int32_t(GradientMode::Blend);
    // The jobs share the style: the curve is evaluated through a cache of our own.
    KeyframeCurve::Cache cache;
    auto& curve = const_cast<KeyframeCurve&>(style.widthCurve);

    float distance = 0.0f;
    // The gradient samplers take four times at once, so points go in groups of four; unused slots
    // of the last group hold 1 and their colours are dropped.
    for (int32_t first = 0; first < n; first += 4)
    {
        const int32_t count = std::min(4, n - first);
        float times[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        for (int32_t k = 0; k < count; ++k)
        {
            distance += build.lengths[first + k];
            // Rounding can carry the last point slightly past 1. If all points coincide, the
            // distance stays 0 and so does every time.
            times[k] = std::clamp(distance * inverseTotal, 0.0f, 1.0f);
        }
        PackedColor colors[4];
        if (stepped)
            Gradient::SampleStepped(style.colorGradient, times, colors);
        else
            Gradient::Sample(style.colorGradient, times, colors);
        for (int32_t k = 0; k < count; ++k)
        {
            const float width = curve.Evaluate(times[k], &cache) * style.widthMultiplier;
            EmitStripPoint(build, first + k, width, times[k] * uScale, ColorWord(colors[k]));
        }
    }
    FreeTagged(scratch, MemoryCategory::Temporary);
}
