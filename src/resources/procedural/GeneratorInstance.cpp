#include "resources/procedural/GeneratorInstance.h"

#include "core/memory/NewTagged.h"
#include "resources/procedural/PackageData.h"

void GeneratorInstance::Release()
{
    if (m_ReferenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        Destroy();
}

void GeneratorInstance::Destroy()
{
    DeleteTagged(this, kProceduralRecordCategory);
}
