#pragma once

#include "gfx/device/DeviceTypes.h"
#include "gfx/mesh/MeshSharedData.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "gfx/view/DrawNode.h"
#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <cstdint>

class Mesh;
class VertexFormat;

// Draws made at once on the calling thread's device, outside the sorted render
// loop: meshes with a world matrix of their own (scripts, text, UI), geometry
// the programs make from vertex and instance numbers, and the callbacks render
// nodes with mesh data or prebuilt geometry store. A "channels" argument is the
// vertex channel mask the applied pass reads.

// Source lines of the logged refusals.
constexpr int kProceduralInstancingLine = 174;
constexpr int kProceduralIndirectSupportLine = 208;
constexpr int kProceduralIndirectBufferLine = 213;

// Draws vertexCount vertices instanceCount times without vertex buffers. More
// than one instance on a device without instancing is logged and not drawn.
// A caller with a per-draw parameter sheet sets it on the device first.
void DrawProcedural(int32_t topology, int32_t vertexCount, int32_t instanceCount);
// The counts come from the compute buffer (handle) at the byte offset; needs
// instancing and indirect draws, and a buffer.
void DrawProceduralIndirect(int32_t topology, int32_t argumentBuffer, int32_t byteOffset);

// The mesh drawn with the world matrix (kind as SetWorldMatrixWithKind takes
// it); submesh -1 draws every submesh. The device's world matrix is put back.
void DrawMeshImmediate(uint32_t channels, Mesh& mesh, const Matrix4x4& world, int32_t submesh,
                       int32_t matrixKind);
void DrawMeshImmediateAt(uint32_t channels, Mesh& mesh, const Vector3& position, const Quaternion& rotation,
                         int32_t submesh);
void DrawMeshImmediateWithMatrix(uint32_t channels, Mesh& mesh, const Matrix4x4& matrix, int32_t submesh);
// One submesh with the current world matrix, the streams of additionalStreams
// (or null) after the mesh's own.
void DrawMeshWithChannels(uint32_t channels, Mesh& mesh, int32_t submesh, Mesh* additionalStreams);
// The same with the channels of an applied pass's binding (none for null);
// the object's id is the drawn object's, for whoever looks at draws.
void DrawMeshSubsetWithPass(const uint32_t* binding, Mesh& mesh, int32_t submesh, int32_t objectId,
                            Mesh* additionalStreams);
// The first submesh with the current world matrix, the way text and UI draw
// their meshes. preparedFormat is the format the mesh's data are laid out in
// (null: the format of the data's own layout); devices that take such meshes
// through their dynamic vertex buffer use it.
void DrawMeshImmediate(uint32_t channels, Mesh& mesh, const VertexFormat* preparedFormat);
// One submesh from prepared buffers. The index is clamped to the last submesh
// (compared without sign, so -1 is the last too); a mesh without submeshes
// draws nothing.
void DrawMeshSubmesh(const DrawBufferSet& prepared, Mesh& mesh, uint32_t channels, int32_t submesh);
// The data's vertices (one stream) and 16-bit indices copied into a chunk of
// the device's dynamic vertex buffer and drawn with the first section's
// topology; false when nothing could be drawn.
bool DrawMeshThroughDynamicBuffer(const MeshSharedData& data, uint32_t channels, const VertexFormat* format);

// The custom data of a node whose geometry was built beforehand into a chunk
// of the device's dynamic vertex buffer: the chunk, the node's part of it and
// the format its vertices were written in.
struct RenderNodeGeometry
{
    DynamicVertexChunk chunk;
    DynamicDrawRange range;
    const VertexFormat* format;
};

// Render-node callbacks. Mesh nodes hold a MeshDrawData record, geometry nodes
// a RenderNodeGeometry. A node's property block, when it has one, goes to the
// device as the per-draw parameter sheet.
//
// The node's mesh data for the channels, its subset drawn through DrawBuffers;
// false when the data cannot supply the draw.
bool DrawRenderNodeMesh(const DrawNode* nodes, uint32_t index, uint32_t channels, uint32_t subset);
// Gives up the node's reference to its mesh data.
void ReleaseRenderNodeMesh(DrawNode* nodes, uint32_t index);
// With an identity world matrix: the node's range of its chunk.
void DrawRenderNodeGeometry(const DrawNode* nodes, uint32_t index, const uint32_t* binding, uint32_t subset);
// With an identity world matrix: one range per node, every run of nodes in
// one chunk drawn with one call.
void DrawRenderNodeGeometryBatch(const DrawNode* nodes, const BatchDrawRequest& request,
                                 const uint32_t* binding);
