// A flush of descriptor sets whose only change is a constant buffer's
// dynamic offset, against binding the set directly; and a published
// pipeline found from 8 threads, against a map under a shared mutex. The
// descriptor benchmark runs on Mesa's lavapipe and is skipped without it.
#include "core/memory/NewTagged.h"
#include "gfx/vulkan/VulkanConstantBuffers.h"
#include "gfx/vulkan/VulkanDescriptors.h"
#include "gfx/vulkan/VulkanMemory.h"
#include "gfx/vulkan/VulkanPipelines.h"
#include "gfx/vulkan/VulkanPrograms.h"
#include "gfx/vulkan/VulkanRenderPasses.h"
#include "gfx/vulkan/VulkanResourceFactory.h"
#include "platform/vulkan/VulkanLoader.h"

#include "LavapipeBenchContext.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace
{
constexpr int kBindsPerBuffer = 2000;

// One program set with one dynamic constant buffer, a pool list, a command
// buffer being recorded and the constant-buffer set it uploads into.
struct DescriptorBench
{
    VkDevice device = nullptr;
    VkCommandPool pool = nullptr;
    VkCommandBuffer commandBuffer = nullptr;
    VkDescriptorSetLayout setLayout = nullptr;
    DescriptorProgramLayout layout;
    DescriptorPoolList* pools = nullptr;
    DescriptorBindingState* state = nullptr;
    BlockMemoryAllocator* allocator = nullptr;
    // The factory keeps a pointer to this member, so the object can't be moved after Make; Bench
    // builds it on the heap and leaves it there.
    DeferredReleaseQueue releaseQueue{nullptr};
    VulkanResourceFactory factory;
    VulkanConstantBufferSet* constants = nullptr;
    ConstantBufferRecord* buffer = nullptr;
    int recorded = 0;

    // Returns false only when there is no context. Otherwise it builds the objects in order of
    // need and ends with one full flush outside the timing, which both benchmarks start from.
    bool Make()
    {
        VulkanContext* context = LavapipeBenchContext();
        if (!context)
            return false;
        device = context->device;
        const VkCommandPoolCreateInfo poolInfo = {VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO, nullptr, 0x2,
                                                  context->queueFamilyIndex};
        vk().vkCreateCommandPool(device, &poolInfo, nullptr, &pool);
        const VkCommandBufferAllocateInfo allocate = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, nullptr, pool,
                                                      VK_COMMAND_BUFFER_LEVEL_PRIMARY, 1};
        vk().vkAllocateCommandBuffers(device, &allocate, &commandBuffer);
        Begin();
        const VkDescriptorSetLayoutBinding binding = {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1,
                                                      VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
        const VkDescriptorSetLayoutCreateInfo setInfo = {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO, nullptr,
                                                         0, 1, &binding};
        vk().vkCreateDescriptorSetLayout(device, &setInfo, nullptr, &setLayout);
        const VkPipelineLayoutCreateInfo pipelineInfo = {VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO, nullptr, 0, 1,
                                                         &setLayout, 0, nullptr};
        vk().vkCreatePipelineLayout(device, &pipelineInfo, nullptr, &layout.pipelineLayout);
        // Describes the set layout above once more for the descriptor code, and the two must
        // agree: one set whose binding 0 is a dynamic uniform buffer.
        layout.setLayouts[0] = setLayout;
        layout.bindingTypes[0][0] = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
        layout.typeCounts[0][VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC] = 1;
        layout.setCount = 1;
        pools = CreateDescriptorPoolList(device);
        state = CreateDescriptorBindingState(VK_PIPELINE_BIND_POINT_GRAPHICS);
        allocator = CreateBlockMemoryAllocator();
        factory.device = device;
        vk().vkGetPhysicalDeviceMemoryProperties(context->physicalDevice, &factory.memoryProperties);
        factory.allocator = allocator;
        factory.releaseQueue = &releaseQueue;
        constants = CreateConstantBufferSet(&factory, 256, false);
        buffer = CreateConstantBuffer(*constants, MakeConstantBufferKey(1, 64), nullptr, 64, false);
        const ProgramConstantBufferBinding bound = {buffer, 1u << 28};
        // The program's buffers are applied before the flush. BM_CmdBindDescriptorSets_Direct
        // later takes its set from the state this leaves behind.
        ApplyProgramBindings(*state, layout, &bound, 1);
        UpdateAndBindDescriptorSets(*state, device, *pools, commandBuffer, *constants, {});
        return true;
    }
    void Begin()
    {
        const VkCommandBufferBeginInfo begin = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr, 0, nullptr};
        vk().vkBeginCommandBuffer(commandBuffer, &begin);
        recorded = 0;
    }
    // Keeps the recording from growing without end.
    void Recycle(benchmark::State& run)
    {
        // The first 1999 calls after a Begin only count. The 2000th ends, resets and restarts the
        // command buffer with the clock stopped. The count belongs to the shared object, so it
        // carries on from one benchmark into the next.
        if (++recorded < kBindsPerBuffer)
            return;
        run.PauseTiming();
        vk().vkEndCommandBuffer(commandBuffer);
        vk().vkResetCommandBuffer(commandBuffer, 0);
        Begin();
        run.ResumeTiming();
    }
};

DescriptorBench* Bench()
{
    static DescriptorBench* bench = [] {
        auto* made = new DescriptorBench;
        return made->Make() ? made : nullptr;
    }();
    return bench;
}

void BM_UpdateAndBindDescriptorSets_DynamicOffsetOnly(benchmark::State& run)
{
    DescriptorBench* bench = Bench();
    if (!bench)
    {
        run.SkipWithError("Mesa's lavapipe is not installed");
        return;
    }
    uint32_t value = 0;
    for (auto _ : run)
    {
        // The buffer moves to a new offset of the same upload buffer.
        ++value;
        SetConstantBufferData(*bench->buffer, &value, 4, 0, false);
        // When the upload buffer has no room for another 64 bytes, writing starts again at offset
        // 0. Old data may be overwritten, because the command buffer is never submitted and so no
        // draw reads it.
        if (!CanAllocateUpload(*bench->constants->upload, 64, 256))
        {
            run.PauseTiming();
            bench->constants->upload->writeOffset = 0;
            run.ResumeTiming();
        }
        MarkConstantBufferSetsDirty(*bench->state);
        UpdateAndBindDescriptorSets(*bench->state, bench->device, *bench->pools, bench->commandBuffer,
                                    *bench->constants, {});
        bench->Recycle(run);
    }
    run.counters["rebinds"] = double(bench->state->bindCalls);
}
BENCHMARK(BM_UpdateAndBindDescriptorSets_DynamicOffsetOnly);

void BM_CmdBindDescriptorSets_Direct(benchmark::State& run)
{
    DescriptorBench* bench = Bench();
    if (!bench)
    {
        run.SkipWithError("Mesa's lavapipe is not installed");
        return;
    }
    const VkDescriptorSet set = bench->state->sets[0].cachedSet;
    uint32_t offset = 0;
    for (auto _ : run)
    {
        // Steps by 256 and wraps by the mask: 0x3FF00 plus 256 is 0x40000, which masks to 0. The
        // offsets run through 1024 values and stay multiples of 256, the largest alignment Vulkan
        // lets a device ask for on uniform buffer offsets.
        offset = (offset + 256) & 0x3FF00;
        vk().vkCmdBindDescriptorSets(bench->commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS,
                                     bench->layout.pipelineLayout, 0, 1, &set, 1, &offset);
        bench->Recycle(run);
    }
}
BENCHMARK(BM_CmdBindDescriptorSets_Direct);

constexpr int kKeys = 256;

// Holds the program and passes that the keys and lookups refer to. The keys store the address of
// program, so the object must not move; Cache makes it once and never deletes it.
struct CacheBench
{
    VulkanProgram program{nullptr};
    RenderPassCache* passes = CreateRenderPassCache(nullptr);
    PipelineCache cache;
    std::vector<PipelineKey> keys;

    CacheBench()
    {
        for (int i = 0; i < kKeys; ++i)
        {
            PipelineKey key;
            InitPipelineKey(key);
            key.program = &program;
            // The stride, from 16 to 271, makes each key unique; the topology alone repeats every
            // five keys.
            key.vertexStrides[0] = uint16_t(16 + i);
            key.topology = int8_t(i % 5);
            keys.push_back(key);
            cache.Get(key, nullptr, *passes);
        }
        // Published after the last insertion, so the timed lookups ask for keys that had all been
        // requested by then.
        cache.Publish();
    }
};

CacheBench& Cache()
{
    // Eight threads may arrive here together. C++ lets one of them run the initialiser of a local
    // static while the others wait.
    static CacheBench* bench = new CacheBench;
    return *bench;
}

using PipelineKeyBytes = StateObjectKey<sizeof(PipelineKey)>;
struct BytesHash
{
    size_t operator()(const PipelineKeyBytes& key) const { return StateObjectKeyHasher()(key); }
};
struct LockedPipelines
{
    std::shared_mutex lock;
    std::unordered_map<PipelineKeyBytes, VkPipeline, BytesHash> map;
};

LockedPipelines& Peer()
{
    static LockedPipelines* peer = [] {
        auto* made = new LockedPipelines;
        for (const PipelineKey& key : Cache().keys)
        {
            PipelineKeyBytes bytes;
            // The key is copied whole, any padding included, and the benchmark must build its
            // lookup keys the same way to find them.
            std::memcpy(bytes.bytes, &key, sizeof(key));
            made->map.emplace(bytes, nullptr);
        }
        return made;
    }();
    return *peer;
}

void BM_PipelineCache_PublishedGet(benchmark::State& run)
{
    CacheBench& bench = Cache();
    // Threads start seven keys apart, at 0, 7 and so on to 49, so they don't all ask for the same
    // key at once.
    size_t i = size_t(run.thread_index()) * 7;
    for (auto _ : run)
        benchmark::DoNotOptimize(bench.cache.Get(bench.keys[i++ % kKeys], nullptr, *bench.passes));
    run.SetItemsProcessed(run.iterations());
}
BENCHMARK(BM_PipelineCache_PublishedGet)->Threads(8)->UseRealTime();

void BM_PipelineMapUnderSharedMutex_Get(benchmark::State& run)
{
    CacheBench& bench = Cache();
    LockedPipelines& peer = Peer();
    size_t i = size_t(run.thread_index()) * 7;
    for (auto _ : run)
    {
        PipelineKeyBytes bytes;
        std::memcpy(bytes.bytes, &bench.keys[i++ % kKeys], sizeof(bytes.bytes));
        // The byte key is built before the lock is taken. Shared ownership lets all eight readers
        // in together, and there is no writer, so the cost shown is that of the lock itself.
        std::shared_lock<std::shared_mutex> lock(peer.lock);
        // Every key asked for was inserted by Peer, so find is not checked against end.
        benchmark::DoNotOptimize(peer.map.find(bytes)->second);
    }
    run.SetItemsProcessed(run.iterations());
}
BENCHMARK(BM_PipelineMapUnderSharedMutex_Get)->Threads(8)->UseRealTime();
} // namespace
