/*
 * Runs pings through a NetworkManager against the loopback address and against targets that cannot
 * answer, then checks ResolveAddress. A request goes from StartPing into the manager's queue, and
 * repeated Update calls carry the queue forward one ping at a time. Requests are reference
 * counted: the test holds one reference from creation and the manager takes another, so either may
 * let go first.
 */
#include "multiplayer/NetworkManager.h"

#include "../network/peer/PeerTestSupport.h"
#include "core/memory/NewTagged.h"
#include "object/ManagerTable.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{

class PingRequestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        manager = NewTagged<NetworkManager>(MemoryCategory::Default, MemoryCategory::Default, 0);
        SetManager(kNetworkManagerSlot, manager);
    }
    void TearDown() override
    {
        // The slot is cleared first, so it does not point at a deleted manager.
        SetManager(kNetworkManagerSlot, nullptr);
        DeleteTagged(manager, MemoryCategory::Default);
    }
    bool UpdateUntil(const std::function<bool()>& done)
    {
        return PumpUntil({}, [&] {
            manager->Update();
            return done();
        }, 10.0);
    }
    NetworkManager* manager = nullptr;
};

TEST_F(PingRequestTest, LoopbackAnswersAndQueuedPingsRunInOrder)
{
    PingRequest* first = NewPingRequest(String("127.0.0.1"));
    PingRequest* second = NewPingRequest(String("127.0.0.1"));
    EXPECT_EQ(first->GetTime(), -1);
    EXPECT_FALSE(first->IsDone());
    EXPECT_EQ(first->GetReferenceCount(), 1);
    manager->StartPing(first);
    EXPECT_EQ(first->GetReferenceCount(), 2) << "the manager's reference, kept until the next ping starts";
    manager->StartPing(second);
    // The first ping may already be over here, so the queue holds the second one or nothing.
    EXPECT_LE(manager->GetPendingPings().size(), 1u) << "one ping at a time";
    ASSERT_TRUE(UpdateUntil([&] { return first->IsDone() && second->IsDone() && second->GetTime() >= 0; }));
    EXPECT_GE(first->GetTime(), 0);
    EXPECT_EQ(first->GetHost(), "127.0.0.1");
    EXPECT_TRUE(manager->GetPendingPings().empty());
    first->Release();
    second->Release();
}

TEST_F(PingRequestTest, APingThatFailsStaysNotDone)
{
    // The broadcast address: the echo cannot even be sent.
    PingRequest* request = NewPingRequest(String("255.255.255.255"));
    PingRequest* badText = NewPingRequest(String("not an address"));
    manager->StartPing(request);
    manager->StartPing(badText);
    // A failed ping does not become done, so waiting for IsDone would run into the time limit. An
    // empty queue and a resting thread show that both were tried.
    ASSERT_TRUE(UpdateUntil([&] { return manager->GetPendingPings().empty() && !manager->IsPingThreadRunning(); }));
    EXPECT_FALSE(request->IsDone());
    EXPECT_EQ(request->GetTime(), -1);
    EXPECT_FALSE(badText->IsDone());
    request->Release();
    badText->Release();
}

// The script may let go while the ping still runs, or after; the last one out frees it.
TEST_F(PingRequestTest, EitherSideMayReleaseLast)
{
    for (const bool scriptFirst : {true, false})
    {
        PingRequest* request = NewPingRequest(String("127.0.0.1"));
        manager->StartPing(request);
        // After this release the test must not touch the request, so the wait for its result sits
        // in the other branch.
        if (scriptFirst)
            request->Release();
        else
            ASSERT_TRUE(UpdateUntil([&] { return request->IsDone() && request->GetTime() >= 0; }));
        // Another ping makes the manager let go of the finished one.
        PingRequest* next = NewPingRequest(String("127.0.0.1"));
        manager->StartPing(next);
        ASSERT_TRUE(UpdateUntil([&] { return next->IsDone() && next->GetTime() >= 0; }));
        if (!scriptFirst)
            request->Release();
        next->Release();
    }
}

} // namespace

namespace
{

TEST(ResolveAddressTest, KnownAddressesStayAndTheirPortIsKept)
{
    SystemAddress known = SystemAddress::FromNet(MakeLoopbackAddress(1234));
    // The name is not looked up when the address is already set.
    EXPECT_TRUE(ResolveAddress(known, "not.resolved.test", "a test service"));
    EXPECT_EQ(known, SystemAddress::FromNet(MakeLoopbackAddress(1234)));

    SystemAddress unset;
    // An address of 0 marks it as still to be resolved. The lookup fills in the address alone and
    // leaves port 4321.
    unset.binaryAddress = 0;
    unset.port = 4321;
    ASSERT_TRUE(ResolveAddress(unset, "127.0.0.1", "a test service"));
    EXPECT_EQ(unset, SystemAddress::FromNet(MakeLoopbackAddress(4321)));
}

} // namespace
