#include "web/json/JsonPrettyWriter.h"

#include "web/json/JsonNodes.h"

#include <rapidjson/internal/dtoa.h>
#include <rapidjson/internal/ieee754.h>
#include <rapidjson/internal/itoa.h>

#include <cstring>

namespace
{

constexpr char kPrintHexDigits[] = "0123456789ABCDEF";

// What follows the backslash for each byte that a string may not hold as it
// is: the two-character escapes, 'u' for the \u00XX form, 0 for a byte copied.
constexpr auto kPrintEscapes = [] {
    struct Table
    {
        char escape[256] = {};
    } table;
    for (int c = 0; c < 0x20; ++c)
        table.escape[c] = 'u';
    table.escape['\b'] = 'b';
    table.escape['\t'] = 't';
    table.escape['\n'] = 'n';
    table.escape['\f'] = 'f';
    table.escape['\r'] = 'r';
    table.escape['"'] = '"';
    table.escape['\\'] = '\\';
    return table;
}();

constexpr size_t kInitialTextCapacity = 4096;
constexpr size_t kIndentWidth = 4;
// The longest number text: a double's shortest form, or a 64-bit integer.
constexpr size_t kNumberRoom = 32;

// The printed text in one temporary-category block that doubles as it grows:
// each token reserves its largest size first and is then stored unchecked.
class TextBuffer
{
public:
    TextBuffer() = default;
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;
    ~TextBuffer() { JsonAllocator::Free(m_Begin); }

    // Room for count more bytes; null when no block that large can be had.
    char* Reserve(size_t count)
    {
        if (size_t(m_Limit - m_Cursor) < count) [[unlikely]]
            return Grow(count);
        return m_Cursor;
    }
    void Commit(char* end) { m_Cursor = end; }
    const char* Data() const { return m_Begin; }
    size_t Size() const { return size_t(m_Cursor - m_Begin); }

private:
    [[gnu::noinline]] char* Grow(size_t count)
    {
        const size_t size = Size();
        size_t capacity = m_Begin ? size_t(m_Limit - m_Begin) * 2 : kInitialTextCapacity;
        if (capacity < size + count)
            capacity = size + count;
        char* grown = static_cast<char*>(m_Allocator.Realloc(m_Begin, size, capacity));
        if (!grown)
            return nullptr;
        m_Begin = grown;
        m_Cursor = grown + size;
        m_Limit = grown + capacity;
        return m_Cursor;
    }

    JsonAllocator m_Allocator;
    char* m_Begin = nullptr;
    char* m_Cursor = nullptr;
    char* m_Limit = nullptr;
};

// Prints a document value as the library's writer does: the same number forms
// (its shortest round-trip doubles, with the bare tokens NaN, Infinity and
// -Infinity), the same escapes, and for the pretty form four spaces per level
// with one member or element per line. False when the text cannot grow.
class Printer
{
public:
    Printer(TextBuffer& text, bool pretty) : m_Text(text), m_Pretty(pretty) {}

    bool Value(const JsonValue& value, size_t depth)
    {
        switch (value.GetType())
        {
        case rapidjson::kNullType:
            return Token("null", 4);
        case rapidjson::kFalseType:
            return Token("false", 5);
        case rapidjson::kTrueType:
            return Token("true", 4);
        case rapidjson::kStringType:
            return String(value.GetString(), value.GetStringLength());
        case rapidjson::kNumberType:
            return Number(value);
        case rapidjson::kObjectType:
            return Object(value, depth);
        case rapidjson::kArrayType:
            return Array(value, depth);
        }
        return false;
    }

private:
    bool Token(const char* text, size_t length)
    {
        char* at = m_Text.Reserve(length);
        if (!at)
            return false;
        std::memcpy(at, text, length);
        m_Text.Commit(at + length);
        return true;
    }

    bool String(const char* text, size_t length)
    {
        char* at = m_Text.Reserve(2 + length * 6);
        if (!at)
            return false;
        *at++ = '"';
        for (size_t i = 0; i < length; ++i)
        {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            const char escape = kPrintEscapes.escape[c];
            if (escape == 0) [[likely]]
            {
                *at++ = char(c);
                continue;
            }
            *at++ = '\\';
            *at++ = escape;
            if (escape == 'u')
            {
                *at++ = '0';
                *at++ = '0';
                *at++ = kPrintHexDigits[c >> 4];
                *at++ = kPrintHexDigits[c & 15];
            }
        }
        *at++ = '"';
        m_Text.Commit(at);
        return true;
    }

    bool Number(const JsonValue& value)
    {
        char* at = m_Text.Reserve(kNumberRoom);
        if (!at)
            return false;
        if (value.IsDouble())
        {
            const double d = value.GetDouble();
            const rapidjson::internal::Double bits(d);
            if (bits.IsNan())
                return Token("NaN", 3);
            if (bits.IsInf())
                return bits.Sign() ? Token("-Infinity", 9) : Token("Infinity", 8);
            at = rapidjson::internal::dtoa(d, at);
        }
        else if (value.IsInt())
            at = rapidjson::internal::i32toa(value.GetInt(), at);
        else if (value.IsUint())
            at = rapidjson::internal::u32toa(value.GetUint(), at);
        else if (value.IsInt64())
            at = rapidjson::internal::i64toa(value.GetInt64(), at);
        else
            at = rapidjson::internal::u64toa(value.GetUint64(), at);
        m_Text.Commit(at);
        return true;
    }

    // The separator before an entry (none before the first), then in the
    // pretty form the line break and the entry's indent.
    bool Separator(bool first, size_t depth)
    {
        const size_t spaces = m_Pretty ? depth * kIndentWidth : 0;
        char* at = m_Text.Reserve(spaces + 2);
        if (!at)
            return false;
        if (!first)
            *at++ = ',';
        if (m_Pretty)
        {
            *at++ = '\n';
            std::memset(at, ' ', spaces);
            at += spaces;
        }
        m_Text.Commit(at);
        return true;
    }

    // The closing bracket, on a line of its own at the container's indent
    // when the container has entries and the form is pretty.
    bool Close(char bracket, bool empty, size_t depth)
    {
        const size_t spaces = m_Pretty ? depth * kIndentWidth : 0;
        char* at = m_Text.Reserve(spaces + 2);
        if (!at)
            return false;
        if (m_Pretty && !empty)
        {
            *at++ = '\n';
            std::memset(at, ' ', spaces);
            at += spaces;
        }
        *at++ = bracket;
        m_Text.Commit(at);
        return true;
    }

    bool Object(const JsonValue& object, size_t depth)
    {
        if (!Token("{", 1))
            return false;
        bool first = true;
        for (auto member = object.MemberBegin(); member != object.MemberEnd(); ++member, first = false)
        {
            if (!Separator(first, depth + 1) || !String(member->name.GetString(), member->name.GetStringLength()) ||
                !(m_Pretty ? Token(": ", 2) : Token(":", 1)) || !Value(member->value, depth + 1))
                return false;
        }
        return Close('}', first, depth);
    }

    bool Array(const JsonValue& array, size_t depth)
    {
        if (!Token("[", 1))
            return false;
        bool first = true;
        for (auto element = array.Begin(); element != array.End(); ++element, first = false)
        {
            if (!Separator(first, depth + 1) || !Value(*element, depth + 1))
                return false;
        }
        return Close(']', first, depth);
    }

    TextBuffer& m_Text;
    bool m_Pretty;
};

} // namespace

void PrintJsonValue(const JsonNode* node, bool pretty, String& out)
{
    TextBuffer text;
    Printer printer(text, pretty);
    if (printer.Value(*AsValue(node), 0))
        out.Assign(text.Data(), text.Size());
    else
        out.Assign("", 0);
}
