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
}
