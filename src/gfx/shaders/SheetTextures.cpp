// Texture entries of parameter sheets with their companion vectors, and the
// blend of two sheets.
#include "app/settings/ApplicationSettings.h"
#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/shaders/SheetTextureSources.h"
#include "math/Color.h"
#include "object/types/SceneObject.h"

#include <cassert>
#include <cmath>
#include <cstring>

// Indexed by the dimension number, so the order is fixed: 1 is Any, the declared dimension that
// Assign accepts every texture for, and 2 is the 2D that SetTextureIdWithSize binds.
const char* const kTextureDimensionNames[7] = {"None", "Any", "2D", "3D", "Cube", "2DArray", "CubeArray"};
// Characters no shader identifier holds, so no ordinary property name ends like these.
const char* const kScaleOffsetSuffix = "#ScaleOffset";
const char* const kTexelSizeSuffix = "#TexelSize";
const char* const kDecodeSuffix = "#Decode";

namespace
{

// Given to the log in place of the real line number, so the reported place stays the same when the
// code around it moves.
constexpr int kDimensionMismatchLine = 201;
// Compared in double: 1.0000005 counts as 1, while 1.00001 does not.
constexpr double kSnapTolerance = 1e-6;

// Places of the companion positions in a TextureEntry counted in 4-byte words. Words 0 to 3 are
// the slot and word 4 the default texture name, so these three must follow the field order of the
// struct.
constexpr int32_t kScaleOffsetWord = 5;
constexpr int32_t kTexelSizeWord = 6;
constexpr int32_t kDecodeWord = 7;

// Scale 1 and offset 0, which leaves texture coordinates as they are.
const Vector4 kNoScaleOffset(1.0f, 1.0f, 0.0f, 0.0f);
// Stands for a texture of 1 by 1: texel width and height first, then width and height. It is
// written whenever nothing is bound.
const Vector4 kNoTexelSize(1.0f, 1.0f, 1.0f, 1.0f);

const char* DimensionName(int32_t dimension)
{
    return dimension >= 0 && dimension < 7 ? kTextureDimensionNames[dimension] : "Unknown";
}

// Asked for at each use, since the provider behind it can be replaced at run time.
Vector4 NeutralDecode()
{
    return GetLightingSettingValue(0, nullptr);
}

// The decode vector of a texture: converted with its colour space only in a linear project.
Vector4 TextureDecode(const SheetTextureFacts& facts)
{
    const bool linear = GetColorSpace() == 1;
    return GetLightingSettingValue(facts.usageMode, linear ? &facts.colorSpace : nullptr);
}

// Views the entry as an array of words, so that WriteCompanion can serve all three companions with
// one body. It relies on the entry being eight 4-byte words without padding, and the word must be
// 0 to 7.
int32_t& EntryWord(TextureEntry& entry, int32_t word)
{
    return reinterpret_cast<int32_t*>(&entry)[word];
}

// Nothing bound, declared dimension 1 so that any texture fits without a warning, and -1 for the
// default name and for each companion that has not been made yet.
const TextureEntry kEmptyTextureEntry = {{0, 0, 1, 0}, -1, -1, -1, -1};

} // namespace

// Leaves the declared dimension alone, since later bindings are checked against it too.
void TexturePropertySlot::Assign(int32_t textureId, int32_t textureDimension, int32_t extraWord, int32_t propertyId)
{
    texture = textureId;
    dimension = textureDimension;
    // A mismatch is only logged and the texture stays bound. With Cube (4) declared, binding a 2D
    // texture (2) logs, while clearing with texture 0 and dimension 0 stays silent.
    if ((textureId != 0 || textureDimension != 0) && declaredDimension != 1 && declaredDimension != textureDimension)
    {
        LogMessage(FormatString("A %s texture is bound to the shader property '%s', which expects a %s texture.",
                                DimensionName(textureDimension), ShaderPropertyName::GetName(propertyId),
                                DimensionName(declaredDimension))
                       .c_str(),
                   0, __FILE__, kDimensionMismatchLine, 1);
    }
    extra = extraWord;
}

// Gives a copy, so a change reaches the sheet only when the entry is written back with
// WriteTextureEntry.
TextureEntry ParameterSheet::ReadTextureEntryAt(uint32_t valueOffset) const
{
    TextureEntry entry;
    std::memcpy(&entry, ValueAt(valueOffset), sizeof(entry));
    return entry;
}

void ParameterSheet::WriteTextureEntry(uint32_t valueOffset, const TextureEntry& entry)
{
    std::memcpy(ValueAt(valueOffset), &entry, sizeof(entry));
}

TextureEntry ParameterSheet::GetTextureEntry(int32_t position) const
{
    return ReadTextureEntryAt(GetValueOffset(position));
}

// Finds or adds the vector named after the texture plus the suffix, such as Albedo#TexelSize. The
// result counts from the start of the vector range, so it stays right when that start moves: with
// the range starting at 5, position 7 gives 2. Failure gives -1.
int32_t ParameterSheet::AddCompanionVector(int32_t textureId, const char* suffix)
{
    const String name = String(ShaderPropertyName::GetName(textureId)) + suffix;
    const ShaderPropertyName companion(GetShaderPropertyId(name.c_str()));
    int32_t position = FindPosition(kPropertyVector, companion.index);
    // A vector already set under this name is taken over as the companion rather than added twice.
    if (position >= 0)
        m_Descriptors[uint32_t(position)] |= kDescriptorDerivedBit;
    else
        position = InsertEntry(kPropertyVector, companion.index, 16, 0, kDescriptorDerivedBit).position;
    return position < 0 ? -1 : position - m_Bounds[kPropertyVector];
}

// Makes the companion on its first write and stores its position in the entry, so later writes
// skip building and looking up the name. If the vector can't be added, the word stays negative and
// the next write tries again.
void ParameterSheet::WriteCompanion(uint32_t valueOffset, int32_t id, int32_t word, const char* suffix,
                                    const Vector4& value)
{
    TextureEntry entry = ReadTextureEntryAt(valueOffset);
    int32_t relative = EntryWord(entry, word);
    if (relative < 0)
    {
        relative = AddCompanionVector(id, suffix);
        if (relative < 0)
            return;
        // Value offsets never move, so the entry is still at valueOffset.
        entry = ReadTextureEntryAt(valueOffset);
        EntryWord(entry, word) = relative;
        WriteTextureEntry(valueOffset, entry);
    }
    // Turns the stored relative position back into a sheet position with the current start of the
    // vector range.
    WriteVector(m_Bounds[kPropertyVector] + relative, value);
}

// Gives the value offset of the entry, not its position, or -1 when it can't be added. All three
// companions are set to their neutral values here, so a shader reads sensible numbers before any
// texture is bound.
int32_t ParameterSheet::SetTextureDefault(const ShaderPropertyName& id, const ShaderTextureDeclaration* declaration)
{
    const InsertResult inserted = InsertEntry(kPropertyTexture, id.index, 32, 0, 0);
    if (inserted.position < 0)
        return -1;
    TextureEntry entry = kEmptyTextureEntry;
    if (declaration)
    {
        // The third value is the declared dimension that Assign checks later textures against.
        entry.slot = {0, -1, declaration->dimension, -1};
        // Without a default name the none text is looked up, which gives -1.
        entry.defaultTextureName = GetShaderPropertyId(
            declaration->defaultTextureName ? declaration->defaultTextureName : kShaderPropertyNoneText);
    }
    const uint32_t offset = uint32_t(inserted.valueOffset);
    // Must come before the companions: WriteCompanion reads the entry back from the sheet, and the
    // -1 words written here make it look up or add each vector.
    WriteTextureEntry(offset, entry);
    WriteCompanion(offset, id.index, kScaleOffsetWord, kScaleOffsetSuffix, kNoScaleOffset);
    WriteCompanion(offset, id.index, kTexelSizeWord, kTexelSizeSuffix, kNoTexelSize);
    WriteCompanion(offset, id.index, kDecodeWord, kDecodeSuffix, NeutralDecode());
    return inserted.valueOffset;
}

// Gives a value offset or -1. A texture the sheet doesn't have yet is added without a declaration,
// so it accepts any dimension.
int32_t ParameterSheet::FindOrAddTexture(const ShaderPropertyName& id)
{
    const int32_t position = FindPosition(kPropertyTexture, id.index);
    if (position >= 0)
        return int32_t(GetValueOffset(position));
    return SetTextureDefault(id, nullptr);
}

// Changes only the slot. The companions keep their values, and an entry added here has none until
// something writes them.
void ParameterSheet::SetTexture(const ShaderPropertyName& id, int32_t texture, int32_t dimension, int32_t extra)
{
    int32_t position = FindPosition(kPropertyTexture, id.index);
    if (position < 0)
    {
        position = InsertEntry(kPropertyTexture, id.index, 32, 0, 0).position;
        if (position < 0)
            return;
        // The entry is read back below, so it needs valid contents first, above all the -1
        // companion words.
        WriteTextureEntry(GetValueOffset(position), kEmptyTextureEntry);
    }
    const uint32_t offset = GetValueOffset(position);
    TextureEntry entry = ReadTextureEntryAt(offset);
    entry.slot.Assign(texture, dimension, extra, id.index);
    WriteTextureEntry(offset, entry);
}

// The device flag chooses between the main texture id with the device size and the auxiliary id
// with the data size. Texel width and height are the same for both.
void ParameterSheet::AssignTextureObject(int32_t valueOffset, int32_t id, const SceneObject* texture, bool device)
{
    // Lets callers pass on the result of FindOrAddTexture without testing it.
    if (valueOffset < 0)
        return;
    SheetTextureFacts facts;
    // A null object and one the query rejects both clear the binding; the null test comes first
    // because the query takes a reference.
    if (!texture || !QuerySheetTexture(*texture, facts))
    {
        WriteBinding(uint32_t(valueOffset), id, nullptr);
        return;
    }
    const int32_t width = device ? facts.deviceWidth : facts.dataWidth;
    const int32_t height = device ? facts.deviceHeight : facts.dataHeight;
    // The size vector of a 256 by 128 texture with matching texel sizes is (1/256, 1/128, 256,
    // 128).
    const TextureBinding bound{device ? facts.textureId : facts.auxTextureId, facts.dimension, facts.slotExtra,
                               Vector4(facts.texelWidth, facts.texelHeight, float(width), float(height)),
                               TextureDecode(facts)};
    WriteBinding(uint32_t(valueOffset), id, &bound);
}

void ParameterSheet::SetTextureFromObject(const ShaderPropertyName& id, const SceneObject* texture)
{
    AssignTextureObject(FindOrAddTexture(id), id.index, texture, true);
}

// Adds a missing entry without its scale-offset vector, where FindOrAddTexture would make all
// three. The texel size and decode vectors still appear, because the binding writes them. The
// scale and offset of an existing entry stay as they are.
void ParameterSheet::SetTextureFromObjectNoScaleOffset(const ShaderPropertyName& id, const SceneObject* texture)
{
    int32_t position = FindPosition(kPropertyTexture, id.index);
    if (position < 0)
    {
        position = InsertEntry(kPropertyTexture, id.index, 32, 0, 0).position;
        if (position < 0)
            return;
        WriteTextureEntry(GetValueOffset(position), kEmptyTextureEntry);
    }
    AssignTextureObject(int32_t(GetValueOffset(position)), id.index, texture, true);
}

// Scale and offset are snapped as separate pairs, each only when both of its numbers are close.
// (1.0000005, 1, 0.25, 0) becomes (1, 1, 0.25, 0), while a scale of (1.0000005, 2) is kept.
void ParameterSheet::WriteSnappedScaleOffset(uint32_t valueOffset, int32_t id, Vector4 value)
{
    // Near-identity transforms become exact, so shaders and state caches see the identity.
    if (std::fabs(double(value.x) - 1.0) <= kSnapTolerance && std::fabs(double(value.y) - 1.0) <= kSnapTolerance)
    {
        value.x = 1.0f;
        value.y = 1.0f;
    }
    if (std::fabs(double(value.z)) <= kSnapTolerance && std::fabs(double(value.w)) <= kSnapTolerance)
    {
        value.z = 0.0f;
        value.w = 0.0f;
    }
    WriteCompanion(valueOffset, id, kScaleOffsetWord, kScaleOffsetSuffix, value);
}

// One offset serves both writes, because value offsets don't move when companions are added
// between them. A null texture clears the binding, but the scale and offset are still stored.
void ParameterSheet::BindWithScaleOffset(const ShaderPropertyName& id, const SceneObject* texture, bool device,
                                         const Vector4& scaleOffset)
{
    const int32_t offset = FindOrAddTexture(id);
    if (offset < 0)
        return;
    AssignTextureObject(offset, id.index, texture, device);
    WriteSnappedScaleOffset(uint32_t(offset), id.index, scaleOffset);
}

void ParameterSheet::SetTextureWithScaleOffset(const ShaderPropertyName& id, const SceneObject* texture,
                                               float scaleX, float scaleY, float offsetX, float offsetY)
{
    BindWithScaleOffset(id, texture, true, Vector4(scaleX, scaleY, offsetX, offsetY));
}

void ParameterSheet::SetAuxTextureWithScaleOffset(const ShaderPropertyName& id, const SceneObject* texture,
                                                  float scaleX, float scaleY, float offsetX, float offsetY)
{
    BindWithScaleOffset(id, texture, false, Vector4(scaleX, scaleY, offsetX, offsetY));
}

// Keeps the bound texture; a missing entry is added with nothing bound.
void ParameterSheet::SetTextureScaleOffset(const ShaderPropertyName& id, float scaleX, float scaleY,
                                           float offsetX, float offsetY)
{
    const int32_t offset = FindOrAddTexture(id);
    if (offset < 0)
        return;
    WriteSnappedScaleOffset(uint32_t(offset), id.index, Vector4(scaleX, scaleY, offsetX, offsetY));
}

// Components 0 and 1 are the scale, 2 and 3 the offset. The whole vector is read, changed and
// written through the snapping: setting component 2 to 0.5 on a new entry gives (1, 1, 0.5, 0).
void ParameterSheet::SetTextureScaleOffsetComponent(const ShaderPropertyName& id, int32_t component, float value)
{
    const int32_t offset = FindOrAddTexture(id);
    if (offset < 0 || component < 0 || component > 3)
        return;
    const TextureEntry entry = ReadTextureEntryAt(uint32_t(offset));
    // An entry added by SetTexture may have no scale-offset vector yet, so the change then starts
    // from the identity.
    Vector4 current = entry.scaleOffset < 0 ? kNoScaleOffset : GetCompanion(entry.scaleOffset);
    current[component] = value;
    WriteSnappedScaleOffset(uint32_t(offset), id.index, current);
}

// A bare id tells nothing about its texture, so it is bound as 2D with the neutral decode.
void ParameterSheet::SetTextureIdWithSize(const ShaderPropertyName& id, int32_t texture, int32_t width,
                                          int32_t height, float texelWidth, float texelHeight)
{
    const int32_t offset = FindOrAddTexture(id);
    if (offset < 0)
        return;
    const TextureBinding bound{texture, 2, 0, Vector4(texelWidth, texelHeight, float(width), float(height)),
                               NeutralDecode()};
    // Id 0 clears the binding, and the size vector then becomes all ones whatever size was passed.
    WriteBinding(uint32_t(offset), id.index, texture != 0 ? &bound : nullptr);
}

// The shared last step of the binding calls: slot, texel size and decode change together, so a
// shader never sees the size of an earlier texture. Scale and offset are left alone, as they don't
// depend on the texture.
void ParameterSheet::WriteBinding(uint32_t valueOffset, int32_t id, const TextureBinding* bound)
{
    TextureEntry entry = ReadTextureEntryAt(valueOffset);
    if (bound)
        entry.slot.Assign(bound->texture, bound->dimension, bound->extra, id);
    else
        entry.slot.Assign(0, 0, 0, id);
    // Written before the companions, because WriteCompanion may store new positions in the entry.
    // Writing this local copy after them would put the old -1 words back.
    WriteTextureEntry(valueOffset, entry);
    WriteCompanion(valueOffset, id, kTexelSizeWord, kTexelSizeSuffix, bound ? bound->texelSize : kNoTexelSize);
    WriteCompanion(valueOffset, id, kDecodeWord, kDecodeSuffix, bound ? bound->decode : NeutralDecode());
}

void ParameterSheet::SetTextureFromSurface(const ShaderPropertyName& id, const RenderSurface* surface, int32_t width,
                                           int32_t height, float texelWidth, float texelHeight)
{
    const int32_t offset = FindOrAddTexture(id);
    if (offset < 0)
        return;
    // A surface without a texture id counts as no surface, so the slot is cleared rather than
    // bound to id 0 with a real size.
    if (!surface || surface->textureId == 0)
    {
        WriteBinding(uint32_t(offset), id.index, nullptr);
        return;
    }
    const TextureBinding bound{surface->textureId, surface->dimension, 0,
                               Vector4(texelWidth, texelHeight, float(width), float(height)), NeutralDecode()};
    WriteBinding(uint32_t(offset), id.index, &bound);
}

// A null binding and one with texture 0 both clear the slot.
void ParameterSheet::SetTextureFromBinding(const ShaderPropertyName& id, const TextureBinding* binding)
{
    const int32_t offset = FindOrAddTexture(id);
    if (offset >= 0)
        WriteBinding(uint32_t(offset), id.index, binding && binding->texture != 0 ? binding : nullptr);
}

// Takes over the slot and the default name from the raw bytes, including the declared dimension,
// and makes no dimension check.
void ParameterSheet::SetTextureEntryRaw(const ShaderPropertyName& id, const void* bytes)
{
    const int32_t offset = FindOrAddTexture(id);
    if (offset < 0)
        return;
    // Companion positions are this sheet's own; ones from another sheet would
    // point at unrelated vectors.
    TextureEntry entry = ReadTextureEntryAt(uint32_t(offset));
    // Five words are 20 bytes, which the caller must provide; words 5 to 7 keep this sheet's
    // companions.
    std::memcpy(&entry, bytes, 5 * sizeof(int32_t));
    WriteTextureEntry(uint32_t(offset), entry);
}

// Copies by id, since the same vector can sit at another position here. The result is its position
// in this sheet, or negative when it could not be added.
int32_t ParameterSheet::CopyVectorFrom(const ParameterSheet& source, int32_t sourcePosition)
{
    const ShaderPropertyName id(source.GetId(sourcePosition));
    // The flags are 0 because the value read is the stored one, already linear for a colour; the
    // colour flag would convert it a second time.
    SetVector(id, source.ReadVector(sourcePosition), 0);
    const int32_t position = FindPosition(kPropertyVector, id.index);
    // SetVector was not told that this is a colour or a companion, so those bits are added from
    // the source afterwards.
    if (position >= 0)
        m_Descriptors[uint32_t(position)] |=
            source.GetDescriptor(sourcePosition) & (kDescriptorColorBit | kDescriptorDerivedBit);
    return position;
}

// Copies the slot and default name, then the companion vectors by id. The companion words are
// reset to -1, because the source's positions mean nothing here; the next WriteCompanion finds the
// copied vectors by name and links them.
void ParameterSheet::CopyTextureFrom(const ShaderPropertyName& id, const ParameterSheet& source)
{
    const int32_t sourcePosition = source.FindPosition(kPropertyTexture, id.index);
    if (sourcePosition < 0)
    {
        // Callers copy only textures they placed in the source; without one
        // there is nothing to read, and release builds leave the sheet as it is.
        assert(false && "CopyTextureFrom: the source has no texture entry for the id");
        return;
    }
    const int32_t offset = FindOrAddTexture(id);
    if (offset < 0)
        return;
    const TextureEntry from = source.GetTextureEntry(sourcePosition);
    TextureEntry entry = from;
    entry.scaleOffset = -1;
    entry.texelSize = -1;
    entry.decode = -1;
    WriteTextureEntry(uint32_t(offset), entry);
    const int32_t sourceVectors = source.GetBound(kPropertyVector);
    // The words count from the start of the source's vector range: start 4 and word 2 read
    // position 6. Negative words have no vector to copy.
    for (int32_t relative : {from.scaleOffset, from.texelSize, from.decode})
    {
        if (relative >= 0)
            CopyVectorFrom(source, sourceVectors + relative);
    }
}

// Walks the floats and vectors of a and looks up each partner in b by id, so entries only b has
// are not blended in, and textures are not touched. t is not clamped: blending 2 and 6 gives 3 at
// 0.25 and 8 at 1.5.
void ParameterSheet::Lerp(const ParameterSheet& a, const ParameterSheet& b, float t)
{
    const bool linear = GetColorSpace() == 1;
    const double weightA = 1.0 - double(t);
    for (int32_t p = a.m_Bounds[kPropertyFloat]; p < a.m_Bounds[kPropertyFloat + 1]; ++p)
    {
        const int32_t id = a.GetId(p);
        const int32_t inB = b.FindPosition(kPropertyFloat, id);
        const float valueA = a.ReadRawFloat(p);
        // A float missing from b counts as 0, so 2 blends to 1.5 at t 0.25.
        const float valueB = inB >= 0 ? b.ReadRawFloat(inB) : 0.0f;
        float v = float(valueA * weightA + double(valueB) * t);
        const bool color = (a.GetDescriptor(p) & kDescriptorColorBit) != 0;
        // The setter converts back, so the blend happens on the stored linear values.
        if (color && linear)
            v = LinearToSrgb(v);
        SetFloat(ShaderPropertyName(id), v, color ? kSheetColor : 0);
    }
    for (int32_t p = a.m_Bounds[kPropertyVector]; p < a.m_Bounds[kPropertyVector + 1]; ++p)
    {
        const int32_t id = a.GetId(p);
        const int32_t inB = b.FindPosition(kPropertyVector, id);
        const Vector4 valueA = a.ReadVector(p);
        const Vector4 valueB = inB >= 0 ? b.ReadVector(inB) : Vector4();
        Vector4 v;
        for (int i = 0; i < 4; ++i)
            v[i] = float(valueA[i] * weightA + double(valueB[i]) * t);
        const bool color = (a.GetDescriptor(p) & kDescriptorColorBit) != 0;
        // Only x, y and z are converted; w is no colour channel and keeps the plain blend.
        if (color && linear)
            v = Vector4(LinearToSrgb(v.x), LinearToSrgb(v.y), LinearToSrgb(v.z), v.w);
        SetVector(ShaderPropertyName(id), v, color ? kSheetColor : 0);
    }
}
