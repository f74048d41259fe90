#pragma once

#include "core/sync/CriticalSection.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/vulkan/VulkanImages.h"
#include "platform/vulkan/VulkanApi.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

class VulkanCommandBuffer;
struct RenderPassState;
struct VulkanRenderSetup;
struct VulkanRenderSurface;

// A set of render targets in 32 bytes: byte 0 the colour count (bits 0..6)
// and the depth bit (7), byte 1 the cube face, bytes 2..3 the layer, then
// 3 bytes per colour attachment and 3 for the depth attachment.
struct RenderPassKey
{
    uint8_t bytes[32] = {};

    uint32_t ColorCount() const { return bytes[0] & 0x7F; }
    bool HasDepth() const { return (bytes[0] & 0x80) != 0; }
    uint8_t* Attachment(uint32_t index) { return bytes + 4 + 3 * index; }
    const uint8_t* Attachment(uint32_t index) const { return bytes + 4 + 3 * index; }
};
// Colour count, then without depth before with depth, layer, face, then the
// attachment bytes unsigned.
bool operator<(const RenderPassKey& a, const RenderPassKey& b);

constexpr uint32_t kMaxFramebufferAttachments = 17;

// No padding: keys are hashed and compared byte for byte.
struct VulkanFramebufferKey
{
    uint32_t attachmentCount = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t reserved = 0;
    VkRenderPass renderPass = nullptr;
    VkImageView attachments[kMaxFramebufferAttachments] = {};
    uint32_t layers = 1;
    uint32_t reserved2 = 0;
};
static_assert(sizeof(VulkanFramebufferKey) == 24 + 8 * kMaxFramebufferAttachments + 8, "no padding in the key");
// Attachment count, width, height, render pass, each view in turn, layers.
bool operator<(const VulkanFramebufferKey& a, const VulkanFramebufferKey& b);
bool operator==(const VulkanFramebufferKey& a, const VulkanFramebufferKey& b);
// A fast mix of the fields in use (the views up to the count).
uint64_t HashFramebufferKey(const VulkanFramebufferKey& key);

struct FramebufferEntry
{
    VkFramebuffer framebuffer = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Clear flags are the device layer's (colour 1, depth 2, stencil 4).
// Engine load actions (0 load, 1 clear, 2 don't care) and store action 1
// (don't care; anything else stores).
void EncodeAttachment(const VulkanRenderSurface& surface, uint8_t loadAction, uint8_t storeAction,
                      uint8_t stencilLoadAction, uint8_t out[3]);
RenderPassKey BuildRenderPassKey(const VulkanRenderSetup& setup, uint32_t clearFlags);
VkRenderPass CreateRenderPass(VkDevice device, const RenderPassKey& key);

class RenderPassCache
{
public:
    explicit RenderPassCache(VkDevice device) : m_Device(device) {}
    ~RenderPassCache();
    RenderPassCache(const RenderPassCache&) = delete;
    RenderPassCache& operator=(const RenderPassCache&) = delete;

    // 0 for a key without any attachment.
    VkRenderPass GetOrCreate(const RenderPassKey& key);
    uint32_t GetCount();

private:
    VkDevice m_Device;
    std::map<RenderPassKey, VkRenderPass> m_Passes;
    CriticalSection m_Lock;
};

// A lock held for a look-up only (or the rare creation under it): cheaper
// than a mutex where a pass's framebuffer is found every time.
class FramebufferLock
{
public:
    void Enter()
    {
        while (m_Held.exchange(true, std::memory_order_acquire))
            WaitWhileHeld();
    }
    void Leave() { m_Held.store(false, std::memory_order_release); }

private:
    void WaitWhileHeld();
    std::atomic<bool> m_Held{false};
};

class FramebufferCache final : public VulkanFramebufferCache
{
public:
    explicit FramebufferCache(VkDevice device) : m_Device(device) {}
    ~FramebufferCache() override;
    FramebufferCache(const FramebufferCache&) = delete;
    FramebufferCache& operator=(const FramebufferCache&) = delete;

    FramebufferEntry GetOrCreate(const VulkanFramebufferKey& key);
    void DestroyFramebuffersUsing(VkImageView view) override;
    uint32_t GetCount();

private:
    struct Slot
    {
        VulkanFramebufferKey key;
        FramebufferEntry entry;
    };
    // Open addressing over a power-of-two table: a hit is one mix of the key
    // and, nearly always, one comparison; it runs for every pass.
    int64_t Find(const VulkanFramebufferKey& key, uint64_t hash) const;
    void Insert(const VulkanFramebufferKey& key, uint64_t hash, const FramebufferEntry& entry);
    void Grow();

    VkDevice m_Device;
    // 0 marks an empty slot, 1 a removed one.
    std::vector<uint64_t> m_Hashes;
    std::vector<Slot> m_Slots;
    uint32_t m_Count = 0;
    uint32_t m_Removed = 0;
    FramebufferLock m_Lock;
};

RenderPassCache* CreateRenderPassCache(VkDevice device);
void DestroyRenderPassCache(RenderPassCache* cache);
VkRenderPass GetOrCreateRenderPass(RenderPassCache& cache, const RenderPassKey& key);
FramebufferCache* CreateFramebufferCache(VkDevice device);
void DestroyFramebufferCache(FramebufferCache* cache);

// The views come from the setup's surfaces, which move them into their
// attachment layouts on the command buffer (outside any pass).
VulkanFramebufferKey BuildFramebufferKey(const VulkanRenderSetup& setup, VkCommandBuffer commandBuffer,
                                   VkRenderPass renderPass, int32_t imageIndex);
FramebufferEntry GetOrCreateFramebuffer(FramebufferCache& cache, VkCommandBuffer commandBuffer,
                                        const VulkanRenderSetup& setup, VkRenderPass renderPass, int32_t imageIndex);
void DestroyFramebuffersUsingView(FramebufferCache& cache, VkImageView view);

// Whether the rectangle is the whole first colour (else depth) target at the
// setup's level.
bool ClearCoversTarget(const RenderPassState& state, int32_t x, int32_t y, int32_t width, int32_t height);
// Clears inside the open pass over the state's viewport rectangle; nothing is
// recorded without an attachment to clear.
void ClearAttachments(const RenderPassState& state, VkCommandBuffer commandBuffer, uint32_t clearFlags,
                      const VkClearColorValue& color, const VkClearDepthStencilValue& depthStencil);
