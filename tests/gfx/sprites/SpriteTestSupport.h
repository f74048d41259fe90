#pragma once

// Sprites over the texture fixture: the texture classes, a recording null
// device, and the sprite class registered with its hooks.
#include "../textures/TextureTestSupport.h"

#include "gfx/sprites/Sprite.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

class SpriteTestBase : public TextureTestBase
{
protected:
    SpriteTestBase() { registerMore = &RegisterSpriteClass; }

    Sprite* MakeSprite() { return Make<Sprite>(); }
    // A readable RGBA texture of the size; pixel (x, y) is (x, y, 0, 255 when opaque).
    Texture2D* MakeTexture(int32_t width, int32_t height)
    {
        Texture2D* texture = Make<Texture2D>();
        EXPECT_TRUE(texture->Reinitialize(width, height, kTexFormatR8G8B8A8, 0, 1, 1, nullptr));
        std::vector<PackedColor> colors;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                colors.push_back(PackedColor(uint8_t(x), uint8_t(y), 0, 255));
        texture->SetPixels32(0, colors.data(), int32_t(colors.size()));
        return texture;
    }
    // A quad sprite of rect with the pivot at its centre and 100 pixels per unit.
    Sprite* MakeQuad(Texture* texture, const Rect& rect, const Vector2& pivot = Vector2(0.5f, 0.5f))
    {
        Sprite* sprite = MakeSprite();
        sprite->Initialize(texture, rect, pivot, 100.0f, 0, 0, Vector4(), 0.0f, false, nullptr);
        return sprite;
    }

    static std::vector<Vector3> Positions(const Sprite& sprite)
    {
        std::vector<Vector3> out;
        for (const SpriteVertex& v : sprite.GetRenderData().GetGeometry().vertices)
            out.push_back(v.position);
        return out;
    }
    static std::vector<uint16_t> Indices(const Sprite& sprite)
    {
        const auto& indices = sprite.GetRenderData().GetGeometry().indices;
        return std::vector<uint16_t>(indices.begin(), indices.end());
    }
};
