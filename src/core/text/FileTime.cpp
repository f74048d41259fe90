/*
 * Splits a count of 100-nanosecond intervals into whole seconds, rebased to 1970, and a truncated
 * remainder.
 */
#include "core/text/FileTime.h"

void FileTimeToUnixTime(uint64_t fileTime, FileTime& out)
{
    const uint64_t q = fileTime / 10000000u;
    const int64_t seconds = int64_t(q) - int64_t(kFileTimeEpochOffsetSeconds);
    out.secondsHigh = uint16_t(uint64_t(seconds) >> 32);
    // A remainder of 9,999,999 is stored as 38,527.
    out.subSecond = uint16_t(fileTime - q * 10000000u);
    out.secondsLow = uint32_t(uint64_t(seconds));
}

void ClearTimeValue(FileTime& out)
{
    out = FileTime{};
}
