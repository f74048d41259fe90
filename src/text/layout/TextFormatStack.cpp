#include "text/layout/TextFormatStack.h"

#include "text/layout/TextLayouter.h"

TextFormatStack::TextFormatStack(PackedColor color, int32_t size, int32_t style) : m_Formats(kTextLayoutCategory)
{
    m_Formats.PushBack(TextFormat{style, color, size, 0});
}

void TextFormatStack::PushTag(const RichTextTag& tag)
{
    if ((tag.flags & kRichTextClosing) != 0)
    {
        // Tags that did not come through the parser's balance check may close
        // more than they opened: the base format stays.
        if (m_Formats.size() > 1)
            m_Formats.ResizeUninitialized(m_Formats.size() - 1);
        return;
    }
    TextFormat format = Top();
    if (tag.flags & kRichTextBold)
        format.style |= 1;
    if (tag.flags & kRichTextItalic)
        format.style |= 2;
    if (tag.flags & kRichTextColor)
        format.color = tag.color;
    if (tag.flags & kRichTextSize)
        format.size = tag.size;
    if (tag.flags & kRichTextMaterial)
        format.materialIndex = tag.material;
    m_Formats.PushBack(format);
}
