/*
 * Keeps tags and layer names in both directions, name to number and number to name, and draw
 * layers as a list whose positions give their order. Reset empties all of it, then enters the
 * built-in tags and layers through AddTag and SetLayerName, so they come first and win over later
 * entries with the same name. Lookups that find nothing answer with a fallback such as -1, an
 * empty text or 0.
 */
#include "object/LayerTagManager.h"

#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "object/types/TypeRegistry.h"

#include <cstring>

GANNET_DEFINE_TRANSFER_ENTRIES(LayerTagManager)

namespace
{
struct BuiltinTag
{
    int32_t id;
    const char* name;
};
// Entered in this order; id 4 has no built-in tag.
const BuiltinTag kBuiltinTags[] = {
    {0, "Untagged"},   {1, "Respawn"}, {2, "Finish"},         {3, "EditorOnly"},
    {5, "MainCamera"}, {7, "Player"},  {6, "GameController"},
};
struct BuiltinLayer
{
    int32_t index;
    const char* name;
};
// Index 3 gets no name here, so its slot stays empty and a later SetLayerName can still fill it.
const BuiltinLayer kBuiltinLayers[] = {
    {0, "Default"}, {1, "TransparentFX"}, {2, "Ignore Raycast"}, {4, "Water"}, {5, "UI"},
};
const char kDefaultDrawLayerName[] = "Default";
// Fifteen characters.
const char kUnknownDrawLayerName[] = "<unknown layer>";

// The getters return references, so the empty result has to be an object that outlives the call.
const LabeledString& EmptyText()
{
    static const LabeledString empty;
    return empty;
}
} // namespace

LayerTagManager::LayerTagManager(MemoryCategory category, int32_t creationMode)
    : GlobalManager(category, creationMode), m_DefaultDrawLayerIndex(0)
{
    Reset();
}

void LayerTagManager::Reset()
{
    m_TagIdsByName.clear();
    m_TagNamesById.clear();
    m_LayerIndicesByName.clear();
    // The slots must be emptied before the built-in names go in: SetLayerName fills only an empty
    // slot and would otherwise keep the old name and log.
    for (LabeledString& name : m_LayerNames)
        name = LabeledString();
    m_DrawLayers.clear();
    DrawLayer layer;
    layer.name = kDefaultDrawLayerName;
    m_DrawLayers.push_back(layer);
    m_DefaultDrawLayerIndex = 0;
    for (const BuiltinTag& tag : kBuiltinTags)
        AddTag(tag.id, tag.name);
    for (const BuiltinLayer& layerName : kBuiltinLayers)
        SetLayerName(layerName.index, layerName.name);
}

const LabeledString& LayerTagManager::GetLayerName(int32_t index) const
{
    // The unsigned compare covers both ends: -1 becomes 4294967295 and fails like 32 does.
    if (uint32_t(index) >= uint32_t(kLayerCount))
    {
        LogMessage(
            FormatString("Layer index %d is out of range; there are %d layers.", index, kLayerCount).c_str(),
            0, "", kLayerIndexOutOfRangeLine, 1);
        return EmptyText();
    }
    return m_LayerNames[index];
}

int32_t LayerTagManager::GetLayerIndex(const char* name) const
{
    // Layer 0 is a valid answer, so a missing name gives -1; callers must test for a negative
    // value, not for zero.
    auto it = m_LayerIndicesByName.find(LabeledString(name, MemoryCategory::Temporary));
    return it == m_LayerIndicesByName.end() ? -1 : it->second;
}

int32_t LayerTagManager::GetTagId(const char* name) const
{
    auto it = m_TagIdsByName.find(LabeledString(name, MemoryCategory::Temporary));
    return it == m_TagIdsByName.end() ? -1 : it->second;
}

const LabeledString& LayerTagManager::GetTagName(int32_t id) const
{
    auto it = m_TagNamesById.find(id);
    return it == m_TagNamesById.end() ? EmptyText() : it->second;
}

void LayerTagManager::AddTag(int32_t id, const char* name)
{
    const LabeledString text(name);
    // emplace leaves an existing entry untouched, which is what keeps the first tag of a name.
    // Repeated empty names are passed over without a message.
    if (!m_TagIdsByName.emplace(text, id).second && !text.Empty())
    {
        LogMessage(FormatString("Tag '%s' is defined more than once; the first one is kept.", name).c_str(),
                   0, "", kDuplicateTagNameLine, 4, nullptr, GetInstanceId());
    }
    if (!m_TagNamesById.emplace(id, text).second)
    {
        LogMessage(
            FormatString("Tag id %d ('%s') is taken already; the first tag is kept.", id, name).c_str(), 0,
            "", kDuplicateTagIdLine, 4);
    }
}

void LayerTagManager::SetLayerName(int32_t index, const char* name)
{
    if (uint32_t(index) >= uint32_t(kLayerCount))
        return;
    // Unlike GetLayerName, an index out of range is dropped without a log entry.
    const LabeledString text(name);
    if (!m_LayerIndicesByName.emplace(text, index).second && !text.Empty())
    {
        LogMessage(FormatString("Layer name '%s' is used more than once.", name).c_str(), 0, "",
                   kDuplicateLayerNameLine, 4);
    }
    // Giving an empty name to an unnamed layer leaves the slot empty, so a real name can follow.
    if (m_LayerNames[index].Empty())
        m_LayerNames[index] = text;
    else
    {
        LogMessage(FormatString("Layer %d is named '%s' already; '%s' is ignored.", index,
                                m_LayerNames[index].CStr(), name)
                       .c_str(),
                   0, "", kLayerAlreadyNamedLine, 4);
    }
}

int32_t LayerTagManager::FindDrawLayer(uint32_t id) const
{
    for (size_t i = 0; i < m_DrawLayers.size(); ++i)
    {
        if (m_DrawLayers[i].uniqueId == id)
            return int32_t(i);
    }
    return -1;
}

void LayerTagManager::EnsureDefaultDrawLayer()
{
    if (FindDrawLayer(0) >= 0)
        return;
    DrawLayer layer;
    layer.name = kDefaultDrawLayerName;
    // Inserting at the front moves the other layers up by one, and the default index is set to
    // match, so they all order after the default.
    m_DrawLayers.insert(m_DrawLayers.begin(), layer);
    m_DefaultDrawLayerIndex = 0;
}

int32_t LayerTagManager::GetDrawLayerOrder(uint32_t id) const
{
    if (id == 0)
        return 0;
    const int32_t index = FindDrawLayer(id);
    // Order is the distance from the default layer and can be negative: with the default at index
    // 2, the layer at index 0 gives -2 and the one at index 3 gives 1. An unknown id orders like
    // the default.
    return index < 0 ? 0 : index - m_DefaultDrawLayerIndex;
}

uint32_t LayerTagManager::GetDrawLayerIdByName(const char* name) const
{
    if (!name || !*name)
        return 0;
    for (const DrawLayer& layer : m_DrawLayers)
    {
        if (std::strcmp(layer.name.CStr(), name) == 0)
            return layer.uniqueId;
    }
    // 0 is also the default layer's id, so an unknown name can't be told from the default by this
    // result.
    return 0;
}

int32_t LayerTagManager::GetDrawLayerOrderByName(const char* name) const
{
    return GetDrawLayerOrder(GetDrawLayerIdByName(name));
}

bool LayerTagManager::HasDrawLayer(uint32_t id) const
{
    // Id 0 counts as present even when the list holds no entry for it.
    return id == 0 || FindDrawLayer(id) >= 0;
}

// Returned by value because two of the three results are built on the spot.
LabeledString LayerTagManager::GetDrawLayerName(uint32_t id) const
{
    if (id == 0)
        return LabeledString(kDefaultDrawLayerName);
    const int32_t index = FindDrawLayer(id);
    if (index < 0)
        return LabeledString(kUnknownDrawLayerName);
    return m_DrawLayers[size_t(index)].name;
}

LayerTagManager* GetLayerTagManager()
{
    return static_cast<LayerTagManager*>(GetManager(kLayerTagManagerSlot));
}
