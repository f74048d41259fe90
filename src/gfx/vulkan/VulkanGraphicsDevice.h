#pragma once

#include "core/memory/DynamicArray.h"
#include "core/sync/CriticalSection.h"
#include "gfx/device/DeviceFences.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/vulkan/VulkanDescriptors.h"
#include "gfx/vulkan/VulkanDraw.h"
#include "gfx/vulkan/VulkanFrameClock.h"
#include "gfx/vulkan/VulkanRenderTargets.h"
#include "gfx/vulkan/VulkanSubmission.h"
#include "gfx/vulkan/VulkanSwapChain.h"
#include "platform/vulkan/VulkanApi.h"

#include <cstdint>
#include <vector>

class ImageRef;
class VulkanBuffer;
class VulkanCommandBuffer;
struct VulkanBufferFactory;
class VulkanImage;
class VulkanSampler;
struct TextureDataDescriptor;
class PipelineCache;
class PipelineStateRecord;
class VulkanProgram;
struct VulkanConstantBufferSet;
struct DescriptorBindingState;
class VulkanRecordingContext;
struct ConstantUploadCommands;
struct PipelineKey;
struct VulkanContext;
struct VulkanResourceFactory;

// What recording draw work needs: the command buffers being recorded, the
// shared resource table and the render-pass state. The main device derives
// from it and adds what exists once per process.
class VulkanRecordingDevice : public GraphicsDevice
{
public:
    explicit VulkanRecordingDevice(VulkanContext& context);
    ~VulkanRecordingDevice() override;

    // Uploads that must come before the frame's work are recorded here.
    virtual VulkanCommandBuffer* GetUploadCommandBuffer() = 0;

    VulkanContext& GetContext() const { return *m_Context; }
    VulkanCommandBuffer* GetCommandBuffer() const { return m_CommandBuffer; }
    VulkanResourceFactory* GetResourceFactory() const { return m_Resources; }
    RenderPassState* GetRenderPassState() const { return m_RenderPassState; }
    int32_t GetCurrentImageIndex() const { return m_CurrentImageIndex; }
    VulkanBuffer* GetDefaultVertexBuffer() const { return m_DefaultVertexBuffer; }
    // Point and bilinear, clamped then repeating.
    VulkanSampler* GetDefaultSampler(int32_t index) const { return m_DefaultSamplers[index & 3]; }
    // The shadow data of constant buffers and their upload buffer.
    VulkanConstantBufferSet* GetConstantBuffers() const { return m_ConstantBuffers; }
    // Where constant-buffer uploads record what must come before the frame.
    ConstantUploadCommands GetConstantUploadCommands();
    // What the next draw is made of, and the pipelines made so far.
    PipelineStateRecord* GetRenderState() const { return m_RenderState; }
    PipelineCache* GetPipelineCache() const { return m_PipelineCache; }
    // The pipeline of the key; 0 when it cannot be made (the draw is skipped).
    virtual VkPipeline GetPipeline(const PipelineKey* key);
    // Writes and binds the descriptor sets the record's bindings changed;
    // false (logged once a frame) when a set could not be had.
    bool UpdateDescriptorSets(VkCommandBuffer commandBuffer);

    void SetProgramTextures(int32_t programKind, int32_t count, const DeviceTextureBinding* bindings) override;

    // Vertex and index buffers. Static data goes to device-local memory
    // through a copy on the upload command buffer when the device has such
    // a heap; everything else lives in host-visible memory.
    VulkanBufferFactory* GetBufferFactory() const { return m_BufferFactory; }
    DeviceBuffer* CreateDeviceBuffer(bool isIndex);
    DeviceBuffer* CreateIndexBuffer() override;
    DeviceBuffer* CreateVertexBuffer() override;
    void UpdateBuffer(DeviceBuffer* buffer, int32_t mode, int32_t value, int32_t size, const void* bytes,
                      int32_t flags) override;
    void* LockBuffer(DeviceBuffer* buffer, int32_t offset, int32_t size) override;
    void UnlockBuffer(DeviceBuffer* buffer, int32_t writtenSize) override;
    void DeleteBuffer(DeviceBuffer* buffer) override;

    // State objects, interned by their bytes.
    DeviceBlendState* CreateBlendState(const BlendStateDescription& description) override;
    DeviceDepthState* CreateDepthState(const DepthStateDescription& description) override;
    DeviceStencilState* CreateStencilState(const StencilStateDescription& description) override;
    DeviceRasterState* CreateRasterState(const RasterStateDescription& description) override;
    // The setters write the pipeline-state record; draws apply it.
    void SetBlendState(const DeviceBlendState* state) override;
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int32_t reference) override;
    void SetStencilReference(int32_t reference) override;
    void SetDepthBias(float bias, float slope) override;
    void ApplyInvertCulling(bool invert) override;
    void SetCullMode(int32_t mode) override;
    void SetMirroredWinding(bool mirrored) override;
    void SetWireframe(bool wireframe) override;
    void SetViewport(const RectInt& rect) override;
    void SetScissorRect(const RectInt& rect) override;
    void DisableScissor() override;
    void SetRandomWriteTarget(int32_t index, int32_t bufferHandle) override;
    void SetGpuPrograms(DeviceProgram* const* programs, const void* const* parameters,
                        const uint8_t* const* constantData) override;
    void UploadProgramData(int32_t slot, int32_t size, const uint8_t* bytes) override;
    // One draw's own values over the pass's (a blit's source and its scale
    // and offset): written into the bound program's buffers and textures.
    void SetDrawParameterSheet(const DeviceParameterSheet* sheet) override;
    void SetSRGBWrite(bool on) override;
    bool GetSRGBWrite() override;
    // The formats that stand for 7 and 9: the 8-bit colour of the back
    // buffer, and half floats as the high range where they render (else 8-bit).
    int32_t GetDefaultRenderTextureFormat() override;
    int32_t GetDefaultHDRRenderTextureFormat() override;
    bool HasProgramOnStage(int32_t kind) const;

    DeviceVertexDeclaration* GetVertexDeclaration(const VertexChannelLayout& layout) override;
    void DrawBuffers(DeviceBuffer* const* vertexBuffers, int32_t streamCount, const DeviceVertexStream* streams,
                     int32_t rangeCount, const DeviceDrawRange* ranges, const VertexChannelLayout* layout,
                     int32_t flags) override;
    void DrawProcedural(int32_t topology, int32_t vertexCount, int32_t instanceCount) override;
    void DrawProceduralIndirect(int32_t topology, int32_t argumentBuffer, int32_t byteOffset) override;
    void DrawProceduralIndexed(int32_t topology, DeviceBuffer* indexBuffer, int32_t indexCount,
                               int32_t instanceCount, int32_t firstIndex);
    void DrawProceduralIndexedIndirect(int32_t topology, DeviceBuffer* indexBuffer, int32_t argumentBuffer,
                                       int32_t byteOffset);

    // The start of every draw: a pending render pass begins and the
    // program's built-in matrices are written.
    void PrepareDraw();
    const DrawStateCache& GetDrawState() const { return m_DrawState; }
    VulkanStateObjects* GetStateObjects() const { return m_StateObjects; }

protected:
    // The draw prologue; the command buffer to record into, or null when the
    // draw cannot be made (no usable program or pipeline, a refused binding).
    VkCommandBuffer BeginDraw(int32_t topology, const VertexBufferStream* streams, uint32_t streamCount,
                              const VulkanVertexLayout* layout);
    void WriteBuiltinMatrices();
    void SyncRenderTargets();
    // Whether a render pass that has ended goes to the queue in a command
    // buffer of its own before the next one begins (see the device's).
    virtual bool SubmitsEachPass() const { return false; }
    // Hands what was recorded so far to the queue and records on in a fresh
    // command buffer; only called where SubmitsEachPass() holds.
    virtual void SubmitEndedPass() {}

    VulkanContext* m_Context;
    DrawStateCache m_DrawState;
    VulkanStateObjects* m_StateObjects = nullptr;
    // The last vertex layout a draw looked up, and its answer.
    VertexChannelLayout m_LastChannels = {};
    const VulkanVertexLayout* m_LastVertexLayout = nullptr;
    // Depth bias (constant, slope) and the forced cull mode as last set.
    float m_DepthBias[2] = {};
    int32_t m_ForcedCullMode = -1;
    VulkanCommandBuffer* m_CommandBuffer = nullptr;
    VulkanCommandBuffer* m_UploadCommandBuffer = nullptr;
    VulkanResourceFactory* m_Resources = nullptr;
    VulkanBufferFactory* m_BufferFactory = nullptr;
    RenderPassState* m_RenderPassState = nullptr;
    int32_t m_CurrentImageIndex = -1;
    // Frames begun, for the dynamic vertex buffer's reuse of its buffers.
    uint32_t m_DynamicBufferFrame = 0;
    VulkanBuffer* m_DefaultVertexBuffer = nullptr;
    VulkanTexture* m_DefaultTexture = nullptr;
    VulkanSampler* m_DefaultSamplers[4] = {};
    VulkanConstantBufferSet* m_ConstantBuffers = nullptr;
    PipelineStateRecord* m_RenderState = nullptr;
    PipelineCache* m_PipelineCache = nullptr;
    // The recording the descriptor sets were last bound into.
    VulkanCommandBuffer* m_BoundCommandBuffer = nullptr;
    uint64_t m_BoundBeginCount = 0;
};

// The Vulkan graphics device (type 21): the swap chain, the submission
// worker, the pools of command buffers and acquire semaphores, the caches of
// render passes and framebuffers, and the frame cycle.
class VulkanGraphicsDevice final : public VulkanRecordingDevice, public VulkanContextRecycler
{
public:
    VulkanGraphicsDevice(VulkanContext& context, bool parallelRecording);
    ~VulkanGraphicsDevice() override;

    // Builds the components in order; false (logged) when one cannot be had,
    // and the device is then destroyed again by its maker.
    bool Initialize();

    bool IsParallelRecording() const { return m_ParallelRecording; }
    VulkanCommandBuffer* GetUploadCommandBuffer() override;
    void RecycleContext(VulkanCommandBuffer* context) override;

    // The frame cycle.
    void PresentAndBeginFrame();
    void FinishAndWaitForIdle();
    void FinishAndWaitOutsideRenderPass();
    void SubmitRecorded(VkFence fence);
    bool SubmitsEachPass() const override { return m_SubmitEachPass; }
    void SubmitEndedPass() override;
    void SubmitAndPresent(VulkanSwapChain& chain, int32_t imageIndex, VkFence fence);
    void RetireCommandBuffers(VulkanCommandBuffer* const* list, uint32_t count, VkFence fence);
    VulkanCommandBuffer* TakeCommandBuffer();
    VkSemaphore TakeSemaphore();
    void ReleaseFinishedWork();
    bool ChangeScreenMode(const VulkanWindowParameters& parameters);
    bool ResizeWindow(int32_t width, int32_t height);

    VulkanSwapChain* GetSwapChain() const { return m_SwapChain; }
    SubmissionQueue* GetSubmissionQueue() const { return m_Worker; }
    RenderPassCache* GetRenderPassCache() const { return m_RenderPasses; }
    FramebufferCache* GetFramebufferCache() const { return m_Framebuffers; }
    DeferredReleaseQueue& GetReleaseQueue() { return m_ReleaseQueue; }
    VulkanRenderSurface* GetBackBufferColor() const { return m_BackColor; }
    VulkanRenderSurface* GetBackBufferDepth() const { return m_BackDepth; }
    uint32_t GetFreeCommandBufferCount() const { return m_FreeCommandBuffers.size(); }
    uint32_t GetRetiredCommandBufferCount() const { return m_RetiredCommandBuffers.size(); }
    uint32_t GetFreeSemaphoreCount() const { return m_FreeSemaphores.size(); }
    uint32_t GetRetiredSemaphoreCount() const { return m_RetiredSemaphores.size(); }
    // Command buffers and semaphores made so far (none is destroyed before
    // the device is).
    uint32_t GetCreatedCommandBufferCount() const { return m_CreatedCommandBuffers; }
    uint32_t GetCreatedSemaphoreCount() const { return m_CreatedSemaphores; }

    // Operations of the device interface.
    void BeginFrame() override;
    void EndFrame() override;
    DynamicVertexBuffer* CreateDynamicVertexBuffer() override;
    void Present(uint32_t flags) override;
    void FinishAndWait() override;
    // Fences of the frame clock: a fence stands for the frame it was inserted
    // in and passes when that frame's fence has signalled.
    int32_t InsertFence() override;
    void WaitForFence(int32_t fence) override;
    void PollFences() override;
    int32_t GetRenderSurfaceSize(int32_t kind) override;
    bool CreateColorSurface(RenderSurface* surface, int32_t format) override;
    bool CreateDepthSurface(RenderSurface* surface, int32_t depthFormat) override;
    void DestroySurfaceResources(RenderSurface* surface) override;
    void SetRenderTargets(RenderSurface* color, RenderSurface* depth) override;
    void SetRenderTargetsDesc(const RenderTargetSetup& targets) override;
    void GetActiveColorSurface(RenderSurface*& out, int32_t index) override;
    void GetActiveDepthSurface(RenderSurface*& out) override;
    int32_t GetActiveColorSurfaceCount() override;
    int32_t GetActiveMipLevel() override;
    int32_t GetActiveCubeFace() override;
    void GenerateSurfaceMips(RenderSurface* color) override;
    void Clear(uint32_t flags, const Color& color, float depth, int32_t stencil) override;
    void UploadTexture2D(int32_t textureId, const TextureUploadParameters& parameters, const uint8_t* pixels) override;
    // New pixels for a rectangle of the top level from (0, 0), converted
    // from their format into the texture's.
    void UploadTextureSubImage2D(int32_t textureId, const TextureUploadParameters& parameters,
                                 const uint8_t* pixels) override;
    // Six faces, each with its levels, faceBytes apart.
    void UploadCubemap(int32_t textureId, const uint8_t* pixels, int32_t totalBytes, int32_t faceBytes, int32_t width,
                       int32_t format, int32_t mipCount, uint32_t flags, int32_t colorSpace) override;
    // Every level with its depth slices.
    void UploadTexture3D(int32_t textureId, const TextureUploadParameters& parameters, const uint8_t* pixels) override;
    // Each layer with its levels.
    void UploadTexture2DArray(int32_t textureId, const TextureUploadParameters& parameters,
                              const uint8_t* pixels) override;
    // Six faces per cube, each with its levels, faceBytes apart; refused
    // (logged) where the device has no cube-array views.
    void UploadCubemapArray(int32_t textureId, const uint8_t* pixels, int32_t faceBytes, int32_t faceSize,
                            int32_t cubeCount, int32_t format, int32_t mipCount, int32_t reserved,
                            int32_t colorSpace) override;
    // The value the frame start gives the back-buffer surfaces: the surface
    // holds a fresh frame.
    void MarkSurfaceFresh(RenderSurface* surface);
    void MarkSurface(RenderSurface* surface) override;
    // The 8-bit colour format of the device's own targets (B8G8R8A8_UNORM).
    static VkFormat GetDefaultVulkanColorFormat();
    void UpdateTextureRegion(const TextureRegionUpdate& update, const uint8_t* data) override;
    void SetTextureSampler(int32_t textureId, int32_t dimension, int32_t filter, int32_t wrap, int32_t anisotropy,
                           float mipBias, bool hasMipMaps, int32_t colorSpace, int32_t extra) override;
    void DeleteTexture(int32_t textureId) override;
    // Through the release queue: once the GPU is done with it, its pipelines
    // leave the cache and then it goes.
    void DeleteGpuProgram(DeviceProgram* program) override;
    void* GetNativeTexturePointer(int32_t textureId) override;

    // Read-back: rows from the bottom of the first colour target upwards,
    // converted into the destination's format; false without a colour target.
    // Blocks until the GPU is idle.
    bool ReadPixelsToImage(const ImageRef& destination, int32_t x, int32_t y, int32_t width, int32_t height,
                           int32_t destinationX, int32_t destinationY);
    bool ReadPixels(intptr_t image, intptr_t x, intptr_t y, intptr_t width, intptr_t height) override;
    // Four bytes per pixel (R8G8B8A8).
    bool ReadPixelsToBytes(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* bytes);
    // A rectangle of the first colour target (engine rows, from the bottom)
    // into the top-left of a render surface that is not the back buffer.
    void GrabIntoTexture(RenderSurface* destination, int32_t x, int32_t y, int32_t width, int32_t height);
    void GrabIntoSurface(RenderSurface* color, RenderSurface* depth, int32_t x, int32_t y, int32_t width,
                         int32_t height) override;
    // Nothing happens for an unknown id.
    void CopyTexture(int32_t source, int32_t destination) override;
    void CopyTextureRegion(const TextureRegionCopy& copy) override;
    // Whole levels of one element (layer), as many as both sides have.
    void CopyTextureElement(const TextureElementCopy& copy) override;
    // Colour surfaces: resolved when multisampled (with the automatic mipmaps
    // made afresh), else copied level by level.
    void CopySurface(RenderSurface* source, RenderSurface* destination);
    void ResolveSurface(RenderSurface* destination, RenderSurface* source) override;
    // A multisampled render texture's own resolve surface, as its targets are left.
    void ResolveColorSurface(RenderSurface* color, RenderSurface* resolve) override;
    // The current depth surface into a depth surface.
    void CopyDepthSurface(RenderSurface* destination);
    // The bound depth into a depth surface of the same size, format and
    // sample count (the deferred paths' camera depth texture).
    void CopyDepthToTexture(RenderSurface* color, RenderSurface* depth) override;

    // Compute programs, buffers and dispatch.
    void* CreateComputeProgram(void** result, const uint8_t* bytes, int32_t size) override;
    void DeleteComputeProgram(void* handleBlock) override;
    int32_t CreateComputeBufferHandle(const ComputeBufferDescription& description) override;
    void SetUpComputeBuffer(int32_t handle, int32_t count, int32_t stride, int32_t type) override;
    int32_t SetComputeBufferBytes(int32_t handle, const void* data, int32_t size) override;
    // Waits for the GPU twice: before the copy (earlier writes done) and after.
    int32_t GetComputeBufferBytes(int32_t handle, void* destination, int32_t size) override;
    void SetComputeBufferCounter(int32_t handle, uint32_t value) override;
    void CopyComputeBufferCounter(int32_t source, int32_t destination, uint32_t byteOffset) override;
    // Takes the buffer out of the random-write slots and the draw and
    // dispatch bindings, then lets it go: nothing keeps pointing at it once
    // it is destroyed.
    void UnbindComputeBuffer(int32_t handle) override;
    void ReleaseComputeBuffer(int32_t handle) override;
    intptr_t GetComputeBufferNativeHandle(int32_t handle) override;
    // The compute constant buffers (records of the constant-buffer set of
    // their own): the dirty ones take their bytes, and those with a binding
    // (not -1) are bound for the next dispatch; resources set after them
    // keep them bound.
    void CreateComputeConstantBuffers(int32_t count, const int32_t* byteSizes, void** handles) override;
    void DestroyComputeConstantBuffers(int32_t count, void* const* handles) override;
    void UpdateComputeConstantBuffers(int32_t count, void* const* handles, uint32_t dirtyMask, int32_t totalSize,
                                      const uint8_t* data, const int32_t* byteSizes, const int32_t* offsets,
                                      const int32_t* slots) override;
    // Textures are bound with the sampler the tables choose for their
    // binding: a default sampler of the device, or else their own.
    void SetComputeResources(const ComputeResourceTables& tables) override;
    void BindComputeBuffer(uint32_t word, int32_t handle);
    void DispatchCompute(DeviceComputeProgram* program, int32_t x, int32_t y, int32_t z) override;
    void DispatchComputeIndirect(DeviceComputeProgram* program, int32_t argumentBuffer, int32_t byteOffset) override;
    DescriptorBindingState* GetComputeDescriptors() const { return m_ComputeDescriptors; }
    // One reference of the object is dropped by the submission worker, in
    // order with the submissions before it; the last one frees it.
    void QueueWorkerTask(RefCounted* object);

    // Render tasks: on the calling thread in order, or with parallel
    // recording each on a job worker through its own recording context,
    // their command buffers submitted in task order after everything
    // recorded before the call. Returns once every task has recorded.
    void ExecuteDeviceJobs(int32_t count, DeviceJobFunction function, DeviceJobItem* items, void* userData,
                           JobGroup dependency) override;
    uint32_t GetIdleContextCount();

private:
    // Transfers are never recorded inside an open render pass: the pass
    // ends for the scope and the targets become pending again after it.
    class SuspensionScope
    {
    public:
        SuspensionScope(VulkanGraphicsDevice& device, bool enable);
        ~SuspensionScope();
        SuspensionScope(const SuspensionScope&) = delete;
        SuspensionScope& operator=(const SuspensionScope&) = delete;

    private:
        VulkanGraphicsDevice& m_Device;
        bool m_Active = false;
    };
    VulkanImage* CurrentColorImage() const;
    // After anything that may change the image behind a texture record: the
    // sets written before name the old image, so none of them is reused.
    void ForgetDescriptorSets();
    // A texture record about to be freed leaves the graphics and compute
    // bindings.
    void ForgetTexture(const VulkanTexture* texture);
    // The default sampler the tables choose for a texture's binding word;
    // null for the texture's own.
    VulkanSampler* ChooseComputeSampler(const ComputeResourceTables& tables, uint32_t word) const;
    // The dispatch's pipeline bound and its sets written; false to skip it.
    bool BeginDispatch(class VulkanComputeProgram& program, VkCommandBuffer commandBuffer);
    // Device-local memory filled through a staging copy on the command buffer.
    bool UploadToDeviceBuffer(VulkanBuffer& buffer, const void* data, uint64_t size, uint64_t offset);

    VulkanRecordingContext* TakeRecordingContext();
    void DestroyRecordingContexts();

    // Contexts free for the next batch, and those whose command buffers the
    // worker has yet to submit (it hands them back through RecycleContext).
    CriticalSection m_ContextLock;
    std::vector<VulkanRecordingContext*> m_IdleContexts;
    std::vector<VulkanRecordingContext*> m_BusyContexts;
    DescriptorBindingState* m_ComputeDescriptors = nullptr;
    // The next dispatch is skipped: its resources asked for a binding that
    // does not exist.
    bool m_ComputeBindingRefused = false;
    bool m_ComputeConstantsRefused = false;
    // The row regions of the last pixel read-back, kept for the next one.
    DynamicArray<VkBufferImageCopy> m_ReadbackRegions{kGraphicsDeviceCategory};
    // The constant buffers the next dispatch binds, with their words.
    DynamicArray<ProgramConstantBufferBinding> m_ComputeConstantBuffers{kGraphicsDeviceCategory};
    int32_t m_NextComputeHandle = 1;
    struct RetiredCommandBuffer
    {
        uint64_t frame;
        VulkanCommandBuffer* commandBuffer;
    };
    struct RetiredSemaphore
    {
        uint64_t frame;
        VkSemaphore semaphore;
    };

    void AcquireNextImage();
    void TakeCommandBufferIfNone();
    void TransitionToPresent(VulkanImage& image, VkCommandBuffer commandBuffer);
    void TransitionToColorAttachment(VulkanImage& image, VkCommandBuffer commandBuffer);
    VulkanImage* CurrentSwapChainImage() const;
    VkCommandBuffer Primary() const;
    // Where texture data is recorded: the command buffer when the texture's
    // image is in use (inside the suspension scope), else the upload one.
    VkCommandBuffer TextureDataCommandBuffer(bool imageInUse);
    // A 2D texture's image and levels made anew from the pixels (null: no data).
    void FillTexture2D(VulkanTexture& texture, bool inUse, const TextureUploadParameters& parameters,
                       const uint8_t* pixels);
    // The texture of the id made anew of the dimension from layers of
    // tightly packed levels (null pixels: an image without data).
    void FillTexture(int32_t textureId, int32_t dimension, const uint8_t* pixels, uint32_t layers, VkExtent3D extent,
                     TextureFormat format, bool srgb, uint32_t mipLevels);
    void RecordTextureData(VulkanTexture& texture, bool inUse, int32_t dimension, const TextureDataDescriptor* data,
                           VkExtent3D extent, TextureFormat format, bool srgb, uint32_t mipLevels);
    // Faces faceBytes apart as FillTexture wants them: as they stand when
    // they are packed, else copied closer into the scratch; null (logged)
    // when a face or the whole holds too few bytes.
    const uint8_t* PackFaces(const uint8_t* pixels, uint64_t totalBytes, uint64_t faceBytes, uint32_t faces,
                             uint64_t packedFaceBytes, DynamicArray<uint8_t>& scratch);
    void UpdateClearViewport();
    bool IsBackBufferBound() const;
    void AcquireDeferredImage();

    bool m_ParallelRecording;
    SubmissionQueue* m_Worker = nullptr;
    VulkanSwapChain* m_SwapChain = nullptr;
    DynamicArray<VulkanCommandBuffer*> m_FreeCommandBuffers{MemoryCategory(68)};
    DynamicArray<RetiredCommandBuffer> m_RetiredCommandBuffers{MemoryCategory(68)};
    DynamicArray<VkSemaphore> m_FreeSemaphores{MemoryCategory(68)};
    DynamicArray<RetiredSemaphore> m_RetiredSemaphores{MemoryCategory(68)};
    RenderPassCache* m_RenderPasses = nullptr;
    FramebufferCache* m_Framebuffers = nullptr;
    DeferredReleaseQueue m_ReleaseQueue;
    VulkanRenderSurface* m_BackColor = nullptr;
    VulkanRenderSurface* m_BackDepth = nullptr;
    uint32_t m_CreatedCommandBuffers = 0;
    uint32_t m_CreatedSemaphores = 0;
    // A rebuilt swap chain whose first image is acquired at the next present.
    bool m_AcquireDeferred = false;
    // A driver on the processor waits at a pipeline barrier inside a command
    // buffer until everything before it has been rendered (one at the start
    // or the end of a command buffer it passes over), and the render passes
    // it emulates place one at each pass's end and start: submitted pass by
    // pass, the passes' barriers fall on command-buffer boundaries, and the
    // driver prepares the next pass's draws while the last one is rendered.
    bool m_SubmitEachPass = false;
    // Submissions with a fence handed to the worker so far.
    uint64_t m_FencedRequests = 0;
    static bool QueryFrameFence(void* device, uint64_t frame, bool wait);
    DeviceFences m_Fences{&QueryFrameFence, nullptr, this};
    uint64_t m_LastFenceFrame = 0;
    uint64_t m_PresentRequests = 0;
};

// The one Vulkan device of the process; null while there is none.
VulkanGraphicsDevice* GetVulkanDevice();
// Source line of the log line of a device that could not be built.
constexpr int kVulkanLogDeviceBuildFailedLine = 9;

// The maker the device selection calls over a created context.
GraphicsDevice* CreateVulkanDeviceObject(VulkanContext& context, bool parallelRecording);
