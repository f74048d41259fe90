#pragma once

#include "core/containers/String.h"
#include "core/containers/StringArray.h"
#include "core/sync/CriticalSection.h"
#include "web/analytics/AnalyticsMemory.h"
#include "web/analytics/EventBatch.h"
#include "web/analytics/HttpRequest.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

class UploadWorker;

using AnalyticsIntervalList = std::vector<int32_t, StandardAllocator<int32_t, kAnalyticsMemory>>;

// What the dispatcher hands the upload queue and the sender reads.
struct UploadParameters
{
    // 1 sends JSON bodies to eventUrl, any other mode line bodies to secondUrl.
    int32_t mode = 1;
    // Envelopes per request, 0 for no limit.
    int32_t secondValue = 1;
    int32_t retentionSeconds = 2592000;
    int32_t countLimit = 20;
    int32_t intervalSeconds = 60;
    // The JSON body's common and events members and the line body's common member.
    String firstText = "common";
    String secondText = "shared";
    String thirdText = "events";
    String eventUrl;
    String secondUrl;
    AnalyticsIntervalList intervals;
};

// The request headers of a batch request.
constexpr const char* kEventCountHeader = "X-Event-Cnt";
constexpr const char* kBodyDigestHeader = "X-Body-Digest";
constexpr const char* kAttemptHeader = "X-Attempt-Number";
constexpr const char* kRequestsInTurnHeader = "X-Requests-In-Turn";
constexpr const char* kDroppedForAgeHeader = "X-Batches-Dropped-Stale";
constexpr const char* kAcceptHeader = "Accept";
constexpr const char* kAcceptValue = "*/*";
constexpr const char* kContentTypeHeader = "Content-Type";
constexpr const char* kJsonContentType = "application/json";
// The separator of a kind-3 key: "3", the separator, the address.
constexpr char kKindThreeSeparator = '|';
// The delay of a retry when the interval list is empty.
constexpr int32_t kDefaultRetrySeconds = 60;

class BatchSender;

// Hands the end of the sender's request to the sender.
class RequestCompletionRelay final : public HttpRequestListener
{
public:
    void Receive(const uint8_t*, int32_t) override {}
    void Succeeded() override;
    void Failed() override;
    bool IsDone() const { return done; }
    bool IsFailed() const { return failed; }
    void Clear() { done = failed = false; }

    bool done = false;
    bool failed = false;
    BatchSender* target = nullptr;
};

// Delivers saved batches one request at a time, with retries and pauses.
class BatchSender
{
public:
    BatchSender();
    ~BatchSender();
    BatchSender(const BatchSender&) = delete;
    BatchSender& operator=(const BatchSender&) = delete;

    bool Init(const String& batchFolder, char* transferBuffer, uint32_t bufferSize, UploadWorker* worker);
    bool Configure(UploadParameters* parameters);
    void Stop();
    // The queue's Stop: not initialised, the worker forgotten.
    void Disable();
    void Kick();
    void ResetRetries();
    void HoldBatch(EventBatch& batch);
    void BatchClosed(EventBatch& batch);
    void Tick();
    void OnRequestCompleted();

    // Copies the parameters and the request headers under the sender's lock.
    void SetParameters(UploadParameters& target, const UploadParameters& parameters, const WebHeaderMap* headers);

    int32_t GetState() const { return m_State.load(); }
    bool IsIdle() const { return m_Idle.load(); }
    EventBatch* GetCurrentBatch() const { return m_Current.load(); }
    int32_t GetRetryDelay();
    int32_t GetRequestsSincePause();
    int32_t GetDroppedForAge();
    HttpRequest& GetRequest() { return m_Request; }
    using KnownNames = std::map<String, int32_t, std::less<String>,
                                StandardAllocator<std::pair<const String, int32_t>, kAnalyticsMemory>>;
    // The folder names that are never sent again, with their failed deletes.
    KnownNames GetKnownNames();

private:
    static void UploadNextTask(void* self);
    static void RetryTask(void* self);
    static void CompletionTask(void* self);
    void UploadNext();
    void Retry();
    void Complete();
    EventBatch* ScanStored();
    bool StartUpload(EventBatch& batch);
    uint32_t SendBatch(EventBatch& batch);
    void WriteHeaders(uint32_t n);
    void Send();
    void GiveUp(EventBatch& batch);
    void FinishBatch(EventBatch& batch);
    bool IsRunning() const
    {
        const int32_t state = m_State.load();
        return state == 1 || state == 2;
    }
    bool Schedule(void (*task)(void*));

    std::atomic<int32_t> m_State{0};
    UploadParameters* m_Parameters = nullptr;
    String m_BatchFolder;
    UploadWorker* m_Worker = nullptr;
    String m_HeldName;
    std::atomic<bool> m_Idle{true};
    char* m_Buffer = nullptr;
    uint32_t m_BufferSize = 0;
    uint32_t m_RequestEnvelopes = 0;
    int32_t m_RequestFlagged = 0;
    int32_t m_Attempt = 0;
    int32_t m_RetryIndex = 0;
    uint32_t m_FailureTime = 0;
    int32_t m_RetryDelay = 0;
    int32_t m_RequestsSincePause = 0;
    int32_t m_DroppedForAge = 0;
    HttpRequest m_Request;
    RequestCompletionRelay m_Relay;
    String m_Body;
    std::atomic<EventBatch*> m_Current{nullptr};
    EventBatch m_Stored;
    KnownNames m_KnownNames;
    // The request, the retry fields and the parameters are shared by the main
    // thread's tick and the worker's tasks; batches belong to the worker.
    CriticalSection m_Lock;
};
