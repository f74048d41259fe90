// The managed half of the tests of the runtime over Mono.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace GannetTests
{
    public class Outer
    {
        public class Middle
        {
            public class Inner
            {
            }
        }
    }

    public class Holder : GannetCore.Object
    {
        public int value;
    }

    public class Marker
    {
        public int number;
    }

    public struct Pair
    {
        public double x;
        public double y;
    }

    // Fields at fixed places after the header: the value field ends last, 56
    // bytes from the instance's start; the static lives elsewhere.
    [StructLayout(LayoutKind.Explicit)]
    public class PlacedFields
    {
        [FieldOffset(0)] public int count;
        [FieldOffset(8)] public string name;
        [FieldOffset(20)] public int last;
        [FieldOffset(24)] public Pair at;
        public static double shared;
    }

    public class PlacedChild : PlacedFields
    {
    }

    public class NoFields
    {
    }

    // A generic method declared before the plain one of the same name and
    // parameter count: a look-up by name passes over the generic one.
    public static class Overloads
    {
        public static string Describe<TValue>(TValue value)
        {
            return "generic " + value;
        }

        public static string Describe(int value)
        {
            return "plain " + value;
        }

        public static TFirst Pair<TFirst, TSecond>(TFirst first, TSecond second)
        {
            return first;
        }
    }

    public static class Cases
    {
        static Marker[] s_Kept;

        public static int Add(int a, int b)
        {
            return a + b;
        }

        public static void Throw(string message)
        {
            throw new InvalidOperationException(message);
        }

        static volatile bool s_Churning;
        static object s_Churned;

        // Allocates short-lived chains until StopChurning: a thread that
        // fills the nursery while another one scans the heap.
        public static void Churn()
        {
            s_Churning = true;
            while (s_Churning)
            {
                object[] chain = null;
                for (int i = 0; i < 64; ++i)
                    chain = new object[] { chain, new Outer(), new string('x', i) };
                s_Churned = chain;
            }
        }

        public static bool Churning() { return s_Churning && s_Churned != null; }
        public static void StopChurning() { s_Churning = false; }

        public static void KeepMarkers(int count)
        {
            s_Kept = new Marker[count];
            for (int i = 0; i < count; ++i)
                s_Kept[i] = new Marker { number = i };
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern int NativeTwice(int value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void NativeRaise(string message);

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void NativeLogError(string message);

        // A script two calls deep that calls down into native code which
        // logs an error.
        [MethodImpl(MethodImplOptions.NoInlining)]
        public static void ScriptThatLogs(string message)
        {
            LogThroughNative(message);
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        static void LogThroughNative(string message)
        {
            NativeLogError(message);
        }

        public static int CallNative(int value)
        {
            return NativeTwice(value) + 1;
        }

        // What the caller catches of a raise in a native method.
        public static string CatchRaise(string message)
        {
            try
            {
                NativeRaise(message);
                return "nothing was raised";
            }
            catch (ArgumentException e)
            {
                return "caught: " + e.Message;
            }
        }
    }
}

namespace GannetTests
{
    // The per-frame call of the invocation benchmark.
    public class Ticker
    {
        public int count;

        public void Tick()
        {
            ++count;
        }
    }
}
