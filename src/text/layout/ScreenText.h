#pragma once

#include "core/containers/String.h"
#include "gfx/renderers/screen/ScreenElement.h"
#include "math/Color.h"
#include "math/Rect.h"
#include "math/Vector2.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"
#include "text/layout/TextLayouter.h"

#include <cstdint>

class CachedTextMesh;
class Font;
class FontData;
class Material;

constexpr int32_t kScreenTextVersion = 3;
// The block of a screen or world text is laid out in a rectangle this many
// text heights tall, so that the anchor's rows reach the top, middle and
// bottom of the text.
constexpr float kTextBlockHeightFactor = 2.0f;
// Blanks a tab stop is apart by default (also the layouter's blank advance
// when the font has none).
constexpr float kDefaultTextTabSize = kTabFallbackAdvance;
// Viewport units per font unit, before the font's grid scale and the
// transform's scale; the vertical one also turns layout y (down) upward.
constexpr float kScreenTextUnitsX = kTextUnit;
constexpr float kScreenTextUnitsY = kTextFlipY;
// The far plane of a screen text's viewport projection.
constexpr float kScreenTextFarPlane = 100.0f;

// Stored field names.
inline constexpr const char* kScreenTextTextField = "m_Text";
inline constexpr const char* kScreenTextAnchorField = "m_Anchor";
inline constexpr const char* kScreenTextAlignmentField = "m_Alignment";
inline constexpr const char* kScreenTextPixelOffsetField = "m_PixelOffset";
inline constexpr const char* kScreenTextLineSpacingField = "m_LineSpacing";
inline constexpr const char* kScreenTextTabSizeField = "m_TabSize";
inline constexpr const char* kScreenTextFontField = "m_Font";
inline constexpr const char* kScreenTextMaterialField = "m_Material";
inline constexpr const char* kScreenTextFontSizeField = "m_FontSize";
inline constexpr const char* kScreenTextFontStyleField = "m_FontStyle";
inline constexpr const char* kScreenTextColorField = "m_Color";
inline constexpr const char* kScreenTextPixelCorrectField = "m_PixelCorrect";
inline constexpr const char* kScreenTextRichTextField = "m_RichText";

// The default font of screen and world texts: fetched from the built-in
// resources while it is not known (every fetch that finds none logs a line),
// kept once found.
Font* GetDefaultTextFont();
// The same looked up once only, silently (world texts).
Font* GetDefaultTextFontOnce();
// For tests: forget the default font found.
void ForgetScreenTextDefaultFont();
// For tests: where the default font is looked up (null: the built-in resources).
using DefaultTextFontLookup = Font* (*)();
void SetDefaultTextFontLookup(DefaultTextFontLookup lookup);

// A text over the camera picture, placed by its entity's transform in
// viewport units (optionally snapped to whole pixels) and drawn from the text
// cache with its material, pass by pass.
class ScreenText : public ScreenElement
{
    GANNET_CLASS(ScreenText, ScreenElement)
    GANNET_TRANSFER_ENTRIES()
public:
    ScreenText(MemoryCategory category, int32_t creationMode);
    ~ScreenText() override;

    void Draw(const Rect& cameraRect, ShaderGlobalState* passContext) override;
    Rect ComputeScreenRect(const Rect& cameraRect) override;
    void Reset() override;

    // The font reference, else the default font.
    Font* GetFont() const;
    // The font and material the element draws with (either may be null).
    void GetFontAndMaterial(Font*& font, Material*& material) const;
    Material* GetMaterial() const;
    void SetFont(InstanceId font)
    {
        m_Font = font;
        m_LayoutStale = true;
    }
    void SetMaterial(Material* material);

    const String& GetText() const { return m_Text; }
    void SetText(const String& text)
    {
        m_Text = text;
        m_LayoutStale = true;
    }
    int16_t GetAlignment() const { return m_Alignment; }
    void SetAlignment(int16_t alignment)
    {
        m_Alignment = alignment;
        m_LayoutStale = true;
    }
    int16_t GetAnchor() const { return m_Anchor; }
    void SetAnchor(int16_t anchor)
    {
        m_Anchor = anchor;
        m_LayoutStale = true;
    }
    float GetLineSpacing() const { return m_LineSpacing; }
    void SetLineSpacing(float spacing)
    {
        m_LineSpacing = spacing;
        m_LayoutStale = true;
    }
    float GetTabSize() const { return m_TabSize; }
    void SetTabSize(float size)
    {
        m_TabSize = size;
        m_LayoutStale = true;
    }
    bool GetPixelCorrect() const { return m_PixelCorrect != 0; }
    void SetPixelCorrect(bool on)
    {
        m_PixelCorrect = on ? 1 : 0;
        m_LayoutStale = true;
    }
    bool GetRichText() const { return m_RichText != 0; }
    void SetRichText(bool on)
    {
        m_RichText = on ? 1 : 0;
        m_LayoutStale = true;
    }
    const Vector2& GetPixelOffset() const { return m_PixelOffset; }
    void SetPixelOffset(const Vector2& offset) { m_PixelOffset = offset; }
    int32_t GetFontSize() const { return m_FontSize; }
    void SetFontSize(int32_t size)
    {
        m_FontSize = size;
        m_LayoutStale = true;
    }
    int32_t GetFontStyle() const { return m_FontStyle; }
    void SetFontStyle(int32_t style)
    {
        m_FontStyle = style;
        m_LayoutStale = true;
    }
    PackedColor GetColor() const { return m_Color; }
    void SetColor(PackedColor color)
    {
        m_Color = color;
        m_LayoutStale = true;
    }
    InstanceId GetFontRef() const { return m_Font; }
    InstanceId GetMaterialRef() const { return m_Material; }

    template <class Pass> void Transfer(Pass& pass)
    {
        m_LayoutStale = true;
        Super::Transfer(pass);
        pass.SetVersion(kScreenTextVersion);
        TransferString(pass, m_Text, kScreenTextTextField);
        pass.Align();
        TransferField(pass, m_Anchor, kScreenTextAnchorField);
        TransferField(pass, m_Alignment, kScreenTextAlignmentField);
        TransferVector2(pass, m_PixelOffset, kScreenTextPixelOffsetField);
        TransferField(pass, m_LineSpacing, kScreenTextLineSpacingField);
        TransferField(pass, m_TabSize, kScreenTextTabSizeField);
        TransferObjectRef(pass, m_Font, kScreenTextFontField, "PPtr<Font>");
        TransferObjectRef(pass, m_Material, kScreenTextMaterialField, "PPtr<Material>");
        TransferField(pass, m_FontSize, kScreenTextFontSizeField);
        TransferField(pass, m_FontStyle, kScreenTextFontStyleField);
        TransferPackedColor(pass, m_Color, kScreenTextColorField);
        TransferField(pass, m_PixelCorrect, kScreenTextPixelCorrectField);
        TransferField(pass, m_RichText, kScreenTextRichTextField);
    }

    // The cached layout of the text and the block origin that puts the
    // anchor's point of the text at the element's position; null without a
    // font.
    CachedTextMesh* RequestLayout(Font& font, Vector2& block) const;

private:
    String m_Text;
    int16_t m_Alignment = 0;
    int16_t m_Anchor = 0;
    float m_LineSpacing = kTextUnit;
    float m_TabSize = kDefaultTextTabSize;
    uint8_t m_PixelCorrect = 1;
    uint8_t m_RichText = 1;
    Vector2 m_PixelOffset{0.0f, 0.0f};
    int32_t m_FontSize = 0;
    int32_t m_FontStyle = 0;
    PackedColor m_Color{255, 255, 255, 255};
    InstanceId m_Font = 0;
    InstanceId m_Material = 0;
    // The layout asked for last, kept while no field changed and the cache
    // destroyed nothing, so that an unchanged text skips the cache's look-up.
    mutable CachedTextMesh* m_Layout = nullptr;
    mutable const FontData* m_LayoutFont = nullptr;
    mutable Vector2 m_LayoutBlock{0.0f, 0.0f};
    mutable uint32_t m_LayoutGeneration = 0;
    mutable bool m_LayoutStale = true;
    // The font and material of the element's own references, kept with what
    // they were resolved from (not kept for the default font).
    struct ResolvedReferences
    {
        uint64_t objects = 0;
        InstanceId fontRef = 0;
        InstanceId materialRef = 0;
        InstanceId fontMaterialRef = 0;
        Font* font = nullptr;
        Material* material = nullptr;
    };
    mutable ResolvedReferences m_Resolved;
};

// The block origin of a cached text inside the anchored rectangle, moved so
// that the aligned lines start at the block's left edge (shared by screen and
// world text).
Vector2 GetTextBlockOrigin(const CachedTextMesh& cached, int32_t alignment, bool pixelCorrect);
// What a screen or world text lays its text out with; the rest of the
// cache's settings are the same for both.
struct TextElementSettings
{
    int32_t anchor;
    int32_t alignment;
    float tabSize;
    float lineSpacing;
    bool richText;
    bool pixelCorrect;
    PackedColor color;
    int32_t fontSize;
    int32_t style;
};
// The cached layout of the text (null font data: the cache's default font).
CachedTextMesh* GetTextElementLayout(const String& text, FontData* fontData,
                                     const TextElementSettings& settings);
// The text as UTF-16 for the cache.
void TextToUtf16(const String& text, DynamicArray<uint16_t>& out);

void RegisterScreenTextClass();
