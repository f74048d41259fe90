// A 64-byte reliable ordered message there and back between two hosts in one
// process on loopback: queued, carried by the network thread, polled, queued
// back and polled again. The peer is ENet's send and service between two hosts.
// Isolated round trips start after a pause longer than the send interval and
// the thread's period (not timed); back-to-back ones follow each other and are
// bound by the send interval: each connection sends one packet per interval.
#include "support/BenchScale.h"
#include "support/EnetRoundTrip.h"
#include "app/transport/TransportManager.h"

#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace transport_round_trip_bench
{

constexpr uint32_t kRoundTripMessage = 64;
constexpr auto kPause = std::chrono::milliseconds(12);

// Polls until a data message reaches host; false when none came in time.
bool AwaitData(TransportManager& manager, int32_t host, uint8_t* buffer)
{
    for (uint64_t spins = 0; spins < 100000000ull; ++spins)
    {
        int32_t from = -1;
        uint16_t connection = 0;
        uint8_t channel = 0;
        uint32_t size = 0;
        uint8_t error = 0;
        if (manager.PollEvent(&from, &connection, &channel, buffer, kRoundTripMessage, &size, &error) ==
                kEventDataReceived &&
            from == host)
            return true;
        // The network thread may share this processor: it runs while we wait.
        std::this_thread::yield();
    }
    return false;
}
} // namespace transport_round_trip_bench

using namespace transport_round_trip_bench;

// Arguments: the thread's period in ms, and 1 for isolated round trips.
static void OursRoundTrip64(benchmark::State& state)
{
    const bool isolated = state.range(1) != 0;
    // The network thread's period: 1 ms, and the default 10 ms, where queued
    // messages must not wait for the period's end.
    TransportOptions options;
    options.firstValue = uint32_t(state.range(0));
    TransportManager manager(options);
    ConnectionProfile profile;
    // The shortest send interval the profile allows, as low-latency users
    // (the frame synchronisation) set it: each connection sends at most one
    // packet per interval.
    profile.TickLength = 1;
    profile.AddChannel(uint8_t(ChannelKind::ReliableOrdered));
    HostLayout layout(profile, 1);
    const int32_t a = manager.OpenHost(layout, "127.0.0.1", 0);
    const int32_t b = manager.OpenHost(layout, "127.0.0.1", 0);
    for (int i = 0; i < 100000 && (manager.GetHostPhase(a) != kHostActive || manager.GetHostPhase(b) != kHostActive);
         ++i)
        manager.PollEvent(nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
    uint8_t error = 0;
    if (manager.ConnectTo(a, "127.0.0.1", manager.GetHostPort(b), 0, &error) != 1)
    {
        state.SkipWithError("no connection");
        return;
    }
    int opened = 0;
    for (uint64_t i = 0; i < 100000000ull && opened < 2; ++i)
        opened += manager.PollEvent(nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr) == kEventConnectionOpened;
    uint8_t message[kRoundTripMessage] = {1, 2, 3};
    uint8_t buffer[kRoundTripMessage];
    BenchRoundTrips trips;
    for (auto _ : state)
    {
        if (isolated)
            std::this_thread::sleep_for(kPause);
        const auto start = std::chrono::steady_clock::now();
        manager.QueueMessage(a, 1, 0, message, sizeof(message), &error);
        if (!AwaitData(manager, b, buffer))
        {
            state.SkipWithError("a message did not arrive");
            return;
        }
        manager.QueueMessage(b, 1, 0, buffer, sizeof(buffer), &error);
        if (!AwaitData(manager, a, buffer))
        {
            state.SkipWithError("an answer did not arrive");
            return;
        }
        trips.Add(state, start);
    }
    trips.Report(state);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// Argument: 1 for isolated round trips.
static void PeerEnetRoundTrip64(benchmark::State& state)
{
    RunEnetRoundTrips(state, state.range(0) != 0, kPause, kRoundTripMessage, {1, 2, 3});
}

// Isolated round trips run a fixed count: the pauses between them are not timed.
// The test run's smoke start runs a few, which is all it needs to see them work.
const benchmark::IterationCount kIsolatedTrips = BenchSize<benchmark::IterationCount>(200, 10);
BENCHMARK(OursRoundTrip64)->Args({1, 1})->Args({10, 1})->Iterations(kIsolatedTrips)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(OursRoundTrip64)->Args({1, 0})->Args({10, 0})->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(PeerEnetRoundTrip64)->Arg(1)->Iterations(kIsolatedTrips)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(PeerEnetRoundTrip64)->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond);
