#pragma once

#include "gfx/d3d11/D3D11ConstantBuffers.h"
#include "gfx/d3d11/D3D11Copies.h"
#include "gfx/d3d11/D3D11DisplayOutputs.h"
#include "gfx/d3d11/D3D11InputLayouts.h"
#include "gfx/d3d11/D3D11RenderStates.h"
#include "gfx/d3d11/D3D11TextureStore.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/DeviceObjectMaps.h"
#include "gfx/device/DeviceFences.h"
#include "gfx/device/GraphicsDevice.h"
#include "math/Matrix4x4.h"
#include "platform/d3d/D3D11Api.h"

class D3D11StreamOutSkinning;
class ImageRef;
struct RenderSurface;

// The shader stages by index: 0 unused by draws, 1 vertex, 2 pixel,
// 3 geometry, 4 hull, 5 domain.
constexpr int kD3D11StageCount = 6;
constexpr int kD3D11TextureSlots = 32;
constexpr int kD3D11CachedMatrixCount = 6;
// The built-in constant buffers: per draw, built-in matrices (mono and
// stereo), the eye index and its two per-eye values.
constexpr int32_t kD3D11PerDrawBufferSize = 16;
constexpr int32_t kD3D11MatrixBufferSize = 1088;
constexpr int32_t kD3D11EyeIndexBufferSize = 16;
constexpr const char* kD3D11PerDrawBufferName = "BuiltinPerDraw";
constexpr const char* kD3D11MonoMatrixBufferName = "BuiltinMatrices";
constexpr const char* kD3D11StereoMatrixBufferName = "BuiltinMatricesStereo";
constexpr const char* kD3D11EyeIndexBufferName = "BuiltinEyeIndex";
constexpr const char* kD3D11EyeIndexBufferNames[2] = {"BuiltinEyeIndexLeft", "BuiltinEyeIndexRight"};
constexpr int32_t kD3D11MaxFramesInFlight = 4;
constexpr MemoryCategory kD3D11GrowableCategory = MemoryCategory(68);
// Flag of a render-target set-up that binds even when nothing changed.
constexpr int32_t kD3D11ForceTargetBind = 0x10;

// The device layer's object registry of this back end; its objects are made
// by the state Parts of the back end.
class D3D11DeviceObjects final : public DeviceObjectMaps
{
public:
    int32_t CreateObject(const DeviceObjectKey&) override { return -1; }
    void ReleaseObject(int32_t) override {}
};

// The Direct3D 11 back end (device type 2).
class D3D11GraphicsDevice final : public GraphicsDevice
{
public:
    D3D11GraphicsDevice();
    ~D3D11GraphicsDevice() override;

    void ForgetCachedState() override;
    void* GetNativeDeviceObject(int type) override;
    // The native record registered for a texture id, or null.
    void* GetNativeTexture(int32_t textureId) const;

    // The built-in matrix buffers follow the device layer's matrices.
    void SetInvertProjectionMatrix(bool invert) override;
    void SetViewMatrix(const Matrix4x4& matrix) override;
    void SetProjectionMatrix(const Matrix4x4& matrix) override;
    void UpdateViewProjectionMatrix() override;
    void SetStereoMatrix(int32_t eye, int32_t kind, const Matrix4x4& matrix) override;
    void SaveStereoMatrices();
    void RestoreStereoMatrices();
    D3D11ConstantBuffer* GetConstantBuffer(int32_t nameId, int32_t size, const void* initial)
    {
        return m_ConstantBuffers.GetOrCreate(nameId, size, initial);
    }
    void LinkEyeConstantBuffers(int32_t eye0, int32_t eye1, int32_t base, int32_t size)
    {
        m_ConstantBuffers.LinkEyeAlternates(eye0, eye1, base, size);
    }
    const uint8_t* GetMatrixStagingImage(bool stereo) const { return m_MatrixStaging[stereo ? 1 : 0]; }

    // Render state objects (D3D11RenderStates.cpp).
    DeviceBlendState* CreateBlendState(const BlendStateDescription& description) override;
    DeviceDepthState* CreateDepthState(const DepthStateDescription& description) override;
    DeviceStencilState* CreateStencilState(const StencilStateDescription& description) override;
    DeviceRasterState* CreateRasterState(const RasterStateDescription& description) override;
    void SetBlendState(const DeviceBlendState* state) override;
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int32_t reference) override;
    // The reference alone: the next draw binds the same depth-stencil state
    // again with it.
    void SetStencilReference(int32_t reference) override;
    // Render textures of the default kinds: 8-bit RGBA like the back buffer,
    // and half-float RGBA for high range where the feature level renders to it.
    int32_t GetDefaultRenderTextureFormat() override;
    int32_t GetDefaultHDRRenderTextureFormat() override;
    // The extra depth bias, the script's inverted culling, the mirrored
    // winding and the forced cull mode of the device layer.
    void SetDepthBias(float bias, float slope) override;
    void ApplyInvertCulling(bool invert) override;
    void SetMirroredWinding(bool mirrored) override;
    void SetCullMode(int32_t mode) override;
    void SetWireframe(bool wireframe) override;
    bool GetWireframe() override;
    void DisableScissor() override;
    bool IsScissorEnabled() override;
    // Called by the draw path before every draw.
    void ApplyRasterState();
    void ApplyDepthStencilState();
    ID3D11RasterizerState* GetAppliedRasterizerState() const { return m_AppliedRaster; }
    ID3D11DepthStencilState* GetAppliedDepthStencilState() const { return m_AppliedDepthStencil; }
    const D3D11RenderStateObjects& GetRenderStateObjects() const { return m_StateObjects; }

    // Textures (D3D11DeviceTextures.cpp): forwarded to the texture store,
    // uploads after the id is unbound from every stage.
    void UploadTexture2D(int32_t textureId, const TextureUploadParameters& parameters, const uint8_t* pixels) override;
    void UploadTexture3D(int32_t textureId, const TextureUploadParameters& parameters, const uint8_t* pixels) override;
    void UploadTexture2DArray(int32_t textureId, const TextureUploadParameters& parameters,
                              const uint8_t* pixels) override;
    void UploadCubemap(int32_t textureId, const uint8_t* pixels, int32_t totalBytes, int32_t faceBytes, int32_t width,
                       int32_t format, int32_t mipCount, uint32_t flags, int32_t colorSpace) override;
    void UploadCubemapArray(int32_t textureId, const uint8_t* pixels, int32_t faceBytes, int32_t faceSize,
                            int32_t cubeCount, int32_t format, int32_t mipCount, int32_t reserved,
                            int32_t colorSpace) override;
    void DeleteTexture(int32_t textureId) override;
    // Clears, the texture operations that unbind first, outside textures and
    // debug names (D3D11DeviceOperations.cpp). Colour clears go to every
    // colour view of the last bind.
    void Clear(uint32_t flags, const Color& color, float depth, int32_t stencil) override;
    void SetBackBufferSurfaces(RenderSurface* color, RenderSurface* depth) override;
    void SetTextureSampler(int32_t textureId, int32_t dimension, int32_t filter, int32_t wrap, int32_t anisotropy,
                           float mipBias, bool hasMipMaps, int32_t colorSpace, int32_t extra) override;
    void UploadTextureSubImage2D(int32_t textureId, const TextureUploadParameters& parameters,
                                 const uint8_t* pixels) override;
    // A rectangle of a texture's top level in its own format; the bindings stay.
    void UpdateTextureRegion(const TextureRegionUpdate& update, const uint8_t* data) override;
    // A compute buffer (0: none) as a draw's random-write target beside the colours.
    void SetRandomWriteTarget(int32_t index, int32_t bufferHandle) override;
    int32_t GetActiveCubeFace() override;
    void* GetNativeTexturePointer(int32_t textureId) override;
    // An outside shader-resource view becomes the id's texture without a
    // reference of ours; unregistering forgets it, the caller's count unchanged.
    void RegisterExternalTexture(int32_t textureId, void* native, int32_t dimension) override;
    void UnregisterExternalTexture(int32_t textureId) override;
    void CreateSparseTexture(int32_t textureId, int32_t width, int32_t height, int32_t format, int32_t mipCount,
                             int32_t colorSpace, int32_t* tileWidth, int32_t* tileHeight) override;
    void UpdateSparseTile(int32_t textureId, int32_t tileX, int32_t tileY, int32_t mip, const uint8_t* data,
                          int32_t byteSize, int32_t rowPitch) override;
    void SetTextureName(int32_t textureId, const char* name) override;
    void SetBufferName(DeviceBuffer* buffer, const char* name) override;
    void SetSurfaceName(RenderSurface* surface, const char* name) override;
    void SetProgramName(DeviceProgram* program, const char* name) override;
    // GPU skinning by stream output (D3D11StreamOutSkinning.cpp): a skin
    // object is a bone-matrix buffer (none below level 10.0); SkinOnGpu's
    // first argument is the skin-weight buffer, then come the vertex count,
    // the source stride, the bones per vertex, the channel mask and the
    // last-pass flag of a batch.
    DeviceSkinObject* CreateSkinObject() override;
    void DeleteSkinObject(DeviceSkinObject* skin) override;
    void SetSkinBoneMatrices(DeviceSkinObject* skin, const Matrix4x4* matrices, int32_t count) override;
    void SkinOnGpu(const void* skinBuffer, DeviceBuffer* source, DeviceSkinObject* skin, DeviceBuffer* destination,
                   int32_t vertexCount, int32_t stride, int32_t bones, int32_t channelMask, uint8_t lastPass) override;
    // Binds a null view wherever the id is bound.
    void UnbindTextureEverywhere(int32_t textureId);
    // Render surfaces: this back end's records and their objects.
    int32_t GetRenderSurfaceSize(int32_t kind) override;
    RenderSurface* CreateRenderSurfaceProxy(bool color) override;
    void DeleteRenderSurface(RenderSurface* surface) override;
    bool CreateColorSurface(RenderSurface* surface, int32_t format) override;
    bool CreateDepthSurface(RenderSurface* surface, int32_t depthFormat) override;
    void DestroySurfaceResources(RenderSurface* surface) override;

    // Vertex and index buffers (D3D11Buffers.cpp).
    DeviceBuffer* CreateIndexBuffer() override;
    DeviceBuffer* CreateVertexBuffer() override;
    DynamicVertexBuffer* CreateDynamicVertexBuffer() override;
    void UpdateBuffer(DeviceBuffer* buffer, int32_t usage, int32_t offset, int32_t size, const void* bytes,
                      int32_t flags) override;
    void* LockBuffer(DeviceBuffer* buffer, int32_t offset, int32_t size) override;
    void UnlockBuffer(DeviceBuffer* buffer, int32_t writtenSize) override;
    void DeleteBuffer(DeviceBuffer* buffer) override;

    // Programs: their textures go to the texture store; buffers bound by a
    // program's parameters are kept per stage and slot for the draw.
    void SetProgramTextures(int32_t stage, int32_t count, const DeviceTextureBinding* bindings) override;
    // A pass's programs: each stage's shader is bound when it changes and its
    // values written into the constant buffers, which the draw uploads and
    // binds (the stage's list below).
    void SetGpuPrograms(DeviceProgram* const* programs, const void* const* parameters,
                        const uint8_t* const* constantData) override;
    void DeleteGpuProgram(DeviceProgram* program) override;
    // A draw's own values (a renderer's property block): every stage with a
    // program writes those it reads into its constant buffers.
    void SetDrawParameterSheet(const DeviceParameterSheet* sheet) override;
    void ApplyProgramParameters(const ParameterSheet& sheet);
    const DynamicArray<D3D11ConstantBuffer*>& GetStageConstantBuffers(int stage) const
    {
        return m_StageConstantBuffers[stage];
    }
    void SetStageBuffer(int32_t stage, int32_t slot, int32_t bufferId);
    int32_t GetStageBuffer(int32_t stage, int32_t slot) const;
    // Input layouts: the signature of the last vertex program applied and
    // the declaration of each channel layout.
    DeviceVertexDeclaration* GetVertexDeclaration(const VertexChannelLayout& layout) override;
    D3D11InputLayoutCache& GetInputLayoutCache() { return m_InputLayouts; }
    void SetCurrentInputSignature(const D3D11InputSignature* signature) { m_CurrentSignature = signature; }
    const D3D11InputSignature* GetCurrentInputSignature() const { return m_CurrentSignature; }

    // The values the constructor sets, for the Parts that read them.
    int32_t GetEyeSelector() const { return m_EyeSelector; }
    uint32_t GetEyeMask() const { return m_EyeMask; }
    int32_t GetMaxBufferedFrames() const { return m_MaxBufferedFrames; }
    int32_t GetFramesInFlight() const { return m_FramesInFlight; }
    int32_t GetAppliedStencilReference() const { return m_AppliedStencilReference; }
    int32_t GetBoundTexture(int table, int stage, int slot) const { return m_BoundTextures[table & 1][stage][slot]; }
    const Matrix4x4& GetCachedMatrix(int index) const { return m_CachedMatrices[index]; }
    const void* GetStageProgram(int stage) const { return m_StagePrograms[stage]; }
    D3D11ConstantBufferCache& GetConstantBuffers() { return m_ConstantBuffers; }
    D3D11TextureStore& GetTextureStore() { return m_TextureStore; }
    D3D11StreamOutSkinning* GetStreamOutSkinning() { return m_Skinning; }
    RenderSurface* GetBackBufferColorPlaceholder() { return m_BackBufferColor; }
    RenderSurface* GetBackBufferDepthPlaceholder() { return m_BackBufferDepth; }
    // Per draw, mono matrices, stereo matrices, eye index and its two eyes;
    // null when one could not be made.
    D3D11ConstantBuffer* GetBuiltinBuffer(int which) const { return m_BuiltinBuffers[which]; }
    int32_t GetActiveDisplay() const { return m_ActiveDisplay; }

    // Viewports, scissor rectangles and stereo eyes (D3D11Viewports.cpp). The
    // device layer's rectangles count from the bottom; the window's back
    // buffer counts from the top, so rectangles on it are flipped.
    void SetViewport(const RectInt& rect) override;
    void GetViewport(RectInt& out) override;
    void SetScissorRect(const RectInt& rect) override;
    void GetScissorRect(RectInt& out) override;
    void SetStereoRenderingMode(int32_t mode) override;
    void SuspendStereo() override;
    void ResumeStereo() override;
    // The eye's viewport; re-applied at once while an eye mode is on.
    void SetEyeViewport(int32_t eye, const RectInt& rect);
    void SetStereoViewport(int32_t eye, const RectInt& rect) override { SetEyeViewport(eye, rect); }
    // Both eyes' scissor rectangles (not flipped).
    void SetScissorRectPair(const RectInt& first, const RectInt& second) override;
    void SetStereoEyeMask(uint32_t mask) override;
    // Makes the other eye current with its viewport, scissor and per-eye
    // constant buffers; used between the passes of a draw.
    void NextEye();
    const RectInt& GetWorkingViewport() const { return m_WorkingViewport; }
    const RectInt& GetEyeScissorRect(int32_t eye) const { return m_EyeScissorRects[eye & 1]; }
    // Render targets: a pending sRGB-write change first, then the binding.
    void SetRenderTargets(RenderSurface* color, RenderSurface* depth) override;
    void SetRenderTargetsDesc(const RenderTargetSetup& targets) override;
    void GetActiveColorSurface(RenderSurface*& out, int32_t index) override;
    void GetActiveDepthSurface(RenderSurface*& out) override;
    int32_t GetActiveColorSurfaceCount() override;
    // The sRGB conversion of colour writes: stored, applied before the next
    // draw or target binding.
    void SetSRGBWrite(bool value) override { m_SRGBWriteRequested = value; }
    bool GetSRGBWrite() override { return m_SRGBWriteRequested; }
    void ApplySRGBWrite();

    // Draw submission (D3D11Draw.cpp).
    void BeforeDraw();
    void DrawBuffers(DeviceBuffer* const* vertexBuffers, int32_t streamCount, const DeviceVertexStream* streams,
                     int32_t rangeCount, const DeviceDrawRange* ranges, const VertexChannelLayout* layout,
                     int32_t flags) override;
    void DrawProcedural(int32_t kind, int32_t vertexCount, int32_t instanceCount) override;
    void DrawProceduralIndirect(int32_t kind, int32_t argumentBuffer, int32_t byteOffset) override;
    void DrawIndexedProcedural(int32_t kind, DeviceBuffer* indexBuffer, int32_t indexCount, int32_t instanceCount,
                               int32_t firstIndex);
    void DrawIndexedProceduralIndirect(int32_t kind, DeviceBuffer* indexBuffer, int32_t argumentBuffer,
                                       int32_t byteOffset);
    // The device's step after a procedural draw that reached the context.
    void AfterDraw();
    bool HasProgramOnStage(int32_t stage) const
    {
        return stage > 0 && stage < kD3D11StageCount && m_StagePrograms[stage] != nullptr;
    }
    void UnbindAllTextures();
    // State setters the draws and the stream-output skinning share.
    void SetInputLayoutIfChanged(ID3D11InputLayout* layout);
    bool SetTopologyForKind(int32_t kind);
    void BindIndexBuffer16(DeviceBuffer* indexBuffer);

    // Presentation and frame pacing (D3D11Present.cpp).
    void BeginFrame() override;
    void EndFrame() override;
    void Present(uint32_t flags) override;
    // Copies the engine's colour surfaces into the swap chain with the blit
    // pass given (none skips the copies), then presents.
    void BlitAndPresentFrame(const uint32_t* passBinding);
    void PresentFrame();
    void SetMaxBufferedFrames(int32_t count) override { m_MaxBufferedFrames = count; }
    void FlushCommands() override;
    // Fences as event queries, asked on the immediate context's thread only.
    int32_t InsertFence() override;
    void WaitForFence(int32_t fence) override;
    void PollFences() override;
    int32_t GetFrameIndex() const { return m_FrameIndex; }
    int32_t GetPendingFrameQueryCount() const { return int32_t(m_FrameQueries.size()); }
    void ReleaseFrameQueries();
    // After a present: an event query per frame, waiting while more than the
    // maximum buffered frames are queued.
    void RunFrameLimiter();
    void SetCurrentDisplay(int32_t display) override { SetActiveDisplay(display); }
    void SetActiveDisplay(int32_t display);
    bool OpenDisplay(int32_t display) override;
    DynamicArray<D3D11DisplayOutput>& GetDisplayOutputs() { return m_DisplayOutputs; }
    const DynamicArray<D3D11DisplayOutput>& GetDisplayOutputs() const { return m_DisplayOutputs; }

    // Copies, resolves and read-backs (D3D11Copies.cpp). Read rectangles
    // count from the bottom of the bound colour target and must lie inside it.
    void CopyRenderSurfaceContents(RenderSurface* source, RenderSurface* destination);
    void ResolveColorSurface(RenderSurface* color, RenderSurface* resolve) override;
    void CopyTexture(int32_t source, int32_t destination) override;
    void CopyTextureElement(const TextureElementCopy& copy) override;
    void CopyTextureRegion(const TextureRegionCopy& copy) override;
    void CopyDepthToTexture(RenderSurface* color, RenderSurface* destination) override;
    void GenerateSurfaceMips(RenderSurface* color) override;
    void GrabIntoSurface(RenderSurface* color, RenderSurface* depth, int32_t x, int32_t y, int32_t width,
                         int32_t height) override;
    // 8-bit RGBA rows, bottom row first; RGBA and BGRA targets only.
    bool ReadPixelsRGBA(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* destination);
    bool ReadPixelsToImage(const ImageRef& image, int32_t x, int32_t y, int32_t width, int32_t height,
                           int32_t destinationX, int32_t destinationY);
    bool ReadPixels(intptr_t image, intptr_t x, intptr_t y, intptr_t width, intptr_t height) override;
    // A count above the buffer's size is refused.
    int32_t GetComputeBufferBytes(int32_t handle, void* destination, int32_t size) override;
    D3D11TempTexture* GetTempTexture(int32_t width, int32_t height, int32_t format, bool srgb);
    const D3D11TempTextureCache& GetTempTextures() const { return m_TempTextures; }

    // Compute programs, buffers and dispatch (D3D11Compute.cpp).
    ID3D11ComputeShader* CreateComputeShader(const void* bytecode, size_t size);
    void* CreateComputeProgram(void** result, const uint8_t* bytes, int32_t size) override;
    void DeleteComputeProgram(void* handleBlock) override;
    void CreateComputeConstantBuffers(int32_t count, const int32_t* byteSizes, void** handles) override;
    void DestroyComputeConstantBuffers(int32_t count, void* const* handles) override;
    void UpdateComputeConstantBuffers(int32_t count, void* const* handles, uint32_t dirtyMask, int32_t totalSize,
                                      const uint8_t* data, const int32_t* byteSizes, const int32_t* offsets,
                                      const int32_t* slots) override;
    void CreateComputeBuffer(int32_t id, int32_t count, int32_t stride, uint32_t flags);
    int32_t CreateComputeBufferHandle(const ComputeBufferDescription& description) override;
    void SetUpComputeBuffer(int32_t handle, int32_t count, int32_t stride, int32_t type) override;
    // A count above the buffer's size is refused.
    int32_t SetComputeBufferBytes(int32_t handle, const void* data, int32_t size) override;
    void SetComputeBufferCounter(int32_t handle, uint32_t value) override;
    void CopyComputeBufferCounter(int32_t source, int32_t destination, uint32_t byteOffset) override;
    void ReleaseComputeBuffer(int32_t handle) override;
    void ReleaseAllComputeBuffers();
    ID3D11Buffer* GetNativeBuffer(int32_t handle) const;
    intptr_t GetComputeBufferNativeHandle(int32_t handle) override;
    // Too many random-write views or a slot past the stage's own refuses the
    // whole binding, and dispatches do nothing until a binding is accepted.
    void SetComputeResources(const ComputeResourceTables& tables) override;
    void Dispatch(ID3D11ComputeShader* shader, int32_t x, int32_t y, int32_t z);
    void DispatchIndirect(ID3D11ComputeShader* shader, int32_t argumentBuffer, int32_t byteOffset);
    void DispatchCompute(DeviceComputeProgram* program, int32_t x, int32_t y, int32_t z) override;
    void DispatchComputeIndirect(DeviceComputeProgram* program, int32_t argumentBuffer, int32_t byteOffset) override;
    bool AreComputeResourcesValid() const { return m_ComputeResourcesValid; }

    // The tables ForgetCachedState clears, for comparison with a plain clear.
    static constexpr size_t kTextureTableBytes = sizeof(int32_t) * 2 * kD3D11StageCount * kD3D11TextureSlots;

private:
    void CreateBuiltinConstantBuffers();
    // Copies the vectors into the staging image (mono or stereo) and the
    // matching built-in buffer, which is marked only when they differ.
    void WriteMatrixImage(bool stereo, int32_t offset, const void* source, int32_t vectors);
    void ReleaseRenderStateObjects();
    void ApplyStereoMode(int32_t mode);
    // Sets a rectangle on the context: the flip height, the viewport and the scissor.
    bool GetFlipHeight(int32_t& height);
    void SendViewport(const RectInt& rect);
    void SendScissorRect(const RectInt& rect);
    void EnableScissor();
    void DrawRanges(DeviceBuffer* indexBuffer, const DeviceDrawRange* ranges, int32_t rangeCount, bool doubled);
    // The prelude of the procedural draws: false when the draw stops there.
    bool BeginProceduralDraw(int32_t kind, DeviceBuffer* indexBuffer, bool indexed, bool indirect);
    // The same for the indirect forms, then their argument buffer (null stops the draw).
    ID3D11Buffer* BeginIndirectDraw(int32_t kind, DeviceBuffer* indexBuffer, bool indexed, int32_t argumentBuffer,
                                    int32_t byteOffset);
    template <class Issue> void RunEyePasses(Issue&& issue);
    void WriteBuiltinMatrices();
    void WaitForOldestFrameQuery();
    void ForgetAppliedDepthStencil()
    {
        m_AppliedDepthStencil = nullptr;
        m_DepthStencilApplied = false;
    }

    D3D11ConstantBufferCache m_ConstantBuffers;
    D3D11InputLayoutCache m_InputLayouts;
    const D3D11InputSignature* m_CurrentSignature = nullptr;
    static constexpr int kStageBufferSlots = 16;
    int32_t m_StageBuffers[kD3D11StageCount][kStageBufferSlots];
    DynamicArray<D3D11ConstantBuffer*> m_StageConstantBuffers[kD3D11StageCount] = {
        DynamicArray<D3D11ConstantBuffer*>(kGraphicsDeviceCategory), DynamicArray<D3D11ConstantBuffer*>(kGraphicsDeviceCategory),
        DynamicArray<D3D11ConstantBuffer*>(kGraphicsDeviceCategory), DynamicArray<D3D11ConstantBuffer*>(kGraphicsDeviceCategory),
        DynamicArray<D3D11ConstantBuffer*>(kGraphicsDeviceCategory), DynamicArray<D3D11ConstantBuffer*>(kGraphicsDeviceCategory)};
    D3D11DeviceObjects m_Objects;
    D3D11TextureStore m_TextureStore;
    D3D11StreamOutSkinning* m_Skinning = nullptr;
    RenderSurface* m_BackBufferColor = nullptr;
    RenderSurface* m_BackBufferDepth = nullptr;

    // Built-in buffers: per draw, mono matrices, stereo matrices, eye index,
    // eye 0, eye 1.
    D3D11ConstantBuffer* m_BuiltinBuffers[6] = {};
    int32_t m_EyeSelector = 2;
    uint32_t m_EyeMask = 3;
    // The mono and stereo matrix images as last written, and the saved stereo one.
    alignas(16) uint8_t m_MatrixStaging[2][kD3D11MatrixBufferSize] = {};
    alignas(16) uint8_t m_SavedStereoImage[kD3D11MatrixBufferSize] = {};
    bool m_StereoImageSaved = false;

    // Render state.
    D3D11RenderStateObjects m_StateObjects;
    const D3D11BlendEntry* m_CurrentBlend = nullptr;
    const RasterStateDescription* m_CurrentRaster = nullptr;
    const DepthStateDescription* m_CurrentDepth = nullptr;
    const StencilStateDescription* m_CurrentStencil = nullptr;
    ID3D11BlendState* m_AppliedBlend = nullptr;
    ID3D11RasterizerState* m_AppliedRaster = nullptr;
    ID3D11DepthStencilState* m_AppliedDepthStencil = nullptr;
    // Null is a real depth-stencil state (the default), so whether one is
    // applied is kept apart.
    bool m_DepthStencilApplied = false;
    int32_t m_StencilReference = 0;
    int32_t m_AppliedStencilReference = -1;
    float m_ExtraDepthBias = 0.0f;
    float m_ExtraSlopeBias = 0.0f;
    bool m_InvertCulling = false;
    bool m_FlipWinding = false;
    int32_t m_ForcedCullMode = -1;
    bool m_Wireframe = false;
    bool m_ScissorEnabled = false;
    bool m_SRGBWriteRequested = false;
    bool m_SRGBWriteApplied = false;

    // Draw path.
    const void* m_VertexDeclaration = nullptr;
    ID3D11InputLayout* m_InputLayout = nullptr;
    int32_t m_Topology = -1;
    const void* m_StagePrograms[kD3D11StageCount] = {};
    const void* m_StageParameters[kD3D11StageCount] = {};
    int32_t m_BoundTextures[2][kD3D11StageCount][kD3D11TextureSlots];
    Matrix4x4 m_CachedMatrices[kD3D11CachedMatrixCount];

    ID3D11DeviceChild* m_StageShaders[kD3D11StageCount] = {};
    // Where the bound programs want the built-in matrices, resolved when
    // the programs change: matrix, buffer and byte offset of each.
    struct BuiltinWrite
    {
        int32_t matrix;
        int32_t offset;
        D3D11ConstantBuffer* buffer;
    };
    void ResolveBuiltinWrites();
    BuiltinWrite m_BuiltinWrites[kD3D11StageCount * kD3D11CachedMatrixCount] = {};
    int32_t m_BuiltinWriteCount = 0;
    uint32_t m_WantedMatrices = 0;
    // The declaration the last draw's layout resolved to.
    const VertexChannelLayout* m_LastLayout = nullptr;
    D3D11VertexDeclaration* m_LastDeclaration = nullptr;

    // Viewports and scissor rectangles as requested, the viewport after the
    // flip, and the eyes' scissor rectangles.
    RectInt m_RequestedViewport = {};
    RectInt m_WorkingViewport = {};
    RectInt m_RequestedScissor = {};
    RectInt m_EyeScissorRects[2] = {};

    // Frame pacing.
    int32_t m_MaxBufferedFrames = 2;
    int32_t m_FramesInFlight = 1;
    int32_t m_FrameIndex = 0;
    DynamicArray<ID3D11Query*> m_FrameQueries{kD3D11GrowableCategory};
    static bool QueryFenceEvent(void* device, uint64_t query, bool wait);
    static void ReleaseFenceEvent(void* device, uint64_t query);
    DeviceFences m_Fences{&QueryFenceEvent, &ReleaseFenceEvent, this};

    int32_t m_ActiveDisplay = -1;
    DynamicArray<D3D11DisplayOutput> m_DisplayOutputs{kD3D11GrowableCategory};

    // Copies and compute.
    ID3D11Texture2D* ResolveForRead(ID3D11Texture2D* bound, const D3D11_TEXTURE2D_DESC& desc, bool srgb);
    void AvoidTargetConflict(ID3D11Resource* resource);
    void FinishDispatch(ID3D11DeviceContext* context);
    // The drawn copy of a rectangle of the view over the bound viewport with
    // the built-in blit programs (made on first use), the default blend, no
    // depth writes and no culling; the states stay selected.
    void BlitTexturedQuad(float left, float bottom, float right, float top, ID3D11ShaderResourceView* view);
    bool MakeBlitPrograms();
    void ReleaseBlitPrograms();
    DeviceProgram* m_BlitPrograms[2] = {};
    bool m_BlitProgramsFailed = false;
    D3D11TempTextureCache m_TempTextures;
    int32_t m_NextComputeBufferId = 1;
    bool m_ComputeResourcesValid = true;
    bool m_ComputeBindingLogged = false;
    bool m_CountCopyLogged = false;
};

// Makes the API device, fills the format table and the capabilities, then
// the device object; null (after one log line) when Direct3D 11 cannot start.
GraphicsDevice* CreateD3D11GraphicsDevice();
// Builds the device object in a block of the device category (alignment 16)
// once the API device exists; a null block, a failed allocation, shuts the API
// down and answers null.
GraphicsDevice* ConstructD3D11GraphicsDevice(void* memory);
// Points the render-target binding at the device, which unbinds the targets'
// texture ids from the stages) and lets go of it again.
void InstallD3D11TargetHooks(D3D11GraphicsDevice& device);
void RemoveD3D11TargetHooks();
// Offers device type 2 to the device selection; a start-up record runs it.
void InstallD3D11DeviceCreators();
