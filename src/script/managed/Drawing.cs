// Command lists, property blocks, immediate drawing and copies, geometric
// questions about planes and bounds, sprites and the sprite renderer.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using IC = System.Runtime.CompilerServices.MethodImplAttribute;

namespace GannetCore
{
    // Shader properties handed to draws, overriding their materials' values.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class PropertyBlock : IDisposable
    {
        internal IntPtr m_Ptr;

        public PropertyBlock() { CreateNative(this); }
        ~PropertyBlock() { ReleaseNative(this); }
        public void Dispose() { ReleaseNative(this); GC.SuppressFinalize(this); }

        public void SetFloat(int id, float value) { SetFloatImpl(id, value); }
        public void SetVector(int id, Vector4 value) { SetVectorImpl_ByRef(id, ref value); }
        public void SetColor(int id, Color value) { SetColorImpl_ByRef(id, ref value); }
        public void SetMatrix(int id, Matrix4x4 value) { SetMatrixImpl_ByRef(id, ref value); }
        public void SetTexture(int id, Texture value) { SetTextureImpl(id, value); }
        public void SetBuffer(int id, ComputeBuffer value) { SetBufferImpl(id, value); }
        public float GetFloat(int id) { return GetFloatImpl(id); }
        public Vector4 GetVector(int id) { Vector4 value; GetVectorImpl_ByRef(id, out value); return value; }
        public Matrix4x4 GetMatrix(int id) { Matrix4x4 value; GetMatrixImpl_ByRef(id, out value); return value; }
        public Texture GetTexture(int id) { return GetTextureImpl(id); }
        public void SetFloatArray(int id, float[] values) { SetFloatArrayImpl(id, values); }
        public void SetFloatArray(int id, List<float> values) { SetFloatListImpl(id, values); }
        public void SetVectorArray(int id, Vector4[] values) { SetVectorArrayImpl(id, values); }
        public void SetVectorArray(int id, List<Vector4> values) { SetVectorListImpl(id, values); }
        public void SetMatrixArray(int id, Matrix4x4[] values) { SetMatrixArrayImpl(id, values); }
        public void SetMatrixArray(int id, List<Matrix4x4> values) { SetMatrixListImpl(id, values); }
        public float[] GetFloatArray(int id) { return GetFloatArrayImpl(id); }
        public void GetFloatArray(int id, List<float> values) { ExtractFloatArrayImpl(id, values); }
        public Vector4[] GetVectorArray(int id) { return GetVectorArrayImpl(id); }
        public void GetVectorArray(int id, List<Vector4> values) { ExtractVectorArrayImpl(id, values); }
        public Matrix4x4[] GetMatrixArray(int id) { return GetMatrixArrayImpl(id); }
        public void GetMatrixArray(int id, List<Matrix4x4> values) { ExtractMatrixArrayImpl(id, values); }

        [IC(MethodImplOptions.InternalCall)] static extern void CreateNative(PropertyBlock self);
        [IC(MethodImplOptions.InternalCall)] static extern void ReleaseNative(PropertyBlock self);
        public extern bool isEmpty { [IC(MethodImplOptions.InternalCall)] get; }
        [IC(MethodImplOptions.InternalCall)] public extern void Clear();
        [IC(MethodImplOptions.InternalCall)] extern void SetFloatImpl(int id, float value);
        [IC(MethodImplOptions.InternalCall)] extern void SetVectorImpl_ByRef(int id, ref Vector4 value);
        [IC(MethodImplOptions.InternalCall)] extern void SetColorImpl_ByRef(int id, ref Color value);
        [IC(MethodImplOptions.InternalCall)] extern void SetMatrixImpl_ByRef(int id, ref Matrix4x4 value);
        [IC(MethodImplOptions.InternalCall)] extern void SetTextureImpl(int id, Texture value);
        [IC(MethodImplOptions.InternalCall)] extern void SetBufferImpl(int id, ComputeBuffer value);
        [IC(MethodImplOptions.InternalCall)] extern float GetFloatImpl(int id);
        [IC(MethodImplOptions.InternalCall)] extern void GetVectorImpl_ByRef(int id, out Vector4 value);
        [IC(MethodImplOptions.InternalCall)] extern void GetMatrixImpl_ByRef(int id, out Matrix4x4 value);
        [IC(MethodImplOptions.InternalCall)] extern Texture GetTextureImpl(int id);
        [IC(MethodImplOptions.InternalCall)] extern void SetFloatArrayImpl(int id, float[] values);
        [IC(MethodImplOptions.InternalCall)] extern void SetFloatListImpl(int id, object values);
        [IC(MethodImplOptions.InternalCall)] extern void SetVectorArrayImpl(int id, Vector4[] values);
        [IC(MethodImplOptions.InternalCall)] extern void SetVectorListImpl(int id, object values);
        [IC(MethodImplOptions.InternalCall)] extern void SetMatrixArrayImpl(int id, Matrix4x4[] values);
        [IC(MethodImplOptions.InternalCall)] extern void SetMatrixListImpl(int id, object values);
        [IC(MethodImplOptions.InternalCall)] extern float[] GetFloatArrayImpl(int id);
        [IC(MethodImplOptions.InternalCall)] extern void ExtractFloatArrayImpl(int id, object values);
        [IC(MethodImplOptions.InternalCall)] extern Vector4[] GetVectorArrayImpl(int id);
        [IC(MethodImplOptions.InternalCall)] extern void ExtractVectorArrayImpl(int id, object values);
        [IC(MethodImplOptions.InternalCall)] extern Matrix4x4[] GetMatrixArrayImpl(int id);
        [IC(MethodImplOptions.InternalCall)] extern void ExtractMatrixArrayImpl(int id, object values);
    }

    // What a queued mesh draw is asked for.
    [StructLayout(LayoutKind.Sequential)]
    internal struct DrawMeshRequest
    {
        public Matrix4x4 matrix;
        public int submesh;
        public int layer;
        public byte castShadows;
        public int receiveShadows;
        public int lightProbeUsage;
        public int probeAnchor;
    }

    [StructLayout(LayoutKind.Sequential)]
    internal struct DrawTextureRequest
    {
        public Rect screenRect;
        public Rect sourceRect;
        public int leftBorder, rightBorder, topBorder, bottomBorder;
        public Color32 color;
        public int pass;
        public Texture texture;
        public Material material;
    }

    public static class Graphics
    {
        public static void DrawMesh(Mesh mesh, Matrix4x4 matrix, Material material, int layer, Camera camera,
                                    int submesh, PropertyBlock properties, bool castShadows, bool receiveShadows)
        {
            DrawMeshRequest request = new DrawMeshRequest();
            request.matrix = matrix;
            request.submesh = submesh;
            request.layer = layer;
            request.castShadows = (byte)(castShadows ? 1 : 0);
            request.receiveShadows = receiveShadows ? 1 : 0;
            DrawMeshImpl_ByRef(ref request, properties, mesh, material, camera);
        }
        public static void DrawTexture(Rect screenRect, Texture texture, Rect sourceRect, int leftBorder, int rightBorder,
                                       int topBorder, int bottomBorder, Color32 color, Material material, int pass)
        {
            DrawTextureRequest request = new DrawTextureRequest();
            request.screenRect = screenRect;
            request.sourceRect = sourceRect;
            request.leftBorder = leftBorder;
            request.rightBorder = rightBorder;
            request.topBorder = topBorder;
            request.bottomBorder = bottomBorder;
            request.color = color;
            request.pass = pass;
            request.texture = texture;
            request.material = material;
            DrawTextureImpl_ByRef(ref request);
        }
        public static void Blit(Texture source, RenderTexture destination, Material material, int pass) { BlitMaterialImpl(source, destination, material, pass); }
        public static void BlitMultiTap(Texture source, RenderTexture destination, Material material, params Vector2[] offsets) { BlitMultiTapImpl(source, destination, material, offsets); }
        public static bool CopyTexture(Texture source, Texture destination) { return CopyTextureImpl(source, destination); }
        public static bool CopyTexture(Texture source, int sourceElement, int sourceMip, Texture destination, int destinationElement, int destinationMip)
        {
            return CopyTextureSliceImpl(source, sourceElement, sourceMip, destination, destinationElement, destinationMip);
        }
        public static bool CopyTexture(Texture source, int sourceElement, int sourceMip, int sourceX, int sourceY, int width, int height,
                                       Texture destination, int destinationElement, int destinationMip, int destinationX, int destinationY)
        {
            return CopyTextureRegionImpl(source, sourceElement, sourceMip, sourceX, sourceY, width, height, destination,
                                         destinationElement, destinationMip, destinationX, destinationY);
        }
        public static void SetRenderTarget(RenderBuffer[] colors, RenderBuffer depth, int mip, int face, int slice)
        {
            SetRenderTargetsImpl_ByRef(colors, ref depth, mip, face, slice);
        }
        public static void SetRenderTarget(RenderBuffer[] colors, RenderBuffer depth, int mip, int face, int slice,
                                           int[] loadActions, int[] storeActions, int depthLoad, int depthStore)
        {
            SetRenderTargetsWithActionsImpl_ByRef(colors, ref depth, mip, face, slice, loadActions, storeActions, depthLoad, depthStore);
        }

        [IC(MethodImplOptions.InternalCall)] static extern void DrawMeshImpl_ByRef(ref DrawMeshRequest request, PropertyBlock properties, Mesh mesh, Material material, Camera camera);
        [IC(MethodImplOptions.InternalCall)] static extern void DrawTextureImpl_ByRef(ref DrawTextureRequest request);
        [IC(MethodImplOptions.InternalCall)] public static extern void Blit(Texture source, RenderTexture destination);
        [IC(MethodImplOptions.InternalCall)] static extern void BlitMaterialImpl(Texture source, RenderTexture destination, Material material, int pass);
        [IC(MethodImplOptions.InternalCall)] static extern void BlitMultiTapImpl(Texture source, RenderTexture destination, Material material, Vector2[] offsets);
        [IC(MethodImplOptions.InternalCall)] static extern bool CopyTextureImpl(Texture source, Texture destination);
        [IC(MethodImplOptions.InternalCall)] static extern bool CopyTextureSliceImpl(Texture source, int sourceElement, int sourceMip, Texture destination, int destinationElement, int destinationMip);
        [IC(MethodImplOptions.InternalCall)] static extern bool CopyTextureRegionImpl(Texture source, int sourceElement, int sourceMip, int sourceX, int sourceY, int width, int height,
                                                                                    Texture destination, int destinationElement, int destinationMip, int destinationX, int destinationY);
        [IC(MethodImplOptions.InternalCall)] static extern void SetRenderTargetsImpl_ByRef(RenderBuffer[] colors, ref RenderBuffer depth, int mip, int face, int slice);
        [IC(MethodImplOptions.InternalCall)] static extern void SetRenderTargetsWithActionsImpl_ByRef(RenderBuffer[] colors, ref RenderBuffer depth, int mip, int face, int slice,
                                                                                                       int[] loadActions, int[] storeActions, int depthLoad, int depthStore);
        [IC(MethodImplOptions.InternalCall)] public static extern void ExecuteCommandList(GannetCore.Rendering.RenderCommandList list);
        [IC(MethodImplOptions.InternalCall)] public static extern void SetSceneLightProbes(Object probes);
        // While on, the camera's render loop calls none of the extra draw nodes' callbacks.
        [IC(MethodImplOptions.InternalCall)] public static extern void SetRenderLoopSkipsNodeCallbacks(bool skip, Camera camera);
        [IC(MethodImplOptions.InternalCall)] public static extern void DrawMeshInstancedImpl(Mesh mesh, int submesh, Material material, Matrix4x4[] matrices, int count, PropertyBlock properties,
                                                                                   int shadowMode, bool receiveShadows, int layer, Camera camera);
        [IC(MethodImplOptions.InternalCall)] public static extern void DrawMeshInstancedListImpl(Mesh mesh, int submesh, Material material, System.Collections.Generic.List<Matrix4x4> matrices,
                                                                                       PropertyBlock properties, int shadowMode, bool receiveShadows, int layer, Camera camera);
        public static void DrawMeshNow(Mesh mesh, Vector3 position, Quaternion rotation, int submesh) { DrawMeshNowPose_ByRef(mesh, ref position, ref rotation, submesh); }
        public static void DrawMeshNow(Mesh mesh, Matrix4x4 matrix, int submesh) { DrawMeshNowMatrix_ByRef(mesh, ref matrix, submesh); }
        [IC(MethodImplOptions.InternalCall)] static extern void DrawMeshNowPose_ByRef(Mesh mesh, ref Vector3 position, ref Quaternion rotation, int submesh);
        [IC(MethodImplOptions.InternalCall)] static extern void DrawMeshNowMatrix_ByRef(Mesh mesh, ref Matrix4x4 matrix, int submesh);
        [IC(MethodImplOptions.InternalCall)] public static extern void SetVertexLights(Light[] lights);
    }

    public static class GeometryUtility
    {
        public static Plane[] CalculateFrustumPlanes(Matrix4x4 matrix)
        {
            Plane[] planes = new Plane[6];
            CalculateFrustumPlanesImpl_ByRef(ref matrix, planes);
            return planes;
        }
        public static void CalculateFrustumPlanes(Matrix4x4 matrix, Plane[] planes) { CalculateFrustumPlanesImpl_ByRef(ref matrix, planes); }
        public static bool TestPlanesAABB(Plane[] planes, Bounds bounds) { return TestPlanesAABBImpl_ByRef(planes, ref bounds); }
        public static Bounds CalculateBounds(Vector3[] points, Matrix4x4 matrix)
        {
            Bounds bounds;
            BoundsOfPointsImpl_ByRef(points, ref matrix, out bounds);
            return bounds;
        }

        [IC(MethodImplOptions.InternalCall)] static extern void CalculateFrustumPlanesImpl_ByRef(ref Matrix4x4 matrix, Plane[] planes);
        [IC(MethodImplOptions.InternalCall)] static extern bool TestPlanesAABBImpl_ByRef(Plane[] planes, ref Bounds bounds);
        [IC(MethodImplOptions.InternalCall)] static extern void BoundsOfPointsImpl_ByRef(Vector3[] points, ref Matrix4x4 matrix, out Bounds bounds);
    }

    public partial class Sprite
    {
        public static Sprite Create(Texture2D texture, Rect rect, Vector2 pivot, float pixelsPerUnit, int extrude, int meshType, Vector4 border)
        {
            return CreateImpl_ByRef(texture, ref rect, ref pivot, pixelsPerUnit, extrude, meshType, ref border);
        }
        public Bounds bounds { get { Bounds value; GetBoundsImpl_ByRef(out value); return value; } }
        public Rect rect { get { Rect value; GetRectImpl_ByRef(out value); return value; } }
        public Rect textureRect { get { Rect value; GetTextureRectImpl_ByRef(out value); return value; } }
        public Vector2 textureRectOffset { get { Vector2 value; GetTextureRectOffsetImpl_ByRef(out value); return value; } }
        public Vector2 pivot { get { Vector2 value; GetPivotImpl_ByRef(out value); return value; } }
        public Vector4 border { get { Vector4 value; GetBorderImpl_ByRef(out value); return value; } }
        public Vector4 outerUV { get { Vector4 value; GetOuterUVImpl_ByRef(out value); return value; } }
        public Vector4 innerUV { get { Vector4 value; GetInnerUVImpl_ByRef(out value); return value; } }
        public Vector4 padding { get { Vector4 value; GetPaddingImpl_ByRef(out value); return value; } }
        public Vector2 minimumSize { get { Vector2 value; GetMinimumSizeImpl_ByRef(out value); return value; } }

        [IC(MethodImplOptions.InternalCall)] static extern Sprite CreateImpl_ByRef(Texture2D texture, ref Rect rect, ref Vector2 pivot, float pixelsPerUnit, int extrude, int meshType, ref Vector4 border);
        [IC(MethodImplOptions.InternalCall)] extern void GetBoundsImpl_ByRef(out Bounds value);
        [IC(MethodImplOptions.InternalCall)] extern void GetRectImpl_ByRef(out Rect value);
        public extern bool packed { [IC(MethodImplOptions.InternalCall)] get; }
        public extern int packingMode { [IC(MethodImplOptions.InternalCall)] get; }
        public extern int packingRotation { [IC(MethodImplOptions.InternalCall)] get; }
        [IC(MethodImplOptions.InternalCall)] extern void GetTextureRectImpl_ByRef(out Rect value);
        [IC(MethodImplOptions.InternalCall)] extern void GetTextureRectOffsetImpl_ByRef(out Vector2 value);
        [IC(MethodImplOptions.InternalCall)] extern void GetPivotImpl_ByRef(out Vector2 value);
        [IC(MethodImplOptions.InternalCall)] extern void GetBorderImpl_ByRef(out Vector4 value);
        public extern Vector2[] vertices { [IC(MethodImplOptions.InternalCall)] get; }
        public extern ushort[] triangles { [IC(MethodImplOptions.InternalCall)] get; }
        public extern Vector2[] uv { [IC(MethodImplOptions.InternalCall)] get; }
        [IC(MethodImplOptions.InternalCall)] public extern void OverrideGeometry(Vector2[] vertices, ushort[] triangles);
        public extern Texture2D texture { [IC(MethodImplOptions.InternalCall)] get; }
        public extern Texture2D alphaTexture { [IC(MethodImplOptions.InternalCall)] get; }
        [IC(MethodImplOptions.InternalCall)] extern void GetOuterUVImpl_ByRef(out Vector4 value);
        [IC(MethodImplOptions.InternalCall)] extern void GetInnerUVImpl_ByRef(out Vector4 value);
        [IC(MethodImplOptions.InternalCall)] extern void GetPaddingImpl_ByRef(out Vector4 value);
        [IC(MethodImplOptions.InternalCall)] extern void GetMinimumSizeImpl_ByRef(out Vector2 value);
    }

    public sealed class SpriteRenderer : Renderer
    {
        public extern Sprite sprite { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public Color color
        {
            get { Color value; GetColorImpl_ByRef(out value); return value; }
            set { SetColorImpl_ByRef(ref value); }
        }
        public extern bool flipX { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool flipY { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public Bounds spriteBounds { get { Bounds value; GetBoundsImpl_ByRef(out value); return value; } }

        [IC(MethodImplOptions.InternalCall)] extern void GetColorImpl_ByRef(out Color value);
        [IC(MethodImplOptions.InternalCall)] extern void SetColorImpl_ByRef(ref Color value);
        [IC(MethodImplOptions.InternalCall)] extern void GetBoundsImpl_ByRef(out Bounds value);
    }
}

namespace GannetCore.Rendering
{
    // How a command names a target: a texture object (kind -1), a temporary or
    // texture by property id (0), the current target (1), the camera's target
    // (2) or one of its built-in textures (3 to 15).
    [StructLayout(LayoutKind.Sequential)]
    public struct RenderTargetIdentifier
    {
        internal int m_Type;
        internal int m_NameId;
        internal int m_InstanceId;

        public RenderTargetIdentifier(int type, int nameId, int instanceId)
        {
            m_Type = type;
            m_NameId = nameId;
            m_InstanceId = instanceId;
        }
        public RenderTargetIdentifier(int nameId) : this(0, nameId, 0) { }
    }

    // Rendering commands a camera or the renderer runs later; recording
    // changes nothing on the device. Release it when done.
    [StructLayout(LayoutKind.Sequential)]
    public partial class RenderCommandList : IDisposable
    {
        public RenderCommandList() { CreateNative(); }
        ~RenderCommandList() { ReleaseNative(); }
        public void Dispose() { ReleaseNative(); GC.SuppressFinalize(this); }
        public void Release() { Dispose(); }

        public void DrawMesh(Mesh mesh, Matrix4x4 matrix, Material material, int submesh, int pass, PropertyBlock properties)
        {
            DrawMeshImpl_ByRef(mesh, ref matrix, material, submesh, pass, properties);
        }
        public void DrawProcedural(Matrix4x4 matrix, Material material, int pass, int topology, int vertexCount, int instanceCount, PropertyBlock properties)
        {
            DrawProceduralImpl_ByRef(ref matrix, material, pass, topology, vertexCount, instanceCount, properties);
        }
        public void DrawProceduralIndirect(Matrix4x4 matrix, Material material, int pass, int topology, ComputeBuffer arguments, int offset, PropertyBlock properties)
        {
            DrawProceduralIndirectImpl_ByRef(ref matrix, material, pass, topology, arguments, offset, properties);
        }
        public void SetRenderTarget(RenderTargetIdentifier target, int mip, int face, int slice) { SetRenderTargetImpl_ByRef(ref target, mip, face, slice); }
        public void SetRenderTarget(RenderTargetIdentifier color, RenderTargetIdentifier depth, int mip, int face, int slice)
        {
            SetRenderTargetColorDepthImpl_ByRef(ref color, ref depth, mip, face, slice);
        }
        public void SetRenderTarget(RenderTargetIdentifier[] colors, RenderTargetIdentifier depth) { SetRenderTargetMultipleImpl_ByRef(colors, ref depth); }
        public void Blit(Texture source, RenderTargetIdentifier destination, Material material, int pass) { BlitTextureImpl_ByRef(source, ref destination, material, pass); }
        public void Blit(RenderTargetIdentifier source, RenderTargetIdentifier destination, Material material, int pass) { BlitIdentifierImpl_ByRef(ref source, ref destination, material, pass); }
        public void ClearRenderTarget(bool clearDepth, bool clearColor, Color color, float depth) { ClearRenderTargetImpl_ByRef(clearDepth, clearColor, ref color, depth); }
        public void SetGlobalVector(int id, Vector4 value) { SetGlobalVectorImpl_ByRef(id, ref value); }
        public void SetGlobalMatrix(int id, Matrix4x4 value) { SetGlobalMatrixImpl_ByRef(id, ref value); }
        public void SetGlobalTexture(int id, RenderTargetIdentifier value) { SetGlobalTextureImpl_ByRef(id, ref value); }
        public void SetGlobalFloatArray(int id, List<float> values) { SetGlobalFloatListImpl(id, values); }
        public void SetGlobalVectorArray(int id, List<Vector4> values) { SetGlobalVectorListImpl(id, values); }
        public void SetGlobalMatrixArray(int id, List<Matrix4x4> values) { SetGlobalMatrixListImpl(id, values); }
        public void SetTargetOption(RenderTargetIdentifier target, int option) { SetTargetOptionImpl_ByRef(ref target, option); }

        [IC(MethodImplOptions.InternalCall)] extern void CreateNative();
        [IC(MethodImplOptions.InternalCall)] extern void ReleaseNative();
        public extern string name { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int sizeInBytes { [IC(MethodImplOptions.InternalCall)] get; }
        [IC(MethodImplOptions.InternalCall)] public extern void Clear();
        [IC(MethodImplOptions.InternalCall)] extern void DrawMeshImpl_ByRef(Mesh mesh, ref Matrix4x4 matrix, Material material, int submesh, int pass, PropertyBlock properties);
        [IC(MethodImplOptions.InternalCall)] public extern void DrawRendererImpl(Renderer renderer, Material material, int submesh, int pass);
        [IC(MethodImplOptions.InternalCall)] extern void DrawProceduralImpl_ByRef(ref Matrix4x4 matrix, Material material, int pass, int topology, int vertexCount, int instanceCount, PropertyBlock properties);
        [IC(MethodImplOptions.InternalCall)] extern void DrawProceduralIndirectImpl_ByRef(ref Matrix4x4 matrix, Material material, int pass, int topology, ComputeBuffer arguments, int offset, PropertyBlock properties);
        [IC(MethodImplOptions.InternalCall)] public extern void DrawMeshInstancedImpl(Mesh mesh, int submesh, Material material, int pass, Matrix4x4[] matrices, int count, PropertyBlock properties);
        [IC(MethodImplOptions.InternalCall)] extern void SetRenderTargetImpl_ByRef(ref RenderTargetIdentifier target, int mip, int face, int slice);
        [IC(MethodImplOptions.InternalCall)] extern void SetRenderTargetColorDepthImpl_ByRef(ref RenderTargetIdentifier color, ref RenderTargetIdentifier depth, int mip, int face, int slice);
        [IC(MethodImplOptions.InternalCall)] extern void SetRenderTargetMultipleImpl_ByRef(RenderTargetIdentifier[] colors, ref RenderTargetIdentifier depth);
        [IC(MethodImplOptions.InternalCall)] extern void BlitTextureImpl_ByRef(Texture source, ref RenderTargetIdentifier destination, Material material, int pass);
        [IC(MethodImplOptions.InternalCall)] extern void BlitIdentifierImpl_ByRef(ref RenderTargetIdentifier source, ref RenderTargetIdentifier destination, Material material, int pass);
        [IC(MethodImplOptions.InternalCall)] public extern void GetTemporaryRT(int id, int width, int height, int depthBuffer, int filter, int format, int readWrite, int antiAliasing);
        [IC(MethodImplOptions.InternalCall)] public extern void ReleaseTemporaryRT(int id);
        [IC(MethodImplOptions.InternalCall)] extern void ClearRenderTargetImpl_ByRef(bool clearDepth, bool clearColor, ref Color color, float depth);
        [IC(MethodImplOptions.InternalCall)] public extern void SetGlobalFloat(int id, float value);
        [IC(MethodImplOptions.InternalCall)] extern void SetGlobalVectorImpl_ByRef(int id, ref Vector4 value);
        [IC(MethodImplOptions.InternalCall)] extern void SetGlobalMatrixImpl_ByRef(int id, ref Matrix4x4 value);
        [IC(MethodImplOptions.InternalCall)] extern void SetGlobalTextureImpl_ByRef(int id, ref RenderTargetIdentifier value);
        [IC(MethodImplOptions.InternalCall)] public extern void SetGlobalBuffer(int id, ComputeBuffer value);
        [IC(MethodImplOptions.InternalCall)] extern void SetGlobalFloatListImpl(int id, object values);
        [IC(MethodImplOptions.InternalCall)] extern void SetGlobalVectorListImpl(int id, object values);
        [IC(MethodImplOptions.InternalCall)] extern void SetGlobalMatrixListImpl(int id, object values);
        [IC(MethodImplOptions.InternalCall)] public extern void SetGlobalFloatArray(int id, float[] values);
        [IC(MethodImplOptions.InternalCall)] public extern void SetGlobalVectorArray(int id, Vector4[] values);
        [IC(MethodImplOptions.InternalCall)] public extern void SetGlobalMatrixArray(int id, Matrix4x4[] values);
        [IC(MethodImplOptions.InternalCall)] extern void SetTargetOptionImpl_ByRef(ref RenderTargetIdentifier target, int option);
        [IC(MethodImplOptions.InternalCall)] public extern void IssueDeviceCall(int first, int second);
    }
}
