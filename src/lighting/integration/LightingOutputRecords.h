#pragma once

#include <cstdint>

// The output descriptions the integration hands the lighting runtime. Both
// kinds of record live in the runtime's allocator (alignment 4), never in the
// memory manager, and are null when that allocator gives nothing.

class LightingOutputDesc
{
public:
    // The words in the order the caller passes them: kind, row bytes, output
    // value, the two words of the output size, colour space, format, index.
    static LightingOutputDesc* Create(uint32_t kind, uint32_t rowBytes, uint32_t outputValue, uint32_t sizeFirst,
                                      uint32_t sizeSecond, uint32_t colorSpace, uint32_t format,
                                      uint32_t outputIndex);
    static void Destroy(LightingOutputDesc* description);

    // The runtime's release of an object it was handed.
    virtual void Release();
    virtual ~LightingOutputDesc() = default;

    uint32_t GetDataWord(uint32_t ignored) const;
    bool HasKind(uint32_t value) const { return m_Words[0] == value; }
    // Storage position 1 to 8.
    uint32_t GetWord(int position) const { return m_Words[position - 1]; }

private:
    LightingOutputDesc() = default;
    uint32_t m_Words[8] = {};
};

class LightingOutputHolder
{
public:
    // Owns the description from here on; null for a null description.
    static LightingOutputHolder* Create(LightingOutputDesc* description);
    static void Destroy(LightingOutputHolder* holder);

    virtual void Release();
    virtual ~LightingOutputHolder() = default;

    LightingOutputDesc* GetHeld() const { return m_Held; }

private:
    explicit LightingOutputHolder(LightingOutputDesc* held) : m_Held(held) {}
    LightingOutputDesc* m_Held;
};
