/*
 * Carries script calls on animation clips, override controllers, clip players and legacy animation
 * states over to the native objects. A call arrives with the script wrapper as self; a small
 * accessor turns it into a native reference, the other arguments are converted, and the native
 * result goes back through a matching result helper. No state is kept here between calls. What has
 * to be kept is the order of conversions and receiver lookups, because it decides which error a
 * script sees when several inputs are bad. Two macro lists at the end pair managed names with
 * functions and are expanded into the parallel arrays behind the exported tables.
 */
#include "bindings/animation/ClipBindings.h"

#include "animation/animator/ClipSamplingOnEntity.h"
#include "animation/clips/ClipAsset.h"
#include "animation/clips/ClipEvent.h"
#include "animation/controller/AnimationControllerOverride.h"
#include "animation/player/ClipPlayer.h"
#include "animation/player/LegacyAnimationState.h"
#include "bindings/animation/AnimationBindingFrame.h"
#include "core/log/LogMessage.h"
#include "math/AABB.h"
#include "math/curves/KeyframeCurve.h"
#include "object/Entity.h"
#include "object/managed/ScriptClasses.h"
#include "object/types/TypeInfo.h"
#include "scene/script/ScriptComponent.h"
#include "scene/transform/Transform.h"

#include <vector>

// Stands outside the unnamed namespace, unlike the constants below. PlayerGetStateAt passes it as
// the argument of a "%s" format, so a percent sign in the text would not be read as a format
// directive.
const char kStateIndexOutOfRangeText[] = "The animation state index is out of range";

namespace
{

// The script component's class: curves of its fields name their script asset.
constexpr int32_t kScriptComponentClassId = 114;
// Given to LogMessage right after __FILE__, in the place of a line number. Being a constant, it
// does not move when code above the call is edited.
constexpr int kMissingScriptAssetLine = 1;
// What a clip player answers for its bounds: it has none of its own.
constexpr AABB kClipPlayerLocalBounds{Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f)};

ClipAsset& Clip(ScriptObject* self)
{
    // The pointer is dereferenced at once, so GetNativeReceiver must either deliver an object or
    // not return. The override and player accessors rest on the same condition.
    return *GetNativeReceiver<ClipAsset>(self);
}
AnimationControllerOverride& Override(ScriptObject* self)
{
    return *GetNativeReceiver<AnimationControllerOverride>(self);
}
ClipPlayer& Player(ScriptObject* self)
{
    return *GetNativeReceiver<ClipPlayer>(self);
}
LegacyAnimationState& State(ScriptObject* self)
{
    // States are looked up through TrackedReceiver, not GetNativeReceiver, which pairs with
    // StateResult handing them out through TrackedRecordResult. Keep the two in step if the way
    // states are wrapped changes.
    return TrackedReceiver<LegacyAnimationState>(self);
}
ClipAsset* ClipArgument(ScriptObject* clip)
{
    // An object that is not a clip comes out of the cast as null, just as a null pointer does, and
    // nothing is raised here. Use it where having no clip is an acceptable argument, and Required
    // where it is not.
    return dynamic_cast<ClipAsset*>(GetNativeArgument<SceneObject>(clip));
}
// A required object argument: null or unbound raises the null reference.
template <class T> T& Required(ScriptObject* wrapper)
{
    // The cast also turns an object of the wrong kind into null. A Transform passed where a
    // ClipAsset is required therefore raises the same null reference as a missing argument.
    T* native = dynamic_cast<T*>(GetNativeArgument<SceneObject>(wrapper));
    if (!native)
        RaiseNullReference();
    // Reached with a null pointer if RaiseNullReference ever returned, so that function has to
    // leave by raising.
    return *native;
}
// Common way out for the state-returning player members, so the class constant that goes with the
// record is named in one place.
ScriptObject* StateResult(LegacyAnimationState* state)
{
    return TrackedRecordResult(state, kAnimationClassState);
}

// ---- clip ----------------------------------------------------------------------------------------------

void ClipCreate(ScriptObject* self)
{
    ConstructAnimationObjectForScript(self, ClipAsset::GetClassTypeInfo());
}
void ClipSampleOnto(ScriptObject* self, ScriptObject* entity, float time)
{
    // The entity is resolved before the clip, so a bad entity is reported first even when the
    // receiver is bad too.
    Entity& target = Required<Entity>(entity);
    ClipAsset& clip = Clip(self);
    // The wrap mode is the clip's own, read at the moment of the call; no clip player or animation
    // state takes part in this sampling.
    SampleClipOnEntity(target, clip, time, clip.GetWrapMode());
}
float ClipGetLength(ScriptObject* self) { return Clip(self).GetRange().stop; }
float ClipGetStartTime(ScriptObject* self) { return Clip(self).GetRange().start; }
float ClipGetStopTime(ScriptObject* self) { return Clip(self).GetRange().stop; }
void ClipSetFrameRate(ScriptObject* self, float rate) { Clip(self).SetSampleRate(rate); }
// Turns the script's type object into a native class id, plus a script asset id when the type is a
// script component, then hands everything to ClipAsset::SetCurve. The type is mandatory, while the
// curve may be null. The receiver is looked up last, after the type and the strings.
void ClipSetCurve(ScriptObject* self, ScriptObject* path, ScriptObject* type, ScriptObject* property,
                  ScriptObject* curve)
{
    // Has to come before the class lookup, which works on the type object.
    RaiseIfNullArgument(type);
    ScriptClass* klass = ClassFromTypeObject(type);
    const TypeInfo* native = FindNativeTypeForScriptClass(klass);
    // A class with no native type goes on as -1 and is not rejected here. Since -1 differs from
    // the script component id, the asset lookup is skipped and the script id stays 0.
    const int32_t classId = native ? native->persistentClassId : -1;
    InstanceId script = 0;
    // Script components share one native class id, so the id alone cannot tell two script classes
    // apart; the instance id of the script asset makes the difference.
    if (classId == kScriptComponentClassId)
    {
        SceneObject* asset = ScriptComponent::FindScriptAssetForClass(klass);
        // A missing asset is logged, not raised: the script goes on and the clip keeps its curves
        // as they were. This exit comes before the receiver, path and property are looked at, so
        // problems with those go unreported in this case.
        if (!asset)
        {
            LogMessage("The clip's curve names a script class without a script asset; the curve is not set", 0,
                       __FILE__, kMissingScriptAssetLine, 1, nullptr, 0);
            return;
        }
        script = asset->GetInstanceId();
    }
    // Both strings are kept in locals because SetCurve receives raw character pointers into them;
    // they have to live until that call is over.
    const String pathText = ScriptStringArg(path).AsString();
    const String propertyText = ScriptStringArg(property).AsString();
    // A null curve is passed on as null keys instead of raising. For a non-null one the
    // static_cast checks nothing, so the managed signature must admit only curve objects whose
    // target is a KeyframeCurve.
    const auto* keys = curve ? static_cast<const KeyframeCurve*>(GetScriptWrapperTarget(curve)) : nullptr;
    Clip(self).SetCurve(pathText.c_str(), classId, script, propertyText.c_str(), keys, true);
}
void ClipMakeRotationKeysContinuous(ScriptObject* self) { Clip(self).EnsureQuaternionContinuity(); }
void ClipClearCurves(ScriptObject* self) { Clip(self).ClearCurves(); }
void ClipSetWrapMode(ScriptObject* self, int32_t mode) { Clip(self).SetWrapMode(mode); }
// The box travels through a pointer in both directions, out for the getter and bounds for the
// setter. Neither pointer is tested, so the caller must supply valid storage.
void ClipGetLocalBounds(ScriptObject* self, AABB* out) { *out = Clip(self).GetBounds(); }
void ClipSetLocalBounds(ScriptObject* self, const AABB* bounds) { Clip(self).SetBounds(*bounds); }
// Script booleans arrive as uint32_t and pass through AnimationBoolArgument before they reach a
// native flag. The other boolean parameters in these bindings follow the same pattern.
void ClipSetModeFlag(ScriptObject* self, uint32_t legacy) { Clip(self).SetLegacy(AnimationBoolArgument(legacy)); }
ScriptObject* ClipGetEvents(ScriptObject* self)
{
    // A reference, not a copy: the converter reads the clip's own array, so the clip must not
    // change its events while the conversion runs.
    const ClipArray<ClipEvent>& events = Clip(self).events;
    // The empty case is split off because taking the address of element 0 needs an element to
    // exist. An empty clip hands over a null pointer with a count of 0.
    return ClipEventsToScript(events.empty() ? nullptr : &events[0], events.size());
}
void ClipSetEvents(ScriptObject* self, ScriptObject* events)
{
    // The receiver is resolved before the events are converted, so a bad receiver is reported
    // ahead of a bad element.
    ClipAsset& clip = Clip(self);
    // Converted whole first: a null element raises before the clip changes.
    std::vector<ClipEvent> records;
    ClipEventsFromScript(events, records);
    // The records die when this function returns, so SetEvents must take what it needs during the
    // call. An empty list is passed as null with count 0 and still reaches the clip.
    clip.SetEvents(records.empty() ? nullptr : records.data(), uint32_t(records.size()));
}
void ClipAddEvent(ScriptObject* self, ScriptObject* event)
{
    ClipAsset& clip = Clip(self);
    // Comes after the receiver lookup and before the conversion: a bad clip is reported first, and
    // a null event raises while the clip's list is still untouched.
    RaiseIfNullArgument(event);
    ClipEvent record;
    ClipEventFromScript(event, record);
    // The record is a local, so the clip cannot hold on to its address after this call.
    clip.AddEvent(record);
}

// ---- override controller ---------------------------------------------------------------------------

void OverrideCreate(ScriptObject* self)
{
    ConstructAnimationObjectForScript(self, AnimationControllerOverride::GetClassTypeInfo());
}
void OverrideSetBaseController(ScriptObject* self, ScriptObject* controller)
{
    // Controllers and clips are passed to the override controller as instance ids, not as
    // pointers. No type check is made on this side, unlike the members that go through Required.
    Override(self).SetController(GetArgumentInstanceId(controller));
}
void OverrideSetReplacementByName(ScriptObject* self, ScriptObject* name, ScriptObject* clip)
{
    const String text = ScriptStringArg(name).AsString();
    // The last flag is fixed to true here, whereas OverrideSetReplacement takes its last flag from
    // the script.
    Override(self).SetOverrideByName(text.c_str(), GetArgumentInstanceId(clip), true);
}
void OverrideSetReplacement(ScriptObject* self, ScriptObject* clip, ScriptObject* replacement, uint32_t notify)
{
    // The receiver is looked up before the two ids are read, since the object expression of a call
    // is evaluated before its arguments. OverrideGetReplacement reads its id first.
    Override(self).SetOverride(GetArgumentInstanceId(clip), GetArgumentInstanceId(replacement),
                               AnimationBoolArgument(notify));
}
void OverrideApplyReplacements(ScriptObject* self) { Override(self).ApplyOverrides(); }
ScriptObject* OverrideGetReplacementByName(ScriptObject* self, ScriptObject* name, uint32_t resolve)
{
    const String text = ScriptStringArg(name).AsString();
    // The native side answers with an id, and ScriptObjectResultById turns it into the object the
    // script receives. The name is kept in a local so that its characters last through the lookup.
    return ScriptObjectResultById(Override(self).GetOverrideByName(text.c_str(), AnimationBoolArgument(resolve)));
}
ScriptObject* OverrideGetReplacement(ScriptObject* self, ScriptObject* clip, uint32_t resolve)
{
    const InstanceId id = GetArgumentInstanceId(clip);
    return ScriptObjectResultById(Override(self).GetOverride(id, AnimationBoolArgument(resolve)));
}
// Shared by both clip-list getters. As with the events, an empty array becomes a null pointer with
// count 0, because element 0 may be addressed only if it exists. The reference parameter also
// accepts a list returned by value, which then lives until the conversion is done.
ScriptObject* IdsToScript(const DynamicArray<InstanceId>& ids)
{
    return ClipIdsToScript(ids.empty() ? nullptr : &ids[0], ids.size());
}
ScriptObject* OverrideGetBaseClips(ScriptObject* self) { return IdsToScript(Override(self).GetBaseClips()); }
// The list comes from RefreshClipList, not from a plain accessor as in OverrideGetBaseClips. Do
// not swap it for a stored list without checking what that call updates.
ScriptObject* OverrideGetClips(ScriptObject* self) { return IdsToScript(Override(self).RefreshClipList()); }

// ---- clip player ----------------------------------------------------------------------------------------

// Every name-form member converts its name before it tests the receiver.
template <class Op> auto ByName(ScriptObject* self, ScriptObject* name, Op&& op)
{
    // The text lives only in this frame. An operation given to ByName may use the pointer during
    // its call but must not store it.
    const String text = ScriptStringArg(name).AsString();
    // Whatever the operation returns is passed through, so one helper serves members that return
    // nothing, a truth value or a state pointer.
    return op(Player(self), text.c_str());
}

ScriptObject* PlayerGetDefaultClip(ScriptObject* self) { return ScriptObjectResultById(Player(self).GetDefaultClipId()); }
void PlayerSetDefaultClip(ScriptObject* self, ScriptObject* clip)
{
    ClipPlayer& player = Player(self);
    // A null clip, or an object that is not a clip, reaches SetDefaultClip as null instead of
    // raising. The player is resolved first, so a bad receiver is still reported before the clip
    // is examined.
    player.SetDefaultClip(ClipArgument(clip));
}
void PlayerSetPlayOnStart(ScriptObject* self, uint32_t on) { Player(self).SetPlayAutomatically(AnimationBoolArgument(on)); }
void PlayerSetWrapMode(ScriptObject* self, int32_t mode) { Player(self).SetWrapMode(mode); }
void PlayerStop(ScriptObject* self) { Player(self).StopAll(); }
void PlayerStopByName(ScriptObject* self, ScriptObject* name)
{
    ByName(self, name, [](ClipPlayer& p, const char* n) { p.Stop(n); });
}
void PlayerRewind(ScriptObject* self) { Player(self).RewindAll(); }
void PlayerRewindByName(ScriptObject* self, ScriptObject* name)
{
    ByName(self, name, [](ClipPlayer& p, const char* n) { p.Rewind(n); });
}
void PlayerSample(ScriptObject* self) { Player(self).Sample(); }
uint8_t PlayerIsPlaying(ScriptObject* self) { return ScriptBoolResult(Player(self).IsPlayingAny()); }
uint8_t PlayerIsPlayingByName(ScriptObject* self, ScriptObject* name)
{
    // ByName yields the native answer, and only then is it converted to the uint8_t that scripts
    // receive; the other truth-valued members do the same.
    return ScriptBoolResult(ByName(self, name, [](ClipPlayer& p, const char* n) { return p.IsPlaying(n); }));
}
uint8_t PlayerPlay(ScriptObject* self, ScriptObject* name, int32_t mode)
{
    return ScriptBoolResult(ByName(self, name, [mode](ClipPlayer& p, const char* n) { return p.Play(n, mode); }));
}
uint8_t PlayerPlayDefault(ScriptObject* self, int32_t mode) { return ScriptBoolResult(Player(self).PlayDefault(mode)); }
void PlayerCrossFade(ScriptObject* self, ScriptObject* name, float fadeLength, int32_t mode)
{
    // Capturing by reference works because ByName runs the lambda before it returns, while the
    // parameters are still alive. The same holds for the blend and queue members below.
    ByName(self, name, [&](ClipPlayer& p, const char* n) { p.CrossFade(n, fadeLength, mode); });
}
void PlayerBlend(ScriptObject* self, ScriptObject* name, float targetWeight, float fadeLength)
{
    ByName(self, name, [&](ClipPlayer& p, const char* n) { p.Blend(n, targetWeight, fadeLength); });
}
ScriptObject* PlayerQueueCrossFade(ScriptObject* self, ScriptObject* name, float fadeLength, int32_t queueMode,
                                   int32_t playMode)
{
    return StateResult(ByName(self, name, [&](ClipPlayer& p, const char* n) {
        // Queued fades and plain queued plays share this native call; only the fade length tells
        // them apart.
        return p.PlayQueued(n, fadeLength, queueMode, playMode);
    }));
}
ScriptObject* PlayerQueuePlay(ScriptObject* self, ScriptObject* name, int32_t queueMode, int32_t playMode)
{
    // Queuing without a fade is expressed as a fade length of 0.0, so a change to PlayQueued
    // affects both queue members.
    return StateResult(
        ByName(self, name, [&](ClipPlayer& p, const char* n) { return p.PlayQueued(n, 0.0f, queueMode, playMode); }));
}
void PlayerAddClip(ScriptObject* self, ScriptObject* clip, ScriptObject* name, int32_t firstFrame, int32_t lastFrame,
                   uint32_t addLoopFrame)
{
    // The order here is name, clip, player. If both the clip and the player are bad, the script
    // gets the null reference for the clip.
    const String text = ScriptStringArg(name).AsString();
    ClipAsset& added = Required<ClipAsset>(clip);
    // The frame numbers go on as they came; any range rule for them belongs to AddClip.
    Player(self).AddClip(&added, text.c_str(), firstFrame, lastFrame, AnimationBoolArgument(addLoopFrame));
}
void PlayerRemoveClip(ScriptObject* self, ScriptObject* clip)
{
    // Required runs ahead of the player lookup, as in PlayerAddClip, so an attempt to remove a
    // null clip raises before the player is touched.
    ClipAsset& removed = Required<ClipAsset>(clip);
    Player(self).RemoveClip(&removed);
}
void PlayerRemoveClipByName(ScriptObject* self, ScriptObject* name)
{
    ByName(self, name, [](ClipPlayer& p, const char* n) { p.RemoveClipByName(n); });
}
int32_t PlayerGetClipCount(ScriptObject* self) { return int32_t(Player(self).GetClipCount()); }
ScriptObject* PlayerGetState(ScriptObject* self, ScriptObject* name)
{
    return StateResult(ByName(self, name, [](ClipPlayer& p, const char* n) { return p.FindState(n); }));
}
ScriptObject* PlayerGetStateAt(ScriptObject* self, int32_t index)
{
    ClipPlayer& player = Player(self);
    // The sign is tested before the conversion to unsigned. With 3 states, indexes 0 to 2 pass, 3
    // raises on the second test and -1 on the first; with no states, any index raises.
    if (index < 0 || uint32_t(index) >= player.GetStateCount())
        RaiseEngineException("%s", kStateIndexOutOfRangeText);
    // Relies on the raise above not returning: GetStateAt is to be called only with an index below
    // the state count.
    return StateResult(player.GetStateAt(uint32_t(index)));
}
int32_t PlayerGetStateCount(ScriptObject* self) { return int32_t(Player(self).GetStateCount()); }
uint8_t PlayerGetPhysicsTimed(ScriptObject* self) { return ScriptBoolResult(Player(self).GetAnimatePhysics()); }
void PlayerSetPhysicsTimed(ScriptObject* self, uint32_t on) { Player(self).SetAnimatePhysics(AnimationBoolArgument(on)); }
uint8_t PlayerGetCullWhenInvisible(ScriptObject* self)
{
    // A yes-or-no view of a setting that PlayerSetCullingPolicy can fill with any integer. Only
    // the animate-while-visible value reads as true, and other values read as false.
    return ScriptBoolResult(Player(self).GetCullingType() == kClipPlayerAnimateWhileVisible);
}
void PlayerSetCullWhenInvisible(ScriptObject* self, uint32_t on)
{
    // Can write just two of the culling values. If a script has set another type through
    // PlayerSetCullingPolicy, reading this flag gives false, and writing that false back replaces
    // the type with always-animate.
    Player(self).SetCullingType(AnimationBoolArgument(on) ? kClipPlayerAnimateWhileVisible : kClipPlayerAlwaysAnimate);
}
// The integer is forwarded without a range check, so values beyond the two used by the flag
// members can get through to the player.
void PlayerSetCullingPolicy(ScriptObject* self, int32_t type) { Player(self).SetCullingType(type); }
void PlayerMarkLayer(ScriptObject* self, int32_t layer) { Player(self).AddSyncedLayer(layer); }
void PlayerGetLocalBounds(ScriptObject* self, AABB* out)
{
    // The returned player is not used; the call stays for its receiver lookup. Without it, a bad
    // receiver would be answered with the constant box instead of being tested.
    Player(self);
    *out = kClipPlayerLocalBounds;
}

// ---- legacy animation states -------------------------------------------------------------------------

uint8_t StateGetEnabled(ScriptObject* self) { return ScriptBoolResult(State(self).IsEnabled()); }
void StateSetEnabled(ScriptObject* self, uint32_t on) { State(self).SetEnabled(AnimationBoolArgument(on)); }
float StateGetWeight(ScriptObject* self) { return State(self).GetWeight(); }
void StateSetWrapMode(ScriptObject* self, int32_t mode) { State(self).SetWrapMode(mode); }
// The state's time is narrowed to float for the script, so a large time loses precision on the way
// out.
float StateGetTime(ScriptObject* self) { return float(State(self).GetTime()); }
void StateSetTime(ScriptObject* self, float time) { State(self).SetTime(time); }
float StateGetNormalizedTime(ScriptObject* self)
{
    const LegacyAnimationState& state = State(self);
    // Divides by the clip's stop in double and narrows only the quotient. The result is not
    // wrapped or clamped: time 3 with stop 2 gives 1.5. It is meaningful only for a clip whose
    // stop is above 0.
    return float(state.GetTime() / double(state.GetClipStop()));
}
void StateSetNormalizedTime(ScriptObject* self, float value)
{
    LegacyAnimationState& state = State(self);
    // Inverse of the getter: 0.25 on a clip that stops at 4 sets the time to 1. Values outside 0
    // to 1 are multiplied the same way, without clamping.
    state.SetTime(double(state.GetClipStop()) * double(value));
}
float StateGetSpeed(ScriptObject* self) { return State(self).GetSpeed(); }
void StateSetSpeed(ScriptObject* self, float speed) { State(self).SetSpeed(speed); }
float StateGetNormalizedSpeed(ScriptObject* self)
{
    const LegacyAnimationState& state = State(self);
    // Speed expressed in clip lengths, with the stop time as the length: speed 1 on a clip that
    // stops at 2 gives 0.5.
    return state.GetSpeed() / state.GetClipStop();
}
void StateSetNormalizedSpeed(ScriptObject* self, float value)
{
    LegacyAnimationState& state = State(self);
    // Multiplies back by the stop time, so 0.5 on a clip that stops at 4 becomes speed 2. It goes
    // through SetSpeedKeepingCursor while StateSetSpeed uses SetSpeed; the two paths are distinct
    // native calls and should not be merged casually.
    state.SetSpeedKeepingCursor(state.GetClipStop() * value);
}
// The divisor of the normalized members, so a state whose time equals this length has normalized
// time 1.
float StateGetLength(ScriptObject* self) { return State(self).GetClipStop(); }
void StateSetLayer(ScriptObject* self, int32_t layer) { State(self).SetLayer(layer); }
int32_t StateGetBlendMode(ScriptObject* self) { return State(self).GetBlendMode(); }
void StateSetBlendMode(ScriptObject* self, int32_t mode) { State(self).SetBlendMode(mode); }
// GetClip supplies the object itself, so this uses ScriptObjectResult, whereas the player's
// default clip comes as an id and needs the by-id form.
ScriptObject* StateGetClip(ScriptObject* self) { return ScriptObjectResult(State(self).GetClip()); }
ScriptObject* StateGetName(ScriptObject* self) { return ScriptStringResult(State(self).GetName()); }
void StateSetName(ScriptObject* self, ScriptObject* name)
{
    // Converted ahead of the state lookup, in line with the name-taking player members. SetName
    // receives the String itself here, not a character pointer.
    const String text = ScriptStringArg(name).AsString();
    State(self).SetName(text);
}
// The transform is tested before the state.
void StateAddMaskTransform(ScriptObject* self, ScriptObject* transform, uint32_t recursive)
{
    const Transform& mask = Required<Transform>(transform);
    State(self).AddMaskTransform(mask, AnimationBoolArgument(recursive));
}
void StateRemoveMaskTransform(ScriptObject* self, ScriptObject* transform)
{
    // Follows the same order as the add member: a null transform, or an object of another type,
    // raises before the state is looked up.
    const Transform& mask = Required<Transform>(transform);
    State(self).RemoveMaskTransform(mask);
}

// One row per binding: managed class, managed method, native function. The middle column must
// match the managed name exactly, while the function may be called something else, as with
// SetLegacy and ClipSetModeFlag. A new row needs a trailing backslash unless it is the last, or
// the list ends early.
#define CLIP_BINDINGS(X)                                                                                        \
    X("ClipAsset", Internal_Create, ClipCreate)                                                                 \
    X("ClipAsset", SampleOnto, ClipSampleOnto)                                                                  \
    X("ClipAsset", GetLength, ClipGetLength)                                                                    \
    X("ClipAsset", GetStartTime, ClipGetStartTime)                                                              \
    X("ClipAsset", GetStopTime, ClipGetStopTime)                                                                \
    X("ClipAsset", SetFrameRate, ClipSetFrameRate)                                                              \
    X("ClipAsset", SetCurve, ClipSetCurve)                                                                      \
    X("ClipAsset", MakeRotationKeysContinuous, ClipMakeRotationKeysContinuous)                                  \
    X("ClipAsset", ClearCurves, ClipClearCurves)                                                                \
    X("ClipAsset", SetWrapMode, ClipSetWrapMode)                                                                \
    X("ClipAsset", GetLocalBounds, ClipGetLocalBounds)                                                          \
    X("ClipAsset", SetLocalBounds, ClipSetLocalBounds)                                                          \
    X("ClipAsset", SetLegacy, ClipSetModeFlag)                                                                  \
    X("ClipAsset", GetEvents, ClipGetEvents)                                                                    \
    X("ClipAsset", SetEvents, ClipSetEvents)                                                                    \
    X("ClipAsset", AddEvent, ClipAddEvent)                                                                      \
    X("ClipPlayer", GetDefaultClip, PlayerGetDefaultClip)                                                       \
    X("ClipPlayer", SetDefaultClip, PlayerSetDefaultClip)                                                       \
    X("ClipPlayer", SetPlayOnStart, PlayerSetPlayOnStart)                                                       \
    X("ClipPlayer", SetWrapMode, PlayerSetWrapMode)                                                             \
    X("ClipPlayer", StopAll, PlayerStop)                                                                        \
    X("ClipPlayer", Stop, PlayerStopByName)                                                                     \
    X("ClipPlayer", RewindAll, PlayerRewind)                                                                    \
    X("ClipPlayer", Rewind, PlayerRewindByName)                                                                 \
    X("ClipPlayer", Sample, PlayerSample)                                                                       \
    X("ClipPlayer", IsPlayingAny, PlayerIsPlaying)                                                              \
    X("ClipPlayer", IsPlaying, PlayerIsPlayingByName)                                                           \
    X("ClipPlayer", Play, PlayerPlay)                                                                           \
    X("ClipPlayer", PlayDefault, PlayerPlayDefault)                                                             \
    X("ClipPlayer", CrossFade, PlayerCrossFade)                                                                 \
    X("ClipPlayer", Blend, PlayerBlend)                                                                         \
    X("ClipPlayer", CrossFadeQueued, PlayerQueueCrossFade)                                                      \
    X("ClipPlayer", PlayQueued, PlayerQueuePlay)                                                                \
    X("ClipPlayer", AddClip, PlayerAddClip)                                                                     \
    X("ClipPlayer", RemoveClip, PlayerRemoveClip)                                                               \
    X("ClipPlayer", RemoveClipByName, PlayerRemoveClipByName)                                                   \
    X("ClipPlayer", GetClipCount, PlayerGetClipCount)                                                           \
    X("ClipPlayer", GetState, PlayerGetState)                                                                   \
    X("ClipPlayer", GetStateAt, PlayerGetStateAt)                                                               \
    X("ClipPlayer", GetStateCount, PlayerGetStateCount)                                                         \
    X("ClipPlayer", GetPhysicsTimed, PlayerGetPhysicsTimed)                                                     \
    X("ClipPlayer", SetPhysicsTimed, PlayerSetPhysicsTimed)                                                     \
    X("ClipPlayer", GetCullWhenInvisible, PlayerGetCullWhenInvisible)                                           \
    X("ClipPlayer", SetCullWhenInvisible, PlayerSetCullWhenInvisible)                                           \
    X("ClipPlayer", SetCullingType, PlayerSetCullingPolicy)                                                     \
    X("ClipPlayer", SyncLayer, PlayerMarkLayer)                                                                 \
    X("ClipPlayer", GetLocalBounds, PlayerGetLocalBounds)                                                       \
    X("AnimationState", GetEnabled, StateGetEnabled)                                                            \
    X("AnimationState", SetEnabled, StateSetEnabled)                                                            \
    X("AnimationState", GetWeight, StateGetWeight)                                                              \
    X("AnimationState", SetWrapMode, StateSetWrapMode)                                                          \
    X("AnimationState", GetTime, StateGetTime)                                                                  \
    X("AnimationState", SetTime, StateSetTime)                                                                  \
    X("AnimationState", GetNormalizedTime, StateGetNormalizedTime)                                              \
    X("AnimationState", SetNormalizedTime, StateSetNormalizedTime)                                              \
    X("AnimationState", GetSpeed, StateGetSpeed)                                                                \
    X("AnimationState", SetSpeed, StateSetSpeed)                                                                \
    X("AnimationState", GetNormalizedSpeed, StateGetNormalizedSpeed)                                            \
    X("AnimationState", SetNormalizedSpeed, StateSetNormalizedSpeed)                                            \
    X("AnimationState", GetLength, StateGetLength)                                                              \
    X("AnimationState", SetLayer, StateSetLayer)                                                                \
    X("AnimationState", GetBlendMode, StateGetBlendMode)                                                        \
    X("AnimationState", SetBlendMode, StateSetBlendMode)                                                        \
    X("AnimationState", GetClip, StateGetClip)                                                                  \
    X("AnimationState", GetName, StateGetName)                                                                  \
    X("AnimationState", SetName, StateSetName)                                                                  \
    X("AnimationState", AddMixingTransform, StateAddMaskTransform)                                              \
    X("AnimationState", RemoveMixingTransform, StateRemoveMaskTransform)
#define OVERRIDE_BINDINGS(X)                                                                                    \
    X("AnimationControllerOverride", Internal_Create, OverrideCreate)                                           \
    X("AnimationControllerOverride", SetBaseController, OverrideSetBaseController)                              \
    X("AnimationControllerOverride", SetReplacementByName, OverrideSetReplacementByName)                        \
    X("AnimationControllerOverride", SetReplacement, OverrideSetReplacement)                                    \
    X("AnimationControllerOverride", ApplyReplacements, OverrideApplyReplacements)                              \
    X("AnimationControllerOverride", GetReplacementByName, OverrideGetReplacementByName)                        \
    X("AnimationControllerOverride", GetReplacement, OverrideGetReplacement)                                    \
    X("AnimationControllerOverride", GetBaseClips, OverrideGetBaseClips)                                        \
    X("AnimationControllerOverride", GetClips, OverrideGetClips)

// Joins adjacent literals into one string with a trailing comma: the row for ClipGetLength becomes
// "GannetCore.ClipAsset::GetLength". The method column is turned into text, which is why it is
// written without quotes while the class has them.
#define TABLE_NAME(klass, name, function) "GannetCore." klass "::" #name,
// The function is passed as a template argument, so its address and signature are known at compile
// time and each binding gets its own instantiation.
#define TABLE_FUNCTION(klass, name, function) ScriptNativeMethod<&function>(),
// Names and functions are matched by position alone. Expanding the same list for both arrays keeps
// entry i of one belonging to entry i of the other, and both end with a null entry.
const char* const kClipNames[] = {CLIP_BINDINGS(TABLE_NAME) nullptr};
const void* const kClipFunctions[] = {CLIP_BINDINGS(TABLE_FUNCTION) nullptr};
// Catches arrays of different length, for instance if one were expanded from the wrong list. It
// compares sizes only, so it would not notice a changed order.
static_assert(sizeof(kClipNames) == sizeof(kClipFunctions));
const char* const kOverrideNames[] = {OVERRIDE_BINDINGS(TABLE_NAME) nullptr};
const void* const kOverrideFunctions[] = {OVERRIDE_BINDINGS(TABLE_FUNCTION) nullptr};
static_assert(sizeof(kOverrideNames) == sizeof(kOverrideFunctions));

} // namespace

// Defined outside the unnamed namespace so other sources can reach them. A const object at
// namespace scope has internal linkage unless an extern declaration is already visible, so the
// header must stay included. The arrays they point to have static storage and last as long as the
// program.
const ScriptBindingTable kClipScriptBindings = {kClipNames, kClipFunctions};
const ScriptBindingTable kOverrideControllerScriptBindings = {kOverrideNames, kOverrideFunctions};
