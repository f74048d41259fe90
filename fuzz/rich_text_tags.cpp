// Rich-text markup over any UTF-16 text (the input's bytes in pairs, low byte
// first): every tag lies inside the text, the list is balanced or empty, a
// quad's closing twin follows it, and the format stack follows the tags
// without running out of entries.
#include "FuzzSupport.h"

#include "text/layout/RichTextTags.h"
#include "text/layout/TextFormatStack.h"
#include "text/layout/TextLayouter.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The exact size, so a read past the text's end lands outside the block.
    std::vector<uint16_t> text(size / 2);
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = uint16_t(data[2 * i] | data[2 * i + 1] << 8);
    const int32_t count = int32_t(text.size());
    TextLayouter layouter;
    ParseRichTextTags(text.data(), count, layouter);
    const RichTextTagList& tags = layouter.GetTags();
    FUZZ_CHECK(AreTagsBalanced(tags.begin(), int32_t(tags.size())));
    TextFormatStack stack(PackedColor(255, 255, 255, 255), 0, 0);
    for (uint32_t i = 0; i < tags.size(); ++i)
    {
        const RichTextTag& tag = tags[i];
        FUZZ_CHECK(tag.start >= 0 && tag.start < count);
        FUZZ_CHECK(tag.length >= 0 && tag.start + tag.length <= count);
        FUZZ_CHECK(text[size_t(tag.start)] == '<');
        if ((tag.flags & kRichTextQuad) != 0 && (tag.flags & kRichTextClosing) == 0)
            FUZZ_CHECK(i + 1 < tags.size() && tags[i + 1].length == 0);
        stack.PushTag(tag);
        FUZZ_CHECK(stack.Depth() >= 1);
    }
    FUZZ_CHECK(stack.Depth() == 1);
    return 0;
}
