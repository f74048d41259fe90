/*
 * Supplies a hook table whose size and count answers come from one shared, settable state, plus
 * the fixture that installs it. The lambdas read the state when they are called, so a test can
 * change an answer after installation. Build entries log a name and return the block unchanged,
 * which lets tests count builds without real data. The fixture resets the state before a test, and
 * afterwards removes the hooks and expects no live blocks.
 */
#pragma once

#include "../base/RecordingAllocator.h"

#include "lighting/runtime/base/LightingIntegrationHooks.h"

#include <cstring>
#include <string>
#include <vector>

// Data-dependent entries that answer from a settable state and log each call.
struct RecordingHooks
{
    struct State
    {
        int32_t colourSize = 32 + 4 * 4;
        int32_t halfSize = 32 + 8 * 4;
        int32_t byteSize = 32 + 4;
        int32_t stateSize = 64;
        int32_t outputArraySize = 48;
        bool sections[2] = {true, true};
        int32_t extraSize = 40;
        int32_t keyedSize = 24;
        // Differs from defaultSlotSize so that a test can tell mode 0, which gets 16, from other
        // modes, which get 8.
        int32_t slotSize = 16;
        int32_t defaultSlotSize = 8;
        int32_t workBlockSize = 96;
        int32_t referencedCount = 3;
        int32_t sectionCount = 5;
        int32_t probeCount = 10;
        int32_t instanceExtents[2] = {4, 4};
        int32_t instanceSize = 64;
        bool listAnswer = true;
        std::vector<std::string> calls;
        const void* lastListData = nullptr;
    };
    static State& S()
    {
        static State state;
        return state;
    }
    static void Log(const char* what) { S().calls.push_back(what); }
    // Compares whole strings, so counting "keyed" does not include "instanceKeyed".
    static int Count(const char* what)
    {
        int n = 0;
        for (const std::string& call : S().calls)
            n += call == what;
        return n;
    }

    // Writes nothing into the block, so its contents stay whatever the caller's allocation left
    // there.
    static void* Build(void* block, const char* what)
    {
        Log(what);
        return block;
    }

    // Entries not assigned here stay in their value-initialised state; a test that needs more
    // takes this table and fills them in before installing it.
    static LightingIntegrationHooks Table()
    {
        LightingIntegrationHooks h{};
        h.getColourOutputSize = [](const void*) { return S().colourSize; };
        h.getHalfOutputSize = [](const void*) { return S().halfSize; };
        h.getByteOutputSize = [](const void*) { return S().byteSize; };
        h.lightingDataStateSize = [](const void*, int32_t) { return S().stateSize; };
        h.buildLightingDataState = [](void* b, const void*, int32_t) { return Build(b, "state"); };
        h.systemOutputArraySize = [](const void*, int32_t) { return S().outputArraySize; };
        h.buildSystemOutputArray = [](void* b, const void*, int32_t) { return Build(b, "auxiliary"); };
        // The index must be 0 or 1, as sections has two elements.
        h.lightingDataHasOptionalSection = [](const void*, int32_t i) { return S().sections[i]; };
        h.lightingDataExtraASize = [](const void*, int32_t) { return S().extraSize; };
        h.buildLightingDataExtraA = [](void* b, const void*, int32_t) { return Build(b, "extraA"); };
        h.lightingDataExtraBSize = [](const void*, int32_t) { return S().extraSize; };
        h.buildLightingDataExtraB = [](void* b, const void*, int32_t) { return Build(b, "extraB"); };
        h.lightingDataKeyedBlockSize = [](const void*, int32_t) { return S().keyedSize; };
        h.buildLightingDataKeyedBlock = [](void* b, const void*, int32_t) { return Build(b, "keyed"); };
        h.lightingDataSlotSize = [](const void*, int32_t mode) { return mode == 0 ? S().slotSize : S().defaultSlotSize; };
        h.writeLightingDataSlot = [](const float*, const void*, uint32_t, void*, void*) {
            Log("slotWrite");
            return true;
        };
        h.lightingDataWorkBlockSize = [](const void*) { return S().workBlockSize; };
        h.getReferencedSystemCount = [](const void*, int32_t) { return S().referencedCount; };
        // The result is written even when the answer is false, so a caller that ignores the return
        // value would pick up the 7.
        h.lightingDataListQuery = [](const void* data, const uint32_t*, int32_t, uint32_t*, uint32_t* result) {
            S().lastListData = data;
            *result = 7;
            return S().listAnswer;
        };
        h.lightingDataSectionCount = [](const void*) { return S().sectionCount; };
        h.getProbeCount = [](const void*) { return S().probeCount; };
        h.lightingInstanceSlotSize = [](const void*, int32_t) { return S().slotSize; };
        h.writeLightingInstanceSlot = [](const float*, const void*, uint64_t, uint32_t, void*) {
            Log("instanceSlotWrite");
            return true;
        };
        h.lightingInstanceKeyedSize = [](const void*, int32_t) { return S().keyedSize; };
        h.buildLightingInstanceKeyed = [](void* b, const void*, int32_t) { return Build(b, "instanceKeyed"); };
        // The size is a separate setting and not a product of the extents: the defaults are 4 by 4
        // and 64.
        h.getInstanceSurfaceWords = [](const void*, int32_t* extents, int32_t* size) {
            extents[0] = S().instanceExtents[0];
            extents[1] = S().instanceExtents[1];
            *size = S().instanceSize;
            return true;
        };
        return h;
    }
};

// The recording allocator and reports, with the recording hooks installed.
class LightingObjectsTest : public LightingRuntimeTest
{
protected:
    void SetUp() override
    {
        LightingRuntimeTest::SetUp();
        // The state is static and outlives a test, so logs and changed answers from the previous
        // one are dropped here.
        RecordingHooks::S() = RecordingHooks::State();
        const LightingIntegrationHooks table = RecordingHooks::Table();
        SetLightingIntegrationHooks(&table);
    }
    // Derived fixtures must release their objects before calling this, as the live-block count is
    // taken here, ahead of the base teardown.
    void TearDown() override
    {
        SetLightingIntegrationHooks(nullptr);
        EXPECT_EQ(allocator.LiveBlocks(), 0);
        LightingRuntimeTest::TearDown();
    }

    // A system data blob with its layout word (byte 24) set.
    alignas(16) uint8_t data[64] = {};
    // The data starts all zero, so the word stays 0 unless a test calls this.
    void MarkLayout() { data[24] = 1; }
};
