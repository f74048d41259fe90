/*
 * Gives scripts access to an environment probe. Each probe binding turns the script object into
 * its native EnvironmentProbe through Receiver, then either reads or writes a field directly or
 * calls a method of the probe where a change goes through one. Textures are handed to the probe as
 * instance ids, flags pass through the script bool helpers, and vectors, colours and bounds travel
 * by pointer. One macro list pairs the script-side names with the functions; it is expanded twice
 * into two parallel arrays, which the registration function hands over as one table.
 */
#include "bindings/EnvironmentProbeBindings.h"

#include "gfx/lights/environment/CubeMapFilter.h"
#include "gfx/probes/EnvironmentProbe.h"
#include "gfx/probes/EnvironmentProbeManager.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/textures/Texture.h"

namespace
{

// The bindings use the result without a null test, so they rely on GetNativeReceiver to hand back
// a probe whenever it returns.
EnvironmentProbe* Receiver(ScriptObject* self)
{
    return GetNativeReceiver<EnvironmentProbe>(self);
}

// A changed box or intensity reaches the shaders at once, not at the next frame.
void RewriteSlot(EnvironmentProbe& probe)
{
    // With no manager there is no slot to write, and the new value simply stays in the probe's
    // field. The slot index is the one the probe itself carries.
    if (EnvironmentProbeManager* manager = GetEnvironmentProbeManager())
        manager->WriteProbeSlot(probe, probe.shaderDataIndex);
}

} // namespace

int32_t EnvironmentProbe_GetType(ScriptObject* self)
{
    return Receiver(self)->type;
}

void EnvironmentProbe_SetType(ScriptObject* self, int32_t value)
{
    // A plain store, unlike the mode and refresh mode below, which go through the probe's own
    // setters and should not be replaced by field writes.
    Receiver(self)->type = value;
}

void EnvironmentProbe_SetMode(ScriptObject* self, int32_t value)
{
    Receiver(self)->SetMode(value);
}

void EnvironmentProbe_SetRefreshMode(ScriptObject* self, int32_t value)
{
    Receiver(self)->SetRefreshMode(value);
}

int32_t EnvironmentProbe_GetTimeSlicing(ScriptObject* self)
{
    return Receiver(self)->timeSlicing;
}

void EnvironmentProbe_SetTimeSlicing(ScriptObject* self, int32_t value)
{
    EnvironmentProbe* probe = Receiver(self);
    // Assigning the current value again does nothing, so a script may set it repeatedly without
    // running SetTimeSlicing each time.
    if (probe->timeSlicing != value)
        probe->SetTimeSlicing(value);
}

int16_t EnvironmentProbe_GetImportance(ScriptObject* self)
{
    return Receiver(self)->importance;
}

// Importance crosses the script boundary as a signed 16-bit number, so both signatures here must
// keep that width, giving -32768 to 32767.
void EnvironmentProbe_SetImportance(ScriptObject* self, int16_t value)
{
    Receiver(self)->SetImportance(value);
}

void EnvironmentProbe_SetSize(ScriptObject* self, const Vector3* value)
{
    // The vector is copied out of the script's memory, so the pointer has to be valid only during
    // the call.
    Receiver(self)->boxSize = *value;
}

// Struct results are written through a pointer supplied by the caller instead of being returned;
// the names of such entries in the table end in _ByRef.
void EnvironmentProbe_GetCenter(ScriptObject* self, Vector3* out)
{
    *out = Receiver(self)->boxOffset;
}

void EnvironmentProbe_SetCenter(ScriptObject* self, const Vector3* value)
{
    Receiver(self)->boxOffset = *value;
}

void EnvironmentProbe_GetBounds(ScriptObject* self, AABB* out)
{
    *out = Receiver(self)->GetBounds();
}

void EnvironmentProbe_SetClearFlags(ScriptObject* self, int32_t value)
{
    Receiver(self)->clearFlags = value;
}

void EnvironmentProbe_SetCullingMask(ScriptObject* self, int32_t value)
{
    // The mask is a set of 32 bits and the cast keeps them as they are: -1 from a script becomes
    // 0xFFFFFFFF, every bit set.
    Receiver(self)->cullingMask = uint32_t(value);
}

void EnvironmentProbe_SetUpdateCount(ScriptObject* self, int32_t value)
{
    // The script's updateCount is kept in the field extraCount.
    Receiver(self)->extraCount = value;
}

// Both are kept as bytes: any value but 0 switches them on.
void EnvironmentProbe_SetCaptureOption(ScriptObject* self, int32_t value)
{
    // Comparing with 0 instead of narrowing the number matters: 256 cut down to a byte would give
    // 0, while here it gives 1, as do 2 and -1.
    Receiver(self)->captureOption = value != 0 ? 1 : 0;
}

void EnvironmentProbe_SetRenderDynamicObjects(ScriptObject* self, int32_t value)
{
    // The script's renderDynamicObjects is kept in flag3, reduced to 0 or 1 in the same way.
    Receiver(self)->flag3 = value != 0 ? 1 : 0;
}

float EnvironmentProbe_GetBlendDistance(ScriptObject* self)
{
    return Receiver(self)->blendDistance;
}

void EnvironmentProbe_SetBlendDistance(ScriptObject* self, float value)
{
    Receiver(self)->blendDistance = value;
}

void EnvironmentProbe_SetResolution(ScriptObject* self, int32_t value)
{
    EnvironmentProbe* probe = Receiver(self);
    // Setting the same resolution again, say 128 over 128, never reaches SetResolution.
    if (probe->resolution != value)
        probe->SetResolution(value);
}

void EnvironmentProbe_GetBackgroundColor(ScriptObject* self, Color* out)
{
    *out = Receiver(self)->background;
}

void EnvironmentProbe_SetBackgroundColor(ScriptObject* self, const Color* value)
{
    Receiver(self)->background = *value;
}

float EnvironmentProbe_GetIntensity(ScriptObject* self)
{
    return Receiver(self)->intensity;
}

void EnvironmentProbe_SetIntensity(ScriptObject* self, float value)
{
    EnvironmentProbe* probe = Receiver(self);
    // The comparison is exact, so even the smallest change is passed on. NaN equals nothing,
    // itself included, so it is always stored and written.
    if (probe->intensity == value)
        return;
    probe->intensity = value;
    // This must follow the store: RewriteSlot passes on the probe, not the number, so calling it
    // first would send the old intensity.
    RewriteSlot(*probe);
}

uint8_t EnvironmentProbe_GetHdr(ScriptObject* self)
{
    return ScriptBoolResult(Receiver(self)->hdr != 0);
}

void EnvironmentProbe_SetHdr(ScriptObject* self, uint8_t value)
{
    // The field receives exactly 0 or 1, whatever form the script's bool arrives in.
    Receiver(self)->hdr = ScriptBoolArgument(value) ? 1 : 0;
}

uint8_t EnvironmentProbe_GetBoxProjection(ScriptObject* self)
{
    return ScriptBoolResult(Receiver(self)->boxProjection != 0);
}

void EnvironmentProbe_SetBoxProjection(ScriptObject* self, uint8_t value)
{
    Receiver(self)->boxProjection = ScriptBoolArgument(value) ? 1 : 0;
}

ScriptObject* EnvironmentProbe_GetBakedTexture(ScriptObject* self)
{
    // The probe keeps the texture as an instance id, which is turned into a script object on each
    // read.
    return ScriptObjectResultById(Receiver(self)->bakedTexture);
}

void EnvironmentProbe_SetBakedTexture(ScriptObject* self, ScriptObject* texture)
{
    Receiver(self)->SetBakedTexture(GetArgumentInstanceId(texture));
}

ScriptObject* EnvironmentProbe_GetCustomTexture(ScriptObject* self)
{
    return ScriptObjectResultById(Receiver(self)->customTexture);
}

void EnvironmentProbe_SetCustomTexture(ScriptObject* self, ScriptObject* texture)
{
    Receiver(self)->SetCustomTexture(GetArgumentInstanceId(texture));
}

ScriptObject* EnvironmentProbe_GetTexture(ScriptObject* self)
{
    // GetTextureInUse supplies the object itself rather than an id, hence the other result helper.
    return ScriptObjectResult(Receiver(self)->GetTextureInUse());
}

// The number returned is what a script later passes to EnvironmentProbe_IsFinishedRendering on the
// same probe. The target goes in as an instance id.
int32_t EnvironmentProbe_Render(ScriptObject* self, ScriptObject* target)
{
    return Receiver(self)->RequestRender(GetArgumentInstanceId(target));
}

uint8_t EnvironmentProbe_IsFinishedRendering(ScriptObject* self, int32_t renderId)
{
    return ScriptBoolResult(Receiver(self)->IsFinished(renderId));
}

// The one binding here without a receiver: it works on two source textures and a render target,
// and reports the outcome of BlendCubeTextures as a script bool.
uint8_t EnvironmentProbe_BlendTextures(ScriptObject* first, ScriptObject* second, float factor, ScriptObject* target)
{
    return ScriptBoolResult(BlendCubeTextures(GetNativeArgument<Texture>(first), GetNativeArgument<Texture>(second),
                                              factor, GetNativeArgument<RenderTexture>(target)));
}

namespace
{

// The single list of bindings, each entry joining a script-side name to its function. A new
// binding needs one line here, and both arrays below pick it up in the same position. Every line
// but the last must end in a backslash, or the list is cut short.
#define ENVIRONMENT_PROBE(X)                                                                                     \
    X("GannetCore.ReflectionProbe::get_type", EnvironmentProbe_GetType)                                        \
    X("GannetCore.ReflectionProbe::set_type", EnvironmentProbe_SetType)                                        \
    X("GannetCore.ReflectionProbe::set_mode", EnvironmentProbe_SetMode)                                        \
    X("GannetCore.ReflectionProbe::set_refreshMode", EnvironmentProbe_SetRefreshMode)                          \
    X("GannetCore.ReflectionProbe::get_timeSlicingMode", EnvironmentProbe_GetTimeSlicing)                      \
    X("GannetCore.ReflectionProbe::set_timeSlicingMode", EnvironmentProbe_SetTimeSlicing)                      \
    X("GannetCore.ReflectionProbe::get_importance", EnvironmentProbe_GetImportance)                            \
    X("GannetCore.ReflectionProbe::set_importance", EnvironmentProbe_SetImportance)                            \
    X("GannetCore.ReflectionProbe::set_size_ByRef", EnvironmentProbe_SetSize)                               \
    X("GannetCore.ReflectionProbe::get_center_ByRef", EnvironmentProbe_GetCenter)                           \
    X("GannetCore.ReflectionProbe::set_center_ByRef", EnvironmentProbe_SetCenter)                           \
    X("GannetCore.ReflectionProbe::get_bounds_ByRef", EnvironmentProbe_GetBounds)                           \
    X("GannetCore.ReflectionProbe::set_clearFlags", EnvironmentProbe_SetClearFlags)                            \
    X("GannetCore.ReflectionProbe::set_cullingMask", EnvironmentProbe_SetCullingMask)                          \
    X("GannetCore.ReflectionProbe::set_updateCount", EnvironmentProbe_SetUpdateCount)                          \
    X("GannetCore.ReflectionProbe::get_blendDistance", EnvironmentProbe_GetBlendDistance)                      \
    X("GannetCore.ReflectionProbe::set_blendDistance", EnvironmentProbe_SetBlendDistance)                      \
    X("GannetCore.ReflectionProbe::set_resolution", EnvironmentProbe_SetResolution)                            \
    X("GannetCore.ReflectionProbe::get_backgroundColor_ByRef", EnvironmentProbe_GetBackgroundColor)         \
    X("GannetCore.ReflectionProbe::set_backgroundColor_ByRef", EnvironmentProbe_SetBackgroundColor)         \
    X("GannetCore.ReflectionProbe::set_captureOption", EnvironmentProbe_SetCaptureOption)                      \
    X("GannetCore.ReflectionProbe::set_renderDynamicObjects", EnvironmentProbe_SetRenderDynamicObjects)        \
    X("GannetCore.ReflectionProbe::get_intensity", EnvironmentProbe_GetIntensity)                              \
    X("GannetCore.ReflectionProbe::set_intensity", EnvironmentProbe_SetIntensity)                              \
    X("GannetCore.ReflectionProbe::get_hdr", EnvironmentProbe_GetHdr)                                          \
    X("GannetCore.ReflectionProbe::set_hdr", EnvironmentProbe_SetHdr)                                          \
    X("GannetCore.ReflectionProbe::get_boxProjection", EnvironmentProbe_GetBoxProjection)                      \
    X("GannetCore.ReflectionProbe::set_boxProjection", EnvironmentProbe_SetBoxProjection)                      \
    X("GannetCore.ReflectionProbe::get_bakedTexture", EnvironmentProbe_GetBakedTexture)                        \
    X("GannetCore.ReflectionProbe::set_bakedTexture", EnvironmentProbe_SetBakedTexture)                        \
    X("GannetCore.ReflectionProbe::get_customTexture", EnvironmentProbe_GetCustomTexture)                      \
    X("GannetCore.ReflectionProbe::set_customTexture", EnvironmentProbe_SetCustomTexture)                      \
    X("GannetCore.ReflectionProbe::get_texture", EnvironmentProbe_GetTexture)                                  \
    X("GannetCore.ReflectionProbe::RenderProbe", EnvironmentProbe_Render)                                      \
    X("GannetCore.ReflectionProbe::IsFinishedRendering", EnvironmentProbe_IsFinishedRendering)                 \
    X("GannetCore.ReflectionProbe::BlendCubemap", EnvironmentProbe_BlendTextures)

// The trailing comma in both macros lets the closing nullptr follow the last entry.
#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),

// The arrays are matched by index: names[0], get_type, belongs to functions[0],
// EnvironmentProbe_GetType. Both expand the same list, so they cannot drift apart, and both end in
// nullptr at the same index.
const char* const kEnvironmentProbeNames[] = {ENVIRONMENT_PROBE(BINDING_NAME) nullptr};
const void* const kEnvironmentProbeFunctions[] = {ENVIRONMENT_PROBE(BINDING_FUNCTION) nullptr};

} // namespace

// The arrays have static storage, so the table stays usable for as long as the program runs.
const ScriptBindingTable kEnvironmentProbeBindings = {kEnvironmentProbeNames, kEnvironmentProbeFunctions};

void RegisterEnvironmentProbeBindings()
{
    RegisterScriptBindingTable(kEnvironmentProbeBindings);
}
