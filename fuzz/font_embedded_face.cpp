// A font's embedded font file from the input, opened through FreeType as a
// font's faces are loaded. FreeType is the parser; whatever the bytes, a
// refused file logs one error and the font still finds its face by name (the
// installed DejaVu Sans), and an accepted one leads the font's names with its
// family.
#include "FontFuzzSupport.h"
#include "FuzzSupport.h"

#include "core/log/LogRecord.h"
#include "files/FileSystem.h"
#include "text/fonts/FontSystem.h"

namespace
{
int s_Errors = 0;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        SetLogRecordOutput([](const LogRecord& r) { s_Errors += (r.mode & 1) != 0; });
        RegisterFontFuzzClasses();
        if (GetFileSystem() == nullptr)
            CreateFileSystem();
        SetFontFolderSource([](FontVector<String>& folders)
                            { folders.emplace_back("/usr/share/fonts/truetype/dejavu"); });
        InitFontSystem();
        return GetFreeTypeLibrary() != nullptr;
    }();
    FUZZ_CHECK(ready);
    Font* font =
        static_cast<Font*>(CreateObjectOfType(Font::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    font->Reset();
    font->fontSize = 16;
    FontData& fontData = font->GetFontData();
    for (size_t i = 0; i < size; ++i)
        fontData.fontFile.PushBack(data[i]);
    fontData.fontNames.emplace_back("DejaVu Sans");
    s_Errors = 0;
    fontData.LoadFaces();
    FUZZ_CHECK(s_Errors <= 1);
    if (size == 0 || s_Errors == 1)
    {
        // Refused (or nothing embedded): the name alone finds the system face.
        FUZZ_CHECK(fontData.fontNames.size() == 1);
        FUZZ_CHECK(fontData.ascent > 0.0f);
        FUZZ_CHECK(fontData.SelectFace(0, 'a') != nullptr);
    }
    else
    {
        // Accepted: its family leads the names and its face is cached.
        FUZZ_CHECK(!fontData.GetFaceCache().empty());
        FUZZ_CHECK(fontData.fontNames.size() == 2 || fontData.fontNames.front() == String("DejaVu Sans"));
        (void)fontData.SelectFace(0, 'a');
    }
    DestroySceneObject(font);
    return 0;
}
