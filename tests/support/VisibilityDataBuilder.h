#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

// Lays out a precomputed visibility block from a plain description, in the
// machine's byte order or the other one: the header and the tables the
// runtime reads. Sections follow the header in a fixed order, each at a
// 16-byte boundary; absent ones have offset 0.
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
};

class VisibilityDataBuilder
{
public:
    static constexpr uint32_t kHeaderBytes = 0xB0;

    static std::vector<uint8_t> Build(const VisibilityDataDescription& d, bool otherByteOrder = false)
    {
        std::vector<uint32_t> words(kHeaderBytes / 4, 0u);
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
        put(0x2C, uint32_t(d.nodeCount) * 32u);
        put(0x40, uint32_t(d.objectCount));
        put(0x68, uint32_t(d.overrideGateCount ? d.gateCount : int32_t(d.gateUserIds.size())));
        put(0x7C, uint32_t(d.clusterCount));
        put(0x90, uint32_t(d.tileCount));
        put(0x94, uint32_t(d.pathLength));
        const size_t nodes = size_t(d.nodeCount > 0 ? d.nodeCount : 0);
        const size_t tiles = size_t(d.tileCount > 0 ? d.tileCount : 0);
        const size_t objects = size_t(d.objectCount > 0 ? d.objectCount : 0);
        auto zeros = [](uint32_t*) {};
        section(0x30, (2 * nodes + 31) / 32, zeros);
        section(0x3C, nodes, zeros);
        if (d.withObjectBounds)
            section(0x44, objects * 6,
                    [&](uint32_t* at)
                    {
                        // Unit boxes along x, one per object.
                        for (size_t i = 0; i < objects; ++i)
                        {
                            const float box[6] = {float(i), 0, 0, float(i) + 1, 1, 1};
                            std::memcpy(at + 6 * i, box, sizeof(box));
                        }
                    });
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
                    for (size_t t = 0; t <= tiles; ++t)
                        at[t] = uint32_t(t);
                });
        section(0x98, (tiles * size_t(d.pathLength > 0 ? d.pathLength : 0) + 31) / 32, zeros);
        section(0x9C, nodes, zeros);
        section(0xA0, nodes, zeros);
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

    // Word i of bytes in the machine's byte order.
    static uint32_t Word(const std::vector<uint8_t>& bytes, size_t offset)
    {
        uint32_t w;
        std::memcpy(&w, &bytes[offset], 4);
        return w;
    }
    static void SetWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value, bool otherByteOrder = false)
    {
        const uint32_t w = otherByteOrder ? __builtin_bswap32(value) : value;
        std::memcpy(&bytes[offset], &w, 4);
    }
};
