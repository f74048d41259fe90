// The shader settings' operations that make materials and draw: they need the
// shader and material layers, which sit above the settings themselves.
#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "gfx/materials/Material.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/runtimeshaders/ShaderWarmupSet.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "scene/effects/ShaderSettings.h"

namespace
{

// Turns the instance ids held by shader settings into live objects and acts on them: one path
// keeps a caller's material slot on the resolved shader, the other warms up the listed variant
// sets. Both go through ResolveAs, which gives null for an id with no object or with one of
// another type, so such an id is skipped.
template <class T> T* ResolveAs(InstanceId id)
{
    SceneObject* object = ObjectRef::Get(id);
    if (!object || !object->GetTypeInfo()->IsDerivedFrom(T::GetClassTypeInfo()))
        return nullptr;
    return static_cast<T*>(object);
}

} // namespace

void BuiltinShaderEntry::PrepareMaterial(Material*& slot, int32_t minimumPasses) const
{
    Shader* resolved = ResolveAs<Shader>(shader);
    if (!resolved)
        return;
    const RuntimeShader* runtime = resolved->GetRuntimeShader();
    const SubShader* active = runtime ? runtime->GetActiveSubShader() : nullptr;
    // A missing runtime shader or active sub-shader counts as too few passes, and the slot then
    // keeps what it held.
    if (!active || int32_t(active->passes.size()) < minimumPasses)
    {
        LogMessage(FormatString("The built-in shader %s needs at least %d passes in its active sub-shader.",
                                resolved->GetName(), minimumPasses)
                       .c_str(),
                   0, "", kBuiltinShaderPassCountLine, 1, resolved, resolved->GetInstanceId());
        return;
    }
    // An existing material is pointed at the new shader rather than replaced, so pointers to it
    // stay good.
    if (!slot)
        slot = CreateMaterialForShader(resolved, kBuiltinJobMaterialVisibility);
    else if (slot->GetShader() != resolved)
        slot->SetShaderReference(resolved);
}

void ShaderSettings::PrebuildVariantSets() const
{
    for (InstanceId id : prebuiltVariantSets)
    {
        if (id == 0)
            continue;
        if (ShaderWarmupSet* set = ResolveAs<ShaderWarmupSet>(id))
            set->WarmUp();
    }
}
