/*
 * Generates random portal openings, projects them once through a fixed view, and times how fast
 * they are drawn into a 64 by 64 bit raster. The openings and the per-side edge set-ups come from
 * the same view and are cached on first use, so the timed loops only draw. One benchmark takes all
 * openings, one forces each strategy on the middle sizes, and one draws with the scalar code here.
 * All of them OR pixels from a full source into a target that is cleared at regular intervals.
 */
#include "culling/runtime/Coverage.h"
#include "culling/runtime/CoverageLayout.h"
#include "culling/runtime/PortalProjection.h"
#include "culling/runtime/ViewState.h"
#include "culling/runtime/VisibilityQuery.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

// Rasterising 10^5 random portal openings of 1 to 64 pixels across into a
// coverage raster, against a scalar edge-function rasteriser over the same
// projected openings that tests every pixel of each rectangle against the
// same quad.

namespace
{

struct BenchOpening
{
    // What ProjectOpening produced, with the pixel rectangle as x and y starts followed by
    // exclusive ends, and the side that selects the edge set-up.
    ProjectedOpening opening;
    int32_t rect[4];
    int32_t side;
};

ViewState BenchView()
{
    // Looks down negative z with w = -z; depth is 0 at distance 1 and reaches 1 at distance 11.
    const float rows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.1f, -1.1f, 0, 0, -1, 0};
    QueryView queryView;
    const float eye[3] = {0, 0, 0};
    queryView.SetMatrix(rows, eye, 0, true);
    ViewState view;
    const float margin[3] = {0, 0, 0};
    view.Build(queryView, margin, 0, 1, 0);
    return view;
}

struct BenchEdges
{
    // Indexed by side, then by the x, y or w coefficient, then by corner. The struct lets the
    // array be returned and cached as one value.
    float sides[6][3][4];
};

const BenchEdges& Edges()
{
    static const BenchEdges edges = []
    {
        BenchEdges made;
        BuildPortalEdgeSetups(BenchView(), made.sides);
        return made;
    }();
    return edges;
}

const std::vector<BenchOpening>& Openings()
{
    static const std::vector<BenchOpening> openings = []
    {
        const ViewState view = BenchView();
        const int32_t whole[4] = {0, 0, 64, 64};
        std::mt19937 random(4);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::vector<BenchOpening> made;
        // Counts accepted openings only; draws that straddle the eye or fail to project are
        // replaced by new ones.
        while (made.size() < 100000)
        {
            const int32_t axis = int32_t(random() % 3);
            const float pixels = 1.0f + unit(random) * 63.0f;
            // At distance 5 the view is 10 units wide over 64 pixels, so a pixel is 10 / 64 = 5 /
            // 32 units and 64 pixels make 10 units.
            const float extent = pixels * 5.0f / 32.0f;
            const float centre[3] = {(unit(random) - 0.5f) * 6, (unit(random) - 0.5f) * 6, -5.0f};
            float lo[3], hi[3];
            for (int32_t i = 0; i < 3; ++i)
            {
                // The opening is a thin slab: its thickness is 0.04 of its width.
                const float half = i == axis ? extent * 0.02f : extent * 0.5f;
                lo[i] = centre[i] - half;
                hi[i] = centre[i] + half;
            }
            // Seen from the eye's side of the portal's plane.
            if (lo[axis] <= 0.0f && hi[axis] >= 0.0f)
                continue;
            // Two sides per axis, the odd one when the slab lies on the positive side of the eye.
            // A z opening here lies at negative z and gets side 4.
            const int32_t side = 2 * axis + (lo[axis] > 0.0f ? 1 : 0);
            BenchOpening o;
            o.side = side;
            if (ProjectOpening(lo, hi, side, view, true, whole, o.opening, o.rect))
                made.push_back(o);
        }
        return made;
    }();
    return openings;
}

// The peer: per pixel, the quad's four edge functions in plain floats, the
// corners moved across the slab as the side's set-up says.
struct PeerFace
{
    float a[4], b[4], c[4];
};

int32_t PeerFaces(const ProjectedOpening& o, const float edges[3][4], PeerFace* faces)
{
    float c[4][3];
    for (int32_t i = 0; i < 4; ++i)
    {
        // Corners are homogeneous (x, y, w). Where the side's set-up gives a positive value, the
        // corner moves to the slab's other face; the z thickness in element 2 plays no part.
        const bool move = edges[0][i] * o.x[i] + edges[1][i] * o.y[i] + edges[2][i] * o.w[i] > 0.0f;
        c[i][0] = o.x[i] + (move ? o.thickness[0] : 0.0f);
        c[i][1] = o.y[i] + (move ? o.thickness[1] : 0.0f);
        c[i][2] = o.w[i] + (move ? o.thickness[3] : 0.0f);
    }
    const auto cross = [](const float* u, const float* v, float* w)
    {
        w[0] = u[1] * v[2] - u[2] * v[1];
        w[1] = u[2] * v[0] - u[0] * v[2];
        w[2] = u[0] * v[1] - u[1] * v[0];
    };
    float k[3];
    // The cross product of two homogeneous corners is the line through them. Its product with the
    // third corner tells the winding; zero means a degenerate quad, for which no face is returned
    // and nothing is drawn.
    cross(c[0], c[1], k);
    const float orientation = k[0] * c[2][0] + k[1] * c[2][1] + k[2] * c[2][2];
    if (orientation == 0.0f)
        return 0;
    // Flips the edges of a quad wound the other way, so that inside is positive for both windings.
    const float sign = orientation > 0 ? 1.0f : -1.0f;
    PeerFace& face = faces[0];
    for (int32_t i = 0; i < 4; ++i)
    {
        cross(c[i], c[(i + 1) % 4], k);
        // Pixel px has clip position px / 32 - 1. Substituting that divides a and b by 32 and
        // moves -k[0] - k[1] into the constant.
        face.a[i] = sign * k[0] / 32.0f;
        face.b[i] = sign * k[1] / 32.0f;
        // The added term pushes each edge out by half a pixel per axis, so a pixel that the edge
        // only touches passes at its centre. With a = 1, b = 0 and an edge at x = 10, c goes from
        // -10 to -9.5 and pixel 9, centre 9.5, gives exactly 0 and is kept.
        face.c[i] = sign * (k[2] - k[0] - k[1]) + 0.5f * (std::fabs(face.a[i]) + std::fabs(face.b[i]));
    }
    return 1;
}

void PeerRasterize(uint32_t* words, const uint32_t* source, const BenchOpening& o)
{
    PeerFace faces[1];
    const int32_t count = PeerFaces(o.opening, Edges().sides[o.side], faces);
    for (int32_t y = o.rect[1]; y < o.rect[3]; ++y)
        for (int32_t x = o.rect[0]; x < o.rect[2]; ++x)
        {
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            bool inside = false;
            for (int32_t f = 0; f < count && !inside; ++f)
            {
                bool all = true;
                for (int32_t i = 0; i < 4 && all; ++i)
                    all = faces[f].a[i] * px + faces[f].b[i] * py + faces[f].c[i] >= 0.0f;
                inside = all;
            }
            if (inside)
            {
                // A word holds 8 by 4 pixels and a raster row has 8 words. Pixel (19, 9) is in
                // word 2 * 8 + 2 = 18 at position (3, 1) within it.
                const uint32_t bit = 1u << CoverageLayout::PixelBit(x % 8, y % 4);
                const int32_t w = (y / 4) * 8 + x / 8;
                // Only pixels set in the source pass through, and bits already in the target stay.
                words[w] |= source[w] & bit;
            }
        }
}

void BM_RasterizePortal(benchmark::State& state)
{
    const auto& openings = Openings();
    // 128 words of 32 pixels make the 64 by 64 raster, 8 words across and 16 down; a full source
    // lets every covered pixel through.
    std::vector<uint32_t> source(128, 0xFFFFFFFFu), target(128, 0u);
    CoverageRegion sourceRegion{0, 0, 8, 16, source.data()};
    CoverageRegion targetRegion{0, 0, 8, 16, target.data()};
    const BenchEdges& edges = Edges();
    size_t i = 0;
    for (auto _ : state)
    {
        const BenchOpening& o = openings[i++ % openings.size()];
        // i has already advanced, so the clear comes before every 64th opening. The other raster
        // loops do the same, which keeps its small share of the time equal.
        if ((i & 63) == 0)
            std::fill(target.begin(), target.end(), 0u);
        benchmark::DoNotOptimize(
            RasterizePortal(targetRegion, o.rect, o.opening, edges.sides[o.side], sourceRegion));
    }
    benchmark::DoNotOptimize(target.data());
}
BENCHMARK(BM_RasterizePortal);

// Openings of 11 to 40 blocks, which the size rule steps row by row, each
// strategy forced in turn (0 blocks, 1 rows, 2 super-blocks).
const std::vector<BenchOpening>& MiddleOpenings()
{
    static const std::vector<BenchOpening> middle = []
    {
        std::vector<BenchOpening> kept;
        for (const BenchOpening& o : Openings())
        {
            // Counts the 4-pixel blocks touched, with the start rounded down and the end up:
            // pixels 3 to 13 give 16 / 4 - 0 = 4 columns. Then 4 by 5 = 20 blocks are kept, while
            // 2 by 5 = 10 are not.
            const int32_t columns = (o.rect[2] + 3) / 4 - o.rect[0] / 4,
                          rows = (o.rect[3] + 3) / 4 - o.rect[1] / 4;
            if (columns > 1 && rows > 1 && columns * rows > 10 && columns * rows <= 40)
                kept.push_back(o);
        }
        return kept;
    }();
    return middle;
}

void BM_RasterizePortal_MiddleSizes(benchmark::State& state)
{
    const auto& openings = MiddleOpenings();
    const RasterStrategy strategy = state.range(0) == 0   ? RasterStrategy::Blocks
                                    : state.range(0) == 1 ? RasterStrategy::Rows
                                                          : RasterStrategy::SuperBlocks;
    std::vector<uint32_t> source(128, 0xFFFFFFFFu), target(128, 0u);
    CoverageRegion sourceRegion{0, 0, 8, 16, source.data()};
    CoverageRegion targetRegion{0, 0, 8, 16, target.data()};
    const BenchEdges& edges = Edges();
    size_t i = 0;
    for (auto _ : state)
    {
        const BenchOpening& o = openings[i++ % openings.size()];
        if ((i & 63) == 0)
            std::fill(target.begin(), target.end(), 0u);
        benchmark::DoNotOptimize(
            RasterizePortal(targetRegion, o.rect, o.opening, edges.sides[o.side], sourceRegion, strategy));
    }
    benchmark::DoNotOptimize(target.data());
    // Shows how many openings passed the filter, since the loop cycles through just those.
    state.SetLabel(std::to_string(openings.size()) + " openings");
}
BENCHMARK(BM_RasterizePortal_MiddleSizes)->Arg(0)->Arg(1)->Arg(2);

void BM_RasterizePortal_PeerScalarEdges(benchmark::State& state)
{
    const auto& openings = Openings();
    std::vector<uint32_t> source(128, 0xFFFFFFFFu), target(128, 0u);
    size_t i = 0;
    for (auto _ : state)
    {
        const BenchOpening& o = openings[i++ % openings.size()];
        if ((i & 63) == 0)
            std::fill(target.begin(), target.end(), 0u);
        PeerRasterize(target.data(), source.data(), o);
        // The peer returns nothing, so this makes the compiler treat its writes to memory as
        // observed.
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(target.data());
}
BENCHMARK(BM_RasterizePortal_PeerScalarEdges);

} // namespace
