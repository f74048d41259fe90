#pragma once

#include "math/Vector4.h"
#include "object/types/SceneObject.h"

#include <cstdint>

class Texture;

// What a shader's texture slot needs of one texture: its device id, the words
// the slot keeps, its texel size, its size and its decode values.
struct TextureSlotBinding
{
    int32_t textureId = 0;
    int32_t dimension = 0;
    int32_t extra = 0;
    float texelWidth = 0.0f;
    float texelHeight = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    Vector4 decode;
    float linearDecode = 0.0f;

    // direct: the texture's own device id and data size; otherwise the id it is
    // sampled through and its nominal size. A null texture gives id 0 only.
    static void Fill(TextureSlotBinding& out, const Texture* texture, bool direct);
    // The same for the texture an id names now; an id whose texture is gone
    // gives id 0, so that no stale texture is ever bound.
    static void FillFromId(TextureSlotBinding& out, InstanceId id, bool direct);
};

// The texture's value for linear colour space; 0 in gamma projects.
float GetTextureLinearDecodeValue(const Texture& texture);
