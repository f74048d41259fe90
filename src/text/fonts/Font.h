#pragma once

#include "core/containers/String.h"
#include "core/log/LogMessage.h"
#include "core/memory/DynamicArray.h"
#include "math/Rect.h"
#include "object/Asset.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"
#include "text/fonts/FontFaces.h"
#include "text/fonts/FontMemory.h"
#include "text/fonts/RichTextTag.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <utility>

constexpr int32_t kFontClassId = 128;
constexpr int16_t kFontVersion = 5;
constexpr int16_t kGlyphRecordVersion = 2;

// The constants the stored form and its conversions use.
constexpr float kFontDefaultScale = 1.0f;
constexpr float kFontUnit = 1.0f;

// The fonts' character filter: control codes below the space have no glyph.
constexpr bool IsPrintableCharacter(uint32_t code)
{
    return code >= 32;
}
constexpr float kFontDefaultLineSpacing = 0.1f;
constexpr float kFontDefaultGridScale = kFontDefaultLineSpacing;
// Heights of the legacy grid's vertex rectangles, before and after the
// texture-width conversion.
constexpr float kLegacyGridVertexTop = -1.0f;
constexpr float kLegacyGridVertexBottom = -1.0f;
// The largest legacy grid read; larger ones are refused.
constexpr int64_t kLegacyGridMaxCells = 65536;
// Character mode of a font that renders its characters at run time.
constexpr int32_t kDynamicFontMode = -2;
// The texture property the font finds its texture under on its material.
inline constexpr const char* kFontMainTextureName = "_MainTex";
// The built-in font whose metrics a font without any face takes.
inline constexpr const char* kBuiltinDefaultFontName = "Sans.ttf";

class Font;

struct GlyphRecord
{
    int32_t index = -1;
    Rect textureRect{0, 0, 0, 0};
    Rect vertexRect{0, 0, 0, 0};
    float advance = 0.0f;
    int32_t size = 0;
    int32_t style = 0;
    float scale = kFontDefaultScale;
    int32_t lastUsedFrame = 0;
    uint8_t flipped = 0;
};

struct KerningPair
{
    uint16_t first = 0;
    uint16_t second = 0;
    float offset = 0.0f;
};
static_assert(sizeof(KerningPair) == 8);

struct FontPackedRect
{
    int32_t x, y, width, height;
};
struct FontCandidate
{
    int32_t x, y;
    bool operator<(const FontCandidate& other) const
    {
        const int64_t a = int64_t(x) + y, b = int64_t(other.x) + other.y;
        return a != b ? a < b : x < other.x;
    }
};

// The character table's key order: index (unsigned), size, style, scale.
inline bool CharacterKeyLess(const GlyphRecord& a, const GlyphRecord& b)
{
    if (a.index != b.index)
        return uint32_t(a.index) < uint32_t(b.index);
    if (a.size != b.size)
        return a.size < b.size;
    if (a.style != b.style)
        return a.style < b.style;
    return a.scale < b.scale;
}
inline bool CharacterKeysEqual(const GlyphRecord& a, const GlyphRecord& b)
{
    return !CharacterKeyLess(a, b) && !CharacterKeyLess(b, a);
}
// Look-ups over any sorted vector of records (the font's table, a request's
// temporary set).
template <class Vector> auto FindCharacterLowerBound(Vector& lookup, const GlyphRecord& key)
{
    return std::lower_bound(lookup.begin(), lookup.end(), key, CharacterKeyLess);
}
template <class Vector> auto FindCharacter(Vector& lookup, const GlyphRecord& key)
{
    auto it = FindCharacterLowerBound(lookup, key);
    return it != lookup.end() && CharacterKeysEqual(*it, key) ? it : lookup.end();
}
template <class Vector> std::pair<typename Vector::iterator, bool> InsertCharacterSorted(Vector& lookup,
                                                                                         const GlyphRecord& record)
{
    auto it = FindCharacterLowerBound(lookup, record);
    if (it != lookup.end() && CharacterKeysEqual(*it, record))
        return {it, false};
    return {lookup.insert(it, record), true};
}

// Unsupported-request flags of the table queries on a static font.
constexpr int32_t kCharacterSizeNotSupported = 1;
constexpr int32_t kCharacterStyleNotSupported = 2;
// Sizes are capped here wherever font metrics are scaled.
constexpr int32_t kMaxFontSize = 500;
// Half a pixel: rounding to whole pixels adds it and truncates.
constexpr float kFontRoundingOffset = 0.5f;
// The top of the byte range the grey levels of a converted bitmap stretch to.
constexpr float kFontByteScale = 255.0f;
// 26.6 fixed point to pixels.
constexpr float kFixed26Dot6ToPixels = 1.0f / 64.0f;
// The vertex rectangle's padding factor (both sides), also the density a
// texture growth assumes when nothing is packed yet.
constexpr float kGlyphPaddingFactor = 2.0f;
// How much more texture area a growth asks for than the estimate.
constexpr float kFontTextureAreaFactor = 1.5f;
constexpr int32_t kFontTextureSideLimit = 4096;

// FreeType load flags for a rendering mode (the size is not used): 0 no
// hinting, 1 FreeType's default, 2 monochrome, 3 by the desktop's font
// smoothing; any other mode is logged once and taken as 0.
int32_t GetGlyphLoadFlags(int32_t pixelSize, int32_t renderingMode);
// For tests: forget the smoothing setting read on the first mode-3 call, or
// pin it (1 on, 0 off, -1 read it again).
void SetFontSmoothingForTesting(int32_t smoothing);

// One legacy-grid width: the advance listed for a character code.
struct LegacyGridWidth
{
    int32_t code = 0;
    float width = 0.0f;
};

template <class Pass> void TransferGlyphRecord(Pass& pass, GlyphRecord& glyph, const char* name)
{
    if (!pass.BeginComposite(name, "GlyphRecord", &glyph, 0))
        return;
    pass.SetVersion(kGlyphRecordVersion);
    TransferField(pass, glyph.index, "index");
    TransferRect(pass, glyph.textureRect, "textureRect");
    TransferRect(pass, glyph.vertexRect, "vertexRect");
    TransferField(pass, glyph.advance, "advance");
    if constexpr (PassTraits<Pass>::kReadsByName)
    {
        // Older records kept no advance: they moved the pen by the quad's width.
        if (!pass.IsVersion(kGlyphRecordVersion))
            glyph.advance = glyph.vertexRect.width;
    }
    TransferField(pass, glyph.flipped, "flipped");
    pass.Align();
    pass.EndComposite();
}

template <class Pass> void TransferKerningPair(Pass& pass, KerningPair& pair, const char* name)
{
    if (!pass.BeginComposite(name, kPairTypeName, &pair, 0))
        return;
    if (pass.BeginComposite(kPairFirstFieldName, kPairTypeName, &pair.first, 0))
    {
        TransferField(pass, pair.first, kPairFirstFieldName);
        TransferField(pass, pair.second, kPairSecondFieldName);
        pass.EndComposite();
    }
    TransferField(pass, pair.offset, kPairSecondFieldName);
    pass.EndComposite();
}

// Everything of a font beyond its references and sizes: glyph tables,
// kerning, the embedded file, the names and fallbacks faces are found by,
// metrics and the packing state of a dynamic font's texture.
class FontData
{
public:
    FontData(MemoryCategory category, Font* owner);
    ~FontData();
    FontData(const FontData&) = delete;
    FontData& operator=(const FontData&) = delete;

    void Reset();
    template <class Pass> void Transfer(Pass& pass);
    void WakeAfterLoad(int32_t mode);

    // The sorted look-up made from the table: index -1 becomes the record's
    // position, size 0 the font size.
    void BuildCharacterLookup();
    // Opens the embedded face, and computes the metrics when not known yet.
    void LoadFaces();
    // The first face that has the character, for the font's names with their
    // style words, then the default names.
    FontFace SelectFace(int32_t style, uint32_t code);
    // One character rendered to an 8-bit coverage bitmap with its quad and
    // advance in unscaled pixels; null for a blank glyph or on failure. The
    // bitmap lives until the next call.
    const uint8_t* RenderGlyph(int32_t& width, int32_t& height, int32_t& pitch, Rect& vertexRect, float& advance,
                               uint32_t code, int32_t pixelSize, float scale, int32_t style);

    // The table key of a request (case folding, size cap, the static font's
    // size and style reported through flags).
    GlyphRecord MakeCharacterKey(uint32_t code, int32_t size, int32_t style, float scale, int32_t* flags) const;
    GlyphRecord* FindCharacterRecord(uint32_t code, int32_t size, int32_t style, float scale, int32_t* flags);
    // Both rectangles zero and flipped 0 when there is no record.
    void GetCharacterRects(uint32_t code, int32_t size, int32_t style, float scale, Rect& vertexRect,
                           Rect& textureRect, uint8_t& flipped, int32_t* flags = nullptr);
    // Stamps a found record with the current frame count.
    bool HasCharacterInTable(uint32_t code, int32_t size, int32_t style, float scale, int32_t* flags = nullptr);
    bool HasCharacter(uint32_t code, int32_t size, int32_t style);
    float GetCharacterAdvance(uint32_t code, int32_t size, int32_t style, float scale, int32_t* flags = nullptr);
    // How many leading characters fit the width; -1 when one has no record.
    int32_t CountCharactersInWidth(const uint16_t* text, int32_t count, float width, int32_t size, int32_t style);

    // Makes sure every character of the text, at the size, style and scale
    // the runs give each, is in a dynamic font's texture.
    void RequestCharacters(const uint16_t* text, int32_t count, int32_t size, float scale, int32_t style,
                           const RichTextTag* runs, int32_t runCount);
    // Renders a missing character and packs it into the texture; false when
    // the texture has no room left for it.
    bool PackGlyph(uint32_t code, int32_t size, float scale, int32_t style);
    void AddCharacter(const Rect& textureRect, const Rect& vertexRect, float advance, uint32_t code, uint8_t flipped,
                      int32_t size, int32_t style, float scale);
    // Finds room for a rectangle in the current cell or the next ones and
    // records it; its texel position, or false when every cell is full.
    bool PlaceRect(int32_t width, int32_t height, int32_t& x, int32_t& y);
    bool IsAreaFree(int32_t x, int32_t y, int32_t width, int32_t height) const;
    void ResetPacking();
    // Doubles the shorter side (the height on a square) and raises the cell
    // size for glyphs of the given size.
    void GrowTexture(int32_t glyphSize);
    // Clears the texture at its current size and forgets every character;
    // false (logged) when a side is beyond the limit or there is no 2D texture.
    bool RebuildTexture();
    // A dynamic font's family names; other fonts log and keep theirs.
    void SetFontNames(const FontVector<String>& names);

    bool IsDynamic() const { return characterMode == kDynamicFontMode; }
    Font* GetOwner() const { return owner; }
    FontFaceCache& GetFaceCache() { return *faceCache; }

    FontVector<KerningPair> kerningPairs;
    float advanceScale = kFontDefaultScale;
    int32_t packingSpacing = 0;
    int32_t padding = 1;
    int32_t firstCharacter = 0;
    int32_t characterMode = 0;
    float gridScale = kFontDefaultGridScale;
    DynamicArray<GlyphRecord> characters;
    FontVector<GlyphRecord> characterLookup;
    Font* owner;
    DynamicArray<uint8_t> fontFile;
    FontVector<String> fontNames;
    FontVector<InstanceId> fallbackFonts;
    FontVector<FontPackedRect> packedRects;
    using CandidateSet =
        std::set<FontCandidate, std::less<FontCandidate>, StandardAllocator<FontCandidate, kFontCategory>>;
    CandidateSet candidates;
    CandidateSet::iterator candidateCursor;
    int32_t textureWidth = 256;
    int32_t textureHeight = 256;
    int32_t cellSize = 1;
    int32_t cellIndex = 0;
    int32_t style = 0;
    float ascent = 0.0f;
    float descent = 0.0f;
    int32_t renderingMode = 0;
    FontFaceCache* faceCache;

private:
    template <class Pass> void TransferLegacyGrid(Pass& pass);
    void AppendLegacyGrid(int32_t columns, int32_t rows, const FontVector<LegacyGridWidth>& widths);
    void SortKerningPairs();
};

class Font : public Asset
{
    GANNET_CLASS(Font, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    Font(MemoryCategory category, int32_t creationMode);
    ~Font() override;

    template <class Pass> void Transfer(Pass& pass);

    void Reset() override;
    void WakeAfterLoad(int32_t mode) override;

    // The texture when its reference resolves, else the material's main
    // texture, else 0.
    InstanceId GetTexture() const;
    InstanceId GetMaterial() const { return defaultMaterial; }
    float GetAscent() const { return fontData->ascent; }
    FontData& GetFontData() { return *fontData; }
    const FontData& GetFontData() const { return *fontData; }
    // The managed callback for a rebuilt texture, when scripts know one.
    void InvokeTextureRebuiltCallback();

    float lineSpacing = 0.0f;
    int32_t fontSize = 0;
    InstanceId defaultMaterial = 0;
    InstanceId texture = 0;

private:
    FontData* fontData;
    // The category the data block came from (its tables may change theirs when read).
    MemoryCategory dataCategory;
};

// The built-in shader dynamic fonts draw with.
inline constexpr const char* kFontTextShaderName = "Font.shader";
// A font made in code that renders the named families at run time, with its
// texture and material (all three in category 50, named after the first name).
Font* CreateDynamicFont(const FontVector<String>& names, int32_t size);

// The stored size is a float; one that no int holds reads as 0.
int32_t FontSizeFromStored(float stored, const Font* font);

template <class Pass> void FontData::TransferLegacyGrid(Pass& pass)
{
    // Only the versioned read meets data old enough to hold a grid.
    if constexpr (PassTraits<Pass>::kReadsByName)
    {
        if (!pass.IsVersionAtMost(3))
            return;
        uint8_t grid = 0;
        TransferField(pass, grid, "m_GridFont");
        if (!pass.DidReadField() || grid == 0)
            return;
        int32_t columns = 0, rows = 0;
        TransferField(pass, columns, "m_GridColumns");
        TransferField(pass, rows, "m_GridRows");
        FontVector<LegacyGridWidth> widths;
        TransferArray(pass, widths, "m_GridWidths", 8, 0,
                      [](Pass& p, LegacyGridWidth& w)
                      {
                          if (!p.BeginComposite(kArrayElementFieldName, kPairTypeName, &w, 0))
                              return;
                          TransferField(p, w.code, kPairFirstFieldName);
                          TransferField(p, w.width, kPairSecondFieldName);
                          p.EndComposite();
                      });
        AppendLegacyGrid(columns, rows, widths);
    }
}

template <class Pass> void FontData::Transfer(Pass& pass)
{
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        TransferField(pass, firstCharacter, "m_FirstCharacter");
        TransferField(pass, advanceScale, "m_AdvanceScale");
        TransferField(pass, packingSpacing, "m_PackingSpacing");
        TransferField(pass, padding, "m_Padding");
        TransferField(pass, characterMode, "m_CharacterMode");
        // A dynamic font renders its characters again after load: it stores none.
        auto glyph = [](Pass& p, GlyphRecord& g) { TransferGlyphRecord(p, g, kArrayElementFieldName); };
        if (!PassTraits<Pass>::kReads && !PassTraits<Pass>::kDescribesLayout && IsDynamic())
        {
            DynamicArray<GlyphRecord> none(kFontCategory);
            TransferArray(pass, none, "m_Characters", 44, 0, glyph);
        }
        else
            TransferArray(pass, characters, "m_Characters", 44, 0, glyph);
        if constexpr (PassTraits<Pass>::kReads)
        {
            if (IsDynamic())
                characters.Free();
        }
        TransferLegacyGrid(pass);
        TransferArray(pass, kerningPairs, "m_KerningPairs", 8, 1,
                      [](Pass& p, KerningPair& k) { TransferKerningPair(p, k, kArrayElementFieldName); });
        TransferField(pass, gridScale, "m_GridScale", 1);
        pass.Align();
        TransferByteArray(pass, fontFile, "m_FontFile", 1);
        TransferField(pass, ascent, "m_Ascent", 1);
        if constexpr (PassTraits<Pass>::kReadsByName)
        {
            if (pass.IsVersionAtMost(4))
                descent = ascent - owner->lineSpacing;
            else
                TransferField(pass, descent, "m_Descent", 1);
        }
        else
            TransferField(pass, descent, "m_Descent", 1);
        TransferField(pass, style, "m_Style", 1);
        TransferStringArray(pass, fontNames, "m_FontNames", 1);
    }
    TransferArray(pass, fallbackFonts, "m_FallbackFonts", kStoredObjectRefBytes, 1,
                  [](Pass& p, InstanceId& id)
                  { TransferObjectRef(p, id, kArrayElementFieldName, "PPtr<Font>"); });
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        pass.Align();
        TransferField(pass, renderingMode, "m_RenderingMode");
        if constexpr (PassTraits<Pass>::kReads)
            SortKerningPairs();
    }
}

template <class Pass> void Font::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    pass.SetVersion(kFontVersion);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        TransferObjectRef(pass, defaultMaterial, "m_DefaultMaterial", "PPtr<Material>");
        TransferObjectRef(pass, texture, "m_Texture", "PPtr<Texture>", 1);
        fontData->Transfer(pass);
        return;
    }
    else
    {
        TransferField(pass, lineSpacing, "m_LineSpacing");
        TransferObjectRef(pass, defaultMaterial, "m_DefaultMaterial", "PPtr<Material>");
        if constexpr (PassTraits<Pass>::kReadsByName)
        {
            // The first version's spacing was one unit short.
            if (pass.IsVersion(1))
                lineSpacing += kFontUnit;
        }
        float storedSize = float(fontSize);
        TransferField(pass, storedSize, "m_FontSize", 1);
        if constexpr (PassTraits<Pass>::kReads)
        {
            if (FieldWasRead(pass))
                fontSize = FontSizeFromStored(storedSize, this);
        }
        TransferObjectRef(pass, texture, "m_Texture", "PPtr<Texture>", 1);
        pass.Align();
        fontData->Transfer(pass);
    }
}

// Registers the class (128) with its init and cleanup hooks.
void RegisterFontClass();
