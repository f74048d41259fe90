#pragma once

// A table of engine script classes built on first use, under test: the test
// script runtime with an engine image whose classes the script manager's
// class finder answers, and a count of the tables of type `Table` allocated.
// `Free` releases the table under test, before and after each case. Other
// tables that earlier cases of the process registered rebuild on a reload as
// well, so only allocations of the table's own size count, and every table is
// released when a case ends, as when the scripts unload.

#include "core/memory/Allocation.h"
#include "object/managed/ScriptManagerImages.h"
#include "support/ScriptTestRuntime.h"

#include <gtest/gtest.h>

#include <cstring>

template <void (*Free)(), class Table> class ScriptClassTableTest : public ScriptRuntimeTest
{
protected:
    void SetUp() override
    {
        ScriptRuntimeTest::SetUp();
        Free();
        engine = runtime.Image("Engine");
        SetScriptManagerClassFinder(&FindInEngine);
        tableAllocations = 0;
        SetAllocationObserver(&CountTables);
    }
    void TearDown() override
    {
        SetAllocationObserver(nullptr);
        GetScriptBeforeUnloadCallbacks().Invoke();
        Free();
        SetScriptManagerClassFinder(nullptr);
        engine = nullptr;
    }

    // The image the finder answers from; a case swaps it to model a reload.
    static inline ScriptImage* engine = nullptr;
    static inline int tableAllocations = 0;

private:
    static ScriptClass* FindInEngine(const char* assembly, const char* nameSpace, const char* name)
    {
        return engine && std::strcmp(assembly, kEngineAssemblyFileName) == 0
                   ? GetScriptRuntimeApi().FindClass(engine, nameSpace, name)
                   : nullptr;
    }
    // The script-class tables' memory category.
    static void CountTables(uint32_t size, MemoryCategory category)
    {
        tableAllocations += category == MemoryCategory(76) && size == sizeof(Table);
    }
};
