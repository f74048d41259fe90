#include "tools/builtin/BuiltinMeshes.h"

#include "gfx/device/DeviceTypes.h"
#include "gfx/mesh/Mesh.h"
#include "math/Vector3.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace
{

constexpr float kPi = 3.14159265358979323846f;

struct Shape
{
    std::vector<Vector3> positions;
    std::vector<uint16_t> indices;

    uint16_t Add(const Vector3& p)
    {
        positions.push_back(p);
        return uint16_t(positions.size() - 1);
    }
    // The triangle wound counter-clockwise seen from outside, outside being
    // away from a point inside the (convex) shape.
    void Triangle(uint16_t a, uint16_t b, uint16_t c, const Vector3& inside)
    {
        const Vector3& pa = positions[a];
        const Vector3 n = Cross(positions[b] - pa, positions[c] - pa);
        const bool outwards = Dot(n, (pa + positions[b] + positions[c]) / 3.0f - inside) >= 0.0f;
        indices.insert(indices.end(), {a, outwards ? b : c, outwards ? c : b});
    }
};

// Pushes the vertices of a sphere made on the unit sphere outwards until
// every face lies on or beyond radius 1.
void EncloseUnitSphere(Shape& shape)
{
    float nearest = 1.0f;
    for (size_t i = 0; i + 2 < shape.indices.size(); i += 3)
    {
        const Vector3& a = shape.positions[shape.indices[i]];
        const Vector3 n = Normalize(Cross(shape.positions[shape.indices[i + 1]] - a, shape.positions[shape.indices[i + 2]] - a));
        nearest = std::min(nearest, std::fabs(Dot(n, a)));
    }
    for (Vector3& p : shape.positions)
        p = p / nearest;
}

void Store(Mesh& mesh, const char* name, const Shape& shape, const std::vector<Vector3>* normals)
{
    mesh.SetName(name);
    mesh.SetVertices(shape.positions.data(), uint32_t(shape.positions.size()));
    if (normals)
        mesh.SetNormals(normals->data(), uint32_t(normals->size()));
    mesh.SetSectionIndicesFromUInt16(shape.indices.data(), uint32_t(shape.indices.size()), 0, kTopologyTriangles,
                                     true);
    if (!normals)
        mesh.RebuildNormals();
}

void StoreSphere(Mesh& mesh, const char* name, Shape& shape)
{
    EncloseUnitSphere(shape);
    std::vector<Vector3> normals;
    normals.reserve(shape.positions.size());
    for (const Vector3& p : shape.positions)
        normals.push_back(Normalize(p));
    Store(mesh, name, shape, &normals);
}


// A shape with a normal and texture coordinates per vertex.
struct Surface
{
    std::vector<Vector3> positions;
    std::vector<Vector3> normals;
    std::vector<float> uv;
    std::vector<uint16_t> indices;

    uint16_t Add(const Vector3& p, const Vector3& n, float u, float v)
    {
        positions.push_back(p);
        normals.push_back(n);
        uv.push_back(u);
        uv.push_back(v);
        return uint16_t(positions.size() - 1);
    }
    // Wound counter-clockwise seen from the side the vertex normals face.
    void Triangle(uint16_t a, uint16_t b, uint16_t c)
    {
        const Vector3& pa = positions[a];
        const Vector3 n = Cross(positions[b] - pa, positions[c] - pa);
        const bool outwards = Dot(n, normals[a] + normals[b] + normals[c]) >= 0.0f;
        indices.insert(indices.end(), {a, outwards ? b : c, outwards ? c : b});
    }
    // Two triangles over the corners a, b, c, d in order round the quad.
    void Quad(uint16_t a, uint16_t b, uint16_t c, uint16_t d)
    {
        Triangle(a, b, c);
        Triangle(a, c, d);
    }
    void Store(Mesh& mesh, const char* name) const
    {
        mesh.SetName(name);
        mesh.SetVertices(positions.data(), uint32_t(positions.size()));
        mesh.SetNormals(normals.data(), uint32_t(normals.size()));
        mesh.SetTexCoords(0, uv.data(), 2, uint32_t(positions.size()));
        mesh.SetSectionIndicesFromUInt16(indices.data(), uint32_t(indices.size()), 0, kTopologyTriangles, true);
    }
};

// A ring of vertices at height y and radius r about the y axis, the seam
// vertex repeated at the end so that the texture wraps once round.
uint16_t AddRing(Surface& surface, float y, float r, const Vector3& normalScale, float normalY, float v,
                 int32_t segments)
{
    const uint16_t first = uint16_t(surface.positions.size());
    for (int32_t s = 0; s <= segments; ++s)
    {
        const float azimuth = 2.0f * kPi * float(s) / float(segments);
        const float x = std::cos(azimuth), z = std::sin(azimuth);
        const Vector3 n(x * normalScale.x, normalY, z * normalScale.z);
        surface.Add(Vector3(x * r, y, z * r), Normalize(n), float(s) / float(segments), v);
    }
    return first;
}

void JoinRings(Surface& surface, uint16_t lower, uint16_t upper, int32_t segments)
{
    for (int32_t s = 0; s < segments; ++s)
        surface.Quad(uint16_t(lower + s), uint16_t(lower + s + 1), uint16_t(upper + s + 1), uint16_t(upper + s));
}

} // namespace

void FillBuiltinCube(Mesh& mesh)
{
    const Vector3 normals[6] = {Vector3(1, 0, 0),  Vector3(-1, 0, 0), Vector3(0, 1, 0),
                                Vector3(0, -1, 0), Vector3(0, 0, 1),  Vector3(0, 0, -1)};
    std::vector<Vector3> positions, faceNormals;
    std::vector<float> uv;
    std::vector<uint16_t> indices;
    for (const Vector3& n : normals)
    {
        // Two axes across the face.
        const Vector3 u = std::fabs(n.y) > 0.5f ? Vector3(1, 0, 0) : Vector3(n.z + n.y, 0, -n.x);
        const Vector3 up = std::fabs(n.y) > 0.5f ? Vector3(0, 0, 1) : Vector3(0, 1, 0);
        const uint16_t first = uint16_t(positions.size());
        const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
        for (const auto& c : corners)
        {
            positions.push_back(n * 0.5f + u * c[0] + up * c[1]);
            faceNormals.push_back(n);
            uv.push_back(c[0] + 0.5f);
            uv.push_back(c[1] + 0.5f);
        }
        // The corners run round the face one way when u x up points
        // outwards, the other way when not.
        const bool outwards = Dot(Cross(u, up), n) > 0.0f;
        static constexpr uint16_t kOutwards[6] = {0, 1, 2, 0, 2, 3};
        static constexpr uint16_t kInwards[6] = {0, 2, 1, 0, 3, 2};
        for (uint16_t i : outwards ? kOutwards : kInwards)
            indices.push_back(uint16_t(first + i));
    }
    mesh.SetName("Cube");
    mesh.SetVertices(positions.data(), uint32_t(positions.size()));
    mesh.SetNormals(faceNormals.data(), uint32_t(faceNormals.size()));
    mesh.SetTexCoords(0, uv.data(), 2, uint32_t(positions.size()));
    mesh.SetSectionIndicesFromUInt16(indices.data(), uint32_t(indices.size()), 0, kTopologyTriangles, true);
}

void FillBuiltinLightSphere(Mesh& mesh)
{
    Shape shape;
    const Vector3 centre(0, 0, 0);
    const uint16_t top = shape.Add(Vector3(0, 1, 0));
    for (int32_t ring = 1; ring < kBuiltinSphereRings; ++ring)
    {
        const float polar = kPi * float(ring) / float(kBuiltinSphereRings);
        for (int32_t s = 0; s < kBuiltinSphereSegments; ++s)
        {
            const float azimuth = 2.0f * kPi * float(s) / float(kBuiltinSphereSegments);
            shape.Add(Vector3(std::sin(polar) * std::cos(azimuth), std::cos(polar), std::sin(polar) * std::sin(azimuth)));
        }
    }
    const uint16_t bottom = shape.Add(Vector3(0, -1, 0));
    auto at = [](int32_t ring, int32_t s)
    { return uint16_t(1 + (ring - 1) * kBuiltinSphereSegments + s % kBuiltinSphereSegments); };
    for (int32_t s = 0; s < kBuiltinSphereSegments; ++s)
    {
        shape.Triangle(top, at(1, s), at(1, s + 1), centre);
        for (int32_t ring = 1; ring + 1 < kBuiltinSphereRings; ++ring)
        {
            shape.Triangle(at(ring, s), at(ring + 1, s), at(ring + 1, s + 1), centre);
            shape.Triangle(at(ring, s), at(ring + 1, s + 1), at(ring, s + 1), centre);
        }
        shape.Triangle(bottom, at(kBuiltinSphereRings - 1, s + 1), at(kBuiltinSphereRings - 1, s), centre);
    }
    StoreSphere(mesh, "LightSphere", shape);
}

void FillBuiltinIcosphere(Mesh& mesh)
{
    Shape shape;
    const Vector3 centre(0, 0, 0);
    const float g = (1.0f + std::sqrt(5.0f)) * 0.5f;
    const Vector3 corners[12] = {Vector3(-1, g, 0), Vector3(1, g, 0),   Vector3(-1, -g, 0), Vector3(1, -g, 0),
                                 Vector3(0, -1, g), Vector3(0, 1, g),   Vector3(0, -1, -g), Vector3(0, 1, -g),
                                 Vector3(g, 0, -1), Vector3(g, 0, 1),   Vector3(-g, 0, -1), Vector3(-g, 0, 1)};
    for (const Vector3& c : corners)
        shape.Add(Normalize(c));
    static constexpr uint16_t kFaces[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                               {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                               {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                               {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    // Each edge split once at its midpoint, pushed out to the sphere.
    std::map<std::pair<uint16_t, uint16_t>, uint16_t> middles;
    auto middle = [&](uint16_t a, uint16_t b)
    {
        const std::pair<uint16_t, uint16_t> key(std::min(a, b), std::max(a, b));
        const auto found = middles.find(key);
        if (found != middles.end())
            return found->second;
        const uint16_t made = shape.Add(Normalize((shape.positions[a] + shape.positions[b]) * 0.5f));
        middles.emplace(key, made);
        return made;
    };
    for (const auto& f : kFaces)
    {
        const uint16_t ab = middle(f[0], f[1]);
        const uint16_t bc = middle(f[1], f[2]);
        const uint16_t ca = middle(f[2], f[0]);
        shape.Triangle(f[0], ab, ca, centre);
        shape.Triangle(f[1], bc, ab, centre);
        shape.Triangle(f[2], ca, bc, centre);
        shape.Triangle(ab, bc, ca, centre);
    }
    StoreSphere(mesh, "Icosphere", shape);
}

void FillBuiltinCone(Mesh& mesh)
{
    Shape shape;
    const Vector3 inside(0, 0, 0.75f);
    // The base polygon's sides touch the unit circle, so that the sides
    // enclose the round cone at every depth.
    const float reach = 1.0f / std::cos(kPi / float(kBuiltinConeSides));
    const uint16_t apex = shape.Add(Vector3(0, 0, 0));
    const uint16_t base = shape.Add(Vector3(0, 0, 1));
    const uint16_t first = uint16_t(shape.positions.size());
    for (int32_t s = 0; s < kBuiltinConeSides; ++s)
    {
        const float azimuth = 2.0f * kPi * float(s) / float(kBuiltinConeSides);
        shape.Add(Vector3(reach * std::cos(azimuth), reach * std::sin(azimuth), 1.0f));
    }
    for (int32_t s = 0; s < kBuiltinConeSides; ++s)
    {
        const uint16_t a = uint16_t(first + s);
        const uint16_t b = uint16_t(first + (s + 1) % kBuiltinConeSides);
        shape.Triangle(apex, a, b, inside);
        shape.Triangle(base, b, a, inside);
    }
    Store(mesh, "Cone", shape, nullptr);
}

void FillBuiltinQuad(Mesh& mesh)
{
    const Vector3 positions[4] = {Vector3(-0.5f, -0.5f, 0), Vector3(0.5f, -0.5f, 0), Vector3(-0.5f, 0.5f, 0),
                                  Vector3(0.5f, 0.5f, 0)};
    const Vector3 normals[4] = {Vector3(0, 0, -1), Vector3(0, 0, -1), Vector3(0, 0, -1), Vector3(0, 0, -1)};
    const float uv[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    const uint16_t indices[6] = {0, 2, 1, 2, 3, 1};
    mesh.SetName("Quad");
    mesh.SetVertices(positions, 4);
    mesh.SetNormals(normals, 4);
    mesh.SetTexCoords(0, uv, 2, 4);
    mesh.SetSectionIndicesFromUInt16(indices, 6, 0, kTopologyTriangles, true);
}

void FillBuiltinCylinder(Mesh& mesh)
{
    constexpr int32_t n = kBuiltinRoundSegments;
    constexpr float r = 0.5f;
    Surface surface;
    const uint16_t bottom = AddRing(surface, -1.0f, r, Vector3(1, 0, 1), 0.0f, 0.0f, n);
    const uint16_t top = AddRing(surface, 1.0f, r, Vector3(1, 0, 1), 0.0f, 1.0f, n);
    JoinRings(surface, bottom, top, n);
    // The caps: their own vertices with flat normals, the texture laid
    // across them from above (and from below for the bottom).
    for (const float y : {-1.0f, 1.0f})
    {
        const Vector3 normal(0, y, 0);
        const uint16_t centre = surface.Add(Vector3(0, y, 0), normal, 0.5f, 0.5f);
        const uint16_t first = uint16_t(surface.positions.size());
        for (int32_t s = 0; s <= n; ++s)
        {
            const float azimuth = 2.0f * kPi * float(s) / float(n);
            const float x = std::cos(azimuth), z = std::sin(azimuth);
            surface.Add(Vector3(x * r, y, z * r), normal, 0.5f + 0.5f * x, 0.5f + 0.5f * z * y);
        }
        for (int32_t s = 0; s < n; ++s)
            surface.Triangle(centre, uint16_t(first + s), uint16_t(first + s + 1));
    }
    surface.Store(mesh, "Cylinder");
}

void FillBuiltinCapsule(Mesh& mesh)
{
    constexpr int32_t n = kBuiltinRoundSegments;
    constexpr int32_t rings = kBuiltinCapsuleCapRings;
    constexpr float r = 0.5f;
    // The texture runs from the bottom pole (v = 0) to the top one (v = 1)
    // along the profile's length: a quarter circle, the straight side of
    // length 1, another quarter circle.
    const float profile = kPi * r + 1.0f;
    Surface surface;
    std::vector<uint16_t> ringStarts;
    // From the bottom pole up: the lower cap's rings, then the upper cap's.
    for (int32_t i = 0; i <= 2 * rings + 1; ++i)
    {
        const bool upper = i > rings;
        const int32_t step = upper ? i - rings - 1 : i;
        // The angle above the equator of the cap's hemisphere: -90 to 0, then 0 to 90 degrees.
        const float latitude = upper ? 0.5f * kPi * float(step) / float(rings)
                                     : -0.5f * kPi + 0.5f * kPi * float(step) / float(rings);
        const float centreY = upper ? 0.5f : -0.5f;
        const float ringRadius = r * std::cos(latitude);
        const float y = centreY + r * std::sin(latitude);
        const float along = upper ? r * 0.5f * kPi + 1.0f + r * latitude : r * (latitude + 0.5f * kPi);
        const float c = std::cos(latitude);
        ringStarts.push_back(AddRing(surface, y, ringRadius, Vector3(c, 0, c), std::sin(latitude), along / profile, n));
    }
    // The poles' rings have radius 0: their normals point straight along the axis.
    for (int32_t s = 0; s <= n; ++s)
    {
        surface.normals[ringStarts.front() + s] = Vector3(0, -1, 0);
        surface.normals[ringStarts.back() + s] = Vector3(0, 1, 0);
    }
    for (size_t i = 0; i + 1 < ringStarts.size(); ++i)
    {
        const uint16_t lower = ringStarts[i], upper = ringStarts[i + 1];
        for (int32_t s = 0; s < n; ++s)
        {
            // The pole rows have one triangle per segment, not a quad with a degenerate half.
            if (i == 0)
                surface.Triangle(uint16_t(lower + s), uint16_t(upper + s + 1), uint16_t(upper + s));
            else if (i + 2 == ringStarts.size())
                surface.Triangle(uint16_t(lower + s), uint16_t(lower + s + 1), uint16_t(upper + s));
            else
                surface.Quad(uint16_t(lower + s), uint16_t(lower + s + 1), uint16_t(upper + s + 1), uint16_t(upper + s));
        }
    }
    surface.Store(mesh, "Capsule");
}

void FillBuiltinPlane(Mesh& mesh)
{
    constexpr int32_t cells = kBuiltinPlaneCells;
    Surface surface;
    for (int32_t row = 0; row <= cells; ++row)
        for (int32_t column = 0; column <= cells; ++column)
        {
            const float u = float(column) / float(cells), v = float(row) / float(cells);
            surface.Add(Vector3(5.0f - 10.0f * u, 0.0f, 5.0f - 10.0f * v), Vector3(0, 1, 0), u, v);
        }
    auto at = [](int32_t row, int32_t column) { return uint16_t(row * (cells + 1) + column); };
    for (int32_t row = 0; row < cells; ++row)
        for (int32_t column = 0; column < cells; ++column)
            surface.Quad(at(row, column), at(row, column + 1), at(row + 1, column + 1), at(row + 1, column));
    surface.Store(mesh, "Plane");
}

void FillBuiltinSphere(Mesh& mesh)
{
    constexpr int32_t rings = kBuiltinSphereRings;
    constexpr int32_t segments = kBuiltinSphereSegments;
    constexpr float r = 0.5f;
    Surface surface;
    // From the top pole (v = 1) down to the bottom one (v = 0), each ring
    // with its seam vertex repeated; the poles' rings have one vertex per
    // segment so that each segment's pole triangle has its own u.
    std::vector<uint16_t> ringStarts;
    for (int32_t ring = 0; ring <= rings; ++ring)
    {
        const float polar = kPi * float(ring) / float(rings);
        const float s = ring == 0 || ring == rings ? 0.0f : std::sin(polar);
        const float c = ring == 0 ? 1.0f : ring == rings ? -1.0f : std::cos(polar);
        ringStarts.push_back(
            AddRing(surface, r * c, r * s, Vector3(s, 0, s), c, 1.0f - float(ring) / float(rings), segments));
    }
    for (int32_t ring = 0; ring < rings; ++ring)
    {
        const uint16_t upper = ringStarts[size_t(ring)], lower = ringStarts[size_t(ring) + 1];
        for (int32_t s = 0; s < segments; ++s)
        {
            if (ring == 0)
                surface.Triangle(uint16_t(upper + s), uint16_t(lower + s), uint16_t(lower + s + 1));
            else if (ring + 1 == rings)
                surface.Triangle(uint16_t(upper + s), uint16_t(lower + s), uint16_t(upper + s + 1));
            else
                surface.Quad(uint16_t(upper + s), uint16_t(lower + s), uint16_t(lower + s + 1),
                             uint16_t(upper + s + 1));
        }
    }
    surface.Store(mesh, "Sphere");
}

void FillBuiltinTorus(Mesh& mesh)
{
    constexpr int32_t n = kBuiltinRoundSegments;
    constexpr int32_t tube = kBuiltinTorusTubeSegments;
    constexpr float major = 0.35f, minor = 0.15f;
    Surface surface;
    // u once round the ring, v once round the tube from its outer equator
    // over the top.
    for (int32_t t = 0; t <= tube; ++t)
    {
        const float angle = 2.0f * kPi * float(t) / float(tube);
        const float c = std::cos(angle), sn = std::sin(angle);
        for (int32_t s = 0; s <= n; ++s)
        {
            const float azimuth = 2.0f * kPi * float(s) / float(n);
            const float x = std::cos(azimuth), z = std::sin(azimuth);
            surface.Add(Vector3((major + minor * c) * x, minor * sn, (major + minor * c) * z),
                        Vector3(c * x, sn, c * z), float(s) / float(n), float(t) / float(tube));
        }
    }
    for (int32_t t = 0; t < tube; ++t)
        JoinRings(surface, uint16_t(t * (n + 1)), uint16_t((t + 1) * (n + 1)), n);
    surface.Store(mesh, "Torus");
}

namespace
{

// A flat face of a solid: its own vertices with the face's normal, the
// corners in order round it (convex), the texture laid across it by the
// given coordinates.
void FlatFace(Surface& surface, const std::vector<Vector3>& corners,
              const std::vector<std::pair<float, float>>& uv)
{
    const Vector3 normal = Normalize(Cross(corners[1] - corners[0], corners[2] - corners[0]));
    Vector3 middle(0, 0, 0);
    for (const Vector3& c : corners)
        middle = middle + c;
    // Outwards is away from the origin, which lies inside every solid made
    // of flat faces here.
    const Vector3 outwards = Dot(normal, middle) >= 0.0f ? normal : normal * -1.0f;
    const uint16_t first = uint16_t(surface.positions.size());
    for (size_t i = 0; i < corners.size(); ++i)
        surface.Add(corners[i], outwards, uv[i].first, uv[i].second);
    for (size_t i = 1; i + 1 < corners.size(); ++i)
        surface.Triangle(first, uint16_t(first + i), uint16_t(first + i + 1));
}

} // namespace

void FillBuiltinPrism(Mesh& mesh)
{
    // A triangle across x and z (its base along -z, its tip at +z) drawn out
    // along y: the texture round the three sides, upright, and across each cap
    // from above.
    const Vector3 corners[3] = {Vector3(-0.5f, 0, -0.5f), Vector3(0.5f, 0, -0.5f), Vector3(0, 0, 0.5f)};
    Surface surface;
    for (int32_t side = 0; side < 3; ++side)
    {
        const Vector3& a = corners[side];
        const Vector3& b = corners[(side + 1) % 3];
        FlatFace(surface,
                 {a + Vector3(0, -0.5f, 0), b + Vector3(0, -0.5f, 0), b + Vector3(0, 0.5f, 0),
                  a + Vector3(0, 0.5f, 0)},
                 {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}});
    }
    for (const float y : {-0.5f, 0.5f})
    {
        std::vector<Vector3> cap;
        std::vector<std::pair<float, float>> uv;
        for (const Vector3& c : corners)
        {
            cap.push_back(c + Vector3(0, y, 0));
            uv.emplace_back(c.x + 0.5f, c.z + 0.5f);
        }
        FlatFace(surface, cap, uv);
    }
    surface.Store(mesh, "Prism");
}

void FillBuiltinPyramid(Mesh& mesh)
{
    // A square base of side 1 at y = -0.5, the apex at y = 0.5 above its
    // middle; each side's texture upright, its tip at the apex.
    const Vector3 base[4] = {Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, -0.5f, -0.5f),
                             Vector3(0.5f, -0.5f, 0.5f), Vector3(-0.5f, -0.5f, 0.5f)};
    const Vector3 apex(0, 0.5f, 0);
    Surface surface;
    for (int32_t side = 0; side < 4; ++side)
        FlatFace(surface, {base[side], base[(side + 1) % 4], apex},
                 {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.5f, 1.0f}});
    std::vector<std::pair<float, float>> uv;
    for (const Vector3& c : base)
        uv.emplace_back(c.x + 0.5f, c.z + 0.5f);
    FlatFace(surface, {base[0], base[1], base[2], base[3]}, uv);
    surface.Store(mesh, "Pyramid");
}

void FillBuiltinDisc(Mesh& mesh)
{
    constexpr int32_t n = kBuiltinRoundSegments;
    constexpr float r = 0.5f;
    // Facing +y like the plane, and textured the same way round.
    Surface surface;
    const Vector3 up(0, 1, 0);
    const uint16_t centre = surface.Add(Vector3(0, 0, 0), up, 0.5f, 0.5f);
    for (int32_t s = 0; s < n; ++s)
    {
        const float azimuth = 2.0f * kPi * float(s) / float(n);
        const float x = r * std::cos(azimuth), z = r * std::sin(azimuth);
        surface.Add(Vector3(x, 0, z), up, 0.5f - x, 0.5f - z);
    }
    for (int32_t s = 0; s < n; ++s)
        surface.Triangle(centre, uint16_t(centre + 1 + s), uint16_t(centre + 1 + (s + 1) % n));
    surface.Store(mesh, "Disc");
}

void FillBuiltinArrow(Mesh& mesh)
{
    constexpr int32_t n = kBuiltinRoundSegments;
    // Pointing along +z from z = -0.5 to its tip at 0.5: a round shaft,
    // then a cone for the head. The texture runs once round it and along its
    // length on the round faces, and across the flat ones seen from behind.
    constexpr float shaft = 0.08f, head = 0.2f, back = -0.5f, neck = 0.1f, tip = 0.5f;
    Surface surface;
    auto around = [](int32_t s, float& x, float& y)
    {
        const float azimuth = 2.0f * kPi * float(s) / float(n);
        x = std::cos(azimuth);
        y = std::sin(azimuth);
    };
    auto along = [](float z) { return z - back; };
    // The shaft's side.
    const uint16_t shaftStart = uint16_t(surface.positions.size());
    for (const float z : {back, neck})
        for (int32_t s = 0; s <= n; ++s)
        {
            float x, y;
            around(s, x, y);
            surface.Add(Vector3(shaft * x, shaft * y, z), Vector3(x, y, 0), float(s) / float(n), along(z));
        }
    JoinRings(surface, shaftStart, uint16_t(shaftStart + n + 1), n);
    // The head's side: its normals lean forwards by the cone's slope, the
    // tip's vertex of each segment halfway round it.
    const float slope = head / (tip - neck);
    const uint16_t headStart = uint16_t(surface.positions.size());
    for (int32_t s = 0; s <= n; ++s)
    {
        float x, y;
        around(s, x, y);
        surface.Add(Vector3(head * x, head * y, neck), Normalize(Vector3(x, y, slope)), float(s) / float(n),
                    along(neck));
    }
    for (int32_t s = 0; s < n; ++s)
    {
        const float azimuth = 2.0f * kPi * (float(s) + 0.5f) / float(n);
        const uint16_t top =
            surface.Add(Vector3(0, 0, tip), Normalize(Vector3(std::cos(azimuth), std::sin(azimuth), slope)),
                        (float(s) + 0.5f) / float(n), along(tip));
        surface.Triangle(uint16_t(headStart + s), uint16_t(headStart + s + 1), top);
    }
    // The flat faces towards -z: the shaft's end and the ring behind the head.
    const Vector3 backwards(0, 0, -1);
    auto flat = [&](float x, float y, float z)
    { return surface.Add(Vector3(x, y, z), backwards, 0.5f - x / (2.0f * head), 0.5f + y / (2.0f * head)); };
    const uint16_t end = flat(0, 0, back);
    const uint16_t endRing = uint16_t(surface.positions.size());
    for (int32_t s = 0; s < n; ++s)
    {
        float x, y;
        around(s, x, y);
        flat(shaft * x, shaft * y, back);
    }
    for (int32_t s = 0; s < n; ++s)
        surface.Triangle(end, uint16_t(endRing + s), uint16_t(endRing + (s + 1) % n));
    const uint16_t inner = uint16_t(surface.positions.size());
    for (int32_t s = 0; s < n; ++s)
    {
        float x, y;
        around(s, x, y);
        flat(shaft * x, shaft * y, neck);
        flat(head * x, head * y, neck);
    }
    for (int32_t s = 0; s < n; ++s)
    {
        const int32_t next = (s + 1) % n;
        surface.Quad(uint16_t(inner + 2 * s), uint16_t(inner + 2 * s + 1), uint16_t(inner + 2 * next + 1),
                     uint16_t(inner + 2 * next));
    }
    surface.Store(mesh, "Arrow");
}
