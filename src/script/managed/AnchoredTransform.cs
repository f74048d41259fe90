// The anchored transform to scripts: a transform laid out against its parent's
// rectangle by two anchors, an anchored position, a size offset and a pivot.
// Every setter that changes a value lays the rectangle out again at once.
using System.Runtime.CompilerServices;
using IC = System.Runtime.CompilerServices.MethodImplAttribute;

namespace GannetCore
{
    public class AnchoredTransform : Transform
    {
        // The own rectangle, relative to the pivot.
        public Rect rect { get { Rect r; get_rect_ByRef(out r); return r; } }
        public Vector2 anchorMin { get { Vector2 v; get_anchorMin_ByRef(out v); return v; } set { set_anchorMin_ByRef(ref value); } }
        public Vector2 anchorMax { get { Vector2 v; get_anchorMax_ByRef(out v); return v; } set { set_anchorMax_ByRef(ref value); } }
        public Vector2 anchoredPosition { get { Vector2 v; get_anchoredPosition_ByRef(out v); return v; } set { set_anchoredPosition_ByRef(ref value); } }
        public Vector2 sizeDelta { set { set_sizeDelta_ByRef(ref value); } }
        public Vector2 pivot { get { Vector2 v; get_pivot_ByRef(out v); return v; } set { set_pivot_ByRef(ref value); } }
        // Kept for scripts written against drivers of layouts; they have no effect here.
        public extern Object drivenByObject { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int drivenProperties { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }

        // Raised when stored layout values were applied to a transform (its wake after a load).
        public delegate void LayoutReappliedHandler(AnchoredTransform transform);
        public static event LayoutReappliedHandler layoutReapplied;

        // Called by the engine with the transform whose stored layout was applied.
        static void CallLayoutReapplied(AnchoredTransform transform)
        {
            LayoutReappliedHandler handler = layoutReapplied;
            if (handler != null)
                handler(transform);
        }

        [IC(MethodImplOptions.InternalCall)] extern void get_rect_ByRef(out Rect value);
        [IC(MethodImplOptions.InternalCall)] extern void get_anchorMin_ByRef(out Vector2 value);
        [IC(MethodImplOptions.InternalCall)] extern void set_anchorMin_ByRef(ref Vector2 value);
        [IC(MethodImplOptions.InternalCall)] extern void get_anchorMax_ByRef(out Vector2 value);
        [IC(MethodImplOptions.InternalCall)] extern void set_anchorMax_ByRef(ref Vector2 value);
        [IC(MethodImplOptions.InternalCall)] extern void get_anchoredPosition_ByRef(out Vector2 value);
        [IC(MethodImplOptions.InternalCall)] extern void set_anchoredPosition_ByRef(ref Vector2 value);
        [IC(MethodImplOptions.InternalCall)] extern void set_sizeDelta_ByRef(ref Vector2 value);
        [IC(MethodImplOptions.InternalCall)] extern void get_pivot_ByRef(out Vector2 value);
        [IC(MethodImplOptions.InternalCall)] extern void set_pivot_ByRef(ref Vector2 value);
    }
}
