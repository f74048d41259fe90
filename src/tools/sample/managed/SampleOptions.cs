// The sample's own switch: "-quit-after-frames N" ends the run at frame N. A
// value that is not a whole number above 0 is said on the terminal, and the
// run ends at the scene's own last frame instead.
using GannetCore;

namespace Sample
{
    static class SampleOptions
    {
        const string kQuitAfterFrames = "quit-after-frames";

        public static int EndFrame(int defaultFrame)
        {
            if (!Application.HasCommandLineOption(kQuitAfterFrames))
                return defaultFrame;
            string value = Application.GetCommandLineOptionValue(kQuitAfterFrames);
            int frames;
            if (int.TryParse(value, out frames) && frames > 0)
                return frames;
            string what = string.IsNullOrEmpty(value) ? " has no value" : " " + value + " is not a whole number above 0";
            Application.TellUser("-" + kQuitAfterFrames + what + ": the run ends at frame " + defaultFrame + ".");
            return defaultFrame;
        }
    }
}
