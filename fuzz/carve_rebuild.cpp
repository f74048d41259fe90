// The carve job on shapes from outside data over valid tiles from the tile
// writer: boxes and capsules of zero, huge and mixed extents, upright, tilted
// and lying. Whatever the shapes, the job ends with a known status, and a new
// blob parses and passes the tile checks.
#include "FuzzSupport.h"
#include "navigation/CarvedTileRebuild.h"
#include "navigation/DetourAlloc.h"
#include "navigation/DetourTileWriter.h"
#include "navigation/TilePolyMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// Used both to build the tile and as the rebuild's tile size, so the two agree.
constexpr float kFuzzTileSize = 8.0f;
// FuzzShape reads offsets 0 to 8 of each record, so this must not drop below 9.
constexpr size_t kFuzzShapeBytes = 12;
constexpr size_t kFuzzMaxShapes = 16;

// Grid tiles wound as built tiles are; one of them with walls inside.
std::vector<uint8_t> FuzzCarveTile(uint8_t choice)
{
    // The bit fields of choice overlap, so the settings are not independent. For example, 0x0A
    // gives 3 cells a side and blocks entries 0, 3 and 6 of 9.
    const int cells = 1 + (choice & 7);
    std::vector<uint8_t> blocked(size_t(cells * cells), 0);
    for (size_t i = 0; i < blocked.size(); i += 3)
        blocked[i] = (choice & 8) ? 1 : 0;
    dtTileDescription tile = dtMakeGridTile(choice >> 6, 0, kFuzzTileSize, cells, float(choice >> 4 & 3), choice & 3, 1,
                                            (choice & 16) != 0, &blocked);
    for (dtPoly& p : tile.polys)
    {
        // Corners 0,1,2,3 become 0,3,2,1, which flips the winding. Edge i starts at corner i, so
        // old edge 3 is now edge 0, and reversing the neighbours keeps each with its own edge.
        std::swap(p.verts[1], p.verts[3]);
        std::reverse(p.neis, p.neis + 4);
    }
    return dtWriteTile(tile);
}

// Bytes 16 to 240 give 0.5 to 7.5; larger ones give about 2.4e8 and up.
float FuzzExtent(uint8_t b)
{
    // Zero, small, ordinary and huge.
    if (b < 16)
        return 0.0f;
    if (b > 240)
        return float(b) * 1.0e6f;
    return float(b) / 32.0f;
}

CarveShape FuzzShape(const uint8_t* b, const Vector3& origin)
{
    CarveShape s{};
    s.kind = b[0] % 3;
    s.centre = origin + Vector3(float(b[1]) / 16.0f - 4.0f, float(int8_t(b[2])) / 16.0f, float(b[3]) / 16.0f - 4.0f);
    s.extents = Vector3(FuzzExtent(b[4]), FuzzExtent(b[5]), FuzzExtent(b[6]));
    if (s.kind == kCarveShapeCapsule)
        s.extents.z = s.extents.x;
    const float yaw = float(b[7]) * (6.2831853f / 256.0f);
    // With the high bit set the tilt is an exact multiple of 45 degrees, so 0x82 lies flat;
    // otherwise it sweeps from 0 to just under 180.
    const float tilt = (b[8] & 0x80) ? 1.5707963f * float(b[8] & 3) / 2.0f : float(b[8]) * (3.1415926f / 128.0f);
    const Vector3 y(std::sin(tilt) * std::cos(yaw), std::cos(tilt), std::sin(tilt) * std::sin(yaw));
    // The product vanishes when y runs along world Z, as with b[7] = 64 and b[8] = 0x82. World X
    // then takes over, so the division below never meets a near-zero length.
    Vector3 x = Cross(y, Vector3(0.0f, 0.0f, 1.0f));
    if (x.Magnitude() < 1.0e-3f)
        x = Cross(y, Vector3(1.0f, 0.0f, 0.0f));
    x = x / x.Magnitude();
    s.axisX = x;
    s.axisY = y;
    s.axisZ = Cross(x, y);
    const Vector3 e = s.extents;
    // Half-size of the world-aligned box around the turned one. Extents (1, 2, 3) at 90 degrees
    // tilt and zero yaw reach (2, 1, 3).
    const Vector3 reach(std::fabs(x.x) * e.x + std::fabs(y.x) * e.y + std::fabs(s.axisZ.x) * e.z,
                        std::fabs(x.y) * e.x + std::fabs(y.y) * e.y + std::fabs(s.axisZ.y) * e.z,
                        std::fabs(x.z) * e.x + std::fabs(y.z) * e.y + std::fabs(s.axisZ.z) * e.z);
    s.boundsMin = s.centre - reach;
    s.boundsMax = s.centre + reach;
    return s;
}

void CarveRebuild(const uint8_t* data, size_t size)
{
    if (size < 1)
        return;
    const std::vector<uint8_t> tile = FuzzCarveTile(data[0]);
    TileDataView source;
    FUZZ_CHECK(ParseTileData(tile.data(), int32_t(tile.size()), source));
    const Vector3 origin = TileCentre(source);
    std::vector<CarveShape> shapes;
    // Byte 0 chose the tile, so records start at 1 and an incomplete last one is dropped: 25 bytes
    // give two shapes.
    for (size_t at = 1; at + kFuzzShapeBytes <= size && shapes.size() < kFuzzMaxShapes; at += kFuzzShapeBytes)
        shapes.push_back(FuzzShape(data + at, origin));
    uint8_t* out = nullptr;
    int32_t outSize = 0;
    const int32_t status = RebuildCarvedTile(&out, &outSize, tile.data(), int32_t(tile.size()), int32_t(shapes.size()),
                                             shapes.data(), 2.0f, 0.3f, kFuzzTileSize);
    FUZZ_CHECK(status == kTileCarveRebuilt || status == kTileCarveRestoreLoaded);
    // Only a rebuilt status may come with a blob, but it may also come without one.
    FUZZ_CHECK(status == kTileCarveRebuilt || out == nullptr);
    if (!out)
    {
        FUZZ_CHECK(outSize == 0);
        return;
    }
    TileDataView view;
    FUZZ_CHECK(ParseTileData(out, outSize, view));
    FUZZ_CHECK(view.header->bvNodeCount == 0 && view.header->detailMeshCount == view.header->polyCount);
    for (int32_t i = 0; i < view.header->polyCount; ++i)
    {
        const dtPoly& p = view.polys[i];
        FUZZ_CHECK(p.vertCount >= 3 && p.vertCount <= DT_VERTS_PER_POLYGON);
        // Neighbours are one-based, with 0 for none, so polyCount itself is a valid value.
        for (int j = 0; j < p.vertCount; ++j)
            FUZZ_CHECK(p.neis[j] == 0 || (p.neis[j] & DT_EXT_LINK) != 0 || p.neis[j] <= view.header->polyCount);
    }
    dtFree(out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        return true;
    }();
    FUZZ_CHECK(ready);
    CarveRebuild(data, size);
    return 0;
}
