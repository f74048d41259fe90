/*
 * Presents a list of handlers as a single one by passing each request on to the children, newest
 * first. Requests that go through ANY_CHILD end at the first child that answers true. Where the
 * result is not a plain yes or no, another sign tells that a child has answered: a non-zero
 * offset, a non-zero id, a changed path, or a prior search with ChildWith. Enumerate differs in
 * that it asks all the children and joins their results. The list holds raw pointers, so a child
 * must outlive the calls made through it.
 */
#include "files/CompositeHandler.h"

#include <cstring>

void CompositeHandler::AddChild(FileSystemHandler* handler)
{
    // The position in the list is the priority: a handler added later goes to the end and is asked
    // before the earlier ones.
    m_Handlers.PushBack(handler);
}

// Calls op on each child, last first, until one answers true.
#define ANY_CHILD(call)                                                                                       \
    for (uint32_t i = m_Handlers.size(); i-- > 0;)                                                            \
    {                                                                                                         \
        if (m_Handlers[i]->call)                                                                              \
            return true;                                                                                      \
    }                                                                                                         \
    return false

bool CompositeHandler::Open(FileEntry& entry, int mode, int flags)
{
    // With three children the index runs 2, 1, 0. With none, the test fails before the first
    // access and the answer is false.
    ANY_CHILD(Open(entry, mode, flags));
}
bool CompositeHandler::Close(FileEntry&)
{
    return true;
}
bool CompositeHandler::OwnsPath(const char* path)
{
    ANY_CHILD(OwnsPath(path));
}
bool CompositeHandler::IsAbsolutePath(const char* path)
{
    ANY_CHILD(IsAbsolutePath(path));
}
bool CompositeHandler::GetParentFolder(FileEntry& entry, String& out)
{
    ANY_CHILD(GetParentFolder(entry, out));
}
bool CompositeHandler::IsInUse(FileEntry& entry)
{
    ANY_CHILD(IsInUse(entry));
}
bool CompositeHandler::GetCanonicalEntry(FileEntry& entry, FileEntry& out)
{
    ANY_CHILD(GetCanonicalEntry(entry, out));
}
bool CompositeHandler::SetFlags(FileEntry& entry, uint32_t mask, uint32_t values)
{
    ANY_CHILD(SetFlags(entry, mask, values));
}
bool CompositeHandler::CreateEmptyFile(FileEntry& entry)
{
    ANY_CHILD(CreateEmptyFile(entry));
}
bool CompositeHandler::CreateDirectory(FileEntry& entry)
{
    ANY_CHILD(CreateDirectory(entry));
}
bool CompositeHandler::Delete(FileEntry& entry, bool recursive)
{
    ANY_CHILD(Delete(entry, recursive));
}
bool CompositeHandler::MoveAllowingCopy(FileEntry& source, FileEntry& destination)
{
    ANY_CHILD(MoveAllowingCopy(source, destination));
}
bool CompositeHandler::Lock(FileEntry& entry, int mode)
{
    ANY_CHILD(Lock(entry, mode));
}
bool CompositeHandler::Copy(FileEntry& source, FileEntry& destination)
{
    ANY_CHILD(Copy(source, destination));
}
bool CompositeHandler::Move(FileEntry& source, FileEntry& destination)
{
    ANY_CHILD(Move(source, destination));
}
bool CompositeHandler::ExistsUnlessExcluded(FileEntry& entry, int excluded)
{
    ANY_CHILD(ExistsUnlessExcluded(entry, excluded));
}
bool CompositeHandler::Exists(FileEntry& entry)
{
    ANY_CHILD(Exists(entry));
}
#undef ANY_CHILD

uint32_t CompositeHandler::GetNameOffset(const char* path)
{
    // An offset of 0 means that the child has no answer, so the search goes on; a caller can't
    // tell a real offset of 0 from none.
    for (uint32_t i = m_Handlers.size(); i-- > 0;)
    {
        if (const uint32_t value = m_Handlers[i]->GetNameOffset(path))
            return value;
    }
    return 0;
}

void CompositeHandler::GetContentId(uint8_t out[16], FileEntry& entry)
{
    for (uint32_t i = m_Handlers.size(); i-- > 0;)
    {
        // Each child writes straight into out. One non-zero byte is enough to accept its id, while
        // sixteen zeros hand the question to the next child.
        m_Handlers[i]->GetContentId(out, entry);
        for (int b = 0; b < 16; ++b)
        {
            if (out[b])
                return;
        }
    }
    // Needed for an empty list, where nothing has written to out yet.
    std::memset(out, 0, 16);
}

bool CompositeHandler::Enumerate(FileEntry& directory, FileListing& listing, bool recursive, void* passThrough,
                                 uint32_t filter)
{
    bool any = false;
    // The call stands to the left of the || so that it runs even when any is already true. The
    // other way round, the first success would keep the remaining children out of the listing.
    for (uint32_t i = m_Handlers.size(); i-- > 0;)
        any = m_Handlers[i]->Enumerate(directory, listing, recursive, passThrough, filter) || any;
    return any;
}

FileSystemHandler* CompositeHandler::ChildWith(FileEntry& entry)
{
    // Existence decides which child answers for the entry, so IsDirectory, IsLink, IsHidden,
    // GetSize and GetLastWriteTime describe the same object.
    for (uint32_t i = m_Handlers.size(); i-- > 0;)
    {
        if (m_Handlers[i]->Exists(entry))
            return m_Handlers[i];
    }
    return nullptr;
}

bool CompositeHandler::IsDirectory(FileEntry& entry)
{
    // An older child is not asked once a newer one has the entry: a file in the newest child hides
    // a folder of that name further down, and the answer is false.
    FileSystemHandler* child = ChildWith(entry);
    return child && child->IsDirectory(entry);
}

bool CompositeHandler::IsLink(FileEntry& entry)
{
    FileSystemHandler* child = ChildWith(entry);
    return child && child->IsLink(entry);
}

bool CompositeHandler::IsHidden(FileEntry& entry)
{
    FileSystemHandler* child = ChildWith(entry);
    return child && child->IsHidden(entry);
}

void CompositeHandler::GetLastWriteTime(FileTime& out, FileEntry& entry)
{
    // Cleared first so that the caller gets a defined value when no child has the entry.
    ClearTimeValue(out);
    if (FileSystemHandler* child = ChildWith(entry))
        child->GetLastWriteTime(out, entry);
}

uint64_t CompositeHandler::GetSize(FileEntry& entry)
{
    FileSystemHandler* child = ChildWith(entry);
    // A result of 0 stands for a missing entry as well as for a child that reports 0.
    return child ? child->GetSize(entry) : 0;
}

void CompositeHandler::ToNativePath(String& out, const char* path)
{
    const size_t length = std::strlen(path);
    for (uint32_t i = m_Handlers.size(); i-- > 0;)
    {
        m_Handlers[i]->ToNativePath(out, path);
        // A child has answered when its text differs from the path in length or content; the same
        // text counts as no answer. The path is read again after out was written, so it must not
        // point into out.
        if (out.size() != length || std::memcmp(out.data(), path, length) != 0)
            return;
    }
    out.assign(path, length);
}
