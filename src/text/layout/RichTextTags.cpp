/*
 * Finds the markup tags of a text and adds them to the layouter in text order, dropping them all
 * when they do not nest properly. ParseRichTextTags scans the text; MatchTagName recognises a
 * name, and ReadTagValue or ParseQuadAttributes reads what follows. They share one position by
 * reference: a match moves it to the character after the name, and the readers move it on from
 * there. The index of a name in kRichTextTagNames decides the tag's flag and the kind of its
 * value.
 */
#include "text/layout/RichTextTags.h"

#include "core/text/TextUtilities.h"
#include "math/ColorString.h"
#include "text/layout/TextLayouter.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
constexpr uint32_t kTagFlagsByName[6] = {kRichTextBold, kRichTextItalic, kRichTextColor,
                                         kRichTextSize, kRichTextMaterial, kRichTextQuad};

char FoldedLowByte(uint16_t unit)
{
    const char c = char(uint8_t(unit));
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The name at position, with a character after it inside the text.
bool NameMatchesAt(const uint16_t* text, int32_t count, int32_t position, const char* name, int32_t& end)
{
    const int32_t length = int32_t(std::strlen(name));
    if (position < 0 || int64_t(position) + length >= count)
        return false;
    for (int32_t k = 0; k < length; ++k)
    {
        // Only the text is folded, so a name in the table must be lower case to match.
        if (FoldedLowByte(text[position + k]) != name[k])
            return false;
    }
    end = position + length;
    return true;
}

bool IsBlank(uint16_t unit)
{
    return unit == ' ';
}
} // namespace

int32_t MatchTagName(const uint16_t* text, int32_t count, int32_t& position, bool& closing)
{
    const int32_t p = position;
    if (p < 0 || p + 1 >= count || text[p] != '<')
        return -1;
    closing = text[p + 1] == '/';
    const int32_t nameAt = closing ? p + 2 : p + 1;
    for (int32_t index = 0; index < 10; ++index)
    {
        int32_t e = 0;
        if (!NameMatchesAt(text, count, nameAt, kRichTextTagNames[index], e))
            continue;
        // An opening name may be followed by '=', either kind by '>', and a blank is accepted only
        // after the quad's. A longer word that merely starts with a name fails here, and the loop
        // tries the remaining names.
        if ((!closing && text[e] == '=') || (IsBlank(text[e]) && index == kRichTextQuadTagIndex) || text[e] == '>')
        {
            position = e;
            return index;
        }
    }
    return -1;
}

int32_t MatchAttributeName(const uint16_t* text, int32_t count, int32_t& position)
{
    for (int32_t index = 0; index < 10; ++index)
    {
        int32_t e = 0;
        if (NameMatchesAt(text, count, position, kRichTextTagNames[index], e) && text[e] == '=')
        {
            position = e;
            return index;
        }
    }
    return -1;
}

std::string ReadTagValue(const uint16_t* text, int32_t count, int32_t& position, bool stopAtBlank)
{
    std::string value;
    if (position >= count || text[position] != '=')
        return value;
    ++position;
    while (position < count && text[position] != '>' && !(stopAtBlank && IsBlank(text[position])))
        value.push_back(char(uint8_t(text[position++])));
    // One pair of equal quotes is taken off: "red" becomes red. A value of two quotes alone is
    // kept as it is.
    if (value.size() > 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\''))
        value = value.substr(1, value.size() - 2);
    return value;
}

// Each round moves the position on, by one character when no name matches and past the name
// otherwise, so the loop ends.
void ParseQuadAttributes(const uint16_t* text, int32_t count, int32_t& position, RichTextTag& tag)
{
    while (position < count && text[position] != '>')
    {
        const int32_t index = MatchAttributeName(text, count, position);
        switch (index)
        {
        case -1:
            ++position;
            break;
        case 2:
            tag.flags |= kRichTextColor;
            ParseColorString(ReadTagValue(text, count, position, true).c_str(), tag.color);
            break;
        case 3:
            tag.flags |= kRichTextSize;
            tag.size = StringToInteger(ReadTagValue(text, count, position, true).c_str());
            break;
        case 4:
            tag.flags |= kRichTextMaterial;
            tag.material = StringToInteger(ReadTagValue(text, count, position, true).c_str());
            break;
        case 6:
        case 7:
        case 8:
        case 9:
        {
            float* fields[4] = {&tag.quadX, &tag.quadY, &tag.quadWidth, &tag.quadHeight};
            // Index 8 fills the width. Text that is not a number leaves the field as it was.
            std::sscanf(ReadTagValue(text, count, position, true).c_str(), "%f", fields[index - 6]);
            break;
        }
        default:
            // A name without a value here: the loop steps over what follows.
            break;
        }
    }
}

// Works as a stack of open flags, where a closing tag has to match the last one opened. Bold,
// italic, closing bold fails, because 2 is on top and 1 is wanted; an empty list is balanced.
bool AreTagsBalanced(const RichTextTag* tags, int32_t count)
{
    std::vector<uint32_t> open;
    for (int32_t i = 0; i < count; ++i)
    {
        const uint32_t flags = tags[i].flags;
        if ((flags & kRichTextClosing) == 0)
            open.push_back(flags);
        else if (open.empty() || open.back() != (flags & ~kRichTextClosing))
            return false;
        else
            open.pop_back();
    }
    return open.empty();
}

void ParseRichTextTags(const uint16_t* text, int32_t count, TextLayouter& layouter)
{
    RichTextTagList& tags = layouter.GetTags();
    tags.Free();
    for (int32_t i = 0; i < count;)
    {
        int32_t p = i;
        bool closing = false;
        const int32_t r = MatchTagName(text, count, p, closing);
        if (r < 0)
        {
            ++i;
            continue;
        }
        RichTextTag tag;
        // A name from index 6 on counts as a closing tag with nothing to close, so using one as a
        // tag fails the balance check.
        tag.flags = r < 6 ? kTagFlagsByName[r] : kRichTextClosing;
        if (closing)
            tag.flags |= kRichTextClosing;
        else if (r == 2)
            ParseColorString(ReadTagValue(text, count, p, false).c_str(), tag.color);
        else if (r == 3)
            tag.size = StringToInteger(ReadTagValue(text, count, p, false).c_str());
        else if (r == 4)
            tag.material = StringToInteger(ReadTagValue(text, count, p, false).c_str());
        else if (r == kRichTextQuadTagIndex)
            ParseQuadAttributes(text, count, p, tag);
        tag.start = i;
        // A value or attribute list cut off by the text's end stops at its
        // last character: the tag never covers characters past the text.
        tag.length = std::min(p, count - 1) - i + 1;
        layouter.AddTag(tag);
        if (r == kRichTextQuadTagIndex && !closing)
        {
            // The quad closes itself: the twin covers no characters and repeats the flags, those
            // of the attributes included, because the balance check compares them whole.
            RichTextTag twin = tag;
            twin.flags |= kRichTextClosing;
            twin.length = 0;
            layouter.AddTag(twin);
        }
        // A tag from 4 whose '>' is at 9 has length 6, and the scan goes on at 10.
        i = p + 1;
    }
    // One stray tag empties the whole list, so the layouter is left with no tags at all.
    if (!AreTagsBalanced(tags.begin(), int32_t(tags.size())))
        tags.Free();
}
