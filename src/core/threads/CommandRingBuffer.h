#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

class Semaphore;

// A byte stream from exactly one writer thread to exactly one reader thread.
// The writer reserves variable-size records and publishes them in batches with
// CommitWrite; the reader consumes them with the same sizes in the same order
// and hands the room back with CommitRead. Each side works on private copies of
// its positions and reads the other side's only when it runs out of room or
// data; then it spins, and after spinCount checks sleeps on its own semaphore
// until the other side publishes.
//
// A record never straddles the end of the buffer: a reservation that would is
// moved to offset 0 of the next lap, by the same rule on both sides, so the two
// stay in step as long as they ask for the same sizes in the same order.
//
// Modes: 0 owns its buffer and two semaphores and wraps; 1 reads an external
// (recorded) buffer and never waits; 2 owns a buffer that grows instead of
// wrapping (a recording with no reader thread).
class CommandRingBuffer
{
public:
    static constexpr int32_t kModeRing = 0;
    static constexpr int32_t kModeExternal = 1;
    static constexpr int32_t kModeGrowing = 2;

    static constexpr uint32_t kDefaultGrowthStep = 8192;
    static constexpr uint32_t kDefaultSpinCount = 10000;
    static constexpr uint32_t kBufferAlignment = 64;
    static constexpr uint32_t kChunkMarker = 1234;

    using WaitNotify = void (*)(bool entering);
    using ReaderIdle = bool (*)(uint32_t size);

    CommandRingBuffer();
    CommandRingBuffer(int32_t mode, uint32_t size);
    ~CommandRingBuffer();
    CommandRingBuffer(const CommandRingBuffer&) = delete;
    CommandRingBuffer& operator=(const CommandRingBuffer&) = delete;

    // False when the buffer or a semaphore cannot be had (logged); the ring is
    // then left without a buffer and every reservation fails.
    bool Init(int32_t mode, uint32_t size);
    // Replays data: the whole buffer is readable at once, no writer needed.
    void SetExternalBuffer(void* data, uint32_t size);
    // All positions back to the start: a growing buffer is recorded anew.
    void ResetPositions();
    // Frees what the ring owns and returns to the default state.
    void Release();

    int32_t GetMode() const { return m_Mode; }
    uint8_t* GetBuffer() const { return m_Buffer; }
    uint32_t GetSize() const { return m_Size; }
    // Bytes recorded so far in mode 2, else the buffer size.
    uint32_t GetUsedSize() const;
    // Chunks of WriteChunked that always fit the ring.
    uint32_t GetMaxChunkSize() const { return m_Size / 2; }

    void SetGrowthStep(uint32_t bytes) { m_GrowthStep = bytes; }
    void SetSpinCount(uint32_t count) { m_SpinCount = count; }
    void SetWaitNotify(WaitNotify writer, WaitNotify reader)
    {
        m_WriterWaitNotify = writer;
        m_ReaderWaitNotify = reader;
    }
    void SetReaderIdle(ReaderIdle idle) { m_ReaderIdle = idle; }

    // Seconds each side has spent asleep; each is written by its own side only.
    double GetWriterWaitTime() const { return m_WriterWaitTime; }
    double GetReaderWaitTime() const { return m_ReaderWaitTime; }

    // Writer side. Reserve answers where to write the bytes, or null when they
    // can never fit (more than the ring holds, failed growth, or no reader to
    // wait for in mode 1); the failure is logged.
    void* Reserve(uint32_t bytes)
    {
        uint32_t start = m_Writer.offset;
        uint32_t end = start + bytes;
        if (end > m_Writer.limit && !WaitForSpace(start, end))
            return nullptr;
        m_Writer.offset = end;
        return m_Buffer + start;
    }
    template <typename T> bool Write(const T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>, "ring records are copied as bytes");
        void* place = Reserve(sizeof(T));
        if (!place)
            return false;
        // Records sit at 4-byte positions, so 8-byte values may be unaligned.
        std::memcpy(place, &value, sizeof(T));
        return true;
    }
    // Moves [start, end) to the next lap when it passes the end of the buffer
    // and waits until the reader has freed it (mode 2 grows instead).
    bool WaitForSpace(uint32_t& start, uint32_t& end);
    void CommitWrite();
    // Data of any size as a size word and chunks of at most chunkSize bytes,
    // each followed by the marker 1234 and committed on its own.
    bool WriteChunked(const void* source, uint32_t size, uint32_t alignment, uint32_t chunkSize);

    // Reader side, the mirror image.
    const void* Consume(uint32_t bytes)
    {
        uint32_t start = m_Reader.offset;
        uint32_t end = start + bytes;
        if (end > m_Reader.limit && !WaitForData(start, end))
            return nullptr;
        m_Reader.offset = end;
        return m_Buffer + start;
    }
    template <typename T> bool Read(T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>, "ring records are copied as bytes");
        const void* place = Consume(sizeof(T));
        if (!place)
            return false;
        std::memcpy(&value, place, sizeof(T));
        return true;
    }
    bool WaitForData(uint32_t& start, uint32_t& end);
    void CommitRead();
    // Reads what WriteChunked wrote, skipping its size word (the caller knows
    // the size already); a null destination skips the data too. False (logged)
    // when a chunk is not followed by its marker.
    bool ReadChunked(void* destination, uint32_t size, uint32_t alignment, uint32_t chunkSize);

    void WakeReader();

    // The private positions, for callers that check where records landed.
    uint32_t GetWriteOffset() const { return m_Writer.offset; }
    uint32_t GetReadOffset() const { return m_Reader.offset; }
    uint32_t GetWriteLapBase() const { return m_Writer.lapBase; }
    uint32_t GetReadLapBase() const { return m_Reader.lapBase; }
    // Mode 1 only: the next read starts at the offset, for a replay that
    // jumps to a record it located before. Ignored past the data.
    void SetReadOffset(uint32_t offset)
    {
        if (m_Mode == kModeExternal && offset <= m_Size)
            m_Reader.offset = offset;
    }

private:
    // One side's own view: where it is, how far it may go without looking at
    // the other side, and the absolute position of offset 0 of its lap.
    struct alignas(64) Side
    {
        uint32_t offset = 0;
        uint32_t limit = 0;
        uint32_t lapBase = 0;
    };
    struct alignas(64) Published
    {
        std::atomic<uint32_t> position{0};
    };

    bool Refuse(const char* message, uint32_t bytes);
    // Sleeps on own after announcing it in ownWaiting; seen is the other side's
    // published position that the last check used.
    void Sleep(std::atomic<int32_t>& ownWaiting, Semaphore* own, std::atomic<int32_t>& otherWaiting,
               Semaphore* other, const std::atomic<uint32_t>& otherPublished, uint32_t seen,
               WaitNotify notify, double& waitTime);
    static void Wake(std::atomic<int32_t>& waiting, Semaphore* semaphore);
    void ResetState();

    int32_t m_Mode = kModeExternal;
    uint8_t* m_Buffer = nullptr;
    bool m_OwnsBuffer = false;
    uint32_t m_Size = 0;
    uint32_t m_GrowthStep = kDefaultGrowthStep;
    uint32_t m_SpinCount = kDefaultSpinCount;
    Semaphore* m_WriterSemaphore = nullptr;
    Semaphore* m_ReaderSemaphore = nullptr;
    std::atomic<int32_t> m_WriterWaiting{0};
    std::atomic<int32_t> m_ReaderWaiting{0};
    double m_ReaderWaitTime = 0;
    double m_WriterWaitTime = 0;
    Published m_ReadPublished;
    Published m_WritePublished;
    Side m_Reader;
    Side m_Writer;
    WaitNotify m_ReaderWaitNotify = nullptr;
    WaitNotify m_WriterWaitNotify = nullptr;
    ReaderIdle m_ReaderIdle = nullptr;
};
