// Generated materials: inputs by name, regeneration and its settings, the
// input descriptions, and the textures the generator makes. A frozen material
// refuses every change with an InvalidOperationException.
using System;
using System.Runtime.CompilerServices;
using IC = System.Runtime.CompilerServices.MethodImplAttribute;

namespace GannetCore
{
    // One input as the material describes it; filled by GetInputDescriptions.
    public struct GeneratedMaterialInputDescription
    {
        public string name;
        public string label;
        public string group;
        public int type;
        public bool hasRange;
        public float minimum;
        public float maximum;
        public float step;
        public string[] enumOptions;
        public string[] componentLabels;
    }

    public sealed class GeneratedMaterial : Material
    {
        GeneratedMaterial() : base((Material)null) { }

        [IC(MethodImplOptions.InternalCall)] public static extern void StopAllProcessing();
        public static extern int processingMode { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }

        [IC(MethodImplOptions.InternalCall)] public extern bool HasInput(string inputName);
        [IC(MethodImplOptions.InternalCall)] public extern bool GetBoolean(string inputName);
        [IC(MethodImplOptions.InternalCall)] public extern bool IsInputVisible(string inputName);
        [IC(MethodImplOptions.InternalCall)] public extern void SetBoolean(string inputName, bool value);
        [IC(MethodImplOptions.InternalCall)] public extern float GetFloat(string inputName);
        [IC(MethodImplOptions.InternalCall)] public extern void SetFloat(string inputName, float value);
        public Vector4 GetVector(string inputName) { Vector4 value; GetVector_ByRef(inputName, out value); return value; }
        public Color GetColor(string inputName) { Color value; GetColor_ByRef(inputName, out value); return value; }
        public void SetVector(string inputName, Vector4 value) { SetVector_ByRef(inputName, ref value); }
        public void SetColor(string inputName, Color value) { SetColor_ByRef(inputName, ref value); }
        [IC(MethodImplOptions.InternalCall)] extern void GetVector_ByRef(string inputName, out Vector4 value);
        [IC(MethodImplOptions.InternalCall)] extern void GetColor_ByRef(string inputName, out Color value);
        [IC(MethodImplOptions.InternalCall)] extern void SetVector_ByRef(string inputName, ref Vector4 value);
        [IC(MethodImplOptions.InternalCall)] extern void SetColor_ByRef(string inputName, ref Color value);
        [IC(MethodImplOptions.InternalCall)] public extern int GetEnum(string inputName);
        [IC(MethodImplOptions.InternalCall)] public extern void SetEnum(string inputName, int index);
        [IC(MethodImplOptions.InternalCall)] public extern Texture GetTexture(string inputName);
        [IC(MethodImplOptions.InternalCall)] public extern void SetTexture(string inputName, Texture value);
        [IC(MethodImplOptions.InternalCall)] public extern bool IsInputCached(string inputName);
        [IC(MethodImplOptions.InternalCall)] public extern void CacheInput(string inputName, bool value);
        [IC(MethodImplOptions.InternalCall)] public extern void ClearCache();
        [IC(MethodImplOptions.InternalCall)] public extern GeneratedMaterialInputDescription[] GetInputDescriptions();

        public extern int processingSettings { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int animationUpdateRate { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] public extern void RebuildTextures();
        [IC(MethodImplOptions.InternalCall)] public extern void RebuildTexturesImmediately();
        public extern bool isProcessing { [IC(MethodImplOptions.InternalCall)] get; }
        [IC(MethodImplOptions.InternalCall)] public extern bool HasGeneratedData();
        public extern bool generateAtLoad { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int loadingBehavior { [IC(MethodImplOptions.InternalCall)] get; }
        public extern string preset { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] public extern GeneratedTexture GetGeneratedTexture(string textureName);
        public extern bool isReadable { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] public extern void FreezeAndReleaseSourceData();
        public extern bool isFrozen { [IC(MethodImplOptions.InternalCall)] get; }
        [IC(MethodImplOptions.InternalCall)] public extern Texture[] GetGeneratedTextures();
    }

    public sealed class GeneratedTexture : Texture
    {
        GeneratedTexture() { }

        [IC(MethodImplOptions.InternalCall)] public extern int GetOutputKind();
        public extern GeneratedMaterial material { [IC(MethodImplOptions.InternalCall)] get; }
        public extern bool hasAlpha { [IC(MethodImplOptions.InternalCall)] get; }
        public extern bool isRawFormat { [IC(MethodImplOptions.InternalCall)] get; }
        public extern int effectiveFormat { [IC(MethodImplOptions.InternalCall)] get; }
        [IC(MethodImplOptions.InternalCall)] public extern Color32[] GetPixels32();
    }
}
