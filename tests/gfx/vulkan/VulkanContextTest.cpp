/*
 * Checks the process-wide Vulkan context from loading the library to shutting it down. Tests on
 * lavapipe compare the chosen device, queue family, extensions and features with what the driver
 * reports, and run one real clear and copy. Plain tests feed invented input to the selection and
 * naming helpers, which need no device. A second fixture loads a substitute loader that is steered
 * by an environment variable, so that single steps of creation can be made to fail. The library
 * name is shared state, so tests that change it set it back.
 */
#include "gfx/vulkan/VulkanContext.h"

#include "gfx/device/DeviceSelection.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/vulkan/VulkanDeviceFactory.h"
#include "gfx/vulkan/VulkanFrameClock.h"
#include "gfx/vulkan/VulkanFormats.h"

#include "support/LogCapture.h"
#include "support/ScopedEnvironment.h"
#include "VulkanTestFixture.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

// The program also reads back through Direct3D 12 on vkd3d, whose libraries,
// like the driver below them, keep blocks until the process ends.
extern "C" const char* __lsan_default_suppressions()
{
    // Static because the sanitizer reads the text after the function has returned. The rules are
    // one per line and are joined without a separator, so the first constant has to end with a
    // line break.
    static const std::string suppressions = std::string(kLavapipeLeakSuppressions) +
                                            "leak:libvkd3d.so\nleak:libvkd3d-shader.so\nleak:libvkd3d-utils.so\n";
    return suppressions.c_str();
}

namespace
{

// True only when the name occurs exactly once; a name enabled twice gives a count of 2 and fails
// just as a missing one does.
bool Enabled(const VulkanNameList& list, const char* name)
{
    int count = 0;
    for (const char* entry : list)
        count += std::strcmp(entry, name) == 0;
    return count == 1;
}

using VulkanContextTest = LavapipeTest;

TEST_F(VulkanContextTest, LavapipeGetsOneDeviceWithTheGraphicsFamilyAndTheSwapChainExtension)
{
    EXPECT_NE(m_Context->instance, nullptr);
    EXPECT_NE(m_Context->device, nullptr);
    EXPECT_NE(m_Context->queue, nullptr);
    // One queue serves both drawing and presenting here.
    EXPECT_EQ(m_Context->presentQueue, m_Context->queue);

    uint32_t count = 0;
    vk().vkEnumeratePhysicalDevices(m_Context->instance, &count, nullptr);
    VkPhysicalDevice devices[8] = {};
    // Keeps the second call inside the fixed array. With more than 8 devices the call fills the
    // first 8, which is enough since only the first is compared.
    count = count > 8 ? 8 : count;
    vk().vkEnumeratePhysicalDevices(m_Context->instance, &count, devices);
    ASSERT_GE(count, 1u);
    EXPECT_EQ(m_Context->physicalDevice, devices[0]);

    uint32_t familyCount = 0;
    vk().vkGetPhysicalDeviceQueueFamilyProperties(m_Context->physicalDevice, &familyCount, nullptr);
    VkQueueFamilyProperties families[8] = {};
    familyCount = familyCount > 8 ? 8 : familyCount;
    vk().vkGetPhysicalDeviceQueueFamilyProperties(m_Context->physicalDevice, &familyCount, families);
    // All bits set means none found yet; it also ends the loop at the first family that can draw.
    uint32_t firstGraphics = ~0u;
    for (uint32_t i = 0; i < familyCount && firstGraphics == ~0u; ++i)
        if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT)
            firstGraphics = i;
    EXPECT_EQ(m_Context->queueFamilyIndex, firstGraphics);

    EXPECT_TRUE(Enabled(GetEnabledDeviceExtensions(), "VK_KHR_swapchain"));
    // Together with the line above, this rules out any device extension beyond the swap chain.
    EXPECT_EQ(GetEnabledDeviceExtensions().size(), 1u);
    EXPECT_EQ(GetEnabledInstanceLayers().size(), 0u);
    EXPECT_TRUE(Enabled(GetEnabledInstanceExtensions(), "VK_KHR_surface"));
    EXPECT_TRUE(Enabled(GetEnabledInstanceExtensions(), "VK_KHR_xlib_surface"));
    EXPECT_EQ(GetVulkanContext(), m_Context);
    EXPECT_EQ(InitVulkanContext(), m_Context) << "the sequence runs once";
    // The two frame fences and the format features come with the context.
    EXPECT_EQ(GetFramesInFlight(), 2u);
    EXPECT_TRUE(HaveFormatFeaturesBeenQueried());
}

TEST_F(VulkanContextTest, OnlyTheListedFeaturesAreEnabledAndOnlyWhereSupported)
{
    VkPhysicalDeviceFeatures supported = {};
    vk().vkGetPhysicalDeviceFeatures(m_Context->physicalDevice, &supported);
    const VkPhysicalDeviceFeatures& enabled = GetEnabledDeviceFeatures();
    // The structure consists of VkBool32 fields only, so it can be walked as an array, and a
    // failure is reported by position.
    const auto* have = reinterpret_cast<const VkBool32*>(&supported);
    const auto* on = reinterpret_cast<const VkBool32*>(&enabled);
    // Tests one direction only: what is on must be supported. A supported feature that was left
    // off passes here.
    for (size_t i = 0; i < sizeof(VkPhysicalDeviceFeatures) / sizeof(VkBool32); ++i)
        EXPECT_TRUE(!on[i] || have[i]) << "feature " << i;
    // Lavapipe has both; neither is on the list.
    EXPECT_TRUE(supported.fullDrawIndexUint32 && supported.multiViewport);
    // Supported yet off shows that the list decides and that the driver's whole feature block is
    // not simply handed on.
    EXPECT_FALSE(enabled.fullDrawIndexUint32);
    EXPECT_FALSE(enabled.multiViewport);
    // A listed feature follows the driver in both directions, on or off.
    EXPECT_EQ(enabled.textureCompressionBC, supported.textureCompressionBC);
}

TEST(VulkanFeatureCopyTest, TheCopiedBlockIsExactlyTheList)
{
    VkPhysicalDeviceFeatures all;
    // Makes each field nonzero, so whatever is off afterwards was left out by the copy and not by
    // the source.
    std::memset(&all, 0xff, sizeof(all));
    // Deliberately without a starting value: the copy has to write the unlisted fields as 0
    // itself, or leftover stack contents could show up as enabled features.
    VkPhysicalDeviceFeatures enabled;
    CopyEnabledDeviceFeatures(all, enabled);
    const auto* on = reinterpret_cast<const VkBool32*>(&enabled);
    // By position in the record: the list runs robustBufferAccess, imageCubeArray,
    // independentBlend, geometryShader, tessellationShader, logicOp, depthClamp,
    // fillModeNonSolid, samplerAnisotropy, the three compression formats,
    // fragmentStoresAndAtomics, shaderTessellationAndGeometryPointSize, the
    // thirteen from shaderImageGatherExtended to shaderInt64, residency and
    // min LOD, and the nine sparse features.
    const int listed[] = {0,  2,  3,  4,  5,  8,  11, 13, 19, 20, 21, 22, 26, 27, 28, 29, 30, 31, 32,
                          33, 34, 35, 36, 37, 38, 39, 40, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52};
    // One entry for each of the 55 fields, all off at first. The gaps in the list stay off, for
    // example position 1, fullDrawIndexUint32, and position 18, multiViewport.
    bool expected[55] = {};
    for (int index : listed)
        expected[index] = true;
    // Compared as zero or nonzero because a copied field may hold 0xFFFFFFFF rather than VK_TRUE.
    for (int i = 0; i < 55; ++i)
        EXPECT_EQ(on[i] != 0, expected[i]) << "feature " << i;
}

TEST(VulkanExtensionSelectionTest, WantedNamesAreTakenOnceInFoundOrderAndAbsentOnesAreSkipped)
{
    // Four records: two wanted names, one nobody asked for, and a repeat of VK_KHR_surface that
    // must not be taken again.
    VulkanExtensionList available(MemoryCategory(68));
    for (const char* name : {"VK_KHR_xlib_surface", "VK_KHR_surface", "VK_EXT_other", "VK_KHR_surface"})
    {
        VkExtensionProperties record = {};
        std::strcpy(record.extensionName, name);
        available.PushBack(record);
    }
    const char* wanted[] = {"VK_KHR_surface", "VK_KHR_xlib_surface", "VK_EXT_nobody_has_it"};
    VulkanNameList out(MemoryCategory(68));
    // Shows that the output list is emptied first; otherwise it would end with three entries.
    out.PushBack("left over");
    PrintCapture lines;
    SelectInstanceExtensions(available, wanted, 3, out);
    ASSERT_EQ(out.size(), 2u);
    // Compares addresses, not text. The records own their name arrays and may go away before the
    // list does, so the entries must point at the caller's strings.
    EXPECT_EQ(out[0], wanted[1]) << "the wanted name's own pointer, in found order";
    EXPECT_EQ(out[1], wanted[0]);
    // One line: the count and the names taken, not a line per record.
    ASSERT_EQ(lines.Lines().size(), 1u);
    // The count covers all four records, the repeat and the unwanted one included, while the names
    // are only those taken.
    EXPECT_EQ(lines.Lines()[0], "Vulkan: 4 instance extensions available; enabled: VK_KHR_xlib_surface, VK_KHR_surface\n");
}

TEST(VulkanResultNameTest, PublishedNamesAndOneTextForOthers)
{
    const struct
    {
        VkResult result;
        const char* name;
    } cases[] = {
        {VK_SUCCESS, "VK_SUCCESS"},
        {VK_INCOMPLETE, "VK_INCOMPLETE"},
        {VK_ERROR_OUT_OF_HOST_MEMORY, "VK_ERROR_OUT_OF_HOST_MEMORY"},
        {VK_ERROR_DEVICE_LOST, "VK_ERROR_DEVICE_LOST"},
        {VK_ERROR_FORMAT_NOT_SUPPORTED, "VK_ERROR_FORMAT_NOT_SUPPORTED"},
        {VK_ERROR_SURFACE_LOST_KHR, "VK_ERROR_SURFACE_LOST_KHR"},
        {VK_SUBOPTIMAL_KHR, "VK_SUBOPTIMAL_KHR"},
        {VK_ERROR_OUT_OF_DATE_KHR, "VK_ERROR_OUT_OF_DATE_KHR"},
        {VK_ERROR_VALIDATION_FAILED_EXT, "VK_ERROR_VALIDATION_FAILED_EXT"},
        {VK_ERROR_INVALID_SHADER_NV, "VK_ERROR_INVALID_SHADER_NV"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(VulkanResultName(c.result), c.name);
    // Near misses for a lookup by range or absolute value: 6 follows VK_INCOMPLETE, which is 5,
    // and 1000001004 is VK_ERROR_OUT_OF_DATE_KHR with its sign turned round.
    for (VkResult other : {-12, 6, 1000001004, -1000012001})
        EXPECT_STREQ(VulkanResultName(other), "unknown Vulkan result") << other;
}

// One-time submission of recorded work on the context's queue.
void Submit(VkDevice device, VkQueue queue, VkCommandBuffer commands)
{
    VkFenceCreateInfo fenceInfo = {VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, 0};
    VkFence fence = nullptr;
    // The ASSERT macros return from the function they stand in, which is why this helper returns
    // void.
    ASSERT_EQ(vk().vkCreateFence(device, &fenceInfo, nullptr, &fence), VK_SUCCESS);
    // No semaphores to wait for or signal; the fence alone tells when the work is done.
    VkSubmitInfo submit = {VK_STRUCTURE_TYPE_SUBMIT_INFO, nullptr, 0, nullptr, nullptr, 1, &commands, 0, nullptr};
    ASSERT_EQ(vk().vkQueueSubmit(queue, 1, &submit, fence), VK_SUCCESS);
    // Waits without a time limit, so the caller can read results and destroy objects as soon as
    // this returns.
    EXPECT_EQ(vk().vkWaitForFences(device, 1, &fence, 1, UINT64_MAX), VK_SUCCESS);
    vk().vkDestroyFence(device, fence, nullptr);
}

TEST_F(VulkanContextTest, AClearAndACopyRunThroughTheInstanceLevelPointers)
{
    VkDevice device = Device();
    const VkPhysicalDeviceMemoryProperties memory = MemoryProperties();

    // A 4 x 4 image cleared to one colour, copied into a host-visible buffer.
    VkImageCreateInfo imageInfo = {VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
                                   nullptr,
                                   0,
                                   VK_IMAGE_TYPE_2D,
                                   VK_FORMAT_R8G8B8A8_UNORM,
                                   {4, 4, 1},
                                   1,
                                   1,
                                   VK_SAMPLE_COUNT_1_BIT,
                                   VK_IMAGE_TILING_OPTIMAL,
                                   VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                   VK_SHARING_MODE_EXCLUSIVE,
                                   0,
                                   nullptr,
                                   VK_IMAGE_LAYOUT_UNDEFINED};
    VkImage image = nullptr;
    ASSERT_EQ(vk().vkCreateImage(device, &imageInfo, nullptr, &image), VK_SUCCESS);
    // 64 bytes are 4 x 4 texels of 4 bytes each.
    VkBufferCreateInfo bufferInfo = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO, nullptr, 0, 64,
                                     VK_BUFFER_USAGE_TRANSFER_DST_BIT, VK_SHARING_MODE_EXCLUSIVE, 0, nullptr};
    VkBuffer buffer = nullptr;
    ASSERT_EQ(vk().vkCreateBuffer(device, &bufferInfo, nullptr, &buffer), VK_SUCCESS);

    VkDeviceMemory memories[2] = {};
    VkMemoryRequirements requirements = {};
    vk().vkGetImageMemoryRequirements(device, image, &requirements);
    // Bit i of the mask says whether memory type i may back the image. The first permitted type
    // will do, since the CPU never maps the image.
    for (uint32_t i = 0; i < memory.memoryTypeCount; ++i)
        if (requirements.memoryTypeBits & (1u << i))
        {
            VkMemoryAllocateInfo info = {VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, requirements.size, i};
            ASSERT_EQ(vk().vkAllocateMemory(device, &info, nullptr, &memories[0]), VK_SUCCESS);
            break;
        }
    vk().vkBindImageMemory(device, image, memories[0], 0);
    // Overwrites the image's requirements, which are no longer needed once its memory is bound.
    vk().vkGetBufferMemoryRequirements(device, buffer, &requirements);
    // The buffer is read through a mapping at the end, so here the type must be host visible as
    // well as permitted.
    for (uint32_t i = 0; i < memory.memoryTypeCount; ++i)
        if ((requirements.memoryTypeBits & (1u << i)) &&
            (memory.memoryTypes[i].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT))
        {
            VkMemoryAllocateInfo info = {VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, requirements.size, i};
            ASSERT_EQ(vk().vkAllocateMemory(device, &info, nullptr, &memories[1]), VK_SUCCESS);
            break;
        }
    // Still null if no memory type met both conditions; binding must not be tried then.
    ASSERT_NE(memories[1], nullptr);
    vk().vkBindBufferMemory(device, buffer, memories[1], 0);

    // Command buffers from this pool may only go to queues of this family, so it has to be the
    // family of the context's queue.
    VkCommandPoolCreateInfo poolInfo = {VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO, nullptr, 0,
                                        m_Context->queueFamilyIndex};
    VkCommandPool pool = nullptr;
    ASSERT_EQ(vk().vkCreateCommandPool(device, &poolInfo, nullptr, &pool), VK_SUCCESS);
    VkCommandBufferAllocateInfo allocateInfo = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, nullptr, pool,
                                                int32_t(VK_COMMAND_BUFFER_LEVEL_PRIMARY), 1};
    VkCommandBuffer commands = nullptr;
    ASSERT_EQ(vk().vkAllocateCommandBuffers(device, &allocateInfo, &commands), VK_SUCCESS);
    VkCommandBufferBeginInfo begin = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr,
                                      VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT, nullptr};
    ASSERT_EQ(vk().vkBeginCommandBuffer(commands, &begin), VK_SUCCESS);
    const VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // Starting from the undefined layout discards the old contents, which costs nothing because
    // the clear writes each texel. Nothing came before, so there is no access to wait for.
    VkImageMemoryBarrier toClear = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
                                    nullptr,
                                    0,
                                    VK_ACCESS_TRANSFER_WRITE_BIT,
                                    VK_IMAGE_LAYOUT_UNDEFINED,
                                    VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                    VK_QUEUE_FAMILY_IGNORED,
                                    VK_QUEUE_FAMILY_IGNORED,
                                    image,
                                    range};
    vk().vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                              nullptr, 0, nullptr, 1, &toClear);
    VkClearColorValue colour = {};
    colour.float32[0] = 1.0f;
    // 0.5 * 255 is 127.5, which a driver may store as 127 or 128; this is why the check on green
    // allows a difference of 1.
    colour.float32[1] = 0.5f;
    colour.float32[2] = 0.0f;
    colour.float32[3] = 1.0f;
    vk().vkCmdClearColorImage(commands, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1, &range);
    // Keeps the image, range and queue families of the first barrier; only the accesses and
    // layouts change.
    VkImageMemoryBarrier toCopy = toClear;
    // Makes the clear's writes visible to the copy. Without this dependency the copy could read
    // texels before they are cleared.
    toCopy.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    toCopy.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    toCopy.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    toCopy.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    vk().vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                              nullptr, 0, nullptr, 1, &toCopy);
    // Row length and image height 0 mean tightly packed rows of 16 bytes, so texel i lies at byte
    // i * 4 in the buffer.
    const VkBufferImageCopy region = {0, 0, 0, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {0, 0, 0}, {4, 4, 1}};
    vk().vkCmdCopyImageToBuffer(commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &region);
    ASSERT_EQ(vk().vkEndCommandBuffer(commands), VK_SUCCESS);
    Submit(device, m_Context->queue, commands);

    void* mapped = nullptr;
    ASSERT_EQ(vk().vkMapMemory(device, memories[1], 0, VK_WHOLE_SIZE, 0, &mapped), VK_SUCCESS);
    const auto* texels = static_cast<const uint8_t*>(mapped);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(texels[i * 4 + 0], 255);
        EXPECT_NEAR(texels[i * 4 + 1], 128, 1);
        EXPECT_EQ(texels[i * 4 + 2], 0);
        EXPECT_EQ(texels[i * 4 + 3], 255);
    }
    vk().vkUnmapMemory(device, memories[1]);

    // Frees the command buffer along with the pool. This is allowed because Submit has already
    // waited for the GPU.
    vk().vkDestroyCommandPool(device, pool, nullptr);
    vk().vkDestroyBuffer(device, buffer, nullptr);
    vk().vkDestroyImage(device, image, nullptr);
    // The memory goes after the image and buffer that were bound to it.
    vk().vkFreeMemory(device, memories[0], nullptr);
    vk().vkFreeMemory(device, memories[1], nullptr);
}

// Creation through the failure-injecting loader.
class VulkanCreationFailureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!PinLavapipe())
            GTEST_SKIP() << "Mesa's lavapipe is not installed";
        // Only sets the name; it has to happen before a test creates the context, which is when
        // the library is loaded.
        SetVulkanLibraryName(GANNET_VULKAN_FAILING_LOADER_PATH);
    }
    void TearDown() override
    {
        // Also runs after a skipped SetUp, when no context was made. The context is shut down
        // before the name is reset, so the next test starts with the default library.
        ShutdownVulkanContext();
        SetVulkanLibraryName(nullptr);
    }

    // Finds a function of the substitute loader that reports what creation asked of it. Gives null
    // when the loader is not in memory or has no such function.
    template <class F> static F Probe(const char* name)
    {
        // RTLD_NOLOAD never brings in a new copy; it returns the instance already in use, whose
        // recorded values are the ones wanted.
        void* module = dlopen(GANNET_VULKAN_FAILING_LOADER_PATH, RTLD_NOW | RTLD_NOLOAD);
        F function = module ? reinterpret_cast<F>(dlsym(module, name)) : nullptr;
        // A successful dlopen adds a reference even with RTLD_NOLOAD, so it is given back. The
        // function pointer stays usable only while the context keeps the library loaded.
        if (module)
            dlclose(module);
        return function;
    }
};

TEST_F(VulkanCreationFailureTest, TheInstanceAsksForVulkan10WithNoLayersAndEachWantedExtensionOnce)
{
    // Comes before the probes, which find nothing until creation has loaded the library.
    ASSERT_NE(InitVulkanContext(), nullptr);
    auto apiVersion = Probe<uint32_t (*)()>("FailingLoaderApiVersion");
    auto layerCount = Probe<uint32_t (*)()>("FailingLoaderLayerCount");
    auto extensions = Probe<const char* (*)()>("FailingLoaderExtensions");
    ASSERT_TRUE(apiVersion && layerCount && extensions);
    // A Vulkan version keeps its major number from bit 22 up, so 1.0.0 is 1 << 22 = 0x400000.
    EXPECT_EQ(apiVersion(), 0x400000u);
    EXPECT_EQ(layerCount(), 0u);
    const std::string asked = extensions();
    // The trailing space marks the end of a name, so VK_KHR_surface does not also match a longer
    // name that begins the same way.
    for (const char* name : {"VK_KHR_surface ", "VK_KHR_xlib_surface "})
    {
        const size_t first = asked.find(name);
        EXPECT_NE(first, std::string::npos) << asked;
        // Searching on from one character past the first hit finds a second request, if there is
        // one.
        EXPECT_EQ(asked.find(name, first + 1), std::string::npos) << asked;
    }
    // The validation layer reports the debug messenger as well as the loader
    // does: wherever either has it, it is asked for once.
    VulkanExtensionList available(MemoryCategory(68));
    AppendInstanceExtensions(nullptr, available);
    uint32_t layers = 0;
    vk().vkEnumerateInstanceLayerProperties(&layers, nullptr);
    size_t debug = 0;
    for (const VkExtensionProperties& record : available)
        debug += std::strcmp(record.extensionName, "VK_EXT_debug_utils") == 0;
    // The count can exceed 1 when several sources report the extension; the request must still
    // name it once. At 0 there is nothing to check.
    if (debug > 0)
    {
        const size_t first = asked.find("VK_EXT_debug_utils ");
        EXPECT_NE(first, std::string::npos);
        EXPECT_EQ(asked.find("VK_EXT_debug_utils ", first + 1), std::string::npos);
    }
}

TEST_F(VulkanCreationFailureTest, EachMissingPieceGivesNullWithOneLogLine)
{
    for (const char* failure : {"vkCreateInstance", "vkEnumeratePhysicalDevices",
                                "vkGetPhysicalDeviceQueueFamilyProperties", "vkCreateDevice", "missing:vkCreateFence",
                                "missing:vkCreateXlibSurfaceKHR"})
    {
        // Lives for one pass of the loop, so each failure is tried alone and the variable is back
        // to its former state for the final start below.
        ScopedEnvironment fail("GANNET_VK_FAIL", failure);
        // A fresh capture per pass, which makes the expected single record belong to this failure
        // only.
        LogCapture log;
        EXPECT_EQ(InitVulkanContext(), nullptr) << failure;
        EXPECT_EQ(GetVulkanContext(), nullptr) << failure;
        // Stops the test here when the count is wrong, because the next line reads the first
        // record.
        ASSERT_EQ(log.Records().size(), 1u) << failure;
        EXPECT_EQ(log.Records()[0].line, kVulkanLogCreationFailedLine) << failure;
        // A failed start must also let go of the library, so that the next attempt loads it from
        // the beginning.
        EXPECT_FALSE(IsVulkanLibraryLoaded()) << failure;
    }
    // And the same process can start once the fault is gone.
    EXPECT_NE(InitVulkanContext(), nullptr);
}

TEST_F(VulkanCreationFailureTest, AFailedLayerEnumerationIsLoggedWithItsNameAndCreationGoesOn)
{
    // Layers are counted with the library loaded by itself and before the fault is set, then it is
    // unloaded so that creation goes through its full sequence.
    uint32_t layers = 0;
    ASSERT_TRUE(LoadVulkanLibrary());
    vk().vkEnumerateInstanceLayerProperties(&layers, nullptr);
    UnloadVulkanLibrary();
    if (layers == 0)
        GTEST_SKIP() << "no instance layer is installed";
    ScopedEnvironment fail("GANNET_VK_FAIL", "vkEnumerateInstanceLayerProperties");
    LogCapture log;
    // Unlike the failures in the test above, this one costs only the layers: a context still comes
    // back, along with one log line.
    EXPECT_NE(InitVulkanContext(), nullptr);
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].line, kVulkanLogLayerEnumerationLine);
    // The message carries both the name and the number of the result.
    EXPECT_NE(log.Records()[0].message.find("VK_ERROR_OUT_OF_HOST_MEMORY (-1)"), std::string::npos)
        << log.Records()[0].message;
}

// Uses no fixture, so it has to restore the library name and unload the library itself.
TEST(VulkanDeviceSelectionTest, TypeTwentyOneIsOfferedWithItsDeviceObjectAndFallsBackWithoutALoader)
{
    InstallVulkanDeviceCreators();
    ASSERT_NE(GetGraphicsDeviceCreators().backends[kDeviceTypeVulkan], nullptr);
    ASSERT_NE(GetGraphicsDeviceCreators().canStart[kDeviceTypeVulkan], nullptr);
    ASSERT_NE(GetVulkanDeviceFactory(), nullptr);
    // Only this part needs a driver; the checks on the tables and on a missing loader run without
    // one.
    if (PinLavapipe())
    {
        String why;
        EXPECT_TRUE(CanDeviceBackendStart(kDeviceTypeVulkan, why)) << why.c_str();
    }
    {
        // No loader: the probe says so, and creation answers null.
        UnloadVulkanLibrary();
        // Set after the unload above, so that the next attempt has to load by this name instead of
        // using a library still in memory.
        SetVulkanLibraryName("/nonexistent/libvulkan.so.1");
        String why;
        EXPECT_FALSE(CanDeviceBackendStart(kDeviceTypeVulkan, why));
        // The reason must mention the loader, which tells this case apart from a missing device or
        // extension.
        EXPECT_NE(std::string(why.c_str()).find("loader"), std::string::npos) << why.c_str();
        EXPECT_EQ(CreateDeviceBackend(kDeviceTypeVulkan, 0), nullptr);
        // Null returns to the default name, which later tests in the same process depend on.
        SetVulkanLibraryName(nullptr);
    }
    UnloadVulkanLibrary();
}

} // namespace
