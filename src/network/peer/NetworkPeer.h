#pragma once

#include "core/containers/String.h"
#include "core/containers/StringArray.h"
#include "core/sync/CriticalSection.h"
#include "core/threads/Thread.h"
#include "network/peer/BitStream.h"
#include "network/peer/PeerTypes.h"
#include "platform/network/DatagramSocket.h"
#include "platform/network/UdpSocket.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

template <class T>
using PeerAllocator = StandardAllocator<T, kNetworkPeerCategory>;
template <class T>
using PeerVector = std::vector<T, PeerAllocator<T>>;

// One message delivered by the peer; its first byte is the message id. Freed
// with NetworkPeer::DeallocatePacket.
struct Packet
{
    SystemAddress systemAddress;
    PeerGuid guid;
    uint32_t length = 0;
    uint32_t bitSize = 0;
    uint8_t* data = nullptr;
};

class NetworkPeer;

// What a remote call's handler is given: the call's data, its length in bits
// and who sent it.
struct RemoteCallParameters
{
    const char* name;
    const uint8_t* input;
    uint32_t numberOfBitsOfData;
    SystemAddress sender;
    NetworkPeer* peer;
    // The sender's time stamp in this peer's clock, when the call carried one.
    bool hasTimestamp = false;
    uint64_t timestamp = 0;
};
using RemoteCallHandler = void (*)(RemoteCallParameters* parameters);

// A service attached to a peer (punch-through, host look-up, type detection):
// it sees every packet before the caller and may keep it.
class PeerPlugin
{
public:
    virtual ~PeerPlugin() = default;
    virtual void OnAttach(NetworkPeer& peer) { (void)peer; }
    virtual void OnDetach(NetworkPeer& peer) { (void)peer; }
    // Runs on the caller's thread at every receive call.
    virtual void Update(NetworkPeer& peer) { (void)peer; }
    // True: the plug-in consumed the packet (it is freed and not handed on).
    virtual bool OnReceive(NetworkPeer& peer, Packet& packet)
    {
        (void)peer;
        (void)packet;
        return false;
    }
    virtual void OnClosedConnection(NetworkPeer& peer, const SystemAddress& address)
    {
        (void)peer;
        (void)address;
    }
};

// Puts a socket wrapper (loss, reordering) in front of the peer's socket when it
// starts. The wrapper belongs to whoever made it and outlives the peer's run.
using DatagramSocketWrapper = DatagramSocket* (*)(DatagramSocket* inner, void* userData);

// The reliable-UDP peer: connection slots, connects with password and
// attempts, five reliabilities with priorities and ordering channels, split
// messages, acknowledgements and resends, unconnected pings, timestamps and
// remote calls by name. One network thread per started peer does all socket
// work; every public operation may be called from one other thread.
class NetworkPeer
{
public:
    static constexpr uint32_t kDefaultTimeoutMs = 10000;
    // Datagram size: messages larger than fits are split.
    static constexpr uint32_t kMaximumDatagramSize = 1400;
    // The largest message Send takes. It is also the budget of what a
    // receiver holds for later per connection (unfinished split messages and
    // ordered messages waiting for one before them, together): a reliable
    // message past it is neither acknowledged nor kept, so that its sender
    // sends it again.
    static constexpr uint32_t kMaximumMessageBytes = 4u << 20;
    // An incoming connection that is still new (it has sent fewer datagrams
    // than kNewConnectionDatagrams since it was accepted) is dropped after
    // this long without one (or the connection's time-out, if shorter).
    static constexpr uint32_t kHalfOpenTimeoutMs = 3000;
    static constexpr uint32_t kNewConnectionDatagrams = 8;
    // Incoming connections that one source network (the addresses that share
    // their first 24 bits) may hold at once, unless set otherwise.
    static constexpr uint16_t kDefaultIncomingPerNetwork = 4;
    // An unfinished split message that gained no piece for this long is dropped.
    static constexpr uint32_t kSplitStallMs = 5000;
    // A connection whose ordered messages waited this long for the one
    // missing before them is closed.
    static constexpr uint32_t kOrderStallMs = 5000;

    NetworkPeer();
    ~NetworkPeer();
    NetworkPeer(const NetworkPeer&) = delete;
    NetworkPeer& operator=(const NetworkPeer&) = delete;

    // maxConnections slots, the network thread sleeping threadSleepMs between
    // passes, one socket on port (0 = any) of the local address (null = any).
    bool Startup(uint16_t maxConnections, int threadSleepMs, uint16_t port, const char* bindAddress = nullptr);
    bool IsActive() const { return m_Active.load(std::memory_order_acquire); }
    // Sends the disconnection notice to every connection and waits up to
    // blockMs for it to be acknowledged, then stops the thread and the socket.
    void Shutdown(uint32_t blockMs, uint8_t orderingChannel = 0, Priority priority = Priority::Low);

    void SetMaximumIncomingConnections(uint16_t count);
    uint16_t GetMaximumIncomingConnections() const;
    // The bound on incoming connections from one source network; 0 lifts it.
    // A request past it, or past the bound of all, takes the place of the
    // youngest connection still new (of its own network, when that is full).
    void SetMaximumIncomingPerNetwork(uint16_t count);
    uint16_t GetMaximumIncomingPerNetwork() const;
    uint16_t GetMaximumNumberOfPeers() const;
    void SetIncomingPassword(const char* password, uint32_t length);
    // Copies at most length bytes and sets length to the password's length.
    void GetIncomingPassword(char* password, uint32_t& length) const;

    // Starts connecting (the answer arrives as a packet: 14 accepted, 15 no
    // answer after every attempt, 16 already connected, 18 full, 23 wrong
    // password). False when the peer is stopped, the host cannot be found or
    // a connect to it is already under way.
    bool Connect(const char* host, uint16_t port, const char* password, uint32_t passwordLength,
                 uint32_t attempts = 12, uint32_t intervalMs = 500);
    void CloseConnection(const SystemAddress& target, bool sendNotification, uint8_t orderingChannel = 0);
    // With includeDisconnecting, a connection whose close is still under way counts.
    bool IsConnected(const SystemAddress& target, bool includeDisconnecting = false) const;
    uint16_t NumberOfConnections() const;
    // Addresses of the connected systems, in slot order.
    PeerVector<SystemAddress> GetConnectionList() const;

    // To one connected system or, with broadcast, to all except target.
    bool Send(const uint8_t* data, uint32_t length, Priority priority, Reliability reliability,
              uint8_t orderingChannel, const SystemAddress& target, bool broadcast);
    bool Send(const BitStream& stream, Priority priority, Reliability reliability, uint8_t orderingChannel,
              const SystemAddress& target, bool broadcast)
    {
        return Send(stream.GetData(), stream.GetBytesUsed(), priority, reliability, orderingChannel, target, broadcast);
    }

    // The next packet, or null. Remote calls (id 11) run here and are not returned.
    Packet* Receive();
    // The same, but remote calls are returned to the caller like other packets.
    Packet* ReceiveIgnoreRemoteCalls();
    void DeallocatePacket(Packet* packet);

    // An unconnected ping; a started peer at the target answers with id 28
    // and the time the ping left.
    bool Ping(const char* host, uint16_t port, bool onlyReplyOnAcceptingConnections);
    void SetOfflinePingAnswerOnlyWhenAccepting(bool value);

    // Remote calls by name.
    void RegisterRemoteCall(const char* name, RemoteCallHandler handler);
    void UnregisterRemoteCall(const char* name);
    // Sends id 11, the compressed name, the 32-bit bit count and the bits; with
    // a timestamp, id 27 and the time go before it. With relayPrefix the
    // message goes first the id and the final target's address (the target
    // given is the relay).
    bool RemoteCall(const char* name, const uint8_t* data, uint32_t bitLength, Priority priority,
                    Reliability reliability, uint8_t orderingChannel, const SystemAddress& target, bool broadcast,
                    uint8_t relayPrefix = 0, const SystemAddress& relayTarget = kUnassignedSystemAddress,
                    const uint64_t* timestamp = nullptr);
    // Runs the remote call in a packet (from its id 11 on, or from the id 27
    // of its timestamp); false when it is malformed or its name is not registered.
    bool HandleRemoteCallPacket(const uint8_t* data, uint32_t length, const SystemAddress& sender);

    // Secure connections: X25519 key agreement against the server's key, keys
    // by HKDF, every datagram sealed with an AEAD cipher and checked against
    // replays. A server gives its key pair, a client the server's public key;
    // a client whose key does not match the server's gets id 21. Refused
    // while the peer is active.
    bool InitializeSecurity(const uint8_t* publicKey, const uint8_t* privateKey);
    void DisableSecurity();
    bool IsSecurityEnabled() const;
    static bool GenerateSecurityKeys(uint8_t publicKey[32], uint8_t privateKey[32]);

    PeerGuid GetGuid() const { return m_Guid; }
    PeerGuid GetGuidFromAddress(const SystemAddress& address) const;
    SystemAddress GetInternalAddress() const;
    // This peer's address as the target saw it (unassigned before it answered).
    SystemAddress GetExternalAddress(const SystemAddress& target = kUnassignedSystemAddress) const;
    // Silence after which a connection counts as lost (id 20).
    void SetTimeoutTime(uint32_t timeoutMs, const SystemAddress& target = kUnassignedSystemAddress);
    // Keep-alive pings on idle connections (on by default; they also measure
    // the clock difference for timestamps).
    void SetOccasionalPing(bool enabled) { m_OccasionalPing.store(enabled); }
    int GetAveragePing(const SystemAddress& target) const;

    // The peer's 64-bit millisecond clock.
    uint64_t GetTime() const;
    // Moves this peer's clock (tests of timestamps between peers of one process).
    void SetClockOffset(int64_t milliseconds) { m_ClockOffset.store(milliseconds); }

    void AttachPlugin(PeerPlugin* plugin);
    void DetachPlugin(PeerPlugin* plugin);
    // A plug-in's own event, delivered to the caller like a received packet
    // (from a plug-in's Update it arrives in the same receive call).
    void PushPluginPacket(const uint8_t* data, uint32_t length, const SystemAddress& from);

    // Takes effect at the next Startup.
    void SetDatagramSocketWrapper(DatagramSocketWrapper wrapper, void* userData);

    // Counts for tests and benchmarks.
    uint64_t GetResendCount() const { return m_Resends.load(); }
    uint64_t GetMalformedDatagramCount() const { return m_Malformed.load(); }
    // Bytes held for the target's unfinished split messages (pieces and their
    // bookkeeping), and the most any one connection may hold.
    uint64_t GetHeldSplitBytes(const SystemAddress& target) const;
    static uint64_t GetMaximumHeldSplitBytes();
    // Everything held for the target for later: split pieces and ordered
    // messages ahead of a gap, with their bookkeeping. Past the budget only
    // a split delivered as soon as it completes still grows, so this stays
    // under GetMaximumHeldSplitBytes too.
    uint64_t GetHeldBytes(const SystemAddress& target) const;

    // Feeds one datagram as if it had arrived from the address (fuzzing);
    // runs with the peer's lock like the network thread does.
    void ProcessDatagramForTest(const uint8_t* data, uint32_t length, const SystemAddress& from);

    struct Connection;

private:
    static void* ThreadBody(void* self);
    void RunNetworkPass();
    // One pass with the lock held: what waits on the socket is read, then
    // every connection's timers run and its queues are flushed.
    // At most a share of what waits is read; the rest is left for the next
    // pass, which then follows at once, so the lock is not held for long.
    void ServiceSocket();
    static bool HasQueuedMessages(const Connection& connection);
    static bool HasDataToSend(const Connection& connection, double now);
    static void AddPendingAck(Connection& connection, uint32_t number, double now);
    void ProcessDatagram(const uint8_t* data, uint32_t length, const SystemAddress& from, double now);
    void ProcessConnectRequest(BitStream& stream, const SystemAddress& from, double now);
    void ProcessConnectReply(BitStream& stream, const SystemAddress& from, double now);
    void ProcessConnectCookie(BitStream& stream, const SystemAddress& from);
    void SendConnectRequest(Connection& connection, double now);
    bool MakeCookie(const SystemAddress& from, uint64_t window, uint8_t cookie[16]) const;
    bool CookieIsFresh(const SystemAddress& from, const uint8_t cookie[16]) const;
    void DropStalledSplits(Connection& connection, double now);
    // False (and the connection closed) when an ordering channel stalled.
    bool CheckOrderingStall(Connection& connection, double now);
    // Answers to systems without a connection (cookies, pongs) go through a
    // token bucket: a flood of forged requests gets a bounded trickle of sends.
    bool TakeUnconnectedAnswer(double now);
    bool ProcessData(BitStream& stream, Connection& connection, double now);
    void DeliverMessage(Connection& connection, const uint8_t* data, uint32_t length, bool system, double now);
    void HandleSystemMessage(Connection& connection, const uint8_t* data, uint32_t length, double now);
    void UpdateConnection(Connection& connection, double now);
    void FlushConnection(Connection& connection, double now);
    void QueueMessage(Connection& connection, const uint8_t* data, uint32_t length, Priority priority,
                      Reliability reliability, uint8_t channel, bool system);
    void QueueLocalPacket(uint8_t id, const SystemAddress& address, const PeerGuid& guid);
    void PushPacket(const uint8_t* data, uint32_t length, const SystemAddress& address, const PeerGuid& guid);
    void SendRaw(const BitStream& stream, const SystemAddress& to);
    // Every datagram leaves through here, with the lock held: at once, or
    // (during the network thread's pass, and while it sends what a pass
    // left) after the others the thread sends, in the order they were made.
    void Emit(const uint8_t* data, uint32_t size, const NetAddress& to);
    // The network thread's end of a pass: sends what the pass left, without
    // the lock, and what others added meanwhile.
    void SendDeferred();
    void SendData(Connection& connection, const BitStream& datagram);
    void ProcessSecureData(BitStream& stream, const SystemAddress& from, double now);
    void FreeConnection(Connection& connection);
    Connection* FindConnection(const SystemAddress& address) const;
    Connection* FindFreeSlot();
    // A slot for a new incoming connection from the address, or null when
    // the bounds leave none; may free a new connection for it.
    Connection* AdmitIncoming(const SystemAddress& from, double now);
    // Whether a connect request (its sealed one's ephemeral key, or null)
    // repeats one taken within the cookies' life and is no newer than it.
    bool RepeatsTakenRequest(uint64_t guid, uint64_t session, const uint8_t* ephemeralPublic,
                             uint64_t clientTime) const;
    void RememberTakenRequest(uint64_t guid, uint64_t session, const uint8_t* ephemeralPublic, uint64_t clientTime);
    uint32_t CountIncoming() const;
    double NowMs() const;
    Packet* ReceiveInternal(bool runRemoteCalls);
    // Ends the network thread's sleep unless a signal already waits for its pass.
    void WakeThread();

    mutable CriticalSection m_Lock;
    Thread m_Thread;
    std::atomic<bool> m_Active{false};
    std::atomic<bool> m_OccasionalPing{true};
    std::atomic<int64_t> m_ClockOffset{0};
    std::atomic<uint64_t> m_Resends{0};
    std::atomic<uint64_t> m_Malformed{0};
    double m_LastMalformedLogMs = -1e9;
    int m_ThreadSleepMs = 1;
    // Ends the network thread's sleep when Send queues work for it; one signal
    // stands for every message queued until the thread's next pass.
    WakeSignal m_Wake;
    std::atomic<bool> m_WakePending{false};
    // When the owner's Receive last read the socket (NowMs).
    std::atomic<double> m_CallerServiceMs{-1e18};
    // Set while the owner's Receive runs a pass: acknowledgements alone may
    // wait a moment for data to carry them.
    bool m_HoldLoneAcks = false;
    // Datagrams the thread sends after its pass, out of the lock, so that the
    // owner's calls do not wait for the socket; one batch fills while the
    // thread sends the other.
    struct OutgoingBatch
    {
        struct Item
        {
            uint32_t offset;
            uint32_t size;
            NetAddress to;
        };
        PeerVector<uint8_t> bytes;
        PeerVector<Item> items;
    };
    OutgoingBatch m_Deferred;
    OutgoingBatch m_Sending;
    bool m_DeferSends = false;
    bool m_SendingDeferred = false;
    UdpSocket m_UdpSocket;
    DatagramSocket* m_Socket = nullptr;
    DatagramSocketWrapper m_Wrapper = nullptr;
    void* m_WrapperData = nullptr;
    PeerGuid m_Guid;
    PeerVector<Connection*> m_Slots;
    uint16_t m_MaximumIncoming = 0;
    uint16_t m_MaximumIncomingPerNetwork = kDefaultIncomingPerNetwork;
    uint32_t m_DefaultTimeoutMs = kDefaultTimeoutMs;
    String m_IncomingPassword;
    bool m_PingOnlyWhenAccepting = false;
    std::deque<Packet*, PeerAllocator<Packet*>> m_Incoming;
    struct OutgoingRaw
    {
        PeerVector<uint8_t> bytes;
        SystemAddress to;
    };
    std::deque<OutgoingRaw, PeerAllocator<OutgoingRaw>> m_Unconnected;
    std::map<String, RemoteCallHandler, std::less<String>, PeerAllocator<std::pair<const String, RemoteCallHandler>>>
        m_RemoteCalls;
    PeerVector<PeerPlugin*> m_Plugins;
    bool m_SecurityEnabled = false;
    bool m_HaveSecurityPrivateKey = false;
    uint8_t m_SecurityPublicKey[32] = {};
    uint8_t m_SecurityPrivateKey[32] = {};
    // Keys the return-path cookies of connect requests; random for each start.
    uint8_t m_CookieSecret[32] = {};
    double m_AnswerTokens = 0;
    double m_AnswerTokensMs = -1e18;
    // The last pass left datagrams on the socket.
    std::atomic<bool> m_SocketBacklog{false};
    // Connect requests taken within the cookies' life, the oldest overwritten
    // first: a copy of one does not open its session again.
    struct RecentRequest
    {
        uint64_t guid = 0;
        uint64_t session = 0;
        uint64_t clientTime = 0;
        // The start's clock, like the cookies'.
        double takenMs = -1e18;
        bool secure = false;
        uint8_t ephemeralPublic[32] = {};
    };
    static constexpr uint32_t kRecentRequestCount = 128;
    RecentRequest m_RecentRequests[kRecentRequestCount];
    uint32_t m_NextRecentRequest = 0;
};
