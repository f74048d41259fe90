#pragma once

#include "gfx/mesh/SharedBlock.h"

#include <cstdint>

class VertexFormat;
struct DrawBufferSet;

// The device buffers of a mesh: the index buffer, one vertex buffer per stream
// with the stride it was filled with, and the format of the uploaded streams.
// Made with NewTagged in kMeshBlockCategory; shared by reference count with the
// draw records that use it.
class MeshGpuBuffers : public SharedBlock
{
public:
    static constexpr int kStreamCount = 4;
    struct Stream
    {
        DeviceBuffer* buffer;
        int32_t stride;
    };

    // Count 1, every buffer, stride and the format null.
    MeshGpuBuffers() = default;

    DeviceBuffer* GetIndexBuffer() const { return m_IndexBuffer; }
    const Stream& GetStream(int n) const { return m_Streams[n]; }
    Stream& GetStream(int n) { return m_Streams[n]; }
    const VertexFormat* GetVertexFormat() const { return m_VertexFormat; }
    void SetVertexFormat(const VertexFormat* format) { m_VertexFormat = format; }
    void SetIndexBuffer(DeviceBuffer* buffer) { m_IndexBuffer = buffer; }
    // This (new) record takes other's buffers, strides and format; the device
    // buffers are then shared by both records.
    void CopyConstruct(const MeshGpuBuffers& other);

    // Through the calling thread's device.
    void CreateIndexBuffer();
    void ReleaseIndexBuffer();
    // Deletes stream n's buffer and clears its stride.
    void ReleaseStream(int n);
    // The index buffer and every stream, then the format.
    void ReleaseAll();
    // Appends the streams up to the first empty one to out, as far as out has
    // room; answers how many were appended.
    int AppendStreamsTo(DrawBufferSet& out) const;

private:
    DeviceBuffer* m_IndexBuffer = nullptr;
    Stream m_Streams[kStreamCount] = {};
    const VertexFormat* m_VertexFormat = nullptr;
};
