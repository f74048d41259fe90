#pragma once

// Fills the splash screen's sprite entries: the built-in engine logo and the
// resolving of the settings' logo references.
void InstallSplashSpriteHooks();
