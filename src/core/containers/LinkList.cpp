/*
 * Keeps two-sided links consistent while either side adds, drops or clears them. Each entry names
 * its partner and the slot of its counterpart there, so moving an entry obliges RemoveAt to
 * correct that slot number. Clear and LinkMember::Unlink drop one side themselves and use RemoveAt
 * for the other.
 */
#include "core/containers/LinkList.h"

#include <algorithm>

namespace {

LinkMessageSender s_Sender = nullptr;

} // namespace

void SetLinkMessageSender(LinkMessageSender sender)
{
    s_Sender = sender;
}

void LinkList::LinkMutual(LinkList& other)
{
    int32_t ownIndex = int32_t(m_Entries.size());
    // Linking a list to itself pushes both entries here: with 3 entries they land at 3 and 4, so
    // the first must name 4.
    int32_t otherIndex = int32_t(other.m_Entries.size()) + (&other == this ? 1 : 0);
    m_Entries.PushBack(LinkEntry{&other, otherIndex});
    other.m_Entries.PushBack(LinkEntry{this, ownIndex});
}

// Drops this side's entry only; the partner of the removed entry is not told.
void LinkList::RemoveAt(uint32_t index)
{
    uint32_t last = m_Entries.size() - 1;
    // On an empty list last wraps to UINT32_MAX, so the index test alone would let the call
    // through.
    if (index > last || m_Entries.empty())
        return;
    if (index != last)
    {
        LinkEntry moved = m_Entries[last];
        m_Entries[index] = moved;
        if (moved.backIndex < 0)
            static_cast<LinkMember*>(moved.partner)->m_Index = int32_t(index);
        else
            static_cast<LinkList*>(moved.partner)->m_Entries[uint32_t(moved.backIndex)].backIndex =
                int32_t(index);
    }
    m_Entries.ResizeUninitialized(last);
}

void LinkList::Clear()
{
    // From the back, so that the partners' fix-ups of entries still to come
    // land on entries that are still there.
    while (!m_Entries.empty())
    {
        uint32_t index = m_Entries.size() - 1;
        LinkEntry entry = m_Entries[index];
        m_Entries.ResizeUninitialized(index);
        if (entry.backIndex < 0)
        {
            auto* member = static_cast<LinkMember*>(entry.partner);
            member->m_List = nullptr;
            member->m_Index = -1;
        }
        else
            static_cast<LinkList*>(entry.partner)->RemoveAt(uint32_t(entry.backIndex));
    }
    m_Entries.Free();
}

void LinkList::SendMessage(int32_t message, const void* data)
{
    int32_t index = int32_t(m_Entries.size()) - 1;
    while (index >= 0)
    {
        const LinkEntry entry = m_Entries[uint32_t(index)];
        if (s_Sender)
            s_Sender(entry.partner, entry.backIndex < 0, message, data);
        // If a receiver cuts 5 entries down to 2 while index is 4, the walk resumes at min(2, 4) -
        // 1 = 1.
        index = std::min(int32_t(m_Entries.size()), index) - 1;
    }
}

void LinkMember::LinkTo(LinkList& list)
{
    Unlink();
    m_List = &list;
    // Read after Unlink, which may just have shortened this same list.
    m_Index = int32_t(list.m_Entries.size());
    list.m_Entries.PushBack(LinkEntry{this, -1});
}

void LinkMember::Unlink()
{
    if (m_List)
        m_List->RemoveAt(uint32_t(m_Index));
    m_List = nullptr;
    m_Index = -1;
}
