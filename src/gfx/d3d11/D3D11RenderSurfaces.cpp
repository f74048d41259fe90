/*
 * Makes and releases the Direct3D 11 textures and views behind colour and depth surfaces, and
 * keeps the window's back-buffer records. A colour surface is built in one path: texture,
 * render-target views, shader views, random-write view, then registration by texture id; a failure
 * on the way releases what was made. Depth surfaces follow a shorter path in which a missing view
 * is tolerated. Release runs the other way, first detaching the surface from the bindings and the
 * texture store and only then dropping its objects. Four file-level pointers, two placeholders and
 * two current window surfaces, are shared by the release, copy and back-buffer functions, with no
 * locking here.
 */
#include "gfx/d3d11/D3D11RenderSurfaces.h"

#include "app/ModuleInterfaces.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/text/TextUtilities.h"
#include "gfx/d3d11/D3D11Caps.h"
#include "gfx/d3d11/D3D11DeviceCreation.h"
#include "gfx/d3d11/D3D11Formats.h"
#include "gfx/d3d11/D3D11RenderTargets.h"
#include "gfx/d3d11/D3D11TextureStore.h"
#include "gfx/device/GraphicsCaps.h"
#include "images/TextureFormat.h"

#include <algorithm>

namespace
{

// The private-data id under which the Direct3D debug layer and graphics debuggers look for an
// object's name; Name() writes to it.
constexpr GUID kDebugObjectName = {0x429b8c22, 0x9188, 0x4b0c, {0x87, 0x42, 0xac, 0xb0, 0xbf, 0x85, 0xc2, 0x00}};

// Made by CreateBackBufferPlaceholders and deleted by DestroyBackBufferPlaceholders. They stand
// for the window's surfaces and are bound when a surface is released while still in use.
D3D11RenderSurface* s_ColorPlaceholder = nullptr;
D3D11DepthSurface* s_DepthPlaceholder = nullptr;
// The window surfaces now in force, borrowed from whoever calls SetCurrentD3D11BackBufferSurfaces.
// They are set and cleared as a pair, and ReleaseD3D11SurfaceObjects clears them so that they do
// not outlive the objects they describe.
D3D11RenderSurface* s_CurrentColor = nullptr;
D3D11DepthSurface* s_CurrentDepth = nullptr;

// The feature level as an index to be compared with the kD3DLevelIndex constants.
int32_t Level()
{
    return GetD3D11FeatureLevelIndex();
}

// Takes the pointer by reference so that the caller's own field becomes null. A second call on the
// same field therefore does nothing, which lets the release functions run on half-built records.
template <class T> void ReleaseAndClear(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

// Accepts null, so a caller may pass a view whose creation failed. The size given is that of the
// text without its terminator.
void Name(ID3D11DeviceChild* object, const String& name)
{
    if (object)
        object->SetPrivateData(kDebugObjectName, UINT(name.size()), name.c_str());
}

// The line comes from the caller, as __LINE__ written here would name this helper for every
// message.
void LogError(const String& text, int line)
{
    LogMessage(text.c_str(), 0, __FILE__, line, 1);
}

void LogWarning(const String& text, int line)
{
    LogMessage(text.c_str(), 0, __FILE__, line, 0x200);
}

// The list holds one reference per view, so each view is released before the entries are freed;
// freeing alone would leak them.
void ReleaseViews(D3D11RenderSurface& surface)
{
    for (D3D11RenderTargetViewEntry& entry : surface.views)
        ReleaseAndClear(entry.view);
    surface.views.Free();
}

// Surfaces of these two formats get no render-target binding, no render-target views and no mip
// chain in CreateD3D11ColorSurfaceObjects.
bool IsDepthOnlyFormat(int32_t format)
{
    return format == 1 || format == 3;
}

// The surface keeps its objects: the store's record only points at them, and
// releasing the surface makes the store forget it.
void RegisterSurfaceObjects(int32_t textureId, ID3D11Resource* texture, ID3D11ShaderResourceView* view,
                            ID3D11UnorderedAccessView* randomWrite, uint32_t format, bool comparison)
{
    // The record is looked up only after a successful registration, since the result of the lookup
    // is dereferenced at once.
    if (RegisterD3D11Texture(textureId, texture, view, randomWrite, format, comparison))
        FindD3D11Texture(textureId)->ownsReferences = false;
}

} // namespace

// Linear search that returns the first match, so insertion order matters where two entries share a
// key. The key must be built as D3D11RenderTargetViewKey does: slice 2, mip 1, face 0, linear
// gives 0x200 | 0x10 | 0x8 = 0x218.
ID3D11RenderTargetView* FindD3D11RenderTargetView(const D3D11RenderSurface& surface, uint32_t key)
{
    for (const D3D11RenderTargetViewEntry& entry : surface.views)
        if (entry.key == key)
            return entry.view;
    return nullptr;
}

// Tries the requested count and halves it until the device accepts one: 8 goes to 4, then 2, then
// 1. One sample is never queried. Without a device the loop runs down to 1, and zero or negative
// requests also give 1.
int32_t GetSupportedSampleCount(int32_t samples, DXGI_FORMAT format)
{
    ID3D11Device* device = GetD3D11Device();
    while (samples > 1)
    {
        UINT levels = 0;
        // The call can succeed and still report zero quality levels, which means the combination
        // is unsupported; both results have to be checked.
        if (device && device->CheckMultisampleQualityLevels(format, UINT(samples), &levels) >= 0 && levels > 0)
            break;
        samples /= 2;
    }
    return samples < 1 ? 1 : samples;
}

// The caller owns the one reference returned. For anything but a volume, the record's sample count
// is updated to what the device granted, so views must be described after this call, not before.
ID3D11Resource* CreateD3D11SurfaceTexture(RenderSurface& surface, int32_t depthOrSlices, int32_t mipCount,
                                          DXGI_FORMAT format, UINT bindFlags)
{
    ID3D11Device* device = GetD3D11Device();
    if (!device)
        return nullptr;
    if (surface.dimension == 3)
    {
        if (Level() < kD3DLevelIndex10_0)
            mipCount = 1;
        // The generate-mips flag has to be given at creation, as GenerateMips has no effect on a
        // texture made without it; it is set only when there is more than one level.
        const D3D11_TEXTURE3D_DESC desc = {UINT(surface.width), UINT(surface.height), UINT(std::max(1, depthOrSlices)),
                                           UINT(mipCount), format, D3D11_USAGE_DEFAULT, bindFlags, 0,
                                           mipCount > 1 ? D3D11_RESOURCE_MISC_GENERATE_MIPS : 0u};
        ID3D11Texture3D* texture = nullptr;
        const HRESULT result = device->CreateTexture3D(&desc, nullptr, &texture);
        if (result < 0 || !texture)
        {
            LogError(FormatString("Direct3D 11: a %dx%dx%d render texture (format %d) could not be made "
                                  "(result 0x%08x)",
                                  surface.width, surface.height, depthOrSlices, int(format), uint32_t(result)),
                     __LINE__);
            return nullptr;
        }
        Name(texture, FormatString("RenderTexture %dx%dx%d", surface.width, surface.height, depthOrSlices));
        return texture;
    }
    const bool cube = surface.dimension == 4 || surface.dimension == 6;
    // A cube has six array slices whatever depthOrSlices says. For a cube array the count already
    // includes the faces, so two cubes arrive as 12. Other 2D surfaces ignore the argument.
    const UINT slices = surface.dimension == 4                             ? 6u
                        : surface.dimension == 5 || surface.dimension == 6 ? UINT(std::max(1, depthOrSlices))
                                                                           : 1u;
    UINT misc = cube ? D3D11_RESOURCE_MISC_TEXTURECUBE : 0u;
    if (mipCount > 1)
        misc |= D3D11_RESOURCE_MISC_GENERATE_MIPS;
    // A record with 0 samples is treated as 1 on both sides of the comparison below, so it causes
    // no warning.
    const int32_t samples = GetSupportedSampleCount(std::max(1, surface.samples), format);
    if (samples != std::max(1, surface.samples))
        LogWarning(FormatString("Direct3D 11: %d samples are not supported for format %d; using %d",
                                surface.samples, int(format), samples),
                   __LINE__);
    const D3D11_TEXTURE2D_DESC desc = {UINT(surface.width), UINT(surface.height), UINT(mipCount), slices, format,
                                       {UINT(samples), 0}, D3D11_USAGE_DEFAULT, bindFlags, 0, misc};
    ID3D11Texture2D* texture = nullptr;
    const HRESULT result = device->CreateTexture2D(&desc, nullptr, &texture);
    if (result < 0 || !texture)
    {
        LogError(FormatString("Direct3D 11: a %dx%d render texture (format %d, %d samples) could not be made "
                              "(result 0x%08x)",
                              surface.width, surface.height, int(format), samples, uint32_t(result)),
                 __LINE__);
        return nullptr;
    }
    // Written only after success. The view code picks multisampled or plain dimensions from this
    // field, and a request for 8 that was granted 4, or 1, must be described as what was really
    // made.
    surface.samples = samples;
    Name(texture, FormatString("RenderTexture %dx%d", surface.width, surface.height));
    return texture;
}

// Fills the view list with a pair per target, one in the surface's colour space and one linear,
// for whole levels and for single slices or faces. It stops at the first failure and leaves the
// views made so far in the list; CreateD3D11ColorSurfaceObjects then releases them.
bool CreateD3D11RenderTargetViews(D3D11RenderSurface& surface, int32_t mipCount)
{
    ID3D11Device* device = GetD3D11Device();
    if (!device || !surface.texture)
        return false;
    const bool srgb = (surface.flags & kD3D11SurfaceSRGB) && Level() >= kD3DLevelIndex10_0;
    // Index 0 is the surface's own colour space, index 1 the linear one. Without sRGB both formats
    // are the same, yet both entries are still made, so a lookup with or without the linear bit
    // finds a view.
    const DXGI_FORMAT formats[2] = {GetD3D11RenderTextureFormat(surface.format, srgb),
                                    GetD3D11RenderTextureFormat(surface.format, false)};
    const bool ms = surface.samples > 1;
    // The description is taken by value, so setting the format here does not disturb the one the
    // caller goes on changing.
    const auto add = [&](uint32_t face, uint32_t mip, uint32_t slice, D3D11_RENDER_TARGET_VIEW_DESC desc) {
        for (int linear = 0; linear < 2; ++linear)
        {
            desc.format = formats[linear];
            ID3D11RenderTargetView* view = nullptr;
            if (device->CreateRenderTargetView(surface.texture, &desc, &view) < 0 || !view)
                return false;
            surface.views.PushBack({D3D11RenderTargetViewKey(face, mip, slice, linear != 0), view});
        }
        return true;
    };
    // A cube always has six faces, whatever its slice count; the others use at least one slice.
    const UINT slices = surface.dimension == 4 ? 6u : UINT(std::max(1, surface.depthSlices));
    for (int32_t mip = 0; mip < mipCount; ++mip)
    {
        D3D11_RENDER_TARGET_VIEW_DESC desc = {};
        bool made = true;
        switch (surface.dimension)
        {
        case 3:
        {
            desc.viewDimension = D3D11_RTV_DIMENSION_TEXTURE3D;
            // A size of -1 means all depth slices from the first one on, giving a view of the
            // whole level under the all-slices key.
            desc.texture3D = {UINT(mip), 0, UINT(-1)};
            made = add(0, UINT(mip), kD3D11AllSlices, desc);
            // A volume's depth halves with each level: 8 slices leave 2 at mip 2, and at mip 4 the
            // shift gives 0, which is raised to 1.
            const UINT depth = UINT(std::max(1, surface.depthSlices >> mip));
            for (UINT slice = 0; made && slice < depth; ++slice)
            {
                desc.texture3D = {UINT(mip), slice, 1};
                made = add(0, UINT(mip), slice, desc);
            }
            break;
        }
        case 4:
        case 5:
        case 6:
        {
            const bool cube = surface.dimension == 4;
            // Rewrites the shared description for a range of slices. Multisampled arrays have no
            // mip field, hence the two forms.
            const auto set = [&](UINT first, UINT count) {
                if (ms)
                {
                    desc.viewDimension = D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY;
                    desc.texture2DMSArray = {first, count};
                }
                else
                {
                    desc.viewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
                    desc.texture2DArray = {UINT(mip), first, count};
                }
            };
            set(0, slices);
            // The view of the whole array comes first. For a cube it is stored under face 0, slice
            // 0, the same key as the first face's own view added below, so a lookup of that key
            // returns this one. Arrays and cube arrays use the all-slices key and have no such
            // overlap.
            made = add(0, UINT(mip), cube ? 0 : kD3D11AllSlices, desc);
            for (UINT slice = 0; made && slice < slices; ++slice)
            {
                set(slice, 1);
                // A cube tells its faces apart by the face bits of the key, which hold 0 to 7.
                // Arrays and cube arrays put the index into the slice bits, so face 3 of a plain
                // cube and slice 3 of an array have different keys.
                made = cube ? add(slice, UINT(mip), 0, desc) : add(0, UINT(mip), slice, desc);
            }
            break;
        }
        default:
            // The multisampled dimension needs no further fields, as such a view has no mip level
            // to choose.
            if (ms)
            {
                desc.viewDimension = D3D11_RTV_DIMENSION_TEXTURE2DMS;
            }
            else
            {
                desc.viewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
                desc.texture2D = {UINT(mip)};
            }
            made = add(0, UINT(mip), 0, desc);
            break;
        }
        if (!made)
            return false;
    }
    return true;
}

// The range is tested before the format indexes the support table. A refused format leaves the
// record unchanged; otherwise format and dimension are stored first, because the object creation
// reads them from the record.
bool CreateD3D11ColorSurface(D3D11RenderSurface& surface, int32_t dimension, int32_t format, D3D11TextureStore& store)
{
    if (format < 0 || format >= kRenderTextureFormatCount || !GetGraphicsCaps().renderTextureFormatSupported[format])
        return false;
    surface.format = format;
    surface.dimension = dimension;
    return CreateD3D11ColorSurfaceObjects(surface, store);
}

// Expects flags, size, format, dimension, samples and texture id to be set in the record. A
// texture already present is kept and only the views are built on it, but a later failure releases
// that texture as well.
bool CreateD3D11ColorSurfaceObjects(D3D11RenderSurface& surface, D3D11TextureStore&)
{
    ID3D11Device* device = GetD3D11Device();
    if (!device)
        return false;
    const bool depthOnly = IsDepthOnlyFormat(surface.format);
    const bool randomWrite = (surface.flags & kD3D11SurfaceRandomWrite) && Level() >= kD3DLevelIndex11_0;
    // Bind flags are fixed when the texture is made, so each kind of view created further down
    // must be announced here.
    UINT bind = depthOnly ? 0u : D3D11_BIND_RENDER_TARGET;
    if (surface.textureId != 0)
        bind |= D3D11_BIND_SHADER_RESOURCE;
    if (randomWrite)
        bind |= D3D11_BIND_UNORDERED_ACCESS;
    int32_t mips = 1;
    // Depth counts towards the number of levels only for a volume; array slices do not shrink from
    // level to level.
    if ((surface.flags & kD3D11SurfaceMips) && !depthOnly)
        mips = CalculateMipCount(surface.width, surface.height, surface.dimension == 3 ? surface.depthSlices : 1);
    // With automatic mips only the top level gets render-target views, though the texture still
    // has the full chain.
    const int32_t viewMips = (surface.flags & kD3D11SurfaceAutoMips) ? 1 : mips;
    const DXGI_FORMAT resourceFormat = GetD3D11RenderTextureResourceFormat(surface.format);

    bool wantsShaderViews = surface.textureId != 0;
    // A depth-only format with no texture id and no random write has nothing to bind. No texture
    // is made then, the view steps below are skipped and the function still succeeds with an empty
    // record.
    if (!surface.texture && bind != 0)
    {
        // A headset's eye texture: its module places its texture into the
        // record (with a reference of the record's own).
        VrModuleInterface* vr = (surface.flags & kD3D11SurfaceVr) ? GetVrModule() : nullptr;
        void* native = nullptr;
        bool shaderViews = false;
        if (vr && vr->CreateEyeTextureSurface(GetD3D11Device(), &surface, shaderViews, &native) && native)
        {
            surface.texture = static_cast<ID3D11Resource*>(native);
            surface.texture->AddRef();
            wantsShaderViews = shaderViews;
        }
        else
        {
            surface.texture = CreateD3D11SurfaceTexture(surface, surface.depthSlices, mips, resourceFormat, bind);
            // A headset that does not supply its textures submits the ones
            // the player made: it is told of each.
            if (vr && surface.texture)
                vr->TakeExternalSurface(reinterpret_cast<uintptr_t>(surface.texture), &surface);
        }
        if (!surface.texture)
            return false;
    }
    // Common exit for every failure after the texture exists. It drops the partly filled view list
    // and the texture, so the record holds no objects when false is returned.
    const auto fail = [&surface]() {
        ReleaseD3D11ColorObjects(surface);
        return false;
    };
    if (!depthOnly && !CreateD3D11RenderTargetViews(surface, viewMips))
        return fail();

    const bool srgb = (surface.flags & kD3D11SurfaceSRGB) && Level() >= kD3DLevelIndex10_0;
    // The same texture is read through two formats: the first converts from sRGB when the surface
    // asks for it and the level allows it, the second returns the stored values.
    const DXGI_FORMAT viewFormat = GetD3D11RenderTextureViewFormat(surface.format, srgb);
    const DXGI_FORMAT linearFormat = GetD3D11RenderTextureViewFormat(surface.format, false);
    if (wantsShaderViews && surface.texture)
    {
        D3D11_SHADER_RESOURCE_VIEW_DESC desc = {};
        desc.format = viewFormat;
        // Read here and not earlier, because making the texture may have lowered the count.
        const bool ms = surface.samples > 1;
        switch (surface.dimension)
        {
        case 3:
            desc.viewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
            desc.texture3D = {0, UINT(mips)};
            break;
        case 4:
            if (ms)
            {
                // A multisampled cube map is read through its first face.
                desc.viewDimension = D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY;
                desc.texture2DMSArray = {0, UINT(mips)};
            }
            else
            {
                desc.viewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
                desc.textureCube = {0, UINT(mips)};
            }
            break;
        case 5:
            desc.viewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
            desc.texture2DArray = {0, UINT(mips), 0, UINT(std::max(1, surface.depthSlices))};
            break;
        case 6:
            // The slice count holds six faces per cube.
            desc.viewDimension = D3D11_SRV_DIMENSION_TEXTURECUBEARRAY;
            // Direct3D counts whole cubes here, not faces: 12 slices give 2, and fewer than 6
            // still give 1.
            desc.textureCubeArray = {0, UINT(mips), 0, UINT(std::max(1, surface.depthSlices / 6))};
            break;
        default:
            if (ms)
            {
                desc.viewDimension = D3D11_SRV_DIMENSION_TEXTURE2DMS;
            }
            else
            {
                desc.viewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
                desc.texture2D = {0, UINT(mips)};
            }
            break;
        }
        if (device->CreateShaderResourceView(surface.texture, &desc, &surface.shaderView) < 0 || !surface.shaderView)
            return fail();
        Name(surface.shaderView, FormatString("RenderTexture %d view", surface.textureId));
        // A surface with a single level keeps a null alternateView, so its users have to allow for
        // that.
        if (mips > 1)
        {
            desc.format = linearFormat;
            if (device->CreateShaderResourceView(surface.texture, &desc, &surface.alternateView) < 0 ||
                !surface.alternateView)
                return fail();
            Name(surface.alternateView, FormatString("RenderTexture %d linear view", surface.textureId));
        }
    }
    if (randomWrite && surface.texture)
    {
        D3D11_UNORDERED_ACCESS_VIEW_DESC desc = {};
        // Direct3D does not allow sRGB formats for unordered access, so the linear format is used
        // even on an sRGB surface. In all three forms below the view covers mip 0 only.
        desc.format = linearFormat;
        if (surface.dimension == 3)
        {
            desc.viewDimension = D3D11_UAV_DIMENSION_TEXTURE3D;
            desc.texture3D = {0, 0, UINT(-1)};
        }
        else if (surface.dimension == 5 || surface.dimension == 6)
        {
            const UINT slices = UINT(std::max(1, surface.depthSlices));
            desc.viewDimension = D3D11_UAV_DIMENSION_TEXTURE2DARRAY;
            desc.texture2DArray = {0, 0, slices};
        }
        else
        {
            desc.viewDimension = D3D11_UAV_DIMENSION_TEXTURE2D;
            desc.texture2D = {0};
        }
        if (device->CreateUnorderedAccessView(surface.texture, &desc, &surface.randomWriteView) < 0 ||
            !surface.randomWriteView)
            return fail();
        Name(surface.randomWriteView, FormatString("RenderTexture %d random write", surface.textureId));
    }
    // Registration comes last, after every step that can fail. The store's record merely points at
    // these objects, so registering sooner could leave it with pointers to objects that fail() has
    // released.
    if (surface.textureId != 0)
        RegisterSurfaceObjects(surface.textureId, surface.texture, surface.shaderView, surface.randomWriteView,
                               resourceFormat, false);
    return true;
}

// Stores dimension and kind before creation, which reads them from the record and may change the
// dimension.
bool CreateD3D11DepthSurface(D3D11DepthSurface& surface, int32_t dimension, int32_t depthKind, bool registerTexture)
{
    surface.dimension = dimension;
    surface.depthKind = depthKind;
    return CreateD3D11DepthSurfaceObjects(surface, registerTexture, (surface.flags & kD3D11SurfaceNoDepthView) != 0);
}

// Unlike the colour path, only a missing texture counts as failure. Callers that need a
// depth-stencil or shader view must test it for null even when this returns true.
bool CreateD3D11DepthSurfaceObjects(D3D11DepthSurface& surface, bool registerTexture, bool noView)
{
    ID3D11Device* device = GetD3D11Device();
    if (!device)
        return false;
    const int32_t level = Level();
    // No depth buffer wanted, or a cube below level 10.0: this succeeds without objects and leaves
    // the record as it is.
    if (surface.depthKind == 0 || (surface.dimension == 4 && level < kD3DLevelIndex10_0))
        return true;
    // The fields are overwritten, not released, so the record must hold no references of its own
    // when it gets here.
    surface.texture = nullptr;
    surface.shaderView = nullptr;
    surface.depthStencilView = nullptr;

    // The application settings keep no 16-bit shadow-map choice yet.
    const D3D11DepthFormats formats = GetD3D11DepthSurfaceFormats(surface.flags, surface.depthKind, false);
    // Dimensions that cannot be made as depth fall back to a plain 2D surface, for example a
    // volume, or a cube at level 10.0. The change stays in the record and must come before the
    // texture is made, which takes its shape from it.
    if (!(surface.dimension == 2 || surface.dimension == 5 ||
          (surface.dimension == 4 && level >= kD3DLevelIndex10_1)))
        surface.dimension = 2;
    // The request for no view counts only below level 11.0; from there on the depth-stencil view
    // is made regardless.
    const bool makeView = !(noView && level < kD3DLevelIndex11_0);
    UINT bind = makeView ? D3D11_BIND_DEPTH_STENCIL : 0u;
    // Depth can be read in shaders only from level 10.0, so below it the texture gets no shader
    // binding, and the same test further down skips the shader view.
    if (surface.textureId != 0 && level >= kD3DLevelIndex10_0)
        bind |= D3D11_BIND_SHADER_RESOURCE;

    surface.texture = CreateD3D11SurfaceTexture(surface, surface.depthSlices, 1, formats.texture, bind);
    if (!surface.texture)
    {
        // Drawing on would run without a depth buffer: the caller marks the
        // surface failed.
        LogError(FormatString("Direct3D 11: depth surface %d (%dx%d) has no texture", surface.textureId,
                              surface.width, surface.height),
                 __LINE__);
        return false;
    }
    // Taken after the texture is made, since the device may have granted fewer samples than asked
    // for.
    const bool ms = surface.samples > 1;
    const bool array = surface.dimension == 5;
    const UINT slices = UINT(std::max(1, surface.depthSlices));
    if (makeView)
    {
        D3D11_DEPTH_STENCIL_VIEW_DESC desc = {};
        desc.format = formats.depthStencilView;
        if (array)
        {
            desc.viewDimension = ms ? D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY : D3D11_DSV_DIMENSION_TEXTURE2DARRAY;
            if (ms)
                desc.texture2DMSArray = {0, slices};
            else
                desc.texture2DArray = {0, 0, slices};
        }
        else
        {
            desc.viewDimension = ms ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
        }
        if (device->CreateDepthStencilView(surface.texture, &desc, &surface.depthStencilView) < 0)
            surface.depthStencilView = nullptr;
    }
    if (surface.textureId != 0 && level >= kD3DLevelIndex10_0)
    {
        D3D11_SHADER_RESOURCE_VIEW_DESC desc = {};
        desc.format = formats.shaderView;
        if (array)
        {
            desc.viewDimension = ms ? D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY : D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
            if (ms)
                desc.texture2DMSArray = {0, slices};
            else
                desc.texture2DArray = {0, 1, 0, slices};
        }
        else
        {
            desc.viewDimension = ms ? D3D11_SRV_DIMENSION_TEXTURE2DMS : D3D11_SRV_DIMENSION_TEXTURE2D;
            desc.texture2D = {0, 1};
        }
        if (device->CreateShaderResourceView(surface.texture, &desc, &surface.shaderView) < 0)
            surface.shaderView = nullptr;
        Name(surface.shaderView, FormatString("DepthTexture %d view", surface.textureId));
    }
    // The comparison argument tells the store whether this is a shadow map. A shader view that
    // could not be made is registered as null.
    if (surface.textureId != 0 && registerTexture)
        RegisterSurfaceObjects(surface.textureId, surface.texture, surface.shaderView, nullptr, formats.texture,
                               (surface.flags & kD3D11SurfaceShadow) != 0);
    return true;
}

// The order matters: the surface leaves the current pair, then the bound targets, then the texture
// slots and the store, and only then are its objects released. The kind field decides which record
// type the surface is cast to, so it must match the real one.
void ReleaseD3D11SurfaceObjects(RenderSurface& surface, D3D11TextureStore& store)
{
    // Records can be copied without new references, so a different record may describe the current
    // window surface. Such a copy is recognised by equal texture id, kind and back-buffer mark,
    // and the callers below also require the same texture pointer.
    const auto sameAs = [&surface](const RenderSurface* current, ID3D11Resource* texture) {
        return current && (current == &surface ||
                           (current->textureId == surface.textureId && current->kind == surface.kind &&
                            current->backBuffer == surface.backBuffer && texture));
    };
    ID3D11Resource* texture = surface.kind == kRenderSurfaceColor ? static_cast<D3D11RenderSurface&>(surface).texture
                                                                  : static_cast<D3D11DepthSurface&>(surface).texture;
    const bool isCurrentColor =
        sameAs(s_CurrentColor, texture) && (s_CurrentColor == &surface || s_CurrentColor->texture == texture);
    const bool isCurrentDepth =
        sameAs(s_CurrentDepth, texture) && (s_CurrentDepth == &surface || s_CurrentDepth->texture == texture);
    if (isCurrentColor || isCurrentDepth)
    {
        // Both go even if only one matched, as the two are used as a pair.
        // CopyD3D11RenderSurfaceDesc then falls back to the placeholders themselves.
        s_CurrentColor = nullptr;
        s_CurrentDepth = nullptr;
    }
    if (IsD3D11SurfaceBound(&surface))
    {
        LogWarning("Direct3D 11: a render surface that is still bound is released; the window's surfaces are "
                   "bound instead",
                   __LINE__);
        RenderSurface* color = s_ColorPlaceholder;
        SetD3D11RenderTargets(1, &color, s_DepthPlaceholder, 0, -1, 0, store, true);
    }
    if (texture || surface.textureId != 0)
    {
        // Done while the objects still exist. A store record made at creation does not own its
        // references and would be left pointing at released objects.
        UnbindD3D11TextureEverywhere(surface.textureId);
        store.ForgetTexture(surface.textureId);
    }
    if (surface.kind == kRenderSurfaceColor)
    {
        auto& color = static_cast<D3D11RenderSurface&>(surface);
        // The headset module is told while the record still has its texture; the record's own
        // reference is dropped just after.
        if (surface.flags & kD3D11SurfaceVr)
            if (VrModuleInterface* vr = GetVrModule())
                vr->ReleaseEyeTextureSurface(GetD3D11Device(), &surface);
        ReleaseD3D11ColorObjects(color);
    }
    else
    {
        auto& depth = static_cast<D3D11DepthSurface&>(surface);
        ReleaseD3D11DepthObjects(depth);
        // With kind 0, CreateD3D11DepthSurfaceObjects makes nothing and reports success, so the
        // record needs its kind set again, as CreateD3D11DepthSurface does, before it can be
        // rebuilt.
        depth.depthKind = 0;
    }
}

// Works on partly built records, since null fields are skipped; the failure path of the creation
// relies on this. Size, flags, format and texture id stay, so the objects can be made again from
// the same record.
void ReleaseD3D11ColorObjects(D3D11RenderSurface& surface)
{
    ReleaseViews(surface);
    ReleaseAndClear(surface.randomWriteView);
    ReleaseAndClear(surface.alternateView);
    ReleaseAndClear(surface.shaderView);
    ReleaseAndClear(surface.texture);
}

void ReleaseD3D11DepthObjects(D3D11DepthSurface& surface)
{
    ReleaseAndClear(surface.depthStencilView);
    ReleaseAndClear(surface.shaderView);
    ReleaseAndClear(surface.texture);
}

// References are added before the pointers are registered, and they include the render-target or
// depth-stencil views, which are not passed to the store. The store record's ownsReferences is not
// touched, unlike in RegisterSurfaceObjects. Without a texture nothing is registered.
void RegisterD3D11SurfaceTexture(RenderSurface& surface, D3D11TextureStore&)
{
    if (surface.kind == kRenderSurfaceColor)
    {
        auto& color = static_cast<D3D11RenderSurface&>(surface);
        if (!color.texture)
            return;
        color.texture->AddRef();
        if (color.shaderView)
            color.shaderView->AddRef();
        if (color.randomWriteView)
            color.randomWriteView->AddRef();
        for (D3D11RenderTargetViewEntry& entry : color.views)
            if (entry.view)
                entry.view->AddRef();
        RegisterD3D11Texture(surface.textureId, color.texture, color.shaderView, color.randomWriteView,
                             GetD3D11RenderTextureResourceFormat(color.format), false);
    }
    else
    {
        auto& depth = static_cast<D3D11DepthSurface&>(surface);
        if (!depth.texture)
            return;
        depth.texture->AddRef();
        if (depth.shaderView)
            depth.shaderView->AddRef();
        if (depth.depthStencilView)
            depth.depthStencilView->AddRef();
        RegisterD3D11Texture(surface.textureId, depth.texture, depth.shaderView, nullptr,
                             GetD3D11DepthTextureFormat(depth.depthKind), (surface.flags & kD3D11SurfaceShadow) != 0);
    }
}

void CopyRenderSurface(RenderSurface& destination, const RenderSurface& source)
{
    // A self-copy has to stop here: freeing the destination's view list below would also empty the
    // source's. Records of different kinds are left alone because the casts would be wrong.
    if (&destination == &source || destination.kind != source.kind)
        return;
    if (destination.kind == kRenderSurfaceColor)
    {
        auto& to = static_cast<D3D11RenderSurface&>(destination);
        const auto& from = static_cast<const D3D11RenderSurface&>(source);
        // Assigns just the common base part; the colour fields follow one by one.
        static_cast<RenderSurface&>(to) = static_cast<const RenderSurface&>(from);
        to.texture = from.texture;
        to.shaderView = from.shaderView;
        to.alternateView = from.alternateView;
        to.randomWriteView = from.randomWriteView;
        // Frees the entries without releasing their views, so a destination that owns references
        // must be released before it is copied over.
        to.views.Free();
        for (const D3D11RenderTargetViewEntry& entry : from.views)
            to.views.PushBack(entry);
        to.format = from.format;
    }
    else
    {
        static_cast<D3D11DepthSurface&>(destination) = static_cast<const D3D11DepthSurface&>(source);
    }
}

// A caller holding a placeholder thus gets the real window surface's fields. While no current
// surface is set, the placeholder's own record is copied, with the size last given to
// SetBackBufferPlaceholderSize.
void CopyD3D11RenderSurfaceDesc(RenderSurface& destination, const RenderSurface& source)
{
    const RenderSurface* from = &source;
    if (from == s_ColorPlaceholder && s_CurrentColor)
        from = s_CurrentColor;
    else if (from == s_DepthPlaceholder && s_CurrentDepth)
        from = s_CurrentDepth;
    CopyRenderSurface(destination, *from);
}

// The two allocations are independent, so one result may be null while the other is valid. Earlier
// placeholders are overwritten, not deleted, so they must be destroyed first.
void CreateBackBufferPlaceholders(RenderSurface*& color, RenderSurface*& depth)
{
    D3D11RenderSurface* colorRecord = NewTagged<D3D11RenderSurface>(kGraphicsDeviceCategory);
    D3D11DepthSurface* depthRecord = NewTagged<D3D11DepthSurface>(kGraphicsDeviceCategory);
    if (colorRecord)
        colorRecord->backBuffer = 1;
    if (depthRecord)
        depthRecord->backBuffer = 1;
    s_ColorPlaceholder = colorRecord;
    s_DepthPlaceholder = depthRecord;
    color = colorRecord;
    depth = depthRecord;
}

// The arguments must be a colour and a depth record in that order, as the casts are unchecked. The
// file's pointers are cleared before deletion so that none is left to freed memory, and both
// arguments come back null.
void DestroyBackBufferPlaceholders(RenderSurface*& color, RenderSurface*& depth)
{
    if (color == s_ColorPlaceholder)
        s_ColorPlaceholder = nullptr;
    if (depth == s_DepthPlaceholder)
        s_DepthPlaceholder = nullptr;
    DeleteTagged(static_cast<D3D11RenderSurface*>(color), kGraphicsDeviceCategory);
    DeleteTagged(static_cast<D3D11DepthSurface*>(depth), kGraphicsDeviceCategory);
    color = nullptr;
    depth = nullptr;
    // Cleared whether or not the arguments were the placeholders.
    s_CurrentColor = nullptr;
    s_CurrentDepth = nullptr;
}

// Resizes both records and reports whether either differed: 1280x720 to 1280x800 gives true, the
// same call again false. Without placeholders it returns false.
bool SetBackBufferPlaceholderSize(int32_t width, int32_t height)
{
    bool changed = false;
    for (RenderSurface* placeholder : {static_cast<RenderSurface*>(s_ColorPlaceholder),
                                       static_cast<RenderSurface*>(s_DepthPlaceholder)})
    {
        if (!placeholder)
            continue;
        // Keeps an earlier true, so a match on the second record does not hide a change in the
        // first.
        changed = changed || placeholder->width != width || placeholder->height != height;
        placeholder->width = width;
        placeholder->height = height;
    }
    return changed;
}

// No references are taken, so the records must stay alive until they are replaced, cleared with
// nulls or passed to ReleaseD3D11SurfaceObjects.
void SetCurrentD3D11BackBufferSurfaces(D3D11RenderSurface* color, D3D11DepthSurface* depth)
{
    s_CurrentColor = color;
    s_CurrentDepth = depth;
}

D3D11RenderSurface* GetBackBufferColorPlaceholder()
{
    return s_ColorPlaceholder;
}

D3D11DepthSurface* GetBackBufferDepthPlaceholder()
{
    return s_DepthPlaceholder;
}

// Null until the window's surfaces are set, and again after either of them is released or the
// placeholders are destroyed.
D3D11RenderSurface* GetCurrentD3D11BackBufferColor()
{
    return s_CurrentColor;
}

D3D11DepthSurface* GetCurrentD3D11BackBufferDepth()
{
    return s_CurrentDepth;
}
