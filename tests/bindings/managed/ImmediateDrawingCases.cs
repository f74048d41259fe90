// Immediate-mode drawing from script, as the immediate drawing benchmark runs it.
using GannetCore;

namespace GannetTests
{
    public static class ImmediateDrawingCases
    {
        // One primitive of count vertices; answers the count drawn.
        public static int DrawVertices(int count)
        {
            GL.Begin(GL.TRIANGLES);
            for (int i = 0; i < count; ++i)
                GL.Vertex3(i, 0.5f, 1.0f);
            GL.End();
            return count;
        }
    }
}
