#pragma once

#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "images/Image.h"

#include <cstddef>
#include <cstdint>

// A PNG or JPEG file held in memory, read front to back.
struct MemoryImageSource
{
    const uint8_t* data = nullptr;
    size_t remaining = 0;
};
// Copies min(count, remaining) bytes and returns how many it copied.
size_t ReadMemoryImageSource(MemoryImageSource& source, void* buffer, size_t count);

// Decodes one image file from memory. SetSource reads the header; Decode
// writes the pixels. Any error of the library marks the decoder failed (size
// 0) and every later call does nothing; library errors never escape.
class ImageDecoder
{
public:
    ImageDecoder() = default;
    virtual ~ImageDecoder() = default;
    ImageDecoder(const ImageDecoder&) = delete;
    ImageDecoder& operator=(const ImageDecoder&) = delete;

    void SetSource(const void* data, size_t size);
    virtual void ReadHeader() = 0;
    // Writes width x height pixels of the format (the first file row last when
    // bottomUp); rowBytes must hold one converted row. False on failure.
    virtual bool Decode(uint8_t* pixels, int32_t rowBytes, bool bottomUp, TextureFormat format) = 0;

    // The installed read function over the source record; the libraries'
    // read callbacks come through here.
    size_t ReadSource(void* buffer, size_t count) { return m_Read ? m_Read(*m_Source, buffer, count) : 0; }

    bool IsFailed() const { return m_Failed; }
    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }

protected:
    void MarkFailed();

    bool m_Failed = false;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    MemoryImageSource* m_Source = nullptr;
    size_t (*m_Read)(MemoryImageSource& source, void* buffer, size_t count) = nullptr;
    MemoryImageSource m_SourceRecord;
    void* m_LibraryState = nullptr;
    void* m_LibraryInfo = nullptr;
};

// Decodes into RGBA32 (4), ARGB32 (5) or BGRA32 (14).
class PngDecoder : public ImageDecoder
{
public:
    PngDecoder() = default;
    ~PngDecoder() override;
    void ReadHeader() override;
    bool Decode(uint8_t* pixels, int32_t rowBytes, bool bottomUp, TextureFormat format) override;

    // When clear (the default) chunks with a wrong checksum are used as read.
    void SetStrictCrc(bool strict) { m_StrictCrc = strict; }

private:
    void Release();

    bool m_StrictCrc = false;
    int32_t m_Extra = 0;
};

// Decodes into RGB24 (3), RGBA32 (4), ARGB32 (5), BGR24 (8) or BGRA32 (14).
class JpegDecoder : public ImageDecoder
{
public:
    JpegDecoder() = default;
    ~JpegDecoder() override;
    void ReadHeader() override;
    bool Decode(uint8_t* pixels, int32_t rowBytes, bool bottomUp, TextureFormat format) override;

private:
    void Release();
};

// 8-bit RGB PNG (RGBA when the image's format has alpha) at fast deflate; the
// file's first row is the image's last row. False when nothing was written.
bool EncodeImageToPng(const ImageRef& image, DynamicArray<uint8_t>& out);
// RGB JPEG of the quality (alpha is dropped), written bottom row first.
bool EncodeImageToJpeg(const ImageRef& image, DynamicArray<uint8_t>& out, int32_t quality);
// On failure, failure (when given) says which step failed and why.
bool WritePngFile(const ImageRef& image, const char* path, String* failure = nullptr);

// A normal map stored as (-, y, -, x) in 4-byte pixels becomes (x, y, z, 255)
// with z rebuilt from the unit length.
void UnpackNormalMapInPlace(const ImageRef& image);

// Compresses an RGBA32 image into BC1 blocks, or BC3 with alpha; high quality
// takes the slower refinement. Edge blocks repeat the last row and column.
void CompressRGBAToDXT(const uint8_t* rgba, int32_t width, int32_t height, uint8_t* blocks, bool alpha,
                       bool highQuality);
// The same for every level of an RGBA32 mip chain laid out level after level,
// into a block chain of format 10 or 12.
void CompressRGBAMipChainToDXT(const uint8_t* rgba, int32_t width, int32_t height, int32_t levels, uint8_t* blocks,
                               TextureFormat blockFormat, bool highQuality);
