// Pixel access, mip rebuilding, encoding, processor-side compression and the
// upload of 2D textures.
#include "gfx/textures/Texture2D.h"

#include "core/log/LogMessage.h"
#include "files/ArchiveHandler.h"
#include "files/FileSystem.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "images/BlockDecoder.h"
#include "images/ImageCodecs.h"
#include "images/ImageFill.h"
#include "images/ImagePixels.h"
#include "app/quality/QualityLevels.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

namespace {

// These numbers are passed to LogMessage as the line, next to __FILE__, so a message keeps its
// number when code above it moves. Several messages may share one, as the ReadPixels refusals do.
constexpr int kImageRangeLine = 4201;
constexpr int kLevelRangeLine = 4202;
constexpr int kSetPixelBlockLine = 4203;
constexpr int kSetPixelFailedLine = 4204;
constexpr int kNoSizeLine = 4205;
constexpr int kCapacityLine = 4206;
constexpr int kNotLoadedLine = 4207;
constexpr int kNoStorageLine = 4208;
constexpr int kEncodeBlockLine = 4209;
constexpr int kEncodeFailedLine = 4210;
constexpr int kResizeLine = 4211;
constexpr int kMipBlockLine = 4212;
constexpr int kCompressLine = 4213;
constexpr int kUploadLine = 4214;
constexpr int kReadPixelsLine = 4215;
constexpr int kStreamPathLine = 4216;
constexpr int kStreamSizeLine = 4217;
constexpr int kNoUploadHandleLine = 4218;

// What GetPixel and GetPixelBilinear return when the texture is not readable or has no level to
// read, so a caller cannot tell a failed read from a white pixel.
const Color kUnitColor(1.0f, 1.0f, 1.0f, 1.0f);

void LogAbout(const Texture2D& texture, const char* text, int line)
{
    LogMessage(text, 0, __FILE__, line, 1, &texture);
}

// Has the void pointer signature that AdoptUploadSource takes for its release function; it gives
// back the one reference that was handed over with the storage.
void ReleaseStorageSource(void* source)
{
    ReleasePixelStorage(static_cast<TexturePixelStorage*>(source));
}

// A size of 0 or less gives the unit itself, which keeps the division away from zero.
float TexelSizeOf(int32_t size)
{
    return size > 0 ? kUnitTexelSize / float(size) : kUnitTexelSize;
}

// The exponent of the smallest power of two that is not below the size. Size 8 gives bit_width(7)
// = 3, size 9 gives bit_width(8) = 4, and sizes of 1 or less give 0.
int32_t Log2Ceil(int32_t size)
{
    return size <= 1 ? 0 : int32_t(std::bit_width(uint32_t(size - 1)));
}

} // namespace

// Counts the halvings between source and destination on each axis and takes the smaller count, so
// that neither axis is shrunk too far. From 256 x 256 to 64 x 128 the counts are 2 and 1, which
// gives level 1. A destination larger than the source gives 0. The result is not limited to the
// levels the source has; CopyStorageLevel does that.
int32_t ChooseSourceMipLevel(int32_t sourceWidth, int32_t sourceHeight, int32_t destinationWidth,
                             int32_t destinationHeight)
{
    const int32_t across = Log2Ceil(sourceWidth) - Log2Ceil(destinationWidth);
    const int32_t down = Log2Ceil(sourceHeight) - Log2Ceil(destinationHeight);
    return std::max(0, std::min(across, down));
}

// Finds where one mip level of one image starts and how large it is. On failure data is null while
// width and height stay unset, so callers must test the result first. A bad image or level index
// is logged; missing storage or bytes fail silently. The pointer is writable although the method
// is const, so writers call UnsharePixelData beforehand.
bool Texture2D::FindLevel(int32_t image, int32_t level, uint8_t*& data, int32_t& width, int32_t& height) const
{
    data = nullptr;
    if (!m_PixelStorage)
        return false;
    TexturePixelStorage& storage = *m_PixelStorage;
    char text[128];
    if (image < 0 || image >= storage.imageCount)
    {
        std::snprintf(text, sizeof text, "Image index %d is out of range (0 to %d)", image, storage.imageCount - 1);
        LogAbout(*this, text, kImageRangeLine);
        return false;
    }
    if (level < 0 || level >= storage.mipCount)
    {
        std::snprintf(text, sizeof text, "Mip level %d is out of range (0 to %d)", level, storage.mipCount - 1);
        LogAbout(*this, text, kLevelRangeLine);
        return false;
    }
    // Images lie one after another, imageBytes apart, each with its own mip chain. The sum is made
    // in 64 bits so that a large image index cannot wrap it.
    const uint64_t start = uint64_t(storage.imageBytes) * uint64_t(image) +
                           CalculateMipLevelOffset64(storage.width, storage.height, storage.format, level);
    if (!storage.HasBytes() || start >= storage.bytes.size())
        return false;
    data = storage.GetBytes() + start;
    // Each level halves both sides and stops at 1: level 2 of an 8 x 2 texture is 2 x 1.
    width = std::max(storage.width >> level, 1);
    height = std::max(storage.height >> level, 1);
    return true;
}

// Shared opening of the rectangle reads, with three results: -1 means the level was found and the
// read should go on, 1 means the rectangle is empty and the read has already succeeded, 0 means
// failure. Readability is tested first, so even an empty read of an unreadable texture fails. The
// level is looked up last, so an empty read with a bad level succeeds without a message.
int Texture2D::BeginRectangleRead(int32_t width, int32_t height, int32_t image, int32_t level, uint8_t*& data,
                                  int32_t& levelWidth, int32_t& levelHeight) const
{
    if (!CheckReadable())
        return 0;
    if (width == 0 || height == 0)
        return 1;
    return FindLevel(image, level, data, levelWidth, levelHeight) ? -1 : 0;
}

// Reads level 0 only. Coordinates outside the image are left to GetImagePixel, which is told
// whether the wrap mode is 1.
Color Texture2D::GetPixel(int32_t image, int32_t x, int32_t y) const
{
    uint8_t* data;
    int32_t width, height;
    if (!CheckReadable() || !FindLevel(image, 0, data, width, height))
        return kUnitColor;
    return GetImagePixel(data, width, height, m_PixelStorage->format, m_Sampler.wrapMode == 1, x, y);
}

Color Texture2D::GetPixelBilinear(int32_t image, float u, float v) const
{
    uint8_t* data;
    int32_t width, height;
    if (!CheckReadable() || !FindLevel(image, 0, data, width, height))
        return kUnitColor;
    // Turns 0 to 1 coordinates into texel positions whose whole numbers are texel centres. At a
    // width of 4, u = 0.125 becomes 0, the centre of the first texel, and u = 0.5 becomes 1.5,
    // halfway between the second and third.
    return GetImagePixelBilinear(data, width, height, m_PixelStorage->format, m_Sampler.wrapMode == 1,
                                 u * float(width) - 0.5f, v * float(height) - 0.5f);
}

// Changes level 0 of the pixels in memory. Lower mip levels and the device's copy keep their old
// content until Apply is called.
void Texture2D::SetPixel(int32_t image, int32_t x, int32_t y, const Color& color)
{
    if (!CheckReadable())
        return;
    if (IsCompressedTextureFormat(GetTextureFormat()))
    {
        LogAbout(*this, "SetPixel cannot write a compressed texture", kSetPixelBlockLine);
        return;
    }
    uint8_t* data;
    int32_t width, height;
    // The pointer is looked up after UnsharePixelData, so it belongs to the storage that is in
    // place once that call is done.
    if (!UnsharePixelData() || !FindLevel(image, 0, data, width, height))
        return;
    const TextureFormat format = m_PixelStorage->format;
    // The row length is the byte size of an image one row high in the same format.
    const ImageRef view(width, height, CalculateImageByteSize(width, 1, format), format, data);
    if (!view.HasData())
    {
        LogAbout(*this, "SetPixel cannot write a texture of this format", kSetPixelFailedLine);
        return;
    }
    SetImagePixel(view, x, y, m_Sampler.wrapMode == 1, color);
}

// Writes a rectangle of any level in memory, without an upload or a mip rebuild. An empty
// rectangle returns before UnsharePixelData, so it leaves the storage alone.
void Texture2D::SetPixelsFloat(int32_t x, int32_t y, int32_t width, int32_t height, int32_t colorCount,
                               const Color* colors, int32_t level, int32_t image)
{
    if (!CheckReadable() || width == 0 || height == 0)
        return;
    uint8_t* data;
    int32_t levelWidth, levelHeight;
    if (!UnsharePixelData() || !FindLevel(image, level, data, levelWidth, levelHeight))
        return;
    SetImagePixels(data, levelWidth, levelHeight, m_PixelStorage->format, x, y, width, height, colorCount, colors);
}

bool Texture2D::GetPixelsFloat(int32_t x, int32_t y, int32_t width, int32_t height, int32_t level, Color* out,
                               int32_t image) const
{
    uint8_t* data;
    int32_t levelWidth, levelHeight;
    // A result of 0 or 1 settles the read here; with -1 the level has been found and data and the
    // sizes are set.
    if (const int begun = BeginRectangleRead(width, height, image, level, data, levelWidth, levelHeight); begun >= 0)
        return begun == 1;
    return GetImagePixels(data, levelWidth, levelHeight, m_PixelStorage->format, x, y, width, height, out);
}

// Follows the same steps as GetPixelsFloat and differs in the colour type written to out.
bool Texture2D::GetPixels32Rect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t level,
                                PackedColor* out, int32_t image) const
{
    uint8_t* data;
    int32_t levelWidth, levelHeight;
    if (const int begun = BeginRectangleRead(width, height, image, level, data, levelWidth, levelHeight); begun >= 0)
        return begun == 1;
    return GetImagePixels32(data, levelWidth, levelHeight, m_PixelStorage->format, x, y, width, height, out);
}

// Reads a whole level as 32-bit colours in one of two ways. A level that can be viewed directly is
// copied with a format conversion; a compressed one is decoded from its blocks. The capacity
// counts colours, not bytes, and too small an array is refused before anything is written to it.
bool Texture2D::GetPixels32(int32_t level, PackedColor* out, int32_t capacity) const
{
    if (!m_PixelStorage)
        return false;
    const TexturePixelStorage& storage = *m_PixelStorage;
    char text[160];
    if (storage.width == 0 || storage.height == 0)
    {
        std::snprintf(text, sizeof text, "Texture '%s' (%d x %d) has no pixels to read", GetName(), m_Width,
                      m_Height);
        LogAbout(*this, text, kNoSizeLine);
        return false;
    }
    ImageRef view;
    if (storage.GetLevelView(view, 0, level))
    {
        // Multiplied in 64 bits, since the product of two 32-bit sides may not fit in 32 bits.
        const int64_t size = int64_t(view.GetWidth()) * view.GetHeight();
        if (capacity < size)
        {
            std::snprintf(text, sizeof text, "The array holds %d colours but the level has %lld", capacity,
                          static_cast<long long>(size));
            LogAbout(*this, text, kCapacityLine);
            return false;
        }
        ImageRef(view.GetWidth(), view.GetHeight(), view.GetWidth() * 4, kTexFormatR8G8B8A8, out)
            .CopyPixelsFrom(view, 0);
        return true;
    }
    // GetLevelView failed, which is expected for compressed formats. For other formats, or for a
    // level outside the chain, there is nothing to decode.
    if (!IsCompressedTextureFormat(storage.format) || level < 0 || level >= storage.mipCount)
        return false;

    // Filled only when GetDecodableStorage has to convert the pixels; otherwise source points at
    // the texture's own storage. From here on the code runs through to the single release near the
    // end, so a new early return would have to release this too.
    TexturePixelStorage transcoded(MemoryCategory::Temporary);
    const TexturePixelStorage* source = GetDecodableStorage(storage, transcoded);
    if (!source)
        return false;
    bool done = false;
    // Levels smaller than the format's alignment count as one full unit. With an alignment of 4,
    // level 3 of a 16 x 16 texture is 2 x 2 by halving but is read as 4 x 4, so the caller's array
    // needs 16 colours rather than 4.
    const int32_t align = GetTextureFormatSizeAlignment(source->format);
    const int32_t width = std::max(source->width >> level, align);
    const int32_t height = std::max(source->height >> level, align);
    const uint64_t start = CalculateMipLevelOffset64(source->width, source->height, source->format, level);
    const uint64_t levelBytes = CalculateImageByteSize64(width, height, source->format);
    if (!source->HasBytes() || start + levelBytes > source->bytes.size())
    {
        // The pixels are still in the stream beside the file.
        LogAbout(*this, "The compressed pixels of this texture are not loaded", kNotLoadedLine);
    }
    else if (capacity < int64_t(width) * height)
    {
        std::snprintf(text, sizeof text, "The array holds %d colours but the level needs %d x %d", capacity, width,
                      height);
        LogAbout(*this, text, kCapacityLine);
    }
    else if (width % align == 0 && height % align == 0)
        done = DecodeCompressedImage(source->format, kTexFormatR8G8B8A8, width, height, source->GetBytes() + start,
                                     size_t(levelBytes), width, out, size_t(width) * size_t(height) * 4);
    else
    {
        // Whole blocks are decoded into an image rounded up to the alignment, then only the real
        // size is copied out. With an alignment of 4 a width of 10 becomes (10 + 3) / 4 * 4 = 12.
        // Decoding straight into out would need more room than width times height, which is all
        // that the capacity test covers.
        const int32_t paddedWidth = (width + align - 1) / align * align;
        const int32_t paddedHeight = (height + align - 1) / align * align;
        Image decoded(paddedWidth, paddedHeight, kTexFormatR8G8B8A8);
        done = decoded.HasData() &&
               DecodeCompressedImage(source->format, kTexFormatR8G8B8A8, width, height, source->GetBytes() + start,
                                     size_t(levelBytes), paddedWidth, decoded.GetImageData(),
                                     size_t(paddedWidth) * size_t(paddedHeight) * 4);
        if (done)
            ImageRef(width, height, width * 4, kTexFormatR8G8B8A8, out)
                .CopyPixelsFrom(decoded.GetSubImage(0, 0, width, height), 0);
    }
    // Source equals this address only when a conversion took place; otherwise there is no
    // temporary storage to give back.
    if (source == &transcoded)
        ReleaseTempStorage(transcoded);
    return done;
}

// Replaces a whole level of the first image. The count has to match the level's pixel count
// exactly; any other count changes nothing and logs nothing.
void Texture2D::SetPixels32(int32_t level, const PackedColor* colors, int32_t count)
{
    ImageRef view;
    // The first view serves to check the count. GetWritableImage comes last and sets the view
    // again, so a refused call never asks for write access.
    if (!m_PixelStorage || !m_PixelStorage->GetLevelView(view, 0, level) ||
        int64_t(count) != int64_t(view.GetWidth()) * view.GetHeight() || !GetWritableImage(view, 0, level))
        return;
    // The cast is there because ImageRef takes a writable pointer; the colours are only the source
    // of this copy.
    view.CopyPixelsFrom(ImageRef(view.GetWidth(), view.GetHeight(), view.GetWidth() * 4, kTexFormatR8G8B8A8,
                                 const_cast<PackedColor*>(colors)),
                        0);
}

// Writes a rectangle that must lie wholly inside the level. It is refused rather than clipped,
// silently, and an empty one does nothing.
void Texture2D::SetPixels32Rect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t level,
                                const PackedColor* colors)
{
    ImageRef view;
    // The edges are added in 64 bits: x = 2147483647 with width 1 would overflow a 32-bit sum
    // before the comparison could refuse it.
    if (!m_PixelStorage || width <= 0 || height <= 0 || x < 0 || y < 0 ||
        !m_PixelStorage->GetLevelView(view, 0, level) || int64_t(x) + width > view.GetWidth() ||
        int64_t(y) + height > view.GetHeight() || !GetWritableImage(view, 0, level))
        return;
    view.GetSubImage(x, y, width, height)
        .CopyPixelsFrom(ImageRef(width, height, width * 4, kTexFormatR8G8B8A8, const_cast<PackedColor*>(colors)), 0);
}

// Replaces the bytes of the first image, all its mip levels included, exactly as they are stored.
// Fewer bytes than one image are refused and extra bytes are ignored. The device sees the change
// after an upload.
bool Texture2D::LoadRawData(const uint8_t* bytes, int32_t count)
{
    // For these formats the byte length does not follow from width and height, so the storage is
    // set up again for the given count before the size test below compares against imageBytes.
    if (m_PixelStorage && IsTextureFormat28Or29(m_PixelStorage->format))
        InitStorage(m_Width, m_Height, m_PixelStorage->format, count, 0, 1, m_PixelStorage->mipCount);
    if (!m_PixelStorage)
    {
        // Claiming new pixels were loaded into a texture that has none would hide the loss.
        LogAbout(*this, "The texture has no pixel storage to load raw data into", kNoStorageLine);
        return false;
    }
    if (count < m_PixelStorage->imageBytes || !bytes)
        return false;
    if (!UnsharePixelData() || !m_PixelStorage->HasBytes())
        return false;
    std::memcpy(m_PixelStorage->GetBytes(), bytes,
                std::min<size_t>(size_t(m_PixelStorage->imageBytes), m_PixelStorage->bytes.size()));
    return true;
}

// Format 1 is the one whose answer depends on the device. Without a device the type counts as 0,
// which is not in the list, so it is refused.
bool IsReadPixelsFormat(TextureFormat format)
{
    switch (format)
    {
    case 3: case 4: case 5: case 6: case 17: case 20:
        return true;
    case 1: {
        const GraphicsDevice* device = GetGraphicsDeviceOrMain();
        const int type = device ? device->GetDeviceType() : 0;
        return type == 8 || type == 11 || type == 16;
    }
    default:
        return false;
    }
}

// A device with read-back enabled settles the question at once. Otherwise the first active colour
// surface decides through its flag, and having no such surface counts as readable. Without a
// device the answer is no.
bool CanReadCurrentTarget()
{
    GraphicsDevice* device = GetGraphicsDeviceOrMain();
    if (!device)
        return false;
    if (device->IsReadBackEnabled())
        return true;
    RenderSurface* color = nullptr;
    device->GetActiveColorSurface(color, 0);
    return !color || (color->flags & kRenderSurfaceNoReadBack) == 0;
}

// Copies a rectangle of the current render target into level 0 of one image in memory. The checks
// run before write access is requested, and the rectangle is then clipped to the source's lower
// edges and to this texture's size. No upload happens here, so Apply has to follow before the
// texture shows the result.
void Texture2D::ReadPixels(int32_t image, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                           int32_t destinationX, int32_t destinationY, bool flip, bool rebuildMipMaps)
{
    char text[160];
    if (destinationX < 0 || destinationY < 0 || destinationX >= m_Width || destinationY >= m_Height)
    {
        std::snprintf(text, sizeof text, "ReadPixels destination (%d, %d) lies outside the %d x %d texture",
                      destinationX, destinationY, m_Width, m_Height);
        LogAbout(*this, text, kReadPixelsLine);
        return;
    }
    if (width < 0 || height < 0)
    {
        LogAbout(*this, "ReadPixels needs a width and height of 0 or more", kReadPixelsLine);
        return;
    }
    // The read still runs: what comes back from such a target is the device's affair.
    if (!CanReadCurrentTarget())
        LogAbout(*this, "ReadPixels is reading from a render target that cannot be read back", kReadPixelsLine);
    const int32_t imageCount = GetImageCount();
    if (image < 0 || image >= imageCount)
    {
        std::snprintf(text, sizeof text, "Image index %d is out of range (0 to %d)", image, imageCount - 1);
        LogAbout(*this, text, kImageRangeLine);
        return;
    }
    if (!IsReadPixelsFormat(GetTextureFormat()))
    {
        std::snprintf(text, sizeof text, "ReadPixels cannot read into a texture of format %d", GetTextureFormat());
        LogAbout(*this, text, kReadPixelsLine);
        return;
    }
    ImageRef view;
    if (!GetWritableImage(view, image, 0) || !view.HasData())
    {
        LogAbout(*this, "ReadPixels has no pixels to write into", kReadPixelsLine);
        return;
    }
    // A negative source start is cut off the rectangle: sourceX = -5 with width 20 becomes sourceX
    // = 0 with width 15.
    if (sourceX < 0)
    {
        width += sourceX;
        sourceX = 0;
    }
    if (sourceY < 0)
    {
        height += sourceY;
        sourceY = 0;
    }
    // The first check put the destination inside the texture, so both differences are at least 1.
    // In a texture 64 wide, a destination of 60 limits a width of 10 to 4.
    width = std::min(width, m_Width - destinationX);
    height = std::min(height, m_Height - destinationY);
    // A source lying wholly left of or below the target leaves nothing; a
    // negative size would have the device write outside the view.
    if (width <= 0 || height <= 0)
        return;
    GraphicsDevice* device = GetGraphicsDeviceOrMain();
    if (!device)
        return;
    // The device writes the rectangle into the view of its destination.
    ImageRef target = view.GetSubImage(destinationX, destinationY, width, height);
    // The address of the local view is passed as an integer, so the view must stay alive
    // throughout the call.
    device->ReadPixels(reinterpret_cast<intptr_t>(&target), sourceX, sourceY, width, height);
    // Turns over just the rectangle that was read. It has to come before the mip rebuild, which
    // takes level 0 as its source.
    if (flip)
        FlipImageVertically(target);
    if (rebuildMipMaps && WantsMipMaps(*this))
        RebuildMipMaps();
}

// Encodes level 0 of the first image: kind 0 gives PNG, any other kind JPEG, and only JPEG uses
// the quality. Pixels in another format than the encoder's are converted into a temporary image,
// so the texture keeps its own format.
bool Texture2D::Encode(int32_t kind, DynamicArray<uint8_t>& out, int32_t quality)
{
    const TextureFormat format = GetTextureFormat();
    if (IsCompressedTextureFormat(format))
    {
        LogAbout(*this, "Compressed textures cannot be encoded; decompress them first", kEncodeBlockLine);
        return false;
    }
    ImageRef view;
    if (!m_PixelStorage)
    {
        LogAbout(*this, "The texture has no pixels to encode", kNoStorageLine);
        return false;
    }
    // A failure here skips the encoding and ends in the same message as a failed encoder.
    bool done = GetWritableImage(view, 0, 0);
    if (done)
    {
        // Alpha survives only in a PNG made from a format that has it. The same texture encoded as
        // JPEG goes through format 3.
        const TextureFormat target = kind == 0 && TextureFormatHasAlpha(format) ? kTexFormatR8G8B8A8 : 3;
        Image converted;
        // Points at the view or at the converted image, which is declared outside the branch so
        // that it still exists when the encoder reads it.
        const ImageRef* source = &view;
        if (view.GetFormat() != target)
        {
            converted.ReformatWithCopy(view, view.GetWidth(), view.GetHeight(), target, 0);
            source = &converted;
        }
        done = source->HasData() &&
               (kind == 0 ? EncodeImageToPng(*source, out) : EncodeImageToJpeg(*source, out, quality));
    }
    if (!done)
    {
        char text[64];
        std::snprintf(text, sizeof text, "Could not encode the texture to %s", kind == 0 ? "PNG" : "JPG");
        LogMessage(text, 0, __FILE__, kEncodeFailedLine, 1);
    }
    return done;
}

bool Texture2D::EncodeToPNG(DynamicArray<uint8_t>& out)
{
    return Encode(0, out, 0);
}

bool Texture2D::EncodeToJPEG(DynamicArray<uint8_t>& out, int32_t quality)
{
    return Encode(1, out, quality);
}

// Gives the texture new storage of the size and format. This method neither carries the old pixels
// over nor uploads; the caller is expected to fill the pixels and call Apply.
bool Texture2D::Resize(int32_t width, int32_t height, TextureFormat format, bool mipMaps)
{
    if (!m_Readable)
    {
        LogAbout(*this, "Texture is not readable and cannot be resized", kResizeLine);
        return false;
    }
    if (IsCompressedTextureFormat(format))
    {
        LogAbout(*this, "A texture cannot be resized to a compressed format", kResizeLine);
        return false;
    }
    return Reinitialize(width, height, format, mipMaps ? uint32_t(kTexture2DMipMaps) : 0u, 1, -1, nullptr);
}

// Sends the pixels in memory to the device. The flags change before the upload because
// UploadStorage chooses its upload flags from m_Readable and UploadData drops the pixel storage
// afterwards when it is false.
void Texture2D::Apply(bool updateMipMaps, bool makeUnreadable)
{
    if (makeUnreadable)
    {
        m_Readable = false;
        m_DataReleased = true;
    }
    // RebuildMipMaps refuses compressed formats with a message, so their stored levels are
    // uploaded as they are, whatever the caller asked for.
    if (IsCompressedTextureFormat(GetTextureFormat()) || !updateMipMaps)
        UploadWithoutMipRebuild();
    else
        RebuildMipsAndUpload();
}

// The rebuild comes first so that the device receives the new lower levels together with level 0.
void Texture2D::RebuildMipsAndUpload()
{
    RebuildMipMaps();
    UploadData();
}

// Uploads the levels as they stand, for callers such as Compress that have already written each of
// them.
void Texture2D::UploadWithoutMipRebuild()
{
    UploadData();
}

void Texture2D::UploadPixelCopy()
{
    UploadData();
}

// Regenerates the lower levels of each image from its level 0, in memory only. A texture that
// wants no mip maps, or has no storage, is left alone without a message.
void Texture2D::RebuildMipMaps()
{
    if (!WantsMipMaps(*this) || !m_PixelStorage)
        return;
    TexturePixelStorage& storage = *m_PixelStorage;
    if (IsCompressedTextureFormat(storage.format))
    {
        LogAbout(*this, "Mip maps of a compressed texture cannot be rebuilt", kMipBlockLine);
        return;
    }
    // From here on the storage is reached through m_PixelStorage again, so the loop works on
    // whatever is in place after UnsharePixelData and not on the reference taken earlier.
    if (!UnsharePixelData() || !m_PixelStorage->HasBytes())
        return;
    for (int32_t image = 0; image < m_PixelStorage->imageCount; ++image)
    {
        uint8_t* data;
        int32_t width, height;
        if (m_PixelStorage->mipCount > 1 && FindLevel(image, 0, data, width, height))
            GenerateMipMaps(data, width, height, 1, m_PixelStorage->format);
    }
}

// Turns a readable, uncompressed texture into BC3 when its format has alpha, else BC1, and uploads
// it. The order matters: decide whether a conversion buffer is needed, hold the old storage,
// replace it, compress level by level from the old pixels, then release them. If BC3 is not
// supported or the texture is already compressed, nothing changes.
void Texture2D::Compress(bool highQuality)
{
    if (!m_Readable)
    {
        char text[320];
        std::snprintf(text, sizeof text, "Texture '%s' is not readable and cannot be compressed", GetName());
        LogAbout(*this, text, kCompressLine);
        return;
    }
    const TextureFormat oldFormat = GetTextureFormat();
    if (!GetGraphicsCaps().textureFormatSupported[kTexFormatBC3] || IsCompressedTextureFormat(oldFormat))
        return;
    const bool mipMaps = HasMipMaps();
    const int32_t width = m_Width, height = m_Height;
    const int32_t levels = mipMaps ? CalculateMipCount(width, height, 1) : 1;
    // The encoder reads the old storage in place, kept alive across Reinitialize by a
    // reference of our own; only levels that are not packed RGBA32 of their level's
    // size (other formats, a shorter chain) are converted, one at a time, into a copy.
    TexturePixelStorage* source = m_PixelStorage;
    // A level beyond the end of the old chain falls back to its last level, whose size then
    // usually fails isPacked and sends it through the conversion buffer.
    const auto sourceLevel = [source](int32_t level, ImageRef& view)
    { return source && source->GetLevelView(view, 0, std::min(level, source->mipCount - 1)); };
    // CompressRGBAToDXT receives a width and height but no row length, so pixels can be read in
    // place only when their rows follow each other without gaps.
    const auto isPacked = [](const ImageRef& view, int32_t levelWidth, int32_t levelHeight)
    {
        return view.GetFormat() == kTexFormatR8G8B8A8 && view.GetWidth() == levelWidth &&
               view.GetHeight() == levelHeight && view.GetRowBytes() == levelWidth * 4;
    };
    // Settled before anything is replaced, so that a failed buffer allocation leaves the texture
    // as it was.
    bool needsCopy = false;
    for (int32_t level = 0; level < levels; ++level)
    {
        const int32_t levelWidth = std::max(width >> level, 1), levelHeight = std::max(height >> level, 1);
        ImageRef view;
        if (!sourceLevel(level, view))
            LogAbout(*this, "The texture has no pixels to compress", kNoStorageLine);
        needsCopy = needsCopy || !isPacked(view, levelWidth, levelHeight);
    }
    Image buffer;
    if (needsCopy)
    {
        // Made at level 0 size and reused for every level, since later levels are never larger.
        buffer.Reformat(width, height, kTexFormatR8G8B8A8, true);
        if (!buffer.HasData())
            return;
    }
    // Taken before Reinitialize, which replaces the texture's storage. Both ways out below have to
    // give this reference back.
    if (source)
        source->AddReference();
    const TextureFormat target = TextureFormatHasAlpha(oldFormat) ? kTexFormatBC3 : kTexFormatBC1;
    // Every block of the new chain is written below: no fill first.
    const uint32_t flags = (mipMaps ? uint32_t(kTexture2DMipMaps) : 0u) | kTexture2DLeaveUnfilled;
    if (!Reinitialize(width, height, target, flags, 1, -1, nullptr) || !m_PixelStorage ||
        !m_PixelStorage->HasBytes())
    {
        ReleasePixelStorage(source);
        LogAbout(*this, "The texture could not be compressed", kCompressLine);
        return;
    }
    // The new storage may hold fewer levels than were planned, and writing more would run past its
    // end.
    const int32_t compressedLevels = std::min(levels, m_PixelStorage->mipCount);
    for (int32_t level = 0; level < compressedLevels; ++level)
    {
        const int32_t levelWidth = std::max(width >> level, 1), levelHeight = std::max(height >> level, 1);
        ImageRef view;
        const uint8_t* pixels = buffer.GetImageData();
        if (!sourceLevel(level, view))
            std::memset(buffer.GetImageData(), 0, size_t(levelWidth) * levelHeight * 4);
        else if (isPacked(view, levelWidth, levelHeight))
            pixels = view.GetImageData();
        else
            ImageRef(levelWidth, levelHeight, levelWidth * 4, kTexFormatR8G8B8A8, buffer.GetImageData())
                .CopyPixelsFrom(view, 0);
        // The byte size of the first `level` levels is the offset of this one. An 8 x 8 BC1
        // texture has 4 blocks of 8 bytes in level 0, so level 1 starts at 32 and level 2 at 40.
        CompressRGBAToDXT(pixels, levelWidth, levelHeight,
                          m_PixelStorage->GetBytes() +
                              CalculateMipLevelsByteSize(width, height, target, level),
                          target == kTexFormatBC3, highQuality);
    }
    // The last level has been read, so the old pixels can go before the upload starts.
    ReleasePixelStorage(source);
    UploadWithoutMipRebuild();
}

// Chooses the storages to upload: main for the texture itself, aux for a second image at the
// unscaled size. On success both are set and each carries a reference that the caller must release
// or hand on; on failure both are null. The texture must have pixel storage.
// FillAsyncUploadRequest makes the same choice for streamed pixels, so the two have to change
// together.
void Texture2D::PrepareUploadData(TexturePixelStorage*& main, TexturePixelStorage*& aux)
{
    main = aux = nullptr;
    if (m_Dimension == 1)
        m_Dimension = kTexDim2D;
    TexturePixelStorage& own = *m_PixelStorage;
    const int32_t block = GetTextureFormatBlockSize(own.format);
    // The stored pixels go up unchanged if both sides are whole blocks and the device accepts the
    // size. With blocks of 4, a 10 x 8 texture fails because 10 leaves a remainder of 2.
    if (own.width % block == 0 && own.height % block == 0 && (m_SizeIsPowerOfTwo || CanUseSizeAsIs()))
    {
        // One reference for main and one for aux: UploadData lets go of the two separately even
        // though they are the same storage here.
        own.AddReference();
        own.AddReference();
        main = aux = &own;
        m_TexelSize[0] = TexelSizeOf(GetDataWidth());
        m_TexelSize[1] = TexelSizeOf(GetDataHeight());
        return;
    }
    // In usage mode 6 no scaled copy is made; the unscaled copy takes the place of main further
    // down.
    const bool keepMain = m_UsageMode == 6;
    if (!keepMain)
        main = NewDeviceSizeStorage(IsCompressedTextureFormat(own.format) ? kTexFormatR8G8B8A8 : own.format);
    aux = NewDeviceSizeStorage(own.format);
    if (!aux || !aux->HasBytes() || (!keepMain && (!main || !main->HasBytes())))
    {
        ReleasePixelStorage(main);
        ReleasePixelStorage(aux);
        main = aux = nullptr;
        return;
    }
    // Limits the work to levels that both the texture and the copy have.
    const int32_t levels = std::min(m_MipCount, aux->mipCount);
    if (!keepMain)
        FillDeviceSizeCopy(own, *main, true, levels);
    FillDeviceSizeCopy(own, *aux, false, levels);
    // The unscaled copy becomes main and the texture's own storage becomes aux. The added
    // reference balances the release that the caller makes for aux.
    if (keepMain)
    {
        main = aux;
        aux = &own;
        own.AddReference();
    }
}

// Fills one level of the destination in one of three ways: whole blocks copied with padding, a
// plain copy of the same level, or a read through ReadStorageImage. Sizes, formats or levels that
// do not fit make it return without writing, so a caller that cares must fill the destination
// beforehand.
void CopyStorageLevel(const TexturePixelStorage& source, TexturePixelStorage& destination, int32_t image,
                      int32_t level, bool allowBlockCopy, bool scaled)
{
    if (source.width == 0 || source.height == 0 || !source.HasBytes() || !destination.HasBytes())
        return;
    const int32_t width = std::max(destination.width >> level, 1);
    const int32_t height = std::max(destination.height >> level, 1);
    if (allowBlockCopy && IsCompressedTextureFormat(destination.format))
    {
        if (destination.format != source.format || image >= source.imageCount || level >= destination.mipCount)
            return;
        // Picks the source level by size and not by number. For a 20 x 20 source and a 32 x 32
        // destination, level 0 compares exponents 5 and 5 and takes level 0; level 1 is 16 x 16,
        // compares 5 and 4 and takes the 10 x 10 level. The limit covers a source with a shorter
        // chain.
        const int32_t from =
            std::min(ChooseSourceMipLevel(source.width, source.height, width, height), source.mipCount - 1);
        const uint64_t start = uint64_t(source.imageBytes) * uint64_t(image) +
                               CalculateMipLevelOffset64(source.width, source.height, source.format, from);
        const uint64_t target = uint64_t(destination.imageBytes) * uint64_t(image) +
                                CalculateMipLevelOffset64(destination.width, destination.height, destination.format,
                                                          level);
        const int32_t sourceWidth = std::max(source.width >> from, 1);
        const int32_t sourceHeight = std::max(source.height >> from, 1);
        // Blocks are copied without further size checks here, so both the source and the
        // destination level must end inside their bytes.
        if (start + CalculateImageByteSize64(sourceWidth, sourceHeight, source.format) > source.bytes.size() ||
            target + CalculateImageByteSize64(width, height, destination.format) > destination.bytes.size())
            return;
        CopyBlocksPadded(source.format, source.GetBytes() + start, sourceWidth, sourceHeight,
                         const_cast<uint8_t*>(destination.GetBytes()) + target, width, height, true);
        return;
    }
    ImageRef view;
    if (!destination.GetLevelView(view, image, level))
        return;
    // Unscaled, each level holds the same level of the source.
    ImageRef sourceView;
    // A source with a shorter chain supplies its last level for the rest. Scaled copies, and
    // sources that cannot be viewed directly, go through ReadStorageImage instead.
    if (!scaled && source.GetLevelView(sourceView, image, std::min(level, source.mipCount - 1)))
        view.CopyPixelsFrom(sourceView, 0);
    else
        ReadStorageImage(source, view, scaled ? 2 : 0, false, image);
}

void Texture2D::CopyLevelToStorage(const TexturePixelStorage& source, TexturePixelStorage& destination,
                                   int32_t image, int32_t level, bool allowBlockCopy, bool scaled) const
{
    CopyStorageLevel(source, destination, image, level, allowBlockCopy, scaled);
}

// Fills a device-sized copy for all images of the source. Unscaled levels may be copied block by
// block; scaled ones are each read from the source at the size of the level's view. It needs no
// Texture2D, which lets PrepareUploadData and BuildDeviceCopiesOfStagedPixels share it.
void FillDeviceSizeCopy(const TexturePixelStorage& source, TexturePixelStorage& copy, bool scaled, int32_t levels)
{
    for (int32_t image = 0; image < source.imageCount; ++image)
        for (int32_t level = 0; level < std::min(levels, copy.mipCount); ++level)
        {
            ImageRef view;
            if (!scaled)
                CopyStorageLevel(source, copy, image, level, true, false);
            else if (copy.GetLevelView(view, image, level))
                ReadStorageImage(source, view, 2, false, image);
        }
}

// Uploads one storage under one texture id, then registers the id and applies the sampler. It
// serves both the main and the second image. A failed upload returns before the id is mapped to
// this texture.
void Texture2D::UploadStorage(int32_t textureId, const TexturePixelStorage& storage, GraphicsDevice& device)
{
    // Counted from the device size, so m_DeviceWidth and m_DeviceHeight must be final before this
    // call.
    const int32_t deviceMips = HasMipMaps() ? CalculateMipCount(m_DeviceWidth, m_DeviceHeight, 1) : 1;
    // Never more levels than the block holds.
    const int32_t mipCount = std::max(1, std::min(deviceMips, storage.mipCount));
    const uint32_t flags = m_Readable ? 0x11u : 0x01u;
    if (!UploadTextureImage(textureId, storage.GetBytes(), uint32_t(storage.imageBytes), storage.width,
                            storage.height, mipCount, storage.format, flags, m_UsageMode, GetDeviceColorSpace(),
                            GetGlobalMipLimit(), device))
        return;
    TextureIdMapAdd(textureId, this);
    m_Sampler.LimitForTextureFormat(storage.format);
    // The last argument is true when either side is not a power of two: 64 x 48 qualifies because
    // 48 has two bits set.
    m_Sampler.Apply(textureId, GetDimension(), mipCount > 1, GetDeviceColorSpace(), GetSamplerExtra(),
                    !(std::has_single_bit(uint32_t(storage.width)) && std::has_single_bit(uint32_t(storage.height))));
}

// The immediate upload: choose the storages, upload main, upload aux if the device size differs
// from the stored size, then drop the pixels of an unreadable texture. After that drop a further
// call finds no storage and only logs.
void Texture2D::UploadData()
{
    if (!m_PixelStorage)
    {
        LogAbout(*this, "The texture has no pixel data to upload", kUploadLine);
        return;
    }
    GraphicsDevice* device = GetGraphicsDeviceOrMain();
    if (m_PixelStorage->width == 0 || m_PixelStorage->height == 0 || !m_PixelStorage->HasBytes() || !device)
        return;
    TexturePixelStorage* main;
    TexturePixelStorage* aux;
    PrepareUploadData(main, aux);
    if (!main || !aux)
        return;
    // Here the device size follows the copy that was just made. It has to be set before
    // UploadStorage, which counts mip levels from it.
    if (m_UsageMode == 6)
    {
        m_DeviceWidth = main->width;
        m_DeviceHeight = main->height;
        m_TexelSize[0] = TexelSizeOf(m_DeviceWidth);
        m_TexelSize[1] = TexelSizeOf(m_DeviceHeight);
    }
    UploadStorage(m_TextureId, *main, *device);
    m_Uploaded = true;
    // Passes main's reference to the device along with the function that releases it, so main must
    // not be released here as well.
    device->AdoptUploadSource(main, ReleaseStorageSource);
    // With equal sizes, or in usage mode 6, a single image is enough and aux merely gives its
    // reference back.
    if ((m_PixelStorage->width == m_DeviceWidth && m_PixelStorage->height == m_DeviceHeight) || m_UsageMode == 6)
        ReleasePixelStorage(aux);
    else
    {
        m_HasAuxTexture = true;
        UploadStorage(m_AuxTextureId, *aux, *device);
        device->AdoptUploadSource(aux, ReleaseStorageSource);
    }
    device->SetTextureName(m_TextureId, GetName());
    // Comes last because the steps above still read m_PixelStorage. This gives up the texture's
    // own reference; those handed to the device are separate.
    if (!m_Readable)
    {
        ReleasePixelStorage(m_PixelStorage);
        m_PixelStorage = nullptr;
    }
}

namespace {

// Pixel data kept outside the object file name their file in the object's stored form,
// which can come from a downloaded package: only paths inside the mounted data, or
// relative to it, may be read, never an absolute path of the machine or a way out of
// the data through "..".
bool IsStreamedDataPathAllowed(const char* path)
{
    if (!path || !path[0])
        return false;
    // Walks the path segment by segment, splitting at both kinds of slash. A segment of exactly
    // two dots refuses the path, as in "a/../b", while names such as "..b" pass because their
    // length is not 2.
    for (const char* segment = path; *segment;)
    {
        const char* end = segment;
        while (*end && *end != '/' && *end != '\\')
            ++end;
        if (end - segment == 2 && segment[0] == '.' && segment[1] == '.')
            return false;
        // Steps over the separator, or stays on the final zero so that the loop ends.
        segment = *end ? end + 1 : end;
    }
    FileSystem* files = HasFileSystem() ? GetFileSystem() : nullptr;
    if (!files)
        return false;
    // Asked before the general test below, because a path that is absolute inside the data archive
    // might be refused there.
    if (ArchiveHandler* archive = files->GetDataArchiveHandler())
        if (static_cast<FileSystemHandler*>(archive)->IsAbsolutePath(path))
            return true;
    return !files->IsAbsolutePath(path) && path[0] != '/' && path[0] != '\\';
}

// Both a path and a size are required. StartAsyncUpload and WakeAfterLoad use this same test to
// choose between the streamed and the immediate upload.
bool HasStreamedData(const StreamedDataRecord& record)
{
    return !record.path.empty() && record.size > 0;
}

} // namespace

// Queues a read of the pixels from their file straight to the device. AfterRead calls it, and the
// handle left in m_AsyncRequest is picked up later by WakeAfterLoad. A refused path or size also
// resets the record of the streamed data; the other failures keep it.
bool Texture2D::StartAsyncUpload()
{
    if (!HasStreamedData(m_StreamData) || !m_PixelStorage)
        return false;
    TextureUploadQueue* queue = GetTextureUploadQueue();
    if (!queue)
        return false;
    if (!IsStreamedDataPathAllowed(m_StreamData.path.c_str()))
    {
        LogAbout(*this, "The texture's pixel data may only be read from a relative path inside the data", kStreamPathLine);
        m_StreamData = StreamedDataRecord();
        return false;
    }
    // The device reads the staged bytes as the storage's images: fewer would read past them.
    const uint64_t expected = uint64_t(std::max(m_PixelStorage->imageBytes, 0)) *
                              uint64_t(std::max(m_PixelStorage->imageCount, 0));
    const bool transcoded = m_PixelStorage->format == kTexFormatTranscodedRGB ||
                            m_PixelStorage->format == kTexFormatTranscodedRGBA;
    // Transcoded formats are exempt from the exact match because their stream length does not
    // follow from the image size. The end of the range must fit 32 bits for all formats: offset
    // 4294967000 plus size 500 is 4294967500, above 4294967295, and is refused.
    if ((!transcoded && m_StreamData.size != expected) ||
        uint64_t(m_StreamData.offset) + m_StreamData.size > UINT32_MAX)
    {
        LogAbout(*this, "The texture's pixel data in its file do not match its size", kStreamSizeLine);
        m_StreamData = StreamedDataRecord();
        return false;
    }
    // Acquired after all the checks, so that no refusal leaves a request taken but unused.
    UploadRequest* request = queue->AcquireRequest();
    if (!request)
        return false;
    request->texture = static_cast<SceneObject*>(this);
    request->format = m_PixelStorage->format;
    ResolvePath(request->path, m_StreamData.path.c_str());
    request->name = GetName();
    request->fileOffset = m_StreamData.offset;
    request->dataSize = m_StreamData.size;
    request->secondDataSize = 0;
    request->width = GetDataWidth();
    request->height = GetDataHeight();
    // Several values share one word, each masked so that a large one cannot spill into its
    // neighbours. The usage mode takes bits 18 to 21; further down the filter mode takes 22 to 24,
    // the anisotropy level 8 to 13, and FillAsyncUploadRequest puts the wrap mode in 25 and 26.
    request->flags = (uint32_t(GetMipLevelCount()) & kUploadMipCountMask) |
                     ((uint32_t(GetDimension()) & kUploadKindMask) << kUploadKindShift) |
                     ((uint32_t(m_UsageMode) & 0xF) << 18) |
                     ((uint32_t(GetDeviceColorSpace()) & kUploadColorSpaceMask) << kUploadColorSpaceShift) |
                     (m_PixelStorage->mipCount > 1 ? kUploadManyMips : 0);
    // Must run after the flags are assigned, since it reads kUploadManyMips and replaces the mip
    // count bits, and before the request is queued.
    FillAsyncUploadRequest(*request);
    request->flags |= ((uint32_t(m_Sampler.filterMode) & 0x7) << 22) | ((uint32_t(m_Sampler.anisoLevel) & 0x3F) << 8);
    request->mipBias = m_Sampler.mipBias;
    request->textureId = m_TextureId;
    m_Uploaded = true;
    m_AsyncRequest = queue->Request(request);
    return true;
}

// The counterpart of PrepareUploadData for pixels that are still in a file. Instead of making the
// copies it describes them, main in copies[0] and aux in copies[1], and
// BuildDeviceCopiesOfStagedPixels makes them from the staged bytes. It also sets the texture's
// device size, texel size and second image flag where needed.
void Texture2D::FillAsyncUploadRequest(UploadRequest& request)
{
    const TexturePixelStorage& own = *m_PixelStorage;
    // Negative values are raised to 0 first, as -1 turned into an unsigned number would be
    // 4294967295.
    request.storageImageBytes = uint32_t(std::max(own.imageBytes, 0));
    request.storageImageCount = std::max(own.imageCount, 0);
    request.storageMipCount = std::max(own.mipCount, 1);
    request.width = own.width;
    request.height = own.height;
    request.flags |= (uint32_t(m_Sampler.wrapMode) & 0x3) << 25;
    const int32_t block = GetTextureFormatBlockSize(own.format);
    // The exact opposite of the test in PrepareUploadData that uploads the stored pixels
    // unchanged.
    const bool copies = own.width % block != 0 || own.height % block != 0 || !(m_SizeIsPowerOfTwo || CanUseSizeAsIs());
    const bool mipMaps = HasMipMaps();
    if (copies)
    {
        request.flags |= kUploadNeedsConversion;
        // Main is resampled to the device size (block formats as RGBA32); aux holds the
        // staged levels unscaled. With usage mode 6 the unscaled one is the texture itself.
        const bool chain = (request.flags & kUploadManyMips) != 0;
        const auto describe = [&](TextureFormat format, bool scaled) {
            UploadImageDescription copy;
            copy.format = format;
            copy.width = ComputeDeviceTextureSize(own.width, chain, format);
            copy.height = ComputeDeviceTextureSize(own.height, chain, format);
            copy.mipCount = mipMaps ? CalculateMipCount(copy.width, copy.height, 1) : 1;
            // BuildDeviceCopiesOfStagedPixels computes this size again from the other fields and
            // rejects the request if the two differ, so both must use the same formula.
            copy.byteSize = uint32_t(CalculateMipLevelsByteSize64(copy.width, copy.height, format, copy.mipCount));
            copy.scaled = scaled;
            return copy;
        };
        const UploadImageDescription unscaled = describe(own.format, false);
        request.copies[0] =
            m_UsageMode == 6 ? unscaled
                             : describe(IsCompressedTextureFormat(own.format) ? kTexFormatR8G8B8A8 : own.format, true);
        request.copies[1] = unscaled;
        // Has to come before the mip count below, which is taken from the device size.
        if (m_UsageMode == 6)
        {
            m_DeviceWidth = request.copies[0].width;
            m_DeviceHeight = request.copies[0].height;
            m_TexelSize[0] = TexelSizeOf(m_DeviceWidth);
            m_TexelSize[1] = TexelSizeOf(m_DeviceHeight);
        }
    }
    else
    {
        m_TexelSize[0] = TexelSizeOf(GetDataWidth());
        m_TexelSize[1] = TexelSizeOf(GetDataHeight());
    }
    const int32_t deviceMips = mipMaps ? CalculateMipCount(m_DeviceWidth, m_DeviceHeight, 1) : 1;
    // Replaces the stored mip count set by StartAsyncUpload with that of the device size. A 100
    // pixel side has 7 levels, but if the device uses 128 there are 8.
    request.flags = (request.flags & ~kUploadMipCountMask) | (uint32_t(deviceMips) & kUploadMipCountMask);
    request.mipCount = deviceMips;
    // The second image is needed only when the device size differs from the stored size, the same
    // condition as in UploadData.
    if ((own.width != m_DeviceWidth || own.height != m_DeviceHeight) && m_UsageMode != 6)
    {
        request.flags |= kUploadHasSecondImage;
        m_HasAuxTexture = true;
        request.auxTextureId = m_AuxTextureId;
    }
}

// Makes the copies described by FillAsyncUploadRequest out of the bytes read from the file. The
// out buffer must have room for the byteSize of each copy, one straight after the other. It works
// from the request alone and touches no texture. On false the content of out is not to be used,
// since the first copy may already be written when the second is refused.
bool BuildDeviceCopiesOfStagedPixels(const UploadRequest& request, const uint8_t* pixels, uint32_t size,
                                     uint8_t* out)
{
    TexturePixelStorage source(kTexturePixelCategory);
    source.width = request.width;
    source.height = request.height;
    source.format = request.format;
    // Limited before the conversion, because a larger unsigned value would become a negative size.
    source.imageBytes = int32_t(std::min<uint32_t>(request.storageImageBytes, INT32_MAX));
    source.imageCount = request.storageImageCount;
    source.mipCount = request.storageMipCount;
    // Sizes that do not describe the staged bytes would have the copies read past them.
    const uint64_t chain = CalculateMipLevelsByteSize64(source.width, source.height, source.format, source.mipCount);
    // (Compressed streams are measured by their decoder.)
    const bool chainFits = IsTextureFormat28Or29(source.format) || (chain != 0 && chain <= uint64_t(source.imageBytes));
    // All images together must fit in the staged bytes: two images of 1000 bytes need a size of at
    // least 2000. A chain size of 0 is refused as well, except for the formats measured by their
    // decoder.
    if (!pixels || source.width <= 0 || source.height <= 0 || source.imageCount <= 0 || !chainFits ||
        uint64_t(source.imageBytes) * uint64_t(source.imageCount) > size)
        return false;
    source.bytes.AssignExternal(const_cast<uint8_t*>(pixels), size);
    source.bytes.ResizeUninitialized(size);
    uint8_t* next = out;
    for (int32_t i = 0; i < (request.HasAuxCopy() ? 2 : 1); ++i)
    {
        const UploadImageDescription& description = request.copies[i];
        // The device gets one image of each copy.
        TexturePixelStorage copy(kTexturePixelCategory);
        copy.width = description.width;
        copy.height = description.height;
        copy.format = description.format;
        copy.imageBytes = int32_t(description.byteSize);
        copy.imageCount = 1;
        copy.mipCount = description.mipCount;
        // The copy is written according to its width, height and mip count, while next advances by
        // byteSize. If the two disagreed, a copy could run into the following one or past the end
        // of out.
        if (CalculateMipLevelsByteSize64(copy.width, copy.height, copy.format, copy.mipCount) != description.byteSize)
            return false;
        // The copy's bytes are placed at next, so filling the copy writes directly into out.
        copy.bytes.AssignExternal(next, description.byteSize);
        copy.bytes.ResizeUninitialized(description.byteSize);
        // CopyStorageLevel can return without writing, and this gives such bytes a fixed value in
        // place of whatever out held before.
        std::memset(next, 0xCD, description.byteSize);
        FillDeviceSizeCopy(source, copy, description.scaled, source.mipCount);
        next += description.byteSize;
    }
    return true;
}

// The result is ignored because WakeAfterLoad looks at m_StreamData and m_AsyncRequest to see how
// far the upload got.
void Texture2D::AfterRead()
{
    Super::AfterRead();
    StartAsyncUpload();
}

// Finishes loading. A texture without streamed data uploads what it holds in memory; a streamed
// one registers its ids, passes its queued read to the device and drops its storage. Bit 0x20 in
// the mode stops after the base class. Mode 2, used for textures made in code, does not contain
// that bit and goes on.
void Texture2D::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    if (mode & 0x20)
        return;
    if (!HasStreamedData(m_StreamData))
    {
        // An unreadable texture that was already uploaded has given up its storage; testing here
        // keeps UploadData from logging that as an error.
        if (m_PixelStorage)
            UploadData();
        return;
    }
    // UploadStorage registers the ids on the immediate path. The streamed path does not go through
    // it, so the ids are registered here, the second one only if FillAsyncUploadRequest asked for
    // a second image.
    TextureIdMapAdd(m_TextureId, this);
    if (m_HasAuxTexture)
        TextureIdMapAdd(m_AuxTextureId, this);
    if (m_AsyncRequest.command)
    {
        // A request that is already done needs no further step.
        if (!TextureUploadQueue::IsDone(m_AsyncRequest))
            if (GraphicsDevice* device = GetGraphicsDeviceOrMain())
            {
                const QualityLevels* levels = GetQualityLevels();
                // Without quality levels the device is given 0.
                const int32_t setting = levels && !levels->GetLevels().empty()
                                            ? levels->GetCurrentLevel().uploadBufferSize
                                            : 0;
                device->UploadTextureFromAsyncRead(m_TextureId, m_AsyncRequest.command, m_AsyncRequest.sequence,
                                                   setting);
            }
    }
    else
        LogAbout(*this, "The texture's pixel data were not queued for upload", kNoUploadHandleLine);
    // On the streamed path the storage goes whatever m_Readable says, and also when no request was
    // queued.
    ReleasePixelStorage(m_PixelStorage);
    m_PixelStorage = nullptr;
}
