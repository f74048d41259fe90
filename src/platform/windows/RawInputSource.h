#pragma once

#include "platform/windows/InputWindowSystem.h"

#include <cstdint>

// The raw mouse records of the window layer. The X input extension's raw
// events become records here; the handle that posting gives goes in the
// lParam of the WM_INPUT message, and the back end reads the record back
// through the raw-input data call, which this store answers. The newest
// records stay readable; an older handle reads as invalid. Main thread only.

// How many posted records stay readable.
constexpr uint32_t kRawInputRecordSlots = 64;

// Relative motion in device counts; 0 when there is nothing to post.
intptr_t PostRawMouseMotion(int32_t deltaX, int32_t deltaY);
// The wheel buttons of the pointer device: 4 up, 5 down, 6 left, 7 right, one
// notch each. Other buttons are read from the window messages: 0.
intptr_t PostRawMouseButton(int32_t button);
// Answers as the window system's raw-input data call (RID_INPUT only).
int ReadRawInputData(intptr_t handle, uint32_t command, void* data, uint32_t& size, uint32_t headerSize);
// Tests: the next read fails once with the error (122 reports the record's size).
void ForceRawInputError(int error);
// Forgets every record.
void ResetRawInputSource();
