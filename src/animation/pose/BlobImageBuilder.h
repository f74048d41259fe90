#pragma once

#include "files/MemoryWriter.h"
#include "object/serialize/RelativePointer.h"

#include <cstdint>
#include <cstring>

// Writes a relocatable record and everything it links as one contiguous image:
// the root first, each linked record after it at its own alignment, links
// recomputed for the new places. Every link being self-relative, a copy of the
// image is valid wherever it lands.
// One walk serves both the measuring and the writing: without a writer or a
// destination it only advances the position.
class BlobImageBuilder
{
public:
    // Measures only.
    BlobImageBuilder() : m_Writer(nullptr), m_Start(0) {}
    explicit BlobImageBuilder(MemoryWriter* writer) : m_Writer(writer), m_Start(writer ? writer->GetPosition() : 0) {}
    // Writes straight into memory that holds the measured size (16-aligned).
    explicit BlobImageBuilder(unsigned char* destination) : m_Writer(nullptr), m_Start(0), m_Destination(destination)
    {
    }

    uint32_t Size() const { return m_Size; }
    bool Failed() const { return m_Failed; }

    // Copies a record at the next position of its alignment; its offset from the image's start.
    uint32_t Place(const void* source, uint32_t size, uint32_t alignment)
    {
        const uint32_t mask = alignment - 1;
        const uint32_t at = (m_Size + mask) & ~mask;
        if (m_Destination)
        {
            std::memset(m_Destination + m_Size, 0, at - m_Size);
            std::memcpy(m_Destination + at, source, size);
        }
        else if (m_Writer && !m_Failed)
        {
            if (!m_Writer->Write(nullptr, at - m_Size) || !m_Writer->Write(source, size))
                m_Failed = true;
        }
        m_Size = at + size;
        return at;
    }

    template <class T> T* At(uint32_t offset) const
    {
        return reinterpret_cast<T*>(Base() + offset);
    }

    // Points the link that lies at fieldOffset in the image at targetOffset.
    void Link(uint32_t fieldOffset, uint32_t targetOffset)
    {
        if ((!m_Writer && !m_Destination) || m_Failed)
            return;
        int32_t distance = int32_t(int64_t(targetOffset) - int64_t(fieldOffset));
        std::memcpy(Base() + fieldOffset, &distance, sizeof(distance));
    }

    // A linked record, or an array of count records: placed, linked, and its
    // own links followed by inner (offset of the copy, source).
    template <class T, class Inner>
    void Follow(uint32_t recordOffset, const void* record, const RelativePointer<T>& link, uint32_t count,
                Inner&& inner)
    {
        const uint32_t fieldOffset =
            recordOffset + uint32_t(reinterpret_cast<const char*>(&link) - static_cast<const char*>(record));
        const T* target = link.Get();
        if (!target || count == 0)
        {
            // The copied word would point at the source's neighbourhood.
            Link(fieldOffset, fieldOffset);
            return;
        }
        const uint32_t alignment = alignof(T) >= 16 ? 16 : 4;
        const uint32_t at = Place(target, uint32_t(sizeof(T) * count), alignment);
        Link(fieldOffset, at);
        for (uint32_t i = 0; i < count; ++i)
            inner(at + uint32_t(sizeof(T)) * i, target[i]);
    }
    template <class T>
    void FollowPlain(uint32_t recordOffset, const void* record, const RelativePointer<T>& link, uint32_t count)
    {
        Follow(recordOffset, record, link, count, [](uint32_t, const T&) {});
    }

private:
    unsigned char* Base() const { return m_Destination ? m_Destination : m_Writer->GetData() + m_Start; }

    MemoryWriter* m_Writer;
    uint32_t m_Start;
    unsigned char* m_Destination = nullptr;
    uint32_t m_Size = 0;
    bool m_Failed = false;
};
