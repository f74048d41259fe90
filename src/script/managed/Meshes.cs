// Meshes, the mesh holder and the skinned renderer, colour gradients, layer
// names and the small statics that go with the light family.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;

namespace GannetCore
{
    public struct BoneWeight
    {
        public float weight0, weight1, weight2, weight3;
        public int boneIndex0, boneIndex1, boneIndex2, boneIndex3;
    }

    // The combine records cross as blocks: references are instance ids.
    public struct CombineInstance
    {
        public int meshInstanceId;
        public int subMeshIndex;
        public Matrix4x4 transform;
    }
    public struct CombineRendererEntry
    {
        public int meshInstanceId;
        public int first;
        public int subMeshIndex;
        public Matrix4x4 transform;
        public int last;
    }
    public struct BatchEntry
    {
        public int meshInstanceId;
        public int unused;
        public int secondInstanceId;
        public Matrix4x4 transform;
        public Vector4 firstScaleOffset;
        public Vector4 secondScaleOffset;
    }

    public partial class Mesh
    {
        public Mesh() { Internal_Create(this); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_Create(Mesh self);

        public extern int vertexBufferCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern IntPtr GetNativeVertexBufferPtr(int index, out IntPtr buffer);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern IntPtr GetNativeIndexBufferPtr(out IntPtr buffer);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern IntPtr GetNativeObjectAddress(Mesh mesh);

        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetArrayForChannelImpl(int channel, bool packed, int dimension, Array values, int count);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Array GetAllocArrayFromChannelImpl(int channel, bool packed, int dimension);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetArrayFromChannelImpl(int channel, bool packed, int dimension, object list);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool HasChannel(int channel);
        public extern int vertexCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Clear(bool keepVertexLayout);
        public extern bool canAccess { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void UploadMeshData(bool markNoLongerReadable);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void PrintErrorCantAccessChannel(int channel);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void PrintErrorCantAccessMesh();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void PrintErrorBadArrayLength();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void PrintErrorBadTriangleCount();

        public Vector3[] vertices
        {
            get { return (Vector3[])GetAllocArrayFromChannelImpl(0, false, 3); }
            set { SetArrayForChannelImpl(0, false, 3, value, value == null ? 0 : value.Length); }
        }
        public Vector3[] normals
        {
            get { return (Vector3[])GetAllocArrayFromChannelImpl(1, false, 3); }
            set { SetArrayForChannelImpl(1, false, 3, value, value == null ? 0 : value.Length); }
        }
        public Vector2[] uv
        {
            get { return (Vector2[])GetAllocArrayFromChannelImpl(3, false, 2); }
            set { SetArrayForChannelImpl(3, false, 2, value, value == null ? 0 : value.Length); }
        }
        public Color32[] colors32
        {
            get { return (Color32[])GetAllocArrayFromChannelImpl(2, true, 4); }
            set { SetArrayForChannelImpl(2, true, 4, value, value == null ? 0 : value.Length); }
        }
        public int[] triangles
        {
            get { return GetTrianglesImpl(-1); }
            set { SetTrianglesImpl(-1, value, value == null ? 0 : value.Length, true); }
        }

        [MethodImpl(MethodImplOptions.InternalCall)] extern int[] GetTrianglesImpl(int subMesh);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int[] GetIndicesImpl(int subMesh);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetTrianglesNonAllocImpl(List<int> triangles, int subMesh);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetIndicesNonAllocImpl(List<int> indices, int subMesh);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetTrianglesImpl(int subMesh, int[] triangles, int count, bool calculateBounds);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetTrianglesWithBaseVertexImpl(int subMesh, int baseVertex, int[] triangles, int count, bool calculateBounds);
        public extern int subMeshCount { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetBaseVertex(int subMesh);
        public Bounds bounds
        {
            get { Bounds value; get_bounds_ByRef(out value); return value; }
            set { set_bounds_ByRef(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_bounds_ByRef(out Bounds value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_bounds_ByRef(ref Bounds value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RecalculateBounds();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RecalculateNormals(int flags);

        public extern BoneWeight[] boneWeights { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetBoneWeightsNonAllocImpl(List<BoneWeight> weights);
        public extern Matrix4x4[] bindposes { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetBindposeCount();
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetBindposesNonAllocImpl(List<Matrix4x4> poses);

        public extern int blendShapeCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ClearBlendShapes();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string GetBlendShapeName(int shape);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetBlendShapeIndex(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetBlendShapeFrameCount(int shape);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetBlendShapeFrameWeight(int shape, int frame);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetBlendShapeFrameVertices(int shape, int frame, Vector3[] vertices, Vector3[] normals, Vector3[] tangents);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void AddBlendShapeFrame(string name, float weight, Vector3[] vertices, Vector3[] normals, Vector3[] tangents);

        [MethodImpl(MethodImplOptions.InternalCall)] extern void CombineMeshesImpl(CombineInstance[] entries, bool mergeSubMeshes, bool useMatrices);
        public void CombineMeshes(CombineInstance[] entries, bool mergeSubMeshes, bool useMatrices) { CombineMeshesImpl(entries, mergeSubMeshes, useMatrices); }
    }

    public static class MeshCombiner
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void CombineForRenderer(CombineRendererEntry[] entries, Mesh target);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Mesh BuildBatch(BatchEntry[] entries, string name);
    }

    public class MeshHolder : Component
    {
        public extern Mesh mesh { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern Mesh sharedMesh { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Mesh GetSharedMesh();
    }

    public class SkinnedRenderer : Renderer
    {
        public extern Transform[] bones { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern Transform rootBone { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int quality { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern Mesh sharedMesh { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool updateWhenOffscreen { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool skinnedMotionVectors { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public Bounds localBounds
        {
            get { Bounds value; get_localBounds_ByRef(out value); return value; }
            set { set_localBounds_ByRef(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_localBounds_ByRef(out Bounds value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_localBounds_ByRef(ref Bounds value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void BakeMesh(Mesh mesh);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetBlendShapeWeight(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetBlendShapeWeight(int index, float value);
    }

    public struct GradientColorKey
    {
        public Color color;
        public float time;
    }
    public struct GradientAlphaKey
    {
        public float alpha;
        public float time;
    }

    public partial class Gradient
    {
        public Gradient() { Init(); }
        ~Gradient() { Cleanup(); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Init();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Cleanup();
        public extern GradientColorKey[] colorKeys { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int SetColorKeys(GradientColorKey[] keys);
        public extern GradientAlphaKey[] alphaKeys { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int SetAlphaKeys(GradientAlphaKey[] keys);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetKeys(GradientColorKey[] colorKeys, GradientAlphaKey[] alphaKeys);
        public extern int mode { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public Color Evaluate(float time) { Color value; Evaluate_ByRef(time, out value); return value; }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Evaluate_ByRef(float time, out Color value);
    }

    public partial struct LayerMask
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string LayerToName(int layer);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int NameToLayer(string name);
    }

    public static partial class QualitySettings
    {
        public static extern int pixelLightCount { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
    }

    public static class MathConstants
    {
        public static extern float Epsilon { [MethodImpl(MethodImplOptions.InternalCall)] get; }
    }
}
