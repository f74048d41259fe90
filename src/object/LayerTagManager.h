#pragma once

#include "core/containers/LabeledString.h"
#include "core/containers/StringArray.h"
#include "object/ManagerTable.h"

#include <cstdio>
#include <map>
#include <vector>

// One named sorting layer; renderers store its unique id.
struct DrawLayer
{
    DrawLayer() : name() {}

    LabeledString name;
    uint32_t uniqueId = 0;
    // Copied with the record, never stored.
    bool flag = false;
};

constexpr int32_t kLayerCount = 32;
// Layers below this keep their built-in names whatever the file holds.
constexpr int32_t kFirstUserLayer = 8;
constexpr int32_t kFirstUserTagId = 20000;
constexpr int32_t kLayerTagManagerClassId = 78;
constexpr int16_t kLayerTagManagerVersion = 2;

// Source lines of the messages.
constexpr int kDuplicateTagNameLine = 90;
constexpr int kDuplicateTagIdLine = 93;
constexpr int kDuplicateLayerNameLine = 100;
constexpr int kLayerAlreadyNamedLine = 105;
constexpr int kLayerIndexOutOfRangeLine = 312;

// The names of the 32 layers, the tags and the draw layers (manager slot 2).
class LayerTagManager : public GlobalManager
{
    GANNET_CLASS(LayerTagManager, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    LayerTagManager(MemoryCategory category, int32_t creationMode);

    // Restores the built-in tags, layer names and the default draw layer only.
    void Reset() override;

    // Empty for an unnamed layer; logs and answers empty for 32 and above.
    const LabeledString& GetLayerName(int32_t index) const;
    int32_t GetLayerIndex(const char* name) const;
    int32_t GetTagId(const char* name) const;
    const LabeledString& GetTagName(int32_t id) const;
    // The first entry of a name or an id wins; later ones are logged.
    void AddTag(int32_t id, const char* name);
    void SetLayerName(int32_t index, const char* name);

    int32_t GetDrawLayerCount() const { return int32_t(m_DrawLayers.size()); }
    uint32_t GetDrawLayerId(int32_t index) const { return m_DrawLayers[size_t(index)].uniqueId; }
    // Position relative to the default draw layer; 0 for an unknown id.
    int32_t GetDrawLayerOrder(uint32_t id) const;
    int32_t GetDrawLayerOrderByName(const char* name) const;
    bool HasDrawLayer(uint32_t id) const;
    LabeledString GetDrawLayerName(uint32_t id) const;
    uint32_t GetDrawLayerIdByName(const char* name) const;
    int32_t GetDefaultDrawLayerIndex() const { return m_DefaultDrawLayerIndex; }
    const DrawLayer& GetDrawLayer(int32_t index) const { return m_DrawLayers[size_t(index)]; }

    template <class Pass> void Transfer(Pass& pass);

private:
    template <class K, class V>
    using OrderedMap =
        std::map<K, V, std::less<K>, StandardAllocator<std::pair<const K, V>, MemoryCategory(6)>>;
    using StringList = std::vector<String, StandardAllocator<String, MemoryCategory::Temporary>>;

    void EnsureDefaultDrawLayer();
    int32_t FindDrawLayer(uint32_t id) const;
    template <class Pass> void TransferLayerFieldsOfVersion1(Pass& pass);

    OrderedMap<LabeledString, int32_t> m_TagIdsByName;
    OrderedMap<int32_t, LabeledString> m_TagNamesById;
    OrderedMap<LabeledString, int32_t> m_LayerIndicesByName;
    LabeledString m_LayerNames[kLayerCount];
    std::vector<DrawLayer, StandardAllocator<DrawLayer, MemoryCategory::Default>> m_DrawLayers;
    int32_t m_DefaultDrawLayerIndex;
};

// The manager of slot 2; null while the slot is empty.
LayerTagManager* GetLayerTagManager();

template <class Pass> void TransferDrawLayer(Pass& pass, DrawLayer& layer, const char* name)
{
    if (!pass.BeginComposite(name, "DrawLayer", &layer, 0))
        return;
    TransferString(pass, layer.name, "name");
    pass.TransferScalar(layer.uniqueId, "uniqueID", kUInt32TypeName, 0);
    pass.EndComposite();
    pass.Align();
}

template <class Pass> void LayerTagManager::TransferLayerFieldsOfVersion1(Pass& pass)
{
    // Separate fields per layer; those of the built-in layers are never applied.
    for (int32_t layer = kFirstUserLayer; layer < kLayerCount; ++layer)
    {
        char fieldName[32];
        std::snprintf(fieldName, sizeof fieldName, "User Layer %d", layer);
        LabeledString text(MemoryCategory::Temporary);
        TransferString(pass, text, fieldName);
        if (FieldWasRead(pass))
            SetLayerName(layer, text.CStr());
    }
}

template <class Pass> void LayerTagManager::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    else
    {
        pass.SetVersion(kLayerTagManagerVersion);
        constexpr bool kReads = PassTraits<Pass>::kReads;
        if constexpr (kReads)
            Reset();

        StringList tags;
        if constexpr (!kReads)
        {
            // Every user tag, empty names included: a tag's id is its position
            // in the list, so leaving one out would renumber the tags after it.
            for (auto it = m_TagNamesById.lower_bound(kFirstUserTagId); it != m_TagNamesById.end(); ++it)
                tags.emplace_back(it->second.CStr());
        }
        TransferStringArray(pass, tags, "tags");
        if constexpr (kReads)
        {
            for (size_t i = 0; i < tags.size(); ++i)
                AddTag(kFirstUserTagId + int32_t(i), tags[i].c_str());
        }

        bool layersAsArray = true;
        if constexpr (PassTraits<Pass>::kReadsByName)
            layersAsArray = !pass.IsVersion(1);
        if (layersAsArray)
        {
            StringList layers;
            if constexpr (!kReads)
            {
                for (const LabeledString& name : m_LayerNames)
                    layers.emplace_back(name.CStr());
            }
            TransferStringArray(pass, layers, "layers");
            if constexpr (kReads)
            {
                for (size_t j = kFirstUserLayer; j < layers.size() && j < size_t(kLayerCount); ++j)
                    SetLayerName(int32_t(j), layers[j].c_str());
            }
        }
        else
            TransferLayerFieldsOfVersion1(pass);

        TransferArray(pass, m_DrawLayers, "m_DrawLayers", 8, 0,
                      [](Pass& p, DrawLayer& layer) { TransferDrawLayer(p, layer, kArrayElementFieldName); });
        if constexpr (kReads)
        {
            EnsureDefaultDrawLayer();
            m_DefaultDrawLayerIndex = FindDrawLayer(0);
        }
    }
}
