#include "text/fonts/FontTexture.h"

#include "text/fonts/Font.h"

// The packing and rendering of glyphs into the texture land with the glyph
// renderer; until then a dynamic font keeps an empty table and texture.
void FontData::RebuildTexture()
{
}

void RefreshTextAfterFontChange()
{
}

void RebuildAllFontTextures()
{
}
