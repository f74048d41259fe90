#pragma once

// The text benchmarks' world: every class registered, the font system up, the
// null device's capabilities, and a dynamic DejaVu Sans font of 16 px; and
// the 1,000 characters of running text they lay out or request.
#include "files/FileSystem.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "text/fonts/Font.h"
#include "text/fonts/FontSystem.h"
#include "text/layout/TextModule.h"

#include <string>

struct FontBenchWorld
{
    static constexpr int32_t kFontSize = 16;
    FontBenchWorld()
    {
        InitObjectSystem();
        RegisterAllTypes();
        if (!FindTypeById(kFontClassId))
            RegisterTextClasses();
        GetTypeRegistry()->BuildIdTables();
        if (GetFileSystem() == nullptr)
            CreateFileSystem();
        InitFontSystem();
        FillNullDeviceCaps(GetGraphicsCaps());
        GetGraphicsCaps().maxTextureSize = 4096;
        font = CreateDynamicFont({String("DejaVu Sans")}, kFontSize);
    }
    Font* font = nullptr;
};

inline FontBenchWorld& GetFontBenchWorld()
{
    static FontBenchWorld world;
    return world;
}

// 1,000 characters of running text over letters, digits and punctuation.
inline std::u16string ThousandCharacters()
{
    const std::u16string words =
        u"The quick brown fox jumps over the lazy dog, 0123456789 times; PACK MY BOX WITH FIVE DOZEN JUGS! ";
    std::u16string text;
    while (text.size() < 1000)
        text += words;
    text.resize(1000);
    return text;
}
