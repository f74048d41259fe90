// Script classes the component search and the object queries look for.
using System.Collections.Generic;
using GannetCore;

namespace GameTests
{
    public interface IMarked { }
    public class Marked : ScriptBehaviour, IMarked { }
    public class DerivedMarked : Marked { }
    public class Unmarked : ScriptBehaviour { }
    [RequireComponent(typeof(Light))]
    public class NeedsLight : ScriptBehaviour { }
    public class AlsoNeedsLight : NeedsLight { }
    public class Record : ScriptData { }

    public static class Searches
    {
        // A list whose items array is longer than what a search finds.
        public static List<Component> LongList()
        {
            var list = new List<Component>(8);
            for (int i = 0; i < 6; ++i)
                list.Add(null);
            return list;
        }
        public static int Capacity(List<Component> list) { return list.Capacity; }
    }
}
