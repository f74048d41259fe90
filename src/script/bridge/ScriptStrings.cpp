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
