/*
 * Keeps the bytes and the named blocks of one package under an atomic reference count. StoreBlock
 * copies a block into aligned memory owned by the map, and FindBlock lends out that pointer, which
 * is valid while the caller holds a reference. The last Release runs the destructor, which frees
 * the blocks.
 */
#include "resources/procedural/PackageData.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"

#include <cstring>
#include <string>

PackageData::PackageData() : bytes(kProceduralBytesCategory)
{
}

PackageData::~PackageData()
{
    for (auto& entry : m_Blocks)
        FreeTagged(entry.second, kProceduralRecordCategory);
}

PackageData* PackageData::Create()
{
    return NewTaggedWithFlags<PackageData>(kProceduralRecordCategory, kAllocateNullOnFailure);
}

void PackageData::Release()
{
    if (m_ReferenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        DeleteTagged(this, kProceduralRecordCategory);
}

bool PackageData::HasBlock(const String& name) const
{
    return m_Blocks.count(name) == 1;
}

const void* PackageData::FindBlock(const String& name) const
{
    auto it = m_Blocks.lower_bound(name);
    return it != m_Blocks.end() && it->first == name ? it->second : nullptr;
}

bool PackageData::StoreBlock(const String& name, const void* data, uint32_t size)
{
    // Tested before anything is allocated, so a duplicate name leaves the first block and the
    // pointers to it untouched.
    if (m_Blocks.count(name) != 0)
    {
        const std::string message = std::string("A procedural package block named '") + name.c_str() +
                                    "' is stored already";
        LogMessage(message.c_str(), 0, __FILE__, __LINE__, 0x200);
        return false;
    }
    void* block = AllocateTaggedWithFlags(size, kPackageBlockAlignment, kProceduralRecordCategory,
                                          kAllocateNullOnFailure, __FILE__, __LINE__);
    if (!block)
    {
        const std::string message = std::string("No memory for the procedural package block '") + name.c_str() + "'";
        LogMessage(message.c_str(), 0, __FILE__, __LINE__, 0x200);
        return false;
    }
    // An empty block may come with a null source, which memcpy must not be given even for 0 bytes.
    if (size)
        std::memcpy(block, data, size);
    m_Blocks.emplace(name, block);
    return true;
}
