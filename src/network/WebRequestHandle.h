#pragma once

#include "core/containers/RefCounted.h"
#include "core/containers/String.h"
#include "core/memory/NewTagged.h"
#include "core/sync/CriticalSection.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// The stream a downloading web request writes its data into. A request thread
// writes; finishing makes the result object. The status and the control
// operation are the stream kind's own.
class WebRequestStream
{
public:
    virtual ~WebRequestStream() = default;

    // False, with the error text set, when the bytes could not be taken.
    virtual bool Write(const uint8_t* bytes, size_t length) = 0;
    // False, with the error text set, when the data makes no whole result.
    virtual bool Finish() = 0;
    // The flag the stream reports once finished.
    virtual bool GetResultFlag() const = 0;
    virtual int32_t GetStatus() const = 0;
    virtual int32_t Control(int32_t value) = 0;
    // The finished stream's result, handed over with its reference (null when none).
    virtual RefCounted* TakeResult() = 0;

    const String& GetErrorText() const { return m_ErrorText; }
    void SetCacheFileName(const String& name) { m_CacheFileName = name; }
    const String& GetCacheFileName() const { return m_CacheFileName; }
    void SetValue(int32_t value) { m_Value = value; }
    int32_t GetValue() const { return m_Value; }
    void SetHandleFlag(bool on) { m_HandleFlag = on; }
    bool GetHandleFlag() const { return m_HandleFlag; }

protected:
    String m_ErrorText;

private:
    String m_CacheFileName;
    int32_t m_Value = 0;
    bool m_HandleFlag = false;
};

// The bytes of a finished memory stream (made with new).
class WebRequestBytes : public RefCounted
{
public:
    std::vector<uint8_t> bytes;
};

// The stream kind made when nothing else is installed: the data gathered in
// memory, handed over as WebRequestBytes. Status 1 while it receives, 2 once
// finished; the control operation answers 0.
class MemoryWebRequestStream : public WebRequestStream
{
public:
    bool Write(const uint8_t* bytes, size_t length) override;
    bool Finish() override;
    bool GetResultFlag() const override { return m_Finished; }
    int32_t GetStatus() const override { return m_Finished ? 2 : 1; }
    int32_t Control(int32_t) override { return 0; }
    RefCounted* TakeResult() override;

private:
    std::vector<uint8_t> m_Bytes;
    bool m_Finished = false;
};

// Makes the stream for a URL with new (null when there is none for it); the
// handle deletes it.
using WebRequestStreamFactory = WebRequestStream* (*)(const String& url);
// Null puts the memory stream back.
void SetWebRequestStreamFactory(WebRequestStreamFactory factory);

// A link of the ring of web requests; the ring's sentinel is a bare link.
struct WebRequestRingLink
{
    WebRequestRingLink* previous = nullptr;
    WebRequestRingLink* next = nullptr;
};

// A downloading web request as the engine and scripts share it: the stream
// that receives its data, whether it ended or failed, and its place in the
// one process-wide ring. Construction takes the ring's own reference; every
// user (the creator included, and the request thread) takes one more with
// AddReference and gives it back with Release. Frame hook 18 gives the ring's
// reference of each request that completed without error back, so that it
// goes with its last user; the ring's reference alone never keeps a request:
// when the last user lets go of one the ring still holds (unfinished, or
// failed), it is unlinked and destroyed at once. Ring and counts change under
// WebRequestLock; the stream is used under the handle's own lock. A URL that
// no stream is made for gives a handle that is complete and failed at once.
class WebRequestHandle : public WebRequestRingLink
{
public:
    // A new handle in the web request category, linked into the ring.
    static WebRequestHandle* Create(const String& url, uint64_t expectedSize, uint64_t version, int32_t value,
                                    bool useCache);
    // The same with the stream the caller made (with new; the handle deletes
    // it) in place of the one made for the URL.
    static WebRequestHandle* Create(const String& url, uint64_t expectedSize, uint64_t version, int32_t value,
                                    bool useCache, WebRequestStream* stream);
    WebRequestHandle(const String& url, uint64_t expectedSize, uint64_t version, int32_t value, bool useCache,
                     WebRequestStream* stream = nullptr);
    WebRequestHandle(const WebRequestHandle&) = delete;
    WebRequestHandle& operator=(const WebRequestHandle&) = delete;

    void AddReference();
    void Release();

    // The request thread's data; final marks the last piece.
    void OnData(const uint8_t* bytes, size_t length, bool final);
    // Sleeps between polls until the last piece arrived; a request that
    // succeeded then gives the ring's reference back.
    void WaitUntilComplete();
    // The finished stream's result, made once (the stream is let go then);
    // null after a failure.
    RefCounted* GetResult();
    // The stream's status, 0 without a stream.
    int32_t GetStatus();
    // The value passed to the stream's control operation; 0 without a stream.
    int32_t Forward(int32_t value);

    bool IsComplete() const { return m_Complete.load(std::memory_order_acquire); }
    bool IsFailed() const { return m_Failed.load(std::memory_order_acquire); }
    bool IsReleased() const { return m_Released.load(std::memory_order_acquire); }
    bool GetStreamResultFlag() const { return m_StreamResultFlag; }
    // Read once complete.
    const String& GetErrorText() const { return m_ErrorText; }
    uint64_t GetBytesReceived() const { return m_BytesReceived.load(std::memory_order_relaxed); }
    int32_t GetReferenceCount() const;
    bool IsLinked() const;
    // Attached with its reference; released with the handle.
    void SetExtra(RefCounted* extra) { m_Extra = extra; }
    // The cache file name the stream was given (empty without the cache or a stream).
    String GetCacheFileName();

private:
    friend void ReleaseCompletedWebRequests();
    friend void DestroyWebRequestList();
    template <class T> friend void DeleteTagged(T* object, MemoryCategory category);
    ~WebRequestHandle();
    // Under WebRequestLock.
    void Unlink();

    int32_t m_References = 0;
    std::atomic<bool> m_Released{false};
    std::atomic<bool> m_Failed{false};
    bool m_StreamResultFlag = false;
    std::atomic<bool> m_Complete{false};
    String m_ErrorText;
    RefCounted* m_Extra = nullptr;
    WebRequestStream* m_Stream = nullptr;
    RefCounted* m_Result = nullptr;
    // Set once at construction: the handle was made with a stream.
    bool m_StreamMade = false;
    std::atomic<uint64_t> m_BytesReceived{0};
    CriticalSection m_StreamLock;
};

// The lock of the ring and of every handle's count.
CriticalSection& WebRequestLock();
// Makes the ring's sentinel when there is none (the first handle does so too).
void CreateWebRequestList();
// Frame hook 18: the ring's reference of every request that completed
// without error goes back.
void ReleaseCompletedWebRequests();
// Gives the ring's reference of every handle back (destroying those that
// had no other), unlinks the rest and frees the sentinel.
void DestroyWebRequestList();
// How many handles the ring holds (tests).
uint32_t CountWebRequestsInList();
