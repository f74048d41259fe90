#include "gfx/materials/InputPresets.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace input_presets_detail
{

std::string_view ViewOf(const String& text)
{
    return std::string_view(text.data(), text.size());
}

bool Contains(const String& line, const char* marker)
{
    return ViewOf(line).find(marker) != std::string_view::npos;
}

bool IsIntegerPresetType(int32_t valueType)
{
    return valueType == 4 || (valueType >= 8 && valueType <= 10);
}

// Numbers are written and read without the process locale, so a preset
// written under one locale applies under another.
void AppendPresetNumber(String& out, float value, bool integer)
{
    char buffer[256];
    std::to_chars_result result;
    if (integer)
    {
        double truncated = std::isnan(value) ? 0.0 : std::trunc(double(value));
        truncated = truncated < -2147483648.0 ? -2147483648.0 : (truncated > 2147483647.0 ? 2147483647.0 : truncated);
        result = std::to_chars(buffer, buffer + sizeof(buffer), int64_t(truncated));
    }
    else
        result = std::to_chars(buffer, buffer + sizeof(buffer), double(value));
    out.append(buffer, size_t(result.ptr - buffer));
}

float ReadPresetNumber(const String& item)
{
    std::string_view text = ViewOf(item);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() || result.ec == std::errc::result_out_of_range ? float(value) : 0.0f;
}

bool ReadPresetInteger(const String& item, int32_t& value)
{
    std::string_view text = ViewOf(item);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    return std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc();
}

} // namespace input_presets_detail

using namespace input_presets_detail;

String ReadTextLine(size_t& cursor, const String& text)
{
    String line;
    if (cursor >= text.size())
    {
        cursor = text.size();
        return line;
    }
    const std::string_view view = ViewOf(text);
    const size_t end = view.find('\n', cursor);
    const size_t stop = end == std::string_view::npos ? text.size() : end;
    line.append(text.data() + cursor, stop - cursor);
    cursor = end == std::string_view::npos ? text.size() : end + 1;
    return line;
}

size_t ParsePresetAttribute(ProceduralVector<String>& items, const char* name, const String& line)
{
    items.clear();
    const std::string_view view = ViewOf(line);
    const size_t at = view.find(name);
    if (at == std::string_view::npos)
        return 0;
    const std::string_view rest = view.substr(at + std::char_traits<char>::length(name));
    if (rest.size() < 3 || rest[0] != '=' || rest[1] != '"')
        return 0;
    String current;
    for (size_t i = 2; i < rest.size() && rest[i] != '"'; ++i)
    {
        if (rest[i] == ',')
        {
            items.push_back(current);
            current.clear();
        }
        else
            current.append(1, rest[i]);
    }
    if (!current.empty())
        items.push_back(current);
    return items.size();
}

String GeneratedMaterial::GetPresetText()
{
    String text;
    const char* name = GetName() ? GetName() : "";
    text.append(kPresetHeaderMarker);
    text.append("<presets material=\"");
    text.append(name);
    text.append("\" label=\"");
    text.append(name);
    text.append("\">\n");
    for (const MaterialInput& input : m_Data.inputs)
    {
        text.append("  <inputvalue identifier=\"");
        text.append(input.identifier.data(), input.identifier.size());
        text.append("\" uid=\"");
        char number[32];
        text.append(number, size_t(std::to_chars(number, number + sizeof(number), input.inputUid).ptr - number));
        text.append("\" m_Presentation=\"");
        text.append(number, size_t(std::to_chars(number, number + sizeof(number), input.valueType).ptr - number));
        text.append("\" m_Value=\"");
        const int32_t count = input.valueType == kInputValueImage ? 0 : InputComponentCount(input.valueType);
        const float components[4] = {input.value.x, input.value.y, input.value.z, input.value.w};
        for (int32_t i = 0; i < count; ++i)
        {
            if (i != 0)
                text.append(",");
            AppendPresetNumber(text, components[i], IsIntegerPresetType(input.valueType));
        }
        text.append("\"/>\n");
    }
    text.append(kPresetClosingMarker);
    text.append("\n</generated-presets>\n");
    return text;
}

bool GeneratedMaterial::ApplyPresetText(const String& text)
{
    size_t cursor = 0;
    String line = ReadTextLine(cursor, text);
    if (!Contains(line, kPresetHeaderMarker))
        return false;
    ProceduralVector<String> names, types, values;
    while (cursor < text.size() && !Contains(line, kPresetClosingMarker))
    {
        line = ReadTextLine(cursor, text);
        if (!Contains(line, kPresetEntryMarker))
            continue;
        if (ParsePresetAttribute(names, kPresetIdentifierAttribute, line) != 1)
            continue;
        const String& name = names.front();
        const MaterialInput* input = FindInput(name.c_str());
        if (!input || name == kReservedNormalFormatInput || name == kReservedOutputSizeInput)
            continue;
        int32_t type = 0;
        if (ParsePresetAttribute(types, kPresetTypeAttribute, line) != 1 || !ReadPresetInteger(types.front(), type))
            continue;
        if (type != input->valueType || type == kInputValueImage)
            continue;
        const int32_t count = InputComponentCount(type);
        if (count <= 0 || ParsePresetAttribute(values, kPresetValueAttribute, line) != size_t(count))
            continue;
        float components[4] = {0, 0, 0, 0};
        for (int32_t i = 0; i < count; ++i)
            components[i] = ReadPresetNumber(values[size_t(i)]);
        SetInputVector(name.c_str(), components[0], components[1], components[2], components[3]);
    }
    RequestRebuild();
    return true;
}
