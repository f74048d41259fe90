/*
 * Answers scripts about layer names and numbers, the light limit of the quality settings and the
 * engine's epsilon. Each function is a thin pass to the layer manager, the quality levels or a
 * math constant, with strings converted on the way in and out. The members are split into two
 * tables with a registration call each, so layers can be registered without the others.
 */
#include "bindings/LayerBindings.h"

#include "app/quality/QualityLevels.h"
#include "math/MathTolerances.h"
#include "object/LayerTagManager.h"

// The native name for the tolerance; scripts get the same value through EngineGetEpsilon, so a
// change to kNormalizeEpsilon reaches both.
float EngineEpsilon()
{
    return kNormalizeEpsilon;
}

ScriptObject* LayerGetName(int32_t layer)
{
    // The manager logs a number outside 0..31 and answers the empty name.
    return NewScriptString(GetLayerTagManager()->GetLayerName(layer).CStr());
}

int32_t LayerGetNumber(ScriptObject* name)
{
    // The converted name is kept in a local because the lookup takes a bare pointer into it, which
    // must stay valid during the call.
    const String text = ScriptStringArg(name).AsString();
    return GetLayerTagManager()->GetLayerIndex(text.c_str());
}

int32_t QualityGetLightLimit()
{
    // Reads the limit of the level that is current at the time of the call, so the answer can
    // change when the level does.
    return GetQualityLevels()->GetCurrentLevel().lightLimit;
}

void QualitySetLightLimit(int32_t value)
{
    // Goes through the quality levels object instead of writing the level's field, and passes the
    // number on unchecked.
    GetQualityLevels()->SetLightLimit(value);
}

float EngineGetEpsilon()
{
    return EngineEpsilon();
}

namespace
{

// Two lists, because each one feeds a table of its own; a row added here is registered by
// RegisterLayerBindings alone.
#define LAYERS(X)                                                                                                \
    X("GannetCore.LayerMask::LayerToName", LayerGetName)                                                        \
    X("GannetCore.LayerMask::NameToLayer", LayerGetNumber)
// Light limit and epsilon share this list although they belong to different script classes; the
// full name in each row is what tells them apart.
#define LIGHT_SMALL(X)                                                                                           \
    X("GannetCore.QualitySettings::get_pixelLightCount", QualityGetLightLimit)                                  \
    X("GannetCore.QualitySettings::set_pixelLightCount", QualitySetLightLimit)                                  \
    X("GannetCore.MathConstants::get_Epsilon", EngineGetEpsilon)

#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// The layer arrays have two entries and then the null end mark. Name and function are paired by
// position alone, so both arrays must be expanded from the same list.
const char* const kLayerNames[] = {LAYERS(BINDING_NAME) nullptr};
const void* const kLayerFunctions[] = {LAYERS(BINDING_FUNCTION) nullptr};
// The same pattern for the second list: three entries at 0 to 2 and the null at 3.
const char* const kLightSmallNames[] = {LIGHT_SMALL(BINDING_NAME) nullptr};
const void* const kLightSmallFunctions[] = {LIGHT_SMALL(BINDING_FUNCTION) nullptr};

} // namespace

// Each table must join the names and functions of one list. Mixing them would still compile, since
// the array types decay to the same pointers, but would bind names to the wrong functions.
const ScriptBindingTable kLayerBindings = {kLayerNames, kLayerFunctions};
const ScriptBindingTable kLightSmallBindings = {kLightSmallNames, kLightSmallFunctions};

void RegisterLayerBindings()
{
    RegisterScriptBindingTable(kLayerBindings);
}

void RegisterLightSmallBindings()
{
    RegisterScriptBindingTable(kLightSmallBindings);
}
