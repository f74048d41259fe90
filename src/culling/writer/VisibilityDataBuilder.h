#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

// Lays out a precomputed visibility block from a plain description, in the
// machine's byte order or the other one: the header and the tables the
// runtime reads. Sections follow the header in a fixed order, each at a
// 16-byte boundary; absent ones have offset 0.
// One cell's 36-byte record: its portals, its object runs, its cluster (or
// first cluster run and their count) and its box quantised in the tile.
struct CellRecordDescription
{
    int32_t firstPortal = 0;
    int32_t portalCount = 0;
    uint32_t firstObjectRun = 0;
    uint32_t objectCount = 0;
    int32_t cluster = -1;
    uint32_t clusterCount = 0;
    // x low, y low, z low, x high, y high, z high, two to a word, the first high.
    uint32_t box[3] = {0, 0, 0};
};

// Quantises v on a tile axis running from low to high into 0 .. 65535.
inline uint32_t QuantiseInTile(float v, float low, float high)
{
    const double t = high > low ? (double(v) - low) / (double(high) - low) : 0.0;
    return uint32_t(std::clamp(t, 0.0, 1.0) * 65535.0 + 0.5);
}

// One tile's record: its box, margin, cells and cell tree.
struct TileDescription
{
    float boundsMin[3] = {0, 0, 0};
    float boundsMax[3] = {1, 1, 1};
    float margin = 0.0f;
    int32_t cellCount = 1;
    // Whether the cell records' cluster words name clusters (the upper half
    // of the cell-count word).
    bool cellsNameClusters = false;
    bool withCells = true;
    // Node types of the cell tree (0 .. 2 splits on x, y, z; 3 leaves); empty: no cell tree.
    std::vector<uint8_t> cellTree;
    std::vector<float> cellSplits;
    // Leaf codes of leafWidth bits each.
    uint32_t leafWidth = 0;
    std::vector<uint32_t> leafCodes;
    // Per entry: plane index and flags, back child | front child << 16.
    std::vector<uint32_t> partitions;
    std::vector<float> planes;
    // When not 0, written as the partition count instead of the entries' number.
    uint32_t partitionCountOverride = 0;
    // When not empty, the cell records (their number should be cellCount).
    std::vector<CellRecordDescription> cellRecords;
    // 16-byte portal records.
    std::vector<std::array<uint32_t, 4>> portals;

    // The quantised box words of a cell record for the world box lo..hi.
    void QuantiseBox(const float lo[3], const float hi[3], uint32_t out[3]) const
    {
        uint32_t v[6];
        for (int i = 0; i < 3; ++i)
        {
            v[i] = QuantiseInTile(lo[i], boundsMin[i], boundsMax[i]);
            v[3 + i] = QuantiseInTile(hi[i], boundsMin[i], boundsMax[i]);
        }
        for (int i = 0; i < 3; ++i)
            out[i] = (v[2 * i] << 16) | v[2 * i + 1];
    }
    // A portal on the axis of face (axis face / 2) at plane, with its opening
    // lo..hi on the other two axes, into cell of the tile of key; out of the
    // data when outside is set.
    std::array<uint32_t, 4> Portal(uint32_t face, float plane, const float lo[3], const float hi[3],
                                   uint32_t cell, uint32_t key, bool outside = false) const
    {
        const uint32_t axis = face / 2, a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
        std::array<uint32_t, 4> p{};
        p[0] = (key & 0x03FFFFFFu) | (outside ? 1u << 28 : 0u) | (face << 29);
        p[1] = QuantiseInTile(plane, boundsMin[axis], boundsMax[axis]) | (cell << 16);
        p[2] = QuantiseInTile(hi[a1], boundsMin[a1], boundsMax[a1]) |
               (QuantiseInTile(lo[a1], boundsMin[a1], boundsMax[a1]) << 16);
        p[3] = QuantiseInTile(hi[a2], boundsMin[a2], boundsMax[a2]) |
               (QuantiseInTile(lo[a2], boundsMin[a2], boundsMax[a2]) << 16);
        return p;
    }
    // A gate portal whose opening is box (of the box table) and whose gates
    // are gateCount entries of the gate-index table from firstGate.
    static std::array<uint32_t, 4> GatePortal(uint32_t face, uint32_t cell, uint32_t key, uint32_t box,
                                              uint32_t gateCount, uint32_t firstGate, uint32_t planeValue = 0)
    {
        std::array<uint32_t, 4> p{};
        p[0] = (key & 0x03FFFFFFu) | (1u << 27) | (face << 29);
        p[1] = planeValue | (cell << 16);
        p[2] = (gateCount & 0xFFFu) | (firstGate << 12);
        p[3] = box << 12;
        return p;
    }
};

// The per-object direction data: 64-byte records, the 4-bit code table, the
// 16-bit distances and the slots per direction cell.
struct DirectionDescription
{
    std::vector<uint8_t> records;
    std::vector<uint8_t> codes;
    std::vector<uint16_t> distances;
    int32_t slots = 1;
};

struct VisibilityDataDescription
{
    uint32_t magic = 0xD600;
    uint32_t version = 18;
    uint32_t word1 = 0x01020304;
    float distanceLowerBound = 0.5f;
    uint32_t flags = 0;
    float boundsMin[3] = {-10.0f, -10.0f, -10.0f};
    float boundsMax[3] = {10.0f, 10.0f, 10.0f};
    int32_t objectCount = 0;
    // Empty: no user-id table. Else objectCount entries.
    std::vector<int32_t> userIds;
    bool withObjectBounds = true;
    bool withRemap = false;
    // The gate table: entry g is gate g's user id.
    std::vector<int32_t> gateUserIds;
    int32_t clusterCount = 0;
    int32_t nodeCount = 1;
    int32_t tileCount = 1;
    int32_t pathLength = 1;
    // When not 0, written as the size word instead of the block's length.
    uint32_t declaredSize = 0;
    // When set, the gate count word holds this instead of the table's length.
    bool overrideGateCount = false;
    int32_t gateCount = 0;
    // The tile tree's node types; when not empty they set the node count.
    std::vector<uint8_t> nodeTypes;
    std::vector<float> splits;
    std::vector<float> distances;
    // Per node; a node beyond the vector, or with tileOf -1, has no tile.
    std::vector<int32_t> tileOf;
    std::vector<TileDescription> tiles;
    // Words of the path matrix; empty: zeros.
    std::vector<uint32_t> pathWords;
    // When not empty, the object boxes (minimum, maximum) instead of unit boxes along x.
    std::vector<std::array<float, 6>> objectBoxes;
    // Per object: box minimum and nearest squared distance, maximum and farthest.
    std::vector<std::array<float, 8>> objectDistanceRecords;
    // Run entries {first index, length} and their field widths in bits.
    std::vector<std::pair<uint32_t, uint32_t>> objectRuns;
    std::vector<std::pair<uint32_t, uint32_t>> clusterRuns;
    uint32_t objectIndexWidth = 16, objectRunWidth = 8, clusterIndexWidth = 16, clusterRunWidth = 8;
    // Entries of three floats; a gate's box is two of them.
    std::vector<float> boxTable;
    std::vector<int32_t> gateIndices;
    // Per cluster {first portal, portal count} (20-byte records, the other
    // words 0), and the 16-byte cluster portal records they index.
    std::vector<std::pair<uint32_t, uint32_t>> clusterRecords;
    std::vector<std::array<uint32_t, 4>> clusterPortals;
    bool withDirection = false;
    DirectionDescription direction;
};

// A run stream: entry k at bit (a + b) k, its first index in a bits, then its length in b bits.
inline std::vector<uint32_t> RunStreamWords(const std::vector<std::pair<uint32_t, uint32_t>>& runs,
                                            uint32_t a, uint32_t b)
{
    std::vector<uint32_t> words((runs.size() * (a + b) + 31) / 32, 0u);
    auto put = [&](size_t at, uint32_t value, uint32_t width)
    {
        for (uint32_t i = 0; i < width; ++i)
            if ((value >> i) & 1u)
                words[(at + i) / 32] |= 1u << ((at + i) % 32);
    };
    for (size_t k = 0; k < runs.size(); ++k)
    {
        put(k * (a + b), runs[k].first, a);
        put(k * (a + b) + a, runs[k].second, b);
    }
    return words;
}

// The 2-bit node types, 16 to a word, followed by their three-level rank directory.
inline std::vector<uint32_t> TreeWords(const std::vector<uint8_t>& types)
{
    const uint32_t n = uint32_t(types.size());
    std::vector<uint32_t> words((2 * size_t(n) + 31) / 32, 0u);
    for (uint32_t i = 0; i < n; ++i)
        words[i / 16] |= uint32_t(types[i] & 3u) << (2 * (i % 16));
    std::vector<uint32_t> inner(size_t(n) + 1, 0u);
    for (uint32_t i = 0; i < n; ++i)
        inner[i + 1] = inner[i] + (types[i] != 3 ? 1u : 0u);
    const uint32_t level1 = n / 65536, level2 = (n / 256) - (n / 65536), level3 = (n / 16) - (n / 256);
    std::vector<uint32_t> directory(level1 + (level2 + 1) / 2 + (level3 + 3) / 4, 0u);
    for (uint32_t k = 1; k <= level1; ++k)
        directory[k - 1] = inner[65536 * size_t(k)];
    for (uint32_t j = 1; j <= n / 256; ++j)
        if (j % 256)
        {
            const uint32_t entry = j - j / 256 - 1;
            const uint32_t value = inner[256 * size_t(j)] - inner[65536 * size_t(j / 256)];
            directory[level1 + entry / 2] |= (value & 0xFFFFu) << (16 * (entry % 2));
        }
    for (uint32_t i = 1; i <= n / 16; ++i)
        if (i % 16)
        {
            const uint32_t entry = i - i / 16 - 1;
            const uint32_t value = inner[16 * size_t(i)] - inner[256 * size_t(i / 16)];
            directory[level1 + (level2 + 1) / 2 + entry / 4] |= (value & 0xFFu) << (8 * (entry % 4));
        }
    words.insert(words.end(), directory.begin(), directory.end());
    return words;
}

// One block of data joining several: a description built on its own, its
// numbering mapped into the data's (an empty remap is left out).
struct CombinedBlockDescription
{
    VisibilityDataDescription block;
    std::vector<uint32_t> objectRemap, tileRemap, gateRemap;
    uint32_t faceMask = 0x3Fu;
    // Portal records held outside the block's tiles; their keys are tree nodes of the data.
    std::vector<std::array<uint32_t, 4>> extraPortals;
    // Per cluster of the block {first extra portal, count}: its portals into
    // other blocks' clusters (word 1's upper half the target's record key).
    std::vector<std::pair<uint32_t, uint32_t>> clusterExtras;
    int32_t clusterBase = 0;
};

// A tree node of the joined data: the block holding its tile (-1 none), the
// node of the block's own tree whose tile it is (the key the block's portals
// use for it), and per cell of the tile {first extra portal, count}.
struct CombinedNodeDescription
{
    int32_t record = -1;
    uint32_t blockNode = 0;
    std::vector<std::pair<uint32_t, uint32_t>> extraCells;
};

struct CombinedDataDescription
{
    // The tile tree, bounds and shared object, gate, cell and cluster numbering
    // (its tiles count cells only).
    VisibilityDataDescription shared;
    std::vector<CombinedBlockDescription> blocks;
    std::vector<CombinedNodeDescription> nodes;
};

class VisibilityDataBuilder
{
public:
    static constexpr uint32_t kHeaderBytes = 0xB0;
    static constexpr uint32_t kDirectionHeaderBytes = 0x150;

    static std::vector<uint8_t> Build(const VisibilityDataDescription& d, bool otherByteOrder = false)
    {
        std::vector<uint32_t> words((d.withDirection ? kDirectionHeaderBytes : kHeaderBytes) / 4, 0u);
        auto put = [&](uint32_t offset, uint32_t value) { words[offset / 4] = value; };
        auto putFloat = [&](uint32_t offset, float value)
        {
            uint32_t bits;
            std::memcpy(&bits, &value, 4);
            put(offset, bits);
        };
        // A section of n words at the next 16-byte boundary; its offset.
        auto section = [&](uint32_t headerField, size_t n, auto fill)
        {
            while (words.size() % 4)
                words.push_back(0u);
            const uint32_t offset = uint32_t(words.size() * 4);
            put(headerField, offset);
            const size_t first = words.size();
            words.resize(first + n, 0u);
            fill(&words[first]);
        };
        put(0x00, (d.magic << 16) | (d.version & 0xFFFFu));
        put(0x04, d.word1);
        putFloat(0x0C, d.distanceLowerBound);
        put(0x10, d.flags);
        for (int i = 0; i < 3; ++i)
        {
            putFloat(0x14 + 4 * uint32_t(i), d.boundsMin[i]);
            putFloat(0x20 + 4 * uint32_t(i), d.boundsMax[i]);
        }
        const int32_t nodeCount = d.nodeTypes.empty() ? d.nodeCount : int32_t(d.nodeTypes.size());
        put(0x2C, uint32_t(nodeCount) * 32u);
        put(0x40, uint32_t(d.objectCount));
        put(0x68, uint32_t(d.overrideGateCount ? d.gateCount : int32_t(d.gateUserIds.size())));
        put(0x7C, uint32_t(d.clusterCount));
        put(0x90, uint32_t(d.tileCount));
        put(0x94, uint32_t(d.pathLength));
        const size_t nodes = size_t(nodeCount > 0 ? nodeCount : 0);
        const size_t tiles = size_t(d.tileCount > 0 ? d.tileCount : 0);
        const size_t objects = size_t(d.objectCount > 0 ? d.objectCount : 0);
        auto zeros = [](uint32_t*) {};
        const std::vector<uint32_t> tree = TreeWords(d.nodeTypes);
        auto copyFloats = [](const std::vector<float>& values)
        { return [&values](uint32_t* at) { std::memcpy(at, values.data(), values.size() * 4); }; };
        if (d.nodeTypes.empty())
            section(0x30, (2 * nodes + 31) / 32, zeros);
        else
            section(0x30, tree.size(), [&](uint32_t* at) { std::copy(tree.begin(), tree.end(), at); });
        std::vector<float> splits = d.splits;
        splits.resize(nodes, 0.0f);
        section(0x3C, nodes, copyFloats(splits));
        if (d.withObjectBounds)
            section(0x44, objects * 6,
                    [&](uint32_t* at)
                    {
                        // Unit boxes along x, one per object, unless given.
                        for (size_t i = 0; i < objects; ++i)
                        {
                            std::array<float, 6> box = {float(i), 0, 0, float(i) + 1, 1, 1};
                            if (i < d.objectBoxes.size())
                                box = d.objectBoxes[i];
                            std::memcpy(at + 6 * i, box.data(), 24);
                        }
                    });
        if (!d.objectDistanceRecords.empty())
            section(0x48, objects * 8,
                    [&](uint32_t* at)
                    {
                        for (size_t i = 0; i < objects && i < d.objectDistanceRecords.size(); ++i)
                            std::memcpy(at + 8 * i, d.objectDistanceRecords[i].data(), 32);
                    });
        put(0x64, (d.objectIndexWidth & 31u) | (d.objectRunWidth & 31u) << 5 |
                      (d.clusterIndexWidth & 31u) << 10 | (d.clusterRunWidth & 31u) << 15);
        const auto stream = [&](uint32_t field, uint32_t countField, const std::vector<uint32_t>& runWords)
        {
            if (runWords.empty())
                return;
            section(field, runWords.size(),
                    [&](uint32_t* at) { std::copy(runWords.begin(), runWords.end(), at); });
            put(countField, uint32_t(runWords.size()));
        };
        stream(0x54, 0x58, RunStreamWords(d.objectRuns, d.objectIndexWidth, d.objectRunWidth));
        stream(0x5C, 0x60, RunStreamWords(d.clusterRuns, d.clusterIndexWidth, d.clusterRunWidth));
        if (!d.boxTable.empty())
        {
            section(0x70, d.boxTable.size(),
                    [&](uint32_t* at) { std::memcpy(at, d.boxTable.data(), d.boxTable.size() * 4); });
            put(0x74, uint32_t(d.boxTable.size() / 3));
        }
        if (!d.gateIndices.empty())
        {
            section(0x78, d.gateIndices.size(),
                    [&](uint32_t* at) { std::memcpy(at, d.gateIndices.data(), d.gateIndices.size() * 4); });
            put(0x8C, uint32_t(d.gateIndices.size()));
        }
        if (!d.clusterRecords.empty())
            section(0x80, d.clusterRecords.size() * 5,
                    [&](uint32_t* at)
                    {
                        for (size_t c = 0; c < d.clusterRecords.size(); ++c)
                        {
                            at[5 * c] = d.clusterRecords[c].first;
                            at[5 * c + 1] = d.clusterRecords[c].second;
                        }
                    });
        if (!d.clusterPortals.empty())
            section(0x84, d.clusterPortals.size() * 4,
                    [&](uint32_t* at)
                    { std::memcpy(at, d.clusterPortals.data(), d.clusterPortals.size() * 16); });
        if (d.withDirection)
        {
            const auto bytesSection = [&](uint32_t field, const void* data, size_t bytes)
            {
                section(field, (bytes + 3) / 4, [&](uint32_t* at) {
                    if (bytes)
                        std::memcpy(at, data, bytes);
                });
            };
            bytesSection(0x13C, d.direction.records.data(), d.direction.records.size());
            bytesSection(0x140, d.direction.codes.data(), d.direction.codes.size());
            bytesSection(0x144, d.direction.distances.data(), d.direction.distances.size() * 2);
            put(0x148, uint32_t(d.direction.slots));
        }
        if (d.withRemap)
            section(0x4C, 4, zeros);
        if (!d.userIds.empty())
            section(0x50, d.userIds.size(),
                    [&](uint32_t* at)
                    {
                        for (size_t i = 0; i < d.userIds.size(); ++i)
                            at[i] = uint32_t(d.userIds[i]);
                    });
        if (!d.gateUserIds.empty())
            section(0x6C, d.gateUserIds.size(),
                    [&](uint32_t* at)
                    {
                        for (size_t i = 0; i < d.gateUserIds.size(); ++i)
                            at[i] = uint32_t(d.gateUserIds[i]);
                    });
        section(0x88, tiles + 1,
                [&](uint32_t* at)
                {
                    // Cells before each tile (in the order of the tile descriptions), then all.
                    uint32_t total = 0;
                    for (size_t t = 0; t <= tiles; ++t)
                    {
                        at[t] = total;
                        if (t < d.tiles.size())
                            total += uint32_t(std::max(d.tiles[t].cellCount, 0));
                    }
                });
        section(0x98, (tiles * size_t(d.pathLength > 0 ? d.pathLength : 0) + 31) / 32,
                [&](uint32_t* at)
                {
                    const size_t n = (tiles * size_t(d.pathLength > 0 ? d.pathLength : 0) + 31) / 32;
                    for (size_t i = 0; i < n && i < d.pathWords.size(); ++i)
                        at[i] = d.pathWords[i];
                });
        std::vector<float> distances = d.distances;
        distances.resize(nodes, 0.0f);
        section(0x9C, nodes, copyFloats(distances));
        section(0xA0, nodes, zeros);
        const uint32_t nodeTable = words[0xA0 / 4];
        for (size_t node = 0; node < nodes && node < d.tileOf.size(); ++node)
        {
            if (d.tileOf[node] < 0)
                continue;
            const TileDescription& t = d.tiles[size_t(d.tileOf[node])];
            uint32_t record[21] = {};
            std::memcpy(record, t.boundsMin, 12);
            std::memcpy(record + 3, t.boundsMax, 12);
            std::memcpy(record + 6, &t.margin, 4);
            record[7] = uint32_t(t.cellCount) | (t.cellsNameClusters ? 1u << 16 : 0u);
            record[8] = (uint32_t(t.cellTree.size()) << 5) | (t.leafWidth & 31u);
            words[nodeTable / 4 + node] = uint32_t(AppendSection(words, record, 21));
            const uint32_t recordAt = words[nodeTable / 4 + node] / 4;
            auto link = [&](uint32_t field, const uint32_t* data, size_t n)
            {
                const uint32_t at = AppendSection(words, data, n);
                words[recordAt + field] = at;
            };
            if (!t.cellTree.empty())
            {
                const std::vector<uint32_t> cellTree = TreeWords(t.cellTree);
                link(9, cellTree.data(), cellTree.size());
            }
            if (!t.cellSplits.empty())
            {
                link(10, reinterpret_cast<const uint32_t*>(t.cellSplits.data()), t.cellSplits.size());
                words[recordAt + 11] = uint32_t(t.cellSplits.size());
            }
            if (!t.leafCodes.empty())
            {
                std::vector<uint32_t> stream((t.leafCodes.size() * t.leafWidth + 31) / 32 + 1, 0u);
                for (size_t k = 0; k < t.leafCodes.size(); ++k)
                    for (uint32_t b = 0; b < t.leafWidth; ++b)
                        if ((t.leafCodes[k] >> b) & 1u)
                        {
                            const size_t bit = k * t.leafWidth + b;
                            stream[bit / 32] |= 1u << (bit % 32);
                        }
                link(12, stream.data(), stream.size());
                words[recordAt + 13] = uint32_t(stream.size() - 1);
            }
            if (!t.partitions.empty())
            {
                link(14, t.partitions.data(), t.partitions.size());
                words[recordAt + 15] =
                    t.partitionCountOverride ? t.partitionCountOverride : uint32_t(t.partitions.size() / 2);
            }
            if (!t.planes.empty())
            {
                link(16, reinterpret_cast<const uint32_t*>(t.planes.data()), t.planes.size());
                words[recordAt + 17] = uint32_t(t.planes.size() / 4);
            }
            if (t.withCells)
            {
                std::vector<uint32_t> cells(size_t(t.cellCount > 0 ? t.cellCount : 0) * 9 + 1, 0u);
                for (size_t c = 0; c < t.cellRecords.size() && c < size_t(std::max(t.cellCount, 0)); ++c)
                {
                    const CellRecordDescription& r = t.cellRecords[c];
                    uint32_t* at = &cells[9 * c];
                    at[0] = uint32_t(r.firstPortal);
                    at[1] = uint32_t(r.portalCount);
                    at[2] = r.firstObjectRun;
                    at[3] = r.objectCount;
                    at[4] = uint32_t(r.cluster);
                    at[5] = r.clusterCount;
                    std::copy(r.box, r.box + 3, at + 6);
                }
                link(18, cells.data(), cells.size());
            }
            if (!t.portals.empty())
            {
                std::vector<uint32_t> portalWords;
                for (const auto& p : t.portals)
                    portalWords.insert(portalWords.end(), p.begin(), p.end());
                link(19, portalWords.data(), portalWords.size());
                words[recordAt + 20] = uint32_t(t.portals.size());
            }
        }
        while (words.size() % 4)
            words.push_back(0u);
        put(0x08, d.declaredSize ? d.declaredSize : uint32_t(words.size() * 4));

        std::vector<uint8_t> bytes(words.size() * 4);
        for (size_t i = 0; i < words.size(); ++i)
        {
            const uint32_t w = otherByteOrder ? __builtin_bswap32(words[i]) : words[i];
            std::memcpy(&bytes[4 * i], &w, 4);
        }
        return bytes;
    }

    // Data joining the blocks: the shared header and tree, the remap section
    // with a record per block, then the blocks themselves on 16-byte boundaries.
    static std::vector<uint8_t> BuildCombined(const CombinedDataDescription& c)
    {
        // The shared tiles give the cell totals only; their records are the blocks'.
        VisibilityDataDescription shared = c.shared;
        shared.tileOf.clear();
        shared.withRemap = false;
        // Long enough a header for the cluster bases.
        shared.withDirection = true;
        const std::vector<uint8_t> head = Build(shared);
        std::vector<uint32_t> words(head.size() / 4);
        std::memcpy(words.data(), head.data(), head.size());
        std::vector<std::vector<uint8_t>> blocks;
        for (const CombinedBlockDescription& b : c.blocks)
            blocks.push_back(Build(b.block));
        const auto append = [&](const std::vector<uint32_t>& data)
        { return data.empty() ? 0u : uint32_t(AppendSection(words, data.data(), data.size())); };

        std::vector<uint32_t> records(8 * c.blocks.size(), 0u);
        std::vector<uint32_t> bases;
        for (size_t r = 0; r < c.blocks.size(); ++r)
        {
            const CombinedBlockDescription& b = c.blocks[r];
            uint32_t* record = &records[8 * r];
            record[0] = uint32_t(r);
            record[2] = append(b.objectRemap);
            record[3] = b.faceMask;
            record[4] = append(b.tileRemap);
            std::vector<uint32_t> clusterExtras;
            for (const auto& e : b.clusterExtras)
                clusterExtras.insert(clusterExtras.end(), {e.first, e.second});
            record[5] = append(clusterExtras);
            if (!b.extraPortals.empty())
            {
                std::vector<uint32_t> extras = {uint32_t(b.extraPortals.size()), 0, 0, 0};
                for (const auto& p : b.extraPortals)
                    extras.insert(extras.end(), p.begin(), p.end());
                record[6] = append(extras);
            }
            record[7] = append(b.gateRemap);
            bases.push_back(uint32_t(b.clusterBase));
        }
        const uint32_t nodes = words[0x2C / 4] / 32u;
        std::vector<uint32_t> rows(3 * size_t(nodes), 0u);
        for (uint32_t n = 0; n < nodes; ++n)
        {
            const CombinedNodeDescription* node = n < c.nodes.size() ? &c.nodes[n] : nullptr;
            rows[3 * n] = node ? uint32_t(node->record) : 0xFFFFFFFFu;
            if (!node || node->record < 0)
                continue;
            rows[3 * n + 1] = node->blockNode;
            std::vector<uint32_t> extra;
            for (const auto& e : node->extraCells)
                extra.insert(extra.end(), {e.first, e.second});
            rows[3 * n + 2] = append(extra);
        }
        const uint32_t rowsAt = append(rows);
        const uint32_t recordsAt = append(records);
        words[0xB4 / 4] = append(bases);
        words[0x4C / 4] = append({uint32_t(c.blocks.size()), recordsAt, rowsAt});
        for (size_t r = 0; r < blocks.size(); ++r)
        {
            std::vector<uint32_t> blockWords(blocks[r].size() / 4);
            std::memcpy(blockWords.data(), blocks[r].data(), blocks[r].size());
            records[8 * r + 1] = append(blockWords);
        }
        std::memcpy(&words[recordsAt / 4], records.data(), records.size() * 4);
        // The tree's node table names each tile's record in its own block.
        const uint32_t nodeTable = words[0xA0 / 4];
        for (uint32_t n = 0; n < nodes && n < c.nodes.size(); ++n)
        {
            if (c.nodes[n].record < 0)
                continue;
            const std::vector<uint8_t>& block = blocks[size_t(c.nodes[n].record)];
            words[nodeTable / 4 + n] = Word(block, Word(block, 0xA0) + 4 * c.nodes[n].blockNode);
        }
        while (words.size() % 4)
            words.push_back(0u);
        words[0x08 / 4] = uint32_t(words.size() * 4);
        std::vector<uint8_t> bytes(words.size() * 4);
        std::memcpy(bytes.data(), words.data(), bytes.size());
        return bytes;
    }

    // Appends n words at the next 16-byte boundary; their byte offset.
    static size_t AppendSection(std::vector<uint32_t>& words, const uint32_t* data, size_t n)
    {
        while (words.size() % 4)
            words.push_back(0u);
        const size_t at = words.size() * 4;
        words.insert(words.end(), data, data + n);
        return at;
    }

    // Word i of bytes in the machine's byte order.
    static uint32_t Word(const std::vector<uint8_t>& bytes, size_t offset)
    {
        uint32_t w;
        std::memcpy(&w, &bytes[offset], 4);
        return w;
    }
    static void SetWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value,
                        bool otherByteOrder = false)
    {
        const uint32_t w = otherByteOrder ? __builtin_bswap32(value) : value;
        std::memcpy(&bytes[offset], &w, 4);
    }
};
