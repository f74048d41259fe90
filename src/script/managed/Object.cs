// The engine's managed assembly: the classes every project's scripts are
// built against. Native code reads the wrapper layout directly.
using System;
using System.Runtime.CompilerServices;

namespace GannetCore
{
    // The managed side of an engine object. The native object's address is the
    // first instance field, right after the object header.
    public partial class Object
    {
        internal IntPtr m_CachedPtr;

        public override bool Equals(object other)
        {
            return ReferenceEquals(this, other);
        }

        public override int GetHashCode()
        {
            return m_CachedPtr.GetHashCode();
        }

        public extern string name
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern int hideFlags
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public override string ToString() { return ToStringInternal(this); }
        public static void Destroy(Object obj) { Destroy(obj, 0.0f); }
        public static void DestroyImmediate(Object obj) { DestroyImmediate(obj, false); }
        public static T Instantiate<T>(T original) where T : Object { return (T)Internal_CloneSingle(original); }
        public static T Instantiate<T>(T original, Transform parent, bool worldPositionStays = false) where T : Object
        {
            return (T)Internal_CloneSingleWithParent(original, parent, worldPositionStays);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern string ToStringInternal(Object obj);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Destroy(Object obj, float delay);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DestroyImmediate(Object obj, bool allowDestroyingAssets);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DontDestroyOnLoad(Object target);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void UnloadAsset(Object asset);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern bool DoesObjectWithInstanceIdExist(int instanceId);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Object Internal_CloneSingle(Object data);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Object Internal_CloneSingleWithParent(Object data, Transform parent, bool worldPositionStays);
        public static T Instantiate<T>(T original, Vector3 position, Quaternion rotation) where T : Object
        {
            return (T)Internal_InstantiateSingle(original, ref position, ref rotation);
        }
        public static T Instantiate<T>(T original, Vector3 position, Quaternion rotation, Transform parent) where T : Object
        {
            return (T)Internal_InstantiateSingleWithParent(original, parent, ref position, ref rotation);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Object Internal_InstantiateSingle(Object data, ref Vector3 pos, ref Quaternion rot);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Object Internal_InstantiateSingleWithParent(Object data, Transform parent, ref Vector3 pos, ref Quaternion rot);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Object[] FindObjectsOfType(Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Object[] FindObjectsOfTypeIncludingAssets(Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Object[] FindObjectsOfTypeAll(Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void EnsureRunningOnMainThread();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetOffsetOfInstanceIdInCppObject();
    }

    // What native methods raise for engine failures.
    public class GannetException : Exception
    {
        public GannetException() { }
        public GannetException(string message) : base(message) { }
    }
}
