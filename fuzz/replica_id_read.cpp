// Replica ids read from any bits: a read either fails (the result is the
// unset id) or takes 3 bits (the reserved form), 16 or 32; a read id with a
// wire form is written back to the same bits.
#include "FuzzSupport.h"

#include "multiplayer/ReplicaId.h"
#include "network/peer/BitStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    BitStream stream(data, uint32_t(size));
    while (stream.GetUnreadBits() > 0)
    {
        const uint32_t before = stream.GetReadOffset();
        ReplicaId id{5, 5, 5};
        if (!id.Read(stream))
        {
            FUZZ_CHECK(id == ReplicaId{});
            break;
        }
        const uint32_t used = stream.GetReadOffset() - before;
        FUZZ_CHECK(used == 3 || used == 16 || used == 32);
        if (used == 3)
        {
            FUZZ_CHECK(id.number == 0 && id.prefix == 0);
            stream.IgnoreBits(61);
            continue;
        }
        // The long scene form may carry a short one's values: it reads back but is written short.
        BitStream again;
        FUZZ_CHECK(id.Write(again));
        FUZZ_CHECK(again.GetBitsUsed() <= used);
        ReplicaId back;
        FUZZ_CHECK(back.Read(again) && back == id);
    }
    return 0;
}
