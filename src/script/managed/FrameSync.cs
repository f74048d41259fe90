// This player's place in a frame-synchronised group.
using System;
using System.Runtime.CompilerServices;
using IC = System.Runtime.CompilerServices.MethodImplAttribute;

namespace GannetCore
{
    public static class FrameSync
    {
        public static extern bool isLeader { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern bool isDetached { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern int groupIndex { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
    }
}
