// The header rules over random bytes: the value check in both comment modes,
// and the validated set of random names and values into one map, which must
// stay ordered and hold only what passed.
#include "FuzzSupport.h"

#include "network/HeaderMap.h"

#include <cstring>
#include <memory>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    {
        std::unique_ptr<char[]> block(new char[size ? size : 1]);
        if (size)
            std::memcpy(block.get(), data, size);
        const std::string_view value(block.get(), size);
        const bool plain = IsValidHeaderValue(value, false);
        const bool comments = IsValidHeaderValue(value, true);
        // Allowing comments only accepts more.
        FUZZ_CHECK(!plain || comments);
    }
    FuzzInput input(data, size);
    HeaderMap map;
    while (!input.Empty())
    {
        const std::string name = input.Text();
        const std::string value = input.Text();
        const bool replace = (name.size() & 1) != 0;
        const int32_t result = SetValidatedHeader(map, name, value, replace);
        FUZZ_CHECK(result == 0 || result == kHeaderErrorInvalidName || result == kHeaderErrorInvalidValue ||
                   result == kHeaderErrorForbiddenName);
        if (result == 0)
            FUZZ_CHECK(map.Find(name) && (!replace || *map.Find(name) == value));
    }
    const HeaderNameLess less;
    std::optional<std::string_view> previous;
    for (const auto& entry : map)
    {
        FUZZ_CHECK(!previous || less(*previous, entry.name));
        FUZZ_CHECK(IsValidHeaderName(entry.name) && !IsForbiddenHeaderName(entry.name));
        FUZZ_CHECK(IsValidHeaderValue(entry.value, false));
        previous = entry.name;
    }
    return 0;
}
