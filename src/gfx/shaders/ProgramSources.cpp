/*
 * Splits a combined program source into one stage's code and the rest, recognises version lines
 * with the dialect suffix, and assigns each value parameter a place in one float array. The
 * splitter is a plain text search that counts nested conditionals; it does not parse comments,
 * strings or conditions. The layout walks the program's own values and then the constant buffers
 * twice in the same order, first to count and then to place, so slot numbers follow that order.
 */
#include "gfx/shaders/ProgramSources.h"

#include "gfx/shaders/DeviceProgramParameters.h"

#include <algorithm>

const char* const kProgramBlockStart = "#ifdef ";
const char* const kProgramBlockOpen = "#if";
const char* const kProgramBlockClose = "#endif";
const char* const kProgramVersionSuffix = " es";

namespace {

bool IsSourceSpace(char c)
{
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

// The start of the next key that a whitespace character follows.
size_t FindBlockKey(std::string_view source, std::string_view key, size_t from)
{
    // Demanding a space after the key keeps VERTEX from matching "#ifdef VERTEX_LIT". A key at the
    // very end of the source does not count either.
    for (size_t at = source.find(key, from); at != std::string_view::npos; at = source.find(key, at + 1))
    {
        const size_t next = at + key.size();
        if (next < source.size() && IsSourceSpace(source[next]))
            return at;
    }
    return std::string_view::npos;
}

// Slot and running total are references, so successive calls continue one sequence. A 4x4 matrix
// with array size 0 takes 16 floats, with array size 3 it takes 48.
void AddValues(const ValueParameterArray& values, DynamicArray<int32_t>& offsets, uint32_t& slot, int64_t& running)
{
    for (const ValueParameter& value : values)
    {
        offsets[slot++] = int32_t(running);
        running += int64_t(value.rowCount) * value.columnCount * std::max(value.arraySize, 1);
    }
}

} // namespace

// The source must not view the remainder's own text, since the remainder is cleared before the
// source is searched. For keyword V, "A#ifdef V x#if 1 y#endif z#endifB" yields " x#if 1 y#endif
// z" with remainder "AB".
String ExtractMarkedBlocks(std::string_view keyword, std::string_view source, String* remainder)
{
    String key(kProgramBlockStart);
    key.append(keyword);
    const std::string_view keyView(key.data(), key.size());
    const std::string_view open(kProgramBlockOpen);
    const std::string_view close(kProgramBlockClose);

    String result;
    if (remainder)
        remainder->clear();
    bool foundBlock = false;
    size_t cursor = 0;
    for (;;)
    {
        const size_t start = FindBlockKey(source, keyView, cursor);
        if (start == std::string_view::npos)
            break;
        const size_t bodyStart = start + keyView.size();
        size_t at = bodyStart;
        size_t lastClose = std::string_view::npos;
        int depth = 1;
        while (depth > 0)
        {
            const size_t nextClose = source.find(close, at);
            if (nextClose == std::string_view::npos)
                break;
            const size_t nextOpen = source.find(open, at);
            // The opener "#if" also matches "#ifdef" and "#ifndef", so every nested form raises
            // the depth. An "#else" is not noticed and stays in the body.
            if (nextOpen != std::string_view::npos && nextOpen < nextClose)
            {
                ++depth;
                at = nextOpen + open.size();
            }
            else
            {
                --depth;
                lastClose = nextClose;
                at = nextClose + 1;
            }
        }
        // The cursor still stands after the last complete block, so the unterminated text ends up
        // in the remainder and not in the result.
        if (depth > 0)
            break;
        result.append(source.substr(bodyStart, lastClose - bodyStart));
        if (remainder)
            remainder->append(source.substr(cursor, start - cursor));
        foundBlock = true;
        cursor = lastClose + close.size();
    }
    if (remainder)
    {
        if (!foundBlock)
            *remainder = source;
        else
            remainder->append(source.substr(cursor));
    }
    return result;
}

bool EndsWithVersionSuffix(const char* text, uint32_t length, int32_t level, bool* matched)
{
    const std::string_view suffix(kProgramVersionSuffix);
    // The length test comes first so that the subtraction cannot wrap. The suffix has 3
    // characters, so " es" alone does not match while "300 es" does.
    const bool ends = text && length >= 4 && std::string_view(text, length).substr(length - suffix.size()) == suffix;
    if (matched)
        *matched = ends;
    return level > 1 || ends;
}

void LayoutProgramValues(ProgramValueLayout& layout, const DeviceProgramParameters& parameters)
{
    uint32_t count = parameters.GetValueParameters().size();
    for (const ConstantBufferInfo& buffer : parameters.GetConstantBuffers())
        count += buffer.values.size();
    if (!layout.offsets.ResizeUninitialized(count))
        return;
    uint32_t slot = 0;
    int64_t running = 0;
    AddValues(parameters.GetValueParameters(), layout.offsets, slot, running);
    for (const ConstantBufferInfo& buffer : parameters.GetConstantBuffers())
        AddValues(buffer.values, layout.offsets, slot, running);
    const uint32_t previous = layout.store.size();
    // Limits the total so that the store's size in bytes still fits 32 bits.
    if (running > int64_t(UINT32_MAX / sizeof(float)) || !layout.store.ResizeUninitialized(uint32_t(running)))
        return;
    // Only entries beyond the previous size are filled. The minimum covers a shrinking store,
    // where the old size would lie past the end.
    std::fill(layout.store.begin() + std::min(previous, layout.store.size()), layout.store.end(),
              kProgramValueInitial);
}
