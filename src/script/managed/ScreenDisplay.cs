// The screen's density, orientation and sleep timeout, and the end of a
// script data object's managed side.
using System;
using System.Runtime.CompilerServices;
using IC = System.Runtime.CompilerServices.MethodImplAttribute;

namespace GannetCore
{
    public static partial class Screen
    {
        public static extern float dpi { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern bool autorotateToPortrait { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern bool autorotateToPortraitUpsideDown { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern bool autorotateToLandscapeLeft { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern bool autorotateToLandscapeRight { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern int orientation { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern int sleepTimeout { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
    }

    public partial class ScriptData
    {
        // The engine lets go of the holder on its main thread, later.
        ~ScriptData() { FinalizeNative(m_CachedPtr); }

        [IC(MethodImplOptions.InternalCall)] static extern void FinalizeNative(IntPtr holder);
    }
}
