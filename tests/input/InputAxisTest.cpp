/*
 * Tests key names and the axis table of the input manager. The axis tests follow one pattern:
 * replace or keep the default rows, set key, controller or mouse state, call Update with a chosen
 * frame time and read the smoothed and raw values. EndFrame separates key changes that must fall
 * in different frames. Most numbers use key pairs with both rates at 3, so a step of 0.1 seconds
 * moves a value by 0.3.
 */
#include "input/InputTestSupport.h"

#include <string>

namespace
{

// In the key pairs of these tests kRight drives the value up and kLeft drives it down.
const int32_t kRight = 275;
const int32_t kLeft = 276;

TEST(KeyNamesTest, NamesAndCodesRoundTripAndALaterCodeOfTheSameNameWins)
{
    // This test has no fixture, so it calls InitType itself before it uses the names.
    InputManager::InitType();
    EXPECT_STREQ(GetKeyName(570), "");
    EXPECT_STREQ(GetKeyName(-1), "");
    EXPECT_STREQ(GetKeyName(0), "");
    EXPECT_EQ(GetKeyCodeFromName(""), 0);
    EXPECT_EQ(GetKeyCodeFromName("no such key"), 0);
    EXPECT_EQ(GetKeyCodeFromName(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(GetKeyCodeFromName("mouse 0"), kFirstMouseButtonKeyCode);
    EXPECT_EQ(GetKeyCodeFromName("mouse 2"), kFirstMouseButtonKeyCode + 2);
    EXPECT_EQ(GetKeyCodeFromName("a"), 97);
    EXPECT_EQ(GetKeyCodeFromName("right"), kRight);
    // 316 and 317 share a name: the map holds the later one.
    EXPECT_STREQ(GetKeyName(316), GetKeyName(317));
    EXPECT_EQ(GetKeyCodeFromName(GetKeyName(316)), 317);
    // Codes that share a name make a plain round trip impossible. What holds is that the code
    // found is the same or a later one and carries the same name.
    for (int32_t code = 0; code < kKeyCodeCount; ++code)
    {
        const std::string name = GetKeyName(code);
        if (name.empty())
            continue;
        const int32_t back = GetKeyCodeFromName(name.c_str());
        EXPECT_GE(back, code) << name;
        EXPECT_EQ(name, GetKeyName(back)) << code;
    }
    // Joystick 0 is all controllers merged; then 20 buttons per controller.
    EXPECT_EQ(GetJoystickButtonKeyCode(0, 3), 333);
    EXPECT_EQ(GetJoystickButtonKeyCode(2, 5), 330 + 40 + 5);
    // 330 + 11 * 20 + 19 = 569 is the last button of the last controller, which is why 570 has no
    // name above. Controller 12 is out of range and gives 0.
    EXPECT_EQ(GetJoystickButtonKeyCode(11, 19), 569);
    EXPECT_EQ(GetJoystickButtonKeyCode(12, 0), 0);
}

using InputAxisTest = InputTest;

TEST_F(InputAxisTest, ConstructionHasTheDefaultTableAndTwelveControllerRows)
{
    // A reference to the manager's own list, so the size checks after AddInterfaceAxes and Reset
    // see the change.
    const auto& axes = input->GetAxes();
    ASSERT_EQ(axes.size(), size_t(kDefaultAxisCount));
    EXPECT_EQ(input->GetJoystickRowCount(), kControllerRowCount);
    EXPECT_EQ(input->GetJoystickAxis(kControllerRowCount - 1, kControllerAxisCount - 1), 0.0f);
    // One past the last row, and one past the last axis, read as 0.
    EXPECT_EQ(input->GetJoystickAxis(kControllerRowCount, 0), 0.0f);
    EXPECT_EQ(input->GetJoystickAxis(0, kControllerAxisCount), 0.0f);
    EXPECT_TRUE(input->GetKeyboardCaptureSwitch());
    EXPECT_TRUE(input->GetTouchToMouse());
    EXPECT_FALSE(input->IsQuitting());

    // The controller rows share the names of the keyboard rows.
    EXPECT_EQ(axes[9].GetName(), axes[0].GetName());
    EXPECT_EQ(axes[10].GetName(), axes[1].GetName());
    EXPECT_TRUE(axes[10].invert);
    EXPECT_EQ(axes[9].type, kAxisController);
    // Rows 11 to 14 repeat the names of rows 2 to 5 and must have a button of their own.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(axes[size_t(11 + i)].GetName(), axes[size_t(2 + i)].GetName());
        EXPECT_NE(axes[size_t(11 + i)].GetButton(0), 0) << i;
    }
    EXPECT_EQ(axes[15].GetName(), axes[16].GetName());
    EXPECT_EQ(axes[0].GetButton(0), kRight);
    EXPECT_EQ(axes[0].GetButton(1), kLeft);
    EXPECT_TRUE(axes[0].snap);
    EXPECT_EQ(axes[6].type, kAxisMouseMovement);

    input->AddInterfaceAxes();
    ASSERT_EQ(axes.size(), size_t(kDefaultAxisCount + 3));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(axes[size_t(kDefaultAxisCount + i)].GetName(),
                  axes[size_t(kFirstInterfaceAxis + i)].GetName());

    // Reset has to drop the three added rows and the unfinished composition text as well.
    input->SetCompositionString("half typed");
    input->Reset();
    EXPECT_EQ(axes.size(), size_t(kDefaultAxisCount));
    EXPECT_TRUE(input->GetCompositionString().empty());
}

TEST_F(InputAxisTest, KeyPairSnapsThroughZeroThenAccelerates)
{
    input->GetAxes().clear();
    InputAxis& a = AddKeyPair("Pair", 3, 3, true);
    // Starts on the side opposite to the key. Snap sends the value to exactly 0 in the first step,
    // not to -0.2, while the raw value is 1 at once; the climb of 0.3 a step begins with the
    // second.
    a.SetValue(-0.5f);
    input->SetKeyState(kRight, true);
    const float dt = 0.1f;
    input->Update(dt);
    EXPECT_EQ(a.GetValue(), 0.0f);
    EXPECT_EQ(a.GetRawValue(), 1.0f);
    input->Update(dt);
    // The product is formed in double and rounded once. The comparison is exact, so a product
    // formed in float could miss by the last bit.
    EXPECT_EQ(a.GetValue(), float(3.0 * double(dt)));
    // The value never passes 1.
    for (int i = 0; i < 10; ++i)
        input->Update(dt);
    EXPECT_EQ(a.GetValue(), 1.0f);

    // Without snap the negative key first has to climb back through gravity and sensitivity.
    a.snap = 0;
    input->SetKeyState(kRight, false);
    input->SetKeyState(kLeft, true);
    // Ends the frame in which the keys changed before the next step is measured.
    input->EndFrame();
    input->Update(dt);
    const double step = 3.0 * double(dt);
    // From 1 the value first falls by gravity to 0.7, is rounded to float, and then falls by
    // sensitivity to 0.4. Both happen in one update.
    EXPECT_EQ(a.GetValue(), float(double(float(1.0 - step)) - step));
    EXPECT_EQ(a.GetRawValue(), -1.0f);
}

TEST_F(InputAxisTest, BothKeysFreezeTheValueAndGravityReturnsItToExactlyZero)
{
    input->GetAxes().clear();
    InputAxis& a = AddKeyPair("Pair", 3, 3, true);
    input->SetKeyState(kRight, true);
    input->Update(0.1f);
    const float held = a.GetValue();
    input->SetKeyState(kLeft, true);
    input->Update(0.1f);
    input->Update(0.1f);
    // Two more updates with both keys down leave the value where it was, while the raw value is 0.
    EXPECT_EQ(a.GetValue(), held);
    EXPECT_EQ(a.GetRawValue(), 0.0f);
    input->SetKeyState(kRight, false);
    input->SetKeyState(kLeft, false);
    input->EndFrame();
    // One large step would overshoot: it stops at 0.
    input->Update(0.25f);
    EXPECT_EQ(a.GetValue(), 0.0f);

    // The same from below.
    a.SetValue(-0.2f);
    input->Update(0.25f);
    EXPECT_EQ(a.GetValue(), 0.0f);
}

TEST_F(InputAxisTest, ControllerAxisDeadZoneAndLimits)
{
    input->GetAxes().clear();
    InputAxis a;
    a.SetName("Stick");
    a.SetupJoystick(0);
    a.joystickNumber = 1;
    input->GetAxes().push_back(a);
    // The list holds a copy of the row, so values are read from the list and not from the local
    // variable.
    const InputAxis& stick = input->GetAxes().back();
    struct Case
    {
        float input;
        float value;
    };
    // Up to the dead zone the value is 0, and the rest is stretched to reach 1. 0.595 gives 0.5,
    // which fits a dead zone of 0.19: 0.405 / 0.81. Inputs beyond 1 are limited, and the sign is
    // kept.
    for (const Case& c : {Case{0.1f, 0.0f}, Case{-0.1f, 0.0f}, Case{0.595f, 0.5f}, Case{-0.595f, -0.5f},
                          Case{1.5f, 1.0f}, Case{-3.0f, -1.0f}})
    {
        input->SetJoystickAxis(1, 0, c.input);
        input->Update(0.02f);
        EXPECT_NEAR(stick.GetValue(), c.value, 1e-6) << c.input;
        EXPECT_EQ(stick.GetRawValue(), stick.GetValue()) << c.input;
    }
    // A row that does not exist reads 0.
    input->GetAxes().back().joystickNumber = 40;
    input->Update(0.02f);
    EXPECT_EQ(stick.GetValue(), 0.0f);
}

TEST_F(InputAxisTest, InvertedAxisReportsNegatedAndContinuesFromTheValueBefore)
{
    input->GetAxes().clear();
    InputAxis& a = AddKeyPair("Pair", 3, 3, true);
    a.invert = 1;
    input->SetKeyState(kRight, true);
    input->Update(0.1f);
    EXPECT_NEAR(a.GetValue(), -0.3f, 1e-6);
    EXPECT_EQ(a.GetRawValue(), -1.0f);
    input->Update(0.1f);
    // The step goes on from +0.3 to +0.6 and is then negated. Continued from the reported -0.3,
    // snap would have sent the value to 0 instead.
    EXPECT_NEAR(a.GetValue(), -0.6f, 1e-6);
}

TEST_F(InputAxisTest, MergedRowTakesTheStrongestDeflectionAndMouseAxesSkipTheFrameDelta)
{
    input->SetJoystickAxis(1, 0, 0.4f);
    input->SetJoystickAxis(2, 0, -0.6f);
    input->SetJoystickAxis(3, 0, 0.6f);
    // Written straight into the merged row, to show that Update replaces it with what the
    // controllers report.
    input->SetJoystickAxis(0, 1, 0.9f);
    input->SetMouseDelta(5.0f, -2.0f);
    input->Update(0.5f);
    // Rows 2 and 3 are equally strong, and the earlier one wins, so the result is -0.6 and not
    // 0.6.
    EXPECT_EQ(input->GetJoystickAxis(0, 0), -0.6f);
    // Row 0 is rebuilt each frame.
    EXPECT_EQ(input->GetJoystickAxis(0, 1), 0.0f);
    const auto& axes = input->GetAxes();
    // 5 * 0.1 = 0.5. Multiplied by the frame time of 0.5 as well, it would be 0.25.
    EXPECT_FLOAT_EQ(axes[6].GetValue(), 0.5f);
    EXPECT_EQ(axes[6].GetRawValue(), axes[6].GetValue());
    EXPECT_FLOAT_EQ(axes[7].GetValue(), -0.2f);
}

TEST_F(InputAxisTest, NameQueriesCombineAxesOfOneName)
{
    input->GetAxes().clear();
    struct Case
    {
        float first, second, axis;
    };
    // The value furthest from 0 wins, whatever its sign, and on a tie the first row does: 0.5 and
    // -0.5 give 0.5. The row named Twins holds 1.0 and would win if names were matched by their
    // beginning.
    for (const Case& c : {Case{0.3f, -0.7f, -0.7f}, Case{0.5f, -0.5f, 0.5f}, Case{0, 0, 0}})
    {
        input->GetAxes().clear();
        AddKeyPair("Twin", 3, 3, true).SetValue(c.first);
        AddKeyPair("Twin", 3, 3, true).SetValue(c.second);
        AddKeyPair("Twins", 3, 3, true).SetValue(1.0f);
        EXPECT_EQ(input->GetAxis("Twin"), c.axis) << c.first << " " << c.second;
    }
    EXPECT_EQ(input->GetAxis("Nobody"), 0.0f);
    EXPECT_EQ(input->GetAxis(""), 0.0f);
    EXPECT_FALSE(input->GetButton("Nobody"));

    // A controller row with buttons in its data answers GetButton, not the press queries.
    InputAxis stick;
    stick.SetName("Stick");
    stick.SetupJoystick(0);
    stick.SetButtons(GetKeyCodeFromName("space"), 0, 0, 0);
    input->GetAxes().push_back(stick);
    input->SetKeyState(GetKeyCodeFromName("space"), true);
    EXPECT_TRUE(input->GetButton("Stick"));
    EXPECT_FALSE(input->WasButtonPressed("Stick"));
    EXPECT_FALSE(input->WasButtonPressed("Twin"));

    // The negative key of a pair counts as its button too.
    input->SetKeyState(kLeft, true);
    EXPECT_TRUE(input->GetButton("Twin"));
    EXPECT_TRUE(input->WasButtonPressed("Twin"));
    // Puts the release in a later frame than the press.
    input->EndFrame();
    input->SetKeyState(kLeft, false);
    EXPECT_FALSE(input->GetButton("Twin"));
    EXPECT_TRUE(input->WasButtonReleased("Twin"));
    input->Update(0.1f);
    // The raw value is 0 in the first update without keys, although the smoothed value, set to 1.0
    // above, falls by only 0.3 a step.
    EXPECT_EQ(input->GetAxisUnsmoothed("Twins"), 0.0f);
}

TEST_F(InputAxisTest, SideLabels)
{
    struct Case
    {
        const char* descriptive;
        const char* descriptiveNegative;
        bool negativeButton;
        const char* positive;
        const char* negative;
    };
    // The positive label gets its suffix only when there is a negative button and the two
    // descriptive names are not both given. The negative label is its own descriptive name or else
    // the positive side's base name with a suffix, even without a negative button.
    const Case cases[] = {
        {"", "", false, "Axis", "Axis (negative)"},
        {"", "", true, "Axis (positive)", "Axis (negative)"},
        {"Speed", "", true, "Speed (positive)", "Speed (negative)"},
        {"Speed", "", false, "Speed", "Speed (negative)"},
        {"Faster", "Slower", true, "Faster", "Slower"},
        {"", "Slower", true, "Axis (positive)", "Slower"},
    };
    for (const Case& c : cases)
    {
        InputAxis a;
        a.SetName("Axis");
        a.descriptiveName = c.descriptive;
        a.descriptiveNegativeName = c.descriptiveNegative;
        a.SetButtons(kRight, c.negativeButton ? kLeft : 0, 0, 0);
        EXPECT_STREQ(a.GetSideLabel(false).c_str(), c.positive);
        EXPECT_STREQ(a.GetSideLabel(true).c_str(), c.negative);
    }
}

} // namespace
