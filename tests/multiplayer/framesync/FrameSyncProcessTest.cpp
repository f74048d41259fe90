/*
 * Runs a leader and two followers in three processes and checks that after each frame all of them
 * hold the same random, time and remote-input state. The group test starts its own binary once per
 * role, filtered to Child, and passes the role, port and output path in environment variables.
 * Each child steps a FrameSyncModule and writes one line of state per frame; the parent waits for
 * the children to end and compares their files line by line. The role variable also decides which
 * test skips: Child without it, the group test with it.
 */
#include "multiplayer/framesync/FrameSyncModule.h"

#include "app/TimeManager.h"
#include "app/remoteinput/RemoteInputSettings.h"
#include "app/transport/TransportConfig.h"
#include "app/transport/TransportManager.h"
#include "input/InputManager.h"
#include "math/Random.h"
#include "object/ManagerTable.h"
#include "object/serialize/BinaryWriter.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace
{

// Used on both sides: the number of steps in a child and the number of lines the parent expects.
constexpr int kProcessFrames = 30;
constexpr const char* kRoleVariable = "GANNET_FRAME_SYNC_ROLE";
constexpr const char* kPortVariable = "GANNET_FRAME_SYNC_PORT";
constexpr const char* kOutVariable = "GANNET_FRAME_SYNC_OUT";

// One line per frame: the random words, the time snapshot and the remote-input values as this node holds them.
std::string DescribeFrame(TimeManager& time, RemoteInputSettings& remote)
{
    std::ostringstream line;
    const RandomState& random = GetGlobalRandom();
    line << random.x << ' ' << random.y << ' ' << random.z << ' ' << random.w << " |";
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    {
        // The inner scope ends the writer and its cache before bytes is read below.
        ByteArrayBlockCache cache(bytes);
        BinaryWriter writer;
        writer.Init(&cache);
        time.WriteFrameState(writer.GetStream());
        writer.Finish();
    }
    // Two digits and the terminator fit. The zero padding keeps lines unambiguous: without it the
    // bytes 01 10 and 11 00 would both print as "110".
    char hex[4];
    for (uint8_t b : bytes)
    {
        std::snprintf(hex, sizeof hex, "%02x", b);
        line << hex;
    }
    std::vector<uint8_t> values(remote.GetValuesSize());
    remote.WriteValues(values.data());
    line << " |";
    for (uint8_t b : values)
    {
        std::snprintf(hex, sizeof hex, "%02x", b);
        line << hex;
    }
    return line.str();
}

// One node of the group, when the parent test started this process as one.
TEST(FrameSyncProcesses, Child)
{
    const char* role = std::getenv(kRoleVariable);
    if (!role)
        GTEST_SKIP() << "runs only as a node the group test starts";
    // The parent sets the three variables together, so a role implies that the port and the output
    // path are there too.
    const std::string port = std::getenv(kPortVariable);
    const std::string leaderAddress = "127.0.0.1:" + port;
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterAllTypes();
    GetTypeRegistry()->BuildIdTables();
    if (!FindTypeById(kRemoteInputSettingsClassId))
    {
        RegisterRemoteInputSettingsClass();
        GetTypeRegistry()->BuildIdTables();
    }
    InitManagerSlotTypes();
    auto make = [](int slot, int32_t id)
    {
        SceneObject* made = CreateObjectOfType(FindTypeById(id), 0, MemoryCategory::Default, 0);
        made->Reset();
        // Installs a manager only after its Reset, before the module is created and steps.
        SetManager(slot, static_cast<Manager*>(made));
        return made;
    };
    make(kInputManagerSlot, kInputManagerClassId);
    auto* time = static_cast<TimeManager*>(make(kTimeManagerSlot, kTimeManagerClassId));
    auto* remote = static_cast<RemoteInputSettings*>(make(kRemoteInputSettingsSlot, kRemoteInputSettingsClassId));
    remote->DefineEntry(String("Fed"), String(""), String(""), 0, kRemoteInputScriptFed);
    // Every process starts from its own values: followers must end up with the leader's.
    const bool leader = std::string(role) == "leader";
    GetGlobalRandom().Seed(uint32_t(getpid()));
    time->SetTimeScale(leader ? 1.0f : 0.5f);

    FrameSyncModule module;
    StringArray values;
    // A follower's role text is also its first argument, which is why the followers are called "0"
    // and "1".
    if (leader)
        for (const char* value : {"2", leaderAddress.c_str(), "-", "5000"})
            values.emplace_back(value);
    else
        for (const char* value : {role, leaderAddress.c_str(), "127.0.0.1:*", "20000"})
            values.emplace_back(value);
    ASSERT_TRUE(leader ? module.CreateLeader(values) : module.CreateFollower(values));
    std::ofstream out(std::getenv(kOutVariable));
    for (int frame = 0; frame < kProcessFrames; ++frame)
    {
        // Only the leader changes its state, and it does so before Step, so the followers can get
        // these values only through the module. Frame 0 sets the time scale to 1 and the axis to
        // 0, frame 29 sets them to 4.625 and 14.5, so the first and last lines must differ.
        if (leader)
        {
            GetGlobalRandom().Next();
            time->SetTimeScale(1.0f + 0.125f * float(frame));
            remote->FindEntry(String("Fed"))->axisValue = 0.5f * float(frame);
        }
        module.Step();
        // A detached follower no longer follows the leader, so the child stops here. The failed
        // test gives the process a nonzero exit status, which the parent checks.
        ASSERT_FALSE(!leader && module.IsDetached()) << "frame " << frame;
        // Written after Step, so that a follower's line shows what it received for this frame.
        out << DescribeFrame(*time, *remote) << '\n';
    }
    out.close();
    module.Shutdown();
    for (int slot : {int(kInputManagerSlot), int(kTimeManagerSlot), int(kRemoteInputSettingsSlot)})
    {
        SceneObject* manager = GetManager(slot);
        SetManager(slot, nullptr);
        DestroySceneObject(manager);
    }
    ShutdownObjectSystem();
}

// Asks for port 0 so that the system picks an unused one, and returns its number. The probe is
// local and gone before the leader opens that port.
uint16_t FreeLoopbackPort()
{
    TransportManager probe;
    ConnectionProfile profile;
    profile.AddChannel(3);
    HostLayout layout(profile, 1);
    return probe.GetHostPort(probe.OpenHost(layout, "127.0.0.1", 0));
}

TEST(FrameSyncProcesses, ALeaderAndTwoFollowersInThreeProcessesRunEveryFrameFromTheSameState)
{
    // The filter already limits a node to Child; this check also keeps a node run with a wider
    // filter from starting groups without end.
    if (std::getenv(kRoleVariable))
        GTEST_SKIP() << "a node does not start a group of its own";
    const std::string port = std::to_string(FreeLoopbackPort());
    const std::string folder = ::testing::TempDir();
    const std::string roles[] = {"leader", "0", "1"};
    std::vector<std::string> outputs;
    std::vector<pid_t> children;
    for (const std::string& role : roles)
    {
        // The process id keeps test runs at the same time apart, and the role keeps the three
        // nodes apart.
        outputs.push_back(folder + "frame_sync_" + std::to_string(getpid()) + "_" + role + ".txt");
        std::vector<std::string> variables = {std::string(kRoleVariable) + "=" + role,
                                              std::string(kPortVariable) + "=" + port,
                                              std::string(kOutVariable) + "=" + outputs.back()};
        std::vector<char*> environment;
        for (char** at = environ; *at; ++at)
            environment.push_back(*at);
        // The environment holds pointers into these strings, so variables must stay unchanged
        // until posix_spawn has returned.
        for (std::string& variable : variables)
            environment.push_back(variable.data());
        // posix_spawn gets no length for the array; the null entry ends it.
        environment.push_back(nullptr);
        // On Linux this path leads to the running binary, so the children are the same build as
        // the parent.
        std::string self = "/proc/self/exe";
        std::string filter = "--gtest_filter=FrameSyncProcesses.Child";
        char* arguments[] = {self.data(), filter.data(), nullptr};
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, arguments, environment.data()), 0);
        children.push_back(child);
    }
    // One deadline for the whole group: if the leader takes 100 seconds, 20 are left for the
    // followers.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (pid_t child : children)
    {
        int status = 0;
        // With WNOHANG waitpid returns 0 while the child still runs. Its process id or -1 ends the
        // loop.
        while (waitpid(child, &status, WNOHANG) == 0)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                kill(child, SIGKILL);
                // Reaps the killed child. Its status now says it ended by a signal, so the exit
                // check below fails as well.
                waitpid(child, &status, 0);
                ADD_FAILURE() << "a node did not end in time";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::vector<std::string>> frames(3);
    for (size_t i = 0; i < 3; ++i)
    {
        std::ifstream in(outputs[i]);
        for (std::string line; std::getline(in, line);)
            frames[i].push_back(line);
        // Removed before the comparisons, so a failed assertion leaves no files behind.
        std::remove(outputs[i].c_str());
    }
    // Three empty files would agree with each other, so the leader's line count is checked first.
    ASSERT_EQ(frames[0].size(), size_t(kProcessFrames));
    for (size_t i = 1; i < 3; ++i)
    {
        // Stops on a different length, because the loop below uses the leader's line count to
        // index the follower's lines.
        ASSERT_EQ(frames[i].size(), frames[0].size()) << "follower " << i - 1;
        for (size_t frame = 0; frame < frames[0].size(); ++frame)
            EXPECT_EQ(frames[i][frame], frames[0][frame]) << "follower " << i - 1 << ", frame " << frame;
    }
    // The frames differ from each other: the state really moved.
    EXPECT_NE(frames[0].front(), frames[0].back());
}

} // namespace
