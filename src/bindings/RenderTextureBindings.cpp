/*
 * Connects script calls on render textures to the native RenderTexture, the temporary texture pool
 * and the graphics device. A call turns its script object into a native pointer, converts flags
 * and depth bits to native form, forwards the work, and converts the result back. Calls made on an
 * instance go through one shared receiver lookup, while the static ones take their texture as an
 * ordinary argument. One macro list at the end pairs script names with functions, and
 * RegisterRenderTextureBindings hands the resulting table to the script system.
 */
#include "bindings/RenderTextureBindings.h"

#include "core/log/LogMessage.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/rendertextures/RenderTargets.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/shaders/ParameterSheet.h"
#include "bindings/ScriptObjectQueries.h"
#include "scene/script/ScriptWrappers.h"
#include "object/types/TypeRegistry.h"

namespace
{

// Indexed by depth class, so the order of the entries has to follow the values of
// kDepthBufferNone, kDepthBuffer16 and kDepthBuffer24Stencil.
constexpr int32_t kDepthBitsOfClass[3] = {0, 16, 24};
constexpr MemoryCategory kScriptTextureCategory = MemoryCategory(50);
constexpr int32_t kMadeInCodeMode = 4;

// Callers dereference the result at once, so they depend on the receiver lookup never handing back
// null. Arguments looked up with GetNativeArgument are different: there null is possible, as the
// check in WriteBuffer shows.
RenderTexture* RenderTextureOf(ScriptObject* self)
{
    return GetNativeReceiver<RenderTexture>(self);
}

// Shared by the colour and depth getters; the flag picks the surface. A null texture yields a
// zeroed buffer instead of an error, so the output is written on either path.
void WriteBuffer(ScriptObject* texture, RenderBuffer* out, bool depth)
{
    RenderTexture* native = GetNativeArgument<RenderTexture>(texture);
    if (!native)
    {
        *out = RenderBuffer{};
        return;
    }
    // Asking for a buffer can therefore create the texture as a side effect. This has to happen
    // before the surfaces are read below, because they are made by creation.
    if (!native->IsCreated())
        native->Create();
    // The buffer refers to its owner by instance id, not by pointer.
    out->owner = native->GetInstanceId();
    out->surface = depth ? native->GetDepthSurface() : native->GetColorSurface();
}

} // namespace

// Rounds a request up to the next class and caps it at the top one: 0 or less gives no depth, 1 to
// 16 give the 16-bit class, and 17 or more give 24 bits with stencil, so 32 also ends there.
int32_t DepthClassFromBits(int32_t bits)
{
    return bits <= 0 ? kDepthBufferNone : bits <= 16 ? kDepthBuffer16 : kDepthBuffer24Stencil;
}

// The range check guards the table index; a class outside 0 to 2 reads as 0 bits. Going from bits
// to class and back is not exact: 8 comes back as 16, and 32 as 24.
int32_t DepthBitsFromClass(int32_t depthClass)
{
    return depthClass >= 0 && depthClass < 3 ? kDepthBitsOfClass[depthClass] : 0;
}

// ---- statics ----

ScriptObject* RenderTextureGetTemporary(int32_t width, int32_t height, int32_t depthBits, int32_t format,
                                        int32_t readWrite, int32_t antiAliasing)
{
    // Depth is reduced to its class before the pool sees it, so requests for 20 and 24 bits ask
    // for the same thing. The usage mode comes from the pool itself, as scripts have no parameter
    // for it. A texture obtained here is given back through RenderTextureReleaseTemporary.
    RenderTexturePool* pool = GetRenderTexturePool();
    RenderTexture* texture = pool->Acquire(width, height, DepthClassFromBits(depthBits), format, kPoolDeferredCreation,
                                           readWrite, pool->usageMode, antiAliasing);
    return ScriptObjectResult(texture);
}

void RenderTextureReleaseTemporary(ScriptObject* texture)
{
    GetRenderTexturePool()->Release(GetNativeArgument<RenderTexture>(texture));
}

ScriptObject* RenderTextureGetActive()
{
    return ScriptObjectResult(GetBoundRenderTexture(0));
}

void RenderTextureSetActive(ScriptObject* texture)
{
    // No null check is made here, so a null texture reaches BindAsTarget as a null pointer and its
    // meaning is settled there.
    RenderTexture::BindAsTarget(GetNativeArgument<RenderTexture>(texture), 0, -1, 0, 0);
}

void RenderTextureGetColorBuffer(ScriptObject* texture, RenderBuffer* out)
{
    WriteBuffer(texture, out, false);
}

void RenderTextureGetDepthBuffer(ScriptObject* texture, RenderBuffer* out)
{
    WriteBuffer(texture, out, true);
}

uint8_t RenderTextureHasStencilBuffer(ScriptObject* texture)
{
    return ScriptBoolResult(RenderTextureHasStencil(GetNativeArgument<RenderTexture>(texture)));
}

// ---- instances ----

void RenderTextureCreateNative(ScriptObject* self)
{
    // Builds the native half of a script object that already exists. The type's factory makes it;
    // a missing type, a missing factory or a null result all end in the same raised error. The
    // code after the check uses the object unconditionally, so the raise must not return.
    const TypeInfo* type = RenderTexture::GetClassTypeInfo();
    SceneObject* object = type && type->factory ? type->factory(kScriptTextureCategory, 0) : nullptr;
    if (!object)
        RaiseInvalidOperation("The render texture could not be made.");
    RegisterNewObject(object);
    // A script's render texture has its surfaces marked for the device when
    // they are made; the mark is set before the reset, like its settings.
    static_cast<RenderTexture*>(object)->SetMarkSurfaces(true);
    object->Reset();
    // Binding follows the reset, so the script object does not lead to a native texture that still
    // lacks its default settings. The wake comes last and finds the wrapper already attached.
    BindScriptObject(self, object);
    object->WakeAfterLoad(kMadeInCodeMode);
}

int32_t RenderTextureGetWidth(ScriptObject* self)
{
    return RenderTextureOf(self)->GetWidth();
}

void RenderTextureSetWidth(ScriptObject* self, int32_t width)
{
    RenderTextureOf(self)->SetWidth(width);
}

int32_t RenderTextureGetHeight(ScriptObject* self)
{
    return RenderTextureOf(self)->GetHeight();
}

void RenderTextureSetHeight(ScriptObject* self, int32_t height)
{
    RenderTextureOf(self)->SetHeight(height);
}

void RenderTextureSetSRGB(ScriptObject* self, uint8_t sRGB)
{
    RenderTextureOf(self)->SetSRGB(ScriptBoolArgument(sRGB));
}

int32_t RenderTextureGetDepthBits(ScriptObject* self)
{
    // Reports the bits of the stored class, not the number a script once assigned: after setting 8
    // this returns 16.
    return DepthBitsFromClass(RenderTextureOf(self)->GetDepthFormat());
}

void RenderTextureSetDepthBits(ScriptObject* self, int32_t bits)
{
    RenderTextureOf(self)->SetDepthFormat(DepthClassFromBits(bits));
}

uint8_t RenderTextureIsPowerOfTwo(ScriptObject* self)
{
    const RenderTexture* texture = RenderTextureOf(self);
    // A power of two has a single set bit, and subtracting 1 clears it while setting those below,
    // so the AND is 0: 256 & 255 is 0, but 300 & 299 is 296. A side of 0 passes too. The unsigned
    // casts keep the subtraction free of signed overflow. Volume depth is not considered.
    const auto single = [](int32_t side) { return (uint32_t(side) & (uint32_t(side) - 1)) == 0; };
    return ScriptBoolResult(single(texture->GetWidth()) && single(texture->GetHeight()));
}

void RenderTextureSetFormat(ScriptObject* self, int32_t format)
{
    RenderTextureOf(self)->SetColorFormat(format);
}

void RenderTextureSetUseMipMap(ScriptObject* self, uint8_t useMipMap)
{
    RenderTextureOf(self)->SetUseMipMap(ScriptBoolArgument(useMipMap));
}

uint8_t RenderTextureGetGenerateMips(ScriptObject* self)
{
    return ScriptBoolResult(RenderTextureOf(self)->GetAutoGenerateMips());
}

void RenderTextureSetGenerateMips(ScriptObject* self, uint8_t generate)
{
    RenderTextureOf(self)->SetAutoGenerateMips(ScriptBoolArgument(generate));
}

void RenderTextureSetDimension(ScriptObject* self, int32_t dimension)
{
    RenderTextureOf(self)->SetDimension(dimension);
}

uint8_t RenderTextureIsCube(ScriptObject* self)
{
    return ScriptBoolResult(RenderTextureOf(self)->GetDimension() == kTexDimCube);
}

void RenderTextureSetCube(ScriptObject* self, uint8_t cube)
{
    // The cube and volume flags are views of one dimension value, so setting either replaces the
    // other. Passing false selects 2D whatever was there before: clearing the cube flag on a
    // volume texture makes it 2D.
    RenderTextureOf(self)->SetDimension(ScriptBoolArgument(cube) ? kTexDimCube : kTexDim2D);
}

uint8_t RenderTextureIsVolume(ScriptObject* self)
{
    return ScriptBoolResult(RenderTextureOf(self)->GetDimension() == kTexDim3D);
}

void RenderTextureSetVolume(ScriptObject* self, uint8_t volume)
{
    RenderTextureOf(self)->SetDimension(ScriptBoolArgument(volume) ? kTexDim3D : kTexDim2D);
}

void RenderTextureSetVolumeDepth(ScriptObject* self, int32_t depth)
{
    RenderTextureOf(self)->SetVolumeDepth(depth);
}

void RenderTextureSetAntiAliasing(ScriptObject* self, int32_t samples)
{
    RenderTextureOf(self)->SetAntiAliasing(samples);
}

uint8_t RenderTextureGetRandomWrite(ScriptObject* self)
{
    return ScriptBoolResult(RenderTextureOf(self)->GetRandomWrite());
}

void RenderTextureSetRandomWrite(ScriptObject* self, uint8_t randomWrite)
{
    RenderTexture* texture = RenderTextureOf(self);
    const bool value = ScriptBoolArgument(randomWrite);
    // Comparing first means that assigning the current value is silent even on a created texture;
    // only a real change reaches the check below.
    if (value == texture->GetRandomWrite())
        return;
    // The surfaces are made with or without random access: it is part of their shape.
    if (texture->IsCreated())
    {
        // The refusal is logged, not raised: the script carries on and the texture keeps its old
        // value. To change it, set it before Create or after Release.
        LogMessage("Setting random write of a render texture that is created is not supported", 0, __FILE__,
                   kRenderTextureRandomWriteLine, 1, texture, texture->GetInstanceId());
        return;
    }
    texture->SetRandomWrite(value);
}

uint8_t RenderTextureCreate(ScriptObject* self)
{
    // The outcome of creation goes back to the script as a flag, so a failure reported by Create
    // shows up as false here.
    return ScriptBoolResult(RenderTextureOf(self)->Create());
}

void RenderTextureRelease(ScriptObject* self)
{
    RenderTextureOf(self)->Release();
}

uint8_t RenderTextureIsCreated(ScriptObject* self)
{
    return ScriptBoolResult(RenderTextureOf(self)->IsCreated());
}

void RenderTextureDiscardContents(ScriptObject* self)
{
    RenderTexture* texture = RenderTextureOf(self);
    // A texture that has not been created has no contents to drop, so the call does nothing.
    // RenderTextureDiscardSelected forwards its two flags without this test.
    if (texture->IsCreated())
        texture->DiscardContents();
}

void RenderTextureDiscardSelected(ScriptObject* self, uint8_t color, uint8_t depth)
{
    RenderTextureOf(self)->DiscardSelectedContents(ScriptBoolArgument(color), ScriptBoolArgument(depth));
}

void RenderTextureMarkRestoreExpected(ScriptObject* self)
{
    RenderTextureOf(self)->MarkAllSurfaces();
}

void RenderTextureGenerateMips(ScriptObject* self)
{
    RenderTextureOf(self)->GenerateMips();
}

intptr_t RenderTextureGetNativeDepthPointer(ScriptObject* self, intptr_t* out)
{
    const RenderTexture* texture = RenderTextureOf(self);
    // A depth texture id of 0 means there is no separate depth texture, and the texture's own
    // native pointer is used instead. Otherwise the device looks the id up; with no device the
    // pointer stays null and the script receives 0.
    void* native = nullptr;
    if (texture->GetDepthTextureId() == 0)
        native = texture->GetNativeTexturePointer();
    else if (GraphicsDevice* device = GetGraphicsDeviceOrMain())
        native = device->GetNativeTexturePointer(texture->GetDepthTextureId());
    const intptr_t value = reinterpret_cast<intptr_t>(native);
    // The same value is delivered twice, as the return value and through the pointer, and a caller
    // that needs only the former may pass null.
    if (out)
        *out = value;
    return value;
}

void RenderTextureSetGlobalShaderProperty(ScriptObject* self, ScriptObject* name)
{
    RenderTexture* texture = RenderTextureOf(self);
    // The script string becomes a property id first, and the texture is then set under it in the
    // shader state shared globally, not on one material.
    texture->SetAsGlobalTexture(ShaderPropertyName(ShaderPropertyIdFromScriptString(name)), *GetShaderGlobalState());
}

namespace
{

// One row per script method, pairing the name the script side looks up with the function that
// serves it. The list is expanded twice below, so adding or removing a row changes both arrays
// together and keeps entry i of one matched to entry i of the other. The signature of a function
// has to agree with the script declaration behind its name.
#define RENDER_TEXTURE(X)                                                                                        \
    X("GannetCore.RenderTexture::GetTemporary", RenderTextureGetTemporary)                                      \
    X("GannetCore.RenderTexture::ReleaseTemporary", RenderTextureReleaseTemporary)                              \
    X("GannetCore.RenderTexture::get_active", RenderTextureGetActive)                                           \
    X("GannetCore.RenderTexture::set_active", RenderTextureSetActive)                                           \
    X("GannetCore.RenderTexture::GetColorBuffer", RenderTextureGetColorBuffer)                                  \
    X("GannetCore.RenderTexture::GetDepthBuffer", RenderTextureGetDepthBuffer)                                  \
    X("GannetCore.RenderTexture::SupportsStencil", RenderTextureHasStencilBuffer)                               \
    X("GannetCore.RenderTexture::Internal_CreateRenderTexture", RenderTextureCreateNative)                      \
    X("GannetCore.RenderTexture::get_width", RenderTextureGetWidth)                                             \
    X("GannetCore.RenderTexture::set_width", RenderTextureSetWidth)                                             \
    X("GannetCore.RenderTexture::get_height", RenderTextureGetHeight)                                           \
    X("GannetCore.RenderTexture::set_height", RenderTextureSetHeight)                                           \
    X("GannetCore.RenderTexture::SetSRGBReadWrite", RenderTextureSetSRGB)                                       \
    X("GannetCore.RenderTexture::get_depth", RenderTextureGetDepthBits)                                         \
    X("GannetCore.RenderTexture::set_depth", RenderTextureSetDepthBits)                                         \
    X("GannetCore.RenderTexture::get_isPowerOfTwo", RenderTextureIsPowerOfTwo)                                  \
    X("GannetCore.RenderTexture::set_format", RenderTextureSetFormat)                                           \
    X("GannetCore.RenderTexture::set_useMipMap", RenderTextureSetUseMipMap)                                     \
    X("GannetCore.RenderTexture::get_autoGenerateMips", RenderTextureGetGenerateMips)                           \
    X("GannetCore.RenderTexture::set_autoGenerateMips", RenderTextureSetGenerateMips)                           \
    X("GannetCore.RenderTexture::set_dimension", RenderTextureSetDimension)                                     \
    X("GannetCore.RenderTexture::get_isCubemap", RenderTextureIsCube)                                           \
    X("GannetCore.RenderTexture::set_isCubemap", RenderTextureSetCube)                                          \
    X("GannetCore.RenderTexture::get_isVolume", RenderTextureIsVolume)                                          \
    X("GannetCore.RenderTexture::set_isVolume", RenderTextureSetVolume)                                         \
    X("GannetCore.RenderTexture::set_volumeDepth", RenderTextureSetVolumeDepth)                                 \
    X("GannetCore.RenderTexture::set_antiAliasing", RenderTextureSetAntiAliasing)                               \
    X("GannetCore.RenderTexture::get_enableRandomWrite", RenderTextureGetRandomWrite)                           \
    X("GannetCore.RenderTexture::set_enableRandomWrite", RenderTextureSetRandomWrite)                           \
    X("GannetCore.RenderTexture::Create", RenderTextureCreate)                                                  \
    X("GannetCore.RenderTexture::Release", RenderTextureRelease)                                                \
    X("GannetCore.RenderTexture::IsCreated", RenderTextureIsCreated)                                            \
    X("GannetCore.RenderTexture::DiscardContents", RenderTextureDiscardContents)                                \
    X("GannetCore.RenderTexture::DiscardSelectedContents", RenderTextureDiscardSelected)                        \
    X("GannetCore.RenderTexture::MarkRestoreExpected", RenderTextureMarkRestoreExpected)                        \
    X("GannetCore.RenderTexture::GenerateMips", RenderTextureGenerateMips)                                      \
    X("GannetCore.RenderTexture::GetNativeDepthBufferPtr", RenderTextureGetNativeDepthPointer)                  \
    X("GannetCore.RenderTexture::SetGlobalShaderProperty", RenderTextureSetGlobalShaderProperty)

#define BINDING_NAME(name, function) name,
// The function is a template argument, so each one gets its own instantiation of
// ScriptNativeMethod, and the result is stored as an untyped pointer.
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// The closing nullptr marks the end of each array, since the table below carries the two pointers
// and no count.
const char* const kRenderTextureNames[] = {RENDER_TEXTURE(BINDING_NAME) nullptr};
const void* const kRenderTextureFunctions[] = {RENDER_TEXTURE(BINDING_FUNCTION) nullptr};

} // namespace

const ScriptBindingTable kRenderTextureBindings = {kRenderTextureNames, kRenderTextureFunctions};

// Makes the whole list available in one call; the table refers to arrays with static lifetime, so
// it stays valid after this returns.
void RegisterRenderTextureBindings()
{
    RegisterScriptBindingTable(kRenderTextureBindings);
}
