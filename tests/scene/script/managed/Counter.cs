// A script that counts what the engine calls on it; the counts are read back
// through static getters.
namespace GameTests
{
    public class Counter : GannetCore.ScriptBehaviour
    {
        static int s_Woken;
        static int s_Begun;
        static int s_Frames;
        static int s_FixedSteps;
        static int s_Pokes;
        static int s_LastPoke;

        void Wake() { ++s_Woken; }
        void Begin() { ++s_Begun; }
        void Tick() { ++s_Frames; }
        void FixedTick() { ++s_FixedSteps; }
        void Poke(int value)
        {
            ++s_Pokes;
            s_LastPoke = value;
        }

        public static int Woken() { return s_Woken; }
        public static int Begun() { return s_Begun; }
        public static int Frames() { return s_Frames; }
        public static int FixedSteps() { return s_FixedSteps; }
        public static int Pokes() { return s_Pokes; }
        public static int LastPoke() { return s_LastPoke; }
    }
}
