/*
 * Holds the common part of web requests: creation through an installable factory, completion
 * waiters, locked text fields, and the bookkeeping of HTTP downloads. A waiter keeps its request
 * referenced until RunCompletionCallbacks finds it done or DropCompletionCallbacks discards it. A
 * download joins the shared active list once and leaves it in its destructor, after its thread has
 * ended. The two transfer callbacks at the end supply upload bytes, publish progress through
 * atomics, and report an abort by their return value.
 */
#include "network/WebRequest.h"

#include "core/log/LogMessage.h"
#include "core/memory/DynamicArray.h"
#include "core/memory/NewTagged.h"
#include "network/WebTransferState.h"
#include "platform/windows/SystemServices.h"

#include <algorithm>
#include <cstring>

#include <atomic>

namespace
{

// Null selects the fallback request in CreateWebRequest.
std::atomic<WebRequestFactory> g_Factory{nullptr};

// What a request gives when no transport is installed.
class UnavailableWebRequest final : public WebRequestOperation
{
public:
    // The request is done from the start and carries an error text, so a caller without a
    // transport still gets an object to query, and a waiter on it is served by the next
    // RunCompletionCallbacks.
    UnavailableWebRequest(const Hash128& hash, uint32_t crc) : WebRequestOperation(0, hash, crc)
    {
        SetErrorText("No network transport is available");
    }
    bool IsDone() override { return true; }
};

// A waiter on a request's end, with the reference that keeps the request.
struct CompletionWaiter
{
    WebRequestOperation* request;
    WebRequestOperation::CompletionCallback callback;
    SceneObject* owner;
    void* userData;
    // Called both after the callback and when the waiter is dropped, so the user data is released
    // either way; may be null.
    void (*cleanup)(void* userData);
};

DynamicArray<CompletionWaiter>& CompletionWaiters()
{
    static DynamicArray<CompletionWaiter> waiters(kWebRequestCategory);
    return waiters;
}

} // namespace

void WebRequestOperation::SetCompletionCallback(CompletionCallback callback, SceneObject* owner,
                                                void* userData, void (*cleanup)(void* userData))
{
    // This reference belongs to the list entry and is given back by ReleaseRequest when the waiter
    // is run or dropped.
    Retain();
    CompletionWaiters().PushBack(CompletionWaiter{this, callback, owner, userData, cleanup});
}

void WebRequestOperation::RunCompletionCallbacks()
{
    DynamicArray<CompletionWaiter>& waiters = CompletionWaiters();
    if (waiters.empty())
        return;
    // The ended ones leave the list before any callback runs: a callback may
    // wait on another request, which appends to it.
    DynamicArray<CompletionWaiter> ended(MemoryCategory::Temporary);
    // Compacts the list in place: kept never passes i, so no unread entry is overwritten. With A,
    // B, C and only B done, A and C stay in order and kept ends at 2.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < waiters.size(); ++i)
    {
        if (waiters[i].request->IsDone())
            ended.PushBack(waiters[i]);
        else
            waiters[kept++] = waiters[i];
    }
    // An empty list keeps no block past the memory manager's life.
    if (kept == 0)
        waiters.Free();
    else
        waiters.ResizeUninitialized(kept);
    for (const CompletionWaiter& waiter : ended)
    {
        if (waiter.callback)
            waiter.callback(waiter.owner, waiter.userData);
        if (waiter.cleanup)
            waiter.cleanup(waiter.userData);
        // Released last, since this may be the final reference and the callback or cleanup may
        // still use the request.
        ReleaseRequest(waiter.request);
    }
    ended.Free();
}

// Discards the waiters without calling their callbacks, but still runs each cleanup and returns
// each reference. The list is copied and emptied first, so a cleanup that adds a waiter does not
// disturb the walk.
void WebRequestOperation::DropCompletionCallbacks()
{
    DynamicArray<CompletionWaiter>& waiters = CompletionWaiters();
    DynamicArray<CompletionWaiter> dropped(MemoryCategory::Temporary);
    for (const CompletionWaiter& waiter : waiters)
        dropped.PushBack(waiter);
    waiters.Free();
    for (const CompletionWaiter& waiter : dropped)
    {
        if (waiter.cleanup)
            waiter.cleanup(waiter.userData);
        ReleaseRequest(waiter.request);
    }
    dropped.Free();
}

uint32_t WebRequestOperation::GetPendingCompletionCount()
{
    // Counts waiters, not requests: two callbacks set on one request count as two.
    return CompletionWaiters().size();
}

WebRequestOperation::WebRequestOperation(int32_t mode, const Hash128& hash, uint32_t crc)
    : m_Mode(mode), m_Hash(hash), m_Crc(crc)
{
}

WebRequestOperation::~WebRequestOperation() = default;

const char* WebRequestOperation::GetError()
{
    return nullptr;
}

const WebResponse* WebRequestOperation::GetResponse()
{
    // Reached when a request type does not override this getter; the caller gets a log record and
    // null.
    LogMessage("This web request has no response record", 0, "", kLineUnsupportedResponse, 1);
    return nullptr;
}

float WebRequestOperation::GetProgress()
{
    LogMessage("This web request reports no progress", 0, "", kLineUnsupportedProgress, 1);
    return 0.0f;
}

float WebRequestOperation::GetSecondaryProgress()
{
    LogMessage("This web request reports no secondary progress", 0, "", kLineUnsupportedSecondaryProgress, 1);
    return 0.0f;
}

SceneObject* WebRequestOperation::GetResultObject()
{
    LogMessage("This web request has no result object", 0, "", kLineUnsupportedResult, 1);
    return nullptr;
}

void WebRequestOperation::SetErrorText(const char* text)
{
    ScopedLock lock(m_Lock);
    // Null is stored as empty text.
    m_ErrorText = text ? text : "";
}

String WebRequestOperation::GetErrorText()
{
    ScopedLock lock(m_Lock);
    // The copy is made while the lock is held, so a concurrent SetErrorText cannot change the text
    // midway.
    return m_ErrorText;
}

void WebRequestOperation::SetUrl(const char* url)
{
    ScopedLock lock(m_Lock);
    m_Url = url ? url : "";
}

String WebRequestOperation::GetUrl()
{
    ScopedLock lock(m_Lock);
    return m_Url;
}

void WebRequestOperation::DeleteSelf()
{
    // Destroyed and freed by hand, so a request has to be allocated under kWebRequestCategory, as
    // the fallback request is.
    this->~WebRequestOperation();
    FreeTagged(this, kWebRequestCategory);
}

void WebRequestOperation::ReleaseRequest(WebRequestOperation* request)
{
    if (request)
        static_cast<RefCounted*>(request)->Release(kWebRequestCategory);
}

WebRequestOperation* CreateWebRequest(const char* url, const void* body, uint32_t bodySize,
                                      const WebHeaderMap& headers, int32_t flag, const Hash128& hash,
                                      uint32_t crc)
{
    // Loaded once, so the null test and the call see the same pointer even if the factory is
    // replaced meanwhile.
    WebRequestFactory factory = g_Factory.load(std::memory_order_acquire);
    WebRequestOperation* request = factory ? factory(url, body, bodySize, headers, flag, hash, crc)
                                           : NewTagged<UnavailableWebRequest>(kWebRequestCategory, hash, crc);
    // A factory may return null, which is passed on to the caller.
    if (request)
        request->SetUrl(url);
    return request;
}

void SetWebRequestFactory(WebRequestFactory factory)
{
    g_Factory.store(factory, std::memory_order_release);
}

HttpDownloadOperation::~HttpDownloadOperation()
{
    // The thread's body may still use the request.
    m_Thread.WaitForExit(true);
    // A request that never joined has neither a list entry nor a library reference to give back.
    if (!m_Joined)
        return;
    WebTransferState& state = GetWebTransferState();
    {
        ScopedLock lock(state.activeRequestLock);
        for (uint32_t i = 0; i < state.activeRequests.size(); ++i)
            if (state.activeRequests[i] == this)
            {
                state.activeRequests.Erase(state.activeRequests.begin() + i,
                                           state.activeRequests.begin() + i + 1);
                // The m_Joined flag lets a request into the list only once, so the first match is
                // the only one.
                break;
            }
    }
    ReleaseHttpLibraryReference();
}

// Safe to repeat: later calls return true without adding a second entry or library reference. On
// false nothing was taken, and the destructor has nothing to undo.
bool HttpDownloadOperation::JoinActiveRequests()
{
    if (m_Joined)
        return true;
    WebTransferState& state = GetWebTransferState();
    if (!state.initialised)
    {
        LogMessage("A web request was made while the web-request module is not running; it is not sent.", 0,
                   __FILE__, kWebRequestWithoutModuleLine, 1);
        return false;
    }
    // The first request to join while no domain is recorded sets it.
    if (!state.scriptDomain)
        state.scriptDomain = CurrentWebTransferScriptDomain();
    AddHttpLibraryReference();
    {
        ScopedLock lock(state.activeRequestLock);
        state.activeRequests.PushBack(this);
    }
    m_Joined = true;
    return true;
}

// Divides the bytes left by the average rate since the start. With 25 of 100 done after 5 seconds
// the rate is 5 per second, so 75 left gives 15 seconds.
double HttpDownloadOperation::EstimateRemainingTime(int32_t done, int32_t total, double startTime)
{
    // Without any bytes there is no rate, so the last stored estimate stands.
    if (done <= 0)
        return m_RemainingTime.load(std::memory_order_relaxed);
    // The floor keeps a first chunk that arrives almost at once from being divided by a near-zero
    // time.
    const double elapsed = std::max(GetTimeSinceStartup() - startTime, kMinimumElapsedSeconds);
    // More bytes than the total count as nothing left, not as negative time.
    const double left = std::max(double(total) - double(done), 0.0);
    return left / (double(done) / elapsed);
}

void HttpDownloadOperation::SetPriority(int32_t priority)
{
    WebRequestOperation::SetPriority(priority);
    if (m_WorkItem)
        m_WorkItem->SetPriority(priority);
    m_Thread.ChangePriority(priority);
}

void HttpDownloadOperation::WaitUntilFinished()
{
    m_Thread.WaitForExit(true);
    if (m_WorkItem)
        m_WorkItem->FinishNow();
}

const uint8_t* HttpDownloadOperation::GetData()
{
    // Has to come before the member is read, as in GetDataLength, so that pointer and length both
    // describe the completed transfer.
    CompleteTransfer();
    return m_Download;
}

int32_t HttpDownloadOperation::GetDataLength()
{
    CompleteTransfer();
    return m_Received;
}

double HttpDownloadOperation::GetRemainingTime()
{
    // A finished request answers 0 whatever estimate was stored last.
    if (IsDone())
        return 0.0;
    return m_RemainingTime.load(std::memory_order_relaxed);
}

namespace
{
// Adding one half and truncating, as the transfer's byte counts are rounded;
// held inside the unsigned range, where the conversion is defined.
int32_t RoundedCount(double value)
{
    // 1000.4 gives 1000 and 1000.5 gives 1001; a negative value gives 0.
    return int32_t(uint32_t(std::clamp(value + 0.5, 0.0, 4294967295.0)));
}
} // namespace

size_t WebRequestReadCallback(void* buffer, size_t size, size_t count, void* request)
{
    HttpDownloadOperation& self = *static_cast<HttpDownloadOperation*>(request);
    // An abort answers the largest size_t, distinct from the 0 that marks the end of the upload.
    if (self.m_Abort.load(std::memory_order_acquire))
        return size_t(-1);
    // The comparison comes first because a negative difference would turn into a huge size_t. With
    // 1000 bytes to upload, 900 sent and room for 256, 100 are copied and the next call returns 0.
    const size_t left = self.m_UploadSize > self.m_Uploaded ? size_t(self.m_UploadSize - self.m_Uploaded) : 0;
    const size_t k = std::min(left, size * count);
    if (k == 0)
        return 0;
    std::memcpy(buffer, self.m_Upload + self.m_Uploaded, k);
    self.m_Uploaded += int32_t(k);
    return k;
}

int WebRequestProgressCallback(void* request, double downloadTotal, double downloaded, double uploadTotal,
                               double uploaded)
{
    HttpDownloadOperation& self = *static_cast<HttpDownloadOperation*>(request);
    if (self.m_Abort.load(std::memory_order_acquire))
        return -1;
    // A total of 0 gives no ratio, so the download values stay as they were until a positive total
    // is reported.
    if (downloadTotal > 0.0)
    {
        self.m_DownloadProgress.store(float(downloaded / downloadTotal), std::memory_order_relaxed);
        // Limited to the largest int32_t before converting, since converting a larger double is
        // undefined.
        self.m_ExpectedSize.store(int32_t(std::min(downloadTotal, 2147483647.0)), std::memory_order_relaxed);
        const double estimate = self.EstimateRemainingTime(RoundedCount(downloaded),
                                                           RoundedCount(downloadTotal), self.m_StartTime);
        self.m_RemainingTime.store(estimate, std::memory_order_relaxed);
        // Once a download total is known the upload is shown as finished, even if its last
        // reported fraction was lower.
        self.m_UploadProgress.store(1.0f, std::memory_order_relaxed);
    }
    else if (uploadTotal > 0.0)
    {
        self.m_UploadProgress.store(float(uploaded / uploadTotal), std::memory_order_relaxed);
    }
    return 0;
}
