/*
 * Tracks the bound render targets, decides when a render pass opens and closes, and builds the
 * images behind the targets. Setting targets marks a pass as pending and StartPendingPass opens it
 * later, so a full clear in between can become a load operation. An opened pass records into a
 * secondary command buffer; the pass itself is written to the primary when it ends, which lets the
 * store operations be chosen that late. A surface is drawn through its own image, a swap chain
 * image or a texture, in that order of preference.
 */
#include "gfx/vulkan/VulkanRenderTargets.h"

#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/vulkan/VulkanCommandBuffers.h"
#include "gfx/vulkan/VulkanFormats.h"
#include "gfx/vulkan/VulkanImages.h"
#include "gfx/vulkan/VulkanSwapChain.h"
#include "gfx/vulkan/VulkanTextures.h"
#include "gfx/vulkan/VulkanTransfers.h"
#include "images/TextureFormat.h"
#include "platform/vulkan/VulkanLoader.h"

#include <algorithm>

namespace
{

// Load and store actions are left out, so a call that changes only those keeps the current setup.
// The whole colour array is compared, so slots past colorCount must match too.
bool SameTargets(const VulkanRenderSetup& a, const VulkanRenderSetup& b)
{
    return std::equal(a.colors, a.colors + kMaxRenderTargets, b.colors) && a.depth == b.depth &&
           a.colorCount == b.colorCount && a.mipLevel == b.mipLevel && a.face == b.face && a.layer == b.layer;
}

// Tells whether dropping the pending pass would lose a clear. Flag 2 is a clear deferred by
// ClearRenderTargets; flag 1 comes from BeginFrameTargets and counts when the depth load action is
// clear (1).
bool HasPendingClear(const RenderPassState& state)
{
    return state.pending && state.flags != 0 &&
           ((state.flags & 2) != 0 || ((state.flags & 1) != 0 && state.setup.depthLoad == 1));
}

// Expects the previous pass to have ended, as it overwrites the key, framebuffer and clear values
// that EndRenderPass reads. Fetching the framebuffer may record layout transitions on the current
// command buffer, so it comes before BeginSecondary.
void BeginRenderPass(RenderPassState& state, VulkanCommandBuffer& commandBuffer)
{
    // Copies are needed because the pass reaches the primary only at its end, and a new deferred
    // clear may have replaced the pending values by then.
    state.beginColor.color = state.pendingColor;
    state.beginDepth.depthStencil = state.pendingDepth;
    uint32_t clearFlags = 0;
    // The deferred clear is used up here, so that the next pass on these targets does not apply it
    // again.
    if (state.flags & 2)
    {
        clearFlags = state.clearFlags;
        state.clearFlags = 0;
        state.pendingColor = {};
        state.pendingDepth = {};
        state.flags &= ~2u;
    }
    state.key = BuildRenderPassKey(state.setup, clearFlags);
    state.renderPass = GetOrCreateRenderPass(*state.renderPasses, state.key);
    state.framebuffer = {};
    if (state.renderPass)
        state.framebuffer = GetOrCreateFramebuffer(*state.framebuffers, commandBuffer.GetCurrent(), state.setup,
                                                   state.renderPass, state.imageIndex);
    // Queues images that want their levels rebuilt after the pass. It happens now because the
    // setup may be replaced while the pass is still open. Both flags are required, and the search
    // keeps an image bound twice from being queued twice.
    for (int32_t i = 0; i < state.setup.colorCount && i < kMaxRenderTargets; ++i)
        if (VulkanRenderSurface* surface = state.setup.colors[i])
            if (surface->kind == kRenderSurfaceColor &&
                (surface->flags & (kSurfaceMipmapped | kSurfaceAutoMips)) == (kSurfaceMipmapped | kSurfaceAutoMips))
                if (VulkanImage* image = GetSurfaceImage(*surface, state.imageIndex))
                    if (std::find(state.autoMipImages.begin(), state.autoMipImages.end(), image) ==
                        state.autoMipImages.end())
                        state.autoMipImages.push_back(image);
    // Reset even if nothing opens below, so a failed creation is not repeated at each
    // StartPendingPass until something marks a pass as pending again.
    state.pending = false;
    // Without a pass (no attachment, or a failed creation) nothing opens.
    if (!state.renderPass || !state.framebuffer.framebuffer)
        return;
    commandBuffer.BeginSecondary(state.renderPass, state.framebuffer.framebuffer);
    state.begun = true;
}

// Writes the whole pass to the primary: begin, run the secondary, end. The pass used here may
// differ in its store operations from the one the secondary was recorded with. Vulkan treats
// passes that differ only in load and store operations as compatible, so framebuffer and secondary
// still fit.
void EndRenderPass(RenderPassState& state, VulkanCommandBuffer& commandBuffer, int32_t depthStoreOverride,
                   int32_t endMode)
{
    state.begun = false;
    RenderPassKey key = state.key;
    AdjustKeyForEnd(key, depthStoreOverride, endMode);
    const VkRenderPass pass = GetOrCreateRenderPass(*state.renderPasses, key);
    // The secondary is closed first, so that GetCurrent then gives the buffer that the pass is
    // written to.
    const VkCommandBuffer secondary = commandBuffer.End();
    const VkCommandBuffer primary = commandBuffer.GetCurrent();
    VkClearValue clears[kMaxFramebufferAttachments] = {};
    uint32_t clearCount = 0;
    // Vulkan looks clear values up by attachment number, so a resolve target takes a place
    // although it is not cleared, and an entry without a format takes none. One resolving colour
    // plus depth gives colour 0, resolve 1, depth 2.
    for (uint32_t k = 0; k < key.ColorCount(); ++k)
    {
        if (!key.Attachment(k)[0])
            continue;
        clears[clearCount++] = state.beginColor;
        if (key.Attachment(k)[1] & 0x8)
            clears[clearCount++] = state.beginColor;
    }
    if (key.HasDepth())
        clears[clearCount++] = state.beginDepth;
    VkRenderPassBeginInfo begin = {};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = pass;
    begin.framebuffer = state.framebuffer.framebuffer;
    begin.renderArea = {{0, 0}, {state.framebuffer.width, state.framebuffer.height}};
    begin.clearValueCount = clearCount;
    begin.pClearValues = clears;
    vk().vkCmdBeginRenderPass(primary, &begin, VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS);
    // The pass is begun and ended even without a secondary, because its load operations carry out
    // the deferred clear.
    if (secondary)
        vk().vkCmdExecuteCommands(primary, 1, &secondary);
    vk().vkCmdEndRenderPass(primary);
    // Waits for the end of the pass: by then drawing to the base level is complete, and transfer
    // commands are allowed again.
    for (VulkanImage* image : state.autoMipImages)
        GenerateMipmaps(primary, *image, -1);
    state.autoMipImages.clear();
}

void EndOpenAndBeginPending(RenderPassState& state, VulkanCommandBuffer& commandBuffer)
{
    if (state.begun)
        EndRenderPass(state, commandBuffer, kNoDepthStoreOverride, kEndAsKey);
    BeginRenderPass(state, commandBuffer);
}

// Depth counts towards the levels of a 3D image only; for other dimensions 1 is passed, so slices
// add no levels.
uint32_t MipCount(const VulkanRenderSurface& surface, uint32_t depth)
{
    if (!(surface.flags & kSurfaceMipmapped))
        return 1;
    return uint32_t(std::max(1, CalculateMipCount(surface.width, surface.height,
                                                  surface.dimension == kTexDim3D ? int32_t(depth) : 1)));
}

// A new image has undefined contents, so it is zeroed before a pass can load it.
void ClearNewColor(VulkanImage& image, VkCommandBuffer commandBuffer)
{
    const VkClearColorValue zero = {};
    ClearColorImage(image, commandBuffer, zero);
    MarkResourceUsed(image.GetUseRecord());
}

} // namespace

// The state keeps the two pointers as given. BeginRenderPass and EndRenderPass dereference them
// without a test, so both caches must stay alive while the state is in use. Returns null if the
// allocation fails.
RenderPassState* CreateRenderPassState(FramebufferCache* framebuffers, RenderPassCache* renderPasses)
{
    auto* state = NewTagged<RenderPassState>(kGraphicsDeviceCategory);
    if (!state)
        return nullptr;
    state->framebuffers = framebuffers;
    state->renderPasses = renderPasses;
    return state;
}

void DestroyRenderPassState(RenderPassState* state)
{
    DeleteTagged(state, kGraphicsDeviceCategory);
}

// Takes over the whole saved state, then marks it pending, so the next StartPendingPass opens a
// pass on the restored targets.
void AssignRenderPassState(RenderPassState& state, const RenderPassState& saved)
{
    state = saved;
    state.pending = true;
    state.targetsActive = true;
}

// Gives one load action to all colours and depth. Flag 1 makes a clear by load action count in
// HasPendingClear, so a frame without any draw is still cleared.
void BeginFrameTargets(RenderPassState& state, int32_t imageIndex, uint8_t loadAction)
{
    state.imageIndex = imageIndex;
    state.pending = true;
    state.targetsActive = true;
    std::fill(state.setup.colorLoad, state.setup.colorLoad + kMaxRenderTargets, loadAction);
    state.setup.depthLoad = loadAction;
    state.flags |= 1;
}

// New targets replace the setup and leave a pass pending; the same targets merely update the
// actions of a pass that has not opened yet.
void SetRenderTargets(RenderPassState& state, VulkanCommandBuffer& commandBuffer, const VulkanRenderSetup& given)
{
    VulkanRenderSetup setup = given;
    // Clamped before the comparison: level 9 of an image with 5 levels becomes 4 and equals a
    // stored 4, so the repeated request does not count as a change.
    if (const VulkanRenderSurface* sized = setup.colorCount > 0 && setup.colors[0] ? setup.colors[0] : setup.depth)
        setup.mipLevel =
            std::clamp(setup.mipLevel, 0, int32_t(GetSurfaceMipCount(*sized, state.imageIndex)) - 1);
    if (!SameTargets(setup, state.setup))
    {
        // A clear that no draw has followed must still reach the old targets. The pass opened for
        // it stays open, and EndRenderPass later closes it from state.key and state.framebuffer,
        // which the new setup does not touch.
        if (HasPendingClear(state))
            EndOpenAndBeginPending(state, commandBuffer);
        state.clearFlags = 0;
        state.pendingColor = {};
        state.pendingDepth = {};
        state.pending = true;
        state.setup = setup;
        state.flags = 0;
        return;
    }
    // Without a pending pass the load operations are already fixed, so new actions are ignored.
    if (!state.pending)
        return;
    for (int32_t i = 0; i < kMaxRenderTargets; ++i)
    {
        // 0 means load and does not cancel an earlier clear or don't care. Store actions, by
        // contrast, take the new value each time, reduced to 0 or 1.
        if (setup.colorLoad[i])
            state.setup.colorLoad[i] = setup.colorLoad[i];
        state.setup.colorStore[i] = setup.colorStore[i] == 1 ? 1 : 0;
    }
    if (setup.depthLoad)
        state.setup.depthLoad = setup.depthLoad;
    state.setup.depthStore = setup.depthStore == 1 ? 1 : 0;
}

// Clears in one of two ways. If a pass is pending and the viewport covers the target, the values
// are kept for BeginRenderPass, nothing is recorded and the result is false. Otherwise the clear
// is recorded as a command inside the pass and the result is true, even when no pass could be
// opened.
bool ClearRenderTargets(RenderPassState& state, VulkanCommandBuffer& commandBuffer, uint32_t clearFlags,
                        const VkClearColorValue& color, float depth, uint32_t stencil)
{
    // The device clears in reversed depth.
    const VkClearDepthStencilValue depthStencil = {1.0f - depth, stencil};
    if (state.pending &&
        ClearCoversTarget(state, state.viewport.x, state.viewport.y, state.viewport.width, state.viewport.height))
    {
        state.flags |= 2;
        state.clearFlags = clearFlags;
        state.pendingColor = color;
        state.pendingDepth = depthStencil;
        return false;
    }
    // A clear command needs an open pass, so the pending one is opened first. That can fail, hence
    // the test of begun afterwards.
    if (state.pending)
        EndOpenAndBeginPending(state, commandBuffer);
    if (state.begun)
        ClearAttachments(state, commandBuffer.GetCurrent(), clearFlags, color, depthStencil);
    return true;
}

// Outside a pass the levels are made at once. Inside one the image joins the list that
// EndRenderPass works through, once however often it is requested. An image with a single level
// has nothing to fill.
void RequestMipmapGeneration(RenderPassState& state, VulkanCommandBuffer& commandBuffer, VulkanImage& image)
{
    if (image.mipLevels < 2)
        return;
    if (!state.begun)
    {
        GenerateMipmaps(commandBuffer.GetCurrent(), image, -1);
        return;
    }
    if (std::find(state.autoMipImages.begin(), state.autoMipImages.end(), &image) == state.autoMipImages.end())
        state.autoMipImages.push_back(&image);
}

// Leaves pending and targetsActive alone, unlike FinishRenderPass. After it, StartPendingPass
// opens a pass only if one is pending.
void EndOpenRenderPass(RenderPassState& state, VulkanCommandBuffer& commandBuffer)
{
    if (state.begun)
        EndRenderPass(state, commandBuffer, kNoDepthStoreOverride, kEndAsKey);
}

// Cheap to repeat: BeginRenderPass resets pending, so a second call returns at once.
void StartPendingPass(RenderPassState& state, VulkanCommandBuffer& commandBuffer)
{
    if (!state.pending)
        return;
    EndOpenAndBeginPending(state, commandBuffer);
}

// A clear without any draw gets an otherwise empty pass, opened and closed here. If another pass
// was still open, that one ends with the stores in its key, and the override and end mode apply to
// the new one.
void FinishRenderPass(RenderPassState& state, VulkanCommandBuffer& commandBuffer, int32_t depthStoreOverride,
                      int32_t endMode)
{
    if (HasPendingClear(state))
        EndOpenAndBeginPending(state, commandBuffer);
    if (state.begun)
        EndRenderPass(state, commandBuffer, depthStoreOverride, endMode);
    state.targetsActive = false;
}

// Ends an open pass without storing depth and, for colours that resolve, without storing either
// image. Colours that do not resolve keep the store operation in their key. A clear that is still
// pending is not carried out.
void DiscardRenderPass(RenderPassState& state, VulkanCommandBuffer& commandBuffer)
{
    if (state.begun)
        EndRenderPass(state, commandBuffer, 1, kEndStoreNothing);
    state.targetsActive = false;
}

// Stores the multisampled images and drops the resolved ones, because drawing is to go on and the
// samples are what gets loaded again. The result tells whether anything was suspended and is meant
// for ResumeRenderTargets.
bool SuspendRenderTargets(RenderPassState& state, VulkanCommandBuffer& commandBuffer, bool enable)
{
    const bool active = enable && state.targetsActive;
    if (active)
        FinishRenderPass(state, commandBuffer, kNoDepthStoreOverride, kEndStoreMultisampled);
    return active;
}

void ResumeRenderTargets(RenderPassState& state, bool active)
{
    if (!active)
        return;
    // Load action 0 brings the stored contents back. The setup itself is unchanged, so the same
    // targets reopen at the next StartPendingPass.
    BeginFrameTargets(state, state.imageIndex, 0);
}

// Changes store bits only, so the pass stays compatible with its framebuffer. Bit 0x10 drops the
// samples and 0x20 the resolved image: a cleared entry 0x01 becomes 0x11 for kEndStoreResolved,
// 0x21 for kEndStoreMultisampled and 0x31 for kEndStoreNothing.
void AdjustKeyForEnd(RenderPassKey& key, int32_t depthStoreOverride, int32_t endMode)
{
    const uint32_t colors = std::min<uint32_t>(key.ColorCount(), kMaxRenderTargets);
    // A mode outside this range leaves the colours as encoded.
    if (endMode >= kEndStoreBoth && endMode <= kEndStoreNothing)
        for (uint32_t k = 0; k < colors; ++k)
        {
            uint8_t* entry = key.Attachment(k);
            if (!(entry[1] & 0x8))
                continue;
            const bool storeMultisampled = endMode == kEndStoreBoth || endMode == kEndStoreMultisampled;
            const bool storeResolved = endMode == kEndStoreBoth || endMode == kEndStoreResolved;
            entry[2] = uint8_t((entry[2] & ~0x30) | (storeMultisampled ? 0 : 0x10) | (storeResolved ? 0 : 0x20));
        }
    if (depthStoreOverride != kNoDepthStoreOverride && key.HasDepth())
    {
        uint8_t* entry = key.Attachment(colors);
        // An override of 1 drops the contents and 0 stores them. Describe reads this bit for
        // stencil as well.
        entry[2] = uint8_t((entry[2] & ~0x10) | ((depthStoreOverride & 1) << 4));
    }
}

// The swap chain is borrowed: DestroySurface forgets the pointer without releasing it. Together
// with the colour kind, the back buffer mark makes a multisampled surface resolve.
void MakeSwapChainSurface(VulkanRenderSurface& surface, VulkanSwapChain* swapChain)
{
    surface.kind = kRenderSurfaceColor;
    surface.backBuffer = 1;
    surface.swapChain = swapChain;
}

// The kind is left as it is. The mark leads to a resolve for colour surfaces only, so a depth
// buffer does not resolve because of it.
void MakeBackBufferDepthSurface(VulkanRenderSurface& surface)
{
    surface.backBuffer = 1;
}

// Without a texture id the surface gets its own image. With one and a single sample, the texture's
// image is drawn into directly. With one and 4 samples it gets both: its own multisampled image to
// draw into and the texture to resolve into. The image that ends up being drawn into is the one
// cleared. Returns false if something could not be made; what exists by then stays in the surface.
bool BuildColorSurface(VulkanRenderSurface& surface, VkCommandBuffer commandBuffer, VulkanResourceFactory& factory,
                       int32_t renderTextureFormat)
{
    // A depth format needs no colour image, so this counts as success.
    if (renderTextureFormat == kRTFormatDepth || renderTextureFormat == kRTFormatShadowMap ||
        (surface.flags & kSurfaceNoResource))
        return true;
    uint32_t depth = 1, layers = 1;
    GetImageDepthAndLayers(surface.dimension, uint32_t(std::max(1, surface.depthSlices)), depth, layers);
    const uint32_t mips = MipCount(surface, depth);
    const VkExtent3D extent = {uint32_t(surface.width), uint32_t(surface.height), depth};
    VulkanImage* image = nullptr;
    if (surface.textureId != 0)
    {
        surface.texture = GetOrCreateVulkanTexture(factory, surface.textureId);
        if (!surface.texture)
            return false;
        CreateColorRenderTexture(*surface.texture, commandBuffer, surface.dimension, layers, extent,
                                 renderTextureFormat, (surface.flags & kSurfaceSrgb) != 0, mips,
                                 (surface.flags & kSurfaceRandomWrite) != 0);
        image = surface.texture->image;
        if (!image)
            return false;
    }
    if (surface.textureId == 0 || surface.samples > 1)
    {
        VulkanImage* own = CreateColorRenderTargetImage(
            factory, surface.dimension, layers, extent, RenderTextureFormat(renderTextureFormat),
            (surface.flags & kSurfaceSrgb) != 0, mips, (surface.flags & kSurfaceRandomWrite) ? 8 : 0, surface.samples);
        if (!own)
            return false;
        TransitionImage(commandBuffer, *own, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
        MarkResourceUsed(own->GetUseRecord());
        surface.ownImage = own;
        image = own;
    }
    ClearNewColor(*image, commandBuffer);
    return true;
}

// Uses either the texture's image or an image of its own, not both as a colour surface may.
// Returns false when there is no image in the end.
bool BuildDepthSurface(VulkanRenderSurface& surface, VkCommandBuffer commandBuffer, VulkanResourceFactory& factory,
                       int32_t depthFormat)
{
    if (surface.flags & kSurfaceNoResource)
        return true;
    uint32_t depth = 1, layers = 1;
    GetImageDepthAndLayers(surface.dimension, uint32_t(std::max(1, surface.depthSlices)), depth, layers);
    const VkExtent3D extent = {uint32_t(surface.width), uint32_t(surface.height), 1};
    VulkanImage* image = nullptr;
    if (surface.textureId != 0)
    {
        surface.texture = GetOrCreateVulkanTexture(factory, surface.textureId);
        if (!surface.texture)
            return false;
        CreateDepthRenderTexture(*surface.texture, commandBuffer, surface.dimension, layers, extent, depthFormat,
                                 (surface.flags & kSurfaceNoDepthComparison) ? 0 : 1);
        image = surface.texture->image;
    }
    else
    {
        image = CreateDepthRenderTargetImage(factory, surface.dimension, layers, extent, depthFormat, 0,
                                             surface.samples);
        if (image)
        {
            TransitionImage(commandBuffer, *image, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
                            VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT);
            MarkResourceUsed(image->GetUseRecord());
            surface.ownImage = image;
        }
    }
    if (!image)
        return false;
    // Depth is reversed, so 0 is the far end: ClearRenderTargets likewise turns a requested depth
    // of 1 into 0.
    ClearDepthStencilImage(*image, commandBuffer, 0.0f, 0);
    MarkResourceUsed(image->GetUseRecord());
    return true;
}

// Has to run for the current image before a pass draws to it. GetSurfaceView and
// GetSurfaceResolveView hand out swap chain views without touching the layout, so the move into
// the attachment layout happens here. The multisampled image of the previous call is released and,
// if the window asks for more than one sample, made anew.
void SetupSwapChainSurface(VulkanRenderSurface& surface, VkCommandBuffer commandBuffer,
                           VulkanResourceFactory& factory, int32_t imageIndex)
{
    ReleaseResource(surface.ownImage);
    surface.ownImage = nullptr;
    VulkanSwapChain* chain = surface.swapChain;
    if (!chain || imageIndex < 0 || uint32_t(imageIndex) >= chain->images.size())
        return;
    surface.samples = std::max(1, chain->window.antiAliasing);
    VulkanImage& current = *chain->images[uint32_t(imageIndex)];
    if (surface.samples > 1)
        if (VulkanImage* twin = CreateResolveImage(factory, current, surface.samples))
        {
            TransitionImage(commandBuffer, *twin, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                            VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
            MarkResourceUsed(twin->GetUseRecord());
            // The getters prefer the own image, so drawing goes to the multisampled twin and the
            // swap chain image becomes the resolve target.
            surface.ownImage = twin;
        }
    if (current.layout != VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL)
        TransitionImage(commandBuffer, current, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
}

// The surface owns its texture and its own image and gives up both; the swap chain is merely
// forgotten. Clearing the pointers makes the getters report no image from then on.
void DestroySurface(VulkanRenderSurface& surface)
{
    if (surface.texture)
    {
        ReleaseTextureResources(*surface.texture);
        DeleteTagged(surface.texture, kGraphicsDeviceCategory);
        RemoveNativeTexture(surface.textureId);
        surface.texture = nullptr;
    }
    ReleaseResource(surface.ownImage);
    surface.ownImage = nullptr;
    surface.swapChain = nullptr;
}

// Gives the surface a new size and sample count and drops the own image made for the old one. Bit
// 2 of the flag rebuilds a depth image right away; without it the surface has no own image until
// another call makes one. Texture and swap chain pointers are not touched by the reset itself.
void ResetSurface(VulkanRenderSurface& surface, VkCommandBuffer commandBuffer, VulkanResourceFactory& factory,
                  uint32_t width, uint32_t height, int32_t createFlag, int32_t samples)
{
    ReleaseResource(surface.ownImage);
    surface.ownImage = nullptr;
    surface.width = int32_t(width);
    surface.height = int32_t(height);
    surface.samples = std::max(1, samples);
    // An unset dimension is taken as 2D before BuildDepthSurface passes it on to image creation.
    if (surface.dimension == 0)
        surface.dimension = kTexDim2D;
    if (createFlag & 2)
        BuildDepthSurface(surface, commandBuffer, factory, 1);
}

// Returns the image that is drawn into. The own image therefore comes before the texture, which is
// then the resolve target. A swap chain with an index out of range gives null and does not fall
// back to the texture.
VulkanImage* GetSurfaceImage(const VulkanRenderSurface& surface, int32_t imageIndex)
{
    if (surface.ownImage)
        return surface.ownImage;
    if (surface.swapChain)
    {
        const int32_t index = imageIndex;
        if (index >= 0 && uint32_t(index) < surface.swapChain->images.size())
            return surface.swapChain->images[uint32_t(index)];
        return nullptr;
    }
    return surface.texture ? surface.texture->image : nullptr;
}

VkFormat GetSurfaceFormat(const VulkanRenderSurface& surface, int32_t imageIndex)
{
    if (surface.ownImage)
        return surface.ownImage->format;
    // The format belongs to the swap chain as a whole, so it is known without an image index. This
    // lets BuildRenderPassKey ask with -1.
    if (surface.swapChain)
        return surface.swapChain->surfaceFormat.format;
    if (const VulkanImage* image = GetSurfaceImage(surface, imageIndex))
        return image->format;
    return VK_FORMAT_UNDEFINED;
}

uint32_t GetSurfaceLayerCount(const VulkanRenderSurface& surface, int32_t imageIndex)
{
    const VulkanImage* image = GetSurfaceImage(surface, imageIndex);
    return image ? image->arrayLayers : 1;
}

// Without an image the answer is 1, which keeps the clamp range in SetRenderTargets valid at 0 to
// 0.
uint32_t GetSurfaceMipCount(const VulkanRenderSurface& surface, int32_t imageIndex)
{
    const VulkanImage* image = GetSurfaceImage(surface, imageIndex);
    return image ? image->mipLevels : 1;
}

// Needs several samples and something to resolve into: the swap chain image of a colour back
// buffer, or a texture. A multisampled surface with neither keeps its samples in its own image.
// The resolve bit in the pass key and the extra view in the framebuffer key both come from this
// answer, which keeps their attachment counts equal.
bool SurfaceNeedsResolve(const VulkanRenderSurface& surface)
{
    return surface.samples >= 2 && ((surface.backBuffer && surface.kind == kRenderSurfaceColor) || surface.texture);
}

// May record a layout transition, so the command buffer must be outside a render pass. Null means
// that there is no image to draw into.
VkImageView GetSurfaceView(VulkanRenderSurface& surface, VkCommandBuffer commandBuffer, int32_t face, int32_t layer,
                           int32_t imageIndex, uint32_t mipLevel)
{
    if (VulkanImage* own = surface.ownImage)
    {
        MarkResourceUsed(own->GetUseRecord());
        const bool color = surface.kind == kRenderSurfaceColor;
        const VkImageLayout layout =
            color ? VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        // The layout has to match the one written into the render pass by CreateRenderPass. The
        // test saves a barrier when the image is already there.
        if (own->layout != layout)
            TransitionImage(commandBuffer, *own, layout,
                            color ? VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT
                                  : VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT);
        return GetImageView(*own, false, face, layer, mipLevel);
    }
    if (surface.swapChain)
    {
        VulkanImage* image = GetSurfaceImage(surface, imageIndex);
        // A swap chain image has one view, so face, layer and level play no part.
        return image ? image->view : nullptr;
    }
    if (surface.texture)
        return GetRenderTextureView(*surface.texture, commandBuffer, face, layer, mipLevel);
    return nullptr;
}

// The counterpart of GetSurfaceView: it passes over the own image, which holds the samples, and
// returns the view they are resolved into. Null for a single-sampled surface or one with no such
// target.
VkImageView GetSurfaceResolveView(VulkanRenderSurface& surface, VkCommandBuffer commandBuffer, int32_t face,
                                  int32_t layer, int32_t imageIndex, uint32_t mipLevel)
{
    if (surface.samples <= 1)
        return nullptr;
    if (surface.swapChain)
    {
        if (imageIndex < 0 || uint32_t(imageIndex) >= surface.swapChain->images.size())
            return nullptr;
        return surface.swapChain->images[uint32_t(imageIndex)]->view;
    }
    if (surface.texture)
        return GetRenderTextureView(*surface.texture, commandBuffer, face, layer, mipLevel);
    return nullptr;
}
