#pragma once

#include "core/containers/CommonStrings.h"
#include "core/memory/DynamicArray.h"

#include <array>
#include <cstdint>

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
