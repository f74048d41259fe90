#pragma once

#include "network/peer/NetworkPeer.h"
#include "platform/network/ImpairedSocket.h"
#include "platform/network/UdpSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Keeps a copy of every datagram a peer sends and may drop some of them (the
// filter runs on the peer's network thread; the list has its own lock).
class RecordingSocket final : public DatagramSocket
{
public:
    using Filter = std::function<bool(const uint8_t* data, uint32_t size)>;
    explicit RecordingSocket(DatagramSocket* inner, Filter drop = nullptr) : m_Inner(inner), m_Drop(std::move(drop)) {}
    int SendTo(const void* data, uint32_t size, const NetAddress& to) override
    {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Sent.emplace_back(bytes, bytes + size);
        }
        if (m_Drop && m_Drop(bytes, size))
            return int(size);
        return m_Inner->SendTo(data, size, to);
    }
    int ReceiveFrom(void* buffer, uint32_t capacity, NetAddress& from) override
    {
        return m_Inner->ReceiveFrom(buffer, capacity, from);
    }
    bool Wait(int timeoutMs) override { return m_Inner->Wait(timeoutMs); }
    NetAddress GetBoundAddress() const override { return m_Inner->GetBoundAddress(); }
    int LastError() const override { return m_Inner->LastError(); }
    std::vector<std::vector<uint8_t>> Sent()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Sent;
    }

private:
    DatagramSocket* m_Inner;
    Filter m_Drop;
    std::mutex m_Mutex;
    std::vector<std::vector<uint8_t>> m_Sent;
};

// A key pair for the secure mode.
struct TestKeys
{
    uint8_t publicKey[32];
    uint8_t privateKey[32];
    TestKeys() { EXPECT_TRUE(NetworkPeer::GenerateSecurityKeys(publicKey, privateKey)); }
};

// Peers on loopback for the tests, each with the packets it received so far.
struct TestPeer
{
    NetworkPeer peer;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<SystemAddress> senders;
    std::unique_ptr<ImpairedSocket> impaired;
    Impairment impairment;

    // The impaired socket goes before the peer's members: stop the peer first.
    ~TestPeer() { peer.Shutdown(0); }

    uint16_t Port() const { return peer.GetInternalAddress().port; }
    SystemAddress Address() const { return SystemAddress::FromNet(MakeLoopbackAddress(Port())); }

    std::unique_ptr<RecordingSocket> recorder;

    // Records what the peer sends from its next start on, dropping what the filter says.
    void Record(RecordingSocket::Filter drop = nullptr)
    {
        recordFilter = std::move(drop);
        peer.SetDatagramSocketWrapper(
            [](DatagramSocket* inner, void* self) -> DatagramSocket* {
                TestPeer& test = *static_cast<TestPeer*>(self);
                test.recorder = std::make_unique<RecordingSocket>(inner, test.recordFilter);
                return test.recorder.get();
            },
            this);
    }
    RecordingSocket::Filter recordFilter;

    // Puts loss and reordering in front of the socket at the next start.
    void Impair(double loss, double reorder, uint32_t seed)
    {
        impairment.lossRate = loss;
        impairment.reorderRate = reorder;
        impairment.maxDelayMs = 5;
        impairment.seed = seed;
        peer.SetDatagramSocketWrapper(
            [](DatagramSocket* inner, void* self) -> DatagramSocket* {
                TestPeer& test = *static_cast<TestPeer*>(self);
                test.impaired = std::make_unique<ImpairedSocket>(inner, test.impairment);
                return test.impaired.get();
            },
            this);
    }

    void Drain(bool runRemoteCalls = false)
    {
        while (Packet* packet = runRemoteCalls ? peer.Receive() : peer.ReceiveIgnoreRemoteCalls())
        {
            packets.emplace_back(packet->data, packet->data + packet->length);
            senders.push_back(packet->systemAddress);
            peer.DeallocatePacket(packet);
        }
    }

    int Count(uint8_t id) const
    {
        int count = 0;
        for (const auto& packet : packets)
            count += !packet.empty() && packet[0] == id;
        return count;
    }
};

// Drains every peer until done() holds or the time runs out.
inline bool PumpUntil(std::vector<TestPeer*> peers, const std::function<bool()>& done, double seconds = 20.0)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;)
    {
        for (TestPeer* peer : peers)
            peer->Drain();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        SleepSeconds(0.001);
    }
}

// Connects client to server on loopback and waits for both sides to know.
inline bool ConnectPeers(TestPeer& client, TestPeer& server, const char* password = "")
{
    const int accepted = client.Count(kIdConnectionAccepted);
    const int incoming = server.Count(kIdNewIncomingConnection);
    if (!client.peer.Connect("127.0.0.1", server.Port(), password, uint32_t(std::strlen(password)), 12, 100))
        return false;
    return PumpUntil({&client, &server}, [&] {
        return client.Count(kIdConnectionAccepted) > accepted && server.Count(kIdNewIncomingConnection) > incoming;
    });
}

// Sends the client's connection to target enough datagrams, each in a pass of
// its own, that the receiver no longer counts it as new (id 1, which the
// receivers pass over).
inline void Establish(TestPeer& client, const SystemAddress& target)
{
    for (uint32_t i = 0; i < NetworkPeer::kNewConnectionDatagrams; ++i)
    {
        const uint8_t ping[1] = {kIdInternalPing};
        ASSERT_TRUE(client.peer.Send(ping, 1, Priority::Immediate, Reliability::Unreliable, 0, target, false));
        client.Drain();
    }
}

// The datagram layout as a remote system writes it, for tests that play a
// client by hand: the header of every datagram, connect requests and
// connected data.
constexpr uint8_t kTestDatagramVersion = 2;
enum TestDatagramKind : uint8_t
{
    kTestConnectRequest = 1,
    kTestConnectReply = 2,
    kTestConnectedData = 5,
    kTestConnectCookie = 7,
};
// Where a connect request keeps its cookie.
constexpr size_t kTestCookieOffset = 3 + 8 + 8 + 8 + 1;
constexpr size_t kTestCookieBytes = 16;

inline void BeginTestDatagram(BitStream& stream, uint8_t kind)
{
    stream.Write(uint8_t(0xA7));
    stream.Write(kTestDatagramVersion);
    stream.Write(kind);
}

inline std::vector<uint8_t> MakeConnectRequest(uint64_t guid, uint64_t session, const uint8_t* cookie,
                                               const std::string& password)
{
    BitStream stream;
    BeginTestDatagram(stream, kTestConnectRequest);
    stream.Write(guid);
    stream.Write(uint64_t(0));
    stream.Write(session);
    stream.Write(false);
    stream.Write(cookie != nullptr);
    stream.AlignWrite();
    if (cookie)
        stream.WriteBytes(cookie, kTestCookieBytes);
    stream.WriteLengthPrefixed(password.data(), uint32_t(password.size()));
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetBytesUsed());
}

struct TestMessage
{
    Reliability reliability = Reliability::Reliable;
    uint32_t number = 0;
    bool split = false;
    uint16_t splitId = 0;
    uint32_t splitIndex = 0;
    uint32_t splitCount = 0;
    std::vector<uint8_t> data;
};

inline std::vector<uint8_t> MakeDataDatagram(const std::vector<std::pair<uint32_t, uint32_t>>& acks,
                                             const std::vector<TestMessage>& messages)
{
    BitStream stream;
    BeginTestDatagram(stream, kTestConnectedData);
    stream.Write(uint16_t(acks.size()));
    for (const auto& [first, last] : acks)
    {
        stream.Write(first);
        stream.Write(last);
    }
    for (const TestMessage& message : messages)
    {
        stream.Write(uint8_t(uint8_t(message.reliability) | (message.split ? 0x08 : 0)));
        stream.Write(message.number);
        if (message.reliability != Reliability::Reliable)
        {
            stream.Write(uint8_t(0));
            stream.Write(uint32_t(0));
        }
        if (message.split)
        {
            stream.Write(message.splitId);
            stream.Write(message.splitIndex);
            stream.Write(message.splitCount);
        }
        stream.Write(uint16_t(message.data.size()));
        stream.WriteBytes(message.data.data(), uint32_t(message.data.size()));
    }
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetBytesUsed());
}

// A client played by hand over its own socket: it joins and then sends what
// a test makes, answering nothing.
struct RawClient
{
    UdpSocket socket;
    NetAddress server;
    uint64_t guid = 0x5EED0000u;
    uint64_t session = 0x0123456789ABCDEFull;

    // From 127.0.0.1 or, given, another loopback address such as "127.0.0.7".
    bool Open(uint16_t serverPort, const char* from = nullptr)
    {
        server = MakeLoopbackAddress(serverPort);
        NetAddress local = MakeLoopbackAddress(0);
        if (from && !AddressFromText(from, local))
            return false;
        local.port = 0;
        return socket.Open(local) == 0;
    }
    SystemAddress Address() const { return SystemAddress::FromNet(socket.GetBoundAddress()); }
    // The first reliable number the server expects from this client.
    uint32_t FirstNumber() const { return uint32_t(session); }
    // The server's first reliable number towards this client.
    uint32_t ServerFirstNumber() const { return uint32_t(session >> 32); }

    void Send(const std::vector<uint8_t>& datagram) { socket.SendTo(datagram.data(), uint32_t(datagram.size()), server); }

    // The next datagram of the kind from the server, skipping others.
    bool Await(uint8_t kind, std::vector<uint8_t>& datagram, double seconds = 5.0)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        uint8_t buffer[2048];
        while (std::chrono::steady_clock::now() < deadline)
        {
            socket.Wait(5);
            NetAddress from;
            const int received = socket.ReceiveFrom(buffer, sizeof buffer, from);
            if (received >= 3 && buffer[2] == kind)
            {
                datagram.assign(buffer, buffer + received);
                return true;
            }
        }
        return false;
    }

    // Asks without a cookie, echoes the one given and waits for the answer; its result byte.
    int Join(const std::string& password = "")
    {
        std::vector<uint8_t> answer;
        Send(MakeConnectRequest(guid, session, nullptr, password));
        if (!Await(kTestConnectCookie, answer) || answer.size() != 3 + 8 + kTestCookieBytes)
            return -1;
        Send(MakeConnectRequest(guid, session, answer.data() + 11, password));
        if (!Await(kTestConnectReply, answer) || answer.size() < 4)
            return -1;
        return answer[3];
    }
};
