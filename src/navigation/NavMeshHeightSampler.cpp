/*
 * Keeps the vertical offset and tolerance, and answers each height sample with false.
 */
#include "navigation/NavMeshHeightSampler.h"

#include <algorithm>

namespace
{
constexpr float kMinimumTolerance = 0.01f;
}

void NavMeshHeightSampler::AddMeshData(int32_t, const void*, const void*)
{
}

void NavMeshHeightSampler::RemoveMeshData(int32_t)
{
}

bool NavMeshHeightSampler::SampleHeight(Vector3&) const
{
    return false;
}

void NavMeshHeightSampler::SetParameters(float verticalOffset, float tolerance)
{
    m_VerticalOffset = verticalOffset;
    // Zero, negative or tiny tolerances are raised to the minimum of 0.01.
    m_Tolerance = std::max(tolerance, kMinimumTolerance);
}
