/*
 * Draws splash frames on the graphics device, outside the normal scene drawing.
 * DrawSplashFrameOnDevice opens a device frame if none is open, clears if asked, sets a
 * pixel-sized projection and has BuildSplashFrameQuads fill a list of quads. Each quad goes
 * through DrawSplashQuad, which puts its texture on the one shared splash material, applies the
 * pass and hands the resulting binding to EmitSplashQuad. The material is remembered by id between
 * frames until ForgetSplashMaterial is called, and the frame ends with a present.
 */
#include "gfx/sprites/SplashDrawing.h"

#include "app/SharedOperations.h"
#include "app/SplashScreen.h"
#include "app/settings/ApplicationSettings.h"
#include "core/log/LogMessage.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/MatrixStateScope.h"
#include "gfx/materials/Material.h"
#include "gfx/materials/TargetClearing.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/textures/DisplayManager.h"
#include "gfx/textures/Texture.h"
#include "gfx/textures/Texture2D.h"
#include "object/ManagerTable.h"
#include "object/types/SceneObject.h"

#include <algorithm>

namespace
{

// Kept by id: the object system may destroy the material at shutdown.
InstanceId s_SplashMaterial = 0;
// Keeps the missing shader warning from repeating every frame; ForgetSplashMaterial clears it, so
// it can appear again.
bool s_MissingShaderLogged = false;

// Clear colour, depth and stencil.
constexpr uint32_t kClearAll = 7;

Matrix4x4 IdentityMatrix()
{
    Matrix4x4 m;
    m.SetIdentity();
    return m;
}

// Built on the first call and not during static initialisation, then reused for every quad.
const ShaderPropertyName& SplashMainTexture()
{
    static const ShaderPropertyName name(kSplashMainTextureName);
    return name;
}

// Id 0 means "no texture given" and yields the built-in default. A nonzero id that no longer
// resolves, or names something other than a texture, yields null, and the caller skips the quad.
Texture* ResolveTexture(InstanceId id)
{
    if (id == 0)
        return GetBuiltinDefaultTexture();
    SceneObject* object = ResolveObjectRef(id, false);
    if (!object || !object->IsDerivedFrom(Texture::GetClassTypeInfo()))
        return nullptr;
    return static_cast<Texture*>(object);
}

// The screen the splash covers: the display manager's size, or the back
// buffer's without one.
bool GetSplashScreenSize(GraphicsDevice& device, float& width, float& height)
{
    width = height = 0.0f;
    if (const DisplayManager* screen = GetDisplayManager())
    {
        width = float(screen->GetWidth());
        height = float(screen->GetHeight());
    }
    // Also taken when a display manager exists but reports a zero size. The negated tests catch
    // NaN as well, which a plain "<= 0" would let through.
    if (!(width > 0.0f) || !(height > 0.0f))
    {
        RenderSurface* backBuffer = nullptr;
        device.GetBackBufferColorSurface(backBuffer);
        width = backBuffer ? float(backBuffer->width) : 0.0f;
        height = backBuffer ? float(backBuffer->height) : 0.0f;
    }
    return width > 0.0f && height > 0.0f;
}

void DrawSplashQuad(GraphicsDevice& device, const SplashQuad& quad, float screenHeight)
{
    Material* material = GetSplashMaterial();
    ShaderGlobalState* global = GetShaderGlobalState();
    Texture* texture = ResolveTexture(quad.texture);
    if (!material || !global || !texture)
        return;
    // All quads share one material, so the texture must be set for each quad, and before
    // ApplyPass, for the pass to be applied with this quad's texture.
    material->SetTexture(SplashMainTexture().index, texture);
    const Shader* shader = material->GetShader();
    // A missing shader gives subshader 0, and the clamp below turns a negative index into 0 too.
    const int32_t subShader = shader ? shader->GetActiveSubShaderIndex() : 0;
    const uint32_t* binding = material->ApplyPass(0, *global, std::max(subShader, 0), true);
    EmitSplashQuad(device, quad, screenHeight, binding);
}

} // namespace

Material* GetSplashMaterial()
{
    // The id is resolved again on every call, since the material may have been destroyed in
    // between. A stale id is cleared and a new material is made below.
    if (s_SplashMaterial != 0)
    {
        SceneObject* object = ResolveObjectRef(s_SplashMaterial, false);
        if (object && object->IsDerivedFrom(Material::GetClassTypeInfo()))
            return static_cast<Material*>(object);
        s_SplashMaterial = 0;
    }
    GraphicsOptions* options = GetGraphicsOptions();
    Shader* shader = options ? options->FindShader(kSplashShaderName) : nullptr;
    if (!shader)
    {
        // Once: without its shader the splash shows its clear colour only.
        if (options && !s_MissingShaderLogged)
        {
            s_MissingShaderLogged = true;
            LogFormat("The splash screen shader '%s' is missing: the splash shows its background colour only.\n",
                      kSplashShaderName);
        }
        return nullptr;
    }
    Material* material = CreateMaterialForShader(shader, kBuiltinMaterialVisibility);
    // If creation fails the id stays 0, so the next call tries again.
    s_SplashMaterial = material ? InstanceIdOf(material) : 0;
    return material;
}

// Only drops the id; the material object itself is not destroyed here.
void ForgetSplashMaterial()
{
    s_SplashMaterial = 0;
    s_MissingShaderLogged = false;
}

void EmitSplashQuad(GraphicsDevice& device, const SplashQuad& quad, float screenHeight, const uint32_t* binding)
{
    const float left = quad.rect.x;
    const float right = quad.rect.x + quad.rect.width;
    // Flips y from downwards to upwards. On a screen 1080 high, a rectangle at y 100 with height
    // 200 gets top 980 and bottom 780.
    const float top = screenHeight - quad.rect.y;
    const float bottom = screenHeight - (quad.rect.y + quad.rect.height);
    const float u0 = quad.uvRect.x;
    const float u1 = quad.uvRect.x + quad.uvRect.width;
    const float v0 = quad.uvRect.y;
    const float v1 = quad.uvRect.y + quad.uvRect.height;
    device.ImmediateBegin(kPrimitiveQuads, binding);
    // Set once before the first vertex, so it holds for all four corners. Opaque white is sent as
    // 0.5 in all four channels, alpha included.
    device.ImmediateColor(quad.color.r * 0.5f, quad.color.g * 0.5f, quad.color.b * 0.5f, quad.color.a * 0.5f);
    // The corners run around the outline: top left, top right, bottom right, bottom left. Crossing
    // the order would fold the quad. The larger v goes with the top edge, because v grows upwards
    // like the projection.
    device.ImmediateTexCoord(u0, v1, 0.0f);
    device.ImmediateVertex(left, top, 0.0f);
    device.ImmediateTexCoord(u1, v1, 0.0f);
    device.ImmediateVertex(right, top, 0.0f);
    device.ImmediateTexCoord(u1, v0, 0.0f);
    device.ImmediateVertex(right, bottom, 0.0f);
    device.ImmediateTexCoord(u0, v0, 0.0f);
    device.ImmediateVertex(left, bottom, 0.0f);
    device.ImmediateEnd();
}

void DrawSplashFrameOnDevice(const SplashScreen& splash, double now, bool clearBackground)
{
    GraphicsDevice* device = GetGraphicsDevice();
    const ApplicationSettings* settings = GetApplicationSettings();
    if (!device || !settings)
        return;
    // A device that is not ready gets one recovery attempt and the frame is dropped, with no clear
    // and no present.
    if (!device->IsReadyToRender())
    {
        device->TestDeviceReady();
        return;
    }
    // Remembers who opened the frame, so that a frame opened by the caller is not closed here.
    const bool beganFrame = !device->IsInsideFrame();
    if (beganFrame)
        device->BeginFrame();
    const SplashSettings& splashSettings = settings->splash;
    if (clearBackground)
    {
        const Color& c = splashSettings.backgroundColor;
        const float color[4] = {c.r, c.g, c.b, c.a};
        if (ShaderGlobalState* global = GetShaderGlobalState())
            ClearCurrentTarget(kClearAll, color, 1.0f, 0, *global);
        else
            device->Clear(kClearAll, c, 1.0f, 0);
    }

    float width = 0.0f, height = 0.0f;
    if (GetSplashScreenSize(*device, width, height))
    {
        MatrixStateScope matrices(*device);
        Matrix4x4 projection;
        // One unit is one pixel, with the origin at the bottom left. The same height must reach
        // DrawSplashQuad, or its y flip would shift the quads.
        projection.SetOrtho(0.0f, width, 0.0f, height, k2DProjectionNear, k2DProjectionFar);
        device->SetProjectionMatrix(projection);
        device->SetViewMatrix(IdentityMatrix());
        device->SetWorldMatrix(IdentityMatrix());

        const InstanceId image = GetSplashBackgroundImage(splashSettings, width, height);
        // The test against 0 is needed because ResolveTexture turns 0 into the default texture;
        // without it, a splash with no background image would count as having one.
        const bool imageUsable = image != 0 && ResolveTexture(image) != nullptr;
        SplashQuad quads[kMaxSplashQuads];
        const int32_t count = BuildSplashFrameQuads(splash, splashSettings, now, width, height, imageUsable, quads);
        for (int32_t i = 0; i < count; ++i)
            DrawSplashQuad(*device, quads[i], height);
    }

    if (beganFrame)
        device->EndFrame();
    // Device flag A is the back buffer's sRGB writing, as the render loop sets it.
    const bool savedSrgbWrite = device->GetSRGBWrite();
    device->SetSRGBWrite(GetColorSpace() == 1);
    device->SetInvertProjectionMatrix(false);
    device->Present(0);
    // Put back after the present, which has to run with the splash's own choice.
    device->SetSRGBWrite(savedSrgbWrite);
}
