#pragma once

#include "animation/controller/ControllerNode.h"
#include "animation/definitions/HashParameterName.h"
#include "bindings/animation/AnimationBindingFrame.h"
#include "object/types/SceneObject.h"

#include <cstring>
#include <type_traits>
#include <vector>

// The members that scripts reach on both the Animator and the controller
// node, which both play a controller: its layers, states, clips, cross-fades
// and parameters. They are written once over the surface that reaches the
// receiver.
//
// A surface names the script's first argument (Handle) and the receiver
// (Target), and gives
//   static Target& Receiver(Handle);      the checked receiver, raising when gone
//   static uint32_t CurveStatus(Target&, uint32_t id);
//   static void ClipWeights(Target&, int32_t layer, bool current, std::vector<ClipWeightEntry>&);
//
// Each parameter member comes as a name form (the name hashed; a failure
// reported with the name) and an id form (a failure reported with the id).
// The receiver answers 1 for done, 16 for a parameter a curve drives, and
// anything else is a failure it reports itself. The name form looks the
// receiver up again for the report: the operation may have run code that
// let it go.

constexpr uint32_t kAnimationParameterDone = 1;
constexpr uint32_t kAnimationParameterCurveDriven = 16;

inline uint32_t AnimationParameterHash(const ScriptStringArg& name)
{
    if (name.IsNull())
        return 0;
    return HashParameterName(reinterpret_cast<const char16_t*>(name.Chars()), size_t(name.Length()));
}

template <class Surface> struct AnimationControllerMembers
{
    using Handle = typename Surface::Handle;
    using Target = typename Surface::Target;

    // ---- layers, states and clips

    static int32_t GetLayerCount(Handle self)
    {
        return int32_t(Surface::Receiver(self).GetLayerCount());
    }
    static ScriptObject* GetLayerLabel(Handle self, int32_t layer)
    {
        return ScriptStringResult(Surface::Receiver(self).GetLayerLabel(layer));
    }
    static int32_t FindLayer(Handle self, ScriptObject* name)
    {
        const String text = ScriptStringArg(name).AsString();
        return Surface::Receiver(self).FindLayer(text.c_str());
    }
    static float GetLayerBlend(Handle self, int32_t layer)
    {
        return Surface::Receiver(self).GetLayerBlend(layer);
    }
    static void SetLayerBlend(Handle self, int32_t layer, float w)
    {
        Surface::Receiver(self).SetLayerBlend(layer, w);
    }
    // The whole record is cleared first, so a query that writes nothing answers zeros.
    static void GetCurrentStateStatus(Handle self, StateInfo* out, int32_t layer)
    {
        Target& target = Surface::Receiver(self);
        std::memset(static_cast<void*>(out), 0, sizeof(StateInfo));
        target.GetStateStatus(layer, 0, *out);
    }
    static void GetNextStateStatus(Handle self, StateInfo* out, int32_t layer)
    {
        Target& target = Surface::Receiver(self);
        std::memset(static_cast<void*>(out), 0, sizeof(StateInfo));
        target.GetStateStatus(layer, 1, *out);
    }
    static void GetTransitionStatus(Handle self, TransitionStatus* out, int32_t layer)
    {
        Target& target = Surface::Receiver(self);
        std::memset(static_cast<void*>(out), 0, sizeof(TransitionStatus));
        target.GetTransitionStatus(layer, *out);
    }
    static uint8_t IsLayerBlending(Handle self, int32_t layer)
    {
        return ScriptBoolResult(Surface::Receiver(self).IsLayerBlending(layer));
    }
    static uint8_t ContainsState(Handle self, int32_t layer, int32_t state)
    {
        return ScriptBoolResult(Surface::Receiver(self).ContainsState(layer, uint32_t(state)));
    }
    // Ids of clips that are gone read as 0.
    static std::vector<ClipWeightEntry> ClipsOf(Target& target, int32_t layer, bool current)
    {
        std::vector<ClipWeightEntry> list;
        Surface::ClipWeights(target, layer, current, list);
        for (ClipWeightEntry& entry : list)
            if (entry.clipId && !ObjectRef::Get(entry.clipId))
                entry.clipId = 0;
        return list;
    }
    static ScriptObject* GetCurrentClips(Handle self, int32_t layer)
    {
        return ClipWeightsToScript(ClipsOf(Surface::Receiver(self), layer, true));
    }
    static ScriptObject* GetNextClips(Handle self, int32_t layer)
    {
        return ClipWeightsToScript(ClipsOf(Surface::Receiver(self), layer, false));
    }
    static int32_t GetParameterCount(Handle self)
    {
        return int32_t(Surface::Receiver(self).GetParameters().size());
    }
    static ScriptObject* GetParameters(Handle self)
    {
        return ParametersToScript(Surface::Receiver(self).GetParameters());
    }
    static ScriptObject* ResolveHash(Handle self, int32_t id)
    {
        return ScriptStringResult(Surface::Receiver(self).ResolveHash(uint32_t(id)));
    }

    // ---- cross-fades: a play is a cross-fade of no duration

    static void CrossFadeSeconds(Handle self, int32_t state, float duration, int32_t layer, float time)
    {
        Surface::Receiver(self).CrossFadeSeconds(layer, uint32_t(state), time, duration, 0.0f);
    }
    static void CrossFade(Handle self, int32_t state, float duration, int32_t layer, float time)
    {
        Surface::Receiver(self).CrossFade(layer, uint32_t(state), time, duration, 0.0f);
    }
    static void PlaySeconds(Handle self, int32_t state, int32_t layer, float time)
    {
        Surface::Receiver(self).CrossFadeSeconds(layer, uint32_t(state), time, 0.0f, 0.0f);
    }
    static void Play(Handle self, int32_t state, int32_t layer, float time)
    {
        Surface::Receiver(self).CrossFade(layer, uint32_t(state), time, 0.0f, 0.0f);
    }

    // ---- parameters

    template <class Op> static void ByName(Handle self, ScriptObject* name, Op&& op)
    {
        ScriptStringArg arg(name);
        const uint32_t status = op(Surface::Receiver(self), AnimationParameterHash(arg));
        if (status == kAnimationParameterDone)
            return;
        const String text = arg.AsString();
        Surface::Receiver(self).ReportParameterStatus(status, text.c_str());
    }
    template <class Op> static void ById(Handle self, int32_t id, Op&& op)
    {
        Target& target = Surface::Receiver(self);
        const uint32_t status = op(target, uint32_t(id));
        if (status != kAnimationParameterDone)
            target.ReportParameterStatusById(status, uint32_t(id));
    }
    // Both forms of one member: Key is the name object or the id.
    template <class Key, class Op> static void ByKey(Handle self, Key key, Op&& op)
    {
        if constexpr (std::is_same_v<Key, int32_t>)
            ById(self, key, op);
        else
            ByName(self, key, op);
    }

    template <class Key> static void WriteFloat(Handle self, Key key, float value)
    {
        ByKey(self, key, [&](Target& t, uint32_t id) { return t.WriteFloatParameter(id, value); });
    }
    template <class Key> static float ReadFloat(Handle self, Key key)
    {
        float value = 0.0f;
        ByKey(self, key, [&](Target& t, uint32_t id) { return t.ReadFloatParameter(id, value); });
        return value;
    }
    template <class Key> static void WriteBool(Handle self, Key key, uint32_t value)
    {
        const bool on = AnimationBoolArgument(value);
        ByKey(self, key, [&](Target& t, uint32_t id) { return t.WriteBoolParameter(id, on); });
    }
    template <class Key> static uint8_t ReadBool(Handle self, Key key)
    {
        uint8_t value = 0;
        ByKey(self, key, [&](Target& t, uint32_t id) { return t.ReadBoolParameter(id, value); });
        return ScriptBoolResult(value != 0);
    }
    template <class Key> static void WriteInt(Handle self, Key key, int32_t value)
    {
        ByKey(self, key, [&](Target& t, uint32_t id) { return t.WriteIntParameter(id, value); });
    }
    template <class Key> static int32_t ReadInt(Handle self, Key key)
    {
        int32_t value = 0;
        ByKey(self, key, [&](Target& t, uint32_t id) { return t.ReadIntParameter(id, value); });
        return value;
    }
    template <class Key> static void ArmTrigger(Handle self, Key key)
    {
        ByKey(self, key, [](Target& t, uint32_t id) { return t.ArmTrigger(id); });
    }
    template <class Key> static void DisarmTrigger(Handle self, Key key)
    {
        ByKey(self, key, [](Target& t, uint32_t id) { return t.DisarmTrigger(id); });
    }
    // Curve-driven answers true; a parameter of its own answers false; any
    // other status is reported.
    template <class Key> static uint8_t IsCurveDriven(Handle self, Key key)
    {
        bool driven = false;
        ByKey(self, key, [&](Target& t, uint32_t id) {
            const uint32_t status = Surface::CurveStatus(t, id);
            driven = status == kAnimationParameterCurveDriven;
            return driven ? kAnimationParameterDone : status;
        });
        return ScriptBoolResult(driven);
    }
};
