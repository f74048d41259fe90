/*
 * Keeps a CPU pixel buffer for a texture that changes at run time, fills it from YUV video frames
 * and copies it to the graphics device. AllocatePixels comes first: it sets the size, makes the
 * buffer and creates the device texture. After that ConvertYuvFrame writes a picture into the
 * buffer and UploadPixels sends it on; the conversion itself touches no device state. The color
 * tables are shared by the whole file and built once. The buffer has one spare row in front of the
 * visible pixels, which allocation, conversion and freeing all rely on.
 */
#include "audio/video/StreamedTexture.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsDevice.h"
#include "images/Image.h"
#include "object/types/TypeRegistry.h"
#include "audio/video/StreamedTextureRegistry.h"

#include <cstring>
#include <limits>

namespace
{
YuvTables s_YuvTables;
bool s_YuvTablesBuilt = false;
} // namespace

void BuildYuvTables()
{
    if (s_YuvTablesBuilt)
        return;
    YuvTables& t = s_YuvTables;
    for (int32_t i = 0; i < 256; ++i)
    {
        // Arithmetic shifts: negative products round toward minus infinity.
        t.luma[i] = (298 * i - 4768) >> 8;
        // The chroma offsets are the factor times the centre 128, less 128, so that the shift
        // rounds to nearest: 409 * 128 - 128 = 52224. A centred chroma of 128 therefore gives 0 in
        // all four tables.
        t.redFromV[i] = (409 * i - 52224) >> 8;
        t.greenFromV[i] = (208 * i - 26496) >> 8;
        t.greenFromU[i] = (100 * i - 12672) >> 8;
        t.blueFromU[i] = (516 * i - 65920) >> 8;
    }
    // The range covers every sum the conversion can form. Luma runs from -19 to 278 and the widest
    // chroma term, blue, from -258 to 256, so the extremes are -277 and 534. Larger factors above
    // would need a larger table.
    for (int32_t i = -384; i < 640; ++i)
        t.clamp[i + 384] = uint8_t(i < 0 ? 0 : (i > 255 ? 255 : i));
    s_YuvTablesBuilt = true;
}

const YuvTables& GetYuvTables()
{
    BuildYuvTables();
    return s_YuvTables;
}

StreamedTexture::StreamedTexture(MemoryCategory category, int32_t creationMode) : Texture(category, creationMode)
{
    m_TexelSize[0] = m_TexelSize[1] = kUnitTexelSize;
}

StreamedTexture::~StreamedTexture()
{
    // The virtual call reaches only this class's body here, as in any destructor.
    StreamedTexture::FreePixels();
}

void StreamedTexture::WakeAfterLoad(int32_t mode)
{
    Texture::WakeAfterLoad(mode);
    Register();
}

void StreamedTexture::Register()
{
    // Building here keeps the table work out of the first frame's conversion; GetYuvTables repeats
    // the call, which returns at once when the tables exist.
    BuildYuvTables();
    AddStreamedTexture(this);
}

void StreamedTexture::SendSamplerState()
{
    if (GraphicsDevice* device = GetGraphicsDeviceOrMain())
        device->SetTextureSampler(m_TextureId, kTexDim2D, 1, 1, 1, 0.0f, false, GetDeviceColorSpace(),
                                  kStreamedTextureSamplerExtra);
}

void StreamedTexture::AllocatePixels(int32_t width, int32_t height)
{
    // This only logs; the allocation below goes ahead with the requested size.
    if ((!IsTextureSideValidPowerOfTwo(width) || !IsTextureSideValidPowerOfTwo(height)) &&
        !DeviceSupportsNonPowerOfTwo(false))
        LogMessage("The streamed texture's size is not a power of two and the device cannot sample such sizes "
                   "fully; it is clamped and has no mip maps",
                   0, __FILE__, kStreamedNonPowerOfTwoLine, kStreamedNonPowerOfTwoMode, this);
    // The old buffer starts one row of the old width before its pixels.
    FreePixels();
    m_Width = width;
    m_Height = height;
    m_TexelSize[0] = float(width != 0 ? kStreamedUnitLevel / width : kStreamedUnitLevel);
    m_TexelSize[1] = float(height != 0 ? kStreamedUnitLevel / height : kStreamedUnitLevel);
    if (m_KeepsPixels)
    {
        // A row is added to the height below, so the largest int32_t is refused first. This and
        // the later early returns leave the new size set, m_Pixels null and the sampler state
        // unsent.
        if (height == std::numeric_limits<int32_t>::max())
        {
            LogMessage("The streamed texture is too tall for a frame buffer", 0, __FILE__,
                       kStreamedHeightTooLargeLine, 1, this);
            return;
        }
        // The product is taken in 64 bits so that it cannot wrap before the checks. For 1920 x
        // 1080 it is 1920 * 1081 = 2075520 pixels, or 8302080 bytes.
        const uint64_t count = uint64_t(uint32_t(width)) * uint64_t(uint32_t(height) + 1u);
        if (width < 0 || height < 0 || count > std::numeric_limits<uint32_t>::max())
        {
            LogMessage("The streamed texture's pixel count does not fit 32 bits", 0, __FILE__,
                       kStreamedPixelCountOverflowLine, 1, this);
            return;
        }
        if (count * 4u > std::numeric_limits<uint32_t>::max())
        {
            LogMessage("The streamed texture's frame buffer size does not fit 32 bits", 0, __FILE__,
                       kStreamedByteSizeOverflowLine, 1, this);
            return;
        }
        auto* block = static_cast<uint32_t*>(AllocateTaggedWithFlags(
            uint32_t(count * 4u), 16, GetMemoryCategory(), kAllocateNullOnFailure, __FILE__, __LINE__));
        if (block == nullptr)
        {
            LogMessage("The streamed texture's frame buffer could not be allocated", 0, __FILE__,
                       kStreamedAllocationFailedLine, 1, this);
            return;
        }
        // The spare row takes the second output row of ConvertYuvFrame's last pass when the height
        // is odd. With height 5, the pass at i = 4 writes row 0 and then row -1, which is this
        // one. The 16-byte alignment belongs to the block, so m_Pixels shares it only when the
        // width is a multiple of 4.
        m_Pixels = block + width;
        // Opaque black: the value 255 is bytes 255, 0, 0, 0 (alpha first).
        const uint32_t visible = uint32_t(width) * uint32_t(height);
        // PutPixel never changes byte 0, so the alpha set here lasts through all later frames.
        for (uint32_t i = 0; i < visible; ++i)
            m_Pixels[i] = 255u;
        CreateDeviceTexture(m_Pixels);
        m_Uploaded = true;
    }
    SendSamplerState();
}

void StreamedTexture::ApplySettings()
{
    if (m_KeepsPixels)
    {
        CreateDeviceTexture(m_Pixels);
        m_Uploaded = true;
    }
    SendSamplerState();
}

void StreamedTexture::CreateDeviceTexture(const uint32_t* pixels)
{
    GraphicsDevice* device = GetGraphicsDeviceOrMain();
    if (device == nullptr)
        return;
    // The texture is deleted and uploaded again under the same id, so a changed size or format can
    // take effect.
    device->DeleteTexture(m_TextureId);
    TextureUploadParameters parameters = {};
    parameters.format = GetFormat();
    parameters.width = m_Width;
    parameters.height = m_Height;
    parameters.depth = 1;
    parameters.mipCount = 1;
    parameters.uploadFlags = 0;
    parameters.dataSize = GetDataSize();
    parameters.colorSpace = GetDeviceColorSpace();
    device->UploadTexture2D(m_TextureId, parameters, reinterpret_cast<const uint8_t*>(pixels));
    // The id outlives repeated creation, so it is added to the map only when it is not found
    // there.
    if (FindTextureById(m_TextureId) == nullptr)
        TextureIdMapAdd(m_TextureId, this);
}

// Updates the existing device texture in place, so CreateDeviceTexture must already have run for
// the current size. False means only that a buffer is expected but absent; a texture that keeps no
// pixels counts as uploaded.
bool StreamedTexture::UploadPixels()
{
    if (m_Pixels == nullptr)
    {
        if (m_KeepsPixels)
        {
            m_Uploaded = false;
            return false;
        }
        m_Uploaded = true;
        return true;
    }
    if (GraphicsDevice* device = GetGraphicsDeviceOrMain())
    {
        TextureUploadParameters parameters = {};
        parameters.format = GetFormat();
        parameters.width = m_Width;
        parameters.height = m_Height;
        parameters.depth = 1;
        parameters.mipCount = 1;
        parameters.dataSize = GetDataSize();
        parameters.colorSpace = GetDeviceColorSpace();
        // A region of the whole image at mip 0, from (0, 0).
        device->UploadTextureSubImage2D(m_TextureId, parameters, reinterpret_cast<const uint8_t*>(m_Pixels));
    }
    m_Uploaded = true;
    return true;
}

void StreamedTexture::FreePixels()
{
    if (m_Pixels == nullptr)
        return;
    // Steps back over the spare row to the address the allocator returned. m_Width must still be
    // the width used at allocation, so free before changing it.
    FreeTagged(m_Pixels - m_Width, GetMemoryCategory());
    m_Pixels = nullptr;
}

bool StreamedTexture::ExtractImage(const ImageRef& destination, int32_t mode, bool, int32_t) const
{
    if (m_Pixels == nullptr)
        return false;
    const ImageRef source(m_Width, m_Height, m_Width * 4, GetFormat(), m_Pixels);
    destination.CopyPixelsFrom(source, mode);
    return true;
}

namespace
{
// One pixel: red, green and blue through the clamp table into bytes 1 to 3,
// byte 0 (alpha) kept. The pixel is read and written as one word.
inline void PutPixel(uint8_t* __restrict out, const uint8_t* __restrict clamp, int32_t luma, int32_t r, int32_t g,
                     int32_t b)
{
    // Copying through memcpy avoids aliasing and alignment trouble. Green is subtracted because
    // its tables hold the amount to take away. With Y 235 and both chroma values 128, each color
    // becomes 254, and an alpha of 255 stays.
    uint32_t word;
    std::memcpy(&word, out, 4);
    word = (word & 0xFFu) | uint32_t(clamp[luma + r]) << 8 | uint32_t(clamp[luma - g]) << 16 |
           uint32_t(clamp[luma + b]) << 24;
    std::memcpy(out, &word, 4);
}
} // namespace

// Returns the row size in bytes even when nothing is converted. Only frame.u is tested for null,
// so a caller that sets it must supply y and v too.
int32_t StreamedTexture::ConvertYuvFrame(const YuvFrame& frame)
{
    const int32_t rowBytes = GetTextureRowBytes(m_Width, GetFormat());
    if (frame.u == nullptr || m_Pixels == nullptr)
        return rowBytes;
    const YuvTables& t = GetYuvTables();
    const uint8_t* __restrict c = t.Clamp();
    const int32_t* __restrict luma = t.luma;
    const int32_t* __restrict redFromV = t.redFromV;
    const int32_t* __restrict greenFromU = t.greenFromU;
    const int32_t* __restrict greenFromV = t.greenFromV;
    const int32_t* __restrict blueFromU = t.blueFromU;
    // Rows are written bottom-up: with a buffer height of 4, picture rows 0 and 1 go to buffer
    // rows 3 and 2. A shorter picture leaves the lowest-numbered rows untouched.
    uint8_t* last = reinterpret_cast<uint8_t*>(m_Pixels) + intptr_t(m_Height - 1) * rowBytes;
    // A picture larger than the buffer is cut to it rather than written past it.
    const int32_t width = frame.width < m_Width ? frame.width : m_Width;
    const int32_t height = frame.height < m_Height ? frame.height : m_Height;
    const int32_t pairs = width / 2;
    const int32_t step = frame.uvStep;
    for (int32_t i = 0; i < height; i += 2)
    {
        const uint8_t* __restrict y0 = frame.y + intptr_t(frame.yStride) * (frame.offsetY + i) + frame.offsetX;
        const uint8_t* __restrict y1 = y0 + frame.yStride;
        // One chroma row serves two luma rows, and i is even, so the halving is exact. With
        // uvStride 960, i = 2 and offsets X 8 and Y 16, this is 960 + 7680 + 4 = 8644.
        const intptr_t chroma =
            intptr_t(frame.uvStride) * i / 2 + intptr_t(frame.offsetY / 2) * frame.uvStride + frame.offsetX / 2;
        const uint8_t* __restrict u = frame.u + chroma;
        const uint8_t* __restrict v = frame.v + chroma;
        uint8_t* __restrict out0 = last - intptr_t(i) * rowBytes;
        uint8_t* __restrict out1 = out0 - rowBytes;
        for (int32_t p = 0; p < pairs; ++p)
        {
            // One chroma sample colors a 2 x 2 block, so its terms are looked up once for four
            // pixels.
            const int32_t r = redFromV[*v];
            const int32_t g = greenFromU[*u] + greenFromV[*v];
            const int32_t b = blueFromU[*u];
            PutPixel(out0, c, luma[y0[0]], r, g, b);
            PutPixel(out0 + 4, c, luma[y0[1]], r, g, b);
            PutPixel(out1, c, luma[y1[0]], r, g, b);
            PutPixel(out1 + 4, c, luma[y1[1]], r, g, b);
            y0 += 2;
            y1 += 2;
            out0 += 8;
            out1 += 8;
            // A step of 1 walks separate chroma planes; 2 walks samples interleaved in one plane.
            u += step;
            v += step;
        }
        // For width 5 the loop covers columns 0 to 3 and leaves the pointers on column 4. Writing
        // a pair here would run into the next buffer row, or past the buffer's end on the first
        // pass.
        if (width & 1)
        {
            // The last column of an odd width has no right neighbour to write.
            const int32_t r = redFromV[*v];
            const int32_t g = greenFromU[*u] + greenFromV[*v];
            const int32_t b = blueFromU[*u];
            PutPixel(out0, c, luma[y0[0]], r, g, b);
            PutPixel(out1, c, luma[y1[0]], r, g, b);
        }
    }
    return rowBytes;
}

void RegisterStreamedTextureClass()
{
    RegisterClass<StreamedTexture>({kStreamedTextureClassId, "StreamedTexture", "", true});
}
