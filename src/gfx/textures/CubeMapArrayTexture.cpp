/*
 * Creates arrays of cube maps in one processor-side buffer, reads and writes single levels of
 * them, and sends the whole buffer to the graphics device. Pixels enter through Create or through
 * the header's Transfer, and the per-level setters and getters reach them through GetLevel, which
 * turns face, cube and mip into an address. The setters change only the processor copy, so
 * UploadData has to run afterwards for the device to see the change. Sizes read from storage may
 * disagree with the buffer, so the level access, the image extraction, the mip rebuild and the
 * upload check them again.
 */
#include "gfx/textures/CubeMapArrayTexture.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/text/TextUtilities.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "images/Image.h"
#include "images/ImagePixels.h"
#include "gfx/textures/TexturePixelStorage.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>
#include <cstring>

GANNET_DEFINE_TRANSFER_ENTRIES(CubeMapArrayTexture)

namespace {

// Passed to LogMessage where __LINE__ would normally go, so a message keeps its number when code
// moves. kCountLine and kStoredSizesLine are shared by several methods; there the text and object
// tell the cases apart.
constexpr int kNoSupportLine = 18801;
constexpr int kNotPowerOfTwoLine = 18802;
constexpr int kBadFormatLine = 18803;
constexpr int kWidthLine = 18804;
constexpr int kHeightLine = 18805;
constexpr int kCubeCountLine = 18806;
constexpr int kTooLargeLine = 18807;
constexpr int kNoPixelsLine = 18808;
constexpr int kFaceLine = 18809;
constexpr int kArrayIndexLine = 18810;
constexpr int kMipLine = 18811;
constexpr int kCountLine = 18812;
constexpr int kCompressedMipLine = 18813;
constexpr int kStoredSizesLine = 18814;

constexpr uint32_t kDataAlignment = 32;

// Clearing the lowest set bit leaves nothing of a power of two: 64 & 63 is 0, while 96 & 95 is 64.
// Zero passes too, and Create's range checks turn it away afterwards.
bool IsPowerOfTwoOrZero(int32_t value)
{
    return (value & (value - 1)) == 0;
}

} // namespace

CubeMapArrayTexture::CubeMapArrayTexture(MemoryCategory category, int32_t creationMode)
    : PixelBlockTexture(category, creationMode)
{
}

CubeMapArrayTexture::~CubeMapArrayTexture()
{
    ReleaseData();
    ReleaseTextureId();
}

uint8_t* CubeMapArrayTexture::AllocateData(uint32_t bytes)
{
    return static_cast<uint8_t*>(AllocateTagged(bytes, kTexturePixelCategory, kDataAlignment, __FILE__, __LINE__));
}

// All checks and the allocation come before the first member is changed, so a failed call leaves
// the texture's earlier pixels and sizes as they were.
bool CubeMapArrayTexture::Create(int32_t width, int32_t height, int32_t cubeCount, TextureFormat format, bool mipMaps)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    const auto fail = [this](const String& text, int line) {
        LogMessage(text.c_str(), 0, __FILE__, line, 1, this);
        return false;
    };
    if (!caps.supportsCubeArrayTextures)
        return fail("Cube map arrays are not supported by the graphics device", kNoSupportLine);
    if (!IsPowerOfTwoOrZero(width) || !IsPowerOfTwoOrZero(height))
        return fail(FormatString("Cube map array faces must be a power of two in size, not %d x %d", width, height),
                    kNotPowerOfTwoLine);
    if (!IsValidTextureFormat(format))
        return fail(FormatString("Invalid texture format %d for a cube map array", format), kBadFormatLine);
    if (width < 1 || width > caps.maxCubemapSize)
        return fail(FormatString("Cube map array width %d is outside 1 to %d", width, caps.maxCubemapSize), kWidthLine);
    if (height < 1 || height > caps.maxCubemapSize)
        return fail(FormatString("Cube map array height %d is outside 1 to %d", height, caps.maxCubemapSize),
                    kHeightLine);
    // The device limit counts faces, six to a cube, and the division drops an incomplete cube:
    // 2048 layers allow 341 cubes.
    const int32_t maxCubes = caps.maxTextureArrayLayers / 6;
    if (cubeCount < 1 || cubeCount > maxCubes)
        return fail(FormatString("Cube map array of %d cubes: the device allows 1 to %d", cubeCount, maxCubes),
                    kCubeCountLine);
    const int32_t mipCount = mipMaps ? CalculateMipCount(width, width, 1) : 1;
    // Worked out in 64 bits so that the limit below is tested before anything is narrowed. With
    // four bytes a texel, a 1024 face with all 11 levels takes 5592404 bytes and a cube 33554424;
    // 64 cubes come to 2147483136 and just fit, 65 are refused. The limit also keeps m_FaceBytes
    // within its int32_t.
    const uint64_t faceBytes = CalculateMipLevelsByteSize64(width, width, format, mipCount);
    const uint64_t total = 6 * uint64_t(cubeCount) * faceBytes;
    if (faceBytes == 0 || total > 0x7FFFFFFFu)
        return fail(FormatString("Cube map array of %llu bytes is too large", static_cast<unsigned long long>(total)),
                    kTooLargeLine);
    uint8_t* data = AllocateData(uint32_t(total));
    if (!data)
        return false;
    std::memset(data, 0xFF, size_t(total));
    InstallPixelBlock(data, uint32_t(total), format, mipCount);
    m_FaceSize = width;
    m_CubeCount = cubeCount;
    m_FaceBytes = int32_t(faceBytes);
    m_TexelSize[0] = m_TexelSize[1] = 1.0f / float(width);
    return true;
}

// Describes each face as an image of its own, one face stride apart, so that levels are rebuilt
// within a face. Transfer derives the face bytes by dividing the stored byte count, which can come
// out short: 2000 bytes for one cube give 333 a face, but an 8 x 8 face of four-byte texels with
// all its levels needs 340, so no images are reported.
PixelBlockTexture::MipImages CubeMapArrayTexture::GetMipImages() const
{
    // A stored buffer too small for its levels is left alone.
    if (int64_t(m_FaceBytes) < int64_t(CalculateMipLevelsByteSize64(m_FaceSize, m_FaceSize, m_Format, m_MipCount)) ||
        6 * uint64_t(m_CubeCount) * uint64_t(m_FaceBytes) > m_DataSize)
        return {0, 0, 0, 0, 0};
    return {6 * m_CubeCount, uint64_t(m_FaceBytes), m_FaceSize, m_FaceSize, 1};
}

const char* CubeMapArrayTexture::GetCompressedMipRefusal(int& line) const
{
    line = kCompressedMipLine;
    return "Mip maps of compressed cube map arrays cannot be rebuilt";
}

// Shared by the setters and getters, which is why a const method returns a writable address. The
// side is set only once face, cube and mip have passed, so callers must test the result before
// using it.
uint8_t* CubeMapArrayTexture::GetLevel(int32_t face, int32_t arrayIndex, int32_t mip, int32_t& side) const
{
    const auto fail = [this](const String& text, int line) -> uint8_t* {
        LogMessage(text.c_str(), 0, __FILE__, line, 1, this);
        return nullptr;
    };
    if (!m_Data)
        return fail("The cube map array holds no pixels", kNoPixelsLine);
    if (face < 0 || face > 5)
        return fail(FormatString("Cube map face %d is outside 0 to 5", face), kFaceLine);
    if (arrayIndex < 0 || arrayIndex >= m_CubeCount)
        return fail(FormatString("The cube map array holds %d cubes; index %d is outside", m_CubeCount, arrayIndex),
                    kArrayIndexLine);
    // Has to come before the shift below, which is undefined for a negative or too large mip.
    if (mip < 0 || mip >= m_MipCount)
        return fail(FormatString("The cube map array has %d mip levels; level %d is outside", m_MipCount, mip),
                    kMipLine);
    side = std::max(1, m_FaceSize >> mip);
    // The mip serves as a level count here, giving the bytes of all larger levels that precede
    // this one. For 8 x 8 faces of four-byte texels with four levels, a face is 340 bytes; face 2
    // of cube 1 at mip 1 starts at (2 + 6) x 340 + 256 = 2976 and is 64 bytes long.
    const uint64_t inFace = CalculateMipLevelsByteSize64(m_FaceSize, m_FaceSize, m_Format, mip);
    const uint64_t levelBytes = CalculateImageByteSize64(side, side, m_Format);
    const uint64_t offset = (uint64_t(face) + 6 * uint64_t(arrayIndex)) * uint64_t(m_FaceBytes) + inFace;
    // Stored sizes that do not describe the buffer must not lead outside it,
    // nor from one face into the next.
    if (inFace + levelBytes > uint64_t(m_FaceBytes) || offset + levelBytes > m_DataSize)
        return fail("The cube map array's stored sizes do not match its pixels", kStoredSizesLine);
    return m_Data + offset;
}

bool CubeMapArrayTexture::SetPixels(int32_t count, const Color* colors, int32_t face, int32_t arrayIndex, int32_t mip)
{
    // An empty request returns false without a log entry, unlike a bad face, cube or mip.
    if (count == 0 || !colors)
        return false;
    int32_t side = 0;
    uint8_t* level = GetLevel(face, arrayIndex, mip, side);
    return level && SetImagePixels(level, side, side, m_Format, 0, 0, side, side, count, colors);
}

void CubeMapArrayTexture::SetPixels32(int32_t count, const PackedColor* colors, int32_t face, int32_t arrayIndex,
                                      int32_t mip)
{
    if (count == 0 || !colors)
        return;
    int32_t side = 0;
    uint8_t* level = GetLevel(face, arrayIndex, mip, side);
    if (level && !WritePackedLevel(level, side, side, count, colors))
        LogMessage(FormatString("%d colours given for a level of %d x %d", count, side, side).c_str(), 0, __FILE__,
                   kCountLine, 1, this);
}

// The colours are untyped because only their presence is tested, which lets both getters share
// this check.
const uint8_t* CubeMapArrayTexture::GetReadableLevel(int32_t count, const void* colors, int32_t face,
                                                     int32_t arrayIndex, int32_t mip, int32_t& side) const
{
    if (count == 0 || !colors)
        return nullptr;
    const uint8_t* level = GetLevel(face, arrayIndex, mip, side);
    // Room to spare is accepted: 70 colours will do for an 8 x 8 level, 63 will not. The product
    // is taken in 64 bits so that a large side cannot overflow it.
    if (level && int64_t(count) < int64_t(side) * side)
    {
        LogMessage(FormatString("%d colours cannot hold a level of %d x %d", count, side, side).c_str(), 0, __FILE__,
                   kCountLine, 1, this);
        return nullptr;
    }
    return level;
}

bool CubeMapArrayTexture::GetPixels(int32_t count, Color* colors, int32_t face, int32_t arrayIndex, int32_t mip) const
{
    int32_t side = 0;
    const uint8_t* level = GetReadableLevel(count, colors, face, arrayIndex, mip, side);
    return level && GetImagePixels(level, side, side, m_Format, 0, 0, side, side, colors);
}

bool CubeMapArrayTexture::GetPixels32(int32_t count, PackedColor* colors, int32_t face, int32_t arrayIndex,
                                      int32_t mip) const
{
    int32_t side = 0;
    const uint8_t* level = GetReadableLevel(count, colors, face, arrayIndex, mip, side);
    return level && GetImagePixels32(level, side, side, m_Format, 0, 0, side, side, colors);
}

bool CubeMapArrayTexture::ExtractImage(const ImageRef& destination, int32_t mode, bool, int32_t) const
{
    if (!m_Data)
        return false;
    // Stored sizes that do not cover the top level are not read from.
    if (CalculateImageByteSize64(m_FaceSize, m_FaceSize, m_Format) > uint64_t(std::min<int64_t>(m_FaceBytes, m_DataSize)))
    {
        LogMessage("The cube map array's stored sizes do not match its pixels", 0, __FILE__, kStoredSizesLine, 1, this);
        return false;
    }
    // No offset is needed, as the first face's top level lies at the very start of the buffer.
    return CopyLevelPixels(destination, m_Data, m_DataSize, m_FaceSize, m_FaceSize, m_Format, mode);
}

bool CubeMapArrayTexture::IsReadable() const
{
    // Stays true after the processor copy is gone if the file can supply the pixels again.
    return m_Data != nullptr || CanReloadFromFile();
}

void CubeMapArrayTexture::UploadData()
{
    // These cases return without a log entry; the face bytes are zero after a read that found no
    // pixels or no cubes.
    if (!GetGraphicsCaps().supportsCubeArrayTextures || !m_Data || m_FaceBytes == 0)
        return;
    // The device reads every level of every face; a stored buffer too small
    // for them is not handed over.
    if (int64_t(m_FaceBytes) < int64_t(CalculateMipLevelsByteSize64(m_FaceSize, m_FaceSize, m_Format, m_MipCount)) ||
        6 * uint64_t(m_CubeCount) * uint64_t(m_FaceBytes) > m_DataSize)
    {
        LogMessage("The cube map array's stored sizes do not match its pixels", 0, __FILE__, kStoredSizesLine, 1, this);
        return;
    }
    // The calling thread's device: with a render thread the main thread
    // records the upload for it rather than touching the real device itself.
    GraphicsDevice* device = GetGraphicsDeviceOrMain();
    if (!device)
        return;
    device->UploadCubemapArray(m_TextureId, m_Data, m_FaceBytes, m_FaceSize, m_CubeCount, m_Format, m_MipCount, 0,
                               GetDeviceColorSpace());
    FinishTextureUpload(*this, *device);
    // Set only after the device calls, so the early returns above leave the flag as it was;
    // UnloadFromDevice passes it on when deleting the device texture.
    m_Uploaded = true;
}

void CubeMapArrayTexture::UnloadFromDevice(bool force)
{
    // Once the processor copy has been released there is nothing in memory to upload again, so the
    // device texture is then deleted only when forced.
    if (!m_DataReleased || force)
        DeleteUploadedDeviceTexture(m_TextureId, m_Uploaded);
}

void RegisterCubeMapArrayTextureClass()
{
    RegisterClass<CubeMapArrayTexture>({kCubemapArrayClassId, "CubeMapArrayTexture"});
}
