// Baked lighting values, the environment lighting refresh, and the optional
// precomputed-lighting manager and its preview.
using System;
using System.Runtime.CompilerServices;

namespace GannetCore
{
    public static partial class LightmapSettings
    {
        public static extern float bakedValue
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public static extern float bakedSecondValue
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }

    public static class DynamicGI
    {
        public static extern bool synchronousMode
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void UpdateEnvironment();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int RendererOperation(Renderer renderer, IntPtr pointer);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int ObjectOperation(Object target);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void QueryObject(Object target, out Vector4 result);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ResetPrecomputedLighting();
    }

    public static class LightingPreview
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Start();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Pause();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Stop();
        public static extern bool isEnabled { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool isPaused { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern int setting
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Step(int steps);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void StepToNextDifferent(int direction);
    }
}
