// Scripts of the graph node bindings' test: two clip nodes blended by a mixer
// under a layer mixer, built and wired through the generic node handles, and
// the Animator the layer mixer drives stepped from script.
using System.Globalization;
using GannetCore;
using GannetCore.Graph;
using GannetCore.Graphs;

namespace GannetTests
{
    public static class GraphNodeScenario
    {
        static NodeHandle s_Near, s_Far, s_Mixer, s_Layers;

        // near and far into a mixer at 1/4 and 3/4, the mixer into a layer
        // mixer whose handle goes to top; the report says what the handles saw.
        public static string Build(ClipAsset near, ClipAsset far, ref NodeHandle top)
        {
            ClipNode.Create(near, out s_Near);
            ClipNode.Create(far, out s_Far);
            MixerNode.Create(out s_Mixer);
            LayerMixerNode.Create(out s_Layers);
            bool first = NodeHandle.Connect(ref s_Near, ref s_Mixer, -1, -1);
            bool second = NodeHandle.Connect(ref s_Far, ref s_Mixer, -1, -1);
            NodeHandle.SetInputWeight(ref s_Mixer, 0, 0.25f);
            NodeHandle.SetInputWeight(ref s_Mixer, 1, 0.75f);
            bool third = NodeHandle.Connect(ref s_Mixer, ref s_Layers, -1, -1);
            NodeHandle fed;
            NodeHandle.GetInput(ref s_Layers, 0, out fed);
            string kind = "none";
            try
            {
                // The mixer's handle is no clip node's.
                ClipNode.GetSpeed(ref s_Mixer);
            }
            catch (System.Exception e)
            {
                kind = e.GetType().Name;
            }
            top = s_Layers;
            return string.Format(CultureInfo.InvariantCulture,
                                 "connected={0},{1},{2}\nmixer inputs={3}\nlayer inputs={4}\nweights={5},{6}\nfed by mixer={7}\nclip={8}\nwrong kind={9}",
                                 first, second, third, NodeHandle.get_inputCount(ref s_Mixer),
                                 NodeHandle.get_inputCount(ref s_Layers), NodeHandle.GetInputWeight(ref s_Mixer, 0),
                                 NodeHandle.GetInputWeight(ref s_Mixer, 1),
                                 NodeHandle.get_inputCount(ref fed) == 2,
                                 ClipNode.GetClip(ref s_Far) == far, kind);
        }

        public static string Step(Animator animator)
        {
            animator.StepManually(0.1f);
            return "stepped";
        }

        // The far clip alone: the mixer's first input weighs nothing now.
        public static string Reweigh(Animator animator)
        {
            NodeHandle.SetInputWeight(ref s_Mixer, 0, 0.0f);
            NodeHandle.SetInputWeight(ref s_Mixer, 1, 1.0f);
            animator.StepManually(0.1f);
            return "stepped";
        }

        // The Animator plays the layer mixer's graph; its clock goes where the
        // script puts it.
        public static string Clock(Animator animator)
        {
            animator.PlayGraphOutput(ref s_Layers);
            animator.SetGraphTime(1.5);
            return string.Format(CultureInfo.InvariantCulture, "time={0} mode={1}", animator.GetGraphTime(),
                                 animator.GetGraphUpdateMode());
        }

        public static string Destroy()
        {
            NodeHandle.Destroy(ref s_Layers);
            NodeHandle.Destroy(ref s_Mixer);
            NodeHandle.Destroy(ref s_Far);
            NodeHandle.Destroy(ref s_Near);
            return string.Format(CultureInfo.InvariantCulture, "valid after={0}", NodeHandle.IsValidHandle(ref s_Near));
        }
    }
}
