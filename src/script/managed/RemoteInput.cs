// Remote inputs: values read from device servers, or fed by scripts, by input name.
using System;
using System.Runtime.CompilerServices;
using IC = System.Runtime.CompilerServices.MethodImplAttribute;

namespace GannetCore
{
    public enum RemoteInputType { Button = 0, Analog = 1, Tracker = 2, ScriptFed = 3 }

    public static class RemoteInput
    {
        [IC(MethodImplOptions.InternalCall)] public static extern float ReadAnalog(string name);
        [IC(MethodImplOptions.InternalCall)] public static extern bool ReadButton(string name);
        [IC(MethodImplOptions.InternalCall)] static extern void ReadTrackerPosition_ByRef(string name, out Vector3 value);
        [IC(MethodImplOptions.InternalCall)] static extern void ReadTrackerRotation_ByRef(string name, out Quaternion value);
        public static Vector3 ReadTrackerPosition(string name) { Vector3 v; ReadTrackerPosition_ByRef(name, out v); return v; }
        public static Quaternion ReadTrackerRotation(string name) { Quaternion q; ReadTrackerRotation_ByRef(name, out q); return q; }
        [IC(MethodImplOptions.InternalCall)] public static extern void FeedAnalog(string name, float value);
        [IC(MethodImplOptions.InternalCall)] public static extern void FeedButton(string name, bool value);
        [IC(MethodImplOptions.InternalCall)] public static extern void FeedTrackerPosition(string name, ref Vector3 value);
        [IC(MethodImplOptions.InternalCall)] public static extern void FeedTrackerRotation(string name, ref Quaternion value);
        [IC(MethodImplOptions.InternalCall)] public static extern bool DefineInput(string name, string deviceName, string serverAddress, int index, RemoteInputType type);
        [IC(MethodImplOptions.InternalCall)] public static extern bool RedefineInput(string name, string deviceName, string serverAddress, int index, RemoteInputType type);
        [IC(MethodImplOptions.InternalCall)] public static extern bool IsDeviceConnected(string name);
    }
}
