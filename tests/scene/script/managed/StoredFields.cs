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
        public void GrowItems() { items = new Item[3]; }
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
        public short[] widened = { 300, -2 };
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
        public int[] widened;
        public int[] absentValues = { 1 };
        public Item[] absentRecords = { new Item { id = 8 } };

        public string Describe()
        {
            string s = count + "|" + ratio + "|" + label + "|" + newName + "|" + pos.x + pos.y + pos.z + "|" +
                (item == null ? "null" : item.id + item.label) + "|" + (values == null ? "null" : string.Join(",", values));
            s += "|" + (records == null ? "null" : records.Length.ToString());
            if (records != null)
                foreach (Item r in records)
                    s += ":" + r.id + r.label;
            s += "|" + (words == null ? "null" : string.Join(",", words));
            s += "|" + (widened == null ? "null" : string.Join(",", widened));
            s += "|" + absentValues.Length + "|" + absentRecords.Length + ":" + absentRecords[0].id;
            return s;
        }
    }
}

namespace GameTests
{
    // Sixty-four stored fields for the transfer benchmark.
    public class SixtyFour : ScriptBehaviour
    {
        public int i0;
        public int i1;
        public int i2;
        public int i3;
        public int i4;
        public int i5;
        public int i6;
        public int i7;
        public int i8;
        public int i9;
        public int i10;
        public int i11;
        public int i12;
        public int i13;
        public int i14;
        public int i15;
        public int i16;
        public int i17;
        public int i18;
        public int i19;
        public float f0;
        public float f1;
        public float f2;
        public float f3;
        public float f4;
        public float f5;
        public float f6;
        public float f7;
        public float f8;
        public float f9;
        public float f10;
        public float f11;
        public float f12;
        public float f13;
        public float f14;
        public float f15;
        public float f16;
        public float f17;
        public float f18;
        public float f19;
        public Vector3 v0;
        public Vector3 v1;
        public Vector3 v2;
        public Vector3 v3;
        public Vector3 v4;
        public Vector3 v5;
        public Vector3 v6;
        public Vector3 v7;
        public Vector3 v8;
        public Vector3 v9;
        public Vector3 v10;
        public Vector3 v11;
        public string s0;
        public string s1;
        public string s2;
        public string s3;
        public string s4;
        public string s5;
        public string s6;
        public string s7;
        public string s8;
        public string s9;
        public string s10;
        public float[] samples;
        public void Fill()
        {
            i0 = 1; f0 = 0.5f;
            i1 = 8; f1 = 1.5f;
            i2 = 15; f2 = 2.5f;
            i3 = 22; f3 = 3.5f;
            i4 = 29; f4 = 4.5f;
            i5 = 36; f5 = 5.5f;
            i6 = 43; f6 = 6.5f;
            i7 = 50; f7 = 7.5f;
            i8 = 57; f8 = 8.5f;
            i9 = 64; f9 = 9.5f;
            i10 = 71; f10 = 10.5f;
            i11 = 78; f11 = 11.5f;
            i12 = 85; f12 = 12.5f;
            i13 = 92; f13 = 13.5f;
            i14 = 99; f14 = 14.5f;
            i15 = 106; f15 = 15.5f;
            i16 = 113; f16 = 16.5f;
            i17 = 120; f17 = 17.5f;
            i18 = 127; f18 = 18.5f;
            i19 = 134; f19 = 19.5f;
            v0 = new Vector3 { x = 0, y = 1, z = 2 };
            v1 = new Vector3 { x = 1, y = 2, z = 3 };
            v2 = new Vector3 { x = 2, y = 3, z = 4 };
            v3 = new Vector3 { x = 3, y = 4, z = 5 };
            v4 = new Vector3 { x = 4, y = 5, z = 6 };
            v5 = new Vector3 { x = 5, y = 6, z = 7 };
            v6 = new Vector3 { x = 6, y = 7, z = 8 };
            v7 = new Vector3 { x = 7, y = 8, z = 9 };
            v8 = new Vector3 { x = 8, y = 9, z = 10 };
            v9 = new Vector3 { x = 9, y = 10, z = 11 };
            v10 = new Vector3 { x = 10, y = 11, z = 12 };
            v11 = new Vector3 { x = 11, y = 12, z = 13 };
            s0 = "text number 0";
            s1 = "text number 1";
            s2 = "text number 2";
            s3 = "text number 3";
            s4 = "text number 4";
            s5 = "text number 5";
            s6 = "text number 6";
            s7 = "text number 7";
            s8 = "text number 8";
            s9 = "text number 9";
            s10 = "text number 10";
            samples = new float[1000];
            for (int k = 0; k < samples.Length; ++k) samples[k] = k * 0.25f;
        }
    }
}

namespace GameTests
{
    public class TextureWithANameLongerThanTheFixedBufferOfOneHundredAndTwentyEightBytesThatTheReferenceTypeNameOnceHadToFitIntoBeforeItGrew : Texture { }
    public class LongReference : ScriptBehaviour
    {
        public TextureWithANameLongerThanTheFixedBufferOfOneHundredAndTwentyEightBytesThatTheReferenceTypeNameOnceHadToFitIntoBeforeItGrew target;
    }
}

namespace GameTests
{
    public class ReferenceList : ScriptBehaviour
    {
        public Texture[] textures = new Texture[2];
        public string Shape() { return textures.Length + ":" + (textures[0] == null) + (textures[1] == null); }
        public void Shrink() { textures = new Texture[0]; }
    }
}

namespace GameTests
{
    // Fields whose managed objects own a native value: a curve, a gradient and
    // an offsets record, alone and in sequences.
    public class WrappedFields : ScriptBehaviour
    {
        public AnimationCurve curve;
        public Gradient gradient;
        public RectOffset margins;
        public RectOffset[] marginList;
        public List<Gradient> gradients;
        public AnimationCurve[] curves;

        public void Fill()
        {
            curve = new AnimationCurve();
            gradient = new Gradient();
            gradient.mode = 1;
            margins = new RectOffset(1, 2, 3, 4);
            marginList = new RectOffset[] { new RectOffset(5, 6, 7, 8), null };
            Gradient second = new Gradient();
            second.mode = 1;
            gradients = new List<Gradient> { null, second };
            curves = new AnimationCurve[] { new AnimationCurve() };
        }

        static string Of(RectOffset o) { return o == null ? "null" : o.left + "," + o.right + "," + o.top + "," + o.bottom; }
        static string Of(Gradient g) { return g == null ? "null" : "mode " + g.mode; }

        public string Describe()
        {
            string text = (curve == null ? "no curve" : "curve") + "|" + Of(gradient) + "|" + Of(margins) + "|";
            if (marginList != null) foreach (RectOffset o in marginList) text += Of(o) + ";";
            text += "|";
            if (gradients != null) foreach (Gradient g in gradients) text += Of(g) + ";";
            text += "|" + (curves == null ? "none" : curves.Length + (curves.Length > 0 && curves[0] != null ? " curve" : ""));
            return text;
        }
    }
}

namespace GameTests
{
    // GUI styles, alone and in sequences: their managed objects own a native
    // style record.
    public class StyleFields : ScriptBehaviour
    {
        public GuiStyle style;
        public GuiStyle[] styleArray;
        public List<GuiStyle> styleList;

        public void Fill()
        {
            style = new GuiStyle();
            style.name = "button";
            style.fontSize = 12;
            style.fontStyle = 2;
            style.alignment = 4;
            style.wordWrap = true;
            style.richText = false;
            style.clipping = 1;
            style.imagePosition = 3;
            style.contentOffset = new Vector2 { x = 1.5f, y = -2f };
            style.fixedWidth = 30f;
            style.fixedHeight = 40f;
            style.stretchWidth = false;
            style.stretchHeight = true;
            style.GetState(5).textColor = new Color { r = 0.25f, g = 0.5f, b = 0.75f, a = 0.5f };
            style.SetOffsets(2, new RectOffsets { left = 1, right = 2, top = 3, bottom = 4 });
            GuiStyle first = new GuiStyle();
            first.name = "first";
            styleArray = new GuiStyle[] { first, null };
            GuiStyle second = new GuiStyle();
            second.name = "second";
            second.fontSize = 9;
            styleList = new List<GuiStyle> { null, second };
        }

        static string Of(GuiStyle s)
        {
            if (s == null)
                return "null";
            Color c = s.GetState(5).textColor;
            RectOffsets p = s.GetOffsets(2);
            return s.name + "/" + s.fontSize + "/" + s.fontStyle + "/" + s.alignment + "/" + s.wordWrap + "/" +
                   s.richText + "/" + s.clipping + "/" + s.imagePosition + "/" + s.contentOffset.x + "," +
                   s.contentOffset.y + "/" + s.fixedWidth + "x" + s.fixedHeight + "/" + s.stretchWidth + "/" +
                   s.stretchHeight + "/" + c.r + "," + c.a + "/" + p.left + p.right + p.top + p.bottom;
        }

        public string Describe()
        {
            string text = Of(style) + "|";
            if (styleArray != null) foreach (GuiStyle s in styleArray) text += (s == null ? "null" : s.name) + ";";
            text += "|";
            if (styleList != null) foreach (GuiStyle s in styleList) text += (s == null ? "null" : s.name + " " + s.fontSize) + ";";
            return text;
        }
    }
}

namespace GameTests
{
    // Record sequences for the layout-tree reader: elements of one stored size and
    // elements that hold a string; then the same after an edit that reorders the
    // fixed-size record's fields and adds one.
    [System.Serializable]
    public class Pair
    {
        public int a;
        public float b;
    }

    public class RecordSequences : ScriptBehaviour
    {
        public Pair[] pairs = { new Pair { a = 1, b = 0.5f }, new Pair { a = 2, b = 1.5f }, new Pair { a = 3, b = 2.5f } };
        public List<Item> items = new List<Item> { new Item { id = 4, label = "four" }, new Item { id = 5, label = "fifty" } };
    }

    [System.Serializable]
    public class EditedPair
    {
        public float b;
        public int added = 7;
        public int a;
    }

    public class EditedRecordSequences : ScriptBehaviour
    {
        public EditedPair[] pairs;
        public List<Item> items;

        public string Describe()
        {
            string s = pairs == null ? "null" : pairs.Length.ToString();
            if (pairs != null)
                foreach (EditedPair p in pairs)
                    s += ":" + p.a + "," + p.b + "," + p.added;
            s += "|" + (items == null ? "null" : items.Count.ToString());
            if (items != null)
                foreach (Item i in items)
                    s += ":" + i.id + i.label;
            return s;
        }
    }
}
