#include "web/analytics/AnalyticsUploadQueue.h"

#include "app/ApplicationFolders.h"
#include "app/JobSystem.h"
#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"
#include "core/text/PathUtilities.h"
#include "files/FileConveniences.h"
#include "files/FileHandle.h"
#include "web/analytics/AnalyticsUploadSettings.h"

void UploadFileRequest::Receive(const uint8_t* data, int32_t length)
{
    if (data && length > 0)
        sink.Write(data, uint32_t(length));
    else
        sink.Open(); // an empty body still replaces the file
}

void UploadFileRequest::ReadResponseTag()
{
    changed = true;
    const String* tag = request.GetResponseHeader(kResponseTagHeader);
    const String* sent = request.GetHeader(kConditionalTagHeader);
    if (tag)
    {
        responseTag = *tag;
        if (sent)
            changed = *tag != *sent;
    }
}

AnalyticsUploadQueue::AnalyticsUploadQueue(int32_t type, const char* typeName)
    : m_Type(type), m_TypeName(typeName ? typeName : "")
{
}

AnalyticsUploadQueue::~AnalyticsUploadQueue()
{
    Stop();
    if (AnalyticsUploadSettings* settings = GetAnalyticsUploadSettings())
        settings->ForgetQueue(this);
}

void AnalyticsUploadQueue::Release()
{
    if (m_RefCount.fetch_sub(1) == 1)
        DeleteTagged(this, kAnalyticsMemory);
}

bool AnalyticsUploadQueue::Start(const String& queueName, int32_t flags)
{
    if (m_Started)
        return false;
    // The name becomes one folder name: it never climbs out of the queues' folder.
    const String folderName = ToSinglePathComponent(queueName);
    if (folderName.empty())
        return false;
    m_Name = queueName;
    String base = GetPersistentDataFolder();
    if (base.empty())
        base = GetTemporaryCacheFolder();
    if (base.empty())
        return false;
    m_StorageFolder = JoinPath(JoinPath(JoinPath(base, kUploadQueuesFolderName), folderName), m_TypeName);
    if (flags & kUploadStartDeleteStorage)
        DeleteIfExists(m_StorageFolder.c_str(), true);
    m_BatchFolder = JoinPath(m_StorageFolder, kUploadBatchFolderName);
    if (flags & kUploadStartDeleteBatches)
        DeleteIfExists(m_BatchFolder.c_str(), true);
    if (!PathExists(m_BatchFolder.c_str()))
        CreateDirectoryRecursive(m_BatchFolder.c_str());
    if (!m_Worker.Start())
        return false;
    m_TransferBuffer = static_cast<char*>(
        AllocateTagged(kUploadTransferBufferSize, kAnalyticsMemory, 16, __FILE__, __LINE__));
    m_Batcher.Init(m_BatchFolder, &m_Worker);
    m_Sender.Init(m_BatchFolder, m_TransferBuffer, kUploadTransferBufferSize, &m_Worker);
    m_Batcher.SetReceiver(&m_Sender);
    if (AnalyticsUploadSettings* settings = GetAnalyticsUploadSettings())
        settings->AddLiveQueue(this);
    m_Started = true;
    return true;
}

bool AnalyticsUploadQueue::Stop()
{
    if (!m_Started)
        return false;
    m_Started = false;
    if (AnalyticsUploadSettings* settings = GetAnalyticsUploadSettings())
        settings->RemoveLiveQueue(this);
    m_Batcher.Disable();
    m_Sender.Disable();
    m_Worker.Stop();
    FreeTagged(m_TransferBuffer, kAnalyticsMemory);
    m_TransferBuffer = nullptr;
    for (UploadFileRequest* request : m_FileRequests)
    {
        request->request.Abort();
        DestroyFileRequest(request);
    }
    m_FileRequests.clear();
    return true;
}

void AnalyticsUploadQueue::SetUploadParameters(const UploadParameters& parameters, const WebHeaderMap& headers)
{
    m_Sender.SetParameters(m_Parameters, parameters, &headers);
    m_Sender.Configure(&m_Parameters);
}

bool AnalyticsUploadQueue::ConfigureBatcher(const String& commonText, int32_t maximumEnvelopes,
                                            int32_t flushIntervalSeconds)
{
    return m_Batcher.Configure(commonText, maximumEnvelopes, flushIntervalSeconds);
}

bool AnalyticsUploadQueue::FlushNow()
{
    if (!m_Started)
        return false;
    m_Sender.Kick();
    m_Batcher.ScheduleCloseCurrent();
    return true;
}

bool AnalyticsUploadQueue::StopSender()
{
    m_Sender.Stop();
    return true;
}

bool AnalyticsUploadQueue::ReadFile(const String& fileName, String& text)
{
    if (!m_Started)
        return false;
    File file;
    if (!file.Open(JoinPath(m_StorageFolder, fileName).c_str(), 0, 1))
        return false;
    const uint64_t size = file.GetSize();
    bool read = false;
    if (size != 0 && size <= String::kMaxSize)
    {
        text.resize(size_t(size));
        read = file.ReadAt(0, text.data(), size) == size;
    }
    file.Close();
    return read;
}

bool AnalyticsUploadQueue::ReadFileAsync(const String& fileName)
{
    if (!m_Started)
        return false;
    ReadTask* task = NewTagged<ReadTask>(kAnalyticsMemory, ReadTask{fileName, this, 1, String(), false});
    // The result comes back in a later frame: the queue stays until then.
    AddRef();
    if (m_Worker.Schedule(&AnalyticsUploadQueue::ReadFileTask, task))
        return true;
    DeleteTagged(task, kAnalyticsMemory);
    Release();
    return false;
}

void AnalyticsUploadQueue::ReadFileTask(void* data)
{
    auto* task = static_cast<ReadTask*>(data);
    AnalyticsUploadQueue* queue = task->queue;
    String text;
    // The task may run while the queue stops: the storage folder is still known.
    File file;
    bool ok = false;
    if (file.Open(JoinPath(queue->m_StorageFolder, task->name).c_str(), 0, 1))
    {
        const uint64_t size = file.GetSize();
        if (size != 0 && size <= String::kMaxSize)
        {
            text.resize(size_t(size));
            ok = file.ReadAt(0, text.data(), size) == size;
        }
        file.Close();
    }
    if (!ok)
        text.clear();
    task->text = text;
    task->ok = ok;
    // The listener hears of it on the main thread, where it runs its state machine.
    GetJobSystem()->AddMainThreadCallback(&AnalyticsUploadQueue::DeliverRead, task);
}

void AnalyticsUploadQueue::DeliverRead(void* data)
{
    auto* task = static_cast<ReadTask*>(data);
    AnalyticsUploadQueue* queue = task->queue;
    if (queue->m_Started && queue->m_Listener)
        queue->m_Listener->OnStoredFileRead(task->name, task->text, task->ok);
    if (--task->refCount == 0)
        DeleteTagged(task, kAnalyticsMemory);
    queue->Release();
}

bool AnalyticsUploadQueue::WriteFile(const String& fileName, const void* bytes, size_t length)
{
    if (!m_Started)
        return false;
    return WriteAnalyticsFile(JoinPath(m_StorageFolder, fileName), bytes, length);
}

bool AnalyticsUploadQueue::QueueFileRequest(const String& fileName, const String& url, const WebHeaderMap* headers)
{
    if (!m_Started)
        return false;
    UploadFileRequest* request = NewTagged<UploadFileRequest>(kAnalyticsMemory);
    request->request.SetUrl(url);
    request->request.SetListener(request);
    request->name = fileName;
    if (!request->sink.SetFile(JoinPath(m_StorageFolder, fileName)))
    {
        DestroyFileRequest(request);
        return false;
    }
    if (headers)
        request->request.requestHeaders = *headers;
    m_FileRequests.push_back(request);
    if (m_FileRequests.size() == 1)
        StartFirstFileRequest();
    return true;
}

void AnalyticsUploadQueue::StartFirstFileRequest()
{
    if (m_FileRequests.empty() || m_FileRequests.front()->started)
        return;
    UploadFileRequest* first = m_FileRequests.front();
    first->started = true;
    if (!first->request.Start())
        first->sink.FinishFailed();
}

void AnalyticsUploadQueue::DestroyFileRequest(UploadFileRequest* request)
{
    request->request.SetListener(nullptr);
    DeleteTagged(request, kAnalyticsMemory);
}

bool AnalyticsUploadQueue::Update()
{
    if (!m_Started || m_Type == 2)
        return true;
    if (!m_FileRequests.empty())
    {
        UploadFileRequest* first = m_FileRequests.front();
        if (first->request.IsDone())
            first->request.Poll();
        if (first->sink.done)
        {
            first->ReadResponseTag();
            m_FileRequests.erase(m_FileRequests.begin());
            if (m_Listener)
                m_Listener->OnRequestFinished(first->name, first->responseTag, first->changed,
                                              first->request.status);
            DestroyFileRequest(first);
            StartFirstFileRequest();
        }
    }
    m_Batcher.Tick();
    m_Sender.Tick();
    return false;
}
