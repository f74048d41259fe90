#pragma once

#include "core/containers/String.h"

#include <cstdint>
#include <vector>

class BitStream;

// The network identity of a replicated object: a scene id {prefix, n, 1}
// numbered in its scene, or an allocated id {0, n, 0} drawn from the blocks
// the server hands out. {0, 0, 0} is the unset id.
struct ReplicaId
{
    int32_t prefix = 0;
    int32_t number = 0;
    int32_t kind = 0;

    static constexpr int32_t kAllocated = 0;
    static constexpr int32_t kScene = 1;
    static constexpr int32_t kLongSceneNumberLimit = 16383;
    static constexpr int32_t kLongScenePrefixLimit = 32767;
    static constexpr int32_t kLongAllocatedNumberLimit = 536870911;

    static ReplicaId Scene(int32_t number) { return ReplicaId{0, number, kScene}; }
    static ReplicaId Allocated(int32_t number) { return ReplicaId{0, number, kAllocated}; }

    bool operator==(const ReplicaId& other) const = default;
    bool IsUnset() const { return number == 0 && kind == kAllocated; }
    bool IsScene() const { return kind == kScene; }

    // Whether one of the four wire forms carries the id.
    bool HasWireForm() const;
    // Bits the wire form takes (16 or 32), 0 without one.
    uint32_t WireBits() const;
    // Writes nothing and returns false for an id without a wire form.
    bool Write(BitStream& stream) const;
    // Fails when the stream is too short; the reserved 64-bit form reads no fields.
    bool Read(BitStream& stream);
    // At most 127 characters.
    String ToText() const;
};

// The replica-id blocks of one peer: which player owns each block (server),
// the blocks given to this peer (client), and the ids it may still hand out.
class ReplicaIdPool
{
public:
    struct Range
    {
        int32_t first;
        int32_t count;
    };

    ReplicaIdPool() { Reset(50, 100, 0, -1); }

    void Reset(int32_t blockSize, int32_t minimum, int32_t serverPlayerId, int32_t ownPlayerId);
    int32_t AppendBlock(int32_t ownerPlayerId);
    void AddOwnBlock(int32_t block);
    void AddServerBlock(int32_t block);
    ReplicaId TakeId()
    {
        if (freeRanges.empty())
            return ReplicaId{};
        Range& range = freeRanges.front();
        const ReplicaId id = ReplicaId::Allocated(range.first);
        ++range.first;
        if (--range.count <= 0)
            freeRanges.erase(freeRanges.begin());
        return id;
    }
    int32_t BlocksWanted() const;
    int32_t OwnerOf(const ReplicaId& id) const
    {
        if (id.kind == ReplicaId::kScene)
            return serverPlayerId;
        if (blockSize <= 0 || id.number < 0)
            return -1;
        const int32_t block = BlockOf(id.number);
        if (ownBlocks.empty())
            return size_t(block) < blockOwners.size() ? blockOwners[size_t(block)] : -1;
        for (int32_t own : ownBlocks)
            if (own == block)
                return ownPlayerId;
        return serverPlayerId;
    }

    std::vector<int32_t> blockOwners;
    std::vector<int32_t> ownBlocks;
    std::vector<Range> freeRanges;
    int32_t blockSize = 50;
    int32_t minimumFree = 100;
    int32_t pendingBlocks = 0;
    int32_t ownPlayerId = -1;
    int32_t serverPlayerId = 0;

private:
    // number / blockSize by a multiply: the block size is not known when
    // compiling, and a division would be most of an owner query. Exact for
    // every 32-bit number (Lemire's reciprocal).
    int32_t BlockOf(int32_t number) const
    {
        if (blockSize == 1)
            return number;
        if (m_DivisorFor != blockSize)
        {
            m_DivisorFor = blockSize;
            m_Reciprocal = ~0ull / uint64_t(uint32_t(blockSize)) + 1;
        }
        return int32_t((unsigned __int128)m_Reciprocal * uint32_t(number) >> 64);
    }
    mutable int32_t m_DivisorFor = 0;
    mutable uint64_t m_Reciprocal = 0;
};
