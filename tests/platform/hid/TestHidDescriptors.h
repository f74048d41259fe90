#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

// Report descriptors written item by item, for made-up HID devices.
class HidDescriptorBuilder
{
public:
    HidDescriptorBuilder& UsagePage(int32_t page) { return Item(0x04, page); }
    HidDescriptorBuilder& Usage(int32_t usage) { return Item(0x08, usage); }
    HidDescriptorBuilder& UsageMin(int32_t usage) { return Item(0x18, usage); }
    HidDescriptorBuilder& UsageMax(int32_t usage) { return Item(0x28, usage); }
    HidDescriptorBuilder& Logical(int32_t minimum, int32_t maximum) { return Item(0x14, minimum).Item(0x24, maximum); }
    HidDescriptorBuilder& Fields(int32_t bits, int32_t count) { return Item(0x74, bits).Item(0x94, count); }
    HidDescriptorBuilder& ReportId(int32_t id) { return Item(0x84, id); }
    // 2 variable, 0 array, 1 constant (padding).
    HidDescriptorBuilder& Input(int32_t flags) { return Item(0x80, flags); }
    HidDescriptorBuilder& Collection(int32_t type) { return Item(0xA0, type); }
    HidDescriptorBuilder& EndCollection()
    {
        bytes.push_back(0xC0);
        return *this;
    }
    // The smallest encoding that holds the value as a signed number.
    HidDescriptorBuilder& Item(uint8_t prefix, int32_t value)
    {
        const int size = value >= -128 && value <= 127 ? 1 : value >= -32768 && value <= 32767 ? 2 : 4;
        bytes.push_back(uint8_t(prefix | (size == 4 ? 3 : size)));
        for (int i = 0; i < size; ++i)
            bytes.push_back(uint8_t(uint32_t(value) >> (8 * i)));
        return *this;
    }
    HidDescriptorBuilder& Raw(std::initializer_list<uint8_t> raw)
    {
        bytes.insert(bytes.end(), raw);
        return *this;
    }

    std::vector<uint8_t> bytes;
};

// A game pad: 8 buttons, X, Y and Rz of 16 bits (0..65535 given as a maximum
// of -1), and two hats of 4 bits. A report is 9 bytes with its id byte.
inline std::vector<uint8_t> GamePadDescriptor(int32_t page = 1, int32_t usage = 5)
{
    HidDescriptorBuilder d;
    d.UsagePage(page).Usage(usage).Collection(1);
    d.UsagePage(9).UsageMin(1).UsageMax(8).Logical(0, 1).Fields(1, 8).Input(2);
    d.UsagePage(1).Usage(0x30).Usage(0x31).Usage(0x35).Logical(0, -1).Fields(16, 3).Input(2);
    d.Usage(0x39).Usage(0x39).Logical(0, 7).Fields(4, 2).Input(0x42);
    d.EndCollection();
    return d.bytes;
}

// A game-pad reading as the device gives it (no id byte).
inline std::vector<uint8_t> GamePadReport(uint8_t buttons, uint16_t x, uint16_t y, uint16_t rz, uint8_t hat1 = 8,
                                          uint8_t hat2 = 8)
{
    return {buttons,
            uint8_t(x),
            uint8_t(x >> 8),
            uint8_t(y),
            uint8_t(y >> 8),
            uint8_t(rz),
            uint8_t(rz >> 8),
            uint8_t((hat1 & 0xF) | (hat2 << 4))};
}
