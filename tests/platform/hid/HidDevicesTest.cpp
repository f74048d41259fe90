/*
 * Drives HID report parsing, raw device listing, overlapped-style reads and hotplug notices with
 * made-up devices, so no hardware is needed. The parser tests build descriptor bytes, turn them
 * into HidPreparsedData and compare its capabilities and data items with values worked out from
 * the descriptor. The device tests add devices to a SyntheticHidDevices fixture and then call the
 * free functions, which see what was added. In those tests the order of calls matters: a read is
 * started, collected later with the same record, and its file closed at the end. The monitor test
 * uses a temporary folder in place of a device directory.
 */
#include "platform/hid/HidDeviceChanges.h"
#include "platform/hid/HidDevices.h"
#include "platform/hid/SyntheticHidDevices.h"
#include "platform/hid/TestHidDescriptors.h"
#include "platform/windows/SystemServices.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{

// Gives the 16-bit path that the open call takes. The buffer is zero-filled at first, and the size
// passed on counts 16-bit units, not bytes.
std::vector<uint16_t> Wide(const char* text)
{
    std::vector<uint16_t> wide(512);
    Utf8ToUtf16(text, wide.data(), uint32_t(wide.size()));
    return wide;
}

// Keeps the low byte of each unit, so it suits ASCII text, and the input must end in a zero unit.
std::string Narrow(const uint16_t* text)
{
    std::string narrow;
    for (; *text; ++text)
        narrow += char(*text);
    return narrow;
}

HidPreparsedData Parsed(const std::vector<uint8_t>& descriptor)
{
    // EXPECT is used because a fatal ASSERT cannot return from a function that has a result. After
    // a failed parse the caller still gets the object and its test goes on.
    HidPreparsedData data;
    EXPECT_TRUE(data.Parse(descriptor.data(), uint32_t(descriptor.size())));
    return data;
}

std::vector<HidDataItem> Items(const HidPreparsedData& data, std::vector<uint8_t> report, uint32_t* status = nullptr)
{
    // Sized by the parser's own upper bound, so a full report fits. The count goes in as capacity
    // and comes back as the number of items, to which the list is then cut.
    std::vector<HidDataItem> items(data.GetMaxDataListLength());
    uint32_t count = uint32_t(items.size());
    const uint32_t result = data.GetData(items.data(), count, report.data(), uint32_t(report.size()));
    if (status)
        *status = result;
    items.resize(count);
    return items;
}

} // namespace

TEST(HidReportDescriptor, GamePadCapabilitiesAndDataIndices)
{
    const HidPreparsedData data = Parsed(GamePadDescriptor());
    HidCaps caps;
    EXPECT_EQ(data.GetCaps(caps), kHidStatusSuccess);
    EXPECT_EQ(caps.usagePage, 1);
    EXPECT_EQ(caps.usage, 5);
    // One id byte, 8 button bits (1 byte), three 16-bit axes (6 bytes) and two 4-bit hats (1 byte)
    // make 9.
    EXPECT_EQ(caps.inputReportByteLength, 9);
    EXPECT_EQ(caps.numberInputButtonCaps, 1);
    EXPECT_EQ(caps.numberInputValueCaps, 5);
    // Eight buttons and five values have one index apiece: 8 + 5 = 13.
    EXPECT_EQ(caps.numberInputDataIndices, 13);
    EXPECT_EQ(data.GetMaxDataListLength(), 13u);

    HidButtonCaps buttons[2];
    // The count is capacity on the way in and the number filled on the way out. Two slots for one
    // range show that it is lowered to 1.
    uint16_t count = 2;
    EXPECT_EQ(data.GetButtonCaps(buttons, count), kHidStatusSuccess);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(buttons[0].usagePage, 9);
    EXPECT_TRUE(buttons[0].isRange);
    EXPECT_EQ(buttons[0].usageMin, 1);
    EXPECT_EQ(buttons[0].usageMax, 8);
    EXPECT_EQ(buttons[0].dataIndexMin, 0);
    EXPECT_EQ(buttons[0].dataIndexMax, 7);

    HidValueCaps values[5];
    count = 5;
    EXPECT_EQ(data.GetValueCaps(values, count), kHidStatusSuccess);
    ASSERT_EQ(count, 5);
    // Values come in descriptor order, and the repeated 0x39 stays two separate entries. Their
    // indices go on after the buttons' 0 to 7, so they run from 8 to 12.
    const uint16_t usages[] = {0x30, 0x31, 0x35, 0x39, 0x39};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_FALSE(values[i].isRange);
        EXPECT_EQ(values[i].usageMin, usages[i]);
        EXPECT_EQ(values[i].dataIndexMin, 8 + i);
    }
    // The builder writes -1 as the single byte 0xFF, and the parser keeps it as a signed number
    // instead of widening it to 65535.
    EXPECT_EQ(values[0].logicalMax, -1);
    EXPECT_EQ(values[3].logicalMax, 7);

    // Too little room is reported, with what fitted.
    count = 2;
    EXPECT_EQ(data.GetValueCaps(values, count), kHidStatusBufferTooSmall);
    EXPECT_EQ(count, 2);
}

TEST(HidReportDescriptor, DataItemsListPressedButtonsAndEveryValue)
{
    const HidPreparsedData data = Parsed(GamePadDescriptor());
    std::vector<uint8_t> report = GamePadReport(0x05, 0x1234, 0xFFFF, 0, 2, 8);
    // The descriptor declares no report ids, yet the parser expects the id byte in front. A zero
    // there brings the 8 device bytes to the required 9.
    report.insert(report.begin(), 0);
    const std::vector<HidDataItem> items = Items(data, report);
    ASSERT_EQ(items.size(), 7u);
    // 0x05 has bits 0 and 2 set, so buttons 0 and 2 appear and released ones give no item. Values
    // are listed even when zero (index 10), and the hat value 8 is passed on although it lies
    // outside the logical range 0 to 7.
    const std::pair<uint16_t, uint32_t> expected[] = {{0, 1}, {2, 1}, {8, 0x1234}, {9, 0xFFFF}, {10, 0}, {11, 2},
                                                      {12, 8}};
    for (size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ(items[i].dataIndex, expected[i].first) << i;
        EXPECT_EQ(items[i].value, expected[i].second) << i;
    }
}

TEST(HidReportDescriptor, ReportIdsArraysAndRefusedReports)
{
    // Report 1: an array of two selectors over four buttons; report 2: a
    // signed 8-bit wheel after 4 bits of padding.
    HidDescriptorBuilder d;
    d.UsagePage(1).Usage(4).Collection(1);
    // Two 8-bit elements, each holding the number of a pressed button from 1 to 4. The four
    // buttons take data indices 0 to 3.
    d.ReportId(1).UsagePage(9).UsageMin(1).UsageMax(4).Logical(1, 4).Fields(8, 2).Input(0);
    d.ReportId(2).Fields(4, 1).Input(1).UsagePage(1).Usage(0x38).Logical(-127, 127).Fields(8, 1).Input(2);
    // Four closing bits bring report 2 to 4 + 8 + 4 = 16 bits. With the id byte both reports are 3
    // bytes long.
    d.Fields(4, 1).Input(1);
    d.EndCollection();
    const HidPreparsedData data = Parsed(d.bytes);
    EXPECT_TRUE(data.UsesReportIds());
    HidCaps caps;
    data.GetCaps(caps);
    EXPECT_EQ(caps.usage, 4);
    EXPECT_EQ(caps.inputReportByteLength, 3);

    // Selector 3 names the third button, index 3 - 1 = 2. The second selector is 0, outside 1 to
    // 4, and so names no button.
    std::vector<HidDataItem> items = Items(data, {1, 3, 0});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].dataIndex, 2);
    EXPECT_EQ(items[0].value, 1u);
    // Both elements naming one button give one item.
    EXPECT_EQ(Items(data, {1, 3, 3}).size(), 1u);

    // The wheel starts four bits in: the high half of 0x10 gives its low digit 1, and the low half
    // of 0x08 its high digit 8. The result is the raw 0x81, not sign-extended to -127, and its
    // index follows the four buttons.
    items = Items(data, {2, 0x10, 0x08});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].dataIndex, 4);
    EXPECT_EQ(items[0].value, 0x81u);

    uint32_t status = 0;
    // No report 3 is declared. The next call has a known id but 2 bytes where 3 are due, so the
    // two refusals can be told apart.
    Items(data, {3, 0, 0}, &status);
    EXPECT_EQ(status, kHidStatusIncompatibleReportId);
    Items(data, {1, 0}, &status);
    EXPECT_EQ(status, kHidStatusInvalidReportLength);
    HidDataItem one;
    uint32_t room = 0;
    // Two buttons are pressed and the capacity is 0, so nothing may be written although the
    // pointer is valid.
    const uint8_t pressed[] = {1, 1, 2};
    EXPECT_EQ(data.GetData(&one, room, pressed, 3), kHidStatusBufferTooSmall);
    EXPECT_EQ(room, 0u);
}

TEST(HidReportDescriptor, MalformedDescriptorsAreRefused)
{
    // One object takes all the refused inputs and then a good one, so a failed parse must not
    // spoil a later one.
    HidPreparsedData data;
    std::vector<uint8_t> pad = GamePadDescriptor();
    // Cut inside an item's data.
    EXPECT_FALSE(data.Parse(pad.data(), 2));
    // Items but no application collection.
    const uint8_t loose[] = {0x05, 0x09, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02};
    EXPECT_FALSE(data.Parse(loose, sizeof(loose)));
    EXPECT_FALSE(data.Parse(nullptr, 0));
    // A long item that claims more bytes than there are.
    const uint8_t longItem[] = {0xFE, 0x10, 0x00};
    // The second byte claims 16 data bytes, and none follow the three-byte head.
    EXPECT_FALSE(data.Parse(longItem, sizeof(longItem)));
    // Fields laid out past the longest report a device can send.
    HidDescriptorBuilder huge;
    // A single Input here already needs 32 * 65535 bits, which is 262140 bytes, and a second one
    // of the same size follows.
    huge.UsagePage(1).Usage(5).Collection(1).Usage(0x30).Logical(0, 255).Fields(32, 0xFFFF).Input(2);
    huge.Fields(32, 0xFFFF).Input(2).EndCollection();
    EXPECT_FALSE(data.Parse(huge.bytes.data(), uint32_t(huge.bytes.size())));
    // A range whose end lies on another page covers its first usage only,
    // and fields wider than 32 bits are skipped.
    HidDescriptorBuilder pages;
    // A 32-bit usage carries its page in the upper half: the range starts at usage 5 of page 9 and
    // ends at usage 3 of page 1.
    pages.UsagePage(1).Usage(5).Collection(1).UsageMin(0x90005).UsageMax(0x10003).Logical(0, 1).Fields(1, 4);
    pages.Input(2).Usage(0x30).Logical(0, 255).Fields(40, 1).Input(2).EndCollection();
    ASSERT_TRUE(data.Parse(pages.bytes.data(), uint32_t(pages.bytes.size())));
    HidCaps caps;
    data.GetCaps(caps);
    EXPECT_EQ(caps.numberInputDataIndices, 1);
    EXPECT_EQ(caps.numberInputValueCaps, 0);
    // Skipped fields still take up room: 4 + 40 = 44 bits round up to 6 bytes, plus the id byte.
    EXPECT_EQ(caps.inputReportByteLength, 1 + 6);
}

class HidDevicesTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so a test starts with its own device set.
    SyntheticHidDevices devices;
};

TEST_F(HidDevicesTest, DeviceListGrowsAndNamesEachDevice)
{
    // Both temporary descriptors live until this statement ends, which keeps the pointer valid
    // during the call.
    devices.Add("\\\\?\\HID#pad", GamePadDescriptor().data(), uint32_t(GamePadDescriptor().size()), "Pad");
    const std::vector<uint8_t> consumer = GamePadDescriptor(12, 1);
    devices.Add("\\\\?\\HID#media", consumer.data(), uint32_t(consumer.size()), "Keys");

    uint32_t count = 0;
    // A null list asks for the count alone and succeeds.
    EXPECT_EQ(GetRawInputDeviceList(nullptr, count), 0);
    EXPECT_EQ(count, 2u);
    RawInputDeviceEntry entries[2];
    // Room for one of two devices is refused, but the call raises count to 2, so the retry below
    // can use it as it stands.
    count = 1;
    EXPECT_EQ(GetRawInputDeviceList(entries, count), kHidErrorInsufficientBuffer);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(GetRawInputDeviceList(entries, count), 0);

    RawInputDeviceInfo info;
    uint32_t size = sizeof(info);
    ASSERT_EQ(GetRawInputDeviceInfo(entries[1].device, RIDI_DEVICEINFO, &info, size), 0);
    EXPECT_EQ(entries[1].type, kRawInputTypeHid);
    EXPECT_EQ(info.usagePage, 12);
    EXPECT_EQ(info.usage, 1);

    uint16_t name[64];
    // Name sizes count characters: the path has 11, and its terminator makes the 12 reported as
    // needed.
    size = 3;
    EXPECT_EQ(GetRawInputDeviceInfo(entries[0].device, RIDI_DEVICENAME, name, size), kHidErrorInsufficientBuffer);
    EXPECT_EQ(size, 12u);
    size = 64;
    ASSERT_EQ(GetRawInputDeviceInfo(entries[0].device, RIDI_DEVICENAME, name, size), 0);
    EXPECT_EQ(Narrow(name), "\\\\?\\HID#pad");
    EXPECT_EQ(GetRawInputDeviceInfo(99, RIDI_DEVICEINFO, &info, size), kHidErrorInvalidHandle);

    // An unplugged device leaves the list but keeps its handle for when it returns.
    devices.SetPresent(0, false);
    // Reset before each listing, because the call reads it as capacity and overwrites it with the
    // number found.
    count = 2;
    ASSERT_EQ(GetRawInputDeviceList(entries, count), 0);
    ASSERT_EQ(count, 1u);
    devices.SetPresent(0, true);
    count = 2;
    GetRawInputDeviceList(entries, count);
    EXPECT_EQ(entries[0].device, 1);
    EXPECT_EQ(entries[1].device, 2);
}

TEST_F(HidDevicesTest, ReadsCompleteLaterWithTheReportIdByteFirst)
{
    const std::vector<uint8_t> descriptor = GamePadDescriptor();
    const int pad = devices.Add("/dev/hidraw7", descriptor.data(), uint32_t(descriptor.size()), "Pad");
    const std::vector<uint16_t> path = Wide("/dev/hidraw7");

    HidFile file = kInvalidHidFile;
    ASSERT_EQ(OpenHidDeviceFile(path.data(), true, file), 0);
    uint16_t product[256];
    ASSERT_TRUE(GetHidProductString(file, product, sizeof(product)));
    EXPECT_EQ(Narrow(product), "Pad");

    uint8_t buffer[9];
    HidReadRecord read;
    uint32_t bytes = 0;
    // With no report queued the read stays open. The buffer is not passed again when collecting,
    // so it and the record must live until the read completes.
    EXPECT_EQ(StartHidRead(file, buffer, 9, read), kHidErrorIoPending);
    // Collecting does not wait. An incomplete read stays pending, and the same record collects it
    // once a report arrives.
    EXPECT_EQ(CollectHidRead(file, read, bytes), kHidErrorIoIncomplete);

    const std::vector<uint8_t> report = GamePadReport(0x80, 1, 2, 3);
    devices.QueueReport(pad, report.data(), uint32_t(report.size()));
    ASSERT_EQ(CollectHidRead(file, read, bytes), 0);
    EXPECT_EQ(bytes, 9u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 0x80);

    // A short reading is padded to the whole report.
    const uint8_t shortReport[] = {0x01};
    devices.QueueReport(pad, shortReport, 1);
    // A marker value, so that the zero found there afterwards proves the padding was written.
    buffer[8] = 0xEE;
    // A report is already waiting, so the read finishes at once, yet its byte count is still
    // fetched by collecting it.
    EXPECT_EQ(StartHidRead(file, buffer, 9, read), 0);
    ASSERT_EQ(CollectHidRead(file, read, bytes), 0);
    EXPECT_EQ(bytes, 9u);
    EXPECT_EQ(buffer[8], 0);

    // Left pending on purpose: unplugging the device must end a read that is under way. The file
    // itself stays open until it is closed.
    EXPECT_EQ(StartHidRead(file, buffer, 9, read), kHidErrorIoPending);
    devices.SetPresent(pad, false);
    EXPECT_EQ(CollectHidRead(file, read, bytes), kHidErrorDeviceNotConnected);
    CloseHidDeviceFile(file);
    EXPECT_EQ(devices.GetOpenFileCount(pad), 0);

    HidFile again = kInvalidHidFile;
    EXPECT_EQ(OpenHidDeviceFile(path.data(), true, again), kHidErrorFileNotFound);
    devices.SetPresent(pad, true);
    devices.SetOpenError(pad, kHidErrorAccessDenied);
    EXPECT_EQ(OpenHidDeviceFile(path.data(), true, again), kHidErrorAccessDenied);
    EXPECT_EQ(again, kInvalidHidFile);
}

TEST_F(HidDevicesTest, AFileWithoutAReportDescriptionIsNoHidDevice)
{
    const uint8_t nothing[] = {0x05, 0x01};
    devices.Add("/dev/hidraw1", nothing, sizeof(nothing), "");
    const std::vector<uint16_t> path = Wide("/dev/hidraw1");
    HidFile file = kInvalidHidFile;
    // Opening succeeds despite the unusable descriptor; the refusal comes when the parsed data is
    // asked for.
    ASSERT_EQ(OpenHidDeviceFile(path.data(), false, file), 0);
    HidPreparsedData* data = nullptr;
    EXPECT_EQ(GetHidPreparsedData(file, data), kHidErrorInvalidParameter);
    EXPECT_EQ(data, nullptr);
    uint16_t product[16];
    EXPECT_FALSE(GetHidProductString(file, product, sizeof(product)));
    // Reads need a file opened for them.
    uint8_t buffer[4];
    HidReadRecord read;
    // This file was opened with false for reading, which gives a different error from the closed
    // handle tried below.
    EXPECT_EQ(StartHidRead(file, buffer, 4, read), kHidErrorInvalidParameter);
    CloseHidDeviceFile(file);
    EXPECT_EQ(StartHidRead(file, buffer, 4, read), kHidErrorInvalidHandle);
}

TEST(HidHotplugMonitor, HidrawNodesComingAndGoingBecomeDeviceChanges)
{
    TempDir folder;
    HidHotplugMonitor monitor;
    ASSERT_TRUE(monitor.Start(folder.Path().c_str()));
    EXPECT_GE(monitor.GetDescriptor(), 0);

    struct Change
    {
        // The path is copied into a string inside the callback, so the record does not depend on
        // the broadcast afterwards.
        uintptr_t wParam;
        std::string path;
        bool hidClass;
    };
    std::vector<Change> changes;
    // Captures nothing, so the list to fill comes in through the context pointer, and lParam
    // carries the address of the broadcast.
    auto post = [](uintptr_t wParam, intptr_t lParam, void* context) {
        const auto* broadcast = reinterpret_cast<const DeviceInterfaceBroadcast*>(lParam);
        static_cast<std::vector<Change>*>(context)->push_back(
            {wParam, Narrow(broadcast->name),
             broadcast->deviceType == DBT_DEVTYP_DEVICEINTERFACE && broadcast->classId == GetHidInterfaceClass()});
    };

    // Each temporary stream is closed at the end of its statement, so both files are complete
    // before Dispatch runs. Only the hidraw name counts: two files give one change.
    std::ofstream(folder / "hidraw3").put('x');
    std::ofstream(folder / "ttyS0").put('x');
    EXPECT_EQ(monitor.Dispatch(post, &changes), 1);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].wParam, DBT_DEVICEARRIVAL);
    EXPECT_EQ(changes[0].path, folder / "hidraw3");
    EXPECT_TRUE(changes[0].hidClass);

    std::filesystem::remove(folder / "hidraw3");
    changes.clear();
    EXPECT_EQ(monitor.Dispatch(post, &changes), 1);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].wParam, DBT_DEVICEREMOVECOMPLETE);
    // The removal was consumed by the call before, so nothing is left to post.
    EXPECT_EQ(monitor.Dispatch(post, &changes), 0);

    monitor.Stop();
    EXPECT_EQ(monitor.GetDescriptor(), -1);
    EXPECT_FALSE(monitor.Start((folder / "missing").c_str()));
}
