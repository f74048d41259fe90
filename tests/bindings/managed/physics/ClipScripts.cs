// Scripts of the clip bindings' test: clips made by script and their events,
// the override controller, the clip player and its states, and the rig
// builders with the pose handler. Each method answers one "key=value" line
// per check; the test compares them.
using System;
using System.Globalization;
using System.Text;
using GannetCore;

namespace GannetTests
{
    // A script class no script asset stands for.
    public class ScriptWithoutAsset : ScriptBehaviour { }

    public static class ClipScenario
    {
        static AnimationState s_KeptState;

        static AnimationEvent Event(float time, string name)
        {
            AnimationEvent e = new AnimationEvent();
            e.time = time;
            e.functionName = name;
            return e;
        }
        static string Names(AnimationEvent[] events)
        {
            string[] names = new string[events.Length];
            for (int i = 0; i < events.Length; ++i)
                names[i] = events[i].functionName;
            return string.Join(",", names);
        }
        static string Caught(Action action)
        {
            try
            {
                action();
                return "none";
            }
            catch (Exception e)
            {
                return e.GetType().Name + ":" + e.Message;
            }
        }
        static string F(float v) { return v.ToString("R", CultureInfo.InvariantCulture); }
        static void Line(StringBuilder text, string key, object value)
        {
            text.Append(key).Append('=').Append(Convert.ToString(value, CultureInfo.InvariantCulture)).Append('\n');
        }

        public static string Clips(Entity host, ClipAsset curved)
        {
            StringBuilder text = new StringBuilder();
            ClipAsset clip = new ClipAsset();
            clip.SetLegacy(true);
            Line(text, "empty", clip.GetEvents().Length);
            AnimationEvent b = Event(0.5f, "B");
            b.floatParameter = 2.5f;
            b.intParameter = 7;
            b.stringParameter = "text";
            b.objectReferenceParameter = curved;
            clip.SetEvents(new AnimationEvent[] { b, Event(0.25f, "A") });
            clip.AddEvent(Event(0.4f, "M"));
            AnimationEvent[] events = clip.GetEvents();
            Line(text, "events", Names(events));
            AnimationEvent back = events[2];
            Line(text, "fields", F(back.time) + "," + F(back.floatParameter) + "," + back.intParameter + "," +
                                 back.stringParameter + "," + (back.objectReferenceParameter == curved));
            Line(text, "nullElement", Caught(() => clip.SetEvents(new AnimationEvent[] { Event(0.1f, "X"), null })));
            Line(text, "kept", Names(clip.GetEvents()));
            Line(text, "stop", F(clip.GetStopTime()));
            clip.SetEvents(null);
            Line(text, "cleared", clip.GetEvents().Length);

            Bounds bounds;
            bounds.center.x = 1; bounds.center.y = 2; bounds.center.z = 3;
            bounds.extents.x = 4; bounds.extents.y = 5; bounds.extents.z = 6;
            clip.SetLocalBounds(ref bounds);
            Bounds read;
            clip.GetLocalBounds(out read);
            Line(text, "bounds", F(read.center.x) + "," + F(read.center.z) + "," + F(read.extents.x) + "," + F(read.extents.z));

            Line(text, "sampleNull", Caught(() => clip.SampleOnto(null, 0.0f)).Split(':')[0]);
            clip.SampleOnto(host, 0.0f);

            // A curve of a script class without a script asset changes nothing,
            // and the clip is tested only after the type: a gone clip logs too.
            curved.SetCurve("child", typeof(ScriptWithoutAsset), "m_Value", null);
            ClipAsset gone = new ClipAsset();
            GannetCore.Object.DestroyImmediate(gone, true);
            Line(text, "goneScriptCurve", Caught(() => gone.SetCurve("child", typeof(ScriptWithoutAsset), "m_Value", null)));
            Line(text, "goneNullType", Caught(() => gone.SetCurve("child", null, "m_Value", null)));
            Line(text, "goneLength", Caught(() => gone.GetLength()));
            return text.ToString();
        }

        public static string Overrides(AnimationControllerBase controller, ClipAsset walk, ClipAsset run, ClipAsset other)
        {
            StringBuilder text = new StringBuilder();
            AnimationControllerOverride o = new AnimationControllerOverride();
            Line(text, "unbound", o.GetBaseClips().Length + "," + o.GetClips().Length);
            o.SetBaseController(controller);
            Line(text, "base", o.GetBaseClips().Length);
            Line(text, "controllerClips", controller.GetClips().Length + "," + (controller.GetClips()[0] == walk));
            o.SetReplacementByName("walk", other);
            Line(text, "byName", o.GetReplacementByName("walk", true) == other);
            ClipAsset[] clips = o.GetClips();
            Line(text, "clips", clips.Length + "," + (clips[0] == other) + "," + (clips[1] == run));
            o.SetReplacement(run, walk, false);
            o.ApplyReplacements();
            Line(text, "byClip", o.GetReplacement(run, true) == walk);
            Line(text, "same", o.GetClips().Length == o.GetBaseClips().Length);
            o.SetBaseController(null);
            Line(text, "cleared", o.GetBaseClips().Length);
            return text.ToString();
        }

        public static string Legacy(ClipPlayer player, ClipAsset extra)
        {
            StringBuilder text = new StringBuilder();
            Line(text, "count", player.GetStateCount());
            Line(text, "below", Caught(() => player.GetStateAt(-1)));
            Line(text, "above", Caught(() => player.GetStateAt(2)).Split(':')[0]);
            AnimationState walk = player.GetState("walk");
            Line(text, "same", ReferenceEquals(walk, player.GetState("walk")) && ReferenceEquals(walk, player.GetStateAt(0)));
            Line(text, "missing", player.GetState("nowhere") == null);
            Line(text, "unknownPlay", player.Play("nowhere", 0) + "," + player.Play("nowhere", 1));
            Line(text, "play", player.Play("walk", 0) + "," + walk.enabled + "," + player.IsPlaying("walk"));
            walk.SetTime(0.5f);
            Line(text, "normalized", F(walk.GetNormalizedTime()) + "," + F(walk.GetLength()));
            walk.SetNormalizedTime(1.0f);
            Line(text, "end", walk.GetTime() == walk.GetLength());
            walk.SetNormalizedSpeed(0.25f);
            Line(text, "speed", F(walk.GetSpeed()) + "," + F(walk.GetNormalizedSpeed()));
            player.SetCullWhenInvisible(true);
            string culled = player.GetCullWhenInvisible().ToString();
            player.SetCullWhenInvisible(false);
            Line(text, "cull", culled + "," + player.GetCullWhenInvisible());
            player.SyncLayer(3);
            player.SyncLayer(1);
            player.SyncLayer(3);
            AnimationState queued = player.CrossFadeQueued("run", 0.1f, ClipPlayer.CompleteOthers, ClipPlayer.StopSameLayer);
            Line(text, "queued", queued == null ? "null" : queued.name);
            Line(text, "queuedMissing", player.PlayQueued("nowhere", ClipPlayer.CompleteOthers, ClipPlayer.StopSameLayer) == null);
            walk.name = "stride";
            Line(text, "renamed", ReferenceEquals(player.GetState("stride"), walk));
            Line(text, "clip", walk.GetClip() != null && walk.GetClip().GetLength() == walk.GetLength());
            Line(text, "mask", Caught(() => walk.AddMixingTransform(null, true)));
            player.AddClip(extra, "extra");
            Line(text, "clipCount", player.GetClipCount());
            Line(text, "addNull", Caught(() => player.AddClip(null, "x")).Split(':')[0]);
            s_KeptState = walk;
            return text.ToString();
        }

        // After the test destroyed the player: the kept state's record is gone.
        public static string AfterPlayerDestroyed(Entity unused)
        {
            StringBuilder text = new StringBuilder();
            Line(text, "gone", Caught(() => s_KeptState.GetTime()));
            Line(text, "goneMask", Caught(() => s_KeptState.AddMixingTransform(null, false)));
            return text.ToString();
        }

        public static string Rigs(Entity host)
        {
            StringBuilder text = new StringBuilder();
            Line(text, "nullEntity", Caught(() => RigBuilder.BuildGenericRig(null, "child")));
            CharacterRig rig = RigBuilder.BuildGenericRig(host, "child\0junk");
            Line(text, "generic", rig != null && rig.IsValid());
            CharacterRig failed = RigBuilder.BuildGenericRig(host, "nowhere");
            Line(text, "failed", failed != null);
            Line(text, "pose", Caught(() => new HumanoidPoseHandler(rig, host.transform)).Split(':')[0]);
            HumanDescription description = new HumanDescription();
            description.human = new HumanBone[0];
            description.skeleton = new SkeletonBone[0];
            CharacterRig humanoid = RigBuilder.BuildHumanoidRig(null, ref description);
            Line(text, "humanoid", humanoid != null && !humanoid.IsValid());
            return text.ToString();
        }
    }
}
