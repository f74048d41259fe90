/*
 * Decides which command ids are valid and moves blocks of variable length through the command
 * ring. A writer picks one of three forms (address, inline copy or chunked stream) and puts a form
 * word first; the matching reader branches on that word, so both sides advance by the same pieces.
 * Array pieces carry neither form nor size, so their reader must already know the size from
 * earlier words of the record.
 */
#include "gfx/device/threaded/ThreadedCommands.h"

namespace {

bool InRange(uint32_t id, uint32_t first, uint32_t last)
{
    return id >= first && id <= last;
}

// The ids of the operation list, ours among them.
constexpr uint32_t kOperationCommands[] = {
#define GRAPHICS_DEVICE_OPERATION(body, threading, command, Result, Name, Parameters, Arguments) command,
#include "gfx/device/GraphicsDeviceOperations.h"
#undef GRAPHICS_DEVICE_OPERATION
};

} // namespace

bool IsAssignedThreadedCommand(uint32_t id)
{
    // The exclusions are the gaps inside the range. An id in a gap is refused at once; the
    // operation list is searched only for ids outside 10001 to 10180.
    if (InRange(id, kFirstThreadedCommand, kLastThreadedCommand))
        return id != 10002 && id != 10044 && id != 10106 && id != 10114 && !InRange(id, 10121, 10126) &&
               !InRange(id, 10132, 10140) && id != 10166;
    for (uint32_t command : kOperationCommands)
        if (command == id)
            return true;
    return false;
}

bool WriteVariableData(CommandRingBuffer& ring, const void* data, uint32_t size, bool byReference, bool alwaysInline,
                       bool alwaysStream)
{
    if (byReference)
        return ring.Write(kVariableByReference) && ring.Write(size) && ring.Write(data);
    // With a ring of 0x800000 bytes, a block of 0x400000 bytes still goes inline and one byte more
    // is streamed. alwaysInline outranks alwaysStream.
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
        // The writer reserves no piece for size 0, so consuming one here would eat into the next
        // record.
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
    // A size of 10 reserves 12 bytes; ReadArrayPiece rounds the same way, which keeps both
    // positions equal.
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
