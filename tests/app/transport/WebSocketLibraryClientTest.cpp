// The library's own client as the browser peer: its handshake, a message
// each way and its close, against the WebSocket host on the network thread.
#include "app/transport/TransportManager.h"
#include "app/transport/WebSocketHost.h"

#include <gtest/gtest.h>

#include <libwebsockets.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace websocket_library_client_test
{
// State shared between the test and the callback. The library calls back from inside lws_service,
// which the test runs on its own thread, so no lock is needed.
struct LibraryClient
{
    lws_context* context = nullptr;
    lws* session = nullptr;
    bool established = false;
    bool failed = false;
    bool closed = false;
    bool wantClose = false;
    std::vector<std::string> outgoing;
    // Collects the parts of a message until its end, then moves to received as one string.
    std::string piece;
    std::vector<std::string> received;
};

int ClientCallback(lws* session, lws_callback_reasons reason, void* user, void* in, size_t length)
{
    lws_context* context = lws_get_context(session);
    // The object was handed over as the context's user pointer at creation; without it the event
    // goes straight to the default handler.
    auto* client = context ? static_cast<LibraryClient*>(lws_context_user(context)) : nullptr;
    if (client)
        switch (reason)
        {
        case LWS_CALLBACK_CLIENT_ESTABLISHED:
            client->established = true;
            // The library wants writes made from its writeable callback, so one is requested as
            // soon as the session stands.
            lws_callback_on_writable(session);
            break;
        case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
            client->failed = true;
            break;
        case LWS_CALLBACK_CLIENT_CLOSED:
            client->closed = true;
            break;
        case LWS_CALLBACK_CLIENT_RECEIVE:
            client->piece.append(static_cast<const char*>(in), length);
            // Both conditions are needed: the frame must be the last of its message, and no bytes
            // of that frame may be outstanding. A large frame can arrive over several callbacks.
            if (lws_is_final_fragment(session) && lws_remaining_packet_payload(session) == 0)
            {
                client->received.push_back(client->piece);
                client->piece.clear();
            }
            break;
        case LWS_CALLBACK_CLIENT_WRITEABLE:
            if (!client->outgoing.empty())
            {
                const std::string message = client->outgoing.front();
                client->outgoing.erase(client->outgoing.begin());
                // lws_write puts the frame header in front of the payload, so LWS_PRE bytes must
                // be free before the pointer it gets.
                std::vector<unsigned char> frame(LWS_PRE + message.size());
                std::memcpy(frame.data() + LWS_PRE, message.data(), message.size());
                if (lws_write(session, frame.data() + LWS_PRE, message.size(), LWS_WRITE_BINARY) <
                    int(message.size()))
                    return -1;
                // One message is written per callback; another callback is requested while
                // messages or the close remain.
                if (!client->outgoing.empty() || client->wantClose)
                    lws_callback_on_writable(session);
            }
            else if (client->wantClose)
            {
                // Sets the status for the close frame; returning -1 then makes the library close
                // the session. This is reached only once outgoing is empty, so queued messages go
                // first.
                lws_close_reason(session, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
                return -1;
            }
            break;
        default:
            break;
        }
    return lws_callback_http_dummy(session, reason, user, in, length);
}

struct PolledMessage
{
    TransportEventKind kind = kEventNone;
    uint16_t connection = 0;
    uint8_t channel = 0;
    std::string text;
};
} // namespace websocket_library_client_test

using namespace websocket_library_client_test;

TEST(WebSocketLibraryClient, HandshakesAndEchoesAMessageAndItsCloseIsReported)
{
    TransportManager manager;
    ConnectionProfile profile;
    HostLayout layout(profile, 4);
    ASSERT_EQ(manager.OpenWebSocketHost(layout, "127.0.0.1", 0), int32_t(kWebSocketHostId));
    WebSocketHost* host = manager.GetWebSocketHost();
    ASSERT_NE(host, nullptr);
    for (int i = 0; i < 300 && host->ListeningPort() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int port = host->ListeningPort();
    ASSERT_GT(port, 0);

    LibraryClient client;
    // The second entry stays all zero and marks the end of the list.
    lws_protocols protocols[2];
    std::memset(protocols, 0, sizeof(protocols));
    protocols[0].name = "gannet-transport";
    protocols[0].callback = ClientCallback;
    lws_context_creation_info info;
    std::memset(&info, 0, sizeof(info));
    // This context only connects out and opens no listening port.
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = protocols;
    info.gid = -1;
    info.uid = -1;
    info.user = &client;
    client.context = lws_create_context(&info);
    ASSERT_NE(client.context, nullptr);

    lws_client_connect_info connect;
    std::memset(&connect, 0, sizeof(connect));
    connect.context = client.context;
    connect.address = "127.0.0.1";
    connect.port = port;
    connect.path = "/";
    connect.host = "127.0.0.1";
    connect.origin = "127.0.0.1";
    connect.protocol = "gannet-transport";
    // The library stores the session here, which the test needs later to request a callback for
    // the close.
    connect.pwsi = &client.session;
    // The channel byte comes first, then the text. Queued before connecting, it leaves with the
    // first writeable callback.
    client.outgoing.push_back(std::string("\x05") + "echo me");
    ASSERT_NE(lws_client_connect_via_info(&connect), nullptr);

    // Both sides turn on this thread's loop: the client's service and the manager's polls.
    auto runUntil = [&](auto done, int timeoutMs, PolledMessage* seen) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done() && !client.failed && std::chrono::steady_clock::now() < until)
        {
            // The negative timeout keeps the library from waiting for network activity; the 1 ms
            // sleep below paces the loop instead.
            lws_service(client.context, -1);
            PolledMessage message;
            std::vector<char> buffer(256);
            uint32_t size = 0;
            uint8_t error = 0;
            int32_t hostId = -1;
            message.kind = manager.PollEvent(&hostId, &message.connection, &message.channel, buffer.data(),
                                             uint32_t(buffer.size()), &size, &error);
            if (message.kind == kEventDataReceived && error == kTransportOk)
                message.text.assign(buffer.data(), size);
            if (message.kind != kEventNone && seen && seen->kind == kEventNone)
                *seen = message;
            if (message.kind == kEventNone)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (seen && seen->kind != kEventNone && done())
                break;
        }
        return done();
    };

    PolledMessage opened;
    // The host may report the session before the client has read the handshake's answer.
    ASSERT_TRUE(runUntil([&] { return opened.kind != kEventNone && client.established; }, 5000, &opened));
    EXPECT_EQ(opened.kind, kEventConnectionOpened);
    const uint16_t id = opened.connection;
    ASSERT_NE(id, 0);

    PolledMessage data;
    ASSERT_TRUE(runUntil([&] { return data.kind != kEventNone; }, 5000, &data));
    EXPECT_EQ(data.kind, kEventDataReceived);
    EXPECT_EQ(data.connection, id);
    EXPECT_EQ(data.channel, 5);
    EXPECT_EQ(data.text, "echo me");

    uint8_t error = 0xff;
    ASSERT_TRUE(manager.QueueMessage(kWebSocketHostId, id, data.channel, data.text.data(),
                                     uint32_t(data.text.size()), &error));
    EXPECT_EQ(error, kTransportOk);
    // No event is expected while the echo travels back, so none is collected.
    ASSERT_TRUE(runUntil([&] { return !client.received.empty(); }, 5000, nullptr));
    // The client sees the raw payload, so the channel byte is still in front, whereas the poll
    // above had split it off.
    EXPECT_EQ(client.received[0], std::string("\x05") + "echo me");

    client.wantClose = true;
    // With nothing left to send, no writeable callback would come by itself and the close would
    // never start.
    lws_callback_on_writable(client.session);
    PolledMessage closed;
    // The client's own close ends once the host answered its close frame.
    ASSERT_TRUE(runUntil([&] { return closed.kind != kEventNone && client.closed; }, 5000, &closed));
    EXPECT_EQ(closed.kind, kEventConnectionClosed);
    EXPECT_EQ(closed.connection, id);
    EXPECT_EQ(host->SessionState(id), uint32_t(kStateFree));
    lws_context_destroy(client.context);
}
