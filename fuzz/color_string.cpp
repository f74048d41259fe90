// Colour strings of scripts and rich text: any text parses or is refused, and a
// refused one leaves opaque white.
#include "FuzzSupport.h"

#include "math/ColorString.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    PackedColor color(1, 2, 3, 4);
    if (!ParseColorString(text.c_str(), color))
        FUZZ_CHECK(color == PackedColor(255, 255, 255, 255));
    return 0;
}
