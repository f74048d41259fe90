#pragma once

#include <cstdint>

// A link names the neighbour across one edge: its triangle index in bits 0..29
// and the number of the shared edge within the neighbour in bits 30..31.
constexpr uint32_t kNoAdjacentTriangle = 0xFFFFFFFFu;
constexpr uint32_t kAdjacentTriangleIndexMask = 0x3FFFFFFFu;

// Vertices A, B, C in winding order. Edge 0 is (A, B), edge 1 (A, C), edge 2 (B, C).
struct AdjacentTriangle
{
    uint32_t vertices[3];
    uint32_t links[3];

    // The edge (0..2) joining a and b in either direction, or 0xFF.
    uint8_t FindEdge(uint32_t a, uint32_t b) const;
    // The vertex that is neither a nor b.
    uint32_t OppositeVertex(uint32_t a, uint32_t b) const;
};

// Which triangles of an indexed list share which edges.
class TriangleAdjacency
{
public:
    TriangleAdjacency() = default;
    TriangleAdjacency(const TriangleAdjacency&) = delete;
    TriangleAdjacency& operator=(const TriangleAdjacency&) = delete;
    ~TriangleAdjacency();

    // Exactly one of the index lists is given. False when memory runs out or an
    // edge is shared by more than two triangles.
    bool Build(uint32_t triangleCount, const uint16_t* indices16, const uint32_t* indices32);

    uint32_t GetTriangleCount() const { return m_TriangleCount; }
    const AdjacentTriangle* GetTriangles() const { return m_Triangles; }

private:
    struct Edge
    {
        uint32_t smaller;
        uint32_t larger;
        uint32_t triangle;
    };
    void AddTriangle(uint32_t a, uint32_t b, uint32_t c);
    bool LinkTriangles();
    void FreeEdges();

    uint32_t m_TriangleCount = 0;
    AdjacentTriangle* m_Triangles = nullptr;
    uint32_t m_AddedCount = 0;
    Edge* m_Edges = nullptr;
    uint32_t m_EdgeCount = 0;
};
