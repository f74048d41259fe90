// The immediate-mode GUI to scripts: input events, the current display's GUI
// state and controls, windows, the clip stack, control styles and their
// states, and the skin services. Event, style and style-state objects hold
// the address of their native record in their first field; controls and the
// style drawing calls take a style by that address.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using IC = System.Runtime.CompilerServices.MethodImplAttribute;

namespace GannetCore
{
    // What a control shows; the player reads these three fields in order.
    [StructLayout(LayoutKind.Sequential)]
    public class GuiContent
    {
        public string text;
        public Texture image;
        public string tooltip;

        public GuiContent() { }
        public GuiContent(string text) { this.text = text; }
        public GuiContent(string text, Texture image, string tooltip)
        {
            this.text = text;
            this.image = image;
            this.tooltip = tooltip;
        }
    }

    [StructLayout(LayoutKind.Sequential)]
    public sealed class GuiEvent
    {
        internal IntPtr m_Ptr;

        public GuiEvent() { Internal_Create(0); }
        public GuiEvent(int displayIndex) { Internal_Create(displayIndex); }
        public GuiEvent(GuiEvent other) { Internal_Copy(other); }
        ~GuiEvent() { if (m_Ptr != IntPtr.Zero) Internal_Destroy(); }

        [IC(MethodImplOptions.InternalCall)] extern void Internal_Create(int displayIndex);
        [IC(MethodImplOptions.InternalCall)] extern void Internal_Destroy();
        [IC(MethodImplOptions.InternalCall)] extern void Internal_Copy(GuiEvent other);
        [IC(MethodImplOptions.InternalCall)] static extern void MakeCurrent(IntPtr record);
        // The event the GUI of its display handles next.
        public void MakeCurrent() { MakeCurrent(m_Ptr); }
        [IC(MethodImplOptions.InternalCall)] public static extern int QueuedCount();
        // The oldest queued event, copied into this one; false when none is queued.
        [IC(MethodImplOptions.InternalCall)] public extern bool PopQueued();

        public extern int rawType { [IC(MethodImplOptions.InternalCall)] get; }
        public extern int type { [IC(MethodImplOptions.InternalCall)] get; }
        [IC(MethodImplOptions.InternalCall)] public extern int GetTypeForControl(int controlId);
        public Vector2 mousePosition
        {
            get { Vector2 v; get_mousePosition_ByRef(out v); return v; }
            set { set_mousePosition_ByRef(ref value); }
        }
        public Vector2 delta
        {
            get { Vector2 v; get_delta_ByRef(out v); return v; }
            set { set_delta_ByRef(ref value); }
        }
        [IC(MethodImplOptions.InternalCall)] extern void get_mousePosition_ByRef(out Vector2 value);
        [IC(MethodImplOptions.InternalCall)] extern void set_mousePosition_ByRef(ref Vector2 value);
        [IC(MethodImplOptions.InternalCall)] extern void get_delta_ByRef(out Vector2 value);
        [IC(MethodImplOptions.InternalCall)] extern void set_delta_ByRef(ref Vector2 value);
        public extern int modifiers { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float pressure { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int clickCount { [IC(MethodImplOptions.InternalCall)] get; }
        public extern int keyCode { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int character { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int displayIndex { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern string commandName { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] public extern void Use();
    }

    // The current display's GUI state, its controls and its windows.
    public static class GuiNative
    {
        public delegate void WindowFunction(int id);

        public static Color color
        {
            get { Color c; get_color_ByRef(out c); return c; }
            set { set_color_ByRef(ref value); }
        }
        public static Color backgroundColor
        {
            get { Color c; get_backgroundColor_ByRef(out c); return c; }
            set { set_backgroundColor_ByRef(ref value); }
        }
        public static Color contentColor
        {
            get { Color c; get_contentColor_ByRef(out c); return c; }
            set { set_contentColor_ByRef(ref value); }
        }
        [IC(MethodImplOptions.InternalCall)] static extern void get_color_ByRef(out Color value);
        [IC(MethodImplOptions.InternalCall)] static extern void set_color_ByRef(ref Color value);
        [IC(MethodImplOptions.InternalCall)] static extern void get_backgroundColor_ByRef(out Color value);
        [IC(MethodImplOptions.InternalCall)] static extern void set_backgroundColor_ByRef(ref Color value);
        [IC(MethodImplOptions.InternalCall)] static extern void get_contentColor_ByRef(out Color value);
        [IC(MethodImplOptions.InternalCall)] static extern void set_contentColor_ByRef(ref Color value);
        public static extern bool changed { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern bool enabled { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern int depth { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern string tooltip { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern string mouseTooltip { [IC(MethodImplOptions.InternalCall)] get; }
        [IC(MethodImplOptions.InternalCall)] public static extern void Internal_SetMouseTooltip(GuiEvent current, string text);
        [IC(MethodImplOptions.InternalCall)] public static extern void SetNextControlName(string name);
        [IC(MethodImplOptions.InternalCall)] public static extern string FocusedControlName();
        [IC(MethodImplOptions.InternalCall)] public static extern void FocusNamedControl(string name);
        [IC(MethodImplOptions.InternalCall)] public static extern int ControlId(int hint, int focusType);
        public static int ControlId(int hint, int focusType, Rect rect) { return ControlIdInRect_ByRef(hint, focusType, ref rect); }
        [IC(MethodImplOptions.InternalCall)] static extern int ControlIdInRect_ByRef(int hint, int focusType, ref Rect rect);
        [IC(MethodImplOptions.InternalCall)] public static extern int NextSharedId();
        public static extern int hotControl { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] public static extern void ClearHotControl();
        [IC(MethodImplOptions.InternalCall)] public static extern bool IsHotControl(int id);
        public static extern int keyboardControl { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern bool mouseUsed { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern int nesting { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern float pixelsPerPoint { [IC(MethodImplOptions.InternalCall)] get; }
        [IC(MethodImplOptions.InternalCall)] public static extern bool HasModalWindow();
        [IC(MethodImplOptions.InternalCall)] public static extern void SetDisplayFlag(bool on);
        [IC(MethodImplOptions.InternalCall)] public static extern float LastInteractionTime();
        public static extern bool keyboardCapture { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }

        public static void Label(Rect rect, GuiContent content, GuiStyle style) { Label_ByRef(ref rect, content, style.m_Ptr); }
        public static bool Button(Rect rect, GuiContent content, GuiStyle style) { return Button_ByRef(ref rect, content, style.m_Ptr); }
        public static bool Toggle(Rect rect, int id, bool value, GuiContent content, GuiStyle style)
        {
            return Toggle_ByRef(ref rect, id, value, content, style.m_Ptr);
        }
        [IC(MethodImplOptions.InternalCall)] static extern void Label_ByRef(ref Rect rect, GuiContent content, IntPtr style);
        [IC(MethodImplOptions.InternalCall)] static extern bool Button_ByRef(ref Rect rect, GuiContent content, IntPtr style);
        [IC(MethodImplOptions.InternalCall)] static extern bool Toggle_ByRef(ref Rect rect, int id, bool value, GuiContent content, IntPtr style);

        public static Rect DeclareWindow(int id, Rect rect, WindowFunction function, GuiContent content, GuiStyle style,
                                         GuiSkin skin, bool forceRect)
        {
            Rect placed;
            DeclareWindow_ByRef(id, ref rect, function, content, style, skin, forceRect, out placed);
            return placed;
        }
        public static Rect DeclareModalWindow(int id, Rect rect, WindowFunction function, GuiContent content,
                                              GuiStyle style, GuiSkin skin)
        {
            Rect placed;
            DeclareModalWindow_ByRef(id, ref rect, function, content, style, skin, out placed);
            return placed;
        }
        [IC(MethodImplOptions.InternalCall)]
        static extern void DeclareWindow_ByRef(int id, ref Rect rect, WindowFunction function, GuiContent content,
                                                  GuiStyle style, GuiSkin skin, bool forceRect, out Rect placed);
        [IC(MethodImplOptions.InternalCall)]
        static extern void DeclareModalWindow_ByRef(int id, ref Rect rect, WindowFunction function, GuiContent content,
                                                       GuiStyle style, GuiSkin skin, out Rect placed);
        public static void DragWindow(Rect rect) { DragWindow_ByRef(ref rect); }
        [IC(MethodImplOptions.InternalCall)] static extern void DragWindow_ByRef(ref Rect rect);
        [IC(MethodImplOptions.InternalCall)] public static extern void BringWindowToFront(int id);
        [IC(MethodImplOptions.InternalCall)] public static extern void BringWindowToBack(int id);
        [IC(MethodImplOptions.InternalCall)] public static extern void FocusWindow(int id);
        [IC(MethodImplOptions.InternalCall)] public static extern void UnfocusWindows();
        [IC(MethodImplOptions.InternalCall)] public static extern void BeginWindows();
        [IC(MethodImplOptions.InternalCall)] public static extern void EndWindows();
        public static Rect WindowRect(int id) { Rect r; WindowRect_ByRef(id, out r); return r; }
        public static void MoveWindow(int id, Rect rect) { MoveWindow_ByRef(id, ref rect); }
        public static Rect WindowsBounds() { Rect r; WindowsBounds_ByRef(out r); return r; }
        [IC(MethodImplOptions.InternalCall)] static extern void WindowRect_ByRef(int id, out Rect rect);
        [IC(MethodImplOptions.InternalCall)] static extern void MoveWindow_ByRef(int id, ref Rect rect);
        [IC(MethodImplOptions.InternalCall)] static extern void WindowsBounds_ByRef(out Rect rect);

        [IC(MethodImplOptions.InternalCall)] public static extern GuiSkin DefaultSkin();
        [IC(MethodImplOptions.InternalCall)] public static extern GuiSkin BuiltinSkin(int index);
        [IC(MethodImplOptions.InternalCall)] public static extern void SetSkinFont(Font font);
        [IC(MethodImplOptions.InternalCall)] public static extern Texture2D MakeClipTexture();
        public static extern Material textureMaterial { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern Material clipMaterial { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern string clipboardText { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        // How often a second the text caret flashes, after the desktop's setting.
        public static extern float systemIntervalRate { [IC(MethodImplOptions.InternalCall)] get; }
    }

    // The clip stack and the GUI matrix of the current display.
    public static class GuiClip
    {
        public static void Push(Rect rect, Vector2 scroll, Vector2 renderOffset, bool scaleCompensated)
        {
            Push_ByRef(ref rect, ref scroll, ref renderOffset, scaleCompensated);
        }
        [IC(MethodImplOptions.InternalCall)] static extern void Push_ByRef(ref Rect rect, ref Vector2 scroll, ref Vector2 renderOffset, bool scaleCompensated);
        [IC(MethodImplOptions.InternalCall)] public static extern void Pop();
        [IC(MethodImplOptions.InternalCall)] public static extern void Reapply();
        public static Rect TopRect() { Rect r; TopRect_ByRef(out r); return r; }
        public static Rect VisibleAbsoluteRect() { Rect r; VisibleAbsoluteRect_ByRef(out r); return r; }
        public static Rect visibleRect { get { Rect r; get_visibleRect_ByRef(out r); return r; } }
        public static extern bool mouseInside { [IC(MethodImplOptions.InternalCall)] get; }
        public static Vector2 AbsoluteMousePosition() { Vector2 v; AbsoluteMousePosition_ByRef(out v); return v; }
        public static Vector2 Unclip(Vector2 point) { UnclipPoint_ByRef(ref point); return point; }
        public static Vector2 Clip(Vector2 point) { ClipPoint_ByRef(ref point); return point; }
        public static Rect Unclip(Rect rect) { UnclipRect_ByRef(ref rect); return rect; }
        public static Rect Clip(Rect rect) { ClipRect_ByRef(ref rect); return rect; }
        public static Matrix4x4 matrix
        {
            get { Matrix4x4 m; get_matrix_ByRef(out m); return m; }
            set { set_matrix_ByRef(ref value); }
        }
        [IC(MethodImplOptions.InternalCall)] static extern void TopRect_ByRef(out Rect rect);
        [IC(MethodImplOptions.InternalCall)] static extern void VisibleAbsoluteRect_ByRef(out Rect rect);
        [IC(MethodImplOptions.InternalCall)] static extern void get_visibleRect_ByRef(out Rect rect);
        [IC(MethodImplOptions.InternalCall)] static extern void AbsoluteMousePosition_ByRef(out Vector2 point);
        [IC(MethodImplOptions.InternalCall)] static extern void UnclipPoint_ByRef(ref Vector2 point);
        [IC(MethodImplOptions.InternalCall)] static extern void ClipPoint_ByRef(ref Vector2 point);
        [IC(MethodImplOptions.InternalCall)] static extern void UnclipRect_ByRef(ref Rect rect);
        [IC(MethodImplOptions.InternalCall)] static extern void ClipRect_ByRef(ref Rect rect);
        [IC(MethodImplOptions.InternalCall)] static extern void get_matrix_ByRef(out Matrix4x4 matrix);
        [IC(MethodImplOptions.InternalCall)] static extern void set_matrix_ByRef(ref Matrix4x4 matrix);
    }

    // One look of a style (normal, hover, active, focused and their "on" forms).
    [StructLayout(LayoutKind.Sequential)]
    public sealed class GuiStyleState
    {
        internal IntPtr m_Ptr;
        // A state read from a style stays the style's: only made ones free their record.
        readonly bool m_Owned;

        public GuiStyleState() { m_Owned = true; Internal_Create(); }
        internal GuiStyleState(IntPtr record) { m_Ptr = record; }
        ~GuiStyleState() { if (m_Owned && m_Ptr != IntPtr.Zero) Internal_Destroy(); }

        [IC(MethodImplOptions.InternalCall)] extern void Internal_Create();
        [IC(MethodImplOptions.InternalCall)] extern void Internal_Destroy();
        public extern Texture2D background { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] public extern Texture2D BackgroundPlain();
        public Color textColor
        {
            get { Color c; get_textColor_ByRef(out c); return c; }
            set { set_textColor_ByRef(ref value); }
        }
        [IC(MethodImplOptions.InternalCall)] extern void get_textColor_ByRef(out Color value);
        [IC(MethodImplOptions.InternalCall)] extern void set_textColor_ByRef(ref Color value);
    }

    [StructLayout(LayoutKind.Sequential)]
    public sealed class GuiStyle
    {
        internal IntPtr m_Ptr;

        // The drawing records, in the player's layout (40 and 88 bytes).
        [StructLayout(LayoutKind.Sequential)]
        internal struct DrawArgs
        {
            public IntPtr style;
            public Rect rect;
            public int hover, active, on, keyboard;
        }
        [StructLayout(LayoutKind.Sequential)]
        internal struct DrawWithTextStateArgs
        {
            public IntPtr style;
            public Rect rect;
            public int firstIndex, lastIndex;
            public Color cursorColor, selectionColor;
            public int hover, active, on, keyboard, underline;
        }

        public GuiStyle() { Internal_Create(); }
        public GuiStyle(GuiStyle other) { Internal_Copy(other); }
        ~GuiStyle() { if (m_Ptr != IntPtr.Zero) Internal_Destroy(); }

        [IC(MethodImplOptions.InternalCall)] extern void Internal_Create();
        [IC(MethodImplOptions.InternalCall)] extern void Internal_Destroy();
        [IC(MethodImplOptions.InternalCall)] extern void Internal_Copy(GuiStyle other);
        // Run after a stored style was read into this one's record. The style
        // keeps nothing beside its record (states and offsets are read
        // through it each time), so there is nothing to bring up to date.
        void OnStyleRead() { }

        public extern string name { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        // States by index: normal, hover, active, focused, then their "on" forms.
        public GuiStyleState GetState(int index) { IntPtr p; StateAddress(index, out p); return new GuiStyleState(p); }
        public void SetState(int index, GuiStyleState state) { SetState(index, state.m_Ptr); }
        [IC(MethodImplOptions.InternalCall)] extern void StateAddress(int index, out IntPtr state);
        [IC(MethodImplOptions.InternalCall)] extern void SetState(int index, IntPtr state);
        // Offsets by index: border, margin, padding, overflow (left, right, top, bottom).
        public RectOffsets GetOffsets(int index)
        {
            IntPtr p;
            OffsetsAddress(index, out p);
            return (RectOffsets)Marshal.PtrToStructure(p, typeof(RectOffsets));
        }
        public void SetOffsets(int index, RectOffsets offsets)
        {
            IntPtr p = Marshal.AllocHGlobal(Marshal.SizeOf(typeof(RectOffsets)));
            try
            {
                Marshal.StructureToPtr(offsets, p, false);
                SetOffsets(index, p);
            }
            finally
            {
                Marshal.FreeHGlobal(p);
            }
        }
        [IC(MethodImplOptions.InternalCall)] extern void OffsetsAddress(int index, out IntPtr offsets);
        [IC(MethodImplOptions.InternalCall)] extern void SetOffsets(int index, IntPtr offsets);

        public extern int imagePosition { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int alignment { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool wordWrap { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool richText { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int clipping { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public Vector2 contentOffset
        {
            get { Vector2 v; get_contentOffset_ByRef(out v); return v; }
            set { set_contentOffset_ByRef(ref value); }
        }
        public Vector2 clipOffset
        {
            get { Vector2 v; get_clipOffset_ByRef(out v); return v; }
            set { set_clipOffset_ByRef(ref value); }
        }
        [IC(MethodImplOptions.InternalCall)] extern void get_contentOffset_ByRef(out Vector2 value);
        [IC(MethodImplOptions.InternalCall)] extern void set_contentOffset_ByRef(ref Vector2 value);
        [IC(MethodImplOptions.InternalCall)] extern void get_clipOffset_ByRef(out Vector2 value);
        [IC(MethodImplOptions.InternalCall)] extern void set_clipOffset_ByRef(ref Vector2 value);
        public extern float fixedWidth { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float fixedHeight { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool stretchWidth { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool stretchHeight { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int fontSize { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int fontStyle { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern Font font { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] public extern Font FontPlain();

        public float lineHeight { get { return LineHeight(m_Ptr); } }
        [IC(MethodImplOptions.InternalCall)] static extern float LineHeight(IntPtr style);

        public void Draw(Rect rect, GuiContent content, bool hover, bool active, bool on, bool keyboard)
        {
            var args = new DrawArgs { style = m_Ptr, rect = rect, hover = hover ? 1 : 0, active = active ? 1 : 0,
                                      on = on ? 1 : 0, keyboard = keyboard ? 1 : 0 };
            Draw(content, ref args);
        }
        public void Draw(Rect rect, GuiContent content, int controlId, bool on)
        {
            DrawControl_ByRef(m_Ptr, ref rect, content, controlId, on);
        }
        // The second content slot: a draw whose content must not overwrite the first's.
        public void DrawAgain(Rect rect, GuiContent content, int controlId, bool on)
        {
            DrawControlAgain_ByRef(m_Ptr, ref rect, content, controlId, on);
        }
        public void DrawWithTextSelection(Rect rect, GuiContent content, int firstIndex, int lastIndex,
                                          Color cursorColor, Color selectionColor, bool hover, bool active, bool on,
                                          bool keyboard, bool underline)
        {
            var args = new DrawWithTextStateArgs {
                style = m_Ptr, rect = rect, firstIndex = firstIndex, lastIndex = lastIndex, cursorColor = cursorColor,
                selectionColor = selectionColor, hover = hover ? 1 : 0, active = active ? 1 : 0, on = on ? 1 : 0,
                keyboard = keyboard ? 1 : 0, underline = underline ? 1 : 0 };
            DrawWithTextState(content, ref args);
        }
        public void DrawCursor(Rect rect, GuiContent content, int index, Color color)
        {
            DrawCursor_ByRef(m_Ptr, ref rect, content, index, ref color);
        }
        public Vector2 GetCursorPixelPosition(Rect rect, GuiContent content, int index)
        {
            Vector2 v;
            CursorPixelPosition_ByRef(m_Ptr, ref rect, content, index, out v);
            return v;
        }
        public int GetCursorStringIndex(Rect rect, GuiContent content, Vector2 point)
        {
            return CursorStringIndex_ByRef(m_Ptr, ref rect, content, ref point);
        }
        public Vector2 CalcSize(GuiContent content) { Vector2 v; CalcSize_ByRef(m_Ptr, content, out v); return v; }
        public Vector2 CalcSizeWithin(GuiContent content, Vector2 maximum)
        {
            Vector2 v;
            CalcSizeWithin_ByRef(m_Ptr, content, ref maximum, out v);
            return v;
        }
        public float CalcHeight(GuiContent content, float width) { return CalcHeight(m_Ptr, content, width); }
        public void CalcMinMaxWidth(GuiContent content, out float minWidth, out float maxWidth)
        {
            CalcMinMaxWidth(m_Ptr, content, out minWidth, out maxWidth);
        }
        public int GetNumCharactersThatFitWithinWidth(string text, float width) { return CharactersInWidth(m_Ptr, text, width); }

        [IC(MethodImplOptions.InternalCall)] static extern void Draw(GuiContent content, ref DrawArgs args);
        [IC(MethodImplOptions.InternalCall)] static extern void DrawWithTextState(GuiContent content, ref DrawWithTextStateArgs args);
        [IC(MethodImplOptions.InternalCall)] static extern void DrawControl_ByRef(IntPtr style, ref Rect rect, GuiContent content, int id, bool on);
        [IC(MethodImplOptions.InternalCall)] static extern void DrawControlAgain_ByRef(IntPtr style, ref Rect rect, GuiContent content, int id, bool on);
        [IC(MethodImplOptions.InternalCall)] static extern void DrawCursor_ByRef(IntPtr style, ref Rect rect, GuiContent content, int index, ref Color color);
        [IC(MethodImplOptions.InternalCall)] static extern void CursorPixelPosition_ByRef(IntPtr style, ref Rect rect, GuiContent content, int index, out Vector2 position);
        [IC(MethodImplOptions.InternalCall)] static extern int CursorStringIndex_ByRef(IntPtr style, ref Rect rect, GuiContent content, ref Vector2 point);
        [IC(MethodImplOptions.InternalCall)] static extern void CalcSize_ByRef(IntPtr style, GuiContent content, out Vector2 size);
        [IC(MethodImplOptions.InternalCall)] static extern void CalcSizeWithin_ByRef(IntPtr style, GuiContent content, ref Vector2 maximum, out Vector2 size);
        [IC(MethodImplOptions.InternalCall)] static extern float CalcHeight(IntPtr style, GuiContent content, float width);
        [IC(MethodImplOptions.InternalCall)] static extern void CalcMinMaxWidth(IntPtr style, GuiContent content, out float minWidth, out float maxWidth);
        [IC(MethodImplOptions.InternalCall)] static extern int CharactersInWidth(IntPtr style, string text, float width);
    }

    // Four edge widths of a style: left, right, top, bottom.
    [StructLayout(LayoutKind.Sequential)]
    public struct RectOffsets
    {
        public int left, right, top, bottom;
    }
}
