#pragma once

#include "app/JobQueue.h"
#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "network/HeaderMap.h"
#include "network/WebRequestTransfer.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

class RequestBodySource;
class ResponseReceiver;

// Where a request is.
enum WebRequestState : int32_t
{
    kWebRequestCreated = 1,
    kWebRequestInProgress = 2,
    kWebRequestDone = 3,
    kWebRequestFailed = 4,
};

// Web request errors produced by the request itself (the transfer's own are
// in network/WebRequestTransfer.h, the headers' in network/HeaderMap.h).
constexpr int32_t kWebSuccess = 0;
constexpr int32_t kWebSuccessWithoutTransfer = 1;
constexpr int32_t kWebErrorUnknown = 2;
constexpr int32_t kWebErrorOutOfMemory = 13;
constexpr int32_t kWebErrorTooManyRedirects = 18;
constexpr int32_t kWebErrorNoData = 19;
constexpr int32_t kWebErrorRedirectLimitInvalid = 29;
constexpr int32_t kWebErrorNoLocation = 30;
constexpr int32_t kWebErrorNotModifiable = 31;
constexpr int32_t kWebErrorAlreadySent = 35;

// The message of an error, null for 0, 1 and unknown codes.
const char* GetWebRequestErrorText(int32_t code);

constexpr int32_t kDefaultRedirectLimit = 32;
constexpr int32_t kMaximumRedirectLimit = 128;
constexpr int32_t kUnlimitedRedirects = -1;
// Log records of the request.
constexpr int kWebRequestCreateWithoutModuleLine = 105;
constexpr uint32_t kWebRequestCreateWithoutModuleMode = 17;
constexpr int kWebRequestRedirectToGetLine = 330;
constexpr uint32_t kWebRequestRedirectToGetMode = 512;
// The redirects that make the next attempt a GET.
bool IsGetRedirectStatus(long status);

// How many redirects a request follows.
struct RedirectPolicy
{
    int32_t limit = kDefaultRedirectLimit;
    int32_t count = 0;

    // 29 above the maximum or below the redirects already followed.
    int32_t SetLimit(int32_t newLimit);
    // 18 once a counted redirect passes the limit, else 0.
    int32_t CountRedirect(long status);
};

// One attempt's answer.
struct WebRequestResponse : WebTransferResponse
{
    int32_t status = 0;

    bool IsRedirect() const { return IsRedirectStatus(status); }
    bool IsFinal() const { return !IsRedirect() && status != 100 && status != 101; }
};

// Computes the URL a redirect leads to from the current URL and the Location
// value; false when it cannot (the next attempt then has an empty URL). It
// runs on the main job queue while the transfer's worker waits.
using WebRedirectResolver = bool (*)(std::string_view base, std::string_view location, String& result);
// Null puts back the plain resolution (absolute, host-relative and
// path-relative locations).
void SetWebRedirectResolver(WebRedirectResolver resolver);
bool ResolveRedirectLocation(std::string_view base, std::string_view location, String& result);

// The native side of a script's web request: configured while Created, sent
// once, its transfer runs as a job on the web-transfer module's queue and ends
// it Done or Failed. Counted references: the script's, the job's and the
// pending operation's; the last one destroys it.
class WebRequest
{
public:
    // Null, with a log record, while the web-transfer module is not running.
    static WebRequest* Create();

    void AddReference() { m_References.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    // The script lets go: a running transfer is aborted first.
    void Dispose()
    {
        Abort();
        Release();
    }
    // Any thread: the transfer stops at its next check; a handler that
    // waits for room in its buffer stops waiting.
    void Abort();
    bool IsAbortRequested() const { return m_Transfer.IsAborted() != 0; }

    // Setters: 31 once the request was sent or has left Created, else 0 (or
    // the code named).
    int32_t SetUrl(std::string_view url);
    int32_t SetMethod(int32_t method);
    int32_t SetCustomMethod(std::string_view method);
    // 29 as RedirectPolicy::SetLimit says.
    int32_t SetRedirectLimit(int32_t limit);
    int32_t SetChunkedTransfer(bool chunked);
    int32_t SetUseContinue(bool useContinue);
    // The header checks' codes (32, 33, 34).
    int32_t SetRequestHeader(std::string_view name, std::string_view value);
    int32_t SetUploadHandler(RequestBodySource* handler);
    int32_t SetDownloadHandler(ResponseReceiver* handler);

    // Schedules the transfer job; 35 when the request was sent already, 3 when
    // the module's queue is gone. On success the pending operation (one
    // reference for the caller; null without the start-up's calls) is handed out.
    int32_t Send(void** operation);
    bool WasSent() const { return m_Sent.load(std::memory_order_acquire) != 0; }

    const String& GetUrl() const { return m_Url; }
    int32_t GetMethod() const { return m_Method; }
    const String& GetCustomMethod() const { return m_CustomMethod; }
    int32_t GetRedirectLimit() const { return m_Redirects.limit; }
    int32_t GetRedirectCount() const { return m_Redirects.count; }
    bool GetChunkedTransfer() const { return m_Chunked; }
    bool GetUseContinue() const { return m_UseContinue; }
    int32_t GetTimeout() const { return m_TimeoutMs; }
    std::optional<std::string_view> GetRequestHeader(std::string_view name) const
    {
        return m_Headers.Find(name);
    }
    const HeaderMap& GetRequestHeaders() const { return m_Headers; }
    RequestBodySource* GetUploadHandler() const { return m_Upload; }
    ResponseReceiver* GetDownloadHandler() const { return m_Download; }
    WebRequestTransfer& GetTransfer() { return m_Transfer; }

    int32_t GetState() const { return m_State.load(std::memory_order_acquire); }
    bool IsModifiable() const { return GetState() == kWebRequestCreated && !WasSent(); }
    bool IsDone() const { return GetState() >= kWebRequestDone; }
    bool IsError() const { return GetState() == kWebRequestFailed; }
    int32_t GetResult() const { return m_Result.load(std::memory_order_acquire); }
    // The result when Failed, else 0.
    int32_t GetError() const { return IsError() ? GetResult() : 0; }
    // Null unless Failed.
    const char* GetErrorText() const { return IsError() ? GetWebRequestErrorText(GetResult()) : nullptr; }
    // -1 until Done or Failed, 0 without an attempt, else the last status.
    int64_t GetResponseCode() const;
    // The last response (null without one); only while Done or Failed is it settled.
    const WebRequestResponse* GetLastResponse() const;
    uint32_t GetResponseCount() const { return m_Responses.size(); }

    float GetDownloadProgress() const;
    float GetUploadProgress() const;
    uint32_t GetDownloadedBytes() const;
    uint32_t GetUploadedBytes() const;
    int32_t GetReferenceCount() const { return m_References.load(std::memory_order_acquire); }

    // The job body on a web-transfer worker: the transfer, then the job's
    // reference goes.
    static void ReleaseFromJob(void* request);
    // Preparation, attempts with their redirects, and the finish.
    void RunTransfer();

private:
    WebRequest();
    ~WebRequest();
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    int32_t Prepare();
    int32_t PerformAttempt();
    int32_t ProcessResponse();
    void Finish();
    void StoreResult(int32_t result) { m_Result.store(result, std::memory_order_release); }
    void SetState(int32_t state) { m_State.store(state, std::memory_order_release); }

    std::atomic<int32_t> m_References{1};
    WebRequestTransfer m_Transfer;
    RedirectPolicy m_Redirects;
    HeaderMap m_Headers;
    DynamicArray<WebRequestResponse*> m_Responses;
    ResponseReceiver* m_Download = nullptr;
    RequestBodySource* m_Upload = nullptr;
    String m_Url;
    int32_t m_Method = kWebMethodGet;
    String m_CustomMethod;
    std::atomic<int32_t> m_Result{0};
    std::atomic<int32_t> m_State{kWebRequestCreated};
    void* m_Pending = nullptr;
    int32_t m_TimeoutMs = 0;
    bool m_Chunked = true;
    bool m_UseContinue = true;
    // Set by Send: the worker reads the fields from then on, so nothing may
    // change them and the request is never scheduled twice.
    std::atomic<uint8_t> m_Sent{0};
    // The status of the attempt before the current one (0 for the first).
    int32_t m_RedirectingStatus = 0;
    JobGroup m_JobFence;
};

// What a script waits on after sending lives on the loading floor; the
// start-up fills these. create gives an operation with one reference for the
// caller and one for the completion; complete runs its completion callbacks
// once and drops the completion's reference; release drops the caller's.
struct WebRequestPendingCalls
{
    void* (*create)(WebRequest* request) = nullptr;
    void (*complete)(void* operation) = nullptr;
    void (*release)(void* operation) = nullptr;
};
void SetWebRequestPendingCalls(const WebRequestPendingCalls& calls);
const WebRequestPendingCalls& GetWebRequestPendingCalls();

// The requests alive now.
uint32_t GetWebRequestCount();
// The module's tear-down: every request that was sent and has not ended gets
// its abort flag; requests never sent are left alone.
void AbortSentWebRequests();
