#pragma once

#include "network/peer/NetworkPeer.h"
#include "platform/network/ImpairedSocket.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Peers on loopback for the tests, each with the packets it received so far.
struct TestPeer
{
    NetworkPeer peer;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<SystemAddress> senders;
    std::unique_ptr<ImpairedSocket> impaired;
    Impairment impairment;

    // The impaired socket goes before the peer's members: stop the peer first.
    ~TestPeer() { peer.Shutdown(0); }

    uint16_t Port() const { return peer.GetInternalAddress().port; }
    SystemAddress Address() const { return SystemAddress::FromNet(MakeLoopbackAddress(Port())); }

    // Puts loss and reordering in front of the socket at the next start.
    void Impair(double loss, double reorder, uint32_t seed)
    {
        impairment.lossRate = loss;
        impairment.reorderRate = reorder;
        impairment.maxDelayMs = 5;
        impairment.seed = seed;
        peer.SetDatagramSocketWrapper(
            [](DatagramSocket* inner, void* self) -> DatagramSocket* {
                TestPeer& test = *static_cast<TestPeer*>(self);
                test.impaired = std::make_unique<ImpairedSocket>(inner, test.impairment);
                return test.impaired.get();
            },
            this);
    }

    void Drain(bool runRemoteCalls = false)
    {
        while (Packet* packet = runRemoteCalls ? peer.Receive() : peer.ReceiveIgnoreRemoteCalls())
        {
            packets.emplace_back(packet->data, packet->data + packet->length);
            senders.push_back(packet->systemAddress);
            peer.DeallocatePacket(packet);
        }
    }

    int Count(uint8_t id) const
    {
        int count = 0;
        for (const auto& packet : packets)
            count += !packet.empty() && packet[0] == id;
        return count;
    }
};

// Drains every peer until done() holds or the time runs out.
inline bool PumpUntil(std::vector<TestPeer*> peers, const std::function<bool()>& done, double seconds = 20.0)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;)
    {
        for (TestPeer* peer : peers)
            peer->Drain();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        SleepSeconds(0.001);
    }
}

// Connects client to server on loopback and waits for both sides to know.
inline bool ConnectPeers(TestPeer& client, TestPeer& server, const char* password = "")
{
    const int accepted = client.Count(kIdConnectionAccepted);
    const int incoming = server.Count(kIdNewIncomingConnection);
    if (!client.peer.Connect("127.0.0.1", server.Port(), password, uint32_t(std::strlen(password)), 12, 100))
        return false;
    return PumpUntil({&client, &server}, [&] {
        return client.Count(kIdConnectionAccepted) > accepted && server.Count(kIdNewIncomingConnection) > incoming;
    });
}
