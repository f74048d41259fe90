/*
 * Gathers process-wide services behind free functions: a start-up clock, digests, text conversion,
 * error messages, a clipboard, monitor lookup and OpenGL extension flags. Text passes through the
 * converters of TextConversion.h, with UTF-8 on the callers' side and UTF-16 inside error messages
 * and the clipboard. Shared state lives in function-local statics, atomics and one mutex-guarded
 * clipboard. The window layer can join that clipboard to a display's selection through an atomic
 * pointer; reads then ask the display first, while writes fill the local block before offering the
 * text.
 */
#include "platform/windows/SystemServices.h"

#include "platform/windows/MonitorTable.h"
#include "platform/windows/TextConversion.h"

#include <openssl/evp.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <mutex>
#include <new>

// ---- clock ---------------------------------------------------------------------------------------

namespace
{

struct StartupClock
{
    bool hasCounter;
    double factor;
    int64_t start;
};

constexpr double kMillisecondsToSeconds = 0.001;

// Gives nanoseconds on the monotonic clock, which changes to the wall time do not set back; 2 s
// and 5 ns read as 2000000005. ticks is left alone on failure.
bool ReadCounter(int64_t& ticks)
{
    timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return false;
    ticks = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
    return true;
}

int64_t ReadMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t ReadClock(const StartupClock& clock)
{
    int64_t ticks = 0;
    if (clock.hasCounter && ReadCounter(ticks))
        return ticks;
    return ReadMilliseconds();
}

} // namespace

double GetTimeSinceStartup()
{
    // A function-local static: the first callers on several threads agree on
    // one clock and one start value.
    static const StartupClock clock = []
    {
        StartupClock chosen;
        int64_t ticks = 0;
        chosen.hasCounter = ReadCounter(ticks);
        chosen.factor = chosen.hasCounter ? 1.0e-9 : kMillisecondsToSeconds;
        // hasCounter must be set before this call, because ReadClock picks its source by it; start
        // then has the same unit as later readings.
        chosen.start = ReadClock(chosen);
        return chosen;
    }();
    // The subtraction is done in integers, so a small difference keeps its precision however large
    // the raw readings are.
    return double(ReadClock(clock) - clock.start) * clock.factor;
}

// ---- digests -------------------------------------------------------------------------------------

bool ComputeSystemDigest(const void* data, size_t length, bool md5, uint8_t* digest)
{
    const uint32_t size = md5 ? kMD5DigestSize : kSha1DigestSize;
    if (!digest)
        return false;
    std::memset(digest, 0, size);
    // Null data is accepted with length 0 and gives the digest of empty input.
    if (!data && length > 0)
        return false;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context)
        return false;
    // The digest goes to a local buffer first, so a failure in the final step cannot leave partial
    // bytes in the caller's zeroed output.
    uint8_t value[EVP_MAX_MD_SIZE];
    unsigned int written = 0;
    const bool ok = EVP_DigestInit_ex(context, md5 ? EVP_md5() : EVP_sha1(), nullptr) == 1 &&
                    EVP_DigestUpdate(context, data, length) == 1 &&
                    EVP_DigestFinal_ex(context, value, &written) == 1 && written == size;
    EVP_MD_CTX_free(context);
    if (ok)
        std::memcpy(digest, value, size);
    return ok;
}

bool ComputeMD5(const void* data, size_t length, uint8_t digest[kMD5DigestSize])
{
    return ComputeSystemDigest(data, length, true, digest);
}

// ---- text conversion -----------------------------------------------------------------------------

uint32_t Utf8ToUtf16(const char* text, uint16_t* buffer, uint32_t capacity)
{
    if (!buffer || capacity == 0)
        return 0;
    const int capacityUnits = capacity > uint32_t(INT32_MAX) ? INT32_MAX : int(capacity);
    // Length -1 converts the terminator too, so it counts towards both the capacity and the
    // result: "ab" needs 3 units and returns 3.
    const int written = text ? SystemMultiByteToWide(kCodePageUtf8, text, -1, buffer, capacityUnits) : 0;
    if (written <= 0)
    {
        // A conversion that ran out of room may already have stored units; the zero in front makes
        // the output read as empty.
        buffer[0] = 0;
        return 0;
    }
    return uint32_t(written);
}

uint32_t Utf8ToWindowsPath(const char* path, uint16_t* buffer, uint32_t capacity)
{
    const uint32_t written = Utf8ToUtf16(path, buffer, capacity);
    for (uint32_t i = 0; i < written; ++i)
        if (buffer[i] == '/')
            buffer[i] = '\\';
    return written;
}

// ---- error texts ---------------------------------------------------------------------------------

namespace
{

struct ErrorText
{
    int code;
    const char* text;
};

// Our own texts for the error numbers that the platform layer reports.
constexpr ErrorText kErrorTexts[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {14, "Not enough memory resources are available to complete this operation."},
    {15, "The system cannot find the drive specified."},
    {16, "The directory cannot be removed."},
    {17, "The system cannot move the file to a different disk drive."},
    {18, "There are no more files."},
    {19, "The media is write protected."},
    {21, "The device is not ready."},
    {29, "The system cannot write to the specified device."},
    {30, "The system cannot read from the specified device."},
    {32, "The process cannot access the file because it is being used by another process."},
    {33, "The process cannot access the file because another process has locked a portion of the file."},
    {38, "Reached the end of the file."},
    {39, "The disk is full."},
    {50, "The request is not supported."},
    {80, "The file exists."},
    {87, "The parameter is incorrect."},
    {112, "There is not enough space on the disk."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {126, "The specified module could not be found."},
    {127, "The specified procedure could not be found."},
    {145, "The directory is not empty."},
    {183, "Cannot create a file when that file already exists."},
    {206, "The filename or extension is too long."},
    {267, "The directory name is invalid."},
    {1114, "A dynamic link library (DLL) initialization routine failed."},
    {1167, "The device is not connected."},
    {1460, "This operation returned because the timeout period expired."},
};

constexpr int kErrorFallbackSize = 100;
// With code 5 this gives "Error 5: Access is denied." and the text's own line end.
constexpr uint16_t kErrorMessagePattern[] = {'E', 'r', 'r', 'o', 'r', ' ', '%', '1', ':', ' ', '%', '2', 0};

} // namespace

String GetSystemErrorText(int code)
{
    for (const ErrorText& entry : kErrorTexts)
    {
        if (entry.code == code)
        {
            String text(entry.text);
            text.append("\r\n");
            return text;
        }
    }
    // This text, unlike those from the table, carries no line end.
    char fallback[kErrorFallbackSize];
    std::snprintf(fallback, sizeof fallback, "Unknown error (%d)", code);
    return String(fallback);
}

// The output is a plain run of units with no terminator, so callers must use its size. Inserts are
// copied as they are: a '%' inside one is not expanded again. A '%' before anything other than '%'
// or 1 to 9 is copied literally.
void FormatWideMessage(Utf16Array& output, const uint16_t* pattern,
                       std::initializer_list<const uint16_t*> inserts)
{
    output.ResizeUninitialized(0);
    if (!pattern)
        return;
    for (const uint16_t* p = pattern; *p; ++p)
    {
        if (*p == '%' && p[1] == '%')
        {
            output.PushBack('%');
            ++p;
        }
        else if (*p == '%' && p[1] >= '1' && p[1] <= '9')
        {
            const size_t index = size_t(p[1] - '1');
            if (index < inserts.size())
                for (const uint16_t* insert = inserts.begin()[index]; insert && *insert; ++insert)
                    output.PushBack(*insert);
            ++p;
        }
        else
        {
            output.PushBack(*p);
        }
    }
}

String GetSystemErrorMessage(int code)
{
    const String text = GetSystemErrorText(code);
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", code);
    uint16_t codeText[16];
    uint16_t wideText[1024];
    Utf8ToUtf16(digits, codeText, 16);
    Utf8ToUtf16(text.c_str(), wideText, 1024);
    Utf16Array message(MemoryCategory::Temporary);
    FormatWideMessage(message, kErrorMessagePattern, {codeText, wideText});
    String result;
    if (message.size() == 0)
        return result;
    // Capacity 0 asks for the byte count, and the second call fills a string of exactly that size.
    // The length is passed because message has no terminator.
    const int bytes = SystemWideToMultiByte(kCodePageUtf8, message.data(), int(message.size()), nullptr, 0);
    if (bytes > 0)
    {
        result.resize(size_t(bytes));
        SystemWideToMultiByte(kCodePageUtf8, message.data(), int(message.size()), result.data(), bytes);
    }
    return result;
}

// ---- clipboard -----------------------------------------------------------------------------------

namespace
{

// Kept for the whole process and never destroyed, so that a late reader at exit
// never sees a freed block.
struct Clipboard
{
    std::mutex lock;
    uint32_t format = 0;
    String data;
};

// Holds a borrowed pointer, so the object behind it must stay alive while readers may still use
// it.
std::atomic<const DisplayClipboard*> s_DisplayClipboard{nullptr};

Clipboard& GetClipboard()
{
    alignas(Clipboard) static unsigned char storage[sizeof(Clipboard)];
    static Clipboard* clipboard = new (storage) Clipboard;
    return *clipboard;
}

} // namespace

bool SetClipboardData(uint32_t format, const void* data, size_t size)
{
    Clipboard& clipboard = GetClipboard();
    // try_to_lock makes a busy clipboard an immediate false instead of a wait.
    std::unique_lock<std::mutex> open(clipboard.lock, std::try_to_lock);
    if (!open.owns_lock())
        return false;
    clipboard.format = format;
    // Null data stores an empty block whatever size says.
    clipboard.data.assign(static_cast<const char*>(data), data ? size : 0);
    return true;
}

void SetClipboardText(const String& text)
{
    Clipboard& clipboard = GetClipboard();
    std::unique_lock<std::mutex> open(clipboard.lock, std::try_to_lock);
    if (!open.owns_lock())
        return;
    clipboard.format = 0;
    clipboard.data.clear();
    // byte length x 2 + 2 bytes always hold the UTF-16 form and its terminator.
    const size_t blockSize = text.size() * 2 + 2;
    // A UTF-8 byte never yields more than one UTF-16 unit, so size() + 1 units are enough. The two
    // bytes of "é" become one unit: the block starts at 6 bytes and is cut to 4 with the
    // terminator.
    String block(blockSize, '\0');
    auto* units = reinterpret_cast<uint16_t*>(block.data());
    const uint32_t written = Utf8ToUtf16(text.c_str(), units, uint32_t(text.size() + 1));
    block.resize(written > 0 ? written * 2 : 2);
    clipboard.data = block;
    clipboard.format = kClipboardUnicodeText;
    // The lock is released before the display's callback runs, so the callback may use the
    // clipboard without finding it busy, and a slow display does not hold up other threads.
    open.unlock();
    if (const DisplayClipboard* display = s_DisplayClipboard.load())
        display->offerText(text);
}

void SetDisplayClipboard(const DisplayClipboard* clipboard)
{
    s_DisplayClipboard.store(clipboard);
}

static std::atomic<bool (*)(uint32_t&)> s_CaretBlinkQuery{nullptr};

void SetDisplayCaretBlinkQuery(bool (*query)(uint32_t& milliseconds))
{
    s_CaretBlinkQuery.store(query);
}

uint32_t GetCaretBlinkTime()
{
    uint32_t milliseconds = 0;
    if (bool (*query)(uint32_t&) = s_CaretBlinkQuery.load(); query && query(milliseconds))
        return milliseconds;
    return kDefaultCaretBlinkTime;
}

String GetClipboardText()
{
    String result;
    if (const DisplayClipboard* display = s_DisplayClipboard.load(); display && display->readText(result))
        return result;
    // A readText that returned false may still have written to result.
    result.clear();
    Clipboard& clipboard = GetClipboard();
    std::unique_lock<std::mutex> open(clipboard.lock, std::try_to_lock);
    if (!open.owns_lock() || clipboard.format != kClipboardUnicodeText || clipboard.data.size() < 2)
        return result;
    // An odd last byte is dropped: a 7-byte block from SetClipboardData gives 3 units.
    const uint32_t units = uint32_t(clipboard.data.size() / 2);
    Utf16Array wide(MemoryCategory::Temporary);
    wide.ResizeUninitialized(units);
    std::memcpy(wide.data(), clipboard.data.data(), size_t(units) * 2);
    // The search for the terminator is bounded by units, because a block placed through
    // SetClipboardData need not end in zero.
    const uint32_t length = [&]
    {
        uint32_t n = 0;
        while (n < units && wide.data()[n])
            ++n;
        return n;
    }();
    if (length == 0)
        return result;
    // One unit needs at most 3 UTF-8 bytes and a surrogate pair needs 4, so 4 per unit is ample.
    // The size is never 0 here, which would make the converter count instead of write.
    result.resize(size_t(length) * 4 + 1);
    const int bytes =
        SystemWideToMultiByte(kCodePageUtf8, wide.data(), int(length), result.data(), int(result.size()));
    result.resize(bytes > 0 ? size_t(bytes) : 0);
    return result;
}

// ---- monitors and window services ----------------------------------------------------------------

MonitorTable& GetMonitorTable()
{
    static MonitorTable table;
    return table;
}

int GetMonitorCount()
{
    return GetMonitorTable().count;
}

MonitorRecord* GetMonitorInfo(int n)
{
    MonitorTable& table = GetMonitorTable();
    if (n < 0 || n >= table.count || n >= kMaxMonitors)
        return nullptr;
    return &table.records[n];
}

namespace
{
// Static storage starts these flags as false; being atomic, they can be set and read on different
// threads.
std::atomic<bool> s_OpenGLExtensionFlags[kOpenGLExtensionFlagCount];
}

bool GetOpenGLExtensionFlag(int index)
{
    return index >= 0 && index < kOpenGLExtensionFlagCount && s_OpenGLExtensionFlags[index].load();
}

void SetOpenGLExtensionFlag(int index, bool present)
{
    if (index >= 0 && index < kOpenGLExtensionFlagCount)
        s_OpenGLExtensionFlags[index].store(present);
}
