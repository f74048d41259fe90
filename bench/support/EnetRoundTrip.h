#pragma once

#include "support/EnetLoopbackPair.h"

#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

// Round trips on a shared machine have a long tail: the median is reported
// beside the mean.
struct BenchRoundTrips
{
    std::vector<double> seconds;
    void Add(benchmark::State& state, std::chrono::steady_clock::time_point start)
    {
        const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(spent);
        seconds.push_back(spent);
    }
    void Report(benchmark::State& state)
    {
        if (seconds.empty())
            return;
        std::nth_element(seconds.begin(), seconds.begin() + seconds.size() / 2, seconds.end());
        state.counters["median_us"] = seconds[seconds.size() / 2] * 1e6;
    }
};

// The peer side of the round-trip benchmarks: a reliable message of size
// bytes (its first bytes head) from ENet's client to its server and back,
// sent and serviced on the caller's thread without a wait. Isolated round
// trips (isolated) start after pause, which is not timed; the hosts first
// handle what arrived meanwhile (the last acknowledgements), as a network
// thread would.
inline void RunEnetRoundTrips(benchmark::State& state, bool isolated, std::chrono::milliseconds pause,
                              uint32_t size, std::vector<uint8_t> head)
{
    if (enet_initialize() != 0)
    {
        state.SkipWithError("ENet did not start");
        return;
    }
    {
        EnetLoopbackPair pair(nullptr);
        if (!pair.Connected())
        {
            state.SkipWithError("ENet did not connect");
            enet_deinitialize();
            return;
        }
        ENetPeer* serverPeer = nullptr;
        ENetEvent event;
        for (int i = 0; i < 1000 && !serverPeer; ++i)
            while (enet_host_service(pair.server, &event, 1) > 0)
                if (event.type == ENET_EVENT_TYPE_CONNECT)
                    serverPeer = event.peer;
        std::vector<uint8_t> message(size, 0);
        std::copy(head.begin(), head.begin() + std::min<size_t>(head.size(), size), message.begin());
        auto await = [&](ENetHost* host) {
            for (;;)
                if (enet_host_service(host, &event, 0) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
                {
                    enet_packet_destroy(event.packet);
                    return;
                }
        };
        BenchRoundTrips trips;
        for (auto _ : state)
        {
            if (isolated)
            {
                std::this_thread::sleep_for(pause);
                while (enet_host_service(pair.client, &event, 0) > 0 || enet_host_service(pair.server, &event, 0) > 0)
                {
                }
            }
            const auto start = std::chrono::steady_clock::now();
            enet_peer_send(pair.peer, 0, enet_packet_create(message.data(), message.size(), ENET_PACKET_FLAG_RELIABLE));
            enet_host_flush(pair.client);
            await(pair.server);
            enet_peer_send(serverPeer, 0, enet_packet_create(message.data(), message.size(), ENET_PACKET_FLAG_RELIABLE));
            enet_host_flush(pair.server);
            await(pair.client);
            trips.Add(state, start);
        }
        trips.Report(state);
        state.SetItemsProcessed(int64_t(state.iterations()));
    }
    enet_deinitialize();
}
