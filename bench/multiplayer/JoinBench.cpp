/*
 * Times a full round of joining and leaving for a group of clients, once per library, and reports
 * the measured span through manual timing. Server and clients all run on the calling thread, so
 * nothing advances unless a loop services both sides in turn. Each round builds fresh hosts,
 * starts the clock just before the first connect, waits for the joins, requests the leaves and
 * stops the clock when the server has seen them. Destroying the hosts comes after the clock has
 * stopped.
 */
#include "multiplayer/NetworkManager.h"

#include "core/memory/NewTagged.h"

#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <chrono>
#include <vector>

// 32 clients join one server on loopback and leave again, timed per join:
// our network managers (connect, then the join request and answer with the
// player record and replica-id blocks) against ENet's connect and disconnect
// of 32 hosts.

namespace
{

constexpr int kClients = 32;

void IgnoreJoinEvent(NetworkEvent, int32_t) {}

// Updates the server and then each client until done() holds, and returns false once 30 seconds
// have passed. The condition is tested before the deadline and before any update, so one that
// already holds returns true at once. The pause of half a millisecond per round is part of the
// measured time.
template <class Done> bool PumpJoin(NetworkManager& server, std::vector<NetworkManager*>& clients, Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        server.Update();
        for (NetworkManager* client : clients)
            client->Update();
        SleepSeconds(0.0005);
    }
    return true;
}

void OursJoinAndLeave(benchmark::State& state)
{
    SetNetworkEventSink(&IgnoreJoinEvent);
    for (auto _ : state)
    {
        auto* server = NewTagged<NetworkManager>(MemoryCategory::Default, MemoryCategory::Default, 0);
        std::vector<NetworkManager*> clients;
        for (int i = 0; i < kClients; ++i)
            clients.push_back(NewTagged<NetworkManager>(MemoryCategory::Default, MemoryCategory::Default, 0));
        if (server->StartServer(kClients, 0, false) != 0)
        {
            state.SkipWithError("no server");
            break;
        }
        // The clients need the port that the server really has, so it is read back from the peer
        // after the start.
        const uint16_t port = server->GetPeer().GetInternalAddress().port;
        const auto start = std::chrono::steady_clock::now();
        for (NetworkManager* client : clients)
            client->Connect(String("127.0.0.1"), port, 0, String());
        // A join counts only when both ends agree: each client has taken the client role and the
        // server counts all 32 players.
        const bool joined = PumpJoin(*server, clients, [&] {
            for (NetworkManager* client : clients)
                if (client->GetRole() != kRoleClient)
                    return false;
            return server->GetPlayerCount() == kClients;
        });
        // Every client leaves at once, as the ENet hosts do; a manager's own
        // disconnect waits for its notice to be acknowledged, one client after another.
        for (NetworkManager* client : clients)
            client->GetPeer().CloseConnection(client->GetServerAddress(), true, 0);
        // Leaving is judged by the server alone, when its player count is back to zero. This wait
        // has its own 30 seconds, apart from those of the join.
        const bool left = PumpJoin(*server, clients, [&] { return server->GetPlayerCount() == 0; });
        // The time is taken before the managers are disconnected and deleted, so that teardown
        // stays out of it.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        for (NetworkManager* client : clients)
            client->Disconnect(0, true);
        if (!joined || !left)
            state.SkipWithError("not every client joined and left");
        for (NetworkManager* client : clients)
            DeleteTagged(client, MemoryCategory::Default);
        DeleteTagged(server, MemoryCategory::Default);
    }
    SetNetworkEventSink(nullptr);
    state.SetItemsProcessed(int64_t(state.iterations()) * kClients);
}

void PeerEnetJoinAndLeave(benchmark::State& state)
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
        ENetHost* server = enet_host_create(&address, kClients, 1, 0, 0);
        std::vector<ENetHost*> clients;
        for (int i = 0; i < kClients; ++i)
            clients.push_back(enet_host_create(nullptr, 1, 1, 0, 0));
        // The server was bound with port 0, so the port chosen by the system is taken from the
        // host itself; only the address part is then set to loopback.
        ENetAddress target = server->address;
        enet_address_set_host(&target, "127.0.0.1");
        const auto start = std::chrono::steady_clock::now();
        std::vector<ENetPeer*> peers;
        for (ENetHost* client : clients)
            peers.push_back(enet_host_connect(client, &target, 1, 0));
        ENetEvent event;
        // Connect events are counted on each side, and the loop goes on until both counts reach
        // 32. The comparison adds 1 for a connect event and 0 for others.
        int connected = 0, serverSide = 0;
        const auto deadline = start + std::chrono::seconds(30);
        while ((connected < kClients || serverSide < kClients) && std::chrono::steady_clock::now() < deadline)
        {
            while (enet_host_service(server, &event, 0) > 0)
                serverSide += event.type == ENET_EVENT_TYPE_CONNECT;
            for (ENetHost* client : clients)
                while (enet_host_service(client, &event, 0) > 0)
                    connected += event.type == ENET_EVENT_TYPE_CONNECT;
        }
        // This only queues the disconnect; it goes out when the client hosts are serviced in the
        // loop below.
        for (ENetPeer* peer : peers)
            enet_peer_disconnect(peer, 0);
        int left = 0;
        // The deadline is the one set before the connects, so joining and leaving share 30 seconds
        // here.
        while (left < kClients && std::chrono::steady_clock::now() < deadline)
        {
            // The loop body is empty because only the servicing matters: it sends the requests and
            // takes in the replies.
            for (ENetHost* client : clients)
                while (enet_host_service(client, &event, 0) > 0)
                {
                }
            while (enet_host_service(server, &event, 0) > 0)
                left += event.type == ENET_EVENT_TYPE_DISCONNECT;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (connected < kClients || left < kClients)
            state.SkipWithError("not every ENet host joined and left");
        for (ENetHost* client : clients)
            enet_host_destroy(client);
        enet_host_destroy(server);
    }
    enet_deinitialize();
    state.SetItemsProcessed(int64_t(state.iterations()) * kClients);
}

} // namespace

BENCHMARK(OursJoinAndLeave)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerEnetJoinAndLeave)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
