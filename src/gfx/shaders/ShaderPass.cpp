/*
 * Holds one variant set per program kind and picks from them the variants to draw with. Attaching
 * a set takes a reference and gathers its excluded keyword sets into one list guarded by a
 * read-write lock. When a variant fails, selection excludes its keywords in the sets, merges the
 * exclusions into that list, removes the variants and tries again, ending with the default
 * shader's variants when that does not help.
 */
#include "gfx/shaders/ShaderPass.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/text/TextUtilities.h"
#include "gfx/device/DeviceProgram.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ProgramVariantSet.h"
#include "gfx/shaders/Shader.h"

namespace
{

// Failures one selection may meet before it gives up on the pass.
constexpr int32_t kMaxVariantFailures = 10;

} // namespace

ShaderPass::ShaderPass(int32_t kind) : m_Kind(kind)
{
}

ShaderPass::~ShaderPass()
{
    ReleaseRenderState();
}

void ShaderPass::Release()
{
    if (--m_ReferenceCount == 0)
        DeleteTagged(this, kShaderPassCategory);
}

void ShaderPass::ReleaseRenderState()
{
    // Each slot is taken by reference so that it can be nulled after the release; a second call,
    // such as the destructor's, then finds nothing to release.
    for (ProgramVariantSet*& set : m_Sets)
    {
        if (set)
            set->Release();
        set = nullptr;
    }
}

bool ShaderPass::UsesKeywords5To7() const
{
    for (const ProgramVariantSet* set : m_Sets)
        if (set && set->UsesKeywords5To7())
            return true;
    return false;
}

// The render state at run time, the mode from the tags and the support test
// arrive with the pass render state; until then a pass has no state, mode 0,
// and is supported when it is not marked otherwise.
void ShaderPass::SetRenderState(const StoredRenderState&, ShaderPropertyIdSet&)
{
}

void ShaderPass::RefreshMode()
{
}

bool ShaderPass::IsSupported(const char*) const
{
    // The kind is tested before the unsupported mark, so a grab pass counts as supported even when
    // marked.
    if (m_Kind == kShaderPassUsePass)
        return false;
    if (m_Kind == kShaderPassGrab)
        return true;
    return !IsUnsupported() && CheckBlendSupport();
}

bool ShaderPass::CheckBlendSupport() const
{
    return !IsUnsupported();
}

void ShaderPass::CollectStateDependencies(const ParameterSheet&, DynamicArray<int32_t>&)
{
}

void ShaderPass::AttachVariantSet(int32_t kind, ProgramVariantSet* set, const Shader*)
{
    if (!set || kind < 0 || kind >= kProgramKindCount)
        return;
    // An empty set returns before the slot is touched: a set attached earlier for this kind stays
    // in place.
    if (!set->HasVariants())
    {
        m_Unsupported = 1;
        return;
    }
    CollectExcluded(*set);
    // The new reference is taken before the old one is released, so attaching the set already in
    // the slot cannot drop its last reference.
    set->AddReference();
    if (m_Sets[kind])
        m_Sets[kind]->Release();
    m_Sets[kind] = set;
    set->ComputeUsesKeywords5To7();
}

void ShaderPass::CollectExcluded(const ProgramVariantSet& set)
{
    m_ExcludedLock.LockExclusive();
    set.AppendExcluded(m_Excluded);
    m_ExcludedLock.UnlockExclusive();
}

bool ShaderPass::HasExcludedVariants() const
{
    m_ExcludedLock.LockShared();
    bool found = false;
    if (!m_Excluded.empty())
        for (const ProgramVariantSet* set : m_Sets)
            if (set && !found)
                found = set->HoldsAnyOf(m_Excluded);
    m_ExcludedLock.UnlockShared();
    return found;
}

DynamicArray<KeywordSet> ShaderPass::GetExcluded() const
{
    m_ExcludedLock.LockShared();
    DynamicArray<KeywordSet> copy(m_Excluded);
    m_ExcludedLock.UnlockShared();
    return copy;
}

void ShaderPass::RemoveExcludedVariants(const Shader*)
{
    if (!HasExcludedVariants())
        return;
    // Works on a copy, so the lock is not held while the sets change. The pass's own list keeps
    // its entries.
    const DynamicArray<KeywordSet> excluded = GetExcluded();
    for (ProgramVariantSet* set : m_Sets)
    {
        if (!set)
            continue;
        set->RemoveVariants(excluded);
        if (!set->HasVariants())
            m_Unsupported = 1;
    }
}

void ShaderPass::SelectVariants(Shader* shader, ProgramVariant* (&out)[kProgramKindCount],
                                const ShaderGlobalState& state)
{
    const KeywordSet request = state.keywords;
    KeywordSet failed;
    bool anyFailure = false;
    bool giveUp = false;
    bool fallBack = false;
    int32_t failures = 0;

    for (;;)
    {
        // One attempt over every kind; a failing variant excludes the
        // combination in all kinds and starts the attempt again.
        for (int32_t kind = 0; kind < kProgramKindCount; ++kind)
        {
            ProgramVariantSet* set = m_Sets[kind];
            if (!set)
            {
                out[kind] = nullptr;
                continue;
            }
            int32_t status = kVariantStatusOk;
            out[kind] = set->Lookup(request, &failed, status);
            if (status != kVariantStatusFailed)
                continue;
            anyFailure = true;
            for (ProgramVariantSet* other : m_Sets)
            {
                if (!other)
                    continue;
                // Both the requested keywords and the set reported in failed are excluded, in
                // every kind, so that the kinds do not end up with variants for different
                // combinations.
                other->Exclude(request);
                other->Exclude(failed);
            }
            for (ProgramVariant*& variant : out)
                variant = nullptr;
            // The loop's increment turns -1 into 0, so failures one to nine restart at the first
            // kind. The tenth sets giveUp and the loop goes on with the next kind. The count runs
            // on across outer rounds and is not reset.
            if (++failures < kMaxVariantFailures)
                kind = -1;
            else
                giveUp = true;
        }
        // anyFailure stays set once a variant has failed, so a clean attempt after a removal
        // passes this test too and leaves further down, when no excluded variant is left to
        // remove.
        if (!anyFailure)
            break;

        bool removed = false;
        for (ProgramVariantSet* set : m_Sets)
            if (set)
                CollectExcluded(*set);
        if (HasExcludedVariants())
        {
            // With jobs running the sets are left as they are; removed stays false, so the outer
            // loop ends after this round.
            if (state.jobs)
            {
                LogMessage(FormatString("Shader '%s': program variants failed while work runs on job threads; they "
                                        "are skipped but not removed",
                                        shader ? shader->GetName() : "")
                               .c_str(),
                           0, __FILE__, __LINE__, 1, shader);
            }
            else
            {
                RemoveExcludedVariants(shader);
                removed = true;
            }
        }
        if (m_Unsupported)
            giveUp = true;
        if (!removed)
            break;
        if (failures >= kMaxVariantFailures)
        {
            fallBack = true;
            break;
        }
    }

    if (!fallBack && !giveUp)
    {
        // A vertex variant is enough to return. Without one the result still stands, nulls
        // included, unless the fragment variant's device program has the linked stage; that case
        // goes on to the default shader.
        if (out[kProgramKindVertex])
            return;
        const ProgramVariant* fragment = out[kProgramKindFragment];
        const DeviceProgram* program = fragment ? fragment->GetDeviceProgram() : nullptr;
        if (!program || program->stage != kProgramStageLinked)
            return;
    }

    LoadDefaultShader();
    // While no default pass is installed, every entry of out becomes null.
    const ShaderPass* pass = GetDefaultShaderFirstPass();
    for (int32_t kind = 0; kind < kProgramKindCount; ++kind)
    {
        ProgramVariantSet* set = pass ? pass->m_Sets[kind] : nullptr;
        ProgramVariant* variant = set ? set->GetVariant(0) : nullptr;
        if (variant)
            variant->EnsureCompiled();
        out[kind] = variant;
    }
    // A reset is queued only for a linked fragment program without a vertex variant, since giveUp
    // and fallBack both imply a failure.
    if (anyFailure)
        QueueShaderForRefresh(shader);
    else
        QueueShaderForReset(shader);
}
