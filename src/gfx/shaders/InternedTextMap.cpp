#include "gfx/shaders/InternedTextMap.h"

#include <new>

char* CopyInternedText(const char* text)
{
    const size_t length = std::strlen(text);
    char* copy =
        static_cast<char*>(AllocateTaggedWithFlags(uint32_t(length + 1), 16, kShaderDataCategory, 0, __FILE__, __LINE__));
    std::memcpy(copy, text, length + 1);
    return copy;
}

void FreeInternedText(char* text)
{
    FreeTagged(text, kShaderDataCategory);
}

InternedTextMap::~InternedTextMap()
{
    for (const auto& entry : m_Map)
        FreeInternedText(const_cast<char*>(entry.first));
}

const char* InternedTextMap::FindTextOfId(int32_t id) const
{
    const char* text = nullptr;
    m_Lock.LockShared();
    for (const auto& entry : m_Map)
    {
        if (entry.second == id)
        {
            text = entry.first;
            break;
        }
    }
    m_Lock.UnlockShared();
    return text;
}

bool CreateInternedTextMap(std::atomic<InternedTextMap*>& global)
{
    if (global.load(std::memory_order_acquire))
        return false;
    void* block = AllocateTagged(sizeof(InternedTextMap), kShaderDataCategory, 16, __FILE__, __LINE__);
    global.store(new (block) InternedTextMap(), std::memory_order_release);
    return true;
}

void DestroyInternedTextMap(std::atomic<InternedTextMap*>& global)
{
    if (InternedTextMap* map = global.exchange(nullptr, std::memory_order_acq_rel))
    {
        map->~InternedTextMap();
        FreeTagged(map, kShaderDataCategory);
    }
}
