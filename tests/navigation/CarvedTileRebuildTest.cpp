/*
 * Runs whole tile blobs through RebuildCarvedTile and checks the status, the returned blob and the
 * memory left behind. Grid tiles are written, obstacles are described as CarveShape values, and
 * Carve passes both on with fixed agent sizes. A returned blob belongs to the caller, who frees it
 * with dtFree or hands it to a dtNavMesh. Further tests look at single stages: building volumes
 * around boxes and capsules, simplifying and offsetting outlines, and snapping new vertices to the
 * detail height.
 */
#include "navigation/CarvedTileRebuild.h"

#include "core/memory/MemoryManager.h"
#include "navigation/CarveDetail.h"
#include "navigation/CarvedTileOutput.h"
#include "navigation/DetourAlloc.h"
#include "navigation/DetourNavMesh.h"
#include "navigation/ObstacleGeometry.h"
#include "navigation/TilePolyMesh.h"

#include "CarveTileSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{

constexpr float kRebuildTileSize = 8.0f;
constexpr float kRebuildAgentHeight = 2.0f;
constexpr float kRebuildAgentRadius = 0.25f;

// The extents are half sizes, as the bounds show: centre 4 with extent 1 covers 3..5.
CarveShape MakeCarveBox(const Vector3& centre, const Vector3& extents)
{
    CarveShape shape{};
    shape.kind = kCarveShapeBox;
    shape.centre = centre;
    shape.extents = extents;
    shape.axisX = Vector3(1, 0, 0);
    shape.axisY = Vector3(0, 1, 0);
    shape.axisZ = Vector3(0, 0, 1);
    shape.boundsMin = centre - extents;
    shape.boundsMax = centre + extents;
    return shape;
}

// A shape turned by the rotation whose columns are the axes; bounds from its corners.
CarveShape TurnShape(CarveShape shape, const Vector3& x, const Vector3& y, const Vector3& z)
{
    shape.axisX = x;
    shape.axisY = y;
    shape.axisZ = z;
    Vector3 corners[kBoxCornerCount];
    // A capsule is boxed by its radius in x and z and its half height in y; its extents.z is not
    // read. The bounds have to be recomputed after turning: a box of half size 1 turned by 45°
    // reaches about 1.41 along x instead of 1.
    const Vector3 e = shape.kind == kCarveShapeBox ? shape.extents
                                                  : Vector3(shape.extents.x, shape.extents.y, shape.extents.x);
    BoxCorners(corners, shape.centre, e, x, y, z);
    shape.boundsMin = shape.boundsMax = corners[0];
    for (const Vector3& c : corners)
    {
        shape.boundsMin = Vector3(std::min(shape.boundsMin.x, c.x), std::min(shape.boundsMin.y, c.y),
                                  std::min(shape.boundsMin.z, c.z));
        shape.boundsMax = Vector3(std::max(shape.boundsMax.x, c.x), std::max(shape.boundsMax.y, c.y),
                                  std::max(shape.boundsMax.z, c.z));
    }
    return shape;
}

struct CarveResult
{
    int32_t status;
    uint8_t* data;
    int32_t size;
};

CarveResult Carve(const std::vector<uint8_t>& blob, const std::vector<CarveShape>& shapes)
{
    CarveResult r{};
    r.status = RebuildCarvedTile(&r.data, &r.size, blob.data(), int32_t(blob.size()), int32_t(shapes.size()),
                                 shapes.data(), kRebuildAgentHeight, kRebuildAgentRadius, kRebuildTileSize);
    return r;
}

bool InsideVolume(const CarveVolume& volume, const Vector3& p, float slack)
{
    // The volume is the intersection of its planes' inner sides, with positive distances outside.
    // A volume without planes would contain every point.
    for (const Plane& plane : volume)
        if (plane.GetDistanceToPoint(p) > slack)
            return false;
    return true;
}

} // namespace

TEST(CarvedTileRebuild, StatusesWithoutACut)
{
    std::vector<uint8_t> blob = WriteCarveGridTile(0, 0, kRebuildTileSize, 4);
    // Starting from values that are neither null nor zero shows that the call itself clears its
    // outputs.
    uint8_t* data = reinterpret_cast<uint8_t*>(1);
    int32_t size = 7;
    // No shapes: the blob is not even read.
    EXPECT_EQ(RebuildCarvedTile(&data, &size, nullptr, 0, 0, nullptr, 2, 0.25f, 8), kTileCarveRestoreLoaded);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0);
    std::vector<uint8_t> bad = blob;
    // The header is checked before anything is cut: damage to its first byte, or a single bit in
    // its second word, makes the rebuild fail.
    bad[0] ^= 0xFF;
    const CarveShape middle = MakeCarveBox(Vector3(4, 0, 4), Vector3(1, 1, 1));
    EXPECT_EQ(Carve(bad, {middle}).status, kTileCarveFailed);
    bad = blob;
    bad[4] ^= 0x01;
    EXPECT_EQ(Carve(bad, {middle}).status, kTileCarveFailed);
    CarveShape other = middle;
    other.kind = 2;
    const CarveShape beside = MakeCarveBox(Vector3(20, 0, 4), Vector3(1, 1, 1));
    const CarveShape flat = MakeCarveBox(Vector3(4, 0, 4), Vector3(0, 0, 0));
    // An unhandled kind, a box at x 19..21 beside the 0..8 tile and a box without size leave the
    // loaded tile as it is. That is reported differently from a failure.
    for (const CarveShape& shape : {other, beside, flat})
    {
        const CarveResult r = Carve(blob, {shape});
        EXPECT_EQ(r.status, kTileCarveRestoreLoaded);
        EXPECT_EQ(r.data, nullptr);
    }
    // Everything cut away: rebuilt with nothing.
    const CarveResult all = Carve(blob, {MakeCarveBox(Vector3(4, 0, 4), Vector3(6, 1, 6))});
    // The box covers -2..10, more than the whole tile. The status alone does not promise a blob,
    // so a caller has to look at the data as well.
    EXPECT_EQ(all.status, kTileCarveRebuilt);
    EXPECT_EQ(all.data, nullptr);
    EXPECT_EQ(all.size, 0);
}

TEST(CarvedTileRebuild, CarvedBlobParsesAndKeepsUntouchedDetail)
{
    const uint8_t kArea = 3;
    dtTileDescription tile = MakeCarveGridTile(0, 0, kRebuildTileSize, 4);
    for (dtPoly& p : tile.polys)
        p.area = kArea;
    std::vector<uint8_t> blob = dtWriteTile(tile);
    TileDataView source;
    ASSERT_TRUE(ParseTileData(blob.data(), int32_t(blob.size()), source));
    ASSERT_GT(source.header->bvNodeCount, 0);
    // A box over the middle of cell (1, 1), which spans 2..4 in x and z.
    const CarveResult r = Carve(blob, {MakeCarveBox(Vector3(3, 0, 3), Vector3(0.4f, 1, 0.4f))});
    // The box covers 2.6..3.4; grown by the radius 0.25 it reaches 2.35..3.65 and stays inside its
    // cell, so the other 15 cells are not cut.
    ASSERT_EQ(r.status, kTileCarveRebuilt);
    ASSERT_NE(r.data, nullptr);
    TileDataView view;
    ASSERT_TRUE(ParseTileData(r.data, r.size, view));
    const dtMeshHeader& h = *view.header;
    EXPECT_EQ(h.bvNodeCount, 0);
    EXPECT_EQ(h.detailMeshCount, h.polyCount);
    EXPECT_GT(h.polyCount, source.header->polyCount);
    EXPECT_EQ(std::memcmp(&h.x, &source.header->x, 12), 0); // tile x, y and the word at 16
    EXPECT_EQ(h.bvQuantFactor, source.header->bvQuantFactor);
    int32_t untouched = 0, fans = 0;
    for (int32_t i = 0; i < h.polyCount; ++i)
    {
        const dtPoly& p = view.polys[i];
        EXPECT_EQ(p.area, kArea);
        // The flags are derived from the area: area 3 gives 1 << 3 = 8.
        EXPECT_EQ(p.flags, 1u << kArea);
        for (int j = p.vertCount; j < DT_VERTS_PER_POLYGON; ++j)
            EXPECT_EQ(p.verts[j], 0);
        const dtPolyDetail& d = view.detailMeshes[i];
        const uint16_t* tris = view.detailTris + size_t(d.triBase) * 4;
        // Cell corners far from the box keep the source's two triangles exactly.
        Vector3 lo = view.verts[p.verts[0]];
        for (int j = 1; j < p.vertCount; ++j)
            lo = Vector3(std::min(lo.x, view.verts[p.verts[j]].x), 0, std::min(lo.z, view.verts[p.verts[j]].z));
        // Pieces of the cut cell have their lowest corner below 4 in both x and z, so a quad
        // starting at 4 or beyond must come from a cell the box never reached.
        if (p.vertCount == 4 && (lo.x >= 4.0f || lo.z >= 4.0f))
        {
            ++untouched;
            EXPECT_EQ(d.triCount, 2);
            // 16 bytes are two triangles of four 16-bit values. Comparing with the source's first
            // cell is enough because the indices are local to a polygon and the grid cells are
            // alike.
            EXPECT_EQ(std::memcmp(tris, source.detailTris, 16), 0);
        }
        if (d.vertCount == 0 && p.vertCount == 3)
        {
            ++fans;
            EXPECT_EQ(d.triCount, 1);
            EXPECT_EQ(tris[3], 0x15);
        }
    }
    EXPECT_GT(untouched, 0);
    EXPECT_GT(fans + untouched, 0);
    // The tile mesh takes the blob over and frees it with its own allocator.
    dtNavMesh mesh;
    const dtNavMeshParams params = {kRebuildTileSize, 2.0f, kRebuildAgentRadius, 1.0f, 0.25f};
    ASSERT_EQ(mesh.init(params), DT_SUCCESS);
    // DT_TILE_FREE_DATA passes ownership on, so there is no dtFree here; a second one would free
    // the blob twice.
    EXPECT_EQ(mesh.addTile(r.data, r.size, DT_TILE_FREE_DATA, 1), DT_SUCCESS);
}

TEST(CarvedTileRebuild, AnAreaPastTheFlagBitsGetsNoFlags)
{
    dtTileDescription tile = MakeCarveGridTile(0, 0, kRebuildTileSize, 2);
    for (dtPoly& p : tile.polys)
        p.area = 40;
    std::vector<uint8_t> blob = dtWriteTile(tile);
    const CarveResult r = Carve(blob, {MakeCarveBox(Vector3(2, 0, 2), Vector3(0.5f, 1, 0.5f))});
    ASSERT_EQ(r.status, kTileCarveRebuilt);
    TileDataView view;
    ASSERT_TRUE(ParseTileData(r.data, r.size, view));
    // Detour keeps the flags in 16 bits, so a bit for area 40 has no place and the result is 0,
    // for kept and new polygons alike.
    for (int32_t i = 0; i < view.header->polyCount; ++i)
        EXPECT_EQ(view.polys[i].flags, 0u);
    dtFree(r.data);
}

TEST(CarvedTileRebuild, CapsuleVolumesGetCapsByTilt)
{
    CarveShape capsule = MakeCarveBox(Vector3(0, 0, 0), Vector3(0.5f, 1.5f, 0.5f));
    capsule.kind = kCarveShapeCapsule;
    Vector3 points[kCapsuleSamplePoints];
    CapsuleSamplePoints(points, capsule, Vector3());
    // Half height 1.5 less radius 0.5 leaves a half segment of 1. The last sample point is the
    // upper pole, the enlarged radius above the segment's end.
    EXPECT_FLOAT_EQ(points[kCapsuleSamplePoints - 1].y, 1.0f + 0.5f * kCapsuleRingEnlargement);
    CarveVolume volume(MemoryCategory::Temporary);
    ASSERT_TRUE(BuildCapsuleVolume(volume, capsule, Vector3(), kRebuildAgentHeight, kRebuildAgentRadius));
    // The upright capsule gets 8 sides and the two horizontal caps, with no extra caps along its
    // axis.
    EXPECT_EQ(volume.size(), 8u + 2u);
    const CarveShape lying = TurnShape(capsule, Vector3(0, 1, 0), Vector3(1, 0, 0), Vector3(0, 0, -1));
    ASSERT_TRUE(BuildCapsuleVolume(volume, lying, Vector3(), kRebuildAgentHeight, kRebuildAgentRadius));
    EXPECT_GE(volume.size(), 4u + 2u);
    const Plane& top = volume[volume.size() - 1];
    EXPECT_EQ(top.m_Normal.y, 1.0f);
    // A long bar leaning at 45°: axis caps along the tilted axis, then the horizontal ones.
    const Vector3 lean = Normalize(Vector3(1, 1, 0));
    const CarveShape bar = TurnShape(MakeCarveBox(Vector3(), Vector3(2, 0.1f, 0.1f)), lean,
                                     Normalize(Vector3(-1, 1, 0)), Vector3(0, 0, 1));
    ASSERT_TRUE(BuildBoxVolume(volume, bar, Vector3(), kRebuildAgentHeight, kRebuildAgentRadius));
    // At least three sides plus four caps make 7, which also keeps the index n − 4 below in range.
    // The horizontal caps come last, down before up, and the opposed pair along the bar's axis
    // sits right in front of them.
    ASSERT_GE(volume.size(), 7u);
    const uint32_t n = volume.size();
    EXPECT_EQ(volume[n - 2].m_Normal.y, -1.0f);
    EXPECT_EQ(volume[n - 1].m_Normal.y, 1.0f);
    EXPECT_LT(std::fabs(volume[n - 3].m_Normal.y), kCarveTiltCosine);
    EXPECT_NEAR(volume[n - 3].m_Normal.y, -volume[n - 4].m_Normal.y, 1e-6f);
    volume.Free();
}

TEST(CarvedTileRebuild, VolumesHoldTheObstacleGrownByTheAgentRadius)
{
    // A fixed seed, so every run draws the same shapes and a failing trial number can be run
    // again.
    std::mt19937 random(271);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), size(0.05f, 2.0f);
    CarveVolume volume(MemoryCategory::Temporary);
    for (int trial = 0; trial < 300; ++trial)
    {
        // Kind goes by trial % 2 and orientation by trial % 3, so the 300 trials cover all six
        // combinations 50 times each.
        const bool box = trial % 2 == 0;
        CarveShape shape = MakeCarveBox(Vector3(unit(random), unit(random), unit(random)),
                                        Vector3(size(random), size(random), size(random)));
        if (!box)
        {
            shape.kind = kCarveShapeCapsule;
            shape.extents.z = shape.extents.x;
        }
        // Upright, tilted and lying: a random rotation, or one about x by 90°.
        Vector3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
        if (trial % 3 == 1)
        {
            const float a = unit(random) * 3.14159f, b = unit(random) * 1.5f;
            // The tilt b stays within 1.5 radians, so cos(b) is at least about 0.07 and y never
            // lines up with the z axis. Otherwise the cross product below would be zero and could
            // not be normalised.
            y = Vector3(std::sin(b) * std::cos(a), std::cos(b), std::sin(b) * std::sin(a));
            x = Normalize(Cross(y, Vector3(0, 0, 1)));
            z = Cross(x, y);
        }
        else if (trial % 3 == 2)
        {
            y = Vector3(0, 0, 1);
            z = Vector3(0, -1, 0);
        }
        shape = TurnShape(shape, x, y, z);
        const bool built = box ? BuildBoxVolume(volume, shape, Vector3(), kRebuildAgentHeight, kRebuildAgentRadius)
                               : BuildCapsuleVolume(volume, shape, Vector3(), kRebuildAgentHeight, kRebuildAgentRadius);
        ASSERT_TRUE(built);
        float r = 0.0f, h = 0.0f;
        if (!box)
            CapsuleRadiusAndHalfSegment(r, h, shape.extents);
        for (int sample = 0; sample < 200; ++sample)
        {
            // A point on the obstacle's surface.
            Vector3 local(unit(random), unit(random), unit(random));
            Vector3 p;
            if (box)
            {
                // Forcing one coordinate to ±1 puts the point on a face across the x axis; the
                // other two stay anywhere on that face.
                local.x = sample % 2 ? 1.0f : -1.0f;
                p = shape.centre + x * (local.x * shape.extents.x) + y * (local.y * shape.extents.y) +
                    z * (local.z * shape.extents.z);
            }
            else
            {
                // The small shift in z keeps a draw of three zeros from being normalised as a zero
                // vector.
                const Vector3 dir = Normalize(local + Vector3(0, 0, 1e-3f));
                // Drawing beyond the segment and clamping gathers samples at its ends, where the
                // round caps are. With h = 1 and r = 0.5 a third of the draws land there.
                const float along = std::clamp(unit(random) * (h + r), -h, h);
                p = shape.centre + y * along + (x * dir.x + y * dir.y + z * dir.z) * r;
            }
            // Simplifying the outline may cut a little off it, in proportion to the agent radius,
            // so that much is allowed on top of rounding.
            const float slack = 1e-4f + kRebuildAgentRadius * kCarveSimplifyFactor;
            ASSERT_TRUE(InsideVolume(volume, p, slack)) << trial << " " << sample;
            // Grown sideways by the agent radius: inside every side plane.
            const float angle = unit(random) * 3.14159f;
            const Vector3 grown = p + Vector3(std::cos(angle), 0, std::sin(angle)) * kRebuildAgentRadius;
            for (const Plane& plane : volume)
            {
                // Side planes have a normal without any y part. Caps are skipped because a
                // sideways step may well cross a tilted one.
                if (plane.m_Normal.y == 0.0f)
                {
                    ASSERT_LE(plane.GetDistanceToPoint(grown), slack) << trial << " " << sample;
                }
            }
        }
    }
    volume.Free();
}

TEST(CarvedTileRebuild, OutlineSimplifyAndOffset)
{
    DynamicArray<Vector2> outline(MemoryCategory::Temporary), grown(MemoryCategory::Temporary);
    for (const Vector2& p : {Vector2(0, 0), Vector2(0, 1), Vector2(0.0f, 2), Vector2(2, 2), Vector2(2, 0)})
        outline.PushBack(p);
    // The point (0, 1) lies on the line between its neighbours and goes, which leaves the four
    // corners of the square.
    SimplifyPolygon2D(outline, 0.01f);
    EXPECT_EQ(outline.size(), 4u);
    DynamicArray<Vector2> line(MemoryCategory::Temporary);
    for (const Vector2& p : {Vector2(0, 0), Vector2(1, 0), Vector2(2, 0)})
        line.PushBack(p);
    SimplifyPolygon2D(line, 0.5f);
    // The middle point goes: what is left is a segment, which the offset
    // grows into a strip and a hull outline treats as cutting nothing.
    ASSERT_EQ(line.size(), 2u);
    EXPECT_FLOAT_EQ(line[0].x, 0.0f);
    EXPECT_FLOAT_EQ(line[1].x, 2.0f);
    DynamicArray<Vector2> strip(MemoryCategory::Temporary);
    OffsetPolygon2D(strip, line, 0.5f);
    EXPECT_EQ(strip.size(), 4u);
    strip.Free();
    // A square grows by mitres; a sliver's sharp corners give two points each.
    OffsetPolygon2D(grown, outline, 0.5f);
    ASSERT_EQ(grown.size(), 4u);
    // Both edges that meet at (0, 0) move out by 0.5, so their crossing lands at (-0.5, -0.5).
    EXPECT_FLOAT_EQ(grown[0].x, -0.5f);
    EXPECT_FLOAT_EQ(grown[0].y, -0.5f);
    DynamicArray<Vector2> sliver(MemoryCategory::Temporary);
    for (const Vector2& p : {Vector2(0, 0), Vector2(5, 0.1f), Vector2(10, 0)})
        sliver.PushBack(p);
    OffsetPolygon2D(grown, sliver, 0.5f);
    // Two points for each sharp end and one for the flat middle corner: 2 + 1 + 2 = 5. The four
    // points of the earlier result are replaced, not added to.
    EXPECT_EQ(grown.size(), 5u);
    EXPECT_LE(grown.size(), 2 * sliver.size());
    outline.Free();
    grown.Free();
    line.Free();
    sliver.Free();
}

TEST(CarvedTileRebuild, SnappingTakesTheNearestEdgeHeightOutsideTheDetail)
{
    TileDetailCopy copy;
    for (const Vector3& v : {Vector3(0, 1, 0), Vector3(0, 1, 2), Vector3(2, 3, 0)})
        copy.verts.PushBack(v);
    for (uint16_t v : {0, 1, 2, 0})
        copy.tris.PushBack(v);
    copy.ranges.PushBack(PolyDetailRange{0, 3, 0, 1, 0, 0});
    TilePolyMesh mesh;
    mesh.Init(0.01f);
    // x and z never change; the vertex beyond x = 0 takes the edge's height 1.
    for (const Vector3& v : {Vector3(-0.05f, 9, 1), Vector3(0.5f, 9, 0.5f), Vector3(1, 9, 0), Vector3(7, 5, 7)})
        mesh.AddVertex(v);
    const uint16_t tri[3] = {0, 1, 2};
    ASSERT_TRUE(mesh.AddPolygon(tri, 0, 3));
    // Snapping passes over polygons that are not marked rebuilt, so the flag is set by hand.
    mesh.polys[0].rebuilt = 1;
    SnapVerticesToDetail(mesh, copy);
    // The detail triangle rises as y = 1 + x, hence 1.5 at x = 0.5 and 2 at x = 1. The first
    // vertex is outside, and its nearest edge point (0, 1) in xz has height 1. Starting at 9 makes
    // a vertex that was missed stand out.
    EXPECT_FLOAT_EQ(mesh.verts[0].y, 1.0f);
    EXPECT_FLOAT_EQ(mesh.verts[0].x, -0.05f);
    EXPECT_FLOAT_EQ(mesh.verts[1].y, 1.5f);
    EXPECT_FLOAT_EQ(mesh.verts[2].y, 2.0f);
    EXPECT_FLOAT_EQ(mesh.verts[3].y, 5.0f); // in no rebuilt polygon
    mesh.Release();
    copy.Release();
}

TEST(CarvedTileRebuild, OnlyTheBlobOutlivesTheCall)
{
    std::vector<uint8_t> blob = WriteCarveGridTile(0, 0, kRebuildTileSize, 8);
    BaseAllocator* temporary = GetMemoryManager()->GetAllocator(MemoryCategory::Temporary);
    ASSERT_NE(temporary, nullptr);
    // Taken after the source tile is written, so the difference covers the rebuild alone.
    const uint32_t before = temporary->GetAllocatedMemorySize();
    const CarveResult r = Carve(blob, {MakeCarveBox(Vector3(3, 0, 3), Vector3(1, 1, 0.3f)),
                                       TurnShape(MakeCarveBox(Vector3(6, 0, 5), Vector3(0.5f, 1, 0.5f)),
                                                 Normalize(Vector3(1, 0, 1)), Vector3(0, 1, 0),
                                                 Normalize(Vector3(-1, 0, 1)))});
    EXPECT_EQ(r.status, kTileCarveRebuilt);
    TileDataView view;
    EXPECT_TRUE(ParseTileData(r.data, r.size, view));
    // The blob is the tile mesh's to free; once it is, nothing of the call is left.
    dtFree(r.data);
    // Equal sizes mean that every temporary array used for both obstacles has been given back.
    EXPECT_EQ(temporary->GetAllocatedMemorySize(), before);
}

namespace
{

void* RebuildRefuseAlloc(uint32_t)
{
    return nullptr;
}

void* RebuildRefuseRealloc(void*, uint32_t)
{
    return nullptr;
}

// The refusing hooks hand nothing out, so there is nothing to give back.
void RebuildIgnoreFree(void*) {}

} // namespace

TEST(CarvedTileRebuild, ARefusedBlobIsRebuiltWithNothing)
{
    std::vector<uint8_t> blob = WriteCarveGridTile(0, 0, kRebuildTileSize, 4);
    dtAllocHooks hooks;
    hooks.alloc = RebuildRefuseAlloc;
    hooks.free = RebuildIgnoreFree;
    hooks.allocTemp = RebuildRefuseAlloc;
    hooks.freeTemp = RebuildIgnoreFree;
    hooks.realloc = RebuildRefuseRealloc;
    // Installed after the source tile is written and reset to nullptr straight after the call,
    // before any check. Later tests get the default allocator back, and no pointer to the local
    // hooks outlives it.
    dtAllocSetHooks(&hooks);
    const CarveResult r = Carve(blob, {MakeCarveBox(Vector3(3, 0, 3), Vector3(0.4f, 1, 0.4f))});
    dtAllocSetHooks(nullptr);
    // When the blob cannot be allocated the outcome looks the same as a tile that was cut away
    // completely: rebuilt, with null data and size 0.
    EXPECT_EQ(r.status, kTileCarveRebuilt);
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(r.size, 0);
}
