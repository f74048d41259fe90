// A script that listens to the scene manager's loaded, unloaded and
// active-scene-changed events and writes down, in order, each event with the
// handles (and the load mode) it carried.
using System;
using System.Collections.Generic;
using GannetCore;
using GannetCore.SceneManagement;

namespace GannetTests
{
    public static class SceneEventScenario
    {
        static readonly List<string> s_Calls = new List<string>();
        static bool s_Subscribed;

        public static string Listen()
        {
            s_Calls.Clear();
            if (!s_Subscribed)
            {
                SceneManager.sceneLoaded += (scene, mode) => s_Calls.Add("loaded " + scene.handle + " " + mode);
                SceneManager.sceneUnloaded += scene => s_Calls.Add("unloaded " + scene.handle);
                SceneManager.activeSceneChanged += (from, to) => s_Calls.Add("active " + from.handle + " " + to.handle);
                s_Subscribed = true;
            }
            return "listening";
        }

        // The calls since the last report, comma-separated, in order.
        public static string Calls()
        {
            string text = string.Join(",", s_Calls.ToArray());
            s_Calls.Clear();
            return text;
        }
    }
}
