#pragma once

#include "app/ModuleInterfaces.h"
#include "app/transport/TransportConfig.h"
#include "app/transport/TransportMessage.h"
#include "app/transport/TransportPacket.h"
#include "app/transport/TransportServices.h"
#include "app/transport/TransportThread.h"

#include <cstdint>

class WebSocketHost;
struct RelayConnectSetup;
struct TransportConnection;

constexpr int32_t kMostTransportHosts = 16;
constexpr uint16_t kWebSocketHostId = 0xfffe;
constexpr uint32_t kLargestQueuedMessage = 0xfff8; // this size and above is refused
constexpr int32_t kMostBroadcastAddresses = 16;
constexpr uint32_t kMostMessageFragments = 128;
constexpr uint32_t kMostPreparedPieces = 32;
constexpr uint16_t kIPv4HeaderBytes = 20;
constexpr uint16_t kIPv6HeaderBytes = 40;

// The application's side of the UDP transport: hosts added and removed
// through the network thread, the events they report in turn, and the
// discovery broadcast. Every operation runs on one application thread.
class TransportManager : public TransportModuleInterface
{
public:
    explicit TransportManager(const TransportOptions& options = TransportOptions());
    ~TransportManager() override;
    TransportManager(const TransportManager&) = delete;
    TransportManager& operator=(const TransportManager&) = delete;

    // The host id, or -1 (logged). Both reserved values must be 0.
    int32_t OpenHost(const HostLayout& layout, const char* bindText, uint16_t port, int32_t reservedA = 0,
                     int32_t reservedB = 0);
    // The one WebSocket host: 0xfffe, or -1 (logged) when one exists or its port cannot be opened.
    int32_t OpenWebSocketHost(const HostLayout& layout, const char* bindText, uint16_t port);
    bool CloseHost(int32_t hostId);
    bool CheckHost(int32_t hostId, bool allowWebSocket) const;
    int32_t GetHostPhase(int32_t hostId) const;
    // The port the host's socket is bound to, 0xFFFF when there is none.
    uint16_t GetHostPort(int32_t hostId) const;
    // A connection's state word as the protocol last stored it, 0xFFFFFFFF for a bad id.
    uint32_t GetConnectionState(int32_t hostId, uint16_t connectionId) const;
    // The bytes each datagram of the connection counts besides its messages
    // (its headers, and the IP header once a connect resolved the peer's
    // address), 0 for a bad id.
    uint32_t GetConnectionOverhead(int32_t hostId, uint16_t connectionId) const;

    // A connection to a numeric IPv4 address: requested id 0 takes the first
    // free general slot, another names a special slot. The id, or 0 with the error.
    uint16_t ConnectTo(int32_t hostId, const char* addressText, uint16_t port, uint16_t requestedId,
                       uint8_t* error);

    // The same with a system socket address of family 2 or 23 (at most 128
    // bytes); the host reaches IPv4 peers, an IPv6 one through its mapped form.
    uint16_t ConnectToSocketAddress(int32_t hostId, const void* address, int32_t length, uint16_t requestedId,
                                    uint8_t* error);

    // Asks the network thread to close a connected connection; its close event follows.
    bool CloseConnection(int32_t hostId, uint16_t connectionId, uint8_t* error);

    // A connection that joins a relay server first: the peer's id there, the
    // four credential words as stored, the node number, and the bandwidth the
    // relayed connection may use (bytes per second, burst in seconds of it).
    uint16_t ConnectThroughRelay(int32_t hostId, const char* relayText, uint16_t port, uint16_t requestedId,
                                 uint16_t relayIdB, const uint32_t credentials[4], uint16_t nodeNumber,
                                 uint32_t rate, float burstFactor, uint8_t* error);
    // The host's own membership of a relay server: join, leave, and the
    // joined or closed event once.
    void OpenRelaySession(int32_t hostId, const char* relayText, uint16_t port, const uint32_t credentials[4],
                          uint16_t nodeNumber, uint8_t* error);
    void CloseRelaySession(int32_t hostId, uint8_t* error);
    TransportEventKind PollRelaySession(int32_t hostId, uint8_t* error);

    // Information on a connected connection. The text gets the peer's numeric
    // address (textCapacity bytes with its end); the relay value is the first
    // eight credential bytes.
    bool DescribeConnection(int32_t hostId, uint16_t connectionId, char* text, uint32_t textCapacity, int32_t* port,
                            uint64_t* relayValue, uint16_t* relayIdB, uint8_t* error);
    uint32_t GetRoundTripTime(int32_t hostId, uint16_t connectionId, uint8_t* error);
    uint32_t GetLostPackets(int32_t hostId, uint16_t connectionId, uint8_t* error);
    // Packets per second over the last ping interval.
    uint32_t GetOutgoingPacketRate(int32_t hostId, uint16_t connectionId, uint8_t* error);
    uint32_t GetIncomingPacketRate(int32_t hostId, uint16_t connectionId, uint8_t* error);
    // How long ago, in ms, the peer's clock stood at peerClock; refused before the peer's first ping.
    uint32_t GetRemoteDelay(int32_t hostId, uint16_t connectionId, uint32_t peerClock, uint8_t* error);

    // Copies the message for the network thread. Sizes of 0 and of 0xfff8 or
    // more are refused before the host is asked.
    bool QueueMessage(int32_t hostId, uint16_t connectionId, uint8_t channelId, const void* bytes, uint32_t size,
                      uint8_t* error);
    int32_t SentMessageCount() const { return m_Sent; }
    // Data messages the network thread posted to the hosts.
    int32_t ReceivedMessageCount() const { return m_Received.load(std::memory_order_relaxed); }

    // One message cut once and sent to several general connections; while it
    // is prepared the host refuses other sends and its receives.
    bool PrepareSharedMessage(int32_t hostId, uint8_t channelId, const void* bytes, uint32_t size, uint8_t* error);
    bool SendPreparedMessage(int32_t hostId, uint16_t connectionId, uint8_t* error);
    bool ReleasePreparedMessage(int32_t hostId, uint8_t* error);

    // One event of any host, the hosts taking turns; kEventNone when none waits.
    TransportEventKind PollEvent(int32_t* hostId, uint16_t* connectionId, uint8_t* channelId, void* buffer,
                                 uint32_t bufferSize, uint32_t* receivedSize, uint8_t* error);
    TransportEventKind PollHostEvent(int32_t hostId, uint16_t* connectionId, uint8_t* channelId, void* buffer,
                                     uint32_t bufferSize, uint32_t* receivedSize, uint8_t* error);

    // A received discovery broadcast counts only with the same key, version and sub-version.
    void SetDiscoveryCredentials(int32_t hostId, int32_t key, int32_t version, int32_t subVersion,
                                 uint8_t* error);
    bool StartDiscoveryBroadcast(int32_t hostId, int32_t port, int32_t key, int32_t version, int32_t subVersion,
                                 const void* payload, uint32_t payloadSize, int32_t intervalMs, uint8_t* error);
    void StopDiscoveryBroadcast();
    bool IsDiscoveryBroadcasting() const;
    // The announcer and payload of the broadcast event the host's poll just
    // returned; refused otherwise.
    bool GetDiscoverySender(int32_t hostId, char* text, uint32_t textCapacity, int32_t* port, uint8_t* error);
    bool GetDiscoveryPayload(int32_t hostId, void* buffer, uint32_t bufferSize, uint32_t* size, uint8_t* error);

    // Table 0 or 1, index below 255; answers the index.
    int32_t SetValueTableEntry(int32_t table, int32_t index, uint32_t value);
    uint32_t GetValueTableEntry(int32_t table, int32_t index) const;

    uint32_t GetTransportClockValue() const { return GetTransportClock(); }
    double GetNetworkPassTime() const { return m_Thread.SmoothedPassTime() * 1000.0; }

    bool IsStarted() const { return m_Started; }
    const TransportOptions& Options() const { return m_Options; }
    int32_t HostTableSize() const { return m_HostCount; }
    // For tests: lets an address list stand in for the machine's (at most 16).
    void SetBroadcastAddresses(const uint32_t* addresses, int32_t count);
    WebSocketHost* GetWebSocketHost() const { return m_WebSocket; }

private:
    bool ServiceHandovers();
    // What the UDP host entries do first: the error byte cleared and the
    // hand-overs served; the host, or null with badHost in the error byte.
    TransportHost* EnterHost(int32_t hostId, uint8_t* error, uint8_t badHost = kTransportInvalidHost);
    // EnterHost without serving the hand-overs.
    TransportHost* CheckedHost(int32_t hostId, uint8_t* error, uint8_t badHost = kTransportInvalidHost) const;
    // What both discovery-event reads do first: the error byte cleared and the
    // host checked; its current broadcast event, or null with the error set.
    const TransportMessage* CurrentBroadcastEvent(int32_t hostId, uint8_t* error) const;
    // Runs one pass of the network thread in threading mode 2, where none runs.
    void DriveInline();
    // What both polls do first: the error byte cleared (a set one is logged),
    // the inline pass run and the hand-overs served; false when they failed.
    bool BeginPoll(uint8_t* error);
    void DestroyHost(TransportHost* host);
    void LinkActive(TransportHost* host);
    void UnlinkActive(TransportHost* host);
    static void AddPending(TransportHost*& list, TransportHost* host);
    static bool RemovePending(TransportHost*& list, TransportHost* host);
    bool PushToThread(TransportHost* host, int32_t phase);
    TransportEventKind PollOne(TransportHost* host, uint16_t* connectionId, uint8_t* channelId, void* buffer,
                               uint32_t bufferSize, uint32_t* receivedSize, uint8_t* error);
    bool CheckLayout(const HostLayout& layout) const;
    uint16_t ClaimAndConnect(int32_t hostId, const NetAddress& peer, uint16_t requestedId, uint8_t* error,
                             const RelayConnectSetup* relay = nullptr, bool resolved = false);
    // Checks and queues one message on a UDP host, cut into fragments on a fragmenting channel.
    bool QueueOnHost(TransportHost& host, uint16_t connectionId, uint8_t channelId, const void* bytes,
                     uint32_t size, uint8_t* error, bool fromPrepared = false);
    // A connected connection of a usable UDP host, or null with the error set.
    TransportConnection* ConnectedConnection(int32_t hostId, uint16_t connectionId, uint8_t* error);
    TransportEventKind DeliverData(TransportHost& host, TransportMessage* message, uint16_t* connectionId,
                                   uint8_t* channelId, void* buffer, uint32_t bufferSize, uint32_t* receivedSize,
                                   uint8_t* error);
    TransportEventKind DeliverReassembled(TransportHost& host, TransportFragmentTable& table, uint16_t* connectionId,
                                          uint8_t* channelId, void* buffer, uint32_t bufferSize,
                                          uint32_t* receivedSize, uint8_t* error);
    void CleanUpClosedConnection(TransportHost& host, uint16_t connectionId);

    TransportOptions m_Options;
    TransportHost* m_Hosts[kMostTransportHosts] = {};
    int32_t m_HostCount = 0;
    bool m_Started = false;
    TransportHost* m_PendingAdd = nullptr;
    TransportHost* m_PendingRemove = nullptr;
    TransportHost* m_Active = nullptr;
    TransportHost* m_Cursor = nullptr;
    TransportThread m_Thread;
    uint32_t m_Tables[2][255] = {};
    uint32_t m_BroadcastAddresses[kMostBroadcastAddresses] = {};
    int32_t m_BroadcastCount = 0;
    BroadcastSender* m_Sender = nullptr;
    WebSocketHost* m_WebSocket = nullptr;
    int32_t m_Sent = 0;
    std::atomic<int32_t> m_Received{0};
};

// The application's channel records of a host (its engine and layout made),
// and their release with every fragment and the prepared message they hold.
bool MakeHostChannels(TransportHost& host);
void FreeHostChannels(TransportHost& host);

// The scripts' one manager. InitTransport makes it (the defaults without
// options) unless it exists and registers it as the transport module;
// ShutdownTransport undoes both.
// A stand-in in front of every host socket opened from now on (the tests'
// loss and reordering): wrap gives the socket the host's engine uses, release
// ends it with the host. Null restores the plain sockets.
struct TransportSocketWrapper
{
    DatagramSocket* (*wrap)(DatagramSocket* socket, void* context) = nullptr;
    void (*release)(DatagramSocket* wrapped, void* context) = nullptr;
    void* context = nullptr;
};
void SetTransportSocketWrapper(const TransportSocketWrapper& wrapper);

void InitTransport(const TransportOptions* options);
void ShutdownTransport();
// The scripts' manager; without one a script exception is raised.
TransportManager& GetTransportManager();
bool IsTransportReady();
