#pragma once

#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "math/Vector3.h"

#include <cstdint>

class Mesh;
class SceneObject;

// Source lines of the gathering's errors.
constexpr int kGatherNoVertexDataLine = 56;
constexpr int kGatherNonFiniteLine = 69;
constexpr int kGatherNoIndexDataLine = 88;
constexpr int kGatherTopologyLine = 118;

// A render mesh as plain collision geometry: its positions without duplicates
// and its triangles as 16-bit indices; remap gives each input vertex's index
// after welding. Unusable meshes are logged (errors, the mesh as context) and
// answer false; a mesh without vertices answers false without a message.
bool GatherMeshTriangles(Mesh& mesh, DynamicArray<Vector3>& vertices, DynamicArray<uint16_t>& indices,
                         DynamicArray<uint16_t>& remap);
// The display name of a section topology; a fallback for values outside 0..5.
const char* MeshTopologyName(int32_t topology);
// How physics messages name a mesh, and an object.
TempString DescribeMeshForMessage(const Mesh* mesh);
TempString DescribeObjectForMessage(const SceneObject* object);
