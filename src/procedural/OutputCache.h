#pragma once

#include "core/containers/String.h"
#include "gfx/materials/GeneratedMaterial.h"
#include "resources/procedural/GeneratorLibrary.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>

// The generated images of materials that load with a cached behaviour, kept
// in the disk cache: one folder per material named after its content hash,
// one file per output named after its package id.

// File layout: magic, width, height, code, extra byte, mips, reserved 0, the
// compressed size C, the pixel size U, then C bytes of one LZ4 block.
constexpr uint32_t kOutputCacheMagic = 0xF0000D01u;
constexpr uint32_t kOutputCacheHeaderBytes = 20;
// Each byte of the content hash in the folder's name.
inline constexpr const char* kOutputCacheFolderByteFormat = "%02x";
// The output's package id in its file's name, after the separator.
inline constexpr const char* kOutputCacheFileFormat = "%u";
inline constexpr const char* kOutputCacheSeparator = "/";
// Temporary buffers of the reads and writes.
constexpr MemoryCategory kOutputCacheTempCategory = MemoryCategory(1);

using OutputCacheImages = std::map<InstanceId, GeneratedImage>;

// The folder's path (made when missing); empty without a disk cache.
String GetOutputCacheFolder(const GeneratedMaterialData& record);
String GetOutputCacheFilePath(const String& folder, const MaterialOutput& output);

// The bytes of one file: true when the header is whole, its magic right and
// the size exactly C + 20.
bool IsCacheFileValid(const uint8_t* bytes, size_t size);
// Decodes a valid file's image: the pixel size must be the data size of the
// header's image and the block must give exactly that many bytes. The pixels
// come from the generator's allocation (kProceduralRecordCategory); on failure
// none stay.
bool ReadCachedImage(const uint8_t* bytes, size_t size, GeneratedImage& image);
// The file's bytes into out (capacity at least 20 plus the LZ4 bound of the
// pixel bytes); the file's size, 0 when the compression gives nothing.
uint32_t EncodeCachedImageFile(const GeneratedImage& image, uint32_t pixelBytes, uint8_t* out, uint32_t capacity);
// The whole file of the image, U pixel bytes; false with an error logged
// when a buffer or the compression fails, and false without one when the
// disk cache has no room.
bool WriteCachedImage(const GeneratedImage& image, uint32_t pixelBytes, const String& path);
// The pixel bytes of a generated image in its own format; 0 for a code
// without a texture format or a size beyond 32 bits.
uint64_t CachedImageDataSize(uint32_t width, uint32_t height, uint8_t code, uint8_t mipCount);

// Worker: every output read from the folder joins cachedIds and images;
// false unless all of them were read (unreadable files are deleted).
bool LoadOutputsFromCache(GeneratedMaterialData& record, std::set<uint32_t>& cachedIds, OutputCacheImages& images);
// Worker: writes the images the cache does not hold yet.
void StoreOutputsToCache(GeneratedMaterialData& record, const OutputCacheImages& images,
                         const std::set<uint32_t>& cachedIds);
// Main thread: every output has a valid file (no pixels read, nothing deleted).
bool IsOutputCacheComplete(const GeneratedMaterialData& record);
