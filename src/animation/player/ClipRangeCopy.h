#pragma once

class ClipAsset;

// Appends to destination's rotation, Euler, position, scale and float curves
// the curves of source cut to the time range [start, end] (given in either
// order) and shifted to start at 0; a curve with nothing in the range is left
// out, so destination may get fewer curves than source has. The copies hold
// their end values outside their keys. With addLoopFrame every copy also ends
// one frame (at source's sample rate) after end - start on the value of its
// first key, so that the range plays as a seamless loop.
void CopyClipCurveRange(ClipAsset& source, ClipAsset& destination, float start, float end, bool addLoopFrame);
