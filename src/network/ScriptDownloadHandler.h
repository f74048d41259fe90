#pragma once

#include <atomic>
#include <cstdint>

struct WebHandlerNode;

// A download handler bound to a script object: the bytes a transfer receives
// wait in the handler until the main thread hands them to the script object
// from the web-transfer module's pump. Bound, it sits in the module's handler
// list; detached, it is finished and out of the list.
class ScriptDownloadHandler
{
public:
    ScriptDownloadHandler() = default;
    virtual ~ScriptDownloadHandler();
    ScriptDownloadHandler(const ScriptDownloadHandler&) = delete;
    ScriptDownloadHandler& operator=(const ScriptDownloadHandler&) = delete;

    // Main thread: appends the handler to the module's list (once).
    void Attach();
    // Main thread: out of the list, and finished.
    void Detach();
    // Any thread: the next Poll reports the handler finished.
    void RequestDetach() { m_DetachRequest.store(1, std::memory_order_release); }
    bool IsFinished() const { return m_Finished.load(std::memory_order_acquire) != 0; }
    void SetFinished() { m_Finished.store(1, std::memory_order_release); }

    // Main thread, once per frame: true when the handler is finished (its
    // flag set, or a pending detach request taken); otherwise it delivers
    // what arrived and answers false.
    virtual bool Poll();

    // The handler's node in the module's list; null while it is in none.
    WebHandlerNode* GetListNode() const { return m_Node; }
    // The pump took the node out and freed it.
    void ForgetListNode() { m_Node = nullptr; }

protected:
    // Hands the pending data to the script object; true when that failed and
    // the handler is finished. Nothing to deliver here.
    virtual bool Deliver() { return false; }

private:
    WebHandlerNode* m_Node = nullptr;
    std::atomic<uint8_t> m_Finished{0};
    std::atomic<uint8_t> m_DetachRequest{0};
};
