/*
 * Tests fill the public tables and fields first, run the variant code, then read the counters and
 * lists. CreateProgram goes through those tables in order: a type in failing gives null, a type in
 * unusable gives a program marked unsupported, and the other settings shape what a successful
 * creation reports. The two counters are atomic and names are appended under a lock, so creations,
 * destructions and names add up correctly across threads.
 */
#pragma once

// A device for program-variant tests: it answers program-type checks from a
// table, makes usable or unusable programs on demand and counts what variant
// code asks of it.
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceProgram.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/NullGraphicsDevice.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class TestProgram : public DeviceProgram
{
};

class RecordingDevice : public NullGraphicsDevice
{
public:
    explicit RecordingDevice(int32_t type = kDeviceTypeDirect3D11) { SetDeviceType(type); }
    void SetType(int32_t type) { SetDeviceType(type); }

    int32_t CheckProgramType(int32_t programType) override
    {
        // A type with no entry is answered with 0; find is used so that a query adds no entry.
        const auto found = answers.find(programType);
        return found == answers.end() ? 0 : found->second;
    }
    DeviceProgram* CreateProgram(int32_t programType, const uint8_t*, int32_t, ProgramCreateOutput& output) override
    {
        // Counted before the failing check, so attempts that return null count too.
        creates.fetch_add(1);
        if (failing.count(programType))
            return nullptr;
        TestProgram* program = NewTagged<TestProgram>(kGraphicsDeviceCategory);
        program->unsupported = unusable.count(programType) != 0;
        program->stage = stage;
        // With a mask of 0 both mask fields of output keep what the caller put there.
        if (reportMask)
        {
            output.hasChannelMask = true;
            output.channelMask = reportMask;
        }
        for (int32_t id : reportIds)
            output.usedIds.PushBack(id);
        return program;
    }
    void SetProgramName(DeviceProgram*, const char* name) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        names.push_back(name);
    }
    void DestroyProgram(DeviceProgram* program) override
    {
        destroyed.fetch_add(1);
        NullGraphicsDevice::DestroyProgram(program);
    }
    void RegisterConstantBuffer(int32_t id, int32_t size, int32_t flags) override
    {
        buffers.push_back({id, size, flags});
    }

    struct Buffer
    {
        int32_t id, size, flags;
    };
    std::map<int32_t, int32_t> answers;
    std::set<int32_t> failing;
    std::set<int32_t> unusable;
    int32_t stage = kProgramStageVertex;
    uint32_t reportMask = 0;
    std::vector<int32_t> reportIds;
    std::atomic<int> creates{0};
    std::atomic<int> destroyed{0};
    std::vector<std::string> names;
    std::vector<Buffer> buffers;

private:
    std::mutex m_Mutex;
};
