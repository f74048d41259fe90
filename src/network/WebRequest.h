#pragma once

#include "core/containers/RefCounted.h"
#include "core/containers/String.h"
#include "core/containers/StringArray.h"
#include "core/sync/CriticalSection.h"
#include "core/threads/Thread.h"
#include "core/threads/WorkItem.h"
#include "math/Hash128.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>

class SceneObject;

constexpr MemoryCategory kWebRequestCategory = MemoryCategory(54);
constexpr int kLineUnsupportedProgress = 304;
constexpr int kLineUnsupportedSecondaryProgress = 309;
constexpr int kLineUnsupportedResponse = 314;
constexpr int kLineUnsupportedResult = 319;

// What a finished transfer answered. A non-zero restart word after a failed transfer asks
// the owner to start it again.
struct WebResponse
{
    int32_t statusCode = 0;
    int32_t restart = 0;
};

using WebHeaderMap = std::map<String, String, std::less<String>,
                              StandardAllocator<std::pair<const String, String>, kWebRequestCategory>>;

// The base of every web request that scripts see: they poll it, wait for it, read its
// progress and error, and take its result.
class WebRequestOperation : public RefCounted
{
public:
    WebRequestOperation(int32_t mode, const Hash128& hash, uint32_t crc);
    ~WebRequestOperation() override;

    virtual bool IsDone() = 0;
    virtual bool IsSucceeded() { return false; }
    // Null when there is none.
    virtual const char* GetError();
    virtual const WebResponse* GetResponse();
    virtual float GetProgress();
    virtual float GetSecondaryProgress();
    virtual void WaitForCompletion() {}
    virtual void Abort() {}
    virtual bool CheckSucceeded() { return IsSucceeded(); }
    virtual SceneObject* GetResultObject();
    virtual void SetPriority(int32_t priority) { m_Priority = priority; }
    // The bytes received so far (null, with length 0, when there are none).
    virtual const uint8_t* GetReceivedData(int32_t& length)
    {
        length = 0;
        return nullptr;
    }
    // The status the transport states outright ("0" for a transfer that got no
    // answer at all); null while unknown or when the header text tells it.
    virtual const char* GetStatusText() { return nullptr; }
    // The response's header lines as received, status lines included; empty when none.
    virtual String GetResponseHeaderText() { return String(); }

    // What a request reports of itself for scripts: its URL, whether it can
    // still deliver results (kWebRequestResultsGone once it cannot, as after
    // an abort), and the one object made from its data that it keeps (a clip
    // or texture; 0 for none).
    static constexpr int32_t kWebRequestResultsGone = 2;
    void SetUrl(const char* url);
    String GetUrl();
    int32_t GetState() const { return m_State.load(std::memory_order_acquire); }
    void SetState(int32_t state) { m_State.store(state, std::memory_order_release); }
    int32_t GetKeptResult() const { return m_KeptResult.load(std::memory_order_acquire); }
    void SetKeptResult(int32_t instanceId) { m_KeptResult.store(instanceId, std::memory_order_release); }

    // Stores the text as the operation's error (an empty text clears it).
    void SetErrorText(const char* text);
    // A copy of the stored error, empty when there is none.
    String GetErrorText();
    int32_t GetPriority() const { return m_Priority; }
    const Hash128& GetHash() const { return m_Hash; }
    uint32_t GetCrc() const { return m_Crc; }
    int32_t GetMode() const { return m_Mode; }
    void SetUserWord(uintptr_t word) { m_Words[3] = word; }
    uintptr_t GetUserWord() const { return m_Words[3]; }
    // The last reference frees the request.
    static void ReleaseRequest(WebRequestOperation* request);

    // Main thread. Calls callback (owner, userData) in the first run of
    // RunCompletionCallbacks after the request is done, succeeded or failed,
    // then cleanup (userData); the request is held until then. A request may
    // have several waiters.
    using CompletionCallback = void (*)(SceneObject* owner, void* userData);
    void SetCompletionCallback(CompletionCallback callback, SceneObject* owner, void* userData,
                               void (*cleanup)(void* userData));
    // Main thread, once a frame: the callbacks of the requests that are done.
    static void RunCompletionCallbacks();
    // The clean-ups of every callback still waiting, without calling it (shutdown).
    static void DropCompletionCallbacks();
    static uint32_t GetPendingCompletionCount();

protected:
    // Requests are allocated in their own category.
    void DeleteSelf() override;

    uintptr_t m_Words[4] = {};
    String m_ErrorText;
    CriticalSection m_Lock;
    int32_t m_Mode = 0;
    Hash128 m_Hash{};
    uint32_t m_Crc = 0;
    int32_t m_Priority = 2;
    String m_SecondText;
    int32_t m_One = 1;
    String m_Url;
    std::atomic<int32_t> m_State{0};
    std::atomic<int32_t> m_KeptResult{0};
};

// Makes the request that transfers the URL; it starts at once. The caller sets its priority,
// polls it and releases it with ReleaseRequest.
using WebRequestFactory = WebRequestOperation* (*)(const char* url, const void* body, uint32_t bodySize,
                                                   const WebHeaderMap& headers, int32_t flag,
                                                   const Hash128& hash, uint32_t crc);
// Without a factory every request ends at once with an error: there is no network transport here.
WebRequestOperation* CreateWebRequest(const char* url, const void* body, uint32_t bodySize,
                                      const WebHeaderMap& headers, int32_t flag, const Hash128& hash,
                                      uint32_t crc);
void SetWebRequestFactory(WebRequestFactory factory);

// An HTTP exchange that runs on a thread of its own: the transfer fills the
// download buffer and reads the upload buffer through the two callbacks below,
// and scripts read its progress through the accessors without taking the lock.
class HttpDownloadOperation : public WebRequestOperation
{
public:
    // The floor of the elapsed time of an estimate, so that a transfer that has
    // only just started does not divide by (almost) nothing.
    static constexpr double kMinimumElapsedSeconds = 0.001;

    HttpDownloadOperation(int32_t mode, const Hash128& hash, uint32_t crc)
        : WebRequestOperation(mode, hash, crc)
    {
    }
    ~HttpDownloadOperation() override;

    // Seconds until total bytes at the rate done bytes took since the start.
    // With nothing done yet there is no rate: the previous estimate stands.
    double EstimateRemainingTime(int32_t done, int32_t total, double startTime);
    // Stored, passed to the work item when there is one, and to the request thread.
    void SetPriority(int32_t priority) override;
    // Asks the request thread to quit, joins it, and finishes the work item here.
    void WaitUntilFinished();
    bool IsStopFlagClear() const { return m_Stop.load(std::memory_order_acquire) == 0; }
    // The completion step runs first.
    const uint8_t* GetData();
    const uint8_t* GetDataPointer() const { return m_Download; }
    int32_t GetDataLength();
    const uint8_t* GetReceivedData(int32_t& length) override
    {
        const uint8_t* data = GetData();
        length = GetDataLength();
        return data;
    }
    void Lock() { m_RequestLock.Enter(); }
    void Unlock() { m_RequestLock.Leave(); }
    const char* GetStartText() const { return m_StartText.c_str(); }
    float GetDownloadProgress() const { return m_DownloadProgress.load(std::memory_order_relaxed); }
    float GetUploadProgress() const { return m_UploadProgress.load(std::memory_order_relaxed); }
    int32_t GetExpectedSize() const { return m_ExpectedSize.load(std::memory_order_relaxed); }
    // 0 once the request is done.
    double GetRemainingTime();

    // The transfer's side.
    void SetDownload(uint8_t* buffer, int32_t received)
    {
        m_Download = buffer;
        m_Received = received;
    }
    // The upload is read from the buffer; the request does not own it.
    void SetUpload(const uint8_t* buffer, int32_t size)
    {
        m_Upload = buffer;
        m_UploadSize = size;
        m_Uploaded = 0;
    }
    int32_t GetUploaded() const { return m_Uploaded; }
    void SetStartTime(double seconds) { m_StartTime = seconds; }
    void SetStartText(const char* text) { m_StartText = text ? text : ""; }
    void SetAbort(bool abort) { m_Abort.store(abort ? 1 : 0, std::memory_order_release); }
    // Asks the running transfer to end: its next progress report stops it,
    // and what it received is no longer a result.
    void RequestAbort()
    {
        SetAbort(true);
        SetState(kWebRequestResultsGone);
    }
    bool IsAbortRequested() const { return m_Abort.load(std::memory_order_acquire) != 0; }

    // Where the transfer is: created, under way, then finishing and done.
    static constexpr int32_t kTransferCreated = 1;
    static constexpr int32_t kTransferUnderWay = 2;
    static constexpr int32_t kTransferFinishing = 3;
    static constexpr int32_t kTransferDone = 4;
    int32_t GetTransferState() const { return m_TransferState.load(std::memory_order_acquire); }
    void SetTransferState(int32_t state) { m_TransferState.store(state, std::memory_order_release); }
    // The creation side of a request of the web-transfer module: false, with
    // an error logged, while the module is not running; else the request holds
    // one reference to the HTTP library and is listed among the active
    // requests until it is destroyed.
    bool JoinActiveRequests();
    bool IsActiveRequest() const { return m_Joined; }
    void SetStop(bool stop) { m_Stop.store(stop ? 1 : 0, std::memory_order_release); }
    Thread& GetThread() { return m_Thread; }
    WorkItem* GetWorkItem() const { return m_WorkItem; }
    void SetWorkItem(WorkItem* item) { m_WorkItem = item; }

    friend size_t WebRequestReadCallback(void* buffer, size_t size, size_t count, void* request);
    friend int WebRequestProgressCallback(void* request, double downloadTotal, double downloaded,
                                          double uploadTotal, double uploaded);

protected:
    // The end of every transfer: both progress values 1, no time left.
    void EndProgress()
    {
        m_DownloadProgress.store(1.0f, std::memory_order_relaxed);
        m_UploadProgress.store(1.0f, std::memory_order_relaxed);
        m_RemainingTime.store(0.0, std::memory_order_relaxed);
    }
    // Makes the downloaded data whole for the reader (the transfer's own step).
    virtual void CompleteTransfer() {}

private:
    WorkItem* m_WorkItem = nullptr;
    CriticalSection m_RequestLock;
    int32_t m_Received = 0;
    uint8_t* m_Download = nullptr;
    // Set by any thread, read by the transfer; the progress values are
    // written by the transfer and read by scripts without the lock.
    std::atomic<uint8_t> m_Abort{0};
    std::atomic<float> m_DownloadProgress{0.0f};
    std::atomic<float> m_UploadProgress{0.0f};
    std::atomic<int32_t> m_ExpectedSize{0};
    std::atomic<double> m_RemainingTime{0.0};
    double m_StartTime = 0.0;
    const uint8_t* m_Upload = nullptr;
    int32_t m_UploadSize = 0;
    int32_t m_Uploaded = 0;
    Thread m_Thread;
    std::atomic<uint8_t> m_Stop{0};
    String m_StartText;
    std::atomic<int32_t> m_TransferState{kTransferCreated};
    bool m_Joined = false;
};

// The transfer's upload reader: all bits set (the transfer stops) once the
// request is aborted, 0 when nothing is left (the upload ends), else the bytes
// copied from the next unsent one.
size_t WebRequestReadCallback(void* buffer, size_t size, size_t count, void* request);
// The transfer's progress report: -1 (stop) once the request is aborted, else 0.
int WebRequestProgressCallback(void* request, double downloadTotal, double downloaded, double uploadTotal,
                               double uploaded);
