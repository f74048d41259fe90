// Scripts that receive animation events: each method notes what it was given
// into a log the native cases read back.
using System.Globalization;
using System.Text;
using GannetCore;

namespace EventTests
{
    public enum Mood { Calm = 0, Angry = 3 }

    public static class Notes
    {
        static StringBuilder s_Log = new StringBuilder();

        public static void Add(string text) { s_Log.Append(text).Append(';'); }
        public static string Take()
        {
            string text = s_Log.ToString();
            s_Log.Length = 0;
            return text;
        }
        public static string Number(float value) { return value.ToString("R", CultureInfo.InvariantCulture); }
        public static string Name(object value) { return ReferenceEquals(value, null) ? "null" : value.GetType().Name; }
    }

    public class Receiver : ScriptBehaviour
    {
        public string tag = "";
        public static Receiver victim;
        public static void SetVictim(Receiver receiver) { victim = receiver; }

        void NoArguments() { Notes.Add(tag + "NoArguments"); }
        // The dispatch benchmark's handler: cheap, and it keeps no log.
        static int s_Tally;
        void Tally(int value) { s_Tally += value; }
        void WithFloat(float value) { Notes.Add(tag + "WithFloat " + Notes.Number(value)); }
        void WithInt(int value) { Notes.Add(tag + "WithInt " + value); }
        void WithString(string value) { Notes.Add(tag + "WithString " + value); }
        void WithEnum(Mood value) { Notes.Add(tag + "WithEnum " + (int)value); }
        void WithObject(Object value) { Notes.Add(tag + "WithObject " + Notes.Name(value)); }
        void WithTransform(Transform value) { Notes.Add(tag + "WithTransform " + Notes.Name(value)); }
        void WithReceiver(Receiver value) { Notes.Add(tag + "WithReceiver " + Notes.Name(value)); }
        void WithDouble(double value) { Notes.Add(tag + "WithDouble"); }
        void WithTwo(int a, int b) { Notes.Add(tag + "WithTwo"); }
        void Throws() { Notes.Add(tag + "Throws"); throw new System.InvalidOperationException("the event handler failed"); }
        void WithEvent(AnimationEvent e)
        {
            Notes.Add(tag + "WithEvent " + Notes.Number(e.time) + " " + e.functionName + " " + e.stringParameter + " " +
                      Notes.Name(e.objectReferenceParameter) + " " + Notes.Number(e.floatParameter) + " " +
                      e.intParameter + " " + e.messageOptions + " legacy=" + e.isFiredByLegacy + " animator=" +
                      e.isFiredByAnimator + " state=" + Notes.Name(e.animationState) + " path=" +
                      e.animatorStateInfo.fullPathHash + " normalized=" + Notes.Number(e.animatorStateInfo.normalizedTime) +
                      " speed=" + Notes.Number(e.animatorStateInfo.speed) + " clip=" + e.animatorClipInfo.clipInstanceId +
                      " weight=" + Notes.Number(e.animatorClipInfo.weight));
        }
        // Destroys the victim and adds a receiver while the event is being dispatched.
        void ChangesTheEntity()
        {
            Notes.Add(tag + "ChangesTheEntity");
            if (victim != null)
                Object.DestroyImmediate(victim);
            Receiver added = (Receiver)entity.AddComponent(typeof(Receiver));
            added.tag = "added:";
        }
    }

    // Has none of the methods above but one.
    public class Bystander : ScriptBehaviour
    {
        void NoArguments() { Notes.Add("Bystander NoArguments"); }
    }
}
