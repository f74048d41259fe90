#include "network/HeaderMap.h"

#include <algorithm>
#include <cstring>

namespace
{

unsigned char FoldHeaderByte(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

bool IsHeaderTokenSeparator(unsigned char c)
{
    switch (c)
    {
    case '(': case ')': case '<': case '>': case '@': case ',': case ';': case ':': case '\\': case '"':
    case '/': case '[': case ']': case '?': case '=': case '{': case '}': case ' ': case '\t':
        return true;
    default:
        return false;
    }
}

// Written as libcurl spells the headers it sends itself.
constexpr std::string_view kForbiddenHeaderNames[] = {
    "Accept-Charset", "Accept-Encoding", "Access-Control-Request-Headers", "Access-Control-Request-Method",
    "Connection", "Content-Length", "Cookie", "Cookie2", "Date", "DNT", "Expect", "Host", "Keep-Alive",
    "Referer", "TE", "Trailer", "Transfer-Encoding", "Upgrade", "Via",
};
static_assert(std::size(kForbiddenHeaderNames) == 19);

bool IsHeaderLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

} // namespace

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the word compare reads bytes in memory order");

namespace
{

// Eight bytes folded at once: each byte in A..Z gains 0x20, the rest stay.
uint64_t FoldHeaderWord(uint64_t word)
{
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    const uint64_t low = word & kLow7;
    const uint64_t atLeastA = low + 0x3F3F3F3F3F3F3F3Full; // top bit set from 'A' up
    const uint64_t aboveZ = low + 0x2525252525252525ull;   // top bit set above 'Z'
    const uint64_t upper = atLeastA & ~aboveZ & ~word & kHigh;
    return word | (upper >> 2);
}

} // namespace

bool HeaderNameLess::operator()(std::string_view a, std::string_view b) const
{
    const size_t common = std::min(a.size(), b.size());
    size_t i = 0;
    for (; i + 8 <= common; i += 8)
    {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x == y)
            continue;
        x = FoldHeaderWord(x);
        y = FoldHeaderWord(y);
        if (x != y)
        {
            // The first differing byte in memory order decides.
            const int shift = __builtin_ctzll(x ^ y) & ~7;
            return ((x >> shift) & 0xFF) < ((y >> shift) & 0xFF);
        }
    }
    for (; i < common; ++i)
    {
        const unsigned char x = FoldHeaderByte(static_cast<unsigned char>(a[i]));
        const unsigned char y = FoldHeaderByte(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

const String* HeaderMap::Find(std::string_view name) const
{
    auto found = m_Entries.find(name);
    return found == m_Entries.end() ? nullptr : &found->second;
}

int32_t HeaderMap::Set(std::string_view name, std::string_view value, bool replace)
{
    auto found = m_Entries.find(name);
    if (found == m_Entries.end())
    {
        m_Entries.emplace(String(name.data(), name.size()), String(value.data(), value.size()));
        return 0;
    }
    if (replace)
    {
        found->second.assign(value.data(), value.size());
    }
    else
    {
        found->second.append(kHeaderValueSeparator.data(), kHeaderValueSeparator.size());
        found->second.append(value.data(), value.size());
    }
    return 0;
}

bool IsValidHeaderName(std::string_view name)
{
    if (name.empty())
        return false;
    for (char ch : name)
    {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x21 || c > 0x7E || IsHeaderTokenSeparator(c))
            return false;
    }
    return true;
}

bool IsValidHeaderValue(std::string_view value, bool commentsAllowed)
{
    bool inQuotes = false;
    int32_t depth = 0;
    const size_t n = value.size();
    for (size_t i = 0; i < n; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c == '\\')
        {
            if (!inQuotes)
                return false;
            ++i; // the escaped byte is not checked
            continue;
        }
        if (c == '"')
        {
            inQuotes = !inQuotes;
            continue;
        }
        if (!inQuotes && c == ')')
        {
            if (--depth < 0)
                return false;
            continue;
        }
        if (!inQuotes && c == '(')
        {
            if (!commentsAllowed)
                return false;
            ++depth;
            continue;
        }
        if (c == '\r')
        {
            // Only a folded line: CR LF and then a space or tab.
            if (i + 2 < n && value[i + 1] == '\n' && (value[i + 2] == ' ' || value[i + 2] == '\t'))
            {
                i += 2;
                continue;
            }
            return false;
        }
        if (c < 0x20 || c >= 0x7F)
            return false;
    }
    return !inQuotes && depth == 0;
}

bool IsForbiddenHeaderName(std::string_view name)
{
    for (std::string_view forbidden : kForbiddenHeaderNames)
    {
        if (forbidden == name)
            return true;
    }
    return false;
}

int32_t SetValidatedHeader(HeaderMap& map, std::string_view name, std::string_view value, bool replace)
{
    if (!IsValidHeaderName(name))
        return kHeaderErrorInvalidName;
    if (!IsValidHeaderValue(value, false))
        return kHeaderErrorInvalidValue;
    if (IsForbiddenHeaderName(name))
        return kHeaderErrorForbiddenName;
    return map.Set(name, value, replace);
}

void ParseHeaderBlock(HeaderMap& map, const char* text, size_t length)
{
    const bool whiteOnly = std::all_of(text, text + length, [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    });
    if (whiteOnly)
        return;
    size_t position = 0;
    while (position < length)
    {
        size_t lineStart = position;
        size_t colon = length;
        for (size_t i = position; i < length; ++i)
        {
            if (text[i] == ':')
            {
                colon = i;
                break;
            }
            if (IsHeaderLineBreak(text[i]))
                lineStart = i; // what came before was a line without a colon
        }
        if (colon == length)
            return;
        while (lineStart < colon && IsHeaderLineBreak(text[lineStart]))
            ++lineStart;
        const std::string_view name(text + lineStart, colon - lineStart);
        size_t valueStart = colon + 1;
        while (valueStart < length && (text[valueStart] == ' ' || text[valueStart] == '\t'))
            ++valueStart;
        size_t valueEnd = valueStart;
        while (valueEnd < length && !IsHeaderLineBreak(text[valueEnd]))
            ++valueEnd;
        const std::string_view value(text + valueStart, valueEnd - valueStart);
        map.Set(name, value, value.empty());
        position = valueEnd;
        while (position < length && IsHeaderLineBreak(text[position]))
            ++position;
    }
}

void AddOwnRequestHeaders(HeaderMap& map, bool hasBody, std::string_view bodyContentType, bool stillCreated)
{
    if (hasBody && stillCreated && !map.Find("Content-Type"))
    {
        const std::string_view type = bodyContentType.empty() ? kBinaryMediaType : bodyContentType;
        SetValidatedHeader(map, "Content-Type", type, true);
    }
    map.Set(kIdentificationHeaderName, kIdentificationHeaderValue, true);
}
