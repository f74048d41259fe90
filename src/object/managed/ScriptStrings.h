#pragma once

#include "core/containers/String.h"
#include "core/script/ScriptRuntimeTypes.h"
#include "core/text/TextUtilities.h"

#include <cstdint>
#include <cstring>

// Managed strings: made by the script runtime, read in place by native code
// (a 32-bit length in UTF-16 units, then the units and a zero unit). These
// need a running runtime unless a null input is said to be accepted.

// A managed string of UTF-8 text; text the runtime cannot convert gives an
// empty string, never null.
ScriptObject* NewScriptString(const char* text);
// The same for zero-terminated UTF-16 text.
ScriptObject* NewScriptStringFromWide(const uint16_t* text);
// The same for UTF-16 units and their count, copied into a terminated buffer.
ScriptObject* NewScriptStringFromWideCounted(const uint16_t* units, uint32_t count);
// UTF-8 bytes and their count (the characters and size of a String), in the
// current domain; an empty string when they cannot be converted.
ScriptObject* NewScriptStringWithLength(const char* bytes, uint32_t byteCount);
inline ScriptObject* NewScriptStringWithLength(const String& text)
{
    return NewScriptStringWithLength(text.data(), uint32_t(text.size()));
}

// Strings of up to this many units that are plain ASCII convert on the stack.
constexpr uint32_t kScriptStringStackUnits = 256;

// The string as UTF-8; empty for null. Short ASCII strings are narrowed on the
// stack (an embedded zero unit stays in the text); any other goes through the
// runtime's own conversion and ends at its first zero.
String ScriptStringToStdString(ScriptObject* string);

// No null tests: callers test the string first.
inline int32_t ScriptStringLength(ScriptObject* string)
{
    int32_t length;
    std::memcpy(&length, reinterpret_cast<const char*>(string) + kScriptStringLengthOffset, sizeof length);
    return length;
}
inline const uint16_t* ScriptStringChars(ScriptObject* string)
{
    return reinterpret_cast<const uint16_t*>(reinterpret_cast<const char*>(string) + kScriptStringCharsOffset);
}

// The managed string a native method received for a string parameter. It owns nothing.
class ScriptStringArg
{
public:
    explicit ScriptStringArg(ScriptObject* string) : m_String(string) {}

    bool IsNull() const { return m_String == nullptr; }
    // No null tests: callers test IsNull first.
    int32_t Length() const { return ScriptStringLength(m_String); }
    const uint16_t* Chars() const { return ScriptStringChars(m_String); }
    ScriptObject* Object() const { return m_String; }

    // The text up to its first zero unit; empty for null.
    String& ToString(String& out) const;
    String AsString() const;

private:
    ScriptObject* m_String;
};

// The managed string's characters, viewed in place (the string owns them);
// null and empty strings give an empty text.
WideStringBuffer ViewScriptString(ScriptObject* string);
