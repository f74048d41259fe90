#pragma once

#include "gfx/materials/GeneratedMaterial.h"

#include <cstddef>

// The preset text of a generated material's inputs: one line per input with
// its identifier, generator uid, value type and value components.

// What the reader looks for.
inline constexpr const char* kPresetHeaderMarker = "<generated-presets>";
inline constexpr const char* kPresetEntryMarker = "<inputvalue";
inline constexpr const char* kPresetClosingMarker = "</presets>";
// The attributes of an entry line: the type attribute is named after the
// stored presentation field, the value attribute after the stored value.
inline constexpr const char* kPresetIdentifierAttribute = "identifier";
inline constexpr const char* kPresetTypeAttribute = "m_Presentation";
inline constexpr const char* kPresetValueAttribute = "m_Value";

// The characters from the cursor to the next line feed (or the end); the
// cursor moves past the line feed.
String ReadTextLine(size_t& cursor, const String& text);
// The comma-separated items of the named attribute in line (empty items
// kept, except a last one); their number.
size_t ParsePresetAttribute(ProceduralVector<String>& items, const char* name, const String& line);
