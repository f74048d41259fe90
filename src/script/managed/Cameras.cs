// Cameras: projection and clipping, clearing, viewport and targets, matrices
// (single view and per eye), point conversions, rendering now, replacement
// shaders, command lists of the camera's events, picking and the camera list.
using System;
using System.Runtime.CompilerServices;
using GannetCore.Rendering;

namespace GannetCore
{
    public partial class Camera
    {
        // A colour or depth buffer a camera draws into: the owning texture's id and the device surface.
        public struct TargetBuffer { internal int m_RenderTextureInstanceID; internal IntPtr m_BufferPtr; }

        public static extern Camera main { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern Camera current { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern int allCamerasCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern Camera[] allCameras { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern float fieldOfView { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float nearClipPlane { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float farClipPlane { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float orthographicSize { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool orthographic { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float aspect { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float depth { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int renderingPath { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int actualRenderingPath { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern bool allowHDR { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool hdr { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern int clearFlags { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern uint cullingMask { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern uint eventMask { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int pixelWidth { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern int pixelHeight { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern Texture targetTexture { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int targetDisplay { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float[] layerCullDistances { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern uint depthTextureMode { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int cameraType { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int transparencySortMode { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int opaqueSortMode { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool forceIntoRenderTexture { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool clearStencilAfterLightingPass { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool scriptedEvents { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool layerCullSpherical { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool useOcclusionCulling { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool stereoEnabled { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern int stereoActiveEye { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern float stereoSeparation { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float stereoConvergence { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int commandBufferCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetAllCameras(Camera[] array);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetupCurrent(Camera camera);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ResetFieldOfView();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ResetAspect();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string[] GetConfigurationWarnings();
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void get_backgroundColor_ByRef(out Color ret);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void set_backgroundColor_ByRef(ref Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void get_rect_ByRef(out Rect ret);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void set_rect_ByRef(ref Rect value);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void get_pixelRect_ByRef(out Rect ret);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void set_pixelRect_ByRef(ref Rect value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetTargetBuffersImpl(ref TargetBuffer color, ref TargetBuffer depth);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void CopyFrom(Camera other);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void get_worldToCameraMatrix_ByRef(out Matrix4x4 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void set_worldToCameraMatrix_ByRef(ref Matrix4x4 m);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ResetWorldToCameraMatrix();
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void get_cameraToWorldMatrix_ByRef(out Matrix4x4 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void get_projectionMatrix_ByRef(out Matrix4x4 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void set_projectionMatrix_ByRef(ref Matrix4x4 m);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ResetProjectionMatrix();
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void get_nonJitteredProjectionMatrix_ByRef(out Matrix4x4 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void set_nonJitteredProjectionMatrix_ByRef(ref Matrix4x4 m);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void get_cullingMatrix_ByRef(out Matrix4x4 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void set_cullingMatrix_ByRef(ref Matrix4x4 m);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ResetCullingMatrix();
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void CalculateObliqueMatrix_ByRef(ref Vector4 plane, out Matrix4x4 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Matrix4x4[] GetStereoViewMatrices();
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void GetStereoViewMatrix_ByRef(int eye, out Matrix4x4 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void SetStereoViewMatrices_ByRef(ref Matrix4x4 left, ref Matrix4x4 right);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void SetStereoViewMatrix_ByRef(int eye, ref Matrix4x4 m);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ResetStereoViewMatrices();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Matrix4x4[] GetStereoProjectionMatrices();
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void GetStereoProjectionMatrix_ByRef(int eye, out Matrix4x4 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void SetStereoProjectionMatrices_ByRef(ref Matrix4x4 left, ref Matrix4x4 right);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void SetStereoProjectionMatrix_ByRef(int eye, ref Matrix4x4 m);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ResetStereoProjectionMatrices();
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void WorldToScreenPoint_ByRef(ref Vector3 p, out Vector3 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void WorldToViewportPoint_ByRef(ref Vector3 p, out Vector3 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void ViewportToWorldPoint_ByRef(ref Vector3 p, out Vector3 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void ScreenToWorldPoint_ByRef(ref Vector3 p, out Vector3 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void ScreenToViewportPoint_ByRef(ref Vector3 p, out Vector3 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void ViewportToScreenPoint_ByRef(ref Vector3 p, out Vector3 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void ScreenPointToRay_ByRef(ref Vector3 p, out Ray ret);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void ViewportPointToRay_ByRef(ref Vector3 p, out Ray ret);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void CalculateFrustumCornersInternal_ByRef(ref Rect viewport, float distance, int eye, Vector3[] corners);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Render();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RenderDontRestore();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RenderWithShader(Shader shader, string tag);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetReplacementShader(Shader shader, string tag);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ResetReplacementShader();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool Internal_RenderToCubemapTexture(Texture cube, int faceMask);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool Internal_RenderToCubemapRT(Texture target, int faceMask);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void AddCommandBuffer(int evt, RenderCommandList list);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RemoveCommandBuffer(int evt, RenderCommandList list);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RemoveCommandBuffers(int evt);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RemoveAllCommandBuffers();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern RenderCommandList[] GetCommandBuffers(int evt);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern Entity RaycastTry_ByRef(ref Ray ray, float distance, int mask, int option);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern Entity RaycastTry2D_ByRef(ref Ray ray, float distance, int mask, int option);
    }
}
