#pragma once

#include <cstdint>

class GraphicsDevice;
class ParameterSheet;
struct MeshDrawData;

// Draws every copy an instance sheet holds (its object-to-world array) of one
// section of a mesh draw record, with the instancing layout of the pass the
// calling thread set up last. Answers the draw calls made; 0 when the
// record's buffers cannot be prepared.
int32_t DrawMeshSectionInstanced(GraphicsDevice& device, const MeshDrawData& record, uint32_t section,
                                 uint32_t channels, const ParameterSheet& instanceSheet);

struct BatchItem;
struct DrawNode;
class InstancingLayout;

// Draws a run of mesh nodes (one material pass) instanced: copies that share
// a mesh section become one draw call, at most the layout's number of copies
// share one instance sheet, and each copy reads its matrix, fade and own
// values there. Nodes whose own sheet cannot be merged are drawn alone at
// their matrix. Answers the draw calls made.
int32_t DrawInstancedRun(GraphicsDevice& device, const InstancingLayout& layout, const DrawNode* nodes,
                         const BatchItem* items, int32_t count, uint32_t channels);
