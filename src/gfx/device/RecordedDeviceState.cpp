/*
 * Deletes the object when fetch_sub returns 1, the count before decrementing.
 */
#include "gfx/device/RecordedDeviceState.h"

#include "core/memory/NewTagged.h"

void RecordedDeviceState::Release()
{
    if (m_ReferenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        DeleteTagged(this, kRecordedDeviceStateCategory);
}
