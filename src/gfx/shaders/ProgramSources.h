#pragma once

#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"

#include <cstdint>
#include <string_view>

class DeviceProgramParameters;

// One text source holds every stage of a program, each stage's code inside
// blocks of the form
//   #ifdef KEYWORD <code, possibly with nested #if ... #endif> #endif
// The stage's code is the concatenation of its blocks' bodies; the text
// outside every block of the stage is the remainder.
extern const char* const kProgramBlockStart;
extern const char* const kProgramBlockOpen;
extern const char* const kProgramBlockClose;
// The suffix of a version line that asks for the embedded-systems dialect.
extern const char* const kProgramVersionSuffix;

// An unterminated block is dropped. remainder (may be null) is cleared first.
String ExtractMarkedBlocks(std::string_view keyword, std::string_view source, String* remainder);

// matched: the text of the given length is at least 4 characters long and
// ends with the version suffix; written when given. True when level > 1 or it
// matched.
bool EndsWithVersionSuffix(const char* text, uint32_t length, int32_t level, bool* matched);

// Every value parameter of a program placed in one float array: an offset per
// value, the program's own values first, then each constant buffer's.
struct ProgramValueLayout
{
    DynamicArray<int32_t> offsets{MemoryCategory(68)};
    DynamicArray<float> store{MemoryCategory(68)};
};
// New store entries start at this value.
constexpr float kProgramValueInitial = 0.0f;

void LayoutProgramValues(ProgramValueLayout& layout, const DeviceProgramParameters& parameters);
