/*
 * Keeps a terrain's layer weights in alpha textures, four layers to a texture, and blends the
 * layer textures by those weights into a base map and a smaller specular map. Layers, alpha
 * textures and resolution must agree, so the setters bring them into step before they start the
 * generation. The generation runs in two ways: one may load textures and registers its result, the
 * other uses only live textures and leaves new maps without ids until Wake registers them. Writing
 * a rectangle of weights changes the alpha textures and marks the data dirty, but does not rebuild
 * the maps.
 */
#include "terrain/TerrainSplatData.h"

#include "app/settings/ApplicationSettings.h"
#include "core/log/LogMessage.h"
#include "gfx/textures/Texture2D.h"
#include "gfx/textures/TextureCopy.h"
#include "images/Image.h"
#include "images/TextureFormat.h"
#include "math/Color.h"
#include "object/types/TypeRegistry.h"
#include "script/manager/ScriptObjectWrappers.h"
#include "terrain/TerrainAsset.h"
#include "terrain/TerrainRecordObservers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

TerrainRecordObservers& GetTerrainRecordObservers()
{
    // Built on the first call and shared by all callers; an observer left null is skipped by the
    // methods below.
    static TerrainRecordObservers observers;
    return observers;
}

namespace
{

constexpr MemoryCategory kGeneratedTextureCategory = MemoryCategory(50);
constexpr MemoryCategory kSamplerCategory = MemoryCategory(68);
constexpr uint32_t kGeneratedVisibility = 61;
constexpr int32_t kWrapClamp = 1;
constexpr TextureFormat kAlphaFormat = 5;
constexpr TextureFormat kBaseMapFormat = 4;
constexpr uint32_t kErrorMode = 1;
constexpr uint32_t kWarningMode = 0x200;
// Temporary pixel buffers up to this size stay on the stack.
constexpr uint32_t kStackBufferBytes = 2000;
// The divisor of the layer mip choice: with ln 2 the chosen level's texel
// density matches the base map's.
const double kMipDivisor = std::log(2.0);

// One layer's reading state while the base map is blended, in 16.16 fixed point.
struct LayerSampler
{
    // The size of the axis in 16.16 minus one, so that an AND keeps a position inside the texture:
    // a width of 16 gives 0xFFFFF. Zero, the default, pins the reads to texel 0.
    int32_t xMask = 0;
    int32_t yMask = 0;
    // Texels advanced per base map pixel, already reduced to less than one wrap period.
    int32_t xStep = 0;
    int32_t yStep = 0;
    int32_t x = 0;
    int32_t y = 0;
    // The tile offset along x; it may be negative and is masked when a row starts.
    int32_t xStart = 0;
    // Index of the first texel of the row being read, worked out from y for each base map row.
    int32_t rowBase = 0;
    int32_t width = 1;
    DynamicArray<PackedColor> texels{kSamplerCategory};
    // Filled only for the float blend, with the same texels as fractions of 1.
    DynamicArray<Color> floatTexels{kSamplerCategory};
};

// A buffer of colours on the stack while it is small, else in the temporary category.
class ColorBuffer
{
public:
    explicit ColorBuffer(uint32_t count)
    {
        // The array borrows the member storage before it is sized, so that a count within the
        // limit needs no allocation. With 16-byte colours 125 fit: an 11 x 11 rectangle stays on
        // the stack, a 12 x 12 one does not.
        if (count * sizeof(Color) <= kStackBufferBytes)
            m_Colors.AssignExternal(m_Stack, kStackBufferBytes / sizeof(Color));
        m_Colors.ResizeInitialized(count);
    }
    Color* data() { return m_Colors.data(); }
    bool IsOnStack() const { return m_Colors.IsBorrowed(); }

private:
    Color m_Stack[kStackBufferBytes / sizeof(Color)];
    DynamicArray<Color> m_Colors{MemoryCategory::Temporary};
};

bool IsPositiveFinite(float value)
{
    // NaN, infinity, zero and negative values are all refused, because the layer sampler divides
    // by the sizes it tests here.
    return std::isfinite(value) && value > 0.0f;
}

// The object an id names, from the id map, then (when loading is allowed) the object store.
SceneObject* ResolveTexture(InstanceId id, bool allowLoading)
{
    if (id == 0)
        return nullptr;
    if (SceneObject* live = FindLiveObject(id))
        return live;
    // Without loading, an object that is only stored counts as missing.
    return allowLoading ? LoadStoredObject(id) : nullptr;
}

bool IsLoadedTexture2D(InstanceId id)
{
    return AsTexture2D(ResolveTexture(id, false)) != nullptr;
}

void DestroyGenerated(Texture2D*& texture, InstanceId& id)
{
    if (texture)
    {
        // Id 0 marks a texture that was not registered, so its memory is released directly. A
        // registered one is destroyed only if its id still leads to this same object; if it was
        // destroyed elsewhere, the stale pointer is compared but not followed.
        if (id == 0)
            ReleaseObjectMemory(texture);
        else if (SceneObject* live = FindLiveObject(id); live == texture)
            DestroySceneObject(texture);
    }
    // Both are cleared through the references, so a second call does nothing.
    texture = nullptr;
    id = 0;
}

} // namespace

// ---- script form ---------------------------------------------------------------------------------

void SplatLayer::ToScript(const SplatLayer& layer, ScriptSplatLayer& out)
{
    // Textures cross over as script objects found or made from their ids; the other fields are
    // copied.
    out.texture = GetOrCreateScriptObjectById(layer.texture);
    out.normalMap = GetOrCreateScriptObjectById(layer.normalMap);
    out.tileSize = layer.tileSize;
    out.tileOffset = layer.tileOffset;
    out.specular = layer.specular;
    out.smoothness = layer.smoothness;
}

void SplatLayer::FromScript(const ScriptSplatLayer& in, SplatLayer& layer)
{
    layer.texture = ScriptObjectInstanceId(in.texture);
    layer.normalMap = ScriptObjectInstanceId(in.normalMap);
    layer.tileSize = in.tileSize;
    layer.tileOffset = in.tileOffset;
    layer.specular = in.specular;
    layer.smoothness = in.smoothness;
}

// ---- life cycle ----------------------------------------------------------------------------------

TerrainSplatData::~TerrainSplatData()
{
    // Unregistered textures belong to nobody else.
    if (m_BaseMapId == 0)
        DestroyGenerated(m_BaseMap, m_BaseMapId);
    // A registered map is left alone here; DestroyGeneratedTextures is the method that destroys
    // it.
    if (m_BaseSpecularMapId == 0)
        DestroyGenerated(m_BaseSpecularMap, m_BaseSpecularMapId);
}

void TerrainSplatData::Wake()
{
    if (GetTerrainRecordObservers().splatWake)
        GetTerrainRecordObservers().splatWake(*this);
    // Comes before the base maps because the blend reads its weights from these textures.
    EnsureAlphaTextures();
    // A map without an id was already blended by RegenerateWhenLoaded, so registering it is
    // enough. Otherwise the maps are generated now, with loading allowed.
    if (m_BaseMap && m_BaseMapId == 0)
        RegisterGeneratedTextures();
    else
        GenerateBaseMaps(false);
}

void TerrainSplatData::DestroyGeneratedTextures()
{
    if (GetTerrainRecordObservers().splatDestroyGeneratedTextures)
        GetTerrainRecordObservers().splatDestroyGeneratedTextures(*this);
    DestroyGenerated(m_BaseMap, m_BaseMapId);
    DestroyGenerated(m_BaseSpecularMap, m_BaseSpecularMapId);
}

void TerrainSplatData::RegenerateWhenLoaded()
{
    if (GetTerrainRecordObservers().splatRefreshBaseMaps)
        GetTerrainRecordObservers().splatRefreshBaseMaps(*this);
    // Does nothing while a layer or alpha texture is not live yet. Newly made maps stay without
    // ids, which Wake takes as the sign to register them.
    GenerateBaseMaps(true);
}

void TerrainSplatData::RegisterGeneratedTextures()
{
    // An id on the base map means the pair is already registered, so later generations pass
    // through here without effect.
    if (!m_BaseMap || m_BaseMapId != 0)
        return;
    for (Texture2D* texture : {m_BaseMap, m_BaseSpecularMap})
    {
        if (!texture)
            continue;
        RegisterNewObject(texture);
        texture->SetVisibilityFlags(kGeneratedVisibility);
        texture->SetWrapMode(kWrapClamp);
    }
    // The ids are read only after registration, and both are stored before either texture is
    // woken.
    m_BaseMapId = m_BaseMap->GetInstanceId();
    m_BaseSpecularMapId = m_BaseSpecularMap ? m_BaseSpecularMap->GetInstanceId() : 0;
    for (Texture2D* texture : {m_BaseMap, m_BaseSpecularMap})
        if (texture)
            texture->WakeAfterLoad(0);
}

// ---- alpha textures ------------------------------------------------------------------------------

Texture2D* TerrainSplatData::CreateAlphaTexture(const Color& color)
{
    auto* texture = static_cast<Texture2D*>(CreateObjectOfType(Texture2D::GetClassTypeInfo(), 0,
                                                               kGeneratedTextureCategory, kCreateRegisteredLocked));
    if (!texture)
        return nullptr;
    texture->Reset();
    texture->WakeAfterLoad(0);
    texture->Reinitialize(alphaMapResolution, alphaMapResolution, kAlphaFormat, kTexture2DMipMaps, 1, -1, nullptr);
    texture->SetWrapMode(kWrapClamp);
    FillTextureWithColor(color, *texture);
    char name[48];
    std::snprintf(name, sizeof name, kSplatAlphaTextureNamePattern, int32_t(alphaTextures.size()));
    texture->SetName(name);
    return texture;
}

Texture2D* TerrainSplatData::GetAlphaTexture(int32_t index) const
{
    if (index < 0 || index >= int32_t(alphaTextures.size()))
        return nullptr;
    // An id that leads to no object, or to one that is not a 2D texture, gives null like an index
    // out of range.
    return AsTexture2D(ObjectRef::Get(alphaTextures[uint32_t(index)]));
}

void TerrainSplatData::DestroyAlphaTexturesFrom(int32_t index)
{
    for (int32_t j = index; j < int32_t(alphaTextures.size()); ++j)
        if (SceneObject* texture = FindLiveObject(alphaTextures[uint32_t(j)]))
            DestroySceneObject(texture);
    // The test keeps the list from growing: an index at or past the end changes nothing.
    if (index < int32_t(alphaTextures.size()))
        alphaTextures.ResizeUninitialized(uint32_t(index));
}

void TerrainSplatData::EnsureAlphaTextures()
{
    // Four layers share a texture, rounded up: 4 layers need one, 5 need two, and no layers need
    // none.
    const uint32_t wanted = (layers.size() + 3) / 4;
    // Loaded data may hold fewer entries than their layers need: the list is
    // extended first so that no layer reaches past it.
    while (alphaTextures.size() < wanted)
        alphaTextures.PushBack(0);
    for (uint32_t j = 0; j < wanted; ++j)
    {
        // An id that leads to an object, loaded if need be, is kept; only a zero or dead id gets a
        // new texture.
        if (ResolveTexture(alphaTextures[j], true))
            continue;
        // The first texture starts with red at 1, which gives the first layer full weight
        // everywhere. The others start at zero, so their layers do not show until they are
        // painted.
        Texture2D* texture = CreateAlphaTexture(j == 0 ? Color(1, 0, 0, 0) : Color(0, 0, 0, 0));
        alphaTextures[j] = texture ? texture->GetInstanceId() : 0;
        dirty = 1;
    }
}

void TerrainSplatData::SetSplatLayers(const DynamicArray<SplatLayer>& newLayers)
{
    const uint32_t wanted = (newLayers.size() + 3) / 4;
    while (alphaTextures.size() < wanted)
    {
        // The texture is made before its id is appended, so the list's length at that moment is
        // its index. That picks the red fill for the first one and supplies the number in its
        // name.
        Texture2D* texture = CreateAlphaTexture(alphaTextures.empty() ? Color(1, 0, 0, 0) : Color(0, 0, 0, 0));
        alphaTextures.PushBack(texture ? texture->GetInstanceId() : 0);
    }
    // Surplus textures are destroyed, not kept for later: going from 5 layers to 4 loses the fifth
    // layer's weights.
    if (wanted < alphaTextures.size())
        DestroyAlphaTexturesFrom(int32_t(wanted));
    // The layers change only once the texture list matches them; the generation that follows reads
    // both.
    layers.Assign(newLayers);
    GenerateBaseMaps(false);
}

void TerrainSplatData::SetAlphaMapResolution(int32_t resolution)
{
    // Stored first, because the generation checks the textures' width against it.
    alphaMapResolution = resolution;
    for (int32_t j = 0; j < int32_t(alphaTextures.size()); ++j)
    {
        Texture2D* texture = GetAlphaTexture(j);
        if (!texture)
            continue;
        // Painted weights are not resampled. Each texture is refilled, which leaves the first
        // layer covering the whole terrain.
        texture->Reinitialize(resolution, resolution, kAlphaFormat, kTexture2DMipMaps, 1, -1, nullptr);
        FillTextureWithColor(j == 0 ? Color(1, 0, 0, 0) : Color(0, 0, 0, 0), *texture);
    }
    GenerateBaseMaps(false);
}

void TerrainSplatData::SetBaseMapResolution(int32_t resolution)
{
    // A value below 1 is stored too, but the generation then logs an error and leaves the existing
    // maps as they are.
    baseMapResolution = resolution;
    GenerateBaseMaps(false);
}

void TerrainSplatData::SetUsesMetallic(bool uses)
{
    // Only a real change marks the data; the maps are not rebuilt here.
    if (uint8_t(uses) != usesMetallic)
        dirty = 1;
    usesMetallic = uint8_t(uses);
}

void TerrainSplatData::SetUsesSmoothness(bool uses)
{
    // This setting decides whether the next generation fills a missing alpha channel from the
    // layer's smoothness.
    if (uint8_t(uses) != usesSmoothness)
        dirty = 1;
    usesSmoothness = uint8_t(uses);
}

// ---- alpha map rectangles ------------------------------------------------------------------------

namespace
{

// Refuses, with one error, a rectangle that does not lie inside the alpha map.
bool CheckRectangle(int32_t x, int32_t y, int32_t width, int32_t height, int32_t resolution,
                    const SceneObject* owner)
{
    // The sums are taken in 64 bits so that a large x plus width cannot wrap round to a small
    // value. An empty rectangle passes, even at the far edge: with a resolution of 512, x 512 and
    // width 0 fit, while x 500 and width 13 do not.
    if (x >= 0 && y >= 0 && width >= 0 && height >= 0 && int64_t(x) + width <= resolution &&
        int64_t(y) + height <= resolution)
        return true;
    LogMessage("The rectangle lies outside the terrain's alpha map", 0, __FILE__, kSplatAlphaRectangleLine, kErrorMode,
               owner);
    return false;
}

void LogMissingAlphaTexture(int32_t index, const SceneObject* owner)
{
    char text[96];
    std::snprintf(text, sizeof text, "The terrain's alpha texture %d is missing", index);
    LogMessage(text, 0, __FILE__, kSplatAlphaTextureLine, kErrorMode, owner);
}

} // namespace

bool TerrainSplatData::GetAlphaMaps(int32_t x, int32_t y, int32_t width, int32_t height, float* out)
{
    if (!CheckRectangle(x, y, width, height, alphaMapResolution, m_Owner))
        return false;
    const int32_t layerCount = int32_t(layers.size());
    const uint32_t pixels = uint32_t(width) * uint32_t(height);
    // Weights lie pixel by pixel, one float per layer. Zeroing them all first gives the layers of
    // a missing or unreadable texture a weight of 0, and the call still returns true.
    std::fill(out, out + size_t(pixels) * size_t(layerCount), 0.0f);
    ColorBuffer buffer(pixels);
    // The second test stops at textures beyond the last layer, so the channel count below is at
    // least 1.
    for (int32_t j = 0; j < int32_t(alphaTextures.size()) && 4 * j < layerCount; ++j)
    {
        Texture2D* texture = GetAlphaTexture(j);
        if (!texture)
        {
            LogMissingAlphaTexture(j, m_Owner);
            continue;
        }
        if (!texture->GetPixelsFloat(x, y, width, height, 0, buffer.data(), 0))
            continue;
        const int32_t channels = std::min(4, layerCount - 4 * j);
        for (uint32_t p = 0; p < pixels; ++p)
        {
            const float* colour = &buffer.data()[p].r;
            // With 6 layers, texture 1 carries only layers 4 and 5, and layer 5 of pixel 2 lands
            // at 2 * 6 + 5 = 17. Stepping from r relies on the four channels lying side by side.
            for (int32_t c = 0; c < channels; ++c)
                out[size_t(p) * size_t(layerCount) + size_t(4 * j + c)] = colour[c];
        }
    }
    return true;
}

bool TerrainSplatData::SetAlphaMaps(int32_t x, int32_t y, int32_t width, int32_t height, const float* in)
{
    if (!CheckRectangle(x, y, width, height, alphaMapResolution, m_Owner))
        return false;
    // The input has the layout GetAlphaMaps writes, width * height * layers floats. Values are
    // passed on as given; a pixel's weights are not scaled to add up to 1.
    const int32_t layerCount = int32_t(layers.size());
    const uint32_t pixels = uint32_t(width) * uint32_t(height);
    ColorBuffer buffer(pixels);
    for (int32_t j = 0; j < int32_t(alphaTextures.size()) && 4 * j < layerCount; ++j)
    {
        Texture2D* texture = GetAlphaTexture(j);
        if (!texture)
        {
            LogMissingAlphaTexture(j, m_Owner);
            continue;
        }
        const int32_t channels = std::min(4, layerCount - 4 * j);
        for (uint32_t p = 0; p < pixels; ++p)
        {
            float* colour = &buffer.data()[p].r;
            // All four channels are written, because the buffer still holds the previous texture's
            // colours. Channels without a layer become 0.
            for (int32_t c = 0; c < 4; ++c)
                colour[c] = c < channels ? in[size_t(p) * size_t(layerCount) + size_t(4 * j + c)] : 0.0f;
        }
        texture->SetPixelsFloat(x, y, width, height, int32_t(pixels), buffer.data(), 0, 0);
        texture->Apply(true, false);
    }
    // The blended maps now lag behind the weights, and stay so until the next generation.
    dirty = 1;
    return true;
}

// ---- base maps -----------------------------------------------------------------------------------

bool TerrainSplatData::AreTexturesLoaded() const
{
    // Nothing is loaded by this check, and a zero id counts as not loaded. One layer without a
    // texture therefore holds back a generation that requires loaded textures.
    for (const SplatLayer& layer : layers)
        if (!IsLoadedTexture2D(layer.texture))
            return false;
    for (InstanceId id : alphaTextures)
        if (!IsLoadedTexture2D(id))
            return false;
    return true;
}

void TerrainSplatData::BuildAlphaBytes(DynamicArray<uint8_t>& out, bool requireLoaded)
{
    // The weights are unpacked to one byte per texel and layer, at texel * layers + layer. The
    // lookups and size checks run first because they may change alphaMapResolution, on which the
    // size of that table depends.
    const int32_t textureCount = int32_t(alphaTextures.size());
    DynamicArray<Texture2D*> textures(kSamplerCategory);
    textures.ResizeInitialized(uint32_t(textureCount));
    for (int32_t j = 0; j < textureCount; ++j)
    {
        Texture2D* texture = AsTexture2D(ResolveTexture(alphaTextures[uint32_t(j)], !requireLoaded));
        textures[uint32_t(j)] = texture;
        char text[112];
        if (!texture)
        {
            std::snprintf(text, sizeof text, "The terrain's alpha texture %d is missing or not a 2D texture", j);
            LogMessage(text, 0, __FILE__, kSplatAlphaTextureLine, kErrorMode, m_Owner);
        }
        else if (texture->GetWidth() != alphaMapResolution)
        {
            // The first texture decides: if it is 256 wide while the stored resolution is 512, the
            // member becomes 256 and later textures are measured against that. A later one of
            // another size is only reported and then skipped.
            if (j == 0)
            {
                std::snprintf(text, sizeof text, "The terrain's alpha map resolution %d becomes its texture's %d",
                              alphaMapResolution, texture->GetWidth());
                LogMessage(text, 0, __FILE__, kSplatAlphaResolutionLine, kWarningMode, m_Owner);
                alphaMapResolution = texture->GetWidth();
            }
            else
            {
                std::snprintf(text, sizeof text, "The terrain's alpha texture %d has another size than the first", j);
                LogMessage(text, 0, __FILE__, kSplatAlphaSizeLine, kErrorMode, m_Owner);
            }
        }
    }
    const int32_t resolution = alphaMapResolution;
    const uint32_t texelCount = uint32_t(resolution) * uint32_t(resolution);
    const int32_t layerCount = int32_t(layers.size());
    // Emptied first so that the resize initialises each byte instead of keeping old ones; textures
    // skipped below rely on their weights starting at zero.
    out.ResizeInitialized(0);
    out.ResizeInitialized(texelCount * uint32_t(layerCount));
    DynamicArray<PackedColor> colours(MemoryCategory::Temporary);
    for (int32_t j = 0; j < textureCount && 4 * j < layerCount; ++j)
    {
        Texture2D* texture = textures[uint32_t(j)];
        const int32_t channels = std::min(4, layerCount - 4 * j);
        if (!texture || texture->GetWidth() != resolution || texture->GetHeight() != resolution)
        {
            // Logged above; its layers weigh nothing.
            continue;
        }
        colours.ResizeInitialized(0);
        colours.ResizeInitialized(texelCount);
        // A failed read may leave the buffer in any state, so it is cleared and the layers get
        // weight 0.
        if (!texture->GetPixels32(0, colours.data(), int32_t(texelCount)))
            std::memset(static_cast<void*>(colours.data()), 0, texelCount * sizeof(PackedColor));
        for (uint32_t t = 0; t < texelCount; ++t)
        {
            const uint8_t* bytes = &colours[t].r;
            for (int32_t c = 0; c < channels; ++c)
                out[t * uint32_t(layerCount) + uint32_t(4 * j + c)] = bytes[c];
        }
    }
}

bool TerrainSplatData::PrepareGeneratedTexture(Texture2D*& texture, int32_t size)
{
    // On success the caller's pointer holds a readable texture of size by size; on failure the
    // caller must stop, as there is nothing to write to.
    if (!texture)
    {
        const TypeInfo* type = Texture2D::GetClassTypeInfo();
        // Made without an id: it gets one when the generation registers it.
        texture = type && type->factory
                      ? static_cast<Texture2D*>(type->factory(kGeneratedTextureCategory, kCreateUnregisteredWithId))
                      : nullptr;
        if (!texture || !texture->Reinitialize(size, size, kBaseMapFormat, kTexture2DMipMaps, 1, -1, nullptr) ||
            !texture->HasReadablePixels())
        {
            LogMessage("The terrain's base map could not be created", 0, __FILE__, kSplatBaseMapCreationLine,
                       kErrorMode, m_Owner);
            // A half-made texture is released and the pointer cleared, so the next generation
            // starts from nothing.
            if (texture)
                ReleaseObjectMemory(texture);
            texture = nullptr;
            return false;
        }
        return true;
    }
    // A map that already fits is reused, which keeps its object and its id.
    if (texture->GetWidth() == size && texture->GetHeight() == size &&
        texture->GetTextureFormat() == kBaseMapFormat && texture->HasReadablePixels())
        return true;
    if (!texture->Reinitialize(size, size, kBaseMapFormat, kTexture2DMipMaps, 1, -1, nullptr) ||
        !texture->HasReadablePixels())
    {
        LogMessage("The terrain's base map could not be re-initialised", 0, __FILE__, kSplatBaseMapCreationLine,
                   kErrorMode, m_Owner);
        // The texture itself is kept here, unlike a failed new one, since it may already be
        // registered.
        return false;
    }
    return true;
}

namespace
{

// Reads the layer's texture at the level whose texel density matches the
// base map and sets up its 16.16 stepping; false when it has no usable texture.
void PrepareLayerSampler(const SplatLayer& layer, int32_t index, Texture2D* texture, const Vector3& size,
                         int32_t baseSize, bool smoothnessInAlpha, const SceneObject* owner, LayerSampler& sampler)
{
    // These values stand when the sizes are unusable: one repeat and no offset.
    float repeatsX = 1.0f, repeatsZ = 1.0f, offsetX = 0.0f, offsetZ = 0.0f;
    if (IsPositiveFinite(layer.tileSize.x) && IsPositiveFinite(layer.tileSize.y) && IsPositiveFinite(size.x) &&
        IsPositiveFinite(size.z))
    {
        // A terrain 1000 units wide with tiles of 10 repeats 100 times. Offsets become fractions
        // of the terrain here, and turn into texels below when multiplied by the repeats and the
        // texture size.
        repeatsX = size.x / layer.tileSize.x;
        repeatsZ = size.z / layer.tileSize.y;
        offsetX = layer.tileOffset.x / size.x;
        offsetZ = layer.tileOffset.y / size.z;
        if (!std::isfinite(offsetX) || !std::isfinite(offsetZ))
            offsetX = offsetZ = 0.0f;
    }
    else
    {
        // A repeat count from a zero or broken size would be infinite.
        char text[112];
        std::snprintf(text, sizeof text, "The terrain layer %d has no usable tile or terrain size; it is drawn once",
                      index);
        LogMessage(text, 0, __FILE__, kSplatLayerTilingLine, kWarningMode, owner);
    }
    const int32_t textureWidth = texture->GetWidth();
    const int32_t textureHeight = texture->GetHeight();
    // Base map pixels per repeat; 1024 pixels over 100 repeats give 10. The minimum of 1 keeps the
    // divisor below from being zero when a tile is smaller than a pixel.
    const int64_t perRepeatX = std::max<int64_t>(1, int64_t(double(baseSize) / repeatsX));
    const int64_t perRepeatZ = std::max<int64_t>(1, int64_t(double(baseSize) / repeatsZ));
    // Texels per base map pixel, by area; half its base 2 logarithm is the number of halvings per
    // axis. A 512 x 512 texture over 10 x 10 pixels gives 2621, hence level 5, which is 16 texels
    // wide. A ratio of 1 or less stays at level 0 and keeps zero out of the logarithm.
    const int64_t ratio = (int64_t(textureWidth) * textureHeight) / (perRepeatX * perRepeatZ);
    int32_t mip = ratio > 1 ? int32_t(0.5 * std::log(double(ratio)) / kMipDivisor) : 0;
    mip = std::clamp(mip, 0, std::max(0, texture->GetMipLevelCount() - 1));
    // A small level of a block format still fills a whole block, so neither side goes below the
    // format's alignment.
    const int32_t granularity = std::max(1, GetTextureFormatSizeAlignment(texture->GetTextureFormat()));
    const int32_t width = std::max(textureWidth >> mip, granularity);
    const int32_t height = std::max(textureHeight >> mip, granularity);
    sampler.width = width;
    sampler.texels.ResizeInitialized(uint32_t(width) * uint32_t(height));
    if (!texture->GetPixels32(mip, sampler.texels.data(), int32_t(sampler.texels.size())))
    {
        char text[96];
        std::snprintf(text, sizeof text, "The pixels of terrain layer %d's texture cannot be read", index);
        LogMessage(text, 0, __FILE__, kSplatLayerPixelsLine, kWarningMode, owner);
        // Zeroed texels let the layer add nothing to the blend instead of stray memory.
        std::memset(static_cast<void*>(sampler.texels.data()), 0, sampler.texels.size() * sizeof(PackedColor));
    }
    // A format without alpha has no smoothness per texel, so the layer's own value fills in. The
    // product is cut, not rounded: 0.5 becomes 127.
    if (smoothnessInAlpha && !TextureFormatHasAlpha(texture->GetTextureFormat()))
    {
        const uint8_t alpha = uint8_t(std::clamp(int32_t(255.0f * layer.smoothness), 0, 255));
        for (PackedColor& texel : sampler.texels)
            texel.a = alpha;
    }
    // Every step and position is kept modulo the wrap period, so that large
    // repeat counts and offsets wrap instead of overflowing.
    const int64_t periodX = int64_t(width) << 16;
    const int64_t periodY = int64_t(height) << 16;
    sampler.xMask = int32_t(periodX - 1);
    sampler.yMask = int32_t(periodY - 1);
    // fmod keeps the sign, so a negative value stays negative until it is masked. The AND then
    // moves it into the period, where -1 becomes the last position.
    auto wrapped = [](double value, int64_t period)
    {
        double reduced = std::fmod(std::trunc(value), double(period));
        return int64_t(reduced);
    };
    // With 16 texels, 100 repeats and 1024 pixels the step is 1.5625 texels, or 102400 in 16.16.
    sampler.xStep = int32_t(wrapped(double(width) * repeatsX / baseSize * 65536.0, periodX) & (periodX - 1));
    sampler.yStep = int32_t(wrapped(double(height) * repeatsZ / baseSize * 65536.0, periodY) & (periodY - 1));
    sampler.xStart = int32_t(wrapped(double(offsetX) * repeatsX * width * 65536.0, periodX));
    const int64_t zOffset = wrapped(double(offsetZ) * repeatsZ * height * 65536.0, periodY);
    // Sampling starts half a step in, at the middle of the first pixel. The offset is subtracted
    // along z, whereas along x it is added.
    sampler.y = int32_t((int64_t(sampler.yStep / 2) - zOffset) & (periodY - 1));
    sampler.x = 0;
}

// Adds (channel x weight) >> 8 of the four channels of a texel, two channels
// a lane pair; each 16-bit lane holds its own sum.
inline void AddWeighted(uint32_t texel, uint32_t weight, uint32_t& redBlue, uint32_t& greenAlpha)
{
    // Red and blue lie 16 bits apart, and 255 * 255 = 65025 still fits a lane, so a product does
    // not spill into its neighbour. The shift turns a full channel at full weight into 254; 258
    // such layers fit before a lane overflows. The lanes assume red in the lowest byte of the
    // word.
    redBlue += (((texel & 0x00FF00FFu) * weight) >> 8) & 0x00FF00FFu;
    greenAlpha += ((((texel >> 8) & 0x00FF00FFu) * weight) >> 8) & 0x00FF00FFu;
}

// The lane sums as bytes R, G, B, A, each clamped so that none carries into the next.
inline void StoreClamped(uint8_t* pixel, uint32_t redBlue, uint32_t greenAlpha)
{
    // A pixel's weights may add up to more than 1: contributions of 200 and 100 make 300, which is
    // stored as 255.
    pixel[0] = uint8_t(std::min<uint32_t>(redBlue & 0xFFFFu, 255));
    pixel[1] = uint8_t(std::min<uint32_t>(greenAlpha & 0xFFFFu, 255));
    pixel[2] = uint8_t(std::min<uint32_t>(redBlue >> 16, 255));
    pixel[3] = uint8_t(std::min<uint32_t>(greenAlpha >> 16, 255));
}

uint8_t ToByteRounded(float value)
{
    // Clamped before the cast, so the result stays within 0 to 255; 0.5 gives 128.
    return uint8_t(int32_t(255.0f * std::clamp(value, 0.0f, 1.0f) + 0.5f));
}

} // namespace

void TerrainSplatData::GenerateBaseMaps(bool requireLoaded)
{
    // An early return, here or below, leaves dirty and baseMapColorSpace untouched, so an
    // abandoned run is not taken for a finished one.
    if (requireLoaded && !AreTexturesLoaded())
        return;
    const int32_t baseSize = baseMapResolution;
    if (baseSize < 1)
    {
        LogMessage("The terrain's base map resolution is not positive", 0, __FILE__, kSplatBaseMapCreationLine,
                   kErrorMode, m_Owner);
        return;
    }
    if (!PrepareGeneratedTexture(m_BaseMap, baseSize))
        return;
    // The quotient of a tiny base map would make the specular map empty.
    const int32_t specularSize = std::max(1, std::min(alphaMapResolution, baseSize / 4));
    // A base map of 1024 with an alpha map of 512 gets a specular map of 256; a base map of 2
    // still gets one of 1.
    if (!PrepareGeneratedTexture(m_BaseSpecularMap, specularSize))
        return;

    // Without an owner the size is zero, and each textured layer is then drawn once, with a
    // warning.
    const Vector3 size = m_Owner ? m_Owner->GetHeightmap().GetSize() : Vector3(0, 0, 0);
    const int32_t layerCount = int32_t(layers.size());
    std::vector<LayerSampler> built(size_t(std::max(layerCount, 0)));
    bool srgb = false;
    for (int32_t i = 0; i < layerCount; ++i)
    {
        LayerSampler& sampler = built[size_t(i)];
        Texture2D* texture = AsTexture2D(ResolveTexture(layers[uint32_t(i)].texture, !requireLoaded));
        if (!texture)
        {
            char text[96];
            std::snprintf(text, sizeof text, "The texture of terrain layer %d is missing or not a 2D texture", i);
            LogMessage(text, 0, __FILE__, kSplatLayerTextureLine, kErrorMode, m_Owner);
            // One white texel with zero steps and masks takes the texture's place: each pixel
            // reads texel 0, and the layer shows white where it has weight.
            sampler.width = 1;
            sampler.texels.PushBack(PackedColor(255, 255, 255, 255));
            continue;
        }
        PrepareLayerSampler(layers[uint32_t(i)], i, texture, size, baseSize, usesSmoothness != 0, m_Owner, sampler);
        if (texture->GetColorSpace() != 0)
            srgb = true;
    }
    // The float blend needs both a layer texture whose colour space is not 0 and a current colour
    // space of 1; otherwise the bytes are blended as stored.
    const bool floatPath = srgb && GetColorSpace() == 1;
    m_BaseMap->SetColorSpace(srgb ? 1 : 0);
    if (floatPath)
        for (LayerSampler& sampler : built)
        {
            sampler.floatTexels.ResizeUninitialized(sampler.texels.size());
            for (uint32_t t = 0; t < sampler.texels.size(); ++t)
            {
                const PackedColor c = sampler.texels[t];
                sampler.floatTexels[t] = Color(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
            }
        }

    DynamicArray<uint8_t> alpha(MemoryCategory::Temporary);
    BuildAlphaBytes(alpha, requireLoaded);
    // Read only now, because BuildAlphaBytes may have changed the member to the first texture's
    // width, and the indexing below must match the table it built.
    const int32_t resolution = alphaMapResolution;
    DynamicArray<float> floatAlpha(MemoryCategory::Temporary);
    if (floatPath)
    {
        floatAlpha.ResizeUninitialized(alpha.size());
        for (uint32_t k = 0; k < alpha.size(); ++k)
            floatAlpha[k] = alpha[k] / 255.0f;
    }

    m_BaseMap->UnsharePixelData();
    ImageRef image;
    if (m_BaseMap->WritePixels(image))
    {
        // Alpha texels per pixel in 16.16, held in 64 bits because 32768 << 16 does not fit a
        // signed 32-bit value. With 512 over 1024 the step is 32768, so pixel 3 reads texel 1.
        // Rounding down keeps the last pixel inside the alpha map.
        const int64_t alphaStep = (int64_t(resolution) << 16) / baseSize;
        for (int32_t py = 0; py < baseSize; ++py)
        {
            uint8_t* row = image.GetRowPtr(py);
            if (layerCount == 0)
            {
                // Without layers there is nothing to sum, so the map is plain white.
                std::memset(row, 255, size_t(baseSize) * 4);
                continue;
            }
            const int64_t ay = (int64_t(py) * alphaStep) >> 16;
            for (LayerSampler& s : built)
            {
                // Each row starts again half a step in plus the offset; the mask also brings a
                // negative start into range.
                s.x = (s.xStep / 2 + s.xStart) & s.xMask;
                s.rowBase = (s.y >> 16) * s.width;
            }
            for (int32_t px = 0; px < baseSize; ++px)
            {
                const int64_t ax = (int64_t(px) * alphaStep) >> 16;
                // Must match the order BuildAlphaBytes writes: row, column, then layer.
                const size_t weightBase = size_t(ay * resolution + ax) * size_t(layerCount);
                uint8_t* pixel = row + size_t(px) * 4;
                if (!floatPath)
                {
                    // Two channels per lane pair, each lane wide enough for the
                    // sum; clamped so no channel carries into the next.
                    uint32_t redBlue = 0, greenAlpha = 0;
                    for (int32_t i = 0; i < layerCount; ++i)
                    {
                        LayerSampler& s = built[size_t(i)];
                        uint32_t texel;
                        std::memcpy(&texel, &s.texels[uint32_t(s.rowBase + (s.x >> 16))], 4);
                        // Advanced whatever the weight is, so that all layers stay on the same
                        // pixel.
                        s.x = (s.x + s.xStep) & s.xMask;
                        AddWeighted(texel, alpha[uint32_t(weightBase) + uint32_t(i)], redBlue, greenAlpha);
                    }
                    StoreClamped(pixel, redBlue, greenAlpha);
                }
                else
                {
                    float sum[4] = {0, 0, 0, 0};
                    for (int32_t i = 0; i < layerCount; ++i)
                    {
                        LayerSampler& s = built[size_t(i)];
                        const Color& texel = s.floatTexels[uint32_t(s.rowBase + (s.x >> 16))];
                        s.x = (s.x + s.xStep) & s.xMask;
                        const float weight = floatAlpha[uint32_t(weightBase) + uint32_t(i)];
                        // Squaring here and the root below approximate the way to linear light and
                        // back. Equal parts of black and white give sqrt(0.5) * 255, stored as
                        // 180, where the byte blend gives about 127.
                        sum[0] += weight * texel.r * texel.r;
                        sum[1] += weight * texel.g * texel.g;
                        sum[2] += weight * texel.b * texel.b;
                        sum[3] += weight * texel.a * texel.a;
                    }
                    for (int32_t c = 0; c < 4; ++c)
                        pixel[c] = uint8_t(std::min(int32_t(255.0f * std::sqrt(sum[c])), 255));
                }
            }
            // y moves once per row, after all pixels have used the row base taken from it.
            for (LayerSampler& s : built)
                s.y = (s.y + s.yStep) & s.yMask;
        }
    }

    // The specular map: one colour per layer, blended by the nearest alpha texel.
    DynamicArray<uint32_t> layerColours(kSamplerCategory);
    for (const SplatLayer& layer : layers)
    {
        // With metallic in use, the w value is spread over the three colour channels as a grey.
        // The alpha byte is 255 in both cases.
        const Vector4 v = usesMetallic ? Vector4(layer.specular.w, layer.specular.w, layer.specular.w, 1.0f)
                                       : layer.specular;
        const uint8_t bytes[4] = {ToByteRounded(v.x), ToByteRounded(v.y), ToByteRounded(v.z), 255};
        uint32_t packed;
        std::memcpy(&packed, bytes, 4);
        layerColours.PushBack(packed);
    }
    m_BaseSpecularMap->UnsharePixelData();
    ImageRef specular;
    if (m_BaseSpecularMap->WritePixels(specular))
    {
        // This map has its own step because its size differs: 512 over 256 gives 131072, so a
        // pixel reads every second alpha texel, with no averaging.
        const int64_t alphaStep = (int64_t(resolution) << 16) / specularSize;
        for (int32_t py = 0; py < specularSize; ++py)
        {
            uint8_t* row = specular.GetRowPtr(py);
            const int64_t ay = (int64_t(py) * alphaStep) >> 16;
            for (int32_t px = 0; px < specularSize; ++px)
            {
                const int64_t ax = (int64_t(px) * alphaStep) >> 16;
                const size_t weightBase = size_t(ay * resolution + ax) * size_t(layerCount);
                uint32_t redBlue = 0, greenAlpha = 0;
                // With no layers the sums stay 0, so this map comes out black while the base map
                // is white.
                for (int32_t i = 0; i < layerCount; ++i)
                {
                    AddWeighted(layerColours[uint32_t(i)], alpha[uint32_t(weightBase) + uint32_t(i)], redBlue,
                                greenAlpha);
                }
                StoreClamped(row + size_t(px) * 4, redBlue, greenAlpha);
            }
        }
    }

    m_BaseMap->Apply(true, false);
    m_BaseSpecularMap->Apply(true, false);
    // Skipped when only live textures were allowed, which leaves new maps for Wake to register.
    if (!requireLoaded)
        RegisterGeneratedTextures();
    // GetBaseMap compares this with the current colour space to tell when the blend is out of
    // date.
    baseMapColorSpace = GetColorSpace();
    dirty = 0;
}

Texture2D* TerrainSplatData::GetBaseMap()
{
    // The blend depends on the colour space, so a change since the last generation rebuilds both
    // maps here, with loading allowed.
    if (GetColorSpace() != baseMapColorSpace)
        GenerateBaseMaps(false);
    // A map that was generated but not yet registered is not handed out.
    return m_BaseMap && m_BaseMapId != 0 ? m_BaseMap : nullptr;
}

Texture2D* TerrainSplatData::GetBaseSpecularMap() const
{
    // Does not regenerate by itself: after a change of colour space it is GetBaseMap that brings
    // both maps up to date.
    return m_BaseSpecularMap && m_BaseSpecularMapId != 0 ? m_BaseSpecularMap : nullptr;
}
