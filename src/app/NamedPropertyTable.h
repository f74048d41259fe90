#pragma once

#include <cstdint>

class SceneObject;

// What the animation system fills when it binds a curve to a named property.
struct PropertyBinding
{
    int32_t index = -1;
    uint32_t nameKey = 0;
    SceneObject* target = nullptr;
    // A binding that must not be resolved through the table.
    uint8_t noResolve = 0;
};

// Up to 16 named float properties of one class, exposed to the animation
// system: each name is kept as the CRC-32 of its text, beside a getter, a
// setter and the identifier handed back to the binder.
class NamedPropertyTable
{
public:
    using Getter = float (*)(SceneObject& target);
    using Setter = void (*)(SceneObject& target, float value);
    static constexpr uint32_t kCapacity = 16;

    // False, and nothing stored, when all entries are taken.
    bool Add(const char* name, int32_t value, Getter getter, Setter setter);
    // True when the name was added: the binding takes its key. Refused when
    // the flag is set.
    bool Bind(const char* name, bool flag, PropertyBinding& binding) const;
    // The binding's entry: its value, with the index written out; -1 (index
    // untouched) for an unknown key or a binding that must not be resolved.
    int32_t Find(const PropertyBinding& binding, int32_t& index) const;
    float GetValue(const PropertyBinding& binding) const;
    void SetValue(const PropertyBinding& binding, float value) const;
    uint32_t GetCount() const { return m_Count; }

private:
    uint32_t m_NameKeys[kCapacity] = {};
    Getter m_Getters[kCapacity] = {};
    Setter m_Setters[kCapacity] = {};
    int32_t m_Values[kCapacity] = {};
    uint32_t m_Count = 0;
};
