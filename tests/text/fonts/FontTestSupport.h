/*
 * Gives font tests a running object system, a freshly started font system and a font folder of
 * their own, and makes the font files to put there. The fixture's set-up points the system font
 * search at a temporary folder, and Put and CopyDejaVu fill that folder. File contents come from
 * the installed DejaVu fonts or are built here, as a one-character bitmap face or a collection.
 */
#pragma once

#include "files/FileSystem.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "object/ObjectTestSupport.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "text/fonts/Font.h"
#include "text/fonts/FontSystem.h"
#include "text/layout/TextModule.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

inline constexpr const char* kDejaVuFolder = "/usr/share/fonts/truetype/dejavu";

// A file that cannot be opened gives an empty vector, not an error.
inline std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
inline std::string DejaVu(const char* file)
{
    return std::string(kDejaVuFolder) + "/" + file;
}

// A bitmap-only face in BDF with the single character 'A'; family optional.
inline std::string BitmapFontText(const char* family)
{
    std::string text = "STARTFONT 2.1\nFONT -misc-bitmap-medium-r-normal--8-80-75-75-c-80-iso10646-1\n"
                       "SIZE 8 75 75\nFONTBOUNDINGBOX 8 8 0 0\n";
    // The number must match the property lines that follow: registry, encoding, ascent and descent
    // make four, and the family name is the fifth.
    text +=
        family ? "STARTPROPERTIES 5\nFAMILY_NAME \"" + std::string(family) + "\"\n" : "STARTPROPERTIES 4\n";
    // Each hex pair after BITMAP is one row of eight pixels with the leftmost in the highest bit,
    // so 18 lights the two middle pixels, the tip of the A.
    text += "CHARSET_REGISTRY \"ISO10646\"\nCHARSET_ENCODING \"1\"\nFONT_ASCENT 8\nFONT_DESCENT "
            "0\nENDPROPERTIES\n"
            "CHARS 1\nSTARTCHAR A\nENCODING 65\nSWIDTH 500 0\nDWIDTH 8 0\nBBX 8 8 0 0\nBITMAP\n"
            "18\n24\n42\n42\n7E\n42\n42\n00\nENDCHAR\nENDFONT\n";
    return text;
}

// A TrueType collection of the given single-face files: their tables copied
// behind one collection header, each face's offsets moved to the new places.
inline std::vector<uint8_t> MakeCollection(const std::vector<std::vector<uint8_t>>& fonts)
{
    // Font files are big-endian, so numbers are put together byte by byte, whatever the host's
    // order.
    auto get32 = [](const std::vector<uint8_t>& b, size_t at)
    { return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3]; };
    auto get16 = [](const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at]) << 8 | b[at + 1]; };
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (24 - 8 * i));
    };
    // The header takes 12 bytes for tag, version and face count, then a 4 byte offset for each
    // face: two faces make 20 bytes.
    std::vector<uint8_t> out(12 + 4 * fonts.size(), 0);
    std::memcpy(out.data(), "ttcf", 4);
    put32(out, 4, 0x00010000u);
    put32(out, 8, uint32_t(fonts.size()));
    // The directories first, then every table.
    std::vector<size_t> directoryAt;
    for (size_t f = 0; f < fonts.size(); ++f)
    {
        // The table count is at byte 4 of a face. Its directory is 12 bytes plus 16 for each
        // table, so 10 tables take 172 bytes.
        const uint32_t tables = get16(fonts[f], 4);
        directoryAt.push_back(out.size());
        put32(out, 12 + 4 * f, uint32_t(out.size()));
        // The copied records still hold the offsets of the single file until the second loop
        // rewrites them.
        out.insert(out.end(), fonts[f].begin(), fonts[f].begin() + 12 + 16 * tables);
    }
    for (size_t f = 0; f < fonts.size(); ++f)
    {
        const uint32_t tables = get16(fonts[f], 4);
        for (uint32_t t = 0; t < tables; ++t)
        {
            const size_t record = directoryAt[f] + 12 + 16 * t;
            // Offset and length are bytes 8 and 12 of a record. They are read from the source
            // file, because the copy's offset is about to change.
            const uint32_t offset = get32(fonts[f], 12 + 16 * t + 8);
            const uint32_t length = get32(fonts[f], 12 + 16 * t + 12);
            // Tables start on a multiple of four, so a length of 173 is padded to 176.
            while (out.size() % 4)
                out.push_back(0);
            // Offsets count from the start of the whole collection, not from the face's directory.
            // Tag, checksum and length stay as copied, since the table's bytes do not change.
            put32(out, record + 8, uint32_t(out.size()));
            out.insert(out.end(), fonts[f].begin() + offset, fonts[f].begin() + offset + length);
        }
    }
    return out;
}

// The null device's capabilities with room for large font textures.
inline void UseFontTestCaps()
{
    // The fill comes first, so that the two values set after it stay.
    FillNullDeviceCaps(GetGraphicsCaps());
    GetGraphicsCaps().maxTextureSize = 8192;
    GetGraphicsCaps().nonPowerOfTwoTextures = 2;
}

// The object system with every class, the font system started and, for the
// system font search, a file system and a folder of the test's own.
class FontTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        RegisterAllTypes();
        // The module initialisers run once per process; a later registry gets
        // the classes directly.
        if (!FindTypeById(kFontClassId))
            RegisterTextClasses();
        // Runs after both ways of registering, so that the tables include the font classes.
        GetTypeRegistry()->BuildIdTables();
        // A file system that already exists is used but left alone at tear-down; ownsFileSystem
        // remembers which case applies.
        if (GetFileSystem() == nullptr)
        {
            CreateFileSystem();
            ownsFileSystem = true;
        }
        // The folder source below captures nothing, so the path has to be static for it to be
        // reached.
        s_Folder = folder.Path().string();
        SetFontFolderSource([](FontVector<String>& folders) { folders.emplace_back(s_Folder.c_str()); });
        // The restart follows the change of folder source, so nothing from an earlier start
        // carries over into the test.
        ShutdownFontSystem();
        InitFontSystem();
    }
    void TearDown() override
    {
        // The fonts close their faces before the library goes.
        ObjectSystemTest::TearDown();
        ShutdownFontSystem();
        // The source names a folder that goes away with this fixture, so it must not outlast the
        // test.
        SetFontFolderSource(nullptr);
        if (ownsFileSystem)
            DestroyFileSystem();
    }
    // The name may contain subfolders, which are created as needed. Returns the full path of the
    // written file.
    std::string Put(const char* name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = folder / name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteFileBytes(path, bytes);
        return path;
    }
    std::string CopyDejaVu(const char* file, const char* as = nullptr)
    {
        return Put(as ? as : file, ReadFileBytes(DejaVu(file)));
    }
    Font* MakeFont()
    {
        Font* font =
            static_cast<Font*>(CreateObjectOfType(Font::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        font->Reset();
        return font;
    }
    static size_t Errors()
    {
        size_t count = 0;
        // Bit 0 of the mode marks an error. The count covers everything captured so far, so a test
        // with two failing steps sees their sum.
        for (const LogCapture::Record& r : LogCapture::Records())
            count += (r.mode & 1) != 0;
        return count;
    }

    TempDir folder;
    bool ownsFileSystem = false;
    static inline std::string s_Folder;
};
