#include "multiplayer/ReplicaId.h"

#include "network/peer/BitStream.h"

#include <cstdio>

namespace
{

// The low bitCount bits of value in the stream's partial form: the least
// significant byte first, then the rest from the low end of the next byte.
void WriteReplicaField(BitStream& stream, int32_t value, uint32_t bitCount)
{
    const uint32_t bits = uint32_t(value);
    const uint8_t bytes[4] = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
    stream.WriteBits(bytes, bitCount, true);
}

int32_t ReadReplicaField(BitStream& stream, uint32_t bitCount)
{
    uint8_t bytes[4] = {};
    stream.ReadBits(bytes, bitCount, true);
    return int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24);
}

} // namespace

uint32_t ReplicaId::WireBits() const
{
    if (number < 0 || prefix < 0)
        return 0;
    if (kind == kScene)
    {
        if (number < 1024 && prefix <= 15)
            return 16;
        return number <= kLongSceneNumberLimit && prefix <= kLongScenePrefixLimit ? 32 : 0;
    }
    if (kind == kAllocated && prefix == 0)
    {
        if (number <= 16383)
            return 16;
        return number <= kLongAllocatedNumberLimit ? 32 : 0;
    }
    return 0;
}

bool ReplicaId::HasWireForm() const
{
    return WireBits() != 0;
}

bool ReplicaId::Write(BitStream& stream) const
{
    const uint32_t size = WireBits();
    if (size == 0)
        return false;
    if (size == 16)
        stream.Write(false);
    else
    {
        stream.Write(true);
        stream.Write(false);
    }
    if (kind == kScene)
    {
        stream.Write(false);
        WriteReplicaField(stream, prefix, size == 16 ? 4 : 15);
        WriteReplicaField(stream, number, size == 16 ? 10 : 14);
    }
    else
    {
        stream.Write(true);
        WriteReplicaField(stream, number, size == 16 ? 14 : 29);
    }
    return true;
}

bool ReplicaId::Read(BitStream& stream)
{
    *this = ReplicaId{};
    if (stream.GetUnreadBits() < 16)
        return false;
    uint32_t size = 16;
    bool bit = false;
    stream.Read(bit);
    if (bit)
    {
        stream.Read(bit);
        size = bit ? 64 : 32;
        if (stream.GetUnreadBits() < size - 2)
            return false;
    }
    stream.Read(bit);
    if (bit)
    {
        kind = kAllocated;
        if (size == 16)
            number = ReadReplicaField(stream, 14);
        else if (size == 32)
            number = ReadReplicaField(stream, 29);
    }
    else
    {
        kind = kScene;
        if (size == 16)
        {
            prefix = ReadReplicaField(stream, 4);
            number = ReadReplicaField(stream, 10);
        }
        else if (size == 32)
        {
            prefix = ReadReplicaField(stream, 15);
            number = ReadReplicaField(stream, 14);
        }
    }
    return true;
}

String ReplicaId::ToText() const
{
    char text[128];
    if (kind == kScene)
        std::snprintf(text, sizeof text, "scene id %d (prefix %d)", number, prefix);
    else
        std::snprintf(text, sizeof text, "allocated id %d", number);
    return String(text);
}

void ReplicaIdPool::Reset(int32_t size, int32_t minimum, int32_t server, int32_t own)
{
    blockSize = size;
    minimumFree = minimum;
    serverPlayerId = server;
    ownPlayerId = own;
    blockOwners.clear();
    ownBlocks.clear();
    freeRanges.clear();
    pendingBlocks = 0;
}

int32_t ReplicaIdPool::AppendBlock(int32_t owner)
{
    blockOwners.push_back(owner);
    return int32_t(blockOwners.size()) - 1;
}

void ReplicaIdPool::AddOwnBlock(int32_t block)
{
    ownBlocks.push_back(block);
    freeRanges.push_back(Range{block * blockSize, blockSize});
}

void ReplicaIdPool::AddServerBlock(int32_t block)
{
    // Id 0 is never handed out: it would read back as the unset id.
    if (block == 0)
        freeRanges.push_back(Range{1, blockSize - 1});
    else
        freeRanges.push_back(Range{block * blockSize, blockSize});
}

int32_t ReplicaIdPool::BlocksWanted() const
{
    int64_t free = int64_t(blockSize) * pendingBlocks;
    for (const Range& range : freeRanges)
        free += range.count;
    if (free >= minimumFree || blockSize <= 0)
        return 0;
    return int32_t((minimumFree - free - 1) / blockSize + 1);
}
