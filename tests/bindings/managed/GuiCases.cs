// A script over the immediate-mode GUI bindings on Mono: it makes and copies
// events and styles, reads and writes the current display's GUI state, pushes
// a clip rectangle and edits a style's states and offsets, reporting what it
// saw line by line.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.Reflection;
using System.Runtime.InteropServices;
using GannetCore;

namespace GannetTests
{
    public static class GuiScenario
    {
        public static string Layout(object unused)
        {
            Type draw = typeof(GuiStyle).GetNestedType("DrawArgs", BindingFlags.NonPublic);
            Type text = typeof(GuiStyle).GetNestedType("DrawWithTextStateArgs", BindingFlags.NonPublic);
            return "draw=" + Marshal.SizeOf(draw) + "," + Marshal.OffsetOf(draw, "keyboard") + "\ntext=" +
                   Marshal.SizeOf(text) + "," + Marshal.OffsetOf(text, "selectionColor") + "," +
                   Marshal.OffsetOf(text, "underline") + "\noffsets=" + Marshal.SizeOf(typeof(RectOffsets));
        }

        static void Events(List<string> lines)
        {
            var e = new GuiEvent(2);
            e.keyCode = 0x1234;
            e.mousePosition = new Vector2 { x = 3, y = 4 };
            e.commandName = "Copy";
            var copy = new GuiEvent(e);
            e.keyCode = 1;
            lines.Add("event=" + e.displayIndex + "," + ScenarioText.F(e.mousePosition.y) + "," + e.commandName);
            lines.Add("copy=" + copy.keyCode + "," + copy.displayIndex + "," + copy.commandName);
        }

        static void State(List<string> lines)
        {
            GuiNative.depth = 3;
            GuiNative.color = new Color { r = 0.5f, g = 1, b = 1, a = 1 };
            int first = GuiNative.NextSharedId();
            GuiNative.hotControl = 42;
            lines.Add("state=" + GuiNative.depth + "," + ScenarioText.F(GuiNative.color.r) + "," + (GuiNative.NextSharedId() - first) +
                      "," + GuiNative.IsHotControl(42));
            GuiNative.ClearHotControl();
            lines.Add("hot=" + GuiNative.hotControl);

            GuiClip.Push(new Rect { x = 10, y = 20, width = 100, height = 50 }, new Vector2(), new Vector2(), false);
            Vector2 outside = GuiClip.Unclip(new Vector2 { x = 1, y = 2 });
            lines.Add("clip=" + ScenarioText.F(GuiClip.TopRect().width) + "," + ScenarioText.F(outside.x) + "," + ScenarioText.F(outside.y));
            GuiClip.Pop();
        }

        static void Styles(List<string> lines)
        {
            var style = new GuiStyle();
            style.name = "box";
            style.fontSize = 14;
            style.wordWrap = true;
            style.GetState(1).textColor = new Color { r = 0.25f, a = 1 };
            style.SetOffsets(2, new RectOffsets { left = 1, right = 2, top = 3, bottom = 4 });
            var copy = new GuiStyle(style);
            style.name = "changed";
            RectOffsets padding = copy.GetOffsets(2);
            lines.Add("style=" + copy.name + "," + copy.fontSize + "," + copy.wordWrap + "," +
                      ScenarioText.F(copy.GetState(1).textColor.r));
            lines.Add("padding=" + padding.left + "," + padding.bottom);
            lines.Add("badOffsets=" + ScenarioText.Raised(() => style.GetOffsets(4)));
            lines.Add("badState=" + ScenarioText.Raised(() => style.GetState(8)));
        }

        public static string Run(object unused)
        {
            var lines = new List<string>();
            Events(lines);
            State(lines);
            Styles(lines);
            // The records of the events and styles made above go with their objects.
            GC.Collect();
            GC.WaitForPendingFinalizers();
            return string.Join("\n", lines);
        }
    }

    // The player's calls into the script side: the display it dispatches for,
    // a declared window's function with automatic layout, the exception filter
    // and the display-mask query.
    public static class GuiCallsScenario
    {
        static readonly List<string> s_Lines = new List<string>();
        static GuiStyle s_Style;
        static bool s_ExitEarly;

        static string R(Rect r)
        {
            return ScenarioText.F(r.x) + "," + ScenarioText.F(r.y) + "," + ScenarioText.F(r.width) + "," + ScenarioText.F(r.height);
        }

        static void Window(int id)
        {
            GuiEvent e = GuiUtility.currentEvent;
            var item = new GuiStyle();
            item.fixedWidth = 40;
            item.fixedHeight = 10;
            item.stretchWidth = false;
            Rect first = GuiLayoutUtility.GetRect(new GuiContent("a"), item);
            GuiLayoutUtility.BeginHorizontal();
            Rect second = GuiLayoutUtility.GetRect(new GuiContent("b"), item);
            Rect third = GuiLayoutUtility.GetRect(new GuiContent("c"), item);
            GuiLayoutUtility.EndHorizontal();
            s_Lines.Add("window" + id + "@" + GuiUtility.currentDisplay + ":" + e.rawType + ":" + R(first) + "|" + R(second) + "|" + R(third));
            if (s_ExitEarly)
                throw new ExitGuiException();
        }

        public static string Declare(object unused)
        {
            if (s_Style == null)
            {
                s_Style = new GuiStyle();
                s_Style.SetOffsets(2, new RectOffsets { left = 5, right = 5, top = 20, bottom = 5 });
            }
            Rect placed = GuiNative.DeclareWindow(7, new Rect { x = 20, y = 30, width = 200, height = 100 }, Window,
                                                  new GuiContent("Title"), s_Style, null, false);
            return R(placed);
        }

        public static string Report(object unused)
        {
            string text = string.Join("\n", s_Lines);
            s_Lines.Clear();
            return text;
        }

        public static string ExitEarly(object unused)
        {
            s_ExitEarly = true;
            return "";
        }

        public static string Filter(object unused)
        {
            return GuiUtility.IsExitGuiException(new ExitGuiException()) + "," +
                   GuiUtility.IsExitGuiException(new TargetInvocationException(new ExitGuiException())) + "," +
                   GuiUtility.IsExitGuiException(new InvalidOperationException());
        }
    }

    public class SecondDisplayPanel : ScriptBehaviour
    {
        public static int targetDisplays = 6;
    }
    public class PlainPanel : ScriptBehaviour { }

    // The built-in skin as the player loads it from its built-in resources.
    public static class GuiSkinScenario
    {
        static string Offsets(RectOffsets o) { return o.left + "," + o.right + "," + o.top + "," + o.bottom; }

        public static string Read(object unused)
        {
            GuiSkin skin = GuiNative.DefaultSkin();
            if (skin == null)
                return "no skin";
            var lines = new List<string>();
            lines.Add("styles=" + skin.styles.Length + ",font=" + (skin.font != null));
            GuiStyle button = skin.button;
            lines.Add("button=" + button.name + "," + button.alignment + "," + Offsets(button.GetOffsets(0)) + "|" +
                      Offsets(button.GetOffsets(2)) + "," + (button.GetState(0).background != null) + "," +
                      (button.GetState(1).background != button.GetState(0).background) + "," +
                      ScenarioText.F(button.GetState(0).textColor.r) + "," + button.richText + "," + button.stretchWidth);
            GuiStyle label = skin.label;
            lines.Add("label=" + (label.GetState(0).background == null) + "," + label.wordWrap);
            GuiStyle window = skin.window;
            lines.Add("window=" + Offsets(window.GetOffsets(2)) + "," + ScenarioText.F(window.contentOffset.y));
            lines.Add("missing=" + (skin.GetStyle("nothing") == null) + ",same=" + (skin.button == button));
            return string.Join("\n", lines);
        }
    }
}
