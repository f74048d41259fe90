/*
 * Runs the script-facing sphere tracker functions against a test script runtime and compares what
 * they return, raise or log with the native tracker behind each script object. The fixture creates
 * trackers through the binding and disposes of them on teardown, while tests read or write the
 * native side directly to set up states without a cull. A sphere's state is one byte: 0x80 is the
 * visible bit and the low seven bits hold the distance band. A tracker keeps two such bytes per
 * sphere, the current one and the last reported one. The active list, the posted work and the
 * report callback live in one shared tracker set, so what a test leaves there reaches the next
 * one.
 */
#include "ServiceBindingsFixture.h"

#include "gfx/camera/culling/CameraRenderScope.h"
#include "gfx/camera/culling/CullingParameters.h"
#include "gfx/camera/culling/SphereTrackers.h"
#include "math/Vector3.h"
#include "bindings/SphereTrackerBindings.h"
#include "object/managed/ScriptObjects.h"
#include "support/LogCapture.h"

#include <functional>
#include <thread>
#include <vector>

namespace
{

constexpr const char* kNullReferenceException = "System.NullReferenceException";

class SphereTrackerBindingsTest : public ServiceBindingsTest
{
protected:
    // The base fixture has to be set up first because the classes are added to its runtime.
    // Vector4 is declared as a value type with four floats, which is why the arrays below use
    // inline elements of 16 bytes.
    void SetUp() override
    {
        ServiceBindingsTest::SetUp();
        ScriptImage* engine = runtime.Image("GannetEngine");
        trackerClass = runtime.Class(engine, "GannetCore", "SphereVisibilityTracker");
        runtime.Control().AddField(trackerClass, "m_Ptr", runtime.CoreType("IntPtr"), 0);
        vector4Class = runtime.Class(engine, "GannetCore", "Vector4", nullptr, kTestClassValueType);
        for (const char* field : {"x", "y", "z", "w"})
            runtime.Control().AddField(vector4Class, field, runtime.CoreType("Single"), 0);
    }
    void TearDown() override
    {
        // A finalised tracker is only disposed of when the posted work runs, so that work is
        // emptied before the loop. Disposing of a tracker a second time does nothing, so the list
        // may contain trackers that a test has already disposed of or finalised.
        GetSphereTrackerSet()->RunPosted();
        for (ScriptObject* tracker : made)
            SphereTrackerDispose(tracker);
        ServiceBindingsTest::TearDown();
    }

    // Each tracker is recorded as soon as it exists, so TearDown disposes of it even when a failed
    // ASSERT leaves the test early.
    ScriptObject* NewTracker()
    {
        ScriptObject* self = NewScriptObject(trackerClass);
        SphereTrackerCreate(self);
        made.push_back(self);
        return self;
    }
    // Gives null once the tracker has been finalised. Tests that look at the native object after
    // that point must take the pointer beforehand.
    static SphereVisibilityTracker* Native(ScriptObject* self)
    {
        return static_cast<SphereVisibilityTracker*>(GetScriptWrapperTarget(self));
    }
    ScriptObject* Spheres(std::initializer_list<Vector4> spheres) const
    {
        ScriptObject* array = NewScriptArray(vector4Class, 16, uint32_t(spheres.size()));
        uint32_t i = 0;
        for (const Vector4& sphere : spheres)
            *static_cast<Vector4*>(ScriptArrayElementAddress(array, i++, 16)) = sphere;
        return array;
    }
    // An empty vector gives an array of length zero, not a null reference. The distance setter
    // accepts both, so tests pass nullptr themselves when they mean null.
    ScriptObject* Floats(const std::vector<float>& values) const
    {
        ScriptObject* array = NewScriptArray(runtime.CoreClass("Single"), 4, uint32_t(values.size()));
        for (uint32_t i = 0; i < values.size(); ++i)
            *static_cast<float*>(ScriptArrayElementAddress(array, i, 4)) = values[i];
        return array;
    }
    ScriptObject* Ints(uint32_t length) const { return NewScriptArray(runtime.CoreClass("Int32"), 4, length); }
    // Reads only the first count elements, the ones a query reported as written. The count must
    // not exceed the array's length.
    static std::vector<int32_t> IntsOf(ScriptObject* array, int32_t count)
    {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < count; ++i)
            out.push_back(*static_cast<int32_t*>(ScriptArrayElementAddress(array, uint32_t(i), 4)));
        return out;
    }
    // A tracker over n spheres at x = 0, 1, 2, ... whose current states are the given bytes.
    ScriptObject* TrackerWithStates(const std::vector<uint8_t>& states)
    {
        ScriptObject* self = NewTracker();
        ScriptObject* array = NewScriptArray(vector4Class, 16, uint32_t(states.size()));
        for (uint32_t i = 0; i < states.size(); ++i)
            *static_cast<Vector4*>(ScriptArrayElementAddress(array, i, 16)) = Vector4{float(i), 0, 0, 0.5f};
        SphereTrackerSetBoundingSpheres(self, array);
        // The spheres are set first because the count has to cover index i before its state can be
        // written. Writing the bytes directly takes the place of a cull; the reported states are
        // not touched.
        for (uint32_t i = 0; i < states.size(); ++i)
            Native(self)->GetCurrentStates()[i] = states[i];
        return self;
    }
    // Compares the whole mode value rather than testing a bit, so a record whose mode has further
    // bits set is not counted. The records are static, so callers hold a LogCapture while the
    // calls under test run.
    static size_t Errors(uint32_t mode)
    {
        size_t count = 0;
        for (const auto& record : LogCapture::Records())
            count += record.mode == mode;
        return count;
    }

    ScriptClass* trackerClass = nullptr;
    ScriptClass* vector4Class = nullptr;
    std::vector<ScriptObject*> made;
};

// With n limits the bands run from 0 to n, the last one lying beyond every limit. 127 limits
// therefore need band 127, or 0x7F, which still fits below the visible bit; 128 limits would need
// band 128, which is that bit.
TEST_F(SphereTrackerBindingsTest, BandDistancesAreRefusedAbove127AndWhenTheyDecrease)
{
    ScriptObject* self = NewTracker();
    // Equal neighbours are accepted, as in 127 times 1.0 or the pair 2, 2. Only a real decrease,
    // such as 3 followed by 2, is refused.
    const struct
    {
        std::vector<float> distances;
        bool accepted;
    } cases[] = {
        {std::vector<float>(127, 1.0f), true},
        {std::vector<float>(128, 1.0f), false},
        {{1.0f, 2.0f, 2.0f, 3.0f}, true},
        {{1.0f, 3.0f, 2.0f}, false},
        {{}, true},
    };
    for (const auto& c : cases)
    {
        // A refusal keeps the limits that were there: a single band of 5.
        SphereTrackerSetBoundingDistances(self, Floats({5.0f}));
        LogCapture log;
        SphereTrackerSetBoundingDistances(self, Floats(c.distances));
        // The earlier single limit makes a refusal distinguishable from an accepted empty array:
        // the first leaves a count of 1, the second a count of 0.
        const int32_t expected = c.accepted ? int32_t(c.distances.size()) : 1;
        EXPECT_EQ(Native(self)->GetBandLimitCount(), expected) << c.distances.size();
        EXPECT_EQ(Errors(1), c.accepted ? 0u : 1u) << c.distances.size();
    }
    // Limits are stored squared in w, so 2 becomes 4. The square of 1e31 would not fit a float,
    // whose largest value is about 3.4e38, and a last limit of that size is marked as unbounded.
    SphereTrackerSetBoundingDistances(self, Floats({2.0f, 1e31f}));
    EXPECT_FLOAT_EQ(Native(self)->GetBandLimits()[0].w, 4.0f);
    EXPECT_TRUE(Native(self)->IsLastLimitUnbounded());
    // Null removes the limits and must also drop the unbounded mark, which would otherwise outlive
    // the limit it described.
    SphereTrackerSetBoundingDistances(self, nullptr);
    EXPECT_EQ(Native(self)->GetBandLimitCount(), 0);
    EXPECT_FALSE(Native(self)->IsLastLimitUnbounded());
}

// The result length bounds how many spheres are scanned, not how many matches are returned. With
// three slots from index 0, the query for visible spheres in band 1 finds index 2 but never
// reaches index 4, although two slots are still free.
TEST_F(SphereTrackerBindingsTest, QueryIndicesMatchesStateBitsFromTheFirstIndexWithinTheResultLength)
{
    // visible band 0, hidden band 1, visible band 1, hidden band 0, visible band 1, visible band 0
    ScriptObject* self = TrackerWithStates({0x80, 0x01, 0x81, 0x00, 0x81, 0x80});
    // Option 1 ignores visibility and option 2 ignores the band, so 3 accepts every sphere and 0
    // requires both to match.
    const struct
    {
        bool visible;
        int32_t band;
        int32_t options;
        uint32_t resultLength;
        int32_t first;
        std::vector<int32_t> expected;
    } cases[] = {
        {false, 0, 3, 3, 2, {2, 3, 4}},       // everything from index 2, three slots
        {false, 0, 3, 10, 4, {4, 5}},         // ends at the count
        {true, 0, 2, 6, 0, {0, 2, 4, 5}},     // visible, any band
        {false, 1, 1, 6, 0, {1, 2, 4}},       // band 1, either visibility
        {true, 1, 0, 6, 0, {2, 4}},           // both must match
        {true, 1, 0, 3, 0, {2}},              // the scan stops at first + length
        {true, 200, 0, 6, 0, {}},             // no band that large
        {false, 0, 3, 0, 0, {}},              // an empty result array scans nothing
        {false, 0, 3, 6, 9, {}},              // first beyond the count
    };
    for (const auto& c : cases)
    {
        ScriptObject* result = Ints(c.resultLength);
        const int32_t count = SphereTrackerQueryIndices(self, c.visible, c.band, c.options, result, c.first);
        // Cutting the array at the returned count checks the count and the written indices in one
        // comparison.
        EXPECT_EQ(IntsOf(result, count), c.expected) << c.options << " " << c.first << " " << c.resultLength;
    }
    // Without a result array the matches to the count are counted.
    EXPECT_EQ(SphereTrackerQueryIndices(self, 1, 0, 2, nullptr, 1), 3);
    // A negative first index raises, unlike one past the count, which just yields no matches.
    EXPECT_EQ(RaisedClass([&] { NATIVE(SphereTrackerQueryIndices)(self, 0, 0, 3, Ints(4), -1); }),
              kOutOfRangeException);
}

TEST_F(SphereTrackerBindingsTest, IsVisibleAndDistanceBandCheckTheirIndexAgainstTheCount)
{
    ScriptObject* self = TrackerWithStates({0x83, 0x02});
    // Index 0 gets 0x83 in both arrays. Index 1 is set only in the current states, so the distance
    // of 2 expected there has to come from those.
    Native(self)->GetReportedStates()[0] = 0x83;
    EXPECT_EQ(SphereTrackerIsVisible(self, 0), 1);
    EXPECT_EQ(SphereTrackerIsVisible(self, 1), 0);
    EXPECT_EQ(SphereTrackerGetDistance(self, 0), 3);
    EXPECT_EQ(SphereTrackerGetDistance(self, 1), 2);
    // With two spheres the valid indices are 0 and 1, so these are the nearest values outside on
    // either side.
    for (int32_t index : {-1, 2})
    {
        EXPECT_EQ(RaisedClass([&] { NATIVE(SphereTrackerIsVisible)(self, index); }), kOutOfRangeException) << index;
        EXPECT_EQ(RaisedClass([&] { NATIVE(SphereTrackerGetDistance)(self, index); }), kOutOfRangeException) << index;
    }
}

TEST_F(SphereTrackerBindingsTest, ASphereCountAboveTheArrayWarnsAndEraseMovesTheLastSphereIntoTheGap)
{
    ScriptObject* self = NewTracker();
    ScriptObject* array = Spheres({{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}});
    SphereTrackerSetBoundingSpheres(self, array);
    SphereVisibilityTracker* tracker = Native(self);
    EXPECT_EQ(tracker->GetSphereCount(), 4u);
    {
        LogCapture log;
        // The array has four elements, so 5 is too many. Both this and the negative count are
        // logged and leave the count at 4.
        SphereTrackerSetBoundingSphereCount(self, 5);
        SphereTrackerSetBoundingSphereCount(self, -1);
        EXPECT_EQ(Errors(0x200), 2u);
        EXPECT_EQ(tracker->GetSphereCount(), 4u);
    }
    // The two bytes differ so that copying one state array into the other would be noticed.
    tracker->GetCurrentStates()[3] = 0x85;
    tracker->GetReportedStates()[3] = 0x84;
    // Sphere 3 is copied over slot 1 in the script's own array, both of its state bytes follow,
    // and the count drops to 3. The order of the spheres is therefore not kept, and a script that
    // stores indices must move its own data the same way.
    SphereTrackerEraseSwapBack(self, 1);
    EXPECT_EQ(tracker->GetSphereCount(), 3u);
    EXPECT_EQ(static_cast<Vector4*>(ScriptArrayElementAddress(array, 1, 16))->x, 3.0f);
    EXPECT_EQ(tracker->GetCurrentStates()[1], 0x85);
    EXPECT_EQ(tracker->GetReportedStates()[1], 0x84);
    {
        LogCapture log;
        // Index 3 still exists in the array but is no longer below the count, and the count is
        // what decides.
        SphereTrackerEraseSwapBack(self, 3);
        SphereTrackerEraseSwapBack(self, -1);
        EXPECT_EQ(Errors(1), 2u);
        EXPECT_EQ(tracker->GetSphereCount(), 3u);
    }
    // A smaller count is taken; growing again clears the new states.
    SphereTrackerSetBoundingSphereCount(self, 1);
    SphereTrackerSetBoundingSphereCount(self, 3);
    // This slot held 0x85 before the count shrank to 1. Reading 0 shows that a sphere returning to
    // the range does not inherit its old state.
    EXPECT_EQ(tracker->GetCurrentStates()[1], 0);
}

TEST_F(SphereTrackerBindingsTest, TheSphereArrayIsHeldByOneHandleThatChangesOnlyWithTheArray)
{
    ScriptObject* self = NewTracker();
    ScriptObject* array = Spheres({{0, 0, 0, 1}, {1, 0, 0, 1}});
    SphereTrackerSetBoundingSpheres(self, array);
    // A copy of the reference, so that its handle can still be compared after the tracker has
    // moved on to another array. The tracker keeps a raw address of the first element, which is
    // only usable while the handle holds the array.
    const SphereArrayRef first = Native(self)->GetSpheres();
    EXPECT_NE(first.handle, kNullScriptHandle);
    EXPECT_EQ(GetScriptHandleTarget(first.handle), array);
    EXPECT_EQ(first.spheres, ScriptArrayElementAddress(array, 0, 16));
    // Lowers the count below the array's length, so that the reset to 2 by the next call can be
    // seen.
    SphereTrackerSetBoundingSphereCount(self, 1);
    // The same array again keeps its handle and resets the count.
    SphereTrackerSetBoundingSpheres(self, array);
    EXPECT_EQ(Native(self)->GetSpheres().handle, first.handle);
    EXPECT_EQ(Native(self)->GetSphereCount(), 2u);
    ScriptObject* other = Spheres({{5, 0, 0, 1}});
    SphereTrackerSetBoundingSpheres(self, other);
    EXPECT_EQ(GetScriptHandleTarget(Native(self)->GetSpheres().handle), other);
    // The old handle no longer resolves, so the tracker has let go of the first array.
    EXPECT_EQ(GetScriptHandleTarget(first.handle), nullptr);
    // Null clears the address, the handle and the count together; a count left behind would
    // describe spheres that have no storage.
    SphereTrackerSetBoundingSpheres(self, nullptr);
    EXPECT_EQ(Native(self)->GetSpheres().spheres, nullptr);
    EXPECT_EQ(Native(self)->GetSpheres().handle, kNullScriptHandle);
    EXPECT_EQ(Native(self)->GetSphereCount(), 0u);
}

TEST_F(SphereTrackerBindingsTest, AfterDisposeEveryBindingRaisesTheNullReferenceWithAMessage)
{
    ScriptObject* self = NewTracker();
    SphereTrackerSetEnabled(self, 1);
    EXPECT_EQ(GetSphereTrackerSet()->active.size(), 1u);
    SphereTrackerDispose(self);
    EXPECT_TRUE(GetSphereTrackerSet()->active.empty());
    // The second disposal must neither raise nor touch the active list again.
    SphereTrackerDispose(self);
    // Null spheres and null distances are accepted on a live tracker, so a raise from those calls
    // can only be due to the disposed tracker itself.
    const std::function<void()> calls[] = {
        [&] { NATIVE(SphereTrackerGetEnabled)(self); },
        [&] { NATIVE(SphereTrackerSetEnabled)(self, 1); },
        [&] { NATIVE(SphereTrackerGetTargetCamera)(self); },
        [&] { NATIVE(SphereTrackerSetBoundingSpheres)(self, nullptr); },
        [&] { NATIVE(SphereTrackerSetBoundingSphereCount)(self, 0); },
        [&] { NATIVE(SphereTrackerEraseSwapBack)(self, 0); },
        [&] { NATIVE(SphereTrackerQueryIndices)(self, 0, 0, 3, nullptr, 0); },
        [&] { NATIVE(SphereTrackerIsVisible)(self, 0); },
        [&] { NATIVE(SphereTrackerGetDistance)(self, 0); },
        [&] { NATIVE(SphereTrackerSetBoundingDistances)(self, nullptr); },
        [&] { NATIVE(SphereTrackerSetDistanceReferenceTransform)(self, nullptr); },
    };
    for (const auto& call : calls)
    {
        // The pair holds the class name and the message of what was raised.
        const auto raised = Raised(call);
        EXPECT_EQ(raised.first, kNullReferenceException);
        EXPECT_FALSE(raised.second.empty());
    }
}

TEST_F(SphereTrackerBindingsTest, EnablingAddsToTheActiveListAndRemovingMovesTheLastIntoTheGap)
{
    ScriptObject* a = NewTracker();
    ScriptObject* b = NewTracker();
    ScriptObject* c = NewTracker();
    // A new tracker takes part in the culls at once; enabling again changes nothing.
    EXPECT_EQ(SphereTrackerGetEnabled(a), 1);
    ASSERT_EQ(GetSphereTrackerSet()->active.size(), 3u);
    // All three are already listed from their creation. Enabling them again must not add a second
    // entry, since a later removal would take out only one of them.
    for (ScriptObject* self : {a, b, c})
        SphereTrackerSetEnabled(self, 1);
    ASSERT_EQ(GetSphereTrackerSet()->active.size(), 3u);
    EXPECT_EQ(GetSphereTrackerSet()->active[0], Native(a));
    SphereTrackerSetEnabled(a, 0);
    EXPECT_EQ(SphereTrackerGetEnabled(a), 0);
    ASSERT_EQ(GetSphereTrackerSet()->active.size(), 2u);
    // The list goes from a, b, c to c, b: the last entry fills slot 0 and b stays where it was.
    EXPECT_EQ(GetSphereTrackerSet()->active[0], Native(c));
    // The moved tracker's stored index has to follow it to slot 0, because a stale 2 would make
    // its own removal address the wrong slot.
    EXPECT_EQ(Native(c)->GetListIndex(), 0);
    EXPECT_EQ(Native(b)->GetListIndex(), 1);
}

TEST_F(SphereTrackerBindingsTest, FinaliseLogsAndLeavesTheDisposalToTheMainThread)
{
    ScriptObject* self = NewTracker();
    SphereTrackerSetEnabled(self, 1);
    SphereTrackerSetBoundingSpheres(self, Spheres({{0, 0, 0, 1}}));
    SphereVisibilityTracker* tracker = Native(self);
    // Taken before finalising, because the tracker is gone by the time the handle is checked.
    const ScriptHandle spheresHandle = tracker->GetSpheres().handle;
    LogCapture log;
    // Finalising runs on a second thread, which must not change the active list that the main
    // thread culls from. Joining it first makes the checks below independent of timing.
    std::thread finaliser([&] { SphereTrackerFinalize(self); });
    finaliser.join();
    EXPECT_EQ(Errors(1), 1u);
    // The script object loses its native pointer at once, while the native tracker itself lives on
    // until the posted work runs.
    EXPECT_EQ(GetScriptWrapperTarget(self), nullptr);
    // Until the main thread runs the posted work the record is still listed.
    ASSERT_EQ(GetSphereTrackerSet()->active.size(), 1u);
    EXPECT_EQ(GetSphereTrackerSet()->active[0], tracker);
    // The return value is the number of posted items that ran, here the one disposal.
    EXPECT_EQ(GetSphereTrackerSet()->RunPosted(), 1);
    EXPECT_TRUE(GetSphereTrackerSet()->active.empty());
    EXPECT_EQ(GetScriptHandleTarget(spheresHandle), nullptr);
    // Finalising an already disposed tracker does nothing.
    SphereTrackerFinalize(self);
    EXPECT_EQ(GetSphereTrackerSet()->RunPosted(), 0);
}

TEST_F(SphereTrackerBindingsTest, TheCullSetsBandsAndTheWatchingCamerasVisibilityAndReportsChangesTwice)
{
    // Static because the report lambda captures nothing, and cleared because its contents survive
    // a repeated run of the test in the same process.
    static std::vector<std::vector<SphereStateChange>> reports;
    reports.clear();
    GetSphereTrackerSet()->report = [](int32_t, const SphereStateChange* changes, int32_t count)
    { reports.emplace_back(changes, changes + count); };
    ScriptObject* self = NewTracker();
    SphereTrackerSetEnabled(self, 1);
    // With limits 2 and 10 from the origin, the sphere at 1 falls in band 0, the one at 5 in band
    // 1 and the one at 50 in band 2, beyond both limits. That gives 0x80, 0x81 and 0x02.
    SphereTrackerSetBoundingSpheres(self, Spheres({{1, 0, 0, 0.5f}, {5, 0, 0, 0.5f}, {50, 0, 0, 0.5f}}));
    SphereTrackerSetBoundingDistances(self, Floats({2.0f, 10.0f}));
    const Vector3 origin(0, 0, 0);
    SphereTrackerSetDistanceReferencePoint(self, &origin);
    Native(self)->SetWatchingCamera(7);
    CullingParameters parameters;
    CameraRenderScope scope;
    // No planes: every sphere is inside; the last limit is finite, so the far one is hidden.
    UpdateSphereTrackers(GetSphereTrackerSet(), parameters, 7, nullptr, scope);
    const uint8_t* states = Native(self)->GetCurrentStates();
    EXPECT_EQ(states[0], 0x80);
    EXPECT_EQ(states[1], 0x81);
    EXPECT_EQ(states[2], 0x02);
    // One cull makes two report calls. Sphere 2, whose band changed while it stayed hidden,
    // arrives in the second, apart from the two that became visible.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].size(), 2u);
    EXPECT_EQ(reports[1].size(), 1u);
    EXPECT_EQ(reports[1][0].index, 2);
    EXPECT_EQ(SphereTrackerIsVisible(self, 1), 1);
    // Another camera clears the visible bits and reports nothing.
    UpdateSphereTrackers(GetSphereTrackerSet(), parameters, 8, nullptr, scope);
    // Only the visible bit is cleared, which leaves band 0. The pointer taken above is still valid
    // because a cull does not reallocate the states.
    EXPECT_EQ(states[0], 0x00);
    EXPECT_EQ(reports.size(), 2u);
    // The watching camera again: no change since the last report, still two calls.
    UpdateSphereTrackers(GetSphereTrackerSet(), parameters, 7, nullptr, scope);
    // Changes are measured against the last reported states. Camera 8 cleared the visible bits and
    // this cull set them again, yet nothing differs from what was last reported.
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_TRUE(reports[2].empty());
    EXPECT_TRUE(reports[3].empty());
    // The tracker set outlives this test, and a callback left in place would keep filling the
    // static vector during later culls.
    GetSphereTrackerSet()->report = nullptr;
}

} // namespace
