/*
 * Keeps the process's one list of glow records, which sources write by id and the glow pass reads.
 * The ids ascend along the list because a new record goes to the end with the last id plus 1 and a
 * removal keeps the order. Callers hold ids rather than pointers, since adding or removing a
 * record can move the others.
 */
#include "scene/effects/GlowRegistry.h"

#include "core/memory/NewTagged.h"

#include <algorithm>

namespace
{

GlowRegistry* s_GlowRegistry = nullptr;

} // namespace

void GlowRegistry::Create()
{
    if (!s_GlowRegistry)
        s_GlowRegistry = NewTagged<GlowRegistry>(kGlowRegistryCategory);
}

void GlowRegistry::Destroy()
{
    DeleteTagged(s_GlowRegistry, kGlowRegistryCategory);
    s_GlowRegistry = nullptr;
}

GlowRegistry* GetGlowRegistry()
{
    return s_GlowRegistry;
}

int32_t GlowRegistry::AddGlow()
{
    GlowRecord record;
    // With records 1, 2 and 3, removing 2 makes the next id 4, but removing 3 makes it 3 again: an
    // id must not be used after its removal.
    record.id = m_Records.empty() ? 1 : m_Records.back().id + 1;
    m_Records.push_back(record);
    return record.id;
}

const GlowRecord* GlowRegistry::FindGlow(int32_t id) const
{
    auto found =
        std::find_if(m_Records.begin(), m_Records.end(), [id](const GlowRecord& r) { return r.id == id; });
    return found == m_Records.end() ? nullptr : &*found;
}

void GlowRegistry::SetGlow(int32_t id, const Vector3& position, PackedColor color, float radius,
                           uint32_t layerBit)
{
    GlowRecord* record = const_cast<GlowRecord*>(FindGlow(id));
    if (!record)
        return;
    record->position = position;
    record->color = color;
    record->radius = radius;
    record->layerBit = layerBit;
}

void GlowRegistry::RemoveGlow(int32_t id)
{
    auto found =
        std::find_if(m_Records.begin(), m_Records.end(), [id](const GlowRecord& r) { return r.id == id; });
    if (found != m_Records.end())
        m_Records.erase(found);
}
