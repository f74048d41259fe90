#include "particles/store/ParticleArrays.h"

#include <algorithm>
#include <cstring>

namespace
{

uint32_t RoundUp(uint32_t value, uint32_t step)
{
    return (value + step - 1) / step * step;
}

// A new channel of a switch: the current capacity, the particle count as
// length, every slot the value.
template <class T, uint32_t A>
void StartChannel(DynamicArray<T, A>& channel, uint32_t capacity, uint32_t count, const T& value)
{
    channel.Reserve(capacity);
    channel.ResizeUninitialized(count);
    std::fill(channel.data(), channel.data() + count, value);
}

// Bits grow, never shrink; new bits 0.
void GrowBits(DynamicBitset& bits, uint32_t n)
{
    if (n > bits.m_BitCount)
        bits.Resize(n, false);
}

void ClearBits(DynamicBitset& bits)
{
    if (bits.m_Words)
        std::memset(bits.m_Words, 0, size_t(bits.m_WordCount) * 4);
}

bool TestBit(const DynamicBitset& bits, uint32_t bit)
{
    return bit < bits.m_BitCount && (bits.m_Words[bit / 32] >> (bit % 32) & 1u) != 0;
}

void AssignBit(DynamicBitset& bits, uint32_t bit, bool value)
{
    if (bit < bits.m_BitCount)
        BitReference{&bits, bit} = value;
}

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

void ParticleArrays::Resize(uint32_t n)
{
    if (n == GetCount())
        return;
    ForEachChannel([n](auto& channel) { channel.ResizeUninitialized(n); });
    if (hasLightOwner)
        GrowBits(lightOwner, n);
    if (hasInsideTrigger)
        GrowBits(insideTrigger, n);
    for (auto& data : customData)
        if (data.capacity() != 0)
            data.ResizeInitialized(n);
}

void ParticleArrays::Reserve(uint32_t n)
{
    if (GetCapacity() >= n)
        return;
    ForEachChannel([n](auto& channel) { channel.Reserve(n); });
    if (hasLightOwner)
        GrowBits(lightOwner, n);
    if (hasInsideTrigger)
        GrowBits(insideTrigger, n);
    if (hasTrail)
        trailPoints.Reserve(int32_t(n), -1);
    for (auto& data : customData)
        if (data.capacity() != 0)
            data.Reserve(n);
}

void ParticleArrays::EnableAxis()
{
    hasAxis = true;
    StartChannel(axisX, GetCapacity(), GetCount(), kDefaultParticleAxis.x);
    StartChannel(axisY, GetCapacity(), GetCount(), kDefaultParticleAxis.y);
    StartChannel(axisZ, GetCapacity(), GetCount(), kDefaultParticleAxis.z);
}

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

void ParticleArrays::Enable3DSize()
{
    has3DSize = true;
    for (ParticleFloatChannel* c : {&sizeY, &sizeZ})
    {
        c->Reserve(GetCapacity());
        c->ResizeUninitialized(GetCount());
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
    GrowBits(lightOwner, GetCapacity());
    ClearBits(lightOwner);
}

void ParticleArrays::EnableTrail()
{
    hasTrail = true;
    trailPoints.Reserve(int32_t(GetCapacity()), -1);
}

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

void ParticleArrays::SetCustomFloatCount(int32_t n)
{
    n = std::clamp(n, 0, 2);
    for (int32_t i = customFloatCount; i < n; ++i)
        StartChannel(customFloat[i], GetCapacity(), GetCount(), 0.0f);
    customFloatCount = n;
}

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
    for (auto& data : customData)
        if (src < data.size() && dst < data.size())
            data[dst] = data[src];
}

void ParticleArrays::ApplyMoves(const uint32_t* dst, const uint32_t* src, uint32_t moveCount,
                                uint32_t newCount)
{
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
    Resize(newCount);
}

void ParticleArrays::RemoveParticle(uint32_t index)
{
    const uint32_t count = GetCount();
    if (index >= count)
        return;
    if (index != count - 1)
        CopyParticle(index, count - 1);
    Resize(count - 1);
}

void ParticleArrays::WriteRecords(const ScriptParticle* records, uint32_t count, uint32_t firstIndex)
{
    // The channels and flags are taken once, as in ReadRecords: the colour
    // bytes stored may alias anything.
    const uint32_t f = firstIndex;
    float* const px = positionX.data() + f;
    float* const py = positionY.data() + f;
    float* const pz = positionZ.data() + f;
    float* const vx = velocityX.data() + f;
    float* const vy = velocityY.data() + f;
    float* const vz = velocityZ.data() + f;
    float* const ax = animatedVelocityX.data() + f;
    float* const ay = animatedVelocityY.data() + f;
    float* const az = animatedVelocityZ.data() + f;
    const bool rotation3D = has3DRotation;
    float* const rx = rotation3D ? rotationX.data() + f : nullptr;
    float* const ry = rotation3D ? rotationY.data() + f : nullptr;
    float* const rz = rotationZ.data() + f;
    const bool angular = hasAngularVelocity;
    float* const wx = angular && rotation3D ? angularVelocityX.data() + f : nullptr;
    float* const wy = angular && rotation3D ? angularVelocityY.data() + f : nullptr;
    float* const wz = angular ? angularVelocityZ.data() + f : nullptr;
    const bool axis = hasAxis;
    float* const xx = axis ? axisX.data() + f : nullptr;
    float* const xy = axis ? axisY.data() + f : nullptr;
    float* const xz = axis ? axisZ.data() + f : nullptr;
    const bool birth = hasBirthVelocity;
    float* const bx = birth ? birthVelocityX.data() + f : nullptr;
    float* const by = birth ? birthVelocityY.data() + f : nullptr;
    float* const bz = birth ? birthVelocityZ.data() + f : nullptr;
    const bool size3D = has3DSize;
    float* const sx = size.data() + f;
    float* const sy = size3D ? sizeY.data() + f : nullptr;
    float* const sz = size3D ? sizeZ.data() + f : nullptr;
    PackedColor* const colors = color.data() + f;
    uint32_t* const seeds = randomSeed.data() + f;
    float* const ages = age.data() + f;
    float* const inverse = inverseLifetime.data() + f;
    const int32_t customs = customFloatCount;
    float* const c0 = customs > 0 ? customFloat[0].data() + f : nullptr;
    float* const c1 = customs > 1 ? customFloat[1].data() + f : nullptr;
    for (uint32_t k = 0; k < count; ++k)
    {
        const ScriptParticle& r = records[k];
        px[k] = r.position[0];
        py[k] = r.position[1];
        pz[k] = r.position[2];
        vx[k] = r.velocity[0];
        vy[k] = r.velocity[1];
        vz[k] = r.velocity[2];
        ax[k] = r.animatedVelocity[0];
        ay[k] = r.animatedVelocity[1];
        az[k] = r.animatedVelocity[2];
        if (rotation3D)
        {
            rx[k] = r.rotation[0];
            ry[k] = r.rotation[1];
        }
        rz[k] = r.rotation[2];
        if (angular)
        {
            if (rotation3D)
            {
                wx[k] = r.angularVelocity[0];
                wy[k] = r.angularVelocity[1];
            }
            wz[k] = r.angularVelocity[2];
        }
        if (axis)
        {
            xx[k] = r.axis[0];
            xy[k] = r.axis[1];
            xz[k] = r.axis[2];
        }
        if (birth)
        {
            bx[k] = r.birthVelocity[0];
            by[k] = r.birthVelocity[1];
            bz[k] = r.birthVelocity[2];
        }
        sx[k] = r.size[0];
        if (size3D)
        {
            sy[k] = r.size[1];
            sz[k] = r.size[2];
        }
        colors[k] = r.color;
        seeds[k] = r.randomSeed;
        // One division per record: the age uses the inverse it stores.
        const float start = r.startLifetime;
        const float inverseStart = 1.0f / start;
        ages[k] = (start == 0.0f || start == kInvalidParticleLifetime)
                      ? 0.0f
                      : (start - r.remainingLifetime) * inverseStart * 100.0f;
        inverse[k] = inverseStart;
        if (c0)
            c0[k] = r.customFloat[0];
        if (c1)
            c1[k] = r.customFloat[1];
    }
    if (hasInsideTrigger)
        for (uint32_t k = 0; k < count; ++k)
            AssignBit(insideTrigger, f + k, false);
}

void ParticleArrays::ReadRecords(ScriptParticle* out, uint32_t count, uint32_t firstIndex) const
{
    // The channels and flags are taken once: the colour bytes written into the
    // records may alias anything, which would otherwise make the compiler
    // reload every channel's address and flag for each particle.
    const uint32_t f = firstIndex;
    const float* const px = positionX.data() + f;
    const float* const py = positionY.data() + f;
    const float* const pz = positionZ.data() + f;
    const float* const vx = velocityX.data() + f;
    const float* const vy = velocityY.data() + f;
    const float* const vz = velocityZ.data() + f;
    const float* const ax = animatedVelocityX.data() + f;
    const float* const ay = animatedVelocityY.data() + f;
    const float* const az = animatedVelocityZ.data() + f;
    const bool birth = hasBirthVelocity;
    const float* const bx = birth ? birthVelocityX.data() + f : nullptr;
    const float* const by = birth ? birthVelocityY.data() + f : nullptr;
    const float* const bz = birth ? birthVelocityZ.data() + f : nullptr;
    const bool axis = hasAxis;
    const float* const xx = axis ? axisX.data() + f : nullptr;
    const float* const xy = axis ? axisY.data() + f : nullptr;
    const float* const xz = axis ? axisZ.data() + f : nullptr;
    const bool rotation3D = has3DRotation;
    const float* const rx = rotation3D ? rotationX.data() + f : nullptr;
    const float* const ry = rotation3D ? rotationY.data() + f : nullptr;
    const float* const rz = rotationZ.data() + f;
    const bool angular = hasAngularVelocity;
    const float* const wx = angular && rotation3D ? angularVelocityX.data() + f : nullptr;
    const float* const wy = angular && rotation3D ? angularVelocityY.data() + f : nullptr;
    const float* const wz = angular ? angularVelocityZ.data() + f : nullptr;
    const bool size3D = has3DSize;
    const float* const sx = size.data() + f;
    const float* const sy = size3D ? sizeY.data() + f : sx;
    const float* const sz = size3D ? sizeZ.data() + f : sx;
    const PackedColor* const colors = color.data() + f;
    const uint32_t* const seeds = randomSeed.data() + f;
    const float* const ages = age.data() + f;
    const float* const inverse = inverseLifetime.data() + f;
    const int32_t customs = customFloatCount;
    const float* const c0 = customs > 0 ? customFloat[0].data() + f : nullptr;
    const float* const c1 = customs > 1 ? customFloat[1].data() + f : nullptr;
    for (uint32_t k = 0; k < count; ++k)
    {
        ScriptParticle& r = out[k];
        r.position[0] = px[k];
        r.position[1] = py[k];
        r.position[2] = pz[k];
        r.velocity[0] = vx[k];
        r.velocity[1] = vy[k];
        r.velocity[2] = vz[k];
        r.animatedVelocity[0] = ax[k];
        r.animatedVelocity[1] = ay[k];
        r.animatedVelocity[2] = az[k];
        r.birthVelocity[0] = birth ? bx[k] : 0.0f;
        r.birthVelocity[1] = birth ? by[k] : 0.0f;
        r.birthVelocity[2] = birth ? bz[k] : 0.0f;
        r.axis[0] = axis ? xx[k] : kDefaultParticleAxis.x;
        r.axis[1] = axis ? xy[k] : kDefaultParticleAxis.y;
        r.axis[2] = axis ? xz[k] : kDefaultParticleAxis.z;
        r.rotation[0] = rotation3D ? rx[k] : 0.0f;
        r.rotation[1] = rotation3D ? ry[k] : 0.0f;
        r.rotation[2] = rz[k];
        // Without angular velocity the caller's words stay as they were.
        if (angular)
        {
            r.angularVelocity[0] = rotation3D ? wx[k] : 0.0f;
            r.angularVelocity[1] = rotation3D ? wy[k] : 0.0f;
            r.angularVelocity[2] = wz[k];
        }
        r.size[0] = sx[k];
        r.size[1] = sy[k];
        r.size[2] = sz[k];
        r.color = colors[k];
        r.randomSeed = seeds[k];
        r.remainingLifetime = (1.0f - ages[k] * kParticleAgeToNormalized) / inverse[k];
        r.startLifetime = 1.0f / inverse[k];
        r.customFloat[0] = c0 ? c0[k] : 0.0f;
        r.customFloat[1] = c1 ? c1[k] : 0.0f;
    }
}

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

void ParticleArrays::SortCollisionEvents()
{
    std::stable_sort(collisionEvents.begin(), collisionEvents.end(),
                     [](const ParticleCollisionEvent& a, const ParticleCollisionEvent& b)
                     { return a.componentId < b.componentId; });
}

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

void ParticleArrays::EndAppend(uint32_t alignedFirst, uint32_t first, uint32_t count)
{
    if (alignedFirst != first)
    {
        const uint32_t moved = std::min(count, alignedFirst - first);
        for (uint32_t j = 0; j < moved; ++j)
            CopyParticle(first + j, alignedFirst + count - moved + j);
    }
    Resize(first + count);
}

void ParticleArrays::Release()
{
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

uint32_t BeginAppendParticles(ParticleArrays& store, int32_t maxParticles, uint32_t& count, uint32_t& first)
{
    const uint32_t length = store.GetCount();
    const int64_t room = std::max<int64_t>(0, int64_t(maxParticles) - int64_t(length));
    const uint32_t fit = uint32_t(std::min<int64_t>(count, room));
    count = fit;
    first = length;
    const uint32_t alignedFirst = RoundUp(length, 4);
    const uint32_t newLength = RoundUp(alignedFirst + fit, 4);
    store.Reserve(RoundUp(newLength, 32));
    store.Resize(newLength);
    return alignedFirst;
}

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
    const int32_t kept = std::min(capacity, particleCapacity);
    for (int32_t i = 0; i < capacity; ++i)
    {
        int32_t n = i < kept ? count[uint32_t(i)] : 0;
        int32_t from = i < kept ? start[uint32_t(i)] : 0;
        // A smaller ring keeps the newest points.
        if (n > ringSize)
        {
            from += n - ringSize;
            n = ringSize;
        }
        for (int32_t k = 0; k < n; ++k)
            repacked[uint32_t(i * ringSize + k)] =
                points[uint32_t(i * pointsPerParticle + PositiveModulo(from + k, pointsPerParticle))];
        start[uint32_t(i)] = 0;
        count[uint32_t(i)] = n;
        head[uint32_t(i)] = PositiveModulo(n - 1, ringSize);
    }
    points.Free();
    points = repacked;
    particleCapacity = capacity;
    pointsPerParticle = ringSize;
}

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
    particleCapacity = 0;
    pointsPerParticle = 0;
}
