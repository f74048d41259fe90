#include "app/TimeManager.h"

GANNET_DEFINE_TRANSFER_ENTRIES(TimeManager)

TimeManager* GetTimeManager()
{
    return static_cast<TimeManager*>(GetManager(kTimeManagerSlot));
}
