// A set of bounding spheres whose visibility and distance band the engine
// works out after every cull of the target camera. Dispose it when done: a
// tracker left to the collector is disposed with an error.
using System;
using System.Runtime.CompilerServices;

namespace GannetCore
{
    public sealed class SphereVisibilityTracker : IDisposable
    {
        internal IntPtr m_Ptr;

        public SphereVisibilityTracker() { Create(); }
        ~SphereVisibilityTracker() { FinalizeTracker(); }
        public void Dispose() { DisposeNative(); GC.SuppressFinalize(this); }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void Create();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void DisposeNative();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void FinalizeTracker();

        public extern bool enabled
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern Camera targetCamera
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetBoundingSpheres(Vector4[] spheres);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetBoundingSphereCount(int count);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void EraseSwapBack(int index);
        public int QueryIndices(bool visible, int[] result, int firstIndex)
        {
            return QueryIndices(visible, 0, 2, result, firstIndex);
        }
        public int QueryIndices(int distanceIndex, int[] result, int firstIndex)
        {
            return QueryIndices(false, distanceIndex, 1, result, firstIndex);
        }
        public int QueryIndices(bool visible, int distanceIndex, int[] result, int firstIndex)
        {
            return QueryIndices(visible, distanceIndex, 0, result, firstIndex);
        }
        [MethodImpl(MethodImplOptions.InternalCall)]
        extern int QueryIndices(bool visible, int distanceIndex, int options, int[] result, int firstIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsVisible(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetDistance(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetBoundingDistances(float[] distances);
        public void SetDistanceReferencePoint(Vector3 point) { SetDistanceReferencePoint_Injected(ref point); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetDistanceReferencePoint_Injected(ref Vector3 point);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetDistanceReferenceTransform(Transform transform);
    }
}
