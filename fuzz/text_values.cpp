// Text values and version strings: numeric texts, number parsing, hex codes,
// trimming, replacing and splitting, and version strings with their order.
#include "FuzzSupport.h"

#include "core/text/TextUtilities.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    FuzzInput input(data, size);
    const std::string first = input.Text();
    const std::string second = input.Text();
    const std::string third = input.Text();
    // Built from a C string, so it ends at the first zero byte and can be shorter than first.
    const String text = first.c_str();

    const NumericTextResult numeric = IsNumericText(first.c_str());
    FUZZ_CHECK(numeric.scanned <= first.size());
    int used = 0;
    (void)ParseDecimalFloat(first.c_str(), &used);
    FUZZ_CHECK(used >= 0 && size_t(used) <= first.size());
    (void)ParseInt64(first.c_str());

    // The spare byte keeps the buffer non-empty for texts of zero or one character. Five
    // characters ask for 2 bytes out of a buffer of 3.
    std::vector<uint8_t> decoded(first.size() / 2 + 1);
    HexDecode(first.c_str(), first.size() / 2, decoded.data());
    std::vector<char> hex(first.size() * 2 + 1);
    // The result counts bytes encoded, not digits written: 3 bytes give 3, though they fill 6
    // digits.
    FUZZ_CHECK(HexEncode(reinterpret_cast<const uint8_t*>(first.data()), first.size(), hex.data()) ==
               first.size());
    (void)BytesToHexString(reinterpret_cast<const uint8_t*>(first.data()), first.size());

    (void)Trim(text, second.c_str());
    // ReplaceAll works in place, so it gets a copy and the split below still sees the unchanged
    // text.
    String replaced = text;
    ReplaceAll(replaced, String(second.c_str()), String(third.c_str()));
    StringArray pieces;
    // The first byte is read as signed, so negative limits are tried too: 0x05 gives 5, 0xFF gives
    // -1, and an empty text gives 0.
    const int maxParts = second.empty() ? 0 : int(int8_t(second[0]));
    SplitString(text, third.empty() ? ',' : third[0], pieces, maxParts);
    for (const String& piece : pieces)
        FUZZ_CHECK(piece.size() <= text.size());
    (void)CompareCStringsIgnoreCase(first.c_str(), second.c_str());
    (void)CompareCStringsIgnoreCaseN(first.c_str(), second.c_str(), third.size());
    (void)EndsWithIgnoreCase(first.c_str(), first.size(), second.c_str(), second.size());

    // Neither text need look like a version; whatever the parse returns must still be ordered
    // consistently.
    const VersionNumber a = ParseVersionString(first.c_str());
    const VersionNumber b = ParseVersionString(second.c_str());
    // A strict order: never both ways, never against itself.
    FUZZ_CHECK(!(VersionLess(a, b) && VersionLess(b, a)));
    FUZZ_CHECK(!VersionLess(a, a));
    return 0;
}
