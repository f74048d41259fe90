// A script that watches two spheres with a visibility tracker bound to a
// camera and writes down each change it hears: the sphere's index, then "+"
// when it became visible, "-" when it became invisible.
using System.Collections.Generic;
using GannetCore;

namespace GannetTests
{
    public static class SphereTrackerScenario
    {
        static SphereVisibilityTracker s_Tracker;
        static Vector4[] s_Spheres;
        static readonly List<string> s_Changes = new List<string>();

        static Vector4 Sphere(float x, float y, float z, float radius)
        {
            Vector4 sphere;
            sphere.x = x;
            sphere.y = y;
            sphere.z = z;
            sphere.w = radius;
            return sphere;
        }

        // Sphere 0 in front of the camera, sphere 1 behind it.
        public static string Watch(Camera camera)
        {
            s_Changes.Clear();
            s_Spheres = new Vector4[] { Sphere(0, 0, 0, 1), Sphere(0, 0, -30, 1) };
            s_Tracker = new SphereVisibilityTracker();
            s_Tracker.targetCamera = camera;
            s_Tracker.SetBoundingSpheres(s_Spheres);
            s_Tracker.onStateChanged = change =>
                s_Changes.Add(change.index + (change.hasBecomeVisible ? "+" : change.hasBecomeInvisible ? "-" : "~"));
            return "watching";
        }

        // The spheres trade places in the array the tracker watches.
        public static string Swap(Camera camera)
        {
            Vector4 first = s_Spheres[0];
            s_Spheres[0] = s_Spheres[1];
            s_Spheres[1] = first;
            return "swapped";
        }

        public static string Visible(Camera camera)
        {
            return (s_Tracker.IsVisible(0) ? "0" : "") + (s_Tracker.IsVisible(1) ? "1" : "");
        }

        // The changes since the last call, comma-separated, in the order heard.
        public static string Changes(Camera camera)
        {
            string text = string.Join(",", s_Changes.ToArray());
            s_Changes.Clear();
            return text;
        }

        public static string Stop(Camera camera)
        {
            s_Tracker.Dispose();
            s_Tracker = null;
            return "stopped";
        }
    }
}
