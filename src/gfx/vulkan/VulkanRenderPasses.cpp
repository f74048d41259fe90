/*
 * Turns a set of render targets into Vulkan render passes and framebuffers and caches both, so a
 * repeated setup costs a look-up. A setup is packed into a byte key of formats, sample counts and
 * load and store operations; that key yields the render pass, and the pass together with the image
 * views forms the key of the framebuffer. One attachment order runs through all of it: each colour
 * is followed by its resolve target if it has one, and depth comes last. Each cache has its own
 * lock. Clears inside an open pass are recorded here too.
 */
#include "gfx/vulkan/VulkanRenderPasses.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/vulkan/VulkanContext.h"
#include "gfx/vulkan/VulkanFormats.h"
#include "gfx/vulkan/VulkanRenderTargets.h"
#include "platform/vulkan/VulkanLoader.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <thread>

#include <immintrin.h>

namespace
{

constexpr uint32_t kAttachmentUnused = ~0u;

// A null first colour falls through to depth even when a later colour is set, and the result is
// null when neither exists, so callers test it. Framebuffer sizing and the full-clear test both
// use it and so agree on the reference size.
const VulkanRenderSurface* FirstSizedSurface(const VulkanRenderSetup& setup)
{
    if (setup.colorCount > 0 && setup.colors[0])
        return setup.colors[0];
    return setup.depth;
}

// Unpacks the three bytes written by EncodeAttachment. Initial and final layout are the same, so
// the pass itself moves no image: each one must already be in this layout when the pass begins.
VkAttachmentDescription Describe(const uint8_t* entry, VkImageLayout layout)
{
    VkAttachmentDescription description = {};
    description.format = VkFormat(entry[0]);
    // The low three bits hold the exponent of the sample count: 4 samples are stored as 2, and 1
    // << 2 gives the flag for 4 again.
    description.samples = VkSampleCountFlagBits(1u << (entry[1] & 7));
    description.loadOp = VkAttachmentLoadOp(entry[2] & 3);
    // Bit 4 means don't care, which is value 1 of VkAttachmentStoreOp. Stencil reads the same bit,
    // as the key has no store bit of its own for it.
    description.storeOp = VkAttachmentStoreOp((entry[2] >> 4) & 1);
    description.stencilLoadOp = VkAttachmentLoadOp((entry[2] >> 2) & 3);
    description.stencilStoreOp = VkAttachmentStoreOp((entry[2] >> 4) & 1);
    description.initialLayout = layout;
    description.finalLayout = layout;
    return description;
}

} // namespace

// Two keys tie only if all 32 bytes agree: the first two tests cover byte 0, the others the rest.
// The map in RenderPassCache needs this to keep different passes apart.
bool operator<(const RenderPassKey& a, const RenderPassKey& b)
{
    if (a.ColorCount() != b.ColorCount())
        return a.ColorCount() < b.ColorCount();
    if (a.HasDepth() != b.HasDepth())
        return !a.HasDepth();
    // Low byte first. Layer -1 is stored as FF FF and so reads as 65535 here.
    const uint16_t layerA = uint16_t(a.bytes[2] | (a.bytes[3] << 8));
    const uint16_t layerB = uint16_t(b.bytes[2] | (b.bytes[3] << 8));
    if (layerA != layerB)
        return layerA < layerB;
    if (a.bytes[1] != b.bytes[1])
        return a.bytes[1] < b.bytes[1];
    return std::memcmp(a.bytes + 4, b.bytes + 4, sizeof(a.bytes) - 4) < 0;
}

bool operator<(const VulkanFramebufferKey& a, const VulkanFramebufferKey& b)
{
    if (a.attachmentCount != b.attachmentCount)
        return a.attachmentCount < b.attachmentCount;
    if (a.width != b.width)
        return a.width < b.width;
    if (a.height != b.height)
        return a.height < b.height;
    if (a.renderPass != b.renderPass)
        return a.renderPass < b.renderPass;
    for (uint32_t i = 0; i < a.attachmentCount && i < kMaxFramebufferAttachments; ++i)
        if (a.attachments[i] != b.attachments[i])
            return a.attachments[i] < b.attachments[i];
    return a.layers < b.layers;
}

namespace
{

// The bytes before the view array are compared as one block. The reserved field is among them, so
// it must keep its zero default, or keys that are otherwise equal would not match.
constexpr size_t kFramebufferKeyHead = offsetof(VulkanFramebufferKey, attachments);
// Hash values 0 and 1 double as slot marks, so a value above kRemovedSlot means a live entry
// throughout the cache.
constexpr uint64_t kEmptySlot = 0;
constexpr uint64_t kRemovedSlot = 1;

// Caps the count so that hashing, comparing and searching stay inside the view array.
uint32_t UsedAttachments(const VulkanFramebufferKey& key)
{
    return std::min(key.attachmentCount, kMaxFramebufferAttachments);
}

// The multiplications carry low bits up and the shifts bring high bits down again. The table takes
// its start slot from the low bits, while a difference between keys may sit high, such as the
// width at bit 32.
uint64_t Mix(uint64_t h)
{
    h ^= h >> 31;
    h *= 0x7FB5D329728EA185ull;
    h ^= h >> 27;
    h *= 0x81DADEF4BC2DD44Dull;
    return h ^ (h >> 33);
}

} // namespace

bool operator==(const VulkanFramebufferKey& a, const VulkanFramebufferKey& b)
{
    // Equal heads mean equal counts, so the used length of one key serves for both. Views past the
    // count are ignored, in step with the hash.
    return std::memcmp(&a, &b, kFramebufferKeyHead) == 0 && a.layers == b.layers &&
           std::memcmp(a.attachments, b.attachments, UsedAttachments(a) * sizeof(VkImageView)) == 0;
}

uint64_t HashFramebufferKey(const VulkanFramebufferKey& key)
{
    // The fields may overlap in the upper bits. That costs at most a collision, since Find
    // compares the whole key after a hash match.
    uint64_t h = (uint64_t(key.width) << 32 | key.height) ^ (uint64_t(key.attachmentCount) << 56) ^
                 (uint64_t(key.layers) << 40);
    h = Mix(h ^ reinterpret_cast<uintptr_t>(key.renderPass));
    // Multiplying after each view makes the order matter, so the same views in swapped places
    // generally hash differently.
    for (uint32_t i = 0; i < UsedAttachments(key); ++i)
        h = (h ^ reinterpret_cast<uintptr_t>(key.attachments[i])) * 0x9E3779B97F4A7C15ull;
    h = Mix(h);
    // 0 becomes 2 and 1 becomes 3, so a real hash cannot be taken for an empty or removed slot.
    return h > kRemovedSlot ? h : h + 2;
}

// Packs one attachment into three bytes: the format; the sample exponent with flags for resolve
// (0x8) and texture (0x10); then load in bits 0 and 1, stencil load in bits 2 and 3, and
// don't-care store in bit 4. Clearing both and storing gives 1 | 1 << 2 = 0x05. Bit 5 stays zero
// here, so a resolved image is stored unless AdjustKeyForEnd sets it.
void EncodeAttachment(const VulkanRenderSurface& surface, uint8_t loadAction, uint8_t storeAction,
                      uint8_t stencilLoadAction, uint8_t out[3])
{
    // The format has one byte, so values below 256 survive the trip to Describe.
    out[0] = uint8_t(GetSurfaceFormat(surface, -1));
    const uint32_t samples = uint32_t(GetSampleCountFlag(surface.samples));
    out[1] = uint8_t(std::countr_zero(samples ? samples : 1u) & 7);
    if (SurfaceNeedsResolve(surface))
        out[1] |= 0x8;
    if (surface.textureId != 0)
        out[1] |= 0x10;
    const uint8_t load = loadAction == 1 ? 1 : loadAction == 2 ? 2 : 0;
    out[2] = uint8_t(load | ((stencilLoadAction & 3) << 2) | (storeAction == 1 ? 0x10 : 0));
}

// Null colour slots are closed up: with slots 0 and 2 set, the count is 2 and slot 2 becomes entry
// 1. A bound surface without a format still takes an entry, with format 0. The clear flags
// override the load actions, which is how a deferred clear becomes a load operation.
RenderPassKey BuildRenderPassKey(const VulkanRenderSetup& setup, uint32_t clearFlags)
{
    RenderPassKey key;
    uint32_t count = 0;
    for (int32_t i = 0; i < setup.colorCount && i < kMaxRenderTargets; ++i)
        if (const VulkanRenderSurface* surface = setup.colors[i])
        {
            const uint8_t load = (clearFlags & kClearColor) ? 1 : setup.colorLoad[i];
            EncodeAttachment(*surface, load, setup.colorStore[i], 0, key.Attachment(count));
            ++count;
        }
    key.bytes[0] = uint8_t(count);
    const VulkanRenderSurface* depth = setup.depth;
    // BuildFramebufferKey makes the same test. The two must agree, or the pass and its framebuffer
    // would differ in their number of attachments.
    if (depth && depth->kind != kRenderSurfaceColor && GetSurfaceFormat(*depth, -1) != 0)
    {
        key.bytes[0] |= 0x80;
        const uint8_t load = (clearFlags & kClearDepth) ? 1 : setup.depthLoad;
        const uint8_t stencil = (clearFlags & kClearStencil) ? 1 : load;
        EncodeAttachment(*depth, load, setup.depthStore, stencil, key.Attachment(count));
    }
    // CreateRenderPass reads neither face nor layer, yet both are part of the key, so setups that
    // differ in them alone get render passes of their own.
    key.bytes[1] = uint8_t(setup.face);
    key.bytes[2] = uint8_t(setup.layer & 0xFF);
    key.bytes[3] = uint8_t((setup.layer >> 8) & 0xFF);
    return key;
}

// Walks the key's entries and hands out attachment numbers through next. Two colours, the first
// resolving, plus depth give colour 0, resolve 1, colour 2, depth 3. BuildFramebufferKey and the
// clear values in EndRenderPass follow the same numbering, so a change of order has to be made in
// all three. A failure is logged and returns null.
VkRenderPass CreateRenderPass(VkDevice device, const RenderPassKey& key)
{
    const uint32_t colors = std::min<uint32_t>(key.ColorCount(), kMaxRenderTargets);
    VkAttachmentDescription descriptions[kMaxFramebufferAttachments] = {};
    VkAttachmentReference colorReferences[kMaxRenderTargets] = {};
    VkAttachmentReference resolveReferences[kMaxRenderTargets] = {};
    // The subpass is given this reference in any case; the unused index tells Vulkan that there is
    // no depth.
    VkAttachmentReference depthReference = {kAttachmentUnused, VK_IMAGE_LAYOUT_UNDEFINED};
    uint32_t next = 0;
    bool anyResolve = false;
    for (uint32_t k = 0; k < colors; ++k)
    {
        const uint8_t* entry = key.Attachment(k);
        const bool resolves = (entry[1] & 0x8) != 0;
        const bool general = (entry[1] & 0x10) != 0;
        // A texture drawn into directly uses the general layout. When the colour resolves, the
        // texture is the resolve target, so the general layout moves to that reference and the
        // multisampled image gets the optimal one.
        const VkImageLayout layout =
            resolves ? VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL
                     : (general ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        // A slot without a format has no attachment: the API has no
        // description of an undefined format.
        if (!entry[0])
        {
            colorReferences[k] = {kAttachmentUnused, layout};
            resolveReferences[k] = {kAttachmentUnused, VK_IMAGE_LAYOUT_UNDEFINED};
            continue;
        }
        colorReferences[k] = {next, layout};
        descriptions[next++] = Describe(entry, layout);
        if (resolves)
        {
            anyResolve = true;
            const VkImageLayout resolveLayout = general ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
            resolveReferences[k] = {next, resolveLayout};
            VkAttachmentDescription resolve = Describe(entry, resolveLayout);
            // Vulkan requires a single-sampled resolve target. Its old contents are not loaded
            // because the resolve overwrites them, and its store operation has its own bit, so
            // samples and resolved image can be kept or dropped separately.
            resolve.samples = VK_SAMPLE_COUNT_1_BIT;
            resolve.loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
            resolve.storeOp = VkAttachmentStoreOp((entry[2] >> 5) & 1);
            descriptions[next++] = resolve;
        }
        else
            resolveReferences[k] = {kAttachmentUnused, VK_IMAGE_LAYOUT_UNDEFINED};
    }
    if (key.HasDepth())
    {
        const uint8_t* entry = key.Attachment(colors);
        if (entry[0])
        {
            const VkImageLayout layout =
                (entry[1] & 0x10) ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
            depthReference = {next, layout};
            descriptions[next++] = Describe(entry, layout);
        }
    }
    VkSubpassDescription subpass = {};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = colors;
    subpass.pColorAttachments = colorReferences;
    // Vulkan takes either null or one resolve reference per colour, which is why the loop also
    // fills in unused references for colours that do not resolve.
    subpass.pResolveAttachments = anyResolve ? resolveReferences : nullptr;
    subpass.pDepthStencilAttachment = &depthReference;
    VkRenderPassCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = next;
    info.pAttachments = descriptions;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    VkRenderPass pass = nullptr;
    const VkResult result = vk().vkCreateRenderPass(device, &info, nullptr, &pass);
    if (result != VK_SUCCESS)
    {
        LogFormat("Vulkan: vkCreateRenderPass failed: %s (%d)\n", VulkanResultName(result), int(result));
        return nullptr;
    }
    return pass;
}

// Takes no lock, so no other thread may still be using the cache. Null entries are left by failed
// creations.
RenderPassCache::~RenderPassCache()
{
    for (auto& entry : m_Passes)
        if (entry.second)
            vk().vkDestroyRenderPass(m_Device, entry.second, nullptr);
}

// The lock also covers creation, so two threads asking for the same new key do not both create it.
// The map entry is added as null first; if creation fails it stays null and the next call tries
// again.
VkRenderPass RenderPassCache::GetOrCreate(const RenderPassKey& key)
{
    if (key.bytes[0] == 0)
        return nullptr;
    ScopedLock lock(m_Lock);
    VkRenderPass& pass = m_Passes[key];
    if (!pass)
        pass = CreateRenderPass(m_Device, key);
    return pass;
}

// Counts keys, including those whose creation failed.
uint32_t RenderPassCache::GetCount()
{
    ScopedLock lock(m_Lock);
    return uint32_t(m_Passes.size());
}

// Waits with plain reads, which disturb the holder's cache line less than repeated exchanges.
// Returning does not grant the lock: Enter repeats its exchange and may come back here.
void FramebufferLock::WaitWhileHeld()
{
    for (int spin = 0; m_Held.load(std::memory_order_relaxed); ++spin)
    {
        // A look-up is usually over within the pauses; yielding after 64 of them gives up the core
        // when the holder is busy creating a framebuffer.
        if (spin < 64)
            _mm_pause();
        else
            std::this_thread::yield();
    }
}

namespace
{

// Leaves the lock on each return path. The lock is not recursive: a second scope on the same
// thread would wait for itself forever, so Find, Insert and Grow take none and expect their caller
// to hold it.
class FramebufferScope
{
public:
    explicit FramebufferScope(FramebufferLock& lock) : m_Lock(lock) { m_Lock.Enter(); }
    ~FramebufferScope() { m_Lock.Leave(); }
    FramebufferScope(const FramebufferScope&) = delete;
    FramebufferScope& operator=(const FramebufferScope&) = delete;

private:
    FramebufferLock& m_Lock;
};

} // namespace

FramebufferCache::~FramebufferCache()
{
    // A removed slot still has its old entry in m_Slots, with a framebuffer that is already
    // destroyed. The hash test keeps it from being destroyed twice.
    for (size_t i = 0; i < m_Hashes.size(); ++i)
        if (m_Hashes[i] > kRemovedSlot && m_Slots[i].entry.framebuffer)
            vk().vkDestroyFramebuffer(m_Device, m_Slots[i].entry.framebuffer, nullptr);
}

// Starts at the low bits of the hash and steps on with wrap-around: in a table of 32, hash 0x47
// starts at slot 7. The loop ends because Insert leaves at least half the slots empty. Removed
// slots do not stop it, as the key may have been placed beyond them.
int64_t FramebufferCache::Find(const VulkanFramebufferKey& key, uint64_t hash) const
{
    if (m_Hashes.empty())
        return -1;
    const size_t mask = m_Hashes.size() - 1;
    for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask)
    {
        const uint64_t slot = m_Hashes[i];
        if (slot == kEmptySlot)
            return -1;
        if (slot == hash && m_Slots[i].key == key)
            return int64_t(i);
    }
}

// Does not look for the key, so the caller must have had a miss from Find under the same lock.
// Removed slots count as load because they lengthen probes too. With 32 slots and 16 live entries,
// one more gives 34 > 32 and the table grows; an unused table gives 2 > 0 and is allocated.
void FramebufferCache::Insert(const VulkanFramebufferKey& key, uint64_t hash, const FramebufferEntry& entry)
{
    if ((m_Count + m_Removed + 1) * 2 > m_Hashes.size())
        Grow();
    // Taken after Grow, which may have changed the size.
    const size_t mask = m_Hashes.size() - 1;
    size_t i = size_t(hash) & mask;
    while (m_Hashes[i] > kRemovedSlot)
        i = (i + 1) & mask;
    if (m_Hashes[i] == kRemovedSlot)
        --m_Removed;
    m_Hashes[i] = hash;
    m_Slots[i] = {key, entry};
    ++m_Count;
}

// Room for twice what is kept; removed slots are dropped on the way.
void FramebufferCache::Grow()
{
    // With 16 live entries the target is 17 * 4 = 68, so the size doubles to 128. With 2 live and
    // 14 removed it is 12, so the size stays 32 and the table is merely cleaned.
    size_t size = 32;
    while (size < size_t(m_Count + 1) * 4)
        size *= 2;
    std::vector<uint64_t> hashes(size, kEmptySlot);
    std::vector<Slot> slots(size);
    // The old arrays move into the locals, so Insert writes to other memory than the loop reads.
    // The counters restart at zero because Insert counts again, and the new size leaves it no
    // reason to grow within the loop.
    hashes.swap(m_Hashes);
    slots.swap(m_Slots);
    m_Count = 0;
    m_Removed = 0;
    for (size_t i = 0; i < hashes.size(); ++i)
        if (hashes[i] > kRemovedSlot)
            Insert(slots[i].key, hashes[i], slots[i].entry);
}

// Look-up, creation and insertion share one lock, so a key gets one framebuffer. The entry is
// returned by value because the table moves when it grows. Its handle is good until one of its
// views passes through DestroyFramebuffersUsing or the cache is destroyed.
FramebufferEntry FramebufferCache::GetOrCreate(const VulkanFramebufferKey& key)
{
    const uint64_t hash = HashFramebufferKey(key);
    FramebufferScope lock(m_Lock);
    const int64_t found = Find(key, hash);
    if (found >= 0)
        return m_Slots[size_t(found)].entry;
    FramebufferEntry entry;
    VkFramebufferCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    info.renderPass = key.renderPass;
    info.attachmentCount = key.attachmentCount;
    info.pAttachments = key.attachments;
    info.width = key.width;
    info.height = key.height;
    info.layers = key.layers;
    const VkResult result = vk().vkCreateFramebuffer(m_Device, &info, nullptr, &entry.framebuffer);
    if (result != VK_SUCCESS)
    {
        // Nothing is kept, so the next use tries again.
        LogFormat("Vulkan: vkCreateFramebuffer failed: %s (%d)\n", VulkanResultName(result), int(result));
        return {};
    }
    entry.width = key.width;
    entry.height = key.height;
    Insert(key, hash, entry);
    return entry;
}

// Drops the framebuffers that hold a view, since a later view could get the same handle value and
// match an old key. Destruction is immediate, so the GPU must have finished with them. Slots are
// not indexed by view, hence the walk over the whole table.
void FramebufferCache::DestroyFramebuffersUsing(VkImageView view)
{
    FramebufferScope lock(m_Lock);
    for (size_t i = 0; i < m_Hashes.size(); ++i)
    {
        if (m_Hashes[i] <= kRemovedSlot)
            continue;
        const VulkanFramebufferKey& key = m_Slots[i].key;
        const VkImageView* end = key.attachments + UsedAttachments(key);
        if (std::find(key.attachments, end, view) == end)
            continue;
        if (m_Slots[i].entry.framebuffer)
            vk().vkDestroyFramebuffer(m_Device, m_Slots[i].entry.framebuffer, nullptr);
        // Marking the slot empty instead would cut the probe chain and hide entries placed further
        // on.
        m_Hashes[i] = kRemovedSlot;
        --m_Count;
        ++m_Removed;
    }
}

uint32_t FramebufferCache::GetCount()
{
    FramebufferScope lock(m_Lock);
    return m_Count;
}

RenderPassCache* CreateRenderPassCache(VkDevice device)
{
    return NewTagged<RenderPassCache>(kGraphicsDeviceCategory, device);
}

void DestroyRenderPassCache(RenderPassCache* cache)
{
    DeleteTagged(cache, kGraphicsDeviceCategory);
}

VkRenderPass GetOrCreateRenderPass(RenderPassCache& cache, const RenderPassKey& key)
{
    return cache.GetOrCreate(key);
}

FramebufferCache* CreateFramebufferCache(VkDevice device)
{
    return NewTagged<FramebufferCache>(kGraphicsDeviceCategory, device);
}

void DestroyFramebufferCache(FramebufferCache* cache)
{
    DeleteTagged(cache, kGraphicsDeviceCategory);
}

// Collects the views in the order in which CreateRenderPass numbers them and skips surfaces
// without a format, which have unused references there. Fetching a view can record layout
// transitions and mark images as used, so the key has to be built for each pass, even when the
// framebuffer is cached.
VulkanFramebufferKey BuildFramebufferKey(const VulkanRenderSetup& setup, VkCommandBuffer commandBuffer,
                                   VkRenderPass renderPass, int32_t imageIndex)
{
    VulkanFramebufferKey key;
    key.renderPass = renderPass;
    const uint32_t mip = uint32_t(std::max(0, setup.mipLevel));
    for (int32_t i = 0; i < setup.colorCount && i < kMaxRenderTargets; ++i)
        if (VulkanRenderSurface* surface = setup.colors[i]; surface && GetSurfaceFormat(*surface, imageIndex) != 0)
        {
            key.attachments[key.attachmentCount++] =
                GetSurfaceView(*surface, commandBuffer, setup.face, setup.layer, imageIndex, mip);
            if (SurfaceNeedsResolve(*surface))
                key.attachments[key.attachmentCount++] =
                    GetSurfaceResolveView(*surface, commandBuffer, setup.face, setup.layer, imageIndex, mip);
        }
    // Read before depth is added, so it speaks of colours alone.
    const bool hasColor = key.attachmentCount > 0;
    if (setup.depth && setup.depth->kind != kRenderSurfaceColor && GetSurfaceFormat(*setup.depth, -1) != 0)
        key.attachments[key.attachmentCount++] =
            GetSurfaceView(*setup.depth, commandBuffer, setup.face, setup.layer, imageIndex, mip);
    if (const VulkanRenderSurface* sized = FirstSizedSurface(setup))
    {
        // A 1024 x 16 target at level 5 gives 32 x 1: 16 >> 5 is 0 and is raised to 1.
        key.width = std::max(1u, uint32_t(sized->width) >> mip);
        key.height = std::max(1u, uint32_t(sized->height) >> mip);
    }
    // Layer -1 with a colour target means all layers of the first colour; otherwise one layer is
    // rendered.
    key.layers = (setup.layer == -1 && hasColor) ? GetSurfaceLayerCount(*setup.colors[0], imageIndex) : 1;
    return key;
}

FramebufferEntry GetOrCreateFramebuffer(FramebufferCache& cache, VkCommandBuffer commandBuffer,
                                        const VulkanRenderSetup& setup, VkRenderPass renderPass, int32_t imageIndex)
{
    return cache.GetOrCreate(BuildFramebufferKey(setup, commandBuffer, renderPass, imageIndex));
}

void DestroyFramebuffersUsingView(FramebufferCache& cache, VkImageView view)
{
    cache.DestroyFramebuffersUsing(view);
}

// Asks for an exact match, so a rectangle larger than the target fails as well, and a negative
// size turns into a huge unsigned value and fails. ClearRenderTargets uses the answer to choose a
// load operation over a clear command.
bool ClearCoversTarget(const RenderPassState& state, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (x != 0 || y != 0)
        return false;
    const VulkanRenderSurface* sized = FirstSizedSurface(state.setup);
    if (!sized)
        return false;
    const uint32_t mip = uint32_t(std::max(0, state.setup.mipLevel));
    return uint32_t(width) == std::max(1u, uint32_t(sized->width) >> mip) &&
           uint32_t(height) == std::max(1u, uint32_t(sized->height) >> mip);
}

// Vulkan allows this command only inside a render pass, so the caller checks that one is open.
// Targets are read from state.key, which describes the pass as opened; state.setup may already
// describe the next one.
void ClearAttachments(const RenderPassState& state, VkCommandBuffer commandBuffer, uint32_t clearFlags,
                      const VkClearColorValue& color, const VkClearDepthStencilValue& depthStencil)
{
    VkClearAttachment attachments[kMaxRenderTargets + 1] = {};
    uint32_t count = 0;
    const RenderPassKey& key = state.key;
    if (clearFlags & kClearColor)
        for (uint32_t k = 0; k < key.ColorCount() && k < kMaxRenderTargets; ++k)
        {
            attachments[count].aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
            // Counts the subpass's colour references, not framebuffer attachments, so resolve
            // targets in between do not shift it.
            attachments[count].colorAttachment = k;
            attachments[count].clearValue.color = color;
            ++count;
        }
    if (key.HasDepth() && (clearFlags & (kClearDepth | kClearStencil)))
    {
        const VkFormat format = VkFormat(key.Attachment(key.ColorCount())[0]);
        VkFlags aspects = 0;
        if (clearFlags & kClearDepth)
            aspects |= VK_IMAGE_ASPECT_DEPTH_BIT;
        // The stencil aspect may be named only for a format that has one. A stencil clear on a
        // pure depth format leaves no aspect and adds no entry.
        if ((clearFlags & kClearStencil) && FormatHasStencil(format))
            aspects |= VK_IMAGE_ASPECT_STENCIL_BIT;
        if (aspects)
        {
            attachments[count].aspectMask = aspects;
            attachments[count].clearValue.depthStencil = depthStencil;
            ++count;
        }
    }
    if (count == 0)
        return;
    // The viewport, kept inside the pass's render area.
    const int32_t x0 = std::clamp(state.viewport.x, 0, int32_t(state.framebuffer.width));
    // In a framebuffer 800 wide, a viewport at -50 of width 200 clears 0 to 150. One starting at
    // 900 gives 800 to 800, which is empty, and nothing is recorded. Using x0 and y0 as lower
    // limits for the far edges keeps the clamp bounds in order.
    const int32_t y0 = std::clamp(state.viewport.y, 0, int32_t(state.framebuffer.height));
    const int32_t x1 = std::clamp(state.viewport.x + state.viewport.width, x0, int32_t(state.framebuffer.width));
    const int32_t y1 = std::clamp(state.viewport.y + state.viewport.height, y0, int32_t(state.framebuffer.height));
    if (x1 <= x0 || y1 <= y0)
        return;
    VkClearRect rect = {};
    rect.rect.offset = {x0, y0};
    rect.rect.extent = {uint32_t(x1 - x0), uint32_t(y1 - y0)};
    rect.baseArrayLayer = 0;
    rect.layerCount = 1;
    vk().vkCmdClearAttachments(commandBuffer, count, attachments, 1, &rect);
    // Counts recorded commands only; the state is const here, so the member has to be mutable.
    ++state.clearCommands;
}
