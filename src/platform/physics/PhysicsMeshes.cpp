/*
 * Cooks described points and triangles into a flat byte form, reads that form back into
 * reference-counted meshes, and makes Bullet geometry from them. The cooking functions check and
 * reduce their input, then write it through WriteCooked; both ways of loading end in ReadCooked,
 * which checks sizes, bounds and indices before a mesh is handed out. WriteCooked and ReadCooked
 * must agree byte for byte on the layout. Hulls copy the mesh's points, while triangle shapes
 * share the one tree the mesh owns. Each geometry keeps a reference to its mesh, so the mesh lives
 * as long as a shape uses it, and a tag in Bullet's user index leads from geometry back to its
 * mesh.
 */
#include "platform/physics/BulletAligned.h"
#include "platform/physics/BulletConversions.h"
#include "platform/physics/PhysicsLayer.h"
#include "platform/physics/PhysicsMeshAccess.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <LinearMath/btAlignedObjectArray.h>
#include <LinearMath/btConvexHullComputer.h>

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

// Meshes, their geometry and our cooked form. Meshes live in blocks of
// Bullet's aligned allocator, which the live foundation routes to its own.

namespace
{

// The tags decide which static_cast GetLayerMeshOfGeometry makes, so they must differ from each
// other and from the user index of any other geometry passed to it.
constexpr int kHullGeometryTag = 0x4D480001;
constexpr int kTriangleGeometryTag = 0x4D480002;
// Bullet grows a hull by its margin; a small one keeps the shape true to the mesh.
constexpr btScalar kHullMargin = btScalar(0.005);
// A stream's header cannot ask for more than this to be read.
constexpr uint32_t kCookedStreamVertexLimit = 1u << 20;
// With both limits reached and a remap present, the body is 12 MiB of vertices and 64 MiB of
// triangles, which still fits the 32-bit count that a stream read takes.
constexpr uint32_t kCookedStreamTriangleLimit = 1u << 22;

bool IsFinite3(const btVector3& v)
{
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

// Bullet's hull takes the points' span and centre in float, and a face's
// normal multiplies coordinates: far beyond any scene, both overflow.
constexpr btScalar kHullCoordinateLimit = btScalar(1e18);

// False for NaN and infinities too.
bool IsHullPoint(const btVector3& v)
{
    // Written as "within the limit" because a comparison with NaN is false; the reversed test,
    // "not beyond the limit", would let NaN through.
    return std::fabs(v.x()) <= kHullCoordinateLimit && std::fabs(v.y()) <= kHullCoordinateLimit &&
           std::fabs(v.z()) <= kHullCoordinateLimit;
}

// One cooked mesh. A convex mesh fills only the vertices; a triangle mesh has indices, perhaps a
// remap, and the Bullet tree. The vertex and index arrays must not be resized once the tree is
// built, because Bullet reads them in place.
class MeshImpl final : public PhysicsMesh
{
public:
    explicit MeshImpl(PhysicsGeometryType type) : m_Type(type) {}
    ~MeshImpl()
    {
        // The tree refers to the arrays object, so it goes first. Both are null for a convex mesh
        // or when building stopped early.
        UnmakeAligned(m_Tree);
        UnmakeAligned(m_Arrays);
    }
    PhysicsGeometryType GetGeometryType() const override { return m_Type; }
    uint32_t GetVertexCount() const override { return uint32_t(m_Vertices.size()); }
    const Vector3* GetVertices() const override { return m_Vertices.size() ? &m_Vertices[0] : nullptr; }
    // Three indices make a triangle: 36 indices are 12 triangles.
    uint32_t GetTriangleCount() const override { return uint32_t(m_Indices.size() / 3); }
    const uint32_t* GetTriangles() const override { return m_Indices.size() ? &m_Indices[0] : nullptr; }
    const uint32_t* GetTrianglesRemap() const override { return m_Remap.size() ? &m_Remap[0] : nullptr; }
    uint32_t GetReferenceCount() const override { return m_References; }
    void AddReference() override { ++m_References; }
    void Release() override
    {
        // The object frees itself here, so a caller must not touch the mesh after giving up its
        // last reference. The count is a plain integer without any locking.
        if (--m_References == 0)
            UnmakeAligned(this);
    }

    // The tree over the triangles, built once and shared by every shape.
    bool BuildTree(const btVector3& low, const btVector3& high)
    {
        // Bullet keeps these pointers and does not copy the data. Both arrays must be filled, with
        // at least one triangle, and every index must already be checked against the vertex count.
        btIndexedMesh part;
        part.m_numTriangles = int(GetTriangleCount());
        part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(&m_Indices[0]);
        part.m_triangleIndexStride = 3 * int(sizeof(uint32_t));
        part.m_numVertices = int(GetVertexCount());
        part.m_vertexBase = reinterpret_cast<const unsigned char*>(&m_Vertices[0]);
        part.m_vertexStride = int(sizeof(Vector3));
        // Index and vertex types describe our arrays, which hold 32-bit indices and floats
        // whatever precision btScalar has.
        part.m_indexType = PHY_INTEGER;
        part.m_vertexType = PHY_FLOAT;
        m_Arrays = MakeAligned<btTriangleIndexVertexArray>();
        if (!m_Arrays)
            return false;
        m_Arrays->addIndexedMesh(part, PHY_INTEGER);
        // The first flag asks for quantised boxes, the last for building the tree now. Quantising
        // maps coordinates into low to high, so the two must enclose every vertex. If this fails,
        // the destructor frees the arrays object.
        m_Tree = MakeAligned<btBvhTriangleMeshShape>(m_Arrays, true, low, high, true);
        return m_Tree != nullptr;
    }
    btBvhTriangleMeshShape* GetTree() const { return m_Tree; }

    btAlignedObjectArray<Vector3> m_Vertices;
    btAlignedObjectArray<uint32_t> m_Indices;
    // Empty when every described triangle was kept in order.
    btAlignedObjectArray<uint32_t> m_Remap;
    // Set from the cooked flags for triangle meshes; a convex mesh leaves it false.
    bool m_WoundBack = false;

private:
    PhysicsGeometryType m_Type;
    // The first reference belongs to whoever created the mesh; each geometry adds its own.
    uint32_t m_References = 1;
    btTriangleIndexVertexArray* m_Arrays = nullptr;
    btBvhTriangleMeshShape* m_Tree = nullptr;
};

// Ties a geometry's life to its mesh: a reference is taken on construction and dropped on
// destruction. The mesh's creator may therefore release it while shapes still use it.
struct MeshLink
{
    MeshLink(PhysicsMesh& m, const Vector3& s) : mesh(m), scale(s) { mesh.AddReference(); }
    ~MeshLink() { mesh.Release(); }
    PhysicsMesh& mesh;
    Vector3 scale;
};

// Starts without points; MakeLayerMeshGeometry adds them already scaled. The stored scale is only
// there to be reported back.
class LayerHullShape final : public btConvexHullShape, public MeshLink
{
public:
    LayerHullShape(PhysicsMesh& mesh, const Vector3& scale) : MeshLink(mesh, scale) { setUserIndex(kHullGeometryTag); }
};

class LayerTriangleShape final : public btScaledBvhTriangleMeshShape, public MeshLink
{
public:
    // The mesh must have its tree, which MakeLayerMeshGeometry checks first. The scale sits in
    // this shape and not in the tree, so shapes of different scales share one tree.
    LayerTriangleShape(MeshImpl& mesh, const Vector3& scale)
        : btScaledBvhTriangleMeshShape(mesh.GetTree(), ToBt(scale)), MeshLink(mesh, scale)
    {
        setUserIndex(kTriangleGeometryTag);
    }
};

// ---- cooking ------------------------------------------------------------------------------------------

btVector3 ReadPoint(const void* points, uint32_t stride, uint32_t i)
{
    float xyz[3];
    // The caller's points may lie at any alignment, so they are copied out. Widening the index
    // first keeps the offset from wrapping at 32 bits: point 200,000,000 at stride 24 lies 4.8
    // billion bytes in.
    std::memcpy(xyz, static_cast<const uint8_t*>(points) + size_t(i) * stride, sizeof(xyz));
    return btVector3(xyz[0], xyz[1], xyz[2]);
}

bool WriteAll(PhysicsOutputStream& out, const void* data, uint32_t count)
{
    // A short write counts as a failure; nothing to write is a success.
    return count == 0 || out.Write(data, count) == count;
}

// Writes the header, 12 bytes per vertex, 12 per triangle, then 4 per remap entry if there is a
// remap. A failure part way leaves the bytes already written in the stream.
bool WriteCooked(PhysicsOutputStream& out, uint32_t kind, uint32_t flags, const btAlignedObjectArray<btVector3>& vertices,
                 const btAlignedObjectArray<uint32_t>* indices, const btAlignedObjectArray<uint32_t>* remap = nullptr)
{
    const bool remapped = indices && remap && remap->size() && remap->size() * 3 == indices->size();
    CookedMeshHeader header;
    header.kind = kind;
    // The remap bit follows what is really written, not the caller's flags, since ReadCooked
    // derives the expected length from it. The other flags pass through, among them the flip that
    // ReadCooked looks for.
    header.flags = (flags & ~kCookedMeshTriangleRemap) | (remapped ? kCookedMeshTriangleRemap : 0u);
    header.vertexCount = uint32_t(vertices.size());
    header.triangleCount = indices ? uint32_t(indices->size() / 3) : 0;
    // The box starts inside out, so the first vertex sets both corners.
    btVector3 low(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT), high = -low;
    for (int i = 0; i < vertices.size(); ++i)
    {
        low.setMin(vertices[i]);
        high.setMax(vertices[i]);
    }
    for (int k = 0; k < 3; ++k)
    {
        header.boundsMin[k] = float(low[k]);
        header.boundsMax[k] = float(high[k]);
    }
    if (!WriteAll(out, &header, sizeof(header)))
        return false;
    for (int i = 0; i < vertices.size(); ++i)
    {
        // btVector3 carries a fourth component, so the three coordinates are packed before
        // writing.
        const float xyz[3] = {float(vertices[i].x()), float(vertices[i].y()), float(vertices[i].z())};
        if (!WriteAll(out, xyz, sizeof(xyz)))
            return false;
    }
    if (indices && indices->size() && !WriteAll(out, &(*indices)[0], uint32_t(indices->size()) * 4u))
        return false;
    if (remapped && !WriteAll(out, &(*remap)[0], uint32_t(remap->size()) * 4u))
        return false;
    return true;
}

// The hull of the points, as its vertices; the faces' outward normals per
// vertex when asked (for inflation), leaving out faces too small to have a
// direction. False for fewer than 4 points or a point Bullet cannot take.
bool ComputeHull(const btAlignedObjectArray<btVector3>& points, btAlignedObjectArray<btVector3>& outVertices,
                 btAlignedObjectArray<btVector3>* outFaceNormals, btAlignedObjectArray<btVector3>* outFacePoints)
{
    if (points.size() < 4)
        return false;
    for (int i = 0; i < points.size(); ++i)
        if (!IsHullPoint(points[i]))
            return false;
    btAlignedObjectArray<float> coords;
    coords.resize(points.size() * 3);
    for (int i = 0; i < points.size(); ++i)
        for (int k = 0; k < 3; ++k)
            coords[3 * i + k] = float(points[i][k]);
    btConvexHullComputer hull;
    // The two zeros ask for no shrinking of the hull.
    hull.compute(&coords[0], 3 * int(sizeof(float)), points.size(), 0, 0);
    // A tetrahedron, the simplest solid, has 4 vertices and 4 faces; anything less encloses no
    // volume. The output is touched only after this test, so a failed call leaves the caller's
    // vertices as they were.
    if (hull.vertices.size() < 4 || hull.faces.size() < 4)
        return false;
    outVertices.resize(0);
    for (int i = 0; i < hull.vertices.size(); ++i)
        outVertices.push_back(hull.vertices[i]);
    if (outFaceNormals && outFacePoints)
    {
        for (int f = 0; f < hull.faces.size(); ++f)
        {
            const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
            // Newell's normal of the face loop, summed in double: its squared
            // length goes as the fourth power of the coordinates.
            double n[3] = {0.0, 0.0, 0.0};
            const btConvexHullComputer::Edge* e = first;
            do
            {
                const btVector3& a = hull.vertices[e->getSourceVertex()];
                const btVector3& b = hull.vertices[e->getTargetVertex()];
                // The sum's length is twice the face's area. The unit square (0,0), (1,0), (1,1),
                // (0,1) in the xy plane adds 0, 0, 2 and 0 to the z part, giving 2.
                n[0] += (double(a.y()) - b.y()) * (double(a.z()) + b.z());
                n[1] += (double(a.z()) - b.z()) * (double(a.x()) + b.x());
                n[2] += (double(a.x()) - b.x()) * (double(a.y()) + b.y());
                e = e->getNextEdgeOfFace();
            } while (e != first);
            const double length2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
            // The negated comparison also drops NaN. In a single-precision build this leaves out
            // faces with an area below about 0.00017.
            if (!(length2 > SIMD_EPSILON) || !std::isfinite(length2))
                continue;
            const double length = std::sqrt(length2);
            const btVector3 normal(btScalar(n[0] / length), btScalar(n[1] / length), btScalar(n[2] / length));
            e = first;
            do
            {
                // Normals and points run in parallel, one pair for each corner of each face. Six
                // four-cornered faces give 24 pairs, though the hull has only 8 vertices.
                outFaceNormals->push_back(normal);
                outFacePoints->push_back(hull.vertices[e->getSourceVertex()]);
                e = e->getNextEdgeOfFace();
            } while (e != first);
        }
    }
    return true;
}

// Keeps at most limit hull vertices: the support points along evenly spread
// directions, hulled again.
bool LimitHullVertices(btAlignedObjectArray<btVector3>& vertices, uint32_t limit)
{
    if (uint32_t(vertices.size()) <= limit)
        return true;
    btAlignedObjectArray<btVector3> picked;
    btAlignedObjectArray<int> used;
    used.resize(vertices.size(), 0);
    // The golden angle, about 2.4 radians. Turning by it at each step while z falls evenly spreads
    // the directions over the sphere.
    const double golden = SIMD_PI * (3.0 - std::sqrt(5.0));
    // Several directions can pick the same vertex, so twice as many are tried as vertices are
    // wanted. Fewer than limit may still be found.
    for (uint32_t d = 0; d < limit * 2 && uint32_t(picked.size()) < limit; ++d)
    {
        // Sampling at the middle of each step keeps z short of 1 and -1. A limit of 4 gives 8
        // directions, with z running 0.875, 0.625 and so on down to -0.875.
        const double z = 1.0 - 2.0 * (double(d) + 0.5) / double(limit * 2);
        const double r = std::sqrt(1.0 - z * z);
        const btVector3 dir(btScalar(r * std::cos(golden * d)), btScalar(r * std::sin(golden * d)), btScalar(z));
        int best = 0;
        btScalar bestDot = vertices[0].dot(dir);
        for (int i = 1; i < vertices.size(); ++i)
        {
            const btScalar dot = vertices[i].dot(dir);
            if (dot > bestDot)
            {
                bestDot = dot;
                best = i;
            }
        }
        if (!used[best])
        {
            used[best] = 1;
            picked.push_back(vertices[best]);
        }
    }
    btAlignedObjectArray<btVector3> again;
    // Fails when the picked vertices are fewer than 4 or span no volume; the cooking then fails
    // too.
    if (!ComputeHull(picked, again, nullptr, nullptr))
        return false;
    vertices = again;
    return uint32_t(vertices.size()) <= limit;
}

// ---- reading ------------------------------------------------------------------------------------------

MeshImpl* ReadCooked(const uint8_t* bytes, size_t length, uint32_t wantedKind)
{
    CookedMeshHeader header;
    if (!bytes || length < sizeof(header))
        return nullptr;
    std::memcpy(&header, bytes, sizeof(header));
    if (header.magic != kCookedMeshMagic || header.version != kCookedMeshVersion)
        return nullptr;
    if (header.kind != kCookedMeshConvex && header.kind != kCookedMeshTriangles)
        return nullptr;
    // A wanted kind of 0 accepts either kind.
    if (wantedKind && header.kind != wantedKind)
        return nullptr;
    const size_t body = length - sizeof(header);
    // Dividing the body instead of multiplying the count avoids overflow, and bounds the
    // allocation below by bytes that are really there.
    if (header.vertexCount == 0 || header.vertexCount > body / 12)
        return nullptr;
    const size_t vertexBytes = size_t(header.vertexCount) * 12;
    const size_t left = body - vertexBytes;
    const bool triangles = header.kind == kCookedMeshTriangles;
    const bool remapped = (header.flags & kCookedMeshTriangleRemap) != 0;
    // A triangle takes 12 bytes, 16 with its remap entry.
    const size_t triangleBytes = remapped ? 16 : 12;
    // The length must match exactly. Three vertices and one triangle need a body of 48 bytes, or
    // 52 with a remap; one byte more or less is refused. A convex mesh must end right after its
    // vertices and have neither triangles nor a remap.
    if (triangles ? (header.triangleCount == 0 || header.triangleCount > left / triangleBytes ||
                     left != size_t(header.triangleCount) * triangleBytes)
                  : (remapped || header.triangleCount != 0 || left != 0 || header.vertexCount < 4 ||
                     header.vertexCount > kPhysicsConvexVertexLimit))
        return nullptr;
    btVector3 low, high;
    for (int k = 0; k < 3; ++k)
    {
        low[k] = header.boundsMin[k];
        high[k] = header.boundsMax[k];
    }
    // Equal corners are allowed, since a flat mesh has no extent along one axis.
    if (!IsFinite3(low) || !IsFinite3(high) || low.x() > high.x() || low.y() > high.y() || low.z() > high.z())
        return nullptr;
    // From here on the mesh holds its first reference, so every failure must release it, which
    // also frees whatever was built so far.
    MeshImpl* mesh = MakeAligned<MeshImpl>(triangles ? PhysicsGeometryType::TriangleMesh : PhysicsGeometryType::ConvexMesh);
    if (!mesh)
        return nullptr;
    mesh->m_Vertices.resize(int(header.vertexCount));
    const uint8_t* cursor = bytes + sizeof(header);
    for (uint32_t i = 0; i < header.vertexCount; ++i, cursor += 12)
    {
        float xyz[3];
        std::memcpy(xyz, cursor, 12);
        const btVector3 v(xyz[0], xyz[1], xyz[2]);
        // Every vertex inside the stored bounds, or the tree's quantisation is wrong.
        if (!IsFinite3(v) || v.x() < low.x() || v.y() < low.y() || v.z() < low.z() || v.x() > high.x() ||
            v.y() > high.y() || v.z() > high.z())
        {
            mesh->Release();
            return nullptr;
        }
        mesh->m_Vertices[int(i)] = Vector3(xyz[0], xyz[1], xyz[2]);
    }
    if (triangles)
    {
        // The stored indices are already exchanged; this only records it.
        mesh->m_WoundBack = (header.flags & kPhysicsMeshFlipNormals) != 0;
        mesh->m_Indices.resize(int(header.triangleCount * 3));
        std::memcpy(&mesh->m_Indices[0], cursor, size_t(header.triangleCount) * 12);
        cursor += size_t(header.triangleCount) * 12;
        // Bullet looks up vertices by these indices while building the tree, so all of them are
        // checked before that.
        for (int i = 0; i < mesh->m_Indices.size(); ++i)
            if (mesh->m_Indices[i] >= header.vertexCount)
            {
                mesh->Release();
                return nullptr;
            }
        if (remapped)
        {
            // Each kept triangle comes from a later described one than the last.
            mesh->m_Remap.resize(int(header.triangleCount));
            // Dropping the second of four described triangles leaves 0, 2, 3. An entry that
            // repeats or falls back cannot come from cooking.
            std::memcpy(&mesh->m_Remap[0], cursor, size_t(header.triangleCount) * 4);
            for (int i = 1; i < mesh->m_Remap.size(); ++i)
                if (mesh->m_Remap[i] <= mesh->m_Remap[i - 1])
                {
                    mesh->Release();
                    return nullptr;
                }
        }
        if (!mesh->BuildTree(low, high))
        {
            mesh->Release();
            return nullptr;
        }
    }
    return mesh;
}

} // namespace

PhysicsMesh* CreateMeshFromCookedBytes(const void* bytes, size_t length)
{
    // Everything is copied out of the bytes, so the caller may free them afterwards.
    return ReadCooked(static_cast<const uint8_t*>(bytes), length, 0);
}

PhysicsMesh* CreateMeshFromCookedStream(PhysicsInputStream& in, uint32_t kind)
{
    CookedMeshHeader header;
    // The header is read alone first, because only its counts tell how much follows. On success
    // the stream has advanced by exactly one mesh.
    if (in.Read(&header, sizeof(header)) != sizeof(header) || header.magic != kCookedMeshMagic ||
        header.version != kCookedMeshVersion || header.kind != kind)
        return nullptr;
    // The header's counts bound what is read; nothing is read on trust beyond them.
    if (header.vertexCount == 0 || header.vertexCount > kCookedStreamVertexLimit ||
        header.triangleCount > kCookedStreamTriangleLimit)
        return nullptr;
    const size_t triangleBytes = (header.flags & kCookedMeshTriangleRemap) ? 16 : 12;
    const size_t length =
        sizeof(header) + size_t(header.vertexCount) * 12 + size_t(header.triangleCount) * triangleBytes;
    uint8_t* buffer = static_cast<uint8_t*>(btAlignedAlloc(length, 16));
    if (!buffer)
        return nullptr;
    std::memcpy(buffer, &header, sizeof(header));
    const uint32_t rest = uint32_t(length - sizeof(header));
    // A short read gives null. ReadCooked repeats the header checks and adds the stricter ones,
    // such as refusing triangles in a convex mesh. The mesh keeps no pointer into the buffer,
    // which is freed either way.
    PhysicsMesh* mesh = in.Read(buffer + sizeof(header), rest) == rest ? ReadCooked(buffer, length, kind) : nullptr;
    btAlignedFree(buffer);
    return mesh;
}

bool CookConvexMeshToStream(const PhysicsConvexMeshDesc& desc, float skinWidth, PhysicsOutputStream& out)
{
    if (!desc.points || desc.pointCount < 4 || desc.pointStride < 12 || desc.vertexLimit < 4)
        return false;
    btAlignedObjectArray<btVector3> points;
    points.reserve(int(desc.pointCount));
    // The hull refuses points it cannot take, the pushed-out ones as well.
    for (uint32_t i = 0; i < desc.pointCount; ++i)
        points.push_back(ReadPoint(desc.points, desc.pointStride, i));
    btAlignedObjectArray<btVector3> vertices;
    // Without inflation the null outputs make ComputeHull skip the face pass.
    const bool inflate = (desc.flags & kPhysicsConvexInflate) && skinWidth > 0.0f;
    btAlignedObjectArray<btVector3> normals, facePoints;
    if (!ComputeHull(points, vertices, inflate ? &normals : nullptr, inflate ? &facePoints : nullptr))
        return false;
    if (inflate)
    {
        // Every face moved out by the skin: the hull of each face's corners
        // shifted along its normal. When the faces are all too small to have
        // a direction, the plain hull stays.
        btAlignedObjectArray<btVector3> shifted;
        // With a skin of 0.1, the corner (1,1,1) of a cube of side 2 becomes (1.1,1,1), (1,1.1,1)
        // and (1,1,1.1). The faces move out by the skin, while edges and corners come out cut off
        // and not sharp.
        for (int i = 0; i < facePoints.size(); ++i)
            shifted.push_back(facePoints[i] + normals[i] * btScalar(skinWidth));
        if (shifted.size() >= 4 && !ComputeHull(shifted, vertices, nullptr, nullptr))
            return false;
    }
    // Comes after inflation, which multiplies vertices: the 8 of a cube become 24.
    if (!LimitHullVertices(vertices, desc.vertexLimit))
        return false;
    return WriteCooked(out, kCookedMeshConvex, desc.flags, vertices, nullptr);
}

bool CookTriangleMeshToStream(const PhysicsTriangleMeshDesc& desc, bool keepDegenerate, PhysicsOutputStream& out)
{
    const bool sixteen = (desc.flags & kPhysicsMesh16BitIndices) != 0;
    const uint32_t indexBytes = sixteen ? 2 : 4;
    // The stride may exceed three indices, as when triangles sit inside larger records.
    if (!desc.points || desc.pointCount == 0 || desc.pointStride < 12 || !desc.triangles || desc.triangleCount == 0 ||
        desc.triangleStride < 3 * indexBytes)
        return false;
    btAlignedObjectArray<btVector3> vertices;
    vertices.reserve(int(desc.pointCount));
    for (uint32_t i = 0; i < desc.pointCount; ++i)
    {
        // Every point is kept, even one no triangle uses, so the described indices stay valid
        // without renumbering.
        const btVector3 p = ReadPoint(desc.points, desc.pointStride, i);
        if (!IsFinite3(p))
            return false;
        vertices.push_back(p);
    }
    btAlignedObjectArray<uint32_t> indices;
    indices.reserve(int(desc.triangleCount * 3));
    // Hits name the kept triangles; the remap takes them back to the described ones.
    btAlignedObjectArray<uint32_t> remap;
    remap.reserve(int(desc.triangleCount));
    const bool flip = (desc.flags & kPhysicsMeshFlipNormals) != 0;
    for (uint32_t t = 0; t < desc.triangleCount; ++t)
    {
        const uint8_t* record = static_cast<const uint8_t*>(desc.triangles) + size_t(t) * desc.triangleStride;
        uint32_t tri[3];
        for (int k = 0; k < 3; ++k)
        {
            if (sixteen)
            {
                uint16_t v;
                std::memcpy(&v, record + 2 * k, 2);
                tri[k] = v;
            }
            else
                std::memcpy(&tri[k], record + 4 * k, 4);
            // One index out of range fails the whole mesh, even in a triangle that would have been
            // dropped as degenerate.
            if (tri[k] >= desc.pointCount)
                return false;
        }
        // Only repeated indices count as degenerate; separate points at the same position do not.
        if (!keepDegenerate && (tri[0] == tri[1] || tri[1] == tri[2] || tri[0] == tri[2]))
            continue;
        // Corners 5, 6, 7 are stored as 5, 7, 6.
        if (flip)
            std::swap(tri[1], tri[2]);
        indices.push_back(tri[0]);
        indices.push_back(tri[1]);
        indices.push_back(tri[2]);
        remap.push_back(t);
    }
    // ReadCooked refuses a triangle mesh without triangles, so none is written.
    if (indices.size() == 0)
        return false;
    // With nothing dropped the remap would only count 0, 1, 2 and so on, so it is left out and
    // saves 4 bytes a triangle.
    const bool allKept = uint32_t(remap.size()) == desc.triangleCount;
    return WriteCooked(out, kCookedMeshTriangles, desc.flags, vertices, &indices, allKept ? nullptr : &remap);
}

btCollisionShape* MakeLayerMeshGeometry(PhysicsMesh& mesh, const Vector3& scale, const Quaternion& rotation)
{
    // The cast is unchecked: the mesh must be one that ReadCooked made.
    auto& impl = static_cast<MeshImpl&>(mesh);
    // With x, y and z zero there is no turn, whatever the sign of w.
    const bool turned = !(rotation.x == 0.0f && rotation.y == 0.0f && rotation.z == 0.0f);
    if (mesh.GetGeometryType() == PhysicsGeometryType::TriangleMesh)
        return turned || !impl.GetTree() ? nullptr : MakeAligned<LayerTriangleShape>(impl, scale);
    LayerHullShape* hull = MakeAligned<LayerHullShape>(mesh, scale);
    if (!hull)
        return nullptr;
    // The scale acts along the turned axes: baked into the points.
    const btQuaternion q(rotation.x, rotation.y, rotation.z, rotation.w);
    const btVector3 s = ToBt(scale);
    for (uint32_t i = 0; i < mesh.GetVertexCount(); ++i)
    {
        // The point is turned into the scale's axes, scaled and turned back, which needs a unit
        // rotation. Under a quarter turn about z and scale (2,1,1), the point (0,1,0) goes to
        // (-1,0,0), then (-2,0,0), and back to (0,2,0): the mesh stretches along its own y.
        btVector3 v = ToBt(mesh.GetVertices()[i]);
        if (turned)
            v = quatRotate(q.inverse(), quatRotate(q, v) * s);
        else
            v = v * s;
        // False puts off the bounds update, which would otherwise run again for every point.
        hull->addPoint(v, false);
    }
    // The margin is part of the local box, so it is set before the box is computed.
    hull->setMargin(kHullMargin);
    hull->recalcLocalAabb();
    return hull;
}

bool IsLayerMeshWoundBack(const PhysicsMesh& mesh)
{
    return static_cast<const MeshImpl&>(mesh).m_WoundBack;
}

PhysicsMesh* GetLayerMeshOfGeometry(const btCollisionShape* geometry, Vector3& scale)
{
    if (!geometry)
        return nullptr;
    const MeshLink* link = nullptr;
    // The tag tells the real type. The cast must go through that type, since MeshLink is a second
    // base and does not start where the Bullet shape does.
    if (geometry->getUserIndex() == kHullGeometryTag)
        link = static_cast<const LayerHullShape*>(geometry);
    else if (geometry->getUserIndex() == kTriangleGeometryTag)
        link = static_cast<const LayerTriangleShape*>(geometry);
    if (!link)
        return nullptr;
    // The scale is written only when a mesh is found. No reference is added for the caller, so the
    // pointer is good only while the geometry, or another reference, holds the mesh.
    scale = link->scale;
    return &link->mesh;
}
