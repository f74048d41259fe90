/*
 * Lets scripts create animation graph nodes and then read or change them through weak handles. A
 * create function makes the node, stores its handle in the script's out parameter and, for clip
 * and controller nodes, attaches the asset passed in. Later calls get the node back from its
 * handle through a helper typed by node kind, so no native pointer is kept here between calls.
 * Much of the controller's surface comes from a shared template that reaches the node through a
 * small adapter struct. Macro lists at the end pair script names with functions and expand into
 * the parallel arrays behind the five exported tables.
 */
#include "bindings/animation/GraphNodeBindings.h"

#include "bindings/animation/AnimationBindingFrame.h"
#include "bindings/animation/AnimationControllerMembers.h"
#include "animation/clips/ClipAsset.h"
#include "animation/controller/AnimationControllerBase.h"
#include "animation/controller/ControllerNode.h"
#include "animation/graph/ClipNode.h"
#include "animation/graph/LayerMixerNode.h"
#include "animation/graph/MixerNode.h"
#include "animation/graph/RootOffsetNode.h"
#include "object/graph/GraphNode.h"

#include <vector>

namespace
{

// Script-made nodes live where the scheduler frees every node (category 83).
template <class Kind> Kind* NewNode(WeakHandle* out)
{
    // Tested before the node is made, so a null out raises while there is no node yet to leave
    // behind.
    RaiseIfNullArgument(out);
    Kind* node = CreateGraphNode<Kind>();
    *out = MakeWeakHandle(node);
    // The raw pointer lets the typed create functions finish setting up the node after its handle
    // has been stored.
    return node;
}

// The three handle helpers look the node up again on each call, because a script can keep a handle
// for longer than the node lives. The wanted kind is the template argument, so the members below
// receive a typed reference and make no null or kind test of their own.
ControllerNode& Controller(const WeakHandle* handle)
{
    return CheckedNodeOfKind<ControllerNode>(handle);
}
ClipNode& Clip(const WeakHandle* handle)
{
    return CheckedNodeOfKind<ClipNode>(handle);
}
RootOffsetNode& Offset(const WeakHandle* handle)
{
    return CheckedNodeOfKind<RootOffsetNode>(handle);
}

// Adapter that lets AnimationControllerMembers work on a graph node: it names the handle type the
// functions take and the target type, turns one into the other, and forwards two operations to the
// node. The template finds these members by name, so they can't be renamed here alone.
struct ControllerSurface
{
    using Handle = WeakHandle*;
    using Target = ControllerNode;
    // Uses the same checked lookup as the hand-written functions below, so both groups treat a bad
    // handle alike.
    static ControllerNode& Receiver(const WeakHandle* handle) { return Controller(handle); }
    static uint32_t CurveStatus(ControllerNode& n, uint32_t id) { return n.GetParameterCurveStatus(id); }
    // Fills a list that the caller owns. The layer is passed on as given, which leaves any range
    // check to the node.
    static void ClipWeights(ControllerNode& n, int32_t layer, bool current, std::vector<ClipWeightEntry>& list)
    {
        n.GetClipWeights(layer, current, list);
    }
};
using ControllerMembers = AnimationControllerMembers<ControllerSurface>;

// ---- controller node ---------------------------------------------------------------------------

ScriptObject* ControllerGetController(WeakHandle* h) { return ScriptObjectResult(Controller(h).GetController()); }
// The script's boolean arrives as a uint32_t and is converted by AnimationBoolArgument before the
// node sees it.
int32_t ControllerGetClipCount(WeakHandle* h, int32_t layer, uint32_t current)
{
    return int32_t(Controller(h).GetClipCount(layer, AnimationBoolArgument(current)));
}
// Resolves the handle before it tests the list, so when both are bad the handle's error is the one
// raised. ClipsOf gathers the entries natively before the script's list is handed over for
// writing, so an error while gathering leaves that list as it was.
void ControllerFillClips(WeakHandle* h, int32_t layer, uint32_t current, ScriptObject* list)
{
    ControllerNode& node = Controller(h);
    RaiseIfNullArgument(list);
    ClipWeightsIntoScriptList(list, ControllerMembers::ClipsOf(node, layer, AnimationBoolArgument(current)));
}

// ---- clip node ---------------------------------------------------------------------------------------

ScriptObject* ClipGetClip(WeakHandle* h) { return ScriptObjectResult(Clip(h).GetClip()); }
// Speed is a plain field of the node: the getter and setter neither clamp nor check it, so zero
// and negative values are stored as given.
float ClipGetSpeed(WeakHandle* h) { return Clip(h).clipSpeedScale; }
void ClipSetSpeed(WeakHandle* h, float v) { Clip(h).clipSpeedScale = v; }
// What scripts call WritesMotion is the node's outputFlag. Any non-zero value reads as true, while
// the setter stores just 1 or 0.
uint8_t ClipGetWritesMotion(WeakHandle* h) { return ScriptBoolResult(Clip(h).outputFlag != 0); }
void ClipSetWritesMotion(WeakHandle* h, uint32_t v) { Clip(h).outputFlag = AnimationBoolArgument(v) ? 1 : 0; }
// MotionFlag2 is the script name for copyFlag, with the same rule of non-zero for reading and 1 or
// 0 for writing.
uint8_t ClipGetMotionFlag2(WeakHandle* h) { return ScriptBoolResult(Clip(h).copyFlag != 0); }
void ClipSetMotionFlag2(WeakHandle* h, uint32_t v) { Clip(h).copyFlag = AnimationBoolArgument(v) ? 1 : 0; }

// ---- offset node -------------------------------------------------------------------------------------

void OffsetGetPosition(WeakHandle* h, Vector3* out) { Offset(h).GetPosition(*out); }
// Vectors and quaternions cross by pointer, so the script declarations have to pass them by
// reference.
void OffsetSetPosition(WeakHandle* h, const Vector3* v) { Offset(h).SetPosition(*v); }
void OffsetGetRotation(WeakHandle* h, Quaternion* out) { Offset(h).GetRotation(*out); }
// The quaternion goes to the node as it is; it isn't normalised here.
void OffsetSetRotation(WeakHandle* h, const Quaternion* q) { Offset(h).SetRotation(*q); }

// Makes one entry of a names array by joining string literals: X("ClipNode", GetSpeed,
// ClipGetSpeed) becomes "GannetCore.Graph.ClipNode::GetSpeed". The function argument is unused but
// has to be accepted, because both macros are applied to the same lists.
#define TABLE_NAME(klass, name, function) "GannetCore.Graph." klass "::" #name,
// Makes the matching entry of the functions array. The address is a template argument, so a
// function template has to be listed with its own arguments, as in WriteFloat<int32_t>. A listed
// function with a bare comma between template arguments would be split by the preprocessor.
#define TABLE_FUNCTION(klass, name, function) ScriptNativeMethod<&function>(),

// Each list takes the macro to apply as X and can so be expanded once for names and once for
// functions in the same order. A new binding needs one X line, and the two arrays can't shift
// against each other.
#define MIXER_BINDINGS(X) X("MixerNode", Create, ScriptMixerNodeCreate)
#define LAYER_MIXER_BINDINGS(X) X("LayerMixerNode", Create, ScriptLayerMixerNodeCreate)
// The first two arguments form the name that scripts bind to, so changing them breaks that link.
// The third is a C++ function and can be renamed freely.
#define CLIP_BINDINGS(X)                                                                                        \
    X("ClipNode", Create, ScriptClipNodeCreate)                                                                 \
    X("ClipNode", GetClip, ClipGetClip)                                                                         \
    X("ClipNode", GetSpeed, ClipGetSpeed)                                                                       \
    X("ClipNode", SetSpeed, ClipSetSpeed)                                                                       \
    X("ClipNode", GetWritesMotion, ClipGetWritesMotion)                                                         \
    X("ClipNode", SetWritesMotion, ClipSetWritesMotion)                                                         \
    X("ClipNode", GetMotionFlag2, ClipGetMotionFlag2)                                                           \
    X("ClipNode", SetMotionFlag2, ClipSetMotionFlag2)
// Parameter members come in pairs from one template: one form takes a script object, the ById form
// an int32_t. The ById suffix and the template argument must agree, since the functions end up as
// untyped pointers and the compiler can't compare them with the script's signature.
#define CONTROLLER_BINDINGS(X)                                                                                  \
    X("ControllerNode", Create, ScriptControllerNodeCreate)                                                     \
    X("ControllerNode", GetController, ControllerGetController)                                                 \
    X("ControllerNode", GetLayerCount, ControllerMembers::GetLayerCount)                                        \
    X("ControllerNode", GetLayerLabel, ControllerMembers::GetLayerLabel)                                        \
    X("ControllerNode", FindLayer, ControllerMembers::FindLayer)                                                \
    X("ControllerNode", GetLayerBlend, ControllerMembers::GetLayerBlend)                                        \
    X("ControllerNode", SetLayerBlend, ControllerMembers::SetLayerBlend)                                        \
    X("ControllerNode", GetCurrentStateStatus, ControllerMembers::GetCurrentStateStatus)                        \
    X("ControllerNode", GetNextStateStatus, ControllerMembers::GetNextStateStatus)                              \
    X("ControllerNode", GetTransitionStatus, ControllerMembers::GetTransitionStatus)                            \
    X("ControllerNode", IsLayerBlending, ControllerMembers::IsLayerBlending)                                    \
    X("ControllerNode", GetClipCount, ControllerGetClipCount)                                                   \
    X("ControllerNode", GetCurrentClips, ControllerMembers::GetCurrentClips)                                    \
    X("ControllerNode", GetNextClips, ControllerMembers::GetNextClips)                                          \
    X("ControllerNode", FillClips, ControllerFillClips)                                                         \
    X("ControllerNode", ContainsState, ControllerMembers::ContainsState)                                        \
    X("ControllerNode", CrossFadeSeconds, ControllerMembers::CrossFadeSeconds)                                  \
    X("ControllerNode", CrossFade, ControllerMembers::CrossFade)                                                \
    X("ControllerNode", PlaySeconds, ControllerMembers::PlaySeconds)                                            \
    X("ControllerNode", Play, ControllerMembers::Play)                                                          \
    X("ControllerNode", ResolveHash, ControllerMembers::ResolveHash)                                            \
    X("ControllerNode", GetParameterCount, ControllerMembers::GetParameterCount)                                \
    X("ControllerNode", GetParameters, ControllerMembers::GetParameters)                                        \
    X("ControllerNode", WriteFloatParameter, ControllerMembers::WriteFloat<ScriptObject*>)                   \
    X("ControllerNode", WriteFloatParameterById, ControllerMembers::WriteFloat<int32_t>)                     \
    X("ControllerNode", ReadFloatParameter, ControllerMembers::ReadFloat<ScriptObject*>)                     \
    X("ControllerNode", ReadFloatParameterById, ControllerMembers::ReadFloat<int32_t>)                       \
    X("ControllerNode", WriteBoolParameter, ControllerMembers::WriteBool<ScriptObject*>)                     \
    X("ControllerNode", WriteBoolParameterById, ControllerMembers::WriteBool<int32_t>)                       \
    X("ControllerNode", ReadBoolParameter, ControllerMembers::ReadBool<ScriptObject*>)                       \
    X("ControllerNode", ReadBoolParameterById, ControllerMembers::ReadBool<int32_t>)                         \
    X("ControllerNode", WriteIntParameter, ControllerMembers::WriteInt<ScriptObject*>)                       \
    X("ControllerNode", WriteIntParameterById, ControllerMembers::WriteInt<int32_t>)                         \
    X("ControllerNode", ReadIntParameter, ControllerMembers::ReadInt<ScriptObject*>)                         \
    X("ControllerNode", ReadIntParameterById, ControllerMembers::ReadInt<int32_t>)                           \
    X("ControllerNode", ArmTrigger, ControllerMembers::ArmTrigger<ScriptObject*>)                            \
    X("ControllerNode", ArmTriggerById, ControllerMembers::ArmTrigger<int32_t>)                              \
    X("ControllerNode", DisarmTrigger, ControllerMembers::DisarmTrigger<ScriptObject*>)                      \
    X("ControllerNode", DisarmTriggerById, ControllerMembers::DisarmTrigger<int32_t>)                        \
    X("ControllerNode", IsParameterCurveDriven, ControllerMembers::IsCurveDriven<ScriptObject*>)             \
    X("ControllerNode", IsParameterCurveDrivenById, ControllerMembers::IsCurveDriven<int32_t>)
// Scripts see RootOffsetNode under the shorter name OffsetNode.
#define OFFSET_BINDINGS(X)                                                                                      \
    X("OffsetNode", Create, ScriptOffsetNodeCreate)                                                             \
    X("OffsetNode", GetPosition, OffsetGetPosition)                                                             \
    X("OffsetNode", SetPosition, OffsetSetPosition)                                                             \
    X("OffsetNode", GetRotation, OffsetGetRotation)                                                             \
    X("OffsetNode", SetRotation, OffsetSetRotation)

// Expands a list into a names array and a functions array, both closed by nullptr because the
// exported tables are given no count. Both hold pointers, so comparing sizes in bytes compares the
// number of entries: the offset list has five bindings, which makes six entries in each array.
#define DEFINE_TABLE(LIST, prefix)                                                                              \
    const char* const prefix##Names[] = {LIST(TABLE_NAME) nullptr};                                            \
    const void* const prefix##Functions[] = {LIST(TABLE_FUNCTION) nullptr};                                    \
    static_assert(sizeof(prefix##Names) == sizeof(prefix##Functions));

// The second argument becomes the start of the array names: kMixer yields kMixerNames and
// kMixerFunctions, which the exported tables at the end refer to.
DEFINE_TABLE(MIXER_BINDINGS, kMixer)
DEFINE_TABLE(LAYER_MIXER_BINDINGS, kLayerMixer)
DEFINE_TABLE(CLIP_BINDINGS, kClip)
DEFINE_TABLE(CONTROLLER_BINDINGS, kController)
DEFINE_TABLE(OFFSET_BINDINGS, kOffset)

} // namespace

// When the cast gives null the node is still made and its handle stored; it just starts with a
// null controller and a null source object.
void ScriptControllerNodeCreate(ScriptObject* controller, WeakHandle* out)
{
    // An object of another class counts as no controller.
    auto* asset = dynamic_cast<AnimationControllerBase*>(GetNativeArgument<SceneObject>(controller));
    // Made after the argument has been converted, so an error in the conversion leaves no node
    // behind and out unwritten.
    ControllerNode* node = NewNode<ControllerNode>(out);
    node->SetController(asset);
    // The controller and the source object are separate settings of the node. Both are given the
    // same asset, so a change to one belongs in the other too.
    node->SetSourceObject(asset);
}

void ScriptClipNodeCreate(ScriptObject* clip, WeakHandle* out)
{
    // Same rule as for controllers: an object that isn't a ClipAsset leads to a clip node with a
    // null clip, not to an error.
    auto* asset = dynamic_cast<ClipAsset*>(GetNativeArgument<SceneObject>(clip));
    ClipNode* node = NewNode<ClipNode>(out);
    // SetClip is called as a static function that takes the node as an argument, unlike the
    // controller's setter.
    ClipNode::SetClip(*node, asset);
    node->SetSourceObject(asset);
}

void ScriptMixerNodeCreate(WeakHandle* out)
{
    // The returned pointer can be dropped: this function doesn't own the node, and the script
    // reaches it through the handle in out.
    NewNode<MixerNode>(out);
}

void ScriptLayerMixerNodeCreate(WeakHandle* out)
{
    NewNode<LayerMixerNode>(out);
}

// The node starts with the offset its own constructor gives it; scripts change that afterwards
// with SetPosition and SetRotation.
void ScriptOffsetNodeCreate(WeakHandle* out)
{
    NewNode<RootOffsetNode>(out);
}

// A const object at namespace scope has internal linkage in C++ unless it was declared extern
// before. The header included at the top does that for these five tables, and without it other
// files couldn't link to them.
const ScriptBindingTable kMixerNodeScriptBindings = {kMixerNames, kMixerFunctions};
const ScriptBindingTable kLayerMixerNodeScriptBindings = {kLayerMixerNames, kLayerMixerFunctions};
const ScriptBindingTable kClipNodeScriptBindings = {kClipNames, kClipFunctions};
const ScriptBindingTable kControllerNodeScriptBindings = {kControllerNames, kControllerFunctions};
const ScriptBindingTable kOffsetNodeScriptBindings = {kOffsetNames, kOffsetFunctions};
