/*
 * Counts the references to a linked generator and frees it when the last one is dropped, while
 * Init and SetBaseLevel set its plain state.
 */
#include "resources/procedural/GeneratorInstance.h"

#include "core/memory/NewTagged.h"
#include "resources/procedural/PackageData.h"

void GeneratorInstance::Release()
{
    // fetch_sub returns the count before the subtraction, so 1 means this call dropped the last
    // reference.
    if (m_ReferenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        Destroy();
}

void GeneratorInstance::Init()
{
    linkedData = nullptr;
    handle = 0;
    inFlight.store(0, std::memory_order_release);
    dataNotOwned = 0;
    level = 0;
    baseLevel = 4;
}

void GeneratorInstance::SetBaseLevel(int32_t value)
{
    baseLevel = value;
    switch (value)
    {
    case 0: level = 1; break;
    case 1: level = 2; break;
    case 2:
    case 3: level = 3; break;
    default: level = 0; break;
    }
}

void GeneratorInstance::Destroy()
{
    DeleteTagged(this, kProceduralRecordCategory);
}
