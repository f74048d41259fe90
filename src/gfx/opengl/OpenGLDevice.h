#pragma once

#include "gfx/device/DeviceFences.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/opengl/GLApi.h"
#include "gfx/opengl/GLBlitter.h"
#include "gfx/opengl/GLContextRegistry.h"
#include "gfx/opengl/GLSkinning.h"
#include "gfx/opengl/GLStateCache.h"
#include "gfx/shaders/DeviceProgramParameters.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

struct GLWindowContext;
class GLFramebufferManager;
class GLDeviceBuffer;
class GLBuffer;
class GLSLProgram;
class ParameterSheet;
class ImageRef;
struct GLTextureRecord;
struct GLRenderSurface;
struct GLVertexLayout;
struct ValueParameter;

// Counters of the frame statistics that draws add to.
constexpr int kGLStatsDrawCalls = kStatsDrawCalls;
constexpr int kGLStatsBatches = kStatsBatches;
constexpr int kGLStatsPrimitives = kStatsPrimitives;
constexpr int kGLStatsTriangles = kStatsTriangles;
constexpr int kGLStatsVertices = kStatsVertices;

// One vertex stream of a draw: its buffer, the distance between vertices and
// where the first vertex starts.
struct GLDrawStream
{
    DeviceBuffer* buffer;
    int32_t stride;
    uint32_t offset;
};

constexpr int kGLBarrierKinds = 13;
// The barrier bits that a dispatch or draw may wait for, restored after every issue.
constexpr uint32_t kGLRelevantBarrierBits = 0x3C2F;

// Conversion kinds of an upload whose format GL lacks.
constexpr int32_t kGLUploadAsIs = 0;
constexpr int32_t kGLUploadDecode = 1;
constexpr int32_t kGLUploadConvert = 2;

// The format an upload of the texture format actually sends, for the level,
// channel-order mode and supported-format table; `conversion` says how the
// pixels get there.
int32_t ChooseGLUploadFormat(int32_t format, int32_t level, int32_t channelOrderMode, const bool* supported,
                             int32_t& conversion);

// One texture made partially resident: its page size and shape.
struct GLSparseTexture
{
    int32_t textureId;
    int32_t pageWidth;
    int32_t pageHeight;
    int32_t width;
    int32_t height;
    int32_t format;
    int32_t mipCount;
};

// The random-write slots a draw or dispatch binds.
constexpr int32_t kGLRandomWriteSlots = 8;

// A compute buffer of a device-layer handle.
struct GLComputeBufferRecord
{
    GLBuffer* buffer = nullptr;
    int32_t count = 0;
    int32_t stride = 0;
    uint32_t flags = 0;
    uint32_t writeStamp[2] = {};
    GLBuffer* counterBuffer = nullptr;
    int32_t counterBinding = -1;
    int32_t counterOffset = -1;
    int32_t counterSlot = -1;
    uint32_t counterCopyStamp[2] = {};
};

// One value of a compute program that lies outside its uniform blocks, with
// where its bytes wait in the program's store until the next dispatch.
struct GLComputeValue
{
    ValueParameter parameter;
    uint32_t offset;
    uint32_t byteSize;
    bool dirty;
};

// A named binding of a compute program: a texture or image unit, a storage
// buffer binding, or a uniform block with its size and member count.
struct GLComputeBinding
{
    int32_t nameId;
    int32_t binding;
    int32_t byteSize;
    int32_t memberCount;
};

// A linked compute program and what reflection found in it.
struct GLComputeProgram
{
    GLuint program = 0;
    bool described = false;
    DynamicArray<GLComputeValue> values{kGraphicsDeviceCategory};
    DynamicArray<uint8_t> valueBytes{kGraphicsDeviceCategory};
    DynamicArray<GLComputeBinding> constantBuffers{kGraphicsDeviceCategory};
    DynamicArray<GLComputeBinding> textures{kGraphicsDeviceCategory};
    DynamicArray<GLComputeBinding> images{kGraphicsDeviceCategory};
    DynamicArray<GLComputeBinding> buffers{kGraphicsDeviceCategory};
    int32_t workGroupSize[3] = {0, 0, 0};
};

// One secondary display output (one per monitor).
struct DisplayOutput
{
    bool active = false;
    int32_t width = 0;
    int32_t height = 0;
    GLWindowContext* context = nullptr;
};

// The graphics device over OpenGL: the master context, the GL API object
// with its state cache and the registry of per-context objects.
class OpenGLDevice : public GraphicsDevice, public GLBlitDevice
{
public:
    OpenGLDevice();
    ~OpenGLDevice() override;

    // Makes the master context at the level (or the closest the driver
    // grants) and readies the API; false when no usable context results.
    bool Initialize(int32_t level);
    // Another context became current: re-binds the per-context state.
    void MakeWindowCurrent(GLWindowContext* context);

    GLApi& GetApi() override { return m_Api; }
    GLContextRegistry& GetContextRegistry() { return m_Registry; }
    GLStateCache& GetStateCache() { return m_Cache; }
    bool IsInitialized() const { return m_Ready; }

    // Surfaces whose mips are generated again after a context switch.
    void AddRenderSurfaceToRestore(RenderSurface* surface);
    // Generates the listed surfaces' mips and empties the list (at a context
    // switch and whenever the render target changes).
    void GenerateRestoredSurfaceMips();
    void RemoveRenderSurfaceToRestore(RenderSurface* surface);
    const std::vector<RenderSurface*>& GetSurfacesToRestore() const { return m_Restore; }

    // State objects.
    DeviceBlendState* CreateBlendState(const BlendStateDescription& description) override;
    DeviceDepthState* CreateDepthState(const DepthStateDescription& description) override;
    DeviceStencilState* CreateStencilState(const StencilStateDescription& description) override;
    DeviceRasterState* CreateRasterState(const RasterStateDescription& description) override;
    void SetBlendState(const DeviceBlendState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int32_t reference) override;
    void SetStencilReference(int32_t reference) override;
    // Kept by the base and applied as the polygon mode at once.
    void SetWireframe(bool wireframe) override;
    void SetRasterState(const DeviceRasterState* state) override;
    void ForgetCachedState() override;
    // Derived records (none: from the current one).
    const BlendStateGL* WithColorWriteMask(const BlendStateGL* record, uint8_t mask);
    const RasterStateGL* WithDepthBias(const RasterStateGL* record, float bias, float slope);
    const RasterStateGL* WithCullMode(const RasterStateGL* record, int32_t mode);
    void SetForcedCullMode(int32_t mode);
    void SetGlobalDepthBias(float bias, float slope);
    // Clears with the write masks the clear needs, which stay current after.
    void ClearWithStateOverrides(bool color, bool depth, bool stencil, const float rgba[4], float depthValue,
                                 int32_t stencilValue);

    // The per-frame vertex and index ring over the device's own buffers; its
    // chunks are drawn with the chunk's vertex layout.
    DynamicVertexBuffer* CreateDynamicVertexBuffer() override;

    // Frames.
    void BeginFrame() override;
    void EndFrame() override;
    void Present(uint32_t flags) override;
    // GL fence syncs, asked on this device's context thread only.
    int32_t InsertFence() override;
    void WaitForFence(int32_t fence) override;
    void PollFences() override;
    bool IsReadyToRender() override;
    void ResetAfterContextLoss();
    void FinishRendering() override;
    void FinishAndWait() override;
    void FlushCommands() override;
    bool ReacquireCurrentContext();
    void AcquireThreadOwnership() override;
    void ReleaseThreadOwnership() override;
    bool IsInsideFrame() const { return m_InFrame; }

    // Viewport, scissor, winding and matrices.
    void SetViewport(const RectInt& rect) override;
    void GetViewport(RectInt& out) override;
    void SetScissorRect(const RectInt& rect) override;
    void DisableScissor() override;
    bool IsScissorEnabled() override { return m_ScissorOn; }
    void GetScissorRect(RectInt& out) override { out = m_Scissor; }
    // Depth writes and test off, no stencil, no blending, no culling or bias,
    // through the interned records so that the cache stays right.
    void SetBlitStates(const GLBlitter& blitter) override;
    void SetMirroredWinding(bool mirrored) override;
    void ApplyInvertCulling(bool invert) override;
    void SetRandomWriteTarget(int32_t index, int32_t bufferHandle) override;
    void SetInvertWinding(bool invert);
    void SetTargetFlipWinding(bool flip);
    void SetWorldMatrix(const Matrix4x4& matrix) override;
    void SetViewMatrix(const Matrix4x4& matrix) override;
    void SetProjectionMatrix(const Matrix4x4& matrix) override;
    int32_t GetFeatureLevel() const;

    // Targets, clears and pixels.
    void SetRenderTargetsDesc(const RenderTargetSetup& targets) override;
    void SetRenderTargets(RenderSurface* color, RenderSurface* depth) override;
    void Clear(uint32_t flags, const Color& color, float depth, int32_t stencil) override;
    bool ReadPixelsRGBA8(int32_t x, int32_t y, int32_t width, int32_t height, void* destination);
    void SelectStereoDrawBuffer(bool rightEye);
    int32_t GetDefaultRenderTextureFormat() override;
    int32_t GetDefaultHDRRenderTextureFormat() override;
    void ApplySRGBWrite();
    // The framebuffer's sRGB conversion follows the request at once: the
    // draws that come next write into sRGB targets through it.
    void SetSRGBWrite(bool on) override
    {
        m_SrgbRequested = on;
        ApplySRGBWrite();
    }
    bool GetSRGBWrite() override { return m_SrgbRequested; }
    // The framebuffer converts to sRGB: the context can switch it and it is asked for.
    bool IsSRGBWriteActive();
    // The colour surfaces of the target that the next draw binds.
    int32_t GetPendingColorCount();
    // Point sizes from the programs, where polygon modes exist.
    void SwitchCapability7(bool on);
    void FlushTargetAndCheckErrors();
    void CheckErrorsAndForgetState();
    // Native code draws with GL between these: our pending target is bound and
    // our errors read before it, and its errors read and our cached state
    // forgotten after it.
    void* BeginExternalCommands() override;
    void* EndExternalCommands() override;
    // Whether the driver's debug output reports into the error checks of the
    // contexts this device has made current.
    bool IsDebugOutputOn() const { return !m_DebugOutputContexts.empty(); }

    // Memory barriers.
    void NoteBarrierUse(uint32_t stampLow, uint32_t stampHigh, int32_t kind);
    void BarrierNow(uint32_t stampLow, uint32_t stampHigh, int32_t kind);
    void IssuePendingBarriers();
    void SetRelevantBarrierBits(uint32_t bits) { m_RelevantBarrierBits = bits; }
    uint32_t GetPendingBarrierBits() const { return m_PendingBarrierBits; }
    uint32_t GetRelevantBarrierBits() const { return m_RelevantBarrierBits; }
    uint64_t GetBarrierCounter() const { return (uint64_t(m_CounterHigh) << 32) | m_CounterLow; }

    // Programs and their values.
    void SetProgram(GLSLProgram* program);
    GLSLProgram* GetCurrentProgram() const { return m_Program; }
    // A pass's programs in the flattened form: one GLSL program (the vertex
    // stage's, which holds every stage) and its packed values.
    // GLSL programs find their own parameters and vertex inputs: they come
    // back in the output, for the variant to pack its values by.
    DeviceProgram* CreateProgram(int32_t programType, const uint8_t* code, int32_t size,
                                 ProgramCreateOutput& output) override;
    void SetGpuPrograms(DeviceProgram* const* programs, const void* const* parameters,
                        const uint8_t* const* constantData) override;
    void DeleteGpuProgram(DeviceProgram* program) override;
    // Whether the built GLSL program has the stage of the slot (1 vertex to
    // 5 domain): 1 or 0, and 0 without a program.
    uint8_t GetProgramStageFlag(const GLSLProgram* program, int32_t index) const;
    // The GL label of a GLSL program, for debuggers.
    void SetProgramDebugName(DeviceProgram* program, const char* text);
    void SetProgramName(DeviceProgram* program, const char* name) override { SetProgramDebugName(program, name); }
    void RegisterConstantBuffer(int32_t propertyId, int32_t byteSize, int32_t flags) override;
    // Packs the current program's values from the sheet and uploads them.
    void ApplyProgramValues(const ParameterSheet& values);
    // A draw's own values (a renderer's property block) laid over the pass's:
    // they hold until the next sheet or the next programs; a null or empty
    // sheet puts the pass's values back.
    void SetDrawParameterSheet(const DeviceParameterSheet* sheet) override;
    // One uniform straight from data; the parameter says its type and size.
    void SetUniformDirect(const void* data, GLint location, const ValueParameter& parameter, uint32_t byteSize);
    // The storage buffer of a compute-buffer handle at a binding (with its
    // counter); compute buffers come with the compute operations, so until
    // a handle has a buffer nothing is bound.
    void SetComputeBuffer(int32_t handle, int32_t binding, int32_t counterBinding, int32_t counterOffset,
                          bool markUsed, bool markWritten);
    void SetProgramTextures(int32_t programKind, int32_t count, const DeviceTextureBinding* bindings) override;

    // Vertex and index buffers.
    DeviceBuffer* CreateIndexBuffer() override;
    DeviceBuffer* CreateVertexBuffer() override;
    void UpdateBuffer(DeviceBuffer* buffer, int32_t usage, int32_t offset, int32_t size, const void* bytes,
                      int32_t flags) override;
    void* LockBuffer(DeviceBuffer* buffer, int32_t offset, int32_t size) override;
    void UnlockBuffer(DeviceBuffer* buffer, int32_t writtenSize) override;
    void DeleteBuffer(DeviceBuffer* buffer) override;
    GLuint GetNativeBuffer(const DeviceBuffer* buffer) const;
    // Null when the allocation gives nothing; freed with DeleteVertexLayout.
    GLVertexLayout* CreateVertexLayout(const VertexChannelLayout& channels);
    void DeleteVertexLayout(GLVertexLayout* layout);

    // The declaration of a channel layout: the device's own copy of it, one
    // per distinct layout, kept while the device lives.
    DeviceVertexDeclaration* GetVertexDeclaration(const VertexChannelLayout& layout) override;

    // Draws. A draw range's first index is a byte offset into the index
    // buffer (its producer fills it so); DrawIndexed takes an index count
    // and turns it into bytes of 16-bit indices.
    void DrawBuffers(DeviceBuffer* const* vertexBuffers, int32_t streamCount, const DeviceVertexStream* streams,
                     int32_t rangeCount, const DeviceDrawRange* ranges, const VertexChannelLayout* layout,
                     int32_t flags) override;
    void DrawBuffers(GLDeviceBuffer* indexBuffer, const GLDrawStream* streams, int32_t streamCount,
                     const DeviceDrawRange* ranges, int32_t rangeCount, const VertexChannelLayout* layout,
                     uint32_t channelMask);
    void DrawIndexed(int32_t topology, GLDeviceBuffer* indexBuffer, int32_t indexCount, int32_t instanceCount,
                     int32_t firstIndex);
    void DrawIndirect(int32_t topology, GLuint argumentBuffer, uint32_t offset);
    void DrawIndexedIndirect(int32_t topology, GLDeviceBuffer* indexBuffer, GLuint argumentBuffer, uint32_t offset);
    // Draws without vertex arrays: the programs make the geometry from the
    // vertex and instance numbers. The indirect form's buffer is a compute
    // buffer handle; an unknown handle draws nothing.
    void DrawProcedural(int32_t topology, int32_t vertexCount, int32_t instanceCount) override;
    void DrawProceduralIndirect(int32_t topology, int32_t argumentBuffer, int32_t byteOffset) override;
    // The before-draw step: pending target, built-in matrices, constant
    // buffers and, with compute, the barriers.
    virtual void PrepareBuiltinMatrices();
    // Points the attributes of the mask's channels at their streams; answers
    // the enabled attributes.
    uint32_t SetUpVertexArrays(uint32_t channelMask, const VertexChannelLayout& layout, const GLDrawStream* streams,
                               int32_t baseVertex, int32_t streamCount, uint32_t largestVertexCount);
    void DisableAllVertexArrays();
    void SetVertexAttribute(int32_t index, int32_t format, GLuint buffer, int32_t dimension, GLsizei stride,
                            uintptr_t offset, uint32_t& enabled);

    // Texture records, uploads, copies and labels.
    GLTextureRecord* GetOrCreateTextureRecord(int32_t textureId);
    void RemoveTextureRecord(int32_t textureId);
    int32_t ChooseUploadFormat(int32_t format, int32_t& conversion) const;
    // Uploads every level (and face or layer) of the data; answers the bytes sent.
    // Depth is the slice count of 3D textures, the layer count of arrays and the
    // cube count of cube arrays.
    int32_t UploadTexture(int32_t textureId, int32_t dimension, int32_t format, const uint8_t* data, int32_t width,
                          int32_t height, int32_t depth, int32_t mipCount, uint32_t uploadFlags, bool srgb);
    void SetTextureParams(int32_t textureId, int32_t dimension, int32_t filter, int32_t wrap, int32_t anisotropy,
                          float mipBias, bool hasMips, int32_t compareMode);
    void SetExternalTexture(int32_t textureId, GLuint name, int32_t dimension);
    void SetTextures(int32_t count, const DeviceTextureBinding* bindings);
    void CopyTextureMip(int32_t source, int32_t sourceElement, int32_t sourceMip, int32_t destination,
                        int32_t destinationElement, int32_t destinationMip);
    void GenerateMips(int32_t textureId);
    GLuint GetNativeTexture(int32_t textureId) const;
    void SetBufferName(GLuint buffer, const char* name);

    void SetTextureSampler(int32_t textureId, int32_t dimension, int32_t filter, int32_t wrap, int32_t anisotropy,
                           float mipBias, bool hasMipMaps, int32_t colorSpace, int32_t extra) override;
    void UploadTexture2D(int32_t textureId, const TextureUploadParameters& parameters, const uint8_t* pixels) override;
    void UploadTextureSubImage2D(int32_t textureId, const TextureUploadParameters& parameters,
                                 const uint8_t* pixels) override;
    void UploadTexture3D(int32_t textureId, const TextureUploadParameters& parameters, const uint8_t* pixels) override;
    void UploadTexture2DArray(int32_t textureId, const TextureUploadParameters& parameters,
                              const uint8_t* pixels) override;
    void UploadCubemap(int32_t textureId, const uint8_t* pixels, int32_t totalBytes, int32_t faceBytes, int32_t width,
                       int32_t format, int32_t mipCount, uint32_t flags, int32_t colorSpace) override;
    void UploadCubemapArray(int32_t textureId, const uint8_t* pixels, int32_t faceBytes, int32_t faceSize,
                            int32_t cubeCount, int32_t format, int32_t mipCount, int32_t reserved,
                            int32_t colorSpace) override;
    void DeleteTexture(int32_t textureId) override;
    void CopyTexture(int32_t source, int32_t destination) override;
    void CopyTextureElement(const TextureElementCopy& copy) override;
    void CopyTextureRegion(const TextureRegionCopy& copy) override;
    void UpdateTextureRegion(const TextureRegionUpdate& update, const uint8_t* data) override;
    void* GetNativeTexturePointer(int32_t textureId) override;
    void RegisterExternalTexture(int32_t textureId, void* native, int32_t dimension) override;
    void UnregisterExternalTexture(int32_t textureId) override;
    void SetTextureName(int32_t textureId, const char* name) override;

    // Sparse textures. Creation answers the page size, {1, 1} on failure.
    void CreateSparseTexture(int32_t textureId, int32_t width, int32_t height, int32_t format, int32_t mipCount,
                             int32_t& pageWidth, int32_t& pageHeight);
    void UpdateSparseTextureTile(int32_t textureId, int32_t tileX, int32_t tileY, int32_t mip, const uint8_t* data);
    void ForgetSparseTexture(int32_t textureId);
    void ClearSparseTextures() { m_Sparse.clear(); }
    const GLSparseTexture* FindSparseTexture(int32_t textureId) const;
    void CreateSparseTexture(int32_t textureId, int32_t width, int32_t height, int32_t format, int32_t mipCount,
                             int32_t colorSpace, int32_t* tileWidth, int32_t* tileHeight) override;
    void UpdateSparseTile(int32_t textureId, int32_t tileX, int32_t tileY, int32_t mip, const uint8_t* data,
                          int32_t byteSize, int32_t rowPitch) override;

    // Render surfaces.
    int32_t GetRenderSurfaceSize(int32_t kind) override;
    bool CreateColorSurface(RenderSurface* surface, int32_t format) override;
    bool CreateDepthSurface(RenderSurface* surface, int32_t depthFormat) override;
    void DestroySurfaceResources(RenderSurface* surface) override;
    // The adopted copy shares the original's images, so it counts as one more holder.
    RenderSurface* AdoptExternalSurface(int32_t textureId, RenderSurface* external) override;
    void DestroySurface(RenderSurface* surface);
    void AliasSurface(RenderSurface* surface, int32_t newTextureId);
    void ResolveColorSurface(RenderSurface* source, RenderSurface* destination) override;
    void ResolveDepthSurface(RenderSurface* surface);
    // Blits the bound target's depth into the depth surface (same size and format).
    void CopyDepthToTexture(RenderSurface* color, RenderSurface* depth) override;
    void GrabIntoTexture(RenderSurface* texture, int32_t x, int32_t y, int32_t width, int32_t height);
    // False for an image format that cannot be read into, or a region that
    // does not lie inside the image.
    bool ReadPixels(const ImageRef& image, int32_t x, int32_t y, int32_t width, int32_t height,
                    int32_t destinationX, int32_t destinationY);
    bool ReadPixels(intptr_t image, intptr_t x, intptr_t y, intptr_t width, intptr_t height) override;
    void GrabIntoSurface(RenderSurface* color, RenderSurface* depth, int32_t x, int32_t y, int32_t width,
                         int32_t height) override;
    void GetActiveColorSurface(RenderSurface*& out, int32_t index) override;
    void GetActiveDepthSurface(RenderSurface*& out) override;
    void SetBackBufferSurfaces(RenderSurface* color, RenderSurface* depth) override;
    void DiscardSurfaceContents(RenderSurface* surface);
    void DiscardSurface(RenderSurface* surface, int32_t value) override;
    void GenerateSurfaceMips(RenderSurface* color) override;
    void SetSurfaceName(RenderSurface* surface, const char* name) override;

    // Compute.
    GLComputeProgram* CreateComputeProgram(const char* source);
    void DestroyComputeProgram(GLComputeProgram*& program);
    void SetRandomWriteTargetTexture(int32_t slot, int32_t textureId);
    void SetRandomWriteTargetBuffer(int32_t slot, int32_t handle);
    void DispatchCompute(GLComputeProgram* program, int32_t x, int32_t y, int32_t z);
    void DispatchComputeIndirect(GLComputeProgram* program, int32_t handle, uint32_t offset);
    void CreateComputeBuffer(int32_t handle, int32_t count, int32_t stride, uint32_t flags);
    void DestroyComputeBuffer(int32_t handle);
    void SetComputeBufferData(int32_t handle, const void* data, int32_t size);
    void GetComputeBufferData(int32_t handle, void* out, int32_t size);
    void SetComputeBufferCounterValue(int32_t handle, uint32_t value);
    void CopyComputeBufferCount(int32_t source, int32_t destination, uint32_t offset);
    GLuint GetNativeComputeBuffer(int32_t handle) const;
    const GLComputeBufferRecord* FindComputeBuffer(int32_t handle) const;
    void SetRandomWriteTexture(int32_t textureId, int32_t unit);
    GLuint GetCounterBufferName() const;
    const void* GetCounterSlot(int32_t slot) const { return m_CounterSlots[slot]; }
    // Binds the random-write slots again (the before-draw step).
    void BindRandomWriteTargets();
    int32_t GetHighestRandomWriteSlot() const { return m_HighestRandomWrite; }
    // Unbinds the image or storage buffer of every slot up to the highest
    // used and forgets them all.
    void ClearRandomWriteBindings();
    bool HasRandomWriteBindings() const { return m_HighestRandomWrite != -1; }
    // Reflects the linked program: its values outside uniform blocks, its
    // blocks, textures, images, storage buffers and work-group size. Done
    // again, it only updates the locations and bindings.
    void DescribeComputeProgram(GLComputeProgram& program);
    // Sends the values set since the last dispatch; the program is current.
    void ApplyComputeValues(GLComputeProgram& program);
    void CreateConstantBuffers(int32_t count, const int32_t* sizes, int32_t* handles);
    void ReleaseConstantBuffers(int32_t count, int32_t* handles);
    GLuint GetConstantBuffer(int32_t handle) const;
    // Uploads the dirty buffers and binds each at its slot (-1: unused), making
    // again a buffer that is missing or too small.
    void SetConstantBuffers(int32_t count, const int32_t* handles, uint32_t dirtyMask, const uint8_t* data,
                            const int32_t* byteSizes, const int32_t* offsets, const int32_t* slots);
    void SetComputeKernelResources(const ComputeResourceTables& tables);

    // The compute operations of the device layer.
    void* CreateComputeProgram(void** result, const uint8_t* bytes, int32_t size) override;
    void DeleteComputeProgram(void* handleBlock) override;
    int32_t CreateComputeBufferHandle(const ComputeBufferDescription& description) override;
    void SetUpComputeBuffer(int32_t handle, int32_t count, int32_t stride, int32_t type) override;
    int32_t SetComputeBufferBytes(int32_t handle, const void* data, int32_t size) override;
    int32_t GetComputeBufferBytes(int32_t handle, void* destination, int32_t size) override;
    void SetComputeBufferCounter(int32_t handle, uint32_t value) override;
    void CopyComputeBufferCounter(int32_t source, int32_t destination, uint32_t byteOffset) override;
    void UnbindComputeBuffer(int32_t handle) override;
    void ReleaseComputeBuffer(int32_t handle) override;
    intptr_t GetComputeBufferNativeHandle(int32_t handle) override;
    void DispatchCompute(DeviceComputeProgram* program, int32_t x, int32_t y, int32_t z) override;
    void DispatchComputeIndirect(DeviceComputeProgram* program, int32_t argumentBuffer, int32_t byteOffset) override;
    void SetComputeResources(const ComputeResourceTables& tables) override;
    void CreateComputeConstantBuffers(int32_t count, const int32_t* byteSizes, void** handles) override;
    void DestroyComputeConstantBuffers(int32_t count, void* const* handles) override;
    void UpdateComputeConstantBuffers(int32_t count, void* const* handles, uint32_t dirtyMask, int32_t totalSize,
                                      const uint8_t* data, const int32_t* byteSizes, const int32_t* offsets,
                                      const int32_t* slots) override;
    // The kernel's values outside constant buffers are the program's own
    // uniforms: the list names each by its place in the description, and a
    // value set waits in the program until its next dispatch.
    void ResolveComputeProgramBindings(DeviceComputeProgram* program, const ComputeKernel& kernel,
                                       const ComputeConstantBuffer* constantBuffers, int32_t constantBufferCount,
                                       ComputeLooseParameterList& looseParameters, uint8_t backEndFlag) override;
    void SetComputeProgramParameter(DeviceComputeProgram* program, const ComputeLooseParameter& parameter,
                                    int32_t byteCount, const void* data) override;

    // GPU skinning. A skin object is a bone-matrix holder; SkinOnGpu's first
    // argument is the device buffer of bone weights and indices, then come
    // the vertex count, the source stride, the influences per vertex and
    // the input flags; the queue runs at once when the flag is set.
    GLSkinning& GetSkinning() { return m_Skinning; }
    DeviceSkinObject* CreateSkinObject() override;
    void DeleteSkinObject(DeviceSkinObject* skin) override;
    void SetSkinBoneMatrices(DeviceSkinObject* skin, const Matrix4x4* matrices, int32_t count) override;
    void SkinOnGpu(const void* vertexFormat, DeviceBuffer* source, DeviceSkinObject* skin, DeviceBuffer* destination,
                   int32_t vertexCount, int32_t stride, int32_t influences, int32_t flags, uint8_t flush) override;

    // Secondary display outputs.
    bool ResizeDisplayOutputs();
    bool ActivateDisplayOutput(int32_t index);
    bool BeginDisplayOutput(int32_t index);
    size_t GetDisplayOutputCount() const { return m_Outputs.size(); }

private:
    GLFramebufferManager* Framebuffers();
    bool CreateSurface(RenderSurface* surface, int32_t row, bool depth);
    int32_t SurfaceFormatRow(const GLRenderSurface* surface);
    bool ResolveIsNeeded(const GLRenderSurface* source, int32_t sourceRow, int32_t destinationRow);
    GLRenderSurface* ResolveIntoTemporary(GLRenderSurface* source, int32_t sourceRow);
    void ReleaseTemporary(GLRenderSurface* temporary, const GLContextName& draw);
    GLRenderSurface* CurrentColorSource();
    // A resource's stamp: written by the device now, or to be written by the GPU.
    void StampNow(uint32_t stamp[2]) const;
    void StampWritten(uint32_t stamp[2]) const;
    void ReleaseComputeObjects();
    void InitDefaultStates();
    void ApplyWinding();
    void PresentDisplayOutputs();
    static bool QueryFenceSync(void* device, uint64_t sync, bool wait);
    static void ReleaseFenceSync(void* device, uint64_t sync);

    GLContextRegistry m_Registry;
    GLApi m_Api;
    DeviceFences m_Fences{&QueryFenceSync, &ReleaseFenceSync, this};
    GLStateCache m_Cache;
    std::vector<RenderSurface*> m_Restore;
    // Asked for from any thread (the vertex format cache resolves on the
    // calling thread), so under a lock of their own.
    std::mutex m_DeclarationLock;
    std::map<std::array<uint8_t, sizeof(VertexChannelLayout)>, std::unique_ptr<VertexChannelLayout>>
        m_Declarations;
    std::vector<DisplayOutput> m_Outputs;
    uint32_t m_StateDirtyBits = 0;
    bool m_OwnsMaster = false;
    bool m_Ready = false;
    bool m_InFrame = false;
    // Counts frames for the dynamic vertex buffer's chunk stamps.
    uint32_t m_DeviceFrame = 0;
    RectInt m_Viewport = {0, 0, 0, 0};
    RectInt m_Scissor = {0, 0, 0, 0};
    bool m_ScissorOn = false;
    bool m_SrgbRequested = false;
    bool m_SrgbApplied = false;
    bool m_InvertWinding = false;
    bool m_TargetFlipWinding = false;
    // Scripts' inverted culling turns whatever the objects and targets chose.
    bool m_ScriptInvertCulling = false;
    bool IsWindingInverted() const { return m_InvertWinding != m_ScriptInvertCulling; }
    int32_t m_ForcedCullMode = -1;
    float m_DepthBias = 0.0f;
    float m_SlopeDepthBias = 0.0f;
    // Barrier bookkeeping: a 64-bit event counter in two halves and the stamp
    // of each kind's last barrier.
    uint32_t m_CounterLow = 0;
    uint32_t m_CounterHigh = 0;
    uint32_t m_LastBarrier[kGLBarrierKinds][2] = {};
    uint32_t m_PendingBarrierBits = 0;
    uint32_t m_RelevantBarrierBits = kGLRelevantBarrierBits;
    GLSLProgram* m_Program = nullptr;
    DynamicArray<uint8_t> m_PackedValues{MemoryCategory(68)};
    // The pass's values as its programs came, kept so that a draw's own
    // values can be taken back; the flag says whether any are laid over.
    DynamicArray<uint8_t> m_PassValues{MemoryCategory(68)};
    bool m_DrawValuesApplied = false;
    GLBuffer* m_CounterBuffer = nullptr;
    void* m_CounterSlots[256] = {};
    std::map<int32_t, GLSparseTexture> m_Sparse;
    std::map<int32_t, GLComputeBufferRecord*> m_ComputeBuffers;
    struct PlainBuffer
    {
        GLuint name;
        int32_t size;
    };
    std::map<int32_t, PlainBuffer> m_PlainBuffers;
    int32_t m_NextPlainBuffer = 1;
    int32_t m_NextComputeHandle = 1;
    struct RandomWriteSlot
    {
        int32_t textureId = 0;
        int32_t bufferHandle = 0;
    };
    RandomWriteSlot m_RandomWrite[kGLRandomWriteSlots];
    int32_t m_HighestRandomWrite = -1;
    // Takes one slot's image or storage buffer out of GL's binding.
    void UnbindRandomWriteSlot(int32_t slot, bool image);
    void SetRandomWriteSlot(int32_t slot, const RandomWriteSlot& target);
    // The image units and storage bindings a kernel's random-write table
    // bound, unbound after its dispatch so that later work cannot write
    // into them through a binding it never set.
    uint32_t m_KernelImageUnits = 0;
    uint32_t m_KernelStorageBindings = 0;
    void UnbindKernelRandomWrites();
    // Empties every slot that names the buffer.
    void ForgetRandomWriteBuffer(int32_t handle);
    GLSkinning m_Skinning{*this};
    // Debug output is state of each context: the contexts it is installed in.
    bool m_DebugOutputWanted = false;
    std::vector<uintptr_t> m_DebugOutputContexts;
};

// The device type of an achieved context level (0: none).
int32_t GetDeviceTypeOfContextLevel(int32_t level);
// The level CreateOpenGLDevice asks for: the type's, unless the command line forces one.
int32_t ResolveOpenGLDeviceLevel(int32_t deviceType);
// Puts the OpenGL device into the device selection for types 8, 11 and 17.
void InstallOpenGLDeviceCreators();
// The GL barrier bits of a barrier kind.
uint32_t GetGLBarrierBits(int32_t kind);
// The framebuffer manager of the active OpenGL device's current context (null without one).
GLFramebufferManager* GetCurrentGLContextState();
