#pragma once

#include "gfx/device/DeviceTypes.h"
#include "gfx/vulkan/VulkanRenderPasses.h"
#include "math/Rect.h"
#include "platform/vulkan/VulkanApi.h"

#include <cstdint>
#include <vector>

class VulkanCommandBuffer;
class VulkanImage;
struct VulkanResourceFactory;
struct VulkanSwapChain;
struct VulkanTexture;

// Surface flags the Vulkan device reads.
constexpr uint32_t kSurfaceMipmapped = 0x2;
constexpr uint32_t kSurfaceSrgb = 0x4;
constexpr uint32_t kSurfaceNoDepthComparison = 0x8;
constexpr uint32_t kSurfaceRandomWrite = 0x10;
constexpr uint32_t kSurfaceNoResource = 0x40;
constexpr uint32_t kSurfaceAutoMips = 0x80;

// The device layer's surface record with what the Vulkan device keeps of it.
// Made zero-filled by the device layer; kind tells colour from depth, and the
// back-buffer byte marks the window's surfaces.
struct VulkanRenderSurface : RenderSurface
{
    VulkanTexture* texture;
    // An image made for the surface itself (multisampled, or without id).
    VulkanImage* ownImage;
    // The back-buffer colour surface stands for the chain's current image.
    VulkanSwapChain* swapChain;
    // 2 while it holds a fresh frame.
    int32_t frameState;
};

// The targets one pass renders into, with its actions (engine load actions
// 0 load, 1 clear, 2 don't care; store action 1 don't care).
struct VulkanRenderSetup
{
    VulkanRenderSurface* colors[kMaxRenderTargets] = {};
    VulkanRenderSurface* depth = nullptr;
    int32_t colorCount = 0;
    int32_t mipLevel = 0;
    int32_t face = -1;
    // -1 for all layers.
    int32_t layer = 0;
    uint8_t colorLoad[kMaxRenderTargets] = {};
    uint8_t colorStore[kMaxRenderTargets] = {};
    uint8_t depthLoad = 0;
    uint8_t depthStore = 0;
};

// How a pass that resolves is stored: 0 as its key says; 1 multisampled and
// resolved; 2 resolved only; 3 multisampled only; 4 neither.
enum RenderPassEndMode : int32_t
{
    kEndAsKey = 0,
    kEndStoreBoth = 1,
    kEndStoreResolved = 2,
    kEndStoreMultisampled = 3,
    kEndStoreNothing = 4,
};
constexpr int32_t kNoDepthStoreOverride = -1;

// Render targets set, cleared and drawn into become passes recorded into the
// primary command buffer when they end, once their load and store operations
// are known; draws go to a secondary command buffer meanwhile.
struct RenderPassState
{
    bool pending = true;
    bool targetsActive = false;
    FramebufferEntry framebuffer;
    VkRenderPass renderPass = nullptr;
    RenderPassKey key;
    bool begun = false;
    VkClearValue beginColor = {};
    VkClearValue beginDepth = {};
    std::vector<VulkanImage*> autoMipImages;
    // Bit 0: load actions set by a frame start or a resume; bit 1: a clear
    // of the whole target is pending.
    uint32_t flags = 0;
    uint32_t clearFlags = 0;
    VkClearColorValue pendingColor = {};
    VkClearDepthStencilValue pendingDepth = {};
    VulkanRenderSetup setup;
    FramebufferCache* framebuffers = nullptr;
    RenderPassCache* renderPasses = nullptr;
    int32_t imageIndex = -1;
    // The device's viewport in the target's pixels (top-left origin).
    RectInt viewport = {};
    // How many vkCmdClearAttachments the state recorded (for inspection).
    mutable uint32_t clearCommands = 0;
};

RenderPassState* CreateRenderPassState(FramebufferCache* framebuffers, RenderPassCache* renderPasses);
void DestroyRenderPassState(RenderPassState* state);
void AssignRenderPassState(RenderPassState& state, const RenderPassState& saved);

void BeginFrameTargets(RenderPassState& state, int32_t imageIndex, uint8_t loadAction);
void SetRenderTargets(RenderPassState& state, VulkanCommandBuffer& commandBuffer, const VulkanRenderSetup& setup);
// False when the clear became the pass's load operation.
bool ClearRenderTargets(RenderPassState& state, VulkanCommandBuffer& commandBuffer, uint32_t clearFlags,
                        const VkClearColorValue& color, float depth, uint32_t stencil);
void RequestMipmapGeneration(RenderPassState& state, VulkanCommandBuffer& commandBuffer, VulkanImage& image);
void StartPendingPass(RenderPassState& state, VulkanCommandBuffer& commandBuffer);
// Ends the pass that is open, if one is, and begins nothing: the pending pass
// starts at the next StartPendingPass, in whatever command buffer it is given.
void EndOpenRenderPass(RenderPassState& state, VulkanCommandBuffer& commandBuffer);
void FinishRenderPass(RenderPassState& state, VulkanCommandBuffer& commandBuffer, int32_t depthStoreOverride,
                      int32_t endMode);
void DiscardRenderPass(RenderPassState& state, VulkanCommandBuffer& commandBuffer);
// Work outside the targets (copies): the pass ends storing what the next
// pass loads, and resumes with load actions.
bool SuspendRenderTargets(RenderPassState& state, VulkanCommandBuffer& commandBuffer, bool enable);
void ResumeRenderTargets(RenderPassState& state, bool active);

// The store operations an end mode gives a resolving colour entry.
void AdjustKeyForEnd(RenderPassKey& key, int32_t depthStoreOverride, int32_t endMode);

void MakeSwapChainSurface(VulkanRenderSurface& surface, VulkanSwapChain* swapChain);
void MakeBackBufferDepthSurface(VulkanRenderSurface& surface);
bool BuildColorSurface(VulkanRenderSurface& surface, VkCommandBuffer commandBuffer, VulkanResourceFactory& factory,
                       int32_t renderTextureFormat);
bool BuildDepthSurface(VulkanRenderSurface& surface, VkCommandBuffer commandBuffer, VulkanResourceFactory& factory,
                       int32_t depthFormat);
void SetupSwapChainSurface(VulkanRenderSurface& surface, VkCommandBuffer commandBuffer,
                           VulkanResourceFactory& factory, int32_t imageIndex);
void DestroySurface(VulkanRenderSurface& surface);
// Rebuilds a surface for a new size: createFlag 2 makes a depth image.
void ResetSurface(VulkanRenderSurface& surface, VkCommandBuffer commandBuffer, VulkanResourceFactory& factory,
                  uint32_t width, uint32_t height, int32_t createFlag, int32_t samples);

VkFormat GetSurfaceFormat(const VulkanRenderSurface& surface, int32_t imageIndex);
uint32_t GetSurfaceLayerCount(const VulkanRenderSurface& surface, int32_t imageIndex);
uint32_t GetSurfaceMipCount(const VulkanRenderSurface& surface, int32_t imageIndex);
bool SurfaceNeedsResolve(const VulkanRenderSurface& surface);
VkImageView GetSurfaceView(VulkanRenderSurface& surface, VkCommandBuffer commandBuffer, int32_t face, int32_t layer,
                           int32_t imageIndex, uint32_t mipLevel);
VkImageView GetSurfaceResolveView(VulkanRenderSurface& surface, VkCommandBuffer commandBuffer, int32_t face,
                                  int32_t layer, int32_t imageIndex, uint32_t mipLevel);
VulkanImage* GetSurfaceImage(const VulkanRenderSurface& surface, int32_t imageIndex);
