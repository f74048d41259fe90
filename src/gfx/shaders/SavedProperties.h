#pragma once

#include "core/containers/StringArray.h"
#include "gfx/shaders/InternedTextMap.h"
#include "math/Color.h"
#include "math/Vector2.h"

#include <cstdint>
#include <functional>
#include <map>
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

// The property values a material keeps in its file, by property id.
struct SavedProperties
{
    template <class V>
    using Map = std::map<int32_t, V, std::less<int32_t>,
                         StandardAllocator<std::pair<const int32_t, V>, kShaderDataCategory>>;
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
