#include "text/fonts/FontTexture.h"

#include "app/TimeManager.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/materials/Material.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/textures/Texture2D.h"
#include "images/Image.h"
#include "images/TextureFormat.h"
#include "object/types/TypeRegistry.h"
#include "resources/BuiltinResources.h"
#include "text/fonts/Font.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// The device type whose textures lose their contents with their storage.
constexpr int32_t kDeviceTypeRecreatesTextures = 16;
constexpr int32_t kStackClearBytes = 2000;

template <class T> using TemporaryVector = std::vector<T, StandardAllocator<T, MemoryCategory::Temporary>>;

// Rebuild notifications in progress: a refresh that rebuilds again does not
// call the scripts a second time.
int32_t s_RefreshNesting = 0;

int32_t CurrentFrameCount()
{
    TimeManager* time = GetTimeManager();
    return time != nullptr ? time->GetFrameCount() : 0;
}

int32_t NextPowerOfTwo(int64_t value)
{
    int64_t p = 1;
    while (p < value && p < (int64_t(1) << 30))
        p <<= 1;
    return int32_t(p);
}

int32_t RoundToNearest(float value)
{
    return int32_t(std::floor(value + kFontRoundingOffset));
}

Texture2D* ResolveFontTexture(const Font* font)
{
    const InstanceId id = font->GetTexture();
    return id != 0 ? dynamic_cast<Texture2D*>(ObjectRef::Get(id)) : nullptr;
}

void UploadRegion(Texture2D& texture, const uint8_t* pixels, int32_t x, int32_t y, int32_t width, int32_t height)
{
    GraphicsDevice* device = GetGraphicsDeviceOrMain();
    if (device == nullptr)
        return;
    const TextureRegionUpdate update{texture.GetTextureId(), x, y, width, height, uint32_t(width) * uint32_t(height)};
    device->UpdateTextureRegion(update, pixels);
}

// The bytes into the texture's pixel copy at (x, y), clipped to it.
void WriteIntoPixelCopy(Texture2D& texture, const uint8_t* pixels, int32_t x, int32_t y, int32_t width,
                        int32_t height)
{
    ImageRef image;
    if (!texture.GetWritableImage(image, 0, 0) || !image.HasData())
        return;
    for (int32_t row = 0; row < height; ++row)
    {
        if (y + row < 0 || y + row >= image.GetHeight() || x < 0 || x + width > image.GetWidth())
            continue;
        std::memcpy(image.GetRowPtr(y + row) + x, pixels + size_t(row) * size_t(width), size_t(width));
    }
}

// The characters a request met lately, by a hash of the character and its format.
struct SeenKey
{
    uint16_t code;
    int32_t size;
    int32_t style;
    bool used;
};
constexpr size_t kSeenKeySlots = 256;
size_t SeenSlot(uint16_t code, int32_t size, int32_t style)
{
    const uint32_t h = (uint32_t(code) * 2654435761u) ^ (uint32_t(size) * 40503u) ^ uint32_t(style);
    return size_t(h >> 24) % kSeenKeySlots;
}

// The small nesting the character requests follow: only what changes a key.
struct RequestFormat
{
    int32_t style;
    int32_t size;
};

// The wake mode of an object made in code.
constexpr int32_t kMadeInCodeWake = 4;

void SetUpObjectMadeInCode(SceneObject& object, const char* name)
{
    object.Reset();
    object.AfterReset();
    object.WakeAfterLoad(kMadeInCodeWake);
    if (name != nullptr)
        object.SetName(name);
}
} // namespace

FontTextHooks& GetFontTextHooks()
{
    static FontTextHooks hooks;
    return hooks;
}

bool FontData::IsAreaFree(int32_t x, int32_t y, int32_t width, int32_t height) const
{
    if (x < 0 || y < 0 || int64_t(x) + width > cellSize || int64_t(y) + height > cellSize)
        return false;
    for (const FontPackedRect& r : packedRects)
    {
        if (x < r.x + r.width && y < r.y + r.height && r.x < x + width && r.y < y + height)
            return false;
    }
    return true;
}

void FontData::ResetPacking()
{
    packedRects.clear();
    candidates.clear();
    candidateCursor = candidates.insert(FontCandidate{0, 0}).first;
}

void FontData::GrowTexture(int32_t glyphSize)
{
    if (textureWidth < textureHeight)
        textureWidth *= 2;
    else
        textureHeight *= 2;
    cellSize = std::min(textureWidth, std::max(cellSize, NextPowerOfTwo(int64_t(glyphSize) * 4)));
}

bool FontData::RebuildTexture()
{
    if (!IsDynamic())
        return true;
    const GraphicsCaps& caps = GetGraphicsCaps();
    const int32_t limit = std::min(kFontTextureSideLimit, caps.maxTextureSize);
    if (textureWidth > limit || textureHeight > limit)
    {
        char line[256];
        std::snprintf(line, sizeof(line),
                      "The texture of a %d px font would be larger than %d x %d texels; the characters of this "
                      "frame do not fit.",
                      owner->fontSize, limit, limit);
        LogMessage(line, 0, __FILE__, __LINE__, 1, owner);
        textureWidth = limit;
        textureHeight = limit;
        return false;
    }
    characters.ResizeUninitialized(0);
    characterLookup.clear();
    Texture2D* texture = ResolveFontTexture(owner);
    if (texture == nullptr)
        return false;
    const bool throughPixelCopy = caps.texturesUpdateThroughPixelCopy != 0;
    // Without region uploads the glyphs go into the pixel copy, which must stay.
    texture->SetReadable(throughPixelCopy);
    GraphicsDevice* device = GetGraphicsDeviceOrMain();
    const int32_t deviceType = device != nullptr ? device->GetDeviceType() : 0;
    if (texture->GetDataWidth() != textureWidth || texture->GetDataHeight() != textureHeight ||
        !texture->HasPixelStorage() || deviceType == kDeviceTypeRecreatesTextures || IsOpenGLDeviceType(deviceType))
    {
        texture->InitStorage(textureWidth, textureHeight, kTexFormatA8, textureWidth * textureHeight, 0, 1, 1);
        if (!texture->HasPixelStorage())
            return false;
        texture->UploadPixelCopy();
    }
    const size_t bytes = size_t(textureWidth) * size_t(textureHeight);
    if (throughPixelCopy)
    {
        ImageRef image;
        if (texture->GetWritableImage(image, 0, 0) && image.HasData())
        {
            for (int32_t row = 0; row < image.GetHeight(); ++row)
                std::memset(image.GetRowPtr(row), 0, size_t(image.GetWidth()));
        }
        texture->UploadPixelCopy();
    }
    else if (bytes < size_t(kStackClearBytes))
    {
        uint8_t zeros[kStackClearBytes] = {};
        UploadRegion(*texture, zeros, 0, 0, textureWidth, textureHeight);
    }
    else
    {
        TemporaryVector<uint8_t> zeros(bytes, 0);
        UploadRegion(*texture, zeros.data(), 0, 0, textureWidth, textureHeight);
    }
    ResetPacking();
    cellIndex = 0;
    cellSize = std::min(textureWidth, std::max(cellSize, NextPowerOfTwo(int64_t(owner->fontSize) * 8)));
    return true;
}

void FontData::AddCharacter(const Rect& textureRect, const Rect& vertexRect, float advance, uint32_t code,
                            uint8_t flipped, int32_t size, int32_t requestStyle, float scale)
{
    GlyphRecord record;
    record.index = int32_t(code - uint32_t(firstCharacter));
    record.textureRect = textureRect;
    record.vertexRect = vertexRect;
    record.advance = advance;
    record.size = size == 0 ? owner->fontSize : size;
    record.style = requestStyle;
    record.scale = scale;
    record.lastUsedFrame = CurrentFrameCount();
    record.flipped = flipped;
    characters.PushBack(record);
    InsertCharacterSorted(characterLookup, record);
}

bool FontData::PlaceRect(int32_t width, int32_t height, int32_t& X, int32_t& Y)
{
    int32_t x = 0, y = 0;
    for (;;)
    {
        const bool fromFirst = candidateCursor == candidates.begin();
        auto found = candidates.end();
        for (auto it = candidateCursor; it != candidates.end(); ++it)
        {
            if (IsAreaFree(it->x, it->y, width, height))
            {
                found = it;
                break;
            }
        }
        if (found != candidates.end())
        {
            x = found->x;
            y = found->y;
            // Slide left while the rectangle one texel further is free, then
            // up: in one step each, to the nearest edge that stops it.
            int32_t left = 0;
            for (const FontPackedRect& r : packedRects)
                if (r.y < y + height && y < r.y + r.height && r.x + r.width <= x)
                    left = std::max(left, r.x + r.width);
            x = left;
            int32_t top = 0;
            for (const FontPackedRect& r : packedRects)
                if (r.x < x + width && x < r.x + r.width && r.y + r.height <= y)
                    top = std::max(top, r.y + r.height);
            y = top;
            packedRects.push_back(FontPackedRect{x, y, width, height});
            candidateCursor = candidates.erase(found);
            if (x + width < cellSize)
                candidates.insert(FontCandidate{x + width, y});
            if (y + height < cellSize)
                candidates.insert(FontCandidate{x, y + height});
            break;
        }
        if (fromFirst)
        {
            const int64_t cells = int64_t(textureHeight / cellSize) * int64_t(textureWidth / cellSize);
            if (cellIndex + 1 >= cells)
                return false;
            ++cellIndex;
            ResetPacking();
        }
        else
            candidateCursor = candidates.begin();
    }
    const int64_t cellOrigin = int64_t(cellSize) * cellIndex;
    X = x + int32_t(cellOrigin % textureWidth);
    Y = y + cellSize * int32_t(cellOrigin / textureWidth);
    return true;
}

bool FontData::PackGlyph(uint32_t code, int32_t size, float scale, int32_t requestStyle)
{
    int32_t width = 0, height = 0, pitch = 0;
    Rect vertexRect(0, 0, 0, 0);
    float advance = 0.0f;
    const uint8_t* bitmap =
        RenderGlyph(width, height, pitch, vertexRect, advance, code, size, scale, requestStyle | style);
    if (bitmap == nullptr && width * height != 0)
    {
        width = 0;
        height = 0;
        advance = 0.0f;
    }
    uint8_t flipped = 0;
    TemporaryVector<uint8_t> buffer;
    if (bitmap != nullptr && width > height)
    {
        // Wide glyphs are stored turned, so that rows of them pack tighter.
        buffer.resize(size_t(width) * size_t(height));
        for (int32_t j = 0; j < height; ++j)
            for (int32_t i = 0; i < width; ++i)
                buffer[size_t(width - i) * size_t(height) - size_t(j) - 1] = bitmap[size_t(j) * size_t(pitch) + i];
        std::swap(width, height);
        pitch = width;
        bitmap = buffer.data();
        flipped = 1;
    }
    else if (bitmap != nullptr && pitch > width)
    {
        buffer.resize(size_t(width) * size_t(height));
        for (int32_t j = 0; j < height; ++j)
            std::memcpy(buffer.data() + size_t(j) * size_t(width), bitmap + size_t(j) * size_t(pitch), size_t(width));
        pitch = width;
        bitmap = buffer.data();
    }
    const float f = float(padding) / scale;
    vertexRect.x -= f;
    vertexRect.y += f;
    vertexRect.width += kGlyphPaddingFactor * f;
    vertexRect.height -= kGlyphPaddingFactor * f;

    const int32_t packedWidth = packingSpacing + 2 * padding + width;
    const int32_t packedHeight = packingSpacing + 2 * padding + height;
    int32_t X = 0, Y = 0;
    if (!PlaceRect(packedWidth, packedHeight, X, Y))
        return false;

    if (bitmap != nullptr)
    {
        if (Texture2D* texture = ResolveFontTexture(owner))
        {
            if (GetGraphicsCaps().texturesUpdateThroughPixelCopy == 0)
                UploadRegion(*texture, bitmap, X + padding, Y + padding, width, height);
            else
                WriteIntoPixelCopy(*texture, bitmap, X + padding, Y + padding, width, height);
        }
    }
    const float tw = float(textureWidth), th = float(textureHeight);
    const Rect textureRect(float(X) / tw, float(Y + 2 * padding + height) / th, float(width + 2 * padding) / tw,
                           -float(height + 2 * padding) / th);
    AddCharacter(textureRect, vertexRect, advance, code, flipped, size, requestStyle, scale);
    return true;
}

void FontData::RequestCharacters(const uint16_t* text, int32_t count, int32_t size, float scale, int32_t requestStyle,
                                 const RichTextTag* runs, int32_t runCount)
{
    if (!IsDynamic())
        return;
    // A rebuild refused at the size limit leaves the sides at the limit and
    // the texture at its old size: the glyphs' rectangles would be reckoned in
    // a texture that is not there, so it is made at the limit first.
    const Texture2D* texture = ResolveFontTexture(owner);
    if ((texture == nullptr || texture->GetDataWidth() != textureWidth || texture->GetDataHeight() != textureHeight) &&
        !RebuildTexture())
        return;

    // The distinct keys, in the table's order.
    TemporaryVector<GlyphRecord> keys;
    keys.reserve(size_t(std::clamp(count, 0, int32_t(kSeenKeySlots))));
    // Only texts with runs have characters outside the base format.
    std::array<SeenKey, kSeenKeySlots> seen;
    if (runs != nullptr && runCount > 0)
        seen.fill(SeenKey{0, 0, 0, false});
    std::array<uint64_t, 65536 / 64> seenInBase{};
    TemporaryVector<RequestFormat> formats;
    formats.push_back(RequestFormat{requestStyle, size});
    int32_t run = 0;
    for (int32_t l = 0; l < count; ++l)
    {
        // A tag's own characters are not requested; it changes the format.
        while (runs != nullptr && run < runCount && runs[run].start <= l)
        {
            const RichTextTag& tag = runs[run++];
            l += std::max(tag.length, 0);
            if ((tag.flags & kRichTextClosing) != 0)
            {
                if (formats.size() > 1)
                    formats.pop_back();
                continue;
            }
            RequestFormat format = formats.back();
            if (tag.flags & kRichTextBold)
                format.style |= kFontStyleBold;
            if (tag.flags & kRichTextItalic)
                format.style |= kFontStyleItalic;
            if (tag.flags & kRichTextSize)
                format.size = tag.size;
            formats.push_back(format);
        }
        if (l >= count)
            break;
        // Texts repeat their characters: one met recently in the same format is
        // not made into a key again (a slot taken by another character only
        // lets a repeat through to the sort, which drops it).
        const RequestFormat& format = formats.back();
        if (formats.size() == 1)
        {
            // Characters in the base format, the common case, by a bit each.
            uint64_t& word = seenInBase[text[l] >> 6];
            const uint64_t bit = uint64_t(1) << (text[l] & 63);
            if ((word & bit) != 0)
                continue;
            word |= bit;
            keys.push_back(MakeCharacterKey(text[l], format.size, format.style, scale, nullptr));
            continue;
        }
        SeenKey& slot = seen[SeenSlot(text[l], format.size, format.style)];
        if (slot.used && slot.code == text[l] && slot.size == format.size && slot.style == format.style)
            continue;
        slot = SeenKey{text[l], format.size, format.style, true};
        keys.push_back(MakeCharacterKey(text[l], format.size, format.style, scale, nullptr));
    }
    std::sort(keys.begin(), keys.end(), CharacterKeyLess);
    keys.erase(std::unique(keys.begin(), keys.end(), CharacterKeysEqual), keys.end());
    double requestedArea = 0.0;
    int32_t largestSize = 0;
    for (const GlyphRecord& key : keys)
    {
        requestedArea += double(key.size) * double(key.size);
        largestSize = std::max(largestSize, key.size);
    }

    const GraphicsCaps& caps = GetGraphicsCaps();
    const int32_t limit = std::min(kFontTextureSideLimit, caps.maxTextureSize);
    bool added = false, rebuilt = false, keptFrame = false;
    // Both the keys and the table are sorted: each look-up starts where the
    // last one ended (a packed key goes in at or after that place).
    const int32_t frame = CurrentFrameCount();
    size_t from = 0;
    for (size_t k = 0; k < keys.size();)
    {
        const GlyphRecord& key = keys[k];
        const uint32_t code = uint16_t(uint32_t(key.index) + uint32_t(firstCharacter));
        if (!IsPrintableCharacter(code))
        {
            ++k;
            continue;
        }
        const auto it = std::lower_bound(characterLookup.begin() + std::ptrdiff_t(from), characterLookup.end(), key,
                                         CharacterKeyLess);
        from = size_t(it - characterLookup.begin());
        if (it != characterLookup.end() && CharacterKeysEqual(*it, key))
        {
            // Shown this frame.
            it->lastUsedFrame = frame;
            ++k;
            continue;
        }
        if (PackGlyph(code, key.size, key.scale, key.style))
        {
            added = true;
            ++k;
            continue;
        }
        if (!keptFrame)
        {
            keptFrame = true;
            // What this frame shows survives the rebuild.
            double tableArea = 0.0;
            TemporaryVector<GlyphRecord> shown;
            for (const GlyphRecord& record : characterLookup)
            {
                tableArea += double(record.size) * double(record.size);
                if (record.lastUsedFrame == frame)
                    shown.push_back(record);
            }
            for (const GlyphRecord& record : shown)
            {
                if (InsertCharacterSorted(keys, record).second)
                {
                    requestedArea += double(record.size) * double(record.size);
                    largestSize = std::max(largestSize, record.size);
                }
            }
            const double textureArea = double(textureWidth) * double(textureHeight);
            const double density = tableArea > 0.0 ? tableArea / textureArea : double(kGlyphPaddingFactor);
            const double needed = std::floor(requestedArea / density * kFontTextureAreaFactor + kFontRoundingOffset);
            // In 64 bits, and no further than one doubling past the limit: the
            // rebuild then refuses the size.
            while (int64_t(textureWidth) * int64_t(textureHeight) < int64_t(std::min(needed, 1e18)) &&
                   textureWidth <= limit && textureHeight <= limit)
                GrowTexture(RoundToNearest(float(largestSize) * scale));
        }
        else if (rebuilt)
            GrowTexture(RoundToNearest(float(largestSize) * scale));
        if (!RebuildTexture())
            return;
        rebuilt = true;
        k = 0;
        from = 0;
    }

    if (added && caps.texturesUpdateThroughPixelCopy != 0)
    {
        if (Texture2D* texture = ResolveFontTexture(owner))
            texture->UploadPixelCopy();
    }
    if (rebuilt)
    {
        ++s_RefreshNesting;
        RefreshTextAfterFontChange();
        --s_RefreshNesting;
        if (s_RefreshNesting == 0)
            owner->InvokeTextureRebuiltCallback();
    }
}

void FontData::SetFontNames(const FontVector<String>& names)
{
    if (!IsDynamic())
    {
        LogMessage("Only a dynamic font's family names can be changed.", 0, __FILE__, __LINE__, 1, owner);
        return;
    }
    if (names == fontNames)
        return;
    fontNames = names;
    RebuildTexture();
}

void RefreshTextAfterFontChange()
{
    const FontTextHooks& hooks = GetFontTextHooks();
    if (hooks.clearCachedTextMeshes != nullptr)
        hooks.clearCachedTextMeshes();
    if (hooks.rebuildWorldTexts != nullptr)
        hooks.rebuildWorldTexts();
}

void RebuildAllFontTextures()
{
    DynamicArray<SceneObject*> fonts(MemoryCategory::Temporary);
    CollectObjectsOfClass(Font::GetClassTypeInfo(), fonts, false);
    for (SceneObject* object : fonts)
        static_cast<Font*>(object)->GetFontData().RebuildTexture();
    RefreshTextAfterFontChange();
}

Font* CreateDynamicFont(const FontVector<String>& names, int32_t size)
{
    const MemoryCategory category = MemoryCategory(50);
    Font* font = static_cast<Font*>(
        CreateObjectOfType(Font::GetClassTypeInfo(), 0, category, kCreateRegisteredLocked));
    Texture2D* texture = static_cast<Texture2D*>(
        CreateObjectOfType(Texture2D::GetClassTypeInfo(), 0, category, kCreateRegisteredLocked));
    Material* material = static_cast<Material*>(
        CreateObjectOfType(Material::GetClassTypeInfo(), 0, category, kCreateRegisteredLocked));
    if (font == nullptr || texture == nullptr || material == nullptr)
    {
        for (SceneObject* made : {static_cast<SceneObject*>(font), static_cast<SceneObject*>(texture),
                                  static_cast<SceneObject*>(material)})
            if (made != nullptr)
                DestroySceneObject(made);
        return nullptr;
    }
    const char* name = names.empty() ? nullptr : names.front().c_str();
    SetUpObjectMadeInCode(*font, name);
    SetUpObjectMadeInCode(*texture, name);
    SetUpObjectMadeInCode(*material, name);
    font->texture = texture->GetInstanceId();
    font->defaultMaterial = material->GetInstanceId();
    font->fontSize = std::min(size, kMaxFontSize);
    FontData& data = font->GetFontData();
    data.characterMode = kDynamicFontMode;
    if (!(names == data.fontNames))
    {
        data.fontNames = names;
        data.RebuildTexture();
    }
    data.LoadFaces();
    data.RebuildTexture();
    if (BuiltinResourceTable* table = GetBuiltinResourceTable())
    {
        if (Shader* shader =
                dynamic_cast<Shader*>(table->GetResource(Shader::GetClassTypeInfo(), kFontTextShaderName)))
            material->SetShaderReference(shader);
    }
    ShaderPropertyName mainTexture;
    mainTexture.SetFromName(kFontMainTextureName);
    material->SetTexture(mainTexture.index, texture);
    return font;
}
