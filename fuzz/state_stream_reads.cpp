// State streams read from any bits against any previous state, plain or
// delta: no read leaves either buffer, the read position never moves back,
// and a delta reader's new state holds exactly the values it took, in the
// state layout.
#include "FuzzSupport.h"

#include "multiplayer/NetworkStateStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    if (size < 2)
        return 0;
    // Byte 0: bit 7 delta, the low five bits the count of values; then one
    // kind byte per value, the previous state's length byte and its bytes,
    // and the bits of the stream.
    const bool delta = (data[0] & 0x80) != 0;
    size_t at = 1;
    const size_t count = std::min<size_t>(data[0] & 31, size - at);
    const uint8_t* kinds = data + at;
    at += count;
    size_t previousSize = at < size ? data[at++] : 0;
    previousSize = std::min(previousSize, size - at);
    // The previous state in a block of its own, so that a read past it is seen.
    std::vector<uint8_t> previous(data + at, data + at + previousSize);
    at += previousSize;
    BitStream bits(data + at, uint32_t(size - at));

    NetworkStateStream::StateBytes state;
    NetworkStateStream stream = delta ? NetworkStateStream(bits, &state, previous.data(), int32_t(previous.size()), true)
                                      : NetworkStateStream(bits, true);
    size_t expected = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const int32_t position = stream.readPosition;
        switch (kinds[i] % 10)
        {
        case 0: { bool v = false; stream.TransferBool(v); expected += 1; break; }
        case 1: { uint8_t v = 0; stream.TransferByte(v); expected += 1; break; }
        case 2: { int16_t v = 0; stream.TransferInt16(v); expected += 2; break; }
        case 3: { int32_t v = 0; stream.TransferInt32(v); expected += 4; break; }
        case 4: { float v = 0; stream.TransferFloat(v, float(kinds[i] >> 4) * 0.01f); expected += 4; break; }
        case 5: { Vector3 v; stream.TransferVector3(v, 0.0f); expected += 12; break; }
        case 6: { Quaternion v; stream.TransferQuaternion(v, 0.0f); expected += 16; break; }
        case 7: { ReplicaId v; stream.TransferReplicaId(v); expected += 12; break; }
        case 8:
        {
            String v("keep");
            stream.TransferString(v);
            FUZZ_CHECK(v.size() <= NetworkStateStream::kMaximumStringLength || v == "keep");
            expected += 4 + v.size();
            break;
        }
        case 9:
        {
            uint8_t raw[16];
            stream.TransferBytes(raw, kinds[i] >> 4);
            break;
        }
        }
        FUZZ_CHECK(stream.readPosition >= position);
    }
    FUZZ_CHECK(!stream.HasChanged());
    if (delta)
    {
        FUZZ_CHECK(size_t(stream.writeOffset) == expected);
        FUZZ_CHECK(state.size() == expected);
    }
    else
        FUZZ_CHECK(state.empty() && stream.readPosition == 0);
    return 0;
}
