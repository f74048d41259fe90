#pragma once

#include "gfx/device/DeviceTypes.h"
#include "math/Matrix4x4.h"
#include "math/Vector3.h"

#include <cstdint>

class VertexData;
class VertexFormat;
struct DeviceSharedData;
struct DeferredParticleGeometry;
struct DeferredTrailGeometry;
struct ParticleArrays;

// Bits of the renderer's vertex-stream word. A quad vertex carries its fields
// in the order listed here, the tangent last although its bit is 0x4.
enum VertexStreamMask : uint32_t
{
    kVertexStreamPosition = 0x1,
    kVertexStreamNormal = 0x2,
    kVertexStreamColor = 0x8,
    kVertexStreamUV = 0x10,
    kVertexStreamUVNextAndBlend = 0x20,
    kVertexStreamCenter = 0x40,
    kVertexStreamSize = 0x80,
    kVertexStreamRotation = 0x100,
    kVertexStreamVelocity = 0x200,
    kVertexStreamAgeAndLifetime = 0x400,
    kVertexStreamCustomData1 = 0x800,
    kVertexStreamCustomData2 = 0x1000,
    kVertexStreamRandomValues = 0x2000,
    kVertexStreamTangent = 0x4,
};
// Every stream from Center up.
constexpr uint32_t kVertexStreamExtras = 0xFFFFFFC0u;

// The geometry job's flag word: the sprite-sheet layout and the kernel choices.
enum SheetLayoutWord : uint32_t
{
    kSheetTilesAcrossMask = 0xFFF,
    kSheetTilesDownShift = 12,
    // Texture-coordinate set s follows the sheet when bit 24 + s is set; for
    // quads set 0 is UV and set 1 UVNextAndBlend.
    kSheetUVSetShift = 24,
    kSheetUVFollowsSheet = 1u << 24,
    kSheetUVNextFollowsSheet = 1u << 25,
    // The render values hold a sheet frame per particle.
    kSheetFramesPresent = 1u << 28,
    kSheetRandomFlips = 1u << 29,
    kSheetSharedRotation = 1u << 30,
    kSheetLocalSimulation = 1u << 31,
};

// Render modes of the particle renderer.
enum class ParticleRenderMode : int16_t
{
    Billboard = 0,
    Stretched = 1,
    Horizontal = 2,
    Vertical = 3,
    MeshPerParticle = 4,
    None = 5,
};

// Orientation space of billboards.
enum ParticleAlignment : int32_t
{
    kParticleAlignView = 0,
    kParticleAlignWorld = 1,
    kParticleAlignLocal = 2,
    kParticleAlignFacing = 3,
};

// The renderer's settings as copied into a geometry job.
struct ParticleRendererSettings
{
    int16_t renderMode = 0;
    // A ParticleSortMode.
    int16_t sortMode = 0;
    // Size limits as fractions of the view width.
    float minScreenSize = 0.0f;
    float maxScreenSize = 0.0f;
    // Stretched mode: shares of the camera and particle velocity, and the length factor.
    float cameraVelocityStretch = 0.0f;
    float velocityStretch = 0.0f;
    float lengthStretch = 0.0f;
    int32_t alignment = kParticleAlignView;
    // Offset of each quad or mesh from the particle, in particle sizes.
    Vector3 pivot = Vector3(0.0f, 0.0f, 0.0f);
    uint32_t vertexStreams = 0;
    // 0..1: how far the vertex normals bend away from the view axis.
    float normalBlend = 1.0f;
    // Texture-coordinate sets of a mesh particle vertex.
    uint16_t uvSetCount = 0;
};

// One mesh of the renderer's mesh list: its triangle-list indices, its
// vertices, and the mesh's geometry block, held (one reference) while a
// geometry job reads it.
struct ParticleMeshEntry
{
    uint32_t indexCount = 0;
    const uint16_t* indices = nullptr;
    const VertexData* vertexData = nullptr;
    DeviceSharedData* sharedData = nullptr;
};

// Mesh particles are drawn in batches below 65,535 vertices, so that 16-bit
// indices reach every vertex of a batch, and at most this many batches.
constexpr int32_t kMeshParticleBatchLimit = 8;
constexpr int32_t kMeshParticleBatchVertices = 65535;

// The batches of a mesh-particle renderer: batch k draws the particles (in
// store order) before batchEndParticle[k], its vertices and indices starting
// at the totals of batch k - 1.
struct MeshBatchTable
{
    int16_t meshCount = 0;
    int16_t batchCount = 0;
    int32_t largestVertexCount = 0;
    int32_t batchEndParticle[kMeshParticleBatchLimit] = {};
    int32_t batchEndVertex[kMeshParticleBatchLimit] = {};
    int32_t batchEndIndex[kMeshParticleBatchLimit] = {};
    ParticleMeshEntry meshes[4];
};

// The render-shared modules of a system; the quad kernels read only the sprite
// sheet's mirror chances.
class ColorByAgeModule;
class ColorFromSpeedModule;
class SpawnValuesModule;
class SpinByAgeModule;
class SpinFromSpeedModule;
class SizeByAgeModule;
class SizeFromSpeedModule;
class ParticleTrailModule;

// What the quad kernels read of the sprite-sheet module (which derives from it).
struct SpriteSheetRenderValues
{
    // Chances in 0..1 that a particle's tile is mirrored along u and along v.
    float flipUChance = 0.0f;
    float flipVChance = 0.0f;
};

struct RenderModuleSet
{
    ColorByAgeModule* colorByAge = nullptr;
    ColorFromSpeedModule* colorFromSpeed = nullptr;
    SpawnValuesModule* spawnValues = nullptr;
    SpinByAgeModule* spinByAge = nullptr;
    SpinFromSpeedModule* spinFromSpeed = nullptr;
    SizeByAgeModule* sizeByAge = nullptr;
    SizeFromSpeedModule* sizeFromSpeed = nullptr;
    ParticleTrailModule* trail = nullptr;
    const SpriteSheetRenderValues* spriteSheet = nullptr;
};

// The per-renderer record of the particle geometry job, filled before the job
// runs and read by the vertex kernels.
struct ParticleGeometryJob
{
    // Its 3x3 part holds the camera's right, up and depth axes, its translation
    // the camera position.
    Matrix4x4 viewToWorld;
    // The identity for systems that simulate in world space.
    Matrix4x4 simulationToWorld;
    Matrix4x4 simulationToView;
    // The system's world rotation, no translation.
    Matrix4x4 systemRotation;
    // View space.
    Vector3 cameraVelocity = Vector3(0.0f, 0.0f, 0.0f);
    // SheetLayoutWord bits.
    uint32_t flags = 0;
    // The row that gives the view depth of a simulation-space point.
    float depthRow[4] = {};
    // Minimum-size slope, maximum-size slope, minimum-size base, maximum-size
    // base: a limit is depth x slope + base.
    float sizeLimits[4] = {};
    // Tiles across x tiles down, 1 / tiles across, 1 / tiles down.
    float tileCount = 1.0f;
    float tileWidth = 1.0f;
    float tileHeight = 1.0f;
    // The fixed axes of the horizontal and vertical modes, in view space.
    Vector3 axisX = Vector3(0.0f, 0.0f, 0.0f);
    Vector3 axisY = Vector3(0.0f, 0.0f, 0.0f);
    // Vertex normals are normalVector + normalScalar x the corner direction.
    float normalScalar = 0.0f;
    Vector3 normalVector = Vector3(0.0f, 0.0f, 0.0f);
    // The system's particle scale.
    Vector3 particleScale = Vector3(1.0f, 1.0f, 1.0f);
    ParticleRendererSettings settings;
    const ParticleArrays* particles = nullptr;
    RenderModuleSet modules;
    // Mesh mode only; no meshes for quads.
    MeshBatchTable meshBatches;
};

// Orders of the particles in the geometry.
enum class ParticleSortMode : int16_t
{
    Unsorted = 0,
    ByDepth = 1,
    YoungestFirst = 2,
    OldestFirst = 3,
};

// What the render preparation wrote for one renderer and its draw nodes read:
// the chunk of the dynamic vertex buffer that holds the vertices (it names the
// geometry in the draw calls), where they start, how many particles they are,
// and the view they were written for.
struct ParticleRenderData
{
    DynamicVertexChunk geometry;
    int32_t vertexByteOffset = 0;
    int32_t indexByteOffset = 0;
    int32_t particleCount = 0;
    Matrix4x4 simulationToWorld;
    MeshBatchTable meshBatches;
    Matrix4x4 worldToView;
    Matrix4x4 viewProjection;
    int32_t cameraId = 0;
    VertexFormat* vertexFormat = nullptr;
    int32_t vertexStride = 0;
    // An odd number of negative particle-scale axes turns the winding over.
    uint8_t mirrored = 0;
    DynamicVertexChunk trailGeometry;
    int32_t trailVertexCount = 0;
    int32_t trailVertexOffset = 0;
    // A device that draws only its latest chunk gets the geometry written at
    // the draw from this record (one counted reference per holder) instead.
    DeferredParticleGeometry* deferred = nullptr;
    // The same for the trails.
    DeferredTrailGeometry* deferredTrail = nullptr;
};
