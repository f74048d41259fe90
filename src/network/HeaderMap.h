#pragma once

#include "core/containers/String.h"
#include "core/containers/StringArray.h"
#include "network/WebTransferState.h"

#include <cstddef>
#include <cstdint>
#include <map>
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
// case, spelled as first inserted.
class HeaderMap
{
public:
    using Storage = std::map<String, String, HeaderNameLess,
                             StandardAllocator<std::pair<const String, String>, kWebTransferCategory>>;
    using const_iterator = Storage::const_iterator;

    // Null when the name has no entry.
    const String* Find(std::string_view name) const;
    // Replaces the value of a present name, or with replace clear extends it
    // with the separator and the new value; a new name is inserted. Always 0.
    int32_t Set(std::string_view name, std::string_view value, bool replace);
    void Clear() { m_Entries.clear(); }

    size_t size() const { return m_Entries.size(); }
    bool empty() const { return m_Entries.empty(); }
    const_iterator begin() const { return m_Entries.begin(); }
    const_iterator end() const { return m_Entries.end(); }

private:
    Storage m_Entries;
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
