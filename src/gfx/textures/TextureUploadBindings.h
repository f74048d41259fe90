#pragma once

// Fills the texture-class entries of the upload queue's service table: the
// processor copy that software conversion writes into, and the upload sizes of
// 2D textures. A start-up record of this library runs it.
void InstallTextureUploadBindings();
