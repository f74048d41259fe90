// The audio manager's settings, the listener's volume and pause, and the
// microphone to scripts. Every member is an internal call of the player; the
// configuration crosses as the player's five 32-bit fields.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using IC = System.Runtime.CompilerServices.MethodImplAttribute;

namespace GannetCore
{
    [StructLayout(LayoutKind.Sequential)]
    public struct AudioConfiguration
    {
        public int speakerMode;
        public int dspBufferSize;
        public int sampleRate;
        public int numRealVoices;
        public int numVirtualVoices;
    }

    public static class AudioSettings
    {
        public static AudioConfiguration GetConfiguration()
        {
            AudioConfiguration value;
            GetConfiguration_ByRef(out value);
            return value;
        }
        // Answers whether the engine runs with the new configuration.
        public static bool Reset(AudioConfiguration configuration) { return SetConfiguration_ByRef(ref configuration); }
        internal static AudioClip CreateClip() { return NewClip(); }

        public static extern int driverSpeakerMode { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern int speakerMode { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern int profilerCaptureFlags { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern double dspTime { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern int outputSampleRate { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern bool audioDisabled { [IC(MethodImplOptions.InternalCall)] get; }
        public static extern int hardwareVoices { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern int outputBufferCount { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern int driverCapabilities { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] public static extern void SetDSPBufferSize(int size);
        [IC(MethodImplOptions.InternalCall)] static extern void GetConfiguration_ByRef(out AudioConfiguration value);
        [IC(MethodImplOptions.InternalCall)] static extern bool SetConfiguration_ByRef(ref AudioConfiguration configuration);
        [IC(MethodImplOptions.InternalCall)] static extern AudioClip NewClip();
        [IC(MethodImplOptions.InternalCall)] public static extern void GetDSPBufferSize(out int length, out int count);
    }

    // The listener's volume and pause are the whole mix's; the player's listener
    // component itself is the SoundListener.
    public static class AudioListener
    {
        public static void GetOutputData(float[] samples, int channel) { GetOutputDataHelper(samples, channel); }
        public static void GetSpectrumData(float[] samples, int channel, int window) { GetSpectrumDataHelper(samples, channel, window); }

        public static extern float volume { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public static extern bool pause { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        [IC(MethodImplOptions.InternalCall)] static extern void GetOutputDataHelper(float[] samples, int channel);
        [IC(MethodImplOptions.InternalCall)] static extern void GetSpectrumDataHelper(float[] samples, int channel, int window);
    }

    public sealed class SoundListener : Behaviour
    {
        internal SoundListener() { }
    }

    // Recording devices by their unique names; null or "" is the default device.
    public static class Microphone
    {
        public static extern string[] devices { [IC(MethodImplOptions.InternalCall)] get; }
        [IC(MethodImplOptions.InternalCall)] public static extern AudioClip Start(string device, bool loop, int seconds, int frequency);
        [IC(MethodImplOptions.InternalCall)] public static extern void End(string device);
        [IC(MethodImplOptions.InternalCall)] public static extern bool IsRecording(string device);
        [IC(MethodImplOptions.InternalCall)] public static extern int GetPosition(string device);
        [IC(MethodImplOptions.InternalCall)] public static extern void GetDeviceCaps(string device, out int minFrequency, out int maxFrequency);
    }
}
