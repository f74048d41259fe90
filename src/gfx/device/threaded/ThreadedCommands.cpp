#include "gfx/device/threaded/ThreadedCommands.h"

namespace {

bool InRange(uint32_t id, uint32_t first, uint32_t last)
{
    return id >= first && id <= last;
}

} // namespace

bool IsAssignedThreadedCommand(uint32_t id)
{
    if (!InRange(id, kFirstThreadedCommand, kLastThreadedCommand))
        return false;
    return id != 10002 && id != 10044 && id != 10106 && id != 10114 && !InRange(id, 10121, 10126) &&
           !InRange(id, 10132, 10140) && id != 10166;
}

bool IsPublishingThreadedCommand(uint32_t id)
{
    switch (id)
    {
    case 10004: case 10009: case 10010: case 10011: case 10012: case 10033: case 10038: case 10040: case 10042:
    case 10043: case 10046: case 10047: case 10055: case 10056: case 10057: case 10058: case 10059: case 10060:
    case 10061: case 10062: case 10063: case 10065: case 10066: case 10069: case 10070: case 10071: case 10072:
    case 10073: case 10074: case 10075: case 10076: case 10077: case 10078: case 10079: case 10080: case 10083:
    case 10085: case 10087: case 10088: case 10089: case 10090: case 10091: case 10092: case 10094: case 10095:
    case 10097: case 10105: case 10115: case 10116: case 10117: case 10118: case 10127: case 10128: case 10129:
    case 10144: case 10153: case 10154: case 10157: case 10159:
        return true;
    default:
        return false;
    }
}

bool IsReplyThreadedCommand(uint32_t id)
{
    switch (id)
    {
    case 10076: case 10084: case 10086: case 10095: case 10096: case 10098: case 10108: case 10130: case 10131:
    case 10144: case 10152:
        return true;
    default:
        return false;
    }
}

bool WriteVariableData(CommandRingBuffer& ring, const void* data, uint32_t size, bool byReference, bool alwaysInline,
                       bool alwaysStream)
{
    if (byReference)
        return ring.Write(kVariableByReference) && ring.Write(size) && ring.Write(data);
    if (!alwaysInline && (alwaysStream || size > ring.GetSize() / 2))
        return ring.Write(kVariableStreamed) && WriteStreamedData(ring, data, size);
    if (!ring.Write(kVariableInline) || !ring.Write(size))
        return false;
    if (size == 0)
        return true;
    // What is written so far becomes visible first, so that the reader is not
    // held up while a large block is copied.
    ring.CommitWrite();
    void* place = ring.Reserve(RoundUpToWord(size));
    if (!place)
        return false;
    std::memcpy(place, data, size);
    return true;
}

bool ReadVariableData(CommandRingBuffer& ring, DynamicArray<uint8_t>& scratch, const void*& data, uint32_t& size)
{
    uint32_t form = 0;
    if (!ring.Read(form))
        return false;
    switch (form)
    {
    case kVariableByReference:
        return ring.Read(size) && ring.Read(data);
    case kVariableStreamed:
        return ReadStreamedData(ring, scratch, data, size);
    case kVariableInline:
        if (!ring.Read(size))
            return false;
        data = nullptr;
        if (size == 0)
            return true;
        data = ring.Consume(RoundUpToWord(size));
        return data != nullptr;
    default:
        return false;
    }
}

// The reader learns the size from its own word ahead of the chunks, because a
// block larger than the ring cannot be found by looking ahead.
bool WriteStreamedData(CommandRingBuffer& ring, const void* data, uint32_t size)
{
    return ring.Write(size) && ring.WriteChunked(data, size, 4, kStreamChunkSize);
}

bool ReadStreamedData(CommandRingBuffer& ring, DynamicArray<uint8_t>& scratch, const void*& data, uint32_t& size)
{
    if (!ring.Read(size))
        return false;
    if (!scratch.ResizeUninitialized(size))
        return false;
    data = scratch.data();
    return ring.ReadChunked(scratch.data(), size, 4, kStreamChunkSize);
}

bool WriteArrayPiece(CommandRingBuffer& ring, const void* data, uint32_t size)
{
    if (size == 0)
        return true;
    void* place = ring.Reserve(RoundUpToWord(size));
    if (!place)
        return false;
    if (data)
        std::memcpy(place, data, size);
    else
        std::memset(place, 0, size);
    return true;
}

const void* ReadArrayPiece(CommandRingBuffer& ring, uint32_t size, bool& ok)
{
    if (size == 0)
        return nullptr;
    const void* place = ring.Consume(RoundUpToWord(size));
    ok = ok && place != nullptr;
    return place;
}
