#pragma once

#include "core/containers/String.h"
#include "core/containers/StringArray.h"
#include "gfx/shaders/InternedTextMap.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/shaders/StoredShaderNames.h"
#include "object/serialize/ValueTransfers.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

// Tags of a sub-shader, pass or render state: tag-name id to tag-value id, both
// of the tag registry. Files hold the texts.
using ShaderTagMap = std::map<int32_t, int32_t, std::less<int32_t>,
                              StandardAllocator<std::pair<const int32_t, int32_t>, kShaderDataCategory>>;

// The stored texts of a tag map: pairs in ascending key order.
using StoredTagPairs = std::vector<std::pair<TempString, TempString>,
                                   StandardAllocator<std::pair<TempString, TempString>, MemoryCategory::Temporary>>;

// The map's texts sorted by key (bytes as unsigned).
void GetSortedTagTexts(const ShaderTagMap& tags, StoredTagPairs& out);
// Replaces the map by the texts' ids, registering new texts; of equal keys the
// first wins, as in an ordered map of the texts.
void SetTagsFromTexts(const StoredTagPairs& texts, ShaderTagMap& tags);

template <class Pass> void TransferShaderTagMap(Pass& pass, ShaderTagMap& tags, const char* name)
{
    StoredTagPairs texts;
    if constexpr (!PassTraits<Pass>::kReads && !PassTraits<Pass>::kDescribesLayout)
        GetSortedTagTexts(tags, texts);
    bool read = false;
    TransferPairArray(
        pass, texts, name, 8,
        [&read](Pass& p, TempString& key)
        {
            read = true;
            TransferString(p, key, kPairFirstFieldName);
        },
        [](Pass& p, TempString& value) { TransferString(p, value, kPairSecondFieldName); });
    if constexpr (PassTraits<Pass>::kReads)
    {
        // A layout-tree read without the field keeps the map.
        if (read || !PassTraits<Pass>::kReadsByName)
            SetTagsFromTexts(texts, tags);
    }
}
