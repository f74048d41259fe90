#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/device/DeviceObjectMaps.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/DeviceFences.h"
#include "gfx/device/GraphicsDevice.h"
#include "math/Rect.h"
#include "gfx/d3d9/D3D9Buffers.h"
#include "gfx/d3d9/D3D9Programs.h"
#include "gfx/d3d9/D3D9RenderStates.h"
#include "gfx/d3d9/D3D9Textures.h"
#include "platform/d3d/D3D9Api.h"

class ImageRef;
class ParameterSheet;

// A render surface of this back end: the device layer's record with the
// Direct3D surface behind it (null when the target has no colour or no
// depth) and its format.
struct D3D9RenderSurface : RenderSurface
{
    // Both hold a reference of their own when set: the render-target or
    // depth texture (an IDirect3DTexture9 or IDirect3DCubeTexture9), and the
    // IDirect3DSurface9 to bind (level 0 of the texture, or a plain surface;
    // a cube texture has none, its face is taken at bind time).
    void* texture;
    void* surface;
    D3DFORMAT format;
    // The render-texture format of a colour record, the depth kind (0 none,
    // 1 16-bit, 2 24-bit with stencil) of a depth record.
    int32_t engineFormat;
};

// Record flags this back end reads.
constexpr uint32_t kD3D9SurfaceHasMips = 0x02;
constexpr uint32_t kD3D9SurfaceSRGB = 0x04;
constexpr uint32_t kD3D9SurfaceDepth16 = 0x08;
constexpr uint32_t kD3D9SurfaceNoColour = 0x40;
constexpr uint32_t kD3D9SurfaceAutoMips = 0x80;
// The binding flag that binds even an unchanged request.
constexpr int32_t kD3D9ForceTargetBind = 0x10;
// The point size that makes the driver resolve depth into the bound texture.
constexpr DWORD kD3D9RESZResolveCode = 0x7FA05000;

// What is bound for rendering, as the engine asked for it: the back-buffer
// placeholders stay placeholders here.
struct D3D9TargetBinding
{
    int32_t colourCount = 0;
    RenderSurface* colours[kMaxRenderTargets] = {};
    RenderSurface* depth = nullptr;
    int32_t mip = 0;
    int32_t face = -1;
};

// An extra display: a popup window over a further monitor with an
// additional swap chain of the device, and render-surface records around the
// swap chain's back buffer and a depth surface of its size.
struct D3D9DisplayRecord
{
    // The display number once open, 0 while closed.
    int32_t index;
    int32_t width;
    int32_t height;
    void* window;
    // IDirect3DSwapChain9, one reference.
    void* swapChain;
    D3DPRESENT_PARAMETERS presentParams;
    D3D9RenderSurface* colour;
    RenderSurface* depth;
};

// The last value sent to Direct3D of each cached state, so that a setter
// sends only changes; -1 (the cull mode: the largest int) is unset, so the
// next setter always sends.
struct D3D9StateBlock
{
    RectInt viewport;
    // The viewport as last sent, after flipping.
    RectInt sentViewport;
    RectInt scissor;
    int32_t depthWrite;
    int32_t depthFunction;
    int32_t alphaToCoverage;
    int32_t sourceBlend, destinationBlend, sourceBlendAlpha, destinationBlendAlpha;
    int32_t blendOperation, blendOperationAlpha;
    int32_t cullIndex;
    int32_t d3dCullMode;
    int32_t userCullFlip;
    int32_t wireframe;
    int32_t scissorEnabled;
    int32_t srgbWriteRequested, srgbWriteApplied, srgbWriteForbidden;
    int32_t stencil[8];
    int32_t stencilReference;
    int32_t alphaBlend;
    int32_t separateAlpha;
    float depthBias, slopeBias;
    int32_t colorMask;
    void* vertexShader;
    void* pixelShader;
    // 32 pixel samplers, then 4 vertex samplers.
    intptr_t textures[36];
    bool lost;
    const void* blendState;
    const void* depthState;
    const void* stencilState;
    const void* rasterState;
};

// The depth-bias value an unset cache holds: no real bias is this large.
constexpr float kD3D9UnsetDepthBias = -1.0e30f;
// The frame query of an event poll: 1 ms apart, dropped after 1000 polls.
constexpr int kD3D9FrameQueryPollLimit = 1000;

class D3D9DeviceObjects final : public DeviceObjectMaps
{
public:
    int32_t CreateObject(const DeviceObjectKey&) override { return -1; }
    void ReleaseObject(int32_t) override {}
};

// The Direct3D 9 back end (device type 1): the device object, its state block
// and the frame cycle. The IDirect3DDevice9 comes from the process-wide
// Direct3D 9 state; without one the setters only remember their values.
class D3D9GraphicsDevice final : public GraphicsDevice
{
public:
    D3D9GraphicsDevice();
    ~D3D9GraphicsDevice() override;

    void ForgetCachedState() override;

    // State objects and the fixed toggles that feed the same render states.
    DeviceBlendState* CreateBlendState(const BlendStateDescription& description) override;
    DeviceDepthState* CreateDepthState(const DepthStateDescription& description) override;
    DeviceStencilState* CreateStencilState(const StencilStateDescription& description) override;
    DeviceRasterState* CreateRasterState(const RasterStateDescription& description) override;
    void SetBlendState(const DeviceBlendState* state) override;
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int32_t reference) override;
    void SetStencilReference(int32_t reference) override;
    // Offsets added to every raster state's biases.
    void SetDepthBias(float bias, float slope) override;
    void ApplyInvertCulling(bool invert) override;
    // The flipped-winding flag of mirrored transforms.
    void SetMirroredWinding(bool mirrored) override;
    // A cull index that wins over the raster state's; -1 for none.
    void SetCullMode(int32_t mode) override;
    // Always sends the fill mode.
    void SetWireframe(bool wireframe) override;
    bool GetWireframe() override;
    void SetInvertProjectionMatrix(bool invert) override;
    // An odd number of the three flip flags is set.
    bool IsCullingFlipped() const;

    // Buffers, vertex declarations and drawing.
    DeviceBuffer* CreateIndexBuffer() override;
    DeviceBuffer* CreateVertexBuffer() override;
    DynamicVertexBuffer* CreateDynamicVertexBuffer() override;
    // Same size and mode only copies; otherwise the Direct3D buffer is made
    // anew from the mode's usage and pool.
    void UpdateBuffer(DeviceBuffer* buffer, int32_t usage, int32_t value, int32_t size, const void* bytes,
                      int32_t flags) override;
    // A size of 0 locks the rest of the buffer; null (logged) without one.
    void* LockBuffer(DeviceBuffer* buffer, int32_t offset, int32_t size) override;
    void UnlockBuffer(DeviceBuffer* buffer, int32_t writtenSize) override;
    void DeleteBuffer(DeviceBuffer* buffer) override;
    // One declaration per distinct layout, kept for the device's life.
    DeviceVertexDeclaration* GetVertexDeclaration(const VertexChannelLayout& layout) override;
    // Binds the streams, the index buffer and the declaration and draws each
    // range; nothing when a buffer has no Direct3D buffer.
    void DrawBuffers(DeviceBuffer* const* vertexBuffers, int32_t streamCount, const DeviceVertexStream* streams,
                     int32_t rangeCount, const DeviceDrawRange* ranges, const VertexChannelLayout* layout,
                     int32_t flags) override;
    D3D9VertexDeclaration* CreateD3D9VertexDeclaration(const VertexChannelLayout& layout);

    // Extra displays.
    // Opens a popup window and a swap chain on monitor n (not the main
    // window's); false, leaving nothing behind, when that cannot be done.
    bool OpenDisplay(int32_t display) override;
    void SetCurrentDisplay(int32_t display) override { SetActiveDisplay(display); }
    // The display override becomes n, and an open display is bound with its
    // viewport; false for a display without a window.
    bool SetActiveDisplay(int32_t display);
    // Presents every open display, then binds the main back buffer again.
    void PresentExtraDisplays();
    // Around a reset: the swap chains and their records go, then come back
    // for the same windows.
    void ReleaseDisplaySwapChains();
    void RecreateDisplaySwapChains();
    void DestroyDisplays();
    // Binds the device's own back-buffer records.
    void BindD3D9BackBuffer();

    // Programs and constants.
    void SetGpuPrograms(DeviceProgram* const* programs, const void* const* parameters,
                        const uint8_t* const* constantData) override;
    void SetGlobalParameterSheet(const DeviceParameterSheet* sheet) override;
    void SetDrawParameterSheet(const DeviceParameterSheet* sheet) override;
    void DeleteGpuProgram(DeviceProgram* program) override;
    // Re-applies a sheet to the programs the last program bind remembered.
    void ApplyProgramParameters(const ParameterSheet& sheet);
    // Writes the built-in matrices the bound programs read, then sends the
    // vertex and the pixel constants.
    void BeforeDraw();
    // Whether a shader is bound for stage 1 (vertex) or 2 (pixel).
    bool HasProgramOnStage(int32_t stage) const;
    D3D9ConstantCache& GetVertexConstantCache() { return m_VertexConstants; }
    D3D9ConstantCache& GetPixelConstantCache() { return m_PixelConstants; }
    DeviceProgram* GetStageProgram(int32_t stage) const
    {
        return stage >= 0 && stage < kDeviceProgramStageCount ? m_StagePrograms[stage] : nullptr;
    }

    // Textures and sampling.
    void UploadTexture2D(int32_t textureId, const TextureUploadParameters& parameters, const uint8_t* pixels) override;
    void UploadCubemap(int32_t textureId, const uint8_t* pixels, int32_t totalBytes, int32_t faceBytes, int32_t width,
                       int32_t format, int32_t mipCount, uint32_t flags, int32_t colorSpace) override;
    // Nothing without volume-texture support.
    void UploadTexture3D(int32_t textureId, const TextureUploadParameters& parameters, const uint8_t* pixels) override;
    void UpdateTextureRegion(const TextureRegionUpdate& update, const uint8_t* data) override;
    // New pixels for the rectangle at the corner of an uploaded 2D texture's
    // top level, in the format it was uploaded in (another format is refused
    // with one line).
    void UploadTextureSubImage2D(int32_t textureId, const TextureUploadParameters& parameters,
                                 const uint8_t* pixels) override;
    void DeleteTexture(int32_t textureId) override;
    void SetTextureSampler(int32_t textureId, int32_t dimension, int32_t filter, int32_t wrap, int32_t anisotropy,
                           float mipBias, bool hasMipMaps, int32_t colorSpace, int32_t extra) override;
    void SetProgramTextures(int32_t programKind, int32_t count, const DeviceTextureBinding* bindings) override;
    void CopyTexture(int32_t source, int32_t destination) override;
    void CopyTextureElement(const TextureElementCopy& copy) override;
    // Copies the region between the two levels (rows of locked managed
    // levels, or a stretch between default-pool targets).
    void CopyTextureRegion(const TextureRegionCopy& copy) override;
    void RegisterExternalTexture(int32_t textureId, void* native, int32_t dimension) override;
    void UnregisterExternalTexture(int32_t textureId) override;
    void* GetNativeTexturePointer(int32_t textureId) override;

    // One 2D texture with its levels from `data`; a dimension other than 2
    // only logs.
    void UploadTexture2DLevels(int32_t textureId, int32_t dimension, const uint8_t* data, int32_t width,
                               int32_t height, TextureFormat format, int32_t mipCount, int32_t uploadMode,
                               int32_t colourSpace);
    // The record of an id (null when it has none), made when absent by the
    // registration.
    D3D9NativeTexture* GetD3D9NativeTexture(int32_t textureId) const;
    D3D9NativeTexture* RegisterD3D9NativeTexture(int32_t textureId, void* texture);
    // Gives the record back and drops the id, leaving the Direct3D texture
    // to whoever owns it.
    void ForgetNativeTexture(int32_t textureId);
    // Makes an outside Direct3D texture the contents of the id.
    void SetD3D9NativeTexture(int32_t textureId, void* texture);
    void* GetD3D9TextureForId(int32_t textureId) const;
    // Checks that the two textures' levels agree (each difference logged).
    bool CompareTextureLevels(int32_t sourceId, int32_t sourceMip, int32_t destinationId, int32_t destinationMip);
    // The region copy's validation alone: the comparison's answer.
    bool CheckTextureCopy(const TextureRegionCopy& copy);
    // Copies what CopyTextureRegion copies; false when no path applies.
    bool CopyTextureRegionContents(const TextureRegionCopy& copy);
    const D3D9NativeTexturePool& GetTexturePool() const { return m_TexturePool; }

    // Render surfaces and targets.
    int32_t GetRenderSurfaceSize(int32_t kind) override;
    bool CreateColorSurface(RenderSurface* surface, int32_t format) override;
    bool CreateDepthSurface(RenderSurface* surface, int32_t depthFormat) override;
    void DestroySurfaceResources(RenderSurface* surface) override;
    void SetRenderTargets(RenderSurface* color, RenderSurface* depth) override;
    void SetRenderTargetsDesc(const RenderTargetSetup& targets) override;
    int32_t GetActiveColorSurfaceCount() override;
    // sRGB writes as the engine asks for them; they reach Direct3D only
    // while a bound target takes them.
    void SetSRGBWrite(bool value) override;
    bool GetSRGBWrite() override { return m_State.srgbWriteRequested == 1; }
    int32_t GetActiveMipLevel() override;
    int32_t GetActiveCubeFace() override;
    void SetBackBufferSurfaces(RenderSurface* color, RenderSurface* depth) override;
    void ResolveColorSurface(RenderSurface* color, RenderSurface* resolve) override;
    void CopyDepthToTexture(RenderSurface* color, RenderSurface* depth) override;
    bool ReadPixels(intptr_t image, intptr_t x, intptr_t y, intptr_t width, intptr_t height) override;
    void GrabIntoSurface(RenderSurface* color, RenderSurface* depth, int32_t x, int32_t y, int32_t width,
                         int32_t height) override;

    // Makes the record's Direct3D objects for its render-texture format (or
    // depth kind); false, logged, when Direct3D refuses.
    bool CreateColourSurfaceObjects(D3D9RenderSurface& record);
    bool CreateDepthSurfaceObjects(D3D9RenderSurface& record);
    // Releases the record's objects; a bound record is replaced by the back
    // buffer first.
    void DestroyRenderSurfaceObjects(D3D9RenderSurface& record);
    // Binds colour and depth targets; false when the request equals what is
    // bound (unless forced). Face -1 is no face; others are clamped to 0..5.
    bool BindRenderTargets(int32_t count, RenderSurface* const* colours, RenderSurface* depth, int32_t mip,
                           int32_t face, bool force);
    int32_t GetBoundColourCount() const { return m_Targets.colourCount; }
    RenderSurface* GetBoundColourTarget(int32_t index) const;
    RenderSurface* GetBoundDepthTarget() const { return m_Targets.depth; }
    bool BoundTargetHasColour() const
    {
        // Before anything is bound the device draws into its back buffer; a
        // cube render texture has no surface of its own, only its faces.
        const D3D9RenderSurface* colour = m_Targets.colourCount > 0 ? Resolve(m_Targets.colours[0]) : m_CurrentColour;
        return colour && (colour->surface || colour->texture) && !(colour->flags & kD3D9SurfaceNoColour);
    }
    // The placeholders handed out as the device's back-buffer surfaces, and
    // the real records behind them (null while there are none).
    D3D9RenderSurface* GetCanonicalBackBufferColour() const { return m_PlaceholderColour; }
    D3D9RenderSurface* GetCanonicalBackBufferDepth() const { return m_PlaceholderDepth; }
    D3D9RenderSurface* GetCurrentBackBufferColour() const { return m_CurrentColour; }
    D3D9RenderSurface* GetCurrentBackBufferDepth() const { return m_CurrentDepth; }
    // Gives the placeholders the sizes of the current records.
    void SyncBackBufferPlaceholders();
    // A placeholder reads as the current record of its kind.
    void CopyRenderSurfaceDesc(RenderSurface& out, const RenderSurface& record);
    // One reference more on the record's texture and surface.
    void AddRefRenderSurface(RenderSurface* record);
    // Copies one colour surface into another of the same size and format;
    // false, logged per mismatch, when they do not agree.
    bool CopyRenderSurfaceContents(RenderSurface* source, RenderSurface* destination);
    // Copies the rectangle (y from the bottom) of colour target 0 into level
    // 0 of the texture.
    void GrabIntoTexture(int32_t textureId, int32_t x, int32_t y, int32_t width, int32_t height);
    // Reads the rectangle (y from the bottom) of colour target 0, rows bottom
    // up, as RGBA bytes or into an image at a destination corner.
    bool ReadPixelsRGBA(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* out);
    bool ReadPixelsToImage(const ImageRef& image, int32_t x, int32_t y, int32_t width, int32_t height,
                           int32_t destinationX, int32_t destinationY);
    // The vendor depth resolve into the depth texture of the id.
    void ResolveDepthRESZ(int32_t textureId);
    // Takes the texture off every sampler it is bound to.
    void UnbindTextureEverywhere(int32_t textureId);
    // Binds of targets that are not the window's, counted while statistics
    // are on.
    int64_t GetRenderTargetChanges() const { return m_RenderTargetChanges; }

    void Clear(uint32_t flags, const Color& color, float depth, int32_t stencil) override;
    void SetViewport(const RectInt& rect) override;
    void GetViewport(RectInt& out) override;
    void SetScissorRect(const RectInt& rect) override;
    void DisableScissor() override;
    bool IsScissorEnabled() override;
    void GetScissorRect(RectInt& out) override;
    void BeginFrame() override;
    void EndFrame() override;
    void Present(uint32_t flags) override;
    // Fences as event queries, asked on the device's thread only.
    int32_t InsertFence() override;
    void WaitForFence(int32_t fence) override;
    void PollFences() override;
    void SetMaxBufferedFrames(int32_t count) override;
    void GetActiveColorSurface(RenderSurface*& out, int32_t index) override;
    void GetActiveDepthSurface(RenderSurface*& out) override;
    void* GetNativeDeviceObject(int type) override;
    // False while the device is lost.
    bool IsReadyToRender() override;
    // One try at bringing a lost device back: lets go of what a reset needs
    // released, resets when the runtime allows it and forgets the cached
    // state; true once the device is usable again.
    bool TestDeviceReady() override;
    // Lets go of everything a reset of the device needs released: the holders
    // of device data hear of it first.
    void ResetDevice() override;

    // Presents the frame: the extra displays, then the device, then the
    // frame-latency limit; a lost device presents nothing.
    void PresentFrame();
    // The targets bound for rendering (the back-buffer records when null).
    void BindD3D9Surfaces(D3D9RenderSurface* color, D3D9RenderSurface* depth);
    // The display whose monitor height governs viewport flipping; 0 for none.
    void SetDisplayOverride(int32_t display) { m_DisplayOverride = display; }

    bool IsLost() const { return m_State.lost; }
    void SetLost(bool lost) { m_State.lost = lost; }
    bool IsInScene() const { return m_InScene; }
    int32_t GetMaxBufferedFrames() const { return m_MaxBufferedFrames; }
    uint32_t GetPendingFrameQueryCount() const { return m_FrameQueries.size(); }
    const D3D9StateBlock& GetStateBlock() const { return m_State; }
    const DynamicArray<D3D9DisplayRecord>& GetDisplays() const { return m_Displays; }
    // What the engine renders into: the swap chain's colour surface, or the
    // intermediate colour target when the render size is not the window's.
    D3D9RenderSurface* GetBackBufferColor() { return &m_BackBufferColour; }
    D3D9RenderSurface* GetBackBufferDepth() { return &m_BackBufferDepth; }
    // The swap chain's colour surface while an intermediate target is used.
    D3D9RenderSurface* GetWindowBackBuffer() { return &m_WindowBackBuffer; }
    // The single-sample copy of a multisampled intermediate target.
    D3D9RenderSurface* GetResolveColour() { return &m_ResolveColour; }
    // Copies the intermediate target into the output rectangle of the
    // window's back buffer: resolved first (point) when multisampled, then
    // stretched (linear). Nothing unless both surfaces exist.
    void PresentIntermediateTarget(const RectInt& output);

private:
    void ResetD3D9StateBlock();
    // Records the bound targets in the device's active pair (what clears and
    // viewports look at).
    void SetActiveSurfaces(D3D9RenderSurface* colour, D3D9RenderSurface* depth);
    // The real record behind a placeholder; any other record itself.
    D3D9RenderSurface* Resolve(RenderSurface* record) const
    {
        if (record && record == m_PlaceholderColour)
            return m_CurrentColour;
        if (record && record == m_PlaceholderDepth)
            return m_CurrentDepth;
        return static_cast<D3D9RenderSurface*>(record);
    }
    // The full blend bind, sending what differs from the caches.
    __attribute__((noinline)) void ApplyBlendValues(const D3D9BlendState& state, DWORD wantedMask);
    // Colour target 0's surface (a reference of its own) and its description.
    IDirect3DSurface9* GetColourTarget0(D3DSURFACE_DESC& desc);
    // Locks the read-back rectangle in a system-memory copy of target 0; the
    // caller unlocks and releases what it is handed.
    IDirect3DSurface9* LockReadback(int32_t x, int32_t y, int32_t width, int32_t height, D3DLOCKED_RECT& locked,
                                    D3DFORMAT& format);
    void ApplySRGBWriteForTargets();
    // Rewrites the front and back entries of the cull table for the flip
    // flags and sends the cull mode of the current index when it changed.
    void UpdateCullTable();
    // Sends the stencil faces of the state block, exchanged when culling is
    // flipped.
    void ApplyStencilFaces();
    void SendCullMode(int32_t cullIndex);
    void SendAlphaToCoverage(bool on);
    // Sends an operation the hardware can do; false (nothing sent or cached)
    // for one it cannot.
    bool IsBlendOperationAllowed(DWORD operation) const;
    // Binds the id's texture and its sampler settings to a pixel or vertex
    // unit; false (null bound) without a record.
    bool ApplyTextureToSampler(int32_t unit, bool vertex, int32_t textureId);
    void ApplyParameterSheet(const DeviceParameterSheet* sheet);
    void ReleaseVertexDeclarations();
    bool CreateDisplaySwapChain(D3D9DisplayRecord& record, int32_t display);
    void ReleaseDisplaySwapChain(D3D9DisplayRecord& record);
    // Forgets every unit's remembered binding of the id without unbinding.
    void ForgetTextureBindings(int32_t textureId);
    void LimitFramesInFlight();
    void WaitForOldestFrameQuery();
    void ReleaseFrameQueries();
    // The height a rectangle is flipped within, and whether it is flipped.
    bool FlipHeight(int32_t& height);

    D3D9StateBlock m_State = {};
    D3D9DeviceObjects m_Objects;
    bool m_InScene = false;
    float m_DepthBiasOffset = 0.0f;
    float m_SlopeBiasOffset = 0.0f;
    int32_t m_MaxBufferedFrames = 2;
    int32_t m_DisplayOverride = 0;
    DynamicArray<IDirect3DQuery9*> m_FrameQueries;
    static bool QueryFenceEvent(void* device, uint64_t query, bool wait);
    static void ReleaseFenceEvent(void* device, uint64_t query);
    DeviceFences m_Fences{&QueryFenceEvent, &ReleaseFenceEvent, this};
    DynamicArray<D3D9DisplayRecord> m_Displays;
    D3D9RenderSurface m_BackBufferColour = {};
    D3D9RenderSurface m_BackBufferDepth = {};
    D3D9RenderSurface m_WindowBackBuffer = {};
    D3D9RenderSurface m_ResolveColour = {};
    D3D9RenderSurface* m_ActiveColor = nullptr;
    D3D9RenderSurface* m_ActiveDepth = nullptr;
    // What the last sent viewport was flipped for: an unchanged rectangle on
    // the same target goes no further.
    const D3D9RenderSurface* m_ViewportTarget = nullptr;
    int32_t m_ViewportTargetHeight = -1;
    int32_t m_ViewportOverride = -1;
    D3D9TargetBinding m_Targets;
    D3D9RenderStateObjects m_StateObjects;
    D3D9NativeTexturePool m_TexturePool;
    D3D9ConstantCache m_VertexConstants;
    D3D9ConstantCache m_PixelConstants;
    D3D9GpuProgram* m_StagePrograms[kDeviceProgramStageCount] = {};
    const DeviceProgramParameters* m_StageParameters[kDeviceProgramStageCount] = {};
    BuiltinProgramParameterBlock m_EmptyBuiltins;
    const BuiltinProgramParameterBlock* m_VertexBuiltins = &m_EmptyBuiltins;
    const BuiltinProgramParameterBlock* m_PixelBuiltins = &m_EmptyBuiltins;
    DynamicArray<uint8_t> m_ScratchParameters{MemoryCategory(68)};
    std::map<D3D9StateKey<sizeof(VertexChannelLayout)>, D3D9VertexDeclaration*> m_Declarations;
    // By engine cull index: off, front, back.
    DWORD m_CullTable[3] = {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW};
    int32_t m_ForcedCullMode = -1;
    bool m_FlipWinding = false;
    bool m_InvertCullingFlag = false;
    bool m_WireframeFlag = false;
    // The blend values of the last bind that left the caches equal to them.
    D3D9BlendValues m_LastBlend = {};
    bool m_LastBlendValid = false;
    D3D9RenderSurface* m_PlaceholderColour = nullptr;
    D3D9RenderSurface* m_PlaceholderDepth = nullptr;
    D3D9RenderSurface* m_CurrentColour = nullptr;
    D3D9RenderSurface* m_CurrentDepth = nullptr;
    int64_t m_RenderTargetChanges = 0;
};

// The Direct3D references of the four back-buffer records are released (the
// records keep their sizes).
void ReleaseD3D9BackBufferSurfaces(D3D9GraphicsDevice& device);
// Takes the swap chain's colour surface, makes the depth surface that goes
// with it and binds both; false (logged) without a colour surface.
bool AcquireD3D9BackBufferSurfaces(D3D9GraphicsDevice& device);
// Resets the device with the stored presentation parameters, plug-ins told
// before and after; false when the reset failed or found the device lost
// (then marked lost).
bool ResetD3D9Device(D3D9GraphicsDevice& device);
// Asks the runtime whether the device can be reset and resets it when so;
// true once the device is usable.
bool RecoverD3D9Device(D3D9GraphicsDevice& device);

// Applies a screen mode: picks the swap chain's formats, interval and
// multisampling, creates the device the first time and resets it after, and
// takes the back buffer again unless the device was lost. The outputs are
// the bytes per pixel of colour, display and depth and the sample count.
bool D3D9SetScreenParameters(D3D9GraphicsDevice& device, void* window, int32_t width, int32_t height,
                             int32_t renderWidth, int32_t renderHeight, int32_t refreshRate, bool fullScreen,
                             int32_t vSyncCount, int32_t sampleRequest, int32_t& colourBytes, int32_t& displayBytes,
                             int32_t& depthBytes, int32_t& sampleCount);

// The adapter description text of a frame-analysis proxy adapter.
constexpr const char* kD3D9MarkerAdapterText = "Frame Analysis";

// The creation entry (device type 1): starts Direct3D 9, fills the
// capabilities and makes the device for the main window at its size. Null
// when any step fails (without the runtime, on every Linux machine, the
// start-up already does); the device layer then tries its next type.
GraphicsDevice* CreateD3D9GraphicsDevice(bool useReferenceDevice = false);

// Where the device finds the window it presents into; the shell, which owns
// the window, fills it at start-up. Without a source the window is null.
void SetD3D9DeviceWindowSource(void* (*source)());
void* GetD3D9DeviceWindow();
// Where the intermediate target goes in the window's back buffer (the
// screen's letterbox); the shell fills it. Without a source, or when it
// answers false, the whole back buffer.
void SetD3D9OutputRectSource(bool (*source)(RectInt& output));
RectInt GetD3D9OutputRect(const D3D9RenderSurface& windowBackBuffer);

// The device object that exists (null when none does): the screen's mode
// changes reach it through this, whatever device the threads hold.
D3D9GraphicsDevice* GetD3D9GraphicsDeviceObject();

// The window class of the extra displays' popup windows (the program's own,
// which the shell registers).
void SetD3D9DisplayWindowClass(const char* name);
const char* GetD3D9DisplayWindowClass();

// Offers type 1 through the device creators table.
void InstallD3D9DeviceCreators();
