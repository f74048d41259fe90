#pragma once

#include "math/Vector4.h"

#include <cstdint>

// How a texture's texels are encoded, which tells the shader how to turn them
// into linear colour.
enum TextureDecodeKind : int32_t
{
    kTextureDecodePlain = 0,
    kTextureDecodeDoubleLDR = 1,
    kTextureDecodeRGBM = 2,
    kTextureDecodeNormalMap = 3,
    kTextureDecodeFullHDR = 4,
    kTextureDecodeRGBMEncoded = 5,
    kTextureDecodeAlwaysPadded = 6,
    kTextureDecodeDoubleLDRReflection = 7,
};

// The RGBM range multiplier, the exponent it is raised to in linear colour
// space, and the exponent the shader applies to the alpha scale.
constexpr float kRGBMRange = 5.0f;
constexpr float kRGBMLinearExponent = 2.2f;
constexpr float kRGBMGammaExponent = 2.2f;
// Double-LDR data holds 0..2 in 0..1; full-HDR data is read as it is.
constexpr float kDoubleLDRScale = 2.0f;
constexpr float kFullHDRScale = 1.0f;

// The four-float decode vector the shaders read for an encoding kind; w is
// always 0. `linear` is whether the project renders in linear colour space.
Vector4 GetTextureDecodeValues(int32_t kind, bool linear);
// The same with an intensity folded in; valueIsGamma converts it to linear
// first where the kind uses it as it is.
Vector4 GetTextureDecodeValuesWithIntensity(int32_t kind, bool linear, bool valueIsGamma, float value);
