#pragma once

#include "core/containers/String.h"
#include "web/json/JsonFieldMeta.h"

// Prints a document value into out: compact (no white space) or pretty (four
// spaces per level, one member or element per line). Non-finite doubles print as
// the bare tokens NaN, Infinity and -Infinity; no trailing line break.
void PrintJsonValue(const JsonNode* value, bool pretty, String& out);
