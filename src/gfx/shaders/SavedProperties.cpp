/*
 * Moves property values between a material's saved maps and a live parameter sheet, in both
 * directions, and lists the maps in name order. Applying lets the saved value win, but only for
 * ids the sheet declares in that kind; gathering and merging only fill gaps and never overwrite.
 * Texture references are resolved to objects at the moment of applying.
 */
#include "gfx/shaders/SavedProperties.h"

#include "gfx/shaders/ParameterSheet.h"
#include "object/types/SceneObject.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr int32_t kTextureClassId = 27;

// Copies the entries, so the list stays valid when the map changes. The map's own order is by id,
// hence the sort by name.
template <class V, class Map> void SortEntries(const Map& map, SortedSavedEntries<V>& out)
{
    out.clear();
    out.reserve(map.size());
    for (const auto& entry : map)
        out.emplace_back(entry.first, entry.second);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return PropertyNameLess(a.first, b.first); });
}

template <class Map> void MergeMissing(Map& target, const Map& source)
{
    // An emplace on an id already present changes nothing, so the target's value wins.
    for (const auto& entry : source)
        target.emplace(entry.first, entry.second);
}

} // namespace

// False for null, and also while the texture type is not registered.
bool IsTextureObject(const SceneObject* object)
{
    const TypeInfo* textureType = FindTypeById(kTextureClassId);
    return object && textureType && object->IsDerivedFrom(textureType);
}

const SceneObject* ResolveSavedTexture(int32_t instanceId)
{
    if (instanceId == 0)
        return nullptr;
    SceneObject* object = FindLiveObject(instanceId);
    // Loading is only the fallback; the type test below covers both ways of finding the object.
    if (!object)
        object = LoadStoredObject(instanceId);
    return IsTextureObject(object) ? object : nullptr;
}

void ApplySavedProperties(const SavedProperties& saved, ParameterSheet& sheet)
{
    for (const auto& [id, value] : saved.floats)
    {
        if (sheet.FindPosition(kPropertyFloat, id) >= 0)
            sheet.SetFloat(ShaderPropertyName(id), value, 0);
    }
    for (const auto& [id, value] : saved.colors)
    {
        if (sheet.FindPosition(kPropertyVector, id) >= 0)
            sheet.SetVector(ShaderPropertyName(id), Vector4(value.r, value.g, value.b, value.a), 0);
    }
    for (const auto& [id, env] : saved.textures)
    {
        // A negative position means the sheet has no texture property with this id.
        if (sheet.FindPosition(kPropertyTexture, id) < 0)
            continue;
        // An unresolved reference passes null here, but scale and offset are still written.
        sheet.SetTextureWithScaleOffset(ShaderPropertyName(id), ResolveSavedTexture(env.texture), env.scale.x,
                                        env.scale.y, env.offset.x, env.offset.y);
    }
}

bool GatherSavedProperties(SavedProperties& saved, const ParameterSheet& sheet)
{
    bool added = false;
    // The compound OR runs the emplace on every pass; a short-circuiting || would stop inserting
    // after the first new entry. Each kind occupies the positions from its bound up to the next
    // kind's.
    for (int32_t p = sheet.GetBound(kPropertyFloat); p < sheet.GetBound(kPropertyFloat + 1); ++p)
        added |= saved.floats.emplace(sheet.GetId(p), sheet.GetFloat(p)).second;
    for (int32_t p = sheet.GetBound(kPropertyVector); p < sheet.GetBound(kPropertyVector + 1); ++p)
    {
        // Entries marked as derived are left out of the saved colours.
        if (sheet.GetDescriptor(p) & kDescriptorDerivedBit)
            continue;
        const Vector4 v = sheet.GetVector(p);
        added |= saved.colors.emplace(sheet.GetId(p), Color(v.x, v.y, v.z, v.w)).second;
    }
    for (int32_t p = sheet.GetBound(kPropertyTexture); p < sheet.GetBound(kPropertyTexture + 1); ++p)
    {
        const int32_t id = sheet.GetId(p);
        if (saved.textures.count(id))
            continue;
        const TextureEntry entry = sheet.GetTextureEntry(p);
        TextureEnv env;
        // Without a companion vector the defaults stay: scale 1, offset 0. The texture reference
        // stays 0 in either case, so a gathered entry records only the coordinates.
        if (entry.scaleOffset >= 0)
        {
            const Vector4 st = sheet.GetCompanion(entry.scaleOffset);
            env.scale = Vector2(st.x, st.y);
            env.offset = Vector2(st.z, st.w);
        }
        saved.textures.emplace(id, env);
        added = true;
    }
    return added;
}

void MergeMissingSavedProperties(SavedProperties& target, const SavedProperties& source)
{
    MergeMissing(target.floats, source.floats);
    MergeMissing(target.colors, source.colors);
    MergeMissing(target.textures, source.textures);
}

bool PropertyNameLess(int32_t a, int32_t b)
{
    // Compares names, not ids, so the order does not depend on how ids were numbered.
    return std::strcmp(ShaderPropertyName::GetName(a), ShaderPropertyName::GetName(b)) < 0;
}

void SortSavedTextures(const SavedProperties& saved, SortedSavedEntries<TextureEnv>& out)
{
    SortEntries(saved.textures, out);
}

void SortSavedFloats(const SavedProperties& saved, SortedSavedEntries<float>& out)
{
    SortEntries(saved.floats, out);
}

void SortSavedColors(const SavedProperties& saved, SortedSavedEntries<Color>& out)
{
    SortEntries(saved.colors, out);
}
