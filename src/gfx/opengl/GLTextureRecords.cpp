// The OpenGL device's textures by texture id: one record per id in the device
// layer's map, uploads of every dimension with format substitution, sampler
// state, bindings, copies, labels, deletion and sparse textures.

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/DeviceProgram.h"
#include "gfx/device/GraphicsCaps.h"
#include "images/BlockDecoder.h"
#include "images/Image.h"
#include "images/TextureFormat.h"
#include "gfx/opengl/GLCapabilities.h"
#include "gfx/opengl/GLEnumTables.h"
#include "gfx/opengl/GLFramebufferManager.h"
#include "gfx/opengl/OpenGLDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

constexpr uint32_t kLogError = 1;
constexpr int32_t kBarrierTextureSampling = 3;
constexpr int32_t kBarrierTextureUpload = 7;
// The compare code that leaves a texture's depth comparison as it is.
constexpr int32_t kKeepCompareMode = 2;

// Halves once per level and stops at 1: size 256 at level 3 gives 32, and size 5 at level 3 gives
// 5 >> 3 = 0, raised to 1. Non-square textures need this, as the short side reaches 1 before the
// long one.
int32_t LevelSize(int32_t size, int32_t level)
{
    return std::max(1, size >> level);
}

// Bytes of one level of the format (one slice).
int32_t LevelBytes(int32_t format, int32_t width, int32_t height)
{
    return CalculateImageByteSize(width, height, format);
}

// A copy class of a GL format row: rows copy into each other when their texels
// (or blocks) have the same size; depth and stencil rows only into themselves.
int32_t CopyClassOfRow(const GLFormatRow& row, int32_t index)
{
    // The row index makes the class unique: depth row 40 gets 1040 and matches no row but itself,
    // even if another depth format has texels of the same size.
    if (row.flags & (kGLFormatDepth | kGLFormatStencil))
        return 1000 + index;
    return int32_t(row.bytes);
}

void LogCopyRefused(const char* what, int32_t source, int32_t destination)
{
    // snprintf cuts a longer message to the buffer and still ends it with a zero.
    char text[200];
    std::snprintf(text, sizeof(text), "CopyTexture: %s (source texture %d, destination texture %d)", what, source,
                  destination);
    LogMessage(text, 0, __FILE__, __LINE__, kLogError);
}

} // namespace

// Picks the format a texture is stored in and, through conversion, what has to happen to the
// pixels first: nothing, decoding of blocks, or a change of channel layout. The choice depends on
// nothing but the arguments, so the first upload and a later partial update agree as long as both
// pass the same format.
int32_t ChooseGLUploadFormat(int32_t format, int32_t level, int32_t channelOrderMode, const bool* supported,
                             int32_t& conversion)
{
    // The range test comes before the table read, so a format outside the table counts as
    // unsupported instead of indexing past its ends.
    auto has = [supported](int32_t f) { return f > 0 && f < kTextureFormatCount && supported[f]; };
    int32_t chosen = format;
    conversion = kGLUploadAsIs;
    if (IsCompressedTextureFormat(format) && !has(format))
    {
        // Decoded on the processor: the wide-range block format keeps its range in half floats.
        chosen = format == kTexFormatBC6H && has(kTexFormatR16G16B16A16F) ? kTexFormatR16G16B16A16F
                                                                          : kTexFormatR8G8B8A8;
        conversion = kGLUploadDecode;
        return chosen;
    }
    switch (format)
    {
    case kTexFormatA8:
        // Below the desktop levels, or with channel order mode 2, the format is kept and its
        // pixels go up unchanged. Otherwise single-channel alpha is widened to four channels.
        if (IsDesktopContextLevel(level) && channelOrderMode != 2)
            chosen = kTexFormatR8G8B8A8;
        break;
    case kTexFormatA4R4G4B4:
        chosen = kTexFormatR4G4B4A4;
        break;
    case kTexFormatA8R8G8B8:
        chosen = kTexFormatR8G8B8A8;
        break;
    case kTexFormatA32R32G32B32F:
        // Tries the format itself, then the same floats in the other channel order, and last 8-bit
        // channels, which lose range and precision.
        chosen = has(format) ? format : has(kTexFormatR32G32B32A32F) ? kTexFormatR32G32B32A32F : kTexFormatR8G8B8A8;
        break;
    case kTexFormatR8G8B8Alt:
        chosen = kTexFormatR8G8B8;
        break;
    case kTexFormatB8G8R8A8:
        chosen = has(format) ? format : kTexFormatR8G8B8A8;
        break;
    default:
        break;
    }
    // Any substitute, including one that differs in channel order alone, needs its pixels
    // rewritten. The decoded formats have already returned above.
    if (chosen != format)
        conversion = kGLUploadConvert;
    return chosen;
}

// Returns the record of the id, made and registered if there is none, or null when allocation or
// registration fails. The map holds the pointer from then on, and RemoveTextureRecord or
// DeleteTexture frees it. A new record has no GL texture yet, which is why callers test its name
// against 0 and generate one.
GLTextureRecord* OpenGLDevice::GetOrCreateTextureRecord(int32_t textureId)
{
    if (GLTextureRecord* record = LookupTextureRecord(textureId))
        return record;
    // A record the id map cannot keep would be lost, and a new one made at
    // every call: without the map there are no texture records.
    auto* record = NewTagged<GLTextureRecord>(kGraphicsDeviceCategory);
    if (record && !::RegisterNativeTexture(NativeTextureEntry{textureId, record}))
    {
        DeleteTagged(record, kGraphicsDeviceCategory);
        return nullptr;
    }
    return record;
}

void OpenGLDevice::RemoveTextureRecord(int32_t textureId)
{
    GLTextureRecord* record = LookupTextureRecord(textureId);
    if (!record)
        return;
    // The map entry goes first, so that no lookup can return the record once it is freed. The GL
    // texture is left alone; DeleteTexture is the way to remove both.
    RemoveNativeTexture(textureId);
    DeleteTagged(record, kGraphicsDeviceCategory);
}

int32_t OpenGLDevice::ChooseUploadFormat(int32_t format, int32_t& conversion) const
{
    return ChooseGLUploadFormat(format, const_cast<GLApi&>(m_Api).GetCaps().level,
                                const_cast<GLApi&>(m_Api).GetCaps().channelOrderMode,
                                GetGraphicsCaps().textureFormatSupported, conversion);
}

// The common path of all full uploads. The data holds, for each face or layer in turn, all its
// mips from the largest down, and a volume holds all slices of a mip together. Returns the bytes
// handed to GL, counted in the chosen format; 0 means refused arguments, a failed allocation or no
// data. With null data the storage is still made and the record filled in, which leaves an empty
// texture of the right size.
int32_t OpenGLDevice::UploadTexture(int32_t textureId, int32_t dimension, int32_t format, const uint8_t* data,
                                    int32_t width, int32_t height, int32_t depth, int32_t mipCount, uint32_t,
                                    bool srgb)
{
    if (width <= 0 || height <= 0 || depth <= 0 || mipCount <= 0 || dimension < 2 || dimension > 6)
        return 0;
    // 1.
    GLTextureRecord* record = GetOrCreateTextureRecord(textureId);
    if (!record)
        return 0;
    if (record->name == 0)
        record->name = m_Api.GenTexture();
    record->dimension = dimension;
    // 2.
    NoteBarrierUse(record->writeStamp[0], record->writeStamp[1], kBarrierTextureUpload);
    // 3.
    m_Cache.BindTexture(record->name, dimension, 0, kNoSamplerOverride);
    const GLEnumTables& tables = m_Api.GetEnumTables();
    const GLCaps& caps = m_Api.GetCaps();
    // The call names a dimension and no texture, so it acts on the texture bound just above and
    // must stay after that bind. The swizzle comes from the row of the requested format, not of a
    // substitute.
    if (caps.channelOrderMode == 2 && (format == 1 || format == 8 || format == 9 || format == 14))
        m_Api.SetTextureSwizzle(dimension, tables.GetFormatRow(tables.GetTextureFormatRow(format, srgb)).swizzle);
    // 4.
    int32_t conversion = kGLUploadAsIs;
    // Two formats are in play from here on: chosen sizes the storage and what GL receives, while
    // format measures the caller's data. Mixing them up would misplace every level after the
    // first.
    const int32_t chosen = ChooseUploadFormat(format, conversion);
    const int32_t row = tables.GetTextureFormatRow(chosen, srgb);
    // 5.
    const bool cube = dimension == kGLTextureKindCube || dimension == kGLTextureKindCubeArray;
    // GL counts the layers of a cube array in faces: 2 cubes make 12 layers.
    const int32_t layers = dimension == kGLTextureKindCubeArray ? depth * 6 : depth;
    record->width = width;
    record->height = height;
    // A cube is recorded with depth 6 though its caller passes 1, so that CopyTexture, which takes
    // the layer count from here, copies all six faces.
    record->depth = dimension == kGLTextureKindCube ? 6 : layers;
    record->formatRow = row;
    // Immutable storage cannot hold more levels than the size halves to; the
    // data of further levels is skipped.
    int32_t storageMips = mipCount;
    // A volume's depth takes part in the count, as its slices halve too; for arrays the layer
    // count must not, since layers keep their number at every level.
    if ((tables.GetFormatRow(row).flags & kGLFormatImmutableStorage) || dimension == kGLTextureKind2DArray ||
        dimension == kGLTextureKindCubeArray)
        storageMips = std::min(mipCount, CalculateMipCount(width, height, dimension == kGLTextureKind3D ? depth : 1));
    // The record keeps the level count the API reports rather than the one asked for, so later
    // copies stay within the levels that exist.
    record->mipCount = m_Api.CreateTexture(record->name, dimension, row, storageMips, width, height,
                                           dimension == kGLTextureKindCube ? 1 : layers);
    const int32_t levels = std::min(mipCount, std::max(1, record->mipCount));
    // 6. One buffer for the top level of the chosen format (whole blocks; every slice of a volume).
    const bool volume = dimension == kGLTextureKind3D;
    uint8_t* temporary = nullptr;
    size_t temporaryBytes = 0;
    if (conversion != kGLUploadAsIs)
    {
        // The decoder writes whole 4x4 blocks, so the sizes are rounded up to a multiple of 4: a
        // 5x7 texture needs room for 8x8 texels. Lower levels are no larger and reuse the same
        // buffer.
        const int32_t paddedWidth = std::max(4, (width + 3) & ~3);
        const int32_t paddedHeight = std::max(4, (height + 3) & ~3);
        temporaryBytes = size_t(LevelBytes(chosen, paddedWidth, paddedHeight)) * size_t(volume ? depth : 1);
        temporary = static_cast<uint8_t*>(
            AllocateTagged(uint32_t(temporaryBytes), kGraphicsDeviceCategory, 16, __FILE__, __LINE__));
        if (!temporary)
            return 0;
    }
    // 7.
    int32_t sent = 0;
    const uint8_t* source = data;
    // Cube faces and array layers are separate passes of the outer loop, while a volume is one
    // pass whose slices are handled inside each level.
    const int32_t faces = dimension == kGLTextureKindCube ? 6 : volume ? 1 : layers;
    for (int32_t face = 0; face < faces; ++face)
    {
        for (int32_t level = 0; level < mipCount; ++level)
        {
            const int32_t w = LevelSize(width, level);
            const int32_t h = LevelSize(height, level);
            const int32_t d = volume ? LevelSize(depth, level) : 1;
            // Measured in the caller's format whatever the conversion, because this is the step
            // from one level of the data to the next.
            const int32_t sourceBytes = LevelBytes(format, w, h) * d;
            // Levels the storage lacks are passed over but still stepped across; otherwise the
            // next face would begin reading at the skipped mips of this one.
            if (level >= levels)
            {
                if (source)
                    source += sourceBytes;
                continue;
            }
            const uint8_t* pixels = source;
            int32_t bytes = sourceBytes;
            if (!source)
                continue;
            if (conversion == kGLUploadDecode)
            {
                // The decoder's row length is the width rounded up to whole blocks, while GL is
                // given tightly packed rows. For w = 6 and 4-byte texels a decoded row takes 32
                // bytes and a packed one 24.
                const int32_t rowLength = (w + 3) & ~3;
                const int32_t texel = GetTextureFormatBytesPerPixel(chosen);
                const int32_t sliceSource = LevelBytes(format, w, h);
                const size_t sliceOutput = size_t(w) * size_t(h) * size_t(texel);
                const size_t paddedOutput = size_t(rowLength) * size_t((h + 3) & ~3) * size_t(texel);
                for (int32_t slice = 0; slice < d; ++slice)
                {
                    uint8_t* out = temporary + size_t(slice) * sliceOutput;
                    // A slice decodes at the end of its padded space, then its rows close up to the level's width.
                    if (size_t(slice) * sliceOutput + paddedOutput > temporaryBytes)
                        break;
                    // Row 0 is in place already. With w = 6 and 4-byte texels, row 1 moves from
                    // byte 32 to 24 and row 2 from 64 to 48. Source and target overlap, hence
                    // memmove, and going upwards means a row is read before a later move can cover
                    // it. The next slice then starts right behind the packed rows, over the
                    // leftover padding.
                    if (DecodeCompressedImage(format, chosen, w, h, source + size_t(slice) * size_t(sliceSource),
                                              size_t(sliceSource), rowLength, out, temporaryBytes - size_t(slice) * sliceOutput) &&
                        rowLength != w)
                        for (int32_t y = 1; y < h; ++y)
                            std::memmove(out + size_t(y) * size_t(w) * size_t(texel),
                                         out + size_t(y) * size_t(rowLength) * size_t(texel), size_t(w) * size_t(texel));
                }
                pixels = temporary;
                // The size is now that of the packed, decoded level, no longer that of the blocks
                // read from the caller.
                bytes = LevelBytes(chosen, w, h) * d;
            }
            else if (conversion == kGLUploadConvert)
            {
                // The two row sizes differ when the formats have different texel sizes, so source
                // and target advance by their own strides. Rows are taken as tightly packed on
                // both sides.
                const int32_t sourceRow = GetTextureRowBytes(w, format);
                const int32_t destinationRow = GetTextureRowBytes(w, chosen);
                for (int32_t slice = 0; slice < d; ++slice)
                {
                    const uint8_t* from = source + size_t(slice) * size_t(LevelBytes(format, w, h));
                    uint8_t* to = temporary + size_t(slice) * size_t(LevelBytes(chosen, w, h));
                    for (int32_t y = 0; y < h; ++y)
                        ConvertPixelSpan(from + size_t(y) * size_t(sourceRow), format,
                                         to + size_t(y) * size_t(destinationRow), chosen, w);
                }
                pixels = temporary;
                bytes = LevelBytes(chosen, w, h) * d;
            }
            // The face argument is the cube face or array layer; for a volume it is 0 and d
            // carries the slices.
            m_Api.UploadTextureLevel(record->name, dimension, cube || !volume ? face : 0, row, level, w, h, d, bytes,
                                     pixels);
            sent += bytes;
            // Advances by the source size, not by bytes, which after a conversion counts the
            // chosen format.
            source += sourceBytes;
        }
    }
    if (temporary)
        FreeTagged(temporary, kGraphicsDeviceCategory);
    // After a conversion this differs from the size of the data read, so it does not tell how far
    // the caller's buffer was consumed.
    return sent;
}

// A single layer: depth 1 makes the face loop run once. Colour space 1 selects the sRGB row of the
// format; any other value selects the linear one.
void OpenGLDevice::UploadTexture2D(int32_t textureId, const TextureUploadParameters& p, const uint8_t* pixels)
{
    UploadTexture(textureId, kGLTextureKind2D, p.format, pixels, p.width, p.height, 1, p.mipCount, p.uploadFlags,
                  p.colorSpace == 1);
}

void OpenGLDevice::UploadTextureSubImage2D(int32_t textureId, const TextureUploadParameters& p,
                                           const uint8_t* pixels)
{
    // New pixels for the top level of an uploaded 2D texture, in the format
    // it was made with (converted as its first upload was).
    const GLTextureRecord* record = LookupTextureRecord(textureId);
    // The size must fit the recorded top level, because the update is placed at offset 0, 0.
    if (!record || record->name == 0 || !pixels || p.width <= 0 || p.height <= 0 || p.width > record->width ||
        p.height > record->height)
        return;
    int32_t conversion = kGLUploadAsIs;
    const int32_t chosen = ChooseUploadFormat(p.format, conversion);
    // A texture whose blocks were decoded at upload takes no partial update; the call ends without
    // a change.
    if (conversion == kGLUploadDecode)
        return;
    const uint8_t* data = pixels;
    uint8_t* temporary = nullptr;
    if (conversion == kGLUploadConvert)
    {
        // The storage row comes from the record but the byte sizes from p.format, so the caller
        // has to pass the format the texture was uploaded with.
        const int32_t sourceRow = GetTextureRowBytes(p.width, p.format);
        const int32_t destinationRow = GetTextureRowBytes(p.width, chosen);
        temporary = static_cast<uint8_t*>(AllocateTagged(uint32_t(LevelBytes(chosen, p.width, p.height)),
                                                         kGraphicsDeviceCategory, 16, __FILE__, __LINE__));
        if (!temporary)
            return;
        for (int32_t y = 0; y < p.height; ++y)
            ConvertPixelSpan(pixels + size_t(y) * size_t(sourceRow), p.format,
                             temporary + size_t(y) * size_t(destinationRow), chosen, p.width);
        // The copy replaces the caller's pixels for the GL call below and is freed after it;
        // unconverted pixels are passed on directly.
        data = temporary;
    }
    m_Cache.BindTexture(record->name, kGLTextureKind2D, 0, kNoSamplerOverride);
    m_Api.UpdateTextureRegion(record->name, kGLTextureKind2D, record->formatRow, 0, 0, 0, 0, p.width, p.height, 1,
                              LevelBytes(chosen, p.width, p.height), data);
    if (temporary)
        FreeTagged(temporary, kGraphicsDeviceCategory);
}

// Here p.depth is a number of slices that halves with each mip: depth 8 gives 8, 4, 2 and 1
// slices.
void OpenGLDevice::UploadTexture3D(int32_t textureId, const TextureUploadParameters& p, const uint8_t* pixels)
{
    UploadTexture(textureId, kGLTextureKind3D, p.format, pixels, p.width, p.height, p.depth, p.mipCount,
                  p.uploadFlags, p.colorSpace == 1);
}

// Here p.depth is a number of layers, the same at every mip, and each layer brings its own full
// mip chain in the data.
void OpenGLDevice::UploadTexture2DArray(int32_t textureId, const TextureUploadParameters& p, const uint8_t* pixels)
{
    UploadTexture(textureId, kGLTextureKind2DArray, p.format, pixels, p.width, p.height, p.depth, p.mipCount,
                  p.uploadFlags, p.colorSpace == 1);
}

// Faces are square, so the width serves as height too. Depth 1 is passed on, as UploadTexture
// supplies the six faces from the dimension.
void OpenGLDevice::UploadCubemap(int32_t textureId, const uint8_t* pixels, int32_t, int32_t, int32_t width,
                                 int32_t format, int32_t mipCount, uint32_t flags, int32_t colorSpace)
{
    UploadTexture(textureId, kGLTextureKindCube, format, pixels, width, width, 1, mipCount, flags, colorSpace == 1);
}

// Passes the number of cubes as the depth; UploadTexture turns it into faces, so multiplying by 6
// here as well would count them twice.
void OpenGLDevice::UploadCubemapArray(int32_t textureId, const uint8_t* pixels, int32_t, int32_t faceSize,
                                      int32_t cubeCount, int32_t format, int32_t mipCount, int32_t,
                                      int32_t colorSpace)
{
    UploadTexture(textureId, kGLTextureKindCubeArray, format, pixels, faceSize, faceSize, cubeCount, mipCount, 0,
                  colorSpace == 1);
}

void OpenGLDevice::SetTextureParams(int32_t textureId, int32_t dimension, int32_t filter, int32_t wrap,
                                    int32_t anisotropy, float mipBias, bool hasMips, int32_t compareMode)
{
    if (dimension < 2 || dimension > 6)
        return;
    GLTextureRecord* record = GetOrCreateTextureRecord(textureId);
    if (!record)
        return;
    // Settings may arrive before any pixels. The GL texture is then made here, and a later
    // UploadTexture finds the name and keeps it, with the settings already on the texture.
    if (record->name == 0)
    {
        record->name = m_Api.GenTexture();
        record->dimension = dimension;
    }
    m_Cache.BindTexture(record->name, dimension, 0, kNoSamplerOverride);
    // Trilinear filtering needs mips to blend between.
    if (filter == 2 && !hasMips)
        filter = 1;
    // The call takes a dimension and no name, so it changes the texture bound on the active unit
    // and has to follow the bind above.
    m_Api.SetTextureSampling(dimension, filter, wrap, anisotropy, mipBias, hasMips, compareMode, -1);
}

void OpenGLDevice::SetTextureSampler(int32_t textureId, int32_t dimension, int32_t filter, int32_t wrap,
                                     int32_t anisotropy, float mipBias, bool hasMipMaps, int32_t, int32_t)
{
    // A texture's sampler settings say nothing of depth comparison: that
    // belongs to the surface (shadow maps turn it on when they are made).
    // Passing the texture's extra integer on as the compare code turned
    // comparison on for every texture, and a depth texture read through a
    // plain sampler then gave 0.
    SetTextureParams(textureId, dimension, filter, wrap, anisotropy, mipBias, hasMipMaps, kKeepCompareMode);
}

// Points the record at a GL texture made elsewhere. Just the name and the dimension are set; size,
// mip count and format row are not, so methods that go by those fields, such as the partial
// updates and copies, learn nothing about the foreign texture from this call.
void OpenGLDevice::SetExternalTexture(int32_t textureId, GLuint name, int32_t dimension)
{
    GLTextureRecord* record = GetOrCreateTextureRecord(textureId);
    if (!record)
        return;
    record->name = name;
    record->dimension = dimension;
}

void OpenGLDevice::RegisterExternalTexture(int32_t textureId, void* native, int32_t dimension)
{
    // The pointer is not an address but a GL name carried in pointer form, the counterpart of
    // GetNativeTexturePointer.
    SetExternalTexture(textureId, GLuint(reinterpret_cast<uintptr_t>(native)), dimension);
}

void OpenGLDevice::UnregisterExternalTexture(int32_t textureId)
{
    // The GL texture belongs to its maker: only the record goes.
    RemoveTextureRecord(textureId);
}

void OpenGLDevice::SetTextures(int32_t count, const DeviceTextureBinding* bindings)
{
    for (int32_t i = 0; i < count; ++i)
    {
        const DeviceTextureBinding& binding = bindings[i];
        if (const GLTextureRecord* record = LookupTextureRecord(binding.textureId))
        {
            // The barrier note comes before the bind, so that earlier writes to the texture are
            // accounted for when it is sampled.
            NoteBarrierUse(record->writeStamp[0], record->writeStamp[1], kBarrierTextureSampling);
            // The unit comes straight from the binding; the cache ignores one outside 0 to 31.
            m_Cache.BindTexture(record->name, record->dimension, binding.textureUnit, kNoSamplerOverride);
        }
        else
            m_Cache.BindTexture(0, kGLTextureKind2D, binding.textureUnit, kNoSamplerOverride);
    }
}

namespace
{

// Both records present and of one copy class; otherwise logged and refused.
bool CheckCopy(const GLEnumTables& tables, int32_t sourceId, const GLTextureRecord* source, int32_t destinationId,
               const GLTextureRecord* destination)
{
    // Both null tests have to come before the classes are worked out, as those read the records.
    // The ids are passed along just for the messages.
    if (!source)
    {
        LogCopyRefused("the source texture does not exist", sourceId, destinationId);
        return false;
    }
    if (!destination)
    {
        LogCopyRefused("the destination texture does not exist", sourceId, destinationId);
        return false;
    }
    // The classes are taken from the rows the textures are stored in, so after a substitution at
    // upload it is the chosen format that decides, not the one the caller asked for.
    const int32_t sourceClass = CopyClassOfRow(tables.GetFormatRow(source->formatRow), source->formatRow);
    const int32_t destinationClass =
        CopyClassOfRow(tables.GetFormatRow(destination->formatRow), destination->formatRow);
    if (sourceClass != destinationClass)
    {
        char text[200];
        std::snprintf(text, sizeof(text),
                      "CopyTexture: incompatible formats (source format %d of class %d, destination format %d of "
                      "class %d)",
                      source->formatRow, sourceClass, destination->formatRow, destinationClass);
        LogMessage(text, 0, __FILE__, __LINE__, kLogError);
        return false;
    }
    return true;
}

GLTextureCopyPoint CopyPoint(const GLTextureRecord& record, int32_t element, int32_t level, int32_t x, int32_t y)
{
    GLTextureCopyPoint point;
    point.name = record.name;
    point.kind = record.dimension;
    point.level = level;
    point.x = x;
    point.y = y;
    // The element is a slice of a volume but a face or layer of anything else, and GL addresses
    // the two differently. The field not chosen keeps its initial value.
    if (record.dimension == kGLTextureKind3D)
        point.z = element;
    else
        point.layer = element;
    return point;
}

} // namespace

// Copies all levels both textures have. A cube has a recorded depth of 6 and is copied as 6 layers
// of depth 1; a volume of depth 32 as 1 layer of depth 32. The extent is the source's alone, so
// the destination must be at least as large.
void OpenGLDevice::CopyTexture(int32_t source, int32_t destination)
{
    const GLTextureRecord* from = LookupTextureRecord(source);
    const GLTextureRecord* to = LookupTextureRecord(destination);
    if (!CheckCopy(m_Api.GetEnumTables(), source, from, destination, to))
        return;
    const bool volume = from->dimension == kGLTextureKind3D;
    m_Api.CopyTextureLevels(CopyPoint(*from, 0, 0, 0, 0), CopyPoint(*to, 0, 0, 0, 0), volume ? 1 : from->depth,
                            std::min(from->mipCount, to->mipCount), from->width, from->height,
                            volume ? from->depth : 1);
}

// Copies one whole level of one face, layer or slice. The size is that of the source level: a
// 256x128 texture at mip 3 gives 32x16. The destination level is not measured, so the caller has
// to pick one that holds this area; its mip number may differ from the source's.
void OpenGLDevice::CopyTextureMip(int32_t source, int32_t sourceElement, int32_t sourceMip, int32_t destination,
                                  int32_t destinationElement, int32_t destinationMip)
{
    const GLTextureRecord* from = LookupTextureRecord(source);
    const GLTextureRecord* to = LookupTextureRecord(destination);
    if (!CheckCopy(m_Api.GetEnumTables(), source, from, destination, to))
        return;
    m_Api.CopyTextureLevels(CopyPoint(*from, sourceElement, sourceMip, 0, 0),
                            CopyPoint(*to, destinationElement, destinationMip, 0, 0), 1, 1,
                            LevelSize(from->width, sourceMip), LevelSize(from->height, sourceMip), 1);
}

void OpenGLDevice::CopyTextureElement(const TextureElementCopy& copy)
{
    CopyTextureMip(copy.sourceId, copy.sourceElement, copy.sourceMip, copy.destinationId, copy.destinationElement,
                   copy.destinationMip);
}

// Unlike UploadTextureSubImage2D this converts nothing: the data must already be in the format of
// the record's row, with update.dataSize giving its length. The position is compared with the size
// minus the update's width or height, because adding the two could overflow. In a 64 wide texture
// an update 16 wide may start at 48 at most.
void OpenGLDevice::UpdateTextureRegion(const TextureRegionUpdate& update, const uint8_t* data)
{
    const GLTextureRecord* record = LookupTextureRecord(update.textureId);
    // Only a 2D texture's top level, and only inside it.
    if (!record || !record->name || record->dimension != 2 || !data || update.width <= 0 || update.height <= 0 ||
        update.x < 0 || update.y < 0 || update.x > record->width - update.width ||
        update.y > record->height - update.height)
        return;
    m_Api.UpdateTextureRegion(record->name, kGLTextureKind2D, record->formatRow, 0, update.x, update.y, 0,
                              update.width, update.height, 1, int32_t(update.dataSize), data);
}

void OpenGLDevice::CopyTextureRegion(const TextureRegionCopy& copy)
{
    const GLTextureRecord* from = LookupTextureRecord(copy.sourceId);
    const GLTextureRecord* to = LookupTextureRecord(copy.destinationId);
    if (!CheckCopy(m_Api.GetEnumTables(), copy.sourceId, from, copy.destinationId, to))
        return;
    // Tested after CheckCopy, so a missing or incompatible texture is logged even when the area is
    // empty.
    if (copy.width <= 0 || copy.height <= 0)
        return;
    m_Api.CopyTextureLevels(CopyPoint(*from, copy.sourceElement, copy.sourceMip, copy.sourceX, copy.sourceY),
                            CopyPoint(*to, copy.destinationElement, copy.destinationMip, copy.destinationX,
                                      copy.destinationY),
                            1, 1, copy.width, copy.height, 1);
}

// Undoes everything the device keeps for the id: the sparse entry, the cached units, the map
// entry, the GL texture and the record. The record goes last because its name is needed until
// then.
void OpenGLDevice::DeleteTexture(int32_t textureId)
{
    GLTextureRecord* record = LookupTextureRecord(textureId);
    if (!record)
        return;
    ForgetSparseTexture(textureId);
    // Deleting the GL texture unbinds it everywhere; the cache only has to forget it.
    const int32_t units = std::min(kGLTextureUnits, m_Api.GetCaps().textureUnits);
    // GL may hand a deleted name out again. A unit still recorded with the old name would make
    // BindTexture skip the bind of the new texture, leaving the unit without one.
    for (int32_t unit = 0; unit < units; ++unit)
        if (m_Cache.GetUnit(unit).name == record->name)
            m_Cache.ForgetUnit(unit);
    RemoveNativeTexture(textureId);
    m_Api.DeleteTexture(record->name);
    DeleteTagged(record, kGraphicsDeviceCategory);
}

// An id without a record, or a record without a GL texture, is passed over.
void OpenGLDevice::GenerateMips(int32_t textureId)
{
    if (const GLTextureRecord* record = LookupTextureRecord(textureId); record && record->name != 0)
        m_Api.GenerateMipmaps(record->name, record->dimension);
}

GLuint OpenGLDevice::GetNativeTexture(int32_t textureId) const
{
    const GLTextureRecord* record = LookupTextureRecord(textureId);
    // 0, which GL uses for no texture, stands for both an unknown id and a record that has no
    // texture yet.
    return record ? record->name : 0;
}

void* OpenGLDevice::GetNativeTexturePointer(int32_t textureId)
{
    // Carries the GL name in the pointer's value, so an unknown id gives null; the result must not
    // be dereferenced.
    return reinterpret_cast<void*>(uintptr_t(GetNativeTexture(textureId)));
}

void OpenGLDevice::SetBufferName(GLuint buffer, const char* name)
{
    // The length is passed explicitly, without the closing zero.
    if (buffer != 0 && name)
        m_Api.SetObjectLabel(kGLLabelBuffer, buffer, GLsizei(std::strlen(name)), name);
}

void OpenGLDevice::SetTextureName(int32_t textureId, const char* name)
{
    const GLTextureRecord* record = LookupTextureRecord(textureId);
    if (!record || record->name == 0 || !name)
        return;
    // Depth-only textures are not labelled.
    const GLFormatRow& row = m_Api.GetEnumTables().GetFormatRow(record->formatRow);
    // A format with both depth and stencil passes this test and is labelled; depth alone is not.
    if ((row.flags & kGLFormatDepth) && !(row.flags & kGLFormatStencil))
        return;
    m_Api.SetObjectLabel(kGLLabelTexture, record->name, GLsizei(std::strlen(name)), name);
}

// ---- sparse textures ----------------------------------------------------------------------------

const GLSparseTexture* OpenGLDevice::FindSparseTexture(int32_t textureId) const
{
    // The pointer leads into m_Sparse, so it must not be used once the entry has been forgotten.
    const auto found = m_Sparse.find(textureId);
    return found == m_Sparse.end() ? nullptr : &found->second;
}

void OpenGLDevice::ForgetSparseTexture(int32_t textureId)
{
    m_Sparse.erase(textureId);
}

void OpenGLDevice::CreateSparseTexture(int32_t textureId, int32_t width, int32_t height, int32_t format,
                                       int32_t mipCount, int32_t& pageWidth, int32_t& pageHeight)
{
    // A page size of 1 by 1 is what the caller gets on each early return below.
    pageWidth = pageHeight = 1;
    // The old entry goes before anything can fail, so a failed attempt cannot leave tile updates
    // working with the page size of an earlier texture.
    ForgetSparseTexture(textureId);
    GLTextureRecord* record = GetOrCreateTextureRecord(textureId);
    if (!record || width <= 0 || height <= 0 || mipCount <= 0)
        return;
    if (record->name == 0)
        record->name = m_Api.GenTexture();
    // The format is used as given, without the substitution of ordinary uploads, so tile data
    // later goes to GL unconverted.
    const int32_t row = m_Api.GetEnumTables().GetTextureFormatRow(format, false);
    record->dimension = kGLTextureKind2D;
    record->width = width;
    record->height = height;
    record->depth = 1;
    record->mipCount = mipCount;
    record->formatRow = row;
    m_Cache.BindTexture(record->name, kGLTextureKind2D, 0, kNoSamplerOverride);
    GLint pw = 0, ph = 0, levels = 0;
    // On failure the record stays filled in but no entry is stored, and UpdateSparseTextureTile
    // does nothing without one.
    if (!m_Api.CreateSparseTexture(kGLTextureKind2D, row, mipCount, width, height, pw, ph, levels))
        return;
    pageWidth = pw;
    pageHeight = ph;
    m_Sparse[textureId] = GLSparseTexture{textureId, pw, ph, width, height, format, mipCount};
}

// Non-null data commits the tile's page and fills it; null data releases the page and uploads
// nothing. Tiles are counted in pages of the given mip.
void OpenGLDevice::UpdateSparseTextureTile(int32_t textureId, int32_t tileX, int32_t tileY, int32_t mip,
                                           const uint8_t* data)
{
    const GLSparseTexture* entry = FindSparseTexture(textureId);
    const GLTextureRecord* record = LookupTextureRecord(textureId);
    if (!entry || !record || mip < 0)
        return;
    m_Cache.BindTexture(record->name, kGLTextureKind2D, 0, kNoSamplerOverride);
    // From tiles to texels: tile 3 with pages 128 wide starts at x = 384.
    const int32_t x = tileX * entry->pageWidth;
    const int32_t y = tileY * entry->pageHeight;
    // Committing has to precede the upload, since GL drops writes to pages that have no memory
    // behind them.
    if (mip < entry->mipCount)
        m_Api.SetTexturePageCommitment(kGLTextureKind2D, mip, x, y, 0, entry->pageWidth, entry->pageHeight, 1,
                                       data != nullptr);
    if (!data)
        return;
    // A level smaller than a page takes just its own size: with 128 wide pages, a 256 wide texture
    // is 64 wide at mip 2, so 64 columns are sent. The data must be packed to that reduced width.
    const int32_t width = std::min(entry->pageWidth, LevelSize(entry->width, mip));
    const int32_t height = std::min(entry->pageHeight, LevelSize(entry->height, mip));
    m_Api.UpdateTextureRegion(record->name, kGLTextureKind2D, record->formatRow, mip, x, y, 0, width, height, 1,
                              LevelBytes(entry->format, width, height), data);
}

void OpenGLDevice::CreateSparseTexture(int32_t textureId, int32_t width, int32_t height, int32_t format,
                                       int32_t mipCount, int32_t, int32_t* tileWidth, int32_t* tileHeight)
{
    // The locals start at 1 and are written back through whichever pointers are not null; the
    // unnamed argument has no effect.
    int32_t pw = 1, ph = 1;
    CreateSparseTexture(textureId, width, height, format, mipCount, pw, ph);
    if (tileWidth)
        *tileWidth = pw;
    if (tileHeight)
        *tileHeight = ph;
}

// The two unnamed arguments are not used: the size of the update comes from the stored page size,
// not from the caller.
void OpenGLDevice::UpdateSparseTile(int32_t textureId, int32_t tileX, int32_t tileY, int32_t mip,
                                    const uint8_t* data, int32_t, int32_t)
{
    UpdateSparseTextureTile(textureId, tileX, tileY, mip, data);
}
