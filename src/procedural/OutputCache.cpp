/*
 * Keeps the generated images of cached materials as LZ4 files on disk and turns them back into
 * pixels. A load goes from the folder's index to the outputs' files, checks each header and
 * decompresses the block; a store compresses the images the load did not find, writes their files,
 * then rewrites the index and reports the entry's size to the disk cache. The two share the
 * index's list of paths and the set of cached ids, which the load fills and the store reads.
 * Pixels are raw allocations, freed by hand by whoever holds the image.
 */
#include "procedural/OutputCache.h"

#include "core/compression/CompressionCodecs.h"
#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/text/TextUtilities.h"
#include "files/CacheFolderManager.h"
#include "files/DiskCache.h"
#include "files/FileConveniences.h"
#include "files/FileHandle.h"
#include "files/FileSystem.h"
#include "gfx/textures/GeneratedTexture.h"
#include "images/TextureFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace output_cache_detail
{

// Builds the value byte by byte, so the buffer needs no alignment and the host's byte order does
// not matter: 01 0D 00 F0 gives 0xF0000D01, the magic.
uint32_t ReadLittle32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint16_t ReadLittle16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

void WriteLittle32(uint8_t* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

void WriteLittle16(uint8_t* p, uint16_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

// The upper half of the identifier: 0x0000000700000002 gives 7. It names the file and is what
// cachedIds holds, so outputs that share an upper half share a file.
uint32_t PackageIdOfOutput(const MaterialOutput& output)
{
    return uint32_t(output.outputIdentifier >> 32);
}

bool UsesOutputCache(const GeneratedMaterialData& record)
{
    return record.loadBehaviour == kLoadAtLoadCached || record.loadBehaviour == kLoadOnRequestCached;
}

DiskCache* CurrentDiskCache()
{
    CacheFolderManager* manager = GetCacheFolderManager();
    return manager ? manager->GetCurrentCache() : nullptr;
}

// Two digits for each byte, zero padded, so 0x0A becomes 0a. Without the padding the bytes 01 23
// and 12 03 would both read 123.
String FolderNameOf(const Hash128& hash)
{
    String name;
    for (uint8_t byte : hash.m_Bytes)
    {
        char text[8];
        std::snprintf(text, sizeof(text), kOutputCacheFolderByteFormat, unsigned(byte));
        name.append(text);
    }
    return name;
}

String FolderOf(const GeneratedMaterialData& record, bool create)
{
    DiskCache* cache = CurrentDiskCache();
    if (!cache)
        return String();
    // The folder usually exists: its parents are not walked again.
    const String folder = cache->GetEntryFolder(FolderNameOf(record.contentHash), false);
    return !create || DirectoryExists(folder.c_str()) ? folder
                                                       : cache->GetEntryFolder(FolderNameOf(record.contentHash), true);
}

void RemoveListed(StringArray& names, const String& path)
{
    names.erase(std::remove(names.begin(), names.end(), path), names.end());
}

void FreeImagePixels(GeneratedImage& image)
{
    if (image.pixels)
        FreeTagged(image.pixels, kProceduralRecordCategory);
    // The reset leaves no pointer behind, so freeing the same image twice does nothing the second
    // time.
    image = GeneratedImage();
}

// Only the header: the file is there, its magic right and its size C + 20.
bool IsCacheFileOnDiskValid(const String& path)
{
    const uint64_t size = GetFileSize(path.c_str());
    uint8_t header[kOutputCacheHeaderBytes];
    if (size < kOutputCacheHeaderBytes || !ReadFileAt(path.c_str(), header, 0, sizeof(header)))
        return false;
    return ReadLittle32(header) == kOutputCacheMagic && size == uint64_t(ReadLittle32(header + 12)) + kOutputCacheHeaderBytes;
}

// The header's image from its block, C bytes long.
bool DecodeCachedImage(const uint8_t* header, const uint8_t* block, uint32_t blockBytes, GeneratedImage& image)
{
    // Reset first, so that a failure leaves no pixels. The old pointer is overwritten and not
    // freed: an image that still owns pixels has to go through FreeImagePixels before it gets
    // here.
    image = GeneratedImage();
    GeneratedImage read;
    read.width = ReadLittle16(header + 4);
    read.height = ReadLittle16(header + 6);
    read.format = header[8];
    read.extra = header[9];
    read.mipCount = header[10];
    const uint32_t compressed = ReadLittle32(header + 12);
    const uint32_t pixels = ReadLittle32(header + 16);
    if (compressed == 0 || pixels == 0 || compressed != blockBytes)
        return false;
    // The upload reads the header's image size: a pixel size of any other
    // value would have it read past the buffer or leave bytes unwritten.
    if (pixels != CachedImageDataSize(read.width, read.height, read.format, read.mipCount))
        return false;
    // An LZ4 block cannot expand by more than 255 times: anything more is
    // refused before the buffer is made.
    if (uint64_t(pixels) > uint64_t(compressed) * 255u + 16u || pixels > uint32_t(std::numeric_limits<int32_t>::max()))
        return false;
    read.pixels = static_cast<uint8_t*>(
        AllocateTaggedWithFlags(pixels, 16, kProceduralRecordCategory, kAllocateNullOnFailure, __FILE__, __LINE__));
    if (!read.pixels)
        return false;
    // A short result counts as a failure too: a block that gives fewer than U bytes would leave
    // the buffer's end unset.
    if (LZ4DecompressBlock(block, read.pixels, int32_t(compressed), int32_t(pixels)) != int32_t(pixels))
    {
        FreeImagePixels(read);
        return false;
    }
    image = read;
    return true;
}

// The whole file into the image; a partly read image is freed. The header
// and the block are read apart, so that the block starts on an aligned buffer.
bool ReadCachedOutputFile(const String& path, GeneratedImage& image)
{
    File file;
    if (!file.Open(path.c_str(), 0, 0))
        return false;
    const uint64_t size = file.GetSize();
    uint8_t header[kOutputCacheHeaderBytes];
    bool read = size >= kOutputCacheHeaderBytes && size < (uint64_t(1) << 32) &&
                file.ReadAt(0, header, sizeof(header)) == sizeof(header) &&
                ReadLittle32(header) == kOutputCacheMagic &&
                size == uint64_t(ReadLittle32(header + 12)) + kOutputCacheHeaderBytes;
    uint8_t* block = nullptr;
    const uint32_t compressed = read ? ReadLittle32(header + 12) : 0;
    if (read && compressed != 0)
        block = static_cast<uint8_t*>(AllocateTaggedWithFlags(compressed, 16, kOutputCacheTempCategory,
                                                              kAllocateNullOnFailure, __FILE__, __LINE__));
    // A null block stands for each earlier failure, a C of 0 included, so this one test covers
    // them all.
    read = block && file.ReadAt(kOutputCacheHeaderBytes, block, compressed) == compressed &&
           DecodeCachedImage(header, block, compressed, image);
    if (block)
        FreeTagged(block, kOutputCacheTempCategory);
    file.Close();
    return read;
}

void LogCacheError(const char* text)
{
    LogMessage(text, 0, __FILE__, __LINE__, 1, nullptr, 0);
}

} // namespace output_cache_detail

using namespace output_cache_detail;

String GetOutputCacheFolder(const GeneratedMaterialData& record)
{
    return FolderOf(record, true);
}

String GetOutputCacheFilePath(const String& folder, const MaterialOutput& output)
{
    // Holds ten digits and the terminator at most. The finished path is also the index entry, so
    // it must be built the same way wherever entries are searched or dropped.
    char name[24];
    std::snprintf(name, sizeof(name), kOutputCacheFileFormat, unsigned(PackageIdOfOutput(output)));
    String path = folder;
    path.append(kOutputCacheSeparator);
    path.append(name);
    return path;
}

uint64_t CachedImageDataSize(uint32_t width, uint32_t height, uint8_t code, uint8_t mipCount)
{
    // The codes a generated texture can show; others have no format to size.
    if (code != 0 && code != 1 && code != 7 && code != 11 && code != 17)
        return 0;
    if (width == 0 || height == 0)
        return 0;
    const int32_t mips = mipCount != 0 ? int32_t(mipCount) : CalculateMipCount(int32_t(width), int32_t(height), 1);
    const uint64_t size =
        CalculateMipLevelsByteSize64(int32_t(width), int32_t(height), GeneratedTexture::MapGeneratorFormat(code), mips);
    // The header stores U in 32 bits. A result of 0 cannot match a stored U, because the decoder
    // refuses a U of 0 before it compares.
    return size > std::numeric_limits<uint32_t>::max() ? 0 : size;
}

bool IsCacheFileValid(const uint8_t* bytes, size_t size)
{
    if (!bytes || size < kOutputCacheHeaderBytes || uint64_t(size) >= (uint64_t(1) << 32))
        return false;
    // With C = 100 the size must be 120; 119 and 121 are refused.
    return ReadLittle32(bytes) == kOutputCacheMagic && uint64_t(size) == uint64_t(ReadLittle32(bytes + 12)) + kOutputCacheHeaderBytes;
}

bool ReadCachedImage(const uint8_t* bytes, size_t size, GeneratedImage& image)
{
    image = GeneratedImage();
    // The validity test has to come first: it proves that size is at least 20, without which the
    // subtraction would wrap.
    return IsCacheFileValid(bytes, size) &&
           DecodeCachedImage(bytes, bytes + kOutputCacheHeaderBytes, uint32_t(size - kOutputCacheHeaderBytes), image);
}

// Compresses straight into the final place behind the header and fills the header in afterwards,
// when C is known. After a result of 0, out holds no usable file. image.pixels must hold at least
// pixelBytes bytes; the caller answers for that.
uint32_t EncodeCachedImageFile(const GeneratedImage& image, uint32_t pixelBytes, uint8_t* out, uint32_t capacity)
{
    if (!out || capacity < kOutputCacheHeaderBytes || !image.pixels ||
        pixelBytes > uint32_t(std::numeric_limits<int32_t>::max()))
        return 0;
    const uint32_t room = std::min<uint32_t>(capacity - kOutputCacheHeaderBytes, uint32_t(std::numeric_limits<int32_t>::max()));
    const int32_t compressed =
        LZ4CompressBlock(image.pixels, out + kOutputCacheHeaderBytes, int32_t(pixelBytes), int32_t(room));
    if (compressed <= 0)
        return 0;
    WriteLittle32(out, kOutputCacheMagic);
    WriteLittle16(out + 4, image.width);
    WriteLittle16(out + 6, image.height);
    out[8] = image.format;
    out[9] = image.extra;
    out[10] = image.mipCount;
    out[11] = 0;
    WriteLittle32(out + 12, uint32_t(compressed));
    WriteLittle32(out + 16, pixelBytes);
    return uint32_t(compressed) + kOutputCacheHeaderBytes;
}

bool WriteCachedImage(const GeneratedImage& image, uint32_t pixelBytes, const String& path)
{
    // Room for the worst case, where the data does not shrink. With the standard LZ4 bound, n + n
    // / 255 + 16, 1048576 pixel bytes need 1052704, and the buffer gets 1052724.
    const int32_t bound =
        LZ4CompressBound(int32_t(std::min<uint32_t>(pixelBytes, uint32_t(std::numeric_limits<int32_t>::max()))));
    const uint32_t capacity = uint32_t(bound) + kOutputCacheHeaderBytes;
    auto* buffer = static_cast<uint8_t*>(
        AllocateTaggedWithFlags(capacity, 16, kOutputCacheTempCategory, kAllocateNullOnFailure, __FILE__, __LINE__));
    if (!buffer)
    {
        const String text = FormatString("The output cache could not allocate %u bytes to compress an image", capacity);
        LogCacheError(text.c_str());
        return false;
    }
    bool written = false;
    const uint32_t size = EncodeCachedImageFile(image, pixelBytes, buffer, capacity);
    DiskCache* cache = CurrentDiskCache();
    if (size == 0)
        LogCacheError("The output cache could not compress a generated image");
    else if (cache && cache->ReserveSpace(size))
    {
        // A failed write may leave a partial file; StoreOutputsToCache deletes the path whenever
        // this method returns false.
        written = pixelBytes != 0 && WriteBytesToFile(buffer, size, path.c_str());
        if (!written)
            LogCacheError("The output cache could not write a generated image");
    }
    FreeTagged(buffer, kOutputCacheTempCategory);
    return written;
}

// One unreadable output does not stop the load: the others are still read and the result is false,
// so the caller gets partial images plus the ids that need no new file. The returns before the
// loop leave cachedIds and images as they came.
bool LoadOutputsFromCache(GeneratedMaterialData& record, std::set<uint32_t>& cachedIds, OutputCacheImages& images)
{
    if (!UsesOutputCache(record) || (record.flags & kGenerationValuesModified))
        return false;
    const String folder = FolderOf(record, true);
    StringArray names;
    int64_t time = 0;
    if (folder.empty() || !ReadEntryInfoFile(folder, &time, &names) || names.empty())
        return false;
    bool result = true;
    OutputCacheImages read;
    for (const MaterialOutput& output : record.outputs)
    {
        if (output.textureId == 0)
            continue;
        const String path = GetOutputCacheFilePath(folder, output);
        GeneratedImage& slot = read[output.textureId];
        // Outputs with the same textureId share a slot, so the pixels of the earlier one are freed
        // before the next is read.
        FreeImagePixels(slot);
        if (ReadCachedOutputFile(path, slot))
        {
            cachedIds.insert(PackageIdOfOutput(output));
            continue;
        }
        result = false;
        // A file that cannot be read leaves the map, the disk and the list together, so the
        // rewritten index does not name it and a store can write it again.
        read.erase(output.textureId);
        DeletePath(path.c_str());
        RemoveListed(names, path);
    }
    // The old pixels are freed before the assignment overwrites their pointers. After it images
    // owns what read gathered, and read goes away without freeing.
    for (auto& [texture, image] : images)
        FreeImagePixels(image);
    images = read;
    if (names.empty())
    {
        DeletePath(folder.c_str());
        return false;
    }
    // One clock reading serves both the index and the touch, so they agree. The index's time is
    // compared with this one narrowed to 32 bits.
    const int64_t now = GetCacheTimeNow();
    // An index that would be written with the same list and time stays as it is.
    if (!result || time != int64_t(int32_t(now)))
        WriteEntryInfoFile(folder, names, now);
    if (DiskCache* cache = CurrentDiskCache())
        cache->TouchEntry(folder, now);
    return result;
}

void StoreOutputsToCache(GeneratedMaterialData& record, const OutputCacheImages& images,
                         const std::set<uint32_t>& cachedIds)
{
    if (!UsesOutputCache(record) || (record.flags & (kGenerationCacheConsulted | kGenerationValuesModified)))
        return;
    const String folder = FolderOf(record, true);
    if (folder.empty())
        return;
    StringArray names;
    // The result is not needed: without an index the list starts empty and the files written below
    // fill it.
    ReadEntryInfoFile(folder, nullptr, &names);
    for (const auto& [texture, image] : images)
    {
        const MaterialOutput* output = nullptr;
        for (const MaterialOutput& candidate : record.outputs)
            if (candidate.textureId == texture)
            {
                output = &candidate;
                break;
            }
        if (!output || cachedIds.count(PackageIdOfOutput(*output)))
            continue;
        const String path = GetOutputCacheFilePath(folder, *output);
        bool written = false;
        // An existing file is kept only in these two upload states; in any other state it is
        // written again.
        if (PathExists(path.c_str()) && (output->uploadState == kUploadStored || output->uploadState == kUploadGenerated))
            written = true;
        else
        {
            const uint8_t mips = image.mipCount;
            // The size of the image's own format, which is what a read uploads.
            const uint64_t size = CachedImageDataSize(image.width, image.height, image.format, mips);
            // A size of 0 counts as not written, which removes the path below. The cast loses
            // nothing, since sizes beyond 32 bits have already become 0.
            written = size != 0 && WriteCachedImage(image, uint32_t(size), path);
        }
        if (!written)
        {
            DeletePath(path.c_str());
            RemoveListed(names, path);
        }
        else if (std::find(names.begin(), names.end(), path) == names.end())
            names.push_back(path);
    }
    if (names.empty())
    {
        DeletePath(folder.c_str());
        return;
    }
    // Measured over the whole list, so files kept from earlier stores count towards the entry's
    // size.
    int64_t bytes = 0;
    for (const String& name : names)
        bytes += int64_t(GetFileSize(name.c_str()));
    WriteEntryInfoFile(folder, names, GetCacheTimeNow());
    if (DiskCache* cache = CurrentDiskCache())
        cache->AddEntry(folder, bytes);
    // Set only after an index was written; a store that ended without files can run again.
    record.flags |= kGenerationCacheConsulted;
}

// Asks for the folder with create false, so the question makes nothing on disk. Outputs with
// textureId 0 are checked here, though the load skips them.
bool IsOutputCacheComplete(const GeneratedMaterialData& record)
{
    const String folder = FolderOf(record, false);
    StringArray names;
    if (folder.empty() || !ReadEntryInfoFile(folder, nullptr, &names) || names.empty())
        return false;
    for (const MaterialOutput& output : record.outputs)
        if (!IsCacheFileOnDiskValid(GetOutputCacheFilePath(folder, output)))
            return false;
    return true;
}
