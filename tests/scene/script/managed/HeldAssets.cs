// Assets that only script code holds: one in a static field, one in a field
// of a script component's instance that no serialization pass stores.
using GannetCore;

namespace GameTests
{
    public static class HeldAssets
    {
        static Texture s_Held;

        public static void Hold(Texture texture) { s_Held = texture; }
        public static Texture Held() { return s_Held; }
    }

    public class AssetHolder : ScriptBehaviour
    {
        [System.NonSerialized] Texture m_Held;

        public void Hold(Texture texture) { m_Held = texture; }
        public Texture Held() { return m_Held; }
    }
}

namespace GameTests
{
    // A script without an entity that nothing holds: its disable step runs
    // before the collection releases it.
    public class LooseNotes : ScriptData
    {
        static int s_Disabled;

        void Disabled() { ++s_Disabled; }
        public static int DisabledCount() { return s_Disabled; }
    }
}
