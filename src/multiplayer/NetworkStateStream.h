#pragma once

#include "core/containers/String.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "multiplayer/ReplicaId.h"
#include "network/peer/BitStream.h"
#include "network/peer/NetworkPeer.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// The one object through which every synchronised value and call argument is
// written to or read from a message; each routine serves both directions.
// Plain streams carry values as they are. Delta streams also hold the previous
// state of the object (its values little-endian, unpadded, in serialisation
// order) and build the new one: every value but a boolean goes after a change
// bit, so an unchanged value costs one bit.
class NetworkStateStream
{
public:
    using StateBytes = PeerVector<uint8_t>;
    // Strings carry at most this many characters.
    static constexpr uint32_t kMaximumStringLength = 4096;

    NetworkStateStream(BitStream& stream, bool reading) : bitStream(&stream), isReading(reading ? 1 : 0) {}
    // A null newState makes a plain stream.
    NetworkStateStream(BitStream& stream, StateBytes* newStateBytes, const uint8_t* previous, int32_t size,
                       bool reading)
        : bitStream(&stream), previousData(newStateBytes ? previous : nullptr),
          previousSize(newStateBytes && previous && size > 0 ? size : 0), newState(newStateBytes),
          isReading(reading ? 1 : 0)
    {
    }

    bool IsInbound() const { return isReading != 0; }
    bool IsOutbound() const { return isReading == 0; }
    bool IsDelta() const { return newState != nullptr; }
    bool HasChanged() const { return (changed & 1) != 0; }
    // A replica id without a wire form was met while writing: the message must not be sent.
    bool IsUnsendable() const { return unsendable != 0; }

    void TransferBool(bool& value);
    void TransferByte(uint8_t& value) { TransferFixed(value, 0.0f); }
    void TransferInt16(int16_t& value) { TransferFixed(value, 0.0f); }
    void TransferInt32(int32_t& value) { TransferFixed(value, 0.0f); }
    void TransferFloat(float& value, float tolerance) { TransferFixed(value, tolerance); }
    void TransferVector3(Vector3& value, float tolerance) { TransferFixed(value, tolerance); }
    void TransferQuaternion(Quaternion& value, float tolerance) { TransferFixed(value, tolerance); }
    void TransferReplicaId(ReplicaId& value) { TransferFixed(value, 0.0f); }
    void TransferString(String& value);
    // Raw bytes without a length, in plain form whatever the mode; false when
    // fewer than length bytes are left to read.
    bool TransferBytes(uint8_t* data, uint32_t length);

    BitStream* bitStream;
    int32_t readPosition = 0;
    const uint8_t* previousData = nullptr;
    int32_t previousSize = 0;
    StateBytes* newState = nullptr;
    int32_t writeOffset = 0;
    uint8_t changed = 0;
    uint8_t isReading = 0;
    uint8_t unsendable = 0;

private:
    // Inlined into each Transfer: the unchanged path is a few instructions and
    // a call would cost more than it.
    template <class T> [[gnu::always_inline]] inline void TransferFixed(T& value, float tolerance);
    template <class T> [[gnu::always_inline]] T TakeOld()
    {
        T old;
        const int64_t at = readPosition;
        if (at >= 0 && at + int64_t(sizeof(T)) <= previousSize)
            std::memcpy(static_cast<void*>(&old), previousData + at, sizeof(T));
        else
            std::memset(static_cast<void*>(&old), 0, sizeof(T));
        Advance(sizeof(T));
        return old;
    }
    void Advance(int64_t bytes)
    {
        const int64_t next = int64_t(readPosition) + bytes;
        readPosition = next > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(next);
    }
    [[gnu::always_inline]] void Append(const void* bytes, uint32_t size)
    {
        const size_t end = size_t(writeOffset) + size;
        if (newState->size() < end)
            newState->resize(end);
        std::memcpy(newState->data() + writeOffset, bytes, size);
        writeOffset = int32_t(end);
    }
    bool WriteWire(const ReplicaId& value);
    bool ReadWire(ReplicaId& value) { return value.Read(*bitStream); }

    static bool Differs(uint8_t a, uint8_t b, float) { return a != b; }
    static bool Differs(int16_t a, int16_t b, float) { return a != b; }
    static bool Differs(int32_t a, int32_t b, float) { return a != b; }
    static bool Differs(const ReplicaId& a, const ReplicaId& b, float) { return !(a == b); }
    // Unchanged only within the tolerance (a NaN always differs).
    static bool Differs(float a, float b, float tolerance) { return !(std::fabs(a - b) <= tolerance); }
    static bool Differs(const Vector3& a, const Vector3& b, float tolerance)
    {
        return Differs(a.x, b.x, tolerance) || Differs(a.y, b.y, tolerance) || Differs(a.z, b.z, tolerance);
    }
    static bool Differs(const Quaternion& a, const Quaternion& b, float tolerance)
    {
        return Differs(a.x, b.x, tolerance) || Differs(a.y, b.y, tolerance) || Differs(a.z, b.z, tolerance) ||
               Differs(a.w, b.w, tolerance);
    }

    bool WriteWire(uint8_t value) { bitStream->Write(value); return true; }
    bool WriteWire(int16_t value) { bitStream->Write(value); return true; }
    bool WriteWire(int32_t value) { bitStream->Write(value); return true; }
    bool WriteWire(float value) { bitStream->Write(value); return true; }
    bool WriteWire(const Vector3& value)
    {
        bitStream->Write(value.x);
        bitStream->Write(value.y);
        bitStream->Write(value.z);
        return true;
    }
    bool WriteWire(const Quaternion& value)
    {
        bitStream->Write(value.x);
        bitStream->Write(value.y);
        bitStream->Write(value.z);
        bitStream->Write(value.w);
        return true;
    }
    bool ReadWire(uint8_t& value) { return bitStream->Read(value); }
    bool ReadWire(int16_t& value) { return bitStream->Read(value); }
    bool ReadWire(int32_t& value) { return bitStream->Read(value); }
    bool ReadWire(float& value) { return bitStream->Read(value); }
    // All or nothing, so that a short stream leaves the variable whole.
    bool ReadWire(Vector3& value)
    {
        if (bitStream->GetUnreadBits() < 96)
            return false;
        bitStream->Read(value.x);
        bitStream->Read(value.y);
        bitStream->Read(value.z);
        return true;
    }
    bool ReadWire(Quaternion& value)
    {
        if (bitStream->GetUnreadBits() < 128)
            return false;
        bitStream->Read(value.x);
        bitStream->Read(value.y);
        bitStream->Read(value.z);
        bitStream->Read(value.w);
        return true;
    }
    // The old string at readPosition; a stored length that is negative or
    // longer than what is left reads as the empty string and ends the state.
    String TakeOldString();
};

template <class T> inline void NetworkStateStream::TransferFixed(T& value, float tolerance)
{
    if (!newState)
    {
        if (isReading)
        {
            T read = value;
            if (ReadWire(read))
                value = read;
        }
        else if (WriteWire(value))
            changed |= 1;
        return;
    }
    const T old = TakeOld<T>();
    if (isReading)
    {
        bool bit = false;
        T read = old;
        if (!bitStream->Read(bit) || !bit || !ReadWire(read))
            read = old;
        value = read;
        Append(&value, sizeof(T));
        return;
    }
    if (!Differs(value, old, tolerance))
    {
        bitStream->Write(false);
        Append(&old, sizeof(T));
        return;
    }
    if constexpr (std::is_same_v<T, ReplicaId>)
    {
        if (!value.HasWireForm())
        {
            // Nothing could stand for it on the wire: keep the old state and refuse the message.
            WriteWire(value);
            bitStream->Write(false);
            Append(&old, sizeof(T));
            return;
        }
    }
    bitStream->Write(true);
    WriteWire(value);
    Append(&value, sizeof(T));
    changed |= 1;
}
