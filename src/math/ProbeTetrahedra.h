#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Vector3.h"

#include <cstdint>

// One cell of the tetrahedral structure over the baked light probes. Outer
// cells cover the space outside the probes' hull: their first three vertices
// are a hull triangle and the fourth is negative (-1 cubic, other values
// quadratic).
struct ProbeTetrahedron
{
    int32_t vertices[4];
    // The cell across the face opposite vertex i.
    int32_t neighbours[4];
    // By columns: m0..m2 factors of x, m3..m5 of y, m6..m8 of z, m9..m11 constants.
    float matrix[12];
    uint8_t unused[28];
};
static_assert(sizeof(ProbeTetrahedron) == 108, "stored cell record");

constexpr int32_t kProbeCubicCell = -1;

struct ProbeTetrahedralMesh
{
    explicit ProbeTetrahedralMesh(MemoryCategory category)
        : tetrahedra(category), hullNormals(category), positions(category)
    {
    }

    DynamicArray<ProbeTetrahedron> tetrahedra;
    // One per probe position.
    DynamicArray<Vector3> hullNormals;
    DynamicArray<Vector3> positions;
};

struct ProbeLookupResult
{
    float weights[4];
    float t;
    int32_t cell; // -1 without a mesh
};

// Fourth weight of a point on the inner side of an outer cell's hull triangle;
// negative so that the walk moves inward.
constexpr float kProbeInnerSideWeight = -1.0f;

// Walks from cellIndex (a start outside the cells starts at 0) to the cell that
// holds position, at most one step per cell. Writes the cell reached back to
// cellIndex after every step, and that cell's weights and, for an outer cell,
// the extrusion distance t. An empty mesh gives cell -1 and zero weights.
void FindProbeTetrahedron(const ProbeTetrahedralMesh& mesh, const Vector3& position, int32_t& cellIndex,
                          float weights[4], float& t);
