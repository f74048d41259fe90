/*
 * Creates, binds and destroys the Direct3D 12 resources behind render surfaces. A record comes
 * first from CreateRenderSurfaceProxy, then CreateColorSurface or CreateDepthSurface gives it a
 * resource, view descriptions and descriptors, and registers it as a texture when it has a texture
 * id. SetRenderTargetsDesc turns surfaces into pointers to their views for the binding state, and
 * remembers the surfaces so that automatic mips can be made when a target is left. Those
 * remembered pointers are raw, so destroying resources or deleting a record must clear them.
 * Resources are released after the GPU is done with them, while descriptors are freed at once.
 */
#include "gfx/d3d12/D3D12RenderSurfaces.h"

#include "app/ModuleInterfaces.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/d3d/D3DCapsTables.h"
#include "gfx/d3d12/D3D12Caps.h"
#include "gfx/d3d12/D3D12CommandContext.h"
#include "gfx/d3d12/D3D12Fence.h"
#include "gfx/d3d12/D3D12Globals.h"
#include "gfx/d3d12/D3D12GraphicsDevice.h"
#include "gfx/d3d12/D3D12Textures.h"
#include "gfx/device/GraphicsCaps.h"
#include "images/TextureFormat.h"
#include "platform/windows/ProcessServices.h"

#include <algorithm>
#include <cstdio>

namespace
{

// The identity swizzle in Direct3D 12's encoding: components 0, 1, 2, 3 in three bits each, plus
// bit 12, which must be set. That is 0 + 8 + 128 + 1536 + 4096 = 0x1688. A zero mapping would make
// each channel read red.
constexpr UINT kDefaultComponentMapping = 0x1688;

void NameResource(ID3D12Resource* resource, int32_t width, int32_t height, int32_t depth, bool volume)
{
    // 64 characters hold the longest text: 15 for the words, three numbers of up to 11 characters,
    // two separators and the terminator make 51.
    char name[64];
    if (volume)
        std::snprintf(name, sizeof name, "Render surface %dx%dx%d", width, height, depth);
    else
        std::snprintf(name, sizeof name, "Render surface %dx%d", width, height);
    // SetName takes wide characters. The text is plain ASCII, so widening byte by byte is enough,
    // and the terminator is carried over with the rest.
    WCHAR wide[64];
    for (size_t i = 0; i < sizeof name; ++i)
        wide[i] = WCHAR(static_cast<unsigned char>(name[i]));
    resource->SetName(wide);
}

// Answers null while there is no current device, so callers test the pointer before they allocate
// or free a view.
D3D12DescriptorAllocator* ViewAllocator()
{
    D3D12DeviceCore* core = GetCurrentD3D12Device();
    return core ? &core->GetDescriptorAllocator(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV) : nullptr;
}

} // namespace

// The starting state is a single-sampled 2D colour surface with no texture id, so a record that
// was never given a resource still has valid counts. ReleaseSurfaceResources puts samples and
// dimension back to these same values.
D3D12RenderSurface::D3D12RenderSurface()
{
    textureId = 0;
    width = 0;
    height = 0;
    depthSlices = 1;
    samples = 1;
    flags = 0;
    dimension = 2;
    kind = kRenderSurfaceColor;
    backBuffer = 0;
    pendingLoadAction = 0;
    pendingStoreAction = 0;
    views.sampleCount = 1;
}

// Direct3D 12 has no cube target view, so cubes (4) and cube arrays (6) are drawn to as 2D arrays
// whose slices are the faces. A single-sampled cube thus gives TEXTURE2DARRAY, and
// CreateColorSurface sets its array size to 6. Volumes ignore the multisampled flag, as the API
// has no multisampled 3D textures.
D3D12_RTV_DIMENSION GetD3D12RenderTargetViewDimension(int32_t dimension, bool multisampled)
{
    switch (dimension)
    {
    case 2:
        return multisampled ? D3D12_RTV_DIMENSION_TEXTURE2DMS : D3D12_RTV_DIMENSION_TEXTURE2D;
    case 3:
        return D3D12_RTV_DIMENSION_TEXTURE3D;
    case 4:
    case 5:
    case 6:
        return multisampled ? D3D12_RTV_DIMENSION_TEXTURE2DMSARRAY : D3D12_RTV_DIMENSION_TEXTURE2DARRAY;
    default:
        LogFormat("Direct3D 12: a render surface of dimension %d has no target view\n", dimension);
        return D3D12_RTV_DIMENSION_UNKNOWN;
    }
}

// Unlike target views, shader views do have cube kinds, but no multisampled ones. A multisampled
// cube or cube array is therefore read as a multisampled 2D array, and the shader has to address
// its faces as slices.
D3D12_SRV_DIMENSION GetD3D12ShaderViewDimension(int32_t dimension, bool multisampled)
{
    switch (dimension)
    {
    case 2:
        return multisampled ? D3D12_SRV_DIMENSION_TEXTURE2DMS : D3D12_SRV_DIMENSION_TEXTURE2D;
    case 3:
        return D3D12_SRV_DIMENSION_TEXTURE3D;
    case 4:
        return multisampled ? D3D12_SRV_DIMENSION_TEXTURE2DMSARRAY : D3D12_SRV_DIMENSION_TEXTURECUBE;
    case 5:
        return multisampled ? D3D12_SRV_DIMENSION_TEXTURE2DMSARRAY : D3D12_SRV_DIMENSION_TEXTURE2DARRAY;
    case 6:
        return multisampled ? D3D12_SRV_DIMENSION_TEXTURE2DMSARRAY : D3D12_SRV_DIMENSION_TEXTURECUBEARRAY;
    default:
        LogFormat("Direct3D 12: a render surface of dimension %d has no shader view\n", dimension);
        return D3D12_SRV_DIMENSION_UNKNOWN;
    }
}

// Gives three formats of one bit layout: a typeless one for the resource, one for the depth view
// and one a shader can read. The resource has to be typeless because a depth format cannot be used
// for a shader view. The shadow-map flag wins over depthFormat, so a shadow map with depthFormat 1
// still gets 32-bit depth. Any value but 1 otherwise gets 32-bit depth with stencil, of which the
// shader view exposes the depth alone.
D3D12DepthFormats GetD3D12DepthFormats(bool shadowMap, int32_t depthFormat)
{
    if (shadowMap)
        return {DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_R32_FLOAT};
    if (depthFormat == 1)
        return {DXGI_FORMAT_R16_TYPELESS, DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_R16_UNORM};
    return {DXGI_FORMAT_R32G8X24_TYPELESS, DXGI_FORMAT_D32_FLOAT_S8X24_UINT, DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS};
}

// Makes a committed texture on the default heap and hands its one reference to the caller. Null
// means there is no device, or that creation failed and was logged. For dimension 3 the slices are
// the depth; for others they are the array size. Sizes, slices, mips and samples below 1 are
// raised to 1, since zero would be refused or, for mips, would ask for a full chain.
ID3D12Resource* CreateD3D12SurfaceResource(int32_t width, int32_t height, int32_t slices,
                                           D3D12_RESOURCE_FLAGS flags, int32_t dimension, int32_t samples,
                                           const D3D12_CLEAR_VALUE* clear, int32_t mipCount, DXGI_FORMAT format)
{
    ID3D12Device* device = GetD3D12Device();
    if (!device)
        return nullptr;
    D3D12_RESOURCE_DESC desc = {};
    desc.Dimension = dimension == 3 ? D3D12_RESOURCE_DIMENSION_TEXTURE3D : D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    desc.Width = UINT64(std::max(width, 1));
    desc.Height = UINT(std::max(height, 1));
    desc.DepthOrArraySize = UINT16(std::max(slices, 1));
    desc.MipLevels = UINT16(std::max(mipCount, 1));
    desc.Format = format;
    desc.SampleDesc.Count = UINT(std::max(samples, 1));
    desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
    desc.Flags = flags;
    D3D12_HEAP_PROPERTIES heap = {};
    heap.Type = D3D12_HEAP_TYPE_DEFAULT;
    heap.CreationNodeMask = 1;
    heap.VisibleNodeMask = 1;
    ID3D12Resource* resource = nullptr;
    const HRESULT result =
        device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COMMON, clear,
                                        __uuidof(ID3D12Resource), reinterpret_cast<void**>(&resource));
    if (!D3D12Succeeded(result) || !resource)
    {
        LogFormat("Direct3D 12: a %dx%dx%d render surface (format %d, %d samples) cannot be made (0x%08x)\n", width,
                  height, slices, int(format), samples, unsigned(result));
        return nullptr;
    }
    NameResource(resource, width, height, slices, dimension == 3);
    // The tracked state has to equal the state passed at creation, because later transitions start
    // from the tracked one.
    RegisterResourceState(resource, D3D12_RESOURCE_STATE_COMMON);
    return resource;
}

// The device's surface operations ---------------------------------------------------

int32_t D3D12GraphicsDevice::GetRenderSurfaceSize(int32_t)
{
    return int32_t(sizeof(D3D12RenderSurface));
}

// Makes the record alone, without a GPU resource. The kind set here decides which creation
// function accepts it later: each refuses a record of the other kind.
RenderSurface* D3D12GraphicsDevice::CreateRenderSurfaceProxy(bool color)
{
    D3D12RenderSurface* surface = NewTagged<D3D12RenderSurface>(kGraphicsDeviceCategory);
    surface->kind = color ? kRenderSurfaceColor : kRenderSurfaceDepth;
    return surface;
}

// Frees the record and makes no release of the resource itself, which is the work of
// DestroySurfaceResources. The bound and active lists are cleared first because LeaveColorSurfaces
// dereferences the entries it finds there. A null surface passes through without effect.
void D3D12GraphicsDevice::DeleteRenderSurface(RenderSurface* surface)
{
    for (D3D12RenderSurface*& bound : m_BoundColorSurfaces)
        if (bound == surface)
            bound = nullptr;
    ForgetActiveSurface(surface);
    if (surface)
        DeleteTagged(static_cast<D3D12RenderSurface*>(surface), kGraphicsDeviceCategory);
}

// Fills a colour record from its size, flags, samples and dimension, which must be set beforehand.
// A resource already in the record is kept and only described anew. False means a wrong kind, an
// unsupported format or no resource; a descriptor that could not be allocated does not make it
// fail.
bool D3D12GraphicsDevice::CreateColorSurface(RenderSurface* base, int32_t format)
{
    if (!base || base->kind != kRenderSurfaceColor)
        return false;
    auto& surface = *static_cast<D3D12RenderSurface*>(base);
    surface.format = format;
    const GraphicsCaps& caps = GetGraphicsCaps();
    // The range tests come first, since the format then indexes the caps table and, after this
    // check, the format table.
    if (format < 0 || format >= kRenderTextureFormatCount || !caps.renderTextureFormatSupported[format])
    {
        LogFormat("Direct3D 12: render-texture format %d is not supported\n", format);
        return false;
    }
    const D3DRenderTextureFormats& formats = GetD3DRenderTextureFormats(format);
    // These two formats get no target flag. Without random write the flags stay NONE, so the block
    // below makes no resource and the function still answers true with an empty resource pointer.
    const bool depthOnly = format == kRTFormatDepth || format == kRTFormatShadowMap;
    const bool randomWrite = (surface.flags & kD3D12SurfaceRandomWrite) != 0;
    const bool srgb = (surface.flags & kD3D12SurfaceSrgb) != 0;
    const bool multisampled = surface.samples > 1;
    D3D12_RESOURCE_FLAGS flags = depthOnly ? D3D12_RESOURCE_FLAG_NONE : D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
    if (randomWrite)
        flags |= D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
    // A cube has six faces whatever depthSlices says. For a cube array, depthSlices already counts
    // faces.
    const int32_t slices = surface.dimension == 4 ? 6 : std::max(surface.depthSlices, 1);
    int32_t mips = 1;
    // Depth is passed for volumes alone: array slices do not shrink from mip to mip and so must
    // not lengthen the chain.
    if (surface.flags & kD3D12SurfaceMipmapped)
        mips = CalculateMipCount(surface.width, surface.height, surface.dimension == 3 ? surface.depthSlices : 1);
    surface.mipCount = mips;

    if (!surface.views.resource && flags != D3D12_RESOURCE_FLAG_NONE)
    {
        // The clear value needs a concrete format because the resource itself is typeless. It
        // follows the same sRGB choice as the target view, and its colour stays zero, so clears to
        // transparent black are the fast ones.
        D3D12_CLEAR_VALUE clear = {};
        clear.Format = DXGI_FORMAT(srgb ? formats.srgb : formats.linear);
        // An eye texture is the headset's when it supplies one (the surface
        // takes a reference of its own); else the device makes it.
        void* native = nullptr;
        bool shaderViews = false;
        if (VrModuleInterface* vr = GetVrModule(); vr && (surface.flags & kD3D12SurfaceVrEye) &&
                                                   vr->CreateEyeTextureSurface(GetD3D12Device(), &surface, shaderViews,
                                                                               &native) &&
                                                   native)
        {
            surface.views.resource = static_cast<ID3D12Resource*>(native);
            surface.views.resource->AddRef();
            // A supplied texture enters the same state tracking as one made here, so that later
            // transitions can treat both alike.
            RegisterResourceState(surface.views.resource, D3D12_RESOURCE_STATE_COMMON);
        }
        if (!surface.views.resource)
        {
            // The typeless format lets one resource carry linear and sRGB views side by side,
            // which the target, shader and unordered views below depend on.
            surface.views.resource =
                CreateD3D12SurfaceResource(surface.width, surface.height, slices, flags, surface.dimension,
                                           surface.samples, &clear, mips, DXGI_FORMAT(formats.typeless));
            // A headset that does not supply its textures submits the ones
            // the player made: it is told of each.
            if (VrModuleInterface* vr = GetVrModule();
                vr && (surface.flags & kD3D12SurfaceVrEye) && surface.views.resource)
                vr->TakeExternalSurface(reinterpret_cast<uintptr_t>(surface.views.resource), &surface);
        }
        // A surface without its resource would bind nothing: the device layer
        // marks the record failed instead.
        if (!surface.views.resource)
            return false;
    }

    // Filled even when no resource was made, so the sample count is at least 1 and the texture id
    // is known in that case too.
    D3D12SurfaceViews& views = surface.views;
    views.linearFormat = formats.linear;
    views.srgbFormat = formats.srgb;
    views.sampleCount = uint32_t(std::max(surface.samples, 1));
    views.hasTexture = surface.textureId != 0;
    views.textureId = surface.textureId;
    views.height = surface.height;
    if (!depthOnly)
    {
        // Only the description is prepared here; no target descriptor is created. First slice and
        // mip stay zero, so it covers the whole of mip 0: for a cube, faces 0 to 5.
        D3D12_RENDER_TARGET_VIEW_DESC& rtv = views.renderTargetView;
        rtv = {};
        rtv.Format = DXGI_FORMAT(srgb ? formats.srgb : formats.linear);
        rtv.ViewDimension = GetD3D12RenderTargetViewDimension(surface.dimension, multisampled);
        switch (rtv.ViewDimension)
        {
        case D3D12_RTV_DIMENSION_TEXTURE2DARRAY:
            rtv.Texture2DArray.ArraySize = UINT(slices);
            break;
        case D3D12_RTV_DIMENSION_TEXTURE2DMSARRAY:
            rtv.Texture2DMSArray.ArraySize = UINT(slices);
            break;
        case D3D12_RTV_DIMENSION_TEXTURE3D:
            rtv.Texture3D.WSize = UINT(slices);
            break;
        default:
            break;
        }
    }

    ID3D12Device* device = GetD3D12Device();
    D3D12DescriptorAllocator* allocator = ViewAllocator();
    // Shader views are made only for a surface with a texture id; without one, nothing could look
    // the surface up as a texture.
    if (surface.textureId != 0 && views.resource && allocator)
    {
        D3D12_SHADER_RESOURCE_VIEW_DESC& srv = surface.shaderViewDesc;
        srv = {};
        srv.Format = DXGI_FORMAT(srgb ? formats.srgb : formats.linear);
        srv.Shader4ComponentMapping = kDefaultComponentMapping;
        srv.ViewDimension = GetD3D12ShaderViewDimension(surface.dimension, multisampled);
        switch (srv.ViewDimension)
        {
        case D3D12_SRV_DIMENSION_TEXTURE2D:
            srv.Texture2D.MipLevels = UINT(mips);
            break;
        case D3D12_SRV_DIMENSION_TEXTURE3D:
            srv.Texture3D.MipLevels = UINT(mips);
            break;
        case D3D12_SRV_DIMENSION_TEXTURECUBE:
            srv.TextureCube.MipLevels = UINT(mips);
            break;
        case D3D12_SRV_DIMENSION_TEXTURE2DARRAY:
            srv.Texture2DArray.MipLevels = UINT(mips);
            srv.Texture2DArray.ArraySize = UINT(slices);
            break;
        case D3D12_SRV_DIMENSION_TEXTURECUBEARRAY:
            srv.TextureCubeArray.MipLevels = UINT(mips);
            // This field counts cubes, not faces: 12 slices make 2 cubes.
            srv.TextureCubeArray.NumCubes = UINT(slices / 6);
            break;
        case D3D12_SRV_DIMENSION_TEXTURE2DMSARRAY:
            srv.Texture2DMSArray.ArraySize = UINT(slices);
            break;
        default:
            break;
        }
        // A handle without a block means that no descriptor was obtained. The view is then
        // skipped, as there is no CPU address to write it to.
        surface.shaderView = allocator->Allocate();
        if (surface.shaderView.block)
            device->CreateShaderResourceView(views.resource, &srv, surface.shaderView.cpu);
        // Per-mip views for mip generation: each face's mips but the last.
        if (mips > 1)
        {
            // The last mip has no view because nothing smaller is made from it. Views are stored
            // face by face: a cube with 4 mips gets 6 x 3 = 18, and face 2, mip 1 sits at index 2
            // x 3 + 1 = 7. Other dimensions use one pass, in which a 2D array's view spans all its
            // slices.
            const int32_t faces = surface.dimension == 4 ? 6 : 1;
            for (int32_t face = 0; face < faces; ++face)
                for (int32_t mip = 0; mip + 1 < mips; ++mip)
                {
                    D3D12_SHADER_RESOURCE_VIEW_DESC one = srv;
                    if (surface.dimension == 4)
                    {
                        // A cube view cannot select a single face, so the face is viewed as a 2D
                        // array of one slice.
                        one.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DARRAY;
                        // The view description is a union: the cube fields copied from the full
                        // view overlap the array fields and have to be wiped before these are set.
                        one.Texture2DArray = {};
                        one.Texture2DArray.MostDetailedMip = UINT(mip);
                        one.Texture2DArray.MipLevels = 1;
                        one.Texture2DArray.FirstArraySlice = UINT(face);
                        one.Texture2DArray.ArraySize = 1;
                    }
                    else if (one.ViewDimension == D3D12_SRV_DIMENSION_TEXTURE3D)
                    {
                        one.Texture3D.MostDetailedMip = UINT(mip);
                        one.Texture3D.MipLevels = 1;
                    }
                    else if (one.ViewDimension == D3D12_SRV_DIMENSION_TEXTURE2DARRAY)
                    {
                        one.Texture2DArray.MostDetailedMip = UINT(mip);
                        one.Texture2DArray.MipLevels = 1;
                    }
                    else
                    {
                        one.Texture2D.MostDetailedMip = UINT(mip);
                        one.Texture2D.MipLevels = 1;
                    }
                    DescriptorHandle handle = allocator->Allocate();
                    if (handle.block)
                        device->CreateShaderResourceView(views.resource, &one, handle.cpu);
                    // Stored even when the allocation failed, so that the positions of the later
                    // views do not shift.
                    surface.mipViews.push_back(handle);
                }
        }
    }
    if (randomWrite && views.resource && allocator)
    {
        // Uses the linear format even for an sRGB surface, because Direct3D 12 does not allow
        // unordered access through sRGB formats. The mip is left at zero, so shaders write to the
        // largest mip.
        D3D12_UNORDERED_ACCESS_VIEW_DESC uav = {};
        uav.Format = DXGI_FORMAT(formats.linear);
        if (surface.dimension == 3)
        {
            uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE3D;
            uav.Texture3D.WSize = UINT(slices);
        }
        else if (surface.dimension == 5)
        {
            uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2DARRAY;
            uav.Texture2DArray.ArraySize = UINT(slices);
        }
        else
            uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D;
        surface.unorderedView = allocator->Allocate();
        // The null is the counter resource, which belongs to structured buffers and not to
        // textures.
        if (surface.unorderedView.block)
            device->CreateUnorderedAccessView(views.resource, nullptr, &uav, surface.unorderedView.cpu);
    }
    // Comes last because the texture record receives the two handles allocated above. A view that
    // was not made is passed on as an empty handle.
    if (surface.textureId != 0 && views.resource)
        m_Textures->RegisterTextureRecord(surface.textureId, views.resource, surface.shaderView,
                                          surface.unorderedView, kD3D12AllocationCommitted);
    return true;
}

// Makes a one-slice, one-mip 2D depth surface. Unlike the colour path it does not look for an
// existing resource, so a record has to be released before it is created again.
bool D3D12GraphicsDevice::CreateDepthSurface(RenderSurface* base, int32_t depthFormat)
{
    if (!base || base->kind != kRenderSurfaceDepth)
        return false;
    auto& surface = *static_cast<D3D12RenderSurface*>(base);
    surface.depthFormat = depthFormat;
    surface.dimension = 2;
    // Format 0 asks for no depth buffer: this succeeds with an empty resource pointer, which
    // SetRenderTargetsDesc later treats as no depth target.
    if (depthFormat == 0)
        return true;
    const bool shadowMap = (surface.flags & kD3D12SurfaceShadowMap) != 0;
    const D3D12DepthFormats formats = GetD3D12DepthFormats(shadowMap, depthFormat);
    D3D12_RESOURCE_FLAGS flags = D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL;
    // Without a texture id no shader view will be made, and saying so lets the driver choose a
    // faster depth layout. The flag is valid only together with ALLOW_DEPTH_STENCIL.
    if (surface.textureId == 0)
        flags |= D3D12_RESOURCE_FLAG_DENY_SHADER_RESOURCE;
    // Clears to depth 1 and stencil 0 match this value and can take the fast path. The format is
    // the depth view's, as a typeless one is not accepted here.
    D3D12_CLEAR_VALUE clear = {};
    clear.Format = formats.depthView;
    clear.DepthStencil.Depth = 1.0f;
    clear.DepthStencil.Stencil = 0;
    const bool multisampled = surface.samples > 1;
    surface.views.resource = CreateD3D12SurfaceResource(surface.width, surface.height, 1, flags, 2, surface.samples,
                                                        &clear, 1, formats.resource);
    // The views are described before the resource is tested, so after a failure the record still
    // holds its description, with a null resource.
    surface.views.depthStencilView = {};
    surface.views.depthStencilView.Format = formats.depthView;
    surface.views.depthStencilView.ViewDimension =
        multisampled ? D3D12_DSV_DIMENSION_TEXTURE2DMS : D3D12_DSV_DIMENSION_TEXTURE2D;
    surface.views.sampleCount = uint32_t(std::max(surface.samples, 1));
    surface.views.height = surface.height;
    surface.views.hasTexture = surface.textureId != 0;
    surface.views.textureId = surface.textureId;
    if (!surface.views.resource)
        return false;
    D3D12DescriptorAllocator* allocator = ViewAllocator();
    if (surface.textureId != 0 && allocator)
    {
        D3D12_SHADER_RESOURCE_VIEW_DESC& srv = surface.shaderViewDesc;
        srv = {};
        srv.Format = formats.shaderView;
        srv.Shader4ComponentMapping = kDefaultComponentMapping;
        srv.ViewDimension = multisampled ? D3D12_SRV_DIMENSION_TEXTURE2DMS : D3D12_SRV_DIMENSION_TEXTURE2D;
        srv.Texture2D.MipLevels = 1;
        surface.shaderView = allocator->Allocate();
        if (surface.shaderView.block)
            GetD3D12Device()->CreateShaderResourceView(surface.views.resource, &srv, surface.shaderView.cpu);
        D3D12TextureRecord* record = m_Textures->RegisterTextureRecord(
            surface.textureId, surface.views.resource, surface.shaderView, DescriptorHandle(), kD3D12AllocationCommitted);
        // A shadow map is sampled with a comparison against its depth; any
        // other depth texture with points where its format cannot filter
        // (the driver may not filter a depth format with stencil).
        if (record && (shadowMap || !CanD3D12FormatFilter(formats.shaderView)))
        {
            // The key is changed as a copy and set again as a whole, which keeps the flags it
            // already had. A shadow map gets the comparison flag alone, even if its format cannot
            // filter; a depth texture whose format can filter keeps its sampler as it was.
            SamplerKey key = record->sampler.key;
            key.flags |= shadowMap ? kSamplerFlagComparison : kSamplerFlagPointsOnly;
            record->sampler.Set(key);
        }
    }
    return true;
}

void D3D12GraphicsDevice::SetSurfaceName(RenderSurface* surface, const char* name)
{
    if (surface)
        SetD3D12DebugName(static_cast<D3D12RenderSurface*>(surface)->views.resource, name);
}

// Undoes either creation function but leaves the record itself alive for DeleteRenderSurface or
// another creation.
void D3D12GraphicsDevice::DestroySurfaceResources(RenderSurface* base)
{
    if (!base)
        return;
    auto& surface = *static_cast<D3D12RenderSurface*>(base);
    if (surface.views.resource || surface.textureId != 0)
    {
        if (surface.textureId != 0)
        {
            // Unbinding goes before unregistering, so that the binding state does not hold an id
            // whose record is already gone.
            m_Binding.UnbindTexture(surface.textureId);
            m_Textures->UnregisterTexture(surface.textureId);
        }
    }
    if (!surface.owned)
    {
        // A back buffer's views belong to its swap chain: only the surface's
        // reference goes, after the frame.
        if (surface.views.resource)
            ReleaseWhenGpuDone(surface.views.resource);
        surface.views = {};
        surface.samples = 1;
        surface.dimension = 2;
        return;
    }
    // Has to precede ReleaseSurfaceResources: the headset module is handed the surface while its
    // resource pointer and views are still filled in.
    if (VrModuleInterface* vr = GetVrModule(); vr && (surface.flags & kD3D12SurfaceVrEye))
        vr->ReleaseEyeTextureSurface(GetD3D12Device(), &surface);
    ReleaseSurfaceResources(surface);
}

// Drops the resource, bindings and descriptors and returns the record to a state from which it can
// be created again. Size, flags, format and texture id are kept. Emptying the views matters for
// that reuse, since CreateColorSurface makes a resource only when it finds none.
void D3D12GraphicsDevice::ReleaseSurfaceResources(D3D12RenderSurface& surface)
{
    // Lists recorded before still have its state put right when they are
    // submitted: the state is forgotten when the resource is released.
    if (surface.views.resource)
        ReleaseWhenGpuDone(surface.views.resource);
    // The binding must not keep what is gone.
    for (D3D12RenderSurface*& kept : m_BoundColorSurfaces)
        if (kept == &surface)
            kept = nullptr;
    // The binding state points at the views inside this record, so a match is found by address.
    // This check, and the switch to the back buffer, must come before the views are emptied, or
    // the binding would be left pointing at a target without a resource.
    const RenderTargetSet& bound = m_Binding.Requested().targets;
    bool wasBound = bound.depth == &surface.views;
    for (int i = 0; i < bound.colorCount && i < 8; ++i)
        wasBound = wasBound || bound.colors[i] == &surface.views;
    if (wasBound)
    {
        // Destroying a target still in use is a caller's mistake: stop where
        // it happens when someone is debugging, then carry on safely.
        if (IsDebuggerAttached())
            BreakIntoDebugger();
        BindBackBuffer();
    }
    surface.views = {};
    if (D3D12DescriptorAllocator* allocator = ViewAllocator())
    {
        allocator->Free(surface.shaderView);
        allocator->Free(surface.unorderedView);
        for (DescriptorHandle& handle : surface.mipViews)
            allocator->Free(handle);
    }
    // The handles are cleared after being freed, so a second release cannot give the same
    // descriptors back twice.
    surface.shaderView = {};
    surface.unorderedView = {};
    surface.mipViews.clear();
    surface.samples = 1;
    surface.dimension = 2;
    surface.owned = true;
}

// Must run before the new targets are set, because it reads the outgoing ones, and the face drawn
// at, from the binding state. A null next means that all targets are being left.
void D3D12GraphicsDevice::LeaveColorSurfaces(const RenderTargetSetup* next)
{
    // Targets with automatic mips that are left get their mips now, for the
    // face they were drawn at; one still bound waits until it is left.
    const RenderTargetSet& current = m_Binding.Requested().targets;
    for (D3D12RenderSurface*& outgoing : m_BoundColorSurfaces)
    {
        if (!outgoing)
            continue;
        D3D12RenderSurface* surface = outgoing;
        // Each slot is emptied whether or not its surface stays bound; SetRenderTargetsDesc fills
        // the slots again for the new targets.
        outgoing = nullptr;
        bool stillBound = false;
        for (int32_t i = 0; next && i < next->colorCount && i < 8; ++i)
            stillBound = stillBound || next->colors[i] == surface;
        // The list may name a surface that the binding state has since replaced, for example
        // through BindBackBuffer. Such a surface is passed over here and gets no mips.
        bool wasBound = false;
        for (int32_t i = 0; i < current.colorCount && i < 8; ++i)
            wasBound = wasBound || current.colors[i] == &surface->views;
        if (wasBound && !stillBound && (surface->flags & kD3D12SurfaceMipmapped) &&
            (surface->flags & kD3D12SurfaceAutoMips))
            GenerateMipsForFace(*surface, std::clamp(current.cubeFace, 0, 5));
    }
}

// Moves the device from its current targets to those of the setup: mips of the old ones first,
// then the binding state, then the record of what is active for the getters below.
void D3D12GraphicsDevice::SetRenderTargetsDesc(const RenderTargetSetup& setup)
{
    LeaveColorSurfaces(&setup);
    RenderTargetSet targets = {};
    auto viewsOf = [this](RenderSurface* surface, bool color) -> const D3D12SurfaceViews* {
        if (!surface)
            return nullptr;
        // A back buffer record stands for whichever buffer is current, so its views are looked up
        // at each call and not taken from the record.
        if (surface->backBuffer)
            return color ? m_CurrentBackColor : m_CurrentBackDepth;
        return &static_cast<D3D12RenderSurface*>(surface)->views;
    };
    // Eight is the size of the target arrays, so a larger count is cut to 8 and a negative one to
    // 0. Null entries below the count are allowed and yield null views.
    targets.colorCount = std::clamp(setup.colorCount, 0, 8);
    for (int32_t i = 0; i < targets.colorCount; ++i)
        targets.colors[i] = viewsOf(setup.colors[i], true);
    targets.depth = viewsOf(setup.depth, false);
    if (targets.depth && !targets.depth->resource)
        targets.depth = nullptr;
    targets.mipLevel = setup.mipLevel;
    targets.cubeFace = setup.cubeFace;
    targets.depthSlice = setup.depthSlice;
    // Back buffers are left out, so they do not take part in mip generation. Slots beyond the
    // count were already emptied by LeaveColorSurfaces.
    for (int32_t i = 0; i < targets.colorCount; ++i)
        if (setup.colors[i] && !setup.colors[i]->backBuffer)
            m_BoundColorSurfaces[i] = static_cast<D3D12RenderSurface*>(setup.colors[i]);
    m_Binding.SetRenderTargets(targets);
    m_ActiveTargetsSet = true;
    m_ActiveColorCount = targets.colorCount;
    // The caller's surfaces are kept, not their views, because the getters hand surfaces back.
    // Slots past the count are nulled so that nothing from an earlier, larger set remains. The
    // depth surface is remembered even when it had no resource and was not bound.
    for (int32_t i = 0; i < 8; ++i)
        m_ActiveColors[i] = i < targets.colorCount ? setup.colors[i] : nullptr;
    m_ActiveDepth = setup.depth;
}

// Clears the pointers but leaves the count: with two active colours and the first forgotten, the
// count is still 2 and index 0 answers null.
void D3D12GraphicsDevice::ForgetActiveSurface(const RenderSurface* surface)
{
    for (RenderSurface*& active : m_ActiveColors)
        if (active == surface)
            active = nullptr;
    if (m_ActiveDepth == surface)
        m_ActiveDepth = nullptr;
}

// Until SetRenderTargetsDesc has set explicit targets, the base class answers. After that, an
// index outside the active count gives null.
void D3D12GraphicsDevice::GetActiveColorSurface(RenderSurface*& out, int32_t index)
{
    if (!m_ActiveTargetsSet)
        return GraphicsDevice::GetActiveColorSurface(out, index);
    out = index >= 0 && index < m_ActiveColorCount ? m_ActiveColors[index] : nullptr;
}

void D3D12GraphicsDevice::GetActiveDepthSurface(RenderSurface*& out)
{
    if (!m_ActiveTargetsSet)
        return GraphicsDevice::GetActiveDepthSurface(out);
    out = m_ActiveDepth;
}

// Counts one target as long as no explicit ones were set, in step with the base class answering
// for the surface itself.
int32_t D3D12GraphicsDevice::GetActiveColorSurfaceCount()
{
    return m_ActiveTargetsSet ? m_ActiveColorCount : 1;
}

// Shorthand for at most one colour target at mip 0, with no particular face or slice (-1). A null
// colour gives a count of 0, which is a depth-only pass.
void D3D12GraphicsDevice::SetRenderTargets(RenderSurface* color, RenderSurface* depth)
{
    RenderTargetSetup setup = {};
    setup.colors[0] = color;
    setup.colorCount = color ? 1 : 0;
    setup.depth = depth;
    setup.cubeFace = -1;
    setup.depthSlice = -1;
    SetRenderTargetsDesc(setup);
}
