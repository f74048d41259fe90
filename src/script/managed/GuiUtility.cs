// The script side of the immediate-mode GUI's calls: the player names these
// methods when it dispatches an event (the display it is for, the start and end
// of each behaviour's GUI call, a window's function, the exception filter and
// the display-mask query), and the automatic layout that GUI calls with layout
// use to place their controls.
using System;
using System.Collections.Generic;
using System.Reflection;

namespace GannetCore
{
    // Thrown by GUI code that wants to leave the current GUI call at once; the
    // player does not log it.
    public sealed class ExitGuiException : Exception { }

    public static class GuiUtility
    {
        const int kDisplayCount = 8;
        static int s_CurrentDisplay;
        // One event per display, lent to the display's GUI state: each dispatch
        // copies its event into it. They live as long as the domain.
        static readonly GuiEvent[] s_Events = new GuiEvent[kDisplayCount];

        // The display whose event is being dispatched.
        public static int currentDisplay { get { return s_CurrentDisplay; } }
        // The event being dispatched, null outside dispatch before the first one.
        public static GuiEvent currentEvent
        {
            get { return s_CurrentDisplay >= 0 && s_CurrentDisplay < kDisplayCount ? s_Events[s_CurrentDisplay] : null; }
        }
        // The skin of the GUI call in progress (the built-in one unless a window names another).
        public static GuiSkin currentSkin;
        // The instance whose GUI method is running, 0 for none.
        public static int currentInstance { get; private set; }

        public static void SetCurrentDisplay(int display)
        {
            s_CurrentDisplay = display;
            if (display < 0 || display >= kDisplayCount)
                return;
            if (s_Events[display] == null)
            {
                var e = new GuiEvent(display);
                e.MakeCurrent();
                s_Events[display] = e;
            }
        }

        // The skin whose styles and font the GUI draws with from now on.
        static void UseSkin(GuiSkin skin)
        {
            currentSkin = skin;
            GuiNative.SetSkinFont(skin != null ? skin.font : null);
        }

        public static void BeginGuiCall(int mode, int instanceId, int withLayout)
        {
            currentInstance = instanceId;
            UseSkin(GuiNative.DefaultSkin());
            if (withLayout != 0)
                GuiLayoutUtility.Begin(instanceId);
        }

        public static void EndGuiCall(int withLayout)
        {
            if (withLayout != 0)
                GuiLayoutUtility.End();
            currentInstance = 0;
        }

        // Runs a window's function with the window's skin, inside a layout
        // group of the window's size.
        public static void CallWindowFunction(GuiNative.WindowFunction function, int id, GuiSkin skin, int forceRect,
                                              float width, float height, GuiStyle style)
        {
            GuiSkin before = currentSkin;
            UseSkin(skin != null ? skin : GuiNative.DefaultSkin());
            GuiLayoutUtility.BeginWindow(id, style, width, height, forceRect != 0);
            try
            {
                if (function != null)
                    function(id);
            }
            finally
            {
                GuiLayoutUtility.EndWindow();
                UseSkin(before);
            }
        }

        public static bool IsExitGuiException(Exception exception)
        {
            for (Exception e = exception; e != null; e = e.InnerException)
                if (e is ExitGuiException)
                    return true;
            return false;
        }

        // A behaviour class's displays: the integer static field or property of
        // that name, on the class or a base; -1 when it has none.
        public static int GetTargetDisplayMask(Type type, string member)
        {
            const BindingFlags flags = BindingFlags.Static | BindingFlags.Public | BindingFlags.NonPublic |
                                       BindingFlags.FlattenHierarchy;
            for (Type t = type; t != null; t = t.BaseType)
            {
                FieldInfo field = t.GetField(member, flags);
                if (field != null && field.FieldType == typeof(int))
                    return (int)field.GetValue(null);
                PropertyInfo property = t.GetProperty(member, flags);
                if (property != null && property.PropertyType == typeof(int) && property.GetGetMethod(true) != null)
                    return (int)property.GetValue(null, null);
            }
            return -1;
        }

        // Raised after an event in which a GUI call used the mouse.
        public static event Action mouseUsed;
        public static void CallMouseUsed()
        {
            Action handler = mouseUsed;
            if (handler != null)
                handler();
        }
    }

    // Automatic layout: in the layout event, controls ask for rects by their
    // measured size and groups stack them; the groups are then placed, and in
    // every later event of the frame the same requests get the placed rects
    // back in the same order.
    public static class GuiLayoutUtility
    {
        const int kLayoutEvent = 8;
        const float kSpacing = 2;

        class Node
        {
            public Rect rect;
            public float width, height;
            public bool stretchWidth;
            public RectOffsets margin;
        }
        sealed class Group : Node
        {
            public bool vertical = true;
            public readonly List<Node> items = new List<Node>();
            public int cursor;
            // The layout event that made it.
            public int serial;
        }
        sealed class Frame
        {
            public Group root;
            public readonly Stack<Group> open = new Stack<Group>();
        }

        static readonly Dictionary<int, Group> s_Behaviours = new Dictionary<int, Group>();
        static readonly Dictionary<int, Group> s_Windows = new Dictionary<int, Group>();
        // The behaviour call and any window calls inside it, innermost last.
        static readonly Stack<Frame> s_Frames = new Stack<Frame>();

        static bool IsLayout()
        {
            GuiEvent e = GuiUtility.currentEvent;
            return e != null && e.rawType == kLayoutEvent;
        }

        // Layouts of behaviours and windows that no layout event has made for
        // this many layout events are dropped (their owners are gone).
        const int kStaleLayouts = 256;
        static int s_Serial;

        static void DropStale(Dictionary<int, Group> table)
        {
            if (table.Count <= kStaleLayouts)
                return;
            var stale = new List<int>();
            foreach (KeyValuePair<int, Group> entry in table)
                if (s_Serial - entry.Value.serial > kStaleLayouts)
                    stale.Add(entry.Key);
            foreach (int key in stale)
                table.Remove(key);
        }

        static Group Root(Dictionary<int, Group> table, int key)
        {
            Group root;
            if (IsLayout() || !table.TryGetValue(key, out root))
            {
                DropStale(table);
                root = new Group { serial = ++s_Serial };
                table[key] = root;
            }
            else
            {
                Rewind(root);
            }
            return root;
        }

        static void Rewind(Group group)
        {
            group.cursor = 0;
            foreach (Node item in group.items)
            {
                var child = item as Group;
                if (child != null)
                    Rewind(child);
            }
        }

        static void Open(Group root)
        {
            var frame = new Frame { root = root };
            frame.open.Push(root);
            s_Frames.Push(frame);
        }

        static Group Current()
        {
            if (s_Frames.Count == 0)
                throw new InvalidOperationException("GUI layout is used outside a GUI call with layout");
            return s_Frames.Peek().open.Peek();
        }

        internal static void Begin(int instanceId) { Open(Root(s_Behaviours, instanceId)); }

        internal static void End()
        {
            if (s_Frames.Count == 0)
                return;
            Frame frame = s_Frames.Pop();
            if (IsLayout())
            {
                Measure(frame.root);
                Place(frame.root, new Rect { width = frame.root.width, height = frame.root.height });
            }
        }

        internal static void BeginWindow(int id, GuiStyle style, float width, float height, bool forceRect)
        {
            Group root = Root(s_Windows, id);
            if (style != null)
                root.margin = style.GetOffsets(2);
            root.width = width;
            root.height = height;
            Open(root);
        }

        internal static void EndWindow()
        {
            if (s_Frames.Count == 0)
                return;
            Frame frame = s_Frames.Pop();
            if (!IsLayout())
                return;
            Group root = frame.root;
            float width = root.width, height = root.height;
            RectOffsets padding = root.margin;
            Measure(root);
            Place(root, new Rect { x = padding.left, y = padding.top, width = width - padding.left - padding.right,
                                   height = height - padding.top - padding.bottom });
        }

        // A rect for a control that shows content in the style's size.
        public static Rect GetRect(GuiContent content, GuiStyle style)
        {
            Group group = Current();
            if (IsLayout())
            {
                Vector2 size = style.CalcSize(content);
                group.items.Add(new Node { width = size.x, height = size.y, stretchWidth = style.stretchWidth,
                                           margin = style.GetOffsets(1) });
                return new Rect { width = 1, height = 1 };
            }
            return Next(group, false).rect;
        }

        public static void BeginVertical() { BeginGroup(true); }
        public static void BeginHorizontal() { BeginGroup(false); }
        public static void EndVertical() { EndGroup(); }
        public static void EndHorizontal() { EndGroup(); }

        static void BeginGroup(bool vertical)
        {
            Group parent = Current();
            Group group;
            if (IsLayout())
            {
                group = new Group { vertical = vertical, stretchWidth = true };
                parent.items.Add(group);
            }
            else
            {
                group = (Group)Next(parent, true);
            }
            s_Frames.Peek().open.Push(group);
        }

        static void EndGroup()
        {
            Stack<Group> open = s_Frames.Count > 0 ? s_Frames.Peek().open : null;
            if (open == null || open.Count < 2)
                throw new InvalidOperationException("GUI layout group ended without its begin");
            open.Pop();
        }

        static Node Next(Group group, bool wantGroup)
        {
            if (group.cursor >= group.items.Count || (group.items[group.cursor] is Group) != wantGroup)
                throw new ArgumentException("GUI layout differs from the layout event's: controls must be the same in every event");
            return group.items[group.cursor++];
        }

        static void Measure(Group group)
        {
            float main = 0, cross = 0;
            for (int i = 0; i < group.items.Count; ++i)
            {
                Node item = group.items[i];
                var child = item as Group;
                if (child != null)
                    Measure(child);
                float w = item.width + item.margin.left + item.margin.right;
                float h = item.height + item.margin.top + item.margin.bottom;
                float along = group.vertical ? h : w;
                main += along + (i > 0 ? kSpacing : 0);
                cross = Math.Max(cross, group.vertical ? w : h);
            }
            group.width = group.vertical ? cross : main;
            group.height = group.vertical ? main : cross;
        }

        static void Place(Group group, Rect area)
        {
            group.rect = area;
            float at = group.vertical ? area.y : area.x;
            foreach (Node item in group.items)
            {
                RectOffsets m = item.margin;
                Rect r;
                if (group.vertical)
                {
                    float w = item.stretchWidth ? area.width - m.left - m.right : item.width;
                    r = new Rect { x = area.x + m.left, y = at + m.top, width = w, height = item.height };
                    at = r.y + r.height + m.bottom + kSpacing;
                }
                else
                {
                    r = new Rect { x = at + m.left, y = area.y + m.top, width = item.width, height = item.height };
                    at = r.x + r.width + m.right + kSpacing;
                }
                var child = item as Group;
                if (child != null)
                    Place(child, r);
                else
                    item.rect = r;
            }
        }
    }
}
