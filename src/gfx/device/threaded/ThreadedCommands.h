#pragma once

#include "core/memory/DynamicArray.h"
#include "core/threads/CommandRingBuffer.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

// The record format shared by the threaded device's writer (the client) and its
// reader (the render thread). A record is the command id word and its payload
// pieces; every piece is reserved on its own, so a piece that would pass the
// end of the ring starts at offset 0 on both sides. Sizes are multiples of 4;
// pointers travel as 8-byte pieces because both sides share one 64-bit process.

constexpr uint32_t kThreadedMainRingSize = 0x800000;
constexpr uint32_t kCommandListGrowthStep = 8192;
constexpr uint32_t kStreamChunkSize = 4096;
constexpr uint32_t kFirstThreadedCommand = 10001;
constexpr uint32_t kLastThreadedCommand = 10180;

// Records that no single device operation writes.
constexpr uint32_t kCommandReadyTest = 10084;
constexpr uint32_t kCommandFrameFence = 10087;
constexpr uint32_t kCommandStatsSnapshot = 10104;
constexpr uint32_t kCommandQuit = 10108;
constexpr uint32_t kCommandPlayList = 10119;
constexpr uint32_t kCommandEndList = 10120;
constexpr uint32_t kCommandReacquireDevice = 10130;
constexpr uint32_t kCommandReleaseDevice = 10131;
constexpr uint32_t kCommandSwitchRing = 10171;
constexpr uint32_t kCommandReturnRing = 10172;
constexpr uint32_t kCommandDrainPrograms = 10173;

// Ids 10001 to 10180 minus the gaps that no writer produces, and the ids above
// 10180 that the operation list gives operations of its own.
bool IsAssignedThreadedCommand(uint32_t id);

// The reader publishes its position right after these, so that the writer can
// reuse the room at once; the writer publishes them as soon as they are written.
constexpr bool IsPublishingThreadedCommand(uint32_t id)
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
    // Ours: external textures, sparse tiles, loose kernel values, surface
    // resolves and mips, program release, plug-in events, indirect procedural draws and VR events.
    case 10185: case 10186: case 10193: case 10195: case 10196: case 10197: case 10204: case 10205: case 10206:
    case 10295:
        return true;
    default:
        return false;
    }
}

// The writer waits until the render thread has executed these; results reach
// the caller's locations before the render thread signals.
constexpr bool IsReplyThreadedCommand(uint32_t id)
{
    switch (id)
    {
    case 10076: case 10084: case 10086: case 10095: case 10096: case 10098: case 10108: case 10130: case 10131:
    case 10144: case 10152:
    // The upload wait returns once the upload ran; ours: the native texture
    // pointer, the owned queries, sparse creation, compute buffer handles.
    case 10180: case 10184: case 10187: case 10188: case 10189: case 10190: case 10191: case 10192: case 10194:
    // Compute buffer transfers and native handles.
    case 10240: case 10241: case 10246:
        return true;
    default:
        return false;
    }
}

constexpr uint32_t RoundUpToWord(uint32_t bytes)
{
    return (bytes + 3u) & ~3u;
}

// How one argument travels: a bool as a word whose low byte counts, scalars
// of up to 4 bytes as a word, 8-byte scalars and pointers as 8 bytes, and
// records by value rounded up to whole words. Records are copied out of the
// ring, since a piece is only 4-byte aligned.
template <typename T, typename = void> struct CommandPiece
{
    static constexpr bool kRecordable = false;
};

template <typename T>
struct CommandPiece<T, std::enable_if_t<std::is_same_v<T, bool>>>
{
    static constexpr bool kRecordable = true;
    static constexpr uint32_t kSize = 4;
    using Stored = bool;
    static void Store(void* place, bool value)
    {
        const uint32_t word = value ? 1u : 0u;
        std::memcpy(place, &word, 4);
    }
    static bool Load(const void* place)
    {
        uint32_t word;
        std::memcpy(&word, place, 4);
        return (word & 0xFFu) != 0;
    }
};

template <typename T>
struct CommandPiece<T, std::enable_if_t<(std::is_arithmetic_v<T> || std::is_enum_v<T>) && !std::is_same_v<T, bool>>>
{
    static constexpr bool kRecordable = true;
    static constexpr uint32_t kSize = sizeof(T) <= 4 ? 4u : 8u;
    using Stored = T;
    static void Store(void* place, T value)
    {
        if constexpr (sizeof(T) < 4)
        {
            uint32_t word = 0;
            std::memcpy(&word, &value, sizeof(T));
            std::memcpy(place, &word, 4);
        }
        else
            std::memcpy(place, &value, sizeof(T));
    }
    static T Load(const void* place)
    {
        T value;
        std::memcpy(&value, place, sizeof(T));
        return value;
    }
};

// Records that operations pass as arrays or serialised blocks: their pointers
// name caller memory, which must travel as variable data instead.
struct DeviceTextureBinding;
struct DeviceParameterSheet;
struct DeviceVertexStream;
struct DeviceDrawRange;
struct GeometryJobRequest;
struct DynamicGeometryJobData;
struct Matrix4x4;
template <typename T> inline constexpr bool kIsDataRecord = false;
template <> inline constexpr bool kIsDataRecord<DeviceTextureBinding> = true;
template <> inline constexpr bool kIsDataRecord<DeviceParameterSheet> = true;
template <> inline constexpr bool kIsDataRecord<DeviceVertexStream> = true;
template <> inline constexpr bool kIsDataRecord<DeviceDrawRange> = true;
template <> inline constexpr bool kIsDataRecord<GeometryJobRequest> = true;
template <> inline constexpr bool kIsDataRecord<DynamicGeometryJobData> = true;
template <> inline constexpr bool kIsDataRecord<Matrix4x4> = true;

// Object handles: proxies, state objects, shared data, program objects. Pointers
// to raw bytes, text or arrays are variable data and never travel this way.
template <typename T> constexpr bool kIsObjectHandle =
    std::is_pointer_v<T> && !std::is_pointer_v<std::remove_pointer_t<T>> &&
    !std::is_arithmetic_v<std::remove_cv_t<std::remove_pointer_t<T>>> &&
    !std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, void> &&
    !kIsDataRecord<std::remove_cv_t<std::remove_pointer_t<T>>>;

// A pointer as one 8-byte piece.
template <typename T> struct PointerPiece
{
    static constexpr uint32_t kSize = sizeof(void*);
    using Stored = T;
    static void Store(void* place, T value) { std::memcpy(place, &value, sizeof(T)); }
    static T Load(const void* place)
    {
        T value;
        std::memcpy(&value, place, sizeof(T));
        return value;
    }
};

template <typename T> struct CommandPiece<T, std::enable_if_t<kIsObjectHandle<T>>> : PointerPiece<T>
{
    static constexpr bool kRecordable = true;
};

// Untyped handles (void*) are object handles too; const void* is data.
template <> struct CommandPiece<void*> : PointerPiece<void*>
{
    static constexpr bool kRecordable = true;
};

template <typename T> struct IsCompleteType : std::bool_constant<requires { sizeof(T); }>
{
};

// Records passed by const reference: matrices, colours, rectangles. Records
// whose layout this side does not know cannot be recorded.
template <typename T>
struct CommandPiece<const T&, std::enable_if_t<std::conjunction_v<IsCompleteType<T>, std::is_trivially_copyable<T>>>>
{
    static constexpr bool kRecordable = true;
    static constexpr uint32_t kSize = RoundUpToWord(uint32_t(sizeof(T)));
    using Stored = T;
    static void Store(void* place, const T& value)
    {
        std::memcpy(place, &value, sizeof(T));
        if constexpr (kSize > sizeof(T))
            std::memset(static_cast<uint8_t*>(place) + sizeof(T), 0, kSize - sizeof(T));
    }
    static T Load(const void* place)
    {
        T value;
        std::memcpy(&value, place, sizeof(T));
        return value;
    }
};

template <typename... A> constexpr bool kAllRecordable = (CommandPiece<A>::kRecordable && ...);

// How an argument of a reply record travels: the caller waits until the render
// thread has executed it, so caller memory stays valid and whatever does not
// travel by value (out locations, arrays, records this side cannot copy) goes
// as its address.
template <typename T, typename = void> struct ReplyPiece : CommandPiece<T>
{
};

template <typename T>
struct ReplyPiece<T, std::enable_if_t<!CommandPiece<T>::kRecordable && std::is_pointer_v<T>>> : PointerPiece<T>
{
};

template <typename T>
struct ReplyPiece<T&, std::enable_if_t<!CommandPiece<T&>::kRecordable>>
{
    static constexpr uint32_t kSize = sizeof(void*);
    using Stored = T*;
    static void Store(void* place, T& value)
    {
        T* address = &value;
        std::memcpy(place, &address, sizeof(T*));
    }
    static T* Load(const void* place)
    {
        T* value;
        std::memcpy(&value, place, sizeof(T*));
        return value;
    }
};

// The stored form of a reply piece back into the argument the operation takes.
template <typename A, typename S> decltype(auto) PassReplyPiece(S&& stored)
{
    if constexpr (std::is_reference_v<A> && !CommandPiece<A>::kRecordable)
        return static_cast<A>(*stored);
    else
        return std::forward<S>(stored);
}

template <typename... A> constexpr uint32_t kPayloadSize = (0u + ... + CommandPiece<A>::kSize);

// Writes pieces of the given traits, one reservation each.
template <template <typename, typename> class Piece, typename... A, typename... V>
bool WritePiecesAs(CommandRingBuffer& ring, V&&... values)
{
    bool ok = true;
    (
        [&] {
            void* place = ok ? ring.Reserve(Piece<A, void>::kSize) : nullptr;
            if (!place)
                ok = false;
            else
                Piece<A, void>::Store(place, values);
        }(),
        ...);
    return ok;
}

template <typename... A> bool WriteCommandPieces(CommandRingBuffer& ring, const std::remove_reference_t<A>&... values)
{
    return WritePiecesAs<CommandPiece, A...>(ring, values...);
}

// Reply pieces may name caller memory, so they take it as it is.
template <typename... A> bool WriteReplyPieces(CommandRingBuffer& ring, std::remove_reference_t<A>&... values)
{
    return WritePiecesAs<ReplyPiece, A...>(ring, values...);
}

// Writes the id and the pieces.
template <typename... A> bool WriteCommand(CommandRingBuffer& ring, uint32_t id, const std::remove_reference_t<A>&... values)
{
    return ring.Write(id) && WriteCommandPieces<A...>(ring, values...);
}

// Where variable data came from; the form word precedes the size word.
constexpr uint32_t kVariableInline = 0;
constexpr uint32_t kVariableStreamed = 1;
constexpr uint32_t kVariableByReference = 2;

// Writes variable data in the form the rules ask: by reference when the caller
// keeps it alive, inline up to half the ring or always while a command list is
// recorded, streamed in marked chunks above that. Some operations stream
// whatever the size, except into a command list.
bool WriteVariableData(CommandRingBuffer& ring, const void* data, uint32_t size, bool byReference, bool alwaysInline,
                       bool alwaysStream = false);
// Reads what WriteVariableData wrote; streamed data lands in the scratch
// array. False (the ring is out of step) for an unknown form or a chunk
// without its marker.
bool ReadVariableData(CommandRingBuffer& ring, DynamicArray<uint8_t>& scratch, const void*& data, uint32_t& size);
// Always streamed, whatever the size.
bool WriteStreamedData(CommandRingBuffer& ring, const void* data, uint32_t size);
bool ReadStreamedData(CommandRingBuffer& ring, DynamicArray<uint8_t>& scratch, const void*& data, uint32_t& size);
// A counted array copied into the ring as one piece, rounded up to whole
// words (zeros when there is no source); size 0 writes nothing. The reader
// uses it in place.
bool WriteArrayPiece(CommandRingBuffer& ring, const void* data, uint32_t size);
// Null for size 0; ok turns false when the ring cannot give the bytes.
const void* ReadArrayPiece(CommandRingBuffer& ring, uint32_t size, bool& ok);
