/*
 * Resizes, fills, moves and frees the parallel arrays that hold a system's particles, together
 * with their bit sets, custom vectors and trail rings. Length and capacity are read from
 * positionX, and one visitor applies each length change or move to the channels whose switches are
 * on. New particles come in by BeginAppendParticles, which opens an aligned block past the current
 * ones, then the writing of that block, then EndAppend, which closes the gap. Removal copies later
 * particles over the removed ones and then shortens the arrays. Script records pass through a
 * table of channel pointers that is valid only until the next resize or reserve.
 */
#include "particles/store/ParticleArrays.h"

#include <algorithm>
#include <cstring>

namespace
{

// Integer division drops the remainder, so adding step - 1 first carries a partial step up:
// RoundUp(5, 4) is 8 / 4 * 4 = 8, and RoundUp(8, 4) is 11 / 4 * 4 = 8. The step must not be 0.
uint32_t RoundUp(uint32_t value, uint32_t step)
{
    return (value + step - 1) / step * step;
}

// A new channel of a switch: the current capacity, the particle count as
// length, every slot the value.
template <class T, uint32_t A>
void StartChannel(DynamicArray<T, A>& channel, uint32_t capacity, uint32_t count, const T& value)
{
    // Reserving the store's capacity, not just the count, keeps the new channel level with the
    // others; Reserve on the store returns early on positionX's capacity and would not catch up a
    // shorter one.
    channel.Reserve(capacity);
    channel.ResizeUninitialized(count);
    std::fill(channel.data(), channel.data() + count, value);
}

// Bits grow, never shrink; new bits 0.
void GrowBits(DynamicBitset& bits, uint32_t n)
{
    // Because the bits don't shrink with the particle count, a slot that is used again can still
    // hold the bit of the particle that was there before.
    if (n > bits.m_BitCount)
        bits.Resize(n, false);
}

// Zeroes whole 32-bit words, hence the 4 bytes per word. A set without storage is left alone.
void ClearBits(DynamicBitset& bits)
{
    if (bits.m_Words)
        std::memset(bits.m_Words, 0, size_t(bits.m_WordCount) * 4);
}

// A bit past the end reads as false, so a caller need not compare the particle index with the
// set's length. Bit 37 is bit 5 of word 1.
bool TestBit(const DynamicBitset& bits, uint32_t bit)
{
    return bit < bits.m_BitCount && (bits.m_Words[bit / 32] >> (bit % 32) & 1u) != 0;
}

// The counterpart of TestBit: a write past the end is dropped and does not grow the set.
void AssignBit(DynamicBitset& bits, uint32_t bit, bool value)
{
    if (bit < bits.m_BitCount)
        BitReference{&bits, bit} = value;
}

// The % operator takes the sign of the dividend, so -1 % 4 is -1 and becomes 3 here. The trail
// code relies on this for the head of an empty ring. The divisor must be positive.
int32_t PositiveModulo(int32_t value, int32_t divisor)
{
    const int32_t r = value % divisor;
    return r < 0 ? r + divisor : r;
}

} // namespace

// Every present channel, in the store's order: position, velocity, animated
// velocity, rotation, angular velocity, birth velocity, size, colour, seed,
// age, inverse lifetime, axis, then the kept custom floats.
template <class Visit> void ParticleArrays::ForEachChannel(Visit&& visit)
{
    // Resize, Reserve, CopyParticle and ApplyMoves all reach the channels through this visitor, so
    // a channel added to the store has to be listed here, under the same switch that fills it, or
    // its values fall out of step with the particle indices. The visitor must accept any element
    // type, since colour and seed are not floats.
    for (ParticleFloatChannel* c : {&positionX, &positionY, &positionZ, &velocityX, &velocityY, &velocityZ,
                                    &animatedVelocityX, &animatedVelocityY, &animatedVelocityZ})
        visit(*c);
    if (has3DRotation)
    {
        visit(rotationX);
        visit(rotationY);
    }
    visit(rotationZ);
    if (hasAngularVelocity)
    {
        // The x and y spins exist only with both switches on, the same condition under which the
        // two Enable methods fill them.
        if (has3DRotation)
        {
            visit(angularVelocityX);
            visit(angularVelocityY);
        }
        visit(angularVelocityZ);
    }
    if (hasBirthVelocity)
    {
        visit(birthVelocityX);
        visit(birthVelocityY);
        visit(birthVelocityZ);
    }
    visit(size);
    if (has3DSize)
    {
        visit(sizeY);
        visit(sizeZ);
    }
    visit(color);
    visit(randomSeed);
    visit(age);
    visit(inverseLifetime);
    if (hasAxis)
    {
        visit(axisX);
        visit(axisY);
        visit(axisZ);
    }
    for (int32_t i = 0; i < customFloatCount; ++i)
        visit(customFloat[i]);
}

// Slots gained by growing are uninitialised in the channels, so the caller has to write them.
// Trail storage is not resized here; it follows Reserve, which therefore has to come first when
// the count is to exceed the capacity.
void ParticleArrays::Resize(uint32_t n)
{
    if (n == GetCount())
        return;
    ForEachChannel([n](auto& channel) { channel.ResizeUninitialized(n); });
    if (hasLightOwner)
        GrowBits(lightOwner, n);
    if (hasInsideTrigger)
        GrowBits(insideTrigger, n);
    // Capacity 0 marks a custom array nobody has given values; it stays without storage however
    // many particles there are.
    for (auto& data : customData)
        if (data.capacity() != 0)
            data.ResizeInitialized(n);
}

// Changes room, not the particle count. The bit sets have no separate capacity here, so they are
// lengthened to n straight away, and the trail storage gets a ring for each of the n slots.
void ParticleArrays::Reserve(uint32_t n)
{
    if (GetCapacity() >= n)
        return;
    ForEachChannel([n](auto& channel) { channel.Reserve(n); });
    if (hasLightOwner)
        GrowBits(lightOwner, n);
    if (hasInsideTrigger)
        GrowBits(insideTrigger, n);
    // The -1 leaves the ring size as it is, so growing the store does not drop trail points.
    if (hasTrail)
        trailPoints.Reserve(int32_t(n), -1);
    for (auto& data : customData)
        if (data.capacity() != 0)
            data.Reserve(n);
}

// Calling this again puts the default axis back over the axes the particles have by then, since
// StartChannel fills all slots.
void ParticleArrays::EnableAxis()
{
    hasAxis = true;
    StartChannel(axisX, GetCapacity(), GetCount(), kDefaultParticleAxis.x);
    StartChannel(axisY, GetCapacity(), GetCount(), kDefaultParticleAxis.y);
    StartChannel(axisZ, GetCapacity(), GetCount(), kDefaultParticleAxis.z);
}

// Works in either order with Enable3DRotation: whichever is switched on second creates the x and y
// spins, so both orders end with the same channels.
void ParticleArrays::EnableAngularVelocity()
{
    hasAngularVelocity = true;
    if (has3DRotation)
    {
        StartChannel(angularVelocityX, GetCapacity(), GetCount(), 0.0f);
        StartChannel(angularVelocityY, GetCapacity(), GetCount(), 0.0f);
    }
    StartChannel(angularVelocityZ, GetCapacity(), GetCount(), 0.0f);
}

void ParticleArrays::Enable3DRotation()
{
    has3DRotation = true;
    StartChannel(rotationX, GetCapacity(), GetCount(), 0.0f);
    StartChannel(rotationY, GetCapacity(), GetCount(), 0.0f);
    // The spins about x and y start at rest; the spin about z that the
    // particles already have is kept.
    if (hasAngularVelocity)
    {
        StartChannel(angularVelocityX, GetCapacity(), GetCount(), 0.0f);
        StartChannel(angularVelocityY, GetCapacity(), GetCount(), 0.0f);
    }
}

// Starts y and z as copies of the uniform size, so particles already present keep their
// proportions. A fill with one value would not do, because each particle has its own size.
void ParticleArrays::Enable3DSize()
{
    has3DSize = true;
    for (ParticleFloatChannel* c : {&sizeY, &sizeZ})
    {
        c->Reserve(GetCapacity());
        c->ResizeUninitialized(GetCount());
        // An empty store may have no memory behind data(), and memcpy must not be given a null
        // pointer even for 0 bytes.
        if (GetCount() != 0)
            std::memcpy(c->data(), size.data(), size_t(GetCount()) * sizeof(float));
    }
}

void ParticleArrays::EnableBirthVelocity()
{
    hasBirthVelocity = true;
    StartChannel(birthVelocityX, GetCapacity(), GetCount(), 0.0f);
    StartChannel(birthVelocityY, GetCapacity(), GetCount(), 0.0f);
    StartChannel(birthVelocityZ, GetCapacity(), GetCount(), 0.0f);
}

void ParticleArrays::EnableLightOwner()
{
    hasLightOwner = true;
    // Growing keeps old bits, so bits left from earlier use are cleared afterwards; the new owner
    // set starts with no particle marked.
    GrowBits(lightOwner, GetCapacity());
    ClearBits(lightOwner);
}

// On a store with capacity 0 this still sets the ring size, to 4 if none was set, so later growth
// through Reserve has a size to keep.
void ParticleArrays::EnableTrail()
{
    hasTrail = true;
    trailPoints.Reserve(int32_t(GetCapacity()), -1);
}

// Switching on starts with every present particle outside; repeating the current state keeps the
// recorded bits.
void ParticleArrays::SetInsideTriggerEnabled(bool on)
{
    if (on == hasInsideTrigger)
        return;
    hasInsideTrigger = on;
    if (on)
    {
        insideTrigger.Resize(GetCount(), false);
        ClearBits(insideTrigger);
    }
    else
        insideTrigger.Resize(0, false);
}

// Only channels that were not kept before are filled: going from 1 to 2 zeroes customFloat[1] and
// leaves customFloat[0] alone. Lowering the count just stops visiting a channel, and raising it
// again starts that channel over at 0.
void ParticleArrays::SetCustomFloatCount(int32_t n)
{
    n = std::clamp(n, 0, 2);
    for (int32_t i = customFloatCount; i < n; ++i)
        StartChannel(customFloat[i], GetCapacity(), GetCount(), 0.0f);
    customFloatCount = n;
}

// Overwrites everything the store keeps per particle at dst and leaves src as it was. Both indices
// must be below the count. Collision events and trigger lists are not adjusted.
void ParticleArrays::CopyParticle(uint32_t dst, uint32_t src)
{
    auto copy = [dst, src](auto& channel) { channel[dst] = channel[src]; };
    ForEachChannel(copy);
    if (hasLightOwner)
        AssignBit(lightOwner, dst, TestBit(lightOwner, src));
    // The moved particle keeps whether it was inside a trigger.
    if (hasInsideTrigger)
        AssignBit(insideTrigger, dst, TestBit(insideTrigger, src));
    if (hasTrail)
        trailPoints.CopyParticle(int32_t(dst), int32_t(src));
    // Custom arrays may be empty while particles exist, so both indices are checked against the
    // array's own length.
    for (auto& data : customData)
        if (src < data.size() && dst < data.size())
            data[dst] = data[src];
}

void ParticleArrays::ApplyMoves(const uint32_t* dst, const uint32_t* src, uint32_t moveCount,
                                uint32_t newCount)
{
    // The moves run in order because a later one may read a slot that an earlier one wrote. No
    // channel depends on another, which is why finishing one channel before the next gives the
    // same result as moving particle by particle.
    auto move = [&](auto& channel)
    {
        auto* data = channel.data();
        for (uint32_t k = 0; k < moveCount; ++k)
            data[dst[k]] = data[src[k]];
    };
    ForEachChannel(move);
    for (uint32_t k = 0; k < moveCount; ++k)
    {
        if (hasLightOwner)
            AssignBit(lightOwner, dst[k], TestBit(lightOwner, src[k]));
        if (hasInsideTrigger)
            AssignBit(insideTrigger, dst[k], TestBit(insideTrigger, src[k]));
        if (hasTrail)
            trailPoints.CopyParticle(int32_t(dst[k]), int32_t(src[k]));
        for (auto& data : customData)
            if (src[k] < data.size() && dst[k] < data.size())
                data[dst[k]] = data[src[k]];
    }
    // Shortening comes last because sources may lie past the new count. Removing particle 1 of 5
    // is the move 1 := 4 with newCount 4, and slot 4 must still be there when it is read.
    Resize(newCount);
}

void ParticleArrays::RemoveParticle(uint32_t index)
{
    const uint32_t count = GetCount();
    // This also covers the empty store: with count 0 any index returns here, so count - 1 below
    // cannot wrap around.
    if (index >= count)
        return;
    if (index != count - 1)
        CopyParticle(index, count - 1);
    Resize(count - 1);
}

namespace
{

// The channels a script record crosses, from one first index on, with the
// flags of the optional ones (their pointers are null when off). Taken once
// per call: the colour bytes stored may alias anything, which would otherwise
// make the compiler reload every channel's address and flag for each record.
struct RecordChannels
{
    // The first letter names the channel and the second the component: p position, v velocity, a
    // animated velocity; in the next row b birth velocity, x axis, r rotation, w angular velocity,
    // s size.
    float *px, *py, *pz, *vx, *vy, *vz, *ax, *ay, *az;
    float *bx, *by, *bz, *xx, *xy, *xz, *rx, *ry, *rz, *wx, *wy, *wz, *sx, *sy, *sz;
    PackedColor* colors;
    uint32_t* seeds;
    // c0 and c1 have no flag of their own; a null pointer says that the custom float is not kept.
    float *ages, *inverse, *c0, *c1;
    bool birth, axis, rotation3D, angular, size3D;
};

// Entry k of each pointer is particle f + k. The pointers go stale as soon as a channel is
// reallocated, so the table must not outlive a Resize, Reserve or Enable call.
RecordChannels ChannelsOf(ParticleArrays& a, uint32_t f)
{
    RecordChannels c;
    c.birth = a.hasBirthVelocity;
    c.axis = a.hasAxis;
    c.rotation3D = a.has3DRotation;
    c.angular = a.hasAngularVelocity;
    c.size3D = a.has3DSize;
    // A channel that is off gives null without calling data(), as it may have no memory or be
    // shorter than f.
    const auto at = [f](ParticleFloatChannel& channel, bool on) { return on ? channel.data() + f : nullptr; };
    c.px = at(a.positionX, true);
    c.py = at(a.positionY, true);
    c.pz = at(a.positionZ, true);
    c.vx = at(a.velocityX, true);
    c.vy = at(a.velocityY, true);
    c.vz = at(a.velocityZ, true);
    c.ax = at(a.animatedVelocityX, true);
    c.ay = at(a.animatedVelocityY, true);
    c.az = at(a.animatedVelocityZ, true);
    c.bx = at(a.birthVelocityX, c.birth);
    c.by = at(a.birthVelocityY, c.birth);
    c.bz = at(a.birthVelocityZ, c.birth);
    c.xx = at(a.axisX, c.axis);
    c.xy = at(a.axisY, c.axis);
    c.xz = at(a.axisZ, c.axis);
    c.rx = at(a.rotationX, c.rotation3D);
    c.ry = at(a.rotationY, c.rotation3D);
    c.rz = at(a.rotationZ, true);
    c.wx = at(a.angularVelocityX, c.angular && c.rotation3D);
    c.wy = at(a.angularVelocityY, c.angular && c.rotation3D);
    c.wz = at(a.angularVelocityZ, c.angular);
    c.sx = at(a.size, true);
    c.sy = at(a.sizeY, c.size3D);
    c.sz = at(a.sizeZ, c.size3D);
    c.colors = a.color.data() + f;
    c.seeds = a.randomSeed.data() + f;
    c.ages = at(a.age, true);
    c.inverse = at(a.inverseLifetime, true);
    c.c0 = at(a.customFloat[0], a.customFloatCount > 0);
    c.c1 = at(a.customFloat[1], a.customFloatCount > 1);
    return c;
}

} // namespace

// Does not make room: the store must already be at least firstIndex + count long. Record values
// whose channel is switched off are dropped.
void ParticleArrays::WriteRecords(const ScriptParticle* records, uint32_t count, uint32_t firstIndex)
{
    const RecordChannels c = ChannelsOf(*this, firstIndex);
    const uint32_t f = firstIndex;
    for (uint32_t k = 0; k < count; ++k)
    {
        const ScriptParticle& r = records[k];
        c.px[k] = r.position[0];
        c.py[k] = r.position[1];
        c.pz[k] = r.position[2];
        c.vx[k] = r.velocity[0];
        c.vy[k] = r.velocity[1];
        c.vz[k] = r.velocity[2];
        c.ax[k] = r.animatedVelocity[0];
        c.ay[k] = r.animatedVelocity[1];
        c.az[k] = r.animatedVelocity[2];
        if (c.rotation3D)
        {
            c.rx[k] = r.rotation[0];
            c.ry[k] = r.rotation[1];
        }
        c.rz[k] = r.rotation[2];
        if (c.angular)
        {
            if (c.rotation3D)
            {
                c.wx[k] = r.angularVelocity[0];
                c.wy[k] = r.angularVelocity[1];
            }
            c.wz[k] = r.angularVelocity[2];
        }
        if (c.axis)
        {
            c.xx[k] = r.axis[0];
            c.xy[k] = r.axis[1];
            c.xz[k] = r.axis[2];
        }
        if (c.birth)
        {
            c.bx[k] = r.birthVelocity[0];
            c.by[k] = r.birthVelocity[1];
            c.bz[k] = r.birthVelocity[2];
        }
        c.sx[k] = r.size[0];
        if (c.size3D)
        {
            c.sy[k] = r.size[1];
            c.sz[k] = r.size[2];
        }
        c.colors[k] = r.color;
        c.seeds[k] = r.randomSeed;
        // One division per record: the age uses the inverse it stores.
        const float start = r.startLifetime;
        const float inverseStart = 1.0f / start;
        // A start of 4 with 3 remaining stores age (4 - 3) * 0.25 * 100 = 25 and inverse 0.25. A
        // start of 0 would multiply by an infinite inverse, and the -1 marker would give a
        // meaningless percentage, so both begin at age 0.
        c.ages[k] = (start == 0.0f || start == kInvalidParticleLifetime)
                      ? 0.0f
                      : (start - r.remainingLifetime) * inverseStart * 100.0f;
        c.inverse[k] = inverseStart;
        if (c.c0)
            c.c0[k] = r.customFloat[0];
        if (c.c1)
            c.c1[k] = r.customFloat[1];
    }
    // A slot that is used again may carry the bit of its former particle; clearing it makes the
    // written particle start outside.
    if (hasInsideTrigger)
        for (uint32_t k = 0; k < count; ++k)
            AssignBit(insideTrigger, f + k, false);
}

// Fills each record from the channels and puts neutral values where a channel is off: zero
// velocity and rotation, the default axis, the x size for y and z. The range must lie within the
// count.
void ParticleArrays::ReadRecords(ScriptParticle* out, uint32_t count, uint32_t firstIndex) const
{
    // Only read through: the channels' table is shared with the writes.
    const RecordChannels c = ChannelsOf(const_cast<ParticleArrays&>(*this), firstIndex);
    for (uint32_t k = 0; k < count; ++k)
    {
        ScriptParticle& r = out[k];
        r.position[0] = c.px[k];
        r.position[1] = c.py[k];
        r.position[2] = c.pz[k];
        r.velocity[0] = c.vx[k];
        r.velocity[1] = c.vy[k];
        r.velocity[2] = c.vz[k];
        r.animatedVelocity[0] = c.ax[k];
        r.animatedVelocity[1] = c.ay[k];
        r.animatedVelocity[2] = c.az[k];
        r.birthVelocity[0] = c.birth ? c.bx[k] : 0.0f;
        r.birthVelocity[1] = c.birth ? c.by[k] : 0.0f;
        r.birthVelocity[2] = c.birth ? c.bz[k] : 0.0f;
        r.axis[0] = c.axis ? c.xx[k] : kDefaultParticleAxis.x;
        r.axis[1] = c.axis ? c.xy[k] : kDefaultParticleAxis.y;
        r.axis[2] = c.axis ? c.xz[k] : kDefaultParticleAxis.z;
        r.rotation[0] = c.rotation3D ? c.rx[k] : 0.0f;
        r.rotation[1] = c.rotation3D ? c.ry[k] : 0.0f;
        r.rotation[2] = c.rz[k];
        // Without angular velocity the caller's words stay as they were.
        if (c.angular)
        {
            r.angularVelocity[0] = c.rotation3D ? c.wx[k] : 0.0f;
            r.angularVelocity[1] = c.rotation3D ? c.wy[k] : 0.0f;
            r.angularVelocity[2] = c.wz[k];
        }
        r.size[0] = c.sx[k];
        r.size[1] = c.size3D ? c.sy[k] : c.sx[k];
        r.size[2] = c.size3D ? c.sz[k] : c.sx[k];
        r.color = c.colors[k];
        r.randomSeed = c.seeds[k];
        // Undoes the conversion in WriteRecords: age 25 with inverse 0.25 gives (1 - 0.25) / 0.25
        // = 3 remaining of 1 / 0.25 = 4. With IEEE floats a start of 0 was stored as an infinite
        // inverse and reads back as 0 for both values.
        r.remainingLifetime = (1.0f - c.ages[k] * kParticleAgeToNormalized) / c.inverse[k];
        r.startLifetime = 1.0f / c.inverse[k];
        r.customFloat[0] = c.c0 ? c.c0[k] : 0.0f;
        r.customFloat[1] = c.c1 ? c.c1[k] : 0.0f;
    }
}

// The array is made at least as long as the particle count, even when fewer values come in, so
// that each particle has an entry. The first call that gives it capacity also makes Resize,
// Reserve and the copies carry it along from then on.
void ParticleArrays::CopyCustomDataIn(int which, const Vector4* values, uint32_t count)
{
    if (which < 0 || which > 1)
        return;
    DynamicArray<Vector4, kParticleChannelAlignment>& data = customData[which];
    data.Reserve(std::max(GetCapacity(), count));
    data.ResizeInitialized(std::max(GetCount(), count));
    if (count != 0)
        std::memcpy(static_cast<void*>(data.data()), values, size_t(count) * sizeof(Vector4));
}

// Writes all count vectors whatever the store holds: first those it has, then zeros, so an array
// that was never given values reads as zeros.
void ParticleArrays::CopyCustomDataOut(int which, Vector4* values, uint32_t count) const
{
    if (which < 0 || which > 1)
        return;
    const DynamicArray<Vector4, kParticleChannelAlignment>& data = customData[which];
    const uint32_t kept = std::min(count, data.size());
    if (kept != 0)
        std::memcpy(static_cast<void*>(values), data.data(), size_t(kept) * sizeof(Vector4));
    for (uint32_t i = kept; i < count; ++i)
        values[i] = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
}

void ParticleArrays::SetCollisionEventRecording(bool on)
{
    if (recordsCollisionEvents == on)
        return;
    recordsCollisionEvents = on;
    if (!on)
        collisionEvents.ResizeUninitialized(0);
}

// The sort has to be stable, or the events of one component would lose the order in which they
// were recorded.
void ParticleArrays::SortCollisionEvents()
{
    std::stable_sort(collisionEvents.begin(), collisionEvents.end(),
                     [](const ParticleCollisionEvent& a, const ParticleCollisionEvent& b)
                     { return a.componentId < b.componentId; });
}

// Gives each ring the same state that TrailPointStorage::Reserve gives an empty one. The old
// points stay in memory but are out of reach, because count is 0.
void ParticleArrays::ResetTrails()
{
    const uint32_t slots =
        std::min({trailPoints.head.size(), trailPoints.start.size(), trailPoints.count.size()});
    const int32_t last = trailPoints.pointsPerParticle - 1;
    for (uint32_t i = 0; i < slots; ++i)
    {
        trailPoints.head[i] = last;
        trailPoints.start[i] = 0;
        trailPoints.count[i] = 0;
    }
}

// Takes the values BeginAppendParticles answered, with count as written back there, not as
// requested. With first 5, alignedFirst 8 and 5 new particles in slots 8 to 12, the gap is 3
// slots: 10, 11 and 12 move to 5, 6 and 7, and the length becomes 10.
void ParticleArrays::EndAppend(uint32_t alignedFirst, uint32_t first, uint32_t count)
{
    if (alignedFirst != first)
    {
        // With fewer new particles than gap slots, all of them move: 2 particles at 8 and 9 go to
        // 5 and 6, and the length becomes 7.
        const uint32_t moved = std::min(count, alignedFirst - first);
        for (uint32_t j = 0; j < moved; ++j)
            CopyParticle(first + j, alignedFirst + count - moved + j);
    }
    Resize(first + count);
}

void ParticleArrays::Release()
{
    // The channels are listed one by one instead of using ForEachChannel, which skips those
    // switched off; a custom float channel dropped by SetCustomFloatCount, for one, still has its
    // memory.
    for (ParticleFloatChannel* c : {&positionX,
                                    &positionY,
                                    &positionZ,
                                    &velocityX,
                                    &velocityY,
                                    &velocityZ,
                                    &animatedVelocityX,
                                    &animatedVelocityY,
                                    &animatedVelocityZ,
                                    &birthVelocityX,
                                    &birthVelocityY,
                                    &birthVelocityZ,
                                    &axisX,
                                    &axisY,
                                    &axisZ,
                                    &rotationX,
                                    &rotationY,
                                    &rotationZ,
                                    &angularVelocityX,
                                    &angularVelocityY,
                                    &angularVelocityZ,
                                    &size,
                                    &sizeY,
                                    &sizeZ,
                                    &age,
                                    &inverseLifetime,
                                    &customFloat[0],
                                    &customFloat[1]})
        c->Free();
    color.Free();
    randomSeed.Free();
    lightOwner.Resize(0, false);
    insideTrigger.Resize(0, false);
    collisionEvents.Free();
    for (auto& list : triggerLists)
        list.Free();
    trailPoints.Release();
    for (auto& data : customData)
        data.Free();
}

// Needs a matching EndAppend even when nothing fits: a store of 5 is already lengthened to 8 here,
// and only EndAppend with count 0 brings it back to 5. Until then the slots between first and
// alignedFirst hold no valid particles.
uint32_t BeginAppendParticles(ParticleArrays& store, int32_t maxParticles, uint32_t& count, uint32_t& first)
{
    const uint32_t length = store.GetCount();
    // The subtraction is done in 64 bits because a limit below the current length, or a negative
    // one, would wrap in unsigned arithmetic; it gives room 0 instead.
    const int64_t room = std::max<int64_t>(0, int64_t(maxParticles) - int64_t(length));
    const uint32_t fit = uint32_t(std::min<int64_t>(count, room));
    count = fit;
    first = length;
    const uint32_t alignedFirst = RoundUp(length, 4);
    // Both ends lie on groups of four, so whole groups can be written. With length 5, a request of
    // 6 and a limit of 10, 5 fit, the first group starts at 8 and the length becomes RoundUp(13,
    // 4) = 16.
    const uint32_t newLength = RoundUp(alignedFirst + fit, 4);
    // Capacity is asked for in steps of 32, so a run of small appends does not reallocate each
    // time.
    store.Reserve(RoundUp(newLength, 32));
    store.Resize(newLength);
    return alignedFirst;
}

// Moves the rings into a new block whenever their number grows or their size changes, since
// particle i starts at i * pointsPerParticle and either change calls for a new layout. It does
// nothing if the ring size is the same and the capacity suffices.
void TrailPointStorage::Reserve(int32_t capacity, int32_t ringSize)
{
    if (ringSize < 0)
        ringSize = pointsPerParticle > 3 ? pointsPerParticle : 4;
    if (capacity > particleCapacity)
    {
        const uint32_t old = head.size();
        head.ResizeUninitialized(uint32_t(capacity));
        start.ResizeInitialized(uint32_t(capacity));
        count.ResizeInitialized(uint32_t(capacity));
        for (uint32_t i = old; i < uint32_t(capacity); ++i)
            head[i] = ringSize - 1;
    }
    else if (ringSize == pointsPerParticle)
        return;

    DynamicArray<TrailPoint> repacked{points.GetLabel()};
    repacked.ResizeInitialized(uint32_t(capacity) * uint32_t(ringSize));
    // Particles past the old capacity get empty rings. In fresh storage kept is 0, so each n is 0
    // and the modulo by a pointsPerParticle of 0 is never reached.
    const int32_t kept = std::min(capacity, particleCapacity);
    for (int32_t i = 0; i < capacity; ++i)
    {
        int32_t n = i < kept ? count[uint32_t(i)] : 0;
        int32_t from = i < kept ? start[uint32_t(i)] : 0;
        // A smaller ring keeps the newest points.
        if (n > ringSize)
        {
            // Skips the oldest points. A ring of 8 with start 6 and 5 points, cut to 4, gives from
            // = 7 and n = 4; old slots 7, 0, 1 and 2 land in new slots 0 to 3.
            from += n - ringSize;
            n = ringSize;
        }
        for (int32_t k = 0; k < n; ++k)
            repacked[uint32_t(i * ringSize + k)] =
                points[uint32_t(i * pointsPerParticle + PositiveModulo(from + k, pointsPerParticle))];
        start[uint32_t(i)] = 0;
        count[uint32_t(i)] = n;
        // An empty ring gets -1 wrapped to the last slot; otherwise the newest point is at n - 1.
        head[uint32_t(i)] = PositiveModulo(n - 1, ringSize);
    }
    points.Free();
    points = repacked;
    // The sizes change only after the loop, which still needs the old ring size to find the old
    // points.
    particleCapacity = capacity;
    pointsPerParticle = ringSize;
}

// Copies just the points in use, each to the same ring position, so the copied head and start
// remain right for dst. Both indices must be below particleCapacity.
void TrailPointStorage::CopyParticle(int32_t dst, int32_t src)
{
    head[uint32_t(dst)] = head[uint32_t(src)];
    start[uint32_t(dst)] = start[uint32_t(src)];
    count[uint32_t(dst)] = count[uint32_t(src)];
    const int32_t first = start[uint32_t(src)];
    for (int32_t i = 0; i < count[uint32_t(src)]; ++i)
    {
        const int32_t ring = PositiveModulo(first + i, pointsPerParticle);
        points[uint32_t(dst * pointsPerParticle + ring)] = points[uint32_t(src * pointsPerParticle + ring)];
    }
}

void TrailPointStorage::Release()
{
    points.Free();
    head.Free();
    start.Free();
    count.Free();
    // With both sizes back at 0, a later Reserve for one or more particles takes the growing path
    // and does not mistake the freed arrays for usable ones.
    particleCapacity = 0;
    pointsPerParticle = 0;
}
