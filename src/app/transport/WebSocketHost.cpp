/*
 * Serves WebSocket sessions through libwebsockets for two threads that meet in two record pools
 * and in each session's atomic state word. The network thread runs Service, which moves queued
 * messages into per-session queues, visits the timer wheel and lets the library call back into
 * OnLibraryEvent. Those callbacks turn new sessions, received frames and closes into records that
 * the application takes with PollEvent, while QueueMessage and CloseConnection send records the
 * other way. Start must come before the others, since it makes the session records and tests the
 * port. A session's id stays taken until PollEvent has reported its close, or until the close
 * turns out to have no record to carry it.
 */
#include "app/transport/WebSocketHost.h"

#include "app/transport/TransportConnection.h"
#include "app/transport/TransportPacket.h"
#include "app/transport/TransportServices.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/threads/Thread.h"

#include <libwebsockets.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace websocket_host_detail
{
// Room in front of an outgoing message (the library's front room, then the
// channel byte just before the message) and behind it.
constexpr uint32_t kOutgoingFront = 160;
// Leaves 15 bytes behind the message, since 160 of the 175 lie in front of it.
constexpr uint32_t kOutgoingExtra = 175;
static_assert(kOutgoingFront >= LWS_PRE + 1, "the library needs its room in front of a frame");
// The transport's largest message and its channel byte.
constexpr uint32_t kLargestFrame = 0xfff7 + 1;
// Offset of the ping text in its buffer; lws_write puts the frame header into the bytes before the
// data it is given.
constexpr uint32_t kKeepAliveFront = 16 + 2;
constexpr uint32_t kRetryOpenMs = 1000;
constexpr int kServiceCallsPerStep = 16;
constexpr const char* kProtocolName = "gannet-transport";

void LogWebSocket(const char* what, uint32_t mode = 1)
{
    char line[240];
    std::snprintf(line, sizeof(line), "WebSocket host: %s", what);
    LogMessage(line, 0, __FILE__, __LINE__, mode);
}

void SetWebSocketError(uint8_t* error, uint8_t value)
{
    if (error)
        *error = value;
}

void EmitLibraryLine(int, const char* line)
{
    char text[240];
    std::snprintf(text, sizeof(text), "%s", line);
    // The library ends its lines itself.
    const size_t length = std::strlen(text);
    if (length && text[length - 1] == '\n')
        text[length - 1] = 0;
    LogWebSocket(text);
}

// The context's user pointer is the host, set in OpenLibraryContext, so one plain function can
// serve any number of hosts.
int LibraryCallback(lws* session, lws_callback_reasons reason, void* slot, void* data, size_t length)
{
    lws_context* context = lws_get_context(session);
    auto* host = context ? static_cast<WebSocketHost*>(lws_context_user(context)) : nullptr;
    if (!host)
        return 0;
    return host->OnLibraryEvent(session, int(reason), slot, data, length);
}

void EndWebSocketWait(lws_sorted_usec_list_t*)
{
    // Being due is all it does: the wait it bounds returns.
}

// A session whose opening the application has not polled yet counts as live, so data that arrives
// before that poll is kept. A closing session does not.
bool IsLive(uint32_t state)
{
    return state == kStateConnected || state == kStateConnectedUnreported;
}
} // namespace websocket_host_detail

using websocket_host_detail::LogWebSocket;
using websocket_host_detail::SetWebSocketError;

// ---------------------------------------------------------------------------

WebSocketMessagePool::~WebSocketMessagePool()
{
    // Records still queued own a buffer, while those in m_Returned lost theirs in GiveBack, so the
    // second loop deletes the record alone.
    while (auto* message = static_cast<WebSocketMessage*>(queue.Pop()))
    {
        FreeBuffer(message);
        DeleteTagged(message, kTransportCategory);
    }
    while (auto* message = static_cast<WebSocketMessage*>(m_Returned.Pop()))
        DeleteTagged(message, kTransportCategory);
}

// Reuses a returned record if there is one, reset to its defaults so that no buffer or event kind
// of its last use shows through. The pool's limit is not tested here: callers ask AtLimit first.
WebSocketMessage* WebSocketMessagePool::Take()
{
    if (auto* message = static_cast<WebSocketMessage*>(m_Returned.Pop()))
    {
        *message = WebSocketMessage();
        return message;
    }
    return NewTagged<WebSocketMessage>(kTransportCategory);
}

// data points into buffer, so both are cleared together; a record without a buffer then reads as
// an event, not as a message.
void WebSocketMessagePool::FreeBuffer(WebSocketMessage* message)
{
    if (message->buffer)
        TransportFree(message->buffer);
    message->buffer = nullptr;
    message->data = nullptr;
}

// Ends a record's use whether or not it carries a buffer. If the return queue takes no more, the
// record is deleted instead of kept for reuse.
void WebSocketMessagePool::GiveBack(WebSocketMessage* message)
{
    FreeBuffer(message);
    if (!m_Returned.Push(message))
        DeleteTagged(message, kTransportCategory);
}

// ---------------------------------------------------------------------------

SessionWheel::SessionWheel(uint32_t keepAliveDelay, uint32_t silenceLimit, uint32_t now)
{
    // A slot spans half the keep-alive delay, and there are enough slots to cover the silence
    // limit. With a delay of 1000 ms and a limit of 5000 ms, a slot is 500 ms and the wheel has
    // 5000 / 500 + 1 = 11 slots.
    m_Duration = keepAliveDelay / 2;
    // A delay of 0 or 1 ms would give a slot of 0 ms, and the divisions by it below and in
    // Schedule would fail.
    if (m_Duration == 0)
        m_Duration = 1;
    m_Count = silenceLimit / m_Duration + 1;
    m_Slots = static_cast<WebSocketConnection*>(TransportAllocate(uint32_t(sizeof(WebSocketConnection) * m_Count)));
    for (uint32_t i = 0; i < m_Count; ++i)
    {
        WebSocketConnection* head = new (&m_Slots[i]) WebSocketConnection();
        // Each slot is a ring closed by its own head, so an empty slot is a head that points to
        // itself and linking needs no null tests.
        head->wheelNext = head->wheelPrevious = head;
    }
    m_Due = now;
}

SessionWheel::~SessionWheel()
{
    for (uint32_t i = 0; i < m_Count; ++i)
    {
        WebSocketConnection& head = m_Slots[i];
        // Ends because Schedule sets inWheel on each session it links; Unlink ignores a session
        // without that mark.
        while (head.wheelNext != &head)
            Unlink(head.wheelNext);
        head.~WebSocketConnection();
    }
    TransportFree(m_Slots);
}

// Does nothing for a session that is in no slot, so callers need not know whether it is scheduled.
void SessionWheel::Unlink(WebSocketConnection* session)
{
    if (!session->inWheel)
        return;
    session->wheelPrevious->wheelNext = session->wheelNext;
    session->wheelNext->wheelPrevious = session->wheelPrevious;
    session->wheelNext = session->wheelPrevious = nullptr;
    session->inWheel = false;
}

// Moves the session to the slot that comes due about delay from now; an earlier place is given up,
// so a session sits in one slot at most. With 500 ms slots a delay of 1000 ms is 2 steps past
// m_Next, the slot due next.
void SessionWheel::Schedule(WebSocketConnection* session, uint32_t delay)
{
    Unlink(session);
    // A delay shorter than one slot still moves one step on, past the slot that is due next.
    uint32_t steps = delay / m_Duration;
    if (steps == 0)
        steps = 1;
    uint32_t slot;
    if (steps < m_Count)
        slot = (m_Next + steps) % m_Count;
    else
    {
        char line[120];
        std::snprintf(line, sizeof(line), "a keep-alive delay of %u ms does not fit the session wheel", unsigned(delay));
        LogWebSocket(line);
        // The farthest slot there is: the session is looked at earlier than asked, but it stays in
        // the wheel. More steps would wrap round to a nearer slot.
        slot = (m_Next + m_Count - 1) % m_Count;
    }
    WebSocketConnection& head = m_Slots[slot];
    // Added at the tail, just before the head, so sessions of one slot are visited in the order
    // they were scheduled.
    session->wheelNext = &head;
    session->wheelPrevious = head.wheelPrevious;
    head.wheelPrevious->wheelNext = session;
    head.wheelPrevious = session;
    session->inWheel = true;
}

// Hands out one due slot per call; the caller repeats until null and must empty the slot each
// time, because the wheel comes round to it again.
WebSocketConnection* SessionWheel::TakeDue(uint32_t now)
{
    if (!IsTimeAfter(now, m_Due))
        return nullptr;
    WebSocketConnection& head = m_Slots[m_Next];
    m_Next = (m_Next + 1) % m_Count;
    // Advances by the slot length, not to now, so a late pass catches up without drift. With m_Due
    // at 1000, slots of 500 and now at 2100, the slots of 1000, 1500 and 2000 are handed out and
    // m_Due ends at 2500.
    m_Due += m_Duration;
    return &head;
}

// ---------------------------------------------------------------------------

uint32_t WebSocketHost::DefaultClock()
{
    return GetTransportClock();
}

WebSocketHost::WebSocketHost(const HostLayout& layout)
{
    m_SessionCount = layout.generalCount;
    m_KeepAliveDelay = layout.defaultProfile.KeepAliveDelay;
    m_SilenceLimit = layout.defaultProfile.SilenceLimit;
    m_ReceiveBuffer = layout.defaultProfile.WebSocketReceiveBuffer;
    m_PlaceLimit = layout.poolSizeB;
    if (m_SessionCount)
    {
        // A ring of free ids, which start at 1 because 0 means no id.
        m_FreeIds = static_cast<uint16_t*>(TransportAllocate(uint32_t(sizeof(uint16_t)) * m_SessionCount));
        for (uint16_t i = 0; i < m_SessionCount; ++i)
            m_FreeIds[i] = uint16_t(i + 1);
    }
    m_FreeRead = 0;
    // Read equal to write means empty, so one entry stays out of use. With 4 entries the ids 1, 2
    // and 3 can be taken at first, and the entry that holds 4 is overwritten by the first id given
    // back.
    m_FreeWrite = m_SessionCount ? m_SessionCount - 1u : 0u;
    m_Incoming = NewTagged<WebSocketMessagePool>(kTransportCategory, layout.poolSizeA);
    m_Outgoing = NewTagged<WebSocketMessagePool>(kTransportCategory, layout.poolSizeB);
    if (!m_Stopped.Create())
        LogWebSocket("the host's semaphore could not be made");
    // Made after the delay and the limit are read from the layout, since they set the wheel's slot
    // length and count.
    m_Wheel = NewTagged<SessionWheel>(kTransportCategory, m_KeepAliveDelay, m_SilenceLimit, Now());
    std::memcpy(m_KeepAlive + websocket_host_detail::kKeepAliveFront, "alive", kWebSocketKeepAliveLength);
}

// The order matters: the library context goes first, then what it points to (timer, protocol
// table), then the records in the session queues, and the pools last, because the earlier steps
// give records back to them.
WebSocketHost::~WebSocketHost()
{
    // The network thread no longer serves the host: both sides are ours, and
    // the sessions the library closes now report nothing.
    m_Destroying = true;
    // Taken away before the context is destroyed, so an Interrupt after this point finds no
    // context to call into.
    m_Served.store(nullptr, std::memory_order_seq_cst);
    if (m_Context)
        lws_context_destroy(m_Context);
    m_Context = nullptr;
    if (m_WaitTimer)
        TransportFree(m_WaitTimer);
    if (m_Protocols)
        TransportFree(m_Protocols);
    if (m_IncomingHeld)
        m_Incoming->GiveBack(m_IncomingHeld);
    if (m_OutgoingHeld)
        m_Outgoing->GiveBack(m_OutgoingHeld);
    m_IncomingHeld = m_OutgoingHeld = nullptr;
    if (m_Sessions)
    {
        // Sessions leave the wheel before it is deleted below, and their queues are emptied while
        // m_Outgoing still exists.
        for (uint32_t id = 1; id <= m_SessionCount; ++id)
        {
            SessionWheel::Unlink(&m_Sessions[id]);
            ReleaseSessionQueue(m_Sessions[id]);
            DropAssembly(m_Sessions[id]);
        }
    }
    while (auto* message = static_cast<WebSocketMessage*>(m_Incoming->queue.Pop()))
        m_Incoming->GiveBack(message);
    while (auto* message = static_cast<WebSocketMessage*>(m_Outgoing->queue.Pop()))
        m_Outgoing->GiveBack(message);
    m_Incoming->count.store(0, std::memory_order_release);
    m_Outgoing->count.store(0, std::memory_order_release);
    DeleteTagged(m_Wheel, kTransportCategory);
    if (m_Queues)
    {
        // Starts at 0, unlike the loop above: record 0 stands for no session but was built with a
        // queue like the others.
        for (uint32_t id = 0; id <= m_SessionCount; ++id)
            if (m_Queues[id])
                DeleteTagged(m_Queues[id], kTransportCategory);
        TransportFree(m_Queues);
    }
    if (m_Sessions)
    {
        for (uint32_t id = 0; id <= m_SessionCount; ++id)
            m_Sessions[id].~WebSocketConnection();
        TransportFree(m_Sessions);
    }
    if (m_FreeIds)
        TransportFree(m_FreeIds);
    if (m_BindText)
        TransportFree(m_BindText);
    DeleteTagged(m_Incoming, kTransportCategory);
    DeleteTagged(m_Outgoing, kTransportCategory);
    m_Stopped.Destroy();
}

// Returns the messages the library has not been given yet; the queue itself stays with the id for
// its next session.
void WebSocketHost::ReleaseSessionQueue(WebSocketConnection& session)
{
    if (!session.outgoing)
        return;
    while (auto* message = static_cast<WebSocketMessage*>(session.outgoing->Pop()))
        m_Outgoing->GiveBack(message);
}

void WebSocketHost::DropAssembly(WebSocketConnection& session)
{
    if (session.assembly)
        TransportFree(session.assembly);
    session.assembly = nullptr;
    session.assemblyLength = session.assemblyCapacity = 0;
}

// Opens the port once to learn whether it can be had, then closes it again. The context that
// serves is opened by the network thread in Service, so the library is run on the thread that
// later calls it.
bool WebSocketHost::Start(const char* bindText, int32_t port)
{
    // Must come first: it stores the port and bind text that OpenLibraryContext reads.
    if (!PrepareSessions(bindText, port))
        return false;
    lws_set_log_level(LLL_ERR, websocket_host_detail::EmitLibraryLine);
    if (!OpenLibraryContext())
    {
        LogWebSocket("the port could not be opened");
        return false;
    }
    lws_context_destroy(m_Context);
    m_Context = nullptr;
    m_ListeningPort.store(0, std::memory_order_release);
    return true;
}

bool WebSocketHost::PrepareSessions(const char* bindText, int32_t port)
{
    // A second call succeeds but changes nothing; the first port and bind text stay.
    if (m_Sessions)
        return true;
    // One record more than there are sessions, so that an id from 1 to m_SessionCount is itself
    // the index.
    const uint32_t records = uint32_t(m_SessionCount) + 1;
    m_Sessions = static_cast<WebSocketConnection*>(TransportAllocate(uint32_t(sizeof(WebSocketConnection)) * records));
    m_Queues = static_cast<HandoverQueue**>(TransportAllocate(uint32_t(sizeof(HandoverQueue*)) * records));
    if (!m_Sessions || !m_Queues)
    {
        LogWebSocket("the session records could not be made");
        if (m_Sessions)
            TransportFree(m_Sessions);
        if (m_Queues)
            TransportFree(m_Queues);
        m_Sessions = nullptr;
        m_Queues = nullptr;
        return false;
    }
    for (uint32_t id = 0; id < records; ++id)
    {
        m_Queues[id] = NewTagged<HandoverQueue>(kTransportCategory, kWebSocketQueueNodes);
        WebSocketConnection* session = new (&m_Sessions[id]) WebSocketConnection();
        session->id = uint16_t(id);
        session->state.store(kStateFree, std::memory_order_relaxed);
        session->outgoing = m_Queues[id];
    }
    m_Port = port;
    const size_t length = bindText ? std::strlen(bindText) : 0;
    // Copied because Service opens the context later and may retry, when the caller's string may
    // be gone. A null text is stored as an empty one.
    m_BindText = static_cast<char*>(TransportAllocate(uint32_t(length + 1)));
    if (length)
        std::memcpy(m_BindText, bindText, length);
    m_BindText[length] = 0;
    return true;
}

void WebSocketHost::WaitUntilStopped()
{
    m_Stopped.Wait();
}

bool WebSocketHost::OpenLibraryContext()
{
    using namespace websocket_host_detail;
    // Kept between attempts, so a retry fills the same table again.
    if (!m_Protocols)
        m_Protocols = TransportAllocate(uint32_t(2 * sizeof(lws_protocols)));
    if (!m_Protocols)
        return false;
    // The library keeps pointers to the table for the context's life.
    auto* protocols = static_cast<lws_protocols*>(m_Protocols);
    // The second entry stays zero, which is how the library finds the end of the table.
    std::memset(protocols, 0, 2 * sizeof(lws_protocols));
    protocols[0].name = kProtocolName;
    protocols[0].callback = LibraryCallback;
    // The library keeps room for one pointer per connection; OnLibraryEvent receives it as slot
    // and stores the session record there.
    protocols[0].per_session_data_size = sizeof(WebSocketConnection*);
    protocols[0].rx_buffer_size = m_ReceiveBuffer;
    lws_context_creation_info info;
    std::memset(&info, 0, sizeof(info));
    info.port = m_Port;
    // Without an interface the library listens on all of them.
    info.iface = m_BindText && m_BindText[0] ? m_BindText : nullptr;
    info.protocols = protocols;
    // With -1 for group and user the library leaves the process's identity as it is.
    info.gid = -1;
    info.uid = -1;
    info.user = this;
    m_Context = lws_create_context(&info);
    if (!m_Context)
    {
        LogWebSocket("the server library could not open its context");
        return false;
    }
    // Asks for the port really in use, which differs from the configured one when that is 0 and
    // the system chooses.
    if (lws_vhost* vhost = lws_get_vhost_by_name(m_Context, "default"))
        m_ListeningPort.store(lws_get_vhost_listen_port(vhost), std::memory_order_release);
    return true;
}

// An id outside 1 to m_SessionCount, or a call before the records exist, gives all bits set.
uint32_t WebSocketHost::SessionState(uint16_t id) const
{
    if (!m_Sessions || id == 0 || id > m_SessionCount)
        return 0xFFFFFFFFu;
    return m_Sessions[id].state.load(std::memory_order_acquire);
}

// Called from both threads, hence the lock. The session's state must already be kStateFree,
// because a new session that draws the id is refused otherwise. The id goes behind those still
// free, so it is reused last.
void WebSocketHost::PushFreeId(uint16_t id)
{
    std::lock_guard<std::mutex> hold(m_FreeLock);
    if (m_SessionCount == 0)
        return;
    m_FreeIds[m_FreeWrite] = id;
    m_FreeWrite = (m_FreeWrite + 1) % m_SessionCount;
}

// Returns 0 when no id is free. With 4 entries, three calls give 1, 2 and 3 and the fourth gives
// 0; after PushFreeId(2) the next call gives 2. With no sessions at all the test for empty returns
// before the division by zero.
uint16_t WebSocketHost::PopFreeId()
{
    std::lock_guard<std::mutex> hold(m_FreeLock);
    if (m_FreeRead == m_FreeWrite)
        return 0;
    const uint16_t id = m_FreeIds[m_FreeRead];
    m_FreeRead = (m_FreeRead + 1) % m_SessionCount;
    return id;
}

// --------------------------------------------------------------------------- network thread

void WebSocketHost::Service()
{
    if (!m_ContextCreated)
    {
        // A port taken since the test is retried once a second, logged once.
        const uint32_t now = GetTransportClock();
        if (m_LastOpenAttempt && !IsTimeAfter(now, m_LastOpenAttempt + websocket_host_detail::kRetryOpenMs))
            return;
        // 0 stands for no attempt yet, so a clock that reads 0 is stored as 1.
        m_LastOpenAttempt = now ? now : 1;
        lws_set_log_level(m_OpenFailureLogged ? 0 : LLL_ERR, websocket_host_detail::EmitLibraryLine);
        if (!OpenLibraryContext())
        {
            m_OpenFailureLogged = true;
            return;
        }
        m_ContextCreated = true;
        // Published once the context is open; from here on Interrupt reaches the library.
        m_Served.store(m_Context, std::memory_order_seq_cst);
    }
    // Placed before the service calls, so a message queued before this step can be written within
    // it.
    PlaceOutgoing();
    RunWheel();
    // Each call reads at most one receive buffer per session: a few calls a
    // pass let a long frame arrive in few passes. None of them waits.
    for (int call = 0; call < websocket_host_detail::kServiceCallsPerStep; ++call)
        lws_service(m_Context, -1);
}

// Sleeps for up to ms, but ends early when there is work. Without a context, or once a stop is
// requested, there is nothing to wait on and it is a plain sleep.
void WebSocketHost::ServiceAndWait(uint32_t ms)
{
    if (!m_ContextCreated || StopRequested())
    {
        SleepSeconds(double(ms) / 1000.0);
        return;
    }
    // Made once and kept until the context is gone, because the library links the timer into its
    // own list. It must be zero before its first use.
    if (!m_WaitTimer)
    {
        m_WaitTimer = TransportAllocate(uint32_t(sizeof(lws_sorted_usec_list_t)));
        if (!m_WaitTimer)
        {
            SleepSeconds(double(ms) / 1000.0);
            return;
        }
        std::memset(m_WaitTimer, 0, sizeof(lws_sorted_usec_list_t));
    }
    // An Interrupt the step's own service calls took: the work it announced
    // is already queued, so the next step runs at once.
    if (m_OutgoingHeld || m_Outgoing->queue.Count())
        return;
    auto* timer = static_cast<lws_sorted_usec_list_t*>(m_WaitTimer);
    // The timer bounds the wait, in microseconds: 20 ms become 20000. Scheduling it again moves a
    // timer left over from a wait that ended early.
    lws_sul_schedule(m_Context, 0, timer, websocket_host_detail::EndWebSocketWait, lws_usec_t(ms) * 1000);
    // Returns on socket activity, the timer or an Interrupt.
    lws_service(m_Context, 0);
}

// lws_cancel_service may be called from another thread, which is why the application uses it to
// wake the network thread. Before the context is served this does nothing, and the message waits
// in the queue for the first step.
void WebSocketHost::Interrupt()
{
    if (lws_context* context = m_Served.load(std::memory_order_acquire))
        lws_cancel_service(context);
}

// Sorts the application's one queue into the sessions' own queues, because the library wants
// writes made from its writable callback. At most m_PlaceLimit records are handled per step, so an
// application that keeps queueing cannot hold the thread here.
void WebSocketHost::PlaceOutgoing()
{
    for (uint32_t placed = 0; placed < m_PlaceLimit; ++placed)
    {
        // The held message goes first to keep the order. It was taken off the count when it was
        // popped, so it is not subtracted again.
        WebSocketMessage* message = m_OutgoingHeld;
        m_OutgoingHeld = nullptr;
        if (!message)
        {
            message = static_cast<WebSocketMessage*>(m_Outgoing->queue.Pop());
            if (!message)
                return;
            m_Outgoing->count.fetch_sub(1, std::memory_order_acq_rel);
        }
        WebSocketConnection& session = m_Sessions[message->connectionId];
        const uint32_t state = session.state.load(std::memory_order_acquire);
        // What was queued before a close request is still written.
        const bool writable = state == kStateConnected || (state == kStateDisconnecting && !session.closePlaced);
        if (writable && message->buffer)
        {
            // A full session queue keeps the message for the next step.
            if (!session.outgoing->HasSpareNode() || !session.outgoing->Push(message))
            {
                // Placing stops here for the whole step: later records, those for other sessions
                // too, wait behind this one.
                m_OutgoingHeld = message;
                return;
            }
            lws_callback_on_writable(session.session);
        }
        else if (state == kStateDisconnecting)
        {
            // A record without a buffer is the close request from CloseConnection. From here on
            // messages for the session are discarded, while those already in its queue are still
            // written.
            if (!message->buffer)
                session.closePlaced = true;
            if (session.session)
                lws_callback_on_writable(session.session);
            m_Outgoing->GiveBack(message);
        }
        else
            m_Outgoing->GiveBack(message);
    }
}

// Visits the sessions whose slot has come due: each gets a ping, and one silent for longer than
// the limit is set to close. With a limit of 5000 ms and the last activity at 2000, a visit after
// 7000 closes it.
void WebSocketHost::RunWheel()
{
    const uint32_t now = Now();
    while (WebSocketConnection* head = m_Wheel->TakeDue(now))
    {
        while (head->wheelNext != head)
        {
            WebSocketConnection* session = head->wheelNext;
            // The session now stays out of the wheel until a received message, a pong or the sent
            // ping schedules it again.
            SessionWheel::Unlink(session);
            if (IsTimeAfter(now, session->lastActivity + m_SilenceLimit))
            {
                // A failed exchange reloads state, so the loop ends by itself if the application
                // has asked for a close in the meantime.
                for (uint32_t state = session->state.load(std::memory_order_acquire);
                     websocket_host_detail::IsLive(state);)
                {
                    if (session->state.compare_exchange_weak(state, kStateDisconnecting))
                    {
                        // Lets OnWritable end the session although no close request was placed for
                        // it.
                        session->silenced = true;
                        break;
                    }
                }
            }
            // The ping itself is sent by OnWritable, once the library reports room.
            session->keepAlive = 1;
            if (session->session)
                lws_callback_on_writable(session->session);
        }
    }
}

void WebSocketHost::ScheduleSession(WebSocketConnection& session)
{
    m_Wheel->Schedule(&session, m_KeepAliveDelay);
}

// Queues an event for PollEvent, marked as such by having no buffer. False means that nothing was
// queued and the caller has to undo what it announced.
bool WebSocketHost::PostEvent(uint16_t id, uint8_t kind)
{
    if (m_Incoming->AtLimit())
        return false;
    WebSocketMessage* record = m_Incoming->Take();
    if (!record)
        return false;
    record->hostId = m_HostId;
    record->connectionId = id;
    record->eventKind = kind;
    // Counted before the push: PollEvent subtracts after its pop, and the other order could take
    // the count below zero.
    m_Incoming->count.fetch_add(1, std::memory_order_acq_rel);
    if (!m_Incoming->queue.Push(record))
    {
        m_Incoming->count.fetch_sub(1, std::memory_order_acq_rel);
        DeleteTagged(record, kTransportCategory);
        return false;
    }
    return true;
}

// Detaches the session from the library and hands its close to the application. Calling it for a
// session that has already ended changes no state and queues no second event.
void WebSocketHost::EndSession(WebSocketConnection& session)
{
    SessionWheel::Unlink(&session);
    session.keepAlive = 0;
    // From here on the library's connection must not be used: the wheel and PlaceOutgoing test
    // this pointer before they ask for a write.
    session.session = nullptr;
    DropAssembly(session);
    ReleaseSessionQueue(session);
    // Taken before the state changes, because the next state depends on it: with a record the id
    // waits for PollEvent to report the close, without one it is free at once.
    WebSocketMessage* record = m_Incoming->AtLimit() ? nullptr : m_Incoming->Take();
    const uint32_t next = record ? kStateDisconnectedUnreported : kStateFree;
    // A close request of the application may come at the same time; only
    // the states a live or closing session has are replaced.
    uint32_t state = session.state.load(std::memory_order_acquire);
    while (state != kStateFree && state != kStateDisconnectedUnreported &&
           !session.state.compare_exchange_weak(state, next))
    {
    }
    if (state == kStateFree || state == kStateDisconnectedUnreported)
    {
        if (record)
            m_Incoming->GiveBack(record);
        return;
    }
    if (!record)
    {
        LogWebSocket("no record for a session's close event; the session is freed unreported");
        PushFreeId(session.id);
        return;
    }
    record->hostId = m_HostId;
    record->connectionId = session.id;
    record->eventKind = kEventConnectionClosed;
    // The state is already kStateDisconnectedUnreported here, as PollEvent reports the close only
    // if it finds that state.
    m_Incoming->count.fetch_add(1, std::memory_order_acq_rel);
    if (!m_Incoming->queue.Push(record))
    {
        // Nobody will report it: the id is free again at once.
        m_Incoming->count.fetch_sub(1, std::memory_order_acq_rel);
        DeleteTagged(record, kTransportCategory);
        LogWebSocket("no room for a session's close event; the session is freed unreported");
        uint32_t closed = kStateDisconnectedUnreported;
        if (session.state.compare_exchange_strong(closed, kStateFree))
            PushFreeId(session.id);
    }
}

// Gathers the pieces of a message and queues it once the last has come. False means that the
// session must be closed; a message dropped for lack of a record or of room still returns true.
bool WebSocketHost::ReceivePiece(WebSocketConnection& session, const uint8_t* data, uint32_t length, bool last)
{
    using websocket_host_detail::kLargestFrame;
    // Written as a subtraction so that the sum cannot overflow. The largest frame is 65528 bytes:
    // with 65000 gathered, 528 fit and a piece of 600 is refused.
    if (length > kLargestFrame - session.assemblyLength)
    {
        LogWebSocket("a received message is larger than the transport's largest; the session is closed");
        DropAssembly(session);
        return false;
    }
    // A message that comes in one piece skips the gathering and is read straight from the
    // library's buffer.
    if (!last || session.assemblyLength)
    {
        // Pieces of one frame are gathered: only the first starts with the channel.
        const uint32_t needed = session.assemblyLength + length;
        if (needed > session.assemblyCapacity)
        {
            // Doubles from 1024: for 3000 bytes it goes to 2048, then 4096. For 40000 it reaches
            // 65536 and is cut to 65528, which still suffices because the test above bounds what
            // is needed.
            uint32_t capacity = session.assemblyCapacity ? session.assemblyCapacity * 2 : 1024;
            while (capacity < needed)
                capacity *= 2;
            if (capacity > kLargestFrame)
                capacity = kLargestFrame;
            auto* grown = static_cast<uint8_t*>(TransportAllocate(capacity));
            if (!grown)
            {
                LogWebSocket("no memory for a received message; the session is closed");
                DropAssembly(session);
                return false;
            }
            if (session.assemblyLength)
                std::memcpy(grown, session.assembly, session.assemblyLength);
            if (session.assembly)
                TransportFree(session.assembly);
            session.assembly = grown;
            session.assemblyCapacity = capacity;
        }
        if (length)
            std::memcpy(session.assembly + session.assemblyLength, data, length);
        session.assemblyLength = needed;
        if (!last)
            return true;
        data = session.assembly;
        length = session.assemblyLength;
    }
    bool keep = true;
    // An empty message has no channel byte and is ignored, as is one that arrives while the
    // session is closing.
    if (length != 0 && websocket_host_detail::IsLive(session.state.load(std::memory_order_acquire)))
    {
        WebSocketMessage* record = m_Incoming->AtLimit() ? nullptr : m_Incoming->Take();
        // Larger than the payload, so a message with a channel byte alone still gets a buffer;
        // PollEvent would take a record without one for a connection event.
        uint8_t* buffer = record ? static_cast<uint8_t*>(TransportAllocate(length - 1 + 152)) : nullptr;
        if (!record || !buffer)
        {
            LogWebSocket("no record for a received message; it is dropped");
            if (record)
                m_Incoming->GiveBack(record);
        }
        else
        {
            // The first byte is the channel and is not part of the payload: a frame of 11 bytes
            // gives 10 bytes of data.
            std::memcpy(buffer, data + 1, length - 1);
            record->hostId = m_HostId;
            record->connectionId = session.id;
            record->channel = data[0];
            record->eventKind = kEventDataReceived;
            record->buffer = buffer;
            record->data = buffer;
            record->length = length - 1;
            m_Incoming->count.fetch_add(1, std::memory_order_acq_rel);
            if (!m_Incoming->queue.Push(record))
            {
                m_Incoming->count.fetch_sub(1, std::memory_order_acq_rel);
                WebSocketMessagePool::FreeBuffer(record);
                DeleteTagged(record, kTransportCategory);
                LogWebSocket("no room for a received message; it is dropped");
            }
        }
        // The peer has shown that it is there even if its message was dropped, so the silence
        // starts anew.
        session.lastActivity = Now();
        ScheduleSession(session);
    }
    session.assemblyLength = 0;
    // A small buffer is kept for the session's next message; one above 4096 bytes is freed, so
    // that a rare large message does not hold memory.
    if (session.assemblyCapacity > 4096)
        DropAssembly(session);
    return keep;
}

// Writes at most one message or ping per call, as the library expects, and asks to be called again
// if more waits. Nonzero tells the library to close the connection.
int WebSocketHost::OnWritable(WebSocketConnection& session)
{
    using websocket_host_detail::kKeepAliveFront;
    if (auto* message = static_cast<WebSocketMessage*>(session.outgoing->Pop()))
    {
        // data starts at the channel byte, with 159 bytes in front of it for the library's frame
        // header.
        lws_write(session.session, message->data, message->length, LWS_WRITE_BINARY);
        m_Outgoing->GiveBack(message);
        // A closing session comes back once more to close.
        if (session.outgoing->Count() || session.state.load(std::memory_order_acquire) == kStateDisconnecting)
            lws_callback_on_writable(session.session);
        return 0;
    }
    const uint32_t state = session.state.load(std::memory_order_acquire);
    // Reached once the session's queue is empty, so what was queued before the close has been
    // written. A closing session whose close request has not been placed yet waits for it.
    if (state == kStateDisconnecting && (session.closePlaced || session.silenced))
    {
        EndSession(session);
        return -1;
    }
    if (session.keepAlive)
    {
        lws_write(session.session, m_KeepAlive + kKeepAliveFront, kWebSocketKeepAliveLength, LWS_WRITE_PING);
        // A peer that answers nothing is looked at again and closed once silent too long.
        session.keepAlive = 0;
        // RunWheel took the session out of the wheel; without this, a peer that does not answer
        // the ping would not be visited again.
        ScheduleSession(session);
    }
    return 0;
}

// Runs on the network thread, inside lws_service. The slot holds the session record from an
// accepted opening until the session ends, and null otherwise, so callbacks for refused or ended
// sessions fall through. Nonzero makes the library close the connection.
int WebSocketHost::OnLibraryEvent(lws* library, int reason, void* slot, void* data, size_t length)
{
    // Destroying the context still calls back for its open connections, while the host is being
    // taken apart.
    if (m_Destroying)
        return 0;
    auto** stored = static_cast<WebSocketConnection**>(slot);
    WebSocketConnection* session = stored ? *stored : nullptr;
    switch (reason)
    {
    case LWS_CALLBACK_ESTABLISHED:
    {
        if (!stored)
            return -1;
        *stored = nullptr;
        const uint16_t id = PopFreeId();
        if (id == 0 || id > m_SessionCount)
        {
            LogWebSocket("no free session id; a new session is refused", 2);
            return -1;
        }
        WebSocketConnection& fresh = m_Sessions[id];
        if (fresh.state.load(std::memory_order_acquire) != kStateFree)
        {
            LogWebSocket("a session id was handed out twice; the new session is refused");
            return -1;
        }
        // Everything a former session of this id may have left is reset before the state is
        // stored, since that store makes the record visible to the other thread.
        fresh.session = library;
        fresh.lastActivity = Now();
        fresh.keepAlive = 0;
        fresh.assemblyLength = 0;
        fresh.closePlaced = fresh.silenced = false;
        fresh.state.store(kStateConnectedUnreported, std::memory_order_release);
        // The state is set before the event is queued, as PollEvent reports the opening only if it
        // finds kStateConnectedUnreported. If the event cannot be queued, the application would
        // not learn of the session, so the opening is undone.
        if (!PostEvent(id, kEventConnectionOpened))
        {
            LogWebSocket("no record for a new session; it is refused", 2);
            fresh.session = nullptr;
            fresh.state.store(kStateFree, std::memory_order_release);
            PushFreeId(id);
            return -1;
        }
        *stored = &fresh;
        ScheduleSession(fresh);
        return 0;
    }
    // The connection ended on the peer's side or was lost. A session ended by this host has its
    // slot cleared already and returns at the first test.
    case LWS_CALLBACK_CLOSED:
    {
        if (!session)
            return -1;
        *stored = nullptr;
        const uint32_t state = session->state.load(std::memory_order_acquire);
        if (state == kStateDisconnectedUnreported || state == kStateFree)
            return 0;
        EndSession(*session);
        return -1;
    }
    case LWS_CALLBACK_RECEIVE:
    {
        if (!session)
            return 0;
        // A message may come as several frames, and one frame in several pieces when it is larger
        // than the receive buffer; it is complete when the final frame has no payload left.
        const bool last = lws_is_final_fragment(library) && lws_remaining_packet_payload(library) == 0;
        // ReceivePiece counts in 32 bits, so a longer piece is refused before the cast would
        // shorten it.
        if (length > 0xffffffffu)
            return -1;
        if (!ReceivePiece(*session, static_cast<const uint8_t*>(data), uint32_t(length), last))
        {
            // Ended here, with the slot cleared, so that the library's closing callback finds
            // nothing more to do.
            EndSession(*session);
            *stored = nullptr;
            return -1;
        }
        return 0;
    }
    case LWS_CALLBACK_RECEIVE_PONG:
        if (!session)
            return 0;
        // An answered ping counts as activity, which keeps an otherwise idle session open.
        session->lastActivity = Now();
        ScheduleSession(*session);
        return 0;
    case LWS_CALLBACK_SERVER_WRITEABLE:
    {
        if (!session)
            return 0;
        const int result = OnWritable(*session);
        if (result != 0)
            *stored = nullptr;
        return result;
    }
    default:
        return 0;
    }
}

// --------------------------------------------------------------------------- application thread

bool WebSocketHost::QueueMessage(uint16_t connectionId, uint8_t channelId, const void* bytes, uint32_t size,
                                 uint8_t* error)
{
    using namespace websocket_host_detail;
    // True means queued, not sent: the session's state is not looked at here, and PlaceOutgoing
    // discards a message whose session cannot take it. The id must be in range because
    // PlaceOutgoing uses it as an index.
    if (connectionId == 0 || connectionId > m_SessionCount)
    {
        SetWebSocketError(error, kTransportInvalidConnection);
        return false;
    }
    if (m_Outgoing->AtLimit())
    {
        SetWebSocketError(error, kTransportOutOfResources);
        return false;
    }
    WebSocketMessage* record = m_Outgoing->Take();
    uint8_t* buffer = record ? static_cast<uint8_t*>(TransportAllocate(size + kOutgoingExtra)) : nullptr;
    if (!buffer)
    {
        if (record)
            DeleteTagged(record, kTransportCategory);
        SetWebSocketError(error, kTransportOutOfResources);
        return false;
    }
    // For 10 bytes the buffer has 185: the channel at 159, the message from 160 to 169, and length
    // 11 because both go out as one frame.
    buffer[kOutgoingFront - 1] = channelId;
    std::memcpy(buffer + kOutgoingFront, bytes, size);
    record->hostId = m_HostId;
    record->connectionId = connectionId;
    record->channel = channelId;
    record->eventKind = kEventDataReceived;
    record->buffer = buffer;
    record->data = buffer + kOutgoingFront - 1;
    record->length = size + 1;
    m_Outgoing->count.fetch_add(1, std::memory_order_acq_rel);
    if (!m_Outgoing->queue.Push(record))
    {
        m_Outgoing->count.fetch_sub(1, std::memory_order_acq_rel);
        WebSocketMessagePool::FreeBuffer(record);
        DeleteTagged(record, kTransportCategory);
        SetWebSocketError(error, kTransportOutOfResources);
        return false;
    }
    // After the push, so the woken thread finds the message.
    Interrupt();
    SetWebSocketError(error, kTransportOk);
    return true;
}

// Asks for a close that follows the messages queued before it. A session whose opening has not
// been polled yet is refused, as is one already closing.
bool WebSocketHost::CloseConnection(uint16_t connectionId, uint8_t* error)
{
    if (connectionId == 0 || connectionId > m_SessionCount)
    {
        SetWebSocketError(error, kTransportInvalidConnection);
        return false;
    }
    WebSocketConnection& session = m_Sessions[connectionId];
    if (session.state.load(std::memory_order_acquire) != kStateConnected)
    {
        SetWebSocketError(error, kTransportInvalidOperation);
        return false;
    }
    if (m_Outgoing->AtLimit())
    {
        SetWebSocketError(error, kTransportOutOfResources);
        return false;
    }
    // Taken before the state changes, so that a lack of records leaves the session as it was.
    WebSocketMessage* record = m_Outgoing->Take();
    if (!record)
    {
        SetWebSocketError(error, kTransportOutOfResources);
        return false;
    }
    // The network thread may have closed the session meanwhile: its state wins.
    uint32_t expected = kStateConnected;
    // The state changes before the request is queued, because PlaceOutgoing honours a request only
    // when it finds the session disconnecting.
    if (!session.state.compare_exchange_strong(expected, kStateDisconnecting))
    {
        DeleteTagged(record, kTransportCategory);
        SetWebSocketError(error, kTransportInvalidOperation);
        return false;
    }
    // No buffer is set, which is what marks the record as a close request.
    record->hostId = m_HostId;
    record->connectionId = connectionId;
    m_Outgoing->count.fetch_add(1, std::memory_order_acq_rel);
    if (!m_Outgoing->queue.Push(record))
    {
        m_Outgoing->count.fetch_sub(1, std::memory_order_acq_rel);
        DeleteTagged(record, kTransportCategory);
    }
    Interrupt();
    SetWebSocketError(error, kTransportOk);
    return true;
}

// Returns the next event or message, or kEventNone when nothing waits. A message that does not fit
// is kept: the caller gets its size in receivedSize with kTransportMessageTooLarge, and calls
// again with a larger buffer to get the same message.
TransportEventKind WebSocketHost::PollEvent(uint16_t* connectionId, uint8_t* channelId, void* buffer,
                                            uint32_t bufferSize, uint32_t* receivedSize, uint8_t* error)
{
    SetWebSocketError(error, kTransportOk);
    for (;;)
    {
        // A held message comes before the queue to keep the order; it left the count when it was
        // popped.
        WebSocketMessage* record = m_IncomingHeld;
        m_IncomingHeld = nullptr;
        if (!record)
        {
            record = static_cast<WebSocketMessage*>(m_Incoming->queue.Pop());
            if (!record)
                return kEventNone;
            m_Incoming->count.fetch_sub(1, std::memory_order_acq_rel);
        }
        WebSocketConnection& session = m_Sessions[record->connectionId];
        if (!record->buffer)
        {
            TransportEventKind result = kEventNone;
            // The opening is reported only if the session still waits for it. If it ended first,
            // its state has moved on, and the application hears of the close alone.
            uint32_t expected = kStateConnectedUnreported;
            if (record->eventKind == kEventConnectionOpened &&
                session.state.compare_exchange_strong(expected, kStateConnected))
                result = kEventConnectionOpened;
            expected = kStateDisconnectedUnreported;
            if (record->eventKind == kEventConnectionClosed &&
                session.state.compare_exchange_strong(expected, kStateFree))
            {
                // The id is given back after the state became kStateFree, so a new session that
                // draws it finds the record ready.
                PushFreeId(record->connectionId);
                result = kEventConnectionClosed;
            }
            // Read before GiveBack, after which the record may already be in use again.
            const uint16_t id = record->connectionId;
            m_Incoming->GiveBack(record);
            if (result == kEventNone)
                continue; // an open already overtaken by its close
            if (connectionId)
                *connectionId = id;
            if (channelId)
                *channelId = 0;
            if (receivedSize)
                *receivedSize = 0;
            return result;
        }
        if (receivedSize)
            *receivedSize = record->length;
        // An empty message passes even without a buffer, as there is nothing to copy.
        if (record->length > bufferSize || (record->length && !buffer))
        {
            SetWebSocketError(error, kTransportMessageTooLarge);
            m_IncomingHeld = record;
            return kEventDataReceived;
        }
        if (record->length)
            std::memcpy(buffer, record->data, record->length);
        if (connectionId)
            *connectionId = record->connectionId;
        if (channelId)
            *channelId = record->channel;
        m_Incoming->GiveBack(record);
        return kEventDataReceived;
    }
}
