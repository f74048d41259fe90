#pragma once

#include "app/transport/HostEngine.h"
#include "platform/network/DatagramSocket.h"

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

// A clock the test moves by hand.
struct ManualClock
{
    uint32_t now = 1000;
    static uint32_t Read(void* context) { return static_cast<ManualClock*>(context)->now; }
};

struct Datagram
{
    std::vector<uint8_t> bytes;
    NetAddress address;
};

// Keeps what the engine sends and hands it the datagrams a test puts in.
class RecordingSocket final : public DatagramSocket
{
public:
    explicit RecordingSocket(uint16_t port = 4000) : m_Bound(MakeLoopbackAddress(port)) {}
    int SendTo(const void* data, uint32_t size, const NetAddress& to) override
    {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        sent.push_back({std::vector<uint8_t>(bytes, bytes + size), to});
        return int(size);
    }
    int ReceiveFrom(void* buffer, uint32_t capacity, NetAddress& from) override
    {
        if (inbox.empty())
            return 0;
        Datagram datagram = std::move(inbox.front());
        inbox.pop_front();
        if (datagram.bytes.size() > capacity)
            return -1;
        std::copy(datagram.bytes.begin(), datagram.bytes.end(), static_cast<uint8_t*>(buffer));
        from = datagram.address;
        return int(datagram.bytes.size());
    }
    bool Wait(int) override { return !inbox.empty(); }
    NetAddress GetBoundAddress() const override { return m_Bound; }
    int LastError() const override { return 0; }

    void Put(std::vector<uint8_t> bytes, NetAddress from) { inbox.push_back({std::move(bytes), from}); }
    // The sent datagrams whose system command (offset 2, id 0) is the one asked for.
    std::vector<Datagram> SentCommands(uint8_t command, uint32_t prefix = 0) const
    {
        std::vector<Datagram> found;
        for (const Datagram& d : sent)
            if (d.bytes.size() > prefix + 2 && d.bytes[prefix] == 0 && d.bytes[prefix + 1] == 0 &&
                d.bytes[prefix + 2] == command)
                found.push_back(d);
        return found;
    }

    std::vector<Datagram> sent;
    std::deque<Datagram> inbox;

private:
    NetAddress m_Bound;
};

// Two recording sockets wired together with loss, duplicates and a reorder window.
struct ImpairedLink
{
    double lossRate = 0.0;
    double duplicateRate = 0.0;
    uint32_t reorderWindow = 0;
    std::mt19937 random{7};

    // Moves what each side sent into the other's inbox.
    void Carry(RecordingSocket& from, RecordingSocket& to)
    {
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        for (Datagram& d : from.sent)
        {
            if (chance(random) < lossRate)
                continue;
            const int copies = chance(random) < duplicateRate ? 2 : 1;
            for (int i = 0; i < copies; ++i)
            {
                Datagram copy{d.bytes, from.GetBoundAddress()};
                if (reorderWindow > 1 && !to.inbox.empty())
                {
                    const uint32_t back = uint32_t(random() % reorderWindow);
                    const size_t at = to.inbox.size() > back ? to.inbox.size() - back : 0;
                    to.inbox.insert(to.inbox.begin() + long(at), std::move(copy));
                }
                else
                    to.inbox.push_back(std::move(copy));
            }
        }
        from.sent.clear();
    }
};

inline TransportOptions SmallTransportOptions()
{
    TransportOptions options;
    options.receivePoolSize = 64;
    options.sendPoolSize = 256;
    return options;
}

// Runs one engine pass: receive everything waiting, then timers and sends.
inline void RunEnginePass(HostEngine& engine)
{
    int budget = 1000;
    engine.ReceivePhase(budget);
    engine.UpdatePhase();
}

// What the application does with reported states: 8 becomes 12, 3 becomes 1.
inline void ReportStates(HostEngine& engine)
{
    for (uint32_t id = 1; id < engine.ConnectionCount(); ++id)
    {
        std::atomic<uint32_t>& state = engine.Slot(uint16_t(id)).state;
        if (state.load() == kStateConnectedUnreported)
            StoreConnectionState(state, kStateConnected);
        else if (state.load() == kStateDisconnectedUnreported)
            StoreConnectionState(state, kStateFree);
    }
}

// Releases every record delivered so far.
inline void DrainReceived(HostEngine& engine)
{
    while (TransportMessage* message = engine.PopReceived())
        message->Release();
}

// Two engines on one manual clock, A connecting to B through recording sockets.
struct EnginePair
{
    ManualClock clock;
    RecordingSocket socketA{4001};
    RecordingSocket socketB{4002};
    ImpairedLink link;
    HostLayout layoutA;
    HostLayout layoutB;
    TransportOptions options = SmallTransportOptions();
    HostEngine a;
    HostEngine b;

    EnginePair(const ConnectionProfile& profile, uint16_t generalA = 2, uint16_t generalB = 2)
        : layoutA(profile, generalA), layoutB(profile, generalB), a(layoutA, &socketA, options, 1),
          b(layoutB, &socketB, options, 2)
    {
        a.SetClock(ManualClock::Read, &clock);
        b.SetClock(ManualClock::Read, &clock);
    }

    // One pass of each engine, the datagrams carried both ways after each.
    void Step(uint32_t milliseconds = 10)
    {
        RunEnginePass(a);
        link.Carry(socketA, socketB);
        RunEnginePass(b);
        link.Carry(socketB, socketA);
        ReportStates(a);
        ReportStates(b);
        clock.now += milliseconds;
    }

    // Connects A's first slot to B; answers A's id (B's is the first general slot).
    uint16_t Connect()
    {
        const uint16_t id = a.BeginConnect(socketB.GetBoundAddress());
        for (int i = 0; i < 10; ++i)
            Step();
        return id;
    }
};

inline ConnectionProfile ProfileWithChannels(std::initializer_list<ChannelKind> kinds, bool wide = false)
{
    ConnectionProfile profile;
    profile.SetWideAcks(wide);
    for (ChannelKind kind : kinds)
        profile.AddChannel(uint8_t(kind));
    return profile;
}
