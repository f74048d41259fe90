/*
 * Lets scripts drive fonts, screen text, world text and the text generator through free functions
 * that take the managed object as a plain pointer. Fonts and the two text components are resolved
 * to their native object on each call, and values are converted on the way in and out. The
 * generator works differently: Init hangs a heap record on the managed wrapper, Populate fills it,
 * the getters read it back, and Dispose or the finaliser frees it. One macro list pairs managed
 * method names with these functions, and InstallTextScriptBindings hands the resulting tables
 * over.
 */
#include "bindings/TextBindings.h"

#include "bindings/ScriptBindingSupport.h"
#include "bindings/ShaderBindings.h"
#include "core/text/UnicodeConversion.h"
#include "gfx/materials/Material.h"
#include "math/Color.h"
#include "math/Rect.h"
#include "math/Vector2.h"
#include "object/managed/ScriptClasses.h"
#include "resources/BuiltinResources.h"
#include "scene/script/ScriptWrappers.h"
#include "text/fonts/Font.h"
#include "text/fonts/FontFaces.h"
#include "text/layout/ScreenText.h"
#include "text/layout/TextBindingTables.h"
#include "text/layout/TextGenerator.h"
#include "text/layout/TextScriptTypes.h"
#include "text/layout/WorldText.h"

#include <cstring>

// Raised by Generated() when the wrapper holds no record, which is the state before Init and after
// Dispose.
const char kTextGeneratorMissingText[] = "The text generator has no native record; it was finalised.";
const char kTextGeneratorNullListText[] = "The list to fill is null.";

namespace
{
// Bytes to colour floats.
constexpr float kColorByteScale = 255.0f;
// The built-in material a screen text without one draws with.
constexpr const char* kBuiltinTextMaterialName = "Sans.ttf";

// Script records hold rectangles as four floats in the order x, y, width, height. GetRect reads
// the same order, so the two must change together.
void PutRect(float (&out)[4], const Rect& r)
{
    out[0] = r.x, out[1] = r.y, out[2] = r.width, out[3] = r.height;
}
Rect GetRect(const float (&in)[4])
{
    return Rect(in[0], in[1], in[2], in[3]);
}

// Turns four float channels into bytes through FloatToByte. Setters and Populate pack with this,
// while the colour getters go back through UnpackColor, so a colour read back has only byte
// precision.
PackedColor PackColor(const Color& c)
{
    return PackedColor(uint8_t(FloatToByte(c.r)), uint8_t(FloatToByte(c.g)), uint8_t(FloatToByte(c.b)),
                       uint8_t(FloatToByte(c.a)));
}

Color UnpackColor(PackedColor c)
{
    return Color(float(c.r) / kColorByteScale, float(c.g) / kColorByteScale, float(c.b) / kColorByteScale,
                 float(c.a) / kColorByteScale);
}

// Managed classes for the value arrays and lists built below. If the set has not been registered
// yet, a shared value-initialised one stands in, so callers can read a member without testing the
// pointer first. The lookup is repeated on each call, so a set registered later is picked up.
const TextScriptTypes& Types()
{
    static const TextScriptTypes kNone{};
    const TextScriptTypes* types = GetTextScriptTypes();
    return types ? *types : kNone;
}

// Builds a managed string array from native strings. Elements are references, so the element size
// is that of a script reference and not of the text.
ScriptObject* NewStringArray(const FontVector<String>& names)
{
    ScriptObject* array =
        NewScriptArray(FindCoreLibraryClass("String"), kScriptReferenceSize, uint32_t(names.size()));
    // The array is tested in the loop condition, so a failed allocation skips the filling and the
    // null goes back to the caller.
    for (uint32_t i = 0; array && i < names.size(); ++i)
        SetScriptArrayElementRef(array, i, NewScriptStringWithLength(names[i]));
    return array;
}

// The reverse of NewStringArray. A null array reads as an empty list, so setting font names from
// null passes on no names instead of raising.
FontVector<String> StringsOf(ScriptObject* array)
{
    FontVector<String> out;
    const uint32_t count = array ? GetScriptArrayLength(array) : 0;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(ScriptStringArg(GetScriptArrayElementRef(array, i)).AsString());
    return out;
}

Font* FontOf(ScriptObject* self)
{
    return GetNativeReceiver<Font>(self);
}

// Entry check for the generator calls that need a record. A null managed object and a wrapper
// without a record raise different exceptions, so a script can tell a missing generator from one
// already disposed. Both raises are relied on not to return, because the record is dereferenced
// right after them.
GeneratedText& Generated(ScriptObject* self)
{
    if (!self)
        RaiseNullReference();
    void* record = GetScriptWrapperTarget(self);
    // The message goes through a "%s" format, so a percent sign in the text would not be taken as
    // a format directive.
    if (!record)
        RaiseScriptException("%s", kTextGeneratorMissingText);
    return *static_cast<GeneratedText*>(record);
}

// Shared by the three list getters. The element size comes from the native type, so T must have
// the same layout as the managed struct named by elementClass; a field added on one side only
// would shift the data that scripts see.
template <class T>
int32_t StoreArrayIntoList(ScriptObject* list, ScriptClass* elementClass, const DynamicArray<T>& values)
{
    // Checked before the store so that a null list is reported to the script as an argument error
    // with its own text.
    if (!list)
        RaiseArgumentException("%s", kTextGeneratorNullListText);
    return StoreIntoScriptList(list, elementClass, int32_t(sizeof(T)), values.data(), values.size());
}
} // namespace

// ---- font -------------------------------------------------------------------------------------------

void FontConstruct(ScriptObject* self, ScriptObject* name)
{
    // The native font is created and tied to the managed object first, since the name is set on
    // the native side.
    SceneObject* font = ConstructNativeForScript(self, Font::GetClassTypeInfo());
    font->SetName(ScriptStringArg(name).AsString().c_str());
}

// Creates the native font from a list of names and a size, then ties it to the managed object.
// Unlike FontConstruct, the native object is made first and bound afterwards.
void FontConstructDynamic(ScriptObject* self, ScriptObject* names, int32_t size)
{
    Font* font = CreateDynamicFont(StringsOf(names), size);
    // When no font could be created the managed object is left unbound, so the constructor itself
    // reports nothing.
    if (font)
        BindScriptObject(self, font);
}

ScriptObject* FontGetSystemFontNames()
{
    FontVector<String> names;
    ListSystemFontNames(names);
    return NewStringArray(names);
}

// The font refers to its material by instance id, not by pointer. The getter therefore looks the
// object up by id, and the setter stores just the id of its argument.
ScriptObject* FontGetMaterial(ScriptObject* self)
{
    return ScriptObjectResultById(FontOf(self)->GetMaterial());
}

void FontSetMaterial(ScriptObject* self, ScriptObject* material)
{
    FontOf(self)->defaultMaterial = GetArgumentInstanceId(material);
}

// Takes a single UTF-16 unit, and asks with size 0 and style 0, so the question is not about a
// particular rendered size. FontGetCharacterInfoOf is the call that checks one size and style.
uint8_t FontHasCharacter(ScriptObject* self, uint16_t code)
{
    return ScriptBoolResult(FontOf(self)->GetFontData().HasCharacter(code, 0, 0));
}

ScriptObject* FontGetFontNames(ScriptObject* self)
{
    return NewStringArray(FontOf(self)->GetFontData().fontNames);
}

void FontSetFontNames(ScriptObject* self, ScriptObject* names)
{
    FontOf(self)->GetFontData().SetFontNames(StringsOf(names));
}

// Copies the glyph table into script records field by field, because the native record also
// carries a scale and a last used frame that scripts are not given. The result is a snapshot:
// changing it has no effect on the font until it is passed to FontSetCharacterInfo.
ScriptObject* FontGetCharacterInfo(ScriptObject* self)
{
    const DynamicArray<GlyphRecord>& characters = FontOf(self)->GetFontData().characters;
    DynamicArray<ScriptGlyphRecord> records(kTextLayoutCategory);
    // The new elements are not given values here, so the loop has to fill every field of each
    // record before the array is copied out.
    records.ResizeUninitialized(characters.size());
    for (uint32_t i = 0; i < characters.size(); ++i)
    {
        const GlyphRecord& g = characters[i];
        ScriptGlyphRecord& s = records[i];
        s.index = g.index;
        PutRect(s.textureRect, g.textureRect);
        PutRect(s.vertexRect, g.vertexRect);
        s.advance = g.advance;
        s.size = g.size;
        s.style = g.style;
        s.flipped = g.flipped;
    }
    return NewScriptValueArray(Types().glyphRecordClass, int32_t(sizeof(ScriptGlyphRecord)), records.data(),
                               records.size());
}

// Replaces the whole glyph table with the script's records. A null or empty array leaves the font
// with no glyphs. All records are converted into a separate array before the font's own table is
// touched.
void FontSetCharacterInfo(ScriptObject* self, ScriptObject* array)
{
    FontData& data = FontOf(self)->GetFontData();
    const uint32_t count = array ? GetScriptArrayLength(array) : 0;
    DynamicArray<GlyphRecord> records(kTextLayoutCategory);
    records.ResizeUninitialized(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        ScriptGlyphRecord s;
        // The element is copied out as raw bytes, so ScriptGlyphRecord must match the managed
        // struct exactly, and its size also serves as the stride between elements.
        std::memcpy(&s, ScriptArrayElementAddress(array, i, int32_t(sizeof(s))), sizeof(s));
        GlyphRecord g;
        g.index = s.index;
        g.textureRect = GetRect(s.textureRect);
        g.vertexRect = GetRect(s.vertexRect);
        g.advance = s.advance;
        g.size = s.size;
        g.style = s.style;
        // Scale and last used frame are absent from the script record, so they restart at the
        // defaults. Reading the table and writing it straight back therefore resets both for every
        // glyph.
        g.scale = kFontDefaultScale;
        g.lastUsedFrame = 0;
        // Only the low byte of the script's field counts, and any non-zero value becomes 1. For
        // example 0x101 gives 1, while 0x100 has a low byte of zero and gives 0.
        g.flipped = uint8_t(s.flipped & 0xFF) != 0 ? 1 : 0;
        records[i] = g;
    }
    data.characters.ResizeUninitialized(0);
    for (uint32_t i = 0; i < count; ++i)
        data.characters.PushBack(records[i]);
    // Must come after the table is refilled: the lookup is built from the characters, and an old
    // one would still describe the replaced glyphs.
    data.BuildCharacterLookup();
}

// Converts the text to UTF-16 before asking for its glyphs at the default scale. The count passed
// is in units, so a character above U+FFFF counts as two.
void FontRequestCharacters(ScriptObject* self, ScriptObject* text, int32_t size, int32_t style)
{
    FontData& data = FontOf(self)->GetFontData();
    DynamicArray<uint16_t> units(kTextUtf16Category);
    TextToUtf16(ScriptStringArg(text).AsString(), units);
    data.RequestCharacters(units.data(), int32_t(units.size()), size, kFontDefaultScale, style, nullptr, 0);
}

// Fills one script record for a character at an exact size and style, and returns 1 on success. If
// the table has no such glyph at the default scale it returns 0 and leaves the caller's record
// untouched, so the record is meaningful only after a result of 1.
uint8_t FontGetCharacterInfoOf(ScriptObject* self, uint16_t code, ScriptGlyphRecord* out, int32_t size,
                               int32_t style)
{
    FontData& data = FontOf(self)->GetFontData();
    if (!data.HasCharacterInTable(code, size, style, kFontDefaultScale))
        return 0;
    out->index = code;
    out->size = size;
    out->style = style;
    uint8_t flipped = 0;
    // The rectangles are fetched into locals because the script record stores them as float
    // arrays, which PutRect then fills.
    Rect vertexRect, textureRect;
    data.GetCharacterRects(code, size, style, kFontDefaultScale, vertexRect, textureRect, flipped);
    PutRect(out->vertexRect, vertexRect);
    PutRect(out->textureRect, textureRect);
    out->flipped = flipped;
    out->advance = data.GetCharacterAdvance(code, size, style, kFontDefaultScale);
    return 1;
}

uint8_t FontIsDynamic(ScriptObject* self)
{
    return ScriptBoolResult(FontOf(self)->GetFontData().characterMode == kDynamicFontMode);
}

// Scripts receive a whole number, and the conversion cuts any fraction toward zero, so an ascent
// of 14.8 would read as 14.
int32_t FontGetAscent(ScriptObject* self)
{
    return int32_t(FontOf(self)->GetAscent());
}

// Scripts know this value as lineHeight; natively it is the font's lineSpacing, also cut to a
// whole number.
int32_t FontGetLineSpacing(ScriptObject* self)
{
    return int32_t(FontOf(self)->lineSpacing);
}

// ---- screen text ------------------------------------------------------------------------------------

namespace
{
ScreenText* ScreenTextOf(ScriptObject* self)
{
    return GetNativeReceiver<ScreenText>(self);
}
} // namespace

ScriptObject* ScreenTextGetText(ScriptObject* self)
{
    return ScriptStringResult(ScreenTextOf(self)->GetText());
}
void ScreenTextSetText(ScriptObject* self, ScriptObject* text)
{
    ScreenTextOf(self)->SetText(ScriptStringArg(text).AsString());
}
ScriptObject* ScreenTextGetFont(ScriptObject* self)
{
    return ScriptObjectResult(ScreenTextOf(self)->GetFont());
}
void ScreenTextSetFont(ScriptObject* self, ScriptObject* font)
{
    ScreenTextOf(self)->SetFont(GetArgumentInstanceId(font));
}
// Reading the material can change the element. Without a material of its own, the element starts
// from the built-in one; GetMaterialInstanceFor then supplies the copy, and that copy is set on
// the element so that later script changes show on screen.
ScriptObject* ScreenTextGetMaterial(ScriptObject* self)
{
    ScreenText* element = ScreenTextOf(self);
    Material* material = element->GetMaterial();
    if (material == nullptr)
    {
        BuiltinResourceTable* table = GetBuiltinResourceTable();
        material = table ? dynamic_cast<Material*>(
                               table->GetResource(Material::GetClassTypeInfo(), kBuiltinTextMaterialName))
                         : nullptr;
    }
    // Scripts get the element's own copy, which it then draws with.
    Material* instance = GetMaterialInstanceFor(material, element, false);
    // Skips the setter when no instance came back or when the element already draws with this very
    // material, so repeated reads do not set it again.
    if (instance != nullptr && instance != material)
        element->SetMaterial(instance);
    return ScriptObjectResult(instance);
}
void ScreenTextSetMaterial(ScriptObject* self, ScriptObject* material)
{
    // An argument that is some other kind of scene object fails the cast and is passed on as null,
    // the same as a null argument.
    ScreenTextOf(self)->SetMaterial(dynamic_cast<Material*>(GetNativeArgument<SceneObject>(material)));
}
void ScreenTextGetPixelOffset(ScriptObject* self, Vector2* out)
{
    *out = ScreenTextOf(self)->GetPixelOffset();
}
void ScreenTextSetPixelOffset(ScriptObject* self, const Vector2* offset)
{
    ScreenTextOf(self)->SetPixelOffset(*offset);
}
int32_t ScreenTextGetAlignment(ScriptObject* self)
{
    return ScreenTextOf(self)->GetAlignment();
}
void ScreenTextSetAlignment(ScriptObject* self, int32_t alignment)
{
    // The element takes 16 bits, so the script's value must fit that range; the higher bits are
    // dropped. The anchor setter and both world text counterparts narrow in the same way.
    ScreenTextOf(self)->SetAlignment(int16_t(alignment));
}
int32_t ScreenTextGetAnchor(ScriptObject* self)
{
    return ScreenTextOf(self)->GetAnchor();
}
void ScreenTextSetAnchor(ScriptObject* self, int32_t anchor)
{
    ScreenTextOf(self)->SetAnchor(int16_t(anchor));
}
void ScreenTextSetLineSpacing(ScriptObject* self, float spacing)
{
    ScreenTextOf(self)->SetLineSpacing(spacing);
}
void ScreenTextSetTabSize(ScriptObject* self, float size)
{
    ScreenTextOf(self)->SetTabSize(size);
}
void ScreenTextSetFontSize(ScriptObject* self, int32_t size)
{
    ScreenTextOf(self)->SetFontSize(size);
}
uint8_t ScreenTextGetRichText(ScriptObject* self)
{
    return ScriptBoolResult(ScreenTextOf(self)->GetRichText());
}
void ScreenTextSetRichText(ScriptObject* self, uint8_t on)
{
    // Script booleans cross as a byte, so they are converted explicitly in both directions instead
    // of relying on the native bool's representation.
    ScreenTextOf(self)->SetRichText(ScriptBoolArgument(on));
}
void ScreenTextGetColor(ScriptObject* self, Color* out)
{
    *out = UnpackColor(ScreenTextOf(self)->GetColor());
}
void ScreenTextSetColor(ScriptObject* self, const Color* color)
{
    ScreenTextOf(self)->SetColor(PackColor(*color));
}

// ---- world text -------------------------------------------------------------------------------------

namespace
{
// World text repeats the screen text pattern with its own native type. It adds a character size, a
// depth offset and a font style, and has no material or pixel offset accessors here.
WorldText* WorldTextOf(ScriptObject* self)
{
    return GetNativeReceiver<WorldText>(self);
}
} // namespace

ScriptObject* WorldTextGetText(ScriptObject* self)
{
    return ScriptStringResult(WorldTextOf(self)->GetText());
}
void WorldTextSetText(ScriptObject* self, ScriptObject* text)
{
    WorldTextOf(self)->SetText(ScriptStringArg(text).AsString());
}
ScriptObject* WorldTextGetFont(ScriptObject* self)
{
    return ScriptObjectResult(WorldTextOf(self)->GetFont());
}
void WorldTextSetFont(ScriptObject* self, ScriptObject* font)
{
    // The font is handed over as an instance id, as for screen text, while the getter returns the
    // object itself.
    WorldTextOf(self)->SetFont(GetArgumentInstanceId(font));
}
void WorldTextSetFontSize(ScriptObject* self, int32_t size)
{
    WorldTextOf(self)->SetFontSize(size);
}
void WorldTextSetFontStyle(ScriptObject* self, int32_t style)
{
    WorldTextOf(self)->SetFontStyle(style);
}
void WorldTextSetOffsetZ(ScriptObject* self, float offset)
{
    WorldTextOf(self)->SetOffsetZ(offset);
}
int32_t WorldTextGetAlignment(ScriptObject* self)
{
    return WorldTextOf(self)->GetAlignment();
}
void WorldTextSetAlignment(ScriptObject* self, int32_t alignment)
{
    WorldTextOf(self)->SetAlignment(int16_t(alignment));
}
int32_t WorldTextGetAnchor(ScriptObject* self)
{
    return WorldTextOf(self)->GetAnchor();
}
void WorldTextSetAnchor(ScriptObject* self, int32_t anchor)
{
    WorldTextOf(self)->SetAnchor(int16_t(anchor));
}
float WorldTextGetCharacterSize(ScriptObject* self)
{
    return WorldTextOf(self)->GetCharacterSize();
}
void WorldTextSetCharacterSize(ScriptObject* self, float size)
{
    WorldTextOf(self)->SetCharacterSize(size);
}
void WorldTextSetLineSpacing(ScriptObject* self, float spacing)
{
    WorldTextOf(self)->SetLineSpacing(spacing);
}
float WorldTextGetTabSize(ScriptObject* self)
{
    return WorldTextOf(self)->GetTabSize();
}
void WorldTextSetTabSize(ScriptObject* self, float size)
{
    WorldTextOf(self)->SetTabSize(size);
}
uint8_t WorldTextGetRichText(ScriptObject* self)
{
    return ScriptBoolResult(WorldTextOf(self)->GetRichText());
}
void WorldTextSetRichText(ScriptObject* self, uint8_t on)
{
    WorldTextOf(self)->SetRichText(ScriptBoolArgument(on));
}
void WorldTextGetColor(ScriptObject* self, Color* out)
{
    *out = UnpackColor(WorldTextOf(self)->GetColor());
}
void WorldTextSetColor(ScriptObject* self, const Color* color)
{
    WorldTextOf(self)->SetColor(PackColor(*color));
}

// ---- text generator ---------------------------------------------------------------------------------

void TextGeneratorInit(ScriptObject* self)
{
    // Must run once per generator, before any other generator call that needs the record. It
    // stores a new record without looking at the one already there.
    if (!self)
        RaiseNullReference();
    // The managed generator owns the record; its finaliser frees it.
    SetScriptWrapperTarget(self, new GeneratedText());
}

// Frees the record and may be called repeatedly: a null object returns at once, and deleting a
// null record does nothing.
void TextGeneratorDispose(ScriptObject* self)
{
    if (!self)
        return;
    delete static_cast<GeneratedText*>(GetScriptWrapperTarget(self));
    // Clearing the pointer is what makes a second Dispose, or the finaliser after a Dispose,
    // harmless. It also makes later getters raise the missing record message instead of reading
    // freed memory.
    SetScriptWrapperTarget(self, nullptr);
}

// The managed finaliser's free, on the script runtime's finalizer thread once
// the collector found the generator unreachable: the hand-over from the main
// thread goes through the collector's own locks, which the thread sanitizer
// cannot see, and its suppression names this function. Kept out of line so
// that the name is a frame of its own; a script's own Dispose() on the main
// thread never passes here and stays checked.
[[gnu::noinline]] void TextGeneratorFinalize(ScriptObject* self)
{
    // Shares the ordinary path, so a generator that a script has already disposed arrives with a
    // null record and nothing is freed twice.
    TextGeneratorDispose(self);
}

// Lays out the text with the given settings and keeps the result in the generator's record, where
// the getters find it. The return value says whether that result is valid, while the detailed
// outcome goes to status. The parameter order and types must match the managed declaration,
// because the function is bound by address alone.
uint8_t TextGeneratorPopulate(ScriptObject* self, ScriptObject* text, ScriptObject* font, const Color* color,
                              int32_t fontSize, float scaleFactor, float lineSpacing, int32_t style,
                              uint8_t richText, uint8_t bestFit, int32_t minimumSize, int32_t maximumSize,
                              int32_t verticalOverflow, int32_t horizontalOverflow,
                              uint8_t unboundedForOverflow, int32_t anchor, const Vector2* extents,
                              const Vector2* pivot, uint8_t keepGoingOnOverflow, uint8_t alignByGeometry,
                              int32_t* status)
{
    GeneratedText& output = Generated(self);
    Font* native = GetNativeArgument<Font>(font);
    // The font is required, since the settings point straight at its data. Checking here raises a
    // script exception before anything is dereferenced.
    if (!native)
        RaiseNullReference();
    TextGenerationSettings settings;
    // A borrowed pointer into the font, valid for this call as long as the font lives; the
    // settings do not own it.
    settings.fontData = &native->GetFontData();
    settings.color = PackColor(*color);
    settings.fontSize = fontSize;
    settings.scaleFactor = scaleFactor;
    settings.lineSpacing = lineSpacing;
    settings.style = style;
    settings.richText = ScriptBoolArgument(richText);
    settings.bestFit = ScriptBoolArgument(bestFit);
    settings.minimumSize = minimumSize;
    settings.maximumSize = maximumSize;
    settings.verticalOverflow = verticalOverflow;
    settings.horizontalOverflow = horizontalOverflow;
    settings.placeOverflowInUnboundedExtents = ScriptBoolArgument(unboundedForOverflow);
    settings.anchor = anchor;
    settings.extents = *extents;
    settings.pivot = *pivot;
    // Fixed here and not offered to scripts, unlike the other settings, which come from the
    // arguments.
    settings.deviceColorOrder = false;
    settings.keepGoingOnOverflow = ScriptBoolArgument(keepGoingOnOverflow);
    settings.alignByGeometry = ScriptBoolArgument(alignByGeometry);
    // Held in a named local so that the character data stays alive while GenerateText reads it
    // through a raw pointer. The length is given in bytes, not characters.
    const String utf8 = ScriptStringArg(text).AsString();
    int32_t result = 0;
    GenerateText(output, utf8.data(), uint32_t(utf8.size()), settings, &result);
    // The caller may pass null when it does not need the status, so the result is gathered in a
    // local first.
    if (status)
        *status = result;
    return ScriptBoolResult(output.valid);
}

// The rectangle starts at the origin and takes its size from the stored extents: extents of 200 by
// 50 give (0, 0, 200, 50).
void TextGeneratorGetRect(ScriptObject* self, Rect* out)
{
    const GeneratedText& output = Generated(self);
    *out = Rect(0, 0, output.extents.x, output.extents.y);
}

int32_t TextGeneratorGetVertexCount(ScriptObject* self)
{
    const GeneratedText& output = Generated(self);
    // The count is trusted only for a valid result; after a failed Populate scripts see 0, even if
    // the record still holds a count.
    return output.valid ? output.vertexCount : 0;
}

void TextGeneratorGetVerticesIntoList(ScriptObject* self, ScriptObject* list)
{
    const GeneratedText& output = Generated(self);
    StoreArrayIntoList(list, Types().vertexClass, output.vertices);
}

ScriptObject* TextGeneratorGetVertices(ScriptObject* self)
{
    const GeneratedText& output = Generated(self);
    // Limits the count to what the array really holds. With a count of 400 and 396 stored
    // vertices, 396 are copied. The signed clamp to zero must come before the unsigned cast: -1
    // would otherwise become 4294967295 and the minimum would pick the whole array.
    const uint32_t count =
        output.valid ? std::min(uint32_t(std::max(output.vertexCount, 0)), output.vertices.size()) : 0;
    return NewScriptValueArray(Types().vertexClass, int32_t(sizeof(UiMeshVertex)), output.vertices.data(),
                               count);
}

int32_t TextGeneratorGetCharacterCount(ScriptObject* self)
{
    const GeneratedText& output = Generated(self);
    return output.valid ? int32_t(output.characters.size()) : 0;
}

void TextGeneratorGetCharactersIntoList(ScriptObject* self, ScriptObject* list)
{
    const GeneratedText& output = Generated(self);
    StoreArrayIntoList(list, Types().characterInfoClass, output.characters);
}

// Copies the characters into a new managed array. An invalid result passes a length of zero, which
// agrees with TextGeneratorGetCharacterCount.
ScriptObject* TextGeneratorGetCharacters(ScriptObject* self)
{
    const GeneratedText& output = Generated(self);
    return NewScriptValueArray(Types().characterInfoClass, int32_t(sizeof(TextCharacterInfo)),
                               output.characters.data(), output.valid ? output.characters.size() : 0);
}

int32_t TextGeneratorGetLineCount(ScriptObject* self)
{
    const GeneratedText& output = Generated(self);
    return output.valid ? int32_t(output.lines.size()) : 0;
}

void TextGeneratorGetLinesIntoList(ScriptObject* self, ScriptObject* list)
{
    const GeneratedText& output = Generated(self);
    StoreArrayIntoList(list, Types().lineInfoClass, output.lines);
}

// Follows the same rule as the characters: the length is zero unless the last result was valid.
ScriptObject* TextGeneratorGetLines(ScriptObject* self)
{
    const GeneratedText& output = Generated(self);
    return NewScriptValueArray(Types().lineInfoClass, int32_t(sizeof(TextLineInfo)), output.lines.data(),
                               output.valid ? output.lines.size() : 0);
}

// Exposed as fontSizeUsedForBestFit. It reports the size stored in the record without consulting
// the valid flag.
int32_t TextGeneratorGetFontSizeUsed(ScriptObject* self)
{
    return Generated(self).fontSizeUsed;
}

namespace
{

// The single list of bindings, each entry pairing a managed method name with its native function.
// A name must match the managed declaration letter for letter. Entries ending in _ByRef pass
// structs such as colours, vectors and rectangles through pointers. To add a binding, add one line
// here and both tables grow together.
#define TEXT_BINDINGS(X)                                                                                     \
    X("GannetCore.Font::Internal_Create", FontConstruct)                                                     \
    X("GannetCore.Font::Internal_CreateDynamic", FontConstructDynamic)                                       \
    X("GannetCore.Font::GetSystemFontNames", FontGetSystemFontNames)                                         \
    X("GannetCore.Font::get_material", FontGetMaterial)                                                      \
    X("GannetCore.Font::set_material", FontSetMaterial)                                                      \
    X("GannetCore.Font::HasCharacter", FontHasCharacter)                                                     \
    X("GannetCore.Font::get_fontNames", FontGetFontNames)                                                    \
    X("GannetCore.Font::set_fontNames", FontSetFontNames)                                                    \
    X("GannetCore.Font::get_characterInfo", FontGetCharacterInfo)                                            \
    X("GannetCore.Font::set_characterInfo", FontSetCharacterInfo)                                            \
    X("GannetCore.Font::RequestCharacters", FontRequestCharacters)                                           \
    X("GannetCore.Font::GetCharacterInfo", FontGetCharacterInfoOf)                                           \
    X("GannetCore.Font::get_dynamic", FontIsDynamic)                                                         \
    X("GannetCore.Font::get_ascent", FontGetAscent)                                                          \
    X("GannetCore.Font::get_lineHeight", FontGetLineSpacing)                                                 \
    X("GannetCore.ScreenText::get_text", ScreenTextGetText)                                                  \
    X("GannetCore.ScreenText::set_text", ScreenTextSetText)                                                  \
    X("GannetCore.ScreenText::get_font", ScreenTextGetFont)                                                  \
    X("GannetCore.ScreenText::set_font", ScreenTextSetFont)                                                  \
    X("GannetCore.ScreenText::get_material", ScreenTextGetMaterial)                                          \
    X("GannetCore.ScreenText::set_material", ScreenTextSetMaterial)                                          \
    X("GannetCore.ScreenText::get_pixelOffset_ByRef", ScreenTextGetPixelOffset)                           \
    X("GannetCore.ScreenText::set_pixelOffset_ByRef", ScreenTextSetPixelOffset)                           \
    X("GannetCore.ScreenText::get_alignment", ScreenTextGetAlignment)                                        \
    X("GannetCore.ScreenText::set_alignment", ScreenTextSetAlignment)                                        \
    X("GannetCore.ScreenText::get_anchor", ScreenTextGetAnchor)                                              \
    X("GannetCore.ScreenText::set_anchor", ScreenTextSetAnchor)                                              \
    X("GannetCore.ScreenText::set_lineSpacing", ScreenTextSetLineSpacing)                                    \
    X("GannetCore.ScreenText::set_tabSize", ScreenTextSetTabSize)                                            \
    X("GannetCore.ScreenText::set_fontSize", ScreenTextSetFontSize)                                          \
    X("GannetCore.ScreenText::get_richText", ScreenTextGetRichText)                                          \
    X("GannetCore.ScreenText::set_richText", ScreenTextSetRichText)                                          \
    X("GannetCore.ScreenText::get_color_ByRef", ScreenTextGetColor)                                       \
    X("GannetCore.ScreenText::set_color_ByRef", ScreenTextSetColor)                                       \
    X("GannetCore.WorldText::get_text", WorldTextGetText)                                                    \
    X("GannetCore.WorldText::set_text", WorldTextSetText)                                                    \
    X("GannetCore.WorldText::get_font", WorldTextGetFont)                                                    \
    X("GannetCore.WorldText::set_font", WorldTextSetFont)                                                    \
    X("GannetCore.WorldText::set_fontSize", WorldTextSetFontSize)                                            \
    X("GannetCore.WorldText::set_fontStyle", WorldTextSetFontStyle)                                          \
    X("GannetCore.WorldText::set_offsetZ", WorldTextSetOffsetZ)                                              \
    X("GannetCore.WorldText::get_alignment", WorldTextGetAlignment)                                          \
    X("GannetCore.WorldText::set_alignment", WorldTextSetAlignment)                                          \
    X("GannetCore.WorldText::get_anchor", WorldTextGetAnchor)                                                \
    X("GannetCore.WorldText::set_anchor", WorldTextSetAnchor)                                                \
    X("GannetCore.WorldText::get_characterSize", WorldTextGetCharacterSize)                                  \
    X("GannetCore.WorldText::set_characterSize", WorldTextSetCharacterSize)                                  \
    X("GannetCore.WorldText::set_lineSpacing", WorldTextSetLineSpacing)                                      \
    X("GannetCore.WorldText::get_tabSize", WorldTextGetTabSize)                                              \
    X("GannetCore.WorldText::set_tabSize", WorldTextSetTabSize)                                              \
    X("GannetCore.WorldText::get_richText", WorldTextGetRichText)                                            \
    X("GannetCore.WorldText::set_richText", WorldTextSetRichText)                                            \
    X("GannetCore.WorldText::get_color_ByRef", WorldTextGetColor)                                         \
    X("GannetCore.WorldText::set_color_ByRef", WorldTextSetColor)                                         \
    X("GannetCore.TextGenerator::Init", TextGeneratorInit)                                                   \
    X("GannetCore.TextGenerator::Dispose_cpp", TextGeneratorDispose)                                         \
    X("GannetCore.TextGenerator::Finalize_cpp", TextGeneratorFinalize)                                       \
    X("GannetCore.TextGenerator::Populate_Internal_ByRef", TextGeneratorPopulate)                         \
    X("GannetCore.TextGenerator::get_rectExtents_ByRef", TextGeneratorGetRect)                            \
    X("GannetCore.TextGenerator::get_vertexCount", TextGeneratorGetVertexCount)                              \
    X("GannetCore.TextGenerator::GetVerticesInternal", TextGeneratorGetVerticesIntoList)                     \
    X("GannetCore.TextGenerator::GetVerticesArray", TextGeneratorGetVertices)                                \
    X("GannetCore.TextGenerator::get_characterCount", TextGeneratorGetCharacterCount)                        \
    X("GannetCore.TextGenerator::GetCharactersInternal", TextGeneratorGetCharactersIntoList)                 \
    X("GannetCore.TextGenerator::GetCharactersArray", TextGeneratorGetCharacters)                            \
    X("GannetCore.TextGenerator::get_lineCount", TextGeneratorGetLineCount)                                  \
    X("GannetCore.TextGenerator::GetLinesInternal", TextGeneratorGetLinesIntoList)                           \
    X("GannetCore.TextGenerator::GetLinesArray", TextGeneratorGetLines)                                      \
    X("GannetCore.TextGenerator::get_fontSizeUsedForBestFit", TextGeneratorGetFontSizeUsed)

// The two macros each pick one half of an entry. Expanding the same list twice keeps both tables
// in the same order, so a name and its function share an index.
#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// The closing null marks the end of the table, as no length is passed along with it.
const char* const kTextNames[] = {TEXT_BINDINGS(BINDING_NAME) nullptr};
const void* const kTextFunctions[] = {TEXT_BINDINGS(BINDING_FUNCTION) nullptr};
// The extra one accounts for the closing null: with a limit of N, up to N bindings compile and one
// more stops the build.
static_assert(sizeof kTextNames / sizeof kTextNames[0] <= kTextBindingLimit + 1, "the text table's limit");

} // namespace

// Passes pointers to both tables, which have static storage and so remain valid for the life of
// the program.
void InstallTextScriptBindings()
{
    SetTextScriptBindingTable(kTextNames, kTextFunctions);
}
