/*
 * Draws one texture into another, or into the window, as a quad over the whole target through a
 * material's shader passes. Blit looks up the loaded shader and the material's state and hands
 * them to BlitWithMaterialState, which saves the matrices, sets up stereo, binds the target and
 * draws pass by pass for one or two eyes. BlitDefault picks one of the two cached built-in
 * materials, or grabs the current target when it has no source. BlitWithTapOffsets takes the same
 * steps with hand-built vertices. Values of a single blit sit on a local sheet, sent after a pass
 * is applied.
 */
#include "gfx/camera/Blit.h"

#include "app/ShellServices.h"
#include "core/containers/EventCallbackLists.h"
#include "core/log/LogMessage.h"
#include "gfx/camera/CameraSupport.h"
#include "gfx/camera/ImageEffectChain.h"
#include "gfx/device/BlitQuad.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/MatrixStateScope.h"
#include "gfx/materials/Material.h"
#include "gfx/materials/MaterialState.h"
#include "gfx/rendertextures/RenderTargets.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/shaders/KeywordMaskScope.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/CameraView.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "object/ManagerTable.h"
#include "resources/BuiltinResources.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

const char kBlitShaderName[] = "Hidden/BlitCopy";
const char kBlitArrayShaderName[] = "Hidden/BlitCopyArray";
const char kMainTextureName[] = "_MainTex";
const char kBlitBuiltinResourceName[] = "Internal-BlitCopy.shader";
// The sizes count the terminating zero: 15 + 1 and 20 + 1. Changing either name without its length
// stops the build here.
static_assert(sizeof(kBlitShaderName) == 16 && sizeof(kBlitArrayShaderName) == 21);

namespace
{

// Slot 0 holds the plain copy, slot 1 the layered one. A null slot means not made yet or shader
// not found, and the getters try again on their next call.
Material* s_BlitMaterials[2] = {};
// Blit errors are all reported with this one line number, wherever in the file they arise.
constexpr int32_t kBlitSourceLine = __LINE__;

const ShaderPropertyName& MainTexture()
{
    // Built on the first call rather than during static initialisation, so the name does not
    // depend on the order in which the program's globals are constructed.
    static const ShaderPropertyName name(kMainTextureName);
    return name;
}

// The vector a multi-tap pass reads its first tap and flip from.
const ShaderPropertyName& FirstTapProperty()
{
    static const ShaderPropertyName name("_BlitFirstTap");
    return name;
}

void LogBlitError(const char* text)
{
    LogMessage(text, 0, __FILE__, kBlitSourceLine, 1);
}

// A null shader, a shader without a runtime part and one without an active sub-shader all come out
// as null, so callers need a single test.
SubShader* ActiveSubShader(Shader* shader)
{
    RuntimeShader* runtime = shader ? shader->GetRuntimeShader() : nullptr;
    return runtime ? runtime->GetActiveSubShader() : nullptr;
}

// The usage mode of a render texture that holds both eyes of a stereo frame.
constexpr int32_t kTwoEyeUsageMode = 2;

Matrix4x4 IdentityMatrix()
{
    Matrix4x4 m;
    m.SetIdentity();
    return m;
}

bool HasTwoEyes(const RenderTexture* texture)
{
    return texture && texture->GetUsageMode() == kTwoEyeUsageMode;
}

// Mode 2 where the device supports it, otherwise mode 1, in which both eyes share one texture side
// by side and SetBlitEye has to halve the coordinates.
int32_t SinglePassStereoMode()
{
    return GetGraphicsCaps().supportsStereoMode2 ? 2 : 1;
}

// Switches the device to single-pass stereo for a blit into a two-eye target,
// and keyword bit 25 with it; the end puts both back.
class StereoBlitScope
{
public:
    StereoBlitScope(GraphicsDevice& device, ShaderGlobalState& state, const RenderTexture* destination)
        : m_Device(device), m_State(state)
    {
        // The mode changes only when the target and the device disagree. With old mode 2 and a
        // plain target the new mode is 0, and the destructor puts 2 back. A two-eye target on a
        // device that is already in a stereo mode keeps that mode, even if SinglePassStereoMode
        // would pick another.
        m_Stereo = HasTwoEyes(destination);
        m_OldMode = device.GetStereoMode();
        m_NewMode = m_OldMode;
        if (m_Stereo != (m_OldMode != 0))
        {
            m_NewMode = m_Stereo ? SinglePassStereoMode() : 0;
            device.SetStereoRenderingMode(m_NewMode);
        }
        SetFirstKeywordBit(state, kSinglePassStereoKeywordBit, m_Stereo);
    }
    ~StereoBlitScope()
    {
        // Eye setup is ended only if this blit drew in stereo. Mask 3 is both eye bits, 1 and 2,
        // so later draws are not left limited to the last eye drawn.
        if (m_Stereo)
        {
            m_Device.EndStereoEyeSetup();
            m_Device.SetStereoEyeMask(3);
        }
        if (m_NewMode != m_OldMode)
            m_Device.SetStereoRenderingMode(m_OldMode);
        // The keyword follows the restored mode and not its value before the scope, which the
        // constructor does not record.
        SetFirstKeywordBit(m_State, kSinglePassStereoKeywordBit, m_OldMode != 0);
    }
    // A copy would run the restoring destructor twice.
    StereoBlitScope(const StereoBlitScope&) = delete;
    StereoBlitScope& operator=(const StereoBlitScope&) = delete;

    bool IsStereo() const { return m_Stereo; }

private:
    GraphicsDevice& m_Device;
    ShaderGlobalState& m_State;
    bool m_Stereo = false;
    int32_t m_OldMode = 0;
    int32_t m_NewMode = 0;
};

void SetBlitMatrices(GraphicsDevice& device, bool stereo)
{
    // The unit square with the 2D planes every other unit-square draw shares.
    SetUnitOrthoProjection(k2DProjectionNear, k2DProjectionFar, device);
    if (!stereo)
        return;
    // Read back after the projection was set, so both eyes get the very matrix a non-stereo blit
    // draws with. View and world are identity, so the quad covers the same area for either eye.
    const Matrix4x4 unitProjection = device.GetProjectionMatrix();
    device.BeginStereoEyeSetup();
    device.SetWorldMatrix(IdentityMatrix());
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        device.SetStereoMatrix(eye, kStereoProjection, unitProjection);
        device.SetStereoMatrix(eye, kStereoView, IdentityMatrix());
    }
}

void SetBlitEye(GraphicsDevice& device, int32_t eye, bool stereo, const ParameterSheet* material,
                ParameterSheet& local, bool bindSource, Vector2 scale, Vector2 offset)
{
    if (!stereo)
        return;
    // Eye 0 draws with mask 1, eye 1 with mask 2. In stereo modes other than 1 the mask is all
    // that differs between the eyes, hence the return below.
    device.SetStereoEyeMask(eye == 0 ? 1u : 2u);
    if (device.GetStereoMode() != 1)
        return;
    // Both eyes side by side in one texture: each eye samples its half, of the
    // source and of every 2D texture of the material that has a scale and
    // offset. The per-eye values go on the blit's own sheet, over the
    // material's, with the material's binding copied along so that the texture
    // stays what the material holds; the material itself is left as it is.
    const float eyeOffset = float(eye) * kBlitEyeScale;
    if (material)
    {
        // The sheet keeps its texture properties in one contiguous range, from the bound of the
        // texture type up to the bound of the next type.
        const int32_t end = material->GetBound(kPropertyTexture + 1);
        for (int32_t p = material->GetBound(kPropertyTexture); p < end; ++p)
        {
            const TextureEntry entry = material->GetTextureEntry(p);
            const ShaderPropertyName id(material->GetId(p));
            // The source's own scale and offset come from the caller.
            if (entry.slot.dimension != 2 || entry.scaleOffset < 0 || (bindSource && id.index == MainTexture().index))
                continue;
            // Copy first, then override: eye 0 ends with scale 0.5 and offset 0, eye 1 with scale
            // 0.5 and offset 0.5. The second eye simply overwrites what the first left on the same
            // local sheet.
            local.CopyTextureFrom(id, *material);
            local.SetTextureScaleOffset(id, kBlitEyeScale, 1.0f, eyeOffset, 0.0f);
        }
    }
    // With the caller's scale 1 and offset 0, eye 1 gets scale 0.5 and offset 0.5, so the
    // coordinates 0 to 1 run over 0.5 to 1, the right half. The vertical values pass through
    // unchanged.
    if (bindSource)
        local.SetTextureScaleOffset(MainTexture(), scale.x * kBlitEyeScale, scale.y, eyeOffset + offset.x, offset.y);
}

// The part of the source to sample, in 0 to 1 coordinates. Data 100 texels wide in a device
// texture 128 wide gives a width of 0.78125. A null source, or a device size of zero, keeps the
// full rectangle, which also avoids a division by zero.
Rect SourceRect(const Texture* source)
{
    Rect rect(0, 0, 1, 1);
    if (!source)
        return rect;
    // Textures whose data fills only part of their device texture sample that part.
    const int32_t deviceWidth = source->GetDeviceWidth();
    const int32_t deviceHeight = source->GetDeviceHeight();
    if (deviceWidth > 0 && deviceHeight > 0 &&
        (source->GetDataWidth() != deviceWidth || source->GetDataHeight() != deviceHeight))
    {
        rect.width = float(source->GetDataWidth()) / float(deviceWidth);
        rect.height = float(source->GetDataHeight()) / float(deviceHeight);
    }
    return rect;
}

// A negative texel height marks a texture stored upside down; the quad then has to swap its
// vertical coordinates.
bool IsFlipped(const Texture* source)
{
    return source && source->GetTexelHeight() < 0.0f;
}

// Target mode 2 when the bound colour target has slices of its own.
int32_t BlitTargetMode()
{
    RenderTexture* bound = GetBoundRenderTexture(0);
    return bound && bound->GetDepthOrSliceCount() > 1 ? 2 : 0;
}

// The project's shader table is asked first, and only the plain copy falls back to the built-in
// resources. A missing layered shader is therefore logged at once and gives null.
Material* CreateBlitMaterial(const char* shaderName)
{
    Shader* shader = nullptr;
    if (GraphicsOptions* options = GetGraphicsOptions())
        shader = options->FindShader(shaderName);
    // Every project needs the plain copy (image effects hand their picture on
    // with it): the player brings its own.
    if (!shader && std::strcmp(shaderName, kBlitShaderName) == 0)
        shader = FindBuiltinShader(kBlitBuiltinResourceName);
    if (!shader)
    {
        char message[160];
        std::snprintf(message, sizeof(message), "The built-in blit shader '%s' is missing", shaderName);
        LogBlitError(message);
        return nullptr;
    }
    return CreateMaterialForShader(shader, 0);
}

void CreateBlitMaterialsCallback()
{
    CreateBlitMaterials();
}

bool UsesSecondBlitMaterial(const Texture* source)
{
    // Layered sources copy through the layered shader.
    return source && source->GetDimension() == kTexDim2DArray;
}

} // namespace

// An object that is already live is taken before anything is loaded. The dynamic_cast turns both a
// failed load and an object of another type into null, so callers need only one check.
Shader* FindBuiltinShader(const char* resourceName)
{
    const BuiltinResourceTable* table = GetBuiltinResourceTable();
    const InstanceId id = table && resourceName ? table->FindId(Shader::GetClassTypeInfo(), resourceName) : 0;
    if (id == 0)
        return nullptr;
    SceneObject* object = FindLiveObject(id);
    return dynamic_cast<Shader*>(object ? object : LoadStoredObject(id));
}

bool SupportsRenderTextures()
{
    GraphicsDevice* device = GetGraphicsDevice();
    // The device is tested first, so without one the format table is not consulted.
    return device && GetGraphicsCaps().renderTextureFormatSupported[ResolveRenderTextureFormat(7)];
}

void CreateBlitMaterials()
{
    // Without a shader table the project brought no shaders at all; a missing
    // blit shader is only worth an error once a blit needs it.
    if (!GetGraphicsOptions())
        return;
    // Only empty slots are filled, so a material that a getter made earlier is kept when the
    // start-up callback runs afterwards.
    if (!s_BlitMaterials[0])
        s_BlitMaterials[0] = CreateBlitMaterial(kBlitShaderName);
    if (!s_BlitMaterials[1])
        s_BlitMaterials[1] = CreateBlitMaterial(kBlitArrayShaderName);
}

void RegisterBlitMaterialCreation()
{
    // Once, however often the camera class is set up.
    CallbackList& list = GetEventCallbackLists().lists[kCoreInitialisedList];
    // Removing a callback before adding it leaves a single entry in the list, whether or not it
    // was there already.
    list.Unregister(&CreateBlitMaterialsCallback);
    list.Register(&CreateBlitMaterialsCallback, nullptr);
}

// Only forgets the pointers and destroys no material; the next CreateBlitMaterials or getter call
// makes new ones.
void ResetBlitMaterials()
{
    s_BlitMaterials[0] = s_BlitMaterials[1] = nullptr;
}

// A failed creation is not remembered: while the shader is missing, each call searches and logs
// again.
Material* GetDefaultBlitMaterial()
{
    if (!s_BlitMaterials[0])
        s_BlitMaterials[0] = CreateBlitMaterial(kBlitShaderName);
    return s_BlitMaterials[0];
}

Material* GetSecondBlitMaterial()
{
    if (!s_BlitMaterials[1])
        s_BlitMaterials[1] = CreateBlitMaterial(kBlitArrayShaderName);
    return s_BlitMaterials[1];
}

bool GetTargetSurfaces(RenderTexture* texture, RenderSurface*& color, RenderSurface*& depth)
{
    if (!texture)
    {
        GraphicsDevice* device = GetGraphicsDevice();
        color = depth = nullptr;
        if (device)
        {
            device->GetBackBufferColorSurface(color);
            device->GetBackBufferDepthSurface(depth);
        }
        // The window counts as success even without a device; both surfaces are then null.
        return true;
    }
    // A texture is created on demand. If that fails, the function answers false before writing to
    // color or depth, so the caller must not use them.
    if (!texture->IsCreated() && !texture->Create())
        return false;
    const ImageEffectChainState& chain = GetImageEffectChainState();
    RenderTexture* source = chain.source;
    // Sharing the depth surface lets the last step of the chain test against depth drawn for the
    // source. Sizes must match because colour and depth are bound together; for example, a
    // 1920x1080 source and a 960x540 destination keep their own surfaces.
    if (chain.running && texture == chain.destination && source && source->GetWidth() == texture->GetWidth() &&
        source->GetHeight() == texture->GetHeight())
    {
        if (!source->IsCreated())
            source->Create();
        color = texture->GetColorSurface();
        depth = source->GetDepthSurface();
        return true;
    }
    color = texture->GetColorSurface();
    depth = texture->GetDepthSurface();
    return true;
}

void BindBlitDestination(RenderTexture* destination, int32_t mode, int32_t cubeFace)
{
    RenderSurface* color = nullptr;
    RenderSurface* depth = nullptr;
    // If the destination cannot be created, nothing is bound and the previous target stays in
    // place.
    if (!GetTargetSurfaces(destination, color, depth))
        return;
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (caps.supportsMultisampling && caps.supportsTargetResolve)
        PrepareMultisampledSurfacePair(color, depth);
    SetRenderTargets(1, &color, depth, destination, 0, cubeFace, 0, uint32_t(mode));
    // The image-effect chain works in textures of the camera's own size; what
    // it writes into the camera's real target (its target texture or the
    // window) goes into the camera's viewport there, not over the whole target.
    const ImageEffectChainState& chain = GetImageEffectChainState();
    const CameraView* camera = GetCameraManager().GetCurrentCamera();
    GraphicsDevice* device = GetGraphicsDevice();
    // Null equals null here: when the chain's destination and the camera's target texture are both
    // null, the destination is the window and the viewport applies there as well. Without a chain
    // source the test fails and the viewport is left alone.
    if (device && camera && chain.source && destination == chain.destination && destination == camera->targetTexture)
    {
        RectInt viewport;
        RoundRectToPixels(camera->GetViewportPixels(-1), viewport);
        device->SetViewport(viewport);
    }
}

void Blit(ShaderGlobalState& state, Texture* source, RenderTexture* destination, Material* material, int32_t pass,
          uint32_t flags, int32_t cubeFace, Vector2 scale, Vector2 offset)
{
    if (!material)
        return;
    // Only a shader that is already loaded: a blit never waits for loading.
    SceneObject* found = FindLiveObject(material->GetShaderReference());
    Shader* shader = found && found->IsDerivedFrom(Shader::GetClassTypeInfo()) ? static_cast<Shader*>(found) : nullptr;
    // A material that declares the main texture gets the source bound even if the caller did not
    // ask, which is how BlitDefault can pass only the destination flag.
    if (!(flags & kBlitBindSourceAsMainTexture) && material->HasProperty(MainTexture().index))
        flags |= kBlitBindSourceAsMainTexture;
    // Acquire and Release must stay paired. BlitWithMaterialState returns early in several cases,
    // but control comes back here each time, so the release below is still reached.
    MaterialState* materialState = material->AcquireProperties();
    BlitWithMaterialState(state, source, destination, materialState, material->GetName(), shader, pass, flags,
                          cubeFace, scale, offset);
    if (materialState)
        materialState->Release();
}

void BlitWithMaterialState(ShaderGlobalState& state, Texture* source, RenderTexture* destination,
                           MaterialState* materialState, const char* materialName, Shader* shader, int32_t pass,
                           uint32_t flags, int32_t cubeFace, Vector2 scale, Vector2 offset)
{
    GraphicsDevice* device = GetGraphicsDevice();
    SubShader* sub = ActiveSubShader(shader);
    // This test and the pass check come before any scope is opened, so a refused blit leaves
    // matrices, stereo mode, keywords and target as they were.
    if (!device || !sub)
        return;
    const int32_t passCount = int32_t(sub->passes.size());
    int32_t first = 0;
    int32_t last = passCount - 1;
    // Pass -1 keeps the whole range, so three passes run 0 to 2. Any other value must name one
    // existing pass. With no passes at all, last is -1 and the draw loop does not run.
    if (pass != -1)
    {
        if (pass < 0 || pass >= passCount)
        {
            char message[256];
            std::snprintf(message, sizeof(message),
                          "Blit pass %d of material '%s' does not exist: its shader has %d passes", pass,
                          materialName ? materialName : "", passCount);
            LogBlitError(message);
            return;
        }
        first = last = pass;
    }

    // Scopes end in reverse order: keywords first, then stereo, and the matrices last, so the old
    // matrices return once stereo eye setup is over.
    MatrixStateScope matrices(*device);
    StereoBlitScope stereo(*device, state, destination);
    SetBlitMatrices(*device, stereo.IsStereo());

    const int32_t mode = BlitTargetMode();
    if ((flags & kBlitBindDestination) || mode == 2 || device->NeedsExplicitBlitTarget())
        BindBlitDestination(destination, mode, cubeFace);

    const bool flip = IsFlipped(source);
    const Rect rect = SourceRect(source);
    KeywordMaskScope keywords(state, materialState ? materialState->keywords : KeywordSet());

    ParameterSheet local(MemoryCategory(20));
    const bool bindSource = (flags & kBlitBindSourceAsMainTexture) != 0;
    if (bindSource)
    {
        local.SetTextureFromObjectNoScaleOffset(MainTexture(), source);
        // These values serve for both eyes except in side-by-side stereo, where SetBlitEye
        // replaces them for each eye.
        local.SetTextureScaleOffset(MainTexture(), scale.x, scale.y, offset.x, offset.y);
    }
    const int32_t eyes = stereo.IsStereo() ? 2 : 1;
    for (int32_t eye = 0; eye < eyes; ++eye)
    {
        SetBlitEye(*device, eye, stereo.IsStereo(), materialState ? &materialState->sheet : nullptr, local, bindSource,
                   scale, offset);
        for (int32_t p = first; p <= last; ++p)
        {
            ShaderPass* shaderPass = sub->passes[uint32_t(p)];
            // The global sheet is sent after the pass is applied; sent before, the blit's own
            // values could be overwritten by the material's.
            const uint32_t* binding =
                materialState ? materialState->ApplyPassCached(state, shader, *shaderPass, p, true, nullptr, nullptr)
                              : nullptr;
            SendSheetAsGlobal(*device, local);
            // Devices without a global sheet take the source and its scale
            // and offset as the draw's own values, over the material's.
            SendBlockForDraw(*device, local);
            DrawBlitQuad(*device, binding, flip, rect);
            // The local sheet dies with this function, so the device must not go on referring to
            // it for later draws.
            device->SetDrawParameterSheet(nullptr);
        }
    }
}

// With a source this is a copy by material, without one a grab from the current target into the
// destination, and with neither a draw of the plain material into the window. The source branch
// returns even if its material is missing and does not fall through to the grab.
void BlitDefault(ShaderGlobalState& state, Texture* source, RenderTexture* destination)
{
    if (source)
    {
        Material* material = UsesSecondBlitMaterial(source) ? GetSecondBlitMaterial() : GetDefaultBlitMaterial();
        if (material)
            Blit(state, source, destination, material, -1, kBlitBindDestination, -1, Vector2(1, 1), Vector2(0, 0));
        return;
    }
    if (destination)
    {
        Rect rect(0, 0, float(destination->GetWidth()), float(destination->GetHeight()));
        if (CameraView* camera = GetCameraManager().GetCurrentCamera())
            rect = camera->GetTargetRect(false);
        // Edges are rounded to whole pixels first, so 10.4 becomes 10 and 99.5 becomes 100. The
        // clamp afterwards catches a camera rectangle that reaches past the destination.
        int32_t x = int32_t(std::lround(rect.x));
        int32_t y = int32_t(std::lround(rect.y));
        int32_t width = int32_t(std::lround(rect.width));
        int32_t height = int32_t(std::lround(rect.height));
        destination->ClampRectToSize(x, y, width, height);
        destination->GrabFromCurrentTarget(x, y, width, height);
        return;
    }
    if (Material* material = GetDefaultBlitMaterial())
        Blit(state, nullptr, nullptr, material, -1, kBlitBindDestination, -1, Vector2(1, 1), Vector2(0, 0));
}

void BlitWithTapOffsets(ShaderGlobalState& state, Texture* source, RenderTexture* destination, Material* material,
                        int32_t tapCount, const Vector2* taps, int32_t cubeFace)
{
    GraphicsDevice* device = GetGraphicsDevice();
    // The tap count and array are checked here because taps[0] is read below without a further
    // test.
    if (!device || !material || tapCount <= 0 || !taps)
        return;
    BindBlitDestination(destination, BlitTargetMode(), cubeFace);

    ParameterSheet local(MemoryCategory(20));
    const bool bindSource = source && material->HasProperty(MainTexture().index);
    if (bindSource)
        local.SetTextureFromObjectNoScaleOffset(MainTexture(), source);
    const bool flip = IsFlipped(source);
    // Tap offsets are in texels of the device texture. At a width of 256 one step is 0.00390625,
    // so a tap at x = 1.5 moves the coordinate by 0.005859375. Without a source the steps are 0
    // and the taps all fall on the corner itself.
    const float stepX = source && source->GetDeviceWidth() > 0 ? 1.0f / float(source->GetDeviceWidth()) : 0.0f;
    const float stepY = source && source->GetDeviceHeight() > 0 ? 1.0f / float(source->GetDeviceHeight()) : 0.0f;
    const float bottom = flip ? 1.0f : 0.0f;
    const float top = flip ? 0.0f : 1.0f;
    // A flipped source turns the tap direction along with the corners. At a height of 128, a tap
    // with y = 2 moves the bottom corner from 1 to 0.984375 when flipped, and from 0 to 0.015625
    // otherwise.
    const float ySign = flip ? -1.0f : 1.0f;

    {
        MatrixStateScope matrices(*device);
        StereoBlitScope stereo(*device, state, destination);
        SetBlitMatrices(*device, stereo.IsStereo());
        MaterialState* materialState = material->AcquireProperties();
        // A missing material state gives a null shader and so a null sub-shader, which keeps the
        // loop from running; that is why materialState is used inside it without a check.
        Shader* shader = materialState ? materialState->shader : nullptr;
        SubShader* sub = ActiveSubShader(shader);
        const int32_t eyes = stereo.IsStereo() ? 2 : 1;
        for (int32_t eye = 0; sub && eye < eyes; ++eye)
        {
            SetBlitEye(*device, eye, stereo.IsStereo(), materialState ? &materialState->sheet : nullptr, local,
                       bindSource, Vector2(1, 1), Vector2(0, 0));
            for (uint32_t p = 0; p < sub->passes.size(); ++p)
            {
                // The first tap goes in unscaled, in texels, and w carries the flip as 0 or 1. It
                // is set before the pass is applied so that this pass can pick it up.
                material->SetVector(FirstTapProperty().index, Vector4(taps[0].x, taps[0].y, 0, flip ? 1.0f : 0.0f));
                const uint32_t* binding =
                    materialState->ApplyPassCached(state, shader, *sub->passes[p], int32_t(p), true, nullptr, nullptr);
                SendSheetAsGlobal(*device, local);
                // Both tables list the corners in the same order, bottom left, top left, top
                // right, bottom right; changing one alone would twist the picture.
                const float corners[4][2] = {{0, bottom}, {0, top}, {1, top}, {1, bottom}};
                const float positions[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
                device->ImmediateBegin(kPrimitiveQuads, binding);
                device->ImmediateColor(1, 1, 1, 1);
                for (int32_t corner = 0; corner < 4; ++corner)
                {
                    // The coordinate sets are given before the vertex they belong to, since in
                    // immediate mode the vertex call takes the values current at that moment.
                    for (int32_t tap = 0; tap < tapCount; ++tap)
                        device->ImmediateMultiTexCoord(tap, corners[corner][0] + taps[tap].x * stepX,
                                                       corners[corner][1] + ySign * taps[tap].y * stepY, 0);
                    device->ImmediateVertex(positions[corner][0], positions[corner][1], kBlitQuadDepth);
                }
                device->ImmediateEnd();
            }
        }
        if (materialState)
            materialState->Release();
    }
    if (bindSource)
        material->SetTexture(MainTexture().index, nullptr);
}
