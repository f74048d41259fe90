// Reading a camera from a stored object file (binary and, where the file has a
// type tree, the layout-tree reader), and from the raw input with the binary,
// byte-swapped and layout-tree readers, each camera writing again. A read
// camera is validated and then asked for its matrices, pixel viewport and a
// screen conversion: whatever the stored settings, nothing crashes and a
// camera the validation passed keeps its render path and clip planes in range.
#include "FuzzSupport.h"
#include "ObjectFuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "gfx/camera/Camera.h"

#include <vector>

namespace
{

void CheckCamera(Camera& camera)
{
    camera.ValidateSettings();
    FUZZ_CHECK(camera.GetRenderPathSetting() >= -1 && camera.GetRenderPathSetting() <= 3);
    const float nearClip = camera.GetNearClip(), farClip = camera.GetFarClip();
    if (nearClip == nearClip && farClip == farClip && !camera.GetOrthographic() && nearClip < 1e30f)
        FUZZ_CHECK(nearClip >= kMinimumNearClip && farClip >= nearClip);
    (void)camera.IsValidForRendering();
    (void)camera.GetViewProjectionMatrix();
    (void)camera.GetViewportPixelsRounded();
    (void)camera.WorldToScreenPoint(Vector3(1, 2, 3));
    (void)camera.ScreenToWorldPoint(Vector3(10, 20, 5));
    Vector3 corners[4];
    camera.CalculateFrustumCorners(Rect(0, 0, 1, 1), 5.0f, 2, corners);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzStoredObjectsOf<Camera>(data, size, CheckCamera);
    const std::vector<uint8_t> bytes(data, data + size);
    ReadCheckAndWrite<Camera>([&](Camera& o) { ReadWith(bytes, [&](auto& r) { o.Transfer(r); }); }, CheckCamera);
    ReadCheckAndWrite<Camera>(
        [&](Camera& o)
        {
            ReadWith<SwappedBinaryReader>(
                bytes, [&](auto& r) { o.Transfer(r); }, kTransferSwapBytes);
        },
        CheckCamera);
    ReadCheckAndWrite<Camera>([&](Camera& o) { ReadByName(o, bytes, 0); }, CheckCamera);
    return 0;
}
