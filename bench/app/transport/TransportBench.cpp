/*
 * Compares HostEngine with ENet in two pairs of benchmarks, one without loss and one with. On our
 * side the two hosts share a simulated clock and are driven by hand: messages are queued, the
 * clock is moved, then Pass runs on each host and Drain empties what arrived. Handshake must
 * succeed before any message is sent. ENet runs on its own real timers, so its loops poll
 * enet_host_service instead. Each benchmark counts deliveries and reports an error if messages are
 * missing.
 */
#include "support/EnetLoopbackPair.h"
#include "app/transport/HostEngine.h"
#include "platform/network/UdpSocket.h"
#include "support/BenchScale.h"

#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <deque>
#include <random>
#include <vector>

// Two workloads of the transport against ENet:
// - one data packet of 20 reliable ordered messages of 40 bytes, written by one
//   host and parsed by the other over loopback, its acknowledgement back
//   (64-bit ack block); ENet sends the same 20 reliable messages in one flush;
// - many reliable ordered messages through 5 % loss: ours over an in-memory
//   link, ENet through its reliable channel on loopback with the same loss
//   injected where it receives (ENet has no in-memory link).

namespace
{

// 20 messages of 40 bytes make 800 bytes of payload for each exchange.
constexpr uint32_t kMessagesPerPacket = 20;
constexpr uint32_t kMessageSize = 40;
constexpr double kLoss = 0.05;

// Time moves only when a benchmark adds to now. Both hosts get a pointer to the same clock, so it
// must outlive them and they always agree on the time.
struct BenchClock
{
    uint32_t now = 1000;
    static uint32_t Read(void* context) { return static_cast<BenchClock*>(context)->now; }
};

ConnectionProfile BenchProfile()
{
    ConnectionProfile profile;
    profile.SetWideAcks(true);
    profile.AddChannel(uint8_t(ChannelKind::ReliableOrdered));
    profile.AckSpacing = 0;     // an acknowledgement every pass
    profile.PeerLossLimit = 50; // the injected loss is the workload, not congestion
    profile.SilenceLimit = 60000;
    return profile;
}

TransportOptions BenchOptions()
{
    TransportOptions options;
    options.receivePoolSize = 256;
    options.sendPoolSize = 1024;
    return options;
}

// Receiving comes before updating, so the update works with what has just arrived. The budget
// starts at 64 again in each pass.
void Pass(HostEngine& engine)
{
    int budget = 64;
    engine.ReceivePhase(budget);
    engine.UpdatePhase();
}

// Moves newly connected slots on to kStateConnected. Handshake accepts only that state, so a slot
// left unreported would count as a failed connection. Ids start at 1.
void Report(HostEngine& engine)
{
    for (uint32_t id = 1; id < engine.ConnectionCount(); ++id)
        if (engine.Slot(uint16_t(id)).state.load() == kStateConnectedUnreported)
            StoreConnectionState(engine.Slot(uint16_t(id)).state, kStateConnected);
}

// Empties the receive queue and releases every message, but leaves those on channel 255 out of the
// count. The benchmarks send on channel 0, so the result is the number of their own messages.
uint32_t Drain(HostEngine& engine)
{
    uint32_t count = 0;
    while (TransportMessage* message = engine.PopReceived())
    {
        count += message->channel != 255;
        message->Release();
    }
    return count;
}

// Runs a fixed 50 rounds of 10 clock units, 500 in all, without leaving early. The final drains
// remove what the connection itself queued, so it can't be mistaken for benchmark traffic. The
// layouts hold one connection, so b's side is looked up in slot 1.
bool Handshake(HostEngine& a, HostEngine& b, const NetAddress& to, BenchClock& clock, uint16_t& id)
{
    id = a.BeginConnect(to);
    for (int i = 0; i < 50; ++i)
    {
        Pass(a);
        Pass(b);
        Report(a);
        Report(b);
        clock.now += 10;
    }
    Drain(a);
    Drain(b);
    return a.Slot(id).state.load() == kStateConnected && b.Slot(1).state.load() == kStateConnected;
}

void OursPacketWriteParse(benchmark::State& state)
{
    UdpSocket socketA;
    UdpSocket socketB;
    if (socketA.Open(MakeLoopbackAddress(0)) != 0 || socketB.Open(MakeLoopbackAddress(0)) != 0)
    {
        state.SkipWithError("no loopback sockets");
        return;
    }
    BenchClock clock;
    const ConnectionProfile profile = BenchProfile();
    HostLayout layoutA(profile, 1);
    HostLayout layoutB(profile, 1);
    HostEngine a(layoutA, &socketA, BenchOptions());
    HostEngine b(layoutB, &socketB, BenchOptions());
    a.SetClock(BenchClock::Read, &clock);
    b.SetClock(BenchClock::Read, &clock);
    uint16_t id = 0;
    if (!Handshake(a, b, MakeLoopbackAddress(socketB.GetBoundAddress().port), clock, id))
    {
        state.SkipWithError("no connection");
        return;
    }
    uint8_t message[kMessageSize] = {7};
    uint64_t delivered = 0;
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < kMessagesPerPacket; ++i)
            a.QueueMessage(id, 0, message, kMessageSize);
        // Host a sends in its pass and b reads in the one after. Whatever b sends back waits in
        // a's socket until a's pass in the next iteration.
        clock.now += 10;
        Pass(a);
        Pass(b);
        delivered += Drain(b);
        Drain(a);
    }
    // No passes follow the loop, so the messages of the last iteration must have arrived within it
    // too.
    if (delivered < uint64_t(state.iterations()) * kMessagesPerPacket)
        state.SkipWithError("not every message arrived");
    state.SetItemsProcessed(int64_t(delivered));
}

void PeerEnetPacketWriteParse(benchmark::State& state)
{
    if (enet_initialize() != 0)
    {
        state.SkipWithError("ENet did not start");
        return;
    }
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    // Port 0 lets the system choose a free port; the client then takes the real one from
    // server->address.
    address.port = 0;
    ENetHost* server = enet_host_create(&address, 1, 1, 0, 0);
    ENetHost* client = enet_host_create(nullptr, 1, 1, 0, 0);
    ENetAddress target = server->address;
    enet_address_set_host(&target, "127.0.0.1");
    ENetPeer* peer = enet_host_connect(client, &target, 1, 0);
    ENetEvent event;
    bool connected = false;
    // The client waits up to 1 ms a round, which limits a failed connection to about ten seconds
    // of waiting.
    for (int i = 0; i < 10000 && !connected; ++i)
    {
        while (enet_host_service(server, &event, 0) > 0)
        {
        }
        while (enet_host_service(client, &event, 1) > 0)
            connected |= event.type == ENET_EVENT_TYPE_CONNECT;
    }
    if (!connected)
    {
        state.SkipWithError("no ENet connection");
        return;
    }
    uint8_t message[kMessageSize] = {7};
    uint64_t delivered = 0;
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < kMessagesPerPacket; ++i)
            enet_peer_send(peer, 0, enet_packet_create(message, kMessageSize, ENET_PACKET_FLAG_RELIABLE));
        // Flush sends the queued packets at once without handling events, so the server can find
        // them in the loop below.
        enet_host_flush(client);
        uint32_t received = 0;
        for (int spins = 0; received < kMessagesPerPacket && spins < 1000; ++spins)
            while (enet_host_service(server, &event, 0) > 0)
                if (event.type == ENET_EVENT_TYPE_RECEIVE)
                {
                    ++received;
                    // A received packet belongs to the receiver, which has to destroy it.
                    enet_packet_destroy(event.packet);
                }
        // Lets the client take in the acknowledgements; without them ENet would keep the packets
        // and send them again.
        while (enet_host_service(client, &event, 0) > 0)
        {
        }
        delivered += received;
    }
    enet_host_destroy(client);
    enet_host_destroy(server);
    enet_deinitialize();
    if (delivered < uint64_t(state.iterations()) * kMessagesPerPacket)
        state.SkipWithError("not every ENet message arrived");
    state.SetItemsProcessed(int64_t(delivered));
}

// Datagrams between two endpoints in memory, each lost with the given chance.
class MemorySocket final : public DatagramSocket
{
public:
    // The generator is borrowed and shared by both sockets. Set peer on both before the first
    // send, since sending writes straight into the peer's inbox.
    MemorySocket(uint16_t port, std::mt19937* random) : m_Address(MakeLoopbackAddress(port)), m_Random(random)
    {
    }
    MemorySocket* peer = nullptr;
    // A lost datagram still reports its full size, as a UDP send gives the sender no sign of loss.
    // A draw of 0.03 drops the datagram, one of 0.05 or more delivers it.
    int SendTo(const void* data, uint32_t size, const NetAddress&) override
    {
        if (std::uniform_real_distribution<double>(0, 1)(*m_Random) >= kLoss)
        {
            const uint8_t* bytes = static_cast<const uint8_t*>(data);
            peer->m_Inbox.emplace_back(bytes, bytes + size);
        }
        return int(size);
    }
    int ReceiveFrom(void* buffer, uint32_t capacity, NetAddress& from) override
    {
        if (m_Inbox.empty())
            return 0;
        const std::vector<uint8_t>& front = m_Inbox.front();
        const int size = int(front.size());
        if (front.size() <= capacity)
            std::memcpy(buffer, front.data(), front.size());
        m_Inbox.pop_front();
        // Only the peer writes to this inbox, so the sender's address is known without storing it
        // with each datagram.
        from = peer->m_Address;
        return front.size() <= capacity ? size : -1;
    }
    // Never blocks: simulated time stands still during a call, so waiting couldn't bring anything
    // in.
    bool Wait(int) override { return !m_Inbox.empty(); }
    NetAddress GetBoundAddress() const override { return m_Address; }
    int LastError() const override { return 0; }

private:
    NetAddress m_Address;
    std::mt19937* m_Random;
    std::deque<std::vector<uint8_t>> m_Inbox;
};

// The processor time of the calling thread: ours runs on a simulated clock and
// ENet waits for its own timers, so wall time would compare waiting, not work.
double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

uint32_t LossMessageCount()
{
    return BenchSize<uint32_t>(1000000, 5000);
}

void OursReliableThroughLoss(benchmark::State& state)
{
    const uint32_t count = LossMessageCount();
    for (auto _ : state)
    {
        // A fresh generator with a fixed seed gives each iteration the same sequence of random
        // draws.
        std::mt19937 random(7);
        MemorySocket socketA(4001, &random);
        MemorySocket socketB(4002, &random);
        socketA.peer = &socketB;
        socketB.peer = &socketA;
        BenchClock clock;
        const ConnectionProfile profile = BenchProfile();
        HostLayout layoutA(profile, 1);
        HostLayout layoutB(profile, 1);
        HostEngine a(layoutA, &socketA, BenchOptions());
        HostEngine b(layoutB, &socketB, BenchOptions());
        a.SetClock(BenchClock::Read, &clock);
        b.SetClock(BenchClock::Read, &clock);
        uint16_t id = 0;
        if (!Handshake(a, b, socketB.GetBoundAddress(), clock, id))
        {
            state.SkipWithError("no connection");
            return;
        }
        uint8_t message[kMessageSize] = {9};
        uint32_t queued = 0;
        uint32_t received = 0;
        // Taken after the handshake, so setup isn't part of the time passed to SetIterationTime.
        const double start = ThreadSeconds();
        // The step limit ends a run that stalls: 5000 messages get at most 250,000 steps.
        for (uint32_t step = 0; received < count && step < 50u * count; ++step)
        {
            // Tops the send queue up to 128 instead of queueing everything at once, so its length
            // stays bounded whatever the message count.
            while (queued < count && a.Slot(id).sendQueue.count < 128)
            {
                // Puts the message number in bytes 1 to 4, leaving the leading 9, so payloads
                // differ. The receiving side only counts messages.
                std::memcpy(message + 1, &queued, 4);
                a.QueueMessage(id, 0, message, kMessageSize);
                ++queued;
            }
            clock.now += 10;
            Pass(a);
            Pass(b);
            received += Drain(b);
            Drain(a);
        }
        state.SetIterationTime(ThreadSeconds() - start);
        if (received < count)
            state.SkipWithError("not every message arrived");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

// ENet's intercept callback has no user pointer, so the generator has to be global. It isn't
// seeded again between iterations.
std::mt19937 g_TransportEnetRandom(7);

// Returning 1 tells ENet the datagram has been dealt with, which drops it; 0 lets it through.
int TransportBenchDropSome(ENetHost*, ENetEvent*)
{
    return std::uniform_real_distribution<double>(0, 1)(g_TransportEnetRandom) < kLoss ? 1 : 0;
}

void PeerEnetReliableThroughLoss(benchmark::State& state)
{
    const uint32_t count = LossMessageCount();
    if (enet_initialize() != 0)
    {
        state.SkipWithError("ENet did not start");
        return;
    }
    for (auto _ : state)
    {
        EnetLoopbackPair pair(&TransportBenchDropSome);
        if (!pair.Connected())
        {
            state.SkipWithError("no ENet connection");
            return;
        }
        ENetHost* server = pair.server;
        ENetHost* client = pair.client;
        ENetPeer* peer = pair.peer;
        ENetEvent event;
        uint8_t message[kMessageSize] = {9};
        const double start = ThreadSeconds();
        uint32_t queued = 0;
        uint32_t received = 0;
        // ENet resends on real time, so the limit here is wall time rather than a number of steps.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while (received < count && std::chrono::steady_clock::now() < deadline)
        {
            // Sends at most 128 messages a round and keeps fewer than 4096 undelivered before each
            // send. With 5000 queued and 1000 received, 96 more may go out.
            for (uint32_t k = 0; k < 128 && queued < count && queued - received < 4096; ++k)
            {
                std::memcpy(message + 1, &queued, 4);
                enet_peer_send(peer, 0, enet_packet_create(message, kMessageSize, ENET_PACKET_FLAG_RELIABLE));
                ++queued;
            }
            while (enet_host_service(client, &event, 0) > 0)
            {
            }
            // May sleep up to 1 ms for the next datagram; thread processor time doesn't count the
            // sleep.
            while (enet_host_service(server, &event, 1) > 0)
                if (event.type == ENET_EVENT_TYPE_RECEIVE)
                {
                    ++received;
                    enet_packet_destroy(event.packet);
                }
        }
        state.SetIterationTime(ThreadSeconds() - start);
        if (received < count)
            state.SkipWithError("not every ENet message arrived");
    }
    enet_deinitialize();
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

} // namespace

BENCHMARK(OursPacketWriteParse);
BENCHMARK(PeerEnetPacketWriteParse);
// Manual time makes the library use the value from SetIterationTime. One iteration already carries
// the whole message count, so it isn't repeated to fill a minimum time.
BENCHMARK(OursReliableThroughLoss)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerEnetReliableThroughLoss)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
