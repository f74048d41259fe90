/*
 * Sets up the input for the particle quad kernels and gives tests a readable view of what they
 * write. A test fills a ParticleFixture, adjusts its job, sizes, frames or order, and passes it to
 * RunQuads. That reserves a QuadOutput for the job's vertex streams, runs the kernel into it and
 * returns it. QuadOutput finds a field in a vertex through the same stream mask, so the field
 * table here has to match the layout the kernels write.
 */
#pragma once

#include "math/MathTestHelpers.h"
#include "math/Vector3.h"
#include "particles/kernels/ParticleQuadKernel.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// A small particle system for the vertex kernels: channels and render values
// padded to whole groups of four, identity matrices, no size limits.
struct ParticleFixture
{
    // The job and scratch below hold pointers into these members. A copied fixture would still
    // point into the original, and resizing an array can leave its pointer stale.
    ParticleArrays particles;
    DynamicArray<PackedColor, 16> colors{MemoryCategory(1)};
    DynamicArray<float, 16> sizeX{MemoryCategory(1)};
    DynamicArray<float, 16> sizeY{MemoryCategory(1)};
    DynamicArray<float, 16> frames{MemoryCategory(1)};
    DynamicArray<ParticleSortEntry, 16> order{MemoryCategory(1)};
    ParticleGeometryJob job{};
    RenderValueBuffers scratch;
    SpriteSheetRenderValues sheet;

    explicit ParticleFixture(uint32_t count)
    {
        // Rounds up to a multiple of four: 5 particles give (5 + 3) & ~3 = 8, and 8 stays 8.
        const uint32_t padded = (count + 3) & ~3u;
        // Writes the whole padded length and then shrinks the size back to count. The spare lanes
        // of the last group thus hold ordinary values, while the channel still reports the real
        // number of particles.
        auto fill = [&](auto& channel, auto value) {
            channel.ResizeInitialized(padded);
            for (uint32_t i = 0; i < padded; ++i)
                channel[i] = value;
            channel.ResizeUninitialized(count);
        };
        for (ParticleFloatChannel* c :
             {&particles.positionX, &particles.positionY, &particles.positionZ, &particles.velocityX,
              &particles.velocityY, &particles.velocityZ, &particles.animatedVelocityX, &particles.animatedVelocityY,
              &particles.animatedVelocityZ, &particles.rotationX, &particles.rotationY, &particles.rotationZ,
              &particles.age})
            fill(*c, 0.0f);
        fill(particles.size, 1.0f);
        fill(particles.inverseLifetime, 0.5f);
        fill(particles.randomSeed, 0u);
        // Goes through data() because the padded slots lie beyond the channel's size. Each
        // particle gets a seed of its own, such as 1000, 1077 and 1154 for the first three.
        for (uint32_t i = 0; i < padded; ++i)
            particles.randomSeed.data()[i] = 1000u + 77u * i;
        fill(colors, PackedColor(0, 0, 0, 255));
        // Colours differ per particle, so a swapped or repeated particle shows in the output:
        // particle 1 has (11, 21, 31, 255).
        for (uint32_t i = 0; i < padded; ++i)
            colors.data()[i] = PackedColor(uint8_t(10 + i), uint8_t(20 + i), uint8_t(30 + i), 255);
        fill(sizeX, 1.0f);
        fill(sizeY, 1.0f);
        fill(frames, 0.0f);
        scratch.colors = colors.data();
        scratch.sizeX = sizeX.data();
        scratch.sizeY = sizeY.data();

        job.viewToWorld.SetIdentity();
        job.simulationToWorld.SetIdentity();
        job.simulationToView.SetIdentity();
        job.systemRotation.SetIdentity();
        // View depth of a point: its z (the camera looks along -z).
        job.depthRow[2] = 1.0f;
        // No minimum (base 0 with slope 0 is a minimum of 0) and no maximum.
        job.sizeLimits[0] = job.sizeLimits[1] = job.sizeLimits[2] = 0.0f;
        job.sizeLimits[3] = -1.0f;
        job.normalScalar = 1.0f;
        job.modules.spriteSheet = &sheet;
        job.particles = &particles;
    }

    uint32_t Count() const { return particles.GetCount(); }
    uint32_t Padded() const { return (Count() + 3) & ~3u; }

    void SetPosition(uint32_t i, const Vector3& p)
    {
        particles.positionX[i] = p.x;
        particles.positionY[i] = p.y;
        particles.positionZ[i] = p.z;
    }
    void SetSize(uint32_t i, float x, float y)
    {
        sizeX[i] = x;
        sizeY[i] = y;
    }
    // Frames are passed on only after this call; the constructor leaves scratch.frames as it was.
    void UseFrames() { scratch.frames = frames.data(); }
    // Sets the draw order by slot. The list may hold at most Padded() entries, and the pointer is
    // taken after the resize because resizing may move the storage.
    void UseOrder(std::initializer_list<int32_t> slots)
    {
        order.ResizeInitialized(Padded());
        uint32_t s = 0;
        for (int32_t index : slots)
            order[s++] = {index, 0.0f};
        scratch.extra = order.data();
    }
};

// Field order and words of a quad vertex.
struct QuadField
{
    uint32_t bit;
    uint32_t words;
};
// The order matters as much as the sizes, since QuadFieldOffset adds up the entries that stand
// before the one it looks for.
inline constexpr QuadField kQuadFields[] = {
    {kVertexStreamPosition, 3}, {kVertexStreamNormal, 3},        {kVertexStreamColor, 1},
    {kVertexStreamUV, 2},       {kVertexStreamUVNextAndBlend, 4}, {kVertexStreamCenter, 4},
    {kVertexStreamSize, 3},     {kVertexStreamRotation, 3},       {kVertexStreamVelocity, 3},
    {kVertexStreamAgeAndLifetime, 2}, {kVertexStreamCustomData1, 4}, {kVertexStreamCustomData2, 4},
    {kVertexStreamRandomValues, 4},   {kVertexStreamTangent, 4}};

// The word offset of a field inside a vertex of the mask.
inline uint32_t QuadFieldOffset(uint32_t mask, uint32_t bit)
{
    uint32_t offset = 0;
    for (const QuadField& f : kQuadFields)
    {
        if (f.bit == bit)
            return offset;
        // Position is counted even if the mask lacks its bit. With normal and colour in the mask,
        // colour starts at 3 + 3 = 6 and the next field at 7.
        if (f.bit == kVertexStreamPosition || (mask & f.bit))
            offset += f.words;
    }
    return offset;
}

// Marks words no kernel has touched. A kernel whose last word had exactly this value would look
// one word shorter to WrittenWords.
constexpr uint32_t kUnwritten = 0xDEADBEEFu;

// The words a kernel wrote, with guard words after the reserved room.
struct QuadOutput
{
    // Members are initialised in this order, and the size of words is computed from stride, so
    // stride has to stay declared before it.
    uint32_t mask = 0;
    uint32_t stride = 0;
    std::vector<uint32_t> words;

    QuadOutput(uint32_t vertexStreams, uint32_t vertices)
        : mask(vertexStreams), stride(GetQuadVertexWords(vertexStreams)), words(stride * vertices + 64, kUnwritten)
    {
    }
    void* Cursor() { return words.data(); }
    uint32_t WrittenWords() const
    {
        // Scans back from the end past untouched words. Gaps inside the output are not noticed,
        // but a write into the guard words makes the result exceed stride * vertices.
        uint32_t n = uint32_t(words.size());
        while (n > 0 && words[n - 1] == kUnwritten)
            --n;
        return n;
    }
    const uint32_t* Field(uint32_t vertex, uint32_t bit) const
    {
        return words.data() + vertex * stride + QuadFieldOffset(mask, bit);
    }
    float Float(uint32_t vertex, uint32_t bit, uint32_t component) const
    {
        // The buffer holds raw words, so the bits are reinterpreted rather than converted. Packed
        // fields such as the colour are read through Field instead.
        return std::bit_cast<float>(Field(vertex, bit)[component]);
    }
    Vector3 Vec(uint32_t vertex, uint32_t bit = kVertexStreamPosition) const
    {
        return {Float(vertex, bit, 0), Float(vertex, bit, 1), Float(vertex, bit, 2)};
    }
};

template <QuadKernelMode Mode, QuadShape Shape, RotationKind Rotation, QuadWritePath Path = QuadWritePath::Auto>
QuadOutput RunQuads(ParticleFixture& f)
{
    // Reserves four vertices for each padded particle, because the kernels work in groups of four:
    // 5 particles get room for 32 vertices, not 20.
    QuadOutput out(f.job.settings.vertexStreams, 4 * f.Padded());
    ParticleQuadKernel<Mode, Shape, Rotation, Path>(out.Cursor(), f.job, f.job.modules, f.particles, f.scratch,
                                                    f.job.settings);
    return out;
}

// Takes a kernel chosen at run time through its function pointer; the template above fixes the
// variant at compile time.
inline QuadOutput RunQuads(ParticleQuadKernelFunction kernel, ParticleFixture& f)
{
    QuadOutput out(f.job.settings.vertexStreams, 4 * f.Padded());
    kernel(out.Cursor(), f.job, f.job.modules, f.particles, f.scratch, f.job.settings);
    return out;
}

