#include "bindings/animation/GraphNodeBindings.h"

#include "bindings/animation/AnimationBindingFrame.h"
#include "animation/clips/ClipAsset.h"
#include "animation/controller/AnimationControllerBase.h"
#include "animation/controller/ControllerNode.h"
#include "animation/definitions/HashParameterName.h"
#include "animation/graph/ClipNode.h"
#include "animation/graph/LayerMixerNode.h"
#include "animation/graph/MixerNode.h"
#include "animation/graph/RootOffsetNode.h"
#include "object/graph/GraphNode.h"

#include <cstring>
#include <vector>

namespace
{

constexpr uint32_t kStatusDone = 1;
constexpr uint32_t kStatusCurveDriven = 16;

// Script-made nodes live where the scheduler frees every node (category 83).
template <class Kind> Kind* NewNode(WeakHandle* out)
{
    RaiseIfNullArgument(out);
    Kind* node = CreateGraphNode<Kind>();
    *out = MakeWeakHandle(node);
    return node;
}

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

uint32_t HashOf(const ScriptStringArg& name)
{
    if (name.IsNull())
        return 0;
    return HashParameterName(reinterpret_cast<const char16_t*>(name.Chars()), size_t(name.Length()));
}
template <class Op> void ByName(const WeakHandle* handle, ScriptObject* name, Op&& op)
{
    ScriptStringArg arg(name);
    ControllerNode& node = Controller(handle);
    const uint32_t status = op(node, HashOf(arg));
    if (status == kStatusDone)
        return;
    const String text = arg.AsString();
    node.ReportParameterStatus(status, text.c_str());
}
template <class Op> void ById(const WeakHandle* handle, int32_t id, Op&& op)
{
    ControllerNode& node = Controller(handle);
    const uint32_t status = op(node, uint32_t(id));
    if (status != kStatusDone)
        node.ReportParameterStatusById(status, uint32_t(id));
}

// ---- controller node ---------------------------------------------------------------------------

ScriptObject* ControllerGetController(WeakHandle* h) { return ScriptObjectResult(Controller(h).GetController()); }
int32_t ControllerGetLayerCount(WeakHandle* h) { return int32_t(Controller(h).GetLayerCount()); }
ScriptObject* ControllerGetLayerLabel(WeakHandle* h, int32_t layer) { return ScriptStringResult(Controller(h).GetLayerLabel(layer)); }
int32_t ControllerFindLayer(WeakHandle* h, ScriptObject* name)
{
    const String text = ScriptStringArg(name).AsString();
    return Controller(h).FindLayer(text.c_str());
}
float ControllerGetLayerBlend(WeakHandle* h, int32_t layer) { return Controller(h).GetLayerBlend(layer); }
void ControllerSetLayerBlend(WeakHandle* h, int32_t layer, float w) { Controller(h).SetLayerBlend(layer, w); }
void ControllerGetCurrentStateStatus(WeakHandle* h, StateInfo* out, int32_t layer)
{
    ControllerNode& node = Controller(h);
    std::memset(static_cast<void*>(out), 0, sizeof(StateInfo));
    node.GetStateStatus(layer, 0, *out);
}
void ControllerGetNextStateStatus(WeakHandle* h, StateInfo* out, int32_t layer)
{
    ControllerNode& node = Controller(h);
    std::memset(static_cast<void*>(out), 0, sizeof(StateInfo));
    node.GetStateStatus(layer, 1, *out);
}
void ControllerGetTransitionStatus(WeakHandle* h, TransitionStatus* out, int32_t layer)
{
    ControllerNode& node = Controller(h);
    std::memset(static_cast<void*>(out), 0, sizeof(TransitionStatus));
    node.GetTransitionStatus(layer, *out);
}
uint8_t ControllerIsLayerBlending(WeakHandle* h, int32_t layer) { return ScriptBoolResult(Controller(h).IsLayerBlending(layer)); }
int32_t ControllerGetClipCount(WeakHandle* h, int32_t layer, uint32_t current)
{
    return int32_t(Controller(h).GetClipCount(layer, AnimationBoolArgument(current)));
}
std::vector<ClipWeightEntry> ClipsOf(const ControllerNode& node, int32_t layer, bool current)
{
    std::vector<ClipWeightEntry> list;
    node.GetClipWeights(layer, current, list);
    for (ClipWeightEntry& entry : list)
        if (entry.clipId && !ObjectRef::Get(entry.clipId))
            entry.clipId = 0;
    return list;
}
ScriptObject* ControllerGetCurrentClips(WeakHandle* h, int32_t layer) { return ClipWeightsToScript(ClipsOf(Controller(h), layer, true)); }
ScriptObject* ControllerGetNextClips(WeakHandle* h, int32_t layer) { return ClipWeightsToScript(ClipsOf(Controller(h), layer, false)); }
void ControllerFillClips(WeakHandle* h, int32_t layer, uint32_t current, ScriptObject* list)
{
    ControllerNode& node = Controller(h);
    RaiseIfNullArgument(list);
    ClipWeightsIntoScriptList(list, ClipsOf(node, layer, AnimationBoolArgument(current)));
}
uint8_t ControllerContainsState(WeakHandle* h, int32_t layer, int32_t state)
{
    return ScriptBoolResult(Controller(h).ContainsState(layer, uint32_t(state)));
}
void ControllerCrossFadeSeconds(WeakHandle* h, int32_t state, float duration, int32_t layer, float time)
{
    Controller(h).CrossFadeSeconds(layer, uint32_t(state), time, duration, 0.0f);
}
void ControllerCrossFade(WeakHandle* h, int32_t state, float duration, int32_t layer, float time)
{
    Controller(h).CrossFade(layer, uint32_t(state), time, duration, 0.0f);
}
void ControllerPlaySeconds(WeakHandle* h, int32_t state, int32_t layer, float time)
{
    Controller(h).CrossFadeSeconds(layer, uint32_t(state), time, 0.0f, 0.0f);
}
void ControllerPlay(WeakHandle* h, int32_t state, int32_t layer, float time)
{
    Controller(h).CrossFade(layer, uint32_t(state), time, 0.0f, 0.0f);
}
ScriptObject* ControllerResolveHash(WeakHandle* h, int32_t id) { return ScriptStringResult(Controller(h).ResolveHash(uint32_t(id))); }
int32_t ControllerGetParameterCount(WeakHandle* h) { return int32_t(Controller(h).GetParameters().size()); }
ScriptObject* ControllerGetParameters(WeakHandle* h) { return ParametersToScript(Controller(h).GetParameters()); }

void ControllerWriteFloat(WeakHandle* h, ScriptObject* name, float v)
{
    ByName(h, name, [&](ControllerNode& n, uint32_t id) { return n.WriteFloatParameter(id, v); });
}
void ControllerWriteFloatById(WeakHandle* h, int32_t id, float v)
{
    ById(h, id, [&](ControllerNode& n, uint32_t i) { return n.WriteFloatParameter(i, v); });
}
float ControllerReadFloat(WeakHandle* h, ScriptObject* name)
{
    float v = 0.0f;
    ByName(h, name, [&](ControllerNode& n, uint32_t id) { return n.ReadFloatParameter(id, v); });
    return v;
}
float ControllerReadFloatById(WeakHandle* h, int32_t id)
{
    float v = 0.0f;
    ById(h, id, [&](ControllerNode& n, uint32_t i) { return n.ReadFloatParameter(i, v); });
    return v;
}
void ControllerWriteBool(WeakHandle* h, ScriptObject* name, uint32_t v)
{
    const uint8_t on = AnimationBoolArgument(v) ? 1 : 0;
    ByName(h, name, [&](ControllerNode& n, uint32_t id) { return n.WriteBoolParameter(id, on); });
}
void ControllerWriteBoolById(WeakHandle* h, int32_t id, uint32_t v)
{
    const uint8_t on = AnimationBoolArgument(v) ? 1 : 0;
    ById(h, id, [&](ControllerNode& n, uint32_t i) { return n.WriteBoolParameter(i, on); });
}
uint8_t ControllerReadBool(WeakHandle* h, ScriptObject* name)
{
    uint8_t v = 0;
    ByName(h, name, [&](ControllerNode& n, uint32_t id) { return n.ReadBoolParameter(id, v); });
    return ScriptBoolResult(v != 0);
}
uint8_t ControllerReadBoolById(WeakHandle* h, int32_t id)
{
    uint8_t v = 0;
    ById(h, id, [&](ControllerNode& n, uint32_t i) { return n.ReadBoolParameter(i, v); });
    return ScriptBoolResult(v != 0);
}
void ControllerWriteInt(WeakHandle* h, ScriptObject* name, int32_t v)
{
    ByName(h, name, [&](ControllerNode& n, uint32_t id) { return n.WriteIntParameter(id, v); });
}
void ControllerWriteIntById(WeakHandle* h, int32_t id, int32_t v)
{
    ById(h, id, [&](ControllerNode& n, uint32_t i) { return n.WriteIntParameter(i, v); });
}
int32_t ControllerReadInt(WeakHandle* h, ScriptObject* name)
{
    int32_t v = 0;
    ByName(h, name, [&](ControllerNode& n, uint32_t id) { return n.ReadIntParameter(id, v); });
    return v;
}
int32_t ControllerReadIntById(WeakHandle* h, int32_t id)
{
    int32_t v = 0;
    ById(h, id, [&](ControllerNode& n, uint32_t i) { return n.ReadIntParameter(i, v); });
    return v;
}
void ControllerArmTrigger(WeakHandle* h, ScriptObject* name)
{
    ByName(h, name, [](ControllerNode& n, uint32_t id) { return n.ArmTrigger(id); });
}
void ControllerArmTriggerById(WeakHandle* h, int32_t id)
{
    ById(h, id, [](ControllerNode& n, uint32_t i) { return n.ArmTrigger(i); });
}
void ControllerDisarmTrigger(WeakHandle* h, ScriptObject* name)
{
    ByName(h, name, [](ControllerNode& n, uint32_t id) { return n.DisarmTrigger(id); });
}
void ControllerDisarmTriggerById(WeakHandle* h, int32_t id)
{
    ById(h, id, [](ControllerNode& n, uint32_t i) { return n.DisarmTrigger(i); });
}
uint8_t ControllerIsCurveDriven(WeakHandle* h, ScriptObject* name)
{
    bool driven = false;
    ByName(h, name, [&](ControllerNode& n, uint32_t id) {
        const uint32_t status = n.GetParameterCurveStatus(id);
        driven = status == kStatusCurveDriven;
        return driven ? kStatusDone : status;
    });
    return ScriptBoolResult(driven);
}
uint8_t ControllerIsCurveDrivenById(WeakHandle* h, int32_t id)
{
    bool driven = false;
    ById(h, id, [&](ControllerNode& n, uint32_t i) {
        const uint32_t status = n.GetParameterCurveStatus(i);
        driven = status == kStatusCurveDriven;
        return driven ? kStatusDone : status;
    });
    return ScriptBoolResult(driven);
}

// ---- clip node ---------------------------------------------------------------------------------------

ScriptObject* ClipGetClip(WeakHandle* h) { return ScriptObjectResult(Clip(h).GetClip()); }
float ClipGetSpeed(WeakHandle* h) { return Clip(h).clipSpeedScale; }
void ClipSetSpeed(WeakHandle* h, float v) { Clip(h).clipSpeedScale = v; }
uint8_t ClipGetWritesMotion(WeakHandle* h) { return ScriptBoolResult(Clip(h).outputFlag != 0); }
void ClipSetWritesMotion(WeakHandle* h, uint32_t v) { Clip(h).outputFlag = AnimationBoolArgument(v) ? 1 : 0; }
uint8_t ClipGetMotionFlag2(WeakHandle* h) { return ScriptBoolResult(Clip(h).copyFlag != 0); }
void ClipSetMotionFlag2(WeakHandle* h, uint32_t v) { Clip(h).copyFlag = AnimationBoolArgument(v) ? 1 : 0; }

// ---- offset node -------------------------------------------------------------------------------------

void OffsetGetPosition(WeakHandle* h, Vector3* out) { Offset(h).GetPosition(*out); }
void OffsetSetPosition(WeakHandle* h, const Vector3* v) { Offset(h).SetPosition(*v); }
void OffsetGetRotation(WeakHandle* h, Quaternion* out) { Offset(h).GetRotation(*out); }
void OffsetSetRotation(WeakHandle* h, const Quaternion* q) { Offset(h).SetRotation(*q); }

#define TABLE_NAME(klass, name, function) "GannetCore.Graph." klass "::" #name,
#define TABLE_FUNCTION(klass, name, function) ScriptNativeMethod<&function>(),

#define MIXER_BINDINGS(X) X("MixerNode", Create, ScriptMixerNodeCreate)
#define LAYER_MIXER_BINDINGS(X) X("LayerMixerNode", Create, ScriptLayerMixerNodeCreate)
#define CLIP_BINDINGS(X)                                                                                        \
    X("ClipNode", Create, ScriptClipNodeCreate)                                                                 \
    X("ClipNode", GetClip, ClipGetClip)                                                                         \
    X("ClipNode", GetSpeed, ClipGetSpeed)                                                                       \
    X("ClipNode", SetSpeed, ClipSetSpeed)                                                                       \
    X("ClipNode", GetWritesMotion, ClipGetWritesMotion)                                                         \
    X("ClipNode", SetWritesMotion, ClipSetWritesMotion)                                                         \
    X("ClipNode", GetMotionFlag2, ClipGetMotionFlag2)                                                           \
    X("ClipNode", SetMotionFlag2, ClipSetMotionFlag2)
#define CONTROLLER_BINDINGS(X)                                                                                  \
    X("ControllerNode", Create, ScriptControllerNodeCreate)                                                     \
    X("ControllerNode", GetController, ControllerGetController)                                                 \
    X("ControllerNode", GetLayerCount, ControllerGetLayerCount)                                                 \
    X("ControllerNode", GetLayerLabel, ControllerGetLayerLabel)                                                 \
    X("ControllerNode", FindLayer, ControllerFindLayer)                                                         \
    X("ControllerNode", GetLayerBlend, ControllerGetLayerBlend)                                                 \
    X("ControllerNode", SetLayerBlend, ControllerSetLayerBlend)                                                 \
    X("ControllerNode", GetCurrentStateStatus, ControllerGetCurrentStateStatus)                                 \
    X("ControllerNode", GetNextStateStatus, ControllerGetNextStateStatus)                                       \
    X("ControllerNode", GetTransitionStatus, ControllerGetTransitionStatus)                                     \
    X("ControllerNode", IsLayerBlending, ControllerIsLayerBlending)                                             \
    X("ControllerNode", GetClipCount, ControllerGetClipCount)                                                   \
    X("ControllerNode", GetCurrentClips, ControllerGetCurrentClips)                                             \
    X("ControllerNode", GetNextClips, ControllerGetNextClips)                                                   \
    X("ControllerNode", FillClips, ControllerFillClips)                                                         \
    X("ControllerNode", ContainsState, ControllerContainsState)                                                 \
    X("ControllerNode", CrossFadeSeconds, ControllerCrossFadeSeconds)                                           \
    X("ControllerNode", CrossFade, ControllerCrossFade)                                                         \
    X("ControllerNode", PlaySeconds, ControllerPlaySeconds)                                                     \
    X("ControllerNode", Play, ControllerPlay)                                                                   \
    X("ControllerNode", ResolveHash, ControllerResolveHash)                                                     \
    X("ControllerNode", GetParameterCount, ControllerGetParameterCount)                                         \
    X("ControllerNode", GetParameters, ControllerGetParameters)                                                 \
    X("ControllerNode", WriteFloatParameter, ControllerWriteFloat)                                              \
    X("ControllerNode", WriteFloatParameterById, ControllerWriteFloatById)                                      \
    X("ControllerNode", ReadFloatParameter, ControllerReadFloat)                                                \
    X("ControllerNode", ReadFloatParameterById, ControllerReadFloatById)                                        \
    X("ControllerNode", WriteBoolParameter, ControllerWriteBool)                                                \
    X("ControllerNode", WriteBoolParameterById, ControllerWriteBoolById)                                        \
    X("ControllerNode", ReadBoolParameter, ControllerReadBool)                                                  \
    X("ControllerNode", ReadBoolParameterById, ControllerReadBoolById)                                          \
    X("ControllerNode", WriteIntParameter, ControllerWriteInt)                                                  \
    X("ControllerNode", WriteIntParameterById, ControllerWriteIntById)                                          \
    X("ControllerNode", ReadIntParameter, ControllerReadInt)                                                    \
    X("ControllerNode", ReadIntParameterById, ControllerReadIntById)                                            \
    X("ControllerNode", ArmTrigger, ControllerArmTrigger)                                                       \
    X("ControllerNode", ArmTriggerById, ControllerArmTriggerById)                                               \
    X("ControllerNode", DisarmTrigger, ControllerDisarmTrigger)                                                 \
    X("ControllerNode", DisarmTriggerById, ControllerDisarmTriggerById)                                         \
    X("ControllerNode", IsParameterCurveDriven, ControllerIsCurveDriven)                                        \
    X("ControllerNode", IsParameterCurveDrivenById, ControllerIsCurveDrivenById)
#define OFFSET_BINDINGS(X)                                                                                      \
    X("OffsetNode", Create, ScriptOffsetNodeCreate)                                                             \
    X("OffsetNode", GetPosition, OffsetGetPosition)                                                             \
    X("OffsetNode", SetPosition, OffsetSetPosition)                                                             \
    X("OffsetNode", GetRotation, OffsetGetRotation)                                                             \
    X("OffsetNode", SetRotation, OffsetSetRotation)

#define DEFINE_TABLE(LIST, prefix)                                                                              \
    const char* const prefix##Names[] = {LIST(TABLE_NAME) nullptr};                                            \
    const void* const prefix##Functions[] = {LIST(TABLE_FUNCTION) nullptr};                                    \
    static_assert(sizeof(prefix##Names) == sizeof(prefix##Functions));

DEFINE_TABLE(MIXER_BINDINGS, kMixer)
DEFINE_TABLE(LAYER_MIXER_BINDINGS, kLayerMixer)
DEFINE_TABLE(CLIP_BINDINGS, kClip)
DEFINE_TABLE(CONTROLLER_BINDINGS, kController)
DEFINE_TABLE(OFFSET_BINDINGS, kOffset)

} // namespace

void ScriptControllerNodeCreate(ScriptObject* controller, WeakHandle* out)
{
    // An object of another class counts as no controller.
    auto* asset = dynamic_cast<AnimationControllerBase*>(GetNativeArgument<SceneObject>(controller));
    ControllerNode* node = NewNode<ControllerNode>(out);
    node->SetController(asset);
    node->SetSourceObject(asset);
}

void ScriptClipNodeCreate(ScriptObject* clip, WeakHandle* out)
{
    auto* asset = dynamic_cast<ClipAsset*>(GetNativeArgument<SceneObject>(clip));
    ClipNode* node = NewNode<ClipNode>(out);
    ClipNode::SetClip(*node, asset);
    node->SetSourceObject(asset);
}

void ScriptMixerNodeCreate(WeakHandle* out)
{
    NewNode<MixerNode>(out);
}

void ScriptLayerMixerNodeCreate(WeakHandle* out)
{
    NewNode<LayerMixerNode>(out);
}

void ScriptOffsetNodeCreate(WeakHandle* out)
{
    NewNode<RootOffsetNode>(out);
}

const ScriptBindingTable kMixerNodeScriptBindings = {kMixerNames, kMixerFunctions};
const ScriptBindingTable kLayerMixerNodeScriptBindings = {kLayerMixerNames, kLayerMixerFunctions};
const ScriptBindingTable kClipNodeScriptBindings = {kClipNames, kClipFunctions};
const ScriptBindingTable kControllerNodeScriptBindings = {kControllerNames, kControllerFunctions};
const ScriptBindingTable kOffsetNodeScriptBindings = {kOffsetNames, kOffsetFunctions};
