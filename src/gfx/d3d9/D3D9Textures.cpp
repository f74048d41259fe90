/*
 * Creates, fills, samples and copies the Direct3D 9 textures that the engine knows by integer id.
 * An id leads to a pooled record with the texture pointer, the format its pixels came in and its
 * sampler settings. Uploads pick a format row, unbind the id, then lock each level and convert the
 * rows into it. Binding sends the record's texture and settings to a sampler and remembers the id
 * for that unit, so repeated binds are skipped until the settings change. Copies first compare the
 * two levels, then use locks for managed textures or StretchRect for render targets.
 */
#include "gfx/d3d9/D3D9Textures.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/memory/DynamicArray.h"
#include "core/text/TextUtilities.h"
#include "gfx/d3d/TextureUploadPreparation.h"
#include "gfx/d3d9/D3D9Api.h"
#include "gfx/d3d9/D3D9Caps.h"
#include "gfx/d3d9/D3D9GraphicsDevice.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/DeviceProgram.h"
#include "gfx/device/GraphicsCaps.h"
#include "images/Image.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{

// Category of the scratch buffer that CopyTextureRows lends to the decompression and conversion
// helpers.
constexpr MemoryCategory kTemporaryCategory = MemoryCategory(1);

// The line number comes from the caller, so a message points at the place that failed and not at
// this wrapper.
void Log(const String& text, int line)
{
    LogMessage(text.c_str(), 0, __FILE__, line, 1);
}

// Sampler states, filters and capability bits this file sends or reads.
constexpr uint32_t D3DSAMP_ADDRESSU = 1;
constexpr uint32_t D3DSAMP_ADDRESSV = 2;
constexpr uint32_t D3DSAMP_ADDRESSW = 3;
constexpr uint32_t D3DSAMP_MAGFILTER = 5;
constexpr uint32_t D3DSAMP_MINFILTER = 6;
constexpr uint32_t D3DSAMP_MIPFILTER = 7;
constexpr uint32_t D3DSAMP_MIPMAPLODBIAS = 8;
constexpr uint32_t D3DSAMP_MAXANISOTROPY = 10;
constexpr uint32_t D3DSAMP_SRGBTEXTURE = 11;
constexpr DWORD D3DTEXF_ANISOTROPIC = 3;
// Magnification has an anisotropy bit of its own, which SetTextureSampler tests before it raises
// the mag filter; the min filter depends on supportsAnisotropicFiltering alone.
constexpr DWORD D3DPTFILTERCAPS_MAGFANISOTROPIC = 0x04000000;
// Mip support is reported separately for 2D, cube and volume textures. Where the bit of a type is
// missing, its upload makes just the top level.
constexpr DWORD D3DPTEXTURECAPS_MIPMAP = 0x4000;
constexpr DWORD D3DPTEXTURECAPS_MIPCUBEMAP = 0x10000;
constexpr DWORD D3DPTEXTURECAPS_MIPVOLUMEMAP = 0x8000;

// The table rows (engine format, Direct3D format, memory layout).
constexpr D3D9FormatRow kRows[] = {
    {1, D3DFMT_A8, 1},
    {2, D3DFMT_A4R4G4B4, 2},
    {3, D3DFMT_X8R8G8B8, 14},
    {4, D3DFMT_A8R8G8B8, 14},
    {5, D3DFMT_A8R8G8B8, 14},
    {6, D3DFMT_A32B32G32R32F, 0},
    {7, D3DFMT_R5G6B5, 7},
    {8, D3DFMT_X8R8G8B8, 14},
    {9, D3DFMT_L16, 0},
    {10, D3DFMT_DXT1, 0},
    {11, D3DFMT_DXT3, 0},
    {12, D3DFMT_DXT5, 0},
    {13, D3DFMT_A4R4G4B4, 2},
    {15, D3DFMT_R16F, 0},
    {16, D3DFMT_G16R16F, 0},
    {17, D3DFMT_A16B16G16R16F, 17},
    {18, D3DFMT_R32F, 0},
    {19, D3DFMT_G32R32F, 0},
    {20, D3DFMT_A32B32G32R32F, 0},
    {21, D3DFMT_G8R8_G8B8, 0},
    {26, kD3D9FormatATI1, 0},
    {27, kD3D9FormatATI2, 0},
};
// The general fallback: GetD3D9FormatRow returns it when it is forced, when a format has no row,
// and when the device lacks the alpha-only or BC1 to BC3 formats.
constexpr D3D9FormatRow kRow4 = {4, D3DFMT_A8R8G8B8, 14};
// Alpha alone where A8 is missing: luminance 0 beside the alpha.
constexpr D3D9FormatRow kAlphaLuminanceRow = {1, D3DFMT_A8L8, 0};
// Formats the device never samples in their own form arrive decompressed.
constexpr D3D9FormatRow kRow34 = {34, D3DFMT_A8R8G8B8, 14};
// Formats 35 and 36 share these two rows, so the engine number reads 35 for both;
// TextureFormatHasAlpha picks between them.
constexpr D3D9FormatRow kRow35Opaque = {35, D3DFMT_X8R8G8B8, 14};
constexpr D3D9FormatRow kRow35Alpha = {35, D3DFMT_A8R8G8B8, 14};

// Searches by engine number and not by position, because the numbers have gaps: 14 and 22 to 25
// have no row. Null means no row, which the callers turn into kRow4 or D3DFMT_UNKNOWN.
const D3D9FormatRow* FindRow(TextureFormat format)
{
    for (const D3D9FormatRow& row : kRows)
        if (row.engine == format)
            return &row;
    return nullptr;
}

bool IsDXTFormat(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT3 || format == D3DFMT_DXT5;
}

// These formats store blocks of 4 x 4 pixels, so their rows in memory are block rows and their
// bytes cannot be converted pixel by pixel.
bool IsBlockFormat(D3DFORMAT format)
{
    return IsDXTFormat(format) || format == kD3D9FormatATI1 || format == kD3D9FormatATI2;
}

// Records keep textures as void*, so the way back leads through IUnknown, the interface Release is
// called on. The casts check nothing: a caller that does not know the kind of texture must ask
// GetType before casting further.
IDirect3DBaseTexture9* AsBase(void* texture)
{
    return static_cast<IDirect3DBaseTexture9*>(static_cast<IUnknown*>(texture));
}

// The level description of a 2D, cube or volume texture (a volume level's
// depth in `depth`, 1 for the others); false, logged, for other resources.
bool GetTextureLevelDesc(IDirect3DBaseTexture9* texture, int32_t level, D3DSURFACE_DESC& desc,
                         UINT* depth = nullptr)
{
    const D3DRESOURCETYPE type = texture->GetType();
    HRESULT result = D3DERR_INVALIDCALL;
    // Set before the type is looked at, so that 2D and cube textures leave 1 and the caller can
    // use the depth as a slice count for each type.
    if (depth)
        *depth = 1;
    if (type == D3DRTYPE_TEXTURE)
        result = static_cast<IDirect3DTexture9*>(texture)->GetLevelDesc(UINT(level), &desc);
    else if (type == D3DRTYPE_CUBETEXTURE)
        result = static_cast<IDirect3DCubeTexture9*>(texture)->GetLevelDesc(UINT(level), &desc);
    else if (type == D3DRTYPE_VOLUMETEXTURE)
    {
        D3DVOLUME_DESC volume = {};
        result = static_cast<IDirect3DVolumeTexture9*>(texture)->GetLevelDesc(UINT(level), &volume);
        // Recasts the volume description as a surface description, so that size, format, pool and
        // usage compare the same way for all three types. A volume has no multisampling, hence
        // none and quality 0.
        desc = {volume.format,       volume.type, volume.usage, volume.pool,
                D3DMULTISAMPLE_NONE, 0,           volume.width, volume.height};
        if (depth)
            *depth = volume.depth;
    }
    else
    {
        Log(FormatString("A Direct3D 9 texture of resource type %u has no level description here.", unsigned(type)),
            __LINE__);
        return false;
    }
    return Succeeded(result);
}

// A locked level of a 2D texture or of one cube face.
struct LockedLevel
{
    IDirect3DBaseTexture9* texture = nullptr;
    // Used for cube textures only; the 2D lock takes no face.
    D3DCUBEMAP_FACES face = 0;
    UINT level = 0;
    D3DLOCKED_RECT rect = {};
    // Set by Lock alone; the destructor unlocks only when it is true.
    bool locked = false;

    // Locks the whole level for a null area, otherwise the rectangle, and then rect.bits points at
    // the rectangle's first pixel. The texture must be 2D or cube, since whatever is not a cube is
    // cast to a 2D texture.
    bool Lock(const RECT* area, DWORD flags)
    {
        HRESULT result;
        if (texture->GetType() == D3DRTYPE_CUBETEXTURE)
            result = static_cast<IDirect3DCubeTexture9*>(texture)->LockRect(face, level, &rect, area, flags);
        else
            result = static_cast<IDirect3DTexture9*>(texture)->LockRect(level, &rect, area, flags);
        locked = Succeeded(result);
        if (!locked)
            Log(FormatString("Locking level %u of a Direct3D 9 texture failed (%s).", level, D3D9ErrorText(result)),
                __LINE__);
        return locked;
    }
    // Unlocks on each way out of the scope, so a copy whose second lock fails still gives back the
    // first. The object holds no reference, so the texture must outlive it, and a copied object
    // would unlock the level twice.
    ~LockedLevel()
    {
        if (!locked)
            return;
        if (texture->GetType() == D3DRTYPE_CUBETEXTURE)
            static_cast<IDirect3DCubeTexture9*>(texture)->UnlockRect(face, level);
        else
            static_cast<IDirect3DTexture9*>(texture)->UnlockRect(level);
    }
};

// The rows of one level into locked memory.
void CopyTextureRows(const uint8_t* data, int32_t width, int32_t height, TextureFormat format, const D3D9FormatRow& row,
                     D3DFORMAT d3dFormat, bool mustDecompress, int32_t uploadMode, uint8_t* target, int32_t pitch)
{
    DynamicArray<uint8_t> scratch(kTemporaryCategory);
    const int32_t sourceSize = CalculateImageByteSize(width, height, format);
    if (mustDecompress)
    {
        int32_t rowBytes = 0;
        const uint8_t* pixels =
            DecompressForUpload(width, height, format, data, size_t(sourceSize), uploadMode, scratch, rowBytes);
        // A failure leaves the memory of this level unwritten. The caller is not told: it unlocks
        // the level and goes on with the next one.
        if (!pixels)
        {
            Log("Decompressing a texture level for Direct3D 9 failed.", __LINE__);
            return;
        }
        const ImageRef from(width, height, rowBytes, GetDecompressedUploadFormat(format), const_cast<uint8_t*>(pixels));
        // Layout 0 means the row names no image format for its memory, so the target is described
        // with the decompressed format. Any other layout is the image format the locked bytes
        // have.
        const ImageRef to(width, height, pitch, row.layout ? row.layout : GetDecompressedUploadFormat(format), target);
        to.CopyPixelsFrom(from, 0);
        return;
    }
    // The branches here must test d3dFormat and not row.format: the row still says L16 when
    // ChooseFormat has put L8 or A8R8G8B8 in its place.
    if (format == kTexFormatR16)
    {
        // L16 takes the values, L8 their high bytes, A8R8G8B8 opaque grey.
        for (int32_t y = 0; y < height; ++y)
        {
            const auto* in = reinterpret_cast<const uint16_t*>(data + size_t(y) * size_t(width) * 2);
            uint8_t* out = target + size_t(y) * size_t(pitch);
            for (int32_t x = 0; x < width; ++x)
            {
                uint16_t value;
                // Copying two bytes reads the value without asking that the pixel data be aligned
                // for 16-bit access.
                std::memcpy(&value, in + x, 2);
                if (d3dFormat == D3DFMT_L16)
                    std::memcpy(out + size_t(x) * 2, &value, 2);
                else if (d3dFormat == D3DFMT_L8)
                    out[x] = uint8_t(value >> 8);
                else
                {
                    // Multiplying by 0x010101 repeats the high byte in the three colour channels,
                    // and the OR makes alpha full: the value 0x80FF has the high byte 0x80 and
                    // becomes 0xFF808080.
                    const uint32_t grey = uint32_t(value >> 8) * 0x010101u | 0xff000000u;
                    std::memcpy(out + size_t(x) * 4, &grey, 4);
                }
            }
        }
        return;
    }
    // This must come before the plain copy below, which the row's layout of 0 would otherwise
    // choose, because a pixel grows from one byte to two. Pixel 3 writes its luminance at byte 6
    // and its alpha at byte 7.
    if (d3dFormat == D3DFMT_A8L8 && format == kTexFormatA8)
    {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
            {
                target[size_t(y) * size_t(pitch) + size_t(x) * 2] = 0;
                target[size_t(y) * size_t(pitch) + size_t(x) * 2 + 1] = data[size_t(y) * size_t(width) + size_t(x)];
            }
        return;
    }
    const bool blocks = IsBlockFormat(d3dFormat);
    // Block data, floating-point data and rows without a layout are copied byte for byte; the
    // pixel conversion further down needs an image format for the target.
    if (blocks || row.layout == 0 || IsHalfFloatTextureFormat(format) || IsFloatTextureFormat(format))
    {
        // A block row covers four pixel rows, rounded up: a height of 10 gives (10 + 3) / 4 = 3
        // rows, and a height of 1 still gives one.
        const int32_t rows = blocks ? std::max((height + 3) / 4, 1) : height;
        // Source rows are packed without padding, so the row size follows from the level size: a
        // 16 x 16 DXT1 level has 128 bytes in 4 block rows, 32 bytes each.
        const size_t sourceRow = size_t(sourceSize) / size_t(std::max(rows, 1));
        // The smaller of the two keeps the copy within a row on both sides. The driver's pitch may
        // be larger than the packed row, and then the padding stays unwritten.
        const size_t copied = std::min(sourceRow, size_t(pitch));
        for (int32_t y = 0; y < rows; ++y)
        {
            const uint8_t* in = data + size_t(y) * sourceRow;
            uint8_t* out = target + size_t(y) * size_t(pitch);
            // ATI2 holds the two channel halves of a block in the opposite order to BC5, so a
            // plain copy would exchange red and green when sampled.
            if (format == kTexFormatBC5 && d3dFormat == kD3D9FormatATI2)
                SwapBC5BlockHalves(in, out, copied);
            else
                std::memcpy(out, in, copied);
        }
        return;
    }
    const ImageRef from(width, height, GetTextureRowBytes(width, format), format, const_cast<uint8_t*>(data));
    const ImageRef to(width, height, pitch, row.layout, target);
    int32_t rowBytes = 0;
    // The direct pixel copy runs only when the route through RGBA32 returns false.
    if (!ConvertViaRGBA32(to, from, 0, format, uploadMode, width, height, scratch, rowBytes))
        to.CopyPixelsFrom(from, 0);
}

// The format a texture of the row is made in, with the L16 substitute.
D3DFORMAT ChooseFormat(TextureFormat format, const D3D9FormatRow& row)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    // Only R16 is replaced here; the other fallbacks are already in the row. The result can differ
    // from row.format, so both creating and filling the texture must use the result.
    if (format == kTexFormatR16 && !D3D9Flag(caps, kD3D9HasL16Textures))
        return D3D9Flag(caps, kD3D9HasL8Textures) ? D3DFMT_L8 : D3DFMT_A8R8G8B8;
    return row.format;
}

// The id's texture to upload into: the one it has, or a new managed one
// (logged and null when Direct3D refuses).
D3D9NativeTexture* TakeUploadTexture(D3D9GraphicsDevice& owner, IDirect3DDevice9& device, int32_t textureId,
                                     bool cube, int32_t width, int32_t height, int32_t levels, D3DFORMAT format)
{
    // Size, level count and format matter only for a new texture. One that the id already has is
    // returned as it is, without a comparison.
    D3D9NativeTexture* record = owner.GetD3D9NativeTexture(textureId);
    if (record && record->texture)
        return record;
    void* texture = nullptr;
    // Managed textures can be locked level by level and survive a device reset, because the
    // runtime keeps a system memory copy. A cube takes its edge from the width; the height goes
    // unused.
    const HRESULT result =
        cube ? device.CreateCubeTexture(UINT(width), UINT(levels), 0, format, D3DPOOL_MANAGED, &texture, nullptr)
             : device.CreateTexture(UINT(width), UINT(height), UINT(levels), 0, format, D3DPOOL_MANAGED, &texture,
                                    nullptr);
    if (!Succeeded(result))
    {
        Log(FormatString("Creating Direct3D 9 %s %d (%d x %d, %d levels, format %u) failed (%s).",
                         cube ? "cube texture" : "texture", textureId, width, height, levels, unsigned(format),
                         D3D9ErrorText(result)),
            __LINE__);
        return nullptr;
    }
    record = owner.RegisterD3D9NativeTexture(textureId, texture);
    // Without a record nobody owns the new texture, so its one reference is given back here. The
    // null result tells the upload to stop.
    if (!record)
        static_cast<IUnknown*>(texture)->Release();
    return record;
}

} // namespace

// Maps each sixth of the cube data to a Direct3D face. The faces are numbered +X, -X, +Y, -Y, +Z,
// -Z, and the data is taken in that same order.
const D3DCUBEMAP_FACES kD3D9CubeFaceOrder[6] = {0, 1, 2, 3, 4, 5};

// The record pool.

struct D3D9NativeTexturePool::Page
{
    // The records sit inside the page and pages are never moved, so a record pointer stays valid
    // for the device's id table until the record is freed or the pool destroyed.
    D3D9NativeTexture records[kRecordsPerPage];
    // The free list, by index: next[i] names the free record after i and has meaning only while
    // record i is free itself.
    int32_t next[kRecordsPerPage];
    // Head of the free list. It may be used as an index only while freeCount is above 0; in a page
    // that is full it can hold kRecordsPerPage, one past the end.
    int32_t firstFree = 0;
    int32_t freeCount = kRecordsPerPage;
    Page* nextPage = nullptr;

    // Finds the owner of a record by its address, so records need no pointer back to their page.
    bool Holds(const D3D9NativeTexture* record) const
    {
        return record >= records && record < records + kRecordsPerPage;
    }
};

// The link is read before its page goes away. Pages are built by placement new in tagged memory,
// so the destructor is called by hand and the memory returned under the category it was taken
// from.
D3D9NativeTexturePool::~D3D9NativeTexturePool()
{
    for (Page* page = m_First; page;)
    {
        Page* next = page->nextPage;
        page->~Page();
        FreeTagged(page, kGraphicsDeviceCategory);
        page = next;
    }
}

D3D9NativeTexturePool::Page* D3D9NativeTexturePool::NewPage()
{
    void* memory = AllocateTagged(sizeof(Page), kGraphicsDeviceCategory, 16, __FILE__, __LINE__);
    if (!memory)
        return nullptr;
    Page* page = new (memory) Page();
    // Links each record to the one after it, 0 to 1, 1 to 2 and so on. The last link is
    // kRecordsPerPage, which is never used as an index because freeCount reaches 0 first.
    for (int32_t i = 0; i < kRecordsPerPage; ++i)
        page->next[i] = i + 1;
    // New pages go to the end of the list, so a search from the front meets the older pages first.
    if (!m_First)
        m_First = page;
    else
    {
        Page* last = m_First;
        while (last->nextPage)
            last = last->nextPage;
        last->nextPage = page;
    }
    return page;
}

// Tries the page used last, then the first page with room, and only then adds one; null when the
// memory for it is refused. A new page gives out record 0, then 1; if record 0 is freed now, it is
// the next one given out.
D3D9NativeTexture* D3D9NativeTexturePool::Allocate()
{
    Page* page = m_Current && m_Current->freeCount > 0 ? m_Current : nullptr;
    for (Page* p = m_First; !page && p; p = p->nextPage)
        if (p->freeCount > 0)
            page = p;
    if (!page && !(page = NewPage()))
        return nullptr;
    // Remembered so that the next Allocate or Free can find its page without walking the list.
    m_Current = page;
    const int32_t index = page->firstFree;
    page->firstFree = page->next[index];
    --page->freeCount;
    // A reused record still holds the texture pointer, format and sampler settings of its former
    // id, so it is reset before it is handed out.
    D3D9NativeTexture* record = &page->records[index];
    *record = D3D9NativeTexture();
    return record;
}

// Puts the record at the front of its page's free list. Null and pointers outside the pool are
// ignored. A record must be freed only once, since a second time would enter its index in the list
// twice. The texture is not released here; DeleteTexture does so beforehand.
void D3D9NativeTexturePool::Free(D3D9NativeTexture* record)
{
    if (!record)
        return;
    Page* page = m_Current && m_Current->Holds(record) ? m_Current : nullptr;
    for (Page* p = m_First; !page && p; p = p->nextPage)
        if (p->Holds(record))
            page = p;
    if (!page)
        return;
    const int32_t index = int32_t(record - page->records);
    page->next[index] = page->firstFree;
    page->firstFree = index;
    ++page->freeCount;
}

// Empty pages count too, because Free never gives a page back.
int32_t D3D9NativeTexturePool::GetPageCount() const
{
    int32_t count = 0;
    for (const Page* page = m_First; page; page = page->nextPage)
        ++count;
    return count;
}

// Worked out from the free counts of the pages, so there is no separate counter to keep in step.
int32_t D3D9NativeTexturePool::GetLiveCount() const
{
    int32_t live = 0;
    for (const Page* page = m_First; page; page = page->nextPage)
        live += kRecordsPerPage - page->freeCount;
    return live;
}

// Format rows and helpers.

const D3D9FormatRow& GetD3D9FormatRow(TextureFormat format, bool forceRow4)
{
    // UploadTexture2DLevels asks for this with each upload mode other than the plain one, whatever
    // the format is.
    if (forceRow4)
        return kRow4;
    GraphicsCaps& caps = GetGraphicsCaps();
    // Alpha-only textures fall back in two steps: to A8L8 with two bytes per pixel if the device
    // has it, otherwise to the four-byte row.
    if (format == kTexFormatA8 && !D3D9Flag(caps, kD3D9HasA8Textures))
        return D3D9Flag(caps, kD3D9HasA8L8Textures) ? kAlphaLuminanceRow : kRow4;
    // The range test comes first, so the support array is read only for BC1 to BC3.
    if (format >= kTexFormatBC1 && format <= kTexFormatBC3 && !caps.textureFormatSupported[format])
        return kRow4;
    // Formats 34 to 36 are not in kRows and must be caught before the search, which would give
    // them row 4 and lose the choice of an opaque format.
    if (format == kTexFormatCompressed34)
        return kRow34;
    if (format == kTexFormatCompressed35 || format == kTexFormatCompressed36)
        return TextureFormatHasAlpha(format) ? kRow35Alpha : kRow35Opaque;
    const D3D9FormatRow* row = FindRow(format);
    // The result refers to a constant and is never null, so callers may hold on to it.
    return row ? *row : kRow4;
}

// A bare table lookup without the capability fallbacks of GetD3D9FormatRow. It can therefore name
// a format the device lacks, and it gives D3DFMT_UNKNOWN for 34 to 36.
D3DFORMAT GetD3D9TextureFormat(TextureFormat format)
{
    const D3D9FormatRow* row = FindRow(format);
    return row ? row->format : D3DFMT_UNKNOWN;
}

// Counts the levels from the top whose sides are both at least 4 pixels, one whole block. For 64 x
// 16 with 7 levels these are 64 x 16, 32 x 8 and 16 x 4; 8 x 2 ends the count at 3. The result is
// at least 1, even for a 2 x 2 texture or a count of 0.
int32_t ClampBlockMipCount(int32_t width, int32_t height, int32_t mipCount)
{
    int32_t levels = 0;
    while (levels < mipCount && (width >> levels) >= 4 && (height >> levels) >= 4)
        ++levels;
    return std::max(levels, 1);
}

// Exchanges the 8-byte halves of each 16-byte block. The block is put together in a local buffer
// first, so source and destination may be the same memory. A tail shorter than a block is not
// written: of 40 bytes, 32 are swapped and 8 left out.
void SwapBC5BlockHalves(const uint8_t* source, uint8_t* destination, size_t bytes)
{
    for (size_t offset = 0; offset + 16 <= bytes; offset += 16)
    {
        uint8_t block[16];
        std::memcpy(block, source + offset + 8, 8);
        std::memcpy(block + 8, source + offset, 8);
        std::memcpy(destination + offset, block, 16);
    }
}

// Here `rows` counts pixel rows, while a line of a DXT level holds four of them: 10 rows give y =
// 0, 4 and 8, three lines. The caller must have both levels locked and of the same size and
// format.
void CopyLockedRows(const void* source, int32_t sourcePitch, void* destination, int32_t destinationPitch,
                    int32_t rows, D3DFORMAT format)
{
    const int32_t step = IsDXTFormat(format) ? 4 : 1;
    // For equal sizes the smaller pitch still covers a full row of pixels, and using it keeps the
    // copy within a row on both sides when the pitches differ.
    const size_t bytes = size_t(std::min(sourcePitch, destinationPitch));
    for (int32_t y = 0, line = 0; y < rows; y += step, ++line)
        std::memcpy(static_cast<uint8_t*>(destination) + size_t(line) * size_t(destinationPitch),
                    static_cast<const uint8_t*>(source) + size_t(line) * size_t(sourcePitch), bytes);
}

// The engine's numbers are not Direct3D's: clamp is 1 here and 3 there, while mirror is 2 in both.
// A number outside 0 to 3 gives clamp.
DWORD GetD3D9AddressMode(int32_t wrap)
{
    // Repeat, clamp, mirror, mirror once.
    static const DWORD kTable[4] = {1, 3, 2, 5};
    return wrap >= 0 && wrap < 4 ? kTable[wrap] : 3;
}

// The filter within one level, for both shrinking and enlarging. SetTextureSampler may afterwards
// replace it with the anisotropic one.
DWORD GetD3D9Filter(int32_t filter)
{
    // Point, then linear for bilinear and trilinear.
    static const DWORD kTable[3] = {D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_LINEAR};
    return filter >= 0 && filter < 3 ? kTable[filter] : D3DTEXF_POINT;
}

// The filter between levels. Bilinear (1) and trilinear (2) differ only here: 1 takes the nearest
// level and 2 blends two levels.
DWORD GetD3D9MipFilter(int32_t filter)
{
    static const DWORD kTable[3] = {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_LINEAR};
    return filter >= 0 && filter < 3 ? kTable[filter] : D3DTEXF_POINT;
}

// Records.

D3D9NativeTexture* D3D9GraphicsDevice::GetD3D9NativeTexture(int32_t textureId) const
{
    // The cast relies on the id table holding the record pointers that RegisterD3D9NativeTexture
    // puts there.
    return static_cast<D3D9NativeTexture*>(FindNativeTexture(textureId));
}

// Makes a record on first use; for a known id it replaces just the pointer and keeps the format
// and sampler settings. It neither releases the former texture nor adds a reference to the new
// one, so the counts are up to the caller. On null the caller still owns the texture.
D3D9NativeTexture* D3D9GraphicsDevice::RegisterD3D9NativeTexture(int32_t textureId, void* texture)
{
    D3D9NativeTexture* record = GetD3D9NativeTexture(textureId);
    if (!record)
    {
        record = m_TexturePool.Allocate();
        if (!record)
            return nullptr;
        RegisterNativeTexture(textureId, record);
    }
    record->texture = texture;
    return record;
}

// Drops the record but not the texture's reference, which suits external textures. For the
// device's own textures DeleteTexture releases the reference first.
void D3D9GraphicsDevice::ForgetNativeTexture(int32_t textureId)
{
    D3D9NativeTexture* record = GetD3D9NativeTexture(textureId);
    if (!record)
        return;
    m_TexturePool.Free(record);
    UnregisterNativeTexture(textureId);
}

void D3D9GraphicsDevice::SetD3D9NativeTexture(int32_t textureId, void* texture)
{
    RegisterD3D9NativeTexture(textureId, texture);
}

// Null has two meanings: the id has no record, or its record has no texture.
void* D3D9GraphicsDevice::GetD3D9TextureForId(int32_t textureId) const
{
    const D3D9NativeTexture* record = GetD3D9NativeTexture(textureId);
    return record ? record->texture : nullptr;
}

// No reference is taken here and none is released on unregistering, so whoever passes the texture
// in must keep it alive while it is registered.
void D3D9GraphicsDevice::RegisterExternalTexture(int32_t textureId, void* native, int32_t)
{
    SetD3D9NativeTexture(textureId, native);
}

// Unbinding comes first, while the id still leads to its record. Unlike DeleteTexture, this leaves
// the texture itself alone.
void D3D9GraphicsDevice::UnregisterExternalTexture(int32_t textureId)
{
    UnbindTextureEverywhere(textureId);
    ForgetNativeTexture(textureId);
}

void* D3D9GraphicsDevice::GetNativeTexturePointer(int32_t textureId)
{
    return GetD3D9TextureForId(textureId);
}

// The id is unbound before the release, so that no sampler is left with a texture that is going
// away. The pointer is cleared before the record returns to the pool. A second call for the same
// id finds no record and does nothing.
void D3D9GraphicsDevice::DeleteTexture(int32_t textureId)
{
    D3D9NativeTexture* record = GetD3D9NativeTexture(textureId);
    if (!record)
        return;
    UnbindTextureEverywhere(textureId);
    if (record->texture)
        static_cast<IUnknown*>(record->texture)->Release();
    record->texture = nullptr;
    ForgetNativeTexture(textureId);
}

// Uploads.

void D3D9GraphicsDevice::UploadTexture2D(int32_t textureId, const TextureUploadParameters& p, const uint8_t* pixels)
{
    // The pixels must hold the levels one after another, largest first and without gaps. The
    // upload flags serve as the upload mode, which decides whether row 4 is forced.
    UploadTexture2DLevels(textureId, kTexDim2D, pixels, p.width, p.height, p.format, p.mipCount,
                          int32_t(p.uploadFlags), p.colorSpace);
}

void D3D9GraphicsDevice::UploadTexture2DLevels(int32_t textureId, int32_t dimension, const uint8_t* data, int32_t width,
                                               int32_t height, TextureFormat format, int32_t mipCount,
                                               int32_t uploadMode, int32_t)
{
    if (dimension != kTexDim2D)
    {
        Log(FormatString("A 2D texture upload for Direct3D 9 came with dimension %d; it is ignored.", dimension),
            __LINE__);
        return;
    }
    IDirect3DDevice9* device = GetD3D9Device();
    if (!device || !data || width <= 0 || height <= 0)
        return;
    bool rawBlocks = false, mustDecompress = false;
    DecideTextureDecompression(format, uploadMode, rawBlocks, mustDecompress);
    const TextureFormat sourceFormat = format;
    // Two formats are in use from here on: the source format describes the incoming bytes and how
    // far to step through them, the upload format picks the Direct3D format. They differ only when
    // the data must be decompressed.
    const TextureFormat uploadFormat = mustDecompress ? GetDecompressedUploadFormat(format) : format;
    const D3D9FormatRow& row = GetD3D9FormatRow(uploadFormat, uploadMode != kTextureUploadPlain);
    const D3DFORMAT d3dFormat = ChooseFormat(uploadFormat, row);
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Without mip support just the top level is made, however many the data holds. A count of 0 is
    // taken as 1.
    int32_t levels = (caps.direct3D9.deviceCaps.textureCaps & D3DPTEXTURECAPS_MIPMAP) ? std::max(mipCount, 1) : 1;
    if (d3dFormat == kD3D9FormatATI1 || d3dFormat == kD3D9FormatATI2)
        levels = ClampBlockMipCount(width, height, levels);

    UnbindTextureEverywhere(textureId);
    D3D9NativeTexture* record = TakeUploadTexture(*this, *device, textureId, false, width, height, levels, d3dFormat);
    if (!record)
        return;
    // Records the format of the incoming data, not that of the Direct3D texture, because region
    // updates later read their pixels in this format.
    record->format = sourceFormat;
    auto* texture = static_cast<IDirect3DTexture9*>(AsBase(record->texture));
    const uint8_t* source = data;
    for (int32_t level = 0; level < levels; ++level)
    {
        D3DLOCKED_RECT locked = {};
        const HRESULT result = texture->LockRect(UINT(level), &locked, nullptr, 0);
        // Levels written before a failed lock keep their new pixels; nothing is rolled back.
        if (!Succeeded(result))
        {
            Log(FormatString("Locking level %d of Direct3D 9 texture %d failed (%s).", level, textureId,
                             D3D9ErrorText(result)),
                __LINE__);
            return;
        }
        CopyTextureRows(source, width, height, sourceFormat, row, d3dFormat, mustDecompress, uploadMode,
                        static_cast<uint8_t*>(locked.bits), locked.pitch);
        texture->UnlockRect(UINT(level));
        // The step uses the size of the level just read, so it must come before the sides are
        // halved. Each side stops at 1: 8 x 2 is followed by 4 x 1, 2 x 1 and 1 x 1.
        source += CalculateImageByteSize(width, height, sourceFormat);
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
    }
}

// The cube version of UploadTexture2DLevels. It starts from the plain mode, never forces row 4,
// and takes mip support from the cube bit. The data holds six faces, each with its own mip chain
// from the largest level down.
void D3D9GraphicsDevice::UploadCubemap(int32_t textureId, const uint8_t* pixels, int32_t, int32_t faceBytes,
                                       int32_t edge, int32_t format, int32_t mipCount, uint32_t, int32_t)
{
    IDirect3DDevice9* device = GetD3D9Device();
    if (!device || !pixels || edge <= 0)
        return;
    int32_t uploadMode = kTextureUploadPlain;
    bool rawBlocks = false, mustDecompress = false;
    DecideTextureDecompression(format, uploadMode, rawBlocks, mustDecompress);
    const TextureFormat uploadFormat = mustDecompress ? GetDecompressedUploadFormat(format) : format;
    const D3D9FormatRow& row = GetD3D9FormatRow(uploadFormat, false);
    const D3DFORMAT d3dFormat = ChooseFormat(uploadFormat, row);
    const GraphicsCaps& caps = GetGraphicsCaps();
    int32_t levels = (caps.direct3D9.deviceCaps.textureCaps & D3DPTEXTURECAPS_MIPCUBEMAP) ? std::max(mipCount, 1) : 1;
    if (d3dFormat == kD3D9FormatATI1 || d3dFormat == kD3D9FormatATI2)
        levels = ClampBlockMipCount(edge, edge, levels);

    UnbindTextureEverywhere(textureId);
    D3D9NativeTexture* record = TakeUploadTexture(*this, *device, textureId, true, edge, edge, levels, d3dFormat);
    if (!record)
        return;
    record->format = format;
    auto* cube = static_cast<IDirect3DCubeTexture9*>(AsBase(record->texture));
    for (int32_t f = 0; f < 6; ++f)
    {
        const D3DCUBEMAP_FACES face = kD3D9CubeFaceOrder[f];
        // Each face starts at a multiple of faceBytes and not where the last one ended, so the
        // faces stay in place when fewer levels are uploaded than the data holds. With faceBytes
        // of 1000, face 2 starts at byte 2000.
        const uint8_t* source = pixels + size_t(f) * size_t(faceBytes);
        int32_t side = edge;
        for (int32_t level = 0; level < levels; ++level)
        {
            D3DLOCKED_RECT locked = {};
            const HRESULT result = cube->LockRect(face, UINT(level), &locked, nullptr, 0);
            if (!Succeeded(result))
            {
                Log(FormatString("Locking level %d of face %u of Direct3D 9 cube texture %d failed (%s).", level,
                                 unsigned(face), textureId, D3D9ErrorText(result)),
                    __LINE__);
                return;
            }
            CopyTextureRows(source, side, side, format, row, d3dFormat, mustDecompress, uploadMode,
                            static_cast<uint8_t*>(locked.bits), locked.pitch);
            cube->UnlockRect(face, UINT(level));
            source += CalculateImageByteSize(side, side, format);
            side = std::max(side / 2, 1);
        }
    }
}

// Creates the volume itself, since TakeUploadTexture makes only 2D and cube textures. The data
// runs level by level, and slice by slice within a level; it goes to CopyTextureRows without a
// decompression step.
void D3D9GraphicsDevice::UploadTexture3D(int32_t textureId, const TextureUploadParameters& p, const uint8_t* pixels)
{
    IDirect3DDevice9* device = GetD3D9Device();
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (!device || !pixels || !caps.supports3DTextures || p.width <= 0 || p.height <= 0 || p.depth <= 0)
        return;
    const TextureFormat format = p.format;
    const D3D9FormatRow& row = GetD3D9FormatRow(format, false);
    const D3DFORMAT d3dFormat = ChooseFormat(format, row);
    const int32_t levels =
        (caps.direct3D9.deviceCaps.textureCaps & D3DPTEXTURECAPS_MIPVOLUMEMAP) ? std::max(p.mipCount, 1) : 1;
    UnbindTextureEverywhere(textureId);
    D3D9NativeTexture* record = GetD3D9NativeTexture(textureId);
    // As with the other uploads, a texture the id already has is filled again and the creation
    // sizes are not used.
    if (!record || !record->texture)
    {
        void* texture = nullptr;
        const HRESULT result = device->CreateVolumeTexture(UINT(p.width), UINT(p.height), UINT(p.depth),
                                                           UINT(levels), 0, d3dFormat, D3DPOOL_MANAGED, &texture,
                                                           nullptr);
        if (!Succeeded(result))
        {
            Log(FormatString("Creating Direct3D 9 volume texture %d (%d x %d x %d, %d levels, format %u) failed (%s).",
                             textureId, p.width, p.height, p.depth, levels, unsigned(d3dFormat),
                             D3D9ErrorText(result)),
                __LINE__);
            return;
        }
        record = RegisterD3D9NativeTexture(textureId, texture);
        if (!record)
        {
            static_cast<IUnknown*>(texture)->Release();
            return;
        }
    }
    record->format = format;
    auto* volume = static_cast<IDirect3DVolumeTexture9*>(AsBase(record->texture));
    int32_t width = p.width, height = p.height, depth = p.depth;
    const uint8_t* source = pixels;
    for (int32_t level = 0; level < levels; ++level)
    {
        D3DLOCKED_BOX locked = {};
        const HRESULT result = volume->LockBox(UINT(level), &locked, nullptr, 0);
        if (!Succeeded(result))
        {
            Log(FormatString("Locking level %d of Direct3D 9 volume texture %d failed (%s).", level, textureId,
                             D3D9ErrorText(result)),
                __LINE__);
            return;
        }
        const int32_t sliceBytes = CalculateImageByteSize(width, height, format);
        // The slices in locked memory are slicePitch apart, which need not equal the height times
        // rowPitch, so each is addressed on its own and filled like a 2D level.
        for (int32_t slice = 0; slice < depth; ++slice)
            CopyTextureRows(source + size_t(slice) * size_t(sliceBytes), width, height, format, row, d3dFormat, false,
                            kTextureUploadPlain,
                            static_cast<uint8_t*>(locked.bits) + size_t(slice) * size_t(locked.slicePitch),
                            locked.rowPitch);
        volume->UnlockBox(UINT(level));
        // Steps over all slices of the level before the depth is halved with the sides. A 4 x 4 x
        // 4 level with four bytes per pixel takes 4 x 64 = 256 bytes, the 2 x 2 x 2 level after it
        // 2 x 16 = 32.
        source += size_t(sliceBytes) * size_t(depth);
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
        depth = std::max(depth / 2, 1);
    }
}

// Rewrites a rectangle of level 0 of a 2D texture; the smaller levels keep their old pixels.
// Cubes, volumes, unknown ids and empty rectangles are passed over without a message. The data
// must be packed rows in the record's format.
void D3D9GraphicsDevice::UpdateTextureRegion(const TextureRegionUpdate& update, const uint8_t* data)
{
    IDirect3DDevice9* device = GetD3D9Device();
    const D3D9NativeTexture* record = GetD3D9NativeTexture(update.textureId);
    if (!device || !record || !record->texture || !data || update.width <= 0 || update.height <= 0 ||
        AsBase(record->texture)->GetType() != D3DRTYPE_TEXTURE)
        return;
    // A stored format of 0 means none was recorded, and the pixels are then read as R8G8B8A8. The
    // size check below and the row conversion both depend on this choice.
    const TextureFormat format = record->format ? record->format : kTexFormatR8G8B8A8;
    const D3D9FormatRow& row = GetD3D9FormatRow(format, false);
    D3DSURFACE_DESC desc = {};
    auto* texture = static_cast<IDirect3DTexture9*>(AsBase(record->texture));
    // The texture is asked for its real format, since the record does not show a substitute such
    // as L8 for R16. CopyTextureRows needs the real one to write pixels of the right size.
    texture->GetLevelDesc(0, &desc);
    // The rectangle must lie in the level: an update comes from scripts.
    if (update.x < 0 || update.y < 0 || int64_t(update.x) + update.width > int64_t(desc.width) ||
        int64_t(update.y) + update.height > int64_t(desc.height) ||
        update.dataSize < uint32_t(CalculateImageByteSize(update.width, update.height, format)))
    {
        Log(FormatString("A Direct3D 9 texture update of %d x %d at %d, %d does not fit texture %d.", update.width,
                         update.height, update.x, update.y, update.textureId),
            __LINE__);
        return;
    }
    D3DLOCKED_RECT locked = {};
    // These sums cannot overflow: the check above was done in 64 bits and has bounded them by the
    // size of the level.
    const RECT rect = {update.x, update.y, update.x + update.width, update.y + update.height};
    const HRESULT result = texture->LockRect(0, &locked, &rect, 0);
    if (!Succeeded(result))
    {
        Log(FormatString("Locking Direct3D 9 texture %d for an update failed (%s).", update.textureId,
                         D3D9ErrorText(result)),
            __LINE__);
        return;
    }
    // The locked pointer is the rectangle's first pixel, so the rectangle is filled like a small
    // level that has the texture's pitch.
    CopyTextureRows(data, update.width, update.height, format, row, desc.format, false, kTextureUploadPlain,
                    static_cast<uint8_t*>(locked.bits), locked.pitch);
    texture->UnlockRect(0);
}

// Replaces the top left p.width x p.height pixels of level 0 through a region update at 0, 0. The
// byte count it passes on is calculated from the size and not measured, so the caller must supply
// that many bytes.
void D3D9GraphicsDevice::UploadTextureSubImage2D(int32_t textureId, const TextureUploadParameters& p,
                                                 const uint8_t* pixels)
{
    const D3D9NativeTexture* record = GetD3D9NativeTexture(textureId);
    if (!record || !record->texture || !pixels || p.width <= 0 || p.height <= 0)
        return;
    // The region update converts from the format of the upload only.
    const TextureFormat format = record->format ? record->format : kTexFormatR8G8B8A8;
    if (p.format != format)
    {
        Log(FormatString("New pixels of format %d cannot replace Direct3D 9 texture %d of format %d.", p.format,
                         textureId, format),
            __LINE__);
        return;
    }
    UpdateTextureRegion(TextureRegionUpdate{textureId, 0, 0, p.width, p.height,
                                            uint32_t(CalculateImageByteSize(p.width, p.height, format))},
                        pixels);
}

// Sampling.

void D3D9GraphicsDevice::ForgetTextureBindings(int32_t textureId)
{
    // Pixel and vertex units share this array, so one pass covers both. Only the memory of the
    // binds changes, with -1 for nothing remembered; the device keeps its texture until
    // SetProgramTextures applies the id again.
    for (intptr_t& bound : m_State.textures)
        if (bound == textureId)
            bound = -1;
}

// Stores the settings in the record without touching the device; ApplyTextureToSampler sends them
// later. An id without a record is ignored, so the texture must be registered before its settings
// can be kept.
void D3D9GraphicsDevice::SetTextureSampler(int32_t textureId, int32_t dimension, int32_t filter, int32_t wrap,
                                           int32_t anisotropy, float mipBias, bool hasMipMaps, int32_t colorSpace,
                                           int32_t)
{
    D3D9NativeTexture* record = GetD3D9NativeTexture(textureId);
    if (!record)
        return;
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Kept at 1 or more because std::clamp needs a lower bound that does not exceed the upper one.
    const int32_t maxAnisotropy = std::max(caps.maxAnisotropy, 1);
    // Volume textures, and devices without the feature, get 1. Otherwise the request is limited:
    // 16 on a device whose maximum is 8 gives 8, and 0 gives 1.
    const int32_t anisotropyUsed =
        caps.supportsAnisotropicFiltering && dimension != kTexDim3D ? std::clamp(anisotropy, 1, maxAnisotropy) : 1;
    record->address = GetD3D9AddressMode(wrap);
    // Trilinear filtering needs levels to blend. Without them it becomes bilinear, which has the
    // same linear min and mag filters but takes a single level.
    if (!hasMipMaps && filter == 2)
        filter = 1;
    record->minFilter = record->magFilter = GetD3D9Filter(filter);
    record->mipFilter = GetD3D9MipFilter(filter);
    // Anisotropy overrides the min filter even when point filtering was asked for; the mip filter
    // stays as chosen above.
    if (anisotropyUsed > 1)
    {
        record->minFilter = D3DTEXF_ANISOTROPIC;
        if (caps.direct3D9.deviceCaps.textureFilterCaps & D3DPTFILTERCAPS_MAGFANISOTROPIC)
            record->magFilter = D3DTEXF_ANISOTROPIC;
    }
    record->maxAnisotropy = DWORD(anisotropyUsed);
    record->lodBias = mipBias;
    record->srgbRead = colorSpace == 1 ? 1 : 0;
    // The next bind of the id sends the new settings.
    ForgetTextureBindings(textureId);
}

// Sends the texture with all its settings, because Direct3D keeps sampler states per sampler while
// the engine keeps them per texture. The result tells SetProgramTextures whether the id may be
// remembered for the unit.
bool D3D9GraphicsDevice::ApplyTextureToSampler(int32_t unit, bool vertex, int32_t textureId)
{
    IDirect3DDevice9* device = GetD3D9Device();
    if (!device)
        return false;
    // Vertex samplers have a number range of their own: vertex unit 2 is D3DVERTEXTEXTURESAMPLER0
    // + 2, not sampler 2.
    const DWORD sampler = vertex ? D3DVERTEXTEXTURESAMPLER0 + DWORD(unit) : DWORD(unit);
    const D3D9NativeTexture* record = GetD3D9NativeTexture(textureId);
    // Clearing the sampler keeps the draw from reading the texture that an earlier bind left
    // there.
    if (!record)
    {
        device->SetTexture(sampler, nullptr);
        return false;
    }
    device->SetTexture(sampler, record->texture);
    device->SetSamplerState(sampler, D3DSAMP_ADDRESSU, record->address);
    device->SetSamplerState(sampler, D3DSAMP_ADDRESSV, record->address);
    device->SetSamplerState(sampler, D3DSAMP_ADDRESSW, record->address);
    device->SetSamplerState(sampler, D3DSAMP_MINFILTER, record->minFilter);
    device->SetSamplerState(sampler, D3DSAMP_MAGFILTER, record->magFilter);
    device->SetSamplerState(sampler, D3DSAMP_MIPFILTER, record->mipFilter);
    device->SetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, record->maxAnisotropy);
    device->SetSamplerState(sampler, D3DSAMP_SRGBTEXTURE, record->srgbRead);
    if (!vertex && GetGraphicsCaps().supportsMipBias)
    {
        // The state is passed as a DWORD but read by Direct3D as the bits of a float. A bias of
        // 0.5 must arrive as 0x3F000000; a conversion by value would send 0.
        DWORD bias;
        std::memcpy(&bias, &record->lodBias, sizeof(bias));
        device->SetSamplerState(sampler, D3DSAMP_MIPMAPLODBIAS, bias);
    }
    return true;
}

// Kind 1 is the vertex program and kind 2 the pixel program; any other kind does nothing. Bindings
// with a unit out of range are skipped, as are those whose unit already has the id.
void D3D9GraphicsDevice::SetProgramTextures(int32_t programKind, int32_t count, const DeviceTextureBinding* bindings)
{
    const bool vertex = programKind == 1;
    if ((programKind != 1 && programKind != 2) || !bindings)
        return;
    const int32_t units = vertex ? kD3D9VertexSamplerCount : kD3D9PixelSamplerCount;
    // One array serves both kinds, pixel units first, so vertex unit 1 is entry
    // kD3D9PixelSamplerCount + 1.
    intptr_t* remembered = m_State.textures + (vertex ? kD3D9PixelSamplerCount : 0);
    for (int32_t i = 0; i < count; ++i)
    {
        const DeviceTextureBinding& binding = bindings[i];
        if (binding.textureUnit < 0 || binding.textureUnit >= units ||
            remembered[binding.textureUnit] == binding.textureId)
            continue;
        // A failed bind is stored as -1 and not as the id; otherwise the next call would skip the
        // unit even after the texture had been registered.
        if (ApplyTextureToSampler(binding.textureUnit, vertex, binding.textureId))
            remembered[binding.textureUnit] = binding.textureId;
        else
            remembered[binding.textureUnit] = -1;
    }
}

// Copies.

bool D3D9GraphicsDevice::CompareTextureLevels(int32_t sourceId, int32_t sourceMip, int32_t destinationId,
                                              int32_t destinationMip)
{
    void* source = GetD3D9TextureForId(sourceId);
    void* destination = GetD3D9TextureForId(destinationId);
    if (!source || !destination)
    {
        Log(FormatString("A Direct3D 9 texture copy from %d to %d is missing a texture.", sourceId, destinationId),
            __LINE__);
        return false;
    }
    D3DSURFACE_DESC from = {}, to = {};
    // The depth of volume levels is not compared here; CopyTextureElement limits itself to the
    // slices both have.
    if (!GetTextureLevelDesc(AsBase(source), sourceMip, from) ||
        !GetTextureLevelDesc(AsBase(destination), destinationMip, to))
        return false;
    // The checks go on after the first mismatch, so that one refused copy logs each difference.
    bool same = true;
    if (from.width != to.width || from.height != to.height)
    {
        Log(FormatString("A Direct3D 9 texture copy between %u x %u and %u x %u levels is refused.", from.width,
                         from.height, to.width, to.height),
            __LINE__);
        same = false;
    }
    if (from.format != to.format)
    {
        Log(FormatString("A Direct3D 9 texture copy between formats %u and %u is refused.", unsigned(from.format),
                         unsigned(to.format)),
            __LINE__);
        same = false;
    }
    if (from.pool != to.pool)
    {
        Log(FormatString("A Direct3D 9 texture copy between pools %u and %u is refused.", from.pool, to.pool),
            __LINE__);
        same = false;
    }
    if (from.usage != to.usage)
    {
        Log(FormatString("A Direct3D 9 texture copy between usages %u and %u is refused.", from.usage, to.usage),
            __LINE__);
        same = false;
    }
    // True promises that both ids have textures and both levels exist, so the copy functions fetch
    // them again without null checks, and that one description holds for the size, format, pool
    // and usage of both.
    return same;
}

void D3D9GraphicsDevice::CopyTexture(int32_t sourceId, int32_t destinationId)
{
    if (!CompareTextureLevels(sourceId, 0, destinationId, 0))
        return;
    IDirect3DBaseTexture9* source = AsBase(GetD3D9TextureForId(sourceId));
    IDirect3DBaseTexture9* destination = AsBase(GetD3D9TextureForId(destinationId));
    const D3DRESOURCETYPE type = source->GetType();
    // Comparing level 0 says nothing about the resource type or the level count, and the loop
    // below walks both textures with one count. With equal top sizes and equal counts, the lower
    // levels match in size too.
    if (type != destination->GetType() || (type != D3DRTYPE_TEXTURE && type != D3DRTYPE_CUBETEXTURE) ||
        source->GetLevelCount() != destination->GetLevelCount())
    {
        Log("A Direct3D 9 texture copy needs two 2D or two cube textures with the same levels.", __LINE__);
        return;
    }
    D3DSURFACE_DESC desc = {};
    GetTextureLevelDesc(source, 0, desc);
    const int32_t levels = int32_t(source->GetLevelCount());
    if (desc.pool == D3DPOOL_MANAGED)
    {
        const int32_t faces = type == D3DRTYPE_CUBETEXTURE ? 6 : 1;
        for (int32_t face = 0; face < faces; ++face)
        {
            // The description is that of level 0, so the row count is halved along with the
            // levels: 10, 5, 2, 1.
            int32_t rows = int32_t(desc.height);
            for (int32_t level = 0; level < levels; ++level)
            {
                // Both locks last for one pass of the loop, so a level is unlocked before the next
                // is locked. If the second lock fails, the first is undone on return.
                LockedLevel from{source, D3DCUBEMAP_FACES(face), UINT(level)};
                LockedLevel to{destination, D3DCUBEMAP_FACES(face), UINT(level)};
                if (!from.Lock(nullptr, D3DLOCK_READONLY) || !to.Lock(nullptr, 0))
                    return;
                CopyLockedRows(from.rect.bits, from.rect.pitch, to.rect.bits, to.rect.pitch, rows, desc.format);
                rows = std::max(rows / 2, 1);
            }
        }
        return;
    }
    // A render target in the default pool cannot be locked, so the device copies from surface to
    // surface. This path handles 2D textures and their top level only.
    if (desc.pool == D3DPOOL_DEFAULT && (desc.usage & D3DUSAGE_RENDERTARGET) && !(desc.usage & D3DUSAGE_DEPTHSTENCIL) &&
        type == D3DRTYPE_TEXTURE)
    {
        IDirect3DSurface9* from = nullptr;
        IDirect3DSurface9* to = nullptr;
        static_cast<IDirect3DTexture9*>(source)->GetSurfaceLevel(0, &from);
        static_cast<IDirect3DTexture9*>(destination)->GetSurfaceLevel(0, &to);
        IDirect3DDevice9* device = GetD3D9Device();
        // The sizes are equal, so no filter is needed. A missing surface or device is turned into
        // an error code and so reaches the same log message.
        const HRESULT result =
            from && to && device ? device->StretchRect(from, nullptr, to, nullptr, D3DTEXF_NONE) : D3DERR_INVALIDCALL;
        if (!Succeeded(result))
            Log(FormatString("Copying a Direct3D 9 render texture failed (%s).", D3D9ErrorText(result)), __LINE__);
        // GetSurfaceLevel adds a reference to the surface, which must be given back after a failed
        // copy as well, or the texture would never be freed.
        if (from)
            from->Release();
        if (to)
            to->Release();
        return;
    }
    Log("A Direct3D 9 texture copy between these pools and usages is not done.", __LINE__);
}

// Copies one mip level of one element: a cube face, the level of a 2D texture, or all shared
// slices of a volume level. Only managed textures are copied; the default pool is passed over
// without a message, and other pools are logged.
void D3D9GraphicsDevice::CopyTextureElement(const TextureElementCopy& copy)
{
    if (!CompareTextureLevels(copy.sourceId, copy.sourceMip, copy.destinationId, copy.destinationMip))
        return;
    IDirect3DBaseTexture9* source = AsBase(GetD3D9TextureForId(copy.sourceId));
    IDirect3DBaseTexture9* destination = AsBase(GetD3D9TextureForId(copy.destinationId));
    D3DSURFACE_DESC desc = {};
    UINT sourceDepth = 1;
    GetTextureLevelDesc(source, copy.sourceMip, desc, &sourceDepth);
    if (desc.pool == D3DPOOL_DEFAULT)
        return;
    if (desc.pool != D3DPOOL_MANAGED)
    {
        Log("A Direct3D 9 texture element copy between these pools is not done.", __LINE__);
        return;
    }
    const bool sourceVolume = source->GetType() == D3DRTYPE_VOLUMETEXTURE;
    // Volumes lock boxes while the others lock rectangles, so a mixed pair has no common path. A
    // 2D texture and a cube face may be paired, since LockedLevel picks the right lock for each.
    if (sourceVolume != (destination->GetType() == D3DRTYPE_VOLUMETEXTURE))
    {
        Log("A Direct3D 9 texture element copy between a volume and another texture is not done.", __LINE__);
        return;
    }
    if (sourceVolume)
    {
        // The whole level, slice by slice; the slices both levels have.
        D3DSURFACE_DESC ignored = {};
        UINT destinationDepth = 1;
        GetTextureLevelDesc(destination, copy.destinationMip, ignored, &destinationDepth);
        auto* from = static_cast<IDirect3DVolumeTexture9*>(source);
        auto* to = static_cast<IDirect3DVolumeTexture9*>(destination);
        D3DLOCKED_BOX read = {}, written = {};
        HRESULT result = from->LockBox(UINT(copy.sourceMip), &read, nullptr, D3DLOCK_READONLY);
        if (!Succeeded(result))
        {
            Log(FormatString("Locking level %d of a Direct3D 9 volume texture failed (%s).", copy.sourceMip,
                             D3D9ErrorText(result)),
                __LINE__);
            return;
        }
        result = to->LockBox(UINT(copy.destinationMip), &written, nullptr, 0);
        if (!Succeeded(result))
        {
            Log(FormatString("Locking level %d of a Direct3D 9 volume texture failed (%s).",
                             copy.destinationMip, D3D9ErrorText(result)),
                __LINE__);
            // The volume path has no guard object like LockedLevel, so each exit after the first
            // lock must unlock by hand.
            from->UnlockBox(UINT(copy.sourceMip));
            return;
        }
        for (UINT slice = 0; slice < std::min(sourceDepth, destinationDepth); ++slice)
            CopyLockedRows(static_cast<const uint8_t*>(read.bits) + size_t(slice) * size_t(read.slicePitch),
                           read.rowPitch,
                           static_cast<uint8_t*>(written.bits) + size_t(slice) * size_t(written.slicePitch),
                           written.rowPitch, int32_t(desc.height), desc.format);
        to->UnlockBox(UINT(copy.destinationMip));
        from->UnlockBox(UINT(copy.sourceMip));
        return;
    }
    // The element is the cube face, and a negative one counts as face 0. For a 2D texture it has
    // no effect.
    LockedLevel from{source, D3DCUBEMAP_FACES(std::max(copy.sourceElement, 0)), UINT(copy.sourceMip)};
    LockedLevel to{destination, D3DCUBEMAP_FACES(std::max(copy.destinationElement, 0)), UINT(copy.destinationMip)};
    if (!from.Lock(nullptr, D3DLOCK_READONLY) || !to.Lock(nullptr, 0))
        return;
    CopyLockedRows(from.rect.bits, from.rect.pitch, to.rect.bits, to.rect.pitch, int32_t(desc.height), desc.format);
}

// Compares the two levels only, without copying; the rectangles, resource types and pools are
// looked at in CopyTextureRegionContents. A refusal is logged.
bool D3D9GraphicsDevice::CheckTextureCopy(const TextureRegionCopy& copy)
{
    return CompareTextureLevels(copy.sourceId, copy.sourceMip, copy.destinationId, copy.destinationMip);
}

// Checks the levels, then the resource types, then the rectangles, and picks the path by pool
// last. False means a check refused the copy or a lock or the device failed, and each such case is
// logged.
bool D3D9GraphicsDevice::CopyTextureRegionContents(const TextureRegionCopy& copy)
{
    if (!CheckTextureCopy(copy))
        return false;
    IDirect3DBaseTexture9* source = AsBase(GetD3D9TextureForId(copy.sourceId));
    IDirect3DBaseTexture9* destination = AsBase(GetD3D9TextureForId(copy.destinationId));
    if (source->GetType() == D3DRTYPE_VOLUMETEXTURE || destination->GetType() == D3DRTYPE_VOLUMETEXTURE)
    {
        Log("A Direct3D 9 region copy of a volume texture is not done.", __LINE__);
        return false;
    }
    D3DSURFACE_DESC desc = {};
    GetTextureLevelDesc(source, copy.sourceMip, desc);
    // Both rectangles must lie in their levels (which have the same size).
    const auto inside = [&desc](int32_t x, int32_t y, int32_t width, int32_t height) {
        // The sums are made in 64 bits, because in 32 bits an x of 2147483647 plus a width of 1
        // would overflow instead of failing the test.
        return x >= 0 && y >= 0 && width > 0 && height > 0 && int64_t(x) + width <= int64_t(desc.width) &&
               int64_t(y) + height <= int64_t(desc.height);
    };
    if (!inside(copy.sourceX, copy.sourceY, copy.width, copy.height) ||
        !inside(copy.destinationX, copy.destinationY, copy.width, copy.height))
    {
        Log(FormatString("A Direct3D 9 region copy of %d x %d does not fit the %u x %u levels.", copy.width,
                         copy.height, desc.width, desc.height),
            __LINE__);
        return false;
    }
    // Right and bottom are exclusive: x = 8 with a width of 4 gives left 8 and right 12.
    const RECT from = {copy.sourceX, copy.sourceY, copy.sourceX + copy.width, copy.sourceY + copy.height};
    const RECT to = {copy.destinationX, copy.destinationY, copy.destinationX + copy.width,
                     copy.destinationY + copy.height};
    if (desc.pool == D3DPOOL_MANAGED)
    {
        // Block formats copy whole blocks: the corners must sit on them.
        const bool blocks = IsBlockFormat(desc.format);
        // The OR gathers the low bits of all four coordinates for a single test: 8, 4, 0 and 6
        // give 14, and 14 & 3 is 2, so the copy is refused. Only the start is tested; a width or
        // height that ends inside a block is rounded up below.
        if (blocks && ((from.left | from.top | to.left | to.top) & 3))
        {
            Log("A Direct3D 9 region copy of a block format must start on a block.", __LINE__);
            return false;
        }
        LockedLevel source_{source, D3DCUBEMAP_FACES(std::max(copy.sourceElement, 0)), UINT(copy.sourceMip)};
        LockedLevel destination_{destination, D3DCUBEMAP_FACES(std::max(copy.destinationElement, 0)),
                                 UINT(copy.destinationMip)};
        if (!source_.Lock(&from, D3DLOCK_READONLY) || !destination_.Lock(&to, 0))
            return false;
        // The locked pointers start at the rectangles; each row copies the
        // rectangle's bytes.
        const int32_t rows = blocks ? (copy.height + 3) / 4 : copy.height;
        // CopyLockedRows would not do here: it copies by pitch and would overwrite pixels to the
        // right of the rectangle.
        int32_t rowBytes = 0;
        // DXT1 and ATI1 take 8 bytes per block and the other block formats 16. A width of 10 is 3
        // blocks, so 24 bytes in DXT1 and 48 in DXT5.
        if (blocks)
            rowBytes = ((copy.width + 3) / 4) * (desc.format == D3DFMT_DXT1 || desc.format == kD3D9FormatATI1 ? 8 : 16);
        else
            rowBytes = copy.width * (GetD3D9FormatBits(desc.format) / 8);
        for (int32_t y = 0; y < rows; ++y)
            std::memcpy(static_cast<uint8_t*>(destination_.rect.bits) + size_t(y) * size_t(destination_.rect.pitch),
                        static_cast<const uint8_t*>(source_.rect.bits) + size_t(y) * size_t(source_.rect.pitch),
                        size_t(rowBytes));
        return true;
    }
    // Both types are tested because the surfaces are fetched through casts to 2D textures. Unlike
    // CopyTexture, this path takes the chosen mip levels and rectangles.
    if (desc.pool == D3DPOOL_DEFAULT && (desc.usage & D3DUSAGE_RENDERTARGET) &&
        source->GetType() == D3DRTYPE_TEXTURE && destination->GetType() == D3DRTYPE_TEXTURE)
    {
        IDirect3DSurface9* fromSurface = nullptr;
        IDirect3DSurface9* toSurface = nullptr;
        static_cast<IDirect3DTexture9*>(source)->GetSurfaceLevel(UINT(copy.sourceMip), &fromSurface);
        static_cast<IDirect3DTexture9*>(destination)->GetSurfaceLevel(UINT(copy.destinationMip), &toSurface);
        IDirect3DDevice9* device = GetD3D9Device();
        const HRESULT result = fromSurface && toSurface && device
                                   ? device->StretchRect(fromSurface, &from, toSurface, &to, D3DTEXF_NONE)
                                   : D3DERR_INVALIDCALL;
        if (fromSurface)
            fromSurface->Release();
        if (toSurface)
            toSurface->Release();
        if (!Succeeded(result))
            Log(FormatString("A Direct3D 9 region copy between render textures failed (%s).", D3D9ErrorText(result)),
                __LINE__);
        return Succeeded(result);
    }
    Log("A Direct3D 9 region copy between these pools and usages is not done.", __LINE__);
    return false;
}

void D3D9GraphicsDevice::CopyTextureRegion(const TextureRegionCopy& copy)
{
    // The result is dropped, so a refused or failed copy shows only in the log; callers that need
    // the outcome use CopyTextureRegionContents.
    CopyTextureRegionContents(copy);
}
