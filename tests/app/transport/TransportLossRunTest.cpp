// Two managers, one host each, every channel kind at once over a link that
// loses a tenth of the datagrams and swaps neighbours: what each kind promises
// holds for ten thousand messages a channel.
#include "app/transport/TransportManager.h"
#include "platform/network/DatagramSocket.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#ifndef GANNET_LOSS_RUN_SECONDS
#define GANNET_LOSS_RUN_SECONDS 240.0
#endif

namespace transport_loss_run_test
{
constexpr double kLossRate = 0.10;

// Drops datagrams and holds one back now and then to send it after the next.
class LossyReorderingSocket final : public DatagramSocket
{
public:
    LossyReorderingSocket(DatagramSocket* inner, uint32_t seed) : m_Inner(inner), m_Random(seed) {}
    int SendTo(const void* data, uint32_t size, const NetAddress& to) override
    {
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        if (chance(m_Random) < kLossRate)
            return int(size);
        if (!m_Held.empty())
        {
            const int sent = m_Inner->SendTo(data, size, to);
            m_Inner->SendTo(m_Held.data(), uint32_t(m_Held.size()), m_HeldTo);
            m_Held.clear();
            return sent;
        }
        if (chance(m_Random) < kLossRate)
        {
            const auto* bytes = static_cast<const uint8_t*>(data);
            m_Held.assign(bytes, bytes + size);
            m_HeldTo = to;
            return int(size);
        }
        return m_Inner->SendTo(data, size, to);
    }
    int ReceiveFrom(void* buffer, uint32_t capacity, NetAddress& from) override
    {
        return m_Inner->ReceiveFrom(buffer, capacity, from);
    }
    bool Wait(int timeoutMs) override { return m_Inner->Wait(timeoutMs); }
    NetAddress GetBoundAddress() const override { return m_Inner->GetBoundAddress(); }
    int LastError() const override { return m_Inner->LastError(); }

private:
    DatagramSocket* m_Inner;
    std::mt19937 m_Random;
    std::vector<uint8_t> m_Held;
    NetAddress m_HeldTo;
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The same promises over fewer messages where every step runs many times slower.
constexpr uint32_t kMessagesPerChannel = 1000;
#else
constexpr uint32_t kMessagesPerChannel = 10000;
#endif

uint32_t MessagesOf(int)
{
    return kMessagesPerChannel;
}
constexpr uint32_t kFragmentedSize = 1100;

// Index first, then bytes that depend on channel and index, so that a message
// put together from wrong pieces shows.
std::vector<uint8_t> MessageOf(uint8_t channel, uint32_t index)
{
    const uint32_t size = (channel == uint8_t(ChannelKind::ReliableFragmented) ||
                           channel == uint8_t(ChannelKind::UnreliableFragmented))
                              ? kFragmentedSize
                              : 24;
    std::vector<uint8_t> bytes(size);
    std::memcpy(bytes.data(), &index, sizeof(index));
    for (uint32_t i = sizeof(index); i < size; ++i)
        bytes[i] = uint8_t(index * 13 + i * 7 + channel);
    return bytes;
}
} // namespace transport_loss_run_test

using namespace transport_loss_run_test;

TEST(TransportLossRun, EveryChannelKindKeepsItsPromiseForThousandsOfMessagesUnderLossAndReordering)
{
    std::atomic<uint32_t> seed{11};
    TransportSocketWrapper wrapper;
    wrapper.context = &seed;
    wrapper.wrap = [](DatagramSocket* socket, void* context) -> DatagramSocket* {
        return new LossyReorderingSocket(socket, static_cast<std::atomic<uint32_t>*>(context)->fetch_add(1));
    };
    wrapper.release = [](DatagramSocket* wrapped, void*) { delete static_cast<LossyReorderingSocket*>(wrapped); };
    SetTransportSocketWrapper(wrapper);

    TransportOptions options;
    options.firstValue = 5;
    options.receivePoolSize = 1024;
    options.sendPoolSize = 1024;
    ConnectionProfile profile;
    for (int kind = 0; kind < kChannelKindCount; ++kind)
        profile.AddChannel(uint8_t(kind));
    profile.FragmentPayload = 500;
    // A lossy link must not be taken for a silent one, nor its random tenth
    // lost for congestion (which would stretch the send interval).
    profile.SilenceLimit = 20000;
    profile.PeerLossLimit = 25;
    // A connection sends one datagram a tick and a reliable window holds 32
    // messages until their acks come: at the default 10 ms tick and 33 ms ack
    // spacing the run would spend two minutes waiting for its ticks. The
    // shortest tick and quick acks leave the same work over the same link.
    profile.TickLength = 1;
    profile.AckSpacing = 5;
    // One connection a kind: each has its own reliable window.
    HostLayout layout(profile, kChannelKindCount);
    layout.poolSizeA = 4096;
    layout.poolSizeB = 4096;

    LogCapture log;
    TransportManager sender(options);
    TransportManager receiver(options);
    const int32_t from = sender.OpenHost(layout, "127.0.0.1", 0);
    const int32_t to = receiver.OpenHost(layout, "127.0.0.1", 0);
    SetTransportSocketWrapper(TransportSocketWrapper());
    ASSERT_GE(from, 0);
    ASSERT_GE(to, 0);
    ASSERT_TRUE(WaitUntil([&] { return receiver.GetHostPhase(to) == kHostActive; },
                          [&] { receiver.PollEvent(nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr); }, 10.0));
    uint8_t error = 0;
    for (int kind = 0; kind < kChannelKindCount; ++kind)
        ASSERT_EQ(sender.ConnectTo(from, "127.0.0.1", receiver.GetHostPort(to), 0, &error), kind + 1);

    int senderOpen = 0;
    int receiverOpen = 0;
    std::vector<uint8_t> buffer(4096);
    auto drainSender = [&] {
        for (;;)
        {
            uint16_t connection = 0;
            uint8_t channel = 0;
            uint32_t size = 0;
            uint8_t pollError = 0;
            const TransportEventKind kind = sender.PollEvent(nullptr, &connection, &channel, buffer.data(),
                                                             uint32_t(buffer.size()), &size, &pollError);
            if (kind == kEventNone)
                return;
            senderOpen += kind == kEventConnectionOpened;
        }
    };

    std::vector<uint32_t> next(kChannelKindCount, 0);
    std::vector<std::vector<uint32_t>> got(kChannelKindCount);
    std::vector<bool> whole(kChannelKindCount, true);
    std::vector<uint8_t> closed;
    auto drainReceiver = [&] {
        for (;;)
        {
            uint16_t connection = 0;
            uint8_t channel = 0;
            uint32_t size = 0;
            uint8_t pollError = 0;
            const TransportEventKind kind = receiver.PollEvent(nullptr, &connection, &channel, buffer.data(),
                                                               uint32_t(buffer.size()), &size, &pollError);
            if (kind == kEventNone)
                return;
            receiverOpen += kind == kEventConnectionOpened;
            if (kind == kEventConnectionClosed)
                closed.push_back(pollError);
            if (kind != kEventDataReceived || channel >= kChannelKindCount || size < sizeof(uint32_t))
                continue;
            uint32_t index = 0;
            std::memcpy(&index, buffer.data(), sizeof(index));
            const std::vector<uint8_t> expected = MessageOf(channel, index);
            whole[channel] = whole[channel] && size == expected.size() &&
                             std::memcmp(buffer.data(), expected.data(), size) == 0;
            got[channel].push_back(index);
        }
    };
    ASSERT_TRUE(WaitUntil([&] { return senderOpen == kChannelKindCount && receiverOpen == kChannelKindCount; }, [&] {
        drainSender();
        drainReceiver();
    }, 20.0));

    // Reliable kinds deliver everything; the others are done once their last message went out.
    auto reliable = [](int kind) {
        return (GetChannelKindInfo(uint8_t(kind)).flags & kChannelReliable) != 0;
    };
    auto done = [&] {
        for (int kind = 0; kind < kChannelKindCount; ++kind)
        {
            if (next[kind] < MessagesOf(kind))
                return false;
            if (reliable(kind) && !(GetChannelKindInfo(uint8_t(kind)).flags & kChannelSequenced) &&
                got[kind].size() < MessagesOf(kind))
                return false;
        }
        return true;
    };
    const auto start = std::chrono::steady_clock::now();
    // Paced, so that no kind's flood overruns the pools the others use;
    // reliable kinds keep at most a window of messages on their way.
    auto sendSome = [&] {
        for (int kind = 0; kind < kChannelKindCount; ++kind)
        {
            const bool counted = reliable(kind) && !(GetChannelKindInfo(uint8_t(kind)).flags & kChannelSequenced);
            for (int burst = 0; burst < 32 && next[kind] < MessagesOf(kind) &&
                                (!counted || next[kind] - got[kind].size() < 512);
                 ++burst)
            {
                const std::vector<uint8_t> message = MessageOf(uint8_t(kind), next[kind]);
                uint8_t sendError = 0;
                if (!sender.QueueMessage(from, uint16_t(kind + 1), uint8_t(kind), message.data(),
                                         uint32_t(message.size()), &sendError))
                    break;
                ++next[kind];
            }
        }
        drainSender();
        drainReceiver();
    };
    const bool finished = WaitUntil(done, sendSome, GANNET_LOSS_RUN_SECONDS);
    // What is still on its way to the last datagrams.
    WaitUntil([] { return false; }, [&] { drainReceiver(); }, 0.5);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string progress;
    for (int kind = 0; kind < kChannelKindCount; ++kind)
        progress += " kind " + std::to_string(kind) + ": " + std::to_string(next[kind]) + " sent, " +
                    std::to_string(got[kind].size()) + " received;";
    ASSERT_TRUE(finished) << "after " << seconds << " s:" << progress;
    EXPECT_TRUE(closed.empty());

    for (int kind = 0; kind < kChannelKindCount; ++kind)
    {
        const uint8_t flags = GetChannelKindInfo(uint8_t(kind)).flags;
        const std::vector<uint32_t>& indices = got[kind];
        EXPECT_TRUE(whole[kind]) << "kind " << kind << ": a message arrived altered or in wrong pieces";
        const std::set<uint32_t> distinct(indices.begin(), indices.end());
        EXPECT_EQ(distinct.size(), indices.size()) << "kind " << kind << " delivered a message twice";
        bool forward = true;
        for (size_t i = 1; i < indices.size(); ++i)
            forward = forward && indices[i] > indices[i - 1];
        if ((flags & kChannelReliable) && !(flags & kChannelSequenced))
        {
            EXPECT_EQ(indices.size(), MessagesOf(kind)) << "kind " << kind;
        }
        if (flags & (kChannelSequenced | kChannelOrdered))
        {
            EXPECT_TRUE(forward) << "kind " << kind << " went back";
        }
        if (kind == int(ChannelKind::ReliableFragmented))
        {
            EXPECT_TRUE(forward) << "reliable fragmented messages keep their order";
        }
        if (kind == int(ChannelKind::ReliableSequenced))
        {
            EXPECT_FALSE(indices.empty());
        }
        // A tenth is lost: most unreliable messages still arrive.
        if (!(flags & kChannelReliable) && !(flags & kChannelSequenced) && !(flags & kChannelFragmented))
        {
            EXPECT_GT(indices.size(), MessagesOf(kind) / 2) << "kind " << kind;
        }
    }
    EXPECT_GT(got[int(ChannelKind::UnreliableFragmented)].size(), 0u);
    RecordProperty("seconds", std::to_string(seconds));
}
