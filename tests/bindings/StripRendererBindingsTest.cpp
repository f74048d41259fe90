/*
 * Checks the script functions of the two strip renderers, the polyline and the streak, along with
 * the sorting functions they share with other renderers. Most tests wrap a native renderer, call a
 * setter through the wrapper and then read the native style or the matching getter. Both renderers
 * hold their style in a counted object that may be shared, so a setter has to give its renderer a
 * copy of its own before writing. Curves and gradients cross to scripts as copies, and bad input
 * either raises or is logged, depending on the call.
 */
#include "WrappedObjectsSupport.h"

#include "bindings/GradientBindings.h"
#include "bindings/StripRendererBindings.h"
#include "core/memory/NewTagged.h"
#include "gfx/lines/LinesTestSupport.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptStrings.h"

#include <cstring>

namespace
{

class StripRendererBindingsTest : public LinesFixture
{
protected:
    // The base fixture goes first, then the table entries are filled in. The getters for curves
    // and gradients need a script class for the objects they return, and here both use the engine
    // object class.
    void SetUp() override
    {
        LinesFixture::SetUp();
        CoreScriptClassTable& core = EditCoreScriptClasses();
        core.AnimationCurveClass = runtime().EngineObjectClass();
        core.GradientClass = runtime().EngineObjectClass();
    }
    ScriptTestRuntime& runtime() { return scripts.runtime; }
    ScriptObject* Vectors(uint32_t length)
    {
        return NewScriptArray(CoreScriptClasses().Vector3Class, int32_t(sizeof(Vector3)), length);
    }
    // Returns a reference into the array's storage, so it serves for writing elements as well as
    // for reading them.
    static Vector3& At(ScriptObject* array, uint32_t i)
    {
        return *static_cast<Vector3*>(ScriptArrayElementAddress(array, i, int32_t(sizeof(Vector3))));
    }

    WrappedObjects scripts;
};

// Scripts see a width as the key's value times the multiplier. Setters divide by the multiplier
// before storing, and getters multiply again.
TEST_F(StripRendererBindingsTest, WidthsReadAndWriteTheCurveKeysAgainstTheMultiplier)
{
    PolylineRenderer* line = MakePolyline({Vector3(0, 0, 0), Vector3(1, 0, 0)});
    ScriptObject* self = scripts.Wrap(line);
    KeyframeCurve& curve = line->UnshareStyle().widthCurve;
    const Keyframe one[] = {Keyframe(0.0f, 0.5f)};
    // Begins with a single key, the case in which the curve has no separate end to rewrite.
    curve.SetKeys(one, 1);
    PolylineSetWidthMultiplier(self, 2.0f);
    // The key's 0.5 times 2 gives 1.
    EXPECT_FLOAT_EQ(PolylineGetStartWidth(self), 1.0f);

    // One key: the end width adds a key at time 1.
    PolylineSetEndWidth(self, 3.0f);
    ASSERT_EQ(line->GetStyle().widthCurve.GetKeyCount(), 2u);
    EXPECT_FLOAT_EQ(line->GetStyle().widthCurve.GetKey(1).time, 1.0f);
    // A width of 3 divided by the multiplier 2 is stored as 1.5.
    EXPECT_FLOAT_EQ(line->GetStyle().widthCurve.GetKey(1).value, 1.5f);
    // Two keys: it rewrites the last one.
    PolylineSetEndWidth(self, 4.0f);
    ASSERT_EQ(line->GetStyle().widthCurve.GetKeyCount(), 2u);
    EXPECT_FLOAT_EQ(PolylineGetEndWidth(self), 4.0f);
    PolylineSetStartWidth(self, 6.0f);
    // The start width rewrites key 0 in place: 6 / 2 = 3.
    EXPECT_FLOAT_EQ(line->GetStyle().widthCurve.GetKey(0).value, 3.0f);
    EXPECT_FLOAT_EQ(PolylineGetStartWidth(self), 6.0f);

    // The streak keeps its style elsewhere but answers the same way.
    auto* streak = MakeOn<StreakRenderer>();
    streak->Reset();
    ScriptObject* trail = scripts.Wrap(streak);
    // The multiplier has to be set before the width, because the width is divided by the value in
    // force at that moment: 1 / 2 = 0.5.
    StreakSetWidthMultiplier(trail, 2.0f);
    StreakSetStartWidth(trail, 1.0f);
    EXPECT_FLOAT_EQ(streak->GetSettings().widthCurve.GetKey(0).value, 0.5f);
    EXPECT_FLOAT_EQ(StreakGetStartWidth(trail), 1.0f);
}

TEST_F(StripRendererBindingsTest, EverySetterMakesASharedStyleItsOwnFirst)
{
    const struct
    {
        const char* name;
        void (*call)(ScriptObject*);
    } setters[] = {
        {"widthMultiplier", [](ScriptObject* s) { PolylineSetWidthMultiplier(s, 3.0f); }},
        {"startWidth", [](ScriptObject* s) { PolylineSetStartWidth(s, 3.0f); }},
        {"endWidth", [](ScriptObject* s) { PolylineSetEndWidth(s, 3.0f); }},
        {"startColor", [](ScriptObject* s) { const Color c(0, 0, 0, 0); PolylineSetStartColor(s, &c); }},
        {"endColor", [](ScriptObject* s) { const Color c(0, 0, 0, 0); PolylineSetEndColor(s, &c); }},
        {"numCornerVertices", [](ScriptObject* s) { PolylineSetCornerVertices(s, 9); }},
        {"numCapVertices", [](ScriptObject* s) { PolylineSetCapVertices(s, 9); }},
        {"textureMode", [](ScriptObject* s) { PolylineSetTextureMode(s, 1); }},
    };
    for (const auto& setter : setters)
    {
        // A new line for each setter, so that every case starts from a style not yet copied.
        PolylineRenderer* line = MakePolyline({Vector3(0, 0, 0), Vector3(1, 0, 0)});
        // A second holder, as another renderer sharing the style would be.
        StripSettings* other = line->GetSharedStyle();
        // The extra reference makes the style count as shared. It also keeps the object alive
        // after the line has switched to its own copy, so the comparisons below read valid memory
        // until the Release at the end.
        other->Retain();
        // A copy of the values, since the style under test is compared with what it held before
        // the call.
        StripSettings before(MemoryCategory::Default);
        before.CopyValues(*other);
        setter.call(scripts.Wrap(line));
        // A different pointer shows that the line moved to a new style; the checks after it show
        // that the old one was not written to first.
        EXPECT_NE(line->GetSharedStyle(), other) << setter.name;
        EXPECT_EQ(other->widthMultiplier, before.widthMultiplier) << setter.name;
        EXPECT_EQ(other->widthCurve.GetKey(0).value, before.widthCurve.GetKey(0).value) << setter.name;
        EXPECT_EQ(other->widthCurve.GetKeyCount(), before.widthCurve.GetKeyCount()) << setter.name;
        EXPECT_EQ(std::memcmp(other->colorGradient.keys, before.colorGradient.keys, sizeof before.colorGradient.keys), 0)
            << setter.name;
        // Each case calls a single setter, so at most one of these three could change and
        // comparing their sum is enough.
        EXPECT_EQ(other->cornerVertices + other->endCapVertices + other->textureMode,
                  before.cornerVertices + before.endCapVertices + before.textureMode)
            << setter.name;
        other->Release();
    }
    // The streak's setters go through its own slot the same way.
    auto* streak = MakeOn<StreakRenderer>();
    streak->Reset();
    StripSettings* other = streak->GetSharedSettings();
    other->Retain();
    StreakSetWidthMultiplier(scripts.Wrap(streak), 3.0f);
    EXPECT_NE(streak->GetSharedSettings(), other);
    // The other holder keeps the multiplier that Reset gave the streak, not the 3 set through the
    // wrapper.
    EXPECT_EQ(other->widthMultiplier, 1.0f);
    other->Release();
}

TEST_F(StripRendererBindingsTest, ColoursPackRedInTheLowByteAndTheEndIsTheGradientAtOne)
{
    PolylineRenderer* line = MakePolyline({Vector3(0, 0, 0), Vector3(1, 0, 0)});
    ScriptObject* self = scripts.Wrap(line);
    const Color red(1, 0, 0, 1);
    PolylineSetStartColor(self, &red);
    // The colour is written straight into the first key, and both channel values convert exactly,
    // so the comparison below needs no tolerance.
    EXPECT_EQ(line->GetStyle().colorGradient.keys[0], PackedColor(255, 0, 0, 255));
    Color start;
    PolylineGetStartColor(self, &start);
    EXPECT_EQ(start, red);

    // An alpha of 0.2 is stored in eight bits as 0.2 × 255 = 51 and read back as 51 / 255.
    const Color blue(0, 0, 1, 0.2f);
    PolylineSetEndColor(self, &blue);
    Color end;
    PolylineGetEndColor(self, &end);
    // The end colour is evaluated from the gradient at 1 rather than read from a key, so small
    // rounding differences are allowed.
    EXPECT_NEAR(end.b, 1.0f, 1e-6f);
    EXPECT_NEAR(end.r, 0.0f, 1e-6f);
    EXPECT_NEAR(end.a, 51.0f / 255.0f, 1e-6f);
}

TEST_F(StripRendererBindingsTest, CurveAndGradientCopiesAreOwnedAndTheSettersRequireThem)
{
    auto* streak = MakeOn<StreakRenderer>();
    streak->Reset();
    ScriptObject* self = scripts.Wrap(streak);

    ScriptObject* curve = StreakGetWidthCurve(self);
    // The native curve behind the returned script object. It belongs to that object and not to the
    // streak, so the test has to delete it at the end.
    auto* curveCopy = WrappedObjects::Native<KeyframeCurve>(curve);
    ASSERT_NE(curveCopy, nullptr);
    EXPECT_NE(curveCopy, &streak->GetSettings().widthCurve);
    const uint32_t ownKeys = streak->GetSettings().widthCurve.GetKeyCount();
    EXPECT_EQ(curveCopy->GetKeyCount(), ownKeys);
    const Keyframe keys[] = {Keyframe(0.0f, 0.25f), Keyframe(0.5f, 0.75f), Keyframe(1.0f, 0.5f)};
    // Editing the copy has no effect on the streak until the curve is handed back through the
    // setter, which copies the keys in.
    curveCopy->SetKeys(keys, 3);
    EXPECT_EQ(streak->GetSettings().widthCurve.GetKeyCount(), ownKeys) << "the copy is the script's own";
    StreakSetWidthCurve(self, curve);
    EXPECT_EQ(streak->GetSettings().widthCurve.GetKeyCount(), 3u);

    ScriptObject* gradient = StreakGetColorGradient(self);
    auto* gradientCopy = WrappedObjects::Native<Gradient>(gradient);
    ASSERT_NE(gradientCopy, nullptr);
    // The gradient follows the same pattern: the streak's first key stays as it was until the
    // setter is called.
    gradientCopy->keys[0] = PackedColor(1, 2, 3, 4);
    EXPECT_NE(streak->GetSettings().colorGradient.keys[0], PackedColor(1, 2, 3, 4));
    StreakSetColorGradient(self, gradient);
    EXPECT_EQ(streak->GetSettings().colorGradient.keys[0], PackedColor(1, 2, 3, 4));

    // Raised text consists of the class name, a colon and the message, so the expected strings are
    // built in that form.
    const std::string curveMissing = std::string(kNullReferenceRaise) + ": " + kStripWidthCurveMissingText;
    const std::string gradientMissing = std::string(kNullReferenceRaise) + ": " + kStripGradientMissingText;
    EXPECT_EQ(scripts.Raised([&] { StreakSetWidthCurve(self, nullptr); }), curveMissing);
    EXPECT_EQ(scripts.Raised([&] { PolylineSetWidthCurve(self, WrappedObjects::EmptyWrapper()); }), curveMissing);
    EXPECT_EQ(scripts.Raised([&] { StreakSetColorGradient(self, WrappedObjects::EmptyWrapper()); }), gradientMissing);
    // A null renderer raises the same class but with an empty message, which tells it apart from a
    // missing curve or gradient.
    EXPECT_EQ(scripts.Raised([] { StreakGetWidthCurve(nullptr); }), std::string(kNullReferenceRaise) + ": ");

    // Freed only after the last use of the wrappers. The streak keeps its own keys, so deleting
    // the copies does not affect it.
    DeleteTagged(curveCopy, MemoryCategory::Default);
    GradientDestroy(gradient);
}

TEST_F(StripRendererBindingsTest, PositionsMoveTheSmallerCountAndRequireAnArray)
{
    PolylineRenderer* line = MakePolyline({Vector3(0, 0, 0), Vector3(1, 0, 0)});
    ScriptObject* self = scripts.Wrap(line);
    // Raises the count from 2 to 3, so that it differs from the array of four used next.
    PolylineSetPositionCount(self, 3);
    EXPECT_EQ(PolylineGetPositionCount(self), 3);

    ScriptObject* four = Vectors(4);
    for (uint32_t i = 0; i < 4; ++i)
        At(four, i) = Vector3(float(i), 1, 2);
    // Four positions are offered to a line of three, so the first three are taken and the fourth
    // is ignored.
    PolylineSetPositions(self, four);
    EXPECT_EQ(line->GetPoint(2), Vector3(2, 1, 2));
    EXPECT_EQ(PolylineGetPositionCount(self), 3) << "the count stays";

    const Vector3 moved(5, 6, 7);
    PolylineSetPosition(self, 1, &moved);
    Vector3 read;
    PolylineGetPosition(self, 1, &read);
    EXPECT_EQ(read, moved);

    ScriptObject* two = Vectors(2);
    {
        LogCapture log;
        // The array is the smaller side this time: two of the three points are copied and the
        // return value says so.
        EXPECT_EQ(PolylineGetPositions(self, two), 2);
        EXPECT_FALSE(LogCapture::Records().empty()) << "a shorter array logs";
    }
    EXPECT_EQ(At(two, 1), moved);
    {
        LogCapture log;
        // A negative count is taken as 0 and does not raise. The capture keeps any log output out
        // of the test's own.
        PolylineSetPositionCount(self, -1);
        EXPECT_EQ(PolylineGetPositionCount(self), 0);
    }

    // A missing array raises an argument exception here, not the null reference used for a missing
    // curve.
    const std::string missing = std::string(kArgumentRaise) + ": " + kStripPositionsMissingText;
    EXPECT_EQ(scripts.Raised([&] { PolylineSetPositions(self, nullptr); }), missing);
    EXPECT_EQ(scripts.Raised([&] { PolylineGetPositions(self, nullptr); }), missing);

    PolylineSetUseWorldSpace(self, 1);
    EXPECT_TRUE(line->GetUseWorldSpace());
    EXPECT_EQ(PolylineGetUseWorldSpace(self), 1);
}

TEST_F(StripRendererBindingsTest, StreakSettingsAndClear)
{
    auto* streak = MakeOn<StreakRenderer>();
    streak->Reset();
    ScriptObject* self = scripts.Wrap(streak);
    StreakSetTime(self, 2.5f);
    StreakSetMinVertexDistance(self, 0.25f);
    // Any non-zero flag is read back as 1.
    StreakSetAutodestruct(self, 7);
    EXPECT_FLOAT_EQ(streak->GetLifetime(), 2.5f);
    EXPECT_FLOAT_EQ(StreakGetMinVertexDistance(self), 0.25f);
    EXPECT_EQ(StreakGetAutodestruct(self), 1);
    StreakSetCornerVertices(self, 4);
    StreakSetCapVertices(self, 5);
    StreakSetTextureMode(self, 1);
    // Each value is a single digit, so the sum keeps them in separate places: 4, 5 and 1 give 451,
    // and two swapped settings would give another number.
    EXPECT_EQ(StreakGetCornerVertices(self) * 100 + StreakGetCapVertices(self) * 10 + StreakGetTextureMode(self), 451);

    // Each round moves the entity, tells the streak about it, advances the clock and then updates.
    // The steps of one unit exceed the minimum vertex distance of 0.25, and 0.3 seconds in total
    // stay within the lifetime of 2.5.
    for (int i = 0; i < 3; ++i)
    {
        TransformOf(streak->GetEntity())->SetLocalPosition(Vector3(float(i), 0, 0));
        streak->OnTransformMoved();
        Now() += 0.1;
        streak->UpdateBeforeRender();
    }
    // Without points the check after clearing would pass trivially, so the test stops here if none
    // were recorded.
    ASSERT_GT(streak->GetPointCount(), 0);
    StreakClear(self);
    EXPECT_EQ(streak->GetPointCount(), 0);
}

TEST_F(StripRendererBindingsTest, SortingLayerIdOrderAndName)
{
    PolylineRenderer* line = MakePolyline({Vector3(0, 0, 0), Vector3(1, 0, 0)});
    ScriptObject* self = scripts.Wrap(line);
    // Negative orders are valid and are kept as given.
    RendererSetSortingOrder(self, -12);
    EXPECT_EQ(RendererGetSortingOrder(self), -12);
    EXPECT_EQ(line->GetDrawOrder(), -12);
    {
        LogCapture log;
        RendererSetSortingLayerId(self, 12345);
        EXPECT_FALSE(LogCapture::Records().empty()) << "an unknown layer logs";
    }
    // The identifier is still 0, the value it had before the rejected call.
    EXPECT_EQ(RendererGetSortingLayerId(self), 0) << "and changes nothing";
    // The name resolves to identifier 0, so the layer reads the same as before.
    RendererSetSortingLayerName(self, NewScriptString("Default"));
    EXPECT_EQ(RendererGetSortingLayerId(self), 0);
    EXPECT_EQ(scripts.Raised([] { RendererGetSortingOrder(nullptr); }), std::string(kNullReferenceRaise) + ": ");
}

} // namespace
