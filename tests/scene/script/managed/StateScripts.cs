// State scripts of an animation controller: one of the shared class, whose
// single instance serves every Animator, and a plain one, copied for each.
using GannetCore;

namespace GameTests
{
    public class SharedStateCounter : SharedStateScript
    {
        public int entered;
    }

    public class PlainStateCounter : ScriptData
    {
        public int entered;
    }
}
