#pragma once

// The textures whose pixels are made at run time (movies, camera pictures),
// walked in registry order by the audio module. No streamed texture class
// registers itself yet, so every walk visits nothing.

// Stop, unload from the device (keeping the pixels) and upload again: before quit.
void StopAllStreamedTextures();
// Clears each texture's uploaded-this-frame flag and updates the playing ones.
void UpdateAllStreamedTextures();
// Pauses every one: a scene load replaces the loaded scenes.
void PauseAllStreamedTextures();
// The two further per-texture operations, which nothing calls.
void WalkStreamedTexturesFirst();
void WalkStreamedTexturesSecond();
int GetStreamedTextureCount();
