#include "network/HeaderMap.h"

#include <algorithm>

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

bool HeaderNameLess::operator()(std::string_view a, std::string_view b) const
{
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i)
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
