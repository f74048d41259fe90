// Text generation on any UTF-8 text with any settings, rich text on, against
// the dynamic DejaVu Sans font: the generation completes, the vertex count
// matches the character array (four per kept character, and the quad of a
// dropped line's first character when a line was cut), and no vertex,
// character or line position is NaN. The input: twelve bytes of settings, then
// the text.
#include "FuzzSupport.h"

#include "files/FileSystem.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "text/fonts/Font.h"
#include "text/fonts/FontSystem.h"
#include "text/layout/TextGenerator.h"
#include "text/layout/TextModule.h"

#include <cmath>
#include <string>

namespace
{
// Scale factors and line spacings a script may set, unsound ones included.
constexpr float kScales[8] = {1.0f, 0.5f, 2.0f, 0.0f, -1.0f, 1.25f, NAN, INFINITY};

Font* DynamicFont()
{
    static Font* font = []
    {
        QuietFuzzLog();
        InitObjectSystem();
        RegisterAllTypes();
        if (!FindTypeById(kFontClassId))
            RegisterTextClasses();
        GetTypeRegistry()->BuildIdTables();
        if (GetFileSystem() == nullptr)
            CreateFileSystem();
        SetFontFolderSource([](FontVector<String>& folders)
                            { folders.emplace_back("/usr/share/fonts/truetype/dejavu"); });
        InitFontSystem();
        FillNullDeviceCaps(GetGraphicsCaps());
        // Large sizes reach the limit soon instead of filling memory.
        GetGraphicsCaps().maxTextureSize = 1024;
        return CreateDynamicFont({String("DejaVu Sans")}, 16);
    }();
    return font;
}

// A size between -20 and 107.
int32_t Size(uint8_t byte)
{
    return int32_t(byte & 0x7F) - 20;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Font* font = DynamicFont();
    FUZZ_CHECK(font != nullptr);
    FuzzInput input(data, size);
    TextGenerationSettings s;
    s.fontData = &font->GetFontData();
    s.richText = true;
    s.fontSize = Size(input.Byte());
    s.minimumSize = Size(input.Byte());
    s.maximumSize = Size(input.Byte());
    const uint8_t scales = input.Byte();
    s.scaleFactor = kScales[scales & 7];
    s.lineSpacing = kScales[(scales >> 3) & 7];
    const uint8_t modes = input.Byte();
    s.bestFit = (modes & 1) != 0;
    s.verticalOverflow = (modes >> 1) & 1;
    s.horizontalOverflow = (modes >> 2) & 1;
    s.placeOverflowInUnboundedExtents = (modes >> 3) & 1;
    s.keepGoingOnOverflow = (modes >> 4) & 1;
    s.alignByGeometry = (modes >> 5) & 1;
    s.style = (modes >> 6) & 3;
    s.anchor = input.Byte() % 12;
    const uint32_t extents = input.Word();
    s.extents = Vector2(float(int16_t(extents & 0xFFFF)), float(int16_t(extents >> 16)));
    const uint8_t pivot = input.Byte();
    s.pivot = Vector2(float(pivot & 15) / 15.0f, float(pivot >> 4) / 15.0f);
    input.Byte();
    const std::string text = input.Rest();

    static GeneratedText output;
    int32_t status = -1;
    GenerateText(output, text.data(), uint32_t(text.size()), s, &status);
    FUZZ_CHECK(output.valid);
    FUZZ_CHECK(status >= 0 && status <= 3);
    FUZZ_CHECK(output.fontSizeUsed >= 0 && output.fontSizeUsed <= kMaxFontSize);
    const int32_t characters = int32_t(output.characters.size());
    FUZZ_CHECK(output.vertexCount == 4 * characters || output.vertexCount == 4 * (characters + 1));
    FUZZ_CHECK(uint32_t(output.vertexCount) == output.vertices.size());
    for (int32_t v = 0; v < output.vertexCount; ++v)
    {
        const Vector3& p = output.vertices[uint32_t(v)].position;
        FUZZ_CHECK(!std::isnan(p.x) && !std::isnan(p.y) && !std::isnan(p.z));
    }
    for (const TextCharacterInfo& c : output.characters)
        FUZZ_CHECK(!std::isnan(c.x) && !std::isnan(c.y) && !std::isnan(c.advance));
    for (const TextLineInfo& line : output.lines)
    {
        FUZZ_CHECK(!std::isnan(line.topY));
        FUZZ_CHECK(line.firstIndex >= 0 && line.firstIndex <= characters);
    }
    return 0;
}
