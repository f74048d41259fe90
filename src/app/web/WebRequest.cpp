/*
 * Carries a web request from creation through its redirects to a final result. Its setters refuse
 * changes once the request is no longer modifiable; Send then takes a reference that keeps the
 * request alive and queues a job. In that job RunTransfer prepares the handlers, repeats an
 * attempt and the processing of its answer while that answer is a redirect, and ends in Finish,
 * which settles the handler's result, the state and the pending operation. Live requests sit in a
 * locked registry, so they can be counted or aborted together.
 */
#include "app/web/WebRequest.h"

#include "app/GlobalJobQueue.h"
#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"
#include "core/sync/CriticalSection.h"
#include "core/threads/Thread.h"
#include "network/WebHandlers.h"
#include "network/WebTransferState.h"

#include <algorithm>
#include <new>

namespace webrequest_detail
{

// The live requests: they die on workers and on the main thread alike.
struct Registry
{
    // Guards the list below. The destructor takes it before it lets the handlers go, so a request
    // found in the list under this lock still has them.
    CriticalSection lock;
    DynamicArray<WebRequest*> requests{kWebTransferCategory};
};

Registry& GetRegistry()
{
    static Registry registry;
    return registry;
}

// Null selects PlainRedirectResolver.
WebRedirectResolver s_Resolver = nullptr;
// Each member may be null and is tested on its own before it is called.
WebRequestPendingCalls s_PendingCalls;

// The pause of the finish while the download handler still hands bytes on.
constexpr double kBusyHandlerPollSeconds = 0.001;
// Given to LogMessage in place of __LINE__, so the reported position does not move with the code.
constexpr int kRedirectSchemeRefusedLine = 331;
constexpr uint32_t kWebWarningMode = 512;

// Indexed directly by result code, so the order is fixed: an entry inserted in the middle would
// shift every later text to the wrong code. Codes 0 and 1 have no text.
const char* const kErrorTexts[] = {
    nullptr,
    nullptr,
    "Unknown Error",
    "Cannot initialise the transfer library",
    "Request cannot be completed",
    "Malformed URL",
    "Cannot resolve proxy",
    "Cannot resolve destination host",
    "Cannot connect to destination host",
    "Access denied",
    "HTTP error returned",
    "Failed writing received data to disk",
    "Failed reading data",
    "Out of memory",
    "Request timeout",
    "HTTP POST error",
    "Unable to complete the secure connection",
    "Request aborted",
    "Redirect limit exceeded",
    "Received no data in response",
    "Secure transport not supported or its engine failed",
    "Failed sending data to the peer",
    "Failed receiving data from the peer",
    "Local certificate problem",
    "Requested cipher not available",
    "Server certificate could not be verified",
    "Unrecognised or bad content encoding",
    "Login failed",
    "Secure shutdown failed",
    "Redirect limit is invalid",
    "Encountered invalid redirect (missing Location header?)",
    "Cannot modify request at this time",
    "Header name contains invalid characters",
    "Header value contains invalid characters",
    "Cannot override system-specified headers",
    "Request has already been sent; cannot send it again",
    "Unknown HTTP method",
    "Request is not complete",
};

std::string_view SchemeOf(std::string_view url)
{
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos)
        return {};
    for (size_t i = 0; i < colon; ++i)
    {
        const char c = url[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))))
            return {};
    }
    return url.substr(0, colon);
}

bool IsSchemeAllowedAfterRedirect(std::string_view scheme)
{
    // Compares without regard to ASCII case by lowering only the scheme's side, so the names
    // passed in must be lower case. An empty scheme matches none of them.
    auto same = [&](std::string_view name)
    {
        if (scheme.size() != name.size())
            return false;
        for (size_t i = 0; i < name.size(); ++i)
        {
            char c = scheme[i];
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
            if (c != name[i])
                return false;
        }
        return true;
    };
    return same("http") || same("https") || same("ftp") || same("ftps");
}

// The plain resolution: an absolute location as it is, "//host/..." with the
// base's scheme, "/path" on the base's origin, anything else beside the base's
// last path segment.
bool PlainRedirectResolver(std::string_view base, std::string_view location, String& result)
{
    if (!SchemeOf(location).empty())
    {
        result.assign(location);
        return true;
    }
    // A relative location needs an origin to build on, so a base such as "mailto:x", which has no
    // "://" after its scheme, fails here.
    const std::string_view scheme = SchemeOf(base);
    if (scheme.empty() || base.substr(scheme.size(), 3) != "://")
        return false;
    // Must be tested before the single slash below, which would otherwise take "//host/x" for a
    // path on the base's own host.
    if (location.substr(0, 2) == "//")
    {
        result.assign(scheme);
        result.append(":", 1);
        result.append(location.data(), location.size());
        return true;
    }
    const size_t hostStart = scheme.size() + 3;
    size_t pathStart = base.find_first_of("/?#", hostStart);
    if (pathStart == std::string_view::npos)
        pathStart = base.size();
    if (!location.empty() && location[0] == '/')
    {
        result.assign(base.substr(0, pathStart));
        result.append(location.data(), location.size());
        return true;
    }
    size_t pathEnd = base.find_first_of("?#", pathStart);
    if (pathEnd == std::string_view::npos)
        pathEnd = base.size();
    const std::string_view path = base.substr(pathStart, pathEnd - pathStart);
    const size_t lastSlash = path.rfind('/');
    result.assign(base.substr(0, pathStart));
    if (lastSlash == std::string_view::npos)
        result.append("/", 1);
    else
        result.append(path.data(), lastSlash + 1);
    result.append(location.data(), location.size());
    return true;
}

// The two views borrow from the request's URL and the response's headers, so neither may change
// until the job has run. The job writes to its own string for the same reason.
struct ResolveJob
{
    std::string_view base;
    std::string_view location;
    String result;
    bool resolved = false;
};

void RunResolveJob(void* data)
{
    auto* job = static_cast<ResolveJob*>(data);
    job->resolved = ResolveRedirectLocation(job->base, job->location, job->result);
}

void CompletePendingOperationJob(void* operation)
{
    // Looked up when the job runs, not when it is scheduled, so calls replaced in between take
    // effect.
    if (s_PendingCalls.complete)
        s_PendingCalls.complete(operation);
}

} // namespace webrequest_detail

// Null for a code outside the table as well as for the two codes without a text, so callers must
// be ready for null.
const char* GetWebRequestErrorText(int32_t code)
{
    if (code < 0 ||
        code >= int32_t(sizeof(webrequest_detail::kErrorTexts) / sizeof(webrequest_detail::kErrorTexts[0])))
        return nullptr;
    return webrequest_detail::kErrorTexts[code];
}

bool IsGetRedirectStatus(long status)
{
    return status >= 301 && status <= 303;
}

int32_t RedirectPolicy::SetLimit(int32_t newLimit)
{
    if (newLimit > kMaximumRedirectLimit)
        return kWebErrorRedirectLimitInvalid;
    // A limit below the redirects already counted is refused: after three, a limit of 2 fails this
    // test and 3 passes it.
    if (newLimit != kUnlimitedRedirects && newLimit < count)
        return kWebErrorRedirectLimitInvalid;
    limit = newLimit;
    return 0;
}

int32_t RedirectPolicy::CountRedirect(long status)
{
    if (!IsRedirectStatus(status))
        return 0;
    // Counts first and compares afterwards, so a limit of 2 lets two redirects through and fails
    // the third, and a limit of 0 fails the first. Without a limit the count still grows, which
    // SetLimit relies on.
    ++count;
    if (limit != kUnlimitedRedirects && count > limit)
        return kWebErrorTooManyRedirects;
    return 0;
}

void SetWebRedirectResolver(WebRedirectResolver resolver)
{
    webrequest_detail::s_Resolver = resolver;
}

bool ResolveRedirectLocation(std::string_view base, std::string_view location, String& result)
{
    return (webrequest_detail::s_Resolver
                ? webrequest_detail::s_Resolver
                : &webrequest_detail::PlainRedirectResolver)(base, location, result);
}

void SetWebRequestPendingCalls(const WebRequestPendingCalls& calls)
{
    webrequest_detail::s_PendingCalls = calls;
}

const WebRequestPendingCalls& GetWebRequestPendingCalls()
{
    return webrequest_detail::s_PendingCalls;
}

uint32_t GetWebRequestCount()
{
    webrequest_detail::Registry& registry = webrequest_detail::GetRegistry();
    ScopedLock lock(registry.lock);
    return registry.requests.size();
}

void AbortSentWebRequests()
{
    webrequest_detail::Registry& registry = webrequest_detail::GetRegistry();
    // Held over the whole walk: a request whose last reference goes meanwhile waits in its
    // destructor for this lock, so the pointers in the list stay valid.
    ScopedLock lock(registry.lock);
    for (WebRequest* request : registry.requests)
        if (request->WasSent() && !request->IsDone())
            request->Abort();
}

// --- the request --------------------------------------------------------------

WebRequest* WebRequest::Create()
{
    WebTransferState& state = GetWebTransferState();
    if (!state.initialised)
    {
        LogMessage("Web requests cannot be made: the web request module is not running.", 0, __FILE__,
                   kWebRequestCreateWithoutModuleLine, kWebRequestCreateWithoutModuleMode);
        return nullptr;
    }
    // Only the first request to find the domain unset fills it in; later ones keep what is there.
    if (!state.scriptDomain)
        state.scriptDomain = CurrentWebTransferScriptDomain();
    void* block = AllocateTaggedWithFlags(sizeof(WebRequest), alignof(WebRequest), kWebTransferCategory,
                                          kAllocateNullOnFailure, __FILE__, __LINE__);
    if (!block)
        return nullptr;
    // Built in place in a tagged block, which is why Release runs the destructor by hand and frees
    // the block with the same category instead of using delete.
    return new (block) WebRequest();
}

WebRequest::WebRequest() : m_Responses(kWebTransferCategory)
{
    AddHttpLibraryReference();
    webrequest_detail::Registry& registry = webrequest_detail::GetRegistry();
    ScopedLock lock(registry.lock);
    registry.requests.PushBack(this);
}

// Leaves the registry first, in a scope of its own, so that AbortSentWebRequests can no longer
// reach the request and the lock is not held while the handlers are released.
WebRequest::~WebRequest()
{
    {
        webrequest_detail::Registry& registry = webrequest_detail::GetRegistry();
        ScopedLock lock(registry.lock);
        auto& list = registry.requests;
        // Walks backwards, so erasing an entry does not move those still to be visited.
        for (uint32_t i = list.size(); i-- > 0;)
            if (list[i] == this)
                list.Erase(list.begin() + i, list.begin() + i + 1);
    }
    if (m_Download)
        m_Download->Release();
    if (m_Upload)
        m_Upload->Release();
    for (WebRequestResponse* response : m_Responses)
        DeleteTagged(response, kWebTransferCategory);
    ReleaseHttpLibraryReference();
}

void WebRequest::Release()
{
    // Only the caller that drops the last reference goes on; acquire-release ordering lets it see
    // the writes other threads made before they dropped theirs.
    if (m_References.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    Abort();
    this->~WebRequest();
    FreeTagged(this, kWebTransferCategory);
}

void WebRequest::Abort()
{
    m_Transfer.Abort();
    if (ResponseReceiver* download = m_Download)
        download->OnAbort();
}

int32_t WebRequest::SetUrl(std::string_view url)
{
    if (!IsModifiable())
        return kWebErrorNotModifiable;
    m_Url.assign(url);
    return 0;
}

int32_t WebRequest::SetMethod(int32_t method)
{
    if (!IsModifiable())
        return kWebErrorNotModifiable;
    m_Method = method;
    // Clears a name left by SetCustomMethod, which in turn sets the method to kWebMethodCustom, so
    // the last of the two setters called decides.
    m_CustomMethod.clear();
    return 0;
}

int32_t WebRequest::SetCustomMethod(std::string_view method)
{
    if (!IsModifiable())
        return kWebErrorNotModifiable;
    m_CustomMethod.assign(method);
    m_Method = kWebMethodCustom;
    return 0;
}

int32_t WebRequest::SetRedirectLimit(int32_t limit)
{
    if (!IsModifiable())
        return kWebErrorNotModifiable;
    return m_Redirects.SetLimit(limit);
}

int32_t WebRequest::SetChunkedTransfer(bool chunked)
{
    if (!IsModifiable())
        return kWebErrorNotModifiable;
    m_Chunked = chunked;
    return 0;
}

int32_t WebRequest::SetUseContinue(bool useContinue)
{
    if (!IsModifiable())
        return kWebErrorNotModifiable;
    m_UseContinue = useContinue;
    return 0;
}

int32_t WebRequest::SetRequestHeader(std::string_view name, std::string_view value)
{
    if (!IsModifiable())
        return kWebErrorNotModifiable;
    return SetValidatedHeader(m_Headers, name, value, true);
}

int32_t WebRequest::SetUploadHandler(RequestBodySource* handler)
{
    if (!IsModifiable())
        return kWebErrorNotModifiable;
    // The new reference is taken before the old one is dropped; setting the same handler again
    // could otherwise destroy it in between. Null just removes the current handler.
    if (handler)
        handler->AddReference();
    if (m_Upload)
        m_Upload->Release();
    m_Upload = handler;
    return 0;
}

int32_t WebRequest::SetDownloadHandler(ResponseReceiver* handler)
{
    if (!IsModifiable())
        return kWebErrorNotModifiable;
    if (handler)
        handler->AddReference();
    if (m_Download)
        m_Download->Release();
    m_Download = handler;
    return 0;
}

int32_t WebRequest::Send(void** operation)
{
    if (operation)
        *operation = nullptr;
    // The exchange lets exactly one of several simultaneous callers through; the others get the
    // already-sent error.
    uint8_t notSent = 0;
    if (GetState() != kWebRequestCreated ||
        !m_Sent.compare_exchange_strong(notSent, 1, std::memory_order_acq_rel))
        return kWebErrorAlreadySent;
    JobQueue* queue = GetWebTransferState().jobQueue;
    if (!queue)
    {
        // Nothing was queued, so the mark is taken back and a later Send can still succeed.
        m_Sent.store(0, std::memory_order_release);
        return kWebErrorNoHandle;
    }
    const WebRequestPendingCalls& calls = webrequest_detail::s_PendingCalls;
    void* pending = calls.create ? calls.create(this) : nullptr;
    // Stored before the job is scheduled because Finish reads it on the worker. The local copy
    // serves the rest of this method, as a quick job may already have cleared the member.
    m_Pending = pending;
    // This reference belongs to the job and is dropped at the end of ReleaseFromJob, so the caller
    // may release the request while the transfer runs.
    AddReference();
    queue->ScheduleSingle(m_JobFence, &WebRequest::ReleaseFromJob, this, nullptr, 0, kJobModeQueued);
    // The caller receives the pending operation if it gave a place for it; otherwise it is
    // released here, as nobody else would take it.
    if (operation)
        *operation = pending;
    else if (pending && calls.release)
        calls.release(pending);
    return 0;
}

void WebRequest::ReleaseFromJob(void* data)
{
    auto* request = static_cast<WebRequest*>(data);
    request->RunTransfer();
    request->Release();
}

// With a 302 followed by a 200, the first pass records the 302 and ProcessResponse changes the
// URL; the second pass finds a redirect as the last response and tries again; the third finds the
// 200 and leaves. A failed Prepare skips the loop, but Finish runs on every path, so the pending
// operation is completed after failures too.
void WebRequest::RunTransfer()
{
    int32_t result = Prepare();
    StoreResult(result);
    while (result == 0)
    {
        // Every answer that is not a redirect ends the loop (an interim 1xx
        // would otherwise repeat the attempt for ever).
        if (!m_Responses.empty() && !m_Responses[m_Responses.size() - 1]->IsRedirect())
            break;
        result = PerformAttempt();
        StoreResult(result);
        // Success without a transfer is no failure, so its response is processed like any other.
        if (result != 0 && result != kWebSuccessWithoutTransfer)
            break;
        result = ProcessResponse();
        StoreResult(result);
    }
    Finish();
}

int32_t WebRequest::Prepare()
{
    if (m_Upload)
        m_Upload->Reset();
    AddOwnRequestHeaders(m_Headers, m_Upload != nullptr,
                         m_Upload ? std::string_view(m_Upload->GetContentType()) : std::string_view(),
                         GetState() == kWebRequestCreated);
    if (m_Download)
    {
        const int32_t prepared = m_Download->Prepare();
        if (prepared != 0)
            return prepared;
    }
    // An abort that came while the job was still queued ends the request here, before any attempt.
    return IsAbortRequested() ? kWebErrorAborted : 0;
}

int32_t WebRequest::PerformAttempt()
{
    // Rewinds the body for each attempt, as an earlier one may have read part or all of it.
    if (m_Upload)
        m_Upload->Reset();
    const bool first = m_Responses.empty();
    // The body goes with the first attempt and again after a 307; after any other redirect status
    // the upload handler is withheld from the transfer.
    const bool withBody = first || m_RedirectingStatus == 307;
    WebRequestResponse* response = NewTagged<WebRequestResponse>(kWebTransferCategory);
    // Each attempt adds its own record, so the last one is always the current answer and earlier
    // redirects stay readable until the destructor deletes them.
    m_Responses.PushBack(response);
    SetState(kWebRequestInProgress);
    m_Transfer.SetFollowingRedirect(!first);
    return m_Transfer.Perform(m_Url.c_str(), m_TimeoutMs, m_Method, m_CustomMethod.c_str(), m_Chunked,
                              m_UseContinue, m_Headers, withBody ? m_Upload : nullptr, m_Download, response);
}

int32_t WebRequest::ProcessResponse()
{
    WebRequestResponse& last = *m_Responses[m_Responses.size() - 1];
    last.status = int32_t(m_Transfer.GetResponseCode());
    if (!last.IsRedirect())
    {
        m_Transfer.FreeHeaderList();
        return 0;
    }
    // Counted before the location is looked up, so a redirect over the limit reports the limit
    // error even when its Location header is missing.
    const int32_t counted = m_Redirects.CountRedirect(last.status);
    if (counted != 0)
        return counted;
    const std::optional<std::string_view> location = last.headers.Find("Location");
    if (!location)
        return kWebErrorNoLocation;

    // Lives on this stack and is used by the job through a pointer, so the wait on the fence must
    // come before this method goes on. Without a running job queue the same function is called
    // directly.
    webrequest_detail::ResolveJob job;
    job.base = m_Url;
    job.location = *location;
    if (IsJobQueueRunning())
    {
        JobGroup fence;
        ScheduleJob(fence, &webrequest_detail::RunResolveJob, &job, kJobFlagNoDefaultDependency);
        WaitForJobGroup(fence);
    }
    else
    {
        webrequest_detail::RunResolveJob(&job);
    }
    if (!job.resolved)
        job.result.clear();
    // Only now may the URL change: until the job was done, its base was a view of this string.
    m_Url.assign(job.result);

    // An empty URL is left out of the check, since its empty scheme would count as not allowed and
    // log a line that names no address.
    const std::string_view scheme = webrequest_detail::SchemeOf(m_Url);
    if (!m_Url.empty() && !webrequest_detail::IsSchemeAllowedAfterRedirect(scheme))
    {
        String line("A web request does not follow a redirect to this scheme: ");
        line.append(m_Url);
        LogMessage(line.c_str(), 0, __FILE__, webrequest_detail::kRedirectSchemeRefusedLine,
                   webrequest_detail::kWebWarningMode);
    }
    m_RedirectingStatus = last.status;
    // For 301, 302 and 303 the next attempt becomes a GET whatever the method was; other redirect
    // statuses leave the method alone.
    if (IsGetRedirectStatus(last.status))
    {
        m_Method = kWebMethodGet;
        if (!m_Download)
        {
            String line("A web request was redirected and continues as a GET request to ");
            line.append(m_Url);
            LogMessage(line.c_str(), 0, __FILE__, kWebRequestRedirectToGetLine, kWebRequestRedirectToGetMode);
        }
    }
    m_Transfer.FreeHeaderList();
    return 0;
}

void WebRequest::Finish()
{
    int32_t result = GetResult();
    const bool succeeded = result == kWebSuccess || result == kWebSuccessWithoutTransfer;
    if (m_Download)
    {
        // A stopped handler or an abort ends the wait: nobody may be left to
        // take the bytes.
        while (m_Download->IsBusy() && !IsAbortRequested())
            SleepSeconds(webrequest_detail::kBusyHandlerPollSeconds);
        // A handler can still turn a successful transfer into a failure: after OnCompleted its own
        // result replaces the transfer's. After a failed transfer the handler is only told, and
        // the result stays.
        if (succeeded)
        {
            m_Download->OnCompleted();
            result = m_Download->GetResult();
        }
        else
        {
            m_Download->OnFailed();
        }
        StoreResult(result);
    }
    // Set after the handler has finished and the result is stored, so whoever sees the final state
    // also finds both settled, and before the pending operation is completed.
    SetState(result == kWebSuccess || result == kWebSuccessWithoutTransfer ? kWebRequestDone
                                                                           : kWebRequestFailed);
    if (void* pending = m_Pending)
    {
        // Cleared first, so the operation is completed at most once.
        m_Pending = nullptr;
        if (IsJobQueueRunning())
        {
            // Nothing waits on this fence, unlike in ProcessResponse: the job gets the pending
            // pointer itself and nothing from this stack.
            JobGroup fence;
            ScheduleJob(fence, &webrequest_detail::CompletePendingOperationJob, pending,
                        kJobFlagNoDefaultDependency);
        }
        else
        {
            webrequest_detail::CompletePendingOperationJob(pending);
        }
    }
}

// Gives -1 until the request is done, and 0 when it ended before its first attempt, for instance
// in Prepare.
int64_t WebRequest::GetResponseCode() const
{
    if (!IsDone())
        return -1;
    if (m_Responses.empty())
        return 0;
    return m_Responses[m_Responses.size() - 1]->status;
}

const WebRequestResponse* WebRequest::GetLastResponse() const
{
    return m_Responses.empty() ? nullptr : m_Responses[m_Responses.size() - 1];
}

float WebRequest::GetDownloadProgress() const
{
    // A finished request reports 1 even without a handler; before that, a missing handler counts
    // as 0.
    if (IsDone())
        return 1.0f;
    return m_Download ? m_Download->GetProgress() : 0.0f;
}

float WebRequest::GetUploadProgress() const
{
    if (IsDone())
        return 1.0f;
    return m_Upload ? m_Upload->GetProgress() : 0.0f;
}

uint32_t WebRequest::GetDownloadedBytes() const
{
    // The handler does the counting, so without one this stays 0 whatever the transfer received.
    return m_Download ? m_Download->GetReceivedCount() : 0;
}

uint32_t WebRequest::GetUploadedBytes() const
{
    return m_Upload ? m_Upload->GetBytesSent() : 0;
}
