#include "network/ScriptResponseReceiver.h"

#include "network/WebTransferState.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Stand-ins for managed objects: byte arrays and a script object whose
// methods answer as the test says.
struct FakeArray
{
    std::vector<uint8_t> bytes;
};

struct FakeScript
{
    // Indexed by the method number given to findOverride; a new script overrides every method.
    std::vector<bool> overridden = std::vector<bool>(ScriptReceiverCalls::kMethodCount, true);
    // 1 true, 0 false, -1 raises.
    int receiveAnswer = 1;
    int lengthAnswer = 0;
    bool progressAnswers = true;
    float progress = 0.5f;
    // Keeps the array's address beside the count, so a test can tell a reused buffer from new
    // arrays.
    std::vector<std::pair<FakeArray*, int32_t>> calls;
    std::vector<uint8_t> delivered;
    std::vector<uint32_t> lengths;
    int completions = 0;
    // Owns what newByteArray hands out, so the addresses in calls stay valid as long as the script
    // does, even while this vector grows.
    std::vector<std::unique_ptr<FakeArray>> arrays;
};

FakeScript* g_Script = nullptr;
// Plays the runtime's handle table. Erasing an entry makes objectOf return null, which is how a
// test lets the script object disappear.
std::map<ScriptHandle, ScriptObject*> g_Handles;
// Not reset between tests, so a handle value is not used twice.
ScriptHandle g_NextHandle = 1;

// Goes through void* because the fakes are unrelated to ScriptObject. The result serves as an
// address and is cast back before its contents are read.
ScriptObject* AsObject(void* p)
{
    return static_cast<ScriptObject*>(p);
}

void InstallFakes()
{
    ScriptReceiverCalls calls;
    calls.findOverride = [](ScriptObject*, int method)
    {
        // A filled pair means overridden. The address inside is a filler that the fake calls do
        // not look at.
        return g_Script->overridden[method] ? ManagedMethodPair{&g_Script->overridden, &g_Script->overridden}
                                            : ManagedMethodPair{};
    };
    calls.objectOf = [](ScriptHandle handle) -> ScriptObject*
    {
        auto found = g_Handles.find(handle);
        return found == g_Handles.end() ? nullptr : found->second;
    };
    calls.newByteArray = [](uint32_t length)
    {
        g_Script->arrays.push_back(std::make_unique<FakeArray>());
        g_Script->arrays.back()->bytes.resize(length);
        return AsObject(g_Script->arrays.back().get());
    };
    calls.byteArrayData = [](ScriptObject* array)
    { return reinterpret_cast<FakeArray*>(array)->bytes.data(); };
    calls.newStrongHandle = [](ScriptObject* object)
    {
        g_Handles[g_NextHandle] = object;
        return g_NextHandle++;
    };
    calls.freeHandle = [](ScriptHandle handle) { g_Handles.erase(handle); };
    calls.receiveData = [](const ManagedMethodPair&, ScriptObject*, ScriptObject* array, int32_t count)
    {
        auto* fake = reinterpret_cast<FakeArray*>(array);
        g_Script->calls.push_back({fake, count});
        // Copied during the call, because a preallocated buffer is filled again for the next
        // delivery. The count sets the end, as an array can be longer than the bytes it carries.
        g_Script->delivered.insert(g_Script->delivered.end(), fake->bytes.begin(),
                                   fake->bytes.begin() + count);
        return g_Script->receiveAnswer;
    };
    calls.receiveContentLength = [](const ManagedMethodPair&, ScriptObject*, uint32_t length)
    {
        g_Script->lengths.push_back(length);
        return g_Script->lengthAnswer;
    };
    calls.getProgress = [](const ManagedMethodPair&, ScriptObject*, float& progress)
    {
        // Written even when the call then answers false, so the receiver has to go by the return
        // value: 0.25 with a false answer must read as 0.
        progress = g_Script->progress;
        return g_Script->progressAnswers;
    };
    calls.completeContent = [](const ManagedMethodPair&, ScriptObject*) { ++g_Script->completions; };
    SetScriptReceiverCalls(calls);
}

class ScriptResponseReceiverTest : public ::testing::Test
{
protected:
    // The fake calls must be in place before newStrongHandle is used. Attach is left to the tests,
    // so they can prepare the script first.
    void SetUp() override
    {
        g_Script = &script;
        InstallFakes();
        receiver = NewWebHandler<ScriptResponseReceiver>();
        const ScriptHandle handle = GetScriptReceiverCalls().newStrongHandle(AsObject(&script));
        receiver->SetScriptHandle(handle);
    }
    // The receiver goes while the fake calls are still installed, and g_Script is cleared last
    // because several of them read it.
    void TearDown() override
    {
        receiver->Detach();
        receiver->Release();
        SetScriptReceiverCalls(ScriptReceiverCalls{});
        g_Handles.clear();
        g_Script = nullptr;
    }
    void Attach() { receiver->Attach(AsObject(&script)); }
    // Byte i is (i + seed) * 7 + 3 cut to 8 bits: 3, 10, 17 and so on for seed 0, repeating after
    // 256 bytes. Neighbours differ, so a lost or misplaced byte shows up in a comparison.
    static std::vector<uint8_t> Pattern(size_t n, uint32_t seed = 0)
    {
        std::vector<uint8_t> bytes(n);
        for (size_t i = 0; i < n; ++i)
            bytes[i] = uint8_t((i + seed) * 7 + 3);
        return bytes;
    }

    FakeScript script;
    ScriptResponseReceiver* receiver = nullptr;
};

// 5000 bytes leave in five deliveries of 1000 through the same buffer, all within one Pump.
TEST_F(ScriptResponseReceiverTest, PreallocatedBufferDeliversInItsLengthInOneFrame)
{
    Attach();
    FakeArray buffer;
    buffer.bytes.resize(1000);
    receiver->SetReceiveBuffer(AsObject(&buffer), 1000);
    const std::vector<uint8_t> bytes = Pattern(5000);
    ASSERT_EQ(receiver->ReceiveData(bytes.data(), bytes.size()), 5000u);
    EXPECT_TRUE(receiver->IsBusy());
    EXPECT_FALSE(receiver->Pump());
    ASSERT_EQ(script.calls.size(), 5u);
    for (const auto& [array, count] : script.calls)
    {
        EXPECT_EQ(array, &buffer);
        EXPECT_EQ(count, 1000);
    }
    EXPECT_EQ(script.delivered, bytes);
    EXPECT_EQ(receiver->GetReceivedCount(), 5000u);
    EXPECT_FALSE(receiver->IsBusy());
}

// Starting 2000 bytes before the end of the storage, 5000 bytes split into 2000 up to the end and
// 3000 from the start. The first array is made for all 5000 waiting bytes but carries 2000, so the
// script has to go by the count.
TEST_F(ScriptResponseReceiverTest, BytesAcrossTheStorageEndArriveInTwoArrays)
{
    Attach();
    ByteRing& ring = receiver->GetRing();
    ASSERT_EQ(ring.GetCapacity(), 65536u);
    ring.SetPositions(65536 - 2000);
    const std::vector<uint8_t> bytes = Pattern(5000);
    ASSERT_EQ(receiver->ReceiveData(bytes.data(), bytes.size()), 5000u);
    EXPECT_FALSE(receiver->Pump());
    ASSERT_EQ(script.calls.size(), 2u);
    EXPECT_EQ(script.calls[0].first->bytes.size(), 5000u);
    EXPECT_EQ(script.calls[0].second, 2000);
    EXPECT_EQ(script.calls[1].first->bytes.size(), 3000u);
    EXPECT_EQ(script.calls[1].second, 3000);
    EXPECT_EQ(script.delivered, bytes);
}

// The positions start 3000 below the 32-bit maximum and wrap in the first round. After 4 * 40000 =
// 160000 bytes the read position is 160000 - 3001 = 156999, far below the final bound. The
// capacity of 65536 divides 2^32, so the place in the storage carries on without a jump.
TEST_F(ScriptResponseReceiverTest, PositionsWrapPastTwoToThirtyTwo)
{
    Attach();
    receiver->GetRing().SetPositions(0xFFFFFFFFu - 3000);
    std::vector<uint8_t> all;
    for (uint32_t round = 0; round < 4; ++round)
    {
        const std::vector<uint8_t> bytes = Pattern(40000, round);
        all.insert(all.end(), bytes.begin(), bytes.end());
        ASSERT_EQ(receiver->ReceiveData(bytes.data(), bytes.size()), bytes.size());
        // Emptied after each round: two rounds make 80000 bytes, more than the ring holds, and
        // ReceiveData would wait for room that this same thread has to make.
        EXPECT_FALSE(receiver->Pump());
    }
    EXPECT_EQ(script.delivered, all);
    EXPECT_LT(receiver->GetRing().GetReadPosition(), 0x10000000u);
}

TEST_F(ScriptResponseReceiverTest, RefusalsStopTheTransfer)
{
    struct Case
    {
        const char* name;
        int receiveAnswer;
        int lengthAnswer;
    };
    const Case cases[] = {{"false", 0, 0}, {"raises", -1, 0}, {"length raises", 1, -1}};
    for (const Case& c : cases)
    {
        // A stopped receiver takes no more bytes, so each case needs a new one. The fixture's
        // steps are run by hand, TearDown first because SetUp has already run; the framework's own
        // TearDown then matches the last SetUp.
        TearDown();
        script = FakeScript();
        SetUp();
        Attach();
        script.receiveAnswer = c.receiveAnswer;
        script.lengthAnswer = c.lengthAnswer;
        receiver->ReceiveContentLength(10);
        const uint8_t bytes[10] = {};
        ASSERT_EQ(receiver->ReceiveData(bytes, 10), 10u) << c.name;
        EXPECT_TRUE(receiver->Pump()) << c.name;
        EXPECT_TRUE(receiver->IsStopped()) << c.name;
        EXPECT_FALSE(receiver->IsBusy()) << c.name;
        EXPECT_EQ(receiver->ReceiveData(bytes, 10), 0u) << c.name;
    }
}

// Bytes are still accepted and counted when the script has no method for them, so the transfer
// goes on.
TEST_F(ScriptResponseReceiverTest, NotOverriddenMethodsCountBytesAndReportNoProgress)
{
    std::fill(script.overridden.begin(), script.overridden.end(), false);
    Attach();
    const uint8_t bytes[300] = {};
    ASSERT_EQ(receiver->ReceiveData(bytes, 300), 300u);
    EXPECT_FALSE(receiver->Pump());
    EXPECT_TRUE(script.calls.empty());
    EXPECT_EQ(receiver->GetReceivedCount(), 300u);
    EXPECT_EQ(receiver->GetProgress(), 0.0f);
}

// Two lengths come in before one Pump, and the script sees just the later one, 250. The second
// Pump has nothing left to report.
TEST_F(ScriptResponseReceiverTest, LaterContentLengthReplacesAndProgressIsClamped)
{
    Attach();
    receiver->ReceiveContentLength(100);
    receiver->ReceiveContentLength(250);
    EXPECT_FALSE(receiver->Pump());
    EXPECT_EQ(script.lengths, std::vector<uint32_t>{250});
    EXPECT_FALSE(receiver->Pump());
    EXPECT_EQ(script.lengths.size(), 1u);

    script.progress = 1.5f;
    EXPECT_EQ(receiver->GetProgress(), 1.0f);
    script.progress = -0.5f;
    EXPECT_EQ(receiver->GetProgress(), 0.0f);
    script.progress = 0.25f;
    EXPECT_EQ(receiver->GetProgress(), 0.25f);
    script.progressAnswers = false;
    EXPECT_EQ(receiver->GetProgress(), 0.0f);
}

TEST_F(ScriptResponseReceiverTest, CompletionRunsThenThePumpDropsTheHandler)
{
    Attach();
    receiver->OnCompleted();
    // Reached the script straight from OnCompleted, with no Pump in between.
    EXPECT_EQ(script.completions, 1);
    EXPECT_TRUE(receiver->Pump());
}

TEST_F(ScriptResponseReceiverTest, AttachToNullObjectWarnsAndDetaches)
{
    LogCapture log;
    receiver->Attach(nullptr);
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].line, kScriptReceiverNullObjectLine);
    EXPECT_EQ(log.Records()[0].mode, kScriptReceiverNullObjectMode);
    EXPECT_TRUE(receiver->IsStopped());
    EXPECT_EQ(receiver->GetListNode(), nullptr);
}

TEST_F(ScriptResponseReceiverTest, DetachLeavesThePumpListAndForgetsTheMethods)
{
    // The count belongs to shared state, so it is compared with its value before Attach.
    const uint32_t before = GetWebTransferState().handlerCount;
    Attach();
    EXPECT_EQ(GetWebTransferState().handlerCount, before + 1);
    receiver->Detach();
    EXPECT_EQ(GetWebTransferState().handlerCount, before);
    EXPECT_EQ(receiver->GetProgress(), 0.0f);
    EXPECT_TRUE(receiver->Pump());
    EXPECT_EQ(receiver->GetData(), nullptr);
    EXPECT_EQ(receiver->GetDataLength(), 0u);
}

TEST_F(ScriptResponseReceiverTest, GoneScriptObjectStopsTheHandler)
{
    Attach();
    const uint8_t bytes[10] = {};
    ASSERT_EQ(receiver->ReceiveData(bytes, 10), 10u);
    // The receiver keeps its handle, but objectOf now gives null for it, and the 10 waiting bytes
    // must no longer count as pending.
    g_Handles.erase(receiver->GetScriptHandle());
    EXPECT_TRUE(receiver->Pump());
    EXPECT_FALSE(receiver->IsBusy());
}

// 70000 bytes do not fit into 65536, so the writer fills the ring and waits with 4464 left, and
// nobody pumps. OnAbort must end that wait, and ReceiveData then returns the part it did store.
TEST_F(ScriptResponseReceiverTest, WriterWaitingOnAFullRingReturnsOnceStopped)
{
    Attach();
    const std::vector<uint8_t> bytes = Pattern(70000);
    size_t taken = 0;
    std::thread writer([&] { taken = receiver->ReceiveData(bytes.data(), bytes.size()); });
    // Aborting before the ring is full could give a smaller count than the one checked below.
    while (receiver->GetRing().GetHeld() < 65536)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    receiver->OnAbort();
    // Joined before taken is read, since the writer thread sets it.
    writer.join();
    EXPECT_EQ(taken, 65536u);
    EXPECT_FALSE(receiver->IsBusy());
}

} // namespace
