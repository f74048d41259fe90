#include "ServiceBindingsFixture.h"

#include "bindings/KeyframeCurveBindings.h"
#include "bindings/PingBindings.h"
#include "core/memory/NewTagged.h"
#include "multiplayer/NetworkManager.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptObjects.h"
#include "script/runtime/TestScriptRuntimeControl.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace
{

class KeyframeCurveBindingsTest : public ServiceBindingsTest
{
protected:
    void SetUp() override
    {
        ServiceBindingsTest::SetUp();
        ScriptImage* engine = runtime.Image("GannetEngine");
        curveClass = runtime.Class(engine, "GannetCore", "AnimationCurve");
        runtime.Control().AddField(curveClass, "m_Ptr", runtime.CoreType("IntPtr"), 0);
        keyClass = runtime.Class(engine, "GannetCore", "Keyframe", nullptr, kTestClassValueType);
        for (const char* field : {"time", "value", "inTangent", "outTangent"})
            runtime.Control().AddField(keyClass, field, runtime.CoreType("Single"), 0);
        savedKeyClass = CoreScriptClasses().KeyframeClass;
        EditCoreScriptClasses().KeyframeClass = keyClass;
    }
    void TearDown() override
    {
        for (ScriptObject* curve : made)
            KeyframeCurveFinalise(curve);
        EditCoreScriptClasses().KeyframeClass = savedKeyClass;
        ServiceBindingsTest::TearDown();
    }
    ScriptObject* Keys(const std::vector<Keyframe>& keys) const
    {
        return NewScriptValueArray(keyClass, int32_t(sizeof(Keyframe)), keys.data(), uint32_t(keys.size()));
    }
    static std::vector<Keyframe> KeysOf(ScriptObject* array)
    {
        std::vector<Keyframe> out(GetScriptArrayLength(array));
        if (!out.empty())
            std::memcpy(out.data(), ScriptArrayElementAddress(array, 0, 16), out.size() * 16);
        return out;
    }
    static std::vector<float> TimesOf(ScriptObject* array)
    {
        std::vector<float> times;
        for (const Keyframe& key : KeysOf(array))
            times.push_back(key.time);
        return times;
    }
    ScriptObject* NewCurve(ScriptObject* keys)
    {
        ScriptObject* self = NewScriptObject(curveClass);
        KeyframeCurveConstruct(self, keys);
        made.push_back(self);
        return self;
    }

    ScriptClass* curveClass = nullptr;
    ScriptClass* keyClass = nullptr;
    ScriptClass* savedKeyClass = nullptr;
    std::vector<ScriptObject*> made;
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST_F(KeyframeCurveBindingsTest, KeysComeBackSortedWithoutNonFiniteOnesAndAnEmptyCurveHasAnEmptyArray)
{
    ScriptObject* curve = NewCurve(Keys({{2, 20}, {kNaN, 5}, {0, 0}, {1, 10}, {3, std::numeric_limits<float>::infinity()}}));
    EXPECT_EQ(TimesOf(KeyframeCurveGetKeys(curve)), (std::vector<float>{0, 1, 2}));
    EXPECT_FLOAT_EQ(KeyframeCurveEvaluate(curve, 1.0f), 10.0f);
    EXPECT_FLOAT_EQ(KeyframeCurveEvaluate(curve, 5.0f), 20.0f) << "clamped after the last key";

    KeyframeCurveSetKeys(curve, Keys({{4, 1}, {kNaN, 2}, {-1, 3}}));
    EXPECT_EQ(TimesOf(KeyframeCurveGetKeys(curve)), (std::vector<float>{-1, 4}));
    EXPECT_FLOAT_EQ(KeyframeCurveEvaluate(curve, -1.0f), 3.0f) << "the caches follow the new keys";

    for (ScriptObject* empty : {NewCurve(nullptr), NewCurve(Keys({}))})
    {
        ScriptObject* keys = KeyframeCurveGetKeys(empty);
        ASSERT_NE(keys, nullptr) << "never null";
        EXPECT_EQ(GetScriptArrayLength(keys), 0u);
        EXPECT_EQ(KeyframeCurveEvaluate(empty, 0.5f), 0.0f);
    }
    KeyframeCurveSetKeys(curve, nullptr);
    EXPECT_EQ(GetScriptArrayLength(KeyframeCurveGetKeys(curve)), 0u);
}

TEST_F(KeyframeCurveBindingsTest, AddingMovingReadingAndRemovingKeys)
{
    ScriptObject* curve = NewCurve(Keys({{0, 0}, {2, 2}}));
    const Keyframe atOne(1, 5, 0.5f, 0.5f);
    EXPECT_EQ(KeyframeCurveAddKey(curve, &atOne), 1);
    EXPECT_EQ(KeyframeCurveAddKey(curve, &atOne), -1) << "a key at that time exists";
    EXPECT_EQ(KeyframeCurveAddKeySmoothed(curve, 2, 9), -1);
    EXPECT_EQ(TimesOf(KeyframeCurveGetKeys(curve)), (std::vector<float>{0, 1, 2})) << "nothing changed";

    // The smoothed form adds zero slopes, then smooths the key and its neighbours.
    EXPECT_EQ(KeyframeCurveAddKeySmoothed(curve, 3, 3), 3);
    Keyframe key;
    KeyframeCurveGetKey(curve, 3, &key);
    EXPECT_EQ(key.value, 3.0f);
    KeyframeCurveGetKey(curve, 2, &key);
    EXPECT_NE(key.inSlope, 0.0f) << "the neighbour was smoothed";

    const Keyframe moved(-1, 7);
    EXPECT_EQ(KeyframeCurveMoveKey(curve, 3, &moved), 0);
    EXPECT_EQ(TimesOf(KeyframeCurveGetKeys(curve)), (std::vector<float>{-1, 0, 1, 2}));
    EXPECT_FLOAT_EQ(KeyframeCurveEvaluate(curve, -1.0f), 7.0f);

    KeyframeCurveRemoveKey(curve, 0);
    EXPECT_EQ(TimesOf(KeyframeCurveGetKeys(curve)), (std::vector<float>{0, 1, 2}));
    EXPECT_FLOAT_EQ(KeyframeCurveEvaluate(curve, -1.0f), 0.0f) << "both caches were reset";

    KeyframeCurveSetKeys(curve, Keys({{0, 0}, {1, 1}, {2, 0}}));
    KeyframeCurveSmoothTangents(curve, 1, 0.0f);
    KeyframeCurveGetKey(curve, 1, &key);
    EXPECT_FLOAT_EQ(key.inSlope, 0.0f) << "a peak smooths flat";
    EXPECT_FLOAT_EQ(key.outSlope, 0.0f);
}

TEST_F(KeyframeCurveBindingsTest, IndicesOutsideTheKeysRaiseBeforeAnyChangeAndAMissingCurveRaisesWithAMessage)
{
    ScriptObject* curve = NewCurve(Keys({{0, 0}, {1, 1}}));
    const Keyframe key(5, 5);
    for (const int32_t index : {-1, 2})
    {
        EXPECT_EQ(RaisedClass([&] { NATIVE(KeyframeCurveMoveKey)(curve, index, &key); }), kOutOfRangeException);
        EXPECT_EQ(RaisedClass([&] { NATIVE(KeyframeCurveRemoveKey)(curve, index); }), kOutOfRangeException);
        Keyframe out;
        EXPECT_EQ(RaisedClass([&] { NATIVE(KeyframeCurveGetKey)(curve, index, &out); }), kOutOfRangeException);
        EXPECT_EQ(RaisedClass([&] { NATIVE(KeyframeCurveSmoothTangents)(curve, index, 0.0f); }), kOutOfRangeException);
    }
    EXPECT_EQ(TimesOf(KeyframeCurveGetKeys(curve)), (std::vector<float>{0, 1}));

    ScriptObject* finalised = NewCurve(nullptr);
    KeyframeCurveFinalise(finalised);
    EXPECT_EQ(GetScriptWrapperTarget(finalised), nullptr);
    KeyframeCurveFinalise(finalised);
    for (ScriptObject* self : {finalised, static_cast<ScriptObject*>(nullptr)})
    {
        const auto raised = Raised([&] { NATIVE(KeyframeCurveEvaluate)(self, 0.0f); });
        EXPECT_EQ(raised.first, "System.NullReferenceException");
        EXPECT_EQ(raised.second, kCurveMissingText);
        EXPECT_EQ(RaisedClass([&] { NATIVE(KeyframeCurveSetKeys)(self, nullptr); }), "System.NullReferenceException");
        EXPECT_EQ(RaisedClass([&] { NATIVE(KeyframeCurveGetPostWrapMode)(self); }), "System.NullReferenceException");
    }
}

TEST_F(KeyframeCurveBindingsTest, WrapModesCrossThroughTheirTranslation)
{
    ScriptObject* curve = NewCurve(Keys({{0, 0}, {1, 1}}));
    EXPECT_EQ(KeyframeCurveGetPreWrapMode(curve), 8) << "a new curve clamps";
    EXPECT_EQ(KeyframeCurveGetPostWrapMode(curve), 8);
    const struct
    {
        int32_t set;
        int32_t read;
    } cases[] = {{0, 0}, {2, 2}, {4, 4}, {8, 8}, {1, 8}, {-3, 8}};
    for (const auto& c : cases)
    {
        KeyframeCurveSetPreWrapMode(curve, c.set);
        KeyframeCurveSetPostWrapMode(curve, c.set);
        EXPECT_EQ(KeyframeCurveGetPreWrapMode(curve), c.read) << c.set;
        EXPECT_EQ(KeyframeCurveGetPostWrapMode(curve), c.read) << c.set;
    }
    // Setting resets the caches: a loop after clamping evaluates as a loop at once.
    KeyframeCurveSetPostWrapMode(curve, 8);
    EXPECT_FLOAT_EQ(KeyframeCurveEvaluate(curve, 1.25f), 1.0f);
    KeyframeCurveSetPostWrapMode(curve, 2);
    EXPECT_NEAR(KeyframeCurveEvaluate(curve, 1.25f), KeyframeCurveEvaluate(curve, 0.25f), 1e-5f);
}

class PingBindingsTest : public ServiceBindingsTest
{
protected:
    void SetUp() override
    {
        ServiceBindingsTest::SetUp();
        pingClass = runtime.Class(runtime.Image("GannetEngine"), "GannetCore", "Ping");
        runtime.Control().AddField(pingClass, "m_Ptr", runtime.CoreType("IntPtr"), 0);
        manager = NewTagged<NetworkManager>(MemoryCategory::Default, MemoryCategory::Default, 0);
        SetManager(kNetworkManagerSlot, manager);
    }
    void TearDown() override
    {
        SetManager(kNetworkManagerSlot, nullptr);
        DeleteTagged(manager, MemoryCategory::Default);
        ServiceBindingsTest::TearDown();
    }
    ScriptObject* NewPing(const char* host)
    {
        ScriptObject* self = NewScriptObject(pingClass);
        PingConstruct(self, Text(host));
        return self;
    }
    bool UpdateUntil(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end)
        {
            manager->Update();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    ScriptClass* pingClass = nullptr;
    NetworkManager* manager = nullptr;
};

TEST_F(PingBindingsTest, APingOfTheLoopbackStartsUnansweredThenReportsItsTime)
{
    ScriptObject* ping = NewPing("127.0.0.1");
    auto* request = static_cast<PingRequest*>(GetScriptWrapperTarget(ping));
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(TextOf(PingGetHost(ping)), "127.0.0.1");
    // The reply may already be in: done is set before the time, so a ping that
    // is not done has no time yet.
    if (!PingIsDone(ping))
    {
        EXPECT_EQ(PingGetTime(ping), -1);
    }
    EXPECT_GE(request->GetReferenceCount(), 1);
    ASSERT_TRUE(UpdateUntil([&] { return PingIsDone(ping) && PingGetTime(ping) >= 0; }));
    EXPECT_EQ(manager->GetPendingPings().size(), 0u);
    PingFinalise(ping);
    EXPECT_EQ(GetScriptWrapperTarget(ping), nullptr);
}

TEST_F(PingBindingsTest, AFinalisedPingLivesOnWhileItsWorkerHoldsItAndAMissingRequestRaisesExceptForDone)
{
    ScriptObject* ping = NewPing("127.0.0.1");
    auto* request = static_cast<PingRequest*>(GetScriptWrapperTarget(ping));
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->GetReferenceCount(), 2) << "the script's reference and the manager's";
    PingFinalise(ping);
    EXPECT_EQ(request->GetReferenceCount(), 1) << "the worker's reference keeps it";
    // The manager keeps its reference until its next ping starts.
    ASSERT_TRUE(UpdateUntil([&] { return request->IsDone(); }));
    PingFinalise(ping);

    EXPECT_FALSE(PingIsDone(ping)) << "no request: not done, no exception";
    EXPECT_FALSE(PingIsDone(nullptr));
    for (ScriptObject* self : {ping, static_cast<ScriptObject*>(nullptr)})
    {
        const auto raised = Raised([&] { NATIVE(PingGetTime)(self); });
        EXPECT_EQ(raised.first, "System.NullReferenceException");
        EXPECT_EQ(raised.second, kPingMissingText);
        EXPECT_EQ(RaisedClass([&] { NATIVE(PingGetHost)(self); }), "System.NullReferenceException");
    }

    // Another ping makes the manager let go of the finished one's last reference.
    ScriptObject* next = NewPing("127.0.0.1");
    ASSERT_TRUE(UpdateUntil([&] { return PingIsDone(next); }));
    PingFinalise(next);
}

TEST_F(PingBindingsTest, WithoutANetworkManagerAPingStaysUnanswered)
{
    SetManager(kNetworkManagerSlot, nullptr);
    ScriptObject* ping = NewPing("127.0.0.1");
    auto* request = static_cast<PingRequest*>(GetScriptWrapperTarget(ping));
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->GetReferenceCount(), 1);
    EXPECT_FALSE(PingIsDone(ping));
    EXPECT_EQ(PingGetTime(ping), -1);
    PingFinalise(ping);
    SetManager(kNetworkManagerSlot, manager);
}

} // namespace
