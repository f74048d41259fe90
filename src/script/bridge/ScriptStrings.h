#pragma once

#include <cstdint>

// Managed objects (strings included) are opaque values owned by the script runtime.
class ScriptObject;

// A managed string from zero-terminated UTF-16 text; null for null text and
// while no script runtime is loaded.
ScriptObject* NewScriptStringUtf16(const uint16_t* text);
