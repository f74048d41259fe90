#pragma once

#include <cstdint>

class GraphicsDevice;
class Material;
class SplashScreen;
struct SplashQuad;

// The shader the splash quads are drawn with.
inline constexpr const char* kSplashShaderName = "Hidden/Internal-SplashLogo";
// The splash material's texture property.
inline constexpr const char* kSplashMainTextureName = "_MainTex";

// One splash frame on the calling thread's device at `now`: nothing but a
// recovery attempt while the device is not ready; otherwise inside a device
// frame (its own unless one is open) the clear when asked, the background and
// logos in pixel space, then the present with sRGB writing as the colour space
// asks.
void DrawSplashFrameOnDevice(const SplashScreen& splash, double now, bool clearBackground);

// The material every splash quad is drawn with, made on first use for the
// splash shader and kept; null while no shader has the name.
Material* GetSplashMaterial();
// Forgets the kept material (shutdown and tests).
void ForgetSplashMaterial();

// One quad through immediate-mode drawing with the pass binding: its colour
// halved, then texture coordinate and vertex per corner. The quad's rectangle
// has y growing downwards; the pixel-space projection has it growing upwards
// from the bottom of a screen of this height.
void EmitSplashQuad(GraphicsDevice& device, const SplashQuad& quad, float screenHeight, const uint32_t* binding);
