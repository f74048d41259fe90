#pragma once

class Font;

// Calls the managed handler for a rebuilt font texture with the font's script
// object. The text script types that find the handler are not made yet, so
// there is no handler to call so far.
void CallFontTextureRebuiltHandler(Font* font);
