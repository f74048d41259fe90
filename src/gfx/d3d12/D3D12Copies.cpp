// Copies, resolves and read-backs of the Direct3D 12 device: texture copies
// between formats of one typeless family, the resolve of one surface into
// another, and render-target pixels read back through a read-back buffer.
// Rectangles from the engine start at the bottom of the target.
#include "gfx/d3d12/D3D12GraphicsDevice.h"

#include "core/log/LogMessage.h"
#include "gfx/d3d/D3DCapsTables.h"
#include "gfx/d3d/DxgiReadback.h"
#include "gfx/d3d12/D3D12Buffers.h"
#include "gfx/d3d12/D3D12CommandContext.h"
#include "gfx/d3d12/D3D12Fence.h"
#include "gfx/d3d12/D3D12Globals.h"
#include "gfx/d3d12/D3D12RenderSurfaces.h"
#include "gfx/d3d12/D3D12Textures.h"
#include "gfx/d3d12/D3D12Upload.h"
#include "gfx/device/DeviceDrawRecords.h"

#include <algorithm>
#include <cstring>

namespace
{

// Must stay a power of two, because ReadTargetRows rounds the buffer size up with a bit mask built
// from it.
constexpr uint32_t kReadbackAlignment = 256;

// The footprint format a texture's rows are read in.
DXGI_FORMAT ReadFormat(DXGI_FORMAT format)
{
    // Typeless formats have no interpretation of their own, so each gets a concrete one here. The
    // sRGB formats map to their plain UNORM twin, which hands the stored bytes over without
    // decoding them. A format not listed comes back unchanged, and the callers decide whether they
    // support it.
    switch (format)
    {
    case DXGI_FORMAT_R8G8B8A8_TYPELESS:
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
        return DXGI_FORMAT_R8G8B8A8_UNORM;
    case DXGI_FORMAT_B8G8R8A8_TYPELESS:
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
        return DXGI_FORMAT_B8G8R8A8_UNORM;
    case DXGI_FORMAT_R16G16B16A16_TYPELESS:
        return DXGI_FORMAT_R16G16B16A16_FLOAT;
    case DXGI_FORMAT_R32G32B32A32_TYPELESS:
        return DXGI_FORMAT_R32G32B32A32_FLOAT;
    default:
        return format;
    }
}

// Both ids known and their formats of one family; logged otherwise.
bool CheckCopy(const D3D12TextureRecord* source, const D3D12TextureRecord* destination, int32_t sourceId,
               int32_t destinationId, D3D12_RESOURCE_DESC& sourceDesc, D3D12_RESOURCE_DESC& destinationDesc)
{
    if (!source || !source->resource || !destination || !destination->resource)
    {
        LogFormat("Direct3D 12: a texture copy from %d to %d misses its %s\n", sourceId, destinationId,
                  !source || !source->resource ? "source" : "destination");
        return false;
    }
    // The two descriptions are filled only once both resources are known to exist, so a caller may
    // use them only after a true result.
    source->resource->GetDesc(&sourceDesc);
    destination->resource->GetDesc(&destinationDesc);
    // Direct3D 12 copies bits between formats of one typeless group without converting them.
    // Comparing families instead of exact formats lets an R8G8B8A8_UNORM texture go into an
    // R8G8B8A8_UNORM_SRGB one, while R8G8B8A8 into R16G16B16A16 is refused.
    const uint32_t from = GetDxgiTypelessFamily(uint32_t(sourceDesc.Format));
    const uint32_t to = GetDxgiTypelessFamily(uint32_t(destinationDesc.Format));
    if (from != to)
    {
        LogFormat("Direct3D 12: a texture of format family %u cannot be copied into one of family %u\n", from, to);
        return false;
    }
    return true;
}

// Size of one dimension at a mip level, never below 1: 256 at mip 3 gives 32, 5 at mip 1 gives 2,
// and 4 at mip 5 gives 1. The clamp keeps the shift count defined for a negative or huge mip.
uint64_t MipSize(uint64_t size, int32_t mip)
{
    return std::max<uint64_t>(1, size >> std::clamp(mip, 0, 31));
}

} // namespace

// Copies all subresources at once. CheckCopy compares only the format families, while CopyResource
// also needs equal dimensions, mip counts and array sizes, so the caller has to bring a matching
// pair.
void D3D12GraphicsDevice::CopyTexture(int32_t sourceId, int32_t destinationId)
{
    const D3D12TextureRecord* source = m_Textures->Find(sourceId);
    const D3D12TextureRecord* destination = m_Textures->Find(destinationId);
    D3D12_RESOURCE_DESC from;
    D3D12_RESOURCE_DESC to;
    if (!CheckCopy(source, destination, sourceId, destinationId, from, to))
        return;
    D3D12CommandContext& context = m_Core->GetContext();
    // Both transitions have to be requested before the copy is recorded, since the copy expects
    // its two resources in exactly these states.
    context.SetResourceState(destination->resource, D3D12_RESOURCE_STATE_COPY_DEST);
    context.SetResourceState(source->resource, D3D12_RESOURCE_STATE_COPY_SOURCE);
    context.GetCommandList()->CopyResource(destination->resource, source->resource);
}

// Expressed as a region copy, so that the subresource arithmetic and the checks live in one place.
// The offsets and the height stay zero from the initialiser and are not read for a whole copy.
void D3D12GraphicsDevice::CopyTextureElement(const TextureElementCopy& copy)
{
    TextureRegionCopy region = {};
    region.sourceId = copy.sourceId;
    region.sourceElement = copy.sourceElement;
    region.sourceMip = copy.sourceMip;
    region.sourceMipCount = copy.sourceMipCount;
    region.destinationId = copy.destinationId;
    region.destinationElement = copy.destinationElement;
    region.destinationMip = copy.destinationMip;
    region.destinationMipCount = copy.destinationMipCount;
    // The whole subresource.
    region.width = -1;
    CopyTextureRegion(region);
}

// Copies one subresource, or a rectangle of it, into another texture. A negative width asks for
// the whole subresource and skips the rectangle checks; a width of 0 does not count as whole and
// is rejected as an invalid region.
void D3D12GraphicsDevice::CopyTextureRegion(const TextureRegionCopy& copy)
{
    const D3D12TextureRecord* source = m_Textures->Find(copy.sourceId);
    const D3D12TextureRecord* destination = m_Textures->Find(copy.destinationId);
    D3D12_RESOURCE_DESC from;
    D3D12_RESOURCE_DESC to;
    if (!CheckCopy(source, destination, copy.sourceId, copy.destinationId, from, to))
        return;
    D3D12_TEXTURE_COPY_LOCATION target = {};
    target.pResource = destination->resource;
    target.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    // Subresources are numbered mip by mip within each array element, so the mip count passed in
    // must be the texture's real one. With 5 mips, element 2 at mip 1 is 1 + 2 * 5 = 11.
    target.SubresourceIndex = UINT(copy.destinationMip + copy.destinationElement * copy.destinationMipCount);
    D3D12_TEXTURE_COPY_LOCATION origin = {};
    origin.pResource = source->resource;
    origin.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    origin.SubresourceIndex = UINT(copy.sourceMip + copy.sourceElement * copy.sourceMipCount);
    const bool whole = copy.width < 0;
    D3D12_BOX box = {};
    if (!whole)
    {
        // A box outside the source level would read outside its subresource.
        const uint64_t width = MipSize(from.Width, copy.sourceMip);
        const uint64_t height = MipSize(from.Height, copy.sourceMip);
        // The signs are tested first, because a negative value cast to 64 bits would turn into a
        // huge one. The sums are then made in 64 bits, where two positive 32-bit values cannot
        // overflow. A 64-wide region at x 200 of a 256-wide level ends at 264 and is refused.
        if (copy.sourceX < 0 || copy.sourceY < 0 || copy.width <= 0 || copy.height <= 0 ||
            uint64_t(copy.sourceX) + uint64_t(copy.width) > width ||
            uint64_t(copy.sourceY) + uint64_t(copy.height) > height || copy.destinationX < 0 || copy.destinationY < 0)
        {
            LogFormat("Direct3D 12: the copy region %d,%d %dx%d lies outside texture %d\n", copy.sourceX, copy.sourceY,
                      copy.width, copy.height, copy.sourceId);
            return;
        }
        // Right, bottom and back are exclusive, so a depth range of 0 to 1 selects the single
        // layer of a 2D texture.
        box = {UINT(copy.sourceX), UINT(copy.sourceY), 0, UINT(copy.sourceX + copy.width),
               UINT(copy.sourceY + copy.height), 1};
    }
    D3D12CommandContext& context = m_Core->GetContext();
    context.SetResourceState(destination->resource, D3D12_RESOURCE_STATE_COPY_DEST);
    context.SetResourceState(source->resource, D3D12_RESOURCE_STATE_COPY_SOURCE);
    // A null box means the full source subresource. The destination offset is forced to zero with
    // it, since a full-size subresource fits only at the origin.
    context.GetCommandList()->CopyTextureRegion(&target, whole ? 0 : UINT(copy.destinationX),
                                                whole ? 0 : UINT(copy.destinationY), 0, &origin,
                                                whole ? nullptr : &box);
}

// Copies the surface's description and no pixels: this method touches no command list. For the
// pixels of a multisampled surface see ResolveColorSurface.
void D3D12GraphicsDevice::ResolveSurface(RenderSurface* destination, RenderSurface* source)
{
    // The device layer's record copy: every field, the per-mip views into
    // the destination's own array.
    if (!destination || !source || destination == source)
        return;
    *static_cast<D3D12RenderSurface*>(destination) = *static_cast<const D3D12RenderSurface*>(source);
}

void D3D12GraphicsDevice::ResolveColorSurface(RenderSurface* sourceSurface, RenderSurface* destinationSurface)
{
    auto* source = static_cast<D3D12RenderSurface*>(sourceSurface);
    auto* destination = static_cast<D3D12RenderSurface*>(destinationSurface);
    // The tests run in order and the first mismatch names the problem. The null tests have to come
    // first, because the later ones read through both pointers.
    const char* problem = nullptr;
    if (!source || !destination || !source->views.resource || !destination->views.resource)
        problem = "a surface without its resource";
    else if (source->dimension != destination->dimension)
        problem = "surfaces of two dimensions";
    else if (source->format != destination->format)
        problem = "surfaces of two formats";
    else if (source->width != destination->width || source->height != destination->height)
        problem = "surfaces of two sizes";
    if (problem)
    {
        LogFormat("Direct3D 12: cannot resolve %s\n", problem);
        return;
    }
    D3D12CommandContext& context = m_Core->GetContext();
    // ResolveSubresource needs a multisampled source, so two single-sampled surfaces are copied
    // instead. CopyResource brings over the whole mip chain, which is why this path returns
    // without generating mips.
    if (source->samples < 2 && destination->samples < 2)
    {
        context.SetResourceState(source->views.resource, D3D12_RESOURCE_STATE_COPY_SOURCE);
        context.SetResourceState(destination->views.resource, D3D12_RESOURCE_STATE_COPY_DEST);
        context.GetCommandList()->CopyResource(destination->views.resource, source->views.resource);
        return;
    }
    context.SetResourceState(source->views.resource, D3D12_RESOURCE_STATE_RESOLVE_SOURCE);
    context.SetResourceState(destination->views.resource, D3D12_RESOURCE_STATE_RESOLVE_DEST);
    // A resolve needs a concrete format even where the resource is typeless. Choosing the sRGB one
    // makes the samples get averaged as linear light and not as encoded values, which would shift
    // the colour of edges.
    const bool srgb = (source->flags & kD3D12SurfaceSrgb) != 0;
    const D3DRenderTextureFormats& formats = GetD3DRenderTextureFormats(source->format);
    context.GetCommandList()->ResolveSubresource(destination->views.resource, 0, source->views.resource, 0,
                                                 DXGI_FORMAT(srgb ? formats.srgb : formats.linear));
    // Only the first level was resolved; the others follow from it.
    if ((destination->flags & kD3D12SurfaceMipmapped) && (destination->flags & kD3D12SurfaceAutoMips))
        GenerateMipsForFace(*destination, 0);
}

// The source is the depth buffer currently requested in the binding state, not the first argument,
// which is ignored. The right depth target must therefore be bound before the call.
void D3D12GraphicsDevice::CopyDepthToTexture(RenderSurface*, RenderSurface* depthSurface)
{
    const D3D12SurfaceViews* bound = m_Binding.Requested().targets.depth;
    auto* destination = static_cast<D3D12RenderSurface*>(depthSurface);
    ID3D12Resource* from = bound ? bound->resource : nullptr;
    ID3D12Resource* to = destination ? destination->views.resource : nullptr;
    const char* problem = nullptr;
    D3D12_RESOURCE_DESC source = {}, target = {};
    if (!from || !to)
        problem = "no bound depth buffer or no depth surface to copy into";
    else if (from == to)
        problem = "a depth surface into itself";
    else
    {
        // CopyResource does no scaling, conversion or resolve, so size, format and sample count
        // must all be equal. Unlike the texture copies, this compares exact formats and not
        // families.
        from->GetDesc(&source);
        to->GetDesc(&target);
        if (source.Width != target.Width || source.Height != target.Height || source.Format != target.Format ||
            source.SampleDesc.Count != target.SampleDesc.Count)
            problem = "depth surfaces of two sizes or formats";
    }
    if (problem)
    {
        LogFormat("Direct3D 12: cannot copy %s\n", problem);
        return;
    }
    D3D12CommandContext& context = m_Core->GetContext();
    context.SetResourceState(from, D3D12_RESOURCE_STATE_COPY_SOURCE);
    context.SetResourceState(to, D3D12_RESOURCE_STATE_COPY_DEST);
    context.GetCommandList()->CopyResource(to, from);
}

// Reads a rectangle of the first bound colour target into rows, whose lines are pitch bytes apart
// with the topmost line of the picture first. The steps are an optional resolve, a copy into a
// read-back buffer, a wait for the GPU and a copy out of the mapped memory. It stalls the
// processor until the GPU is done. The contents of rows count only when the result is true.
bool D3D12GraphicsDevice::ReadTargetRows(int32_t x, int32_t y, int32_t width, int32_t height, bool checkBounds,
                                         std::vector<uint8_t>& rows, uint32_t& pitch, DXGI_FORMAT& format)
{
    const RenderTargetSet& targets = m_Binding.Requested().targets;
    const D3D12SurfaceViews* target = targets.colorCount > 0 ? targets.colors[0] : nullptr;
    if (!target || !target->resource || width <= 0 || height <= 0)
        return false;
    ID3D12Resource* resource = target->resource;
    D3D12_RESOURCE_DESC desc;
    resource->GetDesc(&desc);
    if (desc.Dimension != D3D12_RESOURCE_DIMENSION_TEXTURE2D)
        return false;
    // checkBounds decides only whether a bad rectangle is logged. Both tests are the same and both
    // return false, so a rectangle that leaves the target is never read.
    if (checkBounds && (x < 0 || y < 0 || uint64_t(x) + uint64_t(width) > desc.Width ||
                        uint64_t(y) + uint64_t(height) > uint64_t(desc.Height)))
    {
        LogFormat("Direct3D 12: the read-back region %d,%d %dx%d lies outside the %llux%u target\n", x, y, width,
                  height, static_cast<unsigned long long>(desc.Width), desc.Height);
        return false;
    }
    if (!checkBounds && (x < 0 || y < 0 || uint64_t(x) + uint64_t(width) > desc.Width ||
                         uint64_t(y) + uint64_t(height) > uint64_t(desc.Height)))
        return false;
    format = ReadFormat(desc.Format);
    const int32_t targetHeight = int32_t(desc.Height);
    D3D12CommandContext& context = m_Core->GetContext();
    ID3D12Resource* source = resource;
    // Picks the top mip of the bound cube face: face 3 of a texture with 9 mips is subresource 27.
    // Face 0, or a negative value for no face, gives subresource 0.
    UINT subresource = targets.cubeFace > 0 ? UINT(targets.cubeFace) * desc.MipLevels : 0;
    ID3D12Resource* resolved = nullptr;
    if (desc.SampleDesc.Count > 1)
    {
        // A multisampled target is resolved first.
        resolved = CreateCommittedTexture2D(DXGI_FORMAT(GetDxgiTypelessFamily(uint32_t(desc.Format))),
                                            uint32_t(desc.Width), desc.Height, 1, D3D12_RESOURCE_FLAG_NONE,
                                            D3D12_RESOURCE_STATE_RESOLVE_DEST);
        if (!resolved)
            return false;
        // The texture was created in the resolve-destination state. Recording that gives the later
        // move to COPY_SOURCE its correct starting state.
        RegisterResourceState(resolved, D3D12_RESOURCE_STATE_RESOLVE_DEST);
        context.SetResourceState(resource, D3D12_RESOURCE_STATE_RESOLVE_SOURCE);
        const bool srgb = (m_Binding.Requested().flags & kStateSRGBWrite) != 0;
        context.GetCommandList()->ResolveSubresource(resolved, 0, resource, 0,
                                                     DXGI_FORMAT(srgb ? target->srgbFormat : format));
        // From here on the copy reads the single-sampled texture, which holds only the wanted
        // image, so the face index no longer applies.
        source = resolved;
        subresource = 0;
    }
    // Describes a texture of just the rectangle's size, so that the footprint and the buffer cover
    // the requested pixels and not the whole target.
    D3D12_RESOURCE_DESC region = desc;
    region.Width = UINT64(width);
    region.Height = UINT(height);
    region.DepthOrArraySize = 1;
    region.MipLevels = 1;
    region.SampleDesc.Count = 1;
    region.Format = format;
    region.Flags = D3D12_RESOURCE_FLAG_NONE;
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint = {};
    UINT64 total = 0;
    GetD3D12Device()->GetCopyableFootprints(&region, 0, 1, 0, &footprint, nullptr, nullptr, &total);
    footprint.Footprint.Format = format;
    // The total leaves out the padding after the last row, yet the memcpy below reads pitch *
    // height bytes. Rounding up puts that padding back. For 100x10 pixels of 4 bytes, a row of 400
    // bytes gets a pitch of 512, the total is 9 * 512 + 400 = 5008, and rounding gives 5120,
    // exactly 10 * 512.
    ID3D12Resource* buffer = CreateReadbackBuffer((total + kReadbackAlignment - 1) & ~uint64_t(kReadbackAlignment - 1));
    if (!buffer)
    {
        // The resolve is already recorded but has not run, so the texture must outlive this call
        // until the GPU has finished with it.
        if (resolved)
        {
            m_Core->ForgetResourceState(resolved);
            ReleaseWhenGpuDone(resolved);
        }
        return false;
    }
    context.SetResourceState(source, D3D12_RESOURCE_STATE_COPY_SOURCE);
    D3D12_TEXTURE_COPY_LOCATION to = {};
    to.pResource = buffer;
    to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    to.PlacedFootprint = footprint;
    D3D12_TEXTURE_COPY_LOCATION from = {};
    from.pResource = source;
    from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    from.SubresourceIndex = subresource;
    // Turns the bottom-based y into Direct3D's top-based rows. On a target 720 high, y 10 with
    // height 100 becomes top 720 - 10 - 100 = 610 and bottom 720 - 10 = 710.
    const D3D12_BOX box = {UINT(x), UINT(targetHeight - y - height), 0, UINT(x + width), UINT(targetHeight - y), 1};
    context.GetCommandList()->CopyTextureRegion(&to, 0, 0, 0, &from, &box);
    // The wait must come before Map, because the buffer holds the pixels only once the GPU has run
    // the copy.
    m_Core->ExecuteAndWait(context);
    if (resolved)
    {
        // The GPU is done after the wait, so the texture can be released at once here, unlike on
        // the failure path above. Its tracked state goes first, so that no entry is left for a
        // dead pointer.
        m_Core->ForgetResourceState(resolved);
        resolved->Release();
    }
    pitch = footprint.Footprint.RowPitch;
    rows.assign(size_t(pitch) * size_t(height), 0);
    uint8_t* mapped = nullptr;
    // When mapping fails, rows stays filled with zeros and the false result tells the caller not
    // to use it.
    const bool mappedOk = D3D12Succeeded(buffer->Map(0, nullptr, reinterpret_cast<void**>(&mapped))) && mapped;
    if (mappedOk)
    {
        std::memcpy(rows.data(), mapped + footprint.Offset, rows.size());
        buffer->Unmap(0, nullptr);
    }
    buffer->Release();
    return mappedOk;
}

// Reads 8-bit targets into tightly packed RGBA, so destination must have room for width * height *
// 4 bytes. A rectangle outside the target fails without a log line.
bool D3D12GraphicsDevice::ReadPixelsRGBA(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* destination)
{
    if (!destination)
        return false;
    std::vector<uint8_t> rows;
    uint32_t pitch = 0;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    const RenderTargetSet& targets = m_Binding.Requested().targets;
    const D3D12SurfaceViews* target = targets.colorCount > 0 ? targets.colors[0] : nullptr;
    if (!target || !target->resource)
        return false;
    D3D12_RESOURCE_DESC desc;
    target->resource->GetDesc(&desc);
    // The format is tested before ReadTargetRows, so an unsupported target costs no copy and no
    // GPU wait.
    const DXGI_FORMAT read = ReadFormat(desc.Format);
    if (read != DXGI_FORMAT_R8G8B8A8_UNORM && read != DXGI_FORMAT_B8G8R8A8_UNORM)
        return false;
    if (!ReadTargetRows(x, y, width, height, false, rows, pitch, format))
        return false;
    const ImageRef image(width, height, width * 4, kTexFormatR8G8B8A8, destination);
    // The flag reports the channel order that was read, as a BGRA target needs red and blue
    // exchanged to fill an RGBA image.
    ConvertReadbackRows(image, width, height, 0, 0, rows.data(), pitch, format == DXGI_FORMAT_B8G8R8A8_UNORM, false);
    return true;
}

// The rectangle is placed at destinationX, destinationY of the image. In contrast to
// ReadPixelsRGBA, a rectangle outside the target is logged.
bool D3D12GraphicsDevice::ReadPixelsToImage(const ImageRef& image, int32_t x, int32_t y, int32_t width,
                                            int32_t height, int32_t destinationX, int32_t destinationY)
{
    const RenderTargetSet& targets = m_Binding.Requested().targets;
    const D3D12SurfaceViews* target = targets.colorCount > 0 ? targets.colors[0] : nullptr;
    if (!target || !target->resource)
        return false;
    D3D12_RESOURCE_DESC desc;
    target->resource->GetDesc(&desc);
    const DXGI_FORMAT read = ReadFormat(desc.Format);
    bool half = false;
    bool bgra = false;
    // Settles how the rows are to be interpreted before anything is submitted. Since ReadFormat
    // has already folded the typeless and sRGB variants, only concrete formats need a case here.
    switch (read)
    {
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
    case DXGI_FORMAT_R8G8B8A8_UNORM:
        break;
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
        half = true;
        break;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
        bgra = true;
        break;
    default:
        return false;
    }
    std::vector<uint8_t> rows;
    uint32_t pitch = 0;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    if (!ReadTargetRows(x, y, width, height, true, rows, pitch, format))
        return false;
    ConvertReadbackRows(image, width, height, destinationX, destinationY, rows.data(), pitch, bgra, half);
    return true;
}

// The image arrives as a pointer carried in an integer and must really point at an ImageRef. Zero
// gives false, the other values are narrowed to 32 bits, and the pixels land at the image's
// origin.
bool D3D12GraphicsDevice::ReadPixels(intptr_t image, intptr_t x, intptr_t y, intptr_t width, intptr_t height)
{
    const auto* destination = reinterpret_cast<const ImageRef*>(image);
    return destination && ReadPixelsToImage(*destination, int32_t(x), int32_t(y), int32_t(width), int32_t(height), 0, 0);
}

// Copies a rectangle of the first bound colour target to the top left corner of colorSurface; the
// second surface is ignored. A multisampled target is resolved first. Equal format families then
// use a plain copy, different ones a draw. The work is only recorded, so nothing here waits for
// the GPU.
void D3D12GraphicsDevice::GrabIntoSurface(RenderSurface* colorSurface, RenderSurface*, int32_t x, int32_t y,
                                          int32_t width, int32_t height)
{
    const RenderTargetSet& targets = m_Binding.Requested().targets;
    const D3D12SurfaceViews* bound = targets.colorCount > 0 ? targets.colors[0] : nullptr;
    auto* destination = static_cast<D3D12RenderSurface*>(colorSurface);
    if (!bound || !bound->resource || !destination || !destination->views.resource)
        return;
    D3D12_RESOURCE_DESC from;
    D3D12_RESOURCE_DESC to;
    bound->resource->GetDesc(&from);
    destination->views.resource->GetDesc(&to);
    const int32_t targetHeight = int32_t(from.Height);
    // A box outside the bound target would read outside it.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || uint64_t(x) + uint64_t(width) > from.Width ||
        y + height > targetHeight || uint64_t(width) > to.Width || uint64_t(height) > uint64_t(to.Height))
    {
        LogFormat("Direct3D 12: the grab %d,%d %dx%d lies outside the %llux%u target or its destination\n", x, y,
                  width, height, static_cast<unsigned long long>(from.Width), from.Height);
        return;
    }
    D3D12CommandContext& context = m_Core->GetContext();
    ID3D12Resource* source = bound->resource;
    ID3D12Resource* resolved = nullptr;
    // Neither the box copy nor the plain 2D view below can take a multisampled source, so the
    // target is resolved into a temporary texture. That one has the typeless family format, which
    // leaves it usable for both paths.
    if (from.SampleDesc.Count > 1)
    {
        resolved = CreateCommittedTexture2D(DXGI_FORMAT(GetDxgiTypelessFamily(uint32_t(from.Format))),
                                            uint32_t(from.Width), from.Height, 1, D3D12_RESOURCE_FLAG_NONE,
                                            D3D12_RESOURCE_STATE_RESOLVE_DEST);
        if (!resolved)
            return;
        RegisterResourceState(resolved, D3D12_RESOURCE_STATE_RESOLVE_DEST);
        context.SetResourceState(source, D3D12_RESOURCE_STATE_RESOLVE_SOURCE);
        const bool srgb = (destination->flags & kD3D12SurfaceSrgb) != 0;
        context.GetCommandList()->ResolveSubresource(resolved, 0, source, 0,
                                                     DXGI_FORMAT(srgb ? bound->srgbFormat : bound->linearFormat));
        source = resolved;
    }
    // Each way out from here on has to call this. The commands using the texture have been
    // recorded but not run, so its release waits for the GPU.
    auto releaseResolved = [&] {
        if (resolved)
        {
            m_Core->ForgetResourceState(resolved);
            ReleaseWhenGpuDone(resolved);
        }
    };
    if (GetDxgiTypelessFamily(uint32_t(from.Format)) != GetDxgiTypelessFamily(uint32_t(to.Format)))
    {
        // Between format families the rectangle is drawn, which converts.
        D3D12DescriptorAllocator& allocator = m_Core->GetDescriptorAllocator(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
        DescriptorHandle view = allocator.Allocate();
        // An array target needs an array view to reach the bound face. The resolved texture is
        // viewed as a plain 2D one.
        const bool slice = !resolved && from.DepthOrArraySize > 1;
        D3D12_SHADER_RESOURCE_VIEW_DESC srv = {};
        // A view needs a concrete format, as the resource itself may be typeless.
        srv.Format = DXGI_FORMAT(bound->linearFormat);
        srv.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
        if (slice)
        {
            srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DARRAY;
            srv.Texture2DArray.MipLevels = 1;
            srv.Texture2DArray.FirstArraySlice = UINT(std::max(targets.cubeFace, 0));
            srv.Texture2DArray.ArraySize = 1;
        }
        else
        {
            srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
            srv.Texture2D.MipLevels = 1;
        }
        // Without a descriptor the draw is skipped, but the temporary texture is still released
        // below.
        if (view.block)
        {
            GetD3D12Device()->CreateShaderResourceView(source, &srv, view.cpu);
            const float sourceWidth = float(from.Width);
            const float sourceHeight = float(targetHeight);
            // Scale first, then offset, as fractions of the source with y counted from the top.
            // For 640x360 pixels at 320,0 of a 1280x720 target this gives 0.5, 0.5, 0.25 and (720
            // - 0 - 360) / 720 = 0.5.
            const float coordinates[4] = {float(width) / sourceWidth, float(height) / sourceHeight,
                                          float(x) / sourceWidth, float(targetHeight - y - height) / sourceHeight};
            const int32_t viewport[4] = {0, 0, width, height};
            DrawBlit(destination->views, -1, 0, viewport, view.cpu, source, slice, coordinates, nullptr);
            // The descriptor goes back to the allocator right after the call, so DrawBlit must not
            // hold on to the handle.
            allocator.Free(view);
        }
        releaseResolved();
        return;
    }
    context.SetResourceState(source, D3D12_RESOURCE_STATE_COPY_SOURCE);
    context.SetResourceState(destination->views.resource, D3D12_RESOURCE_STATE_COPY_DEST);
    D3D12_TEXTURE_COPY_LOCATION target = {};
    target.pResource = destination->views.resource;
    target.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    D3D12_TEXTURE_COPY_LOCATION origin = {};
    origin.pResource = source;
    origin.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    // The same flip from bottom-based to top-based rows as in ReadTargetRows.
    const D3D12_BOX box = {UINT(x), UINT(targetHeight - y - height), 0, UINT(x + width), UINT(targetHeight - y), 1};
    context.GetCommandList()->CopyTextureRegion(&target, 0, 0, 0, &origin, &box);
    releaseResolved();
}
