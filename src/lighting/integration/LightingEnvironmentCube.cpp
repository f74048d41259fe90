#include "lighting/integration/LightingEnvironmentCube.h"

#include "gfx/lights/environment/SceneRenderOptions.h"
#include "images/Image.h"
#include "math/Color.h"

#include <cstring>

namespace
{
// The face colours of the gradient, in face order: which of the three.
enum GradientColour
{
    kGradientSky,
    kGradientEquator,
    kGradientGround,
};
constexpr GradientColour kGradientFaceColours[kEnvironmentCubeFaces] = {
    kGradientEquator, kGradientEquator, kGradientSky, kGradientGround, kGradientEquator, kGradientEquator};

float* EnvironmentFace(float* buffer, int32_t n, int32_t face)
{
    return buffer + size_t(face) * size_t(n) * size_t(n) * kEnvironmentTexelFloats;
}

float ConvertEnvironmentChannel(float v, float intensity, bool gammaInput)
{
    return gammaInput ? SrgbToLinear(v * intensity) : SrgbToLinear(LinearToSrgb(v) * intensity);
}

template <class Texel, class Read>
void ConvertEnvironmentFace(const ImageRef& image, int32_t face, float* buffer, float scale, float intensity,
                            bool gammaInput, Read read)
{
    const int32_t n = image.GetWidth();
    float* out = EnvironmentFace(buffer, n, face);
    for (int32_t y = 0; y < n; ++y)
    {
        const uint8_t* row = image.GetRowPtr(y);
        for (int32_t x = 0; x < n; ++x, out += kEnvironmentTexelFloats)
        {
            // Alpha first: channels 1, 2 and 3 are red, green and blue.
            const uint8_t* texel = row + size_t(x) * sizeof(Texel) * 4;
            for (int32_t c = 0; c < 3; ++c)
                out[c] = ConvertEnvironmentChannel(read(texel, c + 1) * scale, intensity, gammaInput);
            out[3] = 1.0f;
        }
    }
}
} // namespace

void ConvertFloatImageFace(const ImageRef& image, int32_t face, float* buffer, float scale, float intensity,
                           bool gammaInput)
{
    ConvertEnvironmentFace<float>(image, face, buffer, scale, intensity, gammaInput,
                                  [](const uint8_t* texel, int32_t channel) {
                                      float value;
                                      std::memcpy(&value, texel + channel * sizeof(float), sizeof(value));
                                      return value;
                                  });
}

void ConvertByteImageFace(const ImageRef& image, int32_t face, float* buffer, float scale, float intensity,
                          bool gammaInput)
{
    ConvertEnvironmentFace<uint8_t>(image, face, buffer, scale, intensity, gammaInput,
                                    [](const uint8_t* texel, int32_t channel) { return float(texel[channel]); });
}

bool FillFlatCube(int32_t n, float* buffer)
{
    if (!buffer)
        return false;
    const SceneRenderOptions* options = GetSceneRenderOptions();
    const Color sky = options ? options->GetAmbientSkyColor() : Color(0.0f, 0.0f, 0.0f, 0.0f);
    const float texel[kEnvironmentTexelFloats] = {SrgbToLinear(sky.r), SrgbToLinear(sky.g), SrgbToLinear(sky.b),
                                                  sky.a};
    const size_t texels = size_t(kEnvironmentCubeFaces) * size_t(n) * size_t(n);
    for (size_t i = 0; i < texels; ++i)
        std::memcpy(buffer + i * kEnvironmentTexelFloats, texel, sizeof(texel));
    return true;
}

bool FillGradientCube(int32_t n, float* buffer)
{
    if (!buffer)
        return false;
    const SceneRenderOptions* options = GetSceneRenderOptions();
    const Color none(0.0f, 0.0f, 0.0f, 0.0f);
    const Color colours[3] = {options ? options->GetAmbientSkyColor() : none,
                              options ? options->GetAmbientEquatorColor() : none,
                              options ? options->GetAmbientGroundColor() : none};
    Image image(n, n, kTexFormatA8R8G8B8);
    if (!image.HasData())
        return false;
    for (int32_t face = 0; face < kEnvironmentCubeFaces; ++face)
    {
        const Color& colour = colours[kGradientFaceColours[face]];
        // Alpha first, each channel quantised as FloatToByte does.
        const uint8_t texel[4] = {uint8_t(FloatToByte(colour.a)), uint8_t(FloatToByte(colour.r)),
                                  uint8_t(FloatToByte(colour.g)), uint8_t(FloatToByte(colour.b))};
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x)
                std::memcpy(image.GetRowPtr(y) + size_t(x) * 4, texel, sizeof(texel));
        ConvertByteImageFace(image, face, buffer, kEnvironmentByteScale, 1.0f, true);
    }
    return true;
}

bool FillEnvironmentCube(int32_t n, float* buffer)
{
    if (!buffer)
        return false;
    const SceneRenderOptions* options = GetSceneRenderOptions();
    const int32_t mode = options ? options->GetAmbientMode() : -1;
    if (mode == kAmbientThreeColors)
        return FillGradientCube(n, buffer);
    return FillFlatCube(n, buffer);
}
