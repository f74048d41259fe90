// A script over the canvas bindings on Mono: it sets and reads a canvas, an
// element renderer and an element group, splits UI vertices into their
// attribute lists and assembles them back, and counts the will-render event
// the player raises before the canvases are drawn.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.Runtime.InteropServices;
using GannetCore;

namespace GannetTests
{
    public static class CanvasScenario
    {
        static int s_WillRender;

        public static string Layout(object unused)
        {
            var t = typeof(UIVertex);
            return "vertex=" + Marshal.SizeOf(t) + "\ncolor=" + Marshal.OffsetOf(t, "color") + "\nuv0=" +
                   Marshal.OffsetOf(t, "uv0") + "\ntangent=" + Marshal.OffsetOf(t, "tangent");
        }

        public static string Run(Canvas canvas, CanvasElementRenderer element, CanvasElementGroup group)
        {
            var lines = new List<string>();
            Canvas.willRenderCanvases += () => ++s_WillRender;

            canvas.renderMode = 2;
            canvas.sortingOrder = 7;
            canvas.scaleFactor = 2.5f;
            lines.Add("canvas=" + canvas.renderMode + "," + canvas.sortingOrder + "," + ScenarioText.F(canvas.scaleFactor) + "," +
                      canvas.isRootCanvas + "," + (canvas.rootCanvas == canvas));

            element.SetColor(new Color { r = 0.25f, g = 0.5f, b = 0.75f, a = 1 });
            element.SetAlpha(0.5f);
            Color c = element.GetColor();
            lines.Add("color=" + ScenarioText.F(c.r) + "," + ScenarioText.F(c.b) + "," + ScenarioText.F(c.a) + "," + ScenarioText.F(element.GetAlpha()));
            element.EnableRectClipping(new Rect { x = 1, y = 2, width = 3, height = 4 });
            bool clipped = element.hasRectClipping;
            element.DisableRectClipping();
            lines.Add("clip=" + clipped + "," + element.hasRectClipping);
            element.materialCount = 2;
            lines.Add("materials=" + element.materialCount + "," + (element.GetMaterial(1) == null));

            group.interactable = false;
            group.ignoreParentGroups = true;
            lines.Add("group=" + group.interactable + "," + group.ignoreParentGroups);

            var vertices = new List<UIVertex>();
            for (int i = 1; i <= 3; ++i)
                vertices.Add(new UIVertex {
                    position = new Vector3 { x = i, y = 2 * i, z = 0 },
                    color = new Color32 { r = (byte)(10 * i), g = 0, b = 0, a = 255 },
                    uv0 = new Vector2 { x = 0.5f * i, y = 0 },
                    tangent = new Vector4 { x = 1, y = 0, z = 0, w = -1 } });
            var positions = new List<Vector3>();
            var colors = new List<Color32>();
            var uv0 = new List<Vector2>();
            var uv1 = new List<Vector2>();
            var normals = new List<Vector3>();
            var tangents = new List<Vector4>();
            UiMeshVertexStreams.Split(vertices, positions, colors, uv0, uv1, normals, tangents);
            lines.Add("split=" + positions.Count + "," + ScenarioText.F(positions[2].y) + "," + colors[1].r + "," + ScenarioText.F(uv0[2].x) +
                      "," + ScenarioText.F(tangents[0].w));
            var indices = new List<int>();
            UiMeshVertexStreams.BuildSequentialIndices(vertices, indices);
            indices.Reverse();
            var back = new List<UIVertex>();
            UiMeshVertexStreams.Assemble(back, positions, colors, uv0, uv1, normals, tangents, indices);
            lines.Add("assembled=" + back.Count + "," + ScenarioText.F(back[0].position.x) + "," + back[2].color.r);
            indices.Add(9);
            lines.Add("outside=" + ScenarioText.Raised(() => UiMeshVertexStreams.Assemble(back, positions, colors, uv0, uv1,
                                                                               normals, tangents, indices)));
            lines.Add("null=" + ScenarioText.Raised(() => UiMeshVertexStreams.Split(null, positions, colors, uv0, uv1, normals,
                                                                        tangents)));
            return string.Join("\n", lines);
        }

        public static string WillRenderCount(object unused) { return "willRender=" + s_WillRender; }
    }
}
