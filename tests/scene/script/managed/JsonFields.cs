// Script classes converted to and from JSON text: one field of every kind, a
// base class, callbacks on the outer and a nested object, and the calls the
// text entry points are reached through.
using System;
using System.Collections.Generic;
using GannetCore;
using GannetCore.Serialization;

namespace GameTests
{
    [System.Serializable]
    public class JsonItem
    {
        public int id = 1;
        public string label = "one";
    }

    [System.Serializable]
    public class JsonRenamed
    {
        public int current;
    }

    public enum JsonSmall : short { A, B = 7 }
    public enum JsonWide : long { A, B }

    [System.Serializable]
    public class JsonBase
    {
        public int baseValue = 1;
    }

    [System.Serializable]
    public class JsonAll : JsonBase
    {
        public bool flag;
        public char letter;
        public sbyte tiny;
        public byte small;
        public short half;
        public ushort uhalf;
        public int whole = 5;
        public uint uwhole;
        public long big;
        public ulong ubig;
        public float single;
        public double precise;
        public string text;
        public Vector2 v2;
        public Vector3 v3;
        public Vector4 v4;
        public Rect rect;
        public Quaternion rotation;
        public Matrix4x4 matrix;
        public Bounds bounds;
        public Color color;
        public Color32 packed;
        public LayerMask layers;
        public AnimationCurve curve;
        public Gradient gradient;
        public RectOffset offsets;
        public JsonSmall mode;
        public JsonWide wide;
        public JsonItem item;
        public JsonItem[] items;
        public JsonRenamed renamed;
        public JsonRenamed[] renamedItems;
        public List<int> counts;
        public int[] numbers;
        public bool[] flags;
        public Vector3[] points;
        public string[] names;
        public Gradient[] gradients;
        public Texture texture;
        public Texture[] textures;
        public Transform place;
        public GuiStyle style;
        public GuiStyle[] styles;

        public void Fill()
        {
            baseValue = 7; flag = true; letter = 'Z'; tiny = -3; small = 200; half = -300; uhalf = 60000;
            whole = 123456; uwhole = 4000000000; big = -5000000000L; ubig = 18446744073709551615UL;
            single = 1.5f; precise = 2.25; text = "h\u00e9llo \"q\"";
            v2 = new Vector2 { x = 1, y = 2 };
            v3 = new Vector3 { x = 1, y = 2, z = 3 };
            v4 = new Vector4 { x = 1, y = 2, z = 3, w = 4 };
            rect = new Rect { x = 1, y = 2, width = 3, height = 4 };
            rotation = new Quaternion { x = 0.5f, y = 0.5f, z = 0.5f, w = 0.5f };
            matrix = new Matrix4x4 { m00 = 1, m10 = 2, m01 = 5, m33 = 16 };
            bounds = new Bounds { center = new Vector3 { x = 1 }, extents = new Vector3 { y = 2 } };
            color = new Color { r = 0.25f, g = 0.5f, b = 0.75f, a = 1 };
            packed = new Color32 { r = 1, g = 2, b = 3, a = 4 };
            layers = new LayerMask { value = 0x30 };
            offsets = new RectOffset(1, 2, 3, 4);
            mode = JsonSmall.B;
            wide = JsonWide.B;
            item = new JsonItem { id = 5, label = "five" };
            items = new JsonItem[] { new JsonItem { id = 6, label = "six" }, null };
            counts = new List<int>(); counts.Add(10); counts.Add(20);
            numbers = new int[] { 1, 2, 3 };
            flags = new bool[] { true, false };
            points = new Vector3[] { new Vector3 { x = 7, y = 8, z = 9 } };
            names = new string[] { "a", "bc" };
            gradients = new Gradient[] { new Gradient() };
            style = new GuiStyle(); style.name = "box"; style.fontSize = 13;
            styles = new GuiStyle[] { new GuiStyle(), null };
        }

        public string Describe()
        {
            return baseValue + "|" + flag + "|" + (int)letter + "|" + tiny + "|" + small + "|" + half + "|" + uhalf + "|" +
                   whole + "|" + uwhole + "|" + big + "|" + ubig + "|" + single + "|" + precise + "|" + text + "|" +
                   v2.x + "," + v2.y + "|" + v3.x + "," + v3.y + "," + v3.z + "|" + v4.w + "|" + rect.width + "|" +
                   rotation.w + "|" + matrix.m01 + "," + matrix.m33 + "|" + bounds.center.x + "," + bounds.extents.y + "|" +
                   color.b + "|" + packed.a + "|" + layers.value + "|" +
                   (offsets == null ? "null" : offsets.left + "," + offsets.bottom) + "|" + (int)mode + "|" + (long)wide + "|" +
                   (item == null ? "null" : item.id + item.label) + "|" +
                   (items == null ? "null" : items.Length + ":" + (items[0] == null ? "null" : items[0].label)) + "|" +
                   (counts == null ? "null" : counts.Count + ":" + (counts.Count > 1 ? counts[1] : -1)) + "|" +
                   (numbers == null ? "null" : numbers.Length.ToString()) + "|" +
                   (flags == null ? "null" : flags.Length + ":" + (flags.Length > 0 ? flags[0].ToString() : "")) + "|" +
                   (points == null ? "null" : points.Length.ToString()) + "|" +
                   (names == null ? "null" : string.Join(",", names)) + "|" +
                   (gradients == null ? "null" : gradients.Length.ToString()) + "|" +
                   (style == null ? "null" : style.name + style.fontSize) + "|" +
                   (styles == null ? "null" : styles.Length + ":" + (styles[1] == null ? "null" : "made"));
        }
    }

    [System.Serializable]
    public class JsonCalledChild : ISerializationCallbackReceiver
    {
        public int value;
        public static int before;
        public static int after;
        public void OnBeforeSerialize() { before++; }
        public void OnAfterDeserialize() { after++; }
    }

    [System.Serializable]
    public class JsonCalled : ISerializationCallbackReceiver
    {
        public int value;
        public JsonCalledChild child;
        public static int before;
        public static int after;
        public void OnBeforeSerialize() { before++; }
        public void OnAfterDeserialize() { after++; }
    }

    public class JsonEmpty { }

    public class JsonConstructed
    {
        public int a = 3;
        public int b = 4;
    }

    // The depth limit: a chain of two alternating classes (a field of its own
    // class is never serialized), made as deep as it is written.
    [System.Serializable]
    public class JsonLink
    {
        public int depth;
        public JsonLinkB next;
    }
    [System.Serializable]
    public class JsonLinkB
    {
        public int depth;
        public JsonLink next;
    }

    // Twenty fields of the common kinds: the benchmarks' object.
    [System.Serializable]
    public class JsonTwenty
    {
        public int i0 = 1, i1 = -20, i2 = 300, i3 = 4000, i4 = -50000, i5 = 600000;
        public float f0 = 0.5f, f1 = 1.25f, f2 = -3.75f, f3 = 100.0f;
        public double d0 = 0.125, d1 = -2.5;
        public bool b0 = true, b1;
        public string s0 = "alpha", s1 = "a longer text of the bench";
        public Vector3 v0 = new Vector3 { x = 1, y = 2, z = 3 }, v1 = new Vector3 { x = -1, y = 0.5f, z = 8 };
        public long l0 = 1234567890123L;
        public Color c0 = new Color { r = 0.1f, g = 0.2f, b = 0.3f, a = 1 };
    }

    // The script-facing calls.
    public static class JsonCalls
    {
        static Type Named(string name)
        {
            switch (name)
            {
                case "Transform": return typeof(Transform);
                case "JsonConstructed": return typeof(JsonConstructed);
                case "JsonAll": return typeof(JsonAll);
                default: return null;
            }
        }
        public static string Text(object value) { return JsonText.ToJson(value); }
        public static string Pretty(object value) { return JsonText.ToJson(value, true); }
        public static object Parse(string json, string type) { return JsonText.FromJson(json, Named(type)); }
        public static void Overwrite(string json, object target) { JsonText.FromJsonOverwrite(json, target); }

        // The exception's type name, or "none".
        public static string TextFails(object value)
        {
            try { JsonText.ToJson(value); return "none"; }
            catch (Exception e) { return e.GetType().Name; }
        }
        public static string ParseFails(string json, string type)
        {
            try { JsonText.FromJson(json, Named(type)); return "none"; }
            catch (Exception e) { return e.GetType().Name + ":" + e.Message; }
        }
        public static string OverwriteFails(string json, object target)
        {
            try { JsonText.FromJsonOverwrite(json, target); return "none"; }
            catch (Exception e) { return e.GetType().Name; }
        }
        public static string Counts()
        {
            return JsonCalled.before + "," + JsonCalled.after + "," + JsonCalledChild.before + "," + JsonCalledChild.after;
        }
        public static string ParseAsConstructed(string json)
        {
            JsonConstructed made = JsonText.FromJson<JsonConstructed>(json);
            return made.a + "," + made.b;
        }
    }
}
