#pragma once

#include <cstddef>
#include <cstdint>

// The desktop's settings as its settings manager publishes them on the X
// display (the XSETTINGS property of the manager's selection window).

// The caret's blink interval from the settings block: "Net/CursorBlinkTime" in
// milliseconds, or the no-blink value when "Net/CursorBlink" is 0. False when
// the block names neither or is malformed (a truncated block reads as far as
// it is whole).
bool ReadCaretBlinkFromXSettings(const uint8_t* data, size_t size, uint32_t& milliseconds);
