// Draw (sorting) layers, spherical-harmonics lighting values, the start-up
// splash, memory statistics and the calls that are not available here.
using System;
using System.Runtime.CompilerServices;

namespace GannetCore
{
    public static class SortingLayer
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetLayerValueFromID(int id);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool IsValid(int id);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int[] GetSortingLayerIDsInternal();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetLayerValueFromName(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int NameToID(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string IDToName(int id);
    }

    public static class UnavailableServices
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Open();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Close();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void OpenWithText(string text);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int Query(string text);
    }
}

namespace GannetCore.Rendering
{
    // Three colour channels of nine coefficients each.
    public struct SphericalHarmonicsL2
    {
        internal float c0, c1, c2, c3, c4, c5, c6, c7, c8;
        internal float c9, c10, c11, c12, c13, c14, c15, c16, c17;
        internal float c18, c19, c20, c21, c22, c23, c24, c25, c26;

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ClearInternal(ref SphericalHarmonicsL2 coefficients);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void AddAmbientLightInternal(Vector3 colour, ref SphericalHarmonicsL2 coefficients);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void AddDirectionalLightInternal(Vector3 colour, ref Vector4 direction, ref SphericalHarmonicsL2 coefficients);
    }

    public static class SplashScreen
    {
        public static extern bool isFinished { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Begin();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Draw();
    }
}

namespace GannetCore.Profiling
{
    public static class MemoryStatistics
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool SetTempAllocatorRequestedSize(uint bytes);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetTempAllocatorUsed();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetTotalAllocatedMemory();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetTotalReservedMemory();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetTotalUnusedReservedMemory();
    }
}
