using System;
using System.Runtime.CompilerServices;

namespace GannetCore
{
    // The managed curve owns its native curve: made with the object from the
    // given keys (sorted by time, keys with a non-finite time or value
    // dropped), freed by its finaliser. Wrap modes read and write as 0
    // (unspecified), 2 (loop), 4 (ping-pong) and 8 (clamp); any other value
    // set clamps and reads back as 8.
    public partial class AnimationCurve
    {
        public AnimationCurve(params Keyframe[] keys) { Init(keys); }
        public AnimationCurve() { Init(null); }
        ~AnimationCurve() { Cleanup(); }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void Init(Keyframe[] keys);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Cleanup();

        [MethodImpl(MethodImplOptions.InternalCall)] public extern float Evaluate(float time);
        // A key with zero slopes, it and its neighbours smoothed; -1 when a key has that time.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int AddKey(float time, float value);
        // -1 when a key has that time.
        public int AddKey(Keyframe key) { return AddKeyframe(ref key); }
        public int MoveKey(int index, Keyframe key) { return MoveKeyframe(index, ref key); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RemoveKey(int index);
        public Keyframe this[int index] { get { Keyframe key; GetKeyframe(index, out key); return key; } }
        public Keyframe[] keys { get { return GetKeys(); } set { SetKeys(value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SmoothTangents(int index, float weight);
        public extern int preWrapMode { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int postWrapMode { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }

        [MethodImpl(MethodImplOptions.InternalCall)] extern int AddKeyframe(ref Keyframe key);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int MoveKeyframe(int index, ref Keyframe key);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetKeyframe(int index, out Keyframe key);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Keyframe[] GetKeys();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetKeys(Keyframe[] keys);
    }
}
