#pragma once

#include "core/containers/StringArray.h"

#include <cstdint>
#include <vector>

// Our reader of HID report descriptors, answering the questions the engine
// asks of a controller: the top-level usage, the input report length, the
// button and value capabilities with their data indices, and the data items
// of one input report. Statuses keep the HID library's numbers.

constexpr MemoryCategory kHidCategory = MemoryCategory::Default;
template <class T> using HidArray = std::vector<T, StandardAllocator<T, kHidCategory>>;

constexpr uint32_t kHidStatusSuccess = 0x00110000;
constexpr uint32_t kHidStatusInvalidPreparsedData = 0xC0110001;
constexpr uint32_t kHidStatusInvalidReportLength = 0xC0110003;
constexpr uint32_t kHidStatusBufferTooSmall = 0xC0110007;
constexpr uint32_t kHidStatusIncompatibleReportId = 0xC011000A;

// The device as a whole. Report lengths count the report-id byte that starts
// every report (0 on devices without report ids).
struct HidCaps
{
    uint16_t usage = 0;
    uint16_t usagePage = 0;
    uint16_t inputReportByteLength = 0;
    uint16_t numberInputButtonCaps = 0;
    uint16_t numberInputValueCaps = 0;
    uint16_t numberInputDataIndices = 0;
};

// One run of input controls; a single usage has usageMin = usageMax and
// dataIndexMin = dataIndexMax.
struct HidButtonCaps
{
    uint16_t usagePage = 0;
    uint8_t reportId = 0;
    uint8_t isRange = 0;
    uint16_t usageMin = 0;
    uint16_t usageMax = 0;
    uint16_t dataIndexMin = 0;
    uint16_t dataIndexMax = 0;
};

struct HidValueCaps
{
    uint16_t usagePage = 0;
    uint8_t reportId = 0;
    uint8_t isRange = 0;
    uint16_t bitSize = 0;
    uint16_t reportCount = 0;
    int32_t logicalMin = 0;
    int32_t logicalMax = 0;
    uint16_t usageMin = 0;
    uint16_t usageMax = 0;
    uint16_t dataIndexMin = 0;
    uint16_t dataIndexMax = 0;
};

// One control's reading: for a button the first value byte is its on flag
// (only pressed buttons are listed); for a value the raw bits, zero-extended.
struct HidDataItem
{
    uint16_t dataIndex = 0;
    uint16_t reserved = 0;
    uint32_t value = 0;
};

// A parsed descriptor: what the HID library calls preparsed data.
class HidPreparsedData
{
public:
    // False for a descriptor without an application collection or with an
    // item that runs past its end.
    bool Parse(const uint8_t* descriptor, uint32_t size);

    uint32_t GetCaps(HidCaps& caps) const;
    // count: in, the room in caps; out, the number stored.
    uint32_t GetButtonCaps(HidButtonCaps* caps, uint16_t& count) const;
    uint32_t GetValueCaps(HidValueCaps* caps, uint16_t& count) const;
    uint32_t GetMaxDataListLength() const { return m_DataIndexCount; }
    // The data items of one input report (report-id byte first); count: in,
    // the room in items; out, the number stored.
    uint32_t GetData(HidDataItem* items, uint32_t& count, const uint8_t* report, uint32_t length) const;

    bool UsesReportIds() const { return m_UsesReportIds; }

private:
    struct Field
    {
        uint8_t reportId;
        uint8_t isButton;
        uint8_t isArray;
        uint32_t bitOffset;
        uint16_t bitSize;
        uint16_t count;
        int32_t logicalMin;
        int32_t logicalMax;
        uint16_t usageMin;
        uint16_t usageMax;
        uint16_t dataIndexMin;
        uint16_t dataIndexMax;
    };

    HidArray<Field> m_Fields;
    HidArray<HidButtonCaps> m_ButtonCaps;
    HidArray<HidValueCaps> m_ValueCaps;
    HidCaps m_Caps;
    uint16_t m_DataIndexCount = 0;
    bool m_UsesReportIds = false;
};
