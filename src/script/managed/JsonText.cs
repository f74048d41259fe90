// Managed objects to and from JSON text: the members of the root object are
// the object's serialized fields.
using System;
using System.Runtime.CompilerServices;

namespace GannetCore
{
    public static class JsonText
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string ToJsonInternal(object obj, bool pretty);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern object FromJsonInternal(string json, object target, Type type);

        public static string ToJson(object obj) { return ToJsonInternal(obj, false); }
        public static string ToJson(object obj, bool pretty) { return ToJsonInternal(obj, pretty); }
        public static T FromJson<T>(string json) { return (T)FromJsonInternal(json, null, typeof(T)); }
        public static object FromJson(string json, Type type) { return FromJsonInternal(json, null, type); }
        public static void FromJsonOverwrite(string json, object target)
        {
            if (target == null)
                throw new ArgumentNullException("target");
            FromJsonInternal(json, target, null);
        }
    }
}
