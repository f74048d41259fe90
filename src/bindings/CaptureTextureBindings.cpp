#include "bindings/CaptureTextureBindings.h"

#include "audio/engine/AudioScriptHandles.h"
#include "audio/video/CaptureTexture.h"
#include "core/log/LogMessage.h"
#include "images/TextureFormat.h"
#include "object/managed/ScriptClasses.h"
#include "scene/script/ScriptWrappers.h"

#include <cstdio>
#include <limits>

namespace
{

CaptureTexture* Receiver(ScriptObject* self)
{
    return GetNativeReceiver<CaptureTexture>(self);
}

std::string ToStdString(ScriptObject* string)
{
    const String text = ScriptStringArg(string).AsString();
    return std::string(text.data(), text.size());
}

// A new array of count zeroed elements of a core value class; null when the
// engine assembly lacks the class.
ScriptObject* NewCoreValueArray(ScriptClass* klass, int32_t elementSize, uint32_t count)
{
    return klass ? NewScriptArray(klass, elementSize, count) : nullptr;
}

} // namespace

void CaptureTextureCreate(ScriptObject* self, ScriptObject* deviceName, int32_t width, int32_t height,
                          float frameRate)
{
    CreateCaptureTexture(ToStdString(deviceName), width, height, frameRate,
                         [self](CaptureTexture* texture) { BindScriptObject(self, texture); });
}

ScriptObject* CaptureTextureGetDeviceName(ScriptObject* self)
{
    return ScriptStringResult(String(Receiver(self)->GetDeviceName().c_str()));
}

void CaptureTextureSetDeviceName(ScriptObject* self, ScriptObject* name)
{
    Receiver(self)->SetDeviceName(ToStdString(name));
}

void CaptureTextureSetRequestedFrameRate(ScriptObject* self, float rate)
{
    Receiver(self)->SetRequestedFrameRate(rate);
}

int32_t CaptureTextureGetRequestedHeight(ScriptObject* self)
{
    return Receiver(self)->GetRequestedHeight();
}

uint8_t CaptureTextureIsPlaying(ScriptObject* self)
{
    return ScriptBoolResult(Receiver(self)->QueryFirst());
}

uint8_t CaptureTextureHasFrame(ScriptObject* self)
{
    return ScriptBoolResult(Receiver(self)->QuerySecond());
}

void CaptureTextureGetPixel(ScriptObject* self, int32_t x, int32_t y, Color* out)
{
    *out = Receiver(self)->GetPixel(x, y);
}

ScriptObject* CaptureTextureGetPixels(ScriptObject* self, int32_t x, int32_t y, int32_t blockWidth,
                                      int32_t blockHeight)
{
    CaptureTexture* texture = Receiver(self);
    const int64_t count = int64_t(blockWidth) * int64_t(blockHeight);
    if (count < 0 || count > int64_t(std::numeric_limits<int32_t>::max()))
        return nullptr;
    ScriptObject* array = NewCoreValueArray(CoreScriptClasses().ColorClass, sizeof(Color), uint32_t(count));
    if (array != nullptr && count > 0)
        texture->GetPixels(x, y, blockWidth, blockHeight,
                           static_cast<Color*>(ScriptArrayElementAddress(array, 0, sizeof(Color))));
    return array;
}

ScriptObject* CaptureTextureGetPixels32(ScriptObject* self, ScriptObject* colors)
{
    CaptureTexture* texture = Receiver(self);
    const int32_t width = texture->GetDataWidth();
    const int32_t height = texture->GetDataHeight();
    const uint64_t count = uint64_t(uint32_t(width)) * uint64_t(uint32_t(height));
    if (colors != nullptr)
    {
        const uint32_t length = GetScriptArrayLength(colors);
        if (uint64_t(length) != count)
        {
            char text[160];
            std::snprintf(text, sizeof text,
                          "The colour array has %u elements; the capture texture needs width x height = %d x %d",
                          length, width, height);
            LogMessage(text, 0, __FILE__, kCapturePixelsLengthLine, 1);
            return nullptr;
        }
    }
    else
    {
        if (count > uint64_t(std::numeric_limits<int32_t>::max()))
            return nullptr;
        colors = NewCoreValueArray(CoreScriptClasses().Color32Class, 4, uint32_t(count));
        if (colors == nullptr)
            return nullptr;
    }
    if (count > 0)
        texture->GetPixels32(kTexFormatR8G8B8A8, ScriptArrayElementAddress(colors, 0, 4), uint32_t(count * 4));
    return colors;
}

ScriptObject* CaptureTextureGetDevices()
{
    std::vector<CaptureDeviceEntry> devices = GetSystemCaptureDevices();
    AppendCaptureSources(devices);
    ScriptClass* klass = GetAudioScriptHandles().captureDeviceClass;
    if (klass == nullptr)
        return nullptr;
    // The struct's size and offsets come from the script class: a string
    // reference and a flags word, padded as the runtime lays it out (the
    // offsets count a boxed header that an array element does not have).
    const int32_t elementSize = GetScriptClassElementSize(klass);
    bool found = true;
    const uint32_t nameOffset = FindScriptFieldOffset(klass, kCaptureDeviceNameField, found) - kScriptObjectHeaderSize;
    const uint32_t flagsOffset =
        FindScriptFieldOffset(klass, kCaptureDeviceFlagsField, found) - kScriptObjectHeaderSize;
    ScriptObject* array = NewScriptArray(klass, elementSize, uint32_t(devices.size()));
    if (array == nullptr || !found)
        return array;
    for (uint32_t i = 0; i < devices.size(); ++i)
    {
        ScriptObject* name = NewScriptStringWithLength(devices[i].name.data(), uint32_t(devices[i].name.size()));
        SetScriptArrayElementFieldRef(array, i, elementSize, nameOffset, name);
        auto* element = static_cast<char*>(ScriptArrayElementAddress(array, i, elementSize));
        std::memcpy(element + flagsOffset, &devices[i].flags, sizeof(uint32_t));
    }
    return array;
}

namespace
{
#define CAPTURE_TEXTURE(X)                                                                                     \
    X("GannetCore.CaptureTexture::Internal_Create", CaptureTextureCreate)                                      \
    X("GannetCore.CaptureTexture::get_deviceName", CaptureTextureGetDeviceName)                                \
    X("GannetCore.CaptureTexture::set_deviceName", CaptureTextureSetDeviceName)                                \
    X("GannetCore.CaptureTexture::set_requestedFPS", CaptureTextureSetRequestedFrameRate)                      \
    X("GannetCore.CaptureTexture::get_requestedHeight", CaptureTextureGetRequestedHeight)                      \
    X("GannetCore.CaptureTexture::get_isPlaying", CaptureTextureIsPlaying)                                     \
    X("GannetCore.CaptureTexture::get_hasFrame", CaptureTextureHasFrame)                                       \
    X("GannetCore.CaptureTexture::GetPixel_ByRef", CaptureTextureGetPixel)                                  \
    X("GannetCore.CaptureTexture::GetPixelsImpl", CaptureTextureGetPixels)                                     \
    X("GannetCore.CaptureTexture::GetPixels32", CaptureTextureGetPixels32)                                     \
    X("GannetCore.CaptureTexture::get_devices", CaptureTextureGetDevices)

#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
const char* const kCaptureTextureNames[] = {CAPTURE_TEXTURE(BINDING_NAME) nullptr};
const void* const kCaptureTextureFunctions[] = {CAPTURE_TEXTURE(BINDING_FUNCTION) nullptr};
} // namespace

const ScriptBindingTable kCaptureTextureBindings = {kCaptureTextureNames, kCaptureTextureFunctions};
