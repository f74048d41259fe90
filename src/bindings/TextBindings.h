#pragma once

// The font and text script API's native methods, handed to the text module,
// which registers them from its bindings callback. The table has no entries
// yet: the screen and world text classes the scripts reach are ids only.
void InstallTextScriptBindings();
