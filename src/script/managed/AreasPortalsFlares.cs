// The culling area's box, the visibility portal's open flag, and the flare
// source's flare, colour, brightness and layers that do not hide it.
using System;
using System.Runtime.CompilerServices;

namespace GannetCore
{
    public sealed class CullingArea : Component
    {
        public Vector3 center
        {
            get { Vector3 v; get_center_ByRef(out v); return v; }
            set { set_center_ByRef(ref value); }
        }
        public Vector3 size
        {
            get { Vector3 v; get_size_ByRef(out v); return v; }
            set { set_size_ByRef(ref value); }
        }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_center_ByRef(out Vector3 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_center_ByRef(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_size_ByRef(out Vector3 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_size_ByRef(ref Vector3 value);
    }

    public sealed class VisibilityPortal : Component
    {
        public extern bool open { [MethodImpl(MethodImplOptions.InternalCall)] set; }
    }

    public sealed class FlareSource : Behaviour
    {
        public extern Object flare { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Object GetFlare();
        public extern int ignoreLayers { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float brightness { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public Color color
        {
            get { Color c; get_color_ByRef(out c); return c; }
            set { set_color_ByRef(ref value); }
        }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_color_ByRef(out Color ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_color_ByRef(ref Color value);
    }
}
