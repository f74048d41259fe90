/*
 * Creates a texture whose storage is tiled by the device, then writes or drops single tiles of
 * single mip levels. Create checks the request, drops earlier storage and asks the device for the
 * tile size, on which the later range and byte checks rest. Both update calls go through
 * ValidateTile, and 32-bit pixels are converted where needed before UpdateTileRaw passes them to
 * the device. m_IsCreated ties the steps together: updates are refused while it is false, and
 * unloading clears it.
 */
#include "gfx/textures/SparseTexture.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/text/TextUtilities.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "images/Image.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>

GANNET_DEFINE_TRANSFER_ENTRIES(SparseTexture)

namespace {

// Passed to LogMessage as the line argument, so a message keeps its number when the code around it
// moves.
constexpr int kBadFormatLine = 17101;
constexpr int kNoSupportLine = 17102;
constexpr int kSizeLine = 17103;
constexpr int kUnsupportedFormatLine = 17104;
constexpr int kNotCreatedLine = 17105;
constexpr int kMipLine = 17106;
constexpr int kTileXLine = 17107;
constexpr int kTileYLine = 17108;
constexpr int kTooLittleDataLine = 17109;
constexpr int kCompressedLine = 17110;

constexpr int32_t kMaxSparseSide = 16384;

// Rounds up, so a partly filled last tile counts. With size 1000, mip 2 and tile 128 the level is
// 250 wide and (250 + 127) / 128 gives 2 tiles. The shift is capped at 31 because shifting a
// 32-bit value further is undefined.
int32_t TileCount(int32_t size, int32_t mip, int32_t tile)
{
    const int32_t level = std::max(1, size >> std::min(mip, 31));
    return (level + tile - 1) / tile;
}

} // namespace

SparseTexture::SparseTexture(MemoryCategory category, int32_t creationMode)
    : Texture(category, creationMode)
{
}

SparseTexture::~SparseTexture()
{
    // Does nothing when AboutToDestroy has already run, because the flag is cleared by then.
    UnloadFromDevice(true);
}

bool SparseTexture::Create(int32_t width, int32_t height, TextureFormat format, int32_t mipCount, bool linear)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    const auto fail = [](const String& text, int line) {
        LogMessage(text.c_str(), 0, __FILE__, line, 1, nullptr);
        return false;
    };
    // Must come before the caps lookup below, which uses the format as an index.
    if (!IsValidTextureFormat(format))
        return fail(FormatString("Invalid texture format %d for a sparse texture", format), kBadFormatLine);
    if (caps.sparseTextureTier == 0)
        return fail("Sparse textures are not supported by the graphics device", kNoSupportLine);
    if (width < 1 || width > kMaxSparseSide || height < 1 || height > kMaxSparseSide)
        return fail(FormatString("Sparse texture of %d x %d: sides must be 1 to %d", width, height, kMaxSparseSide),
                    kSizeLine);
    if (!caps.textureFormatSupported[format])
        return fail(FormatString("The graphics device cannot hold sparse textures of format %d", format),
                    kUnsupportedFormatLine);
    const int32_t fullChain = CalculateMipCount(width, height, 1);
    // Only -1 means the full chain. Zero and other negative counts become 1, and a count above the
    // full chain is cut to it.
    const int32_t levels = mipCount == -1 ? fullChain : std::clamp(mipCount, 1, fullChain);

    // Runs after the last check, so a refused Create leaves the existing texture and its fields as
    // they were.
    UnloadFromDevice(true);
    m_Width = width;
    m_Height = height;
    m_MipCount = levels;
    m_Format = format;
    m_IsCreated = true;
    // Set before the device call, since GetDeviceColorSpace reads it. ApplySettings further down
    // likewise needs the new width and height.
    m_ColorSpace = linear ? 0 : 1;
    int32_t tileWidth = 0, tileHeight = 0;
    if (GraphicsDevice* device = GetActiveGraphicsDevice())
        device->CreateSparseTexture(m_TextureId, width, height, format, levels, GetDeviceColorSpace(), &tileWidth,
                                    &tileHeight);
    if (!FindTextureById(m_TextureId))
        TextureIdMapAdd(m_TextureId, this);
    ApplySettings();
    // A device that answers no tile size gets one-pixel tiles, never a division by zero.
    m_TileWidth = std::max(tileWidth, 1);
    m_TileHeight = std::max(tileHeight, 1);
    return true;
}

void SparseTexture::GetTileSizeAtMip(int32_t mip, int32_t& width, int32_t& height) const
{
    // Example with a width of 1000 and 128-pixel tiles: mip 2 is 250 wide and gives 128, mip 3 is
    // 125 wide and gives 125. A last column that only partly covers its level is still reported at
    // full tile width.
    const int32_t shift = std::clamp(mip, 0, 31);
    width = std::min(std::max(1, m_Width >> shift), m_TileWidth);
    height = std::min(std::max(1, m_Height >> shift), m_TileHeight);
}

bool SparseTexture::ValidateTile(int32_t tileX, int32_t tileY, int32_t mip) const
{
    // The one silent refusal; the others below log with this texture as context.
    if (GetGraphicsCaps().sparseTextureTier == 0)
        return false;
    const auto fail = [this](const String& text, int line) {
        LogMessage(text.c_str(), 0, __FILE__, line, 1, this);
        return false;
    };
    // Unloading keeps the size and mip count, so only this flag tells that the storage is gone.
    if (!m_IsCreated)
        return fail("The sparse texture has not been created", kNotCreatedLine);
    if (mip < 0 || mip >= m_MipCount)
        return fail(FormatString("The sparse texture has %d mip levels; level %d is outside", m_MipCount, mip),
                    kMipLine);
    // The ranges of the asked level: a tile past its edge would be written
    // outside that level.
    const int32_t columns = TileCount(m_Width, mip, m_TileWidth);
    if (tileX < 0 || tileX >= columns)
        return fail(FormatString("Tile x %d is outside 0 to %d at mip %d", tileX, columns - 1, mip), kTileXLine);
    const int32_t rows = TileCount(m_Height, mip, m_TileHeight);
    if (tileY < 0 || tileY >= rows)
        return fail(FormatString("Tile y %d is outside 0 to %d at mip %d", tileY, rows - 1, mip), kTileYLine);
    return true;
}

void SparseTexture::UpdateTileRaw(int32_t tileX, int32_t tileY, int32_t mip, const uint8_t* data, int32_t byteSize)
{
    if (!ValidateTile(tileX, tileY, mip))
        return;
    int32_t width = 0, height = 0;
    GetTileSizeAtMip(mip, width, height);
    const int32_t expected = CalculateImageByteSize(width, height, m_Format);
    // Null data skips the size check, because dropping a tile needs no bytes. Surplus bytes are
    // accepted.
    if (data && byteSize < expected)
    {
        LogMessage(FormatString("A tile of %d x %d needs %d bytes; %d given", width, height, expected, byteSize)
                       .c_str(),
                   0, __FILE__, kTooLittleDataLine, 1, this);
        return;
    }
    // The last argument is the bytes per row: a 128 x 128 tile of 4-byte pixels has 65536 / 128 =
    // 512. The height is at least 1, so the division is defined.
    if (GraphicsDevice* device = GetActiveGraphicsDevice())
        device->UpdateSparseTile(m_TextureId, tileX, tileY, mip, data, byteSize, expected / height);
}

void SparseTexture::UpdateTile(int32_t tileX, int32_t tileY, int32_t mip, const PackedColor* pixels,
                               int32_t pixelCount)
{
    // Checked here as well as in UpdateTileRaw, since the size check and conversion below already
    // depend on a valid tile.
    if (!ValidateTile(tileX, tileY, mip))
        return;
    if (IsCompressedTextureFormat(m_Format))
    {
        LogMessage("32-bit tile uploads cannot go to a compressed sparse texture", 0, __FILE__, kCompressedLine, 1,
                   this);
        return;
    }
    if (!pixels)
    {
        UpdateTileRaw(tileX, tileY, mip, nullptr, 0);
        return;
    }
    int32_t width = 0, height = 0;
    GetTileSizeAtMip(mip, width, height);
    // Compared in 64 bits so that the product of the sides cannot overflow.
    if (int64_t(pixelCount) < int64_t(width) * height)
    {
        LogMessage(FormatString("A tile of %d x %d needs %d pixels; %d given", width, height, width * height,
                                pixelCount)
                       .c_str(),
                   0, __FILE__, kTooLittleDataLine, 1, this);
        return;
    }
    // The pixels already have the texture's layout, so they go up without a temporary copy.
    if (m_Format == kTexFormatR8G8B8A8)
    {
        UpdateTileRaw(tileX, tileY, mip, reinterpret_cast<const uint8_t*>(pixels), int32_t(int64_t(pixelCount) * 4));
        return;
    }
    const int32_t rowBytes = GetTextureRowBytes(width, m_Format);
    const int32_t bytes = rowBytes * height;
    auto* buffer = static_cast<uint8_t*>(AllocateTagged(uint32_t(bytes), MemoryCategory::Temporary, 1, __FILE__, __LINE__));
    if (!buffer)
        return;
    // The cast is there because ImageRef takes a mutable pointer; the pixels serve only as the
    // source of the copy.
    const ImageRef source(width, height, width * 4, kTexFormatR8G8B8A8, const_cast<PackedColor*>(pixels));
    const ImageRef destination(width, height, rowBytes, m_Format, buffer);
    destination.CopyPixelsFrom(source, 0);
    // The buffer is freed right after this call, so the bytes must be consumed before it returns.
    UpdateTileRaw(tileX, tileY, mip, buffer, bytes);
    FreeTagged(buffer, MemoryCategory::Temporary);
}

void SparseTexture::UnloadFromDevice(bool)
{
    // The force argument is ignored. Clearing m_IsCreated makes a second call harmless and blocks
    // tile updates until the next Create.
    DeleteUploadedDeviceTexture(m_TextureId, m_IsCreated);
}

void SparseTexture::AboutToDestroy()
{
    // Must precede ReleaseTextureId, which sets the id to 0 and would leave nothing to name the
    // storage by.
    UnloadFromDevice(true);
    ReleaseTextureId();
    Super::AboutToDestroy();
}

void RegisterSparseTextureClass()
{
    RegisterClass<SparseTexture>({kSparseTextureClassId, "SparseTexture"});
}
