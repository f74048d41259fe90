/*
 * Forwards script property calls on culling areas, visibility portals and flare sources to the
 * native objects behind them. Each function resolves its receiver, converts the arguments and
 * makes a single getter or setter call, so the behaviour itself lies in those classes. Vectors and
 * colours cross by pointer, while numbers and flags cross by value. One list macro pairs script
 * names with functions and is expanded twice into parallel arrays, which the register function
 * hands over as one table.
 */
#include "bindings/AreaGateFlareBindings.h"

#include "scene/culling/CullingArea.h"
#include "scene/culling/VisibilityPortal.h"
#include "scene/effects/FlareDefinition.h"
#include "scene/effects/FlareSource.h"

// The result is written through the pointer rather than returned, as the _ByRef script name tells;
// the caller must supply the storage.
void CullingAreaGetCenter(ScriptObject* self, Vector3* out)
{
    *out = GetNativeReceiver<CullingArea>(self)->GetCenter();
}

void CullingAreaSetCenter(ScriptObject* self, const Vector3* value)
{
    GetNativeReceiver<CullingArea>(self)->SetCenter(*value);
}

void CullingAreaGetSize(ScriptObject* self, Vector3* out)
{
    *out = GetNativeReceiver<CullingArea>(self)->GetSize();
}

void CullingAreaSetSize(ScriptObject* self, const Vector3* value)
{
    GetNativeReceiver<CullingArea>(self)->SetSize(*value);
}

void VisibilityPortalSetOpen(ScriptObject* self, uint8_t open)
{
    // An inactive entity's portal reports open; its activation passes the flag on.
    GetNativeReceiver<VisibilityPortal>(self)->SetOpen(ScriptBoolArgument(open));
}

void FlareSourceSetAsset(ScriptObject* self, ScriptObject* asset)
{
    FlareSource* source = GetNativeReceiver<FlareSource>(self);
    // The result may be null, so the type test below checks the pointer before it calls
    // IsDerivedFrom.
    SceneObject* object = GetNativeArgument<SceneObject>(asset);
    // Anything but a flare definition clears the reference.
    const bool isDefinition = object && object->IsDerivedFrom(FlareDefinition::GetClassTypeInfo());
    // The static_cast checks nothing itself and relies on the type test just made.
    source->SetDefinition(isDefinition ? static_cast<const FlareDefinition*>(object) : nullptr);
}

void FlareSourceSetNonOccludingLayers(ScriptObject* self, int32_t layers)
{
    // The cast keeps the bit pattern of the mask: a script value of -1 arrives as 0xFFFFFFFF, with
    // all 32 bits set.
    GetNativeReceiver<FlareSource>(self)->SetNonOccludingLayers(uint32_t(layers));
}

float FlareSourceGetIntensity(ScriptObject* self)
{
    return GetNativeReceiver<FlareSource>(self)->GetIntensity();
}

void FlareSourceSetIntensity(ScriptObject* self, float value)
{
    GetNativeReceiver<FlareSource>(self)->SetIntensity(value);
}

void FlareSourceGetColor(ScriptObject* self, Color* out)
{
    *out = GetNativeReceiver<FlareSource>(self)->GetTint();
}

void FlareSourceSetColor(ScriptObject* self, const Color* value)
{
    GetNativeReceiver<FlareSource>(self)->SetTint(*value);
}

namespace
{

// The left column is the name on the script side and need not match the native one: brightness is
// served by the intensity functions. Adding a row here extends both arrays at once.
#define AREA_GATE_FLARE_BINDINGS(X)                                                                         \
    X("GannetCore.CullingArea::get_center_ByRef", CullingAreaGetCenter)                                  \
    X("GannetCore.CullingArea::set_center_ByRef", CullingAreaSetCenter)                                  \
    X("GannetCore.CullingArea::get_size_ByRef", CullingAreaGetSize)                                      \
    X("GannetCore.CullingArea::set_size_ByRef", CullingAreaSetSize)                                      \
    X("GannetCore.VisibilityPortal::set_open", VisibilityPortalSetOpen)                                     \
    X("GannetCore.FlareSource::set_flare", FlareSourceSetAsset)                                             \
    X("GannetCore.FlareSource::set_ignoreLayers", FlareSourceSetNonOccludingLayers)                         \
    X("GannetCore.FlareSource::get_brightness", FlareSourceGetIntensity)                                    \
    X("GannetCore.FlareSource::set_brightness", FlareSourceSetIntensity)                                    \
    X("GannetCore.FlareSource::get_color_ByRef", FlareSourceGetColor)                                    \
    X("GannetCore.FlareSource::set_color_ByRef", FlareSourceSetColor)

#define BINDING_NAME(name, function) name,
// The function is a template argument, so each row must name a function known at compile time.
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// Entry i here belongs to entry i of the function array. The 11 rows give 12 elements, the last
// being the closing null.
const char* const kAreaGateFlareNames[] = {AREA_GATE_FLARE_BINDINGS(BINDING_NAME) nullptr};
const void* const kAreaGateFlareFunctions[] = {AREA_GATE_FLARE_BINDINGS(BINDING_FUNCTION) nullptr};

} // namespace

// The extern declaration in the header gives this constant external linkage; a namespace-scope
// const would otherwise be local to its source file.
const ScriptBindingTable kAreaGateFlareBindings = {kAreaGateFlareNames, kAreaGateFlareFunctions};

void RegisterAreaGateFlareBindings()
{
    RegisterScriptBindingTable(kAreaGateFlareBindings);
}
