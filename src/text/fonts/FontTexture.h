#pragma once

class Font;

// What the fonts call in the text code above them, filled by the text module:
// the cached text meshes, the world texts, and the script callback that the
// text bindings give a rebuilt font texture (none until they have one).
struct FontTextHooks
{
    void (*clearCachedTextMeshes)() = nullptr;
    void (*rebuildWorldTexts)() = nullptr;
    void (*textureRebuilt)(Font* font) = nullptr;
};
FontTextHooks& GetFontTextHooks();

// After a font's glyphs moved in its texture: the texts laid out with the old
// rectangles are made again.
void RefreshTextAfterFontChange();
// Every dynamic font's texture again, after the device's textures were lost.
void RebuildAllFontTextures();
