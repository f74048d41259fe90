// The managed half of the binding fixture family, and what its tests and
// benchmark run over Mono.
using System;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Text;
using GannetCore;

namespace GannetCore
{
    public class FixtureNode : Object
    {
        public FixtureNode() { }
        // Made from script: the native node comes with it.
        public FixtureNode(bool native) { if (native) Construct(); }

        public Vector3 position
        {
            get { Vector3 value; GetPosition_ByRef(out value); return value; }
            set { SetPosition_ByRef(ref value); }
        }

        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void GetPosition_ByRef(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetPosition_ByRef(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetPositionX();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetName(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string GetName();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetTarget(FixtureNode target);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern FixtureNode GetTarget();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Touch(FixtureNode other);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int SetValues(float[] values);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float[] GetValues();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int CopyValues(float[] values);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int FillList(List<float> values);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern FixtureNode[] GetChildren();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetVisible(bool visible);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsVisible();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Construct();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int CallBack();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool HasTerrain();
    }
}

namespace GannetTests
{
    public static class BindingCases
    {
        // Every internal-call method of the assembly that holds the type, as
        // the runtime names it: "Namespace.Class::Method", one a line.
        public static string InternalCallsOf(Type anyType)
        {
            var names = new List<string>();
            const BindingFlags all = BindingFlags.Instance | BindingFlags.Static | BindingFlags.Public |
                                     BindingFlags.NonPublic | BindingFlags.DeclaredOnly;
            foreach (Type type in anyType.Assembly.GetTypes())
            {
                foreach (MethodInfo method in type.GetMethods(all))
                {
                    if ((method.GetMethodImplementationFlags() & MethodImplAttributes.InternalCall) != 0)
                        names.Add(type.FullName.Replace('+', '/') + "::" + method.Name);
                }
                foreach (ConstructorInfo constructor in type.GetConstructors(all))
                {
                    if ((constructor.GetMethodImplementationFlags() & MethodImplAttributes.InternalCall) != 0)
                        names.Add(type.FullName.Replace('+', '/') + "::" + constructor.Name);
                }
            }
            names.Sort(StringComparer.Ordinal);
            return string.Join("\n", names);
        }

        public static string EngineInternalCalls() { return InternalCallsOf(typeof(GannetCore.Object)); }
        public static string FixtureInternalCalls() { return InternalCallsOf(typeof(BindingCases)); }

        static string Outcome(Action call)
        {
            try
            {
                call();
                return "ok";
            }
            catch (Exception e)
            {
                return e.GetType().Name + ":" + e.Message;
            }
        }

        // One line per convention, as the native test expects them.
        public static string Run(FixtureNode bound)
        {
            var text = new StringBuilder();
            try
            {
                RunSteps(bound, text);
            }
            catch (Exception e)
            {
                text.Append("failed=").Append(e.ToString().Replace('\n', ' ')).Append('\n');
            }
            return text.ToString();
        }

        static void RunSteps(FixtureNode bound, StringBuilder text)
        {
            var unbound = new FixtureNode();
            text.Append("unbound=").Append(Outcome(() => unbound.SetVisible(true))).Append('\n');
            bound.position = new Vector3 { x = 1.5f, y = 2, z = 3 };
            // Formatting a float runs the core library's native helper library.
            text.Append("x=").Append(bound.position.x.ToString(System.Globalization.CultureInfo.InvariantCulture))
                .Append(',').Append(bound.GetPositionX().ToString(System.Globalization.CultureInfo.InvariantCulture))
                .Append('\n');
            bound.SetName(null);
            string name = bound.GetName();
            text.Append("name=").Append(name == null ? "null" : "[" + name + "]").Append('\n');
            bound.SetName("caf\u00e9");
            text.Append("name2=").Append(bound.GetName() == "caf\u00e9").Append('\n');
            text.Append("values=").Append(bound.SetValues(null)).Append(',')
                .Append(bound.SetValues(new float[] { 4, 5, 6 })).Append(',').Append(bound.GetValues().Length)
                .Append('\n');
            var shortArray = new float[2];
            text.Append("copy=").Append(bound.CopyValues(shortArray)).Append(',').Append((int)shortArray[1]).Append('\n');
            var list = new List<float>();
            int filled = bound.FillList(list);
            text.Append("list=").Append(filled).Append(',').Append(list.Count).Append(',').Append((int)list[2]).Append('\n');
            bound.SetVisible(true);
            text.Append("visible=").Append(bound.IsVisible()).Append('\n');
            text.Append("touch=").Append(Outcome(() => bound.Touch(null))).Append('\n');
            var made = new FixtureNode(true);
            made.position = new Vector3 { x = 8 };
            text.Append("made=").Append((int)made.GetPositionX()).Append('\n');
            text.Append("module=").Append(FixtureNode.HasTerrain()).Append('\n');
            text.Append("callback=").Append(FixtureNode.CallBack()).Append('\n');
        }

        // The hot path: a loop of reads of a native object's position through
        // the internal call, and the same native read through platform invoke.
        public static float LoopInternalCall(FixtureNode node, int count)
        {
            float sum = 0;
            for (int i = 0; i < count; ++i)
            {
                Vector3 value;
                node.GetPosition_ByRef(out value);
                sum += value.x;
            }
            return sum;
        }

        [DllImport("__Internal")]
        static extern void GannetFixtureReadPosition(IntPtr native, out Vector3 value);

        public static float LoopPlatformInvoke(IntPtr native, int count)
        {
            float sum = 0;
            for (int i = 0; i < count; ++i)
            {
                Vector3 value;
                GannetFixtureReadPosition(native, out value);
                sum += value.x;
            }
            return sum;
        }
    }
}
