#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "multiplayer/NetworkManager.h"
#include "platform/network/IcmpEcho.h"
#include "platform/network/NetAddress.h"

#include <cstdio>
#include <cstring>

namespace
{

// The ping thread's lines go straight to the log: the debug level lives on
// the main thread's manager.
void PingErrorLine(const char* format, const char* host, int code)
{
    char line[256];
    std::snprintf(line, sizeof line, format, host, code, std::strerror(code));
    LogMessage(line, 0, __FILE__, __LINE__, 1);
}

} // namespace

PingRequest* NewPingRequest(const String& host)
{
    return NewTagged<PingRequest>(kNetworkPeerCategory, host);
}

void PingRequest::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        DeleteTagged(this, kNetworkPeerCategory);
}

int32_t PingRequest::GetTime() const
{
    ScopedLock lock(m_Lock);
    return m_Time;
}

bool PingRequest::IsDone() const
{
    ScopedLock lock(m_Lock);
    return m_Done != 0;
}

String PingRequest::GetHost() const
{
    ScopedLock lock(m_Lock);
    return m_Host;
}

void PingRequest::SetTime(int32_t time)
{
    ScopedLock lock(m_Lock);
    m_Time = time;
}

void PingRequest::SetDone(bool done)
{
    ScopedLock lock(m_Lock);
    m_Done = done ? 1 : 0;
}

void PingRequest::Run()
{
    SetTime(-1);
    SetDone(false);
    const String host = GetHost();
    NetAddress address;
    if (!AddressFromText(host.c_str(), address))
    {
        PingErrorLine("Cannot ping %s: not an IPv4 address (%d, %s)", host.c_str(), 0);
        return;
    }
    uint8_t payload[kPayloadSize];
    std::memset(payload, kPayloadByte, sizeof payload);
    uint32_t roundTrip = 0;
    int code = 0;
    switch (SendIcmpEcho(address.address, payload, kPayloadSize, kTimeoutMs, roundTrip, code))
    {
    case IcmpEchoResult::Answered:
        // Done before the time: a poll in between sees done with time -1.
        SetDone(true);
        SetTime(int32_t(roundTrip));
        return;
    case IcmpEchoResult::Unavailable:
        PingErrorLine("Cannot ping %s: ICMP echo is not available (%d, %s)", host.c_str(), code);
        return;
    case IcmpEchoResult::SendFailed:
        PingErrorLine("The ping of %s could not be sent (%d, %s)", host.c_str(), code);
        return;
    case IcmpEchoResult::NoAnswer:
        PingErrorLine("The ping of %s got no answer (%d, %s)", host.c_str(), code);
        return;
    }
}

void NetworkManager::StartPing(PingRequest* request)
{
    if (!request)
        return;
    request->AddRef();
    // Behind the running ping and any queued ones, in order.
    if (m_PingThread.IsRunning() || !m_PendingPings.empty())
    {
        m_PendingPings.push_back(request);
        return;
    }
    m_PingThread.WaitForExit(false);
    if (m_RunningPing)
        m_RunningPing->Release();
    m_RunningPing = request;
    m_PingThread.Start(&NetworkManager::PingThreadBody, this, 0, ~0u);
}
