// A script that reads the player's list of displays and counts the
// displays-updated events it heard, and the activations and size changes.
using GannetCore;

namespace GannetTests
{
    public static class DisplayListScenario
    {
        static int s_Updates;
        static string s_Heard = "";
        static bool s_Subscribed;

        public static string Listen()
        {
            s_Updates = 0;
            s_Heard = "";
            if (!s_Subscribed)
            {
                Display.displaysUpdated += () => ++s_Updates;
                Display.activated += display => s_Heard += "activated " + System.Array.IndexOf(Display.displays, display) + ";";
                Display.resolutionChanged += (display, width, height) =>
                    s_Heard += "resized " + System.Array.IndexOf(Display.displays, display) + " " + width + "x" + height + ";";
                s_Subscribed = true;
            }
            return "listening";
        }

        public static string Report()
        {
            return Display.displays.Length + " displays, " + s_Updates + " updates";
        }

        public static string Heard()
        {
            return s_Heard;
        }

        // Through the script API itself, as a game would.
        public static string Activate()
        {
            return Display.displays[1].Activate(800, 600, 60) ? "activated" : "refused";
        }

        public static string Resize()
        {
            return Display.displays[2].SetParams(640, 480, 0, 0) ? "moved" : "refused";
        }
    }
}
