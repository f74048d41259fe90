#pragma once

// Lays out every live world text again (after a font's glyphs moved).
void RebuildAllWorldTexts();
