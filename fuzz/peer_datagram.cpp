// Datagrams of any bytes fed to a connected peer as if its partner had sent
// them: nothing crashes, and a datagram the peer calls malformed delivers no
// packet and leaves the connection in place.
#include "FuzzSupport.h"

#include "network/peer/NetworkPeer.h"

#include <chrono>

namespace
{

// Keeps two network peers in one process, connected over loopback, and hands the input to the
// server as a datagram from the client's address. The pair is built once and lives across inputs;
// when an input has ended the connection, the next run connects again before going on. The
// server's queue is emptied before the datagram goes in, so a packet found afterwards is blamed on
// that input.
struct PeerPair
{
    NetworkPeer server;
    NetworkPeer client;
    SystemAddress clientAddress;
    bool ready = false;

    bool Drain(NetworkPeer& peer, uint8_t id)
    {
        bool found = false;
        while (Packet* packet = peer.ReceiveIgnoreRemoteCalls())
        {
            found |= packet->data[0] == id;
            peer.DeallocatePacket(packet);
        }
        return found;
    }

    bool Connect()
    {
        if (!server.IsActive())
        {
            if (!server.Startup(2, 1, 0, "127.0.0.1") || !client.Startup(1, 1, 0, "127.0.0.1"))
                return false;
            server.SetMaximumIncomingConnections(1);
        }
        client.Connect("127.0.0.1", server.GetInternalAddress().port, "", 0, 12, 50);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool accepted = false;
        while (std::chrono::steady_clock::now() < deadline)
        {
            // Kept with |= because the acceptance may arrive in an earlier round than the server's
            // list entry; both are needed before clientAddress can be taken from that list.
            accepted |= Drain(client, kIdConnectionAccepted);
            Drain(server, 0);
            if (accepted && !server.GetConnectionList().empty())
            {
                clientAddress = server.GetConnectionList()[0];
                return true;
            }
            SleepSeconds(0.001);
        }
        return false;
    }
};

PeerPair& Pair()
{
    // Never deleted, so no peer is torn down during static destruction at exit.
    static PeerPair* pair = new PeerPair();
    return *pair;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    PeerPair& pair = Pair();
    if (!pair.server.IsConnected(pair.clientAddress) && !pair.Connect())
        return 0;
    pair.Drain(pair.server, 0);
    // The count runs on across inputs, so only a change over this one call marks the datagram as
    // malformed.
    const uint64_t malformed = pair.server.GetMalformedDatagramCount();
    pair.server.ProcessDatagramForTest(data, uint32_t(std::min<size_t>(size, NetworkPeer::kMaximumDatagramSize)),
                                       pair.clientAddress);
    if (pair.server.GetMalformedDatagramCount() != malformed)
    {
        int delivered = 0;
        while (Packet* packet = pair.server.ReceiveIgnoreRemoteCalls())
        {
            ++delivered;
            pair.server.DeallocatePacket(packet);
        }
        FUZZ_CHECK(delivered == 0);
        FUZZ_CHECK(pair.server.IsConnected(pair.clientAddress));
    }
    return 0;
}
