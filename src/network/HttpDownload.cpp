/*
 * Runs one HTTP transfer on a thread of its own while other threads watch, abort or wait for it.
 * Begin copies the request and starts the thread as its last step; the libcurl callbacks then
 * append the body to a growing buffer, pass each piece to a request handle and, once the first
 * bytes show a package, to a package stream. Run settles on one error text, completes the handle
 * and sets the done flag, in that order. The functions at the end serve callers that hold the base
 * type and defer a callback until the download is done.
 */
#include "network/HttpDownload.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"
#include "core/threads/Thread.h"
#include "files/FileHandle.h"
#include "files/MemoryFileSystem.h"
#include "files/PackageArchive.h"
#include "files/PackageStream.h"
#include "network/HeaderMap.h"
#include "network/WebHandlers.h"
#include "network/WebRequestHandle.h"
#include "network/WebRequestTransfer.h"
#include "network/WebTransferState.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace httpdownload_detail
{

constexpr uint32_t kGrowthFactor = 2;
constexpr uint32_t kLargestBuffer = 0x7fffffffu;
constexpr uint32_t kNoBody = ~0u;

// The stream of a download's handle. The bytes already sit in the download's
// own buffer, which scripts read: keeping them here as well would hold every
// byte twice, so the stream only tells the pieces arrived and takes the
// download's error as its own when it is finished. Its result is the
// download's buffer, read through the download: it hands no object over.
class DownloadBufferStream final : public WebRequestStream
{
public:
    bool Write(const uint8_t*, size_t) override
    {
        ScopedLock lock(m_Lock);
        if (!m_Finished)
            return true;
        m_ErrorText = "The stream is finished: it takes no more data";
        return false;
    }
    // A failure text set beforehand makes this answer false and leaves m_Finished unset, so
    // GetStatus stays at 1; without one the status moves from 1 to 2.
    bool Finish() override
    {
        ScopedLock lock(m_Lock);
        if (!m_Failure.empty())
        {
            m_ErrorText = m_Failure;
            return false;
        }
        m_Finished = true;
        return true;
    }
    bool GetResultFlag() const override
    {
        ScopedLock lock(m_Lock);
        return m_Finished;
    }
    int32_t GetStatus() const override
    {
        ScopedLock lock(m_Lock);
        return m_Finished ? 2 : 1;
    }
    int32_t Control(int32_t) override { return 0; }
    RefCounted* TakeResult() override { return nullptr; }
    // The request thread, before it hands the handle the last piece.
    void SetFailure(const String& text)
    {
        ScopedLock lock(m_Lock);
        m_Failure = text;
    }

private:
    mutable CriticalSection m_Lock;
    String m_Failure;
    bool m_Finished = false;
};

class HttpDownload final : public HttpDownloadOperation
{
public:
    HttpDownload(const Hash128& hash, uint32_t crc, int32_t flag) : HttpDownloadOperation(0, hash, crc), m_Flag(flag)
    {
    }
    // The join comes before the releases: until the thread has left Run, its callbacks still write
    // to the buffer, the handle and the package stream, and the upload still reads the body copy.
    ~HttpDownload() override
    {
        SetAbort(true);
        GetThread().WaitForExit(true);
        // The download's own reference: a handle it completed without error
        // that the frame step already let go of goes with it.
        if (m_Handle)
            m_Handle->Release();
        if (m_Stream)
            m_Stream->Close();
        FreeTagged(m_Buffer, kWebRequestCategory);
        FreeTagged(m_Body, kWebRequestCategory);
    }

    // False (with the error set, the operation done) when the body is unusable.
    bool Begin(const char* url, const void* body, uint32_t bodySize, const WebHeaderMap& headers)
    {
        m_Url = url ? url : "";
        // A negative length, or no body pointer with a length of 0, means no body.
        if (int32_t(bodySize) >= 0 && (body || bodySize != 0))
        {
            // Null with 5 bytes ends here and a pointer with 0 bytes at the next test, while null
            // with 0 bytes, or a length of 0xffffffff (-1 as int32_t), skips the block and sends
            // no body.
            if (!body)
                return Fail(kDownloadMissingBodyText);
            if (bodySize == 0)
                return Fail(kDownloadEmptyBodyText);
            m_Body = static_cast<uint8_t*>(AllocateTaggedWithFlags(
                bodySize, 1, kWebRequestCategory, kAllocateNullOnFailure, __FILE__, __LINE__));
            if (!m_Body)
                return Fail("Out of memory");
            // The thread reads the body after Begin has returned, so it needs a copy that the
            // download owns.
            std::memcpy(m_Body, body, bodySize);
            m_BodySize = bodySize;
            SetUpload(m_Body, int32_t(bodySize));
        }
        for (const auto& [name, value] : headers)
        {
            String line(name);
            line.append(": ", 2);
            line.append(value);
            m_Headers = curl_slist_append(m_Headers, line.c_str());
        }
        // State, stream and handle are set before the thread starts, since Run and its callbacks
        // use them without a null check.
        SetTransferState(kTransferUnderWay);
        // The handle is the download's alone (nothing else takes its result),
        // so the stream it was given lives as long as the download.
        m_HandleStream = new DownloadBufferStream;
        m_Handle = WebRequestHandle::Create(m_Url, 0, m_Crc, m_Flag, false, m_HandleStream);
        m_Handle->AddReference();
        // The thread holds no reference: a download it destroyed itself would
        // be written to (and its thread never joined) after the entry returns.
        // The last release aborts the transfer and joins the thread instead.
        GetThread().Start(&HttpDownload::ThreadMain, this, 0, 0);
        return true;
    }

    // The acquire pairs with the release store in Finish: a caller that sees true also sees the
    // raw result, status and error that Run wrote before it.
    bool IsDone() override { return m_Done.load(std::memory_order_acquire); }
    bool IsSucceeded() override { return IsDone() && GetErrorText().empty(); }
    const char* GetError() override
    {
        ScopedLock lock(m_Lock);
        return m_ErrorText.empty() ? nullptr : m_ErrorText.c_str();
    }
    float GetProgress() override { return GetDownloadProgress(); }
    float GetSecondaryProgress() override { return GetUploadProgress(); }
    void Abort() override
    {
        SetErrorText(kDownloadAbortedText);
        if (GetThread().IsRunning())
            RequestAbort();
    }
    // Polls about once a millisecond. It ends because Run calls Finish on both of its ways out, a
    // failed curl handle included.
    void WaitForCompletion() override
    {
        while (!IsDone())
            SleepSeconds(0.001);
    }
    bool CheckSucceeded() override
    {
        const String error = GetErrorText();
        if (!error.empty())
        {
            LogMessage(error.c_str(), 0, __FILE__, kDownloadResultErrorLine, 1);
            return false;
        }
        if (IsDone() || strncasecmp(m_Url.c_str(), kDownloadLocalUrlPrefix, std::strlen(kDownloadLocalUrlPrefix)) == 0)
            return true;
        LogMessage(kDownloadNotDoneText, 0, __FILE__, kDownloadNotDoneLine, 1);
        return false;
    }
    int32_t GetRawResult() const { return m_RawResult; }
    const char* GetStatusText() override
    {
        // Gives "0" for a download that ended with a curl error or without a status line, such as
        // one whose body Begin refused; null while it runs and after an answered request.
        return IsDone() && (m_RawResult != 0 || !m_FirstStatusSeen) ? "0" : nullptr;
    }
    String GetResponseHeaderText() override
    {
        Lock();
        String text = m_HeaderText;
        Unlock();
        return text;
    }
    bool IsStreamingPackage() const { return m_Stream != nullptr; }
    WebRequestHandle* GetHandle() const { return m_Handle; }

private:
    // Goes through Finish too, so a body refused before the thread started still reads as done and
    // WaitForCompletion returns.
    bool Fail(const char* text)
    {
        SetErrorText(text);
        Finish();
        return false;
    }
    void Finish()
    {
        SetProgressDone();
        SetTransferState(kTransferDone);
        m_Done.store(true, std::memory_order_release);
    }
    // Both progress values end at 1 and the estimate at 0, whatever the result.
    void SetProgressDone() { EndProgress(); }

    static void* ThreadMain(void* self)
    {
        auto* download = static_cast<HttpDownload*>(self);
        download->Run();
        return nullptr;
    }
    void Run();
    static size_t OnData(char* data, size_t size, size_t count, void* self);
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static int OnProgress(void* self, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
                          curl_off_t uploaded);
    bool Grow(uint64_t needed);
    void FeedPackage(bool end);
    // The last piece for the handle, with the download's error when it failed.
    void CompleteHandle();

    WebRequestHandle* m_Handle = nullptr;
    DownloadBufferStream* m_HandleStream = nullptr;
    String m_Url;
    int32_t m_Flag = 0;
    PackageStream* m_Stream = nullptr;
    // Bytes of m_Buffer already given to m_Stream; the next feed covers m_Fed up to m_Size.
    uint32_t m_Fed = 0;
    bool m_PackageExamined = false;
    // Stays set once set: OnData then refuses further pieces and Run, unless aborted, reports the
    // package error.
    bool m_StreamFailed = false;
    uint8_t* m_Body = nullptr;
    uint32_t m_BodySize = 0;
    struct curl_slist* m_Headers = nullptr;
    uint8_t* m_Buffer = nullptr;
    uint32_t m_Size = 0;
    uint32_t m_Capacity = 0;
    // Last usable total from the progress callback, 0 while unknown. It is a hint for Grow and
    // does not limit the body.
    uint32_t m_Expected = 0;
    bool m_FirstStatusSeen = false;
    int32_t m_FirstStatus = 0;
    String m_FirstReason;
    String m_HeaderText;
    char m_ErrorBuffer[CURL_ERROR_SIZE] = {};
    int32_t m_RawResult = 0;
    std::atomic<bool> m_Done{false};
};

// Takes the total size needed, not the extra bytes. With capacity 0 a first piece of 16000 bytes
// allocates 16000; 16000 more then give 2 * 16000 + 16000 = 48000. With an announced length of
// 1000000 the first call takes 1000000 at once.
bool HttpDownload::Grow(uint64_t needed)
{
    if (needed <= m_Capacity)
        return true;
    uint64_t capacity = uint64_t(m_Capacity) * kGrowthFactor + (needed - m_Size);
    // An announced length (else the size the package stream wants) is taken at
    // once, but never more than 64 MiB ahead of the bytes.
    const uint64_t target = m_Expected != 0 ? m_Expected : (m_Stream ? m_Stream->GetWantedSize() : 0);
    const uint64_t expected = std::min<uint64_t>(target, uint64_t(m_Size) + kMaxReserveAhead);
    capacity = std::max({capacity, expected, needed});
    // Growth is clamped to 0x7fffffff because readers get the size as an int32_t. A larger need
    // keeps its value, so the test below fails it without calling the allocator.
    if (needed > kLargestBuffer)
        capacity = needed;
    else
        capacity = std::min<uint64_t>(capacity, kLargestBuffer);
    void* grown = capacity > kLargestBuffer
                      ? nullptr
                      : ReallocateTagged(m_Buffer, uint32_t(capacity), 16, kWebRequestCategory,
                                         kAllocateNullOnFailure, __FILE__, __LINE__);
    if (!grown)
    {
        LogMessage("The download buffer could not grow.", 0, __FILE__, kDownloadGrowthFailedLine,
                   kDownloadGrowthFailedMode);
        return false;
    }
    Lock();
    m_Buffer = static_cast<uint8_t*>(grown);
    m_Capacity = uint32_t(capacity);
    SetDownload(m_Buffer, int32_t(m_Size));
    Unlock();
    return true;
}

// libcurl calls this for each piece of the body. An answer other than size * count stops the
// transfer with a write error, which is how an abort, failed growth and a refused package end it.
size_t HttpDownload::OnData(char* data, size_t size, size_t count, void* context)
{
    auto* self = static_cast<HttpDownload*>(context);
    const size_t n = size * count;
    if (self->IsAbortRequested() || self->m_StreamFailed)
        return 0;
    if (!self->Grow(uint64_t(self->m_Size) + n))
        return 0;
    // The copy, the size and the view given to SetDownload change under one lock, so a reader that
    // locks never gets a length beyond the copied bytes.
    self->Lock();
    std::memcpy(self->m_Buffer + self->m_Size, data, n);
    self->m_Size += uint32_t(n);
    self->SetDownload(self->m_Buffer, int32_t(self->m_Size));
    self->Unlock();
    self->m_Handle->OnData(reinterpret_cast<const uint8_t*>(data), n, false);
    self->FeedPackage(false);
    // The rest of a package that cannot be stored is not worth fetching.
    return self->m_StreamFailed ? 0 : n;
}

// Called after each stored piece, and with end set after a transfer without error. Pieces of 10
// and 20 bytes are examined together at 30, and because m_Fed is still 0 the stream then gets all
// 30 at once. An empty body is not examined and has no stream.
void HttpDownload::FeedPackage(bool end)
{
    if (!m_PackageExamined && m_Size != 0 && (m_Size >= kDownloadPackageExamineBytes || end))
    {
        m_PackageExamined = true;
        bool isPackage = false;
        Lock();
        {
            FileEntry entry;
            OpenMemoryFile(entry, kWebRequestCategory, m_Buffer, m_Size);
            FileHandle file;
            isPackage = file.Open(entry, 0, 0) && IsPackageFile(file);
        }
        Unlock();
        if (isPackage)
            m_Stream = CreatePackageStream(m_Url.c_str(), m_Hash, m_Crc, m_Flag, GetUserWord());
    }
    // At the end the stream is fed even with 0 new bytes, because that call tells it the package
    // is whole.
    if (!m_Stream || m_StreamFailed || (m_Fed == m_Size && !end))
        return;
    Lock();
    // A stream that refused bytes has logged why; the download then fails.
    m_StreamFailed = !m_Stream->Feed(m_Buffer + m_Fed, m_Size - m_Fed, end);
    m_Fed = m_Size;
    Unlock();
}

// Also called for the headers of each followed redirect, so m_HeaderText collects the lines of all
// responses. The blank line that ends a header block is trimmed to nothing and not kept.
size_t HttpDownload::OnHeader(char* data, size_t size, size_t count, void* context)
{
    auto* self = static_cast<HttpDownload*>(context);
    const size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    // Only the first status line counts: a redirect's target answers later.
    if (!self->m_FirstStatusSeen && line.substr(0, 5) == "HTTP/")
    {
        self->m_FirstStatusSeen = true;
        // In "HTTP/1.1 404 Not Found" the space is at 8: the status becomes 404 and the reason
        // "404 Not Found", number included, which Run uses as the error text.
        const size_t space = line.find(' ');
        if (space != std::string_view::npos)
        {
            const std::string_view rest = line.substr(space + 1);
            self->m_FirstStatus = std::atoi(String(rest.substr(0, 3)).c_str());
            self->m_FirstReason.assign(rest);
        }
    }
    if (!line.empty())
    {
        self->Lock();
        self->m_HeaderText.append(line.data(), line.size());
        self->m_HeaderText.append("\r\n", 2);
        self->Unlock();
    }
    return n;
}

// A non-zero answer makes libcurl abort the transfer. A total of 0 means the length is not known,
// and one above 0x7fffffff could not be stored; both leave m_Expected as it was.
int HttpDownload::OnProgress(void* context, curl_off_t downloadTotal, curl_off_t downloaded,
                             curl_off_t uploadTotal, curl_off_t uploaded)
{
    auto* self = static_cast<HttpDownload*>(context);
    if (downloadTotal > 0 && uint64_t(downloadTotal) <= kLargestBuffer)
        self->m_Expected = uint32_t(downloadTotal);
    return WebRequestProgressCallback(self, double(downloadTotal), double(downloaded), double(uploadTotal),
                                      double(uploaded)) != 0;
}

void HttpDownload::Run()
{
    CURL* easy = static_cast<CURL*>(CreateHttpEasyHandle());
    if (!easy)
    {
        m_RawResult = 1;
        SetErrorText(curl_easy_strerror(CURLcode(1)));
        CompleteHandle();
        Finish();
        return;
    }
    curl_easy_setopt(easy, CURLOPT_URL, m_Url.c_str());
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kDownloadRedirectLimit);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kDownloadConnectTimeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_ErrorBuffer);
    // Without this libcurl may use signals for its timeouts, which does not suit a process with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // Every encoding the library can undo: the buffer always holds the plain body.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_USERAGENT, kWebUserAgent);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpDownload::OnData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpDownload::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &HttpDownload::OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    // Redirects the library follows stay on the web's own schemes.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kRedirectProtocols);
    ApplyProxySettings(easy, m_Url.c_str());
    if (m_Url.size() > 3 && std::strncmp(m_Url.c_str(), kDownloadIdentifiedPrefix, 4) == 0)
    {
        String line(kIdentificationHeaderName);
        line.append(": ", 2);
        line.append(kIdentificationHeaderValue);
        m_Headers = curl_slist_append(m_Headers, line.c_str());
    }
    if (m_Body)
    {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &WebRequestReadCallback);
        // A void pointer keeps no type, so the cast decides that the read callback gets the
        // address of the HttpDownloadOperation part.
        curl_easy_setopt(easy, CURLOPT_READDATA, static_cast<HttpDownloadOperation*>(this));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, long(m_BodySize));
        String length("Content-Length: ");
        length.append(std::to_string(m_BodySize).c_str());
        m_Headers = curl_slist_append(m_Headers, length.c_str());
        // An empty Expect header keeps libcurl from adding its own and waiting for a 100 answer
        // before it sends the body.
        m_Headers = curl_slist_append(m_Headers, "Expect:");
    }
    // libcurl keeps the pointer and makes no copy, so the list must be complete here and is freed
    // only after the handle's cleanup.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_Headers);
    const CURLcode result = curl_easy_perform(easy);
    m_RawResult = int32_t(result);
    // An abort or a refused package also surfaces as a curl error, so both are tested before the
    // result to keep their own texts. libcurl reports CURLE_OK for a 404 here, so the status is
    // looked at last.
    if (IsAbortRequested())
        SetErrorText(kDownloadAbortedText);
    else if (m_StreamFailed)
        SetErrorText(kDownloadPackageFailedText);
    else if (result != CURLE_OK)
        SetErrorText(m_ErrorBuffer[0] ? m_ErrorBuffer : curl_easy_strerror(result));
    else if (m_FirstStatus >= 400)
        SetErrorText(m_FirstReason.c_str());
    curl_easy_cleanup(easy);
    curl_slist_free_all(m_Headers);
    m_Headers = nullptr;
    // The package is whole before the download says it is done.
    if (!IsAbortRequested() && GetErrorText().empty())
    {
        // The one call with end set: it is reached only without an error, so the stream is not
        // told that a failed transfer is complete.
        FeedPackage(true);
        if (m_StreamFailed)
            SetErrorText(kDownloadPackageFailedText);
    }
    // The handle gets its last piece before the done flag is set, so whoever sees IsDone finds the
    // handle completed.
    CompleteHandle();
    Finish();
}

void HttpDownload::CompleteHandle()
{
    const String error = GetErrorText();
    if (!error.empty())
        m_HandleStream->SetFailure(error);
    m_Handle->OnData(nullptr, 0, true);
}

} // namespace httpdownload_detail

// Begin's answer is not passed on: with a refused body the caller still gets an operation, one
// that is already done and carries the error text.
WebRequestOperation* CreateHttpDownload(const char* url, const void* body, uint32_t bodySize,
                                        const WebHeaderMap& headers, int32_t flag, const Hash128& hash,
                                        uint32_t crc)
{
    auto* download = NewTagged<httpdownload_detail::HttpDownload>(kWebRequestCategory, hash, crc, flag);
    download->Begin(url, body, bodySize, headers);
    return download;
}

void InstallHttpDownloadFactory()
{
    SetWebRequestFactory(&CreateHttpDownload);
}

// Null and other kinds of request give 0, the same value as CURLE_OK. The thread writes the
// result, so it counts only once IsDone is true.
int32_t GetHttpDownloadRawResult(WebRequestOperation* download)
{
    auto* http = dynamic_cast<httpdownload_detail::HttpDownload*>(download);
    return http ? http->GetRawResult() : 0;
}

String GetHttpDownloadHeaderText(WebRequestOperation* download)
{
    auto* http = dynamic_cast<httpdownload_detail::HttpDownload*>(download);
    return http ? http->GetResponseHeaderText() : String();
}

// No reference is added: the caller must keep the download alive or take a reference of its own.
WebRequestHandle* GetHttpDownloadHandle(WebRequestOperation* download)
{
    auto* http = dynamic_cast<httpdownload_detail::HttpDownload*>(download);
    return http ? http->GetHandle() : nullptr;
}

bool IsHttpDownloadStreamingPackage(WebRequestOperation* download)
{
    auto* http = dynamic_cast<httpdownload_detail::HttpDownload*>(download);
    return http && http->IsStreamingPackage();
}

namespace httpdownload_detail
{

HttpDownloadDeferredCalls g_DeferredCalls;

// One pending callback. It holds a reference to the download from HttpDownloadCallWhenDone until
// CleanUpDoneWaiter gives it back.
struct DoneWaiter
{
    HttpDownload* download;
    void (*callback)(SceneObject* object, void* userData);
    void* userData;
    void (*cleanup)(void* userData);
    bool called;
};

// The called flag is set before the callback, so a further poll, even one from within the
// callback, does not repeat it. Cancel comes after the callback because it frees the waiter and
// runs the clean-up of the user data.
int32_t PollDoneWaiter(SceneObject* object, void* self)
{
    auto* waiter = static_cast<DoneWaiter*>(self);
    if (waiter->called || !waiter->download->IsDone())
        return 0;
    waiter->called = true;
    waiter->callback(object, waiter->userData);
    // Runs CleanUpDoneWaiter: the waiter is gone afterwards.
    if (g_DeferredCalls.cancel)
        g_DeferredCalls.cancel(&PollDoneWaiter, object, waiter);
    return 0;
}

// Also runs when the object went away first, then without a callback. The fields are copied out
// because the waiter is deleted before they are used. The release may be the download's last,
// which aborts a running transfer and waits for its thread.
void CleanUpDoneWaiter(void* self)
{
    auto* waiter = static_cast<DoneWaiter*>(self);
    HttpDownload* download = waiter->download;
    void (*cleanup)(void*) = waiter->cleanup;
    void* userData = waiter->userData;
    DeleteTagged(waiter, kWebRequestCategory);
    download->Release(kWebRequestCategory);
    if (cleanup)
        cleanup(userData);
}

} // namespace httpdownload_detail

void SetHttpDownloadDeferredCalls(const HttpDownloadDeferredCalls& calls)
{
    httpdownload_detail::g_DeferredCalls = calls;
}

bool HttpDownloadCallWhenDone(WebRequestOperation* download, void (*callback)(SceneObject* object, void* userData),
                              SceneObject* object, void* userData, void (*cleanup)(void* userData))
{
    using namespace httpdownload_detail;
    auto* http = dynamic_cast<HttpDownload*>(download);
    if (!http || !callback || !g_DeferredCalls.schedule || !g_DeferredCalls.cancel)
        return false;
    auto* waiter = NewTagged<DoneWaiter>(kWebRequestCategory, DoneWaiter{http, callback, userData, cleanup, false});
    if (!waiter)
        return false;
    // Taken before schedule, so the reference that CleanUpDoneWaiter releases exists from the
    // moment the queue knows the waiter.
    http->Retain();
    g_DeferredCalls.schedule(&PollDoneWaiter, object, waiter, &CleanUpDoneWaiter);
    return true;
}
