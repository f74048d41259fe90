// Margins applied to rectangles, and the screen elements drawn over a
// camera's picture: hit tests, screen rectangles, the textured element's
// texture, inset, colour and border, and the layer that finds an element.
using System;
using System.Runtime.CompilerServices;

namespace GannetCore
{
    public partial class RectOffset
    {
        public RectOffset() { Init(); }
        public RectOffset(int left, int right, int top, int bottom)
        {
            Init();
            this.left = left;
            this.right = right;
            this.top = top;
            this.bottom = bottom;
        }
        ~RectOffset() { Cleanup(); }

        public extern int left { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int right { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int top { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int bottom { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int horizontal { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern int vertical { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public Rect Add(Rect rect) { Rect r; Add_ByRef(ref rect, out r); return r; }
        public Rect Remove(Rect rect) { Rect r; Remove_ByRef(ref rect, out r); return r; }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void Init();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Cleanup();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Add_ByRef(ref Rect rect, out Rect ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Remove_ByRef(ref Rect rect, out Rect ret);
    }

    public class ScreenElement : Behaviour
    {
        public bool HitTest(Vector2 screenPosition, Camera camera) { return HitTest_ByRef(ref screenPosition, camera); }
        public bool HitTest(Vector2 screenPosition) { return HitTest_ByRef(ref screenPosition, null); }
        public Rect GetScreenRect(Camera camera) { Rect r; GetScreenRect_ByRef(camera, out r); return r; }
        public Rect GetScreenRect() { return GetScreenRect(null); }

        [MethodImpl(MethodImplOptions.InternalCall)] extern bool HitTest_ByRef(ref Vector2 screenPosition, Camera camera);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetScreenRect_ByRef(Camera camera, out Rect ret);
    }

    public sealed class ScreenTexture : ScreenElement
    {
        public Rect pixelInset
        {
            get { Rect r; get_pixelInset_ByRef(out r); return r; }
            set { set_pixelInset_ByRef(ref value); }
        }
        public extern Texture texture { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public Color color
        {
            get { Color c; get_color_ByRef(out c); return c; }
            set { set_color_ByRef(ref value); }
        }
        public extern RectOffset border { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_pixelInset_ByRef(out Rect ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_pixelInset_ByRef(ref Rect value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_color_ByRef(out Color ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_color_ByRef(ref Color value);
    }

    public sealed class ScreenElementLayer : Behaviour
    {
        public ScreenElement HitTest(Vector3 screenPosition)
        {
            Vector2 p; p.x = screenPosition.x; p.y = screenPosition.y;
            return HitTest_ByRef(ref p);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] extern ScreenElement HitTest_ByRef(ref Vector2 screenPosition);
    }
}
