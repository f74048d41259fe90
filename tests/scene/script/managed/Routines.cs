// Coroutines that note what they do, with the frame the native test says it
// is, into one log the test reads back.
using System;
using System.Collections;
using System.Text;
using GannetCore;

namespace GameTests
{
    public class Routines : ScriptBehaviour
    {
        static StringBuilder s_Log = new StringBuilder();
        static int s_Frame;
        static Coroutine s_Shared;

        public static void SetFrame(int frame) { s_Frame = frame; }
        public static string TakeLog()
        {
            string text = s_Log.ToString().TrimEnd();
            s_Log.Length = 0;
            return text;
        }
        static void Note(string what) { s_Log.Append(what).Append('@').Append(s_Frame).Append(' '); }

        // Two seconds, one fixed step, then another coroutine.
        IEnumerator Sequence()
        {
            Note("start");
            yield return new WaitForSeconds(2f);
            Note("seconds");
            yield return new WaitForFixedUpdate();
            Note("fixed");
            yield return StartCoroutine(Inner());
            Note("after");
        }
        IEnumerator Inner()
        {
            Note("inner");
            yield return null;
            Note("inner-end");
        }
        public void RunSequence() { StartCoroutine(Sequence()); }

        // Enumerators the native test starts itself.
        public IEnumerator Empty() { Note("empty"); yield break; }
        public IEnumerator Throws()
        {
            Note("throws");
            if (s_Frame >= 0)
                throw new InvalidOperationException("first step");
            yield break;
        }
        public IEnumerator Yields(object value)
        {
            Note("before");
            yield return value;
            Note("after");
        }
        public IEnumerator Forever(string name)
        {
            while (true)
            {
                Note(name);
                yield return null;
            }
        }
        public IEnumerator WaitsSeconds(float seconds)
        {
            Note("wait");
            yield return new WaitForSeconds(seconds);
            Note("waited");
        }
        public IEnumerator EndOfFrame()
        {
            Note("frame");
            yield return new WaitForEndOfFrame();
            Note("end");
        }

        // What the script API answers.
        public string StartEmpty()
        {
            return StartCoroutine(Empty()) == null ? "null" : "object";
        }
        public string StartByName()
        {
            Coroutine running = StartCoroutine("Forever", "named");
            return running == null ? "null" : "object";
        }
        public void StopByName() { StopCoroutine("WaitsSeconds"); }
        public void StartTimedByName(float seconds) { StartCoroutine("WaitsSeconds", seconds); }

        // A nested enumerator that ends at once resumes the outer one next frame.
        IEnumerator OuterOfEmpty()
        {
            Note("outer");
            yield return Empty();
            Note("outer-end");
        }
        public void RunOuterOfEmpty() { StartCoroutine(OuterOfEmpty()); }

        // A coroutine object: finished resumes at once; a second waiter never.
        IEnumerator Short()
        {
            Note("short");
            yield return null;
            Note("short-end");
        }
        IEnumerator WaitFor(string name)
        {
            Note(name);
            yield return s_Shared;
            Note(name + "-resumed");
        }
        public void RunTwoWaiters()
        {
            s_Shared = StartCoroutine(Short());
            StartCoroutine(WaitFor("first"));
            StartCoroutine(WaitFor("second"));
        }
        IEnumerator WaitForFinished()
        {
            yield return null;
            yield return null;
            Note("late");
            yield return s_Shared;
            Note("late-resumed");
        }
        public void RunLateWaiter()
        {
            s_Shared = StartCoroutine(Short());
            StartCoroutine(WaitForFinished());
        }

        // Many short-lived coroutine objects for the finaliser.
        IEnumerator Blink() { yield return null; }
        public void StartBlinks(int count)
        {
            for (int i = 0; i < count; ++i)
                StartCoroutine(Blink());
        }
        public static void Collect()
        {
            GC.Collect();
            GC.WaitForPendingFinalizers();
        }

        // What the coroutine step is measured with: enumerators that yield
        // null forever, and the managed loop that steps them itself.
        public IEnumerator Idle()
        {
            while (true)
                yield return null;
        }
        public static IEnumerator[] NewArray(int count) { return new IEnumerator[count]; }
        public static void Put(IEnumerator[] all, int index, IEnumerator routine) { all[index] = routine; }
        public static object StepAll(IEnumerator[] all)
        {
            object last = null;
            for (int i = 0; i < all.Length; ++i)
            {
                if (all[i].MoveNext())
                    last = all[i].Current;
            }
            return last;
        }

        // A script whose engine object is not a script component.
        public string TryStart()
        {
            try
            {
                StartCoroutine(Empty());
                return "ok";
            }
            catch (Exception e)
            {
                return e.GetType().Name;
            }
        }

        // Invocations by name.
        static int s_Pings;
        void Ping() { ++s_Pings; Note("ping"); }
        public static int Pings() { return s_Pings; }
        public string InvokeRepeatingWith(float interval)
        {
            try
            {
                InvokeRepeating("Ping", 0f, interval);
                return "ok";
            }
            catch (Exception e)
            {
                return e.GetType().Name;
            }
        }
        public string StartNull()
        {
            try
            {
                StartCoroutine((IEnumerator)null);
                return "ok";
            }
            catch (Exception e)
            {
                return e.GetType().Name + ":" + e.Message;
            }
        }
    }
}
