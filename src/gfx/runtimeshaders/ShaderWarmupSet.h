#pragma once

#include "core/containers/String.h"
#include "core/memory/BaseAllocator.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/shaders/InternedTextMap.h"
#include "gfx/shaders/KeywordSet.h"
#include "object/Asset.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class RuntimeShader;
class ScriptObject;
class ShaderPass;
struct DynamicVertexChunk;
class DynamicVertexBuffer;
struct ShaderGlobalState;

constexpr int32_t kShaderWarmupSetClassId = 200;
constexpr MemoryCategory kShaderWarmupCategory = kShaderDataCategory;

// One listed program variant: a pass mode (0 to 12) and the keywords it is
// drawn with.
struct ShaderWarmupVariant
{
    KeywordSet keywords;
    int32_t passMode = 0;

    // Pass mode first (signed), then the keyword words from the highest down
    // (unsigned); the first difference decides.
    static bool Less(const ShaderWarmupVariant& a, const ShaderWarmupVariant& b);
    bool operator==(const ShaderWarmupVariant& other) const
    {
        return passMode == other.passMode && keywords == other.keywords;
    }
};
static_assert(sizeof(ShaderWarmupVariant) == 36, "a listed variant is 32 keyword bytes and the pass mode");

// A variant as it is stored: the keywords as their text.
struct StoredWarmupVariant
{
    String keywords;
    int32_t passMode = 0;
};
using StoredWarmupVariants =
    std::vector<StoredWarmupVariant, StandardAllocator<StoredWarmupVariant, MemoryCategory::Temporary>>;

// The variants of one listed shader: sorted by ShaderWarmupVariant::Less, no two equal.
using ShaderWarmupVariantArray =
    std::vector<ShaderWarmupVariant, StandardAllocator<ShaderWarmupVariant, kShaderWarmupCategory>>;

// A list of shader variants to compile ahead of their first draw. Warming the
// set up draws a degenerate triangle through every listed pass with its
// keywords, which makes the device build and bind the programs.
class ShaderWarmupSet : public Asset
{
    GANNET_CLASS(ShaderWarmupSet, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    using VariantMap = std::map<InstanceId, ShaderWarmupVariantArray, std::less<InstanceId>,
                                StandardAllocator<std::pair<const InstanceId, ShaderWarmupVariantArray>,
                                                  kShaderWarmupCategory>>;
    // What runs for every listed pass that can be drawn.
    using Visitor = void (*)(Shader& shader, int32_t subShaderIndex, ShaderPass& pass,
                             const ShaderWarmupVariant& variant, DynamicVertexBuffer& buffer,
                             const DynamicVertexChunk& chunk, ShaderGlobalState& state);

    ShaderWarmupSet(MemoryCategory category, int32_t creationMode);

    // False for a null shader or a pass mode outside 0 to 12; true when the
    // variant was not listed and now is.
    bool Add(const Shader* shader, int32_t passMode, const KeywordSet& keywords);
    // Same checks; true when the variant was listed and is no longer. The
    // shader's entry stays, however few variants it keeps.
    bool Remove(const Shader* shader, int32_t passMode, const KeywordSet& keywords);
    bool Contains(const Shader* shader, int32_t passMode, const KeywordSet& keywords) const;
    int32_t GetVariantCount() const;
    int32_t GetShaderCount() const { return int32_t(m_Variants.size()); }
    void Clear();
    bool IsWarmedUp() const { return m_WarmedUp; }

    // Draws every listed variant once; nothing again until the set changes.
    void WarmUp();
    // Runs the visitor for every listed variant whose shader is there with a
    // run-time shader and a normal pass of the variant's mode, in key order.
    void ForEachVariant(Visitor visitor, DynamicVertexBuffer& buffer, const DynamicVertexChunk& chunk);

    const VariantMap& GetVariants() const { return m_Variants; }

    template <class Pass> void Transfer(Pass& pass);

    static void Register();

private:
    // Sorts and de-duplicates what a reader gives, then lists it under the key
    // unless the key is there already (the first one wins).
    void InsertStored(InstanceId key, const StoredWarmupVariants& stored);
    // Puts the entries under their remapped keys; entries that meet merge.
    void Rekey(const std::vector<InstanceId, StandardAllocator<InstanceId, MemoryCategory::Temporary>>& keys);

    VariantMap m_Variants;
    bool m_WarmedUp = false;
};

// The first pass of the mode (of any kind) over the sub-shaders within the
// global maximum level of detail, with its sub-shader's index; null and -1
// when none (and for a mode outside 0 to 12).
ShaderPass* FindPassOfType(const RuntimeShader& runtime, int32_t passMode, int32_t* subShaderIndex);

// Draws every program variant of every loaded shader once (a set shared by
// passes once) and logs the counts and the time it took.
void WarmUpAllShaders();

// The keywords of a managed array of strings: each trimmed of spaces and tabs,
// empty ones skipped, unknown names registered.
KeywordSet KeywordSetFromScriptStrings(ScriptObject* strings);


// ---- stored form ------------------------------------------------------------------------------------

inline constexpr const char* kShaderWarmupVariantType = "ShaderWarmupVariant";
inline constexpr const char* kShaderWarmupEntryType = "ShaderWarmupEntry";

struct StoredWarmupEntry
{
    StoredWarmupVariants variants;
};
using StoredWarmupPairs = std::vector<std::pair<InstanceId, StoredWarmupEntry>,
                                      StandardAllocator<std::pair<InstanceId, StoredWarmupEntry>, MemoryCategory::Temporary>>;

template <class Pass> void TransferStoredWarmupEntry(Pass& pass, StoredWarmupEntry& entry)
{
    if (!pass.BeginComposite(kPairSecondFieldName, kShaderWarmupEntryType, &entry, 0))
        return;
    // At least a length word and the pass mode per variant.
    TransferArray(pass, entry.variants, "m_Variants", 8, 0,
                  [](Pass& p, StoredWarmupVariant& variant)
                  {
                      if (!p.BeginComposite(kArrayElementFieldName, kShaderWarmupVariantType, &variant, 0))
                          return;
                      TransferString(p, variant.keywords, "m_Keywords");
                      p.TransferScalar(variant.passMode, "m_PassMode", kSInt32TypeName, 0);
                      p.EndComposite();
                  });
    pass.EndComposite();
}

template <class Pass> void ShaderWarmupSet::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    constexpr bool kWrites = !PassTraits<Pass>::kReads && !PassTraits<Pass>::kDescribesLayout &&
                             !PassTraits<Pass>::kRemapsReferences;
    StoredWarmupPairs pairs;
    if constexpr (kWrites || PassTraits<Pass>::kRemapsReferences)
    {
        for (const auto& [key, variants] : m_Variants)
        {
            pairs.emplace_back(key, StoredWarmupEntry());
            if constexpr (kWrites)
                for (const ShaderWarmupVariant& variant : variants)
                {
                    StoredWarmupVariant& stored = pairs.back().second.variants.emplace_back();
                    variant.keywords.ToString(stored.keywords);
                    stored.passMode = variant.passMode;
                }
        }
    }
    bool read = false;
    // A shader reference and at least the variant count.
    TransferPairArray(
        pass, pairs, "m_Shaders", kStoredObjectRefBytes + 4,
        [&read](Pass& p, InstanceId& id)
        {
            read = true;
            TransferObjectRef(p, id, kPairFirstFieldName, kShaderReferenceType);
        },
        [](Pass& p, StoredWarmupEntry& entry) { TransferStoredWarmupEntry(p, entry); });
    if constexpr (PassTraits<Pass>::kReads)
    {
        if (read || !PassTraits<Pass>::kReadsByName)
        {
            m_Variants.clear();
            for (const auto& [key, entry] : pairs)
                InsertStored(key, entry.variants);
        }
    }
    else if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        std::vector<InstanceId, StandardAllocator<InstanceId, MemoryCategory::Temporary>> keys;
        for (const auto& pair : pairs)
            keys.push_back(pair.first);
        Rekey(keys);
    }
}
