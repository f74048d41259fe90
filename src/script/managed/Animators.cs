// What scripts see of the Animator, its controller and rig assets, and the
// animation nodes they build by handle. The records the native members fill
// through out addresses mirror the native records field by field, so their
// order and layout must not change.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

#pragma warning disable 0649
namespace GannetCore
{
    public partial class AnimationControllerBase : Object { }
    public partial class ClipAsset : Object { }
    public partial class CharacterRig : Object { }

    // The state a layer of a controller is in, as the state queries fill it.
    [StructLayout(LayoutKind.Sequential)]
    public struct AnimatorStateStatus
    {
        public int nameHash;
        public int pathHash;
        public int fullPathHash;
        public float normalizedTime;
        public float length;
        public float speed;
        public float speedMultiplier;
        public int tagHash;
        public int flag;
    }

    // The transition a layer runs, as the transition queries fill it.
    [StructLayout(LayoutKind.Sequential)]
    public struct AnimatorTransitionStatus
    {
        public int pathHash;
        public int userHash;
        public int nameHash;
        public float normalizedTime;
        public int global;
        public int word;
    }

    // One parameter of a controller: its name, then four words.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class AnimatorParameter
    {
        string m_Name;
        int m_Type;
        float m_DefaultFloat;
        int m_DefaultInt;
        int m_DefaultBool;

        public string name { get { return m_Name; } }
        public int type { get { return m_Type; } }
        public float defaultFloat { get { return m_DefaultFloat; } }
        public int defaultInt { get { return m_DefaultInt; } }
        public bool defaultBool { get { return m_DefaultBool != 0; } }
    }

    // A state script of this class (or a subclass) is one instance that every
    // Animator playing its controller shares; other state scripts are copied
    // for each Animator.
    public class SharedStateScript : ScriptData { }

    public partial class Animator
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int HashName(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Object ObjectFromInstanceId(int id);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsRigValid();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsHumanoid();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool HasRigRoot();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool HasRootBindings();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetBodyScale();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetRigBodyLengthA();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetRigBodyLengthB();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsBound();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern CharacterRig GetRig();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetRig(CharacterRig rig);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern AnimationControllerBase GetController();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetController(AnimationControllerBase controller);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Transform GetBindingRoot();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Transform GetSlotTransform(int slot);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsTransformBound(Transform transform);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RebuildBindings();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void StepManually(float deltaTime);
        // The output of a graph the script built drives this Animator.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void PlayGraphOutput(ref GannetCore.Graphs.NodeHandle output);
        // The time and the update mode of the graph this Animator plays now.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetGraphTime(double seconds);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern double GetGraphTime();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetGraphUpdateMode(int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetGraphUpdateMode();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string GetBindingStatistics();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Object FindStateScript(Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Array ListStateScripts(Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetMoveByRootMotion();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetMoveByRootMotion(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetRootMotionOption();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetRootMotionOption(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetBindingSwitch();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetBindingSwitch(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool KeepsHierarchy();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetDispatchClipEvents();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetDispatchClipEvents(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetScriptSwitch();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetScriptSwitch(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetTickMode(int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetCullPolicy(int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetSpeed();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSpeed(float speed);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetFrameInputSwitch();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetFrameInputSwitch(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetPoseSwitch();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPoseSwitch(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetFrameInputWeight();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetFrameInputWeight(float weight);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsInIKCallback();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetRootStep(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetRootTwist(out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetRootLinearRate(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetRootAngularRate(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetPivotPoint(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetPredictedPartPosition(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetPredictedPartRotation(out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetRootPosition(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetRootPosition(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetRootRotation(out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetRootRotation(ref Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetRootMotionWeight();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetFrameOutputValue();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void MoveTransformByRoot();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void AlignBodyPart(ref Vector3 position, ref Quaternion rotation, int bodyPart, ref Quaternion weights, float startTime, float targetTime);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void EndBodyPartAlign(bool complete);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsAligningBodyPart();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPredictedPart(int bodyPart, float normalizedTime);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetIKBodyPosition(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetIKBodyPosition(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetIKBodyRotation(out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetIKBodyRotation(ref Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetIKGoalPosition(int goal, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetIKGoalPosition(int goal, ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetIKGoalRotation(int goal, out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetIKGoalRotation(int goal, ref Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetIKGoalPositionWeight(int goal);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetIKGoalPositionWeight(int goal, float weight);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetIKGoalRotationWeight(int goal);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetIKGoalRotationWeight(int goal, float weight);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetIKHintPosition(int goal, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetIKHintPosition(int goal, ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetIKHintWeight(int goal);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetIKHintWeight(int goal, float weight);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetGazePoint(ref Vector3 point);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetGazeWeights(float weight, float bodyWeight, float headWeight, float eyesWeight, float clampWeight);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSlotLocalRotation(int slot, ref Quaternion rotation);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetLayerCount();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string GetLayerLabel(int layer);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int FindLayer(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetLayerBlend(int layer);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetLayerBlend(int layer, float weight);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetCurrentStateStatus(out AnimatorStateStatus status, int layer);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetNextStateStatus(out AnimatorStateStatus status, int layer);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetTransitionStatus(out AnimatorTransitionStatus status, int layer);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsLayerBlending(int layer);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool ContainsState(int layer, int stateId);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetCurrentClipCount(int layer);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetNextClipCount(int layer);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern AnimatorClipInfo[] GetCurrentClips(int layer);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern AnimatorClipInfo[] GetNextClips(int layer);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void FillClips(int layer, bool current, List<AnimatorClipInfo> clips);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetParameterCount();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern AnimatorParameter[] GetParameters();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string ResolveHash(int id);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void CrossFadeSeconds(int stateId, float duration, int layer, float time);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void CrossFade(int stateId, float duration, int layer, float time);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void PlaySeconds(int stateId, int layer, float time);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Play(int stateId, int layer, float time);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void WriteFloatParameter(string name, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void WriteFloatParameterById(int id, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void WriteFloatParameterSmoothed(string name, float value, float dampTime, float deltaTime);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void WriteFloatParameterSmoothedById(int id, float value, float dampTime, float deltaTime);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float ReadFloatParameter(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float ReadFloatParameterById(int id);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void WriteBoolParameter(string name, bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void WriteBoolParameterById(int id, bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool ReadBoolParameter(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool ReadBoolParameterById(int id);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void WriteIntParameter(string name, int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void WriteIntParameterById(int id, int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int ReadIntParameter(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int ReadIntParameterById(int id);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ArmTrigger(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ArmTriggerById(int id);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void DisarmTrigger(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void DisarmTriggerById(int id);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsParameterCurveDriven(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsParameterCurveDrivenById(int id);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void BeginCapture(int frameCount);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void EndCapture();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void BeginReplay();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void EndReplay();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetReplayTime();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetReplayTime(float time);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetCaptureFirstTime();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetCaptureLastTime();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetCaptureMode();

        // The usual forms scripts write.
        public void SetTrigger(string name) { ArmTrigger(name); }
        public void ResetTrigger(string name) { DisarmTrigger(name); }
        public void SetFloat(string name, float value) { WriteFloatParameter(name, value); }
        public float GetFloat(string name) { return ReadFloatParameter(name); }
        public void SetBool(string name, bool value) { WriteBoolParameter(name, value); }
        public bool GetBool(string name) { return ReadBoolParameter(name); }
        public void SetInteger(string name, int value) { WriteIntParameter(name, value); }
        public int GetInteger(string name) { return ReadIntParameter(name); }
        public void Play(string stateName, int layer = -1, float normalizedTime = float.NegativeInfinity)
        {
            Play(HashName(stateName), layer, normalizedTime);
        }
        public void CrossFade(string stateName, float duration, int layer = -1, float normalizedTime = float.NegativeInfinity)
        {
            CrossFade(HashName(stateName), duration, layer, normalizedTime);
        }
        public AnimatorStateStatus GetCurrentAnimatorStateInfo(int layer)
        {
            AnimatorStateStatus status;
            GetCurrentStateStatus(out status, layer);
            return status;
        }
        public float speed { get { return GetSpeed(); } set { SetSpeed(value); } }
    }

    public partial class CharacterRig
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsValid();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetDofLimit(int dof, float minimum, float maximum);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetTuningValue(int index, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetSlotFrameLength(int slot);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetSlotPreRotation(out Quaternion value, int slot);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetSlotPostRotation(out Quaternion value, int slot);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetTwistlessRotation(out Quaternion value, int slot, ref Quaternion rotation, ref Quaternion parentRotation);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetLimitedRotation(out Quaternion value, int slot, ref Vector3 values);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetSlotLimitSign(out Vector3 value, int slot);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool HasBodySlotElement(int slot);
    }

    public static class HumanoidTables
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetDofCount();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetSlotCount();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int DofOfSlot(int slot, int axis);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int SlotOfDof(int dof);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool IsRequiredSlot(int slot);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetRequiredSlotCount();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetParentSlot(int slot);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetDofDefaultMinimum(int dof);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetDofDefaultMaximum(int dof);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string[] GetDofNames();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string[] GetSlotNames();
    }

    public static class HierarchyTools
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void RestoreHierarchy(Entity entity);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void FlattenHierarchy(Entity entity, string[] exposedNames);
    }
}

namespace GannetCore.Graph
{
    // A node of the animation graph as scripts hold it: the generic node
    // handle of the graph bindings (tracker record, generation).
    public class AnimationNode { }

    // The handle of an animation node, as the node kinds' members take it.
    [StructLayout(LayoutKind.Sequential)]
    public struct AnimationNodeHandle
    {
        public GannetCore.Graphs.NodeHandle handle;
    }

    public class MixerNode : AnimationNode
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Create(out GannetCore.Graphs.NodeHandle handle);
    }

    public class LayerMixerNode : AnimationNode
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Create(out GannetCore.Graphs.NodeHandle handle);
    }

    public class ClipNode : AnimationNode
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Create(ClipAsset clip, out GannetCore.Graphs.NodeHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern ClipAsset GetClip(ref GannetCore.Graphs.NodeHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetSpeed(ref GannetCore.Graphs.NodeHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetSpeed(ref GannetCore.Graphs.NodeHandle handle, float speed);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetWritesMotion(ref GannetCore.Graphs.NodeHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetWritesMotion(ref GannetCore.Graphs.NodeHandle handle, bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetMotionFlag2(ref GannetCore.Graphs.NodeHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetMotionFlag2(ref GannetCore.Graphs.NodeHandle handle, bool value);
    }

    public class OffsetNode : AnimationNode
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Create(out GannetCore.Graphs.NodeHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void GetPosition(ref GannetCore.Graphs.NodeHandle handle, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetPosition(ref GannetCore.Graphs.NodeHandle handle, ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void GetRotation(ref GannetCore.Graphs.NodeHandle handle, out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetRotation(ref GannetCore.Graphs.NodeHandle handle, ref Quaternion value);
    }

    public class ControllerNode : AnimationNode
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Create(AnimationControllerBase controller, out GannetCore.Graphs.NodeHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern AnimationControllerBase GetController(ref GannetCore.Graphs.NodeHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetLayerCount(ref GannetCore.Graphs.NodeHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetLayerLabel(ref GannetCore.Graphs.NodeHandle handle, int layer);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int FindLayer(ref GannetCore.Graphs.NodeHandle handle, string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetLayerBlend(ref GannetCore.Graphs.NodeHandle handle, int layer);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetLayerBlend(ref GannetCore.Graphs.NodeHandle handle, int layer, float weight);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void GetCurrentStateStatus(ref GannetCore.Graphs.NodeHandle handle, out AnimatorStateStatus status, int layer);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void GetNextStateStatus(ref GannetCore.Graphs.NodeHandle handle, out AnimatorStateStatus status, int layer);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void GetTransitionStatus(ref GannetCore.Graphs.NodeHandle handle, out AnimatorTransitionStatus status, int layer);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool IsLayerBlending(ref GannetCore.Graphs.NodeHandle handle, int layer);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetClipCount(ref GannetCore.Graphs.NodeHandle handle, int layer, bool current);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern AnimatorClipInfo[] GetCurrentClips(ref GannetCore.Graphs.NodeHandle handle, int layer);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern AnimatorClipInfo[] GetNextClips(ref GannetCore.Graphs.NodeHandle handle, int layer);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void FillClips(ref GannetCore.Graphs.NodeHandle handle, int layer, bool current, List<AnimatorClipInfo> clips);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool ContainsState(ref GannetCore.Graphs.NodeHandle handle, int layer, int stateId);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void CrossFadeSeconds(ref GannetCore.Graphs.NodeHandle handle, int stateId, float duration, int layer, float time);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void CrossFade(ref GannetCore.Graphs.NodeHandle handle, int stateId, float duration, int layer, float time);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void PlaySeconds(ref GannetCore.Graphs.NodeHandle handle, int stateId, int layer, float time);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Play(ref GannetCore.Graphs.NodeHandle handle, int stateId, int layer, float time);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string ResolveHash(ref GannetCore.Graphs.NodeHandle handle, int id);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetParameterCount(ref GannetCore.Graphs.NodeHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern AnimatorParameter[] GetParameters(ref GannetCore.Graphs.NodeHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void WriteFloatParameter(ref GannetCore.Graphs.NodeHandle handle, string name, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void WriteFloatParameterById(ref GannetCore.Graphs.NodeHandle handle, int id, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float ReadFloatParameter(ref GannetCore.Graphs.NodeHandle handle, string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float ReadFloatParameterById(ref GannetCore.Graphs.NodeHandle handle, int id);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void WriteBoolParameter(ref GannetCore.Graphs.NodeHandle handle, string name, bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void WriteBoolParameterById(ref GannetCore.Graphs.NodeHandle handle, int id, bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool ReadBoolParameter(ref GannetCore.Graphs.NodeHandle handle, string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool ReadBoolParameterById(ref GannetCore.Graphs.NodeHandle handle, int id);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void WriteIntParameter(ref GannetCore.Graphs.NodeHandle handle, string name, int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void WriteIntParameterById(ref GannetCore.Graphs.NodeHandle handle, int id, int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int ReadIntParameter(ref GannetCore.Graphs.NodeHandle handle, string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int ReadIntParameterById(ref GannetCore.Graphs.NodeHandle handle, int id);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ArmTrigger(ref GannetCore.Graphs.NodeHandle handle, string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ArmTriggerById(ref GannetCore.Graphs.NodeHandle handle, int id);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DisarmTrigger(ref GannetCore.Graphs.NodeHandle handle, string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DisarmTriggerById(ref GannetCore.Graphs.NodeHandle handle, int id);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool IsParameterCurveDriven(ref GannetCore.Graphs.NodeHandle handle, string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool IsParameterCurveDrivenById(ref GannetCore.Graphs.NodeHandle handle, int id);
    }
}
#pragma warning restore 0649
