#pragma once

#include "core/containers/RefCounted.h"
#include "core/containers/String.h"
#include "platform/hid/HidDevices.h"
#include "input/backend/JoystickState.h"

#include <cstdint>
#include <map>

class HidJoystick;

// One entry of a device's handler table: what a report's data index feeds.
using HidHandlerCall = void (*)(HidJoystick& device, const HidDataItem& item, int32_t target, int32_t minimum,
                                int32_t maximum);
struct HidUsageHandler
{
    HidHandlerCall handler = nullptr;
    // A button number, or the first axis number.
    int32_t target = 0;
    int32_t minimum = 0;
    int32_t maximum = 0;
};

// The classification of one value usage.
constexpr uint16_t kHidValueAxis = 0;
constexpr uint16_t kHidValueSlider = 1;
constexpr uint16_t kHidValueHat = 2;
struct HidValueSlot
{
    uint16_t kind = 0;
    // The axis number for axes, the running number within its kind otherwise.
    uint16_t slot = 0;
    uint16_t dataIndex = 0;
    int32_t minimum = 0;
    int32_t maximum = 0;
};
using HidValueSlots = HidArray<HidValueSlot>;

constexpr int32_t kHidMinimumButtonCount = 20;
constexpr int kHidMaxPollPasses = 1000;

using HidPath = HidArray<uint16_t>;
using HidHandlerTable = std::map<uint16_t, HidUsageHandler, std::less<uint16_t>,
                                 StandardAllocator<std::pair<const uint16_t, HidUsageHandler>, kPlatformInputCategory>>;
using HidHatTable = std::map<uint16_t, int32_t, std::less<uint16_t>,
                             StandardAllocator<std::pair<const uint16_t, int32_t>, kPlatformInputCategory>>;

// One game controller read as a HID device, for one device path. It is made
// the first time its path is added and lives until the back end shuts down;
// unplugging only closes it, and the same path opens again under the same
// joystick index. Main thread only.
class HidJoystick : public RefCounted
{
public:
    explicit HidJoystick(int32_t joystickIndex);
    ~HidJoystick() override;

    // usedXInputUsers: a bit per XInput user already taken by another controller.
    bool Open(const uint16_t* path, uint32_t usedXInputUsers);
    void Close();
    // Decodes what the pending reads have delivered; false when the device
    // went away or a read could not be issued.
    bool Poll();
    bool ProcessReport(const uint8_t* report, uint32_t length);
    // keep false clears the buttons and centres the hats.
    bool Reset(bool keep);

    bool IsOpen() const { return m_File != kInvalidHidFile; }
    int32_t GetJoystickIndex() const { return m_JoystickIndex; }
    const HidPath& GetPath() const { return m_Path; }
    const String& GetProductName() const { return m_ProductName; }
    JoystickState* GetState() const { return m_State; }
    int32_t GetButtonCount() const { return m_ButtonCount; }
    const HidHandlerTable& GetHandlers() const { return m_Handlers; }

    void Release() { RefCounted::Release(kPlatformInputCategory); }

private:
    // The report layout: buttons, values and hats. False after a logged failure.
    bool BuildReportLayout(uint16_t topLevelUsagePage);

    friend void RegisterHidButtonHandler(HidJoystick& device, uint16_t dataIndex, int32_t& counter);
    friend void RegisterHidValueHandler(const HidValueSlot& row, int32_t& counter, HidJoystick& device);
    friend void HidButtonHandler(HidJoystick&, const HidDataItem&, int32_t, int32_t, int32_t);
    friend void HidAxisHandler(HidJoystick&, const HidDataItem&, int32_t, int32_t, int32_t);
    friend void HidHatHandler(HidJoystick&, const HidDataItem&, int32_t, int32_t, int32_t);

    int32_t m_JoystickIndex;
    HidFile m_File = kInvalidHidFile;
    HidPreparsedData* m_Preparsed = nullptr;
    HidPath m_Path;
    String m_ProductName;
    HidArray<uint8_t> m_ReportBuffer;
    HidReadRecord m_Read;
    HidHandlerTable m_Handlers;
    HidArray<HidDataItem> m_DataList;
    int32_t m_ButtonCount = 0;
    HidArray<uint8_t> m_Buttons;
    HidArray<uint8_t> m_PreviousButtons;
    HidHatTable m_Hats;
    HidHatTable m_PreviousHats;
    JoystickState* m_State = nullptr;
    uint8_t m_ReadPending = 0;
};

// Usages the back end opens, and collections it leaves alone even then.
bool IsGameControllerUsage(uint16_t usagePage, uint16_t usage);
bool IsExcludedHidUsage(uint16_t usagePage, uint16_t usage);

// The layout steps, free so that they can be checked on their own.
bool CompareHidValueSlots(const HidValueSlot& a, const HidValueSlot& b);
void ClassifyHidValue(uint16_t usagePage, uint16_t usage, uint16_t dataIndex, int32_t logicalMinimum,
                      int32_t logicalMaximum, HidValueSlots& rows);
void RegisterHidButtonHandler(HidJoystick& device, uint16_t dataIndex, int32_t& counter);
void RegisterHidValueHandler(const HidValueSlot& row, int32_t& counter, HidJoystick& device);
void HidButtonHandler(HidJoystick& device, const HidDataItem& item, int32_t target, int32_t minimum, int32_t maximum);
void HidAxisHandler(HidJoystick& device, const HidDataItem& item, int32_t target, int32_t minimum, int32_t maximum);
void HidHatHandler(HidJoystick& device, const HidDataItem& item, int32_t target, int32_t minimum, int32_t maximum);
// An axis reading in -1..1 (0 for an empty range); a negative minimum makes
// the reading a signed number.
float DecodeHidAxis(uint32_t value, int32_t minimum, int32_t maximum);

// Source lines of the controller log records.
constexpr int kHidOpenErrorLine = 54;
constexpr int kHidPreparsedDataErrorLine = 78;
constexpr int kHidCapsErrorLine = 96;
constexpr int kHidButtonCapsErrorLine = 142;
constexpr int kHidValueCapsErrorLine = 196;
constexpr int kHidDataListErrorLine = 260;
constexpr int kHidStateAllocationErrorLine = 271;
constexpr int kHidReopenErrorLine = 295;
constexpr int kHidFirstReadErrorLine = 318;
constexpr int kHidReportErrorLine = 556;
constexpr int kHidReadResultErrorLine = 685;
constexpr int kHidDisconnectedLine = 714;
constexpr int kHidNextReadErrorLine = 719;
