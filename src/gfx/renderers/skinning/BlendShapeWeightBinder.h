#pragma once

#include "app/ModuleInterfaces.h"
#include "core/containers/String.h"

#include <cstdint>

class SkinnedRenderer;

// The animation binding kind of blend-shape weights and its memory category.
constexpr int32_t kBlendShapeWeightBindingKind = 20;
constexpr MemoryCategory kBlendShapeBinderCategory = MemoryCategory(25);
// The two property-name prefixes: before a channel name, and before a decimal
// channel index closed by "]".
inline constexpr const char* kBlendShapeNamePrefix = "blendShape.";
inline constexpr const char* kBlendShapeIndexPathPrefix = "m_BlendShapeWeights.Array.data[";

// One bound blend-shape weight: the channel, the name hash and the renderer.
struct BlendShapeBinding
{
    int32_t channel = -1;
    uint32_t nameHash = 0;
    SkinnedRenderer* renderer = nullptr;
};

// How animation clips reach a skinned renderer's blend-shape weights by name.
// One instance exists while the skinned renderer class is initialised.
class BlendShapeWeightBinder : public AnimatedPropertyHook
{
public:
    static void Register();
    static void Unregister();
    static BlendShapeWeightBinder* Get();

    // False with the flag set or a name without the name prefix; else the
    // binding's hash is the CRC-32 of the rest of the name.
    static bool ParseName(const char* name, bool flag, BlendShapeBinding& binding);
    // The channel of the renderer's mesh with the binding's hash: 100002 and
    // the channel written, or -1 (channel unchanged).
    static int32_t Bind(SceneObject* target, BlendShapeBinding& binding, int32_t& channel);
    static float GetValue(const BlendShapeBinding& binding);
    static void SetValue(const BlendShapeBinding& binding, float value);
    static void GetChannelPropertyName(SceneObject* object, String& out, int32_t channel);
    static void PathToPropertyName(String& out, SceneObject* object, const char* path);
    static void IndexToPath(String& out, int32_t channel);

    // The module's view: recognising a name puts the channel name's hash into
    // the key's attribute; a bound record's key is the channel.
    float ReadValue(const AnimatedPropertyBinding& binding) override;
    void WriteValue(const AnimatedPropertyBinding& binding, float value) override;
    bool MatchesPropertyName(const char* attribute, bool objectReference, void* key) override;
    int32_t Bind(SceneObject* target, void* key, AnimatedPropertyBinding* binding) override;
};
