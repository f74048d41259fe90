/*
 * Checks that FrameStateCodec writes the random, input, time and remote-input state as bytes and
 * that reading them brings the same state back. The codec is given no managers: it works on the
 * global random state and on the managers in their slots, so the fixture installs those first and
 * clears them afterwards. Each test takes bytes from Written, passes them to Read, whole, extended
 * or cut short, and looks at the resulting state or the captured log.
 */
#include "multiplayer/framesync/FrameSyncNode.h"

#include "app/TimeManager.h"
#include "app/remoteinput/RemoteInputSettings.h"
#include "input/InputManager.h"
#include "math/Random.h"
#include "object/ManagerTable.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

class FrameStateCodecTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        GetTypeRegistry()->BuildIdTables();
        // Registers the class only if it is not there yet. The id tables are then rebuilt, since
        // Install looks the type up by id.
        if (!FindTypeById(kRemoteInputSettingsClassId))
        {
            RegisterRemoteInputSettingsClass();
            GetTypeRegistry()->BuildIdTables();
        }
        InitManagerSlotTypes();
        input = Install<InputManager>(kInputManagerSlot, kInputManagerClassId);
        time = Install<TimeManager>(kTimeManagerSlot, kTimeManagerClassId);
        remote = Install<RemoteInputSettings>(kRemoteInputSettingsSlot, kRemoteInputSettingsClassId);
        // The one entry makes exactly one remote value in the written state; the offsets and the
        // shortened size in the tests count on that.
        remote->DefineEntry(String("Fed"), String(""), String(""), 0, kRemoteInputScriptFed);
        // The global random state outlives the fixture, so TearDown puts this copy back.
        saved = GetGlobalRandom();
    }
    void TearDown() override
    {
        GetGlobalRandom() = saved;
        for (int slot : {int(kInputManagerSlot), int(kTimeManagerSlot), int(kRemoteInputSettingsSlot)})
            if (SceneObject* manager = GetManager(slot))
            {
                // The slot is emptied first so that it never points at a destroyed manager.
                SetManager(slot, nullptr);
                DestroySceneObject(manager);
            }
        ShutdownObjectSystem();
    }
    // The cast is unchecked, so T must be the class that classId stands for. The manager is reset
    // before the slot makes it visible.
    template <class T> T* Install(int slot, int32_t classId)
    {
        T* manager = static_cast<T*>(CreateObjectOfType(FindTypeById(classId), 0, MemoryCategory::Default, 0));
        manager->Reset();
        SetManager(slot, manager);
        return manager;
    }
    // Serialises the live state with a new codec each time, so two results differ only if the
    // state does.
    static std::vector<uint8_t> Written()
    {
        FrameStateCodec codec;
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        codec.Write(bytes);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }

    InputManager* input = nullptr;
    TimeManager* time = nullptr;
    RemoteInputSettings* remote = nullptr;
    RandomState saved{};
};

TEST_F(FrameStateCodecTest, RandomInputTimeAndRemoteValuesRoundTripByteForByte)
{
    GetGlobalRandom() = RandomState{1, 2, 3, 4};
    input->SetKeyState(7, true);
    input->SetMousePosition(10, 20);
    remote->FindEntry(String("Fed"))->axisValue = 0.25f;
    const std::vector<uint8_t> leader = Written();
    uint32_t first;
    std::memcpy(&first, leader.data(), 4);
    EXPECT_EQ(first, 1u);
    // A lower bound: the four random words take 16 bytes, and the input state is not counted.
    ASSERT_GE(leader.size(), 16u + kTimeFrameStateSize + kRemoteInputValueBytes);
    float axis;
    // The remote value ends the state, and its axis float starts one byte into it.
    std::memcpy(&axis, leader.data() + leader.size() - kRemoteInputValueBytes + 1, 4);
    EXPECT_EQ(axis, 0.25f);

    // A follower's own state is replaced by the leader's, bytes after it ignored.
    GetGlobalRandom() = RandomState{9, 9, 9, 9};
    input->SetKeyState(7, false);
    input->SetMousePosition(0, 0);
    remote->FindEntry(String("Fed"))->axisValue = 0;
    std::vector<uint8_t> received = leader;
    received.insert(received.end(), {0xAB, 0xCD, 0xEF});
    LogCapture log;
    FrameStateCodec().Read(received.data(), uint32_t(received.size()));
    EXPECT_TRUE(LogCapture::Records().empty());
    EXPECT_EQ(GetGlobalRandom().x, 1u);
    EXPECT_EQ(GetGlobalRandom().w, 4u);
    // Writing again compares the key, mouse and axis values at once, without reading each one
    // back.
    EXPECT_EQ(Written(), leader);
}

TEST_F(FrameStateCodecTest, AShortStateIsLoggedWithWhatIsMissing)
{
    const std::vector<uint8_t> leader = Written();
    // A leader with one remote input fewer.
    LogCapture log;
    // Cuts off exactly the one remote value and leaves the bytes before it whole.
    FrameStateCodec().Read(leader.data(), uint32_t(leader.size() - kRemoteInputValueBytes));
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kFrameSyncShortStateLine);
    EXPECT_NE(LogCapture::Records()[0].message.find("33"), std::string::npos);
    // Far too short: the readers stop at the end of the bytes and say so.
    LogCapture::Records().clear();
    // Ten bytes end inside the third random word: 4 + 4 + 2.
    FrameStateCodec().Read(leader.data(), 10);
    EXPECT_FALSE(LogCapture::Records().empty());
    // Empty input has no expectation of its own; the call just has to return.
    FrameStateCodec().Read(nullptr, 0);
}

} // namespace
