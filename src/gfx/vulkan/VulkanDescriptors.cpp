/*
 * Supplies draws and dispatches with descriptor sets. Bind calls only record a resource per set
 * and binding and mark the set dirty; UpdateAndBindDescriptorSets later turns the dirty sets into
 * Vulkan calls, using the layout that LoadProgramLayout stored. Each set caches its last Vulkan
 * handle, which is reused while its contents still hold, if need be with new dynamic offsets.
 * Fresh handles come from a growing list of pools and are given back only by resetting whole
 * pools. After such a reset, cached handles are dead, so DropCachedDescriptorSets must run before
 * the next update.
 */
#include "gfx/vulkan/VulkanDescriptors.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/vulkan/VulkanConstantBuffers.h"
#include "gfx/vulkan/VulkanContext.h"
#include "gfx/vulkan/VulkanFrameClock.h"
#include "gfx/vulkan/VulkanResourceFactory.h"
#include "gfx/vulkan/VulkanTextures.h"
#include "platform/vulkan/VulkanLoader.h"

#include <algorithm>

namespace
{
// The five types a pool is sized for, in this order.
constexpr int32_t kPoolTypes[5] = {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC,
                                   VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                                   VK_DESCRIPTOR_TYPE_STORAGE_BUFFER};
// These counts and the floors below are matched to kPoolTypes by position, so the three arrays
// must be reordered together. Each floor is a quarter of the default.
constexpr uint32_t kDefaultPoolCounts[5] = {1024, 1024, 512, 32, 32};
constexpr uint32_t kGrownPoolFloors[5] = {256, 256, 128, 8, 8};
constexpr uint32_t kDefaultPoolSets = 256;
// One log line per frame for draws whose sets could not be had.
uint64_t s_LoggedFrame = 0;

// Without a previous pool the default sizes apply and the last two arguments are not read, so the
// counts may be null. With one, the new pool is sized from what the previous one used plus the
// request, times one and a half. If 300 descriptors of a type were used and the set needs 4, the
// new pool gets 3 * 304 / 2 = 456.
DescriptorPoolRecord* CreateDescriptorPool(VkDevice device, const DescriptorPoolRecord* previous, uint32_t sets,
                                           const uint32_t* typeCounts)
{
    VkDescriptorPoolSize sizes[5];
    uint32_t maxSets = kDefaultPoolSets;
    for (int i = 0; i < 5; ++i)
    {
        // Usage and capacity arrays are indexed by the descriptor type's own value, not by the
        // position in kPoolTypes.
        const int32_t type = kPoolTypes[i];
        uint32_t count = kDefaultPoolCounts[i];
        if (previous)
            count = std::max(kGrownPoolFloors[i], (3 * (previous->used[type] + sets * typeCounts[type])) / 2);
        sizes[i] = {type, count};
    }
    // After 255 sets handed out and one more requested, this gives 3 * 256 / 2 = 384 sets. The
    // minimum of 64 keeps a barely used pool from leading to a tiny one.
    if (previous)
        maxSets = std::max(64u, (3 * (previous->setsUsed + sets)) / 2);
    // No flags are set, so Vulkan does not allow single sets to be freed; they return to the pool
    // only when it is reset or destroyed.
    const VkDescriptorPoolCreateInfo info = {VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO, nullptr, 0, maxSets, 5,
                                             sizes};
    VkDescriptorPool pool = nullptr;
    const VkResult result = vk().vkCreateDescriptorPool(device, &info, nullptr, &pool);
    if (result != VK_SUCCESS)
    {
        LogFormat("Vulkan: a descriptor pool of %u sets cannot be made: %s (%d)\n", maxSets, VulkanResultName(result),
                  int(result));
        return nullptr;
    }
    auto* record = NewTagged<DescriptorPoolRecord>(kGraphicsDeviceCategory);
    record->pool = pool;
    record->maxSets = maxSets;
    for (const VkDescriptorPoolSize& size : sizes)
        record->capacity[size.type] = size.descriptorCount;
    return record;
}

// Null means that this pool has no room or that the driver refused. The usage counters change only
// on success, so a failed try can be repeated on another pool.
VkDescriptorSet TryPool(VkDevice device, DescriptorPoolRecord& pool, VkDescriptorSetLayout layout,
                        const uint32_t* typeCounts)
{
    // Stops one short of the pool's size: a pool of 256 sets hands out 255.
    if (pool.setsUsed + 1 >= pool.maxSets)
        return nullptr;
    // Room is checked here because plain Vulkan 1.0 leaves it to the caller not to exceed a pool.
    // With capacity 32 and 30 used, a set needing 3 is turned down, since 32 is below 33.
    for (uint32_t t = 0; t < kDescriptorTypeCount; ++t)
        if (pool.capacity[t] < typeCounts[t] + pool.used[t])
            return nullptr;
    const VkDescriptorSetAllocateInfo info = {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO, nullptr, pool.pool, 1,
                                              &layout};
    VkDescriptorSet set = nullptr;
    // A failure is a 0 set, never whatever the driver left in the handle.
    if (vk().vkAllocateDescriptorSets(device, &info, &set) != VK_SUCCESS)
        return nullptr;
    pool.setsUsed += 1;
    for (uint32_t t = 0; t < kDescriptorTypeCount; ++t)
        pool.used[t] += typeCounts[t];
    return set;
}

// For constant buffers the extra value is left out of the comparison: the update stores the
// VkBuffer it wrote there, so it would differ from the 0 a bind passes and every rebind would look
// like a change.
bool SameEntry(const DescriptorBindingEntry& entry, int32_t kind, VkFlags stageMask, const void* resource,
               uint64_t extra)
{
    return entry.kind == kind && entry.stageMask == stageMask && entry.resource == resource &&
           (kind == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER || entry.extra == extra);
}

// Shared by all the bind functions. The word gives the set, the binding and the shader stages; a
// set or binding out of range is ignored without a message. No Vulkan call is made here.
void BindSlot(DescriptorBindingState& state, int32_t kind, void* resource, uint32_t word, uint64_t extra)
{
    const uint32_t set = SetOfWord(word);
    const uint32_t binding = BindingOfWord(word);
    if (set >= kDescriptorSetCount || binding >= kDescriptorBindingCount)
        return;
    DescriptorSetState& setState = state.sets[set];
    DescriptorBindingEntry& entry = setState.entries[binding];
    const VkFlags stageMask = GetBindingStageMask(word);
    // The used bit is part of the test because unbinding may clear the bit and leave the entry's
    // old contents. Binding the same resource again must then count as a change.
    const bool unchanged = (setState.usedMask & (1u << binding)) && SameEntry(entry, kind, stageMask, resource, extra);
    if (!unchanged)
    {
        entry.kind = kind;
        entry.stageMask = stageMask;
        entry.resource = resource;
        entry.extra = kind == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER ? 0 : extra;
        entry.cachedOffset = 0;
        setState.usedMask |= 1u << binding;
        // The handle is dropped, not freed. Its set stays valid for commands already recorded with
        // it, and the memory comes back with the pool reset.
        setState.cachedSet = nullptr;
    }
    // Marked even when nothing changed, since a constant buffer may have moved to another offset
    // in the meantime. TestReuse decides later whether that costs anything.
    state.dirtyMask |= 1u << set;
}

bool IsConstantBufferType(uint32_t type)
{
    return type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER || type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
}

// The outcomes by rising cost: the cached set is right as it stands, it is right but must be bound
// with other dynamic offsets, or a new set has to be allocated and written.
enum class Reuse
{
    Unchanged,
    NewOffsets,
    Rewrite,
};

// Checks only constant buffers, since other changes already dropped the cached set at bind or
// unbind time. It appends one offset per dynamic binding in rising binding order, the order in
// which Vulkan consumes them. On Rewrite the list may hold some offsets already, and the caller
// has to cut them off.
Reuse TestReuse(DescriptorSetState& set, VulkanConstantBufferSet& constantBuffers, const ConstantUploadCommands& commands,
                DynamicArray<uint32_t>& offsets)
{
    Reuse result = Reuse::Unchanged;
    for (uint32_t b = 0; b <= set.highestBinding && b < kDescriptorBindingCount; ++b)
    {
        DescriptorBindingEntry& entry = set.entries[b];
        if (!(set.usedMask & (1u << b)) || entry.kind != VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER || !entry.resource)
            continue;
        uint64_t offset = 0;
        // The buffer written into the set must still be the one in use, and the upload generation
        // the same as when it was written. Otherwise the descriptor refers to outdated storage and
        // no offset can repair that.
        if (!IsConstantBufferBindingCurrent(constantBuffers, *static_cast<ConstantBufferRecord*>(entry.resource),
                                            reinterpret_cast<VkBuffer>(entry.extra), commands, &offset) ||
            (constantBuffers.upload && entry.uploadGeneration != constantBuffers.upload->generation))
            return Reuse::Rewrite;
        const bool moved = offset != entry.cachedOffset;
        // A move from offset 256 to 512 in a dynamic binding only needs a rebind with 512. In a
        // plain uniform binding the offset is part of the written descriptor, so the same move
        // forces a rewrite.
        if (set.bindingTypes[b] == uint32_t(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC))
        {
            // Added even if the offset has not moved, because a bind must supply an offset for
            // every dynamic binding of the set.
            offsets.PushBack(uint32_t(offset));
            if (moved)
            {
                entry.cachedOffset = offset;
                result = Reuse::NewOffsets;
            }
        }
        else if (moved)
            return Reuse::Rewrite;
    }
    return result;
}
} // namespace

// A failure to make the first pool still returns a list, with no pools in it;
// AllocateDescriptorSet then tries again with the default sizes.
DescriptorPoolList* CreateDescriptorPoolList(VkDevice device)
{
    auto* list = NewTagged<DescriptorPoolList>(kGraphicsDeviceCategory);
    list->device = device;
    if (DescriptorPoolRecord* pool = CreateDescriptorPool(device, nullptr, 0, nullptr))
        list->pools.PushBack(pool);
    return list;
}

// Tries the current pool, then the one after it, which is either left over from before a reset or
// created now. Null means no set could be had. The caller does not free the result.
VkDescriptorSet AllocateDescriptorSet(DescriptorPoolList& list, VkDescriptorSetLayout layout,
                                      const uint32_t* typeCounts)
{
    // Null counts stand for a layout without descriptors, so only the number of sets limits it.
    static const uint32_t kNone[kDescriptorTypeCount] = {};
    if (!typeCounts)
        typeCounts = kNone;
    if (list.current < list.pools.size())
        if (VkDescriptorSet set = TryPool(list.device, *list.pools.data()[list.current], layout, typeCounts))
            return set;
    // Remembered before moving on, because the usage of the pool being left sets the size of a new
    // one.
    const DescriptorPoolRecord* left = list.current < list.pools.size() ? list.pools.data()[list.current] : nullptr;
    ++list.current;
    if (list.current >= list.pools.size())
    {
        DescriptorPoolRecord* pool = CreateDescriptorPool(list.device, left, 1, typeCounts);
        if (!pool)
        {
            // Steps back to the last existing pool, so the index stays in range and a later call
            // can try again. With 3 pools the index returns from 3 to 2.
            list.current = list.pools.size() ? list.pools.size() - 1 : 0;
            return nullptr;
        }
        list.pools.PushBack(pool);
        list.current = list.pools.size() - 1;
    }
    return TryPool(list.device, *list.pools.data()[list.current], layout, typeCounts);
}

// Takes back every set of every pool at once, so the GPU must be done with all of them. The pools
// keep their size, and allocation starts over at the first.
void ResetDescriptorPools(DescriptorPoolList& list)
{
    for (DescriptorPoolRecord* pool : list.pools)
    {
        vk().vkResetDescriptorPool(list.device, pool->pool, 0);
        std::fill(std::begin(pool->used), std::end(pool->used), 0u);
        pool->setsUsed = 0;
    }
    list.current = 0;
}

// Destroying a pool also frees its sets, so none are released one by one. A null list is accepted.
void DestroyDescriptorPools(DescriptorPoolList* list)
{
    if (!list)
        return;
    for (DescriptorPoolRecord* pool : list->pools)
    {
        vk().vkDestroyDescriptorPool(list->device, pool->pool, nullptr);
        DeleteTagged(pool, kGraphicsDeviceCategory);
    }
    DeleteTagged(list, kGraphicsDeviceCategory);
}

// Bits 27 to 31 of the word each select one entry of the table. With bits 27 and 28 set the result
// is 0x8 | 0x80 = 0x88. A word with none of the five set means a compute binding.
VkFlags GetBindingStageMask(uint32_t word)
{
    static constexpr VkFlags kStages[5] = {0x8, 0x80, 0x10, 0x20, 0x40};
    VkFlags mask = 0;
    for (int i = 0; i < 5; ++i)
        if (word & (1u << (27 + i)))
            mask |= kStages[i];
    return mask ? mask : VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
}

DescriptorBindingState* CreateDescriptorBindingState(int32_t bindPoint)
{
    auto* state = NewTagged<DescriptorBindingState>(kGraphicsDeviceCategory);
    state->bindPoint = bindPoint;
    // Initial room so that ordinary draws need no allocation. These are not limits; the arrays
    // grow when a program needs more.
    state->batch.dynamicOffsets.Reserve(48);
    state->batch.writes.Reserve(48);
    state->batch.infos.Reserve(48);
    state->batch.sets.Reserve(8);
    state->batch.firstOffset.Reserve(8);
    state->batch.offsetCount.Reserve(8);
    return state;
}

void DestroyDescriptorBindingState(DescriptorBindingState* state)
{
    DeleteTagged(state, kGraphicsDeviceCategory);
}

// Entries keep their old contents, since a cleared used mask is enough for the update to ignore
// them. The stored layout and the last command buffer also stay.
void ResetDescriptorBindingState(DescriptorBindingState& state)
{
    for (DescriptorSetState& set : state.sets)
    {
        set.cachedSet = nullptr;
        set.usedMask = 0;
    }
    state.dirtyMask = 0;
    state.setCount = 0;
    state.boundMask = 0;
}

// Clears every binding, so textures and storage resources for the new program must be bound after
// this call. The reset has to come first: it also zeroes the set count and dirty bits that
// LoadProgramLayout fills in, and it drops sets cached for the previous layout.
void ApplyProgramBindings(DescriptorBindingState& state, const DescriptorProgramLayout& layout,
                          const ProgramConstantBufferBinding* constantBuffers, uint32_t constantBufferCount)
{
    ResetDescriptorBindingState(state);
    for (uint32_t i = 0; i < constantBufferCount; ++i)
        BindConstantBufferSlot(state, constantBuffers[i].buffer, constantBuffers[i].word);
    LoadProgramLayout(state, layout);
}

// The state keeps pointers to the layout's type counts and binding types, so the layout must
// outlive its use here. Cached sets are not touched; ApplyProgramBindings has dropped them
// beforehand.
void LoadProgramLayout(DescriptorBindingState& state, const DescriptorProgramLayout& layout)
{
    for (uint32_t s = 0; s < kDescriptorSetCount; ++s)
    {
        DescriptorSetState& set = state.sets[s];
        set.layout = layout.setLayouts[s];
        set.highestBinding = layout.highestBinding[s];
        set.typeCounts = layout.typeCounts[s];
        set.bindingTypes = layout.bindingTypes[s];
    }
    state.pipelineLayout = layout.pipelineLayout;
    state.setCount = std::min(layout.setCount, kDescriptorSetCount);
    // A set the program reads is written and bound at the next draw even when
    // nothing is bound into it: its textures then read the fallback.
    for (uint32_t s = 0; s < state.setCount; ++s)
        for (uint32_t t = 0; t < kDescriptorTypeCount; ++t)
            if (layout.typeCounts[s][t])
            {
                state.dirtyMask |= 1u << s;
                break;
            }
}

// Always recorded as a plain uniform buffer. Whether the binding is dynamic is read from the
// program's binding types at update time.
void BindConstantBufferSlot(DescriptorBindingState& state, ConstantBufferRecord* buffer, uint32_t word)
{
    BindSlot(state, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, buffer, word, 0);
}

namespace
{
// Borrowed, not owned. While it is null, sampled bindings without a usable texture are left
// unwritten.
VulkanTexture* s_FallbackSampledTexture = nullptr;
} // namespace

void SetFallbackSampledTexture(VulkanTexture* texture)
{
    s_FallbackSampledTexture = texture;
}

// The sampler is kept as the extra value, so the same texture with another sampler counts as a
// change and gets a new set. A null texture is allowed and reads as the fallback.
void BindTextureSlot(DescriptorBindingState& state, VulkanTexture* texture, uint32_t word, VkSampler samplerOverride)
{
    BindSlot(state, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, texture, word,
             reinterpret_cast<uint64_t>(samplerOverride));
}

// There is no fallback for storage images: the update dereferences the texture, so it must be
// non-null and stay alive while bound. The same holds for storage buffers below.
void BindStorageImageSlot(DescriptorBindingState& state, VulkanTexture* texture, uint32_t word)
{
    BindSlot(state, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, texture, word, 0);
}

void BindStorageBufferSlot(DescriptorBindingState& state, VulkanBuffer* buffer, uint32_t word)
{
    BindSlot(state, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, buffer, word, 0);
}

void UnbindConstantBuffers(DescriptorBindingState& state, const ConstantBufferRecord* buffer)
{
    for (DescriptorSetState& set : state.sets)
        for (uint32_t b = 0; b < kDescriptorBindingCount; ++b)
        {
            const DescriptorBindingEntry& entry = set.entries[b];
            if (!IsConstantBufferType(uint32_t(entry.kind)) || (buffer && !entry.resource))
                continue;
            set.usedMask &= ~(1u << b);
        }
}

void UnbindNonConstantBuffers(DescriptorBindingState& state)
{
    for (DescriptorSetState& set : state.sets)
        for (uint32_t b = 0; b < kDescriptorBindingCount; ++b)
            if (!IsConstantBufferType(uint32_t(set.entries[b].kind)))
                set.usedMask &= ~(1u << b);
}

// Null returns early, as it would otherwise match entries that were bound with no texture. Every
// set is searched, including those past the current program's count, and the cached set goes too
// because its descriptors refer to this texture.
void UnbindTexture(DescriptorBindingState& state, const VulkanTexture* texture)
{
    if (!texture)
        return;
    for (DescriptorSetState& set : state.sets)
        for (uint32_t b = 0; b < kDescriptorBindingCount; ++b)
        {
            const DescriptorBindingEntry& entry = set.entries[b];
            if ((entry.kind == VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER ||
                 entry.kind == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE) &&
                entry.resource == texture)
            {
                set.usedMask &= ~(1u << b);
                set.cachedSet = nullptr;
            }
        }
}

void UnbindStorageBuffer(DescriptorBindingState& state, const VulkanBuffer* buffer)
{
    if (!buffer)
        return;
    for (DescriptorSetState& set : state.sets)
        for (uint32_t b = 0; b < kDescriptorBindingCount; ++b)
        {
            DescriptorBindingEntry& entry = set.entries[b];
            if (entry.kind == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER && entry.resource == buffer)
            {
                set.usedMask &= ~(1u << b);
                set.cachedSet = nullptr;
                entry.resource = nullptr;
            }
        }
}

// Binding state does not carry over to another command buffer, so nothing counts as bound any
// more. Cached sets are kept: their contents still hold and they only need binding again.
void ForgetBoundDescriptorSets(DescriptorBindingState& state)
{
    state.boundMask = 0;
    for (uint32_t s = 0; s < state.setCount; ++s)
        if (state.sets[s].usedMask)
            state.dirtyMask |= 1u << s;
}

void DropCachedDescriptorSets(DescriptorBindingState& state)
{
    // All eight: a set past the current program's count is taken up again by
    // the next program with more sets.
    for (DescriptorSetState& set : state.sets)
        set.cachedSet = nullptr;
    ForgetBoundDescriptorSets(state);
}

// Catches constant buffers whose contents changed without a new bind call, which leaves no dirty
// bit. It has to run before the update, which passes over clean sets.
void MarkConstantBufferSetsDirty(DescriptorBindingState& state)
{
    for (uint32_t s = 0; s < state.setCount; ++s)
    {
        if (state.dirtyMask & (1u << s))
            continue;
        const DescriptorSetState& set = state.sets[s];
        // Visits only the set bits, lowest first: a mask of binary 1010 gives bindings 1 and 3.
        // The loop condition also keeps zero away from __builtin_ctz, whose result is undefined
        // for it.
        for (uint32_t used = set.usedMask; used; used &= used - 1)
        {
            const DescriptorBindingEntry& entry = set.entries[__builtin_ctz(used)];
            if (entry.kind == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER && entry.resource &&
                static_cast<const ConstantBufferRecord*>(entry.resource)->dirty)
            {
                state.dirtyMask |= 1u << s;
                break;
            }
        }
    }
}

// Works in three passes: decide for each set whether to skip, reuse or rewrite it, send all writes
// in one call, then bind. Writing before binding matters, as Vulkan does not allow a bound set to
// be changed by a plain update. Returns false if any set could not be allocated, and the caller
// must then not draw; the other sets are still bound, and only the failed ones stay dirty for the
// next call.
bool UpdateAndBindDescriptorSets(DescriptorBindingState& state, VkDevice device, DescriptorPoolList& pools,
                                 VkCommandBuffer commandBuffer, VulkanConstantBufferSet& constantBuffers,
                                 const ConstantUploadCommands& commands)
{
    DescriptorUpdateBatch& batch = state.batch;
    batch.dynamicOffsets.ResizeUninitialized(0);
    batch.writes.ResizeUninitialized(0);
    batch.infos.ResizeUninitialized(0);
    batch.sets.ResizeUninitialized(0);
    batch.firstOffset.ResizeUninitialized(0);
    batch.offsetCount.ResizeUninitialized(0);
    batch.firstSet = 0;
    bool complete = true;
    uint32_t failed = 0;
    if (commandBuffer != state.boundCommandBuffer)
    {
        ForgetBoundDescriptorSets(state);
        state.boundCommandBuffer = commandBuffer;
    }

    for (uint32_t s = 0; s < state.setCount; ++s)
    {
        DescriptorSetState& set = state.sets[s];
        const uint32_t first = batch.dynamicOffsets.size();
        // Called once for every set, with null where there is nothing to bind, so that the
        // position in the batch equals the set number. It must come after the set's offsets are
        // pushed, because it counts them.
        auto add = [&](VkDescriptorSet handle) {
            batch.sets.PushBack(handle);
            batch.firstOffset.PushBack(first);
            batch.offsetCount.PushBack(batch.dynamicOffsets.size() - first);
        };
        if (!(state.dirtyMask & (1u << s)) || !set.bindingTypes)
        {
            add(nullptr);
            continue;
        }
        if (set.cachedSet)
        {
            const Reuse reuse = TestReuse(set, constantBuffers, commands, batch.dynamicOffsets);
            if (reuse != Reuse::Rewrite)
            {
                const bool bound = (state.boundMask & (1u << s)) != 0;
                // Nothing to do for a set that is unchanged and already bound, so its collected
                // offsets are removed again. An unchanged set that is not bound, as after a switch
                // of command buffer, is bound with those offsets.
                if (reuse == Reuse::Unchanged && bound)
                    batch.dynamicOffsets.ResizeUninitialized(first);
                add(reuse == Reuse::Unchanged && bound ? nullptr : set.cachedSet);
                continue;
            }
            // Removes offsets gathered before the test gave up; the rewrite below collects the
            // full list anew.
            batch.dynamicOffsets.ResizeUninitialized(first);
        }
        // A new set is taken instead of overwriting the old one, which recorded commands may still
        // use.
        set.cachedSet = AllocateDescriptorSet(pools, set.layout, set.typeCounts);
        if (!set.cachedSet)
        {
            complete = false;
            failed |= 1u << s;
            add(nullptr);
            continue;
        }
        for (uint32_t b = 0; b <= set.highestBinding && b < kDescriptorBindingCount; ++b)
        {
            const uint32_t type = set.bindingTypes[b];
            DescriptorInfoRecord info = {};
            if (!(set.usedMask & (1u << b)))
            {
                // A texture the program reads that nobody bound.
                if (type != uint32_t(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER) || !s_FallbackSampledTexture)
                    continue;
                // With no binding there is no word to tell the stages, so vertex, fragment and
                // compute are all named.
                info.image = GetTextureImageInfo(*s_FallbackSampledTexture, commandBuffer,
                                                 VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                                                     VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                                 nullptr);
                batch.infos.PushBack(info);
                batch.writes.PushBack(VkWriteDescriptorSet{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET, nullptr,
                                                           set.cachedSet, b, 0, 1, int32_t(type), nullptr, nullptr,
                                                           nullptr});
                continue;
            }
            DescriptorBindingEntry& entry = set.entries[b];
            switch (entry.kind)
            {
            case VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER: {
                // A texture whose image is gone (a released render texture
                // still named by a global property) reads as the fallback.
                VulkanTexture* texture = static_cast<VulkanTexture*>(entry.resource);
                const bool stale = !texture || !texture->image;
                if (stale && !s_FallbackSampledTexture)
                    continue;
                info.image = GetTextureImageInfo(stale ? *s_FallbackSampledTexture : *texture, commandBuffer,
                                                 entry.stageMask, reinterpret_cast<VkSampler>(entry.extra));
                break;
            }
            case VK_DESCRIPTOR_TYPE_STORAGE_IMAGE:
                info.image = GetStorageImageInfo(*static_cast<VulkanTexture*>(entry.resource), commandBuffer,
                                                 entry.stageMask);
                break;
            case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER: {
                if (!entry.resource)
                    continue;
                const VkDescriptorBufferInfo binding = GetConstantBufferBinding(
                    constantBuffers, *static_cast<ConstantBufferRecord*>(entry.resource), commands);
                info.buffer = binding;
                // Buffer, offset and generation are remembered here for TestReuse, which compares
                // them at the next update.
                entry.extra = reinterpret_cast<uint64_t>(binding.buffer);
                entry.cachedOffset = binding.offset;
                entry.uploadGeneration = constantBuffers.upload ? constantBuffers.upload->generation : 0;
                if (type == uint32_t(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC))
                {
                    // Vulkan adds the dynamic offset to the one in the descriptor, so the latter
                    // must be 0. A buffer at 768 is written with 0 and bound with 768, and a later
                    // move to 1024 needs no new write.
                    info.buffer.offset = 0;
                    batch.dynamicOffsets.PushBack(uint32_t(binding.offset));
                }
                break;
            }
            case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER: {
                const auto* buffer = static_cast<const VulkanBuffer*>(entry.resource);
                info.buffer = {buffer->buffer, 0, buffer->size};
                break;
            }
            default:
                continue;
            }
            batch.infos.PushBack(info);
            // The type comes from the program's layout, which the write has to match, not from the
            // recorded kind. The info pointers stay null for now, since a later push may move the
            // info array. Infos and writes are always added in pairs, which lets the loop below
            // join them by index.
            VkWriteDescriptorSet write = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                                          nullptr,
                                          set.cachedSet,
                                          b,
                                          0,
                                          1,
                                          int32_t(type),
                                          nullptr,
                                          nullptr,
                                          nullptr};
            batch.writes.PushBack(write);
        }
        add(set.cachedSet);
    }

    // The info records are in place now: the writes point at them.
    const uint32_t writeCount = batch.writes.size();
    for (uint32_t i = 0; i < writeCount; ++i)
    {
        VkWriteDescriptorSet& write = batch.writes.data()[i];
        DescriptorInfoRecord& info = batch.infos.data()[i];
        if (write.descriptorType == VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER ||
            write.descriptorType == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE)
            write.pImageInfo = &info.image;
        else
            write.pBufferInfo = &info.buffer;
    }
    if (writeCount)
    {
        vk().vkUpdateDescriptorSets(device, writeCount, batch.writes.data(), 0, nullptr);
        ++state.updateCalls;
    }
    // Each set is bound by its own call with its slice of the offsets. If sets 0, 1 and 2 have 2,
    // 0 and 1 offsets, their slices start at 0, 2 and 2.
    for (uint32_t s = 0; s < batch.sets.size(); ++s)
    {
        const VkDescriptorSet handle = batch.sets.data()[s];
        if (!handle)
            continue;
        const uint32_t count = batch.offsetCount.data()[s];
        vk().vkCmdBindDescriptorSets(commandBuffer, state.bindPoint, state.pipelineLayout, batch.firstSet + s, 1,
                                     &handle, count, count ? batch.dynamicOffsets.data() + batch.firstOffset.data()[s]
                                                           : nullptr);
        state.boundMask |= 1u << (batch.firstSet + s);
        ++state.bindCalls;
    }
    // A set that could not be had is tried again at the next update.
    state.dirtyMask = failed;
    // The frame is stored plus one so that the initial 0 means nothing logged yet; otherwise a
    // failure in frame 0 would go unreported.
    if (!complete && s_LoggedFrame != GetCurrentFrame() + 1)
    {
        s_LoggedFrame = GetCurrentFrame() + 1;
        LogFormat("Vulkan: no descriptor set could be allocated; the draw is skipped\n");
    }
    return complete;
}
