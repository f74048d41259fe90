// A script that builds and edits a curve and pings the loopback address, and
// reports what it saw.
using System;
using System.Collections.Generic;
using GannetCore;

namespace GannetTests
{
    public static class CurvePingScenario
    {
        static Ping s_Ping;

        static Keyframe Key(float time, float value)
        {
            Keyframe key = new Keyframe();
            key.time = time;
            key.value = value;
            return key;
        }

        static string Times(Keyframe[] keys)
        {
            var times = new List<string>();
            foreach (Keyframe key in keys)
                times.Add(key.time.ToString(System.Globalization.CultureInfo.InvariantCulture));
            return string.Join(" ", times.ToArray());
        }

        public static string EditCurve()
        {
            var lines = new List<string>();
            var curve = new AnimationCurve(Key(2, 20), Key(float.NaN, 1), Key(0, 0), Key(1, 10));
            lines.Add("keys " + Times(curve.keys));
            lines.Add("add " + curve.AddKey(1, 3) + " " + curve.AddKey(Key(1.5f, 15)) + " " + curve.AddKey(3, 30));
            lines.Add("value " + curve.Evaluate(1.5f) + " key " + curve[2].value);
            lines.Add("moved to " + curve.MoveKey(4, Key(-1, 5)));
            curve.RemoveKey(0);
            lines.Add("keys " + Times(curve.keys));
            try
            {
                curve.RemoveKey(9);
                lines.Add("no exception");
            }
            catch (ArgumentOutOfRangeException)
            {
                lines.Add("out of range");
            }
            curve.preWrapMode = 1;
            curve.postWrapMode = 4;
            lines.Add("wrap " + curve.preWrapMode + " " + curve.postWrapMode);
            lines.Add("empty " + new AnimationCurve().keys.Length);
            return string.Join(";", lines.ToArray());
        }

        public static string StartPing()
        {
            // The ping thread may answer at once: what it found is read later.
            s_Ping = new Ping("127.0.0.1");
            return s_Ping.ip;
        }

        public static string PingState()
        {
            return s_Ping.isDone + " " + (s_Ping.time >= 0);
        }
    }
}
