#pragma once

#include <enet/enet.h>

// Two ENet hosts on loopback, the client connected to the server, both
// passing their datagrams through intercept (null: none): the peer side of
// the reliable-transport benchmarks. Empty (null hosts) when ENet could not
// make the hosts or connect.
struct EnetLoopbackPair
{
    ENetHost* server = nullptr;
    ENetHost* client = nullptr;
    ENetPeer* peer = nullptr;
    // Whether both hosts were made (a pair without a peer then failed to connect).
    bool hostsMade = false;

    explicit EnetLoopbackPair(ENetInterceptCallback intercept)
    {
        ENetAddress address{};
        enet_address_set_host(&address, "127.0.0.1");
        address.port = 0;
        server = enet_host_create(&address, 1, 1, 0, 0);
        client = enet_host_create(nullptr, 1, 1, 0, 0);
        if (!server || !client)
        {
            Release();
            return;
        }
        hostsMade = true;
        server->intercept = intercept;
        client->intercept = intercept;
        ENetAddress target = server->address;
        enet_address_set_host(&target, "127.0.0.1");
        peer = enet_host_connect(client, &target, 1, 0);
        ENetEvent event;
        bool connected = false;
        for (int i = 0; i < 10000 && !connected && peer; ++i)
        {
            while (enet_host_service(server, &event, 0) > 0)
            {
            }
            while (enet_host_service(client, &event, 1) > 0)
                connected |= event.type == ENET_EVENT_TYPE_CONNECT;
        }
        if (!connected)
            Release();
    }
    ~EnetLoopbackPair() { Release(); }
    EnetLoopbackPair(const EnetLoopbackPair&) = delete;
    EnetLoopbackPair& operator=(const EnetLoopbackPair&) = delete;

    bool Connected() const { return peer != nullptr; }

private:
    void Release()
    {
        if (client)
            enet_host_destroy(client);
        if (server)
            enet_host_destroy(server);
        client = nullptr;
        server = nullptr;
        peer = nullptr;
    }
};
