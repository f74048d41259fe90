/*
 * Finds the light probe cell around a point by walking from neighbour to neighbour. At each step
 * the point's four weights in the current cell are computed; if one is negative, the walk crosses
 * the face opposite the smallest. Inner cells get their weights from a stored matrix, while outer
 * cells first solve for how far the hull triangle must be extruded to reach the point. The
 * caller's cell index is both the start and the result, so passing back the last answer keeps the
 * walk short for a point that moves little.
 */
#include "math/ProbeTetrahedra.h"

#include "math/Barycentric.h"
#include "math/RootSolvers.h"

#include <algorithm>

namespace
{
// The extrusion t at which the hull triangle, moved along its normals, passes
// through p: the chosen root of the cell's cubic or quadratic.
float SolveOuterCellDistance(const ProbeTetrahedron& cell, const Vector3& p)
{
    const float* m = cell.matrix;
    // The three polynomial coefficients, each a linear function of p plus a constant.
    float k[3];
    for (int i = 0; i < 3; ++i)
        k[i] = m[i] * p.x + m[3 + i] * p.y + m[6 + i] * p.z + m[9 + i];

    if (cell.vertices[3] == kProbeCubicCell)
    {
        double r0 = 0, r1 = 0, r2 = 0;
        if (SolveCubic(k[0], k[1], k[2], r0, r1, r2) == 1)
            return float(r0);
        // The smallest root that is 0 or more, else the largest root.
        const double roots[3] = {r0, r1, r2};
        // Roots -2, 0.5 and 3 give 0.5; roots -3, -2 and -1 give -1.
        double best = 0;
        bool found = false;
        for (double r : roots)
            if (r >= 0.0 && (!found || r < best))
            {
                best = r;
                found = true;
            }
        if (!found)
            best = std::max(r0, std::max(r1, r2));
        return float(best);
    }

    // Without a real root the distance is 0, which leaves the triangle on the hull.
    float x0 = 0, x1 = 0;
    return SolveQuadratic(k[0], k[1], k[2], x0, x1) > 0 ? x0 : 0.0f;
}

// Fills w for one cell. t is written for outer cells only; an inner cell leaves the caller's value
// alone.
void ComputeCellWeights(const ProbeTetrahedralMesh& mesh, const ProbeTetrahedron& cell, const Vector3& p,
                        float w[4], float& t)
{
    const Vector3* positions = mesh.positions.data();
    const float* m = cell.matrix;
    if (cell.vertices[3] >= 0)
    {
        // Offsets are taken from the fourth vertex, so a point exactly there gets weights 0, 0, 0,
        // 1. The last weight follows from the sum being 1.
        const Vector3 d = p - positions[cell.vertices[3]];
        for (int i = 0; i < 3; ++i)
            w[i] = m[i] * d.x + m[3 + i] * d.y + m[6 + i] * d.z;
        w[3] = 1.0f - w[0] - w[1] - w[2];
        return;
    }

    const Vector3& a = positions[cell.vertices[0]];
    const Vector3& b = positions[cell.vertices[1]];
    const Vector3& c = positions[cell.vertices[2]];
    const float side = Dot(p - a, Cross(c - a, b - a));
    if (side < 0.0f)
    {
        // With three zeros and a negative fourth weight, SmallestWeightFace picks face 3, the hull
        // triangle, and the walk goes inward. Here t is the triple product, not a distance.
        w[0] = w[1] = w[2] = 0.0f;
        w[3] = kProbeInnerSideWeight;
        t = side;
        return;
    }

    t = SolveOuterCellDistance(cell, p);
    const Vector3* normals = mesh.hullNormals.data();
    const Vector3 bary = TriangleBarycentricCoordinates(a + normals[cell.vertices[0]] * t,
                                                        b + normals[cell.vertices[1]] * t,
                                                        c + normals[cell.vertices[2]] * t, p);
    w[0] = bary.x;
    w[1] = bary.y;
    w[2] = bary.z;
    w[3] = 0.0f;
}

// Comparisons are strict, so a tie goes to the later index: -0.5, -0.5, 1, 1 gives 1.
int SmallestWeightFace(const float w[4])
{
    if (w[0] < w[1] && w[0] < w[2] && w[0] < w[3])
        return 0;
    if (w[1] < w[2] && w[1] < w[3])
        return 1;
    if (w[2] < w[3])
        return 2;
    return 3;
}
} // namespace

void FindProbeTetrahedron(const ProbeTetrahedralMesh& mesh, const Vector3& position, int32_t& cellIndex,
                          float weights[4], float& t)
{
    const int32_t count = int32_t(mesh.tetrahedra.size());
    if (count == 0)
    {
        cellIndex = -1;
        weights[0] = weights[1] = weights[2] = weights[3] = 0.0f;
        t = 0.0f;
        return;
    }

    int32_t cell = cellIndex;
    if (cell < 0 || cell >= count)
        cell = 0;
    cellIndex = cell;
    // -1 matches no cell, so the cycle test cannot fire before two steps are recorded. In a walk
    // 4, 7, 4 it stops on the second visit to 4, after that cell's weights are computed.
    int32_t previous = -1;
    int32_t beforePrevious = -1;

    for (int32_t step = 0; step < count; ++step)
    {
        const ProbeTetrahedron& tetrahedron = mesh.tetrahedra[uint32_t(cell)];
        ComputeCellWeights(mesh, tetrahedron, position, weights, t);
        if (weights[0] >= 0.0f && weights[1] >= 0.0f && weights[2] >= 0.0f && weights[3] >= 0.0f)
            break;
        // Back where we were two steps ago: the walk would cycle.
        if (cell == beforePrevious)
            break;
        beforePrevious = previous;
        previous = cell;

        const int32_t next = tetrahedron.neighbours[SmallestWeightFace(weights)];
        // Baked data may hold a missing or broken neighbour: stay in this cell.
        if (next < 0 || next >= count)
            break;
        cell = next;
        cellIndex = cell;
    }
}
