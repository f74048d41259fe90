// Resolving a clip curve's attribute text, as stored clips and scripts name
// it, on a transform, an entity and a renderer's materials: one byte picks the
// class, the rest is the attribute. A resolved material attribute packs a
// material kind, a 24-bit property id and a component of 0 to 3; a resolved
// field lies inside its object.
#include "FuzzSupport.h"

#include "animation/player/ClipCurveBinding.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "object/Entity.h"
#include "object/types/TypeRegistry.h"
#include "scene/transform/Transform.h"

namespace
{
Entity* g_Entity = nullptr;
Transform* g_Transform = nullptr;

bool Inside(uintptr_t address, const SceneObject& object)
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(&object);
    return address >= start && address < start + object.GetTypeInfo()->instanceSize;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterComponentClass();
        RegisterEntityClass();
        RegisterTransformClass();
        GetTypeRegistry()->BuildIdTables();
        InitShaderPropertyNames();
        g_Entity = static_cast<Entity*>(CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        g_Transform =
            static_cast<Transform*>(CreateObjectOfType(Transform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        g_Entity->AddComponent(g_Transform);
        return true;
    }();
    FUZZ_CHECK(ready);
    FuzzInput input(data, size);
    const uint8_t selector = input.Byte();
    const std::string attribute = input.Rest();
    const int32_t classIds[] = {kCurveTransformClassId, kCurveEntityClassId, kCurveMaterialClassId};
    const int32_t classId = classIds[selector % 3];
    SceneObject& object = classId == kCurveEntityClassId ? static_cast<SceneObject&>(*g_Entity) : *g_Transform;
    FUZZ_CHECK(HashCurveBindingKey(attribute.c_str(), attribute.c_str()) >= 2);

    uintptr_t address = 0;
    int32_t kind = 0;
    if (!ResolveCurveAttribute(GetAttributeLayoutCache(), classId, object, attribute.c_str(), address, kind))
        return 0;
    if (classId == kCurveMaterialClassId)
    {
        const int32_t base = KindOfPacked(kind);
        FUZZ_CHECK(base >= kBoundMaterialFloat && base <= kBoundMaterialScaleOffset);
        FUZZ_CHECK(ComponentOfPacked(kind) <= 3);
        FUZZ_CHECK(attribute.find(ShaderPropertyName::GetName(PropertyIdOfPacked(kind))) != std::string::npos);
        FUZZ_CHECK(address <= 0xFFFFFFFFu);
    }
    else if (kind == kBoundFloatField || kind == kBoundBooleanField)
        FUZZ_CHECK(Inside(address, object));
    else
        FUZZ_CHECK(kind >= kBoundTransformPosition && kind <= kBoundEntityActiveState && address ==
                   reinterpret_cast<uintptr_t>(&object));
    return 0;
}
