#pragma once

// Lays out every live world text again (after a font's glyphs moved). World
// text meshes are not built yet, so there is nothing to redo so far.
void RebuildAllWorldTexts();
