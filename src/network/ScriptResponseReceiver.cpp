/*
 * Carries a transfer's bytes to a script object through a ring buffer. ReceiveData fills the ring
 * on the transfer's side and waits while it is full; Pump empties it into script arrays and
 * answers true once the handler is finished. Completion runs the script's complete-content method
 * and then leaves a flag that a later Pump takes. Script access goes through one table of hooks,
 * tested for null before each use, so the table should be filled before handlers are attached.
 */
#include "network/ScriptResponseReceiver.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/threads/Thread.h"

#include <algorithm>
#include <cstring>

namespace scriptreceiver_detail
{

ScriptReceiverCalls s_ReceiverCalls;

// The writer's pause while the ring is full.
constexpr double kFullRingPauseSeconds = 0.001;

// 1000 gives 1024 and 0 gives 1. The loop stops at 1u << 31, since one more shift would give 0 and
// never end. The ring needs a power of two to wrap its counters with a mask.
uint32_t RoundUpToPowerOfTwo(uint32_t size)
{
    uint32_t capacity = 1;
    while (capacity < size && capacity < (1u << 31))
        capacity <<= 1;
    return capacity;
}

} // namespace scriptreceiver_detail

void SetScriptReceiverCalls(const ScriptReceiverCalls& calls)
{
    scriptreceiver_detail::s_ReceiverCalls = calls;
}

const ScriptReceiverCalls& GetScriptReceiverCalls()
{
    return scriptreceiver_detail::s_ReceiverCalls;
}

// --- ring ---------------------------------------------------------------------------

ByteRing::ByteRing(uint32_t size) : m_Capacity(scriptreceiver_detail::RoundUpToPowerOfTwo(size))
{
    m_Storage =
        static_cast<uint8_t*>(AllocateTagged(m_Capacity, kWebTransferCategory, 16, __FILE__, __LINE__));
}

ByteRing::~ByteRing()
{
    FreeTagged(m_Storage, kWebTransferCategory);
}

// The counters run on without being wrapped to the capacity; the unsigned difference is the bytes
// held, even after they overflow. One call stops at the end of the storage: with capacity 8, write
// 14 and read 10, 4 bytes are held and the index is 6, so of 5 bytes it takes min(5, 4, 2) = 2.
// The caller calls again for the rest. Only one thread may write.
uint32_t ByteRing::Write(const uint8_t* data, uint32_t length)
{
    const uint32_t write = m_Write.load(std::memory_order_relaxed);
    const uint32_t held = write - m_Read.load(std::memory_order_acquire);
    const uint32_t index = write & (m_Capacity - 1);
    const uint32_t n = std::min({length, m_Capacity - held, m_Capacity - index});
    if (n == 0)
        return 0;
    std::memcpy(m_Storage + index, data, n);
    // The counter moves after the copy, so a reader that sees the new value also sees the bytes.
    m_Write.fetch_add(n, std::memory_order_acq_rel);
    return n;
}

// Copies without consuming; the bytes leave the ring with Advance. Like Write it stops at the end
// of the storage, so it can give less than is held.
uint32_t ByteRing::Peek(uint8_t* target, uint32_t length) const
{
    const uint32_t read = m_Read.load(std::memory_order_relaxed);
    const uint32_t held = m_Write.load(std::memory_order_acquire) - read;
    const uint32_t index = read & (m_Capacity - 1);
    const uint32_t n = std::min({length, held, m_Capacity - index});
    if (n == 0)
        return 0;
    std::memcpy(target, m_Storage + index, n);
    return n;
}

// --- handler ------------------------------------------------------------------------

ScriptResponseReceiver::ScriptResponseReceiver() = default;

ScriptResponseReceiver::~ScriptResponseReceiver()
{
    if (m_BufferHandle != kNullScriptHandle && scriptreceiver_detail::s_ReceiverCalls.freeHandle)
        scriptreceiver_detail::s_ReceiverCalls.freeHandle(m_BufferHandle);
    if (GetScriptHandle() != kNullScriptHandle && scriptreceiver_detail::s_ReceiverCalls.freeHandle)
        scriptreceiver_detail::s_ReceiverCalls.freeHandle(GetScriptHandle());
}

void ScriptResponseReceiver::Attach(ScriptObject* owner)
{
    if (!owner)
    {
        LogMessage("A script download handler was attached to no object.", 0, __FILE__,
                   kScriptReceiverNullObjectLine, kScriptReceiverNullObjectMode);
        Detach();
        return;
    }
    // Overrides are looked up once per attach. A method without one stays unset and its call is
    // skipped later.
    for (int i = 0; i < ScriptReceiverCalls::kMethodCount; ++i)
        m_Methods[i] = scriptreceiver_detail::s_ReceiverCalls.findOverride
                           ? scriptreceiver_detail::s_ReceiverCalls.findOverride(owner, i)
                           : ManagedMethodPair{};
    ScriptDownloadHandler::Attach();
}

void ScriptResponseReceiver::Detach()
{
    for (ManagedMethodPair& method : m_Methods)
        method = ManagedMethodPair{};
    Stop();
    ScriptDownloadHandler::Detach();
}

// An answer below length tells the transfer to stop. A piece may exceed the ring: 3000 bytes into
// an empty ring of 1024 store 1024, then wait for Pump to make room. It must therefore not run on
// the thread that pumps, or a full ring would never empty.
size_t ScriptResponseReceiver::ReceiveData(const void* data, size_t length)
{
    // The exchange takes the stop request, so it refuses one call.
    if (m_StopFlag.exchange(0, std::memory_order_acq_rel) != 0)
        return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t taken = 0;
    while (taken < length)
    {
        const uint32_t chunk = uint32_t(std::min<size_t>(length - taken, UINT32_MAX));
        const uint32_t n = m_Ring.Write(bytes + taken, chunk);
        taken += n;
        if (n != 0)
            continue;
        // Nobody reads a stopped handler's ring: what was taken is all (the
        // transfer then fails with a write error).
        if (IsStopped())
            return taken;
        SleepSeconds(scriptreceiver_detail::kFullRingPauseSeconds);
    }
    return taken;
}

void ScriptResponseReceiver::RunCompleteContent(void* data)
{
    auto* self = static_cast<ScriptResponseReceiver*>(data);
    const ManagedMethodPair& method = self->m_Methods[ScriptReceiverCalls::kCompleteContent];
    ScriptObject* target = scriptreceiver_detail::s_ReceiverCalls.objectOf
                               ? scriptreceiver_detail::s_ReceiverCalls.objectOf(self->GetScriptHandle())
                               : nullptr;
    if (method.IsSet() && target && scriptreceiver_detail::s_ReceiverCalls.completeContent)
        scriptreceiver_detail::s_ReceiverCalls.completeContent(method, target);
    // Set even when no script method could be called, because Pump waits for this flag to report
    // the end.
    self->m_Completed.store(1, std::memory_order_release);
}

void ScriptResponseReceiver::OnCompleted()
{
    ResponseReceiver::OnCompleted();
    if (scriptreceiver_detail::s_ReceiverCalls.runOnMainQueueAndWait)
        scriptreceiver_detail::s_ReceiverCalls.runOnMainQueueAndWait(&RunCompleteContent, this);
    else
        RunCompleteContent(this);
}

float ScriptResponseReceiver::GetProgress() const
{
    const ManagedMethodPair& method = m_Methods[ScriptReceiverCalls::kGetProgress];
    if (!method.IsSet() || !scriptreceiver_detail::s_ReceiverCalls.getProgress ||
        !scriptreceiver_detail::s_ReceiverCalls.objectOf)
        return 0.0f;
    ScriptObject* target = scriptreceiver_detail::s_ReceiverCalls.objectOf(GetScriptHandle());
    float progress = 0.0f;
    if (!target || !scriptreceiver_detail::s_ReceiverCalls.getProgress(method, target, progress))
        return 0.0f;
    return std::clamp(progress, 0.0f, 1.0f);
}

void ScriptResponseReceiver::SetReceiveBuffer(ScriptObject* array, int32_t length)
{
    if (m_BufferHandle != kNullScriptHandle && scriptreceiver_detail::s_ReceiverCalls.freeHandle)
        scriptreceiver_detail::s_ReceiverCalls.freeHandle(m_BufferHandle);
    // Reset before the null test, so the freed handle is not freed again by the next call or the
    // destructor.
    m_BufferHandle = kNullScriptHandle;
    m_Buffer = nullptr;
    m_BufferLength = 0;
    if (!array)
        return;
    m_BufferHandle = scriptreceiver_detail::s_ReceiverCalls.newStrongHandle
                         ? scriptreceiver_detail::s_ReceiverCalls.newStrongHandle(array)
                         : kNullScriptHandle;
    m_Buffer = array;
    m_BufferLength = length;
}

bool ScriptResponseReceiver::Pump()
{
    if (IsStopped())
        return true;
    int32_t completed = 1;
    // The exchange clears the flag, so one completion is reported by one Pump.
    if (m_Completed.compare_exchange_strong(completed, 0, std::memory_order_acq_rel))
        return true;
    ScriptObject* target = scriptreceiver_detail::s_ReceiverCalls.objectOf
                               ? scriptreceiver_detail::s_ReceiverCalls.objectOf(GetScriptHandle())
                               : nullptr;
    if (!target && GetScriptHandle() != kNullScriptHandle)
    {
        // The script object is gone: nobody takes the bytes.
        Stop();
        return true;
    }

    // Taking the value leaves 0, so an announced length reaches the script once; a negative answer
    // stops the handler.
    const int32_t length = m_PendingLength.exchange(0, std::memory_order_acq_rel);
    const ManagedMethodPair& lengthMethod = m_Methods[ScriptReceiverCalls::kReceiveContentLength];
    if (length != 0 && lengthMethod.IsSet() && scriptreceiver_detail::s_ReceiverCalls.receiveContentLength &&
        scriptreceiver_detail::s_ReceiverCalls.receiveContentLength(lengthMethod, target, uint32_t(length)) <
            0)
    {
        Stop();
        return true;
    }
    if (m_Ring.IsEmpty())
        return false;

    const ManagedMethodPair& dataMethod = m_Methods[ScriptReceiverCalls::kReceiveData];
    // A snapshot: bytes that arrive during the loop wait for the next Pump, which keeps this call
    // bounded.
    uint32_t available = m_Ring.GetHeld();
    while (available > 0)
    {
        ScriptObject* array = m_Buffer;
        uint32_t limit = uint32_t(std::max(m_BufferLength, 0));
        // Without a preset buffer each pass makes an array for all that is left. With 4 bytes held
        // and 2 before the storage ends, the first array has 4 elements but 2 valid bytes, and the
        // next has 2. The script must go by the length passed along.
        if (!array)
        {
            array = scriptreceiver_detail::s_ReceiverCalls.newByteArray
                        ? scriptreceiver_detail::s_ReceiverCalls.newByteArray(available)
                        : nullptr;
            limit = available;
        }
        uint8_t* elements = array && scriptreceiver_detail::s_ReceiverCalls.byteArrayData
                                ? scriptreceiver_detail::s_ReceiverCalls.byteArrayData(array)
                                : nullptr;
        if (!elements || limit == 0)
        {
            // Nowhere to put the bytes: the script cannot take them.
            Stop();
            return true;
        }
        // The bytes stay held until the script took them: the transfer's
        // finish waits for an empty ring, so the complete-content call never
        // overlaps the last receive-data call.
        const uint32_t n = m_Ring.Peek(elements, limit);
        available -= n;
        CountReceived(n);
        // An answer of 0 or less refuses. Without a receive-data method nothing refuses and the
        // bytes are simply dropped.
        const bool refused =
            dataMethod.IsSet() && scriptreceiver_detail::s_ReceiverCalls.receiveData &&
            scriptreceiver_detail::s_ReceiverCalls.receiveData(dataMethod, target, array, int32_t(n)) <= 0;
        if (refused)
            Stop();
        m_Ring.Advance(n);
        if (refused)
            return true;
    }
    return false;
}
