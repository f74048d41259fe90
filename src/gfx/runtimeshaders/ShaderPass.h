#pragma once

#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "core/threads/SpinReadWriteLock.h"
#include "gfx/runtimeshaders/PassRenderState.h"
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "gfx/shaders/KeywordSet.h"
#include "gfx/shaders/ShaderPropertyIdSet.h"
#include "gfx/shaders/ShaderTagMap.h"

#include <cstdint>

class GrabCaptureStore;
class ParameterSheet;
class ProgramVariantSet;
class Shader;
struct ShaderGlobalState;
struct StoredRenderState;

// What a pass is: drawn with its programs and state, a placeholder for a pass
// borrowed from another shader that never resolved, or a copy of the screen.
enum ShaderPassKind : int32_t
{
    kShaderPassNormal = 0,
    kShaderPassUsePass = 1,
    kShaderPassGrab = 2,
};

// Passes live in this category; their builder allocates them with NewTagged.
constexpr MemoryCategory kShaderPassCategory = MemoryCategory(20);

// One pass of a run-time shader: per program kind the set of its variants, and
// the keyword sets that proved unusable in any kind of the pass. Passes are
// shared between sub-shaders (borrowed passes, fall-back copies) and counted;
// counting is main-thread only.
class ShaderPass
{
public:
    explicit ShaderPass(int32_t kind = kShaderPassNormal);
    ~ShaderPass();
    ShaderPass(const ShaderPass&) = delete;
    ShaderPass& operator=(const ShaderPass&) = delete;

    void AddReference() { ++m_ReferenceCount; }
    // The last release destroys the pass and frees it (it must have come from
    // NewTagged in kShaderPassCategory).
    void Release();
    int32_t GetReferenceCount() const { return m_ReferenceCount; }

    // The run-time render state from the stored one; property ids the state
    // reads enter the set. Ends with the state entry of key 0.
    void SetRenderState(const StoredRenderState& stored, ShaderPropertyIdSet& ids);
    // The mode index and mode flags from the tags.
    void RefreshMode();
    // Whether the current device can run the pass; the shader name goes into
    // the lines logged for a normal pass missing a program kind.
    bool IsSupported(const char* shaderName) const;
    // Whether the device can blend as the pass's first state entry asks.
    bool CheckBlendSupport() const;
    // True when any variant set reads keywords 5 to 7.
    bool UsesKeywords5To7() const;
    // Collects the property ids the render state depends on (see the state
    // dependencies); defaults are the shader's default property values and
    // shaderIds the shader-wide id list the ids are also appended to.
    void CollectStateDependencies(const ParameterSheet& defaults, DynamicArray<int32_t>& shaderIds);

    // Appends the device states of a key built from the sheets; false (nothing
    // added) when the key has an entry.
    bool AddStateEntry(int32_t key, const ParameterSheet* material, const ParameterSheet& global);
    // Everything a draw with the pass needs: the variants (copied to out when
    // given), the programs and the device states of the key. Answers the
    // vertex variant's channel mask, null without one.
    const uint32_t* PrepareForDraw(int32_t key, const ParameterSheet* material, ShaderGlobalState& state,
                                   Shader* shader, ProgramVariant** outVariants);
    // The one entry through which everything draws with a pass: a normal pass
    // prepares the draw, a grab pass copies the screen; every other kind
    // answers null with the output block (six variants) cleared.
    const uint32_t* Apply(int32_t key, const ParameterSheet* material, ShaderGlobalState& state, Shader* shader,
                          int32_t subPass, GrabCaptureStore* store, ProgramVariant** outVariants);
    // A grab pass without a capture store: the screen region into the frame's
    // grab texture, which the global sheet then holds.
    void GrabToGlobal(ShaderGlobalState& state);
    // A grab pass whose texture a batch captured: copies the screen when the
    // texture does not hold this frame's copy yet, then binds it globally.
    void ApplyCapturedGrab(ShaderGlobalState& state, GrabCaptureStore& store);
    // The texture property a grab pass fills: its own, or the default one
    // when it is unnamed (then unnamed is set).
    int32_t GetGrabPropertyId(bool& unnamed) const;
    // A hash of the pass, the keywords and the values its chosen variants read.
    uint32_t ComputeTaggedPassHash(const KeywordSet& keywords, const ParameterSheet* material,
                                   const ShaderGlobalState& state, Shader* shader) const;

    const PassRenderState& GetRenderState() const { return m_State; }
    const DynamicArray<StateEntry>& GetStateEntries() const { return m_StateEntries; }
    const DynamicArray<int32_t>& GetStateDependencies() const { return m_StateDependencies; }
    // Set when the state reads properties that materials do not hold, so its
    // device states are made for every draw.
    bool HasDrawTimeStates() const { return m_DrawTimeStates != 0; }

    int32_t GetKind() const { return m_Kind; }
    const String& GetName() const { return m_Name; }
    void SetName(const String& name) { m_Name = name; }
    ShaderTagMap& GetTags() { return m_Tags; }
    const ShaderTagMap& GetTags() const { return m_Tags; }
    int32_t GetModeIndex() const { return m_ModeIndex; }
    uint32_t GetModeFlags() const { return m_ModeFlags; }
    // -1: an unnamed grab, which uses the default grab texture property.
    int32_t GetGrabTextureId() const { return m_GrabTextureId; }
    void SetGrabTextureId(int32_t id) { m_GrabTextureId = id; }
    ShaderPropertyIdSet& GetPropertyIds() { return m_PropertyIds; }
    uint8_t GetExtraFlag() const { return m_ExtraFlag; }
    void SetExtraFlag(uint8_t flag) { m_ExtraFlag = flag; }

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
    // Drops the variant sets, the excluded list and the state entries.
    void ReleaseRenderState();
    // The programs of the six variants to the device, flattened when it asks.
    void SetDevicePrograms(GraphicsDevice& device, ProgramVariant* const* variants, const ParameterSheet* material,
                           const ParameterSheet& global) const;

    DynamicArray<StateEntry> m_StateEntries{MemoryCategory(68)};
    PassRenderState m_State;
    ProgramVariantSet* m_Sets[kProgramKindCount] = {};
    uint8_t m_Unsupported = 0;
    DynamicArray<int32_t> m_StateDependencies{MemoryCategory(68)};
    uint8_t m_DrawTimeStates = 0;
    DynamicArray<KeywordSet> m_Excluded{MemoryCategory(68)};
    mutable SpinReadWriteLock m_ExcludedLock;
    int32_t m_ModeIndex = 0;

    String m_Name;
    int32_t m_Kind = kShaderPassNormal;
    int32_t m_ReferenceCount = 1;
    uint32_t m_ModeFlags = 0;
    ShaderTagMap m_Tags;
    int32_t m_GrabTextureId = -1;
    ShaderPropertyIdSet m_PropertyIds{MemoryCategory(20)};
    uint8_t m_ExtraFlag = 0;
};
