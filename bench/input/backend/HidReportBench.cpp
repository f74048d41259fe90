/*
 * Times the decoding of controller reports by HidJoystick and by a fixed-layout loop. Both cycle
 * through the 64 pseudo-random reports from Reports, whose generator starts from a constant, so
 * they see the same input. The joystick must find its made-up device when it opens, so that is
 * registered first. Both decoders keep button state between reports, and both empty their list of
 * changes after each one so it cannot grow with the iteration count.
 */
#include "core/memory/NewTagged.h"
#include "platform/hid/SyntheticHidDevices.h"
#include "input/backend/HidJoystick.h"
#include "platform/windows/SystemServices.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// Decoding one controller report (8 buttons, three 16-bit axes, two hats)
// through the descriptor-driven handler table, against a decoder written by
// hand for exactly this layout, the least any decoder has to do.

namespace
{

// The game pad of the controller tests, item by item.
const uint8_t kGamePad[] = {
    0x05, 0x01, 0x09, 0x05, 0xA1, 0x01,                                     // game pad collection
    0x05, 0x09, 0x19, 0x01, 0x29, 0x08, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, // buttons
    0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x09, 0x35, 0x15, 0x00, 0x25, 0xFF, 0x75, 0x10, 0x95, 0x03, 0x81, 0x02,
    0x09, 0x39, 0x09, 0x39, 0x15, 0x00, 0x25, 0x07, 0x75, 0x04, 0x95, 0x02, 0x81, 0x42, // hats
    0xC0};

void Reports(std::vector<std::vector<uint8_t>>& reports)
{
    uint32_t x = 12345;
    for (int i = 0; i < 64; ++i)
    {
        std::vector<uint8_t> report(9);
        // Byte 0 stays 0 and the data starts at byte 1: one byte of buttons, six of axes and one
        // holding both hats. The top byte of x is used because the low bits of such a generator
        // repeat quickly.
        for (size_t b = 1; b < report.size(); ++b)
        {
            x = x * 1664525u + 1013904223u;
            report[b] = uint8_t(x >> 24);
        }
        reports.push_back(report);
    }
}

void BM_HidJoystickProcessReport(benchmark::State& state)
{
    SyntheticHidDevices devices;
    devices.Add("/dev/hidraw0", kGamePad, sizeof(kGamePad), "Pad");
    uint16_t path[32];
    Utf8ToUtf16("/dev/hidraw0", path, 32);
    auto* device = NewTagged<HidJoystick>(kPlatformInputCategory, 0);
    if (!device->Open(path, 0))
    {
        state.SkipWithError("the made-up controller did not open");
        device->Release();
        return;
    }
    std::vector<std::vector<uint8_t>> reports;
    Reports(reports);
    size_t next = 0;
    for (auto _ : state)
    {
        // The mask wraps the index and relies on there being exactly 64 reports, a power of two.
        const std::vector<uint8_t>& report = reports[next++ & 63];
        benchmark::DoNotOptimize(device->ProcessReport(report.data(), uint32_t(report.size())));
        device->GetState()->pendingButtons.clear();
    }
    benchmark::DoNotOptimize(device->GetState()->axes[0]);
    state.SetItemsProcessed(int64_t(state.iterations()));
    device->Release();
}
BENCHMARK(BM_HidJoystickProcessReport);

struct DirectState
{
    uint8_t buttons = 0;
    float axes[28] = {};
    std::vector<int32_t> changes;
};

void BM_DirectReportDecode(benchmark::State& state)
{
    std::vector<std::vector<uint8_t>> reports;
    Reports(reports);
    DirectState decoded;
    decoded.changes.reserve(256);
    const float hat[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
    size_t next = 0;
    for (auto _ : state)
    {
        const uint8_t* r = reports[next++ & 63].data();
        const uint8_t buttons = r[1];
        for (int i = 0; i < 8; ++i)
        {
            // The exclusive-or leaves a 1 where a button differs from the previous report: going
            // from 0101 to 0110 records buttons 0 and 1.
            if (((buttons ^ decoded.buttons) >> i) & 1)
                decoded.changes.push_back(i);
        }
        decoded.buttons = buttons;
        for (int a = 0; a < 3; ++a)
        {
            uint16_t v;
            std::memcpy(&v, r + 2 + 2 * a, 2);
            // Maps 0 to -1 and 65535 to 1. No value lands exactly on 0: 32767 and 32768 give about
            // -0.000015 and 0.000015.
            decoded.axes[a] = float((int64_t(v) * 2 - 65535) / 65535.0);
        }
        for (int h = 0; h < 2; ++h)
        {
            // Each hat is four bits, and values of 8 and above mean centred. For 0x28 the first
            // hat is 8 and gives (0, 0) in axes 3 and 4; the second is 2 and gives (1, 0) in axes
            // 5 and 6.
            const uint8_t p = (r[8] >> (4 * h)) & 0xF;
            decoded.axes[3 + 2 * h] = p < 8 ? hat[p][0] : 0.0f;
            decoded.axes[4 + 2 * h] = p < 8 ? hat[p][1] : 0.0f;
        }
        decoded.changes.clear();
        benchmark::DoNotOptimize(decoded.axes[0]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_DirectReportDecode);

} // namespace
