#pragma once

#include "app/ModuleInterfaces.h"
#include "core/memory/Allocation.h"

#include <cstdint>

class StripSettings;

// Memory category of the bindings.
constexpr MemoryCategory kStripWidthBindingCategory = MemoryCategory(25);

// The animation binding of a strip style's width multiplier. One class of it
// serves the polyline (class 120) and the streak, which keep their style in
// different members; the class id it was made for tells them apart.
class StripWidthBinding : public AnimatedPropertyHook
{
public:
    explicit StripWidthBinding(int32_t classId) : m_ClassId(classId) {}

    // Keeps the CRC-32 of the name and succeeds.
    bool ResolveProperty(const char* name);
    // Every name resolves: the hash is kept, and the attribute flag follows
    // the curve kind.
    bool MatchesPropertyName(const char* attribute, bool objectReference, void* key) override;
    // The float value type; the bound record's key is the kept hash, or -1
    // with the attribute flag.
    int32_t Bind(SceneObject* target, void* key, AnimatedPropertyBinding* binding) override;
    float ReadValue(const AnimatedPropertyBinding& binding) override;
    // Unshares the target's style, then writes the multiplier.
    void WriteValue(const AnimatedPropertyBinding& binding, float value) override;
    const char* GetPropertyName() const { return ""; }

    void SetAttributeFlag(bool on) { m_AttributeFlag = on; }
    uint32_t GetHash() const { return m_Hash; }
    int32_t GetClassId() const { return m_ClassId; }

    // A binding registered with the animation module for the class under the
    // kind; null (and nothing registered) without a module.
    static StripWidthBinding* Install(int32_t classId, int32_t kind);
    // Unregisters and frees it (null is fine).
    static void Uninstall(StripWidthBinding* binding, int32_t kind);

private:
    StripSettings* StyleOf(SceneObject* target, bool forWriting) const;

    int32_t m_ClassId;
    uint32_t m_Hash = 0;
    bool m_AttributeFlag = false;
};
