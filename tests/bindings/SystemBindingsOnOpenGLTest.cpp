/*
 * Compares the graphics name, vendor and version texts handed to scripts with the strings a live
 * OpenGL context reports through glGetString. The fixture builds the device after the base set-up
 * and installs it as main and thread device, and the test then reads both sides from that one
 * device.
 */
#include "ServiceBindingsFixture.h"

#include "gfx/device/GraphicsCaps.h"
#include "bindings/ScriptBindingSupport.h"
#include "bindings/SystemInfoBindings.h"
#include "support/OpenGLTestDevice.h"

#include <string>

namespace
{

// The system-information bindings over the real OpenGL device (llvmpipe
// through surfaceless EGL): the graphics device texts are the context's own.
class SystemBindingsOnOpenGLTest : public ServiceBindingsTest
{
protected:
    void SetUp() override
    {
        if (const std::string why = OpenGLUnavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        ServiceBindingsTest::SetUp();
        started = true;
        BeginOpenGLDeviceTest();
        device = MakeOpenGLTestDevice();
        ASSERT_NE(device, nullptr);
        SetMainGraphicsDevice(device);
        SetThreadGraphicsDevice(device);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a skip or a failed assertion in SetUp, so device and
        // started tell which steps there is something to undo for.
        if (device)
        {
            SetThreadGraphicsDevice(nullptr);
            SetMainGraphicsDevice(nullptr);
            DestroyOpenGLTestDevice(device);
            EndOpenGLDeviceTest();
        }
        if (started)
            ServiceBindingsTest::TearDown();
    }
    std::string GLText(uint32_t name) const
    {
        // glGetString returns null on an error, and a std::string must not be built from null.
        const auto* text = reinterpret_cast<const char*>(device->GetApi().gl.glGetString(name));
        return text ? text : "";
    }
    static std::string Text(ScriptObject* result) { return ScriptStringArg(result).AsString().c_str(); }

    OpenGLDevice* device = nullptr;
    bool started = false;
};

TEST_F(SystemBindingsOnOpenGLTest, TheGraphicsDeviceTextsAreTheContextsOwn)
{
    const std::string renderer = GLText(0x1F01); // GL_RENDERER
    ASSERT_FALSE(renderer.empty());
    EXPECT_NE(renderer.find("llvmpipe"), std::string::npos) << "Mesa's software renderer: " << renderer;
    EXPECT_EQ(Text(SystemInfoGetGraphicsDeviceName()), renderer);
    EXPECT_EQ(Text(SystemInfoGetGraphicsDeviceVendor()), GLText(0x1F00)); // GL_VENDOR
    // The version text names the API before the context's own version, unless that already does.
    const std::string version = GLText(0x1F02); // GL_VERSION
    // rfind at position 0 is a prefix test: "4.5 Mesa" is expected as "OpenGL 4.5 Mesa", while
    // "OpenGL ES 3.2" stays as it is.
    EXPECT_EQ(Text(SystemInfoGetGraphicsDeviceVersion()),
              version.rfind("OpenGL", 0) == 0 ? version : "OpenGL " + version);
    EXPECT_EQ(device->GetApi().gl.glGetError(), 0u);
}

} // namespace
