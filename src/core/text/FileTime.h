#pragma once

#include <cstdint>

// A file's modification time: seconds since 1970-01-01 as a 48-bit value split
// over two fields, and a sub-second field that holds only the low 16 bits of
// the 100-nanosecond remainder (0..9,999,999). That field is truncated: it is
// not a fraction of a second and serves only to tell two times apart; compare
// times by Seconds() when the order matters.
struct FileTime
{
    uint16_t secondsHigh = 0;
    uint16_t subSecond = 0;
    uint32_t secondsLow = 0;

    int64_t Seconds() const { return (int64_t(secondsHigh) << 32) | secondsLow; }
    bool IsZero() const { return secondsHigh == 0 && subSecond == 0 && secondsLow == 0; }
};

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01 are this many seconds.
constexpr uint64_t kFileTimeEpochOffsetSeconds = 11644473600ull;

// From a count of 100-nanosecond intervals since 1601-01-01.
void FileTimeToUnixTime(uint64_t fileTime, FileTime& out);
void ClearTimeValue(FileTime& out);
