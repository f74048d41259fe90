#pragma once

#include "core/containers/String.h"
#include "text/fonts/FontMemory.h"

#include <cstdint>
#include <map>

// FreeType's face handle, kept opaque outside the font sources.
struct FT_FaceRec_;
using FontFace = FT_FaceRec_*;
class SceneObject;
using InstanceId = int32_t;

// Style bits of fonts, glyphs and face keys.
constexpr int32_t kFontStyleBold = 1;
constexpr int32_t kFontStyleItalic = 2;
constexpr int32_t kFontStyleBoldItalic = 3;

// The words a family name may carry for its style, and the style names a
// face's own style name must equal to count as the canonical face of a style.
inline constexpr const char* kBoldSuffix = " Bold";
inline constexpr const char* kItalicSuffix = " Italic";
inline constexpr const char* kBoldItalicSuffix = " Bold Italic";
inline constexpr const char* kCanonicalStyleNames[4] = {"Regular", "Bold", "Italic", "Bold Italic"};
// The family name of an embedded face that has none.
inline constexpr const char* kUnnamedFamilyName = "Embedded";
// The font-file extensions the system search takes, lower case.
inline constexpr const char* kFontFileExtensions[4] = {"ttf", "otf", "ttc", "otc"};

// FreeType's two style flags (bit 0 italic, bit 1 bold) as style bits.
constexpr int32_t StyleBitsFromFaceFlags(int32_t flags)
{
    return ((flags << 1) & 2) | ((flags >> 1) & 1);
}

struct FontFaceKey
{
    String familyName;
    int32_t style = 0;
    // By the name's bytes (the shorter first on a common prefix), then style.
    bool operator<(const FontFaceKey& other) const;
};

// The faces one font opened, by key; a null face records a failed open that
// is not tried again. Closes its faces when destroyed.
class FontFaceCache
{
public:
    using Map = std::map<FontFaceKey, FontFace, std::less<FontFaceKey>,
                         StandardAllocator<std::pair<const FontFaceKey, FontFace>, kFontCategory>>;
    FontFaceCache() = default;
    ~FontFaceCache();
    FontFaceCache(const FontFaceCache&) = delete;
    FontFaceCache& operator=(const FontFaceCache&) = delete;

    // Inserts the key with a null face when missing.
    FontFace& operator[](const FontFaceKey& key);
    // Null when the key is missing; found says whether it is there (a null face counts).
    FontFace Find(const FontFaceKey& key, bool& found) const;
    bool empty() const { return m_Faces.empty(); }
    size_t size() const { return m_Faces.size(); }
    const Map& GetFaces() const { return m_Faces; }
    void Clear();

private:
    Map m_Faces;
    // The library the faces were opened in: one shut down since has closed them.
    uint32_t m_LibraryGeneration = 0;
};

struct SystemFontLocation
{
    String path;
    int32_t faceIndex = 0;
};
using SystemFontTable =
    std::map<FontFaceKey, SystemFontLocation, std::less<FontFaceKey>,
             StandardAllocator<std::pair<const FontFaceKey, SystemFontLocation>, kFontCategory>>;

// One face of a file through FreeType: false (nothing written) when it does
// not open; false with only the face count when it has no family name.
bool ReadFontFileFaceInfo(const char* path, String& familyName, String& styleName, int32_t& styleFlags,
                          int32_t& faceFlags, int32_t faceIndex, int32_t& faceCount);
// Every scalable face of the file into the system table.
void RegisterSystemFontFile(const char* path);
void AddSystemFontEntry(const SystemFontLocation& location, const FontFaceKey& key, const String& styleName);
bool IsCanonicalStyleName(const String& styleName, int32_t style);
// The font files of the system font folders (each with its subfolders), in
// listing order.
void EnumerateSystemFontFiles(FontVector<String>& paths);
void BuildSystemFontTable();
SystemFontLocation LookUpSystemFont(const FontFaceKey& key);
void ListSystemFontNames(FontVector<String>& names);
String AppendStyleSuffix(const String& name, int32_t style);

FontFace OpenSystemFace(FontFaceCache& cache, const FontFaceKey& key);
FontFace FindFace(FontFaceCache& cache, const FontFaceKey& key, const FontVector<InstanceId>& fallbackFonts);
FontFace FindFaceWithCharacter(FontFaceCache& cache, const FontFaceKey& key,
                               const FontVector<InstanceId>& fallbackFonts, uint32_t code);
// Ascent and line spacing of the first name with a regular face, at the pixel size.
bool ComputeFaceMetrics(FontFaceCache& cache, const FontVector<String>& names, int32_t pixelSize,
                        const FontVector<InstanceId>& fallbackFonts, float& ascent, float& lineSpacing);

// Where EnumerateSystemFontFiles finds its folders: fontconfig's font
// folders unless a test hands in its own (null restores them).
using FontFolderSource = void (*)(FontVector<String>& folders);
void SetFontFolderSource(FontFolderSource source);
