/*
 * Drives the WebSocket host through real loopback connections and checks what the manager reports
 * and what goes out on the wire. The fixture opens a host on a port picked by the kernel; a
 * hand-written client then connects, upgrades and exchanges frames, while the test thread polls
 * the manager for open, data and close events. An open has to be polled before messages to that
 * session are delivered, and a close has to be polled before its id is free again. Later tests do
 * without the fixture: they force session states, feed the frame reader piece by piece, or drive
 * the host purely by polling. Counts of live blocks, taken before and after, show that queued
 * messages are released.
 */
#include "app/transport/TransportConnection.h"
#include "app/transport/TransportManager.h"
#include "app/transport/TransportPacket.h"
#include "app/transport/TransportServices.h"
#include "app/transport/WebSocketHost.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
// A browser stand-in over a plain TCP socket: the upgrade handshake, then
// masked frames built by hand so that pieces, sizes and kinds are the test's.
class RawWebSocketClient
{
public:
    ~RawWebSocketClient()
    {
        if (m_Socket >= 0)
            close(m_Socket);
    }

    // Returns false when the connection is not accepted; the socket is kept in either case and
    // closed by the destructor or Shut.
    bool Connect(int port)
    {
        m_Socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return connect(m_Socket, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
    }

    // True once the server answered 101 with the accept value of the sample key.
    bool Handshake(bool withKey = true)
    {
        std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: gannet-transport\r\n";
        if (withKey)
            request += "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
        request += "\r\n";
        SendAll(request.data(), request.size());
        std::string answer;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        // Fill also returns true when its 50 ms pass without data, so a slow server is waited for
        // until the deadline; only an ended stream breaks the loop early.
        while (answer.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < until)
        {
            if (!Fill(50))
                break;
            // Rebuilt from all the bytes so far, because the blank line ending the header may be
            // split over two reads.
            answer.assign(m_Bytes.begin(), m_Bytes.end());
        }
        const size_t end = answer.find("\r\n\r\n");
        if (end == std::string::npos)
            return false;
        // Only the header and its four closing characters go. Frames that arrived in the same read
        // stay buffered for TakeFrame.
        m_Bytes.erase(m_Bytes.begin(), m_Bytes.begin() + long(end + 4));
        return answer.rfind("HTTP/1.1 101", 0) == 0 &&
               answer.find("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=") != std::string::npos;
    }

    // Builds one whole frame: first byte, length in the shortest of three forms, mask, masked
    // payload. Passing final = false leaves the message open, to be continued by frames with
    // opcode 0x0.
    void SendFrame(uint8_t opcode, const std::vector<uint8_t>& payload, bool final = true)
    {
        std::vector<uint8_t> frame;
        // The top bit marks the last frame of a message: a complete binary frame starts with 0x82,
        // an unfinished one with 0x02, a pong with 0x8A.
        frame.push_back(uint8_t((final ? 0x80 : 0) | opcode));
        const size_t n = payload.size();
        if (n < 126)
            frame.push_back(uint8_t(0x80 | n));
        else if (n < 65536)
        {
            // 126 announces a two-byte length, high byte first: 2000 bytes become 0x07 0xd0. The
            // 0x80 beside the length says that a mask follows, which the protocol demands of
            // clients.
            frame.push_back(0x80 | 126);
            frame.push_back(uint8_t(n >> 8));
            frame.push_back(uint8_t(n));
        }
        else
        {
            // 127 announces an eight-byte length, again high byte first.
            frame.push_back(0x80 | 127);
            for (int shift = 56; shift >= 0; shift -= 8)
                frame.push_back(uint8_t(uint64_t(n) >> shift));
        }
        const uint8_t mask[4] = {0x12, 0x34, 0x56, 0x78};
        frame.insert(frame.end(), mask, mask + 4);
        // The four mask bytes repeat over the payload, so byte 4 uses mask[0] again; a leading 'h'
        // (0x68) goes out as 0x68 ^ 0x12 = 0x7a.
        for (size_t i = 0; i < n; ++i)
            frame.push_back(payload[i] ^ mask[i % 4]);
        SendAll(frame.data(), frame.size());
    }

    // Puts the channel in front of the text as the transport expects it: channel 3 with "hello" is
    // a payload of six bytes, 03 first. An empty text still sends the channel byte.
    void SendBinary(uint8_t channel, const std::string& text)
    {
        std::vector<uint8_t> payload{channel};
        payload.insert(payload.end(), text.begin(), text.end());
        SendFrame(0x2, payload);
    }

    struct Frame
    {
        int opcode = -1; // -1: nothing within the time, -2: the server closed the stream
        std::vector<uint8_t> payload;
    };

    // Waits for one whole frame of any kind, control frames included.
    Frame ReadFrame(int timeoutMs = 3000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;)
        {
            Frame frame;
            // Buffered frames are taken before the closed flag is looked at, so what the server
            // sent ahead of its close is still returned and -2 comes last.
            if (TakeFrame(frame))
                return frame;
            if (m_Closed)
                return Frame{-2, {}};
            if (std::chrono::steady_clock::now() >= until)
                return Frame{};
            Fill(20);
        }
    }

    // The next data frame, answering pings on the way.
    Frame ReadDataFrame(int timeoutMs = 3000)
    {
        // The time limit applies to each frame, so every ping answered here starts it anew.
        for (;;)
        {
            Frame frame = ReadFrame(timeoutMs);
            if (frame.opcode == 0x9)
            {
                SendFrame(0xA, frame.payload);
                continue;
            }
            return frame;
        }
    }

    // Reads and drops whatever is still on its way until a close frame or the end of the stream
    // arrives; either counts as closed. The limit is per frame, not for the whole wait.
    bool Closed(int timeoutMs = 3000)
    {
        for (;;)
        {
            Frame frame = ReadFrame(timeoutMs);
            if (frame.opcode == -2 || frame.opcode == 0x8)
                return true;
            if (frame.opcode == -1)
                return false;
        }
    }

    // Ends the TCP stream without sending a close frame, like a browser that vanishes. The reset
    // to -1 keeps the destructor from closing the same descriptor twice.
    void Shut()
    {
        if (m_Socket >= 0)
            close(m_Socket);
        m_Socket = -1;
    }

private:
    // Loops because send may take only part of the data. A failure is not reported; a test sees it
    // through the answer or event that does not come.
    void SendAll(const void* data, size_t size)
    {
        const char* bytes = static_cast<const char*>(data);
        while (size)
        {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
            // SIGPIPE would end the whole test program.
            const ssize_t sent = send(m_Socket, bytes, size, MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            bytes += sent;
            size -= size_t(sent);
        }
    }

    // Appends at most one read to m_Bytes. False means that the stream ended or failed, while a
    // timeout returns true, so callers need a deadline of their own.
    bool Fill(int timeoutMs)
    {
        pollfd watch{m_Socket, POLLIN, 0};
        if (poll(&watch, 1, timeoutMs) <= 0)
            return true;
        uint8_t chunk[4096];
        const ssize_t got = recv(m_Socket, chunk, sizeof(chunk), 0);
        if (got <= 0)
        {
            m_Closed = true;
            return false;
        }
        m_Bytes.insert(m_Bytes.end(), chunk, chunk + got);
        return true;
    }

    // Takes one frame off the front of m_Bytes. While the frame is incomplete it returns false and
    // leaves both the buffer and the argument untouched, so it can be called again after each
    // read.
    bool TakeFrame(Frame& frame)
    {
        if (m_Bytes.size() < 2)
            return false;
        // The mask bit is cut off and no mask is looked for, since servers send their frames
        // unmasked.
        size_t length = m_Bytes[1] & 0x7f;
        size_t at = 2;
        if (length == 126)
        {
            if (m_Bytes.size() < 4)
                return false;
            // High byte first: 0x01 0x2c gives 1 * 256 + 44 = 300, and the payload then starts at
            // byte 4.
            length = size_t(m_Bytes[2]) << 8 | m_Bytes[3];
            at = 4;
        }
        else if (length == 127)
            return false; // the host sends nothing this long
        if (m_Bytes.size() < at + length)
            return false;
        frame.opcode = m_Bytes[0] & 0x0f;
        frame.payload.assign(m_Bytes.begin() + long(at), m_Bytes.begin() + long(at + length));
        // Bytes behind this frame already belong to the next one and stay.
        m_Bytes.erase(m_Bytes.begin(), m_Bytes.begin() + long(at + length));
        return true;
    }

    int m_Socket = -1;
    // Received but not yet consumed: first the upgrade answer, then frames. TakeFrame relies on it
    // starting at a frame boundary.
    std::vector<uint8_t> m_Bytes;
    bool m_Closed = false;
};

// What one poll returned. The defaults double as the answer for a wait that ran out: no event and
// connection 0, which is not a valid id.
struct PolledEvent
{
    TransportEventKind kind = kEventNone;
    int32_t host = -1;
    uint16_t connection = 0;
    uint8_t channel = 0;
    uint8_t error = 0;
    uint32_t size = 0;
    std::string text;
};

class WebSocketHostTest : public ::testing::Test
{
protected:
    // The receive buffer, pool sizes and timing have to be settled before this call, as they are
    // copied into the layout here. A failed ASSERT leaves only this helper, not the calling test.
    void OpenHost(uint16_t sessions, uint16_t poolA = 64, uint16_t poolB = 64, uint16_t receiveBuffer = 0)
    {
        ConnectionProfile profile;
        profile.WebSocketReceiveBuffer = receiveBuffer;
        profile.KeepAliveDelay = keepAliveDelay;
        profile.SilenceLimit = silenceLimit;
        HostLayout layout(profile, sessions);
        layout.poolSizeA = poolA;
        layout.poolSizeB = poolB;
        // Port 0 lets the kernel choose, so tests running side by side do not collide.
        ASSERT_EQ(manager.OpenWebSocketHost(layout, "127.0.0.1", 0), int32_t(kWebSocketHostId));
        host = manager.GetWebSocketHost();
        ASSERT_NE(host, nullptr);
        // The network thread opens the listening socket some time after the call above returned;
        // until then the port reads 0. The wait ends after about three seconds.
        for (int i = 0; i < 300 && host->ListeningPort() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        port = host->ListeningPort();
        ASSERT_GT(port, 0);
    }

    PolledEvent Poll(uint32_t bufferSize = 0x10000)
    {
        PolledEvent event;
        std::vector<char> buffer(bufferSize);
        event.kind = manager.PollEvent(&event.host, &event.connection, &event.channel, buffer.data(), bufferSize,
                                       &event.size, &event.error);
        // With any error the size may exceed the buffer: a message of 0xfff7 bytes polled with
        // room for 16 reports 0xfff7, and copying that many would read past the end.
        if (event.kind == kEventDataReceived && event.error == kTransportOk)
            event.text.assign(buffer.data(), event.size);
        return event;
    }

    // Events of other kinds met on the way are thrown away, so a test must wait for its events in
    // the order in which they occur. The pause is taken only when the queue is empty.
    PolledEvent WaitFor(TransportEventKind kind, int timeoutMs = 3000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < until)
        {
            PolledEvent event = Poll();
            if (event.kind == kind)
                return event;
            if (event.kind == kEventNone)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return PolledEvent{};
    }

    // Returns the id of the reported session, or 0 when no open event came. Being the poll that
    // reports the open, it also moves the session to Connected.
    uint16_t Open(RawWebSocketClient& client)
    {
        EXPECT_TRUE(client.Connect(port));
        EXPECT_TRUE(client.Handshake());
        const PolledEvent opened = WaitFor(kEventConnectionOpened);
        EXPECT_EQ(opened.host, int32_t(kWebSocketHostId));
        return opened.connection;
    }

    // Both are read by OpenHost; a test that wants other values sets them before that call.
    uint32_t keepAliveDelay = 10000;
    uint32_t silenceLimit = 60000;
    TransportManager manager;
    // Borrowed from the manager, which ends it in CloseHost; tests do not delete it.
    WebSocketHost* host = nullptr;
    int port = 0;
};

TEST_F(WebSocketHostTest, SessionCarriesChannelMessagesBothWaysAndReportsItsClose)
{
    OpenHost(4);
    RawWebSocketClient client;
    const uint16_t id = Open(client);
    ASSERT_NE(id, 0);
    EXPECT_EQ(host->SessionState(id), uint32_t(kStateConnected));

    client.SendFrame(0x2, {});     // empty: ignored
    client.SendBinary(7, "");      // the channel byte alone: an empty message
    client.SendBinary(3, "hello"); // channel 3
    // The first data event is already the one on channel 7, which shows that the frame without
    // even a channel byte produced no event.
    PolledEvent empty = WaitFor(kEventDataReceived);
    EXPECT_EQ(empty.connection, id);
    EXPECT_EQ(empty.channel, 7);
    EXPECT_EQ(empty.size, 0u);
    PolledEvent hello = WaitFor(kEventDataReceived);
    EXPECT_EQ(hello.channel, 3);
    EXPECT_EQ(hello.text, "hello");

    uint8_t error = 0xff;
    ASSERT_TRUE(manager.QueueMessage(kWebSocketHostId, id, 9, "back", 4, &error));
    EXPECT_EQ(error, kTransportOk);
    RawWebSocketClient::Frame frame = client.ReadDataFrame();
    ASSERT_EQ(frame.opcode, 0x2);
    // The literal is split because a hex escape takes in every hex digit that follows: the b, a
    // and c of "back" would otherwise become part of \x09.
    EXPECT_EQ(std::string(frame.payload.begin(), frame.payload.end()), std::string("\x09" "back"));

    client.Shut();
    PolledEvent closed = WaitFor(kEventConnectionClosed);
    EXPECT_EQ(closed.connection, id);
    EXPECT_EQ(closed.host, int32_t(kWebSocketHostId));
    // Polling the close event is what frees the id.
    EXPECT_EQ(host->SessionState(id), uint32_t(kStateFree));
}

TEST_F(WebSocketHostTest, CallsOnSessionsThatCannotTakeThemAreRefused)
{
    OpenHost(4);
    uint8_t error = 0;
    // Ids outside 1 … N touch nothing.
    for (uint16_t id : {uint16_t(0), uint16_t(5), uint16_t(0xffff)})
    {
        EXPECT_FALSE(manager.QueueMessage(kWebSocketHostId, id, 0, "x", 1, &error));
        EXPECT_EQ(error, kTransportInvalidConnection);
        EXPECT_FALSE(manager.CloseConnection(kWebSocketHostId, id, &error));
        EXPECT_EQ(error, kTransportInvalidConnection);
    }
    // Id 1 is in range but has no session, so the error is about the operation and not about the
    // connection.
    EXPECT_FALSE(manager.CloseConnection(kWebSocketHostId, 1, &error));
    EXPECT_EQ(error, kTransportInvalidOperation);
    // A second WebSocket host is refused; other calls do not take the WebSocket id.
    ConnectionProfile profile;
    HostLayout layout(profile, 4);
    EXPECT_EQ(manager.OpenWebSocketHost(layout, nullptr, 0), -1);
    EXPECT_EQ(manager.ConnectTo(kWebSocketHostId, "127.0.0.1", 1000, 0, &error), 0);
    EXPECT_EQ(error, kTransportInvalidHost);
}

TEST_F(WebSocketHostTest, AMessageBeforeTheOpenIsReportedIsDropped)
{
    OpenHost(4);
    RawWebSocketClient client;
    // Connects by hand instead of through Open, since Open polls the event and would thereby
    // report the session.
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(client.Handshake());
    // Wait for the session to exist without reporting it.
    for (int i = 0; i < 300 && host->SessionState(1) != kStateConnectedUnreported; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(host->SessionState(1), uint32_t(kStateConnectedUnreported));
    uint8_t error = 0xff;
    EXPECT_TRUE(manager.QueueMessage(kWebSocketHostId, 1, 0, "early", 5, &error));
    EXPECT_EQ(error, kTransportOk);
    // An empty outgoing pool means that the network thread has dealt with "early" while the open
    // was still unreported. Polling sooner could let the message go out after all.
    for (int i = 0; i < 300 && host->OutgoingPool().Count() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(WaitFor(kEventConnectionOpened).connection, 1);
    ASSERT_TRUE(manager.QueueMessage(kWebSocketHostId, 1, 0, "late", 4, &error));
    // The first data frame to arrive is "late", so "early" was accepted and then dropped. The
    // comparison skips the channel byte.
    RawWebSocketClient::Frame frame = client.ReadDataFrame();
    EXPECT_EQ(std::string(frame.payload.begin() + 1, frame.payload.end()), "late");
}

TEST_F(WebSocketHostTest, FourIdsHoldThreeSessionsAndAFourthWaitsForAReportedClose)
{
    OpenHost(4);
    RawWebSocketClient clients[3];
    std::vector<uint16_t> ids;
    for (RawWebSocketClient& client : clients)
        ids.push_back(Open(client));
    EXPECT_EQ(ids, (std::vector<uint16_t>{1, 2, 3}));

    RawWebSocketClient refused;
    ASSERT_TRUE(refused.Connect(port));
    // The result is left unchecked on purpose: what counts is that the connection ends, whether or
    // not an upgrade answer came first.
    refused.Handshake();
    EXPECT_TRUE(refused.Closed());
    // The refused client never became a session, so neither an open nor a close is reported for
    // it.
    EXPECT_EQ(Poll().kind, kEventNone);

    clients[1].Shut();
    // Waiting for this event is necessary: id 2 can be given out again only after its close was
    // polled.
    EXPECT_EQ(WaitFor(kEventConnectionClosed).connection, 2);
    RawWebSocketClient again;
    EXPECT_NE(Open(again), 0);
}

TEST_F(WebSocketHostTest, QueuedMessagesAreWrittenBeforeARequestedClose)
{
    OpenHost(4);
    RawWebSocketClient client;
    const uint16_t id = Open(client);
    uint8_t error = 0;
    for (const char* text : {"one", "two", "three"})
        ASSERT_TRUE(manager.QueueMessage(kWebSocketHostId, id, 1, text, uint32_t(std::strlen(text)), &error));
    // The close is requested while the three messages may still be queued. It must take its place
    // behind them, so the client reads all three in order before the end.
    ASSERT_TRUE(manager.CloseConnection(kWebSocketHostId, id, &error));
    EXPECT_EQ(error, kTransportOk);
    for (const char* text : {"one", "two", "three"})
    {
        RawWebSocketClient::Frame frame = client.ReadDataFrame();
        ASSERT_EQ(frame.opcode, 0x2);
        EXPECT_EQ(std::string(frame.payload.begin() + 1, frame.payload.end()), text);
    }
    EXPECT_TRUE(client.Closed());
    EXPECT_EQ(WaitFor(kEventConnectionClosed).connection, id);
    // A close request on the closing or closed session is not Connected any more.
    EXPECT_FALSE(manager.CloseConnection(kWebSocketHostId, id, &error));
    EXPECT_EQ(error, kTransportInvalidOperation);
}

TEST_F(WebSocketHostTest, PiecesOfOneMessageAreJoinedAndOversizedMessagesCloseTheSession)
{
    // A 512-byte receive buffer makes the 2001-byte payload below reach the host in several
    // pieces.
    OpenHost(4, 64, 64, 512);
    RawWebSocketClient client;
    const uint16_t id = Open(client);
    // A frame longer than the receive buffer, and a message in continuation frames.
    std::string big(2000, 'b');
    client.SendBinary(5, big);
    // Only the first frame carries the channel byte. The three payloads {6, a, b}, {c, d} and {e}
    // therefore give channel 6 and the text "abcde".
    client.SendFrame(0x2, {6, 'a', 'b'}, false);
    client.SendFrame(0x0, {'c', 'd'}, false);
    client.SendFrame(0x0, {'e'}, true);
    PolledEvent first = WaitFor(kEventDataReceived);
    EXPECT_EQ(first.channel, 5);
    EXPECT_EQ(first.size, 2000u);
    PolledEvent joined = WaitFor(kEventDataReceived);
    EXPECT_EQ(joined.channel, 6);
    EXPECT_EQ(joined.text, "abcde");
    // Control frames between the pieces do not break them.
    client.SendFrame(0x2, {2, 'x'}, false);
    // A ping may stand between the frames of one message; its 'p' must not end up in the text.
    client.SendFrame(0x9, {'p'});
    client.SendFrame(0x0, {'y'}, true);
    EXPECT_EQ(WaitFor(kEventDataReceived).text, "xy");

    // Above the transport's largest message (0xfff7 bytes and the channel byte).
    client.SendFrame(0x2, std::vector<uint8_t>(0xfff9, 1));
    EXPECT_TRUE(client.Closed());
    EXPECT_EQ(WaitFor(kEventConnectionClosed).connection, id);

    RawWebSocketClient largest;
    const uint16_t second = Open(largest);
    // One byte less: the channel byte and 0xfff7 bytes of message, the largest that passes.
    largest.SendFrame(0x2, std::vector<uint8_t>(0xfff8, 1));
    PolledEvent fits;
    for (int i = 0; i < 300 && fits.kind != kEventDataReceived; ++i)
    {
        // A buffer of 16 bytes is far too small. The poll reports the size needed and leaves the
        // message queued, so it can be fetched with a larger buffer.
        fits = Poll(16);
        if (fits.kind == kEventNone)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(fits.connection, 0); // too large for the buffer: not taken yet
    EXPECT_EQ(fits.error, kTransportMessageTooLarge);
    EXPECT_EQ(fits.size, 0xfff7u);
    std::vector<uint8_t> whole(0xfff7);
    uint16_t from = 0;
    uint8_t error = 0;
    uint32_t size = 0;
    int32_t hostId = 0;
    // Second attempt with a buffer of the exact size; the channel is not asked for and its pointer
    // is null.
    EXPECT_EQ(manager.PollEvent(&hostId, &from, nullptr, whole.data(), uint32_t(whole.size()), &size, &error),
              kEventDataReceived);
    EXPECT_EQ(from, second);
    EXPECT_EQ(error, kTransportOk);
    // The buffer started as zeros, so a 1 in the last place shows that the message was copied to
    // its end.
    EXPECT_EQ(whole.back(), 1);
}

TEST_F(WebSocketHostTest, AnUpgradeWithoutItsKeyIsRefused)
{
    OpenHost(4);
    RawWebSocketClient client;
    ASSERT_TRUE(client.Connect(port));
    EXPECT_FALSE(client.Handshake(false));
    // Gives the network thread time to report a session, so that the empty poll below means
    // something.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Poll().kind, kEventNone);
}

TEST_F(WebSocketHostTest, ABusyPortFailsTheStart)
{
    const int blocker = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&at), sizeof(at)), 0);
    ASSERT_EQ(listen(blocker, 1), 0);
    socklen_t length = sizeof(at);
    // The blocker was bound to port 0; this reads back the port that the kernel assigned to it.
    getsockname(blocker, reinterpret_cast<sockaddr*>(&at), &length);
    ConnectionProfile profile;
    HostLayout layout(profile, 4);
    EXPECT_EQ(manager.OpenWebSocketHost(layout, "127.0.0.1", ntohs(at.sin_port)), -1);
    EXPECT_EQ(manager.GetWebSocketHost(), nullptr);
    close(blocker);
}

// The host's time in the keep-alive test. The network thread reads it while the test thread moves
// it forward, hence the atomic.
std::atomic<uint32_t> g_WebSocketTestNow{0};
uint32_t ReadWebSocketTestClock()
{
    return g_WebSocketTestNow.load();
}

TEST_F(WebSocketHostTest, QuietSessionsArePingedAndSilentOnesClosed)
{
    // Set before OpenHost, which copies both values into the profile.
    keepAliveDelay = 100;
    silenceLimit = 400;
    OpenHost(4);
    // Nine slots of 50 ms span 450 ms, enough to hold a deadline 400 ms ahead.
    EXPECT_EQ(host->Wheel().SlotDuration(), 50u);
    EXPECT_EQ(host->Wheel().SlotCount(), 9u);
    // Starts at the real time, so that sessions and timers see no jump when the clock is
    // exchanged.
    g_WebSocketTestNow = GetTransportClock();
    host->SetClock(ReadWebSocketTestClock);
    // Moves the clock in steps of 10 ms with a short real pause after each, so the network thread
    // gets to run at the times in between. advance(100) makes ten steps.
    auto advance = [&](uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 10)
        {
            g_WebSocketTestNow += 10;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    };

    RawWebSocketClient answering;
    RawWebSocketClient silent;
    const uint16_t live = Open(answering);
    const uint16_t quiet = Open(silent);
    int pings = 0;
    // Eight rounds are 800 ms of host time, twice the silence limit. A session that does not
    // answer must be closed within them, and one that does must survive.
    for (int round = 0; round < 8; ++round)
    {
        advance(100);
        // ReadFrame and not ReadDataFrame, which would answer the pings itself and leave nothing
        // to count.
        RawWebSocketClient::Frame frame = answering.ReadFrame(200);
        if (frame.opcode == 0x9)
        {
            EXPECT_EQ(frame.payload.size(), kWebSocketKeepAliveLength);
            answering.SendFrame(0xA, frame.payload);
            ++pings;
        }
    }
    EXPECT_GE(pings, 3);
    EXPECT_EQ(host->SessionState(live), uint32_t(kStateConnected));
    // The silent client has read nothing so far; Closed skips the pings waiting in its socket
    // before it finds the end.
    EXPECT_TRUE(silent.Closed(1000));
    EXPECT_EQ(WaitFor(kEventConnectionClosed).connection, quiet);
}

TEST_F(WebSocketHostTest, ClosingTheHostReleasesEveryQueuedMessage)
{
    // Taken before the host exists, so everything the host allocates has to be gone again for the
    // final comparison.
    const int64_t blocksBefore = TransportLiveBlocks();
    OpenHost(4);
    RawWebSocketClient client;
    const uint16_t id = Open(client);
    uint8_t error = 0;
    for (int i = 0; i < 20; ++i)
        manager.QueueMessage(kWebSocketHostId, id, 1, "queued", 6, &error);
    for (int i = 0; i < 20; ++i)
        client.SendBinary(1, "waiting");
    // Waits without polling until all 20 messages sit in the incoming pool, since a poll would
    // take one out. Closing then finds messages that were never delivered.
    for (int i = 0; i < 300 && host->IncomingPool().Count() < 20; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(manager.CloseHost(kWebSocketHostId));
    EXPECT_EQ(manager.GetWebSocketHost(), nullptr);
    EXPECT_EQ(Poll().kind, kEventNone);
    EXPECT_EQ(TransportLiveBlocks(), blocksBefore);
    EXPECT_TRUE(client.Closed());
}

// Without a network thread the queue keeps what is queued until a poll drives a pass.
TEST(WebSocketHostPools, AFullOutgoingPoolRefusesMessagesAndCloses)
{
    TransportOptions options;
    options.threadingMode = 2;
    TransportManager manager(options);
    ConnectionProfile profile;
    HostLayout layout(profile, 4);
    // Room for two outgoing entries. A close request needs an entry as well, so with "a" and "b"
    // queued it is refused just like the third message.
    layout.poolSizeB = 2;
    ASSERT_EQ(manager.OpenWebSocketHost(layout, "127.0.0.1", 0), int32_t(kWebSocketHostId));
    WebSocketHost& host = *manager.GetWebSocketHost();
    // No client is connected; the state is set by hand so that QueueMessage accepts the id.
    host.Session(1).state.store(kStateConnected);
    uint8_t error = 0;
    EXPECT_TRUE(manager.QueueMessage(kWebSocketHostId, 1, 0, "a", 1, &error));
    EXPECT_TRUE(manager.QueueMessage(kWebSocketHostId, 1, 0, "b", 1, &error));
    EXPECT_FALSE(manager.QueueMessage(kWebSocketHostId, 1, 0, "c", 1, &error));
    EXPECT_EQ(error, kTransportOutOfResources);
    EXPECT_FALSE(manager.CloseConnection(kWebSocketHostId, 1, &error));
    EXPECT_EQ(error, kTransportOutOfResources);
    // The refused close left the session as it was, so the caller can try again later.
    EXPECT_EQ(host.SessionState(1), uint32_t(kStateConnected));
    // The forced state has no connection behind it and is taken back before the host closes.
    host.Session(1).state.store(kStateFree);
    EXPECT_TRUE(manager.CloseHost(kWebSocketHostId));
}

// The frame reader on its own: pieces, states and the pools.
TEST(WebSocketFrameReader, PiecesAreJoinedPerStateAndNothingLeaks)
{
    // The inner block ends with the host deleted, so the count after it sees only what was left
    // behind.
    const int64_t blocksBefore = TransportLiveBlocks();
    {
        auto* host = new WebSocketHost(HostLayout(ConnectionProfile(), 4));
        ASSERT_TRUE(host->Start("127.0.0.1", 0));
        // One message fed in pieces to a session in the given state, the last piece marked as
        // final, and whether a poll should then deliver it.
        struct Case
        {
            uint32_t state;
            std::vector<std::string> pieces;
            bool delivered;
            uint8_t channel;
            std::string message;
        };
        // The first byte that arrives is the channel, however many empty pieces precede it: "",
        // 02, "", "z" is channel 2 with "z". Only the two connected states deliver.
        const Case cases[] = {
            {kStateConnected, {"\x04" "abc"}, true, 4, "abc"},
            {kStateConnected, {"\x04", "ab", "c"}, true, 4, "abc"},
            {kStateConnected, {"", "\x02", "", "z"}, true, 2, "z"},
            {kStateConnectedUnreported, {"\x01" "q"}, true, 1, "q"},
            {kStateConnected, {""}, false, 0, ""},
            {kStateDisconnecting, {"\x01" "q"}, false, 0, ""},
            {kStateDisconnectedUnreported, {"\x01", "q"}, false, 0, ""},
            {kStateFree, {"\x01" "q"}, false, 0, ""},
        };
        for (const Case& c : cases)
        {
            WebSocketConnection& session = host->Session(1);
            session.state.store(c.state);
            // ReceivePiece returns true for dropped messages too; false is kept for those that are
            // too long.
            for (size_t i = 0; i < c.pieces.size(); ++i)
                EXPECT_TRUE(host->ReceivePiece(session, reinterpret_cast<const uint8_t*>(c.pieces[i].data()),
                                               uint32_t(c.pieces[i].size()), i + 1 == c.pieces.size()));
            char buffer[16];
            uint16_t id = 0;
            uint8_t channel = 0;
            uint32_t size = 0;
            uint8_t error = 0;
            const TransportEventKind kind = host->PollEvent(&id, &channel, buffer, sizeof(buffer), &size, &error);
            EXPECT_EQ(kind == kEventDataReceived, c.delivered) << c.state;
            if (c.delivered)
            {
                EXPECT_EQ(channel, c.channel);
                EXPECT_EQ(std::string(buffer, size), c.message);
            }
            // Delivered or dropped, no entry may remain, or the next case would poll the message
            // of this one.
            EXPECT_EQ(host->IncomingPool().Count(), 0u);
        }
        // Too long in pieces: refused, and the next message starts afresh.
        WebSocketConnection& session = host->Session(1);
        session.state.store(kStateConnected);
        // One piece of 0x8000 bytes fits; two make 0x10000, above the limit of 0xfff8 with the
        // channel byte, so the second call is the one refused.
        std::vector<uint8_t> piece(0x8000, 3);
        LogCapture log;
        EXPECT_TRUE(host->ReceivePiece(session, piece.data(), uint32_t(piece.size()), false));
        EXPECT_FALSE(host->ReceivePiece(session, piece.data(), uint32_t(piece.size()), true));
        EXPECT_FALSE(LogCapture::Records().empty());
        session.state.store(kStateFree);
        delete host;
    }
    EXPECT_EQ(TransportLiveBlocks(), blocksBefore);
}
} // namespace

namespace
{
// A listening socket on a port of the kernel's choice; the port stays taken while it lives.
struct PortBlocker
{
    PortBlocker()
    {
        handle = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // port is still 0 here, which asks the kernel for a free one; getsockname then fills in
        // the real number.
        at.sin_port = htons(port);
        bind(handle, reinterpret_cast<sockaddr*>(&at), sizeof(at));
        listen(handle, 1);
        socklen_t length = sizeof(at);
        getsockname(handle, reinterpret_cast<sockaddr*>(&at), &length);
        port = ntohs(at.sin_port);
    }
    // Takes one particular port and records in bound whether that worked, so the test can stop if
    // another process was faster.
    explicit PortBlocker(uint16_t taken) : port(taken)
    {
        handle = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        at.sin_port = htons(port);
        bound = bind(handle, reinterpret_cast<sockaddr*>(&at), sizeof(at)) == 0 && listen(handle, 1) == 0;
    }
    ~PortBlocker() { Release(); }
    // May be called more than once: the handle becomes -1, so the destructor does nothing after an
    // explicit release.
    void Release()
    {
        if (handle >= 0)
            close(handle);
        handle = -1;
    }
    int handle = -1;
    uint16_t port = 0;
    bool bound = true;
};

// The port is free at the start's test and taken when the network thread opens
// it for good: logged once, tried again once a second, served once it is free.
TEST(WebSocketHostOpening, AFailedOpenIsLoggedOnceAndRetriedEverySecond)
{
    TransportOptions options;
    // In this mode the host makes its passes inside PollEvent, so the test decides when the port
    // is opened.
    options.threadingMode = 2;
    TransportManager manager(options);
    ConnectionProfile profile;
    HostLayout layout(profile, 4);
    uint16_t port = 0;
    {
        // Lives only for this block: it finds a port number and gives the port up again, so the
        // check made at the start succeeds.
        PortBlocker probe;
        port = probe.port;
    }
    ASSERT_EQ(manager.OpenWebSocketHost(layout, "127.0.0.1", port), int32_t(kWebSocketHostId));
    // Has to come after the start and before the first poll, because that poll is the first to
    // open the port for good.
    PortBlocker taken(port);
    ASSERT_TRUE(taken.bound);
    auto failures = [] {
        int count = 0;
        for (const LogCapture::Record& record : LogCapture::Records())
            count += record.message.find("could not open its context") != std::string::npos;
        return count;
    };
    {
        LogCapture log;
        // Five polls in quick succession stay within one second, so they yield a single message.
        // The null pointers show that a poll can drive the host without taking any results.
        for (int i = 0; i < 5; ++i)
            manager.PollEvent(nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
        EXPECT_EQ(failures(), 1);
    }
    EXPECT_EQ(manager.GetWebSocketHost()->ListeningPort(), 0);
    taken.Release();
    // A little over the one-second retry interval, so the next poll is allowed to try again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    manager.PollEvent(nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(manager.GetWebSocketHost()->ListeningPort(), int32_t(port));
    EXPECT_TRUE(manager.CloseHost(kWebSocketHostId));
}
} // namespace
