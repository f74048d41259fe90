/*
 * Times two pairs of the same work: allocating and freeing 64 blocks of mixed sizes from device
 * memory and from malloc, and releasing 100000 objects through the deferred release queue and
 * through a locked deque. The device side of the first pair needs a Vulkan context, made once on
 * first use. The release benchmark needs no device, because it puts stub fence functions into the
 * shared vk() table before it makes its frame fences. Object creation is kept out of the timing on
 * both sides.
 */
#include "gfx/device/DeviceTypes.h"
#include "gfx/vulkan/VulkanContext.h"
#include "gfx/vulkan/VulkanFrameClock.h"
#include "gfx/vulkan/VulkanMemory.h"
#include "core/memory/NewTagged.h"
#include "platform/vulkan/VulkanLoader.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <mutex>

// Device memory from the block allocator (256 B to 64 KiB requests) against
// glibc malloc of the same sizes, and the deferred release of objects
// against a standard deque under a mutex. The memory benchmark runs on
// Mesa's lavapipe and is skipped without it.

namespace
{

constexpr int kBatch = 64;
constexpr const char* kLavapipe = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

uint32_t RequestSize(int i)
{
    // Nine sizes in turn: i = 0 gives 256, i = 8 gives 65536 and i = 9 is back at 256.
    return 256u << (i % 9);
}

VulkanContext* Context()
{
    // Runs once, and a null result is kept too, so later calls don't try again. The environment is
    // set before InitVulkanContext because the Vulkan loader reads VK_ICD_FILENAMES to find its
    // drivers.
    static VulkanContext* context = []() -> VulkanContext*
    {
        if (access(kLavapipe, R_OK) != 0)
            return nullptr;
        setenv("VK_ICD_FILENAMES", kLavapipe, 1);
        setenv("LP_NUM_THREADS", "1", 0);
        return InitVulkanContext();
    }();
    return context;
}

void BM_BlockMemoryAllocator_AllocateFree(benchmark::State& state)
{
    VulkanContext* context = Context();
    if (!context)
    {
        state.SkipWithError("lavapipe is not installed");
        return;
    }
    VkPhysicalDeviceMemoryProperties memory = {};
    vk().vkGetPhysicalDeviceMemoryProperties(context->physicalDevice, &memory);
    const int32_t type = FindMemoryType(memory, ~0u, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
    BlockMemoryAllocator* allocator = CreateBlockMemoryAllocator();
    MemoryAllocation allocations[kBatch];
    for (auto _ : state)
    {
        // All 64 blocks are live together before the first is freed, and they go back in the order
        // they came.
        for (int i = 0; i < kBatch; ++i)
            allocations[i] = allocator->Allocate(context->device, memory, RequestSize(i), uint32_t(type), 256);
        for (int i = 0; i < kBatch; ++i)
            allocator->Free(context->device, allocations[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    DestroyBlockMemoryAllocator(allocator);
}
BENCHMARK(BM_BlockMemoryAllocator_AllocateFree);

void BM_GlibcMalloc_AllocateFree(benchmark::State& state)
{
    void* blocks[kBatch];
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
            blocks[i] = std::malloc(RequestSize(i));
        benchmark::DoNotOptimize(blocks);
        for (int i = 0; i < kBatch; ++i)
            std::free(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_GlibcMalloc_AllocateFree);

// A frame clock without a device: fences are stand-ins and waits return at once.
void StartDevicelessClock()
{
    // The benchmark library may call a benchmark function several times, and the fences are to be
    // made only once.
    static bool started = false;
    if (started)
        return;
    started = true;
    vk().vkCreateFence = [](VkDevice, const VkFenceCreateInfo*, VkAlloc, VkFence* fence) -> VkResult
    {
        *fence = reinterpret_cast<VkFence>(1);
        return VK_SUCCESS;
    };
    vk().vkResetFences = [](VkDevice, uint32_t, const VkFence*) -> VkResult { return VK_SUCCESS; };
    vk().vkWaitForFences = [](VkDevice, uint32_t, const VkFence*, VkBool32, uint64_t) -> VkResult
    { return VK_SUCCESS; };
    // Comes after the stubs are in place, since the device passed is null.
    CreateFrameFences(nullptr, 2);
}

class BenchResource final : public VulkanResource
{
public:
    explicit BenchResource(DeferredReleaseQueue* queue) : VulkanResource(queue) {}
};

struct PeerResource
{
    virtual ~PeerResource() = default;
    uint64_t lastUsedFrame = 0;
};

constexpr int kObjects = 100000;

void BM_ReleaseResource_ProcessDeferredReleases(benchmark::State& state)
{
    StartDevicelessClock();
    DeferredReleaseQueue queue(nullptr);
    static VulkanResource* objects[kObjects];
    for (auto _ : state)
    {
        state.PauseTiming();
        for (VulkanResource*& object : objects)
        {
            object = NewTagged<BenchResource>(kGraphicsDeviceCategory, &queue);
            MarkResourceUsed(object->GetUseRecord());
        }
        state.ResumeTiming();
        for (VulkanResource* object : objects)
            ReleaseResource(object);
        // Waits before processing, as the peer raises its completed count before it drains.
        WaitForCurrentFrame(nullptr);
        ProcessDeferredReleases(queue);
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_ReleaseResource_ProcessDeferredReleases)->Unit(benchmark::kMillisecond);

void BM_StdDequeUnderMutex_PushPop(benchmark::State& state)
{
    std::deque<PeerResource*> queue;
    std::mutex lock;
    static PeerResource* objects[kObjects];
    uint64_t completed = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (PeerResource*& object : objects)
        {
            object = new PeerResource;
            // Stamps the frame still in progress. In the first pass completed is 0 and the stamp
            // 1, so the objects can go only after the increment below makes completed 1.
            object->lastUsedFrame = completed + 1;
        }
        state.ResumeTiming();
        for (PeerResource* object : objects)
        {
            std::lock_guard<std::mutex> guard(lock);
            queue.push_back(object);
        }
        ++completed;
        // One lock covers the whole drain, while the pushes above lock once per object.
        std::lock_guard<std::mutex> guard(lock);
        while (!queue.empty() && queue.front()->lastUsedFrame <= completed)
        {
            delete queue.front();
            queue.pop_front();
        }
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_StdDequeUnderMutex_PushPop)->Unit(benchmark::kMillisecond);

} // namespace
