/*
 * Times the steps from sprite alpha to triangles, with other libraries doing comparable work on
 * the same input. One Scene, built on first use, holds the pixels, the outlines generated from
 * them and one raw contour. The tracing benchmarks start from the pixels, the simplifiers from the
 * raw contour and the tessellators from the generated outlines, so no stage depends on another
 * benchmark having run. The scene is const and shared; a benchmark that changes its input works on
 * a copy.
 */
#include "gfx/textures/shapes/Outline.h"
#include "math/GridTriangulator.h"
#include "math/Tessellator.h"

#include <benchmark/benchmark.h>
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/ring.hpp>
#include <GL/glu.h>
#include <potracelib.h>

#include <cmath>
#include <cstring>
#include <vector>

// A 1024 x 1024 sprite alpha (a disc with five holes and two islands in them),
// and what is made of it:
//   BM_GenerateOutlines     OutlineGenerator::Generate (trace, simplify, extrude, reduce)
//   BM_PotraceTrace         potrace's bitmap tracing of the same pixels (it also fits curves)
//   BM_SimplifyContour      the farthest-point simplification of the disc's traced contour
//   BM_BoostSimplify        boost::geometry::simplify (Douglas-Peucker) of the same contour
//   BM_TessellateOutlines   TessellateOutlines of the generated outlines (exact grid
//                           triangulation + welding)
//   BM_GridTriangulation    the exact grid triangulator alone on the same contours
//   BM_Libtess2Direct       libtess2 alone on the same contours (its float sweep)
//   BM_GluTessellate        GLU's tessellator on the same contours

namespace {

constexpr int32_t kSide = 1024;

struct Scene
{
    Scene()
    {
        // Starts with zero everywhere; the loop below writes only the alpha byte, at offset 3 of
        // each pixel.
        pixels.assign(size_t(kSide) * kSide * 4, 0);
        auto inside = [](float x, float y, float cx, float cy, float r) {
            return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
        };
        // Centre x, centre y and radius. The holes do not touch each other or the disc's edge.
        const float holes[5][3] = {{300, 300, 90}, {700, 320, 70}, {512, 700, 120}, {300, 650, 50}, {720, 640, 60}};
        for (int32_t y = 0; y < kSide; ++y)
        {
            for (int32_t x = 0; x < kSide; ++x)
            {
                // Tests the pixel's centre, not its corner.
                const float fx = float(x) + 0.5f, fy = float(y) + 0.5f;
                // Order matters: the holes are cut from the disc, then the islands are added back
                // inside two of them. Pixel (300, 300) is in the disc, cut by the first hole and
                // solid again through the island of radius 30; pixel (360, 300), about 60 from
                // that centre, stays empty.
                bool solid = inside(fx, fy, 512, 512, 480);
                for (const auto& h : holes)
                    solid = solid && !inside(fx, fy, h[0], h[1], h[2]);
                solid = solid || inside(fx, fy, 512, 700, 40) || inside(fx, fy, 300, 300, 30);
                pixels[(size_t(y) * kSide + size_t(x)) * 4 + 3] = solid ? 255 : 0;
            }
        }
        generator.Generate(pixels.data(), kSide, kSide, 0.5f, 0, true, 1, 1.0f, kOutlineReduceCollapse);
        // The disc's raw traced contour, for the simplification pair.
        OutlineGenerator tracer;
        // Generate also simplifies and extrudes, so the raw contour comes from tracing directly.
        // Both grids are filled from the same pixels first, and a single call takes only the first
        // contour; kind and area are not used.
        tracer.referenceGrid.BuildFromAlpha(pixels.data(), kSide, kSide, 0, 0);
        tracer.workGrid.BuildFromAlpha(pixels.data(), kSide, kSide, 0, 0);
        int32_t kind;
        float area;
        tracer.TraceNextContour(traced, kind, area);
    }
    std::vector<uint8_t> pixels;
    OutlineGenerator generator;
    OutlineVertexArray traced;
};

// Benchmarks call this before their timed loop, so building the scene is never measured.
const Scene& GetScene()
{
    static const Scene scene;
    return scene;
}

void BM_GenerateOutlines(benchmark::State& state)
{
    const Scene& scene = GetScene();
    for (auto _ : state)
    {
        OutlineGenerator generator;
        generator.Generate(scene.pixels.data(), kSide, kSide, 0.5f, 0, true, 1, 1.0f, kOutlineReduceCollapse);
        benchmark::DoNotOptimize(generator.outlines.data());
    }
    // Taken from the scene's generator, which ran with the same arguments as the timed one.
    state.counters["outlines"] = double(scene.generator.outlines.size());
}
BENCHMARK(BM_GenerateOutlines)->Unit(benchmark::kMillisecond);

void BM_PotraceTrace(benchmark::State& state)
{
    const Scene& scene = GetScene();
    const int bits = int(sizeof(potrace_word) * 8);
    // Words per row, rounded up: 1024 pixels need 16 words of 64 bits or 32 words of 32 bits.
    const int dy = (kSide + bits - 1) / bits;
    std::vector<potrace_word> map(size_t(dy) * kSide, 0);
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x)
            if (scene.pixels[(size_t(y) * kSide + size_t(x)) * 4 + 3] > 0)
                map[size_t(y) * dy + size_t(x / bits)] |= potrace_word(1) << (bits - 1 - x % bits);
    potrace_bitmap_t bitmap = {kSide, kSide, dy, map.data()};
    potrace_param_t* param = potrace_param_default();
    for (auto _ : state)
    {
        potrace_state_t* traced = potrace_trace(param, &bitmap);
        benchmark::DoNotOptimize(traced);
        // The caller owns the returned state, so it is freed in each pass and the freeing is timed
        // too.
        potrace_state_free(traced);
    }
    potrace_param_free(param);
}
BENCHMARK(BM_PotraceTrace)->Unit(benchmark::kMillisecond);

void BM_SimplifyContour(benchmark::State& state)
{
    const Scene& scene = GetScene();
    for (auto _ : state)
    {
        // The simplification works in place, so each pass needs the full contour again; the copy
        // is part of the time.
        OutlineVertexArray contour = scene.traced;
        SimplifyTracedContour(contour, 0.0f);
        benchmark::DoNotOptimize(contour.data());
    }
    state.counters["points"] = double(scene.traced.size());
}
BENCHMARK(BM_SimplifyContour)->Unit(benchmark::kMicrosecond);

void BM_BoostSimplify(benchmark::State& state)
{
    using Point = boost::geometry::model::d2::point_xy<double>;
    using Ring = boost::geometry::model::ring<Point>;
    const Scene& scene = GetScene();
    Ring ring;
    for (const OutlineVertex& v : scene.traced)
        ring.push_back(Point(v.x, v.y));
    // A Boost ring is closed by default and expects its first point again at the end: a triangle
    // has four entries.
    ring.push_back(ring.front());
    for (auto _ : state)
    {
        Ring simplified;
        boost::geometry::simplify(ring, simplified, 0.5);
        benchmark::DoNotOptimize(simplified.data());
    }
}
BENCHMARK(BM_BoostSimplify)->Unit(benchmark::kMicrosecond);

void BM_TessellateOutlines(benchmark::State& state)
{
    const Scene& scene = GetScene();
    DynamicArray<Vector2> vertices(MemoryCategory::Default);
    DynamicArray<uint16_t> indices(MemoryCategory::Default);
    for (auto _ : state)
    {
        TessellateOutlines(scene.generator.outlines, vertices, indices, true);
        benchmark::DoNotOptimize(indices.data());
    }
    state.counters["triangles"] = double(indices.size() / 3);
}
BENCHMARK(BM_TessellateOutlines)->Unit(benchmark::kMicrosecond);

void BM_GridTriangulation(benchmark::State& state)
{
    const Scene& scene = GetScene();
    std::vector<std::vector<GridPoint>> contours;
    for (const Outline& outline : scene.generator.outlines)
    {
        // Converted before the timed loop, so only the triangulation is measured, whereas
        // TessellateOutlines is given the outlines as they are. The cast drops the fraction after
        // scaling: a product of 12.9 becomes 12.
        std::vector<GridPoint>& contour = contours.emplace_back();
        for (const OutlineVertex& v : outline.vertices)
            contour.push_back(GridPoint{int64_t(v.x * kOutlineTessellationGrid), int64_t(v.y * kOutlineTessellationGrid)});
    }
    std::vector<GridPoint> vertices;
    std::vector<uint32_t> triangles;
    for (auto _ : state)
    {
        TriangulateGridContours(contours, vertices, triangles);
        benchmark::DoNotOptimize(triangles.data());
    }
    state.counters["triangles"] = double(triangles.size() / 3);
}
BENCHMARK(BM_GridTriangulation)->Unit(benchmark::kMicrosecond);

void BM_Libtess2Direct(benchmark::State& state)
{
    const Scene& scene = GetScene();
    for (auto _ : state)
    {
        TESStesselator* tess = tessNewTess(nullptr);
        // The stride steps over whole OutlineVertex records and the library reads two floats from
        // the start of each, so x and y must stay its first members.
        for (const Outline& outline : scene.generator.outlines)
            tessAddContour(tess, 2, outline.vertices.data(), int(sizeof(OutlineVertex)), int(outline.vertices.size()));
        // Under the nonzero rule a hole must wind against the contour around it: 1 - 1 = 0 leaves
        // it empty, while 1 + 1 = 2 would fill it.
        tessTesselate(tess, TESS_WINDING_NONZERO, TESS_POLYGONS, 3, 2, nullptr);
        // Elements and vertices belong to the tessellator, so they are used before it is deleted.
        benchmark::DoNotOptimize(tessGetElements(tess));
        benchmark::DoNotOptimize(tessGetVertices(tess));
        tessDeleteTess(tess);
    }
}
BENCHMARK(BM_Libtess2Direct)->Unit(benchmark::kMicrosecond);

// What the callbacks gather in one pass. The corners only point at coordinates, either in the
// input contours or in made; the arrays in made are owned here and freed by the benchmark.
struct GluOutput
{
    std::vector<const GLdouble*> corners;
    std::vector<GLdouble*> made;
};

void GLAPIENTRY GluBegin(GLenum, void*) {}
// Does nothing, but its registration matters: with an edge flag callback GLU emits separate
// triangles only, no fans or strips. GluBegin can therefore ignore the primitive type, and three
// corners in a row form a triangle.
void GLAPIENTRY GluEdgeFlag(GLboolean, void*) {}
void GLAPIENTRY GluVertex(void* vertex, void* data)
{
    static_cast<GluOutput*>(data)->corners.push_back(static_cast<const GLdouble*>(vertex));
}
// GLU calls this when it needs a vertex that the input lacks, as where edges cross. The array must
// outlive the polygon, because its pointer comes back through GluVertex.
void GLAPIENTRY GluCombine(GLdouble coords[3], void*[4], GLfloat[4], void** out, void* data)
{
    auto* made = new GLdouble[3]{coords[0], coords[1], coords[2]};
    static_cast<GluOutput*>(data)->made.push_back(made);
    *out = made;
}

void BM_GluTessellate(benchmark::State& state)
{
    const Scene& scene = GetScene();
    // Three doubles per point, as GLU expects, with z = 0. The vectors must not grow while a
    // polygon is open, since GLU keeps pointers into them.
    std::vector<std::vector<GLdouble>> contours;
    for (const Outline& outline : scene.generator.outlines)
    {
        std::vector<GLdouble> points;
        for (const OutlineVertex& v : outline.vertices)
            points.insert(points.end(), {GLdouble(v.x), GLdouble(v.y), 0.0});
        contours.push_back(std::move(points));
    }
    GLUtesselator* tess = gluNewTess();
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(GluBegin));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<_GLUfuncptr>(GluEdgeFlag));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(GluVertex));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(GluCombine));
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
    // Gives the plane's normal, so GLU does not have to work it out from the points.
    gluTessNormal(tess, 0, 0, 1);
    for (auto _ : state)
    {
        GluOutput output;
        // The pointer given here reaches the callbacks as their last argument, which keeps the
        // output local to the pass.
        gluTessBeginPolygon(tess, &output);
        for (std::vector<GLdouble>& points : contours)
        {
            gluTessBeginContour(tess);
            for (size_t i = 0; i < points.size(); i += 3)
                gluTessVertex(tess, &points[i], &points[i]);
            gluTessEndContour(tess);
        }
        gluTessEndPolygon(tess);
        benchmark::DoNotOptimize(output.corners.data());
        // Freed only after the polygon has ended and the corners are no longer needed, with
        // delete[] to match the new[] in GluCombine.
        for (GLdouble* made : output.made)
            delete[] made;
    }
    gluDeleteTess(tess);
}
BENCHMARK(BM_GluTessellate)->Unit(benchmark::kMicrosecond);

} // namespace
