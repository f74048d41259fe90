#pragma once

#include <cstdint>

class ChunkedIntArray;
class TriangleAdjacency;

struct TriangleStripResult
{
    uint32_t stripCount;
    const uint32_t* stripLengths;
    const uint32_t* stripIndices;
};

// Turns an indexed triangle list into strips and joins them into one strip with
// degenerate triangles; every triangle keeps its winding.
class TriangleStripBuilder
{
public:
    TriangleStripBuilder() = default;
    TriangleStripBuilder(const TriangleStripBuilder&) = delete;
    TriangleStripBuilder& operator=(const TriangleStripBuilder&) = delete;
    ~TriangleStripBuilder() { Release(); }

    // Drops earlier data and builds the adjacency of the list (exactly one of the
    // index lists given). False for no triangles, when memory runs out, or when
    // an edge is shared by more than two triangles.
    bool Init(uint32_t triangleCount, const uint16_t* indices16, const uint32_t* indices32);
    // One joined strip; the builder owns the memory until Release or the next Init.
    bool BuildStrips(TriangleStripResult& result);
    void Release();

private:
    uint32_t ComputeBestStrip(uint32_t face, uint32_t* vertexBuffers, uint32_t* faceBuffers);
    uint32_t TrackStrip(uint32_t face, uint32_t oldest, uint32_t middle, uint32_t parity, uint32_t* strip,
                        uint32_t* faces);
    bool JoinStrips(const uint32_t* lengths, const uint32_t* vertices, uint32_t stripCount);

    TriangleAdjacency* m_Adjacency = nullptr;
    ChunkedIntArray* m_StripLengths = nullptr;
    ChunkedIntArray* m_StripVertices = nullptr;
    uint32_t m_JoinedCount = 0;
    ChunkedIntArray* m_JoinedStrip = nullptr;
    uint8_t* m_Done = nullptr;
    uint32_t m_StripCount = 0;
};
