/*
 * Builds the four-float decode vector for a texture's encoding kind; the second function folds an
 * intensity into it and falls back on the first for kinds that take none.
 */
#include "images/TextureDecodeValues.h"

#include "math/Color.h"

#include <cmath>

Vector4 GetTextureDecodeValues(int32_t kind, bool linear)
{
    Vector4 values(1.0f, 1.0f, 0.0f, 0.0f);
    switch (kind)
    {
    case kTextureDecodeDoubleLDR:
    case kTextureDecodeDoubleLDRReflection:
        values.x = linear ? SrgbToLinear(kDoubleLDRScale) : kDoubleLDRScale;
        break;
    case kTextureDecodeRGBM:
    case kTextureDecodeRGBMEncoded:
        if (linear)
        {
            // In linear space x grows to 5^2.2, about 34.5, and y carries the exponent; otherwise
            // x is 5 and y stays 1.
            values.y = kRGBMGammaExponent;
            values.x = std::pow(kRGBMRange, kRGBMLinearExponent);
        }
        else
        {
            values.x = kRGBMRange;
        }
        break;
    case kTextureDecodeFullHDR:
        values.x = kDoubleLDRScale;
        values.z = kFullHDRScale;
        break;
    default:
        break;
    }
    return values;
}

Vector4 GetTextureDecodeValuesWithIntensity(int32_t kind, bool linear, bool valueIsGamma, float value)
{
    Vector4 values(1.0f, 1.0f, 0.0f, 0.0f);
    switch (kind)
    {
    case kTextureDecodePlain:
        values.x = valueIsGamma ? SrgbToLinear(value) : value;
        return values;
    case kTextureDecodeDoubleLDR:
    case kTextureDecodeDoubleLDRReflection:
        // Doubling comes before the sRGB conversion, since the curve is not proportional and the
        // other order would give another result.
        values.x = linear ? SrgbToLinear(value * 2.0f) : value * 2.0f;
        return values;
    case kTextureDecodeRGBM:
    case kTextureDecodeRGBMEncoded:
        // The range scale of the kind, times the intensity in the same space.
        values = GetTextureDecodeValues(kind, linear);
        // In linear space the intensity is converted whatever valueIsGamma says. Otherwise 0.5
        // with valueIsGamma false gives 5 * 0.5 = 2.5.
        values.x *= linear ? SrgbToLinear(value) : (valueIsGamma ? SrgbToLinear(value) : value);
        return values;
    default:
        return GetTextureDecodeValues(kind, linear);
    }
}
