/*
 * Lets the animation module drive the blend shape weights of skinned renderers by name. A property
 * name is hashed first, binding resolves that hash to a channel index in the renderer's current
 * mesh, and reads and writes then use the index without another search by name. Further functions
 * convert between channel indices, index paths and property names. One shared binder serves the
 * module from Register to Unregister.
 */
#include "gfx/renderers/skinning/BlendShapeWeightBinder.h"

#include "app/AnimationBindingKey.h"
#include "core/hash/Crc32.h"
#include "core/memory/NewTagged.h"
#include "gfx/renderers/skinning/SkinnedRenderer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

BlendShapeWeightBinder* s_Binder = nullptr;

SkinnedRenderer* AsSkinnedRenderer(SceneObject* object)
{
    return object && object->IsDerivedFrom(SkinnedRenderer::GetClassTypeInfo()) ? static_cast<SkinnedRenderer*>(object)
                                                                                 : nullptr;
}

} // namespace

void BlendShapeWeightBinder::Register()
{
    AnimationModuleInterface* module = GetAnimationModule();
    // A second call changes nothing, and without an animation module no binder is made.
    if (!module || s_Binder)
        return;
    s_Binder = NewTagged<BlendShapeWeightBinder>(kBlendShapeBinderCategory);
    module->RegisterBinding(kSkinnedRendererClassId, kBlendShapeWeightBindingKind, s_Binder);
}

void BlendShapeWeightBinder::Unregister()
{
    if (!s_Binder)
        return;
    // The module was handed the binder's pointer in Register, so the binding is removed before the
    // object is deleted.
    if (AnimationModuleInterface* module = GetAnimationModule())
        module->UnregisterBinding(kSkinnedRendererClassId, kBlendShapeWeightBindingKind);
    DeleteTagged(s_Binder, kBlendShapeBinderCategory);
    s_Binder = nullptr;
}

BlendShapeWeightBinder* BlendShapeWeightBinder::Get()
{
    return s_Binder;
}

bool BlendShapeWeightBinder::ParseName(const char* name, bool flag, BlendShapeBinding& binding)
{
    const size_t prefix = std::strlen(kBlendShapeNamePrefix);
    if (flag || !name || std::strncmp(name, kBlendShapeNamePrefix, prefix) != 0)
        return false;
    binding.nameHash = CRC32OfString(name + prefix);
    return true;
}

// Returns kAnimatedFloatValue on success. On -1, for a wrong target, a missing mesh or an unknown
// name, neither the binding nor channel is changed.
int32_t BlendShapeWeightBinder::Bind(SceneObject* target, BlendShapeBinding& binding, int32_t& channel)
{
    SkinnedRenderer* renderer = AsSkinnedRenderer(target);
    Mesh* mesh = renderer ? renderer->GetMesh() : nullptr;
    if (!mesh)
        return -1;
    const int32_t found = mesh->GetBlendShapeData().FindChannelByNameHash(binding.nameHash);
    if (found < 0)
        return -1;
    channel = found;
    binding.channel = found;
    binding.renderer = renderer;
    return kAnimatedFloatValue;
}

float BlendShapeWeightBinder::GetValue(const BlendShapeBinding& binding)
{
    return binding.renderer ? binding.renderer->GetBlendShapeWeight(binding.channel) : 0.0f;
}

void BlendShapeWeightBinder::SetValue(const BlendShapeBinding& binding, float value)
{
    if (binding.renderer)
        binding.renderer->SetBlendShapeWeight(binding.channel, value);
}

void BlendShapeWeightBinder::GetChannelPropertyName(SceneObject* object, String& out, int32_t channel)
{
    // Cleared first, so each failure leaves an empty string.
    out.clear();
    SkinnedRenderer* renderer = AsSkinnedRenderer(object);
    Mesh* mesh = renderer ? renderer->GetMesh() : nullptr;
    if (!mesh || channel < 0 || uint32_t(channel) >= mesh->GetBlendShapeData().GetChannelCount())
        return;
    out = kBlendShapeNamePrefix;
    out += mesh->GetBlendShapeData().GetChannelName(channel);
}

void BlendShapeWeightBinder::PathToPropertyName(String& out, SceneObject* object, const char* path)
{
    out.clear();
    const size_t prefix = std::strlen(kBlendShapeIndexPathPrefix);
    if (!path || std::strncmp(path, kBlendShapeIndexPathPrefix, prefix) != 0)
        return;
    const char* digits = path + prefix;
    // strtol would also take leading spaces and a sign, so the first character must be a digit;
    // parsing then stops at the closing bracket.
    if (*digits < '0' || *digits > '9')
        return;
    const long channel = std::strtol(digits, nullptr, 10);
    if (channel < 0 || channel > 0x7FFFFFFF)
        return;
    GetChannelPropertyName(object, out, int32_t(channel));
}

void BlendShapeWeightBinder::IndexToPath(String& out, int32_t channel)
{
    // Sixteen characters hold the longest value, -2147483648, with its terminator. Channel 3 gives
    // the prefix followed by 3], which PathToPropertyName reads back.
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%d", int(channel));
    out = kBlendShapeIndexPathPrefix;
    out += digits;
    out += "]";
}

bool BlendShapeWeightBinder::MatchesPropertyName(const char* attribute, bool objectReference, void* key)
{
    BlendShapeBinding binding;
    if (!ParseName(attribute, objectReference, binding))
        return false;
    // key must point to a BindingKey; the hash stored here is what Bind later looks up.
    static_cast<BindingKey*>(key)->attribute = binding.nameHash;
    return true;
}

int32_t BlendShapeWeightBinder::Bind(SceneObject* target, void* key, AnimatedPropertyBinding* bound)
{
    BlendShapeBinding binding;
    binding.nameHash = static_cast<const BindingKey*>(key)->attribute;
    int32_t channel = -1;
    const int32_t result = Bind(target, binding, channel);
    // Just the channel index is kept, not the renderer: ReadValue and WriteValue find that anew
    // from the binding's target on each call. The index belongs to the mesh held at binding time.
    if (result != -1)
        bound->key = uintptr_t(uint32_t(channel));
    return result;
}

float BlendShapeWeightBinder::ReadValue(const AnimatedPropertyBinding& binding)
{
    SkinnedRenderer* renderer = AsSkinnedRenderer(binding.target);
    // A target that is null or not a skinned renderer reads as 0, and WriteValue ignores it.
    return renderer ? renderer->GetBlendShapeWeight(int32_t(binding.key)) : 0.0f;
}

void BlendShapeWeightBinder::WriteValue(const AnimatedPropertyBinding& binding, float value)
{
    if (SkinnedRenderer* renderer = AsSkinnedRenderer(binding.target))
        renderer->SetBlendShapeWeight(int32_t(binding.key), value);
}
