#include "object/managed/ScriptStrings.h"

#include "core/memory/Allocation.h"
#include "core/text/TextUtilities.h"
#include "core/script/ScriptRuntimeApi.h"

#include <emmintrin.h>

namespace
{

ScriptObject* OrEmpty(ScriptObject* string)
{
    return string ? string : GetScriptRuntimeApi().NewStringFromUtf8("");
}

// Narrows count units into out; false when one is not ASCII (out holds
// garbage then). Eight units a step, the last step padded with zeros.
bool NarrowAscii(const uint16_t* units, uint32_t count, char* out)
{
    __m128i seen = _mm_setzero_si128();
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        seen = _mm_or_si128(seen, eight);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(eight, eight));
    }
    if (i < count)
    {
        uint16_t tail[8] = {};
        std::memcpy(tail, units + i, (count - i) * sizeof(uint16_t));
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail));
        seen = _mm_or_si128(seen, eight);
        char narrowed[8];
        _mm_storel_epi64(reinterpret_cast<__m128i*>(narrowed), _mm_packus_epi16(eight, eight));
        std::memcpy(out + i, narrowed, count - i);
    }
    // Any unit of 0x80 or more has a bit among 0xFF80.
    const __m128i high = _mm_and_si128(seen, _mm_set1_epi16(short(0xFF80)));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF;
}

// The runtime's UTF-8 copy, up to its first zero byte.
String ConvertThroughRuntime(ScriptObject* string)
{
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    char* utf8 = api.StringToUtf8(string);
    String text(utf8 ? utf8 : "");
    api.FreeRuntimeMemory(utf8);
    return text;
}

} // namespace

ScriptObject* NewScriptString(const char* text)
{
    return OrEmpty(GetScriptRuntimeApi().NewStringFromUtf8(text));
}

ScriptObject* NewScriptStringFromWide(const uint16_t* text)
{
    return OrEmpty(GetScriptRuntimeApi().NewStringFromUtf16z(text));
}

ScriptObject* NewScriptStringFromWideCounted(const uint16_t* units, uint32_t count)
{
    uint16_t* terminated = static_cast<uint16_t*>(
        AllocateTagged((count + 1) * uint32_t(sizeof(uint16_t)), MemoryCategory::Temporary, 16, __FILE__, __LINE__));
    if (count)
        std::memcpy(terminated, units, count * sizeof(uint16_t));
    terminated[count] = 0;
    ScriptObject* string = NewScriptStringFromWide(terminated);
    FreeTagged(terminated, MemoryCategory::Temporary);
    return string;
}

ScriptObject* NewScriptStringWithLength(const char* bytes, uint32_t byteCount)
{
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    return OrEmpty(api.NewStringFromUtf8WithLength(api.GetCurrentDomain(), bytes, byteCount));
}

String ScriptStringToStdString(ScriptObject* string)
{
    if (!string)
        return String();
    const int32_t length = ScriptStringLength(string);
    if (length >= 0 && uint32_t(length) <= kScriptStringStackUnits)
    {
        char buffer[kScriptStringStackUnits];
        if (NarrowAscii(ScriptStringChars(string), uint32_t(length), buffer))
            return String(buffer, size_t(length));
    }
    return ConvertThroughRuntime(string);
}

String& ScriptStringArg::ToString(String& out) const
{
    const String text = ScriptStringToStdString(m_String);
    out.assign(text.c_str(), std::strlen(text.c_str()));
    return out;
}

String ScriptStringArg::AsString() const
{
    String text;
    ToString(text);
    return text;
}

// Lives with the bridge rather than the text utilities so that the text library
// needs nothing of the script runtime.
// An empty text is no string at all: scripts get null, as from a field never set.
ScriptObject* WideStringBuffer::ToScriptString() const
{
    if (m_Length <= 0)
        return nullptr;
    return NewScriptStringFromWideCounted(m_Units, uint32_t(m_Length));
}

WideStringBuffer ViewScriptString(ScriptObject* string)
{
    if (string == nullptr)
        return WideStringBuffer::View(nullptr, 0);
    return WideStringBuffer::View(ScriptStringChars(string), ScriptStringLength(string));
}
