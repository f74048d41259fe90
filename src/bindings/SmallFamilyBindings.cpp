/*
 * Exposes small engine facilities to scripts as free functions: draw layers, spherical harmonics,
 * the splash screen, memory figures, wind source settings, and a few calls that do no work on this
 * platform. The functions convert script arguments, forward to an engine singleton, an engine
 * function or the object passed in, and convert the result back. The macro lists near the end pair
 * script names with these functions, and the Register functions hand over the resulting tables. No
 * state is kept here, so the functions do not rely on being called in a set order among
 * themselves.
 */
#include "bindings/SmallFamilyBindings.h"

#include "app/SplashScreen.h"
#include "core/log/LogMessage.h"
#include "core/memory/MemoryManager.h"
#include "object/LayerTagManager.h"
#include "script/manager/ScriptManager.h"
#include "terrain/wind/WindSource.h"

#include "core/containers/StringArray.h"

#include <vector>

// The header declares this array extern, and that earlier declaration gives the const definition
// external linkage; without it the array would be private to this source file.
const char kUnavailableOperationText[] = "This operation is not available on this platform.";

// Scripts hold layer ids as signed numbers, the layer manager takes them as unsigned ones. The
// cast keeps the bits, so id 4294967295 is -1 in a script and becomes 4294967295 again here.
// SortingLayerGetAllIds casts the other way, which lets its results go straight into the id
// functions.
int32_t SortingLayerGetLayerValueFromId(int32_t id)
{
    return GetLayerTagManager()->GetDrawLayerOrder(uint32_t(id));
}

uint8_t SortingLayerIsValidId(int32_t id)
{
    return ScriptBoolResult(GetLayerTagManager()->HasDrawLayer(uint32_t(id)));
}

ScriptObject* SortingLayerGetAllIds()
{
    const LayerTagManager* layers = GetLayerTagManager();
    const int32_t count = layers->GetDrawLayerCount();
    // A negative count is taken as zero, since a cast to size_t would turn -1 into a huge size.
    // The loop below then does not run and the result is an array of length 0. This buffer only
    // lives until return, after the managed array has been made from it.
    std::vector<int32_t, StandardAllocator<int32_t, MemoryCategory::Temporary>> ids(size_t(count > 0 ? count : 0));
    for (int32_t i = 0; i < count; ++i)
        ids[size_t(i)] = int32_t(layers->GetDrawLayerId(i));
    ScriptManager* manager = GetScriptManagerObject();
    ScriptClass* intClass = manager ? manager->GetCommonClasses().Int32() : nullptr;
    // Before the script manager exists, the core library's class serves.
    if (!intClass)
    {
        const ScriptRuntimeApi& api = GetScriptRuntimeApi();
        intClass = api.FindClass(api.GetCoreLibraryImage(), kCoreScriptNamespace, "Int32");
    }
    // Null comes back only when neither look-up finds the integer class; having no layers is not
    // such a case.
    if (!intClass)
        return nullptr;
    return NewScriptValueArray(intClass, int32_t(sizeof(int32_t)), ids.data(), uint32_t(ids.size()));
}

int32_t SortingLayerGetLayerValueFromName(ScriptObject* name)
{
    // The converted text is kept in a named local because c_str() points into it, so it must live
    // until the look-up is done.
    const String text = ScriptStringToStdString(name);
    return GetLayerTagManager()->GetDrawLayerOrderByName(text.c_str());
}

int32_t SortingLayerGetIdFromName(ScriptObject* name)
{
    const String text = ScriptStringToStdString(name);
    return int32_t(GetLayerTagManager()->GetDrawLayerIdByName(text.c_str()));
}

ScriptObject* SortingLayerGetNameFromId(int32_t id)
{
    // The label stays in a local so that its characters are alive while the script string is made.
    // Its length is passed along, so the characters need not be scanned for a terminator.
    const LabeledString name = GetLayerTagManager()->GetDrawLayerName(uint32_t(id));
    return NewScriptStringWithLength(name.CStr(), name.Size());
}

void SphericalHarmonicsClear(SphericalHarmonics9* coefficients)
{
    // Must come before the call, which would otherwise run on a null pointer.
    RaiseIfNullArgument(coefficients);
    coefficients->SetZero();
}

void SphericalHarmonicsAddAmbient(Vector3 colour, SphericalHarmonics9* coefficients)
{
    RaiseIfNullArgument(coefficients);
    // Ambient light has no direction, so the colour alone is passed on, with alpha filled in as 1
    // because the script sends three components.
    coefficients->AddAmbient(Color{colour.x, colour.y, colour.z, 1.0f});
}

void SphericalHarmonicsAddDirectional(Vector3 colour, const Vector4* direction, SphericalHarmonics9* coefficients)
{
    // With both pointers null, the direction is the one reported. Its w component is dropped
    // below, while x, y and z are passed on as given, without being normalised here.
    RaiseIfNullArgument(direction);
    RaiseIfNullArgument(coefficients);
    coefficients->AddDirectionalLight(Vector3{direction->x, direction->y, direction->z},
                                      Color{colour.x, colour.y, colour.z, 1.0f});
}

uint8_t SplashScreenIsFinished()
{
    return ScriptBoolResult(IsSplashScreenDone());
}

void SplashScreenBegin()
{
    BeginSplashScreen();
}

void SplashScreenDraw()
{
    // The draw call takes the opposite of what IsSplashScreenPastLogos answers, hence the
    // negation. SplashScreenIsFinished asks a separate question, so the two conditions must not be
    // swapped for each other.
    DrawSplashScreenFrame(!IsSplashScreenPastLogos());
}

uint8_t MemoryStatisticsSetExtraAllocatorSize(uint32_t bytes)
{
    return ScriptBoolResult(GetMemoryManager()->ResizeExtraAllocator(bytes));
}

int32_t MemoryStatisticsGetExtraAllocatorUsed()
{
    return int32_t(GetMemoryManager()->GetExtraAllocatorUsed());
}

int32_t MemoryStatisticsGetTotalUsed()
{
    return int32_t(GetMemoryManager()->GetTotalAllocatedMemory());
}

int32_t MemoryStatisticsGetTotalReserved()
{
    return int32_t(GetMemoryManager()->GetTotalReservedMemory());
}

int32_t MemoryStatisticsGetReservedUnused()
{
    return int32_t(GetMemoryManager()->GetTotalUnusedReservedMemory());
}

namespace
{

void LogUnavailable()
{
    // A fixed line number is passed instead of __LINE__, so each call that ends up here logs the
    // same text at the same position, whichever function it came through.
    LogMessage(kUnavailableOperationText, 0, __FILE__, kUnavailableOperationLine, 1);
}

} // namespace

void UnavailableOperationOpen()
{
    LogUnavailable();
}

void UnavailableOperationClose()
{
    LogUnavailable();
}

void UnavailableOperationWithText(ScriptObject*)
{
    LogUnavailable();
}

// The script expects a number back, so the answer is 0 whatever text is passed, and no log line is
// written.
int32_t UnavailableOperationQuery(ScriptObject*)
{
    return 0;
}

namespace
{

// Stored only when it differs, so that setting a value to what it is leaves
// the source as it was.
template <class T> void StoreWhenDifferent(T& field, T value)
{
    // With floats, == has two edge cases: NaN equals nothing, so it is stored each time, and -0.0
    // equals 0.0, so setting one over the other changes nothing. Both parameters share T, so field
    // and value must have the same type.
    if (!(field == value))
        field = value;
}

} // namespace

// The wind setters write the field directly, with no range check or clamping at this level. The
// receiver is resolved first, so a missing one raises before any value is compared.
void WindSourceSetMode(ScriptObject* self, int32_t mode)
{
    StoreWhenDifferent(GetNativeReceiver<WindSource>(self)->mode, mode);
}
void WindSourceSetRadius(ScriptObject* self, float value)
{
    StoreWhenDifferent(GetNativeReceiver<WindSource>(self)->radius, value);
}
void WindSourceSetMainStrength(ScriptObject* self, float value)
{
    StoreWhenDifferent(GetNativeReceiver<WindSource>(self)->mainStrength, value);
}
void WindSourceSetTurbulence(ScriptObject* self, float value)
{
    StoreWhenDifferent(GetNativeReceiver<WindSource>(self)->turbulence, value);
}
void WindSourceSetPulseMagnitude(ScriptObject* self, float value)
{
    StoreWhenDifferent(GetNativeReceiver<WindSource>(self)->pulseMagnitude, value);
}
void WindSourceSetPulseFrequency(ScriptObject* self, float value)
{
    StoreWhenDifferent(GetNativeReceiver<WindSource>(self)->pulseFrequency, value);
}
float WindSourceGetPulseMagnitude(ScriptObject* self)
{
    return GetNativeReceiver<WindSource>(self)->pulseMagnitude;
}

namespace
{

#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// Runs one list twice, for names and for functions, so that index i means the same binding in both
// arrays. BINDING_TABLE(kSorting, SORTING_LAYERS) makes kSortingNames and kSortingFunctions, each
// with six entries and a closing null. The entries bring their own commas, which is why none
// stands before nullptr.
#define BINDING_TABLE(table, LIST)                                                                               \
    const char* const table##Names[] = {LIST(BINDING_NAME) nullptr};                                            \
    const void* const table##Functions[] = {LIST(BINDING_FUNCTION) nullptr};

#define SORTING_LAYERS(X)                                                                                        \
    X("GannetCore.SortingLayer::GetLayerValueFromID", SortingLayerGetLayerValueFromId)                          \
    X("GannetCore.SortingLayer::IsValid", SortingLayerIsValidId)                                                \
    X("GannetCore.SortingLayer::GetSortingLayerIDsInternal", SortingLayerGetAllIds)                             \
    X("GannetCore.SortingLayer::GetLayerValueFromName", SortingLayerGetLayerValueFromName)                      \
    X("GannetCore.SortingLayer::NameToID", SortingLayerGetIdFromName)                                           \
    X("GannetCore.SortingLayer::IDToName", SortingLayerGetNameFromId)
#define SPHERICAL_HARMONICS(X)                                                                                   \
    X("GannetCore.Rendering.SphericalHarmonicsL2::ClearInternal", SphericalHarmonicsClear)                      \
    X("GannetCore.Rendering.SphericalHarmonicsL2::AddAmbientLightInternal", SphericalHarmonicsAddAmbient)       \
    X("GannetCore.Rendering.SphericalHarmonicsL2::AddDirectionalLightInternal", SphericalHarmonicsAddDirectional)
#define SPLASH_SCREEN(X)                                                                                         \
    X("GannetCore.Rendering.SplashScreen::get_isFinished", SplashScreenIsFinished)                              \
    X("GannetCore.Rendering.SplashScreen::Begin", SplashScreenBegin)                                            \
    X("GannetCore.Rendering.SplashScreen::Draw", SplashScreenDraw)
// Wind source and unavailable-service entries share this list, so RegisterMemoryStatisticsBindings
// also registers those eleven along with the five memory functions. Leaving out that one
// registration would drop all sixteen.
#define MEMORY_STATISTICS(X)                                                                                     \
    X("GannetCore.Profiling.MemoryStatistics::SetTempAllocatorRequestedSize", MemoryStatisticsSetExtraAllocatorSize) \
    X("GannetCore.Profiling.MemoryStatistics::GetTempAllocatorUsed", MemoryStatisticsGetExtraAllocatorUsed)     \
    X("GannetCore.Profiling.MemoryStatistics::GetTotalAllocatedMemory", MemoryStatisticsGetTotalUsed)           \
    X("GannetCore.Profiling.MemoryStatistics::GetTotalReservedMemory", MemoryStatisticsGetTotalReserved)        \
    X("GannetCore.Profiling.MemoryStatistics::GetTotalUnusedReservedMemory", MemoryStatisticsGetReservedUnused) \
    X("GannetCore.WindSource::set_mode", WindSourceSetMode)                                                     \
    X("GannetCore.WindSource::set_radius", WindSourceSetRadius)                                                 \
    X("GannetCore.WindSource::set_windMain", WindSourceSetMainStrength)                                         \
    X("GannetCore.WindSource::set_windTurbulence", WindSourceSetTurbulence)                                     \
    X("GannetCore.WindSource::set_windPulseMagnitude", WindSourceSetPulseMagnitude)                             \
    X("GannetCore.WindSource::set_windPulseFrequency", WindSourceSetPulseFrequency)                             \
    X("GannetCore.WindSource::get_windPulseMagnitude", WindSourceGetPulseMagnitude)                             \
    X("GannetCore.UnavailableServices::Open", UnavailableOperationOpen)                                         \
    X("GannetCore.UnavailableServices::Close", UnavailableOperationClose)                                       \
    X("GannetCore.UnavailableServices::OpenWithText", UnavailableOperationWithText)                             \
    X("GannetCore.UnavailableServices::Query", UnavailableOperationQuery)

BINDING_TABLE(kSorting, SORTING_LAYERS)
BINDING_TABLE(kHarmonics, SPHERICAL_HARMONICS)
BINDING_TABLE(kSplash, SPLASH_SCREEN)
BINDING_TABLE(kMemory, MEMORY_STATISTICS)

} // namespace

// The tables stand outside the unnamed namespace because the header offers them to other source
// files; the arrays they refer to stay private.
const ScriptBindingTable kSortingLayerBindings = {kSortingNames, kSortingFunctions};
const ScriptBindingTable kSphericalHarmonicsBindings = {kHarmonicsNames, kHarmonicsFunctions};
const ScriptBindingTable kSplashScreenBindings = {kSplashNames, kSplashFunctions};
const ScriptBindingTable kMemoryStatisticsBindings = {kMemoryNames, kMemoryFunctions};

void RegisterSortingLayerBindings()
{
    RegisterScriptBindingTable(kSortingLayerBindings);
}

void RegisterSphericalHarmonicsBindings()
{
    RegisterScriptBindingTable(kSphericalHarmonicsBindings);
}

void RegisterSplashScreenBindings()
{
    RegisterScriptBindingTable(kSplashScreenBindings);
}

void RegisterMemoryStatisticsBindings()
{
    RegisterScriptBindingTable(kMemoryStatisticsBindings);
}
