#pragma once

#include <cstdint>

class SceneObject;

// The mouse pointer made from a texture: a system cursor built from the
// texture's pixels (hardware), or a record that tells the renderer to draw
// the texture at the pointer while the system pointer is hidden (software).
// Cursors built from textures are cached by texture. Main thread only.

enum class CursorMode : int32_t
{
    Hardware = 0,
    Software = 1,
};

struct CursorRecord
{
    // Null for a software record.
    void* cursor = nullptr;
    // The texture of a software record, 0 otherwise.
    int32_t textureId = 0;
    float hotspotX = 0.0f;
    float hotspotY = 0.0f;
};

// Pixels of one image; rows bottom-up.
struct CursorImageView
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowBytes = 0;
    int32_t format = 0;
    uint8_t* pixels = nullptr;
};
// 8-bit RGBA, bytes in the order R, G, B, A.
constexpr int32_t kCursorImageFormatRGBA32 = 4;

// What the cursor needs of textures, which live above the platform layer; the
// texture code installs it. Without it textures have no id, size or pixels.
struct CursorTextureQueries
{
    // The id the graphics device gave the texture.
    int32_t (*getDeviceTextureId)(SceneObject* texture) = nullptr;
    int32_t (*getWidth)(SceneObject* texture) = nullptr;
    int32_t (*getHeight)(SceneObject* texture) = nullptr;
    // The texture's own pixels of one image and mip level; false when it keeps none.
    bool (*writePixels)(SceneObject* texture, CursorImageView& view, int32_t image, int32_t mipLevel) = nullptr;
    // Converts and resamples the source into the destination, bilinearly.
    void (*copyBilinear)(const CursorImageView& source, CursorImageView& destination) = nullptr;
};
void SetCursorTextureQueries(const CursorTextureQueries* queries);

// The cache never holds more entries than this.
constexpr int32_t kMaximumCachedCursors = 500;
// Hotspots closer than this count as the same.
constexpr float kCursorHotspotTolerance = 0.001f;
// The system's standard arrow.
constexpr uint32_t IDC_ARROW = 0x7F00;

void SetDefaultCursor(SceneObject* texture, float hotspotX, float hotspotY);
// Lets the application settings install their default cursor through this
// service; the input back end's start-up record calls it.
void InstallCursorServices();
void SetCursorTexture(SceneObject* texture, float hotspotX, float hotspotY, CursorMode mode);
CursorRecord BuildCursorRecord(SceneObject* texture, float hotspotX, float hotspotY, CursorMode mode);
// RGBA pixels, rows bottom-up; the hotspot in pixels from the top left.
void* CreateCursorFromPixels(const uint8_t* pixels, int32_t width, int32_t height, float hotspotX, float hotspotY);
// The texture of the current software cursor; null for hardware cursors and
// for textures that are gone.
SceneObject* GetCursorTexture();
void GetCursorHotspot(float& x, float& y);
const CursorRecord& GetCurrentCursor();
int32_t GetCachedCursorCount();
void ApplyCursor();
void DestroyCursorState();
