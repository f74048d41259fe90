#pragma once

#include "object/managed/ScriptClasses.h"

class Font;

// The script classes the text bindings hand arrays of, and the managed
// handler of a rebuilt font texture with its class; found by name on first
// use, freed before the scripts unload and found again on the next use. A
// class or method that is absent stays null.
struct TextScriptTypes
{
    ScriptClass* glyphRecordClass;
    ScriptMethodRef textureRebuiltMethod;
    ScriptClass* textureRebuiltClass;
    ScriptClass* fontClass;
    ScriptClass* characterInfoClass;
    ScriptClass* lineInfoClass;
    ScriptClass* vertexClass;
};

// Managed names, in the engine assembly's namespace.
inline constexpr const char* kGlyphRecordScriptClass = "FontGlyph";
inline constexpr const char* kFontScriptClass = "Font";
inline constexpr const char* kTextureRebuiltScriptMethod = "InvokeTextureRebuilt";
inline constexpr const char* kCharacterInfoScriptClass = "TextCharacterInfo";
inline constexpr const char* kLineInfoScriptClass = "TextLineInfo";
inline constexpr const char* kVertexScriptClass = "UIVertex";

// Made on first use (null only when its block could not be had).
const TextScriptTypes* GetTextScriptTypes();
// The record while it exists, without making one.
const TextScriptTypes* PeekTextScriptTypes();
void BuildTextScriptTypes();
void FreeTextScriptTypes();

// Calls the managed handler of a rebuilt font texture with the font's script
// object, when scripts know one.
void CallFontTextureRebuiltHandler(Font* font);
