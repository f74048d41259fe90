#include "bindings/WebTransferBindings.h"

#include "app/web/AudioClipResponseReceiver.h"
#include "audio/engine/SoundClip.h"
#include "app/web/WebRequest.h"
#include "app/web/WebTransferModule.h"
#include "app/web/WebTransferScriptThread.h"
#include "bindings/WebHandlerBindings.h"
#include "core/log/LogMessage.h"
#include "gfx/textures/Texture2D.h"
#include "gfx/textures/TextureResponseReceiver.h"
#include "network/ScriptResponseReceiver.h"
#include "network/WebHandlers.h"
#include "network/WebTransferState.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptExceptions.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptMemberLookup.h"
#include "object/managed/ScriptStrings.h"
#include "object/managed/ScriptThreads.h"
#include "resources/WebRequestAsyncOperation.h"
#include "resources/packages/AssetPackage.h"
#include "resources/packages/PackageResponseReceiver.h"

#include <cstring>

namespace webtransferbindings_detail
{

constexpr const char kManagedNamespace[] = "GannetCore.Networking";
constexpr const char kReceiverClassName[] = "DownloadReceiver";
constexpr const char kRequestClassName[] = "WebTransfer";
constexpr int kCreateWithoutModuleLine = 49;
constexpr uint32_t kCreateWithoutModuleMode = 17;
// What the progress getters answer before the request is sent.
constexpr float kProgressBeforeSending = -1.0f;
constexpr const char kSetterAfterSendText[] = "The web request cannot be changed after it was sent.";

// The managed methods the handlers and redirects call: the download-handler
// base class's four (in the handler's order) and the URL resolver. Built on
// first use from the image of the class that asks.
struct ManagedMethods
{
    bool built = false;
    ScriptMethodRef methods[ScriptReceiverCalls::kMethodCount];
    ScriptMethodRef resolver;
};
ManagedMethods s_Methods;

const char* const kReceiverMethodNames[ScriptReceiverCalls::kMethodCount] = {
    "ReceiveData", "GetProgress", "CompleteContent", "ReceiveContentLength"};
const int32_t kReceiverMethodArity[ScriptReceiverCalls::kMethodCount] = {2, 0, 0, 1};

void BuildManagedMethods(ScriptObject* object)
{
    if (s_Methods.built || !object)
        return;
    // The base classes live in the engine's image, which the object's class
    // (a project's) reaches through its parents.
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    ScriptClass* receiver = nullptr;
    ScriptClass* request = nullptr;
    for (ScriptClass* klass = api.GetObjectClass(object); klass && !receiver;
         klass = api.GetParentClass(klass))
    {
        ScriptImage* image = api.GetClassImage(klass);
        receiver = api.FindClass(image, kManagedNamespace, kReceiverClassName);
        request = api.FindClass(image, kManagedNamespace, kRequestClassName);
    }
    if (!receiver)
        return;
    for (int i = 0; i < ScriptReceiverCalls::kMethodCount; ++i)
        s_Methods.methods[i] = FindScriptMethod(receiver, kReceiverMethodNames[i], kReceiverMethodArity[i]);
    if (request)
        s_Methods.resolver = FindScriptMethod(request, "ResolveRedirect", 2);
    s_Methods.built = true;
}

// Before an unload the table goes; the first use after the reload builds it
// from the new image.
void ForgetManagedMethods()
{
    s_Methods = ManagedMethods{};
}
void KeepManagedMethodsLazy()
{
}

// Managed calls from a worker of the main job queue need the thread attached.
using ScopedScriptThread = ScopedWebTransferScriptThread;

ManagedMethodPair FindOverride(ScriptObject* object, int method)
{
    BuildManagedMethods(object);
    const ScriptMethodRef base = s_Methods.methods[method];
    if (base.IsNull())
        return {};
    const ScriptMethodRef actual = GetVirtualScriptMethod(object, base);
    if (actual.IsNull() || actual.method == base.method)
        return {};
    return ManagedMethodPair{actual.method, actual.hasThis ? object : nullptr};
}

ScriptMethodRef AsRef(const ManagedMethodPair& pair)
{
    return ScriptMethodRef{static_cast<ScriptMethod*>(pair.method), pair.klass != nullptr};
}

ScriptClass* ByteArrayClass()
{
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    return api.FindClass(api.GetCoreLibraryImage(), kCoreScriptNamespace, "Byte");
}

ScriptObject* NewByteArray(uint32_t length)
{
    ScriptClass* byteClass = ByteArrayClass();
    return byteClass ? NewScriptArray(byteClass, 1, length) : nullptr;
}

uint8_t* ByteArrayData(ScriptObject* array)
{
    return static_cast<uint8_t*>(ScriptArrayElementAddress(array, 0, 1));
}

int ReceiveData(const ManagedMethodPair& method, ScriptObject* target, ScriptObject* array, int32_t count)
{
    ScriptCallContext call = ScriptCallContext::ScriptCallContextOnTarget(target, AsRef(method));
    call.PushArray(array);
    call.PushValue(count);
    // A method that raises answers false as well: either stops the transfer.
    return call.InvokeBool() ? 1 : 0;
}

int ReceiveContentLength(const ManagedMethodPair& method, ScriptObject* target, uint32_t length)
{
    ScriptCallContext call = ScriptCallContext::ScriptCallContextOnTarget(target, AsRef(method));
    call.PushValue(int32_t(length));
    ScriptObject* exception = nullptr;
    call.Invoke(&exception);
    return exception ? -1 : 0;
}

bool GetProgress(const ManagedMethodPair& method, ScriptObject* target, float& progress)
{
    ScopedScriptThread attached;
    ScriptCallContext call = ScriptCallContext::ScriptCallContextOnTarget(target, AsRef(method));
    // Null when the method raised or returned nothing: no progress then.
    const uintptr_t word = call.InvokeForFirstField();
    const uint32_t bits = uint32_t(word);
    std::memcpy(&progress, &bits, sizeof(float));
    return word != 0;
}

void CompleteContent(const ManagedMethodPair& method, ScriptObject* target)
{
    ScopedScriptThread attached;
    ScriptCallContext call = ScriptCallContext::ScriptCallContextOnTarget(target, AsRef(method));
    ScriptObject* exception = nullptr;
    call.Invoke(&exception);
}

bool ResolveRedirect(std::string_view base, std::string_view location, String& result)
{
    ScopedScriptThread attached;
    if (s_Methods.resolver.IsNull())
        return false;
    ScriptCallContext call(s_Methods.resolver);
    const String baseText(base);
    const String locationText(location);
    call.PushString(baseText.c_str());
    call.PushString(locationText.c_str());
    ScriptObject* exception = nullptr;
    ScriptObject* url = call.Invoke(&exception);
    if (exception || !url)
        return false;
    result = ScriptStringArg(url).AsString();
    return true;
}

void* CurrentDomain()
{
    return GetScriptDomain();
}

void InstallReceiverCalls()
{
    SetWebTransferScriptDomainSource(&CurrentDomain);
    ScriptReceiverCalls calls = GetScriptReceiverCalls();
    calls.findOverride = &FindOverride;
    calls.objectOf = &GetScriptHandleTarget;
    calls.newByteArray = &NewByteArray;
    calls.byteArrayData = &ByteArrayData;
    calls.newStrongHandle = &NewStrongScriptHandle;
    calls.freeHandle = &FreeScriptHandle;
    calls.receiveData = &ReceiveData;
    calls.receiveContentLength = &ReceiveContentLength;
    calls.getProgress = &GetProgress;
    calls.completeContent = &CompleteContent;
    SetScriptReceiverCalls(calls);
}

// --- request entry points ------------------------------------------------------------

WebRequest* Request(ScriptObject* self)
{
    return GetNativeReceiver<WebRequest>(self);
}

// Created-only entry points raise once the request was sent.
WebRequest* ModifiableRequest(ScriptObject* self)
{
    WebRequest* request = Request(self);
    if (!request->IsModifiable())
        RaiseInvalidOperation("%s", kSetterAfterSendText);
    return request;
}

void RaiseForCode(int32_t code)
{
    if (code == 0)
        return;
    const char* text = GetWebRequestErrorText(code);
    RaiseInvalidOperation("%s", text ? text : "The web request refused the change.");
}

void RequestCreate(ScriptObject* self)
{
    if (!self)
        RaiseNullReference();
    if (!GetWebTransferState().initialised)
    {
        LogMessage("Web requests cannot be made: the web request module is not running.", 0, __FILE__,
                   kCreateWithoutModuleLine, kCreateWithoutModuleMode);
        return;
    }
    SetScriptWrapperTarget(self, WebRequest::Create());
}

void RequestRelease(ScriptObject* self)
{
    auto* request = self ? static_cast<WebRequest*>(GetScriptWrapperTarget(self)) : nullptr;
    if (!request)
        return;
    ClearScriptWrapperTarget(self);
    request->Dispose();
}

void RequestAbort(ScriptObject* self)
{
    Request(self)->Abort();
}

ScriptObject* RequestSend(ScriptObject* self)
{
    WebRequest* request = Request(self);
    void* operation = nullptr;
    const int32_t result = request->Send(&operation);
    if (result == kWebErrorAlreadySent)
        RaiseInvalidOperation("%s", GetWebRequestErrorText(kWebErrorAlreadySent));
    if (result != 0)
        RaiseInvalidOperation("%s", GetWebRequestErrorText(result));
    if (!operation)
        return nullptr;
    return NewScriptAsyncOperation(static_cast<WebRequestAsyncOperation*>(operation));
}

ScriptObject* RequestGetUrl(ScriptObject* self)
{
    return ScriptStringResult(Request(self)->GetUrl());
}
void RequestSetUrl(ScriptObject* self, ScriptObject* url)
{
    RaiseForCode(ModifiableRequest(self)->SetUrl(std::string_view(ScriptStringArg(url).AsString())));
}
int32_t RequestGetMethod(ScriptObject* self)
{
    return Request(self)->GetMethod();
}
void RequestSetMethod(ScriptObject* self, int32_t method)
{
    RaiseForCode(ModifiableRequest(self)->SetMethod(method));
}
ScriptObject* RequestGetCustomMethod(ScriptObject* self)
{
    return ScriptStringResult(Request(self)->GetCustomMethod());
}
void RequestSetCustomMethod(ScriptObject* self, ScriptObject* method)
{
    RaiseForCode(
        ModifiableRequest(self)->SetCustomMethod(std::string_view(ScriptStringArg(method).AsString())));
}
int32_t RequestGetRedirectLimit(ScriptObject* self)
{
    return Request(self)->GetRedirectLimit();
}
void RequestSetRedirectLimit(ScriptObject* self, int32_t limit)
{
    WebRequest* request = ModifiableRequest(self);
    if (limit > kMaximumRedirectLimit)
        RaiseArgumentException("The redirect limit cannot be above %d.", kMaximumRedirectLimit);
    RaiseForCode(request->SetRedirectLimit(limit));
}
uint8_t RequestGetChunked(ScriptObject* self)
{
    return ScriptBoolResult(Request(self)->GetChunkedTransfer());
}
void RequestSetChunked(ScriptObject* self, uint8_t value)
{
    RaiseForCode(ModifiableRequest(self)->SetChunkedTransfer(ScriptBoolArgument(value)));
}
uint8_t RequestGetUseContinue(ScriptObject* self)
{
    return ScriptBoolResult(Request(self)->GetUseContinue());
}
void RequestSetUseContinue(ScriptObject* self, uint8_t value)
{
    RaiseForCode(ModifiableRequest(self)->SetUseContinue(ScriptBoolArgument(value)));
}
ScriptObject* RequestGetRequestHeader(ScriptObject* self, ScriptObject* name)
{
    const std::optional<std::string_view> value =
        Request(self)->GetRequestHeader(std::string_view(ScriptStringArg(name).AsString()));
    return value ? ScriptStringResult(String(*value)) : nullptr;
}
void RequestSetRequestHeader(ScriptObject* self, ScriptObject* name, ScriptObject* value)
{
    WebRequest* request = ModifiableRequest(self);
    const String nameText = ScriptStringArg(name).AsString();
    const String valueText = ScriptStringArg(value).AsString();
    RaiseForCode(request->SetRequestHeader(nameText, valueText));
}
const WebRequestResponse* SettledResponse(WebRequest* request)
{
    return request->IsDone() ? request->GetLastResponse() : nullptr;
}
ScriptObject* RequestGetResponseHeader(ScriptObject* self, ScriptObject* name)
{
    const WebRequestResponse* response = SettledResponse(Request(self));
    if (!response)
        return nullptr;
    const std::optional<std::string_view> value =
        response->headers.Find(std::string_view(ScriptStringArg(name).AsString()));
    return value ? ScriptStringResult(String(*value)) : nullptr;
}
ScriptObject* RequestGetResponseHeaderNames(ScriptObject* self)
{
    const WebRequestResponse* response = SettledResponse(Request(self));
    if (!response || response->headers.empty())
        return nullptr;
    ScriptClass* stringClass = ScriptStringClass();
    ScriptObject* array =
        stringClass ? NewScriptArray(stringClass, kScriptReferenceSize, uint32_t(response->headers.size()))
                    : nullptr;
    uint32_t i = 0;
    for (const HeaderMap::Entry entry : response->headers)
    {
        if (!array)
            break;
        SetScriptArrayElementRef(array, i++, ScriptStringResult(String(entry.name)));
    }
    return array;
}
int64_t RequestGetResponseCode(ScriptObject* self)
{
    return Request(self)->GetResponseCode();
}
uint8_t RequestCanBeConfigured(ScriptObject* self)
{
    return ScriptBoolResult(Request(self)->IsModifiable());
}
uint8_t RequestIsDone(ScriptObject* self)
{
    return ScriptBoolResult(Request(self)->IsDone());
}
uint8_t RequestIsError(ScriptObject* self)
{
    return ScriptBoolResult(Request(self)->IsError());
}
int32_t RequestGetError(ScriptObject* self)
{
    return Request(self)->GetError();
}
ScriptObject* RequestGetErrorText(ScriptObject* self)
{
    const char* text = Request(self)->GetErrorText();
    return text ? ScriptStringResult(String(text)) : nullptr;
}
float RequestGetDownloadProgress(ScriptObject* self)
{
    WebRequest* request = Request(self);
    return request->GetState() == kWebRequestCreated ? kProgressBeforeSending
                                                     : request->GetDownloadProgress();
}
float RequestGetUploadProgress(ScriptObject* self)
{
    WebRequest* request = Request(self);
    return request->GetState() == kWebRequestCreated ? kProgressBeforeSending : request->GetUploadProgress();
}
uint64_t RequestGetDownloadedBytes(ScriptObject* self)
{
    return Request(self)->GetDownloadedBytes();
}
uint64_t RequestGetUploadedBytes(ScriptObject* self)
{
    return Request(self)->GetUploadedBytes();
}
ScriptObject* HandlerObject(ScriptHandle handle)
{
    if (handle == kNullScriptHandle)
        RaiseNullReference();
    ScriptObject* object = GetScriptHandleTarget(handle);
    if (!object)
        RaiseNullReference();
    return object;
}
ScriptObject* RequestGetUploadSource(ScriptObject* self)
{
    RequestBodySource* handler = Request(self)->GetUploadHandler();
    return handler ? HandlerObject(handler->GetScriptHandle()) : nullptr;
}
ScriptObject* RequestGetDownloadReceiver(ScriptObject* self)
{
    ResponseReceiver* handler = Request(self)->GetDownloadHandler();
    return handler ? HandlerObject(handler->GetScriptHandle()) : nullptr;
}
void RequestSetUploadSource(ScriptObject* self, ScriptObject* handler)
{
    RaiseForCode(ModifiableRequest(self)->SetUploadHandler(GetNativeArgument<RequestBodySource>(handler)));
}
void RequestSetDownloadReceiver(ScriptObject* self, ScriptObject* handler)
{
    RaiseForCode(ModifiableRequest(self)->SetDownloadHandler(GetNativeArgument<ResponseReceiver>(handler)));
}

// --- handler entry points ------------------------------------------------------------

// A create entry point replaces a handler the object already held.
void BindNewDownloadHandler(ScriptObject* self, ResponseReceiver* handler)
{
    if (!self)
    {
        // The raise does not return: the handler made for nobody goes first.
        if (handler)
            handler->Release();
        RaiseNullReference();
    }
    ReleaseDownloadHandlerFromScript(self);
    BindDownloadHandlerToScript(self, handler);
}

void UploadCreateRaw(ScriptObject* self, ScriptObject* data)
{
    if (!self)
        RaiseNullReference();
    ReleaseUploadHandlerFromScript(self);
    CreateRawUploadHandlerForScript(self, data);
}
void UploadRelease(ScriptObject* self)
{
    if (self)
        ReleaseUploadHandlerFromScript(self);
}
ScriptObject* UploadGetContentType(ScriptObject* self)
{
    return ScriptStringResult(GetNativeReceiver<RequestBodySource>(self)->GetContentType());
}
void UploadSetContentType(ScriptObject* self, ScriptObject* type)
{
    GetNativeReceiver<RequestBodySource>(self)->SetContentType(
        std::string_view(ScriptStringArg(type).AsString()));
}
ScriptObject* CopyToByteArray(const uint8_t* data, uint32_t length)
{
    ScriptObject* array = NewByteArray(data ? length : 0);
    if (array && data && length)
        std::memcpy(ByteArrayData(array), data, length);
    return array;
}
ScriptObject* UploadGetData(ScriptObject* self)
{
    RequestBodySource* handler = GetNativeReceiver<RequestBodySource>(self);
    return CopyToByteArray(handler->GetData(), handler->GetDataLength());
}
float UploadGetProgress(ScriptObject* self)
{
    return GetNativeReceiver<RequestBodySource>(self)->GetProgress();
}

void ReceiverCreateBuffer(ScriptObject* self)
{
    BindNewDownloadHandler(self, NewWebHandler<BufferResponseReceiver>());
}
void ReceiverCreateScript(ScriptObject* self)
{
    BindNewDownloadHandler(self, NewWebHandler<ScriptResponseReceiver>());
}
void ReceiverCreateTexture(ScriptObject* self, uint8_t readable)
{
    CreateTextureReceiverForScript(self, readable != 0);
}
void ReceiverCreatePackage(ScriptObject* self, ScriptObject* url, uint32_t crc)
{
    CreatePackageReceiverForScript(self, ScriptStringArg(url).AsString(), nullptr, crc);
}
void ReceiverCreateCachedPackage(ScriptObject* self, ScriptObject* url, const Hash128* hash, uint32_t crc)
{
    const Hash128 version = hash ? *hash : Hash128{};
    CreatePackageReceiverForScript(self, ScriptStringArg(url).AsString(), &version, crc);
}
void ReceiverCreateAudioClip(ScriptObject* self, ScriptObject* url, int32_t audioType)
{
    CreateAudioClipReceiverForScript(self, ScriptStringArg(url).AsString(), audioType);
}
ScriptObject* ReceiverGetTexture(ScriptObject* self)
{
    return GetReceiverTextureForScript(self);
}
ScriptObject* ReceiverGetPackage(ScriptObject* self)
{
    return GetReceiverPackageForScript(self);
}
ScriptObject* ReceiverGetAudioClip(ScriptObject* self)
{
    return GetReceiverAudioClipForScript(self);
}
void ReceiverRelease(ScriptObject* self)
{
    if (self)
        ReleaseDownloadHandlerFromScript(self);
}
void ReceiverSetReceiveBuffer(ScriptObject* self, ScriptObject* buffer)
{
    auto* handler = dynamic_cast<ScriptResponseReceiver*>(GetNativeReceiver<ResponseReceiver>(self));
    if (!handler)
        RaiseInvalidOperation("%s", "Only a script download handler takes a receive buffer.");
    handler->SetReceiveBuffer(buffer, buffer ? int32_t(GetScriptArrayLength(buffer)) : 0);
}
uint8_t ReceiverIsDone(ScriptObject* self)
{
    return ScriptBoolResult(GetNativeReceiver<ResponseReceiver>(self)->IsDone());
}
ScriptObject* ReceiverGetData(ScriptObject* self)
{
    ResponseReceiver* handler = GetNativeReceiver<ResponseReceiver>(self);
    if (auto* buffer = dynamic_cast<BufferResponseReceiver*>(handler))
    {
        buffer->LockBytes();
        ScriptObject* array = CopyToByteArray(buffer->GetData(), buffer->GetDataLength());
        buffer->UnlockBytes();
        return array;
    }
    return CopyToByteArray(handler->GetData(), handler->GetDataLength());
}
ScriptObject* ReceiverGetText(ScriptObject* self)
{
    ResponseReceiver* handler = GetNativeReceiver<ResponseReceiver>(self);
    String text;
    if (auto* buffer = dynamic_cast<BufferResponseReceiver*>(handler))
    {
        buffer->LockBytes();
        text.assign(buffer->GetText());
        buffer->UnlockBytes();
    }
    return ScriptStringResult(text);
}

#define WEB_TRANSFER_REQUEST_BINDINGS(X)                                                                     \
    X("GannetCore.Networking.WebTransfer::Create", RequestCreate)                                            \
    X("GannetCore.Networking.WebTransfer::Release", RequestRelease)                                          \
    X("GannetCore.Networking.WebTransfer::Abort", RequestAbort)                                              \
    X("GannetCore.Networking.WebTransfer::Send", RequestSend)                                                \
    X("GannetCore.Networking.WebTransfer::get_url", RequestGetUrl)                                           \
    X("GannetCore.Networking.WebTransfer::set_url", RequestSetUrl)                                           \
    X("GannetCore.Networking.WebTransfer::get_method", RequestGetMethod)                                     \
    X("GannetCore.Networking.WebTransfer::set_method", RequestSetMethod)                                     \
    X("GannetCore.Networking.WebTransfer::get_customMethod", RequestGetCustomMethod)                         \
    X("GannetCore.Networking.WebTransfer::set_customMethod", RequestSetCustomMethod)                         \
    X("GannetCore.Networking.WebTransfer::get_redirectLimit", RequestGetRedirectLimit)                       \
    X("GannetCore.Networking.WebTransfer::set_redirectLimit", RequestSetRedirectLimit)                       \
    X("GannetCore.Networking.WebTransfer::get_chunkedTransfer", RequestGetChunked)                           \
    X("GannetCore.Networking.WebTransfer::set_chunkedTransfer", RequestSetChunked)                           \
    X("GannetCore.Networking.WebTransfer::get_useContinue", RequestGetUseContinue)                           \
    X("GannetCore.Networking.WebTransfer::set_useContinue", RequestSetUseContinue)                           \
    X("GannetCore.Networking.WebTransfer::GetRequestHeader", RequestGetRequestHeader)                        \
    X("GannetCore.Networking.WebTransfer::SetRequestHeader", RequestSetRequestHeader)                        \
    X("GannetCore.Networking.WebTransfer::GetResponseHeader", RequestGetResponseHeader)                      \
    X("GannetCore.Networking.WebTransfer::GetResponseHeaderNames", RequestGetResponseHeaderNames)            \
    X("GannetCore.Networking.WebTransfer::get_responseCode", RequestGetResponseCode)                         \
    X("GannetCore.Networking.WebTransfer::get_canBeConfigured", RequestCanBeConfigured)                      \
    X("GannetCore.Networking.WebTransfer::get_isDone", RequestIsDone)                                        \
    X("GannetCore.Networking.WebTransfer::get_isError", RequestIsError)                                      \
    X("GannetCore.Networking.WebTransfer::get_errorCode", RequestGetError)                                   \
    X("GannetCore.Networking.WebTransfer::get_error", RequestGetErrorText)                                   \
    X("GannetCore.Networking.WebTransfer::get_downloadProgress", RequestGetDownloadProgress)                 \
    X("GannetCore.Networking.WebTransfer::get_uploadProgress", RequestGetUploadProgress)                     \
    X("GannetCore.Networking.WebTransfer::get_downloadedBytes", RequestGetDownloadedBytes)                   \
    X("GannetCore.Networking.WebTransfer::get_uploadedBytes", RequestGetUploadedBytes)                       \
    X("GannetCore.Networking.WebTransfer::get_uploadSource", RequestGetUploadSource)                         \
    X("GannetCore.Networking.WebTransfer::set_uploadSource", RequestSetUploadSource)                         \
    X("GannetCore.Networking.WebTransfer::get_downloadReceiver", RequestGetDownloadReceiver)                 \
    X("GannetCore.Networking.WebTransfer::set_downloadReceiver", RequestSetDownloadReceiver)

#define WEB_TRANSFER_HANDLER_BINDINGS(X)                                                                     \
    X("GannetCore.Networking.UploadSource::CreateRaw", UploadCreateRaw)                                      \
    X("GannetCore.Networking.UploadSource::Release", UploadRelease)                                          \
    X("GannetCore.Networking.UploadSource::get_contentType", UploadGetContentType)                           \
    X("GannetCore.Networking.UploadSource::set_contentType", UploadSetContentType)                           \
    X("GannetCore.Networking.UploadSource::get_data", UploadGetData)                                         \
    X("GannetCore.Networking.UploadSource::get_progress", UploadGetProgress)                                 \
    X("GannetCore.Networking.DownloadReceiver::CreateBuffer", ReceiverCreateBuffer)                          \
    X("GannetCore.Networking.DownloadReceiver::CreateScript", ReceiverCreateScript)                          \
    X("GannetCore.Networking.TextureReceiver::CreateTexture", ReceiverCreateTexture)                         \
    X("GannetCore.Networking.TextureReceiver::GetTexture", ReceiverGetTexture)                               \
    X("GannetCore.Networking.PackageReceiver::CreatePackage", ReceiverCreatePackage)                         \
    X("GannetCore.Networking.PackageReceiver::CreateCachedPackage", ReceiverCreateCachedPackage)             \
    X("GannetCore.Networking.PackageReceiver::GetPackage", ReceiverGetPackage)                               \
    X("GannetCore.Networking.AudioClipReceiver::CreateAudioClip", ReceiverCreateAudioClip)                   \
    X("GannetCore.Networking.AudioClipReceiver::GetAudioClip", ReceiverGetAudioClip)                         \
    X("GannetCore.Networking.DownloadReceiver::Release", ReceiverRelease)                                    \
    X("GannetCore.Networking.DownloadReceiver::SetReceiveBuffer", ReceiverSetReceiveBuffer)                  \
    X("GannetCore.Networking.DownloadReceiver::get_isDone", ReceiverIsDone)                                  \
    X("GannetCore.Networking.DownloadReceiver::get_data", ReceiverGetData)                                   \
    X("GannetCore.Networking.DownloadReceiver::get_text", ReceiverGetText)

#define WEB_TRANSFER_BINDING_NAME(name, function) name,
#define WEB_TRANSFER_BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
const char* const kRequestNames[] = {WEB_TRANSFER_REQUEST_BINDINGS(WEB_TRANSFER_BINDING_NAME) nullptr};
const void* const kRequestFunctions[] = {
    WEB_TRANSFER_REQUEST_BINDINGS(WEB_TRANSFER_BINDING_FUNCTION) nullptr};
const char* const kHandlerNames[] = {WEB_TRANSFER_HANDLER_BINDINGS(WEB_TRANSFER_BINDING_NAME) nullptr};
const void* const kHandlerFunctions[] = {
    WEB_TRANSFER_HANDLER_BINDINGS(WEB_TRANSFER_BINDING_FUNCTION) nullptr};
static_assert(sizeof kRequestNames == sizeof kRequestFunctions, "parallel tables");
static_assert(sizeof kHandlerNames == sizeof kHandlerFunctions, "parallel tables");

} // namespace webtransferbindings_detail

void CreateTextureReceiverForScript(ScriptObject* managed, bool readable)
{
    webtransferbindings_detail::BindNewDownloadHandler(managed, NewWebHandler<TextureResponseReceiver>(readable));
}

void CreatePackageReceiverForScript(ScriptObject* managed, const String& url, const Hash128* hash, uint32_t crc)
{
    webtransferbindings_detail::BindNewDownloadHandler(
        managed, hash ? NewWebHandler<PackageResponseReceiver>(url, *hash, crc)
                      : NewWebHandler<PackageResponseReceiver>(url, crc));
}

void CreateAudioClipReceiverForScript(ScriptObject* managed, const String& url, int32_t audioType)
{
    webtransferbindings_detail::BindNewDownloadHandler(
        managed, NewWebHandler<AudioClipResponseReceiver>(std::string_view(url.c_str(), url.size()), audioType));
}

ScriptObject* GetReceiverTextureForScript(ScriptObject* managed)
{
    auto* handler = dynamic_cast<TextureResponseReceiver*>(
        GetNativeReceiver<ResponseReceiver>(managed));
    if (!handler)
        RaiseInvalidOperation("%s", "Only a texture download handler has a texture.");
    Texture2D* texture = nullptr;
    if (!handler->TryGetTexture(texture))
        RaiseInvalidOperation("%s", "The texture is not downloaded yet.");
    return ScriptObjectResult(texture);
}

ScriptObject* GetReceiverPackageForScript(ScriptObject* managed)
{
    auto* handler = dynamic_cast<PackageResponseReceiver*>(
        GetNativeReceiver<ResponseReceiver>(managed));
    if (!handler)
        RaiseInvalidOperation("%s", "Only a package download handler has a package.");
    return ScriptObjectResult(handler->GetPackage());
}

ScriptObject* GetReceiverAudioClipForScript(ScriptObject* managed)
{
    auto* handler = dynamic_cast<AudioClipResponseReceiver*>(
        GetNativeReceiver<ResponseReceiver>(managed));
    if (!handler)
        RaiseInvalidOperation("%s", "Only an audio clip download handler has a clip.");
    return ScriptObjectResult(handler->GetAudioClip());
}

const ScriptBindingTable kWebTransferRequestBindings = {webtransferbindings_detail::kRequestNames,
                                                        webtransferbindings_detail::kRequestFunctions};
const ScriptBindingTable kWebTransferHandlerBindings = {webtransferbindings_detail::kHandlerNames,
                                                        webtransferbindings_detail::kHandlerFunctions};

void InstallWebTransferScriptBindings()
{
    SetWebTransferBindingTable(1, webtransferbindings_detail::kRequestNames,
                               webtransferbindings_detail::kRequestFunctions);
    SetWebTransferBindingTable(2, webtransferbindings_detail::kHandlerNames,
                               webtransferbindings_detail::kHandlerFunctions);
    webtransferbindings_detail::InstallReceiverCalls();
    static bool reloadCallbacks = false;
    if (!reloadCallbacks)
    {
        RegisterScriptReloadCallbacks(&webtransferbindings_detail::KeepManagedMethodsLazy,
                                      &webtransferbindings_detail::ForgetManagedMethods);
        reloadCallbacks = true;
    }
    SetWebRedirectResolver(&webtransferbindings_detail::ResolveRedirect);
    InstallWebRequestAsyncOperations();
}
