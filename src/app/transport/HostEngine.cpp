/*
 * Runs one host's connections over a datagram socket, with memory from pools. ReceivePhase drains
 * the socket: Dispatch handles data packets at once and queues connect requests, disconnects and
 * pings until the socket has been read. UpdatePhase fires due timers, steps the relay session and
 * gives the connections their turn to send, so resent messages share a packet with new ones. The
 * atomic state in a connection's slot decides who may touch its record, so fields are filled
 * before a new state is stored. Results reach the application through PostEvent, while sequenced
 * channels keep their newest message in a held slot.
 */
#include "app/transport/HostEngine.h"

#include "core/log/LogMessage.h"
#include "core/memory/MemoryPoisoning.h"
#include "core/memory/NewTagged.h"
#include "platform/network/DatagramSocket.h"
#include "platform/windows/SystemServices.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace host_engine_detail
{
// Fragmented-message ids run 1 … 255; 0 stands before 1.
uint8_t NextFragmentedId(uint8_t id)
{
    // Zero is left out of the cycle because Reset gives a channel lastNumber 0, meaning that no
    // fragmented message has come yet. From there the same addition gives 1, and 255 is followed
    // by 1 too.
    return id == 255 ? 1 : uint8_t(id + 1);
}
// How many messages id lies after base in that cycle (0 for base itself).
uint32_t FragmentedIdDistance(uint8_t base, uint8_t id)
{
    // Ids become places 0 to 254 on the cycle, and 0 shares the place of 255, just before 1. For
    // base 254 and id 2 the places are 253 and 1, so the result is (1 + 255 - 253) % 255 = 3: the
    // steps 255, 1, 2.
    const uint32_t from = base == 0 ? 254u : uint32_t(base - 1);
    const uint32_t to = id == 0 ? 254u : uint32_t(id - 1);
    // Adding the cycle's length before subtracting keeps the unsigned value from wrapping when id
    // lies past the end of the cycle.
    return (to + 255 - from) % 255;
}
// Later messages whose fragments a reliable fragmented channel keeps, well
// inside half the id cycle so that a resent fragment of a delivered message is
// never taken for a new one.
constexpr uint32_t kFragmentedLookAhead = 64;

// Text that does not fit is cut by snprintf, which still ends the line with a zero. The mode goes
// to LogMessage as it is given.
void LogConnectionLine(const char* what, uint32_t id, uint32_t mode = 1)
{
    char line[160];
    std::snprintf(line, sizeof(line), "Transport: connection %u: %s", id, what);
    LogMessage(line, 0, __FILE__, __LINE__, mode);
}

// The number in brackets is whatever helps the caller's text: a length for a failed send, a reason
// for a refusal, an attempt count or a connection id elsewhere.
void LogPeerLine(const char* what, const NetAddress& peer, uint32_t value)
{
    // The text is kept in a local because the pointer from c_str is valid only while the String
    // lives.
    const String text = AddressToText(peer, true);
    char line[200];
    std::snprintf(line, sizeof(line), "Transport: %s %s (%u)", what, text.c_str(), value);
    LogMessage(line, 0, __FILE__, __LINE__, 1);
}

// Elements are built by placement new because TransportAllocate hands out raw storage. The result
// is null for a count of 0 as well as for a failed allocation.
template <class T> T* AllocateArray(uint32_t count)
{
    if (count == 0)
        return nullptr;
    auto* items = static_cast<T*>(TransportAllocate(uint32_t(sizeof(T) * count)));
    if (items)
        for (uint32_t i = 0; i < count; ++i)
            new (&items[i]) T();
    return items;
}

// The count must be the one given to AllocateArray, since the array does not store it; this is why
// the host keeps its connection and channel-state counts. Null is accepted, so an array that was
// not made can be passed.
template <class T> void FreeArray(T* items, uint32_t count)
{
    if (!items)
        return;
    for (uint32_t i = 0; i < count; ++i)
        items[i].~T();
    TransportFree(items);
}

// A received message's record filled from its header (fragment place, order
// number, reliable sequence) and its bytes; what the header does not say, the
// channel and the record's flags, the caller gives.
void FillReceived(TransportMessage& message, uint8_t channelId, uint8_t flags, const TransportMessage& header,
                  const uint8_t* bytes, uint32_t size)
{
    message.channel = channelId;
    message.flags = flags;
    message.fragmentId = header.fragmentId;
    message.fragmentIndex = header.fragmentIndex;
    message.fragmentCount = header.fragmentCount;
    message.orderNumber = header.orderNumber;
    message.reliableSequence = header.reliableSequence;
    // On the receiving side length counts the payload alone. On the sending side, from
    // QueueMessage on, it counts the channel header as well, so the two must not be mixed.
    message.length = uint16_t(size);
    if (size)
        std::memcpy(message.Data(), bytes, size);
}

// The three sizes bound what one ReceivePhase can put off until the socket is drained. Enqueue
// drops and logs a packet that finds its queue full.
constexpr uint32_t kConnectQueueSize = 50;
constexpr uint32_t kDisconnectQueueSize = 50;
constexpr uint32_t kPingQueueSize = 200;
// Room after a datagram for the relay prefix and a ping's arrival time.
constexpr uint32_t kBufferSlack = 8;
} // namespace host_engine_detail

// The context parameter is unused; it is there so that the function matches TransportClock and can
// stand in when SetClock is given no clock.
uint32_t TransportClockSinceStartup(void*)
{
    return GetTransportClock();
}

// ---- construction ----

HostEngine::HostEngine(const HostLayout& layout, DatagramSocket* socket, const TransportOptions& options,
                       int32_t hostId)
    : m_Layout(layout), m_Socket(socket), m_HostId(hostId), m_LargestPacket(layout.LargestDatagramSize()),
      m_Received(options.sendPoolSize)
{
    m_ConnectionCount = layout.TotalConnectionRecords();
    m_ChannelStateCount = layout.TotalChannelStates();
    m_Connections = host_engine_detail::AllocateArray<TransportConnection>(m_ConnectionCount);
    m_Slots = host_engine_detail::AllocateArray<ConnectionSlot>(m_ConnectionCount);
    m_ChannelStates = host_engine_detail::AllocateArray<ChannelState>(m_ChannelStateCount);
    // The slack makes a buffer longer than the largest packet it is configured for, so a ping's
    // arrival time can be written behind its bytes without a second allocation.
    const uint32_t bufferBytes = uint32_t(options.packetBufferSize) + host_engine_detail::kBufferSlack;
    m_ReceivePool = NewTagged<PacketPool>(kTransportCategory, options.receivePoolSize, bufferBytes);
    m_SendPool = NewTagged<PacketPool>(kTransportCategory, options.sendPoolSize, bufferBytes);
    m_MessagePool =
        NewTagged<MessagePool>(kTransportCategory, options.sendPoolSize, options.packetBufferSize);
    m_ConnectQueue = {host_engine_detail::AllocateArray<QueueEntry>(host_engine_detail::kConnectQueueSize),
                      host_engine_detail::kConnectQueueSize, 0};
    m_DisconnectQueue = {
        host_engine_detail::AllocateArray<QueueEntry>(host_engine_detail::kDisconnectQueueSize),
        host_engine_detail::kDisconnectQueueSize, 0};
    m_PingQueue = {host_engine_detail::AllocateArray<QueueEntry>(host_engine_detail::kPingQueueSize),
                   host_engine_detail::kPingQueueSize, 0};
    // One buffer is taken out of the pool at the start and kept. When the pool later runs dry,
    // ReceivePhase still has somewhere to read a datagram that it must throw away.
    if (m_ReceivePool)
        m_SpareReceive = m_ReceivePool->Take(bufferBytes);
    m_Timers.Init(layout.SmallestTickLength(), layout.LargestLongestTimer(), Now());

    // Channel states: index 0 takes the default profile's share like every general record.
    uint32_t nextChannel = 0;
    for (uint32_t id = 0; id < m_ConnectionCount && m_Connections; ++id)
    {
        TransportConnection& c = m_Connections[id];
        c.id = uint16_t(id);
        c.slot = &m_Slots[id];
        // The profile has to be set before the rest of the loop body: the channel count comes from
        // it, and Reset reads its timings and acknowledgement mode.
        c.profile = &layout.ProfileOfConnection(id);
        c.channelCount = uint8_t(c.profile->GetChannelCount());
        c.channels = (m_ChannelStates && c.channelCount) ? &m_ChannelStates[nextChannel] : nullptr;
        for (uint32_t k = 0; c.channels && k < c.channelCount; ++k)
        {
            // Kind, flags and header size are copied into the state once, so the send and receive
            // paths need no lookup by kind. Reset leaves these three alone.
            c.channels[k].kind = c.profile->GetChannels()[k];
            c.channels[k].flags = GetChannelKindInfo(c.channels[k].kind).flags;
            c.channels[k].headerSize = GetChannelKindInfo(c.channels[k].kind).headerSize;
        }
        // Each record owns a run of neighbouring states in the one array. With three channels per
        // profile, record 0 has states 0 to 2 and record 1 has states 3 to 5.
        nextChannel += c.channelCount;
        // Reset comes last because it walks the channels and the profile assigned above.
        Reset(c);
    }
}

// Everything that holds a pool record or buffer is emptied before the pools are deleted, since a
// release after that would reach into a deleted pool. The timers are cleared first because they
// link to the connections and messages released here.
HostEngine::~HostEngine()
{
    m_Timers.Clear();
    for (uint32_t id = 0; id < m_ConnectionCount && m_Connections; ++id)
    {
        TransportConnection& c = m_Connections[id];
        ReleaseHeld(c);
        m_Slots[id].sendQueue.Clear();
    }
    for (BoundedQueue* queue : {&m_ConnectQueue, &m_DisconnectQueue, &m_PingQueue})
    {
        // Enqueue took a reference for each entry below count. Entries at or above count are
        // leftovers of packets already released and must not be touched.
        for (uint32_t i = 0; i < queue->count; ++i)
            queue->entries[i].buffer->Release();
        host_engine_detail::FreeArray(queue->entries, queue->capacity);
    }
    // Events that the application did not fetch still own their records, so the queue is drained
    // here.
    while (TransportMessage* message = PopReceived())
        message->Release();
    if (m_SpareReceive)
        m_SpareReceive->Release();
    DeleteTagged(m_MessagePool, kTransportCategory);
    DeleteTagged(m_SendPool, kTransportCategory);
    DeleteTagged(m_ReceivePool, kTransportCategory);
    host_engine_detail::FreeArray(m_ChannelStates, m_ChannelStateCount);
    host_engine_detail::FreeArray(m_Slots, m_ConnectionCount);
    host_engine_detail::FreeArray(m_Connections, m_ConnectionCount);
}

// A null clock brings back the default one. The timers are restarted with the new clock's time,
// because times read from two different clocks cannot be compared.
void HostEngine::SetClock(TransportClock clock, void* context)
{
    m_Clock = clock ? clock : TransportClockSinceStartup;
    m_ClockContext = context;
    m_Timers.Restart(Now());
    // Reset stamps a record with the current time, so free records are stamped again from the new
    // clock. Records in other states keep the times they have, which makes this a call to make
    // before connections are begun.
    for (uint32_t id = 0; id < m_ConnectionCount; ++id)
        if (m_Slots[id].state.load(std::memory_order_acquire) == kStateFree)
            Reset(m_Connections[id]);
}

// Until this has been called, Dispatch drops the broadcasts that arrive, because the flag set here
// is tested before the credentials are compared.
void HostEngine::SetBroadcastCredentials(uint32_t key, uint32_t version, uint32_t revision)
{
    MakeBroadcastCredentials(m_BroadcastCredentials, key, version, revision);
    m_HasBroadcastCredentials = true;
}

// Gives back the buffers and message records that the connection itself holds: the packet being
// filled, the message waiting for its turn, the reliable window and the three per-channel stores.
// The send queue is not among them; Close and the destructor clear that themselves. Pointers are
// nulled, so a second call finds nothing to release.
void HostEngine::ReleaseHeld(TransportConnection& c)
{
    if (c.packet)
        c.packet->Release();
    c.packet = nullptr;
    if (c.pending)
        c.pending->Release();
    c.pending = nullptr;
    // All 64 places are visited although acknowledgement modes other than 2 use 32, so the loop
    // does not depend on the current windowSize.
    for (uint32_t i = 0; i < 64; ++i)
        if (c.window[i])
        {
            // The resend timer goes before the record is released. Otherwise the wheel would keep
            // a link to a record that may already serve another message.
            m_Timers.RemoveResend(c.window[i]);
            c.window[i]->Release();
            c.window[i] = nullptr;
        }
    c.inFlight = 0;
    for (uint32_t k = 0; k < c.channelCount; ++k)
    {
        ChannelState& channel = c.channels[k];
        // The application may take the held message at the same moment through TakeHeldMessage.
        // The exchange gives the pointer to one side only, so it is not released twice.
        if (TransportMessage* held = channel.held.exchange(nullptr, std::memory_order_acq_rel))
            held->Release();
        if (channel.heldOutgoing)
            channel.heldOutgoing->Release();
        channel.heldOutgoing = nullptr;
        for (TransportMessage*& slot : channel.ring)
            if (slot)
            {
                slot->Release();
                slot = nullptr;
            }
    }
}

// Brings a record back to what a new handshake expects and draws fresh random numbers for it. The
// id, slot, profile, peer address and channel kinds stay, and so does the close reason, which
// lives in the slot and is still needed by Close.
void HostEngine::Reset(TransportConnection& c)
{
    const uint32_t now = Now();
    const ConnectionProfile& profile = *c.profile;
    c.connectAttempts = profile.HandshakeAttempts;
    c.remoteId = 0;
    c.peerSessionId = 0;
    std::memset(c.relayCredentials, 0xFF, sizeof(c.relayCredentials));
    c.relayNodeNumber = 0;
    c.mode = kModeDirect;
    c.relayJoinAttempts = profile.HandshakeAttempts;
    c.relayIdA = c.relayIdB = 0;
    c.alternativeUsed = false;
    c.hasAlternative = false;
    c.smoothedRoundTrip = 0;
    // Starts at the largest value, so a measured round trip can only lower it.
    c.smallestRoundTrip = 0xFFFFFFFFu;
    c.peerPingClock = c.peerPingArrival = 0;
    c.clockOffset = 0;
    c.statisticsResetTime = now;
    c.overflowRate = c.lossRate = c.peerOverflowRate = c.peerLossRate = 0;
    c.messageBytesReceived = c.messageBytesDropped = 0;
    c.packetsSentSincePing = 0;
    c.packetsSentAtPing = 0;
    c.packetsExpected = c.packetsLost = c.packetsLostTotal = 0;
    c.packetsReceivedSincePing = 0;
    c.packetsReceivedAtPing = 0;
    c.statistics.Clear();
    c.sendInterval = profile.TickLength;
    c.nextSendTime = now;
    c.fastPingBudget = 32;
    // The last receive time starts 1500 clock units in the past. KeepAlive measures silence from
    // it, so with a limit of 2000 a connection that has heard nothing would have 500 units left;
    // HandleConnectRequest therefore writes the present time when it accepts a peer.
    c.lastReceiveTime = c.resetReceiveTime = now - 1500;
    c.lastSendTime = c.lastAckTime = now;
    c.pendingAcks = 0;
    c.bandwidth = BandwidthLimiter();
    c.packetMask = 0;
    c.newestPacket = 0;
    // While this is false, packet sequences are not checked. There is nothing to compare them with
    // until Open has taken the peer's first sequence.
    c.packetWindowValid = false;
    const uint32_t ackMode = profile.AckMode;
    // The receiver's id, the packet sequence and the session id take 6 bytes. Mode 1 adds a 2-byte
    // sequence and a 4-byte mask, giving 12; mode 2 adds 2 and 8, giving 16. FlushPacket and
    // HandleDataPacket rely on the same layout.
    c.headerSize = ackMode == 2 ? 16 : (ackMode == 1 ? 12 : 6);
    c.headerOffset = 0;
    c.overhead.store(uint16_t(8 + c.headerSize), std::memory_order_relaxed);
    // The window is no larger than the acknowledgement mask, 64 bits in mode 2 and 32 in mode 1,
    // so a message in flight can be named by a bit of the peer's mask.
    c.windowSize = ackMode == 2 ? 64 : 32;
    // Starts at the last place because DataSendPass advances before it stores: with a window of 32
    // the first message goes to (31 + 1) % 32 = 0.
    c.newestIndex = uint8_t(c.windowSize - 1);
    ReleaseHeld(c);
    std::memset(c.acknowledged, 0, sizeof(c.acknowledged));
    // All ones together with a newest sequence of 0 counts everything up to 0 as received. The
    // sender's first reliable message has number 1, since WriteMessage increments before use.
    c.receiveMask = ~0ull;
    c.newestReliableReceived = 0;
    c.outgoingReliable = 0;
    for (uint32_t k = 0; k < c.channelCount; ++k)
    {
        ChannelState& channel = c.channels[k];
        channel.outgoingOrder = 0;
        channel.lastNumber = 0;
        channel.fragmentsRemaining = 0;
        channel.ringHead = 0;
        // This matches outgoingOrder, which starts at 0 and is incremented before use, so the
        // first ordered message carries 1. Both ends have to start from the same pair.
        channel.nextExpected = 1;
    }
    c.packetSequence = uint16_t(RandomU32());
    // An odd number stays odd when cut to 16 bits, so a session id is not 0. Dispatch reads a
    // peerSessionId of 0 as a peer whose session is not known yet.
    c.sessionId = uint16_t(RandomOddU32());
}

// ---- sending raw packets ----

void HostEngine::SendRaw(TransportConnection* c, const NetAddress& to, const uint8_t* bytes, uint32_t length)
{
    // The array has room for the short system packets that pass through here, the longest being a
    // relayed connect request. Data packets do not come this way; FlushPacket writes their prefix
    // into the packet itself.
    uint8_t packet[kRelayPrefixLength + kRelayedConnectRequestLength + 8];
    const uint8_t* out = bytes;
    // A null connection means that no relay prefix is wanted, as for joins, which talk to the
    // relay server itself. With a prefix the two relay ids come first and the packet's own bytes
    // start at offset 4.
    if (c && c->IsRelayed())
    {
        PutU16(packet, c->relayIdA);
        PutU16(packet + 2, c->relayIdB);
        std::memcpy(packet + 4, bytes, length);
        out = packet;
        length += kRelayPrefixLength;
    }
    // A failed send is logged and not repeated here. Handshake packets and pings go again when
    // their timers fire.
    if (!m_Socket || m_Socket->SendTo(out, length, to) < 0)
        host_engine_detail::LogPeerLine("a packet could not be sent to", to, length);
}

// Sent by ConnectStep for the first try and for the repeats. The receiver id is 0 until the peer
// has answered, and HandleConnectRequest takes just such requests for new ones.
void HostEngine::SendConnectRequest(TransportConnection& c)
{
    ConnectRequestFields fields = {};
    fields.packetSequence = ++c.packetSequence;
    fields.sessionId = c.sessionId;
    fields.senderId = c.id;
    fields.receiverId = c.remoteId;
    fields.protocolConstant = kProtocolConstant;
    fields.profileChecksum = c.profile->Checksum;
    fields.relayed = c.IsRelayed();
    fields.relayIdA = c.relayIdA;
    fields.relayIdB = c.relayIdB;
    std::memcpy(fields.credentials, c.relayCredentials, 8);
    uint8_t bytes[kRelayedConnectRequestLength];
    // The writer fills bytes and returns the length while the arguments are evaluated, so the
    // array is complete before SendRaw runs.
    SendRaw(&c, c.peerAddress, bytes, WriteConnectRequest(bytes, fields));
}

// During the join peerAddress is the relay server's address. The packet carries this record's id,
// by which HandleRelayJoinAnswer finds the connection again; id 0 in its place stands for the
// host's own session.
void HostEngine::SendRelayJoin(TransportConnection& c)
{
    uint8_t bytes[kRelayJoinLength];
    SendRaw(nullptr, c.peerAddress, bytes,
            WriteRelayJoin(bytes, c.relayCredentials, c.relayNodeNumber, c.id));
}

// The reason is 0, which the peer's HandleDisconnect takes for an ordinary close. It goes out
// once; if it is lost, the peer notices the silence in its own KeepAlive.
void HostEngine::SendDisconnect(TransportConnection& c)
{
    uint8_t bytes[kDisconnectLength];
    SendRaw(&c, c.peerAddress, bytes, WriteDisconnect(bytes, c.sessionId, c.id, c.remoteId, 0));
}

// A refusal has no connection behind it, so it is built without a record, with 0 for the session
// and the sender. The requester has no peer session yet, and its Dispatch lets a system packet
// through in that case whatever session it names.
void HostEngine::SendRefusal(const NetAddress& to, uint16_t requesterId, uint8_t reason, bool relayed,
                             uint16_t prefixA, uint16_t prefixB)
{
    uint8_t bytes[kRelayPrefixLength + kDisconnectLength];
    uint8_t* at = bytes;
    if (relayed)
    {
        PutU16(bytes, prefixA);
        PutU16(bytes + 2, prefixB);
        at += kRelayPrefixLength;
    }
    // The length counts from the start of the array, so it includes the relay prefix when at was
    // moved past one.
    const uint32_t length = uint32_t(at - bytes) + WriteDisconnect(at, 0, 0, requesterId, reason);
    if (!m_Socket || m_Socket->SendTo(bytes, length, to) < 0)
        host_engine_detail::LogPeerLine("a refusal could not be sent to", to, reason);
}

// A ping does three jobs: it accepts or confirms a handshake, carries the clocks for measuring the
// round trip, and closes one statistics interval. HandleConnectRequest, HandlePing and KeepAlive
// all send it through here.
void HostEngine::SendPing(TransportConnection& c)
{
    const uint32_t now = Now();
    // The rates are worked out first because the fields below send them to the peer.
    c.ComputeDropRates();
    PingFields fields = {};
    fields.packetSequence = ++c.packetSequence;
    fields.sessionId = c.sessionId;
    fields.senderId = c.id;
    fields.receiverId = c.remoteId;
    fields.clock = now;
    fields.echoedClock = c.peerPingClock;
    // How long the peer's last ping has lain here. If it arrived at 1000 and this one leaves at
    // 1040, the value is 40, which lets the peer tell waiting time from travel time. It is 0 while
    // no ping has come.
    fields.holdTime = c.peerPingClock ? now - c.peerPingArrival : 0;
    fields.overflowRate = c.overflowRate;
    fields.lossRate = c.lossRate;
    // The peer's HandlePing ignores a ping whose value here is not its own session id, so one
    // meant for an earlier connection has no effect.
    fields.receiverSessionId = c.peerSessionId;
    // The running counters become those of the finished interval and start again at 0. They have
    // to be copied before they are cleared, and both before PublishStatistics makes them visible.
    c.packetsReceivedAtPing = c.packetsReceivedSincePing;
    c.packetsReceivedSincePing = 0;
    c.packetsSentAtPing = c.packetsSentSincePing;
    c.packetsSentSincePing = 0;
    PublishStatistics(c);
    uint8_t bytes[kPingLength];
    SendRaw(&c, c.peerAddress, bytes, WritePing(bytes, fields));
}

// ---- open and close ----

void HostEngine::PostEvent(uint16_t connectionId, TransportMessage* message)
{
    // Takes over the message. HandoverQueue allows a single producer, so a host's events must all
    // be posted from one thread.
    message->hostId = m_HostId;
    message->connectionId = connectionId;
    if (!m_Received.Push(message))
    {
        host_engine_detail::LogConnectionLine("no room to deliver a message; it is lost", connectionId);
        // The push did not take the record, so it is still owned here and has to go back, or the
        // pool would lose one with every failure.
        message->Release();
        return;
    }
    if (m_ReceivedCounter && message->eventKind == kEventDataReceived)
        m_ReceivedCounter->fetch_add(1, std::memory_order_relaxed);
}

// Copies plain fields into atomics that another thread can read. With relaxed order each number is
// whole by itself, but two of them read together may come from different moments.
void HostEngine::PublishStatistics(TransportConnection& c)
{
    ConnectionStatistics& s = c.statistics;
    s.roundTrip.store(c.smoothedRoundTrip, std::memory_order_relaxed);
    s.lostTotal.store(c.packetsLostTotal, std::memory_order_relaxed);
    s.sentInPingInterval.store(c.packetsSentAtPing, std::memory_order_relaxed);
    s.receivedInPingInterval.store(c.packetsReceivedAtPing, std::memory_order_relaxed);
    s.clockOffset.store(c.clockOffset, std::memory_order_relaxed);
}

// Runs once per connection, from a ping or from the first data packet, since both callers test for
// a state that the store below ends. A second run would add the relay prefix to the header size
// again; Reset is what takes it off.
void HostEngine::Open(TransportConnection& c, uint16_t firstSequence)
{
    if (c.IsRelayed())
    {
        // With acknowledgement mode 1 the header grows from 12 to 16 bytes and the overhead from
        // 20 to 24, before the IP header that BeginConnect may have added.
        c.headerSize = uint16_t(c.headerSize + kRelayPrefixLength);
        c.headerOffset = uint16_t(kRelayPrefixLength);
        c.overhead.store(uint16_t(c.overhead.load(std::memory_order_relaxed) + kRelayPrefixLength),
                         std::memory_order_relaxed);
    }
    c.newestPacket = firstSequence;
    // All earlier sequences count as received, so a packet from before the opening is not taken
    // for one that was lost.
    c.packetMask = ~0u;
    c.packetWindowValid = true;
    // The state is stored before the event is posted, so an application that reacts to the event
    // finds the connection already open.
    StoreConnectionState(c.slot->state, kStateConnectedUnreported);
    if (TransportMessage* event = m_MessagePool->Take())
    {
        // Channel 255 is given to events that belong to no channel. The open, close and broadcast
        // events all carry it.
        event->channel = 255;
        event->eventKind = kEventConnectionOpened;
        PostEvent(c.id, event);
    }
    else
        host_engine_detail::LogConnectionLine("no message record for the open event", c.id);
}

// Ends a connection from the network side. Cleaning up comes before the state is stored, because
// after the store the slot may pass to the application, which must find a record that is already
// reset.
void HostEngine::Close(TransportConnection& c)
{
    m_Timers.Remove(&c);
    c.slot->sendQueue.Clear();
    Reset(c);
    // Read before the state changes: once the slot can be used again, BeginConnect may overwrite
    // the reason with 0.
    const uint8_t reason = c.slot->reason;
    StoreConnectionState(c.slot->state, kStateDisconnectedUnreported);
    if (TransportMessage* event = m_MessagePool->Take())
    {
        event->channel = 255;
        event->eventKind = kEventConnectionClosed;
        event->closeReason = reason;
        PostEvent(c.id, event);
    }
    else
        host_engine_detail::LogConnectionLine("no message record for the close event", c.id);
}

void HostEngine::CloseWithReason(TransportConnection& c, uint8_t reason, const char* why)
{
    host_engine_detail::LogConnectionLine(why, c.id);
    // The reason has to be in the slot before Close, which copies it into the event.
    c.slot->reason = reason;
    Close(c);
}

// ---- application side ----

uint16_t HostEngine::BeginConnect(const NetAddress& peer, uint16_t wanted, const RelayConnectSetup* relay,
                                  uint16_t ipHeaderBytes)
{
    // With wanted 0 the search starts at 1, since id 0 stands for system packets and is not handed
    // out. A nonzero wanted tries that one slot and gives up if it is taken. The result 0 means
    // failure.
    for (uint32_t id = wanted ? wanted : 1; id < m_ConnectionCount; ++id)
    {
        // Set afresh for each slot, because a failed exchange overwrites it with the state it
        // found.
        uint32_t expected = kStateFree;
        // The exchange is what makes the claim: HandleConnectRequest takes free slots in the same
        // way for incoming peers, and just one side can win a slot.
        if (m_Slots[id].state.compare_exchange_strong(expected, kStateClaimed))
        {
            TransportConnection& c = m_Connections[id];
            c.peerAddress = peer;
            m_Slots[id].reason = 0;
            c.overhead.store(uint16_t(c.overhead.load(std::memory_order_relaxed) + ipHeaderBytes),
                             std::memory_order_relaxed);
            // The claimed slot is the application's until it says connecting.
            if (relay)
            {
                std::memcpy(c.relayCredentials, relay->credentials, sizeof(c.relayCredentials));
                c.relayNodeNumber = relay->nodeNumber;
                // A relay id given here is kept. When it is 0, HandleRelayJoinAnswer fills it from
                // the server's answer.
                c.relayIdB = relay->relayIdB;
                c.relayJoinAttempts = m_Layout.defaultProfile.HandshakeAttempts;
                c.hasAlternative = false;
                c.alternativeUsed = false;
                c.bandwidth.Set(Now(), relay->rate, relay->burstFactor);
                c.mode = kModeRelayJoinPending;
            }
            // Stored last, because UpdatePhase starts the handshake as soon as it sees this state
            // and reads all the fields set above.
            StoreConnectionState(m_Slots[id].state, kStateConnecting);
            return uint16_t(id);
        }
        if (wanted)
            break;
    }
    return 0;
}

// The id has to be one that BeginConnect returned, not its 0 for failure. Unlike the relay setup
// there, this one can name an alternative server, which RelayJoinStep turns to once the first has
// used up its attempts.
void HostEngine::SetRelay(uint16_t id, const uint8_t credentials[16], uint16_t nodeNumber,
                          const NetAddress* alternative)
{
    TransportConnection& c = m_Connections[id];
    std::memcpy(c.relayCredentials, credentials, 16);
    c.relayNodeNumber = nodeNumber;
    c.mode = kModeRelayJoinPending;
    c.hasAlternative = alternative != nullptr;
    if (alternative)
        c.alternativeAddress = *alternative;
}

// Copies the payload into a pool record and queues it. False means that nothing was kept: a bad id
// or channel, a size that cannot be sent, a full queue or an empty pool. The caller keeps its own
// payload in either case.
bool HostEngine::QueueMessage(uint16_t id, uint8_t channel, const void* payload, uint32_t size,
                              uint8_t fragmentId, uint8_t fragmentIndex, uint8_t fragmentCount)
{
    if (id == 0 || id >= m_ConnectionCount)
        return false;
    TransportConnection& c = m_Connections[id];
    if (channel >= c.channelCount)
        return false;
    ChannelState& state = c.channels[channel];
    const uint32_t length = state.headerSize + size;
    // The send path counts the header twice; a message that can never fit is refused here.
    const uint32_t room = uint32_t(c.profile->MaxDatagramSize) - c.headerSize;
    // With a largest datagram of 1400 and a packet header of 12 the room is 1388. On a channel
    // with a 5-byte header a payload of 1378 makes length 1383, and 1383 + 5 just fits; one byte
    // more is refused. The limit 0x7FFF keeps the top bit of the length field free for the
    // combined mark.
    if (length + state.headerSize > room || length > 0x7FFF || length > m_MessagePool->Capacity() ||
        c.slot->sendQueue.count >= c.profile->SendQueueLimit)
        return false;
    TransportMessage* message = m_MessagePool->Take();
    if (!message)
        return false;
    message->channel = channel;
    message->connectionId = uint16_t(id);
    message->length = uint16_t(length);
    message->fragmentId = fragmentId;
    message->fragmentIndex = fragmentIndex;
    message->fragmentCount = fragmentCount;
    // The payload goes behind a gap for the channel header. WriteMessage fills the gap when the
    // message leaves, because its numbers are given out then.
    if (size)
        std::memcpy(message->Data() + state.headerSize, payload, size);
    if (state.flags & kChannelSequenced)
    {
        // Only the newest counts: it waits in the held slot behind one queued marker.
        if (state.heldOutgoing)
        {
            // An older message that has not left is replaced, and its marker already stands in the
            // queue, so no second one is needed. The call for the older message returned true
            // although that message will not be sent.
            state.heldOutgoing->Release();
            state.heldOutgoing = message;
            return true;
        }
        // The first message needs a second record for its marker. If there is none, the message is
        // given up too, as nothing in the queue would lead DataSendPass to it.
        TransportMessage* marker = m_MessagePool->Take();
        if (!marker)
        {
            message->Release();
            return false;
        }
        state.heldOutgoing = message;
        marker->channel = channel;
        marker->flags = kMessageSequencedMarker;
        c.slot->sendQueue.Push(marker);
        return true;
    }
    c.slot->sendQueue.Push(message);
    return true;
}

// Called by the application after a sequenced notice. The exchange makes sure that a message
// replaced or released at the same moment goes to one owner. Null is a normal result, for instance
// when the connection was closed in between; otherwise the caller owns the record.
TransportMessage* HostEngine::TakeHeldMessage(uint16_t id, uint8_t channel)
{
    if (id == 0 || id >= m_ConnectionCount || channel >= m_Connections[id].channelCount)
        return nullptr;
    return m_Connections[id].channels[channel].held.exchange(nullptr, std::memory_order_acq_rel);
}

// ---- receive ----

void HostEngine::ReceivePhase(int& budget)
{
    const uint32_t bufferBytes = m_ReceivePool ? m_ReceivePool->BufferBytes() : 0;
    // The budget is shared with the caller and falls by one for every datagram read, dropped ones
    // included, so a flood cannot keep this loop running.
    while (budget > 0 && m_Socket)
    {
        PacketBuffer* buffer = m_ReceivePool ? m_ReceivePool->Take(bufferBytes) : nullptr;
        if (!buffer)
        {
            LogMessage("Transport: the receive pool is exhausted; a datagram is lost", 0, __FILE__, __LINE__,
                       1);
            // The spare buffer empties the socket although nothing can be kept. It is read into
            // again and again and is not passed to Dispatch.
            if (!m_SpareReceive)
                break;
            NetAddress from;
            if (m_Socket->ReceiveFrom(m_SpareReceive->Data(), m_LargestPacket, from) <= 0)
                break;
            --budget;
            continue;
        }
        const int received = m_Socket->ReceiveFrom(buffer->Data(), m_LargestPacket, buffer->address);
        // Zero or less ends the reading for this phase. The unused buffer goes straight back to
        // the pool.
        if (received <= 0)
        {
            buffer->Release();
            break;
        }
        --budget;
        buffer->length = uint16_t(received);
        // In sanitizer builds a read past the datagram is reported.
        PoisonMemoryRegion(buffer->Data() + received, bufferBytes - uint32_t(received));
        Dispatch(buffer);
        // Drops the reference of this loop. A system packet that Enqueue stored has a reference of
        // its own and stays alive until the loops below have handled it.
        buffer->Release();
    }

    // Connect requests go first, then disconnects, then pings. If a disconnect closes a connection
    // whose ping is still queued, Reset has drawn a new session id and the state has changed, so
    // HandlePing drops that ping.
    for (uint32_t i = 0; i < m_ConnectQueue.count; ++i)
    {
        HandleConnectRequest(m_ConnectQueue.entries[i].buffer);
        m_ConnectQueue.entries[i].buffer->Release();
    }
    // Clearing the count is what forgets the entries. Without it the next phase would handle and
    // release the same buffers again.
    m_ConnectQueue.count = 0;
    for (uint32_t i = 0; i < m_DisconnectQueue.count; ++i)
    {
        HandleDisconnect(*m_DisconnectQueue.entries[i].connection, m_DisconnectQueue.entries[i].buffer);
        m_DisconnectQueue.entries[i].buffer->Release();
    }
    m_DisconnectQueue.count = 0;
    for (uint32_t i = 0; i < m_PingQueue.count; ++i)
    {
        HandlePing(*m_PingQueue.entries[i].connection, m_PingQueue.entries[i].buffer);
        m_PingQueue.entries[i].buffer->Release();
    }
    m_PingQueue.count = 0;
}

void HostEngine::Enqueue(BoundedQueue& queue, TransportConnection* connection, PacketBuffer* buffer)
{
    // A dropped packet gets no extra reference, so the caller's release is its last.
    if (queue.count >= queue.capacity)
    {
        LogMessage("Transport: a system packet queue is full; the packet is dropped", 0, __FILE__, __LINE__,
                   4);
        return;
    }
    // Balanced by the release after the packet is handled in ReceivePhase, or by the destructor.
    buffer->AddReference();
    queue.entries[queue.count++] = {connection, buffer};
}

// Sorts a datagram by its first two bytes: 0 means a system packet, another value is the receiving
// connection's id. The buffer stays the caller's; what has to outlive the call goes through
// Enqueue.
void HostEngine::Dispatch(PacketBuffer* buffer)
{
    const uint8_t* bytes = buffer->Data();
    const uint32_t length = buffer->length;
    // From here on at least 6 bytes are present, which covers the fixed fields of a data packet
    // and lets HandleDataPacket subtract 6 without wrapping.
    if (length <= 5)
    {
        LogMessage("Transport: a datagram of 5 bytes or less was dropped", 0, __FILE__, __LINE__, 4);
        return;
    }
    const uint16_t id = GetU16(bytes);
    if (id >= m_ConnectionCount)
    {
        host_engine_detail::LogConnectionLine("a datagram names an unknown connection", id, 4);
        return;
    }
    if (id != 0)
    {
        HandleDataPacket(m_Connections[id], buffer);
        return;
    }
    const uint8_t command = bytes[2];
    if (command == kBroadcast)
    {
        if (!m_HasBroadcastCredentials || !BroadcastMatches(bytes, length, m_BroadcastCredentials))
        {
            LogMessage("Transport: a broadcast that is not ours was dropped", 0, __FILE__, __LINE__, 4);
            return;
        }
        TransportMessage* event = m_MessagePool->Take();
        if (!event)
            return;
        const uint32_t payload = length - kBroadcastHeaderLength;
        // The announced port is the one to connect to.
        buffer->address.port = GetU16(bytes + 3);
        event->address = buffer->address;
        event->channel = 255;
        event->eventKind = kEventBroadcastReceived;
        // A payload larger than the record is cut to the record's capacity, not refused.
        event->length = uint16_t(payload < event->capacity ? payload : event->capacity);
        std::memcpy(event->Data(), bytes + kBroadcastHeaderLength, event->length);
        PostEvent(0, event);
        return;
    }
    // The relay answers, of 10 and 11 bytes, are the two short packets let through. Any other
    // packet of those lengths is caught by the second length check below, before the fields at
    // offsets 5 and 9 are read.
    if (length <= 11 && length != kRelayJoinAnswerLength && length != kRelayLeaveAnswerLength)
    {
        LogMessage("Transport: a system packet too short was dropped", 0, __FILE__, __LINE__, 4);
        return;
    }
    if (command == kRelayJoin)
    {
        HandleRelayJoinAnswer(buffer);
        return;
    }
    if (command == kRelayLeave)
    {
        HandleRelayLeaveAnswer(buffer);
        return;
    }
    if (length < 12)
    {
        LogMessage("Transport: a system packet too short was dropped", 0, __FILE__, __LINE__, 4);
        return;
    }
    const uint16_t receiver = GetU16(bytes + 9);
    if (receiver >= m_ConnectionCount)
    {
        host_engine_detail::LogConnectionLine("a system packet names an unknown receiver", receiver, 4);
        return;
    }
    // Receiver 0 means that the sender does not know an id here yet, as in a first connect
    // request. Disconnects and pings without a target are ignored.
    TransportConnection* target = receiver ? &m_Connections[receiver] : nullptr;
    if (target)
    {
        const uint32_t state = target->State();
        if (state == kStateFree || state == kStateDisconnecting || state == kStateDisconnectedUnreported)
            return;
        // The session is compared once the peer's is known. While connecting it is still 0, so the
        // first ping or a refusal gets through.
        if (target->peerSessionId != 0 && target->peerSessionId != GetU16(bytes + 5))
        {
            host_engine_detail::LogConnectionLine("a system packet of another session was dropped", receiver,
                                                  4);
            return;
        }
    }
    switch (command)
    {
    case kConnectRequest:
    case kRelayedConnectRequest:
        Enqueue(m_ConnectQueue, target, buffer);
        return;
    case kDisconnect:
        if (target)
            Enqueue(m_DisconnectQueue, target, buffer);
        return;
    case kPing:
    {
        if (!target)
            return;
        // Pings share the sequence window with data packets, so a repeated one is dropped and gaps
        // count as losses. With lost 2 the expected count grows by 3: two that did not come and
        // the one that did.
        if (target->packetWindowValid)
        {
            uint32_t lost = 0;
            if (!target->TakePacketSequence(GetU16(bytes + 3), lost))
                return;
            target->packetsLost += lost;
            target->packetsLostTotal += lost;
            target->statistics.lostTotal.store(target->packetsLostTotal, std::memory_order_relaxed);
            target->packetsExpected += lost + 1;
        }
        target->lastReceiveTime = Now();
        if (length != kPingLength)
        {
            host_engine_detail::LogConnectionLine("a ping not of 27 bytes was dropped", receiver, 4);
            return;
        }
        // ReceivePhase has poisoned everything behind the datagram, so the four bytes for the
        // arrival time must be opened before they are written.
        UnpoisonMemoryRegion(buffer->Data() + kPingLength, 4);
        // The ping is handled after the socket is drained. The time is noted now, or the wait in
        // the queue would be measured as part of the round trip.
        PutU32(buffer->Data() + kPingLength, Now());
        buffer->length = uint16_t(kPingLength + 4);
        Enqueue(m_PingQueue, target, buffer);
        return;
    }
    default:
        LogMessage("Transport: a system packet of an unknown command was dropped", 0, __FILE__, __LINE__, 4);
        return;
    }
}

// One answer format serves two joins. Id 0 concerns the host's own relay session, any other id a
// single connection, and byte 3 is 0 when the server agreed.
void HostEngine::HandleRelayJoinAnswer(const PacketBuffer* buffer)
{
    if (buffer->length != kRelayJoinAnswerLength)
    {
        LogMessage("Transport: a relay join answer not of 10 bytes was dropped", 0, __FILE__, __LINE__, 4);
        return;
    }
    const uint8_t* bytes = buffer->Data();
    const uint16_t id = GetU16(bytes + 4);
    if (id >= m_ConnectionCount)
    {
        host_engine_detail::LogConnectionLine("a relay join answer names an unknown connection", id, 4);
        return;
    }
    if (id == 0)
    {
        RelaySession* session = m_Relay;
        if (!session || session->state.load(std::memory_order_acquire) != kRelayJoining)
        {
            LogMessage("Transport: a relay join answer while the host is not joining", 0, __FILE__, __LINE__,
                       4);
            return;
        }
        if (bytes[3] != 0)
        {
            LogMessage("Transport: the relay server refused the host's join", 0, __FILE__, __LINE__, 1);
            StoreRelayState(*session, kRelayClosed);
        }
        else if (GetU16(bytes + 6) == GetU16(bytes + 8))
        {
            // The id is stored before the state, so whoever sees the session as joined also finds
            // its id.
            session->sessionId = GetU16(bytes + 6);
            StoreRelayState(*session, kRelayJoined);
        }
        else
        {
            LogMessage("Transport: the relay server answered the host's join with two ids", 0, __FILE__,
                       __LINE__, 1);
            StoreRelayState(*session, kRelayClosed);
        }
        return;
    }
    TransportConnection& c = m_Connections[id];
    if (bytes[3] != 0)
    {
        host_engine_detail::LogConnectionLine("the relay server refused the join", id);
        Close(c);
        return;
    }
    if (c.mode == kModeRelayJoinPending)
    {
        // The mode change at the end is enough to go on: the timer set by RelayJoinStep is still
        // running, and when it fires TimerStep calls ConnectStep, which sends the connect request
        // through the relay.
        c.relayIdA = GetU16(bytes + 8);
        if (c.relayIdB == 0)
            c.relayIdB = GetU16(bytes + 6);
        c.mode = kModeRelayed;
    }
    else if (c.mode != kModeRelayed)
        host_engine_detail::LogConnectionLine("a relay join answer for a connection that is not joining", id,
                                              4);
}

void HostEngine::HandleRelayLeaveAnswer(const PacketBuffer* buffer)
{
    if (buffer->length != kRelayLeaveAnswerLength)
    {
        LogMessage("Transport: a relay leave answer not of 11 bytes was dropped", 0, __FILE__, __LINE__, 4);
        return;
    }
    RelaySession* session = m_Relay;
    // This tests a bit, not equality, so a state value that contains the joined bit is accepted as
    // well.
    if (!session || !(session->state.load(std::memory_order_acquire) & kRelayJoined))
    {
        LogMessage("Transport: a relay leave answer while the host is not joined", 0, __FILE__, __LINE__, 4);
        return;
    }
    // The two values are compared as stored with the first eight credential bytes.
    if (std::memcmp(buffer->Data() + 3, session->credentials, 8) == 0)
        StoreRelayState(*session, kRelayClosed);
    else
        LogMessage("Transport: a relay leave answer with other credentials", 0, __FILE__, __LINE__, 4);
}

// Null detaches the session, after which RelaySessionStep does nothing.
void HostEngine::AttachRelaySession(RelaySession* session)
{
    m_Relay = session;
    if (session)
        session->joinAttempts = m_Layout.defaultProfile.HandshakeAttempts;
    // Puts the last packet just far enough back for the first step to send at once. With a delay
    // of 500 and the clock at 10000 it becomes 9499, and 501 is more than 500.
    if (session)
        session->lastPacketTime = Now() - m_Layout.defaultProfile.RelayJoinRetryDelay - 1;
}

// Drives the host's own relay session, one action per call: repeat the join, keep the joined
// session alive, or leave.
void HostEngine::RelaySessionStep(uint32_t now)
{
    RelaySession* session = m_Relay;
    if (!session)
        return;
    const ConnectionProfile& profile = m_Layout.defaultProfile;
    uint8_t bytes[kRelayJoinLength];
    switch (session->state.load(std::memory_order_acquire))
    {
    case kRelayJoining:
        // The unsigned difference stays right when the clock wraps between the two times.
        if (now - session->lastPacketTime <= profile.RelayJoinRetryDelay)
            return;
        if (session->joinAttempts > 0)
            --session->joinAttempts;
        // The count falls before sending, so with 5 attempts the first server gets 4 joins and the
        // fifth step lands here. The alternative starts with a fresh 5, sends at once and gets 5.
        // The flag allows the change a single time.
        if (session->joinAttempts == 0 && session->hasAlternative && !session->alternativeUsed)
        {
            session->serverAddress = session->alternativeAddress;
            session->joinAttempts = profile.HandshakeAttempts;
            session->alternativeUsed = true;
        }
        if (session->joinAttempts == 0)
        {
            host_engine_detail::LogPeerLine("the relay server did not answer the host's joins:",
                                            session->serverAddress, profile.HandshakeAttempts);
            StoreRelayState(*session, kRelayClosed);
            return;
        }
        SendRaw(nullptr, session->serverAddress, bytes,
                WriteRelayJoin(bytes, session->credentials, session->nodeNumber, 0));
        session->lastPacketTime = now;
        return;
    case kRelayJoined:
    case kRelayJoinedReported:
        if (now - session->lastPacketTime < profile.RelayKeepAliveDelay)
            return;
        SendRaw(nullptr, session->serverAddress, bytes,
                WriteRelaySessionPacket(bytes, kRelayKeepAlive, session->sessionId));
        session->lastPacketTime = now;
        return;
    case kRelayLeaveRequested:
        // Without a session id there is nothing to leave. The session is closed right after
        // sending, without waiting for the server's answer.
        if (session->sessionId != 0)
            SendRaw(nullptr, session->serverAddress, bytes,
                    WriteRelaySessionPacket(bytes, kRelayLeave, session->sessionId));
        StoreRelayState(*session, kRelayClosed);
        return;
    default:
        return;
    }
}

TransportConnection* HostEngine::FindAcceptedRequester(const NetAddress& from, uint16_t requesterId,
                                                       uint16_t requesterSession, bool relayed, uint16_t requestA,
                                                       uint16_t requestB)
{
    // Starts behind the special connections, the same range in which HandleConnectRequest claims
    // slots for incoming peers.
    for (uint32_t id = m_Layout.GetSpecialCount() + 1; id < m_ConnectionCount; ++id)
    {
        TransportConnection& c = m_Connections[id];
        // Only states whose fields the network thread owns: the application
        // fills a slot it has claimed for a connect of its own.
        const uint32_t state = c.State();
        if (state != kStateAcceptedUnconfirmed && state != kStateConnectedUnreported && state != kStateConnected)
            continue;
        // All three must agree. A peer that begins a new attempt draws a new session id in Reset,
        // so its request is treated as new even from the same address.
        if (c.remoteId != requesterId || c.peerSessionId != requesterSession || !(c.peerAddress == from))
            continue;
        if (relayed != (c.mode == kModeRelayed))
            continue;
        // The ids are compared crosswise, because an accepted connection stores the requester's
        // pair exchanged.
        if (relayed && (c.relayIdA != requestB || c.relayIdB != requestA))
            continue;
        return &c;
    }
    return nullptr;
}

// Accepts or refuses a peer. A slot is claimed first, so that the checksum is compared with that
// slot's own profile, and it is given back if a check fails.
void HostEngine::HandleConnectRequest(PacketBuffer* buffer)
{
    const uint8_t* bytes = buffer->Data();
    const bool relayed = bytes[2] == kRelayedConnectRequest;
    if (relayed ? buffer->length < kRelayedConnectRequestLength : buffer->length < kConnectRequestLength)
    {
        LogMessage("Transport: a connect request too short was dropped", 0, __FILE__, __LINE__, 4);
        return;
    }
    if (GetU16(bytes + 9) != 0)
        return; // a retry addressed to a slot it already knows: the acceptance ping is on its way
    const uint16_t requesterId = GetU16(bytes + 7);
    const uint16_t requestA = relayed ? GetU16(bytes + 19) : 0;
    const uint16_t requestB = relayed ? GetU16(bytes + 21) : 0;

    const uint16_t requesterSession = GetU16(bytes + 5);
    const uint32_t firstGeneral = m_Layout.GetSpecialCount() + 1;
    // A repeat of a request already accepted (its acceptance was late or
    // lost): the requester's attempt keeps its slot. Claiming a second one
    // would hold it until the silence limit and refuse the host's next peer.
    if (TransportConnection* known = FindAcceptedRequester(buffer->address, requesterId, requesterSession, relayed,
                                                           requestA, requestB))
    {
        // The acceptance is repeated only while unconfirmed. In the later states the peer has
        // already been heard from, so nothing needs to be sent.
        if (known->State() == kStateAcceptedUnconfirmed)
            SendPing(*known);
        return;
    }

    uint8_t reason = 0;
    TransportConnection* claimed = nullptr;
    // Claimed by exchange because BeginConnect may be taking the same slot on behalf of the
    // application.
    for (uint32_t id = firstGeneral; id < m_ConnectionCount; ++id)
    {
        uint32_t expected = kStateFree;
        if (m_Slots[id].state.compare_exchange_strong(expected, kStateClaimed))
        {
            claimed = &m_Connections[id];
            break;
        }
    }
    // The checks that follow may overwrite this reason. If no slot is free and the checksum
    // differs too, the peer is told about the configuration, not about the lack of slots.
    if (!claimed)
        reason = kTransportOutOfResources;
    const uint32_t constant = GetU32(bytes + 11);
    // The value is also accepted with its bytes reversed, so a peer that writes the other byte
    // order can connect. The checksum below is treated the same way.
    if (constant != kProtocolConstant && SwapBytes32(constant) != kProtocolConstant)
        reason = kTransportProtocolMismatch;
    const uint32_t checksum = GetU32Little(bytes + 15);
    const uint32_t own = claimed ? claimed->profile->Checksum : m_Layout.defaultProfile.Checksum;
    if (checksum != own && SwapBytes32(checksum) != own)
        reason = kTransportConfigMismatch;
    if (reason)
    {
        // Nothing has been written to the record yet, so putting the state back is all it takes.
        if (claimed)
            StoreConnectionState(claimed->slot->state, kStateFree);
        // The two relay ids are exchanged: what the requester called its second comes first on the
        // way back.
        SendRefusal(buffer->address, requesterId, reason, relayed, requestB, requestA);
        return;
    }
    TransportConnection& c = *claimed;
    c.slot->sendQueue.Clear();
    c.slot->reason = 0;
    c.lastReceiveTime = Now();
    c.peerAddress = buffer->address;
    if (relayed)
    {
        c.relayIdA = requestB;
        c.relayIdB = requestA;
        std::memcpy(c.relayCredentials, bytes + 23, 8);
        c.mode = kModeRelayed;
    }
    c.remoteId = requesterId;
    c.peerSessionId = requesterSession;
    // This ping is the acceptance. It gives the requester the id and session of this side, so the
    // remote id and session must be set before it.
    SendPing(c);
    if (c.timerList == TimerWheel::kNone)
        m_Timers.ScheduleKeepAlive(&c, c.profile->TickLength, Now());
    // Stored last, when the record is complete. The connection opens with the peer's first ping or
    // first data packet.
    StoreConnectionState(c.slot->state, kStateAcceptedUnconfirmed);
}

// The state is tested again because the packet waited in a queue, and a data packet read in the
// meantime may have closed the connection.
void HostEngine::HandleDisconnect(TransportConnection& c, const PacketBuffer* buffer)
{
    const uint32_t state = c.State();
    if (state != kStateConnecting && state != kStateConnectedUnreported && state != kStateConnected &&
        state != kStateAcceptedUnconfirmed)
        return;
    if (buffer->length < kDisconnectLength)
    {
        host_engine_detail::LogConnectionLine("a disconnect too short was dropped", c.id, 4);
        return;
    }
    const uint8_t reason = buffer->Data()[15];
    // The three refusal reasons are passed on to the application as they are. Reason 0 is an
    // ordinary close and leaves the slot's reason alone; any other value is reported as a
    // malformed message.
    if (reason == kTransportOutOfResources || reason == kTransportProtocolMismatch ||
        reason == kTransportConfigMismatch)
    {
        c.slot->reason = reason;
        host_engine_detail::LogConnectionLine("the peer refused the connection", c.id, 4);
    }
    else if (reason != 0)
    {
        c.slot->reason = kTransportMalformedMessage;
        host_engine_detail::LogConnectionLine("the peer closed with an unknown reason", c.id, 4);
    }
    Close(c);
}

// The first ping completes the handshake on either side; later ones update the round trip and the
// sending pace.
void HostEngine::HandlePing(TransportConnection& c, const PacketBuffer* buffer)
{
    const PingFields ping = ReadPing(buffer->Data());
    if (ping.receiverSessionId != c.sessionId)
        return;
    const uint32_t state = c.State();
    if (state != kStateConnecting && state != kStateConnectedUnreported && state != kStateConnected &&
        state != kStateAcceptedUnconfirmed)
        return;
    const uint32_t arrival = GetU32(buffer->Data() + kPingLength);
    if (state == kStateConnecting || state == kStateAcceptedUnconfirmed)
    {
        // The handshake timer is taken off first, because a connection has one pair of timer links
        // and the keep-alive below needs it.
        m_Timers.Remove(&c);
        // True for the side that asked: it learns the peer's id and session here. The side that
        // accepted has had both since the connect request.
        if (c.remoteId == 0)
        {
            c.remoteId = ping.senderId;
            c.peerSessionId = ping.sessionId;
        }
        // The answer goes out at once, so a peer that is still unconfirmed can open as well.
        SendPing(c);
        m_Timers.ScheduleKeepAlive(&c, c.profile->QuickKeepAliveDelay, Now());
        Open(c, ping.packetSequence);
    }
    c.TakeRoundTrip(arrival, ping.clock, ping.echoedClock, ping.holdTime);
    c.statistics.peerClockKnown.store(true, std::memory_order_relaxed);
    PublishStatistics(c);
    // The peer's reported rates influence the send interval. False means that no workable interval
    // is left, and the connection is closed as timed out.
    if (!c.TakePeerRates(ping.overflowRate, ping.lossRate))
        CloseWithReason(c, kTransportTimedOut, "the send interval passed the silence limit");
}

// ---- data packets ----

void HostEngine::HandleDataPacket(TransportConnection& c, PacketBuffer* buffer)
{
    // Checks the packet as a whole, then takes its acknowledgements before its messages. Packets
    // of a wrong state or session are dropped quietly, while a malformed one from the right
    // session closes the connection.
    const uint8_t* bytes = buffer->Data();
    const uint32_t length = buffer->length;
    const uint32_t state = c.State();
    if (state != kStateConnectedUnreported && state != kStateConnected && state != kStateAcceptedUnconfirmed)
        return;
    if (GetU16(bytes + 4) != c.peerSessionId)
    {
        host_engine_detail::LogConnectionLine("a data packet of another session was dropped", c.id, 4);
        return;
    }
    if (length - 6 > m_LargestPacket)
    {
        CloseWithReason(c, kTransportMalformedMessage, "a data packet is larger than the largest packet");
        return;
    }
    const uint32_t ackMode = c.profile->AckMode;
    // The block after the first 6 bytes is 6 bytes long in mode 1 and 10 in mode 2. A packet
    // without the full block must not reach the reads below.
    if ((ackMode == 1 && length - 6 <= 5) || (ackMode == 2 && length - 6 <= 9))
    {
        CloseWithReason(c, kTransportMalformedMessage, "a data packet has a short acknowledgement block");
        return;
    }
    const uint16_t sequence = GetU16(bytes + 2);
    // Data can arrive although the peer's confirming ping was lost, and it proves as much. Open is
    // given the sequence before this one, so that the packet is new to the window; for sequence 0
    // that is 65535.
    if (state == kStateAcceptedUnconfirmed)
        Open(c, uint16_t(sequence - 1));
    uint32_t lost = 0;
    if (c.packetWindowValid && !c.TakePacketSequence(sequence, lost))
        return;
    c.packetsLost += lost;
    c.packetsLostTotal += lost;
    c.statistics.lostTotal.store(c.packetsLostTotal, std::memory_order_relaxed);
    c.packetsExpected += lost + 1;
    ++c.packetsReceivedSincePing;
    c.lastReceiveTime = Now();

    uint32_t offset = 6;
    if (ackMode == 1)
    {
        TakeAcks(c, GetU16(bytes + 6), GetU32(bytes + 8), 32);
        offset = 12;
    }
    else if (ackMode == 2)
    {
        uint64_t mask = 0;
        // Goes from the highest byte to the lowest, so byte 8 ends up in the low bits, as
        // FlushPacket wrote it.
        for (uint32_t i = 8; i-- > 0;)
            mask = (mask << 8) | bytes[8 + i];
        TakeAcks(c, GetU16(bytes + 6), mask, 64);
        offset = 16;
    }
    if (c.State() == kStateDisconnectedUnreported)
        return;
    if (!ReadMessages(c, bytes + offset, length - offset))
        CloseWithReason(c, kTransportMalformedMessage, "a data packet holds a malformed message");
}

// Bit k of the mask stands for the message numbered ackSequence - k. Acknowledged messages stop
// being resent at once, but their places are freed strictly from the oldest on.
void HostEngine::TakeAcks(TransportConnection& c, uint16_t ackSequence, uint64_t mask, uint32_t maskBits)
{
    // The 16-bit difference survives wrapping: with newest 3 and acknowledged 65535 it is 4. A
    // number ahead of the newest gives a huge distance and is ignored below.
    const uint32_t distance = uint16_t(c.outgoingReliable - ackSequence);
    if (distance >= 513)
    {
        host_engine_detail::LogConnectionLine("an acknowledgement far behind the newest message was ignored",
                                              c.id, 4);
        return;
    }
    const uint32_t window = c.windowSize;
    // With messages 6 to 10 in flight and ackSequence 8 the distance is 2. Bit 0 then marks
    // message 8 and bit 2 marks message 6. The first bound stops at the oldest message in flight.
    for (uint32_t k = 0; distance + k < c.inFlight && k < maskBits; ++k)
    {
        if (!(mask & (1ull << k)))
            continue;
        const uint32_t d = distance + k;
        // The window is added before subtracting, so the index does not wrap below zero.
        const uint32_t slot = (c.newestIndex + window - d) % window;
        if (!c.window[slot] || c.acknowledged[slot])
            continue;
        c.acknowledged[slot] = 1;
        m_Timers.RemoveResend(c.window[slot]);
    }
    // In that example message 6 is released and 8 waits for 7. Freeing 8 early would break the
    // rule that a message's place follows from its distance to the newest.
    while (c.inFlight > 0)
    {
        const uint32_t oldest = (c.newestIndex + window - (c.inFlight - 1u)) % window;
        if (!c.acknowledged[oldest])
            break;
        c.acknowledged[oldest] = 0;
        if (c.window[oldest])
            c.window[oldest]->Release();
        c.window[oldest] = nullptr;
        --c.inFlight;
    }
}

// Walks the messages packed one behind another. False means the bytes do not add up, and
// HandleDataPacket then closes the connection; messages already delivered stay delivered.
bool HostEngine::ReadMessages(TransportConnection& c, const uint8_t* bytes, uint32_t left)
{
    while (left > 0)
    {
        const uint8_t channelId = bytes[0];
        if (channelId >= c.channelCount)
            return false;
        if (left < 3)
            return false;
        const uint16_t field = GetU16(bytes + 1);
        // The top bit marks a combined message, the other 15 give its length with the channel
        // header. A field of 0x8014 is a combined message of 20 bytes.
        const bool combined = (field & 0x8000) != 0;
        const uint32_t messageLength = field & 0x7FFF;
        const ChannelState& channel = c.channels[channelId];
        // Both limits matter: a length beyond the packet would read past it, and one below the
        // header size would make the payload length wrap.
        if (messageLength > left || messageLength < channel.headerSize)
            return false;
        c.messageBytesReceived += messageLength;
        if (!TakeMessage(c, channelId, combined, bytes + 3, bytes + channel.headerSize,
                         messageLength - channel.headerSize))
            return false;
        if (c.State() == kStateDisconnectedUnreported)
            return true;
        bytes += messageLength;
        left -= messageLength;
    }
    return true;
}

// Applies the channel's rules to one message. False is returned for malformed bytes alone. A
// message dropped for lack of records returns true, and if it is reliable it stays unrecorded, so
// the peer sends it again.
bool HostEngine::TakeMessage(TransportConnection& c, uint8_t channelId, bool combined, const uint8_t* fields,
                             const uint8_t* payload, uint32_t payloadLength)
{
    ChannelState& channel = c.channels[channelId];
    const uint8_t flags = channel.flags;
    // Tested before the reliable sequence is touched, so that the message is not acknowledged.
    if (m_MessagePool->FreeCount() == 0)
    {
        c.messageBytesDropped += channel.headerSize + payloadLength;
        return true;
    }
    TransportMessage header;
    const uint8_t* at = fields;
    // The fields have to be read in the order WriteMessage writes them: two bytes of reliable
    // sequence, then either three fragment bytes or one order byte.
    if (flags & kChannelReliable)
    {
        header.reliableSequence = GetU16(at);
        at += 2;
    }
    if (flags & kChannelFragmented)
    {
        header.fragmentId = at[0];
        header.fragmentIndex = at[1];
        header.fragmentCount = at[2];
    }
    else if (flags & (kChannelSequenced | kChannelOrdered))
        header.orderNumber = at[0];

    const bool reliable = (flags & kChannelReliable) != 0;
    if (reliable)
    {
        // With false the call only asks; the sequence is recorded by a later call with true, once
        // the message has been dealt with.
        const ReliableVerdict verdict = c.CheckReliable(header.reliableSequence, false);
        // A duplicate suggests that the peer did not get the acknowledgement. Three are therefore
        // owed again, which FlushPacket sends even when there is no data to go with them.
        if (verdict == ReliableVerdict::Duplicate)
            c.pendingAcks = 3;
        if (verdict != ReliableVerdict::Accept)
            return true;
        c.pendingAcks = 3;
    }

    // These two decide what the peer is told. A reliable message is recorded while commit is true;
    // refused means that the pool could not hold its parts, and it clears commit further down.
    bool commit = true;
    bool refused = false;
    if (flags & kChannelSequenced)
    {
        // An older message is skipped but, on a reliable channel, still recorded: sending it again
        // would not make it any newer.
        if (IsNewerNumber(header.orderNumber, channel.lastNumber))
        {
            if (!DeliverPayload(c, channelId, combined, payload, payloadLength, header, refused))
                return false;
            // Moves on after a real delivery only. Otherwise the resend of a refused message would
            // look old and be skipped.
            if (!refused)
                channel.lastNumber = header.orderNumber;
        }
    }
    else if ((flags & kChannelOrdered) && reliable)
    {
        // The 8-bit difference handles the wrap: with 250 expected, number 2 lies 8 ahead. Numbers
        // already delivered come out as large distances and fall outside the ring.
        const uint32_t distance = uint8_t(header.orderNumber - channel.nextExpected);
        const uint32_t slot = (channel.ringHead + distance) % kReorderRingSize;
        // Beyond the ring, or in a place already filled, the message is left unrecorded and has to
        // come again.
        if (distance >= kReorderRingSize || channel.ring[slot])
            commit = false;
        else
        {
            TransportMessage* message = m_MessagePool->Take();
            if (!message)
                return true;
            host_engine_detail::FillReceived(*message, channelId, combined ? kMessageCombined : 0, header, payload,
                                             payloadLength);
            channel.ring[slot] = message;
            // Recorded as soon as it is kept, not when it is delivered, since the ring now holds
            // it for certain.
            c.CheckReliable(header.reliableSequence, true);
            // The kept records themselves go to the application: a committed
            // message never waits for a record it might not get.
            while (TransportMessage* next = channel.ring[channel.ringHead])
            {
                // The place is emptied before delivery because DeliverKept takes over the record.
                // Head and expected number move together, or the slot calculation above would
                // point to the wrong places.
                channel.ring[channel.ringHead] = nullptr;
                channel.ringHead = uint8_t((channel.ringHead + 1) % kReorderRingSize);
                ++channel.nextExpected;
                if (!DeliverKept(c, channelId, next))
                    return false;
            }
            return true;
        }
    }
    else if (flags & kChannelOrdered)
    {
        // Without reliability nothing waits for a gap: after 4, number 7 is delivered, and a late
        // 5 or 6 is dropped.
        if (IsNewerNumber(header.orderNumber, channel.lastNumber))
        {
            if (!DeliverPayload(c, channelId, combined, payload, payloadLength, header, refused))
                return false;
            if (!refused)
                channel.lastNumber = header.orderNumber;
        }
    }
    else if ((flags & kChannelFragmented) && reliable)
    {
        const uint8_t expected = host_engine_detail::NextFragmentedId(channel.lastNumber);
        bool current = false;
        // Kept so that both values can be put back if the delivery is refused.
        const uint8_t lastNumber = channel.lastNumber;
        const uint8_t fragmentsRemaining = channel.fragmentsRemaining;
        if (channel.fragmentsRemaining == 0)
        {
            // Any fragment of the expected message can start it. With a count of 4 the first
            // arrival leaves 3 to come; pieces are handed on as they arrive, each with its index.
            if (header.fragmentId == expected && header.fragmentCount != 0)
            {
                channel.lastNumber = header.fragmentId;
                channel.fragmentsRemaining = uint8_t(header.fragmentCount - 1);
                current = true;
            }
        }
        else if (header.fragmentId == channel.lastNumber)
        {
            --channel.fragmentsRemaining;
            current = true;
        }
        if (current)
        {
            if (!DeliverPayload(c, channelId, combined, payload, payloadLength, header, refused))
                return false;
            if (refused)
            {
                // Not taken: the channel waits for this fragment's resend.
                channel.lastNumber = lastNumber;
                channel.fragmentsRemaining = fragmentsRemaining;
            }
            else if (channel.fragmentsRemaining == 0 && !DeliverWaitingFragments(c, channelId))
                return false;
        }
        else
            commit = KeepLaterFragment(c, channelId, payload, payloadLength, header);
    }
    else if (!DeliverPayload(c, channelId, combined, payload, payloadLength, header, refused))
        return false;

    if (refused)
    {
        // The payload counts as dropped, and without the commit the peer's resend gets another
        // chance.
        c.messageBytesDropped += channel.headerSize + payloadLength;
        commit = false;
    }
    if (reliable && commit)
        c.CheckReliable(header.reliableSequence, true);
    return true;
}

// True means that the fragment is stored and may be acknowledged. On false it is left to the
// peer's resend.
bool HostEngine::KeepLaterFragment(TransportConnection& c, uint8_t channelId, const uint8_t* payload,
                                   uint32_t payloadLength, const TransportMessage& header)
{
    // Fragments of the next few messages wait in the channel's ring until the
    // message before them is whole, so a lost fragment holds up only its own
    // message's delivery, not the arrival of those behind it.
    ChannelState& channel = c.channels[channelId];
    const uint32_t ahead = host_engine_detail::FragmentedIdDistance(channel.lastNumber, header.fragmentId);
    // With lastNumber 5 still incomplete, a fragment of 6 is one ahead and must wait. With 5
    // complete, TakeMessage starts 6 itself, so the nearest one to keep is 7, two ahead.
    const uint32_t nearest = channel.fragmentsRemaining == 0 ? 2 : 1;
    // An id just behind the current one has nearly a whole cycle to go: 5 after 6 is 254 ahead,
    // far above the look-ahead, and is refused.
    if (header.fragmentId == 0 || header.fragmentCount == 0 || header.fragmentIndex >= header.fragmentCount ||
        ahead < nearest ||
        ahead > host_engine_detail::kFragmentedLookAhead)
        return false;
    // Any free place will do. For fragmented channels the ring is an unordered store, searched by
    // fragment id, unlike its use for ordered messages.
    TransportMessage** free = nullptr;
    for (TransportMessage*& slot : channel.ring)
        if (!slot)
        {
            free = &slot;
            break;
        }
    if (!free)
        return false;
    TransportMessage* message = m_MessagePool->Take();
    if (!message)
        return false;
    host_engine_detail::FillReceived(*message, channelId, 0, header, payload, payloadLength);
    *free = message;
    return true;
}

// Runs when a message has become whole. Suppose 5 is done and the ring holds both pieces of 6 and
// one of three of 7: the first pass delivers 6, the second starts 7 with 2 remaining, and the loop
// ends. It also ends when no piece of the next message is waiting.
bool HostEngine::DeliverWaitingFragments(TransportConnection& c, uint8_t channelId)
{
    ChannelState& channel = c.channels[channelId];
    while (channel.fragmentsRemaining == 0)
    {
        const uint8_t expected = host_engine_detail::NextFragmentedId(channel.lastNumber);
        bool started = false;
        for (TransportMessage*& slot : channel.ring)
        {
            TransportMessage* waiting = slot;
            if (!waiting || waiting->fragmentId != expected)
                continue;
            // Emptied first, since the record is handed over or released in every branch below.
            slot = nullptr;
            bool ok = true;
            if (!started)
            {
                started = true;
                channel.lastNumber = expected;
                channel.fragmentsRemaining = uint8_t(waiting->fragmentCount - 1);
                ok = DeliverKept(c, channelId, waiting);
            }
            else if (channel.fragmentsRemaining > 0)
            {
                --channel.fragmentsRemaining;
                ok = DeliverKept(c, channelId, waiting);
            }
            else
                waiting->Release(); // more pieces than the message's count; nothing of them is delivered
            if (!ok)
                return false;
        }
        if (!started)
            break;
    }
    return true;
}

// Takes over the record in every case. These messages were acknowledged when they were kept, so
// one that cannot be delivered now will not be sent again.
bool HostEngine::DeliverKept(TransportConnection& c, uint8_t channelId, TransportMessage* kept)
{
    if (kept->flags & kMessageCombined)
    {
        // The parts are copied into records of their own, so the container is released whatever
        // the outcome.
        bool refused = false;
        const bool ok = DeliverPayload(c, channelId, true, kept->Data(), kept->length, *kept, refused);
        if (refused)
            host_engine_detail::LogConnectionLine("no message records for a combined message; it is lost", c.id);
        kept->Release();
        return ok;
    }
    // Sequenced kinds also post a notice.
    if ((c.channels[channelId].flags & kChannelSequenced) && m_MessagePool->FreeCount() == 0)
    {
        c.messageBytesDropped += kept->length;
        kept->Release();
        host_engine_detail::LogConnectionLine("no message record for a notice; a message is lost", c.id);
        return true;
    }
    kept->channel = channelId;
    Deliver(c, kept);
    return true;
}

// Delivers a single message or the parts of a combined one, either all or none as far as the pool
// can tell beforehand. False means malformed sub-lengths; refused means too few records, and then
// nothing has been delivered.
bool HostEngine::DeliverPayload(TransportConnection& c, uint8_t channelId, bool combined,
                                const uint8_t* payload, uint32_t payloadLength,
                                const TransportMessage& header, bool& refused)
{
    refused = false;
    // The same rule as in Combine. Both ends must have the same BundleSizeLimit, or the prefixes
    // would be read with the wrong width.
    const uint32_t prefix = c.profile->BundleSizeLimit <= 255 ? 1 : 2;
    uint32_t parts = 1;
    if (combined)
    {
        // Every sub-length must lie inside the payload before any part is delivered.
        parts = 0;
        // This pass checks and counts. The bytes 3, a, b, c, 2, d, e give two parts, of 3 and 2
        // bytes. An empty part is allowed.
        for (uint32_t at = 0; at < payloadLength; ++parts)
        {
            if (payloadLength - at < prefix)
                return false;
            const uint32_t size = prefix == 1 ? payload[at] : GetU16(payload + at);
            at += prefix;
            // Compared with what is left instead of adding to at, so the test cannot overflow.
            if (size > payloadLength - at)
                return false;
            at += size;
        }
    }
    // Every part's record (and a sequenced kind's notice) is there before any
    // is taken: the free count never says more than the takes can have.
    const uint32_t needed = (c.channels[channelId].flags & kChannelSequenced) ? 2 * parts : parts;
    if (m_MessagePool->FreeCount() < needed)
    {
        refused = true;
        return true;
    }
    uint32_t at = 0;
    for (uint32_t part = 0; part < parts; ++part)
    {
        const uint8_t* bytes = payload;
        uint32_t size = payloadLength;
        if (combined)
        {
            size = prefix == 1 ? payload[at] : GetU16(payload + at);
            bytes = payload + at + prefix;
            at += prefix + size;
        }
        TransportMessage* message = m_MessagePool->Take();
        if (!message)
        {
            c.messageBytesDropped += size;
            continue;
        }
        // The flags are 0 because a part is an ordinary message again; the order and reliable
        // numbers of the combined one are copied to every part.
        host_engine_detail::FillReceived(*message, channelId, 0, header, bytes, size);
        Deliver(c, message);
    }
    return true;
}

// Passes a finished record to the application: directly as an event, or on sequenced channels
// through the held slot with a notice in the queue.
void HostEngine::Deliver(TransportConnection& c, TransportMessage* message)
{
    ChannelState& channel = c.channels[message->channel];
    if (channel.flags & kChannelSequenced)
    {
        // A held message does not pass through PostEvent, so its ids are set here, before the
        // exchange makes it visible.
        message->hostId = m_HostId;
        message->connectionId = c.id;
        // The application takes the held message by exchange: an older one
        // still held already has its notice queued.
        if (TransportMessage* older = channel.held.exchange(message, std::memory_order_acq_rel))
        {
            older->Release();
            return;
        }
        // The application is told once; it takes the newest held message then.
        TransportMessage* notice = m_MessagePool->Take();
        if (!notice)
            return;
        notice->channel = message->channel;
        notice->flags = kMessageSequencedMarker;
        PostEvent(c.id, notice);
        return;
    }
    PostEvent(c.id, message);
}

// ---- update ----

void HostEngine::UpdatePhase()
{
    // The timers go first because Resend writes into the connection's current packet, which
    // DataSendPass then fills up and sends in the loop below.
    TimerStep(Now());
    RelaySessionStep(Now());
    const uint32_t count = m_ConnectionCount;
    m_HasSendDue = false;
    for (uint32_t visited = 0; visited + 1 < count; ++visited)
    {
        // Steps from the last id back to 1, leaving out 0. With a count of 4 one call visits three
        // connections.
        m_SendCursor = uint16_t(uint32_t(m_SendCursor) + 1 >= count ? 1u : m_SendCursor + 1u);
        TransportConnection& c = m_Connections[m_SendCursor];
        switch (c.State())
        {
        case kStateDisconnecting:
            // One disconnect is sent while the record still holds the peer's address and session;
            // Close wipes the session afterwards.
            SendDisconnect(c);
            Close(c);
            break;
        case kStateConnecting:
            // A connection already in a timer list has its next handshake step scheduled. Only the
            // first step is taken from here.
            if (c.timerList != TimerWheel::kNone)
                break;
            c.slot->sendQueue.Clear();
            if (c.mode == kModeRelayJoinPending)
                RelayJoinStep(c);
            else
                ConnectStep(c);
            break;
        case kStateConnected:
            DataSendPass(c, Now());
            // Messages that wait for the connection's next turn.
            if ((c.pending || c.slot->sendQueue.head) &&
                (!m_HasSendDue || IsTimeAfter(m_SendDue, c.nextSendTime)))
            {
                // Keeps the earliest time at which a waiting connection may send, so the value
                // does not depend on the order of the visits.
                m_SendDue = c.nextSendTime;
                m_HasSendDue = true;
            }
            break;
        default:
            break;
        }
    }
}

void HostEngine::TimerStep(uint32_t now)
{
    TimerWheel::DueSlot slot;
    while (m_Timers.TakeDueSlot(now, slot))
    {
        for (TransportConnection* c = slot.retries; c;)
        {
            // The follower is read and the links are cleared before the step, since the step may
            // schedule the connection again and so write new links. The two loops below do the
            // same.
            TransportConnection* next = c->timerNext;
            c->timerPrevious = c->timerNext = nullptr;
            // A connection that is no longer connecting is dropped from the list without a new
            // timer.
            if (c->State() == kStateConnecting)
            {
                if (c->mode == kModeRelayJoinPending)
                    RelayJoinStep(*c);
                else
                    ConnectStep(*c);
            }
            c = next;
        }
        for (TransportConnection* c = slot.pings; c;)
        {
            TransportConnection* next = c->timerNext;
            c->timerPrevious = c->timerNext = nullptr;
            KeepAlive(*c, now);
            c = next;
        }
        for (TransportMessage* m = slot.resends; m;)
        {
            TransportMessage* next = m->timerNext;
            m->timerPrevious = m->timerNext = nullptr;
            Resend(m, now);
            m = next;
        }
    }
}

void HostEngine::ConnectStep(TransportConnection& c)
{
    // The count falls before it is tested: with 3 attempts two requests go out, and the third step
    // closes the connection.
    if (--c.connectAttempts <= 0)
    {
        host_engine_detail::LogPeerLine("no answer from", c.peerAddress, c.profile->HandshakeAttempts);
        c.slot->reason = kTransportTimedOut;
        Close(c);
        return;
    }
    SendConnectRequest(c);
    m_Timers.ScheduleHandshake(&c, c.profile->HandshakeRetryDelay, Now());
}

// The same scheme as the host's own join in RelaySessionStep, for one connection: count down,
// change to the alternative server once, then give up. After a successful join the timer set here
// leads to ConnectStep.
void HostEngine::RelayJoinStep(TransportConnection& c)
{
    if (c.relayJoinAttempts > 0)
        --c.relayJoinAttempts;
    if (c.relayJoinAttempts == 0 && c.hasAlternative && !c.alternativeUsed)
    {
        // The server's address is replaced in peerAddress itself, since a relayed connection sends
        // all its packets there.
        c.peerAddress = c.alternativeAddress;
        c.relayJoinAttempts = m_Layout.defaultProfile.HandshakeAttempts;
        c.alternativeUsed = true;
    }
    if (c.relayJoinAttempts == 0)
    {
        host_engine_detail::LogPeerLine("no answer from the relay server", c.peerAddress,
                                        c.profile->HandshakeAttempts);
        c.slot->reason = kTransportTimedOut;
        Close(c);
        return;
    }
    SendRelayJoin(c);
    m_Timers.ScheduleHandshake(&c, m_Layout.defaultProfile.RelayJoinRetryDelay, Now());
}

// Checks for silence, pings and schedules itself again. In any other state it returns without a
// timer, which ends the chain.
void HostEngine::KeepAlive(TransportConnection& c, uint32_t now)
{
    const uint32_t state = c.State();
    if (state != kStateConnecting && state != kStateConnectedUnreported && state != kStateConnected &&
        state != kStateAcceptedUnconfirmed)
        return;
    const uint32_t silence = c.profile->SilenceLimit;
    // Also closes when the round trip itself is longer than the limit, as an answer could then not
    // arrive in time.
    if (now - c.lastReceiveTime > silence || silence < c.smoothedRoundTrip)
    {
        host_engine_detail::LogPeerLine("the connection timed out:", c.peerAddress, c.id);
        c.slot->reason = kTransportTimedOut;
        Close(c);
        return;
    }
    SendPing(c);
    uint32_t delay = c.profile->KeepAliveDelay;
    // Pings go at the quick delay while the peer is unconfirmed or the budget lasts. Reset grants
    // 32, so a new connection starts with a run of close pings and then slows down.
    if (state == kStateAcceptedUnconfirmed || c.fastPingBudget > 0)
    {
        delay = c.profile->QuickKeepAliveDelay;
        if (c.fastPingBudget > 0)
            --c.fastPingBudget;
    }
    m_Timers.ScheduleKeepAlive(&c, delay, now);
}

// Gives the connection a packet to fill and keeps the one it has, so resends and new messages
// gather in the same buffer.
bool HostEngine::TakeCurrentPacket(TransportConnection& c)
{
    if (c.packet)
        return true;
    c.packet = m_SendPool->Take(c.profile->MaxDatagramSize);
    if (!c.packet)
    {
        host_engine_detail::LogConnectionLine("no packet buffer for sending", c.id, 4);
        return false;
    }
    // Filling starts behind the header. FlushPacket writes the header at the end, when the
    // acknowledgements to put in it are the latest.
    c.packet->length = c.headerSize;
    return true;
}

void HostEngine::Resend(TransportMessage* message, uint32_t now)
{
    TransportConnection& c = m_Connections[message->connectionId];
    const uint32_t state = c.State();
    if (state == kStateFree || state == kStateDisconnecting || state == kStateDisconnectedUnreported)
        return;
    const uint8_t headerSize = c.channels[message->channel].headerSize;
    // The channel header is counted a second time, as in WriteMessage. If the packet is too full,
    // the message tries again a tick later.
    if (c.packet && uint32_t(message->length) + headerSize > c.packet->capacity - c.packet->length)
    {
        m_Timers.ScheduleResend(message, c.profile->TickLength, now);
        return;
    }
    if (!TakeCurrentPacket(c))
    {
        // It stays in the reliable window: without a timer it would never go
        // again and the window would stall behind it.
        m_Timers.ScheduleResend(message, c.profile->TickLength, now);
        return;
    }
    // Needed again because the packet may have been taken just now, in which case the first test
    // was passed over.
    if (uint32_t(message->length) + headerSize > c.packet->capacity - c.packet->length)
    {
        m_Timers.ScheduleResend(message, c.profile->TickLength, now);
        return;
    }
    // The record still holds the header written on its first sending, with the same reliable
    // sequence, so the peer can recognise a duplicate.
    std::memcpy(c.packet->Data() + c.packet->length, message->Data(), message->length);
    c.packet->length = uint16_t(c.packet->length + message->length);
    const uint8_t flags = c.channels[message->channel].flags;
    // Channels whose flags are exactly 0x11 use the fixed delay from the profile, the others the
    // connection's own timeout. DataSendPass chooses in the same way.
    m_Timers.ScheduleResend(message, flags == 0x11 ? c.profile->UrgentResendDelay : c.ResendTimeout(), now);
}

bool HostEngine::WriteMessage(TransportConnection& c, TransportMessage* message)
{
    ChannelState& channel = c.channels[message->channel];
    PacketBuffer* packet = c.packet;
    // Tested before any number is given out. A message that does not fit is tried again later, and
    // a number spent on it now would leave a gap the peer waits for.
    if (uint32_t(message->length) + channel.headerSize > packet->capacity - packet->length)
        return false;
    uint8_t* out = message->Data();
    out[0] = message->channel;
    PutU16(out + 1, uint16_t(message->length | ((message->flags & kMessageCombined) ? 0x8000 : 0)));
    uint8_t* at = out + 3;
    if (channel.flags & kChannelReliable)
    {
        // Numbers are given at the moment of sending, so they run in step with the places in the
        // window, which TakeAcks depends on.
        message->reliableSequence = ++c.outgoingReliable;
        PutU16(at, message->reliableSequence);
        at += 2;
    }
    if (channel.flags & kChannelFragmented)
    {
        at[0] = message->fragmentId;
        at[1] = message->fragmentIndex;
        at[2] = message->fragmentCount;
    }
    else if (channel.flags & (kChannelSequenced | kChannelOrdered))
    {
        message->orderNumber = ++channel.outgoingOrder;
        at[0] = message->orderNumber;
    }
    // The header was built in the record and is copied along with the payload, which leaves the
    // record ready for Resend.
    std::memcpy(packet->Data() + packet->length, out, message->length);
    packet->length = uint16_t(packet->length + message->length);
    return true;
}

// Joins waiting messages of the same channel onto the first, so that they share one header and one
// reliable sequence. It stops at the first queued message that does not fit, so the order is kept.
void HostEngine::Combine(TransportConnection& c, TransportMessage* first, uint32_t room)
{
    TransportMessageQueue& queue = c.slot->sendQueue;
    const ChannelState& channel = c.channels[first->channel];
    const uint32_t headerSize = channel.headerSize;
    const uint32_t limit = c.profile->BundleSizeLimit;
    const uint32_t prefix = limit <= 255 ? 1 : 2;
    TransportMessage* next = queue.head;
    auto fits = [&](const TransportMessage* candidate, uint32_t length)
    {
        // Here too the channel header is counted twice against the room, so whatever passes is
        // sure to be accepted by WriteMessage.
        return candidate && !(candidate->flags & kMessageSequencedMarker) &&
               candidate->channel == first->channel && candidate->length <= limit &&
               length + prefix + (candidate->length - headerSize) + headerSize <= room &&
               length + prefix + (candidate->length - headerSize) <= first->capacity &&
               length + prefix + (candidate->length - headerSize) <= 0x7FFF;
    };
    // Asked before anything is changed: a message with no partner stays a plain one without a
    // prefix.
    if (!fits(next, first->length + prefix))
        return;
    // The first payload gets its prefix right after the header.
    uint8_t* data = first->Data();
    const uint32_t firstPayload = first->length - headerSize;
    // The source and target overlap, so memmove is required, and the payload must be moved before
    // the prefix is written into its old place.
    std::memmove(data + headerSize + prefix, data + headerSize, firstPayload);
    if (prefix == 1)
        data[headerSize] = uint8_t(firstPayload);
    else
        PutU16(data + headerSize, uint16_t(firstPayload));
    uint32_t length = first->length + prefix;
    uint32_t appended = 0;
    // With a header of 5, a prefix of 1 and payloads of 10 and 7, length goes from 15 to 16 and
    // then to 24. The limit counts the appended messages, so the first one comes on top of it.
    while (appended < c.profile->BundleCountLimit && fits(queue.head, length))
    {
        TransportMessage* taken = queue.Pop();
        const uint32_t payload = taken->length - headerSize;
        if (prefix == 1)
            data[length] = uint8_t(payload);
        else
            PutU16(data + length, uint16_t(payload));
        std::memcpy(data + length + prefix, taken->Data() + headerSize, payload);
        length += prefix + payload;
        taken->Release();
        ++appended;
    }
    first->length = uint16_t(length);
    // WriteMessage turns this flag into the top bit of the length field, which tells the receiver
    // to split the payload.
    first->flags |= kMessageCombined;
}

// Fills one packet with as many waiting messages as the window, the relay's rate and the room
// allow, then sends it. At most one packet leaves per call.
void HostEngine::DataSendPass(TransportConnection& c, uint32_t now)
{
    if (IsTimeAfter(c.nextSendTime, now))
        return;
    // The send slot is used by a datagram that leaves, not by a pass: a
    // message queued after an empty pass goes at once, and a slot that fell
    // behind the clock starts again from now instead of letting a burst catch up.
    if (!TakeCurrentPacket(c))
    {
        c.nextSendTime = now + c.sendInterval;
        return;
    }
    TransportMessageQueue& queue = c.slot->sendQueue;
    for (;;)
    {
        // A message set aside earlier had already left the queue, so it must go before the queue's
        // head to keep the order.
        TransportMessage* message = c.pending;
        c.pending = nullptr;
        if (!message)
            message = queue.Pop();
        if (!message)
            break;
        ChannelState& channel = c.channels[message->channel];
        if (message->flags & kMessageSequencedMarker)
        {
            // The marker keeps the place in the queue, and the newest message takes that place
            // now. If nothing is held any more, the marker is simply used up.
            TransportMessage* held = channel.heldOutgoing;
            channel.heldOutgoing = nullptr;
            message->Release();
            if (!held)
                continue;
            message = held;
        }
        const bool reliable = (channel.flags & kChannelReliable) != 0;
        // A full window stops the whole pass, unreliable messages behind this one included, until
        // acknowledgements free a place.
        if (reliable && c.inFlight >= c.windowSize)
        {
            c.pending = message;
            break;
        }
        // A relayed connection keeps to the rate its relay allows.
        if (c.IsRelayed() && !c.bandwidth.Take(now, message->length))
        {
            c.pending = message;
            break;
        }
        // Only channels that are reliable and nothing else are combined: ordered or fragmented
        // ones carry numbers of their own, which a shared header could not hold.
        if (reliable && channel.flags == kChannelReliable && message->length <= c.profile->BundleSizeLimit &&
            !(message->flags & kMessageCombined))
        {
            const uint16_t before = message->length;
            Combine(c, message, c.packet->capacity - c.packet->length);
            // The first message was paid for above, so just the growth is charged.
            if (c.IsRelayed())
                c.bandwidth.Charge(uint32_t(message->length - before));
        }
        if (!WriteMessage(c, message))
        {
            c.pending = message;
            break;
        }
        if (!reliable)
        {
            // An unreliable message is finished once its bytes are in the packet. A reliable
            // record passes to the window below and is released by TakeAcks or ReleaseHeld.
            message->Release();
            continue;
        }
        // The packet carries the acknowledgement fields anyway, so the wait for a separate
        // acknowledgement starts again from here.
        c.lastSendTime = c.lastAckTime = now;
        c.newestIndex = uint8_t((c.newestIndex + 1) % c.windowSize);
        c.window[c.newestIndex] = message;
        c.acknowledged[c.newestIndex] = 0;
        ++c.inFlight;
        m_Timers.ScheduleResend(
            message, channel.flags == 0x11 ? c.profile->UrgentResendDelay : c.ResendTimeout(), now);
    }
    if (FlushPacket(c, now))
        c.nextSendTime = now + c.sendInterval;
    else if (c.pending || queue.head)
        // Held back by the window or the relay's rate: looked at again an
        // interval on, when acknowledgements or the rate may let them go.
        c.nextSendTime = now + c.sendInterval;
}

// Returns true when the packet was used up, even if the socket refused it. On false an empty
// packet stays with the connection for the next pass.
bool HostEngine::FlushPacket(TransportConnection& c, uint32_t now)
{
    PacketBuffer* packet = c.packet;
    if (!packet)
        return false;
    const bool holdsMessages = packet->length > c.headerSize;
    // A packet without messages may leave just to acknowledge, spaced by AckSpacing. Each one uses
    // up one of those owed; packets with messages do not.
    const bool ackDue = c.pendingAcks > 0 && now - c.lastAckTime > c.profile->AckSpacing;
    if (!holdsMessages && !ackDue)
        return false;
    if (!holdsMessages)
    {
        --c.pendingAcks;
        c.lastAckTime = now;
    }
    uint8_t* out = packet->Data();
    if (c.IsRelayed())
    {
        PutU16(out, c.relayIdA);
        PutU16(out + 2, c.relayIdB);
        out += kRelayPrefixLength;
    }
    PutU16(out, c.remoteId);
    PutU16(out + 2, ++c.packetSequence);
    PutU16(out + 4, c.sessionId);
    const uint32_t ackMode = c.profile->AckMode;
    if (ackMode == 1)
    {
        PutU16(out + 6, c.newestReliableReceived);
        PutU32(out + 8, uint32_t(c.receiveMask));
    }
    else if (ackMode == 2)
    {
        PutU16(out + 6, c.newestReliableReceived);
        // Lowest byte first, the order in which HandleDataPacket puts the mask together again.
        for (int i = 0; i < 8; ++i)
            out[8 + i] = uint8_t(c.receiveMask >> (8 * i));
    }
    ++c.packetsSentSincePing;
    if (c.IsRelayed())
        c.bandwidth.Charge(c.overhead.load(std::memory_order_relaxed));
    // Without messages, a direct packet in mode 0 is just its 6 header bytes and tells the peer
    // nothing, so it is not sent. After a failed send, reliable messages go again by their timers,
    // while unreliable ones are lost.
    if (packet->length > 6 && m_Socket && m_Socket->SendTo(packet->Data(), packet->length, c.peerAddress) < 0)
        host_engine_detail::LogConnectionLine("a data packet could not be sent", c.id, 4);
    packet->Release();
    c.packet = nullptr;
    return true;
}
