#include "app/FrameHooks.h"
#include "gfx/device/GraphicsDevice.h"

#include <gtest/gtest.h>

namespace {

class FakeDevice : public GraphicsDevice
{
public:
    bool QueryReady() override { return ready; }
    bool ready = false;
};

TEST(GraphicsDevice, NoDeviceIsNotReadyAndTheDeviceAnswersOtherwise)
{
    EXPECT_EQ(GetGraphicsDevice(), nullptr);
    EXPECT_FALSE(IsGraphicsDeviceReady());
    FakeDevice device;
    SetGraphicsDevice(&device);
    EXPECT_EQ(GetGraphicsDevice(), &device);
    EXPECT_FALSE(IsGraphicsDeviceReady());
    device.ready = true;
    EXPECT_TRUE(IsGraphicsDeviceReady());
    SetGraphicsDevice(nullptr);
    EXPECT_FALSE(IsGraphicsDeviceReady());
}

} // namespace
