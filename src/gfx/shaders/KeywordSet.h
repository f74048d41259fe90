#pragma once

#include "core/containers/String.h"
#include "core/containers/StringArray.h"

#include <cstdint>
#include <cstring>

// The enabled shader keywords: 256 bits in eight words; keyword index i is bit
// i mod 32 of word i / 32. Plain data, copied and compared as its 32 bytes.
struct KeywordSet
{
    static constexpr int32_t kBitCount = 256;
    static constexpr int32_t kWordCount = 8;

    uint32_t words[kWordCount] = {};

    void Enable(int32_t index) { words[index >> 5] |= 1u << (index & 31); }
    void Disable(int32_t index) { words[index >> 5] &= ~(1u << (index & 31)); }
    bool IsEnabled(int32_t index) const { return (words[index >> 5] >> (index & 31)) & 1u; }
    void Clear() { std::memset(words, 0, sizeof(words)); }
    bool operator==(const KeywordSet& other) const { return std::memcmp(words, other.words, sizeof(words)) == 0; }

    // The number of set bits, 0 to 256.
    int32_t Count() const;
    // The names of the set bits, sorted ascending (a shorter common prefix first).
    void GetNames(StringArray& names) const;
    // The sorted names joined with single spaces; empty for the empty set.
    void ToString(String& text) const;
    // Clears the set, then sets the bit of every space-separated name of the
    // text. Only the space separates: tabs belong to a name.
    static void Parse(const char* text, KeywordSet& set);
};

// Sorts a copy of the names and joins it with single spaces; the input is unchanged.
void JoinKeywordNames(const StringArray& names, String& text);

// The keyword registry: one process-wide map from name to index, handed out in
// first-seen order after the 28 built-in names (indices 0 to 27 in every run).
// At most 256 names; a new name beyond that logs once and answers 255.
constexpr int32_t kBuiltinKeywordCount = 28;
void InitKeywordRegistry();
void CleanupKeywordRegistry();
bool KeywordRegistryExists();
// Registers an unknown name. Any thread.
int32_t GetKeywordIndex(const char* name);
// The name registered under an index, or the empty text.
const char* GetKeywordName(int32_t index);
int32_t GetKeywordCount();
