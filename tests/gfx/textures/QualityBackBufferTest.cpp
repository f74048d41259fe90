#include "app/ModuleInterfaces.h"
#include "app/SharedOperations.h"
#include "app/quality/QualityLevels.h"
#include "gfx/textures/Texture.h"
#include "support/FixedDisplay.h"

#include <gtest/gtest.h>

namespace
{

class CountingDisplay : public FixedDisplay
{
public:
    void ReapplyBackBuffer() override { ++reapplies; }
    int reapplies = 0;
};

class FakeVrModule : public VrModuleInterface
{
public:
    void OnBackBufferChanged() override { ++changes; }
    int changes = 0;
};

TEST(QualityBackBufferTest, TheDisplayThenTheHeadsetRemakeTheBackBufferOfADifferentLevel)
{
    Texture::InitType();
    CountingDisplay display;
    FakeVrModule vr;
    SetDisplayManager(&display);
    SetVrModule(&vr);
    QualityLevels levels(MemoryCategory::Default, 0);
    levels.Reset();
    // The current level 5 has two samples, level 0 none; level 4 matches it.
    levels.ApplyCurrentLevel(0, true);
    EXPECT_EQ(display.reapplies, 1);
    EXPECT_EQ(vr.changes, 1);
    levels.ApplyCurrentLevel(4, true);
    levels.ApplyCurrentLevel(0, false);
    EXPECT_EQ(display.reapplies, 1);
    // A previous index beyond the list counts as different.
    levels.ApplyCurrentLevel(40, true);
    EXPECT_EQ(display.reapplies, 2);
    // Without a headset only the display.
    SetVrModule(nullptr);
    levels.SetBackBufferSamples(4);
    EXPECT_EQ(display.reapplies, 3);
    EXPECT_EQ(vr.changes, 2);
    SetDisplayManager(nullptr);
    Texture::CleanupType();
}

} // namespace
