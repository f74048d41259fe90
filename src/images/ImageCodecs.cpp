/*
 * Decodes and encodes PNG and JPEG through libpng and libjpeg, rebuilds packed normal maps and
 * compresses RGBA pixels to DXT blocks. A decoder works in two steps: SetSource runs ReadHeader,
 * which leaves the library state open with the size known, and Decode then continues on the same
 * stream and releases that state. One source therefore gives one decode, and its bytes must stay
 * available until then. The encoders convert to a plain RGB or RGBA layout when needed and append
 * the file to a byte array. Library errors come back as false, and a decoder that fails also
 * reports a size of zero.
 */
#include "images/ImageCodecs.h"

#include "core/memory/Allocation.h"
#include "files/FileConveniences.h"
#include "images/JpegStreamAdapters.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_dxt.h>
#pragma GCC diagnostic pop

// The libraries report errors by longjmp. Every function below that sets a
// jump target holds only trivially destructible locals and turns the jump into
// a return value, so no C++ frame owning resources is ever jumped over.

size_t ReadMemoryImageSource(MemoryImageSource& source, void* buffer, size_t count)
{
    // A short count is how the end of the data shows: with 10 bytes left, a request for 16 returns
    // 10 and the next one returns 0.
    const size_t n = std::min(count, source.remaining);
    if (n)
    {
        std::memcpy(buffer, source.data, n);
        source.data += n;
        source.remaining -= n;
    }
    return n;
}

// Keeps the pointer and does not copy the data, so the memory must outlive the decode. The width
// and height are known on return, because the header is read here.
void ImageDecoder::SetSource(const void* data, size_t size)
{
    if (!data)
    {
        MarkFailed();
        return;
    }
    m_SourceRecord.data = static_cast<const uint8_t*>(data);
    m_SourceRecord.remaining = size;
    // Points into this object, so the decoder has to stay at its address while the source is in
    // use.
    m_Source = &m_SourceRecord;
    m_Read = ReadMemoryImageSource;
    ReadHeader();
}

// Sets the flag that ReadHeader and Decode test first, and zeroes the size so that no stale
// dimensions remain after a failure.
void ImageDecoder::MarkFailed()
{
    m_Failed = true;
    m_Width = 0;
    m_Height = 0;
}

namespace
{
// The size is narrowed to 32 bits for the allocator but cleared in full, so it must fit in 32
// bits; PngDecoder::Decode checks this before asking for its row table.
void* AllocateZeroed(size_t size)
{
    void* block = AllocateTaggedWithFlags(uint32_t(size), 16, MemoryCategory::Default, kAllocateNullOnFailure,
                                          __FILE__, __LINE__);
    if (block)
        std::memset(block, 0, size);
    return block;
}

// Fails with a library error, never a short row, when the file ends early.
void PngReadCallback(png_structp png, png_bytep out, size_t count)
{
    // The io pointer is the decoder that ReadHeader registered with png_set_read_fn, and it is
    // used again for the pixel data during Decode.
    auto* decoder = static_cast<ImageDecoder*>(png_get_io_ptr(png));
    if (decoder->ReadSource(out, count) != count)
        png_error(png, "Read past the end of the PNG data");
}

void PngIgnoreWarning(png_structp, png_const_charp)
{
}

// The library's messages are not shown; the error only returns to the jump
// target of the call in progress.
[[noreturn]] void PngQuietError(png_structp png, png_const_charp)
{
    // libpng requires that its error handler does not return, so each function that calls into the
    // library for work that can fail sets its own jump target first.
    png_longjmp(png, 1);
}

bool PngReadHeader(png_structp png, png_infop info, png_uint_32* width, png_uint_32* height)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    // Stops before the compressed pixel data, which is why transforms can still be chosen later in
    // PngSetTransforms.
    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    return true;
}

// Asks libpng to turn whatever the file holds into four 8-bit channels in the order of the format.
// The library applies the transforms in its own fixed order, not in the order of these calls. A
// 1-bit grey image, for example, is widened to 8 bits, spread to three channels and given the 0xFF
// filler.
bool PngSetTransforms(png_structp png, png_infop info, TextureFormat format, bool strictCrc, int* passes,
                      size_t* rowBytes)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    const bool hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0;
    if (format == kTexFormatR8G8B8A8)
    {
        // The filler is added only to rows that come out without alpha, so a palette or colour key
        // with transparency keeps the alpha made from its tRNS chunk.
        if (!hasAlpha)
            png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    else if (format == kTexFormatA8R8G8B8)
    {
        if (!hasAlpha)
            png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
        // Moves a real alpha channel in front of the colours; rows without one already get their
        // filler byte in front.
        png_set_swap_alpha(png);
    }
    else
    {
        // Decode admits three formats, so this branch is B8G8R8A8.
        png_set_bgr(png);
        if (!hasAlpha)
            png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    if (bitDepth == 16)
        png_set_strip_16(png);
    if (bitDepth < 8)
        png_set_packing(png);
    // Chunks with a wrong checksum are then used without a warning. This covers the chunks read
    // from here on; those before the pixel data were already read by PngReadHeader.
    if (!strictCrc)
        png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    double fileGamma = 0.0;
    // Corrects the samples for a display gamma of 2.0, and only when the file states its own
    // gamma. A file gamma of 0.5 gives a product of 1 and no change; 0.45455 gives an exponent of
    // about 1.1, which darkens the middle tones slightly.
    if (png_get_gAMA(png, info, &fileGamma))
        png_set_gamma(png, 2.0, fileGamma);
    *passes = png_set_interlace_handling(png);
    // Must follow every transform request and precede the row size query, which otherwise would
    // describe the rows as stored in the file.
    png_read_update_info(png, info);
    *rowBytes = png_get_rowbytes(png, info);
    return true;
}

// An interlaced file takes 7 passes, each filling in more pixels of the same rows, so the full set
// of row pointers is walked again per pass and the rows must keep their contents between passes.
bool PngReadRows(png_structp png, png_infop info, png_bytep* rows, png_uint_32 height, int passes)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, rows[y], nullptr);
    // Reads on to the end chunk, so a file cut off after its last row still counts as failed.
    png_read_end(png, info);
    return true;
}
} // namespace

PngDecoder::~PngDecoder()
{
    Release();
}

// May run more than once: the handles are nulled, so the destructor finds nothing left after
// Decode. The info struct can be null when its creation failed.
void PngDecoder::Release()
{
    if (m_LibraryState)
    {
        auto png = static_cast<png_structp>(m_LibraryState);
        auto info = static_cast<png_infop>(m_LibraryInfo);
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
    m_LibraryState = nullptr;
    m_LibraryInfo = nullptr;
}

void PngDecoder::ReadHeader()
{
    if (m_Failed)
        return;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngQuietError, PngIgnoreWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Stored before anything is read, so that Release can free whatever was created on the failure
    // path below.
    m_LibraryState = png;
    m_LibraryInfo = info;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    if (png && info)
        png_set_read_fn(png, this, PngReadCallback);
    if (!png || !info || !PngReadHeader(png, info, &width, &height) || width == 0 || height == 0 ||
        width > INT32_MAX || height > INT32_MAX)
    {
        Release();
        MarkFailed();
        return;
    }
    m_Width = int32_t(width);
    m_Height = int32_t(height);
}

// Ends the decoder's use of its source: the library state is released on success and on failure,
// and a second call returns false. With bottomUp the first row of the file lands in the last row
// of the buffer.
bool PngDecoder::Decode(uint8_t* pixels, int32_t rowBytes, bool bottomUp, TextureFormat format)
{
    if (m_Failed || !m_LibraryState)
        return false;
    auto png = static_cast<png_structp>(m_LibraryState);
    auto info = static_cast<png_infop>(m_LibraryInfo);
    int passes = 1;
    size_t decodedRowBytes = 0;
    // The transforms must also leave exactly four bytes per pixel: 100 pixels need 400 bytes. A
    // larger rowBytes is fine, and the extra bytes of each row are not written.
    const bool knownFormat =
        format == kTexFormatR8G8B8A8 || format == kTexFormatA8R8G8B8 || format == kTexFormatB8G8R8A8;
    // Every row the library writes must fit the caller's row.
    if (!pixels || rowBytes <= 0 || !knownFormat ||
        !PngSetTransforms(png, info, format, m_StrictCrc, &passes, &decodedRowBytes) ||
        decodedRowBytes > size_t(rowBytes) || decodedRowBytes != size_t(m_Width) * 4)
    {
        Release();
        MarkFailed();
        return false;
    }
    // Computed in 64 bits because a height near INT32_MAX times an 8-byte pointer is about 16 GiB,
    // which would be cut short in the 32-bit allocation size.
    const uint64_t arrayBytes = uint64_t(m_Height) * sizeof(png_bytep);
    auto* rows = arrayBytes <= UINT32_MAX ? static_cast<png_bytep*>(AllocateZeroed(size_t(arrayBytes))) : nullptr;
    bool ok = rows != nullptr;
    if (ok)
    {
        // For a height of 3 with bottomUp, file rows 0, 1 and 2 go to buffer rows 2, 1 and 0.
        for (int32_t i = 0; i < m_Height; ++i)
            rows[i] = pixels + intptr_t(bottomUp ? m_Height - 1 - i : i) * rowBytes;
        ok = PngReadRows(png, info, rows, png_uint_32(m_Height), passes);
        // Reached after a library error too, since PngReadRows turns the jump into a return value.
        FreeTagged(rows, MemoryCategory::Default);
    }
    // Must be read before Release destroys the info struct.
    if (ok)
        m_Extra = png_get_channels(png, info);
    Release();
    if (!ok)
        MarkFailed();
    return ok;
}

namespace
{
struct JpegErrorState
{
    // Must stay the first member: JpegErrorExit gets a pointer to the manager and casts it to the
    // whole state to find the jump target.
    jpeg_error_mgr manager;
    jmp_buf jump;
    // The decoder's read callback, fed to the source adapter; it lives as long
    // as the decompressor.
    JpegReadCallback reader;
};

size_t JpegReadFromDecoder(void* userData, uint8_t* destination, size_t maximum)
{
    return static_cast<ImageDecoder*>(userData)->ReadSource(destination, maximum);
}

[[noreturn]] void JpegErrorExit(j_common_ptr info)
{
    // libjpeg expects error_exit not to return. The jump target has to belong to a function that
    // is still running, so each step sets it anew.
    longjmp(reinterpret_cast<JpegErrorState*>(info->err)->jump, 1);
}

// The messages are not shown: a broken file is reported by the failed decode.
void JpegQuietMessage(j_common_ptr)
{
}

void InstallJpegErrors(JpegErrorState* error)
{
    // Fills the whole table with defaults, so the two overrides have to come after it.
    jpeg_std_error(&error->manager);
    error->manager.error_exit = JpegErrorExit;
    error->manager.output_message = JpegQuietMessage;
}

bool JpegReadHeader(jpeg_decompress_struct* info, JpegErrorState* error, ImageDecoder* decoder)
{
    // Set before the jump target and the creation call, because creating the decompressor can
    // already report an error; jpeg_create_decompress keeps this pointer when it clears the
    // struct.
    info->err = &error->manager;
    if (setjmp(error->jump))
        return false;
    jpeg_create_decompress(info);
    error->reader = {decoder, &JpegReadFromDecoder};
    SetupJpegMemorySource(info, &error->reader);
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK)
        return false;
    return info->image_width != 0 && info->image_height != 0;
}

bool JpegReadPixels(jpeg_decompress_struct* info, JpegErrorState* error, J_COLOR_SPACE space, uint8_t* pixels,
                    int32_t rowBytes, int32_t height, bool bottomUp)
{
    // Replaces the target left by JpegReadHeader, whose frame is gone by now.
    if (setjmp(error->jump))
        return false;
    // Has to lie between reading the header, which picks a default colour space, and starting the
    // decompression, which fixes the output layout.
    info->out_color_space = space;
    if (!jpeg_start_decompress(info))
        return false;
    // The component count is settled only after the start. For 100 pixels in a four-component
    // space, rowBytes must be at least 400.
    if (uint64_t(info->output_width) * uint64_t(info->output_components) > uint64_t(rowBytes) ||
        int64_t(info->output_height) != height)
        return false;
    while (info->output_scanline < info->output_height)
    {
        // libjpeg advances output_scanline itself as rows are read, so the loop has no counter of
        // its own.
        const int32_t line = int32_t(info->output_scanline);
        JSAMPROW row = pixels + intptr_t(bottomUp ? height - 1 - line : line) * rowBytes;
        jpeg_read_scanlines(info, &row, 1);
    }
    jpeg_finish_decompress(info);
    return true;
}

// The JCS_EXT spaces are libjpeg-turbo extensions that write the wanted byte order directly, with
// opaque alpha in the four-byte ones. Other formats return false, and Decode then fails without
// starting the decompression.
bool JpegColorSpace(TextureFormat format, J_COLOR_SPACE& space)
{
    switch (format)
    {
    case kTexFormatR8G8B8: space = JCS_RGB; return true;
    case kTexFormatR8G8B8A8: space = JCS_EXT_RGBA; return true;
    case kTexFormatA8R8G8B8: space = JCS_EXT_ARGB; return true;
    case kTexFormatR8G8B8Alt: space = JCS_EXT_BGR; return true;
    case kTexFormatB8G8R8A8: space = JCS_EXT_BGRA; return true;
    default: return false;
    }
}
} // namespace

JpegDecoder::~JpegDecoder()
{
    Release();
}

void JpegDecoder::Release()
{
    if (m_LibraryState)
    {
        // Comes before the error state is freed, because the decompressor still points to it. A
        // struct that was never set up is all zeros, and libjpeg's destroy call does nothing when
        // its memory manager is null.
        jpeg_destroy_decompress(static_cast<jpeg_decompress_struct*>(m_LibraryState));
        FreeTagged(m_LibraryState, MemoryCategory::Default);
    }
    if (m_LibraryInfo)
        FreeTagged(m_LibraryInfo, MemoryCategory::Default);
    m_LibraryState = nullptr;
    m_LibraryInfo = nullptr;
}

void JpegDecoder::ReadHeader()
{
    if (m_Failed)
        return;
    auto* info = static_cast<jpeg_decompress_struct*>(AllocateZeroed(sizeof(jpeg_decompress_struct)));
    auto* error = static_cast<JpegErrorState*>(AllocateZeroed(sizeof(JpegErrorState)));
    // Both blocks are recorded before they are checked, so Release frees the one that exists when
    // the other allocation failed.
    m_LibraryState = info;
    m_LibraryInfo = error;
    if (error)
        InstallJpegErrors(error);
    if (!info || !error || !JpegReadHeader(info, error, this) ||
        info->image_width > INT32_MAX || info->image_height > INT32_MAX)
    {
        Release();
        MarkFailed();
        return;
    }
    m_Width = int32_t(info->image_width);
    m_Height = int32_t(info->image_height);
}

bool JpegDecoder::Decode(uint8_t* pixels, int32_t rowBytes, bool bottomUp, TextureFormat format)
{
    if (m_Failed || !m_LibraryState)
        return false;
    J_COLOR_SPACE space = JCS_RGB;
    const bool ok = pixels && rowBytes > 0 && JpegColorSpace(format, space) &&
                    JpegReadPixels(static_cast<jpeg_decompress_struct*>(m_LibraryState),
                                   static_cast<JpegErrorState*>(m_LibraryInfo), space, pixels, rowBytes, m_Height,
                                   bottomUp);
    Release();
    if (!ok)
        MarkFailed();
    return ok;
}

namespace
{
// Grows by half the capacity, or to the need when that is more.
bool AppendBytes(DynamicArray<uint8_t>& out, const void* data, size_t count)
{
    // Summed in 64 bits so it cannot wrap. The limit of UINT32_MAX / 2 also keeps one and a half
    // times the old capacity within 32 bits.
    const uint64_t need = uint64_t(out.size()) + count;
    if (need > UINT32_MAX / 2)
        return false;
    if (need > out.capacity())
    {
        // From a capacity of 4096, a need of 4100 reserves 6144, while a need of 10000 reserves
        // 10000.
        const uint64_t grown = uint64_t(out.capacity()) + out.capacity() / 2;
        if (!out.Reserve(uint32_t(std::max(grown, need))))
            return false;
    }
    // The old size is taken before the resize, and data() is asked for after it, since growing may
    // move the block.
    const uint32_t start = out.size();
    if (!out.ResizeUninitialized(uint32_t(need)))
        return false;
    if (count)
        std::memcpy(out.data() + start, data, count);
    return true;
}

struct PngWriteTarget
{
    DynamicArray<uint8_t>* out;
};

void PngWriteCallback(png_structp png, png_bytep data, size_t count)
{
    auto* target = static_cast<PngWriteTarget*>(png_get_io_ptr(png));
    // AppendBytes has returned before the error is raised, so the jump crosses no frame that owns
    // memory.
    if (!AppendBytes(*target->out, data, count))
        png_error(png, "Out of memory for the PNG output");
}

void PngFlushCallback(png_structp)
{
}

bool PngWriteRows(png_structp png, png_infop info, const ImageRef* image, PngWriteTarget* target)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, target, PngWriteCallback, PngFlushCallback);
    // Level 1 is zlib's fastest compression, at the price of larger files.
    png_set_compression_level(png, 1);
    // The caller has already brought the image to R8G8B8A8 or R8G8B8, so anything without alpha
    // here is three bytes per pixel.
    const bool alpha = image->GetFormat() == kTexFormatR8G8B8A8;
    png_set_IHDR(png, info, png_uint_32(image->GetWidth()), png_uint_32(image->GetHeight()), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are written last to first, so row 0 of the image becomes the bottom row of the file;
    // decoding with bottomUp restores the order in memory.
    for (int32_t y = image->GetHeight() - 1; y >= 0; --y)
        png_write_row(png, image->GetRowPtr(y));
    png_write_end(png, info);
    return true;
}

// The image itself when it is already in the format, else a converted copy.
const ImageRef& InFormat(const ImageRef& image, TextureFormat format, Image& converted)
{
    // The result refers to one of the two arguments, so both must outlive it.
    if (image.GetFormat() == format)
        return image;
    // A failed allocation leaves the copy empty, which the encoders detect with HasData.
    converted.Reformat(image.GetWidth(), image.GetHeight(), format, true);
    converted.CopyPixelsFrom(image, 0);
    return converted;
}

constexpr size_t kJpegBufferBytes = 65535;

// Collects the destination adapter's full buffers into the output array.
struct JpegCollector
{
    DynamicArray<uint8_t>* out;
    // Stays set once an append fails. The callback returns nothing and cannot stop the compressor,
    // and a later, smaller buffer might still fit and leave a gap in the file.
    bool failed;
};

void JpegCollectBuffer(void* userData, const uint8_t* buffer, size_t size)
{
    auto* collector = static_cast<JpegCollector*>(userData);
    collector->failed |= !AppendBytes(*collector->out, buffer, size);
}

bool JpegWriteRows(jpeg_compress_struct* info, JpegErrorState* error, uint8_t* buffer, JpegCollector* collector,
                   const ImageRef* image, int32_t quality)
{
    info->err = &error->manager;
    if (setjmp(error->jump))
        return false;
    jpeg_create_compress(info);
    SetupJpegMemoryDestination(info, buffer, kJpegBufferBytes, nullptr, collector, &JpegCollectBuffer);
    info->image_width = JDIMENSION(image->GetWidth());
    info->image_height = JDIMENSION(image->GetHeight());
    // Three components fit because the caller converts to R8G8B8. Size, components and colour
    // space must be set before jpeg_set_defaults, which derives its settings from the colour
    // space.
    info->input_components = 3;
    info->in_color_space = JCS_RGB;
    jpeg_set_defaults(info);
    // Comes after the defaults, which would overwrite it. FALSE allows quantisation values above
    // 255 at very low qualities instead of capping them for baseline files.
    jpeg_set_quality(info, quality, FALSE);
    jpeg_start_compress(info, TRUE);
    for (int32_t y = image->GetHeight() - 1; y >= 0; --y)
    {
        JSAMPROW row = image->GetRowPtr(y);
        jpeg_write_scanlines(info, &row, 1);
    }
    jpeg_finish_compress(info);
    // The last partial buffer is left to the caller, and a dropped buffer
    // would leave the file without its beginning.
    const JpegMemoryDestination* destination = GetJpegMemoryDestination(info);
    if (!destination || destination->overflowCount != 0)
        return false;
    collector->failed |= !AppendBytes(*collector->out, buffer, destination->lastCount);
    return true;
}
} // namespace

// Appends to the array without clearing it, so the caller passes an empty one. After a failure it
// may hold part of a file.
bool EncodeImageToPng(const ImageRef& image, DynamicArray<uint8_t>& out)
{
    if (!image.HasData())
        return false;
    Image converted;
    const ImageRef& source =
        InFormat(image, TextureFormatHasAlpha(image.GetFormat()) ? kTexFormatR8G8B8A8 : kTexFormatR8G8B8, converted);
    if (!source.HasData())
        return false;
    // Only saves early regrowth; the result can be ignored because AppendBytes reserves what it
    // needs and reports failure itself.
    out.Reserve(4096);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngQuietError, PngIgnoreWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    PngWriteTarget target{&out};
    const bool ok = png && info && PngWriteRows(png, info, &source, &target);
    if (png)
        png_destroy_write_struct(&png, info ? &info : nullptr);
    return ok && out.size() != 0;
}

// Alpha is dropped, as the source is converted to R8G8B8. As in the PNG encoder, output is
// appended to the array. libjpeg limits the quality to 1..100.
bool EncodeImageToJpeg(const ImageRef& image, DynamicArray<uint8_t>& out, int32_t quality)
{
    if (!image.HasData())
        return false;
    Image converted;
    const ImageRef& source = InFormat(image, kTexFormatR8G8B8, converted);
    if (!source.HasData())
        return false;
    auto* buffer = static_cast<uint8_t*>(AllocateTaggedWithFlags(uint32_t(kJpegBufferBytes), 16,
                                                                 MemoryCategory::Default, kAllocateNullOnFailure,
                                                                 __FILE__, __LINE__));
    if (!buffer)
        return false;
    jpeg_compress_struct info;
    // Zeroed so that jpeg_destroy_compress below finds a null memory manager if the creation
    // failed early.
    std::memset(&info, 0, sizeof(info));
    // Lives in this frame, not in JpegWriteRows, because the compressor still points to it when it
    // is destroyed.
    JpegErrorState error;
    std::memset(&error, 0, sizeof(error));
    InstallJpegErrors(&error);
    JpegCollector collector{&out, false};
    const bool ok = JpegWriteRows(&info, &error, buffer, &collector, &source, quality);
    jpeg_destroy_compress(&info);
    FreeTagged(buffer, MemoryCategory::Default);
    // The row writer can succeed although an append failed in the callback, so the collector's
    // flag is checked as well.
    return ok && !collector.failed && out.size() != 0;
}

// The failure text is optional and may be null. File errors are left to WriteBytesToFile to
// describe.
bool WritePngFile(const ImageRef& image, const char* path, String* failure)
{
    DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
    if (!EncodeImageToPng(image, bytes))
    {
        if (failure)
            *failure = "encoding the image as PNG failed";
        return false;
    }
    return WriteBytesToFile(bytes.data(), bytes.size(), path, failure);
}

// Takes x from byte 3 and y from byte 1 of each pixel and rebuilds z from the unit length of the
// normal. Run it once per image: it sets byte 3 to 255, which a second run would read as x = 1.
void UnpackNormalMapInPlace(const ImageRef& image)
{
    if (!image.HasData() || GetTextureFormatBytesPerPixel(image.GetFormat()) != 4)
        return;
    for (int32_t y = 0; y < image.GetHeight(); ++y)
    {
        uint8_t* p = image.GetRowPtr(y);
        for (int32_t x = 0; x < image.GetWidth(); ++x, p += 4)
        {
            const float nx = p[3] / 255.0f * 2.0f - 1.0f;
            const float ny = p[1] / 255.0f * 2.0f - 1.0f;
            const float radicand = 1.0f - nx * nx - ny * ny;
            // Rounding or filtering can make x and y longer than a unit vector; with both bytes at
            // 255 the radicand is 1 - 1 - 1 = -1, and z becomes 0 instead of NaN.
            const float z = radicand > 0.0f ? std::sqrt(radicand) : 0.0f;
            // Must come before byte 3 is overwritten with 255.
            p[0] = p[3];
            p[2] = uint8_t(std::min(255, int(z * 255.0f)));
            p[3] = 255;
        }
    }
}

namespace
{

// One instance per block kind and mode, so the encoder is compiled with both as
// constants (passed at run time they keep its alpha copy and refinement branches
// in the inner loop). With four callers the compiler stops inlining the encoder
// on its own and calls its steps once per block, so each instance is flattened.
template <bool Alpha, int Mode>
[[gnu::flatten]] void CompressBlocks(const uint8_t* rgba, int32_t width, int32_t height, uint8_t* blocks)
{
    // A BC3 block is an 8-byte alpha block followed by an 8-byte colour block; a BC1 block is the
    // colour block alone.
    constexpr size_t kBlockBytes = Alpha ? 16 : 8;
    for (int32_t by = 0; by < height; by += 4)
        for (int32_t bx = 0; bx < width; bx += 4)
        {
            uint8_t texels[64];
            for (int32_t y = 0; y < 4; ++y)
                for (int32_t x = 0; x < 4; ++x)
                {
                    // Blocks that overhang the image repeat its last column and row. At width 5,
                    // the second block reads column 4 four times, so no texel outside the image is
                    // touched.
                    const int32_t sx = std::min(bx + x, width - 1);
                    const int32_t sy = std::min(by + y, height - 1);
                    std::memcpy(texels + (y * 4 + x) * 4, rgba + (intptr_t(sy) * width + sx) * 4, 4);
                }
            stb_compress_dxt_block(blocks, texels, Alpha ? 1 : 0, Mode);
            blocks += kBlockBytes;
        }
}

} // namespace

// Expects tightly packed rows of width x 4 bytes and room for every started block: 5 x 5 pixels
// make 2 x 2 blocks, 64 bytes with alpha or 32 without. The two flags pick one of four compiled
// encoder instances.
void CompressRGBAToDXT(const uint8_t* rgba, int32_t width, int32_t height, uint8_t* blocks, bool alpha,
                       bool highQuality)
{
    if (!rgba || !blocks || width <= 0 || height <= 0)
        return;
    if (alpha && highQuality)
        CompressBlocks<true, STB_DXT_HIGHQUAL>(rgba, width, height, blocks);
    else if (alpha)
        CompressBlocks<true, STB_DXT_NORMAL>(rgba, width, height, blocks);
    else if (highQuality)
        CompressBlocks<false, STB_DXT_HIGHQUAL>(rgba, width, height, blocks);
    else
        CompressBlocks<false, STB_DXT_NORMAL>(rgba, width, height, blocks);
}

// Both buffers hold their levels back to back, and each level is compressed from its own pixels.
// Sizes halve and stop at 1: 16 x 4 goes to 8 x 2, 4 x 1, 2 x 1 and 1 x 1. Any block format other
// than BC3 gets 8-byte blocks without alpha, so the offsets fit only formats with that block size.
void CompressRGBAMipChainToDXT(const uint8_t* rgba, int32_t width, int32_t height, int32_t levels, uint8_t* blocks,
                               TextureFormat blockFormat, bool highQuality)
{
    for (int32_t level = 0; level < levels; ++level)
        CompressRGBAToDXT(rgba + CalculateMipLevelsByteSize(width, height, kTexFormatR8G8B8A8, level),
                          std::max(1, width >> level), std::max(1, height >> level),
                          blocks + CalculateMipLevelsByteSize(width, height, blockFormat, level),
                          blockFormat == kTexFormatBC3, highQuality);
}
