// Terrain: the terrain data (heights, grass details, trees, splat layers), the
// terrain component, and the wind driver of renderers that bend in the wind.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using IC = System.Runtime.CompilerServices.MethodImplAttribute;

namespace GannetCore
{
    // A grass or detail mesh kind; the engine reads its fields in this order.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class DetailPrototype
    {
        public Entity prototype;
        public Texture2D prototypeTexture;
        public Color healthyColor = new Color { r = 0.26f, g = 0.98f, b = 0.16f, a = 1 };
        public Color dryColor = new Color { r = 0.8f, g = 0.74f, b = 0.1f, a = 1 };
        public float minWidth = 1, maxWidth = 2, minHeight = 1, maxHeight = 2;
        public float noiseSpread = 0.1f, bendFactor = 0.1f;
        public int renderMode = 2;
        public int usePrototypeMesh;
    }

    // A texture layer of the terrain's surface.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class SplatLayer
    {
        public Texture2D texture;
        public Texture2D normalMap;
        public Vector2 tileSize = new Vector2 { x = 15, y = 15 };
        public Vector2 tileOffset;
        public Vector4 specular;
        public float smoothness;
    }

    // A tree kind: the prefab drawn and how much the wind bends it.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class TreePrototype
    {
        public Entity prefab;
        public float bendFactor = 1;
    }

    // One placed tree (40 bytes).
    [StructLayout(LayoutKind.Sequential)]
    public struct TreeInstance
    {
        public Vector3 position;
        public float widthScale, heightScale, rotation;
        public Color32 color, lightmapColor;
        public int prototypeIndex;
        internal float temporaryDistance;
    }

    public sealed class TerrainAsset : Object
    {
        public TerrainAsset() { Internal_Create(this); }
        [IC(MethodImplOptions.InternalCall)] static extern void Internal_Create(TerrainAsset self);

        public static extern int maxDetailPatchesPerSide { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern int maxSplatLayersPerPass { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern int minTreeDistanceSteps { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern int maxTreeDistance { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern int maxAlphaMapResolution { [IC(MethodImplOptions.InternalCall)] get; }

        [IC(MethodImplOptions.InternalCall)] public extern bool HasUser(Entity user);
        [IC(MethodImplOptions.InternalCall)] public extern void AddUser(Entity user);
        [IC(MethodImplOptions.InternalCall)] public extern void RemoveUser(Entity user);

        public extern int heightmapWidth { [IC(MethodImplOptions.InternalCall)] get; }
        public extern int heightmapHeight { [IC(MethodImplOptions.InternalCall)] get; }
        public int heightmapResolution { get { return heightmapWidth; } set { Internal_SetHeightmapResolution(value); } }
        [IC(MethodImplOptions.InternalCall)] extern void Internal_SetHeightmapResolution(int value);
        [IC(MethodImplOptions.InternalCall)] public extern int GetAdjustedResolution(int requested);
        public Vector3 heightmapScale { get { Vector3 v; INTERNAL_get_heightmapScale(out v); return v; } }
        [IC(MethodImplOptions.InternalCall)] extern void INTERNAL_get_heightmapScale(out Vector3 value);
        public Vector3 size
        {
            get { Vector3 v; INTERNAL_get_size(out v); return v; }
            set { INTERNAL_set_size(ref value); }
        }
        [IC(MethodImplOptions.InternalCall)] extern void INTERNAL_get_size(out Vector3 value);
        [IC(MethodImplOptions.InternalCall)] extern void INTERNAL_set_size(ref Vector3 value);
        public Bounds bounds { get { Bounds b; INTERNAL_get_bounds(out b); return b; } }
        [IC(MethodImplOptions.InternalCall)] extern void INTERNAL_get_bounds(out Bounds value);
        public extern float thickness { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }

        [IC(MethodImplOptions.InternalCall)] public extern float GetHeight(int x, int y);
        [IC(MethodImplOptions.InternalCall)] public extern float GetInterpolatedHeight(float x, float y);
        [IC(MethodImplOptions.InternalCall)] public extern float[,] GetHeights(int xBase, int yBase, int width, int height);
        public void SetHeights(int xBase, int yBase, float[,] heights)
        {
            if (heights == null)
                throw new ArgumentNullException("heights");
            Internal_SetHeights(xBase, yBase, heights.GetLength(1), heights.GetLength(0), heights);
        }
        public void SetHeightsDelayLOD(int xBase, int yBase, float[,] heights)
        {
            if (heights == null)
                throw new ArgumentNullException("heights");
            Internal_SetHeightsDelayed(xBase, yBase, heights.GetLength(1), heights.GetLength(0), heights);
        }
        [IC(MethodImplOptions.InternalCall)] extern void Internal_SetHeights(int xBase, int yBase, int width, int height, float[,] heights);
        [IC(MethodImplOptions.InternalCall)] extern void Internal_SetHeightsDelayed(int xBase, int yBase, int width, int height, float[,] heights);
        [IC(MethodImplOptions.InternalCall)] public extern float GetSteepness(float x, float y);
        public Vector3 GetInterpolatedNormal(float x, float y) { Vector3 v; INTERNAL_GetInterpolatedNormal(x, y, out v); return v; }
        [IC(MethodImplOptions.InternalCall)] extern void INTERNAL_GetInterpolatedNormal(float x, float y, out Vector3 value);

        public extern float wavingGrassSpeed { [IC(MethodImplOptions.InternalCall)] get; }
        public extern float wavingGrassBend { [IC(MethodImplOptions.InternalCall)] get; }
        public extern float wavingGrassScale { [IC(MethodImplOptions.InternalCall)] get; }
        public Color wavingGrassTint
        {
            get { Color c; INTERNAL_get_wavingGrassTint(out c); return c; }
            set { INTERNAL_set_wavingGrassTint(ref value); }
        }
        [IC(MethodImplOptions.InternalCall)] extern void INTERNAL_get_wavingGrassTint(out Color value);
        [IC(MethodImplOptions.InternalCall)] extern void INTERNAL_set_wavingGrassTint(ref Color value);
        public extern int detailWidth { [IC(MethodImplOptions.InternalCall)] get; }
        public int detailHeight { get { return detailWidth; } }
        public extern int detailSamplesPerPatch { [IC(MethodImplOptions.InternalCall)] get; }
        [IC(MethodImplOptions.InternalCall)] public extern void SetDetailResolution(int detailResolution, int resolutionPerPatch);
        [IC(MethodImplOptions.InternalCall)] public extern int ClearDetailDirtyFlags();
        [IC(MethodImplOptions.InternalCall)] public extern void RefreshPrototypes();
        public extern DetailPrototype[] detailPrototypes { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] public extern int[] GetSupportedLayers(int xBase, int yBase, int totalWidth, int totalHeight);
        [IC(MethodImplOptions.InternalCall)] public extern int[,] GetDetailLayer(int xBase, int yBase, int width, int height, int layer);
        public void SetDetailLayer(int xBase, int yBase, int layer, int[,] details)
        {
            if (details == null)
                throw new ArgumentNullException("details");
            Internal_SetDetailLayer(xBase, yBase, details.GetLength(1), details.GetLength(0), layer, details);
        }
        [IC(MethodImplOptions.InternalCall)] extern void Internal_SetDetailLayer(int xBase, int yBase, int totalWidth, int totalHeight, int detailIndex, int[,] data);
        [IC(MethodImplOptions.InternalCall)] public extern void RemoveDetailPrototype(int index);

        public extern TreeInstance[] treeInstances { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public TreeInstance GetTreeInstance(int index) { TreeInstance t; INTERNAL_GetTreeInstance(index, out t); return t; }
        public void SetTreeInstance(int index, TreeInstance instance) { INTERNAL_SetTreeInstance(index, ref instance); }
        [IC(MethodImplOptions.InternalCall)] extern void INTERNAL_GetTreeInstance(int index, out TreeInstance value);
        [IC(MethodImplOptions.InternalCall)] extern void INTERNAL_SetTreeInstance(int index, ref TreeInstance value);
        public extern int treeInstanceCount { [IC(MethodImplOptions.InternalCall)] get; }
        public extern TreePrototype[] treePrototypes { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] public extern void RemoveTreePrototype(int index);
        [IC(MethodImplOptions.InternalCall)] public extern void SnapTrees();
        [IC(MethodImplOptions.InternalCall)] public extern bool HasIgnoredPrefabScale();
        public void AddTree(TreeInstance tree) { INTERNAL_AddTree(ref tree); }
        [IC(MethodImplOptions.InternalCall)] extern void INTERNAL_AddTree(ref TreeInstance tree);
        public int RemoveTrees(Vector2 position, float radius, int prototypeIndex) { return INTERNAL_RemoveTrees(ref position, radius, prototypeIndex); }
        [IC(MethodImplOptions.InternalCall)] extern int INTERNAL_RemoveTrees(ref Vector2 position, float radius, int prototypeIndex);

        public extern int alphamapLayers { [IC(MethodImplOptions.InternalCall)] get; }
        [IC(MethodImplOptions.InternalCall)] public extern float[,,] GetAlphamaps(int x, int y, int width, int height);
        public extern int alphamapResolution { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int baseMapResolution { [IC(MethodImplOptions.InternalCall)] set; }
        public void SetAlphamaps(int x, int y, float[,,] map)
        {
            if (map == null)
                throw new ArgumentNullException("map");
            Internal_SetAlphamaps(x, y, map.GetLength(1), map.GetLength(0), map);
        }
        [IC(MethodImplOptions.InternalCall)] extern void Internal_SetAlphamaps(int x, int y, int width, int height, float[,,] map);
        [IC(MethodImplOptions.InternalCall)] public extern void RegenerateBaseMaps();
        [IC(MethodImplOptions.InternalCall)] public extern void SetBaseMapDirty(bool dirty);
        [IC(MethodImplOptions.InternalCall)] public extern Texture2D GetAlphamapTexture(int index);
        public extern int alphamapTextureCount { [IC(MethodImplOptions.InternalCall)] get; }
        public extern SplatLayer[] splatLayers { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
    }

    public sealed class Terrain : Behaviour
    {
        public extern TerrainAsset terrainData { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern Material materialTemplate { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int materialType { [IC(MethodImplOptions.InternalCall)] set; }
        public Color legacySpecular
        {
            get { Color c; INTERNAL_get_legacySpecular(out c); return c; }
            set { INTERNAL_set_legacySpecular(ref value); }
        }
        [IC(MethodImplOptions.InternalCall)] extern void INTERNAL_get_legacySpecular(out Color value);
        [IC(MethodImplOptions.InternalCall)] extern void INTERNAL_set_legacySpecular(ref Color value);
        public extern float legacyShininess { [IC(MethodImplOptions.InternalCall)] set; }
        public extern float detailObjectDensity { [IC(MethodImplOptions.InternalCall)] set; }
        public extern int lightmapIndex { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int realtimeLightmapIndex { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public Vector4 lightmapScaleOffset
        {
            get { Vector4 v; INTERNAL_get_lightmapScaleOffset(out v); return v; }
            set { INTERNAL_set_lightmapScaleOffset(ref value); }
        }
        public Vector4 realtimeLightmapScaleOffset
        {
            get { Vector4 v; INTERNAL_get_realtimeLightmapScaleOffset(out v); return v; }
            set { INTERNAL_set_realtimeLightmapScaleOffset(ref value); }
        }
        [IC(MethodImplOptions.InternalCall)] extern void INTERNAL_get_lightmapScaleOffset(out Vector4 value);
        [IC(MethodImplOptions.InternalCall)] extern void INTERNAL_get_realtimeLightmapScaleOffset(out Vector4 value);
        [IC(MethodImplOptions.InternalCall)] extern void INTERNAL_set_lightmapScaleOffset(ref Vector4 value);
        [IC(MethodImplOptions.InternalCall)] extern void INTERNAL_set_realtimeLightmapScaleOffset(ref Vector4 value);
        public extern float treeLODBiasMultiplier { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool collectDetailPatches { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int editorRenderFlags { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float treeCrossFadeLength { [IC(MethodImplOptions.InternalCall)] set; }
        public extern int treeMaximumFullLODCount { [IC(MethodImplOptions.InternalCall)] set; }
        public extern float heightmapPixelError { [IC(MethodImplOptions.InternalCall)] set; }
        public extern float basemapDistance { [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool castShadows { [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool drawHeightmap { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool drawTreesAndFoliage { [IC(MethodImplOptions.InternalCall)] set; }

        public float SampleHeight(Vector3 worldPosition) { return Native_SampleHeight(this, ref worldPosition); }
        [IC(MethodImplOptions.InternalCall)] static extern float Native_SampleHeight(Terrain self, ref Vector3 worldPosition);
        public Vector3 GetPosition() { Vector3 v; INTERNAL_get_position(out v); return v; }
        [IC(MethodImplOptions.InternalCall)] extern void INTERNAL_get_position(out Vector3 value);
        public void GetClosestReflectionProbes(List<ProbeBlendInfo> result) { GetClosestReflectionProbesInternal(result); }
        [IC(MethodImplOptions.InternalCall)] extern void GetClosestReflectionProbesInternal(object result);
        [IC(MethodImplOptions.InternalCall)] public extern void ApplyDelayedHeightmapModification();
        public bool AddTreeInstance(TreeInstance instance) { return Native_AddTreeInstance(this, ref instance); }
        [IC(MethodImplOptions.InternalCall)] static extern bool Native_AddTreeInstance(Terrain self, ref TreeInstance instance);
        public int RemoveTrees(Vector2 position, float radius, int prototypeIndex) { return Native_RemoveTrees(this, ref position, radius, prototypeIndex); }
        [IC(MethodImplOptions.InternalCall)] static extern int Native_RemoveTrees(Terrain self, ref Vector2 position, float radius, int prototypeIndex);
        [IC(MethodImplOptions.InternalCall)] public extern void SetNeighbors(Terrain left, Terrain top, Terrain right, Terrain bottom);
        [IC(MethodImplOptions.InternalCall)] public extern int ReleaseRenderers();
        [IC(MethodImplOptions.InternalCall)] public extern void SetSplatMaterialPropertyBlock(PropertyBlock properties);
        [IC(MethodImplOptions.InternalCall)] public extern void GetSplatMaterialPropertyBlock(PropertyBlock dest);
        [IC(MethodImplOptions.InternalCall)] public extern int Internal_SetRetiredReference(Object value);

        public static extern Terrain activeTerrain { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern Terrain[] activeTerrains { [IC(MethodImplOptions.InternalCall)] get; }
        [IC(MethodImplOptions.InternalCall)] public static extern Entity CreateTerrainEntity(TerrainAsset assignTerrain);
    }

    // Wind for vegetation: directional (mode 0) or spherical (1) within its
    // radius, with its steady strength, turbulence and pulse. The settings
    // are written; of them only the pulse magnitude reads back.
    public sealed class WindSource : Component
    {
        public extern int mode { [IC(MethodImplOptions.InternalCall)] set; }
        public extern float radius { [IC(MethodImplOptions.InternalCall)] set; }
        public extern float windMain { [IC(MethodImplOptions.InternalCall)] set; }
        public extern float windTurbulence { [IC(MethodImplOptions.InternalCall)] set; }
        public extern float windPulseMagnitude { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float windPulseFrequency { [IC(MethodImplOptions.InternalCall)] set; }
    }

    public sealed class RendererWindDriver : Component
    {
        public extern Object retiredValue { [IC(MethodImplOptions.InternalCall)] get; }
        public extern bool hasWindParameters { [IC(MethodImplOptions.InternalCall)] get; }
    }
}
