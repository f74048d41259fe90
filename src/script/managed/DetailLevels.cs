// Level-of-detail selectors (their levels, reference point and forced level,
// and the cross-fade duration of every selector) and probe volumes, whose
// every changed setting marks the volume for its next update.
using System;
using System.Runtime.CompilerServices;

namespace GannetCore
{
    // One level: the share of the view height down to which it is used, the
    // share of its band over which it fades, and its renderers.
    public struct LodLevel
    {
        public float screenRelativeTransitionHeight;
        public float fadeTransitionWidth;
        public Renderer[] renderers;

        public LodLevel(float screenRelativeTransitionHeight, Renderer[] renderers)
        {
            this.screenRelativeTransitionHeight = screenRelativeTransitionHeight;
            this.fadeTransitionWidth = 0.0f;
            this.renderers = renderers;
        }
    }

    public sealed class LodSelector : Component
    {
        public Vector3 localReferencePoint
        {
            get { Vector3 v; get_localReferencePoint_ByRef(out v); return v; }
            set { set_localReferencePoint_ByRef(ref value); }
        }
        public extern float size { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int lodCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern int fadeMode { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool animateCrossFading { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public static extern float crossFadeAnimationDuration { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RecalculateBounds();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ForceLOD(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern LodLevel[] GetLODs();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetLODs(LodLevel[] levels);

        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_localReferencePoint_ByRef(out Vector3 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_localReferencePoint_ByRef(ref Vector3 value);
    }

    public sealed class ProbeVolume : Behaviour
    {
        public Bounds boundingBox { get { Bounds b; get_boundingBox_ByRef(out b); return b; } }
        public Vector3 size
        {
            get { Vector3 v; get_size_ByRef(out v); return v; }
            set { set_size_ByRef(ref value); }
        }
        public Vector3 center
        {
            get { Vector3 v; get_center_ByRef(out v); return v; }
            set { set_center_ByRef(ref value); }
        }
        public extern int boundingBoxMode { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int resolutionX { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int resolutionY { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int resolutionZ { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int resolutionMode { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int probePositionMode { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int refreshMode { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float probeDensity { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Refresh();

        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_boundingBox_ByRef(out Bounds ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_size_ByRef(out Vector3 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_size_ByRef(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_center_ByRef(out Vector3 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_center_ByRef(ref Vector3 value);
    }
}
