// What scripts see of clips, the legacy clip player and its states, the clip
// override controller, the rig builders and the humanoid pose handler.
using System;
using System.Runtime.CompilerServices;

namespace GannetCore
{
    public partial class ClipAsset : Object
    {
        public ClipAsset() { Internal_Create(this); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_Create(ClipAsset self);

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SampleOnto(Entity entity, float time);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetLength();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetStartTime();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetStopTime();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetFrameRate(float rate);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetCurve(string relativePath, Type type, string propertyName, AnimationCurve curve);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void MakeRotationKeysContinuous();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ClearCurves();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetWrapMode(int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetLocalBounds(out Bounds bounds);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetLocalBounds(ref Bounds bounds);
        // Only a legacy clip is played by a clip player and edited at run time.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetLegacy(bool legacy);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern AnimationEvent[] GetEvents();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetEvents(AnimationEvent[] events);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void AddEvent(AnimationEvent animationEvent);

        public float length { get { return GetLength(); } }
        public AnimationEvent[] events { get { return GetEvents(); } set { SetEvents(value); } }
    }

    public partial class AnimationControllerBase : Object
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern ClipAsset[] GetClips();
    }

    // A controller that plays its base controller with some clips replaced.
    public class AnimationControllerOverride : AnimationControllerBase
    {
        public AnimationControllerOverride() { Internal_Create(this); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_Create(AnimationControllerOverride self);

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetBaseController(AnimationControllerBase controller);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetReplacementByName(string clipName, ClipAsset clip);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetReplacement(ClipAsset baseClip, ClipAsset replacement, bool notify);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ApplyReplacements();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern ClipAsset GetReplacementByName(string clipName, bool resolve);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern ClipAsset GetReplacement(ClipAsset baseClip, bool resolve);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern ClipAsset[] GetBaseClips();
        [MethodImpl(MethodImplOptions.InternalCall)] public new extern ClipAsset[] GetClips();

        public ClipAsset this[string clipName]
        {
            get { return GetReplacementByName(clipName, true); }
            set { SetReplacementByName(clipName, value); }
        }
    }

    // The legacy clip player: named, weighted, timed states without a state machine.
    public class ClipPlayer : Behaviour
    {
        // Play modes: the state's own layer, or every layer.
        public const int StopSameLayer = 0;
        public const int StopAllLayers = 4;
        // Queue modes of the queued plays.
        public const int CompleteOthers = 0;
        public const int PlayNow = 2;

        [MethodImpl(MethodImplOptions.InternalCall)] public extern ClipAsset GetDefaultClip();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetDefaultClip(ClipAsset clip);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPlayOnStart(bool on);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetWrapMode(int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void StopAll();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Stop(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RewindAll();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Rewind(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Sample();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsPlayingAny();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsPlaying(string name);
        // Mode 1 queues the state after the others; any other mode starts it at once.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool Play(string name, int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool PlayDefault(int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void CrossFade(string name, float fadeLength, int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Blend(string name, float targetWeight, float fadeLength);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern AnimationState CrossFadeQueued(string name, float fadeLength, int queueMode, int playMode);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern AnimationState PlayQueued(string name, int queueMode, int playMode);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void AddClip(ClipAsset clip, string newName, int firstFrame, int lastFrame, bool addLoopFrame);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RemoveClip(ClipAsset clip);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RemoveClipByName(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetClipCount();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern AnimationState GetState(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern AnimationState GetStateAt(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetStateCount();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetPhysicsTimed();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPhysicsTimed(bool on);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetCullWhenInvisible();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetCullWhenInvisible(bool on);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetCullingType(int type);
        // The layer's states are kept at one normalised time and speed.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SyncLayer(int layer);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetLocalBounds(out Bounds bounds);

        public void AddClip(ClipAsset clip, string newName)
        {
            AddClip(clip, newName, int.MinValue, int.MaxValue, false);
        }
        public bool Play(string name) { return Play(name, StopSameLayer); }
        public void CrossFade(string name, float fadeLength) { CrossFade(name, fadeLength, StopSameLayer); }
        public AnimationState this[string name] { get { return GetState(name); } }
        public int stateCount { get { return GetStateCount(); } }
        public bool isPlaying { get { return IsPlayingAny(); } }
    }

    public sealed partial class AnimationState : TrackedReference
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetEnabled();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetEnabled(bool on);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetWeight();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetWrapMode(int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetTime();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetTime(float time);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetNormalizedTime();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetNormalizedTime(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetSpeed();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSpeed(float speed);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetNormalizedSpeed();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetNormalizedSpeed(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetLength();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetLayer(int layer);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetBlendMode();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetBlendMode(int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern ClipAsset GetClip();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string GetName();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetName(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void AddMixingTransform(Transform mix, bool recursive);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RemoveMixingTransform(Transform mix);

        public bool enabled { get { return GetEnabled(); } set { SetEnabled(value); } }
        public float time { get { return GetTime(); } set { SetTime(value); } }
        public float normalizedTime { get { return GetNormalizedTime(); } set { SetNormalizedTime(value); } }
        public float speed { get { return GetSpeed(); } set { SetSpeed(value); } }
        public float length { get { return GetLength(); } }
        public float weight { get { return GetWeight(); } }
        public string name { get { return GetName(); } set { SetName(value); } }
    }

    // Character rigs built from an entity's hierarchy.
    public static class RigBuilder
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern CharacterRig BuildGenericRig(Entity entity, string rootName);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern CharacterRig BuildHumanoidRig(Entity entity, ref HumanDescription description);
    }

    // Reads and writes the humanoid pose of a hierarchy through a humanoid
    // rig. It owns its native handler: Dispose frees it, and a disposed
    // handler answers false. One never disposed is freed by its finaliser; the
    // engine frees it on the main thread, since the handler is one of its
    // rig's users.
    public sealed class HumanoidPoseHandler : IDisposable
    {
        internal IntPtr m_Ptr;

        public HumanoidPoseHandler(CharacterRig rig, Transform root) { Internal_Create(rig, root); }
        ~HumanoidPoseHandler() { Internal_Destroy(); }
        public void Dispose() { Internal_Destroy(); GC.SuppressFinalize(this); }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_Create(CharacterRig rig, Transform root);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_Destroy();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetPose(out Vector3 bodyPosition, out Quaternion bodyRotation, float[] values);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool SetPose(ref Vector3 bodyPosition, ref Quaternion bodyRotation, float[] values);
    }
}
