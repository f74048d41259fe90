// Mixers, their groups and snapshots to scripts.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using IC = System.Runtime.CompilerServices.MethodImplAttribute;

namespace GannetCore
{
    public sealed class SoundMixer : Object
    {
        internal SoundMixer() { }

        public extern MixerGroup outputGroup { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int updateMode { [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] public extern bool SetFloat(string name, float value);
        [IC(MethodImplOptions.InternalCall)] public extern bool ClearFloat(string name);
        [IC(MethodImplOptions.InternalCall)] public extern bool GetFloat(string name, out float value);
        [IC(MethodImplOptions.InternalCall)] public extern MixerSnapshot FindSnapshot(string name);
        [IC(MethodImplOptions.InternalCall)] public extern void TransitionToSnapshots(MixerSnapshot[] snapshots, float[] weights, float seconds);
        [IC(MethodImplOptions.InternalCall)] public extern MixerGroup[] FindMatchingGroups(string subPath);
    }
    public sealed class MixerSnapshot : Object
    {
        internal MixerSnapshot() { }

        public extern SoundMixer mixer { [IC(MethodImplOptions.InternalCall)] get; }
        [IC(MethodImplOptions.InternalCall)] public extern void TransitionTo(float seconds);
    }
    public sealed class MixerGroup : Object
    {
        internal MixerGroup() { }

        public extern SoundMixer mixer { [IC(MethodImplOptions.InternalCall)] get; }
    }
}
