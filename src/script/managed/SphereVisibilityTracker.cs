// A set of bounding spheres whose visibility and distance band the engine
// works out after every cull of the target camera. Dispose it when done: a
// tracker left to the collector is disposed with an error.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace GannetCore
{
    // One sphere whose visibility or distance band changed since it was last reported.
    public struct SphereStateChange
    {
        const byte kVisibleBit = 0x80;
        const byte kBandMask = 0x7F;
        int m_Index;
        byte m_Previous;
        byte m_Current;

        internal SphereStateChange(int index, byte previous, byte current)
        {
            m_Index = index;
            m_Previous = previous;
            m_Current = current;
        }

        public int index { get { return m_Index; } }
        public bool isVisible { get { return (m_Current & kVisibleBit) != 0; } }
        public bool wasVisible { get { return (m_Previous & kVisibleBit) != 0; } }
        public bool hasBecomeVisible { get { return isVisible && !wasVisible; } }
        public bool hasBecomeInvisible { get { return !isVisible && wasVisible; } }
        public int currentDistance { get { return m_Current & kBandMask; } }
        public int previousDistance { get { return m_Previous & kBandMask; } }
    }

    public delegate void SphereStateChanged(SphereStateChange change);

    // Sequential: the native record's address stays the first field, where the
    // engine reads it, ahead of the event.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class SphereVisibilityTracker : IDisposable
    {
        internal IntPtr m_Ptr;

        // Told of every sphere whose state changed, after each cull of the
        // target camera: first those that are visible now, then the others.
        public SphereStateChanged onStateChanged;

        // The engine's report of one tracker: count records of eight bytes
        // (index, previous state, current state, two spare bytes) at changes.
        static void CallStateChanged(SphereVisibilityTracker tracker, IntPtr changes, int count)
        {
            if (tracker == null || tracker.onStateChanged == null || changes == IntPtr.Zero)
                return;
            for (int i = 0; i < count; ++i)
            {
                IntPtr record = new IntPtr(changes.ToInt64() + 8L * i);
                tracker.onStateChanged(new SphereStateChange(Marshal.ReadInt32(record), Marshal.ReadByte(record, 4),
                                                             Marshal.ReadByte(record, 5)));
            }
        }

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
        public void SetDistanceReferencePoint(Vector3 point) { SetDistanceReferencePoint_ByRef(ref point); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetDistanceReferencePoint_ByRef(ref Vector3 point);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetDistanceReferenceTransform(Transform transform);
    }
}
