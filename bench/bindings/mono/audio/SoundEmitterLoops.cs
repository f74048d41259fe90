// The emitter's volume binding from a managed loop, beside a loop of empty
// internal calls. The emitter is the engine assembly's class; its wrapper is
// made for a native emitter by the benchmark.
using System.Runtime.CompilerServices;

namespace GannetBench
{
    public static class SoundEmitterLoops
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Empty();

        // count round trips: each sets the volume and reads it back.
        public static float LoopVolume(GannetCore.SoundEmitter emitter, int count)
        {
            float sum = 0;
            for (int i = 0; i < count; ++i)
            {
                emitter.volume = (i & 1) == 0 ? 0.25f : 0.75f;
                sum += emitter.volume;
            }
            return sum;
        }

        // The peer: two empty internal calls for each round trip.
        public static float LoopEmpty(object unused, int count)
        {
            for (int i = 0; i < count; ++i)
            {
                Empty();
                Empty();
            }
            return count;
        }
    }
}
