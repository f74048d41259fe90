// The parser of received header text over random bytes, handed over in random
// pieces as the transfer's header callback receives them: the first byte of
// the input seeds the piece lengths, the rest is the text. Each piece lies in
// a block of its own size, so a read past it shows in the sanitizer build.
#include "FuzzSupport.h"

#include "network/HeaderMap.h"

#include <cstring>
#include <memory>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    FuzzInput input(data, size);
    uint32_t split = input.Byte() | 1u;
    const std::string text = input.Rest();
    HeaderMap map;
    size_t position = 0;
    while (position < text.size())
    {
        split = split * 1103515245u + 12345u;
        const size_t piece = std::min(text.size() - position, size_t(1 + (split >> 16) % 64));
        std::unique_ptr<char[]> block(new char[piece]);
        std::memcpy(block.get(), text.data() + position, piece);
        ParseHeaderBlock(map, block.get(), piece);
        position += piece;
    }
    const HeaderNameLess less;
    std::optional<std::string_view> previous;
    for (const auto& [name, value] : map)
    {
        FUZZ_CHECK(!previous || less(*previous, name));
        const std::optional<std::string_view> found = map.Find(name);
        FUZZ_CHECK(found && found->data() == value.data() && found->size() == value.size());
        FUZZ_CHECK(name.size() <= text.size() && value.size() <= 2 * text.size() + 2);
        previous = name;
    }
    return 0;
}
