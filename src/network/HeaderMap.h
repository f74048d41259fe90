#pragma once

#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "network/WebTransferState.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// Header names order by their bytes with A to Z folded to lower case, a
// proper prefix first; the folding makes look-ups ignore letter case.
struct HeaderNameLess
{
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

// Put between the values of a header that a response repeats.
constexpr std::string_view kHeaderValueSeparator = ", ";
// The header that names the player on every request; its value is fixed.
constexpr std::string_view kIdentificationHeaderName = "X-Gannet-Player";
constexpr std::string_view kIdentificationHeaderValue = "1.0.0.0";
// The media type of a body whose handler names none.
constexpr std::string_view kBinaryMediaType = "application/octet-stream";

// Web request results of header checks.
constexpr int32_t kHeaderErrorInvalidName = 32;
constexpr int32_t kHeaderErrorInvalidValue = 33;
constexpr int32_t kHeaderErrorForbiddenName = 34;

// The headers of a request or a response: one entry per name in any letter
// case, spelled as first inserted. Names and values sit in one text block
// (each followed by a zero byte) with a sorted table of their places, so a
// map of a few dozen headers costs a few blocks, not three per header. Views
// handed out stay valid until the next change of the map.
class HeaderMap
{
public:
    struct Entry
    {
        std::string_view name;
        std::string_view value;
    };

    class const_iterator
    {
    public:
        const_iterator(const HeaderMap* map, uint32_t index) : m_Map(map), m_Index(index) {}
        Entry operator*() const { return m_Map->EntryAt(m_Index); }
        const_iterator& operator++()
        {
            ++m_Index;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return m_Index == other.m_Index; }
        bool operator!=(const const_iterator& other) const { return m_Index != other.m_Index; }

    private:
        const HeaderMap* m_Map;
        uint32_t m_Index;
    };

    HeaderMap() = default;
    HeaderMap(const HeaderMap& other) = default;
    HeaderMap& operator=(const HeaderMap& other) = default;

    // The value (its text is followed by a zero byte); nothing when the name has no entry.
    std::optional<std::string_view> Find(std::string_view name) const;
    // Replaces the value of a present name, or with replace clear extends it
    // with the separator and the new value; a new name is inserted. Always 0.
    int32_t Set(std::string_view name, std::string_view value, bool replace);
    void Clear();

    size_t size() const { return m_Slots.size(); }
    bool empty() const { return m_Slots.empty(); }
    Entry EntryAt(uint32_t index) const;
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, m_Slots.size()); }

private:
    struct Slot
    {
        uint32_t nameOffset;
        uint32_t nameLength;
        uint32_t valueOffset;
        uint32_t valueLength;
    };

    std::string_view Text(uint32_t offset, uint32_t length) const
    {
        return std::string_view(m_Text.data() + offset, length);
    }
    // The first slot whose name does not sort before the name.
    uint32_t LowerBound(std::string_view name) const;
    // Appends the pieces and a zero byte; the offset of the text, or ~0u when
    // the block cannot grow.
    uint32_t AppendText(std::string_view first, std::string_view second = {}, std::string_view third = {});
    void CompactIfWasteful();

    DynamicArray<char> m_Text{kWebTransferCategory};
    DynamicArray<Slot> m_Slots{kWebTransferCategory};
    uint32_t m_Waste = 0;
};

// A name is a non-empty token of visible ASCII without the token separators.
bool IsValidHeaderName(std::string_view name);
// The value rule of header values: quoted strings, escapes inside them, folded
// lines, and with comments allowed balanced parentheses.
bool IsValidHeaderValue(std::string_view value, bool commentsAllowed);
// True for the names scripts may not set (compared byte for byte).
bool IsForbiddenHeaderName(std::string_view name);
// 32 bad name, 33 bad value, 34 forbidden name (checked in that order), else
// what Set answers.
int32_t SetValidatedHeader(HeaderMap& map, std::string_view name, std::string_view value, bool replace);
// Adds every "name: value" line of the text; a repeated name extends its
// value, an empty value replaces it.
void ParseHeaderBlock(HeaderMap& map, const char* text, size_t length);
// The headers a request adds itself before its first attempt: the body's
// Content-Type while the request is still unsent (a bad one is ignored), and
// the identification header, always.
void AddOwnRequestHeaders(HeaderMap& map, bool hasBody, std::string_view bodyContentType, bool stillCreated);
