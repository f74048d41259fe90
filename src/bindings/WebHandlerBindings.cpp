/*
 * Ties native upload and download handlers to the managed objects that own them, and lets the
 * audio module read an audio-clip handler while bytes still arrive. Bind and release mirror each
 * other for both kinds of handler, and the raw upload path ends in the same bind.
 */
#include "bindings/WebHandlerBindings.h"

#include "app/web/AudioClipResponseReceiver.h"
#include "audio/engine/AudioMemory.h"
#include "audio/engine/SoundClip.h"
#include "bindings/ScriptBindingSupport.h"
#include "network/WebHandlers.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptExceptions.h"
#include "object/managed/ScriptHandles.h"

namespace
{

constexpr const char kEmptyUploadDataText[] = "The upload data must not be empty.";

// The audio module's reader over an audio-clip handler's growing bytes.
class WebHandlerSoundReader final : public SoundStreamReader
{
public:
    explicit WebHandlerSoundReader(AudioClipResponseReceiver& handler) : m_Handler(handler)
    {
        // The reader's own reference keeps the handler and its bytes alive after the script has
        // released its one.
        m_Handler.AddReference();
    }
    ~WebHandlerSoundReader() override { m_Handler.Release(); }
    bool HasAllData() override { return m_Handler.IsDone(); }
    void Lock() override { m_Handler.LockBytes(); }
    void Unlock() override { m_Handler.UnlockBytes(); }
    uint32_t TotalSize() override { return m_Handler.GetExpectedLength(); }
    const uint8_t* Data() override { return m_Handler.GetData(); }
    uint32_t BytesAvailable() override { return m_Handler.GetDataLength(); }

private:
    AudioClipResponseReceiver& m_Handler;
};

void* MakeWebHandlerSoundReader(AudioClipResponseReceiver& handler)
{
    return NewTagged<WebHandlerSoundReader>(kAudioObjectCategory, handler);
}

} // namespace

void BindDownloadHandlerToScript(ScriptObject* managed, ResponseReceiver* handler)
{
    SetScriptWrapperTarget(managed, handler);
    handler->SetScriptHandle(NewStrongScriptHandle(managed));
    handler->Attach(managed);
}

void ReleaseDownloadHandlerFromScript(ScriptObject* managed)
{
    auto* handler = static_cast<ResponseReceiver*>(GetScriptWrapperTarget(managed));
    // A second release finds the pointer already cleared and stops here.
    if (!handler)
        return;
    if (handler->GetScriptHandle() != kNullScriptHandle)
    {
        handler->Detach();
        // The handle must be freed before the field is overwritten. In the other order the strong
        // handle would be lost and would keep the managed object alive for good.
        FreeScriptHandle(handler->GetScriptHandle());
        handler->SetScriptHandle(kNullScriptHandle);
    }
    // Cleared before the release, which may drop the last reference and would leave the object
    // pointing at a destroyed handler.
    ClearScriptWrapperTarget(managed);
    handler->Release();
}

void BindUploadHandlerToScript(ScriptObject* managed, RequestBodySource* handler)
{
    SetScriptWrapperTarget(managed, handler);
    handler->SetScriptHandle(NewStrongScriptHandle(managed));
    handler->Attach(managed);
}

void ReleaseUploadHandlerFromScript(ScriptObject* managed)
{
    auto* handler = static_cast<RequestBodySource*>(GetScriptWrapperTarget(managed));
    if (!handler)
        return;
    // The steps and their order match the download handler's release.
    if (handler->GetScriptHandle() != kNullScriptHandle)
    {
        handler->Detach();
        FreeScriptHandle(handler->GetScriptHandle());
        handler->SetScriptHandle(kNullScriptHandle);
    }
    ClearScriptWrapperTarget(managed);
    handler->Release();
}

void CreateRawUploadHandlerForScript(ScriptObject* managed, ScriptObject* bytes)
{
    RawRequestBodySource* handler = nullptr;
    // A null array is valid and makes a handler without data, unlike an empty one.
    if (!bytes)
    {
        handler = RawRequestBodySource::Create(false, nullptr, 0);
    }
    else
    {
        const uint32_t length = GetScriptArrayLength(bytes);
        if (length == 0)
            RaiseArgumentException("%s", kEmptyUploadDataText);
        handler = RawRequestBodySource::Create(true, ScriptArrayElementAddress(bytes, 0, 1), int32_t(length));
    }
    // Binding dereferences the handler, so the code relies on this raise leaving the function.
    if (!handler)
        RaiseScriptException("%s", "The upload handler could not be made.");
    BindUploadHandlerToScript(managed, handler);
}

void InstallWebHandlerAudioProvider()
{
    SetAudioClipProviderFactory(&MakeWebHandlerSoundReader);
}
