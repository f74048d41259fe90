/*
 * Connects managed light objects to native lights. A call resolves its receiver with Self, then a
 * getter reads the settings record straight away, while a setter goes through a method of Light or
 * through Unique, which splits a shared record before the write. Where a setter here checks its
 * argument for a mode range or a missing command list, it does so before splitting, so a refused
 * call leaves the record and its sharing alone. Command lists leave as managed wrappers holding
 * references of their own. The table near the end pairs script names with these functions, and
 * RegisterLightBindings hands it to the registry.
 */
#include "bindings/LightBindings.h"

#include "core/log/LogMessage.h"
#include "core/memory/DynamicArray.h"
#include "gfx/camera/CameraCommandLists.h"
#include "gfx/device/GraphicsCaps.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptObjects.h"
#include "gfx/lights/Light.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// A const array at namespace scope is local to its source file by default; the extern declaration
// in the included header is what lets other files link to this one.
const char kLightCommandListMissingText[] = "The command list is null.";

namespace
{

constexpr MemoryCategory kLightListCategory = MemoryCategory(1);

// Callers use the result without a null test, so they count on the lookup either to give a light
// or not to return.
Light* Self(ScriptObject* self)
{
    return GetNativeReceiver<Light>(self);
}

// The light's record, made unique so that lights sharing it are untouched.
LightSettings& Unique(Light& light)
{
    // Splitting comes first because it may give the light a different record. A reference fetched
    // before it could still lead to the shared one, and a write through it would change the other
    // lights too.
    light.MakeSettingsUnique();
    return light.GetSettings();
}

// Both ends are allowed. With 0..2, a value of -1 becomes 4294967295, which is above 2, and
// raises. With -1..3, the value -1 becomes 0 and passes, while 4 becomes 5, which is above the
// span of 4, and raises. Callers store the value right after this, so they rely on the raise not
// returning.
void CheckModeRange(int32_t value, int32_t low, int32_t high)
{
    // Compared as unsigned from the low end: one test covers both sides.
    if (uint32_t(value - low) > uint32_t(high - low))
        RaiseArgumentException("The value %d is outside %d..%d.", value, low, high);
}

// Resolves a command list argument that may not be missing. Callers run it before Unique, so a
// null list raises while the light still shares its record.
RenderCommandList* RequiredList(ScriptObject* list)
{
    auto* native = GetNativeArgument<RenderCommandList>(list);
    if (!native)
        RaiseScriptException("%s", kLightCommandListMissingText);
    return native;
}

} // namespace

// Wraps native lists in order, so element i of the result stands for lists[i]. The entries must
// not be null, as a reference is added to each one wrapped. If the array itself can't be made, the
// loop is skipped and null is returned with no references taken.
ScriptObject* NewScriptCommandListArray(RenderCommandList* const* lists, uint32_t count)
{
    ScriptClass* klass = CoreScriptClasses().RenderCommandListClass;
    ScriptObject* array = NewScriptArray(klass, kScriptReferenceSize, count);
    for (uint32_t i = 0; array && i < count; ++i)
    {
        ScriptObject* wrapper = NewScriptObject(klass);
        // A wrapper that can't be made leaves its slot unset and the array keeps its full length.
        // No reference is added for that slot, so none is left without an owner.
        if (!wrapper)
            continue;
        SetScriptWrapperTarget(wrapper, lists[i]);
        // The managed object holds its own reference of the list.
        lists[i]->AddReference();
        SetScriptArrayElementRef(array, i, wrapper);
    }
    return array;
}

int32_t LightGetKind(ScriptObject* self)
{
    return Self(self)->GetSettings().type;
}

// The kind is not range-checked here. It goes through SetType instead of being written into the
// record, so whatever Light does on a change of type still happens.
void LightSetKind(ScriptObject* self, int32_t kind)
{
    Self(self)->SetType(kind);
}

void LightGetColor(ScriptObject* self, Color* out)
{
    *out = Self(self)->GetSettings().color;
}

void LightSetColor(ScriptObject* self, const Color* color)
{
    Self(self)->SetColor(*color);
}

float LightGetIntensity(ScriptObject* self)
{
    return Self(self)->GetSettings().intensity;
}

void LightSetIntensity(ScriptObject* self, float value)
{
    Self(self)->SetIntensity(value);
}

// The number is kept on the light itself and not in the settings record, so Unique isn't needed:
// lights sharing a record still have separate numbers.
void LightSetInteger(ScriptObject* self, int32_t value)
{
    Self(self)->scriptInteger = value;
}

int32_t LightGetModeA(ScriptObject* self)
{
    return Self(self)->GetSettings().shadows.shadowKind;
}

// The receiver is resolved before the value is checked, so if both are bad, the failing lookup is
// what the script hears about first.
void LightSetModeA(ScriptObject* self, int32_t value)
{
    Light* light = Self(self);
    CheckModeRange(value, 0, 2);
    light->SetShadowKind(value);
}

float LightGetStrength(ScriptObject* self)
{
    return Self(self)->GetSettings().shadows.shadowOpacity;
}

// Out-of-range strengths are corrected and logged, not refused: 1.5 is stored as 1 and -0.2 as 0,
// each with a message naming both numbers.
void LightSetStrength(ScriptObject* self, float value)
{
    Light* light = Self(self);
    // A NaN passes the clamp; it is stored as full strength.
    float stored = std::clamp(value, 0.0f, 1.0f);
    // std::clamp compares with less-than, which is false for a NaN on both sides, so the NaN comes
    // back unchanged and needs this test of its own.
    if (std::isnan(stored))
        stored = 1.0f;
    // True whenever the stored number differs from the given one. A NaN equals nothing, so its
    // replacement by 1 is logged as well, while 0.4 stays 0.4 and logs nothing.
    if (!(stored == value))
    {
        char text[128];
        std::snprintf(text, sizeof text, "Shadow strength %g is outside 0..1; %g is used", double(value),
                      double(stored));
        LogMessage(text, 0, __FILE__, kLightStrengthClampedLine, 0x200, light, light->GetInstanceId());
    }
    Unique(*light).shadows.shadowOpacity = stored;
}

int32_t LightGetModeC(ScriptObject* self)
{
    return Self(self)->GetSettings().shadows.mapResolution;
}

// Accepts -1 as well as 0 to 3, unlike the other two checked modes, which start at 0.
void LightSetModeC(ScriptObject* self, int32_t value)
{
    Light* light = Self(self);
    CheckModeRange(value, -1, 3);
    Unique(*light).shadows.mapResolution = value;
}

int32_t LightGetSettingD(ScriptObject* self)
{
    return Self(self)->GetSettings().shadows.customMapResolution;
}

// Stored as given: neither this nor the bias and near-clip setters below check a range.
void LightSetSettingD(ScriptObject* self, int32_t value)
{
    Unique(*Self(self)).shadows.customMapResolution = value;
}

float LightGetSettingE(ScriptObject* self)
{
    return Self(self)->GetSettings().shadows.depthBias;
}

void LightSetSettingE(ScriptObject* self, float value)
{
    Unique(*Self(self)).shadows.depthBias = value;
}

float LightGetSettingF(ScriptObject* self)
{
    return Self(self)->GetSettings().shadows.normalBias;
}

void LightSetSettingF(ScriptObject* self, float value)
{
    Unique(*Self(self)).shadows.normalBias = value;
}

float LightGetSettingG(ScriptObject* self)
{
    return Self(self)->GetSettings().shadows.nearClip;
}

void LightSetSettingG(ScriptObject* self, float value)
{
    Unique(*Self(self)).shadows.nearClip = value;
}

float LightGetRange(ScriptObject* self)
{
    const LightSettings& settings = Self(self)->GetSettings();
    // Area lights keep their range in a field of their own, so the answer depends on the current
    // type and can change when the type does, without a range being set.
    return settings.type == kLightArea ? settings.areaRange : settings.range;
}

// Anything not above the lower bound is stored as 0: 0.00005, negative numbers and also a NaN, for
// which the comparison is false. A range of 5 is stored unchanged.
void LightSetRange(ScriptObject* self, float value)
{
    Light* light = Self(self);
    Unique(*light).range = value > kLightRangeLowerBound ? value : 0.0f;
    // The range was written straight into the record, so the light has to be told afterwards.
    // Called before the write, it would still see the old range.
    light->ApplySettingsChange();
}

float LightGetFirstFloat(ScriptObject* self)
{
    return Self(self)->GetSettings().coneAngle;
}

void LightSetFirstFloat(ScriptObject* self, float value)
{
    Self(self)->SetConeAngle(value);
}

float LightGetSecondFloat(ScriptObject* self)
{
    return Self(self)->GetSettings().cookieExtent;
}

void LightSetSecondFloat(ScriptObject* self, float value)
{
    Self(self)->SetCookieExtent(value);
}

// The record names the cookie by instance id and not by pointer, so reading it means turning the
// id back into a managed object.
ScriptObject* LightGetCookie(ScriptObject* self)
{
    return ScriptObjectResultById(Self(self)->GetSettings().cookie);
}

void LightSetCookie(ScriptObject* self, ScriptObject* cookie)
{
    Light* light = Self(self);
    light->SetCookie(GetArgumentInstanceId(cookie));
}

// Like the cookie, the flare is handed over as an instance id. The table below has no binding that
// reads it back.
void LightSetFlare(ScriptObject* self, ScriptObject* flare)
{
    Light* light = Self(self);
    light->SetFlare(GetArgumentInstanceId(flare));
}

int32_t LightGetModeB(ScriptObject* self)
{
    return Self(self)->GetSettings().lightingPriority;
}

void LightSetModeB(ScriptObject* self, int32_t value)
{
    Light* light = Self(self);
    CheckModeRange(value, 0, 2);
    Unique(*light).lightingPriority = value;
}

int32_t LightGetBakeIndex(ScriptObject* self)
{
    return Self(self)->GetSettings().bakedLightId;
}

void LightSetBakeIndex(ScriptObject* self, int32_t value)
{
    Self(self)->SetBakedLightId(value);
}

// Shares one field with the baked index, so calling this replaces an index set earlier. True
// stores -1 and false stores -2. Both are negative, so LightHasBakeIndex answers false after
// either. An index of 7, set through LightSetBakeIndex, makes it answer true.
void LightSetBakeFlag(ScriptObject* self, uint8_t value)
{
    Self(self)->SetBakedLightId(ScriptBoolArgument(value) ? -1 : -2);
}

// Index 0 counts as baked; the negative numbers are left for the markers that LightSetBakeFlag
// writes.
uint8_t LightHasBakeIndex(ScriptObject* self)
{
    return ScriptBoolResult(Self(self)->GetSettings().bakedLightId >= 0);
}

uint32_t LightGetCullingMask(ScriptObject* self)
{
    return Self(self)->GetSettings().affectedLayers;
}

void LightSetCullingMask(ScriptObject* self, uint32_t mask)
{
    Unique(*Self(self)).affectedLayers = mask;
}

// The record is split before the lists are released, so lights that shared it keep their lists for
// this event.
void LightRemoveCommandListsAt(ScriptObject* self, int32_t event)
{
    ReleaseLightEventCommandLists(Unique(*Self(self)), event);
}

void LightRemoveAllCommandLists(ScriptObject* self)
{
    Unique(*Self(self)).ReleaseCommandLists();
}

// Gathers the lists of one event as plain pointers, in index order, and takes no references while
// doing so; NewScriptCommandListArray adds one for each wrapper it makes. An event without lists
// gives an array of length 0.
ScriptObject* LightGetCommandLists(ScriptObject* self, int32_t event)
{
    const LightSettings& settings = Self(self)->GetSettings();
    const uint32_t count = CountLightEventCommandLists(settings, event);
    DynamicArray<RenderCommandList*> lists(kLightListCategory);
    for (uint32_t i = 0; i < count; ++i)
        lists.PushBack(GetLightEventCommandList(settings, event, i));
    return NewScriptCommandListArray(lists.data(), count);
}

// Counts the lists in the whole record, where LightGetCommandLists looks at a single event.
int32_t LightGetCommandListCount(ScriptObject* self)
{
    return int32_t(CountLightCommandLists(Self(self)->GetSettings()));
}

void LightAddCommandList(ScriptObject* self, int32_t event, ScriptObject* list)
{
    Light* light = Self(self);
    // Checked before Unique below, so a missing list raises without giving the light a record of
    // its own.
    RenderCommandList* native = RequiredList(list);
    AttachLightCommandList(Unique(*light), event, native);
}

void LightRemoveCommandList(ScriptObject* self, int32_t event, ScriptObject* list)
{
    Light* light = Self(self);
    RenderCommandList* native = RequiredList(list);
    DetachLightCommandList(Unique(*light), event, native);
}

// Works without a receiver. The kind and layer are passed on unchecked, and a search that finds
// nothing gives an empty array.
ScriptObject* LightGetLightsOfKind(int32_t kind, int32_t layer)
{
    const DynamicArray<Light*> found = GetLightsOfTypeOnLayer(kind, layer);
    // An array of Light pointers can't stand in for an array of SceneObject pointers, even though
    // one light pointer converts to the other, so they are converted one at a time into a second
    // array.
    DynamicArray<SceneObject*> objects(kLightListCategory);
    for (Light* light : found)
        objects.PushBack(light);
    ScriptClass* klass = ScriptClassOfType(FindTypeById(kLightClassId));
    return NewScriptWrapperArray(klass, objects.data(), objects.size());
}

uint8_t LightIsFeatureSupported()
{
    return ScriptBoolResult(GetGraphicsCaps().supportsShadowSampling);
}

// Makes a new array of length 0 on each call. The element size is three floats, 12 bytes with
// 4-byte floats.
ScriptObject* LightGetEmptyVectorList()
{
    return NewScriptArray(CoreScriptClasses().Vector3Class, int32_t(sizeof(float) * 3), 0);
}

namespace
{

// The single list of script names and their functions. It is expanded twice below, once for the
// names and once for the functions, so a row added here lands at the same position in both arrays.
// Writing the arrays by hand would risk pairing a name with the wrong function.
#define LIGHT_BINDINGS(X)                                                                                        \
    X("GannetCore.Light::get_type", LightGetKind)                                                               \
    X("GannetCore.Light::set_type", LightSetKind)                                                               \
    X("GannetCore.Light::get_color_ByRef", LightGetColor)                                                    \
    X("GannetCore.Light::set_color_ByRef", LightSetColor)                                                    \
    X("GannetCore.Light::get_intensity", LightGetIntensity)                                                     \
    X("GannetCore.Light::set_intensity", LightSetIntensity)                                                     \
    X("GannetCore.Light::set_bakeValue", LightSetInteger)                                                       \
    X("GannetCore.Light::get_shadows", LightGetModeA)                                                           \
    X("GannetCore.Light::set_shadows", LightSetModeA)                                                           \
    X("GannetCore.Light::get_shadowStrength", LightGetStrength)                                                 \
    X("GannetCore.Light::set_shadowStrength", LightSetStrength)                                                 \
    X("GannetCore.Light::get_shadowResolution", LightGetModeC)                                                  \
    X("GannetCore.Light::set_shadowResolution", LightSetModeC)                                                  \
    X("GannetCore.Light::get_shadowCustomResolution", LightGetSettingD)                                         \
    X("GannetCore.Light::set_shadowCustomResolution", LightSetSettingD)                                         \
    X("GannetCore.Light::get_shadowBias", LightGetSettingE)                                                     \
    X("GannetCore.Light::set_shadowBias", LightSetSettingE)                                                     \
    X("GannetCore.Light::get_shadowNormalBias", LightGetSettingF)                                               \
    X("GannetCore.Light::set_shadowNormalBias", LightSetSettingF)                                               \
    X("GannetCore.Light::get_shadowNearPlane", LightGetSettingG)                                                \
    X("GannetCore.Light::set_shadowNearPlane", LightSetSettingG)                                                \
    X("GannetCore.Light::get_range", LightGetRange)                                                             \
    X("GannetCore.Light::set_range", LightSetRange)                                                             \
    X("GannetCore.Light::get_spotAngle", LightGetFirstFloat)                                                    \
    X("GannetCore.Light::set_spotAngle", LightSetFirstFloat)                                                    \
    X("GannetCore.Light::get_cookieSize", LightGetSecondFloat)                                                  \
    X("GannetCore.Light::set_cookieSize", LightSetSecondFloat)                                                  \
    X("GannetCore.Light::get_cookie", LightGetCookie)                                                           \
    X("GannetCore.Light::set_cookie", LightSetCookie)                                                           \
    X("GannetCore.Light::set_flare", LightSetFlare)                                                             \
    X("GannetCore.Light::get_renderMode", LightGetModeB)                                                        \
    X("GannetCore.Light::set_renderMode", LightSetModeB)                                                        \
    X("GannetCore.Light::get_bakedIndex", LightGetBakeIndex)                                                    \
    X("GannetCore.Light::set_bakedIndex", LightSetBakeIndex)                                                    \
    X("GannetCore.Light::set_alreadyLightmapped", LightSetBakeFlag)                                             \
    X("GannetCore.Light::get_isBaked", LightHasBakeIndex)                                                       \
    X("GannetCore.Light::get_cullingMask", LightGetCullingMask)                                                 \
    X("GannetCore.Light::set_cullingMask", LightSetCullingMask)                                                 \
    X("GannetCore.Light::RemoveCommandBuffers", LightRemoveCommandListsAt)                                      \
    X("GannetCore.Light::RemoveAllCommandBuffers", LightRemoveAllCommandLists)                                  \
    X("GannetCore.Light::GetCommandBuffers", LightGetCommandLists)                                              \
    X("GannetCore.Light::get_commandBufferCount", LightGetCommandListCount)                                     \
    X("GannetCore.Light::AddCommandBuffer", LightAddCommandList)                                                \
    X("GannetCore.Light::RemoveCommandBuffer", LightRemoveCommandList)                                          \
    X("GannetCore.Light::GetLights", LightGetLightsOfKind)                                                      \
    X("GannetCore.Light::get_isShadowSamplingSupported", LightIsFeatureSupported)                               \
    X("GannetCore.Light::GetEmptyVectorList", LightGetEmptyVectorList)

#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// Each row expands with a trailing comma, so the closing nullptr becomes one more element and
// marks the end of both arrays at the same position.
const char* const kLightNames[] = {LIGHT_BINDINGS(BINDING_NAME) nullptr};
const void* const kLightFunctions[] = {LIGHT_BINDINGS(BINDING_FUNCTION) nullptr};

} // namespace

const ScriptBindingTable kLightBindings = {kLightNames, kLightFunctions};

// The table and both its arrays have static storage, so they stay valid for as long as the program
// runs.
void RegisterLightBindings()
{
    RegisterScriptBindingTable(kLightBindings);
}
