// The program binary cache on disk: keys, the folder's signature and the
// files it reads.

#include "gfx/opengl/GLProgramBinaryCache.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

// Checks the on-disk program cache from key to file. The texts of a program are hashed into a file
// name, a signature in the folder ties its entries to one build and one system text, and each
// entry is a format word followed by the binary. The folder chosen by the last
// PrepareProgramCacheFolderAt call is process-wide state, read back through GetProgramCacheFolder,
// where an empty string means no cache is in use. The tests work in temporary folders and plant
// files there to see what is kept, emptied or refused.
std::string Key(std::string_view v, std::string_view f, std::string_view g = "", std::string_view h = "",
                std::string_view d = "")
{
    // Room for 32 hex digits and the terminator, which the conversion to std::string on return
    // relies on.
    char key[33];
    ComputeProgramCacheKey(v, f, g, h, d, key);
    return key;
}

TEST(ProgramBinaryCache, KeysTellEveryTextApart)
{
    const std::string base = Key("AB", "C");
    EXPECT_EQ(base.size(), 32u);
    EXPECT_EQ(base.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(Key("AB", "C"), base);
    // The same characters split differently between stages.
    EXPECT_NE(Key("A", "BC"), base);
    // All these variants join up to the same ABC, so a hash over the bare concatenation would give
    // them one key and load the wrong program.
    EXPECT_NE(Key("AB", "", "C"), base);
    EXPECT_NE(Key("AB", "C", "", "", ""), Key("AB", "C", "", "", " "));
    EXPECT_NE(Key("A B", "C"), base);
    EXPECT_NE(Key("", ""), Key("", "", "", "", ""  "x"));
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the caller's next line reads it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(ProgramBinaryCache, TheSignatureKeepsOrEmptiesTheFolder)
{
    TempDir root;
    // The path ends in a slash, so file names can be appended to it directly.
    const std::string folder = root / "app/GLProgramBinaries/";
    const String path(folder.c_str());
    PrepareProgramCacheFolderAt(path, "System A");
    ASSERT_EQ(std::string(GetProgramCacheFolder().c_str()), folder);
    struct stat info{};
    ASSERT_EQ(stat((root / "app/GLProgramBinaries").c_str(), &info), 0);
    // The mask strips the file type bits. What remains must grant access to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    const ProgramCacheSignature stored = ReadProgramCacheSignature(path);
    const ProgramCacheSignature expected = ComputeProgramCacheSignature(kProgramCacheBuildId, "System A");
    EXPECT_EQ(stored.version, 1);
    EXPECT_EQ(std::memcmp(stored.digest, expected.digest, 16), 0);
    EXPECT_EQ(fs::file_size(folder + kProgramCacheSignatureFileName), kProgramCacheSignatureSize);

    // Unchanged: every file stays.
    WriteBytes(folder + "entry", "data");
    PrepareProgramCacheFolderAt(path, "System A");
    EXPECT_TRUE(fs::exists(folder + "entry"));
    // Another system text, another build identifier: emptied.
    PrepareProgramCacheFolderAt(path, "System B");
    EXPECT_FALSE(fs::exists(folder + "entry"));
    EXPECT_FALSE(GetProgramCacheFolder().empty());
    const uint8_t otherBuild[8] = {'o', 't', 'h', 'e', 'r', 'i', 'd', '!'};
    // Same system text but another build identifier. Written to disk below, it poses as a folder
    // left by a different build, so the build alone causes the emptying.
    const ProgramCacheSignature other = ComputeProgramCacheSignature(otherBuild, "System B");
    EXPECT_NE(std::memcmp(other.digest, ReadProgramCacheSignature(path).digest, 16), 0);
    ASSERT_TRUE(WriteProgramCacheSignature(path, other));
    WriteBytes(folder + "entry", "data");
    PrepareProgramCacheFolderAt(path, "System B");
    EXPECT_FALSE(fs::exists(folder + "entry"));
    // A missing or short signature reads as version 0: emptied too.
    WriteBytes(folder + "entry", "data");
    fs::remove(folder + kProgramCacheSignatureFileName);
    EXPECT_EQ(ReadProgramCacheSignature(path).version, 0);
    PrepareProgramCacheFolderAt(path, "System B");
    EXPECT_FALSE(fs::exists(folder + "entry"));
    WriteBytes(folder + "entry", "data");
    // The literal turns into a string that ends at its first zero, so the file holds a single byte
    // and is too short for a signature.
    WriteBytes(folder + kProgramCacheSignatureFileName, "\x01\x00\x00\x00");
    PrepareProgramCacheFolderAt(path, "System B");
    EXPECT_FALSE(fs::exists(folder + "entry"));
}

TEST(ProgramBinaryCache, APlantedLinkIsNeverUsedOrFollowed)
{
    TempDir root;
    fs::create_directories(root / "target");
    WriteBytes(root / "target/keep", "precious");
    fs::create_directories(root / "app");
    fs::create_directory_symlink(root / "target", root / "app/GLProgramBinaries");
    // The link sits exactly where the folder should be. The cache is left without a folder, and
    // the link's target keeps its file and gains no signature.
    PrepareProgramCacheFolderAt(String((root / "app/GLProgramBinaries/").c_str()), "System A");
    EXPECT_TRUE(GetProgramCacheFolder().empty());
    EXPECT_EQ(ReadFileText(root / "target/keep"), "precious");
    EXPECT_FALSE(fs::exists(root.Path() / "target" / kProgramCacheSignatureFileName));
}

TEST(ProgramBinaryCache, FilesNeedAFormatWordAndAReasonableSize)
{
    TempDir root;
    ProgramBinaryImage image;
    // Sizes 0 to 3 are all too short for the four-byte format word.
    for (const std::string& bytes : {std::string(), std::string("a"), std::string("ab"), std::string("abc")})
    {
        WriteBytes(root / "f", bytes);
        EXPECT_FALSE(ReadProgramBinaryFile((root / "f").c_str(), image)) << bytes.size();
    }
    // The explicit length of 7 keeps the zero bytes. The first four read as 0x1234 with the lowest
    // byte first, which leaves 3 bytes of binary.
    WriteBytes(root / "f", std::string("\x34\x12\x00\x00xyz", 7));
    ASSERT_TRUE(ReadProgramBinaryFile((root / "f").c_str(), image));
    EXPECT_EQ(image.format, 0x1234u);
    EXPECT_EQ(image.length, 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.binary), 3), "xyz");
    // Larger than any binary: not read at all.
    {
        std::ofstream(root / "big", std::ios::binary) << "1234";
    }
    // Grows the file to one byte past the limit without writing the data, so the refusal rests on
    // size alone.
    fs::resize_file(root / "big", kProgramBinaryFileLimit + 1);
    EXPECT_FALSE(ReadProgramBinaryFile((root / "big").c_str(), image));
    // The image still held the previous file, so a refused read must also empty it.
    EXPECT_EQ(image.bytes.size(), 0u);
    EXPECT_FALSE(ReadProgramBinaryFile((root / "missing").c_str(), image));
}

} // namespace
