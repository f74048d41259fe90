/*
 * Turns a tag map's ids into sorted texts for storing, and stored texts back into ids, both
 * through the tag registry.
 */
#include "gfx/shaders/ShaderTagMap.h"

#include <cstring>

void GetSortedTagTexts(const ShaderTagMap& tags, StoredTagPairs& out)
{
    out.clear();
    out.reserve(tags.size());
    for (const auto& [name, value] : tags)
        out.emplace_back(TempString(ShaderTagRegistry::GetName(name).c_str()),
                         TempString(ShaderTagRegistry::GetName(value).c_str()));
    // The map runs in id order, which follows registration, so without this sort equal tags could
    // be stored in different orders.
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b)
              {
                  const size_t n = std::min(a.first.size(), b.first.size());
                  const int order = std::memcmp(a.first.data(), b.first.data(), n);
                  // When one key begins the other, the shorter goes first: Queue before QueueX.
                  return order != 0 ? order < 0 : a.first.size() < b.first.size();
              });
}

void SetTagsFromTexts(const StoredTagPairs& texts, ShaderTagMap& tags)
{
    tags.clear();
    for (const auto& [name, value] : texts)
    {
        const int32_t nameId = ShaderTagRegistry::Intern(name.c_str());
        const int32_t valueId = ShaderTagRegistry::Intern(value.c_str());
        if (nameId >= 0 && valueId >= 0)
            tags.emplace(nameId, valueId);
    }
}
