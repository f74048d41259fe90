#pragma once

#include <cstdint>

class SceneObject;
class Texture;
class Texture2D;

// Copies texture contents in three grains: the whole texture, one element
// (face or slice) at one mip level, or a rectangle of one element and level.
// Each validates its arguments, mirrors the copy in the processor-side pixels
// when both textures keep them, then copies on the device. Failures log an
// error with the texture as context and return false.
bool CopyTexture(Texture* source, Texture* destination);
bool CopyTextureElement(Texture* source, int32_t sourceElement, int32_t sourceMip, Texture* destination,
                        int32_t destinationElement, int32_t destinationMip);
bool CopyTextureRegion(Texture* source, int32_t sourceElement, int32_t sourceMip, int32_t sourceX, int32_t sourceY,
                       int32_t width, int32_t height, Texture* destination, int32_t destinationElement,
                       int32_t destinationMip, int32_t destinationX, int32_t destinationY);

// The object when it is a 2D texture (or of a class derived from it), else null.
Texture2D* AsTexture2D(SceneObject* object);
