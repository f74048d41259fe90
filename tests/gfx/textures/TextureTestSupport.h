/*
 * Base fixture and recording device for the texture tests. SetUp builds the object system, sets
 * the capabilities and installs the device; texture code then calls that device, which stores the
 * arguments in lists the tests read. Textures made through Make() are kept in one list and
 * destroyed in TearDown before the systems they depend on. A test with its own device type swaps
 * it in through the same pointer, which the fixture continues to own.
 */
#pragma once

// A null device that records the texture calls, with the capabilities a test
// chooses, and a fresh object system with the texture classes.
#include "TextureClassesFixture.h"
#include "app/FatalError.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/textures/Texture.h"
#include "gfx/textures/Texture2D.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

// One sampler call with all its arguments. The defaulted comparison lets a test match the whole
// call at once, with the mip bias compared exactly.
struct SamplerRecord
{
    int32_t textureId, dimension, filter, wrap, aniso;
    float mipBias;
    bool hasMipMaps;
    int32_t colorSpace, extra;
    bool operator==(const SamplerRecord&) const = default;
};

struct UploadRecord
{
    int32_t textureId;
    TextureUploadParameters parameters;
    // The address as it was passed, which may no longer be valid when a test looks at it; use
    // `firstBytes` for the contents.
    const uint8_t* pixels;
    std::vector<uint8_t> firstBytes;
};

class TextureRecordingDevice : public NullGraphicsDevice
{
public:
    void SetTextureSampler(int32_t textureId, int32_t dimension, int32_t filter, int32_t wrap, int32_t aniso,
                           float mipBias, bool hasMipMaps, int32_t colorSpace, int32_t extra) override
    {
        samplers.push_back({textureId, dimension, filter, wrap, aniso, mipBias, hasMipMaps, colorSpace, extra});
    }
    void UploadTexture2D(int32_t textureId, const TextureUploadParameters& parameters, const uint8_t* pixels) override
    {
        // Up to 16 bytes are copied during the call, fewer if the upload is smaller. A null
        // pointer is recorded with `firstBytes` left empty.
        UploadRecord record{textureId, parameters, pixels, {}};
        if (pixels)
            record.firstBytes.assign(pixels, pixels + std::min<uint32_t>(parameters.dataSize, 16));
        uploads.push_back(record);
    }
    // Fills the destination with 0x77 and records the source rectangle.
    bool ReadPixels(intptr_t view, intptr_t x, intptr_t y, intptr_t width, intptr_t height) override
    {
        // The view handle is the address of an ImageRef passed as an integer, so callers must hand
        // over one that is alive during the call.
        const ImageRef& target = *reinterpret_cast<const ImageRef*>(view);
        // Writes bytes per pixel times width in each row, so nothing goes past the row's end: 12
        // row bytes at width 3 give 4 * 3 = 12. The lower bound of 1 avoids dividing by zero for
        // an empty image.
        for (int32_t row = 0; row < target.GetHeight(); ++row)
            std::memset(target.GetRowPtr(row), 0x77, size_t(target.GetRowBytes() / std::max(1, target.GetWidth())) *
                                                         size_t(target.GetWidth()));
        reads.push_back({int32_t(x), int32_t(y), int32_t(width), int32_t(height)});
        return true;
    }
    void DeleteTexture(int32_t textureId) override { deleted.push_back(textureId); }
    void UploadTextureFromAsyncRead(int32_t textureId, void* command, uint32_t sequence, int32_t setting) override
    {
        asyncUploads.push_back({textureId, command, sequence, setting});
    }
    void ReleaseTextureId(int32_t textureId) override { released.push_back(textureId); }
    void RegisterExternalTexture(int32_t textureId, void* native, int32_t dimension) override
    {
        external.push_back({textureId, dimension});
        lastNative = native;
    }
    void UnregisterExternalTexture(int32_t textureId) override { unregistered.push_back(textureId); }

    std::vector<SamplerRecord> samplers;
    std::vector<UploadRecord> uploads;
    struct AsyncUploadRecord
    {
        int32_t textureId;
        void* command;
        uint32_t sequence;
        int32_t setting;
    };
    std::vector<AsyncUploadRecord> asyncUploads;
    std::vector<int32_t> deleted, released, unregistered;
    std::vector<std::array<int32_t, 4>> reads;
    std::vector<std::pair<int32_t, int32_t>> external;
    void* lastNative = nullptr;
};

class TextureTestBase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Runs first, as it shuts down an object system left over from before and then registers
        // the classes, including those from `registerMore`.
        SetUpTextureClasses(registerMore);
        FillNullDeviceCaps(GetGraphicsCaps());
        // These two come after the null device's defaults have been filled in, so that the
        // defaults don't replace them.
        GetGraphicsCaps().nonPowerOfTwoTextures = 2;
        GetGraphicsCaps().maxTextureSize = 16384;
        device = NewTagged<TextureRecordingDevice>(kGraphicsDeviceCategory);
        SetMainGraphicsDevice(device);
        CreateLoggedOnceSet();
    }
    void TearDown() override
    {
        // Objects go first, while the type registry and the device they may call are still there.
        for (SceneObject* object : made)
            DestroySceneObject(object);
        DestroyLoggedOnceSet();
        GetTypeRegistry()->CallCleanupHooks();
        ShutdownObjectSystem();
        // Cleared before the deletion, so the global pointer never refers to a deleted device.
        SetMainGraphicsDevice(nullptr);
        DeleteTagged(device, kGraphicsDeviceCategory);
        // The limits, the anisotropy mode and the reload hooks are global; resetting them keeps
        // one test's values out of the next.
        SetGlobalMipLimit(0, false);
        SetGlobalAnisoLimits(1, 16);
        SetGlobalAnisoMode(1);
        SetTextureReloadHooks({nullptr, nullptr});
    }
    // Replaces the recording device with a test's own kind of it.
    template <class Device> Device* UseDevice()
    {
        // Calls recorded so far are lost with the old device, so this belongs before the actions a
        // test wants to observe.
        SetMainGraphicsDevice(nullptr);
        DeleteTagged(device, kGraphicsDeviceCategory);
        Device* own = NewTagged<Device>(kGraphicsDeviceCategory);
        // TearDown deletes through `device`, so the returned pointer is only for access and must
        // not be deleted by the test.
        device = own;
        SetMainGraphicsDevice(device);
        return own;
    }
    // Whether a captured log line came from `line` (and holds `text`).
    static bool Logged(int line, const char* text = nullptr)
    {
        for (const LogCapture::Record& r : LogCapture::Records())
            if (r.line == line && (!text || r.message.find(text) != std::string::npos))
                return true;
        return false;
    }
    // Further classes a test registers with the texture classes.
    void (*registerMore)() = nullptr;

    template <class T = Texture2D> T* Make(MemoryCategory category = MemoryCategory::Default)
    {
        auto* object = static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, category, 0));
        // Listed for TearDown; a test that wants the object gone earlier calls Destroy().
        made.push_back(object);
        return object;
    }
    void Destroy(SceneObject* object)
    {
        // The object must be in the list, as erasing a failed search result is undefined. Removing
        // it here keeps TearDown from destroying it a second time.
        made.erase(std::find(made.begin(), made.end(), object));
        DestroySceneObject(object);
    }

    TextureRecordingDevice* device = nullptr;
    std::vector<SceneObject*> made;
};
