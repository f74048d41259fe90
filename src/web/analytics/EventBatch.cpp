#include "web/analytics/EventBatch.h"

#include "core/hash/SpookyHash.h"
#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"
#include "core/text/PathUtilities.h"
#include "core/text/TextUtilities.h"
#include "files/FileConveniences.h"
#include "files/FileHandle.h"
#include "files/FileSystem.h"
#include "web/analytics/AnalyticsMemory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace eventbatch_detail
{

std::atomic<uint16_t> g_BatchCounter{0};
std::atomic<AnalyticsSecondsClock> g_SecondsClock{nullptr};

constexpr uint64_t kFolderHashSeed = 0x0000000012345678ull;
constexpr uint64_t kBatchIdMask = (1ull << 49) - 1;
constexpr uint64_t kSecondsFactor = 100000;

// The fixed texts of the two bodies and of the diagnostic text.
constexpr const char* kArrayOpen = "[";
constexpr const char* kArraySeparator = ",";
constexpr const char* kArrayClose = "]";
constexpr const char* kLinesOpen = "{\"";
constexpr const char* kLinesMemberSeparator = "\":";
constexpr const char* kLinesClose = "}\n";

void AppendJsonString(String& out, const String& text)
{
    out += '"';
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += c;
        }
        else if (uint8_t(c) < 0x20)
            out += FormatString("\\u%04x", unsigned(uint8_t(c)));
        else
            out += c;
    }
    out += '"';
}

void AppendMemberName(String& out, const String& name)
{
    AppendJsonString(out, name);
    out += ':';
}

bool EntryFlag(const String& path)
{
    FileEntry entry(path.c_str());
    const bool flag = entry.IsInUse();
    entry.Release();
    return flag;
}

} // namespace eventbatch_detail

using namespace eventbatch_detail;

void SetAnalyticsSecondsClock(AnalyticsSecondsClock clock)
{
    g_SecondsClock.store(clock);
}

uint32_t GetAnalyticsSeconds()
{
    if (AnalyticsSecondsClock clock = g_SecondsClock.load())
        return clock();
    return uint32_t(std::time(nullptr));
}

bool WriteAnalyticsFile(const String& path, const void* data, size_t size)
{
    String resolved;
    ResolvePath(resolved, path.c_str());
    FileEntry entry(resolved.c_str());
    // The old file stays whole until the new one is complete.
    const bool written = entry.owner && entry.owner->WriteFileAtomically(entry, data, size);
    entry.Release();
    if (written)
        SetPathFlags(resolved.c_str(), kAnalyticsFileFlags, kAnalyticsFileFlags);
    return written;
}

bool ReadAnalyticsFile(const String& path, String& text)
{
    if (GetFileSize(path.c_str()) == 0)
        return false;
    return ReadFileToString(text, path.c_str()) && !text.empty();
}

// ---- envelopes ----------------------------------------------------------------------------------------

EventEnvelope* EventEnvelope::Create()
{
    return NewTagged<EventEnvelope>(kAnalyticsMemory);
}

void EventEnvelope::Release()
{
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        DeleteTagged(this, kAnalyticsMemory);
}

void EventEnvelopeList::Reserve(uint32_t needed)
{
    if (needed <= m_Capacity)
        return;
    const uint32_t capacity = std::max(needed, m_Capacity + m_Capacity / 2);
    m_Items = static_cast<EventEnvelope**>(ReallocateTagged(m_Items, capacity * uint32_t(sizeof(EventEnvelope*)), 16,
                                                            kAnalyticsMemory, 0, __FILE__, __LINE__));
    m_Capacity = capacity;
}

void EventEnvelopeList::Clear()
{
    for (uint32_t i = 0; i < m_Size; ++i)
        m_Items[i]->Release();
    m_Size = 0;
    flaggedCount = 0;
}

void EventEnvelopeList::Destroy()
{
    Clear();
    if (m_Items)
        FreeTagged(m_Items, kAnalyticsMemory);
    m_Items = nullptr;
    m_Capacity = 0;
}

void EventEnvelopeList::Append(EventEnvelope* envelope)
{
    envelope->AddRef();
    Reserve(m_Size + 1);
    m_Items[m_Size++] = envelope;
    if (envelope->eventClass & 1)
        ++flaggedCount;
}

void EventEnvelopeList::RemoveFirst(uint32_t n)
{
    n = std::min(n, m_Size);
    for (uint32_t i = 0; i < n; ++i)
    {
        if (m_Items[i]->eventClass & 1)
            --flaggedCount;
        m_Items[i]->Release();
    }
    std::memmove(m_Items, m_Items + n, (m_Size - n) * sizeof(EventEnvelope*));
    m_Size -= n;
}

bool EventEnvelopeList::ParseLine(const char* line, size_t length)
{
    if (length == 0)
        return false;
    EventEnvelope* envelope = EventEnvelope::Create();
    const char* separator = static_cast<const char*>(std::memchr(line, kEventLineSeparator, length));
    bool classed = false;
    if (line[0] == kEventLinePrefix && separator)
    {
        // The class number runs from after the prefix up to the separator.
        const String number(line + 1, size_t(separator - line - 1));
        char* end = nullptr;
        const long value = std::strtol(number.c_str(), &end, 10);
        if (!number.empty() && end != number.c_str())
        {
            envelope->eventClass = int32_t(value);
            envelope->text.assign(separator + 1, size_t(line + length - separator - 1));
            classed = true;
        }
    }
    if (!classed)
        envelope->text.assign(line, length);
    Append(envelope);
    envelope->Release();
    return true;
}

bool EventEnvelopeList::ReadFile(File& file, char* buffer, uint32_t bufferSize)
{
    if (!buffer || bufferSize == 0)
        return false;
    Clear();
    uint64_t remaining = file.GetSize();
    if (remaining == 0)
        return false;
    String pending;
    uint64_t position = 0;
    while (remaining > 0)
    {
        const uint64_t want = std::min<uint64_t>(remaining, bufferSize);
        const uint64_t got = file.ReadAt(position, buffer, want);
        if (got == 0)
            return false;
        position += got;
        remaining -= std::min(remaining, got);
        const char* at = buffer;
        const char* end = buffer + got;
        while (const char* feed = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at))))
        {
            if (pending.empty())
                ParseLine(at, size_t(feed - at));
            else
            {
                pending.append(at, size_t(feed - at));
                ParseLine(pending.data(), pending.size());
                pending.clear();
            }
            at = feed + 1;
        }
        pending.append(at, size_t(end - at));
    }
    // A last line without its line feed is cut: it is not an event.
    return true;
}

void EventEnvelopeList::WriteLines(String& out) const
{
    for (uint32_t i = 0; i < m_Size; ++i)
    {
        const EventEnvelope* envelope = m_Items[i];
        // A plain line reads back as class 0 with that text only when it is not
        // empty (an empty line is no event) and does not start like a class.
        const bool plain =
            envelope->eventClass == 0 && !envelope->text.empty() && envelope->text[0] != kEventLinePrefix;
        if (!plain)
            out += FormatString("%c%d%c", kEventLinePrefix, envelope->eventClass, kEventLineSeparator);
        out += envelope->text;
        out += '\n';
    }
}

bool EventEnvelopeList::WriteFile(const String& path, bool* written) const
{
    String lines;
    WriteLines(lines);
    const bool replaced = WriteAnalyticsFile(path, lines.data(), lines.size());
    if (written)
        *written = replaced;
    return replaced && m_Size != 0;
}

uint32_t EventEnvelopeList::JoinLines(uint32_t n, String& out, int32_t& flagged) const
{
    n = std::min(n, m_Size);
    uint32_t joined = 0;
    flagged = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        if (m_Items[i]->text.empty())
            continue;
        out += m_Items[i]->text;
        out += '\n';
        ++joined;
        if (m_Items[i]->eventClass & 1)
            ++flagged;
    }
    return joined;
}

uint32_t EventEnvelopeList::JoinArray(uint32_t n, String& out, int32_t& flagged) const
{
    n = std::min(n, m_Size);
    uint32_t joined = 0;
    flagged = 0;
    String array;
    for (uint32_t i = 0; i < n; ++i)
    {
        if (m_Items[i]->text.empty())
            continue;
        array += joined == 0 ? kArrayOpen : kArraySeparator;
        array += m_Items[i]->text;
        ++joined;
        if (m_Items[i]->eventClass & 1)
            ++flagged;
    }
    if (joined != 0)
    {
        array += kArrayClose;
        out += array;
    }
    return joined;
}

// ---- batches ------------------------------------------------------------------------------------------

void EventBatch::SetNextCounter(uint16_t counter)
{
    g_BatchCounter.store(counter);
}

void EventBatch::Reset()
{
    folderName.clear();
    commonText.clear();
    extraText.clear();
    events.Clear();
    batchId = 0;
    batchSeconds = 0;
    batchCounter = 0;
    dirty = false;
    std::memset(deleteReport, 0, sizeof(deleteReport));
    inUse = false;
    inFlight = false;
    timerArmed = false;
    timerFired = false;
}

void EventBatch::NewId()
{
    batchSeconds = GetAnalyticsSeconds();
    batchCounter = g_BatchCounter.fetch_add(1);
    batchId = (uint64_t(batchSeconds) * kSecondsFactor + batchCounter) & kBatchIdMask;
}

String EventBatch::FolderName() const
{
    uint64_t h1 = kFolderHashSeed;
    uint64_t h2 = kFolderHashSeed;
    SpookyHash128(commonText.data(), commonText.size(), &h1, &h2);
    return FormatString("%llu-%08x", static_cast<unsigned long long>(batchId), unsigned(uint32_t(h1)));
}

void EventBatch::RemoveFirst(uint32_t n)
{
    if (events.Empty())
        return;
    events.RemoveFirst(n);
    dirty = true;
}

bool EventBatch::WriteEventsFile()
{
    bool written = false;
    events.WriteFile(JoinPath(JoinPath(root, folderName), kBatchEventsFileName), &written);
    return written;
}

bool EventBatch::Save()
{
    if (folderName.empty())
    {
        if (batchId == 0)
            NewId();
        folderName = FolderName();
    }
    const String folder = JoinPath(root, folderName);
    if (!DirectoryExists(folder.c_str()) && !CreateDirectoryAt(folder.c_str(), false))
        return false;
    const bool eventsWritten = WriteEventsFile();
    const bool commonWritten =
        WriteAnalyticsFile(JoinPath(folder, kBatchCommonFileName), commonText.data(), commonText.size());
    if (!extraText.empty())
        WriteAnalyticsFile(JoinPath(folder, kBatchExtraFileName), extraText.data(), extraText.size());
    // The events on disk match memory only when their file was replaced.
    if (eventsWritten)
        dirty = false;
    return eventsWritten || commonWritten;
}

bool EventBatch::SaveEvents()
{
    if (!dirty)
        return false;
    if (!WriteEventsFile())
        return false;
    dirty = false;
    return true;
}

uint64_t EventBatch::ParseBatchId(const String& name)
{
    return uint64_t(std::strtoll(name.c_str(), nullptr, 10));
}

bool EventBatch::Load(const String& name, char* buffer, uint32_t bufferSize)
{
    batchId = ParseBatchId(name);
    batchSeconds = uint32_t(batchId / kSecondsFactor);
    batchCounter = uint16_t(batchId - uint64_t(batchSeconds) * kSecondsFactor);
    folderName = name;
    const String folder = JoinPath(root, name);
    bool eventsRead = false;
    {
        File file;
        if (file.Open(JoinPath(folder, kBatchEventsFileName).c_str(), 0, 1))
        {
            eventsRead = events.ReadFile(file, buffer, bufferSize);
            file.Close();
        }
    }
    const bool commonRead = ReadAnalyticsFile(JoinPath(folder, kBatchCommonFileName), commonText);
    ReadAnalyticsFile(JoinPath(folder, kBatchExtraFileName), extraText);
    const bool loaded = eventsRead || commonRead;
    if (loaded)
        dirty = false;
    return loaded;
}

bool EventBatch::Delete(const String& name)
{
    std::memset(deleteReport, 0, sizeof(deleteReport));
    const String folder = JoinPath(root, name);
    DeleteIfExists(folder.c_str(), true);
    if (!DirectoryExists(folder.c_str()))
        return true;
    DeleteIfExists(folder.c_str(), true);
    if (!DirectoryExists(folder.c_str()))
        return true;
    deleteReport[0] = EntryFlag(folder);
    const char* names[2] = {kBatchEventsFileName, kBatchCommonFileName};
    for (int i = 0; i < 2; ++i)
    {
        const String path = JoinPath(folder, names[i]);
        bool deleted = true;
        if (FileExists(path.c_str()) && !DeletePath(path.c_str()))
        {
            deleteReport[2 + 2 * i] = EntryFlag(path);
            WriteBytesToFile("\n", 1, path.c_str());
            deleted = DeletePath(path.c_str());
        }
        deleteReport[1 + 2 * i] = deleted;
    }
    DeleteIfExists(folder.c_str(), true);
    return !DirectoryExists(folder.c_str());
}

bool EventBatch::MarkerExists(const String& folder, const String& name)
{
    return FileExists(JoinPath(JoinPath(folder, name), kBatchMarkerFileName).c_str());
}

bool EventBatch::CreateMarker(const String& folder, const String& name)
{
    const String path = JoinPath(JoinPath(folder, name), kBatchMarkerFileName);
    return EnsureFile(path.c_str());
}

uint32_t EventBatch::LinesBody(uint32_t n, const String& memberName, String& out, int32_t& flagged) const
{
    flagged = 0;
    if (n == 0)
        return 0;
    out.clear();
    if (!commonText.empty())
    {
        out += kLinesOpen;
        out += memberName;
        out += kLinesMemberSeparator;
        out += commonText;
        out += kLinesClose;
    }
    return events.JoinLines(n, out, flagged);
}

uint32_t EventBatch::JsonBody(uint32_t n, const String& commonName, const String& eventsName, String& out,
                              int32_t& flagged) const
{
    flagged = 0;
    if (n == 0)
        return 0;
    out = "{";
    if (!commonText.empty())
    {
        AppendMemberName(out, commonName);
        out += commonText;
    }
    String array;
    const uint32_t joined = events.JoinArray(n, array, flagged);
    if (!array.empty())
    {
        if (!commonText.empty())
            out += ',';
        AppendMemberName(out, eventsName);
        out += array;
    }
    out += '}';
    return joined;
}

void EventBatch::DeleteReportText(const String& commonName, const String& reportName, String& out) const
{
    out = "{";
    if (!commonText.empty())
    {
        AppendMemberName(out, commonName);
        out += commonText;
        out += ',';
    }
    AppendMemberName(out, reportName);
    out += "{\"root\":";
    AppendJsonString(out, root);
    out += ",\"folderName\":";
    AppendJsonString(out, folderName);
    const char* names[2] = {kBatchEventsFileName, kBatchCommonFileName};
    for (int i = 0; i < 2; ++i)
        out += FormatString(",\"%s\":{\"deleted\":%d,\"flag\":%d}", names[i], deleteReport[1 + 2 * i] ? 1 : 0,
                            deleteReport[2 + 2 * i] ? 1 : 0);
    out += FormatString(",\"folderFlag\":%d}}", deleteReport[0] ? 1 : 0);
}
