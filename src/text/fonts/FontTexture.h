#pragma once

// After a font's glyphs moved in its texture: the texts laid out with the old
// rectangles are made again.
void RefreshTextAfterFontChange();
// Every dynamic font's texture again, after the device's textures were lost.
void RebuildAllFontTextures();
