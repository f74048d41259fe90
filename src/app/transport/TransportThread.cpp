/*
 * Runs the network thread that moves data between sockets, host engines and the queues other
 * threads fill. Hosts arrive through m_Incoming, are linked into a ring that the thread walks on
 * each pass, and go back through m_Done once joined or left. A pass takes handovers, serves the
 * WebSocket host, receives and updates the ring's hosts, then sends a due broadcast. Depending on
 * the threading mode it waits in poll or ticks. Other threads steer it through atomics, the
 * semaphore and an eventfd; the ring has no lock, so only the network thread may touch it while
 * running.
 */
#include "app/transport/TransportThread.h"

#include "app/transport/HostEngine.h"
#include "app/transport/TransportServices.h"
#include "app/transport/WebSocketHost.h"
#include "core/log/LogMessage.h"
#include "core/sync/FullFence.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace transport_thread_detail
{
constexpr uint32_t kQueueNodes = 16;
constexpr int kMostWatchedSockets = 64;
// The two weights add up to 1, so the smoothed time stays on the scale of the measured ones.
constexpr double kNewPassWeight = 0.1;
constexpr double kOldPassWeight = 0.9;
// How long the thread keeps looking after a pass that moved data. Waking a
// sleeping thread costs more than a round trip on loopback; a short look
// costs little processor time since it ends at the first quiet stretch.
constexpr double kLookAfterDataMs = 0.05;
} // namespace transport_thread_detail

TransportThread::TransportThread(const TransportOptions& options)
    : m_Options(options), m_Incoming(transport_thread_detail::kQueueNodes),
      m_Done(transport_thread_detail::kQueueNodes)
{
    if (!m_Semaphore.Create())
        LogMessage("Transport: the network thread's semaphore could not be made", 0, __FILE__, __LINE__, 1);
    m_ResetTime = GetTransportClock();
    m_Variant = options.EffectiveThreadingMode();
    m_Thread.SetName("Transport network");
    // Only this mode blocks in poll, where a semaphore cannot wake the thread, so it needs a
    // descriptor to be told through. When that fails the handle stays negative, and every use of
    // it tests for this.
    if (m_Variant == 0)
    {
        m_QueuedNotice = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (m_QueuedNotice < 0)
            LogMessage("Transport: the network thread's queue notice could not be made; queued messages wait "
                       "for the end of its period",
                       0, __FILE__, __LINE__, 2);
    }
}

TransportThread::~TransportThread()
{
    // The thread has to end first: it walks the ring and polls the notice descriptor, both of
    // which are taken apart below.
    if (m_Thread.IsRunning())
        Stop();
    while (m_Served)
        Unlink(m_Served);
    if (m_QueuedNotice >= 0)
        close(m_QueuedNotice);
}

// Call it after the message is in its host's queue. The thread clears the pending flag before it
// takes records, so a notice sent ahead of its message could be used up while the queue is still
// empty.
void TransportThread::NotifyQueued()
{
    // One notice stands for every message queued until the thread takes it.
    if (m_QueuedNotice < 0 || m_NoticePending.exchange(true, std::memory_order_seq_cst))
        return;
    const uint64_t one = 1;
    // EAGAIN means the eventfd's counter is full, so the descriptor is readable already and
    // nothing is lost.
    if (write(m_QueuedNotice, &one, sizeof(one)) < 0 && errno != EAGAIN)
        LogMessage("Transport: the network thread could not be told of queued messages", 0, __FILE__, __LINE__, 2);
}

void* TransportThread::RunThread(void* self)
{
    static_cast<TransportThread*>(self)->Run();
    return nullptr;
}

void TransportThread::Start()
{
    m_Thread.Start(RunThread, this, 0, 0);
}

// Run ends on the thread's quit request, not on m_Stop; the flag only keeps the thread from
// waiting on the semaphore again and gives poll a zero timeout. The signal and the notice then end
// a wait that had already begun.
void TransportThread::Stop()
{
    FullFence();
    m_Busy.store(true, std::memory_order_relaxed);
    FullFence();
    m_Stop.store(true, std::memory_order_relaxed);
    FullFence();
    m_Busy.store(true, std::memory_order_relaxed);
    m_Semaphore.Signal();
    // A thread waiting on the sockets wakes too, and waits no more from now on.
    if (m_QueuedNotice >= 0)
    {
        const uint64_t one = 1;
        if (write(m_QueuedNotice, &one, sizeof(one)) < 0 && errno != EAGAIN)
            LogMessage("Transport: the network thread could not be woken to stop", 0, __FILE__, __LINE__, 2);
    }
    if (m_Thread.IsRunning())
        m_Thread.WaitForExit(true);
}

void TransportThread::Wake()
{
    FullFence();
    // Set before the signal: a woken thread tests this flag again and would go straight back to
    // waiting if it were still false.
    m_Busy.store(true, std::memory_order_relaxed);
    m_Semaphore.Signal();
    // A thread waiting on the WebSocket sessions alone sees no semaphore.
    if (WebSocketHost* host = m_WebSocket.load(std::memory_order_acquire))
        host->Interrupt();
}

void TransportThread::AllowSleep()
{
    FullFence();
    // Does not interrupt anything: a pass under way finishes, and the thread waits on the
    // semaphore when it next tests the flag.
    m_Busy.store(false, std::memory_order_relaxed);
}

// Works on the ring and on the thread's ends of both queues without a lock, so the network thread
// must not be running. Hosts still in the queues are only dropped from them; their held messages
// are not released here.
void TransportThread::ForgetHosts()
{
    while (m_Served)
    {
        // Comes before Unlink, which moves m_Served on to the next host.
        m_Served->ReleaseOutgoingHeld();
        Unlink(m_Served);
    }
    while (m_Incoming.Pop())
    {
    }
    while (m_Done.Pop())
    {
    }
}

void TransportThread::SetBroadcastSender(BroadcastSender* sender, const uint32_t* addresses, int32_t count)
{
    // The list is in place before the thread can see the sender.
    m_Sender.store(nullptr, std::memory_order_seq_cst);
    // Only the pointer is kept, so the array must stay in place for as long as the sender is set.
    m_BroadcastAddresses = addresses;
    m_BroadcastCount = count;
    m_Sender.store(sender, std::memory_order_seq_cst);
}

void TransportThread::Run()
{
    while (!m_Thread.IsQuitRequested())
    {
        if (m_Busy.load(std::memory_order_acquire))
        {
            Pass();
            // With nothing to serve, the thread sleeps after a pass even while busy, so a newly
            // handed-over host is noticed only after a Wake.
            if (!m_Served && !ServesWebSocket() && !m_Stop.load(std::memory_order_acquire))
                m_Semaphore.Wait();
        }
        else if (!m_Stop.load(std::memory_order_acquire))
        {
            m_Semaphore.Wait();
        }
        else
        {
            // Stopping: only the quit request is still to come.
            SleepSeconds(0.001);
        }
    }
}

// Adds the host at the end of a circular list. The first host's servedPrevious is the last one, so
// no separate tail is needed, and a single host points to itself both ways.
void TransportThread::Link(TransportHost* host)
{
    if (host->IsServed())
        Unlink(host);
    if (!m_Served)
    {
        host->servedNext = host->servedPrevious = host;
        m_Served = host;
        return;
    }
    TransportHost* last = m_Served->servedPrevious;
    host->servedPrevious = last;
    host->servedNext = m_Served;
    last->servedNext = host;
    m_Served->servedPrevious = host;
}

// Does nothing for a host outside the ring, so callers need not test first. The links are nulled
// at the end because a served host is told by them.
void TransportThread::Unlink(TransportHost* host)
{
    if (!host->IsServed())
        return;
    if (host->servedNext == host)
    {
        m_Served = nullptr;
    }
    else
    {
        host->servedPrevious->servedNext = host->servedNext;
        host->servedNext->servedPrevious = host->servedPrevious;
        // Without this m_Served would go on pointing at a host outside the ring, and the loops
        // that end on reaching m_Served again would not end.
        if (m_Served == host)
            m_Served = host->servedNext;
    }
    host->servedNext = host->servedPrevious = nullptr;
}

void TransportThread::TakeHandovers()
{
    // A host is taken only while handing it back cannot allocate.
    while (m_Done.HasSpareNode())
    {
        auto* host = static_cast<TransportHost*>(m_Incoming.Pop());
        if (!host)
            return;
        const int32_t phase = host->phase.load(std::memory_order_acquire);
        if (phase == kHostJoining)
        {
            Link(host);
            // Credentials left before the handover reach the engine here, ahead of its first
            // receive in this pass.
            if (host->engine)
                TakeCredentials(*host);
        }
        else if (phase == kHostLeaving)
        {
            // The host leaves the ring before its socket closes, so the list that poll is given no
            // longer includes it.
            Unlink(host);
            host->ReleaseOutgoingHeld();
            host->socket.Close();
        }
        else
        {
            char line[96];
            std::snprintf(line, sizeof(line), "Transport: a host handed to the network thread in phase %d",
                          int(phase));
            LogMessage(line, 0, __FILE__, __LINE__, 1);
            continue;
        }
        // From this point the host belongs to whoever takes it from m_Done, unless it has joined
        // the ring.
        m_Done.Push(host);
    }
}

void TransportThread::Pass()
{
    // Handovers come first, so a host that joins is served in the same pass and one that leaves is
    // no longer touched by the later steps.
    TakeHandovers();
    WebSocketStep();
    if (m_Variant == 0)
        WaitingPass();
    else
        TickPass(m_Variant == 1);
    BroadcastStep();
}

void TransportThread::WebSocketStep()
{
    WebSocketHost* host = m_WebSocket.load(std::memory_order_acquire);
    if (!host)
        return;
    if (host->StopRequested())
    {
        // Cleared before the confirmation, so that a Wake which loads the pointer afterwards does
        // not reach a host whose owner has been told it is finished.
        m_WebSocket.store(nullptr, std::memory_order_seq_cst);
        host->ConfirmStopped();
        return;
    }
    host->Service();
}

void TransportThread::TakeCredentials(TransportHost& host)
{
    // The exchange empties the slot and takes ownership of the array in one step, so each set is
    // applied once and freed here. It must come from the transport's own allocator and hold three
    // values.
    uint32_t* values = host.pendingCredentials.exchange(nullptr, std::memory_order_acq_rel);
    if (!values)
        return;
    host.engine->SetBroadcastCredentials(values[0], values[1], values[2]);
    TransportFree(values);
}

// Drops the records already taken from the outgoing queue but not yet handed to the engine.
// Records still in that queue are left alone, and the waiting table may be null.
void TransportHost::ReleaseOutgoingHeld()
{
    if (outgoingHeld)
        outgoingHeld->Release();
    outgoingHeld = nullptr;
    for (uint32_t id = 0; waiting && id < waitingSize; ++id)
        waiting[id].Clear();
    waitingCount = 0;
}

namespace transport_thread_detail
{
// Gives up the record's reference whether or not the engine accepts it, so the caller must not use
// the record afterwards.
void HandToEngine(HostEngine& engine, TransportMessage* record)
{
    if (!engine.QueueMessage(record->connectionId, record->channel, record->Data(), record->length,
                             record->fragmentId, record->fragmentIndex, record->fragmentCount))
    {
        char line[120];
        std::snprintf(line, sizeof(line), "Transport: connection %u could not take a queued message; it is lost",
                      unsigned(record->connectionId));
        LogMessage(line, 0, __FILE__, __LINE__, 1);
    }
    record->Release();
}
} // namespace transport_thread_detail

// Moves queued records to the engine while keeping each connection's order. Sources are tried from
// oldest to newest: the per-connection waiting queues, the one held record, then the outgoing
// queue. A record that finds no room goes back to one of the first two.
void TransportThread::TakeOutgoing(TransportHost& host)
{
    if (!host.outgoing)
        return;
    HostEngine& engine = *host.engine;
    auto connected = [&](uint16_t id) {
        // Id 0 does not count as a connection here, which is also why the waiting queues are
        // walked from 1.
        return id != 0 && id < engine.ConnectionCount() &&
               engine.Slot(id).state.load(std::memory_order_acquire) == kStateConnected;
    };
    // Records that waited for their own connection's room go first, in their order.
    for (uint32_t id = 1; host.waitingCount && id < host.waitingSize; ++id)
    {
        TransportMessageQueue& queue = host.waiting[id];
        // A connection that is no longer connected has its queue emptied without regard to room,
        // so its records do not stay here for good; HandToEngine logs those that are refused.
        while (queue.head && (!connected(uint16_t(id)) || engine.HasRoomToQueue(uint16_t(id))))
        {
            --host.waitingCount;
            transport_thread_detail::HandToEngine(engine, queue.Pop());
        }
    }
    for (;;)
    {
        TransportMessage* record = host.outgoingHeld;
        host.outgoingHeld = nullptr;
        if (!record)
            record = static_cast<TransportMessage*>(host.outgoing->Pop());
        if (!record)
            return;
        const uint16_t id = record->connectionId;
        if (connected(id))
        {
            // Out of message records the whole host waits; a full connection queue stops only that connection.
            if (engine.Messages().FreeCount() < 2)
            {
                host.outgoingHeld = record;
                return;
            }
            // A record joins the queue even when there is room, as long as older ones wait there;
            // otherwise it would overtake them.
            if (id < host.waitingSize && (host.waiting[id].head || !engine.HasRoomToQueue(id)))
            {
                host.waiting[id].Push(record);
                ++host.waitingCount;
                continue;
            }
            // Reached with a full queue only for an id outside the waiting table. With nowhere of
            // its own to wait, the record holds up the whole host.
            if (!engine.HasRoomToQueue(id))
            {
                host.outgoingHeld = record;
                return;
            }
        }
        transport_thread_detail::HandToEngine(engine, record);
    }
}

void TransportThread::UpdateAll()
{
    if (!m_Served)
        return;
    TransportHost* host = m_Served;
    do
    {
        // A host without an engine stays in the ring but has nothing to update.
        if (host->engine)
        {
            TakeCredentials(*host);
            TakeOutgoing(*host);
            host->engine->UpdatePhase();
        }
        host = host->servedNext;
    } while (host != m_Served);
    m_UpdateRounds.fetch_add(1, std::memory_order_relaxed);
}

void TransportThread::Smooth(double start)
{
    const double spent = GetTransportClockPrecise() - start;
    const double previous = m_SmoothedPassTime.load(std::memory_order_relaxed);
    // A moving average: a previous value of 2.0 ms and a pass of 7.0 ms give 0.7 + 1.8 = 2.5 ms.
    m_SmoothedPassTime.store(spent * transport_thread_detail::kNewPassWeight +
                                 previous * transport_thread_detail::kOldPassWeight,
                             std::memory_order_relaxed);
}

// Builds the poll list, waits until data, a notice, a due send or the end of the period, then
// receives from the ready sockets and updates the engines if needed.
void TransportThread::WaitingPass()
{
    using namespace transport_thread_detail;
    if (!m_Served)
    {
        // No hosts to poll for, so the wait takes place on the WebSocket sessions, where Wake can
        // interrupt it.
        if (WebSocketHost* host = m_WebSocket.load(std::memory_order_acquire))
            host->ServiceAndWait(m_Options.firstValue);
        return;
    }
    // poll, unlike select, takes descriptors of any number. The queue notice
    // comes after the sockets.
    pollfd watched[kMostWatchedSockets + 1];
    int watchedCount = 0;
    TransportHost* host = m_Served;
    do
    {
        const int handle = host->socket.Handle();
        // A closed socket counts as known and is left out, and hosts that share a socket add it
        // once.
        bool known = handle < 0;
        for (int i = 0; i < watchedCount && !known; ++i)
            known = watched[i].fd == handle;
        if (!known && watchedCount < kMostWatchedSockets)
            watched[watchedCount++] = pollfd{handle, POLLIN, 0};
        host = host->servedNext;
    } while (host != m_Served);

    const uint32_t period = m_Options.firstValue;
    int budget = int(m_Options.receivePoolSize);
    if (m_WaitBudget > period)
    {
        m_WaitBudget = period;
        m_ResetTime = GetTransportClock();
    }
    const int socketCount = watchedCount;
    // The notice sits at index socketCount, behind the sockets: with three of them it is entry 3.
    // Later code relies on this place to tell it apart.
    if (m_QueuedNotice >= 0)
        watched[watchedCount++] = pollfd{m_QueuedNotice, POLLIN, 0};
    // The wait also ends when a connection's waiting messages get their turn.
    int timeout = m_Stop.load(std::memory_order_acquire) ? 0 : int(m_WaitBudget);
    const uint32_t waitStart = GetTransportClock();
    bool forSend = false;
    host = m_Served;
    do
    {
        uint32_t due = 0;
        if (host->engine && host->engine->NextSendDue(due))
        {
            // The earliest due send shortens the wait. With a budget of 30 ms, a start at 1000 and
            // a send due at 1010, the timeout becomes 10; a time already past gives 0.
            const int32_t wait = IsTimeAfter(due, waitStart) ? int32_t(due - waitStart) : 0;
            if (wait < timeout)
            {
                timeout = wait;
                forSend = true;
            }
        }
        host = host->servedNext;
    } while (host != m_Served);
    int ready = 0;
    const double lookStart = GetTransportClockPrecise();
    double looked = lookStart;
    // Shortly after data the sockets are polled without blocking until m_LookUntil; if nothing
    // arrives, the thread blocks for what is left of the timeout.
    if (timeout > 0 && looked < m_LookUntil)
    {
        const double lookEnd = m_LookUntil;
        do
        {
            ready = poll(watched, nfds_t(watchedCount), 0);
            looked = GetTransportClockPrecise();
        } while (ready == 0 && looked < lookEnd);
        if (ready == 0)
        {
            // The rest of the wait, in whole milliseconds as poll counts them.
            const double elapsed = looked - lookStart;
            // Rounded down, so the look and the wait together do not exceed the timeout: 10 ms
            // less 0.05 leaves 9.
            const int rest = elapsed >= double(timeout) ? 0 : int(double(timeout) - elapsed);
            ready = poll(watched, nfds_t(watchedCount), rest);
        }
    }
    else
    {
        ready = poll(watched, nfds_t(watchedCount), timeout);
    }
    const double start = GetTransportClockPrecise();
    m_LookUntil = 0.0;
    // True only once the due time has been reached. If data ends the wait at 1004 for a send due
    // at 1010, the send is left to a later pass.
    const bool sendDue = forSend && !IsTimeAfter(waitStart + uint32_t(timeout), uint32_t(start));
    bool queued = false;
    if (ready > 0 && socketCount < watchedCount && (watched[socketCount].revents & POLLIN))
    {
        // Cleared before the records are taken: a message queued from now on sends a new notice.
        m_NoticePending.store(false, std::memory_order_seq_cst);
        uint64_t count = 0;
        if (read(m_QueuedNotice, &count, sizeof(count)) < 0 && errno != EAGAIN)
            LogMessage("Transport: the queue notice could not be read", 0, __FILE__, __LINE__, 2);
        queued = true;
        // The notice was counted by poll. Taking it out leaves ready and watchedCount to describe
        // sockets alone, which the loop below counts down.
        --ready;
        watchedCount = socketCount;
    }
    if (ready > 0 || queued)
        m_LookUntil = start + kLookAfterDataMs;
    const int64_t left = int64_t(m_WaitBudget) - int64_t(start - double(m_ResetTime));
    if (ready > 0 || queued || (ready == 0 && sendDue && left > 0))
    {
        host = m_Served;
        do
        {
            if (budget <= 0 || ready <= 0)
                break;
            const int handle = host->socket.Handle();
            for (int i = 0; i < watchedCount; ++i)
            {
                // poll reports POLLERR without being asked and counts it in ready, so such a
                // socket goes to its engine as well.
                if (watched[i].fd != handle || !(watched[i].revents & (POLLIN | POLLERR)))
                    continue;
                if (host->engine)
                    host->engine->ReceivePhase(budget);
                // Each readable socket is served once, by its first engine.
                watched[i].revents = 0;
                --ready;
                break;
            }
            host = host->servedNext;
        } while (host != m_Served);
        if (left <= 0)
        {
            UpdateAll();
            m_WaitBudget = period;
            m_ResetTime = GetTransportClock();
        }
        else
        {
            // Queued messages go out now, waiting ones at their turn; the timers keep to the period.
            if (queued || sendDue)
                UpdateAll();
            m_WaitBudget = uint32_t(left);
        }
    }
    else
    {
        // A signal that interrupts poll is not a failure and is not logged; the engines are
        // updated all the same.
        if (ready < 0 && errno != EINTR)
            LogMessage("Transport: waiting on the hosts' sockets failed", 0, __FILE__, __LINE__, 1);
        UpdateAll();
        m_WaitBudget = period;
        m_ResetTime = GetTransportClock();
    }
    Smooth(start);
}

// Receives from every engine without waiting, then updates them all. The receive budget is set
// once for the whole pass, not for each host.
void TransportThread::TickPass(bool sleep)
{
    int budget = int(m_Options.receivePoolSize);
    const double start = GetTransportClockPrecise();
    if (m_Served)
    {
        TransportHost* host = m_Served;
        do
        {
            if (budget > 0 && host->engine)
                host->engine->ReceivePhase(budget);
            host = host->servedNext;
        } while (host != m_Served);
        UpdateAll();
    }
    // Measured before the sleep, so the average holds working time only and can be subtracted from
    // the period.
    Smooth(start);
    if (!sleep)
        return;
    const double rest = double(m_Options.firstValue) - SmoothedPassTime();
    // Sleeps in whole milliseconds: a period of 10 and an average of 2.4 leave 7.6, so 7 ms. Less
    // than one millisecond left means no sleep.
    if (rest >= 1.0)
        SleepSeconds(double(uint32_t(rest)) / 1000.0);
}

void TransportThread::BroadcastStep()
{
    BroadcastSender* sender = m_Sender.load(std::memory_order_acquire);
    if (!sender || !m_BroadcastAddresses || m_BroadcastCount <= 0)
        return;
    const int32_t state = sender->state.load(std::memory_order_acquire);
    if (state == kBroadcastStopRequested)
    {
        FullFence();
        // This store answers the stop request, and the thread does not touch the sender after it
        // in this step.
        sender->state.store(kBroadcastIdle, std::memory_order_relaxed);
        return;
    }
    if (state != kBroadcastRunning)
        return;
    const uint32_t now = GetTransportClock();
    // Sends from the exact due time on: with the last send at 1000 and an interval of 500, nothing
    // goes out at 1499 and a round does at 1500.
    if (IsTimeAfter(sender->lastSend + uint32_t(sender->interval), now))
        return;
    for (int32_t i = 0; i < m_BroadcastCount; ++i)
    {
        NetAddress to;
        to.address = m_BroadcastAddresses[i];
        to.port = sender->port;
        sender->socket.SendTo(sender->packet, sender->length, to);
    }
    // Counted from this send rather than from the time it was due, so a late pass is not followed
    // by a burst to catch up.
    sender->lastSend = now;
}
