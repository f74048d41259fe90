// What a device server sends, of any bytes: messages are split off by their
// header, names and device reports decoded, and the reports stored in a
// device record; nothing is read outside the bytes or written outside the record.
#include "FuzzSupport.h"

#include "app/remoteinput/RemoteDeviceRegistry.h"
#include "app/remoteinput/VrpnClient.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    // A block of its own, so that a read past the bytes is seen.
    std::vector<uint8_t> bytes(data, data + size);
    RemoteDeviceRecord record{};
    uint32_t used = 0;
    while (used < bytes.size())
    {
        VrpnMessage message;
        const int32_t taken = ReadVrpnMessage(bytes.data() + used, uint32_t(bytes.size() - used), message);
        if (taken <= 0)
            break;
        FUZZ_CHECK(uint32_t(taken) <= bytes.size() - used);
        FUZZ_CHECK(message.payload + message.payloadSize <= bytes.data() + bytes.size());
        const char* name = nullptr;
        uint32_t length = 0;
        if (ReadVrpnName(message, name, length))
            FUZZ_CHECK(length + 1 <= message.payloadSize);
        for (VrpnDeviceKind kind : {VrpnDeviceKind::Analog, VrpnDeviceKind::Button, VrpnDeviceKind::Tracker})
        {
            VrpnReport report;
            if (!DecodeVrpnReport(kind, message.payload, message.payloadSize, report))
                continue;
            FUZZ_CHECK(report.channelCount >= 0 && report.channelCount <= kVrpnMaxAnalogChannels);
            record.kind = kind;
            StoreRemoteDeviceReport(&record, report);
        }
        used += uint32_t(taken);
    }
    for (uint8_t button : record.buttons)
        FUZZ_CHECK(button <= 1);
    return 0;
}
