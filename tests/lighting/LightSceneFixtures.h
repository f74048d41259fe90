/*
 * Builds lights in memory and turns them into the list that the light kernels walk. A LightSet
 * allocates the descriptors, fills them through one builder per kind and records their heads in
 * handles. A PreparedList then sizes one buffer for the set, builds the root list at its front and
 * copies the lights in behind it. The set has to be complete by then, as lights added later are
 * not in the list.
 */
#pragma once

// Light descriptors and prepared light lists for the kernel and solve tests,
// the benchmarks and the fuzz target: the lists go through the real
// preparation (root list, working copies with their masks).

#include "lighting/runtime/kernels/LightListPreparation.h"
#include "lighting/runtime/kernels/SystemDirectLight.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace light_scene_fixtures
{

// A falloff curve that is zero at and beyond the range (samples 0 and 1) and
// rises to 1 at the light.
inline const float* RampFalloff()
{
    // Static storage lets descriptors keep this bare pointer for the whole run. Sample i is i /
    // 15, except sample 1, which is 0 and not 1 / 15.
    static const float samples[16] = {0, 0, 2 / 15.f, 3 / 15.f, 4 / 15.f, 5 / 15.f, 6 / 15.f, 7 / 15.f,
                                      8 / 15.f, 9 / 15.f, 10 / 15.f, 11 / 15.f, 12 / 15.f, 13 / 15.f, 14 / 15.f, 1};
    return samples;
}

inline LightVector V(float x, float y, float z, float w = 0)
{
    return LightVector{{x, y, z, w}};
}

// Descriptors of every kind, kept alive together; handles() points at them.
struct LightSet
{
    // One allocation per light, so the references the builders return and the pointers in handles
    // stay valid while the vectors grow.
    std::vector<std::unique_ptr<LightVector[]>> storage;
    std::vector<const RuntimeLight*> handles;

    template <class Descriptor>
    Descriptor& Add(uint32_t kind)
    {
        // Rounds the size up to whole 16-byte vectors: a 100-byte descriptor takes 7 of them, 112
        // bytes.
        const size_t vectors = (sizeof(Descriptor) + 15) / 16;
        // The trailing parentheses clear the block, so a field that no builder sets does not hold
        // garbage.
        storage.emplace_back(new LightVector[vectors]());
        auto* d = reinterpret_cast<Descriptor*>(storage.back().get());
        d->head.kind = kind;
        handles.push_back(&d->head);
        return *d;
    }

    PointLightDescriptor& Point(LightVector position, float range, LightVector colour = V(1, 1, 1, 1))
    {
        auto& d = Add<PointLightDescriptor>(kLightKindPoint);
        d.position = position;
        d.colour = colour;
        d.range = range;
        d.falloff = RampFalloff();
        return d;
    }

    SpotLightDescriptor& Spot(LightVector position, LightVector axis, float range, float outerAngle,
                              LightVector colour = V(1, 1, 1, 1))
    {
        auto& d = Add<SpotLightDescriptor>(kLightKindSpot);
        d.position = position;
        d.axis = axis;
        d.colour = colour;
        d.range = range;
        d.outerAngle = outerAngle;
        d.innerAngle = outerAngle * 0.5f;
        d.falloff = RampFalloff();
        return d;
    }

    DirectionalLightDescriptor& Directional(LightVector direction, LightVector colour = V(1, 1, 1, 1),
                                            uint32_t mode = 0)
    {
        auto& d = Add<DirectionalLightDescriptor>(kLightKindDirectional);
        d.direction = direction;
        d.colour = colour;
        d.visibilityMode = mode;
        return d;
    }

    // right x up = -facing.
    RectangleLightDescriptor& Rectangle(LightVector centre, LightVector right, LightVector up, LightVector facing,
                                        float width, float height, LightVector colour = V(1, 1, 1, 1))
    {
        // The vectors are stored as given, so the caller keeps the handedness: right (1, 0, 0) and
        // up (0, 1, 0) need facing (0, 0, -1).
        auto& d = Add<RectangleLightDescriptor>(kLightKindRectangle);
        d.centre = centre;
        d.colour = colour;
        d.right = right;
        d.up = up;
        d.facing = facing;
        d.width = width;
        d.height = height;
        return d;
    }

    FrustumLightDescriptor& Frustum(LightVector position, LightVector axis, LightVector u, LightVector v, float angleA,
                                    float angleB, float range, LightVector colour = V(1, 1, 1, 1))
    {
        auto& d = Add<FrustumLightDescriptor>(kLightKindFrustum);
        d.position = position;
        d.colour = colour;
        d.sideU = u;
        d.sideV = v;
        d.axis = axis;
        d.angleA = angleA;
        d.angleB = angleB;
        d.range = range;
        d.nearDistance = 0.05f;
        d.falloff = RampFalloff();
        return d;
    }

    PyramidLightDescriptor& Pyramid(LightVector position, LightVector axis, LightVector u, LightVector v, float angleA,
                                    float angleB, float range, LightVector colour = V(1, 1, 1, 1))
    {
        auto& d = Add<PyramidLightDescriptor>(kLightKindPyramid);
        d.position = position;
        d.colour = colour;
        d.sideU = u;
        d.sideV = v;
        d.axis = axis;
        d.outerAngleA = angleA;
        d.outerAngleB = angleB;
        d.innerAngleA = angleA * 0.5f;
        d.innerAngleB = angleB * 0.5f;
        d.range = range;
        d.nearDistance = 0.05f;
        d.falloff = RampFalloff();
        return d;
    }

    uint32_t count() const { return uint32_t(handles.size()); }
};

// The list of a set prepared as a solve prepares it, without culling.
struct PreparedList
{
    // list, copies and end point into this buffer, so they are good only as long as this object
    // holds it.
    std::vector<LightVector> work;
    std::vector<const void*> masks;
    LightingRuntime::LightList* list = nullptr;
    unsigned char* copies = nullptr;
    unsigned char* end = nullptr;

    explicit PreparedList(const LightSet& set, std::vector<const void*> visibility = {})
    {
        const uint32_t n = set.count();
        // Without visibility each light gets a null mask; otherwise the vector needs an entry for
        // each light, in the order of the set's handles.
        masks = visibility.empty() ? std::vector<const void*>(n, nullptr) : std::move(visibility);
        // The division rounds down and the extra vector covers the remainder: 100 bytes become 6 +
        // 1 vectors, 112 bytes.
        work.assign(DirectLightingWorkBufferSize(set.handles.data(), n) / 16 + 1, LightVector{});
        list = LightingRuntime::LightList::BuildRoot(work.data(), set.handles.data(), n, masks.data());
        // The copies start at the next multiple of 16 after the list block, so a block of 40 bytes
        // puts them at 48.
        copies = reinterpret_cast<unsigned char*>(work.data()) + ((LightingRuntime::LightList::BlockSize(n) + 15) & ~size_t(15));
        end = CopyLightsToWorkspace(*list, copies, masks.data());
    }
};

} // namespace light_scene_fixtures
