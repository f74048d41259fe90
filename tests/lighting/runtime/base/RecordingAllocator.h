#pragma once

#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingRuntimeAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// Records every call and keeps aligned and plain blocks in two separate heaps,
// so a block freed with the wrong flag shows up as a stray free.
class RecordingAllocator : public LightingRuntimeAllocator
{
public:
    struct Call
    {
        uint32_t size;
        uint32_t alignment;
        std::string file;
        int32_t line;
        std::string label;
        bool hasFile;
        bool hasLabel;
    };

    ~RecordingAllocator() override
    {
        for (auto& [block, aligned] : live)
            std::free(block);
    }

    void* Allocate(uint32_t size, uint32_t alignment, const char* file, int32_t line, const char* label) override
    {
        calls.push_back({size, alignment, file ? file : "", line, label ? label : "", file != nullptr,
                         label != nullptr});
        ++allocations;
        if (failAt != 0 && allocations == failAt)
            return nullptr;
        if (failFrom != 0 && allocations >= failFrom)
            return nullptr;
        void* block = std::aligned_alloc(alignment > 16 ? alignment : 16, ((size ? size : 1) + 15) / 16 * 16);
        live[block] = alignment != 0;
        return block;
    }

    void Free(void* block, bool aligned, const char*, int32_t, const char*) override
    {
        ++frees;
        auto it = live.find(block);
        if (it == live.end() || it->second != aligned)
        {
            ++strayFrees;
            return;
        }
        live.erase(it);
        std::free(block);
    }

    void* Reallocate(void*, uint32_t, uint32_t, const char*, int32_t, const char*) override
    {
        ++reallocations;
        return nullptr;
    }

    int LiveBlocks() const { return int(live.size()); }

    std::vector<Call> calls;
    std::map<void*, bool> live;
    int allocations = 0;
    int frees = 0;
    int strayFrees = 0;
    int reallocations = 0;
    // The n-th allocation (from 1) fails; failFrom: every one from the n-th on.
    int failAt = 0;
    int failFrom = 0;
};

// Collects the reports of the severities it is registered for.
struct RecordedReports
{
    struct Report
    {
        int32_t severity;
        int32_t reserved;
        std::string text;
    };
    static std::vector<Report>& All()
    {
        static std::vector<Report> reports;
        return reports;
    }
    static bool Handler(int32_t severity, int32_t reserved, const char* text)
    {
        All().push_back({severity, reserved, text});
        return true;
    }
    static int Count(int32_t severity)
    {
        int n = 0;
        for (const Report& r : All())
            n += r.severity == severity;
        return n;
    }
};

// Installs a recording allocator and a recording handler for warnings and errors.
class LightingRuntimeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetLightingRuntimeAllocator(&allocator);
        RecordedReports::All().clear();
        RegisterReportHandler(RecordedReports::Handler, 8 | 16);
    }
    void TearDown() override
    {
        UnregisterReportHandler(RecordedReports::Handler, 0xFF);
        SetLightingRuntimeAllocator(nullptr);
        EXPECT_EQ(allocator.strayFrees, 0);
        // The runtime never reallocates.
        EXPECT_EQ(allocator.reallocations, 0);
    }
    RecordingAllocator allocator;
};
