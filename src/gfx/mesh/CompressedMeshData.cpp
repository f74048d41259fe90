/*
 * Packs a mesh's vertex channels, index data and skin into compact arrays and rebuilds a mesh from
 * them. Compress reads each channel out as floats and packs it with the bit sizes of the chosen
 * settings; normals and tangents keep x, y and signs, and skins a varying number of weights per
 * vertex. Decompress first checks the array counts against each other, the mesh's sections and the
 * stored size, and decodes the skin into a temporary. Only then does it replace the mesh's
 * contents. The sections must be in place beforehand, because they limit the index count.
 */
#include "gfx/mesh/CompressedMeshData.h"

#include "core/log/LogMessage.h"
#include "gfx/mesh/Mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// {vertices, normals and tangents, texture coordinates, colours}.
const MeshCompressionSettings kMeshCompressionTable[kMeshCompressionLevelCount] = {
    {0, 0, 0, 0},
    {20, 8, 16, 8},
    {16, 6, 12, 6},
    {10, 4, 8, 4},
};

const MeshCompressionSettings& GetMeshCompressionSettings(int level)
{
    // Negative levels and levels past the table fall back to row 0, the same row that level 0
    // gets.
    return kMeshCompressionTable[level > 0 && level < kMeshCompressionLevelCount ? level : 0];
}

namespace
{

constexpr uint32_t Bit(int channel)
{
    return 1u << channel;
}

// Every vertex of a channel as Float32 components, whatever its stored form.
void ReadChannelFloats(const Mesh& mesh, int channel, uint8_t dimension, float* out)
{
    // The view lays a single Float32 channel over the caller's buffer, so the channel copy does
    // the conversion. The buffer must hold dimension floats for every vertex.
    VertexData view;
    view.InitSingleChannel(out, mesh.GetVertexCount(), channel, MakeChannelFormat(kVertexFormatFloat32, dimension));
    VertexData::CopyChannelsFrom(mesh.GetVertexCount(), Bit(channel), mesh.GetVertexData(), view);
}

// Copies z's sign bit from 'negative' (a zero z becomes -0).
float WithSign(float z, bool positive)
{
    // This flips the sign rather than setting it, so z must not be negative on entry: 0.6 with
    // positive false gives -0.6, but -0.6 would give 0.6. RebuildUnitVector passes a square root
    // or zero.
    return positive ? z : -z;
}

// x, y of unit vectors and the sign of z into two floats and one sign each.
void SplitUnitVectors(const float* source, uint32_t stride, uint32_t n, float* xy, uint32_t* signs,
                      uint32_t signStep)
{
    // Dropping z works only for unit vectors: (0.6, 0, -0.8) is kept as 0.6, 0 and sign 0, while
    // the length of (0, 0, 2) is lost and it comes back as (0, 0, 1). A signStep of 2 leaves every
    // second sign free for the tangent's fourth component.
    for (uint32_t i = 0; i < n; ++i)
    {
        const float* v = source + size_t(i) * stride;
        xy[i * 2] = v[0];
        xy[i * 2 + 1] = v[1];
        signs[i * signStep] = v[2] > 0.0f ? 1u : 0u;
    }
}

// z rebuilt from x, y and the stored sign.
void RebuildUnitVector(float& x, float& y, float& z, bool positive)
{
    // For 0.6 and 0 this is 0.64, so z is 0.8. Rounding in the packed values can push x and y
    // outside the unit circle, as 0.8 and 0.61 do with -0.0121; the vector is then scaled back to
    // length 1 and lies flat with z = 0, which avoids the root of a negative number.
    const float radicand = 1.0f - x * x - y * y;
    if (radicand >= 0.0f)
        z = std::sqrt(radicand);
    else
    {
        const float length = std::sqrt(x * x + y * y);
        x /= length;
        y /= length;
        z = 0.0f;
    }
    z = WithSign(z, positive);
}

uint32_t TexCoordDimension(uint32_t info, int set)
{
    // Each set has four bits: the lower two hold the dimension less one, and the next marks the
    // set as present. An info of 0x75 means two components in set 0 (5 is 4 + 1) and four in set 1
    // (7 is 4 + 3).
    return (info >> (4 * set + 2)) & 1 ? ((info >> (4 * set)) & 3) + 1 : 0;
}

// The stored weights and indices walked into n records; false when they do not
// describe exactly n vertices with every weight and index used.
bool DecodeSkin(const DynamicArray<uint32_t>& weights, const DynamicArray<uint32_t>& indices, uint32_t n,
                DynamicArray<BoneWeights4>& skin)
{
    if (!skin.ResizeInitialized(n))
        return false;
    const float step = 1.0f / float(kCompressedWeightSteps);
    uint32_t vertex = 0, slot = 0, sum = 0, next = 0;
    for (uint32_t w = 0; w < weights.size(); ++w)
    {
        // Tested before skin and indices are read, so surplus weights or missing indices end in a
        // refusal and not in a read past the end.
        if (vertex >= n || next >= indices.size())
            return false;
        BoneWeights4& record = skin[vertex];
        const uint32_t q = weights[w];
        record.weights[slot] = float(q) * step;
        record.boneIndices[slot] = int32_t(indices[next++]);
        // The cap keeps a huge stored value from wrapping the sum round to a small one, which
        // would leave the vertex open.
        sum += std::min(q, kCompressedWeightSteps);
        // The fourth weight is never stored: it is whatever the first three leave of the full step
        // count. Its bone index is stored, and follows the other three.
        if (sum < kCompressedWeightSteps && slot == 2)
        {
            if (next >= indices.size())
                return false;
            record.weights[3] = float(kCompressedWeightSteps - sum) * step;
            record.boneIndices[3] = int32_t(indices[next++]);
        }
        else if (sum < kCompressedWeightSteps)
        {
            ++slot;
            continue;
        }
        // The vertex is complete; its remaining slots stay zero.
        ++vertex;
        slot = 0;
        sum = 0;
    }
    // A slot other than 0 means that the weights ran out in the middle of a vertex.
    return vertex == n && slot == 0 && next == indices.size();
}

void LogBadRecord()
{
    LogMessage("A compressed mesh holds arrays whose counts do not fit its vertex count, its sections or its stored "
               "bytes; the mesh is left unchanged",
               0, __FILE__, kCompressedMeshBadCountsLine, 1);
}

// Stored fields of each array besides its bytes: item count, byte count and
// the aligned bit size, and range and start for floats.
constexpr uint64_t kStoredFloatArrayFields = 20;
constexpr uint64_t kStoredIntArrayFields = 12;
// A bit size of 0 stores no bytes for any count; such an array may hold no
// more items than the record's bytes would at one bit per item.
constexpr uint64_t kZeroBitItemsPerStoredByte = 8;

uint64_t AlignedBytes(uint32_t size)
{
    // Rounds up to a multiple of four, so 5 becomes 8 and 8 stays 8. Widening first keeps sizes
    // near the 32-bit limit from wrapping.
    return (uint64_t(size) + 3) & ~uint64_t(3);
}

// The most indices any section reaches into the index data.
uint64_t IndicesUsedBySections(const Mesh& mesh)
{
    // Sections start at a byte and indices take two bytes: a start of 12 with 6 indices reaches 6
    // + 6 = 12. The furthest end counts, not the sum, so sections may share indices. Without
    // sections the result is 0.
    uint64_t used = 0;
    for (const MeshSection& section : mesh.GetSharedData()->sections)
        used = std::max(used, uint64_t(section.firstIndexByte / 2) + section.indexCount);
    return used;
}

} // namespace

void CompressedMeshData::Clear()
{
    for (PackedFloatArray* a : {&vertices, &texCoords, &normals, &tangents, &colors})
        a->Clear();
    for (PackedIntArray* a : {&normalSigns, &tangentSigns, &boneWeights, &boneIndices, &triangles})
        a->Clear();
    texCoordInfo = 0;
}

void CompressedMeshData::Compress(Mesh& mesh, const MeshCompressionSettings& settings)
{
    // Needed on reuse: texCoordInfo is built up with |= below, and the arrays of channels this
    // mesh lacks are not written again.
    Clear();
    if (!mesh.GetSharedData())
        return;
    const uint32_t n = mesh.GetVertexCount();
    const VertexData& data = mesh.GetVertexData();
    DynamicArray<float> buffer(MemoryCategory::Temporary);
    DynamicArray<uint32_t> signs(MemoryCategory::Temporary);

    if (data.HasChannel(kVertexChannelPosition) && buffer.ResizeUninitialized(n * 3))
    {
        mesh.GetPositions(reinterpret_cast<Vector3*>(buffer.data()));
        vertices.Pack(buffer.data(), 3, 12, n, settings.vertexBits, false);
    }

    const DynamicArray<uint8_t>& indexBytes = mesh.GetSharedData()->indexData;
    triangles.PackUInt16(reinterpret_cast<const uint16_t*>(indexBytes.data()), indexBytes.size() / 2);

    uint32_t dims[4] = {};
    uint32_t total = 0;
    for (int set = 0; set < 4; ++set)
    {
        const int channel = kVertexChannelTexCoord0 + set;
        dims[set] = data.HasChannel(channel) ? std::min<uint32_t>(data.GetChannel(channel).dimension, 4) : 0;
        if (dims[set])
            texCoordInfo |= ((dims[set] - 1) | 4u) << (4 * set);
        total += dims[set];
    }
    if (total && buffer.ResizeUninitialized(total * n))
    {
        // The sets lie one after another, not interleaved per vertex. With 100 vertices and sets
        // of two and four components, set 0 fills items 0 to 199 and set 1 starts at 200, for 600
        // in all. Decompress walks the same layout.
        uint32_t at = 0;
        for (int set = 0; set < 4; ++set)
        {
            if (!dims[set])
                continue;
            mesh.GetTexCoords(set, buffer.data() + at, int(dims[set]));
            at += dims[set] * n;
        }
        texCoords.Pack(buffer.data(), total * n, 0, 1, settings.texCoordBits, true);
    }

    DynamicArray<float> vectors(MemoryCategory::Temporary);
    if (data.HasChannel(kVertexChannelNormal) && vectors.ResizeUninitialized(n * 3) &&
        buffer.ResizeUninitialized(n * 2) && signs.ResizeUninitialized(n))
    {
        ReadChannelFloats(mesh, kVertexChannelNormal, 3, vectors.data());
        SplitUnitVectors(vectors.data(), 3, n, buffer.data(), signs.data(), 1);
        normals.Pack(buffer.data(), 2, 8, n, settings.normalBits, false);
        normalSigns.PackUInt32(signs.data(), n);
    }
    if (data.HasChannel(kVertexChannelTangent) && vectors.ResizeUninitialized(n * 4) &&
        buffer.ResizeUninitialized(n * 2) && signs.ResizeUninitialized(n * 2))
    {
        // Each tangent has two signs, z in the even slot and the fourth component in the odd one.
        // The latter keeps only its sign, so it comes back as 1 or -1.
        ReadChannelFloats(mesh, kVertexChannelTangent, 4, vectors.data());
        SplitUnitVectors(vectors.data(), 4, n, buffer.data(), signs.data(), 2);
        for (uint32_t i = 0; i < n; ++i)
            signs[i * 2 + 1] = vectors[i * 4 + 3] > 0.0f ? 1u : 0u;
        tangents.Pack(buffer.data(), 2, 8, n, settings.normalBits, false);
        tangentSigns.PackUInt32(signs.data(), n * 2);
    }
    if (data.HasChannel(kVertexChannelColor) && buffer.ResizeUninitialized(n * 4))
    {
        mesh.GetColorsFloat(buffer.data());
        colors.Pack(buffer.data(), 4, 16, n, settings.colorBits, false);
    }

    const DynamicArray<BoneWeights4>& skin = mesh.GetSharedData()->skin;
    if (!skin.empty())
    {
        DynamicArray<uint32_t> weights(MemoryCategory::Temporary);
        DynamicArray<uint32_t> indices(MemoryCategory::Temporary);
        for (const BoneWeights4& record : skin)
        {
            // Finds the highest slot in use. Zeros below it are still stored, so 0.5, 0, 0.5 takes
            // three entries, because DecodeSkin tells slots apart only by their order.
            int last = 0;
            for (int s = 3; s >= 1; --s)
                if (record.weights[s] != 0.0f)
                {
                    last = s;
                    break;
                }
            uint32_t sum = 0;
            // Stops as soon as the sum is full, just as DecodeSkin does. A vertex weighted 1, 0,
            // 0, 0 takes one weight and one index; one with 0.25 four times takes three weights
            // and four indices.
            for (int s = 0; s <= std::min(last, 2) && sum < kCompressedWeightSteps; ++s)
            {
                const float scaled = float(kCompressedWeightSteps) * record.weights[s];
                // Negative and NaN weights count as 0, and the cap keeps the sum from passing the
                // full step count.
                const uint32_t q = std::min(uint32_t(scaled > 0.0f ? scaled : 0.0f), kCompressedWeightSteps - sum);
                weights.PushBack(q);
                indices.PushBack(uint32_t(record.boneIndices[s]));
                sum += q;
            }
            // Truncation can leave the sum short. With a fourth weight the gap stands for that
            // weight, so only its bone is stored. Otherwise the gap goes to the last stored
            // weight, or DecodeSkin would take the next vertex's entries as part of this one. A
            // vertex with all weights zero therefore comes back fully bound to its first bone.
            if (last == 3 && sum < kCompressedWeightSteps)
                indices.PushBack(uint32_t(record.boneIndices[3]));
            else if (sum < kCompressedWeightSteps)
                weights[weights.size() - 1] += kCompressedWeightSteps - sum;
        }
        boneWeights.PackUInt32(weights.data(), weights.size());
        boneIndices.PackUInt32(indices.data(), indices.size());
    }
}

// Decompress sizes its buffers from the vertex count but passes no count when it unpacks signs, so
// these must agree. For 100 vertices the position array holds 300 items, normals 200 with 100
// signs, tangents 200 with 200 signs, and colours 400. Signs without their vectors are not
// checked, as they are not read then.
bool CompressedMeshData::CheckCounts() const
{
    if (vertices.itemCount % 3 != 0)
        return false;
    const uint64_t n = vertices.itemCount / 3;
    if (normals.itemCount != 0 && (normals.itemCount != 2 * n || normalSigns.itemCount != n))
        return false;
    if (tangents.itemCount != 0 && (tangents.itemCount != 2 * n || tangentSigns.itemCount != 2 * n))
        return false;
    if (colors.itemCount != 0 && colors.itemCount != 4 * n)
        return false;
    return true;
}

uint64_t CompressedMeshData::StoredByteCount() const
{
    uint64_t total = 4;   // the texture-coordinate info
    for (const PackedFloatArray* a : {&vertices, &texCoords, &normals, &tangents, &colors})
        total += kStoredFloatArrayFields + AlignedBytes(a->bytes.size());
    for (const PackedIntArray* a : {&normalSigns, &tangentSigns, &boneWeights, &boneIndices, &triangles})
        total += kStoredIntArrayFields + AlignedBytes(a->bytes.size());
    return total;
}

bool CompressedMeshData::Decompress(Mesh& mesh) const
{
    if (!CheckCounts() || !mesh.GetSharedData() || triangles.itemCount > IndicesUsedBySections(mesh))
    {
        LogBadRecord();
        return false;
    }
    // With all arrays empty the record counts as 4 + 5 * 20 + 5 * 12 = 164 bytes, so a zero-bit
    // array may claim up to 1312 items. This is settled before any buffer is sized from an item
    // count.
    const uint64_t zeroBitLimit = StoredByteCount() * kZeroBitItemsPerStoredByte;
    bool tooMany = false;
    for (const PackedFloatArray* a : {&vertices, &texCoords, &normals, &tangents, &colors})
        tooMany = tooMany || (a->bitSize == 0 && a->itemCount > zeroBitLimit);
    for (const PackedIntArray* a : {&normalSigns, &tangentSigns, &boneWeights, &boneIndices, &triangles})
        tooMany = tooMany || (a->bitSize == 0 && a->itemCount > zeroBitLimit);
    if (tooMany)
    {
        LogBadRecord();
        return false;
    }
    const uint32_t n = vertices.itemCount / 3;

    // Which texture-coordinate sets the array holds; it must hold exactly them.
    uint32_t dims[4] = {};
    if (texCoordInfo != 0)
    {
        for (int set = 0; set < 4; ++set)
            dims[set] = TexCoordDimension(texCoordInfo, set);
    }
    else if (texCoords.itemCount != 0)
    {
        // Items without an info word are taken as set 0 in its default dimension, and as sets 0
        // and 1 when there are four per vertex. The total is still checked below.
        dims[0] = ChannelDimensionOf(DefaultChannelFormats[kVertexChannelTexCoord0]);
        if (uint64_t(texCoords.itemCount) == uint64_t(n) * 4)
            dims[1] = ChannelDimensionOf(DefaultChannelFormats[kVertexChannelTexCoord1]);
    }
    const uint64_t texCoordItems = uint64_t(dims[0] + dims[1] + dims[2] + dims[3]) * n;
    if (texCoordItems != texCoords.itemCount)
    {
        LogBadRecord();
        return false;
    }

    // A vertex stores at most three weights and four indices; the index data is
    // counted in bytes.
    if (uint64_t(boneWeights.itemCount) > uint64_t(n) * 3 || uint64_t(boneIndices.itemCount) > uint64_t(n) * 4 ||
        uint64_t(triangles.itemCount) * 2 > UINT32_MAX)
    {
        LogBadRecord();
        return false;
    }

    // The skin is decoded before anything changes, so a bad one changes nothing.
    DynamicArray<BoneWeights4> skin(MemoryCategory::Temporary);
    if (boneWeights.itemCount != 0 || boneIndices.itemCount != 0)
    {
        DynamicArray<uint32_t> weights(MemoryCategory::Temporary);
        DynamicArray<uint32_t> indices(MemoryCategory::Temporary);
        const bool unpacked = weights.ResizeUninitialized(boneWeights.itemCount) &&
                              indices.ResizeUninitialized(boneIndices.itemCount);
        if (unpacked)
        {
            boneWeights.UnpackUInt32(weights.data());
            boneIndices.UnpackUInt32(indices.data());
        }
        if (!unpacked || !DecodeSkin(weights, indices, n, skin))
        {
            LogBadRecord();
            return false;
        }
    }

    // The count checks and the skin decoding are done, and writing to the mesh starts here. The
    // reference is taken after the detach, so that it names the block the mesh holds from now on.
    mesh.DetachSharedData();
    MeshSharedData& shared = *mesh.GetSharedData();
    shared.indexData.SetLabel(kMeshBlockCategory);
    if (!shared.indexData.ResizeUninitialized(triangles.itemCount * 2u))
        shared.indexData.Free();
    else if (triangles.itemCount)
        triangles.UnpackUInt16(reinterpret_cast<uint16_t*>(shared.indexData.data()));

    uint16_t formats[kVertexChannelCount];
    std::memcpy(formats, DefaultChannelFormats, sizeof(formats));
    uint32_t mask = 0;
    if (vertices.itemCount)
        mask |= Bit(kVertexChannelPosition);
    if (normals.itemCount)
        mask |= Bit(kVertexChannelNormal);
    for (int set = 0; set < 4; ++set)
        if (dims[set])
        {
            mask |= Bit(kVertexChannelTexCoord0 + set);
            formats[kVertexChannelTexCoord0 + set] = MakeChannelFormat(kVertexFormatFloat32, uint8_t(dims[set]));
        }
    if (tangents.itemCount)
        mask |= Bit(kVertexChannelTangent);
    // Byte colours can only hold 0 to 1. A start of 0.5 with a range of 1 reaches 1.5, so the
    // channel becomes four floats.
    const bool floatColors = colors.start < 0.0f || colors.start + colors.range > 1.0f;
    if (colors.itemCount)
    {
        mask |= Bit(kVertexChannelColor);
        if (floatColors)
            formats[kVertexChannelColor] = MakeChannelFormat(kVertexFormatFloat32, 4);
    }
    mesh.ResizeVertexDataWithFormats(n, mask, formats);
    mesh.RestoreColorByteOrder(false);
    const VertexData& data = mesh.GetVertexData();
    // A layout larger than vertex data can be keeps the count but drops every
    // channel; a buffer that could not be allocated keeps the channels.
    if (n == 0 || data.GetVertexCount() != n || (data.GetChannelMask() & mask) != mask || !data.GetData())
    {
        // No vertices, or a layout larger than vertex data can be.
        if (n != 0)
            LogBadRecord();
        shared.skin.Free();
        mesh.ClearSkinDerivedData();
        mesh.MarkModified(mask | 1u, true);
        // A record without vertices is a valid empty mesh and counts as success.
        return n == 0;
    }

    auto channel = [&](int c) { return data.GetChannelPointer(c); };
    if (mask & Bit(kVertexChannelPosition))
    {
        const VertexData::StridedPointer p = channel(kVertexChannelPosition);
        vertices.Unpack(reinterpret_cast<float*>(p.pointer), 3, p.stride);
    }
    uint32_t first = 0;
    for (int set = 0; set < 4; ++set)
    {
        if (!dims[set])
            continue;
        const VertexData::StridedPointer p = channel(kVertexChannelTexCoord0 + set);
        // Here first is the item at which this set begins, in the order Compress wrote the sets.
        texCoords.Unpack(reinterpret_cast<float*>(p.pointer), dims[set], p.stride, first, int32_t(n));
        first += n * dims[set];
    }

    DynamicArray<float> xy(MemoryCategory::Temporary);
    DynamicArray<uint32_t> signs(MemoryCategory::Temporary);
    if ((mask & Bit(kVertexChannelNormal)) && xy.ResizeUninitialized(n * 2) && signs.ResizeUninitialized(n))
    {
        normals.Unpack(xy.data(), 2, 8);
        normalSigns.UnpackUInt32(signs.data());
        const VertexData::StridedPointer p = channel(kVertexChannelNormal);
        for (uint32_t i = 0; i < n; ++i)
        {
            // The format of normals was not overridden above, so these float writes rely on
            // DefaultChannelFormats giving them three Float32 components. Tangents below need four
            // in the same way.
            float* v = reinterpret_cast<float*>(p.pointer + size_t(i) * p.stride);
            v[0] = xy[i * 2];
            v[1] = xy[i * 2 + 1];
            RebuildUnitVector(v[0], v[1], v[2], signs[i] != 0);
        }
    }
    if ((mask & Bit(kVertexChannelTangent)) && xy.ResizeUninitialized(n * 2) && signs.ResizeUninitialized(n * 2))
    {
        tangents.Unpack(xy.data(), 2, 8);
        tangentSigns.UnpackUInt32(signs.data());
        const VertexData::StridedPointer p = channel(kVertexChannelTangent);
        for (uint32_t i = 0; i < n; ++i)
        {
            float* v = reinterpret_cast<float*>(p.pointer + size_t(i) * p.stride);
            v[0] = xy[i * 2];
            v[1] = xy[i * 2 + 1];
            RebuildUnitVector(v[0], v[1], v[2], signs[i * 2] != 0);
            v[3] = signs[i * 2 + 1] != 0 ? 1.0f : -1.0f;
        }
    }
    DynamicArray<float> rgba(MemoryCategory::Temporary);
    if ((mask & Bit(kVertexChannelColor)) && rgba.ResizeUninitialized(n * 4))
    {
        colors.Unpack(rgba.data(), 4, 16);
        const VertexData::StridedPointer p = channel(kVertexChannelColor);
        for (uint32_t i = 0; i < n; ++i)
        {
            uint8_t* at = p.pointer + size_t(i) * p.stride;
            if (floatColors)
                std::memcpy(at, &rgba[i * 4], 16);
            else
                for (int c = 0; c < 4; ++c)
                    {
                    // A NaN component counts as 0.
                    const float v = rgba[i * 4 + c];
                    // Adding 0.5 rounds to the nearest step: 0.5 becomes 127.5 + 0.5 = 128, and 1
                    // becomes 255.5, cut to 255.
                    at[c] = uint8_t((v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f) * 255.0f + 0.5f);
                }
        }
        mesh.MatchColorByteOrder(true);
    }

    mesh.ClearSkinDerivedData();
    // A record without skin also removes the skin that the mesh had before.
    if (skin.empty())
        shared.skin.Free();
    else
        shared.skin.Assign(skin);
    mesh.MarkModified(mask, true);
    return true;
}
