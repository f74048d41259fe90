/*
 * Turns materials, lights and the scene's ambient settings into 128-bit content hashes by feeding
 * their values in a fixed order through a SpookyHashChain, whose two 64-bit halves become the
 * result. Directions and matrices are quantised to integers first, so that small float noise
 * seldom shows, while colours and other scalars go in with their exact bits. Larger hashes grow
 * out of smaller ones: the environment hash continues from the sky or ambient hash, and the sky
 * hash from its material's. The order and byte width of the added values are part of the result,
 * so changing either changes the hashes built on them.
 */
#include "lighting/integration/LightingContentHashes.h"

#include "core/hash/SpookyHash.h"
#include "core/memory/DynamicArray.h"
#include "gfx/lights/Light.h"
#include "gfx/lights/environment/SceneRenderOptions.h"
#include "gfx/materials/Material.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "math/Color.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "scene/transform/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lighting_content_hashes
{

Hash128 HashOfChain(const SpookyHashChain& chain)
{
    return MakeContentHash(chain.hash[0], chain.hash[1]);
}

// The reverse of HashOfChain: a finished hash becomes the state of a new chain, so whatever is
// added next is hashed on top of everything that went into it.
SpookyHashChain ChainFrom(const Hash128& hash)
{
    SpookyHashChain chain;
    chain.hash[0] = hash.Low();
    chain.hash[1] = hash.High();
    return chain;
}

void AddText(SpookyHashChain& chain, const char* text, size_t length)
{
    chain.Add(text, length);
}

// Hashes the property's name instead of its number, so the result does not depend on how property
// ids are assigned. The terminating zero is left out.
void AddName(SpookyHashChain& chain, int32_t propertyId)
{
    const char* name = ShaderPropertyName::GetName(propertyId);
    AddText(chain, name, std::strlen(name));
}

// Red, green and blue made linear; alpha as it is.
void AddLinearColor(SpookyHashChain& chain, const Color& color)
{
    const float values[4] = {SrgbToLinear(color.r), SrgbToLinear(color.g), SrgbToLinear(color.b), color.a};
    chain.Add(values, sizeof(values));
}

} // namespace lighting_content_hashes

// Shifts place the bytes lowest first, whatever the platform's byte order: a first half of 0x0102
// gives m_Bytes[0] = 0x02 and m_Bytes[1] = 0x01.
Hash128 MakeContentHash(uint64_t first, uint64_t second)
{
    Hash128 hash;
    for (size_t i = 0; i < 8; ++i)
    {
        hash.m_Bytes[i] = uint8_t(first >> (8 * i));
        hash.m_Bytes[8 + i] = uint8_t(second >> (8 * i));
    }
    return hash;
}

// 1.2344 becomes 1234.9 and then 1234, while 1.2346 becomes 1235.1 and then 1235. Truncation goes
// towards zero after the same bias for negative values too, so -1.2346 becomes -1234.1 and then
// -1234. Positive and negative zero both give 0.
int32_t QuantizeLightingValue(float value)
{
    const double scaled = std::trunc(double(value) * kLightingQuantScale + kLightingQuantBias);
    // NaN has to be caught first: it fails both range comparisons below and would reach the
    // integer conversion, which is undefined for it.
    if (std::isnan(scaled))
        return kLightingQuantizedNaN;
    // The limits are compared as doubles, which hold both exactly. This also catches the
    // infinities, and without it an out-of-range conversion would be undefined.
    if (scaled >= double(INT32_MAX))
        return INT32_MAX;
    if (scaled <= double(INT32_MIN))
        return INT32_MIN;
    return int32_t(scaled);
}

Hash128 HashQuantizedVector3(float x, float y, float z)
{
    const int32_t values[3] = {QuantizeLightingValue(x), QuantizeLightingValue(y), QuantizeLightingValue(z)};
    SpookyHashChain chain;
    chain.Add(values, sizeof(values));
    return lighting_content_hashes::HashOfChain(chain);
}

Hash128 HashQuantizedMatrix(const float* sixteen)
{
    int32_t values[16];
    for (int i = 0; i < 16; ++i)
        values[i] = QuantizeLightingValue(sixteen[i]);
    SpookyHashChain chain;
    chain.Add(values, sizeof(values));
    return lighting_content_hashes::HashOfChain(chain);
}

// Missing options and a black colour share the zero hash; the alpha of a black colour has no
// influence.
Hash128 HashFlatAmbient()
{
    const SceneRenderOptions* options = GetSceneRenderOptions();
    if (!options)
        return MakeContentHash(0, 0);
    const Color& color = options->GetAmbientSkyColor();
    if (color.r == 0.0f && color.g == 0.0f && color.b == 0.0f)
        return MakeContentHash(0, 0);
    SpookyHashChain chain;
    lighting_content_hashes::AddLinearColor(chain, color);
    return lighting_content_hashes::HashOfChain(chain);
}

// Has no shortcut for black: three black colours still run through the chain. Swapping two of the
// colours changes the result, because they are added in the order sky, equator, ground.
Hash128 HashGradientAmbient()
{
    const SceneRenderOptions* options = GetSceneRenderOptions();
    if (!options)
        return MakeContentHash(0, 0);
    SpookyHashChain chain;
    lighting_content_hashes::AddLinearColor(chain, options->GetAmbientSkyColor());
    lighting_content_hashes::AddLinearColor(chain, options->GetAmbientEquatorColor());
    lighting_content_hashes::AddLinearColor(chain, options->GetAmbientGroundColor());
    return lighting_content_hashes::HashOfChain(chain);
}

// Starts from the material's hash and adds the sun's direction, so turning the sun changes the
// result even when the material stays the same. Without a sun, its entity or its transform, the
// unrotated kSkyHashDirection is used.
Hash128 HashSkyboxEnvironment(const Material& sky)
{
    Vector3 direction(kSkyHashDirection[0], kSkyHashDirection[1], kSkyHashDirection[2]);
    const SceneRenderOptions* options = GetSceneRenderOptions();
    if (Light* sun = options ? options->GetSun() : nullptr)
    {
        Entity* entity = sun->GetEntity();
        if (Transform* transform = entity ? entity->GetComponent<Transform>() : nullptr)
            direction = transform->RotateToWorld(direction);
    }
    const Hash128 quantized = HashQuantizedVector3(direction.x, direction.y, direction.z);
    SpookyHashChain chain = lighting_content_hashes::ChainFrom(ComputeMaterialContentHash(&sky));
    chain.Add(quantized.m_Bytes, sizeof(quantized.m_Bytes));
    return lighting_content_hashes::HashOfChain(chain);
}

Hash128 ComputeEnvironmentHash()
{
    const SceneRenderOptions* options = GetSceneRenderOptions();
    if (!options)
        return MakeContentHash(0, 0);
    const int32_t mode = options->GetAmbientMode();
    SpookyHashChain chain;
    // The sky mode without a sky material leaves this null and ends in the last branch below,
    // which hashes the flat colour.
    const SceneObject* sky = mode == kAmbientFromSky ? options->GetSkyMaterial() : nullptr;
    if (sky)
    {
        chain = lighting_content_hashes::ChainFrom(HashSkyboxEnvironment(*static_cast<const Material*>(sky)));
        chain.AddValue(options->GetAmbientIntensity());
    }
    else if (mode == kAmbientThreeColors)
        chain = lighting_content_hashes::ChainFrom(HashGradientAmbient());
    else
        chain = lighting_content_hashes::ChainFrom(HashFlatAmbient());
    // Keeps modes apart that start from the same colours: the sky mode without a material and a
    // flat mode both begin with the flat hash and differ only here.
    chain.AddValue(float(mode));
    chain.AddValue(kEnvironmentHashTag);
    return lighting_content_hashes::HashOfChain(chain);
}

// Each saved property gets a record hash of its own, and the sorted records are hashed together
// with the flags and keywords. Textures count by name, scale and offset only, so putting another
// texture in the same slot leaves the hash as it is.
Hash128 ComputeMaterialContentHash(const Material* material)
{
    if (!material)
        return MakeContentHash(0, 0);
    const SavedProperties& saved = material->GetSavedProperties();
    DynamicArray<Hash128> records(kMaterialHashRecordCategory);
    records.Reserve(uint32_t(saved.textures.size() + saved.floats.size() + saved.colors.size()));
    for (const auto& [id, env] : saved.textures)
    {
        SpookyHashChain record;
        lighting_content_hashes::AddName(record, id);
        record.AddValue(env.scale);
        record.AddValue(env.offset);
        records.PushBack(lighting_content_hashes::HashOfChain(record));
    }
    for (const auto& [id, value] : saved.floats)
    {
        SpookyHashChain record;
        lighting_content_hashes::AddName(record, id);
        record.AddValue(value);
        records.PushBack(lighting_content_hashes::HashOfChain(record));
    }
    for (const auto& [id, value] : saved.colors)
    {
        SpookyHashChain record;
        lighting_content_hashes::AddName(record, id);
        // Material colours go in as stored, without the linear conversion the ambient colours get.
        const float values[4] = {value.r, value.g, value.b, value.a};
        record.Add(values, sizeof(values));
        records.PushBack(lighting_content_hashes::HashOfChain(record));
    }
    // Sorting by hash value makes the result independent of the order in which the property
    // containers are walked.
    std::sort(records.begin(), records.end(), Hash128Order());
    SpookyHashChain chain;
    chain.Add(records.data(), size_t(records.size()) * sizeof(Hash128));
    chain.AddValue(material->GetStoredFlags());
    const String& text = material->GetKeywordText();
    lighting_content_hashes::AddText(chain, text.c_str(), text.size());
    return lighting_content_hashes::HashOfChain(chain);
}

Hash128 ComputeLightHash(const Light& light)
{
    const LightSettings& settings = light.GetSettings();
    SpookyHashChain chain;
    chain.AddValue(settings.type);
    Matrix4x4 placement = settings.worldPose;
    // Clears the translation in elements 12 to 14, so moving a directional light keeps its hash
    // while turning it still changes the matrix.
    if (settings.type == kLightDirectional)
    {
        placement[12] = 0.0f;
        placement[13] = 0.0f;
        placement[14] = 0.0f;
        placement[15] = 1.0f;
    }
    const Hash128 quantized = HashQuantizedMatrix(placement.m_Data);
    chain.Add(quantized.m_Bytes, sizeof(quantized.m_Bytes));
    // Only the reach that applies to the light's type is hashed; editing the other one does not
    // change the result.
    chain.AddValue(settings.type == kLightArea ? settings.areaRange : settings.range);
    chain.AddValue(settings.coneAngle);
    const float color[4] = {settings.color.r, settings.color.g, settings.color.b, settings.color.a};
    chain.Add(color, sizeof(color));
    chain.AddValue(settings.intensity);
    chain.AddValue(light.GetIndirectFactor());
    chain.AddValue(settings.shadows.shadowKind);
    // The three zero values add sixteen constant bytes at the end. They carry no light setting but
    // are part of the result, so removing them would change the hash of every light.
    const uint32_t zeroWord = 0;
    const uint64_t zeroLong = 0;
    chain.AddValue(zeroWord);
    chain.AddValue(zeroWord);
    chain.AddValue(zeroLong);
    return lighting_content_hashes::HashOfChain(chain);
}
