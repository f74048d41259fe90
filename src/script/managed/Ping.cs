using System;
using System.Runtime.CompilerServices;

namespace GannetCore
{
    // One echo of a host (an IPv4 address): not done and time -1 until the
    // reply comes, then the round trip in milliseconds. A host that never
    // answers leaves the ping not done.
    public sealed class Ping
    {
        internal IntPtr m_Ptr;

        public Ping(string address) { Internal_Create(address); }
        ~Ping() { DestroyPing(); }

        public extern bool isDone { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern int time { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern string ip { [MethodImpl(MethodImplOptions.InternalCall)] get; }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_Create(string address);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void DestroyPing();
    }
}
