#include "terrain/StitchStripCache.h"

#include "core/log/LogMessage.h"
#include "math/TriangleStripBuilder.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace
{

StitchStripRecord* g_Records = nullptr;
// A mask whose build was tried: a failed one stays empty rather than being tried every draw.
bool g_Tried[kStitchMaskCount] = {};

constexpr uint32_t V(int32_t a, int32_t b)
{
    return uint32_t(a * 17 + b);
}

struct Point
{
    int32_t a, b;
};

Point PointOf(uint32_t v)
{
    return {int32_t(v / 17), int32_t(v % 17)};
}

// Appends the triangle with negative signed area in (a, b): the winding of
// the plain cells.
void AppendTurned(DynamicArray<uint32_t>& out, uint32_t v0, uint32_t v1, uint32_t v2)
{
    const Point p0 = PointOf(v0), p1 = PointOf(v1), p2 = PointOf(v2);
    const int32_t area = (p1.a - p0.a) * (p2.b - p0.b) - (p1.b - p0.b) * (p2.a - p0.a);
    out.PushBack(v0);
    out.PushBack(area > 0 ? v2 : v1);
    out.PushBack(area > 0 ? v1 : v2);
}

// The outer and inner vertex k of an edge (bit 1, 2, 4 or 8).
uint32_t Outer(int32_t edge, int32_t k)
{
    switch (edge)
    {
    case 1:
        return V(0, k);
    case 2:
        return V(16, k);
    case 4:
        return V(k, 16);
    default:
        return V(k, 0);
    }
}

uint32_t Inner(int32_t edge, int32_t k)
{
    switch (edge)
    {
    case 1:
        return V(1, k);
    case 2:
        return V(15, k);
    case 4:
        return V(k, 15);
    default:
        return V(k, 1);
    }
}

void EnsureRecords()
{
    if (!g_Records)
        CreateStitchStripCache();
}

} // namespace

void BuildStitchTriangles(int32_t mask, DynamicArray<uint32_t>& out)
{
    mask &= kFullStitchMask;
    out.SetLabel(kStitchStripCategory);
    out.ResizeUninitialized(0);
    out.Reserve(uint32_t(kMaxStitchTriangleIndices));
    auto stitched = [mask](int32_t edge) { return (mask & edge) == 0; };
    for (int32_t a = 0; a < 16; ++a)
    {
        for (int32_t b = 0; b < 16; ++b)
        {
            // Cells in the outer ring of a stitched edge belong to that edge.
            if ((a == 0 && stitched(1)) || (a == 15 && stitched(2)) || (b == 15 && stitched(4)) ||
                (b == 0 && stitched(8)))
                continue;
            out.PushBack(V(a, b));
            out.PushBack(V(a, b + 1));
            out.PushBack(V(a + 1, b + 1));
            out.PushBack(V(a, b));
            out.PushBack(V(a + 1, b + 1));
            out.PushBack(V(a + 1, b));
        }
    }
    for (int32_t edge : {1, 2, 4, 8})
    {
        if (!stitched(edge))
            continue;
        // The x edges run from the -z edge to the +z edge, the z edges from -x to +x.
        const int32_t startEdge = edge <= 2 ? 8 : 1;
        const int32_t endEdge = edge <= 2 ? 4 : 2;
        for (int32_t k = 0; k <= 14; k += 2)
        {
            AppendTurned(out, Outer(edge, k), Outer(edge, k + 2), Inner(edge, k + 1));
            // In a corner cell shared with another stitched edge, that edge's
            // large triangle covers the small one's half.
            if (!(k == 0 && stitched(startEdge)))
                AppendTurned(out, Outer(edge, k), Inner(edge, k + 1), Inner(edge, k));
            if (!(k == 14 && stitched(endEdge)))
                AppendTurned(out, Outer(edge, k + 2), Inner(edge, k + 2), Inner(edge, k + 1));
        }
    }
}

bool StoreStitchStrip(int32_t mask, const TriangleStripResult* result)
{
    EnsureRecords();
    mask &= kFullStitchMask;
    StitchStripRecord& record = g_Records[mask];
    g_Tried[mask] = true;
    if (record.indices)
    {
        FreeTagged(record.indices, kStitchStripCategory);
        record = {0, nullptr};
    }
    uint32_t total = 0;
    if (result)
    {
        for (uint32_t s = 0; s < result->stripCount; ++s)
        {
            // Each further strip is joined by repeating the last index and its
            // own first, and once more where it would start at an odd place and
            // so turn the other way.
            if (s > 0 && result->stripLengths[s] > 0)
                total += 2 + ((total + 2) & 1);
            total += result->stripLengths[s];
        }
    }
    if (!result || total == 0)
    {
        char text[128];
        std::snprintf(text, sizeof(text), "The triangle strip of terrain stitch mask %d could not be built",
                      mask);
        LogMessage(text, 0, __FILE__, kStitchStripFailedLine, 1, nullptr);
        return false;
    }
    auto* indices = static_cast<uint16_t*>(
        AllocateTagged(total * uint32_t(sizeof(uint16_t)), kStitchStripCategory, 16, __FILE__, __LINE__));
    uint32_t written = 0;
    const uint32_t* source = result->stripIndices;
    for (uint32_t s = 0; s < result->stripCount; ++s)
    {
        const uint32_t length = result->stripLengths[s];
        if (length == 0)
            continue;
        if (written > 0)
        {
            const uint16_t last = indices[written - 1];
            indices[written++] = last;
            indices[written++] = uint16_t(source[0]);
            if (written & 1)
                indices[written++] = uint16_t(source[0]);
        }
        for (uint32_t i = 0; i < length; ++i)
            indices[written++] = uint16_t(source[i]);
        source += length;
    }
    record = {int32_t(written), indices};
    return true;
}

const StitchStripRecord& GetStitchStrip(int32_t mask)
{
    EnsureRecords();
    mask &= kFullStitchMask;
    StitchStripRecord& record = g_Records[mask];
    if (record.indices || g_Tried[mask])
        return record;
    DynamicArray<uint32_t> triangles(kStitchStripCategory);
    BuildStitchTriangles(mask, triangles);
    TriangleStripBuilder builder;
    TriangleStripResult result{};
    const bool built =
        builder.Init(triangles.size() / 3, nullptr, triangles.data()) && builder.BuildStrips(result);
    StoreStitchStrip(mask, built ? &result : nullptr);
    return record;
}

void CreateStitchStripCache(void*)
{
    if (g_Records)
        return;
    g_Records =
        static_cast<StitchStripRecord*>(AllocateTagged(uint32_t(sizeof(StitchStripRecord) * kStitchMaskCount),
                                                       kStitchRecordCategory, 16, __FILE__, __LINE__));
    for (int32_t m = 0; m < kStitchMaskCount; ++m)
    {
        g_Records[m] = {0, nullptr};
        g_Tried[m] = false;
    }
}

void DestroyStitchStripCache(void*)
{
    if (!g_Records)
        return;
    for (int32_t m = 0; m < kStitchMaskCount; ++m)
        FreeTagged(g_Records[m].indices, kStitchStripCategory);
    FreeTagged(g_Records, kStitchRecordCategory);
    g_Records = nullptr;
}

bool IsStitchStripCacheCreated()
{
    return g_Records != nullptr;
}
