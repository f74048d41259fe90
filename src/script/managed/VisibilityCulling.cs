// The visibility-culling runtime's entry points: raw pointers in and out, no
// receiver checks. Data blocks, queries, query contexts and gate states
// belong to the caller, who frees each through its own entry point.
using System;
using System.Runtime.CompilerServices;

namespace GannetCore.Rendering
{
    public static class VisibilityRuntime
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void FreeData(IntPtr data);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern IntPtr LoadData(IntPtr bytes, int size);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern IntPtr DataBase(IntPtr data);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int ObjectCount(IntPtr data);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern IntPtr CreateQueryContext();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int EntryOfTable(IntPtr table, int index);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int ThirdWord(IntPtr record);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern IntPtr BuildQuery(IntPtr data, IntPtr indexBuffer, int memoryCategory);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetVisibilityBit(IntPtr bits, int count, int index, bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void TestSpheres(IntPtr query, IntPtr spheres, int first, int end, IntPtr flags, byte bit, bool clear);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int FilterBoxes(IntPtr query, IntPtr boxes, IntPtr indexList);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Free(IntPtr block);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern uint DataSize(IntPtr data);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int DataStatus(IntPtr data);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int ObjectUserId(IntPtr data, int index);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GateCount(IntPtr data);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GateUserId(IntPtr data, int gate);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern IntPtr CreateGateStates(IntPtr data);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void FreeGateStates(IntPtr states);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetGateState(IntPtr data, IntPtr states, int gate, bool open);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern IntPtr QueryContextObject(IntPtr block);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern IntPtr OcclusionBuffer(IntPtr query);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void FreeQuery(IntPtr query, bool freeBuffer, int memoryCategory);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool RunQuery(IntPtr query, IntPtr inputs, uint flags, int partIndex, int partCount);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void MergeQueries(IntPtr holder, IntPtr data, IntPtr queries, int count);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int CullSpheres(IntPtr request, IntPtr range);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int BuildShadowCuller(IntPtr context, IntPtr cameraQuery, IntPtr inputs, IntPtr lightDirection, IntPtr boxes, int boxCount);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int CullShadowCasters(IntPtr job, IntPtr range, int jobIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int TestBox(IntPtr occlusion, IntPtr minimum, IntPtr maximum, uint flags);
    }
}
