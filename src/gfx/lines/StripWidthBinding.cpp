/*
 * Lets animation curves read and write the width multiplier of a strip style on two renderer
 * classes. MatchesPropertyName stores the name's hash and the curve kind, and Bind later turns
 * them into the record's key, so matching has to come first. ReadValue and WriteValue both reach
 * the style through StyleOf, which returns the shared style for reading and a private one for
 * writing.
 */
#include "gfx/lines/StripWidthBinding.h"

#include "core/hash/Crc32.h"
#include "gfx/lines/PolylineRenderer.h"
#include "gfx/lines/StreakRenderer.h"

#include <new>

bool StripWidthBinding::ResolveProperty(const char* name)
{
    m_Hash = CRC32OfString(name ? name : "");
    return true;
}

bool StripWidthBinding::MatchesPropertyName(const char* attribute, bool objectReference, void*)
{
    SetAttributeFlag(objectReference);
    return ResolveProperty(attribute);
}

int32_t StripWidthBinding::Bind(SceneObject*, void*, AnimatedPropertyBinding* binding)
{
    binding->key = m_AttributeFlag ? 0xFFFFFFFFu : m_Hash;
    return kAnimatedFloatValue;
}

StripSettings* StripWidthBinding::StyleOf(SceneObject* target, bool forWriting) const
{
    if (!target)
        return nullptr;
    // The class id alone picks the cast, so the target must be of the class this binding was made
    // for; an id other than the polyline's is treated as a streak.
    if (m_ClassId == kPolylineRendererClassId)
    {
        auto* polyline = static_cast<PolylineRenderer*>(target);
        return forWriting ? &polyline->UnshareStyle() : polyline->GetSharedStyle();
    }
    auto* streak = static_cast<StreakRenderer*>(target);
    return forWriting ? &streak->UnshareSettings() : streak->GetSharedSettings();
}

float StripWidthBinding::ReadValue(const AnimatedPropertyBinding& binding)
{
    const StripSettings* style = StyleOf(binding.target, false);
    return style ? style->widthMultiplier : 0.0f;
}

void StripWidthBinding::WriteValue(const AnimatedPropertyBinding& binding, float value)
{
    if (StripSettings* style = StyleOf(binding.target, true))
        style->widthMultiplier = value;
}

StripWidthBinding* StripWidthBinding::Install(int32_t classId, int32_t kind)
{
    AnimationModuleInterface* module = GetAnimationModule();
    if (!module)
        return nullptr;
    void* memory = AllocateTagged(uint32_t(sizeof(StripWidthBinding)), kStripWidthBindingCategory,
                                  alignof(StripWidthBinding), __FILE__, __LINE__);
    if (!memory)
        return nullptr;
    auto* binding = new (memory) StripWidthBinding(classId);
    module->RegisterBinding(classId, kind, binding);
    return binding;
}

void StripWidthBinding::Uninstall(StripWidthBinding* binding, int32_t kind)
{
    if (!binding)
        return;
    // Unregistered before it is destroyed, so that the module does not keep a pointer to freed
    // memory.
    if (AnimationModuleInterface* module = GetAnimationModule())
        module->UnregisterBinding(binding->m_ClassId, kind);
    binding->~StripWidthBinding();
    FreeTagged(binding, kStripWidthBindingCategory);
}
