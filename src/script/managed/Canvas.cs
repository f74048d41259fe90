// The UI canvas to scripts: the canvas and its sorting, the element renderer
// a UI graphic draws through, the element group's alpha and flags, the screen
// helpers and the conversions between UI vertices and their attribute lists.
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using IC = System.Runtime.CompilerServices.MethodImplAttribute;

namespace GannetCore
{
    // One UI vertex (60 bytes), in the player's own layout.
    [StructLayout(LayoutKind.Sequential)]
    public struct UIVertex
    {
        public Vector3 position;
        public Vector3 normal;
        public Color32 color;
        public Vector2 uv0;
        public Vector2 uv1;
        public Vector4 tangent;
    }

    public sealed class Canvas : Behaviour
    {
        public delegate void WillRenderCanvases();
        // Raised by the player once a frame before the canvases are drawn.
        public static event WillRenderCanvases willRenderCanvases;
        static void SendWillRenderCanvases() { if (willRenderCanvases != null) willRenderCanvases(); }

        public extern int renderMode { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool isRootCanvas { [IC(MethodImplOptions.InternalCall)] get; }
        public extern Camera worldCamera { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern Canvas rootCanvas { [IC(MethodImplOptions.InternalCall)] get; }
        public Rect pixelRect { get { Rect r; get_pixelRect_ByRef(out r); return r; } }
        [IC(MethodImplOptions.InternalCall)] extern void get_pixelRect_ByRef(out Rect value);
        public extern float scaleFactor { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float referencePixelsPerUnit { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool pixelPerfect { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool overridePixelPerfect { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float planeDistance { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int targetDisplay { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int sortingLayerID { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern string sortingLayerName { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int cachedSortingLayerValue { [IC(MethodImplOptions.InternalCall)] get; }
        public extern int sortingOrder { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool overrideSorting { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int renderOrder { [IC(MethodImplOptions.InternalCall)] get; }
        public extern float sortingGridNormalizedSize { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int sortingGridSize { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }

        [IC(MethodImplOptions.InternalCall)] public static extern Material GetDefaultCanvasMaterial();
        [IC(MethodImplOptions.InternalCall)] public static extern Material GetLettersCanvasMaterial();
    }

    public sealed class CanvasElementRenderer : Component
    {
        public Color GetColor() { Color c; GetColor_ByRef(out c); return c; }
        public void SetColor(Color color) { SetColor_ByRef(ref color); }
        [IC(MethodImplOptions.InternalCall)] extern void GetColor_ByRef(out Color value);
        [IC(MethodImplOptions.InternalCall)] extern void SetColor_ByRef(ref Color value);
        [IC(MethodImplOptions.InternalCall)] public extern float GetAlpha();
        [IC(MethodImplOptions.InternalCall)] public extern void SetAlpha(float alpha);
        public void EnableRectClipping(Rect rect) { EnableRectClipping_ByRef(ref rect); }
        [IC(MethodImplOptions.InternalCall)] extern void EnableRectClipping_ByRef(ref Rect rect);
        [IC(MethodImplOptions.InternalCall)] public extern void DisableRectClipping();
        public extern bool hasRectClipping { [IC(MethodImplOptions.InternalCall)] get; }
        public extern bool cull { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool hasPopInstruction { [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] public extern void SetMesh(Mesh mesh);
        [IC(MethodImplOptions.InternalCall)] public extern void Clear();
        public extern int materialCount { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] public extern void SetMaterial(Material material, int index);
        [IC(MethodImplOptions.InternalCall)] public extern Material GetMaterial(int index);
        public extern int popMaterialCount { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] public extern void SetPopMaterial(Material material, int index);
        [IC(MethodImplOptions.InternalCall)] public extern Material GetPopMaterial(int index);
        [IC(MethodImplOptions.InternalCall)] public extern void SetTexture(Texture texture);
        [IC(MethodImplOptions.InternalCall)] public extern void SetAlphaTexture(Texture texture);
        public extern int absoluteDepth { [IC(MethodImplOptions.InternalCall)] get; }
        public extern int relativeDepth { [IC(MethodImplOptions.InternalCall)] get; }
        public extern bool hasMoved { [IC(MethodImplOptions.InternalCall)] get; }
    }

    public sealed class CanvasElementGroup : Behaviour
    {
        public extern float alpha { [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool interactable { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool blocksRaycasts { [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool ignoreParentGroups { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
    }

    public static class CanvasUtility
    {
        public static bool RectangleContainsScreenPoint(AnchoredTransform element, Vector2 point, Camera camera)
        {
            return RectangleContainsScreenPoint_ByRef(element, ref point, camera);
        }
        public static Vector2 PixelAdjustPoint(Vector2 point, Transform element, Canvas canvas)
        {
            Vector2 v;
            PixelAdjustPoint_ByRef(ref point, element, canvas, out v);
            return v;
        }
        public static Rect PixelAdjustRect(AnchoredTransform element, Canvas canvas)
        {
            Rect r;
            PixelAdjustRect_ByRef(element, canvas, out r);
            return r;
        }
        [IC(MethodImplOptions.InternalCall)] static extern bool RectangleContainsScreenPoint_ByRef(AnchoredTransform element, ref Vector2 point, Camera camera);
        [IC(MethodImplOptions.InternalCall)] static extern void PixelAdjustPoint_ByRef(ref Vector2 point, Transform element, Canvas canvas, out Vector2 result);
        [IC(MethodImplOptions.InternalCall)] static extern void PixelAdjustRect_ByRef(AnchoredTransform element, Canvas canvas, out Rect result);
    }

    // UI vertices to and from their attribute lists; every list must be given.
    public static class UiMeshVertexStreams
    {
        [IC(MethodImplOptions.InternalCall)]
        public static extern void Split(List<UIVertex> vertices, List<Vector3> positions, List<Color32> colors,
                                        List<Vector2> uv0, List<Vector2> uv1, List<Vector3> normals,
                                        List<Vector4> tangents);
        [IC(MethodImplOptions.InternalCall)]
        public static extern void BuildSequentialIndices(List<UIVertex> vertices, List<int> indices);
        [IC(MethodImplOptions.InternalCall)]
        public static extern void Assemble(List<UIVertex> vertices, List<Vector3> positions, List<Color32> colors,
                                           List<Vector2> uv0, List<Vector2> uv1, List<Vector3> normals,
                                           List<Vector4> tangents, List<int> indices);
    }
}
