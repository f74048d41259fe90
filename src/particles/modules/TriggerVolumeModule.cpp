// The trigger test of a step: the particles against up to six 3D and 2D
// trigger colliders, and what each condition does with its particles.

#include "particles/modules/TriggerVolumeModule.h"

#include "app/ModuleInterfaces.h"
#include "app/Physics2DQueryRecords.h"
#include "app/PhysicsQueryRecords.h"
#include "core/memory/DynamicArray.h"
#include "math/Matrix4x4.h"
#include "object/Component.h"
#include "object/Entity.h"
#include "object/types/TypeRegistry.h"
#include "particles/modules/PlaybackModule.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"

#include <algorithm>

namespace
{

constexpr MemoryCategory kTriggerCategory = MemoryCategory(68);
// The 3D collider class, looked up by id: the physics folder lies above.
constexpr int32_t kColliderClassId = 56;

// Reads the bit from 32-bit words: particle 37 is bit 5 of word 1. An index past the bit count
// reads as not inside, so Step can ask for any particle without checking how many bits there are.
bool InsideBit(const ParticleArrays& a, uint32_t i)
{
    const DynamicBitset& bits = a.insideTrigger;
    return i < bits.m_BitCount && (bits.m_Words[i / 32] >> (i % 32) & 1u) != 0;
}

void SetInsideBit(ParticleArrays& a, uint32_t i, bool value)
{
    if (i < a.insideTrigger.m_BitCount)
        BitReference{&a.insideTrigger, i} = value;
}

// Only the age changes. The particle keeps its index until it is removed, so the loops in Step and
// the indices already put in the lists stay valid after a kill.
void Kill(ParticleArrays& a, uint32_t i)
{
    a.age[i] = kTriggerKilledAge;
}

} // namespace

// The collider references are left as they are; the switch, the four actions and the scale go back
// to their defaults.
void TriggerVolumeModule::Reset()
{
    enabled = false;
    insideAction = kTriggerActionKill;
    outsideAction = enterAction = exitAction = kTriggerActionIgnore;
    radiusScale = 1.0f;
}

int32_t TriggerVolumeModule::GetAction(int32_t condition) const
{
    switch (condition)
    {
    case kTriggerInside:
        return insideAction;
    case kTriggerOutside:
        return outsideAction;
    case kTriggerEnter:
        return enterAction;
    case kTriggerExit:
        return exitAction;
    default:
        return kTriggerActionIgnore;
    }
}

// Works in four stages: resolve the references to colliders, pack the particles into groups of
// four, let the 3D and 2D physics modules mark the lanes that hit, then compare each result with
// the stored inside bit to choose the actions.
void TriggerVolumeModule::Step(const PlaybackModule& playback, ParticleSystemState& state, ParticleArrays& a,
                               uint32_t first, uint32_t /*end*/, __m128 stepPerLane)
{
    DynamicArray<int32_t>* lists = a.triggerLists;
    // Emptied ahead of every early return, so a step that tests nothing leaves no old inside or
    // outside entries. The enter and exit lists are not emptied here; this step appends to them.
    lists[kTriggerInside].ResizeUninitialized(0);
    lists[kTriggerOutside].ResizeUninitialized(0);
    const uint32_t count = a.GetCount();
    if (first >= count || (insideAction == kTriggerActionIgnore && outsideAction == kTriggerActionIgnore &&
                           enterAction == kTriggerActionIgnore && exitAction == kTriggerActionIgnore))
        return;
    const bool keepBits = KeepsInsideBits();
    a.SetInsideTriggerEnabled(keepBits);

    // The colliders of the six references, 3D and 2D.
    Collider* colliders3D[kTriggerColliderSlots];
    int32_t count3D = 0;
    const TypeInfo* colliderType = FindTypeById(kColliderClassId);
    for (InstanceId id : colliders)
    {
        // An empty slot or a reference to an object that is gone is skipped, and the colliders
        // found are packed at the front of the array.
        SceneObject* object = id ? FindLiveObject(id) : nullptr;
        // The class check must come before the static_cast below, because a stored id by itself
        // does not prove that the object is a Component.
        if (!object || !colliderType || !object->IsDerivedFrom(Component::GetClassTypeInfo()))
            continue;
        Entity* entity = static_cast<Component*>(object)->GetEntity();
        if (Component* collider = entity ? entity->GetComponent(colliderType) : nullptr)
            colliders3D[count3D++] = reinterpret_cast<Collider*>(collider);
    }
    Collider2D* colliders2D[kTriggerColliderSlots];
    int32_t count2D = 0;
    Physics2DModuleInterface* physics2D = GetPhysics2DModule();
    // The returned count is clamped to the array's six slots, as it is handed on later as the
    // length of colliders2D.
    if (physics2D)
        count2D = std::clamp(physics2D->CollectColliders(colliders, colliders2D, kTriggerColliderSlots), 0,
                             kTriggerColliderSlots);
    // Without the query module the 3D colliders cannot be tested, so their count drops to zero and
    // the step may take the path for no colliders.
    PhysicsQueryModuleInterface* physics3D = count3D > 0 ? GetPhysicsQueryModule() : nullptr;
    if (!physics3D)
        count3D = 0;

    // This path covers all particles from 0, not just those from first on, and applies no outside
    // action.
    if (count3D == 0 && count2D == 0)
    {
        // Nothing to be inside of: whoever was inside has left.
        if (keepBits)
            for (uint32_t i = 0; i < count; ++i)
                if (InsideBit(a, i))
                {
                    if (exitAction == kTriggerActionCallback)
                        lists[kTriggerExit].PushBack(int32_t(i));
                    else if (exitAction == kTriggerActionKill)
                        Kill(a, i);
                    // Clearing the bit makes the exit happen once; left set, the next step would
                    // report the same particle as leaving again.
                    SetInsideBit(a, i, false);
                }
        return;
    }

    // The test groups, in world space.
    const uint32_t groupCount = (count - first + 3u) / 4u;
    DynamicArray<ParticleTestBlock, 16> groups{kTriggerCategory};
    if (!groups.ResizeUninitialized(groupCount))
        return;
    const bool world = playback.simulationSpace == kParticleSpaceWorld;
    alignas(16) float steps[4];
    _mm_store_ps(steps, stepPerLane);
    const float factor = radiusScale * kTriggerRadiusFactor;
    for (uint32_t g = 0; g < groupCount; ++g)
    {
        ParticleTestBlock& block = groups[g];
        ParticleBlock& p = block.particles;
        for (uint32_t lane = 0; lane < 4; ++lane)
        {
            const uint32_t i = first + g * 4u + lane;
            block.result[lane] = 0;
            if (i >= count)
            {
                // Unused lanes of the last group repeat lane 0, which always holds a real
                // particle, so the tests read defined numbers. Their results are dropped by the
                // break in the last loop.
                p.particleIndex[lane] = int32_t(count);
                p.currentX[lane] = p.currentX[0], p.currentY[lane] = p.currentY[0], p.currentZ[lane] = p.currentZ[0];
                p.nextX[lane] = p.nextX[0], p.nextY[lane] = p.nextY[0], p.nextZ[lane] = p.nextZ[0];
                p.radius[lane] = p.radius[0];
                continue;
            }
            const Vector3 position(a.positionX[i], a.positionY[i], a.positionZ[i]);
            const Vector3 velocity(a.velocityX[i] + a.animatedVelocityX[i], a.velocityY[i] + a.animatedVelocityY[i],
                                   a.velocityZ[i] + a.animatedVelocityZ[i]);
            // The position is already that of the step's end, so the start is found by going back:
            // x 3 at velocity 10 and step 0.02 started at 2.8. The step is picked by i & 3, the
            // particle's lane in its arrays, which differs from the group's lane when first is not
            // a multiple of four.
            Vector3 previous = position - velocity * steps[i & 3u];
            Vector3 current = position;
            if (!world)
            {
                previous = state.emitterToWorld.MultiplyPoint3(previous);
                current = state.emitterToWorld.MultiplyPoint3(current);
            }
            // The largest of the three sizes counts, so size 2 at scale 1 gives radius 1. The
            // radius does not go through the emitter matrix as the two points do.
            float size = a.size[i];
            if (a.has3DSize)
                size = std::max(size, std::max(a.sizeY[i], a.sizeZ[i]));
            p.particleIndex[lane] = int32_t(i);
            // The block's current point is the start of the movement and its next point the end,
            // so a fast particle is tested along its path.
            p.currentX[lane] = previous.x, p.currentY[lane] = previous.y, p.currentZ[lane] = previous.z;
            p.nextX[lane] = current.x, p.nextY[lane] = current.y, p.nextZ[lane] = current.z;
            p.radius[lane] = size * factor;
        }
    }

    if (count3D > 0)
    {
        ParticleBlocks<ParticleTestBlock> view;
        view.blocks = groups.data();
        view.blockCount = int32_t(groupCount);
        physics3D->TestParticlesAgainstColliders(view, colliders3D, count3D);
    }
    if (count2D > 0)
    {
        DynamicArray<SegmentLanes2D, 16> segments{kTriggerCategory};
        if (segments.ResizeUninitialized(groupCount))
        {
            for (uint32_t g = 0; g < groupCount; ++g)
            {
                const ParticleBlock& p = groups[g].particles;
                SegmentLanes2D& s = segments[g];
                for (int lane = 0; lane < 4; ++lane)
                {
                    // The 2D test takes x and y alone; depth and radius play no part in it.
                    s.startX[lane] = p.currentX[lane], s.startY[lane] = p.currentY[lane];
                    s.endX[lane] = p.nextX[lane], s.endY[lane] = p.nextY[lane];
                    s.hit[lane] = 0;
                }
            }
            physics2D->RaycastSegmentsAgainstColliders(segments.data(), int32_t(groupCount), colliders2D, count2D);
            // Or-ed in, so a hit found by the 3D test survives a 2D miss.
            for (uint32_t g = 0; g < groupCount; ++g)
                for (int lane = 0; lane < 4; ++lane)
                    groups[g].result[lane] |= segments[g].hit[lane];
        }
    }

    for (uint32_t g = 0; g < groupCount; ++g)
        for (uint32_t lane = 0; lane < 4; ++lane)
        {
            const uint32_t i = first + g * 4u + lane;
            if (i >= count)
                break;
            const bool inside = groups[g].result[lane] != 0;
            // Read before the bit is overwritten below, since entering and leaving are the
            // difference between the two.
            const bool wasInside = InsideBit(a, i);
            if (inside && insideAction == kTriggerActionCallback)
                lists[kTriggerInside].PushBack(int32_t(i));
            if (!inside && outsideAction == kTriggerActionCallback)
                lists[kTriggerOutside].PushBack(int32_t(i));
            if (inside && !wasInside && enterAction == kTriggerActionCallback)
                lists[kTriggerEnter].PushBack(int32_t(i));
            if (!inside && wasInside)
            {
                if (exitAction == kTriggerActionCallback)
                    lists[kTriggerExit].PushBack(int32_t(i));
                else if (exitAction == kTriggerActionKill)
                    Kill(a, i);
            }
            if (keepBits)
                SetInsideBit(a, i, inside);
            // An enter kill applies to any particle found inside, without its old bit, which is
            // why KeepsInsideBits does not count that case. A particle can be both listed and
            // killed in one step.
            if (inside ? (insideAction == kTriggerActionKill || enterAction == kTriggerActionKill)
                       : outsideAction == kTriggerActionKill)
                Kill(a, i);
        }
}
