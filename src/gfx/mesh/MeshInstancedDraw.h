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
