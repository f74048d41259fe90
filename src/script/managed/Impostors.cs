// Impostor assets (sizes, image rectangles, outline and material, and the
// per-camera shader values of a billboard) and the impostor renderer's asset.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;

namespace GannetCore
{
    public sealed class ImpostorAsset : Object
    {
        public ImpostorAsset() { Internal_Create(this); }

        public extern float width { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float height { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float bottom { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int imageCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern int vertexCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern int indexCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern Material material { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }

        public Vector4[] GetImageTexCoords() { return GetImageTexCoordsInternal(); }
        public void GetImageTexCoords(List<Vector4> imageTexCoords) { GetImageTexCoordsInternalList(imageTexCoords); }
        public void SetImageTexCoords(List<Vector4> imageTexCoords) { SetImageTexCoordsInternalList(imageTexCoords); }
        public Vector2[] GetVertices() { return GetVerticesInternal(); }
        public void GetVertices(List<Vector2> vertices) { GetVerticesInternalList(vertices); }
        public void SetVertices(List<Vector2> vertices) { SetVerticesInternalList(vertices); }
        public ushort[] GetIndices() { return GetIndicesInternal(); }
        public void GetIndices(List<ushort> indices) { GetIndicesInternalList(indices); }
        public void SetIndices(List<ushort> indices) { SetIndicesInternalList(indices); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void MakeMaterialProperties(MaterialPropertyBlock properties, Camera camera);

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_Create(ImpostorAsset self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Vector4[] GetImageTexCoordsInternal();
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetImageTexCoordsInternalList(object list);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetImageTexCoordsInternalList(object list);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Vector2[] GetVerticesInternal();
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetVerticesInternalList(object list);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetVerticesInternalList(object list);
        [MethodImpl(MethodImplOptions.InternalCall)] extern ushort[] GetIndicesInternal();
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetIndicesInternalList(object list);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetIndicesInternalList(object list);
    }

    public sealed class ImpostorRenderer : Renderer
    {
        public extern ImpostorAsset asset { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
    }
}
