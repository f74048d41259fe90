#pragma once

#include "math/Rect.h"

#include <cstdint>

// Texture uploads count their bytes here; past 64 MiB since the last flush the
// immediate context is flushed (and the crossing bytes are not counted).
constexpr uint32_t kD3D11UploadFlushBytes = 0x4000000u;
void CountUploadBytes(uint32_t bytes);
uint32_t GetCountedUploadBytes();
// A context that goes away takes its unflushed uploads with it.
void ResetCountedUploadBytes();

// What the frame limiter waits with between polls of a frame query (the
// platform's sleep unless replaced); null puts the platform's back.
using D3D11PollSleep = void (*)(uint32_t milliseconds);
void SetD3D11PollSleep(D3D11PollSleep sleep);
// Where the window's image lies in the window's pixels (the display's
// rectangle); without an answer it covers the whole presentation surface.

using D3D11WindowRectQuery = bool (*)(RectInt& out);
void SetD3D11WindowRectQuery(D3D11WindowRectQuery query);
// The window's image inside a presentation surface of width x height: the
// query's answer, or the whole surface without one.
RectInt GetD3D11WindowRect(int32_t width, int32_t height);

// The pass a present draws its copies with (the applied pass's binding),
// asked only when a view's surfaces are apart from the swap chain and the
// device is not the render thread's; without one such surfaces are not copied.
using D3D11PresentPassSource = const uint32_t* (*)();
void SetD3D11PresentPassSource(D3D11PresentPassSource source);
// A device the render thread owns cannot apply that pass: its material is the
// main thread's. The main thread applies it through the recording device just
// before it hands each present over (so the pass's programs and states reach
// the real device ahead of the present) and leaves the pass's binding here;
// null says there is none, and such a present copies nothing.
void CaptureD3D11PresentPass(const uint32_t* binding);

// Polls of one query before the wait gives up on it.
constexpr int32_t kD3D11MaxQueryPolls = 1000;
