/*
 * Lets managed code create, free, read, change and evaluate a gradient whose native record hangs
 * off the managed object. The getters, setters and the evaluator first resolve that record through
 * GradientOf, which raises a script exception when there is none. Managed key arrays are copied
 * into fixed stack buffers, checked against the key limit and turned into native stops before the
 * gradient is touched; reading goes the other way, widening byte colours and 16-bit times to
 * floats. The name and function tables at the end are expanded from one list and reach the script
 * side through RegisterGradientBindings.
 */
#include "bindings/GradientBindings.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "object/managed/ScriptClassLookup.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptManagerImages.h"
#include "object/managed/ScriptObjects.h"

#include <algorithm>
#include <cstdio>

namespace
{

// A null object and an object without a target are treated alike: both raise. The callers
// dereference the result without a test of their own, so they rely on the raise not returning.
Gradient* GradientOf(ScriptObject* self)
{
    void* native = self ? GetScriptWrapperTarget(self) : nullptr;
    if (!native)
        RaiseScriptException("The gradient has no native gradient: it was destroyed or never made.");
    return static_cast<Gradient*>(native);
}

// The key records live in the engine assembly beside the gradient class.
ScriptClass* KeyClass(ScriptObject* self, const char* name)
{
    // The lookup by path comes first; when it finds nothing, the image that holds the class of
    // self is searched for the same name. self must not be null by then, which both key getters
    // ensure by calling GradientOf first.
    if (ScriptClass* found = FindScriptClassByPath(kEngineAssemblyFileName, kEngineScriptNamespace, name))
        return found;
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    return api.FindClass(api.GetClassImage(api.GetObjectClass(self)), kEngineScriptNamespace, name);
}

// Null when the engine assembly lacks the record class.
ScriptObject* NewKeyArray(ScriptObject* self, const char* name, int32_t size, const void* keys, uint32_t count)
{
    ScriptClass* klass = KeyClass(self, name);
    // size is the byte stride of one record and has to match the managed layout, which the header
    // pins at 20 bytes for a colour key and 8 for an alpha key.
    return klass ? NewScriptValueArray(klass, size, keys, count) : nullptr;
}

// The array's records into out (at most the key limit); -1, logged, for a
// null array or one of more than eight records.
template <class Record> int32_t ReadKeys(ScriptObject* array, Record (&out)[Gradient::kMaxKeys], const char* what)
{
    // Null is refused, while an empty array passes and yields 0, so callers tell failure from a
    // valid set of no keys by the sign of the result.
    if (!array)
    {
        char text[96];
        std::snprintf(text, sizeof text, "The gradient's %s keys are null.", what);
        LogMessage(text, 0, __FILE__, kGradientKeysMissingLine, 1);
        return -1;
    }
    const uint32_t count = GetScriptArrayLength(array);
    // The length is tested before the copy because out has room for kMaxKeys records; one more
    // would be written past its end.
    if (count > uint32_t(Gradient::kMaxKeys))
    {
        char text[128];
        std::snprintf(text, sizeof text, "A gradient takes at most %d %s keys; %u were given.", Gradient::kMaxKeys,
                      what, count);
        LogMessage(text, 0, __FILE__, kGradientTooManyKeysLine, 1);
        return -1;
    }
    // An empty array has no element 0 whose address could be taken, so the copy is skipped. Three
    // colour keys copy 3 * 20 = 60 bytes.
    if (count)
        std::memcpy(out, ScriptArrayElementAddress(array, 0, sizeof(Record)), count * sizeof(Record));
    return int32_t(count);
}

// Reads into managed records first and then rebuilds each one as a native stop, so the two layouts
// need not agree. After a refusal count is -1, the loop makes no pass and out stays untouched;
// callers must test the sign before using it.
int32_t ReadColorKeys(ScriptObject* array, GradientColourStop (&out)[Gradient::kMaxKeys])
{
    ScriptGradientColorKey keys[Gradient::kMaxKeys];
    const int32_t count = ReadKeys(array, keys, "colour");
    for (int32_t i = 0; i < count; ++i)
        out[i] = GradientColourStop{keys[i].color, keys[i].time};
    return count;
}

int32_t ReadAlphaKeys(ScriptObject* array, GradientAlphaStop (&out)[Gradient::kMaxKeys])
{
    ScriptGradientAlphaKey keys[Gradient::kMaxKeys];
    const int32_t count = ReadKeys(array, keys, "alpha");
    for (int32_t i = 0; i < count; ++i)
        out[i] = GradientAlphaStop{keys[i].alpha, keys[i].time};
    return count;
}

// Maps 0 to 0.0 and 255 to 1.0; 51 becomes 0.2.
float ByteToFloat(uint8_t value)
{
    return float(value) / 255.0f;
}

// Key times are kept as 16-bit fractions: 0 is the start, 65535 is time 1, and 13107 reads back as
// 0.2.
float FractionToFloat(uint16_t value)
{
    return float(value) / 65535.0f;
}

} // namespace

ScriptObject* NewScriptGradientCopy(const Gradient& gradient)
{
    ScriptClass* klass = CoreScriptClasses().GradientClass;
    // A missing class and a failed object both end in null before native memory is taken, so that
    // path has nothing to free.
    ScriptObject* object = klass ? NewScriptObject(klass) : nullptr;
    if (!object)
        return nullptr;
    if (Gradient* copy = NewTagged<Gradient>(kScriptGradientCategory))
    {
        // The copy is filled before it becomes the target, so the managed object takes over a
        // complete gradient.
        copy->Assign(gradient);
        SetScriptWrapperTarget(object, copy);
    }
    return object;
}

void GradientConstruct(ScriptObject* self)
{
    SetScriptWrapperTarget(self, NewTagged<Gradient>(kScriptGradientCategory));
}

// Does not go through GradientOf: a null object or an already cleared target returns quietly, so a
// second cleanup does nothing.
void GradientDestroy(ScriptObject* self)
{
    void* native = self ? GetScriptWrapperTarget(self) : nullptr;
    if (!native)
        return;
    // Cleared before the delete, so the object does not keep the address of a freed gradient; a
    // later getter raises instead of reading it.
    ClearScriptWrapperTarget(self);
    DeleteTagged(static_cast<Gradient*>(native), kScriptGradientCategory);
}

ScriptObject* GradientGetColorKeys(ScriptObject* self)
{
    const Gradient* gradient = GradientOf(self);
    ScriptGradientColorKey keys[Gradient::kMaxKeys];
    for (int i = 0; i < gradient->colorKeyCount; ++i)
    {
        // One entry of keys serves two sets: r, g and b belong to colour key i, a belongs to alpha
        // key i, and each set has its own times. That is why the alpha reported here is a fixed 1.
        const PackedColor c = gradient->keys[i];
        keys[i] = {Color(ByteToFloat(c.r), ByteToFloat(c.g), ByteToFloat(c.b), 1.0f),
                   FractionToFloat(gradient->colorTimes[i])};
    }
    return NewKeyArray(self, kGradientColorKeyClassName, sizeof(ScriptGradientColorKey), keys,
                       gradient->colorKeyCount);
}

// Returns the number of keys taken, or -1 for a refused array, in which case the gradient keeps
// its old keys. An empty array is passed on as a count of 0.
int32_t GradientSetColorKeys(ScriptObject* self, ScriptObject* array)
{
    Gradient* gradient = GradientOf(self);
    GradientColourStop stops[Gradient::kMaxKeys];
    const int32_t count = ReadColorKeys(array, stops);
    if (count >= 0)
        gradient->SetColorKeys(stops, count);
    return count;
}

ScriptObject* GradientGetAlphaKeys(ScriptObject* self)
{
    const Gradient* gradient = GradientOf(self);
    ScriptGradientAlphaKey keys[Gradient::kMaxKeys];
    for (int i = 0; i < gradient->alphaKeyCount; ++i)
        keys[i] = {ByteToFloat(gradient->keys[i].a), FractionToFloat(gradient->alphaTimes[i])};
    return NewKeyArray(self, kGradientAlphaKeyClassName, sizeof(ScriptGradientAlphaKey), keys,
                       gradient->alphaKeyCount);
}

int32_t GradientSetAlphaKeys(ScriptObject* self, ScriptObject* array)
{
    Gradient* gradient = GradientOf(self);
    GradientAlphaStop stops[Gradient::kMaxKeys];
    const int32_t count = ReadAlphaKeys(array, stops);
    if (count >= 0)
        gradient->SetAlphaKeys(stops, count);
    return count;
}

void GradientSetKeys(ScriptObject* self, ScriptObject* colorArray, ScriptObject* alphaArray)
{
    Gradient* gradient = GradientOf(self);
    GradientColourStop colors[Gradient::kMaxKeys];
    GradientAlphaStop alphas[Gradient::kMaxKeys];
    // Both arrays are read before either count is judged, so two bad arrays log two messages.
    const int32_t colorCount = ReadColorKeys(colorArray, colors);
    const int32_t alphaCount = ReadAlphaKeys(alphaArray, alphas);
    // Either set refused leaves the gradient as it was.
    if (colorCount < 0 || alphaCount < 0)
        return;
    gradient->SetKeys(colors, colorCount, alphas, alphaCount);
}

int32_t GradientGetMode(ScriptObject* self)
{
    return GradientOf(self)->mode;
}

void GradientSetMode(ScriptObject* self, int32_t mode)
{
    GradientOf(self)->mode = mode;
}

void GradientEvaluate(ScriptObject* self, float time, Color* out)
{
    const Gradient* gradient = GradientOf(self);
    // Times outside the range take the end values: 1.5 is sampled as 1 and -0.2 as 0.
    const float t = std::clamp(time, 0.0f, 1.0f);
    // The samplers take four times at once, so the one time fills all four places and the first
    // result is read back.
    const float times[4] = {t, t, t, t};
    PackedColor packed[4];
    if (gradient->mode == int32_t(GradientMode::Blend))
        Gradient::Sample(*gradient, times, packed);
    else
        Gradient::SampleStepped(*gradient, times, packed);
    *out = Color(ByteToFloat(packed[0].r), ByteToFloat(packed[0].g), ByteToFloat(packed[0].b),
                 ByteToFloat(packed[0].a));
}

void SetGradientToColor(Gradient& gradient, PackedColor color)
{
    if (gradient.colorKeyCount < 2)
    {
        gradient.colorKeyCount = 2;
        // 65535 is time 1. The first key's time is not touched, and a gradient that already has
        // two or more keys keeps all its times.
        gradient.colorTimes[1] = 65535;
    }
    if (gradient.alphaKeyCount < 2)
    {
        gradient.alphaKeyCount = 2;
        gradient.alphaTimes[1] = 65535;
    }
    gradient.keys[0].r = color.r;
    gradient.keys[0].g = color.g;
    gradient.keys[0].b = color.b;
    gradient.keys[0].a = color.a;
}

namespace
{

// Each row pairs a managed name with its function. The list is expanded once for names and once
// for functions, so row i matches in both tables and a new binding needs one new row here.
#define GRADIENT(X)                                                                                              \
    X("GannetCore.Gradient::Init", GradientConstruct)                                                           \
    X("GannetCore.Gradient::Cleanup", GradientDestroy)                                                          \
    X("GannetCore.Gradient::get_colorKeys", GradientGetColorKeys)                                               \
    X("GannetCore.Gradient::SetColorKeys", GradientSetColorKeys)                                                \
    X("GannetCore.Gradient::get_alphaKeys", GradientGetAlphaKeys)                                               \
    X("GannetCore.Gradient::SetAlphaKeys", GradientSetAlphaKeys)                                                \
    X("GannetCore.Gradient::SetKeys", GradientSetKeys)                                                          \
    X("GannetCore.Gradient::get_mode", GradientGetMode)                                                         \
    X("GannetCore.Gradient::set_mode", GradientSetMode)                                                         \
    X("GannetCore.Gradient::Evaluate_ByRef", GradientEvaluate)

#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
const char* const kGradientNames[] = {GRADIENT(BINDING_NAME) nullptr};
const void* const kGradientFunctions[] = {GRADIENT(BINDING_FUNCTION) nullptr};

} // namespace

const ScriptBindingTable kGradientBindings = {kGradientNames, kGradientFunctions};

void RegisterGradientBindings()
{
    RegisterScriptBindingTable(kGradientBindings);
}
