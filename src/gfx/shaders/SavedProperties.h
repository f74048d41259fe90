#pragma once

#include "core/containers/StringArray.h"
#include "gfx/shaders/InternedTextMap.h"
#include "math/Color.h"
#include "math/Vector2.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

class ParameterSheet;
class SceneObject;

// A saved texture property: the texture reference (0 = none) with its
// coordinate scale and offset.
struct TextureEnv
{
    Vector2 scale{1.0f, 1.0f};
    Vector2 offset{0.0f, 0.0f};
    int32_t texture = 0;
};

// Values by property id, ascending, in one block: a material's few dozen
// entries are found by a binary search over adjacent ids, and a caller that
// sets the same id again passes a hint (the position found last) that answers
// with one compare while it still holds. Iterators and references last until
// the next insertion or clear.
template <class V> class SavedPropertyMap
{
public:
    using key_type = int32_t;
    using mapped_type = V;
    using value_type = std::pair<int32_t, V>;
    using iterator = value_type*;
    using const_iterator = const value_type*;

    iterator begin() { return m_Entries.data(); }
    iterator end() { return m_Entries.data() + m_Entries.size(); }
    const_iterator begin() const { return m_Entries.data(); }
    const_iterator end() const { return m_Entries.data() + m_Entries.size(); }
    size_t size() const { return m_Entries.size(); }
    bool empty() const { return m_Entries.empty(); }
    void clear() { m_Entries.clear(); }

    iterator find(int32_t id)
    {
        iterator at = LowerBound(id);
        return at != end() && at->first == id ? at : end();
    }
    const_iterator find(int32_t id) const { return const_cast<SavedPropertyMap*>(this)->find(id); }
    // The same, first trying the position in hint; a find updates the hint.
    iterator find(int32_t id, uint32_t& hint)
    {
        if (hint < m_Entries.size() && m_Entries[hint].first == id)
            return begin() + hint;
        iterator found = find(id);
        if (found != end())
            hint = uint32_t(found - begin());
        return found;
    }
    size_t count(int32_t id) const { return find(id) != end() ? 1 : 0; }
    V& at(int32_t id)
    {
        iterator found = find(id);
        if (found == end())
            throw std::out_of_range("SavedPropertyMap::at");
        return found->second;
    }
    const V& at(int32_t id) const { return const_cast<SavedPropertyMap*>(this)->at(id); }
    V& operator[](int32_t id) { return emplace(id, V()).first->second; }
    // Inserts when the id is absent; answers the entry and whether it is new.
    template <class... Args> std::pair<iterator, bool> emplace(int32_t id, Args&&... args)
    {
        iterator at = LowerBound(id);
        if (at != end() && at->first == id)
            return {at, false};
        const auto index = at - begin();
        m_Entries.emplace(m_Entries.begin() + index, std::piecewise_construct, std::forward_as_tuple(id),
                          std::forward_as_tuple(std::forward<Args>(args)...));
        return {begin() + index, true};
    }
    bool operator==(const SavedPropertyMap& other) const { return m_Entries == other.m_Entries; }

private:
    iterator LowerBound(int32_t id)
    {
        return std::lower_bound(begin(), end(), id, [](const value_type& entry, int32_t key) { return entry.first < key; });
    }

    std::vector<value_type, StandardAllocator<value_type, kShaderDataCategory>> m_Entries;
};

// The property values a material keeps in its file, by property id.
struct SavedProperties
{
    template <class V> using Map = SavedPropertyMap<V>;
    Map<TextureEnv> textures;
    Map<float> floats;
    // Every four-float property.
    Map<Color> colors;
};

// Whether the object is a texture (of any texture class).
bool IsTextureObject(const SceneObject* object);
// The texture a saved reference names: the live object, else the stored one
// (loaded), and only when it is a texture; null otherwise.
const SceneObject* ResolveSavedTexture(int32_t instanceId);

// Writes the saved floats, colours and textures into the sheet, for the ids
// the sheet declares in the matching kind. A texture reference resolves to a
// live object, else the stored one (loaded); one that is not a texture binds
// no texture.
void ApplySavedProperties(const SavedProperties& saved, ParameterSheet& sheet);
// Adds the sheet's values that the saved properties lack (never replaces);
// true when it added any.
bool GatherSavedProperties(SavedProperties& saved, const ParameterSheet& sheet);
// Copies every entry the target lacks.
void MergeMissingSavedProperties(SavedProperties& target, const SavedProperties& source);

// True when a's name sorts before b's (bytes as unsigned).
bool PropertyNameLess(int32_t a, int32_t b);
// The map's entries sorted by property name.
template <class V> using SortedSavedEntries = std::vector<std::pair<int32_t, V>>;
void SortSavedTextures(const SavedProperties& saved, SortedSavedEntries<TextureEnv>& out);
void SortSavedFloats(const SavedProperties& saved, SortedSavedEntries<float>& out);
void SortSavedColors(const SavedProperties& saved, SortedSavedEntries<Color>& out);
