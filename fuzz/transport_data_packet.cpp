// Data packets of any content after a valid header, read by a connected host
// of each ack mode: each either is taken, dropped, or closes the connection
// with reason 5; nothing else happens and nothing is read past the datagram.
#include "FuzzSupport.h"
#include "TransportFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    if (size == 0)
        return 0;
    const uint8_t mode = data[0] % 3;
    EnginePair pair(TransportFuzzProfile(mode));
    const uint16_t id = pair.Connect();
    FUZZ_CHECK(pair.b.Slot(1).state.load() == kStateConnected);
    for (const std::vector<uint8_t>& body : SplitTransportFuzzInput(data, size))
    {
        TransportConnection& b = pair.b.Connection(1);
        std::vector<uint8_t> packet(6);
        PutU16(packet.data(), 1);
        PutU16(packet.data() + 2, uint16_t(b.newestPacket + 1));
        PutU16(packet.data() + 4, pair.a.Connection(id).sessionId);
        packet.insert(packet.end(), body.begin(), body.end());
        pair.socketB.Put(packet, pair.socketA.GetBoundAddress());
        int budget = 4;
        pair.b.ReceivePhase(budget);
        pair.b.UpdatePhase();
        pair.clock.now += 1;
        const uint32_t state = pair.b.Slot(1).state.load();
        FUZZ_CHECK(state == kStateConnected || (state == kStateDisconnectedUnreported &&
                                                pair.b.Slot(1).reason == kTransportMalformedMessage));
        DrainReceived(pair.b);
        for (uint8_t channel = 0; channel < b.channelCount; ++channel)
            if (TransportMessage* held = pair.b.TakeHeldMessage(1, channel))
                held->Release();
        if (state != kStateConnected)
            break;
    }
    DrainReceived(pair.a);
    return 0;
}
