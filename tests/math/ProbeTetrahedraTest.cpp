#include "math/Barycentric.h"
#include "math/ProbeTetrahedra.h"

#include "MathTestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

TEST(TriangleBarycentricCoordinates, WorksInEachProjectionPlane)
{
    struct Case
    {
        Vector3 a, b, c, p, expected;
    };
    const Case cases[] = {
        // Triangle in the xy plane; p above it projects straight down.
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.2f, 0.3f, 5}, {0.5f, 0.2f, 0.3f}},
        // yz plane, wound the other way.
        {{0, 0, 0}, {0, 0, 2}, {0, 2, 0}, {-3, 0.5f, 1}, {0.25f, 0.5f, 0.25f}},
        // xz plane, tilted a little towards y.
        {{0, 0, 0}, {0, 0.1f, 1}, {1, 0, 0}, {0.25f, 9, 0.5f}, {0.25f, 0.5f, 0.25f}},
        // Outside the triangle: a negative coordinate.
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0.5f, 0}, {1.5f, -1, 0.5f}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(NearVector(TriangleBarycentricCoordinates(c.a, c.b, c.c, c.p), c.expected, 1e-5f));
}

namespace
{
ProbeTetrahedron MakeCell(std::initializer_list<int32_t> vertices, std::initializer_list<int32_t> neighbours,
                          std::initializer_list<float> matrix)
{
    ProbeTetrahedron cell{};
    std::copy(vertices.begin(), vertices.end(), cell.vertices);
    std::copy(neighbours.begin(), neighbours.end(), cell.neighbours);
    std::copy(matrix.begin(), matrix.end(), cell.matrix);
    return cell;
}

// Two inner cells sharing the face (p0, p1, p2): cell 0 with apex p3 at the
// origin, cell 1 with apex p4 = (1, 1, 1). The matrices invert the edge bases.
struct TwoCells
{
    ProbeTetrahedralMesh mesh{MemoryCategory::Default};

    explicit TwoCells(int32_t outward = -1, int32_t backFromOne = -1)
    {
        for (Vector3 p : {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1), Vector3(0, 0, 0), Vector3(1, 1, 1)})
        {
            mesh.positions.PushBack(p);
            mesh.hullNormals.PushBack(Vector3(0, 0, 0));
        }
        mesh.tetrahedra.PushBack(MakeCell({0, 1, 2, 3}, {outward, -1, -1, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}));
        mesh.tetrahedra.PushBack(MakeCell({0, 1, 2, 4}, {-1, -1, -1, backFromOne},
                                          {0.5f, -0.5f, -0.5f, -0.5f, 0.5f, -0.5f, -0.5f, -0.5f, 0.5f}));
    }

    int32_t Find(const Vector3& p, int32_t start, float w[4])
    {
        float t = 123;
        int32_t cell = start;
        FindProbeTetrahedron(mesh, p, cell, w, t);
        return cell;
    }
};
} // namespace

TEST(FindProbeTetrahedron, InnerCellsWeighTheirProbes)
{
    TwoCells cells(-1, 0);
    float w[4];
    // From cell 0 the point lies beyond face 3: one step into cell 1.
    ASSERT_EQ(cells.Find(Vector3(0.6f, 0.6f, 0.6f), 0, w), 1);
    EXPECT_NEAR(w[0], 0.2f, 1e-6f);
    EXPECT_NEAR(w[1], 0.2f, 1e-6f);
    EXPECT_NEAR(w[2], 0.2f, 1e-6f);
    EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0f, 1e-6f);

    ASSERT_EQ(cells.Find(Vector3(0.1f, 0.2f, 0.3f), 1, w), 0);
    EXPECT_NEAR(w[0], 0.1f, 1e-6f);
    EXPECT_NEAR(w[3], 0.4f, 1e-6f);
}

TEST(FindProbeTetrahedron, StartOutsideTheCellsStartsAtZero)
{
    TwoCells cells(-1, 0);
    float w[4];
    for (int32_t start : {-7, 2, 1000})
        EXPECT_EQ(cells.Find(Vector3(0.1f, 0.1f, 0.1f), start, w), 0) << start;
}

TEST(FindProbeTetrahedron, PointOnASharedFaceStaysInTheFirstCellHoldingIt)
{
    TwoCells cells(-1, 0);
    float w[4];
    const Vector3 onFace(0.25f, 0.25f, 0.5f);
    EXPECT_EQ(cells.Find(onFace, 0, w), 0);
    EXPECT_EQ(cells.Find(onFace, 1, w), 1);
    EXPECT_GE(w[0], 0.0f);
    EXPECT_GE(w[3], 0.0f);
}

TEST(FindProbeTetrahedron, InvalidNeighbourStopsTheWalk)
{
    for (int32_t broken : {-1, 2, 99})
    {
        TwoCells cells(broken, 0);
        float w[4];
        // Beyond face 0 of cell 0, where the baked neighbour is missing or broken.
        EXPECT_EQ(cells.Find(Vector3(-1, 0.2f, 0.2f), 0, w), 0) << broken;
        EXPECT_LT(w[0], 0.0f);
    }
}

TEST(FindProbeTetrahedron, TwoStepCycleStops)
{
    // Cell 0 sends the point to 1 and 1 sends it back; a third cell widens the
    // step budget so only the cycle test ends the walk in cell 0.
    TwoCells cells(1, 0);
    const ProbeTetrahedron copy = cells.mesh.tetrahedra[0];
    cells.mesh.tetrahedra.PushBack(copy);
    float w[4];
    EXPECT_EQ(cells.Find(Vector3(-1, 0.2f, 0.2f), 0, w), 0);
}

TEST(FindProbeTetrahedron, StepBudgetEndsTheWalkInTheLastCellReached)
{
    // Cells 0 -> 1 -> 2 -> 3 -> 1 ... around a three-cell loop the cycle test misses.
    TwoCells cells;
    ProbeTetrahedralMesh& mesh = cells.mesh;
    const ProbeTetrahedron first = mesh.tetrahedra[0];
    mesh.tetrahedra.ResizeUninitialized(0);
    for (int32_t next : {1, 2, 3, 1})
    {
        ProbeTetrahedron cell = first;
        cell.neighbours[0] = next;
        mesh.tetrahedra.PushBack(cell);
    }
    float w[4];
    EXPECT_EQ(cells.Find(Vector3(-1, 0.2f, 0.2f), 0, w), 1);
}

TEST(FindProbeTetrahedron, EmptyMeshHasNoCell)
{
    ProbeTetrahedralMesh mesh(MemoryCategory::Default);
    int32_t cell = 3;
    float w[4] = {1, 1, 1, 1};
    float t = 5;
    FindProbeTetrahedron(mesh, Vector3(0, 0, 0), cell, w, t);
    EXPECT_EQ(cell, -1);
    EXPECT_EQ(w[0] + w[1] + w[2] + w[3], 0.0f);
}

namespace
{
// One outer cell on the hull triangle (0,0,0), (1,0,0), (0,1,0), whose outside
// is -z; the hull normals spread so that moving by t scales the triangle.
ProbeTetrahedralMesh OuterCellMesh(int32_t kind, std::initializer_list<float> matrix)
{
    ProbeTetrahedralMesh mesh(MemoryCategory::Default);
    mesh.positions.PushBack(Vector3(0, 0, 0));
    mesh.positions.PushBack(Vector3(1, 0, 0));
    mesh.positions.PushBack(Vector3(0, 1, 0));
    mesh.hullNormals.PushBack(Vector3(0, 0, -1));
    mesh.hullNormals.PushBack(Vector3(1, 0, -1));
    mesh.hullNormals.PushBack(Vector3(0, 1, -1));
    mesh.tetrahedra.PushBack(MakeCell({0, 1, 2, kind}, {-1, -1, -1, -1}, matrix));
    return mesh;
}
} // namespace

TEST(FindProbeTetrahedron, OuterCellsMoveTheHullTriangleByT)
{
    struct Case
    {
        const char* name;
        int32_t kind;
        float matrix[12];
        Vector3 p;
        float t;
    };
    // K1, K2, K3 are rows of the matrix; P.z = -2 throughout.
    const Case cases[] = {
        // (t + z)(t^2 + 1): one real root, t = -z.
        {"cubic one root", -1, {0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0}, {0.6f, 0.9f, -2}, 2},
        // (t + z)(t^2 - 1): roots 2, 1, -1; the smallest not below 0.
        {"cubic three roots", -1, {0, 0, 0, 0, 0, 0, 1, 0, -1, 0, -1, 0}, {0.4f, 0.6f, -2}, 1},
        // (t + 0.5)(t + 2)(t + 3): no root at or above 0, so the largest.
        {"cubic negative roots", -1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 5.5f, 8.5f, 3}, {0.1f, 0.1f, -2}, -0.5f},
        // 0 t^2 + t + z: the linear root.
        {"quadratic", -2, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0}, {0.6f, 0.9f, -2}, 2},
        // No root at all: t = 0.
        {"quadratic no root", -5, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {0.2f, 0.3f, -2}, 0},
    };
    for (const Case& c : cases)
    {
        ProbeTetrahedralMesh mesh = OuterCellMesh(c.kind, {});
        std::memcpy(mesh.tetrahedra[0].matrix, c.matrix, sizeof(c.matrix));
        int32_t cell = 0;
        float w[4];
        float t = 99;
        FindProbeTetrahedron(mesh, c.p, cell, w, t);
        EXPECT_NEAR(t, c.t, 1e-5f) << c.name;
        // The triangle moved by t: (0,0,-t), (1+t,0,-t), (0,1+t,-t).
        const float size = 1 + c.t;
        const Vector3 expected(1 - c.p.x / size - c.p.y / size, c.p.x / size, c.p.y / size);
        EXPECT_TRUE(NearVector(Vector3(w[0], w[1], w[2]), expected, 1e-5f)) << c.name;
        EXPECT_EQ(w[3], 0.0f) << c.name;
    }
}

TEST(FindProbeTetrahedron, InnerSideOfAnOuterCellPointsInward)
{
    ProbeTetrahedralMesh mesh = OuterCellMesh(-1, {0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0});
    int32_t cell = 0;
    float w[4];
    float t = 99;
    FindProbeTetrahedron(mesh, Vector3(0.2f, 0.2f, 3), cell, w, t);
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_EQ(w[1], 0.0f);
    EXPECT_EQ(w[2], 0.0f);
    EXPECT_LT(w[3], 0.0f);
    EXPECT_FLOAT_EQ(t, -3.0f);
}
