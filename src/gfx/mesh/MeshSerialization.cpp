/*
 * Moves a mesh through a transfer pass, for reading or writing, and repairs what a read brought
 * in. Mesh::Transfer detaches the shared block, puts the colours in stored order and takes one of
 * two routes for the geometry: plain arrays, or a compressed record with empty arrays beside it. A
 * compressed read keeps its record with the level and a digest of the mesh, and a later write
 * sends that record again while both still match. Reads end in ValidateLoadedData, whose result
 * decides whether the kept record stays.
 */
#include "core/hash/MurmurHash.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/mesh/CompressedMeshData.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/mesh/MeshRecords.h"
#include "math/Color.h"
#include "math/Vector2.h"
#include "math/Vector4.h"

#include <cstring>
#include <string>
#include <type_traits>

#include <emmintrin.h>

namespace
{

constexpr uint32_t kMetaMeshField = 1;
// The least a stored section occupies: five words and the bounds.
constexpr uint32_t kStoredSectionBytes = 44;

// The two triangulated fields are not passed, because the upload derives them from the indices.
// The order of the calls is the stored order, so a field added here needs a new section version.
template <class Pass> void TransferMeshSection(Pass& pass, MeshSection& section)
{
    if (!pass.BeginComposite(kArrayElementFieldName, kMeshSectionTypeName, &section, 0))
        return;
    pass.SetVersion(kMeshSectionVersion);
    TransferField(pass, section.firstIndexByte, kMeshSectionFirstByteName);
    TransferField(pass, section.indexCount, kMeshSectionIndexCountName);
    // The topology is stored as a signed value, so it goes through a local and is copied back on
    // reads. A stored -1 becomes 4294967295, which ValidateLoadedData rejects as past
    // kTopologyPoints.
    int32_t topology = int32_t(section.topology);
    pass.TransferScalar(topology, kMeshSectionTopologyName, kSInt32TypeName, 0);
    if constexpr (PassTraits<Pass>::kReads)
        section.topology = uint32_t(topology);
    TransferField(pass, section.firstVertex, kMeshSectionFirstVertexName);
    TransferField(pass, section.vertexCount, kMeshSectionVertexCountName);
    TransferAABB(pass, section.bounds, kMeshSectionBoundsName);
    if constexpr (PassTraits<Pass>::kReadsByName)
    {
        // The first stored form had a strip flag after the bounds instead.
        if (pass.IsVersionAtMost(1))
        {
            // The flag decides between strip and list and replaces whatever topology was set
            // above, so this has to come after the ordinary fields.
            int32_t strip = 0;
            TransferField(pass, strip, kMeshSectionOldStripName);
            section.topology = strip != 0 ? kTopologyTriangleStrip : kTopologyTriangles;
        }
    }
    pass.EndComposite();
}

template <class Pass> void TransferBool(Pass& pass, uint8_t& value, const char* name)
{
    pass.TransferScalar(value, name, kBoolTypeName, kMetaMeshField);
    // Any nonzero byte becomes 1, so a stored 5 reads as 1 and later writes give 0 or 1.
    if constexpr (PassTraits<Pass>::kReads)
        value = value != 0 ? 1 : 0;
}

void SwapIndexBytes(DynamicArray<uint8_t>& bytes)
{
    // Testing i + 1 keeps the swap inside the array when the size is odd: the bytes 01 02 03
    // become 02 01 03, with the last left alone.
    for (uint32_t i = 0; i + 1 < bytes.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
}

template <class Pass> constexpr bool IsSwappedBinary()
{
    return std::is_same_v<Pass, SwappedBinaryReader>;
}

// Whether this pass reads data of the other byte order.
template <class Pass> bool SwapsBytes(Pass& pass)
{
    // For the swapped binary reader the answer is known from its type, but a reader by name serves
    // both byte orders and has to be asked at run time.
    if constexpr (IsSwappedBinary<Pass>())
        return true;
    else if constexpr (PassTraits<Pass>::kReadsByName)
        return pass.HasTransferFlag(kTransferSwapBytes);
    else
        return false;
}

template <class T, class Body>
void ReadOldArray(LayoutTreeReader& pass, DynamicArray<T>& values, const char* name, Body&& body)
{
    TransferArray(pass, values, name, uint32_t(sizeof(T)), 0, body);
}

// count elements of size bytes into a channel held as Float32 with at least
// minDimension components (or UNorm8 x 4 for the colours).
void CopyOldChannel(VertexData& data, int channel, const void* source, uint32_t count, uint32_t size,
                    uint8_t format, uint8_t minDimension)
{
    if (!data.HasChannel(channel) || count == 0)
        return;
    const VertexData::Channel& c = data.GetChannel(channel);
    // The elements are copied as raw bytes with no conversion, so a channel of another format or
    // with too few components is left unwritten.
    if (c.format != format || c.dimension < minDimension)
        return;
    const VertexData::StridedPointer p = data.GetChannelPointer(channel);
    // The smaller count bounds the copy: with 100 vertices and 120 stored normals, 100 are copied;
    // with 80 normals, the last 20 vertices are not written here.
    CopyStridedComponents(static_cast<const uint8_t*>(source), size, p.pointer, p.stride, size,
                          std::min(count, data.GetVertexCount()));
}

// The largest of count indices; eight at a time, as signed 16-bit values
// offset by 0x8000 (the two-byte unsigned maximum needs a later instruction set).
uint32_t HighestIndex(const uint16_t* indices, uint32_t count)
{
    // Flipping the top bit makes signed order agree with unsigned order: index 0 becomes -32768
    // and 65535 becomes 32767.
    const __m128i bias = _mm_set1_epi16(int16_t(-32768));
    // This is the biased form of index 0, so lanes that see no index add nothing and an empty run
    // gives 0.
    __m128i highest = _mm_set1_epi16(int16_t(-32768));
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        // The load is the unaligned one because a section may start at any even byte of the index
        // data.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + i));
        highest = _mm_max_epi16(highest, _mm_xor_si128(v, bias));
    }
    alignas(16) int16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), highest);
    uint32_t result = 0;
    // The same flip turns each lane back into an index before the lanes are compared.
    for (int16_t lane : lanes)
        result = std::max<uint32_t>(result, uint16_t(lane) ^ 0x8000u);
    // The remainder is taken one by one and unbiased: of 10 indices, eight go through the vector
    // loop and two through here.
    for (; i < count; ++i)
        result = std::max<uint32_t>(result, indices[i]);
    return result;
}

// A hash of what a compressed record holds, as the mesh holds it between its
// reads and writes: the vertex layout, count and bytes with the colours' byte
// order, the index bytes and the skin. Any edit of them changes it but by chance.
uint64_t CompressedContentDigest(const MeshSharedData& shared, uint32_t dirtyFlags)
{
    const VertexData& vertices = shared.vertexData;
    const uint32_t head[3] = {vertices.GetVertexCount(), vertices.GetChannelMask(), dirtyFlags & kMeshColorsSwapped};
    // Each hash is the seed of the next, so a difference in an early part carries through to the
    // result.
    uint64_t hash = MurmurHash64A(head, sizeof(head), 0);
    hash = MurmurHash64A(&vertices.GetChannels(), sizeof(VertexChannelLayout), hash);
    hash = MurmurHash64A(vertices.GetData(), vertices.GetDataSize(), hash);
    hash = MurmurHash64A(shared.indexData.data(), shared.indexData.size(), hash);
    return MurmurHash64A(shared.skin.data(), uint32_t(shared.skin.size() * sizeof(BoneWeights4)), hash);
}

} // namespace

// Stored class version 5 and older keep the vertices as separate arrays.
static void ReadOldVertexArrays(Mesh& mesh, LayoutTreeReader& pass)
{
    const MemoryCategory temporary = MemoryCategory::Temporary;
    DynamicArray<Vector3> positions(temporary), normals(temporary);
    DynamicArray<Vector2> uv0(temporary), uv1(temporary);
    DynamicArray<Vector4> tangents(temporary);
    DynamicArray<PackedColor> colors(temporary);
    ReadOldArray(pass, positions, kMeshOldPositionsName,
                 [](LayoutTreeReader& p, Vector3& v) { TransferVector3(p, v, kArrayElementFieldName); });
    ReadOldArray(pass, uv0, kMeshOldTexCoords0Name,
                 [](LayoutTreeReader& p, Vector2& v) { TransferVector2(p, v, kArrayElementFieldName); });
    ReadOldArray(pass, uv1, kMeshOldTexCoords1Name,
                 [](LayoutTreeReader& p, Vector2& v) { TransferVector2(p, v, kArrayElementFieldName); });
    ReadOldArray(pass, tangents, kMeshOldTangentsName,
                 [](LayoutTreeReader& p, Vector4& v) { TransferVector4(p, v, kArrayElementFieldName); });
    ReadOldArray(pass, normals, kMeshOldNormalsName,
                 [](LayoutTreeReader& p, Vector3& v) { TransferVector3(p, v, kArrayElementFieldName); });
    TransferPackedColorArray(pass, colors, kMeshOldColorsName);

    // An empty array means that the old mesh lacked the attribute, so the channels are worked out
    // from which arrays hold anything.
    uint32_t mask = 0;
    if (!positions.empty())
        mask |= 1u << kVertexChannelPosition;
    if (!tangents.empty())
        mask |= 1u << kVertexChannelTangent;
    if (!normals.empty())
        mask |= 1u << kVertexChannelNormal;
    if (!uv0.empty())
        mask |= 1u << kVertexChannelTexCoord0;
    if (!uv1.empty())
        mask |= 1u << kVertexChannelTexCoord1;
    if (!colors.empty())
        mask |= 1u << kVertexChannelColor;
    // The positions set the vertex count. Without them it is 0, and the other arrays, whatever
    // their length, have no vertices to be copied into.
    const uint32_t count = positions.size();
    if (count != mesh.GetVertexCount() || mask != mesh.GetChannelMask())
    {
        // The mesh's present division into streams is handed back to the resize, so that only the
        // count and the channels change.
        uint32_t streams[4];
        mesh.GetStreamLayout(streams);
        mesh.ResizeVertexData(count, mask, 0, DefaultChannelFormats, streams);
    }
    VertexData& data = mesh.GetVertexData();
    // The sizes are those of the array elements: 12 bytes for three floats, 8 for two, 16 for
    // four, and 4 for a colour of four bytes.
    CopyOldChannel(data, kVertexChannelPosition, positions.data(), positions.size(), 12, kVertexFormatFloat32, 3);
    CopyOldChannel(data, kVertexChannelNormal, normals.data(), normals.size(), 12, kVertexFormatFloat32, 3);
    CopyOldChannel(data, kVertexChannelTexCoord0, uv0.data(), uv0.size(), 8, kVertexFormatFloat32, 2);
    CopyOldChannel(data, kVertexChannelTexCoord1, uv1.data(), uv1.size(), 8, kVertexFormatFloat32, 2);
    CopyOldChannel(data, kVertexChannelTangent, tangents.data(), tangents.size(), 16, kVertexFormatFloat32, 4);
    CopyOldChannel(data, kVertexChannelColor, colors.data(), colors.size(), 4, kVertexFormatUNorm8, 4);
}

template <class Pass> void Mesh::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    pass.SetVersion(kMeshVersion);
    // A mesh holds no object references, and its vertex data none either.
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    else
    {
        // Even a write changes the block, since it swaps the colour bytes in place, so other
        // holders must be detached first. The reference below is taken afterwards because
        // detaching may put another block in m_SharedData.
        DetachSharedData();
        MeshSharedData& shared = *m_SharedData;
        // Taken before the colours turn red first for the write, in the state the read left.
        [[maybe_unused]] bool writeReadRecord = false;
        // The digest runs over the whole geometry, so it comes last and is skipped when no record
        // is kept or the level has changed. A single edited vertex byte makes it differ, and the
        // mesh is then compressed afresh.
        if constexpr (!PassTraits<Pass>::kReads)
            writeReadRecord = m_ReadCompressedRecord && m_ReadCompressedLevel == m_CompressionLevel &&
                              CompressedContentDigest(shared, m_DirtyFlags) == m_ReadCompressedDigest;
        // The stored colours are red first; device order is put back at the end.
        const bool colorsSwapped = (m_DirtyFlags & kMeshColorsSwapped) != 0;
        if (colorsSwapped)
        {
            // The flag is cleared along with the swap so that it describes the bytes as they now
            // are. The same swap near the end undoes this one.
            SwapColorBytes();
            m_DirtyFlags &= ~kMeshColorsSwapped;
        }

        TransferArray(pass, shared.sections, kMeshSectionsName, kStoredSectionBytes, kMetaMeshField,
                      [](Pass& p, MeshSection& s) { TransferMeshSection(p, s); });
        shared.blendShapes.Transfer(pass, kMeshBlendShapesName, kMetaMeshField);
        TransferBindPoseArray(pass, shared.bindPoses, kMeshBindPosesName, kMetaMeshField);
        TransferFourByteArray(pass, m_BoneNameHashes, kMeshBoneNameHashesName, kMetaMeshField);
        TransferField(pass, m_RootBoneNameHash, kMeshRootBoneNameHashName, kMetaMeshField);
        // The level has to be passed before the geometry, because on a read the value that arrives
        // here picks the route below.
        TransferField(pass, m_CompressionLevel, kMeshCompressionName, kMetaMeshField);
        TransferBool(pass, m_Readable, kMeshReadableName);
        TransferBool(pass, m_KeepVertices, kMeshKeepVerticesName);
        TransferBool(pass, m_KeepIndices, kMeshKeepIndicesName);
        // The three flags take one byte each, so the stream is brought back to alignment before
        // the arrays.
        pass.Align();

        // Object-to-object copies carry the data as it is, whatever the level.
        const bool uncompressed = m_CompressionLevel == 0 || pass.HasTransferFlag(kTransferKeepOwner);
        if (uncompressed)
        {
            TransferByteArray(pass, shared.indexData, kMeshIndexBytesName, kMetaMeshField);
            if constexpr (PassTraits<Pass>::kReads)
            {
                // The indices travel as plain bytes, so their 16-bit values still have the other
                // byte order here: 01 00 has to become 00 01.
                if (SwapsBytes(pass))
                    SwapIndexBytes(shared.indexData);
            }
            TransferBoneWeightsArray(pass, shared.skin, kMeshSkinName);
            if constexpr (PassTraits<Pass>::kReadsByName)
            {
                // The version picks the stored form: up to 5 the attributes come as separate
                // arrays and are gathered into the vertex data, from 6 on they come as one field.
                if (pass.IsVersionAtMost(5))
                    ReadOldVertexArrays(*this, pass);
                else
                {
                    TransferVertexDataField(pass, shared.vertexData, kMeshVertexDataName);
                    if (SwapsBytes(pass))
                        shared.vertexData.SwapByteOrder();
                }
            }
            else
            {
                shared.vertexData.Transfer(pass, kMeshVertexDataName);
                if constexpr (IsSwappedBinary<Pass>())
                    shared.vertexData.SwapByteOrder();
            }
        }
        else
        {
            // The geometry is in the compressed record on this route, but the plain fields keep
            // their place in the stream. Empty temporaries stand in for them on a write, and on a
            // read they take what is stored and are dropped.
            DynamicArray<uint8_t> indices(MemoryCategory::Temporary);
            DynamicArray<BoneWeights4> skin(MemoryCategory::Temporary);
            VertexData vertices;
            TransferByteArray(pass, indices, kMeshIndexBytesName, kMetaMeshField);
            TransferBoneWeightsArray(pass, skin, kMeshSkinName);
            if constexpr (PassTraits<Pass>::kReadsByName)
            {
                if (!pass.IsVersionAtMost(5))
                    TransferVertexDataField(pass, vertices, kMeshVertexDataName);
            }
            else
                vertices.Transfer(pass, kMeshVertexDataName);
        }
        pass.Align();

        if constexpr (PassTraits<Pass>::kReads)
        {
            // A compressed mesh keeps the record it decoded, to write it back as read.
            DropReadCompressedRecord();
            // The record is stored for uncompressed meshes too, so it must be read past even then,
            // and this local takes it. For a compressed mesh the record goes on the heap, as it
            // may outlive this call.
            CompressedMeshData empty;
            CompressedMeshData* record = uncompressed ? nullptr : NewTagged<CompressedMeshData>(kPackedArrayCategory);
            CompressedMeshData& read = record ? *record : empty;
            read.Transfer(pass, kMeshCompressedName, kMetaMeshField);
            // Decompress fills this mesh from the record, and is tried only if the mesh is
            // compressed and the pass found the field.
            const bool decoded = !uncompressed && FieldWasRead(pass) && read.Decompress(*this);
            if (decoded && record)
            {
                // The mesh owns the record from here on. The level is kept beside it, because a
                // record made for one level must not be written for another.
                m_ReadCompressedRecord = record;
                m_ReadCompressedLevel = m_CompressionLevel;
            }
            else
                DeleteTagged(record, kPackedArrayCategory);
            empty.Release();
        }
        else
        {
            CompressedMeshData compressed;
            // An uncompressed mesh skips this and writes the record empty, which keeps the field
            // in the stream for the read above.
            if (!uncompressed && !writeReadRecord)
                compressed.Compress(*this, GetMeshCompressionSettings(m_CompressionLevel));
            CompressedMeshData& stored = !uncompressed && writeReadRecord ? *m_ReadCompressedRecord : compressed;
            stored.Transfer(pass, kMeshCompressedName, kMetaMeshField);
            // Only the local record is released; a kept one that was just written stays with the
            // mesh for the next write.
            compressed.Release();
        }

        if (colorsSwapped)
        {
            // Only bytes can be held in device order (a read may have brought floats).
            const VertexData& data = GetVertexData();
            if (data.HasChannel(kVertexChannelColor) &&
                data.GetChannel(kVertexChannelColor).format == kVertexFormatUNorm8)
            {
                // The flag is set only together with the swap. If the read replaced the colours
                // with floats, both are skipped and the flag stays clear.
                SwapColorBytes();
                m_DirtyFlags |= kMeshColorsSwapped;
            }
        }
        TransferAABB(pass, m_LocalBounds, kMeshBoundsName, kMetaMeshField);
        TransferField(pass, m_CollisionUsage, kMeshCollisionUsageName, kMetaMeshField);
        TransferBakedCollisionData(pass, m_CollisionShapes);

        if constexpr (PassTraits<Pass>::kReads)
        {
            // A record whose mesh the check had to repair is not the mesh any more.
            const bool sound = ValidateLoadedData();
            // The digest is taken this late so that it covers the checked mesh with its colours
            // back in device order, which is the state the next write compares before its own
            // swap.
            if (m_ReadCompressedRecord && !sound)
                DropReadCompressedRecord();
            else if (m_ReadCompressedRecord)
                m_ReadCompressedDigest = CompressedContentDigest(*m_SharedData, m_DirtyFlags);
            // What was uploaded or derived from the earlier geometry no longer matches, so both
            // buffers are marked for upload and the derived skin data is cleared.
            m_DirtyFlags |= kMeshVertexUploadPending | kMeshIndexUploadPending;
            ClearSkinDerivedData();
        }
    }
}

GANNET_DEFINE_TRANSFER_ENTRIES(Mesh)

bool Mesh::ValidateLoadedData()
{
    // A mesh without a block has nothing to contradict and counts as sound.
    if (!m_SharedData)
        return true;
    MeshSharedData& shared = *m_SharedData;
    const uint64_t indexBytes = shared.indexData.size();
    const uint32_t vertexCount = GetVertexCount();
    std::string problems;
    std::string cut;
    for (uint32_t s = 0; s < shared.sections.size(); ++s)
    {
        MeshSection& section = shared.sections[s];
        // The sum is made in 64 bits, where a huge stored start or count cannot wrap round to a
        // small end and pass the test.
        const uint64_t end = uint64_t(section.firstIndexByte) + 2 * uint64_t(section.indexCount);
        bool bad = section.topology > kTopologyPoints || end > indexBytes || (section.firstIndexByte & 1) != 0;
        // An empty section is not scanned: its highest index would come out as 0 and fail in a
        // mesh without vertices.
        if (!bad && section.indexCount != 0)
        {
            // The first byte is even and the array's memory aligned: the run is read as indices.
            const uint16_t* indices =
                reinterpret_cast<const uint16_t*>(shared.indexData.data() + section.firstIndexByte);
            bad = HighestIndex(indices, section.indexCount) >= vertexCount;
        }
        if (!bad)
        {
            // A partial triangle at the end would reach scripts, cooking and
            // ray casts as one; the whole triangles stay.
            if (section.topology == kTopologyTriangles && section.indexCount % 3 != 0)
            {
                // A section of 100 indices is cut to 99. It stays usable, but the change still
                // makes the function return false.
                cut += " section " + std::to_string(s);
                section.indexCount -= section.indexCount % 3;
            }
            continue;
        }
        problems += " section " + std::to_string(s);
        // Emptied in place, its first byte kept inside the data, so that the
        // sections after it keep their indices.
        const uint32_t first = uint32_t(std::min<uint64_t>(section.firstIndexByte, indexBytes)) & ~1u;
        // Clamping and clearing the low bit gives an even offset inside the data: with 101 index
        // bytes, a stored start of 500 becomes 100.
        section = MeshSection();
        section.firstIndexByte = first;
    }
    if (!shared.skin.empty())
    {
        // The skin needs one record per vertex and no negative bone index. One bad record discards
        // the whole skin, along with the forms derived from it.
        bool bad = shared.skin.size() != vertexCount;
        for (uint32_t v = 0; !bad && v < shared.skin.size(); ++v)
            for (int32_t bone : shared.skin[v].boneIndices)
                bad = bad || bone < 0;
        if (bad)
        {
            problems += " skin";
            shared.skin.Free();
            ClearSkinDerivedData();
        }
    }
    // The blend shapes log their own repair.
    const bool blendShapesSound = shared.blendShapes.Validate(vertexCount, this);
    // Nothing is logged here when only the blend shapes were repaired, but the caller still gets
    // false and drops its compressed record.
    if (problems.empty() && cut.empty())
        return blendShapesSound;
    std::string text = "Mesh '" + std::string(GetName()) + "' has data that does not fit together;";
    // With section 2 and the skin emptied and section 0 cut, the text ends in "emptied: section 2
    // skin; cut to whole triangles: section 0".
    if (!problems.empty())
        text += " emptied:" + problems + (cut.empty() ? "" : ";");
    if (!cut.empty())
        text += " cut to whole triangles:" + cut;
    LogMessage(text.c_str(), 0, __FILE__, kMeshInconsistentDataLine, 1, this, GetInstanceId());
    return false;
}
