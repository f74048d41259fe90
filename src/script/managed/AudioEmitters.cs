// The sound emitter to scripts: play, stop and schedule, the mix settings and
// the distance curves. Every member is an internal call of the player.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using IC = System.Runtime.CompilerServices.MethodImplAttribute;

namespace GannetCore
{
    public sealed class SoundEmitter : Behaviour
    {
        internal SoundEmitter() { }

        public void Play() { Play(0); }
        public void PlayOneShot(AudioClip clip) { PlayOneShotHelper(clip, 1.0f); }
        public void PlayOneShot(AudioClip clip, float volumeScale) { PlayOneShotHelper(clip, volumeScale); }
        public void GetOutputData(float[] samples, int channel) { GetOutputDataHelper(samples, channel); }
        public void GetSpectrumData(float[] samples, int channel, int window) { GetSpectrumDataHelper(samples, channel, window); }

        public extern float volume { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float pitch { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float time { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int timeSamples { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern AudioClip clip { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern MixerGroup outputGroup { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool isPlaying { [IC(MethodImplOptions.InternalCall)] get; }
        public extern bool isVirtual { [IC(MethodImplOptions.InternalCall)] get; }
        public extern bool loop { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool ignoreListenerVolume { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool playOnAwake { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool ignoreListenerPause { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int velocityUpdateMode { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float panStereo { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float spatialBlend { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool spatialize { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool spatializePostEffects { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float reverbZoneMix { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool bypassEffects { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool bypassListenerEffects { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool bypassReverbZones { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float dopplerLevel { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float spread { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int priority { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool mute { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float minDistance { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float maxDistance { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int rolloffMode { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] public extern void Play(ulong delay);
        [IC(MethodImplOptions.InternalCall)] public extern void PlayDelayed(float delay);
        [IC(MethodImplOptions.InternalCall)] public extern void PlayScheduled(double time);
        [IC(MethodImplOptions.InternalCall)] public extern void SetScheduledStartTime(double time);
        [IC(MethodImplOptions.InternalCall)] public extern void SetScheduledEndTime(double time);
        [IC(MethodImplOptions.InternalCall)] public extern void Stop();
        [IC(MethodImplOptions.InternalCall)] public extern void Pause();
        [IC(MethodImplOptions.InternalCall)] public extern void UnPause();
        [IC(MethodImplOptions.InternalCall)] extern void PlayOneShotHelper(AudioClip clip, float volumeScale);
        [IC(MethodImplOptions.InternalCall)] extern void GetOutputDataHelper(float[] samples, int channel);
        [IC(MethodImplOptions.InternalCall)] extern void GetSpectrumDataHelper(float[] samples, int channel, int window);
        [IC(MethodImplOptions.InternalCall)] public extern void SetCustomCurve(int type, AnimationCurve curve);
        [IC(MethodImplOptions.InternalCall)] public extern AnimationCurve GetCustomCurve(int type);
        [IC(MethodImplOptions.InternalCall)] public extern bool SetSpatializerFloat(int index, float value);
        [IC(MethodImplOptions.InternalCall)] public extern bool GetSpatializerFloat(int index, out float value);
    }
}
