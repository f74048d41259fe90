#pragma once

#include <cstdint>

// The run-time id of a shader property name. -1 is no property; 0 to
// 0x3FFFFFFF are plain ids handed out in first-seen order; the top two bits 01,
// 10 and 11 mark the device's built-in vectors, matrices and textures, whose
// index is the low 30 bits. Ids live only inside one process: files hold texts.
struct ShaderPropertyName
{
    static constexpr int32_t kNone = -1;
    static constexpr uint32_t kBuiltinVectorBits = 0x40000000u;
    static constexpr uint32_t kBuiltinMatrixBits = 0x80000000u;
    static constexpr uint32_t kBuiltinTextureBits = 0xC0000000u;
    static constexpr uint32_t kBuiltinIndexMask = 0x3FFFFFFFu;

    int32_t index = kNone;

    constexpr ShaderPropertyName() = default;
    constexpr explicit ShaderPropertyName(int32_t id) : index(id) {}
    // Before start-up the name is only recorded (the holder stays -1 until the
    // table exists), so the text must outlive start-up: a literal.
    explicit ShaderPropertyName(const char* name) { SetFromName(name); }

    // Interns the text and writes its id; the value carried in plays no part.
    void SetFromName(const char* name);
    // The id of the interned name whose 28-bit hash is the value, or -1; of
    // several such names the one that sorts last.
    void SetFromHash(uint32_t hash);

    const char* GetName() const { return GetName(index); }
    // The text of an id, never null.
    static const char* GetName(int32_t id);

    static constexpr bool IsBuiltin(int32_t id) { return id != kNone && uint32_t(id) >= kBuiltinVectorBits; }
    bool IsBuiltin() const { return IsBuiltin(index); }

    bool operator==(const ShaderPropertyName& other) const { return index == other.index; }
};

// The text that gives -1 and that every unknown id reads as.
extern const char* const kShaderPropertyNoneText;

// A fresh holder's id for the text.
int32_t GetShaderPropertyId(const char* name);

// CRC-32 of the text's bytes masked to 28 bits.
uint32_t HashShaderPropertyName(const char* name);

// The start-up record's two steps: the device layer's built-in name tables and
// the table, then the names recorded before; at shutdown the texts and the
// tables go. The plain-id counter is never reset.
void InitShaderPropertyNames();
void CleanupShaderPropertyNames();
bool ShaderPropertyNamesExist();

// The counter of plain ids (the next one to hand out) and the number of names
// recorded while no table existed, for diagnostics.
int32_t GetNextPlainPropertyId();
int32_t GetPendingPropertyNameCount();
