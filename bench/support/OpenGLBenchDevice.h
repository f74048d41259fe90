#pragma once

// The OpenGL benchmarks' device on Mesa's llvmpipe (surfaceless EGL), made
// once per benchmark program with whatever else its fixture holds.

#include "gfx/opengl/GLContext.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "platform/gl/GLWindowSystem.h"

#include <benchmark/benchmark.h>

// The device, or null with the reason in failure.
inline OpenGLDevice* MakeBenchOpenGLDevice(const char*& failure)
{
    if (!IsEglAvailable(&failure))
        return nullptr;
    auto* device = static_cast<OpenGLDevice*>(CreateOpenGLDevice(kDeviceTypeOpenGLCore));
    if (!device)
        failure = "no OpenGL device";
    return device;
}

// A benchmark program's fixture (a type with `device` and `failure`), made on
// first use and kept until the program ends.
template <class Fixture> Fixture& BenchFixture()
{
    static Fixture fixture;
    return fixture;
}

// False, with the fixture's failure reported, when there is no device to measure.
template <class Fixture> bool BenchFixtureReady(benchmark::State& state)
{
    const Fixture& fixture = BenchFixture<Fixture>();
    if (fixture.device)
        return true;
    state.SkipWithError(fixture.failure ? fixture.failure : "no OpenGL device");
    return false;
}
