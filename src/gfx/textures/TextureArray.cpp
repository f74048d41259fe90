/*
 * Keeps a stack of equally sized 2D images in one memory block, slice after slice, each slice
 * holding its full mip chain, and hands that block to the graphics device. Create builds the block
 * from scratch, while CheckStoredSizes validates one that is already in place; both set
 * m_SliceSize, the stride that pixel access, image extraction and upload depend on. The pixel
 * setters and getters all go through CheckSliceAndLevel to find their level inside the block.
 * Setting pixels changes only this memory, and UploadData is the step that passes it to the
 * device.
 */
#include "gfx/textures/TextureArray.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/text/TextUtilities.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "images/Image.h"
#include "images/ImagePixels.h"
#include "gfx/textures/TexturePixelStorage.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>
#include <cstring>

GANNET_DEFINE_TRANSFER_ENTRIES(TextureArray)

namespace {

// These values are passed to LogMessage as the line number beside __FILE__, so each identifies a
// failed check rather than a position in the source. kCountLine serves both SetPixels32 and
// GetReadableLevel, so keep the values distinct when adding a check.
constexpr int kNoSupportLine = 18701;
constexpr int kNotPowerOfTwoLine = 18702;
constexpr int kBadFormatLine = 18703;
constexpr int kWidthLine = 18704;
constexpr int kHeightLine = 18705;
constexpr int kSliceCountLine = 18706;
constexpr int kTooLargeLine = 18707;
constexpr int kNoPixelsLine = 18708;
constexpr int kSliceLine = 18709;
constexpr int kLevelLine = 18710;
constexpr int kCountLine = 18711;
constexpr int kCompressedMipLine = 18712;
constexpr int kStoredSizesLine = 18713;


} // namespace

TextureArray::TextureArray(MemoryCategory category, int32_t creationMode)
    : PixelBlockTexture(category, creationMode)
{
}

TextureArray::~TextureArray()
{
    // The pixel block and the device texture are released separately. The pointer is cleared at
    // once so that nothing running later in destruction sees a dangling address.
    FreeTexturePixelBlock(m_Data);
    m_Data = nullptr;
    ReleaseTextures();
}

// Returns false at the first failed check. This method assigns no member until every check and the
// allocation have succeeded, so a refused call does not leave new dimensions paired with an old
// block.
bool TextureArray::Create(int32_t width, int32_t height, int32_t sliceCount, TextureFormat format, bool mipMaps)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    const auto fail = [this](const String& text, int line) {
        LogMessage(text.c_str(), 0, __FILE__, line, 1, this);
        return false;
    };
    if (!caps.supports2DArrayTextures)
        return fail("Texture arrays are not supported by the graphics device", kNoSupportLine);
    if (!IsTextureSideValidPowerOfTwo(width) || !IsTextureSideValidPowerOfTwo(height))
        return fail(FormatString("Texture array slices must be a power of two in size, not %d x %d", width, height),
                    kNotPowerOfTwoLine);
    if (!IsValidTextureFormat(format))
        return fail(FormatString("Invalid texture format %d for a texture array", format), kBadFormatLine);
    if (width < 1 || width > caps.maxTextureSize)
        return fail(FormatString("Texture array width %d is outside 1 to %d", width, caps.maxTextureSize), kWidthLine);
    if (height < 1 || height > caps.maxTextureSize)
        return fail(FormatString("Texture array height %d is outside 1 to %d", height, caps.maxTextureSize),
                    kHeightLine);
    if (sliceCount < 1 || sliceCount > caps.max3DTextureSize)
        return fail(FormatString("Texture array of %d slices: the device allows 1 to %d", sliceCount,
                                 caps.max3DTextureSize),
                    kSliceCountLine);
    const int32_t mipCount = mipMaps ? CalculateMipCount(width, height, 1) : 1;
    // Asking for the offset of the level just past the last one gives the size of the whole chain,
    // which is the size of one slice.
    const uint64_t sliceBytes = CalculateMipLevelOffset64(width, height, format, mipCount);
    const uint64_t total = uint64_t(sliceCount) * sliceBytes;
    // The product is formed in 64 bits and capped at the largest signed 32-bit value, which also
    // keeps the later cast of sliceBytes to int32_t lossless. For example, slices of 4,194,304
    // bytes pass with 511 of them, but 512 give 2,147,483,648 and are refused.
    if (sliceBytes == 0 || total > 0x7FFFFFFFu)
        return fail(FormatString("Texture array of %llu bytes is too large", static_cast<unsigned long long>(total)),
                    kTooLargeLine);
    uint8_t* data = AllocateTexturePixelBlock(uint32_t(total));
    if (!data)
        return false;
    // Every byte starts as 0xFF, so the slices have defined contents before any pixels are set.
    std::memset(data, 0xFF, size_t(total));
    InstallPixelBlock(data, uint32_t(total), format, mipCount);
    m_Width = width;
    m_Height = height;
    m_SliceCount = sliceCount;
    m_TexelSize[0] = kUnitTexelSize / float(width);
    m_TexelSize[1] = kUnitTexelSize / float(height);
    m_SliceSize = int32_t(sliceBytes);
    return true;
}

// Recomputes the slice stride from the dimensions, format and mip count, and accepts the block
// only if slices times stride equals m_DataSize exactly. On a mismatch the block is dropped and
// the stride becomes 0, which makes UploadData and ExtractImage do nothing. When both arguments
// are 0 there is nothing to compare, and the method returns without touching any state.
void TextureArray::CheckStoredSizes(uint32_t count, uint32_t storedSize)
{
    if (count == 0 && storedSize == 0)
        return;
    // The fields are tested before the size calculation so that it never runs on an invalid
    // format, a non-positive side or an excessive mip count. A failed test leaves chain at 0,
    // which can never match.
    const bool sane = IsValidTextureFormat(m_Format) && m_Width > 0 && m_Height > 0 && m_SliceCount > 0 &&
                      m_MipCount >= 1 && m_MipCount <= CalculateMipCount(m_Width, m_Height, 1);
    const uint64_t chain = sane ? CalculateMipLevelOffset64(m_Width, m_Height, m_Format, m_MipCount) : 0;
    if (chain != 0 && uint64_t(m_SliceCount) * chain == m_DataSize)
    {
        m_SliceSize = int32_t(chain);
        return;
    }
    LogMessage(FormatString("The texture array's %u stored bytes (data size %u) do not match %d slices of %d x %d "
                            "in format %d with %d mip levels",
                            count, storedSize, m_SliceCount, m_Width, m_Height, m_Format, m_MipCount)
                   .c_str(),
               0, __FILE__, kStoredSizesLine, 1, this);
    FreePixelBlock();
    m_SliceSize = 0;
}

// Returns the address of one level of one slice, or null. Missing colours give null without a
// message, while the other refusals are logged. width and height are written only on success.
uint8_t* TextureArray::CheckSliceAndLevel(bool hasColors, int32_t slice, int32_t level, int32_t& width,
                                          int32_t& height) const
{
    if (!hasColors)
        return nullptr;
    const auto fail = [this](const String& text, int line) -> uint8_t* {
        LogMessage(text.c_str(), 0, __FILE__, line, 1, this);
        return nullptr;
    };
    if (!m_Data)
        return fail("The texture array holds no pixels", kNoPixelsLine);
    if (slice < 0 || slice >= GetImageCount())
        return fail(FormatString("The texture array holds %d slices; slice %d is outside", GetImageCount(), slice),
                    kSliceLine);
    if (level < 0 || level >= GetMipLevelCount())
        return fail(FormatString("The texture array has %d mip levels; level %d is outside", GetMipLevelCount(), level),
                    kLevelLine);
    // Sides halve per level but never drop below 1: an 8 x 2 slice at level 2 gives 2 and 0, and
    // the 0 is raised to 1.
    width = std::max(1, m_Width >> level);
    height = std::max(1, m_Height >> level);
    // The slice is widened to intptr_t before multiplying, so the offset is computed at pointer
    // width. With a stride of 84, slice 2 starts at byte 168, and the level's offset within the
    // chain is added to that.
    return m_Data + intptr_t(slice) * m_SliceSize + CalculateMipLevelOffset(m_Width, m_Height, m_Format, level);
}

bool TextureArray::SetPixelsFloat(int32_t count, const Color* colors, int32_t slice, int32_t level)
{
    int32_t width = 0, height = 0;
    uint8_t* pixels = CheckSliceAndLevel(count != 0 && colors, slice, level, width, height);
    return pixels && SetImagePixels(pixels, width, height, m_Format, 0, 0, width, height, count, colors);
}

void TextureArray::SetPixels32(int32_t count, const PackedColor* colors, int32_t slice, int32_t level)
{
    int32_t width = 0, height = 0;
    uint8_t* pixels = CheckSliceAndLevel(count != 0 && colors, slice, level, width, height);
    // This method returns nothing, so a count that WritePackedLevel rejects is reported here;
    // SetPixelsFloat instead passes the result back to its caller.
    if (pixels && !WritePackedLevel(pixels, width, height, count, colors))
        LogMessage(FormatString("%d colours given for a level of %d x %d", count, width, height).c_str(), 0, __FILE__,
                   kCountLine, 1, this);
}

// Shared by both getters: it adds a capacity check to the slice and level checks, so a short
// destination is refused before anything is written to it. A 4 x 4 level needs 16 colours, so a
// capacity of 15 yields null. The comparison is done in 64 bits so that width times height cannot
// overflow.
const uint8_t* TextureArray::GetReadableLevel(int32_t capacity, const void* colors, int32_t slice, int32_t level,
                                              int32_t& width, int32_t& height) const
{
    const uint8_t* pixels = CheckSliceAndLevel(capacity != 0 && colors, slice, level, width, height);
    if (pixels && int64_t(capacity) < int64_t(width) * height)
    {
        LogMessage(FormatString("%d colours cannot hold a level of %d x %d", capacity, width, height).c_str(), 0,
                   __FILE__, kCountLine, 1, this);
        return nullptr;
    }
    return pixels;
}

bool TextureArray::GetPixelsFloat(int32_t capacity, Color* colors, int32_t slice, int32_t level) const
{
    int32_t width = 0, height = 0;
    const uint8_t* pixels = GetReadableLevel(capacity, colors, slice, level, width, height);
    return pixels && GetImagePixels(pixels, width, height, m_Format, 0, 0, width, height, colors);
}

bool TextureArray::GetPixels32(int32_t capacity, PackedColor* colors, int32_t slice, int32_t level) const
{
    int32_t width = 0, height = 0;
    const uint8_t* pixels = GetReadableLevel(capacity, colors, slice, level, width, height);
    return pixels && GetImagePixels32(pixels, width, height, m_Format, 0, 0, width, height, colors);
}

// Copies from the start of the block, so the result is always slice 0. The two unnamed parameters
// have no effect.
bool TextureArray::ExtractImage(const ImageRef& destination, int32_t mode, bool, int32_t) const
{
    return m_Data && m_SliceSize > 0 &&
           CopyLevelPixels(destination, m_Data, uint32_t(m_SliceSize), m_Width, m_Height, m_Format, mode);
}

PixelBlockTexture::MipImages TextureArray::GetMipImages() const
{
    // Describes the slices as separate images of depth 1, m_SliceSize bytes apart, so each slice
    // has a mip chain of its own.
    return {m_SliceCount, uint64_t(m_SliceSize), m_Width, m_Height, 1};
}

const char* TextureArray::GetCompressedMipRefusal(int& line) const
{
    line = kCompressedMipLine;
    return "Mip maps of compressed texture arrays cannot be rebuilt";
}

void TextureArray::UploadData()
{
    if (!GetGraphicsCaps().supports2DArrayTextures || !m_Data || m_SliceSize == 0)
        return;
    // The bytes of one slice; the device reads depth of them.
    UploadPixelBlock(&GraphicsDevice::UploadTexture2DArray, m_Width, m_Height, m_SliceCount, m_MipCount,
                     uint32_t(m_SliceSize));
}

// Without force, the device texture is kept once m_DataReleased is set. Unlike ReleaseTextures,
// this does not call ReleaseTextureId.
void TextureArray::UnloadFromDevice(bool force)
{
    if (!m_DataReleased || force)
        DeleteUploadedDeviceTexture(m_TextureId, m_Uploaded);
}

void TextureArray::ReleaseTextures()
{
    DeleteUploadedDeviceTexture(m_TextureId, m_Uploaded);
    ReleaseTextureId();
}

void RegisterTextureArrayClass()
{
    RegisterClass<TextureArray>({kTextureArrayClassId, "TextureArray"});
}
