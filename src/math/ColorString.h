#pragma once

#include "math/Color.h"

// A colour written as "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa" (hex digits in
// either case; the short forms double each digit), or as one of the colour
// names (letter case ignored). The colour is first set to opaque white; forms
// without alpha stay opaque. False for anything else, with the colour left
// opaque white.
bool ParseColorString(const char* text, PackedColor& color);
