// A script that listens to the cameras' pre-cull, pre-render and post-render
// events and writes down, in order, which event came and whether it carried
// the camera it was told to expect; the pre-render listener can be asked to
// throw.
using System;
using System.Collections.Generic;
using GannetCore;

namespace GannetTests
{
    public static class CameraHookScenario
    {
        static readonly List<string> s_Calls = new List<string>();
        static Camera s_Expected;
        static bool s_ThrowOnPreRender;
        static bool s_Subscribed;

        static void Record(string name, Camera camera)
        {
            s_Calls.Add(name + (camera == null ? "(null)" : ReferenceEquals(camera, s_Expected) ? "" : "(other)"));
        }

        public static string Listen(Camera camera)
        {
            s_Expected = camera;
            s_Calls.Clear();
            if (!s_Subscribed)
            {
                Camera.onPreCull += c => Record("cull", c);
                Camera.onPreRender += c =>
                {
                    Record("render", c);
                    if (s_ThrowOnPreRender)
                        throw new InvalidOperationException("pre-render listener failed");
                };
                Camera.onPostRender += c => Record("post", c);
                s_Subscribed = true;
            }
            return "listening";
        }

        public static string ThrowOnPreRender(Camera camera)
        {
            s_ThrowOnPreRender = camera != null;
            return s_ThrowOnPreRender ? "throwing" : "quiet";
        }

        // The calls since the last report, comma-separated, in order.
        public static string Calls(Camera camera)
        {
            string text = string.Join(",", s_Calls.ToArray());
            s_Calls.Clear();
            return text;
        }
    }
}
