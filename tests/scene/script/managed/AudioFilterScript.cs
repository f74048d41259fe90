// A script that filters audio: it scales each block by a gain, or raises
// when told to; what it saw is read back through static getters.
namespace GameTests
{
    public class AudioFilterScript : GannetCore.ScriptBehaviour
    {
        static int s_Blocks;
        static int s_LastLength;
        static int s_LastChannels;
        static bool s_Throw;
        static float s_Gain = 2.0f;

        void AudioFilterRead(float[] data, int channels)
        {
            ++s_Blocks;
            s_LastLength = data.Length;
            s_LastChannels = channels;
            if (s_Throw)
            {
                data[0] = 99.0f;
                throw new System.InvalidOperationException("the filter failed on purpose");
            }
            for (int i = 0; i < data.Length; ++i)
                data[i] *= s_Gain;
        }

        public static int Blocks() { return s_Blocks; }
        public static int LastLength() { return s_LastLength; }
        public static int LastChannels() { return s_LastChannels; }
        public static void SetThrow(bool value) { s_Throw = value; }
    }
}
