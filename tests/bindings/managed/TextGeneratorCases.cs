// A script's text generator given up by its own Dispose() on the main thread.
using GannetCore;

namespace GannetTests
{
    public static class TextGeneratorScenario
    {
        // Kept here between the calls, so that the collector leaves it alone.
        static TextGenerator s_Generator;

        public static object Make(object unused)
        {
            s_Generator = new TextGenerator();
            return s_Generator;
        }

        // Disposed twice, then asked for its vertices.
        public static string Dispose(object unused)
        {
            s_Generator.Dispose();
            string report = "second=" + ScenarioText.Raised(() => s_Generator.Dispose()) + "\n";
            report += "vertexCount=" + ScenarioText.Raised(() => { int count = s_Generator.vertexCount; }) + "\n";
            s_Generator = null;
            return report;
        }
    }
}
