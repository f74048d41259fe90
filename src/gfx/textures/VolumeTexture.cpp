/*
 * Creates, fills, reads back and uploads three-dimensional textures whose mip levels lie one after
 * another in a single pixel block. CalculateVolumeLevelOffset defines that layout, and creation,
 * the check after loading and level access all depend on it. The pixel setters and getters go
 * through CheckLevel, which presents a level as a tall 2D image so that the 2D image functions can
 * work on it. Uploading may free the block, after which those calls find no pixels.
 */
#include "gfx/textures/VolumeTexture.h"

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

GANNET_DEFINE_TRANSFER_ENTRIES(VolumeTexture)

namespace {

// Fixed numbers passed to the log in place of the real source line, one for each kind of error, so
// a message keeps its number when the code moves.
constexpr int kNotPowerOfTwoLine = 11701;
constexpr int kBadFormatLine = 11702;
constexpr int kCompressedLine = 11703;
constexpr int kSizeLine = 11704;
constexpr int kTooLargeLine = 11705;
constexpr int kNoPixelsLine = 11706;
constexpr int kLevelLine = 11707;
constexpr int kCountLine = 11708;
constexpr int kCompressedMipLine = 11709;
constexpr int kStoredSizesLine = 11710;

constexpr uint32_t kMaxVolumeSide = 2048;

} // namespace

// Passing the mip count as the level gives the size of the whole chain. For 4 x 4 x 4 at 4 bytes a
// pixel, the levels take 256, 32 and 4 bytes, so level 1 starts at 256, level 2 at 288, and level
// 3 gives the total of 292.
uint64_t CalculateVolumeLevelOffset(TextureFormat format, int32_t level, int32_t width, int32_t height, int32_t depth)
{
    const uint64_t pixelBytes = uint64_t(std::max(GetTextureFormatBytesPerPixel(format), 0));
    uint64_t offset = 0;
    for (int32_t l = 0; l < level; ++l)
    {
        // Shifting a 32-bit side by 32 or more is undefined, so the shift stops at 31, where a
        // positive side has already reached 0 and counts as 1.
        const int32_t shift = std::min(l, 31);
        offset += uint64_t(std::max(width >> shift, 1)) * uint64_t(std::max(height >> shift, 1)) *
                  uint64_t(std::max(depth >> shift, 1)) * pixelBytes;
    }
    return offset;
}

VolumeTexture::VolumeTexture(MemoryCategory category, int32_t creationMode)
    : PixelBlockTexture(category, creationMode)
{
}

VolumeTexture::~VolumeTexture()
{
    ReleaseData();
    ReleaseTextureId();
}

// The extra pixel is added here and is not part of the size callers pass or store. The sum is made
// in 64 bits so that a total beyond 32 bits is refused and not wrapped. Loading passes fill as
// false because the stored bytes overwrite the block.
uint8_t* VolumeTexture::AllocateData(uint64_t bytes, TextureFormat format, bool fill)
{
    const uint64_t total = bytes + uint64_t(std::max(GetTextureFormatBytesPerPixel(format), 0));
    if (total > 0xFFFFFFFFu)
        return nullptr;
    uint8_t* data = AllocateTexturePixelBlock(uint32_t(total));
    if (data && fill)
        std::memset(data, 0xCD, size_t(total));
    return data;
}

bool VolumeTexture::Create(int32_t width, int32_t height, int32_t depth, TextureFormat format, bool mipMaps)
{
    const auto fail = [this](const String& text, int line) {
        LogMessage(text.c_str(), 0, __FILE__, line, 1, this);
        return false;
    };
    if (!IsTextureSideValidPowerOfTwo(width) || !IsTextureSideValidPowerOfTwo(height) ||
        !IsTextureSideValidPowerOfTwo(depth))
        return fail(FormatString("Volume texture sizes must be powers of two, not %d x %d x %d", width, height, depth),
                    kNotPowerOfTwoLine);
    if (!IsValidTextureFormat(format))
        return fail(FormatString("Invalid texture format %d for a volume texture", format), kBadFormatLine);
    if (IsCompressedTextureFormat(format))
        return fail(FormatString("Volume textures cannot use the compressed format %d", format), kCompressedLine);
    // The unsigned comparison also turns away negative sides, which become very large values.
    if (uint32_t(width) > kMaxVolumeSide || uint32_t(height) > kMaxVolumeSide || uint32_t(depth) > kMaxVolumeSide)
        return fail(FormatString("Volume texture of %d x %d x %d is larger than %u", width, height, depth,
                                 kMaxVolumeSide),
                    kSizeLine);
    const int32_t mipCount = mipMaps ? CalculateMipCount(width, height, depth) : 1;
    // Sides within the limit can still give too many bytes: 1024 x 1024 x 512 at 4 bytes a pixel
    // is 2147483648 without mip maps, one more than the largest chain accepted.
    const uint64_t chain = CalculateVolumeLevelOffset(format, mipCount, width, height, depth);
    if (chain > 0x7FFFFFFFu)
        return fail(FormatString("Volume texture of %d x %d x %d is too large", width, height, depth), kTooLargeLine);
    uint8_t* data = AllocateData(chain, format, true);
    if (!data)
        return false;
    // Everything that can refuse the request has run by now, so a failed call leaves the texture's
    // sizes and block as they were. The recorded data size is the chain without the extra pixel,
    // which is what CheckStoredSizes compares against.
    InstallPixelBlock(data, uint32_t(chain), format, mipCount);
    m_Width = width;
    m_Height = height;
    m_Depth = depth;
    m_TexelSize[0] = width > 0 ? kUnitTexelSize / float(width) : kUnitTexelSize;
    m_TexelSize[1] = height > 0 ? kUnitTexelSize / float(height) : kUnitTexelSize;
    return true;
}

// Level access computes addresses from the sizes, format and mip count alone, so a block that is
// shorter than they imply would be read or written past its end. A mismatch is logged and the
// block freed. A texture stored without pixels is valid and passes silently.
void VolumeTexture::CheckStoredSizes(uint32_t count, uint32_t storedSize)
{
    if (count == 0 && storedSize == 0)
        return;
    const auto side = [](int32_t s) { return s > 0 && s <= int32_t(kMaxVolumeSide); };
    const bool sane = IsValidTextureFormat(m_Format) && !IsCompressedTextureFormat(m_Format) && side(m_Width) &&
                      side(m_Height) && side(m_Depth) && m_MipCount >= 1 &&
                      m_MipCount <= CalculateMipCount(m_Width, m_Height, m_Depth);
    // The sane test comes first because it bounds the mip count, and with it the loop that adds up
    // the levels.
    if (sane && m_Data && CalculateVolumeLevelOffset(m_Format, m_MipCount, m_Width, m_Height, m_Depth) == m_DataSize)
        return;
    LogMessage(FormatString("The volume texture's %u stored bytes (data size %u) do not match %d x %d x %d in "
                            "format %d with %d mip levels",
                            count, storedSize, m_Width, m_Height, m_Depth, m_Format, m_MipCount)
                   .c_str(),
               0, __FILE__, kStoredSizesLine, 1, this);
    FreePixelBlock();
}

// The depth slices are stacked below each other, so rows is height times depth. An 8 x 4 x 2
// texture gives 8 by 8 at level 0 and 4 by 2 at level 1. On a null result width and rows are left
// unset, so callers must test the pointer first.
uint8_t* VolumeTexture::CheckLevel(bool hasColors, int32_t level, int32_t& width, int32_t& rows) const
{
    if (!hasColors)
        return nullptr;
    if (!m_Data)
    {
        LogMessage("The volume texture holds no pixels", 0, __FILE__, kNoPixelsLine, 1, this);
        return nullptr;
    }
    if (level < 0 || level >= GetMipLevelCount())
    {
        LogMessage(FormatString("The volume texture has %d mip levels; level %d is outside", GetMipLevelCount(), level)
                       .c_str(),
                   0, __FILE__, kLevelLine, 1, this);
        return nullptr;
    }
    width = std::max(1, m_Width >> level);
    rows = std::max(1, m_Height >> level) * std::max(1, m_Depth >> level);
    return m_Data + CalculateVolumeLevelOffset(m_Format, level, m_Width, m_Height, m_Depth);
}

bool VolumeTexture::SetPixelsFloat(int32_t count, const Color* colors, int32_t level)
{
    int32_t width = 0, rows = 0;
    // A zero count or null colours make this return false without a log line, unlike a missing
    // block or a bad level.
    uint8_t* pixels = CheckLevel(count != 0 && colors, level, width, rows);
    return pixels && SetImagePixels(pixels, width, rows, m_Format, 0, 0, width, rows, count, colors);
}

void VolumeTexture::SetPixels32(int32_t count, const PackedColor* colors, int32_t level)
{
    int32_t width = 0, rows = 0;
    uint8_t* pixels = CheckLevel(count != 0 && colors, level, width, rows);
    if (pixels && !WritePackedLevel(pixels, width, rows, count, colors))
        LogMessage(FormatString("%d colours given for a level of %d pixels", count, width * rows).c_str(), 0,
                   __FILE__, kCountLine, 1, this);
}

bool VolumeTexture::GetPixelsFloat(Color* colors, int32_t level) const
{
    int32_t width = 0, rows = 0;
    const uint8_t* pixels = CheckLevel(colors != nullptr, level, width, rows);
    return pixels && GetImagePixels(pixels, width, rows, m_Format, 0, 0, width, rows, colors);
}

bool VolumeTexture::GetPixels32(PackedColor* colors, int32_t level) const
{
    int32_t width = 0, rows = 0;
    const uint8_t* pixels = CheckLevel(colors != nullptr, level, width, rows);
    return pixels && GetImagePixels32(pixels, width, rows, m_Format, 0, 0, width, rows, colors);
}

PixelBlockTexture::MipImages VolumeTexture::GetMipImages() const
{
    return {1, 0, m_Width, m_Height, m_Depth};
}

const char* VolumeTexture::GetCompressedMipRefusal(int& line) const
{
    line = kCompressedMipLine;
    return "Mip maps of compressed volume textures cannot be rebuilt";
}

void VolumeTexture::UploadData()
{
    if (!GetGraphicsCaps().supports3DTextures || !m_Data)
        return;
    if (!UploadPixelBlock(&GraphicsDevice::UploadTexture3D, m_Width, m_Height, m_Depth, GetMipLevelCount(), m_DataSize))
        return;
    // Only a successful upload reaches this point, so after a failure the pixels are still there
    // for another try. Once the block is gone, IsReloadable depends on the file alone.
    if (!m_Readable)
        FreePixelBlock();
}

bool VolumeTexture::IsReloadable() const
{
    return m_Data != nullptr || CanReloadFromFile();
}

void RegisterVolumeTextureClass()
{
    RegisterClass<VolumeTexture>({kVolumeTextureClassId, "VolumeTexture"});
}
