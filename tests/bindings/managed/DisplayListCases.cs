// A script that reads the player's list of displays and counts the
// displays-updated events it heard.
using GannetCore;

namespace GannetTests
{
    public static class DisplayListScenario
    {
        static int s_Updates;
        static bool s_Subscribed;

        public static string Listen()
        {
            s_Updates = 0;
            if (!s_Subscribed)
            {
                Display.displaysUpdated += () => ++s_Updates;
                s_Subscribed = true;
            }
            return "listening";
        }

        public static string Report()
        {
            return Display.displays.Length + " displays, " + s_Updates + " updates";
        }
    }
}
