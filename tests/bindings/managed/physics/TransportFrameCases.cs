// Counts the transport's per-frame calls that reach managed code.
using GannetCore;

namespace GannetTests
{
    public static class TransportFrameCases
    {
        static int s_Frames;
        static bool s_Subscribed;

        public static string Subscribe()
        {
            s_Frames = 0;
            if (!s_Subscribed)
                TransportDispatch.frame += () => ++s_Frames;
            s_Subscribed = true;
            return "";
        }

        public static string Frames() { return s_Frames.ToString(); }
    }
}
