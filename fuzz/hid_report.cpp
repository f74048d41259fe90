// A game controller's report descriptor and its reports, as a HID device
// gives them: the descriptor is read into a handler table, and every report
// is decoded. Whatever the bytes, every axis value stays a number and every
// button change names a button of the device.
#include "FuzzSupport.h"

#include "core/memory/NewTagged.h"
#include "platform/hid/SyntheticHidDevices.h"
#include "input/backend/HidJoystick.h"
#include "platform/windows/SystemServices.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    FuzzInput input(data, size);
    const uint32_t descriptorSize = std::min<uint32_t>(input.Byte() | (uint32_t(input.Byte()) << 8), uint32_t(input.Left()));
    std::string descriptor;
    for (uint32_t i = 0; i < descriptorSize; ++i)
        descriptor.push_back(char(input.Byte()));

    // The description on its own, over reports of any length.
    HidPreparsedData parsed;
    if (parsed.Parse(reinterpret_cast<const uint8_t*>(descriptor.data()), uint32_t(descriptor.size())))
    {
        const std::string rest(reinterpret_cast<const char*>(data) + (size - input.Left()), input.Left());
        std::vector<HidDataItem> items(parsed.GetMaxDataListLength() + 1);
        uint32_t count = uint32_t(items.size());
        parsed.GetData(items.data(), count, reinterpret_cast<const uint8_t*>(rest.data()), uint32_t(rest.size()));
        FUZZ_CHECK(count <= items.size());
    }

    // The same through a controller: its layout, and the reports read and decoded.
    SyntheticHidDevices devices;
    const int pad = devices.Add("/dev/hidraw0", reinterpret_cast<const uint8_t*>(descriptor.data()),
                                uint32_t(descriptor.size()), "Fuzzed");
    uint16_t path[32];
    Utf8ToUtf16("/dev/hidraw0", path, 32);
    auto* device = NewTagged<HidJoystick>(kPlatformInputCategory, 0);
    if (device->Open(path, 0))
    {
        for (int reports = 0; reports < 32 && !input.Empty(); ++reports)
        {
            const size_t length = std::min<size_t>(input.Byte(), input.Left());
            std::string report;
            for (size_t i = 0; i < length; ++i)
                report.push_back(char(input.Byte()));
            devices.QueueReport(pad, reinterpret_cast<const uint8_t*>(report.data()), uint32_t(report.size()));
        }
        device->Poll();
        const JoystickState* state = device->GetState();
        FUZZ_CHECK(state);
        for (float axis : state->axes)
            FUZZ_CHECK(std::isfinite(axis));
        for (const KeyChange& change : state->pendingButtons)
            FUZZ_CHECK(change.code >= 0 && change.code < device->GetButtonCount());
    }
    device->Release();
    return 0;
}
