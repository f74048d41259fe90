/*
 * Turns begin / vertex / end calls into draws by copying each vertex straight into a locked chunk
 * of the device's dynamic vertex buffer. Begin locks a chunk, the attribute setters change a
 * current vertex that Vertex then emits, and ChunkAlmostFull draws a full chunk and locks the
 * next. End draws the remainder. A non-null m_Write marks an open drawing, so after a failed lock
 * further vertices are dropped until a Begin succeeds.
 */
#include "gfx/device/ImmediateCollector.h"

#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/VertexFormat.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr int32_t kImmediateStride = int32_t(sizeof(ImmediateVertex));

VertexChannelLayout ImmediateVertexLayout()
{
    VertexChannelLayout layout = {};
    auto set = [&](int channel, size_t offset, uint8_t dimension) {
        layout.channels[channel] = {0, uint8_t(offset), kVertexChannelFormatFloat, dimension};
    };
    set(0, offsetof(ImmediateVertex, position), 3);
    set(1, offsetof(ImmediateVertex, normal), 3);
    set(2, offsetof(ImmediateVertex, color), 4);
    // Byte offsets run position 0, normal 12, color 24, then the texture units at 40, 52, 64 and
    // 76, which fills the 88-byte stride. The seven channels match the default mask 0x7f.
    for (int unit = 0; unit < 4; ++unit)
        set(3 + unit, offsetof(ImmediateVertex, texCoords) + size_t(unit) * 12, 3);
    return layout;
}

void ResetVertex(ImmediateVertex& vertex)
{
    std::memset(&vertex, 0, sizeof(vertex));
    for (float& c : vertex.color)
        c = 1.0f;
}

} // namespace

ImmediateCollector::ImmediateCollector(GraphicsDevice& device)
    : m_Device(device), m_Format(NewTagged<VertexFormat>(kGraphicsDeviceCategory, ImmediateVertexLayout(), 1u))
{
    // The device's own format: its declarations belong to the device that draws.
    m_Format->SetUsesActiveDevice(true);
    ResetVertex(m_Current);
    ResetVertex(m_Saved);
}

ImmediateCollector::~ImmediateCollector()
{
    DeleteTagged(m_Format, kGraphicsDeviceCategory);
}

int32_t ImmediateCollector::CountPrimitives(int32_t primitive, int32_t n)
{
    // Integer division drops an incomplete last primitive: 8 triangle vertices make 2. A strip
    // that is too short gives zero or less, which Flush takes as nothing to draw.
    switch (primitive)
    {
    case kPrimitiveTriangles:
        return n / 3;
    case kPrimitiveTriangleStrip:
        return n - 2;
    case kPrimitiveQuads:
        return n / 4;
    case kPrimitiveLines:
        return n / 2;
    case kPrimitiveLineStrip:
        return n - 1;
    case kPrimitivePoints:
        return n;
    default:
        return 0;
    }
}

void ImmediateCollector::ResetCurrentVertex()
{
    ResetVertex(m_Current);
}

void ImmediateCollector::LockChunk()
{
    m_Write = nullptr;
    m_Count = 0;
    DynamicVertexBuffer* buffer = m_Device.GetDynamicVertexBuffer();
    if (buffer && buffer->GetChunk(kImmediateStride, kImmediateChunkVertices, 0, m_Primitive, m_Chunk))
        m_Write = static_cast<uint8_t*>(m_Chunk.vertexData);
    else
        m_Chunk = DynamicVertexChunk();
}

void ImmediateCollector::Begin(int32_t primitive, const uint32_t* channelMask)
{
    if (m_Write)
        return;
    m_ActiveChannels = channelMask ? *channelMask : m_DefaultChannels;
    m_Primitive = primitive;
    LockChunk();
    // Attributes set before Begin do not carry over: each drawing starts from zeros and white.
    ResetVertex(m_Current);
}

void ImmediateCollector::ChunkAlmostFull()
{
    // Vertex 768 will overwrite m_Current, so vertex 767 is kept here. The full chunk draws 766
    // triangles, and the next triangle needs just these two vertices first. As 766 is even, the
    // strip's alternating winding carries on unchanged.
    if (m_Count == kImmediateChunkVertices - 1 && m_Primitive == kPrimitiveTriangleStrip)
        m_Saved = m_Current;
    // 768 divides by 2, 3 and 4, so no separate line, triangle or quad is split between chunks.
    if (m_Count < kImmediateChunkVertices)
        return;
    Flush();
    LockChunk();
    // A strip goes on from its last two vertices; the other kinds start afresh.
    if (m_Write && m_Primitive == kPrimitiveTriangleStrip)
    {
        Emit(m_Saved);
        Emit(m_Current);
    }
}

void ImmediateCollector::Normal(float x, float y, float z)
{
    m_Current.normal[0] = x;
    m_Current.normal[1] = y;
    m_Current.normal[2] = z;
}

void ImmediateCollector::Color(float r, float g, float b, float a)
{
    m_Current.color[0] = r;
    m_Current.color[1] = g;
    m_Current.color[2] = b;
    m_Current.color[3] = a;
}

void ImmediateCollector::TexCoord(float x, float y, float z)
{
    for (float* unit : m_Current.texCoords)
    {
        unit[0] = x;
        unit[1] = y;
        unit[2] = z;
    }
}

void ImmediateCollector::MultiTexCoord(int32_t unit, float x, float y, float z)
{
    if (unit < 0 || unit > 3)
        return;
    m_Current.texCoords[unit][0] = x;
    m_Current.texCoords[unit][1] = y;
    m_Current.texCoords[unit][2] = z;
}

void ImmediateCollector::Flush()
{
    if (!m_Write)
        return;
    const int32_t primitives = CountPrimitives(m_Primitive, m_Count);
    DeviceVertexDeclaration* declaration = m_Format->GetDeviceDeclaration(m_Device, m_ActiveChannels);
    DynamicVertexBuffer* buffer = m_Device.GetDynamicVertexBuffer();
    // The chunk goes back with the count really written, even when that is too few for one
    // primitive and no draw follows.
    buffer->ReleaseChunk(m_Chunk, m_Count, 0);
    if (primitives > 0)
        buffer->DrawChunk(m_Chunk, m_ActiveChannels, m_Format->GetLayout(), declaration, nullptr, 0);
    m_Chunk = DynamicVertexChunk();
    m_Write = nullptr;
    m_Count = 0;
}

void ImmediateCollector::End()
{
    Flush();
}
