#pragma once

// The textures made in code at graphics start-up, for shaders and renderers
// that find no texture of their own. Runs once; later calls do nothing.
void CreateBuiltinTextures();
bool AreBuiltinTexturesCreated();
