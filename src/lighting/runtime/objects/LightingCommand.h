#pragma once

#include "lighting/runtime/base/LightingCommandRing.h"
#include "lighting/runtime/base/LightingThread.h"
#include "lighting/runtime/objects/LightingWorldOperations.h"

#include <cstdint>
#include <new>
#include <type_traits>

// One call from the calling side to the world. Records are built on the
// stack and, for a threaded world, copy-constructed into the command ring,
// where the world executes and then destroys them (without freeing).
class LightingCommand
{
public:
    LightingCommand() = default;
    LightingCommand(const LightingCommand&) = default;
    virtual ~LightingCommand() = default;
    virtual bool Execute(LightingWorldOperations& world) = 0;
};

// Kind A: an operation without arguments.
class LightingCommandA : public LightingCommand
{
public:
    using Operation = bool (LightingWorldOperations::*)();
    explicit LightingCommandA(Operation operation) : m_Operation(operation) {}
    bool Execute(LightingWorldOperations& world) override { return (world.*m_Operation)(); }

private:
    Operation m_Operation;
};

// Kinds B to H and L: an operation given the address of the argument block.
template <class Arguments>
class LightingCommandWith : public LightingCommand
{
public:
    using Operation = bool (LightingWorldOperations::*)(const Arguments*);
    LightingCommandWith(Operation operation, const Arguments& arguments)
        : m_Operation(operation), m_Arguments(arguments)
    {
    }
    bool Execute(LightingWorldOperations& world) override { return (world.*m_Operation)(&m_Arguments); }
    const Arguments& Args() const { return m_Arguments; }

private:
    Operation m_Operation;
    Arguments m_Arguments;
};

using LightingCommandB = LightingCommandWith<LightingCommandArgsB>;
using LightingCommandC = LightingCommandWith<LightingCommandArgsC>;
using LightingCommandD = LightingCommandWith<LightingCommandArgsD>;
using LightingCommandE = LightingCommandWith<LightingCommandArgsE>;
using LightingCommandF = LightingCommandWith<LightingCommandArgsF>;
using LightingCommandG = LightingCommandWith<LightingCommandArgsG>;
using LightingCommandH = LightingCommandWith<LightingCommandArgsH>;
using LightingCommandL = LightingCommandWith<LightingCommandArgsL>;

// Kind M: the flush marker signals its event.
class LightingCommandM : public LightingCommand
{
public:
    explicit LightingCommandM(LightingEvent* event) : m_Event(event) {}
    bool Execute(LightingWorldOperations&) override
    {
        m_Event->Signal(true);
        return true;
    }

private:
    LightingEvent* m_Event;
};

// Kind S: the stop marker ends the worker's loop after itself.
class LightingCommandS : public LightingCommand
{
public:
    explicit LightingCommandS(LightingWorldOperations* world) : m_World(world) {}
    bool Execute(LightingWorldOperations&) override
    {
        m_World->RequestStopWorker();
        return true;
    }

private:
    LightingWorldOperations* m_World;
};

// The one submission rule: a threaded world gets a copy of the record in
// its ring and a wake-up; any other executes the record at once. False when
// the ring refuses the record.
template <class Record>
bool SubmitLightingCommand(LightingWorldOperations& world, Record& record)
{
    static_assert(std::is_base_of_v<LightingCommand, Record>);
    if (!world.IsThreaded())
        return record.Execute(world);
    LightingCommandRing& ring = world.CommandRing();
    uint32_t alignment = ring.Alignment() > 4 ? ring.Alignment() : 4;
    if (alignof(Record) > alignment)
        alignment = uint32_t(alignof(Record));
    RingWriteSlot slot = RingWriteSlot::Reserve(ring, uint32_t(sizeof(Record)), alignment);
    if (!slot.payload)
        return false;
    // The ring reads each record through its base, which sits at its start.
    new (slot.payload) Record(record);
    slot.Commit();
    world.WakeEvent().Signal(true);
    return true;
}
