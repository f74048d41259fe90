#pragma once

#include "core/containers/DynamicArray.h"

#include <array>
#include <cstdint>

// The program's built-in block of common strings: unique NUL-terminated texts
// that live in the program image. Stored layouts refer to them by their offset
// from the block's start, so texts are only ever appended.
const char* CommonStringsBegin();
const char* CommonStringsEnd();

// True when the pointer lies inside the common-string block.
inline bool IsCommonString(const char* text)
{
    auto p = reinterpret_cast<uintptr_t>(text);
    return p >= reinterpret_cast<uintptr_t>(CommonStringsBegin()) &&
           p < reinterpret_cast<uintptr_t>(CommonStringsEnd());
}

// The ELF (PJW) hash with the bytes taken as signed characters.
uint32_t ElfHash(const char* text);

struct StaticStringEntry
{
    uint32_t hash;
    const char* text;
};

// Hash index of the common-string block, built once at start-up and read-only afterwards.
class StaticStringTable
{
public:
    static constexpr uint32_t kBucketCount = 20;

    // The text itself when it lies in the block; else the block's copy of an equal text; else null.
    const char* Find(const char* text) const;

private:
    friend void CreateStaticStringTable();
    friend void DestroyStaticStringTable();
    StaticStringTable();

    std::array<DynamicArray<StaticStringEntry>, kBucketCount> m_Buckets;
};

void CreateStaticStringTable();
void DestroyStaticStringTable();
// Null before CreateStaticStringTable and after DestroyStaticStringTable.
StaticStringTable* GetStaticStringTable();
