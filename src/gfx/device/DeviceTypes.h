#pragma once

#include "app/JobQueue.h"
#include "core/memory/Allocation.h"

#include <atomic>
#include <cstdint>

class GraphicsDevice;
struct DeviceBuffer;

// Device types, as plug-ins and the settings name them.
constexpr int kDeviceTypeDirect3D9 = 1;
constexpr int kDeviceTypeDirect3D11 = 2;
constexpr int kDeviceTypeNull = 4;
constexpr int kDeviceTypeOpenGL2 = 8;
constexpr int kDeviceTypeOpenGLES = 11;
constexpr int kDeviceTypeOpenGLCore = 17;
constexpr int kDeviceTypeDirect3D12 = 18;
constexpr int kDeviceTypeVulkan = 21;

constexpr MemoryCategory kGraphicsDeviceCategory = MemoryCategory(23);
constexpr MemoryCategory kDeviceJobCategory = MemoryCategory(68);
constexpr MemoryCategory kDeviceObjectMapCategory = MemoryCategory(14);
constexpr MemoryCategory kTextureIdMapCategory = MemoryCategory(65);

// Clear flags.
constexpr uint32_t kClearColor = 1;
constexpr uint32_t kClearDepth = 2;
constexpr uint32_t kClearStencil = 4;

// Records whose layout belongs to the back ends and to the code that fills
// them; the interface only passes them along.
struct BlendStateDescription;
struct DepthStateDescription;
struct StencilStateDescription;
struct RasterStateDescription;
struct DeviceBlendState;
struct DeviceDepthState;
struct DeviceStencilState;
struct DeviceRasterState;
struct DeviceTextureBinding;
struct DeviceParameterSheet;
class DeviceProgram;
struct ProgramCreateOutput;
class ProgramVariant;
class RecordedDeviceState;
class ParameterSheet;
struct DeviceVertexDeclaration;
struct DeviceVertexStream;
struct DeviceDrawRange;
struct DeviceSkinObject;
struct TextureUploadParameters;
struct UploadRequest;
// Gives up the holder's reference to pixels an upload read by reference.
using UploadSourceRelease = void (*)(void* source);
struct TextureRegionCopy;
struct TextureElementCopy;
struct TextureRegionUpdate;

using DeviceCallback = void (*)(void* data);

// The program stages of a pass that SetGpuPrograms hands over together.
constexpr int32_t kDeviceProgramStageCount = 6;

// Vertex channels: 0 position, 1 normal, 2 colour, 3..6 texture coordinates 0..3,
// 7 tangent; a channel mask has bit n for channel n.
constexpr int kVertexChannelCount = 8;

// Where each channel of a vertex lives: stream, byte offset, format and
// dimension (0 for a channel that is absent).
struct VertexChannelLayout
{
    struct Channel
    {
        uint8_t stream;
        uint8_t offset;
        uint8_t format;
        uint8_t dimension;
    };
    Channel channels[kVertexChannelCount];
};

// A vertex buffer bound as one stream of a draw.
struct VertexBufferStream
{
    DeviceBuffer* buffer;
    int32_t stride;
};

// Primitive kinds.
constexpr int32_t kPrimitiveTriangles = 0;
constexpr int32_t kPrimitiveTriangleStrip = 1;
constexpr int32_t kPrimitiveQuads = 2;
constexpr int32_t kPrimitiveLines = 3;
constexpr int32_t kPrimitiveLineStrip = 4;
constexpr int32_t kPrimitivePoints = 5;

// Quads as triangles for devices without quads: the corners a, b, c, d of
// each quad become a, b, c and a, c, d. The corners are read from `corners`
// (four a quad) or, when it is null, numbered 4k to 4k + 3 for quad k.
inline void WriteQuadTriangleIndices(uint16_t* out, const uint16_t* corners, uint32_t quadCount)
{
    for (uint32_t k = 0; k < quadCount; ++k)
    {
        const uint16_t a = corners ? corners[4 * k] : uint16_t(4 * k);
        const uint16_t b = corners ? corners[4 * k + 1] : uint16_t(4 * k + 1);
        const uint16_t c = corners ? corners[4 * k + 2] : uint16_t(4 * k + 2);
        const uint16_t d = corners ? corners[4 * k + 3] : uint16_t(4 * k + 3);
        uint16_t* six = out + 6 * k;
        six[0] = a;
        six[1] = b;
        six[2] = c;
        six[3] = a;
        six[4] = c;
        six[5] = d;
    }
}

struct RenderSurface;
constexpr int kMaxRenderTargets = 8;

// Setup flags of a binding.
constexpr int32_t kSetupForceColorLoad = 0x1;
constexpr int32_t kSetupForceDepthLoad = 0x2;
constexpr int32_t kSetupResolveStayingTargets = 0x8;
constexpr int32_t kSetupPassThrough = 0x10;
constexpr int32_t kSetupNoResolve = 0x20;
// The load action that keeps a target's contents.
constexpr uint8_t kSurfaceLoadActionLoad = 2;

// The colour and depth targets to bind at once, with the level, face and slice
// rendered into and the load and store action of each target. Zero-filled
// before use.
struct RenderTargetSetup
{
    RenderSurface* colors[kMaxRenderTargets];
    RenderSurface* depth;
    int32_t colorCount;
    int32_t mipLevel;
    // -1 when none.
    int32_t cubeFace;
    int32_t depthSlice;
    int32_t flags;
    uint8_t colorLoadActions[kMaxRenderTargets];
    uint8_t colorStoreActions[kMaxRenderTargets];
    uint8_t depthLoadAction;
    uint8_t depthStoreAction;
};

// The three words of a render-target description that the device keeps.
struct RenderTargetDescription
{
    int32_t words[3];
};

// Intrusive link of a tracked buffer; a list head is a link of its own.
struct DeviceBuffer;
struct DeviceBufferLink
{
    DeviceBufferLink* next = nullptr;
    DeviceBufferLink* previous = nullptr;
    DeviceBuffer* owner = nullptr;
};

constexpr int32_t kDeviceBufferIndex = 0;
constexpr int32_t kDeviceBufferVertex = 1;

struct DeviceBuffer;
// One processor skinning request of a frame: the request handle, the job (its
// first word receives the output memory), the output buffer and its size; the
// zero words are the device's while it runs the request.
struct SkinRequestRecord
{
    uint32_t handle = 0;
    void* job = nullptr;
    DeviceBuffer* buffer = nullptr;
    int32_t deviceWord = 0;
    int32_t size = 0;
    int32_t deviceWords[3] = {};
};

// The common head of every back end's vertex and index buffers.
struct DeviceBuffer
{
    DeviceBuffer() { link.owner = this; }
    DeviceBuffer(const DeviceBuffer&) = delete;
    DeviceBuffer& operator=(const DeviceBuffer&) = delete;
    virtual ~DeviceBuffer() = default;
    // Gives up the GPU storage (the buffer stays usable and is refilled later).
    virtual void Release() {}
    // The device lost every object it had made (its context was re-created):
    // forgets them without freeing any, and marks the contents lost so that
    // the owner fills the buffer again.
    virtual void ForgetLostDeviceObjects() { lost = true; }
    // The back end's own buffer object (a GL buffer name, say) for native
    // plug-ins; null where the back end keeps none the caller could use.
    virtual void* GetNativeBuffer() const { return nullptr; }

    DeviceBufferLink link;
    int32_t kind = kDeviceBufferVertex;
    int32_t usage = 0;
    int32_t size = 0;
    int32_t capacity = 0;
    // The device lost the contents (a reset, say): the owner fills it again.
    bool lost = false;
    bool IsLost() const { return lost; }
};

constexpr uint32_t kRenderSurfaceCreationFailed = 0x40;
// A colour surface whose pixels the device cannot read back (RenderSurface::flags).
constexpr uint32_t kRenderSurfaceNoReadBack = 0x8000;
constexpr uint8_t kRenderSurfaceDepth = 0;
constexpr uint8_t kRenderSurfaceColor = 1;

// The common fields of every back end's render surface; the back end's own
// fields follow in its larger record.
struct RenderSurface
{
    int32_t textureId;
    int32_t width;
    int32_t height;
    int32_t depthSlices;
    int32_t samples;
    uint32_t flags;
    int32_t dimension;
    uint8_t kind;
    uint8_t backBuffer;
    // What the next binding does with the contents; it resets both.
    uint8_t pendingLoadAction;
    uint8_t pendingStoreAction;
};

// Reference-counted data that a device may still read after its owner let go
// of it. Made with NewTagged in the category its release operation frees with:
// mesh data 14, texture pixel storage 19, shared blocks 2.
struct DeviceSharedData
{
    virtual ~DeviceSharedData() = default;
    std::atomic<int32_t> refCount{1};
};

// One item of a batch of device jobs.
struct DeviceJobItem
{
    GraphicsDevice* device = nullptr;
    void (*complete)(DeviceJobItem* item) = nullptr;
};
using DeviceJobFunction = void (*)(DeviceJobItem* item, void* userData);

// Geometry jobs.
using GeometryJobFunction = JobFunction;

// What a locked geometry job writes into.
struct GeometryJobOutput
{
    void* vertexData;
    void* indexData;
    int32_t vertexSize;
    int32_t indexSize;
};

struct GeometryJobRequest
{
    uint32_t handle;
    GeometryJobOutput* output;
    DeviceBuffer* vertexBuffer;
    int32_t vertexOffset;
    int32_t vertexSize;
    DeviceBuffer* indexBuffer;
    int32_t indexOffset;
    int32_t indexSize;
};

struct DynamicGeometryRequest
{
    void* vertexData;
    void* indexData;
    int32_t vertexCount;
    int32_t indexCount;
    int32_t vertexStride;
};

struct DynamicGeometryJobData
{
    DynamicGeometryRequest* requests;
    uint32_t jobHandle;
};

// A chunk of the dynamic vertex buffer, kept by the caller. Valid only in the
// frame it was issued in: the low 31 bits of the stamp are that frame, bit 31
// marks a chunk of a buffer made off the main thread.
struct DynamicVertexChunk
{
    void* vertexData = nullptr;
    void* indexData = nullptr;
    int32_t chunkId = -1;
    uint32_t frameStamp = 0;
};
using DynamicChunk = DynamicVertexChunk;
constexpr uint32_t kDynamicChunkOffMainThread = 0x80000000u;

// A part of a released chunk to draw, relative to the chunk: where its
// vertices and indices start (bytes) and how many it has. Byte offsets that
// are not a whole number of vertices round up to the next vertex.
struct DynamicDrawRange
{
    int32_t stride;
    int32_t vertexByteOffset;
    int32_t vertexCount;
    int32_t indexByteOffset;
    int32_t indexCount;
};

// The per-frame vertex and index ring that immediate geometry is written into.
class DynamicVertexBuffer
{
public:
    virtual ~DynamicVertexBuffer() = default;
    // A chunk of vertexCount vertices of the stride and indexCount 16-bit indices.
    virtual bool GetChunk(int32_t stride, int32_t vertexCount, int32_t indexCount, int32_t topology,
                          DynamicVertexChunk& out) = 0;
    // Whether the chunk belongs to the current frame.
    virtual bool IsChunkValid(const DynamicVertexChunk& chunk) const = 0;
    // Hands back the chunk with the counts actually written.
    virtual void ReleaseChunk(const DynamicVertexChunk& chunk, int32_t vertexCount, int32_t indexCount) = 0;
    // Draws ranges of the released chunk with the channels of the mask, all in
    // one device draw; no ranges draw the whole chunk.
    virtual void DrawChunk(const DynamicVertexChunk& chunk, uint32_t channelMask, const VertexChannelLayout& layout,
                           DeviceVertexDeclaration* declaration, const DynamicDrawRange* ranges, int32_t rangeCount)
    {
        (void)chunk, (void)channelMask, (void)layout, (void)declaration, (void)ranges, (void)rangeCount;
    }
    virtual uint64_t QueryState() { return 0; }
    // Whether a released chunk can still be drawn after later chunks were
    // taken; a buffer that only draws its latest chunk answers no, and its
    // users write their geometry right before they draw it.
    virtual bool HoldsEarlierChunks() const { return true; }

    // Ends the main thread's frame: its chunks become invalid and ids start
    // again at 0. Returns the frame that ended.
    static uint32_t AdvanceMainFrame();
    // Starts a render-thread frame (the stamp is frame + 1).
    static void SetRenderFrame(uint32_t frame);
    static uint32_t GetMainFrame();
    static uint32_t GetRenderFrameStamp();
};
