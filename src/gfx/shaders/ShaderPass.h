#pragma once

#include "core/containers/DynamicArray.h"
#include "core/threads/SpinReadWriteLock.h"
#include "gfx/shaders/KeywordSet.h"
#include "gfx/shaders/ProgramVariant.h"

#include <cstdint>

class ProgramVariantSet;
class Shader;
struct ShaderGlobalState;

// One pass of a run-time shader: per program kind the set of its variants, and
// the keyword sets that proved unusable in any kind of the pass.
class ShaderPass
{
public:
    ShaderPass() = default;
    ~ShaderPass();
    ShaderPass(const ShaderPass&) = delete;
    ShaderPass& operator=(const ShaderPass&) = delete;

    // Takes a reference to a set that holds variants; a set without any marks
    // the pass unsupported. A null set is ignored.
    void AttachVariantSet(int32_t kind, ProgramVariantSet* set, const Shader* shader);
    // Appends the set's excluded keyword sets to the pass's.
    void CollectExcluded(const ProgramVariantSet& set);
    // True when some set still holds a variant of an excluded keyword set.
    bool HasExcludedVariants() const;
    // Removes those variants from every set; a set left empty marks the pass
    // unsupported.
    void RemoveExcludedVariants(const Shader* shader);
    // The variant of every kind for the enabled keywords. Variants that fail
    // on the device are excluded in all kinds and the choice retried; when
    // nothing usable is left the default shader's first variants stand in and
    // the shader is queued for a refresh (or a reset).
    void SelectVariants(Shader* shader, ProgramVariant* (&out)[kProgramKindCount], const ShaderGlobalState& state);

    ProgramVariantSet* GetVariantSet(int32_t kind) const { return m_Sets[kind]; }
    bool IsUnsupported() const { return m_Unsupported != 0; }
    DynamicArray<KeywordSet> GetExcluded() const;

private:
    ProgramVariantSet* m_Sets[kProgramKindCount] = {};
    uint8_t m_Unsupported = 0;
    DynamicArray<KeywordSet> m_Excluded{MemoryCategory(68)};
    mutable SpinReadWriteLock m_ExcludedLock;
};
