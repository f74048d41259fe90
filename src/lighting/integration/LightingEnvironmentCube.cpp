/*
 * Fills a caller-owned float buffer with the six square faces of an ambient light cube, in linear
 * colour. FillEnvironmentCube reads the scene's ambient mode and hands over to one of three
 * fillers. The sky filler draws a face into a render target, reads it back into an image and
 * converts that into the buffer, face after face. The gradient filler paints a byte image and uses
 * the same byte converter, while the flat filler writes the texels directly. The buffer must hold
 * EnvironmentCubeBytes(n) bytes, since the fillers check it for null but not for size.
 */
#include "lighting/integration/LightingEnvironmentCube.h"

#include "app/settings/ApplicationSettings.h"
#include "gfx/camera/CameraRender.h"
#include "gfx/camera/CameraSky.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/MatrixStateScope.h"
#include "gfx/device/SkyAmbientProbe.h"
#include "gfx/lights/Light.h"
#include "gfx/lights/environment/SceneRenderOptions.h"
#include "gfx/materials/Material.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/shaders/ParameterSheet.h"
#include "images/Image.h"
#include "images/ImageFill.h"
#include "math/Color.h"
#include "math/Matrix4x4.h"
#include "object/Entity.h"
#include "scene/transform/Transform.h"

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
// Indexed by face number, so the entries must keep the cube's face order: entry 2 (+Y) is the sky
// and entry 3 (-Y) the ground.
constexpr GradientColour kGradientFaceColours[kEnvironmentCubeFaces] = {
    kGradientEquator, kGradientEquator, kGradientSky, kGradientGround, kGradientEquator, kGradientEquator};

// The capture's render targets and state.
constexpr int32_t kEnvironmentHalfFloatTarget = 2;
constexpr int32_t kEnvironmentDefaultTarget = 0;
constexpr int32_t kEnvironmentTargetDepthBits = 2;
constexpr uint32_t kEnvironmentClearAll = 7;
constexpr int32_t kEnvironmentSkyColourVector = 35;
// One face of the cube in a square view; only the planes' ratio matters.
constexpr float kEnvironmentFieldOfView = 90.0f;
constexpr float kEnvironmentNear = 0.1f;
constexpr float kEnvironmentFar = 10.0f;
// The sun's vector before the sun's rotation: (0, 0, c).
constexpr float kEnvironmentSunC = -1.0f;

// With n = 4, face 2 starts at float 2 x 4 x 4 x 4 = 128.
float* EnvironmentFace(float* buffer, int32_t n, int32_t face)
{
    return buffer + size_t(face) * size_t(n) * size_t(n) * kEnvironmentTexelFloats;
}

// Intensity scales the gamma-encoded value in both cases, so linear input is encoded first and
// decoded after the product. Gamma input 0.5 with intensity 2 becomes SrgbToLinear(1.0) = 1.
float ConvertEnvironmentChannel(float v, float intensity, bool gammaInput)
{
    return gammaInput ? SrgbToLinear(v * intensity) : SrgbToLinear(LinearToSrgb(v) * intensity);
}

// Texel is the type of one channel, not of a whole texel, hence the stride of sizeof(Texel) * 4:
// 16 bytes for float, 4 for uint8_t. The image's width also serves as row count and face size, so
// the image must be square and as wide as the cube's faces.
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
                                      // The row is a plain byte pointer; memcpy reads the float
                                      // from it without alignment or aliasing assumptions.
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

// The buffer is written face by face, so a failed read-back leaves the earlier faces filled.
// usedFloat, when given, is false on the early returns and is set once a target is had, even if
// the capture fails later.
bool RenderSkyCube(Material* material, int32_t n, float* buffer, float intensity, bool* usedFloat)
{
    if (usedFloat)
        *usedFloat = false;
    GraphicsDevice* device = GetGraphicsDevice();
    ShaderGlobalState* state = GetShaderGlobalState();
    RenderTexturePool* pool = GetRenderTexturePool();
    if (!material || !buffer || !device || !state || !pool || n < 1)
        return false;
    DeviceFrameScope frame;
    frame.Begin(*device);
    if (!frame.IsReady())
        return false;

    const GraphicsCaps& caps = GetGraphicsCaps();
    RenderTexture* target = nullptr;
    TextureFormat readFormat = kTexFormatA32R32G32B32F;
    if (caps.renderTextureFormatSupported[kEnvironmentHalfFloatTarget])
        target = pool->Acquire(n, n, kEnvironmentTargetDepthBits, kEnvironmentHalfFloatTarget, 0, 0, 0, 1);
    // Reached when half-float targets are unsupported and also when the pool had none to give. The
    // read format drops to bytes together with the target, and floatImage later picks the
    // converter from it.
    if (!target)
    {
        target = pool->Acquire(n, n, kEnvironmentTargetDepthBits, kEnvironmentDefaultTarget, 0, 0, 0, 1);
        readFormat = kTexFormatA8R8G8B8;
    }
    if (!target)
        return false;
    const bool floatImage = readFormat == kTexFormatA32R32G32B32F;
    if (usedFloat)
        *usedFloat = floatImage;

    // The camera and device state of whoever draws around us.
    DeviceStateSnapshot snapshot;
    // Must come before the target, viewport, matrices and built-in vectors change, because Restore
    // at the end puts back what is captured here.
    DeviceStateSnapshot::Init(snapshot);
    DeviceStateSnapshot::Capture(snapshot, *state);
    Image image(n, n, readFormat);
    RenderTexture::BindAsTarget(target, 0, -1, 0, 0);
    device->SetRenderTextureOrientation(true);
    device->SetViewport(RectInt{0, 0, n, n});
    Matrix4x4 world;
    world.SetIdentity();
    device->SetWorldMatrix(world);
    Matrix4x4 projection;
    // A 90-degree view with aspect 1 covers exactly one cube face, so the six views meet at their
    // edges without gap or overlap.
    projection.SetPerspective(kEnvironmentFieldOfView, 1.0f, kEnvironmentNear, kEnvironmentFar);
    device->SetProjectionMatrix(projection);
    Vector3 sun(0.0f, 0.0f, kEnvironmentSunC);
    const SceneRenderOptions* options = GetSceneRenderOptions();
    Light* sunLight = options ? options->GetSun() : nullptr;
    Entity* sunEntity = sunLight ? sunLight->GetEntity() : nullptr;
    // If the options, the light, its entity or its transform is absent, the sun keeps the
    // unrotated (0, 0, -1).
    if (Transform* transform = sunEntity ? sunEntity->GetComponent<Transform>() : nullptr)
        sun = transform->RotateToWorld(sun);
    BuiltinShaderValues& values = device->GetBuiltinValues();
    values.vectors[kBuiltinMainLightDirectionVector] = Vector4(sun.x, sun.y, sun.z, 0.0f);
    values.vectors[kEnvironmentSkyColourVector] = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
    // Tells the converters whether the values read back count as gamma-encoded, and so whether
    // they must be encoded before the intensity is applied.
    const bool gammaInput = target->GetSRGB() || GetColorSpace() == 0;
    const bool sixSided = material->GetPassCount() == kSkyboxPassCount;

    // An image without pixel memory skips the loop but still passes through the restore and
    // release below.
    bool captured = image.HasData();
    for (int32_t face = 0; face < kEnvironmentCubeFaces && captured; ++face)
    {
        const SkyCubeFace& axes = GetSkyCubeFace(face);
        Matrix4x4 view;
        view.SetRows(axes.a, axes.b, axes.c);
        device->SetViewMatrix(view);
        // The faces share one target, so what the previous face left must be cleared before the
        // next is drawn.
        device->Clear(kEnvironmentClearAll, Color(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0);
        if (sixSided)
            DrawSkyboxFace(*material, SkyboxPassOfFace(face));
        else
            DrawSkySphere(*material);
        // A face not read back would hand the runtime whatever the image held.
        if (!device->ReadPixels(intptr_t(static_cast<const ImageRef*>(&image)), 0, 0, n, n))
        {
            // Leaves the loop and not the method, so that the clean-up after it still runs.
            captured = false;
            break;
        }
        // The rows are reversed for devices without OpenGL conventions, so that the converters get
        // one row order from both kinds.
        if (!caps.usesOpenGLConventions)
            FlipImageVertically(image);
        if (floatImage)
            ConvertFloatImageFace(image, face, buffer, 1.0f, intensity, gammaInput);
        else
            ConvertByteImageFace(image, face, buffer, kEnvironmentByteScale, intensity, gammaInput);
    }

    device->SetRenderTextureOrientation(false);
    DeviceStateSnapshot::Restore(snapshot, *state);
    pool->Release(target);
    image.FreeData();
    frame.End();
    return captured;
}

// Without render options the cube is black with alpha 0. For n = 2 the loop writes 6 x 2 x 2 = 24
// texels.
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

// Without render options all three colours are black. Alpha ends as 1 whatever the colours hold,
// because the byte converter writes it so.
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
        // Each channel quantised as FloatToByte does.
        const uint8_t colourBytes[4] = {uint8_t(FloatToByte(colour.r)), uint8_t(FloatToByte(colour.g)),
                                        uint8_t(FloatToByte(colour.b)), uint8_t(FloatToByte(colour.a))};
        // One image serves all faces, so it has to be converted before the next fill. Intensity 1
        // and gamma input reduce the conversion to SrgbToLinear(byte / 255).
        FillImage(image, colourBytes, kFillColorChannels | kFillAlphaChannel);
        ConvertByteImageFace(image, face, buffer, kEnvironmentByteScale, 1.0f, true);
    }
    return true;
}

// Mode -1 means no render options; it matches neither test and ends in the flat cube. A failed sky
// capture returns false and does not fall back to the flat colour.
bool FillEnvironmentCube(int32_t n, float* buffer)
{
    if (!buffer)
        return false;
    const SceneRenderOptions* options = GetSceneRenderOptions();
    const int32_t mode = options ? options->GetAmbientMode() : -1;
    if (mode == kAmbientFromSky)
    {
        // options cannot be null here, since the sky mode is 0 and not -1. A missing sky object,
        // or one that is no Material, drops past both tests to the flat cube.
        SceneObject* sky = options->GetSkyMaterial();
        if (sky && sky->IsDerivedFrom(Material::GetClassTypeInfo()))
            return RenderSkyCube(static_cast<Material*>(sky), n, buffer, options->GetAmbientIntensity());
    }
    if (mode == kAmbientThreeColors)
        return FillGradientCube(n, buffer);
    return FillFlatCube(n, buffer);
}
