#pragma once

// Writes one line per drawing stage of each frame (the frame, each camera
// rendered, each shadow map drawn, each forward opaque pass) into the file the
// "-record-frame-stages" option names, so two back ends' runs of the same
// scene can be compared line by line. A stage's line carries the renderer
// draws it issued ("shadow map: 9 draws"); a camera's line comes before its
// stages' and counts every renderer draw it made; when the scene's visibility
// data culled for it, a line "occlusion culled: N renderers" follows it.
constexpr const char* kOptionRecordFrameStages = "record-frame-stages";

// Wraps the render hooks when the option is given; false without it or when
// the file cannot be opened (that is logged).
bool InstallFrameStageRecorder();
bool IsRecordingFrameStages();
// Marks the start of a frame in the record.
void RecordFrameStart();
void CloseFrameStageRecorder();
