#pragma once

#include "gfx/device/DeviceTypes.h"

#include <cstdint>
#include <cstring>

class GraphicsDevice;
class VertexFormat;

// One vertex of immediate-mode drawing, written as it is into the dynamic
// vertex buffer.
struct ImmediateVertex
{
    float position[3];
    float normal[3];
    float color[4];
    float texCoords[4][3];
};
static_assert(sizeof(ImmediateVertex) == 88);

constexpr int32_t kImmediateChunkVertices = 768;
constexpr uint32_t kImmediateDefaultChannels = 0x7f;

// Collects begin / vertex / end drawing of one device straight into chunks of
// its dynamic vertex buffer, and draws each chunk when it fills or when the
// drawing ends.
class ImmediateCollector
{
public:
    explicit ImmediateCollector(GraphicsDevice& device);
    ~ImmediateCollector();
    ImmediateCollector(const ImmediateCollector&) = delete;
    ImmediateCollector& operator=(const ImmediateCollector&) = delete;

    // Ignored while a drawing is open; a null mask takes the default channels.
    void Begin(int32_t primitive, const uint32_t* channelMask);
    void Vertex(float x, float y, float z)
    {
        if (!m_Write)
            return;
        m_Current.position[0] = x;
        m_Current.position[1] = y;
        m_Current.position[2] = z;
        Emit(m_Current);
        // Only the last two places of a chunk need more than the copy.
        if (m_Count >= kImmediateChunkVertices - 1)
            ChunkAlmostFull();
    }
    void Normal(float x, float y, float z);
    void Color(float r, float g, float b, float a);
    // All four units.
    void TexCoord(float x, float y, float z);
    // Units above 3 are ignored.
    void MultiTexCoord(int32_t unit, float x, float y, float z);
    // Draws what is pending and closes the drawing; nothing without one.
    void End();
    void ResetCurrentVertex();

    bool IsDrawing() const { return m_Write != nullptr; }
    const VertexFormat& GetVertexFormat() const { return *m_Format; }

    // Primitives that n vertices of the kind make.
    static int32_t CountPrimitives(int32_t primitive, int32_t vertexCount);

private:
    void LockChunk();
    void Flush();
    void Emit(const ImmediateVertex& vertex)
    {
        std::memcpy(m_Write, &vertex, sizeof(vertex));
        m_Write += sizeof(vertex);
        ++m_Count;
    }
    void ChunkAlmostFull();

    GraphicsDevice& m_Device;
    uint32_t m_ActiveChannels = kImmediateDefaultChannels;
    uint32_t m_DefaultChannels = kImmediateDefaultChannels;
    VertexFormat* m_Format;
    uint8_t* m_Write = nullptr;
    DynamicVertexChunk m_Chunk;
    ImmediateVertex m_Current;
    ImmediateVertex m_Saved;
    int32_t m_Primitive = kPrimitiveTriangles;
    int32_t m_Count = 0;
};
