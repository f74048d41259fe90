#pragma once

// Fills the splash screen's hooks: the built-in engine logo, the resolving of
// the settings' logo references and the drawing of its frames.
void InstallSplashSpriteHooks();
