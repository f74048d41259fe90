/*
 * Captures the screen for a pending screenshot request and writes it as a PNG on a separate
 * thread. The frame hook takes the request, captures on the calling thread, where the graphics
 * device is used, and hands picture and path to the writer, which frees both. A factor below 2 is
 * a single read-back of the current picture. A larger factor renders the screen factor times
 * factor times with slightly shifted cameras and interleaves the tiles, so camera and texture
 * settings are saved first and restored afterwards. One thread object serves every write, so a new
 * write waits for the previous one.
 */
#include "shell/Screenshots.h"

#include "app/FrameHooks.h"
#include "app/ScreenshotWriter.h"
#include "app/SharedOperations.h"
#include "core/containers/String.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/threads/Thread.h"
#include "files/FileConveniences.h"
#include "gfx/camera/Camera.h"
#include "gfx/device/GraphicsDevice.h"
#include "images/Image.h"
#include "images/ImageCodecs.h"
#include "images/TextureFormat.h"
#include "gfx/textures/DisplayManager.h"
#include "gfx/textures/Texture.h"
#include "gfx/view/CameraManager.h"
#include "shell/ShellFrameSteps.h"
#include "object/types/SceneObject.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

// The request the writer thread owns and frees.
struct ScreenshotRequest
{
    // A string of its own, because the caller's path may be gone before the thread reads it.
    String path;
    Image* image = nullptr;
};

// Built on first use and shared by the start and the wait, so both act on the same thread and no
// two writes overlap.
Thread& WriterThread()
{
    static Thread thread;
    return thread;
}

constexpr int32_t kCaptureBytesPerPixel = 4;
// The divisor of the mip bias: ln 2, so that the bias is log2(factor) - 1.
constexpr float kMipBiasDivisor = 0.693147182f;
constexpr int32_t kSuperSizeAnisotropy = 16;

Image* NewCaptureImage(int32_t width, int32_t height)
{
    Image* image = NewTagged<Image>(kScreenshotCategory, width, height, kTexFormatR8G8B8A8);
    // An image object without pixel storage counts as a failed allocation, so callers need to test
    // for null only.
    if (image && !image->HasData())
    {
        DeleteTagged(image, kScreenshotCategory);
        return nullptr;
    }
    return image;
}

// Reads the rectangle into the image's own pixels. The image is const only as an object; the
// device writes through its data pointer. The target description lives on the stack and serves
// this one call.
bool ReadBack(GraphicsDevice& device, const RectInt& rect, const Image& into)
{
    ImageRef target(into.GetWidth(), into.GetHeight(), into.GetRowBytes(), into.GetFormat(), into.GetImageData());
    return device.ReadPixels(reinterpret_cast<intptr_t>(&target), rect.x, rect.y, rect.width, rect.height);
}

// One camera of a record, when its id still names a camera component.
Camera* ResolveRecordCamera(int32_t id)
{
    return dynamic_cast<Camera*>(CameraManager::ResolveCamera(id));
}

// The overlays of display 0 as the frame draws them: the immediate GUI with the
// overlay-pass flag off, then the screen overlays.
void DrawScreenOverlays(GraphicsDevice& device)
{
    // The flag is put back before the screen overlays are drawn, so they run with the caller's
    // setting.
    const bool flag = device.GetSRGBWrite();
    device.SetSRGBWrite(false);
    if (DisplayHook hook = GetFrameHookTable().subHooks.displayOverlay)
        hook(0);
    if (DisplayHook hook = GetFrameHookTable().subHooks.guiRepaint)
        hook(0);
    device.SetSRGBWrite(flag);
    if (ShellFrameServices& services = GetShellFrameServices(); services.drawOverlays)
        services.drawOverlays(0);
}

// Renders display 0 again for one tile: both pre-render hooks, then the cameras through the
// installed service, or straight from the camera manager when there is none.
void RenderSuperSizeTile()
{
    const FrameSubHooks& hooks = GetFrameHookTable().subHooks;
    if (hooks.beforeRender)
        hooks.beforeRender();
    if (hooks.beforeRenderSecond)
        hooks.beforeRenderSecond();
    if (ShellFrameServices& services = GetShellFrameServices(); services.renderCameras)
        services.renderCameras(0);
    else
        GetCameraManager().RenderCameras(0, nullptr);
}

// Renders one tile per sub-pixel position and merges them. With factor 2 on a 1920 x 1080 screen,
// four tiles make a 3840 x 2160 picture. Returns null on failure, and the caller owns the result.
Image* CaptureSuperSize(GraphicsDevice& device, const RectInt& rect, int32_t factor)
{
    // The sizes are checked in 64 bits: a large screen times the factor may
    // not fit an image, and such a request is refused before any rendering.
    const int64_t width = int64_t(rect.width) * factor;
    const int64_t height = int64_t(rect.height) * factor;
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * kCaptureBytesPerPixel;
    // The width limit keeps the byte count of a row, width times 4, within 32 bits. Once both
    // sides pass their tests the byte product stays below 2^62, so it cannot have wrapped when it
    // is compared.
    if (width > std::numeric_limits<int32_t>::max() / kCaptureBytesPerPixel ||
        height > std::numeric_limits<int32_t>::max() || bytes > kMaxTextureByteSize32)
    {
        LogMessage("The screenshot is too large for one image; choose a smaller super-size factor.", 0, "",
                   kScreenshotTooLargeLine, 1);
        return nullptr;
    }
    Image* result = NewCaptureImage(int32_t(width), int32_t(height));
    if (!result)
        return nullptr;
    // One tile buffer is reused for every pass. Both images are allocated before any camera or
    // texture is touched, so the early returns have nothing to restore.
    Image tile(rect.width, rect.height, kTexFormatR8G8B8A8);
    if (!tile.HasData())
    {
        DestroyScreenshotImage(result);
        return nullptr;
    }
    const bool overlayFlag = device.GetSRGBWrite();
    DynamicArray<CameraViewportRecord> cameras(kScreenshotCategory);
    SaveCameraViewports(cameras);
    SuperSizeTextureState textures;
    ApplySuperSizeTextureSettings(ComputeSuperSizeMipBias(factor), textures);
    bool complete = true;
    for (int32_t i = 0; i < factor && complete; ++i)
    {
        for (int32_t j = 0; j < factor; ++j)
        {
            // The inner index j is the column and i the row; the interleave below must get the
            // same pair, or pixels land at the wrong sub-position.
            JitterCameraProjections(cameras, factor, j, i);
            RenderSuperSizeTile();
            DrawScreenOverlays(device);
            // A tile that could not be read would leave the previous tile's
            // pixels in the picture: the capture fails instead.
            if (!ReadBack(device, rect, tile))
            {
                complete = false;
                break;
            }
            InterleaveTileIntoImage(tile, *result, j, i, factor);
        }
    }
    // Reached after a failed read-back too, so the game's settings come back whether or not the
    // picture is complete.
    RestoreTextureSettings(textures);
    RestoreCameraViewports(cameras);
    device.SetSRGBWrite(overlayFlag);
    if (!complete)
    {
        DestroyScreenshotImage(result);
        return nullptr;
    }
    return result;
}

} // namespace

Image* CaptureScreenImage(int32_t factor)
{
    GraphicsDevice* device = GetGraphicsDevice();
    const DisplayManager* screen = GetDisplayManager();
    if (!device || !screen)
        return nullptr;
    RectInt rect;
    RoundRectToPixels(Rect(0.0f, 0.0f, float(screen->GetWidth()), float(screen->GetHeight())), rect);
    if (rect.width <= 0 || rect.height <= 0)
        return nullptr;
    // Factors of 1, 0 or less take the plain path below, which reads what is already rendered
    // without drawing again.
    if (factor >= 2)
        return CaptureSuperSize(*device, rect, factor);
    Image* image = NewCaptureImage(rect.width, rect.height);
    if (!image)
        return nullptr;
    if (!ReadBack(*device, rect, *image))
    {
        DestroyScreenshotImage(image);
        return nullptr;
    }
    return image;
}

void DestroyScreenshotImage(Image* image)
{
    DeleteTagged(image, kScreenshotCategory);
}

// Fills one of the factor * factor pixel positions of each block and leaves the others to the
// other tiles. With factor 2, column 1 and row 0, tile pixel (3, 5) lands at image pixel (7, 10).
void InterleaveTileIntoImage(const ImageRef& tile, const ImageRef& image, int32_t column, int32_t row,
                             int32_t factor)
{
    const int32_t w = tile.GetWidth();
    const int32_t h = tile.GetHeight();
    // A tile that would not fit is skipped whole. The products are taken in 64 bits so that a
    // large factor cannot wrap past the check.
    if (!tile.HasData() || !image.HasData() || factor <= 0 || int64_t(w) * factor > image.GetWidth() ||
        int64_t(h) * factor > image.GetHeight())
        return;
    for (int32_t y = 0; y < h; ++y)
    {
        const uint8_t* source = tile.GetRowPtr(y);
        uint8_t* target = image.GetRowPtr(int32_t(int64_t(y) * factor + row)) + int64_t(column) * 4;
        for (int32_t x = 0; x < w; ++x)
            std::memcpy(target + int64_t(x) * factor * 4, source + int64_t(x) * 4, 4);
    }
}

// Appends to the records without clearing them. Ids are kept rather than pointers, because each
// tile runs hooks and cameras, and a camera may be gone by the next lookup.
void SaveCameraViewports(DynamicArray<CameraViewportRecord>& records)
{
    for (int32_t id : GetCameraManager().GetScreenCameras())
    {
        if (Camera* camera = ResolveRecordCamera(id))
            records.PushBack(CameraViewportRecord{id, camera->GetViewportFraction()});
    }
}

void JitterCameraProjections(const DynamicArray<CameraViewportRecord>& records, int32_t factor, int32_t column,
                             int32_t row)
{
    for (const CameraViewportRecord& record : records)
    {
        Camera* camera = ResolveRecordCamera(record.camera);
        if (!camera)
            continue;
        // Each tile starts from the camera's own projection; without the reset the offsets of
        // earlier tiles would add up.
        camera->ResetProjectionMatrix();
        const Rect pixels = camera->GetViewportPixels();
        // The offset is a fraction of a pixel in clip units, where a pixel is 2 / width wide. With
        // factor 2, column 0 gives -0.5 pixel and column 1 gives 0; at a width of 1000 the first
        // is -0.5 / 500 = -0.001.
        const float dx = float((double(column) / factor - 0.5) / (double(pixels.width) * 0.5));
        const float dy = float((double(row) / factor - 0.5) / (double(pixels.height) * 0.5));
        Matrix4x4 projection = camera->GetProjectionMatrix();
        if (camera->GetOrthographic())
        {
            // An orthographic projection has no perspective divide, so the shift goes into the
            // translation. The perspective branch uses the depth terms with the opposite sign,
            // which the divide by negative view depth turns into the same shift.
            projection[12] -= dx;
            projection[13] -= dy;
        }
        else
        {
            projection[8] += dx;
            projection[9] += dy;
        }
        camera->SetProjectionMatrix(projection);
    }
}

void RestoreCameraViewports(const DynamicArray<CameraViewportRecord>& records)
{
    for (const CameraViewportRecord& record : records)
    {
        if (Camera* camera = ResolveRecordCamera(record.camera))
        {
            camera->SetViewportFraction(record.viewport);
            camera->ResetProjectionMatrix();
        }
    }
}

float ComputeSuperSizeMipBias(int32_t factor)
{
    // Factor 2 gives 0, factor 4 gives 1 and factor 8 gives 2. The factor must be positive for the
    // logarithm; the capture calls this with 2 or more.
    return float(float(std::log(float(factor))) / kMipBiasDivisor) - 1.0f;
}

void ApplySuperSizeTextureSettings(float bias, SuperSizeTextureState& saved)
{
    DynamicArray<SceneObject*> textures(MemoryCategory::Temporary);
    CollectObjectsOfClass(Texture::GetClassTypeInfo(), textures, false);
    saved.records.Reserve(textures.size());
    GetAnisoClampRange(saved.anisoForcedMinimum, saved.anisoMaximum);
    // Minimum and maximum are both 16, which pins the range; the old pair has to be read before
    // this call.
    SetAnisoClampRange(kSuperSizeAnisotropy, kSuperSizeAnisotropy);
    for (SceneObject* object : textures)
    {
        auto* texture = static_cast<Texture*>(object);
        SamplerSettings& sampler = texture->GetSamplerSettings();
        // The old bias is recorded before the change, for textures that keep their bias as well.
        // Those are still applied again below, with the new anisotropy range in force.
        saved.records.PushBack(TextureBiasRecord{texture->GetInstanceId(), sampler.mipBias});
        if (texture->HasMipMaps() && texture->GetDimension() == kTexDim2D)
            sampler.mipBias += bias;
        texture->ApplySettings();
    }
}

void RestoreTextureSettings(const SuperSizeTextureState& saved)
{
    // The range comes back before the loop, so that each texture is applied again under the old
    // range.
    SetAnisoClampRange(saved.anisoForcedMinimum, saved.anisoMaximum);
    for (const TextureBiasRecord& record : saved.records)
    {
        // A texture destroyed during the capture no longer resolves and is passed over.
        auto* texture = dynamic_cast<Texture*>(ResolveObjectId(record.texture));
        if (!texture)
            continue;
        texture->GetSamplerSettings().mipBias = record.mipBias;
        texture->ApplySettings();
    }
}

void* ScreenshotWriterMain(void* userData)
{
    auto* request = static_cast<ScreenshotRequest*>(userData);
    Image& image = *request->image;
    // The alpha channel is dropped: the file is written from 3-byte pixels.
    image.ReformatWithCopy(image, image.GetWidth(), image.GetHeight(), kTexFormatR8G8B8, 0);
    String failure;
    if (!WritePngFile(image, request->path.c_str(), &failure))
    {
        const String text = "The screenshot could not be written: " + failure + ".";
        LogMessage(text.c_str(), 0, "", kScreenshotWriteFailedLine, 1);
    }
    // Picture and request are freed after a failed write too; nobody else holds them once the
    // thread has started.
    DestroyScreenshotImage(request->image);
    DeleteTagged(request, kScreenshotCategory);
    return nullptr;
}

void WaitForScreenshotWriter()
{
    WriterThread().WaitForExit(true);
}

void StartScreenshotWriter(const char* path, Image* image)
{
    auto* request = NewTagged<ScreenshotRequest>(kScreenshotCategory);
    if (!request)
    {
        DestroyScreenshotImage(image);
        return;
    }
    request->path = path;
    request->image = image;
    // The wait comes before the start because the single thread object may still be running the
    // previous write. A second screenshot in quick succession therefore blocks the caller until
    // the first file is finished.
    WaitForScreenshotWriter();
    WriterThread().Start(&ScreenshotWriterMain, request, 0, 0);
}

void TakePendingScreenshot()
{
    // While the frame tick is off the request is left pending and is looked at again on a later
    // call.
    if (GetFrameTickFlag() == 0 || !IsScreenshotPending())
        return;
    String path;
    int32_t factor = 0;
    TakeScreenshotRequest(path, factor);
    if (Image* image = CaptureScreenImage(factor))
        StartScreenshotWriter(path.c_str(), image);
    else
        LogMessage("The screen could not be captured for a screenshot.", 0, "", kScreenshotCaptureFailedLine, 1);
}

void InstallScreenshots()
{
    // By number, hook 85 lies between hook 82, which renders the frame, and hook 86, which ends
    // the device frame and may present it.
    SetFrameHook(85, &TakePendingScreenshot);
    SetScreenshotWriterStop(&WaitForScreenshotWriter);
}
