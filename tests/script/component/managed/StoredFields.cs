// Script classes whose fields the serialization passes store: one of every
// field kind, a chain deeper than the nesting limit, and the callbacks.
using System.Collections.Generic;
using GannetCore;
using GannetCore.Serialization;

namespace GameTests
{
    [System.Serializable]
    public struct InnerRecord
    {
        public int a;
        public Vector3 v;
    }

    [System.Serializable]
    public struct OuterRecord
    {
        public float pad;
        public InnerRecord inner;
    }

    [System.Serializable]
    public class Item
    {
        public int id;
        public string label;
    }

    public enum SmallMode : byte { A, B, C }
    public enum WideMode : long { A, B }

    public class StoredBase : ScriptBehaviour
    {
        public int baseValue;
    }

    public class StoredFields : StoredBase
    {
        public bool flag;
        public char letter;
        public byte small;
        public short half;
        public int whole;
        public long big;
        public float single;
        public double precise;
        public string text;
        public Vector3 position;
        public Color32 packed;
        public SmallMode mode;
        public WideMode wide;
        public OuterRecord outer;
        public Item item;
        public Item[] items;
        public List<int> counts;
        public byte[] bytes;
        public Vector3[] points;
        public string[] names;
        public Texture texture;
        private int hidden;
        [SerializeField] private int shown;
        public static int shared;
        public readonly int fixedValue;
        public System.Action callback;
        public int Auto { get; set; }

        public void Fill()
        {
            baseValue = 7; flag = true; letter = 'Z'; small = 200; half = -3; whole = 123456; big = -5000000000L;
            single = 1.5f; precise = 2.25; text = "héllo"; position = new Vector3 { x = 1, y = 2, z = 3 };
            packed = new Color32 { r = 1, g = 2, b = 3, a = 4 }; mode = SmallMode.C;
            outer = new OuterRecord { pad = 9, inner = new InnerRecord { a = 11, v = new Vector3 { x = 4, y = 5, z = 6 } } };
            item = new Item { id = 5, label = "five" };
            items = new Item[] { new Item { id = 1, label = "one" }, null };
            counts = new List<int>(8); counts.Add(10); counts.Add(20); counts.Add(30);
            bytes = new byte[] { 1, 2, 3, 4, 5 };
            points = new Vector3[] { new Vector3 { x = 7, y = 8, z = 9 } };
            names = new string[] { "a", "bc" };
            hidden = 66; shown = 77;
        }

        public string Describe()
        {
            string s = baseValue + "|" + flag + "|" + letter + "|" + small + "|" + half + "|" + whole + "|" + big + "|" +
                single + "|" + precise + "|" + text + "|" + position.x + "," + position.y + "," + position.z + "|" +
                packed.r + packed.g + packed.b + packed.a + "|" + mode + "|" + outer.pad + "," + outer.inner.a + "," +
                outer.inner.v.x + outer.inner.v.y + outer.inner.v.z + "|" + (item == null ? "null" : item.id + item.label) + "|";
            s += items == null ? "null" : items.Length.ToString();
            if (items != null)
                foreach (Item i in items)
                    s += ":" + (i == null ? "null" : i.id + i.label);
            s += "|" + (counts == null ? "null" : counts.Count + ":" + string.Join(",", counts));
            s += "|" + (bytes == null ? "null" : string.Join(",", bytes));
            s += "|" + (points == null ? "null" : points.Length == 0 ? "0" : points.Length + ":" + points[0].x + points[0].y + points[0].z);
            s += "|" + (names == null ? "null" : string.Join(",", names));
            s += "|" + hidden + "|" + shown;
            return s;
        }
        public object ItemsArray() { return items; }
    }

    public class Callbacks : ScriptBehaviour, ISerializationCallbackReceiver
    {
        public int before;
        public int after;
        public void OnBeforeSerialize() { before++; }
        public void OnAfterDeserialize() { after++; }
        public string Counts() { return before + "," + after; }
    }

    [System.Serializable] public class Level1 { public int v; public Level2 next; }
    [System.Serializable] public class Level2 { public int v; public Level3 next; }
    [System.Serializable] public class Level3 { public int v; public Level4 next; }
    [System.Serializable] public class Level4 { public int v; public Level5 next; }
    [System.Serializable] public class Level5 { public int v; public Level6 next; }
    [System.Serializable] public class Level6 { public int v; public Level7 next; }
    [System.Serializable] public class Level7 { public int v; public Level8 next; }
    [System.Serializable] public class Level8 { public int v; public Level9 next; }
    [System.Serializable] public class Level9 { public int v; }

    public class Deep : ScriptBehaviour
    {
        public Level1 first;
        public Level1 second;
    }

    public class DoubleAndColor : ScriptBehaviour
    {
        public double precise;
        public Color32 packed;
    }
}

namespace GameTests
{
    // The same script before and after an edit: a field renamed, one widened.
    public class LayoutSource : ScriptBehaviour
    {
        public int count = 5;
        public float ratio = 0.5f;
        public string label = "src";
        public int oldName = 9;
        public Vector3 pos = new Vector3 { x = 1, y = 2, z = 3 };
        public Item item = new Item { id = 3, label = "three" };
        public int[] values = { 4, 5, 6 };
        public Item[] records = { new Item { id = 1, label = "x" }, new Item { id = 2, label = "y" } };
        public List<string> words = new List<string> { "p", "q" };
    }

    public class LayoutTarget : ScriptBehaviour
    {
        public long count;
        public float ratio;
        public string label;
        public int newName = 42;
        public Vector3 pos;
        public Item item;
        public int[] values;
        public Item[] records;
        public List<string> words;

        public string Describe()
        {
            string s = count + "|" + ratio + "|" + label + "|" + newName + "|" + pos.x + pos.y + pos.z + "|" +
                (item == null ? "null" : item.id + item.label) + "|" + (values == null ? "null" : string.Join(",", values));
            s += "|" + (records == null ? "null" : records.Length.ToString());
            if (records != null)
                foreach (Item r in records)
                    s += ":" + r.id + r.label;
            s += "|" + (words == null ? "null" : string.Join(",", words));
            return s;
        }
    }
}
