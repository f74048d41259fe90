#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Vector3.h"

#include <cstdint>

// Blend-shape arrays.
constexpr MemoryCategory kBlendShapeCategory = MemoryCategory(68);

// One vertex's offsets in one frame.
struct BlendShapeVertex
{
    Vector3 positionDelta;
    Vector3 normalDelta;
    Vector3 tangentDelta;
    uint32_t vertex;
};

struct BlendShapeFrame
{
    uint32_t firstVertex;
    uint32_t vertexCount;
    uint8_t hasNormals;
    uint8_t hasTangents;
    uint8_t reserved[2];
};

struct BlendShapeChannel
{
    uint32_t nameHash;
    int32_t firstFrame;
    int32_t frameCount;
};

// The sparse per-vertex offsets of a mesh's blend shapes: every frame's vertex
// records lie in one array, frames of one channel back to back.
struct BlendShapeData
{
    DynamicArray<BlendShapeVertex> vertices{kBlendShapeCategory};
    DynamicArray<BlendShapeFrame> frames{kBlendShapeCategory};
    DynamicArray<BlendShapeChannel> channels{kBlendShapeCategory};
    DynamicArray<float> frameWeights{kBlendShapeCategory};

    uint32_t GetChannelCount() const { return channels.size(); }
    // Frees the arrays (channel names, once they exist, go with them).
    void Release()
    {
        vertices.Free();
        frames.Free();
        channels.Free();
        frameWeights.Free();
    }
};
