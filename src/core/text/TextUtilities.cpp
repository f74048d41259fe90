/*
 * Compares, parses, formats, joins and splits text, reads version strings, and holds UTF-16 text
 * in a buffer that either owns its units or refers to someone else's. Case folding and digit tests
 * use ASCII ranges alone, so they do not depend on the locale. The functions that format into a
 * new string go through a fixed stack buffer and cut longer output. Version parsing hands one
 * cursor through a chain of small readers, each of which moves it on, accepts the end of the text,
 * or logs an error and stops the chain.
 */
#include "core/text/TextUtilities.h"

#include "core/log/LogMessage.h"
#include "core/text/UnicodeConversion.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace
{

constexpr uint32_t kErrorMode = 1;
constexpr size_t kValueBufferSize = 256;
constexpr char kHexDigits[] = "0123456789abcdef";

// Plain char may be signed. As unsigned char, bytes above 127 sort after ASCII, the order strcmp
// gives.
inline unsigned char Byte(char c)
{
    return static_cast<unsigned char>(c);
}

inline unsigned char Fold(char c)
{
    const unsigned char b = Byte(c);
    return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b - 'A' + 'a') : b;
}

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Accepts a sign at index 0 only, digits, and a single '.' or ','. A rejected character is
// reported by its index: "12a" gives {false, 2} and "1.2.3" gives {false, 3}. Text with no digit
// at all, such as "+", gives false with the full length.
NumericTextResult ScanNumeric(const char* text, size_t length)
{
    bool digits = false;
    bool separator = false;
    for (size_t i = 0; i < length; ++i)
    {
        const char c = text[i];
        if (IsDigit(c))
            digits = true;
        else if ((c == '+' || c == '-') && i == 0)
            continue;
        else if ((c == '.' || c == ',') && !separator)
            separator = true;
        else
            return {false, uint32_t(i)};
    }
    return {digits, uint32_t(length)};
}

String FormatValue(const char* format, ...) __attribute__((format(printf, 1, 2)));
String FormatValue(const char* format, ...)
{
    char buffer[kValueBufferSize];
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    if (written < 0)
        return String();
    // vsnprintf answers the length the whole text would have had, so for longer text only the 255
    // characters really written are taken.
    return String(buffer, size_t(written) < sizeof(buffer) ? size_t(written) : sizeof(buffer) - 1);
}

} // namespace

// ---- comparison and tests ---------------------------------------------------------------------------

int CompareCStrings(const char* a, const char* b)
{
    // Testing a alone for the end is enough: when b ends first the characters differ and the loop
    // stops.
    while (*a && *a == *b)
    {
        ++a;
        ++b;
    }
    return int(Byte(*a)) - int(Byte(*b));
}

int CompareCStringsIgnoreCase(const char* a, const char* b)
{
    while (*a && Fold(*a) == Fold(*b))
    {
        ++a;
        ++b;
    }
    return int(Fold(*a)) - int(Fold(*b));
}

int CompareCStringsIgnoreCaseN(const char* a, const char* b, size_t n)
{
    for (; n; --n, ++a, ++b)
    {
        const int difference = int(Fold(*a)) - int(Fold(*b));
        // With no difference, a NUL in a is also one in b, so both texts end here and must not be
        // read further.
        if (difference != 0 || *a == '\0')
            return difference;
    }
    return 0;
}

bool StringStartsWith(const char* text, const char* prefix)
{
    for (; *prefix; ++prefix, ++text)
    {
        // A text shorter than the prefix fails here, because its NUL differs from the prefix
        // character. An empty prefix matches any text.
        if (*text != *prefix)
            return false;
    }
    return true;
}

bool StartsWithIgnoreCase(const char* text, const char* prefix)
{
    for (; *prefix; ++prefix, ++text)
    {
        if (Fold(*text) != Fold(*prefix))
            return false;
    }
    return true;
}

bool EndsWith(const char* text, size_t textLength, const char* suffix, size_t suffixLength)
{
    // The length test comes first because the subtraction would otherwise wrap and point outside
    // the text.
    return textLength >= suffixLength &&
           std::memcmp(text + textLength - suffixLength, suffix, suffixLength) == 0;
}

bool EndsWithIgnoreCase(const char* text, size_t textLength, const char* suffix, size_t suffixLength)
{
    return textLength >= suffixLength &&
           CompareCStringsIgnoreCaseN(text + textLength - suffixLength, suffix, suffixLength) == 0;
}

NumericTextResult IsNumericText(const char* text)
{
    return ScanNumeric(text, std::strlen(text));
}

NumericTextResult IsNumericText(const String& text)
{
    // The stored size is used instead of strlen, so a NUL inside the string is rejected like any
    // other foreign character.
    return ScanNumeric(text.data(), text.size());
}

// ---- parsing and conversion -------------------------------------------------------------------------

float ParseDecimalFloat(const char* text, int* used)
{
    // Parsed by hand so that '.' is the decimal point in every locale. Exponents are not read:
    // "-1.5e3" gives -1.5 with used set to 4. Text without digits gives zero, and used still
    // counts a sign or dot that was passed.
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    double value = 0.0;
    for (; IsDigit(*p); ++p)
        value = value * 10.0 + (*p - '0');
    if (*p == '.')
    {
        ++p;
        double scale = 0.1;
        for (; IsDigit(*p); ++p, scale *= 0.1)
            value += (*p - '0') * scale;
    }
    if (used)
        *used = int(p - text);
    return float(negative ? -value : value);
}

int64_t ParseInt64(const char* text)
{
    return std::strtoll(text, nullptr, 10);
}

int32_t ParseInt32(const char* text)
{
    const long long value = std::strtoll(text, nullptr, 10);
    // Clamping keeps large numbers from wrapping: "3000000000" gives 2147483647.
    return int32_t(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// The text must hold 2 * byteCount characters, since no terminator is looked for.
void HexDecode(const char* text, size_t byteCount, uint8_t* output)
{
    auto nibble = [](char c) -> uint8_t {
        const unsigned char b = Byte(c);
        // Setting bit 0x20 makes letters lower case: 'B' (0x42) becomes 'b' (0x62), giving 1 + 10
        // = 11. The mask keeps other characters within four bits, so they cannot spill into the
        // neighbouring nibble.
        return uint8_t((b <= '9' ? b - '0' : (b | 0x20) - 'a' + 10) & 15);
    };
    for (size_t i = 0; i < byteCount; ++i)
        output[i] = uint8_t(nibble(text[2 * i]) << 4 | nibble(text[2 * i + 1]));
}

size_t HexEncode(const uint8_t* bytes, size_t count, char* output)
{
    // The output needs room for 2 * count characters. No terminator is added, and the answer
    // counts the bytes read.
    for (size_t i = 0; i < count; ++i)
    {
        output[2 * i] = kHexDigits[bytes[i] >> 4];
        output[2 * i + 1] = kHexDigits[bytes[i] & 15];
    }
    return count;
}

String BytesToHexString(const uint8_t* bytes, size_t count)
{
    String result(2 * count, '\0');
    HexEncode(bytes, count, result.data());
    return result;
}

String FormatByteSize(int64_t byteCount)
{
    if (byteCount < 0)
        return String(kNegativeByteSizeText);
    // Each unit takes over at half of the next one: 512 bytes read "0.5 KB" and 524288 bytes read
    // "0.5 MB".
    if (byteCount < 512)
        return FormatValue("%d B", int(byteCount));
    if (byteCount < 524288)
        return FormatValue("%.1f KB", double(byteCount) / 1024.0);
    // From here on the size is in whole kilobytes, so the same limit of 524288 now means 512 MB,
    // shown as "0.5 GB".
    const int64_t kilobytes = byteCount / 1024;
    if (kilobytes >= 524288)
        return FormatValue("%.1f GB", double(kilobytes) / 1024.0 / 1024.0);
    return FormatValue("%.1f MB", double(kilobytes) / 1024.0);
}

String IntToString(int value)
{
    return FormatValue("%d", value);
}

String UIntToString(uint32_t value)
{
    return FormatValue("%u", value);
}

String Int64ToString(int64_t value)
{
    return FormatValue("%lld", (long long)value);
}

String UInt64ToString(uint64_t value)
{
    return FormatValue("%llu", (unsigned long long)value);
}

String IntToHexString(int value)
{
    return FormatValue("%x", unsigned(value));
}

String TextAndIntToString(const char* text, int value)
{
    // The text and the number share the 255 characters FormatValue can return, so the text has to
    // be short.
    return FormatValue("%s%d", text, value);
}

String IntPairToString(int first, int second)
{
    return FormatValue("%d, %d", first, second);
}

String DoubleToString(double value)
{
    return FormatValue("%f", value);
}

// ---- building strings -------------------------------------------------------------------------------

String FormatString(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    String result = FormatStringV(format, arguments);
    va_end(arguments);
    return result;
}

String FormatStringV(const char* format, va_list arguments)
{
    char buffer[kFormatStringBufferSize];
    // This uses up the argument list. A caller that needs it again must take a va_copy beforehand.
    const int written = std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    if (written < 0)
        return String();
    return String(buffer, size_t(written) < sizeof(buffer) ? size_t(written) : sizeof(buffer) - 1);
}

String ConcatCStrings(const char* a, const char* b)
{
    const size_t lengthA = std::strlen(a);
    const size_t lengthB = std::strlen(b);
    String result;
    result.reserve(lengthA + lengthB);
    result.append(a, lengthA).append(b, lengthB);
    return result;
}

String AppendCString(const String& string, const char* text)
{
    String result(string);
    result.append(text);
    return result;
}

String JoinNonEmpty(const String& a, const String& separator, const String& b)
{
    String result(a);
    // The separator only goes between two texts that are both there: "a" with an empty b gives
    // plain "a".
    if (!a.empty() && !b.empty())
        result.append(separator);
    result.append(b);
    return result;
}

String Trim(const String& string, const char* characters)
{
    const std::string_view set(characters);
    const size_t first = string.find_first_not_of(set);
    // Nothing outside the set was found: the text is empty or consists wholly of characters to
    // trim.
    if (first == String::npos)
        return String();
    const size_t last = string.find_last_not_of(set);
    return string.substr(first, last - first + 1);
}

void ReplaceAll(String& string, const String& pattern, const String& replacement)
{
    if (pattern.empty())
        return;
    // One character for one leaves the length unchanged, so this case works in place without
    // building a second string.
    if (pattern.size() == 1 && replacement.size() == 1)
    {
        for (char& c : string)
        {
            if (c == pattern[0])
                c = replacement[0];
        }
        return;
    }
    String result;
    size_t start = 0;
    // The search resumes after each match in the source, and replacements go to result, so
    // inserted text is never searched again. Replacing "a" with "aa" in "aba" gives "aabaa" and
    // ends.
    for (size_t found; (found = string.find(pattern, start)) != String::npos; start = found + pattern.size())
        result.append(string.data() + start, found - start).append(replacement);
    // start only moves past a match, so 0 means that none was found and string can stay as it is.
    if (start == 0)
        return;
    result.append(string.data() + start, string.size() - start);
    string = static_cast<String&&>(result);
}

void SplitString(const String& string, char separator, StringArray& output, int maxParts)
{
    // Pieces are added after whatever output already holds. A maxParts of 0 or less sets no limit,
    // and 1 keeps the whole text together.
    if (maxParts == 1)
    {
        if (!string.empty())
            output.push_back(string);
        return;
    }
    int remaining = maxParts;
    const char* chars = string.data();
    const size_t size = string.size();
    size_t start = 0;
    for (size_t i = 0; i < size; ++i)
    {
        if (chars[i] != separator)
            continue;
        if (i > start)
        {
            output.emplace_back(chars + start, i - start);
            // One part is left, and it takes the rest unsplit, separators included. With maxParts
            // 2, "a,b,c" gives "a" and "b,c", while "a,,b" gives "a" and ",b".
            if (remaining > 0 && --remaining == 1)
            {
                if (i + 1 < size)
                    output.emplace_back(chars + i + 1, size - i - 1);
                return;
            }
        }
        start = i + 1;
    }
    if (start < size)
        output.emplace_back(chars + start, size - start);
}

void FlushStream(FILE* stream)
{
    std::fflush(stream);
}

int FormatToBuffer(char* buffer, size_t size, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(buffer, size, format, arguments);
    va_end(arguments);
    // An answer of size or more means the text was cut, and a negative one means that formatting
    // failed.
    return written;
}

int FormatToBufferV(char* buffer, size_t size, const char* format, va_list arguments)
{
    return std::vsnprintf(buffer, size, format, arguments);
}

// ---- versions ---------------------------------------------------------------------------------------

namespace
{

void LogVersionError(const char* what, const char* text, char found)
{
    char message[256];
    std::snprintf(message, sizeof(message), "Version \"%s\": %s, found '%c'", text, what, found);
    LogMessage(message, 0, __FILE__, __LINE__, kErrorMode);
}

// Reads decimal digits into field. No digits: 0 at the end of the text, else an error.
bool ReadVersionNumber(const char*& p, const char* text, int32_t& field)
{
    if (!IsDigit(*p))
    {
        if (*p == '\0')
            return true;
        LogVersionError("a number was expected", text, *p);
        return false;
    }
    // 64 bits leave room for the one step that passes INT32_MAX. After it, further digits are
    // still consumed, so the cursor ends behind the whole number.
    int64_t value = 0;
    for (; IsDigit(*p); ++p)
    {
        // Saturates instead of overflowing on absurdly long numbers.
        if (value < INT32_MAX)
            value = value * 10 + (*p - '0');
    }
    field = int32_t(value < INT32_MAX ? value : INT32_MAX);
    return true;
}

bool ReadVersionDot(const char*& p, const char* text)
{
    if (*p == '.')
    {
        ++p;
        return true;
    }
    // The cursor stays on the NUL, so the readers that follow also find the end and leave their
    // fields alone.
    if (*p == '\0')
        return true;
    LogVersionError("'.' was expected", text, *p);
    return false;
}

} // namespace

VersionNumber ParseVersionString(const char* text)
{
    VersionNumber version{};
    const char* p = text;
    // The first reader that fails ends the chain, and the fields read before it stay in the
    // result. Short versions pass, as each reader accepts the end of the text: "5.2" gives 5, 2
    // and 0.
    if (!ReadVersionNumber(p, text, version.major) || !ReadVersionDot(p, text) ||
        !ReadVersionNumber(p, text, version.minor) || !ReadVersionDot(p, text) ||
        !ReadVersionNumber(p, text, version.patch))
        return version;

    switch (Fold(*p))
    {
    // A version without a release letter counts as final, with build 0.
    case '\0':
        version.releaseType = int32_t(ReleaseType::Final);
        return version;
    case 'a':
        version.releaseType = int32_t(ReleaseType::Alpha);
        break;
    case 'b':
        version.releaseType = int32_t(ReleaseType::Beta);
        break;
    case 'f':
        version.releaseType = int32_t(ReleaseType::Final);
        break;
    case 'p':
        version.releaseType = int32_t(ReleaseType::Patch);
        break;
    // Whatever follows this letter is not read, so the build stays 0.
    case 'x':
        version.releaseType = int32_t(ReleaseType::Experimental);
        return version;
    default:
        LogVersionError("an unknown release type", text, *p);
        return version;
    }
    // Past the letter comes the build number: "1.2.3b4" gives 4 and "1.2.3b" gives 0. The reader's
    // answer is not needed, because it logs its own error and the version is returned either way.
    ++p;
    ReadVersionNumber(p, text, version.build);
    return version;
}

bool VersionLess(const VersionNumber& x, const VersionNumber& y)
{
    // Ordered by weight, so the first field that differs decides and the build counts only when
    // all the others agree. Fields compare as numbers: 1.2.0 is less than 1.10.0.
    const int32_t left[] = {x.major, x.minor, x.patch, x.releaseType, x.build};
    const int32_t right[] = {y.major, y.minor, y.patch, y.releaseType, y.build};
    for (int i = 0; i < 5; ++i)
    {
        if (left[i] != right[i])
            return left[i] < right[i];
    }
    // Equal versions are not less than each other, which sorting relies on.
    return false;
}

// ---- WideStringBuffer -------------------------------------------------------------------------------

WideStringBuffer::WideStringBuffer(const char* utf8, MemoryCategory category) : m_Category(category)
{
    const size_t length = utf8 ? std::strlen(utf8) : 0;
    // One unit per byte is the most the conversion writes; the byte count must fit the allocator.
    if (length == 0 || length > 0x7FFFFFF0u)
        return;
    // Two bytes for each unit: the largest accepted length needs 0xFFFFFFE0 bytes, which still
    // fits uint32_t.
    m_Units = static_cast<uint16_t*>(
        AllocateTaggedWithFlags(uint32_t(length * 2), 16, category, 0, __FILE__, __LINE__));
    if (!m_Units)
        return;
    m_Owns = true;
    uint32_t count = 0;
    Utf8ToUtf16Buffer(utf8, uint32_t(length), m_Units, count);
    // Ill-formed text may convert to nothing: still a valid, empty text.
    m_Length = int32_t(count);
}

WideStringBuffer::WideStringBuffer(const WideStringBuffer& other, MemoryCategory category) : m_Category(category)
{
    // The units are duplicated even when other is a view, so this copy does not depend on the
    // memory the view refers to.
    CopyFrom(other.m_Units, other.m_Length);
}

WideStringBuffer& WideStringBuffer::operator=(const WideStringBuffer& other)
{
    // Freeing first would lose the source when it is this buffer.
    if (this != &other)
    {
        // m_Category is not taken over from other, so the units are freed under the category they
        // were allocated with.
        Release();
        CopyFrom(other.m_Units, other.m_Length);
    }
    return *this;
}

WideStringBuffer::~WideStringBuffer()
{
    Release();
}

WideStringBuffer WideStringBuffer::ViewOfCountedBlock(const void* block)
{
    WideStringBuffer view;
    if (!block)
        return view;
    const unsigned char* header = static_cast<const unsigned char*>(block);
    int32_t count;
    // The block holds a 32-bit unit count at byte 8 and the units from byte 12. memcpy reads the
    // count whatever the alignment of the block.
    std::memcpy(&count, header + 8, sizeof(count));
    return View(reinterpret_cast<const uint16_t*>(header + 12), count);
}

WideStringBuffer WideStringBuffer::View(const uint16_t* units, int32_t count)
{
    WideStringBuffer view;
    if (units == nullptr || count <= 0)
        return view;
    // The cast only satisfies the member's type. The units still belong to the caller and must
    // stay alive while the view refers to them.
    view.m_Units = const_cast<uint16_t*>(units);
    view.m_Length = count;
    return view;
}

void WideStringBuffer::CopyFrom(const uint16_t* units, int32_t length)
{
    // The old pointer is overwritten, not freed, so the buffer must own nothing on entry;
    // assignment calls Release first for that reason. When the allocation fails the buffer simply
    // stays empty.
    m_Units = nullptr;
    m_Length = 0;
    m_Owns = false;
    if (length <= 0)
        return;
    m_Units = static_cast<uint16_t*>(
        AllocateTaggedWithFlags(uint32_t(length) * 2, 16, m_Category, 0, __FILE__, __LINE__));
    if (!m_Units)
        return;
    std::memcpy(m_Units, units, size_t(length) * 2);
    m_Length = length;
    m_Owns = true;
}

void WideStringBuffer::Release()
{
    if (m_Owns)
        FreeTagged(m_Units, m_Category);
    // Clearing the fields lets Release run again, as the destructor does later, without freeing
    // the units twice.
    m_Units = nullptr;
    m_Length = 0;
    m_Owns = false;
}

int32_t StringToInteger(const char* text)
{
    if (text == nullptr)
        return 0;
    // The range from '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage
    // return.
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
    {
        value = value * 10 + (*text - '0');
        // Holding the value at 2147483648, one past INT32_MAX, stops long digit runs from
        // overflowing and still lets a minus sign reach INT32_MIN. "99999999999" ends as
        // 2147483647, and with a minus as -2147483648.
        if (value > int64_t(INT32_MAX) + 1)
            value = int64_t(INT32_MAX) + 1;
    }
    if (negative)
        value = -value;
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

String ToUpperAscii(const char* text)
{
    String upper(text ? text : "");
    // Only 'a' to 'z' change. The bytes of multi-byte UTF-8 characters all lie above 127 and pass
    // through untouched.
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return upper;
}
