#pragma once

#include "gfx/shaders/KeywordSet.h"
#include "gfx/shaders/ParameterSheet.h"

// Bits of the first keyword word of the global state that the draw code sets
// itself: instanced drawing and single-pass stereo.
constexpr uint32_t kInstancingKeywordBit = 1u << 24;
constexpr uint32_t kSinglePassStereoKeywordBit = 1u << 25;

// ORs a set of keyword words into the global keywords for a scope (a
// material's keywords while its pass is applied, a blit, a command's draw)
// and writes the eight saved words back when the scope ends.
class KeywordMaskScope
{
public:
    KeywordMaskScope(ShaderGlobalState& state, const KeywordSet& mask) : m_Saved(state.keywords), m_State(&state)
    {
        for (int32_t i = 0; i < KeywordSet::kWordCount; ++i)
            state.keywords.words[i] |= mask.words[i];
    }
    ~KeywordMaskScope() { m_State->keywords = m_Saved; }
    KeywordMaskScope(const KeywordMaskScope&) = delete;
    KeywordMaskScope& operator=(const KeywordMaskScope&) = delete;

private:
    KeywordSet m_Saved;
    ShaderGlobalState* m_State;
};

// Sets or clears one bit of the first keyword word.
inline void SetFirstKeywordBit(ShaderGlobalState& state, uint32_t bit, bool on)
{
    if (on)
        state.keywords.words[0] |= bit;
    else
        state.keywords.words[0] &= ~bit;
}
