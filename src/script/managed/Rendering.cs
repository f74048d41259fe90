// Shaders and the global shader state, materials, textures of every kind and
// render textures.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using IC = System.Runtime.CompilerServices.MethodImplAttribute;

namespace GannetCore
{
    public partial class Shader
    {
        [IC(MethodImplOptions.InternalCall)] static extern void SetGlobalFloatImpl(int id, float value);
        [IC(MethodImplOptions.InternalCall)] static extern void SetGlobalVectorImpl_ByRef(int id, ref Vector4 value);
        [IC(MethodImplOptions.InternalCall)] static extern void SetGlobalMatrixImpl_ByRef(int id, ref Matrix4x4 value);
        [IC(MethodImplOptions.InternalCall)] static extern void SetGlobalTextureImpl(int id, Texture value);
        [IC(MethodImplOptions.InternalCall)] static extern void SetGlobalBufferImpl(int id, ComputeBuffer value);
        [IC(MethodImplOptions.InternalCall)] static extern void SetGlobalFloatArrayImpl(int id, float[] values);
        [IC(MethodImplOptions.InternalCall)] static extern void SetGlobalVectorArrayImpl(int id, Vector4[] values);
        [IC(MethodImplOptions.InternalCall)] static extern void SetGlobalMatrixArrayImpl(int id, Matrix4x4[] values);
        [IC(MethodImplOptions.InternalCall)] static extern void SetGlobalFloatListImpl(int id, object values);
        [IC(MethodImplOptions.InternalCall)] static extern void SetGlobalVectorListImpl(int id, object values);
        [IC(MethodImplOptions.InternalCall)] static extern void SetGlobalMatrixListImpl(int id, object values);
        [IC(MethodImplOptions.InternalCall)] static extern float GetGlobalFloatImpl(int id);
        [IC(MethodImplOptions.InternalCall)] static extern int GetGlobalIntImpl(int id);
        [IC(MethodImplOptions.InternalCall)] static extern void GetGlobalColorImpl_ByRef(int id, out Color value);
        [IC(MethodImplOptions.InternalCall)] static extern void GetGlobalVectorImpl_ByRef(int id, out Vector4 value);
        [IC(MethodImplOptions.InternalCall)] static extern void GetGlobalMatrixImpl_ByRef(int id, out Matrix4x4 value);
        [IC(MethodImplOptions.InternalCall)] static extern Texture GetGlobalTextureImpl(int id);
        [IC(MethodImplOptions.InternalCall)] static extern void ExtractGlobalFloatArrayImpl(int id, object values);
        [IC(MethodImplOptions.InternalCall)] static extern void ExtractGlobalVectorArrayImpl(int id, object values);
        [IC(MethodImplOptions.InternalCall)] static extern void ExtractGlobalMatrixArrayImpl(int id, object values);
        [IC(MethodImplOptions.InternalCall)] static extern float[] GetGlobalFloatArrayImpl(int id);
        [IC(MethodImplOptions.InternalCall)] static extern Vector4[] GetGlobalVectorArrayImpl(int id);
        [IC(MethodImplOptions.InternalCall)] static extern Matrix4x4[] GetGlobalMatrixArrayImpl(int id);
        [IC(MethodImplOptions.InternalCall)] public static extern int PropertyToID(string name);
        [IC(MethodImplOptions.InternalCall)] public static extern void EnableKeyword(string keyword);
        [IC(MethodImplOptions.InternalCall)] public static extern void DisableKeyword(string keyword);
        [IC(MethodImplOptions.InternalCall)] public static extern bool IsKeywordEnabled(string keyword);
        public static extern int globalMaximumLOD { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] public static extern void WarmupAllShaders();
        [IC(MethodImplOptions.InternalCall)] public static extern Shader Find(string name);
        [IC(MethodImplOptions.InternalCall)] internal static extern Shader FindBuiltin(string name);
        [IC(MethodImplOptions.InternalCall)] internal static extern void SetGlobalShaderPath(string path);
        [IC(MethodImplOptions.InternalCall)] internal static extern void SetGlobalRenderPipeline(string name);
        public extern bool isSupported { [IC(MethodImplOptions.InternalCall)] get; }
        public extern int maximumLOD { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int renderQueue { [IC(MethodImplOptions.InternalCall)] get; }
        public extern int renderModeTag { [IC(MethodImplOptions.InternalCall)] get; }
    }

    public sealed class ShaderVariantSet : Object
    {
        public ShaderVariantSet() { Internal_Create(this); }
        [IC(MethodImplOptions.InternalCall)] static extern void Internal_Create(ShaderVariantSet self);
        public extern int variantCount { [IC(MethodImplOptions.InternalCall)] get; }
        [IC(MethodImplOptions.InternalCall)] public extern bool AddVariant(Shader shader, int passType, string[] keywords);
        [IC(MethodImplOptions.InternalCall)] public extern bool RemoveVariant(Shader shader, int passType, string[] keywords);
        [IC(MethodImplOptions.InternalCall)] public extern bool ContainsVariant(Shader shader, int passType, string[] keywords);
        [IC(MethodImplOptions.InternalCall)] public extern void Clear();
        public extern bool isWarmedUp { [IC(MethodImplOptions.InternalCall)] get; }
        [IC(MethodImplOptions.InternalCall)] public extern void WarmUp();
    }

    public partial class Material
    {
        public Material(string source) { CreateWithString(this, source); }
        public Material(Shader shader) { CreateWithShader(this, shader); }
        public Material(Material source) { CreateWithMaterial(this, source); }
        [IC(MethodImplOptions.InternalCall)] static extern void CreateWithString(Material self, string source);
        [IC(MethodImplOptions.InternalCall)] static extern void CreateWithShader(Material self, Shader shader);
        [IC(MethodImplOptions.InternalCall)] static extern void CreateWithMaterial(Material self, Material source);
        public extern Shader shader { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int renderQueue { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int flags { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int passCount { [IC(MethodImplOptions.InternalCall)] get; }
        [IC(MethodImplOptions.InternalCall)] public extern string GetPassName(int pass);
        [IC(MethodImplOptions.InternalCall)] public extern int FindPass(string name);
        [IC(MethodImplOptions.InternalCall)] public extern bool SetPass(int pass);
        [IC(MethodImplOptions.InternalCall)] extern void SetFloatImpl(int id, float value);
        [IC(MethodImplOptions.InternalCall)] extern float GetFloatImpl(int id);
        [IC(MethodImplOptions.InternalCall)] extern void SetVectorImpl_ByRef(int id, ref Vector4 value);
        [IC(MethodImplOptions.InternalCall)] extern void GetVectorImpl_ByRef(int id, out Vector4 value);
        [IC(MethodImplOptions.InternalCall)] extern void SetMatrixImpl_ByRef(int id, ref Matrix4x4 value);
        [IC(MethodImplOptions.InternalCall)] extern void GetMatrixImpl_ByRef(int id, out Matrix4x4 value);
        public Texture GetTexture(int id) { return GetTextureImpl(id); }
        public void SetTexture(int id, Texture value) { SetTextureImpl(id, value); }
        [IC(MethodImplOptions.InternalCall)] extern void SetTextureImpl(int id, Texture value);
        [IC(MethodImplOptions.InternalCall)] extern Texture GetTextureImpl(int id);
        [IC(MethodImplOptions.InternalCall)] extern void SetBufferImpl(int id, ComputeBuffer value);
        [IC(MethodImplOptions.InternalCall)] extern void GetTextureScaleAndOffsetImpl_ByRef(string name, out Vector4 value);
        [IC(MethodImplOptions.InternalCall)] extern void SetTextureOffsetImpl_ByRef(string name, ref Vector2 value);
        [IC(MethodImplOptions.InternalCall)] extern void SetTextureScaleImpl_ByRef(string name, ref Vector2 value);
        [IC(MethodImplOptions.InternalCall)] public extern bool HasProperty(int id);
        [IC(MethodImplOptions.InternalCall)] extern void SetFloatArrayImpl(int id, float[] values);
        [IC(MethodImplOptions.InternalCall)] extern void SetVectorArrayImpl(int id, Vector4[] values);
        [IC(MethodImplOptions.InternalCall)] extern void SetMatrixArrayImpl(int id, Matrix4x4[] values);
        [IC(MethodImplOptions.InternalCall)] extern void SetFloatListImpl(int id, object values);
        [IC(MethodImplOptions.InternalCall)] extern void SetVectorListImpl(int id, object values);
        [IC(MethodImplOptions.InternalCall)] extern void SetMatrixListImpl(int id, object values);
        [IC(MethodImplOptions.InternalCall)] extern void ExtractFloatArrayImpl(int id, object values);
        [IC(MethodImplOptions.InternalCall)] extern void ExtractVectorArrayImpl(int id, object values);
        [IC(MethodImplOptions.InternalCall)] extern void ExtractColorArrayImpl(int id, object values);
        [IC(MethodImplOptions.InternalCall)] extern void ExtractMatrixArrayImpl(int id, object values);
        [IC(MethodImplOptions.InternalCall)] extern float[] GetFloatArrayImpl(int id);
        [IC(MethodImplOptions.InternalCall)] extern Vector4[] GetVectorArrayImpl(int id);
        [IC(MethodImplOptions.InternalCall)] extern Color[] GetColorArrayImpl(int id);
        [IC(MethodImplOptions.InternalCall)] extern Matrix4x4[] GetMatrixArrayImpl(int id);
        [IC(MethodImplOptions.InternalCall)] public extern void Lerp(Material start, Material end, float t);
        [IC(MethodImplOptions.InternalCall)] public extern void CopyPropertiesFromMaterial(Material source);
        [IC(MethodImplOptions.InternalCall)] public extern void EnableKeyword(string keyword);
        [IC(MethodImplOptions.InternalCall)] public extern void DisableKeyword(string keyword);
        [IC(MethodImplOptions.InternalCall)] public extern bool IsKeywordEnabled(string keyword);
        public extern string[] shaderKeywords { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] extern string GetTagImpl(string tag, bool searchFallbacks, string defaultValue);
        [IC(MethodImplOptions.InternalCall)] public extern void SetOverrideTag(string tag, string value);
    }

    public partial class Texture
    {
        public static extern int masterTextureLimit { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern int anisotropicFiltering { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] public static extern void SetGlobalAnisotropicFilteringLimits(int forcedMinimum, int globalMaximum);
        [IC(MethodImplOptions.InternalCall)] extern int GetDataWidth();
        [IC(MethodImplOptions.InternalCall)] extern int GetDataHeight();
        [IC(MethodImplOptions.InternalCall)] extern int GetDimension();
        public extern int filterMode { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int anisoLevel { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int wrapMode { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float mipMapBias { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] extern void get_texelSize_ByRef(out Vector2 value);
        [IC(MethodImplOptions.InternalCall)] public extern IntPtr GetNativeTexturePtr();
        [IC(MethodImplOptions.InternalCall)] extern IntPtr GetNativeTexturePtrInto(out IntPtr value);
        public extern int usageMode { [IC(MethodImplOptions.InternalCall)] get; }
    }

    public sealed class Texture2D : Texture
    {
        public Texture2D(int width, int height, int format, bool mipChain, bool linear) { Internal_Create(this, width, height, format, mipChain, linear, IntPtr.Zero); }
        [IC(MethodImplOptions.InternalCall)] static extern void Internal_Create(Texture2D self, int width, int height, int format, bool mipChain, bool linear, IntPtr native);
        public static extern Texture2D whiteTexture { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern Texture2D blackTexture { [IC(MethodImplOptions.InternalCall)] get; }
        public extern int mipmapCount { [IC(MethodImplOptions.InternalCall)] get; }
        public extern int format { [IC(MethodImplOptions.InternalCall)] get; }
        [IC(MethodImplOptions.InternalCall)] public extern void UpdateExternalTexture(IntPtr native);
        [IC(MethodImplOptions.InternalCall)] extern void GetPixel_ByRef(int x, int y, out Color value);
        [IC(MethodImplOptions.InternalCall)] extern void GetPixelBilinear_ByRef(float u, float v, out Color value);
        [IC(MethodImplOptions.InternalCall)] extern void SetPixel_ByRef(int x, int y, ref Color value);
        [IC(MethodImplOptions.InternalCall)] extern Color[] GetPixelsImpl(int x, int y, int width, int height, int mip);
        [IC(MethodImplOptions.InternalCall)] extern void SetPixelsImpl(int x, int y, int width, int height, Color[] colors, int mip);
        [IC(MethodImplOptions.InternalCall)] extern void SetAllPixels32(Color32[] colors, int mip);
        [IC(MethodImplOptions.InternalCall)] extern void SetBlockOfPixels32(int x, int y, int width, int height, Color32[] colors, int mip);
        [IC(MethodImplOptions.InternalCall)] public extern Color32[] GetPixels32(int mip);
        [IC(MethodImplOptions.InternalCall)] public extern bool LoadImage(byte[] data, bool markNonReadable);
        [IC(MethodImplOptions.InternalCall)] extern void LoadRawTextureDataImpl(byte[] data);
        [IC(MethodImplOptions.InternalCall)] extern void LoadRawTextureDataPtr(IntPtr data, int size);
        [IC(MethodImplOptions.InternalCall)] public extern byte[] GetRawTextureData();
        [IC(MethodImplOptions.InternalCall)] extern bool ResizeImpl(int width, int height, int format, bool mipChain);
        [IC(MethodImplOptions.InternalCall)] extern bool ResizeKeepingFormat(int width, int height);
        [IC(MethodImplOptions.InternalCall)] public extern void Apply(bool updateMipmaps, bool makeNoLongerReadable);
        [IC(MethodImplOptions.InternalCall)] public extern void Compress(bool highQuality);
        [IC(MethodImplOptions.InternalCall)] public extern Rect[] PackTextures(Texture2D[] textures, int padding, int maximumAtlasSize, bool makeNoLongerReadable);
        [IC(MethodImplOptions.InternalCall)] public extern byte[] EncodeToPNG();
        [IC(MethodImplOptions.InternalCall)] public extern byte[] EncodeToJPG(int quality);
        [IC(MethodImplOptions.InternalCall)] extern void ReadPixelsImpl_ByRef(ref Rect source, int x, int y, bool recalculateMipMaps);
    }

    public sealed class Cubemap : Texture
    {
        public Cubemap(int size, int format, bool mipChain) { Internal_Create(this, size, format, mipChain); }
        [IC(MethodImplOptions.InternalCall)] static extern void Internal_Create(Cubemap self, int size, int format, bool mipChain);
        [IC(MethodImplOptions.InternalCall)] extern void GetPixel_ByRef(int face, int x, int y, out Color value);
        [IC(MethodImplOptions.InternalCall)] extern void SetPixel_ByRef(int face, int x, int y, ref Color value);
        [IC(MethodImplOptions.InternalCall)] public extern Color[] GetPixels(int face, int mip);
        [IC(MethodImplOptions.InternalCall)] public extern void SetPixels(Color[] colors, int face, int mip);
        [IC(MethodImplOptions.InternalCall)] public extern void Apply(bool updateMipmaps, bool makeNoLongerReadable);
        [IC(MethodImplOptions.InternalCall)] public extern void SmoothEdges(int smoothRegionWidthInPixels);
    }

    public sealed class Texture3D : Texture
    {
        public Texture3D(int width, int height, int depth, int format, bool mipChain) { Internal_Create(this, width, height, depth, format, mipChain); }
        [IC(MethodImplOptions.InternalCall)] static extern void Internal_Create(Texture3D self, int width, int height, int depth, int format, bool mipChain);
        [IC(MethodImplOptions.InternalCall)] public extern Color[] GetPixels(int mip);
        [IC(MethodImplOptions.InternalCall)] public extern Color32[] GetPixels32(int mip);
        [IC(MethodImplOptions.InternalCall)] public extern void SetPixels(Color[] colors, int mip);
        [IC(MethodImplOptions.InternalCall)] public extern void SetPixels32(Color32[] colors, int mip);
        [IC(MethodImplOptions.InternalCall)] public extern void Apply(bool updateMipmaps, bool makeNoLongerReadable);
        public extern int format { [IC(MethodImplOptions.InternalCall)] get; }
        public extern int depth { [IC(MethodImplOptions.InternalCall)] get; }
    }

    public sealed class Texture2DArray : Texture
    {
        public Texture2DArray(int width, int height, int depth, int format, bool mipChain, bool linear) { Internal_Create(this, width, height, depth, format, mipChain, linear); }
        [IC(MethodImplOptions.InternalCall)] static extern void Internal_Create(Texture2DArray self, int width, int height, int depth, int format, bool mipChain, bool linear);
        [IC(MethodImplOptions.InternalCall)] public extern Color[] GetPixels(int slice, int mip);
        [IC(MethodImplOptions.InternalCall)] public extern Color32[] GetPixels32(int slice, int mip);
        [IC(MethodImplOptions.InternalCall)] public extern void SetPixels(Color[] colors, int slice, int mip);
        [IC(MethodImplOptions.InternalCall)] public extern void SetPixels32(Color32[] colors, int slice, int mip);
        [IC(MethodImplOptions.InternalCall)] public extern void Apply(bool updateMipmaps, bool makeNoLongerReadable);
        public extern int depth { [IC(MethodImplOptions.InternalCall)] get; }
    }

    public sealed class CubemapArray : Texture
    {
        public CubemapArray(int faceSize, int cubemapCount, int format, bool mipChain, bool linear) { Internal_Create(this, faceSize, cubemapCount, format, mipChain, linear); }
        [IC(MethodImplOptions.InternalCall)] static extern void Internal_Create(CubemapArray self, int faceSize, int cubemapCount, int format, bool mipChain, bool linear);
        [IC(MethodImplOptions.InternalCall)] public extern Color[] GetPixels(int face, int arrayElement, int mip);
        [IC(MethodImplOptions.InternalCall)] public extern Color32[] GetPixels32(int face, int arrayElement, int mip);
        [IC(MethodImplOptions.InternalCall)] public extern void SetPixels(Color[] colors, int face, int arrayElement, int mip);
        [IC(MethodImplOptions.InternalCall)] public extern void SetPixels32(Color32[] colors, int face, int arrayElement, int mip);
        [IC(MethodImplOptions.InternalCall)] public extern void Apply(bool updateMipmaps, bool makeNoLongerReadable);
        public extern int cubemapCount { [IC(MethodImplOptions.InternalCall)] get; }
    }

    public sealed class SparseTexture : Texture
    {
        public SparseTexture(int width, int height, int format, int mipCount, bool linear) { Internal_Create(this, width, height, format, mipCount, linear); }
        [IC(MethodImplOptions.InternalCall)] static extern void Internal_Create(SparseTexture self, int width, int height, int format, int mipCount, bool linear);
        public extern int tileWidth { [IC(MethodImplOptions.InternalCall)] get; }
        public extern int tileHeight { [IC(MethodImplOptions.InternalCall)] get; }
        public extern bool isCreated { [IC(MethodImplOptions.InternalCall)] get; }
        [IC(MethodImplOptions.InternalCall)] public extern void UpdateTile(int tileX, int tileY, int mip, Color32[] data);
        [IC(MethodImplOptions.InternalCall)] public extern void UpdateTileRaw(int tileX, int tileY, int mip, byte[] data);
        [IC(MethodImplOptions.InternalCall)] public extern void UnloadTile(int tileX, int tileY, int mip);
    }

    // A colour or depth buffer as native code hands it out: its owner's id and its surface.
    public struct RenderBuffer
    {
        internal int m_RenderTextureInstanceId;
        internal IntPtr m_BufferPtr;
    }

    public sealed class RenderTexture : Texture
    {
        public RenderTexture() { Internal_CreateRenderTexture(this); }
        [IC(MethodImplOptions.InternalCall)] public static extern RenderTexture GetTemporary(int width, int height, int depthBuffer, int format, int readWrite, int antiAliasing);
        [IC(MethodImplOptions.InternalCall)] public static extern void ReleaseTemporary(RenderTexture texture);
        public static extern RenderTexture active { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] static extern void GetColorBuffer(RenderTexture texture, out RenderBuffer buffer);
        [IC(MethodImplOptions.InternalCall)] static extern void GetDepthBuffer(RenderTexture texture, out RenderBuffer buffer);
        [IC(MethodImplOptions.InternalCall)] public static extern bool SupportsStencil(RenderTexture texture);
        [IC(MethodImplOptions.InternalCall)] static extern void Internal_CreateRenderTexture(RenderTexture self);
        public extern int width { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int height { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] extern void SetSRGBReadWrite(bool sRGB);
        public extern int depth { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool isPowerOfTwo { [IC(MethodImplOptions.InternalCall)] get; }
        public extern int format { [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool useMipMap { [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool autoGenerateMips { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int dimension { [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool isCubemap { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool isVolume { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int volumeDepth { [IC(MethodImplOptions.InternalCall)] set; }
        public extern int antiAliasing { [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool enableRandomWrite { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] public extern bool Create();
        [IC(MethodImplOptions.InternalCall)] public extern void Release();
        [IC(MethodImplOptions.InternalCall)] public extern bool IsCreated();
        [IC(MethodImplOptions.InternalCall)] public extern void DiscardContents();
        [IC(MethodImplOptions.InternalCall)] public extern void DiscardSelectedContents(bool discardColor, bool discardDepth);
        [IC(MethodImplOptions.InternalCall)] public extern void MarkRestoreExpected();
        [IC(MethodImplOptions.InternalCall)] public extern void GenerateMips();
        [IC(MethodImplOptions.InternalCall)] public extern IntPtr GetNativeDepthBufferPtr(out IntPtr value);
        [IC(MethodImplOptions.InternalCall)] public extern void SetGlobalShaderProperty(string propertyName);
    }
}

namespace GannetCore.Rendering
{
    public sealed class GraphicsSettings : Object
    {
        [IC(MethodImplOptions.InternalCall)] static extern Object GetGraphicsSettings();
        [IC(MethodImplOptions.InternalCall)] public static extern int GetShaderMode(int kind);
        [IC(MethodImplOptions.InternalCall)] public static extern void SetShaderMode(int kind, int mode);
        [IC(MethodImplOptions.InternalCall)] public static extern Shader GetCustomShader(int kind);
        [IC(MethodImplOptions.InternalCall)] public static extern void SetCustomShader(int kind, Shader shader);
    }
}
