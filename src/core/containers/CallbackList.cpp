/*
 * Registers and removes type-erased callbacks in a fixed array that stays packed in registration
 * order. Removal also corrects the cursors of invocations running on the calling thread, which the
 * invoker chains through t_CallbackInvocation.
 */
#include "core/containers/CallbackList.h"

#include "core/log/LogMessage.h"

constinit thread_local CallbackInvocation* t_CallbackInvocation = nullptr;

void CallbackList::RegisterFunction(Function plain, Function withUserData, void* userData)
{
    if (m_Count >= kCapacity)
    {
        LogMessage("CallbackList: the list already holds 64 callbacks; the callback is not registered", 0, "",
                   kFullListSourceLine, kFullListMode);
        return;
    }
    if (!plain && !withUserData)
    {
        LogMessage("CallbackList: no function given; nothing is registered", 0, "", __LINE__, 1);
        return;
    }
    Entry& entry = m_Entries[m_Count];
    // When both functions are given the plain one wins, and the stored user data then plays no
    // part in a removal.
    entry.function = plain ? plain : withUserData;
    entry.userData = userData;
    entry.withUserData = plain == nullptr;
    ++m_Count;
}

void CallbackList::UnregisterFunction(Function function, void* userData)
{
    uint32_t found = 0;
    while (found < m_Count)
    {
        const Entry& entry = m_Entries[found];
        if (entry.function == function && (!entry.withUserData || entry.userData == userData))
            break;
        ++found;
    }
    if (found == m_Count)
        return;
    for (uint32_t i = found; i + 1 < m_Count; ++i)
        m_Entries[i] = m_Entries[i + 1];
    --m_Count;
    m_Entries[m_Count] = Entry{};
    // A running invocation of this list at or past the removed place steps back
    // one, so that the entry which slid down is still called in that pass.
    for (CallbackInvocation* invocation = t_CallbackInvocation; invocation; invocation = invocation->outer)
    {
        // Removing entry 0 while it runs wraps the index to UINT32_MAX; the invoker's increment
        // brings it back to 0, where the next entry now sits.
        if (invocation->list == this && invocation->index >= found)
            --invocation->index;
    }
}

void DoNothing()
{
}
