#pragma once

#include "math/Vector4.h"

#include <cstdint>

class SceneObject;

// What a parameter sheet reads of a texture object that it binds.
struct SheetTextureFacts
{
    int32_t textureId = 0;
    // The second device texture when the texture has one, else the main id.
    int32_t auxTextureId = 0;
    int32_t dimension = 0;
    // The word a texture property slot keeps beside the texture.
    int32_t slotExtra = 0;
    float texelWidth = 1.0f;
    float texelHeight = 1.0f;
    int32_t deviceWidth = 1;
    int32_t deviceHeight = 1;
    int32_t dataWidth = 1;
    int32_t dataHeight = 1;
    int32_t usageMode = 0;
    int32_t colorSpace = 0;
};

// The texture classes answer the facts of their objects through this; false
// (or no query installed) means the object is not a usable texture.
using SheetTextureQuery = bool (*)(const SceneObject& texture, SheetTextureFacts& facts);
void SetSheetTextureQuery(SheetTextureQuery query);
bool QuerySheetTexture(const SceneObject& texture, SheetTextureFacts& facts);

// The 4-float value of the global render settings that a texture usage mode
// selects (its decode vector); the kinds 1 and 7 convert their intensity from
// gamma to linear when a colour space is given. The texture decode values of
// each encoding kind answer by default; with no provider at all every kind
// answers the neutral decode (1, 1, 0, 0).
using LightingSettingProvider = Vector4 (*)(int32_t kind, const int32_t* convertFromColorSpace);
void SetLightingSettingProvider(LightingSettingProvider provider);
Vector4 GetLightingSettingValue(int32_t kind, const int32_t* convertFromColorSpace);
