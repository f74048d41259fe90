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
    // Makes the texture again from the characters requested so far.
    void RebuildTexture();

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
    std::set<FontCandidate, std::less<FontCandidate>, StandardAllocator<FontCandidate, kFontCategory>>
        candidates;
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
