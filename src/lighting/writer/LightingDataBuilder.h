#pragma once

// Lays out precomputed lighting data blocks from a plain description, for the
// sample generator, the tests and the fuzz seeds.

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace lighting_data_builder
{
// Four floats on a 16-byte boundary.
struct alignas(16) Quad
{
    float f[4];
};

// A 16-byte aligned byte block.
struct Block
{
    std::vector<Quad> storage;
    size_t size = 0;
    uint8_t* data() { return reinterpret_cast<uint8_t*>(storage.data()); }
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(storage.data()); }
    void Resize(size_t bytes)
    {
        size = bytes;
        storage.assign((bytes + 15) / 16 + 1, Quad{});
    }
};

// One gather record; texelCount is columns.size(), sampleCount sampleWeight.size().
struct GatherRecordPlan
{
    std::vector<uint16_t> sampleWeight;
    std::vector<uint32_t> texelIndex;
    std::vector<uint16_t> inputSampleCount;
    // texelCount rows of sampleCount bytes.
    std::vector<uint8_t> weights;
    // Cube maps: faceColumn and faceRow (face x W + y). Lightmaps: texelX and texelY.
    std::vector<uint16_t> columns;
    std::vector<uint16_t> rows;
    // Lightmaps only: copies from (srcX, srcY) to (dstX, dstY).
    std::vector<uint16_t> copyDstX, copyDstY, copySrcX, copySrcY;
    uint16_t leadingWeightRows = 0;
    uint8_t weightShift = 0;
    // Direction-map records: the leadingWeightRows direction rows of
    // sampleCount bytes, four normal bytes per directional texel, and how
    // many of the copies also move direction cells.
    std::vector<uint8_t> directions;
    std::vector<uint8_t> normals;
    uint16_t directionalCopyCount = 0;
};

inline size_t AlignTo(size_t v, size_t a)
{
    return (v + a - 1) & ~(a - 1);
}

template <typename T> inline void Put(Block& b, size_t at, const T& v)
{
    std::memcpy(b.data() + at, &v, sizeof(T));
}

template <typename T> inline void PutArray(Block& b, size_t at, const std::vector<T>& v)
{
    if (!v.empty())
        std::memcpy(b.data() + at, v.data(), v.size() * sizeof(T));
}

// Bytes of one record's data and the offsets of its arrays from its start
// (the start being 16-byte aligned).
struct RecordLayout
{
    size_t texelIndex, counts, weights, coords, end;
};

inline RecordLayout LayOutRecord(const GatherRecordPlan& r, int32_t inputCount, bool withCopies)
{
    const size_t f = r.sampleWeight.size();
    const size_t n = r.columns.size();
    RecordLayout l;
    l.texelIndex = AlignTo(2 * f, 4);
    l.counts = l.texelIndex + 4 * f;
    const size_t regionWords = (2 * size_t(inputCount) + 3) / 4;
    l.weights = AlignTo(l.counts + 4 * regionWords, 16);
    l.coords = AlignTo(l.weights + r.leadingWeightRows * f + ((n * f) >> r.weightShift), 4);
    l.end = l.coords + 4 * n + (withCopies ? 8 * r.copyDstX.size() + r.normals.size() : 0);
    return l;
}

// Header, records, then `tableBytes` of tables written by the caller at
// `tableAt`, then each record's data.
inline Block LayOutGatherBlock(int32_t sizeWord, int32_t inputCount,
                               const std::vector<GatherRecordPlan>& records, size_t tableBytes,
                               bool withCopies, size_t* tableAt)
{
    const size_t recordsAt = 32;
    *tableAt = recordsAt + 32 * records.size();
    size_t at = AlignTo(*tableAt + tableBytes, 16);
    std::vector<size_t> dataAt;
    for (const GatherRecordPlan& r : records)
    {
        dataAt.push_back(at);
        at = AlignTo(at + LayOutRecord(r, inputCount, withCopies).end, 16);
    }
    Block b;
    b.Resize(at);
    Put(b, 8, int32_t(records.size()));
    Put(b, 12, inputCount);
    Put(b, 16, sizeWord);
    for (size_t i = 0; i < records.size(); ++i)
    {
        const GatherRecordPlan& r = records[i];
        const RecordLayout l = LayOutRecord(r, inputCount, withCopies);
        const size_t rec = recordsAt + 32 * i;
        const size_t d = dataAt[i];
        Put(b, rec + 0, uint16_t(r.columns.size()));
        Put(b, rec + 2, r.leadingWeightRows);
        Put(b, rec + 4, uint16_t(r.copyDstX.size()));
        Put(b, rec + 6, r.directionalCopyCount);
        Put(b, rec + 8, uint16_t(r.sampleWeight.size()));
        Put(b, rec + 10, r.weightShift);
        Put(b, rec + 12, uint16_t((2 * inputCount + 3) / 4));
        Put(b, rec + 16, int32_t(d - rec));
        PutArray(b, d, r.sampleWeight);
        PutArray(b, d + l.texelIndex, r.texelIndex);
        PutArray(b, d + l.counts, r.inputSampleCount);
        PutArray(b, d + l.weights, r.directions);
        PutArray(b, d + l.weights + r.leadingWeightRows * r.sampleWeight.size(), r.weights);
        PutArray(b, d + l.coords, r.columns);
        PutArray(b, d + l.coords + 2 * r.columns.size(), r.rows);
        if (withCopies)
        {
            const size_t c = d + l.coords + 4 * r.columns.size();
            const size_t k = 2 * r.copyDstX.size();
            PutArray(b, c, r.copyDstX);
            PutArray(b, c + k, r.copyDstY);
            PutArray(b, c + 2 * k, r.copySrcX);
            PutArray(b, c + 3 * k, r.copySrcY);
            PutArray(b, c + 4 * k, r.normals);
        }
    }
    return b;
}

// A CubemapGatherData block: ids (16 bytes each; all zero for the null id),
// the second-path expected sizes (texel count - 1) and the first-path ones.
inline Block BuildCubemapGatherData(int32_t faceSize, const std::vector<GatherRecordPlan>& records,
                                    const std::vector<std::vector<uint8_t>>& ids,
                                    const std::vector<int32_t>& secondPathSizes,
                                    const std::vector<int32_t>& firstPathSizes)
{
    const int32_t inputCount = int32_t(ids.size());
    const size_t padded = AlignTo(4 * size_t(inputCount), 16);
    const size_t tableBytes = 16 * size_t(inputCount) + padded + 4 * size_t(inputCount);
    size_t tableAt = 0;
    Block b = LayOutGatherBlock(faceSize, inputCount, records, tableBytes, false, &tableAt);
    for (int32_t i = 0; i < inputCount; ++i)
    {
        std::memcpy(b.data() + tableAt + 16 * size_t(i), ids[i].data(), 16);
        Put(b, tableAt + 16 * size_t(inputCount) + 4 * size_t(i), secondPathSizes[i]);
        Put(b, tableAt + 16 * size_t(inputCount) + padded + 4 * size_t(i), firstPathSizes[i]);
    }
    return b;
}

// A TextureGatherData block for a width x height lightmap.
inline Block BuildTextureGatherData(uint16_t width, uint16_t height, int32_t inputCount,
                                    const std::vector<GatherRecordPlan>& records)
{
    size_t tableAt = 0;
    const int32_t sizeWord = int32_t(uint32_t(width) | (uint32_t(height) << 16));
    return LayOutGatherBlock(sizeWord, inputCount, records, 0, true, &tableAt);
}

// A TextureGatherData block whose records feed direction maps: after the
// records, zero input ids and expected sizes, then one neighbour-mask byte per
// cell of the half-resolution grid.
inline Block BuildTextureGatherDataDirectional(uint16_t width, uint16_t height, int32_t inputCount,
                                               const std::vector<GatherRecordPlan>& records,
                                               const std::vector<uint8_t>& masks)
{
    size_t tableAt = 0;
    const int32_t sizeWord = int32_t(uint32_t(width) | (uint32_t(height) << 16));
    const size_t idBytes = 16 * size_t(inputCount) + AlignTo(4 * size_t(inputCount), 16);
    Block b = LayOutGatherBlock(sizeWord, inputCount, records, idBytes + masks.size(), true, &tableAt);
    PutArray(b, tableAt + idBytes, masks);
    return b;
}

// A lighting output buffer of `count` texels: format 0 four floats, 1 four
// binary16 values (given as bits), anything else no texels.
struct Buffer
{
    Block block;
    uint8_t* data() { return block.data(); }
};

inline std::vector<uint8_t> Id(uint8_t seed)
{
    std::vector<uint8_t> id(16);
    for (int i = 0; i < 16; ++i)
        id[size_t(i)] = uint8_t(seed + i * 7);
    return id;
}

// Format 0 (four floats per texel); another format without texels keeps the
// same byte size.
inline Buffer MakeFloatBuffer(const std::vector<uint8_t>& id, const std::vector<std::vector<float>>& texels,
                              uint32_t format = 0)
{
    Buffer b;
    const size_t texelBytes = 16;
    b.block.Resize(32 + texelBytes * texels.size());
    std::memcpy(b.data(), id.data(), 16);
    Put(b.block, 16, int32_t(texels.size()));
    Put(b.block, 20, int32_t(32 + texelBytes * texels.size()));
    Put(b.block, 28, format);
    for (size_t i = 0; i < texels.size(); ++i)
        std::memcpy(b.data() + 32 + 16 * i, texels[i].data(), 16);
    return b;
}
// Format 1: four binary16 values per texel, given as bits.
inline Buffer MakeHalfBuffer(const std::vector<uint8_t>& id, const std::vector<std::vector<uint16_t>>& texels)
{
    Buffer b;
    b.block.Resize(32 + 8 * texels.size());
    std::memcpy(b.data(), id.data(), 16);
    Put(b.block, 16, int32_t(texels.size()));
    Put(b.block, 20, int32_t(32 + 8 * texels.size()));
    Put(b.block, 28, uint32_t(1));
    for (size_t i = 0; i < texels.size(); ++i)
        std::memcpy(b.data() + 32 + 8 * i, texels[i].data(), 8);
    return b;
}
// Input sampling data: per input texel its groups, per group its weight
// total, entry index and samples (x, y, weight), laid out as the kernels read
// it (header, entry keys, group counts, groups, coordinates, weights).
struct InputSamplePlan
{
    uint16_t x;
    uint16_t y;
    uint16_t weight;
};
struct InputGroupPlan
{
    uint16_t weightTotal;
    uint16_t entry;
    std::vector<InputSamplePlan> samples;
};
using InputTexelPlan = std::vector<InputGroupPlan>;

struct InputSamplingLayout
{
    uint32_t keyOffset, groupCountOffset, groupOffset, coordinateOffset, weightOffset;
};

inline Block BuildInputSamplingData(uint32_t entryCount, const std::vector<InputTexelPlan>& texels,
                                    const std::vector<std::pair<uint32_t, uint32_t>>& keys = {},
                                    InputSamplingLayout* layoutOut = nullptr)
{
    std::vector<uint16_t> groupCounts;
    std::vector<uint16_t> groups;
    std::vector<uint16_t> coordinates;
    std::vector<uint16_t> weights;
    for (const InputTexelPlan& texel : texels)
    {
        groupCounts.push_back(uint16_t(texel.size()));
        for (const InputGroupPlan& group : texel)
        {
            groups.push_back(group.weightTotal);
            groups.push_back(group.entry);
            for (const InputSamplePlan& sample : group.samples)
            {
                coordinates.push_back(sample.x);
                coordinates.push_back(sample.y);
                weights.push_back(sample.weight);
            }
        }
    }
    InputSamplingLayout layout;
    layout.keyOffset = 32;
    layout.groupCountOffset = layout.keyOffset + 8 * entryCount;
    layout.groupOffset = uint32_t(AlignTo(layout.groupCountOffset + 2 * groupCounts.size(), 4));
    layout.coordinateOffset = layout.groupOffset + uint32_t(2 * groups.size());
    layout.weightOffset = layout.coordinateOffset + uint32_t(2 * coordinates.size());
    Block block;
    block.Resize(layout.weightOffset + 2 * weights.size());
    const uint32_t header[8] = {entryCount, uint32_t(texels.size()), uint32_t(weights.size()), layout.keyOffset,
                                layout.groupCountOffset, layout.groupOffset, layout.coordinateOffset,
                                layout.weightOffset};
    std::memcpy(block.data(), header, sizeof(header));
    for (size_t i = 0; i < keys.size() && i < entryCount; ++i)
    {
        const uint32_t key[2] = {keys[i].first, keys[i].second};
        std::memcpy(block.data() + layout.keyOffset + 8 * i, key, 8);
    }
    auto put = [&block](uint32_t offset, const std::vector<uint16_t>& values) {
        if (!values.empty())
            std::memcpy(block.data() + offset, values.data(), values.size() * 2);
    };
    put(layout.groupCountOffset, groupCounts);
    put(layout.groupOffset, groups);
    put(layout.coordinateOffset, coordinates);
    put(layout.weightOffset, weights);
    if (layoutOut)
        *layoutOut = layout;
    return block;
}

// A system instance table: instances naming groups, groups of sub-objects,
// sub-objects of leaves; ids are (low, high) halves, sorted here in the
// identifier order (low half first, as unsigned numbers).
struct InstanceIdPlan
{
    uint64_t low;
    uint64_t high = 0;
    bool operator<(const InstanceIdPlan& o) const { return low != o.low ? low < o.low : high < o.high; }
};
struct InstanceLeafPlan
{
    InstanceIdPlan id;
    int32_t key;
};
struct InstanceSubObjectPlan
{
    InstanceIdPlan id;
    uint16_t number;
    std::vector<InstanceLeafPlan> leaves;
};
struct InstanceGroupPlan
{
    std::vector<InstanceSubObjectPlan> subObjects;
};
struct InstancePlan
{
    InstanceIdPlan id;
    int32_t group;
    uint16_t number;
};

inline Block BuildSystemInstanceTable(std::vector<InstancePlan> instances, std::vector<InstanceGroupPlan> groups,
                                      uint32_t keyCapacity)
{
    std::sort(instances.begin(), instances.end(),
              [](const InstancePlan& a, const InstancePlan& b) { return a.id < b.id; });
    size_t subCount = 0;
    size_t leafCount = 0;
    for (InstanceGroupPlan& g : groups)
    {
        std::sort(g.subObjects.begin(), g.subObjects.end(),
                  [](const InstanceSubObjectPlan& a, const InstanceSubObjectPlan& b) { return a.id < b.id; });
        subCount += g.subObjects.size();
        for (InstanceSubObjectPlan& sub : g.subObjects)
        {
            std::sort(sub.leaves.begin(), sub.leaves.end(),
                      [](const InstanceLeafPlan& a, const InstanceLeafPlan& b) { return a.id < b.id; });
            leafCount += sub.leaves.size();
        }
    }
    const uint32_t instanceOffset = 48;
    const uint32_t groupOffset = instanceOffset + uint32_t(24 * instances.size());
    const uint32_t subOffset = groupOffset + uint32_t(8 * groups.size());
    const uint32_t leafOffset = subOffset + uint32_t(32 * subCount);
    Block block;
    block.Resize(leafOffset + 24 * leafCount);
    const uint32_t header[9] = {uint32_t(instances.size()), instanceOffset, uint32_t(groups.size()), groupOffset,
                                uint32_t(subCount), subOffset, uint32_t(leafCount), leafOffset, keyCapacity};
    std::memcpy(block.data(), header, sizeof(header));
    auto putId = [&block](size_t at, const InstanceIdPlan& id) {
        std::memcpy(block.data() + at, &id.low, 8);
        std::memcpy(block.data() + at + 8, &id.high, 8);
    };
    auto put32 = [&block](size_t at, int32_t v) { std::memcpy(block.data() + at, &v, 4); };
    auto put16 = [&block](size_t at, uint16_t v) { std::memcpy(block.data() + at, &v, 2); };
    for (size_t i = 0; i < instances.size(); ++i)
    {
        const size_t at = instanceOffset + 24 * i;
        putId(at, instances[i].id);
        put32(at + 16, instances[i].group);
        put16(at + 20, instances[i].number);
    }
    int32_t sub = 0;
    int32_t leaf = 0;
    for (size_t g = 0; g < groups.size(); ++g)
    {
        put32(groupOffset + 8 * g, int32_t(groups[g].subObjects.size()));
        put32(groupOffset + 8 * g + 4, sub);
        for (const InstanceSubObjectPlan& s : groups[g].subObjects)
        {
            const size_t at = subOffset + 32 * size_t(sub);
            putId(at, s.id);
            put32(at + 16, int32_t(g));
            put32(at + 20, int32_t(s.leaves.size()));
            put32(at + 24, leaf);
            put16(at + 28, s.number);
            for (const InstanceLeafPlan& l : s.leaves)
            {
                const size_t leafAt = leafOffset + 24 * size_t(leaf);
                putId(leafAt, l.id);
                put32(leafAt + 16, l.key);
                ++leaf;
            }
            ++sub;
        }
    }
    return block;
}

} // namespace lighting_data_builder
