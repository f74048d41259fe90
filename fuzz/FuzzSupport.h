#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The entry every target defines: libFuzzer calls it in the fuzz build, the
// replay driver (ReplayMain.cpp) in the normal build.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Drops every log record and printed line, so that a run is not slowed down by
// the messages that damaged input is meant to produce. With a collector, the
// printed lines are handed to it instead (cleared by the caller).
void QuietFuzzLog(std::vector<std::string>* printedLines = nullptr);

// A new folder of the run's own, in memory where the system has one (every
// write of the stores the targets fill is synced), named after the target.
std::string MakeFuzzFolder(const char* name);

// Replaces the file at path (of the system's own file system) by the bytes.
void ReplaceFuzzFile(const std::string& path, const std::string& bytes);

// Stops the run with a report when a property that must hold for every input
// does not: a sanitizer-style fault that the fuzzer records as a crash.
[[noreturn]] void FuzzCheckFailed(const char* what, const char* file, int line);
#define FUZZ_CHECK(condition)                                                                                \
    do                                                                                                       \
    {                                                                                                        \
        if (!(condition))                                                                                    \
            FuzzCheckFailed(#condition, __FILE__, __LINE__);                                                 \
    } while (0)

// Takes values off the front of an input; past its end every value is zero or empty.
class FuzzInput
{
public:
    FuzzInput(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}

    bool Empty() const { return m_Position >= m_Size; }
    size_t Left() const { return m_Size - m_Position; }
    uint8_t Byte() { return Empty() ? 0 : m_Data[m_Position++]; }
    uint32_t Word()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= uint32_t(Byte()) << (8 * i);
        return value;
    }
    // Up to the next zero byte (dropped) or the end of the input.
    std::string Text()
    {
        std::string text;
        while (!Empty() && m_Data[m_Position] != 0)
            text.push_back(char(m_Data[m_Position++]));
        if (!Empty())
            ++m_Position;
        return text;
    }
    // Everything not taken yet.
    std::string Rest()
    {
        std::string text(reinterpret_cast<const char*>(m_Data + m_Position), Left());
        m_Position = m_Size;
        return text;
    }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Position = 0;
};
