/*
 * Measures joint rotation conversion, Euler extraction and rig image cloning beside reference
 * versions built on glm or memcpy. Joints supplies one shared, seeded set of rotations, limit
 * frames and joint values, which GetJoints builds on first use, before the timed loops.
 * PeerDecompose turns a rotation into limit-scaled joint values and PeerCompose goes the other
 * way, so their tangent, sign and coupling steps have to mirror each other. BigRig is separate and
 * is built afresh for each call of an image benchmark, outside the timed loop.
 */
#include "../../../tests/animation/humanoid/HumanoidRig.h"
#include "animation/pose/RigDataImage.h"
#include "animation/rig/CharacterRig.h"
#include "animation/rig/JointLimitMath.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/euler_angles.hpp>
#include <glm/gtx/quaternion.hpp>

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

// The rig's hot paths against their peers in one run: decomposing and composing
// joint rotations of all four conversion types against the same conversions
// written with glm's exact trigonometry; quaternions to Euler angles in the six
// orders against glm's extended Euler extraction; and the rig's image copy of a
// 200-node humanoid against a memcpy of an image of the same size.

namespace
{
constexpr int kJointCount = 10000;

struct Joints
{
    Joints()
    {
        // The fixed seed makes the joints repeatable, and both sides of a comparison read this one
        // set.
        std::mt19937 random(90);
        std::uniform_real_distribution<float> value(-0.9f, 0.9f);
        for (int i = 0; i < kJointCount; ++i)
        {
            JointLimitFrame frame;
            frame.preRotation = RandomRotation(random);
            frame.postRotation = RandomRotation(random);
            frame.sign = Float4{1.0f, i % 2 ? -1.0f : 1.0f, 1.0f, 1.0f};
            frame.lowerLimits = Float4{-1.1f, -0.7f, -1.3f, 0.0f};
            frame.upperLimits = Float4{0.9f, 1.2f, 0.6f, 0.0f};
            frame.kind = i % 4;
            frames.push_back(frame);
            rotations.push_back(RandomRotation(random));
            // Braces evaluate left to right, so the three draws land in x, y and z in a fixed
            // order.
            values.push_back(Float4{value(random), value(random), value(random), 0.0f});
        }
    }
    std::vector<JointLimitFrame> frames;
    std::vector<Float4> rotations;
    std::vector<Float4> values;
};

const Joints& GetJoints()
{
    static const Joints joints;
    return joints;
}

// ---- the peer: the same conversions with glm's exact functions ----

glm::quat ToGlm(const Float4& q)
{
    return glm::quat(q.w, q.x, q.y, q.z);
}
Float4 FromGlm(const glm::quat& q)
{
    return Float4{q.x, q.y, q.z, q.w};
}

// Maps an angle to a fraction of its limit, or back when multiply is set, using the limit on the
// side of v's sign. With lo = -1.1, an angle of -0.55 divides to -0.5, and -0.5 multiplies back to
// -0.55. A limit of exactly zero gives 0, which also avoids dividing by it, and a limit on the
// other side of zero leaves v unscaled.
float PeerByLimits(float v, float lo, float hi, bool multiply)
{
    if (v < 0.0f)
        return lo < 0.0f ? (multiply ? -v * lo : -v / lo) : lo > 0.0f ? v : 0.0f;
    return hi > 0.0f ? (multiply ? v * hi : v / hi) : hi < 0.0f ? v : 0.0f;
}

glm::vec3 PeerEulerZYX(const glm::quat& q)
{
    float x, y, z;
    // The outputs come in the order of the function's name, hence z, y, x here and the reordering
    // on return.
    glm::extractEulerAngleZYX(glm::mat4_cast(q), z, y, x);
    return glm::vec3(x, y, z);
}

Float4 PeerDecompose(const Float4& rotation, const JointLimitFrame& f)
{
    // Strips the pre- and post-rotation, leaving the joint's own turn. PeerCompose undoes this
    // with pre * q * conjugate(post), which is an exact inverse only for unit quaternions.
    const glm::quat q = glm::normalize(glm::conjugate(ToGlm(f.preRotation)) * ToGlm(rotation) * ToGlm(f.postRotation));
    glm::vec3 angles;
    if (f.kind == 3)
        angles = PeerEulerZYX(q);
    else
    {
        // Dividing by w gives the half-angle tangents. A half turn has w near 0, so w is held at
        // 1e-6 there to keep the division finite.
        const float w = glm::abs(q.w) < 1e-6f ? 1e-6f : q.w;
        const glm::vec3 b(q.x / w, q.y / w, q.z / w);
        glm::vec3 t = b;
        if (f.kind == 1 || f.kind == 2)
        {
            // Solves the coupling of y and z that PeerCompose adds for kinds 1 and 2. For kind 1,
            // t = (1, 0.5, 0.25) composes to b = (1, 0.75, -0.25); here e = 2, giving y = (0.75 +
            // 0.25) / 2 = 0.5 and z = (-0.25 + 0.75) / 2 = 0.25. Since e is at least 1, the
            // division cannot fail.
            const float d = b.x, e = d * d + 1.0f, s = f.kind == 1 ? 1.0f : -1.0f;
            t = glm::vec3(d, (b.y - s * b.z * d) / e, (b.z + s * b.y * d) / e);
        }
        // The sign is undone after the coupling, since PeerCompose applies it before.
        if (f.sign.y < 0.0f)
            t.y = -t.y;
        angles = 2.0f * glm::atan(t);
    }
    return Float4{PeerByLimits(angles.x, f.lowerLimits.x, f.upperLimits.x, false),
                  PeerByLimits(angles.y, f.lowerLimits.y, f.upperLimits.y, false),
                  PeerByLimits(angles.z, f.lowerLimits.z, f.upperLimits.z, false), 0.0f};
}

Float4 PeerCompose(const Float4& v, const JointLimitFrame& f)
{
    glm::quat q;
    if (f.kind == 3)
        q = glm::angleAxis(v.z, glm::vec3(0, 0, 1)) * glm::angleAxis(v.y, glm::vec3(0, 1, 0)) *
            glm::angleAxis(v.x, glm::vec3(1, 0, 0));
    else
    {
        glm::vec3 a(PeerByLimits(v.x, f.lowerLimits.x, f.upperLimits.x, true),
                    PeerByLimits(v.y, f.lowerLimits.y, f.upperLimits.y, true),
                    PeerByLimits(v.z, f.lowerLimits.z, f.upperLimits.z, true));
        // The clamp stops just short of pi / 2, where the tangent would blow up and change sign.
        glm::vec3 t = glm::tan(glm::clamp(a * 0.5f, -1.5707f, 1.5707f));
        if (f.sign.y < 0.0f)
            t.y = -t.y;
        if (f.kind == 1)
            q = glm::quat(1.0f, t.x, t.y + t.x * t.z, t.z - t.x * t.y);
        else if (f.kind == 2)
            q = glm::quat(1.0f, t.x, t.y - t.x * t.z, t.z + t.x * t.y);
        else
            q = glm::quat(1.0f, t.x, t.y, t.z);
        // With w set to 1 the quaternion is too long whenever a tangent is non-zero; its length is
        // at least 1, so normalising never divides by zero.
        q = glm::normalize(q);
    }
    return FromGlm(glm::normalize(ToGlm(f.preRotation) * q * glm::conjugate(ToGlm(f.postRotation))));
}

void BM_Gannet_DecomposeJointRotation(benchmark::State& state)
{
    const Joints& j = GetJoints();
    for (auto _ : state)
        for (int i = 0; i < kJointCount; ++i)
            benchmark::DoNotOptimize(DecomposeJointRotation(j.rotations[size_t(i)], j.frames[size_t(i)]));
    state.SetItemsProcessed(state.iterations() * kJointCount);
}
BENCHMARK(BM_Gannet_DecomposeJointRotation);

void BM_Peer_GlmDecomposeJointRotation(benchmark::State& state)
{
    const Joints& j = GetJoints();
    for (auto _ : state)
        for (int i = 0; i < kJointCount; ++i)
            benchmark::DoNotOptimize(PeerDecompose(j.rotations[size_t(i)], j.frames[size_t(i)]));
    state.SetItemsProcessed(state.iterations() * kJointCount);
}
BENCHMARK(BM_Peer_GlmDecomposeJointRotation);

void BM_Gannet_ComposeJointRotation(benchmark::State& state)
{
    const Joints& j = GetJoints();
    for (auto _ : state)
        for (int i = 0; i < kJointCount; ++i)
            benchmark::DoNotOptimize(ComposeJointRotation(j.values[size_t(i)], j.frames[size_t(i)]));
    state.SetItemsProcessed(state.iterations() * kJointCount);
}
BENCHMARK(BM_Gannet_ComposeJointRotation);

void BM_Peer_GlmComposeJointRotation(benchmark::State& state)
{
    const Joints& j = GetJoints();
    for (auto _ : state)
        for (int i = 0; i < kJointCount; ++i)
            benchmark::DoNotOptimize(PeerCompose(j.values[size_t(i)], j.frames[size_t(i)]));
    state.SetItemsProcessed(state.iterations() * kJointCount);
}
BENCHMARK(BM_Peer_GlmComposeJointRotation);

// ---- Euler angles in the six orders ----

void BM_Gannet_QuaternionToEulerSixOrders(benchmark::State& state)
{
    const Joints& j = GetJoints();
    for (auto _ : state)
        for (int i = 0; i < kJointCount; ++i)
            benchmark::DoNotOptimize(QuaternionToEuler(i % 6, j.rotations[size_t(i)]));
    state.SetItemsProcessed(state.iterations() * kJointCount);
}
BENCHMARK(BM_Gannet_QuaternionToEulerSixOrders);

void BM_Peer_GlmExtractEulerSixOrders(benchmark::State& state)
{
    const Joints& j = GetJoints();
    for (auto _ : state)
        for (int i = 0; i < kJointCount; ++i)
        {
            const glm::mat4 m = glm::mat4_cast(ToGlm(j.rotations[size_t(i)]));
            float a, b, c;
            switch (i % 6)
            {
            case 0: glm::extractEulerAngleZYX(m, a, b, c); break;
            case 1: glm::extractEulerAngleYZX(m, a, b, c); break;
            case 2: glm::extractEulerAngleXZY(m, a, b, c); break;
            case 3: glm::extractEulerAngleZXY(m, a, b, c); break;
            case 4: glm::extractEulerAngleYXZ(m, a, b, c); break;
            default: glm::extractEulerAngleXYZ(m, a, b, c); break;
            }
            // Summing uses all three angles, so no part of the extraction can be dropped.
            benchmark::DoNotOptimize(a + b + c);
        }
    state.SetItemsProcessed(state.iterations() * kJointCount);
}
BENCHMARK(BM_Peer_GlmExtractEulerSixOrders);

// glm::eulerAngles works straight from the quaternion in one fixed order, so this figure carries
// neither the matrix step nor the switch.
void BM_Peer_GlmEulerAngles(benchmark::State& state)
{
    const Joints& j = GetJoints();
    for (auto _ : state)
        for (int i = 0; i < kJointCount; ++i)
            benchmark::DoNotOptimize(glm::eulerAngles(ToGlm(j.rotations[size_t(i)])));
    state.SetItemsProcessed(state.iterations() * kJointCount);
}
BENCHMARK(BM_Peer_GlmEulerAngles);

// ---- the image copy of a 200-node humanoid ----

struct BigRig
{
    BigRig()
    {
        // The generated humanoid with extra nodes below its head, up to 200.
        while (rig.parents.size() < 200)
            rig.Add(rig.head, 0, 1.8f, 0, -1);
        // Build comes after the last Add, and the skeleton and poses are linked only after Build.
        // data is allocated from rig's allocator, so it must not be used once rig is gone.
        rig.Build();
        data = CreateEmptyRigData(rig.allocator, 16);
        data->skeleton.Set(rig.skeleton);
        data->defaultPose.Set(rig.defaultPose);
        data->secondPose.Set(rig.globalDefault);
        data->humanoid.Set(rig.description);
    }
    HumanoidRig rig;
    RigData* data;
};

void BM_Gannet_CloneRigDataImage200(benchmark::State& state)
{
    BigRig big;
    PagedBlobAllocator arena;
    uint32_t size = 0;
    for (auto _ : state)
    {
        const auto copy = CloneRigDataImage(big.data, arena);
        size = copy.second;
        benchmark::DoNotOptimize(copy.first);
        // Keeps memory from growing across iterations. The copy is dead from here on, which is why
        // only its size is carried out of the loop.
        arena.ReleasePages();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_Gannet_CloneRigDataImage200);

void BM_Peer_MemcpyOfTheImage200(benchmark::State& state)
{
    BigRig big;
    // Rounds up to a multiple of 16: 1001 becomes 1016 & ~15 = 1008.
    const uint32_t size = (MeasureRigData(*big.data) + 15u) & ~15u;
    // Both buffers are written once here, so first-touch page faults stay out of the timing.
    std::vector<unsigned char> from(size, 1), to(size);
    for (auto _ : state)
    {
        std::memcpy(to.data(), from.data(), size);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_Peer_MemcpyOfTheImage200);

} // namespace
