/*
 * Both benchmarks drive the same blocking client, so the difference between their figures comes
 * from the server side. In the first, the timed thread plays client and application in turn: it
 * writes a frame, polls the manager until the message comes out, queues it back to the connection
 * and channel it came from, then blocks until the client has read the echo. In the second, the
 * timed thread is the client alone and a callback on the server's thread answers. The servers bind
 * to port 0 and report the port they got, so a server has to be listening before the client opens.
 */
#include "app/transport/TransportManager.h"
#include "app/transport/WebSocketHost.h"

#include <benchmark/benchmark.h>
#include <libwebsockets.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// The echo of one 64-byte message over loopback: a plain client sends one
// binary frame and waits for it to come back. Ours: the WebSocket host on the
// transport's network thread, the application polling and queuing the message
// back; the peer: a bare libwebsockets echo server on its own service thread.

namespace websocket_echo_bench
{
constexpr size_t kEchoSize = 64;

// Speaks just enough of the WebSocket protocol for one short message at a time over a blocking
// socket. Open has to succeed before Send and Receive, and the payload may be at most 125 bytes.
class EchoClient
{
public:
    ~EchoClient()
    {
        if (m_Socket >= 0)
            close(m_Socket);
    }
    bool Open(int port)
    {
        m_Socket = socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        // Without this, Nagle's algorithm may hold back a small write until earlier data is
        // acknowledged, and the benchmark would time that wait.
        setsockopt(m_Socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_Socket, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0)
            return false;
        const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                    "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
        send(m_Socket, request.data(), request.size(), MSG_NOSIGNAL);
        std::string answer;
        char chunk[512];
        // The answer may arrive in several pieces, so they are joined until the blank line that
        // ends the HTTP header. Bytes behind it in the same read are dropped with the string,
        // which suits a server that stays silent until the client's first frame.
        while (answer.find("\r\n\r\n") == std::string::npos)
        {
            const ssize_t got = recv(m_Socket, chunk, sizeof(chunk), 0);
            if (got <= 0)
                return false;
            answer.append(chunk, size_t(got));
        }
        // With start position 0, rfind can match at the very beginning and nowhere else, so this
        // is a prefix test for status 101, switching protocols.
        return answer.rfind("HTTP/1.1 101", 0) == 0;
    }
    void Send(const uint8_t* payload, size_t size)
    {
        // Two header bytes, four mask bytes and the payload. 125 is the longest length the 7-bit
        // field holds directly; 126 and 127 announce a longer length field. A 64-byte message
        // gives a second byte of 0x80 | 64 = 0xC0 and 70 bytes on the wire.
        uint8_t frame[2 + 4 + 125];
        // The final-fragment bit plus opcode 2, binary.
        frame[0] = 0x82;
        frame[1] = uint8_t(0x80 | size);
        // The protocol requires frames from a client to be masked. With this mask the payload
        // bytes 7, 7, 7, 7 travel as 6, 5, 4, 3, and the server's XOR restores them.
        const uint8_t mask[4] = {1, 2, 3, 4};
        std::memcpy(frame + 2, mask, 4);
        for (size_t i = 0; i < size; ++i)
            frame[6 + i] = payload[i] ^ mask[i % 4];
        send(m_Socket, frame, 6 + size, MSG_NOSIGNAL);
    }
    // The payload length of the next frame, 0 when the stream ended.
    size_t Receive()
    {
        uint8_t header[2];
        if (!ReadExactly(header, 2))
            return 0;
        // Drops the top bit, which is the mask flag. Frames from a server are not masked, so the
        // payload follows the two header bytes directly.
        const size_t length = header[1] & 0x7f;
        uint8_t payload[125];
        return ReadExactly(payload, length) ? length : 0;
    }

private:
    // TCP keeps no message borders and recv may return part of a frame, so this loops until size
    // bytes are in. A closed stream or an error gives false; size 0 succeeds without a read.
    bool ReadExactly(uint8_t* into, size_t size)
    {
        while (size)
        {
            const ssize_t got = recv(m_Socket, into, size, 0);
            if (got <= 0)
                return false;
            into += got;
            size -= size_t(got);
        }
        return true;
    }
    int m_Socket = -1;
};

// The peer: every message written back as it came, one service thread.
struct BareEchoServer
{
    // libwebsockets allocates one of these per connection, of the size given in
    // per_session_data_size. The LWS_PRE bytes ahead of the payload are room for lws_write to put
    // the frame header in place.
    struct Session
    {
        uint8_t frame[LWS_PRE + 256];
        size_t length;
    };

    static int Callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t length)
    {
        auto* session = static_cast<Session*>(user);
        switch (reason)
        {
        // The input is valid just during this callback and the write belongs in the writeable
        // callback, so the message is kept in the session meanwhile. There is one slot: the client
        // has to wait for its echo before sending again. Returning -1 closes the connection.
        case LWS_CALLBACK_RECEIVE:
            if (length > 256)
                return -1;
            std::memcpy(session->frame + LWS_PRE, in, length);
            session->length = length;
            lws_callback_on_writable(wsi);
            return 0;
        case LWS_CALLBACK_SERVER_WRITEABLE:
            lws_write(wsi, session->frame + LWS_PRE, session->length, LWS_WRITE_BINARY);
            return 0;
        default:
            return 0;
        }
    }

    bool Start()
    {
        lws_set_log_level(LLL_ERR, nullptr);
        // The second entry stays zeroed and ends the protocol list.
        std::memset(protocols, 0, sizeof(protocols));
        protocols[0].name = "echo";
        protocols[0].callback = Callback;
        protocols[0].per_session_data_size = sizeof(Session);
        lws_context_creation_info info;
        std::memset(&info, 0, sizeof(info));
        info.port = 0;
        info.iface = "127.0.0.1";
        info.protocols = protocols;
        info.gid = -1;
        info.uid = -1;
        context = lws_create_context(&info);
        if (!context)
            return false;
        // Asks for the port the system picked. The vhost that lws_create_context makes by itself
        // is named "default".
        port = lws_get_vhost_listen_port(lws_get_vhost_by_name(context, "default"));
        thread = std::thread([this] {
            while (!stop.load())
                lws_service(context, 0);
        });
        return true;
    }
    ~BareEchoServer()
    {
        // The order matters: the flag is set first so that the loop sees it once
        // lws_cancel_service wakes it, and the thread is joined before the context it uses is
        // destroyed. Without a context the thread was never started, so there is nothing to join.
        stop = true;
        if (context)
        {
            lws_cancel_service(context);
            thread.join();
            lws_context_destroy(context);
        }
    }

    lws_protocols protocols[2];
    lws_context* context = nullptr;
    int port = 0;
    std::atomic<bool> stop{false};
    std::thread thread;
};
} // namespace websocket_echo_bench

static void OursWebSocketEcho64(benchmark::State& state)
{
    using namespace websocket_echo_bench;
    TransportManager manager;
    ConnectionProfile profile;
    HostLayout layout(profile, 4);
    if (manager.OpenWebSocketHost(layout, "127.0.0.1", 0) != int32_t(kWebSocketHostId))
    {
        state.SkipWithError("no WebSocket host");
        return;
    }
    WebSocketHost* host = manager.GetWebSocketHost();
    while (host->ListeningPort() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EchoClient client;
    if (!client.Open(host->ListeningPort()))
    {
        state.SkipWithError("no session");
        return;
    }
    uint16_t id = 0;
    uint8_t error = 0;
    uint8_t buffer[256];
    uint32_t size = 0;
    int32_t hostId = 0;
    // Takes the connection event out of the queue before timing starts.
    while (manager.PollEvent(&hostId, &id, nullptr, buffer, sizeof(buffer), &size, &error) != kEventConnectionOpened)
        std::this_thread::yield();
    uint8_t payload[kEchoSize];
    std::memset(payload, 7, sizeof(payload));
    for (auto _ : state)
    {
        client.Send(payload, sizeof(payload));
        uint16_t from = 0;
        uint8_t channel = 0;
        // Spins without yielding. The poll fills in sender, channel and size, which are what the
        // answer below is addressed with.
        while (manager.PollEvent(&hostId, &from, &channel, buffer, sizeof(buffer), &size, &error) !=
               kEventDataReceived)
        {
        }
        manager.QueueMessage(kWebSocketHostId, from, channel, buffer, size, &error);
        benchmark::DoNotOptimize(client.Receive());
    }
}

static void PeerBareLibraryEcho64(benchmark::State& state)
{
    using namespace websocket_echo_bench;
    BareEchoServer server;
    // Declared after the server, so its socket is closed before the server is torn down.
    EchoClient client;
    if (!server.Start() || !client.Open(server.port))
    {
        state.SkipWithError("no echo server");
        return;
    }
    uint8_t payload[kEchoSize];
    std::memset(payload, 7, sizeof(payload));
    for (auto _ : state)
    {
        client.Send(payload, sizeof(payload));
        benchmark::DoNotOptimize(client.Receive());
    }
}

// Part of the work runs on another thread while this one blocks, so CPU time of the timed thread
// would leave it out.
BENCHMARK(OursWebSocketEcho64)->UseRealTime();
BENCHMARK(PeerBareLibraryEcho64)->UseRealTime();
