#pragma once

#include <cstdint>

// Source line of the refused 17th binding.
constexpr int kAnimationBindingTableFullLine = 88;

// The float properties of a class that animation may drive, found by the CRC-32
// of their property path. A table holds at most 16.
class AnimationFloatBindingTable
{
public:
    using Getter = float (*)(void* object);
    using Setter = void (*)(void* object, float value);

    static constexpr int32_t kMaxBindings = 16;

    struct Binding
    {
        uint32_t pathHash;
        Getter getter;
        Setter setter;
        int32_t valueType;
    };

    // Appends {CRC-32 of the path, getter, setter, value type}; false (logged)
    // when the table is full or the path is null.
    bool Add(const char* propertyPath, int32_t valueType, Getter getter, Setter setter);

    int32_t GetCount() const { return m_Count; }
    const Binding& Get(int32_t index) const { return m_Bindings[index]; }

private:
    Binding m_Bindings[kMaxBindings] = {};
    int32_t m_Count = 0;
};
