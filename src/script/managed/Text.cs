// Fonts, the texts drawn over the camera picture and in the world, and the
// text generator that lays a string out into UI vertices, four to a glyph,
// for scripts that draw text through a canvas element.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using IC = System.Runtime.CompilerServices.MethodImplAttribute;

namespace GannetCore
{
    // One glyph of a font (52 bytes), in the player's layout.
    [StructLayout(LayoutKind.Sequential)]
    public struct FontGlyph
    {
        public int index;
        public Rect textureRect;
        public Rect vertexRect;
        public float advance;
        public int size;
        public int style;
        public int flipped;
    }

    // Where the generator put a character, and where a line starts.
    [StructLayout(LayoutKind.Sequential)]
    public struct TextCharacterInfo
    {
        public float x, y, advance;
    }
    [StructLayout(LayoutKind.Sequential)]
    public struct TextLineInfo
    {
        public int firstIndex;
        public int height;
        public float topY;
    }

    public partial class Font
    {
        public delegate void TextureRebuilt(Font font);
        // Raised by the player when a font's texture was laid out anew.
        public static event TextureRebuilt textureRebuilt;
        static void InvokeTextureRebuilt(Font font) { if (textureRebuilt != null) textureRebuilt(font); }

        public Font() { Internal_Create(this, null); }
        public Font(string name) { Internal_Create(this, name); }
        Font(string[] names, int size) { Internal_CreateDynamic(this, names, size); }
        public static Font CreateDynamicFontFromOSFont(string name, int size) { return new Font(new string[] { name }, size); }
        public static Font CreateDynamicFontFromOSFont(string[] names, int size) { return new Font(names, size); }

        public extern Material material { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern string[] fontNames { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern FontGlyph[] characterInfo { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool dynamic { [IC(MethodImplOptions.InternalCall)] get; }
        public extern int ascent { [IC(MethodImplOptions.InternalCall)] get; }
        public extern int lineHeight { [IC(MethodImplOptions.InternalCall)] get; }
        [IC(MethodImplOptions.InternalCall)] public static extern string[] GetSystemFontNames();
        [IC(MethodImplOptions.InternalCall)] public extern bool HasCharacter(char c);
        [IC(MethodImplOptions.InternalCall)] public extern void RequestCharacters(string characters, int size, int style);
        [IC(MethodImplOptions.InternalCall)] public extern bool GetCharacterInfo(char c, out FontGlyph info, int size, int style);

        [IC(MethodImplOptions.InternalCall)] static extern void Internal_Create(Font self, string name);
        [IC(MethodImplOptions.InternalCall)] static extern void Internal_CreateDynamic(Font self, string[] names, int size);
    }

    // A text over the camera picture, placed by its entity's position in
    // viewport units.
    public sealed class ScreenText : ScreenElement
    {
        public extern string text { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern Font font { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern Material material { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public Vector2 pixelOffset
        {
            get { Vector2 v; get_pixelOffset_ByRef(out v); return v; }
            set { set_pixelOffset_ByRef(ref value); }
        }
        public extern int alignment { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int anchor { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float lineSpacing { [IC(MethodImplOptions.InternalCall)] set; }
        public extern float tabSize { [IC(MethodImplOptions.InternalCall)] set; }
        public extern int fontSize { [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool richText { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public Color color
        {
            get { Color c; get_color_ByRef(out c); return c; }
            set { set_color_ByRef(ref value); }
        }

        [IC(MethodImplOptions.InternalCall)] extern void get_pixelOffset_ByRef(out Vector2 ret);
        [IC(MethodImplOptions.InternalCall)] extern void set_pixelOffset_ByRef(ref Vector2 value);
        [IC(MethodImplOptions.InternalCall)] extern void get_color_ByRef(out Color ret);
        [IC(MethodImplOptions.InternalCall)] extern void set_color_ByRef(ref Color value);
    }

    // A text in the world, drawn by its entity's renderer.
    public sealed class WorldText : Component
    {
        public extern string text { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern Font font { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int fontSize { [IC(MethodImplOptions.InternalCall)] set; }
        public extern int fontStyle { [IC(MethodImplOptions.InternalCall)] set; }
        public extern float offsetZ { [IC(MethodImplOptions.InternalCall)] set; }
        public extern int alignment { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int anchor { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float characterSize { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float lineSpacing { [IC(MethodImplOptions.InternalCall)] set; }
        public extern float tabSize { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool richText { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public Color color
        {
            get { Color c; get_color_ByRef(out c); return c; }
            set { set_color_ByRef(ref value); }
        }

        [IC(MethodImplOptions.InternalCall)] extern void get_color_ByRef(out Color ret);
        [IC(MethodImplOptions.InternalCall)] extern void set_color_ByRef(ref Color value);
    }

    public sealed class TextGenerator : IDisposable
    {
        internal IntPtr m_Ptr;

        public TextGenerator() { Init(); }
        ~TextGenerator() { Finalize_cpp(); }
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
            return Populate_Internal_ByRef(text, font, ref color, fontSize, 1.0f, 1.0f, 0, true, false, 0, 0, 1, 1,
                                              false, anchor, ref extents, ref pivot, false, false, out status);
        }

        public Rect rectExtents { get { Rect r; get_rectExtents_ByRef(out r); return r; } }
        public extern int vertexCount { [IC(MethodImplOptions.InternalCall)] get; }
        public extern int characterCount { [IC(MethodImplOptions.InternalCall)] get; }
        public extern int lineCount { [IC(MethodImplOptions.InternalCall)] get; }
        public extern int fontSizeUsedForBestFit { [IC(MethodImplOptions.InternalCall)] get; }
        [IC(MethodImplOptions.InternalCall)] public extern UIVertex[] GetVerticesArray();
        [IC(MethodImplOptions.InternalCall)] public extern TextCharacterInfo[] GetCharactersArray();
        [IC(MethodImplOptions.InternalCall)] public extern TextLineInfo[] GetLinesArray();
        public void GetVertices(List<UIVertex> vertices) { GetVerticesInternal(vertices); }
        public void GetCharacters(List<TextCharacterInfo> characters) { GetCharactersInternal(characters); }
        public void GetLines(List<TextLineInfo> lines) { GetLinesInternal(lines); }

        [IC(MethodImplOptions.InternalCall)] extern void Init();
        [IC(MethodImplOptions.InternalCall)] extern void Dispose_cpp();
        [IC(MethodImplOptions.InternalCall)] extern void Finalize_cpp();
        [IC(MethodImplOptions.InternalCall)] extern void get_rectExtents_ByRef(out Rect value);
        [IC(MethodImplOptions.InternalCall)] extern void GetVerticesInternal(object vertices);
        [IC(MethodImplOptions.InternalCall)] extern void GetCharactersInternal(object characters);
        [IC(MethodImplOptions.InternalCall)] extern void GetLinesInternal(object lines);
        [IC(MethodImplOptions.InternalCall)]
        extern bool Populate_Internal_ByRef(string text, Font font, ref Color color, int fontSize, float scaleFactor,
                                               float lineSpacing, int style, bool richText, bool bestFit,
                                               int minimumSize, int maximumSize, int verticalOverflow,
                                               int horizontalOverflow, bool unboundedForOverflow, int anchor,
                                               ref Vector2 extents, ref Vector2 pivot, bool keepGoingOnOverflow,
                                               bool alignByGeometry, out int status);
    }
}
