/*
 * Checks the input and time bindings against the native services that the base fixture sets up.
 * Input state goes in through `input` and is read back through the bindings, with EndFrame as the
 * frame boundary that clears what lasts one frame. Calls that may raise go through RaisedClass or
 * Raised, which give the raised class as text, empty if nothing was raised.
 */
#include "ServiceBindingsFixture.h"

#include "input/KeyNames.h"
#include "input/backend/PlatformInput.h"
#include "bindings/InputBindings.h"
#include "bindings/TimeBindings.h"
#include "support/LogCapture.h"

#include <cmath>
#include <cstring>

namespace
{

// Lookups by key name go through a map that must exist before a test uses a name. It is built
// after the base set-up and freed before the base tear-down.
class InputBindingsTest : public ServiceBindingsTest
{
protected:
    void SetUp() override
    {
        ServiceBindingsTest::SetUp();
        BuildKeyNameMap();
    }
    void TearDown() override
    {
        FreeKeyNameMap();
        ServiceBindingsTest::TearDown();
    }
};
using TimeBindingsTest = ServiceBindingsTest;

TEST_F(InputBindingsTest, KeyCodesAndMouseButtonsOutsideTheirRangesRaiseAndCodeZeroAnswersFalse)
{
    // Tests both ends of the range from either side: 0 and 569 pass, -1 and 570 raise. The three
    // key queries share these limits.
    const struct
    {
        int32_t code;
        bool raises;
    } keys[] = {{0, false}, {1, false}, {569, false}, {570, true}, {-1, true}};
    for (const auto& k : keys)
    {
        EXPECT_EQ(RaisedClass([&] { NATIVE(InputGetKey)(k.code); }), k.raises ? kArgumentException : "") << k.code;
        EXPECT_EQ(RaisedClass([&] { NATIVE(InputGetKeyDown)(k.code); }), k.raises ? kArgumentException : "") << k.code;
        EXPECT_EQ(RaisedClass([&] { NATIVE(InputGetKeyUp)(k.code); }), k.raises ? kArgumentException : "") << k.code;
    }
    // Button b is key code 323 + b.
    input->SetKeyState(329, true);
    // 329 - 323 = 6, the highest valid button. Button 5 is code 328, which was not set, and 7 and
    // -1 fall outside the range and raise.
    EXPECT_EQ(InputGetMouseButton(6), 1);
    EXPECT_EQ(InputGetMouseButtonDown(6), 1);
    EXPECT_EQ(InputGetMouseButton(5), 0);
    for (int32_t button : {7, -1})
        EXPECT_EQ(RaisedClass([&] { NATIVE(InputGetMouseButton)(button); }), kArgumentException) << button;
}

TEST_F(InputBindingsTest, AKeyPressedAndReleasedInOneFrameReadsHeldDownAndUpUntilTheFrameEnds)
{
    const int32_t space = GetKeyCodeFromName("space");
    input->SetKeyState(space, true);
    input->SetKeyState(space, false);
    // A quick tap must not cancel itself out, or a script that polls once per frame would miss it.
    // So the key still reads as held although its last state was up.
    EXPECT_EQ(InputGetKey(space), 1);
    EXPECT_EQ(InputGetKeyDown(space), 1);
    EXPECT_EQ(InputGetKeyUp(space), 1);
    EXPECT_EQ(InputGetKeyByName(Text("space")), 1);
    EXPECT_EQ(InputGetAnyKeyDown(), 1);
    input->EndFrame();
    EXPECT_EQ(InputGetKey(space), 0);
    EXPECT_EQ(InputGetKeyUpByName(Text("space")), 0);
    EXPECT_EQ(InputGetAnyKey(), 0);
}

TEST_F(InputBindingsTest, AnEmptyOrUnknownKeyNameRaisesNamingTheKey)
{
    for (const char* name : {"", "no such key"})
    {
        const auto raised = Raised([&] { NATIVE(InputGetKeyDownByName)(Text(name)); });
        EXPECT_EQ(raised.first, kArgumentException) << name;
        // The message has to quote the name, so that the script's author can tell which lookup
        // failed.
        EXPECT_NE(raised.second.find("'" + std::string(name) + "'"), std::string::npos) << raised.second;
    }
}

TEST_F(InputBindingsTest, TwoAxesOfOneNameGiveTheLargerMagnitudeAndAnUnknownNameGivesZero)
{
    // Removes the axes already there, so only the three below take part.
    input->GetAxes().clear();
    for (float value : {0.25f, -0.75f, 0.5f})
    {
        InputAxis axis;
        axis.SetName("Twice");
        axis.SetValue(value);
        input->GetAxes().push_back(axis);
    }
    // The largest absolute value wins and keeps its sign. A sum of the three would give 0 and a
    // plain maximum 0.5.
    EXPECT_FLOAT_EQ(InputGetAxis(Text("Twice")), -0.75f);
    EXPECT_FLOAT_EQ(InputGetAxis(Text("Nobody")), 0.0f);
    EXPECT_EQ(InputGetButton(Text("Nobody")), 0);
}

TEST_F(InputBindingsTest, TypedTextIsGoneInTheNextFrame)
{
    // One ASCII byte and a two-byte UTF-8 sequence, so a conversion that took each byte for a
    // character would not read back the same.
    input->AppendTypedText("h\xC3\xA9");
    EXPECT_EQ(TextOf(InputGetTypedText()), "h\xC3\xA9");
    input->EndFrame();
    EXPECT_EQ(TextOf(InputGetTypedText()), "");
}

TEST_F(InputBindingsTest, TheInputMethodFieldsAndTheScriptFlagsReadBackAsSet)
{
    input->SetCompositionString("\xE3\x81\x8B");
    EXPECT_EQ(TextOf(InputGetCompositionText()), "\xE3\x81\x8B");
    const Vector2 at(12.5f, -3.0f);
    InputSetCompositionCursor(&at);
    Vector2 read;
    InputGetCompositionCursor(&read);
    EXPECT_EQ(read.x, 12.5f);
    EXPECT_EQ(read.y, -3.0f);
    EXPECT_EQ(InputGetCompositionMode(), 0);
    // The mode is kept as a number: 2 comes back as 2 and is not reduced to 1.
    InputSetCompositionMode(2);
    EXPECT_EQ(InputGetCompositionMode(), 2);
    EXPECT_EQ(InputGetNativeInputMode(), 0);
    input->SetNativeInputMode(true);
    EXPECT_EQ(InputGetNativeInputMode(), 1);
    // Both script flags start set.
    EXPECT_EQ(InputGetFirstScriptFlag(), 1);
    EXPECT_EQ(InputGetSecondScriptFlag(), 1);
    // Clearing the second flag must leave the first one set.
    InputSetSecondScriptFlag(0);
    EXPECT_EQ(InputGetSecondScriptFlag(), 0);
    EXPECT_EQ(InputGetFirstScriptFlag(), 1);
}

TEST_F(InputBindingsTest, WithoutABackEndTouchesAreAbsentAndEveryTouchIndexRaises)
{
    // The expectations below hold only without a platform back end, so the test stops here if
    // there is one.
    ASSERT_FALSE(HasPlatformInput());
    EXPECT_EQ(InputGetTouchCount(), 0);
    EXPECT_EQ(InputGetTouchSupported(), 0);
    // The call is accepted but has no effect: the getter still answers 0.
    InputSetMultiTouchEnabled(1);
    EXPECT_EQ(InputGetMultiTouchEnabled(), 0);
    Touch touch{};
    // With a touch count of 0, even index 0 is out of range.
    for (int32_t index : {0, -1})
        EXPECT_EQ(RaisedClass([&] { NATIVE(InputGetTouch)(index, &touch); }), kArgumentException) << index;
}

TEST_F(InputBindingsTest, SensorsAnswerNeutralValuesAndTheLocationIsLoggedAndZeroed)
{
    // The components add up to 6, so the zero sum below shows that the getter wrote to the vector.
    Vector3 vector(1.0f, 2.0f, 3.0f);
    InputGetZeroVector(&vector);
    EXPECT_EQ(vector.x + vector.y + vector.z, 0.0f);
    Quaternion attitude{};
    InputGetIdentityAttitude(&attitude);
    EXPECT_EQ(attitude.w, 1.0f);
    EXPECT_EQ(InputGetAccelerationEventCount(), 0);
    char event[16];
    EXPECT_EQ(RaisedClass([&] { NATIVE(InputGetAccelerationEvent)(0, event); }), kArgumentException);
    LocationRecord location;
    // All-ones bytes are NaN as float and as double, so the zeros read below must come from the
    // binding.
    std::memset(&location, 0xff, sizeof location);
    testing::internal::CaptureStdout();
    InputGetLastLocation(&location);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("location"), std::string::npos) << printed;
    EXPECT_EQ(location.latitude, 0.0f);
    EXPECT_EQ(location.timestamp, 0.0);
}

TEST_F(TimeBindingsTest, TheDeltaBoundsFollowTheFixedDeltaAndABadScaleIsRefused)
{
    TimeSetFixedDeltaTime(0.02f);
    // The maximum can't go below the fixed delta: 0.01 becomes 0.02, and so does the 0.001 given
    // for particles.
    TimeSetMaximumDeltaTime(0.01f);
    EXPECT_FLOAT_EQ(TimeGetMaximumDeltaTime(), 0.02f);
    TimeSetMaximumParticleDeltaTime(0.001f);
    EXPECT_FLOAT_EQ(TimeGetMaximumParticleDeltaTime(), 0.02f);
    // A larger fixed delta lifts the maximum with it, from 0.02 to 0.5, so the two stay in order
    // without a second call.
    TimeSetFixedDeltaTime(0.5f);
    EXPECT_FLOAT_EQ(TimeGetFixedDeltaTime(), 0.5f);
    EXPECT_FLOAT_EQ(TimeGetMaximumDeltaTime(), 0.5f);

    TimeSetTimeScale(2.0f);
    LogCapture log;
    // One value below the range, one above it, and NaN. They are refused, not clamped: the scale
    // stays 2 and each attempt logs one message.
    for (float scale : {-1.0f, 101.0f, NAN})
        TimeSetTimeScale(scale);
    EXPECT_FLOAT_EQ(TimeGetTimeScale(), 2.0f);
    EXPECT_EQ(LogCapture::Records().size(), 3u);
    // The capture rate has no such check, and a negative value is stored as given.
    TimeSetCaptureFrameRate(-7);
    EXPECT_EQ(TimeGetCaptureFrameRate(), -7);
}

} // namespace
