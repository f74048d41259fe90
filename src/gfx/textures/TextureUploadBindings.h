#pragma once

// Fills the texture-class entries of the upload queue's service table: the
// processor copy that software conversion writes into, and the upload sizes of
// 2D textures. Run once at start-up, after the texture classes are registered.
void InstallTextureUploadBindings();

// Binds the texture classes (base, 2D, cube map, cube-map array) to their rows of the class
// table, so a program's start-up registers them there. A start-up record of this library
// runs both installs before the classes are registered.
void InstallTextureClassBindings();
