/*
 * Drives the frame-synchronisation module over real loopback UDP inside one process. A leader's
 * codec writes a numbered byte pattern in each step, the bytes travel to the followers, and their
 * codecs record what arrives, so a test can compare both ends. Since a step blocks while it waits
 * for other nodes, the nodes of a group step on threads of their own, which are joined before the
 * final checks. Some tests replace one side with a bare transport peer, to see the messages
 * themselves or to force a refusal or an early close. Time-outs are picked per node, so that the
 * one under test runs out first.
 */
#include "multiplayer/framesync/FrameSyncModule.h"

#include "app/FeatureSettingsManager.h"
#include "app/FrameHooks.h"
#include "app/ModuleCallbacks.h"
#include "app/ShellServices.h"
#include "app/transport/TransportConfig.h"
#include "app/transport/TransportManager.h"
#include "app/transport/TransportMessage.h"
#include "app/transport/TransportPacket.h"
#include "core/containers/EventCallbackLists.h"
#include "core/memory/NewTagged.h"
#include "object/ManagerTable.h"
#include "object/types/TypeRegistry.h"
#include "platform/network/ImpairedSocket.h"
#include "platform/common/CommandLine.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

// A codec over a byte pattern of its own: the leader writes its frame number,
// the followers record what they read.
class CountingCodec final : public FrameStateCodec
{
public:
    // The size matters to Write alone; Read takes whatever length arrives, so a follower's codec
    // can keep the default of 16 while its leader sends 300.
    explicit CountingCodec(uint32_t size = 16) : m_Size(size) {}
    // Byte i of frame n is n + i cut to 8 bits, with n counted from 0. The first byte therefore
    // names the frame, and the last one shows that the whole state arrived.
    void Write(DynamicArray<uint8_t>& bytes) override
    {
        bytes.ResizeUninitialized(m_Size);
        for (uint32_t i = 0; i < m_Size; ++i)
            bytes[i] = uint8_t(m_Frame + i);
        ++m_Frame;
    }
    // Runs on the thread that steps the follower, while the test thread may call Frames(), hence
    // the lock. Each call adds one entry, so the number of entries is the number of states read.
    void Read(const uint8_t* bytes, uint32_t size) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Read.emplace_back(bytes, bytes + size);
    }
    // Returns a copy made under the lock, so the caller can index it freely while a follower is
    // still stepping.
    std::vector<std::vector<uint8_t>> Frames()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Read;
    }

private:
    uint32_t m_Size;
    // Counts the calls to Write and has no lock: it must be touched only from the thread that
    // steps the leader.
    uint32_t m_Frame = 0;
    std::mutex m_Lock;
    std::vector<std::vector<uint8_t>> m_Read;
};

// Builds the values of a role option, which count by position. A leader takes the follower count,
// its own address, a third value and the time-out in milliseconds; a follower takes its group
// index, the leader's address, its own address and the time-out.
StringArray Values(std::initializer_list<const char*> texts)
{
    StringArray values;
    for (const char* text : texts)
        values.emplace_back(text);
    return values;
}

// A free loopback UDP port for a node's host.
uint16_t FreePort()
{
    TransportManager probe;
    ConnectionProfile profile;
    profile.AddChannel(3);
    HostLayout layout(profile, 1);
    // Port 0 lets the system choose. The number is read back while the probe still lives, as the
    // probe is destroyed on return and the port is meant for another host.
    const int32_t host = probe.OpenHost(layout, "127.0.0.1", 0);
    return probe.GetHostPort(host);
}

std::string Loopback(uint16_t port)
{
    return "127.0.0.1:" + std::to_string(port);
}

// The host starts after the last slash, and a star as port reads as 0. Refused are a missing or
// empty port, a missing host, a host name, a letter among the digits, a port above 65535 such as
// 70000, and texts that are too long, such as the 17-character host.
TEST(FrameSyncAddress, ParseNodeAddressReadsHostAndPortOrRefusesWithAnError)
{
    struct Case
    {
        const char* text;
        bool parses;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"udp://10.0.0.5:7000", true, "10.0.0.5", 7000},
        {"*:7000", true, "*", 7000},
        {"10.0.0.5:*", true, "10.0.0.5", 0},
        {"a/b/127.0.0.1:9", true, "127.0.0.1", 9},
        {"10.0.0.5", false, "", 0},
        {"localhost:7000", false, "", 0},
        {"10.0.0.5:70a0", false, "", 0},
        {"10.0.0.5:", false, "", 0},
        {":7000", false, "", 0},
        {"1234567890.123456:1", false, "", 0},
        {"1.2.3.4:12345678", false, "", 0},
        {"1.2.3.4:70000", false, "", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Opened anew for each case, because the checks below expect exactly one record for a
        // refused text and none for a parsed one.
        LogCapture log;
        // Both outputs start with values that no parsing case expects, so an output left unwritten
        // shows up. For a refused text the host must still hold this start value.
        char host[kFrameSyncHostTextSize] = "unchanged";
        uint16_t port = 1;
        EXPECT_EQ(ParseNodeAddress(c.text, host, port), c.parses);
        if (c.parses)
        {
            EXPECT_STREQ(host, c.host);
            EXPECT_EQ(port, c.port);
            EXPECT_TRUE(LogCapture::Records().empty());
        }
        else
        {
            ASSERT_EQ(LogCapture::Records().size(), 1u);
            EXPECT_EQ(LogCapture::Records()[0].line, kFrameSyncAddressLine);
            EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
            EXPECT_STREQ(host, "unchanged");
        }
    }
}

// Without a node the module still answers: it leads, is detached, has group index -1, ignores a
// new index and can be stepped.
TEST(FrameSyncModuleTest, WithoutARoleTheModuleLeadsItselfDetachedAndTooFewValuesBuildNoNode)
{
    FrameSyncModule module;
    EXPECT_TRUE(module.IsLeader());
    EXPECT_TRUE(module.IsDetached());
    EXPECT_EQ(module.GetGroupIndex(), -1);
    module.SetGroupIndex(4);
    EXPECT_EQ(module.GetGroupIndex(), -1);
    module.Step();

    LogCapture log;
    // One value is too few for a leader and two are too few for a follower. Each refusal logs one
    // record, which gives the two counted below, and leaves the module without a node.
    EXPECT_FALSE(module.CreateLeader(Values({"2"})));
    EXPECT_FALSE(module.CreateFollower(Values({"1", "127.0.0.1:1"})));
    EXPECT_EQ(module.GetNode(), nullptr);
    ASSERT_EQ(LogCapture::Records().size(), 2u);
    EXPECT_EQ(LogCapture::Records()[1].line, kFrameSyncOptionsLine);
}

TEST(FrameSyncModuleTest, ALeaderOptionWithTwoValuesTakesTheDefaultsAndTheLeaderNeverDetaches)
{
    FrameSyncModule module;
    ASSERT_TRUE(module.CreateLeader(Values({"0", "127.0.0.1:*"})));
    auto* leader = static_cast<FrameSyncLeader*>(module.GetNode());
    ASSERT_NE(leader, nullptr);
    EXPECT_TRUE(module.IsLeader());
    EXPECT_FALSE(module.IsDetached());
    EXPECT_EQ(module.GetGroupIndex(), -1);
    // Only the count and the address were given, so the time-out is the default of 1000 ms.
    EXPECT_EQ(leader->GetTimeout(), 1000);
    EXPECT_EQ(leader->GetLink()->GetTransport()->Options().packetBufferSize, 3500);
    EXPECT_EQ(leader->GetLink()->GetTransport()->Options().firstValue, 1u);
    EXPECT_GE(leader->GetLink()->GetHostId(), 0);
    // No followers: the first frame starts at once.
    module.Step();
    EXPECT_TRUE(leader->IsStarted());
    // With a node in place the index is stored, unlike in the module without a role, where the
    // same call changes nothing.
    module.SetGroupIndex(3);
    EXPECT_EQ(module.GetGroupIndex(), 3);

    // A follower whose host cannot open runs alone from the first frame.
    LogCapture log;
    // Creation succeeds even though the follower's own address cannot be parsed; the failure shows
    // as a detached node instead. The module now holds another node, so the leader pointer from
    // above must not be used any more.
    ASSERT_TRUE(module.CreateFollower(Values({"5", "127.0.0.1:1", "not-an-address"})));
    EXPECT_FALSE(module.IsLeader());
    EXPECT_TRUE(module.IsDetached());
    EXPECT_EQ(module.GetGroupIndex(), 5);
    module.Step();
    EXPECT_FALSE(static_cast<FrameSyncFollower*>(module.GetNode())->IsStarted());
}

// Lives outside the test because the hook that sets it is a lambda without captures.
bool s_Focused = false;

TEST(FrameSyncModuleTest, TheLeaderOptionWinsAndABuiltNodeLogsTheCommandLineAndTakesTheFocus)
{
    // Values stop at the next option; a count that is no number reads as 0.
    const char* arguments[] = {"player", "-follow", "1", "127.0.0.1:1", "127.0.0.1:*",
                               "-leader", "many", "127.0.0.1:*", "-no-window"};
    StoreCommandLine(int(std::size(arguments)), arguments);
    StartupHooks& hooks = GetStartupHooks();
    // The startup hooks are shared by the whole process, so the test keeps a copy and puts it back
    // at its end.
    const StartupHooks saved = hooks;
    s_Focused = false;
    hooks.setApplicationFocus = [](bool focused) { s_Focused = focused; };
    {
        PrintCapture printed;
        // The module lives inside this block together with the print capture, so the second half
        // of the test starts with a new module and no captured lines.
        FrameSyncModule module;
        module.Init();
        // Both options are on the command line, with -follow first, and the leader is still the
        // one built. Its count "many" reads as 0, which is why the single step below does not wait
        // for anyone.
        ASSERT_NE(module.GetNode(), nullptr);
        EXPECT_TRUE(module.IsLeader());
        module.Step();
        EXPECT_TRUE(static_cast<FrameSyncLeader*>(module.GetNode())->IsStarted()) << "no followers to wait for";
        // The flag was cleared before Init, so it can only have been set through the hook.
        EXPECT_TRUE(s_Focused);
        // The fixed line, then every argument.
        ASSERT_EQ(PrintCapture::Lines().size(), 1 + std::size(arguments));
        EXPECT_EQ(PrintCapture::Lines().back(), "-no-window\n");
    }
    // Without a role nothing is logged and the focus stays.
    s_Focused = false;
    // A count of 1 leaves only the program name, so neither role option is seen.
    StoreCommandLine(1, arguments);
    {
        PrintCapture printed;
        FrameSyncModule module;
        module.Init();
        EXPECT_EQ(module.GetNode(), nullptr);
        EXPECT_TRUE(PrintCapture::Lines().empty());
        EXPECT_FALSE(s_Focused);
    }
    hooks = saved;
}

// Leader and followers as modules of one process, each stepping on its own thread.
struct Group
{
    // Followers wait longer than the leader: a leader that times one out must not time out the rest.
    // The leader's time-out only bounds a wait for followers that do not
    // answer: generous, so that a slow (sanitized, loaded) run joins them all.
    explicit Group(int followers, int32_t timeoutMs = 30000, uint32_t stateSize = 16,
                   std::vector<int32_t> followerTimeouts = {})
    {
        // The order matters: the port comes first because every node's values contain it, then the
        // leader opens its host there, and only then are the followers built that connect to it.
        leaderPort = FreePort();
        const std::string count = std::to_string(followers);
        const std::string timeout = std::to_string(timeoutMs);
        leaderCodec = NewTagged<CountingCodec>(kFrameSyncCategory, stateSize);
        leader.CreateLeader(Values({count.c_str(), Loopback(leaderPort).c_str(), "-", timeout.c_str()}),
                            leaderCodec);
        // A follower without an entry in the list waits four times as long as the leader: with the
        // default of 30000 ms that is 120000 ms. With two followers, a leader time-out of 300 and
        // the list {3000}, the first gets 3000 and the second 1200.
        for (int i = 0; i < followers; ++i)
            AddFollower(i, size_t(i) < followerTimeouts.size() ? followerTimeouts[size_t(i)] : 4 * timeoutMs);
    }
    // The index is only the group index handed to the node. The place in the vectors follows from
    // the order of the calls, so a later lookup must use that place and not the index.
    void AddFollower(int index, int32_t timeoutMs)
    {
        const std::string group = std::to_string(index);
        const std::string timeout = std::to_string(timeoutMs);
        auto* codec = NewTagged<CountingCodec>(kFrameSyncCategory);
        codecs.push_back(codec);
        followers.push_back(std::make_unique<FrameSyncModule>());
        followers.back()->CreateFollower(
            Values({group.c_str(), Loopback(leaderPort).c_str(), "127.0.0.1:*", timeout.c_str()}), codec);
    }
    // The cast holds because AddFollower puts only modules with a follower node into the vector.
    // The argument is a place in the vector.
    FrameSyncFollower* Follower(size_t i) { return static_cast<FrameSyncFollower*>(followers[i]->GetNode()); }
    FrameSyncLeaderLink* LeaderLink() { return static_cast<FrameSyncLeaderLink*>(leader.GetNode()->GetLink()); }

    uint16_t leaderPort = 0;
    // Declared before the followers, so it is destroyed after them: members go in reverse order.
    FrameSyncModule leader;
    // The codec is handed to the node and is not deleted here; this pointer serves only to look at
    // it from a test.
    CountingCodec* leaderCodec = nullptr;
    std::vector<std::unique_ptr<FrameSyncModule>> followers;
    // One entry per AddFollower call, in the same order. Taking a module out of the followers
    // leaves its entry here, after which the places in the two vectors no longer match and the
    // leftover pointer must not be used.
    std::vector<CountingCodec*> codecs;
};

// Gives each node a thread because a leader's step waits for its followers and a follower's step
// waits for the leader; stepped in turn on one thread they would block each other. Returns when
// all have done the given number of steps, so the results can be read afterwards without a race.
void StepOnThreads(std::vector<FrameSyncModule*> nodes, int frames)
{
    std::vector<std::thread> threads;
    for (FrameSyncModule* node : nodes)
        threads.emplace_back(
            [node, frames]
            {
                for (int frame = 0; frame < frames; ++frame)
                    node->Step();
            });
    for (std::thread& thread : threads)
        thread.join();
}

TEST(FrameSyncGroupTest, EveryFollowerReadsEveryFrameOfTheLeaderInOrder)
{
    Group group(2);
    StepOnThreads({&group.leader, group.followers[0].get(), group.followers[1].get()}, 20);
    for (size_t f = 0; f < 2; ++f)
    {
        SCOPED_TRACE(f);
        const auto frames = group.codecs[f]->Frames();
        ASSERT_EQ(frames.size(), 20u);
        // Frame 19, the last one, must start with 19 and end with 34. A lost, doubled or swapped
        // frame would break the match between place and first byte.
        for (uint32_t frame = 0; frame < 20; ++frame)
        {
            ASSERT_EQ(frames[frame].size(), 16u);
            EXPECT_EQ(frames[frame][0], uint8_t(frame));
            EXPECT_EQ(frames[frame][15], uint8_t(frame + 15));
        }
        EXPECT_FALSE(group.Follower(f)->IsDetached());
        EXPECT_FALSE(group.followers[f]->IsLeader());
    }
    EXPECT_EQ(group.LeaderLink()->GetFollowers().size(), 2u);
    EXPECT_FALSE(group.leader.IsDetached());
}

TEST(FrameSyncGroupTest, LossAndReorderingSlowTheFramesButChangeNone)
{
    TransportSocketWrapper wrapper;
    // Called for the sockets opened while the wrapper is set. The seed is raised before use, so
    // the first socket gets 8 and the next 9: their losses differ from each other, but each
    // follows from a fixed seed.
    wrapper.wrap = [](DatagramSocket* socket, void*) -> DatagramSocket*
    {
        static uint32_t seed = 7;
        Impairment impairment;
        impairment.lossRate = 0.1;
        impairment.reorderRate = 0.2;
        impairment.maxDelayMs = 5;
        impairment.seed = ++seed;
        return NewTagged<ImpairedSocket>(MemoryCategory::Default, socket, impairment);
    };
    // Must undo exactly what wrap did, with the same type and the same memory category.
    wrapper.release = [](DatagramSocket* wrapped, void*)
    { DeleteTagged(static_cast<ImpairedSocket*>(wrapped), MemoryCategory::Default); };
    // Set before the group is built, since the nodes open their hosts in its constructor; a
    // wrapper set later would miss them.
    SetTransportSocketWrapper(wrapper);
    {
        // Time-outs of 60 s for the leader and 240 s for the followers leave room for resending,
        // so a lost datagram only costs time and does not drop a follower.
        Group group(2, 60000, 300);
        // The group's hosts are open by now, so the wrapper is taken away from whatever opens
        // next.
        SetTransportSocketWrapper(TransportSocketWrapper());
        StepOnThreads({&group.leader, group.followers[0].get(), group.followers[1].get()}, 15);
        for (size_t f = 0; f < 2; ++f)
        {
            SCOPED_TRACE(f);
            const auto frames = group.codecs[f]->Frames();
            ASSERT_EQ(frames.size(), 15u);
            for (uint32_t frame = 0; frame < 15; ++frame)
            {
                ASSERT_EQ(frames[frame].size(), 300u);
                EXPECT_EQ(frames[frame][0], uint8_t(frame));
                // The sum passes 255 and wraps: in frame 14 it is 313, which is stored as 57.
                EXPECT_EQ(frames[frame][299], uint8_t(frame + 299));
            }
            EXPECT_FALSE(group.Follower(f)->IsDetached());
        }
        EXPECT_EQ(group.LeaderLink()->GetFollowers().size(), 2u);
    }
    SetTransportSocketWrapper(TransportSocketWrapper());
}

TEST(FrameSyncGroupTest, AFollowerWhoseLeaderNeverStartsRunsAloneAfterItsTimeOut)
{
    LogCapture log;
    // The leader takes the connection but never steps, so it never starts the group.
    Group group(1, 30000, 16, {300});
    // The first step waits up to 300 ms for the start and then detaches; the second shows that a
    // detached follower still steps and returns.
    StepOnThreads({group.followers[0].get()}, 2);
    EXPECT_FALSE(group.Follower(0)->IsStarted());
    EXPECT_TRUE(group.Follower(0)->IsDetached());
    EXPECT_TRUE(group.codecs[0]->Frames().empty());
    bool timedOut = false;
    // Looks for the line among all records instead of counting them, as other messages may be
    // logged as well.
    for (const auto& record : LogCapture::Records())
        timedOut |= record.line == kFrameSyncStartTimeoutLine;
    EXPECT_TRUE(timedOut);
}

TEST(FrameSyncGroupTest, ALargerStateGrowsTheReceiveCapacityOnceAndArrivesWhole)
{
    Group group(1, 30000, 200);
    StepOnThreads({&group.leader, group.followers[0].get()}, 3);
    const auto frames = group.codecs[0]->Frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[2].size(), 200u);
    EXPECT_EQ(frames[2][199], uint8_t(2 + 199));
    auto* link = static_cast<FrameSyncFollowerLink*>(group.Follower(0)->GetLink());
    // The exact product shows a single growth from the size that arrived. Had each of the three
    // frames grown the buffer again, the capacity would be larger.
    EXPECT_EQ(link->GetReceiveCapacity(), int32_t(200 * kFrameSyncCapacityGrowth));
}

TEST(FrameSyncGroupTest, ASilentFollowerIsTimedOutAndTheOthersGoOn)
{
    LogCapture log;
    // The leader gives up on a silent follower after 300 ms. The two that go on wait 3000 ms, so
    // they outlast that pause, while the third waits only 300 ms and detaches soon once it is
    // stepped again.
    Group group(3, 300, 16, {3000, 3000, 300});
    // Frame 1 with every follower; then the third stops stepping.
    StepOnThreads({&group.leader, group.followers[0].get(), group.followers[1].get(), group.followers[2].get()},
                  1);
    // The third follower no longer steps and so acknowledges nothing. The leader waits out its
    // time-out, drops it and finishes the three frames with the other two.
    StepOnThreads({&group.leader, group.followers[0].get(), group.followers[1].get()}, 3);
    EXPECT_EQ(group.LeaderLink()->GetFollowers().size(), 2u);
    EXPECT_FALSE(group.leader.IsDetached());
    bool timedOut = false;
    for (const auto& record : LogCapture::Records())
        timedOut |= record.line == kFrameSyncAckTimeoutLine;
    EXPECT_TRUE(timedOut);
    // One frame from the first round and three from the second: dropping the third follower cost
    // the others no state.
    EXPECT_EQ(group.codecs[0]->Frames().size(), 4u);
    // The silent one gets nothing after the frame it missed: it times out and runs alone for good.
    for (int frame = 0; frame < 3 && !group.Follower(2)->IsDetached(); ++frame)
        group.followers[2]->Step();
    EXPECT_TRUE(group.Follower(2)->IsDetached());
    EXPECT_TRUE(group.followers[2]->IsDetached());
    // It read the first frame and may find one more state, sent before the leader dropped it;
    // hence a limit and not an exact number.
    EXPECT_LE(group.codecs[2]->Frames().size(), 2u);
    // A detached follower reads no more states, so the number must stay the same over a further
    // step.
    const size_t read = group.codecs[2]->Frames().size();
    group.followers[2]->Step();
    EXPECT_EQ(group.codecs[2]->Frames().size(), read);
}

// A bare peer on the frame-synchronisation channels.
struct RawPeer
{
    RawPeer()
    {
        ConnectionProfile profile;
        // Matches the packetBufferSize of 3500 that Options() sets for the transport.
        profile.MaxDatagramSize = 3500;
        profile.FragmentPayload = 3000;
        profile.SilenceLimit = kFrameSyncSilenceLimit;
        profile.WideAcks = 1;
        profile.TickLength = 1;
        // Channels are numbered in the order they are added: 0 carries the start, 1 the
        // acknowledgements and 2 the state. Changing this order would put messages on the wrong
        // channel.
        for (uint8_t kind : {3, 3, 4})
            profile.AddChannel(kind);
        // Room for one connection only. The test of the refused follower needs this limit, as a
        // second peer must find the place taken.
        HostLayout layout(profile, 1);
        host = transport.OpenHost(layout, "127.0.0.1", 0);
    }
    // Takes one event and returns its kind. The data is replaced only when a message arrived and
    // is otherwise left as it was; the channel is written on each call that asks for it. The
    // buffer holds messages of up to 64 bytes.
    uint8_t Poll(std::vector<uint8_t>* data = nullptr, uint8_t* channel = nullptr)
    {
        uint16_t from = 0;
        uint8_t on = 0, error = 0;
        uint32_t size = 0;
        uint8_t buffer[64];
        const uint8_t kind = transport.PollHostEvent(host, &from, &on, buffer, sizeof buffer, &size, &error);
        if (kind == kEventDataReceived && data)
            data->assign(buffer, buffer + size);
        if (channel)
            *channel = on;
        return kind;
    }
    // Static because the initialiser of the transport member calls it, before the constructor's
    // body opens the host on that transport.
    static TransportOptions Options()
    {
        TransportOptions options;
        options.packetBufferSize = 3500;
        return options;
    }
    TransportManager transport{Options()};
    int32_t host = -1;
    uint16_t connection = 0;
};

TEST(FrameSyncGroupTest, AClosedConnectionEndsTheWaitAndALateFollowerStaysInItsFirstFrame)
{
    LogCapture log;
    Group group(2, 300, 16, {3000});
    // The leader still expects two followers. Removing the second module leaves a place open,
    // which the raw peer takes.
    group.followers.pop_back();
    RawPeer leaving;
    uint8_t error = 0;
    // Both nodes step before the peer connects, because the first step is where the leader gathers
    // its group and the follower waits for the start.
    std::thread first([&] { group.followers[0]->Step(); });
    std::thread stepping([&] { group.leader.Step(); });
    // The peer joins and leaves before the group is complete: the leader starts with what it has.
    leaving.connection = leaving.transport.ConnectTo(leaving.host, "127.0.0.1", group.leaderPort, 0, &error);
    ASSERT_TRUE(WaitUntil([&] { return leaving.Poll() == kEventConnectionOpened; }, [] {}, 10.0));
    // The peer has seen the connection open on its own side; the pause gives the leader time to
    // see it too before it is closed again.
    SleepSeconds(0.05);
    leaving.transport.CloseConnection(leaving.host, leaving.connection, &error);
    stepping.join();
    first.join();
    EXPECT_TRUE(static_cast<FrameSyncLeader*>(group.leader.GetNode())->IsStarted());
    // The raw peer took part in the count but is gone, so the group goes on with one follower.
    EXPECT_EQ(group.codecs[0]->Frames().size(), 1u);
    // The closed one left at the first acknowledgement time-out (or on its close), the other stays.
    EXPECT_EQ(group.LeaderLink()->GetFollowers().size(), 1u);

    // A follower that connects after the start never hears it (its time-out,
    // which also bounds the wait for the start, outlasts the frames below).
    group.AddFollower(2, 3000);
    // Written by the late thread and read by this one while it runs, so it must be atomic.
    std::atomic<bool> returned{false};
    std::thread late(
        [&]
        {
            group.followers[1]->Step();
            returned = true;
        });
    StepOnThreads({&group.leader, group.followers[0].get()}, 3);
    SleepSeconds(0.2);
    // The leader has finished three more frames by now, so a follower that had been let in would
    // have returned from its first step.
    EXPECT_FALSE(returned.load());
    EXPECT_FALSE(group.Follower(1)->IsStarted());
    // Released by hand (the leader's steps took its connection event): the start to every id
    // the leader may have given it; then no state comes, and it detaches.
    TransportManager* transport = group.leader.GetNode()->GetLink()->GetTransport();
    const int32_t host = group.leader.GetNode()->GetLink()->GetHostId();
    const uint8_t start = kFrameSyncStartByte;
    // The second function runs between the checks, so the start is queued for both ids about every
    // 50 ms until the step returns, for at most 20 s.
    EXPECT_TRUE(WaitUntil([&] { return returned.load(); },
                          [&]
                          {
                              for (uint16_t connection = 1; connection <= 2; ++connection)
                                  transport->QueueMessage(host, connection, kFrameSyncStartChannel, &start, 1,
                                                          &error);
                              SleepSeconds(0.05);
                          },
                          20.0));
    late.join();
    EXPECT_TRUE(group.Follower(1)->IsDetached());
}

TEST(FrameSyncGroupTest, AFollowerRefusedBeforeTheStartConnectsAgainWhileItsTimeOutLasts)
{
    LogCapture log;
    // A stand-in leader with room for one connection, taken by another peer at first.
    RawPeer leader;
    RawPeer occupier;
    uint8_t error = 0;
    const uint16_t leaderPort = leader.transport.GetHostPort(leader.host);
    occupier.connection = occupier.transport.ConnectTo(occupier.host, "127.0.0.1", leaderPort, 0, &error);
    ASSERT_NE(occupier.connection, 0);
    ASSERT_TRUE(WaitUntil([&] { return occupier.Poll() == kEventConnectionOpened; }, [] {}, 10.0));
    // Takes the occupier's event off the leader's queue, so that the next opened connection seen
    // there is the follower's.
    ASSERT_TRUE(WaitUntil([&] { return leader.Poll() == kEventConnectionOpened; }, [] {}, 10.0));

    FrameSyncModule follower;
    auto* codec = NewTagged<CountingCodec>(kFrameSyncCategory);
    // The time-out of 10000 ms has to cover the half second in which the leader is full as well as
    // the new attempt after it.
    ASSERT_TRUE(follower.CreateFollower(
        Values({"0", Loopback(leaderPort).c_str(), "127.0.0.1:*", "10000"}), codec));
    std::thread stepping([&] { follower.Step(); });
    // The full leader refuses it (within milliseconds) before the place frees up.
    SleepSeconds(0.5);
    occupier.transport.CloseConnection(occupier.host, occupier.connection, &error);
    // 0 means that nobody has joined yet. The polling below drops other events, such as the
    // occupier's close, and keeps only the id of the newly opened connection.
    uint16_t joined = 0;
    ASSERT_TRUE(WaitUntil([&] { return joined != 0; },
                          [&]
                          {
                              uint16_t from = 0;
                              uint8_t channel = 0;
                              uint32_t size = 0;
                              uint8_t buffer[8];
                              if (leader.transport.PollHostEvent(leader.host, &from, &channel, buffer, sizeof buffer,
                                                                 &size, &error) == kEventConnectionOpened)
                                  joined = from;
                          },
                          10.0));
    const uint8_t start = kFrameSyncStartByte;
    const uint8_t state[4] = {9, 8, 7, 6};
    // The start and one state are what the follower's single step waits for; both must be queued
    // before the thread is joined, or the join would last until the follower's time-out.
    leader.transport.QueueMessage(leader.host, joined, kFrameSyncStartChannel, &start, 1, &error);
    leader.transport.QueueMessage(leader.host, joined, kFrameSyncStateChannel, state, sizeof state, &error);
    stepping.join();
    auto* node = static_cast<FrameSyncFollower*>(follower.GetNode());
    EXPECT_TRUE(node->IsStarted());
    EXPECT_FALSE(node->IsDetached());
    ASSERT_EQ(codec->Frames().size(), 1u);
    EXPECT_EQ(codec->Frames()[0], (std::vector<uint8_t>{9, 8, 7, 6}));
    bool refused = false;
    // A refused connection is logged under the same line as a start time-out, so this line may
    // appear although the follower started in the end.
    for (const auto& record : LogCapture::Records())
        refused |= record.line == kFrameSyncStartTimeoutLine;
    EXPECT_TRUE(refused) << "the first connect was refused";
}

TEST(FrameSyncWireTest, TheLeaderSendsTheStartAndTheStateAndCountsAnAcknowledgement)
{
    const uint16_t port = FreePort();
    FrameSyncModule leader;
    auto* codec = NewTagged<CountingCodec>(kFrameSyncCategory, 5);
    ASSERT_TRUE(leader.CreateLeader(Values({"1", Loopback(port).c_str(), "-", "2000"}), codec));
    // The leader steps on its own thread because its first step waits for the follower that this
    // thread plays.
    std::thread stepping(
        [&]
        {
            leader.Step();
            leader.Step();
        });
    // A raw follower: the same channels, one connection.
    RawPeer peer;
    TransportManager& raw = peer.transport;
    const int32_t host = peer.host;
    uint8_t error = 0;
    const uint16_t connection = raw.ConnectTo(host, "127.0.0.1", port, 0, &error);
    ASSERT_NE(connection, 0);
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> received;
    // Keeps each message with its channel, in order of arrival, and drops other events, such as
    // the opening of the connection.
    auto receive = [&]
    {
        uint16_t from = 0;
        uint8_t channel = 0;
        uint32_t size = 0;
        uint8_t buffer[64];
        if (raw.PollHostEvent(host, &from, &channel, buffer, sizeof buffer, &size, &error) == kEventDataReceived)
            received.push_back({channel, std::vector<uint8_t>(buffer, buffer + size)});
    };
    ASSERT_TRUE(WaitUntil([&] { return received.size() == 2; }, receive, 10.0));
    // The start comes first, as the single byte 0x53 on channel 0; the five bytes of frame 0
    // follow on channel 2.
    EXPECT_EQ(received[0], (std::pair<uint8_t, std::vector<uint8_t>>{0, {0x53}}));
    EXPECT_EQ(received[1], (std::pair<uint8_t, std::vector<uint8_t>>{2, {0, 1, 2, 3, 4}}));
    const uint8_t acknowledge = 0x01;
    // Without this byte on channel 1 the leader would wait out its 2000 ms and drop the follower,
    // and the next state would not come.
    raw.QueueMessage(host, connection, 1, &acknowledge, 1, &error);
    // Acknowledged in time: the second frame's state follows while the group still holds the follower.
    ASSERT_TRUE(WaitUntil([&] { return received.size() == 3; }, receive, 10.0));
    EXPECT_EQ(received[2], (std::pair<uint8_t, std::vector<uint8_t>>{2, {1, 2, 3, 4, 5}}));
    raw.QueueMessage(host, connection, 1, &acknowledge, 1, &error);
    stepping.join();
    EXPECT_EQ(static_cast<FrameSyncLeaderLink*>(leader.GetNode()->GetLink())->GetFollowers().size(), 1u);
}

TEST(FrameSyncModuleTest, TheModuleComesWithTheSwitchAndLeavesTheSlotEmptyWhenDestroyed)
{
    // Starts from a fresh object system, so the class registered here meets no earlier
    // registrations. The id tables are built after the registration because the lookup by id below
    // needs them.
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterClass<FeatureSettingsManager>({kFeatureSettingsManagerClassId, "FeatureSettingsManager"});
    GetTypeRegistry()->BuildIdTables();
    auto* features = static_cast<FeatureSettingsManager*>(
        CreateObjectOfType(FindTypeById(kFeatureSettingsManagerClassId), 0, MemoryCategory::Default, 0));
    // Has to be in its slot before the initialised list runs, as the switch is set on this
    // manager.
    SetManager(kFeatureSettingsSlot, features);
    const char* arguments[] = {"player"};
    // Replaces the options that earlier tests stored; with one of them the module would build a
    // node.
    StoreCommandLine(1, arguments);
    RegisterModule_FrameSync();
    GetModuleCallbacks()->createInterfaces.Invoke();

    // The same list is invoked twice: with the switch at 0 no module appears, with it at 1 the
    // module and its step hook are both in place.
    features->SetSwitchByte(kSwitchRemoteInput, 0);
    GetEventCallbackLists().lists[kCoreInitialisedList].Invoke();
    EXPECT_EQ(GetNetworkModule(), nullptr);
    features->SetSwitchByte(kSwitchRemoteInput, 1);
    GetEventCallbackLists().lists[kCoreInitialisedList].Invoke();
    ASSERT_NE(GetNetworkModule(), nullptr);
    EXPECT_EQ(GetFrameHook(kFrameSyncStepHookSlot), &RunFrameSyncStep);
    EXPECT_TRUE(GetNetworkModule()->IsLeader());
    EXPECT_TRUE(GetNetworkModule()->IsDetached());
    EXPECT_EQ(GetFrameSyncModule()->GetNode(), nullptr);
    // The way down follows the way up: the quitting list first, then the interfaces, after which
    // the module slot and the hook slot must both be empty.
    GetEventCallbackLists().lists[kFrameSyncQuittingList].Invoke();
    GetModuleCallbacks()->destroyInterfaces.Invoke();
    EXPECT_EQ(GetNetworkModule(), nullptr);
    EXPECT_EQ(GetFrameHook(kFrameSyncStepHookSlot), nullptr);
    // The slot is cleared before the manager is destroyed, so the table does not keep a pointer to
    // a dead object.
    SetManager(kFeatureSettingsSlot, nullptr);
    DestroySceneObject(features);
    ShutdownObjectSystem();
}

} // namespace
