/*
 * Lets scripts make, edit, evaluate and free keyframe curves. The native curve hangs on the
 * managed wrapper: the constructor puts it there, the finaliser takes it away, and the other
 * members reach it through CurveOf, which raises when there is none. Members that take a key index
 * pass it through KeyIndex before they touch the curve, and whole arrays of keys go through
 * AssignKeys, which the constructor and the keys setter share. The list at the end ties the
 * functions to their script names for registration.
 */
#include "bindings/KeyframeCurveBindings.h"

#include "core/memory/NewTagged.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptObjects.h"

namespace
{

// Turns a wrapper into its native curve, or raises for a null wrapper and for one whose native
// field is empty. The callers use the reference without a test of their own, so this must not
// return when there is no curve.
KeyframeCurve& CurveOf(ScriptObject* self)
{
    void* native = self ? GetScriptWrapperTarget(self) : nullptr;
    if (!native)
        RaiseScriptException("%s", kCurveMissingText);
    return *static_cast<KeyframeCurve*>(native);
}

// Raises before anything changes.
uint32_t KeyIndex(const KeyframeCurve& curve, int32_t index)
{
    // With three keys the indices 0 to 2 pass, while -1 and 3 raise; with an empty curve every
    // index raises. The negative test also makes the unsigned cast below harmless to the value.
    if (index < 0 || index >= int32_t(curve.GetKeyCount()))
        RaiseOutOfRange("The key index %d is outside the curve's %u keys.", index, curve.GetKeyCount());
    return uint32_t(index);
}

// The array's keys, less the non-finite ones, in ascending time.
void AssignKeys(KeyframeCurve& curve, ScriptObject* keys)
{
    // An empty array has no element 0 to take the address of, so it goes to the curve as a null
    // pointer with count zero. Otherwise the elements are read in place as Keyframe records, which
    // needs the managed struct to have the same size and layout as the native one.
    const uint32_t count = GetScriptArrayLength(keys);
    const auto* first =
        count ? static_cast<const Keyframe*>(ScriptArrayElementAddress(keys, 0, int32_t(sizeof(Keyframe)))) : nullptr;
    curve.SetKeys(first, count);
    // Scripts may give keys in any order, so sorting follows every assignment: times 2, 0, 1 end
    // up as 0, 1, 2.
    curve.SortKeysByTime();
}

} // namespace

void KeyframeCurveConstruct(ScriptObject* self, ScriptObject* keys)
{
    // A wrapper that already has a curve is left as it is, keys included. Going on would overwrite
    // the only pointer to the first curve and leak it.
    if (!self || GetScriptWrapperTarget(self))
        return;
    // If the allocation fails, the wrapper keeps its empty field: the constructor does not raise,
    // but the first member called through CurveOf will.
    KeyframeCurve* curve = NewTagged<KeyframeCurve>(kScriptKeyframeCurveCategory);
    if (!curve)
        return;
    // Stored before the keys are read, so that the wrapper already owns the curve, and its
    // finaliser can free it, should reading the array raise.
    SetScriptWrapperTarget(self, curve);
    AssignKeys(*curve, keys);
}

void KeyframeCurveFinalise(ScriptObject* self)
{
    // Unlike the other members, this one accepts a missing curve quietly: a wrapper whose
    // construction failed, or one already cleaned up, still comes here.
    void* native = self ? GetScriptWrapperTarget(self) : nullptr;
    if (!native)
        return;
    // The field is emptied before the memory goes, so a second call finds null and returns, and a
    // late member call raises instead of reading freed memory.
    ClearScriptWrapperTarget(self);
    // The category has to be the one the curve was allocated with, which is why both calls use the
    // same constant.
    DeleteTagged(static_cast<KeyframeCurve*>(native), kScriptKeyframeCurveCategory);
}

float KeyframeCurveEvaluate(ScriptObject* self, float time)
{
    return CurveOf(self).Evaluate(time);
}

int32_t KeyframeCurveAddKeySmoothed(ScriptObject* self, float time, float value)
{
    return CurveOf(self).AddKeySmoothed(time, value);
}

int32_t KeyframeCurveAddKey(ScriptObject* self, const Keyframe* key)
{
    // The curve is looked up before the key is tested, so a wrapper without a curve is reported
    // first even when the key is null as well.
    KeyframeCurve& curve = CurveOf(self);
    RaiseIfNullArgument(key);
    return curve.AddKey(*key);
}

int32_t KeyframeCurveMoveKey(ScriptObject* self, int32_t index, const Keyframe* key)
{
    KeyframeCurve& curve = CurveOf(self);
    // Called only for its exception; the result is dropped because MoveKey is given the signed
    // index. Both this and the null test run before the curve is changed.
    KeyIndex(curve, index);
    RaiseIfNullArgument(key);
    return curve.MoveKey(index, *key);
}

void KeyframeCurveRemoveKey(ScriptObject* self, int32_t index)
{
    KeyframeCurve& curve = CurveOf(self);
    const int32_t at = int32_t(KeyIndex(curve, index));
    // The two arguments bound a half-open range, so index 2 becomes the range from 2 up to but not
    // including 3, which is one key.
    curve.RemoveKeys(at, at + 1);
}

void KeyframeCurveGetKey(ScriptObject* self, int32_t index, Keyframe* out)
{
    KeyframeCurve& curve = CurveOf(self);
    // Index and output pointer are both checked before the assignment, so a refused call leaves
    // the caller's record untouched.
    const uint32_t at = KeyIndex(curve, index);
    RaiseIfNullArgument(out);
    *out = curve.GetKey(at);
}

ScriptObject* KeyframeCurveGetKeys(ScriptObject* self)
{
    const KeyframeCurve& curve = CurveOf(self);
    // The managed array needs its element class, which comes from the engine assembly and may be
    // absent; that is raised as an invalid operation, since the arguments are not to blame.
    ScriptClass* keyClass = CoreScriptClasses().KeyframeClass;
    if (!keyClass)
        RaiseInvalidOperation("The engine assembly has no Keyframe class.");
    return NewScriptValueArray(keyClass, int32_t(sizeof(Keyframe)), curve.GetKeys().data(), curve.GetKeyCount());
}

void KeyframeCurveSetKeys(ScriptObject* self, ScriptObject* keys)
{
    // Replaces the whole set of keys, sorted as in the constructor.
    AssignKeys(CurveOf(self), keys);
}

void KeyframeCurveSmoothTangents(ScriptObject* self, int32_t index, float weight)
{
    KeyframeCurve& curve = CurveOf(self);
    // Only the index is checked here; the weight goes to the curve as the script gave it.
    curve.SmoothTangents(int32_t(KeyIndex(curve, index)), weight);
}

int32_t KeyframeCurveGetPreWrapMode(ScriptObject* self)
{
    return CurveOf(self).GetPreWrapMode();
}

void KeyframeCurveSetPreWrapMode(ScriptObject* self, int32_t mode)
{
    // The mode crosses as a plain integer and is not checked against a range on this side.
    CurveOf(self).SetPreWrapMode(mode);
}

int32_t KeyframeCurveGetPostWrapMode(ScriptObject* self)
{
    return CurveOf(self).GetPostWrapMode();
}

void KeyframeCurveSetPostWrapMode(ScriptObject* self, int32_t mode)
{
    CurveOf(self).SetPostWrapMode(mode);
}

namespace
{

// The script names do not match the function names one for one: AddKey takes a time and a value
// and is bound to the smoothed version, while AddKeyframe takes a full key record and is bound to
// KeyframeCurveAddKey.
#define KEYFRAME_CURVE(X)                                                                                      \
    X("GannetCore.AnimationCurve::Init", KeyframeCurveConstruct)                                               \
    X("GannetCore.AnimationCurve::Cleanup", KeyframeCurveFinalise)                                             \
    X("GannetCore.AnimationCurve::Evaluate", KeyframeCurveEvaluate)                                            \
    X("GannetCore.AnimationCurve::AddKey", KeyframeCurveAddKeySmoothed)                                        \
    X("GannetCore.AnimationCurve::AddKeyframe", KeyframeCurveAddKey)                                           \
    X("GannetCore.AnimationCurve::MoveKeyframe", KeyframeCurveMoveKey)                                         \
    X("GannetCore.AnimationCurve::RemoveKey", KeyframeCurveRemoveKey)                                          \
    X("GannetCore.AnimationCurve::GetKeyframe", KeyframeCurveGetKey)                                           \
    X("GannetCore.AnimationCurve::GetKeys", KeyframeCurveGetKeys)                                              \
    X("GannetCore.AnimationCurve::SetKeys", KeyframeCurveSetKeys)                                              \
    X("GannetCore.AnimationCurve::SmoothTangents", KeyframeCurveSmoothTangents)                                \
    X("GannetCore.AnimationCurve::get_preWrapMode", KeyframeCurveGetPreWrapMode)                               \
    X("GannetCore.AnimationCurve::set_preWrapMode", KeyframeCurveSetPreWrapMode)                               \
    X("GannetCore.AnimationCurve::get_postWrapMode", KeyframeCurveGetPostWrapMode)                             \
    X("GannetCore.AnimationCurve::set_postWrapMode", KeyframeCurveSetPostWrapMode)

#define BINDING_NAME(name, function) name,
// The function is a template argument, so it must be a name known at compile time, and each row
// gets its own instance made for that function's signature.
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// Names and functions come from the same list in the same order and both end in nullptr, so entry
// n of one always belongs to entry n of the other.
const char* const kNames[] = {KEYFRAME_CURVE(BINDING_NAME) nullptr};
const void* const kFunctions[] = {KEYFRAME_CURVE(BINDING_FUNCTION) nullptr};

} // namespace

// Holds only pointers to the arrays above, which live as long as the program does.
const ScriptBindingTable kKeyframeCurveBindings = {kNames, kFunctions};

void RegisterKeyframeCurveBindings()
{
    RegisterScriptBindingTable(kKeyframeCurveBindings);
}
