#pragma once

#include "core/containers/HashFunctions.h"
#include "core/containers/HashMap.h"
#include "core/memory/HandlePool.h"
#include "gfx/device/BuiltinValueNames.h"
#include "gfx/device/ComputeDeviceTypes.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GeometryJobs.h"
#include "gfx/device/ImmediateCollector.h"
#include "math/Color.h"
#include "math/Frustum.h"
#include "math/Matrix4x4.h"
#include "math/Rect.h"
#include "math/SphericalHarmonics9.h"
#include "math/Vector4.h"

#include <cstdint>

constexpr int kProjectionSignVector = 38;
constexpr int kActiveEyeVector = 109;

constexpr int kBuiltinMatrixProjection = 0;
constexpr int kBuiltinMatrixView = 1;
constexpr int kBuiltinMatrixInverseView = 2;
constexpr int kBuiltinMatrixViewProjection = 3;

// A built-in texture slot as programs see it.
struct BuiltinTextureEntry
{
    int32_t words[5];
};

// The values that GPU programs read by built-in name.
struct BuiltinShaderValues
{
    Vector4 vectors[kBuiltinVectorCount];
    Matrix4x4 matrices[kBuiltinMatrixCount];
    BuiltinTextureEntry textures[kBuiltinTextureCount];
    // Maps GUI positions into the clip texture, so that the GUI shaders cut
    // their drawing to the current clip rectangle; written by the GUI.
    Matrix4x4 guiClipMatrix;

    void Reset();
};

// The lighting values the light set-ups write before a draw, in the order the
// device keeps them. The four per-vertex lanes use light colours 0..3.
struct BuiltinLightValues
{
    static constexpr int kLightCount = 8;

    Vector4 colors[kLightCount];
    Vector4 positions[kLightCount];
    Vector4 spotDirections[kLightCount];
    Vector4 attenuations[kLightCount];
    Vector4 lightCount;
    Vector4 ambientColor;
    Vector4 mainLightPosition;
    Vector4 mainLightColor;
    Vector4 vertexLightX;
    Vector4 vertexLightY;
    Vector4 vertexLightZ;
    Vector4 vertexLightAttenuation;
    Matrix4x4 lightTextureMatrix;
    // The seven ambient harmonics vectors.
    Vector4 ambientHarmonics[7];

    void Reset();
};

// Built-in vector of the first ambient harmonics vector; seven follow in order.
constexpr int kBuiltinAmbientHarmonicsVector = 63;

// Stereo matrix kinds with storage; kind 2 has storage but no setter.
constexpr int kStereoProjection = 0;
constexpr int kStereoView = 1;
constexpr int kStereoViewProjection = 3;
constexpr int kStereoKindCount = 8;

// Matrix-change bits.
constexpr uint32_t kWorldMatrixChanged = 1;
constexpr uint32_t kViewMatrixChanged = 2;
constexpr uint32_t kProjectionMatrixChanged = 4;

// Frame counters and timers of one device; the device keeps the current and
// the previous frame's record.
class GraphicsFrameStats
{
public:
    GraphicsFrameStats();
    virtual ~GraphicsFrameStats() = default;

    void SetScreenSize(int32_t width, int32_t height, int32_t colorBytes, int32_t singleSampleBytes, int32_t depthBytes,
                       int32_t samples);
    void AddRenderThreadTime();
    void ClearCounters();
    // Zeroes the counters, the counter block, the render-thread counters and the
    // timing block; the screen, the timer and the times stay.
    void Reset();
    // The blocks that the save and restore of a frame copy.
    void CopyFrameBlocks(const GraphicsFrameStats& from);

    int64_t counters64[2] = {};
    int32_t counter32 = 0;
    int32_t counterBlock[24] = {};
    int32_t renderThreadCounter = 0;
    int64_t renderThreadCounters64[2] = {};
    int32_t screenWidth = 64;
    int32_t screenHeight = 64;
    int32_t singleSampleBytes = 4;
    int32_t colorBytesPerSample = 4;
    int32_t depthBytesPerSample = 4;
    int32_t samples = 0;
    int32_t screenMemory = 0;
    // Two words the device never reads or resets: scripts keep in them what
    // they like.
    int32_t scriptWords[2] = {};
    uint8_t timingBlock[64] = {};
    double timerStart = 0.0;
    // Counter ticks spent clearing targets this frame (while statistics are on).
    int64_t clearTime = 0;
    float frameTime = 0.0f;
    float renderThreadTime = 0.0f;
    bool timerRunning = false;

private:
    void ComputeScreenMemory();
};

// Which counter of the block CountStatsEvent advances.
constexpr int kStatsEventCounter = 0;
// The draw counters of the block: calls and batches, then primitives,
// triangles and vertices.
constexpr int kStatsDrawCalls = 1;
constexpr int kStatsBatches = 2;
constexpr int kStatsPrimitives = 3;
constexpr int kStatsTriangles = 4;
constexpr int kStatsVertices = 5;
// What device skinning adds per mesh: the vertex count to the three vertex
// counters, one to the two mesh counters.
constexpr int kStatsSkinnedVertices[3] = {6, 7, 8};
constexpr int kStatsSkinnedMeshes[2] = {9, 10};
// Buffer uploads while statistics are on: index uploads and their bytes,
// vertex uploads and their bytes.
constexpr int kStatsIndexUploads = 11;
constexpr int kStatsIndexUploadBytes = 12;
constexpr int kStatsVertexUploads = 13;
constexpr int kStatsVertexUploadBytes = 14;
// What each dynamic batch adds while the frame timer runs: one batch, its
// indices, its primitives, the items it joined and the counter ticks it took.
constexpr int kStatsDynamicBatches = 15;
constexpr int kStatsDynamicBatchIndices = 16;
constexpr int kStatsDynamicBatchPrimitives = 17;
constexpr int kStatsDynamicBatchItems = 18;
constexpr int kStatsDynamicBatchTicks = 19;

// Primitives that count elements (vertices, or indices of an indexed draw)
// make in the topology: triangles n / 3, strip n - 2, quads n / 4 x 2,
// lines n / 2, line strip n - 1, points n.
int32_t PrimitiveCountForTopology(int32_t topology, int32_t count);
// The indices a section of count indices takes in a dynamic batch: quads as
// two triangles each, a strip joined to an earlier one with its degenerate
// pair, and an odd strip with its last index repeated.
int32_t DynamicBatchIndexCount(int32_t topology, int32_t count, bool joinedStrip);

// Where one item's vertices lie for AddToDynamicBatch: positions at
// positionOffset from the vertex data with their stride; normals and tangents
// at their offsets from the position (-1 when absent, 32-bit floats); the
// colour and texture coordinates as one run of copyBytes at copiedOffset from
// the vertex data, with their stride (copiedOffset -1 when none are copied).
struct DynamicBatchSourceLayout
{
    int32_t positionOffset = 0;
    int32_t positionStride = 0;
    int32_t normalOffset = -1;
    int32_t tangentOffset = -1;
    int32_t copiedOffset = -1;
    int32_t copiedStride = 0;
    int32_t copyBytes = 0;
};

// The processor kernels the device's own dynamic batch writes with. The vertex
// and mesh code, which sit above the device, install them when they load;
// without them no batch begins.
struct DynamicBatchKernels
{
    // Offset copy of 16-bit indices with strip joining (see the mesh batching).
    int32_t (*appendIndices)(uint16_t* destination, const uint16_t* source, int32_t count, int32_t fromVertex,
                             int32_t toVertex, bool joinStrip, int32_t previousLast) = nullptr;
    // Vertices into world space in the batch's output layout; answers the bytes written.
    uint32_t (*transformVertices)(void* destination, const Matrix4x4& matrix, uint32_t vertexCount,
                                  const void* source, int32_t normalOffset, int32_t tangentOffset,
                                  uint32_t sourceStride, const void* secondSource, uint32_t secondStride,
                                  uint32_t copyBytes, uint32_t flags) = nullptr;
    // The device declaration of the shared vertex format of a layout.
    DeviceVertexDeclaration* (*declaration)(GraphicsDevice& device, const VertexChannelLayout& layout,
                                            uint32_t channelMask) = nullptr;
};
void SetDynamicBatchKernels(const DynamicBatchKernels& kernels);

// Scene constants that programs read beside the built-in vectors: fog start,
// end and density each as four equal floats, the ambient value and the
// indirect colour of the scene render options.
struct DeviceSceneConstants
{
    Vector4 fogStart;
    Vector4 fogEnd;
    Vector4 fogDensity;
    Vector4 ambient;
    Vector4 indirectColor;
};

// Built-in vectors the scene render options and the sky write.
constexpr int kBuiltinMainLightDirectionVector = 34;
constexpr int kBuiltinAmbientSkyVector = 36;
constexpr int kBuiltinAmbientEquatorVector = 37;
constexpr int kBuiltinAmbientGroundVector = 39;
constexpr int kBuiltinFogColorVector = 40;
constexpr int kBuiltinFogParamsVector = 41;
constexpr int kBuiltinMainLightColorVector = 51;
// The per-light vectors: eight attenuations, positions and colours in a row each.
constexpr int kBuiltinLightAttenuationVector = 8;
constexpr int kBuiltinLightPositionVector = 16;
constexpr int kBuiltinLightColorVector = 24;
constexpr int kBuiltinMainLightPositionVector = 50;

// The one interface through which everything renders. Every back end, the null
// device and the recording (threaded) device implement it. The operations are
// declared once, in GraphicsDeviceOperations.h; this class holds the state all
// implementations share and the base bodies of many operations.
class GraphicsDevice
{
public:
    GraphicsDevice();
    virtual ~GraphicsDevice();
    GraphicsDevice(const GraphicsDevice&) = delete;
    GraphicsDevice& operator=(const GraphicsDevice&) = delete;

#define GRAPHICS_DEVICE_OPERATION(body, threading, command, Result, Name, Parameters, Arguments) \
    virtual Result Name Parameters;
#include "gfx/device/GraphicsDeviceOperations.h"
#undef GRAPHICS_DEVICE_OPERATION

    // The API's own device object that plug-ins receive for the type; null
    // when there is none.
    virtual void* GetNativeDeviceObject(int type);
    virtual int GetDeviceType() const { return m_DeviceType; }
    // The back buffer's depth as its back end made it: 1 for a 16-bit depth
    // format, 2 for a 32-bit one, 0 otherwise (or not told).
    void SetBackBufferDepthKind(int32_t kind) { m_BackBufferDepthKind = kind; }
    int32_t GetBackBufferDepthKind() const { return m_BackBufferDepthKind; }
    // Deletes a program from CreateGpuProgram (graphics-device category); null
    // is ignored.
    virtual void DeleteGpuProgram(DeviceProgram* program);

    void InitBaseState();
    void CopyBaseState(const GraphicsDevice& source);

    const Matrix4x4& GetDeviceProjectionMatrix() const { return m_BuiltinValues.matrices[kBuiltinMatrixProjection]; }
    bool IsInvertProjectionMatrix() const { return m_InvertProjection; }
    void SetStereoActiveEye(int32_t eye);
    int32_t GetStereoActiveEye() const { return m_ActiveEye; }
    void SetStereoMode(int32_t mode) { m_StereoMode = mode; }
    // 1 means per-eye viewports.
    int32_t GetStereoMode() const { return m_StereoMode; }
    // Width in pixels of the target both eyes render into side by side.
    void SetEyeTargetWidth(int32_t width) { m_EyeTargetWidth = width; }
    int32_t GetEyeTargetWidth() const { return m_EyeTargetWidth; }
    void SetStereoEnabled(bool enabled) { m_StereoEnabled = enabled; }
    bool IsStereoEnabled() const { return m_StereoEnabled; }
    // Scripts' inverted culling: kept on the device scripts call (a recording
    // client answers the read-back itself) and handed to the back end.
    void SetInvertCulling(bool invert)
    {
        m_InvertCulling = invert;
        ApplyInvertCulling(invert);
    }
    bool GetInvertCulling() const { return m_InvertCulling; }
    bool IsStereoEyeSelected(bool eyeIsRight, uint32_t eyeMask, bool mirrored) const;
    const RectInt& GetStereoViewport(int32_t eye) const { return m_StereoViewports[eye & 1]; }
    uint32_t GetMatrixChangeBits() const { return m_MatrixChanges; }

    // The frustum planes of the current view and projection, kept by
    // UpdateDeviceFrustumPlanes.
    const FrustumPlanes& GetFrustumPlanes() const { return m_FrustumPlanes; }
    void SetFrustumPlanes(const FrustumPlanes& planes) { m_FrustumPlanes = planes; }
    DeviceSceneConstants& GetSceneConstants() { return m_SceneConstants; }
    // The stereo mode SuspendStereo put aside; 0 while nothing is suspended.
    int32_t GetSuspendedStereoMode() const { return m_SuspendedStereoMode; }
    // Size of the current colour target at mip 0.
    int32_t GetCurrentTargetWidth() { return GetActiveColorSurfaceWidth(); }
    int32_t GetCurrentTargetHeight() { return GetActiveColorSurfaceHeight(); }

    BuiltinShaderValues& GetBuiltinValues() { return m_BuiltinValues; }
    // Overwrites the GUI clip matrix of the built-in values directly.
    void SetGuiClipMatrix(const Matrix4x4& matrix) { m_BuiltinValues.guiClipMatrix = matrix; }
    const Matrix4x4& GetGuiClipMatrix() const { return m_BuiltinValues.guiClipMatrix; }
    // The block the light set-ups write in place; SetLightValues hands it on.
    BuiltinLightValues& GetLightValues() { return m_LightValues; }
    const BuiltinLightValues& GetLightValues() const { return m_LightValues; }
    const BuiltinShaderValues& GetBuiltinValues() const { return m_BuiltinValues; }

    void ResetStateCache();
    bool IsStateCacheValid() const { return m_StateCacheValid; }
    void SetStateCacheValid(bool valid) { m_StateCacheValid = valid; }

    // A solid shape through the immediate-mode operations: kind 0 a cube of
    // half-side size, kind 1 a dodecahedron; any other kind logs an error.
    void ImmediateShape(float x, float y, float z, float size, int32_t kind);
    // Null after ReleaseDefaultBuffers.
    ImmediateCollector* GetImmediateCollector() { return m_Immediate; }
    int32_t GetCachedProgramId() const { return m_CachedProgramId; }

    GraphicsFrameStats& GetCurrentFrameStats() { return m_FrameStats; }
    GraphicsFrameStats& GetPreviousFrameStats() { return m_PreviousFrameStats; }
    void SaveFrameStats();
    void RestoreFrameStats();
    void CountStatsEvent();
    // While frame statistics are on, grabs of the current target are counted.
    void SetFrameStatsEnabled(bool enabled) { m_FrameStatsEnabled = enabled; }
    bool IsFrameStatsEnabled() const { return m_FrameStatsEnabled; }
    void CountGrab() { ++m_GrabCount; }
    int32_t GetGrabCount() const { return m_GrabCount; }

    // Bytes of every render texture that exists on the device, 64 bits wide
    // since one multisampled texture alone can exceed 4 GiB.
    void AddRenderTextureMemory(int64_t bytes) { m_RenderTextureMemory += bytes; }
    int64_t GetRenderTextureMemory() const { return m_RenderTextureMemory; }

    void TrackResource(DeviceBuffer* buffer);
    void UntrackResource(DeviceBuffer* buffer);
    void ReleaseDynamicBuffers();
    // After the device lost its objects: every tracked vertex and index buffer
    // forgets its own and is marked lost for its owner to refill.
    void InvalidateTrackedBuffers();
    void ReleaseAllBuffers();
    // Buffers of the kind, most recently tracked first.
    DeviceBufferLink* GetBufferList(int32_t kind) { return m_BufferLists[kind & 1]; }

    DynamicVertexBuffer* GetDynamicVertexBuffer();
    // The buffer if one was made already (no creation).
    DynamicVertexBuffer* PeekDynamicVertexBuffer() const { return m_DynamicVertexBuffer; }
    void DestroyDynamicVertexBuffer();
    uint64_t ForwardToDynamicVertexBuffer();

    void ReleaseDefaultBuffers();

    int32_t CreateResourceId(int32_t* out);
    void RegisterNativeTexture(int32_t textureId, void* native);
    void UnregisterNativeTexture(int32_t textureId);

    RenderSurface* CloneRenderSurface(RenderSurface* surface);
    RenderSurface* CloneRenderSurfaceWithTexture(int32_t textureId, RenderSurface* surface);
    int32_t GetActiveColorSurfaceWidth();
    int32_t GetActiveColorSurfaceHeight();
    bool IsRenderTargetSizeSupported(int32_t width, int32_t height) const;
    void SetRenderTargetDescription(const RenderTargetDescription& description);
    const RenderTargetDescription& GetRenderTargetWords() const { return m_RenderTargetWords; }

    // The VR module's two-value query; none without a VR module.
    void* QueryVrModule(int32_t a, int32_t b);
    // Writes the capabilities' graphics tier word.
    void SetCapsValue(int32_t value);
    // One time-sliced step of the texture upload queue, uploading to this
    // device; nothing while no queue exists.
    void ProcessAsyncUploads(int32_t timeSliceMs, int32_t stagingMiB, UploadRequest* waitFor);
    // Steps the queue with a budget of 2 ms, sleeping on the request's read
    // between steps, until the request is done.
    void WaitForAsyncUpload(UploadRequest* request, uint32_t sequence, int32_t stagingMiB);

    JobGroup ScheduleDeviceJob(JobFunction function, void* data, JobGroup dependency);
    void WaitForDeviceJobs();
    void InvokeWithDevice(DeviceCallback function, void* userData);
    void RestoreAfterDeviceEvent(uint32_t flags);

    static void FlipRectVertically(RectInt& rect, int32_t height);

    void SetDepthRangeFactors(float a, float b)
    {
        m_DepthRangeFactors[0] = a;
        m_DepthRangeFactors[1] = b;
    }
    void SetExtraDrawFlags(int32_t flags) { m_ExtraDrawFlags = flags; }
    int32_t GetExtraDrawFlags() const { return m_ExtraDrawFlags; }
    void SetDeviceRevision(int32_t revision) { m_DeviceRevision = revision; }
    int32_t GetDeviceRevision() const { return m_DeviceRevision; }
    int32_t GetDeviceTier() const { return m_DeviceTier; }
    bool IsInsideFrame() const { return m_InsideFrame; }
    // Set when every target of the device can be read back, whatever its
    // surface's no-read-back mark says.
    void SetReadBackEnabled(bool enabled) { m_ReadBackEnabled = enabled; }
    bool IsReadBackEnabled() const { return m_ReadBackEnabled; }
    bool IsRenderThreadOwned() const { return m_RenderThreadOwned; }
    int32_t GetBatchKind() const { return m_BatchKind; }
    // Set by devices that take a pass's programs through SetGpuPrograms.
    bool WantsFlattenedPrograms() const { return m_FlattenedPrograms; }
    void SetWantsFlattenedPrograms(bool flattened) { m_FlattenedPrograms = flattened; }

    HandlePool& GetGeometryJobHandles() { return m_GeometryJobHandles; }
    GeometryJobRegistry& GetGeometryJobRegistry() { return m_GeometryJobs; }

    // A dynamic batch written on the calling thread: Begin locks a chunk of
    // the dynamic vertex buffer for at most maxVertices of the stride and
    // maxIndices source indices (quads count 6 per 4) and remembers the layout
    // the chunk is drawn with, its channels and the transform flags every item
    // gets (extraFlags). Answers whether the chunk was locked.
    bool BeginDynamicBatch(uint32_t channelMask, const VertexChannelLayout& layout, int32_t stride,
                           uint32_t extraFlags, int32_t maxVertices, int32_t maxIndices, int32_t topology);
    // Appends one item: its indices (quads as two triangles each, strips
    // joined) moved to follow the vertices already written, and its vertices
    // transformed by the matrix into the chunk. Nothing without a locked chunk,
    // and an item that would overrun the chunk is left out (answering false).
    bool AddToDynamicBatch(const Matrix4x4& matrix, const uint8_t* vertices, const DynamicBatchSourceLayout& layout,
                           int32_t firstVertex, int32_t vertexCount, const uint16_t* indices, int32_t indexCount,
                           uint32_t flags);
    // Releases the chunk with what was written and draws it under an identity
    // world matrix of the kind; answers the primitives drawn (0 without a
    // locked chunk). While the frame timer runs the batch goes into the
    // statistics.
    int32_t EndDynamicBatch(int32_t matrixKind);
    // The dynamic-batch counters of the current frame's statistics, while its timer runs.
    void CountDynamicBatch(int32_t indices, int32_t primitives, int32_t items, uint64_t startTicks);

protected:
    void SetDeviceType(int32_t type) { m_DeviceType = type; }
    void SetDeviceTier(int32_t tier) { m_DeviceTier = tier; }
    void SetInsideFrame(bool inside) { m_InsideFrame = inside; }
    void MarkMatricesChanged(uint32_t bits) { m_MatrixChanges |= bits; }

private:
    void EnsureBackBufferSurfaces();
    RenderSurface* NewSurfaceOfKind(uint8_t kind, int32_t textureId, int32_t width, int32_t height, int32_t samples,
                                    int32_t depthSlices, int32_t dimension, uint32_t flags);

    BuiltinShaderValues m_BuiltinValues;
    BuiltinLightValues m_LightValues;
    Matrix4x4 m_WorldMatrix;
    Matrix4x4 m_ProjectionAsGiven;
    Matrix4x4 m_WorldViewMatrix;
    uint32_t m_MatrixChanges = 0;
    GraphicsFrameStats m_FrameStats;
    GraphicsFrameStats m_PreviousFrameStats;
    bool m_InsideFrame = false;
    bool m_RenderThreadOwned = false;
    bool m_ReadBackEnabled = false;
    RenderTargetDescription m_RenderTargetWords = {{-1, 0, 0}};
    int32_t m_ActiveEye = 0;
    int32_t m_StereoMode = 0;
    int32_t m_EyeTargetWidth = 0;
    DeviceBuffer* m_DefaultBuffers[2] = {};
    float m_DepthRangeFactors[2] = {};
    int32_t m_ExtraDrawFlags = 0;
    bool m_InvertProjection = false;
    bool m_StateCacheValid = false;
    int32_t m_CachedProgramId = -1;
    int32_t m_DeviceType = kDeviceTypeNull;
    int32_t m_DeviceRevision = 0;
    int32_t m_DeviceTier = 0;
    int32_t m_BatchKind = 0;
    RectInt m_Viewport = {};
    RenderSurface* m_BackBufferColor = nullptr;
    RenderSurface* m_BackBufferDepth = nullptr;
    int32_t m_BackBufferDepthKind = 0;
    ImmediateCollector* m_Immediate = nullptr;
    GeometryJobRegistry m_GeometryJobs;
    HandlePool m_GeometryJobHandles;
    DynamicArray<JobGroup> m_PendingJobs;
    struct DynamicBatchState
    {
        uint64_t startTicks = 0;
        VertexChannelLayout layout{};
        uint32_t channelMask = 0;
        uint32_t extraFlags = 0;
        int32_t stride = 0;
        int32_t maxVertices = 0;
        int32_t maxIndices = 0;
        int32_t topology = 0;
        int32_t vertexTotal = 0;
        int32_t indexTotal = 0;
        int32_t itemCount = 0;
        // The last index written, for joining strips; -1 before the first.
        int32_t lastIndex = -1;
        uint8_t* vertexCursor = nullptr;
        uint16_t* indexCursor = nullptr;
        DynamicVertexChunk chunk;
        bool locked = false;
    } m_DynamicBatch;
    DynamicVertexBuffer* m_DynamicVertexBuffer = nullptr;
    DeviceBufferLink* m_BufferLists[2] = {};
    Matrix4x4 m_StereoMatrices[kStereoKindCount][2];
    RectInt m_StereoViewports[2] = {};
    bool m_StereoEnabled = false;
    bool m_InvertCulling = false;
    bool m_FlattenedPrograms = false;
    bool m_FrameStatsEnabled = false;
    int32_t m_GrabCount = 0;
    int64_t m_RenderTextureMemory = 0;
    FrustumPlanes m_FrustumPlanes = {};
    DeviceSceneConstants m_SceneConstants = {};
    int32_t m_SuspendedStereoMode = 0;
    bool m_Wireframe = false;
    RectInt m_ScissorRect = {};
    bool m_ScissorEnabled = false;
    bool m_CubeFaceMode = false;
};

// The calling thread's device, with no fall-back (null on a thread that never
// set one). Read inline: draws ask for it on every pass they apply.
extern constinit thread_local GraphicsDevice* t_GraphicsDevice;
inline GraphicsDevice* GetGraphicsDevice()
{
    return t_GraphicsDevice;
}
// The calling thread's device, or the main device when its slot is empty.
GraphicsDevice* GetGraphicsDeviceOrMain();
void SetThreadGraphicsDevice(GraphicsDevice* device);
// Makes the device the calling thread's one (null clears it) and tells the
// frame loop where to ask whether it is ready.
void SetGraphicsDevice(GraphicsDevice* device);
// No device is not ready.
bool IsGraphicsDeviceReady();

// The process's main device (null while there is none); setting it also sets
// the calling thread's slot.
void SetMainGraphicsDevice(GraphicsDevice* device);
GraphicsDevice* GetMainGraphicsDevice();
bool HasGraphicsDevice();
// The render thread's device when one is registered, else the main device.
GraphicsDevice* GetActiveGraphicsDevice();
// True when no render-thread device is registered or the caller is the render
// thread.
bool CurrentThreadOwnsGraphicsDevice();
uint32_t RecordGraphicsDeviceThread();
uint32_t RegisterRenderThreadDevice(GraphicsDevice* device);
// Registers the device of the render thread, which is the calling thread (null
// unregisters it without destroying anything).
void SetRenderThreadGraphicsDevice(GraphicsDevice* device);
// Destroys and frees (graphics-device category) the registered render-thread
// device; nothing when none is registered.
void DestroyRenderThreadDevice();
void SetGraphicsThreadingMode(int32_t mode);
int32_t GetGraphicsThreadingMode();
void FlushCurrentGraphicsDevice();
// The frame's device step: flushes and marks the frame unless the device marks
// frames itself.
void GraphicsDeviceFrameHook();
// Puts GraphicsDeviceFrameHook into its slot of the frame hook table.
void InstallGraphicsDeviceFrameHook();
// Returns the current device frame number and advances it.
int32_t AdvanceDeviceFrameCounter();

struct GraphicsCaps;
// Stores a new graphics tier in the device capabilities and returns them.
GraphicsCaps& SetGraphicsTier(int32_t tier);

// Takes thread ownership of the device for a scope when the calling thread
// does not own it; does nothing for a device that is not threaded.
class GraphicsDeviceThreadGuard
{
public:
    GraphicsDeviceThreadGuard();
    ~GraphicsDeviceThreadGuard();
    GraphicsDeviceThreadGuard(const GraphicsDeviceThreadGuard&) = delete;
    GraphicsDeviceThreadGuard& operator=(const GraphicsDeviceThreadGuard&) = delete;

private:
    bool m_OwnedOnEntry;
};

// The process-wide map from texture id to a back end's native texture,
// made after the main device exists and destroyed with it.
struct NativeTextureEntry
{
    int32_t textureId;
    void* native;
};
void CreateTextureIdMap();
void DestroyTextureIdMap();
// False when the entry cannot be kept: no map exists, or the id is one of its reserved keys.
bool RegisterNativeTexture(const NativeTextureEntry& entry);
// Null for an unknown id or while no map exists.
void* FindNativeTexture(int32_t textureId);
// Removes the id's entry; an unknown id, or no map, changes nothing.
void RemoveNativeTexture(int32_t textureId);
// Calls the visitor with every entry of the map (none while no map exists);
// the visitor may change the native record but not the map.
void ForEachNativeTexture(void (*visit)(int32_t textureId, void* native, void* context), void* context);

// The render-texture id map: made and destroyed with the main device like the
// texture-id map; null while no device exists.
using TextureIdHashMap = HashMap<int32_t, void*, FNV1aIntHasher, std::equal_to<int32_t>, kTextureIdMapCategory>;
using RenderTextureIdMap = TextureIdHashMap;
void CreateRenderTextureIdMap();
void DestroyRenderTextureIdMap();
RenderTextureIdMap* GetRenderTextureIdMap();

// Makes the device's back buffer the current colour and depth target.
void BindBackBufferAsTarget(GraphicsDevice& device);

// How DestroyProgramVariant frees a variant: the shader code, which sits above
// the device layer, installs it when it makes its first variant.
using ProgramVariantDeleter = void (*)(ProgramVariant* variant);
void SetProgramVariantDeleter(ProgramVariantDeleter deleter);

// What the creation of the main device runs once it exists, and its destruction
// while it still exists, for the layers above it (render textures give their
// surfaces back; the registry of surface owners lives exactly as long as the device).
using DeviceLifetimeHook = void (*)();
void SetDeviceLifetimeHooks(DeviceLifetimeHook created, DeviceLifetimeHook destroyed);
void RunDeviceCreatedHook();
void RunDeviceDestroyedHook();

// What GraphicsDevice::IssuePluginEvent runs on the device that executes it:
// the native plug-ins, which sit above the device layer, install it when they
// start. Without it an event reaches nobody.
using PluginRenderEventHook = void (*)(GraphicsDevice& device, int32_t eventId);
void SetPluginRenderEventHook(PluginRenderEventHook hook);

// What GraphicsDevice::RestoreAfterDeviceEvent calls for its flag bits 4 and 1;
// the texture classes install them when they start.
using DeviceEventRestoreHook = void (*)();
void SetDeviceEventRestoreHooks(DeviceEventRestoreHook restoreTextures, DeviceEventRestoreHook recreateRenderTextures);
// Lets go of every render texture's GPU objects without making them again
// (the back buffer bound first), as a back end must before it resets a lost
// device; the render textures install it when they start. Without it nothing
// happens.
void SetReleaseRenderTextureObjectsHook(DeviceEventRestoreHook release);
void ReleaseRenderTextureObjects();
