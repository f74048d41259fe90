// Reverb zones and the built-in filters to scripts; every property is an
// internal call that stores (clamped where the player clamps) and applies.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using IC = System.Runtime.CompilerServices.MethodImplAttribute;

namespace GannetCore
{
    public sealed class ReverbZone : Behaviour
    {
        internal ReverbZone() { }

        public extern float minDistance { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float maxDistance { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int reverbPreset { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int room { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int roomHF { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int roomLF { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float decayTime { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float decayHFRatio { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int reflections { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float reflectionsDelay { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int reverb { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float reverbDelay { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float HFReference { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float LFReference { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float roomRolloffFactor { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float diffusion { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float density { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
    }

    public class AudioFilter : Behaviour
    {
        internal AudioFilter() { }
    }

    public sealed class DistortionFilter : AudioFilter
    {
        internal DistortionFilter() { }

        public extern float distortionLevel { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
    }
    public sealed class EchoFilter : AudioFilter
    {
        internal EchoFilter() { }

        public extern float delay { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float decayRatio { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float dryMix { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float wetMix { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
    }
    public sealed class HighPassFilter : AudioFilter
    {
        internal HighPassFilter() { }

        public extern float cutoffFrequency { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float highpassResonanceQ { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
    }
    public sealed class LowPassFilter : AudioFilter
    {
        internal LowPassFilter() { }

        public extern float cutoffFrequency { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float lowpassResonanceQ { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern AnimationCurve customCutoffCurve { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
    }
    public sealed class ChorusFilter : AudioFilter
    {
        internal ChorusFilter() { }

        public extern float dryMix { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float wetMix1 { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float wetMix2 { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float wetMix3 { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float delay { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float rate { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float depth { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
    }
    public sealed class ReverbFilter : AudioFilter
    {
        internal ReverbFilter() { }

        public extern int reverbPreset { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float dryLevel { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float room { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float roomHF { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float roomRolloffFactor { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float decayTime { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float decayHFRatio { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float reflectionsLevel { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float reflectionsDelay { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float reverbLevel { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float reverbDelay { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float diffusion { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float density { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float hfReference { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float roomLF { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float lfReference { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
    }
}
