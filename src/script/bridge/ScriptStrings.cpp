/*
 * Carries text between native code and the script runtime. Reads of managed strings and class
 * names, and raised exceptions, go through the table set by SetScriptTextServices; each call
 * checks its own entry, so a partly filled table works for the entries it has. The table is kept
 * by pointer and must outlive its use here. In the other direction ToScriptString makes a
 * terminated copy and passes it to NewScriptStringUtf16.
 */
#include "script/bridge/ScriptStrings.h"

#include "core/memory/Allocation.h"
#include "core/text/TextUtilities.h"

#include <cstring>

// No script runtime is loaded yet, so no managed string can be made.
ScriptObject* NewScriptStringUtf16(const uint16_t*)
{
    return nullptr;
}

// Lives with the bridge rather than the text utilities so that the text library
// needs nothing of the script runtime.
ScriptObject* WideStringBuffer::ToScriptString() const
{
    if (m_Length <= 0)
        return nullptr;
    // One extra unit for the terminator, two bytes per unit: a length of 3 asks for 8 bytes,
    // copies 6 and writes the zero at index 3.
    const uint32_t bytes = uint32_t(m_Length + 1) * 2;
    uint16_t* terminated = static_cast<uint16_t*>(
        AllocateTaggedWithFlags(bytes, 16, MemoryCategory::Temporary, 0, __FILE__, __LINE__));
    if (!terminated)
        return nullptr;
    std::memcpy(terminated, m_Units, size_t(m_Length) * 2);
    terminated[m_Length] = 0;
    ScriptObject* result = NewScriptStringUtf16(terminated);
    FreeTagged(terminated, MemoryCategory::Temporary);
    return result;
}

namespace
{
const ScriptTextServices* s_TextServices = nullptr;
}

void SetScriptTextServices(const ScriptTextServices* services)
{
    s_TextServices = services;
}

const uint16_t* GetScriptStringUnits(ScriptObject* string, uint32_t& count)
{
    // Cleared first, so the early return below leaves the caller a count of 0 with the null
    // pointer.
    count = 0;
    if (!string || !s_TextServices || !s_TextServices->stringUnits)
        return nullptr;
    return s_TextServices->stringUnits(string, &count);
}

char* ScriptStringToUtf8(ScriptObject* string)
{
    if (!string || !s_TextServices || !s_TextServices->stringToUtf8)
        return nullptr;
    return s_TextServices->stringToUtf8(string);
}

void FreeScriptStringUtf8(char* text)
{
    if (text && s_TextServices && s_TextServices->freeUtf8)
        s_TextServices->freeUtf8(text);
}

String ScriptStringToStdString(ScriptObject* string)
{
    char* utf8 = ScriptStringToUtf8(string);
    // The text is copied before the runtime's buffer is released on the next line; a null buffer
    // becomes an empty String, and freeing null does nothing.
    String text(utf8 ? utf8 : "");
    FreeScriptStringUtf8(utf8);
    return text;
}

void RaiseScriptException(const char* message)
{
    if (s_TextServices && s_TextServices->raiseException)
        s_TextServices->raiseException(message);
}

const char* GetScriptClassName(ScriptClass* klass)
{
    if (!klass || !s_TextServices || !s_TextServices->className)
        return nullptr;
    return s_TextServices->className(klass);
}

const char* GetScriptClassNamespace(ScriptClass* klass)
{
    if (!klass || !s_TextServices || !s_TextServices->classNamespace)
        return nullptr;
    return s_TextServices->classNamespace(klass);
}
