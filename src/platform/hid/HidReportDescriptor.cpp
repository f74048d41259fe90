/*
 * Turns a HID report descriptor into a flat list of input fields, then reads input reports against
 * that list. Parse walks the items once, with a running bit offset per report id, and gives each
 * usage of a recorded field its own data index. The capability lists are filled in the same pass,
 * so the indices they show are the ones GetData later puts in its items. Parse has to succeed
 * first: until then the stored report length is zero and GetData refuses every report.
 */
#include "platform/hid/HidReportDescriptor.h"

#include <algorithm>
#include <cstring>

namespace
{

// Item types and tags of the short items.
constexpr uint8_t kItemMain = 0;
constexpr uint8_t kItemGlobal = 1;
constexpr uint8_t kItemLocal = 2;
constexpr uint8_t kMainInput = 0x8;
constexpr uint8_t kMainCollection = 0xA;
constexpr uint8_t kMainEndCollection = 0xC;
constexpr uint8_t kGlobalUsagePage = 0x0;
constexpr uint8_t kGlobalLogicalMin = 0x1;
constexpr uint8_t kGlobalLogicalMax = 0x2;
constexpr uint8_t kGlobalReportSize = 0x7;
constexpr uint8_t kGlobalReportId = 0x8;
constexpr uint8_t kGlobalReportCount = 0x9;
constexpr uint8_t kGlobalPush = 0xA;
constexpr uint8_t kGlobalPop = 0xB;
constexpr uint8_t kLocalUsage = 0x0;
constexpr uint8_t kLocalUsageMin = 0x1;
constexpr uint8_t kLocalUsageMax = 0x2;
constexpr uint8_t kLongItem = 0xFE;
constexpr uint8_t kCollectionApplication = 1;
constexpr uint32_t kInputConstant = 0x1;
constexpr uint32_t kInputVariable = 0x2;
constexpr int kGlobalStackDepth = 8;
// The widest field we read; wider fields are skipped like padding.
constexpr uint32_t kMaxFieldBits = 32;
// The longest report a HID device can deliver; a descriptor that lays out
// more is refused.
constexpr uint64_t kMaxReportBits = uint64_t(16384) * 8;

// Global items stay in force from one main item to the next, so one report size can serve many
// inputs; push saves the whole struct and pop brings it back.
struct GlobalState
{
    uint32_t usagePage = 0;
    int32_t logicalMin = 0;
    int32_t logicalMax = 0;
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint8_t reportId = 0;
};

// Usages carry their page in the high 16 bits.
struct LocalState
{
    HidArray<uint32_t> usages;
    uint32_t usageMin = 0;
    uint32_t usageMax = 0;
    bool hasMin = false;
    bool hasMax = false;
};

// Puts the first byte lowest: 0x34 0x12 gives 0x1234. An item without data reads as 0.
uint32_t ReadUnsigned(const uint8_t* data, uint32_t size)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < size; ++i)
        value |= uint32_t(data[i]) << (8 * i);
    return value;
}

// Widens by the item's own size, so the one byte 0x81 gives -127 while the two bytes 0x81 0x00
// give 129.
int32_t ReadSigned(const uint8_t* data, uint32_t size)
{
    const uint32_t value = ReadUnsigned(data, size);
    if (size == 1)
        return int8_t(value);
    if (size == 2)
        return int16_t(value);
    return int32_t(value);
}

// Gathers the bytes the field touches, then shifts and masks: offset 6 with size 4 reads bytes 0
// and 1, shifts right by 6 and keeps four bits. The buffer has 64 bits because a 32-bit field at
// offset 7 spans five bytes. The size has to be 1 to 32, which Parse ensures for the fields it
// records.
uint32_t ExtractBits(const uint8_t* data, uint32_t offset, uint32_t size)
{
    uint64_t bits = 0;
    const uint32_t first = offset / 8;
    const uint32_t last = (offset + size - 1) / 8;
    for (uint32_t i = first; i <= last; ++i)
        bits |= uint64_t(data[i]) << (8 * (i - first));
    bits >>= offset % 8;
    return size >= 32 ? uint32_t(bits) : uint32_t(bits & ((uint64_t(1) << size) - 1));
}

// As many capabilities as there is room for; too little room is reported.
template <class Caps> uint32_t CopyCaps(const HidArray<Caps>& from, Caps* to, uint16_t& count)
{
    const uint16_t stored = uint16_t(std::min<size_t>(count, from.size()));
    // Skipped when nothing is stored, so a caller without room may pass a null pointer.
    if (stored)
        std::memcpy(to, from.data(), stored * sizeof(Caps));
    count = stored;
    return stored < from.size() ? kHidStatusBufferTooSmall : kHidStatusSuccess;
}

} // namespace

bool HidPreparsedData::Parse(const uint8_t* descriptor, uint32_t size)
{
    m_Fields.clear();
    m_ButtonCaps.clear();
    m_ValueCaps.clear();
    m_Caps = HidCaps();
    m_DataIndexCount = 0;
    m_UsesReportIds = false;

    GlobalState global;
    GlobalState stack[kGlobalStackDepth];
    int stackDepth = 0;
    LocalState local;
    // Bits laid out so far for each report id. Offsets start behind the id byte, and the 8-bit id
    // keeps the index within the array.
    uint64_t inputBits[256] = {};
    int depth = 0;
    // inTop holds only inside the chosen collection; foundTop stays set after it closes, so a
    // later application collection is not taken.
    bool inTop = false;
    bool foundTop = false;

    uint32_t position = 0;
    while (position < size)
    {
        const uint8_t prefix = descriptor[position];
        // Has to come before the prefix is split, since 0xFE would otherwise read as a short item
        // with two data bytes. The next byte gives the data length, and the 3 covers the prefix,
        // that length byte and the tag byte.
        if (prefix == kLongItem)
        {
            if (position + 1 >= size)
                return false;
            position += 3u + descriptor[position + 1];
            if (position > size)
                return false;
            continue;
        }
        // The low two bits code the data size, with 3 standing for four bytes. Prefix 0x75 splits
        // into size 1, type 1 and tag 7, so the bytes 0x75 0x08 set the report size to 8.
        const uint32_t dataSize = (prefix & 3) == 3 ? 4 : (prefix & 3);
        const uint8_t type = (prefix >> 2) & 3;
        const uint8_t tag = prefix >> 4;
        if (position + 1 + dataSize > size)
            return false;
        const uint8_t* data = descriptor + position + 1;
        position += 1 + dataSize;
        const uint32_t value = ReadUnsigned(data, dataSize);

        if (type == kItemGlobal)
        {
            switch (tag)
            {
            case kGlobalUsagePage: global.usagePage = value & 0xFFFF; break;
            case kGlobalLogicalMin: global.logicalMin = ReadSigned(data, dataSize); break;
            case kGlobalLogicalMax: global.logicalMax = ReadSigned(data, dataSize); break;
            case kGlobalReportSize: global.reportSize = value; break;
            case kGlobalReportCount: global.reportCount = value; break;
            case kGlobalReportId:
                global.reportId = uint8_t(value);
                m_UsesReportIds = true;
                break;
            case kGlobalPush:
                if (stackDepth < kGlobalStackDepth)
                    stack[stackDepth++] = global;
                break;
            case kGlobalPop:
                if (stackDepth > 0)
                    global = stack[--stackDepth];
                break;
            default: break;
            }
            continue;
        }
        if (type == kItemLocal)
        {
            // A usage without its own page takes the page in force now.
            const uint32_t usage = dataSize == 4 ? value : (global.usagePage << 16) | (value & 0xFFFF);
            if (tag == kLocalUsage)
                local.usages.push_back(usage);
            else if (tag == kLocalUsageMin)
                local.usageMin = usage, local.hasMin = true;
            else if (tag == kLocalUsageMax)
                local.usageMax = usage, local.hasMax = true;
            continue;
        }
        if (type != kItemMain)
            continue;

        if (tag == kMainCollection)
        {
            ++depth;
            // Only the first application collection at the outermost level names the device. Its
            // usage is the first one listed, else the usage minimum, else the bare page in force.
            if (depth == 1 && !foundTop && (value & 0xFF) == kCollectionApplication)
            {
                const uint32_t usage = !local.usages.empty() ? local.usages.front()
                                                             : (local.hasMin ? local.usageMin : global.usagePage << 16);
                m_Caps.usagePage = uint16_t(usage >> 16);
                m_Caps.usage = uint16_t(usage);
                inTop = foundTop = true;
            }
        }
        else if (tag == kMainEndCollection)
        {
            if (depth > 0 && --depth == 0)
                inTop = false;
        }
        else if (tag == kMainInput)
        {
            // The offset moves on for constant, too wide and out-of-collection inputs as well,
            // because they still take up bits in the report and later fields would otherwise be
            // read from the wrong place.
            const uint32_t bitSize = global.reportSize;
            const uint32_t count = global.reportCount;
            uint64_t& offset = inputBits[global.reportId];
            const uint32_t start = uint32_t(offset);
            // Done in 64 bits so that two large 32-bit factors cannot wrap around and slip under
            // the limit.
            offset += uint64_t(bitSize) * count;
            if (offset > kMaxReportBits)
                return false;
            const bool usable = inTop && !(value & kInputConstant) && bitSize > 0 && bitSize <= kMaxFieldBits &&
                                count > 0 && count <= 0xFFFF;
            const bool isArray = !(value & kInputVariable);
            const bool isButton = isArray || bitSize == 1;
            if (usable)
            {
                // Runs of usages: a range, each listed usage on its own, or
                // an array over the listed usages.
                struct Run
                {
                    uint32_t first, last, offset, count;
                };
                HidArray<Run> runs;
                if (local.usages.empty() || isArray)
                {
                    uint32_t first = local.hasMin ? local.usageMin : (local.usages.empty() ? 0 : local.usages.front());
                    uint32_t last = local.hasMax ? local.usageMax
                                                 : (local.usages.empty() ? first
                                                                         : first + uint32_t(local.usages.size()) - 1);
                    if (last < first)
                        last = first;
                    // A variable range has one usage for each element: minimum 1, maximum 12 and a
                    // count of 8 keep usages 1 to 8. An array keeps its full range, since its
                    // elements pick from it.
                    if (!isArray)
                        last = std::min(last, first + count - 1);
                    runs.push_back({first, last, start, count});
                }
                else
                {
                    // Usages beyond the count have no bits and are dropped. With two usages, a
                    // count of 4 and 8-bit fields, the first run gets one element at the start and
                    // the second gets three, beginning 8 bits later.
                    const uint32_t listed = std::min<uint32_t>(uint32_t(local.usages.size()), count);
                    for (uint32_t i = 0; i < listed; ++i)
                    {
                        // The last usage covers every remaining field.
                        const uint32_t fields = i + 1 == listed ? count - i : 1;
                        runs.push_back({local.usages[i], local.usages[i], start + i * bitSize, fields});
                    }
                }
                for (const Run& run : runs)
                {
                    // A range runs within the page of its first usage.
                    const uint32_t firstUsage = run.first & 0xFFFF;
                    const uint32_t lastUsage = std::max(firstUsage, run.last & 0xFFFF);
                    const uint32_t usages = lastUsage - firstUsage + 1;
                    // Data indices are 16 bits wide, so a run that would take the total past
                    // 0xFFFF is dropped along with the rest of this item's runs.
                    if (uint32_t(m_DataIndexCount) + usages > 0xFFFF)
                        break;
                    Field field;
                    field.reportId = global.reportId;
                    field.isButton = isButton;
                    field.isArray = isArray;
                    field.bitOffset = run.offset;
                    field.bitSize = uint16_t(bitSize);
                    field.count = uint16_t(run.count);
                    field.logicalMin = global.logicalMin;
                    field.logicalMax = global.logicalMax;
                    field.usageMin = uint16_t(run.first);
                    field.usageMax = uint16_t(run.first + usages - 1);
                    // Indices are handed out without gaps: with 10 in use, a run of 8 usages takes
                    // 10 to 17 and the next run starts at 18.
                    field.dataIndexMin = m_DataIndexCount;
                    field.dataIndexMax = uint16_t(m_DataIndexCount + usages - 1);
                    m_DataIndexCount = uint16_t(m_DataIndexCount + usages);
                    m_Fields.push_back(field);
                    const uint16_t page = uint16_t(run.first >> 16);
                    if (isButton)
                    {
                        m_ButtonCaps.push_back({page, field.reportId, uint8_t(usages > 1), field.usageMin,
                                                field.usageMax, field.dataIndexMin, field.dataIndexMax});
                    }
                    else
                    {
                        HidValueCaps caps;
                        caps.usagePage = page;
                        caps.reportId = field.reportId;
                        caps.isRange = usages > 1;
                        caps.bitSize = field.bitSize;
                        caps.reportCount = field.count;
                        caps.logicalMin = field.logicalMin;
                        caps.logicalMax = field.logicalMax;
                        caps.usageMin = field.usageMin;
                        caps.usageMax = field.usageMax;
                        caps.dataIndexMin = field.dataIndexMin;
                        caps.dataIndexMax = field.dataIndexMax;
                        m_ValueCaps.push_back(caps);
                    }
                }
            }
        }
        // Local items last until the next main item.
        local = LocalState();
    }
    if (!foundTop)
        return false;

    uint64_t longest = 0;
    for (const Field& field : m_Fields)
        longest = std::max(longest, inputBits[field.reportId]);
    // One length serves all reports, so the longest one with a recorded field decides. Bits round
    // up to whole bytes and the id byte is added: 20 bits give 1 + 3 = 4.
    m_Caps.inputReportByteLength = m_Fields.empty() ? 0 : uint16_t(1 + (longest + 7) / 8);
    m_Caps.numberInputButtonCaps = uint16_t(m_ButtonCaps.size());
    m_Caps.numberInputValueCaps = uint16_t(m_ValueCaps.size());
    m_Caps.numberInputDataIndices = m_DataIndexCount;
    return true;
}

uint32_t HidPreparsedData::GetCaps(HidCaps& caps) const
{
    caps = m_Caps;
    return kHidStatusSuccess;
}

uint32_t HidPreparsedData::GetButtonCaps(HidButtonCaps* caps, uint16_t& count) const
{
    return CopyCaps(m_ButtonCaps, caps, count);
}

uint32_t HidPreparsedData::GetValueCaps(HidValueCaps* caps, uint16_t& count) const
{
    return CopyCaps(m_ValueCaps, caps, count);
}

uint32_t HidPreparsedData::GetData(HidDataItem* items, uint32_t& count, const uint8_t* report,
                                   uint32_t length) const
{
    const uint32_t room = count;
    count = 0;
    // The length must match exactly, even for a report whose own fields end earlier. That also
    // keeps ExtractBits within the buffer, because no recorded field ends beyond the longest
    // report.
    if (!report || length != m_Caps.inputReportByteLength || length == 0)
        return kHidStatusInvalidReportLength;
    const uint8_t id = report[0];
    if (!m_UsesReportIds && id != 0)
        return kHidStatusIncompatibleReportId;
    const bool known = std::any_of(m_Fields.begin(), m_Fields.end(), [id](const Field& f) { return f.reportId == id; });
    if (!known)
        return kHidStatusIncompatibleReportId;

    const uint8_t* bits = report + 1;
    uint32_t status = kHidStatusSuccess;
    // Once the room is used up, further items are dropped and the status changes, but those
    // already stored stay. An index comes up at most once per report, so room for
    // GetMaxDataListLength items is enough.
    auto add = [&](uint16_t dataIndex, uint32_t value) {
        if (count == room)
        {
            status = kHidStatusBufferTooSmall;
            return;
        }
        items[count++] = {dataIndex, 0, value};
    };
    for (const Field& field : m_Fields)
    {
        if (field.reportId != id)
            continue;
        // The duplicate search needs only this field's items, since no two fields share a data
        // index.
        const uint32_t fieldStart = count;
        const uint32_t span = uint32_t(field.usageMax - field.usageMin);
        for (uint32_t i = 0; i < field.count; ++i)
        {
            const uint32_t raw = ExtractBits(bits, field.bitOffset + i * field.bitSize, field.bitSize);
            if (field.isArray)
            {
                // Each element names one pressed usage; out-of-range means none.
                const int64_t selected = int64_t(raw) - field.logicalMin;
                // A usage named by two elements is still one item.
                const uint16_t dataIndex = uint16_t(field.dataIndexMin + selected);
                const bool listed = std::any_of(items + fieldStart, items + count,
                                                [dataIndex](const HidDataItem& item) { return item.dataIndex == dataIndex; });
                // With a logical range of 1 to 8 over eight usages, raw 3 selects dataIndexMin +
                // 2, while raw 0 lies below the minimum and adds nothing. The index is computed
                // before these tests and means something only when they pass.
                if (int64_t(raw) >= field.logicalMin && int64_t(raw) <= field.logicalMax && selected <= span && !listed)
                    add(dataIndex, 1);
            }
            else if (i <= span)
            {
                // A value is listed even when it is 0, a button only when its bit is set, so a
                // button index missing from the items means released.
                if (!field.isButton)
                    add(uint16_t(field.dataIndexMin + i), raw);
                else if (raw)
                    add(uint16_t(field.dataIndexMin + i), 1);
            }
        }
    }
    return status;
}
