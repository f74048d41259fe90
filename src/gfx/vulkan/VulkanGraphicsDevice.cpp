/*
 * Drives rendering through Vulkan behind the engine's generic device interface, turning calls
 * about surfaces, textures, clears, programs and fences into commands on the frame's command
 * buffers. Construction has two steps: the constructor does the plain setup, and Initialize()
 * builds the GPU objects and may fail, after which the half-built device is deleted. Work goes
 * into a primary command buffer or into an upload command buffer whose contents come before the
 * frame's commands; texture writes pick between them by whether the texture already has an image.
 * Presenting starts the next frame, and frame numbers tie fences and deferred releases to the
 * GPU's progress. A file-level pointer to the device lets plain callback functions reach it.
 */
#include "gfx/vulkan/VulkanGraphicsDevice.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/DeviceDynamicVertexBuffer.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/vulkan/VulkanCommandBuffers.h"
#include "gfx/vulkan/VulkanConstantBuffers.h"
#include "gfx/vulkan/VulkanDescriptors.h"
#include "gfx/vulkan/VulkanContext.h"
#include "gfx/vulkan/VulkanDeviceFactory.h"
#include "gfx/vulkan/VulkanFormats.h"
#include "gfx/vulkan/VulkanImages.h"
#include "gfx/vulkan/VulkanMemory.h"
#include "gfx/vulkan/VulkanPipelineState.h"
#include "gfx/vulkan/VulkanPipelines.h"
#include "gfx/vulkan/VulkanPrograms.h"
#include "gfx/vulkan/VulkanResourceFactory.h"
#include "gfx/vulkan/VulkanSamplers.h"
#include "gfx/vulkan/VulkanTextures.h"
#include "images/Image.h"
#include "images/ImageConversion.h"
#include "images/TextureFormat.h"
#include "platform/vulkan/VulkanLoader.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace
{

// Set by the device's constructor and cleared near the end of its destructor. The plain function
// pointers installed for screen changes carry no user data, so they reach the device through this.
VulkanGraphicsDevice* s_Device = nullptr;

// Reports false when there is no device, so a caller cannot tell that case from a mode change that
// was refused.
bool ChangeModeOfDevice(const VulkanWindowParameters& parameters)
{
    return s_Device && s_Device->ChangeScreenMode(parameters);
}

// The result points into the live swap chain and is not a copy, so it must not be kept beyond the
// swap chain's life. It is null until a device and its swap chain both exist.
const VulkanWindowParameters* CurrentParametersOfDevice()
{
    return s_Device && s_Device->GetSwapChain() ? &s_Device->GetSwapChain()->window : nullptr;
}

} // namespace

// Null outside the life of a VulkanGraphicsDevice. It is set before Initialize() runs and stays
// set through most of the teardown, so the device it returns may be only partly built.
VulkanGraphicsDevice* GetVulkanDevice()
{
    return s_Device;
}

// Keeps a pointer to the context without owning it; the context must outlive the device, whose
// destructor still reads the Vulkan handles from it.
VulkanRecordingDevice::VulkanRecordingDevice(VulkanContext& context) : m_Context(&context)
{
    ResetStateCache();
    SetDeviceType(kDeviceTypeVulkan);
}

VulkanRecordingDevice::~VulkanRecordingDevice() = default;

// Does only the setup that has no failure path; everything that can fail waits for Initialize(),
// which can report it.
VulkanGraphicsDevice::VulkanGraphicsDevice(VulkanContext& context, bool parallelRecording)
    : VulkanRecordingDevice(context), m_ParallelRecording(parallelRecording), m_ReleaseQueue(context.device)
{
    SetWantsFlattenedPrograms(true);
    // Frames go on from those of any device before this one (chunks kept from
    // its frame of the same number would pass as current).
    m_DynamicBufferFrame = DynamicVertexBuffer::GetRenderFrameStamp();
    m_FreeCommandBuffers.Reserve(8);
    m_RetiredCommandBuffers.Reserve(8);
    m_FreeSemaphores.Reserve(8);
    m_RetiredSemaphores.Reserve(8);
    // From here GetVulkanDevice() answers, which GetPipeline() depends on to find the render pass
    // cache.
    s_Device = this;
}

// Registered by Initialize() as the constructor for this program family and taken back in the
// destructor. A negative size becomes 0: cast directly, -1 would turn into the largest size_t and
// let the parser run far past the bytes.
static DeviceProgram* ConstructVulkanProgram(int32_t, const uint8_t* bytes, int32_t size, GpuProgramCreateArgs*)
{
    VulkanProgram* program = CreateVulkanProgram(GetVulkanDeviceHandle(), bytes, size > 0 ? size_t(size) : 0);
    return program;
}

// Builds the parts in order of dependence and stops at the first failure with false. It undoes
// nothing itself: the members built so far stay set, and the destructor, which
// CreateVulkanDeviceObject() runs on failure, takes them down.
bool VulkanGraphicsDevice::Initialize()
{
    const VkDevice device = m_Context->device;
    m_RenderPasses = CreateRenderPassCache(device);
    m_Framebuffers = CreateFramebufferCache(device);
    if (!m_RenderPasses || !m_Framebuffers)
        return false;
    // The factory keeps company with the framebuffer cache and the release queue it is given here,
    // so the destructor destroys it before the cache.
    m_Resources = CreateResourceFactory(m_Context->physicalDevice, device, m_Framebuffers, &m_ReleaseQueue);
    if (!m_Resources)
        return false;
    m_BufferFactory = CreateBufferFactory(m_Context->physicalDevice, device, &m_ReleaseQueue);
    if (!m_BufferFactory)
        return false;
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Constants go through a device-local twin only where host-visible memory
    // is not already the device's: on a processor device the twin's copy
    // doubled every upload's bytes and its buffers' fresh pages.
    VkPhysicalDeviceMemoryProperties memory = {};
    vk().vkGetPhysicalDeviceMemoryProperties(m_Context->physicalDevice, &memory);
    VkPhysicalDeviceProperties properties = {};
    vk().vkGetPhysicalDeviceProperties(m_Context->physicalDevice, &properties);
    if (properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU)
        KeepFreedHeapForProcessorDriver();
    // True only on a processor device, where the Vulkan driver runs on the CPU.
    m_SubmitEachPass = properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
    const bool twin = caps.vulkan.hasDeviceLocalHeap && !HostVisibleMemoryIsDeviceLocal(memory);
    m_ConstantBuffers = CreateConstantBufferSet(m_Resources, caps.vulkan.uniformBufferOffsetAlignment, twin);
    if (!m_ConstantBuffers->upload || !m_ConstantBuffers->upload->hostBuffer)
        return false;
    m_PipelineCache = NewTagged<PipelineCache>(kGraphicsDeviceCategory);
    m_StateObjects = NewTagged<VulkanStateObjects>(kGraphicsDeviceCategory);
    m_ComputeDescriptors = CreateDescriptorBindingState(VK_PIPELINE_BIND_POINT_COMPUTE);
    m_RenderState = NewTagged<PipelineStateRecord>(kGraphicsDeviceCategory);
    SetDeviceProgramConstructor(kProgramFamilyVulkan, &ConstructVulkanProgram);
    m_SwapChain = CreateVulkanSwapChain(*m_Context, *m_Resources);
    m_RenderPassState = CreateRenderPassState(m_Framebuffers, m_RenderPasses);
    RenderSurface* color = nullptr;
    RenderSurface* depth = nullptr;
    // The two back buffer records come from the base device layer, and their static_casts below
    // assume it allocated them at the size GetRenderSurfaceSize() reports.
    GetBackBufferColorSurface(color);
    GetBackBufferDepthSurface(depth);
    if (!m_SwapChain || !m_RenderPassState || !color || !depth)
        return false;
    m_BackColor = static_cast<VulkanRenderSurface*>(color);
    m_BackDepth = static_cast<VulkanRenderSurface*>(depth);
    MakeSwapChainSurface(*m_BackColor, m_SwapChain);
    MakeBackBufferDepthSurface(*m_BackDepth);
    m_BackColor->dimension = m_BackDepth->dimension = kTexDim2D;

    // Until the display configuration gives a window, frames go off-screen
    // at the size the device layer assumes.
    VulkanWindowParameters parameters;
    // At least 1 by 1, because Vulkan does not allow images with a zero extent and the screen size
    // may still be 0 this early.
    parameters.width = std::max(1, GetCurrentFrameStats().screenWidth);
    parameters.height = std::max(1, GetCurrentFrameStats().screenHeight);
    RecreateSwapChain(*m_SwapChain, parameters);
    // RecreateSwapChain()'s outcome is read from the image list: an empty one means there is
    // nothing to render into.
    if (m_SwapChain->images.empty())
        return false;

    // A worker thread carries the submissions out when job threads record:
    // their command buffers are submitted once their jobs are done, which
    // the recording thread does not wait for. Else they go at once.
    m_Worker = CreateSubmissionQueue(this, *m_Context, m_SwapChain, m_ParallelRecording);
    if (!m_Worker)
        return false;
    StartSubmissionWorker(*m_Worker);
    // A command buffer must be open before the steps below: the back buffer setup records into
    // Primary(), which is null without one.
    TakeCommandBufferIfNone();
    if (!m_CommandBuffer)
        return false;

    // What programs read for vertex channels a mesh lacks.
    m_DefaultVertexBuffer = CreateHostBuffer(*m_Resources, 16, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    if (!m_DefaultVertexBuffer)
        return false;
    const float ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::memcpy(m_DefaultVertexBuffer->allocation.mapped, ones, sizeof(ones));
    // Host writes to memory that is not coherent reach the device only after a flush.
    FlushAllocation(device, m_DefaultVertexBuffer->allocation, kMemoryAccessWrite);

    // The index encodes the combination: 0 is filter 0 with clamp, 1 is filter 1 with clamp, 2 is
    // filter 0 without clamp and 3 is filter 1 without clamp. Code that picks a default sampler by
    // index relies on this order.
    for (int32_t i = 0; i < 4; ++i)
    {
        const int32_t filter = (i == 1 || i == 3) ? 1 : 0;
        const bool clamp = i == 0 || i == 1;
        m_DefaultSamplers[i] = CreateSampler(*m_Resources, PackSamplerDescription(filter, clamp, 1, 0.0f, 1, 2));
        if (!m_DefaultSamplers[i])
            return false;
    }

    // What a program samples where nothing is bound: one opaque black texel,
    // as a texture unit without a texture reads on other devices. A descriptor
    // left unwritten would be read as garbage (or crash the driver). The
    // device owns it outside the texture-id map, which the device's creator
    // makes only once the device exists.
    m_DefaultTexture = NewTagged<VulkanTexture>(kGraphicsDeviceCategory);
    // The factory and sampler are filled in by hand because this record does not come from
    // GetOrCreateVulkanTexture(), as textures with an id do.
    m_DefaultTexture->factory = m_Resources;
    m_DefaultTexture->sampler = m_Resources->defaultSampler;
    const uint8_t black[4] = {0, 0, 0, 255};
    const TextureUploadParameters texel = {kTexFormatR8G8B8A8, 1, 1, 1, 1, 0, 4, 0, 0, 0};
    // Passing false for inUse sends the copy to the upload command buffer, so the texel is in
    // place before any command of the first frame samples it.
    FillTexture2D(*m_DefaultTexture, false, texel, black);
    // FillTexture2D() returns nothing, so the presence of an image is the only sign that the
    // texture was made.
    if (!m_DefaultTexture->image)
        return false;
    SetFallbackSampledTexture(m_DefaultTexture);

    // The first frame's image.
    AcquireNextImage();
    // The size is taken from the swap chain's real extent, not from the parameters asked for
    // above, since the surface system may settle on another one.
    m_BackColor->width = int32_t(m_SwapChain->extent.width);
    m_BackColor->height = int32_t(m_SwapChain->extent.height);
    SetupSwapChainSurface(*m_BackColor, Primary(), *m_Resources, m_CurrentImageIndex);
    BeginFrameTargets(*m_RenderPassState, m_CurrentImageIndex, 2);

    // The hooks go in last, so a device whose Initialize() failed never receives screen changes.
    GetVulkanScreenReconfiguration().changeScreenMode = &ChangeModeOfDevice;
    GetVulkanScreenReconfiguration().currentParameters = &CurrentParametersOfDevice;
    return true;
}

// Also runs after a failed Initialize(), so many members may still be null. The order matters:
// finish the recorded work, release what goes through the queues, wait for the GPU, and only then
// destroy the objects it may have been using.
VulkanGraphicsDevice::~VulkanGraphicsDevice()
{
    const VkDevice device = m_Context->device;
    // Cleared first, so that no screen change reaches a device that is being taken apart.
    GetVulkanScreenReconfiguration() = {};
    if (m_Worker)
    {
        // Vulkan does not let a command buffer end inside a render pass, so an open pass is dealt
        // with before the recorded work is submitted.
        if (m_RenderPassState && m_CommandBuffer && m_RenderPassState->begun)
            DiscardRenderPass(*m_RenderPassState, *m_CommandBuffer);
        SubmitRecorded(BeginFrameFence(device));
    }
    // The dynamic vertex buffer's device buffers go through this device's
    // own buffer deletion, which the base class can no longer reach.
    DestroyDynamicVertexBuffer();
    ReleaseResource(m_DefaultVertexBuffer);
    m_DefaultVertexBuffer = nullptr;
    // The fallback pointer is withdrawn before the texture behind it is deleted, or descriptor
    // updates could still pick it up.
    SetFallbackSampledTexture(nullptr);
    if (m_DefaultTexture)
    {
        ReleaseTextureResources(*m_DefaultTexture);
        DeleteTagged(m_DefaultTexture, kGraphicsDeviceCategory);
        m_DefaultTexture = nullptr;
    }
    DestroyConstantBufferSet(m_ConstantBuffers);
    m_ConstantBuffers = nullptr;
    SetDeviceProgramConstructor(kProgramFamilyVulkan, nullptr);
    // The worker's semaphores go once the queue is idle.
    if (m_Worker)
    {
        // The worker stops before vkQueueWaitIdle, since Vulkan requires that host access to a
        // queue is not made from two threads at once. The wait itself must come before the
        // semaphores and command buffers go, because destroying them while the GPU uses them is
        // not allowed.
        StopSubmissionWorker(*m_Worker);
        WaitForCurrentFrame(device);
    }
    vk().vkQueueWaitIdle(m_Context->queue);
    DestroySubmissionQueue(m_Worker);
    m_Worker = nullptr;
    DestroyRecordingContexts();
    ReleaseFinishedWork();
    ReleaseDefaultBuffers();
    // Buffers their owners still hold give up their memory before the
    // allocator it came from goes.
    ReleaseAllBuffers();
    for (VulkanSampler*& sampler : m_DefaultSamplers)
    {
        ReleaseResource(sampler);
        sampler = nullptr;
    }
    if (m_BackColor)
        DestroySurface(*m_BackColor);
    if (m_BackDepth)
        DestroySurface(*m_BackDepth);
    // Must come before the pipeline cache is deleted: the program releases queued by
    // DeleteGpuProgram() hold a pointer to that cache.
    m_ReleaseQueue.Flush();
    if (m_PipelineCache)
        m_PipelineCache->DestroyAll(device);
    DeleteTagged(m_PipelineCache, kGraphicsDeviceCategory);
    m_PipelineCache = nullptr;
    DeleteTagged(m_RenderState, kGraphicsDeviceCategory);
    m_RenderState = nullptr;
    DeleteTagged(m_StateObjects, kGraphicsDeviceCategory);
    m_StateObjects = nullptr;
    DestroyDescriptorBindingState(m_ComputeDescriptors);
    m_ComputeDescriptors = nullptr;
    // Whatever is still out (nothing after a full submission) goes as well.
    for (const RetiredCommandBuffer& retired : m_RetiredCommandBuffers)
        m_FreeCommandBuffers.PushBack(retired.commandBuffer);
    // Emptied once its buffers have moved to the free list, so each command buffer is in one list
    // and is deleted once.
    m_RetiredCommandBuffers.ResizeUninitialized(0);
    // The two buffers in use join the free list as well, which leaves a single loop to delete them
    // all. Either may be null, the upload one whenever nothing has asked for it since the last
    // submission.
    for (VulkanCommandBuffer* commandBuffer : {m_CommandBuffer, m_UploadCommandBuffer})
        if (commandBuffer)
            m_FreeCommandBuffers.PushBack(commandBuffer);
    m_CommandBuffer = m_UploadCommandBuffer = nullptr;
    for (VulkanCommandBuffer* commandBuffer : m_FreeCommandBuffers)
        DeleteTagged(commandBuffer, kGraphicsDeviceCategory);
    for (const RetiredSemaphore& retired : m_RetiredSemaphores)
        m_FreeSemaphores.PushBack(retired.semaphore);
    for (VkSemaphore semaphore : m_FreeSemaphores)
        vk().vkDestroySemaphore(device, semaphore, nullptr);
    // Users go before what they use: the render pass state was built on both caches and the
    // resource factory on the framebuffer cache, so the caches are destroyed last.
    DestroyRenderPassState(m_RenderPassState);
    DestroyResourceFactory(m_Resources);
    DestroyBufferFactory(m_BufferFactory);
    m_BufferFactory = nullptr;
    DestroyVulkanSwapChain(m_SwapChain);
    DestroyFramebufferCache(m_Framebuffers);
    DestroyRenderPassCache(m_RenderPasses);
    m_RenderPassState = nullptr;
    m_Resources = nullptr;
    m_SwapChain = nullptr;
    // Cleared this late so that GetVulkanDevice() still answers for code called during the
    // teardown above.
    s_Device = nullptr;
    m_FreeCommandBuffers.Free();
    m_RetiredCommandBuffers.Free();
    m_FreeSemaphores.Free();
    m_RetiredSemaphores.Free();
}

// Gives the caller a finished device to own, or null. Deleting a failed one runs the full
// destructor, which also resets s_Device, so another attempt starts from a clean state.
GraphicsDevice* CreateVulkanDeviceObject(VulkanContext& context, bool parallelRecording)
{
    auto* device = NewTagged<VulkanGraphicsDevice>(kGraphicsDeviceCategory, context, parallelRecording);
    if (!device)
        return nullptr;
    if (!device->Initialize())
    {
        // What was built goes again, and the device layer tries the next type.
        LogMessage("The Vulkan device could not be built; trying the next device.", 0, __FILE__,
                   kVulkanLogDeviceBuildFailedLine, 1);
        DeleteTagged(device, kGraphicsDeviceCategory);
        return nullptr;
    }
    return device;
}

// Hands out a way to get the upload command buffer instead of the buffer itself, so that one is
// taken only if constants really need copying. The struct holds a bare pointer to this device and
// must not outlive it.
ConstantUploadCommands VulkanRecordingDevice::GetConstantUploadCommands()
{
    ConstantUploadCommands commands;
    commands.user = this;
    // The lambda captures nothing, which lets it convert to a plain function pointer; the device
    // travels in the user argument instead.
    commands.get = [](void* user) -> VkCommandBuffer {
        VulkanCommandBuffer* upload = static_cast<VulkanRecordingDevice*>(user)->GetUploadCommandBuffer();
        return upload ? upload->GetPrimary() : nullptr;
    };
    return commands;
}

// Looks the key up in this device's pipeline cache, with the render pass cache always taken from
// the main device. Null means that something needed is absent or that the cache gave no pipeline,
// so the caller must skip the draw.
VkPipeline VulkanRecordingDevice::GetPipeline(const PipelineKey* key)
{
    RenderPassCache* renderPasses = GetVulkanDevice() ? GetVulkanDevice()->GetRenderPassCache() : nullptr;
    if (!key || !key->program || !m_PipelineCache || !renderPasses)
        return nullptr;
    const VkPipeline* pipeline = m_PipelineCache->Get(*key, m_Context->device, *renderPasses);
    return pipeline ? *pipeline : nullptr;
}

// Brings the descriptor sets up to date and binds them on the given command buffer, while the
// pools they are allocated from belong to m_CommandBuffer. False means that nothing could be
// bound.
bool VulkanRecordingDevice::UpdateDescriptorSets(VkCommandBuffer commandBuffer)
{
    if (!m_RenderState || !m_CommandBuffer || !m_ConstantBuffers)
        return false;
    // Cached sets belong to one recording of one command buffer. Buffers are reused, so the
    // pointer alone is not enough: if the same buffer was last seen at begin count 2 and now
    // stands at 3, its earlier sets must not be bound again, and only the count shows it.
    if (m_CommandBuffer != m_BoundCommandBuffer || m_CommandBuffer->GetBeginCount() != m_BoundBeginCount)
    {
        DropCachedDescriptorSets(*m_RenderState->descriptors);
        m_BoundCommandBuffer = m_CommandBuffer;
        m_BoundBeginCount = m_CommandBuffer->GetBeginCount();
    }
    MarkConstantBufferSetsDirty(*m_RenderState->descriptors);
    return UpdateAndBindDescriptorSets(*m_RenderState->descriptors, m_Context->device,
                                       m_CommandBuffer->GetDescriptorPools(),
                                       commandBuffer, *m_ConstantBuffers, GetConstantUploadCommands());
}

void VulkanRecordingDevice::SetProgramTextures(int32_t, int32_t count, const DeviceTextureBinding* bindings)
{
    if (m_RenderState && bindings && count > 0)
        m_RenderState->SetProgramTextures(count, bindings);
}

// The program is not destroyed here but handed to the release queue, because commands already
// recorded may still use it. The release also carries the pipeline cache, which holds pipelines
// built from the program.
void VulkanGraphicsDevice::DeleteGpuProgram(DeviceProgram* program)
{
    if (!program)
        return;
    // The record names no program that is going.
    if (m_RenderState && m_RenderState->program == program)
        m_RenderState->SetPrograms(nullptr, nullptr, nullptr, 0);
    auto* release = NewTagged<VulkanProgramRelease>(kGraphicsDeviceCategory, &m_ReleaseQueue,
                                                    static_cast<VulkanProgram*>(program), m_PipelineCache);
    // The use is marked before the push, so the queue sees the release as tied to the current work
    // from the start.
    MarkResourceUsed(release->GetUseRecord());
    m_ReleaseQueue.Push(release);
}

// Taken on first demand and kept until it is given up elsewhere, so a frame without uploads needs
// none. It can be null when no command buffer could be had; the callers here check for that.
VulkanCommandBuffer* VulkanGraphicsDevice::GetUploadCommandBuffer()
{
    if (!m_UploadCommandBuffer)
        m_UploadCommandBuffer = TakeCommandBuffer();
    return m_UploadCommandBuffer;
}

// Only the recording contexts of job threads come back this way, on the
// worker's thread; this device makes none yet.
VkCommandBuffer VulkanGraphicsDevice::TextureDataCommandBuffer(bool imageInUse)
{
    // A texture without an image yet is filled before the frame's commands,
    // and an open pass stays open; one whose image earlier commands of the
    // frame may read is written in order, between passes.
    if (imageInUse)
        return Primary();
    VulkanCommandBuffer* upload = GetUploadCommandBuffer();
    return upload ? upload->GetPrimary() : nullptr;
}

VkCommandBuffer VulkanGraphicsDevice::Primary() const
{
    return m_CommandBuffer ? m_CommandBuffer->GetPrimary() : nullptr;
}

// The device layer deals in RenderSurface pointers, and the static_casts to VulkanRenderSurface
// throughout this class hold only if surfaces are allocated with at least this size.
int32_t VulkanGraphicsDevice::GetRenderSurfaceSize(int32_t)
{
    return int32_t(sizeof(VulkanRenderSurface));
}

// Needs an open command buffer, because building the image is given Primary() to record into.
bool VulkanGraphicsDevice::CreateColorSurface(RenderSurface* surface, int32_t format)
{
    if (!surface || !m_CommandBuffer)
        return false;
    // A render texture made again has a new image behind its texture record.
    ForgetDescriptorSets();
    return BuildColorSurface(*static_cast<VulkanRenderSurface*>(surface), Primary(), *m_Resources, format);
}

bool VulkanGraphicsDevice::CreateDepthSurface(RenderSurface* surface, int32_t depthFormat)
{
    if (!surface || !m_CommandBuffer)
        return false;
    // As with colour surfaces, sets that name the old image must not be bound again.
    ForgetDescriptorSets();
    return BuildDepthSurface(*static_cast<VulkanRenderSurface*>(surface), Primary(), *m_Resources, depthFormat);
}

// Takes a surface out of everything that may still point at it, in order: the render pass, the
// texture bindings, the texture-id map, and last its own image.
void VulkanGraphicsDevice::DestroySurfaceResources(RenderSurface* surface)
{
    if (!surface)
        return;
    auto* vulkanSurface = static_cast<VulkanRenderSurface*>(surface);
    // A bound target ends its pass first and leaves the targets, so that
    // nothing later reaches the freed record.
    VulkanRenderSetup& setup = m_RenderPassState->setup;
    // Searches every colour slot and not just the first colorCount, so a pointer left in a slot
    // beyond the count is found too.
    const bool bound = setup.depth == vulkanSurface ||
                       std::find(setup.colors, setup.colors + kMaxRenderTargets, vulkanSurface) !=
                           setup.colors + kMaxRenderTargets;
    if (bound && m_CommandBuffer)
    {
        // The pass is finished while the surface is still intact, as its end may have to store
        // into it.
        FinishRenderPass(*m_RenderPassState, *m_CommandBuffer, kNoDepthStoreOverride, kEndAsKey);
        // No early exit: the same surface may sit in more than one slot, and each pointer to it
        // has to go.
        for (VulkanRenderSurface*& color : setup.colors)
            if (color == vulkanSurface)
                color = nullptr;
        if (setup.depth == vulkanSurface)
            setup.depth = nullptr;
        m_RenderPassState->pending = true;
        // Drawing goes on into the back buffer.
        if (vulkanSurface != m_BackColor && vulkanSurface != m_BackDepth)
            SetRenderTargets(m_BackColor, m_BackDepth);
    }
    // Done before DestroySurface(), while the surface's texture pointer can still be read.
    ForgetTexture(vulkanSurface->texture);
    // A surface without an image of its own (one a headset provides) still
    // has its render texture's id, and sampler settings given to that id made
    // a texture record for it: the record goes with the surface.
    if (!vulkanSurface->texture && vulkanSurface->textureId != 0)
    {
        ForgetTexture(FindVulkanTexture(vulkanSurface->textureId));
        DeleteVulkanTexture(vulkanSurface->textureId);
    }
    DestroySurface(*vulkanSurface);
    ForgetDescriptorSets();
}

// Shorthand for one colour target and one depth target, either of which may be null. The fields
// not named here keep the values of an empty setup, and cubeFace is set to -1 because 0 would be a
// real face.
void VulkanGraphicsDevice::SetRenderTargets(RenderSurface* color, RenderSurface* depth)
{
    RenderTargetSetup setup = {};
    setup.colors[0] = color;
    setup.colorCount = color ? 1 : 0;
    setup.depth = depth;
    setup.cubeFace = -1;
    SetRenderTargetsDesc(setup);
}

// Translates the generic description into Vulkan records and passes it on to the free function of
// the same name; the leading :: there is needed, as the member SetRenderTargets() would otherwise
// hide it.
void VulkanGraphicsDevice::SetRenderTargetsDesc(const RenderTargetSetup& targets)
{
    VulkanRenderSetup setup;
    // A count below 0 becomes 0 and one above the limit is cut to it, which keeps the loop inside
    // the fixed arrays.
    setup.colorCount = std::clamp(targets.colorCount, 0, int32_t(kMaxRenderTargets));
    for (int32_t i = 0; i < setup.colorCount; ++i)
    {
        setup.colors[i] = static_cast<VulkanRenderSurface*>(targets.colors[i]);
        setup.colorLoad[i] = targets.colorLoadActions[i];
        setup.colorStore[i] = targets.colorStoreActions[i];
    }
    setup.depth = static_cast<VulkanRenderSurface*>(targets.depth);
    setup.mipLevel = targets.mipLevel;
    setup.face = targets.cubeFace;
    setup.layer = targets.depthSlice;
    setup.depthLoad = targets.depthLoadAction;
    setup.depthStore = targets.depthStoreAction;
    ::SetRenderTargets(*m_RenderPassState, *m_CommandBuffer, setup);
}

void VulkanGraphicsDevice::GetActiveColorSurface(RenderSurface*& out, int32_t index)
{
    const VulkanRenderSetup& setup = m_RenderPassState->setup;
    // An index outside the bound targets gives null, not an error, so callers can probe slots
    // freely.
    out = index >= 0 && index < setup.colorCount ? setup.colors[index] : nullptr;
}

void VulkanGraphicsDevice::GetActiveDepthSurface(RenderSurface*& out)
{
    out = m_RenderPassState->setup.depth;
}

int32_t VulkanGraphicsDevice::GetActiveColorSurfaceCount()
{
    return m_RenderPassState->setup.colorCount;
}

int32_t VulkanGraphicsDevice::GetActiveMipLevel()
{
    return m_RenderPassState->setup.mipLevel;
}

int32_t VulkanGraphicsDevice::GetActiveCubeFace()
{
    return m_RenderPassState->setup.face;
}

void VulkanGraphicsDevice::GenerateSurfaceMips(RenderSurface* color)
{
    if (!color)
        return;
    // The image index matters for the back buffer, whose image changes with each acquired swap
    // chain image.
    if (VulkanImage* image = GetSurfaceImage(*static_cast<VulkanRenderSurface*>(color), m_CurrentImageIndex))
        RequestMipmapGeneration(*m_RenderPassState, *m_CommandBuffer, *image);
}

// The viewport as the target's pixels see it: the back buffer's rows run the
// other way.
void VulkanGraphicsDevice::UpdateClearViewport()
{
    RectInt viewport = {};
    GetViewport(viewport);
    const VulkanRenderSetup& setup = m_RenderPassState->setup;
    // The first colour target decides; depth stands in when there is none, as in a depth-only
    // pass.
    const VulkanRenderSurface* target = setup.colorCount > 0 && setup.colors[0] ? setup.colors[0] : setup.depth;
    // Flips the rectangle vertically. In a back buffer 1080 rows high, a viewport at y 100 with
    // height 200 moves to 1080 - 100 - 200 = 780. Other targets keep their y.
    if (target && target->backBuffer)
        viewport.y = target->height - viewport.y - viewport.height;
    m_RenderPassState->viewport = viewport;
}

void VulkanGraphicsDevice::Clear(uint32_t flags, const Color& color, float depth, int32_t stencil)
{
    // ClearRenderTargets() gets the render pass state and not this device, so the current viewport
    // has to be copied there first.
    UpdateClearViewport();
    const VkClearColorValue value = {{color.r, color.g, color.b, color.a}};
    // A clear command inside the pass leaves the dynamic state for the next
    // draw to set again.
    if (ClearRenderTargets(*m_RenderPassState, *m_CommandBuffer, flags & (kClearColor | kClearDepth | kClearStencil),
                           value, depth, uint32_t(stencil)))
        ResetDrawState(m_DrawState);
}

void VulkanGraphicsDevice::UploadTexture2D(int32_t textureId, const TextureUploadParameters& parameters,
                                           const uint8_t* pixels)
{
    if (parameters.width <= 0 || parameters.height <= 0)
        return;
    // Looked up before GetOrCreateVulkanTexture(), which would hide whether the texture was new. A
    // record without an image, such as one SetTextureSampler() made, does not count as in use.
    const VulkanTexture* existing = FindVulkanTexture(textureId);
    const bool inUse = existing && existing->image;
    if (VulkanTexture* texture = GetOrCreateVulkanTexture(*m_Resources, textureId))
        FillTexture2D(*texture, inUse, parameters, pixels);
}

// Kept apart from the lookup by id so that the default texture, which has no id, can be filled the
// same way. Without pixels no data descriptor is passed at all, and a mip count below 1 is raised
// to 1.
void VulkanGraphicsDevice::FillTexture2D(VulkanTexture& texture, bool inUse, const TextureUploadParameters& parameters,
                                         const uint8_t* pixels)
{
    const TextureDataDescriptor data = {pixels, 1};
    RecordTextureData(texture, inUse, kTexDim2D, pixels ? &data : nullptr,
                      {uint32_t(parameters.width), uint32_t(parameters.height), 1}, parameters.format,
                      parameters.colorSpace == 1, uint32_t(std::max(1, parameters.mipCount)));
}

// The shared last step of the whole-texture uploads: picks the command buffer, suspends the
// frame's state as needed and records the copy. With no command buffer to record into, the upload
// is dropped.
void VulkanGraphicsDevice::RecordTextureData(VulkanTexture& texture, bool inUse, int32_t dimension,
                                             const TextureDataDescriptor* data, VkExtent3D extent,
                                             TextureFormat format, bool srgb, uint32_t mipLevels)
{
    const VkCommandBuffer commandBuffer = TextureDataCommandBuffer(inUse);
    if (!commandBuffer)
        return;
    // Optional because there is only something to suspend while a command buffer is open. It is
    // declared outside the branch so that the suspension lasts until SetTextureData() has recorded
    // its commands; without one, only the descriptor sets need forgetting.
    std::optional<SuspensionScope> scope;
    if (m_CommandBuffer)
        scope.emplace(*this, inUse);
    else
        ForgetDescriptorSets();
    SetTextureData(texture, commandBuffer, dimension, data, extent, format, srgb, mipLevels);
}

void VulkanGraphicsDevice::FillTexture(int32_t textureId, int32_t dimension, const uint8_t* pixels, uint32_t layers,
                                       VkExtent3D extent, TextureFormat format, bool srgb, uint32_t mipLevels)
{
    // As in UploadTexture2D(), the old state must be read before the record may be created.
    const VulkanTexture* existing = FindVulkanTexture(textureId);
    const bool inUse = existing && existing->image;
    VulkanTexture* texture = GetOrCreateVulkanTexture(*m_Resources, textureId);
    if (!texture)
        return;
    // The layer count holds without pixels too: a cube needs its six faces.
    const TextureDataDescriptor data = {pixels, layers};
    RecordTextureData(*texture, inUse, dimension, &data, extent, format, srgb, mipLevels);
}

// Returns faces laid end to end without gaps: the caller's own pixels if they are already tight, a
// packed copy in scratch, or null on failure. The scratch array must therefore live as long as the
// result is used. Pixels must not be null.
const uint8_t* VulkanGraphicsDevice::PackFaces(const uint8_t* pixels, uint64_t totalBytes, uint64_t faceBytes,
                                               uint32_t faces, uint64_t packedFaceBytes,
                                               DynamicArray<uint8_t>& scratch)
{
    // Checked before any copy, so the loop below cannot read past the input. With 6 faces 100
    // bytes apart, the data must hold 600 bytes, and each face's levels must fit in 100.
    if (faceBytes < packedFaceBytes || totalBytes < faceBytes * faces)
    {
        LogFormat("Vulkan: %u faces of %llu bytes (%llu in all) cannot hold levels of %llu bytes; the texture is "
                  "not uploaded.\n",
                  faces, (unsigned long long)faceBytes, (unsigned long long)totalBytes,
                  (unsigned long long)packedFaceBytes);
        return nullptr;
    }
    if (faceBytes == packedFaceBytes)
        return pixels;
    if (!scratch.ResizeUninitialized(size_t(packedFaceBytes * faces)))
        return nullptr;
    // Drops the padding after each face. With faces 100 bytes apart and 80 bytes of levels, face 2
    // is read from offset 200 and written to offset 160.
    for (uint32_t face = 0; face < faces; ++face)
        std::memcpy(scratch.data() + size_t(packedFaceBytes * face), pixels + size_t(faceBytes * face),
                    size_t(packedFaceBytes));
    return scratch.data();
}

namespace
{

// Pixels that cover every layer the upload names; else logged.
bool CoversLayers(const uint8_t* pixels, uint64_t dataSize, uint64_t layerSize, uint32_t layers)
{
    // Null pixels pass, since a texture may be created without data. Otherwise 4 layers of 64
    // bytes need at least 256.
    if (!pixels || dataSize >= layerSize * layers)
        return true;
    LogFormat("Vulkan: %llu bytes cannot fill %u layers of %llu bytes; the texture is not uploaded.\n",
              (unsigned long long)dataSize, layers, (unsigned long long)layerSize);
    return false;
}

// Sizes are tested while still signed; the callers then cast them to uint32_t, where -1 would
// become 4294967295.
bool ValidSize(int32_t width, int32_t height, int32_t depth, int32_t mipCount)
{
    return width > 0 && height > 0 && depth > 0 && mipCount > 0;
}

} // namespace

// Overwrites the texture's top-left region, starting at offset (0, 0), and converts the pixels
// first if their format differs from the texture's. It works only on a 2D texture that already has
// an image and a known engine format.
void VulkanGraphicsDevice::UploadTextureSubImage2D(int32_t textureId, const TextureUploadParameters& parameters,
                                                   const uint8_t* pixels)
{
    VulkanTexture* texture = FindVulkanTexture(textureId);
    if (!texture || !texture->image || texture->engineFormat == -1 || texture->image->dimension != kTexDim2D ||
        !pixels || parameters.width <= 0 || parameters.height <= 0)
        return;
    const TextureFormat from = parameters.format;
    const TextureFormat to = texture->engineFormat;
    const int32_t sourceBytes = CalculateImageByteSize(parameters.width, parameters.height, from);
    // The test for 0 or less comes first, because a negative size cast to unsigned would no longer
    // compare as intended.
    if (sourceBytes <= 0 || parameters.dataSize < uint32_t(sourceBytes))
    {
        LogFormat("Vulkan: %u bytes cannot fill a region of %d x %d; nothing is updated.\n", parameters.dataSize,
                  parameters.width, parameters.height);
        return;
    }
    // The rows take the texture's own format; blocks are not converted.
    DynamicArray<uint8_t> converted{kGraphicsDeviceCategory};
    // Points either at the caller's pixels or at the converted copy, so converted has to stay
    // alive until the region update at the end.
    const uint8_t* rows = pixels;
    if (from != to)
    {
        if (IsCompressedTextureFormat(from) || IsCompressedTextureFormat(to))
        {
            LogFormat("Vulkan: pixels of texture format %d cannot update a texture of format %d; nothing is "
                      "updated.\n",
                      from, to);
            return;
        }
        if (!converted.ResizeUninitialized(size_t(CalculateImageByteSize(parameters.width, parameters.height, to))))
            return;
        // Each side's stride is the byte size of a single row in its own format. The const_cast is
        // there only because ImageRef takes a mutable pointer; the caller's pixels are the source.
        ConvertImage(ImageRef(parameters.width, parameters.height, CalculateImageByteSize(parameters.width, 1, from),
                              from, const_cast<uint8_t*>(pixels)),
                     ImageRef(parameters.width, parameters.height, CalculateImageByteSize(parameters.width, 1, to), to,
                              converted.data()),
                     kImageScaleNone);
        rows = converted.data();
    }
    const VkCommandBuffer commandBuffer = TextureDataCommandBuffer(true);
    if (!commandBuffer)
        return;
    // Opened only after every check has passed, so a rejected update leaves the frame's open pass
    // undisturbed.
    SuspensionScope scope(*this, true);
    const uint32_t rowPitch = uint32_t(CalculateImageByteSize(parameters.width, 1, to));
    // The row count is the total size divided by the row size, which counts rows as the format
    // stores them: 32 bytes at a pitch of 16 make 2 rows, whatever the height in pixels.
    const ImageRegionData region = {rows, rowPitch,
                                    uint32_t(CalculateImageByteSize(parameters.width, parameters.height, to)) / rowPitch};
    ::UpdateTextureRegion(*texture, commandBuffer, region, 0, {0, 0},
                          {uint32_t(parameters.width), uint32_t(parameters.height)});
}

// Faces are square, so one width serves for both sides. Null pixels still make a cube with its six
// faces, only without contents.
void VulkanGraphicsDevice::UploadCubemap(int32_t textureId, const uint8_t* pixels, int32_t totalBytes,
                                         int32_t faceBytes, int32_t width, int32_t format, int32_t mipCount,
                                         uint32_t, int32_t colorSpace)
{
    if (!ValidSize(width, width, 1, mipCount))
        return;
    const VkExtent3D extent = {uint32_t(width), uint32_t(width), 1};
    DynamicArray<uint8_t> scratch{kGraphicsDeviceCategory};
    const uint8_t* faces = pixels;
    if (pixels)
    {
        // Negative sizes become 0 before the cast, so PackFaces() rejects them; cast directly, -1
        // would be a huge number and pass its checks.
        faces = PackFaces(pixels, uint64_t(std::max(0, totalBytes)), uint64_t(std::max(0, faceBytes)), 6,
                          CalculateTextureLayerSize(extent, format, uint32_t(mipCount)), scratch);
        if (!faces)
            return;
    }
    FillTexture(textureId, kTexDimCube, faces, 6, extent, format, colorSpace == 1, uint32_t(mipCount));
}

// A volume is one layer whose extent includes the depth, so the size of that single layer already
// covers all slices.
void VulkanGraphicsDevice::UploadTexture3D(int32_t textureId, const TextureUploadParameters& parameters,
                                           const uint8_t* pixels)
{
    if (!ValidSize(parameters.width, parameters.height, parameters.depth, parameters.mipCount))
        return;
    const VkExtent3D extent = {uint32_t(parameters.width), uint32_t(parameters.height), uint32_t(parameters.depth)};
    if (!CoversLayers(pixels, parameters.dataSize,
                      CalculateTextureLayerSize(extent, parameters.format, uint32_t(parameters.mipCount)), 1))
        return;
    FillTexture(textureId, kTexDim3D, pixels, 1, extent, parameters.format, parameters.colorSpace == 1,
                uint32_t(parameters.mipCount));
}

void VulkanGraphicsDevice::UploadTexture2DArray(int32_t textureId, const TextureUploadParameters& parameters,
                                                const uint8_t* pixels)
{
    if (!ValidSize(parameters.width, parameters.height, parameters.depth, parameters.mipCount))
        return;
    // Here the depth field is the number of layers and not part of the extent, which stays 1 deep.
    // The data must then hold the layer size times that number.
    const VkExtent3D extent = {uint32_t(parameters.width), uint32_t(parameters.height), 1};
    const uint32_t layers = uint32_t(parameters.depth);
    if (!CoversLayers(pixels, parameters.dataSize,
                      CalculateTextureLayerSize(extent, parameters.format, uint32_t(parameters.mipCount)), layers))
        return;
    FillTexture(textureId, kTexDim2DArray, pixels, layers, extent, parameters.format, parameters.colorSpace == 1,
                uint32_t(parameters.mipCount));
}

void VulkanGraphicsDevice::UploadCubemapArray(int32_t textureId, const uint8_t* pixels, int32_t faceBytes,
                                              int32_t faceSize, int32_t cubeCount, int32_t format, int32_t mipCount,
                                              int32_t, int32_t colorSpace)
{
    if (!ValidSize(faceSize, faceSize, cubeCount, mipCount))
        return;
    // Vulkan makes cube array views an optional feature, so the upload is refused with a log line
    // where it is absent.
    if (!GetGraphicsCaps().supportsCubeArrayTextures)
    {
        LogFormat("Vulkan: the device has no cube-map array views; texture %d is not uploaded.\n", textureId);
        return;
    }
    const VkExtent3D extent = {uint32_t(faceSize), uint32_t(faceSize), 1};
    // The layers of a cube array are counted in faces: 2 cubes make 12.
    const uint32_t faces = 6 * uint32_t(cubeCount);
    DynamicArray<uint8_t> scratch{kGraphicsDeviceCategory};
    const uint8_t* data = pixels;
    if (pixels)
    {
        // The faces' stride is all the call says of the data's size.
        const uint64_t stride = uint64_t(std::max(0, faceBytes));
        // The total is computed from the stride, so the total check in PackFaces() always holds
        // here; what can be rejected is a stride too small for a face's levels.
        data = PackFaces(pixels, stride * faces, stride, faces,
                         CalculateTextureLayerSize(extent, format, uint32_t(mipCount)), scratch);
        if (!data)
            return;
    }
    FillTexture(textureId, kTexDimCubeArray, data, faces, extent, format, colorSpace == 1, uint32_t(mipCount));
}

void VulkanGraphicsDevice::MarkSurfaceFresh(RenderSurface* surface)
{
    if (surface)
        static_cast<VulkanRenderSurface*>(surface)->frameState = 2;
}

void VulkanGraphicsDevice::MarkSurface(RenderSurface* surface)
{
    MarkSurfaceFresh(surface);
}

VkFormat VulkanGraphicsDevice::GetDefaultVulkanColorFormat()
{
    return VK_FORMAT_B8G8R8A8_UNORM;
}

// Unlike UploadTextureSubImage2D(), this expects data already in the texture's own format,
// converts nothing, and writes at the given x and y.
void VulkanGraphicsDevice::UpdateTextureRegion(const TextureRegionUpdate& update, const uint8_t* data)
{
    VulkanTexture* texture = FindVulkanTexture(update.textureId);
    if (!texture || !texture->image || texture->engineFormat == -1 || !data || update.width <= 0 ||
        update.height <= 0)
        return;
    const int32_t rowPitch = CalculateImageByteSize(update.width, 1, texture->engineFormat);
    const int32_t total = CalculateImageByteSize(update.width, update.height, texture->engineFormat);
    // Also guards the division by rowPitch further down, which needs it to be above 0.
    if (rowPitch <= 0 || total <= 0 || update.dataSize < uint32_t(total))
    {
        LogFormat("Vulkan: %u bytes cannot fill a region of %d x %d; nothing is updated.\n", update.dataSize,
                  update.width, update.height);
        return;
    }
    // The texture has an image: work recorded earlier in the frame may read it.
    const VkCommandBuffer commandBuffer = TextureDataCommandBuffer(true);
    if (!commandBuffer)
        return;
    SuspensionScope scope(*this, true);
    const ImageRegionData region = {data, uint32_t(rowPitch), uint32_t(total / rowPitch)};
    ::UpdateTextureRegion(*texture, commandBuffer, region, 0, {update.x, update.y},
                          {uint32_t(update.width), uint32_t(update.height)});
}

void VulkanGraphicsDevice::SetTextureSampler(int32_t textureId, int32_t, int32_t filter, int32_t wrap,
                                             int32_t anisotropy, float mipBias, bool, int32_t, int32_t)
{
    // A texture without data yet keeps the sampler for its first upload.
    VulkanTexture* texture = m_Resources ? GetOrCreateVulkanTexture(*m_Resources, textureId) : nullptr;
    if (!texture)
        return;
    // This call has no argument for the comparison setting, so the two bits at position 18 of the
    // current sampler's description are carried over. A description with only bit 18 set gives 1;
    // a texture without a sampler gets 2.
    const int32_t comparison =
        texture->sampler ? int32_t((texture->sampler->description >> 18) & 3) : 2;
    ::SetTextureSampler(*texture, filter, wrap == 1, anisotropy, mipBias, comparison);
}

// Bindings are dropped while the record still exists, since its pointer means nothing after
// DeleteVulkanTexture(). Descriptor sets that named the image are forgotten as well.
void VulkanGraphicsDevice::DeleteTexture(int32_t textureId)
{
    ForgetTexture(FindVulkanTexture(textureId));
    DeleteVulkanTexture(textureId);
    ForgetDescriptorSets();
}

// Returns the VkImage handle itself as a pointer, or null while the texture has no image. It stops
// being valid when the texture's image is replaced or deleted.
void* VulkanGraphicsDevice::GetNativeTexturePointer(int32_t textureId)
{
    VulkanTexture* texture = FindVulkanTexture(textureId);
    return texture && texture->image ? static_cast<void*>(texture->image->image) : nullptr;
}

void VulkanGraphicsDevice::BeginFrame()
{
    // If no dynamic vertex buffer exists, the cast yields null and nothing is told.
    if (auto* dynamic = dynamic_cast<DeviceDynamicVertexBuffer*>(PeekDynamicVertexBuffer()))
        dynamic->BeginFrame(m_DynamicBufferFrame);
    // Advances whether or not a buffer was there. Starting from 41, the buffer is told 41 and the
    // next frame will use 42, so no two frames of this device share a number.
    ++m_DynamicBufferFrame;
    SetInsideFrame(true);
}

DynamicVertexBuffer* VulkanGraphicsDevice::CreateDynamicVertexBuffer()
{
    // The chunks of a frame share buffers, locked at growing offsets; a lock
    // at offset 0 in a later frame takes a fresh buffer while the GPU still
    // reads the old one.
    return NewTagged<DeviceDynamicVertexBuffer>(kGraphicsDeviceCategory, *this, GetOpenGLDynamicBufferConfig(true));
}

// Only marks the end of the frame's drawing; submission is left to Present().
void VulkanGraphicsDevice::EndFrame()
{
    SetInsideFrame(false);
}

void VulkanGraphicsDevice::Present(uint32_t)
{
    PresentAndBeginFrame();
}

void VulkanGraphicsDevice::FinishAndWait()
{
    FinishAndWaitOutsideRenderPass();
}

// Answers whether the GPU has finished the given frame, and with wait set makes it so before
// returning. It takes the device as a void pointer so that it can serve as a callback.
bool VulkanGraphicsDevice::QueryFrameFence(void* device, uint64_t frame, bool wait)
{
    auto& self = *static_cast<VulkanGraphicsDevice*>(device);
    // Must come before the fence lookup: fences are shared by slot, and a finished frame's slot
    // may already belong to a later one.
    if (frame <= GetCompletedFrame())
        return true;
    if (wait)
    {
        // Everything recorded so far is submitted and finished.
        self.FinishAndWaitOutsideRenderPass();
        return true;
    }
    // The frame still being recorded cannot be finished, and the fence in its slot may still show
    // the state of an older frame.
    if (frame >= GetCurrentFrame())
        return false;
    // Frames take the fence slots in turn. With 3 frames in flight, frame 10 uses slot 1, as frame
    // 7 did before it.
    const VkFence fence = GetFrameFence(uint32_t(frame % GetFramesInFlight()));
    return fence && vk().vkGetFenceStatus(self.m_Context->device, fence) == VK_SUCCESS;
}

// A fence stands for the whole frame it was inserted in, so two fences of one frame pass together.
// The frame number is also kept for PollFences().
int32_t VulkanGraphicsDevice::InsertFence()
{
    m_LastFenceFrame = GetCurrentFrame();
    return m_Fences.Insert(m_LastFenceFrame);
}

void VulkanGraphicsDevice::WaitForFence(int32_t fence)
{
    m_Fences.Wait(fence);
}

void VulkanGraphicsDevice::PollFences()
{
    // Polled first so that the test below sees the latest progress and does not force a full wait
    // for a fence that has already passed.
    m_Fences.Poll();
    // A fence of the frame still being recorded would wait for a present
    // that may not come (a scene load steps without presenting): the frame's
    // work so far is submitted and waited for.
    if (!m_Fences.HasPassed(m_Fences.LastIssued()) && m_LastFenceFrame >= GetCurrentFrame())
    {
        // Reached only when the newest fence is in the unfinished frame. If it was inserted in
        // frame 12 and frame 12 is still current, the work is flushed here; once frame 13 has
        // begun, a later poll picks it up without stalling.
        FinishAndWaitOutsideRenderPass();
        // The second poll lets the fences that the wait has just completed count as passed within
        // this same call.
        m_Fences.Poll();
    }
}
