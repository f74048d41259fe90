#include "gfx/renderers/base/RendererAnimationBindings.h"

#include "app/AnimationFloatBindingTable.h"
#include "app/ModuleInterfaces.h"
#include "core/memory/Allocation.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/renderers/base/Renderer.h"

#include <new>

namespace
{

constexpr MemoryCategory kBindingCategory = MemoryCategory(25);

class MaterialReferenceBinding : public AnimationBindingHandler
{
public:
    int32_t BindProperty(uint32_t&) override { return kMaterialReferenceValueType; }
    int32_t GetReferenceValue(SceneObject* target, uint32_t slot) override
    {
        Renderer* renderer = static_cast<Renderer*>(target);
        return int32_t(slot) < renderer->GetMaterialCount() ? renderer->GetMaterialRef(int32_t(slot)) : 0;
    }
    void SetReferenceValue(SceneObject* target, uint32_t slot, int32_t id) override
    {
        Renderer* renderer = static_cast<Renderer*>(target);
        if (slot < uint32_t(renderer->GetMaterialCount()))
            renderer->SetMaterialNoNotify(id, int32_t(slot));
    }
};

class MaterialPropertyBinding : public AnimationBindingHandler
{
public:
    int32_t BindProperty(uint32_t& bindingWord) override
    {
        ShaderPropertyName name;
        name.SetFromHash(bindingWord & 0x0FFFFFFFu);
        bindingWord = (bindingWord & 0xF0000000u) | (uint32_t(name.index) & 0x0FFFFFFFu);
        return kMaterialPropertyValueType;
    }
};

float GetReceiveShadows(void* object)
{
    return static_cast<Renderer*>(object)->GetReceiveShadows() ? 1.0f : 0.0f;
}

void SetReceiveShadows(void* object, float value)
{
    static_cast<Renderer*>(object)->SetReceiveShadows(value > kReceiveShadowsThreshold ||
                                                      value < -kReceiveShadowsThreshold);
}

class RendererFloatBinding : public AnimationBindingHandler
{
public:
    RendererFloatBinding()
    {
        m_Table.Add(kReceiveShadowsBindingPath, kRendererFloatValueType, &GetReceiveShadows,
                    &SetReceiveShadows);
    }
    int32_t BindProperty(uint32_t& bindingWord) override
    {
        const AnimationFloatBindingTable::Binding* binding = Find(bindingWord);
        return binding ? binding->valueType : 0;
    }
    float GetFloatValue(SceneObject* target, uint32_t bindingWord) override
    {
        const AnimationFloatBindingTable::Binding* binding = Find(bindingWord);
        return binding ? binding->getter(static_cast<Renderer*>(target)) : 0.0f;
    }
    void SetFloatValue(SceneObject* target, uint32_t bindingWord, float value) override
    {
        if (const AnimationFloatBindingTable::Binding* binding = Find(bindingWord))
            binding->setter(static_cast<Renderer*>(target), value);
    }

private:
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
    AnimationBindingHandler* handler;
};
BindingSlot s_Bindings[3] = {{kMaterialReferenceBindingKind, nullptr},
                             {kMaterialPropertyBindingKind, nullptr},
                             {kRendererFloatBindingKind, nullptr}};

template <class T> AnimationBindingHandler* NewHandler()
{
    void* memory = AllocateTagged(sizeof(T), kBindingCategory, alignof(T), __FILE__, __LINE__);
    return memory ? new (memory) T() : nullptr;
}

} // namespace

void RegisterRendererAnimationBindings()
{
    AnimationModuleInterface* module = GetAnimationModule();
    if (!module || s_Bindings[0].handler)
        return;
    s_Bindings[0].handler = NewHandler<MaterialReferenceBinding>();
    s_Bindings[1].handler = NewHandler<MaterialPropertyBinding>();
    s_Bindings[2].handler = NewHandler<RendererFloatBinding>();
    for (BindingSlot& slot : s_Bindings)
    {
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
        if (module)
            module->UnregisterBinding(kRendererClassId, slot.kind);
        slot.handler->~AnimationBindingHandler();
        FreeTagged(slot.handler, kBindingCategory);
        slot.handler = nullptr;
    }
}

AnimationBindingHandler* GetRendererAnimationBinding(int32_t kind)
{
    for (BindingSlot& slot : s_Bindings)
    {
        if (slot.kind == kind)
            return slot.handler;
    }
    return nullptr;
}
