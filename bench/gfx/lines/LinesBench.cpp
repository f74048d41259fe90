/*
 * Measures two per-frame jobs of line drawing: turning a polyline into strip vertices, and
 * advancing a large set of streaks by one frame. Both strip benchmarks take the same points, style
 * and view matrix, so their vertex rates compare directly; the glm version works through
 * PeerBuild, whose arrays are sized once and whose cursor is rewound before each build. The streak
 * benchmark builds its entities once, in a function-local static, and drives them through a clock
 * that reads s_Now.
 */
#include "core/sync/ThreadIdentity.h"
#include "gfx/lines/StreakRenderer.h"
#include "gfx/lines/StripGeometry.h"
#include "gfx/lines/StripSettings.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "scene/transform/Transform.h"
#include "support/BenchScale.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>

#include <cmath>
#include <cstring>
#include <vector>

// The strip builder on a long wavy line with round joins and caps, in vertices
// per second, beside the same steps written plainly with glm, exact
// reciprocals and square roots and the library's trigonometry; and the
// streaks' per-frame update (a moved transform, expiry, one recorded point).

namespace
{

int32_t PointCount()
{
    return BenchSize(10000, 64);
}

std::vector<Vector3> WavyLine(int32_t n)
{
    std::vector<Vector3> points(static_cast<size_t>(n));
    // Depth swings between -19 and -21, and the view matrix moves it one further back, so every
    // point has a negative z in view space.
    for (int32_t i = 0; i < n; ++i)
        points[size_t(i)] = Vector3(0.05f * float(i), std::sin(0.3f * float(i)), -20.0f - std::cos(0.1f * float(i)));
    return points;
}

StripSettings& Style()
{
    // Built on first use and never deleted, so both strip benchmarks share one style. The memory
    // manager has to be up before the settings are allocated from it.
    static StripSettings* style = []
    {
        InitMemoryManager();
        auto* made = new StripSettings(MemoryCategory::Default);
        made->widthMultiplier = 0.5f;
        made->SetWidthKeys(1.0f, 0.25f);
        const GradientColourStop colors[3] = {{Color(1, 0, 0, 1), 0.0f}, {Color(0, 1, 0, 1), 0.5f},
                                              {Color(0, 0, 1, 1), 1.0f}};
        const GradientAlphaStop alphas[2] = {{1.0f, 0.0f}, {0.25f, 1.0f}};
        made->colorGradient.SetKeys(colors, 3, alphas, 2);
        made->cornerVertices = 4;
        made->endCapVertices = 2;
        return made;
    }();
    return *style;
}

Matrix4x4 ViewMatrix()
{
    Matrix4x4 m;
    m.SetIdentity();
    // Elements 12 and 14 are the x and z translation of a column-major matrix, so this is a pure
    // shift by (-3, 0, -1).
    m[12] = -3.0f;
    m[14] = -1.0f;
    return m;
}

void BM_BuildStripGeometry(benchmark::State& state)
{
    const std::vector<Vector3> points = WavyLine(PointCount());
    StripSettings& style = Style();
    const Matrix4x4 a = ViewMatrix();
    Matrix4x4 b;
    a.InvertAffine(b);
    // The builder writes through a bare pointer, so the buffer must hold the exact count
    // beforehand. With 4 corner and 2 cap vertices an inner point takes 2 * (4 + 1) = 10 vertices,
    // and an end point takes 2 for its edge pair plus 2 * (2 + 2) for its cap, also 10; 64 points
    // give 640.
    const uint64_t count = ComputeStripVertexCount(points.size(), style.cornerVertices, style.endCapVertices);
    std::vector<StripVertex> out(static_cast<size_t>(count));
    for (auto _ : state)
    {
        BuildStripGeometry(out.data(), style, a, b, points.data(), int32_t(points.size()));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
}
BENCHMARK(BM_BuildStripGeometry);

// ---- the peer: the same strip, plainly --------------------------------------------------------------

struct PeerVertex
{
    glm::vec3 position;
    uint32_t color;
    float u, v;
};

// Scratch arrays indexed by point, except corners, where entry k belongs to point k + 1 because
// the two end points have no join. The cursor moves on by one with each vertex written.
struct PeerBuild
{
    std::vector<glm::vec4> points;
    std::vector<float> lengths;
    std::vector<glm::vec2> sides;
    std::vector<glm::vec2> corners;
    glm::mat4 out;
    PeerVertex* cursor;
    int32_t cornerVertices;
    int32_t capVertices;
};

void PeerWrite(PeerBuild& build, glm::vec2 xy, float z, uint32_t color, float u, float v)
{
    // The strip is worked out in view space, and this matrix, the inverse of the view, takes each
    // vertex back to the space of the input points.
    const glm::vec4 p = build.out * glm::vec4(xy, z, 1.0f);
    *build.cursor++ = PeerVertex{glm::vec3(p), color, u, v};
}

// The x and y of the cross product of the view-space position and the segment direction, made unit
// length: the direction in which the strip widens as seen from the origin. For v = (0, 0, -20) and
// t = (-1, 0, 0) it is (0, 1). A segment pointing straight at the viewer gives zero, which is
// returned as it is instead of being divided by.
glm::vec2 PeerSide(glm::vec4 v, glm::vec4 t)
{
    const glm::vec2 s(v.y * t.z - v.z * t.y, v.z * t.x - v.x * t.z);
    const float length = glm::length(s);
    return length > 0.0f ? s / length : glm::vec2(0.0f);
}

// Intersects the line through a perpendicular to a with the line through b perpendicular to b,
// which is the miter point of two unit sides. For a = (0, 1) and b = (0.6, 0.8) the slopes are 0
// and -0.75 and the intercepts 1 and 1.25, so x = 0.25 / 0.75 and the lines meet at (0.333, 1).
glm::vec2 PeerMiter(glm::vec2 a, glm::vec2 b)
{
    // A side with y near zero has a nearly vertical perpendicular; the clamp keeps its slope
    // finite.
    const float ka = glm::clamp(a.x / -a.y, -kStripSlopeLimit, kStripSlopeLimit);
    const float kb = glm::clamp(-b.x / b.y, -kStripSlopeLimit, kStripSlopeLimit);
    // Equal slopes mean parallel lines with no single crossing, and the division below would blow
    // up.
    if (std::fabs(ka - kb) < 1e-6f)
        return a;
    const float ia = a.y - ka * a.x;
    const float x = ((b.y - kb * b.x) - ia) / (ka - kb);
    const glm::vec2 d = a - b;
    const glm::vec2 s = a + b;
    // Fades the result back to a when the sides are almost equal or almost opposite, where the
    // crossing is numerically unstable.
    const float f = std::min(glm::clamp(kStripFlattenGain * glm::dot(d, d), 0.0f, 1.0f),
                             glm::clamp(kStripFlattenGain * glm::dot(s, s), 0.0f, 1.0f));
    return a + (glm::vec2(x, ia + ka * x) - a) * f;
}

glm::vec2 PeerRotate(glm::vec2 v, float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return glm::vec2(v.x * c - v.y * s, v.x * s + v.y * c);
}

// Samples colour and alpha separately, since each has its own key times and key count, and packs
// red into the lowest byte and alpha into the highest. Times are 16-bit fractions of the line: t =
// 0.25 becomes 16383.75, about halfway between keys at 0 and 0.5. Outside the keys the nearest end
// value holds.
uint32_t PeerColor(const Gradient& g, float t)
{
    const auto sample = [t](const uint16_t* times, int count, auto channel) {
        const float at = t * 65535.0f;
        if (at <= times[0])
            return channel(0);
        for (int i = 1; i < count; ++i)
            if (at <= times[i])
            {
                const float w = (at - times[i - 1]) / std::max(float(times[i] - times[i - 1]), 1.0f);
                return channel(i - 1) + (channel(i) - channel(i - 1)) * w;
            }
        return channel(count - 1);
    };
    uint32_t word = 0;
    for (int c = 0; c < 3; ++c)
    {
        const float value = sample(g.colorTimes, g.colorKeyCount, [&](int k) { return float((&g.keys[k].r)[c]); });
        word |= uint32_t(value + 0.5f) << (8 * c);
    }
    const float alpha = sample(g.alphaTimes, g.alphaKeyCount, [&](int k) { return float(g.keys[k].a); });
    return word | uint32_t(alpha + 0.5f) << 24;
}

// Works in passes over the points: to view space, then segment lengths and sides, then miter
// corners, then vertices. The total length must be known before the last pass, because colour and
// width depend on the fraction of the line covered. Needs at least two points, as point 0 borrows
// the segment to point 1.
void PeerBuildStrip(PeerBuild& build, StripSettings& style, const glm::mat4& a, const std::vector<Vector3>& input)
{
    const int32_t n = int32_t(input.size());
    float total = 0.0f;
    glm::vec4 last(1, 0, 0, 0);
    for (int32_t i = 0; i < n; ++i)
        build.points[size_t(i)] = a * glm::vec4(input[size_t(i)].x, input[size_t(i)].y, input[size_t(i)].z, 1.0f);
    for (int32_t i = 0; i < n; ++i)
    {
        const int32_t j = std::max(i, 1);
        glm::vec4 d = build.points[size_t(j - 1)] - build.points[size_t(j)];
        const float length = glm::length(d);
        // Point 0 uses the first segment for its direction only; its length is stored as zero so
        // that the segment is not counted twice.
        build.lengths[size_t(i)] = i > 0 ? length : 0.0f;
        total += i > 0 ? length : 0.0f;
        // A segment too short to give a direction repeats the last usable one, or the x axis if
        // none came before.
        if (length * length < kStripDegenerateLengthSq)
            d = last;
        else
            last = d;
        build.sides[size_t(i)] = PeerSide(build.points[size_t(i)], d);
    }
    for (int32_t k = 0; k + 2 < n; ++k)
    {
        glm::vec2 c = PeerMiter(-build.sides[size_t(k + 1)], -build.sides[size_t(k + 2)]);
        // Sharp turns push the miter point far out, so its distance is capped while its direction
        // stays.
        if (glm::length(c) > kStripMiterLimit)
            c = glm::normalize(c) * kStripMiterLimit;
        build.corners[size_t(k)] = c;
    }
    // Keeps the division by the total finite when all points coincide.
    total = std::max(total, kStripMinTotalLength);
    KeyframeCurve::Cache cache;
    float distance = 0.0f;
    const float pi = 3.14159265f;
    for (int32_t i = 0; i < n; ++i)
    {
        distance += build.lengths[size_t(i)];
        const float t = glm::clamp(distance / total, 0.0f, 1.0f);
        const uint32_t color = PeerColor(style.colorGradient, t);
        const float h = 0.5f * style.widthCurve.Evaluate(t, &cache) * style.widthMultiplier;
        const glm::vec2 p(build.points[size_t(i)]);
        const float z = build.points[size_t(i)].z;
        const auto cap = [&](bool end) {
            const int32_t e = build.capVertices + 1;
            // The order within each pair and the sense of rotation flip together with the end and
            // with the sign of z. Here z is negative, so the start cap writes its rim first.
            const bool rimFirst = z > 0.0f ? end : !end;
            // The half circle is cut into capVertices + 1 steps: 2 cap vertices give rim points at
            // 0, 60, 120 and 180 degrees, each paired with the centre.
            const float step = (rimFirst ? pi : -pi) / float(e);
            for (int32_t k = 0; k <= e; ++k)
            {
                const glm::vec2 rim = p + PeerRotate(build.sides[size_t(i)], float(k) * step) * h;
                PeerWrite(build, rimFirst ? rim : p, z, color, t, rimFirst ? float(k) / float(e) : 0.5f);
                PeerWrite(build, rimFirst ? p : rim, z, color, t, rimFirst ? 0.5f : float(k) / float(e));
            }
        };
        if (i > 0 && i < n - 1)
        {
            const glm::vec2 s0 = build.sides[size_t(i)];
            const glm::vec2 s1 = build.sides[size_t(i + 1)];
            float d = std::atan2(s1.y, s1.x) - std::atan2(s0.y, s0.x);
            // Brings the turn back into the range of -pi to pi. Sides at 170 and -170 degrees
            // differ by -340, which becomes a turn of 20 degrees.
            if (d > pi)
                d -= 2 * pi;
            else if (d < -pi)
                d += 2 * pi;
            const float sign = (d < 0 ? -1.0f : 1.0f) * (z > 0.0f ? -1.0f : 1.0f);
            // The fan turns about the miter corner, and its rim lies the full width, 2h, away. The
            // sign picks the edge of the strip on which the pivot sits.
            const glm::vec2 pivot = p + build.corners[size_t(i - 1)] * (sign * h);
            const float rimScale = 2.0f * h * sign;
            for (int32_t k = 0; k <= build.cornerVertices; ++k)
            {
                const glm::vec2 rim = pivot + PeerRotate(s0, float(k) * d / float(build.cornerVertices)) * rimScale;
                // Swapping rim and pivot by sign keeps the edge on the negative side first with v
                // = 1, matching the plain pairs written at the two ends.
                PeerWrite(build, rimScale < 0 ? rim : pivot, z, color, t, 1.0f);
                PeerWrite(build, rimScale < 0 ? pivot : rim, z, color, t, 0.0f);
            }
            continue;
        }
        // The start cap goes before the first edge pair and the end cap after the last, since
        // vertex order is what connects a strip.
        if (i == 0)
            cap(false);
        const glm::vec2 s = build.sides[size_t(std::min(i + 1, n - 1))];
        PeerWrite(build, p - h * s, z, color, t, 1.0f);
        PeerWrite(build, p + h * s, z, color, t, 0.0f);
        if (i == n - 1)
            cap(true);
    }
}

void BM_ScalarGlmStripPeer(benchmark::State& state)
{
    const std::vector<Vector3> points = WavyLine(PointCount());
    StripSettings& style = Style();
    const Matrix4x4 view = ViewMatrix();
    glm::mat4 a;
    // Both matrix types store their elements column by column, so the raw bytes carry over.
    std::memcpy(&a[0][0], view.m_Data, sizeof(view.m_Data));
    const uint64_t count = ComputeStripVertexCount(points.size(), style.cornerVertices, style.endCapVertices);
    std::vector<PeerVertex> out(static_cast<size_t>(count));
    PeerBuild build;
    build.points.resize(points.size());
    build.lengths.resize(points.size());
    build.sides.resize(points.size());
    build.corners.resize(points.size());
    build.out = glm::inverse(a);
    build.cornerVertices = style.cornerVertices;
    build.capVertices = style.endCapVertices;
    for (auto _ : state)
    {
        build.cursor = out.data();
        PeerBuildStrip(build, style, a, points);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Compares the peer's last build with the count the buffer was sized for; a mismatch would
    // make the two vertex rates incomparable.
    if (build.cursor != out.data() + count)
        state.SkipWithError("the peer wrote another vertex count");
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
}
BENCHMARK(BM_ScalarGlmStripPeer);

// ---- streak updates -------------------------------------------------------------------------------

template <class T> T* Make()
{
    return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

// The streak clock in seconds, set by the benchmark before each frame's updates.
double s_Now = 0.0;

std::vector<StreakRenderer*>& Streaks()
{
    static std::vector<StreakRenderer*> streaks = []
    {
        // The thread identity, memory and object system come first, then the classes; the id
        // tables and the message registry are built from the registered types and so have to
        // follow them.
        SetMainThreadId(CurrentThreadId());
        InitMemoryManager();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterComponentClass();
        RegisterEntityClass();
        RegisterTransformClass();
        RegisterRendererClass();
        RegisterClass<StreakRenderer>({kStreakRendererClassId, kStreakTypeName});
        GetTypeRegistry()->BuildIdTables();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        GetMessageRegistry().BuildHandlerBits();
        SetStreakClock([] { return s_Now; });
        std::vector<StreakRenderer*> made;
        const int32_t count = BenchSize(10000, 100);
        for (int32_t i = 0; i < count; ++i)
        {
            Entity* entity = Make<Entity>();
            entity->AddComponent(Make<Transform>());
            entity->Activate();
            auto* streak = Make<StreakRenderer>();
            entity->AddComponent(streak);
            // The reset comes before the lifetime is set, so it cannot overwrite the 0.5 seconds,
            // which span 30 frames at the benchmark's 60 per second.
            streak->Reset();
            streak->SetLifetime(0.5f);
            made.push_back(streak);
        }
        return made;
    }();
    return streaks;
}

void BM_StreakUpdateBeforeRender(benchmark::State& state)
{
    std::vector<StreakRenderer*>& streaks = Streaks();
    int frame = 0;
    for (auto _ : state)
    {
        // One frame: every streak moved, updated (expiring what is older than
        // its lifetime and recording one point).
        ++frame;
        s_Now = frame / 60.0;
        for (size_t i = 0; i < streaks.size(); ++i)
        {
            auto* transform = static_cast<Transform*>(streaks[i]->GetEntity()->GetTransform());
            // Spreads the streaks over a grid 100 wide and lifts them one unit each frame, so each
            // recorded point is new. Streak 250 in frame 7 goes to (50, 7, 2).
            transform->SetLocalPosition(Vector3(float(i % 100), float(frame), float(i / 100)));
            streaks[i]->OnTransformMoved();
            streaks[i]->UpdateBeforeRender();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(streaks.size()));
    // An inverted rate is elapsed seconds per streak: a million updates in 0.1 s give 1e-7, which
    // the report prints as 100n.
    state.counters["ns_per_streak"] = benchmark::Counter(
        double(state.iterations()) * double(streaks.size()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StreakUpdateBeforeRender)->Unit(benchmark::kMillisecond);

} // namespace
