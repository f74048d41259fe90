// Data buffers on the graphics device and the compute shaders that run on them.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace GannetCore
{
    // Release it when done: the device buffer is not freed by the collector,
    // whose thread may not touch the device.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class ComputeBuffer : IDisposable
    {
        internal IntPtr m_Ptr;
        readonly int m_Count;
        readonly int m_Stride;

        public ComputeBuffer(int count, int stride) : this(count, stride, 0) { }
        public ComputeBuffer(int count, int stride, int type)
        {
            m_Count = count;
            m_Stride = stride;
            InitBuffer(this, count, stride, type);
        }
        public void Dispose() { DestroyBuffer(this); }
        public void Release() { Dispose(); }

        public int count { get { return m_Count; } }
        public int stride { get { return m_Stride; } }

        public void SetData(Array data) { InternalSetData(data, Marshal.SizeOf(data.GetType().GetElementType())); }
        public void GetData(Array data) { InternalGetData(data, Marshal.SizeOf(data.GetType().GetElementType())); }
        public IntPtr GetNativeBufferPtr() { IntPtr handle; return GetNativeBufferPtr(out handle); }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void InitBuffer(ComputeBuffer buffer, int count, int stride, int type);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void DestroyBuffer(ComputeBuffer buffer);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void InternalSetData(Array data, int elementSize);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void InternalGetData(Array data, int elementSize);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetCounterValue(uint counterValue);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void CopyCount(ComputeBuffer source, ComputeBuffer destination, int destinationOffset);
        [MethodImpl(MethodImplOptions.InternalCall)] extern IntPtr GetNativeBufferPtr(out IntPtr handle);
    }

    public sealed class ComputeShader : Object
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int FindKernel(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool HasKernel(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetKernelThreadGroupSizes(int kernelIndex, out uint x, out uint y, out uint z);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool SetFloat(int nameId, float value);
        public bool SetVector(int nameId, Vector4 value) { return SetVector_ByRef(nameId, ref value); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool SetVector_ByRef(int nameId, ref Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool SetFloatArray(int nameId, float[] values);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool SetVectorArray(int nameId, Vector4[] values);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool SetBuffer(int kernelIndex, int nameId, ComputeBuffer buffer);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool Dispatch(int kernelIndex, int threadGroupsX, int threadGroupsY, int threadGroupsZ);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool DispatchIndirect(int kernelIndex, ComputeBuffer argumentsBuffer, uint argumentsOffset);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int QueryKeywordValue(string keyword, out long value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string[] GetKeywordNames();
    }
}
