#pragma once

#include "core/memory/Allocation.h"
#include "text/layout/TextLayouter.h"

#include <cstdint>

constexpr int32_t kCanvasElementRendererClassId = 222;
constexpr int32_t kCanvasClassId = 223;
constexpr int32_t kCanvasElementGroupClassId = 225;

// Render lists, element arrays and batch arrays.
constexpr MemoryCategory kCanvasArrayCategory = MemoryCategory(68);
// The records area of a batch build.
constexpr MemoryCategory kCanvasRecordCategory = MemoryCategory(2);
// Parameter sheets of the sub-batches.
constexpr MemoryCategory kCanvasSheetCategory = MemoryCategory(20);

// The shared constants of the text and UI code.
constexpr float kCanvasUnit = kTextUnit;
constexpr float kCanvasUnplaced = kTextNegativeUnit;
constexpr float kCanvasRounding = kTextRounding;
constexpr float kCanvasByteScale = 255.0f;

// The smallest scale factor; also how far from z = 0 a flat item may reach.
constexpr float kCanvasMinimumScale = 1.0e-4f;
constexpr float kCanvasDefaultPlaneDistance = 100.0f;
constexpr float kCanvasDefaultGridFraction = 0.1f;
// The depth grid's cell size when nothing better is known.
constexpr int32_t kCanvasDefaultCellSize = 120;
// Clip rectangles that differ less than this per component batch together.
constexpr float kCanvasClipTolerance = 1.0e-3f;
// The clip rectangle of unclipped geometry: (-B, -B, B, B).
constexpr float kCanvasUnclippedExtent = 1.0e7f;
// At most this many sections of an element are drawn.
constexpr int32_t kCanvasMaxSections = 8;
// 16-bit indices reach this many vertices of a sub-batch.
constexpr int32_t kCanvasMaxSubBatchVertices = 65535;
// A build whose records would cover more cells than this gets larger cells.
constexpr int64_t kCanvasMaxCellsPerRecord = 4096;

enum CanvasRenderMode : int32_t
{
    kCanvasScreenOverlay = 0,
    kCanvasScreenCamera = 1,
    kCanvasWorld = 2,
};

// Render-list flags.
constexpr uint16_t kCanvasRebuildBatches = 2;
constexpr uint16_t kCanvasRebuildList = 4;
constexpr uint16_t kCanvasRebuildAll = 6;

// An orthographic camera's view is this many orthographic sizes high.
constexpr float kCanvasFullHeightFactor = 2.0f;
// An overlay root further than this from z = 0 is put back on it.
constexpr float kCanvasDepthTolerance = 1.0e-5f;
// Homogeneous points with |w| at or below this do not divide.
constexpr float kCanvasDivideTolerance = 1.0e-5f;
