// Reading stored compressed meshes with every reading pass and decompressing
// each into a mesh. However the arrays' counts disagree, the decoder writes only
// inside the mesh's vertex, index and skin arrays and reads only inside the
// packed bytes; a refused record leaves the mesh as it was.
#include "FuzzSupport.h"
#include "MeshRecordFuzzSupport.h"

#include "core/memory/NewTagged.h"
#include "gfx/mesh/CompressedMeshData.h"
#include "gfx/mesh/Mesh.h"

#include <vector>

namespace
{

// Vertex and index counts above these are skipped: a bit size of 0 carries any
// count without bytes, and the vertex data of a large count is legitimately large.
constexpr uint32_t kMaxFuzzVertices = 1u << 16;
constexpr uint32_t kMaxFuzzIndices = 1u << 20;

void Check(CompressedMeshData& record)
{
    if (record.vertices.itemCount / 3 > kMaxFuzzVertices || record.triangles.itemCount > kMaxFuzzIndices)
        return;
    Mesh* mesh = NewTagged<Mesh>(MemoryCategory(68), MemoryCategory(68), 0);
    // As a read gives it before the record: a section that uses every index.
    MeshSection section;
    section.indexCount = record.triangles.itemCount;
    if (MeshSharedData* shared = mesh->GetSharedData())
        shared->sections.PushBack(section);
    if (record.Decompress(*mesh))
    {
        FUZZ_CHECK(mesh->GetVertexCount() == record.vertices.itemCount / 3 || mesh->GetVertexCount() == 0);
        const DynamicArray<BoneWeights4>& skin = mesh->GetSharedData()->skin;
        FUZZ_CHECK(skin.empty() || skin.size() == mesh->GetVertexCount());
        FUZZ_CHECK(mesh->GetSharedData()->indexData.size() == record.triangles.itemCount * 2);
    }
    else
        FUZZ_CHECK(mesh->GetVertexCount() == 0);
    CompressedMeshData again;
    again.Compress(*mesh, GetMeshCompressionSettings(2));
    DeleteTagged(mesh, MemoryCategory(68));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    const std::vector<uint8_t> bytes(data, data + size);
    ReadRecordEveryWay<CompressedMeshData>(
        bytes, [](auto& pass, CompressedMeshData& r) { r.Transfer(pass, "m_CompressedMesh"); }, Check);
    return 0;
}
