/*
 * Builds probe solve tables and lighting buffers in memory for the probe kernel tests. A test
 * describes groups and inputs as plain vectors, by hand or through RandomGroup, and WriteTable
 * lays them out as one aligned block with offsets filled in. MakeId supplies the ids that go into
 * both the table's inputs and the buffers. Sizes are taken as given and not checked against each
 * other, so a group's vectors must agree before it is written.
 */
#pragma once

#include "lighting/kernels/ProbeUpdate.h"
#include "lighting/kernels/TexelCodecs.h"
#include "lighting/runtime/base/LightingByteOrder.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

// Probe solve tables and lighting buffers for the probe kernel tests.
namespace probe_tables
{
// E is the number of entries and P the number of probes. weights and sources need the same length,
// and inputCounts must add up to it.
struct ProbeTestGroup
{
    int32_t probes = 1;
    std::vector<uint16_t> weights;      // E
    std::vector<uint32_t> sources;      // E
    std::vector<uint16_t> inputCounts;  // one per input
    std::vector<uint8_t> nibbles;       // per probe, ceil(E / 2) bytes
    std::vector<uint8_t> directions;    // per probe, E bytes
    std::vector<uint32_t> outputs;      // P
    int32_t Entries() const { return int32_t(weights.size()); }
};

struct ProbeTestInput
{
    uint8_t id[16];
    uint32_t expectedEntries;
};

// 16-byte aligned bytes.
struct ProbeAlignedBytes
{
    struct alignas(16) Block
    {
        float f[4];
    };
    std::vector<Block> storage;
    uint8_t* data = nullptr;
    size_t size = 0;
    // Drops the old contents and zeroes the new. 20 bytes take 2 blocks plus a spare one, so a
    // 16-byte read that starts inside the data stays within the allocation. data points into
    // storage, so a copied object would still refer to the source's memory.
    void Resize(size_t bytes)
    {
        storage.assign((bytes + 15) / 16 + 1, Block{});
        data = reinterpret_cast<uint8_t*>(storage.data());
        size = bytes;
    }
};

// Grows the output when needed, filling gaps with zeros, and otherwise overwrites in place; that
// is how group records are filled in after their data's position is known.
inline void Put(std::vector<uint8_t>& out, size_t at, const void* p, size_t n)
{
    if (out.size() < at + n)
        out.resize(at + n, 0);
    std::memcpy(out.data() + at, p, n);
}

inline void AlignTo(std::vector<uint8_t>& out, size_t a)
{
    out.resize((out.size() + a - 1) / a * a, 0);
}

// Header, group records, ids, expected counts, then each group's data.
inline void WriteTable(ProbeAlignedBytes& table, const std::vector<ProbeTestGroup>& groups, const std::vector<ProbeTestInput>& inputs,
                       uint32_t version = 30)
{
    std::vector<uint8_t> out;
    const uint32_t header[4] = {0x50425851u, version, uint32_t(groups.size()), uint32_t(inputs.size())};
    Put(out, 0, header, 16);
    // With 2 groups and 3 inputs the ids start at 48, the expected counts at 96, and the first
    // group's data at 112, after rounding up from 108.
    size_t at = 16 + 16 * groups.size();
    out.resize(at, 0);
    for (const ProbeTestInput& in : inputs)
        Put(out, out.size(), in.id, 16);
    for (const ProbeTestInput& in : inputs)
        Put(out, out.size(), &in.expectedEntries, 4);
    for (size_t g = 0; g < groups.size(); ++g)
    {
        const ProbeTestGroup& gr = groups[g];
        AlignTo(out, 16);
        const size_t record = 16 + 16 * g;
        // Each field has 16 bits, so a group is limited to 65535 entries.
        const uint16_t fields[4] = {uint16_t(gr.probes), uint16_t(gr.Entries()), uint16_t(gr.inputCounts.size()), 0};
        // Counted from the group's own record, not from the table's start: data at 112 for the
        // record at 16 gives 96.
        const uint32_t offset = uint32_t(out.size() - record);
        Put(out, record, fields, 8);
        Put(out, record + 8, &offset, 4);
        Put(out, out.size(), gr.weights.data(), 2 * gr.weights.size());
        AlignTo(out, 4);
        Put(out, out.size(), gr.sources.data(), 4 * gr.sources.size());
        Put(out, out.size(), gr.inputCounts.data(), 2 * gr.inputCounts.size());
        // A kernel that used this array in place of the real counts would read 61166 per input and
        // fail visibly.
        std::vector<uint16_t> unread(gr.inputCounts.size(), 0xEEEE);
        Put(out, out.size(), unread.data(), 2 * unread.size());
        Put(out, out.size(), gr.nibbles.data(), gr.nibbles.size());
        Put(out, out.size(), gr.directions.data(), gr.directions.size());
        // The nibble and direction bytes can end at any address, and the outputs are 32-bit
        // values.
        AlignTo(out, 4);
        Put(out, out.size(), gr.outputs.data(), 4 * gr.outputs.size());
    }
    table.Resize(out.size());
    std::memcpy(table.data, out.data(), out.size());
}

// A lighting buffer of entries + 1 entries (the matched size), float or half.
struct ProbeTestBuffer
{
    ProbeAlignedBytes bytes;
    LightingBuffer* Get() { return reinterpret_cast<LightingBuffer*>(bytes.data); }
    void Make(const uint8_t id[16], uint32_t entries, uint32_t precision)
    {
        const uint32_t stride = precision == 0 ? 16 : 8;
        // 3 entries take 32 + 16 x 4 = 96 bytes as floats or 64 as halves. texelCount leaves the
        // extra entry out, while byteSize includes it.
        bytes.Resize(32 + stride * (entries + 1));
        LightingBuffer* b = Get();
        std::memcpy(b->id, id, 16);
        b->texelCount = int32_t(entries);
        b->byteSize = int32_t(32 + stride * (entries + 1));
        b->excludeChangeLane = 0;
        b->texelFormat = precision;
    }
    // Needs Make first, which sets the format that decides between a plain copy and four converted
    // halves. The index is not checked.
    void Set(uint32_t index, const float v[4])
    {
        LightingBuffer* b = Get();
        if (b->texelFormat == 0)
            std::memcpy(b->Texels() + 16 * index, v, 16);
        else
            for (int k = 0; k < 4; ++k)
            {
                const uint16_t h = LightingRuntime::FloatToHalf(v[k]);
                std::memcpy(b->Texels() + 8 * index + 2 * k, &h, 2);
            }
    }
};

inline void MakeId(uint8_t id[16], uint8_t seed)
{
    for (int i = 0; i < 16; ++i)
        id[i] = uint8_t(seed * 17 + i);
}

// A group of random entries spread over the inputs; entries a multiple of 16
// unless `entries` says otherwise.
inline ProbeTestGroup RandomGroup(std::mt19937& rng, int32_t probes, const std::vector<uint16_t>& counts,
                         uint32_t sourceLimit, uint32_t firstOutput)
{
    ProbeTestGroup g;
    g.probes = probes;
    g.inputCounts = counts;
    // The entry count is exactly the sum of the input counts, with no rounding to 16. sourceLimit
    // must not be 0, as it is used as a divisor.
    int32_t entries = 0;
    for (uint16_t c : counts)
        entries += c;
    for (int32_t e = 0; e < entries; ++e)
    {
        g.weights.push_back(uint16_t(rng() % 65536));
        g.sources.push_back(uint32_t(rng() % sourceLimit));
    }
    // 5 entries take 3 bytes per probe; the spare half of the last byte is random too.
    const int32_t stride = (entries + 1) / 2;
    for (int32_t p = 0; p < probes; ++p)
    {
        for (int32_t i = 0; i < stride; ++i)
            g.nibbles.push_back(uint8_t(rng()));
        for (int32_t e = 0; e < entries; ++e)
            g.directions.push_back(uint8_t(rng()));
        // Outputs are consecutive, so groups that must not share any need firstOutput values at
        // least `probes` apart.
        g.outputs.push_back(firstOutput + uint32_t(p));
    }
    return g;
}
} // namespace probe_tables
