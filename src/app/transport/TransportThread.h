#pragma once

#include "app/transport/HandoverQueue.h"
#include "app/transport/TransportMessage.h"
#include "app/transport/TransportConfig.h"
#include "core/sync/FullFence.h"
#include "core/sync/Semaphore.h"
#include "core/threads/Thread.h"
#include "platform/network/UdpSocket.h"

#include <atomic>
#include <cstdint>

class HostEngine;
class WebSocketHost;

// Where a UDP host stands in its handover between the application and the network thread.
enum HostPhase : int32_t
{
    kHostAwaitingHandover = 0,
    kHostJoining = 1,
    kHostLeaving = 2,
    kHostActive = 3,
};

class HostLayout;
class MessagePool;
struct TransportMessage;
struct RelaySession;
struct TransportFragmentTable;

// The application's side of one channel of one connection.
struct TransportHostChannel
{
    // 1 to 255, 0 before the first fragmented message.
    uint8_t outgoingFragmentId = 0;
    // Made with the first fragment received.
    TransportFragmentTable* fragments = nullptr;
};

// A UDP host. The network thread knows its engine, the bound socket the engine
// reads (directly or through a wrapper) and the phase word; the rest belongs
// to the application side.
struct TransportHost
{
    TransportHost* servedNext = nullptr;
    TransportHost* servedPrevious = nullptr;
    HostEngine* engine = nullptr;
    UdpSocket socket;
    // What the engine sends and receives through, when a socket wrapper
    // stands in front of the socket (its release runs with the host).
    DatagramSocket* wrapped = nullptr;
    void (*releaseWrapped)(DatagramSocket* wrapped, void* context) = nullptr;
    void* wrapContext = nullptr;
    std::atomic<int32_t> phase{kHostAwaitingHandover};
    int32_t hostId = -1;
    // Message records the application queued (its pool takes, either side
    // returns); the thread hands them to the engine before each update phase.
    HandoverQueue* outgoing = nullptr;
    // Discovery credentials the application set (key, version, sub-version),
    // owned by whichever side takes them out by exchange.
    std::atomic<uint32_t*> pendingCredentials{nullptr};
    // Thread side: the record that waits for the engine's message records,
    // and per connection id the records that wait for room in that
    // connection's queue (the host's other connections go on meanwhile).
    TransportMessage* outgoingHeld = nullptr;
    TransportMessageQueue* waiting = nullptr;
    uint32_t waitingCount = 0;
    uint32_t waitingSize = 0;

    // The host's own relay session; the application asks for joins and
    // leaves through its state word.
    RelaySession* relay = nullptr;

    // Application side only.
    HostLayout* layout = nullptr;
    // Every connection's channels, connection i's from channelBase[i].
    TransportHostChannel* channels = nullptr;
    uint32_t* channelBase = nullptr;
    // A complete reassembled message that waits for a larger buffer.
    TransportFragmentTable* reassembled = nullptr;
    // The message prepared for several connections, copied once.
    uint8_t* prepared = nullptr;
    uint32_t preparedSize = 0;
    uint8_t preparedChannel = 0;
    uint32_t hostTag = 0;
    bool removed = false;
    TransportHost* activeNext = nullptr;
    TransportHost* activePrevious = nullptr;
    TransportHost* pendingNext = nullptr;
    TransportMessage* current = nullptr;
    MessagePool* outgoingPool = nullptr;

    bool IsServed() const { return servedNext != nullptr; }
    // Releases what the thread side still holds of the application's records.
    void ReleaseOutgoingHeld();
};

inline void StoreHostPhase(TransportHost& host, int32_t phase)
{
    FullFence();
    host.phase.store(phase, std::memory_order_release);
}

enum BroadcastSenderState : int32_t
{
    kBroadcastIdle = 0,
    kBroadcastRunning = 1,
    kBroadcastStopRequested = 2,
};

// The discovery announcement the thread sends to every local broadcast address.
struct BroadcastSender
{
    uint32_t lastSend = 0;
    int32_t interval = 0;
    uint16_t port = 0; // host order
    uint16_t length = 0;
    UdpSocket socket;
    std::atomic<int32_t> state{kBroadcastIdle};
    uint8_t* packet = nullptr; // length bytes, owned by whoever made the sender
};

// Runs the protocol of the served hosts on a thread of its own (threading
// modes 0 and 1), or one pass at a time for its owner (mode 2). Variant 0 waits
// on the hosts' sockets and handles datagrams as they arrive, running timers and
// sends once per period; variant 1 keeps a steady tick.
class TransportThread
{
public:
    explicit TransportThread(const TransportOptions& options);
    ~TransportThread();
    TransportThread(const TransportThread&) = delete;
    TransportThread& operator=(const TransportThread&) = delete;

    void Start();
    // Wakes the thread, ends it and waits for it.
    void Stop();
    void Wake();
    void AllowSleep();
    // Application side, after it queued messages: a thread waiting on the
    // sockets (variant 0) runs the hosts' update phases at once instead of at
    // the end of its period, so each message goes out as soon as its
    // connection's send pacing allows.
    void NotifyQueued();

    // Application side; the host's phase says whether it joins or leaves.
    bool PushHost(TransportHost* host) { return m_Incoming.Push(host); }
    TransportHost* PopFinishedHost() { return static_cast<TransportHost*>(m_Done.Pop()); }

    // Not owned; the addresses are IPv4 words in network order.
    // Once the thread has ended: unlinks every served host and drops the handovers still queued.
    void ForgetHosts();
    void SetBroadcastSender(BroadcastSender* sender, const uint32_t* addresses, int32_t count);
    // Served every pass until it asks to stop; the thread then lets it go and
    // confirms to its remover.
    void SetWebSocketHost(WebSocketHost* host) { m_WebSocket.store(host, std::memory_order_seq_cst); }
    bool ServesWebSocket() const { return m_WebSocket.load(std::memory_order_acquire) != nullptr; }

    // One pass: handovers, the engines and the broadcast. Only the thread runs
    // it, or the owner in threading mode 2 where no thread exists.
    void Pass();

    int32_t Variant() const { return m_Variant; }
    bool IsRunning() const { return m_Thread.IsRunning(); }
    // Smoothed time of a pass's engine work, milliseconds.
    double SmoothedPassTime() const { return m_SmoothedPassTime.load(std::memory_order_relaxed); }
    // The times every served engine ran its update phase.
    uint32_t UpdateRounds() const { return m_UpdateRounds.load(std::memory_order_relaxed); }

private:
    static void* RunThread(void* self);
    void Run();
    void TakeHandovers();
    void Link(TransportHost* host);
    void Unlink(TransportHost* host);
    void WaitingPass();
    void TickPass(bool sleep);
    void UpdateAll();
    static void TakeOutgoing(TransportHost& host);
    static void TakeCredentials(TransportHost& host);
    void Smooth(double start);
    void BroadcastStep();
    void WebSocketStep();

    TransportOptions m_Options;
    TransportHost* m_Served = nullptr;
    HandoverQueue m_Incoming;
    HandoverQueue m_Done;
    std::atomic<BroadcastSender*> m_Sender{nullptr};
    std::atomic<WebSocketHost*> m_WebSocket{nullptr};
    const uint32_t* m_BroadcastAddresses = nullptr;
    int32_t m_BroadcastCount = 0;
    std::atomic<bool> m_Stop{false};
    std::atomic<bool> m_Busy{false};
    Thread m_Thread;
    Semaphore m_Semaphore;
    uint32_t m_WaitBudget = 10000;
    uint32_t m_ResetTime = 0;
    std::atomic<double> m_SmoothedPassTime{0.0};
    std::atomic<uint32_t> m_UpdateRounds{0};
    int32_t m_Variant = 0;
    // Readable while queued messages wait for the thread (variant 0 only).
    int m_QueuedNotice = -1;
    std::atomic<bool> m_NoticePending{false};
    // After a pass that moved data the thread looks again without sleeping
    // until this time (the precise transport clock, ms): an answer that follows
    // at once is taken without a wake.
    double m_LookUntil = 0.0;
};
