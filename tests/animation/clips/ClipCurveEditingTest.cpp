/*
 * Exercises curve and event editing on a ClipAsset: setting, replacing, removing and clearing
 * curves, keeping events sorted, and making quaternion keys continuous. The fixture builds a fresh
 * object system and one legacy clip per test, then installs two callbacks that bump counters
 * shared by the whole process. A test edits the clip, then reads its public arrays, the captured
 * log records and those counters to see what changed and who was told. The counters are zeroed at
 * the end of setup, so a test starts from zero and counts only what it causes.
 */
#include "animation/clips/ClipAsset.h"
#include "object/ContentObject.h"
#include "object/types/TypeRegistry.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// The counter is a function-local static handed out by reference, so the plain callback below can
// raise it and a test can reset it by assignment.
int& ModifiedMessages()
{
    static int count = 0;
    return count;
}
// Stands in as the link message sender. The payload is read as a MessageDescriptor and messages
// with another name are ignored, so the counter reflects "ClipModified" alone.
void CountLinkMessage(void*, bool, int32_t, const void* data)
{
    if (std::string(static_cast<const MessageDescriptor*>(data)->name) == "ClipModified")
        ++ModifiedMessages();
}
int& HookCalls()
{
    static int count = 0;
    return count;
}
void CountHook(ClipAsset*, ListNode*)
{
    ++HookCalls();
}

// Two keys, at times 0 and 1, so GetKey(1).value is v1 and a curve made here ends at time 1. The
// event test below depends on that end time.
KeyframeCurve Ramp(float v0, float v1)
{
    KeyframeCurve curve;
    const Keyframe keys[] = {Keyframe(0.0f, v0), Keyframe(1.0f, v1)};
    curve.SetKeys(keys, 2);
    return curve;
}

ClipEvent EventAt(float time, const char* name)
{
    ClipEvent event;
    event.time = time;
    event.functionName = name;
    return event;
}

class ClipCurveEditingTest : public ::testing::Test
{
protected:
    // The order matters: the classes are registered before BuildIdTables, and the id tables exist
    // before the clip is created. The counters are cleared last, so that nothing SetLegacy or
    // LinkDependent may trigger is charged to the test.
    void SetUp() override
    {
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterAssetClass();
        RegisterClipAssetBaseClass();
        RegisterClipAssetClass();
        GetTypeRegistry()->BuildIdTables();
        SetLinkMessageSender(&CountLinkMessage);
        SetClipModifiedHook(&CountHook);
        clip = static_cast<ClipAsset*>(
            CreateObjectOfType(ClipAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        clip->SetLegacy(true);
        clip->LinkDependent(m_Dependent);
        ModifiedMessages() = 0;
        HookCalls() = 0;
    }
    // The clip goes first, while the object system is still up and the callbacks are still
    // installed. The callbacks are then cleared so that no pointer to them stays behind for later
    // tests.
    void TearDown() override
    {
        DestroySceneObject(clip);
        SetLinkMessageSender(nullptr);
        SetClipModifiedHook(nullptr);
        ShutdownObjectSystem();
    }

    ClipAsset* clip = nullptr;
    // The clip is linked to this list in SetUp. As a fixture member it lives past TearDown, so it
    // is still there when the clip is destroyed.
    LinkList m_Dependent{kClipLinkCategory};
};

} // namespace

TEST_F(ClipCurveEditingTest, RefusedForNonLegacyClipsAndUnknownClasses)
{
    const KeyframeCurve curve = Ramp(0, 1);
    LogCapture log;
    // The first call is refused because the clip is not legacy. The second, made after legacy is
    // restored, is refused because -1 names no class. Each leaves one record and no entry, and the
    // hook stays silent even though the last argument asks for notification.
    clip->SetLegacy(false);
    clip->SetCurve("a", 4, 0, "m_LocalPosition.x", &curve, true);
    clip->SetLegacy(true);
    clip->SetCurve("a", -1, 0, "m_LocalPosition.x", &curve, true);
    EXPECT_TRUE(clip->positionCurves.empty());
    EXPECT_TRUE(clip->floatCurves.empty());
    ASSERT_EQ(LogCapture::Records().size(), 2u);
    EXPECT_EQ(LogCapture::Records()[0].line, kClipEditNotLegacyLine);
    EXPECT_EQ(LogCapture::Records()[1].line, kClipEditUnknownClassLine);
    for (const auto& record : LogCapture::Records())
        EXPECT_EQ(record.mode, 1u);
    EXPECT_EQ(HookCalls(), 0);
}

TEST_F(ClipCurveEditingTest, ComponentsOfOnePathShareOneEntry)
{
    // Names with and without the "m_" prefix reach the same entry, so four calls leave one
    // position curve. The second write to y replaces the first: key 1 ends as (2, 8, 6), not (2,
    // 4, 6). Four calls with the last argument true give four hook calls and four messages.
    const KeyframeCurve x = Ramp(1, 2), y = Ramp(3, 4), z = Ramp(5, 6), y2 = Ramp(7, 8);
    clip->SetCurve("arm", 4, 0, "m_LocalPosition.x", &x, true);
    clip->SetCurve("arm", 4, 0, "localPosition.y", &y, true);
    clip->SetCurve("arm", 4, 0, "m_LocalPosition.z", &z, true);
    clip->SetCurve("arm", 4, 0, "m_LocalPosition.y", &y2, true);
    ASSERT_EQ(clip->positionCurves.size(), 1u);
    const VectorKeyframeCurve& curve = clip->positionCurves[0].curve;
    ASSERT_EQ(curve.GetKeyCount(), 2u);
    EXPECT_EQ(curve.GetKey(1).value.x, 2.0f);
    EXPECT_EQ(curve.GetKey(1).value.y, 8.0f);
    EXPECT_EQ(curve.GetKey(1).value.z, 6.0f);
    EXPECT_EQ(HookCalls(), 4);
    EXPECT_EQ(ModifiedMessages(), 4);
}

TEST_F(ClipCurveEditingTest, ClassIdsPickTheTargetArray)
{
    const KeyframeCurve curve = Ramp(0, 1);
    // The counts are running totals, because the same clip goes through all the rows; reordering
    // rows means recomputing them. For example, row two sends a position name with class 224 to
    // the float array, so floats becomes 1 while position stays 0 until class 4 is used in row
    // five.
    struct Case
    {
        int32_t classId;
        const char* property;
        uint32_t rotation, euler, position, scale, floats;
    } cases[] = {
        {224, "m_LocalRotation.w", 1, 0, 0, 0, 0},
        {224, "m_LocalPosition.x", 1, 0, 0, 0, 1},
        {4, "localEuler.z", 1, 1, 0, 0, 1},
        {224, "m_LocalScale.y", 1, 1, 0, 1, 1},
        {4, "m_LocalPosition.x", 1, 1, 1, 1, 1},
        {114, "m_LocalRotation.x", 1, 1, 1, 1, 2},
    };
    for (const Case& c : cases)
    {
        clip->SetCurve("p", c.classId, 0, c.property, &curve, false);
        EXPECT_EQ(clip->rotationCurves.size(), c.rotation) << c.property;
        EXPECT_EQ(clip->eulerCurves.size(), c.euler) << c.property;
        EXPECT_EQ(clip->positionCurves.size(), c.position) << c.property;
        EXPECT_EQ(clip->scaleCurves.size(), c.scale) << c.property;
        EXPECT_EQ(clip->floatCurves.size(), c.floats) << c.property;
    }
    // Confirms that the float entry from row two kept its class id. The hook count is zero because
    // the calls above pass false as the last argument.
    EXPECT_EQ(clip->floatCurves[0].classId, 224);
    EXPECT_EQ(HookCalls(), 0);
}

TEST_F(ClipCurveEditingTest, TransformCurvesAreRemovedOnlyByTheirWholeName)
{
    const KeyframeCurve curve = Ramp(0, 1);
    clip->SetCurve("arm", 4, 0, "m_LocalRotation.x", &curve, true);
    // Setting the curve above already called the hook, so the count is reset to isolate the
    // removals that follow.
    HookCalls() = 0;
    LogCapture log;
    // A null curve asks for removal. Naming a single component of a transform curve is refused
    // with a record that quotes the name, and the entry stays; the whole name "localRotation"
    // further down is what removes it.
    clip->SetCurve("arm", 4, 0, "m_LocalRotation.x", nullptr, true);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kClipRemoveQualifiedCurveLine);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
    EXPECT_NE(LogCapture::Records()[0].message.find("m_LocalRotation.x"), std::string::npos);
    EXPECT_EQ(clip->rotationCurves.size(), 1u);
    EXPECT_EQ(HookCalls(), 0);

    clip->SetCurve("leg", 4, 0, "localRotation", nullptr, true); // no such curve: silent
    clip->SetCurve("arm", 4, 0, "custom", nullptr, true);        // float without a curve: silent
    EXPECT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(HookCalls(), 0);
    clip->SetCurve("arm", 4, 0, "localRotation", nullptr, true);
    EXPECT_TRUE(clip->rotationCurves.empty());
    EXPECT_EQ(HookCalls(), 1);
}

TEST_F(ClipCurveEditingTest, AnUnknownComponentKeepsTheAppendedEntryWithoutKeys)
{
    const KeyframeCurve curve = Ramp(0, 1);
    LogCapture log;
    // Scale has no w component. The entry is appended before the component is rejected, so it
    // remains with zero keys, and code that walks scaleCurves has to cope with a curve that has
    // none.
    clip->SetCurve("arm", 4, 0, "m_LocalScale.w", &curve, true);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kClipUnknownComponentLine);
    EXPECT_NE(LogCapture::Records()[0].message.find("m_LocalScale.w"), std::string::npos);
    ASSERT_EQ(clip->scaleCurves.size(), 1u);
    EXPECT_EQ(clip->scaleCurves[0].curve.GetKeyCount(), 0u);
}

TEST_F(ClipCurveEditingTest, FloatEntriesMatchOnClassPathNameAndScript)
{
    const KeyframeCurve a = Ramp(0, 1), b = Ramp(2, 3);
    // Five calls give four entries: the second, third and fourth each differ from the first in
    // script, class or path, while the fifth matches it in all of them and overwrites its keys, so
    // key 0 reads 2 instead of 0.
    clip->SetCurve("p", 114, 7, "speed", &a, false);
    clip->SetCurve("p", 114, 8, "speed", &a, false);
    clip->SetCurve("p", 115, 7, "speed", &a, false);
    clip->SetCurve("q", 114, 7, "speed", &a, false);
    clip->SetCurve("p", 114, 7, "speed", &b, false);
    ASSERT_EQ(clip->floatCurves.size(), 4u);
    EXPECT_EQ(clip->floatCurves[0].curve.GetKey(0).value, 2.0f);
    EXPECT_EQ(clip->floatCurves[1].script, 8);
    // Removes the entry at index 1 and keeps the order of the rest, so the class 115 entry moves
    // from index 2 to index 1.
    clip->SetCurve("p", 114, 8, "speed", nullptr, false);
    ASSERT_EQ(clip->floatCurves.size(), 3u);
    EXPECT_EQ(clip->floatCurves[1].classId, 115);
}

TEST_F(ClipCurveEditingTest, ClearCurvesKeepsTheEventsAndMarksTheClipModified)
{
    const KeyframeCurve curve = Ramp(0, 1);
    clip->SetCurve("p", 4, 0, "m_LocalPosition.x", &curve, false);
    clip->SetCurve("p", 114, 0, "speed", &curve, false);
    clip->events.push_back(EventAt(0.5f, "e"));
    // Fills the range cache first; otherwise the later IsRangeCached check would pass even if
    // ClearCurves left the cache alone.
    clip->GetRange();
    clip->ClearCurves();
    EXPECT_TRUE(clip->positionCurves.empty());
    EXPECT_TRUE(clip->floatCurves.empty());
    EXPECT_EQ(clip->events.size(), 1u);
    EXPECT_FALSE(clip->IsRangeCached());
    EXPECT_EQ(ModifiedMessages(), 1);
    EXPECT_EQ(HookCalls(), 1);
}

TEST_F(ClipCurveEditingTest, EventsKeepTimeOrderAndNotifyOnlyWhenTheStopTimeMoves)
{
    const KeyframeCurve curve = Ramp(0, 1);
    clip->SetCurve("p", 114, 0, "speed", &curve, false);
    // The curve already ends at 1, so two events at 0.5 leave the stop time where it was and
    // nobody is notified. On equal times the newer event goes in front, hence "second" at index 0.
    clip->AddEvent(EventAt(0.5f, "first"));
    clip->AddEvent(EventAt(0.5f, "second"));
    EXPECT_EQ(std::string(clip->events[0].functionName.c_str()), "second");
    EXPECT_EQ(HookCalls(), 0);
    EXPECT_EQ(ModifiedMessages(), 0);

    clip->AddEvent(EventAt(2.0f, "late"));
    EXPECT_EQ(clip->GetRange().stop, 2.0f);
    EXPECT_EQ(HookCalls(), 1);
    EXPECT_EQ(ModifiedMessages(), 1);

    // Gives the arena a page, so that the check after SetEvents can show that the page survived.
    clip->GetArena().Allocate(64, 16);
    // Unsorted on purpose, with a NaN time among them. The sorted result is a, b, c and then the
    // NaN event, which is kept at the end. The stop time moves from 2 to 3, which accounts for the
    // second hook call.
    const ClipEvent set[] = {EventAt(3.0f, "c"), EventAt(std::nanf(""), "n"), EventAt(0.25f, "a"),
                             EventAt(1.0f, "b")};
    clip->SetEvents(set, 4);
    ASSERT_EQ(clip->events.size(), 4u);
    EXPECT_EQ(std::string(clip->events[0].functionName.c_str()), "a");
    EXPECT_EQ(std::string(clip->events[2].functionName.c_str()), "c");
    EXPECT_EQ(HookCalls(), 2);
    // Events are no part of the runtime data: it stays.
    EXPECT_NE(clip->GetArena().GetFirstPage(), nullptr);

    // The clip's own events handed back to it.
    clip->SetEvents(clip->events.data(), clip->events.size());
    ASSERT_EQ(clip->events.size(), 4u);
    EXPECT_EQ(std::string(clip->events[1].functionName.c_str()), "b");
}

TEST_F(ClipCurveEditingTest, QuaternionContinuityCallsOnlyTheHook)
{
    RotationCurveEntry entry;
    entry.path = "p";
    // Keys 0 and 1 hold the same rotation with opposite signs, so their dot product is -1, and
    // keys 1 and 2 give -0.8. Negating key 1 alone would make the two products 1 and 0.8, both
    // positive as the loop demands.
    const QuaternionKeyframe keys[] = {
        {0.0f, Quaternion(0, 0, 0, 1)}, {1.0f, Quaternion(0, 0, 0, -1)}, {2.0f, Quaternion(0, 0.6f, 0, 0.8f)}};
    entry.curve.SetKeys(keys, 3);
    clip->rotationCurves.push_back(entry);
    clip->GetRange();
    clip->EnsureQuaternionContinuity();
    const QuaternionKeyframeCurve& curve = clip->rotationCurves[0].curve;
    for (uint32_t i = 1; i < 3; ++i)
    {
        const Quaternion a = curve.GetKey(i - 1).value, b = curve.GetKey(i).value;
        EXPECT_GT(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w, 0.0f) << i;
    }
    EXPECT_EQ(HookCalls(), 1);
    EXPECT_EQ(ModifiedMessages(), 0);
    // Changing signs moves no key times, so the cached range is still valid and is kept. That also
    // sets this edit apart from ClearCurves: the hook runs, but no message goes to dependents.
    EXPECT_TRUE(clip->IsRangeCached());
}
