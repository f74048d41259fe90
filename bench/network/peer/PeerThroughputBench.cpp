/*
 * Times how long a batch of reliable messages takes from the first send until the receiver has
 * counted them all, with connection set-up left out of the time. For NetworkPeer, Wrap puts a
 * counting socket and, when loss is asked for, an impaired one between the peer and its real
 * socket. For ENet, DropSome discards incoming datagrams and keeps its rate, generator and count
 * in globals. Both sides report datagrams sent and lost, so the cost of resending can be read
 * beside the time.
 */
#include "support/EnetLoopbackPair.h"
#include "network/peer/NetworkPeer.h"
#include "platform/network/ImpairedSocket.h"
#include "support/BenchScale.h"
#include "support/PeerAwait.h"

#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

// Reliable ordered messages from one peer to another on loopback: 64 bytes
// and 1 MiB, each with 5 % of the datagrams lost on each side and without
// loss. Our peer against ENet's reliable channel with the same loss
// injected where it receives. Both receivers are polled alike, without a wait:
// ours by Receive (its network thread does the rest), ENet by servicing both
// hosts with a zero time-out.

namespace
{

constexpr uint32_t kLargeMessage = 1u << 20;

// Arguments: the message size and the loss in per cent.
uint32_t MessageCount(uint32_t size)
{
    // The first figures amount to 64 MiB of large messages or 6,400,000 bytes of small ones; the
    // second ones are for a short run.
    return size >= kLargeMessage ? BenchSize<uint32_t>(64, 2) : BenchSize<uint32_t>(100000, 2000);
}

// The second benchmark argument is a whole percentage: 5 becomes 0.05.
double LossOf(const benchmark::State& state)
{
    return double(state.range(1)) / 100.0;
}

// Counts what a peer hands to its socket, in front of the loss (if any):
// datagrams sent against datagrams delivered tells what resends cost.
class CountingSocket final : public DatagramSocket
{
public:
    // The inner socket is borrowed, not owned, and has to outlive this object.
    explicit CountingSocket(DatagramSocket* inner) : m_Inner(inner) {}
    int SendTo(const void* data, uint32_t size, const NetAddress& to) override
    {
        // Counted before the send, so an attempt that fails counts too. Relaxed order is enough
        // because the number guards no other data.
        sent.fetch_add(1, std::memory_order_relaxed);
        return m_Inner->SendTo(data, size, to);
    }
    int ReceiveFrom(void* buffer, uint32_t capacity, NetAddress& from) override
    {
        return m_Inner->ReceiveFrom(buffer, capacity, from);
    }
    bool Wait(int timeoutMs) override { return m_Inner->Wait(timeoutMs); }
    bool WaitOrWake(int timeoutMs, const WakeSignal& wake) override { return m_Inner->WaitOrWake(timeoutMs, wake); }
    NetAddress GetBoundAddress() const override { return m_Inner->GetBoundAddress(); }
    int LastError() const override { return m_Inner->LastError(); }

    std::atomic<uint64_t> sent{0};

private:
    DatagramSocket* m_Inner;
};

// One side's loss settings and the sockets Wrap makes from them. The counter points at the
// impaired socket when there is one; it is declared after it and so is destroyed first. Both
// counts read as zero until Wrap has run.
struct Impaired
{
    Impairment impairment;
    std::unique_ptr<ImpairedSocket> socket;
    std::unique_ptr<CountingSocket> counter;
    uint64_t Sent() const { return counter ? counter->sent.load() : 0; }
    uint64_t Dropped() const { return socket ? socket->DroppedCount() : 0; }
};

// Builds the chain from the inside out: the peer talks to the counter, the counter to the impaired
// socket, and that to the real one. At zero loss the counter sits directly on the real socket. The
// pointer returned stays owned by the Impaired object passed as `user`.
DatagramSocket* Wrap(DatagramSocket* inner, void* user)
{
    Impaired& impaired = *static_cast<Impaired*>(user);
    DatagramSocket* below = inner;
    if (impaired.impairment.lossRate > 0)
    {
        impaired.socket = std::make_unique<ImpairedSocket>(inner, impaired.impairment);
        below = impaired.socket.get();
    }
    impaired.counter = std::make_unique<CountingSocket>(below);
    return impaired.counter.get();
}

// Datagrams sent (both sides) and how many of them the loss took: against
// the clean run's count, what a loss costs in resends.
void ReportDatagrams(benchmark::State& state, uint64_t sent, uint64_t lost)
{
    state.counters["datagrams_sent"] = double(sent);
    state.counters["datagrams_lost"] = double(lost);
}

void OursReliableOrdered(benchmark::State& state)
{
    const uint32_t size = uint32_t(state.range(0));
    const double loss = LossOf(state);
    const uint32_t count = MessageCount(size);
    std::vector<uint8_t> message(size, 200);
    uint64_t sent = 0, lost = 0;
    for (auto _ : state)
    {
        // Declared ahead of the peers so that they are destroyed after them: the peers use sockets
        // that these objects own.
        Impaired serverLoss, clientLoss;
        serverLoss.impairment.lossRate = loss;
        serverLoss.impairment.seed = 3;
        clientLoss.impairment.lossRate = loss;
        clientLoss.impairment.seed = 4;
        NetworkPeer server, client;
        server.SetDatagramSocketWrapper(&Wrap, &serverLoss);
        client.SetDatagramSocketWrapper(&Wrap, &clientLoss);
        if (!server.Startup(1, 1, 0) || !client.Startup(1, 1, 0))
        {
            state.SkipWithError("the peers did not start");
            return;
        }
        server.SetMaximumIncomingConnections(1);
        client.Connect("127.0.0.1", server.GetInternalAddress().port, "", 0, 12, 100);
        if (!AwaitPeerId(client, kIdConnectionAccepted, 10.0, true) ||
            !AwaitPeerId(server, kIdNewIncomingConnection, 10.0, true))
        {
            state.SkipWithError("no connection");
            return;
        }
        const SystemAddress target = client.GetConnectionList()[0];
        // The connect's datagrams are left out.
        const uint64_t sentBefore = serverLoss.Sent() + clientLoss.Sent();
        // Taken once both sides are connected; only the growth from here on is added to the
        // totals.
        const uint64_t lostBefore = serverLoss.Dropped() + clientLoss.Dropped();
        const auto start = std::chrono::steady_clock::now();
        for (uint32_t i = 0; i < count; ++i)
        {
            // The index goes into bytes 1 to 4 and leaves byte 0 at 200, which the receive loop
            // tests for. A message therefore needs at least five bytes.
            std::memcpy(message.data() + 1, &i, 4);
            client.Send(message.data(), size, Priority::High, Reliability::ReliableOrdered, 0, target, false);
        }
        uint32_t received = 0;
        // Bounds the run at 120 seconds from the first send, so a stalled transfer ends in an
        // error and not in an endless loop.
        const auto deadline = start + std::chrono::seconds(120);
        while (received < count && std::chrono::steady_clock::now() < deadline)
        {
            while (Packet* packet = server.Receive())
            {
                // The comparison adds 1 or 0: a packet with another first byte or length is freed
                // without being counted.
                received += packet->data[0] == 200 && packet->length == size;
                server.DeallocatePacket(packet);
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The benchmark is registered with UseManualTime, so this is the time reported; starting,
        // connecting and shutting down stay outside it.
        state.SetIterationTime(seconds);
        if (received < count)
            state.SkipWithError("not every message arrived");
        client.Shutdown(0);
        server.Shutdown(0);
        // Read after both shutdowns, so datagrams sent while closing are included. The counters
        // are still there because serverLoss and clientLoss own them, not the peers.
        sent += serverLoss.Sent() + clientLoss.Sent() - sentBefore;
        lost += serverLoss.Dropped() + clientLoss.Dropped() - lostBefore;
    }
    ReportDatagrams(state, sent, lost);
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    state.SetBytesProcessed(int64_t(state.iterations()) * count * size);
}

// Seeded once for the program and not again per benchmark, so each lossy run goes on in the
// sequence where the last one stopped.
std::mt19937 g_EnetRandom(7);
double g_EnetLoss = 0;
uint64_t g_EnetDropped = 0;

// ENet calls this for each datagram a host receives; 1 means it was handled here, so ENet ignores
// it, and 0 lets it through. At a rate of 0.05 a draw of 0.03 drops the datagram and 0.4 keeps it.
// At zero loss no number is drawn.
int DropSome(ENetHost*, ENetEvent*)
{
    const bool drop = g_EnetLoss > 0 && std::uniform_real_distribution<double>(0, 1)(g_EnetRandom) < g_EnetLoss;
    g_EnetDropped += drop;
    return drop ? 1 : 0;
}

void PeerEnetReliable(benchmark::State& state)
{
    const uint32_t size = uint32_t(state.range(0));
    g_EnetLoss = LossOf(state);
    const uint32_t count = MessageCount(size);
    std::vector<uint8_t> message(size, 200);
    if (enet_initialize() != 0)
    {
        state.SkipWithError("ENet did not start");
        return;
    }
    uint64_t sent = 0, dropped = 0;
    g_EnetDropped = 0;
    for (auto _ : state)
    {
        // Each iteration has its own pair of hosts, which goes out of scope before
        // enet_deinitialize is called after the loop.
        EnetLoopbackPair pair(&DropSome);
        if (!pair.hostsMade)
        {
            state.SkipWithError("no ENet hosts");
            return;
        }
        if (!pair.Connected())
        {
            state.SkipWithError("no ENet connection");
            return;
        }
        ENetHost* server = pair.server;
        ENetHost* client = pair.client;
        ENetPeer* peer = pair.peer;
        ENetEvent event;
        const uint64_t sentBefore = server->totalSentPackets + client->totalSentPackets;
        const uint64_t droppedBefore = g_EnetDropped;
        const auto start = std::chrono::steady_clock::now();
        for (uint32_t i = 0; i < count; ++i)
        {
            std::memcpy(message.data() + 1, &i, 4);
            // Without the no-allocate flag the packet holds its own copy, so the buffer can be
            // changed for the next message. The send only queues the packet; it goes out when the
            // client host is serviced below.
            enet_peer_send(peer, 0, enet_packet_create(message.data(), size, ENET_PACKET_FLAG_RELIABLE));
        }
        uint32_t received = 0;
        const auto deadline = start + std::chrono::seconds(120);
        while (received < count && std::chrono::steady_clock::now() < deadline)
        {
            // ENet has no thread of its own, so the client has to be serviced here as well: that
            // sends what is queued, takes in acknowledgements and resends what was lost. Its
            // events are not needed.
            while (enet_host_service(client, &event, 0) > 0)
            {
            }
            while (enet_host_service(server, &event, 0) > 0)
            {
                if (event.type == ENET_EVENT_TYPE_RECEIVE)
                {
                    received += event.packet->dataLength == size;
                    // A receive event hands the packet over to the caller, so it is destroyed here
                    // whether or not its size matched.
                    enet_packet_destroy(event.packet);
                }
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (received < count)
            state.SkipWithError("not every ENet message arrived");
        // The connect's datagrams are left out.
        sent += server->totalSentPackets + client->totalSentPackets - sentBefore;
        // g_EnetDropped is cleared once per run, not per iteration, so the difference is what
        // belongs to this iteration.
        dropped += g_EnetDropped - droppedBefore;
    }
    ReportDatagrams(state, sent, dropped);
    enet_deinitialize();
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    state.SetBytesProcessed(int64_t(state.iterations()) * count * size);
}

} // namespace

// {size, loss %}: 64 bytes through 5 % loss, 64 bytes clean, 1 MiB through 5 % loss, 1 MiB clean.
#define PEER_THROUGHPUT_ARGS ->Args({64, 5})->Args({64, 0})->Args({1 << 20, 5})->Args({1 << 20, 0})
// One iteration is a whole batch, up to 100000 messages over a new connection, so the count is
// fixed at one instead of letting the library repeat it.
BENCHMARK(OursReliableOrdered) PEER_THROUGHPUT_ARGS->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerEnetReliable) PEER_THROUGHPUT_ARGS->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
