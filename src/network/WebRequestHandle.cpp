/*
 * Collects the data of one download in a stream and turns it into a single shared result object,
 * while a ring links the handles the engine still tracks. Data flows from OnData on the request
 * thread into the stream; the final piece publishes first failure, then completion, and GetResult
 * afterwards swaps the stream for its result. Ring links and reference counts change under
 * WebRequestLock, the stream and the result under the handle's own m_StreamLock, and no method
 * here holds both. Handles are unlinked under the ring's lock but deleted after it is left.
 */
#include "network/WebRequestHandle.h"

#include "core/threads/Thread.h"
#include "files/DiskCache.h"
#include "network/WebRequest.h"

#include <cstring>

namespace
{

constexpr const char* kNoStreamText = "No stream takes the data of this URL";
// The short wait between two polls of a request that is not complete yet.
constexpr double kCompletionPollSeconds = 0.001;

WebRequestStreamFactory s_StreamFactory = nullptr;
// The ring's sentinel; null while there is no list.
WebRequestRingLink* s_Ring = nullptr;

WebRequestStream* MakeStream(const String& url)
{
    // A null from an installed factory is passed on, not replaced by a memory stream; the handle's
    // constructor turns it into a failed request.
    if (s_StreamFactory)
        return s_StreamFactory(url);
    return new MemoryWebRequestStream;
}

void DestroyHandles(const std::vector<WebRequestHandle*>& handles)
{
    for (WebRequestHandle* handle : handles)
        DeleteTagged(handle, kWebRequestCategory);
}

} // namespace

bool MemoryWebRequestStream::Write(const uint8_t* bytes, size_t length)
{
    if (m_Finished)
    {
        m_ErrorText = "The stream is finished: it takes no more data";
        return false;
    }
    // An empty piece is a success that changes nothing, so a bare final marker can pass through
    // here.
    if (length)
        m_Bytes.insert(m_Bytes.end(), bytes, bytes + length);
    return true;
}

bool MemoryWebRequestStream::Finish()
{
    // Must stay repeatable: OnData finishes the stream on the last piece and GetResult calls
    // Finish again before taking the result.
    m_Finished = true;
    return true;
}

RefCounted* MemoryWebRequestStream::TakeResult()
{
    if (!m_Finished)
        return nullptr;
    auto* result = new WebRequestBytes;
    // The swap hands the bytes over without copying them and leaves the stream empty, so a second
    // call would give an empty object, not null.
    result->bytes.swap(m_Bytes);
    return result;
}

void SetWebRequestStreamFactory(WebRequestStreamFactory factory)
{
    s_StreamFactory = factory;
}

CriticalSection& WebRequestLock()
{
    static CriticalSection lock;
    return lock;
}

void CreateWebRequestList()
{
    ScopedLock lock(WebRequestLock());
    if (s_Ring)
        return;
    s_Ring = NewTagged<WebRequestRingLink>(kWebRequestCategory);
    // An empty ring is the sentinel linked to itself, so linking and unlinking need no case for
    // null neighbours.
    s_Ring->previous = s_Ring;
    s_Ring->next = s_Ring;
}

WebRequestHandle* WebRequestHandle::Create(const String& url, uint64_t expectedSize, uint64_t version,
                                           int32_t value, bool useCache)
{
    return NewTagged<WebRequestHandle>(kWebRequestCategory, url, expectedSize, version, value, useCache);
}

WebRequestHandle* WebRequestHandle::Create(const String& url, uint64_t expectedSize, uint64_t version,
                                           int32_t value, bool useCache, WebRequestStream* stream)
{
    return NewTagged<WebRequestHandle>(kWebRequestCategory, url, expectedSize, version, value, useCache, stream);
}

WebRequestHandle::WebRequestHandle(const String& url, uint64_t expectedSize, uint64_t version, int32_t value,
                                   bool useCache, WebRequestStream* stream)
{
    m_Stream = stream ? stream : MakeStream(url);
    // Kept apart from m_Stream, which GetResult sets to null: the release steps must still tell a
    // finished request from one that had no stream.
    m_StreamMade = m_Stream != nullptr;
    if (m_Stream)
    {
        if (useCache)
            m_Stream->SetCacheFileName(DiskCacheFileName(url, expectedSize, version));
        m_Stream->SetValue(value);
        m_Stream->SetHandleFlag(true);
    }
    else
    {
        // Nothing would ever complete it: waiting on it would never end.
        m_ErrorText = kNoStreamText;
        m_Failed.store(true, std::memory_order_release);
        m_Complete.store(true, std::memory_order_release);
    }
    // This call takes WebRequestLock itself, so it comes before the lock below and needs no nested
    // entry.
    CreateWebRequestList();
    ScopedLock lock(WebRequestLock());
    m_References = 1;
    // Links the handle in just before the sentinel, so a walk from the sentinel's next meets the
    // oldest request first.
    previous = s_Ring->previous;
    next = s_Ring;
    s_Ring->previous->next = this;
    s_Ring->previous = this;
}

WebRequestHandle::~WebRequestHandle()
{
    delete m_Stream;
    if (m_Extra)
        m_Extra->Release();
    // GetResult returns this pointer without adding a reference, so a caller that keeps the result
    // longer than the handle needs one of its own.
    if (m_Result)
        m_Result->Release();
}

void WebRequestHandle::Unlink()
{
    // A null previous marks a handle outside the ring, which makes a second call harmless; Release
    // can reach this twice in one pass.
    if (!previous)
        return;
    previous->next = next;
    next->previous = previous;
    previous = nullptr;
    next = nullptr;
}

void WebRequestHandle::AddReference()
{
    ScopedLock lock(WebRequestLock());
    ++m_References;
}

void WebRequestHandle::Release()
{
    bool destroy = false;
    {
        ScopedLock lock(WebRequestLock());
        // With the ring and one user the count is 2. That user's release leaves 1 while still
        // linked, so the handle goes. If the ring gave its reference back earlier, the same
        // release goes from 1 to 0.
        --m_References;
        // The ring's reference alone keeps nothing: nobody could use it.
        if (m_References == 1 && previous)
        {
            Unlink();
            m_References = 0;
        }
        destroy = m_References <= 0;
        if (destroy)
            Unlink();
    }
    // Runs after the lock is left, so the destructors of the stream, the extra object and the
    // result do not hold up every other request.
    if (destroy)
        DeleteTagged(this, kWebRequestCategory);
}

int32_t WebRequestHandle::GetReferenceCount() const
{
    ScopedLock lock(WebRequestLock());
    return m_References;
}

bool WebRequestHandle::IsLinked() const
{
    ScopedLock lock(WebRequestLock());
    return previous != nullptr;
}

void WebRequestHandle::OnData(const uint8_t* bytes, size_t length, bool final)
{
    ScopedLock lock(m_StreamLock);
    if (!m_Stream)
        return;
    m_BytesReceived.fetch_add(length, std::memory_order_relaxed);
    // A failure sticks: later pieces are counted but not written, and the final one still
    // completes the request. With pieces of 100, 50 and 30 bytes where the second write fails, the
    // count ends at 180.
    bool failed = m_Failed.load(std::memory_order_relaxed);
    if (!failed && !m_Stream->Write(bytes, length))
    {
        m_ErrorText = m_Stream->GetErrorText();
        failed = true;
    }
    if (!failed && final)
    {
        if (m_Stream->Finish())
            m_StreamResultFlag = m_Stream->GetResultFlag();
        else
        {
            m_ErrorText = m_Stream->GetErrorText();
            failed = true;
        }
    }
    // Stored before completion, so whoever sees the request complete also sees its failure flag,
    // error text and result flag.
    m_Failed.store(failed, std::memory_order_release);
    if (final)
        m_Complete.store(true, std::memory_order_release);
}

void WebRequestHandle::WaitUntilComplete()
{
    while (!IsComplete())
        SleepSeconds(kCompletionPollSeconds);
    if (IsFailed() || !m_StreamMade)
        return;
    m_Released.store(true, std::memory_order_release);
    bool destroy = false;
    {
        ScopedLock lock(WebRequestLock());
        // Still linked means the frame hook has not given the ring's reference back yet; the check
        // under the lock keeps it from being given back twice.
        if (previous)
        {
            Unlink();
            destroy = --m_References <= 0;
        }
    }
    // Only when the waiter held no reference of its own.
    if (destroy)
        DeleteTagged(this, kWebRequestCategory);
}

RefCounted* WebRequestHandle::GetResult()
{
    ScopedLock lock(m_StreamLock);
    // Call this after completion: the code below lets the stream go, and OnData ignores whatever
    // arrives without one.
    if (m_Result || IsFailed() || !m_Stream)
        return m_Result;
    if (m_Stream->Finish())
        m_Result = m_Stream->TakeResult();
    delete m_Stream;
    m_Stream = nullptr;
    return m_Result;
}

int32_t WebRequestHandle::GetStatus()
{
    ScopedLock lock(m_StreamLock);
    // A finished memory stream reads 2 here until GetResult lets it go, and 0 from then on.
    return m_Stream ? m_Stream->GetStatus() : 0;
}

int32_t WebRequestHandle::Forward(int32_t value)
{
    ScopedLock lock(m_StreamLock);
    return m_Stream ? m_Stream->Control(value) : 0;
}

String WebRequestHandle::GetCacheFileName()
{
    ScopedLock lock(m_StreamLock);
    return m_Stream ? m_Stream->GetCacheFileName() : String();
}

void ReleaseCompletedWebRequests()
{
    std::vector<WebRequestHandle*> gone;
    {
        ScopedLock lock(WebRequestLock());
        if (!s_Ring)
            return;
        for (WebRequestRingLink* link = s_Ring->next; link != s_Ring;)
        {
            auto* handle = static_cast<WebRequestHandle*>(link);
            // Steps on before the handle is examined, because Unlink clears its next pointer.
            link = link->next;
            // A stream that handed its result over still counts: the request finished.
            if (handle->IsFailed() || !handle->m_StreamMade || !handle->IsComplete())
                continue;
            handle->m_Released.store(true, std::memory_order_release);
            handle->Unlink();
            if (--handle->m_References <= 0)
                gone.push_back(handle);
        }
    }
    DestroyHandles(gone);
}

void DestroyWebRequestList()
{
    std::vector<WebRequestHandle*> gone;
    {
        ScopedLock lock(WebRequestLock());
        if (!s_Ring)
            return;
        while (s_Ring->next != s_Ring)
        {
            auto* handle = static_cast<WebRequestHandle*>(s_Ring->next);
            // Handles with other users live on outside the ring; their last Release then goes by
            // the count alone.
            handle->Unlink();
            if (--handle->m_References <= 0)
                gone.push_back(handle);
        }
        DeleteTagged(s_Ring, kWebRequestCategory);
        s_Ring = nullptr;
    }
    DestroyHandles(gone);
}

uint32_t CountWebRequestsInList()
{
    ScopedLock lock(WebRequestLock());
    uint32_t count = 0;
    if (s_Ring)
        for (WebRequestRingLink* link = s_Ring->next; link != s_Ring; link = link->next)
            ++count;
    return count;
}
