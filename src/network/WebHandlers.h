#pragma once

#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "core/memory/NewTagged.h"
#include "core/sync/CriticalSection.h"
#include "core/script/ScriptRuntimeTypes.h"
#include "network/WebTransferState.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

// What Read answers when it has no body to give; it cannot be a byte count.
constexpr size_t kBodySourceReadFailure = ~size_t(0);
// Announced lengths are reserved at most this far ahead of the bytes: the
// length comes from the server, which may announce far more than it sends.
constexpr uint32_t kMaxReserveAhead = 64u << 20;

// Handlers are shared between the script object that owns one and the
// request that uses it; the last reference frees it. Every handler lives in
// the web transfers' memory category.
template <class T, class... Arguments> T* NewWebHandler(Arguments&&... arguments)
{
    return NewTagged<T>(kWebTransferCategory, std::forward<Arguments>(arguments)...);
}

// The body of a request.
class RequestBodySource
{
public:
    RequestBodySource() = default;
    RequestBodySource(const RequestBodySource&) = delete;
    RequestBodySource& operator=(const RequestBodySource&) = delete;

    void AddReference() { m_References.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    int32_t GetReferenceCount() const { return m_References.load(std::memory_order_acquire); }

    virtual void Detach() {}
    virtual void Attach(ScriptObject* /*owner*/) {}
    virtual void Reset() = 0;
    // Copies up to size * count bytes; kBodySourceReadFailure when it has no body.
    virtual size_t Read(void* buffer, size_t size, size_t count) = 0;
    virtual uint32_t GetDataLength() const = 0;
    virtual const uint8_t* GetData() const = 0;
    virtual uint32_t GetBytesSent() const = 0;
    virtual float GetProgress() const = 0;

    ScriptHandle GetScriptHandle() const { return m_ScriptHandle; }
    void SetScriptHandle(ScriptHandle handle) { m_ScriptHandle = handle; }
    const String& GetContentType() const { return m_ContentType; }
    void SetContentType(std::string_view type) { m_ContentType.assign(type); }

protected:
    virtual ~RequestBodySource() = default;

private:
    std::atomic<int32_t> m_References{1};
    ScriptHandle m_ScriptHandle = kNullScriptHandle;
    String m_ContentType;
};

// A body of bytes copied in at creation, or none at all.
class RawRequestBodySource final : public RequestBodySource
{
public:
    // Without an array the handler has no body; an empty array, or memory
    // that cannot be had, gives null (the script side raises an argument error).
    static RawRequestBodySource* Create(bool hasArray, const void* data, int32_t length);

    void Reset() override { m_Position = 0; }
    size_t Read(void* buffer, size_t size, size_t count) override;
    uint32_t GetDataLength() const override { return m_Length; }
    const uint8_t* GetData() const override { return m_Data; }
    uint32_t GetBytesSent() const override { return m_Position; }
    float GetProgress() const override;

    RawRequestBodySource() = default;
    ~RawRequestBodySource() override;

private:
    uint8_t* m_Data = nullptr;
    uint32_t m_Length = 0;
    uint32_t m_Position = 0;
};

// Where a response body goes.
class ResponseReceiver
{
public:
    ResponseReceiver() = default;
    ResponseReceiver(const ResponseReceiver&) = delete;
    ResponseReceiver& operator=(const ResponseReceiver&) = delete;

    void AddReference() { m_References.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    int32_t GetReferenceCount() const { return m_References.load(std::memory_order_acquire); }

    virtual void Detach() {}
    virtual void Attach(ScriptObject* /*owner*/) {}
    // The bytes accepted; fewer than offered fails the transfer.
    virtual size_t ReceiveData(const void* data, size_t length) = 0;
    virtual void ReceiveContentLength(uint32_t /*length*/) {}
    virtual void OnCompleted() { m_Done.store(1, std::memory_order_release); }
    virtual const uint8_t* GetData() const { return nullptr; }
    virtual uint32_t GetExpectedLength() const { return 0; }
    virtual uint32_t GetDataLength() const { return 0; }
    virtual float GetProgress() const { return IsDone() ? 1.0f : 0.0f; }
    // 0 go on, 1 the request is complete without a transfer, else its error.
    virtual int32_t Prepare() { return 0; }
    virtual void OnFailed() {}
    virtual bool IsDone() const { return m_Done.load(std::memory_order_acquire) != 0; }
    // 0 unless the handler itself failed.
    virtual int32_t GetResult() const { return 0; }
    virtual bool IsBusy() const { return false; }
    // Any thread: the request was aborted.
    virtual void OnAbort() {}

    ScriptHandle GetScriptHandle() const { return m_ScriptHandle; }
    void SetScriptHandle(ScriptHandle handle) { m_ScriptHandle = handle; }
    uint32_t GetReceivedCount() const { return m_Received.load(std::memory_order_acquire); }

protected:
    virtual ~ResponseReceiver() = default;
    void CountReceived(size_t length)
    {
        m_Received.fetch_add(static_cast<uint32_t>(length), std::memory_order_acq_rel);
    }

private:
    ScriptHandle m_ScriptHandle = kNullScriptHandle;
    std::atomic<uint8_t> m_Done{0};
    std::atomic<int32_t> m_References{1};
    std::atomic<uint32_t> m_Received{0};
};

// Keeps every byte of the body.
class BufferResponseReceiver : public ResponseReceiver
{
public:
    BufferResponseReceiver() = default;

    size_t ReceiveData(const void* data, size_t length) override;
    void ReceiveContentLength(uint32_t length) override;
    const uint8_t* GetData() const override { return m_Bytes.data(); }
    // The announced length, or the room reserved when that is more.
    uint32_t GetExpectedLength() const override;
    uint32_t GetDataLength() const override { return m_Bytes.size(); }
    float GetProgress() const override;

    uint32_t GetReservedBytes() const { return m_Bytes.capacity(); }
    // Readers on other threads (script getters, a streamed clip) hold the lock
    // while they use the bytes: an append may move them.
    void LockBytes() const { m_BytesLock.Enter(); }
    void UnlockBytes() const { m_BytesLock.Leave(); }
    // The received bytes as text (empty when there are none).
    std::string_view GetText() const
    {
        return std::string_view(reinterpret_cast<const char*>(m_Bytes.data()), m_Bytes.size());
    }

protected:
    ~BufferResponseReceiver() override = default;
    DynamicArray<uint8_t> m_Bytes{kWebTransferCategory};
    mutable CriticalSection m_BytesLock;

private:
    uint32_t m_AnnouncedLength = 0;
};
