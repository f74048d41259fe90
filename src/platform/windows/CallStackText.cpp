/*
 * Turns the calling thread's stack into text through long-lived walkers. CaptureCallStackText
 * takes the lock, makes the walkers if needed, points the string walker at a local result and
 * starts ShowCallStack. Reported entries reach OnEntry, which formats a line and passes it to the
 * walker's own Output. The target and skip count sit in the shared walker, so they are set anew
 * before each walk.
 */
#include "platform/windows/CallStackText.h"

#include "core/memory/Allocation.h"
#include "core/sync/CriticalSection.h"
#include "core/text/PathUtilities.h"
#include "core/text/TextUtilities.h"

#include <cinttypes>
#include <new>

const char kCallStackUnknownModuleText[] = "<unknown module>";

namespace
{

// Captures may come from any static destructor, so the lock is never destroyed.
CriticalSection& CallStackLock()
{
    alignas(CriticalSection) static unsigned char storage[sizeof(CriticalSection)];
    static CriticalSection* lock = new (storage) CriticalSection();
    return *lock;
}

StringCallStackWalker* s_StringWalker = nullptr;
BufferCallStackWalker* s_BufferWalker = nullptr;

// Gives null when the allocation fails; CaptureCallStackText then returns an empty string and the
// next capture tries again.
template <class Walker> Walker* CreateWalker()
{
    void* memory = AllocateTagged(uint32_t(sizeof(Walker)), kCallStackWalkerCategory, 16, __FILE__, __LINE__);
    return memory ? new (memory) Walker() : nullptr;
}

} // namespace

LineCallStackWalker::LineCallStackWalker() : CallStackReporter(kCallStackWalkerOptions, nullptr)
{
}

void LineCallStackWalker::OnEntry(int kind, const CallStackEntry& entry)
{
    // Counts reports of every kind, ahead of the filter below, so an entry that would print
    // nothing still uses up one skip.
    if (m_SkipCount > 0)
    {
        --m_SkipCount;
        return;
    }
    if (kind == kCallStackLastEntry || entry.address == 0)
        return;
    const char* module = entry.moduleName[0] ? entry.moduleName : kCallStackUnknownModuleText;
    String file(entry.lineFileName);
    ReplaceBackslashes(file);
    // The whole 64-bit address: its low half alone names no frame on this machine.
    const char* name = entry.fullUndecoratedName[0] ? entry.fullUndecoratedName : entry.name;
    String line;
    if (!file.empty())
        line = FormatString("0x%016" PRIx64 " (%s) %s:%u %s\n", entry.address, module,
                            PathLastComponent(file).c_str(), entry.lineNumber, name);
    else
        line = FormatString("0x%016" PRIx64 " (%s) %s\n", entry.address, module, name);
    Output(line.c_str());
}

void StringCallStackWalker::Output(const char* text)
{
    if (m_Target)
        m_Target->append(text);
}

void BufferCallStackWalker::Output(const char* text)
{
    if (!m_Cursor)
        return;
    // One place stays reserved for the zero: with a capacity of 4, "abcdef" stores "abc" and
    // leaves a capacity of 1, so later lines add nothing.
    while (m_Capacity > 1 && *text != 0)
    {
        *m_Cursor++ = *text++;
        --m_Capacity;
    }
    *m_Cursor = 0;
}

void CreateCallStackWalkers()
{
    if (!s_BufferWalker)
        s_BufferWalker = CreateWalker<BufferCallStackWalker>();
    if (!s_StringWalker)
        s_StringWalker = CreateWalker<StringCallStackWalker>();
}

StringCallStackWalker* GetStringCallStackWalker()
{
    return s_StringWalker;
}

BufferCallStackWalker* GetBufferCallStackWalker()
{
    return s_BufferWalker;
}

// Never inlined, so that its own frame is the one the walk leaves out.
__attribute__((noinline)) String CaptureCallStackText(int32_t skipCount)
{
    ScopedLock lock(CallStackLock());
    String result;
    CreateCallStackWalkers();
    if (StringCallStackWalker* walker = s_StringWalker)
    {
        walker->SetTarget(&result);
        walker->SetSkipCount(skipCount);
        walker->ShowCallStack(kCallStackTextFrames, 1);
        // The target is a local String, so the shared walker must let go of it before it goes out
        // of scope.
        walker->SetTarget(nullptr);
    }
    return result;
}
