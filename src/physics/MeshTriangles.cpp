/*
 * Turns a render mesh into the flat vertex and index arrays that collision geometry is cooked
 * from, and words the messages for meshes that cannot be used. Gathering runs in a fixed order:
 * positions are copied and tested, section indices are appended as triangle lists, each index is
 * checked against the vertex count, and welding runs last on data known to be in range. A false
 * answer can leave the output arrays partly filled, so their contents count only after true.
 */
#include "physics/MeshTriangles.h"

#include "core/log/LogMessage.h"
#include "gfx/mesh/Mesh.h"
#include "math/TriangleStripConversion.h"
#include "math/VertexWelding.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

void LogGatherError(const Mesh& mesh, const char* text, int line)
{
    // The message is cut to this buffer if the text, the mesh's name and its id run longer.
    char message[640];
    std::snprintf(message, sizeof(message), "%s%s", text, DescribeMeshForMessage(&mesh).c_str());
    LogMessage(message, 0, __FILE__, line, 1, &mesh, mesh.GetInstanceId());
}

} // namespace

const char* MeshTopologyName(int32_t topology)
{
    static const char* const kNames[] = {"triangles", "triangle strip", "quads", "lines", "line strip", "points"};
    // The range test comes before the table access, so a topology read from damaged data gives the
    // fallback name instead of an out-of-bounds read. The table order follows the topology
    // numbers: 0 is triangles, 1 is triangle strip.
    return topology >= 0 && topology < 6 ? kNames[topology] : "unknown topology";
}

TempString DescribeObjectForMessage(const SceneObject* object)
{
    TempString text;
    if (!object)
        return text;
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "object %d", int(object->GetInstanceId()));
    text.append(buffer);
    return text;
}

TempString DescribeMeshForMessage(const Mesh* mesh)
{
    // The leading space lets the result follow a sentence directly. Mesh 12 named Rock gives "
    // (mesh object 12, named 'Rock')"; a null mesh gives " (mesh)".
    TempString text(" (mesh");
    if (mesh)
    {
        text.append(" ");
        text.append(DescribeObjectForMessage(mesh).c_str());
        const char* name = mesh->GetName();
        text.append(", named '");
        text.append(name ? name : "");
        text.append("'");
    }
    text.append(")");
    return text;
}

bool GatherMeshTriangles(Mesh& mesh, DynamicArray<Vector3>& vertices, DynamicArray<uint16_t>& indices,
                         DynamicArray<uint16_t>& remap)
{
    const uint32_t vertexCount = mesh.GetVertexCount();
    if (vertexCount == 0)
        return false;
    if (!mesh.GetVertexData().GetData())
    {
        LogGatherError(mesh, "The mesh has no vertex data to build collision geometry from.", kGatherNoVertexDataLine);
        return false;
    }
    if (!vertices.ResizeUninitialized(vertexCount))
        return false;
    mesh.GetPositions(vertices.data());
    for (uint32_t i = 0; i < vertexCount; ++i)
    {
        const Vector3& p = vertices[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
        {
            char text[160];
            std::snprintf(text, sizeof(text), "Vertex %u of the mesh is not finite: (%g, %g, %g).", i, double(p.x),
                          double(p.y), double(p.z));
            LogGatherError(mesh, text, kGatherNonFiniteLine);
            return false;
        }
    }
    indices.ResizeUninitialized(0);
    const uint32_t sectionCount = mesh.GetSectionCount();
    // Counted in bytes, while a section counts 16-bit indices: a run starting at byte 100 with 50
    // indices ends at 200. The end is summed in 64 bits so that huge section values cannot wrap
    // and pass the test.
    const uint32_t indexBytes = mesh.GetSharedData()->indexData.size();
    for (uint32_t s = 0; s < sectionCount; ++s)
    {
        const MeshSection& section = mesh.GetSection(s);
        const uint16_t* data = mesh.GetSectionIndexPointer(s);
        // An index run that leaves the index data is as good as none.
        if (data && uint64_t(section.firstIndexByte) + uint64_t(section.indexCount) * 2 > indexBytes)
            data = nullptr;
        if (!data)
        {
            char text[96];
            std::snprintf(text, sizeof(text), "Section %u of the mesh has no index data.", s);
            LogGatherError(mesh, text, kGatherNoIndexDataLine);
            return false;
        }
        if (section.topology == kTopologyTriangles)
        {
            // Sections are appended one after another with no base added, because their values are
            // numbers into the vertices of the whole mesh.
            const uint32_t at = indices.size();
            if (!indices.ResizeUninitialized(at + section.indexCount))
                return false;
            std::memcpy(indices.data() + at, data, size_t(section.indexCount) * 2);
        }
        else if (section.topology == kTopologyTriangleStrip)
        {
            // Counting first sizes the output exactly. A strip of 5 indices holds at most 3
            // triangles, so it adds up to 9 indices.
            const uint32_t n = CountStripTriangles(data, section.indexCount);
            const uint32_t at = indices.size();
            if (!indices.ResizeUninitialized(at + 3 * n))
                return false;
            StripToTriangles16(data, section.indexCount, indices.data() + at);
        }
        else
        {
            char text[320];
            std::snprintf(text, sizeof(text),
                          "Section %u of the mesh uses the topology %s; collision geometry takes only %s and %s.%s", s,
                          MeshTopologyName(int32_t(section.topology)), MeshTopologyName(0), MeshTopologyName(1),
                          section.topology == kTopologyQuads ? " Import the mesh with its quads split into triangles."
                                                             : "");
            LogGatherError(mesh, text, kGatherTopologyLine);
            return false;
        }
    }
    // Indices past the vertices would reach outside the positions.
    for (uint16_t index : indices)
        if (index >= vertexCount)
        {
            char text[96];
            std::snprintf(text, sizeof(text), "An index of the mesh (%u) is past its %u vertices.", unsigned(index),
                          vertexCount);
            LogGatherError(mesh, text, kGatherNoIndexDataLine);
            return false;
        }
    // Welding has to follow the range check, since it relies on indices that name existing
    // vertices.
    if (!WeldVerticesByPosition(vertices, indices, remap))
    {
        // Nothing merged: every vertex keeps its index.
        remap.ResizeUninitialized(vertexCount);
        // The identity map keeps remap usable in either case: 3 unmerged vertices give 0, 1, 2.
        for (uint32_t i = 0; i < vertexCount; ++i)
            remap[i] = uint16_t(i);
    }
    return true;
}
