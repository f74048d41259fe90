#pragma once

// Shared by the polyline and streak targets: the classes they read, and the
// checks of a strip style that any input must pass once validated.

#include "FuzzSupport.h"
#include "ManagerClassesFuzzSupport.h"
#include "gfx/lines/PolylineRenderer.h"
#include "gfx/lines/StreakRenderer.h"
#include "gfx/lines/StripGeometry.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/types/TypeRegistry.h"

#include <vector>

inline bool SetUpLineRendererClasses()
{
    QuietFuzzLog();
    InitObjectSystem();
    RegisterManagerBaseClasses();
    RegisterRendererClass();
    if (!GetFormerFieldNameRegistry())
        CreateFormerFieldNameRegistry();
    RegisterFormerFieldName(kPolylineTypeName, kPolylineFormerWorldSpaceField, kPolylineWorldSpaceField);
    RegisterClass<PolylineRenderer>({kPolylineRendererClassId, kPolylineTypeName});
    RegisterClass<StreakRenderer>({kStreakRendererClassId, kStreakTypeName});
    GetTypeRegistry()->BuildIdTables();
    return true;
}

// Validation leaves the counts in range and both gradient sequences with two
// to eight keys; a strip of the style through the points is built within its
// vertex count whenever that count is one a chunk can hold.
inline void CheckStripStyle(const StripSettings& style, const Vector3* points, int32_t n)
{
    FUZZ_CHECK(style.cornerVertices >= 0 && style.cornerVertices <= kStripMaxRoundVertices);
    FUZZ_CHECK(style.endCapVertices >= 0 && style.endCapVertices <= kStripMaxRoundVertices);
    FUZZ_CHECK(style.widthMultiplier >= 0.0f);
    const Gradient& gradient = style.colorGradient;
    FUZZ_CHECK(gradient.colorKeyCount >= 2 && gradient.colorKeyCount <= Gradient::kMaxKeys);
    FUZZ_CHECK(gradient.alphaKeyCount >= 2 && gradient.alphaKeyCount <= Gradient::kMaxKeys);
    const uint64_t count = ComputeStripVertexCount(uint64_t(n), style.cornerVertices, style.endCapVertices);
    if (n < 2 || count > 200000)
        return;
    std::vector<StripVertex> out(size_t(count) + 1);
    out.back().x = 4321.0f;
    Matrix4x4 identity;
    identity.SetIdentity();
    BuildStripGeometry(out.data(), style, identity, identity, points, n);
    FUZZ_CHECK(out.back().x == 4321.0f);
}
