#pragma once

#include <cstdint>

class StreamedTexture;

// The textures whose pixels are made at run time (movies, camera pictures),
// in the order they woke; the audio module walks them.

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
StreamedTexture* GetStreamedTexture(int index);

// Appends a texture not yet listed; answers whether it was added.
bool AddStreamedTexture(StreamedTexture* texture);
// Removes a listed texture; the others keep their order.
void RemoveStreamedTexture(StreamedTexture* texture);
bool IsStreamedTextureRegistered(const StreamedTexture* texture);
