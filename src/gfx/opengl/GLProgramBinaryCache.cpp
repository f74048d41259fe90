/*
 * Keeps linked GL programs on disk and hands them back to the driver. InitProgramBinaryCache asks
 * the driver for its binary formats and, the first time it finds some, settles on a folder whose
 * signature file must match the current build identifier and system text. Saving runs from
 * GetProgramBinaryBlob through WriteProgramBinaryFile; loading runs from ReadProgramBinaryFile to
 * LoadProgramBinary, which reports whether the link succeeded. Readiness, formats and folder path
 * are plain statics without a lock, and the folder path stays empty until a signature has matched
 * or been written.
 */
#include "gfx/opengl/GLProgramBinaryCache.h"

#include "app/ApplicationFolders.h"
#include "gfx/opengl/GLApi.h"
#include "platform/gl/GLCacheFolder.h"
#include "platform/windows/SystemInformation.h"
#include "platform/windows/SystemServices.h"

#include <cstring>

namespace
{

constexpr GLenum kNumProgramBinaryFormats = 0x87FE;
constexpr GLenum kProgramBinaryFormats = 0x87FF;
constexpr GLenum kProgramBinaryLength = 0x8741;
constexpr GLenum kLinkStatus = 0x8B82;
constexpr MemoryCategory kCacheCategory = MemoryCategory(68);

bool s_Ready = false;
// Set on the first attempt, successful or not, and kept through shutdown, so a second device does
// not check or empty the folder again.
bool s_FolderPrepared = false;
std::vector<int32_t> s_Formats;
String s_Folder;

// Shifting fixes the byte order whatever the host: 0x8741 is stored as 41 87 00 00.
void PutWord(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

uint32_t GetWord(const uint8_t* at)
{
    return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
}

String SignaturePath(const String& folder)
{
    String path(folder);
    path.append(kProgramCacheSignatureFileName);
    return path;
}

} // namespace

void InitProgramBinaryCache(GLApi& api)
{
    // The format list is read again on each call, because it belongs to the current context; only
    // the folder work below is done once.
    s_Formats.clear();
    const GLint count = api.GetInteger(kNumProgramBinaryFormats);
    if (count > 0 && api.gl.glGetIntegerv)
    {
        std::vector<GLint> formats(size_t(count), 0);
        api.gl.glGetIntegerv(kProgramBinaryFormats, formats.data());
        s_Formats.assign(formats.begin(), formats.end());
    }
    s_Ready = !s_Formats.empty();
    // Without formats the folder is not touched and not marked as prepared, so a later context
    // that does list some can still prepare it.
    if (!s_Ready || s_FolderPrepared)
        return;
    const String base = GetUserGLCacheBase();
    if (base.empty())
    {
        // With no base folder there is nothing to retry, and the empty s_Folder keeps the disk
        // cache off.
        s_FolderPrepared = true;
        return;
    }
    String folder(base);
    folder.push_back('/');
    folder.append(BuildApplicationFolderName(kCreatedFolderVariant));
    // The application folder name may or may not end in a separator. With base "/c" and name "App"
    // the result is "/c/App/GLProgramBinaries/" in both cases.
    if (folder.back() != '/')
        folder.push_back('/');
    folder.append(kProgramCacheFolderName);
    PrepareProgramCacheFolderAt(folder, GetOperatingSystemDescription().c_str());
}

void PrepareProgramCacheFolderAt(const String& folder, const char* systemText)
{
    // Both are set before any work, so each early return below leaves the folder marked as tried
    // and unusable.
    s_FolderPrepared = true;
    s_Folder.clear();
    const ProgramCacheSignature expected =
        ComputeProgramCacheSignature(kProgramCacheBuildId, systemText ? systemText : "");
    if (IsPrivateCacheFolder(folder.c_str()))
    {
        const ProgramCacheSignature stored = ReadProgramCacheSignature(folder);
        if (stored.version == expected.version && std::memcmp(stored.digest, expected.digest, 16) == 0)
        {
            s_Folder = folder;
            return;
        }
        // The binaries carry no signature of their own, so a mismatch condemns the whole tree. If
        // it cannot be deleted, the folder is not used, as stale files would remain in it.
        if (!DeleteCacheFolderTree(folder.c_str()))
            return;
    }
    // A folder that is a link or someone else's is refused here: the cache
    // stays unused and every program is compiled.
    if (!PreparePrivateCacheFolder(folder.c_str()))
        return;
    // The path is published only once the signature is on disk; without it the next run would take
    // the folder for stale and delete it.
    if (WriteProgramCacheSignature(folder, expected))
        s_Folder = folder;
}

bool IsProgramBinaryCacheReady()
{
    return s_Ready;
}

const std::vector<int32_t>& GetProgramBinaryFormats()
{
    return s_Formats;
}

void ShutdownProgramBinaryCache()
{
    s_Ready = false;
    // Swapping with a temporary releases the vector's memory, which clear() would keep.
    std::vector<int32_t>().swap(s_Formats);
}

const String& GetProgramCacheFolder()
{
    return s_Folder;
}

void ComputeProgramCacheKey(std::string_view vertex, std::string_view fragment, std::string_view geometry,
                            std::string_view hull, std::string_view domain, char out[33])
{
    // Each text goes in behind its length: plain concatenation would give
    // "ab" + "c" and "a" + "bc" one key, and one program the other's binary.
    const std::string_view texts[5] = {vertex, fragment, geometry, hull, domain};
    // Eight length bytes precede each of the five texts, empty ones included: a 100-byte vertex
    // text alone gives 5 * 8 + 100 = 140 bytes.
    size_t total = 0;
    for (const std::string_view& text : texts)
        total += 8 + text.size();
    DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
    uint8_t digest[kMD5DigestSize] = {};
    if (bytes.ResizeUninitialized(uint32_t(total)))
    {
        uint8_t* at = bytes.data();
        for (const std::string_view& text : texts)
        {
            const uint64_t length = text.size();
            for (int i = 0; i < 8; ++i)
                *at++ = uint8_t(length >> (8 * i));
            // An empty view may hold a null pointer, which memcpy must not be given even for zero
            // bytes.
            if (!text.empty())
                std::memcpy(at, text.data(), text.size());
            at += text.size();
        }
        ComputeMD5(bytes.data(), total, digest);
    }
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i)
    {
        // The high half of each byte comes first, so 0xAF becomes "af".
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    out[32] = '\0';
}

ProgramCacheSignature ComputeProgramCacheSignature(const uint8_t buildId[8], std::string_view systemText)
{
    ProgramCacheSignature signature;
    signature.version = kProgramCacheSignatureVersion;
    DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
    if (bytes.ResizeUninitialized(uint32_t(8 + systemText.size())))
    {
        std::memcpy(bytes.data(), buildId, 8);
        if (!systemText.empty())
            std::memcpy(bytes.data() + 8, systemText.data(), systemText.size());
        ComputeMD5(bytes.data(), bytes.size(), signature.digest);
    }
    return signature;
}

ProgramCacheSignature ReadProgramCacheSignature(const String& folder)
{
    ProgramCacheSignature signature;
    DynamicArray<uint8_t> bytes(kCacheCategory);
    // The size must be exact, so the fixed offsets below stay inside the buffer. The zeroed record
    // returned otherwise has version 0, which never equals the expected 1.
    if (!ReadCacheFile(SignaturePath(folder).c_str(), kProgramCacheSignatureSize, bytes) ||
        bytes.size() != kProgramCacheSignatureSize)
        return signature;
    signature.version = int32_t(GetWord(bytes.data()));
    std::memcpy(signature.digest, bytes.data() + 4, 16);
    return signature;
}

bool WriteProgramCacheSignature(const String& folder, const ProgramCacheSignature& signature)
{
    uint8_t bytes[kProgramCacheSignatureSize];
    PutWord(bytes, uint32_t(signature.version));
    std::memcpy(bytes + 4, signature.digest, 16);
    return WriteCacheFile(SignaturePath(folder).c_str(), bytes, sizeof(bytes));
}

bool ReadProgramBinaryFile(const char* path, ProgramBinaryImage& image)
{
    image.format = 0;
    image.binary = nullptr;
    image.length = 0;
    if (!path || !ReadCacheFile(path, kProgramBinaryFileLimit, image.bytes) || image.bytes.size() < 4)
    {
        image.bytes.ResizeUninitialized(0);
        return false;
    }
    image.format = GetWord(image.bytes.data());
    image.length = GLsizei(image.bytes.size() - 4);
    // The pointer leads into image.bytes and lasts only while that array is neither resized nor
    // destroyed. A file of just the format word succeeds with a null binary, which
    // LoadProgramBinary refuses.
    image.binary = image.length > 0 ? image.bytes.data() + 4 : nullptr;
    return true;
}

bool GetProgramBinaryBlob(GLApi& api, GLuint program, ProgramBinaryImage& image)
{
    image.binary = nullptr;
    image.length = 0;
    if (program == 0 || !api.gl.glGetProgramBinary || !api.gl.glGetProgramiv)
        return false;
    GLint length = 0;
    api.gl.glGetProgramiv(program, kProgramBinaryLength, &length);
    // Four bytes are kept free for the format word, so the largest file written is still within
    // the limit that ReadProgramBinaryFile accepts.
    if (length <= 0 || size_t(length) > kProgramBinaryFileLimit - 4 || !image.bytes.ResizeUninitialized(uint32_t(length) + 4))
        return false;
    GLenum format = 0;
    // The binary lands behind the gap for the format word, which is filled in afterwards because
    // GL reports the format only through this call. The array is then the finished file.
    api.gl.glGetProgramBinary(program, length, nullptr, &format, image.bytes.data() + 4);
    PutWord(image.bytes.data(), format);
    image.format = format;
    image.binary = image.bytes.data() + 4;
    image.length = length;
    return true;
}

bool WriteProgramBinaryFile(GLApi& api, GLuint program, const char* path)
{
    ProgramBinaryImage image;
    if (!path || !GetProgramBinaryBlob(api, program, image) || !image.binary)
        return false;
    return WriteCacheFile(path, image.bytes.data(), image.bytes.size());
}

bool IsProgramBinaryFormatSupported(GLApi& api, GLenum format)
{
    const GLint count = api.GetInteger(kNumProgramBinaryFormats);
    if (count <= 0 || !api.gl.glGetIntegerv)
        return false;
    DynamicArray<GLint> formats(MemoryCategory::Temporary);
    if (!formats.ResizeInitialized(uint32_t(count)))
        return false;
    api.gl.glGetIntegerv(kProgramBinaryFormats, formats.data());
    for (GLint listed : formats)
        if (GLenum(listed) == format)
            return true;
    return false;
}

bool LoadProgramBinary(GLApi& api, const ProgramBinaryImage& image, GLuint program)
{
    if (!image.binary || image.length <= 0 || !api.gl.glProgramBinary)
        return false;
    // Handing GL a format it does not list is a GL error, so the driver is asked first.
    if (!IsProgramBinaryFormatSupported(api, image.format))
        return false;
    api.gl.glProgramBinary(program, image.format, image.binary, image.length);
    GLint status = 0;
    // A driver may reject a binary it once produced, for example after an update, and tells so
    // only through the link status.
    api.gl.glGetProgramiv(program, kLinkStatus, &status);
    return status != 0;
}
