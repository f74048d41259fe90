#pragma once

#include "app/transport/HandoverQueue.h"
#include "app/transport/TimerWheel.h"
#include "app/transport/TransportConfig.h"
#include "app/transport/TransportConnection.h"
#include "app/transport/TransportMessage.h"
#include "app/transport/TransportPacket.h"
#include "app/transport/TransportServices.h"
#include "core/sync/FullFence.h"

#include <cstdint>

class DatagramSocket;

// Milliseconds, 32 bits, compared with wrap-around arithmetic.
using TransportClock = uint32_t (*)(void* context);
// GetTimeSinceStartup x 1000, truncated to 32 bits.
uint32_t TransportClockSinceStartup(void* context);

enum RelaySessionState : uint32_t
{
    kRelayIdle = 1,
    kRelayLeaveRequested = 2,
    kRelayClosed = 3,
    kRelayJoining = 4,
    kRelayJoined = 8,
    // Joined and reported to the application.
    kRelayJoinedReported = 12,
};

// A host's membership of a relay server. The application sets joining (4) or
// leave requested (2); the engine moves it to joined (8) or closed (3).
struct RelaySession
{
    uint8_t credentials[16] = {};
    uint16_t nodeNumber = 0;
    std::atomic<uint32_t> state{kRelayIdle};
    uint8_t joinAttempts = 0;
    uint16_t sessionId = 0;
    NetAddress alternativeAddress;
    bool hasAlternative = false;
    bool alternativeUsed = false;
    uint32_t lastPacketTime = 0;
    NetAddress serverAddress;
};

inline void StoreRelayState(RelaySession& session, uint32_t value)
{
    FullFence();
    session.state.store(value, std::memory_order_release);
}

// What a connection through a relay server starts with.
struct RelayConnectSetup
{
    uint8_t credentials[16] = {};
    uint16_t nodeNumber = 0;
    uint16_t relayIdB = 0;
    uint32_t rate = 0;
    double burstFactor = 0;
};

// Runs the protocol of one host's connections: the handshake, pings, time-outs,
// reliability and the send pass, over one datagram socket.
class HostEngine
{
public:
    // Does not own socket or layout; layout outlives the engine.
    HostEngine(const HostLayout& layout, DatagramSocket* socket, const TransportOptions& options,
               int32_t hostId = 0);
    ~HostEngine();
    HostEngine(const HostEngine&) = delete;
    HostEngine& operator=(const HostEngine&) = delete;

    void SetClock(TransportClock clock, void* context);
    // Counts every data message posted to the application (not owned).
    void SetReceivedCounter(std::atomic<int32_t>* counter) { m_ReceivedCounter = counter; }
    uint32_t Now() const { return m_Clock(m_ClockContext); }
    void SetBroadcastCredentials(uint32_t key, uint32_t version, uint32_t revision);
    // The host's relay session (not owned); its first join goes out on the next update.
    void AttachRelaySession(RelaySession* session);

    // Reads up to budget datagrams (lowered by those read), then handles the
    // connect requests, disconnects and pings they queued.
    void ReceivePhase(int& budget);
    // Timers, then the send pass over every connection.
    void UpdatePhase();
    // After an update phase: the earliest send time of a connection whose
    // messages still wait for their turn; false when none waits.
    bool NextSendDue(uint32_t& due) const
    {
        due = m_SendDue;
        return m_HasSendDue;
    }
    // One datagram as the socket delivered it.
    void Dispatch(PacketBuffer* buffer);

    void Open(TransportConnection& connection, uint16_t firstSequence);
    void Close(TransportConnection& connection);
    void SendPing(TransportConnection& connection);
    void SendConnectRequest(TransportConnection& connection);
    void SendRelayJoin(TransportConnection& connection);
    // The ordinary close of a connection, reason 0.
    void SendDisconnect(TransportConnection& connection);
    // The refusal of a request: the reason and the requester's id, to the source.
    void SendRefusal(const NetAddress& to, uint16_t requesterId, uint8_t reason, bool relayed,
                     uint16_t prefixA, uint16_t prefixB);

    // The least application side. Claims a free slot (1 -> 0), fills the peer
    // and sets 4; 0 when none is free. A relay server address asks for a relay join first.
    // ipHeaderBytes: what the IP header adds to each datagram, counted once the
    // peer's address was resolved for the host's socket (0 when it was given).
    uint16_t BeginConnect(const NetAddress& peer, uint16_t id = 0, const RelayConnectSetup* relay = nullptr,
                          uint16_t ipHeaderBytes = 0);
    void SetRelay(uint16_t id, const uint8_t credentials[16], uint16_t nodeNumber,
                  const NetAddress* alternative);
    // Queues a copy of the payload on the channel; false when it cannot be sent.
    bool QueueMessage(uint16_t id, uint8_t channel, const void* payload, uint32_t size,
                      uint8_t fragmentId = 0, uint8_t fragmentIndex = 0, uint8_t fragmentCount = 0);
    // Whether QueueMessage has the records and queue room for one more message now.
    bool HasRoomToQueue(uint16_t id) const
    {
        return id != 0 && id < m_ConnectionCount && m_MessagePool->FreeCount() >= 2 &&
               m_Slots[id].sendQueue.count < m_Connections[id].profile->SendQueueLimit;
    }
    void RequestDisconnect(uint16_t id) { StoreConnectionState(m_Slots[id].state, kStateDisconnecting); }
    // Messages and events delivered to the application, in order; the caller
    // releases them. The application's thread may pop while the network thread posts.
    TransportMessage* PopReceived() { return static_cast<TransportMessage*>(m_Received.Pop()); }
    // The newest received message of a sequenced channel, taken by the caller.
    TransportMessage* TakeHeldMessage(uint16_t id, uint8_t channel);

    TransportConnection& Connection(uint16_t id) { return m_Connections[id]; }
    ConnectionSlot& Slot(uint16_t id) { return m_Slots[id]; }
    uint32_t ConnectionCount() const { return m_ConnectionCount; }
    bool HasRecords() const { return m_Connections && m_Slots && m_MessagePool; }
    const HostLayout& Layout() const { return m_Layout; }
    MessagePool& Messages() { return *m_MessagePool; }
    PacketPool& SendPackets() { return *m_SendPool; }
    PacketPool& ReceivePackets() { return *m_ReceivePool; }
    TimerWheel& Timers() { return m_Timers; }

private:
    struct QueueEntry
    {
        TransportConnection* connection;
        PacketBuffer* buffer;
    };
    struct BoundedQueue
    {
        QueueEntry* entries = nullptr;
        uint32_t capacity = 0;
        uint32_t count = 0;
    };

    void Reset(TransportConnection& connection);
    void SendRaw(TransportConnection* connection, const NetAddress& to, const uint8_t* bytes,
                 uint32_t length);
    void PostEvent(uint16_t connectionId, TransportMessage* message);
    void PublishStatistics(TransportConnection& connection);
    void CloseWithReason(TransportConnection& connection, uint8_t reason, const char* why);
    void Deliver(TransportConnection& connection, TransportMessage* message);

    void HandleDataPacket(TransportConnection& connection, PacketBuffer* buffer);
    bool ReadMessages(TransportConnection& connection, const uint8_t* bytes, uint32_t length);
    // false: the packet is malformed.
    bool TakeMessage(TransportConnection& connection, uint8_t channelId, bool combined, const uint8_t* fields,
                     const uint8_t* payload, uint32_t payloadLength);
    // A reliable fragmented channel's fragment of a later message, kept in the
    // channel's ring; false (not committed, the peer sends it again) when it
    // is too far ahead or nothing has room for it.
    bool KeepLaterFragment(TransportConnection& connection, uint8_t channelId, const uint8_t* payload,
                           uint32_t payloadLength, const TransportMessage& header);
    // Delivers the kept messages that are now next in turn, whole ones only.
    bool DeliverWaitingFragments(TransportConnection& connection, uint8_t channelId);
    // False for a malformed payload. Without records for every part nothing
    // is delivered and refused is set: the caller must not commit it.
    bool DeliverPayload(TransportConnection& connection, uint8_t channelId, bool combined,
                        const uint8_t* payload, uint32_t payloadLength, const TransportMessage& header,
                        bool& refused);
    // Delivers a record the engine already holds (a kept reordered message or
    // fragment), needing no further record; combined ones are split.
    bool DeliverKept(TransportConnection& connection, uint8_t channelId, TransportMessage* kept);
    void TakeAcks(TransportConnection& connection, uint16_t ackSequence, uint64_t mask, uint32_t maskBits);
    void HandleConnectRequest(PacketBuffer* buffer);
    // The general slot that accepted this requester's attempt, or null.
    TransportConnection* FindAcceptedRequester(const NetAddress& from, uint16_t requesterId,
                                               uint16_t requesterSession, bool relayed, uint16_t requestA,
                                               uint16_t requestB);
    void HandleDisconnect(TransportConnection& connection, const PacketBuffer* buffer);
    void HandlePing(TransportConnection& connection, const PacketBuffer* buffer);
    void HandleRelayJoinAnswer(const PacketBuffer* buffer);
    void HandleRelayLeaveAnswer(const PacketBuffer* buffer);
    void RelaySessionStep(uint32_t now);
    void Enqueue(BoundedQueue& queue, TransportConnection* connection, PacketBuffer* buffer);

    void TimerStep(uint32_t now);
    void KeepAlive(TransportConnection& connection, uint32_t now);
    void Resend(TransportMessage* message, uint32_t now);
    void ConnectStep(TransportConnection& connection);
    void RelayJoinStep(TransportConnection& connection);
    void DataSendPass(TransportConnection& connection, uint32_t now);
    bool TakeCurrentPacket(TransportConnection& connection);
    bool WriteMessage(TransportConnection& connection, TransportMessage* message);
    void Combine(TransportConnection& connection, TransportMessage* first, uint32_t room);
    // Sends the current packet when it holds messages or an acknowledgement is
    // due; true when a datagram left.
    bool FlushPacket(TransportConnection& connection, uint32_t now);
    void ReleaseHeld(TransportConnection& connection);

    const HostLayout& m_Layout;
    DatagramSocket* m_Socket;
    int32_t m_HostId;
    TransportClock m_Clock = TransportClockSinceStartup;
    void* m_ClockContext = nullptr;
    uint32_t m_LargestPacket;

    TransportConnection* m_Connections = nullptr;
    ConnectionSlot* m_Slots = nullptr;
    ChannelState* m_ChannelStates = nullptr;
    uint32_t m_ConnectionCount = 0;
    uint32_t m_ChannelStateCount = 0;

    PacketPool* m_ReceivePool = nullptr;
    PacketPool* m_SendPool = nullptr;
    MessagePool* m_MessagePool = nullptr;
    PacketBuffer* m_SpareReceive = nullptr;
    TimerWheel m_Timers;
    BoundedQueue m_ConnectQueue;
    BoundedQueue m_DisconnectQueue;
    BoundedQueue m_PingQueue;
    HandoverQueue m_Received;
    uint16_t m_SendCursor = 0;
    uint32_t m_SendDue = 0;
    bool m_HasSendDue = false;
    uint8_t m_BroadcastCredentials[kBroadcastCredentialLength] = {};
    bool m_HasBroadcastCredentials = false;
    RelaySession* m_Relay = nullptr;
    std::atomic<int32_t>* m_ReceivedCounter = nullptr;
};
