// The two strip renderers to scripts: a polyline through its own positions and
// a streak left behind a moving entity. Both keep their look (widths, colours,
// corner and cap vertices, texture mode) in a style that a change makes their own.
using System.Runtime.CompilerServices;
using IC = System.Runtime.CompilerServices.MethodImplAttribute;

namespace GannetCore
{
    public sealed class PolylineRenderer : Renderer
    {
        public extern float startWidth { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float endWidth { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float widthMultiplier { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern AnimationCurve widthCurve { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public Color startColor { get { Color c; get_startColor_ByRef(out c); return c; } set { set_startColor_ByRef(ref value); } }
        public Color endColor { get { Color c; get_endColor_ByRef(out c); return c; } set { set_endColor_ByRef(ref value); } }
        public extern Gradient colorGradient { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int numCornerVertices { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int numCapVertices { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int textureMode { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] extern void get_startColor_ByRef(out Color value);
        [IC(MethodImplOptions.InternalCall)] extern void set_startColor_ByRef(ref Color value);
        [IC(MethodImplOptions.InternalCall)] extern void get_endColor_ByRef(out Color value);
        [IC(MethodImplOptions.InternalCall)] extern void set_endColor_ByRef(ref Color value);
        public extern bool useWorldSpace { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int positionCount { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public Vector3 GetPosition(int index) { Vector3 v; GetPosition_ByRef(index, out v); return v; }
        public void SetPosition(int index, Vector3 position) { SetPosition_ByRef(index, ref position); }
        // Both move as many positions as the array and the renderer both hold.
        [IC(MethodImplOptions.InternalCall)] public extern int GetPositions(Vector3[] positions);
        [IC(MethodImplOptions.InternalCall)] public extern void SetPositions(Vector3[] positions);
        [IC(MethodImplOptions.InternalCall)] extern void GetPosition_ByRef(int index, out Vector3 value);
        [IC(MethodImplOptions.InternalCall)] extern void SetPosition_ByRef(int index, ref Vector3 value);
    }

    public sealed class StreakRenderer : Renderer
    {
        public extern float startWidth { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float endWidth { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float widthMultiplier { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern AnimationCurve widthCurve { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public Color startColor { get { Color c; get_startColor_ByRef(out c); return c; } set { set_startColor_ByRef(ref value); } }
        public Color endColor { get { Color c; get_endColor_ByRef(out c); return c; } set { set_endColor_ByRef(ref value); } }
        public extern Gradient colorGradient { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int numCornerVertices { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int numCapVertices { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int textureMode { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] extern void get_startColor_ByRef(out Color value);
        [IC(MethodImplOptions.InternalCall)] extern void set_startColor_ByRef(ref Color value);
        [IC(MethodImplOptions.InternalCall)] extern void get_endColor_ByRef(out Color value);
        [IC(MethodImplOptions.InternalCall)] extern void set_endColor_ByRef(ref Color value);
        // Seconds a recorded point lives.
        public extern float time { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float minVertexDistance { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool autodestruct { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        // Forgets every recorded point.
        [IC(MethodImplOptions.InternalCall)] public extern void Clear();
    }
}
