#pragma once

#include "gfx/d3d12/D3D12BindingState.h"
#include "gfx/d3d12/D3D12ComputeBuffers.h"
#include "gfx/d3d12/D3D12ConstantBuffers.h"
#include "gfx/d3d12/D3D12DeviceCore.h"
#include "gfx/d3d12/D3D12StateApplication.h"
#include "gfx/d3d12/D3D12VertexDeclarations.h"
#include "gfx/device/DeviceFences.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/StateObjectCache.h"
#include "core/memory/DynamicArray.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class D3D12GpuProgram;
struct D3D12ProgramRecordCache;
struct D3D12ComputeProgram;
class D3D12SwapChain;
class ImageRef;
class D3D12TextureManager;
struct D3D12RenderSurface;
struct D3D12GeometryDraw;
class DeviceProgramParameters;
class ParameterSheet;

// The Direct3D 12 graphics device (type 18) over vkd3d. It owns the shared
// device parts (fences, descriptor allocators, command contexts, uploads,
// pipeline caches and target heaps), the interned state descriptions, the
// indirect command signatures and the back-buffer surfaces. Without a swap
// chain the back buffer is an off-screen colour target with a depth target
// at the frame statistics' screen size. Presents submit the frame's context
// and move on to the next of three frames in flight.
class D3D12GraphicsDevice final : public GraphicsDevice
{
public:
    // Starts Direct3D 12, fills the format table and the capabilities and
    // builds the device; null (nothing built) when start-up fails, and null
    // (logged, everything released again) when a part cannot be made.
    static D3D12GraphicsDevice* Create();
    ~D3D12GraphicsDevice() override;

    bool IsGraphicsJobsEnabled() const { return m_GraphicsJobs; }
    // The submission worker runs on a thread of its own when the graphics
    // threading option was given at all.
    bool IsWorkerThreaded() const { return m_WorkerThreaded; }
    D3D12DeviceCore& Core() { return *m_Core; }
    StateObjectCache& GetStateObjects() { return *m_StateObjects; }
    // The surfaces the back buffer stands for: the main window's swap chain's
    // once it has one, else the off-screen pair.
    const D3D12SurfaceViews& GetBackBufferColorViews() const { return *m_CurrentBackColor; }
    const D3D12SurfaceViews& GetBackBufferDepthViews() const { return *m_CurrentBackDepth; }
    // Null puts the off-screen surfaces back. A bound back buffer is bound
    // again with the new surfaces.
    void SetBackBufferViews(const D3D12SurfaceViews* color, const D3D12SurfaceViews* depth);
    // The back buffer as the only target, over its whole size.
    void BindBackBuffer();
    // Gives the bound colour surfaces that next does not keep (all of them
    // for null) their automatic mips and forgets them.
    void LeaveColorSurfaces(const RenderTargetSetup* next);
    // A surface that goes is no longer reported as a target.
    void ForgetActiveSurface(const RenderSurface* surface);
    // The state the next draw or clear asks for.
    GraphicsStateBlock& GetRequestedState() { return m_Binding.Requested(); }
    D3D12BindingState& GetBindingState() { return m_Binding; }
    // Frame slot i's fence value: a slot waits for it before it is reused.
    uint64_t GetFrameSlotFenceValue(int slot) const { return m_Core->GetFrameSlotFenceValue(slot); }
    uint64_t GetFrameIndex() const { return uint64_t(m_Core->GetFrameIndex()); }

    // The frame cycle. Presents one swap chain (null: the off-screen back
    // buffer) after submitting the current context; endFrame advances the
    // frame, otherwise a fresh context becomes current.
    void PresentDisplay(D3D12SwapChain* swapChain, bool endFrame);
    // Every additional display, then the main window, then the next frame.
    void PresentFrame();
    void AdvanceFrame();
    D3D12CommandContext* SubmitCurrentContext() { return m_Core->SubmitCurrentContext(true); }
    D3D12CommandContext& ExecuteAndWait(D3D12CommandContext& context) { return m_Core->ExecuteAndWait(context); }
    // The additional displays' swap chains, presented before the main window.
    void SetAdditionalDisplays(std::vector<D3D12SwapChain*> swapChains) { m_AdditionalDisplays = std::move(swapChains); }
    // The main window's swap chain, which the device owns from here on.
    void SetMainSwapChain(D3D12SwapChain* swapChain);
    D3D12SwapChain* GetMainSwapChain() const { return m_MainSwapChain; }
    // A run without a swap chain draws at the screen's size: the off-screen
    // pair is made again at another size (the old one let go once the GPU is
    // past it). False, with the old pair kept, when the new one cannot be made.
    bool ResizeOffscreenBackBuffer(int32_t width, int32_t height);

    // Extra displays, one record per monitor. Activation opens a window
    // over monitor index (1 or more) with a swap chain of its own; false for
    // a missing, unusable or already active monitor.
    struct DisplayRecord
    {
        int32_t displayIndex = 0;
        int32_t width = 0;
        int32_t height = 0;
        void* window = nullptr;
        D3D12SwapChain* swapChain = nullptr;
    };
    bool ActivateDisplay(int32_t index);
    // Renders into display index from here on (0: the main window); false
    // when it has no swap chain.
    bool SetActiveDisplay(int32_t index);
    const DisplayRecord* GetDisplayRecord(int32_t index) const;
    bool OpenDisplay(int32_t displayDeviceIndex) override { return ActivateDisplay(displayDeviceIndex); }
    void SetCurrentDisplay(int32_t display) override { SetActiveDisplay(display); }

    // Operations of the device interface.
    void* GetNativeDeviceObject(int type) override;
    void Clear(uint32_t flags, const Color& color, float depth, int32_t stencil) override;
    void ForgetCachedState() override;
    void SetViewport(const RectInt& rect) override;
    void SetScissorRect(const RectInt& rect) override;
    void DisableScissor() override;
    void SetWireframe(bool wireframe) override;
    // Each flips the front faces' winding; two cancel.
    void ApplyInvertCulling(bool invert) override;
    void SetMirroredWinding(bool mirrored) override;
    // The requested state's sRGB-write bit.
    void SetSRGBWrite(bool on) override;
    bool GetSRGBWrite() override;
    void SetBlendState(const DeviceBlendState* state) override;
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int32_t reference) override;
    // The reference alone: the stencil state bound stays, and the next draw
    // sets the new reference on its list.
    void SetStencilReference(int32_t reference) override;
    void SetProgramTextures(int32_t programKind, int32_t count, const DeviceTextureBinding* bindings) override;
    void BeginFrame() override;
    void EndFrame() override;
    void Present(uint32_t flags) override;
    void FinishAndWait() override;
    // Both hand what was recorded so far to the queue, without waiting for
    // the GPU: the next draw records on a fresh list with its state set again
    // (a recording clone's lists go with its task and are left alone).
    void FlushCommands() override;
    void FinishRendering() override;
    // Render textures of the default kinds: 8-bit RGBA like the back buffer,
    // and half-float RGBA for high range where the adapter renders to it.
    int32_t GetDefaultRenderTextureFormat() override;
    int32_t GetDefaultHDRRenderTextureFormat() override;
    // Fences on the frame fence: a fence stands for the value the end of the
    // frame it was inserted in signals.
    int32_t InsertFence() override;
    void WaitForFence(int32_t fence) override;
    void PollFences() override;
    // Render-task batches (D3D12ParallelRecording): with graphics jobs each
    // task records on a job worker through a recording clone, and the worker
    // runs the clones' lists in task order; otherwise the tasks run inline.
    // Returns once every task has finished recording.
    void ExecuteDeviceJobs(int32_t count, DeviceJobFunction function, DeviceJobItem* items, void* userData,
                           JobGroup dependency) override;
    // A recording clone: the binding state, constant buffers, command
    // context and target heaps of its own, everything else the main device's.
    bool IsRecordingClone() const { return m_Main != nullptr; }
    // Prepares a clone (taken from the pool) for recording a task from the
    // main device's current state, with an idle context of the device.
    void CopyStateFrom(D3D12GraphicsDevice& main);
    // The context a clone records into; null while it sits in the pool.
    D3D12CommandContext* GetRecordingContext() const { return m_RecordingContext; }
    // Clones made so far and those idle in the pool (main device).
    size_t GetRecordingCloneCount();
    size_t GetIdleCloneCount();
    // A clone's plans for a program's constant buffers, apart from those the
    // program keeps for the main device.
    D3D12ProgramRecordCache& GetCloneRecordCache(const D3D12GpuProgram* program);
    DeviceBlendState* CreateBlendState(const BlendStateDescription& description) override;
    DeviceDepthState* CreateDepthState(const DepthStateDescription& description) override;
    DeviceStencilState* CreateStencilState(const StencilStateDescription& description) override;
    DeviceRasterState* CreateRasterState(const RasterStateDescription& description) override;

    // Programs, their constants and vertex declarations.
    DeviceProgram* CreateGpuProgram(int32_t kind, const uint8_t* bytes, int32_t size) override;
    void DeleteGpuProgram(DeviceProgram* program) override;
    void SetGpuPrograms(DeviceProgram* const* programs, const void* const* parameters,
                        const uint8_t* const* constantData) override;
    void SetDrawParameterSheet(const DeviceParameterSheet* sheet) override;
    void UploadProgramData(int32_t slot, int32_t size, const uint8_t* bytes) override;
    void RegisterConstantBuffer(int32_t propertyId, int32_t byteSize, int32_t flags) override;
    DeviceVertexDeclaration* GetVertexDeclaration(const VertexChannelLayout& layout) override;

    // Textures.
    D3D12TextureManager& GetTextures() { return *m_Textures; }
    void UploadTexture2D(int32_t textureId, const TextureUploadParameters& parameters, const uint8_t* pixels) override;
    void UploadTexture3D(int32_t textureId, const TextureUploadParameters& parameters, const uint8_t* pixels) override;
    void UploadTexture2DArray(int32_t textureId, const TextureUploadParameters& parameters,
                              const uint8_t* pixels) override;
    void UploadCubemap(int32_t textureId, const uint8_t* pixels, int32_t totalBytes, int32_t faceBytes, int32_t width,
                       int32_t format, int32_t mipCount, uint32_t flags, int32_t colorSpace) override;
    void UploadCubemapArray(int32_t textureId, const uint8_t* pixels, int32_t faceBytes, int32_t faceSize,
                            int32_t cubeCount, int32_t format, int32_t mipCount, int32_t reserved,
                            int32_t colorSpace) override;
    void UpdateTextureRegion(const TextureRegionUpdate& update, const uint8_t* data) override;
    // New pixels for the rectangle at the corner of an uploaded 2D texture's
    // top level, in the format it was uploaded in (another format, or a
    // rectangle larger than the level, is refused with one line).
    void UploadTextureSubImage2D(int32_t textureId, const TextureUploadParameters& parameters,
                                 const uint8_t* pixels) override;
    // The texture's ID3D12Resource, null for an unknown id.
    void* GetNativeTexturePointer(int32_t textureId) override;
    // Debug names on the resources (the names tools such as a frame capture
    // show); nothing for an unknown object or a null name.
    void SetTextureName(int32_t textureId, const char* name) override;
    void SetBufferName(DeviceBuffer* buffer, const char* name) override;
    void SetSurfaceName(RenderSurface* surface, const char* name) override;
    void SetTextureSampler(int32_t textureId, int32_t dimension, int32_t filter, int32_t wrap, int32_t anisotropy,
                           float mipBias, bool hasMipMaps, int32_t colorSpace, int32_t extra) override;
    void DeleteTexture(int32_t textureId) override;
    // Sparse textures: {1, 1} tiles where there are no tiled resources.
    void CreateSparseTexture(int32_t textureId, int32_t width, int32_t height, int32_t format, int32_t mipCount,
                             int32_t colorSpace, int32_t* tileWidth, int32_t* tileHeight) override;
    void UpdateSparseTile(int32_t textureId, int32_t tileX, int32_t tileY, int32_t mip, const uint8_t* data,
                          int32_t byteSize, int32_t rowPitch) override;

    // Render surfaces and the targets they are bound as.
    int32_t GetRenderSurfaceSize(int32_t kind) override;
    RenderSurface* CreateRenderSurfaceProxy(bool color) override;
    void DeleteRenderSurface(RenderSurface* surface) override;
    bool CreateColorSurface(RenderSurface* surface, int32_t format) override;
    bool CreateDepthSurface(RenderSurface* surface, int32_t depthFormat) override;
    void DestroySurfaceResources(RenderSurface* surface) override;
    void ReleaseSurfaceResources(D3D12RenderSurface& surface);
    void SetRenderTargetsDesc(const RenderTargetSetup& setup) override;
    void SetRenderTargets(RenderSurface* color, RenderSurface* depth) override;
    // The targets last set (the back buffer until then, and after it is bound
    // again): what the GUI and the clears size themselves by.
    void GetActiveColorSurface(RenderSurface*& out, int32_t index) override;
    void GetActiveDepthSurface(RenderSurface*& out) override;
    int32_t GetActiveColorSurfaceCount() override;
    // Mipmaps drawn level by level from the one above: of one face (clamped
    // to 0..5), or of every face of a mipmapped surface. Leaving a target
    // with automatic mips generates its mips for the face it was bound at.
    void GenerateMipsForFace(D3D12RenderSurface& surface, int32_t face);
    void GenerateMips(D3D12RenderSurface& surface);
    void GenerateSurfaceMips(RenderSurface* color) override;
    // Draws the source view (its first slice when sourceSlice) over the
    // viewport of the target's mip and face with the built-in blit programs;
    // coordinates {scale u, scale v, offset u, offset v} map the quad onto
    // the source. A source resource is made readable first; around, when
    // given, is recorded before and after the draw. False when nothing drew.
    // With volumeDepth the source is a volume read at that depth (0..1) and
    // the target is the depth slice given of a volume.
    bool DrawBlit(const D3D12SurfaceViews& target, int32_t face, int32_t mip, const int32_t viewport[4],
                  D3D12_CPU_DESCRIPTOR_HANDLE sourceView, ID3D12Resource* sourceResource, bool sourceSlice,
                  const float coordinates[4], const D3D12_RESOURCE_BARRIER* around, int32_t depthSlice = -1,
                  const float* volumeDepth = nullptr);

    // Copies, resolves and read-backs. Rectangles start at the bottom of the
    // bound colour target; a multisampled target is resolved first.
    void CopyTexture(int32_t source, int32_t destination) override;
    void CopyTextureElement(const TextureElementCopy& copy) override;
    void CopyTextureRegion(const TextureRegionCopy& copy) override;
    void ResolveSurface(RenderSurface* destination, RenderSurface* source) override;
    void ResolveColorSurface(RenderSurface* source, RenderSurface* destination) override;
    // The bound depth buffer into the depth surface of a texture of the same
    // size and depth format (the deferred paths' camera depth texture).
    void CopyDepthToTexture(RenderSurface* color, RenderSurface* depth) override;
    // 8-bit RGBA rows, bottom-up; RGBA and BGRA targets only.
    bool ReadPixelsRGBA(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* destination);
    // False (logged) for a rectangle outside the target.
    bool ReadPixelsToImage(const ImageRef& image, int32_t x, int32_t y, int32_t width, int32_t height,
                           int32_t destinationX, int32_t destinationY);
    bool ReadPixels(intptr_t image, intptr_t x, intptr_t y, intptr_t width, intptr_t height) override;
    // The bound colour target's rectangle copied to (0, 0) of the surface
    // (resolved first when multisampled); a rectangle outside either is
    // refused with a log line.
    void GrabIntoSurface(RenderSurface* color, RenderSurface* depth, int32_t x, int32_t y, int32_t width,
                         int32_t height) override;

    // Compute buffers by handle (flag bit 0 raw views, bit 1 a counter);
    // making one again under its handle lets the old resources go after
    // their frame.
    void CreateComputeBuffer(int32_t id, int32_t count, int32_t stride, uint32_t flags);
    const D3D12ComputeBufferRecord* FindComputeBuffer(int32_t id) const;
    int32_t CreateComputeBufferHandle(const ComputeBufferDescription& description) override;
    void SetUpComputeBuffer(int32_t handle, int32_t count, int32_t stride, int32_t type) override;
    int32_t SetComputeBufferBytes(int32_t handle, const void* data, int32_t size) override;
    // Copies min(buffer size, size) bytes; nothing for a null destination,
    // size 0 or an unknown handle.
    int32_t GetComputeBufferBytes(int32_t handle, void* destination, int32_t size) override;
    void SetComputeBufferCounter(int32_t handle, uint32_t value) override;
    // Copies the source's 4-byte counter into the destination at the byte
    // offset; nothing without a counter, a destination or room for 4 bytes.
    void CopyComputeBufferCounter(int32_t source, int32_t destination, uint32_t byteOffset) override;
    void UnbindComputeBuffer(int32_t handle) override;
    // A compute buffer (0 for none) as the draws' unordered-access view at
    // index 0..7.
    void SetRandomWriteTarget(int32_t index, int32_t bufferHandle) override;
    void ReleaseComputeBuffer(int32_t handle) override;
    intptr_t GetComputeBufferNativeHandle(int32_t handle) override;
    // Skinned meshes' bone matrices (D3D12BoneMatrixBuffer).
    DeviceSkinObject* CreateSkinObject() override;
    void DeleteSkinObject(DeviceSkinObject* skin) override;
    void SetSkinBoneMatrices(DeviceSkinObject* skin, const Matrix4x4* matrices, int32_t count) override;
    // Draw arguments read from a compute buffer at the byte offset.
    void DrawProceduralIndirect(int32_t topology, int32_t argumentBuffer, int32_t byteOffset) override;
    // Compute programs (D3D12ComputeProgram), their constant buffers, the
    // resources of the next dispatch and the dispatches (D3D12Compute). A
    // binding whose slot lies past the stage's tables is refused (logged)
    // and the dispatches that follow it do nothing.
    void* CreateComputeProgram(void** result, const uint8_t* bytes, int32_t size) override;
    void DeleteComputeProgram(void* handleBlock) override;
    void CreateComputeConstantBuffers(int32_t count, const int32_t* byteSizes, void** handles) override;
    void DestroyComputeConstantBuffers(int32_t count, void* const* handles) override;
    void UpdateComputeConstantBuffers(int32_t count, void* const* handles, uint32_t dirtyMask, int32_t totalSize,
                                      const uint8_t* data, const int32_t* byteSizes, const int32_t* offsets,
                                      const int32_t* slots) override;
    void SetComputeResources(const ComputeResourceTables& tables) override;
    void DispatchCompute(DeviceComputeProgram* program, int32_t x, int32_t y, int32_t z) override;
    void DispatchComputeIndirect(DeviceComputeProgram* program, int32_t argumentBuffer, int32_t byteOffset) override;
    // The source drawn over the whole colour surface, its rectangle
    // (uMin, vMin)..(uMax, vMax) stretched onto it; false when nothing drew.
    bool BlitTexture(RenderSurface* destination, float uMin, float vMin, float uMax, float vMax,
                     ID3D12Resource* source, D3D12_CPU_DESCRIPTOR_HANDLE sourceView);
    // A skinning pass (D3D12Skinning): the skin buffer holds the vertices'
    // weights and indices; 1, 2 or 4 bones per vertex, any other count is
    // refused with one log line per count and the destination kept.
    void SkinOnGpu(const void* skinBuffer, DeviceBuffer* source, DeviceSkinObject* skin, DeviceBuffer* destination,
                   int32_t vertexCount, int32_t stride, int32_t bonesPerVertex, int32_t channelMask,
                   uint8_t flush) override;

    // Vertex and index buffers.
    DeviceBuffer* CreateIndexBuffer() override;
    DeviceBuffer* CreateVertexBuffer() override;
    void UpdateBuffer(DeviceBuffer* buffer, int32_t mode, int32_t elementValue, int32_t bytes, const void* data,
                      int32_t flags) override;
    void* LockBuffer(DeviceBuffer* buffer, int32_t offset, int32_t length) override;
    void UnlockBuffer(DeviceBuffer* buffer, int32_t writtenSize) override;
    void DeleteBuffer(DeviceBuffer* buffer) override;
    // The device's dynamic geometry (D3D12DynamicGeometry).
    DynamicVertexBuffer* CreateDynamicVertexBuffer() override;
    // Draws views of upload memory or buffers with the bound programs and
    // state: the built-in matrices first, then each range.
    void DrawGeometry(const D3D12GeometryDraw& draw, D3D12VertexDeclaration& declaration);
    // Draws of buffer sets and of procedural geometry. A range's index
    // offset is in bytes of 16-bit indices; an instance count of 0 is 1.
    void DrawBuffers(DeviceBuffer* const* vertexBuffers, int32_t streamCount, const DeviceVertexStream* streams,
                     int32_t rangeCount, const DeviceDrawRange* ranges, const VertexChannelLayout* layout,
                     int32_t flags) override;
    void DrawProcedural(int32_t topology, int32_t vertexCount, int32_t instanceCount) override;
    // Whether the bound state can draw; a draw it refuses is skipped with
    // one warning per distinct reason.
    bool ValidateDraw(int32_t topology);

    D3D12ConstantBufferSet& GetConstantBuffers() { return m_ConstantBuffers; }
    D3D12VertexDeclarationCache& GetVertexDeclarations() { return *m_Declarations; }
    // The program bound at a stage (1 vertex .. 5 domain), null when none.
    const D3D12GpuProgram* GetStageProgram(int stage) const;
    // Each bound program's constant buffers into its stage's binding slots,
    // found in the device's set; a buffer the set lacks leaves its slot empty.
    void ResolveConstantBuffers();
    // The six built-in matrices into the buffers of every bound stage that
    // reads them, each computed once per call.
    void SetBuiltinMatrices();
    // The sheet's values into the constant buffers of every bound program.
    void ApplyPropertySheet(const ParameterSheet& sheet);

private:
    explicit D3D12GraphicsDevice(bool graphicsJobs);
    // A recording clone of main: links to the main device's shared parts and
    // target heaps of its own.
    explicit D3D12GraphicsDevice(D3D12GraphicsDevice& main);
    // Before every batch, on the main device: the copy-queue wait is handed
    // to the worker and what the device recorded so far is submitted, so the
    // batch's lists run after both.
    void PrepareForDeviceJobs();
    // A clone from the pool, or a new one; null (logged) when none can be made.
    D3D12GraphicsDevice* TakeRecordingClone();
    // Where the worker hands a clone back once the GPU work of its lists is
    // queued: its binding state is cleared and it goes back to the pool.
    void ReturnRecordingClone(D3D12GraphicsDevice& clone);
    void DestroyRecordingClones();
    // Applies the program with the compute bindings; false when it cannot dispatch.
    bool ApplyComputeBindings(const D3D12ComputeProgram& program);
    bool Construct();
    void InitBase();
    bool CreateBackBuffer(int32_t width, int32_t height);
    void ReleaseBackBuffer();
    // The extra displays' swap chains and windows.
    void DestroyDisplays();
    // The binding state finds the device's compute buffers (or none).
    void InstallComputeBuffers(bool install);
    // Applies the requested state for a draw of the topology with the
    // declaration's layout (none for procedural geometry); false when the
    // draw must be skipped.
    bool PrepareDraw(int32_t topology, D3D12VertexDeclaration* declaration, bool indexed);
    void CountDraw(int32_t topology, int32_t count, int32_t vertices, uint32_t instances, bool first);
    // The bound colour target's rectangle read into rows pitch bytes apart,
    // in the format they were read in; waits for the GPU.
    bool ReadTargetRows(int32_t x, int32_t y, int32_t width, int32_t height, bool checkBounds,
                        std::vector<uint8_t>& rows, uint32_t& pitch, DXGI_FORMAT& format);

    bool m_GraphicsJobs;
    bool m_WorkerThreaded = false;
    // The shared parts: the main device owns them, its clones link to them.
    D3D12GraphicsDevice* m_Main = nullptr;
    std::unique_ptr<D3D12DeviceCore> m_OwnedCore;
    D3D12DeviceCore* m_Core = nullptr;
    static bool QueryFrameFenceValue(void* device, uint64_t value, bool wait);
    DeviceFences m_Fences{&QueryFrameFenceValue, nullptr, this};
    uint64_t m_LastFenceValue = 0;
    std::unique_ptr<D3D12TextureManager> m_OwnedTextures;
    D3D12TextureManager* m_Textures = nullptr;
    StateObjectCache m_OwnStateObjects;
    StateObjectCache* m_StateObjects = &m_OwnStateObjects;
    ID3D12Resource* m_BackColorResource = nullptr;
    ID3D12Resource* m_BackDepthResource = nullptr;
    D3D12SurfaceViews m_BackColor = {};
    D3D12SurfaceViews m_BackDepth = {};
    D3D12BindingState m_Binding;
    DynamicArray<uint8_t> m_ConstantScratch{kGraphicsDeviceCategory};
    D3D12ConstantBufferSet m_ConstantBuffers;
    D3D12VertexDeclarationCache m_OwnDeclarations;
    D3D12VertexDeclarationCache* m_Declarations = &m_OwnDeclarations;
    // By stage - 1: the bound programs and their parameter sets.
    D3D12GpuProgram* m_StagePrograms[5] = {};
    const DeviceProgramParameters* m_StageParameters[5] = {};
    std::vector<D3D12_CPU_DESCRIPTOR_HANDLE> m_DescriptorCopies;
    const D3D12SurfaceViews* m_CurrentBackColor = &m_BackColor;
    int32_t m_BackBufferWidth = 0;
    int32_t m_BackBufferHeight = 0;
    const D3D12SurfaceViews* m_CurrentBackDepth = &m_BackDepth;
    std::vector<D3D12SwapChain*> m_AdditionalDisplays;
    std::vector<DisplayRecord> m_Displays;
    D3D12ComputeBufferMap m_OwnComputeBuffers;
    D3D12ComputeBufferMap* m_ComputeBuffers = &m_OwnComputeBuffers;
    int32_t m_NextComputeHandle = 1;
    // The window's swap chain; null while the back buffer is off-screen.
    D3D12SwapChain* m_MainSwapChain = nullptr;
    bool m_Published = false;
    uint32_t m_FramesPresented = 0;
    // The surfaces of the colour targets last set, for their automatic mips.
    D3D12RenderSurface* m_BoundColorSurfaces[8] = {};
    // The surfaces of the targets last set; none while the back buffer is.
    RenderSurface* m_ActiveColors[8] = {};
    RenderSurface* m_ActiveDepth = nullptr;
    int32_t m_ActiveColorCount = 0;
    bool m_ActiveTargetsSet = false;

    // A clone's own: the target heaps and barrier list its lists' state
    // application writes while clones record at once, its current context
    // and its programs' constant-buffer plans.
    std::unique_ptr<D3D12DescriptorHeap> m_CloneRenderTargetHeap;
    std::unique_ptr<D3D12DescriptorHeap> m_CloneDepthHeap;
    D3D12DrawResources m_CloneDrawResources;
    D3D12CommandContext* m_RecordingContext = nullptr;
    std::unordered_map<const D3D12GpuProgram*, std::unique_ptr<D3D12ProgramRecordCache>> m_CloneRecordCaches;
    // The main device's clones: every one made, and the idle ones (pushed by
    // the worker, taken on the device's thread).
    std::vector<D3D12GraphicsDevice*> m_AllClones;
    std::mutex m_ClonePoolLock;
    std::vector<D3D12GraphicsDevice*> m_ClonePool;
};

// The one Direct3D 12 device of the process, from construction until its
// destruction releases the process-wide objects; null otherwise.
D3D12GraphicsDevice* GetD3D12GraphicsDevice();

constexpr uint64_t kD3D12InitialFrameFenceValue = 3;
constexpr size_t kD3D12ConstantScratchSize = 16 * 1024;
