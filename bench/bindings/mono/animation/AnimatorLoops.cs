// The animation bindings' hot paths from managed loops: a parameter written
// by name through the Animator against the same assignment into a managed
// dictionary, a layer's current clips and a clip's events read into new arrays.
using System.Collections.Generic;
using GannetCore;

namespace GannetBench
{
    public static class AnimatorLoops
    {
        static readonly Dictionary<string, float> s_Parameters = new Dictionary<string, float> { { "Speed", 0.0f } };

        // count writes of the float parameter by name (hashed, handed to the
        // Animator's parameter stores, its status checked).
        public static float WriteByName(Animator animator, int count)
        {
            for (int i = 0; i < count; ++i)
                animator.SetFloat("Speed", (float)(i & 7));
            return animator.GetFloat("Speed");
        }

        // The peer: the same writes into a dictionary keyed by the name.
        public static float WriteDictionary(object unused, int count)
        {
            for (int i = 0; i < count; ++i)
                s_Parameters["Speed"] = (float)(i & 7);
            return s_Parameters["Speed"];
        }

        public static float CurrentClips(Animator animator, int count)
        {
            int total = 0;
            for (int i = 0; i < count; ++i)
                total += animator.GetCurrentClips(0).Length;
            return total;
        }

        public static float Events(ClipAsset clip, int count)
        {
            int total = 0;
            for (int i = 0; i < count; ++i)
                total += clip.GetEvents().Length;
            return total;
        }
    }
}
