#include "culling/runtime/Coverage.h"
#include "culling/runtime/CoverageLayout.h"
#include "culling/runtime/PortalProjection.h"
#include "culling/runtime/ViewState.h"
#include "culling/runtime/VisibilityQuery.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

// Rasterising 10^5 random portal openings of 1 to 64 pixels across into a
// coverage raster, against a scalar edge-function rasteriser over the same
// projected openings that tests every pixel of each rectangle against the
// same six faces.

namespace
{

struct BenchOpening
{
    ProjectedOpening opening;
    int32_t rect[4];
};

const std::vector<BenchOpening>& Openings()
{
    static const std::vector<BenchOpening> openings = []
    {
        const float rows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.1f, -1.1f, 0, 0, -1, 0};
        QueryView queryView;
        const float eye[3] = {0, 0, 0};
        queryView.SetMatrix(rows, eye, 0, true);
        ViewState view;
        const float margin[3] = {0, 0, 0};
        view.Build(queryView, margin, 0, 1, 0);
        const int32_t whole[4] = {0, 0, 64, 64};
        std::mt19937 random(4);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::vector<BenchOpening> made;
        while (made.size() < 100000)
        {
            const int32_t side = int32_t(random() % 6), axis = side / 2;
            const float pixels = 1.0f + unit(random) * 63.0f;
            const float extent = pixels * 5.0f / 32.0f;
            const float centre[3] = {(unit(random) - 0.5f) * 6, (unit(random) - 0.5f) * 6, -5.0f};
            float lo[3], hi[3];
            for (int32_t i = 0; i < 3; ++i)
            {
                const float half = i == axis ? extent * 0.02f : extent * 0.5f;
                lo[i] = centre[i] - half;
                hi[i] = centre[i] + half;
            }
            BenchOpening o;
            if (ProjectOpening(lo, hi, side, view, true, whole, o.opening, o.rect))
                made.push_back(o);
        }
        return made;
    }();
    return openings;
}

// The peer: per pixel, the six faces' four edge functions in plain floats.
struct PeerFace
{
    float a[4], b[4], c[4];
};

int32_t PeerFaces(const ProjectedOpening& o, PeerFace* faces)
{
    float c[8][3];
    for (int32_t i = 0; i < 4; ++i)
    {
        c[i][0] = o.x[i];
        c[i][1] = o.y[i];
        c[i][2] = o.w[i];
        c[i + 4][0] = o.x[i] + o.thickness[0];
        c[i + 4][1] = o.y[i] + o.thickness[1];
        c[i + 4][2] = o.w[i] + o.thickness[3];
    }
    const int32_t order[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    int32_t count = 0;
    for (const auto& f : order)
    {
        const float* p[4] = {c[f[0]], c[f[1]], c[f[2]], c[f[3]]};
        float k[3];
        const auto cross = [](const float* u, const float* v, float* w)
        {
            w[0] = u[1] * v[2] - u[2] * v[1];
            w[1] = u[2] * v[0] - u[0] * v[2];
            w[2] = u[0] * v[1] - u[1] * v[0];
        };
        cross(p[0], p[1], k);
        const float orientation = k[0] * p[2][0] + k[1] * p[2][1] + k[2] * p[2][2];
        if (orientation == 0.0f)
            continue;
        const float sign = orientation > 0 ? 1.0f : -1.0f;
        PeerFace& face = faces[count++];
        for (int32_t i = 0; i < 4; ++i)
        {
            cross(p[i], p[(i + 1) % 4], k);
            face.a[i] = sign * k[0] / 32.0f;
            face.b[i] = sign * k[1] / 32.0f;
            face.c[i] = sign * (k[2] - k[0] - k[1]) + 0.5f * (std::fabs(face.a[i]) + std::fabs(face.b[i]));
        }
    }
    return count;
}

void PeerRasterize(uint32_t* words, const uint32_t* source, const BenchOpening& o)
{
    PeerFace faces[6];
    const int32_t count = PeerFaces(o.opening, faces);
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
                const uint32_t bit = 1u << CoverageLayout::PixelBit(x % 8, y % 4);
                const int32_t w = (y / 4) * 8 + x / 8;
                words[w] |= source[w] & bit;
            }
        }
}

void BM_RasterizePortal(benchmark::State& state)
{
    const auto& openings = Openings();
    std::vector<uint32_t> source(128, 0xFFFFFFFFu), target(128, 0u);
    CoverageRegion sourceRegion{0, 0, 8, 16, source.data()};
    CoverageRegion targetRegion{0, 0, 8, 16, target.data()};
    size_t i = 0;
    for (auto _ : state)
    {
        const BenchOpening& o = openings[i++ % openings.size()];
        if ((i & 63) == 0)
            std::fill(target.begin(), target.end(), 0u);
        benchmark::DoNotOptimize(RasterizePortal(targetRegion, o.rect, o.opening, sourceRegion));
    }
    benchmark::DoNotOptimize(target.data());
}
BENCHMARK(BM_RasterizePortal);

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
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(target.data());
}
BENCHMARK(BM_RasterizePortal_PeerScalarEdges);

} // namespace
