#pragma once

#include "app/transport/HandoverQueue.h"
#include "app/transport/TransportConfig.h"
#include "app/transport/TransportMessage.h"
#include "core/sync/Semaphore.h"

#include <atomic>
#include <cstdint>
#include <mutex>

struct lws;
struct lws_context;

// One message or session event between the application and the network
// thread; a record without a buffer is a session event.
struct WebSocketMessage
{
    int32_t hostId = 0;
    uint16_t connectionId = 0;
    uint8_t channel = 0;
    uint8_t eventKind = kEventNone;
    uint8_t* data = nullptr;
    uint32_t length = 0;
    uint8_t* buffer = nullptr;
};

// Records of one direction: the producing thread takes them (from what the
// consumer gave back, else new ones); the count is of records queued between
// the two threads, limited by the layout's pool size.
class WebSocketMessagePool
{
public:
    explicit WebSocketMessagePool(uint32_t limit) : m_Returned(64), m_Limit(limit) {}
    ~WebSocketMessagePool();
    WebSocketMessagePool(const WebSocketMessagePool&) = delete;
    WebSocketMessagePool& operator=(const WebSocketMessagePool&) = delete;

    // Producer side; null only when no record could be made.
    WebSocketMessage* Take();
    // Consumer side (or either once the network thread has let the host go):
    // frees the record's buffer.
    void GiveBack(WebSocketMessage* message);
    static void FreeBuffer(WebSocketMessage* message);

    bool AtLimit() const { return Count() >= m_Limit; }
    uint32_t Count() const { return count.load(std::memory_order_acquire); }
    uint32_t Limit() const { return m_Limit; }

    HandoverQueue queue{64};
    std::atomic<uint32_t> count{0};

private:
    HandoverQueue m_Returned;
    uint32_t m_Limit;
};

struct WebSocketConnection
{
    WebSocketConnection* wheelNext = nullptr;
    WebSocketConnection* wheelPrevious = nullptr;
    lws* session = nullptr;
    uint32_t lastActivity = 0;
    uint16_t id = 0;
    std::atomic<uint32_t> state{0};
    HandoverQueue* outgoing = nullptr;
    uint8_t keepAlive = 0;
    // Network thread: the pieces of the frame being received.
    uint8_t* assembly = nullptr;
    uint32_t assemblyLength = 0;
    uint32_t assemblyCapacity = 0;
    bool inWheel = false;
    // Network thread: the close request's record was placed, or the wheel
    // found the session silent; either lets an emptied session close.
    bool closePlaced = false;
    bool silenced = false;
};

// Sessions due for a keep-alive look, one list per slot.
class SessionWheel
{
public:
    SessionWheel(uint32_t keepAliveDelay, uint32_t silenceLimit, uint32_t now);
    ~SessionWheel();
    SessionWheel(const SessionWheel&) = delete;
    SessionWheel& operator=(const SessionWheel&) = delete;

    void Schedule(WebSocketConnection* session, uint32_t delay);
    static void Unlink(WebSocketConnection* session);
    // The sessions of the next slot when its time has come (unlinked), else null.
    WebSocketConnection* TakeDue(uint32_t now);

    uint32_t SlotDuration() const { return m_Duration; }
    uint32_t SlotCount() const { return m_Count; }

private:
    WebSocketConnection* m_Slots = nullptr; // list heads
    uint32_t m_Count = 0;
    uint32_t m_Duration = 1;
    uint32_t m_Next = 0;
    uint32_t m_Due = 0;
};

constexpr uint32_t kWebSocketQueueNodes = 255;
constexpr uint32_t kWebSocketKeepAliveLength = 5;

// A WebSocket server whose sessions are the connections of host 0xfffe:
// every binary frame is one message, its first byte the channel. The library
// runs on the network thread (Service); QueueMessage, CloseConnection and
// PollEvent run on the application thread.
class WebSocketHost
{
public:
    explicit WebSocketHost(const HostLayout& layout);
    ~WebSocketHost();
    WebSocketHost(const WebSocketHost&) = delete;
    WebSocketHost& operator=(const WebSocketHost&) = delete;

    // Makes the sessions and tests the port by opening the server once.
    bool Start(const char* bindText, int32_t port);
    // The session records and queues alone, without the server (Start's first step).
    bool PrepareSessions(const char* bindText, int32_t port);

    // Application side of the removal; the network thread answers StopRequested.
    void AskToStop()
    {
        m_StopRequested.store(true, std::memory_order_seq_cst);
        Interrupt();
    }
    void WaitUntilStopped();
    bool StopRequested() const { return m_StopRequested.load(std::memory_order_acquire); }
    void ConfirmStopped() { m_Stopped.Signal(); }

    // Network thread: one step; never waits.
    void Service();
    // Network thread, when the host is all it serves: waits at most ms for the
    // sessions' sockets or an Interrupt.
    void ServiceAndWait(uint32_t ms);
    // Any thread: ends a wait of ServiceAndWait early (queued work, a stop, a new host).
    void Interrupt();

    bool QueueMessage(uint16_t connectionId, uint8_t channelId, const void* bytes, uint32_t size,
                      uint8_t* error);
    bool CloseConnection(uint16_t connectionId, uint8_t* error);
    TransportEventKind PollEvent(uint16_t* connectionId, uint8_t* channelId, void* buffer, uint32_t bufferSize,
                                 uint32_t* receivedSize, uint8_t* error);

    int OnLibraryEvent(lws* session, int reason, void* slot, void* data, size_t length);

    // The frame reader: one piece of a received frame; last when it ends the
    // message. False when the session is to be closed.
    bool ReceivePiece(WebSocketConnection& session, const uint8_t* data, uint32_t length, bool last);

    void SetHostId(int32_t id) { m_HostId = id; }
    int32_t HostId() const { return m_HostId; }
    uint16_t SessionCount() const { return m_SessionCount; }
    WebSocketConnection& Session(uint16_t id) { return m_Sessions[id]; }
    uint32_t SessionState(uint16_t id) const;
    // The port the served context listens on once the network thread opened it, else 0.
    int32_t ListeningPort() const { return m_ListeningPort.load(std::memory_order_acquire); }
    const WebSocketMessagePool& IncomingPool() const { return *m_Incoming; }
    const WebSocketMessagePool& OutgoingPool() const { return *m_Outgoing; }
    const SessionWheel& Wheel() const { return *m_Wheel; }
    // Tests give the keep-alive clock; null restores the transport clock.
    void SetClock(uint32_t (*clock)()) { m_Clock.store(clock ? clock : DefaultClock, std::memory_order_release); }

    // Both the ring and the free ids it holds; pushes may come from either thread.
    void PushFreeId(uint16_t id);
    uint16_t PopFreeId();

private:
    static uint32_t DefaultClock();
    bool OpenLibraryContext();
    void PlaceOutgoing();
    void RunWheel();
    void ScheduleSession(WebSocketConnection& session);
    void ReleaseSessionQueue(WebSocketConnection& session);
    void DropAssembly(WebSocketConnection& session);
    // A session that ended: its close event, or without a record its id back.
    void EndSession(WebSocketConnection& session);
    bool PostEvent(uint16_t id, uint8_t kind);
    int OnWritable(WebSocketConnection& session);

    uint16_t m_SessionCount = 0;
    uint32_t m_KeepAliveDelay = 0;
    uint32_t m_SilenceLimit = 0;
    uint16_t m_ReceiveBuffer = 0;
    uint32_t m_PlaceLimit = 0;
    uint16_t* m_FreeIds = nullptr;
    uint32_t m_FreeRead = 0;
    uint32_t m_FreeWrite = 0;
    std::mutex m_FreeLock;
    SessionWheel* m_Wheel = nullptr;
    int32_t m_HostId = -1;
    WebSocketConnection* m_Sessions = nullptr;
    HandoverQueue** m_Queues = nullptr;
    lws_context* m_Context = nullptr;
    // The served context for Interrupt from other threads, and the timer that bounds a wait.
    std::atomic<lws_context*> m_Served{nullptr};
    void* m_WaitTimer = nullptr;
    WebSocketMessagePool* m_Incoming = nullptr;
    WebSocketMessagePool* m_Outgoing = nullptr;
    WebSocketMessage* m_IncomingHeld = nullptr;
    WebSocketMessage* m_OutgoingHeld = nullptr;
    uint8_t m_KeepAlive[16 + 2 + kWebSocketKeepAliveLength + 4 + 16] = {};
    Semaphore m_Stopped;
    std::atomic<bool> m_StopRequested{false};
    char* m_BindText = nullptr;
    int32_t m_Port = 0;
    bool m_ContextCreated = false;
    bool m_Destroying = false;
    void* m_Protocols = nullptr;
    uint32_t m_LastOpenAttempt = 0;
    bool m_OpenFailureLogged = false;
    std::atomic<int32_t> m_ListeningPort{0};
    uint32_t Now() const { return m_Clock.load(std::memory_order_acquire)(); }
    std::atomic<uint32_t (*)()> m_Clock{DefaultClock};
};
