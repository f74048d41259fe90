/*
 * Turns a device's HID capabilities into a table from data index to handler, and decodes reports
 * through that table. BuildReportLayout numbers the buttons, collects the values as rows, sorts
 * them and registers them, so axis numbers run through axes, then sliders, then hats.
 * ProcessReport lets the handlers fill the buttons, hats and axes, then compares buttons and hats
 * with the previous report so that only their changes go on to m_State. Axis handlers write to
 * m_State directly.
 */
#include "input/backend/HidJoystick.h"

#include "core/log/LogMessage.h"
#include "platform/controller/GameControllerLibrary.h"

#include <algorithm>
#include <cstdio>

namespace
{

constexpr uint16_t kPageGenericDesktop = 1;
constexpr uint16_t kPageSimulation = 2;
constexpr uint16_t kUsageX = 0x30;
constexpr uint16_t kUsageRz = 0x35;
constexpr uint16_t kUsageSlider = 0x36;
constexpr uint16_t kUsageWheel = 0x38;
constexpr uint16_t kUsageHatSwitch = 0x39;
constexpr uint16_t kUsageRudder = 0xBA;
constexpr uint16_t kUsageThrottle = 0xBB;
// A reservation, not a limit: more rows still fit.
constexpr size_t kValueSlotReserve = 28;
constexpr int32_t kMaxSliders = 2;
constexpr int32_t kMaxHats = 4;
constexpr int32_t kTriggerAxisLeft = 8;
constexpr int32_t kTriggerAxisRight = 9;

// A hat's directions, clockwise from up, as (x, y) with up positive.
constexpr float kHatDirections[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};

// The text is cut at 199 characters, so a very long product name can push out the status.
void LogHidStatus(const char* what, uint32_t status, const String& name, int line)
{
    char text[200];
    std::snprintf(text, sizeof(text), "%s of game controller %s (status 0x%08X)", what, name.c_str(), status);
    LogMessage(text, 0, "", line, 1);
}

// The count of rows so far doubles as the next running number for sliders and hats.
int32_t CountKind(const HidValueSlots& rows, uint16_t kind)
{
    return int32_t(std::count_if(rows.begin(), rows.end(), [kind](const HidValueSlot& r) { return r.kind == kind; }));
}

// The range of an axis or slider. Only the low 16 bits of an unsigned
// maximum count, since devices report 0..65535 as a maximum of -1. A signed
// range is kept whole: its readings are signed numbers.
void AxisRange(int32_t logicalMinimum, int32_t logicalMaximum, HidValueSlot& row)
{
    if (logicalMinimum < 0)
    {
        row.minimum = logicalMinimum;
        row.maximum = logicalMaximum;
        return;
    }
    // A maximum of -1 becomes 65535, while 1023 stays 1023. The stored minimum is 0 even if the
    // device gave a positive one.
    row.minimum = 0;
    row.maximum = logicalMaximum & 0xFFFF;
}

void AddSlider(uint16_t dataIndex, int32_t logicalMinimum, int32_t logicalMaximum, HidValueSlots& rows)
{
    const int32_t sliders = CountKind(rows, kHidValueSlider);
    // A third slider gets no row, hence no handler and no axis number; its items are ignored in
    // reports.
    if (sliders >= kMaxSliders)
        return;
    HidValueSlot row;
    row.kind = kHidValueSlider;
    row.slot = uint16_t(sliders);
    row.dataIndex = dataIndex;
    AxisRange(logicalMinimum, logicalMaximum, row);
    rows.push_back(row);
}

// The slot comes from the usage, not from the order of arrival, so sorting puts X before Y however
// the device lists them.
void AddAxis(uint16_t slot, uint16_t dataIndex, int32_t logicalMinimum, int32_t logicalMaximum, HidValueSlots& rows)
{
    HidValueSlot row;
    row.kind = kHidValueAxis;
    row.slot = slot;
    row.dataIndex = dataIndex;
    AxisRange(logicalMinimum, logicalMaximum, row);
    rows.push_back(row);
}

// A signed reading delivered as raw bits of a field of unknown width: the
// smallest width that holds the range recovers it, whatever the field's width.
int64_t SignedReading(uint32_t value, int32_t minimum, int32_t maximum)
{
    // The range -128..127 gives width 8, since 7 bits reach only -64..63. A raw 0xFF or 0xFFFF is
    // then masked to 255, has its sign bit set and becomes 255 - 256 = -1. The bounds are compared
    // in 64 bits so that the extremes cannot overflow.
    int width = 1;
    while (width < 32 && (int64_t(minimum) < -(int64_t(1) << (width - 1)) ||
                          int64_t(maximum) > (int64_t(1) << (width - 1)) - 1))
        ++width;
    // Shifting a 32-bit one by 32 would be undefined, so the full width is converted directly.
    if (width == 32)
        return int32_t(value);
    const uint32_t mask = (uint32_t(1) << width) - 1;
    const uint32_t bits = value & mask;
    return (bits & (uint32_t(1) << (width - 1))) ? int64_t(bits) - (int64_t(1) << width) : int64_t(bits);
}

// The capabilities the device announces; nothing is read when there are none.
template <class Caps>
bool ReadCaps(const HidPreparsedData& data, uint32_t (HidPreparsedData::*read)(Caps*, uint16_t&) const,
              uint16_t announced, HidArray<Caps>& caps, uint32_t& status)
{
    caps.assign(announced, Caps());
    status = kHidStatusSuccess;
    if (!announced)
        return true;
    uint16_t count = announced;
    // The count goes in as the capacity and comes back as the number filled in, so the list is
    // trimmed to it.
    status = (data.*read)(caps.data(), count);
    caps.resize(count);
    return status == kHidStatusSuccess;
}

} // namespace

// Kind fills the high 16 bits and slot the low ones: axis 5 gives 0x00005, slider 0 gives 0x10000
// and hat 0 gives 0x20000. Axes therefore come first and hats last.
bool CompareHidValueSlots(const HidValueSlot& a, const HidValueSlot& b)
{
    return ((uint32_t(a.kind) << 16) | a.slot) < ((uint32_t(b.kind) << 16) | b.slot);
}

// Usages that match no branch add no row, so their items find no handler later.
void ClassifyHidValue(uint16_t usagePage, uint16_t usage, uint16_t dataIndex, int32_t logicalMinimum,
                      int32_t logicalMaximum, HidValueSlots& rows)
{
    if (usagePage == kPageGenericDesktop)
    {
        if (usage >= kUsageX && usage <= kUsageRz)
        {
            // X (0x30) gets slot 0 and Rz (0x35) slot 5.
            AddAxis(uint16_t(usage - kUsageX), dataIndex, logicalMinimum, logicalMaximum, rows);
        }
        else if (usage >= kUsageSlider && usage <= kUsageWheel)
        {
            AddSlider(dataIndex, logicalMinimum, logicalMaximum, rows);
        }
        else if (usage == kUsageHatSwitch)
        {
            // A range of 0..7 or 1..8 is accepted; a four-way hat with 0..3 is skipped. The sum is
            // taken in 64 bits so that a large minimum cannot overflow.
            const int32_t hats = CountKind(rows, kHidValueHat);
            // Only hats with eight positions.
            if (hats < kMaxHats && int64_t(logicalMaximum) == int64_t(logicalMinimum) + 7)
            {
                HidValueSlot row;
                row.kind = kHidValueHat;
                row.slot = uint16_t(hats);
                row.dataIndex = dataIndex;
                row.minimum = logicalMinimum;
                row.maximum = logicalMaximum;
                rows.push_back(row);
            }
        }
    }
    else if (usagePage == kPageSimulation)
    {
        // Slot 2 is the one Z (0x32) gets on the generic desktop page.
        if (usage == kUsageRudder)
            AddAxis(2, dataIndex, logicalMinimum, logicalMaximum, rows);
        else if (usage == kUsageThrottle)
            AddSlider(dataIndex, logicalMinimum, logicalMaximum, rows);
    }
}

// The counter supplies the button number, so numbers follow the order of registration, not the
// data index. A repeated data index replaces the earlier entry but still uses up a number.
void RegisterHidButtonHandler(HidJoystick& device, uint16_t dataIndex, int32_t& counter)
{
    device.m_Handlers[dataIndex] = {HidButtonHandler, counter, 0, 0};
    ++counter;
}

// The counter holds the next free axis number, so gaps between slots close up. X, Y, Rz, one
// slider and one hat get axes 0, 1, 2, 3 and the pair 4 and 5.
void RegisterHidValueHandler(const HidValueSlot& row, int32_t& counter, HidJoystick& device)
{
    if (row.kind == kHidValueAxis || row.kind == kHidValueSlider)
    {
        device.m_Handlers[row.dataIndex] = {HidAxisHandler, counter, row.minimum, row.maximum};
        counter += 1;
    }
    else if (row.kind == kHidValueHat)
    {
        // A hat feeds two axes.
        device.m_Handlers[row.dataIndex] = {HidHatHandler, counter, row.minimum, row.maximum};
        counter += 2;
    }
}

float DecodeHidAxis(uint32_t value, int32_t minimum, int32_t maximum)
{
    const int64_t range = int64_t(maximum) - int64_t(minimum);
    // A device that reports an empty range would divide by zero.
    if (range == 0)
        return 0.0f;
    // The offset is the distance from the minimum. With 0..255, a value of 0 gives -255 / 255 =
    // -1, 255 gives 1 and 128 gives 1 / 255, just above the centre. With -128..127, a raw 0x80
    // reads as -128, offset 0, and also gives -1.
    const int64_t offset = minimum < 0 ? SignedReading(value, minimum, maximum) - int64_t(minimum)
                                       : int64_t(uint32_t(value - uint32_t(minimum)));
    const int64_t numerator = offset * 2 - range;
    return float(double(numerator) / double(range));
}

void HidButtonHandler(HidJoystick& device, const HidDataItem& item, int32_t target, int32_t, int32_t)
{
    // Any nonzero low byte counts as pressed. The check keeps the number inside m_Buttons, which
    // has m_ButtonCount entries.
    if (target >= 0 && target < device.m_ButtonCount)
        device.m_Buttons[size_t(target)] = uint8_t(item.value & 0xFF) != 0;
}

void HidAxisHandler(HidJoystick& device, const HidDataItem& item, int32_t target, int32_t minimum, int32_t maximum)
{
    // The layout can number more axes than the state holds; the surplus is dropped here.
    if (target >= 0 && target < kControllerAxisCount && device.m_State)
        device.m_State->axes[target] = DecodeHidAxis(item.value, minimum, maximum);
}

void HidHatHandler(HidJoystick& device, const HidDataItem& item, int32_t target, int32_t minimum, int32_t)
{
    // The target is the hat's first axis number, which is also its key in m_Hats. Only the
    // position is stored here; ProcessReport turns it into axes. For a hat with 1..8, a value of 1
    // becomes 0 (up), and 0 becomes -1 (centred).
    auto found = device.m_Hats.find(uint16_t(target));
    if (found != device.m_Hats.end())
        found->second = int32_t(item.value) - minimum;
}

bool HidJoystick::BuildReportLayout(uint16_t topLevelUsagePage)
{
    HidCaps caps;
    m_Preparsed->GetCaps(caps);

    uint32_t status = kHidStatusSuccess;
    HidArray<HidButtonCaps> buttonCaps;
    if (!ReadCaps(*m_Preparsed, &HidPreparsedData::GetButtonCaps, caps.numberInputButtonCaps, buttonCaps, status))
    {
        LogHidStatus("Failed to read the buttons", status, m_ProductName, kHidButtonCapsErrorLine);
        return false;
    }
    int32_t buttons = 0;
    for (const HidButtonCaps& button : buttonCaps)
    {
        // Without a range only dataIndexMin counts. The loop index is 32 bits wide because a
        // 16-bit one would wrap at 65535 and never end.
        const uint16_t last = button.isRange ? button.dataIndexMax : button.dataIndexMin;
        for (uint32_t index = button.dataIndexMin; index <= last; ++index)
            RegisterHidButtonHandler(*this, uint16_t(index), buttons);
    }
    // A device with 12 buttons still gets 20 entries; numbers 12 to 19 have no handler and stay 0.
    // Both arrays need the same size, since ProcessReport swaps and compares them.
    m_ButtonCount = std::max(buttons, kHidMinimumButtonCount);
    m_Buttons.assign(size_t(m_ButtonCount), 0);
    m_PreviousButtons.assign(size_t(m_ButtonCount), 0);

    HidArray<HidValueCaps> valueCaps;
    if (!ReadCaps(*m_Preparsed, &HidPreparsedData::GetValueCaps, caps.numberInputValueCaps, valueCaps, status))
    {
        LogHidStatus("Failed to read the values", status, m_ProductName, kHidValueCapsErrorLine);
        return false;
    }
    HidValueSlots rows;
    rows.reserve(kValueSlotReserve);
    for (const HidValueCaps& value : valueCaps)
    {
        // Every value is classified under the device's own usage page.
        if (!value.isRange)
        {
            ClassifyHidValue(topLevelUsagePage, value.usageMin, value.dataIndexMin, value.logicalMin,
                             value.logicalMax, rows);
            continue;
        }
        // The usage advances with the data index but stops at usageMax: usages 0x30..0x31 over
        // three indexes give 0x30, 0x31, 0x31.
        uint16_t usage = value.usageMin;
        for (uint32_t index = value.dataIndexMin; index <= value.dataIndexMax; ++index)
        {
            ClassifyHidValue(topLevelUsagePage, usage, uint16_t(index), value.logicalMin, value.logicalMax, rows);
            if (usage < value.usageMax)
                ++usage;
        }
    }
    // Registration hands out axis numbers in row order, so the sort must come first. It is stable,
    // so rows with the same kind and slot keep the device's order.
    std::stable_sort(rows.begin(), rows.end(), CompareHidValueSlots);
    int32_t axes = 0;
    for (const HidValueSlot& row : rows)
        RegisterHidValueHandler(row, axes, *this);

    for (const auto& [dataIndex, entry] : m_Handlers)
    {
        if (entry.handler == HidHatHandler)
        {
            // -1 means centred. Both maps get the same keys here, which lets ProcessReport walk
            // them side by side.
            m_Hats[uint16_t(entry.target)] = -1;
            m_PreviousHats[uint16_t(entry.target)] = -1;
        }
    }
    return true;
}

bool HidJoystick::ProcessReport(const uint8_t* report, uint32_t length)
{
    if (!m_Preparsed || !m_State)
        return false;
    // Goes in as the capacity of m_DataList and is then used as the number of items decoded.
    uint32_t count = uint32_t(m_DataList.size());
    const uint32_t status = m_Preparsed->GetData(m_DataList.data(), count, report, length);
    if (status != kHidStatusSuccess)
    {
        LogHidStatus("Failed to decode a report", status, m_ProductName, kHidReportErrorLine);
        return false;
    }
    // The swap makes the last report the previous one without copying. m_Buttons then holds older
    // data and must be cleared, so a button absent from this report reads as released.
    m_PreviousButtons.swap(m_Buttons);
    std::fill(m_Buttons.begin(), m_Buttons.end(), 0);
    // Both hat maps always hold the same hats.
    for (auto current = m_Hats.begin(), previous = m_PreviousHats.begin();
         current != m_Hats.end() && previous != m_PreviousHats.end(); ++current, ++previous)
    {
        previous->second = current->second;
        // A hat that this report does not mention counts as centred.
        current->second = -1;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        const HidDataItem& item = m_DataList[i];
        // Items whose data index was never registered are skipped.
        auto found = m_Handlers.find(item.dataIndex);
        if (found != m_Handlers.end())
            found->second.handler(*this, item, found->second.target, found->second.minimum, found->second.maximum);
    }
    if (m_State->kind == 1)
    {
        // The report merges the two triggers into one axis; XInput has them apart.
        ControllerState state;
        // Runs after the handlers, so these values replace whatever a handler wrote to axes 8 and
        // 9. A trigger runs from 0 to 1, with 255 giving 1; a failed query reads as released.
        if (QueryControllerState(uint32_t(m_State->userIndex), state) == 0)
        {
            m_State->axes[kTriggerAxisLeft] = float(state.leftTrigger) / 255.0f;
            m_State->axes[kTriggerAxisRight] = float(state.rightTrigger) / 255.0f;
        }
        else
        {
            m_State->axes[kTriggerAxisLeft] = 0.0f;
            m_State->axes[kTriggerAxisRight] = 0.0f;
        }
    }
    for (int32_t i = 0; i < m_ButtonCount; ++i)
    {
        // Changes are appended, so a press and a release decoded in the same Poll both remain in
        // the list, in order.
        if (m_Buttons[size_t(i)] != m_PreviousButtons[size_t(i)])
            m_State->pendingButtons.push_back({i, m_Buttons[size_t(i)]});
    }
    for (auto current = m_Hats.begin(), previous = m_PreviousHats.begin();
         current != m_Hats.end() && previous != m_PreviousHats.end(); ++current, ++previous)
    {
        const uint16_t axis = current->first;
        const int32_t position = current->second;
        // An unchanged hat leaves its axes as they are.
        if (previous->first != axis || previous->second == position)
            continue;
        // Anything outside 0..7, such as the -1 of a centred hat, gives (0, 0). Position 3 gives
        // (1, -1), right and down.
        const bool known = position >= 0 && position < 8;
        const float x = known ? kHatDirections[position][0] : 0.0f;
        const float y = known ? kHatDirections[position][1] : 0.0f;
        if (axis < kControllerAxisCount)
            m_State->axes[axis] = x;
        // A hat that starts on the last axis can store only its x.
        if (axis < kControllerAxisCount - 1)
            m_State->axes[axis + 1] = y;
    }
    return true;
}

bool HidJoystick::Reset(bool keep)
{
    if (keep || !IsOpen())
        return true;
    std::fill(m_Buttons.begin(), m_Buttons.end(), 0);
    // Clearing the previous state as well means that no release is queued here, and that a button
    // still held appears as a new press in the next report.
    std::fill(m_PreviousButtons.begin(), m_PreviousButtons.end(), 0);
    for (auto& entry : m_Hats)
        entry.second = -1;
    for (auto& entry : m_PreviousHats)
        entry.second = -1;
    return true;
}
