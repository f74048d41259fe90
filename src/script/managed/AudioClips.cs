// Sound clips to scripts: length, samples, load state and sample data. The
// player's clip class is SoundClip; scripts use it through AudioClip.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using IC = System.Runtime.CompilerServices.MethodImplAttribute;

namespace GannetCore
{
    public partial class AudioClip
    {
        // A clip of the given shape made by the player; its data is set with SetData.
        public static AudioClip Create(string name, int lengthSamples, int channels, int frequency, bool stream)
        {
            AudioClip clip = AudioSettings.CreateClip();
            if (clip != null)
                clip.Init_Internal(name, lengthSamples, channels, frequency, stream);
            return clip;
        }

        public extern float length { [IC(MethodImplOptions.InternalCall)] get; }
        public extern int samples { [IC(MethodImplOptions.InternalCall)] get; }
        public extern int channels { [IC(MethodImplOptions.InternalCall)] get; }
        public extern int frequency { [IC(MethodImplOptions.InternalCall)] get; }
        public extern bool isReadyToPlay { [IC(MethodImplOptions.InternalCall)] get; }
        public extern int loadType { [IC(MethodImplOptions.InternalCall)] get; }
        public extern bool preloadAudioData { [IC(MethodImplOptions.InternalCall)] get; }
        public extern int loadState { [IC(MethodImplOptions.InternalCall)] get; }
        public extern bool loadInBackground { [IC(MethodImplOptions.InternalCall)] get; }
        [IC(MethodImplOptions.InternalCall)] public extern bool LoadAudioData();
        [IC(MethodImplOptions.InternalCall)] public extern bool UnloadAudioData();
        [IC(MethodImplOptions.InternalCall)] public extern bool GetData(float[] samples, int offset);
        [IC(MethodImplOptions.InternalCall)] public extern bool SetData(float[] samples, int offset);
        [IC(MethodImplOptions.InternalCall)] extern bool Init_Internal(string name, int lengthSamples, int channels, int frequency, bool stream);
        [IC(MethodImplOptions.InternalCall)] public extern void SetSubSoundIndex(int index);
    }

    public sealed class SoundClip : AudioClip
    {
        internal SoundClip() { }
    }
}
