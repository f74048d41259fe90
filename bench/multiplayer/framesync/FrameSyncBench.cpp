// One frame-state exchange per frame, a leader to three followers over
// loopback: our nodes (state out, three acknowledgements back) against the
// same bytes through ENet's reliable sends to three peers with one-byte
// acknowledgements. Each follower runs on its own thread in both.
#include "app/transport/TransportConfig.h"
#include "app/transport/TransportManager.h"
#include "core/memory/NewTagged.h"
#include "multiplayer/framesync/FrameSyncModule.h"

#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr int kBenchFollowers = 3;
// Counts the timed frames only. Both benchmarks exchange one more frame beforehand, so every
// follower has to handle 301.
constexpr int kBenchFrames = 300;
constexpr uint32_t kBenchStateSize = 700;

// Produces a state that differs from frame to frame and reads one back at almost no cost. Each
// node gets its own instance, so the frame counter is not shared between the threads.
class BenchCodec final : public FrameStateCodec
{
public:
    void Write(DynamicArray<uint8_t>& bytes) override
    {
        // The new bytes have no defined value, so the loop below must set every one of them.
        bytes.ResizeUninitialized(kBenchStateSize);
        // Byte i holds the low 8 bits of i plus the frame: in frame 2, byte 300 is 302 - 256 = 46.
        for (uint32_t i = 0; i < kBenchStateSize; ++i)
            bytes[i] = uint8_t(i + m_Frame);
        ++m_Frame;
    }
    // Touches the last byte so that the read counts as used. The size must be at least 1; the
    // states written here have 700 bytes.
    void Read(const uint8_t* bytes, uint32_t size) override { benchmark::DoNotOptimize(bytes[size - 1]); }

private:
    uint32_t m_Frame = 0;
};

// Opens a host on port 0, which leaves the choice to the system, and asks which port it got. The
// number is needed early, because the leader's address is passed as text to the leader and to
// every follower.
uint16_t BenchFreePort()
{
    TransportManager probe;
    ConnectionProfile profile;
    profile.AddChannel(3);
    HostLayout layout(profile, 1);
    return probe.GetHostPort(probe.OpenHost(layout, "127.0.0.1", 0));
}

StringArray BenchValues(std::initializer_list<std::string> texts)
{
    StringArray values;
    for (const std::string& text : texts)
        values.emplace_back(text.c_str());
    return values;
}

void OursFrameStateExchange(benchmark::State& state)
{
    for (auto _ : state)
    {
        const std::string leaderAddress = "127.0.0.1:" + std::to_string(BenchFreePort());
        FrameSyncModule leader;
        // The settings are positional strings, starting with the number of followers and the
        // leader's address. The followers below start with their own index, 0 to 2, followed by
        // the same address.
        leader.CreateLeader(BenchValues({std::to_string(kBenchFollowers), leaderAddress, "-", "10000"}),
                            NewTagged<BenchCodec>(kFrameSyncCategory));
        std::vector<std::unique_ptr<FrameSyncModule>> followers;
        for (int i = 0; i < kBenchFollowers; ++i)
        {
            followers.push_back(std::make_unique<FrameSyncModule>());
            followers.back()->CreateFollower(
                BenchValues({std::to_string(i), leaderAddress, "127.0.0.1:*", "20000"}),
                NewTagged<BenchCodec>(kFrameSyncCategory));
        }
        // The threads start only when the list of followers is complete, because each lambda holds
        // a reference to an element of it; adding more afterwards could move the elements.
        std::vector<std::thread> threads;
        for (auto& follower : followers)
            threads.emplace_back(
                [&follower]
                {
                    // One step for the untimed first frame and 300 for the timed ones, matching
                    // the steps the leader takes below.
                    for (int frame = 0; frame < kBenchFrames + 1; ++frame)
                        follower->Step();
                });
        // The first frame waits for the connections: not timed.
        leader.Step();
        const auto start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < kBenchFrames; ++frame)
            leader.Step();
        // Taken before the threads are joined, so that their shutdown is not counted.
        const auto end = std::chrono::steady_clock::now();
        for (std::thread& thread : threads)
            thread.join();
        // Reports the time of a single frame: 30 milliseconds for 300 frames would show as 100
        // microseconds.
        state.SetIterationTime(std::chrono::duration<double>(end - start).count() / kBenchFrames);
    }
}

// The server runs on the benchmark's thread, and each client host is created, serviced and
// destroyed on its own thread, so no ENet host is used by two threads. States travel on channel 2
// and acknowledgements on channel 1.
void PeerEnetFrameStateExchange(benchmark::State& state)
{
    if (enet_initialize() != 0)
    {
        state.SkipWithError("ENet did not start");
        return;
    }
    for (auto _ : state)
    {
        ENetAddress address{};
        enet_address_set_host(&address, "127.0.0.1");
        address.port = 0;
        ENetHost* server = enet_host_create(&address, kBenchFollowers, 3, 0, 0);
        ENetAddress target = server->address;
        enet_address_set_host(&target, "127.0.0.1");
        // Set by a follower that runs out of time and polled by the server's loops, which would
        // otherwise wait for an acknowledgement that never comes.
        std::atomic<bool> failed{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < kBenchFollowers; ++i)
            threads.emplace_back(
                [&]
                {
                    ENetHost* client = enet_host_create(nullptr, 1, 3, 0, 0);
                    ENetPeer* peer = enet_host_connect(client, &target, 3, 0);
                    ENetEvent event;
                    int frames = 0;
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                    // The deadline is checked whenever the inner loop runs dry, that is when no
                    // event came within a millisecond.
                    while (frames < kBenchFrames + 1 && std::chrono::steady_clock::now() < deadline)
                        while (enet_host_service(client, &event, 1) > 0)
                            if (event.type == ENET_EVENT_TYPE_RECEIVE)
                            {
                                if (event.channelID == 2)
                                {
                                    benchmark::DoNotOptimize(event.packet->data[event.packet->dataLength - 1]);
                                    const uint8_t acknowledge = 1;
                                    // ENet copies the byte into the packet, so the local variable
                                    // may go out of scope straight away.
                                    enet_peer_send(peer, 1,
                                                   enet_packet_create(&acknowledge, 1, ENET_PACKET_FLAG_RELIABLE));
                                    // Sends the acknowledgement now and not at the next service
                                    // call; the server is waiting for it while the clock runs.
                                    enet_host_flush(client);
                                    ++frames;
                                }
                                // A received packet belongs to the receiver, so it is destroyed
                                // here, after its last byte has been read.
                                enet_packet_destroy(event.packet);
                            }
                    if (frames < kBenchFrames + 1)
                        failed = true;
                    // Until the server has seen the last acknowledgement.
                    for (int i = 0; i < 20; ++i)
                        while (enet_host_service(client, &event, 1) > 0)
                            if (event.type == ENET_EVENT_TYPE_RECEIVE)
                                enet_packet_destroy(event.packet);
                    enet_host_destroy(client);
                });
        std::vector<ENetPeer*> peers;
        ENetEvent event;
        // Frames start only when all three followers are connected, since an exchange waits for
        // three acknowledgements.
        while (int(peers.size()) < kBenchFollowers)
            while (enet_host_service(server, &event, 1) > 0)
                if (event.type == ENET_EVENT_TYPE_CONNECT)
                    peers.push_back(event.peer);
        std::vector<uint8_t> frameState(kBenchStateSize);
        // One round trip: fill the state, queue a copy of it for each peer, flush, then collect
        // the acknowledgements. The contents follow the same pattern as those of BenchCodec.
        auto exchange = [&](int frame)
        {
            for (uint32_t i = 0; i < kBenchStateSize; ++i)
                frameState[i] = uint8_t(i + uint32_t(frame));
            for (ENetPeer* peer : peers)
                enet_peer_send(peer, 2,
                               enet_packet_create(frameState.data(), frameState.size(), ENET_PACKET_FLAG_RELIABLE));
            enet_host_flush(server);
            int acknowledged = 0;
            // Polls with a timeout of 0, so that no waiting interval is added to the measured
            // time.
            while (acknowledged < kBenchFollowers && !failed)
                while (enet_host_service(server, &event, 0) > 0)
                    if (event.type == ENET_EVENT_TYPE_RECEIVE)
                    {
                        acknowledged += event.channelID == 1 ? 1 : 0;
                        enet_packet_destroy(event.packet);
                    }
        };
        // Frame 0 is exchanged before the clock starts, like the leader's first step in the other
        // benchmark.
        exchange(0);
        const auto start = std::chrono::steady_clock::now();
        for (int frame = 1; frame <= kBenchFrames && !failed; ++frame)
            exchange(frame);
        const auto end = std::chrono::steady_clock::now();
        // The threads refer to locals of this iteration, such as target and failed, so they must
        // end before these go out of scope. After the join, failed also has its final value.
        for (std::thread& thread : threads)
            thread.join();
        enet_host_destroy(server);
        if (failed)
            state.SkipWithError("not every ENet frame state arrived");
        state.SetIterationTime(std::chrono::duration<double>(end - start).count() / kBenchFrames);
    }
    enet_deinitialize();
}

} // namespace

// Manual timing makes the library use the per-frame time set in the loop, so creating nodes and
// threads does not show in the result.
BENCHMARK(OursFrameStateExchange)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(PeerEnetFrameStateExchange)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);
