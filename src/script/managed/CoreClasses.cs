// The classes native code finds by name when the engine assembly loads: the
// bases of engine objects and scripts, the attributes that change how a script
// class is treated, value types the bindings accept, and the managed helpers
// the native side calls. Only their names and layouts are read from native
// code; a wrapper's first instance field (Object.m_CachedPtr) is the native
// object's address.
using System;
using System.Collections;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.CompilerServices;

namespace GannetCore
{
    // Engine objects and components.
    // The shapes scripts create entities with.
    public enum PrimitiveType { Sphere = 0, Capsule = 1, Cylinder = 2, Cube = 3, Plane = 4, Quad = 5 }

    public class Entity : Object
    {
        // Sends a message to every script on the entity by method name.
        static void SendMessageByName(Entity entity, string methodName, object value) { }

        public Entity() { Internal_CreateEntity(this, null); }
        public Entity(string name) { Internal_CreateEntity(this, name); }
        public Entity(string name, params Type[] components)
        {
            Internal_CreateEntity(this, name);
            foreach (Type type in components)
                AddComponent(type);
        }

        public extern Transform transform { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern int layer
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern bool activeSelf { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern bool activeInHierarchy { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern bool isStatic { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern string tag
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public SceneManagement.Scene scene { get { SceneManagement.Scene s; GetSceneHandle(out s); return s; } }

        public Component AddComponent(Type componentType) { return Internal_AddComponentWithType(componentType); }
        public T AddComponent<T>() where T : Component { return AddComponent(typeof(T)) as T; }
        public Component AddComponent(string className) { return AddComponentByClassName(className); }

        public T GetComponent<T>() { return (T)(object)GetComponentOfType(typeof(T)); }
        public Component GetComponent(Type type) { return GetComponentOfType(type); }
        public Component GetComponent(string type) { return GetComponentByName(type); }
        public T GetComponentInChildren<T>(bool includeInactive = false) { return (T)(object)GetComponentInChildrenOfType(typeof(T), includeInactive); }
        public Component GetComponentInChildren(Type type, bool includeInactive = false) { return GetComponentInChildrenOfType(type, includeInactive); }
        public T GetComponentInParent<T>() { return (T)(object)GetComponentInParentOfType(typeof(T)); }
        public Component GetComponentInParent(Type type) { return GetComponentInParentOfType(type); }
        public Component[] GetComponents(Type type) { return (Component[])GetComponentsInternal(type, false, false, true, 0, null); }
        public T[] GetComponents<T>() { return (T[])GetComponentsInternal(typeof(T), true, false, true, 0, null); }
        public void GetComponents<T>(List<T> results) { GetComponentsInternal(typeof(T), true, false, true, 0, results); }
        public T[] GetComponentsInChildren<T>(bool includeInactive = false) { return (T[])GetComponentsInternal(typeof(T), true, true, includeInactive, 0, null); }
        public void GetComponentsInChildren<T>(bool includeInactive, List<T> results) { GetComponentsInternal(typeof(T), true, true, includeInactive, 0, results); }
        public T[] GetComponentsInParent<T>(bool includeInactive = false) { return (T[])GetComponentsInternal(typeof(T), true, true, includeInactive, 1, null); }
        public void SendMessage(string methodName, object value = null) { SendMessageWithOptions(methodName, value, 0); }
        public void SendMessageUpwards(string methodName, object value = null) { SendMessageUpwardsWithOptions(methodName, value, 0); }
        public void BroadcastMessage(string methodName, object value = null) { BroadcastMessageWithOptions(methodName, value, 0); }
        public static Vector4 one { get { Vector4 value; INTERNAL_get_one(out value); return value; } }
        public static Matrix4x4 fixedMatrix { get { Matrix4x4 value; INTERNAL_get_fixedMatrix(out value); return value; } }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_CreateEntity(Entity self, string name);
        // A new entity named after the kind (PrimitiveType), showing its built-in mesh.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Entity CreatePrimitive(PrimitiveType type);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Type GetTypeOfTypeId(int typeId);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Entity Find(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Entity FindWithTag(string tag);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Entity[] FindEntitiesWithTag(string tag);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetSceneHandle(out SceneManagement.Scene scene);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetActive(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetActiveRecursively(bool state);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool CompareTag(string tag);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Component Internal_AddComponentWithType(Type componentType);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Component AddComponentByClassName(string className);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Component GetComponentOfType(Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Component GetComponentInChildrenOfType(Type type, bool includeInactive);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Component GetComponentInParentOfType(Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Array GetComponentsInternal(Type type, bool typed, bool recursive, bool includeInactive, int direction, object results);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Component GetComponentByName(string type);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SendMessageUpwardsWithOptions(string methodName, object value, int options);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SendMessageWithOptions(string methodName, object value, int options);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void BroadcastMessageWithOptions(string methodName, object value, int options);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_get_one(out Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_get_fixedMatrix(out Matrix4x4 value);
    }
    public class Component : Object
    {
        public extern Entity entity
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        // The native side stores the result one reference before the address
        // it is given: the helper's first field.
        struct ResultSlot<T>
        {
#pragma warning disable 0649
            public T result;
            public IntPtr next;
#pragma warning restore 0649
        }
        public T GetComponent<T>()
        {
            var slot = new ResultSlot<T>();
            GetComponentFastPath(typeof(T), ref slot.next);
            return slot.result;
        }
        public Component GetComponent(Type type)
        {
            var slot = new ResultSlot<Component>();
            GetComponentFastPath(type, ref slot.next);
            return slot.result;
        }
        public Component GetComponent(string type) { return GetComponentByName(type); }
        public void GetComponents<T>(List<T> results) { GetComponentsForListInternal(typeof(T), results); }
        public void GetComponents(Type type, List<Component> results) { GetComponentsForListInternal(type, results); }
        public void SendMessage(string methodName, object value = null) { SendMessageWithOptions(methodName, value, 0); }
        public void SendMessageUpwards(string methodName, object value = null) { SendMessageUpwardsWithOptions(methodName, value, 0); }
        public void BroadcastMessage(string methodName, object value = null) { BroadcastMessageWithOptions(methodName, value, 0); }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetComponentFastPath(Type type, ref IntPtr next);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Component GetComponentByName(string type);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetComponentsForListInternal(Type type, object results);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool CompareTag(string tag);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SendMessageWithOptions(string methodName, object value, int options);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SendMessageUpwardsWithOptions(string methodName, object value, int options);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void BroadcastMessageWithOptions(string methodName, object value, int options);
    }
    public class Transform : Component
    {
        public Vector3 position { get { Vector3 v; INTERNAL_get_position(out v); return v; } set { INTERNAL_set_position(ref value); } }
        public Vector3 localPosition { get { Vector3 v; INTERNAL_get_localPosition(out v); return v; } set { INTERNAL_set_localPosition(ref value); } }
        public Vector3 localEulerAngles { get { Vector3 v; INTERNAL_GetLocalEulerAngles(4, out v); return v; } set { INTERNAL_SetLocalEulerAngles(ref value, 4); } }
        public Quaternion rotation { get { Quaternion q; INTERNAL_get_rotation(out q); return q; } set { INTERNAL_set_rotation(ref value); } }
        public Quaternion localRotation { get { Quaternion q; INTERNAL_get_localRotation(out q); return q; } set { INTERNAL_set_localRotation(ref value); } }
        public Vector3 localScale { get { Vector3 v; INTERNAL_get_localScale(out v); return v; } set { INTERNAL_set_localScale(ref value); } }
        public Vector3 lossyScale { get { Vector3 v; INTERNAL_get_lossyScale(out v); return v; } }
        public Transform parent { get { return parentInternal; } set { SetParent(value, true); } }
        public Matrix4x4 worldToLocalMatrix { get { Matrix4x4 m; INTERNAL_get_worldToLocalMatrix(out m); return m; } }
        public Matrix4x4 localToWorldMatrix { get { Matrix4x4 m; INTERNAL_get_localToWorldMatrix(out m); return m; } }
        public void SetParent(Transform newParent) { SetParent(newParent, true); }
        public void LookAt(Vector3 target, Vector3 up) { Native_LookAt(this, ref target, ref up); }
        public Vector3 TransformDirection(Vector3 d) { Vector3 r; Native_TransformDirection(this, ref d, out r); return r; }
        public Vector3 InverseTransformPoint(Vector3 p) { Vector3 r; Native_InverseTransformPoint(this, ref p, out r); return r; }
        public Vector3 InverseTransformDirection(Vector3 d) { Vector3 r; Native_InverseTransformDirection(this, ref d, out r); return r; }
        public Vector3 TransformPoint(Vector3 p) { Vector3 r; Native_TransformPoint(this, ref p, out r); return r; }
        public Vector3 TransformVector(Vector3 v) { Vector3 r; Native_TransformVector(this, ref v, out r); return r; }
        public Vector3 InverseTransformVector(Vector3 v) { Vector3 r; Native_InverseTransformVector(this, ref v, out r); return r; }
        public void Rotate(Vector3 eulerAngles, int relativeTo = 1) { Native_RotateByEuler(this, ref eulerAngles, relativeTo); }
        public void RotateAround(Vector3 axis, float angle) { Native_RotateAroundAxis(this, ref axis, angle); }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_position(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_set_position(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_localPosition(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_set_localPosition(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_GetLocalEulerAngles(int order, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_SetLocalEulerAngles(ref Vector3 value, int order);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_rotation(out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_set_rotation(ref Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_localRotation(out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_set_localRotation(ref Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_localScale(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_set_localScale(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_lossyScale(out Vector3 value);
        extern Transform parentInternal { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool SetParentReturning(Transform parent);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetParent(Transform parent, bool worldPositionStays);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_worldToLocalMatrix(out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_localToWorldMatrix(out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Native_LookAt(Transform self, ref Vector3 target, ref Vector3 up);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Native_TransformDirection(Transform self, ref Vector3 d, out Vector3 r);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Native_InverseTransformPoint(Transform self, ref Vector3 p, out Vector3 r);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Native_InverseTransformDirection(Transform self, ref Vector3 d, out Vector3 r);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Native_TransformPoint(Transform self, ref Vector3 p, out Vector3 r);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Native_TransformVector(Transform self, ref Vector3 v, out Vector3 r);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Native_InverseTransformVector(Transform self, ref Vector3 v, out Vector3 r);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Native_RotateByEuler(Transform self, ref Vector3 eulerAngles, int space);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Native_RotateAroundAxis(Transform self, ref Vector3 axis, float angle);
        public extern Transform root { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern int childCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void DetachChildren();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetAsFirstSibling();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetAsLastSibling();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSiblingIndex(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetSiblingIndex();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Transform Find(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsChildOf(Transform parent);
        public extern bool hasChanged
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Transform GetChild(int index);
        public extern int hierarchyCapacity
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern int hierarchyCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
    }
    public class Behaviour : Component { }
    public partial class Renderer : Component { }
    public class Rigidbody : Component { }
    public partial class ParticleSystem : Component { }
    public partial class Camera : Behaviour
    {
        // Raised from native code around each cull and render of a camera,
        // the camera given; a render with a replacement shader raises neither
        // render event.
        public delegate void CameraCallback(Camera camera);
        public static event CameraCallback onPreCull;
        public static event CameraCallback onPreRender;
        public static event CameraCallback onPostRender;
        static void CallPreCull(Camera camera) { if (onPreCull != null) onPreCull(camera); }
        static void CallPreRender(Camera camera) { if (onPreRender != null) onPreRender(camera); }
        static void CallPostRender(Camera camera) { if (onPostRender != null) onPostRender(camera); }
    }
    public partial class Light : Behaviour { }
    public class NetworkView : Behaviour { }
    public class AudioSource : Behaviour { }
    public partial class Animator : Behaviour { }
    public partial class Material : Object { }
    public partial class Texture : Object
    {
        static void CallReadableChanged(Texture texture) { }
        static void CallSizeChanged(Texture texture) { }
    }
    public partial class Mesh : Object { }
    public partial class Shader : Object { }
    public partial class Sprite : Object { }
    public partial class Font : Object { }
    public partial class AudioClip : Object { }
    public class TextAsset : Object
    {
        public extern string text { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern byte[] bytes { [MethodImpl(MethodImplOptions.InternalCall)] get; }
    }
    public class DualTextAsset : TextAsset { }
    public static class Resources
    {
        public static T Load<T>(string path) where T : Object { return (T)Load(path, typeof(T)); }
        public static Object[] LoadAll(string path) { return LoadAll(path, typeof(Object)); }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Object Load(string path, Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Object[] LoadAll(string path, Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Object GetBuiltinResource(Type type, string path);
        // Every resource at the path (all of them for an empty path) loads in the background.
        public static ResourceRequest LoadAsync(string path) { return LoadAsyncInternal(path, 0); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern ResourceRequest LoadAsyncInternal(string path, int type);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern AsyncOperation UnloadUnusedAssets();
    }
    public class ResourceRequest : AsyncOperation
    {
        internal int m_Type;
    }

    // The base of component scripts: methods invoked later by name, and
    // coroutines, on the script's own component.
    public class ScriptBehaviour : Behaviour
    {
        public void CancelInvoke() { CancelAllInvokes(); }
        public void CancelInvoke(string methodName) { CancelInvokesOf(methodName); }
        public bool IsInvoking() { return IsInvokingAny(); }
        public bool IsInvoking(string methodName) { return IsInvokingMethod(methodName); }
        public Coroutine StartCoroutine(IEnumerator routine) { return StartCoroutineOf(routine); }
        public Coroutine StartCoroutine(string methodName) { return StartCoroutineByName(methodName, null); }
        public Coroutine StartCoroutine(string methodName, object value) { return StartCoroutineByName(methodName, value); }
        public void StopCoroutine(string methodName) { StopCoroutineByName(methodName); }
        public void StopCoroutine(IEnumerator routine) { StopCoroutineByEnumerator(routine); }
        public void StopCoroutine(Coroutine routine) { StopCoroutineRecord(routine); }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Invoke(string methodName, float time);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InvokeRepeating(string methodName, float time, float repeatRate);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void CancelInvokesOf(string methodName);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void CancelAllInvokes();
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool IsInvokingMethod(string methodName);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool IsInvokingAny();
        [MethodImpl(MethodImplOptions.InternalCall)] extern Coroutine StartCoroutineOf(IEnumerator routine);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Coroutine StartCoroutineByName(string methodName, object value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void StopCoroutineByName(string methodName);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void StopCoroutineByEnumerator(IEnumerator routine);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void StopCoroutineRecord(Coroutine routine);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void StopAllCoroutines();
        public extern bool useGUILayout
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }
    // Scripts of this base run only where the player allows restricted code.
    public class RestrictedBehaviour : ScriptBehaviour { }
    // The base of scripts that are data, not components.
    public partial class ScriptData : Object { }

    // Stands in for the script object of graph nodes that have none.
    public class DefaultGraphNode { }
    public class TrackedReference
    {
        internal IntPtr m_Ptr;
    }

    // What a coroutine may yield.
    public class YieldInstruction { }
    public sealed class Coroutine : YieldInstruction
    {
        // The native coroutine record.
        internal IntPtr m_Ptr;

        static void ReleaseNative(Coroutine coroutine)
        {
            if (coroutine != null)
                coroutine.m_Ptr = IntPtr.Zero;
        }

        // The engine keeps a finished record for as long as this object lives.
        ~Coroutine()
        {
            if (m_Ptr != IntPtr.Zero)
                ReleaseRecord(m_Ptr);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void ReleaseRecord(IntPtr record);
    }
    public class AsyncOperation : YieldInstruction
    {
        internal IntPtr m_Ptr;

        public extern bool isDone { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern float progress { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern int priority
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern bool allowSceneActivation
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern int state { [MethodImpl(MethodImplOptions.InternalCall)] get; }
    }
    public sealed class WaitForSeconds : YieldInstruction
    {
        internal float m_Seconds;
        public WaitForSeconds(float seconds) { m_Seconds = seconds; }
    }
    public sealed class WaitForFixedUpdate : YieldInstruction { }
    public sealed class WaitForEndOfFrame : YieldInstruction { }
    public partial class WebRequest
    {
        internal IntPtr m_Ptr;
    }

    // Application events raised from native code.
    public static partial class Application
    {
        public static event Func<bool> wantsToQuit;
        public static event Action quitting;
        public static event Action<bool> focusChanged;
        public static event Action lowMemory;
        public delegate void LogCallback(string message, string stackTrace, int type);
        static LogCallback s_LogMessageReceived;
        // Native code forwards log records only while someone listens.
        public static event LogCallback logMessageReceived
        {
            add
            {
                s_LogMessageReceived += value;
                SetLogListening(s_LogMessageReceived != null);
            }
            remove
            {
                s_LogMessageReceived -= value;
                SetLogListening(s_LogMessageReceived != null);
            }
        }

        static bool CallWantsToQuit()
        {
            if (wantsToQuit == null)
                return true;
            foreach (Func<bool> ask in wantsToQuit.GetInvocationList())
            {
                if (!ask())
                    return false;
            }
            return true;
        }
        static void CallQuitting() { if (quitting != null) quitting(); }
        static void CallFocusChanged(bool focus) { if (focusChanged != null) focusChanged(focus); }
        static void CallLowMemory() { if (lowMemory != null) lowMemory(); }
        static void CallLogCallback(string message, string stackTrace, int type, bool mainThread)
        {
            LogCallback receivers = s_LogMessageReceived;
            if (receivers != null)
                receivers(message, stackTrace, type);
        }
    }
    public partial class Display
    {
        // The player's displays, main first; the player hands over the list
        // once the script runtime is up, and again when it changes.
        public static Display[] displays = new Display[] { new Display(0) };
        public static event Action displaysUpdated;
        readonly int m_Index;
        internal Display(int index) { m_Index = index; }
        // The index the player gave the display, which its operations take.
        internal int nativeIndex { get { return m_Index; } }
        static void RecreateDisplayList(int[] indices)
        {
            Display[] list = new Display[indices.Length];
            for (int i = 0; i < indices.Length; ++i)
                list[i] = new Display(indices[i]);
            displays = list;
            if (displaysUpdated != null) displaysUpdated();
        }
        // The player tells when a display was activated and when its
        // rendering size changes; a display outside the list is not told.
        public static event Action<Display> activated;
        public static event Action<Display, int, int> resolutionChanged;
        static Display Find(int index)
        {
            foreach (Display display in displays)
            {
                if (display.m_Index == index)
                    return display;
            }
            return null;
        }
        static void CallActivated(int index)
        {
            Display display = Find(index);
            if (display != null && activated != null) activated(display);
        }
        static void CallResolutionChanged(int index, int width, int height)
        {
            Display display = Find(index);
            if (display != null && resolutionChanged != null) resolutionChanged(display, width, height);
        }
    }
    public partial class Cursor
    {
        static void CallCursorChanged() { }
    }
    public static class InterfaceFrame
    {
        static void Begin(int frame) { }
        static void End(int frame) { }
    }
    public static partial class Physics { }
    public partial class AnimationCurve
    {
        internal IntPtr m_Ptr;
    }
    public partial class Gradient
    {
        internal IntPtr m_Ptr;
    }
    public partial class RectOffset
    {
        internal IntPtr m_Ptr;
    }
    public partial class Collision { }

    // Value types the bindings read and write directly.
    public struct Vector2 { public float x, y; }
    public struct Vector3 { public float x, y, z; }
    public struct Vector4 { public float x, y, z, w; }
    public struct Quaternion { public float x, y, z, w; }
    public struct Color { public float r, g, b, a; }
    public struct Color32 { public byte r, g, b, a; }

    // Colours written as "#rgb", "#rgba", "#rrggbb", "#rrggbbaa" or by name.
    public static class ColorUtility
    {
        public static bool TryParseHtmlString(string text, out Color32 color) { return DoTryParseHtmlColor(text, out color); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool DoTryParseHtmlColor(string text, out Color32 color);
    }
    public struct Rect { public float x, y, width, height; }
    public struct Bounds { public Vector3 center, extents; }
    public struct Ray { public Vector3 origin, direction; }
    public struct Keyframe { public float time, value, inTangent, outTangent; }
    public partial struct LayerMask { public int value; }
    public struct Matrix4x4 { public float m00, m10, m20, m30, m01, m11, m21, m31, m02, m12, m22, m32, m03, m13, m23, m33; }
    public struct Plane { public Vector3 normal; public float distance; }
    // The input back end's touch slot as it stands (68 bytes).
    public struct Touch
    {
        public int fingerId;
        public Vector2 position, rawPosition, deltaPosition;
        public float deltaTime;
        public int tapCount, phase, type;
        public float pressure, maximumPossiblePressure;
        public float radius, radiusVariance, altitudeAngle, azimuthAngle;
    }
    public struct Resolution { public int width, height, refreshRate; }

    // Attributes that change how a script class is treated.
    [AttributeUsage(AttributeTargets.Class, AllowMultiple = true)]
    public sealed class RequireComponent : Attribute
    {
        public Type m_Type;
        public RequireComponent(Type type) { m_Type = type; }

        // The component types a class and its bases require, each once; the
        // engine asks before it adds a component of the class.
        public static Type[] GetRequiredComponents(Type type)
        {
            var found = new System.Collections.Generic.List<Type>();
            foreach (object attribute in type.GetCustomAttributes(typeof(RequireComponent), true))
            {
                Type required = ((RequireComponent)attribute).m_Type;
                if (required != null && !found.Contains(required))
                    found.Add(required);
            }
            return found.ToArray();
        }
    }
    [AttributeUsage(AttributeTargets.Class)]
    public sealed class DisallowMultipleComponent : Attribute { }
    [AttributeUsage(AttributeTargets.Class)]
    public sealed class DefaultExecutionOrder : Attribute
    {
        public int order;
        public DefaultExecutionOrder(int order) { this.order = order; }
    }
    [AttributeUsage(AttributeTargets.Method)]
    public sealed class RemoteCall : Attribute { }
    [AttributeUsage(AttributeTargets.Class)]
    public sealed class ExecuteAlways : Attribute { }
    [AttributeUsage(AttributeTargets.Class)]
    public sealed class EditorOnly : Attribute { }
    // Marks of a script's image method: it runs after the opaque geometry
    // instead of at the end of the frame; it turns a high-range picture into a
    // low-range one.
    [AttributeUsage(AttributeTargets.Method)]
    public sealed class OpaqueImageEffect : Attribute { }
    [AttributeUsage(AttributeTargets.Method)]
    public sealed class LowRangeImageEffect : Attribute { }

    // The execution order a script class declares; 0 without the attribute.
    public static class ScriptOrder
    {
        static int DefaultExecutionOrder(Type type)
        {
            for (Type current = type; current != null; current = current.BaseType)
            {
                object[] found = current.GetCustomAttributes(typeof(DefaultExecutionOrder), false);
                if (found.Length > 0)
                    return ((DefaultExecutionOrder)found[0]).order;
            }
            return 0;
        }
    }

    // Managed steps native code calls into.
    public static class ScriptHelpers
    {
        const BindingFlags kAnyMethod = BindingFlags.Instance | BindingFlags.Static | BindingFlags.Public |
                                        BindingFlags.NonPublic | BindingFlags.FlattenHierarchy;

        // Calls the parameterless method of that name on the target (its
        // class or a base); what it returns, or null.
        static object InvokeByName(object target, string methodName)
        {
            if (target == null || methodName == null)
                return null;
            for (Type type = target.GetType(); type != null; type = type.BaseType)
            {
                MethodInfo method = type.GetMethod(methodName, kAnyMethod | BindingFlags.DeclaredOnly, null,
                                                   Type.EmptyTypes, null);
                if (method != null)
                    return method.Invoke(method.IsStatic ? null : target, null);
            }
            return null;
        }

        // One step of a coroutine's enumerator, answered through the
        // caller's variable so that no boxed result is made every step.
        static void MoveNext(IEnumerator enumerator, ref bool result)
        {
            result = enumerator != null && enumerator.MoveNext();
        }
    }
}

namespace GannetCore.Serialization
{
    [AttributeUsage(AttributeTargets.Field)]
    public sealed class SerializeField : Attribute { }
    [AttributeUsage(AttributeTargets.Field)]
    public sealed class HideInInspector : Attribute { }
    [AttributeUsage(AttributeTargets.Class | AttributeTargets.Struct)]
    public sealed class Serializable : Attribute { }
    // Called around the transfer of a script's fields: before they are written,
    // and after they were read.
    public interface ISerializationCallbackReceiver
    {
        void OnBeforeSerialize();
        void OnAfterDeserialize();
    }
}

namespace GannetCore.Rendering
{
    public partial class RenderCommandList
    {
        internal IntPtr m_Ptr;
    }
}

namespace GannetCore.Events
{
    public abstract class EngineEventBase { }
    public class EngineEvent : EngineEventBase { }
    public class PersistentCall { }
    public class ArgumentCache { }
}

namespace GannetCore.Networking
{
    public static class NetworkBridge
    {
        static void CallConnected(int connection) { }
        static void CallDisconnected(int connection, int reason) { }
        static void CallMessage(int connection, byte[] message) { }
    }

    // A player of the network session, by its player id (-1: none).
    public struct NetworkPlayer
    {
        public int id;
        public NetworkPlayer(int id) { this.id = id; }
    }

    // A replicated object's network identity, as the engine holds it.
    public partial struct NetworkReplicaId
    {
        public int prefix;
        public int number;
        public int kind;
    }

    // What a remote call's method learns of the call when its last parameter has this type.
    public struct RemoteCallInfo
    {
        public double timestamp;
        public NetworkPlayer sender;
        public NetworkReplicaId replicaId;
    }

    // Who runs a remote call: the server, every other peer, or every peer with
    // the caller first; the buffered forms are also kept for later players.
    public enum CallTargetMode
    {
        Server = 0,
        Others = 1,
        All = 2,
        OthersBuffered = 5,
        AllBuffered = 6,
    }

    // Makes its entity a network object; its remote calls run the named
    // method on the scripts of the entity on other peers.
    public sealed partial class ReplicationComponent : Behaviour
    {
        public bool CallRemote(string name, CallTargetMode mode, params object[] args)
        {
            return INTERNAL_CallRemote(this, name, (int)mode, args);
        }
        public bool CallRemoteOnPlayer(string name, NetworkPlayer player, params object[] args)
        {
            return INTERNAL_CallRemoteOnPlayer(this, name, player.id, args);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_CallRemote(ReplicationComponent self, string name, int mode, object[] args);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_CallRemoteOnPlayer(ReplicationComponent self, string name, int player, object[] args);
    }

    // The stream a replicated script's state goes through: each Serialize
    // writes the value when the stream is writing and sets it when reading.
    // Usable only inside the script's serialize method.
    public sealed class NetworkStream
    {
        // The native stream, set and cleared by the engine around the serialize method.
#pragma warning disable 0169
        IntPtr m_Ptr;
#pragma warning restore 0169
        NetworkStream() { }

        public bool isReading { get { return INTERNAL_get_isReading(this); } }
        public bool isWriting { get { return INTERNAL_get_isWriting(this); } }
        public void Serialize(ref bool value) { INTERNAL_SerializeBool(this, ref value); }
        public void Serialize(ref char value) { INTERNAL_SerializeChar(this, ref value); }
        public void Serialize(ref short value) { INTERNAL_SerializeShort(this, ref value); }
        public void Serialize(ref int value) { INTERNAL_SerializeInt(this, ref value); }
        public void Serialize(ref float value) { INTERNAL_SerializeFloat(this, ref value, 0.00001f); }
        public void Serialize(ref float value, float maxDelta) { INTERNAL_SerializeFloat(this, ref value, maxDelta); }
        public void Serialize(ref Vector3 value) { INTERNAL_SerializeVector3(this, ref value, 0.00001f); }
        public void Serialize(ref Vector3 value, float maxDelta) { INTERNAL_SerializeVector3(this, ref value, maxDelta); }
        public void Serialize(ref Quaternion value) { INTERNAL_SerializeQuaternion(this, ref value, 0.00001f); }
        public void Serialize(ref Quaternion value, float maxDelta) { INTERNAL_SerializeQuaternion(this, ref value, maxDelta); }
        public void Serialize(ref NetworkReplicaId value) { INTERNAL_SerializeReplicaId(this, ref value); }
        public void Serialize(ref string value) { INTERNAL_SerializeString(this, ref value); }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_get_isReading(NetworkStream self);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_get_isWriting(NetworkStream self);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_SerializeBool(NetworkStream self, ref bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_SerializeChar(NetworkStream self, ref char value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_SerializeShort(NetworkStream self, ref short value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_SerializeInt(NetworkStream self, ref int value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_SerializeFloat(NetworkStream self, ref float value, float maxDelta);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_SerializeVector3(NetworkStream self, ref Vector3 value, float maxDelta);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_SerializeQuaternion(NetworkStream self, ref Quaternion value, float maxDelta);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_SerializeReplicaId(NetworkStream self, ref NetworkReplicaId value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_SerializeString(NetworkStream self, ref string value);
    }
}

namespace GannetCore.Scripting
{
    // The script asset a script component binds.
    public class ScriptAsset : GannetCore.Object { }
}

namespace GannetCore.Internal
{
    // Questions about script types that are easier asked in managed code;
    // each takes the type object of a class.
    public static class TypeHelpers
    {
        static bool IsScriptType(Type type)
        {
            return type != null && (type.IsSubclassOf(typeof(GannetCore.ScriptBehaviour)) ||
                                    type.IsSubclassOf(typeof(GannetCore.ScriptData)));
        }

        static int ExecutionOrderOf(Type type)
        {
            if (type == null)
                return -1;
            object[] found = type.GetCustomAttributes(typeof(GannetCore.DefaultExecutionOrder), true);
            return found.Length > 0 ? ((GannetCore.DefaultExecutionOrder)found[0]).order : 0;
        }

        // The class of the hierarchy that an entity may carry only once.
        static Type GoverningTypeOf(Type type)
        {
            for (Type current = type; current != null; current = current.BaseType)
            {
                if (current.GetCustomAttributes(typeof(GannetCore.DisallowMultipleComponent), false).Length > 0)
                    return current;
            }
            return null;
        }

        static object DefaultInstanceOf(Type type)
        {
            return type != null && type.IsValueType ? Activator.CreateInstance(type) : null;
        }

        static Delegate CreateDelegate(Type delegateType, object target, string methodName)
        {
            return Delegate.CreateDelegate(delegateType, target, methodName, false, false);
        }

        static object InvokeDelegate(Delegate callee, object[] arguments)
        {
            return callee == null ? null : callee.DynamicInvoke(arguments);
        }

        static Array NewArrayOf(Type elementType, int count)
        {
            return Array.CreateInstance(elementType, count);
        }

        static object NewListOf(Type elementType)
        {
            return Activator.CreateInstance(typeof(List<>).MakeGenericType(elementType));
        }
    }
}
