/*
 * Builds a font's run-time state from its stored fields. The font owns one data block, which
 * points back to it for size and line spacing. After loading, the data block converts a legacy
 * grid to pixels and builds the sorted character look-up; a dynamic font then opens its faces,
 * settles its metrics and rebuilds its texture. These steps run in that order because each uses
 * what the earlier ones left behind. Text is told of the change last.
 */
#include "text/fonts/Font.h"

#include "gfx/materials/Material.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/textures/Texture.h"
#include "object/types/TypeRegistry.h"
#include "resources/BuiltinResources.h"
#include "text/fonts/FontSystem.h"
#include "text/fonts/FontTexture.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <new>

GANNET_DEFINE_TRANSFER_ENTRIES(Font)

int32_t FontSizeFromStored(float stored, const Font* font)
{
    // 2^31 itself is already outside the int range.
    if (!std::isfinite(stored) || stored >= 2147483648.0f || stored < -2147483648.0f)
    {
        LogMessage("A font's stored size is no whole number of pixels that fits; it reads as 0.", 0, __FILE__,
                   __LINE__, 1, font);
        return 0;
    }
    // Truncates toward zero, so 13.7 reads as 13. The range test comes first because converting a
    // float that no int holds is undefined.
    return int32_t(stored);
}

FontData::FontData(MemoryCategory category, Font* ownerFont)
    : characters(category), owner(ownerFont), fontFile(category), faceCache(nullptr)
{
    // Packing starts from the corner (0, 0). The cursor stays valid as further candidates are
    // inserted, since a std::set does not move its elements.
    candidateCursor = candidates.insert(FontCandidate{0, 0}).first;
    void* block =
        AllocateTagged(uint32_t(sizeof(FontFaceCache)), kFontCategory, kFontAlignment, __FILE__, __LINE__);
    faceCache = new (block) FontFaceCache();
}

FontData::~FontData()
{
    // The cache was built by placement new, so it is destroyed by hand before its block is
    // returned under the category it came from.
    faceCache->~FontFaceCache();
    FreeTagged(faceCache, kFontCategory);
}

void FontData::Reset()
{
    advanceScale = kFontDefaultScale;
    firstCharacter = 0;
    characterMode = 0;
}

void FontData::SortKerningPairs()
{
    // Look-ups search the pairs by halving: unsorted stored pairs would hide some.
    std::stable_sort(kerningPairs.begin(), kerningPairs.end(),
                     [](const KerningPair& a, const KerningPair& b)
                     { return a.first != b.first ? a.first < b.first : a.second < b.second; });
}

void FontData::AppendLegacyGrid(int32_t columns, int32_t rows, const FontVector<LegacyGridWidth>& widths)
{
    // The product is taken in 64 bits: 65536 by 65536 would overflow an int before the limit could
    // refuse it.
    if (columns < 1 || rows < 1 || int64_t(columns) * rows > kLegacyGridMaxCells)
    {
        LogMessage("A font's legacy character grid has no usable size; its characters are left out.", 0,
                   __FILE__, __LINE__, 1, owner);
        return;
    }
    // The negative sign marks a grid not yet converted to pixels; WakeAfterLoad divides the column
    // count by the texture's width, which is not looked up here.
    gridScale = -float(columns);
    const float c = kFontUnit / float(columns);
    const float r = kFontUnit / float(rows);
    const int32_t cells = columns * rows;
    // Each cell's listed width, the last pair of a code winning.
    FontVector<float> advances(uint32_t(cells), kFontDefaultScale);
    for (const LegacyGridWidth& w : widths)
    {
        // Codes count from the first character, which must therefore be read before the grid. The
        // 64-bit difference cannot overflow, and codes outside the grid are skipped.
        const int64_t index = int64_t(w.code) - firstCharacter;
        if (index >= 0 && index < cells)
            advances[size_t(index)] = w.width;
    }
    for (int32_t i = 0; i < cells; ++i)
    {
        GlyphRecord glyph;
        glyph.index = i;
        // Row 0 is at the top while y grows upward. In a 16 by 16 grid cell 17 is column 1, row 1:
        // x = 0.0625 and y = 1 - 0.0625 - 0.0625 = 0.875.
        glyph.textureRect = Rect(c * float(i % columns), kFontUnit - r * float(i / columns) - r, c, r);
        glyph.vertexRect = Rect(0, 0, kFontDefaultScale, kLegacyGridVertexTop);
        glyph.advance = advances[size_t(i)];
        characters.PushBack(glyph);
    }
}

void FontData::BuildCharacterLookup()
{
    characterLookup.clear();
    characterLookup.reserve(characters.size());
    for (uint32_t i = 0; i < characters.size(); ++i)
    {
        // Works on a copy, so the table keeps its stored -1 and 0 placeholders. The size filled in
        // is the one MakeCharacterKey uses for a request of size 0.
        GlyphRecord glyph = characters[i];
        if (glyph.index == -1)
            glyph.index = int32_t(i);
        if (glyph.size == 0)
            glyph.size = owner->fontSize;
        characterLookup.push_back(glyph);
    }
    // Equal keys go in once: the first in table order stays.
    std::stable_sort(characterLookup.begin(), characterLookup.end(), CharacterKeyLess);
    characterLookup.erase(std::unique(characterLookup.begin(), characterLookup.end(), CharacterKeysEqual),
                          characterLookup.end());
}

void FontData::LoadFaces()
{
    if (!fontFile.empty() && faceCache->empty())
    {
        // FreeType reads a memory face from the caller's buffer without copying it, so the font
        // file's bytes must stay in place for as long as the cached faces are open.
        FT_Face face = nullptr;
        if (GetFreeTypeLibrary() == nullptr || FT_New_Memory_Face(GetFreeTypeLibrary(), fontFile.data(),
                                                                  FT_Long(fontFile.size()), 0, &face) != 0)
        {
            LogMessage("A font's embedded font file could not be opened; it finds faces by its names only.",
                       0, __FILE__, __LINE__, 1, owner);
        }
        else
        {
            String family = face->family_name != nullptr ? face->family_name : kUnnamedFamilyName;
            // In front, the embedded family comes before the other names; one already in front is
            // not repeated.
            if (fontNames.empty() || !(fontNames.front() == family))
                fontNames.insert(fontNames.begin(), family);
            FontFaceKey key;
            key.familyName = family;
            key.style = StyleBitsFromFaceFlags(int32_t(face->style_flags));
            (*faceCache)[key] = face;
            // A bold or italic file is opened a second time under a key with the style left at its
            // default, so that the family has that entry too, with a face handle of its own.
            if (key.style != 0)
            {
                FT_Face regular = nullptr;
                FontFaceKey regularKey;
                regularKey.familyName = family;
                if (FT_New_Memory_Face(GetFreeTypeLibrary(), fontFile.data(), FT_Long(fontFile.size()), 0,
                                       &regular) == 0)
                    (*faceCache)[regularKey] = regular;
            }
        }
    }
    // Ascent 0 means the metrics are unknown; a stored ascent skips all of this.
    if (ascent == 0.0f)
    {
        // A local copy, so the font's own spacing changes only once a computation succeeds. The
        // default names are tried only if the font's own fail.
        float lineSpacing = owner->lineSpacing;
        if (ComputeFaceMetrics(*faceCache, fontNames, owner->fontSize, fallbackFonts, ascent, lineSpacing) ||
            ComputeFaceMetrics(*faceCache, GetDefaultFontNames(), owner->fontSize, fallbackFonts, ascent,
                               lineSpacing))
        {
            owner->lineSpacing = lineSpacing;
        }
        else if (BuiltinResourceTable* table = GetBuiltinResourceTable())
        {
            if (Font* builtin = dynamic_cast<Font*>(
                    table->GetResource(Font::GetClassTypeInfo(), kBuiltinDefaultFontName)))
            {
                // The built-in font can itself get here, and has nothing to take from itself.
                if (builtin != owner)
                {
                    ascent = builtin->GetAscent();
                    owner->lineSpacing = builtin->lineSpacing;
                }
            }
        }
    }
}

void FontData::WakeAfterLoad(int32_t mode)
{
    if (gridScale < 0.0f)
    {
        // With 16 columns and a texture 256 wide the scale becomes 16 / 256 = 0.0625, so a quad is
        // 1 / 0.0625 = 16 wide and an advance of 1 becomes 16. The scale is positive afterwards,
        // so a second wake does not convert again.
        Texture* grid = dynamic_cast<Texture*>(ObjectRef::Get(owner->GetTexture()));
        if (grid != nullptr && grid->GetDataWidth() > 0)
            gridScale = -gridScale / float(grid->GetDataWidth());
        else
            gridScale = kFontDefaultScale;
        for (GlyphRecord& glyph : characters)
        {
            glyph.vertexRect = Rect(0, 0, kFontUnit / gridScale, kLegacyGridVertexBottom / gridScale);
            glyph.advance /= gridScale;
        }
        owner->lineSpacing /= gridScale;
    }
    // Must follow the conversion, because the look-up copies the records.
    BuildCharacterLookup();
    if (IsDynamic())
    {
        if (fontNames.empty())
        {
            LogMessage("A dynamic font names no font family; it uses the default family.", 0, __FILE__,
                       __LINE__, 1, owner);
            fontNames.push_back(GetDefaultFontNames().front());
        }
        LoadFaces();
        RebuildTexture();
        // Mode 0 both calls back here and refreshes text below; mode 1 only calls back, and mode 2
        // only refreshes. A static font never calls back here.
        if (mode == 0 || (mode & 1) != 0)
            owner->InvokeTextureRebuiltCallback();
    }
    if ((mode & 1) == 0)
        RefreshTextAfterFontChange();
}

Font::Font(MemoryCategory category, int32_t creationMode)
    : Asset(category, creationMode), dataCategory(category)
{
    void* block = AllocateTagged(uint32_t(sizeof(FontData)), category, kFontAlignment, __FILE__, __LINE__);
    // The font is still under construction, so the data's constructor may store this pointer but
    // not use the font through it.
    fontData = new (block) FontData(category, this);
}

Font::~Font()
{
    fontData->~FontData();
    FreeTagged(fontData, dataCategory);
}

void Font::Reset()
{
    Super::Reset();
    fontData->Reset();
    lineSpacing = kFontDefaultLineSpacing;
}

void Font::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    fontData->WakeAfterLoad(mode);
}

InstanceId Font::GetTexture() const
{
    // An id whose object no longer resolves falls through to the material, as if none were set.
    if (texture != 0 && ObjectRef::Get(texture) != nullptr)
        return texture;
    Material* material =
        defaultMaterial != 0 ? dynamic_cast<Material*>(ObjectRef::Get(defaultMaterial)) : nullptr;
    if (material == nullptr)
        return 0;
    ShaderPropertyName mainTexture;
    mainTexture.SetFromName(kFontMainTextureName);
    SceneObject* found = material->GetTexture(mainTexture.index);
    return found != nullptr ? found->GetInstanceId() : 0;
}

void Font::InvokeTextureRebuiltCallback()
{
    // The text bindings install the managed callback; without scripts there is none.
    if (GetFontTextHooks().textureRebuilt != nullptr)
        GetFontTextHooks().textureRebuilt(this);
}

void RegisterFontClass()
{
    RegisterClass<Font>(
        {kFontClassId, "Font", "", false, false, &InitFontSystem, nullptr, &ShutdownFontSystem});
}
