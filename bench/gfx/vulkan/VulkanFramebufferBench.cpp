/*
 * Times lookups of 64 framebuffer keys in FramebufferCache and in a std::map. Both benchmarks
 * build the same fixture: one render target image, one render pass and 64 keys that differ only in
 * width. Each fills its container before the timed loop, then steps through the keys in the same
 * scattered order. The device objects must outlive the lookups, so the fixture is destroyed last.
 */
#include "gfx/vulkan/VulkanContext.h"
#include "gfx/vulkan/VulkanImages.h"
#include "gfx/vulkan/VulkanMemory.h"
#include "gfx/vulkan/VulkanRenderPasses.h"
#include "gfx/vulkan/VulkanRenderTargets.h"
#include "gfx/vulkan/VulkanResourceFactory.h"
#include "platform/vulkan/VulkanLoader.h"

#include "LavapipeBenchContext.h"

#include <benchmark/benchmark.h>

#include <map>

// A hit in the framebuffer cache (its lock taken, the ordered map searched)
// against std::map::find with the same keys and order, over the 64
// framebuffers of a busy frame. Runs on Mesa's lavapipe and is skipped
// without it.

namespace
{

constexpr uint32_t kFramebuffers = 64;

struct FramebufferFixture
{
    VulkanResourceFactory factory;
    DeferredReleaseQueue releases{nullptr};
    VulkanImage* image = nullptr;
    VkRenderPass pass = nullptr;
    VulkanFramebufferKey keys[kFramebuffers];

    // Fills the factory before the image is created through it. The factory keeps a pointer to the
    // releases member, so a fixture must stay where it is once this has run.
    bool Make(VulkanContext& context)
    {
        factory.device = context.device;
        vk().vkGetPhysicalDeviceMemoryProperties(context.physicalDevice, &factory.memoryProperties);
        factory.allocator = &GetDedicatedMemoryAllocator();
        factory.releaseQueue = &releases;
        image = CreateColorRenderTargetImage(factory, kTexDim2D, 1, {kFramebuffers, kFramebuffers, 1}, 0, false, 1, 0,
                                             1);
        if (!image)
            return false;
        RenderPassKey key;
        key.bytes[0] = 1;
        key.Attachment(0)[0] = uint8_t(image->format);
        pass = CreateRenderPass(context.device, key);
        // One view, and framebuffers of every width up to the image's.
        for (uint32_t i = 0; i < kFramebuffers; ++i)
        {
            keys[i].attachmentCount = 1;
            keys[i].attachments[0] = image->view;
            keys[i].renderPass = pass;
            // Widths run from 1 to 64 and fit the image, which is 64 by 64; the width alone sets
            // the keys apart.
            keys[i].width = i + 1;
            keys[i].height = kFramebuffers;
        }
        return pass != nullptr;
    }
    void Destroy(VkDevice device)
    {
        vk().vkDestroyRenderPass(device, pass, nullptr);
        ReleaseResource(image);
    }
};

void BM_FramebufferCache_Hit(benchmark::State& state)
{
    VulkanContext* context = LavapipeBenchContext();
    FramebufferFixture fixture;
    if (!context || !fixture.Make(*context))
    {
        state.SkipWithError("lavapipe is not installed");
        return;
    }
    {
        // The inner scope ends the cache before Destroy takes away the render pass and view that
        // its keys name.
        FramebufferCache cache(context->device);
        for (const VulkanFramebufferKey& key : fixture.keys)
            cache.GetOrCreate(key);
        uint32_t i = 0;
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(cache.GetOrCreate(fixture.keys[i]));
            // 17 and 64 share no factor, so the index meets all 64 keys before it repeats: 0, 17,
            // 34, 51, 4 and so on.
            i = (i + 17) % kFramebuffers;
        }
    }
    fixture.Destroy(context->device);
}
BENCHMARK(BM_FramebufferCache_Hit);

void BM_StdMapFind_SameKeys(benchmark::State& state)
{
    VulkanContext* context = LavapipeBenchContext();
    FramebufferFixture fixture;
    if (!context || !fixture.Make(*context))
    {
        state.SkipWithError("lavapipe is not installed");
        return;
    }
    std::map<VulkanFramebufferKey, FramebufferEntry> map;
    // The handles are just the numbers 1 to 64 and never reach Vulkan.
    for (uint32_t i = 0; i < kFramebuffers; ++i)
        map[fixture.keys[i]] = {reinterpret_cast<VkFramebuffer>(uintptr_t(i + 1)), i + 1, kFramebuffers};
    uint32_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(map.find(fixture.keys[i])->second);
        i = (i + 17) % kFramebuffers;
    }
    fixture.Destroy(context->device);
}
BENCHMARK(BM_StdMapFind_SameKeys);

} // namespace
