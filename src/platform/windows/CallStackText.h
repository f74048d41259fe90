#pragma once

#include "core/containers/String.h"
#include "platform/windows/CallStackReporter.h"

#include <cstdint>

// The calling thread's call stack as text, for log records whose type asks
// for a native trace. Two walkers do the formatting: one appends to a String,
// one fills a fixed character buffer. Both are made on the first capture and
// kept until the process ends; one lock serialises every capture, so the
// walkers' target and skip count are only touched under it.

constexpr MemoryCategory kCallStackWalkerCategory = MemoryCategory(58);
// The options the walkers are made with.
constexpr uint32_t kCallStackWalkerOptions = 0x3F;
// Frames walked at most per capture.
constexpr int kCallStackTextFrames = 1024;
// Shown when a frame's module has no name.
extern const char kCallStackUnknownModuleText[];

// Formats one line per frame, after dropping the first skip-count reports.
class LineCallStackWalker : public CallStackReporter
{
public:
    LineCallStackWalker();

    void OnSymbolsInitialised(const char*, uint32_t, const char*) override {}
    void OnModuleLoaded(const char*, const char*, uint64_t, uint32_t, int, const char*, const char*,
                        uint64_t) override
    {
    }
    void OnError(const char*, int, uint64_t) override {}
    void OnEntry(int kind, const CallStackEntry& entry) override;

    int32_t GetSkipCount() const { return m_SkipCount; }
    void SetSkipCount(int32_t count) { m_SkipCount = count; }

private:
    int32_t m_SkipCount = 0;
};

// Appends every line to the target String; without a target the lines are dropped.
class StringCallStackWalker : public LineCallStackWalker
{
public:
    void Output(const char* text) override;
    void SetTarget(String* target) { m_Target = target; }
    String* GetTarget() const { return m_Target; }

private:
    String* m_Target = nullptr;
};

// Copies lines into a character buffer, cutting what does not fit; the buffer
// always ends in a zero, and the cursor stays on it so the next line overwrites it.
class BufferCallStackWalker : public LineCallStackWalker
{
public:
    void Output(const char* text) override;
    // capacity counts the terminating zero.
    void SetBuffer(char* cursor, int32_t capacity)
    {
        m_Cursor = cursor;
        m_Capacity = capacity;
    }
    char* GetCursor() const { return m_Cursor; }
    int32_t GetCapacity() const { return m_Capacity; }

private:
    char* m_Cursor = nullptr;
    int32_t m_Capacity = 0;
};

// Makes whichever of the two walkers does not exist yet.
void CreateCallStackWalkers();
StringCallStackWalker* GetStringCallStackWalker();
BufferCallStackWalker* GetBufferCallStackWalker();

// One line per frame of the calling thread, the caller's frame first, after
// skipping skipCount frames.
String CaptureCallStackText(int32_t skipCount);
