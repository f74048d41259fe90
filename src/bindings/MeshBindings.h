/*
 * Declares the native entry points through which scripts work on a mesh, with the binding table
 * that lists them and the function that registers it. Entry points take the script object as self
 * and receive flags as uint8_t, while the converters near the top take a Mesh by reference and
 * plain bool flags, so a flag is converted on the way from one to the other. The three combine
 * records mirror managed array elements byte for byte, which is why each is followed by a size
 * assertion that stops the build when a member changes its size.
 */
#pragma once

#include "math/AABB.h"
#include "bindings/ScriptBindingSupport.h"

// A forward declaration is enough because Mesh appears here only by reference; a source file that
// calls into it needs the full header.
class Mesh;

// Meshes for scripts: made in code, their vertex channels, triangles,
// sub-meshes, bounds, skinning data and blend shapes read and replaced, the
// device buffers handed to native plug-ins, and meshes combined.
extern const ScriptBindingTable kMeshBindings;
void RegisterMeshBindings();

// The combine records scripts pass, as they lie in managed arrays.
struct ScriptMeshCombineInstance
{
    // Sits at offset 0, with submesh at 4 and the matrix from 8 to 71.
    InstanceId mesh;
    int32_t submesh;
    float transform[16];
};
// 4 + 4 + 16 * 4 = 72 bytes. Every member is aligned to four bytes, so no padding can slip in
// between array elements.
static_assert(sizeof(ScriptMeshCombineInstance) == 72);
// Not interchangeable with the record above: submesh lies at offset 8 here and at 4 there, so an
// array of one kind read as the other would yield wrong sub-meshes and shifted matrices.
struct ScriptMeshCombineRenderer
{
    InstanceId mesh;
    int32_t first;
    int32_t submesh;
    float transform[16];
    // Comes after the matrix, at offset 76; moving it up beside the other integers would keep the
    // size at 80, so the assertion would not notice the changed layout.
    int32_t last;
};
static_assert(sizeof(ScriptMeshCombineRenderer) == 80);
// Names two meshes that share one matrix, each with its own set of four scale and offset floats.
struct ScriptMeshBatchEntry
{
    InstanceId mesh;
    // Holds the place of a managed field. Without it second would move from offset 8 to 4 and
    // everything after it would be read four bytes early.
    int32_t unused;
    InstanceId second;
    float transform[16];
    float firstScaleOffset[4];
    float secondScaleOffset[4];
};
// 4 + 4 + 4 + 64 + 16 + 16 = 108 bytes; the matrix starts at 12 and the two float sets at 76 and
// 92.
static_assert(sizeof(ScriptMeshBatchEntry) == 108);

// Source lines of the family's messages.
constexpr int kMeshNotReadableLine = 1;
constexpr int kMeshChannelNotReadableLine = 2;
constexpr int kMeshNegativeSubMeshCountLine = 3;
constexpr int kMeshBadSubMeshLine = 4;
constexpr int kMeshFixedErrorLine = 5;
constexpr int kMeshNoDeviceBuffersLine = 6;

// The script converters of vertex channels, triangles and blend shapes.
// Channels are numbered as scripts number them: 0 positions, 1 normals, 2
// colours (packed bytes when packed, else four floats), 3 to 6 texture
// coordinate sets of dimension floats, 7 tangents.
// A count above the array's length raises the argument exception; a mesh that
// is not readable is logged and left alone.
void SetMeshChannelFromScript(Mesh& mesh, int32_t channel, bool packed, int32_t dimension, ScriptObject* array,
                              int32_t count);
ScriptObject* GetMeshChannelForScript(Mesh& mesh, int32_t channel, bool packed, int32_t dimension);
// Works on a list object supplied by the caller and returns a number, where the array form above
// returns an object.
int32_t GetMeshChannelIntoList(Mesh& mesh, int32_t channel, bool packed, int32_t dimension, ScriptObject* list);
// Takes the base vertex and the bounds flag together, so it can serve both triangle setters
// declared further down.
void SetMeshTrianglesFromScript(Mesh& mesh, int32_t submesh, int32_t baseVertex, ScriptObject* array,
                                int32_t count, bool calculateBounds);
ScriptObject* GetMeshTrianglesForScript(Mesh& mesh, int32_t submesh);
ScriptObject* GetMeshIndicesForScript(Mesh& mesh, int32_t submesh);
// The not-readable error naming the mesh.
void LogMeshNotReadable(const Mesh& mesh);

void MeshCreate(ScriptObject* self);
int32_t MeshGetVertexBufferCount(ScriptObject* self);
intptr_t MeshGetNativeVertexBuffer(ScriptObject* self, int32_t index, intptr_t* out);
intptr_t MeshGetNativeIndexBuffer(ScriptObject* self, intptr_t* out);
intptr_t MeshGetNativeObjectAddress(ScriptObject* wrapper);

void MeshSetChannel(ScriptObject* self, int32_t channel, uint8_t packed, int32_t dimension, ScriptObject* array,
                    int32_t count);
ScriptObject* MeshGetChannel(ScriptObject* self, int32_t channel, uint8_t packed, int32_t dimension);
int32_t MeshGetChannelIntoList(ScriptObject* self, int32_t channel, uint8_t packed, int32_t dimension,
                               ScriptObject* list);
uint8_t MeshHasChannel(ScriptObject* self, int32_t channel);
int32_t MeshGetVertexCount(ScriptObject* self);
void MeshClear(ScriptObject* self, uint8_t keepVertexLayout);
uint8_t MeshIsReadable(ScriptObject* self);
void MeshUpload(ScriptObject* self, uint8_t markNoLongerReadable);
void MeshLogChannelNotReadable(ScriptObject* self, int32_t channel);
void MeshLogNotReadable(ScriptObject* self);
void MeshLogErrorA(ScriptObject* self);
void MeshLogErrorB(ScriptObject* self);

ScriptObject* MeshGetTriangles(ScriptObject* self, int32_t submesh);
ScriptObject* MeshGetIndices(ScriptObject* self, int32_t submesh);
int32_t MeshGetTrianglesIntoList(ScriptObject* self, ScriptObject* list, int32_t submesh);
int32_t MeshGetIndicesIntoList(ScriptObject* self, ScriptObject* list, int32_t submesh);
// Has no base vertex parameter; the variant below carries one between the sub-mesh and the array,
// so the arguments of the two do not line up.
void MeshSetTriangles(ScriptObject* self, int32_t submesh, ScriptObject* array, int32_t count,
                      uint8_t calculateBounds);
void MeshSetTrianglesWithBaseVertex(ScriptObject* self, int32_t submesh, int32_t baseVertex, ScriptObject* array,
                                    int32_t count, uint8_t calculateBounds);
int32_t MeshGetSubMeshCount(ScriptObject* self);
void MeshSetSubMeshCount(ScriptObject* self, int32_t count);
int32_t MeshGetBaseVertex(ScriptObject* self, int32_t submesh);
// Bounds cross by pointer in both directions, so no structure is passed or returned by value at
// the script boundary.
void MeshGetBounds(ScriptObject* self, AABB* out);
void MeshSetBounds(ScriptObject* self, const AABB* bounds);
void MeshRecalculateBounds(ScriptObject* self);
void MeshRecalculateNormals(ScriptObject* self, int32_t unused);

ScriptObject* MeshGetBoneWeights(ScriptObject* self);
void MeshSetBoneWeights(ScriptObject* self, ScriptObject* array);
int32_t MeshGetBoneWeightsIntoList(ScriptObject* self, ScriptObject* list);
ScriptObject* MeshGetBindPoses(ScriptObject* self);
void MeshSetBindPoses(ScriptObject* self, ScriptObject* array);
int32_t MeshGetBindPoseCount(ScriptObject* self);
int32_t MeshGetBindPosesIntoList(ScriptObject* self, ScriptObject* list);

int32_t MeshGetBlendShapeCount(ScriptObject* self);
void MeshClearBlendShapes(ScriptObject* self);
ScriptObject* MeshGetBlendShapeName(ScriptObject* self, int32_t shape);
int32_t MeshGetBlendShapeIndex(ScriptObject* self, ScriptObject* name);
int32_t MeshGetBlendShapeFrameCount(ScriptObject* self, int32_t shape);
float MeshGetBlendShapeFrameWeight(ScriptObject* self, int32_t shape, int32_t frame);
void MeshGetBlendShapeFrameDeltas(ScriptObject* self, int32_t shape, int32_t frame, ScriptObject* vertices,
                                  ScriptObject* normals, ScriptObject* tangents);
void MeshAddBlendShapeFrame(ScriptObject* self, ScriptObject* name, float weight, ScriptObject* vertices,
                            ScriptObject* normals, ScriptObject* tangents);

void MeshCombineMeshes(ScriptObject* self, ScriptObject* entries, uint8_t mergeSubMeshes, uint8_t useMatrices);
void MeshCombineForObject(ScriptObject* entries, ScriptObject* target);
ScriptObject* MeshBuildBatch(ScriptObject* entries, ScriptObject* name);
