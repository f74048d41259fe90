/*
 * Sends saved event batches over HTTP and deletes a batch once its envelopes are used up.
 * UploadNext, Retry and Complete run as worker tasks, while Tick polls the request and turns an
 * elapsed wait into a task. A finished request passes through the relay to OnRequestCompleted,
 * which either arms a retry delay or schedules Complete to drop the sent envelopes and send the
 * next slice. State 0 is uninitialised, 3 is initialised but not running, 1 and 2 are running, so
 * Init must come before Configure. Nested calls such as Complete into UploadNext take the lock
 * again, so it has to be re-entrant.
 */
#include "web/analytics/BatchSender.h"

#include "core/hash/SpookyHash.h"
#include "core/text/PathUtilities.h"
#include "core/text/TextUtilities.h"
#include "files/FileConveniences.h"
#include "math/Hash128.h"
#include "platform/common/Identifiers.h"
#include "web/analytics/UploadWorker.h"

#include <cstdlib>
#include <cstring>

void RequestCompletionRelay::Succeeded()
{
    // Both flags are set before the callback, because OnRequestCompleted reads IsFailed to choose
    // between a retry and completion.
    done = true;
    failed = false;
    if (target)
        target->OnRequestCompleted();
}

void RequestCompletionRelay::Failed()
{
    done = true;
    failed = true;
    if (target)
        target->OnRequestCompleted();
}

BatchSender::BatchSender()
{
    // The relay calls back through this raw pointer, so the sender has to stay at one address
    // while a request can still end.
    m_Relay.target = this;
}

BatchSender::~BatchSender()
{
    // The relay is declared after the request and is therefore destroyed before it; detaching
    // first keeps the request from holding a pointer to a dead listener.
    m_Request.SetListener(nullptr);
    m_Stored.Reset();
}

bool BatchSender::Init(const String& batchFolder, char* transferBuffer, uint32_t bufferSize, UploadWorker* worker)
{
    ScopedLock lock(m_Lock);
    // A second Init is refused until Disable has put the state back to 0. The buffer and worker
    // are kept as plain pointers, so the caller must keep both alive.
    if (m_State.load() != 0)
        return false;
    m_Current.store(nullptr);
    m_BatchFolder = batchFolder;
    m_Buffer = transferBuffer;
    m_BufferSize = bufferSize;
    m_Worker = worker;
    m_Stored.Reset();
    m_Stored.root = batchFolder;
    m_HeldName.clear();
    m_Idle.store(true);
    m_Request.SetListener(&m_Relay);
    // The state is stored last, since Kick and Tick test it before taking the lock and must not
    // see an initialised sender with unset fields.
    m_State.store(3);
    return true;
}

bool BatchSender::Configure(UploadParameters* parameters)
{
    ScopedLock lock(m_Lock);
    const int32_t state = m_State.load();
    if (state == 0)
        return false;
    // When already in state 1 the call succeeds but ignores the pointer it was given; the earlier
    // parameters stay in force.
    if (state == 1)
        return true;
    // The pointer is kept, not a copy, so the parameters must outlive the sending. Later changes
    // to them belong in SetParameters, which writes under the lock the worker tasks hold while
    // reading.
    m_Parameters = parameters;
    m_Request.SetHeader(kAcceptHeader, kAcceptValue);
    m_Request.SetHeader(kContentTypeHeader, kJsonContentType);
    m_State.store(1);
    if (!m_Current.load())
        Schedule(&BatchSender::UploadNextTask);
    return true;
}

void BatchSender::SetParameters(UploadParameters& target, const UploadParameters& parameters,
                                const WebHeaderMap* headers)
{
    ScopedLock lock(m_Lock);
    target = parameters;
    // A given map replaces the whole header set, including the Accept and Content-Type values from
    // Configure; null leaves the headers as they are.
    if (headers)
        m_Request.requestHeaders = *headers;
}

void BatchSender::Stop()
{
    int32_t state = m_State.load();
    // A failed exchange reloads the state, so the loop ends as soon as another thread has moved it
    // to 0 or 3. A plain store could overwrite the 0 set by Disable.
    while ((state == 1 || state == 2) && !m_State.compare_exchange_weak(state, 3))
    {
    }
}

void BatchSender::Disable()
{
    ScopedLock lock(m_Lock);
    m_State.store(0);
    m_Worker = nullptr;
}

void BatchSender::Kick()
{
    // State 3 also queues the task; UploadNext then finds the sender not running, skips its scan
    // and marks it idle.
    if (m_State.load() != 0)
        Schedule(&BatchSender::UploadNextTask);
}

bool BatchSender::Schedule(void (*task)(void*))
{
    ScopedLock lock(m_Lock);
    // The task receives a raw pointer to this sender, which must therefore outlive the queued
    // work. False means the worker is gone or did not take the task.
    return m_Worker && m_Worker->Schedule(task, this);
}

void BatchSender::ResetRetries()
{
    ScopedLock lock(m_Lock);
    m_RetryIndex = 0;
    // With no list the pending delay becomes the default one instead of an entry.
    if (m_RetryDelay != 0)
        m_RetryDelay = m_Parameters && !m_Parameters->intervals.empty() ? m_Parameters->intervals[0]
                                                                        : kDefaultRetrySeconds;
}

void BatchSender::HoldBatch(EventBatch& batch)
{
    ScopedLock lock(m_Lock);
    // ScanStored stops when it meets this name, so the held folder is neither loaded nor deleted.
    m_HeldName = batch.folderName;
}

void BatchSender::BatchClosed(EventBatch& batch)
{
    ScopedLock lock(m_Lock);
    m_HeldName.clear();
    // An idle sender uploads the closed batch straight from memory. A busy one leaves it alone,
    // and with the held name cleared a later folder scan can pick it up.
    if (m_Idle.load())
        StartUpload(batch);
}

int32_t BatchSender::GetRetryDelay()
{
    ScopedLock lock(m_Lock);
    return m_RetryDelay;
}

int32_t BatchSender::GetRequestsSincePause()
{
    ScopedLock lock(m_Lock);
    return m_RequestsSincePause;
}

int32_t BatchSender::GetDroppedForAge()
{
    ScopedLock lock(m_Lock);
    return m_DroppedForAge;
}

BatchSender::KnownNames BatchSender::GetKnownNames()
{
    ScopedLock lock(m_Lock);
    return m_KnownNames;
}

// ---- the main thread's side ------------------------------------------------------------------------

void BatchSender::Tick()
{
    if (m_State.load() != 1)
        return;
    ScopedLock lock(m_Lock);
    // Poll can end in OnRequestCompleted on this same thread, which takes the lock a second time.
    if (m_Request.HasRequest() && m_Request.IsDone())
        m_Request.Poll();
    // A delay of 0 means nothing is waiting. The widened subtraction keeps a clock that moved
    // backwards from wrapping into a huge elapsed time.
    if (m_RetryDelay != 0 && int64_t(GetAnalyticsSeconds()) - int64_t(m_FailureTime) >= m_RetryDelay)
    {
        // Clearing the delay before scheduling means the next tick does not queue the same retry
        // again.
        m_RetryDelay = 0;
        Schedule(&BatchSender::RetryTask);
    }
}

void BatchSender::OnRequestCompleted()
{
    ScopedLock lock(m_Lock);
    if (!IsRunning())
        return;
    const int32_t status = m_Request.Status();
    // A status from 400 to 499 counts as finished even if the request failed: the envelopes are
    // dropped by Complete and not sent again.
    const bool clientError = status >= 400 && status <= 499;
    if (m_Relay.IsFailed() && !clientError)
    {
        const AnalyticsIntervalList& intervals = m_Parameters->intervals;
        // The index moves before it is read and stops at the last entry. With intervals 5, 10, 20
        // and index 0, failures in a row wait 10, 20 and then 20 seconds again.
        if (m_RetryIndex + 1 < int32_t(intervals.size()))
            ++m_RetryIndex;
        m_FailureTime = GetAnalyticsSeconds();
        m_RetryDelay = intervals.empty() ? kDefaultRetrySeconds : intervals[size_t(m_RetryIndex)];
        return;
    }
    m_RetryDelay = 0;
    m_RetryIndex = 0;
    Schedule(&BatchSender::CompletionTask);
}

// ---- the worker's side -----------------------------------------------------------------------------

void BatchSender::UploadNextTask(void* self)
{
    static_cast<BatchSender*>(self)->UploadNext();
}

void BatchSender::RetryTask(void* self)
{
    static_cast<BatchSender*>(self)->Retry();
}

void BatchSender::CompletionTask(void* self)
{
    static_cast<BatchSender*>(self)->Complete();
}

uint32_t BatchSender::SendBatch(EventBatch& batch)
{
    uint32_t n = batch.events.Size();
    // Caps the slice. With 12 events and a limit of 5, successive calls send 5, 5 and 2, as
    // Complete removes what was sent in between.
    if (m_Parameters->secondValue != 0)
        n = std::min(n, uint32_t(m_Parameters->secondValue));
    if (n == 0)
        return 0;
    int32_t mode = m_Parameters->mode;
    // strtol stops at the first non-digit, so a text of "3|address" gives mode 3, and a text with
    // no leading number gives 0, which selects the line body.
    if (!batch.extraText.empty())
        mode = int32_t(std::strtol(batch.extraText.c_str(), nullptr, 10));
    m_Body.clear();
    if (mode == 3)
    {
        const char* separator = std::strchr(batch.extraText.c_str(), kKindThreeSeparator);
        m_Request.SetUrl(separator && separator[1] ? String(separator + 1) : batch.extraText);
        m_Body = batch.events[0]->text;
        m_RequestFlagged = batch.events[0]->eventClass & 1;
        // This mode sends the text of the first event alone, so the count drops to 1 and Complete
        // removes just that one.
        n = 1;
    }
    else if (mode == 1)
    {
        m_Request.SetUrl(m_Parameters->eventUrl);
        batch.JsonBody(n, m_Parameters->firstText, m_Parameters->thirdText, m_Body, m_RequestFlagged);
    }
    else
    {
        m_Request.SetUrl(m_Parameters->secondUrl);
        batch.LinesBody(n, m_Parameters->secondText, m_Body, m_RequestFlagged);
    }
    WriteHeaders(n);
    ++m_RequestsSincePause;
    // With a limit of 20 the 21st request is held back: its count restarts at 1, and Tick later
    // runs Retry, which sends the prepared body. A limit or interval of 0 turns pausing off.
    if (m_Parameters->countLimit != 0 && m_Parameters->intervalSeconds != 0 &&
        m_RequestsSincePause > m_Parameters->countLimit)
    {
        // A pause: the request waits for the tick.
        m_RequestsSincePause = 1;
        m_FailureTime = GetAnalyticsSeconds();
        m_RetryDelay = m_Parameters->intervalSeconds;
    }
    else
        Send();
    return n;
}

void BatchSender::WriteHeaders(uint32_t n)
{
    m_Attempt = 0;
    // Complete removes this many envelopes, so it must match what the body holds.
    m_RequestEnvelopes = n;
    m_Request.SetHeader(kEventCountHeader, FormatString("%u", n));
    m_Request.SetBody(m_Body.data(), int32_t(m_Body.size()));
    Hash128 digest{};
    uint64_t halves[2] = {0, 0};
    SpookyHash128(m_Body.data(), m_Body.size(), &halves[0], &halves[1]);
    static_assert(sizeof(digest) == sizeof(halves));
    std::memcpy(&digest, halves, sizeof(halves));
    m_Request.SetHeader(kBodyDigestHeader, Hash128ToHexString(digest));
    m_Request.SetHeader(kDroppedForAgeHeader, FormatString("%d", m_DroppedForAge));
    // The count has now been handed to this request's header. Retry calls Send without coming
    // here, so a resend carries the same number.
    m_DroppedForAge = 0;
}

void BatchSender::Send()
{
    // Numbering starts at 1 for a fresh body, because WriteHeaders zeroed it, and a resend gives
    // 2.
    ++m_Attempt;
    m_Request.SetHeader(kAttemptHeader, FormatString("%d", m_Attempt));
    m_Request.SetHeader(kRequestsInTurnHeader, FormatString("%d", m_RequestsSincePause));
    // Old flags are cleared before the start, or the outcome of the previous request could be read
    // as this one's.
    m_Relay.Clear();
    m_Request.Start();
}

bool BatchSender::StartUpload(EventBatch& batch)
{
    if (!IsRunning())
        return false;
    m_Idle.store(false);
    batch.inUse = true;
    batch.inFlight = true;
    // Set before sending, because Retry and Complete find their batch through this pointer.
    m_Current.store(&batch);
    if (SendBatch(batch) != 0)
        return true;
    // Nothing was left to send, so the folder goes at once; the false result lets UploadNext carry
    // on with the next one.
    batch.Delete(batch.folderName);
    FinishBatch(batch);
    return false;
}

void BatchSender::FinishBatch(EventBatch& batch)
{
    batch.Reset();
    m_Current.store(nullptr);
    m_Idle.store(true);
}

void BatchSender::GiveUp(EventBatch& batch)
{
    // The name and the report body are taken from the batch before FinishBatch resets it. With no
    // current batch, the report's completion goes directly to UploadNext.
    m_KnownNames[batch.folderName] = 1;
    batch.DeleteReportText(m_Parameters->firstText, m_Parameters->thirdText, m_Body);
    FinishBatch(batch);
    WriteHeaders(1);
    Send();
}

void BatchSender::Retry()
{
    ScopedLock lock(m_Lock);
    EventBatch* batch = m_Current.load();
    if (!batch || !IsRunning())
        return;
    const uint32_t now = GetAnalyticsSeconds();
    // A batch time of 0 means the age is unknown and the batch is kept. With a retention of
    // 2592000 seconds it expires after 30 days.
    if (m_Parameters->retentionSeconds != 0 && batch->batchSeconds != 0 &&
        int64_t(now) - int64_t(batch->batchSeconds) >= m_Parameters->retentionSeconds)
    {
        ++m_DroppedForAge;
        if (batch->Delete(batch->folderName))
        {
            FinishBatch(*batch);
            UploadNext();
        }
        else
        {
            // The folder could not be deleted, so a marker keeps ScanStored from loading it again,
            // even when the list of known names is empty.
            EventBatch::CreateMarker(m_BatchFolder, batch->folderName);
            GiveUp(*batch);
        }
        return;
    }
    Send();
}

void BatchSender::Complete()
{
    ScopedLock lock(m_Lock);
    EventBatch* batch = m_Current.load();
    if (batch)
    {
        // Removal comes before the state check, so a batch saved after a stop no longer holds the
        // envelopes already dealt with.
        batch->RemoveFirst(m_RequestEnvelopes);
        m_RequestEnvelopes = 0;
        if (!IsRunning())
        {
            // Stopped: what is left stays on disk for the next run.
            if (batch->events.Empty())
                batch->Delete(batch->folderName);
            else
                batch->SaveEvents();
            FinishBatch(*batch);
            return;
        }
        if (SendBatch(*batch) != 0)
            return;
        if (!batch->Delete(batch->folderName))
        {
            EventBatch::CreateMarker(m_BatchFolder, batch->folderName);
            GiveUp(*batch);
            return;
        }
        FinishBatch(*batch);
    }
    UploadNext();
}

void BatchSender::UploadNext()
{
    ScopedLock lock(m_Lock);
    // A batch is already in progress; its own completion will call this method again.
    if (m_Current.load())
        return;
    while (IsRunning())
    {
        EventBatch* stored = ScanStored();
        if (!stored)
            break;
        if (StartUpload(*stored))
            return;
    }
    m_Idle.store(true);
    // The folder has been worked through or sending has stopped, so the count towards the next
    // pause starts afresh.
    m_RequestsSincePause = 0;
}

EventBatch* BatchSender::ScanStored()
{
    const uint32_t now = GetAnalyticsSeconds();
    // A second listing gives folders whose delete failed another try and picks up any that
    // appeared during the first.
    for (int listing = 0; listing < 2; ++listing)
    {
        FileListing rows(kAnalyticsMemory);
        ListFolder(m_BatchFolder.c_str(), rows, false, EnumerateFilter::HiddenFiles | EnumerateFilter::VisibleFiles);
        for (const FileInfoRecord& row : rows)
        {
            const String name = PathLastComponent(String(row.path));
            // Ends the whole scan, not just this row, so rows listed after the held batch wait as
            // well.
            if (!m_HeldName.empty() && name == m_HeldName)
                return nullptr;
            const auto known = m_KnownNames.find(name);
            if (known == m_KnownNames.end())
            {
                // The id carries the seconds above its last five digits: 170000000012345 gives
                // 1700000000. A result of 0 skips the age test.
                const uint64_t seconds = EventBatch::ParseBatchId(name) / 100000;
                if (m_Parameters->retentionSeconds != 0 && seconds != 0 &&
                    int64_t(now) - int64_t(seconds) >= m_Parameters->retentionSeconds)
                    ++m_DroppedForAge;
                else if (!EventBatch::MarkerExists(m_BatchFolder, name))
                {
                    m_Stored.Reset();
                    m_Stored.root = m_BatchFolder;
                    if (m_Stored.Load(name, m_Buffer, m_BufferSize))
                        return &m_Stored;
                    m_Stored.Reset();
                    m_Stored.root = m_BatchFolder;
                }
            }
            // Reached by folders that are known, expired, marked or unloadable. A failed delete
            // records the name so that later scans skip loading it; a successful one forgets it.
            if (!m_Stored.Delete(name))
            {
                if (known == m_KnownNames.end())
                    m_KnownNames[name] = 1;
                else
                    ++known->second;
            }
            else if (known != m_KnownNames.end())
                m_KnownNames.erase(known);
        }
    }
    return nullptr;
}
