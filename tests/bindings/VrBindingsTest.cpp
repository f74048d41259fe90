/*
 * Drives the VR bindings against a registry holding two made-up devices, first with no device
 * loaded and then with one. The fixture fills the registry and the settings list, and a test
 * decides when the VR module exists by constructing the optional vr member. The bindings take no
 * module argument, so they have to find it themselves. Loading by name is only recorded as a
 * pending request, while LoadDevice loads a device at once.
 */
#include "ServiceBindingsFixture.h"

#include "bindings/VrBindings.h"
#include "vr/VrDevice.h"
#include "vr/VrDeviceRegistry.h"
#include "vr/VrSettings.h"

#include <cstring>
#include <optional>
#include <vector>

namespace
{

// Acts as the device's start-up callback. The numbers are chosen to be recognised later: the
// refresh rate and float160 come back through VrGetRefreshRate and VrGetTimingValue while the
// device runs.
int32_t InitializeScriptedDevice(GannetVrDeviceTable* table)
{
    std::strcpy(table->modelName, "Scripted Headset");
    table->eyeWidth = 640;
    table->eyeHeight = 480;
    table->refreshRate = 90.0f;
    table->float160 = 0.25f;
    return 1;
}

class VrBindingsTest : public ServiceBindingsTest
{
protected:
    void SetUp() override
    {
        ServiceBindingsTest::SetUp();
        VrDeviceRegistry::Get().Clear();
        GannetVrDeviceDescriptor descriptor;
        // Clearing the descriptor leaves the callbacks other than initialize null, so the devices
        // provide nothing but their start-up.
        std::memset(&descriptor, 0, sizeof descriptor);
        std::strcpy(descriptor.name, "Scripted");
        descriptor.initialize = &InitializeScriptedDevice;
        VrDeviceRegistry::Get().Add(descriptor);
        // The same descriptor is reused with a new name, and it is a local variable, so the
        // registry has to hold entries of its own. Both devices share the one callback.
        std::strcpy(descriptor.name, "Other");
        VrDeviceRegistry::Get().Add(descriptor);
        settings->AddVrDevice("Scripted");
        settings->AddVrDevice("Other");
    }
    void TearDown() override
    {
        // The module and its loaded device go first, while the registry entries they came from
        // still exist.
        vr.reset();
        VrDeviceRegistry::Get().Clear();
        ServiceBindingsTest::TearDown();
    }
    // Constructing vr again destroys the earlier module, so a test can call this in a loop and
    // start each pass without pending requests.
    VrDevice& LoadDevice(bool enabled)
    {
        vr.emplace();
        StringArray names;
        names.push_back(String("Scripted"));
        vr->LoadDeviceFromList(names, true);
        EXPECT_NE(vr->GetDevice(), nullptr);
        vr->GetDevice()->SetEnabled(enabled);
        return *vr->GetDevice();
    }
    // Builds a managed string array with one element per text. An element is stored through its
    // reference address, so the array holds script strings and not C pointers.
    ScriptObject* Names(std::vector<const char*> texts)
    {
        ScriptObject* array = NewScriptArray(runtime.CoreClass("String"), kScriptReferenceSize, uint32_t(texts.size()));
        for (uint32_t i = 0; i < texts.size(); ++i)
            *ScriptArrayElementRefAddress(array, i) = Text(texts[i]);
        return array;
    }

    // Empty means that no VR module exists, which is a state the bindings must handle as well.
    std::optional<VrSettings> vr;
};

TEST_F(VrBindingsTest, WithoutADeviceGettersAreNeutralAndSettersIgnored)
{
    // The first pass has no module at all and the second has one without a device; scripts should
    // see no difference between the two.
    for (bool withModule : {false, true})
    {
        if (withModule)
            vr.emplace();
        EXPECT_TRUE(RaisedClass([] {
                        VrSetEnabled(1);
                        VrSetShowDeviceView(1);
                        VrSetRenderScale(2.0f);
                        VrSetRenderViewportScale(0.5f);
                        VrRecenter();
                    }).empty());
        EXPECT_EQ(VrGetEnabled(), 0);
        EXPECT_EQ(VrIsDeviceActive(), 0);
        EXPECT_EQ(VrGetShowDeviceView(), 0);
        EXPECT_EQ(VrIsDevicePresent(), 0);
        EXPECT_EQ(VrGetRenderScale(), 0.0f);
        EXPECT_EQ(VrGetRenderViewportScale(), 0.0f);
        EXPECT_EQ(VrGetEyeTextureWidth(), 0);
        EXPECT_EQ(VrGetEyeTextureHeight(), 0);
        EXPECT_EQ(VrGetRefreshRate(), 0.0f);
        EXPECT_EQ(VrGetTimingValue(), 0.0f);
        // The outputs start with values that differ from the expected ones, here a non-null
        // pointer, so a binding that left them alone would fail.
        void* pointer = this;
        VrGetNativePointer(&pointer);
        EXPECT_EQ(pointer, nullptr);
        EXPECT_EQ(TextOf(VrGetLoadedDeviceName()), "");
        EXPECT_EQ(TextOf(VrGetDeviceModel()), "");
        Vector3 position(1, 2, 3);
        VrGetNodeLocalPosition(0, &position);
        EXPECT_EQ(position.x + position.y + position.z, 0.0f);
        // Starts with w at 0, so reading 1 shows that the identity rotation was written.
        Quaternion rotation(1, 1, 1, 0);
        VrGetNodeLocalRotation(4, &rotation);
        EXPECT_EQ(rotation.w, 1.0f);
        EXPECT_EQ(rotation.x + rotation.y + rotation.z, 0.0f);
    }
    // The load request is kept for the module's next frame step, not enabled.
    VrLoadDeviceByName(Names({"Scripted"}));
    // The module made in the second pass of the loop is still alive here and receives the request.
    EXPECT_TRUE(vr->IsLoadPending());
    EXPECT_FALSE(vr->IsEnablePending());
}

TEST_F(VrBindingsTest, WithALoadedDeviceTheBindingsReadAndChangeIt)
{
    VrDevice& device = LoadDevice(true);
    EXPECT_EQ(VrGetEnabled(), 1);
    EXPECT_EQ(TextOf(VrGetLoadedDeviceName()), "Scripted");
    EXPECT_EQ(TextOf(VrGetDeviceModel()), "Scripted Headset");
    VrSetRenderScale(0.5f);
    // Compared with the device's own value and not with 0.5, so the test holds whatever the device
    // makes of the requested scale.
    EXPECT_FLOAT_EQ(VrGetRenderScale(), device.GetRenderScale());
    VrSetShowDeviceView(0);
    EXPECT_EQ(VrGetShowDeviceView(), ScriptBoolResult(device.GetShowDeviceView()));
    EXPECT_EQ(VrGetEyeTextureWidth(), device.GetEyeTextureWidth());
    // Without this, the equality above would also pass if both widths were 0.
    EXPECT_GT(VrGetEyeTextureWidth(), 0);
    // Values the table gives only while the device runs.
    EXPECT_EQ(VrGetRefreshRate(), device.IsRunning() ? 90.0f : 0.0f);
    EXPECT_EQ(VrGetTimingValue(), device.IsRunning() ? 0.25f : 0.0f);
    // Unknown node types name no node.
    Quaternion rotation(1, 1, 1, 0);
    VrGetNodeLocalRotation(9, &rotation);
    EXPECT_EQ(rotation.w, 1.0f);
}

TEST_F(VrBindingsTest, LoadingByNameKeepsTheEnabledState)
{
    for (bool enabled : {true, false})
    {
        LoadDevice(enabled);
        // The enabled state of the current device is carried into the request, so a switch neither
        // turns VR on nor off.
        VrLoadDeviceByName(Names({"Other", "Scripted"}));
        EXPECT_TRUE(vr->IsLoadPending());
        EXPECT_EQ(vr->IsEnablePending(), enabled);
    }
}

TEST_F(VrBindingsTest, SupportedDevicesAreTheRequestedListInOrder)
{
    // No device is loaded, so the list comes from the two names added in SetUp, in the order they
    // were added.
    vr.emplace();
    ScriptObject* array = VrGetSupportedDevices();
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(GetScriptArrayLength(array), 2u);
    EXPECT_EQ(TextOf(GetScriptArrayElementRef(array, 0)), "Scripted");
    EXPECT_EQ(TextOf(GetScriptArrayElementRef(array, 1)), "Other");
}

} // namespace
