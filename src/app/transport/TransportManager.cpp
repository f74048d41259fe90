/*
 * Opens and closes transport hosts, passes events, messages and connection requests between
 * callers and those hosts, and runs the LAN discovery broadcast. A new host is pushed to the
 * network thread, comes back through ServiceHandovers, and is then linked into a ring that
 * PollEvent walks in turn. Closing takes the reverse path: the host leaves the ring, goes to the
 * thread, and is destroyed once it is handed back. The host's atomic phase records where it is on
 * that path, and the pending lists hold hosts whose push has to be tried again. Many public calls
 * therefore run ServiceHandovers first, and in threading mode 2 the poll calls also do the
 * thread's work themselves.
 */
#include "app/transport/TransportManager.h"

#include "app/transport/HostEngine.h"
#include "app/transport/TransportFrameHook.h"
#include "app/transport/TransportRefusal.h"
#include "app/transport/TransportServices.h"
#include "app/transport/WebSocketHost.h"
#include "core/memory/NewTagged.h"
#include "core/sync/FullFence.h"
#include "object/managed/ScriptExceptions.h"
#include "platform/network/SocketLayer.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <new>

using transport_refusal::LogRefusal;
using transport_refusal::SetError;

TransportManager::TransportManager(const TransportOptions& options) : m_Options(options), m_Thread(options)
{
    // The system's sockets need no start-up of their own.
    m_Started = true;
    // In mode 2 no thread is started. Its passes are run from the caller's side instead, by
    // DriveInline during polling and by CloseHost for the WebSocket host.
    if (m_Options.EffectiveThreadingMode() != 2)
        m_Thread.Start();
    // A zero or negative result is stored as a count of 0, which StartDiscoveryBroadcast later
    // reports as a machine without a broadcast address.
    const int found = GetBroadcastAddresses(m_BroadcastAddresses, kMostBroadcastAddresses);
    m_BroadcastCount = found > 0 ? found : 0;
}

TransportManager::~TransportManager()
{
    // The thread must be stopped before anything below is freed. From here on the hosts are
    // destroyed directly, without the handover that CloseHost needs while the thread runs.
    if (m_Options.EffectiveThreadingMode() != 2)
        m_Thread.Stop();
    m_Thread.ForgetHosts();
    // The lists and the ring are dropped as a whole because the hosts on them are also in m_Hosts,
    // and the loop below frees each one from there exactly once.
    m_PendingAdd = m_PendingRemove = nullptr;
    m_Active = m_Cursor = nullptr;
    for (int32_t i = 0; i < m_HostCount; ++i)
        if (m_Hosts[i])
            DestroyHost(m_Hosts[i]);
    m_HostCount = 0;
    // The thread has ended: nothing serves the WebSocket host any more.
    m_Thread.SetWebSocketHost(nullptr);
    if (m_WebSocket)
        DeleteTagged(m_WebSocket, kTransportCategory);
    m_WebSocket = nullptr;
    // The thread's pointer to the sender is cleared before the sender and its packet are freed.
    m_Thread.SetBroadcastSender(nullptr, nullptr, 0);
    if (m_Sender)
    {
        TransportFree(m_Sender->packet);
        DeleteTagged(m_Sender, kTransportCategory);
    }
    m_Started = false;
}

void TransportManager::SetBroadcastAddresses(const uint32_t* addresses, int32_t count)
{
    // Clamps the count to the array: -1 becomes 0, and a count above kMostBroadcastAddresses keeps
    // the first kMostBroadcastAddresses entries.
    m_BroadcastCount = count < kMostBroadcastAddresses ? (count > 0 ? count : 0) : kMostBroadcastAddresses;
    std::memcpy(m_BroadcastAddresses, addresses, sizeof(uint32_t) * uint32_t(m_BroadcastCount));
    // An existing sender is registered again so that the thread is given the new count. Without a
    // sender nothing needs to be done, as StartDiscoveryBroadcast registers the addresses when it
    // makes one.
    if (m_Sender)
        m_Thread.SetBroadcastSender(m_Sender, m_BroadcastAddresses, m_BroadcastCount);
}

// Tests the default profile and each special one against the packet buffer size. It does not stop
// at the first misfit, so one call logs all the profiles that need changing. A datagram size equal
// to the buffer size is accepted.
bool TransportManager::CheckLayout(const HostLayout& layout) const
{
    bool fits = true;
    // A position of -1 stands for the default profile; 0 and up is the index of a special profile
    // and appears in the logged line.
    auto check = [&](const ConnectionProfile& profile, int32_t position) {
        if (profile.MaxDatagramSize <= m_Options.packetBufferSize)
            return;
        char line[160];
        if (position < 0)
            std::snprintf(line, sizeof(line), "the default profile's datagram size %u exceeds the packet buffer size %u",
                          unsigned(profile.MaxDatagramSize), unsigned(m_Options.packetBufferSize));
        else
            std::snprintf(line, sizeof(line), "special profile %d's datagram size %u exceeds the packet buffer size %u",
                          int(position), unsigned(profile.MaxDatagramSize), unsigned(m_Options.packetBufferSize));
        LogRefusal(line);
        fits = false;
    };
    check(layout.defaultProfile, -1);
    for (uint32_t i = 0; i < layout.GetSpecialCount(); ++i)
        check(layout.GetSpecial(i), int32_t(i));
    return fits;
}

namespace
{
TransportSocketWrapper s_TransportSocketWrapper;
} // namespace

void SetTransportSocketWrapper(const TransportSocketWrapper& wrapper)
{
    // Affects hosts opened after this call. A host already open keeps the release function and
    // context it copied in OpenHost, so its wrapped socket is released by the wrapper that made
    // it.
    s_TransportSocketWrapper = wrapper;
}

// Frees a host and all it owns. OpenHost also calls this for a half-built host, which is why most
// members are tested first. The thread must no longer be using the host: it was never pushed, has
// been handed back, or the thread has stopped.
void TransportManager::DestroyHost(TransportHost* host)
{
    if (host->current)
        host->current->Release();
    host->current = nullptr;
    // The exchange takes ownership of a credentials set that was left by SetDiscoveryCredentials
    // and not yet picked up.
    if (uint32_t* values = host->pendingCredentials.exchange(nullptr))
        TransportFree(values);
    if (host->outgoing)
    {
        // Records still queued for sending are released one by one, since deleting the queue
        // follows at once and the pool is deleted further down.
        while (auto* record = static_cast<TransportMessage*>(host->outgoing->Pop()))
            record->Release();
        DeleteTagged(host->outgoing, kTransportCategory);
    }
    FreeHostChannels(*host);
    host->ReleaseOutgoingHeld();
    if (host->waiting)
    {
        // The queues were built with placement new in raw memory, so their destructors have to be
        // run by hand before the block is freed.
        for (uint32_t i = 0; i < host->waitingSize; ++i)
            host->waiting[i].~TransportMessageQueue();
        TransportFree(host->waiting);
        host->waiting = nullptr;
    }
    // The engine goes before the wrapped socket and the layout because it was constructed with
    // both. The plain socket is a member of the host and lives until the last line.
    if (host->engine)
        DeleteTagged(host->engine, kTransportCategory);
    if (host->relay)
        DeleteTagged(host->relay, kTransportCategory);
    if (host->wrapped && host->releaseWrapped)
        host->releaseWrapped(host->wrapped, host->wrapContext);
    host->wrapped = nullptr;
    if (host->outgoingPool)
        DeleteTagged(host->outgoingPool, kTransportCategory);
    if (host->layout)
        DeleteTagged(host->layout, kTransportCategory);
    DeleteTagged(host, kTransportCategory);
}

// Builds a host, gives it the lowest free id and starts its handover to the thread. Returns the
// id, or -1 with the reason logged. A returned id does not mean that the host is active yet:
// PollHostEvent gives no events until a later ServiceHandovers sees the host come back from
// joining.
int32_t TransportManager::OpenHost(const HostLayout& layout, const char* bindText, uint16_t port, int32_t reservedA,
                                   int32_t reservedB)
{
    // Counts general and special connections together. A layout with 8 general and 2 special ones
    // gives 10; the upper limit keeps connection ids within 16 bits, with 0 left over to mean no
    // connection.
    const uint32_t total = uint32_t(layout.generalCount) + layout.GetSpecialCount();
    if (total == 0 || total >= 65535)
    {
        LogRefusal("a host needs between 1 and 65,534 connections");
        return -1;
    }
    if (!CheckLayout(layout))
        return -1;
    ServiceHandovers();
    if (m_HostCount >= kMostTransportHosts)
    {
        LogRefusal("the host table is full");
        return -1;
    }
    if (reservedA != 0 || reservedB != 0)
    {
        LogRefusal("the reserved values of a host must be 0");
        return -1;
    }
    auto* host = NewTagged<TransportHost>(kTransportCategory);
    // The host keeps its own copy of the layout, so the caller's may be changed or destroyed after
    // this call. A new field in HostLayout has to be copied here as well.
    auto* copy = NewTagged<HostLayout>(kTransportCategory, layout.defaultProfile, layout.generalCount);
    for (uint32_t i = 0; i < layout.GetSpecialCount(); ++i)
        copy->AddSpecialProfile(layout.GetSpecial(i));
    copy->poolSizeA = layout.poolSizeA;
    copy->poolSizeB = layout.poolSizeB;
    copy->factor = layout.factor;
    host->layout = copy;
    host->hostTag = RandomU32();
    // Binding comes before the engine and pools are made, so a port already in use costs little to
    // undo.
    if (host->socket.Bind(bindText, port) != 0)
    {
        LogRefusal("the host's socket could not be bound");
        DestroyHost(host);
        return -1;
    }
    int32_t id = 0;
    // Reuses the first gap left by a closed host. With slots 0 and 2 taken and m_HostCount at 3,
    // the id is 1 and the count stays 3; with no gap the id is 3 and the count becomes 4. An id
    // can thus come to name a different host after a close.
    while (id < m_HostCount && m_Hosts[id])
        ++id;
    if (s_TransportSocketWrapper.wrap)
    {
        // The release function and context are copied next to the wrapped socket, as DestroyHost
        // needs the matching pair even if the global wrapper has been replaced by then.
        host->wrapped = s_TransportSocketWrapper.wrap(&host->socket, s_TransportSocketWrapper.context);
        host->releaseWrapped = s_TransportSocketWrapper.release;
        host->wrapContext = s_TransportSocketWrapper.context;
    }
    host->engine = NewTagged<HostEngine>(kTransportCategory, *copy,
                                         host->wrapped ? host->wrapped : static_cast<DatagramSocket*>(&host->socket),
                                         m_Options, id);
    host->outgoingPool = NewTagged<MessagePool>(kTransportCategory, copy->poolSizeB, m_Options.packetBufferSize);
    host->outgoing = NewTagged<HandoverQueue>(kTransportCategory, uint32_t(copy->poolSizeB));
    if (host->engine && host->engine->HasRecords())
    {
        host->waitingSize = host->engine->ConnectionCount();
        // One waiting queue per connection slot, in a single block. If the allocation fails, the
        // size is set to 0 so that DestroyHost has no queues to walk.
        host->waiting = static_cast<TransportMessageQueue*>(
            TransportAllocate(uint32_t(sizeof(TransportMessageQueue)) * host->waitingSize));
        for (uint32_t i = 0; host->waiting && i < host->waitingSize; ++i)
            new (&host->waiting[i]) TransportMessageQueue();
        if (!host->waiting)
            host->waitingSize = 0;
        host->relay = NewTagged<RelaySession>(kTransportCategory);
        host->engine->AttachRelaySession(host->relay);
        host->engine->SetReceivedCounter(&m_Received);
    }
    // The order of the tests matters: MakeHostChannels runs last and only on a host whose engine
    // has its records and whose pool has free messages.
    if (!host->engine || !host->engine->HasRecords() || host->outgoingPool->FreeCount() == 0 ||
        !MakeHostChannels(*host))
    {
        LogRefusal("the host's connection records could not be made");
        DestroyHost(host);
        return -1;
    }
    // The id and the table entry are set before the push, because ServiceHandovers uses hostId to
    // find the entry of a host that comes back.
    host->hostId = id;
    m_Hosts[id] = host;
    if (id == m_HostCount)
        ++m_HostCount;
    // Read before the push: the thread is woken here when there was no active host to keep it
    // busy.
    const bool wasIdle = !m_Active;
    if (PushToThread(host, kHostJoining))
    {
        if (wasIdle)
            m_Thread.Wake();
    }
    else
    {
        // The push failed, so the phase set by PushToThread is put back and the host waits in
        // m_PendingAdd for ServiceHandovers to try again. The caller still gets a valid id.
        StoreHostPhase(*host, kHostAwaitingHandover);
        AddPending(m_PendingAdd, host);
    }
    ServiceHandovers();
    return id;
}

// Starts the one WebSocket host a manager can have. It bypasses the host table, the phases and the
// pending lists, and has the fixed id kWebSocketHostId. Returns -1 if one exists, a profile does
// not fit, or the start fails.
int32_t TransportManager::OpenWebSocketHost(const HostLayout& layout, const char* bindText, uint16_t port)
{
    if (m_WebSocket)
    {
        LogRefusal("there is a WebSocket host already");
        return -1;
    }
    if (!CheckLayout(layout))
        return -1;
    auto* host = NewTagged<WebSocketHost>(kTransportCategory, layout);
    if (!host->Start(bindText, port))
    {
        DeleteTagged(host, kTransportCategory);
        LogRefusal("the WebSocket host could not be started");
        return -1;
    }
    host->SetHostId(kWebSocketHostId);
    // The host must be complete, id included, before its pointer is given to the thread.
    FullFence();
    m_WebSocket = host;
    m_Thread.SetWebSocketHost(host);
    m_Thread.Wake();
    return kWebSocketHostId;
}

// Sets the phase before the push, since the thread may take the host as soon as it is queued. When
// this returns false the phase has already changed, and the caller must store the right one again,
// as the three callers do.
bool TransportManager::PushToThread(TransportHost* host, int32_t phase)
{
    StoreHostPhase(*host, phase);
    return m_Thread.PushHost(host);
}

// Closes a host by id. A WebSocket host is gone when this returns; an ordinary host may only have
// begun to leave and is destroyed by a later ServiceHandovers. Returns false for an unknown id or
// a host that is already leaving, and true for the WebSocket id even when there is no such host.
bool TransportManager::CloseHost(int32_t hostId)
{
    ServiceHandovers();
    if (hostId == kWebSocketHostId)
    {
        if (WebSocketHost* host = m_WebSocket)
        {
            // The stop is carried out by the thread's pass, so one is run here in mode 2 and the
            // thread is woken otherwise. The host is deleted only after the wait, when it has
            // reported that it stopped.
            host->AskToStop();
            if (m_Options.EffectiveThreadingMode() == 2)
                m_Thread.Pass();
            else
                m_Thread.Wake();
            host->WaitUntilStopped();
            m_WebSocket = nullptr;
            DeleteTagged(host, kTransportCategory);
        }
        ServiceHandovers();
        return true;
    }
    if (m_HostCount == 0 || hostId < 0 || hostId >= m_HostCount || !m_Hosts[hostId])
    {
        LogRefusal("there is no host of that id to close");
        return false;
    }
    TransportHost* host = m_Hosts[hostId];
    bool result = true;
    switch (host->phase.load(std::memory_order_acquire))
    {
    // The thread never received this host, so it can be destroyed at once. It must leave the
    // pending list first, or the next ServiceHandovers would push freed memory.
    case kHostAwaitingHandover:
        RemovePending(m_PendingAdd, host);
        m_Hosts[hostId] = nullptr;
        DestroyHost(host);
        break;
    // The thread already has the host and it cannot be called back. It is marked removed, which
    // keeps it out of the ring, and ServiceHandovers sends it off to leave once joining is done.
    case kHostJoining:
        host->removed = true;
        AddPending(m_PendingRemove, host);
        break;
    case kHostLeaving:
        host->removed = true;
        LogRefusal("the host is already closing", transport_refusal::kWarningMode);
        result = false;
        break;
    // An active host leaves the ring first, so PollEvent stops visiting it. If the push fails the
    // phase returns to active and the removal waits in m_PendingRemove.
    default:
        UnlinkActive(host);
        host->removed = true;
        if (!PushToThread(host, kHostLeaving))
        {
            StoreHostPhase(*host, kHostActive);
            AddPending(m_PendingRemove, host);
        }
        break;
    }
    ServiceHandovers();
    return result;
}

// Decides whether an id may be used by a call and logs the reason if not. A host marked removed is
// refused at once, although it stays in the table until the thread hands it back.
bool TransportManager::CheckHost(int32_t hostId, bool allowWebSocket) const
{
    if (hostId == kWebSocketHostId)
    {
        if (m_WebSocket && allowWebSocket)
            return true;
        LogRefusal(m_WebSocket ? "the WebSocket host does not take this call" : "there is no WebSocket host");
        return false;
    }
    if (hostId < 0 || hostId >= m_HostCount || !m_Hosts[hostId] || m_Hosts[hostId]->removed)
    {
        LogRefusal("there is no usable host of that id");
        return false;
    }
    return true;
}

TransportHost* TransportManager::EnterHost(int32_t hostId, uint8_t* error, uint8_t badHost)
{
    ServiceHandovers();
    return CheckedHost(hostId, error, badHost);
}

// Clears the error byte first, so on success it reads kTransportOk; on failure it gets badHost,
// the code chosen by the caller. EnterHost does the same after servicing the handovers.
TransportHost* TransportManager::CheckedHost(int32_t hostId, uint8_t* error, uint8_t badHost) const
{
    SetError(error, kTransportOk);
    if (!CheckHost(hostId, false))
    {
        SetError(error, badHost);
        return nullptr;
    }
    return m_Hosts[hostId];
}

// Does not test the removed mark, so the phase of a closing host can be followed until its slot is
// emptied and the result becomes -1.
int32_t TransportManager::GetHostPhase(int32_t hostId) const
{
    if (hostId < 0 || hostId >= m_HostCount || !m_Hosts[hostId])
        return -1;
    return m_Hosts[hostId]->phase.load(std::memory_order_acquire);
}

uint16_t TransportManager::GetHostPort(int32_t hostId) const
{
    if (hostId < 0 || hostId >= m_HostCount || !m_Hosts[hostId])
        return 0xFFFF;
    return GetLocalPort(m_Hosts[hostId]->socket.Handle());
}

// Returns 0xFFFFFFFF for an unknown host or connection. Id 0 is refused too, as it means no
// connection; valid ids run from 1 to ConnectionCount() - 1.
uint32_t TransportManager::GetConnectionState(int32_t hostId, uint16_t connectionId) const
{
    if (hostId < 0 || hostId >= m_HostCount || !m_Hosts[hostId] || connectionId == 0 ||
        connectionId >= m_Hosts[hostId]->engine->ConnectionCount())
        return 0xFFFFFFFFu;
    return m_Hosts[hostId]->engine->Slot(connectionId).state.load(std::memory_order_acquire);
}

uint32_t TransportManager::GetConnectionOverhead(int32_t hostId, uint16_t connectionId) const
{
    if (hostId < 0 || hostId >= m_HostCount || !m_Hosts[hostId] || connectionId == 0 ||
        connectionId >= m_Hosts[hostId]->engine->ConnectionCount())
        return 0;
    return m_Hosts[hostId]->engine->Connection(connectionId).overhead.load(std::memory_order_relaxed);
}

// Adds a host at the end of the circular list, just before m_Active. A null activeNext means the
// host is not linked, since even a lone host points to itself; linking twice therefore does
// nothing.
void TransportManager::LinkActive(TransportHost* host)
{
    if (host->activeNext)
        return;
    if (!m_Active)
    {
        host->activeNext = host->activePrevious = host;
        m_Active = host;
        return;
    }
    TransportHost* last = m_Active->activePrevious;
    host->activePrevious = last;
    host->activeNext = m_Active;
    last->activeNext = host;
    m_Active->activePrevious = host;
}

// Takes a host out of the ring and does nothing if it is not in it, so callers need not check.
// Clearing both links at the end is what marks it as unlinked.
void TransportManager::UnlinkActive(TransportHost* host)
{
    if (!host->activeNext)
        return;
    // The poll position moves on to the next host so that it does not point to one about to be
    // freed. A null cursor means to start at m_Active: in a ring A, B, C, removing C while the
    // cursor is on C gives null, and the next poll starts at A.
    if (m_Cursor == host)
        m_Cursor = host->activeNext == m_Active ? nullptr : host->activeNext;
    if (host->activeNext == host)
    {
        m_Active = nullptr;
        m_Cursor = nullptr;
    }
    else
    {
        host->activePrevious->activeNext = host->activeNext;
        host->activeNext->activePrevious = host->activePrevious;
        if (m_Active == host)
            m_Active = host->activeNext;
        if (m_Cursor == m_Active)
            m_Cursor = nullptr;
    }
    host->activeNext = host->activePrevious = nullptr;
}

// Appends at the end, so waiting hosts are tried in the order they were added. Walking a pointer
// to the link itself makes the empty list need no case of its own.
void TransportManager::AddPending(TransportHost*& list, TransportHost* host)
{
    host->pendingNext = nullptr;
    TransportHost** at = &list;
    while (*at)
        at = &(*at)->pendingNext;
    *at = host;
}

bool TransportManager::RemovePending(TransportHost*& list, TransportHost* host)
{
    for (TransportHost** at = &list; *at; at = &(*at)->pendingNext)
    {
        if (*at == host)
        {
            *at = host->pendingNext;
            host->pendingNext = nullptr;
            return true;
        }
    }
    return false;
}

void TransportManager::DriveInline()
{
    if (m_Options.EffectiveThreadingMode() == 2)
        m_Thread.Pass();
}

// Moves hosts along between the two sides without waiting for the thread. It takes at most one
// finished host per call, then retries the pending adds and removals. Returns false only when that
// finished host was the last thing to serve and the thread may sleep; BeginPoll passes this on to
// end the poll early.
bool TransportManager::ServiceHandovers()
{
    if (TransportHost* host = m_Thread.PopFinishedHost())
    {
        // The phase tells which trip the host has finished, as it still holds the value stored
        // before the push.
        const int32_t phase = host->phase.load(std::memory_order_acquire);
        if (phase == kHostJoining)
        {
            StoreHostPhase(*host, kHostActive);
            // A host closed while it was joining becomes active but is not linked. It stays on
            // m_PendingRemove, and the last loop of this call can now push it to leave.
            if (!host->removed)
                LinkActive(host);
        }
        else if (phase == kHostLeaving)
        {
            UnlinkActive(host);
            // The slot is emptied only if it still holds this very host, and before the host is
            // freed, so that no id leads to freed memory.
            if (host->hostId >= 0 && host->hostId < m_HostCount && m_Hosts[host->hostId] == host)
                m_Hosts[host->hostId] = nullptr;
            DestroyHost(host);
        }
        if (!m_Active && !m_PendingAdd && !m_PendingRemove && !m_WebSocket)
        {
            bool anyInFlight = false;
            // Hosts that are joining or leaving are in neither the ring nor always a pending list,
            // but they do keep their table slot. Any filled slot means the thread still has work
            // and must not be allowed to sleep.
            for (int32_t i = 0; i < m_HostCount && !anyInFlight; ++i)
                anyInFlight = m_Hosts[i] != nullptr;
            if (!anyInFlight)
            {
                m_Thread.AllowSleep();
                return false;
            }
        }
    }
    for (TransportHost* host = m_PendingAdd; host;)
    {
        // The successor is read first because RemovePending clears pendingNext.
        TransportHost* next = host->pendingNext;
        if (PushToThread(host, kHostJoining))
        {
            RemovePending(m_PendingAdd, host);
            m_Thread.Wake();
        }
        else
            StoreHostPhase(*host, kHostAwaitingHandover);
        host = next;
    }
    for (TransportHost* host = m_PendingRemove; host;)
    {
        TransportHost* next = host->pendingNext;
        // A host still joining has not come back from the thread yet, so it stays on the list for
        // a later call. Pushing it now would overwrite the phase by which its return is
        // recognised.
        if (host->phase.load(std::memory_order_acquire) != kHostJoining)
        {
            UnlinkActive(host);
            if (PushToThread(host, kHostLeaving))
                RemovePending(m_PendingRemove, host);
            else
                StoreHostPhase(*host, kHostActive);
        }
        host = next;
    }
    return true;
}

// Shared start of both poll calls. The error byte is input as well as output: a value left over
// from an earlier call is logged as a warning and then cleared.
bool TransportManager::BeginPoll(uint8_t* error)
{
    if (error && *error)
    {
        LogRefusal("the error byte given to a receive call was not 0; it is cleared",
                   transport_refusal::kWarningMode);
    }
    SetError(error, kTransportOk);
    DriveInline();
    return ServiceHandovers();
}

// Returns at most one event, from the WebSocket host if it has one and otherwise from the ring.
// Output pointers for the host id may be null. The error byte can be set even when the result is
// kEventNone, if a host refused and none had an event.
TransportEventKind TransportManager::PollEvent(int32_t* hostId, uint16_t* connectionId, uint8_t* channelId,
                                               void* buffer, uint32_t bufferSize, uint32_t* receivedSize,
                                               uint8_t* error)
{
    if (!BeginPoll(error))
        return kEventNone;
    if (m_WebSocket)
    {
        const TransportEventKind kind =
            m_WebSocket->PollEvent(connectionId, channelId, buffer, bufferSize, receivedSize, error);
        if (kind != kEventNone)
        {
            if (hostId)
                *hostId = kWebSocketHostId;
            return kind;
        }
    }
    if (!m_Active)
        return kEventNone;
    // Starts after the host that delivered the last event, so a busy host cannot starve the
    // others. With A, B, C linked and the last event from A, the order is B, C, A.
    TransportHost* start = m_Cursor ? m_Cursor : m_Active;
    TransportHost* host = start;
    do
    {
        // A host that refuses (it holds a prepared message) does not put its error on another's event.
        uint8_t hostError = 0;
        const TransportEventKind kind =
            PollOne(host, connectionId, channelId, buffer, bufferSize, receivedSize, &hostError);
        if (hostError)
            SetError(error, hostError);
        if (kind != kEventNone)
        {
            // Overwrites an error noted from a host visited earlier in this round, so the byte
            // belongs to the event returned, 0 included.
            SetError(error, hostError);
            if (hostId)
                *hostId = host->hostId;
            // After the last host of the ring the cursor becomes null, which starts the next poll
            // at m_Active.
            m_Cursor = host->activeNext == m_Active ? nullptr : host->activeNext;
            return kind;
        }
        host = host->activeNext;
    } while (host != start);
    return kEventNone;
}

// Polls a single host and leaves the cursor of PollEvent alone. A host that is still joining gives
// kEventNone without an error, while an unknown or removed one gives kTransportInvalidHost.
TransportEventKind TransportManager::PollHostEvent(int32_t hostId, uint16_t* connectionId, uint8_t* channelId,
                                                   void* buffer, uint32_t bufferSize, uint32_t* receivedSize,
                                                   uint8_t* error)
{
    if (!BeginPoll(error))
        return kEventNone;
    if (hostId == kWebSocketHostId && m_WebSocket)
        return m_WebSocket->PollEvent(connectionId, channelId, buffer, bufferSize, receivedSize, error);
    if (!CheckHost(hostId, false))
    {
        SetError(error, kTransportInvalidHost);
        return kEventNone;
    }
    TransportHost* host = m_Hosts[hostId];
    if (host->phase.load(std::memory_order_acquire) != kHostActive)
        return kEventNone;
    return PollOne(host, connectionId, channelId, buffer, bufferSize, receivedSize, error);
}

// Builds the announcement packet and sets the sender running; the sending itself is left to the
// thread. The sender and its socket are made at the first call and kept until the manager is
// destroyed. One broadcast can run at a time, and the packet names the local port of the given
// host.
bool TransportManager::StartDiscoveryBroadcast(int32_t hostId, int32_t port, int32_t key, int32_t version,
                                               int32_t subVersion, const void* payload, uint32_t payloadSize,
                                               int32_t intervalMs, uint8_t* error)
{
    SetError(error, kTransportOk);
    if (port <= 0 || port >= 65535 || key < 0 || version < 0 || subVersion < 0)
    {
        LogRefusal("a discovery broadcast needs a port of 1 to 65,534 and no negative key or version");
        SetError(error, kTransportInvalidOperation);
        return false;
    }
    if (!CheckHost(hostId, false))
    {
        SetError(error, kTransportInvalidHost);
        return false;
    }
    if (m_BroadcastCount == 0)
    {
        LogRefusal("the machine has no broadcast address");
        SetError(error, kTransportInvalidOperation);
        return false;
    }
    // A null payload counts as an empty one whatever size was given, so the size test and the
    // packet length below use 0.
    if (!payload)
        payloadSize = 0;
    if (payloadSize > uint32_t(m_Options.packetBufferSize) - kBroadcastHeaderLength)
    {
        LogRefusal("the discovery payload does not fit a packet buffer");
        SetError(error, kTransportMessageTooLarge);
        return false;
    }
    if (!m_Sender)
    {
        auto* sender = NewTagged<BroadcastSender>(kTransportCategory);
        // The sender is stored in m_Sender and shown to the thread only once its socket is open
        // and may broadcast. After a failure m_Sender is still null and a later call can try
        // again.
        if (sender->socket.Open(NetAddress()) != 0 || !sender->socket.EnableBroadcast())
        {
            LogRefusal("the discovery broadcast's socket could not be made");
            DeleteTagged(sender, kTransportCategory);
            SetError(error, kTransportOutOfResources);
            return false;
        }
        m_Sender = sender;
        m_Thread.SetBroadcastSender(m_Sender, m_BroadcastAddresses, m_BroadcastCount);
    }
    else if (m_Sender->state.load(std::memory_order_acquire) != kBroadcastIdle)
    {
        LogRefusal("a discovery broadcast is already running");
        SetError(error, kTransportInvalidOperation);
        return false;
    }
    // The thread no longer reads the idle sender's packet.
    TransportFree(m_Sender->packet);
    const uint32_t length = payloadSize + kBroadcastHeaderLength;
    m_Sender->packet = static_cast<uint8_t*>(TransportAllocate(length));
    // The old packet is already freed here and its pointer overwritten with null. The state stays
    // idle, so the thread is not asked to send from it.
    if (!m_Sender->packet)
    {
        SetError(error, kTransportOutOfResources);
        return false;
    }
    uint8_t credentials[kBroadcastCredentialLength];
    MakeBroadcastCredentials(credentials, uint32_t(key), uint32_t(version), uint32_t(subVersion));
    m_Sender->length = uint16_t(WriteBroadcast(m_Sender->packet, GetLocalPort(m_Hosts[hostId]->socket.Handle()),
                                               credentials, payload, payloadSize));
    m_Sender->port = uint16_t(port);
    m_Sender->interval = intervalMs;
    m_Sender->lastSend = GetTransportClock();
    // The packet, port, interval and time must all be written before the state says running, as
    // that store is what gives them to the thread.
    FullFence();
    m_Sender->state.store(kBroadcastRunning, std::memory_order_release);
    return true;
}

// Only asks for the stop. IsDiscoveryBroadcasting stays true until the state has returned to idle.
void TransportManager::StopDiscoveryBroadcast()
{
    if (!m_Sender)
    {
        LogRefusal("no discovery broadcast was started");
        return;
    }
    // The exchange succeeds only from the running state, so a second stop, or one on an idle
    // sender, changes nothing.
    int32_t running = kBroadcastRunning;
    FullFence();
    m_Sender->state.compare_exchange_strong(running, kBroadcastStopRequested);
}

bool TransportManager::IsDiscoveryBroadcasting() const
{
    return m_Sender && m_Sender->state.load(std::memory_order_acquire) != kBroadcastIdle;
}

// Accepts tables 0 and 1 and indexes 0 to 254; other values are ignored. The index is returned
// either way, so the result does not tell whether the value was stored.
int32_t TransportManager::SetValueTableEntry(int32_t table, int32_t index, uint32_t value)
{
    if (table >= 0 && table < 2 && index >= 0 && index < 255)
        m_Tables[table][index] = value;
    return index;
}

// Gives 0 for a table or index out of range, which looks the same as a stored 0.
uint32_t TransportManager::GetValueTableEntry(int32_t table, int32_t index) const
{
    return (table >= 0 && table < 2 && index >= 0 && index < 255) ? m_Tables[table][index] : 0;
}

// Resolves a text address and starts a connection to it. A requested id of 0 takes a free general
// slot; 1 up to the number of special profiles asks for that special connection. Returns the
// connection id or 0 on failure. A nonzero id means that connecting has begun, not that the peer
// has answered.
uint16_t TransportManager::ConnectTo(int32_t hostId, const char* addressText, uint16_t port, uint16_t requestedId,
                                     uint8_t* error)
{
    TransportHost* host = EnterHost(hostId, error);
    if (!host)
        return 0;
    const uint32_t specials = host->layout->GetSpecialCount();
    if (!addressText || !*addressText || requestedId > specials)
    {
        LogRefusal("a connection needs an address and a requested id of 0 or a special connection's");
        SetError(error, kTransportInvalidOperation);
        return 0;
    }
    // Resolved for the family of the host's socket: a dual-stack host reaches
    // IPv6 peers and IPv4 ones through their mapped addresses.
    const int32_t family =
        host->socket.Family() == kAddressFamilyIPv6 ? kAddressFamilyIPv6 : kAddressFamilyIPv4;
    uint8_t address[kSocketAddressCapacity];
    const int length = ResolveAddress(addressText, port, address, sizeof(address), family);
    NetAddress peer;
    if (length <= 0 || !NetAddressFromSocketAddress(address, length, peer))
    {
        SetError(error, kTransportInvalidOperation);
        return 0;
    }
    peer.port = port;
    return ClaimAndConnect(hostId, peer, requestedId, error, nullptr, true);
}

// Claims a slot and starts connecting from it. The host id must have been checked already, since
// the table entry is used without a test.
uint16_t TransportManager::ClaimAndConnect(int32_t hostId, const NetAddress& peer, uint16_t requestedId,
                                           uint8_t* error, const RelayConnectSetup* relay, bool resolved)
{
    TransportHost* host = m_Hosts[hostId];
    const uint32_t specials = host->layout->GetSpecialCount();
    HostEngine& engine = *host->engine;
    // A peer reached through an address the host resolved is counted with the
    // IP header of the host's socket family.
    const uint16_t ipHeader =
        !resolved ? 0 : (host->socket.Family() == kAddressFamilyIPv4 ? kIPv4HeaderBytes : kIPv6HeaderBytes);
    uint16_t id = 0;
    // With 2 special profiles, ids 1 and 2 are given out only on request, and a request of 0 tries
    // 3, 4 and so on until BeginConnect accepts one. A requested slot that is taken is not
    // replaced by another: the call fails.
    if (requestedId)
        id = engine.BeginConnect(peer, requestedId, relay, ipHeader);
    else
        for (uint32_t wanted = specials + 1; wanted < engine.ConnectionCount() && !id; ++wanted)
            id = engine.BeginConnect(peer, uint16_t(wanted), relay, ipHeader);
    if (!id)
    {
        LogRefusal("no free connection slot");
        SetError(error, kTransportOutOfResources);
    }
    ServiceHandovers();
    return id;
}

// Connects to a binary socket address in place of text, so nothing is resolved. The address is
// checked for size, family and fit with the host's socket before a slot is claimed.
uint16_t TransportManager::ConnectToSocketAddress(int32_t hostId, const void* address, int32_t length,
                                                  uint16_t requestedId, uint8_t* error)
{
    TransportHost* host = EnterHost(hostId, error);
    if (!host)
        return 0;
    if (requestedId > host->layout->GetSpecialCount())
    {
        LogRefusal("the requested id names no special connection");
        SetError(error, kTransportInvalidOperation);
        return 0;
    }
    // The peer's record holds 128 bytes of address.
    if (!address || length < int32_t(sizeof(uint16_t)) || length > kSocketAddressCapacity)
    {
        LogRefusal("a socket address must hold between 2 and 128 bytes", transport_refusal::kWarningMode);
        SetError(error, kTransportInvalidOperation);
        return 0;
    }
    // Copying into zeroed storage gives the address proper alignment, and fields beyond the given
    // length read as 0. The true length is still passed on below, so an address cut short for its
    // family is refused.
    sockaddr_storage stored{};
    std::memcpy(&stored, address, size_t(length));
    if (stored.ss_family != AF_INET && stored.ss_family != AF_INET6)
    {
        LogRefusal("a socket address must be of family 2 or 23", transport_refusal::kWarningMode);
        SetError(error, kTransportInvalidOperation);
        return 0;
    }
    NetAddress peer;
    if (!NetAddressFromSocketAddress(&stored, length, peer))
    {
        LogRefusal("the socket address is too short for its family");
        SetError(error, kTransportInvalidOperation);
        return 0;
    }
    // Only this direction is refused; an IPv4 peer is let through on a host with an IPv6 socket.
    if (peer.ipv6 && host->socket.Family() != kAddressFamilyIPv6)
    {
        LogRefusal("an IPv4 host cannot reach an IPv6 peer");
        SetError(error, kTransportInvalidOperation);
        return 0;
    }
    return ClaimAndConnect(hostId, peer, requestedId, error);
}

// Checks the size first, then the host, then the bytes, so a call with several mistakes reports
// the first of these. True means the message was queued, not that it has been sent; m_Sent counts
// such queued messages for both kinds of host.
bool TransportManager::QueueMessage(int32_t hostId, uint16_t connectionId, uint8_t channelId, const void* bytes,
                                    uint32_t size, uint8_t* error)
{
    SetError(error, kTransportOk);
    if (size >= kLargestQueuedMessage)
    {
        LogRefusal("the message is too large to send");
        SetError(error, kTransportMessageTooLarge);
        return false;
    }
    if (size == 0)
    {
        LogRefusal("an empty message cannot be sent");
        SetError(error, kTransportMalformedMessage);
        return false;
    }
    ServiceHandovers();
    if (!CheckHost(hostId, true))
    {
        SetError(error, kTransportInvalidHost);
        return false;
    }
    if (!bytes)
    {
        LogRefusal("a message to send needs its bytes");
        SetError(error, kTransportInvalidOperation);
        return false;
    }
    if (hostId == kWebSocketHostId)
    {
        if (!m_WebSocket->QueueMessage(connectionId, channelId, bytes, size, error))
            return false;
        ++m_Sent;
        return true;
    }
    if (!QueueOnHost(*m_Hosts[hostId], connectionId, channelId, bytes, size, error))
        return false;
    // The thread is notified after the message is in the queue, so that it finds the message when
    // it looks.
    m_Thread.NotifyQueued();
    ++m_Sent;
    return true;
}

// Asks for a disconnect by changing the slot's state; the thread side carries it out.
bool TransportManager::CloseConnection(int32_t hostId, uint16_t connectionId, uint8_t* error)
{
    SetError(error, kTransportOk);
    ServiceHandovers();
    if (!CheckHost(hostId, true))
    {
        SetError(error, kTransportInvalidHost);
        return false;
    }
    if (hostId == kWebSocketHostId)
        return m_WebSocket->CloseConnection(connectionId, error);
    HostEngine& engine = *m_Hosts[hostId]->engine;
    uint32_t connected = kStateConnected;
    if (connectionId == 0 || connectionId >= engine.ConnectionCount() ||
        !engine.Slot(connectionId).state.compare_exchange_strong(connected, kStateDisconnecting))
    {
        SetError(error, kTransportInvalidConnection);
        return false;
    }
    ServiceHandovers();
    return true;
}

namespace transport_manager_detail
{
TransportManager* g_ScriptManager = nullptr;
} // namespace transport_manager_detail

// Creates the shared manager. A second call before ShutdownTransport does nothing, and its options
// are ignored. A null pointer selects default options.
void InitTransport(const TransportOptions* options)
{
    using transport_manager_detail::g_ScriptManager;
    if (g_ScriptManager)
        return;
    g_ScriptManager = NewTagged<TransportManager>(kTransportCategory, options ? *options : TransportOptions());
    // The manager must exist before the frame hook and the module pointer are put in place, as
    // both give other code a way to reach the transport.
    InstallTransportFrameHook();
    SetTransportModule(g_ScriptManager);
}

void ShutdownTransport()
{
    using transport_manager_detail::g_ScriptManager;
    if (!g_ScriptManager)
        return;
    // The reverse of InitTransport: the module pointer and the hook go first, so neither leads to
    // the manager while it is being deleted. Calling this without a manager does nothing, and
    // InitTransport may be called again afterwards.
    SetTransportModule(nullptr);
    RemoveTransportFrameHook();
    DeleteTagged(g_ScriptManager, kTransportCategory);
    g_ScriptManager = nullptr;
}

// Raises a script exception when there is no manager. Code that may run before InitTransport can
// ask IsTransportReady instead, which just returns false.
TransportManager& GetTransportManager()
{
    if (!transport_manager_detail::g_ScriptManager)
        RaiseInvalidOperation("The transport is not initialised: call InitTransport first");
    return *transport_manager_detail::g_ScriptManager;
}

bool IsTransportReady()
{
    return transport_manager_detail::g_ScriptManager && transport_manager_detail::g_ScriptManager->IsStarted();
}

// Leaves three values for the thread to pick up by swapping a pointer, so no lock is needed and
// the thread cannot see a half-written set. Whichever side takes the pointer out of the exchange
// owns the block and must free it.
void TransportManager::SetDiscoveryCredentials(int32_t hostId, int32_t key, int32_t version, int32_t subVersion,
                                               uint8_t* error)
{
    SetError(error, kTransportOk);
    if (!CheckHost(hostId, false))
    {
        SetError(error, kTransportInvalidHost);
        return;
    }
    auto* values = static_cast<uint32_t*>(TransportAllocate(3 * sizeof(uint32_t)));
    if (!values)
    {
        SetError(error, kTransportOutOfResources);
        return;
    }
    values[0] = uint32_t(key);
    values[1] = uint32_t(version);
    values[2] = uint32_t(subVersion);
    // The network thread takes them before its next update of the host; a set it has not taken yet is replaced.
    if (uint32_t* replaced = m_Hosts[hostId]->pendingCredentials.exchange(values, std::memory_order_acq_rel))
        TransportFree(replaced);
}
