#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Rect.h"

#include <cstdint>

class Image;
class ImageRef;

// Source lines of the screenshot errors.
constexpr int kScreenshotCaptureFailedLine = 402;
constexpr int kScreenshotWriteFailedLine = 130;
constexpr int kScreenshotTooLargeLine = 396;
// The memory category of a captured image and of its hand-over record.
constexpr MemoryCategory kScreenshotCategory = MemoryCategory(8);

// One on-screen camera's viewport before a super-size capture.
struct CameraViewportRecord
{
    int32_t camera;
    Rect viewport;
};

// One texture's mip bias before a super-size capture.
struct TextureBiasRecord
{
    int32_t texture;
    float mipBias;
};

// The texture settings a super-size capture changes, as they were.
struct SuperSizeTextureState
{
    DynamicArray<TextureBiasRecord> records{kScreenshotCategory};
    int32_t anisoForcedMinimum = 0;
    int32_t anisoMaximum = 0;
};

// Frame hook 85: captures the pending request's picture (only while the frame
// tick runs) and hands it to the writer thread; the request is dropped either
// way, a failed capture with a logged error.
void TakePendingScreenshot();
// The screen's picture in 4-byte pixels, factor times as wide and high when the
// factor is 2 or more; null when it cannot be made, is too large for an image
// or a read-back fails. Free it with DestroyScreenshotImage.
Image* CaptureScreenImage(int32_t factor);
void DestroyScreenshotImage(Image* image);
// The writer thread's body: the request's picture as an RGB PNG at its path.
void* ScreenshotWriterMain(void* request);
// Waits until a running writer has written its file.
void WaitForScreenshotWriter();
// Starts a writer for the picture (taking it over); a running writer is waited for first.
void StartScreenshotWriter(const char* path, Image* image);

// The super-size steps.
void SaveCameraViewports(DynamicArray<CameraViewportRecord>& records);
void JitterCameraProjections(const DynamicArray<CameraViewportRecord>& records, int32_t factor, int32_t column,
                             int32_t row);
void RestoreCameraViewports(const DynamicArray<CameraViewportRecord>& records);
// log2(factor) - 1.
float ComputeSuperSizeMipBias(int32_t factor);
void ApplySuperSizeTextureSettings(float bias, SuperSizeTextureState& saved);
void RestoreTextureSettings(const SuperSizeTextureState& saved);
// Tile pixel (x, y) goes to image pixel (x * factor + column, y * factor + row).
void InterleaveTileIntoImage(const ImageRef& tile, const ImageRef& image, int32_t column, int32_t row,
                             int32_t factor);

// Fills frame hook 85 and the shutdown's wait for the writer.
void InstallScreenshots();
