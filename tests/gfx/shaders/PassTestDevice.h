/*
 * Stands in for a graphics device so that tests can check what a pass asked for. The four Create
 * calls look a description up in a StateStore and return the address of its object, while the Set
 * calls keep their latest arguments. A test turns a kept state pointer back into its description
 * with Of. The overrides also append their name to one shared list, which gives the order across
 * the different kinds of call.
 */
#pragma once

// A device for pass tests: it hands out one state object per distinct
// description (and counts them), and records the pass-facing calls in order.
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/NullGraphicsDevice.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

class PassTestDevice : public NullGraphicsDevice
{
public:
    template <class D> struct StateStore
    {
        // Parallel arrays: objects[i] was made from descriptions[i]. Both only grow, and together.
        std::vector<D> descriptions;
        // A one-byte allocation serves purely as a unique address. It stays put when the vector
        // grows, so pointers handed out earlier remain usable.
        std::vector<std::unique_ptr<char>> objects;

        // Equality is bytewise, so padding counts too: descriptions with equal fields but
        // different padding bytes get separate objects.
        void* Get(const D& description)
        {
            for (size_t i = 0; i < descriptions.size(); ++i)
                if (std::memcmp(&descriptions[i], &description, sizeof(D)) == 0)
                    return objects[i].get();
            descriptions.push_back(description);
            objects.emplace_back(new char(0));
            return objects.back().get();
        }
        // The description an object was made from.
        const D& Of(const void* object) const
        {
            for (size_t i = 0; i < objects.size(); ++i)
                if (objects[i].get() == object)
                    return descriptions[i];
            // A null or foreign pointer ends up here and yields a default description instead of
            // an out-of-range read.
            static const D none{};
            return none;
        }
    };

    DeviceBlendState* CreateBlendState(const BlendStateDescription& d) override
    {
        // Logged before the lookup, so Count gives the number of requests while
        // blend.objects.size() gives the number of distinct descriptions.
        calls.push_back("CreateBlendState");
        return static_cast<DeviceBlendState*>(blend.Get(d));
    }
    DeviceDepthState* CreateDepthState(const DepthStateDescription& d) override
    {
        calls.push_back("CreateDepthState");
        return static_cast<DeviceDepthState*>(depth.Get(d));
    }
    DeviceRasterState* CreateRasterState(const RasterStateDescription& d) override
    {
        calls.push_back("CreateRasterState");
        return static_cast<DeviceRasterState*>(raster.Get(d));
    }
    DeviceStencilState* CreateStencilState(const StencilStateDescription& d) override
    {
        calls.push_back("CreateStencilState");
        return static_cast<DeviceStencilState*>(stencil.Get(d));
    }
    void SetBlendState(const DeviceBlendState* state) override
    {
        calls.push_back("SetBlendState");
        lastBlend = state;
    }
    void SetDepthState(const DeviceDepthState*) override { calls.push_back("SetDepthState"); }
    void SetRasterState(const DeviceRasterState*) override { calls.push_back("SetRasterState"); }
    void SetStencilState(const DeviceStencilState* state, int32_t reference) override
    {
        calls.push_back("SetStencilState");
        lastStencil = state;
        stencilReference = reference;
    }
    void SetStencilReference(int32_t reference) override
    {
        // Only the reference changes; lastStencil keeps the state from the last SetStencilState.
        calls.push_back("SetStencilReference");
        stencilReference = reference;
    }
    void BeforeShaderPass() override { calls.push_back("BeforeShaderPass"); }
    void SetPrograms(ProgramVariant* const* variants, const ParameterSheet* material,
                     const ParameterSheet& global) override
    {
        calls.push_back("SetPrograms");
        for (int i = 0; i < 6; ++i)
            programs[i] = variants[i];
        // The sheets are kept by address, not copied, so they must still be alive when a test
        // reads through these pointers.
        programMaterial = material;
        programGlobal = &global;
    }
    void SetGpuPrograms(DeviceProgram* const* devicePrograms, const void* const*, const uint8_t* const* data) override
    {
        calls.push_back("SetGpuPrograms");
        for (int i = 0; i < 6; ++i)
        {
            flatPrograms[i] = devicePrograms[i];
            uint32_t size = 0;
            // The first four bytes of the data are taken as its size, and memcpy reads them at
            // whatever alignment. A null entry is recorded as -1, which stays distinct from a
            // stored size of 0.
            if (data[i])
                std::memcpy(&size, data[i], 4);
            flatSizes[i] = data[i] ? int32_t(size) : -1;
        }
    }
    void GrabIntoSurface(RenderSurface* color, RenderSurface*, int32_t x, int32_t y, int32_t w, int32_t h) override
    {
        calls.push_back("GrabIntoSurface");
        grabs.push_back({color, x, y, w, h});
    }
    void SetFlattened(bool flattened) { SetWantsFlattenedPrograms(flattened); }

    size_t Count(const std::string& name) const
    {
        size_t n = 0;
        for (const std::string& call : calls)
            n += call == name ? 1 : 0;
        return n;
    }

    struct Grab
    {
        RenderSurface* surface;
        int32_t x, y, width, height;
    };
    StateStore<BlendStateDescription> blend;
    StateStore<DepthStateDescription> depth;
    StateStore<RasterStateDescription> raster;
    StateStore<StencilStateDescription> stencil;
    std::vector<std::string> calls;
    std::vector<Grab> grabs;
    const DeviceBlendState* lastBlend = nullptr;
    const DeviceStencilState* lastStencil = nullptr;
    int32_t stencilReference = -1;
    ProgramVariant* programs[6] = {};
    const ParameterSheet* programMaterial = nullptr;
    const ParameterSheet* programGlobal = nullptr;
    DeviceProgram* flatPrograms[6] = {};
    int32_t flatSizes[6] = {};
};
