#pragma once

#include "core/memory/DynamicArray.h"

#include <cstdint>

class LinkMember;

// One side of a link: the partner (a LinkList, or a LinkMember when backIndex
// is -1) and where the matching entry lies in the partner's list.
struct LinkEntry
{
    void* partner;
    int32_t backIndex;
};

// Delivers a message to the component that holds a linked partner. Installed
// by the component layer; without one, messages go nowhere.
using LinkMessageSender = void (*)(void* partner, bool partnerIsMember, int32_t message, const void* data);
void SetLinkMessageSender(LinkMessageSender sender);

// Links stored on both sides, so that either side drops one in constant time:
// a removal swaps the last entry in and tells its counterpart the new index.
class LinkList
{
public:
    explicit LinkList(MemoryCategory category = MemoryCategory::Default) : m_Entries(category) {}
    ~LinkList() { Clear(); }
    LinkList(const LinkList&) = delete;
    LinkList& operator=(const LinkList&) = delete;

    void LinkMutual(LinkList& other);
    void RemoveAt(uint32_t index);
    // Every partner forgets this list; then the list is empty.
    void Clear();
    // Last entry first; receivers may unlink entries while it runs.
    void SendMessage(int32_t message, const void* data);
    void SendMessage(int32_t message) { SendMessage(message, nullptr); }

    uint32_t GetCount() const { return m_Entries.size(); }
    const LinkEntry& GetEntry(uint32_t index) const { return m_Entries[index]; }
    int32_t GetOwnerValue() const { return m_OwnerValue; }
    void SetOwnerValue(int32_t value) { m_OwnerValue = value; }

private:
    friend class LinkMember;

    int32_t m_OwnerValue = 0;
    DynamicArray<LinkEntry> m_Entries;
};

// A partner that belongs to at most one list.
class LinkMember
{
public:
    LinkMember() = default;
    ~LinkMember() { Unlink(); }
    LinkMember(const LinkMember&) = delete;
    LinkMember& operator=(const LinkMember&) = delete;

    // Leaves the current list first, so linking to the same list moves it last.
    void LinkTo(LinkList& list);
    void Unlink();

    LinkList* GetList() const { return m_List; }
    int32_t GetIndex() const { return m_Index; }
    int32_t GetOwnerValue() const { return m_OwnerValue; }
    void SetOwnerValue(int32_t value) { m_OwnerValue = value; }

private:
    friend class LinkList;

    int32_t m_OwnerValue = 0;
    LinkList* m_List = nullptr;
    int32_t m_Index = -1;
};
