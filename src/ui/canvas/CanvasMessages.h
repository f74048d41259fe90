#pragma once

#include "object/MessageRegistry.h"

// The component messages of the UI canvases. The group message tells element
// renderers that a group alpha above them changed; the hierarchy message that
// the canvas tree changed (elements let go of their canvas); the alignment
// message that pixel snapping must be redone.
extern MessageDescriptor kGroupChangedMessage;
extern MessageDescriptor kCanvasHierarchyChangedMessage;
extern MessageDescriptor kPixelAlignmentChangedMessage;
