#pragma once

// Shared by the targets that read 2D textures: the pixel block must cover every
// level view the storage gives out.
#include "FuzzSupport.h"

#include "gfx/textures/Texture2D.h"
#include "gfx/textures/TexturePixelStorage.h"

inline void CheckTextureStorage(const Texture2D& texture)
{
    const TexturePixelStorage* storage = texture.GetPixelStorage();
    if (!storage)
        return;
    const uint8_t* begin = storage->GetBytes();
    const uint8_t* end = begin + storage->bytes.size();
    for (int32_t image = 0; image < 3; ++image)
        for (int32_t mip = 0; mip < 16; ++mip)
        {
            ImageRef view;
            if (!storage->GetLevelView(view, image, mip))
                continue;
            const uint8_t* first = view.GetImageData();
            FUZZ_CHECK(first >= begin);
            FUZZ_CHECK(first + uint64_t(view.GetRowBytes()) * uint64_t(view.GetHeight()) <= end);
        }
    if (storage->HasBytes())
        FUZZ_CHECK(uint64_t(storage->imageBytes) * uint64_t(storage->imageCount) <= storage->bytes.size());
}
