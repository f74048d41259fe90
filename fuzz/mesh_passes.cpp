// Reading stored meshes with every reading pass (binary, byte-swapped, and the
// layout-tree reader over the uncompressed and the compressed layout), then
// waking them and running the consumers of their sections and vertices. However
// the stored sections, indices and skin disagree with the data, nothing reads
// or writes outside the mesh's arrays: the read's own check empties what does
// not fit, its blend shapes included. An uncompressed mesh keeps no more vertex
// bytes than were stored and no vertices without a channel, and what it writes
// reads back as itself. A compressed mesh read without a complaint writes its
// record as read, whatever range and start its codes span: read back, its
// vertices have not moved, and written again it gives the same bytes.
#include "FuzzSupport.h"
#include "MeshRecordFuzzSupport.h"

#include "core/log/LogRecord.h"
#include "core/memory/NewTagged.h"
#include "gfx/mesh/Mesh.h"

#include <cstring>
#include <vector>

namespace
{

constexpr MemoryCategory kFuzzMeshCategory = MemoryCategory(68);

// Records logged since the start: a read that logs nothing took everything as stored.
uint32_t g_LogRecords = 0;

Mesh* NewFuzzMesh()
{
    return NewTagged<Mesh>(kFuzzMeshCategory, kFuzzMeshCategory, 0);
}

void CheckSections(Mesh& mesh)
{
    const MeshSharedData& data = *mesh.GetSharedData();
    for (const MeshSection& section : data.sections)
    {
        FUZZ_CHECK(uint64_t(section.firstIndexByte) + 2 * uint64_t(section.indexCount) <= data.indexData.size() ||
                   data.indexData.empty());
        FUZZ_CHECK(section.topology <= kTopologyPoints);
        FUZZ_CHECK(section.topology != kTopologyTriangles || section.indexCount % 3 == 0);
    }
    FUZZ_CHECK(data.skin.empty() || data.skin.size() == mesh.GetVertexCount());
}

std::vector<Vector3> Positions(const Mesh& mesh)
{
    std::vector<Vector3> out(mesh.GetVertexCount());
    if (!out.empty())
        mesh.GetPositions(out.data());
    return out;
}

// The checks of what a read keeps, before anything changes the mesh; quiet
// when the read logged nothing.
void CheckRead(Mesh& mesh, size_t storedSize, bool quiet)
{
    CheckSections(mesh);
    // The load check has repaired the blend shapes already; a second check finds nothing.
    BlendShapeData shapes;
    shapes.CopyFrom(mesh.GetBlendShapeData());
    FUZZ_CHECK(shapes.Validate(mesh.GetVertexCount(), nullptr));
    if (mesh.GetCompressionLevel() != 0)
    {
        // A compressed record may carry any count without bytes (constant arrays),
        // so its vertex data is not bound by the stored size. A record taken as
        // stored is written as read: read back, its vertices have not moved.
        // Compressed again from decoded values that overflow, a record may be refused.
        const std::vector<uint8_t> written = WriteWith([&](BinaryWriter& w) { mesh.TransferWrite(w); });
        const uint32_t before = g_LogRecords;
        Mesh* back = NewFuzzMesh();
        ReadWith(written, [&](BinaryReader& r) { back->TransferRead(r); });
        const bool backQuiet = g_LogRecords == before;
        if (quiet && backQuiet)
        {
            const std::vector<Vector3> held = Positions(mesh), again = Positions(*back);
            FUZZ_CHECK(held.size() == again.size() &&
                       (held.empty() || std::memcmp(held.data(), again.data(), held.size() * sizeof(Vector3)) == 0));
        }
        FUZZ_CHECK(WriteWith([&](BinaryWriter& w) { back->TransferWrite(w); }) == written || !backQuiet);
        DeleteTagged(back, kFuzzMeshCategory);
        return;
    }
    const VertexData& vertices = mesh.GetVertexData();
    FUZZ_CHECK(vertices.GetDataSize() <= storedSize);
    FUZZ_CHECK(vertices.GetChannelMask() != 0 || vertices.GetVertexCount() == 0);
    const std::vector<uint8_t> written = WriteWith([&](BinaryWriter& w) { mesh.TransferWrite(w); });
    Mesh* back = NewFuzzMesh();
    ReadWith(written, [&](BinaryReader& r) { back->TransferRead(r); });
    FUZZ_CHECK(WriteWith([&](BinaryWriter& w) { back->TransferWrite(w); }) == written);
    DeleteTagged(back, kFuzzMeshCategory);
}

void Exercise(Mesh& mesh, size_t storedSize, bool quiet)
{
    CheckRead(mesh, storedSize, quiet);
    DynamicArray<uint32_t> triangles(kFuzzMeshCategory);
    mesh.GetTriangleIndices(triangles);
    for (uint32_t index : triangles)
        FUZZ_CHECK(index < mesh.GetVertexCount());
    mesh.RebuildBounds();
    mesh.RebuildNormals();
    mesh.WakeAfterLoad(0);
    mesh.GetTriangleIndices(triangles);
    mesh.RebuildBounds();
    mesh.RebuildNormals();
    DeleteTagged(&mesh, kFuzzMeshCategory);
}

// The current layouts of an uncompressed and a compressed mesh.
LayoutTree* MakeTree(uint8_t level)
{
    Mesh* model = NewFuzzMesh();
    model->SetCompressionLevel(level);
    auto* tree = new LayoutTree(MemoryCategory::Default);
    BuildLayoutTree(*model, *tree, 0);
    DeleteTagged(model, kFuzzMeshCategory);
    return tree;
}

void ReadByTree(const LayoutTree& tree, const std::vector<uint8_t>& data, uint32_t flags)
{
    Mesh* mesh = NewFuzzMesh();
    const uint32_t before = g_LogRecords;
    const DynamicArray<uint8_t> bytes = ToArray(data);
    ByteArrayBlockSource source(bytes);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), flags, MemoryCategory::Default);
    reader.OpenStream(&source);
    mesh->TransferLayoutTreeRead(reader);
    reader.End();
    Exercise(*mesh, data.size(), g_LogRecords == before);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    SetLogRecordOutput([](const LogRecord&) { ++g_LogRecords; });
    const std::vector<uint8_t> bytes(data, data + size);
    {
        Mesh* mesh = NewFuzzMesh();
        const uint32_t before = g_LogRecords;
        ReadWith(bytes, [&](BinaryReader& r) { mesh->TransferRead(r); });
        Exercise(*mesh, size, g_LogRecords == before);
    }
    {
        Mesh* mesh = NewFuzzMesh();
        const uint32_t before = g_LogRecords;
        ReadWith<SwappedBinaryReader>(bytes, [&](SwappedBinaryReader& r) { mesh->TransferReadSwapped(r); },
                                      kTransferSwapBytes);
        Exercise(*mesh, size, g_LogRecords == before);
    }
    static LayoutTree* uncompressed = MakeTree(0);
    static LayoutTree* compressed = MakeTree(2);
    ReadByTree(*uncompressed, bytes, 0);
    ReadByTree(*uncompressed, bytes, kTransferSwapBytes);
    ReadByTree(*compressed, bytes, 0);
    return 0;
}
