/*
 * Turns an asynchronous operation into a blocking call. WaitForAsyncOperation hands the operation
 * a counted handler and sleeps in Wait until OnCompleted, called by the platform, has stored a
 * status and result under m_Lock. On success the caller then owns the result.
 */
#include "platform/speech/AsyncOperationWait.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>

namespace {

// Stores the outcome of the operation and wakes the waiting thread.
class SyncCompletionHandler : public SpeechAsyncCompletion
{
public:
    explicit SyncCompletionHandler(MemoryCategory category) : m_Category(category) {}

    uint32_t AddRef() override { return m_References.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release() override
    {
        uint32_t left = m_References.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (!left)
        {
            // Saved first, because the destructor ends the life of m_Category.
            MemoryCategory category = m_Category;
            this->~SyncCompletionHandler();
            FreeTagged(this, category);
        }
        return left;
    }
    void OnCompleted(SpeechAsyncOperation* operation, int32_t asyncStatus) override
    {
        SpeechObject* result = nullptr;
        HResult status;
        if (asyncStatus == 1)
            status = operation->GetResults(&result);
        else
        {
            HResult error = kE_FAIL;
            status = operation->GetErrorCode(&error);
            // The reported error code may itself not be a failure; kE_FAIL then replaces it, so
            // that an operation that did not complete never looks successful to Wait.
            if (status >= 0)
                status = error < 0 ? error : kE_FAIL;
        }
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Result = result;
        m_Status = status;
        m_Signalled = true;
        m_Wake.notify_all();
    }
    HResult Wait(SpeechObject** result)
    {
        std::unique_lock<std::mutex> guard(m_Lock);
        // The flag covers a completion that came before this wait, and wake-ups without a cause.
        m_Wake.wait(guard, [this] { return m_Signalled; });
        if (m_Status < 0)
        {
            if (m_Result)
                m_Result->Release();
            m_Result = nullptr;
            return m_Status;
        }
        *result = m_Result;
        m_Result = nullptr;
        return kS_OK;
    }

private:
    MemoryCategory m_Category;
    std::atomic<uint32_t> m_References{1};
    std::mutex m_Lock;
    std::condition_variable m_Wake;
    bool m_Signalled = false;
    HResult m_Status = kS_OK;
    SpeechObject* m_Result = nullptr;
};

} // namespace

HResult WaitForAsyncOperation(MemoryCategory category, SpeechAsyncOperation* operation, SpeechObject** result)
{
    *result = nullptr;
    void* block = AllocateTaggedWithFlags(sizeof(SyncCompletionHandler), 16, category, kAllocateNullOnFailure, "", 64);
    if (!block)
        return kE_OUTOFMEMORY;
    auto* handler = new (block) SyncCompletionHandler(category);
    HResult status = operation->SetCompleted(handler);
    // Without an accepted handler no completion would come, so waiting would never end.
    if (status >= 0)
        status = handler->Wait(result);
    // Drops only the reference from construction; one held by the operation keeps the handler
    // alive until it is released.
    handler->Release();
    return status;
}
