// The managed half of the tests of the runtime over Mono.
using System;
using System.Runtime.CompilerServices;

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
