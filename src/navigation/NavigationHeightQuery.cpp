/*
 * Finds the ground height under a point by testing a small square around it against height-mesh
 * triangles and terrain heightmaps. GetHeight raises the point, lets both samplers look for their
 * highest hit below it, and picks between the two. Triangles are first narrowed down by mesh
 * bounds and the node tree, then clipped to the square. The surface map holds pointers to lists
 * owned elsewhere, and queries read it without a lock, so surfaces must not be added or removed
 * while queries run.
 */
#include "navigation/NavigationHeightQuery.h"

#include "app/ModuleInterfaces.h"
#include "object/types/SceneObject.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace height_query
{

// Means "nothing found" and also serves as the lower end of the search box, so the search
// downwards has no limit.
constexpr float kNoHeight = -FLT_MAX;
// Three corners clipped by four planes keep at most seven.
constexpr int kClipCapacity = 8;

// One Sutherland-Hodgman pass keeping n·p + d >= 0 over x and z, where the
// plane is axis (0 for x, 2 for z) times sign plus d.
int ClipKeepPositive(const Vector3* in, int count, int axis, float sign, float d, Vector3* out)
{
    int n = 0;
    for (int i = 0; i < count; ++i)
    {
        // The first corner is paired with the last, which closes the polygon.
        const Vector3& prev = in[i == 0 ? count - 1 : i - 1];
        const Vector3& cur = in[i];
        const float dp = sign * prev[axis] + d;
        const float dc = sign * cur[axis] + d;
        // The edge crosses the plane when the signs differ, so dp - dc cannot be zero. With dp = 1
        // and dc = -3 the new corner lies 1 / 4 of the way from prev to cur. It is written before
        // cur to keep the corners in order.
        if ((dp >= 0.0f) != (dc >= 0.0f) && n < kClipCapacity)
            out[n++] = prev + (cur - prev) * (dp / (dp - dc));
        if (dc >= 0.0f && n < kClipCapacity)
            out[n++] = cur;
    }
    return n;
}

// Touching counts as overlap, so a flat box with equal min and max y can still be hit.
bool BoxesOverlapInclusive(const Vector3& aMin, const Vector3& aMax, const Vector3& bMin, const Vector3& bMax)
{
    for (int k = 0; k < 3; ++k)
        if (aMin[k] > bMax[k] || bMin[k] > aMax[k])
            return false;
    return true;
}

} // namespace height_query

bool HighestPointInSquare(const Vector3* triangle, const Vector3& q, float s, float& height)
{
    using height_query::ClipKeepPositive;
    // The passes swap the two buffers as input and output; after four passes the polygon is back
    // in a.
    Vector3 a[height_query::kClipCapacity], b[height_query::kClipCapacity];
    int n = 3;
    a[0] = triangle[0], a[1] = triangle[1], a[2] = triangle[2];
    // x >= q.x − s, x <= q.x + s, z >= q.z − s, z <= q.z + s.
    n = ClipKeepPositive(a, n, 0, 1.0f, -(q.x - s), b);
    if (n <= 2)
        return false;
    n = ClipKeepPositive(b, n, 0, -1.0f, q.x + s, a);
    if (n <= 2)
        return false;
    n = ClipKeepPositive(a, n, 2, 1.0f, -(q.z - s), b);
    if (n <= 2)
        return false;
    n = ClipKeepPositive(b, n, 2, -1.0f, q.z + s, a);
    if (n <= 2)
        return false;
    // The clipped polygon is flat, so its highest point is one of its corners.
    float top = a[0].y;
    for (int i = 1; i < n; ++i)
        top = std::max(top, a[i].y);
    height = top;
    return true;
}

void NavigationHeightQuery::SetParameters(float raise, float sampleSize)
{
    m_Raise = raise;
    // A size of 0 becomes 0.01; a square without width would clip triangles down to nothing.
    m_SampleSize = std::max(sampleSize, kMinimumHeightSampleSize);
}

// Keeps the pointers, not copies: the lists must outlive the entry, so call RemoveSurface before
// they are destroyed. A second call with data for the same id replaces the entry.
void NavigationHeightQuery::SetSurfaceData(int32_t surfaceId, const NavigationVector<NavMeshHeightMesh>* heightMeshes,
                                           const DynamicArray<NavMeshHeightmapRef>* terrains)
{
    const bool meshes = heightMeshes && !heightMeshes->empty();
    const bool grounds = terrains && !terrains->empty();
    if (!meshes && !grounds)
        return;
    m_Surfaces[surfaceId] = {heightMeshes, terrains};
}

void NavigationHeightQuery::RemoveSurface(int32_t surfaceId)
{
    m_Surfaces.erase(surfaceId);
}

bool NavigationHeightQuery::GetHeight(Vector3& position) const
{
    if (m_Surfaces.empty())
        return false;
    const Vector3 q(position.x, position.y + m_Raise, position.z);
    float h1 = 0.0f, h2 = 0.0f;
    const bool mesh = SampleHeightMeshes(q, h1);
    const bool terrain = SampleTerrains(q, h2);
    // Both heights lie below q.y, so the nearer one is also the higher. With q.y = 2, a mesh at
    // 1.5 and a terrain at 1, the distances are 0.5 and 1 and the mesh wins.
    if (mesh && terrain)
        position.y = std::fabs(q.y - h2) > std::fabs(q.y - h1) ? h1 : h2;
    else if (mesh)
        position.y = h1;
    else if (terrain)
        position.y = h2;
    return mesh || terrain;
}

bool NavigationHeightQuery::SampleHeightMeshes(const Vector3& q, float& height) const
{
    using height_query::BoxesOverlapInclusive;
    float best = height_query::kNoHeight;
    const float s = m_SampleSize;
    const Vector3 boxMin(q.x - s, height_query::kNoHeight, q.z - s);
    // The top is the raised point itself, which skips meshes and nodes lying wholly above it.
    const Vector3 boxMax(q.x + s, q.y, q.z + s);
    auto sample = [&](const NavMeshHeightMesh& mesh, int32_t triangle)
    {
        const int32_t* index = mesh.indices.data() + size_t(triangle) * 3;
        const Vector3 corners[3] = {mesh.vertices[uint32_t(index[0])], mesh.vertices[uint32_t(index[1])],
                                    mesh.vertices[uint32_t(index[2])]};
        float h = 0.0f;
        // The highest point of the clipped triangle must be strictly below q.y. A steep triangle
        // that rises past it inside the square is dropped whole, not cut at that height.
        if (HighestPointInSquare(corners, q, s, h) && h > best && h < q.y)
            best = h;
    };
    for (const auto& [id, surface] : m_Surfaces)
    {
        if (!surface.heightMeshes)
            continue;
        for (const NavMeshHeightMesh& mesh : *surface.heightMeshes)
        {
            if (!BoxesOverlapInclusive(mesh.bounds.GetMin(), mesh.bounds.GetMax(), boxMin, boxMax))
                continue;
            const int32_t triangles = int32_t(mesh.indices.size() / 3);
            // Without a tree each triangle is tested.
            if (mesh.nodes.empty())
            {
                for (int32_t t = 0; t < triangles; ++t)
                    sample(mesh, t);
                continue;
            }
            const uint32_t count = mesh.nodes.size();
            // Nodes lie parent before children, so the walk needs no stack. A leaf has
            // triangleStart >= 0; an inner node stores there the negated number of nodes to skip.
            // At i = 2 with -5, an overlap steps to 3, the first child, and a miss jumps to 7,
            // past the whole subtree. Widening to 64 bits keeps the negation from overflowing.
            for (uint32_t i = 0; i < count;)
            {
                const NavMeshHeightMeshNode& node = mesh.nodes[i];
                const bool leaf = node.triangleStart >= 0;
                const bool overlap = BoxesOverlapInclusive(node.min, node.max, boxMin, boxMax);
                if (leaf && overlap)
                {
                    // The asset's check keeps leaf ranges inside the indices.
                    const int32_t end = std::min(node.triangleStart + node.triangleCount, triangles);
                    for (int32_t t = node.triangleStart; t < end; ++t)
                        sample(mesh, t);
                }
                if (overlap || leaf)
                    ++i;
                else
                    i += uint32_t(-int64_t(node.triangleStart));
            }
        }
    }
    if (best == height_query::kNoHeight)
        return false;
    height = best;
    return true;
}

bool NavigationHeightQuery::SampleTerrains(const Vector3& q, float& height) const
{
    TerrainModuleInterface* module = GetTerrainModule();
    if (!module)
        return false;
    float best = height_query::kNoHeight;
    for (const auto& [id, surface] : m_Surfaces)
    {
        if (!surface.terrains)
            continue;
        for (const NavMeshHeightmapRef& ref : *surface.terrains)
        {
            // The reference is resolved to a live object for each query, so no terrain pointer is
            // kept between calls.
            SceneObject* terrain = FindLiveObject(ref.terrainData);
            float h = 0.0f;
            // The same rule as for meshes: strictly below the raised point, and the highest one
            // wins across all surfaces.
            if (module->SampleTerrainHeight(terrain, ref.position, q, h) && best < h && h < q.y)
                best = h;
        }
    }
    if (best == height_query::kNoHeight)
        return false;
    height = best;
    return true;
}
