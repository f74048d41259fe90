#pragma once

#include "core/memory/DynamicArray.h"
#include "text/fonts/RichTextTag.h"

// Text layout arrays and the rich-text format stack.
constexpr MemoryCategory kTextLayoutCategory = MemoryCategory(68);

using RichTextTagList = DynamicArray<RichTextTag>;

// The one layout engine of screen text, world text and the GUI. So far it
// holds the rich-text tags of the text it lays out.
class TextLayouter
{
public:
    TextLayouter() : m_Tags(kTextLayoutCategory) {}

    void AddTag(const RichTextTag& tag) { m_Tags.PushBack(tag); }
    RichTextTagList& GetTags() { return m_Tags; }
    const RichTextTagList& GetTags() const { return m_Tags; }

private:
    RichTextTagList m_Tags;
};
