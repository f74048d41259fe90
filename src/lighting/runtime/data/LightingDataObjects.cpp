/*
 * Loads data blocks from a stream into memory they own, skips or frees them, and gives object
 * headers their starting values. A stored block is a short head followed by its payload; Read and
 * Skip both take the head first and test its size against the bytes left before they act on it.
 * The memory stream supplies those bytes in whole elements and remembers a short read.
 */
#include "lighting/runtime/data/LightingDataObjects.h"

#include "lighting/runtime/base/LightingRuntimeAllocator.h"
#include "lighting/runtime/data/LightingReadStream.h"

#include <cstring>

namespace
{
constexpr const char* kDataBlockRefLabel = "LightingDataBlock";

// Mirrors the eight stored bytes: two for the type, two for the variant, four for the payload
// size.
struct StoredBlockHead
{
    uint16_t blockType = 0;
    uint16_t variant = 0;
    int32_t byteSize = 0;
};

// False when the stream ended inside the head; the fields read stay set.
bool ReadStoredBlockHead(LightingReadStream& stream, StoredBlockHead& head)
{
    // Each result is kept before they are combined, because chaining the calls with && would skip
    // the later reads after a failure.
    const bool typeRead = stream.Read(&head.blockType, 2, 1) == 1;
    const bool variantRead = stream.Read(&head.variant, 2, 1) == 1;
    const bool sizeRead = stream.Read(&head.byteSize, 4, 1) == 1;
    return typeRead && variantRead && sizeRead;
}
} // namespace

// Copies whole elements only. With 10 bytes left, a request for 3 elements of 4 bytes copies 8,
// returns 2, clears m_Good and leaves the last 2 bytes unread.
uint32_t LightingMemoryReadStream::Read(void* destination, uint32_t elementSize, uint32_t count)
{
    // Also keeps a zero elementSize away from the division below; an empty request does not clear
    // m_Good.
    if (elementSize == 0 || count == 0)
        return 0;
    const uint64_t left = m_Position < m_Size ? m_Size - m_Position : 0;
    // Widened before multiplying, so two 32-bit factors cannot wrap.
    const uint64_t wanted = uint64_t(elementSize) * count;
    const uint64_t whole = (wanted <= left ? wanted : left) / elementSize;
    const uint64_t bytes = whole * elementSize;
    if (bytes > 0)
        std::memcpy(destination, m_Bytes + m_Position, bytes);
    m_Position += bytes;
    if (whole < count)
        m_Good = false;
    return uint32_t(whole);
}

// Expects an empty block: data is overwritten without being freed. Short can come with or without
// a payload, so the caller has to look at data and release it even then.
BlockReadResult DataBlockRef::Read(LightingReadStream& stream, bool zeroTail)
{
    StoredBlockHead head;
    if (!ReadStoredBlockHead(stream, head))
    {
        // Whatever of the head was there; no payload.
        blockType = head.blockType;
        variant = head.variant;
        return BlockReadResult::Short;
    }
    // Must precede the unsigned casts, where a negative size would become a huge one.
    if (head.byteSize < 0)
        return BlockReadResult::Damaged;
    // A payload that runs past the stream is refused before allocation unless zeroTail is set, and
    // even then only up to kZeroTailLimit, so a tiny stream cannot demand a huge buffer.
    const bool cut = uint64_t(head.byteSize) > stream.BytesLeft();
    if (cut && !zeroTail)
        return BlockReadResult::Short;
    if (cut && head.byteSize > kZeroTailLimit)
        return BlockReadResult::Damaged;

    blockType = head.blockType;
    variant = head.variant;
    if (head.byteSize == 0)
        return BlockReadResult::Complete;

    const uint32_t size = uint32_t(head.byteSize);
    void* payload = LightingRuntimeAllocate(size + kPayloadSlack, 16, __FILE__, __LINE__, kDataBlockRefLabel);
    if (!payload)
    {
        // Takes back the type and variant set above; data and byteSize have not been assigned yet.
        blockType = 0;
        variant = 0;
        return BlockReadResult::NoMemory;
    }
    data = payload;
    byteSize = head.byteSize;
    // With a size of 100 and 60 bytes left, got is 60; the 40 missing bytes and the slack are
    // zeroed, and the result is Short. byteSize stays 100 and does not count the slack.
    const uint32_t got = stream.Read(payload, 1, size);
    // The unread tail and the slack read as zeros, whatever a failed read left.
    std::memset(static_cast<uint8_t*>(payload) + got, 0, size - got + kPayloadSlack);
    return got == size ? BlockReadResult::Complete : BlockReadResult::Short;
}

BlockReadResult DataBlockRef::Skip(LightingReadStream& stream)
{
    StoredBlockHead head;
    if (!ReadStoredBlockHead(stream, head))
        return BlockReadResult::Short;
    if (head.byteSize < 0)
        return BlockReadResult::Damaged;
    if (uint64_t(head.byteSize) > stream.BytesLeft())
        return BlockReadResult::Short;
    // The head has been consumed, so Tell gives the payload's start. The block's own fields are
    // not changed by a skip.
    stream.Seek(stream.Tell() + uint64_t(int64_t(head.byteSize)));
    return BlockReadResult::Complete;
}

// Frees first, then resets the fields, so the old pointer does not remain to be used or freed
// again.
void DataBlockRef::Release()
{
    LightingRuntimeFree(data, __FILE__, __LINE__, kDataBlockRefLabel);
    *this = DataBlockRef{};
}

// Sets header fields only; the blocks are not touched or freed.
void InitRadiosityCoreHeader(RadiosityCore& object)
{
    object.id = InvalidSystemId;
    object.width = 0;
    object.height = 0;
    object.field24 = 0;
    object.field28 = 0;
    object.layoutKey = 0;
    object.field36 = 2;
    object.bounceFlag = 0;
    std::memset(object.reserved, 0, sizeof(object.reserved));
}

void InitProbeSetHeader(ProbeSetCore& object)
{
    object.id = InvalidSystemId;
    object.probeCount = 0;
    object.field20 = 4;
    object.field24 = 0;
    object.field28 = 0;
    object.field32 = 0;
    object.field36 = 0;
    object.field44 = 2;
    object.gridFlag = 0;
    std::memset(object.gridCells, 0, sizeof(object.gridCells));
    std::memset(object.reserved, 0, sizeof(object.reserved));
    std::memset(object.origin, 0, sizeof(object.origin));
    std::memset(object.axes, 0, sizeof(object.axes));
}

// The origin is a corner and the axes are full edge vectors, so half their sum leads to the
// middle, tilted boxes included. Origin (1,0,0) with axes (4,0,0), (0,2,0) and (0,0,6) gives
// (3,1,3).
void ProbeVolumeCentre(const ProbeSetCore& object, float centre[3])
{
    for (int i = 0; i < 3; ++i)
        centre[i] = object.origin[i] + 0.5f * (object.axes[0][i] + object.axes[1][i] + object.axes[2][i]);
}
