// Scripts over the scene lighting bindings on Mono: the lightmap list, probe
// lighting data and a renderer's blend of environment probes, each reporting
// what it saw line by line.
using System;
using System.Collections.Generic;
using System.Globalization;
using GannetCore;

namespace GannetTests
{
    public static class SceneLightingScenario
    {
        public static string Lightmaps(Texture texture)
        {
            var lines = new List<string>();
            var entry = new LightmapData { lightmapColor = texture };
            try
            {
                LightmapSettings.lightmaps = new LightmapData[] { entry, null };
                lines.Add("null=stored");
            }
            catch (NullReferenceException e)
            {
                lines.Add("null=" + (e.Message.Contains(" 1 ") ? "index" : e.Message));
            }
            lines.Add("kept=" + LightmapSettings.lightmaps.Length);
            LightmapSettings.lightmaps = new LightmapData[] { entry, new LightmapData() };
            LightmapData[] read = LightmapSettings.lightmaps;
            lines.Add("count=" + read.Length);
            lines.Add("same=" + (read[0].lightmapColor == texture) + "," + (read[1].lightmapColor == null));
            lines.Add("fresh=" + !ReferenceEquals(read[0], entry));
            return string.Join("\n", lines);
        }

        public static string Probes(LightProbeData data)
        {
            var lines = new List<string>();
            lines.Add("count=" + data.count + "," + data.positions.Length);
            try
            {
                data.bakedProbes = new GannetCore.Rendering.SphericalHarmonicsL2[1];
                lines.Add("wrong=stored");
            }
            catch (ArgumentException)
            {
                lines.Add("wrong=ArgumentException");
            }
            data.bakedProbes = new GannetCore.Rendering.SphericalHarmonicsL2[data.count];
            lines.Add("baked=" + data.bakedProbes.Length);
            return string.Join("\n", lines);
        }

        public static string Blend(Renderer renderer)
        {
            var list = new List<ProbeBlendInfo>();
            int count = renderer.GetClosestProbes(list);
            var lines = new List<string>();
            lines.Add("blend=" + count + "," + list.Count);
            for (int i = 0; i < list.Count; ++i)
                lines.Add(string.Format(CultureInfo.InvariantCulture, "probe{0}={1},{2:F2}", i,
                                        list[i].probe == null ? "none" : list[i].probe.GetType().Name, list[i].weight));
            return string.Join("\n", lines);
        }
    }
}
