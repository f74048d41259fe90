// Graph nodes as scripts address them: a handle of two words (the node's
// tracker record and its generation) that every operation checks first.
using System;
using System.Runtime.CompilerServices;

namespace GannetCore.Graphs
{
    public struct NodeHandle
    {
        internal IntPtr m_Handle;
        internal int m_Version;

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool IsValidHandle(ref NodeHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool get_canChangeInputs(ref NodeHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool get_canSetWeights(ref NodeHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool get_canDestroy(ref NodeHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetPlayState(ref NodeHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetPlayState(ref NodeHandle handle, int state);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern double GetTime(ref NodeHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetTime(ref NodeHandle handle, double seconds);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern double GetDuration(ref NodeHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetDuration(ref NodeHandle handle, double seconds);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetInputWeight(ref NodeHandle handle, int index, float weight);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetInputWeightOfNode(ref NodeHandle handle, ref NodeHandle input, float weight);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetInputWeight(ref NodeHandle handle, int index);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int get_inputCount(ref NodeHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int get_outputCount(ref NodeHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void GetInput(ref NodeHandle handle, int index, out NodeHandle input);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void GetOutput(ref NodeHandle handle, int index, out NodeHandle output);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool Connect(ref NodeHandle source, ref NodeHandle destination, int sourcePort, int destinationPort);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DisconnectInput(ref NodeHandle handle, int index);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Destroy(ref NodeHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetDestroyWhenDisconnected(ref NodeHandle handle, bool value);
    }

    public static class GraphNodes
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern object CreateScriptNode(Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void CreateEmptyNode(out NodeHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern object GetNodeObjectOfType(Type type, ref NodeHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern object GetNodeScriptInstance(ref NodeHandle handle);
    }
}
