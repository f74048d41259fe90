/*
 * Connects animation curves to a renderer's material slots, material properties and
 * receive-shadows flag. A handler first matches an attribute name, then Bind turns the descriptor
 * into the key that later reads and writes decode. Property values are read from the renderer's
 * property sheet and then from its materials, but written only to the sheet, so animating a
 * property leaves the materials as they are. The handlers live in one static table, which
 * registration fills and release empties.
 */
#include "gfx/renderers/base/RendererAnimationBindings.h"

#include "app/AnimationBindingKey.h"
#include "app/AnimationFloatBindingTable.h"
#include "app/ModuleInterfaces.h"
#include "core/hash/Crc32.h"
#include "core/memory/Allocation.h"
#include "gfx/materials/Material.h"
#include "gfx/renderers/base/Renderer.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace
{

// Handlers are allocated and freed under this one category, so NewHandler and the release function
// have to keep using the same value.
constexpr MemoryCategory kBindingCategory = MemoryCategory(25);
// The renderer's lightmap slot values that mean "no lightmap".
constexpr uint16_t kNoLightmapValue = 0xFFFF;
constexpr uint16_t kRealtimeOnlyLightmapValue = 0xFFFE;

// The lighting colour's name, made on first use, not while the program's statics start: names made then
// take the property ids in their libraries' load order.
const ShaderPropertyName& LightingColourName()
{
    static const ShaderPropertyName name(kLightingColourPropertyName);
    return name;
}

// The binding holds a plain SceneObject, so its class is tested before the cast. A null target or
// an object of another class gives null, which the callers turn into a zero result or a skipped
// write.
Renderer* RendererOf(const AnimatedPropertyBinding& binding)
{
    SceneObject* target = binding.target;
    return target && target->IsDerivedFrom(Renderer::GetClassTypeInfo()) ? static_cast<Renderer*>(target) : nullptr;
}

Material* MaterialInSlot(const Renderer& renderer, int32_t slot)
{
    // An unresolved reference and an object that is not a material both come back as null, and the
    // search below simply passes over such a slot.
    SceneObject* object = ObjectRef::Get(renderer.GetMaterialRef(slot));
    return object && object->IsDerivedFrom(Material::GetClassTypeInfo()) ? static_cast<Material*>(object) : nullptr;
}

// The first of the renderer's materials that has the property; null when none.
Material* MaterialWithProperty(const Renderer& renderer, int32_t id)
{
    for (int32_t slot = 0; slot < renderer.GetMaterialCount(); ++slot)
    {
        Material* material = MaterialInSlot(renderer, slot);
        if (material && material->HasProperty(id))
            return material;
    }
    return nullptr;
}

// A local holder is never recorded: without the name table nothing is interned.
void InternPropertyName(const char* name)
{
    if (!ShaderPropertyNamesExist())
        return;
    ShaderPropertyName interned;
    interned.SetFromName(name);
}

// Drops the component and kind bits: 0x60000011 is kind 1, component 2 and property 17. With the
// top four bits gone the result cannot be negative.
int32_t PropertyIdOfWord(uint32_t word)
{
    return int32_t(word & kMaterialPropertyIdMask);
}

// Animates which material a slot holds. The key is the slot index and the value an object id, so
// only the reference pair does work and the float pair is inert.
class MaterialReferenceBinding : public AnimatedPropertyHook
{
public:
    float ReadValue(const AnimatedPropertyBinding&) override { return 0.0f; }
    void WriteValue(const AnimatedPropertyBinding&, float) override {}
    int32_t ReadReference(const AnimatedPropertyBinding& binding) override
    {
        Renderer* renderer = RendererOf(binding);
        const uint32_t slot = uint32_t(binding.key);
        // The count is read on each access because it can change after binding. An index past the
        // end reads as 0, no reference.
        return renderer && slot < uint32_t(renderer->GetMaterialCount()) ? renderer->GetMaterialRef(int32_t(slot))
                                                                          : 0;
    }
    void WriteReference(const AnimatedPropertyBinding& binding, int32_t id) override
    {
        Renderer* renderer = RendererOf(binding);
        const uint32_t slot = uint32_t(binding.key);
        // A slot beyond the current count is ignored; animation does not grow the material list.
        if (renderer && slot < uint32_t(renderer->GetMaterialCount()))
            renderer->SetMaterialNoNotify(id, int32_t(slot));
    }
    bool MatchesPropertyName(const char* attribute, bool objectReference, void* descriptor) override
    {
        uint32_t slot = 0;
        if (!BindRendererMaterialSlot(attribute, objectReference, slot))
            return false;
        // The descriptor arrives untyped and must point at a BindingKey. Its attribute is
        // overwritten with the slot index, which Bind then copies into the key.
        static_cast<BindingKey*>(descriptor)->attribute = slot;
        return true;
    }
    int32_t Bind(SceneObject*, void* descriptor, AnimatedPropertyBinding* binding) override
    {
        binding->key = static_cast<const BindingKey*>(descriptor)->attribute;
        return kMaterialReferenceValueType;
    }
};

// The key takes two forms here: matching leaves a word with the name's hash, and Bind replaces the
// hash with a property id. Reads and writes expect the second form, so a descriptor's word must
// not be used as a key directly.
class MaterialPropertyBinding : public AnimatedPropertyHook
{
public:
    float ReadValue(const AnimatedPropertyBinding& binding) override { return GetRendererMaterialProperty(binding); }
    void WriteValue(const AnimatedPropertyBinding& binding, float value) override
    {
        SetRendererMaterialProperty(binding, value);
    }
    bool MatchesPropertyName(const char* attribute, bool objectReference, void* descriptor) override
    {
        uint32_t word = 0;
        if (!BindRendererMaterialProperty(attribute, objectReference, word))
            return false;
        static_cast<BindingKey*>(descriptor)->attribute = word;
        return true;
    }
    // The name's hash becomes the id of the interned name; component and kind stay.
    int32_t Bind(SceneObject*, void* descriptor, AnimatedPropertyBinding* binding) override
    {
        const uint32_t word = static_cast<const BindingKey*>(descriptor)->attribute;
        ShaderPropertyName name;
        name.SetFromHash(word & kMaterialPropertyIdMask);
        // Without an interned name for the hash there is no id to bind to, so binding fails and
        // the key stays untouched.
        if (name.index == ShaderPropertyName::kNone)
            return -1;
        // Only the low 28 bits are replaced: word 0x5ABCDEF0 bound to property id 17 becomes
        // 0x50000011, still kind 1 and component 1.
        binding->key = (word & ~kMaterialPropertyIdMask) | (uint32_t(name.index) & kMaterialPropertyIdMask);
        return kMaterialPropertyValueType;
    }
};

float GetReceiveShadows(void* object)
{
    return static_cast<Renderer*>(object)->GetReceiveShadows() ? 1.0f : 0.0f;
}

void SetReceiveShadows(void* object, float value)
{
    // Both comparisons are strict, so a value of exactly the threshold clears the flag, and so
    // does NaN. A curve at 0.5 or -0.5 sets it.
    static_cast<Renderer*>(object)->SetReceiveShadows(value > kReceiveShadowsThreshold ||
                                                      value < -kReceiveShadowsThreshold);
}

// Serves the renderer's own fields through a table of getters and setters found by name hash. A
// further float field needs only another Add in the constructor, since matching, binding and
// access all go through Find.
class RendererFloatBinding : public AnimatedPropertyHook
{
public:
    RendererFloatBinding()
    {
        m_Table.Add(kReceiveShadowsBindingPath, kRendererFloatValueType, &GetReceiveShadows,
                    &SetReceiveShadows);
    }
    // Unlike the material handlers, this one leaves the descriptor alone. Bind reads the hash from
    // it, so its attribute must already hold the CRC-32 of the name.
    bool MatchesPropertyName(const char* attribute, bool objectReference, void*) override
    {
        return !objectReference && attribute && Find(CRC32OfString(attribute));
    }
    int32_t Bind(SceneObject*, void* descriptor, AnimatedPropertyBinding* binding) override
    {
        const uint32_t hash = static_cast<const BindingKey*>(descriptor)->attribute;
        const AnimationFloatBindingTable::Binding* found = Find(hash);
        if (!found)
            return -1;
        binding->key = hash;
        return found->valueType;
    }
    float ReadValue(const AnimatedPropertyBinding& binding) override
    {
        const AnimationFloatBindingTable::Binding* found = Find(uint32_t(binding.key));
        Renderer* renderer = RendererOf(binding);
        // The getter takes a void pointer and casts it back to Renderer, so it must be given the
        // Renderer pointer and not the binding's SceneObject pointer.
        return found && renderer ? found->getter(renderer) : 0.0f;
    }
    void WriteValue(const AnimatedPropertyBinding& binding, float value) override
    {
        const AnimationFloatBindingTable::Binding* found = Find(uint32_t(binding.key));
        if (Renderer* renderer = RendererOf(binding); found && renderer)
            found->setter(renderer, value);
    }

private:
    // The returned pointer goes into the table itself. It stays valid because entries are added
    // only in the constructor.
    const AnimationFloatBindingTable::Binding* Find(uint32_t pathHash) const
    {
        for (int32_t i = 0; i < m_Table.GetCount(); ++i)
        {
            if (m_Table.Get(i).pathHash == pathHash)
                return &m_Table.Get(i);
        }
        return nullptr;
    }
    AnimationFloatBindingTable m_Table;
};

struct BindingSlot
{
    int32_t kind;
    AnimatedPropertyHook* handler;
};
// Registration fills these entries by index, so their order must match the order of the NewHandler
// calls there.
BindingSlot s_Bindings[3] = {{kMaterialReferenceBindingKind, nullptr},
                             {kMaterialPropertyBindingKind, nullptr},
                             {kRendererFloatBindingKind, nullptr}};

// Builds the handler in tagged memory, so it must be ended by an explicit destructor call and
// FreeTagged, not by delete. A failed allocation gives null.
template <class T> AnimatedPropertyHook* NewHandler()
{
    void* memory = AllocateTagged(sizeof(T), kBindingCategory, alignof(T), __FILE__, __LINE__);
    return memory ? new (memory) T() : nullptr;
}

} // namespace

// ---- names ----------------------------------------------------------------------------------------

int32_t ParseBracketIndex(const char* name, const char* prefix)
{
    if (!name || !prefix || std::strncmp(name, prefix, std::strlen(prefix)) != 0)
        return -1;
    const char* open = std::strchr(name, '[');
    if (!open || !std::strchr(name, ']'))
        return -1;
    // Conversion starts after the first bracket and stops at the first character that is not a
    // digit, so "m_Materials.Array.data[12]" gives 12.
    return int32_t(std::atoi(open + 1));
}

bool BindRendererMaterialSlot(const char* attribute, bool isReferenceCurve, uint32_t& outSlot)
{
    if (!isReferenceCurve)
        return false;
    const int32_t slot = ParseBracketIndex(attribute, kMaterialSlotPrefix);
    // Catches the -1 of a failed parse as well as a negative index written in the name, before the
    // cast to unsigned would make it a huge slot.
    if (slot < 0)
        return false;
    outSlot = uint32_t(slot);
    return true;
}

bool BindRendererMaterialProperty(const char* attribute, bool isReferenceCurve, uint32_t& outWord)
{
    const size_t prefixLength = std::strlen(kMaterialPropertyPrefix);
    if (isReferenceCurve || !attribute || std::strncmp(attribute, kMaterialPropertyPrefix, prefixLength) != 0)
        return false;
    const char* path = attribute + prefixLength;
    // The first dot ends the property name; what follows must be a single component letter.
    const char* dot = std::strchr(path, '.');
    if (!dot)
    {
        // The word carries only a hash, so the text has to be interned now for Bind to find the
        // name by that hash later.
        InternPropertyName(path);
        outWord = (kMaterialFloatKind << 30) | (HashShaderPropertyName(path) & kMaterialPropertyIdMask);
        return true;
    }
    // The first test keeps the second from reading past the terminator. Together they refuse
    // "_Color." and "_Color.rgb" but let "_Color.g" through.
    if (dot[1] == '\0' || dot[2] != '\0')
        return false;
    uint32_t kind, component;
    // Both letter sets map to components 0 to 3 and differ only in kind; the value functions below
    // treat either kind as a vector.
    switch (dot[1])
    {
    case 'r': kind = kMaterialColourChannelKind, component = 0; break;
    case 'g': kind = kMaterialColourChannelKind, component = 1; break;
    case 'b': kind = kMaterialColourChannelKind, component = 2; break;
    case 'a': kind = kMaterialColourChannelKind, component = 3; break;
    case 'x': kind = kMaterialVectorComponentKind, component = 0; break;
    case 'y': kind = kMaterialVectorComponentKind, component = 1; break;
    case 'z': kind = kMaterialVectorComponentKind, component = 2; break;
    case 'w': kind = kMaterialVectorComponentKind, component = 3; break;
    default: return false;
    }
    // The name table keeps its own copy of the text.
    const std::string property(path, size_t(dot - path));
    InternPropertyName(property.c_str());
    // For "material._Color.g" kind and component are both 1, so the word is 0x50000000 plus the
    // 28-bit hash of "_Color" without its suffix.
    outWord = (kind << 30) | (component << 28) | (HashShaderPropertyName(property.c_str()) & kMaterialPropertyIdMask);
    return true;
}

// ---- values ---------------------------------------------------------------------------------------

float GetRendererMaterialProperty(const AnimatedPropertyBinding& binding)
{
    Renderer* renderer = RendererOf(binding);
    if (!renderer)
        return 0.0f;
    const uint32_t word = uint32_t(binding.key);
    const uint32_t kind = MaterialPropertyWordKind(word);
    const int32_t component = MaterialPropertyWordComponent(word);
    const int32_t id = PropertyIdOfWord(word);
    // The name parser yields no kind 3. Refusing it here lets the code below take everything that
    // is not a float as a vector.
    if (kind == 3)
        return 0.0f;
    if (const ParameterSheet* sheet = renderer->GetPropertySheet())
    {
        // The sheet comes first so that a read returns the animated value and not the material's.
        // Colours and vectors share one sheet type.
        const int32_t position = sheet->FindPosition(kind == kMaterialFloatKind ? kPropertyFloat : kPropertyVector, id);
        if (position >= 0)
            return kind == kMaterialFloatKind ? sheet->GetFloat(position) : sheet->GetVector(position)[component];
    }
    // Only the first material with the property counts, even if later slots hold other values. The
    // component is a two-bit field, so the index stays within the vector.
    if (Material* material = MaterialWithProperty(*renderer, id))
        return kind == kMaterialFloatKind ? material->GetFloat(id) : material->GetVector(id)[component];
    return 0.0f;
}

void SetRendererMaterialProperty(const AnimatedPropertyBinding& binding, float value)
{
    Renderer* renderer = RendererOf(binding);
    if (!renderer)
        return;
    const uint32_t word = uint32_t(binding.key);
    const uint32_t kind = MaterialPropertyWordKind(word);
    const int32_t component = MaterialPropertyWordComponent(word);
    const ShaderPropertyName id(PropertyIdOfWord(word));
    if (kind == 3)
        return;
    // The write goes to the sheet whether or not any material has the property.
    ParameterSheet* sheet = renderer->GetUniquePropertySheet();
    if (!sheet)
        return;
    if (kind == kMaterialFloatKind)
        sheet->SetFloat(id, value);
    else
    {
        // A new entry starts from what the materials give, so that animating
        // one channel keeps the others.
        Vector4 start(0.0f, 0.0f, 0.0f, 0.0f);
        // With a material colour of (0.2, 0.4, 0.6, 1), a first write of 0.9 to g makes the entry
        // (0.2, 0.9, 0.6, 1). Once the entry exists the materials are not asked again.
        if (sheet->FindPosition(kPropertyVector, id.index) < 0)
        {
            if (Material* material = MaterialWithProperty(*renderer, id.index))
                start = material->GetVector(id.index);
        }
        sheet->SetVectorComponent(id, component, value, start);
    }
    // Done before the early returns below, so that no changed sheet keeps its old hash.
    sheet->UpdateHash();

    // The lighting reads the colour once all of r, g and b are written: b comes last.
    if (component != 2 || id.index != LightingColourName().index)
        return;
    // Float properties have already left, since their component bits are 0. Only a renderer whose
    // first slot names a lightmap passes its colour on.
    const uint16_t lightmap = renderer->GetRawLightmapSlot(0);
    if (lightmap == kNoLightmapValue || lightmap == kRealtimeOnlyLightmapValue)
        return;
    LightingModuleInterface* lighting = GetLightingModule();
    if (!lighting)
        return;
    // Read back from the sheet because the lighting takes the whole vector, while this call was
    // given just one component.
    const int32_t position = sheet->FindPosition(kPropertyVector, id.index);
    if (position >= 0)
        lighting->SetRendererEmission(renderer, sheet->GetVector(position));
}

// ---- registration ---------------------------------------------------------------------------------

void RegisterRendererAnimationBindings()
{
    AnimationModuleInterface* module = GetAnimationModule();
    // Without a module nothing is allocated, so a later call can still register. With the first
    // handler in place a repeated call does nothing; going on would overwrite the pointers and
    // leak the handlers.
    if (!module || s_Bindings[0].handler)
        return;
    s_Bindings[0].handler = NewHandler<MaterialReferenceBinding>();
    s_Bindings[1].handler = NewHandler<MaterialPropertyBinding>();
    s_Bindings[2].handler = NewHandler<RendererFloatBinding>();
    for (BindingSlot& slot : s_Bindings)
    {
        // A handler that could not be allocated leaves just its own kind unregistered.
        if (slot.handler)
            module->RegisterBinding(kRendererClassId, slot.kind, slot.handler);
    }
}

void ReleaseRendererAnimationBindings()
{
    AnimationModuleInterface* module = GetAnimationModule();
    for (BindingSlot& slot : s_Bindings)
    {
        if (!slot.handler)
            continue;
        // Unregistered before it is destroyed, so the module is not left with a pointer to freed
        // memory. If the module is already gone, the handler is still freed.
        if (module)
            module->UnregisterBinding(kRendererClassId, slot.kind);
        slot.handler->~AnimatedPropertyHook();
        FreeTagged(slot.handler, kBindingCategory);
        // Clearing the entry makes a second release harmless and lets registration run again.
        slot.handler = nullptr;
    }
}

AnimatedPropertyHook* GetRendererAnimationBinding(int32_t kind)
{
    for (BindingSlot& slot : s_Bindings)
    {
        if (slot.kind == kind)
            return slot.handler;
    }
    return nullptr;
}
