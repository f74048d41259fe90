#pragma once

// The tint of the software cursor: white, so the texture shows as it is.
constexpr float kSoftwareCursorColor = 1.0f;

// Draws the software cursor's texture at the mouse position in pixel
// coordinates, when the cursor is a software one and the screen shows the
// cursor; the device's matrices are kept around the draw.
void DrawSoftwareCursor();
