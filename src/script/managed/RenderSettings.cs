// Scene render settings and quality levels, the screen, baked lighting
// switches, graphics device state and immediate-mode drawing, system
// information, the cursor, logging and displays, and object references.
using System;
using System.Runtime.CompilerServices;
using IC = System.Runtime.CompilerServices.MethodImplAttribute;

namespace GannetCore
{
    public static class RenderSettings
    {
        public static extern bool fog { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern int fogMode { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] static extern void GetFogColor(out Color value);
        [IC(MethodImplOptions.InternalCall)] static extern void SetFogColor(ref Color value);
        public static Color fogColor { get { Color c; GetFogColor(out c); return c; } set { SetFogColor(ref value); } }
        public static extern float fogDensity { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern float fogStartDistance { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern float fogEndDistance { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern int ambientMode { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] static extern void GetAmbientSkyColor(out Color value);
        [IC(MethodImplOptions.InternalCall)] static extern void SetAmbientSkyColor(ref Color value);
        [IC(MethodImplOptions.InternalCall)] static extern void GetAmbientEquatorColor(out Color value);
        [IC(MethodImplOptions.InternalCall)] static extern void SetAmbientEquatorColor(ref Color value);
        [IC(MethodImplOptions.InternalCall)] static extern void GetAmbientGroundColor(out Color value);
        [IC(MethodImplOptions.InternalCall)] static extern void SetAmbientGroundColor(ref Color value);
        public static Color ambientSkyColor { get { Color c; GetAmbientSkyColor(out c); return c; } set { SetAmbientSkyColor(ref value); } }
        public static Color ambientEquatorColor { get { Color c; GetAmbientEquatorColor(out c); return c; } set { SetAmbientEquatorColor(ref value); } }
        public static Color ambientGroundColor { get { Color c; GetAmbientGroundColor(out c); return c; } set { SetAmbientGroundColor(ref value); } }
        public static extern float ambientIntensity { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] static extern void GetAmbientProbe(out GannetCore.Rendering.SphericalHarmonicsL2 value);
        [IC(MethodImplOptions.InternalCall)] static extern void SetAmbientProbe(ref GannetCore.Rendering.SphericalHarmonicsL2 value);
        public static GannetCore.Rendering.SphericalHarmonicsL2 ambientProbe { get { GannetCore.Rendering.SphericalHarmonicsL2 p; GetAmbientProbe(out p); return p; } set { SetAmbientProbe(ref value); } }
        public static extern float haloStrength { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern float flareStrength { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern float flareFadeSpeed { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern float reflectionIntensity { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern int reflectionBounces { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern int reflectionMode { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern int reflectionResolution { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern Texture customReflection { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern Material skybox { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern Light sun { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] static extern void GetIndirectColor(out Color value);
        public static Color subtractiveShadowColor { get { Color c; GetIndirectColor(out c); return c; } }
        [IC(MethodImplOptions.InternalCall)] public static extern Texture GetDefaultTexture();
        [IC(MethodImplOptions.InternalCall)] public static extern void Reset();
        [IC(MethodImplOptions.InternalCall)] public static extern Object GetRenderSettings();
        [IC(MethodImplOptions.InternalCall)] public static extern Material GetSceneSkyMaterial();
    }

    public static partial class QualitySettings
    {
        [IC(MethodImplOptions.InternalCall)] public static extern int GetQualityLevel();
        [IC(MethodImplOptions.InternalCall)] public static extern void SetQualityLevel(int index, bool applyExpensiveChanges);
        [IC(MethodImplOptions.InternalCall)] public static extern void SetQualityLevelAndApply(int index);
        [IC(MethodImplOptions.InternalCall)] public static extern void IncreaseLevel(bool applyExpensiveChanges);
        [IC(MethodImplOptions.InternalCall)] public static extern void DecreaseLevel(bool applyExpensiveChanges);
        public static extern int shadows { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern int shadowResolution { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern int shadowProjection { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern int shadowCascades { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern float shadowDistance { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern float shadowNearPlaneOffset { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern float shadowCascade2Split { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] static extern void GetShadowCascade4Split(out Vector3 value);
        [IC(MethodImplOptions.InternalCall)] static extern void SetShadowCascade4Split(ref Vector3 value);
        public static Vector3 shadowCascade4Split { get { Vector3 v; GetShadowCascade4Split(out v); return v; } set { SetShadowCascade4Split(ref value); } }
        public static extern int skinWeights { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern int masterTextureLimit { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern int anisotropicFiltering { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern int vSyncCount { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern int maximumLODLevel { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern int antiAliasing { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern bool softParticles { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern bool realtimeLighting { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern bool realtimeReflectionProbes { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern bool billboardsFaceCameraPosition { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern float lodBias { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern int particleRaycastBudget { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern int asyncUploadTimeSlice { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern int asyncUploadBufferSize { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern int deviceValue { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern int activeColorSpace { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern string[] names { [IC(MethodImplOptions.InternalCall)] get; }
    }

    public static partial class Screen
    {
        [IC(MethodImplOptions.InternalCall)] public static extern void SetResolution(int width, int height, bool fullScreen, int preferredRefreshRate);
        public static extern int width { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern int height { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern bool fullScreen { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] public static extern int SetDisplayOption(int value);
    }

    public static partial class LightmapSettings
    {
        public static extern int lightmapsMode { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern Object lightProbes { [IC(MethodImplOptions.InternalCall)] get; }
        [IC(MethodImplOptions.InternalCall)] public static extern void Reset();
    }

    public static class GraphicsState
    {
        [IC(MethodImplOptions.InternalCall)] public static extern void ResetRenderTarget();
        [IC(MethodImplOptions.InternalCall)] static extern void SetRenderTargetBuffers_ByRef(ref RenderBuffer color, ref RenderBuffer depth, int mip, int face, int slice);
        public static void SetRenderTarget(RenderBuffer color, RenderBuffer depth, int mip, int face, int slice) { SetRenderTargetBuffers_ByRef(ref color, ref depth, mip, face, slice); }
        [IC(MethodImplOptions.InternalCall)] public static extern void SetRenderTargetTexture(RenderTexture texture, int mip, int face, int slice);
        [IC(MethodImplOptions.InternalCall)] static extern void GetActiveColorBuffer(out RenderBuffer buffer);
        [IC(MethodImplOptions.InternalCall)] static extern void GetActiveDepthBuffer(out RenderBuffer buffer);
        public static RenderBuffer activeColorBuffer { get { RenderBuffer b; GetActiveColorBuffer(out b); return b; } }
        public static RenderBuffer activeDepthBuffer { get { RenderBuffer b; GetActiveDepthBuffer(out b); return b; } }
        public static extern bool invertCulling { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] public static extern void SetRandomWriteTarget(int index, ComputeBuffer buffer);
        [IC(MethodImplOptions.InternalCall)] public static extern void SetRandomWriteBuffer(int index, ComputeBuffer buffer, bool preserveCounterValue);
        [IC(MethodImplOptions.InternalCall)] public static extern void Clear(bool clearDepth, bool clearColor, ref Color color, float depth);
        [IC(MethodImplOptions.InternalCall)] public static extern IntPtr GetNativeTextureHandle(int textureId, out IntPtr handle);
        [IC(MethodImplOptions.InternalCall)] public static extern void Flush();
        public static extern bool stateFlag { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern bool insideFrame { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern bool sRGBWrite { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern bool deviceFlag { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] public static extern void SetMaxQueuedFrames(int count);
        [IC(MethodImplOptions.InternalCall)] public static extern void InvalidateState();
        public static extern int shaderLevel { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern int constant { [IC(MethodImplOptions.InternalCall)] get; }
        // Two words of the device's frame statistics that only scripts use.
        public static extern int frameStatsWordA { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern int frameStatsWordB { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
    }

    public static class GL
    {
        public const int LINES = 1;
        public const int TRIANGLES = 4;
        public const int TRIANGLE_STRIP = 5;
        public const int QUADS = 7;
        [IC(MethodImplOptions.InternalCall)] public static extern void Begin(int mode);
        [IC(MethodImplOptions.InternalCall)] public static extern void End();
        [IC(MethodImplOptions.InternalCall)] public static extern void Vertex3(float x, float y, float z);
        [IC(MethodImplOptions.InternalCall)] public static extern void Vertex(ref Vector3 v);
        [IC(MethodImplOptions.InternalCall)] public static extern void Color(ref GannetCore.Color c);
        [IC(MethodImplOptions.InternalCall)] public static extern void TexCoord2(float x, float y);
        [IC(MethodImplOptions.InternalCall)] public static extern void TexCoord3(float x, float y, float z);
        [IC(MethodImplOptions.InternalCall)] public static extern void TexCoord(ref Vector3 v);
        [IC(MethodImplOptions.InternalCall)] public static extern void MultiTexCoord2(int unit, float x, float y);
        [IC(MethodImplOptions.InternalCall)] public static extern void MultiTexCoord3(int unit, float x, float y, float z);
        [IC(MethodImplOptions.InternalCall)] public static extern void MultiTexCoord(int unit, ref Vector3 v);
        [IC(MethodImplOptions.InternalCall)] public static extern void LoadOrtho();
        [IC(MethodImplOptions.InternalCall)] public static extern void LoadPixelMatrix();
        [IC(MethodImplOptions.InternalCall)] public static extern void LoadPixelMatrixRect(float left, float right, float bottom, float top);
        [IC(MethodImplOptions.InternalCall)] public static extern void Viewport(ref Rect pixelRect);
        [IC(MethodImplOptions.InternalCall)] public static extern void LoadIdentity();
        [IC(MethodImplOptions.InternalCall)] static extern void GetWorldMatrix(out Matrix4x4 value);
        [IC(MethodImplOptions.InternalCall)] static extern void SetWorldMatrix(ref Matrix4x4 value);
        public static Matrix4x4 modelview { get { Matrix4x4 m; GetWorldMatrix(out m); return m; } set { SetWorldMatrix(ref value); } }
        [IC(MethodImplOptions.InternalCall)] public static extern void LoadProjectionMatrix(ref Matrix4x4 matrix);
        [IC(MethodImplOptions.InternalCall)] public static extern void SetViewMatrix(ref Matrix4x4 matrix);
        [IC(MethodImplOptions.InternalCall)] public static extern void PushMatrix();
        [IC(MethodImplOptions.InternalCall)] public static extern void PopMatrix();
        [IC(MethodImplOptions.InternalCall)] public static extern void GetDeviceProjectionMatrix(ref Matrix4x4 projection, bool renderIntoTexture, out Matrix4x4 result);
    }

    public static class SystemInfo
    {
        public static extern int processorCount { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern int systemMemorySize { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern string operatingSystem { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern string processorType { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern string deviceModel { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern string deviceName { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern string deviceUniqueIdentifier { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern int deviceType { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern bool supportsAudio { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern bool supportsVibration { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern string graphicsDeviceName { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern string graphicsDeviceVendor { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern string graphicsDeviceVersion { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern int graphicsDeviceVendorID { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern int graphicsDeviceID { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern int graphicsShaderLevel { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern int maxTextureSize { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern int maxRenderBufferSize { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern int graphicsDeviceType { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern bool graphicsMultiThreaded { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern bool supports3DTextures { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern bool supports2DArrayTextures { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern bool supportsCubemapArrayTextures { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern bool supportsComputeShaders { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern bool supportsInstancing { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern bool supportsIndirectDraws { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern bool supportsMultisampling { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern bool supports32BitIndices { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern bool supportsNonPowerOfTwoTextures { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern bool supportsRandomWrite { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern int supportedRenderTargetCount { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern int maxCubemapSize { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern int npotSupport { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern bool supportsShadows { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern bool supportsRawShadowDepthSampling { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern bool supportsMotionVectors { [IC(MethodImplOptions.InternalCall)] get; }
        [IC(MethodImplOptions.InternalCall)] public static extern bool SupportsRenderTextureFormat(int format);
        [IC(MethodImplOptions.InternalCall)] public static extern bool SupportsTextureFormat(int format);
    }

    public partial class ScriptData
    {
        [IC(MethodImplOptions.InternalCall)] public static extern ScriptData CreateInstanceFromType(Type type);
        [IC(MethodImplOptions.InternalCall)] public static extern ScriptData CreateInstanceFromName(string className);
        [IC(MethodImplOptions.InternalCall)] internal static extern void CreateFromScript(ScriptData self);
        // Stored with the project: such an object outlives its managed side.
        public extern bool isPersistent { [IC(MethodImplOptions.InternalCall)] get; }
    }

    public partial class Cursor
    {
        public static extern bool visible { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern int lockState { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] public static extern void SetCursor(Texture texture, ref Vector2 hotspot, int cursorMode);
    }

    public static class Debug
    {
        [IC(MethodImplOptions.InternalCall)] public static extern void Log(int logType, string message, Object context);
        [IC(MethodImplOptions.InternalCall)] public static extern void LogException(Exception exception, Object context);
        public static extern string logFilePath { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern bool developerConsoleVisible { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] public static extern void ClearDeveloperConsole();
        public static extern bool isDebugBuild { [IC(MethodImplOptions.InternalCall)] get; }
        // A player draws no debug lines and has no editor to pause.
        public static void DrawLine(Vector3 start, Vector3 end, Color color) { DrawLine_ByRef(ref start, ref end, ref color); }
        [IC(MethodImplOptions.InternalCall)] static extern void DrawLine_ByRef(ref Vector3 start, ref Vector3 end, ref Color color);
        [IC(MethodImplOptions.InternalCall)] public static extern void Break();
    }

    public partial class Display
    {
        [IC(MethodImplOptions.InternalCall)] static extern void GetSystemExtImpl(int index, out int width, out int height);
        [IC(MethodImplOptions.InternalCall)] static extern void GetRenderingExtImpl(int index, out int width, out int height);
        [IC(MethodImplOptions.InternalCall)] static extern bool ActivateDisplayImpl(int index, int width, int height, int refreshRate);
        [IC(MethodImplOptions.InternalCall)] static extern bool SetParamsImpl(int index, int width, int height, int x, int y);
        [IC(MethodImplOptions.InternalCall)] static extern int RelativeMouseAtImpl(int x, int y, out int rx, out int ry);

        // Starts rendering to this display; a size of 0 keeps the display's own.
        public bool Activate(int width, int height, int refreshRate) { return ActivateDisplayImpl(nativeIndex, width, height, refreshRate); }
        public bool Activate() { return Activate(0, 0, 60); }
        // Sizes this display's window and places it relative to the display's corner.
        public bool SetParams(int width, int height, int x, int y) { return SetParamsImpl(nativeIndex, width, height, x, y); }
    }

    public partial class Object
    {
        [IC(MethodImplOptions.InternalCall)] public static extern Object FindObjectFromInstanceID(int instanceID);
    }

    public partial class Renderer
    {
        [IC(MethodImplOptions.InternalCall)] public extern Material[] GetMaterialArray();
    }
    public sealed class Projector : Behaviour
    {
        public extern float nearClipPlane { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float farClipPlane { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float fieldOfView { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float aspectRatio { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool orthographic { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float orthographicSize { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int ignoreLayers { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern Material material { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
    }

    // A camera's own sky material.
    public sealed class SkyOverride : Behaviour
    {
        public extern Material material { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
    }

    public sealed class LightProbeData : Object
    {
        public extern Vector3[] positions { [IC(MethodImplOptions.InternalCall)] get; }
        public extern GannetCore.Rendering.SphericalHarmonicsL2[] bakedProbes { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int count { [IC(MethodImplOptions.InternalCall)] get; }
        public static void GetInterpolatedProbe(Vector3 position, Renderer renderer, out GannetCore.Rendering.SphericalHarmonicsL2 probe)
        {
            GetInterpolatedProbe_ByRef(ref position, renderer, out probe);
        }
        [IC(MethodImplOptions.InternalCall)] static extern void GetInterpolatedProbe_ByRef(ref Vector3 position, Renderer renderer, out GannetCore.Rendering.SphericalHarmonicsL2 probe);
    }

    // One lightmap of the scene's list.
    public sealed class LightmapData
    {
        public Texture lightmapColor;
        public Texture lightmapDir;
    }

    public static partial class LightmapSettings
    {
        public static extern LightmapData[] lightmaps { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
    }

    public static partial class Screen
    {
        public static extern Resolution[] resolutions { [IC(MethodImplOptions.InternalCall)] get; }
    }

    // An environment probe a renderer blends, with its weight.
    public struct ProbeBlendInfo
    {
        public ReflectionProbe probe;
        public float weight;
    }

    public sealed class RigidMeshRenderer : Renderer
    {
        public extern Mesh additionalVertexStreams { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
    }

    public partial class Renderer
    {
        [IC(MethodImplOptions.InternalCall)] public extern Transform GetStaticBatchRoot();
        [IC(MethodImplOptions.InternalCall)] public extern Object GetProbeVolumeOverride();
        [IC(MethodImplOptions.InternalCall)] public extern Transform GetProbeAnchor();
        [IC(MethodImplOptions.InternalCall)] public extern int GetClosestProbes(System.Collections.Generic.List<ProbeBlendInfo> result);
    }
}
