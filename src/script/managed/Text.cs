// Fonts and the text generator that lays a string out into UI vertices, four
// to a glyph, for scripts that draw text through a canvas element.
using System;
using System.Runtime.CompilerServices;
using IC = System.Runtime.CompilerServices.MethodImplAttribute;

namespace GannetCore
{
    public partial class Font
    {
        public extern Material material { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
    }

    public sealed class TextGenerator : IDisposable
    {
        internal IntPtr m_Ptr;

        public TextGenerator() { Init(); }
        ~TextGenerator() { Dispose_cpp(); }
        public void Dispose()
        {
            Dispose_cpp();
            GC.SuppressFinalize(this);
        }

        // Lays text out in the font at its size inside extents (pixels), its
        // block placed by anchor (0 upper left ... 8 lower right) about pivot;
        // lines overflow the extents rather than wrap or clip. False when the
        // text could not be laid out.
        public bool Populate(string text, Font font, Color color, int fontSize, int anchor, Vector2 extents, Vector2 pivot)
        {
            int status;
            return Populate_Internal_Injected(text, font, ref color, fontSize, 1.0f, 1.0f, 0, true, false, 0, 0, 1, 1,
                                              false, anchor, ref extents, ref pivot, false, false, out status);
        }

        public extern int vertexCount { [IC(MethodImplOptions.InternalCall)] get; }
        public extern int characterCount { [IC(MethodImplOptions.InternalCall)] get; }
        public extern int lineCount { [IC(MethodImplOptions.InternalCall)] get; }
        [IC(MethodImplOptions.InternalCall)] public extern UIVertex[] GetVerticesArray();

        [IC(MethodImplOptions.InternalCall)] extern void Init();
        [IC(MethodImplOptions.InternalCall)] extern void Dispose_cpp();
        [IC(MethodImplOptions.InternalCall)]
        extern bool Populate_Internal_Injected(string text, Font font, ref Color color, int fontSize, float scaleFactor,
                                               float lineSpacing, int style, bool richText, bool bestFit,
                                               int minimumSize, int maximumSize, int verticalOverflow,
                                               int horizontalOverflow, bool unboundedForOverflow, int anchor,
                                               ref Vector2 extents, ref Vector2 pivot, bool keepGoingOnOverflow,
                                               bool alignByGeometry, out int status);
    }
}
