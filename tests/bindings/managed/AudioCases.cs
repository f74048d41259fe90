// A script over the audio bindings on Mono: it makes a clip and fills it,
// plays and stops a sound emitter and sets its volume and pitch, then records
// from the microphone and reads the recording back, reporting line by line.
using System;
using System.Collections.Generic;
using GannetCore;

namespace GannetTests
{
    public static class AudioScenario
    {
        public static string Emitter(SoundEmitter emitter)
        {
            var lines = new List<string>();
            AudioClip clip = AudioClip.Create("ramp", 4800, 2, 48000, false);
            lines.Add("clip=" + clip.GetType().Name + "," + clip.samples + "," + clip.channels + "," + clip.frequency + "," +
                      ScenarioText.F(clip.length));

            // Two channels: 8 values are 4 frames, whatever the array holds beyond.
            var ramp = new float[8];
            for (int i = 0; i < ramp.Length; ++i)
                ramp[i] = 0.125f * i - 0.5f;
            bool stored = clip.SetData(ramp, 100);
            var back = new float[8];
            bool read = clip.GetData(back, 100);
            lines.Add("data=" + stored + "," + read + "," + ScenarioText.F(back[0]) + "," + ScenarioText.F(back[7]));
            lines.Add("badData=" + ScenarioText.Raised(() => clip.SetData(new float[0], 0)) + "," +
                      ScenarioText.Raised(() => clip.SetData(ramp, clip.samples)) + "," +
                      ScenarioText.Raised(() => clip.GetData(back, clip.samples)));

            emitter.clip = clip;
            lines.Add("sameClip=" + (emitter.clip == clip));
            emitter.volume = 0.25f;
            emitter.pitch = 2;
            emitter.pitch = float.PositiveInfinity;
            emitter.pitch = float.NaN;
            lines.Add("mix=" + ScenarioText.F(emitter.volume) + "," + ScenarioText.F(emitter.pitch));

            emitter.Play();
            lines.Add("played=" + emitter.isPlaying);
            emitter.Stop();
            lines.Add("stopped=" + emitter.isPlaying);
            lines.Add("oneShotWithoutClip=" + ScenarioText.Raised(() => emitter.PlayOneShot(null)));
            SoundEmitter none = null;
            lines.Add("nullEmitter=" + ScenarioText.Raised(() => none.volume = 1));
            return string.Join("\n", lines);
        }

        static string s_Device;
        static AudioClip s_Recording;

        public static string StartRecording(object unused)
        {
            var lines = new List<string>();
            string[] devices = Microphone.devices;
            lines.Add("devices=" + (devices.Length > 0));
            s_Device = devices[0];
            lines.Add("refused=" + (Microphone.Start(s_Device, false, 0, 8000) == null) + "," +
                      (Microphone.Start(s_Device, false, 1, 0) == null));
            s_Recording = Microphone.Start(s_Device, false, 1, 8000);
            lines.Add("recording=" + Microphone.IsRecording(s_Device) + "," + s_Recording.samples + "," +
                      s_Recording.channels + "," + s_Recording.frequency + "," + ScenarioText.F(s_Recording.length));
            int low, high;
            Microphone.GetDeviceCaps(s_Device, out low, out high);
            lines.Add("caps=" + (low > 0 && low <= high));
            return string.Join("\n", lines);
        }

        public static AudioClip Recording() { return s_Recording; }

        public static string ReadRecording(object unused)
        {
            var lines = new List<string>();
            int position = Microphone.GetPosition(s_Device);
            lines.Add("advanced=" + (position > 0));
            // The null device records a tone at half the full level.
            var samples = new float[Math.Min(position, 800)];
            s_Recording.GetData(samples, 0);
            float peak = 0;
            foreach (float sample in samples)
                peak = Math.Max(peak, Math.Abs(sample));
            lines.Add("peak=" + ScenarioText.F(peak));
            Microphone.End(s_Device);
            lines.Add("ended=" + Microphone.IsRecording(s_Device));
            return string.Join("\n", lines);
        }
    }
}
