/*
 * Runs the transport thread and its handover queue against real loopback sockets. A host gets a
 * phase, goes in through PushHost and comes back through PopFinishedHost once the thread has dealt
 * with it; the HandOver helper wraps that exchange. Modes 0 and 1 serve hosts on a thread of their
 * own, while mode 2 works only inside Pass, on the caller's thread. UpdateRounds is the main
 * evidence: its growth between two reads shows whether timers, a queued-message notice or a
 * datagram caused the work. Time limits are chosen against the configured period, so changing one
 * means checking the other.
 */
#include "app/transport/HandoverQueue.h"
#include "app/transport/HostEngine.h"
#include "app/transport/TransportThread.h"
#include "platform/network/SocketLayer.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace
{
TransportOptions ThreadOptions(uint8_t mode, uint32_t periodMs)
{
    TransportOptions options;
    options.threadingMode = mode;
    options.firstValue = periodMs;
    options.receivePoolSize = 64;
    options.sendPoolSize = 256;
    return options;
}

// A host bound to an ephemeral loopback port with its engine.
struct ServedTestHost
{
    // The engine is built from the layout and the host's socket, so both are declared before it
    // and, as members are destroyed in reverse order, outlive it.
    HostLayout layout;
    TransportHost host;
    std::unique_ptr<HostEngine> engine;

    // Bound to the loopback address, or dual-stack to every address without a text.
    ServedTestHost(const TransportOptions& options, int32_t id, const char* bindText = "127.0.0.1")
        : layout(MakeProfile(), 2)
    {
        // Port 0 lets the system pick a free port, which Address reads back. The check is an
        // EXPECT because the ASSERT macros return from the function, which a constructor does not
        // permit.
        EXPECT_EQ(host.socket.Bind(bindText, 0), 0);
        engine = std::make_unique<HostEngine>(layout, &host.socket, options, id);
        host.engine = engine.get();
        host.hostId = id;
    }
    static ConnectionProfile MakeProfile()
    {
        ConnectionProfile profile;
        profile.AddChannel(0);
        return profile;
    }
    NetAddress Address() const { return MakeLoopbackAddress(host.socket.GetBoundAddress().port); }
};

// Hands the host over as the manager would and waits until the thread gives it back.
bool HandOver(TransportThread& thread, TransportHost& host, int32_t phase)
{
    // The phase tells the thread what to do with the host, so it must be stored before the pointer
    // becomes visible in the queue.
    StoreHostPhase(host, phase);
    if (!thread.PushHost(&host))
        return false;
    thread.Wake();
    TransportHost* back = nullptr;
    const bool returned = WaitUntil([&] { return back != nullptr; }, [&] { back = thread.PopFinishedHost(); }, 10.0);
    return returned && back == &host;
}
} // namespace

TEST(TransportHandoverQueue, PreallocatedNodesAreReusedAndOneMoreIsMadeWhenAllAreInUse)
{
    HandoverQueue queue(4);
    int values[6] = {};
    // Popped nodes have to go back into use: 12 pushes over three rounds still leave the count at
    // 4. The six pushes without a pop further down then grow it to 6.
    for (int round = 0; round < 3; ++round)
    {
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(queue.Push(&values[i]));
        EXPECT_FALSE(queue.HasSpareNode());
        EXPECT_EQ(queue.NodeCount(), 4u) << round;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(queue.Pop(), &values[i]);
        EXPECT_EQ(queue.Pop(), nullptr);
        EXPECT_EQ(queue.Count(), 0u);
    }
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(queue.Push(&values[i]));
    EXPECT_EQ(queue.NodeCount(), 6u);
    EXPECT_EQ(queue.Count(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(queue.Pop(), &values[i]);
}

TEST(TransportHandoverQueue, KeepsOrderBetweenTwoThreads)
{
    HandoverQueue queue(16);
    constexpr uintptr_t kValues = 200000;
    std::thread producer([&] {
        // Values start at 1 because Pop answers null for an empty queue, and a 0 cast to a pointer
        // would look the same.
        for (uintptr_t i = 1; i <= kValues; ++i)
            while (!queue.Push(reinterpret_cast<void*>(i)))
            {
            }
    });
    uintptr_t expected = 1;
    bool inOrder = true;
    while (expected <= kValues)
    {
        void* value = queue.Pop();
        if (!value)
            continue;
        // The result is gathered here and checked after the join. An ASSERT that left the test
        // early would destroy a joinable std::thread, which terminates the program.
        inOrder = inOrder && reinterpret_cast<uintptr_t>(value) == expected;
        ++expected;
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(queue.Pop(), nullptr);
}

TEST(TransportThread, StopEndsAThreadThatSleepsWithNothingToServe)
{
    TransportThread thread(ThreadOptions(0, 10));
    thread.Start();
    ASSERT_TRUE(WaitUntil([&] { return thread.IsRunning(); }, [] {}, 10.0));
    // Two periods pass here without a host, yet the round count must stay 0: rounds are not
    // counted while there is nothing to serve.
    SleepSeconds(0.02);
    thread.Stop();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.UpdateRounds(), 0u);
}

TEST(TransportThread, HostsJoinAndLeaveThroughTheQueuesAndOtherPhasesAreLoggedAndKept)
{
    TransportOptions options = ThreadOptions(0, 5);
    TransportThread thread(options);
    thread.Start();
    ServedTestHost first(options, 0);
    ServedTestHost second(options, 1);
    LogCapture log;
    // An active host in the queue is asking neither to join nor to leave. The thread has to log
    // its phase and not hand it back. No wake is needed at this push, since the one in HandOver
    // for the first host covers both entries.
    StoreHostPhase(second.host, kHostActive);
    ASSERT_TRUE(thread.PushHost(&second.host));
    // Handed back in order: once the first returns, the second was seen.
    ASSERT_TRUE(HandOver(thread, first.host, kHostJoining));
    EXPECT_EQ(thread.PopFinishedHost(), nullptr);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_NE(LogCapture::Records()[0].message.find("phase 3"), std::string::npos);

    StoreHostPhase(first.host, kHostActive);
    ASSERT_TRUE(HandOver(thread, first.host, kHostLeaving));
    // Leaving includes closing the socket, so a returned host cannot receive any more without a
    // new bind.
    EXPECT_FALSE(first.host.socket.IsOpen());
    thread.AllowSleep();
    thread.Stop();
    EXPECT_FALSE(first.host.IsServed());
}

TEST(TransportThread, WaitingVariantRunsTheUpdatePhasesOncePerPeriodWithoutTraffic)
{
    TransportOptions options = ThreadOptions(0, 10);
    TransportThread thread(options);
    ServedTestHost idle(options, 0);
    thread.Start();
    ASSERT_TRUE(HandOver(thread, idle.host, kHostJoining));
    const uint32_t before = thread.UpdateRounds();
    const auto start = std::chrono::steady_clock::now();
    SleepSeconds(0.3);
    const uint32_t rounds = thread.UpdateRounds() - before;
    // The elapsed time is measured because a sleep can overrun. For exactly 300 ms the upper bound
    // is 300 / 10 + 2 = 32 rounds; the lower bound of 3 leaves room for a slow machine.
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    thread.Stop();
    // At most one round per period (a busy loop would run thousands), and it does run.
    EXPECT_LE(double(rounds), elapsedMs / 10.0 + 2.0);
    EXPECT_GE(rounds, 3u);
}

TEST(TransportThread, WaitingVariantAnswersADatagramAtOnceAndNotAtTheNextPeriod)
{
    // The served host's timers run every 2 s; its answer to a connect request comes long before.
    TransportOptions served = ThreadOptions(0, 2000);
    TransportThread thread(served);
    ServedTestHost listener(served, 0);
    thread.Start();
    ASSERT_TRUE(HandOver(thread, listener.host, kHostJoining));
    // Read after the join, so that rounds run while the host was being taken in do not count.
    const uint32_t roundsAtStart = thread.UpdateRounds();

    TransportOptions local = ThreadOptions(2, 10);
    ServedTestHost caller(local, 1);
    const uint16_t id = caller.engine->BeginConnect(listener.Address());
    ASSERT_NE(id, 0);
    const auto start = std::chrono::steady_clock::now();
    // The caller's host is never pushed to the thread; this loop drives its engine by hand. The
    // limit of 1.5 s lies below the listener's 2 s period, so a connection made in time cannot
    // have waited for the listener's timers.
    const bool connected = WaitUntil(
        [&] { return caller.engine->Slot(id).state.load() == kStateConnectedUnreported; },
        [&] {
            int budget = 64;
            caller.engine->ReceivePhase(budget);
            caller.engine->UpdatePhase();
        },
        1.5);
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const uint32_t rounds = thread.UpdateRounds() - roundsAtStart;
    thread.Stop();
    ASSERT_TRUE(connected);
    EXPECT_LT(elapsedMs, 1500.0);
    // No update round in the whole exchange means the listener's answers went out from its receive
    // path.
    EXPECT_EQ(rounds, 0u);
}

TEST(TransportThread, WaitingVariantRunsTheUpdatePhasesAtOnceWhenMessagesAreQueued)
{
    // Timers every 5 s: only the notice can make the update phase run sooner.
    TransportOptions options = ThreadOptions(0, 5000);
    TransportThread thread(options);
    ServedTestHost idle(options, 0);
    thread.Start();
    ASSERT_TRUE(HandOver(thread, idle.host, kHostJoining));
    const uint32_t before = thread.UpdateRounds();
    thread.NotifyQueued();
    thread.NotifyQueued();
    // The 4 s limit is shorter than the 5 s period, so a round seen here comes from the notice.
    EXPECT_TRUE(WaitUntil([&] { return thread.UpdateRounds() != before; }, [] {}, 4.0));
    // Leaves time for surplus rounds to show up before the count is taken.
    SleepSeconds(0.1);
    // One round per notice the thread saw (both notices, or one for the two), not a busy loop.
    const uint32_t rounds = thread.UpdateRounds() - before;
    EXPECT_LE(rounds, 2u);
    thread.NotifyQueued();
    EXPECT_TRUE(WaitUntil([&] { return thread.UpdateRounds() - before > rounds; }, [] {}, 4.0))
        << "a later message sends a new notice";
    thread.Stop();
}

TEST(TransportThread, TickVariantConnectsAnIPv4HostToADualStackOne)
{
    TransportOptions options = ThreadOptions(1, 5);
    TransportThread thread(options);
    ServedTestHost a(options, 0);
    ServedTestHost b(options, 1, nullptr);
    ASSERT_EQ(b.host.socket.Family(), kAddressFamilyIPv6);
    // The connect starts while this thread is still the only one using the engine; the request
    // goes out once the host is served.
    const uint16_t id = a.engine->BeginConnect(b.Address());
    ASSERT_NE(id, 0);
    thread.Start();
    ASSERT_TRUE(HandOver(thread, a.host, kHostJoining));
    ASSERT_TRUE(HandOver(thread, b.host, kHostJoining));
    const bool connected = WaitUntil(
        [&] {
            // Nothing in this test moves the states on to reported, so both sides stay at this
            // value and the poll cannot miss it. Slot 1 is where the incoming connection lands in
            // b.
            return a.engine->Slot(id).state.load() == kStateConnectedUnreported &&
                   b.engine->Slot(1).state.load() == kStateConnectedUnreported;
        },
        [] {}, 10.0);
    EXPECT_TRUE(connected);
    EXPECT_GT(thread.UpdateRounds(), 0u);
    thread.Stop();
    // A dual-stack socket sees an IPv4 sender as an IPv6-mapped address, yet the stored peer must
    // compare equal to the plain IPv4 one. It is read after Stop, when the thread no longer
    // touches the engine.
    EXPECT_EQ(b.engine->Connection(1).peerAddress, a.Address());
}

TEST(TransportThread, ModeTwoRunsPassesOnlyWhenItsOwnerAsksAndSendsTheBroadcastPerInterval)
{
    TransportOptions options = ThreadOptions(2, 10);
    TransportThread thread(options);
    EXPECT_EQ(thread.Variant(), 2);
    EXPECT_FALSE(thread.IsRunning());

    UdpSocket receiver;
    ASSERT_EQ(receiver.Open(MakeLoopbackAddress(0)), 0);
    uint8_t packet[5] = {1, 2, 3, 4, 5};
    BroadcastSender sender;
    ASSERT_EQ(sender.socket.Open(MakeLoopbackAddress(0)), 0);
    sender.port = receiver.GetBoundAddress().port;
    sender.interval = 100000;
    // Puts the last send two intervals back, so the first pass finds the broadcast due. The second
    // pass follows well within the interval.
    sender.lastSend = GetTransportClock() - 200000;
    sender.packet = packet;
    sender.length = sizeof(packet);
    const uint32_t addresses[1] = {LoopbackAddress()};
    thread.SetBroadcastSender(&sender, addresses, 1);
    sender.state.store(kBroadcastRunning);

    ServedTestHost host(options, 0);
    StoreHostPhase(host.host, kHostJoining);
    ASSERT_TRUE(thread.PushHost(&host.host));
    // Pushing alone does nothing in this mode: the host comes back only after a pass.
    EXPECT_EQ(thread.PopFinishedHost(), nullptr);
    thread.Pass();
    EXPECT_EQ(thread.PopFinishedHost(), &host.host);
    EXPECT_EQ(thread.UpdateRounds(), 1u);
    thread.Pass(); // within the interval: nothing more sent

    uint8_t bytes[16];
    NetAddress from;
    ASSERT_TRUE(receiver.Wait(1000));
    EXPECT_EQ(receiver.ReceiveFrom(bytes, sizeof(bytes), from), 5);
    EXPECT_EQ(from, sender.socket.GetBoundAddress());
    // 0 means nothing is waiting, so the two passes sent one packet between them.
    EXPECT_EQ(receiver.ReceiveFrom(bytes, sizeof(bytes), from), 0);

    // The broadcast is made due again on purpose: if no packet arrives, the stop request held it
    // back and not the interval. The pass turns the request into idle, and the one after it must
    // stay silent too.
    sender.lastSend = GetTransportClock() - 200000;
    sender.state.store(kBroadcastStopRequested);
    thread.Pass();
    EXPECT_EQ(sender.state.load(), kBroadcastIdle);
    thread.Pass();
    EXPECT_FALSE(receiver.Wait(20));
}
