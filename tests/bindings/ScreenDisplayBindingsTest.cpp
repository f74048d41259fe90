/*
 * Runs the screen bindings against an installed display manager and against none. A fixture test
 * first calls Install with a display type, which sets a factory and has the global manager
 * created; the Screen functions then act on that manager, and the tests compare their answers with
 * its state. TearDown destroys the manager and clears the factory, so the last test, which uses no
 * fixture, can expect a null manager.
 */
#include "../support/FixedDisplay.h"
#include "app/SharedOperations.h"
#include "core/memory/NewTagged.h"
#include "bindings/ScreenDisplayBindings.h"

#include <gtest/gtest.h>

namespace
{

// A screen that keeps what it is told, as a device with a sleep setting and a
// known density would.
class DenseDisplay : public FixedDisplay
{
public:
    int32_t GetSleepTimeout() const override { return sleepTimeout; }
    void SetSleepTimeout(int32_t value) override { sleepTimeout = value; }
    float GetDpi() const override { return 144.0f; }

    int32_t sleepTimeout = kSleepTimeoutNever;
};

// One plain function per display type, because the factory is passed as a function pointer and
// cannot carry the type as data.
template <class Display> DisplayManager* MakeDisplay()
{
    return NewTagged<Display>(MemoryCategory::Default);
}

class ScreenDisplayBindingsTest : public ::testing::Test
{
protected:
    template <class Display> void Install()
    {
        // The factory has to be set before creation, which takes its display from it.
        SetDisplayManagerFactory(&MakeDisplay<Display>);
        ASSERT_TRUE(CreateDisplayManager());
    }
    void TearDown() override
    {
        DestroyDisplayManager();
        SetDisplayManagerFactory(nullptr);
    }
};

using Getter = uint8_t (*)();
using Setter = void (*)(uint8_t);
const struct
{
    Getter get;
    Setter set;
    // This orientation's mask in the permission byte, 1 shifted left by the template index: index
    // 3 gives 8.
    uint8_t bit;
} kPermissions[] = {
    {&ScreenGetOrientationAllowed<0>, &ScreenSetOrientationAllowed<0>, 1},
    {&ScreenGetOrientationAllowed<1>, &ScreenSetOrientationAllowed<1>, 2},
    {&ScreenGetOrientationAllowed<2>, &ScreenSetOrientationAllowed<2>, 4},
    {&ScreenGetOrientationAllowed<3>, &ScreenSetOrientationAllowed<3>, 8},
};

TEST_F(ScreenDisplayBindingsTest, EachOrientationPermissionOwnsOneBitOfTheByte)
{
    Install<FixedDisplay>();
    DisplayManager* manager = GetDisplayManager();
    for (const auto& permission : kPermissions)
    {
        EXPECT_EQ(permission.get(), 1) << "every orientation starts allowed";
        permission.set(0);
        // Only this bit drops out. The later set(7) restores it, so the next round again starts
        // with all four allowed.
        EXPECT_EQ(manager->GetOrientationPermissions(), kOrientationPermissionMask & ~permission.bit);
        EXPECT_EQ(permission.get(), 0);
        // A 7 counts as plain true: it sets this one bit and is not read as a mask of three.
        permission.set(7);
        EXPECT_EQ(manager->GetOrientationPermissions(), kOrientationPermissionMask);
    }
    // Bits outside the four are no orientation's and stay clear.
    manager->SetOrientationPermission(0xF0, true);
    EXPECT_EQ(manager->GetOrientationPermissions(), kOrientationPermissionMask);
}

TEST_F(ScreenDisplayBindingsTest, ADesktopStaysLandscapeNeverSleepsAndMayNotKnowItsDensity)
{
    Install<FixedDisplay>();
    EXPECT_EQ(ScreenGetOrientation(), kScreenOrientationLandscapeLeft);
    ScreenSetOrientation(1);
    EXPECT_EQ(ScreenGetOrientation(), kScreenOrientationLandscapeLeft);
    ScreenSetSleepTimeout(30);
    EXPECT_EQ(ScreenGetSleepTimeout(), kSleepTimeoutNever);
    EXPECT_EQ(ScreenGetDpi(), 0.0f);
}

TEST_F(ScreenDisplayBindingsTest, SleepTimeoutAndDensityAreTheScreensOwn)
{
    Install<DenseDisplay>();
    ScreenSetSleepTimeout(kSleepTimeoutSystem);
    EXPECT_EQ(ScreenGetSleepTimeout(), kSleepTimeoutSystem);
    EXPECT_EQ(ScreenGetDpi(), 144.0f);
}

TEST(ScreenDisplayBindingsWithoutScreenTest, NeutralAnswersAndNoCrash)
{
    ASSERT_EQ(GetDisplayManager(), nullptr);
    ScreenSetOrientation(2);
    ScreenSetSleepTimeout(5);
    ScreenSetOrientationAllowed<1>(0);
    // Without a manager a permission reads 0, unlike a fresh display, where every orientation
    // starts at 1.
    EXPECT_EQ(ScreenGetOrientationAllowed<1>(), 0);
    EXPECT_EQ(ScreenGetSleepTimeout(), kSleepTimeoutNever);
    EXPECT_EQ(ScreenGetDpi(), 0.0f);
}

} // namespace
