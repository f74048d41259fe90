#pragma once

// Writes the stored forms of the lighting data files (versioned objects, raw
// blobs and value grids) from a plain description, for the sample generator,
// the tests and the fuzz seeds.

#include <cstdint>
#include <cstring>
#include <vector>

namespace lighting_stored_data
{
constexpr uint32_t kMagic = 0xad105174u;

struct StoredBlock
{
    uint16_t type = 0;
    uint16_t variant = 0;
    std::vector<uint8_t> payload;
    // The size written in the head; the payload's size when not set.
    bool sizeSet = false;
    int32_t declaredSize = 0;
};

inline StoredBlock Block(uint16_t type, uint16_t variant, std::vector<uint8_t> payload)
{
    StoredBlock b;
    b.type = type;
    b.variant = variant;
    b.payload = std::move(payload);
    return b;
}

// n bytes counting up from first.
inline std::vector<uint8_t> Counting(size_t n, uint8_t first)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = uint8_t(first + i);
    return bytes;
}

template <class T> void Append(std::vector<uint8_t>& out, const T& value)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}

inline uint32_t HeaderBytesOf(int32_t version)
{
    switch (version)
    {
    case 30:
        return 128;
    case 37:
        return 48;
    default:
        return 16;
    }
}

// magic, version, the header (padded or cut to the version's size), then
// every block in the order given.
inline std::vector<uint8_t> StoredObject(int32_t version, std::vector<uint8_t> header,
                                         const std::vector<StoredBlock>& blocks, uint32_t magic = kMagic)
{
    std::vector<uint8_t> out;
    Append(out, magic);
    Append(out, version);
    header.resize(HeaderBytesOf(version), 0);
    out.insert(out.end(), header.begin(), header.end());
    for (const StoredBlock& b : blocks)
    {
        Append(out, b.type);
        Append(out, b.variant);
        Append(out, b.sizeSet ? b.declaredSize : int32_t(b.payload.size()));
        out.insert(out.end(), b.payload.begin(), b.payload.end());
    }
    return out;
}

// A header whose first 16 bytes are the identifier, the rest counting up
// from 0x40.
inline std::vector<uint8_t> HeaderWithId(int32_t version, const uint8_t id[16])
{
    std::vector<uint8_t> header = Counting(HeaderBytesOf(version), 0x40);
    std::memcpy(header.data(), id, 16);
    return header;
}

inline std::vector<uint8_t> RawBlob(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> out;
    Append(out, uint32_t(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

inline std::vector<uint8_t> ValueGridFile(int32_t width, int32_t height, const std::vector<uint32_t>& values)
{
    std::vector<uint8_t> out;
    Append(out, width);
    Append(out, height);
    for (uint32_t v : values)
        Append(out, v);
    return out;
}
} // namespace lighting_stored_data
