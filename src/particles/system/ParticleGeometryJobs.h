#pragma once

#include "gfx/device/VertexFormat.h"
#include "math/Matrix4x4.h"
#include "particles/lanes/LaneWriters.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleGeometryJob.h"
#include "particles/store/RenderValueBuffers.h"
#include "particles/system/ParticleSystem.h"

#include <cstdint>

class Camera;
class VertexFormat;
class ParticleBatchRenderer;
class ParticleSystem;
class RenderableBase;

// The large key of particles that cannot be ordered by depth (a NaN key) and
// the bound of every depth key; the age from which youngest-first keys count down.
constexpr float kParticleSortKeyLimit = 1.0e30f;
constexpr float kParticleYoungestFirstBase = 100.0f;
// A particle's maximum size when the camera's numbers give none.
constexpr float kParticleMaxSizeFallback = 1.0e30f;
// The angle normalBlend 1 bends the vertex normals by.
constexpr float kParticleNormalAngleRange = 1.5707964f;
// The quads' shared index entry covers at most this many quads per draw chunk.
constexpr int32_t kParticleQuadIndexLimit = 0x4000;

// The camera-dependent members of the job: the matrices, the size limits of the
// view width h (world units at the far clip distance), the camera velocity,
// the system's particle scale and the sprite-sheet tiles.
void FillParticleGeometryJob(const ParticleBatchRenderer& renderer, const ParticleSystem& system,
                             const Camera& camera, const Matrix4x4& worldToView, float viewWidth,
                             ParticleGeometryJob& job);
// On the worker, before the vertices: the view-space vectors, the sort order,
// the render values and the flag bits the kernels choose by.
void PrepareParticleJobVectors(ParticleGeometryJob& job, const ParticleArrays& particles, RenderValueBuffers& scratch);
// Fills entries (the count rounded up to 4; the last entry repeated) in the
// order the mode asks for: larger keys, taken as unsigned words, first.
void SortParticles(const Matrix4x4& simulationToView, const Matrix4x4& viewToSimulation,
                   const ParticleArrays& particles, int16_t sortMode, ParticleSortEntry* entries);
// The per-particle colours and sizes of the store, scaled by the enabled
// colour and size modules, the colours in the device's byte order, and the
// sprite-sheet positions when the buffers have room for them.
void ComputeRenderValues(const RenderModuleSet& modules, const ParticleArrays& particles, RenderValueBuffers& buffers);
// The same with the colours blue first or not, whatever the device reads.
void ComputeRenderValues(const RenderModuleSet& modules, const ParticleArrays& particles, RenderValueBuffers& buffers,
                         bool blueFirst);
// Mesh particles: a particle's mesh is chosen by its random value of this use.
constexpr uint32_t kMeshChoiceRandomOffset = 0xBC524E5Fu;
// The vertices eight full batches hold; more particles are not drawn.
constexpr int32_t kMeshParticleVertexLimit = 524280;
// The mesh of the particle of this seed among meshCount meshes.
int32_t ChooseParticleMesh(uint32_t seed, int32_t meshCount);
// The renderer's usable meshes (their geometry held for the job) and the
// batches of the particles in store order, below 65,535 vertices each and at
// most eight; particles past the eighth batch are not drawn, which is logged.
void PrepareMeshBatches(MeshBatchTable& table, const ParticleBatchRenderer& renderer, const ParticleArrays& particles);
// One copy of its mesh per particle in simulation space, batch by batch (in
// sort order within a batch), with the mesh's triangles offset by the
// vertices written before them in the batch.
void WriteMeshVertices(const ParticleGeometryJob& job, const ParticleArrays& particles,
                       const RenderValueBuffers& scratch, uint32_t stride, uint8_t* vertices, uint16_t* indices);
// Geometry written at the draw: the job record of one renderer, kept with its
// store reference by every draw node that copies it.
void RetainDeferredGeometry(DeferredParticleGeometry* geometry);
// Drops one reference and clears the pointer; the last frees the record.
void ReleaseDeferredGeometry(DeferredParticleGeometry*& geometry);
// Takes a chunk of the buffer, writes the record's vertices and indices into
// it as its geometry job would, and hands it back; false without a chunk.
bool WriteDeferredGeometry(const DeferredParticleGeometry& geometry, DynamicVertexBuffer& buffer,
                           DynamicVertexChunk& chunk);
// The view width at the far clip distance, in world units.
float ComputeCameraViewWidth(const Camera& camera);
// Whether the vertices written for the renderer in this frame suit the view.
bool IsParticleGeometryCurrent(const ParticleRenderData& data, const Matrix4x4& worldToView,
                               const Matrix4x4& viewProjection);

// The trails of one visible renderer: the store and the modules it reads (one
// counted reference), the matrix of the points into the view and the one out
// of it to the world, the emitter's matrix for the current positions of a
// local system whose trails keep world points, and the system's particle
// scale; the trail module's settings come through the group.
struct TrailGeometryJob
{
    ParticleRenderSharedGroup group;
    Matrix4x4 toView;
    Matrix4x4 viewToWorld;
    Matrix4x4 emitterToWorld;
    Vector3 particleScale{1.0f, 1.0f, 1.0f};
    bool meshMode = false;
    bool worldPointsOfLocal = false;
};
// The per-particle random values of the trails: the width along the trail, the
// colour over the particle's life and the colour along the trail.
constexpr uint32_t kTrailWidthRandomOffset = 0xFEDC345Bu;
constexpr uint32_t kTrailColorOverLifetimeRandomOffset = 0x591BC05Cu;
constexpr uint32_t kTrailColorOverTrailRandomOffset = 0x6CF2AC20u;
// The trail vertices' channels: position, colour and one texture pair.
constexpr uint32_t kTrailChannelMask =
    (1u << kVertexChannelPosition) | (1u << kVertexChannelColor) | (1u << kVertexChannelTexCoord0);
constexpr int32_t kTrailVertexStride = int32_t(sizeof(TrailVertex));
// The ribbons of the particles that have trail points, one strip joined by
// degenerate triangles: 2n + 4 vertices for n recorded points. Writes at most
// vertexCount vertices; the ones the points do not fill repeat the last.
// Returns the vertices the ribbons took.
int32_t WriteTrailVertices(TrailGeometryJob& job, TrailVertex* out, int32_t vertexCount);
// Trails written at the draw, as the particles' geometry may be: the record
// kept with its store reference by every draw node that copies it.
void RetainDeferredTrail(DeferredTrailGeometry* trail);
void ReleaseDeferredTrail(DeferredTrailGeometry*& trail);
// Takes a strip chunk, writes the ribbons into it and hands it back; false
// without a chunk.
bool WriteDeferredTrail(DeferredTrailGeometry& trail, DynamicVertexBuffer& buffer, DynamicVertexChunk& chunk);
// The shared format of the trail vertices, null without a format cache.
VertexFormat* GetTrailVertexFormat();

// The kind-7 preparation of a camera's visible particle renderers: one
// geometry job per renderer with particles, all writing into one chunk of the
// dynamic vertex buffer on the device's workers, plus the quads' indices.
void PrepareParticleGeometryForView(RenderableBase* const* renderers, int32_t count, const Camera& camera,
                                    const Matrix4x4& worldToView);
