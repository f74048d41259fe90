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
// The draw state that a procedural draw carries by value.
constexpr uint32_t kProceduralStateSize = 96;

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

// Ids 10001 to 10180 minus the gaps that no writer produces.
bool IsAssignedThreadedCommand(uint32_t id);
// The reader publishes its position right after these, so that the writer can
// reuse the room at once; the writer publishes them as soon as they are written.
bool IsPublishingThreadedCommand(uint32_t id);
// The writer waits until the render thread has executed these.
bool IsReplyThreadedCommand(uint32_t id);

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

template <typename T> struct CommandPiece<T, std::enable_if_t<kIsObjectHandle<T>>>
{
    static constexpr bool kRecordable = true;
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

// Untyped handles (void*) are object handles too; const void* is data.
template <> struct CommandPiece<void*>
{
    static constexpr bool kRecordable = true;
    static constexpr uint32_t kSize = sizeof(void*);
    using Stored = void*;
    static void Store(void* place, void* value) { std::memcpy(place, &value, sizeof(void*)); }
    static void* Load(const void* place)
    {
        void* value;
        std::memcpy(&value, place, sizeof(void*));
        return value;
    }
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
template <typename... A> constexpr uint32_t kPayloadSize = (0u + ... + CommandPiece<A>::kSize);

// Writes pieces, one reservation each.
template <typename... A> bool WriteCommandPieces(CommandRingBuffer& ring, const std::remove_reference_t<A>&... values)
{
    bool ok = true;
    (
        [&] {
            void* place = ok ? ring.Reserve(CommandPiece<A>::kSize) : nullptr;
            if (!place)
                ok = false;
            else
                CommandPiece<A>::Store(place, values);
        }(),
        ...);
    return ok;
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
