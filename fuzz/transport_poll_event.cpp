// Messages of any content and size on plain, combining and fragmenting
// channels between two hosts of one manager on loopback (no network thread:
// the polls drive the hosts), polled into buffers of any size: every message
// delivered is whole and as sent, a buffer too small keeps the message with
// the size it needs, and nothing is read past a buffer.
//
// Input: commands of four bytes (channel, size low, size high, buffer size
// in 16-byte steps); a message's bytes are its sequence number and a pattern
// of it, so any piece put in the wrong place shows.
#include "FuzzSupport.h"

#include "app/transport/TransportManager.h"

#include <chrono>
#include <cstring>
#include <vector>

namespace transport_poll_event_fuzz
{
struct LoopbackHosts
{
    TransportManager manager;
    HostLayout layout;
    int32_t a = -1;
    int32_t b = -1;
    bool connected = false;

    static TransportOptions Options()
    {
        TransportOptions options;
        options.threadingMode = 2;
        options.firstValue = 1;
        return options;
    }
    static ConnectionProfile Profile()
    {
        ConnectionProfile profile;
        profile.AddChannel(uint8_t(ChannelKind::Reliable));
        profile.AddChannel(uint8_t(ChannelKind::ReliableOrdered));
        profile.AddChannel(uint8_t(ChannelKind::ReliableFragmented));
        profile.AddChannel(uint8_t(ChannelKind::UnreliableFragmented));
        profile.FragmentPayload = 300;
        return profile;
    }
    LoopbackHosts() : manager(Options()), layout(Profile(), 1)
    {
        a = manager.OpenHost(layout, "127.0.0.1", 0);
        b = manager.OpenHost(layout, "127.0.0.1", 0);
        for (int i = 0; i < 100 && (manager.GetHostPhase(a) != kHostActive || manager.GetHostPhase(b) != kHostActive);
             ++i)
            manager.PollEvent(nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
        uint8_t error = 0;
        if (manager.ConnectTo(a, "127.0.0.1", manager.GetHostPort(b), 0, &error) != 1)
            return;
        int opened = 0;
        for (int i = 0; i < 200000 && opened < 2; ++i)
            opened += manager.PollEvent(nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr) ==
                      kEventConnectionOpened;
        connected = opened == 2;
    }
};

uint8_t PatternByte(uint32_t sequence, uint32_t at)
{
    return uint8_t(sequence * 29 + at * 11 + (at >> 7));
}

// A delivered message carries its sequence number first and the pattern after.
bool Whole(const uint8_t* bytes, uint32_t size)
{
    if (size < sizeof(uint32_t))
        return false;
    uint32_t sequence = 0;
    std::memcpy(&sequence, bytes, sizeof(sequence));
    for (uint32_t at = sizeof(uint32_t); at < size; ++at)
        if (bytes[at] != PatternByte(sequence, at))
            return false;
    return true;
}
} // namespace transport_poll_event_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace transport_poll_event_fuzz;
    QuietFuzzLog();
    static LoopbackHosts hosts;
    static uint32_t sequence = 0;
    if (!hosts.connected)
        return 0;
    TransportManager& manager = hosts.manager;
    std::vector<uint8_t> message;
    // A guard zone behind each buffer shows a write past its size.
    std::vector<uint8_t> buffer;
    for (size_t at = 0; at + 4 <= size; at += 4)
    {
        const uint8_t channel = uint8_t(data[at] % 4);
        const uint32_t length = sizeof(uint32_t) + (uint32_t(data[at + 1]) | (uint32_t(data[at + 2] & 0x3f) << 8));
        const uint32_t capacity = uint32_t(data[at + 3]) * 16;
        message.resize(length);
        ++sequence;
        std::memcpy(message.data(), &sequence, sizeof(sequence));
        for (uint32_t i = sizeof(uint32_t); i < length; ++i)
            message[i] = PatternByte(sequence, i);
        uint8_t error = 0;
        const bool queued = manager.QueueMessage(hosts.a, 1, channel, message.data(), length, &error);
        // The send interval paces the hosts: poll until this message came, a quarter second at most.
        bool arrived = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
        while (queued && !arrived && std::chrono::steady_clock::now() < deadline)
        {
            buffer.assign(capacity + 64, 0xEE);
            int32_t host = -1;
            uint16_t connection = 0;
            uint8_t got = 0;
            uint32_t received = 0;
            uint8_t pollError = 0;
            const TransportEventKind kind =
                manager.PollEvent(&host, &connection, &got, buffer.data(), capacity, &received, &pollError);
            for (uint32_t i = capacity; i < capacity + 64; ++i)
                FUZZ_CHECK(buffer[i] == 0xEE);
            if (kind != kEventDataReceived)
                continue;
            FUZZ_CHECK(host == hosts.b && connection == 1 && got < 4);
            const uint8_t* bytes = buffer.data();
            std::vector<uint8_t> large;
            if (pollError == kTransportMessageTooLarge)
            {
                FUZZ_CHECK(received > capacity);
                // The same message, whole, with room for it.
                large.resize(received);
                uint32_t again = 0;
                pollError = 0;
                FUZZ_CHECK(manager.PollEvent(&host, &connection, &got, large.data(), received, &again, &pollError) ==
                           kEventDataReceived);
                FUZZ_CHECK(again == received);
                bytes = large.data();
            }
            FUZZ_CHECK(pollError == 0 && Whole(bytes, received));
            uint32_t number = 0;
            std::memcpy(&number, bytes, sizeof(number));
            arrived = number == sequence;
        }
        // Nothing is lost on loopback: a reliable message always comes.
        if (queued && channel < 3)
            FUZZ_CHECK(arrived);
    }
    return 0;
}
