/*
 * Turns pixel data in an engine format into Direct3D 11 textures registered under an id, and
 * refreshes textures already registered there. The 2D-based kinds share one path: it picks a DXGI
 * format, creates the texture with its pixels in one call where the bytes need no change, and
 * otherwise fills it mip by mip through staging textures. Volumes and sub-rectangles skip staging
 * and go through UpdateSubresource, with a scratch block when the device format is RGBA8. The
 * texture registry is the shared state: a lookup by id decides between creating and refilling.
 * Source mips are read as tightly packed, largest first.
 */
#include "gfx/d3d11/D3D11TextureUpload.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/memory/DynamicArray.h"
#include "core/text/TextUtilities.h"
#include "gfx/d3d/TextureUploadPreparation.h"
#include "gfx/d3d11/D3D11Caps.h"
#include "gfx/d3d11/D3D11DeviceCreation.h"
#include "gfx/d3d11/D3D11Present.h"
#include "gfx/d3d11/D3D11ScratchBlock.h"
#include "gfx/d3d11/D3D11TextureStore.h"
#include "gfx/device/GraphicsCaps.h"
#include "images/Image.h"

#include <algorithm>
#include <cstring>

namespace
{

// Passed both when the subresource array is allocated and when it is freed, and to the scratch
// arrays of the staging path.
constexpr MemoryCategory kTemporaryCategory = MemoryCategory(1);
// The private-data key under which the debug layer and graphics debuggers look for an object's
// name.
constexpr GUID kDebugObjectName = {0x429b8c22, 0x9188, 0x4b0c, {0x87, 0x42, 0xac, 0xb0, 0xbf, 0x85, 0xc2, 0x00}};

// The line comes from the caller because __LINE__ written in here would report this helper for
// each message.
void LogError(const String& text, int line)
{
    LogMessage(text.c_str(), 0, __FILE__, line, 1);
}

// Gives the next mip's extent, rounded down but not below 1: 5 goes to 2, then 1, and stays 1. A
// long thin texture thus keeps valid sizes until its longer side has reached 1 too.
int32_t Half(int32_t size)
{
    return size > 1 ? size / 2 : 1;
}

// Clearing the caller's pointer makes a second call harmless and leaves no dangling reference
// behind.
template <class T> void ReleaseAndClear(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

// Formats whose bytes the device samples as they come.
bool TakesBytesAsTheyAre(TextureFormat format, const D3D11TextureFormatEntry& row)
{
    // These ranges qualify by engine format alone; the tests below also exclude a format or look
    // at the table row.
    if ((format >= 10 && format <= 12) || (format >= 24 && format <= 29))
        return true;
    if ((IsFloatTextureFormat(format) || IsHalfFloatTextureFormat(format)) && format != 6)
        return true;
    // Formats 1 and 4 qualify only if the row maps them to exactly this DXGI format. With another
    // mapping the bytes have to be converted, so the answer is false and the upload goes through
    // staging.
    return (format == 1 && row.linear == DXGI_FORMAT_A8_UNORM) || (format == 4 && row.linear == DXGI_FORMAT_R8G8B8A8_UNORM);
}

void NameResource(ID3D11DeviceChild* object, int32_t textureId)
{
    if (!object)
        return;
    // The length leaves out the terminating zero. SetPrivateData copies the bytes, so the local
    // string may go out of scope afterwards.
    const String name = FormatString("Texture %d", textureId);
    object->SetPrivateData(kDebugObjectName, UINT(name.size()), name.c_str());
}

// What differs between the texture kinds made from 2D slices.
struct SliceKind
{
    // Goes into the texture description's misc flags; the cube kinds need the cube flag there, or
    // a cube view of the texture is refused.
    UINT misc;
    // Selects which member of the view description ViewDesc fills in.
    D3D11_SRV_DIMENSION viewDimension;
    // False sends the kind down the staging path even when its bytes would need no conversion.
    bool initialData;
};
constexpr SliceKind kPlain2D = {0, D3D11_SRV_DIMENSION_TEXTURE2D, true};
constexpr SliceKind kCube = {D3D11_RESOURCE_MISC_TEXTURECUBE, D3D11_SRV_DIMENSION_TEXTURECUBE, true};
constexpr SliceKind k2DArray = {0, D3D11_SRV_DIMENSION_TEXTURE2DARRAY, false};
constexpr SliceKind kCubeArray = {D3D11_RESOURCE_MISC_TEXTURECUBE, D3D11_SRV_DIMENSION_TEXTURECUBEARRAY, false};

// The view covers the whole texture: it starts at mip 0 and slice 0 and spans all mips and slices.
// Only the union member that matches the dimension may be set, since the device reads just that
// one.
D3D11_SHADER_RESOURCE_VIEW_DESC ViewDesc(DXGI_FORMAT format, D3D11_SRV_DIMENSION dimension, UINT mips, UINT slices)
{
    D3D11_SHADER_RESOURCE_VIEW_DESC desc = {};
    desc.format = format;
    desc.viewDimension = dimension;
    switch (dimension)
    {
    case D3D11_SRV_DIMENSION_TEXTURE2DARRAY: desc.texture2DArray = {0, mips, 0, slices}; break;
    // Cube arrays are counted in cubes, not faces: 12 slices make 2 cubes.
    case D3D11_SRV_DIMENSION_TEXTURECUBEARRAY: desc.textureCubeArray = {0, mips, 0, slices / 6}; break;
    case D3D11_SRV_DIMENSION_TEXTURECUBE: desc.textureCube = {0, mips}; break;
    case D3D11_SRV_DIMENSION_TEXTURE3D: desc.texture3D = {0, mips}; break;
    default: desc.texture2D = {0, mips}; break;
    }
    return desc;
}

// Makes the view of a new texture and registers both under the id; a failed
// view is logged and the record registered without one.
void RegisterNewTexture(int32_t textureId, ID3D11Resource* texture, const D3D11_SHADER_RESOURCE_VIEW_DESC& viewDesc,
                        int32_t width, int32_t height, UINT mips, TextureFormat format)
{
    // Stays null if creation fails, so registration still goes ahead and the texture can be found
    // and filled.
    ID3D11ShaderResourceView* view = nullptr;
    const HRESULT result = GetD3D11Device()->CreateShaderResourceView(texture, &viewDesc, &view);
    if (result < 0)
    {
        LogError(FormatString("Direct3D 11: the view of texture %d (%dx%d, %u mips, format %d) could not be made "
                              "(result 0x%08x)",
                              textureId, width, height, mips, format, uint32_t(result)),
                 __LINE__);
        view = nullptr;
    }
    if (!RegisterD3D11Texture(textureId, texture, view, nullptr, viewDesc.format, false))
    {
        ReleaseAndClear(view);
        texture->Release();
        return;
    }
    // Registration is given only the DXGI format, so the engine format is added to the record
    // afterwards.
    if (D3D11TextureRecord* record = FindD3D11Texture(textureId))
        record->engineFormat = format;
}

// The 2D kinds: plain, cube, arrays of either. `slices` faces or slices,
// `stride` bytes apart in the source.
void UploadSlices(int32_t textureId, const uint8_t* data, int32_t stride, int32_t width, int32_t height,
                  UINT slices, TextureFormat format, int32_t mipCount, int32_t uploadMode, int32_t colorSpace,
                  const SliceKind& kind)
{
    ID3D11Device* device = GetD3D11Device();
    if (!device || mipCount < 1)
        return;
    bool rawBlocks = false;
    bool mustDecompress = false;
    // The decision steers everything below: when the device cannot take the format, the texture is
    // made in engine format 4 and each mip is decompressed on the processor.
    DecideTextureDecompression(format, uploadMode, rawBlocks, mustDecompress);
    // With decompression the row belongs to format 4 while `format` stays the source's.
    // BuildD3D11SubresourceData sees that mismatch and returns null, which forces the staging
    // path.
    const D3D11TextureFormatEntry& row = GetD3D11TextureFormatEntry(mustDecompress ? TextureFormat(4) : format);
    // Colour space 1 selects the sRGB variant. The choice is fixed at creation, since the view
    // takes its format from here too.
    const DXGI_FORMAT dxgiFormat = colorSpace == 1 ? row.srgb : row.linear;

    ID3D11Resource* resource = nullptr;
    if (const D3D11TextureRecord* record = FindD3D11Texture(textureId))
    {
        // A registered texture is refilled in place. Its mip count has to equal this call's,
        // because the subresource indices below are computed from `mipCount`.
        resource = record->resource;
    }
    else
    {
        D3D11_SUBRESOURCE_DATA* initial =
            kind.initialData ? BuildD3D11SubresourceData(int32_t(slices), data, width, height, stride, format, row, mipCount)
                             : nullptr;
        // One sample and default usage: the processor cannot map such a texture, so later writes
        // go through copies. The slice count is the array size, which for cubes is the number of
        // faces.
        const D3D11_TEXTURE2D_DESC desc = {UINT(width), UINT(height), UINT(mipCount), slices, dxgiFormat, {1, 0},
                                           D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, kind.misc};
        ID3D11Texture2D* texture = nullptr;
        const HRESULT result = device->CreateTexture2D(&desc, initial, &texture);
        // The device has read the initial data by the time CreateTexture2D returns, so the array
        // can go whether or not the call succeeded.
        FreeD3D11SubresourceData(initial);
        if (result < 0 || !texture)
        {
            LogError(FormatString("Direct3D 11: texture %d (%dx%d, %d mips, format %d) could not be made "
                                  "(result 0x%08x)",
                                  textureId, width, height, mipCount, format, uint32_t(result)),
                     __LINE__);
            return;
        }
        NameResource(texture, textureId);
        RegisterNewTexture(textureId, texture, ViewDesc(dxgiFormat, kind.viewDimension, UINT(mipCount), slices),
                           width, height, UINT(mipCount), format);
        // A texture created with its pixels is complete; one made empty goes on to the staging
        // loop.
        if (initial)
            return;
        resource = texture;
    }
    if (!resource)
        return;
    for (UINT slice = 0; slice < slices; ++slice)
    {
        // The stride separates whole mip chains: slice 2 with a stride of 1000 starts at byte
        // 2000, and its smaller mips follow from there. With a single slice the stride has no
        // effect.
        const uint8_t* source = data + size_t(slice) * size_t(stride);
        int32_t mipWidth = width;
        int32_t mipHeight = height;
        for (int32_t mip = 0; mip < mipCount; ++mip)
        {
            // Direct3D numbers subresources slice by slice, mips within each: with 3 mips, mip 1
            // of slice 2 is 1 + 2 * 3 = 7.
            UploadD3D11MipThroughStaging(source, format, mipWidth, mipHeight, mustDecompress, resource, dxgiFormat,
                                         uploadMode, colorSpace, UINT(mip) + slice * UINT(mipCount));
            // Steps by the size in the source format, even when the upload decompresses, because
            // `source` walks the caller's data.
            source += CalculateImageByteSize(mipWidth, mipHeight, format);
            mipWidth = Half(mipWidth);
            mipHeight = Half(mipHeight);
        }
    }
}

} // namespace

D3D11_SUBRESOURCE_DATA* BuildD3D11SubresourceData(int32_t faceCount, const uint8_t* source, int32_t width,
                                                  int32_t height, int32_t faceStride, TextureFormat format,
                                                  const D3D11TextureFormatEntry& row, int32_t mipCount)
{
    // A row of another engine format means that the data is to be decompressed first, so its bytes
    // cannot be handed over directly.
    if (!source || faceCount < 1 || mipCount < 1 || row.engineFormat != format || !TakesBytesAsTheyAre(format, row))
        return nullptr;
    const size_t count = size_t(faceCount) * size_t(mipCount);
    // A failed allocation is reported as null rather than ending the program; the caller then
    // falls back to staging copies.
    auto* data = static_cast<D3D11_SUBRESOURCE_DATA*>(AllocateTaggedWithFlags(
        uint32_t(count * sizeof(D3D11_SUBRESOURCE_DATA)), 16, kTemporaryCategory, kAllocateNullOnFailure, __FILE__,
        __LINE__));
    if (!data)
        return nullptr;
    size_t index = 0;
    for (int32_t face = 0; face < faceCount; ++face)
    {
        // The entries keep pointers into the source instead of copies, so the source has to
        // outlive the creation call.
        const uint8_t* mipData = source + size_t(face) * size_t(faceStride);
        int32_t mipWidth = width;
        int32_t mipHeight = height;
        for (int32_t mip = 0; mip < mipCount; ++mip)
        {
            // A one-pixel-high image of the mip's width gives the row pitch. The slice pitch is 0
            // because the device reads it for volume textures only. The running index matches the
            // subresource number: face 2, mip 1 of 3 mips lands in entry 7.
            data[index++] = {mipData, UINT(CalculateImageByteSize(mipWidth, 1, format)), 0};
            mipData += CalculateImageByteSize(mipWidth, mipHeight, format);
            mipWidth = Half(mipWidth);
            mipHeight = Half(mipHeight);
        }
    }
    return data;
}

void FreeD3D11SubresourceData(D3D11_SUBRESOURCE_DATA* data)
{
    // Null is accepted, so callers can pass on the result of a build that declined.
    if (data)
        FreeTagged(data, kTemporaryCategory);
}

// The unnamed parameter is the colour space; it is not needed here because the caller has already
// chosen between the linear and sRGB DXGI format.
void UploadD3D11MipThroughStaging(const uint8_t* data, TextureFormat format, int32_t width, int32_t height,
                                  bool mustDecompress, ID3D11Resource* destination, DXGI_FORMAT dxgiFormat,
                                  int32_t uploadMode, int32_t, UINT destinationSubresource)
{
    ID3D11Device* device = GetD3D11Device();
    ID3D11DeviceContext* context = GetD3D11Context();
    if (!device || !context || !data || !destination || width < 1 || height < 1)
        return;

    // Block formats go up in whole blocks: a level smaller than one block is
    // the last mip of a staging texture whose top level is.
    const bool blocks = IsCompressedTextureFormat(format);
    int32_t stagingWidth = width;
    int32_t stagingHeight = height;
    UINT stagingMips = 1;
    if (mustDecompress)
    {
        // Decompressed levels are padded to at least 4x4. A 2x1 mip gets a 4x4 staging texture,
        // and the box at the final copy leaves the padding behind.
        stagingWidth = stagingWidth < 4 ? 4 : stagingWidth;
        stagingHeight = stagingHeight < 4 ? 4 : stagingHeight;
    }
    else if (blocks)
    {
        // Both sides double together so that halving them again leads back to the mip's size. A
        // 2x1 mip goes to 4x2, then 8x4 with 3 levels, and level 2 of an 8x4 texture is 2x1.
        while (stagingWidth < 4 || stagingHeight < 4)
        {
            stagingWidth *= 2;
            stagingHeight *= 2;
            ++stagingMips;
        }
    }
    // The level that has the mip's own size; it is the one mapped, filled and copied. It is 0
    // unless the loop above added levels.
    const UINT lastMip = stagingMips - 1;
    // Staging usage with write access lets the processor map the texture; such a texture takes no
    // bind flags, and the device requires none.
    const D3D11_TEXTURE2D_DESC desc = {UINT(stagingWidth), UINT(stagingHeight), stagingMips, 1, dxgiFormat, {1, 0},
                                       D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_WRITE, 0};
    ID3D11Texture2D* staging = nullptr;
    HRESULT result = device->CreateTexture2D(&desc, nullptr, &staging);
    if (result < 0 || !staging)
    {
        LogError(FormatString("Direct3D 11: a %dx%d staging texture (format %d) could not be made (result 0x%08x)",
                              stagingWidth, stagingHeight, int(dxgiFormat), uint32_t(result)),
                 __LINE__);
        return;
    }
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    // The row pitch returned here is the driver's choice and may exceed the packed row, so the
    // writes below go by it.
    result = context->Map(staging, lastMip, D3D11_MAP_WRITE, 0, &mapped);
    if (result < 0 || !mapped.data)
    {
        LogError(FormatString("Direct3D 11: a staging texture could not be mapped (result 0x%08x)", uint32_t(result)),
                 __LINE__);
        staging->Release();
        return;
    }

    const int32_t sourceSize = CalculateImageByteSize(width, height, format);
    auto* target = static_cast<uint8_t*>(mapped.data);
    // Turns false when decompression yields nothing; the copy is then skipped and the destination
    // mip keeps what it held.
    bool filled = true;
    if (mustDecompress)
    {
        // Lives until the end of this branch, so pixels handed back from it remain valid while
        // they are copied into the mapping.
        DynamicArray<uint8_t> scratch(kTemporaryCategory);
        int32_t rowBytes = 0;
        const uint8_t* pixels =
            DecompressForUpload(width, height, format, data, size_t(sourceSize), uploadMode, scratch, rowBytes);
        if (pixels)
        {
            // The source reference uses the decompressor's row size and the target the driver's
            // pitch, so the pixel copy can bridge the two.
            const ImageRef from(width, height, rowBytes, GetDecompressedUploadFormat(format), const_cast<uint8_t*>(pixels));
            const ImageRef to(width, height, int32_t(mapped.rowPitch), TextureFormat(4), target);
            to.CopyPixelsFrom(from, 0);
        }
        else
        {
            filled = false;
        }
    }
    else if (dxgiFormat == DXGI_FORMAT_R8G8B8A8_UNORM && format == 9)
    {
        // Format 9 is converted here only for an RGBA8 texture. This test has to come before the
        // next one, which copies format 9 unchanged.
        ConvertPixelsToRGBA32(data, target, width, height, int32_t(mapped.rowPitch), format);
    }
    else if (blocks || format == 21 || format == 9 || IsFloatTextureFormat(format) ||
             IsHalfFloatTextureFormat(format))
    {
        // A row of a block format is a row of 4x4 blocks, rounded up: height 10 gives (10 + 3) / 4
        // = 3 rows.
        const int32_t rows = blocks ? (height + 3) / 4 : height;
        if (int64_t(rows) * mapped.rowPitch == sourceSize)
        {
            // Equal totals mean that the driver's rows carry no padding, so one copy does for the
            // whole mip.
            std::memcpy(target, data, size_t(sourceSize));
        }
        else
        {
            // Source rows are packed and target rows are padded: 1200 bytes in 10 rows give 120
            // each, so with a pitch of 128 row 2 is read at 240 and written at 256. Taking the
            // smaller of the two sizes keeps a row from running into the next.
            const size_t sourceRow = size_t(sourceSize / rows);
            for (int32_t y = 0; y < rows; ++y)
                std::memcpy(target + size_t(y) * mapped.rowPitch, data + size_t(y) * sourceRow,
                            sourceRow < mapped.rowPitch ? sourceRow : mapped.rowPitch);
        }
    }
    else
    {
        // Names the pixel layout of the mapped memory for the conversion; with DXGI formats other
        // than these two, the mapping is treated as holding the source format itself.
        const TextureFormat into = dxgiFormat == DXGI_FORMAT_R8G8B8A8_UNORM ? TextureFormat(4)
                                   : dxgiFormat == DXGI_FORMAT_B8G8R8A8_UNORM ? TextureFormat(14)
                                                                               : format;
        const ImageRef from(width, height, GetTextureRowBytes(width, format), format, const_cast<uint8_t*>(data));
        const ImageRef to(width, height, int32_t(mapped.rowPitch), into, target);
        DynamicArray<uint8_t> scratch(kTemporaryCategory);
        int32_t rowBytes = 0;
        // A false result means that the detour through RGBA32 did not write the target, so the
        // pixels are copied directly between the two references.
        if (!ConvertViaRGBA32(to, from, 0, format, uploadMode, width, height, scratch, rowBytes))
            to.CopyPixelsFrom(from, 0);
    }
    // Has to come before the copy, since the device cannot read a subresource that is still
    // mapped. It also runs when nothing was filled.
    context->Unmap(staging, lastMip);

    if (filled)
    {
        if (mustDecompress)
        {
            // Limits the copy to the mip's real size. Without it, a 4x4 padded staging texture
            // would exceed a 2x1 destination mip.
            const D3D11_BOX box = {0, 0, 0, UINT(width), UINT(height), 1};
            context->CopySubresourceRegion(destination, destinationSubresource, 0, 0, 0, staging, lastMip, &box);
        }
        else
        {
            // The staging level already has the mip's size, so the whole subresource is copied.
            context->CopySubresourceRegion(destination, destinationSubresource, 0, 0, 0, staging, lastMip, nullptr);
        }
        CountUploadBytes(uint32_t(CalculateImageByteSize(stagingWidth, stagingHeight, format)));
    }
    // The runtime keeps the staging texture's memory until the queued copy has finished, so the
    // reference can be dropped at once.
    staging->Release();
}

void D3D11TextureStore::UploadTexture2D(int32_t textureId, int dimension, const uint8_t* data, int32_t width,
                                        int32_t height, TextureFormat format, int32_t mipCount, int32_t,
                                        int32_t uploadMode, int32_t colorSpace)
{
    if (dimension != 2)
    {
        LogError(FormatString("Direct3D 11: texture %d has dimension %d, not 2", textureId, dimension), __LINE__);
        return;
    }
    if (width <= 0 || height <= 0)
        return;
    // One slice needs no stride. Null data is not refused on this path: the subresource array is
    // declined and the staging upload returns early, leaving a texture without pixels.
    UploadSlices(textureId, data, 0, width, height, 1, format, mipCount, uploadMode, colorSpace, kPlain2D);
}

void D3D11TextureStore::UploadTextureCube(int32_t textureId, const uint8_t* data, int32_t faceStride, int32_t edge,
                                          TextureFormat format, int32_t mipCount, int32_t, int32_t colorSpace)
{
    if (edge <= 0 || !data)
        return;
    // Mips larger than the device's cube maps are left out.
    const int32_t limit = GetGraphicsCaps().maxCubemapSize;
    // With a limit of 1024, an edge of 4096 and 13 mips, the loop skips two levels and goes on
    // with edge 1024 and 11 mips.
    int32_t size = edge;
    int32_t mips = mipCount;
    const uint8_t* first = data;
    while (mips > 0 && size > limit)
    {
        first += CalculateImageByteSize(size, size, format);
        size = Half(size);
        --mips;
    }
    if (mips <= 0)
    {
        LogError(FormatString("Direct3D 11: cube map %d of edge %d is larger than the device's limit of %d",
                              textureId, edge, limit),
                 __LINE__);
        return;
    }
    // The face stride stays the same although mips were skipped: `first` moved within face 0, and
    // the same level of the next face still lies one full stride further on.
    UploadSlices(textureId, first, faceStride, size, size, 6, format, mips, kTextureUploadPlain, colorSpace, kCube);
}

void D3D11TextureStore::UploadTexture2DArray(int32_t textureId, const uint8_t* data, int32_t sliceStride,
                                             int32_t width, int32_t height, int32_t sliceCount, TextureFormat format,
                                             int32_t mipCount, int32_t, int32_t colorSpace)
{
    if (width <= 0 || height <= 0 || sliceCount <= 0 || !data)
        return;
    UploadSlices(textureId, data, sliceStride, width, height, UINT(sliceCount), format, mipCount,
                 kTextureUploadPlain, colorSpace, k2DArray);
}

void D3D11TextureStore::UploadTextureCubeArray(int32_t textureId, const uint8_t* data, int32_t faceStride,
                                               int32_t edge, int32_t cubeCount, TextureFormat format,
                                               int32_t mipCount, int32_t, int32_t colorSpace)
{
    if (edge <= 0 || cubeCount <= 0 || !data)
        return;
    // The shared path counts faces, so three cubes are passed as 18 slices.
    UploadSlices(textureId, data, faceStride, edge, edge, UINT(cubeCount) * 6, format, mipCount, kTextureUploadPlain,
                 colorSpace, kCubeArray);
}

void D3D11TextureStore::UploadTexture3D(int32_t textureId, const uint8_t* data, int32_t width, int32_t height,
                                        int32_t depth, TextureFormat format, int32_t mipCount, int32_t)
{
    ID3D11Device* device = GetD3D11Device();
    ID3D11DeviceContext* context = GetD3D11Context();
    if (!device || !context || !data || width <= 0 || height <= 0 || depth <= 0 || mipCount < 1)
        return;
    // Volume mips need level 10.0.
    if (GetD3D11FeatureLevelIndex() < kD3DLevelIndex10_0)
        mipCount = 1;
    // Volumes use the row's linear format; this path takes no colour space.
    const D3D11TextureFormatEntry& row = GetD3D11TextureFormatEntry(format);

    ID3D11Resource* resource = nullptr;
    if (const D3D11TextureRecord* record = FindD3D11Texture(textureId))
    {
        resource = record->resource;
    }
    else
    {
        const D3D11_TEXTURE3D_DESC desc = {UINT(width), UINT(height), UINT(depth), UINT(mipCount), row.linear,
                                           D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
        ID3D11Texture3D* texture = nullptr;
        const HRESULT result = device->CreateTexture3D(&desc, nullptr, &texture);
        if (result < 0 || !texture)
        {
            LogError(FormatString("Direct3D 11: volume texture %d (%dx%dx%d, %d mips, format %d) could not be made "
                                  "(result 0x%08x)",
                                  textureId, width, height, depth, mipCount, format, uint32_t(result)),
                     __LINE__);
            return;
        }
        NameResource(texture, textureId);
        // The slice count of 1 is not used by the volume view, which covers the full depth.
        RegisterNewTexture(textureId, texture, ViewDesc(row.linear, D3D11_SRV_DIMENSION_TEXTURE3D, UINT(mipCount), 1),
                           width, height, UINT(mipCount), format);
        resource = texture;
    }
    if (!resource)
        return;

    const bool convert = row.linear == DXGI_FORMAT_R8G8B8A8_UNORM;
    // Sized for the largest mip at 4 bytes per pixel and reused for the smaller ones. Nothing is
    // requested when no conversion is needed, so a null block counts as a failure only together
    // with `convert`.
    D3D11ScratchBlock scratch(convert ? size_t(width) * size_t(height) * size_t(depth) * 4 : 0);
    if (convert && !scratch.Get())
        return;
    const uint8_t* source = data;
    int32_t mipWidth = width, mipHeight = height, mipDepth = depth;
    for (int32_t mip = 0; mip < mipCount; ++mip)
    {
        const int32_t sliceBytes = CalculateImageByteSize(mipWidth, mipHeight, format);
        const void* pixels = source;
        UINT rowPitch = UINT(CalculateImageByteSize(mipWidth, 1, format));
        UINT depthPitch = UINT(sliceBytes);
        if (convert)
        {
            rowPitch = UINT(mipWidth) * 4;
            depthPitch = rowPitch * UINT(mipHeight);
            // Converts slice by slice: the source advances by its own slice size, the scratch by
            // the RGBA8 one.
            for (int32_t z = 0; z < mipDepth; ++z)
                ConvertPixelsToRGBA32(source + size_t(z) * size_t(sliceBytes), scratch.Get() + size_t(z) * depthPitch,
                                      mipWidth, mipHeight, int32_t(rowPitch), format);
            pixels = scratch.Get();
        }
        // The device takes the pixels during the call, so the scratch block can be overwritten for
        // the next mip.
        context->UpdateSubresource(resource, UINT(mip), nullptr, pixels, rowPitch, depthPitch);
        // Unlike an array, a volume stores all depth slices of a mip before the next mip, and
        // depth halves along with the other sides.
        source += size_t(sliceBytes) * size_t(mipDepth);
        mipWidth = Half(mipWidth);
        mipHeight = Half(mipHeight);
        mipDepth = Half(mipDepth);
    }
}

void D3D11TextureStore::UpdateTexture2DRegion(int32_t textureId, const uint8_t* data, int32_t mip, int32_t x,
                                              int32_t y, int32_t width, int32_t height, TextureFormat format, int32_t)
{
    ID3D11DeviceContext* context = GetD3D11Context();
    const D3D11TextureRecord* record = FindD3D11Texture(textureId);
    if (!context || !record || !record->resource || !data)
        return;

    // The API leaves a box outside its mip undefined: such a rectangle is
    // refused here.
    D3D11_TEXTURE2D_DESC desc = {};
    const bool texture = GetD3D11Texture2DDesc(record->resource, desc);
    // Width of the addressed mip, at least 1: 256 at mip 3 is 32. A mip outside 0 to 31 gives 0,
    // which avoids shifting by a negative count.
    const int64_t mipWidth = mip >= 0 && mip < 32 ? std::max<int64_t>(1, int64_t(desc.width) >> mip) : 0;
    const int64_t mipHeight = mip >= 0 && mip < 32 ? std::max<int64_t>(1, int64_t(desc.height) >> mip) : 0;
    // The sums are taken in 64 bits so that a huge offset cannot wrap around and pass. With a mip
    // 32 wide, x 24 and width 16 end at 40 and are refused. Once this has passed, the 32-bit sums
    // for the box cannot overflow.
    if (!texture || mip < 0 || UINT(mip) >= desc.mipLevels || x < 0 || y < 0 || width <= 0 || height <= 0 ||
        int64_t(x) + width > mipWidth || int64_t(y) + height > mipHeight)
    {
        LogError(FormatString("Direct3D 11: the region %d,%d %dx%d does not lie inside mip %d of texture %d",
                              x, y, width, height, mip, textureId),
                 __LINE__);
        return;
    }

    // Right and bottom are exclusive; front 0 and back 1 are required for a 2D texture, as an
    // empty box would copy nothing.
    const D3D11_BOX box = {UINT(x), UINT(y), 0, UINT(x + width), UINT(y + height), 1};
    UINT rowPitch = UINT(CalculateImageByteSize(width, 1, format));
    const void* pixels = data;
    const D3D11TextureFormatEntry& row = GetD3D11TextureFormatEntry(format);
    // Empty unless the device format is RGBA8; the null test below therefore sits inside the same
    // condition.
    D3D11ScratchBlock scratch(row.linear == DXGI_FORMAT_R8G8B8A8_UNORM ? size_t(width) * size_t(height) * 4 : 0);
    if (row.linear == DXGI_FORMAT_R8G8B8A8_UNORM)
    {
        if (!scratch.Get())
            return;
        rowPitch = UINT(width) * 4;
        ConvertPixelsToRGBA32(data, scratch.Get(), width, height, int32_t(rowPitch), format);
        pixels = scratch.Get();
    }
    // The mip number alone serves as the subresource index, which addresses slice 0. The depth
    // pitch is 0 because a 2D box has a single slice.
    context->UpdateSubresource(record->resource, UINT(mip), &box, pixels, rowPitch, 0);
}
