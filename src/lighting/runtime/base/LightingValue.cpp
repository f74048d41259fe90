/*
 * Stores a tagged value as raw bytes in one fixed storage block, whatever its kind. The string
 * kind keeps a pointer and a byte count there, copied in and out with memcpy, and owns the
 * allocated block behind the pointer. Construction zeroes the storage and then fills it through
 * SetDefault, SetString or assignment. m_Kind decides whether the storage holds a pointer to free,
 * so it must always match what the bytes hold.
 */
#include "lighting/runtime/base/LightingValue.h"

#include "lighting/runtime/base/LightingRuntimeAllocator.h"

#include <cstring>

namespace
{

constexpr const char* kLightingValueLabel = "LightingValue";

// The defaults of the vector and block kinds: the identity block and the unit w.
constexpr float kIdentityBlock[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr float kDefaultVector[4] = {0, 0, 0, 1};
constexpr uint32_t kDefaultWords[4] = {0, 0, 0, 0};

struct LightingValueText
{
    char* characters;
    uint32_t byteCount;
};

} // namespace

static_assert(sizeof(LightingValueText) <= 64);

LightingValue::LightingValue(int32_t kind) : m_Kind(kind)
{
    std::memset(m_Storage, 0, sizeof(m_Storage));
    SetDefault();
}

LightingValue::LightingValue(const RuntimeString& text) : m_Kind(kStringKind)
{
    std::memset(m_Storage, 0, sizeof(m_Storage));
    SetString(text.CStr(), uint32_t(text.Length()) + 1);
}

LightingValue::LightingValue(const LightingValue& other)
{
    // m_Kind is still 0 from its member initializer here, so the release inside the assignment
    // finds no string to free.
    std::memset(m_Storage, 0, sizeof(m_Storage));
    *this = other;
}

LightingValue& LightingValue::operator=(const LightingValue& other)
{
    if (this == &other)
        return *this;
    // This must run before m_Kind changes: ReleaseString tests the old kind, and SetString
    // overwrites the stored pointer without freeing it.
    ReleaseString();
    m_Kind = other.m_Kind;
    if (m_Kind == kStringKind)
    {
        std::memset(m_Storage, 0, sizeof(m_Storage));
        SetString(other.StringCharacters(), other.StringByteCount());
    }
    else
    {
        std::memcpy(m_Storage, other.m_Storage, sizeof(m_Storage));
    }
    return *this;
}

LightingValue::~LightingValue()
{
    ReleaseString();
}

const char* LightingValue::StringCharacters() const
{
    if (m_Kind != kStringKind)
        return nullptr;
    LightingValueText text;
    std::memcpy(&text, m_Storage, sizeof(text));
    return text.characters;
}

uint32_t LightingValue::StringByteCount() const
{
    if (m_Kind != kStringKind)
        return 0;
    LightingValueText text;
    std::memcpy(&text, m_Storage, sizeof(text));
    return text.byteCount;
}

void LightingValue::SetDefault()
{
    switch (m_Kind)
    {
    case 8:
    case 13:
        std::memcpy(m_Storage, kDefaultWords, sizeof(kDefaultWords));
        break;
    case 9:
    case 11:
        std::memcpy(m_Storage, kIdentityBlock, sizeof(kIdentityBlock));
        break;
    case 10:
        std::memcpy(m_Storage, kDefaultVector, sizeof(kDefaultVector));
        break;
    case kStringKind:
        SetString("", 1);
        break;
    default:
        // The integers and the float default to zero.
        break;
    }
}

void LightingValue::SetString(const char* characters, uint32_t byteCount)
{
    LightingValueText text{nullptr, 0};
    if (characters && byteCount > 0)
    {
        text.characters =
            static_cast<char*>(LightingRuntimeAllocate(byteCount, 16, __FILE__, __LINE__, kLightingValueLabel));
        if (text.characters)
        {
            // byteCount includes the terminator, which is written here and not read from the
            // source: "abc" comes with 4, so three characters are copied and byte 3 is set to
            // zero.
            std::memcpy(text.characters, characters, byteCount - 1);
            text.characters[byteCount - 1] = '\0';
            text.byteCount = byteCount;
        }
    }
    // With no input or a failed allocation this stores a null pointer and a count of 0, and
    // copying such a value gives the same pair again.
    std::memcpy(m_Storage, &text, sizeof(text));
}

void LightingValue::ReleaseString()
{
    if (m_Kind != kStringKind)
        return;
    LightingValueText text;
    std::memcpy(&text, m_Storage, sizeof(text));
    LightingRuntimeFree(text.characters, __FILE__, __LINE__, kLightingValueLabel);
    std::memset(m_Storage, 0, sizeof(text));
}
