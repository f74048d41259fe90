/*
 * Builds the built-in skin's objects in memory, then writes them into the resources file.
 * AddBuiltinGuiSkin draws one small texture per look, makes the script record and the component,
 * serializes the component by hand and only then adds them all. The look index ties the steps
 * together: it picks a row of kLooks, a texture's local id, a slot in the looks array and, through
 * kStyles, the background of a style's state. Past its name and backgrounds, a style is written as
 * bare scalars and bytes, so their order and widths have to match what the skin's record class
 * reads.
 */
#include "tools/builtin/BuiltinSkin.h"

#include "core/memory/DynamicArray.h"
#include "gfx/textures/Texture2D.h"
#include "images/TextureFormat.h"
#include "math/Color.h"
#include "object/managed/ScriptManagerImages.h"
#include "object/serialize/BinaryWriter.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/ValueTransfers.h"
#include "object/serialize/writer/ObjectFileBuilder.h"
#include "scene/script/ScriptComponent.h"
#include "script/manager/ScriptAsset.h"
#include "tools/builtin/BuiltinResourcesFile.h"
#include "tools/builtin/WrittenObjects.h"
#include "ui/imgui/GuiBuiltinSkin.h"
#include "ui/imgui/GuiScriptMethods.h"

#include <array>
#include <cmath>
#include <vector>

namespace
{

constexpr int32_t kLookSize = 12;
static_assert(kGuiBuiltinSkinFontLocalId == kBuiltinFontLocalId, "the skin names the built-in font");
static_assert(kGuiBuiltinFontObjectsFirstLocalId == kBuiltinFontMaterialLocalId &&
                  kGuiBuiltinFontObjectsFirstLocalId + kGuiBuiltinFontObjectCount - 1 == kBuiltinFontTextureLocalId,
              "the font's objects are loaded with the skin");

// The generated looks: a panel of one grey with a darker one-pixel rim and
// cut corners, so that the border widths keep the rim unstretched.
struct Look
{
    float fill;
    float rim;
    // Applies to the fill and the rim alike; the four corner pixels ignore it and stay fully
    // clear.
    float alpha;
};
constexpr Look kLooks[] = {
    {0.30f, 0.12f, 1.0f},  // button
    {0.38f, 0.16f, 1.0f},  // button under the mouse
    {0.20f, 0.10f, 1.0f},  // button held
    {0.16f, 0.08f, 0.85f}, // box, text field
    {0.12f, 0.06f, 0.92f}, // window
};
// The values index kLooks and the looks arrays, and are added to the first texture's local id, so
// reordering them means reordering kLooks and changes which id holds which look.
enum LookIndex
{
    kButton,
    kButtonHover,
    kButtonActive,
    kBox,
    kWindow,
    kLookCount
};
// The looks arrays are sized by the header's count but filled by loops up to kLookCount; equal
// counts keep those loops in range and leave no slot empty.
static_assert(kLookCount == kGuiBuiltinSkinTextureCount);

// Clamps to 0..1 before scaling, so the cast can't overflow: 0.12 gives 30.6 and rounds to 31,
// while 1.5 gives 255. A NaN ends up as 0, because fmax returns its other operand.
uint8_t Byte(float v)
{
    return uint8_t(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f));
}

// Writes all 144 pixels of level 0 row by row; the texture's storage must already have been set up
// as kLookSize square.
void FillLook(Texture2D& texture, const Look& look)
{
    std::vector<PackedColor> pixels;
    for (int32_t y = 0; y < kLookSize; ++y)
        for (int32_t x = 0; x < kLookSize; ++x)
        {
            const bool edge = x == 0 || y == 0 || x == kLookSize - 1 || y == kLookSize - 1;
            const bool corner = (x == 0 || x == kLookSize - 1) && (y == 0 || y == kLookSize - 1);
            // A corner is also an edge, so it keeps the rim's grey under its zero alpha and
            // filtering blends no foreign colour into the rim.
            const float v = edge ? look.rim : look.fill;
            pixels.push_back(PackedColor(Byte(v), Byte(v), Byte(v), corner ? 0 : Byte(look.alpha)));
        }
    texture.SetPixels32(0, pixels.data(), int32_t(pixels.size()));
}

struct StyleRecord
{
    const char* name;
    // Entries other than -1 must be below kLookCount, as WriteStyle uses them as an index
    // unchecked.
    std::array<int32_t, 8> looks; // a look index per state, -1 for none
    float text;                   // the grey of every state's text
    std::array<int32_t, 16> offsets;
    int32_t alignment = 0;
    int32_t wordWrap = 0;
    int32_t clipping = 0;
    float contentOffsetY = 0.0f;
    int32_t stretchWidth = 1;
};

// Trailing values are positional and those left out take the record's defaults. The label's final
// 0, 1 means alignment 0 and wordWrap 1; the text field has to spell out two zeros to reach
// clipping.
const StyleRecord kStyles[] = {
    {"box", {kBox, -1, -1, -1, kBox, -1, -1, -1}, 0.80f, {6, 6, 6, 6, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 0, 0}, 1},
    {"button",
     {kButton, kButtonHover, kButtonActive, kButtonHover, kButtonActive, kButtonHover, kButtonActive, kButtonHover},
     0.92f,
     {6, 6, 6, 6, 4, 4, 4, 4, 6, 6, 3, 3, 0, 0, 0, 0},
     4},
    {"toggle",
     {kButton, kButtonHover, kButtonActive, kButtonHover, kButtonActive, kButtonActive, kButtonActive, kButtonActive},
     0.92f,
     {6, 6, 6, 6, 4, 4, 4, 4, 6, 6, 3, 3, 0, 0, 0, 0},
     3},
    {"label", {-1, -1, -1, -1, -1, -1, -1, -1}, 0.92f, {0, 0, 0, 0, 4, 4, 4, 4, 3, 3, 3, 3, 0, 0, 0, 0}, 0, 1},
    {"textfield",
     {kBox, kBox, kBox, kButtonHover, kBox, kBox, kBox, kButtonHover},
     0.95f,
     {3, 3, 3, 3, 4, 4, 4, 4, 3, 3, 3, 3, 0, 0, 0, 0},
     0,
     0,
     1},
    {"window",
     {kWindow, -1, -1, -1, kWindow, -1, -1, -1},
     0.92f,
     {8, 8, 18, 8, 0, 0, 0, 0, 8, 8, 20, 8, 0, 0, 0, 0},
     1,
     0,
     0,
     -18.0f},
};

// One style record, field by field as the skin's record class declares them.
void WriteStyle(BinaryWriter& writer, const StyleRecord& style, const InstanceId (&looks)[kGuiBuiltinSkinTextureCount])
{
    String name(style.name);
    TransferString(writer, name, "name");
    DynamicArray<InstanceId> backgrounds(MemoryCategory::Temporary);
    // A state without a look still gets an entry, the null reference 0, so the array holds eight
    // references and the states keep their positions.
    for (int32_t look : style.looks)
        backgrounds.PushBack(look >= 0 ? looks[look] : 0);
    TransferObjectRefArray(writer, backgrounds, "backgrounds", "PPtr<Texture2D>");
    // The element count that precedes the colours; it must agree with the loop below.
    writer.WriteScalar(uint32_t(8));
    for (int i = 0; i < 8; ++i)
    {
        const float colour[4] = {style.text, style.text, style.text, 1.0f};
        writer.WriteBytes(colour, sizeof colour);
    }
    writer.WriteScalar(uint32_t(style.offsets.size()));
    // The sixteen offsets go out as one 64-byte block, straight from the array's memory.
    writer.WriteBytes(style.offsets.data(), uint32_t(style.offsets.size() * sizeof(int32_t)));
    const int32_t richText = 1, imagePosition = 0, fontSize = 0, fontStyle = 0, stretchHeight = 0;
    // Flags such as wordWrap and richText take a full 32-bit integer each, not a byte, so
    // narrowing one would shift the fields after it.
    for (int32_t value : {style.alignment, style.wordWrap, richText, style.clipping, imagePosition})
        writer.WriteScalar(value);
    const float vectors[4] = {0.0f, style.contentOffsetY, 0.0f, 0.0f}; // content offset, clip offset
    writer.WriteBytes(vectors, sizeof vectors);
    const float fixed[2] = {0.0f, 0.0f};
    writer.WriteBytes(fixed, sizeof fixed);
    for (int32_t value : {fontSize, fontStyle, style.stretchWidth, stretchHeight})
        writer.WriteScalar(value);
}

} // namespace

void WriteBuiltinGuiSkinFields(BinaryWriter& writer, InstanceId font,
                               const InstanceId (&looks)[kGuiBuiltinSkinTextureCount])
{
    InstanceId fontRef = font;
    TransferObjectRef(writer, fontRef, "font", "PPtr<Font>");
    // The count comes from the table itself, so a style added to kStyles is written without a
    // change here.
    writer.WriteScalar(uint32_t(std::size(kStyles)));
    for (const StyleRecord& style : kStyles)
        WriteStyle(writer, style, looks);
}

// Fails at the first object that can't be made, written or added, with the reason in error. The
// font is only referred to: this function neither names nor adds it.
bool AddBuiltinGuiSkin(ObjectFileBuilder& file, WrittenObjects& made, InstanceId font, std::string& error)
{
    InstanceId looks[kGuiBuiltinSkinTextureCount] = {};
    std::vector<Texture2D*> textures;
    for (int32_t i = 0; i < kLookCount; ++i)
    {
        Texture2D* texture = made.Make<Texture2D>();
        if (!texture)
        {
            error = "the texture class is not registered";
            return false;
        }
        texture->SetName(kGuiBuiltinSkinName);
        // One level of 12 x 12 pixels at 4 bytes each, 576 bytes in all.
        texture->InitStorage(kLookSize, kLookSize, kTexFormatR8G8B8A8, kLookSize * kLookSize * 4, 0, 1, 1);
        FillLook(*texture, kLooks[i]);
        // Textures, script and skin get their local ids before the skin's fields are written,
        // because those fields refer to the textures and the script by instance id.
        file.Name(*texture, kGuiBuiltinSkinTextureFirstLocalId + i);
        looks[i] = texture->GetInstanceId();
        textures.push_back(texture);
    }
    ScriptAsset* script = made.Make<ScriptAsset>(kScriptAssetClassId);
    ScriptComponent* skin = made.Make<ScriptComponent>(kScriptComponentClassId);
    if (!script || !skin)
    {
        error = "the script classes are not registered";
        return false;
    }
    script->Init(String(), String(kGuiSkinScriptClass), String(kGuiScriptNamespace), String(kEngineAssemblyFileName),
                 0);
    file.Name(*script, kGuiBuiltinSkinScriptLocalId);
    file.Name(*skin, kGuiBuiltinSkinLocalId);
    skin->SetScript(script->GetInstanceId());
    skin->SetName(kGuiBuiltinSkinName);

    // The component's own fields, then the script fields it would store with
    // its instance alive: the font, then the style records.
    DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
    // The writer works through this cache into bytes, which are read only once Finish has
    // succeeded.
    ByteArrayBlockCache cache(bytes);
    BinaryWriter writer(0x1);
    // Set up before the first field is written, so that it covers the font and background
    // references too.
    file.ConvertReferences(writer);
    writer.Init(&cache);
    skin->TransferWrite(writer);
    WriteBuiltinGuiSkinFields(writer, font, looks);
    if (!writer.Finish())
    {
        error = "the built-in skin could not be written";
        return false;
    }
    bool added = true;
    // The condition on added stops at the first failure, and the && chain below then skips the
    // script and the skin.
    for (int32_t i = 0; i < kLookCount && added; ++i)
        added = file.Add(kGuiBuiltinSkinTextureFirstLocalId + i, *textures[size_t(i)]);
    // The skin goes in with the bytes prepared above, under the same 0x1 the writer was made with,
    // rather than by the object alone as the others do.
    added = added && file.Add(kGuiBuiltinSkinScriptLocalId, *script) &&
            file.Add(kGuiBuiltinSkinLocalId, *skin, 0x1, bytes.data(), uint32_t(bytes.size()));
    if (!added)
        error = "the built-in skin could not be added";
    return added;
}
