// A script over the terrain bindings on Mono: it makes terrain data, writes
// and reads heights, trees, grass details and splat layers, and hands the data
// to a terrain, reporting what it saw line by line.
using System;
using System.Collections.Generic;
using System.Globalization;
using GannetCore;

namespace GannetTests
{
    public static class TerrainScenario
    {
        public static string Run(Terrain terrain)
        {
            var lines = new List<string>();
            var data = new TerrainAsset();
            lines.Add("samples=" + data.heightmapWidth + "," + data.heightmapHeight);
            data.heightmapResolution = 65;
            data.size = new Vector3 { x = 64, y = 10, z = 64 };
            lines.Add("resized=" + data.heightmapWidth + "," + ScenarioText.F(data.size.y));

            var heights = new float[2, 3];
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 3; ++i)
                    heights[j, i] = 0.1f * (j * 3 + i + 1);
            data.SetHeights(4, 5, heights);
            float[,] back = data.GetHeights(4, 5, 3, 2);
            lines.Add("dims=" + back.GetLength(0) + "x" + back.GetLength(1));
            lines.Add("values=" + ScenarioText.F(back[0, 0]) + "," + ScenarioText.F(back[1, 2]) + "," + ScenarioText.F(data.GetHeight(6, 6) / 10));
            lines.Add("edge=" + data.GetHeights(62, 0, 3, 1).Length);
            lines.Add("past=" + ScenarioText.Raised(() => data.GetHeights(63, 0, 3, 1)));
            lines.Add("short=" + ScenarioText.Raised(() => data.SetHeights(64, 0, new float[1, 2])));

            data.treePrototypes = new[] { new TreePrototype { bendFactor = 0.5f } };
            lines.Add("bend=" + ScenarioText.F(data.treePrototypes[0].bendFactor));
            data.AddTree(new TreeInstance { position = new Vector3 { x = 0.5f, z = 0.5f }, widthScale = 1,
                                            heightScale = 2, prototypeIndex = 0 });
            TreeInstance tree = data.GetTreeInstance(0);
            lines.Add("trees=" + data.treeInstanceCount + "," + data.treeInstances.Length + "," + ScenarioText.F(tree.heightScale));
            tree.position.x = 0.25f;
            lines.Add("moved=" + ScenarioText.Raised(() => data.SetTreeInstance(0, tree)));
            lines.Add("outside=" + ScenarioText.Raised(() => data.GetTreeInstance(1)));

            data.SetDetailResolution(4, 8);
            data.detailPrototypes = new[] { new DetailPrototype { minWidth = 3, renderMode = 1 } };
            DetailPrototype detail = data.detailPrototypes[0];
            lines.Add("detail=" + ScenarioText.F(detail.minWidth) + "," + detail.renderMode + "," + ScenarioText.F(detail.healthyColor.g));
            lines.Add("nullDetail=" + ScenarioText.Raised(() => data.detailPrototypes = new DetailPrototype[] { null }));
            int[,] layer = data.GetDetailLayer(0, 0, 5, 3, 0);
            lines.Add("layer=" + layer.GetLength(0) + "x" + layer.GetLength(1) + "," + data.detailWidth);

            data.alphamapResolution = 16;
            data.splatLayers = new[] { new SplatLayer { tileSize = new Vector2 { x = 4, y = 5 } }, new SplatLayer() };
            lines.Add("splat=" + ScenarioText.F(data.splatLayers[0].tileSize.y) + "," + data.alphamapLayers);
            float[,,] maps = data.GetAlphamaps(0, 0, 4, 2);
            lines.Add("maps=" + maps.GetLength(0) + "x" + maps.GetLength(1) + "x" + maps.GetLength(2));
            lines.Add("negative=" + ScenarioText.Raised(() => data.GetAlphamaps(-1, 0, 1, 1)));

            terrain.terrainData = data;
            lines.Add("data=" + (terrain.terrainData == data));
            lines.Add("lightmap=" + terrain.lightmapIndex);
            lines.Add("active=" + Terrain.activeTerrains.Length + "," + (Terrain.activeTerrain == null));
            lines.Add("block=" + ScenarioText.Raised(() => terrain.GetSplatMaterialPropertyBlock(null)));
            lines.Add("constant=" + TerrainAsset.maxAlphaMapResolution);
            var probes = new List<ProbeBlendInfo>();
            terrain.GetClosestReflectionProbes(probes);
            lines.Add("probes=" + probes.Count);
            for (int i = 0; i < probes.Count; ++i)
                lines.Add("probe" + i + "=" + (probes[i].probe == null ? "none" : probes[i].probe.GetType().Name) +
                          "," + ScenarioText.F(probes[i].weight));
            return string.Join("\n", lines);
        }
    }
}
