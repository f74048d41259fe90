/*
 * Finds the FreeType face that can draw a character for a font, and supplies line metrics from the
 * same lookup. A request goes through the font's own names, then the default names; each name is
 * searched for in the font's cache, then in its fallback fonts' caches, and last in a table of
 * system font files. That table is shared and filled on first use by scanning the font folders, so
 * the first lookup that reaches it pays for reading those files. Faces opened from it are stored
 * in the asking font's cache, which closes them, so callers must not close a returned handle.
 */
#include "text/fonts/FontFaces.h"

#include "core/text/PathUtilities.h"
#include "files/FileConveniences.h"
#include "object/types/SceneObject.h"
#include "platform/fonts/SystemFontFolders.h"
#include "text/fonts/Font.h"
#include "text/fonts/FontSystem.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <string>

namespace
{
void ConfiguredFontFolders(FontVector<String>& folders)
{
    std::vector<std::string> configured;
    ListSystemFontFolders(configured);
    for (const std::string& folder : configured)
        folders.emplace_back(folder.c_str());
}
// Never null, since SetFontFolderSource turns null into the default; the scan calls it unchecked.
FontFolderSource s_FolderSource = &ConfiguredFontFolders;

// The table is created before it is filled because AddSystemFontEntry fetches it again through
// CreateSystemFontTable for each face. The reference returned here relies on those calls handing
// back the same table.
SystemFontTable& EnsureSystemFontTable()
{
    if (SystemFontTable* table = GetSystemFontTable())
        return *table;
    SystemFontTable& table = CreateSystemFontTable();
    BuildSystemFontTable();
    return table;
}

Font* ResolveFont(InstanceId id)
{
    if (id == 0)
        return nullptr;
    // An object of another type gives null through the cast, so callers need just one check.
    return dynamic_cast<Font*>(ObjectRef::Get(id));
}

// Removes the first occurrence of the word; true when it was there.
bool StripWord(String& name, const char* word)
{
    const size_t at = name.find(word);
    if (at == String::npos)
        return false;
    name.erase(at, std::strlen(word));
    return true;
}
} // namespace

bool FontFaceKey::operator<(const FontFaceKey& other) const
{
    const size_t common =
        familyName.size() < other.familyName.size() ? familyName.size() : other.familyName.size();
    // With an empty name on either side there are no bytes to compare, and the sizes below decide.
    // "Arial" sorts before "Arial Black": the five common bytes are equal, so the shorter name
    // comes first.
    const int order = common == 0 ? 0 : std::memcmp(familyName.data(), other.familyName.data(), common);
    if (order != 0)
        return order < 0;
    if (familyName.size() != other.familyName.size())
        return familyName.size() < other.familyName.size();
    return style < other.style;
}

FontFaceCache::~FontFaceCache()
{
    Clear();
}

FontFace& FontFaceCache::operator[](const FontFaceKey& key)
{
    // The first insert into an empty cache notes the library generation, which Clear later
    // compares before closing any handle.
    if (m_Faces.empty())
        m_LibraryGeneration = GetFreeTypeLibraryGeneration();
    return m_Faces[key];
}

FontFace FontFaceCache::Find(const FontFaceKey& key, bool& found) const
{
    const auto it = m_Faces.find(key);
    found = it != m_Faces.end();
    return found ? it->second : nullptr;
}

void FontFaceCache::Clear()
{
    // Every entry owns its handle: an embedded styled face is opened a second
    // time for its regular key.
    const bool open =
        m_LibraryGeneration == GetFreeTypeLibraryGeneration() && GetFreeTypeLibrary() != nullptr;
    // FT_Done_Face on a handle from a library that has been shut down would touch freed memory, so
    // such handles are just dropped.
    for (auto& entry : m_Faces)
        if (entry.second != nullptr && open)
            FT_Done_Face(entry.second);
    m_Faces.clear();
}

bool ReadFontFileFaceInfo(const char* path, String& familyName, String& styleName, int32_t& styleFlags,
                          int32_t& faceFlags, int32_t faceIndex, int32_t& faceCount)
{
    FT_Face face = nullptr;
    if (GetFreeTypeLibrary() == nullptr || FT_New_Face(GetFreeTypeLibrary(), path, faceIndex, &face) != 0)
        return false;
    // Written before the name check, so that a caller looping over the faces learns the count even
    // when this one is unnamed.
    faceCount = int32_t(face->num_faces);
    const bool named = face->family_name != nullptr;
    if (named)
    {
        // The strings belong to the face, so they are copied before FT_Done_Face releases it.
        familyName = face->family_name;
        styleName = face->style_name != nullptr ? face->style_name : "";
        styleFlags = int32_t(face->style_flags);
        faceFlags = int32_t(face->face_flags);
    }
    FT_Done_Face(face);
    return named;
}

bool IsCanonicalStyleName(const String& styleName, int32_t style)
{
    // Guards the index into the four-entry name array.
    if (style < 0 || style > 3)
        return false;
    const char* canonical = kCanonicalStyleNames[style];
    return styleName.size() == std::strlen(canonical) &&
           std::memcmp(styleName.data(), canonical, styleName.size()) == 0;
}

// Decides which face keeps a key when several claim it. A "Light" face without bold or italic
// flags shares style 0 with "Regular": if "Light" came first, "Regular" replaces it; if "Regular"
// came first, "Light" is turned away. Between two canonical faces the later one wins, between two
// others the earlier one stays.
void AddSystemFontEntry(const SystemFontLocation& location, const FontFaceKey& key, const String& styleName)
{
    SystemFontTable& table = CreateSystemFontTable();
    const auto it = table.find(key);
    if (it != table.end())
    {
        if (it->second.faceIndex == location.faceIndex && it->second.path == location.path)
            return;
        if (!IsCanonicalStyleName(styleName, key.style))
            return;
        it->second = location;
        return;
    }
    table.emplace(key, location);
}

void RegisterSystemFontFile(const char* path)
{
    // Starts at 1 so that face 0 is tried; the call below then sets the real count. For a
    // collection of three faces the loop goes on to indices 1 and 2.
    int32_t faceCount = 1;
    for (int32_t i = 0; i < faceCount; ++i)
    {
        String family, styleName;
        int32_t styleFlags = 0, faceFlags = 0;
        if (!ReadFontFileFaceInfo(path, family, styleName, styleFlags, faceFlags, i, faceCount))
            continue;
        // Faces with only fixed-size bitmaps are left out.
        if ((faceFlags & FT_FACE_FLAG_SCALABLE) == 0)
            continue;
        SystemFontLocation location;
        location.path = path;
        location.faceIndex = i;
        FontFaceKey key;
        key.familyName = family;
        key.style = StyleBitsFromFaceFlags(styleFlags);
        AddSystemFontEntry(location, key, styleName);
    }
}

// Takes effect at the next folder scan; a table already built is not rebuilt here.
void SetFontFolderSource(FontFolderSource source)
{
    s_FolderSource = source != nullptr ? source : &ConfiguredFontFolders;
}

void EnumerateSystemFontFiles(FontVector<String>& paths)
{
    paths.clear();
    FontVector<String>& folders = GetFontFolders();
    // The folder list is shared and sources append to it, so folders from an earlier scan must go
    // first.
    folders.clear();
    s_FolderSource(folders);
    for (const String& folder : folders)
    {
        // The sorted set fixes the order of files within a folder, and with it which face
        // AddSystemFontEntry sees first.
        SortedStringSet listing;
        ListDirectory(folder.c_str(), true, listing, kListFullPaths, nullptr);
        for (const String& entry : listing)
        {
            String extension = PathExtension(entry);
            // Lowers ASCII letters only, so "TTF" matches "ttf".
            for (char& c : extension)
                if (c >= 'A' && c <= 'Z')
                    c = char(c - 'A' + 'a');
            for (const char* wanted : kFontFileExtensions)
                if (extension == wanted)
                {
                    paths.push_back(entry);
                    break;
                }
        }
    }
}

void BuildSystemFontTable()
{
    FontVector<String> paths;
    EnumerateSystemFontFiles(paths);
    for (const String& path : paths)
        RegisterSystemFontFile(path.c_str());
}

SystemFontLocation LookUpSystemFont(const FontFaceKey& key)
{
    SystemFontTable& table = EnsureSystemFontTable();
    const auto it = table.find(key);
    return it != table.end() ? it->second : SystemFontLocation();
}

// Style 3 turns "Arial" into "Arial Bold Italic"; style 0 or an unknown value leaves the name as
// it is. SelectFace takes such names apart again.
String AppendStyleSuffix(const String& name, int32_t style)
{
    String out = name;
    if (style == kFontStyleBold)
        out += kBoldSuffix;
    else if (style == kFontStyleItalic)
        out += kItalicSuffix;
    else if (style == kFontStyleBoldItalic)
        out += kBoldItalicSuffix;
    return out;
}

// Appends without clearing the caller's list.
void ListSystemFontNames(FontVector<String>& names)
{
    for (const auto& entry : EnsureSystemFontTable())
        names.push_back(AppendStyleSuffix(entry.first.familyName, entry.first.style));
}

FontFace OpenSystemFace(FontFaceCache& cache, const FontFaceKey& key)
{
    const SystemFontLocation location = LookUpSystemFont(key);
    // A key the table lacks leaves no cache entry, unlike a file that fails to open, which is
    // recorded as null below.
    if (location.path.empty())
        return nullptr;
    FontFace& entry = cache[key];
    FT_Face face = nullptr;
    if (GetFreeTypeLibrary() != nullptr &&
        FT_New_Face(GetFreeTypeLibrary(), location.path.c_str(), location.faceIndex, &face) == 0)
        entry = face;
    else
        entry = nullptr;
    return entry;
}

FontFace FindFace(FontFaceCache& cache, const FontFaceKey& key, const FontVector<InstanceId>& fallbackFonts)
{
    bool found = false;
    FontFace face = cache.Find(key, found);
    if (found)
        return face;
    // Fallback fonts offer only faces they already hold; nothing is opened for them. A face found
    // this way stays owned by the fallback's cache.
    for (InstanceId id : fallbackFonts)
    {
        Font* fallback = ResolveFont(id);
        if (fallback == nullptr)
            continue;
        FontFace held = fallback->GetFontData().GetFaceCache().Find(key, found);
        if (found)
            return held;
    }
    return OpenSystemFace(cache, key);
}

FontFace FindFaceWithCharacter(FontFaceCache& cache, const FontFaceKey& key,
                               const FontVector<InstanceId>& fallbackFonts, uint32_t code)
{
    FontFace face = FindFace(cache, key, fallbackFonts);
    // Glyph index 0 is FreeType's missing glyph, so the face lacks the character.
    if (face != nullptr && FT_Get_Char_Index(face, code) != 0)
        return face;
    // The regular face of the same family is preferred to moving on to another family.
    if (key.style != 0)
    {
        FontFaceKey regular;
        regular.familyName = key.familyName;
        face = FindFace(cache, regular, fallbackFonts);
        if (face != nullptr && FT_Get_Char_Index(face, code) != 0)
            return face;
    }
    return nullptr;
}

bool ComputeFaceMetrics(FontFaceCache& cache, const FontVector<String>& names, int32_t pixelSize,
                        const FontVector<InstanceId>& fallbackFonts, float& ascent, float& lineSpacing)
{
    for (const String& name : names)
    {
        FontFaceKey key;
        key.familyName = name;
        FontFace face = FindFace(cache, key, fallbackFonts);
        if (face == nullptr)
            continue;
        FT_Set_Pixel_Sizes(face, FT_UInt(pixelSize < 0 ? 0 : pixelSize), 0);
        const double ppem = double(face->size->metrics.y_ppem);
        const double units = face->units_per_EM != 0 ? double(face->units_per_EM) : 1.0;
        // Scales design units to pixels: at 16 pixels per em, an ascender of 1900 in a 2048-unit
        // em gives 16 * 1900 / 2048, about 14.84. Both outputs stay untouched when no name has a
        // face.
        ascent = float(ppem * double(face->ascender) / units);
        lineSpacing = float(ppem * double(face->height) / units);
        return true;
    }
    return false;
}

FontFace FontData::SelectFace(int32_t requestStyle, uint32_t code)
{
    for (const String& name : fontNames)
    {
        FontFaceKey key;
        key.familyName = name;
        key.style = requestStyle;
        // The name is tried whole first, so a family really called "Some Bold" is found before its
        // name is taken apart.
        if (FontFace face = FindFaceWithCharacter(*faceCache, key, fallbackFonts, code))
            return face;
        FontFaceKey stripped;
        stripped.familyName = name;
        stripped.style = requestStyle;
        // "Arial Bold Italic" loses " Bold", then " Italic", leaving "Arial" with style 1 | 2 = 3.
        // The bits are added to the requested style, so an italic request for "Arial Bold" also
        // ends at 3.
        if (StripWord(stripped.familyName, kBoldSuffix))
            stripped.style |= kFontStyleBold;
        if (StripWord(stripped.familyName, kItalicSuffix))
            stripped.style |= kFontStyleItalic;
        if (FontFace face = FindFaceWithCharacter(*faceCache, stripped, fallbackFonts, code))
            return face;
    }
    // Reached only when none of the font's own names has the character; default names are used as
    // they stand, without stripping.
    for (const String& name : GetDefaultFontNames())
    {
        FontFaceKey key;
        key.familyName = name;
        key.style = requestStyle;
        if (FontFace face = FindFaceWithCharacter(*faceCache, key, fallbackFonts, code))
            return face;
    }
    return nullptr;
}
