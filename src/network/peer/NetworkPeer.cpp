#include "network/peer/NetworkPeer.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "network/peer/StringCompressor.h"
#include "platform/network/DatagramCrypto.h"
#include "platform/network/SocketErrors.h"
#include "platform/windows/SystemServices.h"
#include "platform/windows/UserEnvironment.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>

namespace
{

// Every datagram starts with the magic byte, the layout version and its kind.
constexpr uint8_t kDatagramMagic = 0xA7;
constexpr uint8_t kDatagramVersion = 2;
enum DatagramKind : uint8_t
{
    kConnectRequest = 1,
    kConnectReply = 2,
    kUnconnectedPing = 3,
    kUnconnectedPong = 4,
    kConnectedData = 5,
    kSecureData = 6,
    // The answer to a connect request without a valid cookie: the cookie to echo.
    kConnectCookie = 7,
};
// A connect request takes a slot only when it echoes a cookie the server made
// for its sender's address in this or the previous window: proof that the
// sender receives what is sent to that address. Nothing is kept until then.
constexpr uint32_t kCookieBytes = 16;
constexpr double kCookieWindowMs = 5000.0;
// The server's answers to sealed connect requests take their nonces from the
// upper half, the client's requests from the lower.
constexpr uint64_t kReplyNonceBase = 1ull << 63;
// Magic, version, kind and the 64-bit counter of a sealed datagram.
constexpr uint32_t kSecureHeaderBytes = 3 + 8;
constexpr uint32_t kDatagramHeaderBytes = 3;

// Messages the peers exchange among themselves inside connected data.
enum SystemMessage : uint8_t
{
    kSystemPing = 1,
    kSystemPong = 2,
    kSystemDisconnect = 3,
};

constexpr uint8_t kFlagSplit = 0x08;
constexpr uint8_t kFlagSystem = 0x10;
// Worst case of a message's header: flags, number, channel and index, split fields, length.
constexpr uint32_t kMessageHeaderBytes = 1 + 4 + 5 + 10 + 2;
constexpr uint32_t kMaximumPieceBytes =
    NetworkPeer::kMaximumDatagramSize - kDatagramHeaderBytes - 8 - 16 - 2 - kMessageHeaderBytes;
// Unacknowledged bytes in flight per connection before new reliable messages wait.
constexpr uint32_t kSendWindowBytes = 512 * 1024;
// Bounds on what a remote system may make us keep.
constexpr uint32_t kReceiveWindow = 1u << 16;
constexpr uint32_t kMaximumSplitCount =
    (NetworkPeer::kMaximumMessageBytes + kMaximumPieceBytes - 1) / kMaximumPieceBytes;
constexpr uint32_t kMaximumOpenSplits = 64;
// What one held piece or ordered message costs besides its bytes (its entry
// and allocation).
constexpr uint32_t kSplitPieceOverhead = 64;
// One budget per connection for everything held for later.
constexpr uint64_t kHeldBytesBudget = NetworkPeer::kMaximumMessageBytes;
constexpr uint32_t kMaximumAckRanges = 96;
// A reliable message counts as lost, and goes again before its time-out,
// once the acknowledgements name one that left this many datagrams after it
// (or, a round trip and an eighth after it left, one that left after it at
// all): fewer is taken for reordering. Past kFastResends sends only the time-out sends
// it again, as a receiver that keeps refusing it would otherwise hear it at
// every acknowledgement.
constexpr uint64_t kReorderDatagrams = 3;
constexpr uint32_t kFastResends = 8;
// A datagram of acknowledgements may be lost with many numbers in it, each
// of which would then be sent again. Every datagram that acknowledges
// something also names again the last numbers below the first one still
// missing (this many at most) and the newest ones taken above it (so many
// numbers, in so many ranges at most).
// Acknowledgements reach at most a receive window back from the sender's
// newest number, so the sender keeps its numbers in flight that much under
// the window: the ones below the missing one stay within reach.
constexpr uint32_t kReackBelow = 256;
// How far short of that the numbers taken must stay for the ones below to be
// named again to a sender that does not keep its numbers under the window.
constexpr uint32_t kReackMargin = 8192;
constexpr uint32_t kReackAboveNumbers = 1024;
constexpr uint32_t kReackAboveRanges = 32;
constexpr uint32_t kMaximumPasswordLength = 256;
constexpr uint32_t kMaximumRemoteCallName = 256;
constexpr double kKeepAliveMs = 1000.0;
// Acknowledgements that the owner's Receive finds wait this long, or until
// this many gather, for a datagram of data to ride on (the answer, mostly).
constexpr double kLoneAckDelayMs = 1.0;
constexpr size_t kLoneAckCount = 16;
// An owner that called Receive this recently reads its socket itself: the
// network thread waits for its sleep or a wake alone, not for datagrams.
constexpr double kOwnerPollingMs = 50.0;
constexpr double kMalformedLogIntervalMs = 1000.0;
// A pass reads at most this many datagrams before it lets go of the lock.
constexpr int kDatagramsPerPass = 256;
// Answers to systems without a connection: a steady rate and a burst.
constexpr double kUnconnectedAnswersPerSecond = 2000.0;
constexpr double kUnconnectedAnswerBurst = 200.0;

bool IsReliable(Reliability r)
{
    return r == Reliability::Reliable || r == Reliability::ReliableOrdered || r == Reliability::ReliableSequenced;
}
bool IsOrdered(Reliability r)
{
    return r == Reliability::ReliableOrdered;
}
bool IsSequenced(Reliability r)
{
    return r == Reliability::UnreliableSequenced || r == Reliability::ReliableSequenced;
}

void BeginDatagram(BitStream& stream, uint8_t kind)
{
    stream.Reset();
    stream.Write(kDatagramMagic);
    stream.Write(kDatagramVersion);
    stream.Write(kind);
}

// Three keys from one agreement: the handshake's, client to server, server to client.
bool DeriveSessionKeys(const uint8_t shared[32], const uint8_t ephemeralPublic[32], uint8_t keys[3][32])
{
    uint8_t material[96];
    if (!DeriveHkdfSha256(shared, 32, ephemeralPublic, 32, "gannet peer session keys v1", material, sizeof material))
        return false;
    std::memcpy(keys, material, sizeof material);
    return true;
}

bool ConstantTimeEqual(const String& a, const String& b)
{
    if (a.size() != b.size())
        return false;
    uint8_t difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
        difference |= uint8_t(a[i] ^ b[i]);
    return difference == 0;
}

// A message's bytes: small ones (most messages, and the peer's own) in
// place, larger ones in a block of the peer's memory, so that queueing a
// small message takes no allocation of its own.
class MessagePayload
{
public:
    MessagePayload() = default;
    ~MessagePayload() { Release(); }
    MessagePayload(MessagePayload&& other) noexcept { Take(other); }
    MessagePayload& operator=(MessagePayload&& other) noexcept
    {
        if (this != &other)
        {
            Release();
            Take(other);
        }
        return *this;
    }
    MessagePayload(const MessagePayload&) = delete;
    MessagePayload& operator=(const MessagePayload&) = delete;

    void assign(const uint8_t* first, const uint8_t* last)
    {
        Release();
        const uint32_t size = uint32_t(last - first);
        uint8_t* target = m_Inline;
        if (size > kInlineBytes)
        {
            target = static_cast<uint8_t*>(AllocateTagged(size, kNetworkPeerCategory, 16, __FILE__, __LINE__));
            if (!target)
                throw std::bad_alloc();
            m_Heap = target;
        }
        std::memcpy(target, first, size);
        m_Size = size;
    }
    const uint8_t* data() const { return m_Heap ? m_Heap : m_Inline; }
    size_t size() const { return m_Size; }

private:
    static constexpr uint32_t kInlineBytes = 96;
    void Release()
    {
        if (m_Heap)
            FreeTagged(m_Heap, kNetworkPeerCategory);
        m_Heap = nullptr;
        m_Size = 0;
    }
    void Take(MessagePayload& other)
    {
        m_Heap = other.m_Heap;
        m_Size = other.m_Size;
        if (!m_Heap)
            std::memcpy(m_Inline, other.m_Inline, m_Size);
        other.m_Heap = nullptr;
        other.m_Size = 0;
    }

    uint8_t* m_Heap = nullptr;
    uint32_t m_Size = 0;
    uint8_t m_Inline[kInlineBytes];
};

struct OutMessage
{
    MessagePayload payload;
    Reliability reliability = Reliability::Unreliable;
    uint8_t channel = 0;
    bool system = false;
    bool split = false;
    uint32_t reliableNumber = 0;
    uint32_t orderIndex = 0;
    uint16_t splitId = 0;
    uint32_t splitIndex = 0;
    uint32_t splitCount = 0;
    double nextResendMs = 0;
    double firstSendMs = 0;
    // When and in which of the connection's datagrams it last left.
    double lastSendMs = 0;
    uint64_t lastDatagram = 0;
    uint32_t sendCount = 0;
};

// The reliable messages sent and not yet acknowledged, by number: numbers
// are given in turn, so they sit in a ring from the oldest unacknowledged
// one to the newest given, an acknowledged one's place empty (its send
// count 0) until the oldest moves past it. Taking and acknowledging a
// message then allocates nothing once the ring has grown to the window.
class UnackedRing
{
public:
    bool empty() const { return m_Live == 0; }
    // The oldest unacknowledged number (with one at least) and the span from
    // it to the newest given.
    uint32_t Oldest() const { return m_First; }
    uint32_t Span() const { return m_Span; }

    // number is the one after the newest added.
    void Add(uint32_t number, OutMessage&& message)
    {
        if (m_Span == 0)
            m_First = number;
        if (m_Span == m_Slots.size())
            Grow();
        Slot(m_Span) = std::move(message);
        ++m_Span;
        ++m_Live;
    }
    // The message at an offset from the oldest, or null where it was acknowledged.
    OutMessage* At(uint32_t offset)
    {
        OutMessage& message = Slot(offset);
        return message.sendCount != 0 ? &message : nullptr;
    }
    const OutMessage* At(uint32_t offset) const { return const_cast<UnackedRing*>(this)->At(offset); }
    void Remove(uint32_t offset)
    {
        Slot(offset) = OutMessage();
        --m_Live;
        while (m_Span != 0 && Slot(0).sendCount == 0)
        {
            m_Head = (m_Head + 1) & (uint32_t(m_Slots.size()) - 1);
            ++m_First;
            --m_Span;
        }
    }

private:
    OutMessage& Slot(uint32_t offset) { return m_Slots[(m_Head + offset) & (uint32_t(m_Slots.size()) - 1)]; }
    void Grow()
    {
        PeerVector<OutMessage> larger(m_Slots.empty() ? 64 : m_Slots.size() * 2);
        for (uint32_t i = 0; i < m_Span; ++i)
            larger[i] = std::move(Slot(i));
        m_Slots.swap(larger);
        m_Head = 0;
    }

    PeerVector<OutMessage> m_Slots; // a power of two long
    uint32_t m_Head = 0;
    uint32_t m_First = 0;
    uint32_t m_Span = 0;
    uint32_t m_Live = 0;
};

// One message read from a datagram, pointing into it.
struct MessageView
{
    uint8_t flags;
    Reliability reliability;
    uint32_t reliableNumber;
    uint8_t channel;
    uint32_t orderIndex;
    uint16_t splitId;
    uint32_t splitIndex;
    uint32_t splitCount;
    const uint8_t* data;
    uint16_t length;
};

// An unfinished split message: only the pieces received so far, by index.
struct SplitAssembly
{
    uint32_t count = 0;
    uint64_t bytes = 0;
    // What the pieces cost the connection's bound on held split bytes.
    uint64_t heldBytes = 0;
    // Splits are numbered as they open; the oldest open one may always grow.
    uint64_t age = 0;
    double lastProgressMs = 0;
    Reliability reliability = Reliability::Reliable;
    uint8_t channel = 0;
    uint32_t orderIndex = 0;
    bool system = false;
    std::map<uint32_t, PeerVector<uint8_t>, std::less<uint32_t>,
             PeerAllocator<std::pair<const uint32_t, PeerVector<uint8_t>>>>
        pieces;
};

void WriteMessage(BitStream& stream, const OutMessage& message)
{
    uint8_t flags = uint8_t(message.reliability);
    if (message.split)
        flags |= kFlagSplit;
    if (message.system)
        flags |= kFlagSystem;
    stream.Write(flags);
    if (IsReliable(message.reliability))
        stream.Write(message.reliableNumber);
    if (IsOrdered(message.reliability) || IsSequenced(message.reliability))
    {
        stream.Write(message.channel);
        stream.Write(message.orderIndex);
    }
    if (message.split)
    {
        stream.Write(message.splitId);
        stream.Write(message.splitIndex);
        stream.Write(message.splitCount);
    }
    stream.Write(uint16_t(message.payload.size()));
    stream.WriteBytes(message.payload.data(), uint32_t(message.payload.size()));
}

uint32_t MessageSize(const OutMessage& message)
{
    uint32_t size = 1 + 2 + uint32_t(message.payload.size());
    if (IsReliable(message.reliability))
        size += 4;
    if (IsOrdered(message.reliability) || IsSequenced(message.reliability))
        size += 5;
    if (message.split)
        size += 10;
    return size;
}

} // namespace

struct NetworkPeer::Connection
{
    enum class State
    {
        Free,
        Connecting,
        Connected,
        Disconnecting,
    };
    State state = State::Free;
    uint16_t slot = 0;
    SystemAddress address;
    PeerGuid guid;
    bool incoming = false;
    // Connecting.
    String password;
    uint32_t attemptsLeft = 0;
    uint32_t intervalMs = 0;
    double nextAttemptMs = 0;
    SystemAddress externalAddress;
    // The server's cookie for our address, echoed by every further request.
    bool haveCookie = false;
    uint8_t cookie[kCookieBytes] = {};
    uint32_t handshakeNonce = 0;
    // Chosen by the client at each connect: a request with another session
    // is a new connection, one with the same is a retry whose answer was lost.
    // It also gives both sides' first reliable numbers, so that datagrams of
    // an earlier session fall outside the new one's window.
    uint64_t session = 0;
    // Datagrams of data from an incoming system since it was accepted: with
    // none it is half-open, with few still new (a short time-out, and the
    // first to give way to a newcomer when the slots are full).
    uint64_t datagramsHeard = 0;
    double acceptedMs = 0;
    // The client's time in the request that opened this session: only a
    // newer request of the same system ends it.
    uint64_t requestTime = 0;
    uint64_t replyNonce = kReplyNonceBase;
    // Sending.
    uint32_t nextReliable = 0;
    uint32_t nextOrder[kOrderingChannelCount] = {};
    uint32_t nextSequence[kOrderingChannelCount] = {};
    uint16_t nextSplitId = 0;
    std::deque<OutMessage, PeerAllocator<OutMessage>> queue[kPriorityCount];
    UnackedRing unacked;
    uint32_t unackedBytes = 0;
    // Reliable numbers given so far (bounds which numbers an acknowledgement may name).
    uint64_t reliableSent = 0;
    PeerVector<uint32_t> pendingAcks;
    double firstPendingAckMs = 0;
    // Datagrams of data sent so far, and the latest of them from which the
    // acknowledgements surely took a message: an unacknowledged message that
    // left before it was lost (or is still reordered).
    uint64_t datagramsSent = 0;
    uint64_t latestAckedDatagram = 0;
    // The time-out of the message sent last for the first time: the next
    // one's is no sooner.
    double lastFirstTimeoutMs = 0;
    // While nothing is acknowledged, time-outs send one message again per
    // time-out rather than all that ran out: a late acknowledgement (a
    // stalled receiver) then costs one resend, and a real loss at the tail
    // is found from the answer to that one.
    double quietUntilMs = 0;
    // Receiving.
    uint32_t receiveBase = 0;
    // The first reliable number of the session from the other side.
    uint32_t receiveStart = 0;
    std::set<uint32_t, std::less<uint32_t>, PeerAllocator<uint32_t>> receivedAbove;
    uint32_t expectedOrder[kOrderingChannelCount] = {};
    std::map<uint32_t, PeerVector<uint8_t>, std::less<uint32_t>,
             PeerAllocator<std::pair<const uint32_t, PeerVector<uint8_t>>>>
        heldOrdered[kOrderingChannelCount];
    bool haveSequence[kOrderingChannelCount] = {};
    uint32_t highestSequence[kOrderingChannelCount] = {};
    std::map<uint16_t, SplitAssembly, std::less<uint16_t>, PeerAllocator<std::pair<const uint16_t, SplitAssembly>>>
        splits;
    uint64_t splitHeldBytes = 0;
    uint64_t nextSplitAge = 0;
    // What heldOrdered costs the budget, and when each channel's expected
    // index last moved (or its first message was held).
    uint64_t orderedHeldBytes = 0;
    double orderProgressMs[kOrderingChannelCount] = {};
    // Timing.
    double lastReceiveMs = 0;
    double lastPingMs = 0;
    uint32_t timeoutMs = kDefaultTimeoutMs;
    double rttMs = 0;
    bool haveRtt = false;
    // Remote clock minus ours, in milliseconds.
    int64_t clockOffset = 0;
    double disconnectDeadlineMs = 0;
    bool closeAfterFlush = false;
    // A datagram left from the caller's thread since the last pass over the
    // socket: further messages wait for the network thread, which packs them.
    bool sentFromCaller = false;
    // Secure connections.
    bool secure = false;
    uint8_t ephemeralPublic[32] = {};
    uint8_t handshakeKey[32] = {};
    uint8_t sendKey[32] = {};
    uint8_t receiveKey[32] = {};
    uint64_t sendCounter = 0;
    bool haveReplay = false;
    uint64_t replayHighest = 0;
    uint64_t replayMask = 0;
};

namespace
{

uint64_t HeldBytes(const NetworkPeer::Connection& connection)
{
    return connection.splitHeldBytes + connection.orderedHeldBytes;
}

// A split whose message is handed on as soon as it completes, rather than
// held behind a gap in its ordering channel.
bool DeliveredOnCompletion(const NetworkPeer::Connection& connection, Reliability reliability, uint8_t channel,
                           uint32_t orderIndex)
{
    return !IsOrdered(reliability) || orderIndex == connection.expectedOrder[channel];
}

// The split a piece belongs to, opened if need be; null when the connection
// cannot take the piece now. Past the held budget only the oldest split that
// is delivered on completion still grows, up to one largest message more, so
// one always finishes and a gap can always be filled.
SplitAssembly* AdmitSplitPiece(NetworkPeer::Connection& connection, const MessageView& view, bool system, double now)
{
    const uint64_t cost = uint64_t(view.length) + kSplitPieceOverhead;
    const uint64_t held = HeldBytes(connection);
    const bool full = held + cost > kHeldBytesBudget;
    auto olderDelivered = [&](uint64_t age) {
        for (const auto& [id, other] : connection.splits)
            if (other.age < age && DeliveredOnCompletion(connection, other.reliability, other.channel, other.orderIndex))
                return true;
        return false;
    };
    const bool mayOverflow = held + cost <= NetworkPeer::GetMaximumHeldSplitBytes();
    auto found = connection.splits.find(view.splitId);
    if (found == connection.splits.end())
    {
        if (connection.splits.size() >= kMaximumOpenSplits)
            return nullptr;
        if (full && (!mayOverflow || !DeliveredOnCompletion(connection, view.reliability, view.channel, view.orderIndex) ||
                     olderDelivered(~0ull)))
            return nullptr;
        SplitAssembly assembly;
        assembly.count = view.splitCount;
        assembly.age = connection.nextSplitAge++;
        assembly.lastProgressMs = now;
        assembly.reliability = view.reliability;
        assembly.channel = view.channel;
        assembly.orderIndex = view.orderIndex;
        assembly.system = system;
        return &connection.splits.emplace(view.splitId, std::move(assembly)).first->second;
    }
    SplitAssembly& assembly = found->second;
    if (full && assembly.count == view.splitCount && !assembly.pieces.count(view.splitIndex) &&
        (!mayOverflow ||
         !DeliveredOnCompletion(connection, assembly.reliability, assembly.channel, assembly.orderIndex) ||
         olderDelivered(assembly.age)))
        return nullptr;
    return &assembly;
}

} // namespace

NetworkPeer::NetworkPeer() : m_Guid(MakeRandomPeerGuid())
{
    m_Thread.SetName("NetworkPeer");
}

NetworkPeer::~NetworkPeer()
{
    Shutdown(0);
    for (PeerPlugin* plugin : m_Plugins)
        plugin->OnDetach(*this);
}

uint64_t NetworkPeer::GetTime() const
{
    return uint64_t(int64_t(GetTimeSinceStartup() * 1000.0) + m_ClockOffset.load());
}

double NetworkPeer::NowMs() const
{
    return GetTimeSinceStartup() * 1000.0 + double(m_ClockOffset.load());
}

bool NetworkPeer::Startup(uint16_t maxConnections, int threadSleepMs, uint16_t port, const char* bindAddress)
{
    if (IsActive())
        return true;
    if (maxConnections == 0)
    {
        LogMessage("Network peer: a peer needs at least one connection slot", 0, __FILE__, __LINE__, 1);
        return false;
    }
    NetAddress local{0, port};
    if (bindAddress && *bindAddress && !AddressFromText(bindAddress, local))
    {
        LogMessage("Network peer: the bind address is not an IPv4 address", 0, __FILE__, __LINE__, 1);
        return false;
    }
    local.port = port;
    const int error = m_UdpSocket.Open(local);
    if (error != 0)
    {
        char line[320];
        std::snprintf(line, sizeof line, "Network peer: cannot open a socket on port %u: %d %s", port, error,
                      GetSocketErrorText(error).c_str());
        LogMessage(line, 0, __FILE__, __LINE__, 1);
        return false;
    }
    // The cookie key comes from the system's random source at every start and
    // never leaves the process.
    uint8_t random[32];
    if (!NativeNewGuid(random) || !NativeNewGuid(random + 16))
    {
        LogMessage("Network peer: no random numbers for the connect cookies", 0, __FILE__, __LINE__, 1);
        m_UdpSocket.Close();
        return false;
    }
    m_Socket = m_Wrapper ? m_Wrapper(&m_UdpSocket, m_WrapperData) : &m_UdpSocket;
    {
        ScopedLock lock(m_Lock);
        const uint8_t salt[] = {'c', 'o', 'o', 'k', 'i', 'e'};
        const bool keyed = DeriveHkdfSha256(random, sizeof random, salt, sizeof salt, "gannet peer cookie key",
                                            m_CookieSecret, sizeof m_CookieSecret);
        std::memset(random, 0, sizeof random);
        if (!keyed)
        {
            LogMessage("Network peer: the connect cookie key cannot be made", 0, __FILE__, __LINE__, 1);
            m_Socket = nullptr;
            m_UdpSocket.Close();
            return false;
        }
        for (RecentRequest& taken : m_RecentRequests)
            taken = RecentRequest();
        m_Slots.clear();
        for (uint16_t i = 0; i < maxConnections; ++i)
        {
            Connection* connection = NewTagged<Connection>(kNetworkPeerCategory);
            connection->slot = i;
            m_Slots.push_back(connection);
        }
    }
    m_ThreadSleepMs = threadSleepMs < 0 ? 0 : threadSleepMs;
    // Without a signal (logged) queued messages wait for the thread's sleep to end.
    m_Wake.Open();
    m_WakePending.store(false);
    m_Active.store(true, std::memory_order_release);
    m_Thread.Start(&NetworkPeer::ThreadBody, this, 0, ~0u);
    return true;
}

void NetworkPeer::Shutdown(uint32_t blockMs, uint8_t orderingChannel, Priority priority)
{
    if (!IsActive())
        return;
    if (blockMs > 0)
    {
        bool waiting = false;
        {
            ScopedLock lock(m_Lock);
            const double now = NowMs();
            const uint8_t notice[1] = {kSystemDisconnect};
            for (Connection* connection : m_Slots)
            {
                if (connection->state != Connection::State::Connected)
                    continue;
                QueueMessage(*connection, notice, 1, priority, Reliability::ReliableOrdered, orderingChannel, true);
                connection->state = Connection::State::Disconnecting;
                connection->disconnectDeadlineMs = now + blockMs;
                waiting = true;
            }
        }
        if (waiting)
            WakeThread();
        const double deadline = GetTimeSinceStartup() + blockMs / 1000.0;
        while (waiting && GetTimeSinceStartup() < deadline)
        {
            SleepSeconds(0.001);
            ScopedLock lock(m_Lock);
            waiting = false;
            for (Connection* connection : m_Slots)
                waiting |= connection->state == Connection::State::Disconnecting;
        }
    }
    m_Active.store(false, std::memory_order_release);
    m_Thread.RequestQuit();
    m_Wake.Signal();
    m_Thread.WaitForExit(false);
    ScopedLock lock(m_Lock);
    for (Connection* connection : m_Slots)
        DeleteTagged(connection, kNetworkPeerCategory);
    m_Slots.clear();
    m_Unconnected.clear();
    for (Packet* packet : m_Incoming)
        FreeTagged(packet, kNetworkPeerCategory);
    m_Incoming.clear();
    m_Socket = nullptr;
    m_UdpSocket.Close();
    m_Wake.Close();
    std::memset(m_CookieSecret, 0, sizeof m_CookieSecret);
}

void NetworkPeer::SetMaximumIncomingConnections(uint16_t count)
{
    ScopedLock lock(m_Lock);
    m_MaximumIncoming = count;
}

uint16_t NetworkPeer::GetMaximumIncomingConnections() const
{
    ScopedLock lock(m_Lock);
    return m_MaximumIncoming;
}

void NetworkPeer::SetMaximumIncomingPerNetwork(uint16_t count)
{
    ScopedLock lock(m_Lock);
    m_MaximumIncomingPerNetwork = count;
}

uint16_t NetworkPeer::GetMaximumIncomingPerNetwork() const
{
    ScopedLock lock(m_Lock);
    return m_MaximumIncomingPerNetwork;
}

uint16_t NetworkPeer::GetMaximumNumberOfPeers() const
{
    ScopedLock lock(m_Lock);
    return uint16_t(m_Slots.size());
}

void NetworkPeer::SetIncomingPassword(const char* password, uint32_t length)
{
    ScopedLock lock(m_Lock);
    m_IncomingPassword.assign(password ? password : "", password ? length : 0);
}

void NetworkPeer::GetIncomingPassword(char* password, uint32_t& length) const
{
    ScopedLock lock(m_Lock);
    const uint32_t size = uint32_t(m_IncomingPassword.size());
    if (password)
        std::memcpy(password, m_IncomingPassword.data(), std::min(size, length));
    length = size;
}

NetworkPeer::Connection* NetworkPeer::FindConnection(const SystemAddress& address) const
{
    for (Connection* connection : m_Slots)
        if (connection->state != Connection::State::Free && connection->address == address)
            return connection;
    return nullptr;
}

NetworkPeer::Connection* NetworkPeer::FindFreeSlot()
{
    for (Connection* connection : m_Slots)
        if (connection->state == Connection::State::Free)
            return connection;
    return nullptr;
}

uint32_t NetworkPeer::CountIncoming() const
{
    uint32_t count = 0;
    for (Connection* connection : m_Slots)
        if (connection->state != Connection::State::Free && connection->incoming)
            ++count;
    return count;
}

namespace
{

// Addresses of one source network share their first 24 bits (the address is
// kept in network order: its first three bytes).
bool SameSourceNetwork(const SystemAddress& a, const SystemAddress& b)
{
    uint8_t first[4], second[4];
    std::memcpy(first, &a.binaryAddress, 4);
    std::memcpy(second, &b.binaryAddress, 4);
    return std::memcmp(first, second, 3) == 0;
}

} // namespace

NetworkPeer::Connection* NetworkPeer::AdmitIncoming(const SystemAddress& from, double now)
{
    uint32_t incoming = 0, fromNetwork = 0;
    Connection* youngest = nullptr;
    Connection* youngestOfNetwork = nullptr;
    for (Connection* connection : m_Slots)
    {
        if (connection->state == Connection::State::Free || !connection->incoming)
            continue;
        ++incoming;
        const bool sameNetwork = SameSourceNetwork(connection->address, from);
        fromNetwork += sameNetwork;
        if (connection->state != Connection::State::Connected || connection->datagramsHeard >= kNewConnectionDatagrams)
            continue;
        if (!youngest || connection->acceptedMs >= youngest->acceptedMs)
            youngest = connection;
        if (sameNetwork && (!youngestOfNetwork || connection->acceptedMs >= youngestOfNetwork->acceptedMs))
            youngestOfNetwork = connection;
    }
    const bool networkFull = m_MaximumIncomingPerNetwork != 0 && fromNetwork >= m_MaximumIncomingPerNetwork;
    if (!networkFull && incoming < m_MaximumIncoming)
        if (Connection* free = FindFreeSlot())
            return free;
    // Full: the youngest connection that is still new gives way, so that many
    // cheap connections cannot keep out a newcomer, while those in real use stay.
    Connection* evicted = networkFull ? youngestOfNetwork : youngest;
    if (!evicted || incoming > m_MaximumIncoming ||
        (networkFull && fromNetwork > m_MaximumIncomingPerNetwork))
        return nullptr;
    // It hears why at once, if the notice arrives, instead of at its time-out.
    const uint8_t notice[1] = {kSystemDisconnect};
    QueueMessage(*evicted, notice, 1, Priority::Immediate, Reliability::Reliable, 0, true);
    FlushConnection(*evicted, now);
    const SystemAddress address = evicted->address;
    const PeerGuid guid = evicted->guid;
    FreeConnection(*evicted);
    QueueLocalPacket(kIdConnectionLost, address, guid);
    return evicted;
}

bool NetworkPeer::RepeatsTakenRequest(uint64_t guid, uint64_t session, const uint8_t* ephemeralPublic,
                                      uint64_t clientTime) const
{
    // Past the cookies' life no copy of a request passes their check.
    const double oldest = GetTimeSinceStartup() * 1000.0 - 2 * kCookieWindowMs;
    for (const RecentRequest& taken : m_RecentRequests)
    {
        if (taken.takenMs < oldest || taken.guid != guid || clientTime > taken.clientTime)
            continue;
        if (taken.session == session ||
            (ephemeralPublic && taken.secure && std::memcmp(taken.ephemeralPublic, ephemeralPublic, 32) == 0))
            return true;
    }
    return false;
}

void NetworkPeer::RememberTakenRequest(uint64_t guid, uint64_t session, const uint8_t* ephemeralPublic,
                                       uint64_t clientTime)
{
    RecentRequest* entry = nullptr;
    for (RecentRequest& taken : m_RecentRequests)
        if (taken.guid == guid && taken.session == session && taken.secure == (ephemeralPublic != nullptr) &&
            (!ephemeralPublic || std::memcmp(taken.ephemeralPublic, ephemeralPublic, 32) == 0))
            entry = &taken;
    if (!entry)
    {
        entry = &m_RecentRequests[m_NextRecentRequest];
        m_NextRecentRequest = (m_NextRecentRequest + 1) % kRecentRequestCount;
        *entry = RecentRequest();
        entry->guid = guid;
        entry->session = session;
        entry->secure = ephemeralPublic != nullptr;
        if (ephemeralPublic)
            std::memcpy(entry->ephemeralPublic, ephemeralPublic, 32);
    }
    entry->clientTime = std::max(entry->clientTime, clientTime);
    entry->takenMs = GetTimeSinceStartup() * 1000.0;
}

void NetworkPeer::FreeConnection(Connection& connection)
{
    const SystemAddress address = connection.address;
    const uint16_t slot = connection.slot;
    connection = Connection();
    connection.slot = slot;
    for (PeerPlugin* plugin : m_Plugins)
        plugin->OnClosedConnection(*this, address);
}

bool NetworkPeer::Connect(const char* host, uint16_t port, const char* password, uint32_t passwordLength,
                          uint32_t attempts, uint32_t intervalMs)
{
    if (!IsActive() || !host)
        return false;
    NetAddress resolved{0, port};
    if (LookUpAddress(host, resolved) != 0)
        return false;
    const SystemAddress target = SystemAddress::FromNet(resolved);
    ScopedLock lock(m_Lock);
    if (Connection* existing = FindConnection(target))
    {
        if (existing->state == Connection::State::Connected)
        {
            QueueLocalPacket(kIdAlreadyConnected, existing->address, existing->guid);
            return true;
        }
        return false;
    }
    Connection* connection = FindFreeSlot();
    if (!connection)
        return false;
    connection->state = Connection::State::Connecting;
    connection->address = target;
    connection->address.systemIndex = connection->slot;
    connection->incoming = false;
    connection->password.assign(password ? password : "", password ? passwordLength : 0);
    connection->attemptsLeft = attempts ? attempts : 1;
    connection->intervalMs = intervalMs ? intervalMs : 1;
    connection->nextAttemptMs = NowMs();
    connection->timeoutMs = m_DefaultTimeoutMs;
    connection->session = MakeRandomPeerGuid().g;
    connection->nextReliable = uint32_t(connection->session);
    connection->receiveBase = uint32_t(connection->session >> 32);
    connection->receiveStart = connection->receiveBase;
    if (m_SecurityEnabled)
    {
        uint8_t ephemeralPrivate[32], shared[32], keys[3][32];
        const bool ok = GenerateX25519KeyPair(connection->ephemeralPublic, ephemeralPrivate) &&
                        ComputeX25519Shared(ephemeralPrivate, m_SecurityPublicKey, shared) &&
                        DeriveSessionKeys(shared, connection->ephemeralPublic, keys);
        std::memset(ephemeralPrivate, 0, sizeof ephemeralPrivate);
        std::memset(shared, 0, sizeof shared);
        if (!ok)
        {
            FreeConnection(*connection);
            return false;
        }
        connection->secure = true;
        std::memcpy(connection->handshakeKey, keys[0], 32);
        std::memcpy(connection->sendKey, keys[1], 32);
        std::memcpy(connection->receiveKey, keys[2], 32);
        std::memset(keys, 0, sizeof keys);
    }
    // The first request leaves at once.
    WakeThread();
    return true;
}

bool NetworkPeer::InitializeSecurity(const uint8_t* publicKey, const uint8_t* privateKey)
{
    if (IsActive())
    {
        LogMessage("Network peer: security cannot be changed while the peer is active", 0, __FILE__, __LINE__, 1);
        return false;
    }
    if (!publicKey)
        return false;
    ScopedLock lock(m_Lock);
    std::memcpy(m_SecurityPublicKey, publicKey, 32);
    m_HaveSecurityPrivateKey = privateKey != nullptr;
    if (privateKey)
        std::memcpy(m_SecurityPrivateKey, privateKey, 32);
    else
        std::memset(m_SecurityPrivateKey, 0, 32);
    m_SecurityEnabled = true;
    return true;
}

void NetworkPeer::DisableSecurity()
{
    ScopedLock lock(m_Lock);
    m_SecurityEnabled = false;
    m_HaveSecurityPrivateKey = false;
    std::memset(m_SecurityPrivateKey, 0, 32);
    std::memset(m_SecurityPublicKey, 0, 32);
}

bool NetworkPeer::IsSecurityEnabled() const
{
    ScopedLock lock(m_Lock);
    return m_SecurityEnabled;
}

bool NetworkPeer::GenerateSecurityKeys(uint8_t publicKey[32], uint8_t privateKey[32])
{
    return GenerateX25519KeyPair(publicKey, privateKey);
}

void NetworkPeer::CloseConnection(const SystemAddress& target, bool sendNotification, uint8_t orderingChannel)
{
    ScopedLock lock(m_Lock);
    Connection* connection = FindConnection(target);
    if (!connection)
        return;
    if (sendNotification && connection->state == Connection::State::Connected)
    {
        const uint8_t notice[1] = {kSystemDisconnect};
        QueueMessage(*connection, notice, 1, Priority::Low, Reliability::ReliableOrdered, orderingChannel, true);
        connection->state = Connection::State::Disconnecting;
        connection->disconnectDeadlineMs = NowMs() + 1000.0;
        return;
    }
    FreeConnection(*connection);
}

bool NetworkPeer::IsConnected(const SystemAddress& target, bool includeDisconnecting) const
{
    ScopedLock lock(m_Lock);
    const Connection* connection = FindConnection(target);
    return connection && (connection->state == Connection::State::Connected ||
                          (includeDisconnecting && connection->state == Connection::State::Disconnecting));
}

uint16_t NetworkPeer::NumberOfConnections() const
{
    ScopedLock lock(m_Lock);
    uint16_t count = 0;
    for (const Connection* connection : m_Slots)
        count += connection->state == Connection::State::Connected;
    return count;
}

PeerVector<SystemAddress> NetworkPeer::GetConnectionList() const
{
    ScopedLock lock(m_Lock);
    PeerVector<SystemAddress> list;
    for (const Connection* connection : m_Slots)
        if (connection->state == Connection::State::Connected)
            list.push_back(connection->address);
    return list;
}

PeerGuid NetworkPeer::GetGuidFromAddress(const SystemAddress& address) const
{
    if (!address.IsAssigned())
        return m_Guid;
    ScopedLock lock(m_Lock);
    const Connection* connection = FindConnection(address);
    return connection ? connection->guid : kUnassignedPeerGuid;
}

SystemAddress NetworkPeer::GetInternalAddress() const
{
    ScopedLock lock(m_Lock);
    return m_Socket ? SystemAddress::FromNet(m_Socket->GetBoundAddress()) : kUnassignedSystemAddress;
}

SystemAddress NetworkPeer::GetExternalAddress(const SystemAddress& target) const
{
    ScopedLock lock(m_Lock);
    for (const Connection* connection : m_Slots)
    {
        if (connection->state == Connection::State::Free || !connection->externalAddress.IsAssigned())
            continue;
        if (!target.IsAssigned() || connection->address == target)
            return connection->externalAddress;
    }
    return kUnassignedSystemAddress;
}

void NetworkPeer::SetTimeoutTime(uint32_t timeoutMs, const SystemAddress& target)
{
    ScopedLock lock(m_Lock);
    if (!target.IsAssigned())
    {
        m_DefaultTimeoutMs = timeoutMs;
        for (Connection* connection : m_Slots)
            connection->timeoutMs = timeoutMs;
        return;
    }
    if (Connection* connection = FindConnection(target))
        connection->timeoutMs = timeoutMs;
}

int NetworkPeer::GetAveragePing(const SystemAddress& target) const
{
    ScopedLock lock(m_Lock);
    const Connection* connection = FindConnection(target);
    return connection && connection->haveRtt ? int(connection->rttMs + 0.5) : -1;
}

void NetworkPeer::QueueMessage(Connection& connection, const uint8_t* data, uint32_t length, Priority priority,
                               Reliability reliability, uint8_t channel, bool system)
{
    uint32_t orderIndex = 0;
    if (IsOrdered(reliability))
        orderIndex = connection.nextOrder[channel]++;
    else if (IsSequenced(reliability))
        orderIndex = connection.nextSequence[channel]++;
    auto& queue = connection.queue[uint32_t(priority) < kPriorityCount ? uint32_t(priority) : kPriorityCount - 1];
    if (length <= kMaximumPieceBytes)
    {
        OutMessage message;
        message.payload.assign(data, data + length);
        message.reliability = reliability;
        message.channel = channel;
        message.system = system;
        message.orderIndex = orderIndex;
        queue.push_back(std::move(message));
        return;
    }
    // Pieces travel reliably, whatever the whole asked for, or it could never be rebuilt.
    const uint32_t count = (length + kMaximumPieceBytes - 1) / kMaximumPieceBytes;
    const uint16_t splitId = connection.nextSplitId++;
    for (uint32_t i = 0; i < count; ++i)
    {
        OutMessage message;
        const uint32_t start = i * kMaximumPieceBytes;
        const uint32_t size = std::min(kMaximumPieceBytes, length - start);
        message.payload.assign(data + start, data + start + size);
        message.reliability = reliability == Reliability::Unreliable           ? Reliability::Reliable
                              : reliability == Reliability::UnreliableSequenced ? Reliability::ReliableSequenced
                                                                                : reliability;
        message.channel = channel;
        message.system = system;
        message.orderIndex = orderIndex;
        message.split = true;
        message.splitId = splitId;
        message.splitIndex = i;
        message.splitCount = count;
        queue.push_back(std::move(message));
    }
}

bool NetworkPeer::Send(const uint8_t* data, uint32_t length, Priority priority, Reliability reliability,
                       uint8_t orderingChannel, const SystemAddress& target, bool broadcast)
{
    if (!IsActive() || !data || length == 0 || orderingChannel >= kOrderingChannelCount ||
        uint32_t(reliability) > uint32_t(Reliability::ReliableSequenced) ||
        length > kMaximumMessageBytes)
        return false;
    bool sent = false;
    bool wake = false;
    {
        ScopedLock lock(m_Lock);
        const double now = NowMs();
        for (Connection* connection : m_Slots)
        {
            if (connection->state != Connection::State::Connected)
                continue;
            const bool isTarget = connection->address == target;
            if (broadcast ? isTarget : !isTarget)
                continue;
            // A message to an idle connection (nothing queued ahead of it,
            // nothing in flight) goes onto the socket from here, as a waiting
            // thread would only add a wake to its way; a busy one's go with
            // the thread's next pass, packed together.
            const bool direct = !connection->sentFromCaller && length <= kMaximumPieceBytes &&
                                connection->unacked.empty() && !HasQueuedMessages(*connection);
            QueueMessage(*connection, data, length, priority, reliability, orderingChannel, false);
            sent = true;
            if (direct)
            {
                connection->sentFromCaller = true;
                FlushConnection(*connection, now);
            }
            // A full send window keeps it queued for the thread.
            wake |= HasQueuedMessages(*connection);
        }
    }
    // Queued messages leave at once instead of at the end of the thread's sleep.
    if (wake)
        WakeThread();
    return sent || broadcast;
}

bool NetworkPeer::HasQueuedMessages(const Connection& connection)
{
    for (const auto& queue : connection.queue)
        if (!queue.empty())
            return true;
    return false;
}

void NetworkPeer::WakeThread()
{
    if (!m_WakePending.exchange(true))
        m_Wake.Signal();
}

void NetworkPeer::PushPacket(const uint8_t* data, uint32_t length, const SystemAddress& address, const PeerGuid& guid)
{
    void* block = AllocateTagged(uint32_t(sizeof(Packet)) + length, kNetworkPeerCategory, 16, __FILE__, __LINE__);
    if (!block)
        return;
    Packet* packet = new (block) Packet();
    packet->systemAddress = address;
    packet->guid = guid;
    packet->length = length;
    packet->bitSize = length * 8;
    packet->data = reinterpret_cast<uint8_t*>(packet + 1);
    std::memcpy(packet->data, data, length);
    m_Incoming.push_back(packet);
}

void NetworkPeer::QueueLocalPacket(uint8_t id, const SystemAddress& address, const PeerGuid& guid)
{
    PushPacket(&id, 1, address, guid);
}

void NetworkPeer::DeallocatePacket(Packet* packet)
{
    FreeTagged(packet, kNetworkPeerCategory);
}

Packet* NetworkPeer::ReceiveInternal(bool runRemoteCalls)
{
    PeerVector<PeerPlugin*> plugins;
    {
        ScopedLock lock(m_Lock);
        plugins = m_Plugins;
    }
    for (PeerPlugin* plugin : plugins)
        plugin->Update(*this);
    bool serviced = false;
    for (;;)
    {
        Packet* packet = nullptr;
        {
            ScopedLock lock(m_Lock);
            // With nothing handed over yet, what already waits on the socket
            // is read here rather than after the network thread's wake.
            if (m_Incoming.empty() && !serviced && m_Socket && IsActive())
            {
                serviced = true;
                m_CallerServiceMs.store(NowMs(), std::memory_order_relaxed);
                m_HoldLoneAcks = true;
                ServiceSocket();
                m_HoldLoneAcks = false;
            }
            if (m_Incoming.empty())
                return nullptr;
            packet = m_Incoming.front();
            m_Incoming.pop_front();
        }
        bool consumed = false;
        for (PeerPlugin* plugin : plugins)
        {
            if (plugin->OnReceive(*this, *packet))
            {
                consumed = true;
                break;
            }
        }
        const bool remoteCall = packet->length > 0 && (packet->data[0] == kIdRemoteCall ||
                                                       (packet->data[0] == kIdTimestamp && packet->length > 9 &&
                                                        packet->data[9] == kIdRemoteCall));
        if (!consumed && runRemoteCalls && remoteCall)
        {
            if (!HandleRemoteCallPacket(packet->data, packet->length, packet->systemAddress))
                LogMessage("Network peer: a remote call could not be run", 0, __FILE__, __LINE__, 1);
            consumed = true;
        }
        if (!consumed)
            return packet;
        DeallocatePacket(packet);
    }
}

Packet* NetworkPeer::Receive()
{
    return ReceiveInternal(true);
}

Packet* NetworkPeer::ReceiveIgnoreRemoteCalls()
{
    return ReceiveInternal(false);
}

bool NetworkPeer::Ping(const char* host, uint16_t port, bool onlyReplyOnAcceptingConnections)
{
    if (!IsActive() || !host)
        return false;
    NetAddress resolved{0, port};
    if (LookUpAddress(host, resolved) != 0)
        return false;
    BitStream stream;
    BeginDatagram(stream, kUnconnectedPing);
    stream.Write(GetTime());
    stream.Write(onlyReplyOnAcceptingConnections);
    ScopedLock lock(m_Lock);
    OutgoingRaw raw;
    raw.bytes.assign(stream.GetData(), stream.GetData() + stream.GetBytesUsed());
    raw.to = SystemAddress::FromNet(resolved);
    m_Unconnected.push_back(std::move(raw));
    return true;
}

void NetworkPeer::SetOfflinePingAnswerOnlyWhenAccepting(bool value)
{
    ScopedLock lock(m_Lock);
    m_PingOnlyWhenAccepting = value;
}

void NetworkPeer::RegisterRemoteCall(const char* name, RemoteCallHandler handler)
{
    if (!name || !handler)
        return;
    ScopedLock lock(m_Lock);
    m_RemoteCalls[String(name)] = handler;
}

void NetworkPeer::UnregisterRemoteCall(const char* name)
{
    if (!name)
        return;
    ScopedLock lock(m_Lock);
    m_RemoteCalls.erase(String(name));
}

bool NetworkPeer::RemoteCall(const char* name, const uint8_t* data, uint32_t bitLength, Priority priority,
                             Reliability reliability, uint8_t orderingChannel, const SystemAddress& target,
                             bool broadcast, uint8_t relayPrefix, const SystemAddress& relayTarget,
                             const uint64_t* timestamp)
{
    if (!name || (bitLength && !data))
        return false;
    BitStream stream;
    if (relayPrefix != 0)
    {
        stream.Write(relayPrefix);
        stream.Write(relayTarget);
    }
    if (timestamp)
    {
        stream.Write(uint8_t(kIdTimestamp));
        stream.Write(*timestamp);
    }
    stream.Write(uint8_t(kIdRemoteCall));
    WriteCompressedString(stream, name, uint32_t(std::strlen(name)));
    stream.Write(bitLength);
    stream.WriteBits(data, bitLength, false);
    return Send(stream, priority, reliability, orderingChannel, target, broadcast);
}

bool NetworkPeer::HandleRemoteCallPacket(const uint8_t* data, uint32_t length, const SystemAddress& sender)
{
    if (!data || length == 0)
        return false;
    BitStream stream(data, length);
    uint8_t id = 0;
    String name;
    uint32_t bits = 0;
    uint64_t timestamp = 0;
    const bool hasTimestamp = data[0] == kIdTimestamp;
    if (hasTimestamp && (!stream.Read(id) || !stream.Read(timestamp)))
        return false;
    if (!stream.Read(id) || id != kIdRemoteCall || !ReadCompressedString(stream, name, kMaximumRemoteCallName) ||
        !stream.Read(bits) || bits > stream.GetUnreadBits())
        return false;
    PeerVector<uint8_t> input((bits + 7) / 8 + 1, 0);
    stream.ReadBits(input.data(), bits, false);
    RemoteCallHandler handler = nullptr;
    {
        ScopedLock lock(m_Lock);
        auto found = m_RemoteCalls.find(name);
        if (found != m_RemoteCalls.end())
            handler = found->second;
    }
    if (!handler)
        return false;
    RemoteCallParameters parameters{name.c_str(), input.data(), bits, sender, this, hasTimestamp, timestamp};
    handler(&parameters);
    return true;
}

void NetworkPeer::AttachPlugin(PeerPlugin* plugin)
{
    if (!plugin)
        return;
    {
        ScopedLock lock(m_Lock);
        if (std::find(m_Plugins.begin(), m_Plugins.end(), plugin) != m_Plugins.end())
            return;
        m_Plugins.push_back(plugin);
    }
    plugin->OnAttach(*this);
}

void NetworkPeer::DetachPlugin(PeerPlugin* plugin)
{
    {
        ScopedLock lock(m_Lock);
        auto found = std::find(m_Plugins.begin(), m_Plugins.end(), plugin);
        if (found == m_Plugins.end())
            return;
        m_Plugins.erase(found);
    }
    plugin->OnDetach(*this);
}

void NetworkPeer::PushPluginPacket(const uint8_t* data, uint32_t length, const SystemAddress& from)
{
    ScopedLock lock(m_Lock);
    const Connection* connection = FindConnection(from);
    PushPacket(data, length, from, connection ? connection->guid : kUnassignedPeerGuid);
}

void NetworkPeer::SetDatagramSocketWrapper(DatagramSocketWrapper wrapper, void* userData)
{
    ScopedLock lock(m_Lock);
    m_Wrapper = wrapper;
    m_WrapperData = userData;
}

// ---- the network thread --------------------------------------------------------------------------

void* NetworkPeer::ThreadBody(void* self)
{
    NetworkPeer& peer = *static_cast<NetworkPeer*>(self);
    while (!peer.m_Thread.IsQuitRequested())
    {
        // While the owner's Receive reads the socket itself, a datagram's
        // arrival does not wake this thread too (a wake the sender pays for,
        // and a second taker of the lock): it keeps to its sleep and its
        // timers, and reads whatever the owner left.
        // Once the owner stops calling Receive the thread watches the socket
        // again within that time, whatever its sleep.
        // A pass that left datagrams on the socket is followed at once.
        const double sinceOwner = peer.NowMs() - peer.m_CallerServiceMs.load(std::memory_order_relaxed);
        const bool backlog = peer.m_SocketBacklog.load(std::memory_order_relaxed);
        if (!backlog && sinceOwner < kOwnerPollingMs)
            peer.m_Wake.Wait(std::min(peer.m_ThreadSleepMs, int(std::ceil(kOwnerPollingMs - sinceOwner))));
        else if (!backlog)
            peer.m_Socket->WaitOrWake(peer.m_ThreadSleepMs, peer.m_Wake);
        // Cleared before the pass takes the queues: a message queued from now
        // on signals again.
        peer.m_WakePending.store(false);
        peer.m_Wake.Clear();
        peer.RunNetworkPass();
    }
    return nullptr;
}

void NetworkPeer::SendRaw(const BitStream& stream, const SystemAddress& to)
{
    Emit(stream.GetData(), stream.GetBytesUsed(), to.ToNet());
}

void NetworkPeer::Emit(const uint8_t* data, uint32_t size, const NetAddress& to)
{
    if (!m_DeferSends && !m_SendingDeferred)
    {
        m_Socket->SendTo(data, size, to);
        return;
    }
    m_Deferred.items.push_back({uint32_t(m_Deferred.bytes.size()), size, to});
    m_Deferred.bytes.insert(m_Deferred.bytes.end(), data, data + size);
}

void NetworkPeer::SendDeferred()
{
    // Holding the lock: m_SendingDeferred is set when there is a batch to send.
    for (;;)
    {
        std::swap(m_Deferred, m_Sending);
        m_Lock.Leave();
        for (const OutgoingBatch::Item& item : m_Sending.items)
            m_Socket->SendTo(m_Sending.bytes.data() + item.offset, item.size, item.to);
        m_Sending.items.clear();
        m_Sending.bytes.clear();
        m_Lock.Enter();
        if (m_Deferred.items.empty())
        {
            m_SendingDeferred = false;
            return;
        }
    }
}

void NetworkPeer::RunNetworkPass()
{
    ScopedLock lock(m_Lock);
    m_DeferSends = true;
    ServiceSocket();
    m_DeferSends = false;
    if (!m_Deferred.items.empty())
    {
        m_SendingDeferred = true;
        SendDeferred();
    }
}

void NetworkPeer::ServiceSocket()
{
    uint8_t buffer[kMaximumDatagramSize + 64];
    bool backlog = true;
    for (int i = 0; i < kDatagramsPerPass; ++i)
    {
        NetAddress from;
        const int received = m_Socket->ReceiveFrom(buffer, sizeof buffer, from);
        if (received == 0)
        {
            backlog = false;
            break;
        }
        if (received < 0)
        {
            // An oversized datagram was dropped by the socket; others may wait behind it.
            if (m_Socket->LastError() == kSocketMessageSize)
            {
                m_Malformed.fetch_add(1);
                continue;
            }
            backlog = false;
            break;
        }
        ProcessDatagram(buffer, uint32_t(received), SystemAddress::FromNet(from), NowMs());
    }
    m_SocketBacklog.store(backlog, std::memory_order_relaxed);
    for (OutgoingRaw& raw : m_Unconnected)
        Emit(raw.bytes.data(), uint32_t(raw.bytes.size()), raw.to.ToNet());
    m_Unconnected.clear();
    const double now = NowMs();
    for (Connection* connection : m_Slots)
    {
        connection->sentFromCaller = false;
        if (connection->state != Connection::State::Free)
            UpdateConnection(*connection, now);
    }
}

void NetworkPeer::ProcessDatagramForTest(const uint8_t* data, uint32_t length, const SystemAddress& from)
{
    ScopedLock lock(m_Lock);
    if (m_Slots.empty())
        return;
    ProcessDatagram(data, length, from, NowMs());
}

void NetworkPeer::ProcessDatagram(const uint8_t* data, uint32_t length, const SystemAddress& from, double now)
{
    BitStream stream(data, length);
    uint8_t magic = 0, version = 0, kind = 0;
    stream.Read(magic);
    stream.Read(version);
    stream.Read(kind);
    bool valid = magic == kDatagramMagic && version == kDatagramVersion;
    if (valid)
    {
        switch (kind)
        {
        case kConnectRequest:
            ProcessConnectRequest(stream, from, now);
            return;
        case kConnectReply:
            ProcessConnectReply(stream, from, now);
            return;
        case kConnectCookie:
            ProcessConnectCookie(stream, from);
            return;
        case kUnconnectedPing:
        {
            uint64_t time = 0;
            bool onlyWhenAccepting = false;
            if (!stream.Read(time) || !stream.Read(onlyWhenAccepting))
                break;
            if (((onlyWhenAccepting || m_PingOnlyWhenAccepting) && CountIncoming() >= m_MaximumIncoming) ||
                !TakeUnconnectedAnswer(now))
                return;
            BitStream pong;
            BeginDatagram(pong, kUnconnectedPong);
            pong.Write(time);
            pong.Write(m_Guid.g);
            SendRaw(pong, from);
            return;
        }
        case kUnconnectedPong:
        {
            uint64_t time = 0, guid = 0;
            if (!stream.Read(time) || !stream.Read(guid))
                break;
            BitStream packet;
            packet.Write(uint8_t(kIdPong));
            packet.Write(time);
            PeerGuid sender;
            sender.g = guid;
            PushPacket(packet.GetData(), packet.GetBytesUsed(), from, sender);
            return;
        }
        case kConnectedData:
        {
            Connection* connection = FindConnection(from);
            // Data from a system without a connection is a leftover of one closed.
            if (!connection || connection->state == Connection::State::Connecting)
                return;
            if (!connection->secure && ProcessData(stream, *connection, now))
                return;
            break;
        }
        case kSecureData:
            ProcessSecureData(stream, from, now);
            return;
        default:
            break;
        }
    }
    m_Malformed.fetch_add(1);
    if (now - m_LastMalformedLogMs > kMalformedLogIntervalMs)
    {
        m_LastMalformedLogMs = now;
        char line[160];
        std::snprintf(line, sizeof line, "Network peer: dropped a malformed datagram of %u bytes from %s", length,
                      from.ToText(true).c_str());
        LogMessage(line, 0, __FILE__, __LINE__, 1);
    }
}

void NetworkPeer::SendData(Connection& connection, const BitStream& datagram)
{
    if (!connection.secure)
    {
        SendRaw(datagram, connection.address);
        return;
    }
    uint8_t sealed[kMaximumDatagramSize + 64];
    const uint64_t counter = ++connection.sendCounter;
    sealed[0] = kDatagramMagic;
    sealed[1] = kDatagramVersion;
    sealed[2] = kSecureData;
    for (int i = 0; i < 8; ++i)
        sealed[3 + i] = uint8_t(counter >> (56 - 8 * i));
    const uint32_t bodyLength = datagram.GetBytesUsed() - kDatagramHeaderBytes;
    if (bodyLength + kSecureHeaderBytes + kAeadTagSize > sizeof sealed ||
        !SealAead(connection.sendKey, counter, sealed, kSecureHeaderBytes, datagram.GetData() + kDatagramHeaderBytes,
                  bodyLength, sealed + kSecureHeaderBytes))
        return;
    Emit(sealed, kSecureHeaderBytes + bodyLength + kAeadTagSize, connection.address.ToNet());
}

void NetworkPeer::ProcessSecureData(BitStream& stream, const SystemAddress& from, double now)
{
    Connection* connection = FindConnection(from);
    if (!connection || connection->state == Connection::State::Connecting)
        return;
    uint64_t counter = 0;
    const uint32_t length = stream.GetBytesUsed();
    if (!connection->secure || !stream.Read(counter) || length < kSecureHeaderBytes + kAeadTagSize)
    {
        m_Malformed.fetch_add(1);
        return;
    }
    // A counter seen before, or too old to tell, is a replay.
    if (connection->haveReplay && counter <= connection->replayHighest &&
        (connection->replayHighest - counter >= 64 || (connection->replayMask >> (connection->replayHighest - counter)) & 1))
        return;
    uint8_t plain[kMaximumDatagramSize + 64];
    const uint32_t sealedLength = length - kSecureHeaderBytes;
    if (sealedLength - kAeadTagSize > sizeof plain ||
        !OpenAead(connection->receiveKey, counter, stream.GetData(), kSecureHeaderBytes,
                  stream.GetData() + kSecureHeaderBytes, sealedLength, plain))
    {
        m_Malformed.fetch_add(1);
        return;
    }
    BitStream body(plain, sealedLength - kAeadTagSize);
    if (!ProcessData(body, *connection, now))
    {
        m_Malformed.fetch_add(1);
        return;
    }
    if (connection->state == Connection::State::Free)
        return;
    if (!connection->haveReplay || counter > connection->replayHighest)
    {
        const uint64_t shift = connection->haveReplay ? counter - connection->replayHighest : 64;
        connection->replayMask = shift >= 64 ? 1 : (connection->replayMask << shift) | 1;
        connection->replayHighest = counter;
        connection->haveReplay = true;
    }
    else
        connection->replayMask |= 1ull << (connection->replayHighest - counter);
}

bool NetworkPeer::MakeCookie(const SystemAddress& from, uint64_t window, uint8_t cookie[kCookieBytes]) const
{
    // One keyed hash under the start's random key over the raw address, port
    // and window: every connect request pays for it, so it stays far below a
    // microsecond (no text, no key derivation, nothing allocated).
    uint8_t input[4 + 2 + 8];
    for (int i = 0; i < 4; ++i)
        input[i] = uint8_t(from.binaryAddress >> (8 * i));
    input[4] = uint8_t(from.port);
    input[5] = uint8_t(from.port >> 8);
    for (int i = 0; i < 8; ++i)
        input[6 + i] = uint8_t(window >> (8 * i));
    static_assert(kCookieBytes == 16 && sizeof m_CookieSecret >= kSipHashKeySize, "the cookie is one SipHash tag");
    ComputeSipHash128(m_CookieSecret, input, sizeof input, cookie);
    return true;
}

bool NetworkPeer::TakeUnconnectedAnswer(double now)
{
    const double elapsed = std::clamp(now - m_AnswerTokensMs, 0.0, 1000.0);
    m_AnswerTokensMs = now;
    m_AnswerTokens = std::min(kUnconnectedAnswerBurst, m_AnswerTokens + elapsed * kUnconnectedAnswersPerSecond / 1000.0);
    if (m_AnswerTokens < 1.0)
        return false;
    m_AnswerTokens -= 1.0;
    return true;
}

bool NetworkPeer::CookieIsFresh(const SystemAddress& from, const uint8_t cookie[kCookieBytes]) const
{
    // The start's clock, not the peer's movable one.
    const uint64_t window = uint64_t(GetTimeSinceStartup() * 1000.0 / kCookieWindowMs);
    for (uint64_t age = 0; age < 2 && age <= window; ++age)
    {
        uint8_t expected[kCookieBytes];
        if (!MakeCookie(from, window - age, expected))
            return false;
        uint8_t difference = 0;
        for (uint32_t i = 0; i < kCookieBytes; ++i)
            difference |= uint8_t(expected[i] ^ cookie[i]);
        if (difference == 0)
            return true;
    }
    return false;
}

void NetworkPeer::SendConnectRequest(Connection& connection, double now)
{
    BitStream request;
    BeginDatagram(request, kConnectRequest);
    request.Write(m_Guid.g);
    request.Write(uint64_t(now));
    request.Write(connection.session);
    request.Write(connection.secure);
    request.Write(connection.haveCookie);
    request.AlignWrite();
    if (connection.haveCookie)
        request.WriteBytes(connection.cookie, kCookieBytes);
    if (connection.secure)
    {
        // The password travels sealed with the handshake key, which only the
        // holder of the server's private key can also derive. Everything
        // before the seal, the cookie too, is bound to it: a copy sent from
        // another address cannot take that address's cookie. Each request
        // has a nonce of its own.
        request.Write(connection.handshakeNonce);
        request.WriteBytes(connection.ephemeralPublic, 32);
        BitStream plain;
        plain.WriteLengthPrefixed(connection.password.data(), uint32_t(connection.password.size()));
        PeerVector<uint8_t> sealed(plain.GetBytesUsed() + kAeadTagSize);
        if (!SealAead(connection.handshakeKey, connection.handshakeNonce, request.GetData(), request.GetBytesUsed(),
                      plain.GetData(), plain.GetBytesUsed(), sealed.data()))
            return;
        ++connection.handshakeNonce;
        request.Write(uint16_t(sealed.size()));
        request.WriteBytes(sealed.data(), uint32_t(sealed.size()));
    }
    else
        request.WriteLengthPrefixed(connection.password.data(), uint32_t(connection.password.size()));
    SendRaw(request, connection.address);
}

void NetworkPeer::ProcessConnectRequest(BitStream& stream, const SystemAddress& from, double now)
{
    uint64_t guidValue = 0, clientTime = 0, session = 0;
    bool secure = false, hasCookie = false;
    uint8_t cookie[kCookieBytes] = {};
    if (!stream.Read(guidValue) || !stream.Read(clientTime) || !stream.Read(session) || !stream.Read(secure) ||
        !stream.Read(hasCookie))
    {
        m_Malformed.fetch_add(1);
        return;
    }
    stream.AlignRead();
    if (hasCookie && !stream.ReadBytes(cookie, kCookieBytes))
    {
        m_Malformed.fetch_add(1);
        return;
    }
    if (!hasCookie || !CookieIsFresh(from, cookie))
    {
        // No state and no other answer until the sender shows that it receives.
        if (!TakeUnconnectedAnswer(now))
            return;
        BitStream answer;
        BeginDatagram(answer, kConnectCookie);
        answer.Write(clientTime);
        uint8_t fresh[kCookieBytes];
        if (!MakeCookie(from, uint64_t(GetTimeSinceStartup() * 1000.0 / kCookieWindowMs), fresh))
            return;
        answer.WriteBytes(fresh, kCookieBytes);
        SendRaw(answer, from);
        return;
    }
    String password;
    uint8_t keys[3][32] = {};
    uint8_t ephemeralPublic[32] = {};
    uint8_t result = 0;
    if (secure)
    {
        uint32_t nonce = 0;
        uint16_t sealedLength = 0;
        if (!stream.Read(nonce) || !stream.ReadBytes(ephemeralPublic, 32))
        {
            m_Malformed.fetch_add(1);
            return;
        }
        const uint32_t aadLength = stream.GetReadOffset() / 8;
        if (!stream.Read(sealedLength) || sealedLength < kAeadTagSize ||
            uint32_t(sealedLength) * 8 > stream.GetUnreadBits())
        {
            m_Malformed.fetch_add(1);
            return;
        }
        const uint8_t* sealed = stream.GetData() + stream.GetReadOffset() / 8;
        PeerVector<uint8_t> plain(sealedLength - kAeadTagSize + 1);
        uint8_t shared[32];
        if (!m_SecurityEnabled || !m_HaveSecurityPrivateKey ||
            !ComputeX25519Shared(m_SecurityPrivateKey, ephemeralPublic, shared) ||
            !DeriveSessionKeys(shared, ephemeralPublic, keys) ||
            !OpenAead(keys[0], nonce, stream.GetData(), aadLength, sealed, sealedLength, plain.data()))
            result = kIdSecurityKeyMismatch;
        else
        {
            BitStream passwordStream(plain.data(), sealedLength - kAeadTagSize);
            if (!passwordStream.ReadLengthPrefixed(password))
                result = kIdSecurityKeyMismatch;
        }
        std::memset(shared, 0, sizeof shared);
    }
    else if (!stream.ReadLengthPrefixed(password))
    {
        m_Malformed.fetch_add(1);
        return;
    }
    else if (m_SecurityEnabled)
        result = kIdSecurityKeyMismatch; // a plain client at a secure server
    if (password.size() > kMaximumPasswordLength)
    {
        m_Malformed.fetch_add(1);
        return;
    }
    PeerGuid guid;
    guid.g = guidValue;
    Connection* connection = FindConnection(from);
    if (connection && connection->state == Connection::State::Connecting)
        return; // both sides connecting at once: our own attempt decides
    bool replacing = false;
    // A copy of a request taken before (kept by someone, or late) is no word
    // from the system now: its session does not open again, nor end the
    // system's newer one. It is dropped without an answer.
    bool stale = false;
    if (result == 0 && connection)
    {
        if (!(connection->guid == guid))
            result = kIdAlreadyConnected;
        else if (connection->session != session || connection->secure != secure ||
                 (secure && std::memcmp(connection->ephemeralPublic, ephemeralPublic, 32) != 0))
        {
            // The same system connects anew, which ends its old session, but
            // only by a newer request than the one that opened that session.
            replacing = clientTime > connection->requestTime;
            stale = !replacing;
        }
        else
        {
            // A retry: the first answer may have been lost.
            if (connection->datagramsHeard == 0)
                connection->lastReceiveMs = now;
            connection->requestTime = std::max(connection->requestTime, clientTime);
            RememberTakenRequest(guid.g, session, secure ? ephemeralPublic : nullptr, clientTime);
        }
    }
    if (result == 0 && (!connection || replacing))
        stale = stale || RepeatsTakenRequest(guid.g, session, secure ? ephemeralPublic : nullptr, clientTime);
    if (stale)
    {
        std::memset(keys, 0, sizeof keys);
        return;
    }
    if (result == 0 && (!connection || replacing))
    {
        if (!ConstantTimeEqual(password, m_IncomingPassword))
            result = kIdInvalidPassword;
        else if (replacing ? !connection->incoming && CountIncoming() >= m_MaximumIncoming
                           : !(connection = AdmitIncoming(from, now)))
            result = kIdNoFreeIncomingConnections;
        else
        {
            if (replacing)
            {
                const SystemAddress oldAddress = connection->address;
                const PeerGuid oldGuid = connection->guid;
                const bool wasConnected = connection->state == Connection::State::Connected;
                FreeConnection(*connection);
                if (wasConnected)
                    QueueLocalPacket(kIdConnectionLost, oldAddress, oldGuid);
            }
            connection->state = Connection::State::Connected;
            connection->address = from;
            connection->address.systemIndex = connection->slot;
            connection->guid = guid;
            connection->guid.systemIndex = connection->slot;
            connection->incoming = true;
            connection->session = session;
            connection->receiveBase = uint32_t(session);
            connection->receiveStart = connection->receiveBase;
            connection->nextReliable = uint32_t(session >> 32);
            connection->timeoutMs = m_DefaultTimeoutMs;
            connection->lastReceiveMs = now;
            connection->acceptedMs = now;
            connection->requestTime = clientTime;
            RememberTakenRequest(guid.g, session, secure ? ephemeralPublic : nullptr, clientTime);
            connection->clockOffset = int64_t(clientTime) - int64_t(now);
            connection->lastPingMs = now - kKeepAliveMs; // measure the clocks at once
            if (secure)
            {
                connection->secure = true;
                std::memcpy(connection->ephemeralPublic, ephemeralPublic, 32);
                std::memcpy(connection->handshakeKey, keys[0], 32);
                std::memcpy(connection->receiveKey, keys[1], 32);
                std::memcpy(connection->sendKey, keys[2], 32);
            }
            QueueLocalPacket(kIdNewIncomingConnection, connection->address, connection->guid);
        }
    }
    std::memset(keys, 0, sizeof keys);
    // A connection already made answers again: the first answer may have been lost.
    BitStream reply;
    BeginDatagram(reply, kConnectReply);
    reply.Write(result);
    reply.Write(m_Guid.g);
    reply.Write(from);
    reply.Write(clientTime);
    reply.Write(uint64_t(now));
    if (result == 0 && connection && connection->secure)
    {
        // The answer proves that the server holds the private key.
        const uint64_t nonce = connection->replyNonce++;
        reply.Write(nonce);
        uint8_t tag[kAeadTagSize];
        if (!SealAead(connection->handshakeKey, nonce, reply.GetData(), reply.GetBytesUsed(), nullptr, 0, tag))
            return;
        reply.WriteBytes(tag, kAeadTagSize);
    }
    SendRaw(reply, from);
}

void NetworkPeer::ProcessConnectCookie(BitStream& stream, const SystemAddress& from)
{
    uint64_t echo = 0;
    uint8_t cookie[kCookieBytes];
    if (!stream.Read(echo) || !stream.ReadBytes(cookie, kCookieBytes) || stream.GetUnreadBits() >= 8)
    {
        m_Malformed.fetch_add(1);
        return;
    }
    Connection* connection = FindConnection(from);
    if (!connection || connection->state != Connection::State::Connecting)
        return;
    const bool first = !connection->haveCookie;
    std::memcpy(connection->cookie, cookie, kCookieBytes);
    connection->haveCookie = true;
    // The first cookie is echoed at once; a later one (the old one went
    // stale) waits for the next attempt, so forged answers cannot make us
    // send more than that.
    if (first)
        SendConnectRequest(*connection, NowMs());
}

void NetworkPeer::ProcessConnectReply(BitStream& stream, const SystemAddress& from, double now)
{
    uint8_t result = 0;
    uint64_t guidValue = 0, echo = 0, serverTime = 0;
    SystemAddress seenAs;
    if (!stream.Read(result) || !stream.Read(guidValue) || !stream.Read(seenAs) || !stream.Read(echo) ||
        !stream.Read(serverTime))
    {
        m_Malformed.fetch_add(1);
        return;
    }
    Connection* connection = FindConnection(from);
    if (!connection || connection->state != Connection::State::Connecting)
        return;
    PeerGuid guid;
    guid.g = guidValue;
    guid.systemIndex = connection->slot;
    if (result == 0 && connection->secure)
    {
        uint64_t nonce = 0;
        uint8_t tag[kAeadTagSize];
        const bool haveNonce = stream.Read(nonce);
        const uint32_t signedBytes = stream.GetReadOffset() / 8;
        if (!haveNonce || nonce < kReplyNonceBase || !stream.ReadBytes(tag, kAeadTagSize) ||
            !OpenAead(connection->handshakeKey, nonce, stream.GetData(), signedBytes, tag, kAeadTagSize, nullptr))
            result = kIdSecurityKeyMismatch;
    }
    if (result != 0)
    {
        const SystemAddress address = connection->address;
        FreeConnection(*connection);
        QueueLocalPacket(result, address, guid);
        return;
    }
    connection->state = Connection::State::Connected;
    connection->guid = guid;
    connection->externalAddress = seenAs;
    connection->lastReceiveMs = now;
    connection->password = String();
    const double rtt = now - double(echo);
    if (rtt >= 0 && rtt < 60000)
    {
        connection->rttMs = rtt;
        connection->haveRtt = true;
    }
    connection->clockOffset = int64_t(serverTime) - int64_t((double(echo) + now) / 2);
    connection->lastPingMs = now - kKeepAliveMs;
    QueueLocalPacket(kIdConnectionAccepted, connection->address, connection->guid);
}

bool NetworkPeer::ProcessData(BitStream& stream, Connection& connection, double now)
{
    // Read the whole datagram before anything changes: a bad one changes nothing.
    uint16_t rangeCount = 0;
    if (!stream.Read(rangeCount) || rangeCount > kMaximumAckRanges || uint32_t(rangeCount) * 64 > stream.GetUnreadBits())
        return false;
    // Acknowledgements name only numbers this side has given, at most a
    // receive window back from the newest; a range outside them acknowledges
    // nothing, and all ranges together are no wider than that span.
    const uint32_t sentSpan = uint32_t(std::min<uint64_t>(connection.reliableSent, kReceiveWindow));
    const uint32_t newest = connection.nextReliable - 1;
    uint64_t totalWidth = 0;
    uint32_t ranges[kMaximumAckRanges][2];
    for (uint32_t i = 0; i < rangeCount; ++i)
    {
        stream.Read(ranges[i][0]);
        stream.Read(ranges[i][1]);
        const uint32_t firstBehind = newest - ranges[i][0];
        const uint32_t lastBehind = newest - ranges[i][1];
        if (firstBehind >= sentSpan || lastBehind > firstBehind)
            return false;
        totalWidth += uint64_t(firstBehind - lastBehind) + 1;
    }
    if (totalWidth > sentSpan)
        return false;
    MessageView views[kMaximumDatagramSize / 3];
    uint32_t viewCount = 0;
    while (stream.GetUnreadBits() >= 8)
    {
        if (viewCount == std::size(views))
            return false;
        MessageView& view = views[viewCount];
        std::memset(&view, 0, sizeof view);
        if (!stream.Read(view.flags) || (view.flags & 0xE0) != 0 || (view.flags & 7) > 4)
            return false;
        view.reliability = Reliability(view.flags & 7);
        if (IsReliable(view.reliability) && !stream.Read(view.reliableNumber))
            return false;
        if (IsOrdered(view.reliability) || IsSequenced(view.reliability))
        {
            if (!stream.Read(view.channel) || view.channel >= kOrderingChannelCount || !stream.Read(view.orderIndex))
                return false;
        }
        if (view.flags & kFlagSplit)
        {
            if (!IsReliable(view.reliability) || !stream.Read(view.splitId) || !stream.Read(view.splitIndex) ||
                !stream.Read(view.splitCount) || view.splitCount < 2 || view.splitCount > kMaximumSplitCount ||
                view.splitIndex >= view.splitCount)
                return false;
        }
        if (!stream.Read(view.length) || view.length == 0 || uint32_t(view.length) * 8 > stream.GetUnreadBits())
            return false;
        view.data = stream.GetData() + stream.GetReadOffset() / 8;
        stream.IgnoreBits(uint32_t(view.length) * 8);
        ++viewCount;
    }
    if (stream.GetUnreadBits() != 0)
        return false;

    connection.lastReceiveMs = now;
    ++connection.datagramsHeard;
    // Each range walks only its part of the numbers in flight. Ranges lie
    // within the window behind the newest number: in distances behind it,
    // the numbers in flight are the first Span().
    auto acknowledge = [&](uint32_t first, uint32_t last) {
        const uint32_t span = connection.unacked.Span();
        const uint32_t nearest = newest - last, farthest = std::min(newest - first, span - 1);
        for (uint32_t behind = nearest; span != 0 && behind <= farthest; ++behind)
        {
            const uint32_t offset = span - 1 - behind;
            OutMessage* found = connection.unacked.At(offset);
            if (!found)
                continue;
            const OutMessage& message = *found;
            if (message.sendCount == 1)
            {
                const double sample = now - message.firstSendMs;
                connection.rttMs = connection.haveRtt ? connection.rttMs * 0.875 + sample * 0.125 : sample;
                connection.haveRtt = true;
            }
            // An acknowledgement of a message sent more than once may answer
            // an earlier copy; it tells of its last datagram only when that
            // one had time to be answered.
            if (message.sendCount == 1 || now - message.lastSendMs >= connection.rttMs * 0.5)
                connection.latestAckedDatagram = std::max(connection.latestAckedDatagram, message.lastDatagram);
            connection.unackedBytes -= uint32_t(message.payload.size());
            connection.unacked.Remove(offset);
            connection.quietUntilMs = 0;
        }
    };
    // The ring ends at the newest number given.
    for (uint32_t i = 0; i < rangeCount; ++i)
        acknowledge(ranges[i][0], ranges[i][1]);
    for (uint32_t v = 0; v < viewCount; ++v)
    {
        const MessageView& view = views[v];
        const bool system = (view.flags & kFlagSystem) != 0;
        if (IsReliable(view.reliability))
        {
            const int32_t ahead = int32_t(view.reliableNumber - connection.receiveBase);
            if (ahead >= int32_t(kReceiveWindow))
                continue; // too far ahead to keep; the sender will send it again
            if (ahead < 0 || connection.receivedAbove.count(view.reliableNumber))
            {
                AddPendingAck(connection, view.reliableNumber, now);
                continue; // a copy of one already taken
            }
        }
        SplitAssembly* assembly = nullptr;
        if (view.flags & kFlagSplit)
        {
            assembly = AdmitSplitPiece(connection, view, system, now);
            if (!assembly)
                continue; // no room now: not acknowledged, so the sender sends it again
        }
        else if (IsOrdered(view.reliability))
        {
            // One that would wait behind a gap must fit the held budget; if
            // not, it is not acknowledged and comes again.
            const int32_t orderAhead = int32_t(view.orderIndex - connection.expectedOrder[view.channel]);
            if (orderAhead > 0 && orderAhead < int32_t(kReceiveWindow) &&
                HeldBytes(connection) + view.length + 1 + kSplitPieceOverhead > kHeldBytesBudget)
                continue;
        }
        if (IsReliable(view.reliability))
        {
            AddPendingAck(connection, view.reliableNumber, now);
            // The one expected next moves the window without a stop in the set.
            if (view.reliableNumber == connection.receiveBase)
                ++connection.receiveBase;
            else
                connection.receivedAbove.insert(view.reliableNumber);
            while (!connection.receivedAbove.empty() && connection.receivedAbove.erase(connection.receiveBase) != 0)
                ++connection.receiveBase;
        }
        const uint8_t* data = view.data;
        uint32_t length = view.length;
        PeerVector<uint8_t> whole;
        if (assembly)
        {
            if (assembly->count != view.splitCount || assembly->pieces.count(view.splitIndex))
                continue;
            const uint64_t cost = uint64_t(view.length) + kSplitPieceOverhead;
            assembly->pieces.emplace(view.splitIndex, PeerVector<uint8_t>(view.data, view.data + view.length));
            assembly->bytes += view.length;
            assembly->heldBytes += cost;
            assembly->lastProgressMs = now;
            connection.splitHeldBytes += cost;
            if (assembly->pieces.size() < assembly->count)
                continue;
            whole.reserve(size_t(assembly->bytes));
            for (const auto& [index, piece] : assembly->pieces)
                whole.insert(whole.end(), piece.begin(), piece.end());
            connection.splitHeldBytes -= assembly->heldBytes;
            connection.splits.erase(view.splitId);
            data = whole.data();
            length = uint32_t(whole.size());
        }
        if (IsSequenced(view.reliability))
        {
            const uint8_t channel = view.channel;
            if (connection.haveSequence[channel] && int32_t(view.orderIndex - connection.highestSequence[channel]) <= 0)
                continue; // older than one delivered
            connection.haveSequence[channel] = true;
            connection.highestSequence[channel] = view.orderIndex;
            DeliverMessage(connection, data, length, system, now);
        }
        else if (IsOrdered(view.reliability))
        {
            const uint8_t channel = view.channel;
            const int32_t ahead = int32_t(view.orderIndex - connection.expectedOrder[channel]);
            if (ahead < 0 || ahead >= int32_t(kReceiveWindow))
                continue;
            auto& held = connection.heldOrdered[channel];
            if (ahead > 0)
            {
                PeerVector<uint8_t> message;
                message.reserve(size_t(length) + 1);
                // The system flag travels as a leading byte of held messages.
                message.push_back(uint8_t(system));
                message.insert(message.end(), data, data + length);
                if (held.empty())
                    connection.orderProgressMs[channel] = now;
                if (held.emplace(view.orderIndex, std::move(message)).second)
                    connection.orderedHeldBytes += uint64_t(length) + 1 + kSplitPieceOverhead;
                continue;
            }
            DeliverMessage(connection, data, length, system, now);
            ++connection.expectedOrder[channel];
            connection.orderProgressMs[channel] = now;
            for (auto next = held.find(connection.expectedOrder[channel]); next != held.end();
                 next = held.find(connection.expectedOrder[channel]))
            {
                connection.orderedHeldBytes -= next->second.size() + kSplitPieceOverhead;
                DeliverMessage(connection, next->second.data() + 1, uint32_t(next->second.size() - 1),
                               next->second[0] != 0, now);
                held.erase(next);
                ++connection.expectedOrder[channel];
                if (connection.state == Connection::State::Free)
                    return true;
            }
        }
        else
            DeliverMessage(connection, data, length, system, now);
        if (connection.state == Connection::State::Free)
            break;
    }
    return true;
}

void NetworkPeer::DeliverMessage(Connection& connection, const uint8_t* data, uint32_t length, bool system, double now)
{
    if (system)
    {
        HandleSystemMessage(connection, data, length, now);
        return;
    }
    if (connection.state != Connection::State::Connected && connection.state != Connection::State::Disconnecting)
        return;
    if (data[0] == kIdTimestamp && length >= 9)
    {
        // The sender's clock becomes ours.
        PeerVector<uint8_t> copy(data, data + length);
        uint64_t remote = 0;
        for (int i = 1; i <= 8; ++i)
            remote = (remote << 8) | copy[size_t(i)];
        const uint64_t local = uint64_t(int64_t(remote) - connection.clockOffset);
        for (int i = 8; i >= 1; --i)
            copy[size_t(i)] = uint8_t(local >> ((8 - i) * 8));
        PushPacket(copy.data(), length, connection.address, connection.guid);
        return;
    }
    PushPacket(data, length, connection.address, connection.guid);
}

void NetworkPeer::HandleSystemMessage(Connection& connection, const uint8_t* data, uint32_t length, double now)
{
    BitStream stream(data, length);
    uint8_t type = 0;
    stream.Read(type);
    switch (type)
    {
    case kSystemPing:
    {
        uint64_t time = 0;
        if (!stream.Read(time))
            return;
        BitStream pong;
        pong.Write(uint8_t(kSystemPong));
        pong.Write(time);
        pong.Write(uint64_t(now));
        QueueMessage(connection, pong.GetData(), pong.GetBytesUsed(), Priority::Immediate, Reliability::Unreliable, 0,
                     true);
        return;
    }
    case kSystemPong:
    {
        uint64_t echo = 0, remote = 0;
        if (!stream.Read(echo) || !stream.Read(remote))
            return;
        const double rtt = now - double(echo);
        if (rtt < 0 || rtt > 60000)
            return;
        connection.rttMs = connection.haveRtt ? connection.rttMs * 0.875 + rtt * 0.125 : rtt;
        connection.haveRtt = true;
        connection.clockOffset = int64_t(remote) - int64_t((double(echo) + now) / 2);
        return;
    }
    case kSystemDisconnect:
        if (connection.state == Connection::State::Connected)
            QueueLocalPacket(kIdDisconnectionNotification, connection.address, connection.guid);
        // The notice is acknowledged before the slot is freed.
        connection.closeAfterFlush = true;
        return;
    default:
        return;
    }
}

void NetworkPeer::UpdateConnection(Connection& connection, double now)
{
    if (connection.state == Connection::State::Connecting)
    {
        if (now < connection.nextAttemptMs)
            return;
        if (connection.attemptsLeft == 0)
        {
            const SystemAddress address = connection.address;
            FreeConnection(connection);
            QueueLocalPacket(kIdConnectionAttemptFailed, address, kUnassignedPeerGuid);
            return;
        }
        --connection.attemptsLeft;
        connection.nextAttemptMs = now + connection.intervalMs;
        SendConnectRequest(connection, now);
        return;
    }
    // An accepted system that sent little or nothing gets a shorter time.
    const double silenceMs = connection.incoming && connection.datagramsHeard < kNewConnectionDatagrams
                                 ? std::min<double>(connection.timeoutMs, kHalfOpenTimeoutMs)
                                 : double(connection.timeoutMs);
    if (connection.state == Connection::State::Connected && now - connection.lastReceiveMs > silenceMs)
    {
        const SystemAddress address = connection.address;
        const PeerGuid guid = connection.guid;
        FreeConnection(connection);
        QueueLocalPacket(kIdConnectionLost, address, guid);
        return;
    }
    if (connection.state == Connection::State::Disconnecting)
    {
        bool queued = false;
        for (const auto& queue : connection.queue)
            queued |= !queue.empty();
        if ((!queued && connection.unacked.empty()) || now > connection.disconnectDeadlineMs)
        {
            FreeConnection(connection);
            return;
        }
    }
    if (connection.state == Connection::State::Connected && m_OccasionalPing.load() &&
        now - connection.lastPingMs >= kKeepAliveMs)
    {
        connection.lastPingMs = now;
        BitStream ping;
        ping.Write(uint8_t(kSystemPing));
        ping.Write(uint64_t(now));
        QueueMessage(connection, ping.GetData(), ping.GetBytesUsed(), Priority::Immediate, Reliability::Unreliable, 0,
                     true);
    }
    if (!connection.splits.empty())
        DropStalledSplits(connection, now);
    if (connection.orderedHeldBytes != 0 && !CheckOrderingStall(connection, now))
        return;
    FlushConnection(connection, now);
    if (connection.closeAfterFlush)
        FreeConnection(connection);
}

void NetworkPeer::DropStalledSplits(Connection& connection, double now)
{
    uint32_t dropped = 0;
    for (auto split = connection.splits.begin(); split != connection.splits.end();)
    {
        if (now - split->second.lastProgressMs <= kSplitStallMs)
        {
            ++split;
            continue;
        }
        connection.splitHeldBytes -= split->second.heldBytes;
        split = connection.splits.erase(split);
        ++dropped;
    }
    if (dropped == 0)
        return;
    char line[200];
    std::snprintf(line, sizeof line, "Network peer: dropped %u unfinished split messages from %s after %u s without a piece",
                  dropped, connection.address.ToText(true).c_str(), kSplitStallMs / 1000);
    LogMessage(line, 0, __FILE__, __LINE__, 1);
}

bool NetworkPeer::CheckOrderingStall(Connection& connection, double now)
{
    for (uint32_t channel = 0; channel < kOrderingChannelCount; ++channel)
    {
        if (connection.heldOrdered[channel].empty() || now - connection.orderProgressMs[channel] <= kOrderStallMs)
            continue;
        // Held messages were acknowledged: dropping them would lose them, so
        // the connection goes instead.
        char line[200];
        std::snprintf(line, sizeof line,
                      "Network peer: closed the connection to %s: ordering channel %u waited %u s for a missing message",
                      connection.address.ToText(true).c_str(), channel, kOrderStallMs / 1000);
        LogMessage(line, 0, __FILE__, __LINE__, 1);
        const SystemAddress address = connection.address;
        const PeerGuid guid = connection.guid;
        FreeConnection(connection);
        QueueLocalPacket(kIdConnectionLost, address, guid);
        return false;
    }
    return true;
}

uint64_t NetworkPeer::GetHeldBytes(const SystemAddress& target) const
{
    ScopedLock lock(m_Lock);
    const Connection* connection = FindConnection(target);
    return connection ? HeldBytes(*connection) : 0;
}

uint64_t NetworkPeer::GetHeldSplitBytes(const SystemAddress& target) const
{
    ScopedLock lock(m_Lock);
    const Connection* connection = FindConnection(target);
    return connection ? connection->splitHeldBytes : 0;
}

uint64_t NetworkPeer::GetMaximumHeldSplitBytes()
{
    // The other splits stop growing at one largest message; the oldest may
    // then still grow to its full size.
    return uint64_t(kMaximumMessageBytes) + uint64_t(kMaximumSplitCount) * (kMaximumDatagramSize + kSplitPieceOverhead);
}

namespace
{

// How many reliable numbers lie from the oldest unacknowledged one to the
// next to be given: the receiver takes none a window ahead of what it has,
// and acknowledgements reach at most that far back.
uint32_t NumbersInFlight(const NetworkPeer::Connection& connection)
{
    if (connection.unacked.empty())
        return 0;
    return connection.nextReliable - connection.unacked.Oldest();
}

} // namespace

void NetworkPeer::AddPendingAck(Connection& connection, uint32_t number, double now)
{
    if (connection.pendingAcks.empty())
        connection.firstPendingAckMs = now;
    connection.pendingAcks.push_back(number);
}

namespace
{

// Adds the numbers acknowledged again to the ranges, the result disjoint (the
// sender takes no more width in all than it has numbers in flight), and
// gives the new count.
uint32_t AddRepeatedAcks(const NetworkPeer::Connection& connection, uint32_t ranges[][2], uint32_t count)
{
    // Offsets from the lowest number repeated keep the order across the wrap of the numbers.
    uint32_t below = std::min<uint32_t>(kReackBelow, connection.receiveBase - connection.receiveStart);
    // A sender that keeps a whole receive window in flight (an older peer
    // does) takes no number a window behind its newest: when what arrived
    // already reaches near that far past the missing one, the numbers below
    // it are not named again.
    if (!connection.receivedAbove.empty())
    {
        auto wrapped = connection.receivedAbove.lower_bound(connection.receiveBase);
        const uint32_t highest = wrapped != connection.receivedAbove.begin() ? *std::prev(wrapped)
                                                                                : *connection.receivedAbove.rbegin();
        if (uint64_t(highest - connection.receiveBase) + kReackBelow + kReackMargin >= kReceiveWindow)
            below = 0;
    }
    const uint32_t anchor = connection.receiveBase - below;
    struct Span
    {
        uint32_t first, last; // offsets from anchor
    };
    Span spans[kMaximumAckRanges * 2 + kReackAboveRanges + 1];
    uint32_t spanCount = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t first = ranges[i][0] - anchor, last = ranges[i][1] - anchor;
        if (first <= last)
            spans[spanCount++] = {first, last};
        else
        {
            // Straddles the anchor.
            spans[spanCount++] = {first, ~0u};
            spans[spanCount++] = {0, last};
        }
    }
    if (below != 0)
        spans[spanCount++] = {0, below - 1};
    uint32_t taken = 0, above = 0;
    for (auto number = connection.receivedAbove.rbegin();
         number != connection.receivedAbove.rend() && taken < kReackAboveNumbers && above < kReackAboveRanges;)
    {
        // The set is ordered by value: stop where the wrap of the numbers breaks the run.
        const uint32_t last = *number - anchor;
        uint32_t first = last;
        ++number;
        ++taken;
        while (number != connection.receivedAbove.rend() && taken < kReackAboveNumbers && first != 0 &&
               *number - anchor == first - 1)
        {
            --first;
            ++number;
            ++taken;
        }
        spans[spanCount++] = {first, last};
        ++above;
    }
    std::sort(spans, spans + spanCount, [](const Span& a, const Span& b) { return a.first < b.first; });
    uint32_t merged = 0;
    for (uint32_t i = 0; i < spanCount; ++i)
    {
        if (merged != 0 && uint64_t(spans[i].first) <= uint64_t(spans[merged - 1].last) + 1)
            spans[merged - 1].last = std::max(spans[merged - 1].last, spans[i].last);
        else
            spans[merged++] = spans[i];
    }
    // The wrap may join the last span to the first.
    if (merged > 1 && spans[merged - 1].last == ~0u && spans[0].first == 0)
    {
        spans[0].first = spans[merged - 1].first;
        --merged;
    }
    const uint32_t result = std::min<uint32_t>(merged, kMaximumAckRanges);
    for (uint32_t i = 0; i < result; ++i)
    {
        ranges[i][0] = anchor + spans[i].first;
        ranges[i][1] = anchor + spans[i].last;
    }
    return result;
}

// Selective repeat: a message goes again when the acknowledgements show it
// missing (a later datagram was answered and it was not), or at its time-out
// only while nothing sent after it has been answered: an acknowledgement of
// a later one would have shown it missing, so its own may still be on the way.
bool ResendDue(const NetworkPeer::Connection& connection, const OutMessage& message, double now)
{
    if (connection.latestAckedDatagram <= message.lastDatagram)
        return message.nextResendMs <= now;
    const double rtt = connection.haveRtt ? connection.rttMs : 100.0;
    const double since = now - message.lastSendMs;
    if (message.sendCount >= kFastResends)
        return message.nextResendMs <= now;
    return since >= rtt * 0.5 &&
           (connection.latestAckedDatagram - message.lastDatagram >= kReorderDatagrams || since >= rtt * 1.125);
}

// Calls visit for every unacknowledged message that may be due, oldest
// first. Messages sent once leave in the order of their numbers, each in a
// datagram no earlier and with a time-out no sooner than the one before:
// the walk ends at the first of them that nothing later acknowledged and
// whose time-out has not come, as none after it is due either (a message
// sent again after that one is a message sent after it at first).
template <class Connection, class Visit>
void ForEachResendCandidate(Connection& connection, double now, Visit visit)
{
    auto stop = [&](const OutMessage& message) {
        return message.sendCount == 1 && connection.latestAckedDatagram <= message.lastDatagram &&
               message.nextResendMs > now;
    };
    for (uint32_t offset = 0; offset < connection.unacked.Span(); ++offset)
    {
        auto* message = connection.unacked.At(offset);
        if (!message)
            continue;
        if (stop(*message))
            return;
        visit(connection.unacked.Oldest() + offset, *message);
    }
}

} // namespace

bool NetworkPeer::HasDataToSend(const Connection& connection, double now)
{
    for (const auto& queue : connection.queue)
        if (!queue.empty())
            return true;
    bool due = false;
    ForEachResendCandidate(connection, now, [&](uint32_t, const OutMessage& message) {
        due |= ResendDue(connection, message, now);
    });
    return due;
}

void NetworkPeer::FlushConnection(Connection& connection, double now)
{
    // A connection about to close acknowledges now: its slot goes after this.
    if (m_HoldLoneAcks && connection.state == Connection::State::Connected && !connection.closeAfterFlush &&
        connection.pendingAcks.size() < kLoneAckCount && now - connection.firstPendingAckMs < kLoneAckDelayMs &&
        !HasDataToSend(connection, now))
        return;
    BitStream datagram;
    bool hasContent = false;
    auto begin = [&](bool withAcks) {
        BeginDatagram(datagram, kConnectedData);
        hasContent = false;
        if (!withAcks || connection.pendingAcks.empty())
        {
            datagram.Write(uint16_t(0));
            return;
        }
        std::sort(connection.pendingAcks.begin(), connection.pendingAcks.end());
        connection.pendingAcks.erase(std::unique(connection.pendingAcks.begin(), connection.pendingAcks.end()),
                                     connection.pendingAcks.end());
        uint32_t ranges[kMaximumAckRanges][2];
        uint32_t count = 0;
        size_t used = 0;
        // The repeats are added only where room is left, and not at all when
        // the new numbers need more than one datagram: room for the ranges
        // above, the one below and the split of a new range that straddles it.
        const uint32_t repeatRoom = kReackAboveRanges + 2;
        while (used < connection.pendingAcks.size() && count < kMaximumAckRanges - repeatRoom)
        {
            uint32_t first = connection.pendingAcks[used], last = first;
            ++used;
            while (used < connection.pendingAcks.size() && connection.pendingAcks[used] == last + 1)
                last = connection.pendingAcks[used++];
            ranges[count][0] = first;
            ranges[count][1] = last;
            ++count;
        }
        connection.pendingAcks.erase(connection.pendingAcks.begin(), connection.pendingAcks.begin() + ptrdiff_t(used));
        if (connection.pendingAcks.empty())
            count = AddRepeatedAcks(connection, ranges, count);
        datagram.Write(uint16_t(count));
        for (uint32_t i = 0; i < count; ++i)
        {
            datagram.Write(ranges[i][0]);
            datagram.Write(ranges[i][1]);
        }
        hasContent = true;
    };
    auto send = [&]() {
        if (hasContent)
        {
            SendData(connection, datagram);
            ++connection.datagramsSent;
        }
        begin(true);
    };
    auto fits = [&](const OutMessage& message) {
        return datagram.GetBytesUsed() + MessageSize(message) <= kMaximumDatagramSize;
    };
    begin(true);
    while (!connection.pendingAcks.empty())
        send();
    const double rto = connection.haveRtt ? std::clamp(connection.rttMs * 2.0 + 10.0, 15.0, 1000.0) : 100.0;
    ForEachResendCandidate(connection, now, [&](uint32_t, OutMessage& message) {
        const bool timedOut = message.nextResendMs <= now;
        if (!ResendDue(connection, message, now))
            return;
        const bool shownMissing =
            connection.latestAckedDatagram > message.lastDatagram && message.sendCount < kFastResends;
        if (!shownMissing)
        {
            if (now < connection.quietUntilMs)
                return;
            connection.quietUntilMs = now + rto * std::min<uint32_t>(message.sendCount + 1, 8);
        }
        if (!fits(message))
            send();
        WriteMessage(datagram, message);
        hasContent = true;
        ++message.sendCount;
        message.lastSendMs = now;
        message.lastDatagram = connection.datagramsSent + 1;
        // Time-outs back off; a resend the acknowledgements asked for starts
        // a fresh one.
        message.nextResendMs = now + rto * (timedOut ? std::min<uint32_t>(message.sendCount, 8) : 1);
        m_Resends.fetch_add(1, std::memory_order_relaxed);
    });
    for (auto& queue : connection.queue)
    {
        while (!queue.empty())
        {
            OutMessage& front = queue.front();
            const bool reliable = IsReliable(front.reliability);
            if (reliable && (connection.unackedBytes >= kSendWindowBytes ||
                             NumbersInFlight(connection) >= kReceiveWindow - kReackBelow))
                break;
            if (!fits(front))
                send();
            if (reliable)
            {
                front.reliableNumber = connection.nextReliable++;
                ++connection.reliableSent;
            }
            WriteMessage(datagram, front);
            hasContent = true;
            if (reliable)
            {
                front.firstSendMs = now;
                front.lastSendMs = now;
                front.lastDatagram = connection.datagramsSent + 1;
                front.sendCount = 1;
                // (A clock moved back leaves it at most the longest time-out ahead.)
                front.nextResendMs = std::max(now + rto, std::min(connection.lastFirstTimeoutMs, now + 1000.0));
                connection.lastFirstTimeoutMs = front.nextResendMs;
                connection.unackedBytes += uint32_t(front.payload.size());
                const uint32_t number = front.reliableNumber;
                connection.unacked.Add(number, std::move(front));
            }
            queue.pop_front();
        }
    }
    if (hasContent)
    {
        SendData(connection, datagram);
        ++connection.datagramsSent;
    }
}
