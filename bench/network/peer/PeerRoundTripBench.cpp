// A 64-byte reliable ordered message there and back between two peers in one
// process on loopback: sent (from the caller's thread when nothing waits ahead
// of it), received (read by the receiver's own Receive), sent back and
// received again. The peer is ENet's send and service between
// two hosts. Isolated round trips start after a pause longer than the network
// thread's sleep (the pause is not timed); back-to-back ones follow each other.
#include "support/BenchScale.h"
#include "support/EnetRoundTrip.h"
#include "support/PeerAwait.h"
#include "network/peer/NetworkPeer.h"
#include "platform/network/UdpSocket.h"
#include "platform/network/WakeSignal.h"

#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace peer_round_trip_bench
{


constexpr uint32_t kRoundTripMessage = 64;
constexpr auto kPause = std::chrono::milliseconds(3);

// Our round trip's message (its first byte) reached the peer; false when it
// did not in time.
bool AwaitMessage(NetworkPeer& peer)
{
    return AwaitPeerId(peer, 200, 5.0, false);
}

} // namespace peer_round_trip_bench

using namespace peer_round_trip_bench;

// Arguments: the network thread's sleep in ms, and 1 for isolated round trips.
static void OursPeerRoundTrip64(benchmark::State& state)
{
    const int sleepMs = int(state.range(0));
    const bool isolated = state.range(1) != 0;
    NetworkPeer server, client;
    if (!server.Startup(1, sleepMs, 0) || !client.Startup(1, sleepMs, 0))
    {
        state.SkipWithError("the peers did not start");
        return;
    }
    server.SetMaximumIncomingConnections(1);
    client.Connect("127.0.0.1", server.GetInternalAddress().port, "", 0, 12, 100);
    if (!AwaitPeerId(client, kIdConnectionAccepted, 10.0, false) ||
        !AwaitPeerId(server, kIdNewIncomingConnection, 10.0, false))
    {
        state.SkipWithError("no connection");
        return;
    }
    const SystemAddress toServer = client.GetConnectionList()[0];
    const SystemAddress toClient = server.GetConnectionList()[0];
    uint8_t message[kRoundTripMessage] = {200, 1, 2, 3};
    BenchRoundTrips trips;
    for (auto _ : state)
    {
        if (isolated)
            std::this_thread::sleep_for(kPause);
        const auto start = std::chrono::steady_clock::now();
        client.Send(message, sizeof message, Priority::High, Reliability::ReliableOrdered, 0, toServer, false);
        if (!AwaitMessage(server))
        {
            state.SkipWithError("a message did not arrive");
            break;
        }
        server.Send(message, sizeof message, Priority::High, Reliability::ReliableOrdered, 0, toClient, false);
        if (!AwaitMessage(client))
        {
            state.SkipWithError("an answer did not arrive");
            break;
        }
        trips.Add(state, start);
    }
    client.Shutdown(0);
    server.Shutdown(0);
    trips.Report(state);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// Argument: 1 for isolated round trips.
static void PeerEnetPeerRoundTrip64(benchmark::State& state)
{
    RunEnetRoundTrips(state, state.range(0) != 0, kPause, kRoundTripMessage, {200, 1, 2, 3});
}

// What a round trip would pay if each side's message waited for a thread:
// a wake signal to a thread that sleeps on its socket and one back, no
// datagram. The transport's network thread pays one such wake per isolated
// round trip; ENet, serviced on the caller's thread, pays none. Argument: 1
// for isolated wakes.
static void BareThreadWakeRoundTrip(benchmark::State& state)
{
    const bool isolated = state.range(0) != 0;
    UdpSocket socketA, socketB;
    WakeSignal toThread, toCaller;
    if (socketA.Open(MakeLoopbackAddress(0)) != 0 || socketB.Open(MakeLoopbackAddress(0)) != 0 ||
        !toThread.Open() || !toCaller.Open())
    {
        state.SkipWithError("no sockets or signals");
        return;
    }
    std::atomic<bool> quit{false};
    std::thread thread([&] {
        while (!quit.load())
        {
            socketA.WaitOrWake(100, toThread);
            toThread.Clear();
            toCaller.Signal();
        }
    });
    BenchRoundTrips trips;
    for (auto _ : state)
    {
        if (isolated)
            std::this_thread::sleep_for(kPause);
        toCaller.Clear();
        const auto start = std::chrono::steady_clock::now();
        toThread.Signal();
        socketB.WaitOrWake(1000, toCaller);
        trips.Add(state, start);
    }
    quit.store(true);
    toThread.Signal();
    thread.join();
    trips.Report(state);
}

// Isolated round trips run a fixed count: the pauses between them are not timed.
// The test run's smoke start runs a few, which is all it needs to see them work.
const benchmark::IterationCount kIsolatedTrips = BenchSize<benchmark::IterationCount>(300, 10);
BENCHMARK(OursPeerRoundTrip64)->Args({1, 1})->Args({10, 1})->Iterations(kIsolatedTrips)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(OursPeerRoundTrip64)->Args({10, 0})->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(PeerEnetPeerRoundTrip64)->Arg(1)->Iterations(kIsolatedTrips)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(PeerEnetPeerRoundTrip64)->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BareThreadWakeRoundTrip)->Arg(1)->Iterations(kIsolatedTrips)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BareThreadWakeRoundTrip)->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond);
