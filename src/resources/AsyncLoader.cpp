#include "resources/AsyncLoader.h"

#include "core/memory/NewTagged.h"
#include "serialize/ObjectStore.h"

#include <atomic>

LoadOperation::LoadOperation() = default;

LoadOperation::~LoadOperation()
{
    FreeChain(m_SmallBlocks);
    FreeChain(m_LargeBlocks);
}

void LoadOperation::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void LoadOperation::Perform()
{
    if (ObjectStore* store = GetObjectStore())
    {
        float progress = 0.0f;
        LoadProgress tracker;
        tracker.output = &progress;
        tracker.total = float(m_Ids.size());
        store->LoadObjects(m_Ids.data(), int32_t(m_Ids.size()), &tracker);
        m_Progress.store(progress, std::memory_order_release);
    }
    m_Ids.Free();
}

void LoadOperation::CompleteNow()
{
    m_Progress.store(1.0f, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    m_State.store(1, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    m_State.store(2, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void* LoadOperation::AddBlock(bool large, uint32_t size)
{
    void* block = AllocateTagged(size, kLoadBlockCategory, 16, __FILE__, __LINE__);
    if (!block)
        return nullptr;
    LoadBlockNode* node = static_cast<LoadBlockNode*>(
        AllocateTagged(uint32_t(sizeof(LoadBlockNode)), kLoadBlockCategory, 16, __FILE__, __LINE__));
    if (!node)
    {
        FreeTagged(block, kLoadBlockCategory);
        return nullptr;
    }
    LoadBlockNode*& head = large ? m_LargeBlocks : m_SmallBlocks;
    *node = LoadBlockNode{block, 1, kLoadBlockCategory, head};
    head = node;
    return block;
}

void LoadOperation::FreeChain(LoadBlockNode*& head)
{
    while (head)
    {
        LoadBlockNode* next = head->next;
        if (head->owned)
            FreeTagged(head->block, head->category);
        FreeTagged(head, kLoadBlockCategory);
        head = next;
    }
}

AsyncLoader::AsyncLoader()
{
    m_Wake.Create();
    m_Thread.Start(&AsyncLoader::ThreadMain, this, 0, 0);
}

AsyncLoader::~AsyncLoader()
{
    m_Quit.store(true, std::memory_order_release);
    m_Wake.Signal();
    m_Thread.WaitForExit(true);
    // Operations that never ran lose the loader's reference.
    while (LoadOperation* operation = Pop())
        operation->Release();
}

void AsyncLoader::Queue(LoadOperation* operation)
{
    if (!operation)
        return;
    operation->AddReference();
    m_Lock.Enter();
    m_Queue.PushBack(operation);
    m_Lock.Leave();
    m_Wake.Signal();
}

LoadOperation* AsyncLoader::Pop()
{
    ScopedLock lock(m_Lock);
    if (m_Queue.empty())
        return nullptr;
    LoadOperation* operation = m_Queue[0];
    m_Queue.Erase(m_Queue.begin(), m_Queue.begin() + 1);
    return operation;
}

void* AsyncLoader::ThreadMain(void* self)
{
    AsyncLoader* loader = static_cast<AsyncLoader*>(self);
    while (loader->m_Wake.Wait())
    {
        if (loader->m_Quit.load(std::memory_order_acquire))
            break;
        while (LoadOperation* operation = loader->Pop())
        {
            operation->Perform();
            operation->CompleteNow();
            operation->Release();
        }
    }
    return nullptr;
}

namespace
{
std::atomic<AsyncLoader*> g_Loader{nullptr};
CriticalSection& LoaderCreationLock()
{
    static CriticalSection lock;
    return lock;
}
} // namespace

AsyncLoader* GetAsyncLoader()
{
    if (AsyncLoader* loader = g_Loader.load(std::memory_order_acquire))
        return loader;
    ScopedLock lock(LoaderCreationLock());
    AsyncLoader* loader = g_Loader.load(std::memory_order_acquire);
    if (!loader)
    {
        loader = NewTagged<AsyncLoader>(MemoryCategory(37));
        g_Loader.store(loader, std::memory_order_release);
    }
    return loader;
}

void DestroyAsyncLoader()
{
    ScopedLock lock(LoaderCreationLock());
    DeleteTagged(g_Loader.exchange(nullptr), MemoryCategory(37));
}
