// The immediate-mode GUI's place in the frame: after each display's cameras
// and overlays, with colour-space writes off around it.
#include "app/FrameHooks.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "shell/ShellFrameSteps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Remembers the last colour-space write setting. It starts on, so an "off" seen by the GUI hook
// must come from the frame itself.
class FlagDevice : public NullGraphicsDevice
{
public:
    void SetSRGBWrite(bool value) override { flag = value; }
    bool GetSRGBWrite() override { return flag; }
    bool flag = true;
};

// The hooks below cannot capture the local device, so they reach it through this pointer.
FlagDevice* s_Device = nullptr;
std::vector<std::string> s_Steps;

TEST(GuiRepaintHook, RenderFrameRepaintsEachDisplayAfterItsOverlaysWithColourSpaceWritesOff)
{
    FlagDevice device;
    s_Device = &device;
    s_Steps.clear();
    SetGraphicsDevice(&device);
    // Copies, not references: the global services and sub-hooks are changed next and put back from
    // these at the end.
    const ShellFrameServices services = GetShellFrameServices();
    const FrameSubHooks hooks = GetFrameHookTable().subHooks;
    GetShellFrameServices().displayCount = [] { return 2; };
    GetShellFrameServices().isDisplayActive = [](int32_t) { return true; };
    GetShellFrameServices().renderCameras = [](int32_t d) { s_Steps.push_back("cameras " + std::to_string(d)); };
    GetFrameHookTable().subHooks.displayOverlay = [](int32_t d) {
        s_Steps.push_back("overlay " + std::to_string(d));
    };
    GetFrameHookTable().subHooks.guiRepaint = [](int32_t d) {
        // The setting is read at the moment the GUI is drawn, since after the frame it is on again
        // and would prove nothing.
        s_Steps.push_back("gui " + std::to_string(d) + (s_Device->flag ? " on" : " off"));
    };
    EXPECT_TRUE(RenderFrame(false));
    const std::vector<std::string> expected = {"cameras 0", "overlay 0", "gui 0 off",
                                               "cameras 1", "overlay 1", "gui 1 off"};
    // One display is finished, its GUI included, before the next begins; grouping by step would
    // give another order.
    EXPECT_EQ(s_Steps, expected);
    EXPECT_TRUE(device.flag) << "put back after the display";
    GetFrameHookTable().subHooks = hooks;
    GetShellFrameServices() = services;
    SetGraphicsDevice(nullptr);
}

} // namespace
