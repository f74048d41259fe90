#pragma once

// Data blocks of every converted type, written field by field in the machine's
// order. The writer remembers every field that a conversion swaps, so a test
// knows the exact foreign-order bytes without asking the code under test, and
// that every other byte (nc fields, padding, unconverted words) stays put.

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace DataBlockFixtures
{

constexpr uint32_t Magic(const char (&c)[5])
{
    return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
           uint32_t(uint8_t(c[3])) << 24;
}

class BlockWriter
{
public:
    uint16_t type = 0;

    size_t Size() const { return bytes_.size(); }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

    // Swapped fields.
    size_t U16(uint16_t v) { return Field(&v, 2); }
    size_t U32(uint32_t v) { return Field(&v, 4); }
    size_t F32(float v) { return Field(&v, 4); }
    size_t U64(uint64_t v) { return Field(&v, 8); }
    // A system id: two 64-bit halves, each reversed on its own.
    size_t Id(uint64_t low, uint64_t high)
    {
        const size_t at = U64(low);
        U64(high);
        return at;
    }
    // Bytes the conversion leaves alone, a pattern that shows any change.
    size_t Nc(size_t count)
    {
        const size_t at = bytes_.size();
        for (size_t i = 0; i < count; ++i)
            bytes_.push_back(uint8_t(0xA0 + (bytes_.size() * 7) % 61));
        return at;
    }
    size_t NcByte(uint8_t v)
    {
        bytes_.push_back(v);
        return bytes_.size() - 1;
    }
    void PadTo(size_t alignment)
    {
        while (bytes_.size() % alignment)
            Nc(1);
    }

    // Rewrites a field already written (offsets known only later).
    void Patch32(size_t at, uint32_t v) { std::memcpy(&bytes_[at], &v, 4); }
    void Patch16(size_t at, uint16_t v) { std::memcpy(&bytes_[at], &v, 2); }
    uint32_t Read32(size_t at) const
    {
        uint32_t v;
        std::memcpy(&v, &bytes_[at], 4);
        return v;
    }

    // The block as the other byte order stores it.
    std::vector<uint8_t> Foreign() const
    {
        std::vector<uint8_t> out = bytes_;
        for (const auto& [at, width] : fields_)
            for (size_t i = 0; i < width; ++i)
                out[at + i] = bytes_[at + width - 1 - i];
        return out;
    }

private:
    size_t Field(const void* v, size_t width)
    {
        const size_t at = bytes_.size();
        bytes_.resize(at + width);
        std::memcpy(&bytes_[at], v, width);
        fields_.emplace_back(at, width);
        return at;
    }

    std::vector<uint8_t> bytes_;
    std::vector<std::pair<size_t, size_t>> fields_;
};

// Byte k of a block of 16-byte aligned storage (what the readers allocate).
struct AlignedBlock
{
    explicit AlignedBlock(const std::vector<uint8_t>& from) : storage((from.size() + 31) / 16)
    {
        if (!from.empty())
            std::memcpy(Data(), from.data(), from.size());
        size = int32_t(from.size());
    }
    struct alignas(16) Chunk
    {
        uint8_t b[16];
    };
    std::vector<Chunk> storage;
    int32_t size = 0;
    uint8_t* Data() { return storage.front().b; }
    std::vector<uint8_t> Bytes() { return std::vector<uint8_t>(Data(), Data() + size); }
};

// Distinct values whose bytes all differ from their reversal.
inline uint32_t Word(uint32_t k) { return 0x11223300u + k; }
inline uint16_t Half(uint16_t k) { return uint16_t(0x4100 + k); }

// Radiosity (1) or cube (10) block: three entries, one payload at an odd
// address, two input systems.
inline BlockWriter RadiosityLikeBlock(uint16_t type, uint16_t width = 64, uint16_t height = 32)
{
    BlockWriter w;
    w.type = type;
    const uint32_t n = 3, m = 2;
    if (type == 1)
    {
        w.U32(Magic("QXSG")), w.U32(37), w.U32(n), w.U32(m);
        w.U16(width), w.U16(height), w.U16(Half(1)), w.U16(Half(2));
        w.U32(0x5A5A0001), w.U32(Word(3));
    }
    else
    {
        w.U32(Magic("QXSC")), w.U32(10), w.U32(n), w.U32(m), w.U32(Word(4));
        w.Nc(12);
    }
    struct Entry
    {
        uint16_t a, b, c, d;
        uint8_t shift;
    };
    const Entry entries[n] = {{3, 2, 2, 1, 1}, {1, 0, 3, 2, 0}, {2, 1, 1, 1, 200}};
    size_t offsetAt[n];
    for (uint32_t i = 0; i < n; ++i)
    {
        w.U16(entries[i].a), w.U16(entries[i].b), w.Nc(4), w.U16(entries[i].c);
        w.NcByte(entries[i].shift), w.Nc(1), w.U16(entries[i].d), w.Nc(2);
        offsetAt[i] = w.U32(0);
        w.Nc(12);
    }
    w.Id(0x0102030405060708ull, 0x1112131415161718ull), w.Id(0x2122232425262728ull, 0x3132333435363738ull);
    w.U32(Word(5)), w.U32(Word(6));
    for (uint32_t i = 0; i < n; ++i)
    {
        if (i == 1)
            w.Nc(1); // an odd payload address: its u16 run starts one byte on
        const size_t entry = 32 + 32 * i;
        w.Patch32(offsetAt[i], uint32_t(w.Size() - entry));
        w.PadTo(2);
        const Entry& e = entries[i];
        for (int k = 0; k < e.c; ++k)
            w.U16(Half(k));
        w.PadTo(4);
        for (int k = 0; k < e.c; ++k)
            w.U32(Word(10 + k));
        for (int k = 0; k < 2 * e.d; ++k)
            w.U16(Half(20 + k));
        w.PadTo(16);
        w.Nc((e.shift >= 32 ? 0 : (e.a * e.c) >> e.shift) + e.b * e.c);
        w.PadTo(4);
        for (int k = 0; k < 2 * e.a; ++k)
            w.U16(Half(30 + k));
    }
    return w;
}

// Input core block (type 4): six points in two clusters.
inline BlockWriter InputCoreBlock()
{
    BlockWriter w;
    w.type = 4;
    for (int k = 0; k < 8; ++k)
        w.F32(0.5f + float(k));
    const uint32_t points = 6, clusters = 2;
    w.U32(Magic("QXIW")), w.U32(points), w.U32(clusters), w.U32(Word(1));
    const size_t offPoints = w.U32(0), offBoxes = w.U32(0);
    w.U32(Word(2));
    const size_t offBits = w.U32(0), offStarts = w.U32(0), offTable = w.U32(0);
    w.U32(Word(3));
    w.Patch32(offPoints, uint32_t(w.Size()));
    w.Nc(4 * 8); // two runs of four points
    w.Patch32(offBoxes, uint32_t(w.Size()));
    for (uint32_t r = 0; r < 2 * clusters; ++r)
        w.U32(Word(10 + r)), w.U32(Word(20 + r)), w.U32(Word(30 + r)), w.Nc(4);
    w.Patch32(offBits, uint32_t(w.Size()));
    for (int k = 0; k < 4; ++k)
        w.U32(Word(40 + k));
    w.Patch32(offStarts, uint32_t(w.Size()));
    for (uint32_t k = 0; k <= clusters; ++k)
        w.U32(4 * k);
    w.Patch32(offTable, uint32_t(w.Size()));
    w.U32(Word(50)), w.U32(Word(51)), w.U32(1), w.U32(1);
    w.NcByte(1), w.NcByte(1);
    w.NcByte(255); // the parent's weight of its one child
    return w;
}

// Probe data block (type 5): a full entry, an empty one (E = 0xFFFF) and one
// with B = 255, whose u16 run takes no room.
inline BlockWriter ProbeDataBlock()
{
    BlockWriter w;
    w.type = 5;
    const uint32_t n = 3;
    const uint16_t m = 1;
    w.U32(Magic("QXSH")), w.U32(30), w.U32(n), w.U16(m), w.Nc(2);
    struct Entry
    {
        uint16_t a;
        uint8_t b, c;
        uint16_t d, e;
    };
    const Entry entries[n] = {{2, 3, 2, 3, 7}, {4, 4, 4, 4, 0xFFFF}, {1, 255, 1, 1, 9}};
    size_t offsetAt[n];
    for (uint32_t i = 0; i < n; ++i)
    {
        w.U16(entries[i].a), w.NcByte(entries[i].b), w.NcByte(entries[i].c), w.U16(entries[i].d),
            w.U16(entries[i].e), w.F32(1.25f * float(i + 1));
        offsetAt[i] = w.U32(0);
    }
    w.Id(0x0807060504030201ull, 0x1817161514131211ull), w.U32(Word(1));
    for (uint32_t i = 0; i < n; ++i)
    {
        const Entry& e = entries[i];
        if (e.e == 0xFFFF)
            continue;
        w.PadTo(16);
        w.Patch32(offsetAt[i], uint32_t(w.Size() - (16 + 16 * i)));
        const size_t start = w.Size();
        w.Nc(e.a * e.b);
        while ((w.Size() - start) % 16)
            w.Nc(1);
        const size_t room = ((e.b + 1) & 0xFE) * 2;
        const size_t shorts = w.Size();
        if (room >= 2u * e.b)
            for (int k = 0; k < e.b; ++k)
                w.U16(Half(k));
        w.Nc(room - (w.Size() - shorts));
        for (int k = 0; k < e.c + e.a; ++k)
            w.U32(Word(10 + k));
        for (int k = 0; k < e.d; ++k)
            w.U16(Half(40 + k));
    }
    return w;
}

// Id table (type 15).
inline BlockWriter IdTableBlock()
{
    BlockWriter w;
    w.type = 15;
    const uint32_t n = 2, b = 3, c = 1, d = 2;
    w.U32(0x83642912u), w.U32(1), w.U32(n), w.U32(b), w.U32(c), w.U32(d);
    for (uint32_t i = 0; i < n; ++i)
    {
        w.Id(0x0102030405060700ull + i, 0x1112131415161700ull + i);
        for (int k = 0; k < 5; ++k)
            w.U32(Word(k + 10 * i));
        w.Nc(4);
    }
    for (uint32_t k = 0; k < b + c + 3 * d; ++k)
        w.U32(Word(50 + k));
    return w;
}

// Probe octree (type 17): three probes of two coefficients, two nodes, two
// derived probes. With no nodes: the root cell, then bytes that stay.
inline BlockWriter ProbeOctreeBlock(bool withNodes)
{
    BlockWriter w;
    w.type = 17;
    const uint16_t nodes = withNodes ? 2 : 0, width = 2;
    const uint32_t probes = 3, derived = 2;
    w.U32(Word(1)), w.U32(30), w.U16(nodes), w.U16(width), w.U32(probes), w.U32(derived);
    for (uint32_t k = 0; k < width * probes; ++k)
        w.F32(0.25f * float(k + 1));
    w.Nc(4 * 2); // coefficients padded to a multiple of four
    if (!withNodes)
    {
        for (uint32_t k = 0; k < 8; ++k)
            w.U32(k % probes);
        w.Nc(16); // derived pairs are not converted without nodes
        return w;
    }
    for (uint32_t n = 0; n < nodes; ++n)
        for (uint32_t c = 0; c < 8; ++c)
        {
            for (uint32_t k = 0; k < 8; ++k)
                w.U32(k == 7 ? 0xFFFFFFFFu : (c + k + n) % (probes + derived));
            w.U16(n == 0 && c == 3 ? 1 : 0xFFFF);
            w.Nc(2);
        }
    w.U32(0), w.U32(1); // pair 0 -> probes 0 and 1
    w.U32(2), w.U32(3); // pair 1 -> probe 2 and pair 0
    return w;
}

// Probe grid (type 18), grid visibility (19), octree visibility (20), vector
// arrays (22, 23).
inline BlockWriter ProbeGridBlock()
{
    BlockWriter w;
    w.type = 18;
    const uint32_t x = 3, y = 2;
    w.U32(Word(1)), w.U32(Word(2)), w.U32(x), w.U32(y);
    for (uint32_t k = 0; k < x * y; ++k)
        w.F32(float(k) + 0.5f);
    w.Nc(4 * 2);
    w.NcByte(255), w.NcByte(3);
    return w;
}

inline BlockWriter GridVisibilityBlock()
{
    BlockWriter w;
    w.type = 19;
    const uint32_t n = 3;
    w.U32(Word(1)), w.U32(Word(2)), w.U32(n), w.F32(0.125f);
    for (uint32_t k = 0; k < n; ++k)
        w.U32(0x07FFFFFFu - k);
    w.Nc(n);
    return w;
}

inline BlockWriter OctreeVisibilityBlock()
{
    BlockWriter w;
    w.type = 20;
    const uint32_t n = 2;
    w.U32(Word(1)), w.U32(Word(2)), w.U32(n);
    for (uint32_t k = 0; k < 8 * n; ++k)
        w.U32(0x0FFFFFF0u + k), w.Nc(8);
    return w;
}

inline BlockWriter VectorBlock(uint16_t type)
{
    BlockWriter w;
    w.type = type;
    const uint32_t n = 3;
    w.U32(n), w.Nc(12);
    for (uint32_t k = 0; k < n * (type == 22 ? 4 : 8); ++k)
        w.F32(float(k) * 1.5f + 0.25f);
    return w;
}

// Texel sampling block (type 27): three targets, three links, two ranges.
inline BlockWriter TexelSamplingBlock()
{
    BlockWriter w;
    w.type = 27;
    const uint32_t targets = 3, ranges = 3, links = 3;
    w.U32(Magic("QXRD")), w.U32(2), w.U32(targets), w.U32(ranges), w.U32(links), w.Nc(12);
    w.U16(1), w.U16(2), w.U16(0);
    w.Nc(2 * (8 - targets));
    for (uint32_t k = 0; k < links; ++k)
        // Texel coordinates inside the smallest output the fixtures give
        // (2 x 3), each non-zero one showing a missed swap.
        w.U16(uint16_t((k + 1) % 2)), w.U16(uint16_t(k)), w.F32(0.5f + float(k));
    w.Nc(8); // links padded to an even number
    for (uint32_t t = 0; t < targets; ++t)
        w.U16(uint16_t((t + 1) % 2)), w.U16(uint16_t((t + 1) % 3)), w.U32(targets - 1 - t);
    w.Nc(8);
    w.U32(0), w.U32(1), w.U32(3);
    return w;
}

// Material core (type 6): three materials, two targets, two pairs.
inline BlockWriter MaterialCoreBlock()
{
    BlockWriter w;
    w.type = 6;
    const uint32_t materials = 3, targets = 2, pairs = 2;
    w.U32(Word(1)), w.U32(materials), w.U32(targets), w.U32(pairs);
    const size_t keys = w.U32(0), counts = w.U32(0), links = w.U32(0), records = w.U32(0), further = w.U32(0);
    w.Nc(4);
    w.Patch32(keys, uint32_t(w.Size()));
    for (uint32_t k = 0; k < materials; ++k)
        w.U64(0x0102030405060708ull * (k + 1));
    w.Patch32(counts, uint32_t(w.Size()));
    w.U16(2), w.U16(1);
    w.Patch32(links, uint32_t(w.Size()));
    w.U16(Half(1)), w.U16(2), w.U16(Half(2)), w.U16(0), w.U16(Half(3)), w.U16(1);
    w.Nc(2);
    w.Patch32(records, uint32_t(w.Size()));
    for (uint32_t k = 0; k < 2 * pairs; ++k)
        w.U16(Half(10 + k));
    w.Patch32(further, uint32_t(w.Size()));
    for (uint32_t k = 0; k < pairs; ++k)
        w.U16(Half(20 + k));
    return w;
}

// Material extension (type 8): one or two records in each of its four tables.
inline BlockWriter MaterialExtensionBlock()
{
    BlockWriter w;
    w.type = 8;
    w.U32(Word(1));
    size_t count[4], offset[4];
    for (int t = 0; t < 4; ++t)
        count[t] = w.U32(0), offset[t] = w.U32(0);
    w.NcByte(4), w.Nc(3); // the extension count keeps its order
    const uint32_t counts[4] = {2, 1, 1, 2};
    for (int t = 0; t < 4; ++t)
    {
        w.Patch32(count[t], counts[t]);
        w.Patch32(offset[t], uint32_t(w.Size()));
        for (uint32_t r = 0; r < counts[t]; ++r)
        {
            if (t == 1)
            {
                w.U32(Word(r)), w.U32(Word(r + 1));
                continue;
            }
            w.Id(0x0102030405060708ull + r, 0x090A0B0C0D0E0F10ull + t);
            const int words = t == 2 ? 3 : 1;
            for (int k = 0; k < words; ++k)
                w.U32(Word(10 * t + k));
            if (t == 0)
                w.U16(Half(5)), w.Nc(2);
            else if (t == 2)
                w.U16(Half(6)), w.Nc(2);
            else
                w.Nc(4);
        }
    }
    return w;
}

// Probe solve table (type 24): two groups, the second with no entries.
inline BlockWriter SolveTableBlock()
{
    BlockWriter w;
    w.type = 24;
    const uint32_t groups = 2, inputs = 2;
    w.U32(Magic("QXSH")), w.U32(30), w.U32(groups), w.U32(inputs);
    struct Group
    {
        uint16_t probes, entries, slots;
    };
    const Group g[groups] = {{2, 3, 2}, {1, 0, 2}};
    size_t offsetAt[groups];
    for (uint32_t i = 0; i < groups; ++i)
    {
        w.U16(g[i].probes), w.U16(g[i].entries), w.U16(g[i].slots), w.Nc(2);
        offsetAt[i] = w.U32(0);
        w.Nc(4);
    }
    w.Id(0x0102030405060708ull, 0x0807060504030201ull), w.Id(0x1112131415161718ull, 0x1817161514131211ull);
    w.U32(Word(16)), w.U32(0);
    for (uint32_t i = 0; i < groups; ++i)
    {
        w.PadTo(4);
        w.Patch32(offsetAt[i], uint32_t(w.Size() - (16 + 16 * i)));
        const Group& e = g[i];
        for (int k = 0; k < e.entries; ++k)
            w.U16(Half(k));
        w.PadTo(4);
        for (int k = 0; k < e.entries; ++k)
            w.U32(Word(k));
        w.U16(e.entries), w.U16(0); // per-input entry counts
        for (int k = 0; k < e.slots; ++k)
            w.U16(Half(10 + k));
        w.Nc(e.probes * ((e.entries + 1) / 2) + e.probes * e.entries);
        w.PadTo(4);
        for (int k = 0; k < e.probes; ++k)
            w.U32(uint32_t(k));
    }
    return w;
}

// Cube map index block (type 11): two nodes, five texel records (padded to
// eight), two referenced systems.
inline BlockWriter IndexBlock()
{
    BlockWriter w;
    w.type = 11;
    const uint32_t systems = 2, nodes = 2, texels = 5;
    for (int k = 0; k < 8; ++k)
        w.F32(float(k) - 2.5f);
    w.U32(Magic("QXSI")), w.U32(Word(1)), w.U32(8), w.U32(systems), w.U32(nodes), w.U32(texels);
    for (int k = 14; k <= 18; ++k)
        w.U32(Word(k));
    w.Nc(4); // word 19
    for (uint32_t n = 0; n < nodes; ++n)
    {
        w.Nc(8);
        for (int k = 0; k < 4; ++k)
            w.U16(Half(k + 4 * n));
    }
    for (uint32_t t = 0; t < texels; ++t)
        w.U16(Half(t)), w.U16(Half(40 + t));
    w.Nc(4 * 3);
    for (uint32_t s = 0; s < systems; ++s)
        w.Id(0x0102030405060708ull + s, 0x1112131415161718ull + s);
    for (uint32_t k = 0; k < 8 * systems; ++k)
        w.F32(float(k) * 0.75f);
    return w;
}

inline std::vector<BlockWriter> EveryConvertedBlock()
{
    return {RadiosityLikeBlock(1), InputCoreBlock(),       ProbeDataBlock(),        MaterialCoreBlock(),
            MaterialExtensionBlock(), RadiosityLikeBlock(10), IndexBlock(),         IdTableBlock(),
            ProbeOctreeBlock(true), ProbeOctreeBlock(false), ProbeGridBlock(),    GridVisibilityBlock(),
            OctreeVisibilityBlock(), VectorBlock(22),       VectorBlock(23),      SolveTableBlock(),
            TexelSamplingBlock()};
}

} // namespace DataBlockFixtures
