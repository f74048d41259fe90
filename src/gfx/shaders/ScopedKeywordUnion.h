#pragma once

#include "gfx/shaders/KeywordSet.h"
#include "gfx/shaders/ParameterSheet.h"

// Adds a set of keywords to the global keywords for a scope (a material's
// keywords while its pass is applied) and puts the global set back afterwards.
class ScopedKeywordUnion
{
public:
    ScopedKeywordUnion(KeywordSet keywords, ShaderGlobalState& state) : m_Saved(state.keywords), m_State(&state)
    {
        for (int32_t i = 0; i < KeywordSet::kWordCount; ++i)
            state.keywords.words[i] |= keywords.words[i];
    }
    ~ScopedKeywordUnion() { m_State->keywords = m_Saved; }
    ScopedKeywordUnion(const ScopedKeywordUnion&) = delete;
    ScopedKeywordUnion& operator=(const ScopedKeywordUnion&) = delete;

private:
    KeywordSet m_Saved;
    ShaderGlobalState* m_State;
};
