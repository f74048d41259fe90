#pragma once

#include "core/script/ScriptRuntimeTypes.h"

#include <cstdint>

class Font;
struct Color;
struct Rect;
struct Vector2;

// The script side of a glyph record: the native record without its scale
// and last-used frame, the flipped flag in a word of its own.
struct ScriptGlyphRecord
{
    int32_t index;
    float textureRect[4];
    float vertexRect[4];
    float advance;
    int32_t size;
    int32_t style;
    int32_t flipped;
};
static_assert(sizeof(ScriptGlyphRecord) == 52);

// The font and text script API's native methods, handed to the text module,
// which registers them from its bindings callback.
void InstallTextScriptBindings();

extern const char kTextGeneratorMissingText[];
extern const char kTextGeneratorNullListText[];

// Font.
void FontConstruct(ScriptObject* self, ScriptObject* name);
void FontConstructDynamic(ScriptObject* self, ScriptObject* names, int32_t size);
ScriptObject* FontGetSystemFontNames();
ScriptObject* FontGetMaterial(ScriptObject* self);
void FontSetMaterial(ScriptObject* self, ScriptObject* material);
uint8_t FontHasCharacter(ScriptObject* self, uint16_t code);
ScriptObject* FontGetFontNames(ScriptObject* self);
void FontSetFontNames(ScriptObject* self, ScriptObject* names);
// Arrays of the script glyph record (52 bytes: index, texture and vertex
// rectangles, advance, size, style, flipped in a word).
ScriptObject* FontGetCharacterInfo(ScriptObject* self);
void FontSetCharacterInfo(ScriptObject* self, ScriptObject* array);
void FontRequestCharacters(ScriptObject* self, ScriptObject* text, int32_t size, int32_t style);
uint8_t FontGetCharacterInfoOf(ScriptObject* self, uint16_t code, ScriptGlyphRecord* out, int32_t size,
                               int32_t style);
uint8_t FontIsDynamic(ScriptObject* self);
int32_t FontGetAscent(ScriptObject* self);
int32_t FontGetLineSpacing(ScriptObject* self);

// Screen text.
ScriptObject* ScreenTextGetText(ScriptObject* self);
void ScreenTextSetText(ScriptObject* self, ScriptObject* text);
ScriptObject* ScreenTextGetFont(ScriptObject* self);
void ScreenTextSetFont(ScriptObject* self, ScriptObject* font);
ScriptObject* ScreenTextGetMaterial(ScriptObject* self);
void ScreenTextSetMaterial(ScriptObject* self, ScriptObject* material);
void ScreenTextGetPixelOffset(ScriptObject* self, Vector2* out);
void ScreenTextSetPixelOffset(ScriptObject* self, const Vector2* offset);
int32_t ScreenTextGetAlignment(ScriptObject* self);
void ScreenTextSetAlignment(ScriptObject* self, int32_t alignment);
int32_t ScreenTextGetAnchor(ScriptObject* self);
void ScreenTextSetAnchor(ScriptObject* self, int32_t anchor);
void ScreenTextSetLineSpacing(ScriptObject* self, float spacing);
void ScreenTextSetTabSize(ScriptObject* self, float size);
void ScreenTextSetFontSize(ScriptObject* self, int32_t size);
uint8_t ScreenTextGetRichText(ScriptObject* self);
void ScreenTextSetRichText(ScriptObject* self, uint8_t on);
void ScreenTextGetColor(ScriptObject* self, Color* out);
void ScreenTextSetColor(ScriptObject* self, const Color* color);

// World text: every setter stores and rebuilds only on a change.
ScriptObject* WorldTextGetText(ScriptObject* self);
void WorldTextSetText(ScriptObject* self, ScriptObject* text);
ScriptObject* WorldTextGetFont(ScriptObject* self);
void WorldTextSetFont(ScriptObject* self, ScriptObject* font);
void WorldTextSetFontSize(ScriptObject* self, int32_t size);
void WorldTextSetFontStyle(ScriptObject* self, int32_t style);
void WorldTextSetOffsetZ(ScriptObject* self, float offset);
int32_t WorldTextGetAlignment(ScriptObject* self);
void WorldTextSetAlignment(ScriptObject* self, int32_t alignment);
int32_t WorldTextGetAnchor(ScriptObject* self);
void WorldTextSetAnchor(ScriptObject* self, int32_t anchor);
float WorldTextGetCharacterSize(ScriptObject* self);
void WorldTextSetCharacterSize(ScriptObject* self, float size);
void WorldTextSetLineSpacing(ScriptObject* self, float spacing);
float WorldTextGetTabSize(ScriptObject* self);
void WorldTextSetTabSize(ScriptObject* self, float size);
uint8_t WorldTextGetRichText(ScriptObject* self);
void WorldTextSetRichText(ScriptObject* self, uint8_t on);
void WorldTextGetColor(ScriptObject* self, Color* out);
void WorldTextSetColor(ScriptObject* self, const Color* color);

// The script text generator over a native generated-text record.
void TextGeneratorInit(ScriptObject* self);
// A script's Dispose() frees the record; the finaliser's own entry does the
// same on the collector's finalizer thread.
void TextGeneratorDispose(ScriptObject* self);
void TextGeneratorFinalize(ScriptObject* self);
uint8_t TextGeneratorPopulate(ScriptObject* self, ScriptObject* text, ScriptObject* font, const Color* color,
                              int32_t fontSize, float scaleFactor, float lineSpacing, int32_t style,
                              uint8_t richText, uint8_t bestFit, int32_t minimumSize, int32_t maximumSize,
                              int32_t verticalOverflow, int32_t horizontalOverflow,
                              uint8_t unboundedForOverflow, int32_t anchor, const Vector2* extents,
                              const Vector2* pivot, uint8_t keepGoingOnOverflow, uint8_t alignByGeometry,
                              int32_t* status);
void TextGeneratorGetRect(ScriptObject* self, Rect* out);
int32_t TextGeneratorGetVertexCount(ScriptObject* self);
void TextGeneratorGetVerticesIntoList(ScriptObject* self, ScriptObject* list);
ScriptObject* TextGeneratorGetVertices(ScriptObject* self);
int32_t TextGeneratorGetCharacterCount(ScriptObject* self);
void TextGeneratorGetCharactersIntoList(ScriptObject* self, ScriptObject* list);
ScriptObject* TextGeneratorGetCharacters(ScriptObject* self);
int32_t TextGeneratorGetLineCount(ScriptObject* self);
void TextGeneratorGetLinesIntoList(ScriptObject* self, ScriptObject* list);
ScriptObject* TextGeneratorGetLines(ScriptObject* self);
int32_t TextGeneratorGetFontSizeUsed(ScriptObject* self);
