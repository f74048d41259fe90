/*
 * Gives scripts access to level-of-detail selectors and probe volumes. Each instance call first
 * turns the script object into its native receiver through Selector or Volume, then reads or
 * changes that object. Selector settings go through the selector's own methods, while probe volume
 * settings are written straight into fields and mark the volume dirty when the value differs.
 * Level lists are converted between script arrays and native vectors in both directions, with
 * checks on the way in. The cross-fade duration belongs to no single selector and lives in the
 * shared LOD manager.
 */
#include "bindings/DetailLevelBindings.h"

#include "core/log/LogMessage.h"
#include "gfx/renderers/LodManager.h"
#include "gfx/renderers/LodSelector.h"
#include "object/managed/ScriptClassLookup.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptManagerImages.h"
#include "object/managed/ScriptObjects.h"
#include "gfx/renderers/base/ProbeVolume.h"
#include "script/manager/ScriptManager.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <vector>

namespace
{

// Callers use the result without a null test, so they count on GetNativeReceiver not to return
// normally for a receiver that has no native object.
LodSelector* Selector(ScriptObject* self)
{
    return GetNativeReceiver<LodSelector>(self);
}

ScriptClass* LevelClass()
{
    if (ScriptClass* found =
            FindScriptClassByPath(kEngineAssemblyFileName, kEngineScriptNamespace, kScriptLodLevelClassName))
        return found;
    // The test runtime has no engine assembly by file name: the engine image holds it.
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    // Any class known to live in the engine image will do here, as it serves only to reach that
    // image. If it is missing too, the result is null.
    ScriptClass* object = CoreScriptClasses().EngineObjectClass;
    return object ? api.FindClass(api.GetClassImage(object), kEngineScriptNamespace, kScriptLodLevelClassName)
                  : nullptr;
}

// The element class for the renderer arrays handed to scripts. Without a renderer class the root
// object class takes its place, which can hold any reference; without a script manager as well,
// the result is null.
ScriptClass* RendererArrayClass()
{
    if (ScriptClass* renderer = CoreScriptClasses().RendererClass)
        return renderer;
    ScriptManager* manager = GetScriptManagerObject();
    return manager ? manager->GetCommonClasses().RootObject() : nullptr;
}

} // namespace

void LodSelectorGetReferencePoint(ScriptObject* self, Vector3* out)
{
    *out = Selector(self)->GetLocalReferencePoint();
}

// The point arrives by address, as do the other vector and bounds values bound under names ending
// in _ByRef; getters write their result through the out pointer.
void LodSelectorSetReferencePoint(ScriptObject* self, const Vector3* point)
{
    Selector(self)->SetLocalReferencePoint(*point);
}

float LodSelectorGetSize(ScriptObject* self)
{
    return Selector(self)->GetSize();
}

void LodSelectorSetSize(ScriptObject* self, float size)
{
    Selector(self)->SetSize(size);
}

int32_t LodSelectorGetLevelCount(ScriptObject* self)
{
    return Selector(self)->GetLevelCount();
}

int32_t LodSelectorGetFadeMode(ScriptObject* self)
{
    return Selector(self)->GetFadeMode();
}

void LodSelectorSetFadeMode(ScriptObject* self, int32_t mode)
{
    // Passed on as a plain number; this layer does no range check on the mode, and the same goes
    // for the size and the forced level.
    Selector(self)->SetFadeMode(mode);
}

uint8_t LodSelectorGetAnimateCrossFading(ScriptObject* self)
{
    // Flags cross the script boundary as a byte, so they are converted on the way out here and on
    // the way in by the setter.
    return ScriptBoolResult(Selector(self)->GetAnimateCrossFade());
}

void LodSelectorSetAnimateCrossFading(ScriptObject* self, uint8_t value)
{
    Selector(self)->SetAnimateCrossFade(ScriptBoolArgument(value));
}

void LodSelectorRecalculateBounds(ScriptObject* self)
{
    Selector(self)->RecalculateBounds();
}

void LodSelectorForceLevel(ScriptObject* self, int32_t level)
{
    Selector(self)->ForceLevel(level);
}

// Builds a fresh script array of level structs, each with its own array of renderer wrappers.
// Writing to the returned array does not alter the selector; a script has to pass it back through
// LodSelectorSetLevels.
ScriptObject* LodSelectorGetLevels(ScriptObject* self)
{
    const std::vector<LodLevel>& levels = Selector(self)->GetLevels();
    const auto count = uint32_t(levels.size());
    // The elements are whole structs stored in place, not references, so the element size is that
    // of ScriptLodLevel. Its layout must match the script struct field by field, because both
    // directions access the elements by address.
    ScriptObject* array = NewScriptArray(LevelClass(), int32_t(sizeof(ScriptLodLevel)), count);
    if (!array)
        return nullptr;
    ScriptClass* rendererClass = RendererArrayClass();
    for (uint32_t i = 0; i < count; ++i)
    {
        const LodLevel& level = levels[i];
        ScriptObject* renderers = NewScriptArray(rendererClass, kScriptReferenceSize, level.renderers.size());
        // The test of renderers guards against a failed allocation; that level is then returned
        // with a null renderer array. Levels store instance ids, which are turned back into script
        // objects one by one.
        for (uint32_t j = 0; renderers && j < level.renderers.size(); ++j)
            SetScriptArrayElementRef(renderers, j, ScriptObjectResultById(level.renderers[j]));
        // The address is taken only after this level's allocations are done, so no raw pointer
        // into the array is held across them.
        auto* element = static_cast<ScriptLodLevel*>(ScriptArrayElementAddress(array, i, sizeof(ScriptLodLevel)));
        element->screenRelativeHeight = level.screenRelativeHeight;
        element->fadeTransitionWidth = level.fadeTransitionWidth;
        // The two floats are stored directly, but the reference goes through the runtime's own
        // setter, which takes the field's byte offset within the element.
        SetScriptArrayElementFieldRef(array, i, sizeof(ScriptLodLevel), offsetof(ScriptLodLevel, renderers), renderers);
    }
    return array;
}

// Converts and checks the whole list before touching the selector. Too many levels are cut with a
// log message, while heights that do not decrease reject the entire call.
void LodSelectorSetLevels(ScriptObject* self, ScriptObject* levels)
{
    LodSelector* selector = Selector(self);
    uint32_t count = GetScriptArrayLength(levels);
    // The cut comes before the checks, so entries past the limit are neither converted nor able to
    // cause a rejection.
    if (count > uint32_t(kMaxLodLevels))
    {
        char text[128];
        std::snprintf(text, sizeof text, "A level-of-detail selector keeps at most %d levels; the first %d are used",
                      kMaxLodLevels, kMaxLodLevels);
        LogMessage(text, 0, __FILE__, kLodLevelsCutLine, 0x200, selector, selector->GetInstanceId());
        count = uint32_t(kMaxLodLevels);
    }
    // Conversion fills this local list, so a return halfway through leaves the selector with its
    // former levels.
    std::vector<LodLevel> converted(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const auto* given = static_cast<const ScriptLodLevel*>(ScriptArrayElementAddress(levels, i, sizeof(ScriptLodLevel)));
        LodLevel& level = converted[i];
        // Clamping precedes the order check, so the clamped values are compared: heights 1.5 and
        // 1.2 both become 1 and are refused at level 1.
        level.screenRelativeHeight = std::clamp(given->screenRelativeHeight, 0.0f, 1.0f);
        // Written as a negated less-than so that equal heights and NaN fail too. For 0.6, 0.3, 0.3
        // the first two levels pass and level 2 is refused, because 0.3 is not below 0.3. Level 0
        // has nothing before it to compare with.
        if (i > 0 && !(level.screenRelativeHeight < converted[i - 1].screenRelativeHeight))
        {
            char text[160];
            std::snprintf(text, sizeof text,
                          "The heights of the levels must decrease: level %u (%g) is not below level %u (%g)", i,
                          double(level.screenRelativeHeight), i - 1, double(converted[i - 1].screenRelativeHeight));
            LogMessage(text, 0, __FILE__, kLodLevelsNotDecreasingLine, 1, selector, selector->GetInstanceId());
            return;
        }
        // The fade width is only clamped to 0 to 1; it need not follow any order between levels.
        level.fadeTransitionWidth = std::clamp(given->fadeTransitionWidth, 0.0f, 1.0f);
        const uint32_t renderers = GetScriptArrayLength(given->renderers);
        // The new slots hold no defined value until the loop below writes them, so it must fill
        // every one.
        level.renderers.ResizeUninitialized(renderers);
        for (uint32_t j = 0; j < renderers; ++j)
            level.renderers[j] = GetArgumentInstanceId(GetScriptArrayElementRef(given->renderers, j));
    }
    selector->SetLevels(converted);
    // Has to follow SetLevels, so that the bounds are worked out from the new levels.
    selector->RecalculateBounds();
}

float LodGetCrossFadeDuration()
{
    LodManager* manager = GetLodManager();
    // Without a manager the default is reported, even after a script has set another duration,
    // since the setter then has nowhere to keep it.
    return manager ? manager->fadeDuration : kLodDefaultFadeDuration;
}

void LodSetCrossFadeDuration(float seconds)
{
    // The negated test refuses 0, negative values and NaN alike. It runs before the manager is
    // looked up, so a bad value raises even when there is no manager.
    if (!(seconds > 0.0f))
        RaiseArgumentException("The cross-fade duration must be above 0 (%g was given).", double(seconds));
    if (LodManager* manager = GetLodManager())
        manager->fadeDuration = seconds;
}

// ---- probe volume ---------------------------------------------------------------------------------

namespace
{

// The counterpart of Selector for probe volumes, with the same reliance on GetNativeReceiver.
ProbeVolume* Volume(ScriptObject* self)
{
    return GetNativeReceiver<ProbeVolume>(self);
}

// Stores a changed value and marks the volume; an equal one changes nothing.
template <class T> void StoreSetting(ProbeVolume& volume, T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    volume.SetDirty(true);
}

void StoreVector(ProbeVolume& volume, Vector3& field, const Vector3& value)
{
    // The comparison is exact and has no tolerance: going from 5 to 5.001 on one axis is enough to
    // store the vector and mark the volume.
    if (field.x == value.x && field.y == value.y && field.z == value.z)
        return;
    field = value;
    volume.SetDirty(true);
}

} // namespace

void ProbeVolumeGetBounds(ScriptObject* self, AABB* out)
{
    *out = Volume(self)->GetBounds();
}

void ProbeVolumeGetSize(ScriptObject* self, Vector3* out)
{
    *out = Volume(self)->customSize;
}

void ProbeVolumeSetSize(ScriptObject* self, const Vector3* value)
{
    ProbeVolume* volume = Volume(self);
    // Only the stored custom size changes here; ProbeVolumeGetBounds asks the volume itself for
    // its box instead of reading this field.
    StoreVector(*volume, volume->customSize, *value);
}

void ProbeVolumeGetCenter(ScriptObject* self, Vector3* out)
{
    *out = Volume(self)->customCenter;
}

void ProbeVolumeSetCenter(ScriptObject* self, const Vector3* value)
{
    ProbeVolume* volume = Volume(self);
    StoreVector(*volume, volume->customCenter, *value);
}

int32_t ProbeVolumeGetBoundsMode(ScriptObject* self)
{
    return Volume(self)->boundsMode;
}

void ProbeVolumeSetBoundsMode(ScriptObject* self, int32_t value)
{
    ProbeVolume* volume = Volume(self);
    // Stored as a raw number without a check against the known modes, as are grid sizing,
    // placement and update policy below.
    StoreSetting(*volume, volume->boundsMode, value);
}

int32_t ProbeVolumeGetResolutionX(ScriptObject* self)
{
    return int32_t(Volume(self)->customResolution[0]);
}

void ProbeVolumeSetResolutionX(ScriptObject* self, int32_t value)
{
    ProbeVolume* volume = Volume(self);
    // Elements 0, 1 and 2 of customResolution hold X, Y and Z. The script side uses signed numbers
    // and the field is unsigned; the getter casts back, so a value reads as it was written.
    StoreSetting(*volume, volume->customResolution[0], uint32_t(value));
}

int32_t ProbeVolumeGetResolutionY(ScriptObject* self)
{
    return int32_t(Volume(self)->customResolution[1]);
}

void ProbeVolumeSetResolutionY(ScriptObject* self, int32_t value)
{
    ProbeVolume* volume = Volume(self);
    StoreSetting(*volume, volume->customResolution[1], uint32_t(value));
}

int32_t ProbeVolumeGetResolutionZ(ScriptObject* self)
{
    return int32_t(Volume(self)->customResolution[2]);
}

void ProbeVolumeSetResolutionZ(ScriptObject* self, int32_t value)
{
    ProbeVolume* volume = Volume(self);
    StoreSetting(*volume, volume->customResolution[2], uint32_t(value));
}

int32_t ProbeVolumeGetGridSizing(ScriptObject* self)
{
    return Volume(self)->gridSizing;
}

void ProbeVolumeSetGridSizing(ScriptObject* self, int32_t value)
{
    ProbeVolume* volume = Volume(self);
    StoreSetting(*volume, volume->gridSizing, value);
}

int32_t ProbeVolumeGetPlacement(ScriptObject* self)
{
    return Volume(self)->probePlacement;
}

void ProbeVolumeSetPlacement(ScriptObject* self, int32_t value)
{
    ProbeVolume* volume = Volume(self);
    StoreSetting(*volume, volume->probePlacement, value);
}

int32_t ProbeVolumeGetUpdatePolicy(ScriptObject* self)
{
    return Volume(self)->updatePolicy;
}

void ProbeVolumeSetUpdatePolicy(ScriptObject* self, int32_t value)
{
    ProbeVolume* volume = Volume(self);
    StoreSetting(*volume, volume->updatePolicy, value);
}

float ProbeVolumeGetDensity(ScriptObject* self)
{
    return Volume(self)->cellsPerUnit;
}

void ProbeVolumeSetDensity(ScriptObject* self, float value)
{
    ProbeVolume* volume = Volume(self);
    // The float is compared exactly; a NaN never equals itself, so assigning one always stores it
    // and marks the volume.
    StoreSetting(*volume, volume->cellsPerUnit, value);
}

void ProbeVolumeMarkForUpdate(ScriptObject* self)
{
    // Marks the volume dirty even though no setting changed, the same mark a changed setting
    // leaves. This call itself does no update work.
    Volume(self)->SetDirty(true);
}

namespace
{

// The last two entries are static on the script side: their functions take no receiver.
#define DETAIL_LEVEL_BINDINGS(X)                                                                            \
    X("GannetCore.LodSelector::get_localReferencePoint_ByRef", LodSelectorGetReferencePoint)             \
    X("GannetCore.LodSelector::set_localReferencePoint_ByRef", LodSelectorSetReferencePoint)             \
    X("GannetCore.LodSelector::get_size", LodSelectorGetSize)                                               \
    X("GannetCore.LodSelector::set_size", LodSelectorSetSize)                                               \
    X("GannetCore.LodSelector::get_lodCount", LodSelectorGetLevelCount)                                     \
    X("GannetCore.LodSelector::get_fadeMode", LodSelectorGetFadeMode)                                       \
    X("GannetCore.LodSelector::set_fadeMode", LodSelectorSetFadeMode)                                       \
    X("GannetCore.LodSelector::get_animateCrossFading", LodSelectorGetAnimateCrossFading)                   \
    X("GannetCore.LodSelector::set_animateCrossFading", LodSelectorSetAnimateCrossFading)                   \
    X("GannetCore.LodSelector::RecalculateBounds", LodSelectorRecalculateBounds)                            \
    X("GannetCore.LodSelector::ForceLOD", LodSelectorForceLevel)                                            \
    X("GannetCore.LodSelector::GetLODs", LodSelectorGetLevels)                                              \
    X("GannetCore.LodSelector::SetLODs", LodSelectorSetLevels)                                              \
    X("GannetCore.LodSelector::get_crossFadeAnimationDuration", LodGetCrossFadeDuration)                    \
    X("GannetCore.LodSelector::set_crossFadeAnimationDuration", LodSetCrossFadeDuration)

// Several script names differ from the functions behind them: resolutionMode leads to the grid
// sizing functions, probePositionMode to placement, refreshMode to the update policy, and Refresh
// to ProbeVolumeMarkForUpdate. Search this list when tracing a script property to its field.
#define PROBE_VOLUME_BINDINGS(X)                                                                            \
    X("GannetCore.ProbeVolume::get_boundingBox_ByRef", ProbeVolumeGetBounds)                             \
    X("GannetCore.ProbeVolume::get_size_ByRef", ProbeVolumeGetSize)                                      \
    X("GannetCore.ProbeVolume::set_size_ByRef", ProbeVolumeSetSize)                                      \
    X("GannetCore.ProbeVolume::get_center_ByRef", ProbeVolumeGetCenter)                                  \
    X("GannetCore.ProbeVolume::set_center_ByRef", ProbeVolumeSetCenter)                                  \
    X("GannetCore.ProbeVolume::get_boundingBoxMode", ProbeVolumeGetBoundsMode)                              \
    X("GannetCore.ProbeVolume::set_boundingBoxMode", ProbeVolumeSetBoundsMode)                              \
    X("GannetCore.ProbeVolume::get_resolutionX", ProbeVolumeGetResolutionX)                                 \
    X("GannetCore.ProbeVolume::set_resolutionX", ProbeVolumeSetResolutionX)                                 \
    X("GannetCore.ProbeVolume::get_resolutionY", ProbeVolumeGetResolutionY)                                 \
    X("GannetCore.ProbeVolume::set_resolutionY", ProbeVolumeSetResolutionY)                                 \
    X("GannetCore.ProbeVolume::get_resolutionZ", ProbeVolumeGetResolutionZ)                                 \
    X("GannetCore.ProbeVolume::set_resolutionZ", ProbeVolumeSetResolutionZ)                                 \
    X("GannetCore.ProbeVolume::get_resolutionMode", ProbeVolumeGetGridSizing)                               \
    X("GannetCore.ProbeVolume::set_resolutionMode", ProbeVolumeSetGridSizing)                               \
    X("GannetCore.ProbeVolume::get_probePositionMode", ProbeVolumeGetPlacement)                             \
    X("GannetCore.ProbeVolume::set_probePositionMode", ProbeVolumeSetPlacement)                             \
    X("GannetCore.ProbeVolume::get_refreshMode", ProbeVolumeGetUpdatePolicy)                                \
    X("GannetCore.ProbeVolume::set_refreshMode", ProbeVolumeSetUpdatePolicy)                                \
    X("GannetCore.ProbeVolume::get_probeDensity", ProbeVolumeGetDensity)                                    \
    X("GannetCore.ProbeVolume::set_probeDensity", ProbeVolumeSetDensity)                                    \
    X("GannetCore.ProbeVolume::Refresh", ProbeVolumeMarkForUpdate)

// Names and functions are expanded from one list, which keeps the two arrays in step. Adding an
// entry to only one of them is not possible this way.
#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// The nullptr after the last entry ends each array; it stands at the same index in both arrays of
// a pair.
const char* const kDetailLevelNames[] = {DETAIL_LEVEL_BINDINGS(BINDING_NAME) nullptr};
const void* const kDetailLevelFunctions[] = {DETAIL_LEVEL_BINDINGS(BINDING_FUNCTION) nullptr};
const char* const kProbeVolumeNames[] = {PROBE_VOLUME_BINDINGS(BINDING_NAME) nullptr};
const void* const kProbeVolumeFunctions[] = {PROBE_VOLUME_BINDINGS(BINDING_FUNCTION) nullptr};

} // namespace

// Each table holds pointers to the arrays above, which have static storage and so remain valid for
// the whole run.
const ScriptBindingTable kDetailLevelBindings = {kDetailLevelNames, kDetailLevelFunctions};
const ScriptBindingTable kProbeVolumeBindings = {kProbeVolumeNames, kProbeVolumeFunctions};

// The two tables are registered by separate functions, so either set of bindings can be installed
// without the other.
void RegisterDetailLevelBindings()
{
    RegisterScriptBindingTable(kDetailLevelBindings);
}

void RegisterProbeVolumeBindings()
{
    RegisterScriptBindingTable(kProbeVolumeBindings);
}
