// The VR module: the loaded device's settings, the device's facts and the
// tracked nodes. Every call answers a neutral value while no device is loaded.
using System;
using System.Runtime.CompilerServices;

namespace GannetCore.XR
{
    public enum XRNode
    {
        LeftEye = 0,
        RightEye = 1,
        CenterEye = 2,
        Head = 3,
        LeftHand = 4,
        RightHand = 5,
    }

    public static class XRSettings
    {
        public static extern bool enabled { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public static extern bool isDeviceActive { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool showDeviceView { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public static extern float eyeTextureResolutionScale { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public static extern int eyeTextureWidth { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern int eyeTextureHeight { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern float renderViewportScale { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public static extern string loadedDeviceName { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern string[] supportedDevices { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void LoadDeviceByName(string[] deviceNames);
        public static void LoadDeviceByName(string deviceName) { LoadDeviceByName(new string[] { deviceName }); }
    }

    public static class XRDevice
    {
        public static extern bool isPresent { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern float refreshRate { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern float timingValue { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern string model { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetNativePtr(out IntPtr pointer);
        public static IntPtr GetNativePtr() { IntPtr pointer; GetNativePtr(out pointer); return pointer; }
    }

    public static class InputTracking
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Recenter();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetLocalPosition_ByRef(XRNode node, out Vector3 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetLocalRotation_ByRef(XRNode node, out Quaternion ret);
        public static Vector3 GetLocalPosition(XRNode node) { Vector3 ret; GetLocalPosition_ByRef(node, out ret); return ret; }
        public static Quaternion GetLocalRotation(XRNode node) { Quaternion ret; GetLocalRotation_ByRef(node, out ret); return ret; }
    }
}
