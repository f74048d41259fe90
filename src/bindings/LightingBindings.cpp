/*
 * Gives scripts the baked-lighting values, the precomputed-lighting manager and the lighting
 * preview. The objects behind them may be absent, so they are looked up on every call and not
 * kept. The preview can have two receivers, a debug view and a preview controller: changes go to
 * whichever exist, while queries ask the view first and the controller only when there is no view.
 * Names and functions are paired in two tables, registered separately.
 */
#include "bindings/LightingBindings.h"

#include "core/log/LogMessage.h"
#include "gfx/lights/environment/SceneRenderOptions.h"
#include "lighting/debug/LightingDebugStepping.h"
#include "lighting/integration/LightingPreviewController.h"
#include "lighting/integration/PrecomputedLightingManager.h"
#include "object/ManagerTable.h"

#include <cstdio>

// Use the returned reference at once. When settings appear or go away, a later call leads to a
// different record, and nothing here copies values across: a number written to the fallback stays
// there once a scene has settings.
BakedLightingValues& GetBakedLightingValues()
{
    if (BakedLightingSettings* settings = GetBakedLightingSettings())
        return settings->GetBakedLightingValues();
    static BakedLightingValues values;
    return values;
}

float BakedLightingGetFirstValue()
{
    return GetBakedLightingValues().first;
}

// Out-of-range values are moved to the nearer end and logged: 1.5 becomes 1 and -0.25 becomes 0.
// The ends themselves are accepted without a message.
void BakedLightingSetFirstValue(float value)
{
    if (value < 0.0f || value > kBakedLightingFirstValueMaximum)
    {
        char message[160];
        std::snprintf(message, sizeof message, "The baked lighting value must lie within 0 and %g; %g was given",
                      double(kBakedLightingFirstValueMaximum), double(value));
        // Logged before the value is replaced, so that the message shows what the script gave.
        LogMessage(message, 0, __FILE__, kBakedLightingRangeLine, 0x200);
        value = value < 0.0f ? 0.0f : kBakedLightingFirstValueMaximum;
    }
    GetBakedLightingValues().first = value;
}

float BakedLightingGetSecondValue()
{
    return GetBakedLightingValues().second;
}

// Stored as given, with no range check like that of the first value.
void BakedLightingSetSecondValue(float value)
{
    GetBakedLightingValues().second = value;
}

// The two halves are independent: the ambient probe is updated even without a lighting manager,
// and the manager is told even without render options. With both present, the probe comes first.
void BakedLightingRefreshEnvironment()
{
    if (SceneRenderOptions* options = GetSceneRenderOptions())
        options->UpdateAmbientProbe();
    if (LightingManager* manager = GetLightingManager())
        manager->InvalidateEnvironment();
}

uint8_t PrecomputedLightingGetFlag()
{
    LightingManager* manager = GetLightingManager();
    // The manager is used only once the availability test has passed; otherwise the && stops there
    // and the answer is false.
    return ScriptBoolResult(IsLightingManagerAvailable() && manager->GetCompleteUpdate());
}

void PrecomputedLightingSetFlag(uint8_t value)
{
    if (LightingManager* manager = GetLightingManager())
        manager->SetCompleteUpdate(ScriptBoolArgument(value));
}

// Answers 1 only when the manager accepted the colour. With no manager or no colour it answers 0
// before the renderer is even looked up. The pointer must lead to four floats, since it is read as
// a Vector4.
int32_t PrecomputedLightingRendererOperation(ScriptObject* renderer, void* pointer)
{
    // The pointer is the emission colour.
    LightingManager* manager = GetLightingManager();
    if (!manager || !pointer)
        return 0;
    return manager->SetRendererEmission(GetNativeArgument<SceneObject>(renderer), *static_cast<const Vector4*>(pointer))
               ? 1
               : 0;
}

// Marks the object's lighting input as changed and answers 1 if the manager reports success. The
// object is resolved first, so a failing lookup shows up even where no manager exists and the
// answer would be 0.
int32_t PrecomputedLightingObjectOperation(ScriptObject* object)
{
    SceneObject* native = GetNativeReceiver<SceneObject>(object);
    LightingManager* manager = GetLightingManager();
    return manager && manager->MarkObjectInputDirty(native->GetInstanceId()) ? 1 : 0;
}

// Despite its name, the vector is read and never written, and nothing is answered. Both arguments
// are looked at before the manager, so a null vector raises even when there is no manager to
// receive the region.
void PrecomputedLightingQueryObject(ScriptObject* object, Vector4* out)
{
    SceneObject* native = GetNativeReceiver<SceneObject>(object);
    RaiseIfNullArgument(out);
    // The vector is the region (x, y, width, height) in the object's extent.
    if (LightingManager* manager = GetLightingManager())
        manager->MarkRegionInputDirty(native->GetInstanceId(), out->x, out->y, out->z, out->w);
}

// Releases the system buffers before marking the inputs dirty. The preview controller is cleared
// whether or not there is a manager.
void PrecomputedLightingReset()
{
    if (LightingManager* manager = GetLightingManager())
    {
        manager->ReleaseAllSystemBuffers();
        manager->MarkAllInputsDirty();
    }
    if (LightingPreviewController* controller = GetLightingPreviewController())
        controller->Clear();
}

// Enables the preview and also clears the pause, so it serves to resume after LightingPreviewPause
// as well as to begin.
void LightingPreviewStart()
{
    if (LightingDebugView* view = LightingDebugViewHolder::Peek())
    {
        lighting_debug_view::SetEnabled(*view, true);
        view->paused = false;
    }
    if (LightingPreviewController* controller = GetLightingPreviewController())
    {
        controller->SetEnabled(true);
        controller->SetPaused(false);
    }
}

// Sets the pause alone and leaves the enabled state as it was; a preview that is not running can
// therefore be marked paused.
void LightingPreviewPause()
{
    if (LightingDebugView* view = LightingDebugViewHolder::Peek())
        view->paused = true;
    if (LightingPreviewController* controller = GetLightingPreviewController())
        controller->SetPaused(true);
}

void LightingPreviewStop()
{
    if (LightingDebugView* view = LightingDebugViewHolder::Peek())
    {
        lighting_debug_view::SetEnabled(*view, false);
        // The pause is cleared on stopping too, so a stopped preview doesn't go on answering that
        // it is paused.
        view->paused = false;
    }
    if (LightingPreviewController* controller = GetLightingPreviewController())
    {
        controller->SetEnabled(false);
        controller->SetPaused(false);
    }
}

// An existing view decides the answer alone, even if it is disabled while the controller is
// enabled. With neither present the answer is false.
uint8_t LightingPreviewIsEnabled()
{
    if (LightingDebugView* view = LightingDebugViewHolder::Peek())
        return ScriptBoolResult(view->enabled);
    LightingPreviewController* controller = GetLightingPreviewController();
    return ScriptBoolResult(controller && controller->IsEnabled());
}

uint8_t LightingPreviewIsPaused()
{
    if (LightingDebugView* view = LightingDebugViewHolder::Peek())
        return ScriptBoolResult(view->paused);
    LightingPreviewController* controller = GetLightingPreviewController();
    return ScriptBoolResult(controller && controller->IsPaused());
}

// The view calls this number its mode and the controller its setting. 0 is answered when neither
// exists, so 0 alone doesn't tell a script that a preview is there.
int32_t LightingPreviewGetSetting()
{
    if (LightingDebugView* view = LightingDebugViewHolder::Peek())
        return view->mode;
    LightingPreviewController* controller = GetLightingPreviewController();
    return controller ? controller->GetSetting() : 0;
}

// Written to both receivers, unchecked, so that the getter gives the same number whichever of them
// it asks.
void LightingPreviewSetSetting(int32_t value)
{
    if (LightingDebugView* view = LightingDebugViewHolder::Peek())
        view->mode = value;
    if (LightingPreviewController* controller = GetLightingPreviewController())
        controller->SetSetting(value);
}

// The step count is passed on as given to both, with no limit applied here.
void LightingPreviewStep(int32_t steps)
{
    if (LightingDebugView* view = LightingDebugViewHolder::Peek())
        lighting_debug_view::SelectRelative(*view, steps);
    if (LightingPreviewController* controller = GetLightingPreviewController())
        controller->Step(steps);
}

void LightingPreviewStepToDifferent(int32_t direction)
{
    if (LightingDebugView* view = LightingDebugViewHolder::Peek())
        lighting_debug_view::SelectNextSystem(*view, direction);
    if (LightingPreviewController* controller = GetLightingPreviewController())
        controller->StepToDifferent(direction);
}

namespace
{

// One row per script name. Each list is expanded once for names and once for functions, which
// keeps both arrays in the same order.
#define BAKED_LIGHTING(X)                                                                                        \
    X("GannetCore.LightmapSettings::get_bakedValue", BakedLightingGetFirstValue)                                \
    X("GannetCore.LightmapSettings::set_bakedValue", BakedLightingSetFirstValue)                                \
    X("GannetCore.LightmapSettings::get_bakedSecondValue", BakedLightingGetSecondValue)                         \
    X("GannetCore.LightmapSettings::set_bakedSecondValue", BakedLightingSetSecondValue)                         \
    X("GannetCore.DynamicGI::UpdateEnvironment", BakedLightingRefreshEnvironment)                               \
    X("GannetCore.DynamicGI::get_synchronousMode", PrecomputedLightingGetFlag)                                  \
    X("GannetCore.DynamicGI::set_synchronousMode", PrecomputedLightingSetFlag)                                  \
    X("GannetCore.DynamicGI::RendererOperation", PrecomputedLightingRendererOperation)                          \
    X("GannetCore.DynamicGI::ObjectOperation", PrecomputedLightingObjectOperation)                              \
    X("GannetCore.DynamicGI::QueryObject", PrecomputedLightingQueryObject)
// The reset binding carries a DynamicGI name but sits in this list, so scripts get the full set of
// DynamicGI names only when both tables are registered.
#define LIGHTING_PREVIEW(X)                                                                                      \
    X("GannetCore.DynamicGI::ResetPrecomputedLighting", PrecomputedLightingReset)                               \
    X("GannetCore.LightingPreview::Start", LightingPreviewStart)                                                \
    X("GannetCore.LightingPreview::Pause", LightingPreviewPause)                                                \
    X("GannetCore.LightingPreview::Stop", LightingPreviewStop)                                                  \
    X("GannetCore.LightingPreview::get_isEnabled", LightingPreviewIsEnabled)                                    \
    X("GannetCore.LightingPreview::get_isPaused", LightingPreviewIsPaused)                                      \
    X("GannetCore.LightingPreview::get_setting", LightingPreviewGetSetting)                                     \
    X("GannetCore.LightingPreview::set_setting", LightingPreviewSetSetting)                                     \
    X("GannetCore.LightingPreview::Step", LightingPreviewStep)                                                  \
    X("GannetCore.LightingPreview::StepToNextDifferent", LightingPreviewStepToDifferent)

#define LIGHTING_NAME(name, function) name,
#define LIGHTING_FUNCTION(name, function) ScriptNativeMethod<&function>(),

// The rows end in commas, so nullptr follows as the last element and ends the names and the
// functions at the same position.
const char* const kBakedNames[] = {BAKED_LIGHTING(LIGHTING_NAME) nullptr};
const void* const kBakedFunctions[] = {BAKED_LIGHTING(LIGHTING_FUNCTION) nullptr};
const char* const kPreviewNames[] = {LIGHTING_PREVIEW(LIGHTING_NAME) nullptr};
const void* const kPreviewFunctions[] = {LIGHTING_PREVIEW(LIGHTING_FUNCTION) nullptr};

} // namespace

const ScriptBindingTable kBakedLightingBindings = {kBakedNames, kBakedFunctions};
const ScriptBindingTable kLightingPreviewBindings = {kPreviewNames, kPreviewFunctions};

void RegisterBakedLightingBindings()
{
    RegisterScriptBindingTable(kBakedLightingBindings);
}

void RegisterLightingPreviewBindings()
{
    RegisterScriptBindingTable(kLightingPreviewBindings);
}
