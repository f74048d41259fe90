#pragma once

#include "text/fonts/RichTextTag.h"

#include <cstdint>
#include <string>

class TextLayouter;

// The tag and attribute names, by index: bold, italic, colour, size,
// material, the inline image (quad) and the quad's texture rectangle.
inline constexpr const char* kRichTextTagNames[10] = {"b",    "i", "color", "size",  "material",
                                                      "quad", "x", "y",     "width", "height"};
constexpr int32_t kRichTextQuadTagIndex = 5;

// Fills the layouter's tag list with the text's tags; the list stays empty
// when they are not balanced.
void ParseRichTextTags(const uint16_t* text, int32_t count, TextLayouter& layouter);
// The name index of a tag at position ('<'), the position moved to the
// character after the name; -1 with the position unchanged.
int32_t MatchTagName(const uint16_t* text, int32_t count, int32_t& position, bool& closing);
// The index of an attribute name at position followed by '=', the position
// moved to the '='; -1 otherwise.
int32_t MatchAttributeName(const uint16_t* text, int32_t count, int32_t& position);
// The value after an '=' at position, up to '>' (or a blank), the text's end
// ends it too; quotes around a value longer than two characters are dropped.
std::string ReadTagValue(const uint16_t* text, int32_t count, int32_t& position, bool stopAtBlank);
void ParseQuadAttributes(const uint16_t* text, int32_t count, int32_t& position, RichTextTag& tag);
bool AreTagsBalanced(const RichTextTag* tags, int32_t count);
