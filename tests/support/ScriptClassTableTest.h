#pragma once

// A table of engine script classes built on first use, under test: the test
// script runtime with an engine image whose classes the script manager's
// class finder answers, and a count of the tables of type `Table` allocated.
// `Build` is the rebuild the table registers for after a script load; `Free`
// releases the table under test, before and after each case. Other tables that
// earlier cases of the process registered rebuild on a reload as well, some of
// them blocks of the same size and category, so an allocation made while the
// after-load list runs counts only when it is this table's own rebuild that
// runs. Every table is released when a case ends, as when the scripts unload.

#include "core/containers/CallbackList.h"
#include "core/memory/Allocation.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptManagerImages.h"
#include "support/ScriptTestRuntime.h"

#include <gtest/gtest.h>

#include <cstring>

template <void (*Build)(), void (*Free)(), class Table> class ScriptClassTableTest : public ScriptRuntimeTest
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
        if (category != MemoryCategory(76) || size != sizeof(Table))
            return;
        const CallbackInvocation* running = t_CallbackInvocation;
        if (running && running->list == &GetScriptAfterLoadCallbacks() &&
            running->list->GetEntry(running->index).function !=
                reinterpret_cast<CallbackList::Function>(Build))
            return;
        ++tableAllocations;
    }
};
