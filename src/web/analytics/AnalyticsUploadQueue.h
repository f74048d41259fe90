#pragma once

#include "core/containers/String.h"
#include "web/analytics/AnalyticsMemory.h"
#include "web/analytics/BatchSender.h"
#include "web/analytics/EventBatcher.h"
#include "web/analytics/HttpRequest.h"
#include "web/analytics/UploadWorker.h"

#include <atomic>
#include <cstdint>
#include <vector>

// Told about finished file requests and stored files read back.
class AnalyticsUploadQueueListener
{
public:
    virtual ~AnalyticsUploadQueueListener() = default;
    virtual void OnRequestFinished(const String& name, const String& responseTag, bool changed, int32_t status) = 0;
    // Called on the main thread, in the frame after the worker read the file.
    virtual void OnStoredFileRead(const String& name, const String& text, bool ok) = 0;
};

// The folders of a queue: <data folder>/analytics/<name>/<type name>/batches.
constexpr const char* kUploadQueuesFolderName = "analytics";
constexpr const char* kUploadBatchFolderName = "batches";
constexpr uint32_t kUploadTransferBufferSize = 2048;
// The response's tag and the request's conditional header of file requests.
constexpr const char* kResponseTagHeader = "ETag";
constexpr const char* kConditionalTagHeader = "If-None-Match";
// Start flags: remove the stored batches, or everything the queue stored.
constexpr int32_t kUploadStartDeleteBatches = 1;
constexpr int32_t kUploadStartDeleteStorage = 2;

class AnalyticsUploadQueue;

// A request whose response body becomes a file in the queue's storage folder.
class UploadFileRequest final : public HttpRequestListener, public DownloadFileSinkOwner
{
public:
    UploadFileRequest() : sink(this) {}
    void Receive(const uint8_t* data, int32_t length) override;
    void Succeeded() override { sink.FinishSucceeded(); }
    void Failed() override { sink.FinishFailed(); }
    void OnSinkFinished(DownloadFileSink&) override {}
    // Reads the tag of a finished request and whether the content changed.
    void ReadResponseTag();

    DownloadFileSink sink;
    HttpRequest request;
    String responseTag;
    bool changed = true;
    String name;
    bool started = false;
};

class AnalyticsUploadQueue
{
public:
    AnalyticsUploadQueue(int32_t type, const char* typeName);
    ~AnalyticsUploadQueue();
    AnalyticsUploadQueue(const AnalyticsUploadQueue&) = delete;
    AnalyticsUploadQueue& operator=(const AnalyticsUploadQueue&) = delete;

    bool Start(const String& queueName, int32_t flags);
    bool Stop();
    void AddRef() { m_RefCount.fetch_add(1); }
    void Release();
    void SetListener(AnalyticsUploadQueueListener* listener) { m_Listener = listener; }
    void SetUploadParameters(const UploadParameters& parameters, const WebHeaderMap& headers);
    bool ConfigureBatcher(const String& commonText, int32_t maximumEnvelopes, int32_t flushIntervalSeconds);
    bool PostEvent(EventEnvelope* envelope) { return m_Batcher.Post(envelope); }
    bool FlushNow();
    bool SuspendBatcher(bool closeNow) { return m_Batcher.Suspend(closeNow); }
    bool StopBatcher() { return m_Batcher.Stop(); }
    bool StopSender();
    void ResetRetries() { m_Sender.ResetRetries(); }
    bool ReadFile(const String& fileName, String& text);
    bool ReadFileAsync(const String& fileName);
    bool WriteFile(const String& fileName, const void* bytes, size_t length);
    bool WriteFile(const String& fileName, const String& text) { return WriteFile(fileName, text.data(), text.size()); }
    bool QueueFileRequest(const String& fileName, const String& url, const WebHeaderMap* headers);
    // The frame step; true when the queue leaves the live list.
    bool Update();

    int32_t GetType() const { return m_Type; }
    const String& GetName() const { return m_Name; }
    const String& GetTypeName() const { return m_TypeName; }
    const String& GetStorageFolder() const { return m_StorageFolder; }
    const String& GetBatchFolder() const { return m_BatchFolder; }
    bool IsStarted() const { return m_Started; }
    int32_t GetRefCount() const { return m_RefCount.load(); }
    size_t GetPendingFileRequestCount() const { return m_FileRequests.size(); }
    EventBatcher& GetBatcher() { return m_Batcher; }
    BatchSender& GetSender() { return m_Sender; }
    UploadWorker& GetWorker() { return m_Worker; }
    const UploadParameters& GetParameters() const { return m_Parameters; }

private:
    struct ReadTask
    {
        String name;
        AnalyticsUploadQueue* queue;
        int32_t refCount;
        String text;
        bool ok;
    };
    static void ReadFileTask(void* task);
    static void DeliverRead(void* task);
    void DestroyFileRequest(UploadFileRequest* request);
    void StartFirstFileRequest();

    int32_t m_Type;
    String m_Name;
    String m_TypeName;
    String m_StorageFolder;
    String m_BatchFolder;
    UploadParameters m_Parameters;
    UploadWorker m_Worker;
    EventBatcher m_Batcher;
    BatchSender m_Sender;
    char* m_TransferBuffer = nullptr;
    bool m_Started = false;
    std::atomic<int32_t> m_RefCount{1};
    std::vector<UploadFileRequest*, StandardAllocator<UploadFileRequest*, kAnalyticsMemory>> m_FileRequests;
    AnalyticsUploadQueueListener* m_Listener = nullptr;
};
