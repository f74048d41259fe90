/*
 * Implements the script web request class over native WebRequestOperation objects. Starting a
 * request stores it in the managed object, the getters fetch it from there through RequestOf, and
 * disposing clears the field and releases the request, at once or on a job. Strings, byte arrays
 * and textures are built from the received bytes, while audio clips and video textures go on
 * reading through adapters that hold a reference of their own. The byte, texture, audio and video
 * getters answer null once the request reports its results as gone. The last part builds and
 * installs the binding table.
 */
#include "bindings/WebRequestBindings.h"
#include "bindings/WebHandlerBindings.h"

#include "app/GlobalJobQueue.h"
#include "app/ModuleInterfaces.h"
#include "app/web/WebTransferModule.h"
#include "audio/engine/AudioMemory.h"
#include "audio/engine/SoundClip.h"
#include "audio/video/VideoTexture.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/textures/Texture2D.h"
#include "network/StreamingDataSource.h"
#include "network/WebTransferState.h"
#include "resources/packages/AssetPackage.h"
#include "resources/packages/CachedPackageDownload.h"
#include "script/manager/ScriptManager.h"

#include <cstring>
#include <string>

const char kWebRequestUnusableText[] =
    "The web request is not usable: it was never started or has been disposed.";

namespace
{

constexpr MemoryCategory kScriptTextureCategory = MemoryCategory(50);
constexpr int32_t kWakeMadeInCode = 4;
// Logged where a line number goes, together with an empty file name, so the reported value stays
// the same when the code moves.
constexpr int kLineResultsGone = 118;
constexpr int kLineNotice = 119;

// A null object and one without a native request raise the same error. Callers use the result
// untested, so they depend on the raise not returning.
WebRequestOperation* RequestOf(ScriptObject* self)
{
    void* native = self ? GetScriptWrapperTarget(self) : nullptr;
    if (!native)
        RaiseScriptException("%s", kWebRequestUnusableText);
    return static_cast<WebRequestOperation*>(native);
}

// A request that can no longer deliver its results says so once per call.
bool ResultsGone(WebRequestOperation& request)
{
    // Only this one state counts. Unfinished or failed requests pass, and callers test for those
    // themselves where it matters.
    if (request.GetState() != WebRequestOperation::kWebRequestResultsGone)
        return false;
    LogMessage("The web request can no longer deliver its results", 0, "", kLineResultsGone, 1);
    return true;
}

// Prefers the class the script manager already holds, and looks it up by name in the core library
// only when there is no manager or its entry is null.
ScriptClass* ByteClass()
{
    ScriptManager* manager = GetScriptManagerObject();
    if (ScriptClass* common = manager ? manager->GetCommonClasses().Byte() : nullptr)
        return common;
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    return api.FindClass(api.GetCoreLibraryImage(), kCoreScriptNamespace, "Byte");
}

ScriptObject* NewByteArray(const uint8_t* data, int32_t length)
{
    ScriptClass* byteClass = ByteClass();
    if (!byteClass)
        return nullptr;
    // Null data or a length of 0 or less gives an empty array, so callers can pass on what the
    // request answered without testing it.
    return NewScriptValueArray(byteClass, 1, data, uint32_t(data && length > 0 ? length : 0));
}

// Takes over the caller's reference to the request. A start on an object that already has a
// request releases the earlier one, whose reference would otherwise leak. A null request is stored
// as well, and makes the getters raise later.
void Store(ScriptObject* self, WebRequestOperation* request)
{
    if (auto* previous = static_cast<WebRequestOperation*>(GetScriptWrapperTarget(self)))
        WebRequestOperation::ReleaseRequest(previous);
    SetScriptWrapperTarget(self, request);
}

// One counted reference to a request and its received bytes as the media
// adapters read them, bracketed by the transfer's lock where it has one.
class RequestBytes
{
public:
    // The cast is done once. For a request that is not an HTTP download m_Web stays null; locking
    // then does nothing, and the expected size and remaining time read as 0.
    explicit RequestBytes(WebRequestOperation& request)
        : m_Request(request), m_Web(dynamic_cast<HttpDownloadOperation*>(&request))
    {
        m_Request.Retain();
    }
    ~RequestBytes() { WebRequestOperation::ReleaseRequest(&m_Request); }
    // A copy would release a reference it never took.
    RequestBytes(const RequestBytes&) = delete;
    RequestBytes& operator=(const RequestBytes&) = delete;

    WebRequestOperation& Request() { return m_Request; }
    const uint8_t* Data()
    {
        int32_t length = 0;
        return m_Request.GetReceivedData(length);
    }
    // Data and Size ask the request separately, so a reader that needs a matching pair should hold
    // the lock across both calls. A negative length counts as 0.
    uint32_t Size()
    {
        int32_t length = 0;
        m_Request.GetReceivedData(length);
        return uint32_t(length > 0 ? length : 0);
    }
    // The size the transfer announced; 0 while unknown.
    int32_t Expected() const { return m_Web ? m_Web->GetExpectedSize() : 0; }
    double RemainingTime() { return m_Web ? m_Web->GetRemainingTime() : 0.0; }
    void Lock()
    {
        if (m_Web)
            m_Web->Lock();
    }
    void Unlock()
    {
        if (m_Web)
            m_Web->Unlock();
    }

private:
    WebRequestOperation& m_Request;
    HttpDownloadOperation* m_Web;
};

// The request as the audio module reads a streamed clip; the clip's going
// makes the request forget it.
class WebRequestSoundReader final : public SoundStreamReader
{
public:
    explicit WebRequestSoundReader(WebRequestOperation& request) : m_Bytes(request) {}
    // The body runs before m_Bytes is destroyed, so the request is still referenced when its kept
    // result is reset.
    ~WebRequestSoundReader() override { m_Bytes.Request().SetKeptResult(0); }
    bool HasAllData() override { return m_Bytes.Request().IsDone(); }
    void Lock() override { m_Bytes.Lock(); }
    void Unlock() override { m_Bytes.Unlock(); }
    uint32_t TotalSize() override
    {
        // While no size is announced, the bytes received so far stand in for the total, which then
        // grows between calls: nothing announced and 4096 bytes received gives 4096.
        const int32_t expected = m_Bytes.Expected();
        return expected > 0 ? uint32_t(expected) : m_Bytes.Size();
    }
    const uint8_t* Data() override { return m_Bytes.Data(); }
    uint32_t BytesAvailable() override { return m_Bytes.Size(); }

private:
    RequestBytes m_Bytes;
};

// The request as a video texture reads its growing data.
class WebRequestStreamingSource final : public StreamingDataSource
{
public:
    explicit WebRequestStreamingSource(WebRequestOperation& request) : m_Bytes(request) {}
    const uint8_t* GetData() override { return m_Bytes.Data(); }
    uint32_t GetSize() override { return m_Bytes.Size(); }
    double GetRemainingTime() override { return m_Bytes.RemainingTime(); }
    void Lock() override { m_Bytes.Lock(); }
    void Unlock() override { m_Bytes.Unlock(); }
    bool IsComplete() override { return m_Bytes.Request().IsDone(); }
    // Bytes received over the expected total.
    double GetProgress() override
    {
        // With 300 of 1200 expected bytes the answer is 0.25. Without an expected size no ratio
        // can be formed, so progress stays 0 and jumps to 1 on completion. The ratio is not
        // clamped and passes 1 if more arrives than was announced.
        const int32_t expected = m_Bytes.Expected();
        if (expected <= 0)
            return IsComplete() ? 1.0 : 0.0;
        return double(m_Bytes.Size()) / double(expected);
    }

private:
    RequestBytes m_Bytes;
};

// The release a finalizer hands to a job. Only the finalizer's dispose below
// schedules it, so that its name, like that one's, marks that hand-over alone.
[[gnu::noinline]] void WebRequestFinalizerRelease(void* request)
{
    WebRequestOperation::ReleaseRequest(static_cast<WebRequestOperation*>(request));
}

// Drops the script's reference once. A null or already disposed object is ignored, whereas the
// getters raise for it.
void DisposeRequest(ScriptObject* self, bool releaseOnJob)
{
    auto* request = self ? static_cast<WebRequestOperation*>(GetScriptWrapperTarget(self)) : nullptr;
    if (!request)
        return;
    // The field is cleared first: a second dispose finds nothing.
    SetScriptWrapperTarget(self, nullptr);
    // Without a running queue the release happens here.
    if (releaseOnJob && IsJobQueueRunning())
    {
        // The job receives the native pointer, not the managed object, which may no longer exist
        // when the job runs.
        JobGroup fence;
        ScheduleJob(fence, &WebRequestFinalizerRelease, request, 0);
        ClearJobGroup(fence);
    }
    else
        WebRequestOperation::ReleaseRequest(request);
}

// The managed finalizer's dispose, on the script runtime's finalizer thread
// once the collector found the request unreachable: the hand-over from the
// main thread goes through the collector's own locks, which the thread
// sanitizer cannot see, and its suppression names this function and the job
// above. Kept out of line so that the name is a frame of its own; a script's
// own Dispose() on the main thread never passes here and stays checked.
[[gnu::noinline]] void WebRequestFinalizerDispose(ScriptObject* self)
{
    DisposeRequest(self, true);
}

} // namespace

// Reads the array as name, value, name, value. A last name without a value is dropped, so five
// entries give two pairs. When a name repeats, the later value replaces the earlier one.
WebHeaderMap BuildHeaderMap(ScriptObject* namesAndValues)
{
    WebHeaderMap headers;
    const uint32_t length = GetScriptArrayLength(namesAndValues);
    // Written as i + 1 < length because length - 1 would wrap to a huge number for an empty array.
    for (uint32_t i = 0; i + 1 < length; i += 2)
    {
        const String name = ScriptStringToStdString(GetScriptArrayElementRef(namesAndValues, i));
        headers[name] = ScriptStringToStdString(GetScriptArrayElementRef(namesAndValues, i + 1));
    }
    return headers;
}

void WebRequestStart(ScriptObject* self, ScriptObject* url, ScriptObject* postData, ScriptObject* headers)
{
    const WebHeaderMap map = BuildHeaderMap(headers);
    const String address = ScriptStringArg(url).AsString();
    // Three cases follow from postData: null gives no body and a length of uint32_t(-1), an empty
    // array gives no body and length 0, and ten bytes give their address and 10.
    const uint32_t length = GetScriptArrayLength(postData);
    // The address is taken only when there is a first element to point at.
    const void* body = postData && length > 0 ? ScriptArrayElementAddress(postData, 0, 1) : nullptr;
    // No post data at all is told apart from an empty one.
    WebRequestOperation* request = CreateWebRequest(address.c_str(), body, postData ? length : uint32_t(-1), map, 0,
                                                    Hash128{}, 0);
    Store(self, request);
}

void WebRequestStartCachedDownload(ScriptObject* self, ScriptObject* url, const Hash128* version, uint32_t crc)
{
    const String address = ScriptStringArg(url).AsString();
    // The version's bytes are copied as two 64-bit halves in the machine's byte order, with no
    // assumption about their alignment. Without a version both halves stay 0.
    uint64_t halves[2] = {};
    if (version)
        std::memcpy(halves, version->m_Bytes, sizeof halves);
    // Any request already held by the object is released only after the new one has been created.
    Store(self, CreateCachedPackageDownload(address.c_str(), halves[0], halves[1], crc));
}

// No managed object holds this request, so the function owns the reference and must release it
// before returning. A failed creation and a request without data both give an empty string, so the
// script cannot tell them apart.
ScriptObject* WebRequestFetchTextNow(ScriptObject* url)
{
    const String address = ScriptStringArg(url).AsString();
    WebRequestOperation* request =
        CreateWebRequest(address.c_str(), nullptr, uint32_t(-1), WebHeaderMap(), 0, Hash128{}, 0);
    if (!request)
        return NewScriptString("");
    ScriptObject* text = nullptr;
    int32_t length = 0;
    const uint8_t* data = request->IsDone() ? request->GetReceivedData(length) : nullptr;
    // The string has to be made before the release below, since data points into the request's
    // bytes.
    text = data && length > 0 ? NewScriptStringWithLength(reinterpret_cast<const char*>(data), uint32_t(length))
                              : NewScriptString("");
    WebRequestOperation::ReleaseRequest(request);
    return text;
}

void WebRequestDispose(ScriptObject* self, uint8_t releaseOnJob)
{
    // Only the finalizer asks for the release on a job.
    if (ScriptBoolArgument(releaseOnJob))
        WebRequestFinalizerDispose(self);
    else
        DisposeRequest(self, false);
}

// The error pointer is asked first and the stored error text second. Null, not an empty string,
// tells the script that there is no error.
ScriptObject* WebRequestGetError(ScriptObject* self)
{
    WebRequestOperation* request = RequestOf(self);
    if (const char* error = request->GetError())
        return NewScriptString(error);
    const String stored = request->GetErrorText();
    return stored.empty() ? nullptr : NewScriptString(stored.c_str());
}

ScriptObject* WebRequestGetText(ScriptObject* self)
{
    int32_t length = 0;
    // There is no done test here, unlike in the bytes getter, so the text is whatever the request
    // hands out at this moment.
    const uint8_t* data = RequestOf(self)->GetReceivedData(length);
    return data && length > 0 ? NewScriptStringWithLength(reinterpret_cast<const char*>(data), uint32_t(length))
                              : NewScriptString("");
}

ScriptObject* WebRequestGetUrl(ScriptObject* self)
{
    return NewScriptString(RequestOf(self)->GetUrl().c_str());
}

ScriptObject* WebRequestGetBytes(ScriptObject* self)
{
    WebRequestOperation* request = RequestOf(self);
    if (ResultsGone(*request))
        return nullptr;
    // Both error sources count as failure, matching the error getter. A failed request goes on to
    // the data even if it never completed, so what it did receive stays readable; one still
    // running without an error gives an empty array.
    const bool failed = request->GetError() != nullptr || !request->GetErrorText().empty();
    if (!failed && !request->IsDone())
        return NewByteArray(nullptr, 0);
    int32_t length = 0;
    const uint8_t* data = request->GetReceivedData(length);
    return NewByteArray(data, length);
}

uint8_t WebRequestIsDone(ScriptObject* self)
{
    return ScriptBoolResult(RequestOf(self)->IsDone());
}

uint8_t WebRequestHasSucceeded(ScriptObject* self)
{
    return ScriptBoolResult(RequestOf(self)->IsSucceeded());
}

float WebRequestGetProgress(ScriptObject* self)
{
    return RequestOf(self)->GetProgress();
}

float WebRequestGetUploadProgress(ScriptObject* self)
{
    // Upload progress is the request's secondary progress value; the primary one feeds the getter
    // above.
    return RequestOf(self)->GetSecondaryProgress();
}

int32_t WebRequestGetBytesReceived(ScriptObject* self)
{
    int32_t length = 0;
    // Called for its length output alone; the data pointer is dropped.
    RequestOf(self)->GetReceivedData(length);
    return length;
}

void WebRequestSetPriority(ScriptObject* self, int32_t priority)
{
    RequestOf(self)->SetPriority(priority);
}

ScriptObject* WebRequestGetTexture(ScriptObject* self, uint8_t nonReadable)
{
    WebRequestOperation* request = RequestOf(self);
    if (ResultsGone(*request))
        return nullptr;
    // The texture is created even while the request is still running, and then comes back with no
    // image loaded into it.
    Texture2D* texture = CreateTexture2DObject(kWakeMadeInCode, kScriptTextureCategory);
    if (!texture)
        return nullptr;
    if (request->IsDone())
    {
        int32_t length = 0;
        const uint8_t* data = request->GetReceivedData(length);
        // The size is forced to 0 when there is no data, so the loader never gets a length without
        // bytes.
        LoadImageAndApply(*texture, data, data ? size_t(length) : 0, 0, ScriptBoolArgument(nonReadable));
    }
    return ScriptObjectResult(texture);
}

void WebRequestLoadImageIntoTexture(ScriptObject* self, ScriptObject* texture)
{
    WebRequestOperation* request = RequestOf(self);
    // These tests come before the texture is looked at, so a null texture raises only once the
    // request is done and its results are still available.
    if (ResultsGone(*request) || !request->IsDone())
        return;
    Texture2D* target = GetNativeArgument<Texture2D>(texture);
    if (!target)
        RaiseNullReference();
    // The block-compressed formats keep their compression.
    const int32_t format = int32_t(target->GetTextureFormat());
    const int32_t compress = format == 10 || format == 11 || format == 12 ? 2 : 0;
    int32_t length = 0;
    const uint8_t* data = request->GetReceivedData(length);
    // The last argument is fixed to false, where the texture getter passes the script's
    // nonReadable choice.
    LoadImageAndApply(*target, data, data ? size_t(length) : 0, compress, false);
}

ScriptObject* WebRequestGetAudioClip(ScriptObject* self, uint8_t threeD, uint8_t stream, int32_t audioType)
{
    // Fetched before the audio module is looked up, so an unusable request raises even when there
    // is no audio module.
    WebRequestOperation* request = RequestOf(self);
    AudioModuleInterface* audio = GetAudioModule();
    if (!audio)
        return nullptr;
    if (ResultsGone(*request))
        return nullptr;
    // The reader takes its own reference to the request, so the clip can keep streaming after the
    // script disposes of it.
    auto* reader = NewTagged<WebRequestSoundReader>(kAudioObjectCategory, *request);
    if (!reader)
        return nullptr;
    const String url = request->GetUrl();
    // The module owns the reader from here, also when it makes no clip.
    SoundClip* clip = audio->CreateStreamedClip(reader, url.c_str(), threeD, stream, audioType);
    if (!clip)
        return nullptr;
    // An instance id is kept instead of a pointer, so a destroyed clip leaves nothing dangling.
    // The reader's destructor sets it back to 0.
    request->SetKeptResult(clip->GetInstanceId());
    return ScriptObjectResult(clip);
}

ScriptObject* WebRequestGetVideoTexture(ScriptObject* self)
{
    WebRequestOperation* request = RequestOf(self);
    if (ResultsGone(*request))
        return nullptr;
    AudioModuleInterface* audio = GetAudioModule();
    if (!audio)
        return nullptr;
    // The source starts with this function's reference and takes one on the request. The release
    // below runs whether or not a texture was made, so a failure leaks neither.
    auto* source = new WebRequestStreamingSource(*request);
    VideoTexture* texture = audio->CreateVideoTexture(source);
    // The texture holds its own reference to the source.
    source->Release();
    return texture ? ScriptObjectResult(texture) : nullptr;
}

ScriptObject* WebRequestGetPackage(ScriptObject* self)
{
    WebRequestOperation* request = RequestOf(self);
    // A running request answers null instead of blocking, and the script can ask again later.
    if (!request->IsDone())
        return nullptr;
    SceneObject* object = nullptr;
    // Once the results are gone the request no longer supplies the object itself, so it is looked
    // up by the kept instance id.
    if (request->GetState() == WebRequestOperation::kWebRequestResultsGone)
        object = FindLiveObject(request->GetKeptResult());
    else
    {
        // The result object is read only after this call has returned, so the order of the two
        // lines matters.
        request->WaitForCompletion();
        object = request->GetResultObject();
    }
    // The kept id can also be that of a sound clip, stored by the audio getter, so the type is
    // checked before the object is handed out as a package.
    if (!object || !object->IsDerivedFrom(AssetPackage::GetClassTypeInfo()))
        return nullptr;
    return ScriptObjectResult(object);
}

void WebRequestCheckNotice(ScriptObject* text)
{
    if (!text)
        return;
    const ScriptStringArg argument(text);
    // Only a text of exactly one character, equal to the accepted mark, stays quiet. Any other
    // text is logged, an empty one included; a null text was already ignored above.
    if (argument.Length() == 1 && argument.Chars()[0] == uint16_t(kWebNoticeAccepted))
        return;
    const String shown = argument.AsString();
    const std::string message = "Web notice: " + std::string(shown.c_str());
    LogMessage(message.c_str(), 0, "", kLineNotice, 4);
}

void WebRequestGetGlobalHandler(void** out)
{
    // The handler comes from the module-wide transfer state, so no request is involved. A null
    // output pointer is ignored.
    if (out)
        *out = GetWebTransferState().globalRequestHandler;
}

namespace
{

// The one source for both tables: adding or removing a line changes the name and the function
// together.
#define WEB_REQUEST_BINDINGS(X)                                                                                   \
    X("GannetCore.WebRequest::InternalStart", WebRequestStart)                                                   \
    X("GannetCore.WebRequest::InternalStartCachedDownload", WebRequestStartCachedDownload)                       \
    X("GannetCore.WebRequest::FetchTextNow", WebRequestFetchTextNow)                                             \
    X("GannetCore.WebRequest::InternalDispose", WebRequestDispose)                                               \
    X("GannetCore.WebRequest::get_error", WebRequestGetError)                                                    \
    X("GannetCore.WebRequest::get_text", WebRequestGetText)                                                      \
    X("GannetCore.WebRequest::get_url", WebRequestGetUrl)                                                        \
    X("GannetCore.WebRequest::get_bytes", WebRequestGetBytes)                                                    \
    X("GannetCore.WebRequest::get_isDone", WebRequestIsDone)                                                     \
    X("GannetCore.WebRequest::get_succeeded", WebRequestHasSucceeded)                                            \
    X("GannetCore.WebRequest::get_progress", WebRequestGetProgress)                                              \
    X("GannetCore.WebRequest::get_uploadProgress", WebRequestGetUploadProgress)                                  \
    X("GannetCore.WebRequest::get_bytesReceived", WebRequestGetBytesReceived)                                    \
    X("GannetCore.WebRequest::set_priority", WebRequestSetPriority)                                              \
    X("GannetCore.WebRequest::GetTexture", WebRequestGetTexture)                                                 \
    X("GannetCore.WebRequest::LoadImageIntoTexture", WebRequestLoadImageIntoTexture)                             \
    X("GannetCore.WebRequest::GetAudioClip", WebRequestGetAudioClip)                                             \
    X("GannetCore.WebRequest::GetVideoTexture", WebRequestGetVideoTexture)                                       \
    X("GannetCore.WebRequest::get_package", WebRequestGetPackage)                                                \
    X("GannetCore.WebRequest::CheckNotice", WebRequestCheckNotice)                                               \
    X("GannetCore.WebRequest::GetGlobalHandler", WebRequestGetGlobalHandler)

#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
const char* const kWebRequestNames[] = {WEB_REQUEST_BINDINGS(BINDING_NAME) nullptr};
// Positions must match the name array, which the shared list ensures; the null entry ends both.
const void* const kWebRequestFunctions[] = {WEB_REQUEST_BINDINGS(BINDING_FUNCTION) nullptr};
static_assert(sizeof kWebRequestNames == sizeof kWebRequestFunctions, "parallel tables");

} // namespace

const ScriptBindingTable kWebRequestBindings = {kWebRequestNames, kWebRequestFunctions};

void InstallWebRequestScriptBindings()
{
    SetWebTransferBindingTable(0, kWebRequestNames, kWebRequestFunctions);
    // Installed together with the table, so audio-clip download handlers can stream as soon as the
    // web request bindings are in place.
    InstallWebHandlerAudioProvider();
}
