// Scripts that reach their entity's components by type and send messages by name.
using System.Collections.Generic;
using GannetCore;

namespace GameTests
{
    // Two listeners that note which of them heard a message, and with what value.
    public static class Heard
    {
        static List<string> s_Heard = new List<string>();
        public static void Note(string text) { s_Heard.Add(text); }
        public static string Take()
        {
            string text = string.Join(",", s_Heard.ToArray());
            s_Heard.Clear();
            return text;
        }
    }
    public class Listener : ScriptBehaviour
    {
        void Hear(object value) { Heard.Note("L" + value); }
    }
    public class OtherListener : ScriptBehaviour
    {
        void Hear(object value) { Heard.Note("O" + value); }
    }

    public static class Lookups
    {
        public static Transform FastTransform(Component from) { return from.GetComponent<Transform>(); }
        public static Component FastMarked(Component from) { return from.GetComponent(typeof(Marked)); }
        public static Component FastRecord(Component from) { return from.GetComponent<Marked>(); }
        public static string MarkedIntoList(Component from)
        {
            var list = new List<Marked>();
            from.GetComponents(list);
            return list.Count.ToString();
        }
        // The look-up by type repeated, against the same search written in C#
        // over a list of as many objects.
        public static int LookUpRepeatedly(Component from, int times)
        {
            int found = 0;
            for (int i = 0; i < times; ++i)
                if (from.GetComponent<Transform>() != null)
                    ++found;
            return found;
        }
        public static List<object> ListOfObjects(int count)
        {
            var list = new List<object>(count);
            for (int i = 0; i + 1 < count; ++i)
                list.Add(new Marked());
            list.Add(new Transform());
            return list;
        }
        public static int SearchListRepeatedly(List<object> items, int times)
        {
            int found = 0;
            for (int i = 0; i < times; ++i)
            {
                Transform hit = null;
                for (int j = 0; j < items.Count; ++j)
                {
                    hit = items[j] as Transform;
                    if (hit != null)
                        break;
                }
                if (hit != null)
                    ++found;
            }
            return found;
        }
        public static string Parse(string text)
        {
            Color32 c;
            bool ok = ColorUtility.TryParseHtmlString(text, out c);
            return (ok ? "ok " : "no ") + c.r + " " + c.g + " " + c.b + " " + c.a;
        }
    }
}

namespace GameTests
{
    public static class Entities
    {
        public static Entity Make(string name) { return new Entity(name); }
        public static string Constants()
        {
            Vector4 one = Entity.one;
            Matrix4x4 m = Entity.fixedMatrix;
            return one.x + " " + one.y + " " + one.z + " " + one.w + " " + m.m00 + " " + m.m11 + " " + m.m01;
        }
        public static string Children(Entity of, bool includeInactive)
        {
            Marked[] all = of.GetComponentsInChildren<Marked>(includeInactive);
            var list = new List<Marked>();
            of.GetComponentsInChildren(includeInactive, list);
            Marked one = of.GetComponentInChildren<Marked>(includeInactive);
            return all.Length + " " + list.Count + " " + (one != null);
        }
    }
}
