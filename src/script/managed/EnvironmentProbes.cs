// The environment (reflection) probe's members, under the native class's name so that
// its wrappers get this class; the engine's environment probe bindings implement them.

using System.Runtime.CompilerServices;

namespace GannetCore
{
    public sealed class ReflectionProbe : Behaviour
    {
        public extern int type { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int mode { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int refreshMode { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int timeSlicingMode { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern short importance { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int clearFlags { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int cullingMask { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int updateCount { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        // Any value but 0 switches each on: the capture camera's occlusion
        // culling, and the stored dynamic-objects switch.
        public extern int captureOption { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int renderDynamicObjects { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float blendDistance { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int resolution { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float intensity { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool hdr { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool boxProjection { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern Texture bakedTexture { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern Texture customTexture { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern Texture texture { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        // The smallest and largest side of a baked probe cube.
        public static extern int minBakedCubemapResolution { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern int maxBakedCubemapResolution { [MethodImpl(MethodImplOptions.InternalCall)] get; }

        public Vector3 size { set { set_size_ByRef(ref value); } }
        public Vector3 center
        {
            get { Vector3 value; get_center_ByRef(out value); return value; }
            set { set_center_ByRef(ref value); }
        }
        public Bounds bounds { get { Bounds value; get_bounds_ByRef(out value); return value; } }
        public Color backgroundColor
        {
            get { Color value; get_backgroundColor_ByRef(out value); return value; }
            set { set_backgroundColor_ByRef(ref value); }
        }

        // The number of the render, to ask IsFinishedRendering about.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int RenderProbe(RenderTexture targetTexture);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsFinishedRendering(int renderId);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool BlendCubemap(Texture src, Texture dst, float blend, RenderTexture target);

        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_size_ByRef(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_center_ByRef(out Vector3 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_center_ByRef(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_bounds_ByRef(out Bounds ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_backgroundColor_ByRef(out Color ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_backgroundColor_ByRef(ref Color value);
    }
}
