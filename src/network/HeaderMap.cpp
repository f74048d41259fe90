/*
 * Keeps headers sorted by case-folded name and checks names and values before scripts may set
 * them. Lookup and insertion share one binary search over a table of slots, whose offsets point
 * into a single growing text block. Replaced values leave dead bytes in that block; a running
 * count of them decides when the text is rebuilt. Parsed response text and the request's
 * identification header go straight to Set, while SetValidatedHeader runs the table-driven checks
 * first.
 */
#include "network/HeaderMap.h"

#include <algorithm>
#include <cstring>

namespace
{

// Folds ASCII letters only and independently of locale; bytes from 0x80 up pass unchanged, which
// matches FoldHeaderWord.
unsigned char FoldHeaderByte(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Must stay constexpr, since the name table is built from it at compile time.
constexpr bool IsHeaderTokenSeparator(unsigned char c)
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
// Adding or removing a name means changing this count too.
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
    // With the top bit masked off, the largest byte sum is 0x7F + 0x3F = 0xBE, so no carry reaches
    // the neighbouring byte. 'A' gives 0x41 + 0x3F = 0x80, '@' only 0x7F.
    const uint64_t atLeastA = low + 0x3F3F3F3F3F3F3F3Full; // top bit set from 'A' up
    const uint64_t aboveZ = low + 0x2525252525252525ull;   // top bit set above 'Z'
    // ANDing with ~word drops bytes from 0x80 up, which the masking had made look like ASCII. What
    // remains is 0x80 in each upper-case byte, and shifting it right by 2 gives the 0x20 that
    // separates the cases.
    const uint64_t upper = atLeastA & ~aboveZ & ~word & kHigh;
    return word | (upper >> 2);
}

} // namespace

// The slot table is sorted by this order, so the eight-byte path and the byte tail must agree on
// every pair of names. Both fold the same range and compare bytes as unsigned.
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
        // Identical raw words need no folding; words that differ only in letter case become equal
        // below and the loop goes on.
        if (x == y)
            continue;
        x = FoldHeaderWord(x);
        y = FoldHeaderWord(y);
        if (x != y)
        {
            // The first differing byte in memory order decides.
            const int shift = __builtin_ctzll(x ^ y) & ~7;
            // On a little-endian machine the lowest differing bit lies in the earliest differing
            // byte. If that is bit 19, rounding down to a multiple of 8 gives shift 16, so the
            // third byte of each word is compared.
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
    // Reached when the shorter name is a prefix of the other: "Accept" (6) sorts before
    // "Accept-Charset" (14).
    return a.size() < b.size();
}

// Slots below low sort before the name and slots from high on do not; the search ends when the two
// meet. The result equals the slot count when every name sorts before it, so callers check the
// index before using it.
uint32_t HeaderMap::LowerBound(std::string_view name) const
{
    const HeaderNameLess less;
    uint32_t low = 0;
    uint32_t high = m_Slots.size();
    while (low < high)
    {
        const uint32_t middle = low + (high - low) / 2;
        const Slot& slot = m_Slots[middle];
        if (less(Text(slot.nameOffset, slot.nameLength), name))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

HeaderMap::Entry HeaderMap::EntryAt(uint32_t index) const
{
    const Slot& slot = m_Slots[index];
    return {Text(slot.nameOffset, slot.nameLength), Text(slot.valueOffset, slot.valueLength)};
}

std::optional<std::string_view> HeaderMap::Find(std::string_view name) const
{
    const uint32_t index = LowerBound(name);
    if (index == m_Slots.size())
        return std::nullopt;
    const Slot& slot = m_Slots[index];
    // The slot found is not less than the name, so the two are equal unless the name is less than
    // the slot. With only "Expect" stored, a search for "Date" lands on it and is turned down
    // here.
    if (HeaderNameLess()(name, Text(slot.nameOffset, slot.nameLength)))
        return std::nullopt;
    return Text(slot.valueOffset, slot.valueLength);
}

// The pieces must not point into m_Text, because Reserve may move the block before they are
// copied. Set and CompactIfWasteful both pass text held elsewhere. On failure the text and its
// size stay as they were.
uint32_t HeaderMap::AppendText(std::string_view first, std::string_view second, std::string_view third)
{
    // Summed in 64 bits so that huge pieces cannot wrap around and pass the limit check.
    const uint64_t length = uint64_t(first.size()) + second.size() + third.size();
    const uint32_t offset = m_Text.size();
    if (length + 1 > uint64_t(kDynamicArrayCapacityMask - offset))
        return ~0u;
    const uint32_t needed = offset + uint32_t(length) + 1;
    if (m_Text.capacity() < needed)
    {
        const uint32_t doubled = m_Text.capacity() > kDynamicArrayCapacityMask / 2 ? kDynamicArrayCapacityMask
                                                                                 : m_Text.capacity() * 2;
        // Growth at least doubles to keep repeated appends cheap: with capacity 256 and 271 bytes
        // needed, 512 are asked for. If that much is refused, the exact need is tried before
        // giving up.
        if (!m_Text.Reserve(std::max({needed, doubled, 256u})) && !m_Text.Reserve(needed))
            return ~0u;
    }
    m_Text.ResizeUninitialized(needed);
    char* out = m_Text.data() + offset;
    for (std::string_view piece : {first, second, third})
    {
        // An omitted piece has a null data pointer, which memcpy may not be given even for zero
        // bytes.
        if (!piece.empty())
            std::memcpy(out, piece.data(), piece.size());
        out += piece.size();
    }
    *out = '\0';
    return offset;
}

int32_t HeaderMap::Set(std::string_view name, std::string_view value, bool replace)
{
    // Texts taken from this map itself would move with its block.
    const auto inOwnText = [this](std::string_view text) {
        return !m_Text.empty() && text.data() >= m_Text.data() && text.data() < m_Text.data() + m_Text.size();
    };
    if (inOwnText(name) || inOwnText(value))
    {
        // The copies lie outside the block, so the nested call does not take this branch again.
        const String nameCopy(name.data(), name.size());
        const String valueCopy(value.data(), value.size());
        return Set(nameCopy, valueCopy, replace);
    }
    const uint32_t index = LowerBound(name);
    const bool present = index < m_Slots.size() &&
                         !HeaderNameLess()(name, Text(m_Slots[index].nameOffset, m_Slots[index].nameLength));
    if (!present)
    {
        // One block for the name and the value: the value follows the name's zero byte.
        const uint32_t offset = AppendText(name);
        if (offset == ~0u)
            return 0;
        const uint32_t valueOffset = AppendText(value);
        if (valueOffset == ~0u)
            return 0;
        // The index from the search still holds, as only the text has changed since; inserting
        // there keeps the table sorted.
        m_Slots.Insert(index, Slot{offset, uint32_t(name.size()), valueOffset, uint32_t(value.size())});
        return 0;
    }
    Slot& slot = m_Slots[index];
    // The name's text is left alone, so the first spelling survives every later change of the
    // value.
    if (replace && value.size() <= slot.valueLength)
    {
        // In place: the old value's room is enough.
        char* out = m_Text.data() + slot.valueOffset;
        // The terminator always fits, since the old value had one after it. Cutting 10 bytes to 4
        // adds 6 to the waste; the zero byte stays in use.
        if (!value.empty())
            std::memmove(out, value.data(), value.size());
        out[value.size()] = '\0';
        m_Waste += slot.valueLength - uint32_t(value.size());
        slot.valueLength = uint32_t(value.size());
        return 0;
    }
    const uint32_t oldOffset = slot.valueOffset;
    const uint32_t oldLength = slot.valueLength;
    // The old value lies in the block, which may move as it grows.
    String oldValue;
    if (!replace)
        oldValue.assign(Text(oldOffset, oldLength));
    const uint32_t offset = replace ? AppendText(value) : AppendText(oldValue, kHeaderValueSeparator, value);
    if (offset == ~0u)
        return 0;
    Slot& moved = m_Slots[index];
    moved.valueOffset = offset;
    // Extending "a" with "bc" gives "a, bc": 1 + 2 + 2 = 5 bytes.
    moved.valueLength = replace ? uint32_t(value.size())
                                : oldLength + uint32_t(kHeaderValueSeparator.size() + value.size());
    // The whole old value is dead now, its zero byte included.
    m_Waste += oldLength + 1;
    CompactIfWasteful();
    return 0;
}

void HeaderMap::CompactIfWasteful()
{
    // Both limits must be reached: 5000 dead bytes in a text of 12000 are left alone, as half the
    // text is 6000.
    if (m_Waste < 4096 || m_Waste < m_Text.size() / 2)
        return;
    // Slots are in name order while the text is in order of insertion, so packing within the same
    // block could overwrite text not yet moved. Reading from a copy avoids that.
    DynamicArray<char> old(kWebTransferCategory);
    old.Assign(m_Text);
    m_Text.ResizeUninitialized(0);
    m_Waste = 0;
    for (uint32_t i = 0; i < m_Slots.size(); ++i)
    {
        Slot& slot = m_Slots[i];
        const std::string_view name(old.data() + slot.nameOffset, slot.nameLength);
        const std::string_view value(old.data() + slot.valueOffset, slot.valueLength);
        slot.nameOffset = AppendText(name);
        slot.valueOffset = AppendText(value);
    }
}

void HeaderMap::Clear()
{
    m_Text.ResizeUninitialized(0);
    m_Slots.ResizeUninitialized(0);
    m_Waste = 0;
}

namespace
{

// What a byte means to the value rule; plain bytes need no decision.
enum HeaderValueByte : uint8_t
{
    kValuePlain,
    kValueBackslash,
    kValueQuote,
    kValueOpen,
    kValueClose,
    kValueCarriageReturn,
    kValueInvalid,
};

struct HeaderByteTables
{
    uint8_t value[256];
    bool nameByte[256];
};

constexpr HeaderByteTables MakeHeaderByteTables()
{
    HeaderByteTables tables{};
    for (int c = 0; c < 256; ++c)
    {
        // Tab and line feed count as invalid here; a value may hold them only as part of a folded
        // line, where the carriage return case steps over them.
        uint8_t kind = (c < 0x20 || c >= 0x7F) ? kValueInvalid : kValuePlain;
        if (c == '\\')
            kind = kValueBackslash;
        else if (c == '"')
            kind = kValueQuote;
        else if (c == '(')
            kind = kValueOpen;
        else if (c == ')')
            kind = kValueClose;
        else if (c == '\r')
            kind = kValueCarriageReturn;
        tables.value[c] = kind;
        tables.nameByte[c] = c >= 0x21 && c <= 0x7E && !IsHeaderTokenSeparator(static_cast<unsigned char>(c));
    }
    return tables;
}

constexpr HeaderByteTables kHeaderByteTables = MakeHeaderByteTables();

} // namespace

bool IsValidHeaderName(std::string_view name)
{
    if (name.empty())
        return false;
    for (char ch : name)
    {
        if (!kHeaderByteTables.nameByte[static_cast<unsigned char>(ch)])
            return false;
    }
    return true;
}

// An empty value passes. Parentheses inside quotes are plain text and do not touch the depth.
bool IsValidHeaderValue(std::string_view value, bool commentsAllowed)
{
    bool inQuotes = false;
    int32_t depth = 0;
    const size_t n = value.size();
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(value.data());
    for (size_t i = 0; i < n; ++i)
    {
        const uint8_t kind = kHeaderByteTables.value[bytes[i]];
        if (kind == kValuePlain)
            continue;
        switch (kind)
        {
        case kValueBackslash:
            if (!inQuotes)
                return false;
            // A backslash as the last byte moves past the end with the quotes still open, so the
            // final test refuses the value.
            ++i; // the escaped byte is not checked
            break;
        case kValueQuote:
            inQuotes = !inQuotes;
            break;
        case kValueClose:
            // Refused at once, so ")(" fails although its counts balance.
            if (!inQuotes && --depth < 0)
                return false;
            break;
        case kValueOpen:
            if (!inQuotes)
            {
                if (!commentsAllowed)
                    return false;
                ++depth;
            }
            break;
        case kValueCarriageReturn:
            // Only a folded line: CR LF and then a space or tab.
            if (i + 2 < n && bytes[i + 1] == '\n' && (bytes[i + 2] == ' ' || bytes[i + 2] == '\t'))
            {
                // Stops on the space or tab, and the loop's own step moves past it.
                i += 2;
                break;
            }
            return false;
        default:
            return false;
        }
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
    // Comments are off, so any parenthesis outside quotes is refused.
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
            // The first colon ends the name; later ones on the line belong to the value.
            if (text[i] == ':')
            {
                colon = i;
                break;
            }
            if (IsHeaderLineBreak(text[i]))
                lineStart = i; // what came before was a line without a colon
        }
        // Text after the last header that holds no colon is dropped.
        if (colon == length)
            return;
        // lineStart rests on the last line break before the colon, if there was one. For "HTTP/1.1
        // 200 OK\r\nDate: x" that is the line feed, and this step moves on to "Date".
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
        // Two lines "A: x" and "a: y" become one entry "A" with the value "x, y". Replacing on an
        // empty value avoids a dangling separator.
        map.Set(name, value, value.empty());
        position = valueEnd;
        while (position < length && IsHeaderLineBreak(text[position]))
            ++position;
    }
}

void AddOwnRequestHeaders(HeaderMap& map, bool hasBody, std::string_view bodyContentType, bool stillCreated)
{
    // Find ignores letter case, so a "content-type" set earlier in any spelling is kept.
    if (hasBody && stillCreated && !map.Find("Content-Type"))
    {
        const std::string_view type = bodyContentType.empty() ? kBinaryMediaType : bodyContentType;
        SetValidatedHeader(map, "Content-Type", type, true);
    }
    // Replacing keeps a repeated call from extending the value into a list.
    map.Set(kIdentificationHeaderName, kIdentificationHeaderValue, true);
}
