// What every renderer shows scripts: materials, shadow and probe modes,
// lightmaps, static batching, draw matrices, bounds, property block, sorting
// layer and sorting order.
using System;
using System.Runtime.CompilerServices;

namespace GannetCore
{
    // Per-renderer shader values; the native sheet's address is its first field.
    public sealed class MaterialPropertyBlock
    {
        internal IntPtr m_Ptr;
    }

    public partial class Renderer
    {
        public extern Material material { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern Material[] materials { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int shadowCastingMode { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool castShadows { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool receiveShadows { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int motionVectorGenerationMode { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool isVisible { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern bool useLightProbes { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int lightProbeUsage { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int reflectionProbeUsage { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int lightmapIndex { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int realtimeLightmapIndex { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public Vector4 lightmapScaleOffset
        {
            get { Vector4 v; get_lightmapScaleOffset_ByRef(out v); return v; }
            set { set_lightmapScaleOffset_ByRef(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_lightmapScaleOffset_ByRef(out Vector4 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_lightmapScaleOffset_ByRef(ref Vector4 value);
        public Vector4 realtimeLightmapScaleOffset
        {
            get { Vector4 v; get_realtimeLightmapScaleOffset_ByRef(out v); return v; }
            set { set_realtimeLightmapScaleOffset_ByRef(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_realtimeLightmapScaleOffset_ByRef(out Vector4 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_realtimeLightmapScaleOffset_ByRef(ref Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void SetStaticBatchInfo(int firstSubMesh, int subMeshCount);
        public extern bool isPartOfStaticBatch { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void SetStaticBatchRootTransform(Transform root);
        public Matrix4x4 worldToLocalMatrix { get { Matrix4x4 m; get_worldToLocalMatrix_ByRef(out m); return m; } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_worldToLocalMatrix_ByRef(out Matrix4x4 ret);
        public Matrix4x4 localToWorldMatrix { get { Matrix4x4 m; get_localToWorldMatrix_ByRef(out m); return m; } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_localToWorldMatrix_ByRef(out Matrix4x4 ret);
        public Bounds bounds { get { Bounds b; get_bounds_ByRef(out b); return b; } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_bounds_ByRef(out Bounds ret);
        public extern Entity lightProbeProxyVolumeOverride { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern Transform probeAnchor { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool hasBatchRoot { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetPropertyBlock(MaterialPropertyBlock properties);
        public extern string sortingLayerName { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int sortingLayerID { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int sortingOrder { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
    }
}
