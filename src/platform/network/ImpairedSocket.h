#pragma once

#include "platform/network/DatagramSocket.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// A socket that loses, reorders and delays the datagrams it sends, for tests
// and benchmarks of the protocols above it. Like the socket in front of which
// it sits, one thread may wait on it while another sends and receives.
struct Impairment
{
    double lossRate = 0.0;    // chance that a datagram is dropped
    double reorderRate = 0.0; // chance that a datagram is held back behind later ones
    int maxDelayMs = 0;       // held-back datagrams leave after up to this delay
    uint32_t seed = 1;
};

class ImpairedSocket final : public DatagramSocket
{
public:
    // Does not own inner.
    ImpairedSocket(DatagramSocket* inner, const Impairment& impairment);
    ~ImpairedSocket() override;

    int SendTo(const void* data, uint32_t size, const NetAddress& to) override;
    int ReceiveFrom(void* buffer, uint32_t capacity, NetAddress& from) override;
    bool Wait(int timeoutMs) override;
    bool WaitOrWake(int timeoutMs, const WakeSignal& wake) override;
    NetAddress GetBoundAddress() const override { return m_Inner->GetBoundAddress(); }
    int LastError() const override { return m_Inner->LastError(); }

    uint32_t DroppedCount() const { return m_Dropped.load(); }
    uint32_t ReorderedCount() const { return m_Reordered.load(); }

private:
    struct Held
    {
        std::vector<uint8_t> bytes;
        NetAddress to;
        double dueMs;
    };
    double NextRandom();
    // Sends what is due; with the lock held.
    void ReleaseDue(bool all);
    // Releases what is due; true when datagrams are still held back.
    bool ReleaseDueAndHolds();

    DatagramSocket* m_Inner;
    Impairment m_Impairment;
    // Guards the generator and the held datagrams.
    std::mutex m_Mutex;
    uint64_t m_State;
    std::vector<Held> m_Held;
    std::atomic<uint32_t> m_Dropped{0};
    std::atomic<uint32_t> m_Reordered{0};
};
