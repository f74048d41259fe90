#pragma once

#include <cstdint>

class Shader;

// The highest render queue the opaque lists take.
constexpr int32_t kLastOpaqueQueue = 2500;

// One visible material slot of a draw node, as the render loop sorts and draws it.
struct RenderItem
{
    // The replacement shader when the camera renders with one, else the slot material's.
    Shader* shader;
    // Equal for identical materials; groups the draws.
    uint32_t materialKey;
    uint32_t nodeIndex;
    int16_t queueIndex;
    uint16_t subMeshIndex;
    // -1: not chosen yet.
    int16_t subShaderIndex;
    uint16_t materialSlot;
    // Larger means nearer.
    float distanceKey;
    // View-space depth; larger means farther.
    float depthKey;
    // (the node's mesh draw key << 16) | subMeshIndex.
    uint32_t batchKey;
};
