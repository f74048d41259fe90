#pragma once

#include "core/script/ScriptRuntimeTypes.h"
#include "network/ScriptDownloadHandler.h"
#include "network/WebHandlers.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// A single-producer single-consumer byte ring; positions only grow (their
// difference is what is held, across the 2^32 wrap too).
class ByteRing
{
public:
    // The capacity is the size rounded up to a power of two.
    explicit ByteRing(uint32_t size);
    ~ByteRing();
    ByteRing(const ByteRing&) = delete;
    ByteRing& operator=(const ByteRing&) = delete;

    uint32_t GetCapacity() const { return m_Capacity; }
    uint32_t GetHeld() const
    {
        return m_Write.load(std::memory_order_acquire) - m_Read.load(std::memory_order_acquire);
    }
    bool IsEmpty() const { return GetHeld() == 0; }
    // Writer: copies up to the free space and the end of the storage; the count copied.
    uint32_t Write(const uint8_t* data, uint32_t length);
    // Reader: copies up to the held bytes and the end of the storage; the count copied.
    uint32_t Read(uint8_t* target, uint32_t length)
    {
        const uint32_t n = Peek(target, length);
        Advance(n);
        return n;
    }
    // Reader: the same copy, the bytes still held until Advance.
    uint32_t Peek(uint8_t* target, uint32_t length) const;
    void Advance(uint32_t n) { m_Read.fetch_add(n, std::memory_order_acq_rel); }
    // Tests start both positions anywhere (near the wrap, say).
    void SetPositions(uint32_t position)
    {
        m_Read.store(position);
        m_Write.store(position);
    }
    uint32_t GetReadPosition() const { return m_Read.load(std::memory_order_acquire); }

private:
    uint8_t* m_Storage = nullptr;
    uint32_t m_Capacity = 0;
    std::atomic<uint32_t> m_Read{0};
    std::atomic<uint32_t> m_Write{0};
};

// A managed method as the script side resolved it; nulls when it is not overridden.
struct ManagedMethodPair
{
    void* method = nullptr;
    void* klass = nullptr;
    bool IsSet() const { return method != nullptr; }
};

// What the handler needs of the script runtime, filled at start-up by the
// script side (tests install doubles). Call results: 1 true, 0 false (or
// nothing returned), -1 the method raised.
struct ScriptReceiverCalls
{
    enum Method
    {
        kReceiveData,
        kGetProgress,
        kCompleteContent,
        kReceiveContentLength,
        kMethodCount
    };
    // The override of the object's class; a null pair when there is none.
    ManagedMethodPair (*findOverride)(ScriptObject* object, int method) = nullptr;
    // The object behind a handle; null when it is gone.
    ScriptObject* (*objectOf)(ScriptHandle handle) = nullptr;
    // A new managed byte array and its elements.
    ScriptObject* (*newByteArray)(uint32_t length) = nullptr;
    uint8_t* (*byteArrayData)(ScriptObject* array) = nullptr;
    ScriptHandle (*newStrongHandle)(ScriptObject* object) = nullptr;
    void (*freeHandle)(ScriptHandle handle) = nullptr;
    int (*receiveData)(const ManagedMethodPair& method, ScriptObject* target, ScriptObject* array,
                       int32_t count) = nullptr;
    int (*receiveContentLength)(const ManagedMethodPair& method, ScriptObject* target,
                                uint32_t length) = nullptr;
    // The method's float, false when it raised or returned nothing.
    bool (*getProgress)(const ManagedMethodPair& method, ScriptObject* target, float& progress) = nullptr;
    void (*completeContent)(const ManagedMethodPair& method, ScriptObject* target) = nullptr;
    // Runs the function on the main job queue and waits for it; null runs it here.
    void (*runOnMainQueueAndWait)(void (*function)(void*), void* data) = nullptr;
};
void SetScriptReceiverCalls(const ScriptReceiverCalls& calls);
const ScriptReceiverCalls& GetScriptReceiverCalls();

// Log record of attaching to no object.
constexpr int kScriptReceiverNullObjectLine = 45;
constexpr uint32_t kScriptReceiverNullObjectMode = 512;
constexpr uint32_t kScriptReceiverRingSize = 65536;

// The response body goes to a script object: the transfer's worker writes
// into the ring, the module's pump hands the bytes to the object's
// receive-data method on the main thread.
class ScriptResponseReceiver final : public ResponseReceiver, public ScriptDownloadHandler
{
public:
    ScriptResponseReceiver();

    // Caches the object's overrides and joins the pump list; a null object
    // is logged and detaches.
    void Attach(ScriptObject* owner) override;
    // Forgets the overrides, stops and leaves the pump list.
    void Detach() override;
    // Worker: 0 once stopped, else every byte (waiting for room in the ring).
    size_t ReceiveData(const void* data, size_t length) override;
    void ReceiveContentLength(uint32_t length) override
    {
        m_PendingLength.exchange(int32_t(length), std::memory_order_acq_rel);
    }
    // Worker, after the ring drained: the complete-content method runs on the
    // main job queue while the worker waits.
    void OnCompleted() override;
    float GetProgress() const override;
    // Holds bytes and is not stopped.
    bool IsBusy() const override { return !IsStopped() && !m_Ring.IsEmpty(); }
    void OnAbort() override { Stop(); }

    // A preallocated managed array (or null) each chunk goes into.
    void SetReceiveBuffer(ScriptObject* array, int32_t length);
    // Main thread, once per frame; true when the handler leaves the pump list.
    bool Pump();
    bool Poll() override { return Pump(); }

    bool IsStopped() const { return m_Stopped.load(std::memory_order_acquire) != 0; }
    ByteRing& GetRing() { return m_Ring; }

protected:
    ~ScriptResponseReceiver() override;

private:
    void Stop()
    {
        m_StopFlag.store(1, std::memory_order_release);
        m_Stopped.store(1, std::memory_order_release);
    }
    static void RunCompleteContent(void* self);

    ManagedMethodPair m_Methods[ScriptReceiverCalls::kMethodCount];
    ScriptObject* m_Buffer = nullptr;
    ScriptHandle m_BufferHandle = kNullScriptHandle;
    int32_t m_BufferLength = 0;
    ByteRing m_Ring{kScriptReceiverRingSize};
    std::atomic<int32_t> m_PendingLength{0};
    std::atomic<int32_t> m_Completed{0};
    // Consumed by the writer on entry.
    std::atomic<int32_t> m_StopFlag{0};
    // Outlives the stop flag: nobody takes the bytes any more.
    std::atomic<int32_t> m_Stopped{0};
};
