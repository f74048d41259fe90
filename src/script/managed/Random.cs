// The process-wide random generator: seed, state, floats, integers, points
// and rotations, all drawn by the engine so that a seed repeats its sequence.
using System;
using System.Runtime.CompilerServices;

namespace GannetCore
{
    public static class Random
    {
        public struct State { public int s0, s1, s2, s3; }

        public static extern int seed
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void InitState(int seed);
        public static State state
        {
            get { State s; get_state_ByRef(out s); return s; }
            set { set_state_ByRef(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void get_state_ByRef(out State ret);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void set_state_ByRef(ref State value);
        public static extern float value { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float Range(float min, float max);
        public static int Range(int min, int max) { return RandomRangeInt(min, max); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int RandomRangeInt(int min, int max);
        public static Vector3 insideUnitSphere { get { Vector3 v; get_insideUnitSphere_ByRef(out v); return v; } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void get_insideUnitSphere_ByRef(out Vector3 ret);
        public static Vector2 insideUnitCircle { get { Vector2 v; GetRandomUnitCircle(out v); return v; } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetRandomUnitCircle(out Vector2 output);
        public static Vector3 onUnitSphere { get { Vector3 v; get_onUnitSphere_ByRef(out v); return v; } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void get_onUnitSphere_ByRef(out Vector3 ret);
        public static Quaternion rotationUniform { get { Quaternion q; get_rotationUniform_ByRef(out q); return q; } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void get_rotationUniform_ByRef(out Quaternion ret);
        public static Quaternion rotation { get { Quaternion q; get_rotation_ByRef(out q); return q; } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void get_rotation_ByRef(out Quaternion ret);
    }
}
