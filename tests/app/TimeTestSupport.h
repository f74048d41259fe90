/*
 * Lets tests drive TimeManager without real time: a settable clock takes the place of the real
 * one, and the manager's state is edited through its own snapshot. SetClocks writes a snapshot,
 * overwrites bytes at fixed offsets and reads it back, so the offsets must match what
 * WriteFrameState emits. The clock's fields are static, so Install resets them before use.
 */
#pragma once

#include "app/TimeManager.h"
#include "object/serialize/ByteArrayBlockSource.h"

#include <cstring>
#include <vector>

// A clock that moves only when a test says so, and the sleeps asked of it.
struct ScriptedClock
{
    static inline double now = 0;
    // Added to now after every reading.
    static inline double step = 0;
    static inline std::vector<double> sleeps;

    static double Read()
    {
        const double value = now;
        // Starting at 10 with a step of 0.5, successive readings give 10, 10.5 and 11.
        now += step;
        return value;
    }
    static void Sleep(double seconds) { sleeps.push_back(seconds); }

    static void Install(double start = 0)
    {
        now = start;
        // Set step after Install, since it is cleared here.
        step = 0;
        sleeps.clear();
        SetTimeManagerClock(&Read, &Sleep);
    }
    static void Uninstall() { SetTimeManagerClock(nullptr, nullptr); }
};

inline std::vector<uint8_t> WriteTimeState(const TimeManager& time)
{
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    {
        // The cache and writer end with this block, before the bytes are copied out.
        ByteArrayBlockCache cache(bytes);
        BlockCacheWriter writer;
        writer.Init(&cache);
        time.WriteFrameState(writer);
        writer.Finish();
    }
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

inline void ReadTimeState(TimeManager& time, const std::vector<uint8_t>& state)
{
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    for (uint8_t b : state)
        bytes.PushBack(b);
    ByteArrayBlockSource source(bytes);
    BlockCacheReader reader;
    reader.Init(&source, 0, bytes.size());
    time.ReadFrameState(reader);
    reader.End();
}

// Offsets in the frame-state snapshot.
constexpr size_t kStateFrameCount = 3;
constexpr size_t kStateTimeScale = 61;
constexpr size_t kStateDynamicClock = 81;
constexpr size_t kStateFixedClock = 113;
constexpr size_t kStateActiveClock = 145;

template <class T> void PatchState(std::vector<uint8_t>& state, size_t offset, T value)
{
    // The offsets are unaligned, hence memcpy. T sets the width, so an int passed for a double
    // would overwrite just four of its eight bytes.
    std::memcpy(state.data() + offset, &value, sizeof(T));
}

// Puts the three clocks at the given times and the frame count at frame.
inline void SetClocks(TimeManager& time, double fixed, double dynamic, double active, int32_t frame)
{
    std::vector<uint8_t> state = WriteTimeState(time);
    PatchState(state, kStateFrameCount, frame);
    PatchState(state, kStateDynamicClock, dynamic);
    PatchState(state, kStateFixedClock, fixed);
    PatchState(state, kStateActiveClock, active);
    ReadTimeState(time, state);
}
