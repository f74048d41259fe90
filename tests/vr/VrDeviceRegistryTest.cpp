/*
 * Checks the registry that holds VR device descriptors and the binary layout plugins rely on.
 * Descriptors come in through the plugin interface or from the built-in list, a name must be in
 * the feature list to be accepted, and lookups go by name without regard to case. The tests read
 * the registry back in order and also check how long a descriptor lives once a device was loaded
 * from it.
 */
#include "VrTestSupport.h"

#include "vr/BuiltinVrDevices.h"

#include <cstddef>

namespace
{

// The marker goes into a reserved byte, so two descriptors with the same name can be told apart.
// All else is zero, so the function pointers are null and must not be called.
GannetVrDeviceDescriptor Named(const char* name, uint8_t marker = 0)
{
    GannetVrDeviceDescriptor descriptor;
    std::memset(&descriptor, 0, sizeof descriptor);
    // strncpy pads a short name with zeros but adds no terminator when the name fills the field.
    std::strncpy(descriptor.name, name, sizeof descriptor.name);
    descriptor.reserved263 = marker;
    return descriptor;
}

std::vector<std::string> RegisteredNames()
{
    std::vector<std::string> names;
    // The registry's own order is kept, because the tests check where a replaced device ends up.
    for (int32_t i = 0; i < VrDeviceRegistry::Get().GetCount(); ++i)
        names.push_back(VrNameText(VrDeviceRegistry::Get().GetAt(i)->name).c_str());
    return names;
}

class VrDeviceRegistryTest : public VrTest
{
protected:
    // These are the names the feature list accepts at first. "gamma" is absent on purpose, so that
    // registering it has no effect.
    std::vector<const char*> ListedNames() override { return {kSimulatedName, "alpha", "beta", "StereoDisplay", "None"}; }
};

} // namespace

// Plugins are built separately against these structures, so a field that moves would make both
// sides read different memory. The expected numbers hold for 64-bit builds only.
TEST(VrPluginLayout, DescriptorAndTableKeepTheirFieldOrderWithEightBytePointers)
{
    struct Row
    {
        size_t offset;
        size_t expected;
    };
    // The sizes are checked beside the offsets because a field added at the end would move no
    // other field and show up in the size alone.
    const Row rows[] = {
        {offsetof(GannetVrDeviceDescriptor, libraryName), 128},
        {offsetof(GannetVrDeviceDescriptor, flag260), 260},
        {offsetof(GannetVrDeviceDescriptor, stereoByGraphicsDevice), 262},
        {offsetof(GannetVrDeviceDescriptor, initialize), 264},
        {offsetof(GannetVrDeviceDescriptor, audioInputId), 296},
        {offsetof(GannetVrDeviceDescriptor, reserved304), 304},
        {sizeof(GannetVrDeviceDescriptor), 688},
        {offsetof(GannetVrDeviceTable, supportedEyeTextureLayouts), 108},
        {offsetof(GannetVrDeviceTable, mirrorMode), 132},
        {offsetof(GannetVrDeviceTable, runInBackground), 136},
        {offsetof(GannetVrDeviceTable, gpuSynchronisation), 144},
        {offsetof(GannetVrDeviceTable, pauseInsteadOfReleasing), 156},
        {offsetof(GannetVrDeviceTable, value176), 176},
        {offsetof(GannetVrDeviceTable, nativePointer), 184},
        {offsetof(GannetVrDeviceTable, event), 192},
        {offsetof(GannetVrDeviceTable, pauseRequest), 248},
        {offsetof(GannetVrDeviceTable, restartRequest), 328},
        {sizeof(GannetVrDeviceTable), 344},
        {sizeof(GannetVrNodeRecord), 92},
        {sizeof(GannetVrControllerRecord), 196},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.offset, row.expected);
}

TEST_F(VrDeviceRegistryTest, ThePluginFindsTheInterfaceUnderItsIdAndRegistersItsDevice)
{
    // The registry gives out the address of a slot that holds the interface pointer, so one more
    // dereference is needed to reach the interface.
    void* slot = GetPluginInterfaceRegistry()->GetInterface(kVrPluginInterfaceId);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*static_cast<GannetVrPluginInterface**>(slot), GetVrPluginInterface());
    EXPECT_EQ(RegisteredNames(), std::vector<std::string>{kSimulatedName});
    // The device registered itself in another case, so this finds it only because the lookup
    // ignores case.
    EXPECT_NE(VrDeviceRegistry::Get().Find("SIMULATED"), nullptr);
}

TEST_F(VrDeviceRegistryTest, ANameDifferingInCaseReplacesTheOldOneAtTheEndAndUnlistedNamesAreIgnored)
{
    GannetVrPluginInterface* vr = FindVrPluginInterface();
    vr->RegisterVrDevice(Named("alpha", 1));
    vr->RegisterVrDevice(Named("beta"));
    vr->RegisterVrDevice(Named("gamma"));
    // The old record is taken out and the new one appended. The list goes from simulated, alpha,
    // beta to simulated, beta, ALPHA.
    vr->RegisterVrDevice(Named("ALPHA", 2));
    EXPECT_EQ(RegisteredNames(), (std::vector<std::string>{kSimulatedName, "beta", "ALPHA"}));
    // Marker 2 shows that the second record is the one kept; a third spelling finds it as well.
    EXPECT_EQ(VrDeviceRegistry::Get().Find("Alpha")->reserved263, 2);
    VrDeviceRegistry::Get().Remove("beta");
    EXPECT_EQ(RegisteredNames(), (std::vector<std::string>{kSimulatedName, "ALPHA"}));
    VrDeviceRegistry::Get().Clear();
    EXPECT_EQ(VrDeviceRegistry::Get().Find("alpha"), nullptr);
}

TEST_F(VrDeviceRegistryTest, OnlyListedBuiltInDevicesAreRegisteredInTheirOrder)
{
    // The simulated device is removed first, so that what follows lists nothing but built-in
    // devices.
    VrDeviceRegistry::Get().Clear();
    RegisterBuiltinVrDevices();
    EXPECT_EQ(RegisteredNames(), (std::vector<std::string>{"StereoDisplay", "None"}));

    // The order of these calls does not matter. StereoDisplay was listed before them and still
    // comes out second, because the built-in list sets the order.
    features->AddVrDevice("ClosedRuntime");
    features->AddVrDevice("SplitScreen");
    features->AddVrDevice("OpenVR");
    VrDeviceRegistry::Get().Clear();
    RegisterBuiltinVrDevices();
    ASSERT_EQ(RegisteredNames(),
              (std::vector<std::string>{"ClosedRuntime", "StereoDisplay", "SplitScreen", "OpenVR", "None"}));

    // The runtimes' bridges refuse; the two desktop devices fill their tables.
    GannetVrDeviceTable table;
    for (const char* refused : {"ClosedRuntime", "OpenVR"})
    {
        // The table is zeroed before each initialize call, so a value read afterwards was written
        // by that device and not by the one before.
        std::memset(&table, 0, sizeof table);
        EXPECT_FALSE(VrDeviceRegistry::Get().Find(refused)->initialize(&table)) << refused;
    }
    const VrDeviceDescriptor* stereo = VrDeviceRegistry::Get().Find("StereoDisplay");
    EXPECT_EQ(stereo->stereoByGraphicsDevice, 1);
    EXPECT_EQ(stereo->flag260, 0);
    std::memset(&table, 0, sizeof table);
    ASSERT_TRUE(stereo->initialize(&table));
    EXPECT_EQ(table.flag148, 1);
    EXPECT_EQ(table.swapEyeOffsets, 1);

    const VrDeviceDescriptor* split = VrDeviceRegistry::Get().Find("SplitScreen");
    EXPECT_EQ(split->flag260, 1);
    EXPECT_TRUE(split->isPresent());
    std::memset(&table, 0, sizeof table);
    ASSERT_TRUE(split->initialize(&table));
    EXPECT_EQ(table.supportedEyeTextureLayouts, 3);
    EXPECT_EQ(table.eyeTextureCount, 1);
    EXPECT_EQ(table.noWidthAlignment, 1);
    EXPECT_EQ(table.mirrorMode, 3);

    const VrDeviceDescriptor* none = VrDeviceRegistry::Get().Find("None");
    EXPECT_EQ(VrNameText(none->secondName), String("None"));
    // This device has no initialize function, so a caller has to test the pointer before calling
    // it.
    EXPECT_EQ(none->initialize, nullptr);
}

TEST_F(VrDeviceRegistryTest, ALoadedDeviceKeepsItsDescriptorWhileItIsReplacedAndRemoved)
{
    VrDevice& loaded = MakeDevice();
    // A plain pointer is enough here because the loaded device keeps its descriptor alive,
    // whatever the registry does with the name.
    const VrDeviceDescriptor* original = loaded.GetDescriptor();
    GannetVrPluginInterface* vr = FindVrPluginInterface();
    vr->RegisterVrDevice(Named("alpha"));
    // This replaces the registry's record for the loaded device's name, and the Remove below then
    // drops the replacement too.
    vr->RegisterVrDevice(Named(kSimulatedName, 7));
    vr->RegisterVrDevice(Named("beta"));
    VrDeviceRegistry::Get().Remove(kSimulatedName);
    // Read after the registry let go of it: the sanitizer builds catch a freed record.
    EXPECT_EQ(loaded.GetDeviceName(), String(kSimulatedName));
    // A marker of 0 means this is still the first record; the replacement carries 7.
    EXPECT_EQ(original->reserved263, 0);
    EXPECT_TRUE(original->isPresent());
}

TEST_F(VrDeviceRegistryTest, NamesThatFillTheirFieldAreReadToTheFieldsEndOnly)
{
    // A name of exactly the field's size leaves no room for a terminator, so reading has to stop
    // at the field's end by itself.
    const std::string full(GANNET_VR_NAME_SIZE, 'n');
    // The full name has to be in the feature list as well, or the registration below would be
    // ignored.
    features->AddVrDevice(full.c_str());
    GannetVrDeviceDescriptor descriptor;
    std::memset(&descriptor, 0, sizeof descriptor);
    std::memset(descriptor.name, 'n', sizeof descriptor.name);
    std::memset(descriptor.secondName, 'n', sizeof descriptor.secondName);
    FindVrPluginInterface()->RegisterVrDevice(descriptor);
    const VrDeviceDescriptor* found = VrDeviceRegistry::Get().Find(full.c_str(), full.size());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(VrNameText(found->name).size(), size_t(GANNET_VR_NAME_SIZE));
    // One letter more is another name.
    const std::string longer = full + "n";
    // The length takes part in the comparison, so a registered name that is just the beginning of
    // the one asked for does not match.
    EXPECT_EQ(VrDeviceRegistry::Get().Find(longer.c_str(), longer.size()), nullptr);
}
