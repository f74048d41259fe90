#include "platform/network/ImpairedSocket.h"

#include "platform/windows/SystemServices.h"

#include <algorithm>

ImpairedSocket::ImpairedSocket(DatagramSocket* inner, const Impairment& impairment)
    : m_Inner(inner), m_Impairment(impairment), m_State(impairment.seed * 0x9E3779B97F4A7C15ull + 1)
{
}

ImpairedSocket::~ImpairedSocket()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    ReleaseDue(true);
}

bool ImpairedSocket::ReleaseDueAndHolds()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    ReleaseDue(false);
    return !m_Held.empty();
}

double ImpairedSocket::NextRandom()
{
    // xorshift64*: repeatable for a seed, and enough for coin tosses.
    m_State ^= m_State >> 12;
    m_State ^= m_State << 25;
    m_State ^= m_State >> 27;
    return double((m_State * 0x2545F4914F6CDD1Dull) >> 11) / double(1ull << 53);
}

void ImpairedSocket::ReleaseDue(bool all)
{
    const double now = GetTimeSinceStartup() * 1000.0;
    for (size_t i = 0; i < m_Held.size();)
    {
        if (all || m_Held[i].dueMs <= now)
        {
            m_Inner->SendTo(m_Held[i].bytes.data(), uint32_t(m_Held[i].bytes.size()), m_Held[i].to);
            m_Held.erase(m_Held.begin() + ptrdiff_t(i));
        }
        else
            ++i;
    }
}

int ImpairedSocket::SendTo(const void* data, uint32_t size, const NetAddress& to)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    ReleaseDue(false);
    if (NextRandom() < m_Impairment.lossRate)
    {
        ++m_Dropped;
        return int(size);
    }
    if (NextRandom() < m_Impairment.reorderRate)
    {
        ++m_Reordered;
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        const double delay = 1.0 + NextRandom() * std::max(m_Impairment.maxDelayMs, 1);
        m_Held.push_back(Held{std::vector<uint8_t>(bytes, bytes + size), to, GetTimeSinceStartup() * 1000.0 + delay});
        return int(size);
    }
    return m_Inner->SendTo(data, size, to);
}

int ImpairedSocket::ReceiveFrom(void* buffer, uint32_t capacity, NetAddress& from)
{
    ReleaseDueAndHolds();
    return m_Inner->ReceiveFrom(buffer, capacity, from);
}

bool ImpairedSocket::Wait(int timeoutMs)
{
    // Held datagrams must leave on time even when nothing arrives.
    if (ReleaseDueAndHolds() && timeoutMs > 1)
        timeoutMs = 1;
    const bool ready = m_Inner->Wait(timeoutMs);
    ReleaseDueAndHolds();
    return ready;
}

bool ImpairedSocket::WaitOrWake(int timeoutMs, const WakeSignal& wake)
{
    if (ReleaseDueAndHolds() && timeoutMs > 1)
        timeoutMs = 1;
    const bool ready = m_Inner->WaitOrWake(timeoutMs, wake);
    ReleaseDueAndHolds();
    return ready;
}
