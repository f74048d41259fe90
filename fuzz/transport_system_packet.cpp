// System packets of any content (id 0) reaching a host with one connected
// connection: each is handled or dropped, connection states stay within the
// protocol's, and nothing is read past the datagram.
#include "FuzzSupport.h"
#include "TransportFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    if (size == 0)
        return 0;
    const uint8_t flags = data[0];
    EnginePair pair(TransportFuzzProfile(1));
    const uint16_t id = pair.Connect();
    FUZZ_CHECK(pair.b.Slot(1).state.load() == kStateConnected);
    pair.b.SetBroadcastCredentials(1, 2, 3);
    for (std::vector<uint8_t> packet : SplitTransportFuzzInput(data, size))
    {
        if (packet.size() >= 2)
            packet[0] = packet[1] = 0;
        // Matching ids and sessions reach the paths behind the checks.
        if ((flags & 1) && packet.size() >= 11)
            PutU16(packet.data() + 9, 1);
        if ((flags & 2) && packet.size() >= 7)
            PutU16(packet.data() + 5, pair.a.Connection(id).sessionId);
        if ((flags & 4) && packet.size() >= 27)
            PutU16Little(packet.data() + 25, pair.b.Connection(1).sessionId);
        pair.socketB.Put(packet, pair.socketA.GetBoundAddress());
        int budget = 4;
        pair.b.ReceivePhase(budget);
        pair.b.UpdatePhase();
        pair.clock.now += 1;
        for (uint16_t slot = 1; slot < pair.b.ConnectionCount(); ++slot)
        {
            const uint32_t state = pair.b.Slot(slot).state.load();
            FUZZ_CHECK(state == kStateFree || state == kStateConnected ||
                       state == kStateConnectedUnreported || state == kStateAcceptedUnconfirmed ||
                       state == kStateDisconnectedUnreported);
        }
        DrainReceived(pair.b);
    }
    DrainReceived(pair.a);
    return 0;
}
