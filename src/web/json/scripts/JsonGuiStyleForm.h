#pragma once

#include "scene/script/GuiStyleRecord.h"
#include "web/json/JsonValueTypes.h"

// The JSON form of the GUI style record: the name, the eight states (each a
// background reference and a text colour), the four offsets records, the font
// reference, the font size, font style and alignment, the two text flags, the
// clipping and image placement, the content offset, the fixed sizes and the
// two stretch flags. Its references carry the InstanceId whatever the
// transfer flags.
template <> inline constexpr const char* kJsonFormTypeNameOf<ControlStyle> = kControlStyleTypeName;
void JsonWriteValue(JsonWriter& writer, const ControlStyle& value, const char* name, uint32_t meta);
void JsonReadMembers(JsonReader& reader, ControlStyle& value);
