#pragma once

#include "core/containers/String.h"

#include <atomic>
#include <cstdint>

class EventBatcher;
class File;

// One serialized analytics event, shared by reference between the dispatcher's
// pending list and the upload queue.
struct alignas(16) EventEnvelope
{
    String text;
    // A second text of the event writer; for kind 3 the target address.
    String extra;
    // Bit 0 closes the batch after this envelope, bit 1 saves the batch at once.
    int32_t eventClass = 0;
    EventBatcher* batcher = nullptr;
    // 0, or 1 and 2 for events of another configuration number; 3 travels alone.
    int32_t kind = 0;
    std::atomic<int32_t> refCount{1};

    // One reference, in the analytics category.
    static EventEnvelope* Create();
    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // The last release frees both texts and the record.
    void Release();
};

// The file line of a classed envelope: prefix, class in decimal, separator, text.
// A class-0 envelope takes this form too when its text is empty or starts with
// the prefix, so that its line reads back as the same envelope.
constexpr char kEventLinePrefix = '@';
constexpr char kEventLineSeparator = ':';

class EventEnvelopeList
{
public:
    EventEnvelopeList() = default;
    ~EventEnvelopeList() { Destroy(); }
    EventEnvelopeList(const EventEnvelopeList&) = delete;
    EventEnvelopeList& operator=(const EventEnvelopeList&) = delete;

    void Clear();
    void Destroy();
    // Takes a reference.
    void Append(EventEnvelope* envelope);
    void RemoveFirst(uint32_t n);
    // Appends the envelope of one line; false for an empty line.
    bool ParseLine(const char* line, size_t length);
    // Reads the lines of the open file in pieces of at most bufferSize bytes.
    bool ReadFile(File& file, char* buffer, uint32_t bufferSize);
    // The list in line format.
    void WriteLines(String& out) const;
    // Replaces the file with the list in line format; true when the list was
    // not empty. written tells whether the file was replaced.
    bool WriteFile(const String& path, bool* written = nullptr) const;
    uint32_t JoinLines(uint32_t n, String& out, int32_t& flagged) const;
    uint32_t JoinArray(uint32_t n, String& out, int32_t& flagged) const;

    uint32_t Size() const { return m_Size; }
    bool Empty() const { return m_Size == 0; }
    EventEnvelope* operator[](uint32_t index) const { return m_Items[index]; }
    uint32_t Capacity() const { return m_Capacity; }
    int32_t flaggedCount = 0;

private:
    void Reserve(uint32_t needed);

    EventEnvelope** m_Items = nullptr;
    uint32_t m_Size = 0;
    uint32_t m_Capacity = 0;
};

// The fixed names inside a batch folder.
constexpr const char* kBatchEventsFileName = "events";
constexpr const char* kBatchCommonFileName = "common";
constexpr const char* kBatchExtraFileName = "extra";
constexpr const char* kBatchMarkerFileName = "undeletable";
// Every file the analytics code writes gets these file-system flags.
constexpr uint32_t kAnalyticsFileFlags = 0x0A;

// A batch of events kept as a folder under root until it is delivered.
class EventBatch
{
public:
    EventBatch() = default;
    EventBatch(const EventBatch&) = delete;
    EventBatch& operator=(const EventBatch&) = delete;

    void Reset();
    void NewId();
    String FolderName() const;
    void RemoveFirst(uint32_t n);
    bool Save();
    bool SaveEvents();
    bool Load(const String& name, char* buffer, uint32_t bufferSize);
    bool Delete(const String& name);
    static bool MarkerExists(const String& folder, const String& name);
    static bool CreateMarker(const String& folder, const String& name);
    uint32_t LinesBody(uint32_t n, const String& memberName, String& out, int32_t& flagged) const;
    uint32_t JsonBody(uint32_t n, const String& commonName, const String& eventsName, String& out,
                      int32_t& flagged) const;
    void DeleteReportText(const String& commonName, const String& reportName, String& out) const;

    // Parses a folder name as Load does (0 when it does not start with digits).
    static uint64_t ParseBatchId(const String& name);
    // The process-wide counter of NewId (tests).
    static void SetNextCounter(uint16_t counter);

    String root;
    String folderName;
    bool dirty = false;
    String extraText;
    String commonText;
    EventEnvelopeList events;
    uint64_t batchId = 0;
    uint32_t batchSeconds = 0;
    uint16_t batchCounter = 0;
    // Folder flag, then for the events and the common file: delete result, flag.
    uint8_t deleteReport[5] = {};

    // What the batcher and the sender keep with each slot.
    uint16_t slot = 0;
    EventBatcher* owner = nullptr;
    bool inUse = false;
    bool inFlight = false;
    // Set by the worker and the main thread's timer tick.
    std::atomic<bool> timerArmed{false};
    std::atomic<bool> timerFired{false};

private:
    bool WriteEventsFile();
};

// The calendar clock in seconds of the batches, the batcher's timer and the
// sender's retries; tests replace it (null restores the system clock).
using AnalyticsSecondsClock = uint32_t (*)();
void SetAnalyticsSecondsClock(AnalyticsSecondsClock clock);
uint32_t GetAnalyticsSeconds();

// Whole-file helpers of the analytics files. A write replaces the file whole
// (a temporary file in the same folder renamed over it) and sets the analytics
// flags; a read of an empty or missing file fails.
bool WriteAnalyticsFile(const String& path, const void* data, size_t size);
bool ReadAnalyticsFile(const String& path, String& text);
