// The looks of the GUI's controls: a skin is a data script whose stored
// fields are its font and one record per style; the styles are made from the
// records the first time they are asked for. The player's built-in skin is one
// of these, stored in the built-in resources.
using System;
using System.Collections.Generic;

namespace GannetCore
{
    // One style as it is stored: the eight looks' backgrounds and text colours
    // (normal, hover, active, focused, then their "on" forms), the four edge
    // records (border, margin, padding, overflow: left, right, top, bottom), and
    // the style's placement and measuring settings.
    [Serializable]
    public class GuiStyleRecord
    {
        public string name;
        public Texture2D[] backgrounds;
        public Color[] textColors;
        public int[] offsets;
        public int alignment;
        public int wordWrap;
        public int richText;
        public int clipping;
        public int imagePosition;
        public Vector2 contentOffset;
        public Vector2 clipOffset;
        public float fixedWidth;
        public float fixedHeight;
        public int fontSize;
        public int fontStyle;
        public int stretchWidth;
        public int stretchHeight;

        internal GuiStyle Make()
        {
            var style = new GuiStyle();
            style.name = name ?? "";
            for (int i = 0; i < 8; ++i)
            {
                GuiStyleState look = style.GetState(i);
                if (backgrounds != null && i < backgrounds.Length)
                    look.background = backgrounds[i];
                if (textColors != null && i < textColors.Length)
                    look.textColor = textColors[i];
            }
            for (int e = 0; offsets != null && e < 4 && e * 4 + 3 < offsets.Length; ++e)
                style.SetOffsets(e, new RectOffsets { left = offsets[e * 4], right = offsets[e * 4 + 1],
                                                      top = offsets[e * 4 + 2], bottom = offsets[e * 4 + 3] });
            style.alignment = alignment;
            style.wordWrap = wordWrap != 0;
            style.richText = richText != 0;
            style.clipping = clipping;
            style.imagePosition = imagePosition;
            style.contentOffset = contentOffset;
            style.clipOffset = clipOffset;
            style.fixedWidth = fixedWidth;
            style.fixedHeight = fixedHeight;
            style.fontSize = fontSize;
            style.fontStyle = fontStyle;
            style.stretchWidth = stretchWidth != 0;
            style.stretchHeight = stretchHeight != 0;
            return style;
        }
    }

    public class GuiSkin : ScriptData
    {
        public Font font;
        public GuiStyleRecord[] styles;

        Dictionary<string, GuiStyle> m_Made;

        // The style of that name, made from its record; null when the skin has none.
        public GuiStyle GetStyle(string name)
        {
            if (m_Made == null)
                m_Made = new Dictionary<string, GuiStyle>();
            GuiStyle style;
            if (m_Made.TryGetValue(name, out style))
                return style;
            if (styles != null)
                foreach (GuiStyleRecord record in styles)
                    if (record != null && record.name == name)
                    {
                        style = record.Make();
                        break;
                    }
            m_Made[name] = style;
            return style;
        }

        public GuiStyle box { get { return GetStyle("box"); } }
        public GuiStyle button { get { return GetStyle("button"); } }
        public GuiStyle toggle { get { return GetStyle("toggle"); } }
        public GuiStyle label { get { return GetStyle("label"); } }
        public GuiStyle textField { get { return GetStyle("textfield"); } }
        public GuiStyle window { get { return GetStyle("window"); } }
    }
}
