#pragma once

// The fonts the layout tests lay text out with: a small static "grid" font
// whose metrics make every position a whole number that can be worked out by
// hand, and the dynamic DejaVu Sans font with its texture on the recording
// device.

#include "text/fonts/FontTestSupport.h"

#include "app/FatalError.h"
#include "gfx/device/GraphicsCaps.h"
#include "support/RecordingGraphicsDevice.h"
#include "text/fonts/FontTexture.h"
#include "text/layout/CachedTextMesh.h"
#include "text/layout/TextLayouter.h"

#include <optional>
#include <string>
#include <vector>

inline std::u16string U16(const char* text)
{
    std::u16string out;
    for (const char* c = text; *c; ++c)
        out.push_back(char16_t(uint8_t(*c)));
    return out;
}

// Grid font metrics: size 10, ascent 8, descent -2, line spacing 12; letters
// advance 6 with a 5 x 7 quad on the baseline, 'W' advances 10, the blank 3;
// 'f' is stored turned; 'A' 'V' kern by -2.
constexpr int32_t kGridSize = 10;
constexpr float kGridAscent = 8.0f;
constexpr float kGridDescent = -2.0f;
constexpr float kGridLineSpacing = 12.0f;
constexpr float kGridAdvance = 6.0f;
constexpr float kGridBlank = 3.0f;

inline Rect GridTextureRect(uint32_t code)
{
    return Rect(float(code) / 128.0f, 0.75f, 1.0f / 128.0f, -0.5f);
}

// Makes the font the grid font.
inline void FillGridFont(Font* font)
{
    font->fontSize = kGridSize;
    font->lineSpacing = kGridLineSpacing;
    FontData& data = font->GetFontData();
    data.characterMode = 0;
    data.firstCharacter = 0;
    data.ascent = kGridAscent;
    data.descent = kGridDescent;
    for (uint32_t c = 33; c < 127; ++c)
    {
        const float advance = c == 'W' ? 10.0f : kGridAdvance;
        data.AddCharacter(GridTextureRect(c), Rect(0, 7, 5, -7), advance, c, c == 'f' ? 1 : 0, 0, 0, 1.0f);
    }
    data.AddCharacter(Rect(), Rect(), kGridBlank, 32, 0, 0, 0, 1.0f);
    data.kerningPairs.push_back(KerningPair{'A', 'V', -2.0f});
}

class LayoutTest : public FontTest
{
protected:
    void SetUp() override
    {
        FontTest::SetUp();
        CopyDejaVu("DejaVuSans.ttf");
        CreateLoggedOnceSet();
        UseFontTestCaps();
        GetGraphicsCaps().vertexColorsBlueFirst = false;
        device = NewTagged<RecordingGraphicsDevice>(kGraphicsDeviceCategory);
        SetMainGraphicsDevice(device);
        GetFontTextHooks() = FontTextHooks{};
        GetFontTextHooks().clearCachedTextMeshes = &ClearCachedTextMeshes;
    }
    void TearDown() override
    {
        ClearCachedTextMeshes();
        ForgetDefaultTextFont();
        GetFontTextHooks() = FontTextHooks{};
        FontTest::TearDown();
        SetMainGraphicsDevice(nullptr);
        DeleteTagged(device, kGraphicsDeviceCategory);
        GetGraphicsCaps().vertexColorsBlueFirst = false;
        DestroyLoggedOnceSet();
    }

    Font* MakeGridFont()
    {
        Font* font = MakeFont();
        FillGridFont(font);
        return font;
    }
    Font* MakeDejaVu(int32_t size)
    {
        Font* font = CreateDynamicFont({String("DejaVu Sans")}, size);
        EXPECT_NE(font, nullptr);
        return font;
    }

    RecordingGraphicsDevice* device = nullptr;
};

// One layout run with its vertex array, pre-filled with a marker vertex so
// that what the layouter leaves alone shows.
struct LayoutRun
{
    explicit LayoutRun(const std::u16string& text, FontData& font, TextLayoutSettings base = {},
                       int32_t vertexSlots = -1)
        : units(text), vertices(kTextLayoutCategory)
    {
        const uint32_t slots = vertexSlots >= 0 ? uint32_t(vertexSlots) : uint32_t(4 * text.size() + 4);
        vertices.ResizeUninitialized(slots);
        for (uint32_t i = 0; i < slots; ++i)
            vertices[i] = Marker();
        base.text = reinterpret_cast<const uint16_t*>(units.data());
        base.length = int32_t(units.size());
        base.fontData = &font;
        base.vertices = &vertices;
        layouter.emplace(base);
        layouter->Prepare();
        fitted = layouter->LayOut(&status);
    }
    static UiMeshVertex Marker()
    {
        UiMeshVertex v = MakeDefaultTextVertex();
        v.color = PackedColor(1, 2, 3, 4);
        v.uv0 = Vector2(-7.0f, -7.0f);
        return v;
    }
    const UiMeshVertex& Corner(int32_t character, int32_t corner) const
    {
        return vertices[uint32_t(4 * character + corner)];
    }
    std::vector<float> Rect4() const
    {
        float r[4];
        layouter->GetTextRect(r);
        return {r[0], r[1], r[2], r[3]};
    }

    std::u16string units;
    TextVertexArray vertices;
    std::optional<TextLayouter> layouter;
    bool fitted = false;
    int32_t status = 0;
};

inline TextLayoutSettings PixelCorrect(int32_t alignment = 0, float wrap = 0.0f, float height = kUnboundedTextExtent)
{
    TextLayoutSettings s;
    s.pixelCorrect = true;
    s.alignment = alignment;
    s.extents = Vector2(wrap, height);
    return s;
}
