#pragma once

#include "core/script/ScriptRuntimeApi.h"
#include "network/WebTransferState.h"
#include "object/managed/ScriptThreads.h"

// The web transfers call managed code on threads of the job queues (a
// transfer's worker, or whichever thread takes a job of the main queue): such
// a thread attaches to the script domain the requests remembered for the
// length of the call, unless it is attached already, and detaches after it.
// Without a script runtime there is nothing to attach to.
class ScopedWebTransferScriptThread
{
public:
    ScopedWebTransferScriptThread()
    {
        // A thread that is not attached has no current domain: the one the
        // requests remembered is used.
        if (GetScriptRuntimeApi().GetCurrentThread && !GetCurrentScriptThread())
            if (auto* domain = static_cast<ScriptDomain*>(GetWebTransferState().scriptDomain))
                m_Attached = AttachScriptThread(domain);
    }
    ~ScopedWebTransferScriptThread()
    {
        if (m_Attached)
            DetachScriptThread(m_Attached);
    }
    ScopedWebTransferScriptThread(const ScopedWebTransferScriptThread&) = delete;
    ScopedWebTransferScriptThread& operator=(const ScopedWebTransferScriptThread&) = delete;

private:
    ScriptThread* m_Attached = nullptr;
};
