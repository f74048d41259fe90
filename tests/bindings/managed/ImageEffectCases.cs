// Image methods of script components on a camera: one paints the picture it
// is handed in one colour and notes what it was given; two others carry the
// marks that place an effect after the opaque geometry or make it a
// low-range one.
using GannetCore;

namespace GannetTests
{
    public class PaintingImageEffect : ScriptBehaviour
    {
        static int s_Runs;
        static string s_Given = "";

        void RenderImage(Texture source, Texture destination)
        {
            ++s_Runs;
            RenderTexture target = destination as RenderTexture;
            s_Given = source == null ? "no source" : target == null ? "no destination"
                    : ReferenceEquals(source, destination) ? "one texture" : "source and destination";
            GraphicsState.SetRenderTargetTexture(target, 0, -1, 0);
            Color green = new Color { r = 0f, g = 1f, b = 0f, a = 1f };
            GraphicsState.Clear(false, true, ref green, 1f);
        }

        public static string Report()
        {
            string report = s_Runs + " " + s_Given;
            s_Runs = 0;
            s_Given = "";
            return report;
        }
    }

    public class OpaqueStageImageEffect : ScriptBehaviour
    {
        [OpaqueImageEffect]
        void RenderImage(Texture source, Texture destination) { }
    }

    public class LowRangeStageImageEffect : ScriptBehaviour
    {
        [LowRangeImageEffect]
        void RenderImage(Texture source, Texture destination) { }
    }
}
