/*
 * Holds one pass of a run-time shader and makes the device ready to draw with it. While the shader
 * is built, SetRenderState converts the stored state and AttachVariantSet takes the program sets;
 * at draw time Apply either performs a grab or calls PrepareForDraw, which selects variants, hands
 * them to the device and applies the states. A variant that fails puts its keyword combination on
 * an exclusion list shared by the program kinds; m_ExcludedLock guards that list, and removal
 * works from it. When no usable selection remains, the programs of the default shader stand in.
 */
#include "gfx/runtimeshaders/ShaderPass.h"

#include "core/hash/MurmurHash.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/text/TextUtilities.h"
#include "gfx/device/DeviceProgram.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/runtimeshaders/GrabPasses.h"
#include "gfx/runtimeshaders/ProgramVariantSet.h"
#include "gfx/runtimeshaders/RuntimeShaderNames.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/shaders/InstancingLayout.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/StoredRenderState.h"

#include <cstring>
#include <string>

namespace
{

// Failures one selection may meet before it gives up on the pass.
constexpr int32_t kMaxVariantFailures = 10;
constexpr uint32_t kPassHashSeed = 0x9747B28Cu;

} // namespace

ShaderPass::ShaderPass(int32_t kind) : m_Kind(kind)
{
}

ShaderPass::~ShaderPass()
{
    ReleaseRenderState();
}

// Nothing may touch the pass after the count reaches zero. The category has to match the one
// CreateNormalPass and CreateGrabPass allocate with.
void ShaderPass::Release()
{
    if (--m_ReferenceCount == 0)
        DeleteTagged(this, kShaderPassCategory);
}

// Each slot is cleared once its reference is given up, so a second call, such as the destructor's
// after an earlier direct one, releases nothing twice.
void ShaderPass::ReleaseRenderState()
{
    for (ProgramVariantSet*& set : m_Sets)
    {
        if (set)
            set->Release();
        set = nullptr;
    }
    m_ExcludedLock.LockExclusive();
    m_Excluded.Free();
    m_ExcludedLock.UnlockExclusive();
    m_StateDependencies.Free();
    m_StateEntries.Free();
}

bool ShaderPass::UsesKeywords5To7() const
{
    for (const ProgramVariantSet* set : m_Sets)
        if (set && set->UsesKeywords5To7())
            return true;
    return false;
}

namespace
{

constexpr const char* kUnknownModePrefix = "Unknown pass mode: ";
static_assert(std::char_traits<char>::length(kUnknownModePrefix) == 19);

// The tags whose values set the mode flags, and what the values must contain.
constexpr int32_t kModeFlagTag0 = 8;
constexpr int32_t kModeFlagTag1 = 12;
// Written in capitals because TagContains raises the tag value to upper case before it searches; a
// lower-case text here would never match.
constexpr const char* kModeFlagText0 = "ONLYDIRECTIONAL";
constexpr const char* kModeFlagText1 = "SKIPSHADOWS";
constexpr int32_t kModeTag = 0;
constexpr int32_t kDepthOffsetModeValue = 1;

// A state value is either fixed or read from a property, never both: with a property id the stored
// number is dropped, so value 2 with id 57 becomes {0, 57}, while value 2 with kNone stays 2.
StateValue FromStored(const StoredStateValue& stored)
{
    if (stored.property != ShaderPropertyName::kNone)
        return {0.0f, stored.property};
    return {stored.value, ShaderPropertyName::kNone};
}

// Substring test without regard to ASCII case: a tag value "OnlyDirectional SkipShadows" contains
// both flag texts. The capitals are made in a local copy. A pass without the tag gives false.
bool TagContains(const ShaderTagMap& tags, int32_t tag, const char* text)
{
    const auto found = tags.find(tag);
    if (found == tags.end())
        return false;
    String value = ShaderTagRegistry::GetName(found->second);
    for (char& c : value)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return std::strstr(value.c_str(), text) != nullptr;
}

void AppendUnique(DynamicArray<int32_t>& list, int32_t id)
{
    for (int32_t present : list)
        if (present == id)
            return;
    list.PushBack(id);
}

bool InRange(int32_t value, int32_t first, int32_t last)
{
    return value >= first && value <= last;
}

} // namespace

void ShaderPass::SetRenderState(const StoredRenderState& stored, ShaderPropertyIdSet& ids)
{
    PassRenderState& state = m_State;
    state.separateTargets = stored.separateBlendTargets ? 1 : 0;
    const int32_t targets = state.GetBlendTargetCount();
    for (int32_t t = 0; t < targets; ++t)
    {
        const StoredBlendTarget& source = stored.blendTargets[t];
        // The blend values are read as a run that begins at srcColorFactor, so the order of the
        // fields in StoredBlendTarget decides the index v each one gets.
        const StoredStateValue* values = &source.srcColorFactor;
        for (int32_t v = 0; v < kBlendValueCount; ++v)
            state.blendTargets[t][v] = FromStored(values[v]);
    }
    state.alphaToCoverage = FromStored(stored.alphaToCoverage);
    state.depthWrite = FromStored(stored.depthWrite);
    state.depthCompare = FromStored(stored.depthCompare);
    state.cullMode = FromStored(stored.cullMode);
    state.depthBias = FromStored(stored.depthBias);
    state.slopeBias = FromStored(stored.slopeBias);
    state.stencilReadMask = FromStored(stored.stencilReadMask);
    state.stencilWriteMask = FromStored(stored.stencilWriteMask);
    const StoredStencilOp* storedSets[3] = {&stored.stencilGeneric, &stored.stencilFront, &stored.stencilBack};
    StencilOperationSet* sets[3] = {&state.stencilGeneric, &state.stencilFront, &state.stencilBack};
    for (int32_t i = 0; i < 3; ++i)
    {
        // Stored as pass, fail, depth fail, comparison; run as comparison first.
        sets[i]->values[0] = FromStored(storedSets[i]->compare);
        sets[i]->values[1] = FromStored(storedSets[i]->stencilOpA);
        sets[i]->values[2] = FromStored(storedSets[i]->stencilOpB);
        sets[i]->values[3] = FromStored(storedSets[i]->stencilOpC);
    }
    state.stencilReference = FromStored(stored.stencilRef);
    const int32_t referenceId = state.stencilReference.property;
    if (referenceId != ShaderPropertyName::kNone && !ShaderPropertyName::IsBuiltin(referenceId))
        ids.Insert(referenceId);
    state.variantBaseValue = stored.variantBaseValue;

    // Passes of the mode that asks for it draw without the offset the stored
    // form carries when it said nothing.
    if (state.depthBias.IsFixed() && state.slopeBias.IsFixed() && state.depthBias.value == kDepthOffsetSentinel &&
        state.slopeBias.value == kDepthOffsetSentinel && !stored.tags.empty())
    {
        // Both biases must be fixed and hold the sentinel to get here, so an offset set on either
        // one keeps both. The tag is read from the stored state because CreateNormalPass fills
        // m_Tags only after this method returns.
        const auto mode = stored.tags.find(kModeTag);
        if (mode != stored.tags.end() && mode->second == kDepthOffsetModeValue)
        {
            state.depthBias = {};
            state.slopeBias = {};
        }
    }
    // Comes last because BuildDeviceStates reads m_State as it stands now. No material is known
    // here, so the global sheet serves as both sheets. Without a global state no entry is made.
    if (const ShaderGlobalState* global = GetShaderGlobalState())
        AddStateEntry(0, &global->sheet, global->sheet);
}

// One entry per key, and the first one wins: a second call with the same key returns false and
// leaves the earlier states as they are. False also means that there is no device.
bool ShaderPass::AddStateEntry(int32_t key, const ParameterSheet* material, const ParameterSheet& global)
{
    for (const StateEntry& entry : m_StateEntries)
        if (entry.key == key)
            return false;
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return false;
    StateEntry entry{key, nullptr, nullptr, nullptr, nullptr};
    BuildDeviceStates(m_State, *device, material, global, entry);
    m_StateEntries.PushBack(entry);
    return true;
}

// Caches the mode index and flags from m_Tags, so it has to run again after the tags change. A
// missing mode tag gives index 0, and so does an unknown name, which is logged as well.
void ShaderPass::RefreshMode()
{
    m_ModeIndex = 0;
    const auto mode = m_Tags.find(kModeTag);
    if (mode != m_Tags.end())
    {
        const String text = ShaderTagRegistry::GetName(mode->second);
        int32_t index = -1;
        for (int32_t i = 0; i < kPassModeCount && index < 0; ++i)
            if (CompareCStringsIgnoreCase(text.c_str(), kPassModeNames[i]) == 0)
                index = i;
        if (index < 0)
        {
            LogMessage((String(kUnknownModePrefix) + text).c_str(), 0, __FILE__, __LINE__, 1);
            index = 0;
        }
        m_ModeIndex = index;
    }
    m_ModeFlags = 0;
    if (TagContains(m_Tags, kModeFlagTag0, kModeFlagText0))
        m_ModeFlags |= 1u;
    if (TagContains(m_Tags, kModeFlagTag1, kModeFlagText1))
        m_ModeFlags |= 2u;
}

bool ShaderPass::IsSupported(const char* shaderName) const
{
    if (m_Kind == kShaderPassGrab)
        return GetGraphicsCaps().nonPowerOfTwoRenderTextures > 0;
    if (m_Kind != kShaderPassNormal)
        return false;
    const bool vertex = m_Sets[kProgramKindVertex] != nullptr;
    const bool fragment = m_Sets[kProgramKindFragment] != nullptr;
    if (vertex && fragment)
        return CheckBlendSupport();
    LogFormat("Shader pass is not supported on this device.\n");
    // With both programs missing the text names the vertex one, as the vertex test alone decides
    // the wording.
    LogFormat(vertex ? "Shader '%s', pass '%s': no fragment program.\n" : "Shader '%s', pass '%s': no vertex program.\n",
              shaderName ? shaderName : "", m_Name.c_str());
    return false;
}

// Evaluates the blend state with the global sheet in place of a material and refuses the pass at
// the first operation the device lacks. Without a global state the default description is checked
// instead.
bool ShaderPass::CheckBlendSupport() const
{
    if (IsUnsupported())
        return false;
    const GraphicsCaps& caps = GetGraphicsCaps();
    BlendStateDescription blend = MakeDefaultBlendDescription();
    if (const ShaderGlobalState* global = GetShaderGlobalState())
        m_State.EvaluateBlend(&global->sheet, global->sheet, blend);
    if (blend.separateTargets && !caps.supportsIndependentBlend)
        return false;
    // A shared blend state is read from target 0; the other seven are looked at only when the
    // targets are separate.
    const int32_t count = blend.separateTargets ? 8 : 1;
    for (int32_t t = 0; t < count; ++t)
    {
        const BlendStateDescription::Target& target = blend.targets[t];
        const int32_t op = target.colorOperation;
        const int32_t alphaOp = target.alphaOperation;
        if (!caps.supportsSeparateAlphaBlend &&
            (target.sourceColor != target.sourceAlpha || target.destinationColor != target.destinationAlpha ||
             op != alphaOp))
            return false;
        const auto uses = [op, alphaOp](int32_t first, int32_t last)
        { return InRange(op, first, last) || InRange(alphaOp, first, last); };
        if (uses(kFirstSubtractOperation, kLastSubtractOperation) && !caps.supportsBlendSubtract)
            return false;
        if (uses(kFirstMinMaxOperation, kLastMinMaxOperation) && !caps.supportsBlendMinMax)
            return false;
        if (InRange(op, kFirstLogicOperation, kLastLogicOperation) && !caps.supportsLogicBlendOps)
            return false;
        // An advanced operation has to be the same for colour and alpha. This test covers an
        // advanced colour operation, and the next one the mirrored case, where only alpha names an
        // advanced operation.
        if (InRange(op, kFirstAdvancedOperation, kLastAdvancedOperation) &&
            (!caps.supportsAdvancedBlendOps || op != alphaOp))
            return false;
        if (InRange(alphaOp, kFirstAdvancedOperation, kLastAdvancedOperation) && op != alphaOp)
            return false;
    }
    return true;
}

// Records the properties that drive the pass's states, in this pass and, without duplicates, in
// the caller's list. The stencil reference is left out: SetRenderState puts its id in the pass's
// id set, and PrepareForDraw resolves it on each draw.
void ShaderPass::CollectStateDependencies(const ParameterSheet& defaults, DynamicArray<int32_t>& shaderIds)
{
    const PassRenderState& state = m_State;
    const auto visit = [this, &defaults](const StateValue& value)
    {
        const int32_t id = value.property;
        if (id == ShaderPropertyName::kNone || ShaderPropertyName::IsBuiltin(id))
            return;
        AppendUnique(m_StateDependencies, id);
        // A property with no float default in the given sheet makes PrepareForDraw rebuild the
        // device states at each draw instead of using a stored entry.
        if (defaults.FindPosition(kPropertyFloat, id) < 0)
            m_DrawTimeStates = 1;
    };
    for (int32_t t = 0; t < state.GetBlendTargetCount(); ++t)
        for (const StateValue& value : state.blendTargets[t])
            visit(value);
    const StateValue* single[] = {&state.alphaToCoverage, &state.depthWrite, &state.depthCompare, &state.cullMode,
                                  &state.depthBias, &state.slopeBias, &state.stencilReadMask,
                                  &state.stencilWriteMask};
    for (const StateValue* value : single)
        visit(*value);
    for (const StencilOperationSet* set : {&state.stencilGeneric, &state.stencilFront, &state.stencilBack})
        for (const StateValue& value : set->values)
            visit(value);
    for (int32_t id : m_StateDependencies)
        AppendUnique(shaderIds, id);
}

void ShaderPass::SetDevicePrograms(GraphicsDevice& device, ProgramVariant* const* variants,
                                   const ParameterSheet* material, const ParameterSheet& global) const
{
    // Instanced draws of this pass read what its programs take per copy.
    const DeviceProgramParameters* lists[kProgramKindCount] = {};
    for (int32_t kind = 0; kind < kProgramKindCount; ++kind)
        lists[kind] = variants[kind] ? &variants[kind]->GetParameters() : nullptr;
    NoteCurrentPassPrograms(lists, material);
    if (!device.WantsFlattenedPrograms())
    {
        device.SetPrograms(variants, material, global);
        return;
    }
    // Each stage's values lead with their byte count, so the record needs no
    // size beside it. One scratch block holds every stage; the pointers are
    // taken once it no longer grows.
    DeviceProgram* programs[kProgramKindCount] = {};
    const void* parameters[kProgramKindCount] = {};
    const uint8_t* constants[kProgramKindCount] = {};
    int64_t starts[kProgramKindCount];
    DynamicArray<uint8_t> scratch(MemoryCategory::Temporary);
    for (int32_t kind = 0; kind < kProgramKindCount; ++kind)
    {
        starts[kind] = -1;
        ProgramVariant* variant = variants[kind];
        if (!variant)
            continue;
        programs[kind] = variant->GetDeviceProgram();
        parameters[kind] = &variant->GetParameters();
        // With 48 bytes of values the first stage covers bytes 0 to 51: four are reserved, the
        // values appended, the size 52 - 0 - 4 = 48 written back at 0, and the next stage starts
        // at 52. If the reservation fails, the start stays -1 and the stage's constants pointer
        // null.
        const uint32_t start = scratch.size();
        if (!scratch.ResizeUninitialized(start + 4))
            continue;
        variant->GetParameters().PrepareValuesWithBindings(material, global, scratch, nullptr, nullptr, nullptr);
        const uint32_t size = scratch.size() - start - 4;
        std::memcpy(scratch.data() + start, &size, 4);
        starts[kind] = start;
    }
    for (int32_t kind = 0; kind < kProgramKindCount; ++kind)
        if (starts[kind] >= 0)
            constants[kind] = scratch.data() + starts[kind];
    // The constants point into scratch, which is freed when this method returns, so the pointers
    // are good only for the length of this call.
    device.SetGpuPrograms(programs, parameters, constants);
}

// Returns the address of the vertex variant's channel mask, or null without a device or a vertex
// variant. outVariants is filled before the device is asked for, so the caller gets the selection
// in either case.
const uint32_t* ShaderPass::PrepareForDraw(int32_t key, const ParameterSheet* material, ShaderGlobalState& state,
                                           Shader* shader, ProgramVariant** outVariants)
{
    ProgramVariant* variants[kProgramKindCount] = {};
    SelectVariants(shader, variants, state);
    if (outVariants)
        for (int32_t kind = 0; kind < kProgramKindCount; ++kind)
            outVariants[kind] = variants[kind];
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return nullptr;
    SetDevicePrograms(*device, variants, material, state.sheet);

    StateEntry fresh{key, nullptr, nullptr, nullptr, nullptr};
    const StateEntry* entry = nullptr;
    // States that depend on draw-time properties are built into the local entry. Otherwise the
    // entry for key is used, or the first in the list when key has none; with an empty list
    // ApplyDeviceStates is not called.
    if (m_DrawTimeStates)
    {
        BuildDeviceStates(m_State, *device, material, state.sheet, fresh);
        entry = &fresh;
    }
    else
    {
        for (const StateEntry& candidate : m_StateEntries)
            if (candidate.key == key)
            {
                entry = &candidate;
                break;
            }
        if (!entry && !m_StateEntries.empty())
            entry = &m_StateEntries[0];
    }
    if (entry)
        ApplyDeviceStates(*device, *entry, state,
                          SaturatingFloatToInt(m_State.stencilReference.Resolve(material, state.sheet)));
    const ProgramVariant* vertex = variants[kProgramKindVertex];
    return vertex ? vertex->GetChannelMaskAddress() : nullptr;
}

const uint32_t* ShaderPass::Apply(int32_t key, const ParameterSheet* material, ShaderGlobalState& state,
                                  Shader* shader, int32_t, GrabCaptureStore* store, ProgramVariant** outVariants)
{
    if (GraphicsDevice* device = GetGraphicsDevice())
        device->BeforeShaderPass();
    if (m_Kind == kShaderPassNormal)
        return PrepareForDraw(key, material, state, shader, outVariants);
    // With a store the pass applies the captured grab; without one it grabs into the global state.
    // Either way no programs are selected, so outVariants is set to null and no channel mask is
    // returned.
    if (m_Kind == kShaderPassGrab)
    {
        if (store)
            ApplyCapturedGrab(state, *store);
        else
            GrabToGlobal(state);
    }
    // Six pointers, whatever their size.
    if (outVariants)
        for (int32_t kind = 0; kind < kProgramKindCount; ++kind)
            outVariants[kind] = nullptr;
    return nullptr;
}

// Hashes the pass address, the keyword words and then the parameter values of each variant Lookup
// finds, so another keyword request gives another input even when the same variants are chosen.
// Zero is returned when the buffer cannot be allocated.
uint32_t ShaderPass::ComputeTaggedPassHash(const KeywordSet& keywords, const ParameterSheet* material,
                                           const ShaderGlobalState& state, Shader*) const
{
    DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
    // The identity is the pass's address; the hash never leaves the process.
    const ShaderPass* self = this;
    if (!bytes.ResizeUninitialized(uint32_t(sizeof(self) + sizeof(keywords.words))))
        return 0;
    std::memcpy(bytes.data(), &self, sizeof(self));
    std::memcpy(bytes.data() + sizeof(self), keywords.words, sizeof(keywords.words));
    for (ProgramVariantSet* set : m_Sets)
    {
        if (!set)
            continue;
        int32_t status = kVariantStatusOk;
        if (const ProgramVariant* variant = set->Lookup(keywords, nullptr, status))
            variant->GetParameters().PrepareValuesWithBindings(material, state.sheet, bytes, nullptr, nullptr, nullptr);
    }
    return MurmurHash2(bytes.data(), bytes.size(), kPassHashSeed);
}

// Leaves the caller's reference alone and takes its own. An empty set is refused and marks the
// pass unsupported.
void ShaderPass::AttachVariantSet(int32_t kind, ProgramVariantSet* set, const Shader*)
{
    if (!set || kind < 0 || kind >= kProgramKindCount)
        return;
    if (!set->HasVariants())
    {
        m_Unsupported = 1;
        return;
    }
    CollectExcluded(*set);
    // Comes before the release below, so that attaching the set already in the slot cannot drop
    // its last reference in between.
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

// True only while an attached set still holds a variant from the exclusion list. The list keeps
// its entries after a removal, but this turns false once the sets have dropped them, which lets
// SelectVariants end its loop.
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
    // Works on a copy so that the lock is free while the sets change. A set that ends up empty
    // marks the pass unsupported, which SelectVariants takes as a reason to give up.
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

// Fills out with one variant per program kind for the current keywords, null where a kind has no
// set. Failures exclude combinations and repeat the search, within a limit for the whole call;
// past it, or when a set runs empty, the default shader's programs are used.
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
                other->Exclude(request);
                other->Exclude(failed);
            }
            for (ProgramVariant*& variant : out)
                variant = nullptr;
            // Setting kind to -1 makes the loop's increment start over at 0. Failures 1 to 9 do
            // that; at the tenth, 10 < 10 is false, so the selection gives up and goes on to the
            // next kind. The outer loop does not reset the count.
            if (++failures < kMaxVariantFailures)
                kind = -1;
            else
                giveUp = true;
        }
        if (!anyFailure)
            break;

        bool removed = false;
        for (ProgramVariantSet* set : m_Sets)
            if (set)
                CollectExcluded(*set);
        if (HasExcludedVariants())
        {
            // With jobs running the combinations stay excluded but are not removed from the sets;
            // removed stays false, so the loop ends with the selection of the last attempt.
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
        // After a removal the loop selects again, because the pointers in out were taken before
        // the sets changed. anyFailure stays set, so a later round without new failures ends here
        // and not at the check above.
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
        // Without a vertex variant the selection is still accepted unless the fragment variant's
        // program is a linked one; that case goes on to the default shader.
        if (out[kProgramKindVertex])
            return;
        const ProgramVariant* fragment = out[kProgramKindFragment];
        const DeviceProgram* program = fragment ? fragment->GetDeviceProgram() : nullptr;
        if (!program || program->stage != kProgramStageLinked)
            return;
    }

    LoadDefaultShader();
    const ShaderPass* pass = GetDefaultShaderFirstPass();
    for (int32_t kind = 0; kind < kProgramKindCount; ++kind)
    {
        // Variant 0 of each default set is taken and compiled on the spot if needed. Without a
        // default pass or set the slot becomes null.
        ProgramVariantSet* set = pass ? pass->m_Sets[kind] : nullptr;
        ProgramVariant* variant = set ? set->GetVariant(0) : nullptr;
        if (variant)
            variant->EnsureCompiled();
        out[kind] = variant;
    }
    // giveUp and fallBack are set only after a failure, so the reset branch is reached just for a
    // linked fragment program without a vertex variant.
    if (anyFailure)
        QueueShaderForRefresh(shader);
    else
        QueueShaderForReset(shader);
}
