/*
 * Loads Vulkan through the system loader, a path that does not exist and a stub with one export
 * missing, and checks the shared command table after each. The order is fixed: load the library,
 * create an instance through vk(), resolve the instance-level commands, and only then use them.
 * Library, name and table are process-wide, so the fixture unloads and resets them after each
 * test. The last test carries the sequence through to a surface for a real X window.
 */
#include "platform/vulkan/VulkanLoader.h"
#include "platform/vulkan/VulkanXlibSurface.h"

#include "platform/window/WindowSystem.h"

#include "support/LogCapture.h"
#include "support/VirtualDisplay.h"
#include "support/VulkanTestEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>

// LeakSanitizer looks this hook up by its name, so it needs C linkage and must stay outside the
// unnamed namespace.
extern "C" const char* __lsan_default_suppressions()
{
    return kLavapipeLeakSuppressions;
}

namespace
{

class VulkanLoaderTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // A library left loaded would turn the next test's load into a no-op, even under another
        // name.
        UnloadVulkanLibrary();
        SetVulkanLibraryName(nullptr);
    }
};

// Needs a loaded library. The caller owns the instance and must destroy it before TearDown unloads
// the library. On failure the result may be null, so callers assert on it.
VkInstance MakeInstance()
{
    const VkApplicationInfo application = {VK_STRUCTURE_TYPE_APPLICATION_INFO, nullptr, "test", 1, "test", 1,
                                           VkMakeApiVersion(1, 0, 0)};
    // Both extensions are needed for the Xlib surface commands that later tests resolve and call.
    const char* extensions[] = {"VK_KHR_surface", "VK_KHR_xlib_surface"};
    const VkInstanceCreateInfo info = {VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO, nullptr, 0, &application, 0, nullptr,
                                       2, extensions};
    VkInstance instance = nullptr;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(vk().vkCreateInstance(&info, nullptr, &instance), VK_SUCCESS);
    return instance;
}

TEST_F(VulkanLoaderTest, TheSystemLoaderGivesAllSixExportsAndASecondLoadDoesNothing)
{
    GANNET_REQUIRE_LAVAPIPE();
    LogCapture log;
    ASSERT_TRUE(LoadVulkanLibrary());
    // A reference to the live table, not a copy: the same variable shows the cleared entries after
    // the unload below.
    const VulkanEntryPoints& table = GetVulkanEntryPoints();
    EXPECT_NE(table.vkGetInstanceProcAddr, nullptr);
    EXPECT_NE(table.vkCreateInstance, nullptr);
    EXPECT_NE(table.vkEnumerateInstanceExtensionProperties, nullptr);
    EXPECT_NE(table.vkEnumerateInstanceLayerProperties, nullptr);
    EXPECT_NE(table.vkEnumeratePhysicalDevices, nullptr);
    EXPECT_NE(table.vkDestroyInstance, nullptr);
    EXPECT_EQ(table.vkCreateDevice, nullptr) << "instance-level commands wait for the instance";

    // A second load keeps the table as it is, even when the name changed.
    const PFN_vkCreateInstance before = table.vkCreateInstance;
    // Opening this path would fail, so a true result shows that the new name was not tried.
    SetVulkanLibraryName("/nonexistent/libvulkan.so.1");
    EXPECT_TRUE(LoadVulkanLibrary());
    EXPECT_EQ(table.vkCreateInstance, before);
    EXPECT_TRUE(log.Records().empty());

    UnloadVulkanLibrary();
    EXPECT_FALSE(IsVulkanLibraryLoaded());
    EXPECT_EQ(table.vkCreateInstance, nullptr);
}

TEST_F(VulkanLoaderTest, ALibraryThatCannotBeOpenedAnswersFalseWithoutALogLine)
{
    LogCapture log;
    SetVulkanLibraryName("/nonexistent/libvulkan.so.1");
    EXPECT_FALSE(LoadVulkanLibrary());
    EXPECT_FALSE(IsVulkanLibraryLoaded());
    EXPECT_TRUE(log.Records().empty());
    const char* reason = nullptr;
    EXPECT_FALSE(ProbeVulkanAvailability(&reason));
    ASSERT_NE(reason, nullptr);
    EXPECT_NE(std::strstr(reason, "loader"), nullptr) << reason;
}

TEST_F(VulkanLoaderTest, ALibraryMissingOneExportLogsOneErrorAndIsFreed)
{
    LogCapture log;
    SetVulkanLibraryName(GANNET_VULKAN_FIVE_EXPORTS_PATH);
    EXPECT_FALSE(LoadVulkanLibrary());
    EXPECT_FALSE(IsVulkanLibraryLoaded());
    ASSERT_EQ(log.Records().size(), 1u);
    // Beyond the single record, its lowest mode bit must be set and its text must name the export
    // that the stub lacks.
    EXPECT_EQ(log.Records()[0].mode & 1u, 1u);
    EXPECT_NE(log.Records()[0].message.find("vkDestroyInstance"), std::string::npos) << log.Records()[0].message;
    // Freed and cleared: the five that were found are gone again.
    EXPECT_EQ(GetVulkanEntryPoints().vkGetInstanceProcAddr, nullptr);
    EXPECT_EQ(GetVulkanEntryPoints().vkEnumeratePhysicalDevices, nullptr);
}

TEST_F(VulkanLoaderTest, AllInstanceLevelLookUpsAreMadeAndTheNeededOnesAreFound)
{
    GANNET_REQUIRE_LAVAPIPE();
    ASSERT_TRUE(LoadVulkanLibrary());
    VkInstance instance = MakeInstance();
    ASSERT_NE(instance, nullptr);
    // Starts non-null, so the check below proves that success writes null.
    const char* missing = "unset";
    EXPECT_TRUE(LoadVulkanInstanceEntryPoints(instance, &missing));
    EXPECT_EQ(missing, nullptr);

    int lookUps = 0;
// Each command in the five lists expands to one increment. A new list has to be added here as
// well, or the sum no longer meets kVulkanInstanceCommandCount.
#define COUNT(name, ret, params) ++lookUps;
    GANNET_VK_CORE_COMMANDS(COUNT)
    GANNET_VK_SURFACE_COMMANDS(COUNT)
    GANNET_VK_OPTIONAL_COMMANDS(COUNT)
    GANNET_VK_WINDOW_SYSTEM_COMMANDS(COUNT)
    GANNET_VK_UNUSED_COMMANDS(COUNT)
#undef COUNT
    EXPECT_EQ(lookUps, kVulkanInstanceCommandCount);
    // Only the display commands of extensions nobody enabled may stay null.
    int optional = 0;
// Adds 1 for each optional command that is null. Loaded plus these must give the full count, so a
// null command in any other list makes the sum fall short.
#define COUNT_OPTIONAL(name, ret, params) optional += GetVulkanEntryPoints().name == nullptr;
    GANNET_VK_OPTIONAL_COMMANDS(COUNT_OPTIONAL)
#undef COUNT_OPTIONAL
    EXPECT_EQ(CountLoadedVulkanInstanceEntryPoints() + optional, kVulkanInstanceCommandCount);
    // The Xlib pair stands where the Win32 pair would.
    EXPECT_NE(GetVulkanEntryPoints().vkCreateXlibSurfaceKHR, nullptr);
    EXPECT_NE(GetVulkanEntryPoints().vkGetPhysicalDeviceXlibPresentationSupportKHR, nullptr);
    EXPECT_NE(GetVulkanEntryPoints().vkCmdExecuteCommands, nullptr);

    // An in-process window has no surface.
    VkSurfaceKHR surface = reinterpret_cast<VkSurfaceKHR>(1);
    EXPECT_FALSE(CreateVulkanWindowSurface(instance, nullptr, &surface));
    // The handle started as 1, so the failed call must have cleared it.
    EXPECT_EQ(surface, nullptr);
    vk().vkDestroyInstance(instance, nullptr);
}

TEST_F(VulkanLoaderTest, TheProbeFindsLavapipe)
{
    GANNET_REQUIRE_LAVAPIPE();
    const char* reason = "unset";
    EXPECT_TRUE(ProbeVulkanAvailability(&reason));
    EXPECT_EQ(reason, nullptr);
}

// A surface for a real window on a virtual X server of the test's own.
TEST_F(VulkanLoaderTest, AWindowOfTheDisplayGetsASurfaceThatTheFirstFamilyCanPresentTo)
{
    GANNET_REQUIRE_LAVAPIPE();
    // Static, so the server lasts until the process ends and not just for this test.
    static VirtualDisplay server;
    if (!server.Start())
        GTEST_SKIP() << "no virtual X server";
    setenv("DISPLAY", server.GetName().c_str(), 1);
    if (!OpenWindowDisplay())
        GTEST_SKIP() << "the virtual X server cannot be opened";
    WindowClassDescription description;
    description.name = "VulkanSurfaceClass";
    description.procedure = DefaultWindowProcedure;
    ASSERT_NE(RegisterWindowClass(description), 0);
    WindowCreation creation;
    creation.className = "VulkanSurfaceClass";
    creation.width = 64;
    creation.height = 64;
    // Without this the window would be an in-process one, which gets no surface.
    creation.onDisplay = true;
    void* window = CreateNativeWindow(creation);
    ASSERT_TRUE(IsDisplayWindow(window));

    ASSERT_TRUE(LoadVulkanLibrary());
    VkInstance instance = MakeInstance();
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(LoadVulkanInstanceEntryPoints(instance));
    // Room for one device. If there are more, the call returns VK_INCOMPLETE, which is positive,
    // while errors are negative; hence the check for at least 0.
    uint32_t count = 1;
    VkPhysicalDevice device = nullptr;
    ASSERT_GE(vk().vkEnumeratePhysicalDevices(instance, &count, &device), 0);
    EXPECT_TRUE(CanVulkanFamilyPresent(device, 0));

    VkSurfaceKHR surface = nullptr;
    ASSERT_TRUE(CreateVulkanWindowSurface(instance, window, &surface));
    ASSERT_NE(surface, nullptr);
    VkBool32 supported = 0;
    // Asks Vulkan itself about family 0, as a cross-check on CanVulkanFamilyPresent.
    EXPECT_EQ(vk().vkGetPhysicalDeviceSurfaceSupportKHR(device, 0, surface, &supported), VK_SUCCESS);
    EXPECT_TRUE(supported);
    // Released in reverse order: the surface needs both its instance and its window, and the
    // window needs its class.
    vk().vkDestroySurfaceKHR(instance, surface, nullptr);
    vk().vkDestroyInstance(instance, nullptr);
    DestroyNativeWindow(window);
    UnregisterWindowClass("VulkanSurfaceClass", nullptr);
}

} // namespace
