/*
 * Builds meshes by hand for tests and reads their raw bytes back. The fixture makes a recording
 * device current for the calling thread and hands the test one mesh. A test sets the layout first,
 * since that fixes the vertex count and strides, then fills positions or colours through strided
 * pointers, and then the index sections. None of the helpers calls SetDirtyFlags; a test does that
 * itself when it wants an upload.
 */
#pragma once

#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/vertex/VertexLayouts.h"
#include "support/RecordingGraphicsDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

constexpr MemoryCategory kTestMeshCategory = MemoryCategory(68);

inline Mesh* NewMesh(const char* name = "Box")
{
    Mesh* mesh = NewTagged<Mesh>(kTestMeshCategory, kTestMeshCategory, 0);
    mesh->SetName(name);
    return mesh;
}

inline void DeleteMesh(Mesh* mesh)
{
    DeleteTagged(mesh, kTestMeshCategory);
}

// A fresh mesh on the recording device, which the calling thread draws with.
class MeshOnRecordingDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetThreadGraphicsDevice(&device);
        mesh = NewMesh();
    }
    void TearDown() override
    {
        // The mesh goes while the device is still current for this thread, the reverse of the
        // order in SetUp.
        DeleteMesh(mesh);
        SetThreadGraphicsDevice(nullptr);
    }
    RecordingGraphicsDevice device;
    Mesh* mesh = nullptr;
};

// n vertices of the mask's channels in the given streams, default formats
// unless stated.
inline void SetLayout(Mesh& mesh, uint32_t n, uint32_t mask, const uint32_t (&streams)[4],
                      const uint16_t* formats = DefaultChannelFormats)
{
    // Channels the mesh has but the mask lacks are passed as the ones to remove: going from 0x0D
    // to 0x05 removes 0x08.
    VertexData& data = mesh.GetVertexData();
    data.ChangeLayout(n, mask, data.GetChannelMask() & ~mask, streams, formats);
}

inline void SetPositions(Mesh& mesh, const std::vector<Vector3>& positions)
{
    // Precondition: the layout already has the position channel and at least positions.size()
    // vertices.
    const VertexData::StridedPointer p = mesh.GetVertexData().GetChannelPointer(kVertexChannelPosition);
    for (size_t i = 0; i < positions.size(); ++i)
        std::memcpy(p.pointer + i * p.stride, &positions[i], sizeof(Vector3));
}

inline void SetColors(Mesh& mesh, const std::vector<uint32_t>& colors)
{
    const VertexData::StridedPointer p = mesh.GetVertexData().GetChannelPointer(kVertexChannelColor);
    for (size_t i = 0; i < colors.size(); ++i)
        std::memcpy(p.pointer + i * p.stride, &colors[i], 4);
}

inline std::vector<uint32_t> RawColors(const Mesh& mesh)
{
    const VertexData::StridedPointer p = mesh.GetVertexData().GetChannelPointer(kVertexChannelColor);
    std::vector<uint32_t> out(mesh.GetVertexCount());
    for (size_t i = 0; i < out.size(); ++i)
        std::memcpy(&out[i], p.pointer + i * p.stride, 4);
    return out;
}

// The index data and its sections, back to back: {topology, indices} each.
struct SectionSpec
{
    uint32_t topology;
    std::vector<uint16_t> indices;
};
inline void SetSections(Mesh& mesh, const std::vector<SectionSpec>& specs)
{
    MeshSharedData& data = *mesh.GetSharedData();
    data.indexData.Free();
    data.sections.Free();
    uint32_t byte = 0;
    for (const SectionSpec& spec : specs)
    {
        MeshSection section;
        // Offsets count bytes, not indices: after a section of 8 indices the next one starts at
        // byte 16.
        section.firstIndexByte = byte;
        section.indexCount = uint32_t(spec.indices.size());
        section.topology = spec.topology;
        data.sections.PushBack(section);
        for (uint16_t index : spec.indices)
        {
            // Low byte first, so 0x0102 is stored as 02 01.
            data.indexData.PushBack(uint8_t(index & 0xFF));
            data.indexData.PushBack(uint8_t(index >> 8));
        }
        byte += 2 * section.indexCount;
    }
}

inline std::vector<uint16_t> AsIndices(const std::vector<uint8_t>& bytes)
{
    std::vector<uint16_t> out(bytes.size() / 2);
    // An empty vector's data() may be null, which memcpy must not be given.
    if (!out.empty())
        std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

inline const uint32_t kStream0[4] = {0xFF, 0, 0, 0};
