#pragma once

#include <cstdint>

// The tables the pixel kernels read: half floats both ways and the luminance
// weights. They are built once per process, before the first kernel runs, and
// only read afterwards, so any thread may use them without locks.
struct ImageTables
{
    // Float bit patterns indexed by the half's bits.
    uint32_t halfToFloat[65536];
    // Half exponent and sign indexed by the float's top 9 bits; 0 sends the
    // value to the slow path.
    uint16_t floatToHalfBase[512];
    // Integer part of i x the channel's weight.
    uint8_t luminanceRed[256];
    uint8_t luminanceGreen[256];
    uint8_t luminanceBlue[256];
    // Half constants the float kernels fill missing channels with.
    uint16_t halfZero;
    uint16_t halfOne;
};

// The one record; valid once InitImageTables has run.
extern ImageTables g_ImageTables;

// Builds the record exactly once, however many threads ask at the same time.
// Start-up calls it; every image entry point calls it again, which is cheap.
void InitImageTables();

// Luminance weights of red, green and blue.
constexpr float kLuminanceRedWeight = 0.299f;
constexpr float kLuminanceGreenWeight = 0.587f;
constexpr float kLuminanceBlueWeight = 0.114f;

void BuildLuminanceTables(ImageTables& tables);

// L = red[R] + green[G] + blue[B], summed in 8 bits.
inline uint8_t ComputeLuminance(uint32_t r, uint32_t g, uint32_t b)
{
    return uint8_t(g_ImageTables.luminanceRed[r] + g_ImageTables.luminanceGreen[g] + g_ImageTables.luminanceBlue[b]);
}
