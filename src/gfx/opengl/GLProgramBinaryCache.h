#pragma once

#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "gfx/opengl/GLTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class GLApi;

// Linked program binaries kept on disk, one file per program named after a
// digest of its stage texts, in a private per-user folder. A signature file
// makes the whole folder stale when the build identifier or the operating
// system changes. Every failure is silent: the program is compiled instead.

// The folder under the user's cache base and the application folder; it ends
// in a separator.
constexpr const char* kProgramCacheFolderName = "GLProgramBinaries/";
constexpr const char* kProgramCacheSignatureFileName = "signature";
// Bumped whenever the key or the file form changes, so that old folders go.
constexpr uint8_t kProgramCacheBuildId[8] = {'G', 'N', 'T', 'P', 'B', 'C', '0', '2'};
constexpr int32_t kProgramCacheSignatureVersion = 1;
constexpr size_t kProgramCacheSignatureSize = 20;
// Larger files are never read (they cannot be a program's binary).
constexpr size_t kProgramBinaryFileLimit = size_t(64) << 20;

// The 20-byte signature record, little-endian on disk.
struct ProgramCacheSignature
{
    int32_t version = 0;
    uint8_t digest[16] = {};
};

// A cache file read into memory: the format word, then the binary.
struct ProgramBinaryImage
{
    DynamicArray<uint8_t> bytes{MemoryCategory(68)};
    GLenum format = 0;
    const uint8_t* binary = nullptr;
    GLsizei length = 0;
};

// Readies the folder (at most once per process): the folder is made
// private, and emptied when its signature does not match. Also records
// the binary formats the driver lists.
void InitProgramBinaryCache(GLApi& api);
bool IsProgramBinaryCacheReady();
const std::vector<int32_t>& GetProgramBinaryFormats();
// Forgets the formats (the device that readied the cache goes away); the
// folder path stays for the rest of the run.
void ShutdownProgramBinaryCache();
// Empty while the folder is not usable.
const String& GetProgramCacheFolder();
// Points the folder at the path (tests): the signature check runs on it.
void PrepareProgramCacheFolderAt(const String& folder, const char* systemText);

// The key of the five texts as 32 lowercase hexadecimal digits and a zero.
// Each text's length (8 bytes, little-endian) goes into the digest before
// it, so that texts split differently between stages never share a key.
void ComputeProgramCacheKey(std::string_view vertex, std::string_view fragment, std::string_view geometry,
                            std::string_view hull, std::string_view domain, char out[33]);
ProgramCacheSignature ComputeProgramCacheSignature(const uint8_t buildId[8], std::string_view systemText);
// An unreadable or short file leaves the record zeroed (version 0).
ProgramCacheSignature ReadProgramCacheSignature(const String& folder);
bool WriteProgramCacheSignature(const String& folder, const ProgramCacheSignature& signature);

bool ReadProgramBinaryFile(const char* path, ProgramBinaryImage& image);
bool GetProgramBinaryBlob(GLApi& api, GLuint program, ProgramBinaryImage& image);
bool WriteProgramBinaryFile(GLApi& api, GLuint program, const char* path);
bool IsProgramBinaryFormatSupported(GLApi& api, GLenum format);
// glProgramBinary with the image; true when the program links from it.
bool LoadProgramBinary(GLApi& api, const ProgramBinaryImage& image, GLuint program);
