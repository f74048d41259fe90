// Reads of every kind from a bit stream over the input: a refused read leaves
// the value and the read position as they were, an accepted one moves the
// position by exactly the field's size, and a compressed text read back is
// written again to the same bits.
#include "FuzzSupport.h"

#include "network/peer/BitStream.h"
#include "network/peer/StringCompressor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    if (size == 0)
        return 0;
    const uint32_t opCount = std::min<uint32_t>(data[0] % 32, uint32_t(size - 1));
    const uint8_t* ops = data + 1;
    BitStream stream(data + 1 + opCount, uint32_t(size - 1 - opCount));
    for (uint32_t i = 0; i < opCount; ++i)
    {
        const uint32_t before = stream.GetReadOffset();
        const uint8_t op = ops[i];
        bool ok = false;
        uint32_t expected = 0;
        switch (op % 9)
        {
        case 0: { bool v = true; ok = stream.Read(v); expected = 1; if (!ok) FUZZ_CHECK(v); break; }
        case 1: { uint8_t v = 0xA5; ok = stream.Read(v); expected = 8; if (!ok) FUZZ_CHECK(v == 0xA5); break; }
        case 2: { uint16_t v = 0xA5A5; ok = stream.Read(v); expected = 16; if (!ok) FUZZ_CHECK(v == 0xA5A5); break; }
        case 3: { int32_t v = -7; ok = stream.Read(v); expected = 32; if (!ok) FUZZ_CHECK(v == -7); break; }
        case 4: { uint64_t v = 99; ok = stream.Read(v); expected = 64; if (!ok) FUZZ_CHECK(v == 99); break; }
        case 5: { float v = 0.5f; ok = stream.Read(v); expected = 32; if (!ok) FUZZ_CHECK(v == 0.5f); break; }
        case 6:
        {
            SystemAddress v;
            ok = stream.Read(v);
            expected = 48;
            if (!ok)
                FUZZ_CHECK(!v.IsAssigned());
            break;
        }
        case 7:
        {
            String text("keep");
            ok = stream.ReadLengthPrefixed(text);
            if (!ok)
                FUZZ_CHECK(text == "keep");
            else
                expected = 32 + uint32_t(text.size()) * 8;
            break;
        }
        case 8:
        {
            String text("keep");
            ok = ReadCompressedString(stream, text);
            if (!ok)
                FUZZ_CHECK(text == "keep");
            else
            {
                BitStream again;
                WriteCompressedString(again, text);
                expected = again.GetBitsUsed();
            }
            break;
        }
        }
        if (ok)
            FUZZ_CHECK(stream.GetReadOffset() == before + expected);
        else
            FUZZ_CHECK(stream.GetReadOffset() == before);
        if (op & 0x80)
            stream.IgnoreBits(op & 7);
    }
    return 0;
}
